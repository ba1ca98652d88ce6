/*
 * Offers each class under the interface it is looked up by: both remotes as IRemote, the two
 * plug-ins each under a plug-in interface of its own.
 */
#include "modules/WheatNet/WheatstoneModule.h"

#include "modules/WheatNet/WheatNetRemotes.h"
#include "modules/WheatNet/WheatstoneScriptPlugin.h"

namespace skarvel {

void TWheatstoneModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TWheatNetMixerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TWheatNetBladeRemote>(IRemote::IID, 0);
  d.ProvidesClass<TWheatstoneScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TWheatstoneNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

}  // namespace skarvel
