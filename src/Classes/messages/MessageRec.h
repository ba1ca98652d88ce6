#pragma once
// The one record in which messages travel between objects and threads.
#include <cstdint>
#include <functional>
#include <vector>

#include "Classes/core/Interface.h"
#include "Classes/messages/Messages.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/Variant.h"

namespace skarvel {

// Numbers messages in the order they are made, across all threads: a receiver
// can tell whether something it did began after a message's sender changed.
uint64_t NextMessageSequence();
// The number the next message will get.
uint64_t CurrentMessageSequence();

struct TMessageRec {
  TObjectID Sender = 0;
  TMessageType MessageType = MSG_NONE;
  TVariantArray Data;         // shared by every receiver; may be empty (null)
  IInterfacePtr ExtData;      // optional structured payload
  int64_t Created = TickCount64();
  uint64_t Sequence = NextMessageSequence();

  static TMessageRec Create(TObjectID iSender, TMessageType iType, IInterfacePtr iExtData = nullptr) {
    TMessageRec r;
    r.Sender = iSender;
    r.MessageType = iType;
    r.ExtData = std::move(iExtData);
    return r;
  }
  static TMessageRec Create(TObjectID iSender, TMessageType iType, TVariantArray iData, IInterfacePtr iExtData) {
    TMessageRec r = Create(iSender, iType, std::move(iExtData));
    r.Data = std::move(iData);
    return r;
  }

  size_t DataCount() const { return Data ? Data->size() : 0; }
  // The element at iIndex, or an empty variant when there is none.
  const TVariant& DataAt(size_t iIndex) const;
};

// A queue's operation that appends a message (handed to the dispatcher).
using TMessageProc = std::function<void(const TMessageRec&)>;

// Payload of a list's forwarded change messages.
struct TObjectChanges {
  TObjectID ObjectID = 0;
  uint32_t ChangedDetails = 0;
};
using TObjectChangesArray = std::vector<TObjectChanges>;

class IObjectsChangeMessagePayload : public virtual IInterface {
public:
  static constexpr TGUID IID = "{08FD3A6B-75C7-4E43-A056-D374B040EBC0}"_guid;
  virtual TObjectChangesArray GetChanges() const = 0;
  virtual uint32_t GetAllChangedDetails() const = 0;
};

}  // namespace skarvel
