/*
 * Registers the VX remote and two script plug-ins with the module system, each under the interface
 * it is requested by.
 */
#include "modules/LWCP/LWCPModule.h"

#include "modules/LWCP/LWCPRemote.h"
#include "modules/LWCP/LWCPScriptPlugin.h"

namespace skarvel {

void TLWCPModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TVXLWCPRemote>(IRemote::IID, 0);
  d.ProvidesClass<TLWCPScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TLWCPNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

}  // namespace skarvel
