// The database's administration: "Database Configuration" with storages,
// stations, sub-playlists, artist groups and settings of a station's
// library, the storage and artist list editors, and the settings dialog of
// a database on an SQL server.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <map>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBAccess.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBFolderConfigForm.h"
#include "GUI/DB/NetworkSQLDBConnectionConfigForm.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/StandardAttributes.h"
#include "Scenes.h"

namespace skarvel {

void SaveDBAdminScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // The attribute kinds and automix rules the core module enters in the program, so
  // that "Add..." on the attribute and automix pages offers them.
  TFactoryRegistry core;
  // This local registry serves only as a source of class entries. They are copied into the
  // instance's factory for an interface that has no class there yet, so classes already registered
  // are not doubled.
  core.RegisterClass<TStandardAttribute>(IStandardAttribute::IID);
  core.RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
  for (const TGUID& guid : {IStandardAttribute::IID, IAutoMixRule::IID})
    if (iInstance.GetFactory().GetClasses(guid).empty())
      for (const auto& c : core.GetClasses(guid)) iInstance.GetFactory().RegisterClass(guid, c, 0);
  // The callback fills the database with plain SQL, and the rest of the function works through the
  // returned access object. The rows get their numbers from the order of insertion, and later
  // lines refer to these numbers.
  auto access = OpenShotsLibrary(iInstance, "admin.skdb", [&](const ISQLConnectionPtr& iConnection) {
    auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
    run("INSERT INTO storages (name, description, defaultLocation) VALUES ('Music', 'Rotation', '/srv/audio/music/')");
    run("INSERT INTO storages (name, description, defaultLocation) VALUES ('Jingles', 'Station IDs', "
        "'/srv/audio/jingles/')");
    run("INSERT INTO storages (name, description, defaultLocation) VALUES ('Archive', 'Shows', '/mnt/archive/')");
    // Makes items 1 to 12: songs 0 to 8 go to storage 1, Music, and songs 9 to 11 to storage 2,
    // Jingles. Another count here would move the opener and closer away from 13 and 14, which the
    // folder settings below name.
    for (int i = 0; i < 12; ++i)
      run("INSERT INTO items (title, artist, type, duration, storage) VALUES ('Song " + std::to_string(i) +
          "', 'Band', 'Music', 200, " + std::to_string(i < 9 ? 1 : 2) + ")");
    // Items 13 and 14: the rotation folder's opener and closer.
    run("INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES ('Power Rotation Intro', "
        "'Skarvel FM', 'Jingle', 8, 8, 'Dummy')");
    run("INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES ('Power Rotation Outro', "
        "'Skarvel FM', 'Jingle', 6, 6, 'Dummy')");
    // Station 1 already exists in the new library, so it is renamed, and only the second station
    // is inserted.
    run("UPDATE stations SET name='Skarvel FM' WHERE idx=1");
    run("INSERT INTO stations (name) VALUES ('Skarvel Night')");
    // The value is a JSON array with one inner array per artist group, here two groups of two
    // names.
    run("INSERT INTO config (name, value) VALUES ('ArtistGroups', "
        "'[[\"Ane Brun\",\"Ane Brun & Friends\"],[\"The Harbour Band\",\"Harbour\"]]')");
    run("INSERT INTO config (name, value) VALUES ('OpenerAttribute', '$INTRO')");
    run("INSERT INTO config (name, value) VALUES ('TrackSeparation', '8')");
    run("INSERT INTO config (name, value) VALUES ('ArtistSeparation', '3')");
    run("INSERT INTO config (name, value) VALUES ('MaxPenalty', '40')");
    run("INSERT INTO config (name, value) VALUES ('Variance', '30')");
    run("INSERT INTO config (name, value) VALUES ('WeekReference', '2026-01-05')");
    // First folder inserted, so number 1, which AutoCreateErrorItemFolder names below. "Voice
    // Tracks" becomes number 2, the value of VoiceTrackImportFolder.
    run("INSERT INTO folders (name) VALUES ('Unknown IDs')");
    run("INSERT INTO folders (name) VALUES ('Voice Tracks')");
    run("INSERT INTO config (name, value) VALUES ('AutoCreateErrorItem', 'on')");
    run("INSERT INTO config (name, value) VALUES ('AutoCreateErrorItemFolder', '1')");
  });
  access->SetStationConfigValue("1", "VoiceTrackImportFolder", "2");
  {
    // The database's automix rule: jingles, sweepers and drops over the ramp of a song.
    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(iInstance);
    rule->SetItem1Types({pitJingle, pitSweeper, pitDrop});
    rule->SetItem2Types({pitMusic});
    rule->SetDuckLevel(-9);
    rule->SetFadeDuration(300);
    rule->SetCueMargin(500);
    auto rules = CreateInstanceObject<TAutoMixRuleList>(iInstance);
    rules->Add(rule);
    // The rule is put into a list and the whole list is stored as JSON text in one configuration
    // value. This has to be done before the administration form is created, so that its automix
    // page can show the rule.
    access->SetConfigValue("AutoMixRules", rules->Save()->AsJSon(false, false));
  }
  access->SetStationConfigValue("1", "ImportSettingsOverride", "on");
  // The silent service keeps a message box from stopping the unattended run. The previous one is
  // kept and put back at the end, after all forms are destroyed.
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    // The first picture is taken without choosing a page, so it relies on the form opening with
    // the storages.
    TDBAdministrationForm form(nullptr, access, "1");
    form.show();
    iSave(form, "database-configuration-storages");
    form.Pages()->setCurrentIndex(1);
    form.StationList()->setCurrentItem(form.StationList()->topLevelItem(1));
    iSave(form, "database-configuration-stations");
    form.Pages()->setCurrentIndex(2);
    // The cells are filled in the form only; nothing is written to the database for this picture.
    auto* table = form.SubPlaylistTable();
    table->item(1, 1)->setText("Traffic");
    table->item(1, 2)->setText("Ads");
    table->item(1, 3)->setText("4:00");
    table->item(2, 1)->setText("News");
    table->item(2, 3)->setText("5:00");
    iSave(form, "database-configuration-subplaylists");
    form.Pages()->setCurrentIndex(3);
    // Page 3 is itself a tab widget with pages of its own. The cast is unchecked, so this index
    // must be kept in step with the form's page order.
    auto* scheduler = static_cast<QTabWidget*>(form.Pages()->widget(3));
    scheduler->setCurrentIndex(0);
    iSave(form, "database-configuration-scheduler-settings");
    scheduler->setCurrentIndex(1);
    iSave(form, "database-configuration-artist-groups");
    // These fields are filled before their tab, number 3, is shown. Tab 2 has no picture.
    form.AlternativeArtistsEdit()->setText("Also Known As");
    form.OpenerEdit()->setText("$INTRO");
    form.StationCloserEdit()->setText("$OUTRO");
    scheduler->setCurrentIndex(3);
    iSave(form, "database-configuration-scheduler-advanced");
    // Fills the attributes page through its own setup function before the page is selected.
    form.StandardAttributesPage()->AutoSetup();
    form.Pages()->setCurrentIndex(4);
    iSave(form, "database-configuration-standard-attributes");
    form.Pages()->setCurrentIndex(6);
    iSave(form, "database-configuration-settings");
    form.Pages()->setCurrentIndex(7);
    iSave(form, "database-configuration-auto-mix");

    // A rotation folder with its own settings, opener and closer.
    const std::string folder = access->CreateFolder("Power Rotation", "");
    auto config = CreatePersistentObject();
    // All values are text, numbers included. 13 and 14 are the intro and outro items inserted
    // above. The map sorts the names, which does not matter since each is stored under its own
    // key.
    for (const auto& [name, value] : std::map<std::string, std::string>{{"Opener", "13"},
                                                                        {"Closer", "14"},
                                                                        {"SchedulerSettingsOverride", "on"},
                                                                        {"SelectionMode", "AdvancedRotation"},
                                                                        {"AdvancedRotationSortOrder", "Attribute"},
                                                                        {"AdvancedRotationSortOrderAttribute", "Rank"},
                                                                        {"AdvancedRotationNextIndex", "7"}})
      config->SetString(name, value);
    // Stores the settings as station 1 before the properties form is created for the same folder
    // and station, so the form can show them.
    access->ProcessRequestForStation("PUT", "/folders/" + folder + "/config", "1", nullptr, config);
    TDBFolderConfigForm properties(nullptr, folder, "1", access);
    properties.show();
    iSave(properties, "folder-properties-general");
    properties.Pages()->setCurrentIndex(1);
    iSave(properties, "folder-properties-scheduler");

    // This editor and the separator editor below get their contents as arguments, so their
    // pictures do not depend on the rows in the database.
    TAdminStoragesEditForm storage(nullptr, {"Jingles", "Station IDs", "/srv/audio/jingles/"}, true);
    storage.show();
    iSave(storage, "database-configuration-edit-storage");
    TDBArtistListEditForm separators(nullptr, TDBArtistListEditForm::akSeparators, {" vs. ", " / "});
    separators.show();
    iSave(separators, "database-configuration-artist-separators");
  }
  {
    // The connection object only carries settings for the form. This block does not open it, so
    // the pictures need no running server.
    auto server = CreateInstanceObject<TNetworkSQLDBConnection>(iInstance);
    server->SetServerType(stPG);
    server->SetHost("db.studio.lan");
    server->SetDatabase("skarvel");
    server->SetUser("playout");
    server->SetPassword("pictures only");
    server->SetAuthData(TDBAuthData::NewCredentials("admin", ""));
    server->SetDefaultStation("1");
    TNetworkSQLDBConnectionConfigForm form(nullptr, iInstance, server, nullptr);
    // The values reach the fields through this explicit call, which must come after all setters
    // and before the first picture.
    form.Load();
    form.show();
    iSave(form, "sql-server-database-settings-connection");
    form.Pages()->setCurrentIndex(1);
    iSave(form, "sql-server-database-settings-setup");
    form.Pages()->setCurrentIndex(2);
    iSave(form, "sql-server-database-settings-upgrade");
    // The maintenance page is addressed as the last one, so pages added before it do not change
    // this line.
    form.Pages()->setCurrentIndex(form.Pages()->count() - 1);
    iSave(form, "sql-server-database-settings-maintenance");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
