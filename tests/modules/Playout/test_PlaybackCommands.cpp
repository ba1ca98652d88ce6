// How the rest of the system reaches a playback control: the standard
// automation actions through the playout engine, and the text commands.
#include <gtest/gtest.h>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/services/RemoteInterfaces.h"
#include "PlaybackTestSupport.h"
#include "support/PlayoutModuleDoubles.h"

namespace skarvel::test {
namespace {

// Drives one playback control with songs A, B and C by two routes: action classes created by name
// through the factory, and text commands given to the remote controller service. SetUp builds the
// instance first, then puts the control into the static engine of the fake playout module, where
// both routes have to find it as playlist 1. The tests then read the automation flags and the
// States() string back from the control itself.
class PlaybackCommands : public PlaybackLogicTest {
protected:
  TModuleClassListScope fPlayoutModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TFakePlayoutModuleClass>()}};

  void SetUp() override {
    PlaybackLogicTest::SetUp();
    TFakePlayoutModuleClass::Engine = CreateInstanceObject<TFakePlayoutEngine>(*fInstance);
    NewControl();
    for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
    TFakePlayoutModuleClass::Engine->Controls = {fControl};
  }
  void TearDown() override {
    // The engine is a static that refers to the control and was created on fInstance, so it has to
    // go before the base fixture tears down.
    TFakePlayoutModuleClass::Engine.reset();
    PlaybackLogicTest::TearDown();
  }
  void Run(const std::string& iActionClass) {
    auto action = std::dynamic_pointer_cast<IAction>(
        fInstance->GetFactory().CreateObjectByClassID(IAction::IID, iActionClass));
    // An unknown class or one that is no IAction ends up null here. The assertion leaves only this
    // helper, so the test itself goes on.
    ASSERT_TRUE(action) << iActionClass;
    action->Execute(0, 0);
  }
  void Command(const std::string& iText) {
    fInstance->RequireService<IRemoteController>()->ExecuteCommand(iText);
    // The command's effect is checked only after the clock has run its pending work; the command
    // result is dropped.
    fClock->RunUntilIdle();
  }
};

TEST_F(PlaybackCommands, AutomationActionsDriveThePlaybackControl) {
  Run("AutomationOn");
  EXPECT_TRUE(fControl->GetAutomation());
  Run("AutomationPlay");
  EXPECT_EQ(States(), "Playing Normal Normal");
  Run("AutomationNext");
  EXPECT_EQ(States(), "Played Playing Normal");
  Run("AutomationStop");
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  Run("AutomationOff");
  EXPECT_FALSE(fControl->GetAutomation());
}

TEST_F(PlaybackCommands, AutomationTextCommandsReachTheirPlaylistOnly) {
  // The engine holds a single control, so a command for playlist 2 must leave it alone.
  Command("AUTOMATION 2 ON");
  EXPECT_FALSE(fControl->GetAutomation());
  Command("AUTOMATION 1 ON/OFF");
  EXPECT_TRUE(fControl->GetAutomation());
  Command("automation 1 play");  // letter case counts
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  Command("AUTOMATION 1 PLAY");
  EXPECT_EQ(States(), "Playing Normal Normal");
  Command("AUTOMATION 1 NEXT");
  EXPECT_EQ(States(), "Played Playing Normal");
  Command("AUTOMATION 1 BREAK");
  EXPECT_FALSE(fControl->GetAutomationPlaying());
  Command("AUTOMATION 1 OFF");
  EXPECT_FALSE(fControl->GetAutomation());
}

// A command that would start playing does nothing without automation: its
// caller hears so, and nothing plays.
TEST_F(PlaybackCommands, AutomationStartsWithoutAutomationFailWithTheReason) {
  const std::string before = States();
  for (const char* text : {"AUTOMATION 1 PLAY", "AUTOMATION 1 NEXT", "AUTOMATION 1 FORCENEXT"}) {
    SCOPED_TRACE(text);
    // Called directly instead of through Command(), because the result is needed for its message.
    TCommandResult result = fInstance->RequireService<IRemoteController>()->ExecuteCommand(text);
    fClock->RunUntilIdle();
    ASSERT_TRUE(result.WaitHandled(0));
    EXPECT_EQ(result.Message(), "Command \"" + std::string(text) +
                                    "\" failed: Automation of playlist 1 is off; \"AUTOMATION 1 ON\" switches it on");
    EXPECT_EQ(States(), before);
    EXPECT_FALSE(fControl->GetAutomationPlaying());
  }
  // Switched on, the same command plays and is done.
  Command("AUTOMATION 1 ON");
  TCommandResult played = fInstance->RequireService<IRemoteController>()->ExecuteCommand("AUTOMATION 1 PLAY");
  fClock->RunUntilIdle();
  ASSERT_TRUE(played.WaitHandled(0));
  // An empty message stands for success, in contrast to the failure text above.
  EXPECT_EQ(played.Message(), "");
  EXPECT_EQ(States(), "Playing Normal Normal");
}

}  // namespace
}  // namespace skarvel::test
