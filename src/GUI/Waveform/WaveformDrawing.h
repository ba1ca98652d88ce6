#pragma once
// Drawing of one item's waveform and of the time ruler beneath waveforms.
// DrawWaveform paints the peak lines coloured by region and scaled by fades,
// amplification and volume envelope, then the envelope, the position line and
// the cue markers with their labels; the controls call it only when their
// cached image is stale. TWaveformTimelineBitmap is the ruler: ticks and time
// labels at a step that keeps the labels apart.
#include <QImage>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/GUITypes.h"
#include "Playlist/PlaylistTypes.h"

class QPainter;

namespace skarvel {

class IInstanceData;
class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;
class TWaveformSkin;

// Everything DrawWaveform needs besides the canvas and the look.
struct TWaveformView {
  IPlaylistItemPtr Item;
  double Offset = 0;      // seconds at the rectangle's left edge
  double Resolution = 0;  // pixels per second
  double Position = -1;   // playback position within the item, negative for none
  bool Focused = false;
  bool HaveTempPosition = false;  // a cue marker being dragged, not yet stored
  double TempPosition = 0;        // its raw value
  TCuePositionType TempPositionType = ptCueIn;
  IEnvelopePtr TempEnvelope;  // an envelope being edited, in place of the item's
};

// iPeakData holds one value per pixel column of iRect (1 = full scale);
// another length raises "Data array length does not match drawing rect size".
// Without a cueable item of positive duration, or at resolution 0, only the
// inactive colour is drawn. The marker labels drawn go to oLabels when given.
struct TWaveformLabel {
  QRect Rect;
  std::string Text;
};
void DrawWaveform(IInstanceData& iInstance, QPainter& iCanvas, const QRect& iRect, const TWaveformOptions& iOptions,
                  const TWaveformSkin& iSkin, ISkinColors& iSkinManager, const TWaveformView& iView,
                  const std::vector<float>& iPeakData, std::vector<TWaveformLabel>* oLabels = nullptr);

// A marker's label wants to stand beside the marker's line at X, to its
// right or to its left, Width pixels wide.
struct TMarkerLabelSpot {
  int X = 0;
  bool Right = true;
  int Width = 0;
};
// Where a label goes: its left edge and its row (0 nearest the edge the
// labels hang from).
struct TMarkerLabelPlace {
  int Left = 0;
  int Row = 0;
};
// Places the labels in turn so that each is whole within [iLeft, iRight)
// (moved inwards at the edges) and overlaps none placed before it: beside
// its line in the first of iRows rows that has room there, else as near to
// its line as a row has room; only when no row has room anywhere near, in the
// row where it overlaps least.
std::vector<TMarkerLabelPlace> PlaceMarkerLabels(const std::vector<TMarkerLabelSpot>& iSpots, int iLeft, int iRight,
                                                 int iRows);

// The label text of a cue marker's time: "-" in front of a value counted from the end.
std::string CueMarkerTimeText(TTimeValue iRawValue);

// The ruler's tick step in seconds for a raw step: whole hours; 1, 2, 3, 4,
// 5, 6, 10, 12, 15, 20, 30 or 60 minutes or seconds; or a divisor of 1000 ms.
// 0 when the raw step is not above 0.
double TimelineStep(double iRawStep);

class TWaveformTimelineBitmap {
public:
  QImage Image;  // null while either side is 0

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetSize(int iWidth, int iHeight);
  // Height of "0" in the ruler font plus 4; the width stays.
  void AdjustHeight(const TWaveformSkin& iSkin);
  // The whole strip in the ruler background, or the inactive colour.
  void DrawEmpty(const TWaveformSkin& iSkin, ISkinColors& iSkinManager, bool iActive);
  // Ticks and labels for the times shown from x = 0: time t is at
  // Trunc(iResolution * t - iDrawOffset); labels count from iPlaybackOffset.
  // A position line at iCurrentPosition when it is not negative.
  void DrawTimeline(const TWaveformSkin& iSkin, ISkinColors& iSkinManager, double iPlaybackOffset,
                    double iCurrentPosition, double iDrawOffset, double iResolution);

private:
  int fWidth = 0, fHeight = 0;
};

}  // namespace skarvel
