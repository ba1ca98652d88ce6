#pragma once
// The file recorder's windows: the settings dialog of a recording task, the
// dialogs of the start and stop actions, the list of tasks with a falling
// level bar, and the "File Recorder" helper window that adds, stops and
// clears recordings by hand.
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/HelperWindow.h"
#include "modules/FileRecorder/FileRecorderModule.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace skarvel {

class TCheckList;
class TVCLMessageQueue;

// The bar's length on a 0..1 scale for a level in dB, and the level a row
// shows next: it falls by 2/3 dB a repaint at most, never below -200 dB.
double FileRecorderDisplayedLevel(double iDisplayed, double iNew);
// "hh:nn:ss" of the time recorded, and " / " with the planned length when there is one.
std::string FileRecorderDurationText(double iActual, int iPlanned);

class TFileRecorderTaskConfigConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileRecorderTaskConfigConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IFileRecorderTaskConfig>(); }
  TFileRecorderTaskConfigConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The save dialog of the file names; tests answer it.
  static std::function<std::string(QWidget*, const std::string& iName, const std::string& iExtension)>&
  SaveDialogRunner();

  QComboBox* Input() const { return fInput; }
  QLineEdit* Filename() const { return fFilename; }
  QLineEdit* Duration() const { return fDuration; }
  QLineEdit* RecordingID() const { return fRecordingID; }
  QRadioButton* DefaultFormat() const { return fDefaultFormat; }
  QRadioButton* SpecifyFormat() const { return fSpecifyFormat; }
  QLineEdit* FormatSummary() const { return fFormatSummary; }
  QLineEdit* CopyFilename() const { return fCopyFilename; }
  QCheckBox* DeleteOriginal() const { return fDeleteOriginal; }
  QCheckBox* CueSheetEnabled() const { return fCueSheetEnabled; }
  TCheckList* CueSheetItemTypes() const { return fCueSheetItemTypes; }
  // "..." of the format: the file format dialog on the private copy; iConfirm
  // stands in for the user where no dialog can be shown.
  void ChangeFormat(const std::function<bool(const IBassFileEncoderSettingsPtr&)>& iConfirm = nullptr);
  void SelectFile(QLineEdit* iEdit);
  const IBassFileEncoderSettingsPtr& WorkingSettings() const { return fSettings; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  IFileRecorderTaskConfigPtr TaskConfig() const;
  IBassFileEncoderSettingsPtr CurrentSettings() const;
  void UpdateFormatDisplay();

  IBassFileEncoderSettingsPtr fSettings;
  QComboBox* fInput;
  QLineEdit* fFilename;
  QLineEdit* fDuration;
  QLineEdit* fRecordingID;
  QRadioButton* fDefaultFormat;
  QRadioButton* fSpecifyFormat;
  QLineEdit* fFormatSummary;
  QLineEdit* fCopyFilename;
  QCheckBox* fDeleteOriginal;
  QCheckBox* fCueSheetEnabled;
  TCheckList* fCueSheetItemTypes;
};

class TFileRecorderStartActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileRecorderStartActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IFileRecorderStartAction>(); }
  TFileRecorderStartActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TFileRecorderTaskConfigConfigForm* TaskForm() const { return fTaskForm; }

protected:
  void DoSave() override;

private:
  IFileRecorderTaskConfigPtr fCopy;
  TFileRecorderTaskConfigConfigForm* fTaskForm = nullptr;
};

class TFileRecorderStopActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileRecorderStopActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IFileRecorderStopAction>(); }
  TFileRecorderStopActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* RecordingID() const { return fRecordingID; }
  QComboBox* Input() const { return fInput; }

private:
  QLineEdit* fRecordingID;
  QComboBox* fInput;
};

// One row per task of the list, the latest start first; the level and
// duration columns are redrawn every 50 ms.
class TFileRecorderTaskListTreeView : public QTreeWidget {
  Q_OBJECT

public:
  enum { colState, colLevel, colStartTime, colDuration, colID, colFilename };
  TFileRecorderTaskListTreeView(QWidget* iParent, IInstanceData& iInstance);
  ~TFileRecorderTaskListTreeView() override;

  void SetList(IFileRecorderTaskListPtr iList);
  // The rows again from the list.
  void Reload();
  // The level and duration columns of the recording rows.
  void UpdateLive();
  IFileRecorderTaskPtr TaskOf(QTreeWidgetItem* iRow) const;
  std::vector<IFileRecorderTaskPtr> GetSelection() const;
  double DisplayedLevel(int iRow) const;
  QAction* ShowOutputFileAction() const { return fShowOutputFile; }

private:
  IInstanceData& fInstance;
  IFileRecorderTaskListPtr fList;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  TClockTimer* fTimer;
  QAction* fShowOutputFile;
};

class TFileRecorderHelperWindowForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileRecorderHelperWindowForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FileRecorderHelper").Description("File Recorder"); }
  static bool IsAvailable(IInstanceData& iInstance);
  explicit TFileRecorderHelperWindowForm(IInstanceData& iInstance, QWidget* iParent = nullptr);

  // The task dialog of "Add" and the question of "Stop"; tests answer them.
  static std::function<bool(IInstanceData&, const IFileRecorderTaskConfigPtr&)>& ConfigureRunner();
  static std::function<bool(QWidget*, const std::string&)>& ConfirmRunner();

  void AddClicked();
  void StopClicked();
  void CleanUpClicked();
  TFileRecorderTaskListTreeView* View() const { return fView; }
  QAction* AddAction() const { return fAdd; }
  QAction* StopAction() const { return fStop; }
  QAction* CleanUpAction() const { return fCleanUp; }

private:
  void UpdateActions();
  IFileRecorderTaskListPtr fTasks;
  TFileRecorderTaskListTreeView* fView;
  QAction* fAdd;
  QAction* fStop;
  QAction* fCleanUp;
};

}  // namespace skarvel
