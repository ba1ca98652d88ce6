#pragma once
// The instance's on-air state and PFL counters changed from outside: each
// change is announced to the instance's observers, published as a logic
// parameter and runs its standard action list. The states are read through
// IInstanceData (GetOnAir, GetPFLCount, GetExtPFLCount).
#include <memory>
#include <string>

#include "Classes/core/Interface.h"

namespace skarvel {

class IInstanceOnAir : public virtual IInterface {
public:
  static constexpr TGUID IID = "{7A4B2E91-C3D6-4F08-9E15-6B8D0A3C2F47}"_guid;
  // iSource names who asked (empty for the presenter); it travels with the change.
  virtual void SetOnAirEx(bool iValue, const std::string& iSource) = 0;
  void SetOnAir(bool iValue) { SetOnAirEx(iValue, ""); }
  // Each returns the count after the change.
  virtual int IncPFLCount() = 0;
  virtual int DecPFLCount() = 0;
  virtual int IncExtPFLCount() = 0;
  virtual int DecExtPFLCount() = 0;
};
using IInstanceOnAirPtr = std::shared_ptr<IInstanceOnAir>;

}  // namespace skarvel
