#include "modules/HIDRemotes/HIDRemotesModule.h"

#include "modules/HIDRemotes/IOWarriorRemote.h"

namespace skarvel {

void THIDRemotesModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TIOWarriorRemote>(IRemote::IID, 0); }

}  // namespace skarvel
