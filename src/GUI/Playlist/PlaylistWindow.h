#pragma once
// The window of one playlist of the playout: a bar with the playlist's
// caption, its mode (automation or assist), the remaining time of what plays
// and the playlist's end time, over the playlist view. The times are read ten
// times a second and a label is touched only when its text changed.
#include <QTimer>
#include <QWidget>

#include "Playlist/engine/PlayerInterfaces.h"

class QLabel;

namespace skarvel {

class IInstanceData;
class TPlaybackTreeView;

class TPlaylistWindow : public QWidget {
  Q_OBJECT
public:
  static constexpr int TIME_DISPLAY_INTERVAL_MS = 100;

  TPlaylistWindow(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent = nullptr);

  TPlaybackTreeView& View() const { return *fView; }
  // Reads the playlist's times and mode into the bar now (the timer does it by itself).
  void UpdateTimes();
  QString CaptionText() const;
  QString ModeText() const;
  QString RemainingText() const;
  QString EndTimeText() const;
  // Label texts changed by the timer since the window was made.
  int LabelUpdates() const { return fLabelUpdates; }

private:
  void SetText(QLabel* iLabel, const QString& iText);

  IPlaybackControlOperationsPtr fControl;
  TPlaybackTreeView* fView;
  QLabel* fCaption;
  QLabel* fMode;
  QLabel* fRemaining;
  QLabel* fEndTime;
  QTimer fTimer;
  int fLabelUpdates = 0;
};

}  // namespace skarvel
