/*
 * Tells the module system which classes this module provides and under which interface each is
 * requested: remote, script plug-in or action.
 */
#include "modules/Axia/AxiaModule.h"

#include "modules/Axia/AxiaRemote.h"
#include "modules/Axia/AxiaScriptPlugin.h"
#include "modules/Axia/LivewireActions.h"

namespace skarvel {

void TAxiaModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TAxiaRemote>(IRemote::IID, 0);
  d.ProvidesClass<TAxiaScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TLivewireSetGPIAction>(IAction::IID, 0);
}

}  // namespace skarvel
