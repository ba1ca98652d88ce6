#pragma once
// "Mix Editor": the window in which the user edits the transitions between
// consecutive playlist items by eye and ear. The multi-item waveform editor
// fills it; below it a row of cue-position buttons for the selected item
// (a set position plays from there, an unset one is dragged onto the
// waveform), then the toolbar: pause, play, elapsed and total time, jumps to
// the previous and next mix point, zoom, undo, redo, OK and Cancel.
//
// The editor works on the caller's item objects themselves; every completed
// edit is one undo step (a snapshot of the whole playlist), and Cancel (after
// "Discard all changes?") gives every item the state it had when handed over;
// closing the window keeps the edits and lets go of the playlist.
// The preview plays the edited playlist as one multi-track source on the
// routing node "MixEditor"; a running preview follows each edit.
// "MIXEDITOR ..." commands reach every open mix editor.
#include <QDialog>
#include <QPushButton>

#include <array>
#include <functional>
#include <memory>

#include "GUI/Framework/GUIForm.h"
#include "GUI/MixEditor/MixEditModel.h"
#include "Instance/services/CommandInterfaces.h"

class QLabel;
class QSpacerItem;
class QToolButton;

namespace skarvel {

class ISourceControl;
using ISourceControlPtr = std::shared_ptr<ISourceControl>;
class IMultiAudioSource;
using IMultiAudioSourcePtr = std::shared_ptr<IMultiAudioSource>;
class TClockTimer;
class TMultiWaveformEditor;
class IConfigValues;
using IConfigValuesPtr = std::shared_ptr<IConfigValues>;

enum TMixEditorToolbarButton {
  tbPause,
  tbPlay,
  tbElapsed,
  tbTotal,
  tbJumpPrevious,
  tbJumpNext,
  tbZoomIn,
  tbZoomOut,
  tbZoomOutFull,
  tbUndo,
  tbRedo,
  tbOK,
  tbCancel
};
inline constexpr int MIXEDITOR_TOOLBAR_BUTTON_COUNT = tbCancel + 1;

// A cue-position button: set positions show their time and play from there;
// unset ones show the type's caption and are dragged onto the waveform.
class TMixEditorCueButton : public QPushButton {
public:
  TMixEditorCueButton(QWidget* iParent, TCuePositionType iType);
  TCuePositionType Type() const { return fType; }
  bool Draggable() const { return fDraggable; }
  void SetDraggable(bool iValue) { fDraggable = iValue; }

protected:
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;

private:
  TCuePositionType fType;
  bool fDraggable = false;
  QPoint fPressAt;
};

class TMixEditorForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMixEditorForm, TBaseInstanceForm)

public:
  TMixEditorForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TMixEditorForm() override;

  // Edits a multi-playlist itself, any other through a playlist of its
  // cueable items (the same objects). Empties both stacks.
  void SetPlaylist(const IPlaylistPtr& iPlaylist);
  IPlaylistPtr GetPlaylist() const { return fPlaylist; }
  TWaveformEditorMode GetMode() const { return fMode; }
  // Refused (EAssertionFailed) while a playlist with items is set.
  void SetMode(TWaveformEditorMode iMode);
  bool GetEmbeddedMode() const { return fEmbeddedMode; }
  // Embedded in another window: no OK and Cancel buttons; neither the
  // cancel word nor Escape gives the items back or hides the editor.
  void SetEmbeddedMode(bool iValue);
  // OK marks every item customized after at least one edit.
  bool SetCustomizedFlag = false;
  TMultiWaveformEditor* WaveformEditor() const { return fEditor; }
  const TMixEditSession& Session() const { return fSession; }

  // Plays the preview from a time on the mix's timeline (the first item's Cue In is 0).
  void PlayFrom(double iPosition);
  void ZoomToFirstMixPoint();
  void ToolbarButtonClick(TMixEditorToolbarButton iButton);
  QToolButton* ToolbarButton(TMixEditorToolbarButton iButton) const {
    return fButtons[static_cast<size_t>(iButton)];
  }
  TMixEditorCueButton* CueButton(TCuePositionType iType) const { return fCueButtons[static_cast<size_t>(iType)]; }
  // The bar that holds the toolbar buttons; the skin section "MixEditorToolbar" shapes it.
  QWidget* Toolbar() const { return fToolbar; }
  QLabel* ElapsedLabel() const { return fElapsed; }
  QLabel* TotalLabel() const { return fTotal; }
  ISourceControlPtr PreviewControl() const { return fSourceControl; }
  // The answer to "Discard all changes?"; the message dialog unless set.
  std::function<bool()> ConfirmDiscard;
  void UpdateTimes();

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // On the first show: a window of its own (not embedded) where it was left,
  // "MixEditor" under "position"; the editor's vertical zoom as last set.
  void RestorePosition() override;
  // The time displays' colours for the skin's mode, and the waveforms' skin.
  void DoLoadSkin() override;
  void showEvent(QShowEvent* iEvent) override;
  void hideEvent(QHideEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void reject() override;

public:
  // The MIXEDITOR words; the GUI's core module declares them at start.
  static TCommandSet CommandSet();

private:
  ISourceControlPtr GetSourceControl();
  IMultiPlaylistPtr MixPlaylist();
  void StopPreview();
  void ReloadSource();
  void AfterOperation();
  void UpdateButtons();
  void UpdateCueButtons();
  void CueButtonClicked(TCuePositionType iType);
  void ObservePlaylist(bool iObserve);
  void Finish(bool iOK);
  // Stops the preview and forgets the playlist and the undo steps; the items keep their state.
  void LetGoOfPlaylist();
  void SavePosition();
  void WriteVerticalZoom(int iZoom);
  // The toolbar's height, colour and buttons from the skin section (nullptr: as built).
  void ApplyToolbarSkin(const IConfigValuesPtr& iValues);
  void UpdateButtonVisibility();

  TMultiWaveformEditor* fEditor;
  TMixEditSession fSession;
  IPlaylistPtr fPlaylist;
  TWaveformEditorMode fMode = wemPlaylist;
  bool fEmbeddedMode = false;
  bool fObserving = false;
  bool fPlaced = false;  // shown as a window of its own: its place is kept
  ISourceControlPtr fSourceControl;
  IMultiAudioSourcePtr fSource;
  double fJumpBefore = 3.0;
  std::array<TMixEditorCueButton*, CUE_POSITION_TYPE_COUNT> fCueButtons{};
  std::array<QToolButton*, MIXEDITOR_TOOLBAR_BUTTON_COUNT> fButtons{};
  std::array<QSpacerItem*, MIXEDITOR_TOOLBAR_BUTTON_COUNT> fMarginLeft{}, fMarginRight{};
  std::array<bool, MIXEDITOR_TOOLBAR_BUTTON_COUNT> fSkinHides{};  // the skin hides the button
  QWidget* fToolbar = nullptr;
  QSpacerItem* fToolbarStretch = nullptr;  // between the left and the right buttons
  QLabel* fElapsed = nullptr;
  QLabel* fTotal = nullptr;
  TClockTimer* fTimer;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
