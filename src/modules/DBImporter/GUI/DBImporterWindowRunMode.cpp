#include "modules/DBImporter/GUI/DBImporterWindowRunMode.h"

#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/RunModeWindow.h"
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
  TWindowedRunModeScope scope(Instance(), "SkarvelDB " + Translate("Auto Importer"));
  std::shared_ptr<TBaseDBConnection> database = ChooseRunModeDatabase(Instance(), [](const auto&) { return true; });
  if (!database) return;
  std::shared_ptr<TDBAccess> access;
  try {
    access = std::dynamic_pointer_cast<TDBAccess>(database->CreateAccess(true));
    if (!access) ImporterRunModeError("Error connecting to database " + database->GetDatabaseID());
  } catch (const std::exception& e) {
    ImporterRunModeError("Error connecting to database " + database->GetDatabaseID() + ": " + e.what());
  }
  if (!access) return;
  TDBImporterMainForm form(Instance(), access, database->GetDatabaseID());
  form.show();
  fExitCode = QApplication::exec();
}

}  // namespace skarvel
