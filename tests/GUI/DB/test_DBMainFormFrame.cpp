// The database manager's main window as a frame: the command it serves
// through the router, the stations it shows, what each user level may do in
// it and the preferences it keeps. What a command or a click did is read back
// from the database or the open windows, not from a label alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QBrush>
#include <QHeaderView>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "Classes/core/TimeValues.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/Library/DBLibraryClasses.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/PlaylistDialogs.h"
#include "Playlist/StandardAttributes.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/FileNames.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

class DBMainFormFrame : public test::TDBManagerFixture {
 protected:
  void TearDown() override { fRouter->SetActive(false); }

  TCommandResult Execute(const std::string& iCommand) { return fRouter->ExecuteCommand(iCommand); }
  // The item windows open on iForm, by the database ID of their item.
  static std::vector<std::string> OpenItemWindows(TDBMainForm& iForm) {
    std::vector<std::string> ids;
    for (TEditPlaylistItemForm* dialog : TEditPlaylistItemForm::Dialogs())
      if (dialog->parentWidget() == &iForm && dialog->Item()) ids.push_back(dialog->Item()->GetDatabaseID());
    return ids;
  }

  // A new access of the user (made after the stations the test adds).
  std::shared_ptr<TBaseSQLDBAccess> Access(const std::string& iUser = DB_ADMIN_USER,
                                           const std::string& iPassword = DB_ADMIN_PASSWORD) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(iUser, iPassword), true);
  }
  static QTreeWidgetItem* Node(TDBMainForm& iForm, const QString& iText) {
    for (QTreeWidgetItemIterator it(iForm.Browser()); *it; ++it)
      if ((*it)->text(0) == iText) return *it;
    return nullptr;
  }
  static std::vector<std::string> TabTexts(QTabBar* iTabs) {
    std::vector<std::string> texts;
    for (int i = 0; i < iTabs->count(); ++i) texts.push_back(iTabs->tabText(i).toStdString());
    return texts;
  }
  int Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? static_cast<int>(rows->GetInt(1)) : -1;
  }

  std::shared_ptr<TRemoteController> fRouter = [this] {
    auto router = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<ICommandRouter>(router);
    return router;
  }();
};

TEST_F(DBMainFormFrame, DBEditOpensTheItemsPropertiesOnceAndOnlyWhileAWindowServesIt) {
  FillDBListTestLibrary(fConnection, 3);
  {
    TDBMainForm form(fInstance, fAccess);
    form.show();
    TCommandResult result = Execute("DB EDIT 2");
    ASSERT_TRUE(result.Succeeded()) << result.Message();
    ASSERT_TRUE(WaitForGUI([&] { return !OpenItemWindows(form).empty(); }));
    EXPECT_EQ(OpenItemWindows(form), (std::vector<std::string>{"2"}));
    const std::string title = TEditPlaylistItemForm::Dialogs().back()->Item()->GetTitle();
    EXPECT_EQ(title, fAccess->CreatePlaylistItem("2", false)->GetTitle());

    // The same item again brings its window forward; another item gets its own.
    ASSERT_TRUE(Execute("DB EDIT 2").Succeeded());
    ASSERT_TRUE(Execute("DB EDIT 3").Succeeded());
    ASSERT_TRUE(WaitForGUI([&] { return OpenItemWindows(form).size() == 2; }));
    EXPECT_EQ(OpenItemWindows(form), (std::vector<std::string>{"2", "3"}));

    // An item that is not there says so and opens nothing.
    ASSERT_TRUE(Execute("DB EDIT 77").Succeeded());
    ASSERT_TRUE(WaitForGUI([&] { return !fDialogs->MessageBoxes.empty(); }));
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error loading item: ", 0), 0u) << fDialogs->MessageBoxes[0].Text;
    EXPECT_EQ(OpenItemWindows(form).size(), 2u);

    // The command takes exactly one ID; the recorder's command is nobody's here.
    for (const char* misfit : {"DB EDIT", "DB EDIT 2 3", "VT OPEN"}) {
      SCOPED_TRACE(misfit);
      EXPECT_FALSE(Execute(misfit).Succeeded());
    }
  }
  // With the window gone nothing serves it.
  const TCommandResult gone = Execute("DB EDIT 2");
  EXPECT_FALSE(gone.Succeeded());
}

TEST_F(DBMainFormFrame, OneStationShowsNoStationChoiceAndTheCaptionNamesNone) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  EXPECT_FALSE(form.StationMenu()->menuAction()->isVisible());
  EXPECT_TRUE(form.StationTabs()->isHidden());
  EXPECT_TRUE(form.StationGroupTabs()->isHidden());
  const std::string caption = fAccess->GetDatabaseCaption().empty() ? fAccess->GetDatabaseID() : fAccess->GetDatabaseCaption();
  EXPECT_EQ(form.windowTitle().toStdString(), "SkarvelDB - " + caption);
  EXPECT_EQ(form.Station(), "1");
}

TEST_F(DBMainFormFrame, SeveralStationsAreChosenByTabOrMenuAndTheListReadsTheChosenStationsSchedule) {
  FillDBListTestLibrary(fConnection, 1);
  Run("INSERT INTO stations (name) VALUES ('Coast')");
  // The item was scheduled on the second station only.
  auto scheduled = fConnection->PrepareStatement(
      "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (2, 0, :slot, 0, 1)");
  TDateTime slot = 0;
  ASSERT_TRUE(TryISO8601ToDateTime("2020-03-04T10:00:00", slot));
  scheduled->SetTimestampByName("slot", slot);
  scheduled->ExecuteUpdatePrepared();
  TDBMainForm form(fInstance, Access());
  form.show();
  auto lastScheduled = [&] {
    return form.Model().data(form.Model().index(0, TDBItemListModel::colLastScheduled)).toString().toStdString();
  };
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
  EXPECT_EQ(lastScheduled(), "");
  EXPECT_TRUE(form.StationMenu()->menuAction()->isVisible());
  EXPECT_FALSE(form.StationTabs()->isHidden());
  EXPECT_TRUE(form.StationGroupTabs()->isHidden()) << "one group: no group tabs";
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"Default", "Coast"}));
  EXPECT_EQ(form.StationTabs()->currentIndex(), 0);
  EXPECT_TRUE(form.windowTitle().endsWith(" - Default")) << form.windowTitle().toStdString();

  // A click on the second tab shows that station.
  QTest::mouseClick(form.StationTabs(), Qt::LeftButton, {}, form.StationTabs()->tabRect(1).center());
  EXPECT_EQ(form.Station(), "2");
  EXPECT_TRUE(form.windowTitle().endsWith(" - Coast")) << form.windowTitle().toStdString();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) && !lastScheduled().empty(); }));
  EXPECT_EQ(lastScheduled(), "2020-03-04 10:00");
  std::vector<bool> ticked;
  for (QAction* entry : form.StationMenu()->actions()) ticked.push_back(entry->isChecked());
  EXPECT_EQ(ticked, (std::vector<bool>{false, true}));

  // The menu switches back, and the tab follows.
  form.StationMenu()->actions().at(0)->trigger();
  EXPECT_EQ(form.Station(), "1");
  EXPECT_EQ(form.StationTabs()->currentIndex(), 0);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) && lastScheduled().empty(); }));

  // The properties opened now are those of the station shown.
  form.SwitchStation("2");
  form.SwitchStation("9");  // no such station: nothing changes
  EXPECT_EQ(form.Station(), "2");
}

TEST_F(DBMainFormFrame, StationGroupTabsFillTheStationTabsWithoutSwitching) {
  Run("UPDATE stations SET name='North\\Hill' WHERE idx=1");
  Run("INSERT INTO stations (name) VALUES ('North\\Lake')");
  Run("INSERT INTO stations (name) VALUES ('South\\Bay')");
  TDBMainForm form(fInstance, Access());
  form.show();
  EXPECT_FALSE(form.StationGroupTabs()->isHidden());
  EXPECT_EQ(TabTexts(form.StationGroupTabs()), (std::vector<std::string>{"All", "North", "South"}));
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"North\\Hill", "North\\Lake", "South\\Bay"}));
  form.StationGroupTabs()->setCurrentIndex(2);
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"Bay"}));
  EXPECT_EQ(form.Station(), "1") << "the station shown is not in this group";
  // Its one tab, although the tab bar shows it current, switches when clicked.
  QTest::mouseClick(form.StationTabs(), Qt::LeftButton, {}, form.StationTabs()->tabRect(0).center());
  EXPECT_EQ(form.Station(), "3");
  form.SwitchStation("1");
  form.StationGroupTabs()->setCurrentIndex(1);
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"Hill", "Lake"}));
  EXPECT_EQ(form.StationTabs()->currentIndex(), 0);
  EXPECT_EQ(form.Station(), "1");
  // Switching to a station outside the group shown goes back to all stations.
  form.StationMenu()->actions().at(2)->trigger();
  EXPECT_EQ(form.Station(), "3");
  EXPECT_EQ(form.StationGroupTabs()->currentIndex(), 0);
  EXPECT_EQ(form.StationTabs()->currentIndex(), 2);
}

TEST_F(DBMainFormFrame, EachUserLevelGetsTheFolderAndItemCommandsItMayUse) {
  const int folder = FillDBListTestLibrary(fConnection, 6);
  struct TCase {
    const char* User;
    const char* Permissions;
    TDBUserLevel Level;
    bool Folders;  // new, rename, delete folders; cut
    bool Items;    // delete and import items
  } cases[] = {
      // Every library permission granted: what stops a command is the level alone.
      {"reader", R"({"UserLevel":"ReadOnly","LibraryPermissions":"All"})", dbulReadOnly, false, false},
      {"dj", R"({"UserLevel":"DJ","LibraryPermissions":"All"})", dbulDJ, false, false},
      {"filer", R"({"UserLevel":"FolderManager","LibraryPermissions":"All"})", dbulFolderManager, true, false},
      {"boss", R"({"UserLevel":"Manager","LibraryPermissions":"All"})", dbulManager, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    AddDBTestUser(fInstance, fConnection, c.User, "pw", c.Permissions);
    TDBMainForm form(fInstance, Access(c.User, "pw"));
    form.show();
    EXPECT_EQ(form.UserLevel(), c.Level);
    form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
    ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));
    form.ItemList()->selectRow(0);
    EXPECT_EQ(form.NewFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.RenameFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.DeleteFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.CutAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.DeleteItemAction()->isEnabled(), c.Items);
    EXPECT_EQ(form.ImportFilesAction()->isEnabled(), c.Items);

    // Called all the same, a command the level does not allow changes nothing.
    Answer({[](QDialog&) { return static_cast<int>(QDialog::Accepted); }});
    form.SetNameAsker([](const std::string&, std::string& ioName) {
      ioName = "Made";
      return true;
    });
    bool chooserAsked = false;
    form.SetFilesChooser([&] {
      chooserAsked = true;
      return std::vector<std::string>{};
    });
    form.NewFolder();
    form.ImportFilesCommand();
    EXPECT_EQ(chooserAsked, c.Items);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM folders WHERE name='Made'"), c.Folders ? 1 : 0)
        << (fDialogs->MessageBoxes.empty() ? "" : fDialogs->MessageBoxes[0].Text);
    Run("DELETE FROM folders WHERE name='Made'");
    fDialogs->MessageBoxes.clear();
  }

  // Nodes that hold no folder: "New Folder" only on "Folders" itself, nothing to rename or delete.
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Browser()->setCurrentItem(Node(form, "Folders"));
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkNone) << "a group node lists nothing";
  EXPECT_TRUE(form.NewFolderAction()->isEnabled());
  EXPECT_FALSE(form.RenameFolderAction()->isEnabled());
  form.Navigate(TDBMainForm::bkEverything);
  EXPECT_FALSE(form.NewFolderAction()->isEnabled());
  EXPECT_FALSE(form.DeleteFolderAction()->isEnabled());
  EXPECT_FALSE(form.ImportFilesAction()->isEnabled()) << "new items go into a folder or \"Unsorted\"";
  form.Navigate(TDBMainForm::bkUnsorted);
  EXPECT_TRUE(form.ImportFilesAction()->isEnabled());
}

TEST_F(DBMainFormFrame, TheWindowKeepsSearchModeSubfoldersColumnsAndPlacementPerDatabase) {
  const int folder = FillDBListTestLibrary(fConnection, 30);
  Run("INSERT INTO folders (name, parent) VALUES ('Inner', " + std::to_string(folder) + ")");
  Run("INSERT INTO item_folders (item, folder) SELECT idx, 2 FROM items WHERE idx NOT IN (SELECT item FROM "
      "item_folders) LIMIT 4");
  const std::string section = "DBMain " + fAccess->GetDatabaseID();
  auto config = fInstance.GetConfig();
  {
    TDBMainForm form(fInstance, fAccess);
    EXPECT_FALSE(form.FilterMode());
    EXPECT_FALSE(form.RecursiveFolders());
    form.show();
    form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
    ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 10; }));
    // Subfolders' items join the folder's at once.
    form.RecursiveFoldersAction()->trigger();
    ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 14; }));
    form.SetFilterMode(true);
    form.ItemList()->horizontalHeader()->resizeSection(TDBItemListModel::colArtist, 177);
    form.ItemList()->sortByColumn(TDBItemListModel::colDuration, Qt::DescendingOrder);
    form.resize(900, 611);
  }
  EXPECT_EQ(config->ReadString("preferences", section, "SearchMode", ""), "Filter");
  EXPECT_TRUE(config->ReadOnOff("preferences", section, "RecursiveFolders", false));
  EXPECT_EQ(config->ReadInteger("position", "DBMain", "Height", 0), 611);

  TDBMainForm form(fInstance, fAccess);
  EXPECT_TRUE(form.FilterMode());
  EXPECT_TRUE(form.RecursiveFolders());
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sectionSize(TDBItemListModel::colArtist), 177);
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sortIndicatorSection(), TDBItemListModel::colDuration);
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  form.show();
  EXPECT_EQ(form.height(), 611);
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 14; }));
  // Another database keeps its own.
  EXPECT_EQ(config->ReadString("preferences", "DBMain other", "SearchMode", "Search"), "Search");
}

TEST_F(DBMainFormFrame, FileDialogsStartInTheirDefaultFoldersAndTheLibraryImportKeepsItsFilter) {
  TModuleDescription classes;
  DescribeDBLibraryClasses(classes);
  for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "InsertFiles", "/music/new/");
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "ImportDatabase", "/music/catalogues/");
  std::vector<TFileDialogRequest> asked;
  int answerFilter = 2;
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{false, {}, answerFilter};
  });
  struct TReset {
    ~TReset() { SetFileDialogRunner(nullptr); }
  } reset;
  TDBMainForm form(fInstance, fAccess);
  form.Navigate(TDBMainForm::bkUnsorted);
  form.ImportFilesCommand();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Insert Files");
  EXPECT_EQ(asked[0].Folder, "/music/new/");
  EXPECT_TRUE(asked[0].MultiSelect);

  // The library import: cancelled, nothing is remembered.
  EXPECT_FALSE(form.ImportLibraryCommand());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Folder, "/music/catalogues/");
  EXPECT_EQ(asked[1].FilterIndex, 1);
  const int rows = static_cast<int>(FileDialogFilterRows(asked[1].Filter).size());
  ASSERT_GE(rows, 2) << asked[1].Filter;
  EXPECT_EQ(fInstance.Config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 0), 0);

  // Chosen, the filter row is kept for the next time (the file does not exist: it says so).
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{true, {fInstance.GetRootFolder() + "missing.file"}, answerFilter};
  });
  form.ImportLibraryCommand();
  EXPECT_EQ(fInstance.Config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 0), 2);
  answerFilter = 1;
  form.ImportLibraryCommand();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[3].FilterIndex, 2);
  EXPECT_EQ(fInstance.Config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 0), 1);
  // A stored row beyond the filters falls back to the last one.
  fInstance.Config->WriteInteger("preferences", "ImportDatabase", "FilterIndex", 99);
  form.ImportLibraryCommand();
  EXPECT_EQ(asked.back().FilterIndex, rows);
}

class DBMainFormLibrary : public DBMainFormFrame {
 protected:
  // A file item with these attributes, cue positions (seconds) and levels.
  std::string Store(const std::string& iTitle, const std::string& iArtist,
                    const std::vector<std::pair<std::string, std::string>>& iAttributes,
                    const std::vector<std::pair<TCuePositionType, double>>& iPositions = {},
                    const std::vector<std::pair<TLevelType, double>>& iLevels = {}) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(fInstance.GetRootFolder() + "storage/" + iTitle + ".wav");
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->SetDuration(200);
    for (const auto& [name, value] : iAttributes) item->GetAttributes()->SetValue(name, value);
    for (const auto& [type, seconds] : iPositions) item->SetCuePosition(type, seconds);
    for (const auto& [type, level] : iLevels) item->SetLevel(type, level);
    return fAccess->AddPlaylistItem(item, "");
  }
  // Attribute definitions of the database: name and kind.
  void Define(const std::vector<std::pair<std::string, TAttributeKind>>& iAttributes) {
    auto definitions = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    for (const auto& [name, kind] : iAttributes) {
      auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
      attribute->SetName(name);
      attribute->SetKind(kind);
      definitions->Add(attribute);
    }
    fAccess->SetConfigValue("StandardAttributes", definitions->GetXML(false));
    fAccess->ReloadConfig();
  }
  static std::vector<std::string> Children(QTreeWidgetItem* iNode) {
    std::vector<std::string> texts;
    for (int i = 0; iNode && i < iNode->childCount(); ++i) texts.push_back(iNode->child(i)->text(0).toStdString());
    return texts;
  }
  static QTreeWidgetItem* Child(QTreeWidgetItem* iNode, const QString& iText) {
    for (int i = 0; iNode && i < iNode->childCount(); ++i)
      if (iNode->child(i)->text(0) == iText) return iNode->child(i);
    return nullptr;
  }
  // The titles listed, once every row is read, in list order.
  static std::vector<std::string> Listed(TDBMainForm& iForm) {
    EXPECT_TRUE(WaitForGUI([&] {
      return iForm.Model().Ready() && iForm.Model().rowCount() == iForm.Model().Pages().Count();
    }));
    std::vector<std::string> titles;
    for (int row = 0; row < iForm.Model().rowCount(); ++row) {
      EXPECT_TRUE(WaitForGUI([&] { return iForm.Model().RowObject(row) != nullptr; }));
      titles.push_back(iForm.Model().RowObject(row)->FindString("Title", ""));
    }
    return titles;
  }
};

TEST_F(DBMainFormLibrary, TheListShowsCuePositionsAttributesAndLevelsOfEachItem) {
  Define({{"Genre", akSingleLine}, {"Released", akDate}});
  Store("Morning Call", "Aurora", {{"Genre", "Pop"}, {"Released", "2023-05-01"}},
        {{ptCueIn, 1.5}, {ptOutro, 185.0}}, {{ltPeak, -0.3}, {ltLoudness, -14.04}});
  Store("Quiet One", "", {});
  TDBMainForm form(fInstance, fAccess);
  form.show();
  TDBItemListModel& model = form.Model();
  ASSERT_EQ(model.AttributeColumns().size(), 2u);
  EXPECT_EQ(model.FirstAttributeColumn(), TDBItemListModel::colFirstMarker + 17);
  EXPECT_EQ(model.ColumnCount(), model.FirstLevelColumn() + 3);
  auto column = [&](const QString& iCaption) {
    for (int c = 0; c < model.ColumnCount(); ++c)
      if (model.headerData(c, Qt::Horizontal).toString() == iCaption) return c;
    ADD_FAILURE() << "no column " << iCaption.toStdString();
    return -1;
  };
  const int cueIn = column("Cue In"), outro = column("Outro"), genre = column("Genre"), released = column("Released");
  const int peak = TDBItemListModel::colFirstMarker + 17 + 2, loudness = peak + 2;
  EXPECT_EQ(model.headerData(peak, Qt::Horizontal).toString().toStdString(), TEnum<TLevelType>::ToCaption(ltPeak));
  ASSERT_EQ(Listed(form), (std::vector<std::string>{"Morning Call", "Quiet One"}));
  auto cell = [&](int iRow, int iColumn) { return model.index(iRow, iColumn).data().toString().toStdString(); };
  struct TCell {
    int Column;
    std::string First, Second;  // the item with everything, the item with nothing
  } cells[] = {{cueIn, "0:01", ""},    {outro, "3:05", ""},      {genre, "Pop", ""},
               {released, FormatAttributeValue(akDate, "2023-05-01"), ""},
               {peak, "-0.3", ""}, {loudness, "-14.0", ""}};
  for (const auto& c : cells) {
    SCOPED_TRACE(model.headerData(c.Column, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(cell(0, c.Column), c.First);
    EXPECT_EQ(cell(1, c.Column), c.Second);
  }
  // Positions and levels wait hidden until asked for; the attributes show.
  EXPECT_TRUE(form.ItemList()->isColumnHidden(cueIn));
  EXPECT_TRUE(form.ItemList()->isColumnHidden(peak));
  EXPECT_FALSE(form.ItemList()->isColumnHidden(genre));
  form.ShowLibraryColumn(cueIn, true);
  form.ShowLibraryColumn(TDBItemListModel::colTitle, false);
  EXPECT_FALSE(form.ItemList()->isColumnHidden(cueIn));
  EXPECT_FALSE(form.ItemList()->isColumnHidden(TDBItemListModel::colTitle)) << "the title stays";
}

TEST_F(DBMainFormLibrary, ArtistsAndAttributeValuesAreBrowsedAndDatesGroupedNewestYearFirst) {
  Define({{"Released", akDate}, {"Aired", akDateTime}, {"Mood", akSingleLine}});
  Store("Morning Call", "Aurora", {{"Released", "2023-05-01"}, {"Mood", "bright"}});
  Store("Evening Bell", "Aurora", {{"Released", "2024-01-02"}, {"Aired", "2024-01-02T10:20:30"}});
  Store("Night Drive", "Band 10", {{"Released", "unknown"}, {"Mood", "dark"}});
  Store("Station Theme", "Band 9", {});
  Store("Untitled Bed", "", {});
  TDBMainForm form(fInstance, fAccess);
  form.show();
  QTreeWidgetItem* artists = Node(form, "Artists");
  ASSERT_TRUE(artists);
  EXPECT_EQ(artists->childCount(), 0) << "nothing read before the node opens";
  artists->setExpanded(true);
  EXPECT_EQ(Children(artists), (std::vector<std::string>{"(not set)", "Aurora", "Band 9", "Band 10"}));
  form.Browser()->setCurrentItem(Child(artists, "Aurora"));
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkArtist);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Evening Bell", "Morning Call"}));
  form.Browser()->setCurrentItem(Child(artists, "(not set)"));
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Untitled Bed"}));

  // Collapsed, the node forgets; opened again it reads who came meanwhile.
  artists->setExpanded(false);
  EXPECT_EQ(artists->childCount(), 0);
  Store("Late Song", "Comet", {});
  artists->setExpanded(true);
  EXPECT_EQ(Children(artists).back(), "Comet");

  QTreeWidgetItem* attributes = Node(form, "Attributes");
  ASSERT_TRUE(attributes);
  attributes->setExpanded(true);
  EXPECT_EQ(Children(attributes), (std::vector<std::string>{"Aired", "Mood", "Released"}));
  QTreeWidgetItem* mood = Child(attributes, "Mood");
  form.Browser()->setCurrentItem(mood);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Morning Call", "Night Drive"}));
  mood->setExpanded(true);
  EXPECT_EQ(Children(mood), (std::vector<std::string>{"bright", "dark"}));
  form.Browser()->setCurrentItem(Child(mood, "dark"));
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkAttributeValue);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Night Drive"}));

  // A date: years (the newest first), then the plain values; a year holds months, a month days.
  QTreeWidgetItem* released = Child(attributes, "Released");
  released->setExpanded(true);
  EXPECT_EQ(Children(released), (std::vector<std::string>{"2024", "2023", "unknown"}));
  form.Browser()->setCurrentItem(Child(released, "2023"));
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkAttributeRange);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Morning Call"}));
  QTreeWidgetItem* year = Child(released, "2024");
  year->setExpanded(true);
  EXPECT_EQ(Children(year), (std::vector<std::string>{"2024-01"}));
  Child(year, "2024-01")->setExpanded(true);
  EXPECT_EQ(Children(Child(year, "2024-01")), (std::vector<std::string>{"2024-01-02"}));
  form.Browser()->setCurrentItem(Child(Child(year, "2024-01"), "2024-01-02"));
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Evening Bell"}));

  // A date and time: year, month and day ranges, then the time of day.
  QTreeWidgetItem* aired = Child(attributes, "Aired");
  aired->setExpanded(true);
  QTreeWidgetItem* node = aired;
  for (const char* range : {"2024", "2024-01", "2024-01-02"}) {
    SCOPED_TRACE(range);
    ASSERT_EQ(Children(node), (std::vector<std::string>{range}));
    node = Child(node, range);
    node->setExpanded(true);
  }
  EXPECT_EQ(Children(node), (std::vector<std::string>{"10:20:30"}));
  form.Browser()->setCurrentItem(Child(node, "10:20:30"));
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Evening Bell"}));
  // Collapsing a node that holds the focused one leaves the focus on it.
  aired->setExpanded(false);
  EXPECT_EQ(form.Browser()->currentItem(), aired);
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkAttribute);
}

TEST_F(DBMainFormLibrary, ItemColorsPaintTheRowOrItsLeftmostCellAndTheChoiceIsKept) {
  const std::string red = Store("Red Song", "A", {});
  const std::string jingle = Store("Top of the Hour", "Station", {});
  {
    IPlaylistItemPtr item = fAccess->CreatePlaylistItem(red, false);
    item->SetColor(0x0000FF);  // red: the own colour wins over the type's
    fAccess->UpdatePlaylistItem(item);
    item = fAccess->CreatePlaylistItem(jingle, false);
    item->SetItemType(pitJingle);
    fAccess->UpdatePlaylistItem(item);
  }
  const std::string section = "DBMain " + fAccess->GetDatabaseID();
  {
    TDBMainForm form(fInstance, fAccess);
    form.show();
    TItemTypeColors types = ICoreGUIModule::FilledItemTypeColors();
    types[pitJingle] = 0x00FF00;  // green
    types[pitMusic] = 0xFF0000;   // blue, for the red song's own type
    form.Model().SetItemTypeColors(types);
    ASSERT_EQ(Listed(form), (std::vector<std::string>{"Red Song", "Top of the Hour"}));
    auto painted = [&](int iRow, int iColumn) {
      const QVariant brush = form.Model().index(iRow, iColumn).data(Qt::BackgroundRole);
      return brush.isValid() ? brush.value<QBrush>().color().name().toStdString() : std::string("none");
    };
    EXPECT_EQ(painted(0, TDBItemListModel::colTitle), "none") << "off at first";
    form.SetItemColors(TDBItemListModel::icRow);
    EXPECT_EQ(painted(0, TDBItemListModel::colTitle), "#ff0000");
    EXPECT_EQ(painted(0, TDBItemListModel::colDuration), "#ff0000");
    EXPECT_EQ(painted(1, TDBItemListModel::colArtist), "#00ff00");
    form.SetItemColors(TDBItemListModel::icFirstColumn);
    EXPECT_EQ(painted(1, TDBItemListModel::colID), "#00ff00");
    EXPECT_EQ(painted(1, TDBItemListModel::colTitle), "none");
    // The title moved to the left takes the colour.
    QHeaderView* header = form.ItemList()->horizontalHeader();
    header->moveSection(header->visualIndex(TDBItemListModel::colTitle), 0);
    EXPECT_EQ(painted(1, TDBItemListModel::colTitle), "#00ff00");
    EXPECT_EQ(painted(1, TDBItemListModel::colID), "none");
  }
  EXPECT_EQ(fInstance.GetConfig()->ReadString("preferences", section, "ShowItemColors", ""), "FirstColumn");
  TDBMainForm form(fInstance, fAccess);
  EXPECT_EQ(form.Model().ItemColors(), TDBItemListModel::icFirstColumn);
}

}  // namespace
}  // namespace skarvel
