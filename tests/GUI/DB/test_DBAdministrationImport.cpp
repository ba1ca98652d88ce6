// "Database Configuration", page "Settings", on every engine, on a database
// of two storages and a few folders: the import defaults of the database and
// of the station edited in the import settings' dialog and written on OK,
// read back the way an import finds them; the error items' and the voice
// tracks' folders chosen in the folder picker.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "DB/DBImportSettings.h"
#include "DBAccessTestSupport.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportSettingsConfigForm.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

class DBAdministrationImport : public DBAccessOnEngine, protected test::TDBDialogAnswers {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    TModuleDescription classes;
    DescribeDBImportSettingsConfigForm(classes);
    for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    auto storage = fConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Jingles', :l)");
    storage->SetStringByName("l", fInstance.GetRootFolder() + "jingles/");
    storage->ExecuteUpdatePrepared();
    Run("INSERT INTO folders (name) VALUES ('Rock')");                 // 1
    Run("INSERT INTO folders (name, parent) VALUES ('Classics', 1)");  // 2
    Run("INSERT INTO folders (name) VALUES ('Unknown IDs')");          // 3
    Run("INSERT INTO folders (name) VALUES ('Voice Tracks')");         // 4
    fAccess = AdminAccess();
  }
  void TearDown() override { test::CloseInstanceWindows(); }

  std::unique_ptr<TDBAdministrationForm> Open() {
    auto form = std::make_unique<TDBAdministrationForm>(nullptr, fAccess, "1");
    form->show();
    return form;
  }

  // An answer for the folder picker: the folder named iName, then OK.
  static TAnswer PickFolder(const QString& iName) {
    return [iName](QDialog& d) {
      auto& picker = dynamic_cast<TDBSelectFolderForm&>(d);
      const auto found = picker.Tree()->findItems(iName, Qt::MatchExactly | Qt::MatchRecursive);
      EXPECT_EQ(found.size(), 1) << iName.toStdString();
      if (found.size() != 1) return static_cast<int>(QDialog::Rejected);
      picker.Tree()->setCurrentItem(found.front());
      picker.OkButton()->click();
      return picker.result();
    };
  }
  // An answer for the import settings: storage, item type, then OK or Cancel.
  static TAnswer SetImport(int iStorage, TPlaylistItemType iType, bool iOk) {
    return [=](QDialog& d) {
      auto& editor = dynamic_cast<TDBImportSettingsConfigForm&>(d);
      editor.StorageBox()->setCurrentIndex(iStorage);
      editor.ItemTypeBox()->setCurrentIndex(iType);
      (iOk ? editor.OkButton() : editor.CancelButton())->click();
      return editor.result();
    };
  }
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;

  // What an import into the library's top finds for the station.
  TDBImportSettingsPtr Applying() {
    auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
    settings->LoadForFolder(*fAccess, "1", "");
    return settings;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DBAdministrationImport, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBAdministrationImport, ImportDefaultsAreEditedInTheirDialogAndWrittenOnlyOnOK) {
  auto form = Open();
  Answer({SetImport(1, pitJingle, true),    // the database's: "Jingles", jingles
          SetImport(0, pitMusic, false),    // cancelled: nothing of it stays
          SetImport(0, pitNews, true)});    // the station's: "Music", news
  form->ImportSettingsButton(0)->click();
  form->EditImportSettings(0);
  form->ImportSettingsButton(1)->click();
  EXPECT_EQ(fAnswered, 3u);
  EXPECT_TRUE(fUnexpected.empty());
  EXPECT_EQ(form->ImportSettings(0)->GetItemType(), pitJingle);
  EXPECT_EQ(form->ImportSettings(1)->GetItemType(), pitNews);
  // Nothing reaches the database before OK.
  EXPECT_EQ(fAccess->GetAllConfigValues().count("ImportStorage"), 0u);
  EXPECT_EQ(Applying()->GetStorage(), "");

  form->accept();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(fAccess->GetConfigValue("ImportStorage", ""), "2");
  EXPECT_EQ(fAccess->GetStationConfigValue("1", "ImportStorage", ""), "1");
  // Without the station's override the database's defaults apply ...
  auto applying = Applying();
  EXPECT_EQ(applying->GetStorage(), "2");
  EXPECT_EQ(applying->GetItemType(), pitJingle);

  // ... with it, the station's.
  auto again = Open();
  EXPECT_EQ(again->ImportSettings(0)->GetStorage(), "2");
  EXPECT_EQ(again->ImportSettings(1)->GetItemType(), pitNews);
  again->ImportOverrideBox()->setChecked(true);
  again->accept();
  ASSERT_EQ(again->result(), QDialog::Accepted);
  applying = Applying();
  EXPECT_EQ(applying->GetStorage(), "1");
  EXPECT_EQ(applying->GetItemType(), pitNews);
  // The other station still goes by the database's.
  auto other = CreateInstanceObject<TDBImportSettings>(fInstance);
  other->LoadForFolder(*fAccess, "2", "");
  EXPECT_EQ(other->GetStorage(), "2");
}

TEST_P(DBAdministrationImport, FoldersAreChosenInThePickerAndShownByName) {
  fAccess->SetStationConfigValue("1", "VoiceTrackImportFolder", "2");
  auto form = Open();
  EXPECT_EQ(form->ErrorItemFolderEdit()->text(), "Unsorted");
  EXPECT_EQ(form->VoiceTrackFolderEdit()->text(), "Classics");

  Answer({PickFolder("Unknown IDs"),
          [](QDialog& d) {  // the picker opens on the folder stored; cancelled it keeps it
            auto& picker = dynamic_cast<TDBSelectFolderForm&>(d);
            EXPECT_EQ(picker.SelectedFolder(), "2");
            return static_cast<int>(QDialog::Rejected);
          },
          PickFolder("Voice Tracks")});
  form->ErrorItemFolderButton()->click();
  EXPECT_EQ(form->ErrorItemFolderEdit()->text(), "Unknown IDs");
  form->ChooseVoiceTrackFolder();
  EXPECT_EQ(form->VoiceTrackFolderEdit()->text(), "Classics");
  form->VoiceTrackFolderButton()->click();
  EXPECT_EQ(fAnswered, 3u);
  EXPECT_EQ(form->VoiceTrackFolderEdit()->text(), "Voice Tracks");
  // Not written before OK.
  EXPECT_EQ(fAccess->GetConfigValue("AutoCreateErrorItemFolder", ""), "");

  form->accept();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(fAccess->GetConfigValue("AutoCreateErrorItemFolder", ""), "3");
  EXPECT_EQ(fAccess->GetStationConfigValue("1", "VoiceTrackImportFolder", ""), "4");
  auto again = Open();
  EXPECT_EQ(again->ErrorItemFolderEdit()->text(), "Unknown IDs");
  EXPECT_EQ(again->VoiceTrackFolderEdit()->text(), "Voice Tracks");
}

}  // namespace
}  // namespace skarvel
