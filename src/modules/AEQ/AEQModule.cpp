#include "modules/AEQ/AEQModule.h"

#include "modules/AEQ/AEQVirtualGPIORemote.h"

namespace skarvel {

void TAEQModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TAEQVirtualGPIORemote>(IRemote::IID, 0); }

}  // namespace skarvel
