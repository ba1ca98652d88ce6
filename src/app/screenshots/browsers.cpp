// The browsers and both looks of the browser host for the screenshot
// program: a station's music folder of tone files, a playlist file, a
// recycle bin with what was taken off the playlist, and a library of the
// program's own database with songs, searched and browsed by artist. They run
// on an instance of their own in a folder below the screenshots' root.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <vector>

#include "Classes/core/TimeValues.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Browsers/DatabaseBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "platform/audio/WavWriter.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Writes a folder of tone files named after a song table, then describes the same songs to the
// program as a playlist file, a library and a recycle bin. One browser after another is opened on
// that data, given time to load and rendered, and at the end both browser host styles are filled
// with several of them. Because files, library rows and playlist lines share one naming function,
// they refer to the same songs. The instance must be initialised before the databases and windows
// exist and is finalised after they are gone.
struct TBrowserShotsSong {
  const char* Title;
  const char* Artist;
  double Seconds;
};

// Rows are picked by position further down: 0 to 5 form the playlist file, 8, 10 and 4 go to the
// recycle bin, and the first eight become the hour playlist as library ids 1 to 8. The searches
// for "Juno" and "Sails" find three songs each by artist. Reordering or renaming changes those
// pictures.
const TBrowserShotsSong kBrowserShotsSongs[] = {
    {"Harbour Lights", "The Northern Sails", 214},  {"Summer on Fire", "Mira Vale", 187},
    {"Paper Planes at Dawn", "Kestrel Avenue", 236}, {"Coming Home Tonight", "The Northern Sails", 201},
    {"Electric Bloom", "Juno Parade", 195},         {"Slow River", "Mira Vale", 248},
    {"Neon Harvest", "Juno Parade", 176},           {"The Long Way Round", "Kestrel Avenue", 222},
    {"Glasshouse", "Ada Thorne", 209},              {"Weekend Radio", "The Northern Sails", 183},
    {"Midnight Ferry", "Ada Thorne", 264},          {"Golden Hour", "Juno Parade", 191},
};

// A mono 8 kHz tone that swells and falls, as small as a song of that length can be.
void WriteBrowserShotsSong(const fs::path& iFile, double iSeconds) {
  // At 8000 samples a second and two bytes a sample, a song of 214 seconds takes 1,712,000
  // samples, or about 3.4 MB.
  const int rate = 8000;
  std::vector<int16_t> samples(static_cast<size_t>(iSeconds * rate));
  for (size_t f = 0; f < samples.size(); ++f) {
    const double t = static_cast<double>(f) / rate;
    // The loudness factor moves between 0.2 and 1.0, so the peak is 9000 and fits a 16-bit sample.
    // One swell lasts 2π × 3, about 19 seconds.
    samples[f] = static_cast<int16_t>(9000 * (0.6 + 0.4 * std::sin(t / 3)) * std::sin(2 * std::numbers::pi * 330 * t));
  }
  audio::detail::WavWriter writer(iFile.string(), rate, 1, false, false, nullptr);
  std::string error;
  // Write counts in bytes, hence the factor 2. Finish is reached after a successful Open and
  // Write; on a failure the function returns without a message and the scenes carry on.
  if (writer.Open(error) && writer.Write(samples.data(), samples.size() * 2, error)) writer.Finish(error);
}

// Spins a local event loop until the timer ends it. In that time results posted by other threads,
// timers and repaints are handled, which a single processEvents call would not wait for.
void RunBrowserShotsEvents(int iMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The name of a song's file, used wherever that file is written or referred to. Harbour Lights
// gives "The Northern Sails - Harbour Lights.wav".
std::string SongFileName(const TBrowserShotsSong& iSong) {
  return std::string(iSong.Artist) + " - " + iSong.Title + ".wav";
}

}  // namespace

// Sets up the data first and then renders each browser in a block of its own, so that a window is
// closed before the next one opens. A library that fails to connect is reported on stderr and does
// not stop the remaining pictures.
void SaveBrowserScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "browsers";
  const fs::path music = root / "Music" / "Current";
  fs::create_directories(root / "config");
  fs::create_directories(music);
  fs::create_directories(root / "Music" / "Jingles");
  fs::create_directories(root / "Music" / "Archive");
  for (const auto& song : kBrowserShotsSongs) WriteBrowserShotsSong(music / SongFileName(song), song.Seconds);
  // Puts a file that is no audio between the songs. The temporary stream closes at the end of the
  // statement, so the file is complete at once.
  std::ofstream(music / "cover.jpg") << "not audio";
  {
    // The block around this stream closes it, so the list is on disk before a browser reads it.
    std::ofstream m3u(music / "Breakfast Show 07-00.m3u");
    m3u << "#EXTM3U\n";
    for (int i = 0; i < 6; ++i) m3u << (music / SongFileName(kBrowserShotsSongs[i])).string() << "\n";
  }
  // Has to exist before the instance is made and initialised. As it is declared first, it is also
  // destroyed after the local instance pointer.
  TModuleClassListScope modules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TCoreGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  {
    // The library: the songs, with their files, in a database file of the program's own.
    const std::string file = (root / "Music.skdb").string();
    // This connection is for filling the file; the instance gets a connection object of its own
    // further down. The schema has to be created before the update and the inserts, which need its
    // tables.
    ISQLConnectionPtr sql = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    // The id written into the file is the same text that is given to the database object below;
    // change both together.
    sql->PrepareStatement("UPDATE config SET value='{5A1E0C3B-7D24-4B6E-9F81-2C3D4E5F6A7B}' WHERE name='dbid'")
        ->ExecuteUpdatePrepared();
    auto insert = sql->PrepareStatement(
        "INSERT INTO items (title, artist, type, duration, totalduration, filename, xmltype) "
        "VALUES (:t, :a, 'Music', :d, :d, :f, 'File')");
    for (const auto& song : kBrowserShotsSongs) {
      insert->SetStringByName("t", song.Title);
      insert->SetStringByName("a", song.Artist);
      // Bound as text with the fraction cut off, so 214.0 is stored from "214". As :d stands twice
      // in the statement, it fills both durations.
      insert->SetStringByName("d", std::to_string(static_cast<int>(song.Seconds)));
      insert->SetStringByName("f", (music / SongFileName(song)).string());
      insert->ExecuteUpdatePrepared();
    }
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(*instance);
    database->SetDatabaseID("{5A1E0C3B-7D24-4B6E-9F81-2C3D4E5F6A7B}");
    database->SetFilename(file);
    database->SetCustomCaption("Music Library");
    instance->GetDatabases()->Add(database);
    try {
      // Connects before going on, since the hour playlist and the browsers read from it. After a
      // failure the database stays in the list.
      database->SetActiveSync();
    } catch (const std::exception& e) {
      std::cerr << "browsers: the library does not connect: " << e.what() << std::endl;  // shown disconnected
    }
    // The hour playlist of the hour the browser opens on.
    try {
      IPlaylistPtr hour = instance->GetFactory().CreatePlaylist();
      // The ids are those of the first eight rows inserted above. The playlist is saved under the
      // start of the current hour; at 09:40 that is 09:00.
      for (int id = 1; id <= 8; ++id) hour->Add(database->CreatePlaylistItem(std::to_string(id)));
      database->SavePlaylist(hour, RoundToHour(instance->FakeNow()), 0);
    } catch (const std::exception& e) {
      std::cerr << "browsers: no hour playlist: " << e.what() << std::endl;
    }
    IPlaylistPtr bin = instance->GetRecycleBin();
    // Taken off the playlist after they played this morning.
    double started = std::floor(instance->FakeNow()) + 7.0 / 24 + 4.0 / 1440;
    // The start times run on from 07:04, each song beginning where the one before ended:
    // Glasshouse at 07:04:00, Midnight Ferry 209 seconds later at 07:07:29 and Electric Bloom
    // another 264 seconds later at 07:11:53. Dividing by 86400 turns seconds into a fraction of a
    // day.
    for (int i : {8, 10, 4}) {
      // Inserting at the count appends, so the new item is found at count - 1 right afterwards.
      bin->InsertFile(bin->GetCount(), (music / SongFileName(kBrowserShotsSongs[i])).string(), {});
      if (IPlaylistItemMetadataPtr metadata = bin->GetMetadata(bin->GetCount() - 1))
        metadata->SetStartTime(sttStarted, started);
      started += kBrowserShotsSongs[i].Seconds / 86400;
    }
    instance->GetConfig()->WriteString("gui", "HotDirs", "Item0", (root / "Music" / "Jingles").string());
    instance->GetConfig()->WriteString("gui", "HotDirs", "Item1", "+" + (root / "Music").string());

    {
      TDirectoryBrowserForm browser(nullptr, *instance, {"Current Music", nullptr, music.string(), ""});
      browser.resize(340, 420);
      browser.show();
      // The Rows flag extends the selection from the one index to its whole row, the third of the
      // list.
      browser.Tree()->selectionModel()->select(browser.Tree()->model()->index(2, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
      RunBrowserShotsEvents(100);
      iSave(browser, "browser-folder");
      // The same list in the dark skin.
      if (ISkinManagerPtr skin = GetInstanceSkinManager(*instance)) {
        skin->SetMode(smDark);
        RunBrowserShotsEvents(100);
        iSave(browser, "browser-folder-dark");
        skin->SetMode(smLight);
        RunBrowserShotsEvents(50);
      }
    }
    {
      TDirectoryTreeBrowserForm browser(nullptr, *instance, {"", nullptr, (root / "Music").string(), ""});
      browser.resize(340, 420);
      browser.show();
      // The folder's rows may arrive late, so this looks again every 25 ms, for up to 40 rounds or
      // about one second. It stops early when the folder has twelve rows, the number of songs. If
      // time runs out, the picture is taken with what is there.
      for (int i = 0; i < 40; ++i) {
        RunBrowserShotsEvents(25);
        const QModelIndex current = browser.IndexOfPath(music.string());
        if (current.isValid()) browser.Tree()->expand(current);
        if (current.isValid() && browser.Tree()->model()->rowCount(current) >= 12) break;
      }
      iSave(browser, "browser-folder-tree");
    }
    {
      TPlaylistFileBrowserForm browser(nullptr, *instance, {"", nullptr, "", (music / "Breakfast Show 07-00.m3u").string()});
      browser.resize(340, 420);
      browser.show();
      RunBrowserShotsEvents(100);
      iSave(browser, "browser-playlist-file");
    }
    {
      TRecycleBinBrowserForm browser(nullptr, *instance, {});
      browser.resize(340, 300);
      browser.show();
      RunBrowserShotsEvents(100);
      iSave(browser, "browser-recycle-bin");
    }
    {
      TClockBrowserForm browser(nullptr, *instance, {});
      browser.resize(340, 160);
      browser.show();
      RunBrowserShotsEvents(50);
      iSave(browser, "browser-clock");
    }
    {
      TCommentViewerBrowserForm browser(nullptr, *instance, {});
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->InsertFile(0, (music / SongFileName(kBrowserShotsSongs[0])).string(), {});
      // The comment has to be set before ShowCommentOf gets the playlist. The item is the one just
      // inserted, at position 0.
      items->GetItem(0)->SetComment(
          "Back-announce: new single from The Northern Sails, live at the Harbour Festival on Saturday. "
          "Cold ending - go straight into the weather.");
      browser.ShowCommentOf(items);
      browser.resize(340, 220);
      browser.show();
      iSave(browser, "browser-comment-viewer");
    }
    {
      TDatabaseBrowserForm browser(nullptr, *instance, {});
      browser.resize(340, 460);
      browser.show();
      TDatabaseTreeView& tree = *browser.TreeView();
      TDatabaseTreeModel& model = tree.Model();
      // Branches are read on the model's reader thread.
      auto expand = [&](const QModelIndex& iIndex) {
        tree.expand(iIndex);
        for (int i = 0; i < 500 && model.IsLoading(iIndex); ++i) RunBrowserShotsEvents(20);
      };
      // With no database in the tree nothing is opened and the picture shows it as it is.
      if (model.rowCount() > 0) {
        const QModelIndex top = model.index(0, 0);
        expand(top);
        for (int r = 0; r < model.rowCount(top); ++r) {
          const QModelIndex group = model.index(r, 0, top);
          // The group is found by its caption, not by its position, and the other groups stay
          // closed.
          if (group.data().toString() != "Artists") continue;
          expand(group);
          for (int a = 0; a < model.rowCount(group); ++a)
            if (model.index(a, 0, group).data().toString() == "The Northern Sails") {
              expand(model.index(a, 0, group));
              // Selects the artist's second row, which exists after the branch above was read.
              tree.setCurrentIndex(model.index(1, 0, model.index(a, 0, group)));
            }
        }
      }
      RunBrowserShotsEvents(100);
      iSave(browser, "browser-database");
    }
    {
      TDatabaseSearchBrowserForm browser(nullptr, *instance, {});
      browser.resize(340, 420);
      browser.show();
      browser.RequestBox()->setEditText("Juno");
      browser.StartSearch();
      // Waits up to 200 rounds of 20 ms, about four seconds, for the search to end; the extra 100
      // ms afterwards lets the results be painted.
      for (int i = 0; i < 200 && browser.IsSearching(); ++i) RunBrowserShotsEvents(20);
      RunBrowserShotsEvents(100);
      iSave(browser, "browser-database-search");
    }
    {
      // Opens on the hour under which the playlist was saved above, so it has songs to show
      // without further setting.
      TDatabasePlaylistBrowserForm browser(nullptr, *instance, {});
      browser.resize(340, 360);
      browser.show();
      RunBrowserShotsEvents(50);
      iSave(browser, "browser-database-playlist");
    }
    // Both looks of the host with the same browsers.
    for (const auto style : {TBrowserHostOptions::hsNavigationPane, TBrowserHostOptions::hsTabs}) {
      TBrowserHostOptions options;
      options.ServeCommands = false;
      options.Style = style;
      // The pointer owns the host, which is therefore gone at the end of each round, before the
      // next style is built. The browsers are made without a parent and handed to the host.
      std::unique_ptr<TBaseBrowserHostForm> host(CreateBrowserHost(nullptr, *instance, options));
      host->AddRecycleBinBrowser();
      host->AddBrowser(new TDirectoryBrowserForm(nullptr, *instance, {"Current Music", nullptr, music.string(), ""}));
      host->AddBrowser(new TPlaylistFileBrowserForm(nullptr, *instance,
                                                    {"", nullptr, "", (music / "Breakfast Show 07-00.m3u").string()}));
      auto* search = new TDatabaseSearchBrowserForm(nullptr, *instance, {});
      host->AddBrowser(search);
      host->AddBrowser(new TClockBrowserForm(nullptr, *instance, {}));
      search->RequestBox()->setEditText("Sails");
      search->StartSearch();
      for (int i = 0; i < 200 && search->IsSearching(); ++i) RunBrowserShotsEvents(20);
      // The index counts the browsers in the order they were added: recycle bin 0, folder 1,
      // playlist file 2, search 3, clock 4. The tabs thus show the search results and the
      // navigation pane the folder; another order of the calls above needs other numbers here.
      host->SetIndex(style == TBrowserHostOptions::hsTabs ? 3 : 1);
      host->resize(360, 620);
      host->show();
      RunBrowserShotsEvents(150);
      iSave(*host, style == TBrowserHostOptions::hsTabs ? "browser-host-tabs" : "browser-host-navigation-pane");
    }
    // Takes the library out of the instance while it is still running. The local pointers to the
    // database and the recycle bin go with the end of this block, before Finalize.
    instance->GetDatabases()->Clear();
  }
  instance->Finalize();
}

}  // namespace skarvel
