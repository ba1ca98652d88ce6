#pragma once
// Objects that message queues can observe by handle.
#include "Classes/core/Interface.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

class IObservable : public virtual IInterface {
public:
  static constexpr TGUID IID = "{F8C7D95F-1080-4B7C-BAD1-8BDE4A891CE5}"_guid;
  virtual void AddObserver(TMessageHandle iHandle) = 0;
  virtual void RemoveObserver(TMessageHandle iHandle) = 0;
  virtual TObjectID GetObjectID() const = 0;
};
using IObservablePtr = std::shared_ptr<IObservable>;

}  // namespace skarvel
