#pragma once
// The window of one playlist of the playout: a control bar (ASSIST and AUTO,
// STOP, PLAY, NEXT, the next scheduled event, the playlist's count and end
// time, auto-float and moving the selected item) over the playlist view.
// The bar follows the playback control's messages and a 100 ms timer; a
// button's text is touched only when it changed.
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

#include "GUI/GUITypes.h"
#include "GUI/SkinManager.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QPushButton;

namespace skarvel {

class IInstanceData;
class TPlaybackTreeView;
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
  QString EventCaption() const;
  TDurationButtonType DurationButtonType() const { return fDurationButtonType; }
  // Button texts changed since the window was made.
  int LabelUpdates() const { return fLabelUpdates; }

private:
  void Message(const TMessageRec& iMessage);
  void LoadSkin();
  void SetText(TControlBarButton iButton, const QString& iText);
  void SetActive(TControlBarButton iButton, bool iActive);
  void UpdateAutomationFlash();
  void UpdateSelection();
  void MoveSelected(int iStep);
  IPlaylistItemPtr fMoveItem;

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
  QTimer fTimer;
  int fLabelUpdates = 0;
};

}  // namespace skarvel
