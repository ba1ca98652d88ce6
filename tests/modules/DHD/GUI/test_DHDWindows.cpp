// The DHD windows offscreen: the remote dialog's line settings, Toolbox
// import, per-player entries, pickers, tables and monitor, written back to
// the remote on OK; the console window's fader strips, logic buttons and
// lamps, and the helper window over the controller's DHD remotes. The
// remote's packets are recorded where they would go on the line.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <fstream>
#include <mutex>

#include "support/MemoryConfiguration.h"
#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/SerialPorts.h"
#include "modules/DHD/DHDProtocol.h"
#include "modules/DHD/DHDRemote.h"
#include "modules/DHD/DHDActions.h"
#include "modules/DHD/GUI/DHDActionConfigForms.h"
#include "modules/DHD/GUI/DHDConsoleForm.h"
#include "modules/DHD/GUI/DHDGUIModule.h"
#include "modules/DHD/GUI/DHDRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"
#include "modules/DHD/GUI/RM2200DRemoteConfigForm.h"
#include "modules/DHD/RM2200DRemote.h"

namespace skarvel {

// A classic DHD remote whose packets are recorded instead of sent, whose
// channel states the test sets, and that reports to its observers as the
// console's packets would make it.
class TRecordingDHDRemote : public TDHDRemote {
  SKARVEL_CLASS(TRecordingDHDRemote, TDHDRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RecordingDHD").Description("DHD test remote"); }
  using TDHDRemote::TDHDRemote;

  // The dialogs take their player lists and cart table rows from these counts. A playlist beyond
  // the end of iPlayers keeps its former count, and at() throws instead of writing past the end
  // when iPlayers is longer than the container.
  void SetPlayout(int iPlaylists, std::vector<int> iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (size_t i = 0; i < iPlayers.size(); ++i) fPlayerCount.at(i) = iPlayers[i];
    fCartPlayerCount = iCartPlayers;
  }
  // The lock ends with the inner block, before the report goes out. An observer that reacts by
  // calling TakeSent or TryGetChannelState on the same thread would otherwise lock a non-recursive
  // mutex twice.
  void SendPacket(uint32_t iID, const std::string& iData) override {
    {
      std::lock_guard<std::mutex> guard(fSentMutex);
      fSent.push_back({iID, iData});
    }
    Report(MSG_DHD_SEND, {iID, iData});
  }
  // Hands over the recorded packets and leaves the record empty in one locked step. A test
  // therefore compares just the packets sent since its previous call, and calls this once
  // beforehand to drop packets it does not care about.
  std::vector<TDHDPacket> TakeSent() {
    std::lock_guard<std::mutex> guard(fSentMutex);
    std::vector<TDHDPacket> sent;
    sent.swap(fSent);
    return sent;
  }
  // A channel the test has not set gives false and leaves oState untouched, like a console that
  // has not yet reported that channel.
  bool TryGetChannelState(int iChannel, TDHDChannelState& oState) override {
    std::lock_guard<std::mutex> guard(fSentMutex);
    const auto found = fStates.find(iChannel);
    if (found == fStates.end()) return false;
    oState = found->second;
    return true;
  }
  // The state is stored before observers hear of it, so a window that answers the report by asking
  // TryGetChannelState already finds the new values. iReport picks which change is announced, for
  // example MSG_DHD_CHANNEL_ON or MSG_DHD_CHANNEL_LEVEL; the stored state is complete either way.
  void SetChannelState(int iChannel, const TDHDChannelState& iState, TMessageType iReport) {
    {
      std::lock_guard<std::mutex> guard(fSentMutex);
      fStates[iChannel] = iState;
    }
    Report(iReport, {iChannel});
  }
  // Shared exit for messages to the observers: SendPacket and SetChannelState end here, and tests
  // call it directly to fake a packet from the console. The order and types of the values in iData
  // are what the observers read, so they must match the message type.
  void Report(TMessageType iType, std::vector<TVariant> iData) {
    TUpdateScope update(*this);
    NotifyObserversData(iType, MakeVariantArray(std::move(iData)));
    update.End();
  }

private:
  // Guards both fSent and fStates, despite its name.
  std::mutex fSentMutex;
  std::vector<TDHDPacket> fSent;
  std::map<int, TDHDChannelState> fStates;
};

// An RM2200D remote with player counts set by the test and messages faked through Report. Sending
// is left as the base class does it, so packets are not recorded here.
class TPlayoutRM2200DRemote : public TRM2200DRemote {
  SKARVEL_CLASS(TPlayoutRM2200DRemote, TRM2200DRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayoutRM2200D").Description("RM2200D test remote"); }
  using TRM2200DRemote::TRM2200DRemote;
  void SetPlayout(int iPlaylists, std::vector<int> iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (size_t i = 0; i < iPlayers.size(); ++i) fPlayerCount.at(i) = iPlayers[i];
    fCartPlayerCount = iCartPlayers;
  }
  // The message carries one raw payload string, while the classic remote's send and receive
  // messages carry an ID and the data as two values.
  void Report(TMessageType iType, const std::string& iPayload) {
    TUpdateScope update(*this);
    NotifyObserversData(iType, MakeVariantArray({iPayload}));
    update.End();
  }
};

namespace test {
namespace {

// A fixed port list makes the serial box independent of the machine running the tests. Asking for
// a port itself throws, so these tests can choose ports but not open one.
class TDHDListedPorts : public ISerialPortManager {
public:
  std::shared_ptr<IStrings> GetPortList() override {
    auto list = TStringsAdapter::Create();
    for (const char* name : {"COM1", "COM2", "COM3"}) list->Add(name);
    return list;
  }
  IComPortPtr GetPort(const std::string& iName) override { throw Exception("Invalid serial port: " + iName); }
};

// Toolbox channel lines: hexadecimal channel number, name, then hexadecimal logic numbers
// separated by semicolons. For channel 7 the automatic setup test expects 0x20 as the start logic
// and 0x21 as the PFL logic. The console window makes one strip for each line, in this order.
const char* const kChannels = "0x1=Mic 1;0x0A;0x0B;0x101\n0x2=Player 1;0x0C;0x0D;0x102\n0x7=Phone;0x20;0x21;0x120";

// Fixture for the dialogs: it registers the GUI module's classes, supplies the services they look
// up, and offers helpers that build a remote, open its dialog and type into table cells.
class DHDWindowsTest : public RemoteCommandTestBase {
protected:
  void SetUp() override {
    // The module's classes are registered by hand from its description, so that
    // FindConfigFormAdapter can later find a dialog for each object. Without this step Dialog
    // would throw "no dialog".
    TModuleDescription d;
    TDHDGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    fInstance.Provide<ISerialPortManager>(std::make_shared<TDHDListedPorts>());
    fConfig = fInstance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  }
  // The handlers are static and would outlive the test, while their lambdas hold references to its
  // local variables; a later test could then call into dead stack memory. Pending events are
  // drained before the base class tears down, while what they refer to still exists.
  void TearDown() override {
    SetSelectSingleItemHandler(nullptr);
    TDHDSelectLogicForm::SetRunner(nullptr);
    TDHDRemoteConfigForm::SetFileChooser(nullptr);
    TDHDConsoleForm::SetButtonEditor(nullptr);
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  // The condition is never met, so events are processed for the whole time limit. Tests use this
  // before checking that something did not happen, where there is no change to wait for.
  static void DrainEvents() { ProcessEventsUntil([] { return false; }, 50); }

  // Two playlists with two and three players, and four cart players. Valid zero-based choices for
  // SelectPlayer are thus (0, 0) to (0, 1) and (1, 0) to (1, 2), and the cart table has four rows.
  std::shared_ptr<TRecordingDHDRemote> Remote(const TSettings& iSettings = {}) {
    auto remote = CreateInstanceObject<TRecordingDHDRemote>(fInstance);
    remote->SetPlayout(2, {2, 3}, 4);
    remote->SetConfig(Settings(iSettings));
    return remote;
  }
  // The dialog the factory picks for the object, of the expected class.
  template <class F = TDHDRemoteConfigForm>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    // Goes through the adapter lookup instead of constructing the form directly, so each test also
    // checks that the object is matched with its dialog.
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iObject);
    if (!adapter) throw EMessage("no dialog");
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
    auto* typed = dynamic_cast<F*>(form.get());
    if (!typed) throw EMessage("another dialog");
    // Ownership moves only after the cast has succeeded. If the form is of another class, the
    // throw above leaves it with the first pointer, which deletes it.
    form.release();
    return std::unique_ptr<F>(typed);
  }
  // Edits a table cell through its editor, as a user would, and closes the editor.
  // The open editor of a table: the edit box of a logic cell, or a drop-down.
  static QWidget* OpenEditor(QTableWidget* iTable, int iRow, int iColumn) {
    iTable->setCurrentCell(iRow, iColumn);
    iTable->editItem(iTable->item(iRow, iColumn));
    // The order of the three searches matters. A logic cell's editor is a composite whose box is
    // named "edit", so it is looked for first. An editable drop-down contains a line edit of its
    // own, so the plain line edit comes last; searched earlier, it would return the inside of the
    // combo box.
    if (auto* edit = iTable->viewport()->findChild<QLineEdit*>("edit")) return edit;
    if (auto* box = iTable->viewport()->findChild<QComboBox*>()) return box;
    return iTable->viewport()->findChild<QLineEdit*>();
  }
  // Edits a table cell through its editor, as a user would, and closes the editor.
  static void EditCell(QTableWidget* iTable, int iRow, int iColumn, const QString& iText) {
    QWidget* editor = OpenEditor(iTable, iRow, iColumn);
    // A failed ASSERT in a helper leaves just the helper. The test is marked as failed but runs on
    // after the call.
    ASSERT_NE(editor, nullptr);
    // setEditText accepts text that is not in the drop-down's list, which the tests with
    // "Sometimes" and "Latch" depend on.
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(iText);
    else static_cast<QLineEdit*>(editor)->setText(iText);
    // Moving the current index off the cell makes the view commit the editor's text to the table
    // and close it.
    iTable->setCurrentIndex(QModelIndex());
    // Closed editors are deleted later through a posted event. Handling that event now removes the
    // old editor from the viewport; otherwise the next OpenEditor could find it instead of the new
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string WriteFile(const std::string& iName, const std::string& iText) {
    const std::string path = fInstance.GetRootFolder() + iName;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path) << iText;
    return path;
  }
  static std::vector<std::string> Titles(const std::vector<TMessageBoxRequest>& iBoxes) {
    std::vector<std::string> texts;
    for (const auto& box : iBoxes) texts.push_back(box.Text);
    return texts;
  }

  // Kept under its concrete type so tests can read back what the remotes stored.
  std::shared_ptr<TMemoryConfiguration> fConfig;
};

// ---------------------------------------------------------------- remote dialog

TEST_F(DHDWindowsTest, TheLinePageLoadsAndSavesTheRemotesSettings) {
  auto remote = Remote();
  remote->SetCommunicationMode(cmSerial);
  // COM9 is deliberately not among the three ports the fixture lists.
  remote->SetSerialPort("COM9");
  remote->SetHostname("desk.studio");
  remote->SetConsoleType(ctFirmware6);
  auto form = Dialog(remote);
  std::vector<std::string> pages;
  for (int i = 0; i < form->Pages()->count(); ++i) pages.push_back(form->Pages()->tabText(i).toStdString());
  EXPECT_EQ(pages, (std::vector<std::string>{"General", "Players", "Toolbox Import", "Cartwall", "Voice Tracking", "Logic",
                                             "Monitor"}));
  EXPECT_TRUE(form->SerialRadio()->isChecked());
  // A port the serial service does not list shows as the first, by its device file.
  EXPECT_EQ(form->SerialPortBox()->currentText().toStdString(), "/dev/ttyS0");
  EXPECT_TRUE(form->SerialPortBox()->isEnabled());
  EXPECT_FALSE(form->HostEdit()->isEnabled());
  EXPECT_EQ(form->HostEdit()->text().toStdString(), "desk.studio");
  EXPECT_EQ(form->ConsoleTypeBox()->currentText().toStdString(), "Firmware 6.x");

  form->TCPRadio()->setChecked(true);
  EXPECT_FALSE(form->SerialPortBox()->isEnabled());
  EXPECT_TRUE(form->HostEdit()->isEnabled());
  form->HostEdit()->setText("10.1.2.3");
  form->PortEdit()->setText("3000");
  // The enum value serves directly as the box index, so the entries must stand in the order of the
  // enum. The same holds for the level notification box on the next line.
  form->ConsoleTypeBox()->setCurrentIndex(ctRM3200D);
  form->LevelNotificationBox()->setCurrentIndex(lnFader);
  form->OkClicked();
  EXPECT_EQ(remote->GetCommunicationMode(), cmTCP);
  EXPECT_EQ(remote->GetHostname(), "10.1.2.3");
  EXPECT_EQ(remote->GetTCPPort(), 3000);
  EXPECT_EQ(remote->GetConsoleType(), ctRM3200D);
  EXPECT_EQ(remote->GetLevelNotification(), lnFader);
  // OK writes the port box even though TCP was chosen. COM9 was not listed, the box fell back to
  // its first entry, and that entry is saved as COM1 although it is shown as /dev/ttyS0.
  EXPECT_EQ(remote->GetSerialPort(), "COM1");
}

TEST_F(DHDWindowsTest, EachPlayersEntryKeepsWhatWasTypedAndOKWritesThemAll) {
  auto remote = Remote();
  auto form = Dialog(remote);
  // Both indices are zero-based: the third player of the second playlist. Changing the selection
  // puts what was typed into the edited data and loads the other player's entry into the same
  // fields.
  form->SelectPlayer(1, 2);
  form->PlayerStartLogic()->setText("101");
  form->PlayerFaderChannel()->setText("7");
  // Column 0 holds the name of the state and column 1 its logic number; the rows follow the player
  // state enum.
  EditCell(form->PlayerStateLogics(), psActive, 1, "333");
  form->PlayerOptions()->item(dpoChannelLabel)->setCheckState(Qt::Checked);
  form->SelectPlayer(0, 0);
  EXPECT_TRUE(form->PlayerStartLogic()->text().isEmpty());
  form->PlayerFader()->setText("4");
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->PlayerStartLogic()->text().toStdString(), "101");
  EXPECT_EQ(form->PlayerStateLogics()->item(psActive, 1)->text().toStdString(), "333");
  EXPECT_EQ(form->PlayerStateLogics()->item(psIdle, 0)->text().toStdString(), "Idle");
  form->OkClicked();

  const TDHDRemoteConfigData data = remote->GetConfigData();
  const TDHDPlayerConfig& edited = data.PlayerConfig[1][2];
  EXPECT_EQ(edited.StartLogic, 101);
  EXPECT_EQ(edited.FaderChannel, 7);
  EXPECT_EQ(edited.StateLogic[psActive], 333);
  EXPECT_TRUE(edited.Options.Contains(dpoChannelLabel));
  EXPECT_TRUE(edited.Options.Contains(dpoPFL));  // untouched options stay
  EXPECT_EQ(data.PlayerConfig[0][0].Fader, 4);
  // The neighbour that was never selected must still equal a default entry, which shows that
  // nothing typed for the other two players spilled over.
  EXPECT_EQ(data.PlayerConfig[0][1], TDHDPlayerConfig{});
}

TEST_F(DHDWindowsTest, TheToolboxImportAsksOnlyWhatTheFileLeavesOpen) {
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::string> Asked;     // titles of the selection dialogs
    std::vector<std::string> Messages;  // texts of the message boxes
    std::string LogicIDs, FaderChannels;
  };
  const std::string invalid = "This does not appear to be a valid *.dpx file.";
  const std::string noChannels =
      "No Fader Channel information found in *.dpx file. Please make sure you use the \"extended\" export format in "
      "Toolbox.";
  // The selection handler below picks the last item offered. With two mixers that is Sub, hence
  // channel 0x7. With two devices it is B, whose single mixer needs no second question. The XML
  // file is refused and both lists keep their old text, while the plain export replaces the logic
  // IDs and empties the channels along with its message.
  const TCase cases[] = {
      {"one device and mixer", "[Logic.A]\n0x12=Mic On\n[Channels.A.Main]\n0x1=Mic 1;0x0A;0x0B;0x101\n", {}, {},
       "0x12=Mic On", "0x1=Mic 1;0x0A;0x0B;0x101"},
      {"two mixers", "[Logic.A]\n0x12=Mic On\n[Channels.A.Main]\n0x1=x;0x1;0x2;0x3\n[Channels.A.Sub]\n0x7=y;0x4;0x5;0x6\n",
       {"Select Mixer"}, {}, "0x12=Mic On", "0x7=y;0x4;0x5;0x6"},
      {"two devices", "[Logic.A]\n0x1=a\n[Logic.B]\n0x2=b\n[Channels.B.Main]\n0x1=z;0x1;0x2;0x3\n", {"Select Device"}, {},
       "0x2=b", "0x1=z;0x1;0x2;0x3"},
      {"XML export", "<?xml version=\"1.0\"?>\n<export/>\n", {}, {invalid}, "old=1", "old=2"},
      {"plain export", "[Logic.A]\n0x12=Mic On\n", {}, {noChannels}, "0x12=Mic On", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto remote = Remote();
    auto form = Dialog(remote);
    form->LogicIDsMemo()->setPlainText("old=1");
    form->FaderChannelsMemo()->setPlainText("old=2");
    // The file name is the same for all cases, so their different outcomes come from the content
    // alone.
    const std::string path = WriteFile("console.xp5", c.File);
    TDHDRemoteConfigForm::SetFileChooser([&](QWidget*, const std::string&) { return path; });
    std::vector<std::string> asked;
    SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex) {
      asked.push_back(iTitle);
      ioIndex = static_cast<int>(iItems.size()) - 1;  // the last one
      return true;
    });
    TDialogServiceScope dialogs;
    form->ImportToolbox();
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(Titles(dialogs->MessageBoxes), c.Messages);
    EXPECT_EQ(form->LogicIDsMemo()->toPlainText().toStdString(), c.LogicIDs);
    EXPECT_EQ(form->FaderChannelsMemo()->toPlainText().toStdString(), c.FaderChannels);
    // The lists reach the remote only with OK.
    EXPECT_EQ(remote->GetToolboxLogicIDs()->GetCount(), 0);
    form->OkClicked();
    // One line is right for each case, even the refused XML file: there the memo still holds
    // "old=1", and OK saves that.
    EXPECT_EQ(remote->GetToolboxLogicIDs()->GetCount(), 1);
  }
}

TEST_F(DHDWindowsTest, CancellingTheDeviceChoiceEndsTheImport) {
  auto form = Dialog(Remote());
  // Two devices are needed here; with a single one the import would not ask and there would be
  // nothing to cancel.
  const std::string path = WriteFile("console.dpx", "[Logic.A]\n0x1=a\n[Logic.B]\n0x2=b\n");
  TDHDRemoteConfigForm::SetFileChooser([&](QWidget*, const std::string&) { return path; });
  SetSelectSingleItemHandler([](const std::string&, const std::vector<std::string>&, int&) { return false; });
  form->ImportToolbox();
  EXPECT_TRUE(form->LogicIDsMemo()->toPlainText().isEmpty());
}

TEST_F(DHDWindowsTest, TheLogicPickerOpensOnTheCellsNumberAndFiltersByEveryWord) {
  auto form = Dialog(Remote());
  // In decimal the numbers are 18, 19, 20 and 4096. The last lies past the picker's list, which
  // must cope with it. "Mic 1 On" and "Fader 2 Start" each contain one of the two filter words, so
  // they must drop out when both are required.
  form->LogicIDsMemo()->setPlainText("0x12=Mic 2 On\n0x13=Mic 1 On\n0x14=Fader 2 Start\n0x1000=beyond");
  form->SelectPlayer(0, 0);
  QTableWidget* states = form->PlayerStateLogics();
  // The text goes straight into the table item, without an editor. The picker must then open on
  // 19, the number it reads from the cell.
  states->setItem(psReady, 1, new QTableWidgetItem("19"));
  int shownValue = -1;
  std::vector<int> visible;
  bool okWithOne = false;
  TDHDSelectLogicForm::SetRunner([&](TDHDSelectLogicForm& ioPicker) {
    shownValue = ioPicker.GetValue();
    okWithOne = ioPicker.OkButton()->isEnabled();
    ioPicker.Filter()->setText("MIC 2");
    // The list has a row for each logic number from 0 to MAX_DHD_LOGIC, so row index and number
    // are the same, and row 0 stands for no logic. Filtering hides rows and does not remove them,
    // which keeps the index valid.
    for (int id = 0; id <= MAX_DHD_LOGIC; ++id)
      if (!ioPicker.List()->topLevelItem(id)->isHidden()) visible.push_back(id);
    EXPECT_EQ(ioPicker.List()->topLevelItem(18)->text(1).toStdString(), "Mic 2 On");
    EXPECT_EQ(ioPicker.List()->topLevelItem(0)->text(1).toStdString(), "(None)");
    ioPicker.List()->clearSelection();
    EXPECT_FALSE(ioPicker.OkButton()->isEnabled());
    // Choosing a value again after the selection was cleared, then returning true, acts as picking
    // row 18 and pressing OK.
    ioPicker.SetValue(18);
    return true;
  });
  // The "..." of the cell's editor.
  QWidget* editor = OpenEditor(states, psReady, 1);
  ASSERT_NE(editor, nullptr);
  // The button sits beside the edit box inside the cell's composite editor, so it is reached
  // through their common parent.
  auto* pick = editor->parentWidget()->findChild<QToolButton*>("pick");
  ASSERT_NE(pick, nullptr);
  pick->click();
  // The picked number is still in the open editor. Leaving the cell commits it to the table, from
  // which EditedData takes it.
  states->setCurrentIndex(QModelIndex());
  EXPECT_EQ(shownValue, 19);
  EXPECT_TRUE(okWithOne);
  EXPECT_EQ(visible, std::vector<int>{18});
  EXPECT_EQ(form->EditedData().PlayerConfig[0][0].StateLogic[psReady], 18);
}

TEST_F(DHDWindowsTest, AutomaticSetupTakesTheChannelsLogicsOrOffersTheImport) {
  auto remote = Remote();
  auto form = Dialog(remote);
  form->SelectPlayer(0, 1);
  {
    // Without channels: the import is offered; "No" leaves everything as it was.
    TDialogServiceScope dialogs;
    // The answer is queued before the click because the message box is answered within it.
    dialogs->MessageBoxAnswers = {mrNo};
    form->PlayerSetupButton()->click();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
    EXPECT_NE(dialogs->MessageBoxes[0].Text.find("you must first import Toolbox data"), std::string::npos);
    EXPECT_TRUE(form->PlayerFaderChannel()->text().isEmpty());
  }
  form->FaderChannelsMemo()->setPlainText(kChannels);
  // A fader typed beforehand shows that the setup clears it: the player is then addressed by its
  // fader channel, and the empty field is saved as 0.
  form->PlayerFader()->setText("9");
  std::vector<std::string> offered;
  SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex) {
    EXPECT_EQ(iTitle, "Select Fader Channel");
    offered = iItems;
    ioIndex = 2;
    return true;
  });
  form->PlayerSetupButton()->click();
  EXPECT_EQ(offered, (std::vector<std::string>{"Mic 1 (1)", "Player 1 (2)", "Phone (7)"}));
  EXPECT_EQ(form->PlayerFaderChannel()->text().toStdString(), "7");
  EXPECT_TRUE(form->PlayerFader()->text().isEmpty());
  form->OkClicked();
  const TDHDPlayerConfig player = remote->GetConfigData().PlayerConfig[0][1];
  EXPECT_EQ(player.FaderChannel, 7);
  EXPECT_EQ(player.Fader, 0);
  EXPECT_EQ(player.StartLogic, 0x20);
  EXPECT_EQ(player.PFLLogic, 0x21);
}

TEST_F(DHDWindowsTest, GlobalStatesCartPlayersAndCommandsAreSaved) {
  auto remote = Remote();
  auto form = Dialog(remote);
  // "Console is master" only where the console can be asked for the state.
  for (int s = gsOnAir; s <= gsVTActive; ++s) {
    form->StateTabs()->setCurrentIndex(s);
    const bool enabled = form->StateOptions()->item(gsoConsoleIsMaster)->flags() & Qt::ItemIsUserCheckable;
    EXPECT_EQ(enabled, s == gsOnAir || s == gsAutomation1) << s;
  }
  form->StateTabs()->setCurrentIndex(gsAutomation1);
  form->StateLogic()->setText("44");
  form->StateOptions()->item(gsoConsoleIsMaster)->setCheckState(Qt::Checked);
  form->StateTabs()->setCurrentIndex(gsPFL);
  form->StateOutLogic()->setText("45");

  // Cart players count from 1 while table rows count from 0, so row 2 is saved as
  // CartPlayerConfig[3]. Column 1 is the start logic, column 2 its type, and column 5 the logic
  // for the active state.
  QTableWidget* carts = form->CartPlayers();
  ASSERT_EQ(carts->rowCount(), 4);
  EXPECT_FALSE(carts->item(0, 0)->flags() & Qt::ItemIsEditable);
  EditCell(carts, 2, 1, "300");
  EditCell(carts, 2, 2, "Tally");
  EditCell(carts, 3, 2, "Sometimes");  // no type: the old one stays
  EditCell(carts, 2, 5, "301");
  EXPECT_EQ(carts->item(3, 2)->text().toStdString(), "Pulse");

  // Unlike the cart table, this one starts at logic 0, so row 12 is logic 12. Column 1 holds the
  // command for on and column 2 the one for off.
  EditCell(form->LogicCommands(), 12, 1, "PLAYER 1-1 START");
  EditCell(form->LogicCommands(), 12, 2, "PLAYER 1-1 STOP");
  form->CartwallFader()->setText("5");
  form->OkClicked();

  const TDHDRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.GlobalStateConfig[gsAutomation1].Logic, 44);
  EXPECT_TRUE(data.GlobalStateConfig[gsAutomation1].Options.Contains(gsoConsoleIsMaster));
  EXPECT_EQ(data.GlobalStateConfig[gsPFL].OutLogic, 45);
  EXPECT_EQ(data.CartPlayerConfig[3].StartLogic, 300);
  EXPECT_EQ(data.CartPlayerConfig[3].StartLogicType, ltTally);
  EXPECT_EQ(data.CartPlayerConfig[3].StateLogic[psActive], 301);
  EXPECT_EQ(data.CartPlayerConfig[4].StartLogicType, ltPulse);
  EXPECT_EQ(data.LogicCommands.Get(12, true), "PLAYER 1-1 START");
  EXPECT_EQ(data.LogicCommands.Get(12, false), "PLAYER 1-1 STOP");
  EXPECT_EQ(data.CartwallConfig.Fader, 5);
}

TEST_F(DHDWindowsTest, TheMonitorShowsPacketsBothWaysAndKeepsTheNewestFifty) {
  auto remote = Remote();
  auto form = Dialog(remote);
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string at once. The bytes 00 2A are logic 42 and 01 is on, as the expected text "SETLOGIC 42
  // 1" says.
  remote->Report(MSG_DHD_RECEIVE, {int64_t(0x110E0000), std::string("\x00\x2A\x01", 3)});
  remote->SetLogic(42, true);
  // The lines appear through the event loop and not within the call, so the test waits for both
  // before reading them.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Monitor()->Lines().size() == 2; }));
  const auto lines = form->Monitor()->Lines();
  EXPECT_NE(lines[0].find(": receive: 110e0000 00 2a 01 (SETLOGIC 42 1)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(": send: "), std::string::npos) << lines[1];
  // With the two lines already there this makes 62. Keeping fifty drops the oldest twelve, the
  // received packet among them.
  for (int i = 0; i < 60; ++i) remote->RequestLogic(static_cast<uint16_t>(i + 1));
  DrainEvents();
  const auto kept = form->Monitor()->Lines();
  EXPECT_EQ(kept.size(), static_cast<size_t>(TMonitorText::MaxLines));
  // The oldest went: the received packet and the first sent ones.
  for (const auto& line : kept) EXPECT_EQ(line.find("receive:"), std::string::npos) << line;
}

// ---------------------------------------------------------------- RM2200D dialog

TEST_F(DHDWindowsTest, TheRM2200DDialogWritesFadersSourcesCartsAndButtons) {
  auto remote = CreateInstanceObject<TPlayoutRM2200DRemote>(fInstance);
  remote->SetPlayout(1, {2}, 3);
  // Settings that are in place before the dialog opens show loading as well as saving. Cart player
  // 2 appears in row 1, and a fader of 0 appears as an empty field.
  TRM2200DRemoteConfigData stored;
  stored.PlayerConfig[0][0] = {7, 0, {rmpoPFL}};
  stored.CartPlayerConfig[2] = {40, ltTally};
  remote->SetConfigData(stored);
  auto form = Dialog<TRM2200DRemoteConfigForm>(remote);
  EXPECT_EQ(form->windowTitle().toStdString(), "Configure DHD RM2200D Remote Control");
  // "None" shows empty: -1 for a source, 0 for a fader.
  EXPECT_EQ(form->PlayerAudioID()->text().toStdString(), "7");
  EXPECT_TRUE(form->PlayerFader()->text().isEmpty());
  form->PlayerAudioID()->setText("");
  form->PlayerFader()->setText("3");
  form->SelectPlayer(0, 1);
  EXPECT_TRUE(form->PlayerAudioID()->text().isEmpty());
  // 258 does not fit in one byte (it is 0x0102), so a source number cut to eight bits would be
  // noticed.
  form->PlayerAudioID()->setText("258");
  form->CartwallAudioID()->setText("");
  form->CartwallFader()->setText("9");
  EXPECT_EQ(form->CartPlayers()->rowCount(), 3);
  EXPECT_EQ(form->CartPlayers()->item(1, 1)->text().toStdString(), "40");
  EditCell(form->CartPlayers(), 0, 1, "12");
  EditCell(form->CartPlayers(), 0, 2, "Tally");
  EditCell(form->CartPlayers(), 1, 2, "Latch");
  form->VTTabs()->setCurrentIndex(vtcMic);
  form->VTFader()->setText("6");
  EXPECT_EQ(form->Buttons()->verticalHeaderItem(11)->text().toStdString(), "12");
  // Row 11 is button 12, as its header says. Columns 0 and 1 hold the on and off commands, since
  // the button number is in the header and not in a column of its own.
  EditCell(form->Buttons(), 11, 0, "PLAYER 1-1 START");
  EditCell(form->Buttons(), 11, 1, "PLAYER 1-1 STOP");
  form->OkClicked();

  const TRM2200DRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[0][0], (TRM2200DPlayerConfig{-1, 3, {rmpoPFL}}));
  EXPECT_EQ(data.PlayerConfig[0][1].AudioID, 258);
  EXPECT_EQ(data.CartwallConfig, (TRM2200DCartwallConfig{-1, 9}));
  EXPECT_EQ(data.CartPlayerConfig[1], (TRM2200DCartPlayerConfig{12, ltTally}));
  EXPECT_EQ(data.CartPlayerConfig[2], (TRM2200DCartPlayerConfig{40, ltTally}));
  EXPECT_EQ(data.VTConfig[vtcMic], (TRM2200DVTConfig{-1, 6}));
  EXPECT_EQ(data.ButtonCommands.Get(12, true), "PLAYER 1-1 START");
  EXPECT_EQ(data.ButtonCommands.Get(12, false), "PLAYER 1-1 STOP");
  // Rows left empty must not create entries, so 12 is the single ID stored.
  EXPECT_EQ(data.ButtonCommands.IDs(), std::vector<int>{12});
}

TEST_F(DHDWindowsTest, TheRM2200DMonitorSaysWhatButtonsAndAssignmentsMean) {
  struct TCase {
    std::string Payload;
    bool Received;
    const char* Text;
  };
  // Explicit lengths keep the zero bytes in the payloads. Bytes 01 02 give source 0x0102, that is
  // 258, and the byte before them is fader 3. The three-byte payload lacks the on/off value and
  // the one starting with C9 is a different message, so both appear as bare bytes without a
  // meaning in brackets.
  const TCase cases[] = {
      {std::string("\x47\x00\x0C\x01", 4), true, "receive: 47 00 0C 01 (Button 12 on)"},
      {std::string("\x47\x00\x0C\x00", 4), true, "receive: 47 00 0C 00 (Button 12 off)"},
      {std::string("\xCB\x03\x01\x02", 4), true, "receive: CB 03 01 02 (Audio Source ID 258 assigned to fader 3)"},
      {std::string("\xC9\x03\x00\x01\x00\x00", 6), true, "receive: C9 03 00 01 00 00"},
      {std::string("\x47\x00\x0C", 3), true, "receive: 47 00 0C"},
      {std::string("\xCB\x03\x01\x02", 4), false, "send: CB 03 01 02 (Audio Source ID 258 assigned to fader 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RM2200DMonitorText(c.Payload, c.Received), c.Text);
  auto remote = CreateInstanceObject<TPlayoutRM2200DRemote>(fInstance);
  auto form = Dialog<TRM2200DRemoteConfigForm>(remote);
  // Reports buttons 1 to 55 as switched on. The two-byte start is built with its length because
  // its second byte is zero.
  for (int i = 0; i < 55; ++i) remote->Report(MSG_RM2200D_RECEIVE, std::string("\x47\x00", 2) + char(i + 1) + char(1));
  // Waits for the last button and not for a number of lines, since the count stops growing at the
  // limit. The check for an empty list must come first, because back() on an empty vector is
  // undefined. Of 55 lines the first five go, which leaves button 6 at the front.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const auto lines = form->Monitor()->Lines();
    return !lines.empty() && lines.back().find("(Button 55 on)") != std::string::npos;
  }));
  EXPECT_EQ(form->Monitor()->Lines().size(), static_cast<size_t>(TMonitorText::MaxLines));
  EXPECT_NE(form->Monitor()->Lines().front().find("(Button 6 on)"), std::string::npos);
}

// ---------------------------------------------------------------- action dialogs

TEST_F(DHDWindowsTest, EachActionGetsTheDialogOfItsSettingsAndListsOnlyDHDRemotes) {
  fController->Add(Remote({{"Hostname", "desk-a"}}));
  fController->Add(CreateInstanceObject<TPlayoutRM2200DRemote>(fInstance));
  fController->Add(Remote({{"Hostname", "desk-b"}}));
  struct TCase {
    const char* Name;
    IInterfacePtr Action;
    const TClassInfo* Dialog;
  };
  const TCase cases[] = {
      {"all PFL off", CreateInstanceObject<TDHDSetAllPFLOffAction>(fInstance), &TBaseDHDActionConfigForm::StaticClassInfo()},
      {"fader on", CreateInstanceObject<TDHDSetFaderOnAction>(fInstance),
       &TBaseDHDChannelValueActionConfigForm::StaticClassInfo()},
      {"PFL", CreateInstanceObject<TDHDSetPFLAction>(fInstance), &TDHDSetPFLActionConfigForm::StaticClassInfo()},
      {"logic", CreateInstanceObject<TDHDSetLogicAction>(fInstance), &TDHDSetLogicActionConfigForm::StaticClassInfo()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = Dialog<TBaseDHDActionConfigForm>(c.Action);
    // Comparing the addresses of the class information demands exactly this dialog class. The cast
    // in Dialog would also accept a form derived from the expected one.
    EXPECT_EQ(&form->ClassInfo(), c.Dialog);
    // The RM2200D remote is not one the actions can address.
    ASSERT_EQ(form->RemoteBox()->count(), 2);
    EXPECT_EQ(form->RemoteBox()->itemText(1).toStdString(), "Remote 2");
  }
}

TEST_F(DHDWindowsTest, TheChannelAndLogicDialogsLoadAndSaveTheirSettings) {
  auto pfl = CreateInstanceObject<TDHDSetPFLAction>(fInstance);
  pfl->SetValue(true);
  pfl->SetFaderChannel(12);
  auto form = Dialog<TDHDSetPFLActionConfigForm>(pfl);
  EXPECT_TRUE(form->OnButton()->isChecked());
  EXPECT_EQ(form->FaderChannelEdit()->text().toStdString(), "12");
  EXPECT_TRUE(form->FaderEdit()->text().isEmpty());
  form->OffButton()->setChecked(true);
  // An emptied field is saved as 0, which means no fader channel; the action is then addressed by
  // the fader alone.
  form->FaderChannelEdit()->clear();
  form->FaderEdit()->setText("5");
  form->AutoMuteBox()->setChecked(true);
  form->OkClicked();
  EXPECT_FALSE(pfl->GetValue());
  EXPECT_EQ(pfl->GetFaderChannel(), 0);
  EXPECT_EQ(pfl->GetFader(), 5);
  EXPECT_TRUE(pfl->GetAutoMute());

  struct TCase {
    int Stored, Shown;
  };
  // The address box limits what it shows to 0 to 4095: 5000 becomes 4095 and -3 becomes 0. OK then
  // writes the limited value back, even when the user did not touch the address.
  for (const TCase& c : {TCase{5000, 4095}, TCase{-3, 0}, TCase{18, 18}}) {
    auto logic = CreateInstanceObject<TDHDSetLogicAction>(fInstance);
    logic->SetAddress(c.Stored);
    auto logicForm = Dialog<TDHDSetLogicActionConfigForm>(logic);
    EXPECT_EQ(logicForm->AddressBox()->value(), c.Shown);
    EXPECT_TRUE(logicForm->OffButton()->isChecked());
    logicForm->OnButton()->setChecked(true);
    logicForm->OkClicked();
    EXPECT_EQ(logic->GetAddress(), c.Shown);
    EXPECT_TRUE(logic->GetValue());
  }
}

// ---------------------------------------------------------------- console window

class DHDConsoleWindowTest : public DHDWindowsTest {
protected:
  // Channels and buttons are set before the remote is returned, because the console window builds
  // its strips and asks for its lamp states when it is constructed. As the first remote added to
  // the controller, it has its settings stored under "Remote0".
  std::shared_ptr<TRecordingDHDRemote> ConsoleRemote(const std::string& iButtons = {}) {
    auto remote = Remote({{"Hostname", "desk-a"}});
    remote->GetToolboxFaderChannels()->SetText(kChannels);
    IConfigValuesPtr console = TConfigStringList::Create();
    console->SetText(iButtons);
    remote->SetConsoleConfig(console);
    fController->Add(remote);
    return remote;
  }
  // A button whose "lit" property was never set yields an invalid variant, which counts as not
  // lit.
  static bool LampLit(const QWidget* iButton) { return iButton->property("lit").toBool(); }
};

TEST_F(DHDConsoleWindowTest, FaderStripsSwitchTheChannelsAndFollowTheirState) {
  auto remote = ConsoleRemote();
  TDHDConsoleForm form(nullptr, remote, fInstance);
  ASSERT_EQ(form.Strips().size(), 3u);
  TDHDConsoleFaderForm* phone = form.Strips()[2];
  EXPECT_EQ(phone->ChannelButton()->text().toStdString(), "Phone");
  // Drops anything sent while the window was built, so the next comparison sees just the two
  // clicks.
  remote->TakeSent();

  phone->OnButton()->click();
  phone->PFLButton()->click();
  // The packets address a channel with 0x1000 added to its number, so channel 7 is expected as
  // 0x1007.
  EXPECT_EQ(remote->TakeSent(), (std::vector<TDHDPacket>{TDHDCommands::SetFaderOn(ctFirmware7, 0x1007, true),
                                                         TDHDCommands::SetPFL(ctFirmware7, 0x1007, true, false)}));
  // The console reports the channel on: the lamp lights, the next click switches off.
  remote->SetChannelState(7, {true, false, -6}, MSG_DHD_CHANNEL_ON);
  ASSERT_TRUE(ProcessEventsUntil([&] { return LampLit(phone->OnButton()); }));
  EXPECT_FALSE(LampLit(phone->PFLButton()));
  EXPECT_FALSE(LampLit(form.Strips()[0]->OnButton()));
  // The slider runs from the top down: 0 is the loudest position and 4095 the quietest. The fader
  // position for -6 dB is therefore turned round before it is scaled, and rounded to the nearest
  // step.
  EXPECT_EQ(phone->Fader()->value(), static_cast<int>(std::lround((1 - DHDFaderPosition(-6)) * 4095)));
  EXPECT_EQ(phone->Fader()->toolTip().toStdString(), "-6.0 dB");
  phone->OnButton()->click();
  EXPECT_EQ(remote->TakeSent(), std::vector<TDHDPacket>{TDHDCommands::SetFaderOn(ctFirmware7, 0x1007, false)});
  // Setting the fader from the console sends nothing back.
  EXPECT_TRUE(remote->TakeSent().empty());
}

TEST_F(DHDConsoleWindowTest, MovingAFaderSendsItsLevelAndIsNotDisturbedWhileHeld) {
  struct TCase {
    int Position;
    int16_t Sent;
  };
  auto remote = ConsoleRemote();
  TDHDConsoleForm form(nullptr, remote, fInstance);
  TDHDConsoleFaderForm* mic = form.Strips()[0];
  // Levels go out in hundredths of a decibel: position 1024 is 0 dB, the top is +10 dB sent as
  // 1000, and the middle is -13.01 dB sent as -1301. The bottom sends -32767 as its lowest level.
  const TCase cases[] = {{0, 1000}, {1024, 0}, {2048, -1301}, {4095, -32767}};
  for (const auto& c : cases) {
    remote->TakeSent();
    // A slider that already has the wanted value does not signal a change, so nothing would be
    // sent. In that case it is first moved one step aside, from 1024 to 1025 for example; that
    // packet is dropped below and the real position is set afterwards.
    mic->Fader()->setValue(c.Position == mic->Fader()->value() ? c.Position + 1 : c.Position);
    if (mic->Fader()->value() != c.Position) {
      remote->TakeSent();
      mic->Fader()->setValue(c.Position);
    }
    EXPECT_EQ(remote->TakeSent(), std::vector<TDHDPacket>{TDHDCommands::SetFaderLevel(ctFirmware7, 0x1001, c.Sent)})
        << c.Position;
  }
  // While the user holds the fader, a level reported by the console must not pull it away. The
  // report of -43 dB is ignored, and after the release the next report, -13 dB, moves it to 2048.
  mic->HoldFader(true);
  mic->Fader()->setValue(1024);
  remote->SetChannelState(1, {false, false, -43}, MSG_DHD_CHANNEL_LEVEL);
  DrainEvents();
  EXPECT_EQ(mic->Fader()->value(), 1024);
  mic->HoldFader(false);
  remote->SetChannelState(1, {false, false, -13}, MSG_DHD_CHANNEL_LEVEL);
  ASSERT_TRUE(ProcessEventsUntil([&] { return mic->Fader()->value() == 2048; }));

  // An RM3200D has no level command: the fader says so.
  remote->SetConsoleType(ctRM3200D);
  mic->Fader()->setValue(100);
  EXPECT_EQ(mic->Fader()->toolTip().toStdString(), "Unsupported command");
}

TEST_F(DHDConsoleWindowTest, LogicButtonsSwitchByModeAndLightFromTheirLampSource) {
  // The key is spelled "LamptSource" in the stored settings and must be written that way to be
  // read. Button 0 has the same number as logic and lamp source, and button 2 has no lamp source,
  // so the window sends two requests for the first, two for the second and one for the third.
  auto remote = ConsoleRemote(
      "Button0Caption=Mic\nButton0Logic=10\nButton0Mode=Toggle\nButton0LamptSource=10\n"
      "Button1Caption=Talk\nButton1Logic=11\nButton1Mode=Tally\nButton1LamptSource=12\nButton1Color=65280\n"
      "Button2Caption=Mute\nButton2Logic=13\nButton2Mode=InverseTally\n");
  TDHDConsoleForm form(nullptr, remote, fInstance);
  // The console is asked for the states of every logic and lamp source.
  EXPECT_EQ(remote->TakeSent(), (std::vector<TDHDPacket>{TDHDCommands::RequestLogic(ctFirmware7, 10),
                                                         TDHDCommands::RequestLogic(ctFirmware7, 10),
                                                         TDHDCommands::RequestLogic(ctFirmware7, 11),
                                                         TDHDCommands::RequestLogic(ctFirmware7, 12),
                                                         TDHDCommands::RequestLogic(ctFirmware7, 13)}));
  EXPECT_EQ(form.LogicButton(1).Button->text().toStdString(), "Talk");

  // Press and release are sent separately because these modes act on both. Tally sends on while
  // the button is down and off when it is let go; InverseTally does the opposite.
  QTest::mousePress(form.LogicButton(1).Button, Qt::LeftButton);
  QTest::mouseRelease(form.LogicButton(1).Button, Qt::LeftButton);
  QTest::mousePress(form.LogicButton(2).Button, Qt::LeftButton);
  QTest::mouseRelease(form.LogicButton(2).Button, Qt::LeftButton);
  EXPECT_EQ(remote->TakeSent(), (std::vector<TDHDPacket>{TDHDCommands::SetLogic(ctFirmware7, 11, true),
                                                         TDHDCommands::SetLogic(ctFirmware7, 11, false),
                                                         TDHDCommands::SetLogic(ctFirmware7, 13, false),
                                                         TDHDCommands::SetLogic(ctFirmware7, 13, true)}));
  // Talk lights only when its lamp source reports on, not its own logic.
  remote->Report(MSG_DHD_LOGIC, {int32_t(11), true});
  // A lamp that stays dark gives nothing to wait for, so the report is given time to arrive before
  // the check.
  DrainEvents();
  EXPECT_FALSE(LampLit(form.LogicButton(1).Button));
  remote->Report(MSG_DHD_LOGIC, {int32_t(12), true});
  ASSERT_TRUE(ProcessEventsUntil([&] { return LampLit(form.LogicButton(1).Button); }));
  // The configured colour 65280 is 0x00FF00, pure green.
  EXPECT_EQ(form.LogicButton(1).Button->palette().color(QPalette::Button), QColor(0, 255, 0));
  // A toggle switches to the opposite of the state last reported.
  remote->Report(MSG_DHD_LOGIC, {int32_t(10), true});
  ASSERT_TRUE(ProcessEventsUntil([&] { return LampLit(form.LogicButton(0).Button); }));
  QTest::mouseClick(form.LogicButton(0).Button, Qt::LeftButton);
  EXPECT_EQ(remote->TakeSent(), std::vector<TDHDPacket>{TDHDCommands::SetLogic(ctFirmware7, 10, false)});
}

TEST_F(DHDConsoleWindowTest, AnEditedButtonIsStoredWithTheRemotes) {
  auto remote = ConsoleRemote();
  TDHDConsoleForm form(nullptr, remote, fInstance);
  // The right click marks button 7 as the one EditLastButton works on.
  QTest::mouseClick(form.LogicButton(7).Button, Qt::RightButton);
  remote->TakeSent();
  TDHDConsoleForm::SetButtonEditor([](TDHDConsoleButtonConfigForm& ioForm) {
    EXPECT_TRUE(ioForm.LogicEdit()->text().isEmpty());
    ioForm.LabelEdit()->setText("Phone");
    ioForm.LogicEdit()->setText("33");
    // Setting text from code does not emit editingFinished, so it is emitted by hand. The dialog
    // then copies 33 into the empty lamp source, which is why logic 33 is requested twice below
    // and stored twice.
    emit ioForm.LogicEdit()->editingFinished();  // leaving the field fills an empty lamp source
    ioForm.ModeBox()->setCurrentIndex(bmTally);
    return true;
  });
  form.EditLastButton();
  EXPECT_EQ(form.LogicButton(7).Button->text().toStdString(), "Phone");
  EXPECT_EQ(remote->TakeSent(), (std::vector<TDHDPacket>{TDHDCommands::RequestLogic(ctFirmware7, 33),
                                                         TDHDCommands::RequestLogic(ctFirmware7, 33)}));
  const TLogicButtonConfig stored = ReadLogicButtonConfig(*remote->GetConsoleConfig(), 7);
  EXPECT_EQ(stored, (TLogicButtonConfig{"Phone", 33, bmTally, 33, DHD_LAMP_RED}));
  // The remote's own section holds the button under its index with "Console" put in front of the
  // key, and the mode is stored as a word and not as a number.
  EXPECT_EQ(fConfig->ReadString("remote", "Remote0", "ConsoleButton7Mode", ""), "Tally");
  EXPECT_EQ(fConfig->ReadString("remote", "Remote0", "ConsoleButton7LamptSource", ""), "33");
}

TEST_F(DHDConsoleWindowTest, TheHelperWindowShowsTheEnabledRemotesAndTabsOnlyForTwo) {
  EXPECT_FALSE(TDHDHelperWindowForm::IsAvailable(fInstance));
  auto first = ConsoleRemote();
  EXPECT_TRUE(TDHDHelperWindowForm::IsAvailable(fInstance));
  {
    // The window lives in its own block, so it is gone before more remotes are added. The second
    // window below is built from the full list.
    TDHDHelperWindowForm window(fInstance);
    EXPECT_EQ(window.windowTitle().toStdString(), "DHD Console");
    ASSERT_EQ(window.RemotePages()->count(), 1);
    // The window is never shown, so isVisible would be false in any case. isVisibleTo tells
    // whether the tab bar would appear if the window did.
    EXPECT_FALSE(window.RemotePages()->tabBar()->isVisibleTo(&window));
  }
  auto second = Remote({{"Hostname", "desk-b"}});
  fController->Add(second);
  auto off = Remote({{"Hostname", "desk-c"}});
  // Disabled before it is added, the third remote must not get a page: three remotes, two tabs.
  off->SetEnabled(false);
  fController->Add(off);
  TDHDHelperWindowForm window(fInstance);
  ASSERT_EQ(window.RemotePages()->count(), 2);
  EXPECT_TRUE(window.RemotePages()->tabBar()->isVisibleTo(&window));
  EXPECT_EQ(window.RemotePages()->tabText(1).toStdString(), second->GetCaption());
  // A remote without a channel list has no strips but working buttons.
  EXPECT_TRUE(window.Console(1)->Strips().empty());
  EXPECT_EQ(window.Console(0)->Strips().size(), 3u);
}

}  // namespace
}  // namespace test
}  // namespace skarvel
