/*
 * Builds a tabbed settings dialog and moves values between its widgets and a
 * TNetworkSQLDBConnection. DoLoad fills the widgets from the object and DoSave writes them back,
 * so nothing a button changes in the dialog reaches the object before DoSave. The command buttons
 * go through ConnectionString and OpenTypedConnection instead, which read the widgets directly.
 * Their database work runs inside Guarded or an equal try block, which turns an exception into a
 * message with the server password masked. The upgrade button depends on the schema check: only
 * CheckSchema can enable it, and a set-up, a new check or an upgrade turns it off again.
 */
#include "GUI/DB/NetworkSQLDBConnectionConfigForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "DB/DBSchema.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/DBManagerRunMode.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"
#include "GUI/DB/SimpleAuthChangePasswordForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Translates a caption and converts it for Qt in one step, since Translate works on std::string
// and the widgets take QString.
QString NetDBText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

// Ties the form to the one object class it can edit. Connection() casts to that same class, so the
// two must change together.
void TNetworkSQLDBConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TNetworkSQLDBConnection>();
}

// Builds the pages in tab order and wires the buttons, but reads nothing from the object: the
// fields stay empty until DoLoad runs. The widgets get Qt parents here, which own and delete them,
// so the member pointers are plain references into that tree.
TNetworkSQLDBConnectionConfigForm::TNetworkSQLDBConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Stands only until DoLoad puts the object's own class description in the title.
  setWindowTitle(NetDBText("SkarvelDB (SQL)"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  // Without scroll buttons the tab bar asks for room for all seven tabs, so none is hidden behind
  // arrows.
  fPages->setUsesScrollButtons(false);
  layout->addWidget(fPages);
  // Makes a translated push button and binds its click to a command. The form is the context
  // object of the connection, so Qt drops the link when the form is destroyed and the captured
  // pointer is not used after that.
  auto button = [this](const std::string& iCaption, QWidget* iParent, const std::function<void()>& iRun) {
    auto* b = new QPushButton(NetDBText(iCaption), iParent);
    connect(b, &QPushButton::clicked, this, iRun);
    return b;
  };

  // "Connection": the server and its login, then the database's own login.
  auto* connection = new QWidget(fPages);
  auto* connectionLayout = new QVBoxLayout(connection);
  auto* server = new QGroupBox(NetDBText("SQL Server"), connection);
  auto* serverForm = new QFormLayout(server);
  // The rows must stay in the order of the enum: ServerType() and DoLoad convert between row and
  // type by a plain cast. Sorting the list, or putting an entry in front, would make a saved type
  // show up as another one.
  fServerType = new QComboBox(server);
  // Every type but SQLite, in their order: an entry's index is its type.
  for (int type = stPG; type < stSQLite; ++type)
    fServerType->addItem(NetDBText(DBEnumCaption(static_cast<TDBSQLServerType>(type))));
  fHost = new QLineEdit(server);
  fPort = new QLineEdit(server);
  fPort->setPlaceholderText(NetDBText("leave empty to use default"));
  fDatabase = new QLineEdit(server);
  fServerUser = new QLineEdit(server);
  fServerPassword = NewDBPasswordEdit(server);
  serverForm->addRow(NetDBText("Server type:"), fServerType);
  serverForm->addRow(NetDBText("Host:"), fHost);
  serverForm->addRow(NetDBText("Port:"), fPort);
  serverForm->addRow(NetDBText("Database:"), fDatabase);
  serverForm->addRow(NetDBText("User:"), fServerUser);
  serverForm->addRow(NetDBText("Password:"), fServerPassword);
  serverForm->addRow(QString(), button("Test SQL Connection", server, [this] { TestConnection(); }));
  connectionLayout->addWidget(server);
  auto* login = new QGroupBox(NetDBText("Database Login"), connection);
  auto* loginForm = new QFormLayout(login);
  fUser = new QLineEdit(login);
  fPassword = NewDBPasswordEdit(login);
  loginForm->addRow(NetDBText("User:"), fUser);
  loginForm->addRow(NetDBText("Password:"), fPassword);
  loginForm->addRow(QString(), button("Test Login", login, [this] { TestLogin(); }));
  connectionLayout->addWidget(login);
  connectionLayout->addStretch(1);
  fPages->addTab(connection, NetDBText("Connection"));

  // "Setup"
  auto* setup = new QWidget(fPages);
  auto* setupLayout = new QVBoxLayout(setup);
  auto* setupText = new QLabel(NetDBText("Before you can use the database, it must be populated with the required table "
                                         "structures. Press the button below to do this now."),
                               setup);
  setupText->setWordWrap(true);
  setupLayout->addWidget(setupText);
  auto* setupRow = new QHBoxLayout;
  setupRow->addWidget(button("Perform Initial Setup", setup, [this] { SetupDatabase(); }));
  setupRow->addStretch(1);
  setupLayout->addLayout(setupRow);
  setupLayout->addStretch(1);
  fPages->addTab(setup, NetDBText("Setup"));

  // "Upgrade"
  auto* upgrade = new QWidget(fPages);
  auto* upgradeLayout = new QVBoxLayout(upgrade);
  auto* schema = new QGroupBox(NetDBText("Database Schema"), upgrade);
  auto* schemaGrid = new QGridLayout(schema);
  // The question mark means that the version is not known. CheckSchema and Upgrade go back to it
  // before they contact the server.
  fCurrentVersion = new QLabel("?", schema);
  fUpgrade = button("Upgrade", schema, [this] { Upgrade(); });
  // Off until CheckSchema has found a schema that needs the upgrade, so an upgrade cannot start on
  // a database that was not looked at first.
  fUpgrade->setEnabled(false);
  schemaGrid->addWidget(new QLabel(NetDBText("Required version:"), schema), 0, 0);
  schemaGrid->addWidget(new QLabel(QString::number(DBSchemaVersion), schema), 0, 1);
  schemaGrid->addWidget(new QLabel(NetDBText("Current version:"), schema), 1, 0);
  schemaGrid->addWidget(fCurrentVersion, 1, 1);
  schemaGrid->addWidget(button("Check now", schema, [this] { CheckSchema(); }), 0, 2);
  schemaGrid->addWidget(fUpgrade, 1, 2);
  schemaGrid->setColumnStretch(1, 1);
  auto* indices = new QGroupBox(NetDBText("Check Indices"), upgrade);
  auto* indicesGrid = new QGridLayout(indices);
  auto* indicesText =
      new QLabel(NetDBText("Ensure that all SQL indices are up to date for maximum performance."), indices);
  indicesText->setWordWrap(true);
  indicesGrid->addWidget(indicesText, 0, 0);
  indicesGrid->addWidget(button("Perform now", indices, [this] { CheckIndices(); }), 0, 1);
  indicesGrid->setColumnStretch(0, 1);
  upgradeLayout->addWidget(schema);
  upgradeLayout->addWidget(indices);
  upgradeLayout->addStretch(1);
  fPages->addTab(upgrade, NetDBText("Upgrade"));

  // "Settings"
  auto* settings = new QWidget(fPages);
  auto* settingsForm = new QFormLayout(settings);
  // SetupDatabase fills this field with the ID of the database it has just made. DoSave stores
  // whatever stands here.
  fDatabaseID = new QLineEdit(settings);
  fStation = new QLineEdit(settings);
  auto* idHint = new QLabel(NetDBText("The database ID is created automatically when you set up the database. It "
                                      "should not be changed manually."),
                            settings);
  idHint->setWordWrap(true);
  settingsForm->addRow(idHint);
  settingsForm->addRow(NetDBText("Database ID:"), fDatabaseID);
  settingsForm->addRow(NetDBText("Station ID:"), fStation);
  fPages->addTab(settings, NetDBText("Settings"));

  // "Options"
  fOptions = NewDBConnectionOptionsList(fPages);
  fPages->addTab(fOptions, NetDBText("Options"));

  // "Advanced"
  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* extra = new QGroupBox(NetDBText("Extra SQL Connection Options"), advanced);
  auto* extraLayout = new QVBoxLayout(extra);
  fExtraOptions = new QLineEdit(extra);
  extraLayout->addWidget(fExtraOptions);
  auto* captionBox = new QGroupBox(NetDBText("Custom Caption"), advanced);
  auto* captionLayout = new QVBoxLayout(captionBox);
  fCaption = new QLineEdit(captionBox);
  captionLayout->addWidget(fCaption);
  advancedLayout->addWidget(extra);
  advancedLayout->addWidget(captionBox);
  advancedLayout->addStretch(1);
  fPages->addTab(advanced, NetDBText("Advanced"));

  // "Maintenance"
  auto* maintenance = new QWidget(fPages);
  auto* maintenanceLayout = new QVBoxLayout(maintenance);
  // Builds one box of the maintenance page: an optional age field and a button that starts the
  // task. A null age box leaves out the label and the field, while the button stays in column 2 so
  // that the buttons line up from box to box.
  auto group = [&](const std::string& iCaption, QSpinBox* iAge, const std::function<void()>& iRun) {
    auto* box = new QGroupBox(NetDBText(iCaption), maintenance);
    auto* grid = new QGridLayout(box);
    if (iAge) {
      // The age box was made before its group box existed, with the page as its parent. It moves
      // into the group here, and the group owns it from then on.
      iAge->setParent(box);
      grid->addWidget(new QLabel(NetDBText("Maximum age (days):"), box), 0, 0);
      grid->addWidget(iAge, 0, 1);
    }
    grid->addWidget(button("Perform now", box, iRun), 0, 2);
    grid->setColumnStretch(1, 1);
    maintenanceLayout->addWidget(box);
  };
  fPlaylistAge = NewDBMaintenanceAgeBox(3600, maintenance);
  fHistoryAge = NewDBMaintenanceAgeBox(36000, maintenance);
  group("Delete old playlists", fPlaylistAge, [this] { DeleteOldPlaylists(); });
  group("Clean up playback history", fHistoryAge, [this] { CleanUpHistory(); });
  group("Delete playlist item icons", nullptr, [this] { DeleteItemIcons(); });
  auto* admin = new QGroupBox(NetDBText("Change Administrator Password"), maintenance);
  auto* adminGrid = new QGridLayout(admin);
  adminGrid->addWidget(button("Perform Now", admin, [this] { ChangeAdminPassword(); }), 0, 2);
  adminGrid->setColumnStretch(1, 1);
  maintenanceLayout->addWidget(admin);
  auto* backup = new QLabel(NetDBText("We strongly recommend that you make a backup of your database before "
                                      "peforming any of the above tasks."),
                            maintenance);
  backup->setWordWrap(true);
  maintenanceLayout->addStretch(1);
  maintenanceLayout->addWidget(backup);
  fPages->addTab(maintenance, NetDBText("Maintenance"));

  // The default chooser runs a modal dialog and gives back the password only when it was accepted.
  // Cancelling gives an empty string, which SetupDatabase takes as the order to stop.
  fChooseAdminPassword = [this](const std::string& iDatabase) {
    TDBFirstDatabaseForm form(this, iDatabase, false);
    return RunDBDialog(form) == QDialog::Accepted ? form.Password() : std::string();
  };
}

// The cast is to a reference, so an object of another class raises std::bad_cast instead of giving
// a null pointer. The result belongs to the form's object and must not be kept beyond it.
TNetworkSQLDBConnection& TNetworkSQLDBConnectionConfigForm::Connection() const {
  return dynamic_cast<TNetworkSQLDBConnection&>(*Object());
}

// Turns the selected row back into a type. Qt reports -1 when nothing is selected, and that
// becomes stSQLite, the one type the list does not offer, so callers can use it as the mark for
// "none".
TDBSQLServerType TNetworkSQLDBConnectionConfigForm::ServerType() const {
  const int index = fServerType->currentIndex();
  return index < 0 ? stSQLite : static_cast<TDBSQLServerType>(index);
}

std::string TNetworkSQLDBConnectionConfigForm::ConnectionString() const {
  // Stops before a string is built for a type nobody chose. The callers in this form run inside
  // Guarded, where the text becomes the user's message.
  if (ServerType() == stSQLite) throw EMessage("Please select the server type first.");
  return TNetworkSQLDBConnection::GetConnectionString(
      ServerType(), fHost->text().trimmed().toStdString(), fPort->text().toStdString(),
      fDatabase->text().trimmed().toStdString(), fServerUser->text().toStdString(),
      fServerPassword->text().toStdString(), fExtraOptions->text().toStdString());
}

// Each call makes a new connection, so a command that needs the same one for several steps has to
// keep the pointer, as TestConnection and Upgrade do.
ISQLConnectionPtr TNetworkSQLDBConnectionConfigForm::OpenTypedConnection() const {
  return CreateSQLConnection(ConnectionString());
}

// Copies the object's values into the widgets, after the base form has loaded its own part. A
// field added here needs its counterpart in DoSave, or the edit is lost when the dialog is saved.
void TNetworkSQLDBConnectionConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  TNetworkSQLDBConnection& connection = Connection();
  setWindowTitle(QString::fromStdString(connection.GetObjectClassDescription() + " " + Translate("Configuration")));
  const TDBSQLServerType type = connection.GetSQLServerType();
  // A type the list does not show (SQLite) leaves it without selection.
  fServerType->setCurrentIndex(type == stSQLite ? -1 : static_cast<int>(type));
  fHost->setText(QString::fromStdString(connection.GetHost()));
  fPort->setText(QString::fromStdString(connection.GetPort()));
  fDatabase->setText(QString::fromStdString(connection.GetDatabase()));
  fServerUser->setText(QString::fromStdString(connection.GetUser()));
  fServerPassword->setText(QString::fromStdString(connection.GetPassword()));
  // This is the login to the database itself, kept apart from the server's user and password
  // above.
  const TDBAuthData auth = connection.GetDefaultAuthData();
  fUser->setText(QString::fromStdString(auth.User));
  fPassword->setText(QString::fromStdString(auth.Password));
  fDatabaseID->setText(QString::fromStdString(connection.GetDatabaseID()));
  fStation->setText(QString::fromStdString(connection.GetDefaultStation()));
  // The station of a connection in use changes only once it is off.
  fStation->setEnabled(connection.GetState() == dsDisconnected);
  ShowDBConnectionOptions(*fOptions, connection.GetOptions());
  fExtraOptions->setText(QString::fromStdString(connection.GetExtraConnectionOptions()));
  fCaption->setText(QString::fromStdString(connection.GetCustomCaption()));
}

// Writes the widgets back to the object, after the base form has saved its part. Names, port, IDs
// and station are trimmed, while users, passwords, extra options and the caption are stored
// exactly as typed, because a space can belong to them.
void TNetworkSQLDBConnectionConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  TNetworkSQLDBConnection& connection = Connection();
  // With no row selected the object keeps the type it had, so opening and saving the dialog on a
  // type the list cannot show does not change it.
  if (ServerType() != stSQLite) connection.SetServerType(ServerType());
  connection.SetHost(fHost->text().trimmed().toStdString());
  connection.SetPort(fPort->text().trimmed().toStdString());
  connection.SetDatabase(fDatabase->text().trimmed().toStdString());
  connection.SetUser(fServerUser->text().toStdString());
  connection.SetPassword(fServerPassword->text().toStdString());
  // The way of signing in (a token) stays as it was unless a user is typed.
  TDBAuthData auth = connection.GetDefaultAuthData();
  if (auth.Method != amToken || !fUser->text().isEmpty()) {
    auth.Method = amCredentials;
    auth.User = fUser->text().toStdString();
    auth.Password = fPassword->text().toStdString();
  }
  connection.SetAuthData(auth);
  connection.SetDatabaseID(fDatabaseID->text().trimmed().toStdString());
  connection.SetDefaultStation(fStation->text().trimmed().toStdString());
  connection.SetOptions(CheckedDBConnectionOptions(*fOptions));
  connection.SetExtraConnectionOptions(fExtraOptions->text().toStdString());
  connection.SetCustomCaption(fCaption->text().toStdString());
}

// Runs a task and reports a std::exception as an error box. True means that the task ran to its
// end, so callers can hang their success message or their next step on the result. Widget changes
// made before the exception stay as they are.
bool TNetworkSQLDBConnectionConfigForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    // The server's answer may repeat the connection string: its password
    // stays out of sight.
    Tell(MaskDBPassword(e.what(), fServerPassword->text().toStdString()), true);
    return false;
  }
}

// True only for an explicit Yes. iYesFirst chooses the default button, the one that Enter presses:
// Yes for a maintenance task, No for the upgrade, which cannot be taken back.
bool TNetworkSQLDBConnectionConfigForm::Ask(const std::string& iText, bool iYesFirst) {
  return GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), Translate(iText), mbiQuestion,
                                                     {mrYes, mrNo}, iYesFirst ? mrYes : mrNo}) == mrYes;
}

void TNetworkSQLDBConnectionConfigForm::Tell(const std::string& iText, bool iError) {
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), Translate(iText), iError ? mbiError : mbiInformation, {mrOK}, mrOK});
}

// Works in two stages so that the user learns which one failed. Opening the connection is the
// first, and its failure ends the test. Reading the schema version is the second, and its failure
// means that the server answered but the tables could not be read.
void TNetworkSQLDBConnectionConfigForm::TestConnection() {
  ISQLConnectionPtr connection;
  // The lambda assigns to the outer variable, so the open connection outlives Guarded and serves
  // the version query below.
  if (!Guarded([&] { connection = OpenTypedConnection(); })) return;
  try {
    const int version = GetDBSchemaVersion(connection);
    Tell(version == DBSchemaVersion ? "SQL connection OK."
                                    : "SQL connection is working, but the schema version does not match. Please "
                                      "follow the instructions on the Upgrade tab.");
  } catch (const std::exception& e) {
    // In debug mode the state of this failure is kept in the bug report file.
    SaveDebugBugReport(Instance(), false);
    Tell(Translate("SQL connection is working, but config table not found or inaccessible. If you are creating a new "
                   "database, please setup tables on the Setup tab. Error message: ") +
             MaskDBPassword(e.what(), fServerPassword->text().toStdString()),
         true);
  }
}

void TNetworkSQLDBConnectionConfigForm::SetupDatabase() {
  // The database is made with an administrator password of the user's
  // choosing: the built-in one would leave it open to anyone who knows the
  // program, and over the network the login refuses it anyway.
  const std::string password = fChooseAdminPassword(fDatabase->text().trimmed().toStdString());
  // An empty password ends the command without a message. The check of the password runs before a
  // connection is opened, so a refused one leaves the server untouched.
  if (password.empty() || !Guarded([&] { CheckNewDBAdminPassword(Instance(), password); })) return;
  Guarded([&] {
    // The dialog is updated only after the whole set-up has returned. If it throws, the ID, user
    // and options still show what they did before.
    const std::string id = SetupNewDatabaseWithAdminPassword(Instance(), OpenTypedConnection(), ServerType(), password);
    fDatabaseID->setText(QString::fromStdString(id));
    fUser->setText(DB_ADMIN_USER);
    fPassword->clear();  // asked for at the login, never kept here unasked
    fOptions->item(dboManagementLogin)->setCheckState(Qt::Checked);
    // The new database has just been made with this program's schema, so its version is known
    // without asking the server and there is nothing to upgrade.
    fCurrentVersion->setText(QString::number(DBSchemaVersion));
    fUpgrade->setEnabled(false);
    // The form may have no OK button, so the pointer is tested first.
    if (OkButton()) OkButton()->setEnabled(true);
    Tell("Setup completed successfully.");
  });
}

void TNetworkSQLDBConnectionConfigForm::CheckSchema() {
  // The old result is cleared before the server is asked. If the check fails, the page shows an
  // unknown version and a disabled button instead of an answer from an earlier check, perhaps of
  // another database.
  fCurrentVersion->setText("?");
  fUpgrade->setEnabled(false);
  Guarded([&] {
    const TDBSchemaCheck check = CheckDBSchema(OpenTypedConnection());
    fCurrentVersion->setText(QString::number(check.Version));
    // Only the state that calls for an upgrade enables the button. A damaged schema leaves it off,
    // and its message below appears as an error.
    fUpgrade->setEnabled(check.State == dssNeedsUpgrade);
    Tell(check.Message, check.State == dssDamaged);
  });
}

// Asks first, with No as the default, then upgrades over a single connection. The button is turned
// off before the work starts and stays off afterwards, so another attempt needs a new schema
// check.
void TNetworkSQLDBConnectionConfigForm::Upgrade() {
  if (!Ask("The schema upgrade cannot be undone, and the database will stop working with older program version once "
           "it has been upgraded. Please make sure that you have a backup. Continue with the upgrade?",
           false))
    return;
  fCurrentVersion->setText("?");
  fUpgrade->setEnabled(false);
  const bool done = Guarded([&] {
    auto connection = OpenTypedConnection();
    // Shows the version the upgrade starts from, so the label has a number before the first
    // progress call arrives.
    fCurrentVersion->setText(QString::number(GetDBSchemaVersion(connection)));
    UpgradeDatabase(connection, ServerType(), [this](int iVersion) {
      fCurrentVersion->setText(QString::number(iVersion));
      // The upgrade runs in the GUI thread and the event loop does not turn meanwhile, so the
      // label is painted at once. Without this the numbers would appear only at the end. After a
      // failure the label keeps the last number reported.
      fCurrentVersion->repaint();
    });
  });
  if (done) Tell("Upgrade completed successfully.");
}

// The common path of the maintenance buttons: ask, open a connection, run the task, report. The
// success message comes only when Guarded returns true, so a failed task shows just its error.
// iTask must be a TDBMaintenanceTask value, since it is cast back without a check.
void TNetworkSQLDBConnectionConfigForm::Maintenance(int iTask, int iMaxAgeDays) {
  if (!Ask("Perform maintenance task? This may take a few minutes.", true)) return;
  if (Guarded([&] {
        RunDBMaintenanceTask(OpenTypedConnection(), ServerType(), static_cast<TDBMaintenanceTask>(iTask),
                             iMaxAgeDays, Now());
      }))
    Tell("Task completed.");
}

// This task has no age field on its page, so it passes 0 days, as DeleteItemIcons does.
void TNetworkSQLDBConnectionConfigForm::CheckIndices() { Maintenance(dmtCheckIndices, 0); }
void TNetworkSQLDBConnectionConfigForm::DeleteOldPlaylists() {
  Maintenance(dmtDeleteOldPlaylists, fPlaylistAge->value());
}
void TNetworkSQLDBConnectionConfigForm::CleanUpHistory() { Maintenance(dmtCleanUpHistory, fHistoryAge->value()); }
void TNetworkSQLDBConnectionConfigForm::DeleteItemIcons() { Maintenance(dmtDeleteItemIcons, 0); }

// Each round builds a new dialog from the three strings kept outside the loop, which are empty in
// the first round. A wrong old password therefore brings the dialog back filled in, and only that
// entry needs correcting. Cancelling at any round leaves without a change.
void TNetworkSQLDBConnectionConfigForm::ChangeAdminPassword() {
  std::string oldPassword, newPassword, confirmed;
  for (;;) {
    TSimpleAuthChangePasswordForm form(this);
    form.SetPasswords(oldPassword, newPassword, confirmed);
    if (RunDBDialog(form) != QDialog::Accepted) return;
    oldPassword = form.OldPassword();
    newPassword = form.NewPassword();
    // Kept only to refill the dialog. The dialog closes with OK only when it equals the new
    // password, so it is not compared again here.
    confirmed = form.ConfirmEdit()->text().toStdString();
    if (Guarded([&] { ChangeDBAdminPassword(Instance(), OpenTypedConnection(), oldPassword, newPassword); })) {
      Tell("Password changed successfully.");
      return;
    }
  }
}

// Signs in with the typed login and sends one request through the database layer. An exception
// from creating the access object or from the request counts as a failed login, and the OK message
// is reached only when both succeed.
void TNetworkSQLDBConnectionConfigForm::TestLogin() {
  Guarded([&] {
    TDBAuthData auth = TDBAuthData::NewCredentials(fUser->text().toStdString(), fPassword->text().toStdString());
    auth.Remote = true;  // a server's database is reached over the network
    TDBAccessConfig config;
    // An empty station field falls back to "1" for this test only. The field and the saved setting
    // stay empty.
    config.DefaultStation = fStation->text().trimmed().isEmpty() ? "1" : fStation->text().trimmed().toStdString();
    TBaseSQLDBAccess::Create(Instance(), config, ServerType(), ConnectionString(), auth, false)
        ->ProcessRequest("GET", "/ping");
    Tell("Database login OK.");
  });
}

}  // namespace skarvel
