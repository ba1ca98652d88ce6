// The podcast consoles' dialog: the device, assignments and start state it
// saves are what the restarted remote plays on the console's messages; the
// fader picture follows the console and is corrected at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "MidiTestSupport.h"
#include "modules/MIDI/GUI/MidiConfigForms.h"
#include "modules/MIDI/GUI/RodecasterConfigForm.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// A console remote with a playout of two playlists of three players each.
class TRodecasterFormRemote : public TRodecasterProRemote {
public:
  explicit TRodecasterFormRemote(IInstanceData& iInstance) : TRodecasterProRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

class RodecasterConfigFormTest : public MidiTestBase {
protected:
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"RODECaster Pro", "RODECaster Pro II"};
    return state;
  }();

  void SetUp() override {
    RegisterModuleDialogs<TMidiGUIModule>(fInstance.Factory());
    StartModule(std::make_unique<TFakeMidiPorts>(fPorts));
  }
  void TearDown() override {
    DrainEvents();
    MidiTestBase::TearDown();
  }
  std::vector<std::string> Play(int iDevice, const TMidiBytes& iMessage, size_t iCommands) {
    const size_t before = Commands().size();
    EXPECT_TRUE(fPorts->Feed(iDevice, iMessage)) << "input " << iDevice << " is not open";
    return NewCommands(before, iCommands);
  }
  static std::vector<std::string> Items(const QComboBox& iBox) {
    std::vector<std::string> items;
    for (int i = 0; i < iBox.count(); ++i) items.push_back(iBox.itemText(i).toStdString());
    return items;
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST_F(RodecasterConfigFormTest, SavedAssignmentsAndStartStateDriveThePlayersOnTheNewDevice) {
  auto remote = RemoteCommandTestBase::AddRemote<TRodecasterFormRemote>({{"Player_0_0_Fader", "1"}});
  ASSERT_TRUE(remote->GetActive());
  {
    auto form = OpenConfigForm<TBaseRodecasterRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->InputDeviceBox()->currentText().toStdString(), "RODECaster Pro");
    EXPECT_EQ(Items(*form->PlayerFaderBox()),
              (TTexts{"none", "Fader 1", "Fader 2", "Fader 3", "Fader 4", "Fader 5", "Fader 6", "Fader 7", "Fader 8"}));
    ASSERT_EQ(form->PlaylistTabs()->count(), 2);
    EXPECT_EQ(form->PlayerTabs()->count(), 3);
    EXPECT_EQ(form->PlayerFaderBox()->currentIndex(), 1);
    EXPECT_EQ(form->PlayerOptionsList()->item(0)->checkState(), Qt::Checked);
    form->InputDeviceBox()->setCurrentIndex(1);
    // Player 1-1 gives up its fader; player 2-3 takes fader 2 and stops without pausing.
    form->PlayerFaderBox()->setCurrentIndex(0);
    form->SelectPlayer(1, 2);
    EXPECT_EQ(form->PlayerFaderBox()->currentIndex(), 0);
    form->PlayerFaderBox()->setCurrentIndex(2);
    form->PlayerOptionsList()->item(0)->setCheckState(Qt::Unchecked);
    form->SelectPlayer(0, 0);
    EXPECT_EQ(form->PlayerFaderBox()->currentIndex(), 0);
    form->CartwallFaderBox()->setCurrentIndex(3);
    // Fader 2 is open on the console: unmuted, and so at every start.
    form->FaderStateBox(2, true)->click();
    form->SaveAsDefaultButton()->click();
    form->OkClicked();
  }
  IConfigValuesPtr saved = remote->GetConfig();
  const struct {
    const char* Key;
    const char* Value;
  } expected[] = {{"InputDevice", "1"},         {"Player_0_0_Fader", "0"},     {"Player_1_2_Fader", "2"},
                  {"Player_1_2_UsePause", "off"}, {"Player_0_0_UsePause", "on"}, {"CartwallFader", "3"},
                  {"Fader_2_DefaultMute", "off"}, {"Fader_1_DefaultMute", "on"}, {"Fader_2_DefaultPFL", "off"}};
  for (const auto& e : expected) EXPECT_EQ(saved->ReadString(e.Key, "absent"), e.Value) << e.Key;
  auto fresh = CreateInstanceObject<TRodecasterFormRemote>(fInstance);
  fresh->SetConfig(saved);
  EXPECT_EQ(fresh->GetConfigData(), remote->GetConfigData());
  // The remote restarted on the second console with fader 2 unmuted.
  EXPECT_EQ(Play(1, {0xB1, 0x0F, 64}, 1), (TTexts{"PLAYER 2-3 START"}));
  EXPECT_EQ(Play(1, {0xB1, 0x0F, 0}, 1), (TTexts{"PLAYER 2-3 STOP"}));
  EXPECT_EQ(Play(1, {0xB0, 0x1B, 1}, 0), TTexts{});
  EXPECT_FALSE(fPorts->Feed(0, {0xB1, 0x0F, 64})) << "the first console is let go";
}

TEST_F(RodecasterConfigFormTest, TheFaderPictureFollowsTheConsoleAndCorrectionsCountAtOnce) {
  auto remote = RemoteCommandTestBase::AddRemote<TRodecasterFormRemote>({{"Player_0_0_Fader", "1"}});
  auto form = OpenConfigForm<TBaseRodecasterRemoteConfigForm>(fInstance, remote);
  ASSERT_EQ(form->FaderStateList()->rowCount(), 8);
  EXPECT_EQ(form->FaderStateList()->item(7, 0)->text().toStdString(), "Fader 8");
  EXPECT_TRUE(form->FaderStateBox(1, true)->isChecked());
  EXPECT_FALSE(form->FaderStateBox(1, false)->isChecked());
  // PFL pressed on the console.
  EXPECT_EQ(Play(0, {0xB0, 0x18, 1}, 1), (TTexts{"PLAYER 1-1 PFL ON"}));
  EXPECT_TRUE(ProcessEventsUntil([&] { return form->FaderStateBox(1, false)->isChecked(); }));
  // Unmuted in the dialog: the remote's picture changes before any save, and nothing is sent.
  form->FaderStateBox(1, true)->click();
  EXPECT_FALSE(remote->GetFaderState()[1].Mute);
  EXPECT_EQ(NewCommands(1, 0), TTexts{});
  // The fader goes up: it is open now.
  EXPECT_EQ(Play(0, {0xB0, 0x0F, 100}, 1), (TTexts{"PLAYER 1-1 START"}));
  form->CancelClicked();
  EXPECT_FALSE(remote->GetFaderState()[1].Mute);
  EXPECT_TRUE(remote->GetConfigData().DefaultFaderState[1].Mute) << "the default changes only with Save as Default and OK";
}

TEST_F(RodecasterConfigFormTest, AnInputDeviceThatIsNotAttachedIsKept) {
  auto remote = CreateInstanceObject<TRodecasterProRemote>(fInstance);
  remote->SetField("InputDevice", int64_t(5));
  auto form = OpenConfigForm<TBaseRodecasterRemoteConfigForm>(fInstance, remote);
  EXPECT_EQ(form->InputDeviceBox()->currentIndex(), -1);
  form->OkClicked();
  EXPECT_EQ(remote->GetField("InputDevice").AsInteger(), 5);
}

TEST_F(RodecasterConfigFormTest, TheDuoOffersItsFourFaders) {
  auto remote = CreateInstanceObject<TRodecasterDuoRemote>(fInstance);
  auto form = OpenConfigForm<TBaseRodecasterRemoteConfigForm>(fInstance, remote);
  EXPECT_EQ(Items(*form->CartwallFaderBox()), (TTexts{"none", "Fader 1", "Fader 2", "Fader 3", "Fader 4"}));
  EXPECT_EQ(form->PlayerFaderBox()->count(), 5);
  EXPECT_EQ(form->FaderStateList()->rowCount(), 4);
}
