/*
 * Builds the settings dialog of the REST remote, with the editing of plug-in permissions and of
 * users attached to it. The constructor creates the widgets page by page and then ties them by
 * name to settings through Link. The user database is the exception: DoLoad and DoSave carry it by
 * hand, using fDatabaseIDs, which runs parallel to the combo box. File choice, sign-in, permission
 * list and user management can each be taken over by a function from outside, so the logic also
 * runs without a window on screen.
 */
#include "modules/REST/GUI/RESTRemoteConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBAuthManager.h"
#include "DB/DBPermissions.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SimpleAuthForms.h"
#include "GUI/Framework/Translate.h"
#include "modules/REST/CoreRESTPlugins.h"

namespace skarvel {

namespace {

// For fixed interface texts, which are looked up in the translation; names that come from data are
// converted without it.
QString RESTText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Built at first use, so a picker can be set from the start-up code of another unit whatever the
// order of initialisation. It stays empty until set, and the callers test for that before they use
// it.
TRESTFilePicker& RESTFilePicker() {
  static TRESTFilePicker picker;
  return picker;
}

TRESTUserManagement& RESTUserManagement() {
  static TRESTUserManagement dialog;
  return dialog;
}

const char* const kRESTCertificateFilter = "Certificate/Key Files (*.pem *.crt *.cer *.cert *.key);;All Files (*)";

// An edit with a "..." button at its right.
QWidget* RESTEditWithButton(QWidget* iParent, QLineEdit*& oEdit, const std::function<void(QLineEdit*)>& iPick) {
  auto* row = new QWidget(iParent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  oEdit = new QLineEdit(row);
  oEdit->setMinimumWidth(280);
  auto* button = new QPushButton("...", row);
  button->setMaximumWidth(32);
  layout->addWidget(oEdit, 1);
  layout->addWidget(button);
  // oEdit refers to the caller's variable, so the click handler takes a copy of the pointer; it
  // runs long after this function has returned. The row is the context of the connection, which
  // therefore ends with the row.
  QLineEdit* edit = oEdit;
  QObject::connect(button, &QPushButton::clicked, row, [edit, iPick] { iPick(edit); });
  return row;
}

QWidget* RESTPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  // The page owns this layout. The constructor casts each page's layout back to QVBoxLayout, so
  // another kind of layout here would break those casts.
  new QVBoxLayout(page);
  iPages->addTab(page, RESTText(iCaption));
  return page;
}

// The sign-in of a database's own administrator (the highest user level).
void CheckRESTDatabaseAdministrator(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection, const std::string& iUser,
                                    const std::string& iPassword) {
  TDBSimpleAuthManager manager(iInstance, iConnection);
  // There is no result value: returning means admitted, and refusals are exceptions, which
  // ManageUsers shows as a message before it gives up.
  TAuthInfo info;
  bool mustChangePassword = false;
  if (!manager.AuthLocalUser(iUser, iPassword, info, mustChangePassword)) throw EAccessDenied("Access denied");
  // The default password opens nothing here: the database manager asks for a new one first.
  if (mustChangePassword)
    throw EAccessDenied(Translate("The database administrator still has the default password; set a new one in the database manager first."));
  auto permissions = std::dynamic_pointer_cast<TDBPermissions>(info.Permissions);
  if (!permissions) throw EAccessDenied("Access denied");
  // A valid sign-in is not enough, as ordinary users of the database pass the steps above as well.
  permissions->RequireUserLevel("", dbulAdmin, "");
}

}  // namespace

// Setting an empty function brings back the dialogs of Qt.
void SetRESTFilePicker(TRESTFilePicker iPicker) { RESTFilePicker() = std::move(iPicker); }
void SetRESTUserManagement(TRESTUserManagement iDialog) { RESTUserManagement() = std::move(iDialog); }

// Lets the user tick the plug-ins a permission set allows. The vectors ids and entries run
// parallel, so the row number in the form is also the index of the ID. Returns false when the
// dialog is cancelled, with ioPermissions untouched.
bool EditRESTPermissions(QWidget* iOwner, IInstanceData& iInstance, IRESTPermissions& ioPermissions,
                         const TRESTSelectItemsRunner& iRun) {
  // The file server is entered by hand as the first row, whether or not the factory lists it; the
  // search in the loop keeps it from appearing twice.
  std::vector<std::string> ids{TFileServerRESTPlugin::CLASS_ID};
  std::vector<std::string> entries{Translate("File Server")};
  for (const IFactoryClassPtr& plugin : iInstance.GetFactory().GetClasses(IRESTPlugin::IID)) {
    if (std::find(ids.begin(), ids.end(), plugin->GetClassID()) != ids.end()) continue;
    ids.push_back(plugin->GetClassID());
    entries.push_back(plugin->GetClassID() + " (" + plugin->GetClassDescription() + ")");
  }
  TSelectItemsForm form(iOwner);
  form.setWindowTitle(RESTText("Edit Permissions"));
  form.SetItems(entries);
  IStringsPtr current = ioPermissions.GetPlugins();
  // Without a plug-in list no row is ticked.
  for (size_t i = 0; i < ids.size(); ++i) form.SetSelected(static_cast<int>(i), current && current->IndexOf(ids[i]) >= 0);
  const bool ok = iRun ? iRun(form) : form.exec() == QDialog::Accepted;
  if (!ok) return false;
  // The list is built afresh from the rows shown, so an old ID that has no row is not carried
  // over.
  IStringsPtr chosen = TStringsAdapter::Create();
  for (size_t i = 0; i < ids.size(); ++i)
    if (form.GetSelected(static_cast<int>(i))) chosen->Add(ids[i]);
  ioPermissions.SetPlugins(chosen);
  return true;
}

TRESTRemoteConfigForm::TRESTRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(RESTText("Configure REST Remote"));
  QWidget* general = RESTPage(Pages(), "General");
  auto* server = new QGroupBox(RESTText("Server Settings"), general);
  auto* serverForm = new QFormLayout(server);
  fMode = new QComboBox(server);
  // Counts through the enum, so the modes must follow each other without gaps from smHTTP to
  // smBoth; a mode outside that range would not be offered.
  for (int m = smHTTP; m <= smBoth; ++m)
    fMode->addItem(RESTText(std::string(TEnum<TSimpleRESTServerMode>::ToCaption(static_cast<TSimpleRESTServerMode>(m)))));
  fPort = new TNumberEdit(server);
  fSSLPort = new TNumberEdit(server);
  serverForm->addRow(RESTText("Mode:"), fMode);
  serverForm->addRow(RESTText("HTTP Port:"), fPort);
  serverForm->addRow(RESTText("HTTPS Port:"), fSSLPort);
  auto* files = new QGroupBox(RESTText("SSL Certificate Files"), general);
  auto* filesForm = new QFormLayout(files);
  auto pickFile = [this](QLineEdit* iEdit) { PickFile(iEdit); };
  // RESTEditWithButton creates the edit and stores it in the member passed to it, so fCertificate,
  // fKey and fRootCertificate are set only after these rows.
  filesForm->addRow(RESTText("Certificate:"), RESTEditWithButton(files, fCertificate, pickFile));
  filesForm->addRow(RESTText("Key:"), RESTEditWithButton(files, fKey, pickFile));
  filesForm->addRow(RESTText("Root Certificate:"), RESTEditWithButton(files, fRootCertificate, pickFile));
  auto* users = new QGroupBox(RESTText("User Management"), general);
  auto* usersForm = new QFormLayout(users);
  fDatabase = new QComboBox(users);
  fManageUsers = new QPushButton(RESTText("Manage Users..."), users);
  usersForm->addRow(RESTText("Database:"), fDatabase);
  usersForm->addRow(QString(), fManageUsers);
  general->layout()->addWidget(server);
  general->layout()->addWidget(files);
  general->layout()->addWidget(users);
  // The stretch takes the spare height, so the groups keep together at the top of the page.
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);

  QWidget* fileServer = RESTPage(Pages(), "File Server");
  auto* fileServerForm = new QFormLayout();
  fFileServer = new QCheckBox(RESTText("Enable File Server"), fileServer);
  fUnauthenticated = new QCheckBox(RESTText("Allow unauthenticated access"), fileServer);
  fPrefix = new QLineEdit(fileServer);
  fileServerForm->addRow(fFileServer);
  fileServerForm->addRow(fUnauthenticated);
  fileServerForm->addRow(RESTText("URL Prefix:"), fPrefix);
  fileServerForm->addRow(RESTText("Document Root:"),
                         RESTEditWithButton(fileServer, fDocumentRoot, [this](QLineEdit* iEdit) { PickFolder(iEdit); }));
  // The form layout was created without a parent; adding it here hands it to the page, which also
  // becomes the parent of its widgets.
  static_cast<QVBoxLayout*>(fileServer->layout())->addLayout(fileServerForm);
  static_cast<QVBoxLayout*>(fileServer->layout())->addStretch(1);

  QWidget* security = RESTPage(Pages(), "Security");
  auto* access = new QGroupBox(RESTText("Access"), security);
  auto* accessForm = new QFormLayout(access);
  fBindAddress = new QLineEdit(access);
  fBindAddress->setPlaceholderText(RESTText("all addresses"));
  fInsecureCredentials = new QCheckBox(RESTText("Accept passwords and tokens over plain HTTP from other computers"), access);
  fLoopback = new QCheckBox(RESTText("Requests from this computer need no login"), access);
  fAllowedOrigins = new QLineEdit(access);
  fAllowedHosts = new QLineEdit(access);
  fAllowedCommands = new QLineEdit(access);
  fAllowedCommands->setToolTip(RESTText("Commands that run scripts or programs, pause or write files, which \"/execute\" may run"));
  accessForm->addRow(RESTText("Listen on address:"), fBindAddress);
  accessForm->addRow(fInsecureCredentials);
  accessForm->addRow(fLoopback);
  accessForm->addRow(RESTText("Allowed web origins:"), fAllowedOrigins);
  accessForm->addRow(RESTText("Allowed host names:"), fAllowedHosts);
  accessForm->addRow(RESTText("Allowed commands:"), fAllowedCommands);
  auto* limits = new QGroupBox(RESTText("Limits"), security);
  auto* limitsForm = new QFormLayout(limits);
  fTokenLifetime = new TNumberEdit(limits);
  fMaxConnections = new TNumberEdit(limits);
  fMaxConnectionsPerPeer = new TNumberEdit(limits);
  limitsForm->addRow(RESTText("Token lifetime (seconds):"), fTokenLifetime);
  limitsForm->addRow(RESTText("Connections at most (0: no limit):"), fMaxConnections);
  limitsForm->addRow(RESTText("Connections per client (0: no limit):"), fMaxConnectionsPerPeer);
  security->layout()->addWidget(access);
  security->layout()->addWidget(limits);
  static_cast<QVBoxLayout*>(security->layout())->addStretch(1);

  fDatabase->addItem(RESTText("Local configuration (auth.db file)"));
  // Each addItem is paired with a push_back, which keeps box and vector in step. Entry 0 stands
  // for the local configuration, and ManageUsers relies on that place.
  fDatabaseIDs.push_back("");
  if (IDatabaseListPtr databases = iInstance.GetDatabases())
    for (int i = 0; i < databases->GetCount(); ++i) {
      IDatabasePtr database = databases->GetItem(i);
      // Databases of other kinds are left out, so a place in the box says nothing about the place
      // in the database list. With an SQL database, another kind and a second SQL database, the
      // box holds the local entry, the first and the third.
      if (!dynamic_cast<TBaseSQLDBConnection*>(database.get())) continue;
      fDatabase->addItem(QString::fromStdString(database->GetCaption()));
      fDatabaseIDs.push_back(database->GetUniqueID());
    }

  // The links come last because they need the finished widgets. The names are plain strings, so
  // the compiler does not notice a misspelt one.
  Link(fMode, "ServerMode");
  Link(fPort, "Port");
  Link(fSSLPort, "SSLPort");
  Link(fCertificate, "SSLCertificateFile");
  Link(fKey, "SSLKeyFile");
  Link(fRootCertificate, "SSLRootCertificateFile");
  Link(fFileServer, "FileServerEnabled");
  Link(fUnauthenticated, "FileServerUnauthenticated");
  Link(fPrefix, "FileServerPrefix");
  Link(fDocumentRoot, "FileServerDocumentRoot");
  Link(fBindAddress, "BindAddress");
  Link(fInsecureCredentials, "AllowInsecureCredentials");
  Link(fLoopback, "LoopbackWithoutLogin");
  Link(fAllowedOrigins, "AllowedOrigins");
  Link(fAllowedHosts, "AllowedHosts");
  Link(fAllowedCommands, "AllowedCommands");
  Link(fTokenLifetime, "TokenLifetime");
  Link(fMaxConnections, "MaxConnections");
  Link(fMaxConnectionsPerPeer, "MaxConnectionsPerPeer");
  connect(fManageUsers, &QPushButton::clicked, this, [this] { ManageUsers(); });
}

void TRESTRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IRESTRemote>(Object());
  const std::string database = remote ? remote->GetAuthDatabase() : std::string();
  const auto it = std::find(fDatabaseIDs.begin(), fDatabaseIDs.end(), database);
  // An ID that no entry has, such as that of a database since removed from the list, shows entry
  // 0.
  fDatabase->setCurrentIndex(it == fDatabaseIDs.end() ? 0 : static_cast<int>(it - fDatabaseIDs.begin()));
}

void TRESTRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Qt reports -1 when nothing is selected; that is taken as entry 0.
  if (auto remote = std::dynamic_pointer_cast<IRESTRemote>(Object()))
    remote->SetAuthDatabase(fDatabaseIDs.at(static_cast<size_t>(std::max(fDatabase->currentIndex(), 0))));
}

void TRESTRemoteConfigForm::PickFile(QLineEdit* iEdit) {
  const std::string title = Translate("Select Certificate/Key File");
  const std::string current = iEdit->text().toStdString();
  std::string chosen;
  // The last argument tells the picker whether a folder is wanted: false here, true in PickFolder.
  if (RESTFilePicker()) chosen = RESTFilePicker()(title, kRESTCertificateFilter, current, false);
  else {
    QFileDialog dialog(this, QString::fromStdString(title), QString::fromStdString(current), kRESTCertificateFilter);
    dialog.setDefaultSuffix("pem");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first().toStdString();
  }
  // An empty result means the choice was cancelled; the edit then keeps its text.
  if (!chosen.empty()) iEdit->setText(QString::fromStdString(chosen));
}

void TRESTRemoteConfigForm::PickFolder(QLineEdit* iEdit) {
  const std::string title = Translate("Document Root");
  const std::string current = iEdit->text().toStdString();
  const std::string chosen =
      RESTFilePicker() ? RESTFilePicker()(title, "", current, true)
                       : QFileDialog::getExistingDirectory(this, QString::fromStdString(title), QString::fromStdString(current))
                             .toStdString();
  if (!chosen.empty()) iEdit->setText(QString::fromStdString(chosen));
}

// Opens the user list of the database now selected in the box, which need not be saved yet. A
// database other than the local one first asks for its administrator. iSignIn stands in for the
// sign-in dialog when given.
void TRESTRemoteConfigForm::ManageUsers(const TSignInRunner& iSignIn) {
  const int entry = std::max(fDatabase->currentIndex(), 0);
  ISQLConnectionPtr connection;
  try {
    // The connection is opened before the sign-in, since the name and password are checked against
    // that same database.
    connection = TRESTRemote::GetAuthSQLConnection(Instance(), fDatabaseIDs.at(static_cast<size_t>(entry)));
    if (entry > 0) {
      TSignInForm signIn(this);
      signIn.SetUser(fSignInUser);
      signIn.SetPassword(fSignInPassword);
      // Cancelling the sign-in ends the method quietly; failures inside this block are shown as a
      // message.
      if (!(iSignIn ? iSignIn(signIn) : signIn.exec() == QDialog::Accepted)) return;
      // Remembered before the check, so the next sign-in form opens with what was last entered,
      // even after a refusal.
      fSignInUser = signIn.User();
      fSignInPassword = signIn.Password();
      CheckRESTDatabaseAdministrator(Instance(), connection, fSignInUser, fSignInPassword);
    }
  } catch (const std::exception& e) {
    ShowFormMessage(e.what());
    return;
  }
  TSimpleAuthManager manager(connection, TRESTRemote::AUTH_SCOPE, CreateInstanceObject<TRESTPermissions>(Instance()));
  // The lambda captures a pointer to the instance because it is called later, from inside the user
  // dialog.
  IInstanceData* instance = &Instance();
  auto editPermissions = [this, instance](ISimpleAuthPermissions& ioPermissions) {
    // Permissions of another type give false, the same answer as a cancelled dialog.
    auto* permissions = dynamic_cast<IRESTPermissions*>(&ioPermissions);
    return permissions && EditRESTPermissions(this, *instance, *permissions);
  };
  // manager and editPermissions are locals, so whichever dialog is used has to be finished with
  // them when its call returns.
  if (RESTUserManagement())
    RESTUserManagement()(this, manager, editPermissions);
  else
    ShowSimpleAuthConfig(this, manager, editPermissions);
}

void TRESTGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // Enters the form under the adapter interface, so code that looks for a configuration form needs
  // no knowledge of this class.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRESTRemoteConfigForm>, 0);
}

}  // namespace skarvel
