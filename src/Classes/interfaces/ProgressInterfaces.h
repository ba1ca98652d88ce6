#pragma once
// Progress reporting of long operations. The same operation runs with a
// dialog, nested inside another operation's dialog, or silently; callers
// never need to know which. A progress ends when its access object is released.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Interface.h"

namespace skarvel {

class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;

enum TProgressRateMode { rmNone, rmNormal, rmPercent, rmNumber, rmBytes };
enum TAbortRetryIgnore { ariAbort, ariRetry, ariIgnore };
// When a finished task's display goes away by itself.
enum TAutoClose { acAlways, acNoErrors, acNever };

class IProgressIndicator;
class IProgressIndicatorAccess;
class ISimpleProgressIndicatorAccess;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;
using IProgressIndicatorAccessPtr = std::shared_ptr<IProgressIndicatorAccess>;
using ISimpleProgressIndicatorAccessPtr = std::shared_ptr<ISimpleProgressIndicatorAccess>;

class IProgressIndicator : public virtual IInterface {
public:
  virtual IProgressIndicatorAccessPtr StartProgress() = 0;
  virtual IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) = 0;
  virtual IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) = 0;
  virtual ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) = 0;
  virtual void SetError(const std::string& iValue) = 0;
};

class IBaseProgressIndicatorAccess : public virtual IInterface {
public:
  virtual TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) = 0;
  virtual void SetResult(const std::string& iValue) = 0;
  virtual void SetError(const std::string& iValue) = 0;
  virtual void SetCurrentItem(const std::string& iValue) = 0;
};
using IBaseProgressIndicatorAccessPtr = std::shared_ptr<IBaseProgressIndicatorAccess>;

// A counted or item-list progress: its position advances by one each time
// one of its sub-indicators is released.
class IProgressIndicatorAccess : public virtual IBaseProgressIndicatorAccess {
public:
  virtual IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                        TAutoClose iAutoClose) = 0;
};

// The only kind of progress that sets or steps its position directly.
class ISimpleProgressIndicatorAccess : public virtual IBaseProgressIndicatorAccess {
public:
  virtual void SetPosition(int64_t iValue) = 0;
  virtual void StepIt() = 0;
};

class IProgressIndicatorProvider : public virtual IInterface {
public:
  virtual IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                        TAutoClose iAutoClose) = 0;
};
using IProgressIndicatorProviderPtr = std::shared_ptr<IProgressIndicatorProvider>;

}  // namespace skarvel
