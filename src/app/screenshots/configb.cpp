// The core configuration pages for the screenshot program: every page on an
// instance of its own whose configuration holds what a station would set.
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/StandardAttributes.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Config/ConfigRunMode.h"
#include <QTreeWidget>
#include "GUI/Config/CorePages.h"
#include "GUI/Framework/ToolWindow.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderWindow.h"
#include "modules/StreamMonitor/GUI/StreamMonitorWindows.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/services/AccessControl.h"
#include "Playlist/Actions.h"
#include "Playlist/PlaylistTypes.h"
#include "Instance/services/RemoteInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "modules/Scripting/BackgroundScriptList.h"
#include "modules/SerialRemotes/SerialRemote.h"
#include "modules/SerialRemotes/SerialRemotesModule.h"

namespace skarvel {

namespace {

// Fills a throwaway station and saves a picture of the core page tree and of each configuration
// page. Files that must exist at startup are written first, then the instance is built and its
// configuration, modules, databases, attributes and scripts are filled in. The helpers all work on
// that one instance and pass data through its configuration, factory, lists and services. Classes
// have to be registered before objects are looked up by interface or class ID, and everything has
// to be in place before a page is created. The pages come from the page adapters and go out
// through the caller's save callback.
void WriteStationSettings(IConfiguration& c) {
  c.WriteString("gui", "General", "Locale", "en");
  c.WriteString("gui", "General", "ClockFormat", "hh:nn:ss");
  c.WriteString("gui", "CueEditor", "FavoriteMarkers", "CueIn,Ramp1,Outro,FadeOut");
  c.WriteString("Skarvel", "CustomTextExport", "Format", "%artist% - %title% (%duration%)");
  c.WriteString("Skarvel", "Options", "IconFolder", "/srv/radio/icons");
  c.WriteString("Skarvel", "Options", "ExportFilenameFormat", "%date%-%title%");
  c.WriteString("defaultdirectories", "DefaultDirectories", "OpenPlaylist", "/srv/radio/playlists");
  c.WriteString("defaultdirectories", "DefaultDirectories", "CartwallPages", "/srv/radio/carts");
  c.WriteString("defaultdirectories", "DefaultDirectories", "ExportAudio", "/srv/radio/exports");
  c.WriteString("Skarvel", "Options", "SMDFolder", "/srv/radio/metadata");
  c.WriteString("passwords", "UserTaskLevels", "Config", "Admin");
  c.WriteString("passwords", "UserTaskLevels", "Shutdown", "Manager");
  c.WriteString("passwords", "UserTaskLevels", "Mixdown", "Manager");
  c.WriteString("Skarvel", "SMTP", "Host", "mail.radio-harbour.example");
  c.WriteInteger("Skarvel", "SMTP", "Port", 587);
  c.WriteString("Skarvel", "SMTP", "Encryption", "STARTTLS");
  c.WriteString("Skarvel", "SMTP", "User", "playout");
  c.WriteString("Skarvel", "SMTP", "SenderAddress", "playout@radio-harbour.example");
  c.WriteString("Skarvel", "SMTP", "DefaultRecipient", "engineering@radio-harbour.example");
  // The count has to match the numbered Code and Item pairs below, which run from 1 to 3. The
  // favorites and hot directories further down start at Item0 instead and have no count written
  // here.
  c.WriteInteger("Skarvel", "Regions", "ActiveCount", 3);
  c.WriteString("Skarvel", "Regions", "Code1", "N");
  c.WriteString("Skarvel", "Regions", "Item1", "North");
  c.WriteString("Skarvel", "Regions", "Code2", "S");
  c.WriteString("Skarvel", "Regions", "Item2", "South");
  c.WriteString("Skarvel", "Regions", "Code3", "C");
  c.WriteString("Skarvel", "Regions", "Item3", "City");
  c.WriteInteger("Skarvel", "Cartwall", "PlayerCountX", 4);
  c.WriteInteger("Skarvel", "Cartwall", "PlayerCountY", 3);
  c.WriteString("gui", "Cartwall Favorites", "Item0", "/srv/radio/carts/Morning Show.scp");
  c.WriteString("gui", "Cartwall Favorites", "Item1", "/srv/radio/carts/News Beds.skc");
  c.WriteString("gui", "Cartwall Favorites", "Item2", "/srv/radio/carts/Sports");
  c.WriteString("gui", "HotDirs", "Item0", "/srv/radio/music");
  c.WriteString("gui", "HotDirs", "Item1", "/srv/radio/jingles");
  c.WriteString("Skarvel", "Options", "ExtraFileExtensions", "mod xm");
  c.Flush();
}

// "Miscellaneous\Default Directories" -> "config-miscellaneous-default-directories-page".
// The station's libraries as the databases page lists them: the music library in a file of
// its own and the sales department's advertising database on their PostgreSQL server.
void ConfigbShotsDatabases(IInstanceData& iInstance) {
  // The description only collects class entries; the loop after it is what makes them known to the
  // factory. Both connection kinds are registered under the same interface, so IDatabase leads to
  // either.
  TModuleDescription kinds;
  kinds.ProvidesClass<TLocalSQLDBConnection>(IDatabase::IID, 0);
  kinds.ProvidesClass<TNetworkSQLDBConnection>(IDatabase::IID, 0);
  for (const auto& c : kinds.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  auto music = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
  music->SetDatabaseID("MUSIC");
  music->SetCustomCaption("Music Library");
  music->SetFilename("/srv/radio/music.skdb");
  iInstance.GetDatabases()->Add(music);
  auto ads = CreateInstanceObject<TNetworkSQLDBConnection>(iInstance);
  ads->SetDatabaseID("ADS");
  ads->SetCustomCaption("Advertising");
  ads->SetServerType(stPG);
  ads->SetHost("sales-db.studio.lan");
  ads->SetDatabase("advertising");
  ads->SetUser("playout");
  iInstance.GetDatabases()->Add(ads);
}

// The fields the music scheduler fills for every song.
void ConfigbShotsStandardAttributes(IInstanceData& iInstance) {
  // Values is filled only for the drop-down field. For Mood the inner loop adds three choices,
  // while for Explicit and Recorded the empty list means it does not run at all.
  const struct {
    const char* Name;
    TAttributeKind Kind;
    std::vector<const char*> Values;
  } fields[] = {{"Mood", akDropDownList, {"calm", "bright", "energetic"}},
                {"Explicit", akCheck, {}},
                {"Recorded", akDate, {}}};
  for (const auto& field : fields) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
    attribute->SetName(field.Name);
    attribute->SetKind(field.Kind);
    for (const char* value : field.Values) attribute->GetValues()->Add(value);
    iInstance.GetStandardAttributes()->Add(attribute);
  }
}

// The playout window's screen objects as the station placed them: the stream monitor's status
// and the air-check recorder.
void ConfigbShotsScreenObjects(IInstanceData& iInstance) {
  // Registration has to come first, because the loop below asks the factory for the windows by
  // class ID.
  auto& factory = iInstance.GetFactory();
  factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStreamMonitorToolWindowForm>(), 0);
  factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TAircheckRecorderToolWindowForm>(), 0);
  // This list is only a means to produce the configuration sections. It is dropped at the end of
  // the function, and what the windows leave behind is the ScreenObject sections written from it.
  auto list = CreateInstanceObject<TToolWindowList>(iInstance);
  for (const char* kind : {"StreamMonitorStatus", "AircheckRecorder"})
    if (auto window = factory.CreateObjectByClassID(IToolWindow::IID, kind)) list->Add(window);
  iInstance.GetConfig()->WriteMultiSectionValues("screenobjects", "ScreenObject", list->GetConfig());
}

std::string PageScreenshotName(const std::string& iPath) {
  // The prefix also keeps name.back() valid on the first pass, and its hyphen swallows a separator
  // at the start of the path.
  std::string name = "config-";
  for (char ch : iPath) {
    // The cast matters because std::isalnum and std::tolower are undefined for negative values,
    // which a plain char can hold for bytes above 127.
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    else if (name.back() != '-')
      name += '-';
  }
  return name + "-page";
}

}  // namespace

// The steps depend on their order: files on disk, instance, settings, modules with their classes,
// list contents, page adapters, and only then the windows. The folder config-pages below
// iRootFolder serves as the instance's root, so the settings written here stay apart from those of
// other scenes.
void SaveConfigPageScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const std::filesystem::path root = std::filesystem::path(iRootFolder) / "config-pages";
  // Creates root as well as config. The output streams below do not make missing folders and would
  // fail without them.
  std::filesystem::create_directories(root / "config");
  // Opening the stream does the work: it creates the file or empties an existing one, and the
  // empty text adds nothing.
  std::ofstream(root / "standard.skt") << "";
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  {
    // Only the serial port section has to be there before the instance reads it. Every port is
    // offered, as on a machine whose ports are not all plugged yet: the page names them by device.
    std::ofstream(root / "config" / "serial.ini") << "[Options]\nShowAllPorts=on\n[COM1]\nBaudRate=19200\n";
  }
  auto instance = std::make_shared<TInstanceData>(settings);
  WriteStationSettings(*instance->GetConfig());
  // The whole block hangs on this cast. If the module list is of another type, the core classes,
  // remotes, commands, rules and colors are all left out and the code goes on with the databases.
  if (auto modules = std::dynamic_pointer_cast<TModuleList>(instance->GetModules())) {
    auto core = MakeModuleClass<TCoreModule>().Create(*instance);
    modules->Add(core);
    // The core module's classes, and a few objects of them in the lists the pages show.
    core->InitializeClasses();
    auto& factory = instance->GetFactory();
    // The station's remote controls: two serial ones, switched off while it is set up.
    TModuleDescription serialRemotes;
    // Only the module's description is used. No serial remotes module is created, so its classes
    // are registered by hand in the loop below.
    TSerialRemotesModule::DescribeModule(serialRemotes);
    for (const auto& c : serialRemotes.Classes) factory.RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    if (auto remotes = instance->GetService<IRemoteController>())
      for (const char* port : {"COM1", "COM2"}) {
        auto remote = CreateInstanceObject<TSerialRemote>(*instance);
        remote->SetPort(port);
        // Set before the remote is added, so the controller is never handed an active one.
        remote->SetActive(false);
        remotes->Add(remote);
      }
    if (auto commands = instance->GetService<IActionCommandController>())
      for (const auto& c : factory.GetClasses(IActionCommand::IID))
        if (auto command = std::dynamic_pointer_cast<IActionCommand>(c->CreateInstance(*instance)))
          commands->GetCommands()->Add(command);
    // The action menu as a station fills it: a jingle machine cued over the serial line, the
    // morning show loaded and started, the automation switched on.
    if (auto menu = LoadStandardActionList(*instance, "Menu")) {
      auto serial = CreateInstanceObject<TComPortAction>(*instance);
      serial->SetPort("COM1");
      serial->SetData("$1B5031300D");
      menu->Add(serial);
      auto playlist = CreateInstanceObject<TLoadAndPlayPlaylistAction>(*instance);
      playlist->SetFilename("/srv/radio/playlists/Morning Show.skp");
      menu->Add(playlist);
      auto command = CreateInstanceObject<TExecuteCommandAction>(*instance);
      command->SetCommand("AUTOMATION 1 ON");
      menu->Add(command);
      // Stores the list under the name it was loaded from, now with the three actions added above.
      SaveStandardActionList(*instance, "Menu", menu);
    }
    // One rule is made for each registered rule class, which works only after the core module has
    // initialized its classes. A class whose object is not an IAutoMixRule is skipped.
    for (const auto& c : factory.GetClasses(IAutoMixRule::IID))
      if (auto rule = std::dynamic_pointer_cast<IAutoMixRule>(c->CreateInstance(*instance)))
        instance->GetAutoMixRules()->Add(rule);
    // Created and added like the core module, but without a call to InitializeClasses. The page
    // adapters are registered separately further down.
    auto gui = MakeModuleClass<TCoreGUIModule>().Create(*instance);
    modules->Add(gui);
    // What the module reads from the configuration when it starts.
    if (auto colors = std::dynamic_pointer_cast<ICoreGUIModule>(gui)) {
      // Starts from a copy of the filled table, so item types not named below keep their colors
      // when the whole table is set.
      TItemTypeColors table = ICoreGUIModule::FilledItemTypeColors();
      table[pitMusic] = 0x3CB371;
      table[pitJingle] = 0x00A5FF;
      table[pitAdvertising] = 0x5050E0;
      table[pitNews] = 0xD08030;
      colors->SetItemTypeColors(table);
    }
  }
  // The entry receives the result of HashLocalPassword, not the plain word.
  instance->GetConfig()->WritePassword("passwords", "LocalPasswords", "Manager", HashLocalPassword("breakfast"));
  ConfigbShotsDatabases(*instance);
  ConfigbShotsStandardAttributes(*instance);
  ConfigbShotsScreenObjects(*instance);
  // The station's background scripts, stopped while the configuration program runs.
  auto scripts = std::make_shared<TBackgroundScriptList>(*instance);
  // The service registry is given the list here and has to let go of it at the end, so this call
  // pairs with RemoveService below.
  instance->GetServices().RegisterService<IBackgroundScripts>(scripts);
  std::filesystem::create_directories(root / "scripts");
  for (const char* name : {"now-playing-to-rds.sks", "silence-alarm-sms.sks"}) {
    TBackgroundScriptEntry entry;
    entry.Filename = (root / "scripts" / name).string();
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before AddScript gets its name.
    std::ofstream(entry.Filename) << "procedure OnLoad; begin end;\n";
    scripts->AddScript(entry, nullptr);
  }
  // The configuration program's tree with every core page.
  for (const auto& entry : CorePageEntries())
    instance->GetFactory().RegisterClass(IConfigPageAdapter::IID, entry.Adapter(), entry.Priority);
  {
    // The adapters must be registered before the form is built. The block destroys the form before
    // the single pages are made.
    TConfigMainForm form(*instance);
    form.Menu()->expandAll();
    iSave(form, "config-main-core-pages");
  }
  // Asks each entry for its adapter again instead of going through the factory, so the pictures do
  // not depend on what else is registered there. An entry whose adapter is not an
  // IConfigPageAdapter gives no picture.
  for (const auto& entry : CorePageEntries()) {
    auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(entry.Adapter());
    if (!adapter) continue;
    // The page has no parent widget, so the unique_ptr is its owner and deletes it at the end of
    // each pass, while the instance still exists.
    std::unique_ptr<TBaseConfigPageForm> page(adapter->CreateConfigPage(nullptr, *instance, false));
    // One fixed size keeps the pictures of all pages alike, whatever size a page would choose.
    page->resize(571, 481);
    iSave(*page, PageScreenshotName(adapter->GetConfigPath()));
  }
  // The script list was built on the instance, so it is emptied and taken out of the services
  // while the instance is still alive.
  scripts->Clear();
  instance->GetServices().RemoveService(IBackgroundScripts::IID);
}

}  // namespace skarvel
