// The database manager's tools on each engine: the clone, the SQL console,
// the user management and the database's settings, who may open them, and
// what they did, read back from the databases themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <fstream>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QAction>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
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
#include "GUI/DB/DBAdminDump.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/SimpleSQLConsole.h"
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

// A file chosen in a save dialog as a user would: its folder opened, its name typed.
void ChooseFileIn(QFileDialog& ioDialog, const std::string& iFile) {
  const QFileInfo file(QString::fromStdString(iFile));
  ioDialog.setDirectory(file.absolutePath());
  ioDialog.selectFile(file.fileName());
  // The name field takes a selection only while it has no focus; typed, it takes it always.
  if (auto* name = ioDialog.findChild<QLineEdit*>("fileNameEdit")) name->setText(file.fileName());
}

// Statements typed into the console, one after the other, on each engine:
// what the status line says, what the grid holds, and that an error is shown
// as the server's message while the last answer stays in sight.
TEST_P(DBMainFormTools, TheSQLConsoleRunsStatementsOnTheDatabase) {
  const TDBSQLServerType engine = GetParam().ServerType;
  // Asked as queries, these show their rows (as updates they would show nothing).
  const char* const engineQuery = engine == stSQLite ? "PRAGMA user_version"
                                  : engine == stPG    ? "SHOW search_path"
                                                      : "SHOW VARIABLES LIKE 'version'";
  struct TStep {
    std::string Statement;
    bool Fails;
    const char* Status;
    int Rows, Columns;
    const char* Cell;  // row 2, column 1 (or row 0, column 0 of a one-row answer)
  };
  const std::vector<TStep> steps = {
      {"INSERT INTO stations (name) VALUES ('Console');", false, "Query executed succesfully, 1 rows affected", 0, 0,
       nullptr},
      {"UPDATE stations SET name = 'Night' WHERE name = 'Console'", false,
       "Query executed succesfully, 1 rows affected", 0, 0, nullptr},
      {"  select idx, name FROM stations ORDER BY idx ;", false, "3 rows", 3, 2, "Night"},
      // Errors change nothing: the last answer stays.
      {"SELECT * FROM nowhere", true, "3 rows", 3, 2, "Night"},
      {"UPDATE nowhere SET name = 'x'", true, "3 rows", 3, 2, "Night"},
      // An update empties the rows and keeps the columns.
      {"DELETE FROM stations WHERE name = 'Night'", false, "Query executed succesfully, 1 rows affected", 0, 2,
       nullptr},
      {"WITH s AS (SELECT name FROM stations) SELECT COUNT(*) AS n FROM s", false, "1 rows", 1, 1, "2"},
      {engineQuery, false, "1 rows", 1, -1, nullptr},
      // Nothing typed: nothing run, nothing said.
      {"   ", false, "1 rows", 1, -1, nullptr},
  };
  TDBMainForm form(fInstance, Login());
  Answer({[&](QDialog& iDialog) {
    auto* console = dynamic_cast<TSimpleSQLConsoleForm*>(&iDialog);
    EXPECT_NE(console, nullptr);
    if (!console) return static_cast<int>(QDialog::Rejected);
    EXPECT_EQ(console->windowTitle(), "SQL Console");
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Statement);
      const size_t boxes = fDialogs->MessageBoxes.size();
      console->QueryEdit()->setPlainText(QString::fromStdString(step.Statement));
      console->ExecuteButton()->click();
      EXPECT_EQ(fDialogs->MessageBoxes.size(), boxes + (step.Fails ? 1 : 0));
      if (step.Fails && fDialogs->MessageBoxes.size() > boxes) {
        EXPECT_EQ(fDialogs->MessageBoxes.back().Icon, mbiError);
        EXPECT_NE(LowerCaseASCII(fDialogs->MessageBoxes.back().Text).find("nowhere"), std::string::npos)
            << fDialogs->MessageBoxes.back().Text;
      }
      EXPECT_EQ(console->StatusLabel()->text().toStdString(), step.Status);
      EXPECT_EQ(console->RowCount(), step.Rows);
      if (step.Columns >= 0) { EXPECT_EQ(console->ColumnCount(), step.Columns); }
      if (step.Columns == 2) { EXPECT_EQ(LowerCaseASCII(console->ColumnCaption(1)), "name"); }
      if (step.Cell && step.Rows == 3) { EXPECT_EQ(console->CellText(2, 1), step.Cell); }
      if (step.Cell && step.Rows == 1) {
        EXPECT_EQ(console->CellText(0, 0), step.Cell);
        EXPECT_EQ(LowerCaseASCII(console->ColumnCaption(0)), "n");
      }
    }
    return static_cast<int>(QDialog::Accepted);
  }});
  form.OpenSQLConsole();
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stations WHERE name IN ('Night', 'Console')"), 0);
}

TEST(SQLConsoleStatements, SelectWithPragmaAndShowAreQueriesAllElseUpdates) {
  const struct {
    const char* Statement;
    bool Query;
  } cases[] = {
      {"SELECT 1", true},        {"  \n\tselect 1", true},    {"with a as (select 1) select * from a", true},
      {"PRAGMA user_version", true}, {"show tables", true},   {"INSERT INTO x VALUES (1)", false},
      {"(SELECT 1)", false},     {"SELECTED", false},         {"EXPLAIN SELECT 1", false},
      {"", false},               {"delete from x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSQLQueryStatement(c.Statement), c.Query) << c.Statement;
}

// "Save results...": every row of the last query, the values that need it
// quoted, through the save dialog; after an update or a query without rows
// the file is empty; a file that cannot be written is said.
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
  // The save dialog as it is offered, answered with the file.
  const auto saveTo = [&](const std::string& iFile) {
    return [iFile](QDialog& iDialog) {
      auto* files = dynamic_cast<QFileDialog*>(&iDialog);
      EXPECT_NE(files, nullptr);
      if (!files) return static_cast<int>(QDialog::Rejected);
      EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(files->nameFilters(), QStringList{"CSV file (*.csv)"});
      EXPECT_EQ(files->defaultSuffix(), "csv");
      EXPECT_FALSE(files->testOption(QFileDialog::DontConfirmOverwrite));
      ChooseFileIn(*files, iFile);
      return static_cast<int>(QDialog::Accepted);
    };
  };
  std::string saved, savedAfterUpdate, savedEmptyQuery;
  std::vector<std::string> texts;
  Answer({[&](QDialog& iDialog) {
            auto* console = dynamic_cast<TSimpleSQLConsoleForm*>(&iDialog);
            if (!console) return static_cast<int>(QDialog::Rejected);
            console->QueryEdit()->setPlainText("SELECT name, NULL, 7 FROM stations WHERE name <> '' ORDER BY idx");
            EXPECT_TRUE(console->Execute());
            console->SaveButton()->click();
            saved = read(file);
            console->QueryEdit()->setPlainText("UPDATE stations SET name = name WHERE name = 'Plain'");
            EXPECT_TRUE(console->Execute());
            console->SaveButton()->click();
            savedAfterUpdate = read(file);
            console->QueryEdit()->setPlainText("SELECT name FROM stations WHERE 1 = 0");
            EXPECT_TRUE(console->Execute());
            EXPECT_EQ(console->StatusLabel()->text(), "0 rows");
            EXPECT_EQ(console->ColumnCount(), 1);
            console->SaveButton()->click();
            savedEmptyQuery = read(file);
            // A folder that is not there: said, nothing written.
            EXPECT_TRUE(fDialogs->MessageBoxes.empty());
            EXPECT_FALSE(console->SaveResults(fInstance.GetRootFolder() + "missing/rows.csv"));
            texts = fDialogs->MessageTexts();
            // The save dialog cancelled: nothing written.
            std::filesystem::remove(file);
            console->SaveButton()->click();
            return static_cast<int>(QDialog::Accepted);
          },
          saveTo(file), saveTo(file), saveTo(file), [](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  TDBMainForm form(fInstance, Login());
  form.OpenSQLConsole();
  EXPECT_EQ(fAnswered, 5u);
  EXPECT_TRUE(fUnexpected.empty());
  // The database's own stations come first, then these.
  const std::string ours = "Plain,,7\n\"With blank\",,7\n\"Comma, too\",,7\n\"Say \"\"hi\"\"\",,7\n";
  ASSERT_GE(saved.size(), ours.size());
  EXPECT_EQ(saved.substr(saved.size() - ours.size()), ours);
  EXPECT_EQ(savedAfterUpdate, "");
  EXPECT_EQ(savedEmptyQuery, "");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FALSE(texts[0].empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The visible progress windows of that title.
std::vector<TProgressForm*> ShownProgressForms(const QString& iTitle) {
  std::vector<TProgressForm*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TProgressForm*>(w))
      if (form->isVisible() && form->windowTitle() == iTitle) found.push_back(form);
  return found;
}

// Notes, for every progress window as it first shows, whether its Cancel can be pressed.
class TProgressCancelWatch : public QObject {
 public:
  TProgressCancelWatch() { qApp->installEventFilter(this); }
  ~TProgressCancelWatch() override { qApp->removeEventFilter(this); }
  std::vector<bool> Usable;

 protected:
  bool eventFilter(QObject* iObject, QEvent* iEvent) override {
    if (iEvent->type() == QEvent::Show)
      if (auto* form = qobject_cast<TProgressForm*>(iObject);
          form && std::find(fSeen.begin(), fSeen.end(), form) == fSeen.end()) {
        fSeen.push_back(form);
        Usable.push_back(form->isEnabled() && form->CancelButton()->isEnabled());
      }
    return false;
  }

 private:
  std::vector<QObject*> fSeen;
};

// The save dialog of the clone, checked and answered with the file.
std::function<int(QDialog&)> CloneFileAnswer(const std::string& iFile) {
  return [iFile](QDialog& iDialog) {
    auto* files = dynamic_cast<QFileDialog*>(&iDialog);
    EXPECT_NE(files, nullptr);
    if (!files) return static_cast<int>(QDialog::Rejected);
    EXPECT_EQ(files->windowTitle(), "Dump Database to Local Database File");
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(files->nameFilters(), QStringList{"Database Files (*.skdb)"});
    EXPECT_EQ(files->defaultSuffix(), "skdb");
    EXPECT_FALSE(files->testOption(QFileDialog::DontConfirmOverwrite));
    ChooseFileIn(*files, iFile);
    return static_cast<int>(QDialog::Accepted);
  };
}

const char* const CloneQuestion = "This will override all data in the target database. Do you really want to continue?";

// The clone into a file (from the server engines a copy across engines):
// OK without a file says so, "..." takes the file, No to the question copies
// nothing, Yes copies and closes the dialog; the progress window stays with
// the copy's end in sight until it is closed.
TEST_P(DBMainFormTools, CloneCopiesIntoAFileUnderAProgressWindowThatStays) {
  FillDBListTestLibrary(fConnection, 40);
  Run("INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start) VALUES "
      "('2025-12-09 09:00:00', 1, 'A', 1, 'p1', 180.5, 3)");
  const std::string target = fInstance.GetRootFolder() + "copy.skdb";
  TDBMainForm form(fInstance, Login());
  form.show();
  TProgressCancelWatch cancel;
  int result = -1;
  Answer({[&](QDialog& iDialog) {
            auto& clone = dynamic_cast<TDBAdminDumpForm&>(iDialog);
            EXPECT_EQ(clone.windowTitle(), "Clone Database");
            // Each box takes the next answer: the messages their OK.
            fDialogs->MessageBoxAnswers = {mrYes, mrOK, mrNo, mrYes, mrOK};
            clone.OkButton()->click();
            EXPECT_TRUE(clone.isVisible()) << "no file yet";
            clone.SelectFilenameButton()->click();
            EXPECT_EQ(clone.FilenameEdit()->text(), QDir::cleanPath(QString::fromStdString(target)));
            clone.OkButton()->click();
            EXPECT_TRUE(clone.isVisible()) << "answered No";
            EXPECT_FALSE(std::filesystem::exists(target));
            clone.IncludeHistoryBox()->setChecked(false);
            clone.OkButton()->click();
            EXPECT_FALSE(clone.isVisible());
            result = clone.result();
            return clone.result();
          },
          CloneFileAnswer(target)});
  form.CloneDatabaseCommand();
  EXPECT_EQ(fAnswered, 2u);
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(fDialogs->MessageTexts(),
            (std::vector<std::string>{CloneQuestion, "Please select an output file first.", CloneQuestion,
                                      CloneQuestion, "Database cloned successfully."}));
  const TMessageBoxRequest& question = fDialogs->MessageBoxes[0];
  EXPECT_EQ(question.Buttons, (std::vector<TModalResult>{mrYes, mrNo}));
  EXPECT_EQ(question.DefaultButton, mrNo);

  auto copy = TLocalSQLDBConnection::CreateConnection(target, "", "");
  const auto count = [&](const char* iSQL) {
    auto rows = copy->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? static_cast<int>(rows->GetInt(1)) : -1;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlistlog"), 0) << "without the play log";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM playlistlog"), 1);

  // One window, its Cancel usable while it ran; it stays over the manager, at its end, for "Close".
  EXPECT_EQ(cancel.Usable, std::vector<bool>{true});
  auto windows = ShownProgressForms("Clone Database");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->parentWidget(), &form);
  EXPECT_EQ(windows[0]->Bar()->value(), windows[0]->Bar()->maximum());
  EXPECT_EQ(windows[0]->CancelButton()->text(), "Close");
  EXPECT_TRUE(windows[0]->isEnabled());
  EXPECT_TRUE(form.isEnabled());
  windows[0]->CancelButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(ShownProgressForms("Clone Database").empty());
}

// A clone that fails says why, with the password typed for the target out
// of sight even where the reason quotes it (here the target's name holds it,
// and the server names the database it lacks); the dialog stays open as it
// was filled. The target is the PostgreSQL test server, its port among the
// options.
TEST_P(DBMainFormTools, AFailedCloneSaysWhyWithoutThePasswordAndTheDialogStays) {
  const std::string server = SQLTestServerDefinition(SQLTestPG);
  if (server.empty()) GTEST_SKIP() << SQLTestSkipReason(SQLTestPG);
  const TSQLConnectionDefinition pg(server);
  const std::string password = pg.Get("Password");
  ASSERT_FALSE(password.empty());
  const QString database = QString::fromStdString(LowerCaseASCII("nodb_" + password));
  TDBMainForm form(fInstance, Login());
  form.show();
  bool stayed = false;
  Answer({[&](QDialog& iDialog) {
    auto& clone = dynamic_cast<TDBAdminDumpForm&>(iDialog);
    clone.NetworkedButton()->setChecked(true);
    EXPECT_EQ(clone.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(clone.DatabaseTypeBox()->currentText(), "PostgreSQL >= 9.4");
    clone.HostEdit()->setText(QString::fromStdString(pg.Get("Server")));
    clone.ExtraOptionsEdit()->setText(QString::fromStdString("Port=" + pg.Get("Port") + ";"));
    clone.DatabaseEdit()->setText(database);
    clone.UserEdit()->setText(QString::fromStdString(pg.Get("User_name")));
    clone.PasswordEdit()->setText(QString::fromStdString(password));
    fDialogs->MessageBoxAnswers = {mrYes};
    clone.OkButton()->click();
    stayed = clone.isVisible() && clone.isEnabled() && clone.result() != QDialog::Accepted &&
             clone.NetworkedButton()->isChecked() && clone.DatabaseEdit()->text() == database &&
             clone.PasswordEdit()->text().toStdString() == password;
    return static_cast<int>(QDialog::Rejected);
  }});
  form.CloneDatabaseCommand();
  EXPECT_TRUE(stayed);
  const std::vector<std::string> texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], CloneQuestion);
  const std::string& text = texts[1];
  EXPECT_EQ(fDialogs->MessageBoxes[1].Icon, mbiError);
  EXPECT_NE(text.find("nodb_********"), std::string::npos) << text;
  EXPECT_EQ(LowerCaseASCII(text).find(LowerCaseASCII(password)), std::string::npos) << text;
  EXPECT_TRUE(form.isEnabled());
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

// "But not older than" under the playlists and the play log: unticked with
// the day 30 days before today; choosing a day ticks it; the clone gets the
// day (its start) only while the box is ticked.
class DBCloneDialog : public test::TDBManagerFixture {};

TEST_F(DBCloneDialog, ADayChosenOrTickedLimitsThePlaylistsOrThePlayLog) {
  TClockScope clock(std::make_shared<TVirtualClock>(45352.75));  // 2024-03-01 18:00
  const struct {
    const char* Name;
    std::function<void(TDBAdminDumpForm&)> Do;
    TDateTime Playlists, History;
  } cases[] = {
      {"untouched", [](TDBAdminDumpForm&) {}, 0, 0},
      {"a playlist day chosen",
       [](TDBAdminDumpForm& f) { f.PlaylistsLimitDate()->setDate(QDate(2024, 2, 10)); }, 45332, 0},
      {"the play log's box ticked", [](TDBAdminDumpForm& f) { f.HistoryLimitBox()->setChecked(true); }, 0, 45322},
      {"a day chosen, then the box unticked",
       [](TDBAdminDumpForm& f) {
         f.HistoryLimitDate()->setDate(QDate(2023, 12, 24));
         f.HistoryLimitBox()->setChecked(false);
       },
       0, 0},
  };
  for (const auto& c : cases) {
    TDBAdminDumpForm form(nullptr, fInstance, fAccess);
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

// The dialog as it opens, and what typing in it ticks or selects.
TEST_F(DBCloneDialog, OpensWithAFileTargetAndANewIDThatTypingTakes) {
  TDBAdminDumpForm form(nullptr, fInstance, fAccess);
  EXPECT_TRUE(form.SQLiteButton()->isChecked());
  EXPECT_FALSE(form.NetworkedButton()->isChecked());
  EXPECT_EQ(form.SQLiteButton()->text(), "Local database file (SQLite):");
  EXPECT_EQ(form.NetworkedButton()->text(), "SQL database");
  EXPECT_EQ(form.SelectFilenameButton()->text(), "...");
  QStringList types;
  for (int i = 0; i < form.DatabaseTypeBox()->count(); ++i) types << form.DatabaseTypeBox()->itemText(i);
  EXPECT_EQ(types, (QStringList{"PostgreSQL >= 9.4", "PostgreSQL <= 9.3", "Microsoft SQL Server",
                                "MySQL 5.7.22+/MariaDB 10.5+", "MySQL/MariaDB (older version)", "SQLite"}));
  EXPECT_EQ(form.DatabaseTypeBox()->currentIndex(), 0);
  EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
  for (QCheckBox* box : {form.IncludePlaylistsBox(), form.IncludeHistoryBox(), form.IncludeIconsBox()})
    EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
  EXPECT_FALSE(form.ChangeDatabaseIDBox()->isChecked());
  const QString id = form.DatabaseIDEdit()->text();
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$").match(id).hasMatch())
      << id.toStdString();
  EXPECT_EQ(form.Options().ChangeDatabaseID, "") << "the source's ID is kept";
  form.show();

  // The reset button: another new ID, and it is taken.
  form.NewDatabaseIDAction()->trigger();
  EXPECT_NE(form.DatabaseIDEdit()->text(), id);
  EXPECT_TRUE(form.ChangeDatabaseIDBox()->isChecked());
  EXPECT_EQ(form.Options().ChangeDatabaseID, form.DatabaseIDEdit()->text().toStdString());
  form.ChangeDatabaseIDBox()->setChecked(false);
  QTest::keyClicks(form.DatabaseIDEdit(), "7");
  EXPECT_TRUE(form.ChangeDatabaseIDBox()->isChecked());

  // Typing a file name chooses the file.
  form.NetworkedButton()->setChecked(true);
  QTest::keyClicks(form.FilenameEdit(), "x");
  EXPECT_TRUE(form.SQLiteButton()->isChecked());
}

// What OK hands the clone: a file name with "Local database file", the
// database with "SQL database" and the type chosen (SQLite there too), the
// rest as typed.
TEST_F(DBCloneDialog, TheTargetIsTheFileOrTheServerDatabaseAsTyped) {
  const struct {
    const char* Name;
    bool Networked;
    int Type;
    TDBSQLServerType Expected;
    const char* Database;
  } cases[] = {
      {"a file", false, 3, stSQLite, "/srv/copy.skdb"},
      {"PostgreSQL", true, 0, stPG, "radio"},
      {"SQL Server", true, 2, stMSSQL, "radio"},
      {"older MariaDB", true, 4, stOldMySQL, "radio"},
      {"SQLite as an SQL database", true, 5, stSQLite, "/srv/db.skdb"},
  };
  for (const auto& c : cases) {
    TDBAdminDumpForm form(nullptr, fInstance, fAccess);
    form.FilenameEdit()->setText("/srv/copy.skdb");
    form.DatabaseTypeBox()->setCurrentIndex(c.Type);
    form.HostEdit()->setText(" studio ");
    form.DatabaseEdit()->setText(c.Networked && c.Expected == stSQLite ? "/srv/db.skdb" : "radio");
    form.UserEdit()->setText("dj");
    form.PasswordEdit()->setText(" secret ");
    form.ExtraOptionsEdit()->setText("Port=6000;");
    if (c.Networked) form.NetworkedButton()->setChecked(true);
    const TDBCloneTarget target = form.Target();
    EXPECT_EQ(target.Type, c.Expected) << c.Name;
    EXPECT_EQ(target.Database, c.Database) << c.Name;
    EXPECT_EQ(target.Host, " studio ") << c.Name;
    EXPECT_EQ(target.Port, "") << c.Name;
    EXPECT_EQ(target.User, "dj") << c.Name;
    EXPECT_EQ(target.Password, " secret ") << c.Name;
    EXPECT_EQ(target.ExtraOptions, "Port=6000;") << c.Name;
  }
}

// "SQL database" with the type "SQLite" clones into the file named as the
// database, under the new database ID, without the icons.
TEST_F(DBCloneDialog, SQLiteAsAnSQLDatabaseClonesIntoTheFileUnderTheNewID) {
  Run("INSERT INTO items (title, type, storage, filename, xmltype) VALUES ('One', 'Music', 1, 'one.mp3', 'File')");
  const std::string file = fInstance.GetRootFolder() + "server.skdb";
  TDBAdminDumpForm form(nullptr, fInstance, fAccess);
  form.NetworkedButton()->setChecked(true);
  form.DatabaseTypeBox()->setCurrentIndex(stSQLite);
  form.DatabaseEdit()->setText(QString::fromStdString(file));
  form.NewDatabaseIDAction()->trigger();
  const std::string id = form.DatabaseIDEdit()->text().toStdString();
  form.IncludeIconsBox()->setChecked(false);
  form.show();
  fDialogs->MessageBoxAnswers = {mrYes};
  form.OkButton()->click();
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{CloneQuestion, "Database cloned successfully."}));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  auto copy = TLocalSQLDBConnection::CreateConnection(file, "", "");
  auto rows = copy->PrepareStatement("SELECT value FROM config WHERE name = 'dbid'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetMemo(1), id);
  EXPECT_NE(fAccess->GetDatabaseID(), id);
  rows = copy->PrepareStatement("SELECT COUNT(*) FROM items WHERE title = 'One'")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), 1);
}

// The copy from SQLite onto the PostgreSQL and MariaDB test servers through
// the dialog: the empty database given is filled with every item.
TEST_F(DBCloneDialog, ClonesIntoAnEmptyServerDatabase) {
  FillDBListTestLibrary(fConnection, 25);
  for (const TDBTestEngine& engine : {DBTestEngines[1], DBTestEngines[2]}) {
    SCOPED_TRACE(engine.Driver.Name);
    TDBTestDatabase target(engine);
    if (!target.Available()) {
      std::cout << "skipped: " << target.SkipReason() << "\n";
      continue;
    }
    const TSQLConnectionDefinition server(target.ConnectionString());
    TDBAdminDumpForm form(nullptr, fInstance, fAccess);
    form.NetworkedButton()->setChecked(true);
    form.DatabaseTypeBox()->setCurrentIndex(engine.ServerType);
    form.HostEdit()->setText(QString::fromStdString(server.Get("Server")));
    form.DatabaseEdit()->setText(QString::fromStdString(server.Get("Database")));
    form.UserEdit()->setText(QString::fromStdString(server.Get("User_name")));
    form.PasswordEdit()->setText(QString::fromStdString(server.Get("Password")));
    form.ExtraOptionsEdit()->setText(QString::fromStdString("Port=" + server.Get("Port") + ";"));
    form.show();
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {mrYes};
    form.OkButton()->click();
    EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{CloneQuestion, "Database cloned successfully."}));
    auto rows = target.Connect()->PrepareStatement("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->First());
    EXPECT_EQ(rows->GetInt(1), 25);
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
