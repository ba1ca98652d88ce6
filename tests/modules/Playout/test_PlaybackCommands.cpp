// How the rest of the system reaches a playback control: the standard
// automation actions through the playout engine, and the text commands.
#include <gtest/gtest.h>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/services/RemoteInterfaces.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

class TCommandsEngine : public TUpdateObject, public virtual IPlayoutEngine {
  SKARVEL_CLASS(TCommandsEngine, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  int GetPlaybackControlCount() override { return static_cast<int>(Controls.size()); }
  IPlaybackControlPtr GetPlaybackControl(int iIndex) override { return Controls.at(static_cast<size_t>(iIndex)); }
  std::vector<IPlaybackControlPtr> Controls;
};

// The playout module as the actions find it; its engine is the test's.
class TCommandsPlayoutModule : public TModule, public virtual IPlayoutModule {
  SKARVEL_CLASS(TCommandsPlayoutModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestPlayout"); }
  using TModule::TModule;
  void InitializePlayout() override {}  void FinalizePlayout() override {}  IPlayoutEnginePtr GetEngine() override { return Engine; }
  static inline std::shared_ptr<TCommandsEngine> Engine;
};

class PlaybackCommands : public PlaybackLogicTest {
protected:
  TModuleClassListScope fPlayoutModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCommandsPlayoutModule>()}};

  void SetUp() override {
    PlaybackLogicTest::SetUp();
    TCommandsPlayoutModule::Engine = CreateInstanceObject<TCommandsEngine>(*fInstance);
    NewControl();
    for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
    TCommandsPlayoutModule::Engine->Controls = {fControl};
  }
  void TearDown() override {
    TCommandsPlayoutModule::Engine.reset();
    PlaybackLogicTest::TearDown();
  }
  void Run(const std::string& iActionClass) {
    auto action = std::dynamic_pointer_cast<IAction>(
        fInstance->GetFactory().CreateObjectByClassID(IAction::IID, iActionClass));
    ASSERT_TRUE(action) << iActionClass;
    action->Execute(0, 0);
  }
  void Command(const std::string& iText) {
    fInstance->RequireService<IRemoteController>()->ExecuteCommand(iText);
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

}  // namespace
}  // namespace skarvel::test
