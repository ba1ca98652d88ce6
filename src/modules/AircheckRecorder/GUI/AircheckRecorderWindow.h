/*
 * Declares a window that keeps one recorder for its whole life, and the dialogs that edit the
 * recorder and its actions. The settings dialog stores no pointer to the recorder but fetches it
 * through the window whenever it loads or saves, and it changes encoder settings on a copy of its
 * own. Each dialog's DescribeForm states what it can configure: the window class for one, an
 * interface shared by the actions for the other.
 */
#pragma once
// The air-check recorder as a screen object: a toolbar to record, pause,
// open and close, the file with the time recorded and the input's level;
// its settings dialog; and the dialog of the recorder's actions.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "modules/AircheckRecorder/AircheckRecorder.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace skarvel {

class TCheckList;
class TPeakmeter;

// The values index fButtons and bound the loop that builds the toolbar, so they must run from 0
// without gaps. A further button needs a larger array, a case in ButtonClicked and its rule in
// UpdateButtons.
enum TAircheckRecorderToolbarButton { artbRecord, artbPause, artbOpen, artbClose };
SKARVEL_DESCRIBE_ENUM(TAircheckRecorderToolbarButton, "artb", (artbRecord, "Record"), (artbPause, "Pause"),
                      (artbOpen, "Open"), (artbClose, "Close"))

class TAircheckRecorderToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TAircheckRecorderToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AircheckRecorder").Description("Aircheck recorder"); }
  explicit TAircheckRecorderToolWindowForm(IInstanceData& iInstance);
  ~TAircheckRecorderToolWindowForm() override;

  // The recorder the window shows; it serves "<RemoteID> OPEN/ON/OFF/CLOSE" itself.
  const TAircheckRecorderPtr& Recorder() const { return fRecorder; }
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  int GetPreferredHeight() override;

  // The save dialog of "Open"; tests answer it with a file name or nothing.
  static std::function<std::string(QWidget*, const std::string& iProposal, const std::string& iExtension)>&
  SaveDialogRunner();
  // Does what a click does but without the message box: exceptions from the recorder reach the
  // caller.
  void ButtonClicked(TAircheckRecorderToolbarButton iButton);
  void SetupMixerAndRecordingInteractive();
  void UpdateButtons();
  void UpdateDisplay();

  QToolButton* Button(TAircheckRecorderToolbarButton iButton) const { return fButtons[iButton]; }
  QLabel* FileLabel() const { return fFile; }
  TPeakmeter* Peakmeter() const { return fPeakmeter; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // Created with the window and closed in its destructor, so a recording does not outlive the
  // window that shows it.
  TAircheckRecorderPtr fRecorder;
  // The widgets and the timer are children of the form or its panels; Qt deletes them with their
  // parents, so the destructor does not.
  QToolButton* fButtons[4];
  QLabel* fFile;
  TPeakmeter* fPeakmeter;
  TClockTimer* fTimer;
  // The level last given to the meter, kept so that UpdateButtons can tell whether the source has
  // changed; it is null while no file is open.
  ILevelInfoPtr fShownLevel;
};

class TAircheckRecorderToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAircheckRecorderToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TAircheckRecorderToolWindowForm>(d); }
  TAircheckRecorderToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLabel* FormatSummary() const { return fSummary; }
  QComboBox* Input() const { return fInput; }
  QLineEdit* Separation() const { return fSeparation; }
  QLineEdit* Folder() const { return fFolder; }
  QLineEdit* FilenameFormat() const { return fFilenameFormat; }
  QCheckBox* CueSheetEnabled() const { return fCueSheetEnabled; }
  TCheckList* CueSheetItemTypes() const { return fCueSheetItemTypes; }
  const std::shared_ptr<TBassFileEncoderSettings>& WorkingSettings() const { return fEncoderSettings; }
  void ChangeFileFormat();

protected:
  void DoLoad() override;
  void AfterLoad() override;
  void DoSave() override;

private:
  TAircheckRecorderPtr Recorder() const;
  void SelectFolder();
  // Working copy: filled in DoLoad, edited by ChangeFileFormat and copied back in DoSave. If the
  // dialog is left without saving, the recorder's encoder settings stay as they were.
  std::shared_ptr<TBassFileEncoderSettings> fEncoderSettings;
  QLabel* fSummary;
  QComboBox* fInput;
  QLineEdit* fSeparation;
  QLineEdit* fFolder;
  QLineEdit* fFilenameFormat;
  QCheckBox* fCueSheetEnabled;
  TCheckList* fCueSheetItemTypes;
};

class TBaseAircheckRecorderActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseAircheckRecorderActionConfigForm, TBaseActionConfigForm)

public:
  // Matches the interface that the open, resume, pause and close actions all inherit, so one
  // dialog serves the four of them.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAircheckRecorderAction>(); }
  TBaseAircheckRecorderActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* RemoteID() const { return fRemoteID; }

private:
  QLineEdit* fRemoteID;
};

}  // namespace skarvel
