/*
 * Makes the S0 console remote available under the IRemote interface.
 */
#include "modules/Sonifex/SonifexModule.h"

#include "modules/Sonifex/SonifexS0Remote.h"

namespace skarvel {

void TSonifexModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TSonifexS0Remote>(IRemote::IID, 0); }

}  // namespace skarvel
