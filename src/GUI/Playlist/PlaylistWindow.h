#pragma once
// The window of one playlist of the playout: a control bar (ASSIST and AUTO,
// STOP, PLAY, NEXT, the next scheduled event, the playlist's count and end
// time, auto-float, the edit bar and moving the selected item) over the
// playlist view; between them, opened by the bar's edit button, the edit bar
// of the one selected item (timing, fixed time, hourly, comment, duration,
// end type, moving it) and the waveform strip of that item.
// The bar follows the playback control's messages and a 100 ms timer; a
// button's text is touched only when it changed.
#include "GUI/Framework/ClockTimer.h"
#include <QWidget>

#include <functional>

#include <array>
#include <memory>

#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/SkinManager.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QLineEdit;
class QDialog;
class QMenu;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace skarvel {

class IInstanceData;
class TPlaybackTreeView;
class TWaveformDisplay;
class TVCLMessageQueue;
struct TMessageRec;

enum TControlBarButton {
  cbbAssistAuto,
  cbbAssist,
  cbbAuto,
  cbbStop,
  cbbPlay,
  cbbNext,
  cbbEvent,
  cbbEndTime,
  cbbAutoFloat,
  cbbEditBar,
  cbbMoveUp,
  cbbMoveDown
};
constexpr int CONTROL_BAR_BUTTON_COUNT = cbbMoveDown + 1;

constexpr TControlBarOptions DEFAULT_CONTROL_BAR_OPTIONS{cboVisible,         cboSeparateAutomationButtons,
                                                         cboAssistNextButton, cboAutomationFlash,
                                                         cboShowEvents,       cboShowDuration,
                                                         cboShowEditButton};

// What the end-time box shows when fewer than two items are selected.
enum TDurationButtonType { dbtEndTime, dbtRemainingTime, dbtTotalTime };

class TPlaylistWindow : public QWidget {
  Q_OBJECT
public:
  static constexpr int TIME_DISPLAY_INTERVAL_MS = 100;

  // The options come from the configuration ("gui", "ControlBar<index>").
  TPlaylistWindow(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent = nullptr);
  ~TPlaylistWindow() override;

  TPlaybackTreeView& View() const { return *fView; }
  QPushButton& Button(TControlBarButton iButton) const { return *fButtons[iButton]; }
  // Whether the button is shown in the bar (also while the window is hidden).
  bool ButtonShown(TControlBarButton iButton) const;
  bool ButtonActive(TControlBarButton iButton) const;
  TControlBarOptions Options() const { return fOptions; }
  // What a click on the button does, with or without Shift.
  void Click(TControlBarButton iButton, bool iShift = false);
  // The bar as the playback control has it now (the messages and the timer do it by themselves).
  void UpdateControlBar();
  void UpdateTimes();
  // The end-time box: its caption and hint.
  QString DurationCaption() const;
  QString DurationHint() const;
  // The playlist's end as a time of day (an end reckoned from 0 while nothing
  // plays lies that long after iNow); -1 when it is unknown.
  TDateTime EndTimeOfDay(TDateTime iNow) const;
  QString EventCaption() const;
  TDurationButtonType DurationButtonType() const { return fDurationButtonType; }
  // Button texts changed since the window was made.
  int LabelUpdates() const { return fLabelUpdates; }
  // Runs the window's modal dialogs (exec when empty); hosts and tests replace it.
  std::function<int(QDialog& iDialog)> RunDialog;

  // ---- the edit bar and the waveform strip (shown and hidden together)
  enum TEditBarControl { ebTiming, ebFixTime, ebHourlyFixTime, ebComment, ebDuration, ebEndType, ebMoveUp, ebMoveDown };
  bool EditBarVisible() const { return fEditBarVisible; }
  // The item bound to the edit bar: the one selected item while the bar is open.
  IPlaylistItemPtr EditItem() const { return fEditItem; }
  QWidget* EditBarControl(TEditBarControl iControl) const;
  QToolButton& TimingButton() const { return *fEditTiming; }
  QMenu& TimingMenu() const { return *fTimingMenu; }
  QTimeEdit& FixTimeEdit() const { return *fEditFixTime; }
  QToolButton& HourlyFixTimeButton() const { return *fEditHourly; }
  QLineEdit& CommentEdit() const { return *fEditComment; }
  QTimeEdit& DurationEdit() const { return *fEditDuration; }
  QLineEdit& EndTypeEdit() const { return *fEditEndType; }
  TWaveformDisplay& Waveform() const { return *fWaveform; }

private:
  void Message(const TMessageRec& iMessage);
  void LoadSkin();
  void SetText(TControlBarButton iButton, const QString& iText);
  void SetActive(TControlBarButton iButton, bool iActive);
  void UpdateAutomationFlash();
  void UpdateSelection();
  void MoveSelected(int iStep);
  void BuildEditBar();
  // Binds the item (with its metadata and list) to the edit bar; nothing to unbind.
  void SetEditItem(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata, const IPlaylistPtr& iParent);
  // The bound item's values into the edit bar's controls.
  void LoadEditItem();
  IPlaylistItemPtr fMoveItem;
  IPlaylistItemPtr fEditItem;
  IPlaylistItemMetadataPtr fEditMetadata;
  IPlaylistPtr fEditItemParent;
  bool fEditBarVisible = false;
  // Set while LoadEditItem fills the controls: their change signals write nothing back.
  bool fLoadingEditItem = false;
  QWidget* fEditBar = nullptr;
  QWidget* fWaveformPanel = nullptr;
  QToolButton *fEditTiming = nullptr, *fEditHourly = nullptr, *fEditMoveUp = nullptr, *fEditMoveDown = nullptr;
  QMenu* fTimingMenu = nullptr;
  QTimeEdit *fEditFixTime = nullptr, *fEditDuration = nullptr;
  QLineEdit *fEditComment = nullptr, *fEditEndType = nullptr;
  TWaveformDisplay* fWaveform = nullptr;

  IInstanceData& fInstance;
  IPlaybackControlOperationsPtr fControl;
  ISkinManagerPtr fSkinManager;
  TControlBarOptions fOptions;
  TDurationButtonType fDurationButtonType = dbtEndTime;
  QWidget* fBar;
  std::array<QPushButton*, CONTROL_BAR_BUTTON_COUNT> fButtons{};
  std::array<bool, CONTROL_BAR_BUTTON_COUNT> fActive{};
  TPlaybackTreeView* fView;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  TClockTimer fTimer;
  int fLabelUpdates = 0;
};

}  // namespace skarvel
