// The local database file's settings dialog: a new database made from it,
// an existing one opened, the schema checked and upgraded with its backup
// copy, and the maintenance tasks asked for first; every answer read back
// from the file, not from the dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class LocalDBConnectionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fFolder);
    fConnection = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    fForm = std::make_unique<TLocalSQLDBConnectionConfigForm>(nullptr, fInstance, fConnection, nullptr);
    fForm->Load();
    fForm->SetFileChooser([this](bool iCreate, const std::string& iProposed) {
      Chosen.push_back({iCreate, iProposed});
      return NextFile;
    });
  }
  void TearDown() override {
    fForm.reset();
    fs::remove_all(fFolder);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    fDialogs->MessageBoxes.clear();
    return texts;
  }
  void MakeDatabaseAt(int iVersion) {
    CreateDatabaseSchemaAtVersion(OpenLocalDatabaseForSetup(fFile, ""), stSQLite, iVersion);
  }
  int StoredVersion(const std::string& iFile) {
    return GetDBSchemaVersion(TLocalSQLDBConnection::CreateConnection(iFile, "OFF", ""));
  }

  test::TDialogServiceScope fDialogs;
  TDBAccessTestInstance fInstance;
  fs::path fFolder = fs::temp_directory_path() / ("skarvel-localdb-form-" + std::to_string(getpid()));
  std::string fFile = (fFolder / "database.skdb").string();
  std::shared_ptr<TLocalSQLDBConnection> fConnection;
  std::unique_ptr<TLocalSQLDBConnectionConfigForm> fForm;
  std::vector<std::pair<bool, std::string>> Chosen;
  std::string NextFile;
};

TEST_F(LocalDBConnectionDialog, ANewDatabaseIsMadeInTheChosenFileAndKeptOnOK) {
  EXPECT_FALSE(fForm->OkButton()->isEnabled());  // no file yet
  std::ofstream(fFile) << "whatever was there before";
  NextFile = fFile;
  fForm->CreateNewDatabase();

  ASSERT_EQ(Chosen.size(), 1u);
  EXPECT_TRUE(Chosen[0].first);
  EXPECT_EQ(Chosen[0].second, fInstance.GetRootFolder() + "database.skdb");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Setup completed successfully."}));
  const std::string id = ReadLocalDatabaseID(fFile, "");
  EXPECT_EQ(fForm->DatabaseIDLabel()->text().toStdString(), id);
  EXPECT_EQ(StoredVersion(fFile), DBSchemaVersion);
  EXPECT_TRUE(fForm->OkButton()->isEnabled());

  fForm->OkClicked();
  EXPECT_EQ(fConnection->GetFilename(), fFile);
  EXPECT_EQ(fConnection->GetDatabaseID(), id);

  // Cancelling the file dialog changes nothing.
  NextFile.clear();
  fForm->CreateNewDatabase();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(ReadLocalDatabaseID(fFile, ""), id);
}

TEST_F(LocalDBConnectionDialog, AFileOnANetworkShareIsWarnedAboutBeforeTheSetUp) {
  NextFile = "//fileserver/radio/database.skdb";
  fForm->CreateNewDatabase();
  const auto texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0],
            "The database file appears to be located on a network share. This may lead to data corruption. It is "
            "generally recommended to store the database file on the local hard drive.");
  // The share is not there: the set-up's own error follows, nothing reports success.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1], "Setup completed successfully.");
  EXPECT_TRUE(fForm->DatabaseIDLabel()->text().isEmpty());
}

TEST_F(LocalDBConnectionDialog, OpeningAFileThatIsNoDatabaseKeepsTheOldChoice) {
  const std::string other = (fFolder / "notes.skdb").string();
  std::ofstream(other) << "";
  TLocalSQLDBConnection::CreateConnection(other, "OFF", "")
      ->PrepareStatement("CREATE TABLE other (x INTEGER)")
      ->ExecuteUpdatePrepared();
  NextFile = other;
  fForm->OpenExistingDatabase();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Database ID not found in config table."}));
  EXPECT_TRUE(fForm->FilenameEdit()->text().isEmpty());
  EXPECT_FALSE(fForm->OkButton()->isEnabled());

  MakeDatabaseAt(DBSchemaVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(fForm->FilenameEdit()->text().toStdString(), fFile);
  EXPECT_EQ(fForm->DatabaseIDLabel()->text().toStdString(), ReadLocalDatabaseID(fFile, ""));
  EXPECT_TRUE(fForm->OkButton()->isEnabled());
}

TEST_F(LocalDBConnectionDialog, UpgradeBacksTheFileUpAndStepsToTheCurrentVersion) {
  MakeDatabaseAt(DBOldestDescribedVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());

  fForm->CheckSchema();
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), "16");
  EXPECT_TRUE(fForm->UpgradeButton()->isEnabled());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Your database schema needs to be upgraded."}));

  fDialogs->MessageBoxAnswers = {mrYes, mrOK, mrYes};  // a backup; its message; go on
  fForm->Upgrade();
  const std::string backup = fFile + ".16";
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Create a backup copy of the database file before upgrade?");
  EXPECT_EQ(texts[1], "Database file backup saved to \"" + backup + "\".");
  EXPECT_TRUE(texts[2].starts_with("The schema upgrade cannot be undone"));
  EXPECT_EQ(texts[3], "Upgrade completed successfully.");
  EXPECT_EQ(StoredVersion(fFile), DBSchemaVersion);
  EXPECT_EQ(StoredVersion(backup), 16);
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), QString::number(DBSchemaVersion));
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());
}

TEST_F(LocalDBConnectionDialog, NoUpgradeWithoutItsBackupOrAgainstTheAnswer) {
  MakeDatabaseAt(DBOldestDescribedVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  fForm->CheckSchema();
  Texts();

  // The question answered with its default: No.
  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->Upgrade();
  EXPECT_EQ(StoredVersion(fFile), 16);
  EXPECT_FALSE(fs::exists(fFile + ".16"));
  Texts();

  // A backup of that version exists already: never overwritten, no upgrade.
  std::ofstream(fFile + ".16") << "an earlier backup";
  fDialogs->MessageBoxAnswers = {mrYes, mrYes};
  fForm->Upgrade();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "Error copying \"" + fFile + "\" to \"" + fFile + ".16\". Upgrade canceled.");
  EXPECT_EQ(StoredVersion(fFile), 16);
  std::ifstream kept(fFile + ".16");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier backup");
}

TEST_F(LocalDBConnectionDialog, MaintenanceRunsOnlyWhenConfirmed) {
  MakeDatabaseAt(DBSchemaVersion);
  auto sql = OpenLocalDatabaseForSetup(fFile, "");
  sql->PrepareStatement("INSERT INTO items (title, xmltype) VALUES ('Song', 'File')")->ExecuteUpdatePrepared();
  sql->PrepareStatement("INSERT INTO item_icons (item, filename, data) VALUES (1, 'a.png', 'x')")
      ->ExecuteUpdatePrepared();
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  auto icons = [&] {
    auto rows = sql->PrepareStatement("SELECT COUNT(*) FROM item_icons")->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  };

  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->DeleteItemIcons();
  EXPECT_EQ(icons(), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Perform maintenance task? This may take a few minutes."}));

  fForm->DeleteItemIcons();  // the default answer: Yes
  EXPECT_EQ(icons(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Perform maintenance task? This may take a few minutes.",
                                               "Task completed."}));
  fForm->Vacuum();
  EXPECT_EQ(Texts().back(), "Task completed.");

  // Without a file the task says what is missing.
  auto empty = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
  TLocalSQLDBConnectionConfigForm blank(nullptr, fInstance, empty, nullptr);
  blank.Load();
  blank.CheckIndices();
  EXPECT_EQ(Texts().back(), "Please select a database file first.");
}

}  // namespace
}  // namespace skarvel
