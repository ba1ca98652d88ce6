#pragma once
// The instance is no observable object itself; it hands this adapter out as
// its IObservable, so queues that observe the instance register here, and
// every instance-level notification leaves through it.
#include <memory>

#include "Classes/messages/MessageRec.h"
#include "Classes/objects/ObservableInterface.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

class IObserveAdapter : public virtual IObservable {
public:
  static constexpr TGUID IID = "{F63F0B44-B7CB-4A5F-AD4B-BBC04C2A23A3}"_guid;
  // Posts to every observer and broadcasts to every subscriber of the type;
  // the record goes out as given, Sender included.
  virtual void BroadcastMessage(const TMessageRec& iMessage) = 0;
};
using IObserveAdapterPtr = std::shared_ptr<IObserveAdapter>;

class TObserveAdapter : public TUpdateObject, public virtual IObserveAdapter {
  SKARVEL_CLASS(TObserveAdapter, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;

  void AddObserver(TMessageHandle iHandle) override { TUpdateObject::AddObserver(iHandle); }
  void RemoveObserver(TMessageHandle iHandle) override { TUpdateObject::RemoveObserver(iHandle); }
  TObjectID GetObjectID() const override { return TUpdateObject::GetObjectID(); }
  void BroadcastMessage(const TMessageRec& iMessage) override;
};

}  // namespace skarvel
