#include "modules/StreamDeck/StreamDeckModule.h"

#include "modules/StreamDeck/StreamDeckRemote.h"

namespace skarvel {

void TStreamDeckModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TStreamDeckRemote>(IRemote::IID, 0); }

}  // namespace skarvel
