/*
 * Declares what the module provides: the IO-Warrior and K8055 classes under the remote interface,
 * and the script plugin under the plugin interface.
 */
#include "modules/HIDRemotes/HIDRemotesModule.h"

#include "modules/HIDRemotes/HIDRemotesScriptPlugin.h"
#include "modules/HIDRemotes/IOWarriorRemote.h"
#include "modules/HIDRemotes/K8055Remote.h"

namespace skarvel {

void THIDRemotesModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TIOWarriorRemote>(IRemote::IID, 0);
  d.ProvidesClass<TK8055Remote>(IRemote::IID, 0);
  d.ProvidesClass<THIDRemotesScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel
