// The MIDI remote's dialog, its monitor and the rule dialog, on ports of the
// test's own (fed as the driver's thread would) and on a virtual port.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <RtMidi.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/Framework/ListTreeView.h"
#include "JackMidiPeer.h"
#include "MidiTestSupport.h"
#include "modules/MIDI/GUI/MidiConfigForms.h"
#include "platform/audio/JackTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Runs the dialogs on ports that exist just in memory. A name's place in the list is its device
// number: "Pad" is input 0 and "Keys" input 1. The module owns the ports, but the test shares
// their state, so it can play messages or make opening fail while the module is running.
class MidiConfigFormsTest : public MidiTestBase {
protected:
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"Pad", "Keys"};
    state->Outputs = {"Lamps"};
    return state;
  }();

  // The virtual-port fixture below does not call this: it registers the dialogs itself and starts
  // the module on other ports.
  void SetUp() override {
    RegisterDialogs();
    StartModule(std::make_unique<TFakeMidiPorts>(fPorts));
  }
  // Events still queued for the dialogs are handled while the module exists, before the base
  // fixture takes it down.
  void TearDown() override {
    DrainEvents();
    MidiTestBase::TearDown();
  }
  void RegisterDialogs() { RegisterModuleDialogs<TMidiGUIModule>(fInstance.Factory()); }
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    return OpenConfigForm<F>(fInstance, iObject);
  }
  void Feed(int iDevice, const TMidiBytes& iMessage) {
    // A message can be fed just to an input that is open, so each call also checks that a remote,
    // a monitor or the test holds the device.
    ASSERT_TRUE(fPorts->Feed(iDevice, iMessage)) << "input " << iDevice << " is not open";
  }
  // The monitor's rows as "status|data1|data2".
  static std::vector<std::string> Rows(const TMidiRemoteConfigForm& iForm) {
    std::vector<std::string> rows;
    QTableWidget* list = iForm.MonitorList();
    for (int r = 0; r < list->rowCount(); ++r) {
      std::string row;
      // A cell without an item reads as empty text, so each row keeps its two separators: a
      // system-exclusive message gives "SYSEX||" and then its bytes.
      for (int c = 0; c < 3; ++c) row += (c ? "|" : "") + (list->item(r, c) ? list->item(r, c)->text().toStdString() : "");
      rows.push_back(row);
    }
    return rows;
  }
  // Messages reach the list through the event loop, so the rows must be awaited before they are
  // read. Returns true as soon as there are at least iCount rows; an exact number has to be
  // checked separately.
  static bool WaitForRows(const TMidiRemoteConfigForm& iForm, int iCount) {
    return ProcessEventsUntil([&] { return iForm.MonitorList()->rowCount() >= iCount; });
  }
  // The settings are in place before the remote is switched on, since switching on opens the
  // device they name. Running the clock until idle lets the work this queued finish, so the
  // callers can check use counts right away.
  std::shared_ptr<TMidiRemote> Remote(const TSettings& iSettings, bool iActive) {
    auto remote = CreateInstanceObject<TMidiRemote>(fInstance);
    remote->SetConfig(Settings(iSettings));
    fController->Add(remote);
    remote->SetActive(iActive);
    fClock->RunUntilIdle();
    return remote;
  }
  // One text per rule with status, first data byte, condition, second data byte and command, for
  // example "144 60 Equals 100 PLAYER 1-1 START". Comparing these texts checks the rules' order as
  // well as their content.
  static std::vector<std::string> RuleTexts(const IMidiCommandListPtr& iRules) {
    std::vector<std::string> texts;
    for (int i = 0; i < iRules->GetCount(); ++i) {
      auto r = iRules->GetItem(i);
      texts.push_back(std::to_string(r->GetStatus()) + " " + std::to_string(r->GetData1()) + " " +
                      TEnum<TDataCondition>::ToKey(r->GetData2Condition()) + " " + std::to_string(r->GetData2()) + " " +
                      r->GetCommand());
    }
    return texts;
  }
};

}  // namespace

TEST_F(MidiConfigFormsTest, TheRuleDialogShowsTheRuleAndWritesItBack) {
  auto rule = CreateInstanceObject<TMidiCommand>(fInstance);
  rule->SetStatus(0xB0);
  rule->SetData1(7);
  rule->SetData2(42);
  rule->SetData2Condition(dcGreater);
  rule->SetCommand("PLAYER 1-1 VOLUME $DATA2");
  auto form = Dialog<TMidiCommandConfigForm>(rule);
  // The status box has an entry for each value from 0 to 239, and the data boxes for 0 to 127, so
  // an entry's index is the value itself.
  EXPECT_EQ(form->StatusBox()->count(), 240);
  EXPECT_EQ(form->Data1Box()->count(), 128);
  EXPECT_EQ(form->Data2Box()->count(), 128);
  EXPECT_EQ(form->StatusBox()->currentText().toStdString(), "176 (B0)");
  EXPECT_EQ(form->Data1Box()->currentText().toStdString(), "7 (07)");
  EXPECT_EQ(form->ConditionBox()->currentText().toStdString(), ">");
  EXPECT_EQ(form->Data2Box()->currentText().toStdString(), "42 (2A)");
  EXPECT_EQ(form->CommandBox()->currentText().toStdString(), "PLAYER 1-1 VOLUME $DATA2");
  EXPECT_TRUE(form->Data2Box()->isEnabled());
  // "*" takes no value
  form->ConditionBox()->setCurrentIndex(dcAny);
  EXPECT_FALSE(form->Data2Box()->isEnabled());
  // Index 0x91 selects status 145, which is what the rule holds after OK.
  form->StatusBox()->setCurrentIndex(0x91);
  form->Data1Box()->setCurrentIndex(60);
  form->CommandBox()->setEditText("PLAYER 1-2 START");
  form->OkClicked();
  // The rule is put in a list because RuleTexts reads lists. The 42 is still written back although
  // the condition "Any" does not use it.
  EXPECT_EQ(RuleTexts([&] {
              auto list = CreateInstanceObject<TMidiCommandList>(fInstance, true);
              list->Add(rule);
              return list;
            }()),
            std::vector<std::string>{"145 60 Any 42 PLAYER 1-2 START"});
}

TEST_F(MidiConfigFormsTest, SavedSettingsRestartTheRemoteOnTheNewDeviceWithTheNewRules) {
  // The rule gives no second data byte, so it is read as 0, and the condition "Greater" then means
  // above 0.
  auto remote = Remote({{"Device", "0"},
                        {"Command0_Type", "MidiCommand"}, {"Command0_Status", "144"}, {"Command0_Data1", "60"},
                        {"Command0_Data2Condition", "Greater"}, {"Command0_Command", "PLAYER 1-1 START"}},
                       false);
  {
    auto form = Dialog<TMidiRemoteConfigForm>(remote);
    EXPECT_EQ(form->DeviceBox()->count(), 2);
    EXPECT_EQ(form->DeviceBox()->currentText().toStdString(), "Pad");
    EXPECT_TRUE(form->MonitorBox()->isEnabled());
    EXPECT_FALSE(form->MonitorBox()->isChecked());
    // The dialog edits a copy of the rules, which replaces the remote's own when the dialog is
    // saved.
    ASSERT_EQ(form->EditedCommands()->GetCount(), 1);
    // the page lists the copy with its five columns
    QAbstractItemModel* model = form->CommandsPage()->TreeView()->model();
    // The page is filled through the event loop, so its row has to be awaited.
    ASSERT_TRUE(ProcessEventsUntil([&] { return model->rowCount() == 1; }));
    std::vector<std::string> cells;
    for (int c = 0; c < model->columnCount(); ++c) cells.push_back(model->index(0, c).data().toString().toStdString());
    EXPECT_EQ(cells, (std::vector<std::string>{"144 (90)", "60 (3C)", ">", "0 (00)", "PLAYER 1-1 START"}));
    auto rule = CreateInstanceObject<TMidiCommand>(fInstance);
    rule->SetStatus(0xB0);
    rule->SetData1(7);
    rule->SetData2Condition(dcAny);
    rule->SetCommand("PLAYER 1-1 VOLUME $DATA2");
    form->EditedCommands()->Add(rule);
    EXPECT_EQ(remote->GetCommands()->GetCount(), 1) << "the remote keeps its rules until the dialog is saved";
    form->DeviceBox()->setCurrentIndex(1);
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetDevice(), 1);
  EXPECT_EQ(RuleTexts(remote->GetCommands()),
            (std::vector<std::string>{"144 60 Greater 0 PLAYER 1-1 START", "176 7 Any 0 PLAYER 1-1 VOLUME $DATA2"}));
  // the stored section reads back the same
  auto reloaded = CreateInstanceObject<TMidiRemote>(fInstance);
  // Loading the saved settings into a fresh remote shows that the rules and the device survive
  // being stored, not just being set.
  reloaded->SetConfig(remote->GetConfig());
  EXPECT_EQ(RuleTexts(reloaded->GetCommands()), RuleTexts(remote->GetCommands()));
  EXPECT_EQ(reloaded->GetDevice(), 1);

  // switched on, it holds the new device and runs the new rule
  remote->SetActive(true);
  fClock->RunUntilIdle();
  EXPECT_EQ(fModule->InputUseCount(1), 1);
  EXPECT_EQ(fModule->InputUseCount(0), 0);
  // The second data byte takes the place of $DATA2, so 99 gives "VOLUME 99".
  Feed(1, {0xB0, 7, 99});
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 VOLUME 99"});

  // a running remote changed by the dialog moves to the other device at once
  {
    auto form = Dialog<TMidiRemoteConfigForm>(remote);
    // A running remote's device box is locked for the user, but code can still change its index,
    // which is how the test makes the device change.
    EXPECT_FALSE(form->DeviceBox()->isEnabled());
    form->DeviceBox()->setCurrentIndex(0);
    form->OkClicked();
  }
  fClock->RunUntilIdle();
  // Use counts show the move: the new device is held once and the old one has been given back.
  EXPECT_EQ(fModule->InputUseCount(0), 1);
  EXPECT_EQ(fModule->InputUseCount(1), 0);
  // The value 1 is above the rule's 0, so the rule runs. CommandsAfter returns the commands since
  // the start of the test, hence the earlier one comes first.
  Feed(0, {0x90, 60, 1});
  EXPECT_EQ(CommandsAfter(2), (std::vector<std::string>{"PLAYER 1-1 VOLUME 99", "PLAYER 1-1 START"}));
}

// With two inputs, device 7 is shown as index 1, the last. Clearing the selection stores -1, and a
// remote with that setting logs "Invalid device" and stays off when it is switched on.
TEST_F(MidiConfigFormsTest, DeviceNumbersOutsideTheListSelectTheLastAndNoSelectionStoresMinusOne) {
  auto remote = Remote({{"Device", "7"}}, false);
  {
    auto form = Dialog<TMidiRemoteConfigForm>(remote);
    EXPECT_EQ(form->DeviceBox()->currentIndex(), 1);
    form->DeviceBox()->setCurrentIndex(-1);
    EXPECT_FALSE(form->MonitorBox()->isEnabled());
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetDevice(), -1);
  remote->SetActive(true);
  fClock->RunUntilIdle();
  EXPECT_FALSE(remote->GetActive());
  EXPECT_TRUE(LogHas("Invalid device"));
}

TEST_F(MidiConfigFormsTest, TheMonitorListsTheDevicesMessagesAndMakesRulesOfThem) {
  // Collects message boxes so that the test can read them instead of waiting for somebody to close
  // them.
  TDialogServiceScope dialogs;
  auto remote = Remote({{"Device", "1"}}, false);
  auto form = Dialog<TMidiRemoteConfigForm>(remote);
  // A click rather than setChecked, so that the box reacts as it does for a user.
  form->MonitorBox()->click();
  ASSERT_TRUE(form->MonitorBox()->isChecked());
  // The remote is off, so the monitor has to take the device itself; the use count of 1 is its
  // own. The device box is locked for as long as it does.
  EXPECT_TRUE(form->MonitorHoldsDevice());
  EXPECT_FALSE(form->DeviceBox()->isEnabled());
  EXPECT_EQ(fModule->InputUseCount(1), 1);

  Feed(1, {0x90, 60, 100});
  Feed(1, {0x99, 36, 0});  // note-on with velocity 0 stays what it is
  Feed(1, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  ASSERT_TRUE(WaitForRows(*form, 3));
  EXPECT_EQ(Rows(*form), (std::vector<std::string>{"144 (90)|60 (3C)|100 (64)", "153 (99)|36 (24)|0 (00)",
                                                    "SYSEX||F0 7E 7F 06 01 F7"}));

  // a double click opens the rule dialog preset with the message; OK adds the rule to the copy
  std::vector<std::string> presets;
  // The replacement editor notes what the rule dialog was preset with before it fills in a command
  // and presses OK. Its return value decides whether the rule is added to the copy.
  form->SetRuleEditor([&](const IMidiCommandPtr& iRule) {
    auto ruleForm = Dialog<TMidiCommandConfigForm>(iRule);
    presets = {ruleForm->StatusBox()->currentText().toStdString(), ruleForm->Data1Box()->currentText().toStdString(),
               ruleForm->ConditionBox()->currentText().toStdString(), ruleForm->Data2Box()->currentText().toStdString()};
    ruleForm->CommandBox()->setEditText("PLAYER 1-1 START");
    ruleForm->OkClicked();
    return ruleForm->result() == QDialog::Accepted;
  });
  // The argument is the message's row. The preset condition is "=", so the new rule answers to
  // just this value, here 100.
  form->AddRuleFromMessage(0);
  EXPECT_EQ(presets, (std::vector<std::string>{"144 (90)", "60 (3C)", "=", "100 (64)"}));
  EXPECT_TRUE(form->MonitorMessages()[0].WasAdded);
  // The row gets an icon as the visible sign that a rule was made of it.
  EXPECT_FALSE(form->MonitorList()->item(0, 0)->icon().isNull());
  EXPECT_EQ(RuleTexts(form->EditedCommands()), std::vector<std::string>{"144 60 Equals 100 PLAYER 1-1 START"});
  // a cancelled rule dialog adds nothing
  form->SetRuleEditor([](const IMidiCommandPtr&) { return false; });
  form->AddRuleFromMessage(1);
  EXPECT_FALSE(form->MonitorMessages()[1].WasAdded);
  EXPECT_EQ(form->EditedCommands()->GetCount(), 1);
  // a system-exclusive message makes no rule
  form->AddRuleFromMessage(2);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, "SYSEX messages cannot be used for commands.");
  EXPECT_EQ(form->EditedCommands()->GetCount(), 1);

  // messages of the other device are not shown
  fModule->AcquireInputDevice(0);
  // Feeding input 0 works because the test took that device itself just before. Its message goes
  // first, so if it were listed it would be the fourth row instead of the one from input 1.
  Feed(0, {0xB0, 1, 2});
  Feed(1, {0xB0, 3, 4});
  ASSERT_TRUE(WaitForRows(*form, 4));
  EXPECT_EQ(Rows(*form).back(), "176 (B0)|3 (03)|4 (04)");
  EXPECT_EQ(form->MonitorList()->rowCount(), 4);
  // Pairs with the test's own acquire above.
  fModule->ReleaseInputDevice(0);

  // switched off, the device goes back; on again, the list starts afresh
  form->MonitorBox()->click();
  EXPECT_FALSE(form->MonitorHoldsDevice());
  EXPECT_TRUE(form->DeviceBox()->isEnabled());
  EXPECT_EQ(fModule->InputUseCount(1), 0);
  form->MonitorBox()->click();
  EXPECT_EQ(form->MonitorList()->rowCount(), 0);
  EXPECT_EQ(fModule->InputUseCount(1), 1);
  // The monitor is on again at this point, so destroying the form has to give the device back
  // without another click.
  form.reset();
  EXPECT_EQ(fModule->InputUseCount(1), 0) << "closing the dialog gives the monitor's device back";
  EXPECT_EQ(remote->GetCommands()->GetCount(), 0) << "nothing was saved";
}

// The remote already holds the device, so the monitor just listens along: its box is checked and
// locked, and the use count stays 1 both while the dialog is open and after it is cancelled.
TEST_F(MidiConfigFormsTest, ARunningRemotesDialogListensOnItsDeviceAndLeavesItOpen) {
  auto remote = Remote({{"Device", "0"}}, true);
  ASSERT_EQ(fModule->InputUseCount(0), 1);
  {
    auto form = Dialog<TMidiRemoteConfigForm>(remote);
    EXPECT_TRUE(form->MonitorBox()->isChecked());
    EXPECT_FALSE(form->MonitorBox()->isEnabled());
    EXPECT_FALSE(form->DeviceBox()->isEnabled());
    EXPECT_EQ(fModule->InputUseCount(0), 1) << "the monitor holds nothing of its own";
    Feed(0, {0xB0, 7, 64});
    ASSERT_TRUE(WaitForRows(*form, 1));
    EXPECT_EQ(Rows(*form), std::vector<std::string>{"176 (B0)|7 (07)|64 (40)"});
    form->CancelClicked();
  }
  EXPECT_EQ(fModule->InputUseCount(0), 1);
  EXPECT_TRUE(remote->GetActive());
}

TEST_F(MidiConfigFormsTest, ADeviceThatCannotBeOpenedLeavesTheMonitorOff) {
  TDialogServiceScope dialogs;
  auto remote = Remote({{"Device", "1"}}, false);
  auto form = Dialog<TMidiRemoteConfigForm>(remote);
  // Opening fails from here on, so the click finds the device busy: the box goes back to unchecked
  // and the error appears in one message box.
  fPorts->FailOpen = true;
  form->MonitorBox()->click();
  EXPECT_FALSE(form->MonitorBox()->isChecked());
  EXPECT_FALSE(form->MonitorHoldsDevice());
  EXPECT_TRUE(form->DeviceBox()->isEnabled());
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_NE(dialogs->MessageBoxes[0].Text.find("device busy"), std::string::npos);
  EXPECT_EQ(fModule->InputUseCount(1), 0);
  // switching it off again releases nothing (a second release would trip the module's check)
  form->MonitorBox()->click();
  // Once opening works again, one click takes the device and the next gives it back, so the count
  // ends at 0.
  fPorts->FailOpen = false;
  form->MonitorBox()->click();
  form->MonitorBox()->click();
  EXPECT_EQ(fModule->InputUseCount(1), 0);
}

namespace {

// The module on the library's ports, with a virtual port of the test's own
// playing into it: on the ALSA sequencer where the machine has one, else on a
// JACK server of the test's own.
class MidiMonitorVirtualPortTest : public MidiConfigFormsTest {
protected:
  std::unique_ptr<audio::test::JackTestServer> fServer;
  std::unique_ptr<RtMidiOut> fAlsaKeys;
  std::unique_ptr<TJackMidiPeer> fJackKeys;
  std::string fAPI;

  // A skip or a failed assertion leaves this method early, but TearDown still runs and may find
  // some of the members empty.
  void SetUp() override {
    RegisterDialogs();
    struct stat info {};
    // The device file decides: if it exists the ALSA sequencer is used and no server is started.
    if (::stat("/dev/snd/seq", &info) == 0) {
      fAPI = "ALSA";
    } else {
      if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
      if (!audio::test::HaveJackd())
        GTEST_SKIP() << "no MIDI sequencer: the machine has no ALSA sequencer (/dev/snd/seq) and no jackd";
      fServer = std::make_unique<audio::test::JackTestServer>();
      ASSERT_TRUE(fServer->Start()) << "jackd did not start";
      ::setenv("JACK_DEFAULT_SERVER", fServer->Name().c_str(), 1);
      // The variable set above leads JACK clients of this process to the test's server, so it has
      // to be set before the playing client and the module's ports are made.
      fAPI = "JACK";
    }
    if (fAPI == "ALSA") {
      fAlsaKeys = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "virtual keys");
      fAlsaKeys->openVirtualPort("keys");
    } else {
      fJackKeys = std::make_unique<TJackMidiPeer>("virtual keys");
      ASSERT_TRUE(fJackKeys->Active()) << "the test's JACK MIDI client did not start";
    }
    // The module starts last, when the virtual port it is to find already exists.
    StartModule(CreateMidiPorts(fAPI, "Skarvel"));
  }
  // The module lets go of its ports before the playing clients are closed. The server is left to
  // the fixture's destructor, so it outlasts its clients.
  void TearDown() override {
    MidiConfigFormsTest::TearDown();
    fModule.reset();
    fAlsaKeys.reset();
    fJackKeys.reset();
    if (fServer) ::unsetenv("JACK_DEFAULT_SERVER");
  }
};

}  // namespace

TEST_F(MidiMonitorVirtualPortTest, TheMonitorShowsWhatAVirtualPortPlays) {
  auto inputs = fModule->GetInputDevices();
  int keys = -1;
  // The port is looked up by part of its name, since the listed name can hold more than "keys",
  // and its number depends on the machine. If several inputs match, the last one is taken.
  for (int i = 0; i < inputs->GetCount(); ++i)
    if (inputs->GetItem(i).find("keys") != std::string::npos) keys = i;
  ASSERT_GE(keys, 0) << "the virtual port is not among the " << fAPI << " inputs";
  auto remote = Remote({{"Device", std::to_string(keys)}}, false);
  auto form = Dialog<TMidiRemoteConfigForm>(remote);
  EXPECT_NE(form->DeviceBox()->currentText().toStdString().find("keys"), std::string::npos);
  form->MonitorBox()->click();
  ASSERT_TRUE(form->MonitorHoldsDevice());
  const std::vector<TMidiBytes> played = {{0x90, 60, 100}, {0xB0, 7, 42}, {0xF0, 0x7D, 0x01, 0xF7}};
  for (const auto& message : played) {
    // Just one of the two players exists, depending on the API chosen in SetUp.
    if (fAlsaKeys)
      fAlsaKeys->sendMessage(message.data(), message.size());
    else
      fJackKeys->Play(message);
  }
  // The messages travel through a real driver and arrive in their own time, so the rows are
  // awaited before their content and order are compared.
  ASSERT_TRUE(WaitForRows(*form, 3)) << Rows(*form).size() << " rows";
  EXPECT_EQ(Rows(*form), (std::vector<std::string>{"144 (90)|60 (3C)|100 (64)", "176 (B0)|7 (07)|42 (2A)",
                                                    "SYSEX||F0 7D 01 F7"}));
  form.reset();
  // Closing the form returned the device, as it does with the test's own ports.
  EXPECT_EQ(fModule->InputUseCount(keys), 0);
}
