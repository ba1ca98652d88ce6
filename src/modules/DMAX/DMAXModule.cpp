#include "modules/DMAX/DMAXModule.h"

#include "modules/DMAX/DMAXRemote.h"

namespace skarvel {

void TDMAXModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TDMAXRemote>(IRemote::IID, 0); }

}  // namespace skarvel
