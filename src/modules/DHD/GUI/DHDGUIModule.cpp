/*
 * Registers the DHD windows with the module system: eight settings dialogs as config form adapters
 * and one helper window under its own adapter interface.
 */
#include "modules/DHD/GUI/DHDGUIModule.h"

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/HelperWindow.h"
#include "modules/DHD/GUI/DHDActionConfigForms.h"
#include "modules/DHD/GUI/DHDConsoleForm.h"
#include "modules/DHD/GUI/DHDControlAPIRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDRestLogInterfaceConfigForm.h"
#include "modules/DHD/GUI/RM2200DRemoteConfigForm.h"

namespace skarvel {

void TDHDGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // The adapter template is instantiated with the form class, so a new dialog needs its own line
  // here. Which object a dialog edits is declared by the form, as TDHDControlAPIRemoteConfigForm
  // does in DescribeForm with SupportsObject.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDHDRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDHDControlAPIRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TRM2200DRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDHDRestLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseDHDActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseDHDChannelValueActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDHDSetPFLActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDHDSetLogicActionConfigForm>, 0);
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TDHDHelperWindowForm>, 0);
}

}  // namespace skarvel
