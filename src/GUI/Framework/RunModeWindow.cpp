/*
 * Gives a run mode its Qt surroundings and lets it settle on one database. The scope object must
 * live as long as the mode shows windows, since its constructor prepares the application and the
 * services and its destructor takes them down. ChooseRunModeDatabase shows dialogs, so it needs
 * such a scope, or another application object with the services installed, around it.
 */
#include "GUI/Framework/RunModeWindow.h"

#include <QInputDialog>

#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBConnection.h"
#include "GUI/Framework/GuardedApplication.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TWindowedRunModeScope::TWindowedRunModeScope(IInstanceData& iInstance, const std::string& iTitle) {
  // QApplication keeps references to argc and argv for its whole life, so they are static rather
  // than local.
  static int argc = 1;
  static char name[] = "skarvel";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) fApplication = std::make_unique<TGuardedApplication>(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromStdString(iTitle));
  InstallGUIServices(iInstance);
}

TWindowedRunModeScope::~TWindowedRunModeScope() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // fApplication is destroyed after this body, so the services go while the application object
  // still exists. An application made elsewhere is left alone.
  UninstallGUIServices();
}

std::shared_ptr<TBaseDBConnection> ChooseRunModeDatabase(
    IInstanceData& iInstance, const std::function<bool(const std::shared_ptr<TBaseDBConnection>&)>& iAccept) {
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<std::shared_ptr<TBaseDBConnection>> candidates;
  QStringList captions;
  if (auto databases = iInstance.GetDatabases())
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto database = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
      // iAccept sees enabled connections only, as the tests stop at the first failure.
      if (!database || !database->GetEnabled() || !iAccept(database)) continue;
      if (!wanted.empty() && database->GetDatabaseID() != wanted) continue;
      // candidates and captions grow together, so a position in one is valid in the other.
      candidates.push_back(database);
      captions << QString::fromStdString(database->GetCaption());
    }
  if (candidates.empty()) {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), Translate("No database connections found."), mbiError, {mrOK}, mrOK});
    return nullptr;
  }
  if (candidates.size() == 1) return candidates.front();
  bool chosen = false;
  const QString caption = QInputDialog::getItem(nullptr, QString::fromStdString(Translate("Select Database")),
                                                QString(), captions, 0, false, &chosen);
  const auto index = captions.indexOf(caption);
  // Cancelling leaves chosen false, which gives null whatever text came back.
  return chosen && index >= 0 ? candidates[static_cast<size_t>(index)] : nullptr;
}

}  // namespace skarvel
