// The database manager's main window as a frame: the command it serves
// through the router, the stations it shows, what each user level may do in
// it and the preferences it keeps. What a command or a click did is read back
// from the database or the open windows, not from a label alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <QTreeWidget>

#include "Classes/core/TimeValues.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/Library/DBLibraryClasses.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/Modules.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/StandardAttributes.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/FileNames.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

// Shared fixture of the frame tests. The base supplies the instance, the connection, an access and
// the recorded dialogs; this class adds a command router and helpers that read results back from
// windows, tabs, tree nodes and SQL. A test creates its own TDBMainForm, because stations, users
// and preferences have to be set up before the form is built.
class DBMainFormFrame : public test::TDBManagerFixture {
 protected:
  // Runs while the fixture's members still exist, since gtest calls TearDown before the
  // destructor. The router is switched off first and released afterwards.
  void TearDown() override { fRouter->SetActive(false); }

  TCommandResult Execute(const std::string& iCommand) { return fRouter->ExecuteCommand(iCommand); }
  // The item windows open on iForm, by the database ID of their item.
  static std::vector<std::string> OpenItemWindows(TDBMainForm& iForm) {
    // Dialogs() is one static list for all forms, so the parent check keeps windows of another
    // form out of the result. A dialog whose Item() is null is passed over. The IDs come in the
    // order of Dialogs(), and the tests compare that order too.
    std::vector<std::string> ids;
    for (TEditPlaylistItemForm* dialog : TEditPlaylistItemForm::Dialogs())
      if (dialog->parentWidget() == &iForm && dialog->Item()) ids.push_back(dialog->Item()->GetDatabaseID());
    return ids;
  }

  // A new access of the user (made after the stations the test adds).
  std::shared_ptr<TBaseSQLDBAccess> Access(const std::string& iUser = DB_ADMIN_USER,
                                           const std::string& iPassword = DB_ADMIN_PASSWORD) {
    // Opens a further access on the same test database, so rows written through fConnection are
    // there for it to read. DefaultStation "1" is why a form built on it starts with Station()
    // equal to "1".
    TDBAccessConfig config;
    config.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(iUser, iPassword), true);
  }
  static QTreeWidgetItem* Node(TDBMainForm& iForm, const QString& iText) {
    // The iterator walks the whole tree, parents before their children, and the first node with
    // this text wins. A text that can occur under several parents has to be looked up below its
    // own parent instead. Without a match the result is null.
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
    // For statements that yield a single number in their first column. A result without a row
    // gives -1, which cannot be mistaken for a real count of 0.
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? static_cast<int>(rows->GetInt(1)) : -1;
  }

  // Initialised after the base class and before the test body, so the instance already exists and
  // every form a test creates finds the router as its ICommandRouter.
  std::shared_ptr<TRemoteController> fRouter = [this] {
    auto router = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<ICommandRouter>(router);
    return router;
  }();
};

TEST_F(DBMainFormFrame, DBEditOpensTheItemsPropertiesOnceAndOnlyWhileAWindowServesIt) {
  FillDBListTestLibrary(fConnection, 3);
  {
    // The inner block ends the form's life before the last command of the test, which checks that
    // a destroyed window no longer serves DB EDIT.
    TDBMainForm form(fInstance, fAccess);
    form.show();
    TCommandResult result = Execute("DB EDIT 2");
    ASSERT_TRUE(result.Succeeded()) << result.Message();
    // A successful result means the command was accepted. The window may open later from the event
    // loop, so the test waits for it instead of looking at once.
    ASSERT_TRUE(WaitForGUI([&] { return !OpenItemWindows(form).empty(); }));
    EXPECT_EQ(OpenItemWindows(form), (std::vector<std::string>{"2"}));
    const std::string title = TEditPlaylistItemForm::Dialogs().back()->Item()->GetTitle();
    // The reference title is read afresh from the database by ID, which proves that the window
    // holds item 2 and not merely an item labelled "2".
    EXPECT_EQ(title, fAccess->CreatePlaylistItem("2", false)->GetTitle());

    // The same item again brings its window forward; another item gets its own.
    ASSERT_TRUE(Execute("DB EDIT 2").Succeeded());
    ASSERT_TRUE(Execute("DB EDIT 3").Succeeded());
    // The repeated DB EDIT 2 was sent before DB EDIT 3. Had it opened a second window, the list
    // would read 2, 2, 3 and the comparison below would fail.
    ASSERT_TRUE(WaitForGUI([&] { return OpenItemWindows(form).size() == 2; }));
    EXPECT_EQ(OpenItemWindows(form), (std::vector<std::string>{"2", "3"}));

    // An item that is not there says so and opens nothing.
    ASSERT_TRUE(Execute("DB EDIT 77").Succeeded());
    // An unknown ID still counts as an accepted command, since 77 is well formed. The failure
    // arrives later as a message box, whose beginning is compared because the rest depends on the
    // database's error text.
    ASSERT_TRUE(WaitForGUI([&] { return !fDialogs->MessageBoxes.empty(); }));
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error loading item: ", 0), 0u) << fDialogs->MessageBoxes[0].Text;
    EXPECT_EQ(OpenItemWindows(form).size(), 2u);

    // The command takes exactly one ID.
    for (const char* misfit : {"DB EDIT", "DB EDIT 2 3"}) {
      SCOPED_TRACE(misfit);
      // A wrong number of IDs is refused by the command itself, so the result can be checked
      // immediately and no window or message is awaited.
      EXPECT_FALSE(Execute(misfit).Succeeded());
    }
    // The window takes the recorder's command too, but says why it cannot
    // open it: not the active window, or no recorder in this program.
    TCommandResult vt = Execute("VT OPEN");
    ASSERT_TRUE(vt.Succeeded()) << vt.Message();
    // WaitHandled blocks its caller, while the form needs this thread's event loop to handle the
    // command. The wait therefore runs on a second thread and reports through an atomic flag, and
    // WaitForGUI keeps the events flowing here. Waiting directly on this thread would hold up the
    // handling it waits for.
    std::atomic<bool> handled{false};
    std::thread waiter([&] { handled = vt.WaitHandled(60000); });
    ASSERT_TRUE(WaitForGUI([&] { return handled.load(); }));
    waiter.join();
    // The same result object that reported success at line of acceptance turns to failure once the
    // command has been handled, so success must be read again after the wait.
    EXPECT_FALSE(vt.Succeeded());
    EXPECT_NE(vt.Message().find("Command \"VT OPEN\" failed: "), std::string::npos) << vt.Message();
  }
  // With the window gone nothing serves it.
  const TCommandResult gone = Execute("DB EDIT 2");
  EXPECT_FALSE(gone.Succeeded());
}

TEST_F(DBMainFormFrame, OneStationShowsNoStationChoiceAndTheCaptionNamesNone) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // A tool button or menu bar shows a menu through its menuAction, so visibility is asked of that
  // action. The QMenu itself is a popup and is hidden whenever it is not open.
  EXPECT_FALSE(form.StationMenu()->menuAction()->isVisible());
  EXPECT_TRUE(form.StationTabs()->isHidden());
  EXPECT_TRUE(form.StationGroupTabs()->isHidden());
  // The title falls back to the database ID when the database has no caption, and the expected
  // text is built by the same rule. With one station no station name follows it.
  const std::string caption = fAccess->GetDatabaseCaption().empty() ? fAccess->GetDatabaseID() : fAccess->GetDatabaseCaption();
  EXPECT_EQ(form.windowTitle().toStdString(), "SkarvelDB - " + caption);
  EXPECT_EQ(form.Station(), "1");
}

// A long status line (a server's error, a long folder name) is cut to the
// window: the window asks for no more room than it did.
TEST_F(DBMainFormFrame, ALongStatusLineNeverWidensTheWindow) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // The reference width is taken once the list is ready, so the status text of the first reading
  // is already part of it.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  const int minimumWidth = form.minimumSizeHint().width();
  // The text grows in whole pieces until it has at least 3000 characters: 25 to start with plus 64
  // pieces of 47 make 3033. No ordinary window could show that in one line.
  QString error = "Could not read the list: ";
  while (error.size() < 3000) error += "the server closed the connection unexpectedly; ";
  // Asked at once: the list's own status may follow.
  form.StatusLabel()->setText(error);
  EXPECT_EQ(form.minimumSizeHint().width(), minimumWidth);
  // The equality above would also hold if the window had been far too wide from the start. This
  // fixed bound rules that out.
  EXPECT_LT(form.minimumSizeHint().width(), 1600);
}

TEST_F(DBMainFormFrame, SeveralStationsAreChosenByTabOrMenuAndTheListReadsTheChosenStationsSchedule) {
  FillDBListTestLibrary(fConnection, 1);
  Run("INSERT INTO stations (name) VALUES ('Coast')");
  // The item was scheduled on the second station only.
  auto scheduled = fConnection->PrepareStatement(
      "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (2, 0, :slot, 0, 1)");
  // The slot is bound as a timestamp instead of being written into the SQL, so the stored form is
  // the one the database layer itself reads back.
  TDateTime slot = 0;
  ASSERT_TRUE(TryISO8601ToDateTime("2020-03-04T10:00:00", slot));
  scheduled->SetTimestampByName("slot", slot);
  scheduled->ExecuteUpdatePrepared();
  // A new access is needed here: fAccess was made before "Coast" was inserted. The schedule row
  // belongs to station 2, while the form starts on station 1.
  TDBMainForm form(fInstance, Access());
  form.show();
  auto lastScheduled = [&] {
    return form.Model().data(form.Model().index(0, TDBItemListModel::colLastScheduled)).toString().toStdString();
  };
  // Ready() alone is not enough, because row contents are loaded separately from the row count.
  // Without the RowObject check an empty cell could mean "not loaded yet", and the next
  // expectation would pass for the wrong reason.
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
  // Switching the station makes the list read again. The wait includes the cell itself, since the
  // row may for a moment be missing or still show the value of the station left.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) && !lastScheduled().empty(); }));
  EXPECT_EQ(lastScheduled(), "2020-03-04 10:00");
  std::vector<bool> ticked;
  // Both directions are checked: the tab click must move the tick in the menu, and the menu entry
  // triggered below must move the current tab.
  for (QAction* entry : form.StationMenu()->actions()) ticked.push_back(entry->isChecked());
  EXPECT_EQ(ticked, (std::vector<bool>{false, true}));

  // The menu switches back, and the tab follows.
  form.StationMenu()->actions().at(0)->trigger();
  EXPECT_EQ(form.Station(), "1");
  EXPECT_EQ(form.StationTabs()->currentIndex(), 0);
  // Back on station 1 the cell must become empty again. RowObject(0) is required as well, so a row
  // that is still loading does not count as empty.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) && lastScheduled().empty(); }));

  // The properties opened now are those of the station shown.
  form.SwitchStation("2");
  form.SwitchStation("9");  // no such station: nothing changes
  // The unknown ID "9" must leave the form on the station chosen just before. Station "2" is used
  // for this because it differs from the default "1", so a fall back to the default would show.
  EXPECT_EQ(form.Station(), "2");
}

TEST_F(DBMainFormFrame, StationGroupTabsFillTheStationTabsWithoutSwitching) {
  // The part of a station name before the backslash is its group. The doubled backslash is C++
  // escaping, so the stored name holds a single one. The first station is renamed rather than
  // inserted, which keeps its ID at 1.
  Run("UPDATE stations SET name='North\\Hill' WHERE idx=1");
  Run("INSERT INTO stations (name) VALUES ('North\\Lake')");
  Run("INSERT INTO stations (name) VALUES ('South\\Bay')");
  TDBMainForm form(fInstance, Access());
  form.show();
  EXPECT_FALSE(form.StationGroupTabs()->isHidden());
  EXPECT_EQ(TabTexts(form.StationGroupTabs()), (std::vector<std::string>{"All", "North", "South"}));
  // Under "All" the tabs carry the full names, because the same short name could occur in two
  // groups. Within one group the prefix is dropped, so "South\Bay" becomes "Bay".
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"North\\Hill", "North\\Lake", "South\\Bay"}));
  // A tab bar with tabs keeps one of them current, even when none stands for the station shown.
  // StationTabLooksChosen tells the two apart and is therefore checked besides currentIndex.
  EXPECT_TRUE(form.StationTabLooksChosen(0));
  EXPECT_FALSE(form.StationTabLooksChosen(1));
  form.StationGroupTabs()->setCurrentIndex(2);
  EXPECT_EQ(TabTexts(form.StationTabs()), (std::vector<std::string>{"Bay"}));
  EXPECT_EQ(form.Station(), "1") << "the station shown is not in this group";
  EXPECT_FALSE(form.StationTabLooksChosen(0)) << "no tab of this group is the station shown";
  // Its one tab, although the tab bar holds it current, switches when clicked.
  QTest::mouseClick(form.StationTabs(), Qt::LeftButton, {}, form.StationTabs()->tabRect(0).center());
  EXPECT_EQ(form.Station(), "3");
  EXPECT_TRUE(form.StationTabLooksChosen(0));
  form.SwitchStation("1");
  // Group 1 is "North", which contains the station just chosen. "Hill" is therefore current at
  // once and the station remains 1.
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
  // The test library puts a third of its items into the folder: 6 items give the 2 rows awaited
  // below. The other tests rely on the same share, with 30 giving 10 and 9 giving 3.
  const int folder = FillDBListTestLibrary(fConnection, 6);
  // One row per user level with the rights expected of it. Folder commands start at the folder
  // manager and item commands at the manager, so the two flags split the four levels into three
  // groups.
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
    // A selected item is a precondition for the item commands. With it in place, a disabled action
    // can be put down to the level or the focus and not to an empty selection.
    form.ItemList()->selectRow(0);
    // Deleting acts on the focused widget: the folder from the tree, the items from the list.
    form.Browser()->setFocus();
    // The actions are brought up to date explicitly after each change of focus, so the checks do
    // not depend on when the form would do it by itself.
    form.UpdateActions();
    EXPECT_EQ(form.NewFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.RenameFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.DeleteFolderAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.CutAction()->isEnabled(), c.Folders);
    EXPECT_EQ(form.FolderPropertiesAction()->isEnabled(), c.Items) << "the folder's settings are the managers'";
    EXPECT_FALSE(form.DeleteItemAction()->isEnabled());
    form.ItemList()->setFocus();
    // The same selection with the focus moved to the list: deleting the folder is now off for
    // every level, and deleting items is on for the manager.
    form.UpdateActions();
    EXPECT_FALSE(form.DeleteFolderAction()->isEnabled());
    EXPECT_EQ(form.DeleteItemAction()->isEnabled(), c.Items);
    EXPECT_EQ(form.ImportFilesAction()->isEnabled(), c.Items);

    // Called all the same, a command the level does not allow changes nothing.
    Answer({[](QDialog&) { return static_cast<int>(QDialog::Accepted); }});
    // Stands in for the name prompt and answers "Made", so a folder that gets created can be found
    // by its name in the database.
    form.SetNameAsker([](const std::string&, std::string& ioName) {
      ioName = "Made";
      return true;
    });
    // The chooser notes that it was asked and returns no files. Being asked is the evidence that
    // the import passed the level check, and nothing is imported in any case.
    bool chooserAsked = false;
    form.SetFilesChooser([&] {
      chooserAsked = true;
      return std::vector<std::string>{};
    });
    // Calling the methods directly goes round the disabled actions. The level must be checked
    // inside the commands too, otherwise a reader would create the folder here.
    form.NewFolder();
    form.ImportFilesCommand();
    EXPECT_EQ(chooserAsked, c.Items);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM folders WHERE name='Made'"), c.Folders ? 1 : 0)
        << (fDialogs->MessageBoxes.empty() ? "" : fDialogs->MessageBoxes[0].Text);
    // Each level starts without the folder. If the folder manager's "Made" stayed, the manager's
    // count would be 2 instead of 1.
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
  EXPECT_FALSE(form.FolderPropertiesAction()->isEnabled());
  form.Navigate(TDBMainForm::bkEverything);
  EXPECT_FALSE(form.NewFolderAction()->isEnabled());
  EXPECT_FALSE(form.DeleteFolderAction()->isEnabled());
  EXPECT_FALSE(form.ImportFilesAction()->isEnabled()) << "new items go into a folder or \"Unsorted\"";
  form.Navigate(TDBMainForm::bkUnsorted);
  EXPECT_TRUE(form.ImportFilesAction()->isEnabled());
}

TEST_F(DBMainFormFrame, TheBrowsersPopupOpensTheChosenFoldersProperties) {
  const int folder = FillDBListTestLibrary(fConnection, 2);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  form.UpdateActions();
  // Belonging to the browser's own actions is what puts the command into its popup. The popup
  // itself is not opened, since a menu would block the test.
  EXPECT_TRUE(form.Browser()->actions().contains(form.FolderPropertiesAction()));
  std::string caption;
  // The answer runs while the dialog is open, which is the moment its title can be read. Rejected
  // closes it without saving.
  Answer({[&](QDialog& d) {
    caption = d.windowTitle().toStdString();
    return static_cast<int>(QDialog::Rejected);
  }});
  form.FolderPropertiesAction()->trigger();
  EXPECT_EQ(caption, "Folder Properties (ID: " + std::to_string(folder) + ")");
}

TEST_F(DBMainFormFrame, TheWindowKeepsSearchModeSubfoldersColumnsAndPlacementPerDatabase) {
  const int folder = FillDBListTestLibrary(fConnection, 30);
  // The library has one folder, so "Inner" becomes folder 2, the number used in the next
  // statement.
  Run("INSERT INTO folders (name, parent) VALUES ('Inner', " + std::to_string(folder) + ")");
  // Four items that lie in no folder go into the subfolder. None of them is counted twice, so the
  // folder shows 10 rows alone and 10 + 4 = 14 with its subfolders.
  Run("INSERT INTO item_folders (item, folder) SELECT idx, 2 FROM items WHERE idx NOT IN (SELECT item FROM "
      "item_folders) LIMIT 4");
  // Search mode and subfolders are stored in a section that carries the database ID. The window's
  // placement is read from the plain "DBMain" entry further down.
  const std::string section = "DBMain " + fAccess->GetDatabaseID();
  auto config = fInstance.GetConfig();
  {
    // The first form changes everything to be remembered and is destroyed at the end of the block.
    // The stored values are read after that, and the second form has to restore them from the
    // configuration alone.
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
    // A width of 177 and a height of 611 are unlikely defaults, so finding them again shows that
    // they were restored and not just set up anew.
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
  // Column widths and sorting are restored by the constructor and can be checked before the form
  // is shown. The height is checked after show(), when the layout has had its say.
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sectionSize(TDBItemListModel::colArtist), 177);
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sortIndicatorSection(), TDBItemListModel::colDuration);
  EXPECT_EQ(form.ItemList()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  form.show();
  EXPECT_EQ(form.height(), 611);
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  // 14 rows without touching the subfolder action again: the restored setting affects the list
  // itself and not only the tick.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 14; }));
  // Another database keeps its own.
  EXPECT_EQ(config->ReadString("preferences", "DBMain other", "SearchMode", "Search"), "Search");
}

TEST_F(DBMainFormFrame, TheDelKeyDeletesTheFocusedTreesFolderOrTheFocusedListsItems) {
  const int folder = FillDBListTestLibrary(fConnection, 9);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // Keyboard focus belongs to the active window. Without this step focusWidget() would not follow
  // setFocus() and the loop below would wait in vain.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 3; }));
  form.ItemList()->selectRow(0);
  // Each row names the widget with the focus and the dialogs Del should raise. In the search field
  // Del edits text, so neither kind of question may appear.
  struct TCase {
    QWidget* Focus;
    size_t Questions, CommandLinks;  // what Del asked: the folder's question, the items' choice
  } cases[] = {{form.Browser(), 1, 0}, {form.ItemList(), 0, 1}, {form.SearchEdit(), 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Focus->metaObject()->className());
    fDialogs->MessageBoxes.clear();
    fDialogs->CommandLinks.clear();
    // Both kinds of dialog are answered with a refusal, so the three cases share one unchanged
    // library and the counts at the end can be exact.
    fDialogs->MessageBoxAnswers = {mrNo};
    fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + 2;  // "Cancel"
    c.Focus->setFocus();
    ASSERT_TRUE(WaitForGUI([&] { return QApplication::focusWidget() == c.Focus; }));
    // The folder and an item are both selected in every round. Which of them Del means is decided
    // by the focus alone.
    QTest::keyClick(c.Focus, Qt::Key_Delete);
    EXPECT_EQ(fDialogs->MessageBoxes.size(), c.Questions);
    if (!fDialogs->MessageBoxes.empty()) {
      EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Do you really want to delete this folder?");
    }
    EXPECT_EQ(fDialogs->CommandLinks.size(), c.CommandLinks);
  }
  // The folder and its 3 entries are still there: raising the question must not delete anything
  // before it is answered.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM folders"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_folders"), 3);
}

TEST_F(DBMainFormFrame, DarkModeAndTheSearchFieldsAreKeptAndASearchLooksOnlyInTheFieldsTicked) {
  FillDBListTestLibrary(fConnection, 30);
  // The skin manager comes with the core GUI module. The module list has to be provided and filled
  // before the form is created, as the form applies dark mode when it starts.
  auto modules = std::make_shared<TModuleList>();
  fInstance.Provide<IModuleList>(modules);
  modules->Add(CreateInstanceObject<TCoreGUIModule>(fInstance));
  ISkinManagerPtr skin = GetInstanceSkinManager(fInstance);
  ASSERT_TRUE(skin);
  auto config = fInstance.GetConfig();
  const std::string fields = "DBMain " + fAccess->GetDatabaseID() + " SearchFields";
  // Stored before the form exists: one field switched off, one switched on and the rest left out.
  // This separates stored values from the defaults.
  config->WriteOnOff("preferences", "General", "DarkMode", true);
  config->WriteOnOff("preferences", fields, "Artist", false);
  config->WriteOnOff("preferences", fields, "EndType", true);
  {
    TDBMainForm form(fInstance, fAccess);
    form.show();
    EXPECT_EQ(skin->GetMode(), smDark);
    EXPECT_TRUE(form.DarkModeAction()->isChecked());
    const TDatabaseSearchFields stored = form.SearchFields();
    EXPECT_FALSE(stored.Contains(dbsfArtist));
    EXPECT_TRUE(stored.Contains(dbsfEndType));
    EXPECT_TRUE(stored.Contains(dbsfTitle)) << "a field the section does not name keeps its default";
    // "Artist 7" names three items by their artist, none by anything else.
    struct TSearch {
      // The second set is the first plus the artist, so the step from 0 to 3 hits comes from that
      // one field.
      TDatabaseSearchFields Fields;
      int Found;
    } searches[] = {{TDatabaseSearchFields{dbsfTitle}, 0}, {TDatabaseSearchFields{dbsfTitle, dbsfArtist}, 3}};
    for (const auto& search : searches) {
      SCOPED_TRACE(search.Found);
      form.SetSearchFields(search.Fields);
      EXPECT_EQ(form.SearchFields(), search.Fields);
      form.Search("Artist 7");
      // Ready goes false at once: the count read then is the search's.
      ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
      // The count of the pages is the total the search found, whereas rowCount can lag behind
      // while rows are still being added.
      EXPECT_EQ(form.Model().Pages().Count(), search.Found);
    }
    form.DarkModeAction()->trigger();
    EXPECT_EQ(skin->GetMode(), smLight);
    // The options menu ticks the fields it searches in.
    QAction* titleItem = nullptr;
    // The entry is found by its text, so the order of the menu may change. The last search left
    // title and artist ticked, and unticking the title leaves the artist alone.
    for (QAction* entry : form.SearchMenu()->actions())
      if (entry->text() == "Title") titleItem = entry;
    ASSERT_TRUE(titleItem);
    titleItem->trigger();
    EXPECT_FALSE(form.SearchFields().Contains(dbsfTitle));
  }
  // Left with the artist alone ticked.
  EXPECT_FALSE(config->ReadOnOff("preferences", "General", "DarkMode", true));
  // In these reads the default is the opposite of the value expected. A key that was not written
  // would return its default and fail the check, so passing proves that the form stored the field.
  EXPECT_TRUE(config->ReadOnOff("preferences", fields, "Artist", false));
  EXPECT_FALSE(config->ReadOnOff("preferences", fields, "Title", true));
  EXPECT_FALSE(config->ReadOnOff("preferences", fields, "Comment", true));
  {
    TDBMainForm form(fInstance, fAccess);
    EXPECT_EQ(form.SearchFields(), TDatabaseSearchFields{dbsfArtist});
  }

  // Inside the playout the window leaves the look and its key to the playout's window.
  QWidget playout;
  {
    // Skin and stored setting are made to disagree: light in use, dark stored. A form that applied
    // the setting would turn the skin dark, and one that saved the look would overwrite the stored
    // value with light.
    skin->SetMode(smLight);
    config->WriteOnOff("preferences", "General", "DarkMode", true);
    TDBMainForm form(fInstance, fAccess, &playout);
    EXPECT_EQ(skin->GetMode(), smLight);
  }
  // Read after the embedded form is gone, so it also covers what the form writes when it closes.
  // The default is false, so the key must still hold the value set above.
  EXPECT_TRUE(config->ReadOnOff("preferences", "General", "DarkMode", false));
}

TEST_F(DBMainFormFrame, ASearchOfTheWholeLibraryWantsItsLettersAndStopsAtItsLimit) {
  FillDBListTestLibrary(fConnection, 30);
  auto config = fInstance.GetConfig();
  // The limits are set before the form is built. "Ti" has 2 letters and falls short of 3, while
  // "Title" passes and then meets the limit of 4.
  config->WriteInteger("gui", "DatabaseSearch", "MinChars", 3);
  config->WriteInteger("gui", "DatabaseSearch", "Limit", 4);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 30; }));
  form.Search("Ti");
  // The refusal comes from within Search(), so the message can be counted at once without waiting.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Please enter at least 3 characters.");
  EXPECT_EQ(form.Model().rowCount(), 30) << "nothing searched";
  form.Search("Title");
  // A new search empties the list first. Waiting for more than 0 rows avoids reading the count in
  // between, and the limit is then checked by the exact 4.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() > 0; }));
  EXPECT_EQ(form.Model().rowCount(), 4);
  // Filtering what is shown asks for neither.
  form.SetFilterMode(true);
  form.Search("Ti");
  // All 30 rows return although the search before left 4: the filter works on the full list of the
  // node, and neither the minimum length nor the limit applies to it.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 30; }));
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 1u);
}

TEST_F(DBMainFormFrame, FileDialogsStartInTheirDefaultFoldersAndTheLibraryImportKeepsItsFilter) {
  test::RegisterDBLibraryTestClasses(fInstance);
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "InsertFiles", "/music/new/");
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "ImportDatabase", "/music/catalogues/");
  // Every request is recorded in order, and both runners below add to the same list. Its size
  // therefore tells how many file dialogs the commands have opened so far.
  std::vector<TFileDialogRequest> asked;
  int answerFilter = 2;
  // Replaces the real file dialog: it is answered as cancelled, with no files but with a filter
  // row. answerFilter is captured by reference, so a later assignment changes the next answer.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{false, {}, answerFilter};
  });
  struct TReset {
    // Puts the runner back even if an ASSERT leaves the test early. The object is declared after
    // the variables the lambda refers to and is destroyed before them, so no runner outlives what
    // it captured.
    ~TReset() { SetFileDialogRunner(nullptr); }
  } reset;
  TDBMainForm form(fInstance, fAccess);
  // New items need a folder or "Unsorted" as their destination, so this node is chosen before the
  // import is called.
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
  // Filter rows count from 1, which is also the row offered when nothing is stored.
  EXPECT_EQ(asked[1].FilterIndex, 1);
  const int rows = static_cast<int>(FileDialogFilterRows(asked[1].Filter).size());
  // The answers below choose row 2, so there have to be at least two filters for the test to mean
  // anything.
  ASSERT_GE(rows, 2) << asked[1].Filter;
  // The cancelled dialog did return row 2. Reading the default 0 shows that the row was ignored
  // and not stored.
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
  // The fourth request shows the row stored by the third, which is 2. Its own answer 1 takes
  // effect in the configuration afterwards, as the next check reads.
  EXPECT_EQ(asked[3].FilterIndex, 2);
  EXPECT_EQ(fInstance.Config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 0), 1);
  // A stored row beyond the filters falls back to the last one.
  fInstance.Config->WriteInteger("preferences", "ImportDatabase", "FilterIndex", 99);
  form.ImportLibraryCommand();
  // 99 is not a row of the filter list. The dialog must open with the last row there is, so a
  // stored number stays usable when the list of filters gets shorter.
  EXPECT_EQ(asked.back().FilterIndex, rows);
}

// Adds helpers to the frame fixture for tests with their own library: Store and Define write items
// and attribute definitions through fAccess, and Children, Child and Listed read the tree and the
// list. Both writers are called before the form is built unless a test is about changes made
// meanwhile.
class DBMainFormLibrary : public DBMainFormFrame {
 protected:
  // A file item with these attributes, cue positions (seconds) and levels.
  std::string Store(const std::string& iTitle, const std::string& iArtist,
                    const std::vector<std::pair<std::string, std::string>>& iAttributes,
                    const std::vector<std::pair<TCuePositionType, double>>& iPositions = {},
                    const std::vector<std::pair<TLevelType, double>>& iLevels = {}) {
    // The object comes from the instance's factory by its class name, as IPlaylistItem, and is
    // cast because SetFilename belongs to the file item's interface.
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    // The path is derived from the title and no file is created. A test that needs the file has to
    // write it to this same place.
    item->SetFilename(fInstance.GetRootFolder() + "storage/" + iTitle + ".wav");
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->SetDuration(200);
    for (const auto& [name, value] : iAttributes) item->GetAttributes()->SetValue(name, value);
    for (const auto& [type, seconds] : iPositions) item->SetCuePosition(type, seconds);
    for (const auto& [type, level] : iLevels) item->SetLevel(type, level);
    // Returns the ID the database gave the item. Tests keep it to select, change or delete the
    // item later.
    return fAccess->AddPlaylistItem(item, "");
  }
  // Attribute definitions of the database: name and kind.
  void Define(const std::vector<std::pair<std::string, TAttributeKind>>& iAttributes) {
    // The whole list is stored as one XML value, so each call replaces the earlier definitions.
    // The names and kinds a test needs must go into a single call.
    auto definitions = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    for (const auto& [name, kind] : iAttributes) {
      auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
      attribute->SetName(name);
      attribute->SetKind(kind);
      definitions->Add(attribute);
    }
    fAccess->SetConfigValue("StandardAttributes", definitions->GetXML(false));
    // The access holds its configuration in memory. Without the reload, forms built on fAccess
    // would not see the new definitions.
    fAccess->ReloadConfig();
  }
  static std::vector<std::string> Children(QTreeWidgetItem* iNode) {
    std::vector<std::string> texts;
    // A null node gives an empty list, so a missing node shows up as a failed comparison instead
    // of a crash.
    for (int i = 0; iNode && i < iNode->childCount(); ++i) texts.push_back(iNode->child(i)->text(0).toStdString());
    return texts;
  }
  static QTreeWidgetItem* Child(QTreeWidgetItem* iNode, const QString& iText) {
    // Looks at direct children only, unlike Node(), so the same text under another parent cannot
    // be found by mistake. A null parent gives null, which lets calls be nested.
    for (int i = 0; iNode && i < iNode->childCount(); ++i)
      if (iNode->child(i)->text(0) == iText) return iNode->child(i);
    return nullptr;
  }
  // The titles listed, once every row is read, in list order.
  static std::vector<std::string> Listed(TDBMainForm& iForm) {
    // The rows arrive in steps: first the count grows to the total of the pages, then each row's
    // object is loaded on its own. Both are awaited. EXPECT is used because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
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
  // The columns lie in blocks: 17 for cue positions, then one per defined attribute, then 3 for
  // levels. With two attributes the first level is therefore 19 after colFirstMarker.
  EXPECT_EQ(model.FirstAttributeColumn(), TDBItemListModel::colFirstMarker + 17);
  EXPECT_EQ(model.ColumnCount(), model.FirstLevelColumn() + 3);
  // Finds a column by its caption, as its number depends on the attributes defined. A missing
  // caption is recorded as a failure and gives -1.
  auto column = [&](const QString& iCaption) {
    for (int c = 0; c < model.ColumnCount(); ++c)
      if (model.headerData(c, Qt::Horizontal).toString() == iCaption) return c;
    ADD_FAILURE() << "no column " << iCaption.toStdString();
    return -1;
  };
  const int cueIn = column("Cue In"), outro = column("Outro"), genre = column("Genre"), released = column("Released");
  // Computed by hand from the block sizes instead of asking the model, so a shifted block is
  // noticed. Loudness is the last of the three levels, two columns after the peak.
  const int peak = TDBItemListModel::colFirstMarker + 17 + 2, loudness = peak + 2;
  EXPECT_EQ(model.headerData(peak, Qt::Horizontal).toString().toStdString(), TEnum<TLevelType>::ToCaption(ltPeak));
  ASSERT_EQ(Listed(form), (std::vector<std::string>{"Morning Call", "Quiet One"}));
  auto cell = [&](int iRow, int iColumn) { return model.index(iRow, iColumn).data().toString().toStdString(); };
  // Expected text per column for both items. Positions show whole seconds: 1.5 becomes "0:01" and
  // 185 is 3 * 60 + 5, so "3:05". Levels show one decimal, which turns -14.04 into "-14.0". The
  // date is formatted by the program's own function, so the test does not fix a date format.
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
  // One allowed and one refused change: the hidden position appears, while hiding the title has no
  // effect.
  form.ShowLibraryColumn(cueIn, true);
  form.ShowLibraryColumn(TDBItemListModel::colTitle, false);
  EXPECT_FALSE(form.ItemList()->isColumnHidden(cueIn));
  EXPECT_FALSE(form.ItemList()->isColumnHidden(TDBItemListModel::colTitle)) << "the title stays";
}

// "Reload" (F5) reads the library again and leaves the user where they were:
// the same items selected (found by their IDs), the same first visible row
// and the focus in the list. A focused item deleted meanwhile hands its place
// to the row that took its position.
TEST_F(DBMainFormLibrary, ReloadKeepsTheSelectedItemsTheFirstVisibleRowAndTheFocus) {
  // Lets events queued after a reload run for a few rounds. It serves for results that have no
  // condition to wait for, such as a scroll position that must not move any more.
  auto settle = [] {
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    // Three digits make the order by title equal the order of storing, so row n of the list is
    // ids[n] throughout the test.
    char title[32];
    std::snprintf(title, sizeof title, "Song %03d", i);
    ids.push_back(Store(title, "", {}));
  }
  TDBMainForm form(fInstance, fAccess);
  form.resize(900, 600);
  form.show();
  form.activateWindow();
  // Besides checking the count, Listed() loads every row, so the selection and scrolling below
  // work on a complete list.
  ASSERT_EQ(Listed(form).size(), 300u);
  QTableView& list = *form.ItemList();
  TDBItemListModel& model = form.Model();
  list.setFocus();
  // Row 151 is left out, so the selection has a gap. Restoring it as one range from first to last
  // would be noticed.
  for (int row : {150, 152, 153})
    list.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // NoUpdate moves the focus without touching the selection just made. A plain setCurrentIndex on
  // the view would replace it with the one row.
  list.selectionModel()->setCurrentIndex(model.index(152, 1), QItemSelectionModel::NoUpdate);
  list.scrollTo(model.index(140, 0), QAbstractItemView::PositionAtTop);
  settle();
  // Confirms the starting position. If row 140 were not at the top now, finding it there after the
  // reload would prove nothing.
  ASSERT_EQ(list.rowAt(0), 140);
  const std::vector<std::string> selected = form.SelectedIDs();
  ASSERT_EQ(selected, (std::vector<std::string>{ids[150], ids[152], ids[153]}));
  // Reloads by the real key and waits until the list is complete again, because rows 140 to 153
  // can be restored only once they are there.
  auto reloaded = [&] {
    QTest::keyClick(&list, Qt::Key_F5);
    return WaitForGUI([&] { return model.Ready() && model.rowCount() == model.Pages().Count(); });
  };
  auto focusedTitle = [&] {
    const QModelIndex current = list.currentIndex();
    // The focused row may not be loaded yet. It then gives an empty text, so callers can wait for
    // the title.
    return current.isValid() && model.RowObject(current.row()) ? model.RowObject(current.row())->FindString("Title", "")
                                                               : std::string();
  };
  ASSERT_TRUE(reloaded());
  settle();
  EXPECT_EQ(form.SelectedIDs(), selected);
  EXPECT_EQ(list.rowAt(0), 140) << "the first visible row";
  EXPECT_EQ(list.currentIndex().row(), 152);
  EXPECT_TRUE(list.hasFocus()) << "the focus stays in the list";

  // The focused item goes: its place is taken by the row now at its position.
  fAccess->DeletePlaylistItem(ids[152]);
  ASSERT_TRUE(reloaded());
  ASSERT_TRUE(WaitForGUI([&] { return model.rowCount() == 299; }));
  settle();
  EXPECT_EQ(form.SelectedIDs(), (std::vector<std::string>{ids[150], ids[153]}));
  // Rows 0 to 151 keep their places and "Song 153" moves up from 153 to 152. The focus thus stays
  // at the same position on another item, while the selection follows the IDs and keeps the two
  // items left.
  EXPECT_EQ(list.currentIndex().row(), 152);
  EXPECT_TRUE(WaitForGUI([&] { return focusedTitle() == "Song 153"; })) << focusedTitle();
  EXPECT_EQ(list.rowAt(0), 140);
  EXPECT_TRUE(list.hasFocus());
}

TEST_F(DBMainFormLibrary, ArtistsAndAttributeValuesAreBrowsedAndDatesGroupedNewestYearFirst) {
  Define({{"Released", akDate}, {"Aired", akDateTime}, {"Mood", akSingleLine}});
  // The values cover each branch of the tree: two years, a date with a time, a text that is no
  // date, a repeated artist and an empty one.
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
  // Opening the node reads its children directly, so no wait is needed. The empty artist is shown
  // as "(not set)", and natural order puts "Band 9" before "Band 10", which plain text order would
  // not.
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
  // The attribute node itself lists the items that have any value for it. Its children narrow this
  // to one value each.
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Morning Call", "Night Drive"}));
  mood->setExpanded(true);
  EXPECT_EQ(Children(mood), (std::vector<std::string>{"bright", "dark"}));
  form.Browser()->setCurrentItem(Child(mood, "dark"));
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkAttributeValue);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Night Drive"}));

  // A date: years (the newest first), then the plain values; a year holds months, a month days.
  QTreeWidgetItem* released = Child(attributes, "Released");
  released->setExpanded(true);
  // "unknown" cannot be read as a date and belongs to no year, so it stands as a plain value after
  // the years and is still reachable.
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
  // Goes down one range at a time. There is one aired item, so each level must have exactly one
  // child, and that child has to be opened before the next can be read.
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
  // The focused node is removed together with the children. Focus and list must move to the
  // collapsed node, otherwise the form would refer to a node that no longer exists.
  EXPECT_EQ(form.Browser()->currentItem(), aired);
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkAttribute);
}

TEST_F(DBMainFormLibrary, ThePositionLevelAndAttributeColumnsSortTheList) {
  Define({{"Mood", akSingleLine}, {"BPM", akSingleLine}});
  Store("Alpha", "A", {{"Mood", "calm"}, {"BPM", "120"}}, {{ptCueIn, 3.0}}, {{ltPeak, -6.0}});
  Store("Bravo", "B", {{"Mood", "Angry"}, {"BPM", "95"}}, {{ptCueIn, 1.0}, {ptOutro, 9.0}}, {{ltPeak, -1.0}});
  // "Charlie" has no attributes, no level and no cue in. Its outro at 1.0 must not be taken for a
  // cue in, so it sorts as an item without a value.
  Store("Charlie", "C", {}, {{ptOutro, 1.0}}, {});
  Store("Delta", "D", {{"Mood", "bright"}, {"BPM", "88"}}, {{ptCueIn, 2.0}}, {{ltPeak, -3.0}});
  TDBMainForm form(fInstance, fAccess);
  form.show();
  TDBItemListModel& model = form.Model();
  auto column = [&](const QString& iCaption) {
    for (int c = 0; c < model.ColumnCount(); ++c)
      if (model.headerData(c, Qt::Horizontal).toString() == iCaption) return c;
    ADD_FAILURE() << "no column " << iCaption.toStdString();
    return -1;
  };
  // The stored order differs from every expected order by value. The BPM rows need 88, 95, 120;
  // compared as text, "120" would come before "88".
  struct TCase {
    QString Column;
    Qt::SortOrder Order;
    std::vector<std::string> Titles;  // an item without a value comes first
  } cases[] = {
      {"Cue In", Qt::AscendingOrder, {"Charlie", "Bravo", "Delta", "Alpha"}},
      {"Cue In", Qt::DescendingOrder, {"Alpha", "Delta", "Bravo", "Charlie"}},
      {"Mood", Qt::AscendingOrder, {"Charlie", "Bravo", "Delta", "Alpha"}},
      // Numbers in an attribute's text order as numbers.
      {"BPM", Qt::AscendingOrder, {"Charlie", "Delta", "Bravo", "Alpha"}},
      {"BPM", Qt::DescendingOrder, {"Alpha", "Bravo", "Delta", "Charlie"}},
      {QString::fromStdString(TEnum<TLevelType>::ToCaption(ltPeak)), Qt::AscendingOrder,
       {"Charlie", "Alpha", "Delta", "Bravo"}},
      {"Title", Qt::DescendingOrder, {"Delta", "Charlie", "Bravo", "Alpha"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column.toStdString() + (c.Order == Qt::DescendingOrder ? " descending" : ""));
    // Sorting makes the model read again, and Listed() waits for that before it takes the titles.
    form.ItemList()->sortByColumn(column(c.Column), c.Order);
    EXPECT_EQ(Listed(form), c.Titles);
  }
}

TEST_F(DBMainFormLibrary, DuplicateCopiesAStreamButRefusesAFileOfThisComputer) {
  Store("Local Song", "A", {{"Mood", "calm"}});
  auto stream = std::dynamic_pointer_cast<IPlaylistItem>(
      fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "Stream"));
  ASSERT_TRUE(stream);
  stream->SetTitle("Radio Feed");
  stream->GetAttributes()->SetValue("Mood", "live");
  fAccess->AddPlaylistItem(stream, "");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // The cases build on each other: the refused file leaves 2 items, and the copied stream raises
  // that to 3.
  struct TCase {
    std::string Title;
    int Items;            // in the library afterwards
    std::string Message;  // what the window said
  } cases[] = {{"Local Song", 2, "File items cannot be duplicated."}, {"Radio Feed", 3, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    fDialogs->MessageBoxes.clear();
    const std::vector<std::string> titles = Listed(form);
    // The row is looked up by title. A missing title gives the number of titles, which the next
    // check catches before it is used as a row.
    const auto row = std::find(titles.begin(), titles.end(), c.Title) - titles.begin();
    ASSERT_LT(row, static_cast<long>(titles.size()));
    form.ItemList()->selectRow(static_cast<int>(row));
    form.UpdateActions();
    // Visible for the file too: the popup does not tell the kinds apart, and the refusal comes
    // with a message when the command runs.
    EXPECT_TRUE(form.DuplicateAction()->isVisible());
    form.DuplicateAction()->trigger();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), c.Items);
    EXPECT_EQ(fDialogs->MessageBoxes.empty() ? "" : fDialogs->MessageBoxes[0].Text, c.Message);
  }
  // The copy is a new library item with the stream's data.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE title='Radio Feed'"), 2);
  // The attribute is counted separately, as attributes are stored in a table of their own and a
  // copied item row alone would not bring them along.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_attributes WHERE value='live'"), 2);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"Local Song", "Radio Feed", "Radio Feed"}));
  // Several rows: nothing to duplicate.
  form.ItemList()->selectAll();
  form.UpdateActions();
  EXPECT_FALSE(form.DuplicateAction()->isVisible());
}

TEST_F(DBMainFormLibrary, DeletedItemsFilesAreOfferedOneByOneToUsersAllowedToDeleteFiles) {
  // Manager is enough to delete items, yet this user is not offered the deletion of files. The
  // other cases use fAccess, which is allowed to.
  AddDBTestUser(fInstance, fConnection, "boss", "pw", R"({"UserLevel":"Manager","LibraryPermissions":"All"})");
  const std::string storage = fInstance.GetRootFolder() + "storage/";
  std::filesystem::create_directories(storage);
  // Outside every storage: never deleted, whatever the answer.
  const std::string outside = fInstance.GetRootFolder() + "elsewhere.wav";
  // The answers follow the order of the dialog's links, counted from the first ID. "No" is
  // therefore index 2, the same number as the default checked below.
  enum : int { Yes = COMMAND_LINK_FIRST_ID, YesToAll, No, NoToAll };
  // One row per way of answering. In "no, then yes to all" the first file stays, the second answer
  // covers files two and three, and a third question is not asked. "No to all" ends the questions
  // after the first.
  struct TCase {
    const char* Name;
    bool MayDeleteFiles;
    std::vector<int> Answers;
    size_t Questions;
    std::vector<bool> Kept;  // each file afterwards
  } cases[] = {
      {"not allowed", false, {}, 0, {true, true, true}},
      {"no, then yes to all", true, {No, YesToAll}, 2, {true, false, false}},
      {"no to all", true, {NoToAll}, 1, {true, true, true}},
      {"yes each", true, {Yes, Yes, Yes}, 3, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the last case has a file outside the storages. There the answer is yes for all three,
    // yet this file must remain.
    std::vector<std::string> files{storage + "one.wav", storage + "two.wav",
                                   c.Name == std::string("yes each") ? outside : storage + "three.wav"};
    std::vector<std::string> ids;
    for (const auto& file : files) {
      std::ofstream(file) << "RIFF";
      const std::string title = std::filesystem::path(file).stem().string();
      // The title is the file's name without its extension, so the path Store() derives from it is
      // exactly the file written above.
      ids.push_back(Store(title, "", {}));
      // Store() files each item under the storage folder, so the outside path is put in by SQL,
      // with no storage assigned.
      if (file == outside) Run("UPDATE items SET filename='" + file + "', storage=NULL WHERE idx=" + ids.back());
    }
    fDialogs->CommandLinks.clear();
    fDialogs->CommandLinkAnswers = c.Answers;
    fDialogs->MessageBoxes.clear();
    TDBMainForm form(fInstance, c.MayDeleteFiles ? fAccess : Access("boss", "pw"));
    // The result counts deleted library items. It is 3 in each case, whatever was answered about
    // the files.
    EXPECT_EQ(form.DeleteItemsFromDatabase(ids), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);
    ASSERT_EQ(fDialogs->CommandLinks.size(), c.Questions);
    for (size_t i = 0; i < c.Questions; ++i) {
      EXPECT_EQ(fDialogs->CommandLinks[i].Instruction, "Confirmation");
      // Question i must name file i. This holds because no case skips a question before asking a
      // later one.
      EXPECT_EQ(fDialogs->CommandLinks[i].Content, "Delete file \"" + files[i] + "\" from disk?");
      EXPECT_EQ(fDialogs->CommandLinks[i].DefaultIndex, 2) << "\"No\" unless chosen";
    }
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(std::filesystem::exists(files[i]), c.Kept[i]) << files[i];
    if (c.Questions == 3) {
      // The file outside the storages is refused by the access, and the window says so.
      ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
      EXPECT_NE(fDialogs->MessageBoxes[0].Text.find("not located in one of the registered storages"), std::string::npos);
    }
    // Files that were kept are cleared for the next case. Removing one that is already gone is no
    // error.
    for (const auto& file : files) std::filesystem::remove(file);
  }
}

TEST_F(DBMainFormLibrary, ArtistsAreReadAPageAtATimeAsTheyComeIntoView) {
  // Ten bands and one item without an artist. Pages of 4 thus read 4, 4 and 2 names, and "(not
  // set)" comes on top of the first page.
  for (int i = 1; i <= 10; ++i) Store("Song " + std::to_string(i), "Band " + std::to_string(i), {});
  Store("Nameless", "", {});
  const std::vector<std::string> all{"(not set)", "Band 1", "Band 2", "Band 3", "Band 4",  "Band 5",
                                     "Band 6",    "Band 7", "Band 8", "Band 9", "Band 10"};
  {
    // Not shown, nothing scrolls into view: only "More..." reads on.
    TDBMainForm form(fInstance, fAccess);
    // Set before the node is opened, since opening it reads the first page.
    form.SetArtistPageSize(4);
    QTreeWidgetItem* artists = Node(form, "Artists");
    ASSERT_TRUE(artists);
    artists->setExpanded(true);
    // The database's order is "Band 1", "Band 10", "Band 2", ...: the tree shows the names it has read in natural order.
    EXPECT_EQ(Children(artists), (std::vector<std::string>{"(not set)", "Band 1", "Band 2", "Band 3", "Band 10", "More..."}));
    size_t pages = 1;
    while (QTreeWidgetItem* more = Child(artists, "More...")) {
      // A guard against an endless loop: if "More..." stayed although nothing was left to read,
      // the test would stop at the fifth page.
      ASSERT_LT(++pages, 5u);
      // The count goes from 6 to 10 to 11, because "More..." is replaced by the new names. With a
      // single name on the last page it would not change and the wait would fail, so the number of
      // bands matters.
      const int before = artists->childCount();
      form.Browser()->setCurrentItem(more);
      ASSERT_TRUE(WaitForGUI([&] { return artists->childCount() != before; }));
    }
    EXPECT_EQ(pages, 3u);
    EXPECT_EQ(Children(artists), all);
    EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkArtist) << "the focus goes to the next page's first artist";
  }
  // Shown tall enough, every page comes into view and is read.
  TDBMainForm form(fInstance, fAccess);
  form.SetArtistPageSize(4);
  // Tall enough for the 11 entries and "More...", so each new "More..." is in view and reads on
  // without being clicked.
  form.resize(900, 900);
  form.show();
  QTreeWidgetItem* artists = Node(form, "Artists");
  artists->setExpanded(true);
  EXPECT_TRUE(WaitForGUI([&] { return Children(artists) == all; }));
}

TEST_F(DBMainFormLibrary, ItemColorsPaintTheRowOrItsLeftmostCellAndTheChoiceIsKept) {
  const std::string red = Store("Red Song", "A", {});
  const std::string jingle = Store("Top of the Hour", "Station", {});
  {
    IPlaylistItemPtr item = fAccess->CreatePlaylistItem(red, false);
    // The lowest byte of a colour number is red, so 0x0000FF shows as "#ff0000". The types'
    // colours below are written in the same order.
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
    // Starts from the complete set of type colours and changes two of them. Music gets blue so
    // that the red song has a type colour its own colour must override.
    TItemTypeColors types = ICoreGUIModule::FilledItemTypeColors();
    types[pitJingle] = 0x00FF00;  // green
    types[pitMusic] = 0xFF0000;   // blue, for the red song's own type
    form.Model().SetItemTypeColors(types);
    ASSERT_EQ(Listed(form), (std::vector<std::string>{"Red Song", "Top of the Hour"}));
    auto painted = [&](int iRow, int iColumn) {
      // The model is asked for the background instead of reading pixels. No brush means the cell
      // keeps the list's normal background and gives "none".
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
    // moveSection takes visual positions, not column numbers, so the title's current position is
    // looked up first. The colour belongs to whichever column is leftmost on the screen, and the
    // ID column loses it.
    header->moveSection(header->visualIndex(TDBItemListModel::colTitle), 0);
    EXPECT_EQ(painted(1, TDBItemListModel::colTitle), "#00ff00");
    EXPECT_EQ(painted(1, TDBItemListModel::colID), "none");
  }
  // Read after the form is gone. The choice is stored by name, and the new form below starts with
  // it without being told.
  EXPECT_EQ(fInstance.GetConfig()->ReadString("preferences", section, "ShowItemColors", ""), "FirstColumn");
  TDBMainForm form(fInstance, fAccess);
  EXPECT_EQ(form.Model().ItemColors(), TDBItemListModel::icFirstColumn);
}

}  // namespace
}  // namespace skarvel
