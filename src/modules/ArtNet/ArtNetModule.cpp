#include "modules/ArtNet/ArtNetModule.h"

#include "modules/ArtNet/ArtNetDMXRemote.h"

namespace skarvel {

void TArtNetModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TArtNetDMXRemote>(IRemote::IID, 0); }

}  // namespace skarvel
