#include "modules/Auron/AuronModule.h"

#include "modules/Auron/AuronRemote.h"

namespace skarvel {

void TAuronModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TAuronRemote>(IRemote::IID, 0); }

}  // namespace skarvel
