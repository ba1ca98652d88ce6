/*
 * Offers two settings dialogs for outside databases as config form adapters; each form's
 * DescribeForm names the interface of the objects it edits.
 */
#include "modules/MiscDatabases/GUI/MiscDatabasesGUIModule.h"

#include "modules/MiscDatabases/GUI/OutsideDatabaseConfigForms.h"

namespace skarvel {

void TMiscDatabasesGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TiTunesDatabaseConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseConfigurableSQLDatabaseConfigForm>, 0);
}

}  // namespace skarvel
