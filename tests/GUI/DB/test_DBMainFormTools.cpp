// The database manager's tools on each engine: the clone, the SQL console,
// the user management and the database's settings, who may open them, and
// what they did, read back from the databases themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QAction>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "Classes/core/Clock.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/SQLDBConnection.h"
#include "DBAccessTestSupport.h"
#include "DBManagerTestSupport.h"
#include "DBItemListTestSupport.h"
#include "DBTestDatabase.h"
#include "Sql/SQLTestServers.h"
#include "Sql/SimpleSQL.h"
#include "Classes/text/Tools.h"
#include "DB/DBPermissions.h"
#include "DB/Library/DBLibraryClasses.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBSyncForm.h"
#include "GUI/DB/FuzzyCompareFilenamesForm.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/ProgressWindowWatch.h"
#include "GUI/Framework/SimpleAuthForms.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/Modules.h"

namespace skarvel {
namespace {

class DBMainFormTools : public DBAccessOnEngine, protected test::TDBDialogAnswers {
 protected:
  // A new access of the user.
  std::shared_ptr<TBaseSQLDBAccess> Login(const std::string& iUser = DB_ADMIN_USER,
                                          const std::string& iPassword = DB_ADMIN_PASSWORD) {
    return Access(TDBAuthData::NewCredentials(iUser, iPassword));
  }
  int Count(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? static_cast<int>(rows->GetInt(1)) : -1;
  }
  std::string ConfigValue(const std::string& iName) {
    auto query = fConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
    query->SetStringByName("name", iName);
    auto rows = query->ExecuteQueryPrepared();
    return rows->First() ? rows->GetMemo(1) : std::string("(none)");
  }
  static std::vector<std::string> Captions(const QMenu* iMenu) {
    std::vector<std::string> captions;
    for (QAction* a : iMenu->actions())
      if (!a->isSeparator()) captions.push_back(a->text().toStdString());
    return captions;
  }
  static QMenu* MenuOf(QMainWindow& iForm, const QString& iCaption) {
    for (QAction* a : iForm.menuBar()->actions())
      if (a->text() == iCaption) return a->menu();
    return nullptr;
  }

  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TDatabaseList> fDatabases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
};

INSTANTIATE_TEST_SUITE_P(Engines, DBMainFormTools, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBMainFormTools, TheMenusHoldTheirToolsInOrder) {
  TDBMainForm form(fInstance, Login());
  QMenu* database = MenuOf(form, "&Database");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(form.menuBar()->actions().value(0)->menu(), database);
  EXPECT_EQ(Captions(database), (std::vector<std::string>{"Export", "Import...", "Synchronize", "Run Script...", "Exit"}));
  EXPECT_EQ(Captions(database->actions()[0]->menu()),
            (std::vector<std::string>{"Export Entire Library...", "Export Current View...", "Export Selection...",
                                      "Clone database..."}));
  QMenu* administration = MenuOf(form, "&Administration");
  ASSERT_NE(administration, nullptr);
  EXPECT_EQ(Captions(administration),
            (std::vector<std::string>{"Manage Templates...", "Advertising Settings...", "Users and Groups...",
                                      "Configuration...", "All Configuration Values..."}));
  // Without the advertising module's windows its settings are not offered.
  EXPECT_FALSE(form.AdvertisingSettingsAction()->isVisible());
  QMenu* help = MenuOf(form, "&Help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(Captions(help),
            (std::vector<std::string>{"System Log", "SQL Console", "Dark Mode", "Check for Updates", "About..."}));
  // The administration comes right before the help.
  const auto bar = form.menuBar()->actions();
  EXPECT_EQ(bar.indexOf(administration->menuAction()) + 1, bar.indexOf(help->menuAction()));
  EXPECT_TRUE(form.UpdateCheckAction()->isVisible());
  // Inside the playout the playout checks for updates.
  QWidget playout;
  TDBMainForm sub(fInstance, Login(), &playout);
  EXPECT_FALSE(sub.UpdateCheckAction()->isVisible());
}

// The tools that hand out the database's own SQL, and its settings, are the
// administrator's: below, they stay disabled and, called all the same, say
// so and open nothing, and the database is left as it was.
TEST_P(DBMainFormTools, OnlyTheAdministratorReachesTheTools) {
  const struct {
    const char* User;
    const char* Permissions;
    bool Admin;
  } cases[] = {
      {"reader", R"({"UserLevel":"ReadOnly","GeneralPermissions":"All","LibraryPermissions":"All"})", false},
      {"boss", R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})", false},
      {"chief", R"({"UserLevel":"Admin","GeneralPermissions":"All","LibraryPermissions":"All"})", true},
  };
  for (const auto& c : cases) AddDBTestUser(fInstance, fConnection, c.User, "pw", c.Permissions);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    TDBMainForm form(fInstance, Login(c.User, "pw"));
    form.show();
    EXPECT_TRUE(form.CloneAction()->isVisible());
    EXPECT_TRUE(form.SQLConsoleAction()->isVisible());
    EXPECT_EQ(form.CloneAction()->isEnabled(), c.Admin);
    EXPECT_EQ(form.SQLConsoleAction()->isEnabled(), c.Admin);
    EXPECT_EQ(form.UsersAction()->isVisible(), c.Admin);
    EXPECT_EQ(form.ConfigurationAction()->isEnabled(), c.Admin);
    EXPECT_TRUE(form.UpdateCheckAction()->isVisible());
    if (c.Admin) continue;
    fDialogs->MessageBoxes.clear();
    fUnexpected.clear();
    Answer({});
    form.OpenSQLConsole();
    form.CloneDatabaseCommand();
    form.EditDatabaseConfiguration();
    form.OpenUserManagement();
    EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 3u);
    for (const auto& box : fDialogs->MessageBoxes) EXPECT_NE(box.Text.find("Admin"), std::string::npos) << box.Text;
  }
}

TEST_P(DBMainFormTools, TheSQLConsoleRunsStatementsOnTheDatabase) {
  TDBMainForm form(fInstance, Login());
  Answer({[&](QDialog& iDialog) {
    auto* console = dynamic_cast<TDBSQLConsoleForm*>(&iDialog);
    EXPECT_NE(console, nullptr);
    if (!console) return static_cast<int>(QDialog::Rejected);
    EXPECT_EQ(console->windowTitle(), "SQL Console");
    struct {
      const char* Statement;
      bool Succeeds;
      const char* Status;
    } steps[] = {
        {"INSERT INTO stations (name) VALUES ('Console');", true, "1 rows affected"},
        {"UPDATE stations SET name = 'Night' WHERE name = 'Console'", true, "1 rows affected"},
        {"  select idx, name FROM stations ORDER BY idx ;", true, "3 rows"},
        {"SELECT * FROM nowhere", false, "Error: "},
        {"   ", false, ""},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.Statement);
      console->StatementEdit()->setPlainText(step.Statement);
      EXPECT_EQ(console->ExecuteEditor(), step.Succeeds);
      EXPECT_EQ(console->StatusLabel()->text().toStdString().rfind(step.Status, 0), 0u)
          << console->StatusLabel()->text().toStdString();
      if (std::string(step.Statement).find("idx, name") == std::string::npos) {
        EXPECT_EQ(console->ResultTable()->rowCount(), 0);
        continue;
      }
      QTableWidget* table = console->ResultTable();
      if (table->rowCount() != 3 || table->columnCount() != 2) {
        ADD_FAILURE() << table->rowCount() << " rows, " << table->columnCount() << " columns";
        continue;
      }
      EXPECT_EQ(table->horizontalHeaderItem(1)->text().toLower(), "name");
      EXPECT_EQ(table->item(2, 1)->text(), "Night");
    }
    return static_cast<int>(QDialog::Accepted);
  }});
  form.OpenSQLConsole();
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations WHERE name = 'Night'"), 1);
}

// "Save results...": every row of the last query, the values that need it
// quoted; after a statement that answered no rows the file is empty.
TEST_P(DBMainFormTools, TheSQLConsoleSavesTheRowsAsCommaText) {
  for (const char* name : {"Plain", "With blank", "Comma, too", "Say \"hi\""}) {
    auto insert = fConnection->PrepareStatement("INSERT INTO stations (name) VALUES (:n)");
    insert->SetStringByName("n", name);
    insert->ExecuteUpdatePrepared();
  }
  const std::string file = fInstance.GetRootFolder() + "rows.csv";
  const auto read = [](const std::string& iFile) {
    std::ifstream in(iFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string saved, savedEmpty;
  bool savedAfterUpdate = false;
  Answer({[&](QDialog& iDialog) {
    auto* console = dynamic_cast<TDBSQLConsoleForm*>(&iDialog);
    if (!console) return static_cast<int>(QDialog::Rejected);
    EXPECT_TRUE(console->Execute("SELECT name, NULL, 7 FROM stations WHERE name <> '' ORDER BY idx"));
    EXPECT_TRUE(console->SaveResults(file));
    saved = read(file);
    EXPECT_TRUE(console->Execute("UPDATE stations SET name = name WHERE name = 'Plain'"));
    savedAfterUpdate = console->SaveResults(file);
    savedEmpty = read(file);
    // A folder that is not there: said, nothing written.
    EXPECT_FALSE(console->SaveResults(fInstance.GetRootFolder() + "missing/rows.csv"));
    EXPECT_EQ(console->StatusLabel()->text().toStdString().rfind("Error: ", 0), 0u);
    return static_cast<int>(QDialog::Accepted);
  }});
  TDBMainForm form(fInstance, Login());
  form.OpenSQLConsole();
  EXPECT_EQ(fAnswered, 1u);
  // The database's own stations come first, then these.
  const std::string ours = "Plain,,7\n\"With blank\",,7\n\"Comma, too\",,7\n\"Say \"\"hi\"\"\",,7\n";
  ASSERT_GE(saved.size(), ours.size());
  EXPECT_EQ(saved.substr(saved.size() - ours.size()), ours);
  EXPECT_TRUE(savedAfterUpdate);
  EXPECT_EQ(savedEmpty, "");
}

// The clone goes into a file here (from the server engines a copy across
// engines), with its progress in the status bar: the bar runs to its end
// while the window is disabled, and afterwards all is as before.
TEST_P(DBMainFormTools, CloneCopiesTheDatabaseWithItsProgressInTheStatusBar) {
  FillDBListTestLibrary(fConnection, 40);
  const std::string target = fInstance.GetRootFolder() + "copy.skdb";
  TDBMainForm form(fInstance, Login());
  form.show();
  form.StatusLabel()->setText("Ready");
  std::vector<std::pair<int, bool>> shown;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged, [&](int iValue) {
    shown.emplace_back(iValue, form.isEnabled());
  });
  bool barVisible = false;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged,
                   [&] { barVisible = barVisible || form.ProgressBar()->isVisible(); });
  Answer({[&](QDialog& iDialog) {
            auto& clone = dynamic_cast<TDBCloneForm&>(iDialog);
            EXPECT_EQ(clone.windowTitle(), "Clone Database");
            clone.SetTargetKind(0);
            return static_cast<int>(QDialog::Accepted);  // no file yet: asked again
          },
          [&](QDialog& iDialog) {
            auto& clone = dynamic_cast<TDBCloneForm&>(iDialog);
            clone.DatabaseEdit()->setText(QString::fromStdString(target));
            clone.HistoryBox()->setChecked(false);
            return static_cast<int>(QDialog::Accepted);
          }});
  form.CloneDatabaseCommand();
  EXPECT_EQ(fAnswered, 2u);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Please enter the target file.");
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "The database was cloned.");

  auto copy = TLocalSQLDBConnection::CreateConnection(target, "", "");
  auto rows = copy->PrepareStatement("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), Count("SELECT COUNT(*) FROM items"));
  EXPECT_EQ(rows->GetInt(1), 40);

  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(barVisible);
  EXPECT_EQ(shown.back().first, 1000);
  // From the first step on (the bar's reset comes first) the window is disabled.
  for (const auto& [value, enabled] : shown) {
    if (value > 0) {
      EXPECT_FALSE(enabled) << value;
    }
  }
  EXPECT_TRUE(form.isEnabled());
  EXPECT_FALSE(form.ProgressBar()->isVisible());
  EXPECT_EQ(form.StatusLabel()->text(), "Ready");
}

// A clone that fails shows the reason with the password typed for the
// target out of sight, even where the reason quotes it (here the target's
// name holds it, and the server names the database it lacks), and leaves the
// window as before. The target is the PostgreSQL test server.
TEST_P(DBMainFormTools, AFailedCloneShowsWhyWithoutThePassword) {
  const std::string server = SQLTestServerDefinition(SQLTestPG);
  if (server.empty()) GTEST_SKIP() << SQLTestSkipReason(SQLTestPG);
  const TSQLConnectionDefinition pg(server);
  const std::string password = pg.Get("Password");
  ASSERT_FALSE(password.empty());
  TDBMainForm form(fInstance, Login());
  form.show();
  form.StatusLabel()->setText("Ready");
  Answer({[&](QDialog& iDialog) {
    auto& clone = dynamic_cast<TDBCloneForm&>(iDialog);
    clone.SetTargetKind(1);
    EXPECT_EQ(clone.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(clone.PortEdit()->text(), "5432");
    clone.HostEdit()->setText(QString::fromStdString(pg.Get("Server")));
    clone.PortEdit()->setText(QString::fromStdString(pg.Get("Port")));
    clone.DatabaseEdit()->setText(QString::fromStdString(LowerCaseASCII("nodb_" + password)));
    clone.UserEdit()->setText(QString::fromStdString(pg.Get("User_name")));
    clone.PasswordEdit()->setText(QString::fromStdString(password));
    return static_cast<int>(QDialog::Accepted);
  }});
  form.CloneDatabaseCommand();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  const std::string text = fDialogs->MessageBoxes[0].Text;
  EXPECT_EQ(text.rfind("Error cloning the database: ", 0), 0u) << text;
  EXPECT_NE(text.find("nodb_********"), std::string::npos) << text;
  EXPECT_EQ(LowerCaseASCII(text).find(LowerCaseASCII(password)), std::string::npos) << text;
  EXPECT_TRUE(form.isEnabled());
  EXPECT_FALSE(form.ProgressBar()->isVisible());
  EXPECT_EQ(form.StatusLabel()->text(), "Ready");
}

TEST_P(DBMainFormTools, TheConfigurationStoresWhatOKChangedAndNothingOnCancel) {
  auto access = Login();
  TDBMainForm form(fInstance, access);
  auto edit = [&](const char* iName, const char* iValue) {
    return [=](QDialog& iDialog) {
      auto& config = dynamic_cast<TDBAdminConfigForm&>(iDialog);
      EXPECT_EQ(config.windowTitle(), "All Configuration Values");
      QTableWidget* table = config.Table();
      // The database's identity is shown, not edited; no secret is shown.
      for (int row = 0; row < table->rowCount(); ++row) {
        const std::string name = table->item(row, 0)->text().toStdString();
        EXPECT_NE(name, "adminpassword");
        EXPECT_FALSE(table->item(row, 0)->flags() & Qt::ItemIsEditable) << name;
        const bool fixed = name == "dbid" || name == "schemaversion";
        EXPECT_EQ(static_cast<bool>(table->item(row, 1)->flags() & Qt::ItemIsEditable), !fixed) << name;
        if (fixed) table->item(row, 1)->setText("tampered");
      }
      config.AddRow();
      table->item(table->rowCount() - 1, 0)->setText(iName);
      table->item(table->rowCount() - 1, 1)->setText(iValue);
      return static_cast<int>(QDialog::Accepted);
    };
  };
  const std::string dbid = ConfigValue("dbid");
  Answer({edit("WeekReference", "2024-01-01")});
  form.EditAllConfigValues();
  EXPECT_EQ(ConfigValue("WeekReference"), "2024-01-01");
  EXPECT_EQ(access->GetConfigValue("WeekReference", ""), "2024-01-01");
  EXPECT_EQ(ConfigValue("dbid"), dbid);
  EXPECT_EQ(ConfigValue("schemaversion"), "25");

  // Cancel stores nothing.
  Answer({[&](QDialog& iDialog) {
    edit("WeekReference", "1999-01-01")(iDialog);
    return static_cast<int>(QDialog::Rejected);
  }});
  form.EditAllConfigValues();
  EXPECT_EQ(ConfigValue("WeekReference"), "2024-01-01");
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageBoxes[0].Text;
}

TEST_P(DBMainFormTools, UsersAndGroupsShowsTheDatabasesOwnUsers) {
  AddDBTestUser(fInstance, fConnection, "reader", "pw", R"({"UserLevel":"ReadOnly"})");
  TDBMainForm form(fInstance, Login());
  std::vector<std::string> users;
  Answer({[&](QDialog& iDialog) {
    auto& management = dynamic_cast<TSimpleAuthConfigForm&>(iDialog);
    for (int i = 0; i < management.UserList()->topLevelItemCount(); ++i)
      users.push_back(management.UserList()->topLevelItem(i)->text(0).toStdString());
    return static_cast<int>(QDialog::Accepted);
  }});
  form.OpenUserManagement();
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_NE(std::find(users.begin(), users.end(), "reader"), users.end());
}

// "But not older than" under the hour playlists and the play log: unticked
// with the day 30 days before today; choosing a day ticks it; the clone gets
// the day (its start) only while the box is ticked.
TEST(DBCloneLimits, ADayChosenOrTickedLimitsThePlaylistsOrThePlayLog) {
  TClockScope clock(std::make_shared<TVirtualClock>(45352.75));  // 2024-03-01 18:00
  const struct {
    const char* Name;
    std::function<void(TDBCloneForm&)> Do;
    TDateTime Playlists, History;
  } cases[] = {
      {"untouched", [](TDBCloneForm&) {}, 0, 0},
      {"a playlist day chosen",
       [](TDBCloneForm& f) { f.PlaylistsLimitDate()->setDate(QDate(2024, 2, 10)); }, 45332, 0},
      {"the play log's box ticked", [](TDBCloneForm& f) { f.HistoryLimitBox()->setChecked(true); }, 0, 45322},
      {"a day chosen, then the box unticked",
       [](TDBCloneForm& f) {
         f.HistoryLimitDate()->setDate(QDate(2023, 12, 24));
         f.HistoryLimitBox()->setChecked(false);
       },
       0, 0},
  };
  for (const auto& c : cases) {
    TDBCloneForm form(nullptr);
    EXPECT_FALSE(form.PlaylistsLimitBox()->isChecked()) << c.Name;
    EXPECT_FALSE(form.HistoryLimitBox()->isChecked()) << c.Name;
    EXPECT_EQ(form.PlaylistsLimitDate()->date(), QDate(2024, 1, 31)) << c.Name;
    EXPECT_EQ(form.HistoryLimitDate()->date(), QDate(2024, 1, 31)) << c.Name;
    c.Do(form);
    const TDBCloneOptions options = form.Options();
    EXPECT_EQ(options.PlaylistLimit, c.Playlists) << c.Name;
    EXPECT_EQ(options.HistoryLimit, c.History) << c.Name;
    EXPECT_TRUE(options.IncludePlaylist && options.IncludeHistory) << c.Name;
  }
}

// The station and sub-playlist lists as typed into "Edit Permissions".
TEST(DBPermissionLists, SplitAtBlanksOrACommaWithBlanksAround) {
  const struct {
    const char* Text;
    std::vector<std::string> Entries;
  } cases[] = {
      {"1, 3 5", {"1", "3", "5"}},
      {"", {}},
      {"7", {"7"}},
      {"1 ,\t2", {"1", "2"}},  // blanks, a comma and blanks are one separator
      {"1,,2", {"1", "", "2"}},  // two commas: an empty entry between them
      {" 4", {"", "4"}},         // text before a leading separator: an empty first entry
      {"4 5  ", {"4", "5"}},
      {"12a,b7", {"12a", "b7"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitDBPermissionList(c.Text), c.Entries) << c.Text;
}

// The permissions stored for a user, as the database core reads them.
TDBPermissions StoredPermissions(const ISQLConnectionPtr& iConnection, const std::string& iUser) {
  auto query = iConnection->PrepareStatement(
      "SELECT s.permissions FROM auth_user_scopes s JOIN auth_users u ON u.id=s.user_id WHERE u.name=:name");
  query->SetStringByName("name", iUser);
  auto rows = query->ExecuteQueryPrepared();
  TDBPermissions permissions;
  if (rows->Next()) permissions.FromString(rows->GetString(1));
  return permissions;
}

// The user editor's permission button opens "Edit Permissions" over the
// user's stored permissions; OK there and in the user editor stores what
// was chosen, Cancel there leaves them as they were.
TEST_P(DBMainFormTools, UsersAndGroupsEditsAUsersPermissionsInTheDatabasesOwnEditor) {
  AddDBTestUser(fInstance, fConnection, "reader", "pw",
                R"({"UserLevel":"DJ","GeneralPermissions":["DownloadFiles"],"LibraryPermissions":["EditItems"],)"
                R"("Stations":"2,4"})");
  const TDBPermissions before = StoredPermissions(fConnection, "reader");
  ASSERT_EQ(before.UserLevel, dbulDJ);
  ASSERT_EQ(before.Stations, (std::vector<std::string>{"2", "4"}));
  TDBMainForm form(fInstance, Login());
  struct TCase {
    bool Confirm;
    TDBUserLevel Level;
    std::vector<std::string> Stations;
    TDBGeneralPermissions General;
    TDBLibraryPermissions Library;
  };
  const TCase cases[] = {
      {false, dbulDJ, {"2", "4"}, {gpDownloadFiles}, {lpEditItems}},
      {true, dbulManager, {"1", "3", "5"}, {gpDeleteFiles}, {lpAddItems, lpMoveFolders}},
  };
  for (const TCase& c : cases) {
    std::string shownLevel, shownStations;
    bool shownEditTicked = false;
    Answer({
        [&](QDialog& iDialog) {  // "User Management": the reader's editor
          auto& management = dynamic_cast<TSimpleAuthConfigForm&>(iDialog);
          for (int i = 0; i < management.UserList()->topLevelItemCount(); ++i)
            if (management.UserList()->topLevelItem(i)->text(0) == "reader")
              management.UserList()->setCurrentItem(management.UserList()->topLevelItem(i));
          management.EditUser();
          return static_cast<int>(QDialog::Accepted);
        },
        [&](QDialog& iDialog) {  // the user's editor: its permission button
          auto& editor = dynamic_cast<TSimpleAuthConfigUserForm&>(iDialog);
          EXPECT_TRUE(editor.PermissionsButton()->isEnabled());
          editor.PermissionsButton()->click();
          EXPECT_TRUE(editor.Submit());
          return static_cast<int>(QDialog::Accepted);
        },
        [&](QDialog& iDialog) {  // "Edit Permissions"
          auto& editor = dynamic_cast<TDBPermissionsConfigForm&>(iDialog);
          EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Permissions");
          shownLevel = editor.LevelBox()->currentText().toStdString();
          shownStations = editor.StationsEdit()->text().toStdString();
          shownEditTicked = editor.LibraryList()->item(lpEditItems)->checkState() == Qt::Checked;
          editor.LevelBox()->setCurrentIndex(dbulManager);
          editor.StationsEdit()->setText("1, 3 5");
          editor.GeneralList()->item(gpDownloadFiles)->setCheckState(Qt::Unchecked);
          editor.GeneralList()->item(gpDeleteFiles)->setCheckState(Qt::Checked);
          editor.LibraryList()->item(lpEditItems)->setCheckState(Qt::Unchecked);
          editor.LibraryList()->item(lpAddItems)->setCheckState(Qt::Checked);
          editor.LibraryList()->item(lpMoveFolders)->setCheckState(Qt::Checked);
          return static_cast<int>(c.Confirm ? QDialog::Accepted : QDialog::Rejected);
        },
    });
    form.OpenUserManagement();
    EXPECT_EQ(fAnswered, 3u) << c.Confirm;
    EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();
    // What the editor showed is what was stored before.
    EXPECT_EQ(shownLevel, "DJ");
    EXPECT_EQ(shownStations, "2 4");
    EXPECT_TRUE(shownEditTicked);
    const TDBPermissions after = StoredPermissions(fConnection, "reader");
    EXPECT_EQ(after.UserLevel, c.Level) << c.Confirm;
    EXPECT_EQ(after.Stations, c.Stations) << c.Confirm;
    EXPECT_TRUE(after.SubPlaylists.empty());
    EXPECT_EQ(after.GeneralPermissions.Bits(), c.General.Bits()) << c.Confirm;
    EXPECT_EQ(after.LibraryPermissions.Bits(), c.Library.Bits()) << c.Confirm;
    if (c.Confirm) break;  // the next run would show the new values
  }
}

// A second of silence as a WAV file: what a storage scan takes for audio.
void WriteSilentWAV(const std::filesystem::path& iPath) {
  std::filesystem::create_directories(iPath.parent_path());
  std::ofstream out(iPath, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = 8000 * 2;
  out << "RIFF";
  u32(36 + data);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  out << "data";
  u32(data);
  out << std::string(data, '\0');
}

// "Synchronize" lists the storages, opens one window per storage, and the
// window imports the selected new files and deletes, after the question,
// the selected items whose file is gone: read back from the database.
// Escape closes the window; the manager forgets it and a new one scans again.
TEST_P(DBMainFormTools, TheStorageSynchronisationImportsAndDeletesWhatIsSelected) {
  const std::string folder = fInstance.GetRootFolder() + "storage/";
  WriteSilentWAV(folder + "a.wav");
  WriteSilentWAV(folder + "Sub/b.wav");
  for (const char* sql : {"INSERT INTO storages (name, defaultLocation) VALUES ('Remote', 'http://example.invalid/m/')",
                          "INSERT INTO items (title, type, duration, storage, filename, xmltype) "
                          "VALUES ('Gone', 'Music', 1, 1, 'gone.wav', 'File')"})
    fConnection->PrepareStatement(sql)->ExecuteUpdatePrepared();
  AddDBTestUser(fInstance, fConnection, "reader", "pw", R"({"UserLevel":"ReadOnly","LibraryPermissions":"All"})");
  {
    TDBMainForm readerForm(fInstance, Login("reader", "pw"));
    EXPECT_FALSE(readerForm.SyncMenu()->menuAction()->isEnabled());
    EXPECT_EQ(readerForm.OpenStorageSync("1"), nullptr);
    EXPECT_TRUE(readerForm.SyncForms().empty());
  }
  fDialogs->MessageBoxes.clear();

  TDBMainForm form(fInstance, Login());
  EXPECT_TRUE(form.SyncMenu()->menuAction()->isEnabled());
  std::vector<std::pair<std::string, bool>> entries;
  QAction* music = nullptr;
  for (QAction* a : form.SyncMenu()->actions())
    if (!a->isSeparator()) {
      entries.emplace_back(a->text().toStdString(), a->isEnabled());
      if (a->text().startsWith("Music")) music = a;
    }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{
                         {"Music - " + folder.substr(0, folder.size() - 1), true}, {"Remote", false}}));
  ASSERT_NE(music, nullptr);
  music->trigger();
  ASSERT_EQ(form.SyncForms().size(), 1u);
  QPointer<TDBSyncForm> sync = form.SyncForms()[0];
  EXPECT_EQ(sync->StorageID(), "1");
  ASSERT_TRUE(test::WaitForGUI([&] { return sync->Scanned(); }));
  auto texts = [](QListWidget* iList) {
    std::vector<std::string> names;
    for (int i = 0; i < iList->count(); ++i) names.push_back(iList->item(i)->text().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(texts(sync->NewFiles()), (std::vector<std::string>{"Sub/b.wav", "a.wav"}));
  const std::string goneID = std::to_string(Count("SELECT idx FROM items WHERE filename = 'gone.wav'"));
  EXPECT_EQ(texts(sync->MissingFiles()), (std::vector<std::string>{"gone.wav (" + goneID + ")"}));

  // Only the selected file joins the library.
  const auto found = sync->NewFiles()->findItems("a.wav", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  found[0]->setSelected(true);
  EXPECT_EQ(sync->ImportSelected(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE filename = 'a.wav'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE filename LIKE '%b.wav'"), 0);
  EXPECT_EQ(texts(sync->NewFiles()), (std::vector<std::string>{"Sub/b.wav"}));

  // "No" keeps the item, "Yes" deletes it.
  sync->MissingFiles()->item(0)->setSelected(true);
  fDialogs->MessageBoxAnswers = {mrNo};
  EXPECT_EQ(sync->DeleteSelected(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE title = 'Gone'"), 1);
  fDialogs->MessageBoxAnswers = {mrYes};
  EXPECT_EQ(sync->DeleteSelected(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE title = 'Gone'"), 0);
  EXPECT_TRUE(texts(sync->MissingFiles()).empty());

  // The same storage again brings its window forward.
  music->trigger();
  EXPECT_EQ(form.SyncForms().size(), 1u);
  EXPECT_EQ(form.SyncForms()[0], sync.data());

  // Escape closes and frees it; the manager forgets it, and the next
  // window scans again and finds what the first one left.
  QTest::keyClick(sync.data(), Qt::Key_Escape);
  ASSERT_TRUE(test::WaitForGUI([&] { return sync.isNull(); }));
  EXPECT_TRUE(form.SyncForms().empty());
  TDBSyncForm* second = form.OpenStorageSync("1");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(test::WaitForGUI([&] { return second->Scanned(); }));
  EXPECT_EQ(texts(second->NewFiles()), (std::vector<std::string>{"Sub/b.wav"}));
  EXPECT_TRUE(texts(second->MissingFiles()).empty());
}

// Files that were moved or renamed get back to their items: one pair joined
// by hand, the rest paired by name in "Compare Filenames" at the distance
// its slider allows (each comparison under "Calculating...", the joins
// under "Updating..."); Cancel joins nothing. Read back from the database.
TEST_P(DBMainFormTools, TheStorageSynchronisationJoinsRenamedFilesToTheirItems) {
  const std::string folder = fInstance.GetRootFolder() + "storage/";
  for (const char* name : {"New/Track 1.wav", "New/JINGLE.wav", "Other.wav", "Unrelated Song.wav"})
    WriteSilentWAV(folder + name);
  for (const char* name : {"Old/Track 01.wav", "Old/Jingle.wav", "Gone.wav", "Deleted Forever.wav"}) {
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO items (title, type, duration, storage, filename, xmltype) VALUES ('T', 'Music', 1, 1, :f, 'File')");
    insert->SetStringByName("f", name);
    insert->ExecuteUpdatePrepared();
  }
  auto idOf = [&](const std::string& iFilename) {
    auto query = fConnection->PrepareStatement("SELECT idx FROM items WHERE filename=:f");
    query->SetStringByName("f", iFilename);
    auto rows = query->ExecuteQueryPrepared();
    return rows->First() ? rows->GetString(1) : std::string("(none)");
  };
  const std::string track = idOf("Old/Track 01.wav"), jingle = idOf("Old/Jingle.wav"), gone = idOf("Gone.wav");

  TDBMainForm form(fInstance, Login());
  TDBSyncForm* sync = form.OpenStorageSync("1");
  ASSERT_NE(sync, nullptr);
  ASSERT_TRUE(test::WaitForGUI([&] { return sync->Scanned(); }));
  auto texts = [](QListWidget* iList) {
    std::vector<std::string> names;
    for (int i = 0; i < iList->count(); ++i) names.push_back(iList->item(i)->text().toStdString());
    return names;
  };
  EXPECT_EQ(texts(sync->MissingFiles()),
            (std::vector<std::string>{"Deleted Forever.wav (" + idOf("Deleted Forever.wav") + ")", "Gone.wav (" + gone +
                                          ")", "Old/Jingle.wav (" + jingle + ")", "Old/Track 01.wav (" + track + ")"}));

  // By hand: exactly one row of each list.
  EXPECT_FALSE(sync->JoinButton()->isEnabled());
  EXPECT_FALSE(sync->RepairButton()->isEnabled());
  sync->NewFiles()->findItems("Other.wav", Qt::MatchExactly)[0]->setSelected(true);
  EXPECT_FALSE(sync->JoinButton()->isEnabled());
  EXPECT_FALSE(sync->JoinSelected());
  sync->MissingFiles()->findItems("Gone.wav", Qt::MatchStartsWith)[0]->setSelected(true);
  ASSERT_TRUE(sync->JoinButton()->isEnabled());
  EXPECT_TRUE(sync->RepairButton()->isEnabled());
  sync->JoinButton()->click();
  EXPECT_EQ(idOf("Other.wav"), gone);
  EXPECT_EQ(texts(sync->NewFiles()), (std::vector<std::string>{"New/JINGLE.wav", "New/Track 1.wav", "Unrelated Song.wav"}));
  EXPECT_EQ(sync->MissingFiles()->count(), 3);

  // Cancel in "Compare Filenames" joins nothing.
  std::vector<std::string> shown;
  Answer({[&](QDialog& ioDialog) {
    auto* compare = dynamic_cast<TFuzzyCompareFilenamesForm*>(&ioDialog);
    if (!compare) return static_cast<int>(QDialog::Rejected);
    shown.push_back(ioDialog.windowTitle().toStdString());
    return static_cast<int>(QDialog::Rejected);
  }});
  test::TProgressWindowWatch progress;
  EXPECT_EQ(sync->AutoRepair(), 0);
  EXPECT_EQ(shown, std::vector<std::string>{"Compare Filenames"});
  EXPECT_EQ(progress.Shown, std::vector<std::string>{"Calculating..."});
  EXPECT_EQ(idOf("Old/Jingle.wav"), jingle);

  // At 0 only the names that differ in letter case pair; at 1 also the
  // track number written without its 0. The song nothing is like stays.
  std::vector<std::string> atZero, atOne, newLeft, oldLeft;
  bool okAtZero = false;
  Answer({[&](QDialog& ioDialog) {
    auto* compare = dynamic_cast<TFuzzyCompareFilenamesForm*>(&ioDialog);
    if (!compare) return static_cast<int>(QDialog::Rejected);
    atZero = texts(compare->MatchingList());
    okAtZero = compare->OkButton()->isEnabled();
    compare->AccuracySlider()->setValue(1);
    atOne = texts(compare->MatchingList());
    newLeft = texts(compare->NewList());
    oldLeft = texts(compare->OldList());
    return compare->OkButton()->isEnabled() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
  }});
  progress.Shown.clear();
  // The selection does not restrict the comparison.
  sync->NewFiles()->item(0)->setSelected(true);
  sync->MissingFiles()->item(0)->setSelected(true);
  ASSERT_TRUE(sync->RepairButton()->isEnabled());
  sync->RepairButton()->click();
  EXPECT_EQ(progress.Shown, (std::vector<std::string>{"Calculating...", "Calculating...", "Updating..."}));
  EXPECT_EQ(atZero, std::vector<std::string>{"New/JINGLE.wav -> Old/Jingle.wav"});
  EXPECT_TRUE(okAtZero);
  EXPECT_EQ(atOne, (std::vector<std::string>{"New/JINGLE.wav -> Old/Jingle.wav", "New/Track 1.wav -> Old/Track 01.wav"}));
  EXPECT_EQ(newLeft, std::vector<std::string>{"Unrelated Song.wav"});
  EXPECT_EQ(oldLeft, std::vector<std::string>{"Deleted Forever.wav"});
  EXPECT_EQ(idOf("New/JINGLE.wav"), jingle);
  EXPECT_EQ(idOf("New/Track 1.wav"), track);
  EXPECT_EQ(texts(sync->NewFiles()), std::vector<std::string>{"Unrelated Song.wav"});
  EXPECT_EQ(sync->MissingFiles()->count(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 4);
  EXPECT_TRUE(fUnexpected.empty());

  // A scan of its own agrees.
  progress.Shown.clear();
  ASSERT_TRUE(sync->Scan());
  EXPECT_EQ(progress.Shown, std::vector<std::string>{"Scanning..."});
  EXPECT_EQ(sync->StatusLabel()->text().toStdString(), "Scan complete, 1 files are new, 1 are missing.");
  EXPECT_EQ(texts(sync->NewFiles()), std::vector<std::string>{"Unrelated Song.wav"});
  EXPECT_EQ(sync->MissingFiles()->count(), 1);
}

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// The views in the skin's look: the folder tree after "Database" and
// "DatabaseTree", the list after "Database" and "DatabaseLibrary", the later
// section's keys winning; a change of the skin reaches the open window.
class DBMainFormSkin : public test::TDBManagerFixture {
 protected:
  static int PointSize(const QWidget* iWidget) { return iWidget->font().pointSize(); }
  static int TextHeight(const QFont& iBase, int iPointSize) {
    QFont font = iBase;
    font.setPointSize(iPointSize);
    return QFontMetrics(font).height();
  }
};

TEST_F(DBMainFormSkin, TheViewsTakeTheirSectionsAndFollowTheSkin) {
  {
    TDBMainForm plain(fInstance, fAccess);
    EXPECT_EQ(plain.BrowserNodeHeight(), 18);
    EXPECT_EQ(plain.ItemList()->verticalHeader()->defaultSectionSize(), 18);
    EXPECT_EQ(plain.ItemList()->font(), plain.font());
  }
  auto modules = std::make_shared<TModuleList>();
  fInstance.Provide<IModuleList>(modules);
  modules->Add(CreateInstanceObject<TCoreGUIModule>(fInstance));
  ISkinManagerPtr skin = GetInstanceSkinManager(fInstance);
  ASSERT_TRUE(skin);
  std::filesystem::create_directories(std::filesystem::path(skin->GetFilename()).parent_path());
  auto write = [&](const std::string& iText) {
    std::ofstream(skin->GetFilename(), std::ios::trunc) << iText;
    skin->Reload();
  };
  write("");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  const QFont base = form.font();
  const struct {
    const char* Skin;
    int TreePoints, TreeHeight;  // 0: the window's font / its text height + 7
    int ListPoints, ListHeight;
  } cases[] = {
      {"", 0, 0, 0, 0},
      {"[Database]\nFontSize=15\n", 15, 0, 15, 0},
      {"[Database]\nFontSize=15\nNodeHeight=40\n[DatabaseTree]\nNodeHeight=25\n[DatabaseLibrary]\nFontSize=9\n",
       15, 25, 9, 40},
      {"[DatabaseLibrary]\nNodeHeight=31\n", 0, 0, 0, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Skin);
    write(c.Skin);
    const int treePoints = c.TreePoints ? c.TreePoints : base.pointSize();
    const int listPoints = c.ListPoints ? c.ListPoints : base.pointSize();
    const int treeHeight = c.TreeHeight ? c.TreeHeight : TextHeight(base, treePoints) + 7;
    const int listHeight = c.ListHeight ? c.ListHeight : TextHeight(base, listPoints) + 7;
    ASSERT_TRUE(test::WaitForGUI([&] {
      return PointSize(form.Browser()) == treePoints && PointSize(form.ItemList()) == listPoints &&
             form.BrowserNodeHeight() == treeHeight &&
             form.ItemList()->verticalHeader()->defaultSectionSize() == listHeight;
    })) << PointSize(form.Browser()) << " " << PointSize(form.ItemList()) << " " << form.BrowserNodeHeight() << " "
        << form.ItemList()->verticalHeader()->defaultSectionSize();
    // The tree's rows are drawn that high.
    QTreeWidgetItem* first = form.Browser()->topLevelItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(form.Browser()->visualItemRect(first).height(), treeHeight);
  }
}

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// The library exports through the exporter chosen in "Select Export Format":
// the remembered one is offered first with its settings, another one starts
// from its own (here: with no file, it does not run), and an empty view or
// selection says so. What was exported is read back from the file.
class DBMainFormExport : public test::TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    test::RegisterDBLibraryTestClasses(fInstance);
  }
  std::string Section() { return "DBMainExport " + fAccess->GetDatabaseID(); }
  // Five items, and the CSV format remembered with its file, whose name this gives.
  std::string RememberCSVExport() {
    FillDBListTestLibrary(fConnection, 5);
    const std::string file = fInstance.GetRootFolder() + "library.csv";
    fInstance.Config->WriteString("preferences", Section(), "Class", "CSV");
    fInstance.Config->WriteString("preferences", Section(), "Filename", file);
    return file;
  }
  // The lines of the exported file that name one of the library's titles.
  int ItemLines(const std::string& iFile) {
    std::ifstream in(iFile);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("Title 0") != std::string::npos) ++lines;
    return lines;
  }
  // Answers "Select Export Format" with the line of this caption, noting the preselected one.
  TAnswer Choose(const QString& iCaption, QString& oPreselected) {
    return [iCaption, &oPreselected](QDialog& iDialog) {
      auto& select = dynamic_cast<TSelectSingleItemForm&>(iDialog);
      EXPECT_EQ(select.windowTitle(), "Select Export Format");
      const int shown = select.GetItemIndex();
      oPreselected = shown >= 0 ? select.List()->item(shown)->text() : QString();
      for (int i = 0; i < select.List()->count(); ++i)
        if (select.List()->item(i)->text() == iCaption) select.SetItemIndex(i);
      return static_cast<int>(QDialog::Accepted);
    };
  }
};

// The visible progress windows of that title.
std::vector<TProgressWithItemsForm*> ShownProgressWindows(const QString& iTitle) {
  std::vector<TProgressWithItemsForm*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TProgressWithItemsForm*>(w))
      if (form->isVisible() && form->windowTitle() == iTitle) found.push_back(form);
  return found;
}

// The whole library goes out under a window with its two steps that stays
// until it is closed; a selection under a window of its own that closes
// when all went well.
TEST_F(DBMainFormExport, TheExportsShowTheirStepsInAProgressWindow) {
  const std::string file = RememberCSVExport();
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(test::WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 5; }));
  test::TProgressWindowWatch watch;

  QString preselected;
  Answer({Choose("CSV file", preselected)});
  form.ExportLibraryCommand(TDBMainForm::lesAll);
  EXPECT_EQ(ItemLines(file), 5);
  auto library = ShownProgressWindows("Export Library");
  ASSERT_EQ(library.size(), 1u) << "the library's window stays";
  QTreeWidget* steps = library[0]->Tasks();
  ASSERT_EQ(steps->topLevelItemCount(), 2);
  for (int step = 0; step < 2; ++step) {
    const QString text = steps->topLevelItem(step)->text(0);
    EXPECT_TRUE(text.contains(step == 0 ? "Fetching list..." : "Exporting...")) << text.toStdString();
  }
  library[0]->close();
  QCoreApplication::processEvents();

  form.ItemList()->selectionModel()->select(form.Model().index(2, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Answer({Choose("CSV file", preselected)});
  form.ExportLibraryCommand(TDBMainForm::lesSelection);
  EXPECT_EQ(ItemLines(file), 1);
  EXPECT_TRUE(ShownProgressWindows("Exporting...").empty()) << "without errors it closes";
  EXPECT_EQ(watch.Shown, (std::vector<std::string>{"Export Library", "Exporting..."}));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageBoxes[0].Text;
}

TEST_F(DBMainFormExport, ExportsTheLibraryTheViewOrTheSelection) {
  const std::string file = RememberCSVExport();
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(test::WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 5; }));

  QString preselected;
  Answer({Choose("CSV file", preselected)});
  form.ExportLibraryCommand(TDBMainForm::lesAll);
  EXPECT_EQ(preselected, "CSV file");
  EXPECT_EQ(ItemLines(file), 5);
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Class", ""), "CSV");

  form.ItemList()->selectionModel()->select(form.Model().index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form.ItemList()->selectionModel()->select(form.Model().index(3, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Answer({Choose("CSV file", preselected)});
  form.ExportLibraryCommand(TDBMainForm::lesSelection);
  EXPECT_EQ(ItemLines(file), 2);

  // Another format forgets the file of the first: nothing runs, nothing is written.
  std::filesystem::remove(file);
  QString other;
  Answer({[&](QDialog& iDialog) {
    auto& select = dynamic_cast<TSelectSingleItemForm&>(iDialog);
    const int shown = select.GetItemIndex();
    select.SetItemIndex(shown == 0 ? 1 : 0);
    other = select.List()->item(select.GetItemIndex())->text();
    return static_cast<int>(QDialog::Accepted);
  }});
  form.ExportLibraryCommand(TDBMainForm::lesView);
  EXPECT_NE(other, "CSV file");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Class", ""), "CSV");
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageBoxes[0].Text;

  // Nothing to export: said, and no format asked for.
  form.ItemList()->clearSelection();
  Answer({});
  form.ExportLibraryCommand(TDBMainForm::lesSelection);
  form.Search("nothing like this");
  ASSERT_TRUE(test::WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 0; }));
  form.ExportLibraryCommand(TDBMainForm::lesView);
  EXPECT_TRUE(fUnexpected.empty());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "There are no selected items in the current view.");
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "There are no items in the current view.");
}

}  // namespace
}  // namespace skarvel
