#pragma once
// Long work of a window on a worker thread behind the framework's progress
// dialog. The GUI thread goes on meanwhile (the presenter keeps working the
// playlist); the dialog shows what the worker reports, and its Cancel makes
// the worker's next progress call raise the silent abort (EAbort). When the
// work has ended, its outcome comes back to the GUI thread, or to nobody
// when the window that asked went meanwhile.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/interfaces/ProgressInterfaces.h"

class QObject;
class QWidget;

namespace skarvel {

class IInstanceData;
class TProgressForm;

// The indicator the worker reports to: every call may come from any thread,
// and every call after Cancel raises EAbort. Sub-indicators report to the same
// one (a counted progress steps as each of them ends).
class TWorkerProgressIndicator final : public IProgressIndicator,
                                       public IProgressIndicatorAccess,
                                       public ISimpleProgressIndicatorAccess,
                                       public IProgressIndicatorProvider,
                                       public std::enable_shared_from_this<TWorkerProgressIndicator> {
public:
  IProgressIndicatorAccessPtr StartProgress() override;
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) override;
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override;
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) override;
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                TAutoClose iAutoClose) override;
  // A question the worker cannot ask: noted as the error, the work goes on (Ignore).
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override;
  void SetResult(const std::string& iValue) override;
  void SetError(const std::string& iValue) override;
  void SetCurrentItem(const std::string& iValue) override;
  void SetPosition(int64_t iValue) override;
  void StepIt() override;

  void Cancel() { fCanceled = true; }
  bool Canceled() const { return fCanceled; }
  int64_t Position() const { return fPosition; }
  int64_t Max() const { return fMax; }
  std::string CurrentItem() const;
  std::string Error() const;

private:
  void CheckCanceled() const;
  // The first start sets the count; the sub-indicators' starts only check.
  void Start(int64_t iMax);

  std::atomic<bool> fCanceled{false};
  std::atomic<bool> fStarted{false};
  std::atomic<int64_t> fPosition{0};
  std::atomic<int64_t> fMax{0};
  mutable std::mutex fMutex;
  std::string fCurrentItem;
  std::string fError;
};
using TWorkerProgressIndicatorPtr = std::shared_ptr<TWorkerProgressIndicator>;

// How the work ended.
struct TWorkerOutcome {
  bool Aborted = false;  // cancelled
  std::string Error;     // what the work raised; empty when it ran to its end
};

struct TWorkerProgressRun {
  // The work, on the worker thread.
  std::function<void(const IProgressIndicatorPtr& iProgress)> Work;
  // On the GUI thread once the work ended, while iContext of the run lives.
  std::function<void(const TWorkerOutcome& iOutcome)> Done;
  std::string Title;       // the dialog's caption
  std::string ThreadName;  // the worker's
  bool Cancelable = true;
};

// The framework's progress dialog over iProgress, not shown yet: it reads the
// indicator every 100 ms of the clock, passes its Cancel on at once (then
// iOnCancel runs) and goes by itself once the indicator has been released.
TProgressForm* CreateWorkerProgressForm(QWidget* iOwner, const std::string& iTitle, IInstanceData& iInstance,
                                        std::weak_ptr<TWorkerProgressIndicator> iProgress,
                                        TProgressRateMode iRateMode = rmNumber, std::function<void()> iOnCancel = {});

// Starts the work and shows its dialog over iContext's window; returns the
// dialog, which goes by itself when the work ends. The instance must outlive
// the work (the program waits for its workers at its end).
TProgressForm* RunWithProgress(IInstanceData& iInstance, QWidget* iContext, TWorkerProgressRun iRun);

}  // namespace skarvel
