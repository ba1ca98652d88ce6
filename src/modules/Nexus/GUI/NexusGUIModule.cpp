#include "modules/Nexus/GUI/NexusGUIModule.h"

#include "GUI/Config/BaseConfigPage.h"
#include "modules/Nexus/GUI/NexusConfigForms.h"

namespace skarvel {

void TNexusGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusBackendSettingsConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusExtPlaylistImporterConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusDatabaseConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TNexusBackendsConfigPageForm>, 0);
}

}  // namespace skarvel
