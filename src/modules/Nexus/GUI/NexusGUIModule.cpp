/*
 * Registers the settings forms, the connection list page and the two windowed run modes with the
 * program, keeping the module itself hidden.
 */
#include "modules/Nexus/GUI/NexusGUIModule.h"

#include "GUI/Config/BaseConfigPage.h"
#include "modules/Nexus/GUI/NexusConfigForms.h"
#include "modules/Nexus/GUI/NexusWindowRunModes.h"

namespace skarvel {

// Each form is registered through the class of its adapter template, so a new form needs its own
// line here to be found by the interface ID.
void TNexusGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusBackendSettingsConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusExtPlaylistImporterConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNexusDatabaseConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TNexusBackendsConfigPageForm>, 0);
  d.ProvidesMainWindow<TNexusImporterWindowMainWindow>("nexusimporter", 0, NexusImporterRunModeHelp());
  d.ProvidesMainWindow<TNexusEditorWindowMainWindow>("nexuseditor", 0, NexusEditorRunModeHelp());
}

}  // namespace skarvel
