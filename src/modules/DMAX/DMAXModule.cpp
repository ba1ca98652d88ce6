/*
 * Registers the remote and the script plugin as the classes that this module provides.
 */
#include "modules/DMAX/DMAXModule.h"

#include "modules/DMAX/DMAXRemote.h"
#include "modules/DMAX/DMAXScriptPlugin.h"

namespace skarvel {

void TDMAXModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TDMAXRemote>(IRemote::IID, 0);
  d.ProvidesClass<TDMAXScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel
