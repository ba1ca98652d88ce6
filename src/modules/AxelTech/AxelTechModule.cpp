#include "modules/AxelTech/AxelTechModule.h"

#include "modules/AxelTech/OxygenRemote.h"

namespace skarvel {

void TAxelTechModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TOxygenRemote>(IRemote::IID, 0); }

}  // namespace skarvel
