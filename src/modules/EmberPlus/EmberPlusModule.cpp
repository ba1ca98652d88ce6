/*
 * Declares which classes each of the two modules offers and under which interface they can be
 * found. The remotes are registered as IRemote, while the rule class and the script plugin go
 * under interfaces of their own.
 */
#include "modules/EmberPlus/EmberPlusModule.h"

#include "modules/EmberPlus/EmberPlusConsumerRemote.h"
#include "modules/EmberPlus/EmberPlusProviderRemote.h"
#include "modules/EmberPlus/EmberPlusScriptPlugin.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

void TEmberPlusModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TEmberPlusCommand>(IEmberPlusCommand::IID, 0);
  d.ProvidesClass<TEmberPlusConsumerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TLawoEmberPlusConsumerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TEmberPlusScriptPlugin>(IScriptPlugin::IID, 0);
}

void TEmberPlusProviderModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TEmberPlusProviderRemote>(IRemote::IID, 0);
}

}  // namespace skarvel
