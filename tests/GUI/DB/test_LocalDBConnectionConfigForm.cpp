// The local database file's settings dialog: a new database made from it,
// an existing one opened, the schema checked and upgraded with its backup
// copy, and the maintenance tasks asked for first; every answer read back
// from the file, not from the dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QSpinBox>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Each test works on its own folder, connection and form, with the user replaced by prepared
// answers. The file and password choosers become lambdas that record what they were asked and
// answer from NextFile and AdminPassword, while fDialogs collects the message boxes. A test sets
// these answers, calls a method of the form directly, then compares Texts() and the database file
// with what it expects.
class LocalDBConnectionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fFolder);
    fConnection = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    fForm = std::make_unique<TLocalSQLDBConnectionConfigForm>(nullptr, fInstance, fConnection, nullptr);
    fForm->Load();
    // Records whether a file is to be created and which name was proposed, then returns NextFile.
    // An empty path stands for a cancelled file dialog. The lambda reads the member at each call,
    // so a test can change the answer between two calls.
    fForm->SetFileChooser([this](bool iCreate, const std::string& iProposed) {
      Chosen.push_back({iCreate, iProposed});
      return NextFile;
    });
    fForm->SetAdminPasswordChooser([this](const std::string& iFilename) {
      AskedForPassword.push_back(iFilename);
      return AdminPassword;
    });
  }
  void TearDown() override {
    // The form goes before the folder, so that it no longer exists when the files it worked on are
    // deleted.
    fForm.reset();
    fs::remove_all(fFolder);
  }
  // Returns the message texts gathered since the last call and empties the list. A bare call
  // therefore throws away the messages of a test's preparation, and a comparison sees those of the
  // steps just taken.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    fDialogs->MessageBoxes.clear();
    return texts;
  }
  // Gives fFile a schema of the wanted version without going through the form, so that a test can
  // begin with an old file.
  void MakeDatabaseAt(int iVersion) {
    CreateDatabaseSchemaAtVersion(OpenLocalDatabaseForSetup(fFile, ""), stSQLite, iVersion);
  }
  // Opens a connection of its own for the reading, so the answer comes from the file and not from
  // something the form remembers.
  int StoredVersion(const std::string& iFile) {
    return GetDBSchemaVersion(TLocalSQLDBConnection::CreateConnection(iFile, "OFF", ""));
  }

  // Members are destroyed in reverse order, so the dialog service and the instance must stand
  // before the connection and the form that were built with them.
  test::TDialogServiceScope fDialogs;
  TDBAccessTestInstance fInstance;
  // The process ID keeps test programs that run at the same time apart. Tests of one process share
  // the name, which is why TearDown must remove the folder for the next one.
  fs::path fFolder = fs::temp_directory_path() / ("skarvel-localdb-form-" + std::to_string(getpid()));
  // Just a path at first: SetUp makes the folder but not this file, so tests can check that a
  // refused set-up left nothing there.
  std::string fFile = (fFolder / "database.skdb").string();
  std::shared_ptr<TLocalSQLDBConnection> fConnection;
  std::unique_ptr<TLocalSQLDBConnectionConfigForm> fForm;
  std::vector<std::pair<bool, std::string>> Chosen;
  std::string NextFile;
  std::vector<std::string> AskedForPassword;  // the files a new database's password was asked for
  std::string AdminPassword = "Chosen pw 1";  // the answer; empty: cancelled
};

TEST_F(LocalDBConnectionDialog, ANewDatabaseIsMadeInTheChosenFileAndKeptOnOK) {
  EXPECT_FALSE(fForm->OkButton()->isEnabled());  // no file yet
  EXPECT_EQ(UnmaskedSecretFields(*fForm), std::vector<std::string>{}) << "passwords and the token are masked";
  // Text that is no database lies in the chosen place. The set-up must replace it, or the ID and
  // the schema version could not be read from the file below.
  std::ofstream(fFile) << "whatever was there before";
  NextFile = fFile;
  fForm->CreateNewDatabase();

  ASSERT_EQ(Chosen.size(), 1u);
  // The flag asks for a file to create, not one to open, and the proposal is a fixed name in the
  // instance's root folder.
  EXPECT_TRUE(Chosen[0].first);
  EXPECT_EQ(Chosen[0].second, fInstance.GetRootFolder() + "database.skdb");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Setup completed successfully."}));
  // Read from the file first and then compared with the field, so an ID that was merely shown but
  // never stored would be noticed.
  const std::string id = ReadLocalDatabaseID(fFile, "");
  EXPECT_EQ(fForm->DatabaseIDEdit()->text().toStdString(), id);
  EXPECT_EQ(StoredVersion(fFile), DBSchemaVersion);
  EXPECT_TRUE(fForm->OkButton()->isEnabled());

  fForm->OkClicked();
  EXPECT_EQ(fConnection->GetFilename(), fFile);
  EXPECT_EQ(fConnection->GetDatabaseID(), id);

  // Cancelling the file dialog changes nothing.
  NextFile.clear();
  fForm->CreateNewDatabase();
  // The ID still read from the file is the first set-up's, so the cancelled call neither announced
  // anything nor set the database up again.
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(ReadLocalDatabaseID(fFile, ""), id);
}

// A new database is the one the database manager's first start makes: the
// administrator's password asked for (never the built-in one), a storage
// that imports go to, and its only user in the login.
TEST_F(LocalDBConnectionDialog, ANewDatabaseHasTheChosenPasswordAndAStorage) {
  NextFile = fFile;
  // One answer of the password chooser and the messages that must follow. Cancelling is silent,
  // while the built-in password is refused with a reason; neither may leave a file or a file name
  // behind.
  struct TRefusal {
    std::string Password;
    std::vector<std::string> Told;
  } refusals[] = {{"", {}},  // cancelled
                  {DBDefaultAdminPassword(fInstance),
                   {"The default password cannot be the administrator's password. Please choose another one."}}};
  for (const auto& c : refusals) {
    AdminPassword = c.Password;
    fForm->CreateNewDatabase();
    EXPECT_EQ(Texts(), c.Told);
    // The password has to be settled before the file is created. With the opposite order a
    // cancelled question would leave a database here without a chosen password.
    EXPECT_FALSE(fs::exists(fFile)) << c.Password;
    EXPECT_TRUE(fForm->FilenameEdit()->text().isEmpty());
  }
  // One question for each of the two refusals, both naming the file. The built-in password is thus
  // turned down after it was answered, and the user is not asked again within the same call.
  EXPECT_EQ(AskedForPassword, (std::vector<std::string>{fFile, fFile}));

  AdminPassword = "Chosen pw 1";
  fForm->CreateNewDatabase();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Setup completed successfully."}));
  auto connection = TLocalSQLDBConnection::CreateConnection(fFile, "OFF", "");
  EXPECT_EQ(CheckDBAdminPassword(fInstance, connection, "Chosen pw 1"), alGranted);
  // The granted check alone would not do: the built-in password must also have stopped working on
  // the new file.
  EXPECT_EQ(CheckDBAdminPassword(fInstance, connection, DBDefaultAdminPassword(fInstance)), alRefused);
  auto rows = connection->PrepareStatement("SELECT idx, defaultLocation FROM storages WHERE name='Music'")
                  ->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First()) << "no storage for the imports";
  // Result columns count from 1, so 2 is defaultLocation and 1, used next, is idx.
  EXPECT_EQ(rows->GetString(2), fInstance.GetRootFolder() + "Music/");
  // The config table holds its values as text, so the storage's number is turned into a string for
  // the comparison. A storage with idx 1 must appear there as "1".
  const std::string storage = std::to_string(rows->GetInt(1));
  rows = connection->PrepareStatement("SELECT value FROM config WHERE name='ImportStorage'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetMemo(1), storage);
  EXPECT_EQ(fForm->UserEdit()->text().toStdString(), "admin");
  // The user is filled in but the password is left for the user to type; the chosen one does not
  // travel from the set-up into the connection's settings.
  EXPECT_TRUE(fForm->PasswordEdit()->text().isEmpty());
  fForm->OkClicked();
  EXPECT_EQ(fConnection->GetDefaultAuthData().User, "admin");
  EXPECT_EQ(fConnection->GetDefaultAuthData().Password, "");
  EXPECT_TRUE(fConnection->GetOptions().Contains(dboManagementLogin)) << "the manager asks for the password";
}

TEST_F(LocalDBConnectionDialog, AFileOnANetworkShareIsWarnedAboutBeforeTheSetUp) {
  // The two leading slashes make this a network path. The server need not exist, since the warning
  // has to come before the set-up touches the file.
  NextFile = "//fileserver/radio/database.skdb";
  fForm->CreateNewDatabase();
  const auto texts = Texts();
  // A fatal check, because texts[0] would be read out of range if no message had come.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0],
            "The database file appears to be located on a network share. This may lead to data corruption. It is "
            "generally recommended to store the database file on the local hard drive.");
  // The share is not there: the set-up's own error follows, nothing reports success.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1], "Setup completed successfully.");
  EXPECT_TRUE(fForm->DatabaseIDEdit()->text().isEmpty());
}

TEST_F(LocalDBConnectionDialog, OpeningAFileThatIsNoDatabaseKeepsTheOldChoice) {
  const std::string other = (fFolder / "notes.skdb").string();
  // The empty file becomes a real SQLite database through the table created next, but one without
  // a config table. The refusal then concerns the missing ID and not an unreadable file.
  std::ofstream(other) << "";
  TLocalSQLDBConnection::CreateConnection(other, "OFF", "")
      ->PrepareStatement("CREATE TABLE other (x INTEGER)")
      ->ExecuteUpdatePrepared();
  NextFile = other;
  fForm->OpenExistingDatabase();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Database ID not found in config table."}));
  // The refused file must not stay in the field. Nothing was chosen before, so the field is empty
  // again and OK remains disabled.
  EXPECT_TRUE(fForm->FilenameEdit()->text().isEmpty());
  EXPECT_FALSE(fForm->OkButton()->isEnabled());

  // The same form then opens a proper database, which shows that the refusal left nothing behind
  // that would block a later choice.
  MakeDatabaseAt(DBSchemaVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(fForm->FilenameEdit()->text().toStdString(), fFile);
  EXPECT_EQ(fForm->DatabaseIDEdit()->text().toStdString(), ReadLocalDatabaseID(fFile, ""));
  EXPECT_TRUE(fForm->OkButton()->isEnabled());
}

TEST_F(LocalDBConnectionDialog, UpgradeBacksTheFileUpAndStepsToTheCurrentVersion) {
  // The literal 16 in this test and the next stands for DBOldestDescribedVersion. If that constant
  // changes, the label text, the backup's suffix and the stored versions expected here must change
  // with it.
  MakeDatabaseAt(DBOldestDescribedVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  // Opening a file is not enough to offer the upgrade; the button waits for CheckSchema to compare
  // the versions.
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());

  fForm->CheckSchema();
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), "16");
  EXPECT_TRUE(fForm->UpgradeButton()->isEnabled());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Your database schema needs to be upgraded."}));

  // The answers are used up in the order of the boxes. Three are listed for four boxes, because
  // the closing success message needs none of its own.
  fDialogs->MessageBoxAnswers = {mrYes, mrOK, mrYes};  // a backup; its message; go on
  fForm->Upgrade();
  // The copy carries the version it was made from, so "database.skdb" at version 16 is saved as
  // "database.skdb.16".
  const std::string backup = fFile + ".16";
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Create a backup copy of the database file before upgrade?");
  EXPECT_EQ(texts[1], "Database file backup saved to \"" + backup + "\".");
  EXPECT_TRUE(texts[2].starts_with("The schema upgrade cannot be undone"));
  EXPECT_EQ(texts[3], "Upgrade completed successfully.");
  EXPECT_EQ(StoredVersion(fFile), DBSchemaVersion);
  // The backup must still be at the old version while the file itself has moved on, which proves
  // that it was copied before the first upgrade step.
  EXPECT_EQ(StoredVersion(backup), 16);
  EXPECT_EQ(fForm->CurrentVersionLabel()->text(), QString::number(DBSchemaVersion));
  EXPECT_FALSE(fForm->UpgradeButton()->isEnabled());
}

TEST_F(LocalDBConnectionDialog, NoUpgradeWithoutItsBackupOrAgainstTheAnswer) {
  MakeDatabaseAt(DBOldestDescribedVersion);
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  fForm->CheckSchema();
  // Drops the message of CheckSchema, so that the later counts cover the upgrade alone.
  Texts();

  // The question answered with its default: No.
  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->Upgrade();
  EXPECT_EQ(StoredVersion(fFile), 16);
  // After a No there is neither a new version nor a copy, so the refused upgrade leaves no trace
  // in the folder.
  EXPECT_FALSE(fs::exists(fFile + ".16"));
  Texts();

  // A backup of that version exists already: never overwritten, no upgrade.
  std::ofstream(fFile + ".16") << "an earlier backup";
  // The first Yes asks for the backup, and the second goes to the error message. If the upgrade
  // went on in spite of the failed copy, its own question would appear as a third text and the
  // count below would fail.
  fDialogs->MessageBoxAnswers = {mrYes, mrYes};
  fForm->Upgrade();
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "Error copying \"" + fFile + "\" to \"" + fFile + ".16\". Upgrade canceled.");
  EXPECT_EQ(StoredVersion(fFile), 16);
  std::ifstream kept(fFile + ".16");
  // The whole content is compared, since a file that merely exists could still have been
  // overwritten by the new copy.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier backup");
}

TEST_F(LocalDBConnectionDialog, MaintenanceRunsOnlyWhenConfirmed) {
  MakeDatabaseAt(DBSchemaVersion);
  // This connection stays open through the test, next to the form's own work on the same file, and
  // counts the rows directly.
  auto sql = OpenLocalDatabaseForSetup(fFile, "");
  sql->PrepareStatement("INSERT INTO items (title, xmltype) VALUES ('Song', 'File')")->ExecuteUpdatePrepared();
  sql->PrepareStatement("INSERT INTO item_icons (item, filename, data) VALUES (1, 'a.png', 'x')")
      ->ExecuteUpdatePrepared();
  NextFile = fFile;
  fForm->OpenExistingDatabase();
  auto icons = [&] {
    auto rows = sql->PrepareStatement("SELECT COUNT(*) FROM item_icons")->ExecuteQueryPrepared();
    // COUNT(*) gives one row even for an empty table, so -1 would mean a failed query and cannot
    // be taken for "no icons".
    return rows->First() ? rows->GetInt(1) : -1;
  };

  // The No has to be listed, because this question takes Yes when no answer is prepared, as the
  // next call shows.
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
  // A second form over a connection that has no file name. The fixture's form cannot serve here,
  // as it has a file open by now.
  TLocalSQLDBConnectionConfigForm blank(nullptr, fInstance, empty, nullptr);
  blank.Load();
  blank.CheckIndices();
  EXPECT_EQ(Texts().back(), "Please select a database file first.");
}

TEST_F(LocalDBConnectionDialog, TheConnectionSettingsAreShownAndKeptAsTyped) {
  // One set of connection values to be shown and stored again. The first case fills them all and
  // signs in by password; the second has a token, empty texts and zero hours, which must come back
  // as they are and not as some default.
  struct TCase {
    TDBAuthData Auth;
    TDBOptions Options;
    std::string Station, Inbox, Caption;
    int CacheHours;
  };
  const TCase cases[] = {
      {TDBAuthData::NewCredentials("anna", "s3cret"), TDBOptions{dboManagementLogin, dboPersistentSQLConnection}, "2",
       "/srv/inbox", "Music", 48},
      {TDBAuthData::NewToken("tok-123"), TDBOptions{dboCompatibilityMode}, "1", "", "", 0},
  };
  for (const auto& c : cases) {
    auto connection = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    connection->SetAuthData(c.Auth);
    connection->SetOptions(c.Options);
    connection->SetDefaultStation(c.Station);
    connection->SetInboxFolder(c.Inbox);
    connection->SetCustomCaption(c.Caption);
    connection->SetPlaylistCacheHours(c.CacheHours);
    connection->SetFilename(fFile);
    // The ID is set because OK asks whether to retrieve a missing one, and that question has no
    // place in this test. The file itself is never made: showing and saving the settings must work
    // without it.
    connection->SetDatabaseID("{5D1C2A7E-0000-4000-8000-00000000C0DE}");
    TLocalSQLDBConnectionConfigForm form(nullptr, fInstance, connection, nullptr);
    form.Load();
    EXPECT_EQ(form.UserEdit()->text().toStdString(), c.Auth.User);
    EXPECT_EQ(form.PasswordEdit()->text().toStdString(), c.Auth.Password);
    EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.TokenMethod()->isChecked(), c.Auth.Method == amToken);
    EXPECT_EQ(form.StationEdit()->text().toStdString(), c.Station);
    EXPECT_EQ(form.InboxEdit()->text().toStdString(), c.Inbox);
    EXPECT_EQ(form.CaptionEdit()->text().toStdString(), c.Caption);
    EXPECT_EQ(form.CacheHoursBox()->value(), c.CacheHours);
    // The list has one row for each option, with dboCompatibilityMode as the last, so a row's
    // number is the option's value. The casts and the item() calls in this test depend on that.
    ASSERT_EQ(form.OptionsList()->count(), dboCompatibilityMode + 1);
    for (int i = 0; i < form.OptionsList()->count(); ++i)
      EXPECT_EQ(form.OptionsList()->item(i)->checkState() == Qt::Checked,
                c.Options.Contains(static_cast<TDBOption>(i)))
          << i;

    // Typing a token chooses the token; the options and the rest go back as changed.
    form.TokenEdit()->clear();
    // Key presses are sent because QLineEdit reports textEdited for a user's typing but not for
    // setText. The sign-in test relies on the difference: there setText on this field leaves the
    // method as it was.
    QTest::keyClicks(form.TokenEdit(), "fresh");
    EXPECT_TRUE(form.TokenMethod()->isChecked());
    form.OptionsList()->item(dboTemplatesMenu)->setCheckState(Qt::Checked);
    // The spaces are there to be removed: " 3 " must be stored as "3".
    form.StationEdit()->setText(" 3 ");
    form.CacheHoursBox()->setValue(12);
    form.OkClicked();
    TDBAuthData stored = connection->GetDefaultAuthData();
    // The first case began with a password and still ends with the token, while the user's name is
    // kept in both.
    EXPECT_EQ(stored.Method, amToken);
    EXPECT_EQ(stored.Token, "fresh");
    EXPECT_EQ(stored.User, c.Auth.User);
    // Built from the case's own options plus the one ticked, so an option lost on the way is found
    // as well as one that was not added.
    TDBOptions expected = c.Options;
    expected.Include(dboTemplatesMenu);
    EXPECT_EQ(connection->GetOptions(), expected);
    EXPECT_EQ(connection->GetDefaultStation(), "3");
    EXPECT_EQ(connection->GetPlaylistCacheHours(), 12);
    // The form did not touch these fields after Load, so they must come back from the dialog
    // unchanged.
    EXPECT_EQ(connection->GetInboxFolder(), c.Inbox);
    EXPECT_EQ(connection->GetCustomCaption(), c.Caption);
    EXPECT_EQ(connection->GetDatabaseID(), "{5D1C2A7E-0000-4000-8000-00000000C0DE}");
  }
}

TEST_F(LocalDBConnectionDialog, ThePagesFollowInTheirOrderUnderTheConnectionsCaption) {
  // The titles are compared as one list, so a missing, additional or moved page fails the test.
  std::vector<std::string> pages;
  for (int i = 0; i < fForm->Pages()->count(); ++i) pages.push_back(fForm->Pages()->tabText(i).toStdString());
  EXPECT_EQ(pages, (std::vector<std::string>{"Connection", "Upgrade", "Settings", "Options", "Storage Redirection",
                                             "Advanced", "Maintenance"}));
  EXPECT_EQ(fForm->windowTitle().toStdString(), "SkarvelDB (Local Mode) Configuration");
}

// A database file made here whose administrator signs in with the typed login.
class LocalDBConnectionSignedIn : public LocalDBConnectionDialog {
 protected:
  // The base SetUp must run first, since it makes the form and the choosers used here. The
  // password is then changed directly in the file, from "Chosen pw 1" to "station pw", and typed
  // into the form. The derived tests thus start with a login that works.
  void SetUp() override {
    LocalDBConnectionDialog::SetUp();
    NextFile = fFile;
    fForm->CreateNewDatabase();
    Texts();
    ChangeDBAdminPassword(fInstance, OpenLocalDatabaseForSetup(fFile, ""), AdminPassword, "station pw");
    fForm->UserEdit()->setText("admin");
    fForm->PasswordEdit()->setText("station pw");
  }
  // Reads the names through a new connection each time, in the order of their IDs, which lets a
  // test compare them with a fixed list.
  std::vector<std::string> StationNames() {
    std::vector<std::string> names;
    auto rows = OpenLocalDatabaseForSetup(fFile, "")
                    ->PrepareStatement("SELECT name FROM stations ORDER BY idx")
                    ->ExecuteQueryPrepared();
    while (rows->Next()) names.push_back(rows->GetString(1));
    return names;
  }
};

TEST_F(LocalDBConnectionSignedIn, WithoutADatabaseIDSavingAsksToReadItFirst) {
  const std::string id = ReadLocalDatabaseID(fFile, "");
  // What each answer does to the connection: Cancel leaves it alone, No saves with an empty ID,
  // and Yes reads the ID first and saves it.
  struct TCase {
    TModalResult Answer;
    bool Saved;
    std::string StoredID;
  };
  for (const TCase& c : {TCase{mrCancel, false, "unsaved"}, TCase{mrNo, true, ""}, TCase{mrYes, true, id}}) {
    SCOPED_TRACE(c.Answer);
    // A marker that no answer would store. It tells an untouched connection ("unsaved") from one
    // that was saved with an empty ID.
    fConnection->SetDatabaseID("unsaved");
    fConnection->SetFilename("");
    // The same form serves all the rounds, so the Accepted of an earlier one must be taken back
    // before the result says anything about this one.
    fForm->setResult(QDialog::Rejected);
    fForm->DatabaseIDEdit()->clear();
    fDialogs->MessageBoxAnswers = {c.Answer};
    fForm->OkClicked();
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Database ID has not yet been retrieved. Do you want to retrieve it now?"}));
    EXPECT_EQ(fForm->result() == QDialog::Accepted, c.Saved);
    EXPECT_EQ(fConnection->GetFilename(), c.Saved ? fFile : std::string());
    EXPECT_EQ(fConnection->GetDatabaseID(), c.StoredID);
  }
  // With an ID nothing is asked.
  fForm->OkClicked();
  // This depends on the Yes case being the last of the loop, as it leaves the retrieved ID in the
  // field.
  EXPECT_TRUE(Texts().empty());

  // A wrong login answers Yes with its refusal, and the dialog stays.
  fForm->DatabaseIDEdit()->clear();
  fForm->PasswordEdit()->setText("wrong");
  fForm->setResult(QDialog::Rejected);
  fDialogs->MessageBoxAnswers = {mrYes};
  fForm->OkClicked();
  const auto told = Texts();
  // The question and the refusal. Without the second text the user would see the dialog stay open
  // for no visible reason.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[1].find("Access denied"), std::string::npos) << told[1];
  EXPECT_NE(fForm->result(), QDialog::Accepted);

  // The field's refresh reads the ID anew over whatever was typed.
  fForm->PasswordEdit()->setText("station pw");
  fForm->DatabaseIDEdit()->setText("typed over");
  fForm->RetrieveDatabaseID();
  EXPECT_EQ(fForm->DatabaseIDEdit()->text().toStdString(), id);
}

TEST_F(LocalDBConnectionSignedIn, TheStationIsChosenFromTheDatabasesStationsOrADefaultOneMadeFirst) {
  std::vector<std::vector<std::string>> shown;
  std::vector<int> preselected;
  // The row to choose in the next dialog; a negative number cancels it.
  int pick = 0;
  // Stands in for showing the dialog: it notes the lines and the preselected row, sets the wanted
  // one and returns the result a user's click would give. The cast to a reference throws if a
  // different kind of dialog is opened.
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    auto& form = dynamic_cast<TSelectSingleItemForm&>(ioDialog);
    EXPECT_EQ(form.windowTitle().toStdString(), "Select Station");
    std::vector<std::string> lines;
    for (int i = 0; i < form.List()->count(); ++i) lines.push_back(form.List()->item(i)->text().toStdString());
    shown.push_back(lines);
    preselected.push_back(form.GetItemIndex());
    if (pick < 0) return static_cast<int>(QDialog::Rejected);
    form.SetItemIndex(pick);
    return static_cast<int>(QDialog::Accepted);
  });
  {
    // The block lets go of this connection before the form works on the same file.
    auto database = OpenLocalDatabaseForSetup(fFile, "");
    database->PrepareStatement("DELETE FROM stations")->ExecuteUpdatePrepared();
  }
  // No station, and none wanted: nothing is made and nothing chosen.
  fForm->StationEdit()->setText("1");
  fDialogs->MessageBoxAnswers = {mrNo};
  fForm->SelectStation();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"There are currently no stations defined. Do you want to create one?"}));
  // The runner was never called, so the No ended the matter before an empty list could be shown.
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(StationNames().empty());

  // Yes makes one named "Default", which is then the one line to choose.
  fForm->SelectStation();
  // No answer was prepared for this call, so the question took its default, Yes. It is also the
  // only message: making the station is not announced.
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_EQ(StationNames(), (std::vector<std::string>{"Default"}));
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].size(), 1u);
  // A line reads "ID=name", and the part before the sign is taken as the ID. The number is not
  // assumed to be 1, because stations were deleted before this one was made.
  const std::string first = shown[0][0].substr(0, shown[0][0].find('='));
  EXPECT_EQ(shown[0][0], first + "=Default");
  EXPECT_EQ(fForm->StationEdit()->text().toStdString(), first);

  // Two stations: the typed one is preselected; the chosen one's ID is written.
  {
    auto database = OpenLocalDatabaseForSetup(fFile, "");
    database->PrepareStatement("INSERT INTO stations (name) VALUES ('Coast FM')")->ExecuteUpdatePrepared();
  }
  shown.clear();
  preselected.clear();
  // The second station was inserted right after the first, so its ID is the next number: "2" would
  // be followed by "3".
  const std::string second = std::to_string(std::stoi(first) + 1);
  struct TCase {
    std::string Typed;
    int Preselected, Pick;
    std::string Written;
  };
  // With the second station typed, row 1 is preselected, and picking row 0 writes the first ID.
  // "99" is no station, so row 0 is preselected, and picking row 1 writes the second ID. The -1
  // cancels, and the typed ID stays.
  for (const TCase& c : {TCase{second, 1, 0, first}, TCase{"99", 0, 1, second}, TCase{first, 0, -1, first}}) {
    SCOPED_TRACE(c.Typed);
    fForm->StationEdit()->setText(QString::fromStdString(c.Typed));
    pick = c.Pick;
    fForm->SelectStation();
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(shown.back(), (std::vector<std::string>{first + "=Default", second + "=Coast FM"}));
    EXPECT_EQ(preselected.back(), c.Preselected);
    EXPECT_EQ(fForm->StationEdit()->text().toStdString(), c.Written);
  }
}

TEST_F(LocalDBConnectionSignedIn, TheStationOfAConnectionInUseStaysAsItIs) {
  fConnection->SetFilename(fFile);
  fConnection->SetDatabaseID(ReadLocalDatabaseID(fFile, ""));
  fConnection->SetAuthData(TDBAuthData::NewCredentials("admin", "station pw"));
  fForm->Load();
  EXPECT_TRUE(fForm->StationEdit()->isEnabled());
  EXPECT_TRUE(fForm->SelectStationButton()->isEnabled());
  fConnection->ConnectSync();
  ASSERT_EQ(fConnection->GetState(), dsConnected) << fConnection->GetErrorMessage();
  // The form is loaded again because Load is where this test expects it to take over the
  // connection's state. The same settings gave enabled fields before connecting, so the state
  // alone makes the difference.
  fForm->Load();
  EXPECT_FALSE(fForm->StationEdit()->isEnabled());
  EXPECT_FALSE(fForm->SelectStationButton()->isEnabled());
}

TEST_F(LocalDBConnectionDialog, TheInboxFolderIsPickedStartingAtTheInbox) {
  std::vector<std::pair<std::string, std::string>> asked;
  std::string answer = "/srv/audio/new inbox";
  // The lambda refers to this test's local variables, so changing answer changes what the next
  // call returns. It must not be called once the test body has ended.
  fForm->SetFolderChooser([&](const std::string& iCaption, const std::string& iStart) {
    asked.push_back({iCaption, iStart});
    return answer;
  });
  fForm->InboxEdit()->setText("/srv/audio/inbox");
  fForm->PickInboxFolder();
  answer.clear();  // cancelled
  fForm->PickInboxFolder();
  // The second start folder is the first answer, so the field had taken it over. The cancelled
  // second call then left it there.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {"Audio File Inbox", "/srv/audio/inbox"}, {"Audio File Inbox", "/srv/audio/new inbox"}}));
  EXPECT_EQ(fForm->InboxEdit()->text().toStdString(), "/srv/audio/new inbox");
}

TEST_F(LocalDBConnectionDialog, TheLoginIsTestedAndTheAdministratorPasswordChangedOnTheChosenFile) {
  NextFile = fFile;
  fForm->CreateNewDatabase();
  Texts();
  // From here on "first one" is the valid password, and the one chosen at the set-up no longer
  // works.
  ChangeDBAdminPassword(fInstance, OpenLocalDatabaseForSetup(fFile, ""), AdminPassword, "first one");

  struct TLoginCase {
    std::string User, Password, Told;
  };
  // The last case pairs a valid password with an unknown user. It is refused with the same words
  // as a wrong password, so the message does not tell which half was wrong.
  for (const auto& c : {TLoginCase{"admin", "first one", "Database login OK."},
                        TLoginCase{"admin", "wrong", "Access denied"}, TLoginCase{"nobody", "first one", "Access denied"}}) {
    fForm->UserEdit()->setText(QString::fromStdString(c.User));
    fForm->PasswordEdit()->setText(QString::fromStdString(c.Password));
    fForm->TestLogin();
    const auto told = Texts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(c.Told), std::string::npos) << c.User << "/" << c.Password << ": " << told[0];
  }

  struct TChangeCase {
    std::string Old, New, Repeat, Told;
    std::string Valid;  // the administrator's password afterwards
  };
  // The cases share one database, so their order counts: the first two must leave "first one"
  // valid, and the last one replaces it. A case placed after it would have to give "second" as the
  // old password.
  const TChangeCase changes[] = {
      {"first one", "second", "secnod", "The new passwords do not match.", "first one"},
      {"wrong", "second", "second", "Access denied", "first one"},
      {"first one", "second", "second", "Password changed successfully.", "second"},
  };
  for (const auto& c : changes) {
    fForm->OldAdminPasswordEdit()->setText(QString::fromStdString(c.Old));
    fForm->NewAdminPasswordEdit()->setText(QString::fromStdString(c.New));
    fForm->RepeatAdminPasswordEdit()->setText(QString::fromStdString(c.Repeat));
    fForm->ChangeAdminPassword();
    const auto told = Texts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(c.Told), std::string::npos) << told[0];
    // Checked in the file for the refused changes too, since a message alone would not show that
    // the old password still works.
    EXPECT_EQ(CheckDBAdminPassword(fInstance, OpenLocalDatabaseForSetup(fFile, ""), c.Valid), alGranted) << c.Told;
  }
}

TEST_F(LocalDBConnectionDialog, StoragesAreRedirectedToLocalFoldersByIDOrByTheirRetrievedNames) {
  // The lists are keyed by storage ID. ID 2 is used because "Jingles" gets that number later in
  // this test, which links the early rows to the retrieved ones.
  fConnection->SetOverrideLocations({{"2", "/mirror/jingles"}});
  fConnection->SetCacheLocations({{"2", "/cache/jingles"}});
  fForm->Load();
  auto rows = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < fForm->StorageList()->topLevelItemCount(); ++i)
      texts.push_back(fForm->StorageList()->topLevelItem(i)->text(0).toStdString() + "|" +
                      fForm->StorageList()->topLevelItem(i)->text(1).toStdString());
    return texts;
  };
  // Before a retrieval: the redirected storages by their IDs.
  EXPECT_EQ(rows(), (std::vector<std::string>{"2|/mirror/jingles"}));
  std::vector<std::string> shownNames, shownCaches;
  // One entry for each dialog that is to be accepted, used from the front. When the list is empty,
  // the runner cancels the dialog.
  std::vector<std::function<void(TDBStorageRedirectForm&)>> answers;
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    auto& form = dynamic_cast<TDBStorageRedirectForm&>(ioDialog);
    shownNames.push_back(form.NameEdit()->text().toStdString());
    shownCaches.push_back(form.CacheEdit()->text().toStdString());
    if (answers.empty()) return static_cast<int>(QDialog::Rejected);
    answers.front()(form);
    // Erased only after the call, because erasing destroys the function that would still be
    // running.
    answers.erase(answers.begin());
    return static_cast<int>(QDialog::Accepted);
  });
  // Clearing "Redirect to:" removes the row; the cache stays until it is cleared too.
  answers.push_back([](TDBStorageRedirectForm& ioForm) { ioForm.RedirectEdit()->clear(); });
  fForm->EditStorage(0);
  EXPECT_EQ(shownNames, (std::vector<std::string>{"2"}));
  EXPECT_EQ(shownCaches, (std::vector<std::string>{"/cache/jingles"}));
  // A redirection decides whether the row is listed at this stage; the cache folder alone does not
  // keep it, though it stays stored, as the saved lists show at the end.
  EXPECT_TRUE(rows().empty());

  // Retrieved from the chosen database, every storage has its row by name.
  NextFile = fFile;
  fForm->CreateNewDatabase();
  Texts();
  {
    // The new database has its storage "Music" (1); "Jingles" (2) is added.
    auto database = OpenLocalDatabaseForSetup(fFile, "");
    for (const char* name : {"Jingles"}) {
      auto add = database->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES (:n, :l)");
      add->SetStringByName("n", name);
      add->SetStringByName("l", std::string("/srv/") + name + "/");
      add->ExecuteUpdatePrepared();
    }
  }
  ChangeDBAdminPassword(fInstance, OpenLocalDatabaseForSetup(fFile, ""), AdminPassword, "mirror pw");
  fForm->UserEdit()->setText("admin");
  fForm->PasswordEdit()->setText("mirror pw");
  fForm->RetrieveStorageNames();
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  // The names have replaced the IDs, and nothing follows "Jingles|" because its redirection was
  // cleared above.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Music|", "Jingles|"}));
  answers.push_back([](TDBStorageRedirectForm& ioForm) {
    // The spaces must be gone in the row and in the saved list: " /mirror/music " becomes
    // "/mirror/music".
    ioForm.RedirectEdit()->setText(" /mirror/music ");
    ioForm.BackupEdit()->setText("/backup/music");
  });
  fForm->EditStorage(0);
  EXPECT_EQ(shownNames.back(), "Music");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Music|/mirror/music", "Jingles|"}));
  fForm->EditStorage(1);  // cancelled: nothing changes
  EXPECT_EQ(rows(), (std::vector<std::string>{"Music|/mirror/music", "Jingles|"}));

  // Saved, the connection holds the three lists as edited.
  fForm->OkClicked();
  using TList = std::map<std::string, std::string>;
  // Saved under the ID "1" although the list shows the name "Music". Keeping to IDs lets the
  // settings match the storages whether or not their names were retrieved.
  EXPECT_EQ(fConnection->GetOverrideLocations(), (TList{{"1", "/mirror/music"}}));
  EXPECT_EQ(fConnection->GetBackupLocations(), (TList{{"1", "/backup/music"}}));
  EXPECT_EQ(fConnection->GetCacheLocations(), (TList{{"2", "/cache/jingles"}}));

  // A wrong login says why and keeps the rows.
  fForm->PasswordEdit()->setText("wrong");
  fForm->RetrieveStorageNames();
  const auto told = Texts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Access denied"), std::string::npos) << told[0];
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(LocalDBConnectionDialog, SignInTradesAUsersPasswordForATokenThatThenSignsIn) {
  NextFile = fFile;
  fForm->CreateNewDatabase();
  Texts();
  AddDBTestUser(fInstance, OpenLocalDatabaseForSetup(fFile, ""), "anna", "pw", R"({"UserLevel":"DJ"})");
  // The cases run from refusals to success, because a success checks the token method and would
  // spoil the later expectation that it is unchecked. The built-in password is among the refusals,
  // as the set-up replaced it.
  struct TCase {
    std::string User, Password;
    bool Token;  // a token came
  } cases[] = {{"anna", "wrong", false}, {"admin", DBDefaultAdminPassword(fInstance), false}, {"anna", "pw", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User + "/" + c.Password);
    // A marker: a refused sign-in must leave "old" in the field, and a successful one must replace
    // it.
    fForm->TokenEdit()->setText("old");
    fForm->UserEdit()->setText("typed");  // the sign-in starts with the typed user
    std::string offered;
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto& form = dynamic_cast<TSignInForm&>(ioDialog);
      // Taken before SetUser overwrites it, so it holds what the form offered.
      offered = form.User();
      form.SetUser(c.User);
      form.SetPassword(c.Password);
      return static_cast<int>(QDialog::Accepted);
    });
    fForm->SignIn();
    EXPECT_EQ(offered, "typed");
    EXPECT_EQ(Texts().size(), c.Token ? 0u : 1u) << "a refusal says why";
    EXPECT_EQ(fForm->TokenEdit()->text() != "old", c.Token);
    EXPECT_EQ(fForm->TokenMethod()->isChecked(), c.Token);
  }
  // The token signs in by itself.
  fForm->UserEdit()->clear();
  // With user and password both empty, the token is all that is left for the login to succeed
  // with.
  fForm->PasswordEdit()->clear();
  fForm->TokenMethod()->setChecked(true);
  fForm->TestLogin();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Database login OK."}));
  // Cancelled, nothing changes.
  const QString token = fForm->TokenEdit()->text();
  TDBDialogRunnerScope cancel([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  fForm->SignIn();
  EXPECT_EQ(fForm->TokenEdit()->text(), token);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(LocalDBConnectionDialog, ChecksOnAFileThatIsGoneNeverMakeAnEmptyDatabaseThere) {
  NextFile = fFile;
  fForm->CreateNewDatabase();
  Texts();
  // The file is deleted while the form still holds its name, so each of the following calls meets
  // a path that was valid a moment ago.
  fs::remove(fFile);
  fForm->CheckSchema();
  fForm->TestLogin();
  fDialogs->MessageBoxAnswers = {mrYes};
  fForm->CheckIndices();
  // The schema check and the login test report the missing file at once, whereas the maintenance
  // task asks for confirmation first and fails after the Yes.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"File not found.", "File not found.",
                                               "Perform maintenance task? This may take a few minutes.",
                                               "File not found."}));
  // SQLite by default creates a missing file when it is opened for writing. The checks have to
  // look for the file beforehand, or an empty database would appear here.
  EXPECT_FALSE(fs::exists(fFile));
}

}  // namespace
}  // namespace skarvel
