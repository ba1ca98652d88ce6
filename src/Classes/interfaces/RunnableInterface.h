#pragma once
// Work that can be started without arguments, on the caller's thread.
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IRunnable : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4BE3C890-A674-465F-AEDE-A8B337604478}"_guid;
  virtual void Run() = 0;
};

}  // namespace skarvel
