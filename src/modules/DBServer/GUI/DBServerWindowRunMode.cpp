#include "modules/DBServer/GUI/DBServerWindowRunMode.h"

#include <QApplication>
#include <QInputDialog>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/QtServices.h"
#include "GUI/Translate.h"
#include "modules/DBServer/GUI/DBServerMainForm.h"

namespace skarvel {

void TDBServerWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TDBServerMainWindow::Run(iParameters);
    return;
  }
  fWindowed = true;
  fExitCode = 1;
  static int argc = 1;
  static char name[] = "skarvel";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromStdString(TranslateFmt("%s Server", {"SkarvelDB"})));
  InstallGUIServices(Instance());
  // Enabled SQL databases (local file or SQL server); "-db" names one exactly.
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<std::shared_ptr<TBaseSQLDBConnection>> candidates;
  QStringList captions;
  if (auto databases = Instance().GetDatabases())
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto sql = std::dynamic_pointer_cast<TBaseSQLDBConnection>(databases->GetItem(i));
      if (!sql || !sql->GetEnabled() || (!wanted.empty() && sql->GetDatabaseID() != wanted)) continue;
      candidates.push_back(sql);
      captions << QString::fromStdString(sql->GetCaption());
    }
  std::shared_ptr<TBaseSQLDBConnection> database;
  if (candidates.empty()) {
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), Translate("No database connections found."),
                                               mbiError, {mrOK}, mrOK});
  } else if (candidates.size() == 1) {
    database = candidates.front();
  } else {
    bool chosen = false;
    const QString caption = QInputDialog::getItem(nullptr, QString::fromStdString(Translate("Select Database")),
                                                  QString(), captions, 0, false, &chosen);
    if (chosen) database = candidates[static_cast<size_t>(captions.indexOf(caption))];
  }
  if (database) {
    TDBServerMainForm form(Instance(), database);
    form.show();
    fExitCode = QApplication::exec();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  UninstallGUIServices();
}

}  // namespace skarvel
