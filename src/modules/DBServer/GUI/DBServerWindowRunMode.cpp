/*
 * Serves a chosen database in a window and blocks until the application's event loop ends, or
 * falls back to the inherited run when there is no display. fWindowed records which way was taken,
 * so that ExitCode reports the matching result.
 */
#include "modules/DBServer/GUI/DBServerWindowRunMode.h"

#include "DB/SQLDBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBServer/GUI/DBServerMainForm.h"

namespace skarvel {

void TDBServerWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TDBServerMainWindow::Run(iParameters);
    return;
  }
  fWindowed = true;
  // Stays 1 when no database is chosen; otherwise the event loop's result replaces it.
  fExitCode = 1;
  TWindowedRunModeScope scope(Instance(), TranslateFmt("%s Server", {"SkarvelDB"}));
  // Local files and SQL servers; connections through another server are not served again.
  auto database = std::dynamic_pointer_cast<TBaseSQLDBConnection>(ChooseRunModeDatabase(
      Instance(), [](const auto& iDatabase) { return std::dynamic_pointer_cast<TBaseSQLDBConnection>(iDatabase) != nullptr; }));
  if (!database) return;
  // The form lives on the stack, so its destructor has stored the settings and deactivated the
  // slot before Run returns.
  TDBServerMainForm form(Instance(), database);
  form.show();
  fExitCode = QApplication::exec();
}

}  // namespace skarvel
