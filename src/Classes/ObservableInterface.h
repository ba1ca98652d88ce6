#pragma once
// Objects that message queues can observe by handle.
#include "Classes/Interface.h"
#include "Classes/SkarvelTypes.h"

namespace skarvel {

class IObservable : public IInterface {
public:
  virtual void AddObserver(TMessageHandle iHandle) = 0;
  virtual void RemoveObserver(TMessageHandle iHandle) = 0;
};
using IObservablePtr = std::shared_ptr<IObservable>;

}  // namespace skarvel
