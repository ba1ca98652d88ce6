// The core configuration pages: each one round-trips its settings through
// the store, and a fresh instance on the same root folder (what the headless
// playout starts with) reads what was saved.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <zlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/UserTypes.h"
#include "GUI/Browsers/BrowserTypes.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Config/AdvancedConfigPages.h"
#include "GUI/Config/ConfigBackup.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Config/CorePages.h"
#include "GUI/Config/FileConfigPages.h"
#include "GUI/Config/GeneralConfigPages.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/PlayoutConfigPages.h"
#include "GUI/Config/ServiceConfigPages.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "OneResponseServer.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "GUI/Framework/ListTreeView.h"
#include <QMenu>
#include <QAction>
#include <QToolButton>
#include "Instance/services/InstanceOptions.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/UserSession.h"
#include "Mail/ConfiguredEmail.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/Actions.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Records the grid sizes the cartwall page declares routing nodes for.
class TRecordingCartwallModule : public ICartwallModule {
public:
  // Appends on each call, so Counts.back() is the grid as it was last changed: 32 by 32 leaves
  // 1024 there.
  void RecreateDeviceConfig(int iPlayerCount) override { Counts.push_back(iPlayerCount); }
  std::vector<int> Counts;
};

// Base fixture of the page tests: a root folder with one running instance on it. A test opens
// pages on fInstance, saves them, and may then replace the instance to see what a later start
// reads. Config() asks the current fInstance on each call and so stays usable after the
// replacement, while a page or service pointer fetched earlier still belongs to the old instance.
class CoreConfigPagesTest : public InstanceFixture {
protected:
  // Message boxes are answered from MessageBoxAnswers and recorded in MessageBoxes, so a test can
  // check their text and no box waits for a user.
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
  }
  void TearDown() override {
    // The runners are set through free functions and outlive the test body, while their lambdas
    // may hold references to its locals. Clearing them here keeps a later test from calling one of
    // them.
    SetFolderPickerRunner(nullptr);
    SetInputQueryRunner(nullptr);
    SetFileDialogRunner(nullptr);
    fInstance.reset();
    // Whatever is still queued once the instance is released gets delivered within this test and
    // not during the next one.
    DrainEvents();
    InstanceFixture::TearDown();
  }
  IConfigurationPtr Config() { return fInstance->GetConfig(); }
  // Apply, save and flush as a host does, then a fresh instance on the root folder.
  template <class P>
  void SaveAndRestart(std::unique_ptr<P>& ioPage) {
    SaveConfigPages(*fInstance, {ioPage.get()});
    // The page goes before the instance it served: its queue is that instance's.
    ioPage.reset();
    // Only the fixture's own reference is dropped here. A test that holds further pointers into
    // the instance has to release them before it calls this, as the system log test does with its
    // log.
    fInstance.reset();
    fInstance = NewInstance();
  }
  std::string File(const fs::path& iPath) {
    // Binary mode keeps the bytes as they are, since some tests compare whole files before and
    // after a step. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(iPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Tick(TCheckList& iList, int iRow, bool iChecked) {
    // The row is a position in the list. A test can pass an enum member only where the list offers
    // its members in enum order; elsewhere it passes a plain row number, as for the waveform
    // lists.
    iList.item(iRow)->setCheckState(iChecked ? Qt::Checked : Qt::Unchecked);
  }
  static void DrainEvents() {
    // Handling one event may post another, hence several rounds. Deferred deletions are not
    // carried out by processEvents, so they are sent separately afterwards.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// ---------------------------------------------------------------- general and interface

TEST_F(CoreConfigPagesTest, GUIPageRoundTripsEveryControlAndParsesLevels) {
  // A page reads the store when it is constructed. That is why a new page is made after each save
  // whose result should be seen in the controls.
  auto page = std::make_unique<TGUIConfigPageForm>(nullptr, *fInstance, false);
  // Defaults of a fresh root.
  EXPECT_EQ(page->Interval()->value(), 100);
  EXPECT_EQ(page->ClockFormat()->text(), "tt");
  EXPECT_EQ(page->SilenceLevel()->text(), "-200");
  EXPECT_EQ(page->Options()->Checked({}), TGUIConfigPageForm::MainFormOptions().Default);

  // The last entry is chosen by count, because the number of monitors depends on the machine that
  // runs the test.
  page->Monitor()->setCurrentIndex(page->Monitor()->count() - 1);
  page->Locale()->setCurrentText("de");
  page->Interval()->setValue(250);
  page->ClockFormat()->setText("hh:nn");
  Tick(*page->Options(), mfoStatusBar, false);
  Tick(*page->Options(), mfoPlaylistTabs, true);
  page->DefaultLevel()->setText("-12");
  page->SilenceLevel()->setText("-60");
  SaveConfigPages(*fInstance, {page.get()});
  page = std::make_unique<TGUIConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Monitor()->currentIndex(), page->Monitor()->count() - 1);
  EXPECT_EQ(page->Locale()->currentText(), "de");
  EXPECT_EQ(page->Interval()->value(), 250);
  EXPECT_EQ(page->ClockFormat()->text(), "hh:nn");
  EXPECT_FALSE(page->Options()->Checked({}).Contains(mfoStatusBar));
  EXPECT_TRUE(page->Options()->Checked({}).Contains(mfoPlaylistTabs));
  // A check list stores each member as "on" or "off" under the member's name without its prefix:
  // mfoPlaylistTabs becomes PlaylistTabs.
  EXPECT_EQ(Config()->ReadString("gui", "MainWindow", "PlaylistTabs", ""), "on");
  // The fallback 1 differs from both expected values, so a key that was not written cannot pass as
  // a correct one.
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "PeakAnalyzer", "DefaultLevel", 1), -12);
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "PeakAnalyzer", "SilenceLevel", 1), -60);

  // Texts that are no numbers save the defaults; a monitor beyond the list shows the last one.
  page->DefaultLevel()->setText("loud");
  page->SilenceLevel()->setText("");
  SaveConfigPages(*fInstance, {page.get()});
  // Each field falls back to its own default: "loud" saves 0 and the empty silence level saves
  // -200. The save goes through, unlike that of the mail page with a bad port.
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "PeakAnalyzer", "DefaultLevel", 1), 0);
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "PeakAnalyzer", "SilenceLevel", 1), -200);
  // 40 stands for a monitor that is no longer there. The page moves the choice to its last entry,
  // and the next save writes that index, so the stored 40 does not survive.
  Config()->WriteInteger("gui", "MainWindow", "Monitor", 40);
  page = std::make_unique<TGUIConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Monitor()->currentIndex(), page->Monitor()->count() - 1);
  SaveConfigPages(*fInstance, {page.get()});
  EXPECT_EQ(Config()->ReadInteger("gui", "MainWindow", "Monitor", -1), page->Monitor()->count() - 1);
}

TEST_F(CoreConfigPagesTest, CueEditorPageWritesFavouritesAsTextAndLeavesHiddenWaveformKeys) {
  // These two keys belong to options the page does not offer. They get opposite values, so a save
  // that wrote one and the same value to both would be noticed.
  Config()->WriteString("gui", "CueEditor", "WaveformVisible", "off");
  Config()->WriteString("gui", "CueEditor", "WaveformReadOnly", "on");
  auto page = std::make_unique<TCueEditorConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_EQ(page->Waveform()->count(), 12);
  Tick(*page->Favorites(), ptCueIn, true);
  Tick(*page->Favorites(), ptOutro, true);
  Tick(*page->Options(), ceoStutter, true);
  Tick(*page->Waveform(), 0, true);  // "Live update", the first offered
  SaveConfigPages(*fInstance, {page.get()});
  // The ticked markers are stored as one text, their names without the prefix joined by commas, so
  // ptCueIn and ptOutro give "CueIn,Outro".
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "FavoriteMarkers", ""), "CueIn,Outro");
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "Stutter", ""), "on");
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "WaveformLiveUpdate", ""), "on");
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "WaveformVisible", ""), "off");
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "WaveformReadOnly", ""), "on");
  // The double negative asks that the key is absent: the read has to return its own fallback
  // "missing".
  EXPECT_FALSE(Config()->ReadString("gui", "CueEditor", "WaveformTitles", "missing") != "missing");

  page = std::make_unique<TCueEditorConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_TRUE(page->Favorites()->Checked({}).Contains(ptOutro));
  for (int i = 0; i < page->Favorites()->count(); ++i) Tick(*page->Favorites(), i, false);
  SaveConfigPages(*fInstance, {page.get()});
  // With nothing ticked the key is written as an empty text and not removed; the fallback
  // "missing" tells the two apart.
  EXPECT_EQ(Config()->ReadString("gui", "CueEditor", "FavoriteMarkers", "missing"), "");
}

TEST_F(CoreConfigPagesTest, ItemColoursPickResetApplyAndSave) {
  Config()->WriteColor("gui", "ItemTypeColors", "Jingle", 0x00FF00);
  auto page = std::make_unique<TItemTypeColorsConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Colors()[pitJingle], 0x00FF00);
  int asked = 0;
  // Replaces the colour dialog. It receives the panel's present colour, and returning that same
  // colour counts as a cancel. The first click therefore sets Music to 0x0000FF, and the second
  // leaves News at clNone.
  page->ColorDialog = [&](TColor iColor) {
    ++asked;
    return asked == 1 ? TColor(0x0000FF) : iColor;  // the second dialog is cancelled
  };
  QTest::mouseClick(page->Panel(pitMusic), Qt::LeftButton);
  QTest::mouseClick(page->Panel(pitNews), Qt::LeftButton);
  // A right click resets the colour without opening the dialog, so the count of questions stays at
  // 2.
  QTest::mouseClick(page->Panel(pitJingle), Qt::RightButton);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(page->Colors()[pitMusic], 0x0000FF);
  EXPECT_EQ(page->Colors()[pitNews], clNone);
  SaveConfigPages(*fInstance, {page.get()});
  EXPECT_EQ(Config()->ReadColor("gui", "ItemTypeColors", "Music", clNone), 0x0000FF);
  // A reset colour is saved as an empty text under its key, which replaces the colour stored at
  // the start of the test.
  EXPECT_EQ(Config()->ReadString("gui", "ItemTypeColors", "Jingle", "missing"), "");
}

TEST_F(CoreConfigPagesTest, SettingsPageAppliesToTheInstanceAndSavesWhatItHolds) {
  auto page = std::make_unique<TSettingsConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->FadeTime()->value(), 2000);
  EXPECT_EQ(page->EndMonitor()->value(), 10);
  EXPECT_EQ(page->RecycleBinSize()->value(), 100);
  page->FadeTime()->setValue(1550);
  page->EndMonitor()->setValue(7);
  page->RecycleBinSize()->setValue(250);
  page->SearchMinChars()->setValue(3);
  page->SearchLimit()->setValue(500);
  page->ExportFormat()->setText("%artist% - %title%");
  page->IconFolder()->setText("/srv/icons");
  page->ExportFilenameFormat()->setText("%date%");
  SaveConfigPages(*fInstance, {page.get()});
  auto options = fInstance->GetService<IInstanceOptions>();
  // The page and the store hold milliseconds and the options hold seconds, so 1550 becomes 1.55.
  // This is still the instance the page was opened on: the save also applies the values, with no
  // restart needed.
  EXPECT_DOUBLE_EQ(options->GetDefaultFadeDuration(), 1.55);
  EXPECT_EQ(std::dynamic_pointer_cast<IRecycleBinPlaylist>(fInstance->GetRecycleBin())->GetMaxSize(), 250);
  // The same steps as in SaveAndRestart, done by hand because the running instance is checked
  // between the save and the restart.
  page.reset();
  fInstance.reset();
  fInstance = NewInstance();
  options = fInstance->GetService<IInstanceOptions>();
  EXPECT_DOUBLE_EQ(options->GetDefaultFadeDuration(), 1.55);
  EXPECT_DOUBLE_EQ(options->GetEndMonitorDuration(), 7);
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "Options", "FadeOutDuration", 0), 1550);
  EXPECT_EQ(std::dynamic_pointer_cast<IRecycleBinPlaylist>(fInstance->GetRecycleBin())->GetMaxSize(), 250);
  EXPECT_EQ(Config()->ReadInteger("gui", "DatabaseSearch", "MinChars", 0), 3);
  EXPECT_EQ(Config()->ReadInteger("gui", "DatabaseSearch", "Limit", 0), 500);
  EXPECT_EQ(Config()->ReadString("Skarvel", "CustomTextExport", "Format", ""), "%artist% - %title%");
  EXPECT_EQ(Config()->ReadString("Skarvel", "Options", "IconFolder", ""), "/srv/icons");
  EXPECT_EQ(Config()->ReadString("Skarvel", "Options", "ExportFilenameFormat", ""), "%date%");
}

TEST_F(CoreConfigPagesTest, OptionsPageSetsTheInstanceOptionsAtOnceAndStoresThem) {
  auto page = std::make_unique<TOptionsConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_EQ(page->Options()->count(), 16);
  // This option is on in a fresh root, so unticking it has to be stored as "off". With the key
  // merely left out, the next start would bring the default back.
  EXPECT_TRUE(page->Options()->Checked({}).Contains(goStartOnAir));
  Tick(*page->Options(), goStartOnAir, false);
  Tick(*page->Options(), goDebugMode, true);
  Tick(*page->Options(), goRTLText, true);
  // Applies without saving: the running instance changes here, and the store is written by
  // SaveAndRestart further down.
  page->ApplySettings();
  EXPECT_TRUE(fInstance->GetOptions().Contains(goDebugMode));
  EXPECT_FALSE(fInstance->GetOptions().Contains(goStartOnAir));
  SaveAndRestart(page);
  const TGlobalOptions read = fInstance->GetOptions();
  EXPECT_TRUE(read.Contains(goDebugMode));
  EXPECT_TRUE(read.Contains(goRTLText));
  EXPECT_FALSE(read.Contains(goStartOnAir));
  EXPECT_EQ(Config()->ReadString("Skarvel", "Options", "StartOnAir", ""), "off");
}

// ---------------------------------------------------------------- files and folders

TEST_F(CoreConfigPagesTest, DefaultDirectoriesEditInPlaceAndSaveAnOpenEdit) {
  Config()->WriteString("defaultdirectories", "DefaultDirectories", "OpenPlaylist", "/srv/playlists");
  auto page = std::make_unique<TDefaultDirectoriesConfigPageForm>(nullptr, *fInstance, false);
  page->show();
  // The rows follow the order of the dd members, so a member serves as the row index in the checks
  // that follow.
  ASSERT_EQ(page->Tree()->topLevelItemCount(), 20);
  EXPECT_EQ(page->Tree()->topLevelItem(ddOpenPlaylist)->text(0), "OpenPlaylist");
  EXPECT_EQ(page->Tree()->topLevelItem(ddOpenPlaylist)->text(1), "/srv/playlists");
  page->Tree()->setCurrentItem(page->Tree()->topLevelItem(ddSavePlaylist));
  // Selecting a row opens its editor through the event loop, so the test has to process events
  // until the editor exists before it can type.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->OpenEditor() != nullptr; }));
  page->OpenEditor()->Edit()->setText("/srv/typed");
  // "..." cancelled keeps the typed text; the picker is titled with the row's key.
  std::string title;
  // The comma expression records the title and then returns false, which stands for a cancelled
  // picker.
  SetFolderPickerRunner([&](const std::string& iTitle, std::string&) { return title = iTitle, false; });
  QTest::mouseClick(page->OpenEditor()->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(title, "SavePlaylist");
  EXPECT_EQ(page->OpenEditor()->Edit()->text(), "/srv/typed");
  // Moving on ends the edit into the row; saving with another edit open keeps its text.
  page->Tree()->setCurrentItem(page->Tree()->topLevelItem(ddRunScript));
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->OpenEditor() != nullptr; }));
  EXPECT_EQ(page->Tree()->topLevelItem(ddSavePlaylist)->text(1), "/srv/typed");
  page->OpenEditor()->Edit()->setText("/srv/scripts");
  SaveConfigPages(*fInstance, {page.get()});
  // The save ends the open edit itself. The typed folder has to reach its row before the rows are
  // written, or "/srv/scripts" would be missing from the store.
  EXPECT_EQ(page->OpenEditor(), nullptr);
  EXPECT_EQ(Config()->ReadString("defaultdirectories", "DefaultDirectories", "SavePlaylist", ""), "/srv/typed");
  EXPECT_EQ(Config()->ReadString("defaultdirectories", "DefaultDirectories", "RunScript", ""), "/srv/scripts");
  EXPECT_EQ(Config()->ReadString("defaultdirectories", "DefaultDirectories", "OpenPlaylist", ""), "/srv/playlists");
}

TEST_F(CoreConfigPagesTest, FileImportAndFileManagementReachTheRunningObjectsAndTheNextStart) {
  auto import = std::make_unique<TFileImportConfigPageForm>(nullptr, *fInstance, false);
  auto management = std::make_unique<TFileManagementConfigPageForm>(nullptr, *fInstance, false);
  Tick(*import->Options(), fioImportArtwork, true);
  Tick(*import->Options(), fioImportComment, false);
  Tick(*import->Tasks(), fitLoudness, true);
  Tick(*import->Tasks(), fitAutoCue, false);
  import->ItemType()->setCurrentIndex(pitJingle);
  import->SMDFolder()->setText("/srv/smd");
  EXPECT_TRUE(management->SettingsGroup()->isEnabled());
  // Switching file management off greys both groups, but only for the user. The test can still set
  // their values from code, and the checks after the restart show that these are saved.
  management->Enabled()->setChecked(false);
  EXPECT_FALSE(management->SettingsGroup()->isEnabled());
  EXPECT_FALSE(management->OptionsGroup()->isEnabled());
  management->MemoryLimit()->setValue(1024);
  Tick(*management->Options(), fmoLockFiles, true);
  SaveConfigPages(*fInstance, {import.get(), management.get()});
  // The running services are asked first, then those of a new instance. The first round shows that
  // the save applies the pages, the second that the same values come back from the store.
  auto settings = fInstance->GetService<IFactoryImportSettings>();
  EXPECT_TRUE(settings->GetFileImportOptions().Contains(fioImportArtwork));
  EXPECT_EQ(settings->GetDefaultItemType(), pitJingle);
  EXPECT_FALSE(fInstance->GetFileManager()->GetEnabled());
  import.reset();
  management.reset();
  fInstance.reset();
  fInstance = NewInstance();
  settings = fInstance->GetService<IFactoryImportSettings>();
  EXPECT_TRUE(settings->GetFileImportOptions().Contains(fioImportArtwork));
  EXPECT_FALSE(settings->GetFileImportOptions().Contains(fioImportComment));
  EXPECT_TRUE(settings->GetDefaultImportTasks().Contains(fitLoudness));
  EXPECT_FALSE(settings->GetDefaultImportTasks().Contains(fitAutoCue));
  EXPECT_EQ(settings->GetDefaultItemType(), pitJingle);
  EXPECT_EQ(Config()->ReadString("Skarvel", "Options", "SMDFolder", ""), "/srv/smd");
  auto files = fInstance->GetFileManager();
  EXPECT_FALSE(files->GetEnabled());
  EXPECT_EQ(files->GetMemoryFileLimit(), 1024);
  EXPECT_TRUE(files->GetOptions().Contains(fmoLockFiles));  // written though greyed
}

TEST_F(CoreConfigPagesTest, DataFoldersShowTheRootAndConfigurationFolders) {
  TDataFoldersConfigPageForm page(nullptr, *fInstance, false);
  // The page shows folders with a closing slash, which has to be added to the fixture's path for
  // the comparison.
  const std::string root = fRoot.string() + "/";
  EXPECT_EQ(page.RootFolder()->text().toStdString(), root);
  EXPECT_EQ(page.ConfigFolder()->text().toStdString(), root + "config/");
  EXPECT_TRUE(page.RootFolder()->isReadOnly());
}

// ---------------------------------------------------------------- access, log, mail, serial, regions

TEST_F(CoreConfigPagesTest, PasswordsAreStoredHashedAndSignInWithThem) {
  Config()->WriteString("passwords", "UserTaskLevels", "Shutdown", "Nobody");  // names no level
  Config()->WriteString("passwords", "UserTaskLevels", "Mixdown", "Admin");
  auto page = std::make_unique<TPasswordsConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_EQ(page->Tasks()->topLevelItemCount(), 12);
  // LevelBox counts rows from 0, and a task's row is its enum value less one. The entries of a box
  // follow the order of the levels, which is why an index can be compared with utlAdmin directly.
  EXPECT_EQ(page->LevelBox(utShutdown - 1)->currentText(), "Anyone (not logged in)");
  EXPECT_EQ(page->LevelBox(utMixdown - 1)->currentIndex(), utlAdmin);
  page->LevelBox(utConfig - 1)->setCurrentIndex(utlManager);
  page->LevelBox(utShutdown - 1)->setCurrentIndex(utlDisabled);
  QTest::keyClicks(page->PasswordEdit(0), "studio-42");  // Manager
  page->DatabaseAuth()->setChecked(true);
  SaveConfigPages(*fInstance, {page.get()});
  // The file is read directly, since the question is what lies on disk. A read through the
  // configuration could not show that.
  const std::string stored = File(fRoot / "config" / "passwords.ini");
  EXPECT_EQ(stored.find("studio-42"), std::string::npos) << stored;
  EXPECT_EQ(Config()->ReadString("passwords", "UserTaskLevels", "Config", ""), "Manager");
  EXPECT_EQ(Config()->ReadString("passwords", "UserTaskLevels", "Shutdown", ""), "Disabled");
  EXPECT_TRUE(Config()->ReadOnOff("passwords", "General", "DatabaseAuth", false));
  page.reset();
  fInstance.reset();
  fInstance = NewInstance();
  auto session = fInstance->GetService<IUserSession>();
  // Nobody is signed in after a start, and the Config task now needs the Manager level, so it is
  // refused.
  EXPECT_FALSE(session->UserCanPerformTask(utConfig));
  // The user name is left empty: with local passwords the password alone decides the level. A
  // wrong one raises, and the session stays as it was.
  EXPECT_THROW(session->UserLogin("", "wrong"), Exception);
  EXPECT_FALSE(session->UserCanPerformTask(utConfig));
  session->UserLogin("", "studio-42");
  EXPECT_TRUE(session->UserCanPerformTask(utConfig));
  // A page opened again shows the password as set, without revealing it, and keeps it.
  page = std::make_unique<TPasswordsConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->PasswordEdit(0)->text(), "");
  // The asterisks are a placeholder and not the edit's text. The second row has no password stored
  // and so shows none.
  EXPECT_EQ(page->PasswordEdit(0)->placeholderText(), "********");
  EXPECT_EQ(page->PasswordEdit(1)->placeholderText(), "");
  // The edit is empty although a password is set, so saving the untouched page must not store the
  // empty text as a new password. The stored value has to be the same before and after.
  const std::string hash = Config()->ReadPassword("passwords", "LocalPasswords", "Manager", "");
  SaveConfigPages(*fInstance, {page.get()});
  EXPECT_EQ(Config()->ReadPassword("passwords", "LocalPasswords", "Manager", ""), hash);
}

TEST_F(CoreConfigPagesTest, SystemLogPageAppliesItsSettingsAndStoresThem) {
  auto page = std::make_unique<TSystemLogConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_NE(page->Destinations(), nullptr);
  page->FileLogEnabled()->setChecked(false);
  page->FileLogFolder()->setText((fRoot / "logs").string().c_str());
  // Every row is set one way or the other, so the result does not depend on which categories are
  // ticked by default.
  for (int i = 0; i < page->Categories()->count(); ++i) Tick(*page->Categories(), i, i == lcError || i == lcWarning);
  page->ApplySettings();
  auto log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  EXPECT_FALSE(log->GetSettings().FileLogEnabled);
  // This pointer would keep the log alive past its instance, because SaveAndRestart drops only the
  // page and the fixture's reference.
  log.reset();
  SaveAndRestart(page);
  log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  const TSystemLogSettings settings = log->GetSettings();
  EXPECT_FALSE(settings.FileLogEnabled);
  EXPECT_EQ(settings.FileLogFolder, (fRoot / "logs").string());
  EXPECT_EQ(settings.FileLogCategories, (TLogCategories{lcError, lcWarning}));
  // The test did not touch the entry limit, so this is the default, carried through the save and
  // the restart.
  EXPECT_EQ(settings.EntryLimit, 10000);
}

TEST_F(CoreConfigPagesTest, MailPageRoundTripsRefusesABadPortAndAsksBeforeTheTestMail) {
  auto page = std::make_unique<TSMTPConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Port()->text(), "25");
  EXPECT_EQ(page->Sender()->text().toStdString(), TSMTPConfigPageForm::DefaultSenderAddress());
  page->Host()->setText("mail.example.org");
  page->Port()->setText("587");
  page->Encryption()->setCurrentIndex(encSTARTTLS);
  page->User()->setText("studio");
  page->Password()->setText("s3cret");
  page->Sender()->setText("studio@example.org");
  page->DefaultRecipient()->setText("chief@example.org");
  SaveConfigPages(*fInstance, {page.get()});
  // The mail password must not be readable in the file, but it has to be recoverable, since the
  // page shows it again after the reload. That sets it apart from the sign-in passwords, which are
  // not shown again.
  EXPECT_EQ(File(fRoot / "config" / "Skarvel.ini").find("s3cret"), std::string::npos);
  page = std::make_unique<TSMTPConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Host()->text(), "mail.example.org");
  EXPECT_EQ(page->Port()->text(), "587");
  EXPECT_EQ(page->Encryption()->currentText(), "STARTTLS");
  EXPECT_EQ(Config()->ReadString("Skarvel", "SMTP", "Encryption", ""), "STARTTLS");
  EXPECT_EQ(page->Password()->text(), "s3cret");
  EXPECT_EQ(page->DefaultRecipient()->text(), "chief@example.org");

  page->Port()->setText("twenty-five");
  // The exception comes out of SaveConfigPages to the caller, and the port stored before, 587,
  // stays.
  EXPECT_THROW(SaveConfigPages(*fInstance, {page.get()}), Exception);
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "SMTP", "Port", 0), 587);

  // "No" saves nothing; "Yes" saves first, then the recipient question, cancelled here.
  page->Port()->setText("465");
  fDialogs->MessageBoxAnswers = {mrNo};
  page->SendTestMail();
  // The 465 typed above is still only in the page, because the question whether to save was
  // answered with No.
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "SMTP", "Port", 0), 587);
  std::string proposed;
  // ioValue arrives holding the proposed recipient, which is the page's default recipient.
  // Returning false cancels the question.
  SetInputQueryRunner([&](const std::string&, const std::string& iPrompt, std::string& ioValue) {
    EXPECT_EQ(iPrompt, "Recipient:");
    proposed = ioValue;
    return false;
  });
  fDialogs->MessageBoxAnswers = {mrYes};
  page->SendTestMail();
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "SMTP", "Port", 0), 465);
  EXPECT_EQ(proposed, "chief@example.org");
}

TEST_F(CoreConfigPagesTest, SerialPortsKeepARecordPerTabAndShowOnlyTheSwitchWithoutPorts) {
  {
    // Whether the machine has serial ports is not known, so the view without ports is checked only
    // where the page has no tab. The block closes this page before its instance is replaced below.
    TSerialPortsConfigPageForm page(nullptr, *fInstance, false);
    page.show();
    if (page.Tabs()->count() == 0) {
      EXPECT_FALSE(page.PortPanel()->isVisible());
      EXPECT_TRUE(page.ShowAllPorts()->isVisible());
    }
  }
  // Two ports on character devices that always exist.
  std::string serial =
      "[COM1]\nDevice=/dev/null\nStopBits=3\nParity=Q\n[COM2]\nDevice=/dev/zero\nBaudRate=19200\nStopBits=1.5\n";
  // COM3 to COM50 are pointed at a device that does not exist, so they get no tab. That leaves
  // exactly two tabs, whatever ports the machine has.
  for (int n = 3; n <= 50; ++n) serial += "[COM" + std::to_string(n) + "]\nDevice=/nonexistent\n";
  // The running instance goes before the file is written, and the next one reads the new text when
  // it starts.
  fInstance.reset();
  WriteConfig("serial", serial);
  fInstance = NewInstance();
  auto page = std::make_unique<TSerialPortsConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_EQ(page->Tabs()->count(), 2);
  // Users read the device files and the parity's name, never "COM1" or "N".
  EXPECT_EQ(page->Tabs()->tabText(0), "/dev/null");
  EXPECT_EQ(page->Tabs()->tabText(1), "/dev/zero");
  EXPECT_EQ(page->Record(0).StopBits, 1.0);  // "3" reads as 1
  EXPECT_EQ(page->Parity()->currentText(), "None");  // not offered: the first entry
  EXPECT_EQ(page->Record(1).BaudRate, 19200);
  // The tabs share one set of controls. A change of tab has to load the record of the port that is
  // entered, here 19200 baud and 1.5 stop bits.
  page->Tabs()->setCurrentIndex(1);
  EXPECT_EQ(page->BaudRate()->currentText(), "19200");
  EXPECT_EQ(page->StopBits()->currentText(), "1.5");
  page->BaudRate()->setCurrentText("57600");
  page->Parity()->setCurrentText("Even");
  page->StopBits()->setCurrentIndex(2);
  page->RxBuffer()->setText("8192");
  page->TxBuffer()->setText("lots");
  // Leaving the tab has to keep the edits in the record of COM2, because the controls now show
  // COM1. The saved values of both ports are checked below.
  page->Tabs()->setCurrentIndex(0);
  page->ByteSize()->setCurrentText("7");
  page->ShowAllPorts()->setChecked(true);
  SaveConfigPages(*fInstance, {page.get()});
  EXPECT_EQ(Config()->ReadInteger("serial", "COM2", "BaudRate", 0), 57600);
  // The box shows the parity's name, but the store takes its letter: "Even" is saved as "E".
  EXPECT_EQ(Config()->ReadString("serial", "COM2", "Parity", ""), "E");
  EXPECT_EQ(Config()->ReadString("serial", "COM2", "StopBits", ""), "2");
  EXPECT_EQ(Config()->ReadInteger("serial", "COM2", "RxBuffer", 0), 8192);
  // "lots" is no number, so the default 4096 is saved in its place, and the other fields of the
  // port are saved as typed.
  EXPECT_EQ(Config()->ReadInteger("serial", "COM2", "TxBuffer", 0), 4096);
  EXPECT_EQ(Config()->ReadInteger("serial", "COM1", "ByteSize", 0), 7);
  // The save writes the record as the page read it. The file's StopBits=3 was read as 1, so the
  // file now says 1 although nobody touched that control.
  EXPECT_EQ(Config()->ReadString("serial", "COM1", "StopBits", ""), "1");
  EXPECT_TRUE(Config()->ReadOnOff("serial", "Options", "ShowAllPorts", false));
}

TEST_F(CoreConfigPagesTest, RegionsEditNamesOnACopyAndRewriteTheSection) {
  // Stale is a key that belongs to no region. It is there to show whether the save clears the
  // section first.
  WriteMain("[Regions]\nActiveCount=2\nCode1=N\nItem1=North\nCode2=S\nItem2=South\nStale=1\n");
  fInstance.reset();
  fInstance = NewInstance();
  auto page = std::make_unique<TRegionsConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->ActiveCount()->value(), 2);
  // Stands in for running the dialog; the return value says whether it was confirmed. Grid rows
  // count from 0 and regions from 1, so row 1 is region 2. Column 1 holds the code and column 2
  // the name.
  page->RunDialog = [](TEditRegionConfigForm& iForm) {
    EXPECT_EQ(iForm.Grid()->rowCount(), 255);
    EXPECT_EQ(iForm.Grid()->item(1, 2)->text(), "South");
    iForm.Grid()->item(1, 1)->setText("");
    iForm.Grid()->item(1, 2)->setText("");
    iForm.Grid()->item(2, 1)->setText("W");
    iForm.Grid()->item(2, 2)->setText("West");
    return false;  // Cancel drops the edits
  };
  page->EditNames();
  // The dialog worked on a copy, so after Cancel the page's own entries still have the old name.
  EXPECT_EQ(page->Entries()[2].Name, "South");
  // The first handler is kept so that the same edits can be made again. The new one runs it,
  // ignores its false and returns true, which confirms them.
  auto cancelled = page->RunDialog;
  page->RunDialog = [&](TEditRegionConfigForm& iForm) { return cancelled(iForm), true; };
  page->EditNames();
  EXPECT_EQ(page->Entries()[3].Name, "West");
  page->ActiveCount()->setValue(3);
  page->Mapping()->setText("1=3");
  SaveAndRestart(page);
  EXPECT_EQ(fInstance->GetActiveRegionCount(), 3);
  const auto regions = fInstance->GetAllRegionConfig();
  EXPECT_EQ(regions[1].Name, "North");
  EXPECT_EQ(regions[3].Code, "W");
  // Region 2 was blanked, so no Item2 is written for it. Stale is gone as well, since the save
  // writes the section anew and does not merely update the keys it knows.
  EXPECT_EQ(Config()->ReadString("Skarvel", "Regions", "Item2", "missing"), "missing");
  EXPECT_EQ(Config()->ReadString("Skarvel", "Regions", "Stale", "missing"), "missing");
  EXPECT_EQ(Config()->ReadString("Skarvel", "Regions", "Mapping", ""), "1=3");
}

// ---------------------------------------------------------------- modules, update, backup

TEST_F(CoreConfigPagesTest, SoftwareUpdateStoresTheSwitchAndChecksTheConfiguredFeed) {
  auto page = std::make_unique<TSoftwareUpdateConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_NE(page->Version()->text().toStdString().find(" Build "), std::string::npos);
  EXPECT_TRUE(page->AutomaticCheck()->isChecked());
  page->AutomaticCheck()->setChecked(false);
  SaveConfigPages(*fInstance, {page.get()});
  // One tick box writes two keys, CheckForUpdates as 0 or 1 and AutomaticChecks as on or off. The
  // two have to agree.
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "AutoUpdate", "CheckForUpdates", -1), 0);
  EXPECT_FALSE(Config()->ReadOnOff("Skarvel", "AutoUpdate", "AutomaticChecks", true));
  page = std::make_unique<TSoftwareUpdateConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_FALSE(page->AutomaticCheck()->isChecked());
}

// Builds a complete HTTP answer around the body. Content-Length is computed from the body, so a
// feed text can be changed without touching the header.
std::string FeedResponse(const std::string& iBody) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(iBody.size()) +
         "\r\nConnection: close\r\n\r\n" + iBody;
}

TEST_F(CoreConfigPagesTest, CheckNowTellsANewerVersionTheSameVersionOrAnUnreachableFeed) {
  // This feed carries its version in attributes of the enclosure, the other one in a version
  // element, so both forms are read. The message shows the short version 999.0 and not the full
  // 999.0.0.1.
  const std::string newer =
      "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
      "<enclosure url=\"http://127.0.0.1:1/never-fetched.deb\" sparkle:version=\"999.0.0.1\" "
      "sparkle:shortVersionString=\"999.0\"/></item></channel></rss>";
  const std::string same = "<rss><channel><item><version>0.0.0.1</version></item></channel></rss>";
  TOneResponseServer newerFeed(FeedResponse(newer));
  TOneResponseServer sameFeed(FeedResponse(same));
  // A port nobody listens on: bound, then closed.
  int unreachablePort = 0;
  {
    TOneResponseServer closed(FeedResponse(same));
    // The port is the text after the last colon. The search runs from the end because the scheme
    // of the address contains a colon too.
    unreachablePort = std::stoi(closed.Host().substr(closed.Host().rfind(':') + 1));
  }
  struct TCase {
    std::string Host;
    std::string Shown;
  };
  const TCase cases[] = {{newerFeed.Host(), "Version 999.0 is available."},
                         {sameFeed.Host(), "You are running the newest version."},
                         {"http://127.0.0.1:" + std::to_string(unreachablePort), "The update check failed: "}};
  TSoftwareUpdateConfigPageForm page(nullptr, *fInstance, false);
  page.ProgramFolder = "/usr/lib/skarvel/";  // a packaged program is not asked about first
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    // The page was made before the loop, so it has to read the feed host at the click and not when
    // it is constructed.
    Config()->WriteString("Skarvel", "AutoUpdate", "FeedHost", c.Host);
    fDialogs->MessageBoxes.clear();
    QTest::mouseClick(page.CheckButton(), Qt::LeftButton);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    // rfind with position 0 tests whether the text starts with the expected words. The message for
    // the unreachable feed goes on with a reason that is not fixed here.
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind(c.Shown, 0), 0u) << fDialogs->MessageBoxes[0].Text;
  }
  // Each check asks its feed once. A repeated or a skipped request would show in these counts.
  EXPECT_EQ(newerFeed.Requests().size(), 1u);
  EXPECT_EQ(sameFeed.Requests().size(), 1u);
}

// Adds files to the root folder that a backup has to take and others it has to leave out. The
// hidden ini file and the two standard files belong in the archive; the file in the subfolder and
// the foreign event list do not.
class ConfigBackupTest : public CoreConfigPagesTest {
protected:
  void SetUp() override {
    CoreConfigPagesTest::SetUp();
    Config()->WriteString("Skarvel", "General", "InstanceName", "Studio A");
    // The backup works on the files on disk, so the instance name has to be written out before a
    // test makes an archive.
    Config()->Flush();
    std::ofstream(fRoot / "config" / ".hidden.ini") << "[x]\ny=1\n";
    fs::create_directories(fRoot / "config" / "sub");
    std::ofstream(fRoot / "config" / "sub" / "inner.ini") << "left out";
    std::ofstream(fRoot / "standard.skt") << "template";
    std::ofstream(fRoot / "standard0.ske") << "events";
    std::ofstream(fRoot / "other.ske") << "not ours";
  }
  // The file dialogs answer with iFile; the titles are recorded.
  void AnswerFileDialogs(const std::string& iFile) {
    // The name is captured by value because the runner is called after this method has returned.
    // An empty name answers as a cancelled dialog. TearDown clears the runner, so its use of this
    // fixture ends with the test.
    SetFileDialogRunner([this, iFile](const TFileDialogRequest& iRequest) {
      fRequests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !iFile.empty();
      if (answer.Accepted) answer.Files = {iFile};
      return answer;
    });
  }
  std::vector<TFileDialogRequest> fRequests;
};

TEST_F(ConfigBackupTest, BackupAndRestoreRoundTripTheRootFolder) {
  const std::string archive = (fRoot / "backup.zip").string();
  TBackupRestoreConfigPageForm page(nullptr, *fInstance, false);
  int closes = 0;
  // Counts how often the page asks its host to close. It must do so after a successful restore,
  // and neither after a backup nor after a declined or failed restore.
  page.SetOnRequestClose([&](TBaseConfigPageForm*) { ++closes; });
  AnswerFileDialogs(archive);
  QTest::mouseClick(page.BackupButton(), Qt::LeftButton);
  ASSERT_EQ(fRequests.size(), 1u);
  EXPECT_TRUE(fRequests[0].Save);
  EXPECT_EQ(fRequests[0].Title, "Backup Configuration");
  EXPECT_EQ(fRequests[0].DefaultName, "config-20261212120000.zip");
  const auto entries = ReadConfigBackupEntries(archive);
  // The set serves the lookups by name. The vector keeps the order of the archive, which the check
  // of the last entry needs.
  const std::set<std::string> names(entries.begin(), entries.end());
  EXPECT_TRUE(names.count("config/Skarvel.ini"));
  EXPECT_TRUE(names.count("config/.hidden.ini"));
  EXPECT_TRUE(names.count("standard.skt"));
  EXPECT_TRUE(names.count("standard0.ske"));
  EXPECT_FALSE(names.count("config/sub/inner.ini"));
  EXPECT_FALSE(names.count("other.ske"));
  EXPECT_EQ(entries.back(), "standard0.ske");  // templates, then event lists
  // Every entry is deflated (method 8 in each central directory record).
  const std::string bytes = File(archive);
  // The four bytes searched for open a central directory record, and the compression method is a
  // two-byte field at offset 10 of it, low byte first. The search goes on 4 bytes later, past the
  // signature just found.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    EXPECT_EQ(bytes[at + 10], 8);

  // Damage the configuration, then restore it: the cancelled question changes nothing.
  const std::string before = File(fRoot / "config" / "Skarvel.ini");
  // Overwrites the file on disk directly, past the running instance, so that the restore has a
  // difference to undo.
  std::ofstream(fRoot / "config" / "Skarvel.ini") << "[General]\nInstanceName=broken\n";
  fs::remove(fRoot / "standard.skt");
  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::mouseClick(page.RestoreButton(), Qt::LeftButton);
  // Declining leaves everything as it is: no request to close, and the removed template is still
  // missing.
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(fs::exists(fRoot / "standard.skt"));
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text,
            "Are you sure that you want to import the configuration from " + archive +
                "? This will overwrite the current configuration.");
  // No is the preselected button, so confirming the box without reading it does not overwrite the
  // configuration.
  EXPECT_EQ(fDialogs->MessageBoxes.back().DefaultButton, mrNo);
  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(page.RestoreButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  // Compared byte for byte with the text read before the damage, so the restore has to bring back
  // the whole file and not just the instance name.
  EXPECT_EQ(File(fRoot / "config" / "Skarvel.ini"), before);
  EXPECT_EQ(File(fRoot / "standard.skt"), "template");
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text.rfind("Configuration files have been imported successfully.", 0), 0u);
}

// A ZIP of stored entries with the names given.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& iEntries) {
  // Writes the lowest n bytes of v, low byte first, as ZIP stores its numbers. 0x04034b50 with n =
  // 4 becomes the bytes 50 4B 03 04, and 20 with n = 2 becomes 14 00.
  auto put = [](std::string& o, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  std::string zip, directory;
  for (const auto& [name, content] : iEntries) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const unsigned char*>(content.data()), static_cast<unsigned>(content.size())));
    // Has to be taken before the local header is appended: the central record points back to where
    // that header starts.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    // The local header and the central record share most of their fields in the same order. One
    // pass therefore writes both, the first into the archive and the second into a directory that
    // is appended at the end. The fields that only the central record has are written under
    // central.
    for (std::string* o : {&zip, &directory}) {
      const bool central = o == &directory;
      put(*o, central ? 0x02014b50 : 0x04034b50, 4);
      // The central record names the version that made the entry before the version needed to
      // extract it; the local header has only the latter.
      if (central) put(*o, 20, 2);
      put(*o, 20, 2);
      // From here come the flags, then method 0 for stored content, then time and date together as
      // four zero bytes.
      put(*o, 0, 2);
      put(*o, 0, 2);
      put(*o, 0, 4);
      put(*o, crc, 4);
      // The compressed and the uncompressed size. They are equal because the content is stored as
      // it is.
      put(*o, static_cast<uint32_t>(content.size()), 4);
      put(*o, static_cast<uint32_t>(content.size()), 4);
      put(*o, static_cast<uint32_t>(name.size()), 2);
      // The length of the extra field. It has to stand between the name's length and whatever
      // follows, although no extra field is written.
      put(*o, 0, 2);
      if (central) {
        // Comment length, disk number, internal and external attributes, all zero, then the offset
        // of the local header. A reader goes by position, so each field has to keep its width even
        // when it is empty.
        put(*o, 0, 2);
        put(*o, 0, 2);
        put(*o, 0, 2);
        put(*o, 0, 4);
        put(*o, offset, 4);
      }
      *o += name;
      // Only the local header is followed by the content; the central record ends with the name.
      if (!central) *o += content;
    }
  }
  // The start of the directory, taken before it is appended, because the end record has to name
  // it.
  const uint32_t at = static_cast<uint32_t>(zip.size());
  zip += directory;
  // The end record: signature, two disk numbers written as one group of four zero bytes, the entry
  // count for this disk and in total, the directory's size and start, and an empty comment. Both
  // counts are the same since there is one disk.
  put(zip, 0x06054b50, 4);
  put(zip, 0, 4);
  put(zip, static_cast<uint32_t>(iEntries.size()), 2);
  put(zip, static_cast<uint32_t>(iEntries.size()), 2);
  put(zip, static_cast<uint32_t>(directory.size()), 4);
  put(zip, at, 4);
  put(zip, 0, 2);
  return zip;
}

TEST_F(ConfigBackupTest, RestoreRefusesEntriesOutsideTheRootFolderAndWritesNothing) {
  const std::string before = File(fRoot / "config" / "Skarvel.ini");
  // Different ways for a name to leave the root folder: a parent step at the start, an absolute
  // path, a parent step behind a valid folder, a drive letter, and backslashes as separators.
  const std::string names[] = {"../escaped.ini", "/tmp/absolute.ini", "config/../../escaped.ini", "C:/win.ini",
                               "config\\..\\..\\escaped.ini"};
  for (const std::string& evil : names) {
    SCOPED_TRACE(evil);
    const fs::path archive = fRoot / "evil.zip";
    // The valid entry comes first on purpose. If the restore wrote entries as it read them,
    // Skarvel.ini would already be changed when the second name is refused, so the names have to
    // be checked before anything is written.
    std::ofstream(archive, std::ios::binary) << StoredZip({{"config/Skarvel.ini", "[x]\n"}, {evil, "owned"}});
    EXPECT_THROW(RestoreConfigBackup(archive.string(), fRoot.string()), Exception);
    EXPECT_EQ(File(fRoot / "config" / "Skarvel.ini"), before);
    EXPECT_FALSE(fs::exists(fRoot.parent_path() / "escaped.ini"));
  }
  // Through the page the refusal is shown and the window stays open.
  TBackupRestoreConfigPageForm page(nullptr, *fInstance, false);
  int closes = 0;
  page.SetOnRequestClose([&](TBaseConfigPageForm*) { ++closes; });
  // The archive left by the last round of the loop is used again, so this is the name with
  // backslashes.
  AnswerFileDialogs((fRoot / "evil.zip").string());
  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(page.RestoreButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 0);
  EXPECT_NE(fDialogs->MessageBoxes.back().Text.find("outside the root folder"), std::string::npos);
  // A stored archive of plain entries restores.
  std::ofstream(fRoot / "plain.zip", std::ios::binary) << StoredZip({{"config/extra.ini", "[a]\nb=c\n"}});
  // The restore returns the names of the entries it wrote. This also shows that the archives built
  // here are readable, so the refusals above are due to the names and not to a malformed file.
  EXPECT_EQ(RestoreConfigBackup((fRoot / "plain.zip").string(), fRoot.string()),
            std::vector<std::string>{"config/extra.ini"});
  EXPECT_EQ(File(fRoot / "config" / "extra.ini"), "[a]\nb=c\n");
}

TEST_F(ConfigBackupTest, AFailedBackupLeavesTheEarlierArchiveWhole) {
  const std::string archive = (fRoot / "backup.zip").string();
  WriteConfigBackup(fRoot.string(), archive);
  const std::string first = File(archive);
  // A configuration file that cannot be read stops the backup.
  fs::permissions(fRoot / "config" / "Skarvel.ini", fs::perms::none);
  // Some accounts, such as root, can read a file whatever its permissions say. The failure cannot
  // be produced there, so the test is skipped.
  if (std::ifstream(fRoot / "config" / "Skarvel.ini").good()) GTEST_SKIP() << "running with rights to read anything";
  EXPECT_THROW(WriteConfigBackup(fRoot.string(), archive), Exception);
  // The permissions are given back once the backup has failed, so that the file is usable again
  // for whatever comes after.
  fs::permissions(fRoot / "config" / "Skarvel.ini", fs::perms::owner_read | fs::perms::owner_write);
  // The earlier archive has to be unchanged to the byte, so a backup may replace it only after the
  // new one is complete.
  EXPECT_EQ(File(archive), first);
}

// ---------------------------------------------------------------- playout window pages

TEST_F(CoreConfigPagesTest, CartwallGeneralPageDeclaresTheGridAndStoresThePosition) {
  auto cartwall = std::make_shared<TRecordingCartwallModule>();
  // The page looks for the cartwall module among the modules of the instance. The recorder has to
  // be in that list before the page is made.
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(cartwall);
  Config()->WriteOnOff("gui", "Cartwall", "OwnWindow", true);
  Config()->WriteInteger("gui", "Cartwall", "Monitor", 30);
  auto page = std::make_unique<TCartwallGeneralConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(page->Position()->currentIndex(), page->Position()->count() - 1);  // beyond the monitors: the last
  EXPECT_EQ(page->PlayerCount()->text(), "= 3 players");
  EXPECT_EQ(page->TimeFormat()->currentText().toStdString(), TimeFormatChoices()[0].Caption);  // "hh:n!n:ss"
  EXPECT_EQ(page->TimeFormat()->count(), 6);
  page->TimeFormat()->setCurrentIndex(3);  // picked by its caption, stored as "hh:nn:ss"
  page->GridWidth()->setValue(32);
  page->GridHeight()->setValue(32);
  // The text is the product of width and height, 32 * 32 = 1024, and follows the spin boxes at
  // once.
  EXPECT_EQ(page->PlayerCount()->text(), "= 1024 players");
  ASSERT_FALSE(cartwall->Counts.empty());
  // Changing width and height one after the other may report a grid in between, so only the last
  // count is checked.
  EXPECT_EQ(cartwall->Counts.back(), 1024);
  page->Numbering()->setCurrentIndex(cnTopToBottom);
  page->StartMode()->setCurrentIndex(oamPFL);
  EXPECT_EQ(page->StartMode()->count(), 3);
  page->EOFWarning()->setValue(15);
  page->FadeDuration()->setValue(1200);
  page->RampFormat()->setCurrentText("s.z");
  Tick(*page->Options(), cwwoAlwaysOnTop, true);
  page->Position()->setCurrentIndex(0);
  page->Enabled()->setChecked(false);
  SaveAndRestart(page);
  EXPECT_EQ(Config()->ReadString("Skarvel", "Cartwall", "Numbering", ""), "TopToBottom");
  EXPECT_EQ(Config()->ReadString("Skarvel", "Cartwall", "DefaultOnAirMode", ""), "PFL");
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "Cartwall", "EOFWarning", 0), 15);
  EXPECT_EQ(Config()->ReadInteger("Skarvel", "Cartwall", "FadeDuration", 0), 1200);
  EXPECT_EQ(Config()->ReadString("gui", "Cartwall", "TimeFormatRamp", ""), "s.z");
  EXPECT_EQ(Config()->ReadString("gui", "Cartwall", "TimeFormatRemain", ""), "hh:nn:ss");
  EXPECT_EQ(Config()->ReadString("gui", "Cartwall", "AlwaysOnTop", ""), "on");
  EXPECT_FALSE(Config()->ReadOnOff("gui", "Cartwall", "OwnWindow", true));
  // The first position means no window of its own. The save therefore switches OwnWindow off and
  // removes the Monitor key, so the old 30 does not stay behind.
  EXPECT_EQ(Config()->ReadString("gui", "Cartwall", "Monitor", "missing"), "missing");
  // The playout reads the grid: switched off, no cart players.
  EXPECT_EQ(fInstance->GetService<IPlayoutLayout>()->GetPlayoutConfig().CartPlayerCount, 0);
  // Only the switch is changed. The grid was saved although the cartwall was disabled, so the next
  // start comes up with 1024 players again.
  Config()->WriteOnOff("Skarvel", "Cartwall", "Enabled", true);
  Config()->Flush();
  fInstance.reset();
  fInstance = NewInstance();
  EXPECT_EQ(fInstance->GetService<IPlayoutLayout>()->GetPlayoutConfig().CartPlayerCount, 1024);
}

TEST_F(CoreConfigPagesTest, OptionPagesWriteEveryOfferedMemberWithTheirPrefixes) {
  auto cartwall = std::make_unique<TCartwallOptionsConfigPageForm>(nullptr, *fInstance, false);
  auto progress = std::make_unique<TGlobalProgressBarConfigPageForm>(nullptr, *fInstance, false);
  EXPECT_EQ(cartwall->List(0)->count(), 22);
  EXPECT_EQ(cartwall->List(1)->count(), 4);
  EXPECT_EQ(cartwall->List(2)->count(), 2);
  EXPECT_EQ(cartwall->List(3)->count(), 14);
  EXPECT_EQ(progress->Options()->count(), 5);
  Tick(*cartwall->List(0), coDragItems, true);
  Tick(*cartwall->List(1), pboNearestRamp, true);
  Tick(*cartwall->List(2), pmoVisible, true);
  // The offered waveform options are fewer than the existing ones, so the row is given as a number
  // and its caption is noted beside it.
  Tick(*cartwall->List(3), 0, false);  // "Enable waveform display"
  Tick(*progress->Options(), pboAutoHide, true);
  SaveConfigPages(*fInstance, {cartwall.get(), progress.get()});
  struct TCase {
    const char* Category;
    const char* Section;
    const char* Key;
    const char* Value;
  };
  // The rows show where each list goes. The first cartwall list uses plain names in Skarvel; the
  // others go to gui with ProgressBar, Peakmeter or Waveform in front of the name. "missing" marks
  // options that a page does not offer and must not write, while Logging and IgnoreMouseClicks
  // were not touched and are written all the same.
  const TCase cases[] = {{"Skarvel", "Cartwall", "DragItems", "on"},
                         {"Skarvel", "Cartwall", "Logging", "on"},
                         {"Skarvel", "Cartwall", "IgnoreMouseClicks", "off"},
                         {"gui", "Cartwall", "ProgressBarNearestRamp", "on"},
                         {"gui", "Cartwall", "ProgressBarAutoHide", "missing"},
                         {"gui", "Cartwall", "PeakmeterVisible", "on"},
                         {"gui", "Cartwall", "WaveformVisible", "off"},
                         {"gui", "Cartwall", "WaveformTitles", "missing"},
                         {"gui", "ProgressBar", "AutoHide", "on"},
                         {"gui", "ProgressBar", "Enabled", "off"}};
  for (const auto& c : cases)
    EXPECT_EQ(Config()->ReadString(c.Category, c.Section, c.Key, "missing"), c.Value) << c.Section << "/" << c.Key;
}

TEST_F(CoreConfigPagesTest, NumberedListsStopAtAGapAndLeaveNoStaleEntries) {
  Config()->WriteString("gui", "Cartwall Favorites", "Item0", "/srv/carts/morning.scp");
  Config()->WriteString("gui", "Cartwall Favorites", "Item1", "");
  Config()->WriteString("gui", "Cartwall Favorites", "Item2", "/srv/carts/lost.scp");
  Config()->WriteString("gui", "HotDirs", "Item0", "/srv/music");
  Config()->WriteString("gui", "HotDirs", "Item1", "/srv/jingles");
  auto favorites = std::make_unique<TCartwallFavoritesConfigPageForm>(nullptr, *fInstance, false);
  auto browser = std::make_unique<TBrowserConfigPageForm>(nullptr, *fInstance, false);
  // The empty Item1 ends the list, so Item2 is not read even though it has a value.
  EXPECT_EQ(favorites->ItemTexts(), std::vector<std::string>{"/srv/carts/morning.scp"});
  SetFileDialogRunner([](const TFileDialogRequest& iRequest) {
    EXPECT_EQ(iRequest.Title, "Load cart set");
    return TFileDialogAnswer{true, {"/srv/carts/news.skc"}, 2};
  });
  favorites->AddPage();
  SetFolderPickerRunner([](const std::string& iTitle, std::string& ioFolder) {
    EXPECT_EQ(iTitle, "Add folder");
    ioFolder = "/srv/carts/evening";
    return true;
  });
  favorites->AddFolder();
  // After the two additions the order is morning, news, evening. Swapping rows 0 and 2 gives
  // evening, news, morning.
  favorites->SwapItems(0, 2);
  EXPECT_EQ(favorites->ItemTexts(),
            (std::vector<std::string>{"/srv/carts/evening", "/srv/carts/news.skc", "/srv/carts/morning.scp"}));
  browser->Items()->item(0)->setSelected(true);
  browser->RemoveSelected();
  Tick(*browser->Options(), boOldStyle, true);
  browser->Extensions()->setText("mod xm");
  SaveConfigPages(*fInstance, {favorites.get(), browser.get()});
  // Three entries are written from Item0 on, so the gap is closed and the old Item2 is
  // overwritten.
  EXPECT_EQ(ReadNumberedList(Config(), "gui", "Cartwall Favorites").size(), 3u);
  EXPECT_EQ(Config()->ReadString("gui", "Cartwall Favorites", "Item2", ""), "/srv/carts/morning.scp");
  // With the first folder removed the second moves up to Item0. The old Item1 has to be deleted,
  // or the list would contain the folder twice.
  EXPECT_EQ(Config()->ReadString("gui", "HotDirs", "Item0", ""), "/srv/jingles");
  EXPECT_EQ(Config()->ReadString("gui", "HotDirs", "Item1", "missing"), "missing");
  EXPECT_EQ(Config()->ReadString("gui", "Browser", "OldStyle", ""), "on");
  favorites.reset();
  browser.reset();
  fInstance.reset();
  fInstance = NewInstance();
  // The extensions are separated by a space, and xm is the second of them. The factory goes by the
  // name alone here; no such file is created.
  EXPECT_TRUE(fInstance->GetFactory().IsAudioFile("/srv/music/tune.xm"));
}

// ---------------------------------------------------------------- list pages

// Instances with the core module's classes, as the programs start them.
class CoreModuleListPagesTest : public CoreConfigPagesTest {
protected:
  // As a member with an initialiser it is in place before SetUp runs, so the instance made there
  // already finds the core module's class.
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};
  void SetUp() override {
    CoreConfigPagesTest::SetUp();
    fInstance->Initialize();
  }
  void TearDown() override {
    // Finalize is the counterpart of Initialize in SetUp and has to come before the base fixture
    // releases the instance. The test for null covers a test that has already let it go.
    if (fInstance) fInstance->Finalize();
    CoreConfigPagesTest::TearDown();
  }
  template <class P>
  void SaveAndStart(std::unique_ptr<P>& ioPage) {
    // Does what SaveAndRestart does, with Finalize and Initialize around the change of instance,
    // which instances with modules need. The caller releases its own pointers into the old
    // instance first.
    SaveConfigPages(*fInstance, {ioPage.get()});
    // The page goes with the instance it served: its queue observes that instance's objects.
    ioPage.reset();
    fInstance->Finalize();
    fInstance.reset();
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  // The first offered class of the page's "Add..." whose description is iDescription.
  static int ClassIndex(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iID) {
    // Goes by the class ID, and the index found is the one AddOfClass takes. Without a match the
    // result is -1, which is no valid argument for it.
    for (size_t i = 0; i < iClasses.size(); ++i)
      if (iClasses[i]->GetClassID() == iID) return static_cast<int>(i);
    return -1;
  }
  static void SelectRow(TBaseListConfigPageForm& iPage, int iRow) {
    // Sets the current row and also selects exactly that row, dropping any earlier selection, so
    // that a following removal or configuration acts on this row alone.
    iPage.TreeView()->setCurrentIndex(iPage.TreeView()->model()->index(iRow, 0));
    iPage.TreeView()->selectionModel()->select(iPage.TreeView()->currentIndex(),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
};

TEST_F(CoreModuleListPagesTest, ModulesAreListedByIDAndAnUpgradeAsksTheHostToClose) {
  TModulesConfigPageForm modules(nullptr, *fInstance, false);
  ASSERT_EQ(modules.Modules()->topLevelItemCount(), 1);
  EXPECT_EQ(modules.Modules()->topLevelItem(0)->text(0), "Core");
  EXPECT_EQ(modules.Modules()->topLevelItem(0)->text(1), "Core Module");

  for (bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "imported" : "nothing imported");
    TUpgradeConfigPageForm upgrade(nullptr, *fInstance, false);
    std::string offeredRoot;
    // Takes the place of the migration dialog. It records the root folder it was given and answers
    // whether something was imported.
    upgrade.OfferMigration = [&](const std::string& iRoot) { return offeredRoot = iRoot, imported; };
    int closes = 0;
    upgrade.SetOnRequestClose([&](TBaseConfigPageForm*) { ++closes; });
    fDialogs->MessageBoxes.clear();
    upgrade.ImportConfiguration();
    EXPECT_EQ(offeredRoot, fInstance->GetRootFolder());
    // Only an import that took place shows a message and asks the host to close. Otherwise the
    // page stays as it is, without a box.
    EXPECT_EQ(closes, imported ? 1 : 0);
    EXPECT_EQ(fDialogs->MessageBoxes.size(), imported ? 1u : 0u);
  }
}

TEST_F(CoreModuleListPagesTest, ActionCommandsAreAddedRemovedAndSavedOnApply) {
  auto page = std::make_unique<TActionCommandsConfigPageForm>(nullptr, *fInstance, false);
  auto commands = fInstance->GetService<IActionCommandController>()->GetCommands();
  ASSERT_TRUE(page->AddButton()->isEnabled());
  page->AddOfClass(0);
  page->AddOfClass(0);
  EXPECT_EQ(commands->GetCount(), 2);  // the live list
  SelectRow(*page, 1);
  // Removing a row asks for confirmation first, so the answer has to be ready before the call.
  fDialogs->MessageBoxAnswers = {mrYes};
  page->RemoveSelected();
  EXPECT_EQ(commands->GetCount(), 1);
  // The additions and the removal already changed the running list, but the file is written only
  // by the save.
  EXPECT_FALSE(fs::exists(fRoot / "config" / "ActionCommands.json"));
  commands.reset();  // the instance's objects go with it
  SaveAndStart(page);
  EXPECT_TRUE(fs::exists(fRoot / "config" / "ActionCommands.json"));
  EXPECT_EQ(fInstance->GetService<IActionCommandController>()->GetCommands()->GetCount(), 1);
}

TEST_F(CoreModuleListPagesTest, AutoMixRulesAreEditedOnACopyThatReachesTheInstanceOnApply) {
  auto rules = fInstance->GetAutoMixRules();
  const int before = rules->GetConfig()->GetCount();
  {
    TAutoMixConfigPageForm dropped(nullptr, *fInstance, false);
    const int rule = ClassIndex(fInstance->GetFactory().GetClasses(IAutoMixRule::IID), "RampOverlay");
    ASSERT_GE(rule, 0);
    dropped.RuleForm()->AddOfClass(rule);
    // The page's list has one rule more, while the rules of the instance are checked after the
    // page is gone and still have the old count.
    EXPECT_EQ(dropped.List()->GetConfig()->GetCount(), before + 1);
  }
  EXPECT_EQ(rules->GetConfig()->GetCount(), before);  // closed without apply
  auto page = std::make_unique<TAutoMixConfigPageForm>(nullptr, *fInstance, false);
  page->RuleForm()->AddOfClass(ClassIndex(fInstance->GetFactory().GetClasses(IAutoMixRule::IID), "RampOverlay"));
  // Taken from the instance that SaveAndStart is about to replace, so it is released first and
  // fetched anew afterwards.
  rules.reset();
  SaveAndStart(page);
  EXPECT_EQ(fInstance->GetAutoMixRules()->GetConfig()->GetCount(), before + 1);
}

TEST_F(CoreModuleListPagesTest, StandardAttributesGoToTheirFileAndLeaveTheOlderFormBehind) {
  // A section in the older form, placed there so that the test can see it removed once the
  // attributes are saved to their own file.
  Config()->WriteString("gui", "Attributes", "Mood", "old form");
  auto attributes = fInstance->GetStandardAttributes();
  const int before = attributes->GetCount();
  {
    TStandardAttributesConfigPageForm dropped(nullptr, *fInstance, false);
    dropped.AddOfClass(0);
    // The page adds to its copy; the list of the instance keeps its count until the page is saved.
    EXPECT_EQ(dropped.Copy()->GetCount(), before + 1);
  }
  EXPECT_EQ(attributes->GetCount(), before);  // closed without apply
  auto page = std::make_unique<TStandardAttributesConfigPageForm>(nullptr, *fInstance, false);
  page->AddOfClass(0);
  attributes.reset();
  SaveAndStart(page);
  EXPECT_TRUE(fs::exists(fRoot / "config" / "StandardAttributes.xml"));
  EXPECT_FALSE(Config()->SectionExists("gui", "Attributes"));
  EXPECT_EQ(fInstance->GetStandardAttributes()->GetCount(), before + 1);
}

TEST_F(CoreModuleListPagesTest, StandardActionListsKeepTheirEditsAcrossTheSelectorAndSaveTogether) {
  auto page = std::make_unique<TStandardActionsConfigPageForm>(nullptr, *fInstance, false);
  // Each entry of the selector stands for one action list, and the sal members serve as its
  // indexes.
  ASSERT_EQ(page->Selector()->count(), 10);
  EXPECT_EQ(page->Selector()->itemText(salPlaylistEmpty), "When playlist runs empty during automation");
  ASSERT_TRUE(page->AddButton()->isEnabled());
  page->Selector()->setCurrentIndex(salStartup);
  page->AddOfClass(0);
  page->AddOfClass(0);
  page->Selector()->setCurrentIndex(salOnAir);
  page->AddOfClass(0);
  page->Selector()->setCurrentIndex(salStartup);  // back again: the edits are still there
  EXPECT_EQ(page->TreeView()->model()->rowCount(), 2);
  // Changing the selector does not save. The edits of both lists stay in the page until the one
  // save below writes them.
  EXPECT_FALSE(fs::exists(fRoot / "config" / "StartupActions.ska"));
  SaveAndStart(page);
  EXPECT_TRUE(fs::exists(fRoot / "config" / "StartupActions.ska"));
  EXPECT_TRUE(fs::exists(fRoot / "config" / "OnAirActions.ska"));
  EXPECT_EQ(LoadStandardActionList(*fInstance, "Startup")->GetCount(), 2);
  EXPECT_EQ(LoadStandardActionList(*fInstance, "OnAir")->GetCount(), 1);
  // A list that was not edited loads as empty, so the three additions went only to the lists that
  // were selected at the time.
  EXPECT_EQ(LoadStandardActionList(*fInstance, "Menu")->GetCount(), 0);
}

TEST_F(CoreModuleListPagesTest, AnUnreadableStandardActionFileIsRewrittenOnlyOnceItsListWasEdited) {
  const std::string damaged = "<ActionList><Action Class=";  // cut off mid-write
  struct Case {
    const char* Name;
    bool EditTheDamagedList;
  };
  for (const Case& c : {Case{"another list edited", false}, Case{"the damaged list edited", true}}) {
    SCOPED_TRACE(c.Name);
    fs::create_directories(fRoot / "config");
    // Removes what the first round saved, so that both rounds start with the same files.
    fs::remove(fRoot / "config" / "OnAirActions.ska");
    {
      std::ofstream out(fRoot / "config" / "StartupActions.ska", std::ios::binary | std::ios::trunc);
      out << damaged;
    }
    auto page = std::make_unique<TStandardActionsConfigPageForm>(nullptr, *fInstance, false);
    // The damaged file loads as an empty list and raises nothing, so an empty list alone does not
    // tell whether the file was empty or unreadable.
    EXPECT_EQ(page->ActionList(salStartup)->GetCount(), 0);
    page->Selector()->setCurrentIndex(c.EditTheDamagedList ? salStartup : salOnAir);
    page->AddOfClass(0);
    SaveAndStart(page);
    EXPECT_TRUE(fs::exists(fRoot / "config" / "StartupActions.ska"));
    if (c.EditTheDamagedList) {
      // The one action added is the whole content now: editing the list replaced the damaged file.
      EXPECT_EQ(LoadStandardActionList(*fInstance, "Startup")->GetCount(), 1);
    } else {
      // An unedited list must not be saved over its file. The page holds an empty list for it, and
      // writing that would destroy text that might still be repaired by hand.
      EXPECT_EQ(File(fRoot / "config" / "StartupActions.ska"), damaged);
      EXPECT_EQ(LoadStandardActionList(*fInstance, "OnAir")->GetCount(), 1);
    }
  }
}

TEST_F(CoreModuleListPagesTest, SystemLogDestinationsAreAddedConfiguredAndSavedAsSections) {
  auto page = std::make_unique<TSystemLogConfigPageForm>(nullptr, *fInstance, false);
  const auto classes = fInstance->GetFactory().GetClasses(ISystemLogInterface::IID);
  ASSERT_FALSE(classes.empty());
  page->Destinations()->AddOfClass(0);
  SelectRow(*page->Destinations(), 0);
  EXPECT_TRUE(page->Destinations()->ConfigureAction()->isEnabled());
  SaveAndStart(page);
  auto log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  EXPECT_EQ(log->GetLogInterfaces()->GetConfig()->GetCount(), 1);
  // Either number is accepted, so the test does not fix whether the sections are counted from 0 or
  // from 1.
  EXPECT_TRUE(Config()->SectionExists("systemlog", "SystemLogInterface0") ||
              Config()->SectionExists("systemlog", "SystemLogInterface1"));
}

// ---------------------------------------------------------------- the whole tree

TEST_F(CoreConfigPagesTest, TheMainFormShowsEveryCorePageAndCancelLeavesTheStoreUntouched) {
  // Registers each page with its own priority, as the main form finds its pages through the
  // factory. This has to happen before the form is made.
  for (const auto& entry : CorePageEntries())
    fInstance->GetFactory().RegisterClass(IConfigPageAdapter::IID, entry.Adapter(), entry.Priority);
  // Writes out anything still pending, so that a later difference in the file can come only from
  // the form.
  Config()->Flush();
  const std::string before = File(fRoot / "config" / "Skarvel.ini");
  TConfigMainForm form(*fInstance);
  form.show();
  std::set<std::string> paths;
  for (const auto& adapter : GetConfigPageAdapters(*fInstance)) paths.insert(adapter->GetConfigPath());
  // The paths are collected in a set, so equal sizes also mean that no two pages claim the same
  // path.
  EXPECT_EQ(paths.size(), CorePageEntries().size());
  // Every path's last element is a node of the tree that opens a page.
  for (const std::string& path : paths) {
    // A path is a chain of names separated by backslashes. Without one, rfind gives npos, and npos
    // + 1 wraps to 0, so the whole path is taken as the leaf.
    const std::string leaf = path.substr(path.rfind('\\') + 1);
    const auto found = form.Menu()->findItems(QString::fromStdString(leaf), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.empty()) << path;
    EXPECT_GE(ConfigPageNodeIndex(*found.front()), 0) << path;
  }
  EXPECT_EQ(form.ConfigPages().size(), CorePageEntries().size());
  // One page is changed so that Cancel has something to drop. Without this edit the unchanged file
  // would prove little.
  for (auto* page : form.ConfigPages())
    if (auto* options = dynamic_cast<TOptionsConfigPageForm*>(page)) Tick(*options->Options(), goDebugMode, true);
  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(File(fRoot / "config" / "Skarvel.ini"), before);
  // The ticked option has reached neither the file nor the running instance.
  EXPECT_FALSE(fInstance->GetOptions().Contains(goDebugMode));
}

TEST_F(CoreConfigPagesTest, AMailPortThatIsNoNumberKeepsTheMainFormOpenWithItsMessage) {
  // This is the one page registered here, which is why front() below is the mail page.
  fInstance->GetFactory().RegisterClass(IConfigPageAdapter::IID, ConfigPageAdapter<TSMTPConfigPageForm>(), 70);
  TConfigMainForm form(*fInstance);
  form.show();
  auto* page = dynamic_cast<TSMTPConfigPageForm*>(form.ConfigPages().front());
  ASSERT_NE(page, nullptr);
  page->Port()->setText("smtp");
  QTest::mouseClick(form.SaveButton(), Qt::LeftButton);
  // The form catches the exception that SaveConfigPages lets through in the mail page's own test.
  // It shows the message in a box and stays open, so the entry can be corrected.
  EXPECT_TRUE(form.isVisible());
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "The SMTP port must be a number from 1 to 65535.");
  // The port was not stored before, so a key that is still missing shows that the refused save did
  // not write it.
  EXPECT_EQ(Config()->ReadString("Skarvel", "SMTP", "Port", "missing"), "missing");
}

}  // namespace
}  // namespace skarvel::test
