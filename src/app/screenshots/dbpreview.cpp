// The database manager's preview bar and its library import preview for the
// screenshot program: a morning's songs in the library, one of them
// pre-listened half-way through on the manager's own output, and a
// catalogue's changes waiting for OK.
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/DB/DBImportPreviewForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Songs a catalogue from the music scheduling system brings that the library lacks.
constexpr TShotsSong kIncomingSongs[] = {
    {"Lantern Street", "Marla & The Lanterns", pitMusic, 221},
    {"Blue Hour Harbour", "The Northern Quay", pitMusic, 236},
    {"Quiet Engines", "Odd Remington", pitMusic, 254},
};

// Takes the length from the song's row and not from the file. That lets several songs share one
// tone, and lets an item name a file that does not exist.
IFilePlaylistItemPtr ShotsSongItem(IInstanceData& iInstance, const std::string& iFile, const TShotsSong& iSong) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(iFile);
  item->SetTitle(iSong.Title);
  item->SetArtist(iSong.Artist);
  item->SetItemType(iSong.Type);
  item->SetDuration(iSong.Duration);
  return item;
}

// Tests the condition before the time, so a condition that already holds returns true without
// running any events. Returns false once 30 seconds have passed, leaving it to the caller whether
// to go on.
bool WaitForShots(const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    RunShotsEvents(20);
  }
  return true;
}

}  // namespace

void SaveDBPreviewScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "dbpreview";
  const fs::path music = root / "Music";
  // The folders come first because an output stream does not create missing directories.
  fs::create_directories(root / "config");
  fs::create_directories(music);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // instance initializes.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // Has to be in place before the instance initializes. Declared ahead of the instance, it is also
  // destroyed after it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCoreGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  // The node the database module declares in the program.
  DeclareDBManagerPreviewNode(*instance);
  {
    const std::string file = (root / "Music.skdb").string();
    // This connection only prepares the file: schema, storage and password. The library access
    // below opens the same file through its own connection string.
    ISQLConnectionPtr sql = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    auto storage = sql->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    // The path's text has no separator at its end, so the slash is added here.
    storage->SetStringByName("l", music.string() + "/");
    storage->ExecuteUpdatePrepared();
    const std::string password = "pictures only";
    // Must come before the access is created, which logs in with the new password.
    ChangeDBAdminPassword(*instance, sql, DBDefaultAdminPassword(*instance), password);
    TDBAccessConfig config;
    config.DefaultStation = "1";
    config.DatabaseCaption = "Music Library";
    auto access = TBaseSQLDBAccess::Create(*instance, config, stSQLite,
                                           TLocalSQLDBConnection::GetConnectionString(file, "OFF", ""),
                                           TDBAuthData::NewCredentials(DB_ADMIN_USER, password), true);
    // One tone of the longest song's length under every song's name; each item keeps its own length.
    const std::string tone = (music / "tone.wav").string();
    WriteToneFile(tone, 270);
    // The previewed song has a tone of its own length.
    const std::string previewed = kMorningPlaylist[1].Title;
    // Filled in the order of kMorningPlaylist, so ids[i] is the library's ID of
    // kMorningPlaylist[i]. The selection and the import below rely on that.
    std::vector<std::string> ids;
    for (const auto& song : kMorningPlaylist) {
      // A song without an artist gets "Studio" in its place, so its file name does not start with
      // the dash.
      const fs::path songFile = music / (std::string(song.Artist[0] ? song.Artist : "Studio") + " - " + song.Title + ".wav");
      // The hard links give the other songs a file each without writing the tone again. Creating a
      // link throws if its name is taken, so the file names must differ and the folder must not
      // hold them from an earlier run.
      if (song.Title == previewed)
        WriteToneFile(songFile.string(), song.Duration);
      else
        fs::create_hard_link(tone, songFile);
      ids.push_back(access->AddPlaylistItem(ShotsSongItem(*instance, songFile.string(), song), ""));
    }

    TDBMainForm form(*instance, access);
    form.resize(1280, 720);
    form.show();
    // The list loads while events run, and the row search below would find nothing in an empty
    // model. A timeout is reported and the scene goes on.
    if (!WaitForShots([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }))
      std::cerr << "database preview: the list did not load" << std::endl;
    // "Harbour Lights" in title order, pre-listened from the middle.
    for (int row = 0; row < form.Model().rowCount(); ++row)
      if (std::to_string(form.Model().KeyAt(row)) == ids[1]) form.ItemList()->selectRow(row);
    // Works on the selected row, so the selection above has to come first.
    form.StartPFLOfSelection();
    // The position counts in thousandths of the song, which makes 500 its middle.
    form.SeekPFL(500);
    RunShotsEvents(400);
    // Called by hand so that the bar shows the position reached just before the picture.
    form.TickPFL();
    iSave(form, "database-manager-main-preview");
    form.StopPFL();

    // A catalogue's import: two library songs with new artists' spelling, three songs unknown.
    IPlaylistPtr modified = instance->GetFactory().CreatePlaylist();
    IPlaylistPtr unidentified = instance->GetFactory().CreatePlaylist();
    // Indexes into ids, so the morning playlist needs at least nine songs.
    for (size_t i : {1u, 8u}) {
      // The new artist is set on the loaded item only. Nothing here writes it back, since the
      // preview is to show it as a pending change.
      IPlaylistItemPtr item = access->CreatePlaylistItem(ids[i], false);
      item->SetArtist(item->GetArtist() + (i == 1 ? " feat. Liv Amundsen" : " & Friends"));
      modified->Add(item);
    }
    for (const auto& song : kIncomingSongs)
      unidentified->Add(
          ShotsSongItem(*instance, "/home/studio/Incoming/" + std::string(song.Artist) + " - " + song.Title + ".mp3", song));
    {
      // Created before the preview, which is given the folder's ID to preselect it.
      const std::string folder = access->CreateFolder("New Music", "");
      TDBImportPreviewForm preview(&form, unidentified, modified, access, *instance);
      preview.SetAddFolder(folder);
      preview.TypeBox()->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(pitMusic));
      preview.show();
      RunShotsEvents(100);
      iSave(preview, "database-manager-import-preview");
      preview.Tabs()->setCurrentIndex(1);
      RunShotsEvents(100);
      iSave(preview, "database-manager-import-preview-unidentified");
    }
    // The close and the events it queues are handled while the library and the instance still
    // exist. The end of the block then releases the form and the access before the instance is
    // finalized.
    form.close();
    RunShotsEvents(100);
  }
  instance->Finalize();
}

}  // namespace skarvel
