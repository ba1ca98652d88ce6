/*
 * Edits a connection to a database kept in one local file, and runs the set-up and maintenance
 * tools for that file. DoLoad copies the connection's settings into the controls and DoSave writes
 * them back; in between, edits live in the controls and in fLocations. The tools work on the file
 * name shown, saved or not: requests made as a user go through OpenTypedAccess with the typed
 * login, schema and maintenance work through OpenChosenDatabase. Guarded turns their exceptions
 * into message boxes, while DoCanSave lets them through to stop the save.
 */
#include "GUI/DB/LocalDBConnectionConfigForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAuthManager.h"
#include "DB/DBManagerStart.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBAccess.h"
#include "DB/DBSetup.h"
#include "DB/SQLDBConnection.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBManagerRunMode.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

// The connection options in the order of their values.
const char* const cDBOptionCaptions[] = {"Management software requires login",
                                             "Auto Importer requires login",
                                             "Allow login with default credentials",
                                             "Show Database button in playout window",
                                             "Show templates in popup/dropdown menus",
                                             "Sort stations alphabetically",
                                             "Use external IDs for import and export",
                                             "Disable internal logging",
                                             "Disable internal logging when OFF AIR",
                                             "Disable Scheduling tab in Properties dialog",
                                             "Disable History tab in Properties dialog",
                                             "Import new voice tracks recorded in the playlist editor",
                                             "Import new voice tracks recorded in the playout window",
                                             "Refuse advertising update when new block has errors",
                                             "Use as default database for Update Advertising",
                                             "Keep SQL connections open",
                                             "Compatibility mode (allow connections to older databases)"};
// Ties the captions to TDBOption: 17 captions need dboCompatibilityMode to be 16. It checks the
// number only, so a new option also has to get its caption at the right place.
static_assert(std::size(cDBOptionCaptions) == dboCompatibilityMode + 1);


// Translates here, so callers pass the untranslated caption.
QString LocalDBText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QPushButton* LocalDBButton(const std::string& iCaption, QWidget* iParent) {
  return new QPushButton(LocalDBText(iCaption), iParent);
}

}  // namespace

// Row i is the option with the value i. ShowDBConnectionOptions, CheckedDBConnectionOptions and
// CreateNewDatabase count on this, so the list must not be sorted or filtered.
QListWidget* NewDBConnectionOptionsList(QWidget* iParent) {
  auto* list = new QListWidget(iParent);
  for (const char* caption : cDBOptionCaptions) {
    auto* entry = new QListWidgetItem(LocalDBText(caption), list);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    // A list item draws a check box only once it has a check state, so even an unchecked option
    // needs one set.
    entry->setCheckState(Qt::Unchecked);
  }
  return list;
}

// Sets each row, checked or not, so nothing remains from options shown earlier.
void ShowDBConnectionOptions(QListWidget& ioList, const TDBOptions& iOptions) {
  for (int i = 0; i < ioList.count(); ++i)
    ioList.item(i)->setCheckState(iOptions.Contains(static_cast<TDBOption>(i)) ? Qt::Checked : Qt::Unchecked);
}

// The reverse of ShowDBConnectionOptions: starts from an empty set and includes the value of each
// checked row.
TDBOptions CheckedDBConnectionOptions(const QListWidget& iList) {
  TDBOptions options;
  for (int i = 0; i < iList.count(); ++i)
    if (iList.item(i)->checkState() == Qt::Checked) options.Include(static_cast<TDBOption>(i));
  return options;
}

QLineEdit* NewDBPasswordEdit(QWidget* iParent) {
  auto* edit = new QLineEdit(iParent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QSpinBox* NewDBMaintenanceAgeBox(int iMax, QWidget* iParent) {
  auto* box = new QSpinBox(iParent);
  // The range has to come before the value: a new spin box ends at 99 and would cut 180 down to
  // that.
  box->setRange(0, iMax);
  box->setValue(180);
  return box;
}

void TLocalSQLDBConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TLocalSQLDBConnection>();
}

// Builds the pages, connects the buttons and sets up the three choosers, but shows no settings
// yet; DoLoad fills the controls from the connection.
TLocalSQLDBConnectionConfigForm::TLocalSQLDBConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(LocalDBText("SkarvelDB (Local Mode)"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  fPages->setUsesScrollButtons(false);  // every page's name in sight
  layout->addWidget(fPages);

  // "Connection"
  auto* connection = new QWidget(fPages);
  auto* connectionLayout = new QVBoxLayout(connection);
  auto* file = new QGroupBox(LocalDBText("Database File"), connection);
  auto* fileGrid = new QGridLayout(file);
  fFilename = new QLineEdit(file);
  // The name changes only through SetFilename, which keeps the OK button in step with it.
  fFilename->setReadOnly(true);
  auto* open = LocalDBButton("Open existing database...", file);
  auto* create = LocalDBButton("Create new database...", file);
  auto* hint = new QLabel(LocalDBText("In local mode, all data is saved in a single file. You can either choose an "
                                      "existing database file or create a new one."),
                          file);
  hint->setWordWrap(true);
  fileGrid->addWidget(new QLabel(LocalDBText("Filename:"), file), 0, 0);
  fileGrid->addWidget(fFilename, 0, 1, 1, 2);
  fileGrid->addWidget(open, 1, 1);
  fileGrid->addWidget(create, 1, 2);
  fileGrid->addWidget(hint, 2, 0, 1, 3);
  fileGrid->setColumnStretch(1, 1);
  connectionLayout->addWidget(file);
  auto* login = new QGroupBox(LocalDBText("Database Login"), connection);
  auto* loginGrid = new QGridLayout(login);
  fCredentialsMethod = new QRadioButton(LocalDBText("Authenticate with username/password"), login);
  fTokenMethod = new QRadioButton(LocalDBText("Authenticate with token"), login);
  // Makes the two methods exclusive, so reading fTokenMethod alone is enough to tell which one is
  // chosen.
  auto* methods = new QButtonGroup(login);
  methods->addButton(fCredentialsMethod);
  methods->addButton(fTokenMethod);
  fCredentialsMethod->setChecked(true);
  fUser = new QLineEdit(login);
  fPassword = NewDBPasswordEdit(login);
  fToken = NewDBPasswordEdit(login);
  auto* testLogin = LocalDBButton("Test Login", login);
  loginGrid->addWidget(fCredentialsMethod, 0, 0, 1, 3);
  loginGrid->addWidget(new QLabel(LocalDBText("User:"), login), 1, 0);
  loginGrid->addWidget(fUser, 1, 1, 1, 2);
  loginGrid->addWidget(new QLabel(LocalDBText("Password:"), login), 2, 0);
  loginGrid->addWidget(fPassword, 2, 1, 1, 2);
  loginGrid->addWidget(fTokenMethod, 3, 0, 1, 3);
  loginGrid->addWidget(new QLabel(LocalDBText("Token:"), login), 4, 0);
  loginGrid->addWidget(fToken, 4, 1, 1, 2);
  auto* signIn = LocalDBButton("Sign In...", login);
  connect(signIn, &QPushButton::clicked, this, [this] { SignIn(); });
  loginGrid->addWidget(signIn, 5, 1, Qt::AlignRight);
  loginGrid->addWidget(testLogin, 5, 2);
  loginGrid->setColumnStretch(1, 1);
  connectionLayout->addWidget(login);
  connectionLayout->addStretch(1);
  fPages->addTab(connection, LocalDBText("Connection"));
  // Typing into a field chooses its way of signing in.
  connect(fUser, &QLineEdit::textEdited, this, [this] { fCredentialsMethod->setChecked(true); });
  // textEdited reports typing but not setText, so filling the fields in DoLoad leaves the loaded
  // method alone.
  connect(fPassword, &QLineEdit::textEdited, this, [this] { fCredentialsMethod->setChecked(true); });
  connect(fToken, &QLineEdit::textEdited, this, [this] { fTokenMethod->setChecked(true); });
  connect(testLogin, &QPushButton::clicked, this, [this] { TestLogin(); });

  // "Upgrade"
  auto* upgrade = new QWidget(fPages);
  auto* upgradeLayout = new QVBoxLayout(upgrade);
  auto* schema = new QGroupBox(LocalDBText("Database Schema"), upgrade);
  auto* schemaGrid = new QGridLayout(schema);
  // "?" stands for a version not yet checked; it is no number, which is how Upgrade recognises it.
  fCurrentVersion = new QLabel("?", schema);
  auto* check = LocalDBButton("Check now", schema);
  fUpgrade = LocalDBButton("Upgrade", schema);
  // Only CheckSchema turns this on, when it finds that the file needs an upgrade.
  fUpgrade->setEnabled(false);
  schemaGrid->addWidget(new QLabel(LocalDBText("Required version:"), schema), 0, 0);
  schemaGrid->addWidget(new QLabel(QString::number(DBSchemaVersion), schema), 0, 1);
  schemaGrid->addWidget(new QLabel(LocalDBText("Current version:"), schema), 1, 0);
  schemaGrid->addWidget(fCurrentVersion, 1, 1);
  schemaGrid->addWidget(check, 0, 2);
  schemaGrid->addWidget(fUpgrade, 1, 2);
  schemaGrid->setColumnStretch(1, 1);
  auto* indices = new QGroupBox(LocalDBText("Check Indices"), upgrade);
  auto* indicesGrid = new QGridLayout(indices);
  auto* indicesText =
      new QLabel(LocalDBText("Ensure that all SQL indices are up to date for maximum performance."), indices);
  indicesText->setWordWrap(true);
  auto* checkIndices = LocalDBButton("Perform now", indices);
  indicesGrid->addWidget(indicesText, 0, 0);
  indicesGrid->addWidget(checkIndices, 0, 1);
  indicesGrid->setColumnStretch(0, 1);
  upgradeLayout->addWidget(schema);
  upgradeLayout->addWidget(indices);
  upgradeLayout->addStretch(1);
  fPages->addTab(upgrade, LocalDBText("Upgrade"));

  // "Settings"
  auto* settings = new QWidget(fPages);
  auto* settingsLayout = new QVBoxLayout(settings);
  // Adds a captioned box to the page and returns it with its form layout. The boxes appear in the
  // order of the calls; an empty hint adds no row.
  auto hinted = [&](const std::string& iCaption, const std::string& iHint) {
    auto* box = new QGroupBox(LocalDBText(iCaption), settings);
    auto* form = new QFormLayout(box);
    if (!iHint.empty()) {
      auto* hintText = new QLabel(LocalDBText(iHint), box);
      hintText->setWordWrap(true);
      form->addRow(hintText);
    }
    settingsLayout->addWidget(box);
    return std::make_pair(box, form);
  };
  auto [cache, cacheForm] = hinted("Playlist Cache", "");
  fCacheHours = new QSpinBox(cache);
  fCacheHours->setRange(0, 32767);
  fCacheInterval = new QSpinBox(cache);
  // Starts at 1, so an interval of 0 minutes cannot be entered, whereas the number of playlists
  // above may be 0.
  fCacheInterval->setRange(1, 32767);
  cacheForm->addRow(LocalDBText("Number of future playlists to keep in local cache:"), fCacheHours);
  cacheForm->addRow(LocalDBText("Playlist cache update interval (minutes):"), fCacheInterval);
  // A field with a button at its right.
  auto buttoned = [](QLineEdit* iEdit, QAbstractButton* iButton) {
    // The row has no parent yet; the form layout takes it over when it is passed to addRow.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(iEdit, 1);
    row->addWidget(iButton);
    return row;
  };
  auto [idBox, idForm] = hinted("Database ID",
                                "The database ID is created automatically when you set up the database. It should "
                                "not be changed manually.");
  fDatabaseID = new QLineEdit(idBox);
  auto* refreshID = new QToolButton(idBox);
  refreshID->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refreshID->setToolTip(LocalDBText("Retrieve the database ID"));
  // RetrieveDatabaseID lets its exceptions out because DoCanSave needs them, so the button has to
  // catch them here.
  connect(refreshID, &QToolButton::clicked, this, [this] { Guarded([this] { RetrieveDatabaseID(); }); });
  idForm->addRow(LocalDBText("Database ID:"), buttoned(fDatabaseID, refreshID));
  auto [station, stationForm] =
      hinted("Default Station",
             "If you have configured multiple stations, enter the ID of the station that should be the default "
             "station. The default station will also be used by the playout module when loading playlists etc.");
  fStation = new QLineEdit(station);
  fSelectStation = LocalDBButton("Select...", station);
  connect(fSelectStation, &QPushButton::clicked, this, [this] { SelectStation(); });
  stationForm->addRow(LocalDBText("Station ID:"), buttoned(fStation, fSelectStation));
  // The hint's last sign is the one the station's other tools show too.
  auto [inbox, inboxForm] = hinted("Audio File Inbox",
                                   "The Database app will check this folder periodically for new files. Click the "
                                   "Inbox button in the toolbar to import and delete them,");
  fInbox = new QLineEdit(inbox);
  auto* pickInbox = new QPushButton(QStringLiteral("..."), inbox);
  pickInbox->setMaximumWidth(32);
  connect(pickInbox, &QPushButton::clicked, this, [this] { PickInboxFolder(); });
  inboxForm->addRow(LocalDBText("Folder:"), buttoned(fInbox, pickInbox));
  settingsLayout->addStretch(1);
  fPages->addTab(settings, LocalDBText("Settings"));

  // "Options"
  fOptions = NewDBConnectionOptionsList(fPages);
  fPages->addTab(fOptions, LocalDBText("Options"));

  // "Advanced"
  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* extra = new QGroupBox(LocalDBText("Extra SQL Connection Options"), advanced);
  auto* extraLayout = new QVBoxLayout(extra);
  fExtraOptions = new QLineEdit(extra);
  extraLayout->addWidget(fExtraOptions);
  auto* performance = new QGroupBox(LocalDBText("Performance"), advanced);
  auto* performanceGrid = new QGridLayout(performance);
  fSynchronous = new QComboBox(performance);
  // These texts are the stored values themselves and therefore not translated. The empty entry
  // must stay first, as DoLoad falls back to index 0.
  fSynchronous->addItems({"", "OFF", "NORMAL", "FULL"});
  performanceGrid->addWidget(new QLabel(LocalDBText("Synchronous Mode:"), performance), 0, 0);
  performanceGrid->addWidget(fSynchronous, 0, 1);
  performanceGrid->setColumnStretch(2, 1);
  auto* captionBox = new QGroupBox(LocalDBText("Custom Caption"), advanced);
  auto* captionLayout = new QVBoxLayout(captionBox);
  fCaption = new QLineEdit(captionBox);
  captionLayout->addWidget(fCaption);
  advancedLayout->addWidget(extra);
  advancedLayout->addWidget(performance);
  advancedLayout->addWidget(captionBox);
  advancedLayout->addStretch(1);

  // "Storage Redirection"
  auto* redirection = new QWidget(fPages);
  auto* redirectionLayout = new QVBoxLayout(redirection);
  for (const char* hint : {"If you have a local mirror of any storage, this function allows you to redirect all file "
                           "accesses to that local directory.",
                           "Before you can configure storage redirection, click the button below to retrieve the "
                           "list of available storages."}) {
    auto* label = new QLabel(LocalDBText(hint), redirection);
    label->setWordWrap(true);
    redirectionLayout->addWidget(label);
  }
  auto* retrieve = LocalDBButton("Retrieve storage names", redirection);
  connect(retrieve, &QPushButton::clicked, this, [this] { RetrieveStorageNames(); });
  auto* retrieveRow = new QHBoxLayout;
  retrieveRow->addWidget(retrieve);
  retrieveRow->addStretch(1);
  redirectionLayout->addLayout(retrieveRow);
  fStorageList = new QTreeWidget(redirection);
  fStorageList->setRootIsDecorated(false);
  fStorageList->setHeaderLabels({LocalDBText("Storage"), LocalDBText("Redirect to")});
  fStorageList->setColumnWidth(0, 180);
  // Passes the row's position; EditStorage finds the storage by the ID kept in that row.
  connect(fStorageList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* iItem) { EditStorage(fStorageList->indexOfTopLevelItem(iItem)); });
  redirectionLayout->addWidget(fStorageList, 1);

  // "Maintenance"
  auto* maintenance = new QWidget(fPages);
  auto* maintenanceLayout = new QVBoxLayout(maintenance);
  // Builds one task box with its "Perform now" button. A task with an age limit passes its spin
  // box, the others nullptr; the text is shown only where there is no spin box.
  auto group = [&](const std::string& iCaption, QSpinBox* iAge, const std::function<void()>& iRun,
                   const std::string& iText = "") {
    auto* box = new QGroupBox(LocalDBText(iCaption), maintenance);
    auto* grid = new QGridLayout(box);
    if (iAge) {
      // The spin box was created on the page and moves into its task box here.
      iAge->setParent(box);
      grid->addWidget(new QLabel(LocalDBText("Maximum age (days):"), box), 0, 0);
      grid->addWidget(iAge, 0, 1);
    } else if (!iText.empty()) {
      auto* text = new QLabel(LocalDBText(iText), box);
      text->setWordWrap(true);
      grid->addWidget(text, 0, 0, 1, 2);
    }
    auto* run = LocalDBButton("Perform now", box);
    grid->addWidget(run, 0, 2);
    grid->setColumnStretch(1, 1);
    // The connection keeps its own copy of iRun, so the function may end before the button is ever
    // clicked.
    connect(run, &QPushButton::clicked, this, iRun);
    maintenanceLayout->addWidget(box);
  };
  // The limits of 3600 and 36000 days are a little under ten and a hundred years; both boxes start
  // at 180 days.
  fPlaylistAge = NewDBMaintenanceAgeBox(3600, maintenance);
  fHistoryAge = NewDBMaintenanceAgeBox(36000, maintenance);
  group("Delete old playlists", fPlaylistAge, [this] { DeleteOldPlaylists(); });
  group("Clean up playback history", fHistoryAge, [this] { CleanUpHistory(); });
  group("Delete playlist item icons", nullptr, [this] { DeleteItemIcons(); });
  group("VACUUM", nullptr, [this] { Vacuum(); }, "Free up space occupied by deleted records.");
  auto* admin = new QGroupBox(LocalDBText("Change Administrator Password"), maintenance);
  auto* adminGrid = new QGridLayout(admin);
  fOldAdminPassword = NewDBPasswordEdit(admin);
  fNewAdminPassword = NewDBPasswordEdit(admin);
  fRepeatAdminPassword = NewDBPasswordEdit(admin);
  auto* changeAdmin = LocalDBButton("Perform Now", admin);
  adminGrid->addWidget(new QLabel(LocalDBText("Old password:"), admin), 0, 0);
  adminGrid->addWidget(fOldAdminPassword, 0, 1);
  adminGrid->addWidget(new QLabel(LocalDBText("New password:"), admin), 1, 0);
  adminGrid->addWidget(fNewAdminPassword, 1, 1);
  adminGrid->addWidget(new QLabel(LocalDBText("Repeat new password:"), admin), 2, 0);
  adminGrid->addWidget(fRepeatAdminPassword, 2, 1);
  adminGrid->addWidget(changeAdmin, 2, 2);
  adminGrid->setColumnStretch(1, 1);
  maintenanceLayout->addWidget(admin);
  connect(changeAdmin, &QPushButton::clicked, this, [this] { ChangeAdminPassword(); });
  auto* backup = new QLabel(LocalDBText("We strongly recommend that you make a backup of your database before "
                                        "peforming any of the above tasks."),
                            maintenance);
  backup->setWordWrap(true);
  maintenanceLayout->addStretch(1);
  maintenanceLayout->addWidget(backup);
  // The order of these calls is the order of the tabs, which differs from the order in which the
  // pages were built.
  fPages->addTab(redirection, LocalDBText("Storage Redirection"));
  fPages->addTab(advanced, LocalDBText("Advanced"));
  fPages->addTab(maintenance, LocalDBText("Maintenance"));

  connect(open, &QPushButton::clicked, this, [this] { OpenExistingDatabase(); });
  connect(create, &QPushButton::clicked, this, [this] { CreateNewDatabase(); });
  connect(check, &QPushButton::clicked, this, [this] { CheckSchema(); });
  connect(fUpgrade, &QPushButton::clicked, this, [this] { Upgrade(); });
  connect(checkIndices, &QPushButton::clicked, this, [this] { CheckIndices(); });

  // Gives an empty string when the user cancels, and both callers then stop without changing
  // anything.
  fChooseFile = [this](bool iCreate, const std::string& iProposed) {
    const QString start = QString::fromStdString(iProposed);
    QString chosen =
        iCreate ? QFileDialog::getSaveFileName(this, LocalDBText("Create New Database Instance"), start,
                                               LocalDBText("Database Files") + " (*.skdb)")
                : QFileDialog::getOpenFileName(this, LocalDBText("Select Database File"), start,
                                               LocalDBText("Database Files") + " (*.skdb);;" +
                                                   LocalDBText("Any file") + " (*)");
    // Completes a name for a new file: "music" becomes "music.skdb", while "MUSIC.SKDB" stays as
    // it is. Names of existing files are left alone, since any file may be picked there.
    if (iCreate && !chosen.isEmpty() && !chosen.endsWith(".skdb", Qt::CaseInsensitive)) chosen += ".skdb";
    return chosen.toStdString();
  };
  // A cancelled dialog gives an empty password, which CreateNewDatabase takes as the wish to stop.
  fChooseAdminPassword = [this](const std::string& iFilename) {
    TDBFirstDatabaseForm form(this, iFilename, false);
    return RunDBDialog(form) == QDialog::Accepted ? form.Password() : std::string();
  };
  // Translates the caption itself and gives an empty string on cancel.
  fChooseFolder = [this](const std::string& iCaption, const std::string& iStart) {
    return QFileDialog::getExistingDirectory(this, LocalDBText(iCaption), QString::fromStdString(iStart))
        .toStdString();
  };
}

// The cast to a reference throws std::bad_cast for an object of another class; DescribeForm
// registers the form for this class.
TLocalSQLDBConnection& TLocalSQLDBConnectionConfigForm::Connection() const {
  return dynamic_cast<TLocalSQLDBConnection&>(*Object());
}

std::string TLocalSQLDBConnectionConfigForm::Filename() const { return fFilename->text().toStdString(); }

// Also allows OK only while there is a file name. The button is tested first because the form may
// have none at this point.
void TLocalSQLDBConnectionConfigForm::SetFilename(const std::string& iValue) {
  fFilename->setText(QString::fromStdString(iValue));
  if (OkButton()) OkButton()->setEnabled(!iValue.empty());
}

// Fills each page from the connection. Values that cannot be shown directly, the folder maps, go
// to fLocations and are displayed by ShowStorages.
void TLocalSQLDBConnectionConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  TLocalSQLDBConnection& connection = Connection();
  setWindowTitle(QString::fromStdString(connection.GetObjectClassDescription() + " " + Translate("Configuration")));
  SetFilename(connection.GetFilename());
  fDatabaseID->setText(QString::fromStdString(connection.GetDatabaseID()));
  fExtraOptions->setText(QString::fromStdString(connection.GetExtraConnectionOptions()));
  const int sync = fSynchronous->findText(QString::fromStdString(connection.GetSynchronousMode()));
  // findText gives -1 for a mode that is not in the list; the empty entry is shown then.
  fSynchronous->setCurrentIndex(sync < 0 ? 0 : sync);
  const TDBAuthData auth = connection.GetDefaultAuthData();
  // User, password and token are all shown whatever the method is, so switching between the
  // methods loses none of them.
  fUser->setText(QString::fromStdString(auth.User));
  fPassword->setText(QString::fromStdString(auth.Password));
  fToken->setText(QString::fromStdString(auth.Token));
  (auth.Method == amToken ? fTokenMethod : fCredentialsMethod)->setChecked(true);
  fCacheHours->setValue(connection.GetPlaylistCacheHours());
  fCacheInterval->setValue(connection.GetPlaylistCacheInterval());
  fStation->setText(QString::fromStdString(connection.GetDefaultStation()));
  // The station of a connection in use changes only once it is off.
  const bool disconnected = connection.GetState() == dsDisconnected;
  // While the connection is in use the field is grey, but DoSave still writes the text it holds,
  // which is the station loaded above.
  fStation->setEnabled(disconnected);
  fSelectStation->setEnabled(disconnected);
  fInbox->setText(QString::fromStdString(connection.GetInboxFolder()));
  ShowDBConnectionOptions(*fOptions, connection.GetOptions());
  fCaption->setText(QString::fromStdString(connection.GetCustomCaption()));
  // Index 0 holds the redirections, 1 the backup and 2 the cache folders, each a map from storage
  // ID to folder. DoSave and EditStorage use the same numbers.
  fLocations[0] = connection.GetOverrideLocations();
  fLocations[1] = connection.GetBackupLocations();
  fLocations[2] = connection.GetCacheLocations();
  // Drops the names retrieved earlier, so the list starts again with the redirected storages by
  // their IDs.
  fStorages.clear();
  ShowStorages();
}

// Writes the controls back in full, whether changed or not. IDs and the inbox folder are trimmed;
// user, password, token, caption and extra options are kept exactly as typed, since a blank may
// belong to them.
void TLocalSQLDBConnectionConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  TLocalSQLDBConnection& connection = Connection();
  connection.SetFilename(Filename());
  connection.SetSynchronousMode(fSynchronous->currentText().toStdString());
  connection.SetExtraConnectionOptions(fExtraOptions->text().toStdString());
  connection.SetDatabaseID(fDatabaseID->text().trimmed().toStdString());
  TDBAuthData auth;
  // Both kinds of credentials are stored, and Method tells which of them counts.
  auth.Method = fTokenMethod->isChecked() ? amToken : amCredentials;
  auth.User = fUser->text().toStdString();
  auth.Password = fPassword->text().toStdString();
  auth.Token = fToken->text().toStdString();
  connection.SetAuthData(auth);
  connection.SetPlaylistCacheHours(fCacheHours->value());
  connection.SetPlaylistCacheInterval(fCacheInterval->value());
  connection.SetDefaultStation(fStation->text().trimmed().toStdString());
  connection.SetInboxFolder(fInbox->text().trimmed().toStdString());
  connection.SetOptions(CheckedDBConnectionOptions(*fOptions));
  connection.SetCustomCaption(fCaption->text().toStdString());
  connection.SetOverrideLocations(fLocations[0]);
  connection.SetBackupLocations(fLocations[1]);
  connection.SetCacheLocations(fLocations[2]);
}

// Opens the chosen file with the login and extra options as typed, so a login can be tried before
// anything is saved. Exceptions go to the caller; the buttons that lead here wrap the call in
// Guarded.
std::shared_ptr<TBaseSQLDBAccess> TLocalSQLDBConnectionConfigForm::OpenTypedAccess() {
  OpenChosenDatabase();  // the file must be there: a login never makes one
  TDBAuthData auth;
  auth.Method = fTokenMethod->isChecked() ? amToken : amCredentials;
  auth.User = fUser->text().toStdString();
  auth.Password = fPassword->text().toStdString();
  auth.Token = fToken->text().toStdString();
  TDBAccessConfig config;
  // A fixed station just for opening the access. Requests that depend on a station name the typed
  // one themselves through ProcessRequestForStation.
  config.DefaultStation = "1";
  // Passes "FULL" whatever fSynchronous shows; the mode chosen there only goes to the connection
  // in DoSave.
  return TBaseSQLDBAccess::Create(
      Instance(), config, stSQLite,
      TLocalSQLDBConnection::GetConnectionString(Filename(), "FULL", fExtraOptions->text().toStdString()), auth,
      false);
}

// Offers to fetch a missing database ID before saving. It asks nothing when the base class already
// has an objection or the field holds an ID; blanks alone count as missing.
void TLocalSQLDBConnectionConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  TBaseConfigForm::DoCanSave(oMessage, oControl);
  if (!oMessage.empty() || !fDatabaseID->text().trimmed().isEmpty()) return;
  switch (ConfirmYesNoCancel(Translate("Database ID has not yet been retrieved. Do you want to retrieve it now?"))) {
    case mrYes:
      RetrieveDatabaseID();  // a failure keeps the dialog open with its message
      break;
    case mrNo:
      // The user may save without an ID.
      break;
    default:
      // Any other answer, such as Cancel, stops the save by an exception, because oMessage stays
      // empty and would report no problem.
      throw EAbort("");
  }
}

// Asks the database for its ID with the typed login and station. It catches nothing: DoCanSave
// needs the exception to stop the save. An answer that is missing or not a string empties the
// field.
void TLocalSQLDBConnectionConfigForm::RetrieveDatabaseID() {
  auto answer = OpenTypedAccess()->ProcessRequestForStation("GET", "/config/dbid",
                                                            fStation->text().trimmed().toStdString());
  fDatabaseID->setText(QString::fromStdString(
      answer && answer->GetType() == ptString ? answer->AsString()->GetValue() : std::string()));
}

// Lets the user pick from the stations in the database. If there are none it offers to create one
// and then goes round again, so the new station is offered with the ID the database reports for
// it. Declining leaves the field as it was.
void TLocalSQLDBConnectionConfigForm::SelectStation() {
  Guarded([this] {
    auto access = OpenTypedAccess();
    const std::string current = fStation->text().trimmed().toStdString();
    for (;;) {
      // Asked afresh on every turn, as a station may have been added at the end of the last one.
      auto answer = access->ProcessRequestForStation("GET", "/stations", current);
      std::vector<std::string> lines, ids;
      int preselected = 0;
      if (answer && answer->GetType() == ptArray)
        for (const auto& element : *answer->AsArray()) {
          auto station = element->AsObject();
          ids.push_back(station->FindString("ID", ""));
          // lines does not hold this station yet, so its size is the row the station is about to
          // get: for the third station it is 2. If the current ID is not found, row 0 stays
          // preselected.
          if (ids.back() == current) preselected = static_cast<int>(lines.size());
          // ids and lines grow together, so the row chosen in the dialog is also the index of its
          // ID.
          lines.push_back(ids.back() + "=" + station->FindString("Name", ""));
        }
      if (!lines.empty()) {
        int chosen = preselected;
        if (ShowSelectSingleItemDialog(Translate("Select Station"), lines, chosen, preselected))
          fStation->setText(QString::fromStdString(ids[static_cast<size_t>(chosen)]));
        // Leaves the loop whether a station was chosen or the dialog was cancelled.
        return;
      }
      if (!Ask("There are currently no stations defined. Do you want to create one?", true)) return;
      auto station = CreatePersistentObject();
      // Only the name is given; the ID is read from the list on the next turn.
      station->SetString("Name", Translate("Default"));
      access->ProcessRequest("POST", "/stations", nullptr, station);
    }
  });
}

void TLocalSQLDBConnectionConfigForm::PickInboxFolder() {
  const std::string chosen = fChooseFolder("Audio File Inbox", fInbox->text().toStdString());
  // An empty result means cancelled and keeps the folder already entered.
  if (!chosen.empty()) fInbox->setText(QString::fromStdString(chosen));
}

// Trades a user name and password for a token and puts it into the token field. The password typed
// in this dialog is not copied to the form, and the token reaches the connection only with DoSave.
void TLocalSQLDBConnectionConfigForm::SignIn() {
  TSignInForm form(this);
  form.SetUser(fUser->text().toStdString());
  if (RunDBDialog(form) != QDialog::Accepted) return;
  Guarded([&] {
    // A token of the chosen file's own user store; the refresh token is not kept.
    TDBSimpleAuthManager manager(Instance(), OpenChosenDatabase());
    std::string token, refresh;
    manager.RequestToken(form.User(), form.Password(), token, refresh);
    // If the request throws, this is not reached, and the old token and method stay.
    fToken->setText(QString::fromStdString(token));
    // setText does not count as typing, so the token method has to be chosen by hand.
    fTokenMethod->setChecked(true);
  });
}

// Rebuilds the list from fStorages and fLocations. Only the redirection is shown in the second
// column; backup and cache folders are seen in the edit dialog.
void TLocalSQLDBConnectionConfigForm::ShowStorages() {
  fStorageList->clear();
  auto row = [&](const std::string& iID, const std::string& iCaption) {
    auto* item = new QTreeWidgetItem(fStorageList);
    item->setText(0, QString::fromStdString(iCaption));
    const auto redirect = fLocations[0].find(iID);
    item->setText(1, QString::fromStdString(redirect == fLocations[0].end() ? std::string() : redirect->second));
    // The first column may show a name, so the ID is kept beside it for EditStorage.
    item->setData(0, Qt::UserRole, QString::fromStdString(iID));
  };
  // Also the case when a retrieval brought no storages.
  if (fStorages.empty()) {
    // Before a retrieval the rows are the redirected storages by their IDs.
    for (const auto& [id, folder] : fLocations[0]) row(id, id);
  } else {
    for (const auto& storage : fStorages) row(storage.ID, storage.Name);
  }
}

// Replaces the IDs in the list by the storages the database knows, with their names, descriptions
// and default folders. Folders already entered stay, as they are kept by ID in fLocations.
void TLocalSQLDBConnectionConfigForm::RetrieveStorageNames() {
  Guarded([&] {
    auto access = OpenTypedAccess();
    auto answer = std::dynamic_pointer_cast<IPersistentArray>(
        access->ProcessRequestForStation("GET", "/storages", fStation->text().trimmed().toStdString()));
    // Collected apart and moved over at the end, so an exception halfway leaves the earlier list
    // whole.
    std::vector<TDBStorageRedirectForm::TStorage> storages;
    // Without an answer, or with one that is not an array, the loop does not run; elements that
    // are not objects are skipped.
    for (int i = 0; answer && i < answer->GetCount(); ++i)
      if (auto storage = std::dynamic_pointer_cast<IPersistentObject>(answer->GetItem(i)))
        storages.push_back({storage->FindString("ID", ""), storage->FindString("Name", ""),
                            storage->FindString("Description", ""), storage->FindString("DefaultLocation", "")});
    fStorages = std::move(storages);
  });
  ShowStorages();
}

void TLocalSQLDBConnectionConfigForm::EditStorage(int iRow) {
  QTreeWidgetItem* item = fStorageList->topLevelItem(iRow);
  // There is no item for a row outside the list, such as the -1 that indexOfTopLevelItem gives for
  // an unknown item.
  if (!item) return;
  const std::string id = item->data(0, Qt::UserRole).toString().toStdString();
  // Before a retrieval only the ID is known, so it serves as the name, and description and default
  // folder stay empty. A retrieved entry with the same ID replaces all of this.
  TDBStorageRedirectForm::TStorage storage{id, id, {}, {}};
  for (const auto& retrieved : fStorages)
    if (retrieved.ID == id) storage = retrieved;
  auto location = [&](int iList) {
    const auto it = fLocations[iList].find(id);
    return it == fLocations[iList].end() ? std::string() : it->second;
  };
  TDBStorageRedirectForm form(this, storage, location(0), location(1), location(2));
  if (RunDBDialog(form) != QDialog::Accepted) return;
  // In the order of fLocations, so values[i] belongs to fLocations[i]. The connection itself is
  // not touched before DoSave.
  const std::string values[] = {form.Redirect(), form.Backup(), form.Cache()};
  for (int i = 0; i < 3; ++i) {
    // An empty folder leaves the storage where it is.
    if (values[i].empty())
      fLocations[i].erase(id);
    else
      fLocations[i][id] = values[i];
  }
  ShowStorages();
}

// Shows a storage's own data read-only above three editable folders. It changes nothing itself;
// the caller reads the folders after the dialog was accepted.
TDBStorageRedirectForm::TDBStorageRedirectForm(QWidget* iOwner, const TStorage& iStorage,
                                               const std::string& iRedirect, const std::string& iBackup,
                                               const std::string& iCache)
    : QDialog(iOwner) {
  setWindowTitle(LocalDBText("Edit Storage"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  auto shown = [&](const std::string& iText) {
    auto* edit = new QLineEdit(QString::fromStdString(iText), this);
    edit->setReadOnly(true);
    return edit;
  };
  fName = shown(iStorage.Name);
  fields->addRow(LocalDBText("Name:"), fName);
  fields->addRow(LocalDBText("Description:"), shown(iStorage.Description));
  fields->addRow(LocalDBText("Default location:"), shown(iStorage.DefaultLocation));
  // A folder field with its "..." picker starting at the first folder given.
  auto folder = [&](const char* iCaption, const char* iPickerCaption, const std::string& iValue,
                    std::vector<QLineEdit*> iStarts) {
    auto* edit = new QLineEdit(QString::fromStdString(iValue), this);
    auto* pick = new QPushButton(QStringLiteral("..."), this);
    pick->setMaximumWidth(32);
    const QString defaultLocation = QString::fromStdString(iStorage.DefaultLocation);
    // Captures by value, because the click comes long after the constructor's locals are gone.
    // iPickerCaption is a bare pointer and must therefore point to a string literal, as it does in
    // the calls below.
    connect(pick, &QPushButton::clicked, this, [this, edit, iPickerCaption, iStarts, defaultLocation] {
      QString start = edit->text();
      // The field's own folder goes first, then the fields in iStarts, then the default location.
      // With an empty cache field and a redirection to /mirror, the picker for the cache opens in
      // /mirror.
      for (QLineEdit* other : iStarts)
        if (start.isEmpty()) start = other->text();
      if (start.isEmpty()) start = defaultLocation;
      const QString chosen = QFileDialog::getExistingDirectory(this, LocalDBText(iPickerCaption), start);
      if (!chosen.isEmpty()) edit->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(pick);
    fields->addRow(LocalDBText(iCaption), row);
    return edit;
  };
  // Has to be created before the other two, which take its pointer as their fallback.
  fRedirect = folder("Redirect to:", "Local folder", iRedirect, {});
  fBackup = folder("Backup location:", "Backup location", iBackup, {fRedirect});
  fCache = folder("Cache location:", "Cache location", iCache, {fRedirect});
  layout->addLayout(fields);
  AddDBDialogButtons(*this, *layout);
  resize(560, 260);
}

// The three getters trim, so a field with only blanks counts as empty and EditStorage removes the
// entry.
std::string TDBStorageRedirectForm::Redirect() const { return fRedirect->text().trimmed().toStdString(); }
std::string TDBStorageRedirectForm::Backup() const { return fBackup->text().trimmed().toStdString(); }
std::string TDBStorageRedirectForm::Cache() const { return fCache->text().trimmed().toStdString(); }

// Opens the access with the typed login and sends one request. Any exception on the way skips the
// success message, and Guarded shows the error instead.
void TLocalSQLDBConnectionConfigForm::TestLogin() {
  Guarded([&] {
    OpenTypedAccess()->ProcessRequest("GET", "/ping");
    Tell("Database login OK.");
  });
}

// Compares the two new passwords before the file is opened, so a typing error costs nothing.
void TLocalSQLDBConnectionConfigForm::ChangeAdminPassword() {
  if (fNewAdminPassword->text() != fRepeatAdminPassword->text())
    return Tell("The new passwords do not match.", true);
  const bool changed = Guarded([&] {
    ChangeDBAdminPassword(Instance(), OpenChosenDatabase(),
                          fOldAdminPassword->text().toStdString(), fNewAdminPassword->text().toStdString());
  });
  if (!changed) return;
  // Reached only after success; after an error the fields keep their texts for another try.
  for (QLineEdit* edit : {fOldAdminPassword, fNewAdminPassword, fRepeatAdminPassword}) edit->clear();
  Tell("Password changed successfully.");
}

ISQLConnectionPtr TLocalSQLDBConnectionConfigForm::OpenChosenDatabase() {
  // Opening a name where no file is would leave an empty database there.
  if (!Filename().empty() && !std::filesystem::is_regular_file(Filename())) throw EMessage("File not found.");
  // Each call opens the file anew by the name in the form, so the tools follow a newly chosen file
  // even before it is saved to the connection.
  return OpenLocalDatabaseForSetup(Filename(), fExtraOptions->text().toStdString());
}

// Runs a task and reports an exception to the user as an error. The result is true only when the
// task ran to its end, so callers can make later steps depend on it.
bool TLocalSQLDBConnectionConfigForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    Tell(e.what(), true);
    return false;
  }
}

// True only for a clear yes. iYesFirst decides which answer goes into the last field of the
// request; the final warning in Upgrade passes false, so that it names No.
bool TLocalSQLDBConnectionConfigForm::Ask(const std::string& iText, bool iYesFirst) {
  return GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), Translate(iText), mbiQuestion,
                                                     {mrYes, mrNo}, iYesFirst ? mrYes : mrNo}) == mrYes;
}

// Translates the text itself, so callers pass it untranslated; exception messages from Guarded
// take the same way.
void TLocalSQLDBConnectionConfigForm::Tell(const std::string& iText, bool iError) {
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), Translate(iText), iError ? mbiError : mbiInformation, {mrOK}, mrOK});
}

// Only warns and stops nothing. It looks at the name in the form, so SetFilename has to come
// first.
void TLocalSQLDBConnectionConfigForm::WarnIfOnNetworkShare() {
  if (IsNetworkPath(Filename()))
    Tell("The database file appears to be located on a network share. This may lead to data corruption. It is "
         "generally recommended to store the database file on the local hard drive.");
}

// Takes over a file only after its ID could be read. If reading throws, the old file name, ID and
// version remain in the form.
void TLocalSQLDBConnectionConfigForm::OpenExistingDatabase() {
  const std::string chosen = fChooseFile(false, Filename());
  if (chosen.empty()) return;
  Guarded([&] {
    const std::string id = ReadLocalDatabaseID(chosen, fExtraOptions->text().toStdString());
    fDatabaseID->setText(QString::fromStdString(id));
    SetFilename(chosen);
    // The version found before belongs to the previous file, so it has to be checked again before
    // an upgrade.
    fCurrentVersion->setText("?");
    fUpgrade->setEnabled(false);
    WarnIfOnNetworkShare();
  });
}

// Makes the file on disk at once, while the connection learns of it only through DoSave.
// Cancelling either dialog, or a password that CheckNewDBAdminPassword rejects with an exception,
// ends it before the form or the disk is changed.
void TLocalSQLDBConnectionConfigForm::CreateNewDatabase() {
  const std::string chosen = fChooseFile(true, Instance().GetRootFolder() + "database.skdb");
  if (chosen.empty()) return;
  // The database is made as the database manager's first start makes it:
  // a storage for the imports and an administrator's password of the
  // user's choosing, never the built-in one.
  const std::string password = fChooseAdminPassword(chosen);
  if (password.empty() || !Guarded([&] { CheckNewDBAdminPassword(Instance(), password); })) return;
  SetFilename(chosen);
  WarnIfOnNetworkShare();
  Guarded([&] {
    const std::string id =
        CreateLocalDatabaseWithStorage(Instance(), chosen, fExtraOptions->text().toStdString(), password);
    fDatabaseID->setText(QString::fromStdString(id));
    // Its only user; the password is not kept here: the database manager
    // and the folder importer ask for it at their login.
    fCredentialsMethod->setChecked(true);
    fUser->setText(DB_ADMIN_USER);
    fPassword->clear();
    // The option's value serves as row number, which works because the list is in the order of
    // TDBOption.
    for (TDBOption option : {dboManagementLogin, dboAutoImporterLogin, dboLoginDefaultCredentials})
      fOptions->item(option)->setCheckState(Qt::Checked);
    // A database just created has the schema this program requires, so there is nothing to
    // upgrade.
    fCurrentVersion->setText(QString::number(DBSchemaVersion));
    fUpgrade->setEnabled(false);
    if (OkButton()) OkButton()->setEnabled(true);
    Tell("Setup completed successfully.");
  });
}

void TLocalSQLDBConnectionConfigForm::CheckSchema() {
  // Back to unknown first, so a check that fails does not leave an old version on display.
  fCurrentVersion->setText("?");
  Guarded([&] {
    TDBSchemaCheck check = CheckDBSchema(OpenChosenDatabase());
    fCurrentVersion->setText(QString::number(check.Version));
    // Any other state switches the button off, for example after an earlier check had switched it
    // on.
    fUpgrade->setEnabled(check.State == dssNeedsUpgrade);
    Tell(check.Message);
  });
}

// Offers a backup, asks for a final confirmation and then upgrades the file. Declining the backup
// still leads to the second question; only declining that one gives up the upgrade.
void TLocalSQLDBConnectionConfigForm::Upgrade() {
  bool ok = false;
  // ok is false while the label shows "?".
  const int current = fCurrentVersion->text().toInt(&ok);
  if (Ask("Create a backup copy of the database file before upgrade?", true)) {
    // The backup is made with the current version number, so that number must be known by now.
    if (!ok) return Tell("Please check the schema version first.", true);
    std::string backup;
    // A backup that failed ends everything here, before the schema is touched.
    if (!Guarded([&] { backup = BackupLocalDatabase(Filename(), current); })) return;
    Tell("Database file backup saved to \"" + backup + "\".");
  }
  if (!Ask("The schema upgrade cannot be undone, and the database will stop working with older program version once "
           "it has been upgraded. Please make sure that you have a backup. Continue with the upgrade?",
           false))
    return;
  // Until the upgrade reports a version the state counts as unknown; after an error the user has
  // to check again before another try.
  fCurrentVersion->setText("?");
  fUpgrade->setEnabled(false);
  const bool done = Guarded([&] {
    auto connection = OpenChosenDatabase();
    // Read from the file itself instead of relying on the label, which may date from an earlier
    // check.
    fCurrentVersion->setText(QString::number(GetDBSchemaVersion(connection)));
    UpgradeDatabase(connection, stSQLite, [this](int iVersion) {
      fCurrentVersion->setText(QString::number(iVersion));
      // The upgrade blocks the event loop, so an ordinary update would show up only after the end.
      // repaint draws each version at once.
      fCurrentVersion->repaint();
    });
  });
  if (done) Tell("Upgrade completed successfully.");
}

// The common path of the five tasks: ask, run, report. iTask is a TDBMaintenanceTask passed as
// int. The work runs inside this call, so the dialog does not respond until it is finished.
void TLocalSQLDBConnectionConfigForm::Maintenance(int iTask, int iMaxAgeDays) {
  if (!Ask("Perform maintenance task? This may take a few minutes.", true)) return;
  if (Guarded([&] {
        RunDBMaintenanceTask(OpenChosenDatabase(), stSQLite,
                             static_cast<TDBMaintenanceTask>(iTask), iMaxAgeDays, Now());
      }))
    Tell("Task completed.");
}

// Tasks without an age limit pass 0; the other two read their spin box at the moment of the click,
// so a changed age counts without being saved.
void TLocalSQLDBConnectionConfigForm::CheckIndices() { Maintenance(dmtCheckIndices, 0); }
void TLocalSQLDBConnectionConfigForm::DeleteOldPlaylists() { Maintenance(dmtDeleteOldPlaylists, fPlaylistAge->value()); }
void TLocalSQLDBConnectionConfigForm::CleanUpHistory() { Maintenance(dmtCleanUpHistory, fHistoryAge->value()); }
void TLocalSQLDBConnectionConfigForm::DeleteItemIcons() { Maintenance(dmtDeleteItemIcons, 0); }
void TLocalSQLDBConnectionConfigForm::Vacuum() { Maintenance(dmtVacuum, 0); }

}  // namespace skarvel
