#pragma once
// "Voice Track Recorder": the window of the voice-track recorder. Three
// bands, player A (the item that ends), player B (the item that follows) and
// the microphone, each with its name, waveform or level, meter, time and
// buttons; the faders of A and B; the list of takes, the title the saved
// voice track gets, and EDIT, SAVE and CANCEL. Every button sends the "VT
// ..." command a remote would send, so the window does nothing a remote
// cannot; a command that did not do its work is told to the user. EDIT (a
// double click on a take, "VT EDIT") opens the take in the mix editor.
//
// SAVE writes the voice to its file ("Encode audio") before the window
// closes; when that fails or is cancelled the window stays open with its
// takes and says why. The window opens the recorder itself (only one is
// open at a time) and closes when the recorder was saved or cancelled; OnFinished then tells the
// caller, which reads the final items from Recorder() and then frees the
// window (the recorder, and with it the right to open another, goes along).
#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/WindowPlacement.h"
#include "modules/VoiceTracking/VTRecorder.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QStatusBar;

namespace skarvel {

class TClockTimer;
class TMixEditorForm;
class TProgressForm;
class TPeakmeter;
class TWaveformDisplay;
struct TCommandResult;

enum TVTFormButton {
  vbPlayerAStart,
  vbPlayerAFadeOut,
  vbPlayerAStop,
  vbPlayerBStart,
  vbPlayerBFadeOut,
  vbPlayerBStop,
  vbRecordStart,
  vbRecordStop,
  vbRecordCancel,
  vbEdit,
  vbSave,
  vbCancel
};
inline constexpr int VT_FORM_BUTTON_COUNT = vbCancel + 1;

class TVTRecorderForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TVTRecorderForm, TBaseInstanceForm)

public:
  // Opens the recorder for A and B (either may be nil); raises "Voice
  // tracking is already active, please close all dialogs first." while
  // another recorder is open.
  TVTRecorderForm(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItemA,
                  const IPlaylistItemPtr& iItemB);
  ~TVTRecorderForm() override;

  TVTRecorderPtr Recorder() const { return fRecorder; }
  // Called on the GUI thread once the recorder was saved or cancelled.
  std::function<void(TVTRecorderResult)> OnFinished;

  QPushButton* Button(TVTFormButton iButton) const { return fButtons[static_cast<size_t>(iButton)]; }
  QSlider* VolumeTrackBar(TVTSlot iSlot) const { return fVolume[iSlot]; }
  QTreeWidget* TakeList() const { return fTakes; }
  QLineEdit* TitleEdit() const { return fTitle; }
  // The time panels: 0 = A, 1 = B, 2 = microphone.
  QLabel* TimeLabel(int iBand) const { return fTimes[static_cast<size_t>(iBand)]; }
  QLabel* TitleLabel(TVTSlot iSlot) const { return fTitles[iSlot]; }
  QLabel* StatusLabel() const { return fStatus; }
  TWaveformDisplay* Waveform(TVTSlot iSlot) const { return fWaveforms[iSlot]; }
  // The microphone's level over the last 10 seconds while it records.
  QWidget* MicWaveform() const { return fMicWaveform; }
  // The players' progress bars (hidden when the module's options disable them).
  QWidget* ProgressBar(TVTSlot iSlot) const { return fProgressBars[iSlot]; }
  // The mix editor EDIT opened, while it is open.
  TMixEditorForm* MixEditor() const { return fMixEditor; }
  // The progress of the recorder's long work ("Processing..." of the default
  // effects) while it runs; it goes by itself when the work has ended.
  TProgressForm* ProgressWindow() const;
  // Commands sent by the buttons that have not been answered yet.
  size_t PendingCommands() const { return fPending.size(); }

  // Sends a "VT ..." command as the buttons do.
  void SendCommand(const std::string& iCommand);
  // Reads the recorder's state into the controls (the timer does it 10 times a second).
  void UpdateControls();

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void closeEvent(QCloseEvent* iEvent) override;
  void reject() override;
  void showEvent(QShowEvent* iEvent) override;

private:
  void BuildBand(QWidget* iParent, int iBand);
  void Tick();
  void CheckPending();
  void UpdateTakes();
  void UpdateTimes();
  void OpenEditor(const TVTRecorder::TEditRequest& iRequest);
  void ShowNotice(const std::shared_ptr<IInterface>& iNotice);
  void Finished(TVTRecorderResult iResult);
  void FaderMoved(TVTSlot iSlot, int iValue);

  TVTRecorderPtr fRecorder;
  IVTModulePtr fModule;
  std::array<QPushButton*, VT_FORM_BUTTON_COUNT> fButtons{};
  std::array<QSlider*, 2> fVolume{};
  std::array<TWaveformDisplay*, 2> fWaveforms{};
  QWidget* fMicWaveform = nullptr;
  std::array<QWidget*, 2> fProgressBars{};
  std::array<TPeakmeter*, 3> fMeters{};
  std::array<QLabel*, 3> fTimes{};
  std::array<QLabel*, 2> fTitles{};
  QTreeWidget* fTakes = nullptr;
  QLineEdit* fTitle = nullptr;
  QStatusBar* fStatusBar = nullptr;
  QLabel* fStatus = nullptr;
  TClockTimer* fTimer = nullptr;
  TMixEditorForm* fMixEditor = nullptr;
  QPointer<TProgressForm> fProgress;
  bool fProgressCanceled = false;  // the presenter stopped the last long work
  std::vector<std::pair<std::string, std::shared_ptr<TCommandResult>>> fPending;
  int fShownTakes = -1;
  int fShownFocus = -2;
  std::vector<std::string> fOpenErrors;
  bool fNoFeedback = false;
  int fDeclinedSeen = 0;  // the recorder's declined questions already met
  TQtFormPlacement fPlacement{*this};
  bool fPlaced = false;  // the stored place was applied at the first show
  bool fFinished = false;
  int64_t fRecordStartTick = 0;
};

// Encodes a saved voice track (SaveVoiceTrackRecording) with the progress
// window "Encode audio" over iOwner; raises what the encoding raised.
void EncodeVoiceTrackWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IFilePlaylistItemPtr& iItem);

}  // namespace skarvel
