/*
 * Hooks the importer's two GUI parts into the program: the folder dialog as a config form adapter,
 * the window under the run mode name "dbimporter".
 */
#include "modules/DBImporter/GUI/DBImporterGUIModule.h"

#include "modules/DBImporter/GUI/DBImporterFolderConfigForm.h"
#include "modules/DBImporter/GUI/DBImporterWindowRunMode.h"

namespace skarvel {

void TDBImporterGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBImporterFolderConfigForm>, 0);
  d.ProvidesMainWindow<TDBImporterWindowMainWindow>("dbimporter", 0, DBImporterRunModeHelp());
}

}  // namespace skarvel
