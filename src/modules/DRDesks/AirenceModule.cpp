/*
 * Registers the desk remote and its script plugin as this module's implementations of the two
 * interfaces.
 */
#include "modules/DRDesks/AirenceModule.h"

#include "modules/DRDesks/AirenceRemote.h"
#include "modules/DRDesks/AirenceScriptPlugin.h"

namespace skarvel {

void TAirenceModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TAirenceRemote>(IRemote::IID, 0);
  d.ProvidesClass<TAirenceScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel
