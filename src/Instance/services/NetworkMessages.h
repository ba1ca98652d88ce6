#pragma once
// Messages for the other instances of the network: MSG_NETWORKMSG to the
// instance's observers, then to the other instances when a network sync
// module is loaded.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"

namespace skarvel {

class IPersistentStorage;

class INetworkMessageSender : public virtual IInterface {
public:
  static constexpr TGUID IID = "{93B6E2C8-1D4F-4A75-8C09-5F7E3B1D26A4}"_guid;
  virtual void SendNetworkMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) = 0;
};
using INetworkMessageSenderPtr = std::shared_ptr<INetworkMessageSender>;

}  // namespace skarvel
