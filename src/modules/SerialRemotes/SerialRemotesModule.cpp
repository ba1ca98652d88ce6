#include "modules/SerialRemotes/SerialRemotesModule.h"

#include "modules/SerialRemotes/SerialRemote.h"

namespace skarvel {

void TSerialRemotesModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TSerialRemote>(IRemote::IID, 0); }

}  // namespace skarvel
