// The database manager's windows for the screenshot program, on a library
// of a few hundred songs in folders, made for the pictures.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAuthManager.h"
#include "DB/DBImportFiles.h"
#include "DB/DBImportSettings.h"
#include "DB/DBPermissions.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "GUI/DB/DBAdminDump.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBImportSettingsConfigForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBLoginForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMergePlaylistsForm.h"
#include "GUI/DB/DBSyncForm.h"
#include "GUI/DB/SimpleSQLConsole.h"
#include "GUI/DB/FuzzyCompareFilenamesForm.h"
#include "GUI/DB/DBManagerRunMode.h"
#include "Instance/core/Modules.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/EncoderSettings.h"

namespace skarvel {

namespace {

// Makes the library that the manager's windows are shown on, and holds the helpers other scenes
// share: OpenShotsLibrary, RegisterShotsLibraryClasses and ShotsSilentDialogs.
// SaveDBManagerScreenshots opens one library and walks through the windows block by block, so a
// form is destroyed before the next is built while the database access lives through all of them.
// Storages, folders and songs are referred to by row number and by computed names, so a change to
// the order or the formulas in FillShotLibrary reaches the later blocks.
const char* const ShotArtists[] = {"Mara Lindqvist", "The Harbour Lights", "Jonas Feld", "Ruby Kestrel",
                                   "Northbound Trio", "Elena Sorrow", "Copper Sky", "Dean Alvarado",
                                   "The Quiet Hours", "Lotte Brandt", "Saltwater Kings", "Amir Haddad"};
const char* const ShotWords[] = {"Midnight", "Harbour", "Summer", "Paper", "Golden", "River", "Neon", "Silver",
                                 "Morning", "Wild", "Northern", "Velvet", "Electric", "Lonely", "Open"};
const char* const ShotNouns[] = {"Road", "Heart", "Lights", "Rain", "Garden", "Train", "Sky", "Letters",
                                 "Fire", "Dreams", "Coast", "Radio"};

// Turns the event loop until the condition holds, for at most 30 seconds, and does not tell the
// caller which of the two ended it.
void ProcessUntil(const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!iDone() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Folders "Music" (with "Rock", "Pop", "Jazz", "Rock/Classics"), "Jingles"
// and "News"; 360 songs with their artists, durations and dates.
void FillShotLibrary(const ISQLConnectionPtr& iConnection, const std::string& iStorage) {
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  auto storage = iConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
  storage->SetStringByName("l", iStorage);
  storage->ExecuteUpdatePrepared();
  // The value is the number of the storage inserted just before, the first in its table. The
  // jingles' storage that follows becomes number 2.
  run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
  // The station's jingles beside the music, and the archive on the web.
  auto jingles = iConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Jingles', :l)");
  // Two steps up are needed because of the slash at the end: "/a/Music/" gives "/a/Music" and then
  // "/a", so the result is "/a/Jingles/".
  jingles->SetStringByName("l", std::filesystem::path(iStorage).parent_path().parent_path().string() + "/Jingles/");
  jingles->ExecuteUpdatePrepared();
  run("INSERT INTO storages (name, defaultLocation) VALUES ('Web Archive', 'https://archive.example.org/audio/')");
  for (const char* folder : {"Music", "Jingles", "News"})
    run(std::string("INSERT INTO folders (name) VALUES ('") + folder + "')");
  // Music, Jingles and News are folders 1 to 3, so Rock, Pop and Jazz become 4, 5 and 6 inside
  // Music. Classics is then 7, inside Rock. The folder formula below depends on these numbers.
  for (const char* folder : {"Rock", "Pop", "Jazz"}) run(std::string("INSERT INTO folders (name, parent) VALUES ('") + folder + "', 1)");
  run("INSERT INTO folders (name, parent) VALUES ('Classics', 4)");
  auto item = iConnection->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype, created, updated, "
      "comment) VALUES (:title, :artist, :type, :duration, :duration, 1, :filename, 'File', :created, :created, :comment)");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
  iConnection->BeginTransaction();
  for (int i = 0; i < 360; ++i) {
    const bool jingle = i % 30 == 29;
    // Seven steps at a time through twelve artists reaches all of them before one comes back. Row
    // 100 gives 700 % 12 = 4, "Northbound Trio".
    const std::string artist = jingle ? "Station ID" : ShotArtists[(i * 7) % 12];
    // The word changes with the row and the noun after fifteen rows: row 100 has word 10 and noun
    // 6, "Northern Sky". Words and nouns repeat after 180 rows, and so do the artists, so row 210
    // has the title, artist and filename of row 30. The twelve jingles, rows 29 to 359, are
    // numbered 1 to 12.
    const std::string title = jingle ? "Top of the Hour " + std::to_string(i / 30 + 1)
                                     : std::string(ShotWords[i % 15]) + " " + ShotNouns[(i / 15) % 12];
    item->SetStringByName("title", title);
    item->SetStringByName("artist", artist);
    item->SetStringByName("type", jingle ? "Jingle" : "Music");
    // Seconds: 8 to 14 for a jingle, 150 to 319 for a song.
    item->SetFloatByName("duration", jingle ? 8 + i % 7 : 150 + (i * 37) % 170);
    item->SetStringByName("filename", artist + " - " + title + ".mp3");
    // The time is counted in days, so a row is 16 hours 48 minutes younger than the one before it.
    // The same parameter fills created and updated.
    item->SetTimestampByName("created", 46000 + i * 0.7);
    item->SetStringByName("comment", i % 9 == 0 ? "Radio edit" : "");
    const int64_t id = item->ExecuteInsert();
    filed->SetIntByName("item", id);
    // Songs go to Rock, Pop and Jazz in turn, except that for multiples of 11 the i % 3 cancels
    // out and leaves 7, Classics. Row 22 gives 4 + 1 + 2 = 7, row 23 gives 4 + 2 = 6. Nothing is
    // filed directly under Music or News.
    filed->SetIntByName("folder", jingle ? 2 : 4 + i % 3 + (i % 11 == 0 ? 3 - i % 3 : 0));
    filed->ExecuteUpdatePrepared();
  }
  iConnection->CommitTransaction();
}

// The dialogs' answers stay out of the pictures.
class TShotsSilentDialogs : public IMessageDialogService {
 public:
  // A choice between commands counts as cancelled, so code that asks one must cope with that
  // answer.
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest&) override { return DIALOG_CANCEL_ID; }
  // The caller goes on as if the user had pressed Enter on the default button.
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override { return iRequest.DefaultButton; }
};

}  // namespace

std::shared_ptr<IMessageDialogService> ShotsSilentDialogs() { return std::make_shared<TShotsSilentDialogs>(); }

// Can be called again by each scene: a factory that already has a playlist item class is left as
// it is. The test looks at that one interface, so it stands for the whole set registered below.
void RegisterShotsLibraryClasses(IInstanceData& iInstance) {
  if (!iInstance.GetFactory().GetClasses(IPlaylistItem::IID).empty()) return;
  // Both functions fill a registry of this function, from which the five interfaces listed are
  // copied with priority 0. Whatever else they enter stays behind and goes away with the registry.
  TFactoryRegistry classes;
  RegisterPlaylistClasses(classes);
  RegisterPlaylistItemClasses(classes);
  // With the classes a user adds to the library and to playlists.
  for (const TGUID& guid : {IPlaylist::IID, IPlaylistItem::IID, IMultiPlaylist::IID, IAddablePlaylistItem::IID,
                            IDBAddablePlaylistItem::IID})
    for (const auto& c : classes.GetClasses(guid)) iInstance.GetFactory().RegisterClass(guid, c, 0);
}

// Works in two stages: a setup connection fills the new file and replaces the default
// administrator password, then the access is opened with the new one. The filename is appended to
// the root folder as it is, so that folder must end in a separator.
std::shared_ptr<TBaseSQLDBAccess> OpenShotsLibrary(IInstanceData& iInstance, const std::string& iFilename,
                                                   const std::function<void(const ISQLConnectionPtr&)>& iFill) {
  // The library's rows become items of the playlist classes, as in the program.
  RegisterShotsLibraryClasses(iInstance);
  const std::string file = iInstance.GetRootFolder() + iFilename;
  CreateLocalDatabase(file, "");
  const std::string password = "pictures only";
  {
    // The block ends the setup connection's life before the file is opened again for the returned
    // access.
    auto connection = OpenLocalDatabaseForSetup(file, "");
    iFill(connection);
    // The old password is the default that a new database starts with; the new one is the value
    // that the credentials below use.
    ChangeDBAdminPassword(iInstance, connection, DBDefaultAdminPassword(iInstance), password);
  }
  TDBAccessConfig config;
  config.DefaultStation = "1";
  config.DatabaseCaption = "Music Library";
  return TBaseSQLDBAccess::Create(iInstance, config, stSQLite,
                                  TLocalSQLDBConnection::GetConnectionString(file, "NORMAL", ""),
                                  TDBAuthData::NewCredentials(DB_ADMIN_USER, password), true);
}

void SaveDBManagerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto access = OpenShotsLibrary(iInstance, "manager.skdb", [&](const ISQLConnectionPtr& iConnection) {
    FillShotLibrary(iConnection, iInstance.GetRootFolder() + "Music/");
  });
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    TDBMainForm form(iInstance, access);
    form.show();
    // Waits for a row further down as well as for the first, since one row may have its object
    // before the other and the picture shows both.
    ProcessUntil([&] { return form.Model().Ready() && form.Model().RowObject(30) != nullptr; });
    ProcessUntil([&] { return form.Model().RowObject(0) != nullptr; });
    iSave(form, "database-manager-main");
    std::string rock;
    // Goes through the whole tree, children included, as Rock lies inside Music.
    for (QTreeWidgetItemIterator it(form.Browser()); *it; ++it)
      if ((*it)->text(0) == "Rock") form.Browser()->setCurrentItem(*it);
    ProcessUntil([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; });
    form.ItemList()->selectRow(2);
    iSave(form, "database-manager-main-folder");
    form.SearchEdit()->setText("Harbour");
    form.Search("Harbour");
    ProcessUntil([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; });
    iSave(form, "database-manager-main-search");
  }
  {
    auto music = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
    music->SetDatabaseID("MUSIC");
    music->SetCustomCaption("Music Library");
    // The first database has credentials and the second has none, so the login form gets one of
    // each kind. Neither is connected here.
    music->SetAuthData(TDBAuthData::NewCredentials("anna", "secret"));
    auto ads = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
    ads->SetDatabaseID("ADS");
    ads->SetCustomCaption("Advertising");
    TDBLoginForm login(nullptr, dboManagementLogin, {music, ads});
    iSave(login, "database-manager-login");
  }
  {
    TDBFirstDatabaseForm first(nullptr, iInstance.GetRootFolder() + "database.skdb");
    first.PasswordEdit()->setText("example");
    first.RepeatEdit()->setText("example");
    iSave(first, "database-manager-set-up-database");
  }
  {
    // These are names alone; no such files are written. The last continues the library's jingles,
    // which end at number 12.
    TDBImportFileTaskList tasks;
    for (const char* name : {"Copper Sky - Northern Lights.mp3", "Ruby Kestrel - Paper Rain.flac",
                             "Mara Lindqvist - Open Road.wav", "Station ID - Top of the Hour 13.wav"})
      tasks.AddFile("/home/studio/Incoming/" + std::string(name));
    TDBImportFilesForm import(nullptr, iInstance, access, "1", "5", false, tasks);
    iSave(import, "database-manager-import-files");
  }
  {
    // The jingles' own settings: into their storage, a dated subfolder, made MP3 when they come as anything else.
    auto settings = CreateInstanceObject<TDBImportSettings>(iInstance);
    // Storage 2 is 'Jingles', the second one FillShotLibrary inserts.
    settings->SetStorage("2");
    settings->SetStorageSubfolder("Station IDs/2026");
    settings->SetTranscodeCondition(tcOtherFormat);
    auto format = settings->GetTranscodeSettings();
    format->WriteString("AudioFormat", "MP3");
    format->WriteString("Bitrate", "256");
    // Handed back after the changes, so they count whether the getter gave out the settings
    // themselves or a copy.
    settings->SetTranscodeSettings(format);
    settings->SetItemType(pitJingle);
    settings->SetOverwritePolicy(opReplaceMetadata);
    settings->SetImportTasks({fitTags, fitNativeTags, fitDuration, fitAutoCue, fitLoudness});
    // Registered if the instance cannot create encoder settings by itself; otherwise its own class
    // is used.
    if (!iInstance.GetFactory().TryCreateObject(IFileEncoderSettings::IID, 0)) {
      // The audio module's file format, which describes the target format as in the program.
      TModuleDescription encoder;
      encoder.ProvidesClass<TBassFileEncoderSettings>(IFileEncoderSettings::IID);
      for (const auto& c : encoder.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    }
    // The editor gets a plain pointer and access keeps the ownership, so the editor must not
    // outlive it. Here it ends with the block.
    TDBImportSettingsConfigForm editor(nullptr, iInstance, settings, static_cast<TDBAccess*>(access.get()));
    editor.Load();
    iSave(editor, "database-manager-import-settings");
  }
  {
    // Folder 7 is Classics, which lies two levels down, in Rock inside Music.
    TDBSelectFolderForm picker(nullptr, ReadDBFolders(*access), "7");
    iSave(picker, "database-manager-folder-picker");
  }
  {
    TDBSelectItemForm picker(nullptr, access);
    picker.SearchEdit()->setText("Midnight");
    picker.Search();
    // "Midnight" begins 24 of the titles, those of rows 0, 15, 30 and so on, so there is a second
    // row to select below.
    ProcessUntil([&] { return picker.Model().Ready() && picker.Model().RowObject(0) != nullptr; });
    picker.List()->selectRow(1);
    iSave(picker, "database-manager-item-picker");
  }
  {
    TSelectSingleItemForm single(nullptr);
    single.SetItems({"Hour", "Music", "Transitions"});
    // Counted from 0, so this is "Music".
    single.SetItemIndex(1);
    iSave(single, "database-manager-select-item");
  }
  {
    TDBPermissions permissions;
    permissions.UserLevel = dbulManager;
    permissions.GeneralPermissions = {gpDownloadFiles};
    permissions.LibraryPermissions = {lpAddItems, lpEditItems, lpMoveItems, lpAddFolders};
    permissions.Stations = {"1", "3"};
    TDBPermissionsConfigForm editor(nullptr);
    editor.Load(permissions);
    iSave(editor, "database-manager-edit-permissions");
  }
  {
    TDBAdminDumpForm clone(nullptr, iInstance, access);
    // The path is filled in for the picture; the scene does not start the copy.
    clone.FilenameEdit()->setText("/home/studio/Backups/music-copy.skdb");
    clone.PlaylistsLimitBox()->setChecked(true);
    clone.IncludeIconsBox()->setChecked(false);
    iSave(clone, "database-manager-clone-database");
  }
  {
    // The console gets an SQL connection of its own, made for it here and not the one the access
    // works with.
    TSimpleSQLConsoleForm console(nullptr, access->CreateAdminSQLConnection());
    console.QueryEdit()->setPlainText(
        "SELECT artist, title, duration FROM items\nWHERE type = 'Music'\nORDER BY artist, title");
    console.Execute();
    iSave(console, "database-manager-sql-console");
  }
  {
    // The music folder after a reorganisation: songs moved into folders by
    // artist, some renamed on the way, one new song; the other items' files
    // are not on this computer.
    // The audio engine enters the file types it plays when it starts; this
    // instance runs without one, and the scan lists only audio files.
    for (const char* extension : {"mp3", "flac", "wav"}) iInstance.GetFactory().RegisterAudioFileExtension(extension);
    // Each renamed file is one of the library's songs ("Copper Sky - Midnight Lights.mp3" and so on).
    const std::string music = iInstance.GetRootFolder() + "Music/";
    // The names try the ways a file can differ from its row. "Midnight Lights" and "Open Road"
    // just moved, "Paper Heart" gained "(Live)", "Morning Sky" a track number, "neon heart" lost
    // its capitals and "Midnight Rian" has two letters swapped. "First Snow" uses a word that is
    // not in ShotWords, so no song matches it.
    for (const char* name :
         {"Copper Sky/Copper Sky - Midnight Lights.mp3", "Copper Sky/Copper Sky - Paper Heart (Live).mp3",
          "Jonas Feld/01 Jonas Feld - Morning Sky.mp3", "Jonas Feld/Jonas Feld - Open Road.mp3",
          "Ruby Kestrel/ruby kestrel - neon heart.mp3", "Ruby Kestrel/Ruby Kestrel - Midnight Rian.mp3",
          "Incoming/Lotte Brandt - First Snow.mp3"}) {
      // Writing the tone file needs the artist's folder to be there; folders that exist already
      // are no error.
      std::filesystem::create_directories(std::filesystem::path(music + name).parent_path());
      WriteToneFile(music + name, 0.2);
    }
    TDBSyncForm sync(nullptr, "1", access, iInstance);
    sync.Scan();
    sync.ItemTypeBox()->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(pitMusic));
    if (sync.NewFiles()->count() > 0) sync.NewFiles()->item(0)->setSelected(true);
    // Compares the start of the text, which lets an entry carry more than the filename. The loop
    // does not stop at the first hit, because rows 30 and 210 share this name; the view ends up
    // centred on the last one.
    for (int i = 0; i < sync.MissingFiles()->count(); ++i)
      if (sync.MissingFiles()->item(i)->text().startsWith("Copper Sky - Midnight Lights.mp3")) {
        sync.MissingFiles()->item(i)->setSelected(true);
        sync.MissingFiles()->scrollToItem(sync.MissingFiles()->item(i), QAbstractItemView::PositionAtCenter);
      }
    iSave(sync, "database-manager-synchronize");
    TDBSyncItemArray found, missing;
    // Asks the library for the two lists again, as the comparison needs plain names: files found
    // on the left, missing ones on the right.
    access->ScanStorage("1", found, missing);
    std::vector<std::string> left, right;
    for (const auto& f : found) left.push_back(f.Filename);
    for (const auto& m : missing) right.push_back(m.Filename);
    TFuzzyCompareFilenamesForm compare(nullptr, left, right, iInstance);
    compare.show();
    compare.AccuracySlider()->setValue(4);
    iSave(compare, "database-manager-compare-filenames");
  }
  {
    // The morning hour as loaded, as this editor changed it and as another saved it meanwhile:
    // both changed "Glass Houses", this one dropped "Slow Tide" and added "Open Windows",
    // the other put the ad break after "Sunday Drive".
    const auto song = [&](const TShotsSong& iSong) {
      // Makes a new item on each call, so the three versions of the hour share none and a changed
      // title in one does not show up in the others.
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          iInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename(iInstance.GetRootFolder() + "Music/" + iSong.Title + ".mp3");
      item->SetTitle(iSong.Title);
      item->SetArtist(iSong.Artist);
      item->SetItemType(iSong.Type);
      item->SetDuration(iSong.Duration);
      return item;
    };
    const auto side = [&](const std::function<void(const IPlaylistPtr&)>& iEdit) {
      IPlaylistPtr hour = iInstance.GetFactory().CreatePlaylist();
      for (int i = 0; i < 10; ++i) {
        auto item = song(kMorningPlaylist[i]);
        if (i == 0) {
          item->SetTiming(timHard);
          // Times are parts of a day, so this is eight o'clock.
          item->SetFixTime(8.0 / 24);
        }
        // Add returns the position, which leads to the metadata for the ID. The three versions
        // give the same ID to the same song before their edits, so an item can still be recognised
        // after its title has changed.
        hour->GetMetadata(hour->Add(item))->SetUniqueID("morning-" + std::to_string(i));
      }
      iEdit(hour);
      return hour;
    };
    // Gives the position of the first item with this title, or -1. The edits below use the result
    // unchecked, so their titles must be among the first ten songs, and a title has to be looked
    // up before it is changed.
    const auto find = [](const IPlaylistPtr& iHour, const std::string& iTitle) {
      for (int i = 0; i < iHour->GetCount(); ++i)
        if (iHour->GetItem(i)->GetTitle() == iTitle) return i;
      return -1;
    };
    TPlaylistMerger merger(iInstance, 3);
    merger.SetPlaylist(msBase, side([](const IPlaylistPtr&) {}));
    merger.SetPlaylist(msOurs, side([&](const IPlaylistPtr& iHour) {
      iHour->GetItem(find(iHour, "Glass Houses"))->SetTitle("Glass Houses (Acoustic)");
      // First and last position are the same, which removes this one item.
      iHour->DeleteRange(find(iHour, "Slow Tide"), find(iHour, "Slow Tide"));
      // Takes its number from the song's place in kMorningPlaylist, as the other side's
      // "morning-10" does, so neither clashes with "morning-0" to "morning-9" or with the other.
      iHour->GetMetadata(iHour->Add(song(kMorningPlaylist[11])))->SetUniqueID("morning-11");
    }));
    merger.SetPlaylist(msTheirs, side([&](const IPlaylistPtr& iHour) {
      iHour->GetItem(find(iHour, "Glass Houses"))->SetTitle("Glass Houses (Radio Edit)");
      // Worked out once before the insert, as the new item's metadata is then found at the same
      // position.
      const int at = find(iHour, "Sunday Drive") + 1;
      iHour->Insert(at, song(kMorningPlaylist[10]));
      iHour->GetMetadata(at)->SetUniqueID("morning-10");
    }));
    // Comes after the three versions are set, since it compares them.
    merger.Diff();
    // Settles conflicts in the state in favour of the other side, so the conflict over the items
    // themselves is left for the picture.
    merger.AutoResolve(icState, crTheirs);
    TMergePlaylistsForm form(nullptr, iInstance, merger);
    form.show();
    iSave(form, "database-manager-merge-playlists-conflict");
    // The number of rows is asked again on each pass, so the loop stays within range should a
    // resolution change it. Keeping both leaves the two versions of "Glass Houses" in the result.
    for (int r = 0; r < merger.GetCount(); ++r)
      if (merger.GetRow(r).Conflict[icItem]) form.ChooseResolution(r, crBoth);
    iSave(form, "database-manager-merge-playlists-resolved");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
