#pragma once
// The run mode tells the instance's observers that play has begun
// (MSG_INSTANCE_STARTUP, on which background scripts start) and that it is
// ending (MSG_INSTANCE_SHUTDOWN). Registered by the instance; the run mode
// calls each once, after its start-up actions and before its shutdown ones.
#include <memory>

#include "Classes/core/Interface.h"

namespace skarvel {

class IInstanceLifecycle : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A71F3E58-06C4-4B9D-8E27-D4B5396C0F12}"_guid;
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;
};
using IInstanceLifecyclePtr = std::shared_ptr<IInstanceLifecycle>;

}  // namespace skarvel
