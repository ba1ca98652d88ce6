// "Database Configuration" on every engine: what it shows of an empty
// database, what OK writes (read back through the access), the sub-playlist
// check that keeps it open, storages and stations sent at once, and the
// storage and artist list editors.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "DB/DBAdminSettings.h"
#include "DBAccessTestSupport.h"
#include "GUI/Config/ListConfigPages.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

// A backend as a database server may answer: every storage it lists has a
// member of its own. It keeps what each storage edit uploads.
class TStorageMembersBackend : public ISQLDBBackend {
 public:
  TStorageMembersBackend(IDBBackendPtr iInner, std::vector<IPersistentStoragePtr>& oUploads)
      : fInner(std::move(iInner)), fUploads(oUploads) {}
  TDBPermissionsPtr GetPermissions() override { return fInner->GetPermissions(); }
  IPersistentStoragePtr ProcessRequest(const TDBRequest& iRequest,
                                       const IProgressIndicatorPtr& iProgressIndicator) override {
    // Keeps a clone, taken before the request is passed on, so the record shows what the dialog
    // sent even if the inner backend changes the document. Only edits of existing storages match:
    // a PUT below "/storages/" with a document.
    if (iRequest.Method == "PUT" && iRequest.Document.starts_with("/storages/") && iRequest.UploadDocument)
      fUploads.push_back(iRequest.UploadDocument->Clone());
    return Amended(iRequest.Method, iRequest.Document, fInner->ProcessRequest(iRequest, iProgressIndicator));
  }
  // The second way to ask is amended as well, so the storage list has the extra member whichever
  // of the two calls fetches it.
  IPersistentStoragePtr ProcessRequest2(const std::string& iMethod, const std::string& iURL,
                                        const std::string& iStation) override {
    return Amended(iMethod, iURL, fInner->ProcessRequest2(iMethod, iURL, iStation));
  }
  bool IsConnectionAlive() override { return fInner->IsConnectionAlive(); }
  ISQLConnectionPtr GetConnection() override {
    return std::dynamic_pointer_cast<ISQLDBBackend>(fInner)->GetConnection();
  }

 private:
  // Changes the answer in place, and only when it is the array that a GET of exactly "/storages"
  // returns. Other answers, null among them, pass through as they are.
  static IPersistentStoragePtr Amended(const std::string& iMethod, const std::string& iURL,
                                       IPersistentStoragePtr iAnswer) {
    if (iMethod == "GET" && iURL == "/storages" && iAnswer && iAnswer->GetType() == ptArray)
      for (const auto& storage : *iAnswer->AsArray()) storage->AsObject()->SetString("Archive", "/mnt/archive/");
    return iAnswer;
  }
  IDBBackendPtr fInner;
  // Refers to the Uploads of the access that made this backend, so no storage edit may be sent
  // through it once that access is gone.
  std::vector<IPersistentStoragePtr>& fUploads;
};

// Differs from the ordinary access only in the backend it creates: the base class's own, wrapped
// in TStorageMembersBackend. Dialog and access code run unchanged on top of it.
class TStorageMembersAccess : public TBaseSQLDBAccess {
 public:
  static std::shared_ptr<TStorageMembersAccess> Create(IInstanceData& iInstance, TDBSQLServerType iServerType,
                                                       const std::string& iConnectionString) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    // The constructor is private, so std::make_shared cannot reach it and the object is made with
    // new.
    std::shared_ptr<TStorageMembersAccess> access(new TStorageMembersAccess(
        iInstance, config, iServerType, iConnectionString,
        TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD)));
    // Called once the object is complete: virtual calls made from here reach the CreateBackend
    // below, which calls from the base constructor would not.
    access->LoadConfig();
    return access;
  }
  IDBBackendPtr CreateBackend() override {
    return std::make_shared<TStorageMembersBackend>(TBaseSQLDBAccess::CreateBackend(), Uploads);
  }
  // The documents of the storage edits in the order they were sent, filled by the backend and read
  // by the test.
  std::vector<IPersistentStoragePtr> Uploads;

 private:
  TStorageMembersAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig, TDBSQLServerType iServerType,
                        const std::string& iConnectionString, const TDBAuthData& iAuthData)
      : TBaseSQLDBAccess(iInstance, iConfig, iServerType, iConnectionString, iAuthData, true) {}
};

// A click on a cell of a list, and the events it posts handled.
void ClickCell(QAbstractItemView* iView, int iRow, int iColumn) {
  QCoreApplication::processEvents();  // a page just chosen is laid out
  // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
  // and not to the view itself.
  const QRect cell = iView->visualRect(iView->model()->index(iRow, iColumn));
  QTest::mouseClick(iView->viewport(), Qt::LeftButton, {}, cell.center());
  QCoreApplication::processEvents();
}

// The in-place editor open in a list; nullptr when none.
QLineEdit* OpenCellEditor(QAbstractItemView* iView) {
  // Item views make their editors children of the viewport. One that was closed may linger there
  // until its deletion is handled, so only a visible one counts as open.
  for (QLineEdit* editor : iView->viewport()->findChildren<QLineEdit*>())
    if (editor->isVisible()) return editor;
  return nullptr;
}

// Types into an in-place editor and ends it with Return; the list takes the
// text once the events this posts are handled.
void TypeIntoCellEditor(QLineEdit* ioEditor, const QString& iText) {
  ioEditor->setText(iText);
  QTest::keyClick(ioEditor, Qt::Key_Return);
  QCoreApplication::processEvents();
}

// Runs on each engine against a database that already holds one storage, "Music", and two
// stations. The dialog works through fAccess, while Count looks at the tables through the
// fixture's own connection, so it sees what was really written.
class DBAdministration : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check the access
    // would be opened on an engine that is not available.
    if (IsSkipped()) return;
    fAccess = AdminAccess();
  }
  std::unique_ptr<TDBAdministrationForm> Open() {
    auto form = std::make_unique<TDBAdministrationForm>(nullptr, fAccess, "1");
    form->show();
    return form;
  }
  // Hands over the texts of the message boxes shown since the last call and forgets them. Tests
  // also call it just to drop boxes they do not check, so that the next comparison sees only new
  // ones.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    fDialogs->MessageBoxes.clear();
    return texts;
  }
  // A missing value and one stored empty both come back as an empty string. Where the difference
  // matters, the tests count the name among all values instead.
  std::string Config(const std::string& iName) { return fAccess->GetConfigValue(iName, ""); }
  // Gives -1 when the query returns no row, which cannot be taken for a count of zero.
  int64_t Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  }

  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBAdministration, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// Goes through the dialog in three stages: the defaults, edits on several pages ended by OK, and a
// second dialog that must show what the first one stored.
TEST_P(DBAdministration, AnEmptyDatabaseShowsTheDefaultsAndOKWritesWhatWasEdited) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Database Configuration");
  EXPECT_EQ(form->WeekReferenceEdit()->date(), QDate(2017, 1, 2));
  EXPECT_EQ(form->FirstDayBox()->currentIndex(), 0);  // Monday
  EXPECT_FALSE(form->AutoCreateErrorItemBox()->isChecked());
  ASSERT_EQ(form->SubPlaylistTable()->rowCount(), DBSubPlaylistSlots);
  // Row 0 is the master playlist, whose name, group and duration cannot be edited; the rows of
  // sub-playlists, such as 5, can.
  for (int column = 1; column < 4; ++column)
    EXPECT_FALSE(form->SubPlaylistTable()->item(0, column)->flags() & Qt::ItemIsEditable) << column;
  EXPECT_TRUE(form->SubPlaylistTable()->item(5, 1)->flags() & Qt::ItemIsEditable);
  const auto captions = [](const QTabWidget* iPages) {
    std::vector<std::string> texts;
    for (int i = 0; i < iPages->count(); ++i) texts.push_back(iPages->tabText(i).toStdString());
    return texts;
  };
  EXPECT_EQ(captions(form->Pages()),
            (std::vector<std::string>{"Storages", "Stations", "Sub-Playlists", "Scheduler", "Standard Attributes",
                                      "Playlist Attributes", "Settings", "Auto Mix"}));
  EXPECT_EQ(form->Pages()->currentIndex(), 0);
  // The Scheduler page at index 3 is itself a set of tabs; its last one, index 3 again, is
  // "Advanced".
  auto* scheduler = qobject_cast<QTabWidget*>(form->Pages()->widget(3));
  ASSERT_NE(scheduler, nullptr);
  EXPECT_EQ(captions(scheduler), (std::vector<std::string>{"Settings", "Artist Groups", "Options", "Advanced"}));
  // The attributes the scheduler reads are set up beside its other settings.
  for (QWidget* edit : std::initializer_list<QWidget*>{form->OpenerEdit(), form->StationCloserEdit()})
    EXPECT_TRUE(scheduler->widget(3)->isAncestorOf(edit));
  // An empty station field shows which value applies.
  EXPECT_EQ(form->StationOpenerEdit()->placeholderText(), "$OPENER");
  // The station's hint follows the general field while it is being edited, before anything is
  // stored.
  form->OpenerEdit()->setText("$INTRO");
  EXPECT_EQ(form->StationOpenerEdit()->placeholderText(), "$INTRO");

  // The list starts with Monday at index 0, while the stored number starts at 1, so index 6,
  // Sunday, is written as "7".
  form->FirstDayBox()->setCurrentIndex(6);
  form->WeekReferenceEdit()->setDate(QDate(2025, 12, 29));
  form->AutoCreateErrorItemBox()->setChecked(true);
  form->StationCloserEdit()->setText("$OUTRO");
  // The first option of the list is the one stored as RecursiveOpenerCloser, checked below.
  form->SchedulerOptionsList()->item(0)->setCheckState(Qt::Checked);
  {
    // For the life of this scope the function stands in for the modal loop: it gets the dialog,
    // edits it and returns its result. The scope must therefore enclose the call that opens the
    // dialog.
    TDBDialogRunnerScope runner([](QDialog& iDialog) {
      auto& editor = dynamic_cast<TDBArtistListEditForm&>(iDialog);
      EXPECT_EQ(editor.windowTitle(), "Edit Artist Group");
      editor.Memo()->setPlainText("Ane Brun\n\n  Ane & Friends  ");
      return static_cast<int>(QDialog::Accepted);
    });
    form->AddArtistGroup();
  }
  ASSERT_EQ(form->ArtistGroupList()->count(), 1);
  // The empty line is dropped, but spaces within a line are kept. The entries are joined with a
  // comma and a space, so the two leading spaces of the second name make three after the comma.
  EXPECT_EQ(form->ArtistGroupList()->item(0)->text(), "Ane Brun,   Ane & Friends  ");
  {
    // Cancelled: nothing added.
    TDBDialogRunnerScope runner([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    form->AddArtistGroup();
  }
  EXPECT_EQ(form->ArtistGroupList()->count(), 1);

  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(Texts().empty());  // nothing that needs a restart changed
  EXPECT_EQ(Config("FirstDayOfWeek"), "7");
  EXPECT_EQ(Config("WeekReference"), "2025-12-29");
  EXPECT_EQ(Config("AutoCreateErrorItem"), "on");
  EXPECT_EQ(Config("OpenerAttribute"), "$INTRO");
  EXPECT_EQ(Config("RecursiveOpenerCloser"), "on");
  EXPECT_EQ(Config("ArtistGroups"), R"([["Ane Brun","  Ane & Friends  "]])");
  // The closer was typed into the station's field, so it belongs to station 1 alone; station 2
  // must not even have an entry for it.
  EXPECT_EQ(fAccess->GetStationConfigValue("1", "CloserAttribute", ""), "$OUTRO");
  EXPECT_EQ(fAccess->GetAllStationConfigValues("2").count("CloserAttribute"), 0u);

  // Opened again, it shows what was stored.
  auto again = Open();
  EXPECT_EQ(again->FirstDayBox()->currentIndex(), 6);
  EXPECT_EQ(again->StationCloserEdit()->text(), "$OUTRO");
  EXPECT_EQ(again->ArtistGroupList()->count(), 1);
}

// Rejects a gap among the named sub-playlists first, then fills the gap in the same dialog and
// stores it. The first OK must leave the table as typed, since the second relies on the names
// entered before it.
TEST_P(DBAdministration, ASubPlaylistWithoutNameBeforeANamedOneKeepsTheDialogOpen) {
  auto form = Open();
  QTableWidget* table = form->SubPlaylistTable();
  table->item(1, 1)->setText("Traffic");
  table->item(3, 1)->setText("Late");
  form->accept();
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(Texts(), std::vector<std::string>{"You must specify a name for sub-playlist 3"});
  EXPECT_EQ(table->currentRow(), 3);
  // Counts the entry instead of reading its value, because Config gives the same empty string for
  // a value that is missing and one that is empty.
  EXPECT_EQ(fAccess->GetAllConfigValues().count("WeekReference"), 0u);  // nothing written

  EXPECT_EQ(table->item(1, 3)->text(), "01:00:00");  // a named slot shows its duration
  EXPECT_EQ(table->item(4, 3)->text(), "");
  table->item(2, 1)->setText("Promos");
  table->item(2, 2)->setText("Ads");
  // Two parts are read as minutes and seconds: "15:00" becomes 00:15:00 and is stored as 900
  // seconds.
  table->item(2, 3)->setText("15:00");
  EXPECT_EQ(table->item(2, 3)->text(), "00:15:00");
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "You must restart all running Skarvel instances for the changes to take effect."});
  // Read back by a request for station 1. The index of a slot is its row in the table, with the
  // master playlist at 0.
  const auto stored = ReadDBSubPlaylistSlots(fAccess->ProcessRequestForStation("GET", "/subplaylists", "1"));
  EXPECT_EQ(stored[1].Name, "Traffic");
  EXPECT_EQ(stored[2].Group, "Ads");
  EXPECT_EQ(stored[2].TargetDuration, 900);
  EXPECT_EQ(stored[3].Name, "Late");
  EXPECT_TRUE(stored[4].Name.empty());
}

// Adds, edits and removes a storage without ever pressing OK on the main dialog. The tables are
// checked after each step, since each must already be in the database by then.
TEST_P(DBAdministration, StoragesAreSentAtOnceAndNestedOnesWarnedAbout) {
  auto form = Open();
  ASSERT_EQ(form->StorageList()->topLevelItemCount(), 1);
  // A new storage inside the one there: the folder browser opens as the
  // dialog shows; stored, then warned about.
  const std::string jingles = fStorage + "Jingles";
  int browsed = 0;
  // The hook gets the editor before its folder browser opens, early enough to put a chooser of the
  // test's own in its place. The runner further down sees the editor only after that chooser has
  // answered.
  form->SetStorageEditorHook([&](TAdminStoragesEditForm& ioEditor) {
    EXPECT_FALSE(ioEditor.OkButton()->isEnabled());  // no location yet
    ioEditor.SetFolderChooser([&](const std::string&) {
      ++browsed;
      return jingles;
    });
  });
  {
    TDBDialogRunnerScope runner([&](QDialog& iDialog) {
      auto& editor = dynamic_cast<TAdminStoragesEditForm&>(iDialog);
      // Exactly one call: the browser opens by itself for a new storage, and only once.
      EXPECT_EQ(browsed, 1);
      EXPECT_EQ(editor.NameEdit()->text(), "Jingles");  // from the folder
      EXPECT_TRUE(editor.OkButton()->isEnabled());
      return static_cast<int>(QDialog::Accepted);
    });
    form->AddStorage();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM storages WHERE name='Jingles'"), 1);
  ASSERT_EQ(form->StorageList()->topLevelItemCount(), 2);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // The warning names the inner folder first, then the one that contains it.
  EXPECT_NE(texts[0].find(jingles + " <-> " + fStorage), std::string::npos) << texts[0];

  // Edited: only name, description and location change.
  QTreeWidgetItem* row = form->StorageList()->findItems("Jingles", Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(row);
  form->StorageList()->setCurrentItem(row);
  // Replaces the hook set for adding, whose checks, such as OK being disabled at first, do not
  // hold for a storage that has a location.
  form->SetStorageEditorHook([&](TAdminStoragesEditForm& ioEditor) {
    EXPECT_EQ(ioEditor.LocationEdit()->text().toStdString(), jingles);
    ioEditor.NameEdit()->setText("Station IDs");
    ioEditor.LocationEdit()->setText("/srv/ids/");
  });
  {
    TDBDialogRunnerScope runner([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
    form->EditStorage();
  }
  EXPECT_TRUE(Texts().empty());  // no longer nested
  EXPECT_EQ(Count("SELECT COUNT(*) FROM storages WHERE name='Station IDs' AND defaultLocation='/srv/ids/'"), 1);

  // Looked up again by its new name instead of reusing the old pointer, as the edit may have
  // rebuilt the list's rows.
  row = form->StorageList()->findItems("Station IDs", Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(row);
  form->StorageList()->setCurrentItem(row);
  form->RemoveStorage();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM storages"), 1);
  EXPECT_EQ(form->StorageList()->topLevelItemCount(), 1);
  // Storage changes count towards the restart although the dialog was not accepted.
  EXPECT_TRUE(form->RestartNeeded());
}

// The editor shows three members of a storage, but the database may list more. The wrapped backend
// adds "Archive" to each one it lists and records the PUT, so a member the dialog lost on the way
// is missed here.
TEST_P(DBAdministration, AStorageEditSendsBackEveryMemberTheDatabaseListed) {
  auto access = TStorageMembersAccess::Create(fInstance, GetParam().ServerType, fDatabase->ConnectionString());
  TDBAdministrationForm form(nullptr, access, "1");
  form.show();
  ASSERT_EQ(form.StorageList()->topLevelItemCount(), 1);
  form.StorageList()->setCurrentItem(form.StorageList()->topLevelItem(0));
  form.SetStorageEditorHook([&](TAdminStoragesEditForm& ioEditor) {
    EXPECT_EQ(ioEditor.NameEdit()->text(), "Music");
    EXPECT_EQ(ioEditor.LocationEdit()->text().toStdString(), fStorage);
    ioEditor.NameEdit()->setText("Library");
    ioEditor.DescriptionEdit()->setText("main shelf");
  });
  {
    TDBDialogRunnerScope runner([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
    form.EditStorage();
  }
  // One edit makes one request; a second PUT would be an error even with the same content.
  ASSERT_EQ(access->Uploads.size(), 1u);
  ASSERT_EQ(access->Uploads[0]->GetType(), ptObject);
  auto sent = access->Uploads[0]->AsObject();
  EXPECT_EQ(sent->FindString("Name", ""), "Library");
  EXPECT_EQ(sent->FindString("Description", ""), "main shelf");
  EXPECT_EQ(sent->FindString("DefaultLocation", ""), fStorage);
  // What the editor does not show went back as it came.
  EXPECT_EQ(sent->FindString("Archive", ""), "/mnt/archive/");
  // ItemCount is a member of the listing that the editor leaves out as well; it too has to return
  // with the edit.
  EXPECT_TRUE(sent->HasName("ItemCount"));
  // The row keeps the storage's ID as user data of its first column, which ties the document sent
  // to the row edited.
  const QString id = form.StorageList()->topLevelItem(0)->data(0, Qt::UserRole).toString();
  EXPECT_EQ(sent->FindString("ID", ""), id.toStdString());
  // The wrapper passes the request on after recording it, so the edit must also have reached the
  // table.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM storages WHERE name='Library' AND description='main shelf'"), 1);
}

// Works with real clicks, so the page has to be the current one before a cell is clicked. Cells
// that may not be edited are tried too: they must open no editor.
TEST_P(DBAdministration, ChoosingAStationsNameOrASubPlaylistsCellStartsItsEditing) {
  auto form = Open();
  form->Pages()->setCurrentIndex(1);
  QTreeWidget* stations = form->StationList();
  ASSERT_EQ(stations->topLevelItemCount(), 2);
  ClickCell(stations, 1, 0);  // the ID is never edited
  EXPECT_EQ(stations->currentItem(), stations->topLevelItem(1));
  EXPECT_EQ(OpenCellEditor(stations), nullptr);
  ClickCell(stations, 1, 1);
  QLineEdit* name = OpenCellEditor(stations);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Second");
  TypeIntoCellEditor(name, "Night Shift");
  // The station's new name is in the database as soon as the editor closes, whereas the
  // sub-playlists below wait for OK.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations WHERE name='Night Shift'"), 1);

  form->Pages()->setCurrentIndex(2);
  QTableWidget* table = form->SubPlaylistTable();
  for (int column : {1, 2, 3}) {
    ClickCell(table, 0, column);  // the master playlist's row stays as it is
    EXPECT_EQ(OpenCellEditor(table), nullptr) << column;
  }
  ClickCell(table, 4, 0);
  EXPECT_EQ(OpenCellEditor(table), nullptr);
  // The name comes before the duration, as OK turns down an unnamed slot in front of a named one
  // and this is the first after the master playlist.
  ClickCell(table, 1, 1);
  QLineEdit* subPlaylist = OpenCellEditor(table);
  ASSERT_NE(subPlaylist, nullptr);
  TypeIntoCellEditor(subPlaylist, "Traffic");
  ClickCell(table, 1, 3);
  QLineEdit* duration = OpenCellEditor(table);
  ASSERT_NE(duration, nullptr);
  // Read as four minutes, shown as 00:04:00 and stored as 240 seconds.
  TypeIntoCellEditor(duration, "4:00");
  EXPECT_EQ(table->item(1, 1)->text(), "Traffic");
  EXPECT_EQ(table->item(1, 3)->text(), "00:04:00");
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  const auto stored = ReadDBSubPlaylistSlots(fAccess->ProcessRequestForStation("GET", "/subplaylists", "1"));
  EXPECT_EQ(stored[1].Name, "Traffic");
  EXPECT_EQ(stored[1].TargetDuration, 240);
}

// The box takes its choices from the attributes page of the same dialog, so definitions just made
// there can be chosen before they are stored. A name typed or stored earlier must outlive the
// refill.
TEST_P(DBAdministration, TheArchivedFileNamesAttributeOffersTheAttributesAsEdited) {
  fAccess->SetConfigValue("ArchivedFilenamesAttribute", "Archive Name");
  auto form = Open();
  QComboBox* box = form->ArchivedFilenamesBox();
  EXPECT_TRUE(box->isEditable());
  EXPECT_EQ(box->currentText(), "Archive Name");
  EXPECT_EQ(box->count(), 0);  // no attributes yet
  form->StandardAttributesPage()->AutoSetup();  // the question's default: Yes
  Texts();
  // Opening the list is what fills it from the attributes page; it was empty before and is closed
  // again at once.
  box->showPopup();
  box->hidePopup();
  const auto attributes = form->StandardAttributesPage()->Attributes();
  ASSERT_GT(attributes->GetCount(), 0);
  ASSERT_EQ(box->count(), attributes->GetCount());
  for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->itemText(i).toStdString(), attributes->GetItem(i)->GetName());
  EXPECT_EQ(box->currentText(), "Archive Name");  // what was typed stays
  // findText gives -1 when there is no such entry, hence the check for at least 0.
  const int genre = box->findText("Genre");
  ASSERT_GE(genre, 0);
  box->setCurrentIndex(genre);
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Config("ArchivedFilenamesAttribute"), "Genre");
}

// Station edits reach the table at once, as with storages. Removing one passes three hurdles: it
// must not be the active station, and two questions must be answered with Yes.
TEST_P(DBAdministration, StationsAreRenamedAndRemovedButNeverTheActiveOne) {
  auto form = Open();
  QTreeWidget* list = form->StationList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  list->setCurrentItem(list->topLevelItem(0));  // station 1, the current one
  EXPECT_TRUE(form->RemoveStationButton()->isEnabled());
  form->RemoveStation();
  EXPECT_EQ(Texts(), std::vector<std::string>{"You cannot remove the station that is currently active."});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations"), 2);

  QTreeWidgetItem* second = list->topLevelItem(1);
  // Setting the text of the name column is enough to rename the station. The count after it makes
  // sure the row was updated and no new one inserted.
  second->setText(1, "Night Shift");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations WHERE name='Night Shift'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations"), 2);

  // Two questions, both answered No by default: nothing removed.
  list->setCurrentItem(second);
  form->RemoveStation();
  // One text only: a No to the first question ends it, and the second is not asked.
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations"), 2);
  // The answers are used in order, one for each question. The three texts below are those two
  // questions and the closing report.
  fDialogs->MessageBoxAnswers = {mrYes, mrYes};
  form->RemoveStation();
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Do you really want to remove the station \"Night Shift\"? This cannot be undone.");
  EXPECT_EQ(texts[2], "The station \"Night Shift\" was removed successfully. You should restart the software "
                      "immediately for the changes to take effect.");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations"), 1);
  EXPECT_FALSE(form->RemoveStationButton()->isEnabled());  // one station is left

  // Adds a row under a default name without asking, which lifts the list from one station back to
  // two.
  form->AddStation();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "New station");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations WHERE name='New station'"), 1);
}

// OK compares the definitions with what was loaded. Only the standard list is changed here, so
// only its entry may appear, and an OK in a freshly opened dialog must write nothing and stay
// silent.
TEST_P(DBAdministration, AttributeDefinitionsAreWrittenOnlyWhenTheyChanged) {
  auto form = Open();
  ASSERT_TRUE(form->StandardAttributesPage()->Attributes());
  // An empty database gives an empty list, not a null one.
  EXPECT_EQ(form->StandardAttributesPage()->Attributes()->GetCount(), 0);
  EXPECT_TRUE(form->StandardAttributesPage()->AutoSetupAction()->isVisible());
  EXPECT_FALSE(form->PlaylistAttributesPage()->AutoSetupAction()->isVisible());
  form->StandardAttributesPage()->AutoSetup();  // the question's default: Yes
  Texts();
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "You must restart all running Skarvel instances for the changes to take effect."});
  const std::string stored = Config("StandardAttributes");
  EXPECT_NE(stored.find("Genre"), std::string::npos) << stored;
  EXPECT_EQ(fAccess->GetAllConfigValues().count("PlaylistAttributes"), 0u);  // unchanged: not written

  // Read back whole; unchanged, nothing is written and no restart asked for.
  auto again = Open();
  EXPECT_EQ(again->StandardAttributesPage()->Attributes()->GetCount(),
            CommonStandardAttributes(fInstance)->GetCount());
  again->accept();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Config("StandardAttributes"), stored);
}

// An OK that fails partway says why and keeps the dialog open; what it wrote
// before the failure stays written, and the OK that then succeeds still asks
// for the restart the attribute definitions written the first time need.
TEST_P(DBAdministration, AnOKFailingPartwayStaysOpenAndTheNextOneStillAsksForTheRestart) {
  auto form = Open();
  form->StandardAttributesPage()->AutoSetup();  // the question's default: Yes
  Texts();
  // Takes away the table of the station values, so OK fails only when it gets to them. The general
  // values, the attribute definitions among them, are written by then, as the check on
  // StandardAttributes shows.
  Run("ALTER TABLE station_config RENAME TO station_config_away");
  form->accept();
  EXPECT_NE(form->result(), QDialog::Accepted);
  auto texts = Texts();
  // Just the reason for the failure; the request to restart must wait for an OK that succeeds.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].find("You must restart"), std::string::npos) << texts[0];
  EXPECT_NE(Config("StandardAttributes").find("Genre"), std::string::npos);

  Run("ALTER TABLE station_config_away RENAME TO station_config");
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // By now the definitions are stored and no longer differ from the dialog's, so a comparison made
  // in this OK alone would miss the restart. The need for it has to be remembered from the failed
  // attempt.
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "You must restart all running Skarvel instances for the changes to take effect."});
}

// The dialog holds two rule lists: index 0 for the general rules and index 1 for those of the
// station. The general value is stored as text that cannot be parsed, so saving the station's list
// must not replace it with the empty list shown in its place.
TEST_P(DBAdministration, AutoMixRulesOfTheStationAreWrittenForItAloneAndUnreadableOnesKept) {
  // The rule's class, as the core module enters it, so that stored rules are made again.
  TFactoryRegistry classes;
  classes.RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
  for (const auto& c : classes.GetClasses(IAutoMixRule::IID)) fInstance.GetFactory().RegisterClass(IAutoMixRule::IID, c, 0);
  fAccess->SetConfigValue("AutoMixRules", "{not json");
  auto form = Open();
  auto texts = Texts();
  // The unreadable value is reported on opening, by its name, and does not stop the dialog.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("AutoMixRules"), std::string::npos) << texts[0];
  EXPECT_EQ(form->AutoMixRules(0)->GetCount(), 0);
  // Only the station's list is edited; the general one keeps its stored text because it was left
  // alone.
  form->AutoMixRules(1)->Add(CreateInstanceObject<TRampOverlayAutoMixRule>(fInstance));
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Config("AutoMixRules"), "{not json");  // not edited: kept as stored
  const std::string station = fAccess->GetStationConfigValue("1", "AutoMixRules", "");
  EXPECT_FALSE(station.empty());
  EXPECT_EQ(fAccess->GetAllStationConfigValues("2").count("AutoMixRules"), 0u);

  auto again = Open();
  // Drops what this second opening reports, as the general value is still unreadable.
  Texts();
  EXPECT_EQ(again->AutoMixRules(1)->GetCount(), 1);
  EXPECT_EQ(again->AutoMixRules(0)->GetCount(), 0);
}

TEST(DBAdministrationParts, NestedStorageLocationsAreListedLongerFirst) {
  struct TCase {
    std::vector<std::string> Locations;
    std::vector<std::string> Lines;
  };
  // One location counts as inside another when it begins with it, letter case aside for the drive
  // paths: "D:\Music2" begins with "D:\Music" and is listed. Empty locations are passed over, and
  // two equal ones give a single line.
  const TCase cases[] = {
      {{"C:\\Audio", "c:\\audio\\Jingles"}, {"c:\\audio\\Jingles <-> C:\\Audio"}},
      {{"D:\\Music2", "D:\\Music"}, {"D:\\Music2 <-> D:\\Music"}},
      {{"/srv/a/", "", "/srv/b/", ""}, {}},
      {{"/srv/x", "/srv/x"}, {"/srv/x <-> /srv/x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNestedStorageLocations(c.Locations), c.Lines) << c.Locations[0];
}

TEST(DBAdministrationParts, TheEditorsKeepTheirLinesAndLockFieldsForNonAdministrators) {
  TDBArtistListEditForm separators(nullptr, TDBArtistListEditForm::akSeparators, {" vs. ", "/"});
  EXPECT_EQ(separators.windowTitle(), "Edit Artist Separators");
  EXPECT_EQ(separators.Memo()->toPlainText(), " vs. \n/");
  // Empty lines go, the last one included, but spaces at the ends of a line stay. For separators
  // they carry meaning: " vs. " is not the same as "vs.".
  separators.Memo()->setPlainText("A\n\n B \n");
  EXPECT_EQ(separators.Entries(), (std::vector<std::string>{"A", " B "}));

  // The last argument says whether the user may change the storage. Without that right the fields
  // and the folder button are locked, yet OK still works and Storage returns the location it was
  // given.
  TAdminStoragesEditForm locked(nullptr, {"Music", "main", "/srv/music/"}, false);
  EXPECT_FALSE(locked.NameEdit()->isEnabled());
  EXPECT_FALSE(locked.LocationEdit()->isEnabled());
  EXPECT_FALSE(locked.LocationButton()->isEnabled());
  EXPECT_TRUE(locked.OkButton()->isEnabled());
  EXPECT_EQ(locked.Storage().DefaultLocation, "/srv/music/");
}

}  // namespace
}  // namespace skarvel
