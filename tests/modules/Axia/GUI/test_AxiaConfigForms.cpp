// The Livewire GPIO remote's dialog: per player the GPO port (empty for
// none) and the options, the 120 rows of port and pin with their high and low
// commands, all saved back under the remote's keys; the GPI action's dialog:
// only Livewire GPIO remotes offered, the port, and the state one box per pin.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/Axia/AxiaRemote.h"
#include "modules/Axia/GUI/AxiaConfigForms.h"
#include "modules/Axia/LivewireActions.h"
#include "modules/WheatNet/WheatNetRemotes.h"

namespace skarvel {

// Two playlists with three and one players.
class TDialogAxiaRemote : public TAxiaRemote {
  SKARVEL_CLASS(TDialogAxiaRemote, TAxiaRemote)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DialogAxiaTCPClient"); }
  explicit TDialogAxiaRemote(IInstanceData& iInstance) : TAxiaRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount.at(0) = 3;
    fPlayerCount.at(1) = 1;
  }
};

namespace test {
namespace {

class AxiaConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override { RegisterModuleDialogs<TAxiaGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

TEST_F(AxiaConfigFormTest, ThePlayersPortsAndOptionsAndThePinsCommandsAreSavedBack) {
  auto remote = CreateInstanceObject<TDialogAxiaRemote>(fInstance);
  remote->SetConfig(Settings({{"Player_0_1_GPIO", "3"}, {"Player_0_1_UsePause", "0"}, {"START3Low", "PLAYER 1-2 START"},
                              {"PREV24High", "PLAYER 1-1 PFL OFF"}}));
  {
    auto form = OpenConfigForm<TAxiaRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "93");
    // A player without a port shows an empty edit and both options.
    form->SelectPlayer(0, 0);
    EXPECT_TRUE(form->GPIOEdit()->text().isEmpty());
    EXPECT_EQ(TAxiaPlayerOptions::FromOrdinals(form->OptionsList()->Checked({})), (TAxiaPlayerOptions{apoPFL, apoUsePause}));
    form->SelectPlayer(0, 1);
    EXPECT_EQ(form->GPIOEdit()->text().toStdString(), "3");
    EXPECT_EQ(TAxiaPlayerOptions::FromOrdinals(form->OptionsList()->Checked({})), TAxiaPlayerOptions{apoPFL});
    // Not a number stores none; the second playlist's player gets port 7 and loses PFL.
    form->GPIOEdit()->setText("x");
    form->SelectPlayer(1, 0);
    form->GPIOEdit()->setText("7");
    form->OptionsList()->SetChecked(TAxiaPlayerOptions{apoUsePause}.Ordinals());
    emit form->OptionsList()->Toggled();

    TCommandTable* table = form->EventTable();
    ASSERT_EQ(table->rowCount(), 120);
    struct TRow {
      int Row;
      const char* Port;
      const char* Pin;
      const char* High;
      const char* Low;
    };
    const TRow rows[] = {{0, "1", "ON", "", ""},
                         {13, "3", "START", "", "PLAYER 1-2 START"},
                         {14, "3", "STOP", "", ""},
                         {117, "24", "PREV", "PLAYER 1-1 PFL OFF", ""}};
    for (const TRow& r : rows) {
      SCOPED_TRACE(r.Row);
      EXPECT_EQ(table->item(r.Row, 0)->text().toStdString(), r.Port);
      EXPECT_EQ(table->item(r.Row, 1)->text().toStdString(), r.Pin);
      EXPECT_FALSE(table->item(r.Row, 1)->flags() & Qt::ItemIsEditable);
      EXPECT_EQ(table->Command(r.Row, 2), r.High);
      EXPECT_EQ(table->Command(r.Row, 3), r.Low);
    }
    table->SetCommand(13, 3, "");
    table->EditCommand(9, 3);
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("PLAYER 1-1 STOP");
    form->OkClicked();
  }
  const TAxiaRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[0][1].GPIO, 0);
  EXPECT_EQ(data.PlayerConfig[1][0].GPIO, 7);
  EXPECT_EQ(data.PlayerConfig[1][0].Options, TAxiaPlayerOptions{apoUsePause});
  EXPECT_EQ(data.Events.Get(2, 5, aplLow), "PLAYER 1-1 STOP");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadInteger("Player_1_0_GPIO", 0), 7);
  EXPECT_EQ(stored->ReadString("STOP2Low", ""), "PLAYER 1-1 STOP");
  EXPECT_EQ(stored->ReadString("PREV24High", ""), "PLAYER 1-1 PFL OFF");
  EXPECT_EQ(stored->IndexOfName("START3Low"), -1);
}

TEST_F(AxiaConfigFormTest, TheGPIActionOffersLivewireRemotesAndSetsPortAndPinStates) {
  fController->Add(CreateInstanceObject<TDialogAxiaRemote>(fInstance));
  fController->Add(CreateInstanceObject<TWheatNetBladeRemote>(fInstance));
  fController->Add(CreateInstanceObject<TDialogAxiaRemote>(fInstance));
  auto action = CreateInstanceObject<TLivewireSetGPIAction>(fInstance);
  action->SetPort(5);
  // Short and with letters the boxes do not offer.
  action->SetState("HlL");
  {
    auto form = OpenConfigForm<TLivewireSetGPIActionConfigForm>(fInstance, action);
    // The two Livewire GPIO remotes, not the BLADE between them.
    ASSERT_EQ(form->RemoteBox()->count(), 2);
    EXPECT_EQ(form->RemoteBox()->itemText(1).toStdString(), "Remote 2");
    EXPECT_EQ(form->PortBox()->value(), 5);
    EXPECT_EQ(form->PortBox()->minimum(), 1);
    EXPECT_EQ(form->PortBox()->maximum(), 128);
    std::string shown;
    for (int i = 0; i < AXIA_MAX_PIN; ++i) {
      EXPECT_EQ(form->PinBox(i)->count(), 3);
      shown += form->PinBox(i)->currentText().toStdString();
    }
    EXPECT_EQ(shown, "HxLxx");
    form->PortBox()->setValue(12);
    form->PinBox(1)->setCurrentText("L");
    form->PinBox(4)->setCurrentText("H");
    form->OkClicked();
  }
  EXPECT_EQ(action->GetPort(), 12);
  EXPECT_EQ(action->GetState(), "HLLxH");
  EXPECT_EQ(action->GetCaption().find("12 HLLxH") != std::string::npos, true) << action->GetCaption();
}

}  // namespace
}  // namespace test
}  // namespace skarvel
