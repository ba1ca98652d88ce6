// The settings dialogs of the DHD Control API remote and of the DHD REST
// now-playing output, offscreen: each found by the interface of what it
// edits, every page loaded from and written back to the object on OK, left
// alone on Cancel; the Control API dialog's fader counts, logic picker and
// channel picker read from a console data tree served on loopback, fetched
// once per URL.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "support/MemoryConfiguration.h"
#include "Classes/core/Exceptions.h"
#include "DHDHTTPConsole.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/LogInterface.h"
#include "Playlist/PlaylistTypes.h"
#include "modules/DHD/DHDControlAPIData.h"
#include "modules/DHD/DHDControlAPIRemote.h"
#include "modules/DHD/DHDRESTLogInterface.h"
#include "modules/DHD/GUI/DHDControlAPIRemoteConfigForm.h"
#include "GUI/Framework/SecretFields.h"
#include "modules/DHD/GUI/DHDGUIModule.h"
#include "modules/DHD/GUI/DHDRestLogInterfaceConfigForm.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"

namespace skarvel {

// The Control API remote for the playout the test gives it; it is never switched on.
class TPlayoutControlAPIRemote : public TDHDControlAPIRemote {
  SKARVEL_CLASS(TPlayoutControlAPIRemote, TDHDControlAPIRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayoutControlAPI").Description("Control API test remote"); }
  using TDHDControlAPIRemote::TDHDControlAPIRemote;
  // Sets the inherited counts that decide how many players and cart players the dialog offers, so
  // it has to be called before the dialog is made. More player counts than the array holds make
  // at() throw.
  void SetPlayout(int iPlaylists, std::vector<int> iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (size_t i = 0; i < iPlayers.size(); ++i) fPlayerCount.at(i) = iPlayers[i];
    fCartPlayerCount = iCartPlayers;
  }
};

namespace test {
namespace {

// An instance whose regions the test sets.
class TDHDRegionsInstance : public TTestInstance {
public:
  int fRegions = 2;
  TAllRegionConfigArray GetAllRegionConfig() override {
    TAllRegionConfigArray config{};
    // Region 1 alone gets a name, so the others show the fallback text such as "Region 2".
    config[1].Name = "North";
    return config;
  }
  int GetActiveRegionCount() override { return fRegions; }
};

// The console's data tree: 24 faders on mixer 0, 8 on mixer 2 and one on a
// mixer that does not exist; source lists with two entries out of range; logics.
std::string DHDConsoleTree() {
  // Writes entries with keys from 0 up: a count of 2 gives {"0":{"fader":0},"1":{"fader":0}}.
  auto faders = [](int iCount) {
    std::string text;
    for (int f = 0; f < iCount; ++f) text += (f ? "," : "") + std::string("\"") + std::to_string(f) + "\":{\"fader\":0}";
    return "{" + text + "}";
  };
  // The tree numbers mixers from 0 and the dialog from 1, so the source of mixer "2" is offered as
  // "Mixer 3". The logic with the key "x" has no number and is expected to be left out.
  return R"({"audio":{"mixers":{"0":{"faders":)" + faders(24) +
         R"(,"sourcelist":[{"_sourceid":12,"_defaultlabel":"Mic 1"},{"_sourceid":3,"_defaultlabel":"Player 1"},)"
         R"({"_sourceid":0,"_defaultlabel":"Nothing"},{"_sourceid":300,"_defaultlabel":"Beyond"}]},"2":{"faders":)" +
         faders(8) + R"(,"sourcelist":[{"_sourceid":5,"_defaultlabel":"Phone"}]},"7":{"faders":{"40":{}}}}},)"
         R"("control":{"logics":{"18":{"_name":"Mic On","value":false},"255":{"_name":"Red Light"},"x":{"_name":"no"}}}})";
}

class DHDSettingsDialogsTest : public RemoteCommandTestBase {
protected:
  void SetUp() override {
    TModuleDescription d;
    TDHDGUIModule::DescribeModule(d);
    // The dialogs' adapters are registered by hand from the module's description, so that Dialog()
    // can find them for this instance.
    for (const auto& c : d.Classes) fInstance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    // Settings are kept in memory, so the tests leave no file behind.
    fInstance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  }
  void TearDown() override {
    // The handlers are static and may hold references to a test's local variables, so they have to
    // be gone before the next test runs.
    SetSelectSingleItemHandler(nullptr);
    TDHDSelectLogicForm::SetRunner(nullptr);
    TDHDRestLogInterfaceConfigForm::SetFileChooser(nullptr);
    // The condition is never true, so this handles events until the time limit, which lets
    // deletions Qt has put off take place.
    ProcessEventsUntil([] { return false; }, 50);
    RemoteCommandTestBase::TearDown();
  }
  template <class F>
  std::unique_ptr<F> Dialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
    // Opens the dialog the way the program finds it, by the object and not by the form's class, so
    // a missing or wrong registration fails here.
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
    if (!adapter) throw EMessage("no dialog");
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
    // The type is checked while form still owns the dialog, so a dialog of another class is
    // deleted when the exception leaves. Only then does ownership pass to the typed pointer.
    auto* typed = dynamic_cast<F*>(form.get());
    if (!typed) throw EMessage("another dialog");
    form.release();
    return std::unique_ptr<F>(typed);
  }
  std::shared_ptr<TPlayoutControlAPIRemote> ControlAPIRemote(const TDHDControlAPIRemoteConfigData& iData = {}) {
    auto remote = CreateInstanceObject<TPlayoutControlAPIRemote>(fInstance);
    // Two playlists with two and three players, and three cart players. SelectPlayer(1, 2) and the
    // three rows of the cart table depend on these numbers.
    remote->SetPlayout(2, {2, 3}, 3);
    remote->SetConfigData(iData);
    return remote;
  }
  // Types into a table cell's editor, as a user would; the editor stays open
  // unless iClose.
  static void TypeIntoCell(QTableWidget* iTable, int iRow, int iColumn, const QString& iText, bool iClose = true) {
    iTable->setCurrentCell(iRow, iColumn);
    iTable->editItem(iTable->item(iRow, iColumn));
    // Tries the cell editors in this order: a line edit named "edit", a combo box, a plain line
    // edit. The combo box has to come before the plain line edit, because an editable combo box
    // contains a line edit, which the last search would find instead.
    QWidget* editor = iTable->viewport()->findChild<QLineEdit*>("edit");
    if (!editor) editor = iTable->viewport()->findChild<QComboBox*>();
    if (!editor) editor = iTable->viewport()->findChild<QLineEdit*>();
    // A failed assertion leaves this helper only; the calling test goes on.
    ASSERT_NE(editor, nullptr);
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(iText);
    else static_cast<QLineEdit*>(editor)->setText(iText);
    if (!iClose) return;
    // Moving the current cell away closes the editor and commits its text.
    iTable->setCurrentIndex(QModelIndex());
    // Qt deletes a closed editor later. Sending the deletion now keeps the next call's search from
    // finding the old editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static std::vector<std::string> TabTexts(QTabWidget* iPages) {
    std::vector<std::string> texts;
    for (int i = 0; i < iPages->count(); ++i) texts.push_back(iPages->tabText(i).toStdString());
    return texts;
  }
};

// ---------------------------------------------------------------- Control API remote

TDHDControlAPIRemoteConfigData StationControlAPISettings() {
  TDHDControlAPIRemoteConfigData data;
  data.URL = "https://dhd-core.studio/dhd";
  data.Token = "s3cret";
  // One number per mixer. A zero stands for none and is shown as an empty cell.
  data.FaderCount = {16, 0, 8, 0};
  // Indexed by playlist and player, both from 0. The values are mixer, fader channel, fader, the
  // three state logics and the options; of channel and fader one is zero here, so the test sees
  // both a shown and an empty field.
  data.PlayerConfig[0][0] = {1, 12, 0, {0, 0x40, 0x41}, {dpoPFL, dpoMotorFaderControl}};
  data.PlayerConfig[1][2] = {2, 0, 7, {5, 6, 7}, {dpoUsePause}};
  data.CartwallConfig = {1, 9, 0, 3, {dcoMotorFaderControl}};
  // Cart players are indexed from 1, so entry 1 is row 0 of the dialog's table.
  data.CartPlayerConfig[1] = {0x50, ltTally, {0, 0x60, 0x70}};
  data.CartPlayerConfig[3] = {0x52, ltPulse, {0, 0, 0x72}};
  data.VTConfig[vtcMic] = {1, 0, 4};
  data.GlobalStateConfig[gsOnAir] = {0x30, 0, {gsoConsoleIsMaster}};
  data.GlobalStateConfig[gsVTActive] = {0x31, 0, {gsoInvert}};
  data.LogicCommands.Set(0x31, true, "PLAYLIST 1 PFL ON");
  // 4095 shows that the table reaches that far, with the row number equal to the logic number.
  data.LogicCommands.Set(4095, false, "AUTOMATION 1 OFF");
  return data;
}

TEST_F(DHDSettingsDialogsTest, TheControlAPIDialogShowsEveryPageAndOKWritesTheEditedRecord) {
  const TDHDControlAPIRemoteConfigData stored = StationControlAPISettings();
  auto remote = ControlAPIRemote(stored);
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, remote);
  EXPECT_EQ(form->windowTitle().toStdString(), "Configure DHD Remote Control");
  EXPECT_EQ(TabTexts(form->Pages()), (std::vector<std::string>{"General", "Players", "Cartwall", "Voice Tracking", "Logic"}));

  // What was stored is shown; numbers that hold "none" are empty.
  EXPECT_EQ(form->URLEdit()->text().toStdString(), stored.URL);
  EXPECT_EQ(form->TokenEdit()->text().toStdString(), "s3cret");
  // Gives the secret fields that show their text openly, so an empty list is the wanted result.
  EXPECT_EQ(UnmaskedSecretFields(*form), std::vector<std::string>{}) << "the token is masked";
  // The first column counts mixers from 1, the second holds the number of faders.
  EXPECT_EQ(form->FaderCounts()->item(0, 0)->text().toStdString(), "1");
  EXPECT_EQ(form->FaderCounts()->item(0, 1)->text().toStdString(), "16");
  EXPECT_TRUE(form->FaderCounts()->item(1, 1)->text().isEmpty());
  EXPECT_EQ(form->PlayerFaderChannel()->text().toStdString(), "12");
  EXPECT_TRUE(form->PlayerFader()->text().isEmpty());
  // Logics are stored as numbers and shown in decimal: 0x40 appears as 64.
  EXPECT_EQ(form->PlayerStateLogics()->item(psReady, 1)->text().toStdString(), "64");
  EXPECT_EQ(form->PlayerStateLogics()->item(psActive, 0)->text().toStdString(), "Active");
  EXPECT_EQ(form->CartwallFaderChannel()->text().toStdString(), "9");
  EXPECT_EQ(form->ButtonList()->text().toStdString(), "3");
  // Asserted, because the cells of these rows are read next.
  ASSERT_EQ(form->CartPlayers()->rowCount(), 3);
  EXPECT_EQ(form->CartPlayers()->item(0, 2)->text().toStdString(), "Tally");
  EXPECT_EQ(form->CartPlayers()->horizontalHeaderItem(5)->text().toStdString(), "Active");
  EXPECT_EQ(form->LogicCommands()->item(0x31, 1)->text().toStdString(), "PLAYLIST 1 PFL ON");
  EXPECT_EQ(form->LogicCommands()->item(4095, 0)->text().toStdString(), "4095");

  // Grows along with each edit below. Comparing the whole record at the end also finds a field
  // that changed without being edited.
  TDHDControlAPIRemoteConfigData expected = stored;
  form->URLEdit()->setText("ws://10.0.0.5");
  form->TokenEdit()->setText("other");
  expected.URL = "ws://10.0.0.5";
  expected.Token = "other";
  TypeIntoCell(form->FaderCounts(), 1, 1, "12");
  expected.FaderCount[1] = 12;
  // Player 3 of playlist 2: typed values stay with it while another player is shown.
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->PlayerFader()->text().toStdString(), "7");
  // Emptying the fader and typing a channel turns {2, 0, 7} into {3, 40, 0}: an empty field is
  // saved as zero.
  form->PlayerMixer()->setText("3");
  form->PlayerFader()->setText("");
  form->PlayerFaderChannel()->setText("40");
  // The editor is left open on purpose. Selecting another player has to take its text along, which
  // the check for "99" after coming back shows.
  TypeIntoCell(form->PlayerStateLogics(), psIdle, 1, "99", false);
  form->PlayerOptions()->item(dpoChannelLabel)->setCheckState(Qt::Checked);
  form->SelectPlayer(0, 1);
  form->PlayerMixer()->setText("4");
  form->SelectPlayer(1, 2);
  EXPECT_EQ(form->PlayerStateLogics()->item(psIdle, 1)->text().toStdString(), "99");
  expected.PlayerConfig[1][2] = {3, 40, 0, {99, 6, 7}, {dpoUsePause, dpoChannelLabel}};
  expected.PlayerConfig[0][1].Mixer = 4;
  // The cartwall's fields are taken when saving.
  form->CartwallMixer()->setText("2");
  // Again the empty fields become zero, here for the channel and the button list.
  form->CartwallFaderChannel()->setText("");
  form->CartwallFader()->setText("11");
  form->ButtonList()->setText("");
  form->CartwallOptions()->item(dcoDisableChannelOnOff)->setCheckState(Qt::Checked);
  expected.CartwallConfig = {2, 0, 11, 0, {dcoMotorFaderControl, dcoDisableChannelOnOff}};
  // Row 1 is cart player 2. Column 1 takes its logic, column 2 the type, and the state logics
  // start at column 3 with psIdle.
  TypeIntoCell(form->CartPlayers(), 1, 1, "81");
  TypeIntoCell(form->CartPlayers(), 1, 2, "Tally");
  TypeIntoCell(form->CartPlayers(), 2, 2, "Sometimes");  // no type: the type stays
  TypeIntoCell(form->CartPlayers(), 2, 3, "90");
  expected.CartPlayerConfig[2] = {81, ltTally, {}};
  expected.CartPlayerConfig[3].StateLogic[psIdle] = 90;
  // The word that is no type has been replaced by the stored one, so the cell shows what will be
  // saved.
  EXPECT_EQ(form->CartPlayers()->item(2, 2)->text().toStdString(), "Pulse");
  // One set of fields serves all voice-tracking channels. Changing the tab has to store the values
  // of the channel left and show those of the one chosen.
  form->VTTabs()->setCurrentIndex(vtcPlayerB);
  EXPECT_TRUE(form->VTFader()->text().isEmpty());
  form->VTMixer()->setText("2");
  form->VTFaderChannel()->setText("17");
  form->VTTabs()->setCurrentIndex(vtcMic);
  // The microphone's stored fader is back, not the empty value of player B.
  EXPECT_EQ(form->VTFader()->text().toStdString(), "4");
  expected.VTConfig[vtcPlayerB] = {2, 17, 0};
  // The global states share their fields in the same way. Only automation 1 is edited, and
  // returning to "on air" has to show its own logic, 0x30, as 48.
  form->StateTabs()->setCurrentIndex(gsAutomation1);
  form->StateLogic()->setText("77");
  form->StateOptions()->item(gsoConsoleIsMaster)->setCheckState(Qt::Checked);
  expected.GlobalStateConfig[gsAutomation1] = {77, 0, {gsoConsoleIsMaster}};
  form->StateTabs()->setCurrentIndex(gsOnAir);
  EXPECT_EQ(form->StateLogic()->text().toStdString(), "48");
  // Column 1 holds the command for a logic going on and column 2 the one for it going off. An
  // emptied cell takes the command away.
  TypeIntoCell(form->LogicCommands(), 0x31, 1, "");
  TypeIntoCell(form->LogicCommands(), 7, 2, "PLAYER 1-1 STOP", false);  // still open at OK
  expected.LogicCommands.Set(0x31, true, "");
  expected.LogicCommands.Set(7, false, "PLAYER 1-1 STOP");

  // Edits stay in the dialog until OK, also those already taken over by changing a player or a
  // tab.
  EXPECT_EQ(remote->GetConfigData(), stored);  // nothing before OK
  form->OkClicked();
  EXPECT_EQ(remote->GetConfigData(), expected);
}

TEST_F(DHDSettingsDialogsTest, TheControlAPIDialogsConsoleMasterOptionIsOfferedOnlyWhereTheConsoleIsAsked) {
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, ControlAPIRemote());
  // Goes through the states by number, from the first to the last one named here, so a state added
  // between them is tested as well.
  for (int s = gsOnAir; s <= gsVTActive; ++s) {
    form->StateTabs()->setCurrentIndex(s);
    // An option that is not offered stays in the list but cannot be checked by the user.
    const bool enabled = form->StateOptions()->item(gsoConsoleIsMaster)->flags() & Qt::ItemIsUserCheckable;
    EXPECT_EQ(enabled, s == gsOnAir || s == gsAutomation1) << s;
  }
}

TEST_F(DHDSettingsDialogsTest, CancellingTheControlAPIDialogLeavesTheRemoteAsItWas) {
  const TDHDControlAPIRemoteConfigData stored = StationControlAPISettings();
  auto remote = ControlAPIRemote(stored);
  // The settings text is compared as well as the record, so a change that shows only when saving
  // is noticed.
  const std::string before = remote->GetConfig()->GetText();
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, remote);
  form->URLEdit()->setText("ws://elsewhere");
  form->SelectPlayer(0, 0);
  form->PlayerMixer()->setText("4");
  form->CartwallFader()->setText("20");
  // Covers an edit made in a table cell, besides those in plain fields and behind the player
  // selection.
  TypeIntoCell(form->LogicCommands(), 3, 1, "AUTOMATION 1 ON");
  form->CancelClicked();
  EXPECT_EQ(remote->GetConfigData(), stored);
  EXPECT_EQ(remote->GetConfig()->GetText(), before);
}

TEST_F(DHDSettingsDialogsTest, TheConsolesDataAddressFollowsTheRemotesURL) {
  struct TCase {
    std::string URL, Token, Address;
  };
  // wss becomes https and ws becomes http, an address without a scheme gets http, and other
  // schemes stay. A slash at the end is not doubled, and the token is encoded for a query: the
  // space becomes "+" and "&" becomes %26.
  const TCase cases[] = {
      {"wss://desk/x", "t", "https://desk/x/api/rest?token=t"},
      {"ws://desk:8080/x/", "", "http://desk:8080/x/api/rest?token="},
      {"desk.local", "a b&c", "http://desk.local/api/rest?token=a+b%26c"},
      {"https://desk", "", "https://desk/api/rest?token="},
      {"ftp://desk/a", "", "ftp://desk/a/api/rest?token="},
  };
  for (const TCase& c : cases) EXPECT_EQ(DHDControlAPIDataURL(c.URL, c.Token), c.Address) << c.URL;
}

TEST_F(DHDSettingsDialogsTest, RetrieveFetchesTheConsolesDataOncePerURLAndCountsTheFaders) {
  TDHDHTTPConsole console([](const TDHDHTTPConsole::TRequest&) {
    return TDHDHTTPConsole::TAnswer{200, "application/json", DHDConsoleTree()};
  });
  TDHDControlAPIRemoteConfigData data;
  data.URL = "ws://127.0.0.1:" + std::to_string(console.Port()) + "/dhd";
  data.Token = "a b&c";
  // All four counts are set beforehand, so a mixer that is missing from the tree must be seen to
  // be cleared, not merely left alone.
  data.FaderCount = {1, 2, 3, 4};
  auto remote = ControlAPIRemote(data);
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, remote);

  // The checks follow at once, so the fetch has to be finished when click() returns.
  form->RetrieveButton()->click();
  ASSERT_EQ(console.Requests().size(), 1u);
  EXPECT_EQ(console.Requests()[0].Method, "GET");
  EXPECT_EQ(console.Requests()[0].Target, "/dhd/api/rest?token=a+b%26c");
  std::vector<std::string> counts;
  for (int m = 0; m < 4; ++m) counts.push_back(form->FaderCounts()->item(m, 1)->text().toStdString());
  // Mixers 0 and 2 are in the tree with 24 and 8 faders, 1 and 3 are not and become empty. Mixer 7
  // has no row and is left out.
  EXPECT_EQ(counts, (std::vector<std::string>{"24", "", "8", ""}));
  // The dialog must be usable again once the fetch is over.
  EXPECT_TRUE(form->isEnabled());

  // The data stays for the URL: another token fetches nothing.
  form->TokenEdit()->setText("new");
  form->RetrieveButton()->click();
  EXPECT_EQ(console.Requests().size(), 1u);
  // Another URL fetches the data again, with the token as it is now.
  form->URLEdit()->setText("http://127.0.0.1:" + QString::number(console.Port()) + "/dhd/");
  form->RetrieveButton()->click();
  ASSERT_EQ(console.Requests().size(), 2u);
  EXPECT_EQ(console.Requests()[1].Target, "/dhd/api/rest?token=new");

  form->OkClicked();
  // The cleared cells are saved as zero.
  EXPECT_EQ(remote->GetConfigData().FaderCount, (std::array<int32_t, MAX_DHD_MIXER>{24, 0, 8, 0}));
}

TEST_F(DHDSettingsDialogsTest, AConsoleThatFailsOrAnswersNoObjectIsShownAsAnErrorAndChangesNothing) {
  struct TCase {
    int Status;
    std::string Body;
  };
  // An error status with a valid object, valid JSON that is no object, and text that is no JSON:
  // each has to fail in its own step.
  const TCase cases[] = {{500, "{}"}, {200, "[1, 2]"}, {200, "not json"}};
  for (const TCase& c : cases) {
    TDHDHTTPConsole console([&c](const TDHDHTTPConsole::TRequest&) {
      return TDHDHTTPConsole::TAnswer{c.Status, "application/json", c.Body};
    });
    TDHDControlAPIRemoteConfigData data;
    data.URL = "http://127.0.0.1:" + std::to_string(console.Port());
    data.Token = "topsecret";
    data.FaderCount = {5, 0, 0, 0};
    auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, ControlAPIRemote(data));
    // Made anew for each case, so the message boxes counted are those of this case.
    TDialogServiceScope dialogs;
    form->RetrieveButton()->click();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << c.Body;
    EXPECT_EQ(dialogs->MessageBoxes[0].Icon, mbiError);
    // The token is part of the address that was asked, so the message must not quote that address
    // in full.
    EXPECT_EQ(dialogs->MessageBoxes[0].Text.find("topsecret"), std::string::npos) << dialogs->MessageBoxes[0].Text;
    // The count from the settings is still there; a failed fetch must not clear the table.
    EXPECT_EQ(form->FaderCounts()->item(0, 1)->text().toStdString(), "5");
    EXPECT_TRUE(form->isEnabled());
    // A failure is not kept: the next attempt asks the console again.
    form->RetrieveButton()->click();
    EXPECT_EQ(console.Requests().size(), 2u);
  }
}

TEST_F(DHDSettingsDialogsTest, TheLogicPickerListsTheConsolesLogicsAndFillsTheEdit) {
  // The names are the logic numbers as four hex digits: 18 is 0x0012 and 255 is 0x00FF. The entry
  // "x" is missing, since it is no number.
  EXPECT_EQ(DHDControlAPILogicDescriptions(JSONToPersistentStorage(DHDConsoleTree())->AsObject()),
            (TDHDNameValueLines{{"0x0012", "Mic On"}, {"0x00FF", "Red Light"}}));
  TDHDHTTPConsole console([](const TDHDHTTPConsole::TRequest&) {
    return TDHDHTTPConsole::TAnswer{200, "application/json", DHDConsoleTree()};
  });
  TDHDControlAPIRemoteConfigData data;
  data.URL = "127.0.0.1:" + std::to_string(console.Port());
  data.GlobalStateConfig[gsPFL].Logic = 255;
  auto remote = ControlAPIRemote(data);
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, remote);
  form->StateTabs()->setCurrentIndex(gsPFL);
  int shown = -1;
  std::string described;
  // Takes the place of showing the picker and waiting for a user. Returning true stands for OK,
  // false for Cancel.
  TDHDSelectLogicForm::SetRunner([&](TDHDSelectLogicForm& ioPicker) {
    shown = ioPicker.GetValue();
    // The picker's rows follow the logic numbers, so row 18 is logic 18.
    described = ioPicker.List()->topLevelItem(18)->text(1).toStdString();
    ioPicker.SetValue(18);
    return true;
  });
  // The button sits next to the edit under the same parent, which is how it is found.
  form->StateLogic()->parentWidget()->findChild<QToolButton*>("pick")->click();
  EXPECT_EQ(shown, 255);
  EXPECT_EQ(described, "Mic On");
  EXPECT_EQ(form->StateLogic()->text().toStdString(), "18");

  // The logic cells of the tables open the same picker; a cancelled one changes nothing.
  TDHDSelectLogicForm::SetRunner([](TDHDSelectLogicForm&) { return false; });
  form->SelectPlayer(0, 0);
  // The editor has to stay open, because the cell's button exists only along with it.
  TypeIntoCell(form->PlayerStateLogics(), psReady, 1, "21", false);
  form->PlayerStateLogics()->viewport()->findChild<QToolButton*>()->click();
  // Leaving the cell commits the typed 21, which the cancelled picker must not have altered.
  form->PlayerStateLogics()->setCurrentIndex(QModelIndex());
  // The picker was opened twice, from a field and from a cell, but the console's data was fetched
  // once.
  EXPECT_EQ(console.Requests().size(), 1u);
  form->OkClicked();
  EXPECT_EQ(remote->GetConfigData().GlobalStateConfig[gsPFL].Logic, 18);
  EXPECT_EQ(remote->GetConfigData().PlayerConfig[0][0].StateLogic[psReady], 21);
}

TEST_F(DHDSettingsDialogsTest, SelectFaderChannelListsTheSourceListsAndSetsMixerAndChannel) {
  TDHDHTTPConsole console([](const TDHDHTTPConsole::TRequest&) {
    return TDHDHTTPConsole::TAnswer{200, "application/json", DHDConsoleTree()};
  });
  TDHDControlAPIRemoteConfigData data;
  data.URL = "ws://127.0.0.1:" + std::to_string(console.Port());
  // Mixer 1 and channel 12 match an entry of the source list. The fader and the option are there
  // to show that picking a channel leaves them alone.
  data.PlayerConfig[0][1] = {1, 12, 6, {}, {dpoPFL}};
  auto remote = ControlAPIRemote(data);
  auto form = Dialog<TDHDControlAPIRemoteConfigForm>(fInstance, remote);
  std::vector<std::string> offered;
  std::string title;
  // Starts at a value that is neither an index nor the -1 for "no match", so a handler that was
  // not called is noticed.
  int preselected = -2;
  // The handler reads this by reference, so changing it later changes the pick. Index 2 is the
  // phone on mixer 3, channel 5.
  int choice = 2;
  SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex) {
    title = iTitle;
    offered = iItems;
    preselected = ioIndex;
    ioIndex = choice;
    return true;
  });
  form->SelectPlayer(0, 1);
  form->PlayerSetupButton()->click();
  EXPECT_EQ(title, "Select Fader Channel");
  // Sources 0 and 300 are no channels; the list runs by mixer, then channel.
  EXPECT_EQ(offered, (std::vector<std::string>{"Mixer 1, Channel 3: Player 1", "Mixer 1, Channel 12: Mic 1",
                                               "Mixer 3, Channel 5: Phone"}));
  // The player's stored mixer 1 and channel 12 are the second entry.
  EXPECT_EQ(preselected, 1);
  EXPECT_EQ(form->PlayerMixer()->text().toStdString(), "3");
  EXPECT_EQ(form->PlayerFaderChannel()->text().toStdString(), "5");

  // The cartwall and the voice-tracking channels pick the same way; nothing preselected without a match.
  choice = 0;
  form->CartwallSetupButton()->click();
  // The cartwall has no mixer or channel yet, so nothing in the list matches.
  EXPECT_EQ(preselected, -1);
  form->VTTabs()->setCurrentIndex(vtcPlayerA);
  form->VTSetupButton()->click();
  // Three picks from three pages used the data of one fetch.
  EXPECT_EQ(console.Requests().size(), 1u);
  form->OkClicked();
  const TDHDControlAPIRemoteConfigData saved = remote->GetConfigData();
  // Mixer and channel come from the pick, while fader 6 and the option are as stored.
  EXPECT_EQ(saved.PlayerConfig[0][1], (TDHDControlAPIPlayerConfig{3, 5, 6, {}, {dpoPFL}}));
  EXPECT_EQ(saved.CartwallConfig.Mixer, 1);
  EXPECT_EQ(saved.CartwallConfig.FaderChannel, 3);
  EXPECT_EQ(saved.VTConfig[vtcPlayerA], (TDHDControlAPIVTConfig{1, 3, 0}));
}

// ---------------------------------------------------------------- REST now-playing output

IConfigValuesPtr RESTOutputSettings() {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("Host", "dhd-core.studio");
  values->WriteString("Port", "8080");
  // This token contains "&", so it also shows that the text survives storing and loading
  // unchanged.
  values->WritePassword("Token", "tok&en");
  values->WriteString("UseSSL", "on");
  values->WriteString("AlbumArtObject", "12");
  // Labels are numbered from 1 and table rows from 0, so this one is shown in row 2.
  values->WriteString("GlobalLabel3", "%a - %b");
  values->WriteString("GlobalLabel10", "%b");
  values->WriteString("Scope", "OnStart,OnStop");
  values->WriteString("Delay", "4");
  return values;
}

TEST_F(DHDSettingsDialogsTest, TheRESTOutputsDialogShowsItsPagesAndOKWritesTheOutput) {
  auto output = CreateInstanceObject<TDHDRESTLogInterface>(fInstance);
  output->SetConfig(RESTOutputSettings());
  // Region 0 is the entry shown as "Common"; the numbered regions follow from 1.
  output->SetRegions(TOrdinalSet{0, 1});
  // The name has to be in the settings before the dialog is made, which shows it in its list of
  // item types.
  fInstance.GetConfig()->WriteString("gui", "PlaylistItemTypeCaptions", "Music", "Songs");
  auto form = Dialog<TDHDRestLogInterfaceConfigForm>(fInstance, output);
  EXPECT_EQ(TabTexts(form->Pages()),
            (std::vector<std::string>{"General", "Labels", "Album Art", "Filter", "Regions", "Options"}));
  EXPECT_EQ(form->Pages()->currentIndex(), 0);
  EXPECT_EQ(form->HostEdit()->text().toStdString(), "dhd-core.studio");
  EXPECT_EQ(UnmaskedSecretFields(*form), std::vector<std::string>{}) << "the token is masked";
  EXPECT_EQ(form->PortEdit()->text().toStdString(), "8080");
  EXPECT_EQ(form->TokenEdit()->text().toStdString(), "tok&en");
  EXPECT_TRUE(form->UseSSLBox()->isChecked());
  // One row per label: row 0 is label 1 and row 499 is label 500.
  ASSERT_EQ(form->Labels()->rowCount(), 500);
  EXPECT_EQ(form->Labels()->horizontalHeaderItem(1)->text().toStdString(), "Log Fornat");
  EXPECT_EQ(form->Labels()->item(2, 0)->text().toStdString(), "3");
  // The number column is fixed; only the format beside it can be typed.
  EXPECT_FALSE(form->Labels()->item(2, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(form->Labels()->item(2, 1)->text().toStdString(), "%a - %b");
  EXPECT_EQ(form->ObjectIDEdit()->text().toStdString(), "12");
  // The settings above give no size, so 512 is the output's default.
  EXPECT_EQ(form->MaxResolutionEdit()->text().toStdString(), "512");
  EXPECT_FALSE(form->AlbumArtBox()->isChecked());
  EXPECT_EQ(form->Delay()->value(), 4);
  EXPECT_EQ(form->Regions()->item(0)->text().toStdString(), "Common");
  EXPECT_EQ(form->Regions()->item(2)->text().toStdString(), "Region 2");
  EXPECT_EQ(form->Regions()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(form->Scope()->item(lsoOnStop)->checkState(), Qt::Checked);
  // The item types as the user named them, where named.
  EXPECT_EQ(form->ItemTypes()->item(pitMusic)->text().toStdString(), "Songs");
  EXPECT_EQ(form->ItemTypes()->item(pitVoice)->text().toStdString(), "Voice Track");

  form->HostEdit()->setText("10.1.1.9");
  form->PortEdit()->setText("443");
  form->TokenEdit()->setText("new token");
  form->UseSSLBox()->setChecked(false);
  // Row 9 is label 10, which the settings had filled.
  TypeIntoCell(form->Labels(), 9, 1, "");
  TypeIntoCell(form->Labels(), 499, 1, "%t");
  TypeIntoCell(form->Labels(), 2, 1, "Now: %b", false);  // still open at OK
  form->AlbumArtBox()->setChecked(true);
  form->ObjectIDEdit()->setText("70");
  form->MaxResolutionEdit()->setText("256");
  std::string offeredName;
  // Stands in for the file dialog. It receives the path shown at the moment and returns the chosen
  // one.
  TDHDRestLogInterfaceConfigForm::SetFileChooser([&](QWidget*, const std::string& iCurrent) {
    offeredName = iCurrent;
    return std::string("/srv/art/station.png");
  });
  form->DefaultFileEdit()->setText("/srv/art/old.png");
  form->DefaultFileButton()->click();
  EXPECT_EQ(offeredName, "/srv/art/old.png");
  EXPECT_EQ(form->DefaultFileEdit()->text().toStdString(), "/srv/art/station.png");
  // One scope is taken out and one added, while lsoOnStart stays as stored, so the saved set has
  // to be merged from both.
  form->Scope()->item(lsoOnStop)->setCheckState(Qt::Unchecked);
  form->Scope()->item(lsoNotPlaying)->setCheckState(Qt::Checked);
  form->ItemTypes()->item(0)->setCheckState(Qt::Unchecked);
  // The stored set {0, 1} loses 0 and gains 3, which gives {1, 3}.
  form->Regions()->item(0)->setCheckState(Qt::Unchecked);
  form->Regions()->item(3)->setCheckState(Qt::Checked);
  form->Delay()->setValue(0);
  form->NotPlayingDelay()->setValue(30);
  form->TextEncoding()->setCurrentIndex(lteUTF8);
  form->Options()->item(lioDisableOffAir)->setCheckState(Qt::Unchecked);
  form->OkClicked();

  const IConfigValuesPtr saved = output->GetConfig();
  EXPECT_EQ(saved->ReadString("Host", ""), "10.1.1.9");
  EXPECT_EQ(saved->ReadInteger("Port", 0), 443);
  EXPECT_EQ(saved->ReadPassword("Token", ""), "new token");
  // The fallback is the opposite of the expected value, here and in the next line, so a missing
  // entry would fail the check.
  EXPECT_FALSE(saved->ReadOnOff("UseSSL", true));
  EXPECT_TRUE(saved->ReadOnOff("AlbumArtEnabled", false));
  EXPECT_EQ(saved->ReadInteger("AlbumArtObject", 0), 70);
  EXPECT_EQ(saved->ReadInteger("AlbumArtSize", 0), 256);
  EXPECT_EQ(saved->ReadString("AlbumArtDefaultFile", ""), "/srv/art/station.png");
  const TDHDRESTLogInterfaceGlobalLabelConfig labels = output->GetGlobalLabelConfig();
  // Row 2 was still being edited at OK. Its new text shows that OK closes the open editor before
  // it saves.
  EXPECT_EQ(labels[3], "Now: %b");
  EXPECT_EQ(labels[10], "");
  EXPECT_EQ(labels[500], "%t");
  EXPECT_EQ(saved->ReadString("GlobalLabel500", "-"), "%t");
  // An emptied label is not written at all, so reading it gives the fallback "-".
  EXPECT_EQ(saved->ReadString("GlobalLabel10", "-"), "-");
  EXPECT_EQ(output->GetScope(), (TLoggingScopeOptions{lsoOnStart, lsoNotPlaying}));
  EXPECT_FALSE(output->GetIncludeItemTypes().Contains(0));
  EXPECT_TRUE(output->GetIncludeItemTypes().Contains(1));
  EXPECT_EQ(output->GetRegions(), (TOrdinalSet{1, 3}));
  EXPECT_EQ(output->GetDelay(), 0);
  EXPECT_EQ(output->GetNotPlayingDelay(), 30);
  EXPECT_EQ(output->GetTextEncoding(), lteUTF8);
  // The one option unchecked above was the only one set, so nothing remains.
  EXPECT_TRUE(output->GetOptions().Empty());
}

TEST_F(DHDSettingsDialogsTest, CancellingTheRESTOutputsDialogLeavesTheOutputAsItWas) {
  auto output = CreateInstanceObject<TDHDRESTLogInterface>(fInstance);
  output->SetConfig(RESTOutputSettings());
  // Taken from the output and not from the settings loaded into it, so defaults the output adds do
  // not count as a change.
  const std::string before = output->GetConfig()->GetText();
  auto form = Dialog<TDHDRestLogInterfaceConfigForm>(fInstance, output);
  form->HostEdit()->setText("elsewhere");
  TypeIntoCell(form->Labels(), 0, 1, "%a");
  form->Scope()->item(lsoOnStart)->setCheckState(Qt::Unchecked);
  form->Delay()->setValue(9);
  form->CancelClicked();
  EXPECT_EQ(output->GetConfig()->GetText(), before);
  // Row 0 was edited and committed to the table, yet label 1 of the output is still empty.
  EXPECT_EQ(output->GetGlobalLabelConfig()[1], "");
}

TEST_F(DHDSettingsDialogsTest, TheRegionsPageIsShownOnlyWithRegionsAndTheStoredChoiceIsKept) {
  // Without regions the page has to be hidden, and with two it has to appear. What is stored must
  // survive OK either way.
  for (const int regions : {0, 2}) {
    TDHDRegionsInstance instance;
    instance.fRegions = regions;
    TModuleDescription d;
    TDHDGUIModule::DescribeModule(d);
    // SetUp has registered the dialogs with fInstance only, so this instance needs its own
    // registration.
    for (const auto& c : d.Classes) instance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    auto output = CreateInstanceObject<TDHDRESTLogInterface>(instance);
    // Region 5 lies beyond the two active ones. OK has to keep it although the user was not shown
    // it as an active region.
    output->SetRegions(TOrdinalSet{0, 5});
    {
      auto form = Dialog<TDHDRestLogInterfaceConfigForm>(instance, output);
      std::vector<std::string> pages{"General", "Labels", "Album Art", "Filter", "Options"};
      // Index 4 is the place between "Filter" and "Options".
      if (regions > 0) pages.insert(pages.begin() + 4, "Regions");
      EXPECT_EQ(TabTexts(form->Pages()), pages);
      // The regions' own names, "Region %d" for those without one.
      EXPECT_EQ(form->Regions()->item(1)->text().toStdString(), "North");
      EXPECT_EQ(form->Regions()->item(2)->text().toStdString(), "Region 2");
      form->OkClicked();
    }
    EXPECT_EQ(output->GetRegions(), (TOrdinalSet{0, 5})) << regions;
  }
}

}  // namespace
}  // namespace test
}  // namespace skarvel
namespace skarvel::test {
namespace {

TEST_F(DHDSettingsDialogsTest, TheRESTOutputsNumbersMustBeNumbersInRangeBeforeAnythingIsWritten) {
  struct TCase {
    std::string Port, ObjectID, Size;
    std::string Message;  // empty: saved
  };
  // Each failing row breaks one field: empty, or just outside its range such as 0 and 71 for the
  // object ID. The row with size "" uses 70 to show that the upper end is accepted, and the last
  // row saves with both lower ends.
  const TCase cases[] = {
      {"", "12", "512", "Port: please enter a number from 1 to 65535."},
      {"70000", "12", "512", "Port: please enter a number from 1 to 65535."},
      {"80", "0", "512", "Object ID: please enter a number from 1 to 70."},
      {"80", "71", "512", "Object ID: please enter a number from 1 to 70."},
      {"80", "70", "", "Max. Resolution: please enter a number from 0 to 99999."},
      {"80", "1", "0", ""},
  };
  for (const TCase& c : cases) {
    // A new output for each case, so a value written by one case cannot hide in the next.
    auto output = CreateInstanceObject<TDHDRESTLogInterface>(fInstance);
    output->SetConfig(RESTOutputSettings());
    const std::string before = output->GetConfig()->GetText();
    auto form = Dialog<TDHDRestLogInterfaceConfigForm>(fInstance, output);
    // The host is always valid and always changed. If it were written before the other fields are
    // checked, the comparison with the old settings would fail.
    form->HostEdit()->setText("changed.studio");
    form->PortEdit()->setText(QString::fromStdString(c.Port));
    form->ObjectIDEdit()->setText(QString::fromStdString(c.ObjectID));
    form->MaxResolutionEdit()->setText(QString::fromStdString(c.Size));
    TDialogServiceScope dialogs;
    form->OkClicked();
    if (c.Message.empty()) {
      EXPECT_TRUE(dialogs->MessageBoxes.empty());
      EXPECT_EQ(output->GetConfig()->ReadString("Host", ""), "changed.studio");
      // With -1 as the fallback, the 0 must really have been written.
      EXPECT_EQ(output->GetConfig()->ReadInteger("AlbumArtSize", -1), 0);
      continue;
    }
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << c.Message;
    // One message for one bad field, naming the field and its range.
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, c.Message);
    EXPECT_EQ(output->GetConfig()->GetText(), before) << c.Message;
    // A QDialog that was not accepted keeps this result, so OK has not closed the dialog as a
    // success.
    EXPECT_EQ(form->result(), QDialog::Rejected);
  }
}

}  // namespace
}  // namespace skarvel::test
