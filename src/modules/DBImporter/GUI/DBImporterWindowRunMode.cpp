/*
 * Chooses at run time between the base class's headless run and the importer's window with its own
 * event loop.
 */
#include "modules/DBImporter/GUI/DBImporterWindowRunMode.h"

#include <cstdlib>

#include "Classes/core/SimpleCmdLine.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBImporter/GUI/DBImporterMainForm.h"

namespace skarvel {

TDBManagerConnection ConnectDBImporter(IInstanceData& iInstance, const TDBManagerFlags& iFlags) {
  return ConnectDBManager(iInstance, iFlags, dboAutoImporterLogin);
}

void TDBImporterWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TDBImporterMainWindow::Run(iParameters);
    return;
  }
  fWindowed = true;
  // Stays 1 when the sign-in yields no access, for instance after a cancelled login; otherwise the
  // event loop's result replaces it.
  fExitCode = 1;
  TWindowedRunModeScope scope(Instance(), "SkarvelDB " + Translate("Auto Importer"));
  TDBManagerConnection connection = ConnectDBImporter(
      Instance(), TDBManagerFlags::From(TSimpleCmdLineParser::Process(), std::getenv(DBManagerPasswordVariable)));
  if (!connection.Access) return;
  // Declared after the connection and so destroyed before it: the importer's thread ends while the
  // connection still exists.
  TDBImporterMainForm form(Instance(), connection.Access, connection.Connection->GetDatabaseID());
  form.show();
  fExitCode = QApplication::exec();
}

}  // namespace skarvel
