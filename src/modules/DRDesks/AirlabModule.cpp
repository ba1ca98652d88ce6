/*
 * Registers the AIRLAB remote class as the module's provider of IRemote.
 */
#include "modules/DRDesks/AirlabModule.h"

#include "modules/DRDesks/AirlabRemote.h"

namespace skarvel {

void TAirlabModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TAirlabRemote>(IRemote::IID, 0); }

}  // namespace skarvel
