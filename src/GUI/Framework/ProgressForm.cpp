/*
 * Shows the progress of work that runs on the GUI thread and lets the user cancel it. Starting an
 * indicator creates a dialog or, for a sub-task, a row in the dialog's tree. Later calls on the
 * indicator go to that form, which stores the values in a TProgressTaskInfo and then pumps the
 * event loop; timers firing during the pump bring the stored values to the widgets. Cancel sets a
 * flag that the pump turns into an abort exception inside the working code. Destroying an
 * indicator finishes its task, and a sub-indicator holds its parent, so children finish before
 * their parents.
 */
#include "GUI/Framework/ProgressForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

constexpr int64_t PROGRESS_PUMP_INTERVAL = 100;  // ms between two breaths of the GUI
constexpr int PROGRESS_BAR_MAX = 1000;
// The least elapsed time (ms) and share of the work done before a remaining time is estimated.
constexpr int64_t PROGRESS_ESTIMATE_MIN_ELAPSED = 3000;
constexpr double PROGRESS_ESTIMATE_MIN_FRACTION = 0.01;

// A number into a translated printf format of the catalogue.
std::string ProgressFormat(const std::string& iFormat, double iValue) {
  char buffer[128];
  // The translation is itself the printf format, so it must keep the one floating-point specifier
  // of the original text and write a literal percent sign as %%. Longer text is cut at 127
  // characters.
  std::snprintf(buffer, sizeof buffer, Translate(iFormat).c_str(), iValue);
  return buffer;
}

// The casts match %lld on platforms where int64_t is long. A translation has to keep the two
// numbers in this order, done first and total second.
std::string ProgressFormat2(const std::string& iFormat, int64_t a, int64_t b) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, Translate(iFormat).c_str(), static_cast<long long>(a),
                static_cast<long long>(b));
  return buffer;
}

}  // namespace

// The item list is cloned, so the task keeps its own list whatever the caller does with the
// original. A null list stays null.
TProgressTaskConfig TProgressTaskConfig::Create(const std::string& iTitle, TProgressRateMode iRateMode,
                                                int64_t iMaxValue, const IStringsPtr& iItems) {
  return {iTitle, iRateMode, iMaxValue, iItems ? iItems->Clone() : nullptr};
}

// Picks the unit from the total, not from the position, so that both numbers of "x of y" share one
// unit for the whole task. A total of 1500000 gives MB with one decimal, and position 750000 then
// reads "0.7 of 1.4 MB". The clock for the remaining time starts here, so the info should be
// created when the work begins.
TProgressTaskInfo TProgressTaskInfo::Create(const TProgressTaskConfig& iConfig) {
  TProgressTaskInfo info;
  info.Config = iConfig;
  info.State = tsWorking;
  if (iConfig.MaxValue < 1024) {
    info.RateUnit = Translate("bytes");
    info.RateFactor = 1;
    info.RateFormat = "%.0f";
  } else if (iConfig.MaxValue < 1048576) {
    info.RateUnit = Translate("kB");
    info.RateFactor = 1024;
    info.RateFormat = "%.0f";
  } else {
    info.RateUnit = Translate("MB");
    info.RateFactor = 1048576;
    info.RateFormat = "%.1f";
  }
  info.StartTimeTS = TickCount64();
  return info;
}

void TProgressTaskInfo::SetPosition(int64_t iValue) {
  Position = iValue;
  UpdateRateCaption();
}

// Stops at MaxValue, so surplus steps do nothing, and a task of unknown size (MaxValue 0) does not
// move at all. SetPosition has no such limit.
void TProgressTaskInfo::StepIt() {
  if (Position < Config.MaxValue) SetPosition(Position + 1);
}

// Rebuilds the caption from the position and the clock. RemainString is kept between calls,
// because the form's timer comes here also when the position has not moved.
void TProgressTaskInfo::UpdateRateCaption() {
  // This also keeps the divisions by MaxValue below away from zero.
  if (Config.RateMode == rmNone || Config.MaxValue == 0) {
    RateCaption.clear();
    return;
  }
  if (Position >= Config.MaxValue) {
    RemainString = Translate("finished");
  } else if (Position == 0) {
    // The remaining-time formula divides by Position, so zero must be caught before it.
    RemainString = Translate("wait");
  } else if (Position != LastPosition || RemainString.empty()) {
    // A straight line from the start says little after a moment or a sliver
    // of the work: no estimate until both are enough to draw one.
    const int64_t elapsed = TickCount64() - StartTimeTS;
    if (elapsed < PROGRESS_ESTIMATE_MIN_ELAPSED ||
        double(Position) / double(Config.MaxValue) < PROGRESS_ESTIMATE_MIN_FRACTION) {
      RemainString.clear();
    } else {
      // Rounded up: while work remains, at least a second remains.
      const int64_t seconds = static_cast<int64_t>(
          std::ceil(double(elapsed) * double(Config.MaxValue - Position) / double(Position) / 1000.0));
      std::string text;
      if (seconds <= 1) {
        text = Translate("1 second");
      } else if (seconds < 60) {
        text = TranslateFmt("%d seconds", {std::to_string(seconds)});
      } else {
        char buffer[16];
        // For example, 3725 seconds become 01:02:05.
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", int(seconds / 3600 % 24), int(seconds / 60 % 60),
                      int(seconds % 60));
        text = buffer;
      }
      RemainString = TranslateFmt("%s remaining", {text});
    }
    LastPosition = Position;
  }
  // Without an estimate the rate text says what is done and nothing of the rest.
  const std::string remain = RemainString.empty() ? "" : ", " + RemainString;
  // The switch has no default and names rmNone, which has already returned above, so a compiler
  // can warn when a new mode lacks a case.
  switch (Config.RateMode) {
    case rmNormal:
      RateCaption = RemainString.empty() ? Translate("wait") : RemainString;
      break;
    case rmPercent:
      RateCaption = ProgressFormat("%.1f%% done", double(Position) / double(Config.MaxValue) * 100) + remain;
      break;
    case rmNumber:
      RateCaption = ProgressFormat2("%lld of %lld", Position, Config.MaxValue) + remain;
      break;
    case rmBytes: {
      char a[64], b[64];
      std::snprintf(a, sizeof a, RateFormat.c_str(), double(Position) / double(RateFactor));
      std::snprintf(b, sizeof b, RateFormat.c_str(), double(Config.MaxValue) / double(RateFactor));
      RateCaption = TranslateFmt("%s of %s %s", {a, b, RateUnit}) + remain;
      break;
    }
    case rmNone:
      break;
  }
}

// The dialog becomes a child of the owner's top-level window and is destroyed with it, which is
// why the indicators hold it through QPointer. The timer drives UpdateDisplay, but during the work
// it can fire only while PumpMessages runs the event loop.
TProgressForm::TProgressForm(QWidget* iOwner, const TProgressTaskConfig& iConfig, IInstanceData& iInstance)
    : QDialog(iOwner ? iOwner->window() : nullptr, Qt::Tool),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fMainTaskInfo(TProgressTaskInfo::Create(iConfig)) {
  resize(471, 92);
  setMinimumSize(400, 100);
  auto* layout = new QVBoxLayout(this);
  fTop = new QWidget(this);
  new QVBoxLayout(fTop);
  fTop->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTop, 1);
  fBar = new QProgressBar(this);
  fBar->setRange(0, PROGRESS_BAR_MAX);
  fBar->setTextVisible(false);
  // An unknown total has no share to draw, so the bar is left out.
  fBar->setVisible(iConfig.MaxValue > 0);
  layout->addWidget(fBar);
  fRate = new QLabel(this);
  layout->addWidget(fRate);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fCancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  buttons->addWidget(fCancel);
  layout->addLayout(buttons);
  connect(fCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
  setWindowTitle(QString::fromStdString(iConfig.Title));
  auto* timer = new TClockTimer(this);
  connect(timer, &TClockTimer::timeout, this, [this] { UpdateDisplay(); });
  timer->start(100);
}

// Scales the position to the bar's 0 to 1000, so totals beyond the range of int still fit: 2 of 3
// gives 667. The bar is touched only when this value changes, and the initial -1 lets the first 0
// through.
void TProgressForm::UpdateDisplay() {
  fMainTaskInfo.UpdateRateCaption();
  fRate->setText(QString::fromStdString(fMainTaskInfo.RateCaption));
  if (fMainTaskInfo.Config.MaxValue > 0) {
    const int position = static_cast<int>(
        std::lround(double(fMainTaskInfo.Position) * PROGRESS_BAR_MAX / double(fMainTaskInfo.Config.MaxValue)));
    if (position != fLastProgressBarPosition) {
      fBar->setValue(position);
      fLastProgressBarPosition = position;
    }
  }
}

// Every setter of the forms ends here, which makes each of them a point where the abort can be
// raised. Callers must therefore finish their own changes before calling it and be ready for an
// exception.
void TProgressForm::PumpMessages() {
  if (fAborted) return;
  const int64_t now = TickCount64();
  if (now - fLastProcessMessages < PROGRESS_PUMP_INTERVAL) return;
  // Stamped before the events run, so a progress call made from within an event handler returns at
  // the interval check instead of pumping again.
  fLastProcessMessages = now;
  QApplication::processEvents();
  // The click is handled inside processEvents, so the flag is tested right after it. fAborted is
  // set before the raise, so a form raises once; calls made later, such as those from destructors
  // while the stack unwinds, return at the top.
  if (fCanceled) {
    fAborted = true;
    Abort();
  }
}

void TProgressForm::SetPosition(int64_t iValue) {
  fMainTaskInfo.SetPosition(iValue);
  PumpMessages();
}

void TProgressForm::StepIt() {
  fMainTaskInfo.StepIt();
  PumpMessages();
}

void TProgressForm::SetCurrentItem(const std::string& iValue) {
  fMainTaskInfo.CurrentItem = iValue;
  PumpMessages();
}

void TProgressForm::SetResult(const std::string& iValue) {
  fMainTaskInfo.ResultMessage = iValue;
  PumpMessages();
}

// Marks the whole task as failed. The state survives TaskFinished, and the nonzero count keeps the
// dialog open under acNoErrors.
void TProgressForm::SetError(const std::string& iValue) {
  fMainTaskInfo.State = tsError;
  fMainTaskInfo.ResultMessage = iValue;
  fMainTaskInfo.ErrorCount = 1;
  PumpMessages();
}

// After the task has ended the same button reads "Close", so it stays visible whatever the caller
// asks.
void TProgressForm::SetCancelable(bool iValue) {
  fCancelable = iValue;
  fCancel->setVisible(iValue || fAbandoned);
}

// Serves the button as well as reject(), which Qt calls for Escape and for closing the window.
// During the work it only sets a flag; the dialog stays until the working code has unwound and
// TaskFinished runs. When the task is not cancelable, nothing happens and the dialog cannot be
// dismissed.
void TProgressForm::CancelClicked() {
  // Hidden, not closed: a dialog's close asks reject(), which is Cancel again.
  if (fAbandoned) {
    hide();
    deleteLater();
    return;
  }
  if (fCancelable) fCanceled = true;
}

// Ends the dialog in one of two ways: it is hidden and deleted, or it is abandoned, which means
// that no indicator drives it any more and the user's "Close" deletes it.
void TProgressForm::TaskFinished(TAutoClose iAutoClose) {
  if (fMainTaskInfo.State != tsError) fMainTaskInfo.State = tsCompleted;
  UpdateDisplay();
  // Shows the final state at once. PumpMessages would not do here: it may skip the pump, and it
  // may raise, while this method is called from the indicator's destructor.
  QApplication::processEvents();
  // A canceled task always closes. Otherwise acNever keeps the dialog, and so does acNoErrors with
  // an error count above 0, which includes the errors of sub-tasks.
  if (!fCanceled && iAutoClose != acAlways && (iAutoClose == acNever || fMainTaskInfo.ErrorCount != 0)) {
    fAbandoned = true;
    fCancel->setText(QString::fromStdString(Translate("Close")));
    fCancel->setVisible(true);
    return;
  }
  // deleteLater leaves the deletion to the event loop, so the form is still valid for the code
  // that is running in it.
  hide();
  deleteLater();
}

// The base constructor has already built fTop, so the tree can be created inside it. The second
// timer repaints the rows, next to the base's timer for the bar and the main rate text.
TProgressWithItemsForm::TProgressWithItemsForm(QWidget* iOwner, const TProgressTaskConfig& iConfig,
                                               IInstanceData& iInstance)
    : TProgressForm(iOwner, iConfig, iInstance),
      fTasks(new QTreeWidget(fTop)),
      fStateIcons(TSVGCache::Instance().CreateEnumImageList<TProgressTaskState>(16, "progress")) {
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  fTasks->setHeaderHidden(true);
  fTasks->setColumnCount(2);
  fTop->layout()->addWidget(fTasks);
  resize(471, 300);
  auto* timer = new TClockTimer(this);
  connect(timer, &TClockTimer::timeout, this, [this] { Repaint(); });
  timer->start(100);
}

const TProgressTaskInfo* TProgressWithItemsForm::TaskOf(QTreeWidgetItem* iNode) const {
  auto found = fInfos.find(iNode);
  return found == fInfos.end() ? nullptr : &found->second;
}

// Throws std::out_of_range for a node without an entry in fInfos, so the entry has to exist before
// the first paint. A working row shows its current item or, without one, its rate text; a finished
// or failed row shows its result. The icon is found by using the state as an index, so the icons
// must stay in the order of the enum.
void TProgressWithItemsForm::PaintNode(QTreeWidgetItem* iNode) {
  const TProgressTaskInfo& info = fInfos.at(iNode);
  iNode->setText(0, QString::fromStdString(info.Config.Title));
  const std::string secondary =
      info.State == tsWorking ? (info.CurrentItem.empty() ? info.RateCaption : info.CurrentItem) : info.ResultMessage;
  iNode->setText(1, QString::fromStdString(secondary));
  iNode->setForeground(1, Qt::gray);
  iNode->setData(0, Qt::UserRole, static_cast<int>(info.State));
  iNode->setIcon(0, fStateIcons[info.State]);
}

void TProgressWithItemsForm::Repaint() {
  for (auto& [node, info] : fInfos) PaintNode(node);
}

// Adds a row under iNode, or at the top level when iNode is null. The returned pointer is the key
// for all the ...OfNode methods and is valid until TaskFinishedOfNode removes the row or one above
// it.
QTreeWidgetItem* TProgressWithItemsForm::SetupNode(QTreeWidgetItem* iNode, const TProgressTaskConfig& iConfig) {
  QScrollBar* bar = fTasks->verticalScrollBar();
  // Measured before the row is added, since a longer list moves the maximum. The list follows new
  // rows only if the user was at its end, so someone who scrolled up to read is not pulled away.
  const bool follow = fTasks->topLevelItemCount() == 0 || bar->value() >= bar->maximum();
  auto* node = iNode ? new QTreeWidgetItem(iNode) : new QTreeWidgetItem(fTasks);
  fInfos[node] = TProgressTaskInfo::Create(iConfig);
  PaintNode(node);
  if (iNode) iNode->setExpanded(true);
  if (follow) fTasks->scrollToItem(node);
  PumpMessages();
  return node;
}

void TProgressWithItemsForm::SetCurrentItemOfNode(QTreeWidgetItem* iNode, const std::string& iValue) {
  fInfos.at(iNode).CurrentItem = iValue;
  PumpMessages();
}

void TProgressWithItemsForm::SetResultOfNode(QTreeWidgetItem* iNode, const std::string& iValue) {
  fInfos.at(iNode).ResultMessage = iValue;
  PumpMessages();
}

void TProgressWithItemsForm::SetPositionOfNode(QTreeWidgetItem* iNode, int64_t iValue) {
  fInfos.at(iNode).SetPosition(iValue);
  PumpMessages();
}

void TProgressWithItemsForm::StepItOfNode(QTreeWidgetItem* iNode) {
  fInfos.at(iNode).StepIt();
  PumpMessages();
}

void TProgressWithItemsForm::SetErrorOfNode(QTreeWidgetItem* iNode, const std::string& iValue) {
  TProgressTaskInfo& info = fInfos.at(iNode);
  info.State = tsError;
  info.ResultMessage = iValue;
  // The error counts for the row and for each row above it, and for the main task below. An error
  // two levels down thus keeps its own row, its parents and the dialog open under acNoErrors.
  for (QTreeWidgetItem* n = iNode; n; n = n->parent()) ++fInfos.at(n).ErrorCount;
  ++fMainTaskInfo.ErrorCount;
  PaintNode(iNode);
  PumpMessages();
}

// Deleting a tree item deletes its children too, so the entries of the whole branch have to go
// first. Any entry left behind would make Repaint write to a deleted item.
void TProgressWithItemsForm::ForgetNode(QTreeWidgetItem* iNode) {
  for (int i = 0; i < iNode->childCount(); ++i) ForgetNode(iNode->child(i));
  fInfos.erase(iNode);
}

void TProgressWithItemsForm::TaskFinishedOfNode(QTreeWidgetItem* iNode, TAutoClose iAutoClose) {
  // This reference ends with ForgetNode, so the removing branch must not use it afterwards.
  TProgressTaskInfo& info = fInfos.at(iNode);
  if (iAutoClose == acAlways || (iAutoClose == acNoErrors && info.ErrorCount == 0)) {
    ForgetNode(iNode);
    delete iNode;
  } else {
    if (info.State != tsError) info.State = tsCompleted;
    PaintNode(iNode);
  }
  PumpMessages();
}

TBaseProgressFormIndicator::TBaseProgressFormIndicator(IInstanceData& iInstance, std::string iTitle,
                                                       bool iAllowSubIndicator, TAutoClose iAutoClose)
    : fInstance(iInstance), fTitle(std::move(iTitle)), fAllowSubIndicator(iAllowSubIndicator), fAutoClose(iAutoClose) {}

// Overrides call this first, so a second start raises before another dialog or row is made. An
// indicator can be started once and not reused.
void TBaseProgressFormIndicator::DoStartProgress(bool, const TProgressTaskConfig&) {
  if (fStarted) throw Exception("Progress already started");
  fStarted = true;
}

IProgressIndicatorAccessPtr TBaseProgressFormIndicator::StartProgress() {
  DoStartProgress(false, TProgressTaskConfig::Create(fTitle, rmNone, 0, nullptr));
  // The indicator hands itself out under another interface, sharing ownership, so the task lasts
  // until the last of these pointers is released. shared_from_this needs an object that a
  // shared_ptr already owns; a plain stack object would throw here.
  return std::static_pointer_cast<IProgressIndicatorAccess>(shared_from_this());
}

IProgressIndicatorAccessPtr TBaseProgressFormIndicator::StartProgressWithCount(int64_t iCount,
                                                                               TProgressRateMode iRateMode) {
  DoStartProgress(false, TProgressTaskConfig::Create(fTitle, iRateMode, iCount, nullptr));
  return std::static_pointer_cast<IProgressIndicatorAccess>(shared_from_this());
}

IProgressIndicatorAccessPtr TBaseProgressFormIndicator::StartProgressWithItems(const IStringsPtr& iItems) {
  // The number of items becomes the total, so a list of 12 reads "0 of 12" at first; a null list
  // counts as an unknown total.
  DoStartProgress(false, TProgressTaskConfig::Create(fTitle, rmNumber, iItems ? iItems->GetCount() : 0, iItems));
  return std::static_pointer_cast<IProgressIndicatorAccess>(shared_from_this());
}

ISimpleProgressIndicatorAccessPtr TBaseProgressFormIndicator::StartSimpleProgress(int64_t iMax,
                                                                                  TProgressRateMode iRateMode) {
  DoStartProgress(true, TProgressTaskConfig::Create(fTitle, iRateMode, iMax, nullptr));
  return std::static_pointer_cast<ISimpleProgressIndicatorAccess>(shared_from_this());
}

TAbortRetryIgnore TBaseProgressFormIndicator::QueryAbortRetryIgnore(const std::string& iMessage) {
  return AskAbortRetryIgnore(iMessage, Translate("Warning"));
}

TProgressFormIndicator::TProgressFormIndicator(IInstanceData& iInstance, QWidget* iOwner, const std::string& iTitle,
                                               TAutoClose iAutoClose, bool iAllowSubIndicator)
    : TBaseProgressFormIndicator(iInstance, iTitle, iAllowSubIndicator, iAutoClose), fOwner(iOwner) {
  // Keeps the user out of the owner's window while events are pumped in the middle of the work, so
  // its controls cannot start something else.
  if (fOwner) fOwner->window()->setEnabled(false);
}

TProgressFormIndicator::~TProgressFormIndicator() {
  // Enabled before the dialog is hidden, so that the owner's window is able to take the focus
  // back.
  if (fOwner) fOwner->window()->setEnabled(true);
  if (fForm) fForm->TaskFinished(fAutoClose);
}

// A simple start gets the dialog without the tree, so its sub-tasks have no place to show.
// fCancelable is read only here, and changing it on the indicator later has no effect on the
// dialog.
void TProgressFormIndicator::DoStartProgress(bool iSimple, const TProgressTaskConfig& iConfig) {
  TBaseProgressFormIndicator::DoStartProgress(iSimple, iConfig);
  if (iSimple) fForm = new TProgressForm(fOwner, iConfig, fInstance);
  else fForm = new TProgressWithItemsForm(fOwner, iConfig, fInstance);
  fForm->SetCancelable(fCancelable);
  fForm->show();
}

void TProgressFormIndicator::SetError(const std::string& iValue) {
  // An error must be seen even if the work failed before it started its progress, so the dialog is
  // created now. The other setters drop their value in that case.
  if (!fStarted) StartProgress();
  if (fForm) fForm->SetError(iValue);
}

void TProgressFormIndicator::SetResult(const std::string& iValue) {
  if (fForm) fForm->SetResult(iValue);
}

void TProgressFormIndicator::SetCurrentItem(const std::string& iValue) {
  if (fForm) fForm->SetCurrentItem(iValue);
}

void TProgressFormIndicator::SetPosition(int64_t iValue) {
  if (fForm) fForm->SetPosition(iValue);
}

void TProgressFormIndicator::StepIt() {
  if (fForm) fForm->StepIt();
}

IProgressIndicatorPtr TProgressFormIndicator::CreateProgressIndicator(const std::string& iTitle,
                                                                      bool iAllowSubIndicator, TAutoClose iAutoClose) {
  // Without a started task list (none yet, or a simple dialog) sub-tasks run silently.
  auto* form = qobject_cast<TProgressWithItemsForm*>(fForm.data());
  if (!fAllowSubIndicator || !form) return TDummyProgressIndicator::Create();
  // The sub-indicator receives a shared pointer to this one, which delays the end of the dialog
  // until the last sub-task is released.
  return std::make_shared<TSubProgressFormIndicator>(
      fInstance, std::static_pointer_cast<IProgressIndicatorAccess>(shared_from_this()), form, nullptr, iTitle,
      iAllowSubIndicator, iAutoClose);
}

TSubProgressFormIndicator::TSubProgressFormIndicator(IInstanceData& iInstance, IProgressIndicatorAccessPtr iParent,
                                                     TProgressWithItemsForm* iForm, QTreeWidgetItem* iParentNode,
                                                     const std::string& iTitle, bool iAllowSubIndicator,
                                                     TAutoClose iAutoClose)
    : TBaseProgressFormIndicator(iInstance, iTitle, iAllowSubIndicator, iAutoClose),
      fParent(std::move(iParent)),
      fForm(iForm),
      fParentNode(iParentNode) {}

// Finishes its own row and then moves the parent one step, even if it was never started. A parent
// started with a count of 4 thus reaches 1 of 4 after its first sub-task without a step of its
// own. The two try blocks are separate so that an abort raised by the first does not swallow the
// parent's step.
TSubProgressFormIndicator::~TSubProgressFormIndicator() {
  // A release cannot raise: a cancel seen here is raised by the operation's next call.
  try {
    if (fNode && fForm) fForm->TaskFinishedOfNode(fNode, fAutoClose);
  } catch (const std::exception&) {
  }
  try {
    if (auto simple = std::dynamic_pointer_cast<ISimpleProgressIndicatorAccess>(fParent)) simple->StepIt();
  } catch (const std::exception&) {
  }
}

void TSubProgressFormIndicator::DoStartProgress(bool iSimple, const TProgressTaskConfig& iConfig) {
  TBaseProgressFormIndicator::DoStartProgress(iSimple, iConfig);
  // fParentNode stays valid because fParent keeps the parent indicator alive, and its row is
  // removed only in that indicator's destructor.
  if (fForm) fNode = fForm->SetupNode(fParentNode, iConfig);
}

void TSubProgressFormIndicator::SetError(const std::string& iValue) {
  if (!fStarted) StartProgress();
  // fForm turns null when the dialog is destroyed, and fNode died with it, so both are tested
  // before the raw node pointer is used.
  if (fForm && fNode) fForm->SetErrorOfNode(fNode, iValue);
}

void TSubProgressFormIndicator::SetResult(const std::string& iValue) {
  if (fForm && fNode) fForm->SetResultOfNode(fNode, iValue);
}

void TSubProgressFormIndicator::SetCurrentItem(const std::string& iValue) {
  if (fForm && fNode) fForm->SetCurrentItemOfNode(fNode, iValue);
}

void TSubProgressFormIndicator::SetPosition(int64_t iValue) {
  if (fForm && fNode) fForm->SetPositionOfNode(fNode, iValue);
}

void TSubProgressFormIndicator::StepIt() {
  if (fForm && fNode) fForm->StepItOfNode(fNode);
}

IProgressIndicatorPtr TSubProgressFormIndicator::CreateProgressIndicator(const std::string& iTitle,
                                                                         bool iAllowSubIndicator,
                                                                         TAutoClose iAutoClose) {
  if (!fAllowSubIndicator || !fForm || !fNode) return TDummyProgressIndicator::Create();
  return std::make_shared<TSubProgressFormIndicator>(
      fInstance, std::static_pointer_cast<IProgressIndicatorAccess>(shared_from_this()), fForm, fNode, iTitle,
      iAllowSubIndicator, iAutoClose);
}

std::shared_ptr<TProgressFormIndicator> CreateProgressFormIndicator(IInstanceData& iInstance, QWidget* iOwner,
                                                                    const std::string& iTitle, TAutoClose iAutoClose,
                                                                    bool iAllowSubIndicator) {
  return std::make_shared<TProgressFormIndicator>(iInstance, iOwner, iTitle, iAutoClose, iAllowSubIndicator);
}

}  // namespace skarvel
