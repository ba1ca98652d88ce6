/*
 * Offers the serial port remotes' settings form as a configuration adapter of a hidden module.
 */
#include "modules/SerialRemotes/GUI/ComPortRemoteConfigForm.h"

namespace skarvel {

void TSerialRemotesGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseComPortRemoteConfigForm>, 0);
}

}  // namespace skarvel
