// The folder importer's windows offscreen against a fresh database: the
// watched folder's dialog (the directory asked for first, the database
// folder by name, a working copy of the import settings) and the main
// window (each database's own folder list, files imported by the running
// thread shown in the status and the log, the log file name, closing).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "DBAccessTestSupport.h"
#include "DBImporterTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "Instance/services/Configuration.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/GUITestSupport.h"
#include "DB/DBTools.h"
#include "modules/DBImporter/DBImporter.h"
#include "modules/DBImporter/DBImporterModule.h"
#include "modules/DBImporter/GUI/DBImporterFolderConfigForm.h"
#include "modules/DBImporter/GUI/DBImporterGUIModule.h"
#include "modules/DBImporter/GUI/DBImporterMainForm.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBImporterWindows : protected TDBImporterClockFirst, public DBAccessOnEngine {
protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TDBImporterTestSources>(fInstance));
    fAccess = AdminAccess();
    // Folder lists live in numbered sections, which only the real store keeps.
    fs::create_directories(fInstance.GetRootFolder() + "config");
    fConfig = fInstance.Provide<IConfiguration>(
        std::make_shared<TIniFileConfiguration>(fInstance.GetRootFolder() + "config", nullptr));
    fWatch = fInstance.GetRootFolder() + "watch";
    fs::create_directories(fWatch);
    // The folder class as the importer's module enters it, the dialog as its window module does.
    TModuleDescription d;
    TDBImporterModule::DescribeModule(d);
    TDBImporterGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  void TearDown() override {
    TDBImporterFolderConfigForm::SetDirectoryChooser(nullptr);
    TDBImporterFolderConfigForm::SetFolderPicker(nullptr);
    TDBImporterMainForm::SetFileChooser(nullptr);
  }
  std::shared_ptr<TDBImporterFolder> Folder() {
    auto folder = CreateInstanceObject<TDBImporterFolder>(fInstance);
    folder->SetFolder(fWatch);
    return folder;
  }
  std::unique_ptr<TDBImporterFolderConfigForm> Dialog(const IInterfacePtr& iFolder) {
    auto adapter = FindConfigFormAdapter(fInstance, iFolder);
    if (!adapter) return nullptr;
    return std::unique_ptr<TDBImporterFolderConfigForm>(dynamic_cast<TDBImporterFolderConfigForm*>(
        adapter->CreateConfigForm(nullptr, fInstance, iFolder, static_cast<TDBAccess*>(fAccess.get()))));
  }
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::shared_ptr<IConfiguration> fConfig;
  std::string fWatch;
};

TEST_P(DBImporterWindows, AddingAFolderAsksForTheDirectoryFirst) {
  struct TCase {
    std::string Chosen;
    bool Added;
  };
  for (const TCase& c : {TCase{"", false}, TCase{"/srv/incoming", true}}) {
    TDBImporterFolderConfigForm::SetDirectoryChooser([&](QWidget*, const std::string&) { return c.Chosen; });
    auto folder = CreateInstanceObject<TDBImporterFolder>(fInstance);
    auto adapter = FindConfigFormAdapter(fInstance, folder);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->PreConfigureObject(fInstance, folder, nullptr), c.Added) << c.Chosen;
    EXPECT_EQ(folder->GetFolder(), c.Chosen);
  }
}

TEST_P(DBImporterWindows, TheDialogShowsTheDatabaseFolderByNameAndStoresWhatWasChosen) {
  const std::string jingles = fAccess->CreateFolder("Jingles", "");
  const std::string news = fAccess->CreateFolder("News", "");
  struct TCase {
    std::string ID, Shown;
  };
  for (const TCase& c : {TCase{jingles, "Jingles"}, TCase{"", ""}, TCase{"99999", "?"}}) {
    auto folder = Folder();
    folder->SetDBFolder(c.ID);
    auto dialog = Dialog(folder);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->DBFolderText()->text().toStdString(), c.Shown) << c.ID;
  }

  auto folder = Folder();
  folder->SetDBFolder(jingles);
  auto dialog = Dialog(folder);
  EXPECT_EQ(dialog->FolderEdit()->text().toStdString(), fWatch);
  EXPECT_EQ(dialog->ImportTasksList()->count(), DescribeEnum(TFileImportTask{}).Count());
  EXPECT_EQ(dialog->ImportTasksList()->item(fitAutoCue)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog->OptionsList()->item(ifoEmbeddedPlaylists)->checkState(), Qt::Checked);
  EXPECT_FALSE(dialog->EditButton()->isEnabled());
  dialog->OverrideBox()->setChecked(true);
  EXPECT_TRUE(dialog->EditButton()->isEnabled());

  std::string offered;
  TDBImporterFolderConfigForm::SetFolderPicker([&](QWidget*, TDBFolderTreeNode& iTree, const std::string& iCurrent) {
    offered = iTree.NameOfID(iCurrent) + "|" + iTree.NameOfID(news);
    return std::optional<std::string>(news);
  });
  dialog->PickDBFolder();
  EXPECT_EQ(offered, "Jingles|News");
  EXPECT_EQ(dialog->DBFolderText()->text().toStdString(), "News");
  TDBImporterFolderConfigForm::SetDirectoryChooser([](QWidget*, const std::string&) { return std::string("/srv/new"); });
  dialog->ChooseDirectory();
  dialog->ImportTasksList()->item(fitAutoCue)->setCheckState(Qt::Unchecked);
  dialog->OptionsList()->item(ifoEmbeddedPlaylists)->setCheckState(Qt::Unchecked);
  dialog->WorkingImportSettings()->SetStorage("7");
  dialog->OkClicked();
  EXPECT_EQ(folder->GetFolder(), "/srv/new");
  EXPECT_EQ(folder->GetDBFolder(), news);
  EXPECT_TRUE(folder->GetImportSettingsOverride());
  EXPECT_FALSE(folder->GetImportTasks().Contains(fitAutoCue));
  EXPECT_TRUE(folder->GetImportTasks().Contains(fitDuration));
  EXPECT_TRUE(folder->GetOptions().Empty());
  EXPECT_EQ(folder->GetImportSettings()->GetStorage(), "7");
}

TEST_P(DBImporterWindows, CancelLeavesTheFolderAndItsImportSettingsAlone) {
  auto folder = Folder();
  folder->GetImportSettings()->SetStorage("1");
  auto dialog = Dialog(folder);
  ASSERT_TRUE(dialog);
  dialog->WorkingImportSettings()->SetStorage("7");
  dialog->FolderEdit()->setText("/elsewhere");
  dialog->CancelClicked();
  EXPECT_EQ(folder->GetImportSettings()->GetStorage(), "1");
  EXPECT_EQ(folder->GetFolder(), fWatch);
}

TEST_P(DBImporterWindows, EachDatabaseHasItsOwnFolderListAndBothStay) {
  {
    TDBImporterMainForm form(fInstance, fAccess, "MUSIC");
    form.Folders()->Add(Folder());
  }
  {
    TDBImporterMainForm form(fInstance, fAccess, "ADS");
    EXPECT_EQ(form.Folders()->GetCount(), 0);
    auto other = Folder();
    other->SetFolder("/srv/ads");
    form.Folders()->Add(other);
  }
  TDBImporterMainForm form(fInstance, fAccess, "MUSIC");
  ASSERT_EQ(form.Folders()->GetCount(), 1);
  EXPECT_EQ(form.Folders()->GetItem(0)->GetFolder(), fWatch);
  EXPECT_EQ(fConfig->ReadString("dbimporter", "ADS_Folder0", "Folder", ""), "/srv/ads");
}

TEST_P(DBImporterWindows, AnImportedFileShowsInTheStatusAndTheLog) {
  TDBImporterMainForm form(fInstance, fAccess, "MUSIC");
  auto folder = Folder();
  folder->SetImportTasks({});
  folder->SetImportSettingsOverride(true);
  folder->GetImportSettings()->SetStorage("1");
  form.Folders()->Add(folder);
  std::ofstream(fWatch + "/song.mp3", std::ios::binary) << "some audio";
  fClock->Advance(TDBImporter::ScanIntervalMs);
  fClock->Advance(TDBImporter::StableMs);
  fClock->Advance(TDBImporter::ScanIntervalMs);
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    return form.StatusList()->topLevelItemCount() == 1 &&
           form.StatusList()->topLevelItem(0)->text(2).startsWith("Done, ID: ");
  })) << form.LogView()->toPlainText().toStdString();
  EXPECT_EQ(form.StatusList()->topLevelItem(0)->text(1).toStdString(), fWatch + "/song.mp3");
  EXPECT_TRUE(form.LogView()->toPlainText().contains("song.mp3: done"));
  EXPECT_FALSE(fs::exists(fWatch + "/song.mp3"));
}

TEST_P(DBImporterWindows, TheLogFileNameIsStoredAtOnceAndUsedWhenTheEditIsLeft) {
  TDBImporterMainForm form(fInstance, fAccess, "MUSIC");
  const std::string first = fInstance.GetRootFolder() + "first.log";
  form.LogFileEdit()->setText(QString::fromStdString(first));
  emit form.LogFileEdit()->textEdited(form.LogFileEdit()->text());
  EXPECT_EQ(fConfig->ReadString("dbimporter", "Options", "Logfile", ""), first);
  EXPECT_EQ(form.Importer().GetLogFilename(), "");
  emit form.LogFileEdit()->editingFinished();
  EXPECT_EQ(form.Importer().GetLogFilename(), first);

  const std::string chosen = fInstance.GetRootFolder() + "chosen.log";
  TDBImporterMainForm::SetFileChooser([&](QWidget*, const std::string& iCurrent) {
    EXPECT_EQ(iCurrent, first);
    return chosen;
  });
  form.ChooseLogFile();
  EXPECT_EQ(form.LogFileEdit()->text().toStdString(), chosen);
  EXPECT_EQ(form.Importer().GetLogFilename(), chosen);
  EXPECT_EQ(fConfig->ReadString("dbimporter", "Options", "Logfile", ""), chosen);
}

TEST_P(DBImporterWindows, ClosingAsksAndNoKeepsTheImporterRunning) {
  TDBImporterMainForm form(fInstance, fAccess, "MUSIC");
  form.show();
  fDialogs->MessageBoxAnswers = {mrNo, mrYes};
  form.close();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Exit Auto Importer?");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
  form.close();
  EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBImporterWindows, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

}  // namespace
}  // namespace skarvel
