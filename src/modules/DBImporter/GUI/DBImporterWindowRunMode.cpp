#include "modules/DBImporter/GUI/DBImporterWindowRunMode.h"

#include <QApplication>
#include <QInputDialog>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/QtServices.h"
#include "GUI/Translate.h"
#include "modules/DBImporter/GUI/DBImporterMainForm.h"

namespace skarvel {

namespace {

void ImporterRunModeError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

}  // namespace

void TDBImporterWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TDBImporterMainWindow::Run(iParameters);
    return;
  }
  fWindowed = true;
  fExitCode = 1;
  static int argc = 1;
  static char name[] = "skarvel";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromStdString("SkarvelDB " + Translate("Auto Importer")));
  InstallGUIServices(Instance());
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<std::shared_ptr<TBaseDBConnection>> candidates;
  QStringList captions;
  if (auto databases = Instance().GetDatabases())
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto database = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
      if (!database || !database->GetEnabled() || (!wanted.empty() && database->GetDatabaseID() != wanted)) continue;
      candidates.push_back(database);
      captions << QString::fromStdString(database->GetCaption());
    }
  std::shared_ptr<TBaseDBConnection> database;
  if (candidates.empty()) {
    ImporterRunModeError(Translate("No database connections found."));
  } else if (candidates.size() == 1) {
    database = candidates.front();
  } else {
    bool chosen = false;
    const QString caption = QInputDialog::getItem(nullptr, QString::fromStdString(Translate("Select Database")),
                                                  QString(), captions, 0, false, &chosen);
    if (chosen) database = candidates[static_cast<size_t>(captions.indexOf(caption))];
  }
  std::shared_ptr<TDBAccess> access;
  if (database) {
    try {
      access = std::dynamic_pointer_cast<TDBAccess>(database->CreateAccess(true));
      if (!access) ImporterRunModeError("Error connecting to database " + database->GetDatabaseID());
    } catch (const std::exception& e) {
      ImporterRunModeError("Error connecting to database " + database->GetDatabaseID() + ": " + e.what());
    }
  }
  if (access) {
    TDBImporterMainForm form(Instance(), access, database->GetDatabaseID());
    form.show();
    fExitCode = QApplication::exec();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  UninstallGUIServices();
}

}  // namespace skarvel
