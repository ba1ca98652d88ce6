// The database manager over a library of several stations in two groups,
// with standard attributes, cue positions and levels: the station tabs, the
// browser's artists and dated attribute values, and the list's extra columns.
#include <QApplication>
#include <QHeaderView>
#include <QTabBar>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <chrono>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/DBAuthManager.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"
#include "Playlist/StandardAttributes.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Fills a library with three stations, 48 songs, attributes and cue positions, then takes pictures
// of the main form on an artist and on a month of release dates, and of the connection settings
// for the same library. The browser is driven by the texts of its nodes, so the names written by
// FillDBLibraryShots must match those looked up later. A choice in the browser loads the list in
// the background, which is why DBLibraryShotWait stands between a choice and its picture. The
// attribute definitions are stored before the form is created.
const char* const DBLibraryShotArtists[] = {"Mara Lindqvist", "The Harbour Lights", "Jonas Feld", "Ruby Kestrel",
                                            "Northbound Trio", "Copper Sky", "Lotte Brandt", "Amir Haddad"};
const char* const DBLibraryShotTitles[] = {"Midnight Road", "Harbour Lights", "Summer Rain", "Paper Garden",
                                           "Golden Train", "River Sky", "Neon Letters", "Silver Coast",
                                           "Morning Radio", "Wild Fire", "Northern Dreams", "Velvet Heart"};
const char* const DBLibraryShotGenres[] = {"Pop", "Rock", "Jazz", "Folk"};

// Keeps the event loop turning until the condition holds or 30 seconds have passed. It returns in
// the same way in both cases, so a caller that must know has to test again. The steady clock is
// not moved by changes to the system time.
void DBLibraryShotWait(const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!iDone() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void FillDBLibraryShots(const ISQLConnectionPtr& iConnection, const std::string& iStorage) {
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  // As the first row of its table this storage gets number 1, which the item insert below has as
  // fixed text; the folder 'Music' is number 1 for item_folders in the same way.
  auto storage = iConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
  storage->SetStringByName("l", iStorage);
  storage->ExecuteUpdatePrepared();
  // The new database already has station 1, so it is renamed and two more are added. The text
  // before the backslash is the group: "Coast FM" gets two stations and "City Radio" one.
  run("UPDATE stations SET name='Coast FM\\Morning' WHERE idx=1");
  run("INSERT INTO stations (name) VALUES ('Coast FM\\Evening')");
  run("INSERT INTO stations (name) VALUES ('City Radio\\Main')");
  run("INSERT INTO folders (name) VALUES ('Music')");
  auto item = iConnection->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype) "
      "VALUES (:title, :artist, 'Music', :duration, :duration, 1, :filename, 'File')");
  auto attribute = iConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:i, :n, :v)");
  auto marker = iConnection->PrepareStatement("INSERT INTO item_cuemarkers (item, type, value) VALUES (:i, :t, :v)");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:item, 1)");
  iConnection->BeginTransaction();
  for (int i = 0; i < 48; ++i) {
    const std::string title = DBLibraryShotTitles[i % 12];
    // Titles repeat after 12 rows and artists after 8, so a pair comes back after 24: row 24 has
    // the title, artist and filename of row 0 but lasts 242 seconds instead of 170. An artist has
    // six of the 48 songs; "Copper Sky" has rows 1, 9, 17, 25, 33 and 41.
    const std::string artist = DBLibraryShotArtists[(i * 5) % 8];
    item->SetStringByName("title", title);
    item->SetStringByName("artist", artist);
    item->SetFloatByName("duration", 170 + (i * 23) % 120);
    item->SetStringByName("filename", artist + " - " + title + ".mp3");
    const int64_t id = item->ExecuteInsert();
    filed->SetIntByName("item", id);
    filed->ExecuteUpdatePrepared();
    const std::string month = std::to_string(1 + i % 12);
    // Month and day always have two digits: the month gets a "0" if needed and the day runs from
    // 10 to 19. Row 3 gives "2022-04-13". Rows 3, 15, 27 and 39 share that year and month, so the
    // month chosen in the browser later has four songs.
    const std::pair<std::string, std::string> values[] = {
        {"Genre", DBLibraryShotGenres[i % 4]},
        {"Released", std::to_string(2019 + i % 6) + "-" + (month.size() < 2 ? "0" : "") + month + "-1" +
                         std::to_string(i % 10)}};
    for (const auto& [name, value] : values) {
      attribute->SetIntByName("i", id);
      attribute->SetStringByName("n", name);
      attribute->SetStringByName("v", value);
      attribute->ExecuteUpdatePrepared();
    }
    // In seconds. Row 7 gets a cue-in of 0.4 + 2 * 0.3 = 1.0 and an outro at 157.
    const std::pair<const char*, double> positions[] = {{"CueIn", 0.4 + (i % 5) * 0.3}, {"Outro", 150.0 + i}};
    for (const auto& [type, seconds] : positions) {
      marker->SetIntByName("i", id);
      marker->SetStringByName("t", type);
      marker->SetFloatByName("v", seconds);
      marker->ExecuteUpdatePrepared();
    }
  }
  iConnection->CommitTransaction();
}

// Looks one level down and compares the whole text of the first column. Without a parent it
// searches the top level of the tree; with one, the tree is not used and may be null. The result
// is null if nothing matches, which callers must check.
QTreeWidgetItem* DBLibraryShotNode(QTreeWidgetItem* iParent, QTreeWidget* iTree, const QString& iText) {
  if (!iParent) {
    for (int i = 0; i < iTree->topLevelItemCount(); ++i)
      if (iTree->topLevelItem(i)->text(0) == iText) return iTree->topLevelItem(i);
    return nullptr;
  }
  for (int i = 0; i < iParent->childCount(); ++i)
    if (iParent->child(i)->text(0) == iText) return iParent->child(i);
  return nullptr;
}

}  // namespace

void SaveDBLibraryScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // The instance's root folder is joined without a separator, so it must end in one.
  auto access = OpenShotsLibrary(iInstance, "stations.skdb", [&](const ISQLConnectionPtr& iConnection) {
    FillDBLibraryShots(iConnection, iInstance.GetRootFolder() + "Music/");
  });
  auto definitions = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  // The names are the link to the values: they must equal the names written to item_attributes.
  // The kinds make "Genre" a list to choose from and "Released" a date, which the browser splits
  // by year and month.
  for (const auto& [name, kind] : {std::pair{"Genre", akDropDown}, std::pair{"Released", akDate}}) {
    auto definition = CreateInstanceObject<TStandardAttribute>(iInstance);
    definition->SetName(name);
    definition->SetKind(kind);
    definitions->Add(definition);
  }
  access->SetConfigValue("StandardAttributes", definitions->GetXML(false));
  access->ReloadConfig();
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    TDBMainForm form(iInstance, access);
    form.resize(1280, 720);
    form.show();
    form.ShowLibraryColumn(TDBItemListModel::colFirstMarker, true);  // "Cue In"
    // Hides the columns from colExternalID up to colCount except title, artist and duration;
    // columns outside that range stay as they are.
    for (int c = TDBItemListModel::colExternalID; c < TDBItemListModel::colCount; ++c)
      if (c != TDBItemListModel::colTitle && c != TDBItemListModel::colArtist && c != TDBItemListModel::colDuration)
        form.ShowLibraryColumn(c, false);
    form.ItemList()->setColumnWidth(TDBItemListModel::colTitle, 220);
    form.ItemList()->setColumnWidth(TDBItemListModel::colArtist, 200);
    form.ItemList()->setColumnWidth(TDBItemListModel::colFirstMarker, 70);
    // The group of the station shown: "Coast FM" with "Morning" and "Evening".
    for (int g = 0; g < form.StationGroupTabs()->count(); ++g)
      if (form.StationGroupTabs()->tabText(g) == "Coast FM") form.StationGroupTabs()->setCurrentIndex(g);
    QTreeWidget* tree = form.Browser();
    QTreeWidgetItem* artists = DBLibraryShotNode(nullptr, tree, "Artists");
    if (artists) {
      // A node is opened before its child is looked up, here and in the date walk below. If a text
      // is not found the walk stops there and the picture is taken with what is current.
      artists->setExpanded(true);
      if (QTreeWidgetItem* artist = DBLibraryShotNode(artists, nullptr, "Copper Sky")) tree->setCurrentItem(artist);
    }
    // Ready alone is not enough, as the first row must also have its object. An empty result would
    // use up the full 30 seconds before the scene goes on.
    DBLibraryShotWait([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; });
    form.ItemList()->selectRow(1);
    iSave(form, "database-manager-main-stations-artist");
    // The item list's popup menu on that row (a file item of a manager).
    form.ItemList()->setFocus();
    // visualRect() counts from the viewport, so the viewport and not the table maps the point to
    // the screen. Row 1 is the row selected above, which makes the menu fit the selection.
    form.ItemMenu()->popup(form.ItemList()->viewport()->mapToGlobal(
        form.ItemList()->visualRect(form.Model().index(1, TDBItemListModel::colTitle)).center()));
    DBLibraryShotWait([&] { return form.ItemMenu()->isVisible(); });
    iSave(*form.ItemMenu(), "database-manager-item-menu");
    form.ItemMenu()->hide();

    if (artists) artists->setExpanded(false);
    QTreeWidgetItem* attributes = DBLibraryShotNode(nullptr, tree, "Attributes");
    if (attributes) {
      attributes->setExpanded(true);
      if (QTreeWidgetItem* released = DBLibraryShotNode(attributes, nullptr, "Released")) {
        released->setExpanded(true);
        if (QTreeWidgetItem* year = DBLibraryShotNode(released, nullptr, "2022")) {
          year->setExpanded(true);
          if (QTreeWidgetItem* month = DBLibraryShotNode(year, nullptr, "2022-04")) {
            month->setExpanded(true);
            // Reached if "Attributes", "Released", the year and the month were all found;
            // otherwise the earlier choice stays current.
            tree->setCurrentItem(month);
          }
        }
      }
    }
    DBLibraryShotWait([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; });
    iSave(form, "database-manager-main-attribute-dates");
  }
  {
    // The same library's connection: its storage redirected to a local mirror.
    auto connection = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
    // Must be the account and password that OpenShotsLibrary gave this library.
    connection->SetAuthData(TDBAuthData::NewCredentials(DB_ADMIN_USER, "pictures only"));
    // The key "1" is the number of the 'Music' storage, the one storage in this library.
    connection->SetOverrideLocations({{"1", "/mnt/mirror/music/"}});
    connection->SetBackupLocations({{"1", "/mnt/backup/music/"}});
    TLocalSQLDBConnectionConfigForm form(nullptr, iInstance, connection, nullptr);
    form.Load();
    // Answers in place of a file dialog, so it has to be set before OpenExistingDatabase asks for
    // a file.
    form.SetFileChooser([&](bool, const std::string&) { return iInstance.GetRootFolder() + "stations.skdb"; });
    form.OpenExistingDatabase();
    form.RetrieveStorageNames();
    // The tab is found by its text, so its place among the pages may change; a renamed tab would
    // leave the page as it is.
    for (int i = 0; i < form.Pages()->count(); ++i)
      if (form.Pages()->tabText(i) == "Storage Redirection") form.Pages()->setCurrentIndex(i);
    iSave(form, "local-database-settings-storage-redirection");
    TDBStorageRedirectForm edit(nullptr, {"1", "Music", "The station's songs", "/srv/audio/music/"},
                                "/mnt/mirror/music/", "/mnt/backup/music/", "");
    edit.show();
    iSave(edit, "local-database-settings-edit-storage");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
