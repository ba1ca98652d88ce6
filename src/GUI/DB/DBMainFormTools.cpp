// The database manager's "Database", "Administration" and "Help" menus: the
// library exports, the clone, the SQL console, the user management, the
// database's settings, the storage synchronisation, the system log, the
// update check and the about box.
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBAuthManager.h"
#include "DB/DBClone.h"
#include "DB/DBPermissions.h"
#include "DB/DBSchema.h"
#include "DB/Library/DBLibrary.h"
#include "DB/SQLDBAccess.h"
#include "GUI/DB/DBAdminDump.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/DB/DBSyncForm.h"
#include "GUI/DB/SimpleSQLConsole.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Framework/SimpleAuthForms.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/UpdateCheck.h"
#include "GUI/Templates/DBManageTemplatesForm.h"

namespace skarvel {

// Fills the Database, Administration and Help menus and runs their commands in dialogs and
// windows. BuildToolMenus creates the actions, reads the schema version for an administrator and
// ends in UpdateToolActions, which shows or enables them by the kind of database and by
// fUserLevel. Several commands test the rights again themselves. SQLAccess returns null unless
// fAccess is an SQL one, and the clone, the console and the user management do nothing then. Many
// calls that can fail go through Guarded, and where its result is tested, false ends the command.
std::shared_ptr<TBaseSQLDBAccess> TDBMainForm::SQLAccess() const {
  return std::dynamic_pointer_cast<TBaseSQLDBAccess>(fAccess);
}

// iHelp must already sit in the menu bar, because Administration is inserted in front of its
// action.
void TDBMainForm::BuildToolMenus(QMenu* iHelp) {
  // "Database" leads the menu bar.
  QAction* first = menuBar()->actions().value(0);
  fDatabaseMenu = new QMenu(DBText("&Database"), this);
  menuBar()->insertMenu(first, fDatabaseMenu);
  QMenu* exportMenu = fDatabaseMenu->addMenu(DBText("Export"));
  const std::pair<const char*, TLibraryExportScope> exports[] = {{"Export Entire Library...", lesAll},
                                                                 {"Export Current View...", lesView},
                                                                 {"Export Selection...", lesSelection}};
  // The init capture copies the scope: the lambda runs on a later click, when the array and the
  // loop's reference are gone.
  for (const auto& [caption, scope] : exports)
    connect(exportMenu->addAction(DBText(caption)), &QAction::triggered, this,
            [this, s = scope] { ExportLibraryCommand(s); });
  exportMenu->addSeparator();
  fCloneAction = exportMenu->addAction(DBText("Clone database..."));
  connect(fCloneAction, &QAction::triggered, this, &TDBMainForm::CloneDatabaseCommand);
  connect(fDatabaseMenu->addAction(DBText("Import...")), &QAction::triggered, this,
          &TDBMainForm::ImportLibraryCommand);
  fSyncMenu = fDatabaseMenu->addMenu(DBText("Synchronize"));
  BuildSyncMenu();
  fDatabaseMenu->addSeparator();
  connect(fDatabaseMenu->addAction(DBText("Exit")), &QAction::triggered, this, &QWidget::close);

  fAdministrationMenu = new QMenu(DBText("&Administration"), this);
  menuBar()->insertMenu(iHelp->menuAction(), fAdministrationMenu);
  fManageTemplatesAction = fAdministrationMenu->addAction(DBText("Manage Templates..."));
  fAdvertisingSettingsAction = fAdministrationMenu->addAction(DBText("Advertising Settings..."));
  // The handler is looked up at the click, so it may be set after the menu is built;
  // UpdateToolActions must then run again to show the entry.
  connect(fAdvertisingSettingsAction, &QAction::triggered, this, [this] {
    if (fOnAdvertisingSettings) Guarded([&] { fOnAdvertisingSettings(); });
  });
  connect(fManageTemplatesAction, &QAction::triggered, this, &TDBMainForm::ManageTemplates);
  fUsersAction = fAdministrationMenu->addAction(DBText("Users and Groups..."));
  connect(fUsersAction, &QAction::triggered, this, &TDBMainForm::OpenUserManagement);
  fConfigurationAction = fAdministrationMenu->addAction(DBText("Configuration..."));
  connect(fConfigurationAction, &QAction::triggered, this, &TDBMainForm::EditDatabaseConfiguration);
  fAllConfigValuesAction = fAdministrationMenu->addAction(DBText("All Configuration Values..."));
  connect(fAllConfigValuesAction, &QAction::triggered, this, &TDBMainForm::EditAllConfigValues);

  // "System Log", "SQL Console", then "Dark Mode", "Check for Updates" and "About...".
  QAction* systemLog = new QAction(DBText("System Log"), this);
  connect(systemLog, &QAction::triggered, this, &TDBMainForm::ShowSystemLog);
  fSQLConsoleAction = new QAction(DBText("SQL Console"), this);
  connect(fSQLConsoleAction, &QAction::triggered, this, &TDBMainForm::OpenSQLConsole);
  // Inserted before Help's first entry, so entries the menu already had end up between these two
  // and the update check added below.
  iHelp->insertActions(iHelp->actions().value(0), {systemLog, fSQLConsoleAction});
  fUpdateCheckAction = iHelp->addAction(DBText("Check for Updates"));
  connect(fUpdateCheckAction, &QAction::triggered, this,
          [this] { CheckForUpdatesWithUI(fInstance, GetProgramFolder()); });
  iHelp->addSeparator();
  connect(iHelp->addAction(DBText("About...")), &QAction::triggered, this, &TDBMainForm::ShowAbout);

  // The schema version decides whether the database has users of its own.
  if (auto sql = SQLAccess(); sql && fUserLevel >= dbulAdmin)
    Guarded([&] { fSchemaVersion = GetDBSchemaVersion(sql->CreateAdminSQLConnection()); });
  // Comes last, as it needs the actions above and the schema version. If that was not read,
  // fSchemaVersion keeps its former value and decides about the users entry.
  UpdateToolActions();
}

// Uses the action pointers untested, so BuildToolMenus must have created them. Levels are compared
// by rank, which makes the order of their enum values matter. Run it again after fUserLevel or
// fOnAdvertisingSettings changes.
void TDBMainForm::UpdateToolActions() {
  const bool sql = SQLAccess() != nullptr;
  const bool admin = fUserLevel >= dbulAdmin;
  fCloneAction->setVisible(sql);
  fCloneAction->setEnabled(admin);
  fSQLConsoleAction->setVisible(sql);
  fSQLConsoleAction->setEnabled(admin);
  // Hidden rather than greyed out unless all three hold: SQL access, an administrator, and a
  // schema from DBUserStoreSchemaVersion on.
  fUsersAction->setVisible(sql && admin && fSchemaVersion >= DBUserStoreSchemaVersion);
  fConfigurationAction->setEnabled(admin);
  fAllConfigValuesAction->setEnabled(admin);
  fUpdateCheckAction->setVisible(!fSubWindow);
  fSyncMenu->menuAction()->setEnabled(fUserLevel >= dbulManager);
  fManageTemplatesAction->setEnabled(fUserLevel >= dbulManager);
  // Managers may look at the settings; storing them is the administrator's.
  fAdvertisingSettingsAction->setVisible(static_cast<bool>(fOnAdvertisingSettings));
  fAdvertisingSettingsAction->setEnabled(fUserLevel >= dbulManager);
}

void TDBMainForm::ManageTemplates() {
  if (fUserLevel < dbulManager) {
    ShowError(Translate("You must be Manager to perform this operation"));
    return;
  }
  std::unique_ptr<TDBAdminManageTemplatesForm> form;
  // Built inside Guarded so that an exception from the constructor ends the command, and held by a
  // pointer outside the lambda so that the dialog is still there to run.
  if (!Guarded([&] { form = std::make_unique<TDBAdminManageTemplatesForm>(this, fStation, fAccess, fInstance); }))
    return;
  RunDBDialog(*form);
}

void TDBMainForm::BuildSyncMenu() {
  // QMenu::clear deletes the actions the menu owns, so the method can be called again when the
  // storages have changed.
  fSyncMenu->clear();
  fSyncMenu->addSeparator();
  TDBStorageInfoArray storages;
  // A failed read leaves the list empty, and the menu then shows the same disabled "No storages"
  // entry as for a database without any.
  Guarded([&] { storages = fAccess->GetStorages(); });
  for (const TDBStorageInfo& storage : storages) {
    std::string location = storage.Location;
    // Prefixes are compared in lower case, so "HTTP:" counts as remote too; the caption keeps the
    // location's own spelling.
    const std::string lower = LowerCaseASCII(location);
    bool remote = false;
    for (const char* prefix : {"http:", "https:", "ftp:", "ram:", "dbserver:"})
      remote = remote || lower.rfind(prefix, 0) == 0;
    while (location.size() > 1 && location.back() == '/') location.pop_back();
    // Trailing slashes are gone by now: "/srv/music//" is shown as "/srv/music", while "/" alone
    // stays. A remote storage shows just its name, and its entry is disabled.
    QAction* entry = fSyncMenu->addAction(
        QString::fromStdString(remote ? storage.Name : TranslateFmt("%s - %s", {storage.Name, location})));
    entry->setEnabled(!remote);
    const std::string id = storage.ID;
    connect(entry, &QAction::triggered, this, [this, id] { OpenStorageSync(id); });
  }
  if (storages.empty()) fSyncMenu->addAction(DBText("No storages"))->setEnabled(false);
}

TDBSyncForm* TDBMainForm::OpenStorageSync(const std::string& iStorageID) {
  if (fUserLevel < dbulManager) {
    ShowError(Translate("You must be Manager to perform this operation"));
    return nullptr;
  }
  // One window per storage: a second call brings the open one to the front.
  for (TDBSyncForm* open : SyncForms())
    if (open->StorageID() == iStorageID) {
      open->show();
      open->raise();
      open->activateWindow();
      return open;
    }
  auto* form = new TDBSyncForm(this, iStorageID, fAccess, fInstance);
  form->setWindowFlag(Qt::Window);
  // The window tells when it closes; it is forgotten then.
  form->OnRelease = [this](TDBSyncForm* iForm) {
    std::erase_if(fSyncForms, [iForm](const QPointer<TDBSyncForm>& iOpen) { return iOpen.isNull() || iOpen == iForm; });
  };
  // A QPointer turns null when its form is destroyed, so forms that went without calling OnRelease
  // are dropped here.
  std::erase_if(fSyncForms, [](const QPointer<TDBSyncForm>& iForm) { return iForm.isNull(); });
  fSyncForms.emplace_back(form);
  // It scans as it is first shown.
  form->show();
  return form;
}

// Gives plain pointers in a new vector, so closing a form while walking it does not disturb the
// loop, although OnRelease changes fSyncForms. A pointer is good only as long as its form lives,
// so do not keep it.
std::vector<TDBSyncForm*> TDBMainForm::SyncForms() const {
  std::vector<TDBSyncForm*> forms;
  for (const auto& form : fSyncForms)
    if (form) forms.push_back(form);
  return forms;
}

// Shows the message itself, so callers just return on false.
bool TDBMainForm::RequireAdministrator() {
  if (fUserLevel >= dbulAdmin) return true;
  ShowError(Translate("You must be Administrator to perform this operation"));
  return false;
}

void TDBMainForm::CloneDatabaseCommand() {
  if (!SQLAccess() || !RequireAdministrator()) return;
  // The dialog clones on OK and stays open, filled, when the clone failed.
  std::unique_ptr<TDBAdminDumpForm> form;
  if (!Guarded([&] { form = std::make_unique<TDBAdminDumpForm>(this, fInstance, fAccess); })) return;
  RunDBDialog(*form);
}

// Asks for the export format and its settings, starting from those last stored for this database.
// Returns false when either dialog is cancelled; the outputs are set and the preferences written
// only after both are confirmed.
bool TDBMainForm::SelectLibraryExporter(IDBLibraryExporterPtr& oExporter, IStringsPtr& oSettings) {
  auto config = fInstance.GetConfig();
  const std::string section = "DBMainExport " + DatabaseID();
  IStringsPtr settings;
  if (config)
    if (IConfigValuesPtr values = config->ReadSectionValues("preferences", section)) settings = values->AsStrings();
  if (!settings) settings = TStringsAdapter::Create();
  std::vector<std::pair<std::string, std::string>> choices;  // caption, class ID
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBLibraryExporter::IID))
    choices.emplace_back(Translate(c->GetClassDescription()), c->GetClassID());
  // Sorted by the translated caption before the indexes are taken, as preselected and chosen both
  // point into this order.
  std::sort(choices.begin(), choices.end(),
            [](const auto& a, const auto& b) { return CompareTextNatural(a.first, b.first) < 0; });
  const std::string remembered = settings->GetValue("Class");
  std::vector<std::string> captions;
  // Stays -1 when no class is remembered or the remembered one is not among the registered ones;
  // whatever is chosen then starts with cleared settings.
  int preselected = -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    captions.push_back(choices[i].first);
    if (choices[i].second == remembered) preselected = static_cast<int>(i);
  }
  int chosen = -1;
  if (!ShowSelectSingleItemDialog(Translate("Select Export Format"), captions, chosen, preselected)) return false;
  const std::string classID = choices[chosen].second;
  // Another format starts from its own defaults.
  if (chosen != preselected) settings->Clear();
  IDBLibraryExporterPtr exporter = CreateDBLibraryExporter(fInstance, classID);
  if (!exporter->SetupInteractive(settings)) return false;
  // Set after the possible Clear and the setup, so that the next export finds this format again.
  settings->SetValue("Class", classID);
  if (config) config->WriteSectionValues("preferences", section, settings);
  oExporter = std::move(exporter);
  oSettings = std::move(settings);
  return true;
}

void TDBMainForm::ExportLibraryCommand(TLibraryExportScope iScope) {
  // Stays empty for lesAll, which reads its items itself further down; an empty view or selection
  // ends the command with a message.
  std::vector<std::string> ids;
  if (iScope == lesView) {
    // Rows whose key is 0 or below are left out: the keys 12, 0 and 40 give "12" and "40".
    for (int row = 0; row < fModel->rowCount(); ++row)
      if (const int key = fModel->KeyAt(row); key > 0) ids.push_back(std::to_string(key));
    if (ids.empty()) {
      ShowInformation(Translate("There are no items in the current view."));
      return;
    }
  } else if (iScope == lesSelection) {
    ids = SelectedIDs();
    if (ids.empty()) {
      ShowInformation(Translate("There are no selected items in the current view."));
      return;
    }
  }
  IDBLibraryExporterPtr exporter;
  IStringsPtr settings;
  bool chosen = false;
  if (!Guarded([&] { chosen = SelectLibraryExporter(exporter, settings); }) || !chosen) return;
  // Carries the text out of the handler, so that the message box comes after the block has let go
  // of its progress window.
  std::string error;
  {
    // The whole library in two steps, the list read and the export, in a
    // window that stays until it is closed; a view or selection in a window
    // that closes by itself unless something failed.
    const bool all = iScope == lesAll;
    auto window = CreateProgressFormIndicator(fInstance, this, Translate(all ? "Export Library" : "Exporting..."),
                                              all ? acNever : acNoErrors, true);
    try {
      if (all) {
        IStringsPtr steps = TStringsAdapter::Create();
        steps->Add(Translate("Fetching list..."));
        steps->Add(Translate("Exporting..."));
        IProgressIndicatorAccessPtr progress = window->StartProgressWithItems(steps);
        IPersistentArrayPtr items;
        {
          // Both steps stay in the window, as it does.
          IProgressIndicatorPtr fetching =
              progress->CreateProgressIndicator(Translate("Fetching list..."), false, acNever);
          IProgressIndicatorAccessPtr step = fetching->StartProgress();
          items = fAccess->GetPlaylistItemDataAll(false);
          step->SetResult(TranslateFmt("%d items", {std::to_string(items ? items->GetCount() : 0)}));
        }
        exporter->ExportItems(fAccess, items, settings,
                              progress->CreateProgressIndicator(Translate("Exporting..."), true, acNever));
      } else {
        exporter->ExportItems(fAccess, fAccess->GetPlaylistItemDataMulti(ids, false), settings, window);
      }
    } catch (const std::exception& e) {
      error = e.what();
      // An acNoErrors window has to be told of the failure, or it would close by itself.
      window->SetError(error);
    }
  }
  if (!error.empty()) ShowError(error);
}

void TDBMainForm::ShowInformation(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiInformation, {mrOK}, mrOK});
}

void TDBMainForm::OpenSQLConsole() {
  auto sql = SQLAccess();
  if (!sql || !RequireAdministrator()) return;
  // A connection of the console's own, which only this login's administrator gets.
  ISQLConnectionPtr connection;
  if (!Guarded([&] { connection = sql->CreateAdminSQLConnection(); })) return;
  TSimpleSQLConsoleForm console(this, connection);
  RunDBDialog(console);
}

void TDBMainForm::OpenUserManagement() {
  auto sql = SQLAccess();
  // With an older schema the database has no users of its own, so there is nothing to manage.
  if (!sql || fSchemaVersion < DBUserStoreSchemaVersion) return;
  ISQLConnectionPtr connection;
  if (!Guarded([&] { connection = sql->CreateAdminSQLConnection(); })) return;
  // Declared before the form, which works on it: locals are destroyed in reverse order, so the
  // manager outlasts the form.
  TDBSimpleAuthManager manager(fInstance, connection);
  TSimpleAuthConfigForm form(this, manager);
  form.SetOnEditPermissions(
      [this](ISimpleAuthPermissions& ioPermissions) { return EditDBPermissions(this, ioPermissions); });
  form.SetEditorRunner([](QDialog& ioEditor) { return RunDBDialog(ioEditor) == QDialog::Accepted; });
  RunDBDialog(form);
}

void TDBMainForm::EditDatabaseConfiguration() {
  if (!RequireAdministrator()) return;
  std::unique_ptr<TDBAdministrationForm> form;
  if (!Guarded([&] { form = std::make_unique<TDBAdministrationForm>(this, fAccess, fStation); })) return;
  RunDBDialog(*form);
  // Read again whatever the answer: stations and storages are stored at
  // once, and what was written before a failure counts.
  Guarded([&] { fAccess->ReloadConfig(); });
}

void TDBMainForm::EditAllConfigValues() {
  if (!RequireAdministrator()) return;
  std::map<std::string, std::string> values;
  if (!Guarded([&] { values = fAccess->GetAllConfigValues(); })) return;
  TDBAdminConfigForm form(this, values);
  if (RunDBDialog(form) != QDialog::Accepted) return;
  const auto changes = form.Changes();
  // Values are written one by one: with three changes and an exception at the second, the first is
  // stored and the third is not tried. The reload has a Guarded of its own and runs even then.
  Guarded([&] {
    for (const auto& [name, value] : changes) fAccess->SetConfigValue(name, value);
  });
  Guarded([&] { fAccess->ReloadConfig(); });
}

void TDBMainForm::ShowSystemLog() {
  // Modal: the window stays the only one until it is closed.
  auto* viewer = new TLiveSystemLogViewerForm(fInstance, nullptr);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowModality(Qt::ApplicationModal);
  viewer->show();
}

void TDBMainForm::ShowAbout() {
  TAboutForm about(this, fInstance);
  RunDBDialog(about);
}

}  // namespace skarvel
