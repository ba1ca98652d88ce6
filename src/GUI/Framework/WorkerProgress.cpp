#include "GUI/Framework/WorkerProgress.h"

#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "Classes/core/AsyncExecution.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/Messages.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtMessageLoop.h"

namespace skarvel {

namespace {

// A sub-task's indicator: its texts and its abort are the worker's; its
// position is its own business (the dialog shows the worker's count).
class TWorkerSubIndicator final : public IProgressIndicator,
                                  public IProgressIndicatorAccess,
                                  public ISimpleProgressIndicatorAccess,
                                  public IProgressIndicatorProvider,
                                  public std::enable_shared_from_this<TWorkerSubIndicator> {
public:
  explicit TWorkerSubIndicator(TWorkerProgressIndicatorPtr iParent) : fParent(std::move(iParent)) {}
  IProgressIndicatorAccessPtr StartProgress() override { return Checked(); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t, TProgressRateMode) override { return Checked(); }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr&) override { return Checked(); }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t, TProgressRateMode) override {
    fParent->SetPosition(fParent->Position());
    return shared_from_this();
  }
  IProgressIndicatorPtr CreateProgressIndicator(const std::string&, bool, TAutoClose) override {
    return std::make_shared<TWorkerSubIndicator>(fParent);
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    return fParent->QueryAbortRetryIgnore(iMessage);
  }
  void SetResult(const std::string&) override { fParent->SetPosition(fParent->Position()); }
  void SetError(const std::string& iValue) override { fParent->SetError(iValue); }
  void SetCurrentItem(const std::string& iValue) override { fParent->SetCurrentItem(iValue); }
  void SetPosition(int64_t) override { fParent->SetPosition(fParent->Position()); }
  void StepIt() override { fParent->SetPosition(fParent->Position()); }

private:
  IProgressIndicatorAccessPtr Checked() {
    fParent->SetPosition(fParent->Position());
    return shared_from_this();
  }
  TWorkerProgressIndicatorPtr fParent;
};

// The framework's dialog over a worker's indicator, read every 100 ms of the
// clock; it goes by itself once the indicator has been released.
class TWorkerProgressForm final : public TProgressForm {
public:
  TWorkerProgressForm(QWidget* iOwner, const std::string& iTitle, IInstanceData& iInstance,
                      std::weak_ptr<TWorkerProgressIndicator> iProgress, TProgressRateMode iRateMode,
                      std::function<void()> iOnCancel)
      : TProgressForm(iOwner, TProgressTaskConfig::Create(iTitle, iRateMode, 0, nullptr), iInstance),
        fProgress(std::move(iProgress)),
        fOnCancel(std::move(iOnCancel)) {
    auto* timer = new TClockTimer(this);
    connect(timer, &TClockTimer::timeout, this, [this] { Follow(); });
    timer->start(100);
    // Cancel reaches the worker at once, not at the next look.
    connect(CancelButton(), &QPushButton::clicked, this, [this] { Follow(); });
    Follow();
  }
  // Takes the worker's count, position and item; passes Cancel on.
  void Follow() {
    TWorkerProgressIndicatorPtr progress = fProgress.lock();
    if (!progress) {
      // The work has ended: hidden, not closed (closing asks for Cancel).
      hide();
      deleteLater();
      return;
    }
    if (Canceled() && !progress->Canceled()) {
      progress->Cancel();
      if (fOnCancel) fOnCancel();
    }
    fMainTaskInfo.Config.MaxValue = progress->Max();
    fMainTaskInfo.Position = progress->Position();
    fMainTaskInfo.CurrentItem = progress->CurrentItem();
    Bar()->setVisible(fMainTaskInfo.Config.MaxValue > 0);
    UpdateDisplay();
  }

protected:
  void reject() override {
    TProgressForm::reject();
    Follow();
  }

private:
  std::weak_ptr<TWorkerProgressIndicator> fProgress;
  std::function<void()> fOnCancel;
};

}  // namespace

TProgressForm* CreateWorkerProgressForm(QWidget* iOwner, const std::string& iTitle, IInstanceData& iInstance,
                                        std::weak_ptr<TWorkerProgressIndicator> iProgress, TProgressRateMode iRateMode,
                                        std::function<void()> iOnCancel) {
  auto* form = new TWorkerProgressForm(iOwner, iTitle, iInstance, std::move(iProgress), iRateMode, std::move(iOnCancel));
  form->setAttribute(Qt::WA_DeleteOnClose);
  return form;
}

// ---------------------------------------------------------------- the worker's indicator

void TWorkerProgressIndicator::CheckCanceled() const {
  if (fCanceled) Abort();
}

void TWorkerProgressIndicator::Start(int64_t iMax) {
  CheckCanceled();
  if (!fStarted.exchange(true)) fMax = iMax;
}

IProgressIndicatorAccessPtr TWorkerProgressIndicator::StartProgress() {
  Start(0);
  return shared_from_this();
}

IProgressIndicatorAccessPtr TWorkerProgressIndicator::StartProgressWithCount(int64_t iCount, TProgressRateMode) {
  Start(iCount);
  return shared_from_this();
}

IProgressIndicatorAccessPtr TWorkerProgressIndicator::StartProgressWithItems(const IStringsPtr& iItems) {
  Start(iItems ? iItems->GetCount() : 0);
  return shared_from_this();
}

ISimpleProgressIndicatorAccessPtr TWorkerProgressIndicator::StartSimpleProgress(int64_t iMax, TProgressRateMode) {
  Start(iMax);
  return shared_from_this();
}

IProgressIndicatorPtr TWorkerProgressIndicator::CreateProgressIndicator(const std::string&, bool, TAutoClose) {
  // Each sub-task of a counted progress is one step of it.
  CheckCanceled();
  if (fMax > 0 && fPosition < fMax) ++fPosition;
  return std::make_shared<TWorkerSubIndicator>(shared_from_this());
}

TAbortRetryIgnore TWorkerProgressIndicator::QueryAbortRetryIgnore(const std::string& iMessage) {
  CheckCanceled();
  SetError(iMessage);
  return ariIgnore;
}

void TWorkerProgressIndicator::SetResult(const std::string&) { CheckCanceled(); }

void TWorkerProgressIndicator::SetError(const std::string& iValue) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fError = iValue;
  }
  CheckCanceled();
}

void TWorkerProgressIndicator::SetCurrentItem(const std::string& iValue) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fCurrentItem = iValue;
  }
  CheckCanceled();
}

void TWorkerProgressIndicator::SetPosition(int64_t iValue) {
  fPosition = iValue;
  CheckCanceled();
}

void TWorkerProgressIndicator::StepIt() {
  ++fPosition;
  CheckCanceled();
}

std::string TWorkerProgressIndicator::CurrentItem() const {
  std::lock_guard<std::mutex> guard(fMutex);
  return fCurrentItem;
}

std::string TWorkerProgressIndicator::Error() const {
  std::lock_guard<std::mutex> guard(fMutex);
  return fError;
}

// ---------------------------------------------------------------- the run

namespace {

// The run's end comes through a queue of the GUI thread that lives as long as
// the window that asked: once the window went, the worker's post finds no
// queue and nothing runs.
class TWorkerRunEnd final : public QObject {
public:
  TWorkerRunEnd(QObject* iContext, IInstanceData& iInstance)
      : QObject(iContext), fQueue(std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TWorkerProgress", false)) {}
  // A window that goes takes the dialog of its work along.
  ~TWorkerRunEnd() override {
    fQueue.reset();
    if (Dialog) {
      Dialog->hide();
      Dialog->deleteLater();
    }
  }
  TMessageQueue& Queue() { return *fQueue; }
  QPointer<QWidget> Dialog;

private:
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

}  // namespace

TProgressForm* RunWithProgress(IInstanceData& iInstance, QWidget* iContext, TWorkerProgressRun iRun) {
  auto progress = std::make_shared<TWorkerProgressIndicator>();
  QPointer<TProgressForm> dialog = CreateWorkerProgressForm(iContext, iRun.Title, iInstance, progress);
  dialog->SetCancelable(iRun.Cancelable);
  dialog->show();
  auto* end = new TWorkerRunEnd(iContext, iInstance);
  end->Dialog = dialog.data();
  // The indicator is kept until the outcome is in, so that the dialog stays until then.
  end->Queue().SetOnMessage([end, dialog, progress, done = std::move(iRun.Done)](const TMessageRec& iMessage) {
    auto outcome = std::dynamic_pointer_cast<TDataWrapper<TWorkerOutcome>>(iMessage.ExtData);
    if (!outcome) return;
    // Hidden, not closed: closing a progress dialog asks for Cancel.
    if (dialog) {
      dialog->hide();
      dialog->deleteLater();
    }
    end->deleteLater();
    if (done) done(outcome->Data());
  });
  IInstanceData* instance = &iInstance;
  TAsyncThread::Run(
      [instance, work = std::move(iRun.Work), progress, receiver = end->Queue().Handle()] {
        TWorkerOutcome outcome;
        try {
          work(progress);
        } catch (const EAbort&) {
          outcome.Aborted = true;
        } catch (const std::exception& e) {
          outcome.Error = e.what();
        }
        // Cancel pressed after the last report still counts: nothing the work
        // did is undone, but the caller hears that the presenter gave up.
        if (progress->Canceled()) outcome.Aborted = true;
        instance->GetMessageDispatcher().PostMessage(receiver, 0, MSG_DATA_READY, WrapData(outcome));
      },
      iRun.ThreadName);
  return dialog;
}

}  // namespace skarvel
