#pragma once
// What the audio engine tells of its network streams to those who wait for
// one: the engine registers it as a service of the instance.
#include <cstdint>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class INetworkStreamTiming : public virtual IInterface {
public:
  static constexpr TGUID IID = "{BD3D9760-6CDA-45D5-A3F3-D6BDB1059062}"_guid;
  // How much a network stream gathers before it plays, in milliseconds of
  // audio: the network buffer's share that the settings "NetworkBuffer" and
  // "NetworkPreBuffer" give. A stream that has delivered nothing in as much
  // time has no more claim to the air than one that cannot be opened.
  virtual int64_t GetPrebufferMilliseconds() = 0;
};

}  // namespace skarvel
