// The item properties dialog on a library item of a real SQLite database:
// the "Scheduling" and "History" pages and the attribute page's database
// item field. What OK wrote is read back from the database's tables.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "Classes/lists/StringsInterface.h"
#include "DB/SQLDBConnection.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Item/ItemPages.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

// Selecting everything first makes the keys replace the field's old text. The text goes in as key
// events, so the field reacts as it does to a typing user, which setText() would not bring about:
// it emits no textEdited signal.
void Type(QLineEdit* ioEdit, const char* iText) {
  ioEdit->selectAll();
  QTest::keyClicks(ioEdit, iText);
}

// The fixture keeps one dialog and the item it edits. A test opens the dialog, drives its pages
// through Scheduling(), History() or FindPage(), clicks OK or Cancel, and then reads the tables
// with Query(), so what is checked is the stored rows and not the state of the widgets. Every
// Open() replaces both fItem and fDialog, so page references taken before it must not be used
// after it.
class DBItemPages : public test::TDBManagerFixture {
 protected:
  // The base fixture comes first, because the instance, the connection and the access used below
  // are its own. The page classes and the attribute list must be in place before a dialog is made.
  // The tests name rows by number, so the order of the inserts counts: the folders become 1
  // (Rock), 2 (Classics) and 3 (Jazz), and the item starts out in Jazz.
  void SetUp() override {
    TDBManagerFixture::SetUp();
    TModuleDescription pages;
    DescribeDBItemPages(pages);
    DescribeItemPages(pages);
    for (const auto& c : pages.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    fInstance.Provide<IStandardAttributeList>(fAttributes);
    // Stations 1 (made with the schema), 2 and 3; folders Rock > Classics, Jazz.
    Run("INSERT INTO stations (name) VALUES ('North')");
    Run("INSERT INTO stations (name) VALUES ('South')");
    Run("INSERT INTO folders (name) VALUES ('Rock')");
    // The parent is given as a number, so Rock has to be the first folder inserted and thus have
    // ID 1.
    Run("INSERT INTO folders (name, parent) VALUES ('Classics', 1)");
    Run("INSERT INTO folders (name) VALUES ('Jazz')");
    fItemID = AddItem("Blue Train", "John Coltrane");
    Run("INSERT INTO item_folders (item, folder) VALUES (" + fItemID + ", 3)");
    // Stations and folders were written by plain SQL, so the access has to read its configuration
    // again before a dialog is built from it.
    fAccess->ReloadConfig();
  }
  // The dialog is built on the instance and an access, so it goes before the base fixture takes
  // its own things down.
  void TearDown() override {
    fDialog.reset();
    TDBManagerFixture::TearDown();
  }

  // Returns the new row's ID as text, since the tests paste it into SQL and hand it to functions
  // that take IDs as strings. Title and artist are bound as parameters, so they may hold quotes.
  std::string AddItem(const std::string& iTitle, const std::string& iArtist) {
    auto item = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype) "
        "VALUES (:title, :artist, 'Music', 180, 180, 1, :filename, 'File')");
    item->SetStringByName("title", iTitle);
    item->SetStringByName("artist", iArtist);
    item->SetStringByName("filename", "/storages/1/files/" + iTitle + ".mp3");
    return std::to_string(item->ExecuteInsert());
  }
  // Logs one play on station 1, of the fixture's item unless another ID is given. The duration is
  // pasted into the SQL without quotes, so "NULL" stores a play that has none. The listeners at
  // the end are one more than at the start: 120 gives 120 and 121.
  void Play(const std::string& iTime, const std::string& iStudio, const std::string& iDuration, int iListeners,
            const std::string& iItem = {}) {
    Run("INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start, "
        "listeners_stop) VALUES ('" +
        iTime + "', 1, '" + iStudio + "', " + (iItem.empty() ? fItemID : iItem) + ", 'p', " + iDuration + ", " +
        std::to_string(iListeners) + ", " + std::to_string(iListeners + 1) + ")");
  }
  // Adds to the list that SetUp() handed to the instance. The test that uses it calls it before
  // Open(), so that the attribute exists when the dialog's editor is built.
  void DefineAttribute(const std::string& iName, TAttributeKind iKind) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
    attribute->SetName(iName);
    attribute->SetKind(iKind);
    fAttributes->Add(attribute);
  }

  // The dialog on the library item, as the database manager opens it.
  TEditPlaylistItemForm& Open(std::shared_ptr<TBaseSQLDBAccess> iAccess = nullptr, const std::string& iStation = "") {
    if (!iAccess) iAccess = fAccess;
    // The item is made anew from the database for each dialog, so changes an earlier dialog left
    // in its own item object do not carry over. The new dialog is complete before the assignment
    // destroys the old one.
    fItem = iAccess->CreatePlaylistItem(fItemID, false);
    fDialog = std::make_unique<TEditPlaylistItemForm>(nullptr, fInstance, fItem, omFirst, false, false, false, iAccess,
                                                      iStation);
    return *fDialog;
  }
  // Looks the page up in the current dialog each time. It may be called only while a dialog with
  // this page is open; a page of another class would make the reference cast throw std::bad_cast.
  TDBEditPlaylistItemPageForm& Scheduling() {
    return dynamic_cast<TDBEditPlaylistItemPageForm&>(*fDialog->FindPage("DB"));
  }
  TDBHistoryEditPlaylistItemPageForm& History() {
    return dynamic_cast<TDBHistoryEditPlaylistItemPageForm&>(*fDialog->FindPage("DBHistory"));
  }
  // The IDs come in the order of the visible pages, so comparing them checks the order of the tabs
  // as well as which are there.
  std::vector<std::string> Tabs() const {
    std::vector<std::string> tabs;
    for (auto* page : fDialog->VisiblePages()) tabs.push_back(page->PageID());
    return tabs;
  }

  // Flattens a result to one string: rows parted by ";", columns by ",", a null as "NULL". Two
  // rows with the folders 2 and 3 give "2;3", and a query that finds no row gives "". Columns are
  // counted from 1.
  std::string Query(const std::string& iSQL) {
    std::string result;
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    while (rows->Next()) {
      if (!result.empty()) result += ";";
      for (int c = 1; c <= rows->GetColumnCount(); ++c)
        result += (c > 1 ? "," : "") + (rows->IsNull(c) ? std::string("NULL") : rows->GetString(c));
    }
    return result;
  }
  // The ORDER BY here and in Restrictions() makes the text independent of the order in which the
  // rows were written.
  std::string ItemFolders() {
    return Query("SELECT folder FROM item_folders WHERE item=" + fItemID + " ORDER BY folder");
  }
  std::string Restrictions() {
    return Query("SELECT station, hours, not_before, not_after FROM item_restrictions WHERE item=" + fItemID +
                 " ORDER BY station");
  }
  // Hands over the messages shown since the last call and forgets them, so a test that needs them
  // twice must keep the result, and a later check for an empty list sees just the new ones.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    fDialogs->MessageBoxes.clear();
    return texts;
  }

  // An access signed in as a stored user with these permissions.
  std::shared_ptr<TBaseSQLDBAccess> UserAccess(const std::string& iName, const std::string& iPermissions) {
    // The user has to be stored before the access is created, since the access signs in with that
    // name and password. The permissions are JSON text with the user level and, where given, the
    // library permissions.
    AddDBTestUser(fInstance, fConnection, iName, "pw", iPermissions);
    TDBAccessConfig config;
    config.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(iName, "pw"), true);
  }

  std::shared_ptr<TStandardAttributeList> fAttributes = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  std::string fItemID;
  IPlaylistItemPtr fItem;
  std::unique_ptr<TEditPlaylistItemForm> fDialog;
};

TEST_F(DBItemPages, TheDatabasePagesShowForLibraryItemsUnlessTheConnectionsOptionsHideThem) {
  struct TCase {
    TDBOptions Options;
    std::vector<std::string> Tabs;
  };
  const std::vector<TCase> cases = {
      {{}, {"General", "File", "Playback", "Attributes", "DB", "DBHistory"}},
      {{dboDisableSchedulingTab}, {"General", "File", "Playback", "Attributes", "DBHistory"}},
      {{dboDisableHistoryTab}, {"General", "File", "Playback", "Attributes", "DB"}},
      {{dboDisableSchedulingTab, dboDisableHistoryTab}, {"General", "File", "Playback", "Attributes"}},
  };
  // Each case makes an access of its own, because the options are part of the configuration an
  // access is created with. The sign-in is the administrator's, so a tab can be absent only for
  // the option and not for lack of rights.
  for (const TCase& c : cases) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    config.Options = c.Options;
    Open(TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                  TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true));
    EXPECT_EQ(Tabs(), c.Tabs);
  }
  // A file of no database, an item whose ID is no library number (from a
  // playlist file, say), and a library item without the access: neither page.
  for (const char* id : {"", "1/history?x=", "12a"}) {
    // The clone is a separate item, whose database and ID can be altered freely. Two of the IDs
    // begin with digits, so reading just the leading number of "12a" would wrongly take it for
    // item 12; the whole text has to be a number.
    auto file = std::dynamic_pointer_cast<IPlaylistItem>(fAccess->CreatePlaylistItem(fItemID, false)->Clone());
    if (!*id) file->SetDatabase("");
    file->SetDatabaseID(id);
    fDialog = std::make_unique<TEditPlaylistItemForm>(nullptr, fInstance, file, omFirst, false, false, false, fAccess);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "File", "Playback", "Attributes"})) << id;
  }
  // Here the item is a proper library item, but the dialog gets no access and the test has set up
  // no connection for the library. With a connection added to fDatabases the same constructor call
  // finds an access, as a later test shows.
  fDialog = std::make_unique<TEditPlaylistItemForm>(nullptr, fInstance, fAccess->CreatePlaylistItem(fItemID, false),
                                                    omFirst, false, false, false);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "File", "Playback", "Attributes"}));
  EXPECT_TRUE(Messages().empty());
}

// The cancelled round has to run first: it must leave the database as it was, and the second round
// relies on that when it expects to load Jazz ticked and no limits again. The one logged play is
// inserted before the loop, so both rounds list exactly one.
TEST_F(DBItemPages, OkStoresEveryPagesChangeInTheItemAndTheDatabaseAndCancelNone) {
  Play("2026-03-02 08:15:00", "Studio A", "183.5", 120);
  for (const bool ok : {false, true}) {
    TEditPlaylistItemForm& dialog = Open();
    auto& general = dynamic_cast<TGeneralEditPlaylistItemPageForm&>(*dialog.FindPage("General"));
    Type(general.TitleEdit(), "Blue Train (Remastered)");
    auto& scheduling = Scheduling();
    // Loaded: Jazz ticked, the grid all allowed, no limits.
    EXPECT_EQ(scheduling.TickedFolders(), std::vector<std::string>{"3"});
    EXPECT_FALSE(scheduling.NotBeforeCheck()->isChecked());
    // Filling the controls from the database must not count as a change; otherwise OK would write
    // pages nobody touched.
    EXPECT_FALSE(scheduling.FoldersChanged() || scheduling.RestrictionsChanged());
    scheduling.FolderNode("2")->setCheckState(0, Qt::Checked);  // Rock > Classics
    scheduling.ClickDayCell(1, 3);                              // Monday 3 o'clock
    scheduling.NotAfterCheck()->setChecked(true);
    scheduling.NotAfterDate()->setDate(QDate(2027, 1, 31));
    scheduling.NotAfterTime()->setTime(QTime(18, 30, 0));
    EXPECT_EQ(History().List()->topLevelItemCount(), 1);
    if (ok)
      dialog.OKButton()->click();
    else
      dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    std::string hours(168, '1');
    // The hours are one text of 168 characters, seven days of 24 hours from Monday on. A cell
    // stands at (day - 1) * 24 + hour, so Monday 3 o'clock is at 0 * 24 + 3 = 3.
    hours[3] = '0';
    EXPECT_EQ(ItemFolders(), ok ? "2;3" : "3");
    // The row reads station, hours, not_before, not_after. The lower limit stays unticked and is
    // stored as a null, while date and time of the upper limit are joined into one value.
    EXPECT_EQ(Restrictions(), ok ? "1," + hours + ",NULL,2027-01-31 18:30:00" : "");
    EXPECT_EQ(fItem->GetTitle(), ok ? "Blue Train (Remastered)" : "Blue Train");
    EXPECT_TRUE(Messages().empty());
  }
  // The dialog of the database manager stores the item itself too.
  Answer({[](QDialog& d) {
    // The handler plays the user while EditDBItemProperties() has its dialog open: it types,
    // clicks OK and returns the dialog's result. The artist is then read from the items table, not
    // from an item object.
    auto& dialog = dynamic_cast<TEditPlaylistItemForm&>(d);
    Type(dynamic_cast<TGeneralEditPlaylistItemPageForm&>(*dialog.FindPage("General")).ArtistEdit(), "Coltrane");
    dialog.OKButton()->click();
    return dialog.result();
  }});
  EXPECT_TRUE(EditDBItemProperties(nullptr, fInstance, fAccess, "1", fItemID));
  EXPECT_EQ(Query("SELECT artist FROM items WHERE idx=" + fItemID), "Coltrane");
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(DBItemPages, AFailingWriteKeepsTheDialogOpenWithTheDatabasesMessageAndTheItemAsItWas) {
  // A manager who may edit items but not file them in folders.
  auto access = UserAccess("editor", R"({"UserLevel":"Manager","LibraryPermissions":["EditItems"]})");
  std::string refused;
  try {
    // Makes the same kind of request directly to learn the database's own words for the refusal,
    // so the test need not repeat the text. The array is empty; the assertion below ends the test
    // if the request was let through after all.
    access->ProcessRequest("PUT", "/items/" + fItemID + "/folders", nullptr, CreatePersistentArray());
  } catch (const std::exception& e) {
    refused = e.what();
  }
  ASSERT_FALSE(refused.empty());

  TEditPlaylistItemForm& dialog = Open(access);
  // The dialog has to be on screen, or the later check that it is still visible after OK would
  // mean nothing.
  dialog.show();
  Type(dynamic_cast<TGeneralEditPlaylistItemPageForm&>(*dialog.FindPage("General")).TitleEdit(), "Changed");
  Scheduling().FolderNode("1")->setCheckState(0, Qt::Checked);
  dialog.OKButton()->click();
  EXPECT_EQ(Messages(), std::vector<std::string>{refused});
  EXPECT_TRUE(dialog.isVisible());
  // This user may edit items, yet the new title is not taken over either: one refused write leaves
  // the item object unchanged as a whole, so that item and database do not drift apart.
  EXPECT_EQ(fItem->GetTitle(), "Blue Train");
  EXPECT_EQ(ItemFolders(), "3");
  dialog.reject();
}

TEST_F(DBItemPages, BelowManagerTheSchedulingPageIsLockedAndSendsNothing) {
  // The user holds every library permission but is only a DJ, so it is the user level that locks
  // the page.
  auto access = UserAccess("dj", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  Open(access);
  auto& page = Scheduling();
  EXPECT_FALSE(page.CanEdit());
  for (QTreeWidgetItemIterator it(page.FolderTree()); *it; ++it) EXPECT_TRUE((*it)->isDisabled());
  for (QWidget* control :
       std::initializer_list<QWidget*>{page.NotBeforeCheck(), page.NotAfterCheck(), page.NotBeforeDate(),
                                       page.NotAfterTime(), page.AllStationsCheck()})
    EXPECT_FALSE(control->isEnabled());
  // The click methods are called directly, past any disabled widget, so the page itself has to
  // ignore them. The grid must still have all its hours allowed afterwards.
  page.ClickDayCell(2, 10);
  page.ClickHourHeader();
  page.ClickDayHeader(7);
  EXPECT_TRUE(std::all_of(page.RestrictionHours().begin(), page.RestrictionHours().end(), [](bool b) { return b; }));
  // A disabled tree item stops the user but not setCheckState(), so the tick does get set. OK must
  // all the same send nothing, and the item stays in folder 3 alone.
  page.FolderNode("1")->setCheckState(0, Qt::Checked);  // as a script could
  fDialog->OKButton()->click();
  EXPECT_EQ(ItemFolders(), "3");
  EXPECT_EQ(Restrictions(), "");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DBItemPages, TickingAFolderMarksItsParentsAndClearingItUnmarksThemWhenNothingElseIsTicked) {
  Run("INSERT INTO folders (name, parent) VALUES ('Blues', 1)");  // 4, beside Classics
  Run("INSERT INTO folders (name, parent) VALUES ('Early', 2)");  // 5, below Classics
  // The new folders must be known to the access before Open(), as the dialog builds its folder
  // tree then.
  fAccess->ReloadConfig();
  Open();
  auto& page = Scheduling();
  struct TStep {
    std::string Folder;
    Qt::CheckState State;
    std::string Expected;  // states of folders 1 ... 5: x ticked, - mixed, . cleared
  };
  // The steps build on each other, starting with Jazz (3) ticked. Ticking 5 marks its parents 2
  // and 1 as mixed: "--x.x". Clearing 5 while 4 is ticked clears 2 but leaves 1 mixed: "-.xx.".
  // Ticking 1 itself does not tick its children, and a ticked parent stays ticked whatever happens
  // below it, as the last two steps show with folder 2.
  const std::vector<TStep> steps = {
      {"5", Qt::Checked, "--x.x"},   {"4", Qt::Checked, "--xxx"}, {"5", Qt::Unchecked, "-.xx."},
      {"4", Qt::Unchecked, "..x.."}, {"1", Qt::Checked, "x.x.."}, {"2", Qt::Checked, "xxx.."},
      {"2", Qt::Unchecked, "x.x.."},
  };
  for (const TStep& step : steps) {
    page.FolderNode(step.Folder)->setCheckState(0, step.State);
    std::string states;
    for (const char* id : {"1", "2", "3", "4", "5"}) {
      const Qt::CheckState s = page.FolderNode(id)->checkState(0);
      states += s == Qt::Checked ? 'x' : s == Qt::PartiallyChecked ? '-' : '.';
    }
    EXPECT_EQ(states, step.Expected) << "after folder " << step.Folder;
  }
  EXPECT_EQ(page.TickedFolders(), (std::vector<std::string>{"1", "3"}));
  fDialog->OKButton()->click();
  EXPECT_EQ(ItemFolders(), "1;3");  // mixed folders are not filed
}

TEST_F(DBItemPages, TheHourGridsClicksAndWhatTheyStore) {
  auto allowed = [](const TDBRestrictionHours& iHours) {
    std::string text;
    for (bool b : iHours) text += b ? '1' : '0';
    return text;
  };
  // Builds the expected text from a rule on day and hour, in the grid's own order: days 1 to 7
  // outside, hours 0 to 23 inside. Day 3 at 22 o'clock is thus character 2 * 24 + 22 = 70.
  auto only = [](std::function<bool(int iDay, int iHour)> iAllowed) {
    std::string text;
    for (int day = 1; day <= 7; ++day)
      for (int hour = 0; hour < 24; ++hour) text += iAllowed(day, hour) ? '1' : '0';
    return text;
  };
  struct TCase {
    const char* What;
    std::function<void(TDBEditPlaylistItemPageForm&)> Click;
    std::string Expected;
  };
  // Hour cells, day headers and the hour header follow one rule: if everything they cover is open,
  // the click closes it, otherwise it opens all of it. A click with shift instead leaves just that
  // hour open, on every day.
  const std::vector<TCase> cases = {
      {"a day cell", [](auto& p) { p.ClickDayCell(3, 22); }, only([](int d, int h) { return !(d == 3 && h == 22); })},
      {"a day cell twice",
       [](auto& p) {
         p.ClickDayCell(3, 22);
         p.ClickDayCell(3, 22);
       },
       std::string(168, '1')},
      {"an hour cell", [](auto& p) { p.ClickHourCell(6, false); }, only([](int, int h) { return h != 6; })},
      {"an hour cell not open every day",
       [](auto& p) {
         // With hour 6 closed on day 2 alone, the hour is not open throughout, so the click opens
         // it on all days instead of closing the other six.
         p.ClickDayCell(2, 6);
         p.ClickHourCell(6, false);
       },
       std::string(168, '1')},
      {"an hour cell of a closed hour",
       [](auto& p) {
         p.ClickHourCell(6, false);
         p.ClickHourCell(6, false);
       },
       std::string(168, '1')},
      {"an hour cell with shift", [](auto& p) { p.ClickHourCell(9, true); }, only([](int, int h) { return h == 9; })},
      {"a day header", [](auto& p) { p.ClickDayHeader(7); }, only([](int d, int) { return d != 7; })},
      {"a day header of a day not all open",
       [](auto& p) {
         p.ClickDayCell(7, 1);
         p.ClickDayHeader(7);
       },
       std::string(168, '1')},
      {"the hour header", [](auto& p) { p.ClickHourHeader(); }, std::string(168, '0')},
      {"the hour header with a closed hour",
       [](auto& p) {
         p.ClickDayCell(1, 0);
         p.ClickHourHeader();
       },
       std::string(168, '1')},
  };
  for (const TCase& c : cases) {
    Open();
    c.Click(Scheduling());
    EXPECT_EQ(allowed(Scheduling().RestrictionHours()), c.Expected) << c.What;
    // This holds even where the clicks end at the grid they began with, as with a day cell clicked
    // twice: being clicked is what counts as a change, not a difference from the loaded hours.
    EXPECT_TRUE(Scheduling().RestrictionsChanged()) << c.What;
    fDialog->OKButton()->click();
    // Every hour allowed is stored as no restriction at all.
    EXPECT_EQ(Restrictions(), c.Expected == std::string(168, '1') ? "" : "1," + c.Expected + ",NULL,NULL") << c.What;
    // The next case must start from a grid with every hour allowed, which is what an item without
    // a row loads.
    Run("DELETE FROM item_restrictions");
  }
  // A real click on a cell of the grid and on its headers.
  Open();
  QTableWidget* grid = Scheduling().HourGrid();
  // Rows are the hours and columns 1 to 7 the days, so row 4, column 2 is Tuesday 4 o'clock, at 24
  // + 4 = 28. Section 0 of the header acts as the hour header: with that one hour closed it opens
  // the entire grid.
  emit grid->cellClicked(4, 2);
  EXPECT_FALSE(Scheduling().RestrictionHours()[24 + 4]);
  emit grid->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(allowed(Scheduling().RestrictionHours()), std::string(168, '1'));
}

TEST_F(DBItemPages, RestrictionsLoadFromTheStationAndGoToEveryStationWhenAsked) {
  std::string hours(168, '1');
  // The last of the 168 hours, 24 * 6 + 23 = 167. An error in the order of days or hours would
  // show at this end of the text.
  hours[24 * 6 + 23] = '0';  // Sunday 23 o'clock
  Run("INSERT INTO item_restrictions (item, station, hours, not_before) VALUES (" + fItemID + ", 2, '" + hours +
      "', '2026-05-01 06:00:00')");
  // The window works for station 2 ("North"); a station the database lacks falls back to its default.
  Open(fAccess, "7");
  // The access was set up with station 1 as its default. That station has no row for the item, so
  // the limits come up unticked and their fields disabled.
  EXPECT_EQ(Scheduling().EffectiveStation(), "1");
  EXPECT_FALSE(Scheduling().NotBeforeCheck()->isChecked());
  EXPECT_FALSE(Scheduling().NotBeforeDate()->isEnabled());
  Open(fAccess, "2");
  auto& page = Scheduling();
  EXPECT_EQ(page.EffectiveStation(), "2");
  EXPECT_FALSE(page.RestrictionHours()[24 * 6 + 23]);
  EXPECT_TRUE(page.NotBeforeCheck()->isChecked());
  EXPECT_TRUE(page.NotBeforeDate()->isEnabled());
  EXPECT_EQ(page.NotBeforeDate()->date(), QDate(2026, 5, 1));
  EXPECT_EQ(page.NotBeforeTime()->time(), QTime(6, 0));
  EXPECT_FALSE(page.NotAfterCheck()->isChecked());
  // The dialog is never shown in this test, so isVisible() would be false for any control.
  // isVisibleTo() asks whether the box would appear if the page did.
  EXPECT_TRUE(page.AllStationsCheck()->isVisibleTo(&page));
  EXPECT_FALSE(page.AllStationsCheck()->isChecked());
  EXPECT_FALSE(page.RestrictionsChanged());
  // Saving without a change sends nothing: station 2 keeps its row, no other gets one.
  fDialog->OKButton()->click();
  EXPECT_EQ(Restrictions(), "2," + hours + ",2026-05-01 06:00:00,NULL");

  Open(fAccess, "2");
  // Ticking the box is itself enough to have the page stored, with no other control touched. The
  // values loaded from station 2 are then written for the stations 1, 2 and 3 alike.
  Scheduling().AllStationsCheck()->setChecked(true);
  fDialog->OKButton()->click();
  const std::string row = hours + ",2026-05-01 06:00:00,NULL";
  EXPECT_EQ(Restrictions(), "1," + row + ";2," + row + ";3," + row);
}

TEST_F(DBItemPages, TheHistoryListsThePlaysOfTheStationSortsByAnyColumnAndExportsAPeriod) {
  Play("2026-03-02 08:15:00", "Studio B", "183.5", 120);
  Play("2026-03-04 21:00:00", "Studio A", "3600", 5);
  Play("2026-02-27 10:00:00", "studio C", "NULL", 40);
  // This play and the one on station 2 below must not show up: the list holds the plays of this
  // item on the current station. That leaves three of the five logged plays.
  Play("2026-03-03 12:00:00", "Studio A", "60", 7, AddItem("Other", "Someone"));
  Run("INSERT INTO playlistlog (starttime, station, studio, item, duration) VALUES ('2026-03-05 10:00:00', 2, "
      "'Elsewhere', " +
      fItemID + ", 10)");
  Open();
  auto& page = History();
  QTreeWidget* list = page.List();
  auto column = [&](int iColumn) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      texts.push_back(list->topLevelItem(row)->text(iColumn).toStdString());
    return texts;
  };
  using TTexts = std::vector<std::string>;
  // Newest first; a play without duration shows none.
  EXPECT_EQ(column(TDBHistoryEditPlaylistItemPageForm::hcStudio), (TTexts{"Studio A", "Studio B", "studio C"}));
  // 3600 seconds become "1:00:00.000" and 183.5 become "3:03.500"; the hours appear only when
  // there are some.
  EXPECT_EQ(column(TDBHistoryEditPlaylistItemPageForm::hcDuration), (TTexts{"1:00:00.000", "3:03.500", ""}));
  EXPECT_EQ(column(TDBHistoryEditPlaylistItemPageForm::hcListenersStop), (TTexts{"6", "121", "41"}));
  struct TSort {
    int Column;
    TTexts Studios;
  };
  // The clicks follow one another on the same list. A column new to the sorting starts ascending,
  // and a second click on it turns the order round. Numbers are compared as numbers: as text,
  // listeners "120" would come before "40" and "5", and the duration "1:00:00.000" before
  // "3:03.500". The play without a duration sorts below the others.
  for (const TSort& s :
       {TSort{TDBHistoryEditPlaylistItemPageForm::hcStudio, {"Studio A", "Studio B", "studio C"}},
        TSort{TDBHistoryEditPlaylistItemPageForm::hcStudio, {"studio C", "Studio B", "Studio A"}},
        TSort{TDBHistoryEditPlaylistItemPageForm::hcListenersStart, {"Studio A", "studio C", "Studio B"}},
        TSort{TDBHistoryEditPlaylistItemPageForm::hcDuration, {"studio C", "Studio B", "Studio A"}},
        TSort{TDBHistoryEditPlaylistItemPageForm::hcTime, {"studio C", "Studio B", "Studio A"}}}) {
    emit list->header()->sectionClicked(s.Column);
    EXPECT_EQ(column(TDBHistoryEditPlaylistItemPageForm::hcStudio), s.Studios) << s.Column;
  }

  // The export of the first days of March: the plays in the answer's order.
  std::string opened;
  // Export() passes the finished file's name to this callback. The test just notes it, which also
  // tells whether anything was to be opened.
  page.OnOpenExport = [&](const std::string& iFilename) { opened = iFilename; };
  // Two answers for the two exports below: the first confirms a period, the second cancels.
  // Setting the days by hand must switch the box to the custom period.
  Answer({[](QDialog& d) {
            auto& period = dynamic_cast<TSelectPeriodForm&>(d);
            period.FirstDayEdit()->setDate(QDate(2026, 3, 1));
            period.LastDayEdit()->setDate(QDate(2026, 3, 3));
            EXPECT_EQ(period.PeriodBox()->currentIndex(), TSelectPeriodForm::spCustom);
            period.accept();  // OK
            return period.result();
          },
          [](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  const std::string file = page.Export();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(opened, file);
  // Binary mode keeps the "\r\n" line ends as they are in the file; text mode would turn them into
  // "\n" on Windows and the searches below would fail.
  std::ifstream in(file, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_NE(
      text.find("ID:             " + fItemID + "\r\nArtist:         John Coltrane\r\nTitle:          Blue Train\r\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Studio B"), std::string::npos);
  // Studio A has two plays in the log: this item's on March 4, after the last day chosen, and the
  // other item's on March 3, inside the period. Neither may appear.
  EXPECT_EQ(text.find("Studio A"), std::string::npos) << "a play outside the period";
  // The one play in the period lasts 183.5 seconds, 3 minutes and 3.5 seconds, which the total
  // shows rounded to whole seconds as 00:03:04.
  EXPECT_NE(text.find("Total plays:    1\r\nTotal duration: 00:03:04\r\n"), std::string::npos) << text;
  // The next period dialog comes back with the confirmed choice.
  TSelectPeriodForm again(nullptr);
  EXPECT_EQ(again.PeriodBox()->currentIndex(), TSelectPeriodForm::spCustom);
  EXPECT_EQ(again.FirstDayEdit()->date(), QDate(2026, 3, 1));
  EXPECT_EQ(again.LastDayEdit()->date(), QDate(2026, 3, 3));
  EXPECT_FALSE(again.IsAll());
  // Emptied so that a name left from the first export cannot hide a file opened by the cancelled
  // one.
  opened.clear();
  EXPECT_EQ(page.Export(), "");  // cancelled: nothing written or opened
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(DBItemPages, APageThatCannotLoadSaysWhyAndTheOthersStayUsable) {
  // Without its table the history page fails while the dialog is being made. The page is then left
  // out of the tabs, one message names the table, and the scheduling page still stores its
  // folders.
  Run("DROP TABLE playlistlog");
  TEditPlaylistItemForm& dialog = Open();
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("playlistlog"), std::string::npos) << messages[0];
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "File", "Playback", "Attributes", "DB"}));
  Scheduling().FolderNode("1")->setCheckState(0, Qt::Checked);
  dialog.OKButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ItemFolders(), "1;3");
}

TEST_F(DBItemPages, TheManagersPropertiesCommandEditsTheFocusedItemAndTheListShowsWhatOkStored) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
  ASSERT_EQ(form.Model().rowCount(), 1);
  // The first dialog is confirmed with a new title, the second cancelled; the two triggers of the
  // command below use them in that order.
  Answer({[](QDialog& d) {
            auto& dialog = dynamic_cast<TEditPlaylistItemForm&>(d);
            EXPECT_FALSE(dialog.ReadOnly());
            EXPECT_EQ(dialog.PageItemInfo().CurrentStation, "1");
            Type(dynamic_cast<TGeneralEditPlaylistItemPageForm&>(*dialog.FindPage("General")).TitleEdit(),
                 "Giant Steps");
            dialog.OKButton()->click();
            return dialog.result();
          },
          [](QDialog& d) {
            d.reject();  // Cancel
            return d.result();
          }});
  // The command works on the current row, so one has to be chosen before it is triggered.
  form.ItemList()->setCurrentIndex(form.Model().index(0, TDBItemListModel::colTitle));
  form.PropertiesAction()->trigger();
  EXPECT_EQ(Query("SELECT title FROM items WHERE idx=" + fItemID), "Giant Steps");
  // The list reads its rows in the background, so the new title can be checked only once the row
  // has been loaded again.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
  EXPECT_EQ(form.Model().RowObject(0)->FindString("Title", ""), "Giant Steps");
  form.ItemList()->setCurrentIndex(form.Model().index(0, TDBItemListModel::colTitle));
  form.PropertiesAction()->trigger();
  EXPECT_EQ(Query("SELECT title FROM items WHERE idx=" + fItemID), "Giant Steps");
  EXPECT_TRUE(fUnexpected.empty());

  // Below managers the dialog only shows the item.
  auto dj = UserAccess("dj", R"({"UserLevel":"DJ"})");
  Answer({[](QDialog& d) {
    auto& dialog = dynamic_cast<TEditPlaylistItemForm&>(d);
    EXPECT_TRUE(dialog.ReadOnly());
    EXPECT_FALSE(dialog.OKButton()->isEnabled());
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(EditDBItemProperties(nullptr, fInstance, dj, "1", fItemID));
  // An item the library lacks is told, with no dialog.
  EXPECT_FALSE(EditDBItemProperties(nullptr, fInstance, fAccess, "1", "4711"));
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // rfind() with position 0 can match only at the very start, so this checks that the message
  // begins with these words, whatever reason follows.
  EXPECT_EQ(messages[0].rfind("Error loading item: ", 0), 0u) << messages[0];
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(DBItemPages, AnItemOfAConfiguredLibraryIsEditedThroughAnAccessOfItsConnection) {
  // The library as the instance has it configured, its history page switched off there.
  const std::string definition = fDatabase.ConnectionString();
  // The added 10 is the length of the text Database=" with its quote, so start is the first
  // character of the file name; the name then runs up to the next quote.
  const size_t start = definition.find("Database=\"") + 10;  // the test's file name holds no quote
  auto connection = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
  connection->SetFilename(definition.substr(start, definition.find('"', start) - start));
  // The connection takes the database ID of fAccess, so that an item created by fAccess belongs to
  // the library this connection stands for.
  connection->SetDatabaseID(fAccess->GetDatabaseID());
  connection->SetAuthData(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD));
  connection->SetOptions({dboDisableHistoryTab});
  fDatabases->Add(connection);
  // As a playlist holds it: no access of the caller's.
  fItem = fAccess->CreatePlaylistItem(fItemID, false);
  fDialog = std::make_unique<TEditPlaylistItemForm>(nullptr, fInstance, fItem, omFirst, false, false, false);
  EXPECT_EQ(fDialog->PageItemInfo().DBConnection, connection);
  ASSERT_NE(fDialog->PageItemInfo().DBAccess, nullptr);
  // The dialog has made an access of its own from the connection. The history page being hidden
  // confirms it, as that option is set on the connection and fAccess does not carry it.
  EXPECT_NE(fDialog->PageItemInfo().DBAccess, fAccess);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "File", "Playback", "Attributes", "DB"}));
  Scheduling().FolderNode("1")->setCheckState(0, Qt::Checked);
  fDialog->OKButton()->click();
  EXPECT_EQ(ItemFolders(), "1;3");
  EXPECT_TRUE(Messages().empty());
}

TEST(DBHistoryExport, TotalsCountThePlaysOfThePeriodAndRunPastADay) {
  // Makes the given number of plays on one day, one per hour from midnight. The hour starts again
  // at 00 after 23, so 25 plays still all fall on the same day.
  auto plays = [](int iCount, double iDuration, const std::string& iDay) {
    auto history = CreatePersistentArray();
    for (int i = 0; i < iCount; ++i)
      history->AddObject()
          ->SetString("Time", iDay + "T" + (i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":00:00")
          ->SetNumber("Duration", iDuration)
          ->SetString("Studio", "A");
    return history;
  };
  // The totals are the last two lines of the export, whatever number of plays stands above them.
  auto totals = [](const std::vector<std::string>& iLines) { return iLines[iLines.size() - 2] + "|" + iLines.back(); };
  struct TCase {
    IPersistentArrayPtr History;
    TDBHistoryExportPeriod Period;
    std::string Totals;
  };
  TDBHistoryExportPeriod week{false, 0, 0};
  TDateTime monday = 0;
  ASSERT_TRUE(TryISO8601ToDate("2026-03-02", monday));
  week.FirstDay = monday;
  // Dates count in days, so adding 6 to Monday, March 2 gives Sunday, March 8. The last day
  // belongs to the period, and March 9 is the first day outside it.
  week.LastDay = monday + 6;
  // 30 plays of 180 seconds make 5400 seconds, or 01:30:00. 25 plays of an hour make 90000
  // seconds, one day and one hour, so the days are written out instead of letting the hours start
  // again unnoticed. The default period takes in every play.
  const std::vector<TCase> cases = {
      {plays(30, 180, "2026-03-04"), week, "Total plays:    30|Total duration: 01:30:00"},
      {plays(30, 180, "2026-03-09"), week, "Total plays:    0|Total duration: 00:00:00"},
      {plays(25, 3600, "2026-03-04"), {}, "Total plays:    25|Total duration: 1 days, 01:00:00"},
      {plays(2, 0, "2026-03-04"), {}, "Total plays:    2|Total duration: 00:00:00"},
  };
  for (const TCase& c : cases) {
    const auto lines = DBHistoryExportLines(c.History, "7", "Artist", "Title", c.Period);
    EXPECT_EQ(totals(lines), c.Totals);
  }
  // A play without a duration counts, with "?" for its time on air.
  const auto lines = DBHistoryExportLines(plays(1, 0, "2026-03-04"), "7", "", "", {});
  EXPECT_NE(lines[9].find(" ? "), std::string::npos) << lines[9];
}

TEST(DBSelectPeriod, PresetsCoverTheirDaysAroundToday) {
  auto day = [](const char* iISO) {
    TDateTime value = 0;
    EXPECT_TRUE(TryISO8601ToDate(iISO, value)) << iISO;
    return value;
  };
  using P = TSelectPeriodForm;
  struct TCase {
    P::TPeriod Period;
    const char* Today;
    const char* First;
    const char* Last;
  };
  // Weeks run from Monday to Sunday, so Monday, February 16 has February 9 to 15 as its last week.
  // The month and quarter before one early in the year lie in the old year, and February 2024 ends
  // on the 29th. The presets for all and for custom have no days of their own and leave the given
  // ones alone.
  const std::vector<TCase> cases = {
      {P::spToday, "2026-02-15", "2026-02-15", "2026-02-15"},
      {P::spThisWeek, "2026-02-15", "2026-02-09", "2026-02-15"},  // a Sunday ends its week
      {P::spThisMonth, "2024-02-10", "2024-02-01", "2024-02-29"},
      {P::spThisQuarter, "2026-05-20", "2026-04-01", "2026-06-30"},
      {P::spThisYear, "2026-05-20", "2026-01-01", "2026-12-31"},
      {P::spYesterday, "2026-03-01", "2026-02-28", "2026-02-28"},
      {P::spLastWeek, "2026-02-16", "2026-02-09", "2026-02-15"},
      {P::spLastMonth, "2026-01-15", "2025-12-01", "2025-12-31"},
      {P::spLastQuarter, "2026-02-15", "2025-10-01", "2025-12-31"},
      {P::spLastYear, "2026-02-15", "2025-01-01", "2025-12-31"},
      {P::spAll, "2026-02-15", "2020-01-01", "2020-01-02"},
      {P::spCustom, "2026-02-15", "2020-01-01", "2020-01-02"},
  };
  for (const TCase& c : cases) {
    // The two days are set to values no other case expects, so a preset that leaves them untouched
    // can be told from one that sets them.
    TDateTime first = day("2020-01-01"), last = day("2020-01-02");
    // The half day makes it noon: the time of day must not find its way into the first or last
    // day.
    DBPeriodDays(c.Period, day(c.Today) + 0.5, first, last);
    EXPECT_EQ(DateToISO8601(first, false), c.First) << c.Period << " " << c.Today;
    EXPECT_EQ(DateToISO8601(last, false), c.Last) << c.Period << " " << c.Today;
  }
}

TEST_F(DBItemPages, TheAttributePagesDatabaseItemFieldChoosesAnItemWithThePickerAndKeepsItsID) {
  DefineAttribute("Intro Jingle", akDatabaseItem);
  const std::string jingle = AddItem("Morning Jingle", "Station");
  const std::string other = AddItem("Evening Jingle", "Station");
  // The item starts with the other jingle in its attribute, so the picker's choice later has to
  // replace a value and not just fill an empty field. As with the folders, the access reads its
  // configuration again before the dialog opens.
  Run("INSERT INTO item_attributes (item, name, value) VALUES (" + fItemID + ", 'Intro Jingle', '" + other + "')");
  fAccess->ReloadConfig();
  TEditPlaylistItemForm& dialog = Open();
  auto& attributes = dynamic_cast<TAttributesEditPlaylistItemPageForm&>(*dialog.FindPage("Attributes"));
  const TAttributeInfo* info = attributes.Editor()->FindAttribute("Intro Jingle");
  ASSERT_NE(info, nullptr);
  auto* edit = static_cast<QLineEdit*>(info->EditControl);
  // The field shows the ID and the title looked up for it, while the attribute holds the bare ID.
  // That is why the field is read-only and changes through the picker or the clear button.
  EXPECT_EQ(edit->text().toStdString(), other + ": Evening Jingle");
  EXPECT_TRUE(edit->isReadOnly());
  ASSERT_NE(DBItemEditClearAction(*edit), nullptr);
  EXPECT_TRUE(DBItemEditClearAction(*edit)->isVisible());

  // A click on the field opens the picker; the item found and chosen lands in the attribute.
  bool searched = false;
  Answer({[&](QDialog& d) {
            auto& picker = dynamic_cast<TDBSelectItemForm&>(d);
            picker.SearchEdit()->setText("Morning");
            picker.Search();
            // The picker's list loads in the background. Its one row, and then the object behind
            // it, must have arrived before the row can be chosen and the dialog accepted.
            searched = WaitForGUI([&] { return picker.Model().Ready() && picker.Model().rowCount() == 1; }) &&
                       WaitForGUI([&] { return picker.Model().RowObject(0) != nullptr; });
            picker.List()->setCurrentIndex(picker.Model().index(0, TDBItemListModel::colTitle));
            return static_cast<int>(QDialog::Accepted);
          },
          [](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  dialog.SetActivePage("Attributes");
  dialog.show();
  // The click returns only after the picker has been answered, so the handler has run by the next
  // line and the field already shows the choice.
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_TRUE(searched);
  EXPECT_EQ(edit->text().toStdString(), jingle + ": Morning Jingle");
  // Cancelled: the field keeps the chosen item.
  attributes.Editor()->SelectDatabaseItem(0);
  EXPECT_EQ(edit->text().toStdString(), jingle + ": Morning Jingle");
  dialog.OKButton()->click();
  // What OK stores is the ID alone, without the title shown beside it.
  EXPECT_EQ(fItem->GetAttributes()->GetValue("Intro Jingle"), jingle);

  // The clear button empties it; an ID the database lacks shows "?".
  Open();
  auto& again = dynamic_cast<TAttributesEditPlaylistItemPageForm&>(*fDialog->FindPage("Attributes"));
  // Open() destroyed the earlier dialog along with its field, so the pointer has to be fetched
  // again from the new one.
  edit = static_cast<QLineEdit*>(again.Editor()->FindAttribute("Intro Jingle")->EditControl);
  DBItemEditClearAction(*edit)->trigger();
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_FALSE(DBItemEditClearAction(*edit)->isVisible());
  fDialog->OKButton()->click();
  EXPECT_EQ(fItem->GetAttributes()->GetValue("Intro Jingle"), "");
  ShowDBItemInEdit(*fAccess, *edit, "99999");
  EXPECT_EQ(edit->text().toStdString(), "99999: ?");
  EXPECT_TRUE(fUnexpected.empty());
}

}  // namespace
}  // namespace skarvel
