// The database manager's "VT" and "VT OPEN" inside the playout, as the
// program opens the manager beside its main window: the recorder opens for
// the hour's item at or above the focused row (A) and the one after it (B),
// records the tone input on the virtual clock, and the saved voice track
// goes into the hour right after A, customized with A (and B where it is a
// library item); with the database's voice-track import it enters the
// library first, and a failed import keeps the hour as it was unless the
// user skips the import. "VT OPEN" goes to whichever of the two windows is
// the active one.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "DB/DBSchema.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "MainFormTestSupport.h"
#include "Playlist/EnvelopeInterface.h"
#include "TranscoderTestSupport.h"
#include "VoiceTrackingTestSupport.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"

namespace skarvel::test {
namespace {

class VTDBManagerTest : public MainFormFixture, protected TDBDialogAnswers {
protected:
  TModuleClassListScope fWithVT{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                 MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TLayoutSkinModule>(),
                                 MakeModuleClass<TVTModule>(), MakeModuleClass<TVTGUIModule>()}};
  std::shared_ptr<TClockedToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;
  TDBTestDatabase fDatabase{{SQLTestSQLite, stSQLite}};
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  TDBMainForm* fManager = nullptr;
  std::string fSong1, fSong2;

  void BeforeWindow() override {
    fInput = CreateInstanceObject<TClockedToneInput>(Instance());
    fDevice = AddClockedInput(Instance(), "TONE", fInput);
    RouteVoiceTrackingForTests(Instance(), "TONE", fRoot / "voicetracks");
    auto vt = GetVTModule(Instance());
    TVTOptions options = vt->GetOptions();
    options.Exclude(vtoSaveConfirmation);
    vt->SetOptions(options);

    fConnection = fDatabase.Connect();
    CreateDatabaseSchema(fConnection, stSQLite);
    Run("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '" + Instance().GetRootFolder() + "storage/')");
    Run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
    Run("INSERT INTO folders (idx, name) VALUES (7, 'Voice Tracks')");
    fAccess = OpenAccess(false);
    fSong1 = StoreTone("Song 1");
    fSong2 = StoreTone("Song 2");
  }
  void TearDown() override {
    CloseManager();
    if (fForm)
      if (auto* recorder = dynamic_cast<TVTRecorderForm*>(fForm->VoiceTrackRecorder())) {
        recorder->OnFinished = nullptr;
        delete recorder;
      }
    fAccess.reset();
    MainFormFixture::TearDown();
    fDevice.reset();
    fInput.reset();
  }

  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }
  std::string Value(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetString(1) : std::string("(none)");
  }
  std::shared_ptr<TBaseSQLDBAccess> OpenAccess(bool iImportVoiceTracks) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    if (iImportVoiceTracks) config.Options.Include(dboImportVoiceTracks);
    return TBaseSQLDBAccess::Create(Instance(), config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  }
  std::string StoreTone(const std::string& iTitle) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(MakeToneFile(Instance().GetRootFolder() + "storage/" + iTitle + ".wav", 2.0));
    item->SetTitle(iTitle);
    item->SetDuration(2.0);
    return fAccess->AddPlaylistItem(item, "");
  }

  // The manager as the main window opens it, its playlist page shown with
  // the hour "Song 1", "Song 2" (the library's) and "Jingle" (a file of no
  // library), none of them customized.
  TDBPlaylistPage& OpenManager(const std::shared_ptr<TBaseSQLDBAccess>& iAccess) {
    CloseManager();
    fManager = new TDBMainForm(Instance(), iAccess, fForm.get());
    fManager->setWindowFlag(Qt::Window);
    fManager->show();
    TDBMainFormPages::Of(*fManager)->ShowPlaylistPage();
    TDBPlaylistPage& page = *TDBMainFormPages::Of(*fManager)->PlaylistPage();
    auto jingle = SineItem(600, 2.0);
    jingle->SetDuration(2.0);
    jingle->SetTitle("Jingle");
    IPlaylistPtr content = page.Content();
    TUpdateScope update(*content);
    content->Clear();
    content->Add(iAccess->CreatePlaylistItem(fSong1, false));
    content->Add(iAccess->CreatePlaylistItem(fSong2, false));
    content->Add(jingle);
    update.End();
    Step();
    return page;
  }
  void CloseManager() {
    if (!fManager) return;
    if (auto* page = TDBMainFormPages::Of(*fManager)->ExistingPlaylistPage())
      if (auto* recorder = dynamic_cast<TVTRecorderForm*>(page->VoiceTrackRecorder())) {
        recorder->OnFinished = nullptr;
        delete recorder;
      }
    // Its hour is the test's: nothing to save.
    if (auto* page = TDBMainFormPages::Of(*fManager)->ExistingPlaylistPage()) page->Cycle().Load(page->Slot(), 0);
    delete fManager;
    fManager = nullptr;
    Step();
  }
  void FocusRow(TDBPlaylistPage& iPage, int iRow) {
    TDBMainTextPlaylistTreeView& view = *iPage.View();
    ASSERT_TRUE(StepUntil([&] {
      view.Rows().Sync();
      return view.model()->rowCount() == iPage.Content()->GetCount();
    }));
    view.setCurrentIndex(view.model()->index(iRow, 0));
    Step();
  }
  static TVTRecorderForm* RecorderOf(QWidget* iWindow) { return dynamic_cast<TVTRecorderForm*>(iWindow); }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }

  // Runs iWork with the clock moving on a thread of its own (the recorder's
  // opening and a recording's start wait on it for the input) while this
  // thread runs the windows' events until iDone.
  void WithClock(const std::function<void()>& iWork, const std::function<bool()>& iDone) {
    std::atomic<bool> stop{false};
    std::thread clock([&] {
      while (!stop) {
        fDriver->Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    iWork();
    for (int i = 0; i < 5000 && !iDone(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stop = true;
    clock.join();
    Step();
  }
  // A command as a remote sends it: "" when it did its work, else why not.
  std::string Command(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    if (!result.Succeeded()) return result.Message();
    // The wait takes the outcome once: it waits on a thread of its own.
    std::atomic<bool> done{false};
    bool handled = false;
    std::thread waiter([&] {
      handled = result.WaitHandled(20000);
      done = true;
    });
    WithClock([] {}, [&] { return done.load(); });
    waiter.join();
    return handled ? result.Message() : "not handled";
  }
  // The clock moves in 10 ms steps with the windows' events run.
  void Play(int iMilliseconds) {
    for (int i = 0; i < iMilliseconds / 10; ++i) {
      fDriver->Advance(10);
      Settle();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  void Activate(QWidget* iWindow) {
    QApplication::setActiveWindow(iWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(iWindow));
  }
  // "VT" on the page, half a second of voice, saved under iTitle.
  void RecordVoiceTrack(TDBPlaylistPage& iPage, const std::string& iTitle) {
    ASSERT_TRUE(iPage.VoiceTrackingAction()->isVisible());
    ASSERT_TRUE(iPage.VoiceTrackingAction()->isEnabled());
    WithClock([&] { iPage.VoiceTrackingAction()->trigger(); }, [&] { return iPage.VoiceTrackRecorder() != nullptr; });
    TVTRecorderForm* form = RecorderOf(iPage.VoiceTrackRecorder());
    ASSERT_NE(form, nullptr);
    fInput->Level = 0.5f;
    EXPECT_EQ(Command("VT PLAYER A VOLUME -10"), "");
    EXPECT_EQ(Command("VT RECORD START"), "");
    Play(500);
    EXPECT_EQ(Command("VT RECORD STOP"), "");
    form->TitleEdit()->clear();
    QTest::keyClicks(form->TitleEdit(), QString::fromStdString(iTitle));
    EXPECT_EQ(Command("VT SAVE"), "");
    Play(200);
    EXPECT_EQ(iPage.VoiceTrackRecorder(), nullptr);
  }
};

// What becomes of a saved take, with and without the import into the library.
TEST_F(VTDBManagerTest, ASavedTakeGoesInRightAfterACustomizedAndIntoTheLibraryWhenTheDatabaseAsks) {
  enum TImport { imNone, imImported, imCancelled };
  struct TCase {
    const char* Name;
    int FocusedRow;
    TImport Import;
    std::string Folder;       // the station's "VoiceTrackImportFolder"; empty: not set
    TModalResult SkipAnswer;  // to "Do you really want to skip the import to the library?"
    std::vector<std::string> Hour;
    std::vector<bool> Customized;
    std::string LibraryFolder;  // of the imported voice track; empty: none, "-": not imported
  };
  const TCase cases[] = {
      {"between two library items, no import", 0, imNone, "", mrNone,
       {"Song 1", "Link", "Song 2", "Jingle"}, {true, true, true, false}, "-"},
      {"before an item of no library", 1, imNone, "", mrNone,
       {"Song 1", "Song 2", "Link", "Jingle"}, {false, true, true, false}, "-"},
      {"imported into the station's folder", 1, imImported, "7", mrNone,
       {"Song 1", "Song 2", "Link", "Jingle"}, {false, true, true, false}, "7"},
      {"imported, unsorted by default", 0, imImported, "", mrNone,
       {"Song 1", "Link", "Song 2", "Jingle"}, {true, true, true, false}, ""},
      {"import cancelled, skipped", 0, imCancelled, "", mrYes,
       {"Song 1", "Link", "Song 2", "Jingle"}, {true, true, true, false}, "-"},
      {"import cancelled, not skipped", 0, imCancelled, "", mrNo,
       {"Song 1", "Song 2", "Jingle"}, {false, false, false}, "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run("DELETE FROM station_config WHERE name='VoiceTrackImportFolder'");
    if (!c.Folder.empty()) fAccess->SetStationConfigValue("1", "VoiceTrackImportFolder", c.Folder);
    const std::string itemsBefore = Value("SELECT COUNT(*) FROM items");
    TDBPlaylistPage& page = OpenManager(OpenAccess(c.Import != imNone));
    FocusRow(page, c.FocusedRow);
    std::vector<std::string> importedFiles;
    Answer({[&](QDialog& d) {
      auto& import = dynamic_cast<TDBImportFilesForm&>(d);
      for (int i = 0; i < import.FileList()->count(); ++i)
        importedFiles.push_back(import.FileList()->item(i)->text().toStdString());
      if (c.Import == imCancelled) return static_cast<int>(QDialog::Rejected);
      import.ImportButton()->click();
      return import.result();
    }});
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {c.SkipAnswer};
    RecordVoiceTrack(page, "Link");

    IPlaylistPtr hour = page.Content();
    EXPECT_EQ(Titles(hour), c.Hour);
    ASSERT_EQ(hour->GetCount(), static_cast<int>(c.Customized.size()));
    for (int i = 0; i < hour->GetCount(); ++i)
      EXPECT_EQ(hour->GetItem(i)->GetCustomized(), c.Customized[static_cast<size_t>(i)]) << "row " << i;
    EXPECT_EQ(fAnswered, c.Import == imNone ? 0u : 1u) << "the import dialog";
    EXPECT_TRUE(fUnexpected.empty());
    const std::vector<std::string> asked = fDialogs->MessageTexts();
    if (c.Import == imCancelled) {
      EXPECT_EQ(asked, (std::vector<std::string>{"Do you really want to skip the import to the library?"}));
      EXPECT_EQ(fDialogs->MessageBoxes.at(0).DefaultButton, mrNo);
    } else {
      EXPECT_TRUE(asked.empty());
    }
    // A (the focused item) took the recorder's ducking, whether the voice went in or not.
    EXPECT_GT(hour->GetItem(c.FocusedRow)->GetVolumeEnvelope()->GetCount(), 0);
    if (hour->GetCount() == 3) {
      EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), itemsBefore);
      continue;
    }
    auto voice = std::dynamic_pointer_cast<IFilePlaylistItem>(hour->GetItem(c.FocusedRow + 1));
    ASSERT_TRUE(voice);
    EXPECT_TRUE(std::filesystem::exists(voice->GetFilename())) << voice->GetFilename();
    if (c.LibraryFolder == "-") {
      // The voice stays in the recorder's output folder, no library item.
      EXPECT_EQ(voice->GetFilename().rfind((fRoot / "voicetracks").string(), 0), 0u) << voice->GetFilename();
      EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), itemsBefore);
      continue;
    }
    // The library's item, read back from the database, with the recorder's file in its storage.
    ASSERT_EQ(importedFiles.size(), 1u);
    EXPECT_EQ(importedFiles[0].rfind((fRoot / "voicetracks").string(), 0), 0u) << importedFiles[0];
    const std::string id = Value("SELECT idx FROM items WHERE title='Link'");
    EXPECT_EQ(voice->GetDatabaseID(), id);
    EXPECT_EQ(voice->GetDatabase(), fAccess->GetDatabaseUniqueID());
    EXPECT_EQ(Value("SELECT storage FROM items WHERE idx=" + id), "1");
    EXPECT_EQ(voice->GetFilename().rfind(Instance().GetRootFolder() + "storage/", 0), 0u) << voice->GetFilename();
    EXPECT_EQ(Value("SELECT folder FROM item_folders WHERE item=" + id),
              c.LibraryFolder.empty() ? "(none)" : c.LibraryFolder);
    Run("DELETE FROM item_folders WHERE item=" + id);
    Run("DELETE FROM items WHERE idx=" + id);
  }
}

// A take saved in the playout window: the first connected database that
// imports the voice tracks recorded there takes the voice into the library,
// for its default station and into that station's voice-track folder; the
// playlist keeps the recorder's item. A database without the option, or
// one that is not connected, is passed over.
TEST_F(VTDBManagerTest, ATakeOfThePlayoutWindowGoesIntoTheLibraryOfTheDatabaseThatAsks) {
  fAccess->SetStationConfigValue("1", "VoiceTrackImportFolder", "7");
  auto connect = [&](const std::string& iFile, bool iImport, bool iConnected) {
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    database->SetDatabaseID(Value("SELECT value FROM config WHERE name='dbid'"));
    database->SetFilename(iFile);
    database->SetDefaultStation("1");
    TDBOptions options = database->GetOptions();
    database->SetOptions(iImport ? options.Include(dboImportVoiceTracksPlayout)
                                 : options.Exclude(dboImportVoiceTracksPlayout));
    if (iConnected) database->SetActiveSync();
    Instance().GetDatabases()->Add(database);
    return database;
  };
  // Not connected (no such file), though it asks; then one that does not ask; then the one.
  auto missing = connect((fRoot / "missing" / "gone.skdb").string(), true, false);
  auto quiet = connect(fDatabase.Filename(), false, true);
  auto importing = connect(fDatabase.Filename(), true, true);
  ASSERT_EQ(importing->GetState(), dsConnected) << importing->GetErrorMessage();
  ASSERT_NE(missing->GetState(), dsConnected);

  auto control = PlaylistOfABC();
  TPlaybackTreeView* view = fForm->LastFocusedTreeView();
  ASSERT_TRUE(view);
  view->setCurrentIndex(view->model()->index(0, 0));
  Step();
  const std::string itemsBefore = Value("SELECT COUNT(*) FROM items");
  for (const bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "imported" : "import cancelled");
    std::vector<std::string> importedFiles;
    Answer({[&](QDialog& d) {
      auto& import = dynamic_cast<TDBImportFilesForm&>(d);
      for (int i = 0; i < import.FileList()->count(); ++i)
        importedFiles.push_back(import.FileList()->item(i)->text().toStdString());
      if (!imported) return static_cast<int>(QDialog::Rejected);
      import.ImportButton()->click();
      return import.result();
    }});
    const int before = control->GetCount();
    WithClock([&] { fForm->Action(maVoiceTracking)->trigger(); },
              [&] { return fForm->VoiceTrackRecorder() != nullptr; });
    TVTRecorderForm* form = RecorderOf(fForm->VoiceTrackRecorder());
    ASSERT_NE(form, nullptr);
    fInput->Level = 0.5f;
    EXPECT_EQ(Command("VT RECORD START"), "");
    Play(500);
    EXPECT_EQ(Command("VT RECORD STOP"), "");
    form->TitleEdit()->clear();
    QTest::keyClicks(form->TitleEdit(), "Link");
    EXPECT_EQ(Command("VT SAVE"), "");
    Play(200);
    ASSERT_EQ(fForm->VoiceTrackRecorder(), nullptr);

    // The playlist has the recorder's voice track right after A either way.
    ASSERT_EQ(control->GetCount(), before + 1);
    auto voice = std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(1));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->GetTitle(), "Link");
    EXPECT_EQ(voice->GetFilename().rfind((fRoot / "voicetracks").string(), 0), 0u) << voice->GetFilename();
    EXPECT_EQ(fAnswered, 1u) << "one import dialog";
    EXPECT_TRUE(fUnexpected.empty());
    ASSERT_EQ(importedFiles.size(), 1u);
    EXPECT_EQ(importedFiles[0].rfind((fRoot / "voicetracks").string(), 0), 0u) << importedFiles[0];
    if (!imported) {
      EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), itemsBefore);
      continue;
    }
    const std::string id = Value("SELECT idx FROM items WHERE title='Link'");
    ASSERT_NE(id, "(none)");
    EXPECT_EQ(Value("SELECT folder FROM item_folders WHERE item=" + id), "7");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), std::to_string(std::stoi(itemsBefore) + 1));
  }
  Instance().GetDatabases()->Clear();
  Step();
}

// "VT OPEN" from a remote: the active one of the two windows opens the
// recorder, the database manager on its playlist page; with another window
// active it is refused and says why.
TEST_F(VTDBManagerTest, VTOpenActsInTheActiveOfTheMainWindowAndTheDatabaseManager) {
  auto control = PlaylistOfABC();
  TDBPlaylistPage& page = OpenManager(fAccess);
  FocusRow(page, 1);
  TPlaybackTreeView* view = fForm->LastFocusedTreeView();
  ASSERT_TRUE(view);
  view->setCurrentIndex(view->model()->index(0, 0));
  Step();
  QDialog other(fForm.get());
  other.setWindowFlag(Qt::Window);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  struct TCase {
    const char* Name;
    QWidget* Active;
    bool InManager;  // else in the main window; neither with a reason
    std::string Reason;
    std::string A, B;
  } cases[] = {
      {"another window", &other, false,
       "Command \"VT OPEN\" failed: The voice-track recorder opens only while the main window or the database "
       "manager is the active window.",
       "", ""},
      {"the database manager", fManager, true, "", "Song 2", "Jingle"},
      {"the main window", fForm.get(), false, "", "A", "B"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Activate(c.Active);
    EXPECT_EQ(Command("VT OPEN"), c.Reason);
    TVTRecorderForm* inManager = RecorderOf(page.VoiceTrackRecorder());
    TVTRecorderForm* inMain = RecorderOf(fForm->VoiceTrackRecorder());
    TVTRecorderForm* opened = c.InManager ? inManager : inMain;
    EXPECT_EQ(c.InManager ? inMain : inManager, nullptr) << "the other window opens none";
    if (!c.Reason.empty()) {
      EXPECT_EQ(opened, nullptr);
      continue;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Recorder()->GetSlotItem(slotA)->GetTitle(), c.A);
    EXPECT_EQ(opened->Recorder()->GetSlotItem(slotB)->GetTitle(), c.B);
    if (c.InManager) {
      // Asked again while it is open: the same window comes to the front.
      Activate(fManager);
      EXPECT_EQ(Command("VT OPEN"), "");
      EXPECT_EQ(RecorderOf(page.VoiceTrackRecorder()), opened);
    }
    opened->OnFinished = nullptr;
    delete opened;
    Step();
  }
  EXPECT_TRUE(fUnexpected.empty());
}

// Without the database manager the main window serves "VT OPEN" alone; once
// the main window's host is gone the manager takes the command over.
TEST_F(VTDBManagerTest, TheManagerServesVTOpenAloneOnceTheMainWindowIsGone) {
  TDBPlaylistPage& page = OpenManager(fAccess);
  FocusRow(page, 0);
  // The manager as a window of its own, the main window gone.
  fManager->setParent(nullptr);
  fManager->setWindowFlag(Qt::Window);
  fManager->show();
  fForm->SetSessionEnding();
  fForm.reset();
  Step();
  Activate(fManager);
  EXPECT_EQ(Command("VT OPEN"), "");
  TVTRecorderForm* opened = RecorderOf(page.VoiceTrackRecorder());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Recorder()->GetSlotItem(slotA)->GetTitle(), "Song 1");
  EXPECT_EQ(opened->Recorder()->GetSlotItem(slotB)->GetTitle(), "Song 2");
}

}  // namespace
}  // namespace skarvel::test
