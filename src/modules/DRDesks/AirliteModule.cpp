/*
 * Registers the AIRLITE and WEBSTATION remotes as providers of IRemote and the script plugin as
 * provider of IScriptPlugin.
 */
#include "modules/DRDesks/AirliteModule.h"

#include "modules/DRDesks/AirliteRemote.h"
#include "modules/DRDesks/AirliteScriptPlugin.h"

namespace skarvel {

void TAirliteModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TAirliteRemote>(IRemote::IID, 0);
  d.ProvidesClass<TWebstationRemote>(IRemote::IID, 0);
  d.ProvidesClass<TAirliteScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel
