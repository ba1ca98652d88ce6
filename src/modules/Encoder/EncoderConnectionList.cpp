/*
 * Passes the bus sinks and the stream title on to each connection in the list. The sinks are kept
 * in fBusAudioSinks, so DoItemAdded can give the current set to a connection that joins later. A
 * title is not kept and reaches just the connections present at the call.
 */
#include "modules/Encoder/EncoderConnectionList.h"

namespace skarvel {

void TEncoderConnectionList::SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) {
  TUpdateScope update(*this);
  fBusAudioSinks = iValue;
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto connection = std::dynamic_pointer_cast<IEncoderConnection>(DoGetItem(i)))
      connection->SetBusAudioSinks(iValue);
  update.End();
}

void TEncoderConnectionList::SetStreamTitle(const std::string& iTitle, bool iImmediately) {
  std::vector<IEncoderConnectionPtr> connections;
  {
    TReadScope read(*this);
    for (int i = 0; i < DoGetCount(); ++i)
      if (auto connection = std::dynamic_pointer_cast<IEncoderConnection>(DoGetItem(i)))
        connections.push_back(connection);
  }
  // Works on the copy once the read bracket is closed, so a slow connection does not hold the
  // lock; the shared pointers keep the connections alive meanwhile.
  for (const auto& connection : connections) connection->SetStreamTitle(iTitle, iImmediately);
}

IBaseListPtr TEncoderConnectionList::CreateEmpty() {
  auto list = CreateInstanceObject<TEncoderConnectionList>(Instance(), false);
  // A passive list leaves the sinks of its items alone, see DoItemAdded.
  list->SetPassive(true);
  return list;
}

void TEncoderConnectionList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IEncoderConnection>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

void TEncoderConnectionList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Wired before the inherited handling can switch it active.
  if (!IsPassive())
    if (auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iItem))
      connection->SetBusAudioSinks(fBusAudioSinks);
  TConfigObjectList::DoItemAdded(iItem, iMetadata, iIndex);
}

}  // namespace skarvel
