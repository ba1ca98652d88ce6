#pragma once
// The instance's state that changes while it runs and is read through
// IInstanceData (GetRuntimeData, GetTimeCorrection, FakeNow): scripts set
// runtime data, items with an adjusting fixed time set the time correction.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"
#include "Classes/core/Clock.h"

namespace skarvel {

class IInstanceRuntimeState : public virtual IInterface {
public:
  static constexpr TGUID IID = "{C25E8D14-6F93-4A7B-B0D2-8E4F16A93C5D}"_guid;
  virtual void SetRuntimeData(const std::string& iKey, const std::string& iValue) = 0;
  // In days, added to the clock for the instance's "now".
  virtual void SetTimeCorrection(TDateTime iValue) = 0;
};
using IInstanceRuntimeStatePtr = std::shared_ptr<IInstanceRuntimeState>;

}  // namespace skarvel
