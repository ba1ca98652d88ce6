#pragma once
// Progress of long operations that run on the GUI thread: the progress dialog
// (bar, rate and remaining time, Cancel), the dialog with a line per
// sub-task, and the indicators that put IProgressIndicator over them. Every
// progress call lets the GUI breathe at most every 100 ms of the clock;
// after Cancel the next call raises the silent abort (EAbort).
#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "GUI/Framework/GUIForm.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

enum TProgressTaskState { tsPrepared, tsWorking, tsCompleted, tsError };
SKARVEL_DESCRIBE_ENUM(TProgressTaskState, "ts", (tsPrepared), (tsWorking), (tsCompleted), (tsError))

struct TProgressTaskConfig {
  std::string Title;
  TProgressRateMode RateMode = rmNone;
  int64_t MaxValue = 0;  // 0: unknown
  IStringsPtr Items;     // a copy, or none

  static TProgressTaskConfig Create(const std::string& iTitle, TProgressRateMode iRateMode, int64_t iMaxValue,
                                    const IStringsPtr& iItems);
};

struct TProgressTaskInfo {
  TProgressTaskConfig Config;
  TProgressTaskState State = tsPrepared;
  int64_t StartTimeTS = 0;
  int64_t EndTimeTS = 0;
  int64_t Position = 0;
  int64_t LastPosition = 0;
  std::string RateUnit;
  int64_t RateFactor = 1;
  std::string RateFormat;
  std::string RateCaption;
  std::string RemainString;
  std::string CurrentItem;
  std::string ResultMessage;
  int32_t ErrorCount = 0;

  static TProgressTaskInfo Create(const TProgressTaskConfig& iConfig);
  void SetPosition(int64_t iValue);
  void StepIt();
  void UpdateRateCaption();
};

class TProgressForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TProgressForm, TBaseInstanceForm)

public:
  TProgressForm(QWidget* iOwner, const TProgressTaskConfig& iConfig, IInstanceData& iInstance);

  void SetPosition(int64_t iValue);
  void StepIt();
  void SetCurrentItem(const std::string& iValue);
  void SetResult(const std::string& iValue);
  void SetError(const std::string& iValue);
  // The task ended: the dialog goes, or stays with "Close" for the user to read.
  void TaskFinished(TAutoClose iAutoClose);
  // The 100 ms timer's work: the rate text and the bar.
  void UpdateDisplay();
  // A task that must run to its end: no Cancel while it works ("Close" still comes after it).
  void SetCancelable(bool iValue);

  bool Canceled() const { return fCanceled; }
  bool Abandoned() const { return fAbandoned; }
  const TProgressTaskInfo& MainTask() const { return fMainTaskInfo; }
  QPushButton* CancelButton() const { return fCancel; }
  QProgressBar* Bar() const { return fBar; }
  QLabel* RateLabel() const { return fRate; }

protected:
  // Lets the GUI run (at most every 100 ms); raises EAbort once Cancel was pressed.
  void PumpMessages();
  void CancelClicked();
  void reject() override { CancelClicked(); }

  TProgressTaskInfo fMainTaskInfo;
  QWidget* fTop;  // the sub-task list goes here

private:
  QProgressBar* fBar;
  QLabel* fRate;
  QPushButton* fCancel;
  bool fCancelable = true;
  bool fCanceled = false;
  bool fAborted = false;
  bool fAbandoned = false;
  int64_t fLastProcessMessages = 0;
  int fLastProgressBarPosition = -1;
};

class TProgressWithItemsForm : public TProgressForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TProgressWithItemsForm, TProgressForm)

public:
  TProgressWithItemsForm(QWidget* iOwner, const TProgressTaskConfig& iConfig, IInstanceData& iInstance);

  QTreeWidgetItem* SetupNode(QTreeWidgetItem* iNode, const TProgressTaskConfig& iConfig);
  void SetCurrentItemOfNode(QTreeWidgetItem* iNode, const std::string& iValue);
  void SetResultOfNode(QTreeWidgetItem* iNode, const std::string& iValue);
  void SetPositionOfNode(QTreeWidgetItem* iNode, int64_t iValue);
  void StepItOfNode(QTreeWidgetItem* iNode);
  void SetErrorOfNode(QTreeWidgetItem* iNode, const std::string& iValue);
  void TaskFinishedOfNode(QTreeWidgetItem* iNode, TAutoClose iAutoClose);

  QTreeWidget* Tasks() const { return fTasks; }
  const TProgressTaskInfo* TaskOf(QTreeWidgetItem* iNode) const;
  void Repaint();

private:
  void PaintNode(QTreeWidgetItem* iNode);
  void ForgetNode(QTreeWidgetItem* iNode);

  QTreeWidget* fTasks;
  std::vector<QIcon> fStateIcons;  // "progress\<state key>", by state
  std::map<QTreeWidgetItem*, TProgressTaskInfo> fInfos;
};

// The indicators over the dialogs: the top-level one owns its dialog, its
// sub-indicators add lines to it.
class TBaseProgressFormIndicator : public IProgressIndicator,
                                   public IProgressIndicatorAccess,
                                   public ISimpleProgressIndicatorAccess,
                                   public IProgressIndicatorProvider,
                                   public std::enable_shared_from_this<TBaseProgressFormIndicator> {
public:
  TBaseProgressFormIndicator(IInstanceData& iInstance, std::string iTitle, bool iAllowSubIndicator,
                             TAutoClose iAutoClose);

  IProgressIndicatorAccessPtr StartProgress() override;
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) override;
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override;
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) override;
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override;
  bool Started() const { return fStarted; }

protected:
  // Raises "Progress already started" on a second start.
  virtual void DoStartProgress(bool iSimple, const TProgressTaskConfig& iConfig);

  IInstanceData& fInstance;
  bool fStarted = false;
  std::string fTitle;
  bool fAllowSubIndicator;
  TAutoClose fAutoClose;
};

class TProgressFormIndicator final : public TBaseProgressFormIndicator {
public:
  // Disables the owner window while the indicator lives.
  TProgressFormIndicator(IInstanceData& iInstance, QWidget* iOwner, const std::string& iTitle, TAutoClose iAutoClose,
                         bool iAllowSubIndicator);
  ~TProgressFormIndicator() override;

  void SetError(const std::string& iValue) override;
  void SetResult(const std::string& iValue) override;
  void SetCurrentItem(const std::string& iValue) override;
  void SetPosition(int64_t iValue) override;
  void StepIt() override;
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                TAutoClose iAutoClose) override;

  TProgressForm* Form() const { return fForm; }
  // Before the start: the dialog offers no Cancel.
  void SetCancelable(bool iValue) { fCancelable = iValue; }

protected:
  void DoStartProgress(bool iSimple, const TProgressTaskConfig& iConfig) override;

private:
  bool fCancelable = true;
  QPointer<QWidget> fOwner;
  QPointer<TProgressForm> fForm;
};

class TSubProgressFormIndicator final : public TBaseProgressFormIndicator {
public:
  TSubProgressFormIndicator(IInstanceData& iInstance, IProgressIndicatorAccessPtr iParent,
                            TProgressWithItemsForm* iForm, QTreeWidgetItem* iParentNode, const std::string& iTitle,
                            bool iAllowSubIndicator, TAutoClose iAutoClose);
  ~TSubProgressFormIndicator() override;

  void SetError(const std::string& iValue) override;
  void SetResult(const std::string& iValue) override;
  void SetCurrentItem(const std::string& iValue) override;
  void SetPosition(int64_t iValue) override;
  void StepIt() override;
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                TAutoClose iAutoClose) override;

  QTreeWidgetItem* Node() const { return fNode; }

protected:
  void DoStartProgress(bool iSimple, const TProgressTaskConfig& iConfig) override;

private:
  IProgressIndicatorAccessPtr fParent;
  QPointer<TProgressWithItemsForm> fForm;
  QTreeWidgetItem* fParentNode;
  QTreeWidgetItem* fNode = nullptr;
};

// A top-level indicator with its own dialog.
std::shared_ptr<TProgressFormIndicator> CreateProgressFormIndicator(IInstanceData& iInstance, QWidget* iOwner,
                                                                    const std::string& iTitle,
                                                                    TAutoClose iAutoClose = acNoErrors,
                                                                    bool iAllowSubIndicator = true);

}  // namespace skarvel
