#pragma once
// The instance-wide settings the configuration pages change while the
// program runs: the option switches and the default durations. Registered
// by the instance; the values take effect at once.
#include <memory>

#include "Classes/core/Interface.h"
#include "Classes/interfaces/GlobalOptions.h"

namespace skarvel {

class IInstanceOptions : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6A4D2E71-93B8-4C0F-8E15-2D7B9C3F41A6}"_guid;
  virtual TGlobalOptions GetGlobalOptions() = 0;
  virtual void SetGlobalOptions(TGlobalOptions iOptions) = 0;
  // Seconds.
  virtual double GetDefaultFadeDuration() = 0;
  virtual void SetDefaultFadeDuration(double iSeconds) = 0;
  virtual double GetEndMonitorDuration() = 0;
  virtual void SetEndMonitorDuration(double iSeconds) = 0;
};
using IInstanceOptionsPtr = std::shared_ptr<IInstanceOptions>;

}  // namespace skarvel
