/*
 * Takes the pictures of the modules' settings dialogs and windows, each filled with sample data
 * instead of a live server or a real library. SaveModuleScreenshots runs one function per module
 * on the same instance. Typically such a function registers the module's classes with the factory,
 * fills an object, has ShotsDialog build the matching form and hands that form to the save
 * callback, changing pages between pictures. Registration has to come before ShotsDialog, which
 * looks up the form by the object. Registered classes, written configuration and added connections
 * stay in the instance for the functions that follow.
 */
#include "app/screenshots/Scenes.h"

#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/ListConfigPageAdapter.h"
#include "GUI/Playlist/MixdownForm.h"
#include "Instance/core/Modules.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginClasses.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/MixdownModule.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "DB/SQLDBConnection.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"
#include "modules/DBImporter/DBImporterModule.h"
#include "modules/DBImporter/GUI/DBImporterFolderConfigForm.h"
#include "modules/DBImporter/GUI/DBImporterGUIModule.h"
#include "modules/MiscDatabases/GUI/MiscDatabasesGUIModule.h"
#include "modules/MiscDatabases/MiscDatabasesModule.h"
#include "modules/Nexus/GUI/NexusConfigForms.h"
#include "modules/Nexus/GUI/NexusGUIModule.h"
#include "modules/Nexus/GUI/NexusWindowRunModes.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/ImportSettings.h"
#include "modules/Nexus/NexusExtPlaylistImporter.h"
#include "modules/Nexus/NexusModule.h"
#include "modules/DBImporter/GUI/DBImporterMainForm.h"
#include "modules/DBServer/GUI/DBServerMainForm.h"
#include "modules/DBServer/GUI/DBServerUserConfigForm.h"
#include "modules/DBAdvertising/GUI/AdvertisingDBTemplateItemConfigForm.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"

namespace skarvel {

namespace {

// Asks the module class for its description and registers the listed classes under their GUIDs and
// priorities. No module object is created or initialized, which is enough for building dialogs;
// ShotsNexus adds a real module where one is needed.
template <class M>
void ShotsRegisterModule(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// The adapter found for the object is used without a check, so the module that supplies its form
// must be registered first. The dialog has no Qt parent; the returned pointer is its only owner
// and must live until the picture is saved.
std::unique_ptr<TBaseConfigForm> ShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  return std::unique_ptr<TBaseConfigForm>(
      FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
}

// The amplification effect and the chain are created outside the inner blocks because several
// pictures share them: the effect appears in the mixdown chain and in its own dialog, and the
// chain appears again on the page at the end.
void ShotsAudioEngine(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsRegisterModule<TBassAudioGUIModule>(iInstance);
  // The engine's own effects, which the chains offer under "Add...".
  {
    TModuleDescription effects;
    DescribeDSPPluginClasses(effects);
    for (const auto& c : effects.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(iInstance);
  amp->SetParameter(0, 3.0);
  IDSPPluginListPtr chain;
  {
    TMixdownForm::SetFileChooser([](QWidget*, const std::string&, const std::string&, const std::string&,
                                    const std::string&) { return std::string(); });
    TMixdownForm mixdown(nullptr, iInstance, CreateInstanceObject<TMixdownModule>(iInstance), nullptr);
    // The dialog loads the chain from the stored settings; these are added after.
    chain = std::dynamic_pointer_cast<IDSPPluginList>(mixdown.Settings().DSPPlugins);
    // chain shares ownership of the dialog's own list, so effects added here show in the dialog,
    // and the list outlives it for the page picture below.
    chain->Add(amp);
    auto compressor = CreateInstanceObject<TCompressorDSPPlugin>(iInstance);
    chain->Add(compressor);
    auto mono = CreateInstanceObject<TStereoToMonoDSPPlugin>(iInstance);
    // Left in the chain but switched off, so that the picture shows a disabled entry beside
    // enabled ones.
    mono->SetEnabled(false);
    chain->Add(mono);
    mixdown.FileEdit()->setText("/home/studio/Morning Show.mp3");
    // Page indexes count from 0, so 3 is the fourth page.
    mixdown.Pages()->setCurrentIndex(3);
    iSave(mixdown, "mixdown-sound-processing");
    TMixdownForm::SetFileChooser(nullptr);
  }
  {
    auto format = CreateInstanceObject<TBassFileEncoderSettings>(iInstance);
    format->SetBitrate(192);
    auto dialog = ShotsDialog(iInstance, format);
    iSave(*dialog, "encoder-settings-mp3");
    // The same settings object serves both pictures. The second dialog is built only after the
    // format has changed, while the first was already saved with the MP3 settings.
    format->SetAudioFormat(effWAV16RF64);
    auto linear = ShotsDialog(iInstance, format);
    iSave(*linear, "encoder-settings-wav");
  }
  {
    auto dialog = ShotsDialog(iInstance, amp);
    iSave(*dialog, "dsp-plugin-settings");
    // The cast is not checked at run time. It relies on the adapter for this effect creating a
    // form derived from TBaseBassDSPPluginConfigForm.
    static_cast<TBaseBassDSPPluginConfigForm*>(dialog.get())->Pages()->setCurrentIndex(1);
    iSave(*dialog, "dsp-plugin-advanced");
    auto downmix = CreateInstanceObject<TCustomDownmixDSPPlugin>(iInstance);
    // The matrix is copied, changed and set back. Only the two crossing cells are switched on; the
    // others keep the values the plugin started with.
    TDownmixMatrix matrix = downmix->GetMatrix();
    matrix[0][1] = matrix[1][0] = true;  // both outputs hear both inputs
    downmix->SetMatrix(matrix);
    auto downmixDialog = ShotsDialog(iInstance, downmix);
    iSave(*downmixDialog, "dsp-custom-downmix");
  }
  {
    // This page normally sits inside a larger dialog; without a parent it is a window of its own,
    // so it gets a size before it is saved.
    std::unique_ptr<TBaseConfigPageForm> page(CreateListConfigPage(nullptr, iInstance, false, chain));
    page->resize(520, 300);
    iSave(*page, "dsp-chain-page");
  }
}

void ShotsAdvertising(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsRegisterModule<TDBAdvertisingGUIModule>(iInstance);
  auto item = CreateInstanceObject<TAdvertisingDBTemplateItem>(iInstance);
  item->SetBlock(2);
  item->SetDuration(180);
  item->SetTiming(timSoft);
  // The time is a fraction of a day: with 1440 minutes in a day, -2.0 / 1440 is two minutes before
  // the reference time, about -0.00139.
  item->SetFixTime(-2.0 / 1440);
  item->SetFixTimeFrame(60);
  auto dialog = ShotsDialog(iInstance, item);
  iSave(*dialog, "advertising-template-item-general");
  static_cast<TBaseDBTemplateItemConfigForm*>(dialog.get())->Pages()->setCurrentIndex(1);
  iSave(*dialog, "advertising-template-item-settings");
  auto* form = static_cast<TBaseDBTemplateItemConfigForm*>(dialog.get());
  // The header click acts on the whole day and has to come first; the single cell is then set
  // apart from its column. In the other order the header would override the cell.
  form->ClickHourGridHeader(6);  // no Saturdays
  form->ClickHourCell(3, 6, false);  // but Saturday at three in the night
  form->Pages()->setCurrentIndex(2);
  iSave(*dialog, "advertising-template-item-restrictions");
}

void ShotsDatabaseServer(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto database = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
  database->SetDatabaseID("MUSIC");
  // The name is appended without a separator, so the root folder has to end in one.
  // ShotsLocalDatabase builds the same path.
  database->SetFilename(iInstance.GetRootFolder() + "music.skdb");
  // Shown stopped: the window would otherwise listen on the default port.
  iInstance.GetConfig()->WriteString("dbserver", "Database " + database->GetUniqueID(), "Enabled", "off");
  // The form is created after the "Enabled" entry is written, because that entry, keyed by this
  // database's unique ID, is what keeps the server stopped.
  TDBServerMainForm form(iInstance, database);
  // With no server running, nothing would fill the log, so its lines are appended by hand.
  for (const char* line : {"HTTP Server started on port 8840", "GET /api/v1/items 200 (12 ms) studio-b",
                           "GET /storage/1/Jingles/Station%20ID.mp3 206 (3 ms) studio-b",
                           "Server on port 8840 stopped"})
    form.AppendLog(line);
  iSave(form, "dbserver-general");
  form.Pages()->setCurrentIndex(1);
  iSave(form, "dbserver-log");
  // Registered only now because the main window above is constructed directly; the user dialog is
  // the first one here that goes through the factory's adapters.
  ShotsRegisterModule<TDBServerGUIModule>(iInstance);
  auto user = CreateInstanceObject<TDBServerUser>(iInstance);
  user->SetLogin("studio-b");
  user->SetDescription("Second studio");
  auto dialog = ShotsDialog(iInstance, user);
  iSave(*dialog, "dbserver-user");
}

void ShotsOutsideDatabases(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsRegisterModule<TMiscDatabasesGUIModule>(iInstance);
  auto library = CreateInstanceObject<TiTunesDatabase>(iInstance);
  library->SetFilename("/home/presenter/Music/iTunes/iTunes Music Library.xml");
  library->SetSubstPathFrom("C:/Users/Studio/Music/iTunes/iTunes Media/Music");
  library->SetSubstPathTo("/srv/music");
  // The temporary dialog lives until the end of the full statement, so it still exists while the
  // picture is taken and is destroyed right after.
  iSave(*ShotsDialog(iInstance, library), "itunes-database-settings");
  auto songs = CreateInstanceObject<TSAM4Database>(iInstance);
  // Connection settings are addressed by field name, so these strings must match the names the
  // database class uses.
  songs->SetField("Protocol", "MySQL");
  songs->SetField("Host", "studio-db.local:3306");
  songs->SetField("Database", "samdb");
  songs->SetField("User", "playout");
  songs->SetField("Password", "not shown");
  iSave(*ShotsDialog(iInstance, songs), "song-list-database-connection");
}

// The scheduling server's connection dialog (both pages, with a master
// station), the page of the connections, the block importer's and the
// database's dialogs, and the audio importer's choice of files.
void ShotsNexus(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsRegisterModule<TNexusGUIModule>(iInstance);
  // The module is added only if the list has none yet, so a second run on the same instance
  // doesn't add another. If the module list is of another type, the cast gives null and the step
  // is skipped.
  if (auto modules = std::dynamic_pointer_cast<TModuleList>(iInstance.GetModules());
      modules && !modules->Find(INexusModule::IID, false)) {
    // The module joins the list before its classes are initialized, so code that looks it up
    // during that step can find it.
    auto core = MakeModuleClass<TNexusModule>().Create(iInstance);
    modules->Add(core);
    core->InitializeClasses();
  }
  INexusBackendSettingsListPtr backends = NexusBackends(iInstance);
  // Both connections use the same server and field numbers and differ in station and alias:
  // KSKV-FM is "main", KSKV-HD2 is "second".
  for (const char* station : {"KSKV-FM", "KSKV-HD2"}) {
    auto connection = CreateInstanceObject<TNexusBackendSettings>(iInstance);
    connection->SetURL("http://scheduler.studio.local:8080/");
    connection->SetNexusUser("playout");
    connection->SetNexusPassword("not shown");
    connection->SetAudioPath("/srv/music");
    connection->SetAlias(std::string(station) == "KSKV-FM" ? "main" : "second");
    // A copy of the default station's configuration; the changes count only once SetStationConfig
    // stores it.
    TNexusStationConfig config = connection->GetStationConfig(nstDefault);
    config.ID = station;
    config.FixedFields[nffFilename] = 150;
    config.FixedFields[nffMetadata] = 151;
    config.AttributeFields = {{"Mood", 160}, {"Tempo", 161}};
    config.CuePositionFields[ptRamp1] = 170;
    connection->SetStationConfig(nstDefault, config);
    // Only the ID changes before the same configuration is stored for the master station, so the
    // master has the same field mapping as the default one.
    config.ID = "KSKV-GROUP";
    connection->SetStationConfig(nstMaster, config);
    backends->Add(connection);
  }
  // Item 0 is the KSKV-FM connection if the list was empty before the loop. The field names set
  // below are keyed by that station, so another connection here would show the mapping without
  // them.
  auto dialog = ShotsDialog(iInstance, backends->GetItem(0));
  auto* form = static_cast<TNexusBackendSettingsConfigForm*>(dialog.get());
  iSave(*form, "nexus-connection-general");
  // The names the server would give, so that the picture asks no server.
  const std::map<int32_t, std::string> names = {{3, "Category"},    {10, "Non-Music"},    {12, "Runtime"},
                                                {101, "Skarvel ID"}, {102, "Artist"},       {103, "Title"},
                                                {104, "Artist Keywords"}, {105, "Title Keywords"}, {111, "End"},
                                                {144, "Notes"},      {150, "Audio File"},   {151, "Item Data"},
                                                {160, "Mood"},       {161, "Tempo"},        {170, "Ramp 1"}};
  // Names are given for the default and the master station, as the dialog holds both. The keys are
  // the field numbers mapped above: field 150, set for the filename, is shown as "Audio File", and
  // 170, set for ptRamp1, as "Ramp 1".
  form->SetFieldNames("KSKV-FM", names);
  form->SetFieldNames("KSKV-GROUP", names);
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "nexus-connection-field-mapping");
  // The Title cell being picked from the station's fields.
  QTableWidget* system = form->SystemGrid();
  // The enum value serves as the row number, so the grid's rows must follow the order of the
  // system fields; column 1 is the cell being edited.
  const QModelIndex title = system->model()->index(nffTitle, 1);
  system->setCurrentIndex(title);
  system->edit(title);
  iSave(*form, "nexus-connection-field-picker");
  // An invalid index leaves no cell current, which ends the picking before the next forms are
  // built.
  system->setCurrentIndex(QModelIndex());
  // The page receives no list, only the instance, so the connections it shows are the ones added
  // to that instance above.
  TNexusBackendsConfigPageForm page(nullptr, iInstance, false);
  iSave(page, "nexus-connections-page");
  auto importer = CreateInstanceObject<TNexusExtPlaylistImporter>(iInstance);
  importer->SetBackendURL("http://scheduler.studio.local:8080/");
  importer->SetBackendStation("KSKV-FM");
  importer->SetSplitBlocks(true);
  importer->SetSplitBlocksKeyword("BREAK");
  importer->SetFilterLognotes(true);
  iSave(*ShotsDialog(iInstance, importer), "nexus-block-importer-settings");
  auto database = CreateInstanceObject<TNexusDatabase>(iInstance);
  database->SetNexusURL("http://scheduler.studio.local:8080/");
  database->SetNexusStation("KSKV-FM");
  database->SetOptions({noReconciliation});
  database->SetExternalContentDirectory("/srv/external");
  database->SetMetadataDatabaseID("$DBID");
  // The doubled backslash puts \d into the pattern. "SKV-4711" matches with "4711" as the captured
  // group; "SKV-4711a" fails, because the anchors require the whole text to match.
  database->SetMetadataDatabaseIDRegEx("^SKV-(\\d+)$");
  database->SetDefaultVersion("radio edit");
  database->GetAdImportSettings()->SetSourceFolder("/srv/traffic/logs");
  database->GetAdImportSettings()->SetFilenameFormat("%Y%M%D.txt");
  // Regions are numbered from 0; three get a suffix and the rest keep the default.
  TNexusRegionSuffixes suffixes;
  suffixes[0] = "_N";
  suffixes[1] = "_S";
  suffixes[2] = "_W";
  database->SetRegionSuffixes(suffixes);
  // One entry per line, with the name before the equals sign and the colour after it as red, green
  // and blue in hex: "G - Gold" gets #F9A825.
  database->GetColors()->SetText("A - Current=#2E7D32\nB - Recurrent=#1565C0\nG - Gold=#F9A825\nJ - Jingles=#6A1B9A\n");
  iSave(*ShotsDialog(iInstance, database), "nexus-database-settings");
  // The same dialog's pages: where song data comes from, the content and the colours.
  for (const auto& [page, name] : std::vector<std::pair<int, const char*>>{
           {1, "nexus-database-library"}, {2, "nexus-database-content"}, {3, "nexus-database-colors"}}) {
    // A fresh dialog for each page, built from the same database object. It hides the connection
    // dialog of the same name, which stays alive outside the loop. The pages are searched for
    // among the child widgets; if there are none, the dialog is saved as it opens.
    auto dialog = ShotsDialog(iInstance, database);
    auto* pages = dialog->findChild<QTabWidget*>();
    if (pages) pages->setCurrentIndex(page);
    iSave(*dialog, name);
  }
  // The audio importer's choice of the new files, one of them left out.
  TSelectItems2Form files(nullptr);
  files.SetItems({"/srv/music/current/Aurora - Runaway.mp3", "/srv/music/current/Fleetwood Mac - Dreams.mp3",
                  "/srv/music/gold/Queen - Bohemian Rhapsody.flac", "/srv/music/jingles/KSKV Top of Hour.wav",
                  "/srv/music/new/Sigrid - Strangers.mp3"});
  files.SelectAll();
  // Rows count from 0, so row 3 is "KSKV Top of Hour.wav". This has to follow SelectAll, which
  // would select it again.
  files.List()->item(3)->setSelected(false);
  iSave(files, "nexus-importer-select-items");
}

void ShotsFolderImporter(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsRegisterModule<TDBImporterModule>(iInstance);
  ShotsRegisterModule<TDBImporterGUIModule>(iInstance);
  // No importer is passed, so nothing watches the folders and the status rows and log lines have
  // to be supplied by hand.
  TDBImporterMainForm form(iInstance, nullptr, "MUSIC");
  for (const char* folder : {"/srv/incoming/music", "/srv/incoming/jingles"}) {
    auto watched = CreateInstanceObject<TDBImporterFolder>(iInstance);
    watched->SetFolder(folder);
    form.Folders()->Add(watched);
  }
  // Constructing the item with the tree as parent appends it and gives the tree ownership, so row
  // can be reused for the next item without deleting anything.
  auto* row = new QTreeWidgetItem(form.StatusList());
  row->setText(0, "13/12/2026 09:14:02");
  row->setText(1, "/srv/incoming/music/Morning Song.mp3");
  row->setText(2, "Done, ID: 4711");
  row = new QTreeWidgetItem(form.StatusList());
  row->setText(0, "13/12/2026 09:15:40");
  row->setText(1, "/srv/incoming/jingles/Station ID.wav");
  row->setText(2, "Waiting...");
  // The status list is refilled from the importer when its timer runs; the picture is taken before.
  iSave(form, "dbimporter-status");
  form.Pages()->setCurrentIndex(1);
  iSave(form, "dbimporter-folders");
  form.AppendLog("2026-12-13 09:14:02: /srv/incoming/music/Morning Song.mp3: done");
  form.Pages()->setCurrentIndex(2);
  iSave(form, "dbimporter-log");
  // The first folder added above, "/srv/incoming/music"; the dialog works on the same object the
  // window lists.
  auto folder = form.Folders()->GetItem(0);
  auto dialog = ShotsDialog(iInstance, folder);
  iSave(*dialog, "dbimporter-folder-settings");
}

// Answers every message with its default, silently: the dialog's handlers
// tell what they did, the picture shows the state they leave.
class TShotsQuietDialogs : public IMessageDialogService {
 public:
  // Command links are always cancelled, so a handler that offers a choice goes on as if the user
  // had declined.
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest&) override { return DIALOG_CANCEL_ID; }
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override { return iRequest.DefaultButton; }
};

void ShotsLocalDatabase(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  const std::string file = iInstance.GetRootFolder() + "music.skdb";
  // The file needs its tables before the form opens it. They are made at the fixed version 23,
  // which is what CheckSchema later finds for the Upgrade page.
  CreateDatabaseSchemaAtVersion(OpenLocalDatabaseForSetup(file, ""), stSQLite, 23);
  auto connection = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
  connection->SetAuthData(TDBAuthData::NewCredentials("studio", "secret"));
  connection->SetInboxFolder("/srv/audio/inbox");
  connection->SetOptions(TDBOptions{dboDatabaseButtonInPlayoutWindow, dboTemplatesMenu, dboStationsAlphaSort,
                                    dboDisableLoggingOffAir, dboImportVoiceTracks, dboPersistentSQLConnection});
  // The service is shared by the whole program, so the previous one is kept and put back once the
  // form is gone. Without the quiet one, a message from the handlers below would wait for an
  // answer.
  auto previous = GetMessageDialogService();
  SetMessageDialogService(std::make_shared<TShotsQuietDialogs>());
  {
    TLocalSQLDBConnectionConfigForm form(nullptr, iInstance, connection, nullptr);
    form.Load();
    // Answers with the prepared file whatever is asked. It holds file by reference, which is valid
    // because file outlives the form.
    form.SetFileChooser([&](bool, const std::string&) { return file; });
    form.OpenExistingDatabase();
    iSave(form, "local-database-settings-connection");
    // Runs after the database is opened, as it needs one to examine, and before the Upgrade page
    // is saved, so that the page shows the result.
    form.CheckSchema();
    // Finds a page by its tab text, so the order of the tabs doesn't matter. A text that matches
    // no tab leaves the current page in place, and the next picture would then show the wrong
    // page, so renamed tabs must be renamed here too.
    auto page = [&](const char* iName) {
      for (int i = 0; i < form.Pages()->count(); ++i)
        if (form.Pages()->tabText(i) == iName) form.Pages()->setCurrentIndex(i);
    };
    page("Upgrade");
    iSave(form, "local-database-settings-upgrade");
    page("Settings");
    iSave(form, "local-database-settings-settings");
    page("Options");
    iSave(form, "local-database-settings-options");
    // On a box that can't be edited, setCurrentText selects an existing entry only; an unknown
    // text would change nothing.
    form.SynchronousBox()->setCurrentText("NORMAL");
    page("Advanced");
    iSave(form, "local-database-settings-advanced");
    form.HistoryAgeBox()->setValue(30);
    page("Maintenance");
    iSave(form, "local-database-settings-maintenance");
  }
  // Restored after the block has destroyed the form, so even messages during its destruction go to
  // the quiet service.
  SetMessageDialogService(previous);
}

}  // namespace

// The functions share the instance, so a later one sees what the earlier ones left in it. The
// local database comes last and prepares its file under the path that the server's window was
// given, after that window is closed.
void SaveModuleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsAudioEngine(iInstance, iSave);
  ShotsAdvertising(iInstance, iSave);
  ShotsDatabaseServer(iInstance, iSave);
  ShotsFolderImporter(iInstance, iSave);
  ShotsOutsideDatabases(iInstance, iSave);
  ShotsNexus(iInstance, iSave);
  SaveConsoleScreenshots(iInstance, iSave);
  ShotsLocalDatabase(iInstance, iSave);
}

}  // namespace skarvel
