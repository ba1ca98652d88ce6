// The settings dialog of a database on an SQL server, against the test
// command's PostgreSQL and MariaDB servers: an empty database set up from
// it and then signed in to, an old schema upgraded with its rows, a damaged
// one reported; every answer read back from the server, not from the dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>
#include <map>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"
#include "DBTestDatabase.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/NetworkSQLDBConnectionConfigForm.h"
#include "GUI/DB/SimpleAuthChangePasswordForm.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

// "Name=value;" pairs of a test server's connection string.
std::map<std::string, std::string> ConnectionPairs(const std::string& iDefinition) {
  // Cuts the text at each ';' and each piece at its first '='. "Server=a;Port=1" gives Server "a"
  // and Port "1". A piece without '=' is left out, an empty value is kept, and a repeated name
  // takes the last value. Quoting is not handled, so no value may contain a ';'.
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  while (start < iDefinition.size()) {
    size_t end = iDefinition.find(';', start);
    // The last pair needs no closing ';'. Here end becomes the text's length, and the step past it
    // ends the loop.
    if (end == std::string::npos) end = iDefinition.size();
    const std::string pair = iDefinition.substr(start, end - start);
    const size_t equals = pair.find('=');
    // Only the first '=' separates, so a value may contain further ones: "Password=a=b" gives
    // "a=b".
    if (equals != std::string::npos) pairs[pair.substr(0, equals)] = pair.substr(equals + 1);
    start = end + 1;
  }
  return pairs;
}

// Runs each test against one engine, with a test database of its own and a form whose server
// fields are filled as a user would fill them. The tests call the form's methods with prepared
// answers and read the results through Direct(), which does not pass through the form.
class NetworkDBConnectionDialog : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    // Skipping leaves SetUp at once and the test body is not run, but TearDown still is. The form
    // may then be null, which resetting a unique_ptr allows.
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fConnection = CreateInstanceObject<TNetworkSQLDBConnection>(fInstance);
    fForm = std::make_unique<TNetworkSQLDBConnectionConfigForm>(nullptr, fInstance, fConnection, nullptr);
    fForm->Load();
    // The chooser is given the database's name here, as there is no file to name. It records the
    // name and returns AdminPassword as it stands at the time of the call.
    fForm->SetAdminPasswordChooser([this](const std::string& iDatabase) {
      AskedForPassword.push_back(iDatabase);
      return AdminPassword;
    });
    // What a user types: the server's address and login from the test server.
    auto pairs = ConnectionPairs(fDatabase->ConnectionString());
    // The rows of the box follow the numbers of the server types, so the type can be used as the
    // index.
    fForm->ServerTypeBox()->setCurrentIndex(GetParam().ServerType);
    // A name that is not in the connection string gives an empty text through operator[], and the
    // field simply stays blank.
    fForm->HostEdit()->setText(QString::fromStdString(pairs["Server"]));
    fForm->PortEdit()->setText(QString::fromStdString(pairs["Port"]));
    fForm->DatabaseEdit()->setText(QString::fromStdString(pairs["Database"]));
    fForm->ServerUserEdit()->setText(QString::fromStdString(pairs["User_name"]));
    fForm->ServerPasswordEdit()->setText(QString::fromStdString(pairs["Password"]));
    fServerPassword = pairs["Password"];
  }
  void TearDown() override {
    // The form is released first, so it is gone before the test database it was working on.
    fForm.reset();
    fDatabase.reset();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    fDialogs->MessageBoxes.clear();
    return texts;
  }
  ISQLConnectionPtr Direct() { return fDatabase->Connect(); }

  test::TDialogServiceScope fDialogs;
  TDBAccessTestInstance fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  std::shared_ptr<TNetworkSQLDBConnection> fConnection;
  std::unique_ptr<TNetworkSQLDBConnectionConfigForm> fForm;
  std::string fServerPassword;
  std::vector<std::string> AskedForPassword;
  std::string AdminPassword = "Heron 7 quay";  // the answer; empty: cancelled
};

// Each TEST_P of the fixture runs once for each of these two engines. Entry 0 of the table is left
// out.
INSTANTIATE_TEST_SUITE_P(Servers, NetworkDBConnectionDialog,
                         ::testing::Values(DBTestEngines[1], DBTestEngines[2]), DBTestEngineName);

TEST_P(NetworkDBConnectionDialog, AnEmptyDatabaseIsSetUpAndThenSignedInTo) {
  fForm->TestConnection();
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Only the beginning is compared, so whatever follows the sentence may differ between the
  // servers.
  EXPECT_TRUE(texts[0].starts_with("SQL connection is working, but config table not found or inaccessible."))
      << texts[0];

  // Cancelling the password question makes nothing.
  AdminPassword.clear();
  fForm->SetupDatabase();
  EXPECT_TRUE(Texts().empty());
  // Reading the version throws while there is no schema, which proves that the cancelled set-up
  // created no tables.
  EXPECT_ANY_THROW(GetDBSchemaVersion(Direct()));

  AdminPassword = "Heron 7 quay";
  fForm->SetupDatabase();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Setup completed successfully."}));
  // The cancelled question was recorded too, so the successful set-up is the second entry.
  ASSERT_EQ(AskedForPassword.size(), 2u);
  EXPECT_EQ(AskedForPassword[1], fForm->DatabaseEdit()->text().toStdString());
  auto rows = Direct()->PrepareStatement("SELECT value FROM config WHERE name='dbid'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(fForm->DatabaseIDEdit()->text().toStdString(), rows->GetMemo(1));
  EXPECT_EQ(GetDBSchemaVersion(Direct()), DBSchemaVersion);
  EXPECT_EQ(fForm->UserEdit()->text().toStdString(), DB_ADMIN_USER);
  EXPECT_TRUE(fForm->PasswordEdit()->text().isEmpty());

  fForm->TestConnection();
  fForm->CheckSchema();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"SQL connection OK.", "Your database schema is up to date."}));
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), QString::number(DBSchemaVersion));
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());

  // A second set-up meets the tables and says so; the ID stays.
  const QString id = fForm->DatabaseIDEdit()->text();
  fForm->SetupDatabase();
  texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // The wording of the failure is the server's matter, so the test just requires one message that
  // is not the success.
  EXPECT_NE(texts[0], "Setup completed successfully.");
  EXPECT_EQ(fForm->DatabaseIDEdit()->text(), id);

  // Usable: the chosen password signs in, anything else does not.
  struct TCase {
    std::string Password;
    bool Works;
  };
  // The set-up has already filled in the user, so the cases differ in the password alone. The last
  // one shows that the built-in password does not open a database set up with a chosen one.
  for (const TCase& c : {TCase{"Heron 7 quay", true}, TCase{"wrong", false},
                         TCase{DBDefaultAdminPassword(fInstance), false}}) {
    fForm->PasswordEdit()->setText(QString::fromStdString(c.Password));
    fForm->TestLogin();
    texts = Texts();
    ASSERT_EQ(texts.size(), 1u) << c.Password;
    EXPECT_EQ(texts[0] == "Database login OK.", c.Works) << c.Password << ": " << texts[0];
  }

  // The administrator's password changed: a wrong old one is told and the
  // dialog opens again with what was typed; then the new one signs in.
  std::vector<std::string> shownOld;
  {
    int round = 0;
    TDBDialogRunnerScope runner([&](QDialog& iDialog) {
      auto& dialog = dynamic_cast<TSimpleAuthChangePasswordForm&>(iDialog);
      shownOld.push_back(dialog.OldPassword());
      // The first time the dialog opens it gets a wrong old password, and the second time the
      // right one. The old password is noted before it is overwritten, which is how "not it" is
      // seen to have been carried into the second dialog.
      dialog.SetPasswords(++round == 1 ? "not it" : "Heron 7 quay", "Gull 8 pier", "Gull 8 pier");
      dialog.accept();
      return dialog.result();
    });
    fForm->ChangeAdminPassword();
  }
  EXPECT_EQ(shownOld, (std::vector<std::string>{"", "not it"}));
  texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0], "Password changed successfully.");
  EXPECT_EQ(texts[1], "Password changed successfully.");
  fForm->PasswordEdit()->setText("Gull 8 pier");
  fForm->TestLogin();
  EXPECT_EQ(Texts(), std::vector<std::string>{"Database login OK."});

  // Saved as typed; the server's password is kept as the connection's.
  fForm->OkClicked();
  EXPECT_EQ(fConnection->GetSQLServerType(), GetParam().ServerType);
  EXPECT_EQ(fConnection->GetDatabase(), fForm->DatabaseEdit()->text().toStdString());
  EXPECT_EQ(fConnection->GetPassword(), fServerPassword);
  EXPECT_EQ(fConnection->GetDatabaseID(), id.toStdString());
  // Goes beyond comparing fields: the connection can reach the server with what the dialog stored.
  EXPECT_NO_THROW(fConnection->CreateSQLConnection());
}

TEST_P(NetworkDBConnectionDialog, AnOldSchemaIsUpgradedKeepingItsRows) {
  // The oldest version that can be upgraded depends on the server type, so it is looked up for
  // each engine and not written as a number.
  const int oldest = DBOldestUpgradableVersion(GetParam().ServerType);
  CreateDatabaseSchemaAtVersion(Direct(), GetParam().ServerType, oldest);
  // Put into the old schema before the upgrade and counted after it, to show that the tables were
  // changed in place and not made anew.
  Direct()->PrepareStatement("INSERT INTO items (title) VALUES ('Harbour Lights')")->ExecuteUpdatePrepared();

  fForm->TestConnection();
  fForm->CheckSchema();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"SQL connection is working, but the schema version does not match. "
                                               "Please follow the instructions on the Upgrade tab.",
                                               "Your database schema needs to be upgraded."}));
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), QString::number(oldest));
  ASSERT_TRUE(fForm->UpgradeButton()->isEnabled());

  // The question's default is No: nothing changes.
  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->Upgrade();
  EXPECT_EQ(GetDBSchemaVersion(Direct()), oldest);
  Texts();

  fDialogs->MessageBoxAnswers = {mrYes};
  fForm->Upgrade();
  auto texts = Texts();
  // Two texts, the question and the success. Unlike the local file's dialog, this one offers no
  // backup copy before the upgrade.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("The schema upgrade cannot be undone"));
  EXPECT_EQ(texts[1], "Upgrade completed successfully.");
  EXPECT_EQ(GetDBSchemaVersion(Direct()), DBSchemaVersion);
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), QString::number(DBSchemaVersion));
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());
  // The version number alone could be right with a table or column missing, so the schema's parts
  // are checked as well.
  EXPECT_EQ(FindDBSchemaDamage(Direct()), std::vector<std::string>{});
  auto rows = Direct()->PrepareStatement("SELECT COUNT(*) FROM items WHERE title='Harbour Lights'")
                  ->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), 1);

  // The maintenance tasks ask first and work on the same database.
  Direct()->PrepareStatement("INSERT INTO item_icons (item, filename) VALUES (1, 'cover.png')")->ExecuteUpdatePrepared();
  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->DeleteItemIcons();
  fDialogs->MessageBoxAnswers = {mrYes};
  fForm->DeleteItemIcons();
  // The question appears twice but the task is reported complete once, so the No stopped the first
  // call.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Perform maintenance task? This may take a few minutes.",
                                               "Perform maintenance task? This may take a few minutes.",
                                               "Task completed."}));
  rows = Direct()->PrepareStatement("SELECT COUNT(*) FROM item_icons")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), 0);
}

TEST_P(NetworkDBConnectionDialog, AnUnreadableSchemaVersionLeavesABugReportOnlyInDebugMode) {
  const std::string report = fInstance.GetRootFolder() + "bugreport.txt";
  const std::string notFound = "SQL connection is working, but config table not found or inaccessible.";
  fForm->TestConnection();  // an empty database: no configuration table
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with(notFound)) << texts[0];
  EXPECT_FALSE(std::filesystem::exists(report));

  // The same call on the same empty database is repeated with debug mode on, so the report file
  // can be due to that option alone.
  fInstance.SetOptions({goDebugMode});
  fForm->TestConnection();
  texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with(notFound)) << texts[0];
  EXPECT_TRUE(std::filesystem::exists(report));
  std::vector<std::string> errors;
  for (const auto& entry : fInstance.Log().Entries())
    if (entry.Category == lcError) errors.push_back(entry.Message);
  // Counted because the report must be logged once for the one failure; the other error entries do
  // not matter here.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "Bug report saved as " + report), 1) << errors.size();

  // A schema that answers leaves none.
  std::filesystem::remove(report);
  // Debug mode is still on, so a missing report now means that the version could be read.
  CreateDatabaseSchema(Direct(), GetParam().ServerType);
  fForm->TestConnection();
  EXPECT_EQ(Texts(), std::vector<std::string>{"SQL connection OK."});
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_P(NetworkDBConnectionDialog, ADamagedSchemaIsReportedNeverOK) {
  CreateDatabaseSchema(Direct(), GetParam().ServerType);
  // The stored version stays current while a table is gone, so comparing the versions would find
  // nothing wrong.
  Direct()->PrepareStatement("DROP TABLE item_icons")->ExecuteUpdatePrepared();
  fForm->CheckSchema();
  // The box is read directly before Texts() is called, since Texts() drops the icon and empties
  // the list.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiError);
  const auto texts = Texts();
  EXPECT_NE(texts[0].find("damaged"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("table item_icons"), std::string::npos) << texts[0];
  // The upgrade is not offered as a way out of the damage.
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());
}

TEST_P(NetworkDBConnectionDialog, AWrongServerLoginIsShownWithoutItsPassword) {
  // An invented password with an unmistakable spelling, so that a search in the messages finds it
  // if either call passes it on.
  fForm->ServerPasswordEdit()->setText("Not-the-password-9");
  fForm->TestConnection();
  fForm->SetupDatabase();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  for (const auto& text : texts) {
    EXPECT_EQ(text.find("Not-the-password-9"), std::string::npos) << text;
    EXPECT_NE(text, "Setup completed successfully.");
  }
}

// Without a server: what the dialog shows and keeps.
class NetworkDBConnectionSettings : public ::testing::Test {
 protected:
  test::TDialogServiceScope fDialogs;
  TDBAccessTestInstance fInstance;
};

TEST_F(NetworkDBConnectionSettings, TheSettingsAreShownAndKeptAsTyped) {
  auto connection = CreateInstanceObject<TNetworkSQLDBConnection>(fInstance);
  connection->SetServerType(stMySQL);
  connection->SetHost("db.studio.lan");
  connection->SetPort("3307");
  connection->SetDatabase("music");
  connection->SetUser("playout");
  // The ';' is the separator of the connection string, so this password shows whether values are
  // protected when the string is built.
  connection->SetPassword("s3cret;x");
  connection->SetAuthData(TDBAuthData::NewCredentials("editor", "pw"));
  connection->SetDefaultStation("2");
  TNetworkSQLDBConnectionConfigForm form(nullptr, fInstance, connection, nullptr);
  form.Load();
  EXPECT_EQ(UnmaskedSecretFields(form), std::vector<std::string>{}) << "every password is masked";
  // SQLite's number equals the count of the types before it, so the rows 0 to stSQLite - 1 are the
  // server types and a type's number is its row.
  ASSERT_EQ(form.ServerTypeBox()->count(), stSQLite);  // every type but SQLite
  EXPECT_EQ(form.ServerTypeBox()->currentIndex(), stMySQL);
  EXPECT_EQ(form.HostEdit()->text(), "db.studio.lan");
  EXPECT_EQ(form.PortEdit()->text(), "3307");
  EXPECT_EQ(form.ServerPasswordEdit()->text(), "s3cret;x");
  EXPECT_EQ(form.UserEdit()->text(), "editor");
  EXPECT_EQ(form.StationEdit()->text(), "2");
  const QStringList pages = [&] {
    QStringList names;
    for (int i = 0; i < form.Pages()->count(); ++i) names << form.Pages()->tabText(i);
    return names;
  }();
  EXPECT_EQ(pages, (QStringList{"Connection", "Setup", "Upgrade", "Settings", "Options", "Advanced", "Maintenance"}));

  form.ServerTypeBox()->setCurrentIndex(stPG);
  // The spaces are to be dropped on saving: " 5433 " is stored as "5433".
  form.PortEdit()->setText(" 5433 ");
  form.DatabaseEdit()->setText("archive");
  form.OptionsList()->item(dboManagementLogin)->setCheckState(Qt::Checked);
  form.ExtraOptionsEdit()->setText("ApplicationName=studio;");
  // The connection string is made of what is typed; a password with a
  // separator in it stays one value.
  const std::string typed = form.ConnectionString();
  // Searching backwards from position 0 can only match at the start, so the string must begin with
  // this driver.
  EXPECT_EQ(typed.rfind("DriverID=PG;", 0), 0u) << "PostgreSQL chosen";
  EXPECT_NE(typed.find("archive"), std::string::npos);
  EXPECT_EQ(typed.find("Password=s3cret;"), std::string::npos) << "the password's ';' ended its value";
  form.OkClicked();
  EXPECT_EQ(connection->GetSQLServerType(), stPG);
  EXPECT_EQ(connection->GetPort(), "5433");
  EXPECT_EQ(connection->GetDatabase(), "archive");
  // The whole password comes back, so the protection needed in the connection string does not leak
  // into the stored value.
  EXPECT_EQ(connection->GetPassword(), "s3cret;x");
  EXPECT_TRUE(connection->GetOptions().Contains(dboManagementLogin));
  EXPECT_EQ(connection->GetExtraConnectionOptions(), "ApplicationName=studio;");
  EXPECT_EQ(connection->GetDefaultAuthData().User, "editor");

  // A stored type the list does not show leaves it without selection.
  connection->SetServerType(stSQLite);
  form.Load();
  EXPECT_EQ(form.ServerTypeBox()->currentIndex(), -1);
  // With no type selected there is no driver to name, and the form throws instead of building a
  // string for a guessed one.
  EXPECT_THROW(form.ConnectionString(), EMessage);
}

TEST_F(NetworkDBConnectionSettings, TheChangePasswordDialogClosesOnlyOnAUsableNewPassword) {
  struct TCase {
    std::string Old, New, Confirm;
    // The expected message when OK is refused. It also decides the expected result, since the
    // dialog may close only if this is empty.
    std::string Problem;  // empty: OK closes it
  };
  const TCase cases[] = {
      {"old", "", "", "Password must not be empty."},
      {"old", "Secret", "secret", "Password do not match."},  // letter case counts
      {"", "Secret", "Secret", ""},                          // the old one is the caller's to check
  };
  for (const auto& c : cases) {
    // A new dialog for each case, so an earlier result cannot be taken for this one's.
    TSimpleAuthChangePasswordForm form(nullptr);
    EXPECT_EQ(UnmaskedSecretFields(form), std::vector<std::string>{});
    form.show();
    form.SetPasswords(c.Old, c.New, c.Confirm);
    form.accept();
    EXPECT_EQ(form.result() == QDialog::Accepted, c.Problem.empty()) << c.New;
    EXPECT_EQ(fDialogs->MessageTexts(), c.Problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Problem});
    // MessageTexts() is not seen to empty the list, so a message left here would turn up in the
    // next case.
    fDialogs->MessageBoxes.clear();
    // The typed values stay readable after a refusal as well, so the caller can check the old
    // password and the user need not type everything again.
    EXPECT_EQ(form.OldPassword(), c.Old);
    EXPECT_EQ(form.NewPassword(), c.New);
  }
}

}  // namespace
}  // namespace skarvel
