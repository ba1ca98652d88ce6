/*
 * Registers the serial remote and the parallel port script plug-in, so this one module brings
 * both.
 */
#include "modules/SerialRemotes/SerialRemotesModule.h"

#include "modules/SerialRemotes/ParallelPortScriptPlugin.h"
#include "modules/SerialRemotes/SerialRemote.h"

namespace skarvel {

void TSerialRemotesModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TSerialRemote>(IRemote::IID, 0);
  d.ProvidesClass<TParallelPortScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel
