// The SAS dialogs offscreen: the remote dialog's line settings, its player
// page written per playlist and player as the user types, the GPI grid and
// the frame monitor; the action dialogs with their remote list, source list
// and limits. Each dialog is the one the factory picks for the object.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <functional>

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/SerialPorts.h"
#include "SASRecordingRemote.h"
#include "modules/SAS/GUI/SASConfigForms.h"

namespace skarvel {

// A serial SAS remote of a playout the test sets.
class TTestSerialSASRemote : public TSerialSASRemote {
  SKARVEL_CLASS(TTestSerialSASRemote, TSerialSASRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestSerialSAS").Description("SAS test remote"); }
  using TSerialSASRemote::TSerialSASRemote;
  // Each entry of iPlayers is the player count of the playlist at that index: (2, {2, 3}) means
  // two playlists, the first with two players and the second with three. The two arguments are not
  // checked against each other, so pass one entry per playlist.
  void SetPlayout(int iPlaylists, std::vector<int> iPlayers) {
    fPlaybackControlCount = iPlaylists;
    // Entries beyond the end of iPlayers keep the count they had.
    for (size_t i = 0; i < iPlayers.size(); ++i) fPlayerCount.at(i) = iPlayers[i];
  }
};

namespace test {
namespace {

// Offers a fixed list of port names.
class TListedPorts : public ISerialPortManager {
public:
  explicit TListedPorts(std::vector<std::string> iNames) : fNames(std::move(iNames)) {}
  // Builds a new list on each call, in the order of fNames. That order matters to the tests, since
  // the dialog falls back to the first entry.
  std::shared_ptr<IStrings> GetPortList() override {
    auto list = TStringsAdapter::Create();
    for (const auto& name : fNames) list->Add(name);
    return list;
  }
  // Throws for every name, listed or not: the dialogs under test need only the names, and no test
  // here can open a port.
  IComPortPtr GetPort(const std::string& iName) override { throw Exception("Invalid serial port: " + iName); }

private:
  std::vector<std::string> fNames;
};

class SASConfigFormsTest : public RemoteCommandTestBase {
protected:
  // The dialogs are looked up through the instance, so the GUI module's classes have to be
  // registered there before a test calls Dialog. The port list is provided at the same point,
  // ahead of any remote dialog.
  void SetUp() override {
    TModuleDescription d;
    TSASGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    // COM1 comes first on purpose: it is the entry expected when a remote's own port is not in the
    // list.
    fInstance.Provide<ISerialPortManager>(std::make_shared<TListedPorts>(std::vector<std::string>{"COM1", "COM2", "COM3"}));
  }
  // Pending events are handled before the base takes its part down, while the fixture's objects
  // are still there for them.
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  // The dialog the factory picks for the object, of the expected class.
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    // The lookup gets the object and not the wanted form class, so a wrong choice by the factory
    // shows up here instead of being hidden by the test.
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iObject);
    // Throwing ends the test with a message; a null result would be dereferenced by the callers,
    // which don't check it.
    if (!adapter) throw EMessage("no dialog");
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
    // The cast also accepts classes derived from F. Asking for a base form therefore works for
    // every dialog built on it, which the action tests rely on.
    auto* typed = dynamic_cast<F*>(form.get());
    if (!typed) throw EMessage("another dialog");
    // Ownership moves only once the cast has succeeded. If it fails, form still owns the dialog
    // and deletes it during the throw; without the release, both pointers would delete it.
    form.release();
    return std::unique_ptr<F>(typed);
  }
  // A remote with two playlists of two and three players. The playout is set before the settings
  // are applied, and the highest player the tests address is [1][2], the third of the second
  // playlist.
  std::shared_ptr<TTestSerialSASRemote> SerialRemote(const TSettings& iSettings) {
    auto remote = CreateInstanceObject<TTestSerialSASRemote>(fInstance);
    remote->SetPlayout(2, {2, 3});
    remote->SetConfig(Settings(iSettings));
    return remote;
  }
  // Finds a page by its tab caption, so tests don't depend on the tab order. Returns null when no
  // tab has that caption.
  static QWidget* Page(QTabWidget* iPages, const std::string& iCaption) {
    for (int i = 0; i < iPages->count(); ++i)
      if (iPages->tabText(i).toStdString() == iCaption) return iPages->widget(i);
    return nullptr;
  }
};

TEST_F(SASConfigFormsTest, TheRemoteDialogHasThePagesOfTheSettings) {
  auto form = Dialog<TSerialSASRemoteConfigForm>(SerialRemote({}));
  EXPECT_EQ(form->windowTitle().toStdString(), "SAS Configuration");
  std::vector<std::string> pages;
  for (int i = 0; i < form->Pages()->count(); ++i) pages.push_back(form->Pages()->tabText(i).toStdString());
  EXPECT_EQ(pages, (std::vector<std::string>{"Communication", "Players", "Cartwall", "Voice Tracking", "Other Sources",
                                             "GPI", "Monitor"}));
  EXPECT_EQ(form->PlaylistTabs()->count(), 2);
  EXPECT_EQ(form->PlaylistTabs()->tabText(1).toStdString(), "Playlist 2");
  // The player tabs follow the selected playlist: two at first for playlist 1, then three once
  // SelectPlayer(1, 0) moves to playlist 2. Both indices count from zero, while the captions count
  // from one.
  EXPECT_EQ(form->PlayerTabs()->count(), 2);
  form->SelectPlayer(1, 0);
  EXPECT_EQ(form->PlayerTabs()->count(), 3);
  EXPECT_EQ(form->PlayerTabs()->tabText(2).toStdString(), "Player 3");
  EXPECT_EQ(form->GPIGrid()->rowCount(), SAS_MAX_GPI);
  // Rows count from zero and the GPI numbers from one, so row 63 shows 64. Column 0 holds that
  // number and must stay read-only, because the row alone decides which GPI a command belongs to.
  EXPECT_EQ(form->GPIGrid()->item(63, 0)->text().toStdString(), "64");
  EXPECT_FALSE(form->GPIGrid()->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(form->GPIGrid()->item(0, 1)->flags() & Qt::ItemIsEditable);
}

// Users read the device file; the remote keeps the port's stored name.
TEST_F(SASConfigFormsTest, TheComPortIsTheConfiguredOneOrTheFirstListed) {
  struct TCase {
    std::string Configured, Shown, Stored;
  };
  // The shown device number is one below the COM number: COM2 is /dev/ttyS1. COM9 and the empty
  // name are not among the three listed ports, so both show the first one.
  const TCase cases[] = {{"COM2", "/dev/ttyS1", "COM2"},
                         {"COM3", "/dev/ttyS2", "COM3"},
                         {"COM9", "/dev/ttyS0", "COM1"},
                         {"", "/dev/ttyS0", "COM1"}};
  for (const auto& c : cases) {
    auto remote = SerialRemote({{"Port", c.Configured}});
    auto form = Dialog<TSerialSASRemoteConfigForm>(remote);
    EXPECT_EQ(form->PortBox()->count(), 3);
    EXPECT_EQ(form->PortBox()->currentText().toStdString(), c.Shown) << c.Configured;
    // OK is pressed without touching the box, so the fallback is stored too: a remote configured
    // for COM9 leaves the dialog with COM1.
    form->OkClicked();
    EXPECT_EQ(remote->GetPort(), c.Stored) << c.Configured;
  }
}

TEST_F(SASConfigFormsTest, ThePortTextStoresItsNumberOrTheDefault) {
  struct TCase {
    std::string Typed;
    bool Saved;
    int Port;
  };
  // Text that is no number, or no text, gives the default 18512. A number outside 0 to 65535 is
  // refused instead, so -1 and 65536 leave the 4000 set below; 0 and 65535 are the accepted edges.
  const TCase cases[] = {{"10001", true, 10001}, {"letters", true, 18512}, {"", true, 18512},
                         {"0", true, 0},         {"65535", true, 65535},   {"65536", false, 4000},
                         {"-1", false, 4000}};
  for (const auto& c : cases) {
    // A scope for each case, so that a message box from a refused port is not counted against the
    // next case.
    TDialogServiceScope dialogs;
    auto remote = CreateInstanceObject<TIPSASRemote>(fInstance);
    remote->SetHost("console.studio");
    remote->SetPort(4000);
    auto form = Dialog<TIPSASRemoteConfigForm>(remote);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "console.studio");
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "4000");
    form->HostEdit()->setText("10.0.0.7");
    form->PortEdit()->setText(QString::fromStdString(c.Typed));
    form->OkClicked();
    EXPECT_EQ(form->result() == QDialog::Accepted, c.Saved) << c.Typed;
    EXPECT_EQ(dialogs->MessageBoxes.empty(), c.Saved) << c.Typed;
    EXPECT_EQ(remote->GetPort(), c.Port) << c.Typed;
    // Saving is all or nothing: the new host is valid in every case, yet a refused port must keep
    // it from reaching the remote as well.
    EXPECT_EQ(remote->GetHost(), c.Saved ? "10.0.0.7" : "console.studio") << c.Typed;
  }
}

TEST_F(SASConfigFormsTest, ThePlayerPageKeepsEachPlayersEntryAndOKWritesThemAll) {
  // The key's numbers are playlist and player, both from zero: Player_0_1 is what SelectPlayer(0,
  // 1) shows.
  auto remote = SerialRemote({{"Player_0_1_SourceName", "CD2"}, {"Player_0_1_PFL", "on"}});
  auto form = Dialog<TSerialSASRemoteConfigForm>(remote);
  form->SelectPlayer(0, 1);
  EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), "CD2");
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), "");
  // Eight characters at most.
  QTest::keyClicks(form->SourceNameEdit(), "STUDIO-MIC");
  EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), "STUDIO-M");
  // Both options are on by default; the PFL switch goes off for this player only.
  form->PlayerOptions()->item(0)->setCheckState(Qt::Unchecked);
  // One name field and one option list serve all players. Changing the player must therefore store
  // the entry being left before showing the next, or STUDIO-M would be lost or turn up under this
  // player.
  form->SelectPlayer(0, 0);
  EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), "");
  EXPECT_EQ(form->PlayerOptions()->item(0)->checkState(), Qt::Checked);
  QTest::keyClicks(form->SourceNameEdit(), "CD1");
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), "STUDIO-M");
  EXPECT_EQ(form->PlayerOptions()->item(0)->checkState(), Qt::Unchecked);
  // Nothing reaches the remote before OK.
  EXPECT_EQ(remote->GetConfigData().PlayerConfig[1][2].SourceName, "");
  form->OkClicked();
  const TSASRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.PlayerConfig[0][0].SourceName, "CD1");
  EXPECT_TRUE(data.PlayerConfig[0][0].Options.Contains(spoPFL));
  EXPECT_EQ(data.PlayerConfig[0][1].SourceName, "CD2");
  EXPECT_TRUE(data.PlayerConfig[0][1].Options.Contains(spoPFL));
  EXPECT_EQ(data.PlayerConfig[1][2].SourceName, "STUDIO-M");
  // Only the first option was unchecked, so the pause option must survive: the options are stored
  // one by one, not as a whole.
  EXPECT_TRUE(data.PlayerConfig[1][2].Options.Contains(spoUsePause));
  EXPECT_FALSE(data.PlayerConfig[1][2].Options.Contains(spoPFL));
}

TEST_F(SASConfigFormsTest, TheOtherPagesAreReadBackOnOK) {
  // The GPI number in a key counts from one: GPI_2_On appears in grid row 1. Column 1 is the On
  // command and column 2 the Off command.
  auto remote = SerialRemote({{"CartwallSource", "CART"},
                              {"CartwallOptions", "FaderOn"},
                              {"VTMicSource", "MIC"},
                              {"OtherSource0", "Phone"},
                              {"GPI_2_On", "ON AIR"}});
  auto form = Dialog<TSerialSASRemoteConfigForm>(remote);
  EXPECT_EQ(form->CartwallSourceEdit()->text().toStdString(), "CART");
  EXPECT_EQ(form->CartwallOptions()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(form->VTSourceEdit(csVTMic)->text().toStdString(), "MIC");
  EXPECT_EQ(form->OtherSourcesEdit()->toPlainText().toStdString(), "Phone");
  EXPECT_EQ(form->GPIGrid()->item(1, 1)->text().toStdString(), "ON AIR");
  form->CartwallSourceEdit()->setText("CARTS");
  form->CartwallOptions()->item(0)->setCheckState(Qt::Unchecked);
  form->CartwallOptions()->item(2)->setCheckState(Qt::Checked);
  // Eleven characters, stored in full below: the limit of eight on a player's source name does not
  // hold for this field.
  form->VTSourceEdit(csVTPlayerA)->setText("VT-PLAYER-A");
  form->OtherSourcesEdit()->setPlainText("Phone\n\n  Line 2 \nTelco");
  form->GPIGrid()->item(1, 2)->setText("OFF AIR");
  form->OkClicked();
  const TSASRemoteConfigData data = remote->GetConfigData();
  EXPECT_EQ(data.Sources[csCartwall], "CARTS");
  EXPECT_EQ(data.Sources[csVTPlayerA], "VT-PLAYER-A");
  // This field was not edited; OK writes back what the dialog loaded instead of clearing it.
  EXPECT_EQ(data.Sources[csVTMic], "MIC");
  EXPECT_FALSE(data.CartwallOptions.Contains(scoFaderOn));
  EXPECT_TRUE(data.CartwallOptions.Contains(scoFaderOff));
  EXPECT_EQ(data.OtherSources, (std::vector<std::string>{"Phone", "Line 2", "Telco"}));
  // The first index is the GPI number itself, not the grid row; the second is 1 for On and 0 for
  // Off.
  EXPECT_EQ(data.GPICommands[2][1], "ON AIR");
  EXPECT_EQ(data.GPICommands[2][0], "OFF AIR");
}

TEST_F(SASConfigFormsTest, AGPICommandStillBeingEditedIsSavedOnOK) {
  auto remote = SerialRemote({});
  auto form = Dialog<TSerialSASRemoteConfigForm>(remote);
  form->show();
  form->Pages()->setCurrentWidget(Page(form->Pages(), "GPI"));
  QTableWidget* grid = form->GPIGrid();
  grid->setCurrentCell(4, 1);
  grid->editItem(grid->item(4, 1));
  // Qt makes a cell's editor a child of the view's viewport, which is why the search starts there.
  auto* editor = grid->viewport()->findChild<QComboBox*>();
  ASSERT_NE(editor, nullptr);
  // The text is now only in the open editor, not in the grid item. OK has to commit the editor
  // before it reads the grid, or the command would be lost.
  editor->setEditText("PLAYER 1-1 START");
  form->OkClicked();
  // Row 4 is GPI 5, and column 1 is its On command.
  EXPECT_EQ(remote->GetConfigData().GPICommands[5][1], "PLAYER 1-1 START");
}

TEST_F(SASConfigFormsTest, TheMonitorShowsFramesBothWaysAndKeepsTheNewestFifty) {
  auto remote = CreateInstanceObject<TRecordingSASRemote>(fInstance);
  auto form = Dialog<TBaseSASRemoteConfigForm>(remote);
  // The length is given because the data contains a zero byte; without it the string would end
  // after F6.
  remote->SendCommand(SAS_SET_FADER_LEVEL, std::string("\x03\xF6\x00\x64", 4));
  remote->Feed(TSASConsoleModel::Frame(SAS_FADERSTATUS, std::string("\x02\x01", 2)));
  // The lines reach the monitor through the event loop, so the test has to process events before
  // reading them.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Monitor()->Lines().size() >= 2; }));
  auto lines = form->Monitor()->Lines();
  EXPECT_TRUE(lines[0].ends_with(": Send: 000E 03 F6 00 64")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(": Receive: 04 02 01")) << lines[1];
  EXPECT_EQ(lines[0], MonitorTimeStamp() + ": Send: 000E 03 F6 00 64");
  // 60 more frames (GPI 1 to 60, sent as indices 00 to 3B): the first twelve lines go.
  for (int g = 1; g <= 60; ++g) remote->SetGPI(static_cast<uint8_t>(g), 1);
  // Waits for the last frame and not for a line count, since the count stops at fifty. GPI 60 is
  // sent as index 59, hex 3B.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Monitor()->Lines().back().ends_with(" 3B 01"); }));
  lines = form->Monitor()->Lines();
  EXPECT_EQ(lines.size(), 50u);
  // Two earlier lines and 60 new ones make 62, so twelve go: the first two and GPI 1 to 10,
  // indices 00 to 09. The oldest line left is GPI 11, index 0A.
  EXPECT_TRUE(lines.front().ends_with(": Send: 0021 0A 01")) << lines.front();
}

// ---------------------------------------------------------------- actions

TEST_F(SASConfigFormsTest, EachActionGetsTheDialogOfItsSettings) {
  struct TCase {
    std::string ClassID;
    std::function<IActionPtr()> Create;
    bool Source, Level, FadeTime, GPI;
  };
  // The pointer only carries the action's type into the lambda; it is null and never used. The
  // action itself is created when the returned function is called.
  auto make = [this]<class A>(A*) -> std::function<IActionPtr()> {
    return [this] { return CreateInstanceObject<A>(fInstance); };
  };
  const TCase cases[] = {
      {"SASSetFaderLevel", make(static_cast<TSASSetFaderLevelAction*>(nullptr)), true, true, true, false},
      {"SASSetFaderInputGain", make(static_cast<TSASSetFaderInputGainAction*>(nullptr)), true, true, false, false},
      {"SASSetPFLOn", make(static_cast<TSASSetPFLOnAction*>(nullptr)), true, false, false, false},
      {"SASSetPFLOff", make(static_cast<TSASSetPFLOffAction*>(nullptr)), true, false, false, false},
      {"SASSetFaderStartOn", make(static_cast<TSASSetFaderStartOnAction*>(nullptr)), true, false, false, false},
      {"SASSetFaderStartOff", make(static_cast<TSASSetFaderStartOffAction*>(nullptr)), true, false, false, false},
      {"SASSetGPIOn", make(static_cast<TSASSetGPIOnAction*>(nullptr)), false, false, false, true},
      {"SASSetGPIOff", make(static_cast<TSASSetGPIOffAction*>(nullptr)), false, false, false, true}};
  for (const auto& c : cases) {
    IActionPtr action = c.Create();
    auto form = Dialog<TBaseSASActionConfigForm>(action);
    // Each flag is checked both ways: a dialog must have the parts its action needs and must not
    // be of a class with settings the action lacks.
    EXPECT_EQ(dynamic_cast<TBaseSASSourceActionConfigForm*>(form.get()) != nullptr, c.Source) << c.ClassID;
    EXPECT_EQ(dynamic_cast<TBaseSASSourceLevelActionConfigForm*>(form.get()) != nullptr, c.Level) << c.ClassID;
    EXPECT_EQ(dynamic_cast<TSASSetFaderLevelActionConfigForm*>(form.get()) != nullptr, c.FadeTime) << c.ClassID;
    EXPECT_EQ(dynamic_cast<TBaseSASSetGPIActionConfigForm*>(form.get()) != nullptr, c.GPI) << c.ClassID;
  }
}

TEST_F(SASConfigFormsTest, TheRemoteBoxListsOnlySASRemotes) {
  auto action = CreateInstanceObject<TSASSetPFLOnAction>(fInstance);
  EXPECT_EQ(Dialog<TBaseSASSourceActionConfigForm>(action)->RemoteBox()->itemText(0).toStdString(), "Default remote");
  fController->Add(CreateInstanceObject<TRecordingSASRemote>(fInstance));
  fController->Add(CreateInstanceObject<TIPSASRemote>(fInstance));
  // An ID beyond the remotes added above; the box is expected to settle on its last entry, index
  // 1.
  action->SetRemoteID(5);
  auto form = Dialog<TBaseSASSourceActionConfigForm>(action);
  // Two remotes give two entries, so the default entry is not an extra one on top of them. The
  // index in the box is also the stored ID: choosing entry 0 gives remote ID 0.
  ASSERT_EQ(form->RemoteBox()->count(), 2);
  EXPECT_EQ(form->RemoteBox()->itemText(1).toStdString(), "Remote 2");
  EXPECT_EQ(form->RemoteBox()->currentIndex(), 1);
  // The action has no source yet, and OK needs one.
  form->SourceBox()->setEditText("CD1");
  form->RemoteBox()->setCurrentIndex(0);
  form->OkClicked();
  EXPECT_EQ(action->GetRemoteID(), 0);
}

TEST_F(SASConfigFormsTest, TheSourceListIsTheRemotesAndOKNeedsASource) {
  auto remote = CreateInstanceObject<TRecordingSASRemote>(fInstance);
  remote->SetPlayout(1, {1});
  remote->SetConfig(Settings({{"Player_0_0_SourceName", "CD1"}, {"CartwallSource", "CART"}, {"OtherSource0", "Phone"}}));
  // The dialog reads its sources from a remote of the controller, so the remote must be added
  // before the dialog is created.
  fController->Add(remote);
  auto action = CreateInstanceObject<TSASSetFaderLevelAction>(fInstance);
  action->SetSourceName("Phone");
  action->SetLevel(-20);
  action->SetFadeTime(1500);
  auto form = Dialog<TSASSetFaderLevelActionConfigForm>(action);
  std::vector<std::string> listed;
  for (int i = 0; i < form->SourceBox()->count(); ++i) listed.push_back(form->SourceBox()->itemText(i).toStdString());
  // The names come from the player, cartwall and other-source settings together, and their order
  // is not that of the settings above: CART is ahead of CD1.
  EXPECT_EQ(listed, (std::vector<std::string>{"CART", "CD1", "Phone"}));
  EXPECT_EQ(form->SourceBox()->currentText().toStdString(), "Phone");
  EXPECT_EQ(form->LevelBox()->value(), -20);
  EXPECT_EQ(form->FadeTimeBox()->value(), 1500);
  EXPECT_TRUE(form->OkButton()->isEnabled());
  // Spaces alone count as no source, so OK is disabled, and it is enabled again as soon as a name
  // is entered.
  form->SourceBox()->setEditText("  ");
  EXPECT_FALSE(form->OkButton()->isEnabled());
  form->SourceBox()->setEditText("CART");
  EXPECT_TRUE(form->OkButton()->isEnabled());
  // The limits of the up-downs.
  form->LevelBox()->setValue(-500);
  form->FadeTimeBox()->setValue(40000);
  EXPECT_EQ(form->LevelBox()->suffix().toStdString(), " dB");
  EXPECT_EQ(form->FadeTimeBox()->suffix().toStdString(), " ms");
  form->OkClicked();
  EXPECT_EQ(action->GetSourceName(), "CART");
  // QSpinBox moves a value outside its range to the nearest limit: -500 becomes -127 and 40000
  // becomes 32767, and OK stores these limits.
  EXPECT_EQ(action->GetLevel(), -127);
  EXPECT_EQ(action->GetFadeTime(), 32767);
}

TEST_F(SASConfigFormsTest, TheGPINumberIsShownWithinOneToSixtyFour) {
  struct TCase {
    int Stored, Shown;
  };
  // One number above the range, one below and one inside: 70 is shown as 64, 0 as 1, and 12 stays.
  const TCase cases[] = {{70, 64}, {0, 1}, {12, 12}};
  for (const auto& c : cases) {
    auto action = CreateInstanceObject<TSASSetGPIOnAction>(fInstance);
    action->SetNumber(c.Stored);
    auto form = Dialog<TBaseSASSetGPIActionConfigForm>(action);
    EXPECT_EQ(form->NumberBox()->value(), c.Shown) << c.Stored;
    // Nothing is edited here, so OK alone replaces an out-of-range number in the action with the
    // one shown.
    form->OkClicked();
    EXPECT_EQ(action->GetNumber(), c.Shown) << c.Stored;
  }
}

}  // namespace
}  // namespace test
}  // namespace skarvel
