// The storage synchronisation window on a storage folder the test fills:
// what it imports (only the selected files, with the chosen type, folder,
// folder structure and import tasks), what it deletes, how a file that
// cannot be imported stays with its error, the choices it keeps per
// database and storage, and the progress windows it runs under. Read back
// from the database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <set>

#include "Classes/core/Exceptions.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBSyncForm.h"
#include "GUI/DB/FuzzyCompareFilenamesForm.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/ProgressWindowWatch.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {
namespace {

// The instance's file items, except that a file with "broken" in its name
// cannot be read and one with "cancel" in it is where the user cancels;
// notes the import tasks each file was made with.
class TBrokenFileItems : public IFilePlaylistItemFactory {
 public:
  explicit TBrokenFileItems(std::shared_ptr<IFilePlaylistItemFactory> iReal) : fReal(std::move(iReal)) {}
  IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) override {
    Tasks.push_back(iTasks);
    if (iFilename.find("broken") != std::string::npos) throw EMessage("Unreadable file");
    if (iFilename.find("cancel") != std::string::npos) throw EAbort("Operation aborted");
    return fReal->CreateFilePlaylistItem(iFilename, iTasks);
  }
  std::vector<TFileImportTasks> Tasks;

 private:
  std::shared_ptr<IFilePlaylistItemFactory> fReal;
};

class DBSyncForm : public test::TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    fStorage = fInstance.GetRootFolder() + "storage/";
    fItems = fInstance.Provide<IFilePlaylistItemFactory>(
        std::make_shared<TBrokenFileItems>(fInstance.GetService<IFilePlaylistItemFactory>()));
  }
  void Put(const std::string& iName) {
    const std::filesystem::path path = fStorage + iName;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "RIFF";
  }
  // An item whose file is not in the folder.
  std::string Missing(const std::string& iFilename) {
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO items (title, type, duration, storage, filename, xmltype) VALUES ('T', 'Music', 1, 1, :f, 'File')");
    insert->SetStringByName("f", iFilename);
    insert->ExecuteUpdatePrepared();
    return IDOf(iFilename);
  }
  std::string IDOf(const std::string& iFilename) {
    auto query = fConnection->PrepareStatement("SELECT idx FROM items WHERE filename=:f");
    query->SetStringByName("f", iFilename);
    auto rows = query->ExecuteQueryPrepared();
    return rows->First() ? rows->GetString(1) : std::string("(none)");
  }
  int Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? static_cast<int>(rows->GetInt(1)) : -1;
  }
  // The database IDs of the items in a folder.
  std::set<std::string> FolderContent(const std::string& iFolder) {
    std::set<std::string> ids;
    IPlaylistPtr content = fAccess->GetFolderContent(iFolder);
    for (int i = 0; content && i < content->GetCount(); ++i) ids.insert(content->GetItem(i)->GetDatabaseID());
    return ids;
  }
  // The folder of that name below iParent ("" for the top).
  std::string FolderID(const std::string& iName, const std::string& iParent) {
    for (const TDBFolderEntry& folder : ReadDBFolders(*fAccess))
      if (folder.Name == iName && (iParent.empty() ? folder.Parent == "root" || folder.Parent.empty()
                                                   : folder.Parent == iParent))
        return folder.ID;
    return "(none)";
  }
  // A window on the storage, shown, with its first scan done.
  std::unique_ptr<TDBSyncForm> Open(const std::string& iStorage = "1") {
    auto form = std::make_unique<TDBSyncForm>(nullptr, iStorage, fAccess, fInstance);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    EXPECT_TRUE(test::WaitForGUI([&] { return form->Scanned(); }));
    return form;
  }
  static std::vector<std::string> Texts(const QListWidget& iList) {
    std::vector<std::string> texts;
    for (int i = 0; i < iList.count(); ++i) texts.push_back(iList.item(i)->text().toStdString());
    return texts;
  }
  static QListWidgetItem* Row(const QListWidget& iList, const std::string& iStart) {
    const auto found = iList.findItems(QString::fromStdString(iStart), Qt::MatchStartsWith);
    return found.isEmpty() ? nullptr : found[0];
  }
  static void Select(QListWidget& ioList, const std::vector<std::string>& iRows) {
    ioList.clearSelection();
    for (const std::string& row : iRows)
      if (QListWidgetItem* item = Row(ioList, row)) item->setSelected(true);
  }
  static bool ProgressWindowOpen(const std::string& iTitle) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TProgressForm*>(w) && w->isVisible() && w->windowTitle().toStdString() == iTitle) return true;
    return false;
  }
  std::string Preference(const std::string& iSection, const std::string& iKey) {
    return fInstance.Config->ReadString("preferences", iSection, iKey, "(none)");
  }

  std::string fStorage;
  std::shared_ptr<TBrokenFileItems> fItems;
};

// After the scan the status line says what it found and holds nothing else:
// progress is shown by the progress dialog, so no empty bar or panel is left
// beside the outcome.
TEST_F(DBSyncForm, TheStatusLineShowsTheScansOutcomeAndNoEmptyBox) {
  Put("Incoming/one.wav");
  test::TProgressWindowWatch progress;
  auto form = Open();
  auto* status = form->findChild<QStatusBar*>();
  ASSERT_NE(status, nullptr);
  std::vector<std::string> shown;
  for (QWidget* widget : status->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!widget->isVisibleTo(form.get()) || widget->inherits("QSizeGrip")) continue;
    auto* label = qobject_cast<QLabel*>(widget);
    shown.push_back(label ? label->text().toStdString() : std::string(widget->metaObject()->className()));
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Scan complete, 1 files are new, 0 are missing."});
}

// The selected files, and only they, become items of the chosen type in the
// chosen folder (its subfolders made after the files' own), made with the
// chosen import tasks; a file that cannot be read stays with its error. The
// selected missing items, and only they, are deleted after the question.
TEST_F(DBSyncForm, ImportAndDeleteActOnTheSelectionWithTheChosenSettings) {
  for (const char* name : {"Incoming/one.wav", "Incoming/two.wav", "Incoming/broken.wav", "Top.wav"}) Put(name);
  const std::string gone = Missing("gone.wav"), lost = Missing("lost.wav");
  const std::string library = fAccess->CreateFolder("Library", "");

  test::TProgressWindowWatch progress;
  auto form = Open();
  EXPECT_EQ(form->windowTitle().toStdString(), "Synchronize Storage");
  EXPECT_EQ(progress.Shown, std::vector<std::string>{"Scanning..."});
  EXPECT_EQ(form->StatusLabel()->text().toStdString(), "Scan complete, 4 files are new, 2 are missing.");
  EXPECT_EQ(Texts(*form->NewFiles()),
            (std::vector<std::string>{"Incoming/broken.wav", "Incoming/one.wav", "Incoming/two.wav", "Top.wav"}));
  EXPECT_EQ(Texts(*form->MissingFiles()), (std::vector<std::string>{"gone.wav (" + gone + ")", "lost.wav (" + lost + ")"}));
  // Nothing is selected at first, so nothing can be done yet.
  EXPECT_FALSE(form->ImportButton()->isEnabled());
  EXPECT_FALSE(form->DeleteButton()->isEnabled());

  // The choices: a type, a folder from the picker (which offers "Unsorted"
  // too), the folder structure, and the import tasks.
  form->ItemTypeBox()->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(pitJingle));
  bool unsortedOffered = false;
  Answer({[&](QDialog& ioDialog) {
    auto* picker = dynamic_cast<TDBSelectFolderForm*>(&ioDialog);
    if (!picker) return static_cast<int>(QDialog::Rejected);
    for (QTreeWidgetItemIterator it(picker->Tree()); *it; ++it) {
      const std::string id = (*it)->data(0, DBFolderIDRole).toString().toStdString();
      unsortedOffered = unsortedOffered || ((*it)->text(0) == "Unsorted" && id == "unsorted");
      if (id == library) picker->Tree()->setCurrentItem(*it);
    }
    return static_cast<int>(QDialog::Accepted);
  }});
  form->FolderButton()->click();
  EXPECT_TRUE(unsortedOffered);
  EXPECT_EQ(form->Folder(), library);
  EXPECT_EQ(form->FolderEdit()->text().toStdString(), "Library");
  form->PreserveFolderStructureBox()->setChecked(true);
  std::string tasksTitle;
  Answer({[&](QDialog& ioDialog) {
    auto* picker = dynamic_cast<TSelectItemsForm*>(&ioDialog);
    if (!picker) return static_cast<int>(QDialog::Rejected);
    tasksTitle = ioDialog.windowTitle().toStdString();
    for (int i = 0; i < picker->Items()->count(); ++i) {
      const auto task = TEnum<TFileImportTask>::FromOrd(i);
      picker->Items()->item(i)->setCheckState(task == fitTags || task == fitDuration || task == fitDatabaseLookup
                                                  ? Qt::Checked
                                                  : Qt::Unchecked);
    }
    return static_cast<int>(QDialog::Accepted);
  }});
  form->ImportTasksButton()->click();
  EXPECT_EQ(tasksTitle, "Select Import Tasks");
  EXPECT_EQ(form->ImportTasks(), (TFileImportTasks{fitTags, fitDuration, fitDatabaseLookup}));
  EXPECT_EQ(form->ImportTasksButton()->toolTip().toStdString(),
            "Read XML file tag\nDetermine playback duration\nLook up file in databases");

  // Two of the four files are selected; one of them cannot be read.
  Select(*form->NewFiles(), {"Incoming/one.wav", "Incoming/broken.wav"});
  ASSERT_TRUE(form->ImportButton()->isEnabled());
  progress.Shown.clear();
  form->ImportButton()->click();
  EXPECT_EQ(progress.Shown, std::vector<std::string>{"Synchronizing..."});
  // Its window stays for the error to be read.
  EXPECT_TRUE(ProgressWindowOpen("Synchronizing..."));
  const auto messages = fDialogs->MessageTexts();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with("1 files imported (1 errors) in 00:00:")) << messages[0];
  EXPECT_EQ(messages[1],
            "1 errors were found during import. Double-click a file which caused errors to see the error message.");
  // The files were made without the database lookup (they are the library's own now).
  ASSERT_EQ(fItems->Tasks.size(), 2u);
  for (const TFileImportTasks& tasks : fItems->Tasks) EXPECT_EQ(tasks, (TFileImportTasks{fitTags, fitDuration}));
  const std::string one = IDOf("Incoming/one.wav");
  ASSERT_NE(one, "(none)");
  EXPECT_EQ(fAccess->CreatePlaylistItem(one, false)->GetItemType(), pitJingle);
  const std::string incoming = FolderID("Incoming", library);
  EXPECT_EQ(FolderContent(incoming), std::set<std::string>{one});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 3);
  EXPECT_EQ(IDOf("Incoming/two.wav"), "(none)");
  EXPECT_EQ(IDOf("Top.wav"), "(none)");
  // The imported row went; the broken one stays with its error.
  EXPECT_EQ(Texts(*form->NewFiles()),
            (std::vector<std::string>{"Incoming/broken.wav", "Incoming/two.wav", "Top.wav"}));
  QListWidgetItem* broken = Row(*form->NewFiles(), "Incoming/broken.wav");
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(broken->icon().isNull());
  EXPECT_TRUE(Row(*form->NewFiles(), "Top.wav")->icon().isNull());
  fDialogs->MessageBoxes.clear();
  emit form->NewFiles()->itemDoubleClicked(Row(*form->NewFiles(), "Top.wav"));
  EXPECT_TRUE(fDialogs->MessageTexts().empty());
  emit form->NewFiles()->itemDoubleClicked(broken);
  EXPECT_EQ(fDialogs->MessageTexts(), std::vector<std::string>{"Incoming/broken.wav: Unreadable file"});

  // Delete: only the selected missing item, and only after "Yes".
  Select(*form->MissingFiles(), {"lost.wav"});
  fDialogs->MessageBoxes.clear();
  fDialogs->MessageBoxAnswers = {mrNo};
  form->DeleteButton()->click();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Delete selected items? This cannot be undone.");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE filename = 'lost.wav'"), 1);
  EXPECT_EQ(form->MissingFiles()->count(), 2);
  fDialogs->MessageBoxAnswers = {mrYes};
  progress.Shown.clear();
  form->DeleteButton()->click();
  EXPECT_EQ(progress.Shown, std::vector<std::string>{"Deleting..."});
  EXPECT_FALSE(ProgressWindowOpen("Deleting..."));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE filename = 'lost.wav'"), 0);
  EXPECT_EQ(IDOf("gone.wav"), gone);
  EXPECT_EQ(Texts(*form->MissingFiles()), std::vector<std::string>{"gone.wav (" + gone + ")"});
  EXPECT_FALSE(form->DeleteButton()->isEnabled());

  // The next import of a file that can be read closes its window by itself.
  Select(*form->NewFiles(), {"Top.wav"});
  fDialogs->MessageBoxes.clear();
  form->ImportButton()->click();
  ASSERT_EQ(fDialogs->MessageTexts().size(), 1u);
  EXPECT_TRUE(fDialogs->MessageTexts()[0].starts_with("1 files imported (0 errors) in ")) << fDialogs->MessageTexts()[0];
  EXPECT_NE(IDOf("Top.wav"), "(none)");
  // Kept at the top of the chosen folder: the file lies in no subfolder.
  EXPECT_EQ(FolderContent(library), std::set<std::string>{IDOf("Top.wav")});
  EXPECT_TRUE(fUnexpected.empty());

  // The choices are kept for this database and storage, and come back.
  const std::string section = "DBSync " + fAccess->GetDatabaseID() + " 1";
  form.reset();
  EXPECT_EQ(Preference(section, "ItemType"), "Jingle");
  EXPECT_EQ(Preference(section, "DefaultFolder"), library);
  EXPECT_EQ(Preference(section, "PreserveFolderStructure"), "on");
  EXPECT_EQ(TEnumSet<TFileImportTasks>::FromString(Preference(section, "ImportTasks"), {}),
            (TFileImportTasks{fitTags, fitDuration, fitDatabaseLookup}));
  auto again = Open();
  EXPECT_EQ(again->ItemType(), pitJingle);
  EXPECT_EQ(again->Folder(), library);
  EXPECT_EQ(again->FolderEdit()->text().toStdString(), "Library");
  EXPECT_TRUE(again->PreserveFolderStructureBox()->isChecked());
  EXPECT_EQ(again->ImportTasks(), (TFileImportTasks{fitTags, fitDuration, fitDatabaseLookup}));
}

// A window on a storage nobody used yet starts with the defaults: the
// factory's import tasks, no type, "Unsorted", the structure not kept; a
// kept folder that was deleted since is no place to import to either.
TEST_F(DBSyncForm, WithoutKeptChoicesTheDefaultsAndADeletedFolderIsUnsorted) {
  {
    auto form = Open();
    EXPECT_EQ(form->ImportTasks(), GetFactoryDefaultImportTasks(fInstance));
    EXPECT_EQ(form->ItemType(), pitUnknown);
    EXPECT_EQ(form->ItemTypeBox()->count(), 32);
    EXPECT_EQ(form->Folder(), "unsorted");
    EXPECT_EQ(form->FolderEdit()->text().toStdString(), "Unsorted");
    EXPECT_FALSE(form->PreserveFolderStructureBox()->isChecked());
  }
  const std::string section = "DBSync " + fAccess->GetDatabaseID() + " 1";
  EXPECT_EQ(Preference(section, "DefaultFolder"), "unsorted");
  EXPECT_EQ(Preference(section, "ItemType"), "Unknown");
  EXPECT_EQ(Preference(section, "PreserveFolderStructure"), "off");
  fInstance.Config->WriteString("preferences", section, "DefaultFolder", "4711");
  Put("a.wav");
  auto form = Open();
  EXPECT_EQ(form->Folder(), "unsorted");
  Select(*form->NewFiles(), {"a.wav"});
  form->ImportButton()->click();
  EXPECT_NE(IDOf("a.wav"), "(none)");
  EXPECT_EQ(form->NewFiles()->count(), 0);
}

// What the window cannot do it says, and changes nothing: the folder
// structure kept in "Unsorted", a storage it cannot scan.
TEST_F(DBSyncForm, ARefusedImportOrScanChangesNothingAndSaysWhy) {
  Put("Sub/a.wav");
  {
    auto form = Open();
    form->PreserveFolderStructureBox()->setChecked(true);
    Select(*form->NewFiles(), {"Sub/a.wav"});
    test::TProgressWindowWatch progress;
    form->ImportButton()->click();
    EXPECT_EQ(fDialogs->MessageTexts(),
              std::vector<std::string>{"Preserving the folder structure does not work with the \"Unsorted\" folder. "
                                       "Please select a different one."});
    EXPECT_TRUE(progress.Shown.empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);
    EXPECT_EQ(Texts(*form->NewFiles()), std::vector<std::string>{"Sub/a.wav"});
  }
  auto form = Open("9");
  EXPECT_EQ(form->StatusLabel()->text().toStdString(), "Invalid storage ID");
  EXPECT_EQ(form->findChild<QStatusBar*>()->findChildren<QLabel*>().size(), 1) << "the error is the status line";
  EXPECT_EQ(form->NewFiles()->count(), 0);
  EXPECT_EQ(form->MissingFiles()->count(), 0);
}

// The buttons follow the selection of both lists; "Select all" selects a
// whole list when ticked or greyed and clears it when unticked.
TEST_F(DBSyncForm, TheButtonsFollowTheSelectionAndSelectAllSelectsAList) {
  for (const char* name : {"a.wav", "b.wav"}) Put(name);
  for (const char* name : {"x.wav", "y.wav"}) Missing(name);
  auto form = Open();
  const struct {
    std::vector<std::string> New, Missing;
    bool Import, Delete, Join, Repair;
  } cases[] = {
      {{}, {}, false, false, false, false},
      {{"a.wav"}, {}, true, false, false, false},
      {{}, {"x.wav", "y.wav"}, false, true, false, false},
      {{"a.wav"}, {"y.wav"}, true, true, true, true},
      {{"a.wav", "b.wav"}, {"y.wav"}, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.New) + " " + ::testing::PrintToString(c.Missing));
    Select(*form->NewFiles(), c.New);
    Select(*form->MissingFiles(), c.Missing);
    EXPECT_EQ(form->ImportButton()->isEnabled(), c.Import);
    EXPECT_EQ(form->DeleteButton()->isEnabled(), c.Delete);
    EXPECT_EQ(form->JoinButton()->isEnabled(), c.Join);
    EXPECT_EQ(form->RepairButton()->isEnabled(), c.Repair);
  }
  form->NewFiles()->clearSelection();
  form->SelectAllNewBox()->setCheckState(Qt::Checked);
  EXPECT_EQ(form->NewFiles()->selectedItems().size(), 2);
  EXPECT_TRUE(form->ImportButton()->isEnabled());
  form->SelectAllNewBox()->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(form->NewFiles()->selectedItems().isEmpty());
  EXPECT_FALSE(form->ImportButton()->isEnabled());
  // One row of two: the box is greyed; greyed selects them all.
  Select(*form->MissingFiles(), {"x.wav"});
  EXPECT_EQ(form->SelectAllMissingBox()->checkState(), Qt::PartiallyChecked);
  form->SelectAllMissingBox()->setCheckState(Qt::Unchecked);
  form->SelectAllMissingBox()->setCheckState(Qt::PartiallyChecked);
  EXPECT_EQ(form->MissingFiles()->selectedItems().size(), 2);
  form->SelectAllMissingBox()->click();
  EXPECT_TRUE(form->MissingFiles()->selectedItems().isEmpty());
}

// A join, an Auto-Repair or a delete that fails on one item says why and
// stops there: what was done before stays done (its rows gone), the failed
// item and those after it are untouched in the database and stay listed.
TEST_F(DBSyncForm, AJoinRepairOrDeleteFailingPartwayIsToldAndKeepsWhatWasDone) {
  for (const char* name : {"x1.wav", "y1.wav", "z1.wav"}) Put(name);
  const std::string x = Missing("x.wav"), y = Missing("y.wav"), z = Missing("z.wav");
  Missing("p.wav");
  const std::string q = Missing("q.wav"), r = Missing("r.wav");
  const std::string library = fAccess->CreateFolder("Library", "");
  Run("INSERT INTO item_folders (item, folder) VALUES (" + q + ", " + library + ")");
  Run("CREATE TRIGGER keep_yz BEFORE UPDATE ON items WHEN OLD.filename IN ('y.wav', 'z.wav') "
      "BEGIN SELECT RAISE(ABORT, 'item is locked'); END");
  Run("CREATE TRIGGER keep_q BEFORE DELETE ON items WHEN OLD.filename = 'q.wav' "
      "BEGIN SELECT RAISE(ABORT, 'item is in use'); END");
  auto form = Open();
  auto toldOfFailure = [&](const std::string& iCause) {
    const auto texts = fDialogs->MessageTexts();
    fDialogs->MessageBoxes.clear();
    return texts.size() == 1 && texts[0].find(iCause) != std::string::npos;
  };

  // Auto-Repair pairs x1-x, y1-y, z1-z at 1; the join of y fails.
  Answer({[&](QDialog& ioDialog) {
    auto* compare = dynamic_cast<TFuzzyCompareFilenamesForm*>(&ioDialog);
    if (!compare) return static_cast<int>(QDialog::Rejected);
    compare->AccuracySlider()->setValue(1);
    return static_cast<int>(QDialog::Accepted);
  }});
  EXPECT_EQ(form->AutoRepair(), 1);
  EXPECT_TRUE(toldOfFailure("item is locked"));
  EXPECT_EQ(IDOf("x1.wav"), x);
  EXPECT_EQ(IDOf("y.wav"), y);
  EXPECT_EQ(IDOf("z.wav"), z);
  EXPECT_EQ(Texts(*form->NewFiles()), (std::vector<std::string>{"y1.wav", "z1.wav"}));
  EXPECT_EQ(Row(*form->MissingFiles(), "x.wav"), nullptr);
  EXPECT_NE(Row(*form->MissingFiles(), "y.wav"), nullptr);

  // By hand: the join of z fails as well and keeps both rows.
  Select(*form->NewFiles(), {"z1.wav"});
  Select(*form->MissingFiles(), {"z.wav"});
  EXPECT_FALSE(form->JoinSelected());
  EXPECT_TRUE(toldOfFailure("item is locked"));
  EXPECT_EQ(IDOf("z.wav"), z);
  EXPECT_NE(Row(*form->NewFiles(), "z1.wav"), nullptr);
  EXPECT_NE(Row(*form->MissingFiles(), "z.wav"), nullptr);

  // The delete of p, q, r stops at q: p is gone, q keeps its folder, r stays.
  Select(*form->MissingFiles(), {"p.wav", "q.wav", "r.wav"});
  fDialogs->MessageBoxAnswers = {mrYes};
  EXPECT_EQ(form->DeleteSelected(), 1);
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Delete selected items? This cannot be undone.");
  EXPECT_NE(texts[1].find("item is in use"), std::string::npos) << texts[1];
  EXPECT_EQ(IDOf("p.wav"), "(none)");
  EXPECT_EQ(IDOf("q.wav"), q);
  EXPECT_EQ(IDOf("r.wav"), r);
  EXPECT_EQ(FolderContent(library), std::set<std::string>{q});
  EXPECT_EQ(Row(*form->MissingFiles(), "p.wav"), nullptr);
  EXPECT_NE(Row(*form->MissingFiles(), "q.wav"), nullptr);
  EXPECT_NE(Row(*form->MissingFiles(), "r.wav"), nullptr);
}

// An import that fails on one file keeps no half of it: an item that cannot
// be filed into the chosen folder is not left behind in the library either,
// and its row keeps the error. One cancelled partway counts only the files
// imported until then; the rest stay listed.
TEST_F(DBSyncForm, AnImportFailingPartwayKeepsNoHalfItemAndCountsOnlyWhatWasDone) {
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d-cancel.wav", "e.wav"}) Put(name);
  const std::string library = fAccess->CreateFolder("Library", "");
  Run("CREATE TRIGGER no_b BEFORE INSERT ON item_folders "
      "WHEN (SELECT filename FROM items WHERE idx = NEW.item) = 'b.wav' "
      "BEGIN SELECT RAISE(ABORT, 'folder is full'); END");
  fInstance.Config->WriteString("preferences", "DBSync " + fAccess->GetDatabaseID() + " 1", "DefaultFolder", library);
  auto form = Open();
  ASSERT_EQ(form->Folder(), library);

  Select(*form->NewFiles(), {"a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(form->ImportSelected(), 2);
  auto messages = fDialogs->MessageTexts();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with("2 files imported (1 errors) in ")) << messages[0];
  EXPECT_EQ(IDOf("b.wav"), "(none)");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 2);
  EXPECT_EQ(FolderContent(library), (std::set<std::string>{IDOf("a.wav"), IDOf("c.wav")}));
  EXPECT_EQ(Texts(*form->NewFiles()), (std::vector<std::string>{"b.wav", "d-cancel.wav", "e.wav"}));
  fDialogs->MessageBoxes.clear();
  emit form->NewFiles()->itemDoubleClicked(Row(*form->NewFiles(), "b.wav"));
  ASSERT_EQ(fDialogs->MessageTexts().size(), 1u);
  EXPECT_NE(fDialogs->MessageTexts()[0].find("folder is full"), std::string::npos) << fDialogs->MessageTexts()[0];

  // Cancelled at the second of three files: one was imported, and told so.
  Run("DROP TRIGGER no_b");
  Select(*form->NewFiles(), {"e.wav", "d-cancel.wav", "b.wav"});
  fDialogs->MessageBoxes.clear();
  EXPECT_EQ(form->ImportSelected(), 1);
  messages = fDialogs->MessageTexts();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("1 files imported (0 errors) in ")) << messages[0];
  EXPECT_NE(IDOf("e.wav"), "(none)");
  EXPECT_EQ(IDOf("b.wav"), "(none)");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 3);
  EXPECT_EQ(Texts(*form->NewFiles()), (std::vector<std::string>{"b.wav", "d-cancel.wav"}));
}

}  // namespace
}  // namespace skarvel
