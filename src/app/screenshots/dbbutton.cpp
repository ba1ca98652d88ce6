// The playout main window's Database button for the screenshot program: two
// connected libraries join the database list while the window is open, and
// the button drops down their menu.
#include <QMenu>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Main/AutoMainForm.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Runs a whole playout instance in a folder of its own, opens the main window on a filled playlist
// and connects two new libraries while the window is up, then takes pictures of the window and its
// database menu. ShotsLibrary makes a file for a table row and returns an unconnected database
// object; the scene adds that to the instance's list and connects it. Setup goes from modules to
// instance to playout to window, and the end of the scene takes them down in the opposite order.
struct TShotsLibrary {
  const char* ID;
  const char* Caption;
  const char* File;
};

constexpr TShotsLibrary kShotsLibraries[] = {
    {"{6B2F1D4C-8E35-4C7F-A092-3D4E5F6A7B8C}", "Music Library", "Music.skdb"},
    {"{7C3A2E5D-9F46-4D80-B1A3-4E5F6A7B8C9D}", "Jingles and Ads", "Jingles.skdb"},
};

// A database file of the program's own with its schema, connected as the station's library.
std::shared_ptr<TLocalSQLDBConnection> ShotsLibrary(IInstanceData& iInstance, const fs::path& iRoot,
                                                    const TShotsLibrary& iLibrary) {
  const std::string file = (iRoot / iLibrary.File).string();
  ISQLConnectionPtr sql = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
  // The schema has to come first: the UPDATE below changes a "dbid" row that is already there and
  // would not add one. The file and the connection object then carry the same ID.
  CreateDatabaseSchema(sql, stSQLite);
  sql->PrepareStatement(std::string("UPDATE config SET value='") + iLibrary.ID + "' WHERE name='dbid'")
      ->ExecuteUpdatePrepared();
  auto database = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
  database->SetDatabaseID(iLibrary.ID);
  database->SetFilename(file);
  database->SetCustomCaption(iLibrary.Caption);
  return database;
}

}  // namespace

void SaveDatabaseButtonScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "dbbutton";
  fs::create_directories(root / "config");
  fs::create_directories(root / "audio");
  // The folder must exist by now, as a stream does not create it. The temporary stream closes at
  // the end of the statement, so the file is complete before the instance starts.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  const std::string song = (root / "audio" / "song.wav").string();
  WriteToneFile(song, 30);
  // Declared before the instance, so it is destroyed after it. TPlayoutModule must be in the list,
  // because the scene uses the module it looks up below at once.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCoreGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(instance->GetModules()->Find(IPlayoutModule::IID, true));
  playout->InitializePlayout();
  {
    auto engine = playout->GetEngine();
    auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(engine->GetPlaybackControl(0));
    for (const auto& s : kMorningPlaylist) {
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(song);
      item->SetTitle(s.Title);
      item->SetArtist(s.Artist);
      item->SetDuration(s.Duration);
      control->Add(item);
    }
    SaveShotsMainWindowPlace(*instance, 1280, 720);
    std::unique_ptr<TMainForm> form = CreatePlayoutMainForm(*instance);
    form->resize(1280, 720);
    form->show();
    RunShotsEvents(300);

    // The libraries join the list while the window is open; the button follows.
    for (const TShotsLibrary& library : kShotsLibraries) {
      auto database = ShotsLibrary(*instance, root, library);
      // The database is in the list before it connects. If connecting throws, the message goes to
      // the error stream, the entry stays and the loop takes the next library, so the pictures are
      // still made.
      instance->GetDatabases()->Add(database);
      try {
        database->SetActiveSync();
      } catch (const std::exception& e) {
        std::cerr << "database button: " << library.Caption << " does not connect: " << e.what() << std::endl;
      }
    }
    RunShotsEvents(500);
    iSave(*form, "main-window-database-button");
    if (QToolButton* button = form->ToolButton("Database")) {
      QMenu& menu = *form->Menu(mmDatabases);
      // A popup wants screen coordinates; (0, height) is the button's lower left corner. popup()
      // returns at once where exec() would block, which lets the scene go on and take the picture.
      menu.popup(button->mapToGlobal(QPoint(0, button->height())));
      RunShotsEvents(100);
      iSave(menu, "main-window-database-menu");
      menu.hide();
    }

    form->SetSessionEnding();
    form->close();
    RunShotsEvents(100);
    // The window goes before the database list is cleared and the playout is finalized, as it was
    // built on both.
    form.reset();
    instance->GetDatabases()->Clear();
  }
  playout->FinalizePlayout();
  instance->Finalize();
}

}  // namespace skarvel
