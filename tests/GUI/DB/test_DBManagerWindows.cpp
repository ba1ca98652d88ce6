// The database manager's windows: a newcomer's first run (a new local
// database, the sign-in, a folder of tones imported and listed, one found
// and given an attribute), the item list scrolled over a large library
// without holding it, the browser's selections, the login dialog, the
// pickers and the import dialog. What a window did is read back from the
// database, not from the window alone.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBImportFiles.h"
#include "DB/SQLDBConnection.h"
#include "DBImporterTestSupport.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/DBLoginForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBManagerRunMode.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemPages.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "modules/DBImporter/DBImporter.h"
#include "modules/DBImporter/DBImporterFolder.h"
#include "modules/DBImporter/GUI/DBImporterWindowRunMode.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

// Takes the recorded texts and empties the recorder, so each call returns just the boxes shown
// since the previous call. A test that compares the whole list relies on this; one that reads
// MessageBoxes directly still sees the old entries.
std::vector<std::string> Messages(test::TRecordingDialogService& ioDialogs) {
  std::vector<std::string> texts;
  for (const auto& box : ioDialogs.MessageBoxes) texts.push_back(box.Text);
  ioDialogs.MessageBoxes.clear();
  return texts;
}

// The titles the list shows, once every row is read.
std::vector<std::string> ListedTitles(TDBItemListModel& iModel) {
  std::vector<std::string> titles;
  for (int row = 0; row < iModel.rowCount(); ++row) {
    // RowObject gives null until the page holding the row is read, so each row is waited for. A
    // row that does not arrive fails the expectation with its number, and the loop goes on, so one
    // missing row does not hide the state of the later ones.
    EXPECT_TRUE(WaitForGUI([&] { return iModel.RowObject(row) != nullptr; })) << row;
    titles.push_back(iModel.data(iModel.index(row, TDBItemListModel::colTitle)).toString().toStdString());
  }
  return titles;
}

class DBManagerWindows : public test::TDBManagerFixture {};

// The folder importer waits for a file to stay the same for a while: the
// newcomer's path runs on the virtual clock, installed before the instance
// starts any thread.
struct TNewcomerClockFirst {
  // The clock must be declared before the scope: members are initialised in the order of their
  // declaration, and the scope is built from the clock.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fClockScope{fClock};
};
// The clock's base stands first because bases are constructed from left to right and destroyed in
// reverse. The virtual clock is thus in place before the fixture is built, and stays until the
// fixture is gone.
class DBManagerNewcomer : protected TNewcomerClockFirst, public test::TDBManagerFixture {};

// One continuous path: each stage uses what the one before left behind. The set-up makes the
// database, the login yields the access, the import fills the list, the search narrows it to the
// row that gets the attribute, and the importer then joins the same database. The stages cannot be
// reordered or run alone.
TEST_F(DBManagerNewcomer, ANewcomerGetsALocalDatabaseSignsInImportsTonesFindsOneAndGivesItAnAttribute) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  TModuleDescription pages;
  DescribeDBItemPages(pages);
  DescribeItemPages(pages);
  // The properties dialog is later asked for its page named "Attributes", so the page classes have
  // to be in the factory before that dialog opens.
  for (const auto& c : pages.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  const std::string tones = fInstance.GetRootFolder() + "tones/";
  std::vector<std::string> files;
  // The names are deliberately not in alphabetical order. A list in title order, as checked below,
  // therefore cannot come from the order of the import.
  for (const char* name : {"Morning Call", "Evening Bell", "Station Theme"})
    files.push_back(test::MakeToneFile(tones + name + ".wav", 1.0));
  bool loginPrefilled = false;
  // The handlers stand in the order in which the dialogs open. The first three serve
  // StartDBManager; the fourth waits until ImportFiles opens its dialog further down.
  Answer({
      [](QDialog& d) {  // "Set Up Database": the password typed twice, once wrongly first
        auto& form = dynamic_cast<TDBFirstDatabaseForm&>(d);
        form.PasswordEdit()->setText("Night Shift 7");
        form.RepeatEdit()->setText("Night Shift 8");
        EXPECT_FALSE(form.OkButton()->isEnabled());
        form.RepeatEdit()->setText("Night Shift 7");
        EXPECT_TRUE(form.OkButton()->isEnabled());
        return static_cast<int>(QDialog::Accepted);
      },
      [&](QDialog& d) {  // the login: a wrong password first
        auto& form = dynamic_cast<TDBLoginForm&>(d);
        // Noted here and checked once the connection stands: the user name comes filled in, the
        // password does not. It has to be read before the next line types into the password field.
        loginPrefilled = form.UserEdit()->text() == "admin" && form.PasswordEdit()->text().isEmpty();
        form.PasswordEdit()->setText("guessed");
        return static_cast<int>(QDialog::Accepted);
      },
      [](QDialog& d) {  // ... and again with the right one
        dynamic_cast<TDBLoginForm&>(d).PasswordEdit()->setText("Night Shift 7");
        return static_cast<int>(QDialog::Accepted);
      },
      [](QDialog& d) {  // "Import Files"
        auto& form = dynamic_cast<TDBImportFilesForm&>(d);
        EXPECT_EQ(form.FileList()->count(), 3);
        // The real button is clicked and the dialog's own result returned, so the import counts as
        // accepted only if the form itself accepted it. Returning Accepted outright would hide a
        // refusal.
        form.ImportButton()->click();
        return form.result();
      },
  });
  TDBManagerConnection connection = StartDBManager(fInstance, {});
  // A failure here stops the test, since everything below uses the access. The first unexpected
  // event, if there was one, is printed as the likely reason.
  ASSERT_TRUE(connection.Access) << (fUnexpected.empty() ? "" : fUnexpected.front());
  // The connection serves through the manager's signed-in access.
  EXPECT_EQ(connection.Connection->GetCurrentAccess(), IDBAccessPtr(connection.Access));
  EXPECT_TRUE(loginPrefilled);
  const std::vector<std::string> told = Messages(*fDialogs);
  // Two boxes are expected: one for the completed set-up and one for the wrong password. The
  // successful second login adds none.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "Setup completed successfully.");
  // rfind with position 0 matches just at the start of the text, so this asks whether the message
  // begins with these words. The rest, the reason given, is left open and printed on a failure.
  EXPECT_EQ(told[1].rfind("Connection to database failed: ", 0), 0u) << told[1];

  TDBMainForm form(fInstance, connection.Access);
  form.show();
  // The row count alone would prove nothing here, as it may also be 0 before the first answer has
  // come. Ready tells the empty database's answer from no answer.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  EXPECT_EQ(form.Model().rowCount(), 0);
  ASSERT_TRUE(form.ImportFiles(files));
  EXPECT_TRUE(fUnexpected.empty());
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 3; }));

  // What the list shows is what the new database holds, in title order.
  auto database = TLocalSQLDBConnection::CreateConnection(fInstance.GetRootFolder() + "database.skdb", "OFF", "");
  auto rows = database->PrepareStatement("SELECT i.title, i.filename, s.name FROM items i JOIN storages s ON "
                                         "s.idx=i.storage ORDER BY i.title")
                  ->ExecuteQueryPrepared();
  std::vector<std::string> stored;
  while (rows->Next()) {
    // Result columns are counted from 1: title, file name, storage name. The file name must be the
    // title with its extension, so "Evening Bell" is stored as "Evening Bell.wav".
    stored.push_back(rows->GetString(1));
    EXPECT_EQ(rows->GetString(2), rows->GetString(1) + ".wav");
    EXPECT_EQ(rows->GetString(3), "Music");
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"Evening Bell", "Morning Call", "Station Theme"}));
  // The query sorted by title and the list must agree with it row by row, which checks the order
  // as well as the contents.
  EXPECT_EQ(ListedTitles(form.Model()), stored);
  for (const char* name : {"Morning Call", "Evening Bell", "Station Theme"})
    EXPECT_TRUE(std::filesystem::exists(fInstance.GetRootFolder() + "Music/" + name + ".wav")) << name;
  EXPECT_EQ(form.StatusLabel()->text().toStdString(), "3 items");

  // A search finds one of them; its properties give it an attribute, which
  // the database keeps.
  form.Search("Bell");
  // Ready is part of the condition because the model still has its former three rows until the
  // search is answered.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().RowObject(0) != nullptr; }));
  EXPECT_EQ(form.Model().RowObject(0)->FindString("Title", ""), "Evening Bell");
  Answer({[](QDialog& d) {
    auto& dialog = dynamic_cast<TEditPlaylistItemForm&>(d);
    auto& attributes = dynamic_cast<TAttributesEditPlaylistItemPageForm&>(*dialog.FindPage("Attributes"));
    attributes.AddRow();
    // AddRow appends, so the new attribute is in the last row. Cell 0 holds its name and cell 1
    // its value.
    const int row = attributes.Grid()->rowCount() - 1;
    attributes.Grid()->item(row, 0)->setText("Mood");
    attributes.Grid()->item(row, 1)->setText("calm");
    dialog.OKButton()->click();
    return dialog.result();
  }});
  // The Properties command works on the row chosen in the list, so the row is made current before
  // the action is triggered. The handler queued above answers the dialog that this opens.
  form.ItemList()->setCurrentIndex(form.Model().index(0, TDBItemListModel::colTitle));
  form.PropertiesAction()->trigger();
  EXPECT_TRUE(fUnexpected.empty()) << (fUnexpected.empty() ? "" : fUnexpected.front());
  auto attribute = database->PrepareStatement("SELECT i.title, a.value FROM item_attributes a JOIN items i ON "
                                              "i.idx=a.item WHERE a.name='Mood'")
                       ->ExecuteQueryPrepared();
  ASSERT_TRUE(attribute->Next());
  EXPECT_EQ(attribute->GetString(1), "Evening Bell");
  EXPECT_EQ(attribute->GetString(2), "calm");
  // No second row: the attribute went to the found item and not to the other two.
  EXPECT_FALSE(attribute->Next());
  // ... and what is looked up through the connection comes from that access.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
  const std::string bellID =
      form.Model().data(form.Model().index(0, TDBItemListModel::colID)).toString().toStdString();
  ASSERT_FALSE(bellID.empty());
  // The ID is taken from the list's own ID column, so this also shows that what the list displays
  // can be used as a key for the connection's lookup.
  auto looked = connection.Connection->LookupByID(bellID);
  ASSERT_TRUE(looked);
  EXPECT_EQ(looked->GetTitle(), "Evening Bell");

  // The folder importer, a program of its own, signs in to the same database
  // (which keeps no password, so it asks) and imports what arrives in its
  // watched folder into the database's own storage; the manager finds it.
  const std::string watch = fInstance.GetRootFolder() + "watch/";
  test::MakeToneFile(watch + "Night Drive.wav", 1.0);
  // The importer opens the file to check it; this test runs no audio engine,
  // so the importer's own stand-in for one opens it.
  fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TDBImporterTestSources>(fInstance));
  bool importerAsked = false;
  Answer({[&](QDialog& d) {
    auto& login = dynamic_cast<TDBLoginForm&>(d);
    importerAsked = login.UserEdit()->text() == "admin" && login.PasswordEdit()->text().isEmpty();
    login.PasswordEdit()->setText("Night Shift 7");
    return static_cast<int>(QDialog::Accepted);
  }});
  TDBManagerConnection importerConnection = ConnectDBImporter(fInstance, {});
  ASSERT_TRUE(importerConnection.Access);
  EXPECT_TRUE(importerAsked);
  // The connection objects themselves are compared: within this one instance the importer's
  // sign-in gives back the very connection the manager is using, not a second one to the same
  // file.
  EXPECT_EQ(importerConnection.Connection, connection.Connection);
  auto folders = CreateInstanceObject<TDBImporterFolderList>(fInstance, true);
  auto folder = CreateInstanceObject<TDBImporterFolder>(fInstance);
  folder->SetFolder(watch);
  folder->SetImportTasks({fitDuration});  // the analyses belong to the audio modules
  folders->Add(folder);
  folders->SetActive(true);
  // Declared outside the block so that the results outlive the importer, which is destroyed before
  // they are checked and before the window searches for the new item.
  std::vector<TImportInfo> entries;
  {
    TDBImporter importer(fInstance, importerConnection.Access, folders);
    importer.RunOnce();  // found: it must stay unchanged for a while first
    // The first pass merely notices the file. at(0) throws on an empty list, so a file that was
    // not found fails here instead of reading past the end.
    EXPECT_EQ(importer.GetEntries().at(0).State, isWaiting);
    // Moves the virtual clock by just the required time, so the second pass finds the file
    // unchanged for long enough without any real waiting.
    fClock->Advance(TDBImporter::StableMs);
    importer.RunOnce();
    entries = importer.GetEntries();
  }
  folders->SetActive(false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].State, isDone) << entries[0].ErrorMessage;
  // The file has moved rather than been copied: it is gone from the watched folder and present in
  // the storage's folder.
  EXPECT_FALSE(std::filesystem::exists(watch + "Night Drive.wav"));
  EXPECT_TRUE(std::filesystem::exists(fInstance.GetRootFolder() + "Music/Night Drive.wav"));
  form.Search("Night");
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().RowObject(0) != nullptr; }));
  EXPECT_EQ(form.Model().RowObject(0)->FindString("Title", ""), "Night Drive");
  // The ID the importer reports for its entry and the one the list shows must be the same, which
  // ties the found row to this import and not just to an equal title.
  EXPECT_EQ(form.Model().data(form.Model().index(0, TDBItemListModel::colID)).toString().toStdString(),
            entries[0].ID);

  EndDBManager(connection);
  // The test still holds the connection object after the manager has ended. Asking it for an
  // access must then throw instead of handing out the one that was ended.
  EXPECT_THROW(connection.Connection->GetCurrentAccess(), ENotConnected);
}

// Both ways to end without an access are tried on an instance that has no database. A cancelled
// set-up leaves no file and tells nothing, as the user chose it; an ID that is not found is told
// in a message.
TEST_F(DBManagerWindows, CancelledSetUpOrLoginEndsWithoutAnAccessAndNoDatabaseSaysSo) {
  Answer({[](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  EXPECT_FALSE(ConnectDBManager(fInstance, {}, dboManagementLogin).Access);
  EXPECT_TRUE(Messages(*fDialogs).empty());
  EXPECT_FALSE(std::filesystem::exists(fInstance.GetRootFolder() + "database.skdb"));

  // An ID asked for that no connection has: no set-up is offered.
  EXPECT_FALSE(ConnectDBManager(fInstance, {"MUSIC", "", ""}, dboManagementLogin).Access);
  EXPECT_EQ(Messages(*fDialogs), (std::vector<std::string>{"No database connections found."}));
  // Still the one dialog from the cancelled set-up: the second attempt opened none.
  EXPECT_EQ(fAnswered, 1u);
}

// 3000 rows in pages of 100 make 30 pages, of which the model may hold 6. The test jumps through
// the list and checks that the end is shown while most of the library stays unread.
TEST_F(DBManagerWindows, ScrollingALargeLibraryToTheEndShowsItsLastRowsAndHoldsFewPages) {
  const int count = 3000;
  FillDBListTestLibrary(fConnection, count);
  // Pages of 100 rows, at most 6 of them held. The limit checked at the end, 600 rows, is the
  // product of the two.
  TDBItemListModel model(fAccess, "1", {100, 6});
  QTableView view;
  view.setModel(&model);
  view.resize(600, 400);
  view.show();
  model.SetFilter({});
  // The number of rows is known before the rows themselves are read, which lets the scroll bar
  // span the whole library at once.
  ASSERT_TRUE(WaitForGUI([&] { return model.rowCount() == count; }));
  // A row not read yet says so rather than showing nothing.
  const QModelIndex last = model.index(count - 1, TDBItemListModel::colTitle);
  EXPECT_EQ(model.data(last).toString(), "...");
  for (int step = 0; step <= 10; ++step) {
    // Eleven stops from the top to the very end. The multiplication comes before the division,
    // since step / 10 in whole numbers would be 0 for each stop but the last.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() * step / 10);
    // Lets the view handle the scroll and paint, which is when it asks the model for the rows now
    // visible. Without it the stops in between would request nothing.
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitForGUI([&] { return model.data(last).toString() == QString::fromStdString(DBListTestTitle(count - 1)); }));
  // The last row's number is 2999, and 2999 % 240 is 119, so its duration is 120 + 119 = 239
  // seconds, shown as 00:03:59.
  EXPECT_EQ(model.data(model.index(count - 1, TDBItemListModel::colDuration)).toString().toStdString(),
            FormatSecondsHMS(120 + (count - 1) % 240));
  EXPECT_LE(model.Pages().MostRowsHeld(), 6u * 100u);
  // Fewer rows were fetched than the library has, so jumping to the end did not read everything on
  // the way.
  EXPECT_LT(model.Pages().RowsFetched(), static_cast<uint64_t>(count));
}

// A page that cannot be read is read again whenever its rows are looked
// at: its error is told once, not at every look, and told again when the
// failure changes.
TEST_F(DBManagerWindows, AListThatCannotReadAPageTellsEachErrorOnce) {
  // The reader function and the test both use the two values below, so both take this lock around
  // each access.
  std::mutex lock;
  std::string failure = "Connection lost";  // under lock; empty: the page reads
  int pageReads = 0;                         // under lock
  TDBItemListModel model(
      [&](const std::vector<std::string>& iParameters) -> IPersistentStoragePtr {
        // A request whose last parameter is "packed" asks for the keys of the whole list. It is
        // answered without being counted and does not fail, so the model learns of its three rows
        // even while each page read throws.
        if (!iParameters.empty() && iParameters.back() == "packed") return CreatePersistentString("1,2,3");
        std::lock_guard<std::mutex> guard(lock);
        // Counted before the throw, so that failed reads count too. The waiting below depends on
        // that.
        ++pageReads;
        if (!failure.empty()) throw Exception(failure);
        auto rows = CreatePersistentArray();
        for (int key : {1, 2, 3}) rows->AddObject()->SetString("DatabaseID", std::to_string(key));
        return rows;
      },
      {100, 4});
  std::vector<std::string> told;
  QObject::connect(&model, &TDBItemListModel::ReadFailed,
                   [&](const QString& iError) { told.push_back(iError.toStdString()); });
  auto reads = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return pageReads;
  };
  // Looks at the first row until the page was read iMore more times.
  auto lookFailing = [&](int iMore, const std::string& iFailure) {
    {
      std::lock_guard<std::mutex> guard(lock);
      failure = iFailure;
    }
    // Taken after the block above has released the lock: reads() locks the same mutex, and locking
    // a std::mutex twice from one thread is undefined. With 5 reads done and iMore 3, the wait
    // ends at 8.
    const int until = reads() + iMore;
    EXPECT_TRUE(WaitForGUI([&] {
      // This look is what makes the model try the page again, so it has to be inside the polled
      // condition. It also checks that a failed page yields no row.
      EXPECT_EQ(model.RowObject(0), nullptr);
      return reads() >= until;
    }));
  };
  model.SetFilter({});
  ASSERT_TRUE(WaitForGUI([&] { return model.rowCount() == 3; }));
  lookFailing(4, "Connection lost");
  lookFailing(3, "Server shut down");
  // The first message again. It must be told a second time because the failure just before it was
  // a different one: a change is what counts, not whether the text was ever heard.
  lookFailing(3, "Connection lost");
  {
    std::lock_guard<std::mutex> guard(lock);
    failure.clear();
  }
  // Once the page comes, every failure before it has been heard.
  ASSERT_TRUE(WaitForGUI([&] { return model.RowObject(0) != nullptr; }));
  // At least 4 + 3 + 3 = 10 failed reads, yet three reports, one for each change of the failure.
  EXPECT_EQ(told, (std::vector<std::string>{"Connection lost", "Server shut down", "Connection lost"}));
  // A successful read clears the stored error, so the window has no old failure to show beside
  // good rows.
  EXPECT_EQ(model.Error(), "");
}

TEST_F(DBManagerWindows, TheBrowserChoosesWhatTheListShowsAndTheSearchFindsAcrossTheLibrary) {
  // Every third item is filed in the folder "Thirds", whose key is returned. Of 300 items that
  // leaves 100 in the folder and 200 in none.
  const int folder = FillDBListTestLibrary(fConnection, 300);
  // The subfolder goes into the database before the window is built, so that the browser has it
  // when it first fills its tree.
  Run("INSERT INTO folders (name, parent) VALUES ('Inner', " + std::to_string(folder) + ")");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().rowCount() == 300; }));

  // Clicking the folder's node lists its items.
  QTreeWidgetItem* node = nullptr;
  for (QTreeWidgetItemIterator it(form.Browser()); *it; ++it)
    if ((*it)->text(0) == "Thirds") node = *it;
  ASSERT_TRUE(node);
  EXPECT_EQ(node->childCount(), 1);  // "Inner" below it
  // Setting the current node stands for the click. From it follow the browser's kind and value and
  // the new request for the list.
  form.Browser()->setCurrentItem(node);
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkFolder);
  EXPECT_EQ(form.CurrentFolder(), std::to_string(folder));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 100; }));
  // A title reads like "Title 00123": skipping 6 characters leaves "00123", which stoi reads as
  // 123. Items of the folder have numbers divisible by 3.
  for (const auto& title : ListedTitles(form.Model()))
    EXPECT_EQ(std::stoi(title.substr(6)) % 3, 0) << title;

  struct TCase {
    TDBMainForm::TBrowseKind Kind;
    std::string Value;
    int Rows;
  };
  // The expected counts follow from the library: 300 - 100 in the folder = 200 unsorted, all 300
  // of type Music and in storage 1, and none of type Jingle.
  const TCase cases[] = {{TDBMainForm::bkUnsorted, "", 200},
                         {TDBMainForm::bkItemType, "Music", 300},
                         {TDBMainForm::bkItemType, "Jingle", 0},
                         {TDBMainForm::bkStorage, "1", 300},
                         {TDBMainForm::bkEverything, "", 300}};
  for (const auto& c : cases) {
    form.Navigate(c.Kind, c.Value);
    // Ready is needed beside the count: the last two cases both expect 300 rows, so the count of
    // the case before would satisfy the second one before its answer has come.
    EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == c.Rows; }))
        << c.Kind << " " << c.Value << ": " << form.Model().rowCount();
  }

  QTest::keyClicks(form.SearchEdit(), "Title 00123");
  QTest::keyClick(form.SearchEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() >= 1; }));
  std::vector<std::string> found = ListedTitles(form.Model());
  // The search may bring neighbours as well, so the wanted title is looked for among the results.
  // The limit after it shows that the list was really narrowed.
  EXPECT_NE(std::find(found.begin(), found.end(), DBListTestTitle(123)), found.end());
  EXPECT_LT(found.size(), 10u);
  form.SearchEdit()->clear();  // back to what the browser chose
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 300; }));

  // The filter keeps only what the browser chose: "Artist 3" has 30
  // songs, 10 of them in the folder of every third.
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  form.SetFilterMode(true);
  form.SetSearchFields({dbsfArtist});  // the artist's name from its start
  QTest::keyClicks(form.SearchEdit(), "Artist 3");
  // No Return is pressed here: in filter mode typing is enough, while the search above needed the
  // key. Filtering is waited for because the folder's list is complete and ready before the filter
  // takes hold.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().Filtering(); }));
  EXPECT_EQ(form.Model().rowCount(), 10);
  for (int row = 0; row < form.Model().rowCount(); ++row) {
    ASSERT_TRUE(WaitForGUI([&] { return form.Model().RowObject(row) != nullptr; }));
    const std::string title = form.Model().RowObject(row)->FindString("Title", "");
    EXPECT_EQ(std::stoi(title.substr(6)) % 3, 0) << title;
    EXPECT_EQ(form.Model().RowObject(row)->FindString("Artist", ""), "Artist 3");
  }
  // Kept as a number because the model's count changes with the next request. The search over the
  // library is compared with it further down.
  const int filtered = form.Model().rowCount();
  // A change of mode empties the field and shows the folder whole again.
  form.SetFilterMode(false);
  EXPECT_TRUE(form.SearchEdit()->text().isEmpty());
  EXPECT_FALSE(form.Model().Filtering());
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 100; }));
  // The same text searched over the whole library finds more.
  QTest::keyClicks(form.SearchEdit(), "Artist 3");
  QTest::keyClick(form.SearchEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() > filtered; }));
  form.SearchEdit()->clear();
  form.Navigate(TDBMainForm::bkEverything);
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 300; }));

  // A click on a column's header orders the whole library by it.
  struct TSort {
    int Column;
    Qt::SortOrder Order;
    std::string First;  // the first row's cell of that column
  };
  // Item n lasts 120 + n % 240 seconds. The longest is therefore 120 + 239 = 359 seconds,
  // 00:05:59, and the shortest 120, 00:02:00. Several items share a duration, so the sorted
  // column's cell is compared rather than the item.
  for (const auto& c : {TSort{TDBItemListModel::colDuration, Qt::DescendingOrder, "00:05:59"},
                        TSort{TDBItemListModel::colDuration, Qt::AscendingOrder, "00:02:00"},
                        TSort{TDBItemListModel::colTitle, Qt::DescendingOrder, DBListTestTitle(299)}}) {
    form.ItemList()->sortByColumn(c.Column, c.Order);
    ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
    EXPECT_EQ(form.Model().data(form.Model().index(0, c.Column)).toString().toStdString(), c.First);
    // Sorting changes the order and not the selection of items: the count stays that of the whole
    // library.
    EXPECT_EQ(form.Model().rowCount(), 300);
  }
}

// "Set Up Database" makes the administrator with the password typed: OK
// only once the same password stands in both boxes, and never for none.
TEST_F(DBManagerWindows, TheFirstDatabaseNeedsTheSamePasswordTwiceAndNotAnEmptyOne) {
  TDBFirstDatabaseForm form(nullptr, fInstance.GetRootFolder() + "database.skdb");
  EXPECT_FALSE(form.OkButton()->isEnabled()) << "as it opens";
  const struct {
    const char* Password;
    const char* Repeat;
    bool Ok;
  } cases[] = {
      {"Night Shift 7", "", false},
      {"", "Night Shift 7", false},
      {"Night Shift 7", "Night Shift 8", false},
      {"", "", false},
      {"Night Shift 7", "Night Shift 7", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Password + "\" and \"" + c.Repeat + "\"");
    form.PasswordEdit()->setText(QString::fromUtf8(c.Password));
    form.RepeatEdit()->setText(QString::fromUtf8(c.Repeat));
    EXPECT_EQ(form.OkButton()->isEnabled(), c.Ok);
    // The form gives its password out just when both boxes agree. Otherwise it answers an empty
    // text, even if one box holds something, so a caller cannot pick up a mistyped password.
    EXPECT_EQ(form.Password(), c.Ok ? c.Password : "");
  }
}

// Two connections with stored credentials, of which the second insists on a login. The dialog may
// offer the stored password for the first, but must drop it as soon as the user name no longer
// belongs to it.
TEST_F(DBManagerWindows, TheLoginDialogClearsThePasswordForANewUserAndNeedsOne) {
  auto first = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
  first->SetDatabaseID("MUSIC");
  first->SetAuthData(TDBAuthData::NewCredentials("anna", "her secret"));
  auto second = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
  second->SetDatabaseID("ADS");
  // The option names the kind of login that has to be typed by hand. The form is opened for the
  // same kind, so the stored "bob" must not appear when this line is chosen.
  second->SetOptions(TDBOptions{dboManagementLogin});
  second->SetAuthData(TDBAuthData::NewCredentials("bob", "his secret"));
  TDBLoginForm form(nullptr, dboManagementLogin, {first, second});
  EXPECT_EQ(form.GetSelectedIndex(), 0);
  EXPECT_EQ(form.GetUser(), "anna");
  EXPECT_EQ(form.GetPassword(), "her secret");
  EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);

  form.DatabaseList()->setCurrentRow(1);  // demands the login: nothing pre-filled
  EXPECT_EQ(form.GetUser(), "");
  EXPECT_EQ(form.GetPassword(), "");
  EXPECT_FALSE(form.OkButton()->isEnabled());

  form.DatabaseList()->setCurrentRow(0);
  // The cursor stands at the end of the filled-in name, so Backspace turns "anna" into "ann". That
  // one letter is enough to clear the password stored for "anna".
  QTest::keyClick(form.UserEdit(), Qt::Key_Backspace);
  EXPECT_EQ(form.GetUser(), "ann");
  EXPECT_EQ(form.GetPassword(), "");
  // An empty password does not block OK, as a user may have none. An empty user name does, as
  // checked next.
  EXPECT_TRUE(form.OkButton()->isEnabled());
  form.UserEdit()->selectAll();
  QTest::keyClick(form.UserEdit(), Qt::Key_Delete);
  EXPECT_FALSE(form.OkButton()->isEnabled());

  // Entering a field, by key or by mouse, selects all of it.
  form.DatabaseList()->setCurrentRow(1);
  form.DatabaseList()->setCurrentRow(0);
  for (auto reason : {Qt::TabFocusReason, Qt::MouseFocusReason})
    for (QLineEdit* field : {form.UserEdit(), form.PasswordEdit()}) {
      // Clears any selection from before, so that what is selected afterwards comes from the event
      // alone.
      field->deselect();
      // The event is sent straight to the field, so the check does not depend on the window being
      // active or really having the focus.
      QFocusEvent entered(QEvent::FocusIn, reason);
      QCoreApplication::sendEvent(field, &entered);
      // Also lets a selection run that is queued until after the focus event.
      QCoreApplication::processEvents();
      EXPECT_EQ(field->selectedText(), field->text()) << reason;
      // Without this, an empty field would pass the comparison above, as nothing selected equals
      // nothing written.
      EXPECT_FALSE(field->text().isEmpty());
    }
}

TEST_F(DBManagerWindows, TheItemPickerSearchesOnlyForATextAndAnswersTheFocusedItem) {
  FillDBListTestLibrary(fConnection, 200);
  // Values that no item has, so that an answer which was not written would show in the comparisons
  // below.
  std::string id = "unchanged";
  double duration = -1;
  Answer({
      [](QDialog& d) {
        auto& form = dynamic_cast<TDBSelectItemForm&>(d);
        // Nothing typed: nothing asked (a new request would make the list unready at once).
        EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
        form.Search();
        EXPECT_TRUE(form.Model().Ready());
        EXPECT_EQ(form.Model().rowCount(), 0);
        form.SearchEdit()->setText("Title 00042");
        QTest::keyClick(form.SearchEdit(), Qt::Key_Return);
        EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() > 0; }));
        for (int row = 0; row < form.Model().rowCount(); ++row) {
          EXPECT_TRUE(WaitForGUI([&] { return form.Model().RowObject(row) != nullptr; }));
          // The search may find more than one title, so the row is chosen by its exact text. The
          // picker answers the focused item, which is what setCurrentIndex decides.
          if (form.Model().RowObject(row)->FindString("Title", "") == "Title 00042")
            form.List()->setCurrentIndex(form.Model().index(row, TDBItemListModel::colTitle));
        }
        return static_cast<int>(QDialog::Accepted);
      },
      [](QDialog&) { return static_cast<int>(QDialog::Rejected); },
  });
  ASSERT_TRUE(SelectDBItem(nullptr, fAccess, id, duration));
  auto rows = fConnection->PrepareStatement("SELECT idx, duration FROM items WHERE title='Title 00042'")
                  ->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  // The answered ID is the item's key in the database written as text, and the duration comes with
  // it, so both are compared with the stored row.
  EXPECT_EQ(id, std::to_string(rows->GetInt(1)));
  EXPECT_DOUBLE_EQ(duration, rows->GetFloat(2));

  const std::string chosen = id;
  EXPECT_FALSE(SelectDBItem(nullptr, fAccess, id, duration));  // cancelled
  // A cancelled picker leaves the caller's ID as it was, so a caller may pass in its present
  // choice without losing it.
  EXPECT_EQ(id, chosen);
}

TEST_F(DBManagerWindows, TheSingleChoiceDialogSelectsOnlyALineOfItsList) {
  struct TCase {
    int Preselection;
    int Shown;
  };
  // The list has three lines, 0 to 2. A preselection of 7 lies beyond them and counts as none,
  // just like -1, and without a line OK stays disabled.
  for (const TCase c : {TCase{-1, -1}, TCase{1, 1}, TCase{7, -1}}) {
    TSelectSingleItemForm form(nullptr);
    form.SetItems({"Hour", "Music", "Transitions"});
    form.SetItemIndex(c.Preselection);
    EXPECT_EQ(form.GetItemIndex(), c.Shown) << c.Preselection;
    EXPECT_EQ(form.OkButton()->isEnabled(), c.Shown >= 0) << c.Preselection;
  }
  // Matches no line, so a 2 afterwards must have come from the dialog.
  int index = 5;
  Answer({[](QDialog& d) {
            dynamic_cast<TSelectSingleItemForm&>(d).List()->setCurrentRow(2);
            return static_cast<int>(QDialog::Accepted);
          },
          [](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  EXPECT_TRUE(ShowSelectSingleItemDialog("Template", {"Hour", "Music", "Transitions"}, index, 0));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(ShowSelectSingleItemDialog("Template", {"Hour", "Music", "Transitions"}, index, 0));
  EXPECT_EQ(index, 2);
}

// The index counts the box's items after filling, including those it held before, and not the
// sub-playlists. An index below 0 becomes 0; one at or beyond the number of items selects nothing.
TEST(DBSubPlaylistBox, TheNamesFollowTheBoxsItemsAndTheIndexIsHeldToThem) {
  const std::vector<TDBSubPlaylistInfo> subPlaylists = {{"Master", 3600}, {"Morning", 1800}, {"Night", 900}};
  struct TCase {
    std::vector<std::string> Before;
    int Index;
    int Selected;
  };
  const TCase cases[] = {
      {{}, 5, -1},       // beyond the items: none
      {{}, 3, -1},       // the number of items: none
      {{}, -1, 0},       // below: the first
      {{}, 1, 1},        // Morning
      {{"(none)"}, 3, 3},  // the names follow what the box held
  };
  for (const TCase& c : cases) {
    QComboBox box;
    for (const auto& item : c.Before) box.addItem(QString::fromStdString(item));
    FillSubPlaylistComboBox(subPlaylists, box, c.Index);
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
    std::vector<std::string> expected = c.Before;
    for (const auto& subPlaylist : subPlaylists) expected.push_back(subPlaylist.Name);
    EXPECT_EQ(items, expected) << c.Index;
    EXPECT_EQ(box.currentIndex(), c.Selected) << c.Index;
  }
}

TEST_F(DBManagerWindows, TheFolderTreeOpensToTheChosenFolderAndThePickerAnswersIt) {
  // Each entry is key, name and parent's key. Children stand before their parents on purpose,
  // "Deep" even before "Middle", so the tree cannot be built in one pass that expects the parent
  // to exist already. The parent 99 of "Lost" is not in the list.
  const std::vector<TDBFolderEntry> folders = {
      {"3", "Deep", "2"}, {"1", "Top", "root"}, {"2", "Middle", "1"}, {"4", "Other", "root"}, {"5", "Lost", "99"}};
  struct TCase {
    std::string Selected;
    std::string Path;  // names from the top, "" for no selection
  };
  for (const auto& c : {TCase{"3", "Top/Middle/Deep"}, TCase{"5", "Lost"}, TCase{"42", ""}}) {
    QTreeWidget tree;
    QTreeWidgetItem* node = FillDBFolderTree(tree, nullptr, folders, c.Selected);
    EXPECT_EQ(tree.topLevelItemCount(), 3) << c.Selected;  // Top, Other and the one without its parent
    std::string path;
    for (QTreeWidgetItem* up = node; up; up = up->parent()) {
      // Climbs from the node to the top and puts each name in front: "Deep", "Middle/Deep",
      // "Top/Middle/Deep". With no node the loop does not run and the path stays empty.
      path = up->text(0).toStdString() + (path.empty() ? "" : "/" + path);
      // The folders above the chosen one must be open or it could not be seen. The chosen folder
      // itself may be open or not.
      if (up != node) {
        EXPECT_TRUE(up->isExpanded());
      }
    }
    EXPECT_EQ(path, c.Path);
    if (!node) {
      for (QTreeWidgetItemIterator it(&tree); *it; ++it) EXPECT_FALSE((*it)->isExpanded());
    }
  }

  Run("INSERT INTO folders (name) VALUES ('Rock')");
  // Relies on an empty folders table: "Rock" gets key 1 and this folder, its child, key 2. The
  // picker's expected answers below are these two keys.
  Run("INSERT INTO folders (name, parent) VALUES ('Classics', 1)");
  std::string chosen = "1";
  Answer({[](QDialog& d) {
    auto& form = dynamic_cast<TDBSelectFolderForm&>(d);
    EXPECT_EQ(form.SelectedFolder(), "1");
    // The dialog opens with "Rock" current, from the key passed in, so its first child is
    // "Classics".
    form.Tree()->setCurrentItem(form.Tree()->currentItem()->child(0));
    return static_cast<int>(QDialog::Accepted);
  }});
  // The same variable carries the preselection in and the answer out.
  ASSERT_TRUE(SelectDBFolder(nullptr, *fAccess, chosen));
  EXPECT_EQ(chosen, "2");
}

TEST_F(DBManagerWindows, TheImportDialogNeedsADestinationStorageAndKeepsAReplacedItemsFolder) {
  TDBImportFileTaskList tasks;
  // The file itself is not created. The checks concern what the dialog decides before any import
  // is carried out.
  tasks.AddFile(fInstance.GetRootFolder() + "a.wav");
  TDBImportFilesForm open(nullptr, fInstance, fAccess, "1", "", false, tasks);
  EXPECT_TRUE(open.FolderButton()->isEnabled());
  EXPECT_EQ(open.FolderEdit()->text(), "Unsorted");
  open.Import();  // no storage named anywhere: the dialog stays
  // Rejected is also a dialog's result before it is closed, so this shows that Import did not
  // accept. The message below shows why.
  EXPECT_EQ(open.result(), QDialog::Rejected);
  const std::vector<std::string> told = Messages(*fDialogs);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Please select the destination storage", 0), 0u);

  // Names a storage for imports in the database. The second form is built after this row is
  // written, and its Import then has a destination.
  Run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
  // The flag before the tasks is what differs from the first form: it marks a replacement, where
  // the item keeps its folder and the folder button is therefore disabled.
  TDBImportFilesForm replacing(nullptr, fInstance, fAccess, "1", "", true, tasks);
  EXPECT_FALSE(replacing.FolderButton()->isEnabled());
  replacing.Import();
  EXPECT_EQ(replacing.result(), QDialog::Accepted);
  EXPECT_TRUE(Messages(*fDialogs).empty());
}

TEST_F(DBManagerWindows, ItemsAreRemovedFromAFolderOrDeletedAndFoldersMadeRenamedAndDeleted) {
  const int folder = FillDBListTestLibrary(fConnection, 30);
  auto count = [&](const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    // -1 stands for a query without a row; no count equals it, so such a query fails the
    // comparison instead of passing for 0.
    return rows->First() ? rows->GetInt(1) : -1;
  };
  const std::string inFolder = "SELECT COUNT(*) FROM item_folders WHERE folder=" + std::to_string(folder);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  auto select = [&](std::vector<int> iRows) {
    // Waits for the list of the latest navigation first, since rows selected in the former list
    // would belong to other items or be lost with it.
    EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(0) != nullptr; }));
    form.ItemList()->clearSelection();
    for (int row : iRows)
      form.ItemList()->selectionModel()->select(form.Model().index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return form.SelectedIDs();
  };

  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  ASSERT_EQ(select({0, 1}).size(), 2u);
  // The answers count from the first link's ID: +0 deletes from the database, +1 removes from the
  // folder, +2 cancels.
  fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + 2;  // "Cancel"
  form.DeleteSelectedItems();
  EXPECT_EQ(count(inFolder), 10);
  fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + 1;  // "Remove from folder"
  form.DeleteSelectedItems();
  ASSERT_EQ(fDialogs->CommandLinks.size(), 2u);
  // The preselected choice is the removal from the folder, which keeps the item, and not the
  // deletion.
  EXPECT_EQ(fDialogs->CommandLinks[0].DefaultIndex, 1);
  // Ten of the 30 items were in the folder; two were taken out. The count of items after it shows
  // that these still exist.
  EXPECT_EQ(count(inFolder), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 30);
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 8; }));

  // Kept before the deletion, since the ID can no longer be read from the list afterwards.
  const std::vector<std::string> doomed = select({0});
  // "Delete from database"; the administrator is then offered the item's file: "No to All".
  fDialogs->CommandLinkAnswers = {COMMAND_LINK_FIRST_ID, COMMAND_LINK_FIRST_ID + 3};
  fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + 3;
  form.DeleteSelectedItems();
  EXPECT_EQ(fDialogs->CommandLinks.back().Instruction, "Confirmation");
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 29);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE idx=" + doomed[0]), 0);

  form.Navigate(TDBMainForm::bkEverything);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 29; }));
  // Outside a folder there is nothing to remove the items from, so a plain yes-or-no box replaces
  // the choice of links. The first answer keeps all 29, the second leaves 27.
  select({3, 4});
  fDialogs->MessageBoxAnswers = {mrNo};
  form.DeleteSelectedItems();
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 29);
  fDialogs->MessageBoxAnswers = {mrYes};
  form.DeleteSelectedItems();
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 27);
  EXPECT_EQ(Messages(*fDialogs), (std::vector<std::string>{"Delete selected items from database? This cannot be undone.",
                                                           "Delete selected items from database? This cannot be undone."}));

  // A folder below the chosen one, renamed, then deleted after the question.
  std::string asked;
  // Takes the place of the window that asks for a name. The name comes in as it stands, empty for
  // a new folder, and goes out as the user would have typed it; true means confirmed.
  form.SetNameAsker([&](const std::string& iCaption, std::string& ioName) {
    asked = iCaption + ": " + ioName;
    ioName = iCaption == "New Folder" ? "Fresh" : "Renamed";
    return true;
  });
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  form.NewFolder();
  EXPECT_EQ(asked, "New Folder: ");
  auto rows = fConnection->PrepareStatement("SELECT idx, parent FROM folders WHERE name='Fresh'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  const std::string fresh = std::to_string(rows->GetInt(1));
  EXPECT_EQ(rows->GetInt(2), folder);
  form.Navigate(TDBMainForm::bkFolder, fresh);
  // The browser must have taken up the new folder by itself for this to be its current node.
  // RenameFolder works on that node.
  ASSERT_EQ(form.Browser()->currentItem()->text(0), "Fresh");
  form.RenameFolder();
  EXPECT_EQ(asked, "Rename Folder: Fresh");
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE name='Renamed' AND idx=" + fresh), 1);
  fDialogs->MessageBoxAnswers = {mrNo};
  form.DeleteFolder();
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE idx=" + fresh), 1);
  fDialogs->MessageBoxAnswers = {mrYes};
  form.DeleteFolder();
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE idx=" + fresh), 0);
  // The folder shown no longer exists, so the browser falls back to the whole library instead of
  // pointing at a missing key.
  EXPECT_EQ(form.CurrentKind(), TDBMainForm::bkEverything);
  EXPECT_EQ(Messages(*fDialogs), (std::vector<std::string>{"Do you really want to delete this folder?",
                                                           "Do you really want to delete this folder?"}));
}

TEST_F(DBManagerWindows, CutAndCopyFileTheItemsWhereTheyArePastedAndOnlyWhereThatMakesSense) {
  // Of 12 items every third is in this folder and the other eight are in none, which gives the
  // test both kinds of source for cut and copy.
  const std::string thirds = std::to_string(FillDBListTestLibrary(fConnection, 12));
  Run("INSERT INTO folders (name) VALUES ('Other')");
  // The new folder is inserted right after the library's one, so its key is the next number.
  const std::string other = std::to_string(std::stoi(thirds) + 1);
  auto foldersOf = [&](const std::string& iItem) {
    std::vector<std::string> folders;
    auto rows = fConnection->PrepareStatement("SELECT folder FROM item_folders WHERE item=" + iItem + " ORDER BY folder")
                    ->ExecuteQueryPrepared();
    while (rows->Next()) folders.push_back(std::to_string(rows->GetInt(1)));
    return folders;
  };
  TDBMainForm form(fInstance, fAccess);
  form.show();
  auto go = [&](TDBMainForm::TBrowseKind iKind, const std::string& iValue) {
    form.Navigate(iKind, iValue);
    EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  };
  auto select = [&](int iRow) {
    EXPECT_TRUE(WaitForGUI([&] { return form.Model().RowObject(iRow) != nullptr; }));
    form.ItemList()->selectRow(iRow);
    return form.SelectedIDs().at(0);
  };

  go(TDBMainForm::bkFolder, thirds);
  const std::string first = select(0);
  form.Copy();
  // A copy into its own source folder would change nothing, so pasting is not offered there.
  EXPECT_FALSE(form.CanPaste());  // into the folder it came from
  go(TDBMainForm::bkFolder, other);
  ASSERT_TRUE(form.CanPaste());
  form.Paste();
  EXPECT_EQ(foldersOf(first), (std::vector<std::string>{thirds, other}));  // added, the old place kept
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));

  go(TDBMainForm::bkUnsorted, "");
  EXPECT_FALSE(form.CanPaste());  // a copy never goes to "Unsorted"
  const std::string loose = select(0);
  EXPECT_TRUE(foldersOf(loose).empty());
  form.Cut();
  EXPECT_TRUE(foldersOf(loose).empty());  // nothing happens before the paste
  // The item was cut from "Unsorted" and this is still "Unsorted", so there is nowhere to move it.
  EXPECT_FALSE(form.CanPaste());
  go(TDBMainForm::bkFolder, other);
  form.Paste();  // a cut from elsewhere than a folder moves the item here
  EXPECT_EQ(foldersOf(loose), (std::vector<std::string>{other}));

  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));
  // "Other" now holds two items, so the row is looked up by the item's key instead of assuming the
  // order. A key that is not listed would give no valid row, hence the check before it is used.
  const int row = form.Model().RowOfKey(std::stoi(first));
  ASSERT_GE(row, 0);
  form.ItemList()->selectRow(row);
  form.Cut();
  go(TDBMainForm::bkFolder, thirds);
  form.Paste();  // moved from "Other" only
  // The item was in both folders. The cut took it out of "Other", and the paste into the folder
  // where it already was did not file it there twice.
  EXPECT_EQ(foldersOf(first), (std::vector<std::string>{thirds}));

  select(0);
  form.Cut();
  const std::string cut = form.SelectedIDs().at(0);
  go(TDBMainForm::bkUnsorted, "");
  // Unlike a copy, a cut from a folder may be pasted into "Unsorted": the item is taken out of its
  // folder and put into no other.
  ASSERT_TRUE(form.CanPaste());
  form.Paste();
  EXPECT_TRUE(foldersOf(cut).empty());

  // Text that looks like a list of keys but was not put there by Cut or Copy. It must not be
  // mistaken for items.
  QGuiApplication::clipboard()->setText("1,2,3");
  EXPECT_FALSE(form.CanPaste());
}

TEST_F(DBManagerWindows, TheInboxCountsItsAudioFilesAndImportsThemIntoTheFolderAndEmptiesItself) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  Run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
  Run("INSERT INTO folders (name) VALUES ('Arrivals')");
  const std::string inbox = fInstance.GetRootFolder() + "inbox/";
  std::filesystem::create_directories(inbox);
  TDBAccessConfig config;
  config.DefaultStation = "1";
  // Given without a slash at the end, while the message below names the folder with one: the
  // window completes the path itself.
  config.InboxFolder = fInstance.GetRootFolder() + "inbox";
  auto access = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  TDBMainForm form(fInstance, access);
  form.show();
  form.Navigate(TDBMainForm::bkFolder, "1");
  EXPECT_TRUE(form.InboxAction()->isEnabled());
  EXPECT_EQ(form.InboxAction()->text(), "Inbox");
  // Nothing there: the window says so and opens no import.
  form.ImportInbox();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  // Read without clearing the recorder, so this box stays the first entry. The failure text
  // further down prints another box only if there is more than one.
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "There are no new audio files in your inbox folder (" + inbox + ").");
  EXPECT_EQ(fAnswered, 0u);

  test::MakeToneFile(inbox + "First Arrival.wav", 1.0);
  test::MakeToneFile(inbox + "Second Arrival.wav", 1.0);
  std::ofstream(inbox + "notes.txt") << "not audio";
  form.UpdateInboxCaption();
  // Three files lie in the folder, but the text file is not counted.
  EXPECT_EQ(form.InboxAction()->text(), "Inbox (2)");
  Answer({[](QDialog& d) {
    auto& import = dynamic_cast<TDBImportFilesForm&>(d);
    EXPECT_EQ(import.FolderEdit()->text(), "Arrivals");
    import.ImportButton()->click();
    return import.result();
  }});
  form.ImportInbox();
  ASSERT_EQ(fAnswered, 1u) << (fDialogs->MessageBoxes.size() > 1 ? fDialogs->MessageBoxes.back().Text : "");
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));
  EXPECT_EQ(ListedTitles(form.Model()), (std::vector<std::string>{"First Arrival", "Second Arrival"}));
  // The imported files left the inbox; what is no audio stays.
  EXPECT_FALSE(std::filesystem::exists(inbox + "First Arrival.wav"));
  EXPECT_FALSE(std::filesystem::exists(inbox + "Second Arrival.wav"));
  EXPECT_TRUE(std::filesystem::exists(inbox + "notes.txt"));
  // The caption follows the import by itself; the test does not ask for an update again.
  EXPECT_EQ(form.InboxAction()->text(), "Inbox");

  // Without an inbox folder, or below managers, there is no inbox.
  TDBMainForm plain(fInstance, fAccess);
  EXPECT_FALSE(plain.InboxAction()->isEnabled());
}

TEST_F(DBManagerWindows, AudioFilesDroppedOnTheListAreImportedIntoItsFolderForManagersOnly) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  Run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
  Run("INSERT INTO folders (name) VALUES ('Drops')");
  const std::string tone = test::MakeToneFile(fInstance.GetRootFolder() + "outside/Dropped Tone.wav", 1.0);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(tone))});
  QMimeData words;
  words.setText("not a file");
  auto itemsInFolder = [&] {
    auto rows = fConnection->PrepareStatement("SELECT COUNT(*) FROM item_folders WHERE folder=1")->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  };
  // What a drag of iData over the list is told, and what its drop does.
  auto drag = [](TDBMainForm& ioForm, QMimeData& iData) {
    // The list's viewport is the widget that receives drag events, not the list itself.
    QWidget* target = ioForm.ItemList()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted();
  };

  // A user with no group named, so one without a manager's rights. The drag must be refused and
  // nothing imported.
  AddDBTestUser(fInstance, fConnection, "reader", "pw", "");
  auto reader = TBaseSQLDBAccess::Create(fInstance, {}, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials("reader", "pw"), true);
  {
    TDBMainForm form(fInstance, reader);
    form.show();
    form.Navigate(TDBMainForm::bkFolder, "1");
    EXPECT_FALSE(drag(form, files));
    EXPECT_EQ(itemsInFolder(), 0);
  }

  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkFolder, "1");
  // No dialog handler is queued yet, because text that is no file must not open the import.
  EXPECT_FALSE(drag(form, words));
  Answer({[](QDialog& d) {
    auto& import = dynamic_cast<TDBImportFilesForm&>(d);
    EXPECT_EQ(import.FolderEdit()->text(), "Drops");
    import.ImportButton()->click();
    return import.result();
  }});
  EXPECT_TRUE(drag(form, files));
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_EQ(itemsInFolder(), 1);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));
  EXPECT_EQ(ListedTitles(form.Model()), (std::vector<std::string>{"Dropped Tone"}));
}


TEST_F(DBManagerWindows, InsertIntoPlaylistHandsTheSelectedItemsOnOnlyWhenSomeoneTakesThem) {
  FillDBListTestLibrary(fConnection, 12);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkEverything);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().RowObject(3) != nullptr; }));
  form.ItemList()->clearSelection();
  // Row 3 is selected before row 1 on purpose: the playlist must follow the order of the list and
  // not that of the selecting.
  for (int row : {3, 1})
    form.ItemList()->selectionModel()->select(form.Model().index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const std::vector<std::string> ids = form.SelectedIDs();
  ASSERT_EQ(ids.size(), 2u);

  // Standalone the command is hidden and does nothing.
  EXPECT_FALSE(form.InsertAction()->isVisible());
  // With no receiver set, the direct call must simply return, as it can be reached without the
  // hidden action.
  form.InsertSelectedItems();

  std::vector<IPlaylistPtr> received;
  form.SetOnInsertItems([&](const IPlaylistPtr& iItems) { received.push_back(iItems); });
  EXPECT_TRUE(form.InsertAction()->isVisible());
  form.InsertAction()->trigger();
  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0]->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    // The first item handed on is the one in row 1 and the second the one in row 3, so the titles
    // are read from those rows.
    const QString title = form.Model().index(i == 0 ? 1 : 3, TDBItemListModel::colTitle).data().toString();
    EXPECT_EQ(received[0]->GetItem(i)->GetTitle(), title.toStdString()) << i;
  }

  // Nothing selected: nothing is handed on.
  form.ItemList()->clearSelection();
  form.InsertSelectedItems();
  // The receiver is not called with an empty playlist: the count is still that of the first
  // insert.
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(form.DatabaseID(), fAccess->GetDatabaseID());
}

}  // namespace
}  // namespace skarvel
