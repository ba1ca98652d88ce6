/*
 * Draws an item's waveform with its markers into a caller's painter, and a time ruler into an
 * image of its own. DrawWaveform checks its input, paints the inactive ground and hands a drawable
 * item to a painter object made for that one call. That object first reads duration, envelope
 * points, cue positions and fades, then lays peaks, envelope, position line and markers over one
 * another. Marker texts are collected along the way and drawn last, once PlaceMarkerLabels has
 * spread them over rows. The ruler needs a size from SetSize or AdjustHeight before its draw
 * methods paint anything, and picks its tick distance with TimelineStep.
 */
#include "GUI/Waveform/WaveformDrawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "GUI/Framework/ColorContrast.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Waveform/WaveformSkin.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

constexpr const char* CUE_TIME_FORMAT = "hh:n!n:ss.zzz";

// Pixel columns of times; a time that does not fit an int lands at -1.
int TruncToPixel(double iValue) {
  // The range is tested before the cast, because converting a double that does not fit an int is
  // undefined behaviour.
  if (!std::isfinite(iValue) || iValue <= std::numeric_limits<int>::min() || iValue >= std::numeric_limits<int>::max())
    return -1;
  // Truncation goes toward zero, so 3.9 gives 3 and -0.9 gives 0: a time less than a pixel left of
  // the view still lands on its first column.
  return static_cast<int>(std::trunc(iValue));
}

// Marker texts go right of the marker for these types, left for the others.
bool LabelOnTheRight(TCuePositionType iType) {
  switch (iType) {
    case ptCueIn:
    case ptFadeIn:
    case ptRamp1:
    case ptRamp2:
    case ptRamp3:
    case ptHookFade:
    case ptHookOut:
    case ptLoopOut:
    case ptPreroll:
      return true;
    default:
      return false;
  }
}

// Integer division darkens each channel to a third: (90, 120, 200) becomes (30, 40, 66).
QColor Dimmed(const QColor& iColor) { return QColor(iColor.red() / 3, iColor.green() / 3, iColor.blue() / 3); }

// Keeps references to the caller's canvas, options, skin, view and peaks, so it must not outlive
// them. The colours are resolved once in the constructor, which spares the loop over the columns a
// lookup per pixel.
class TWaveformPainter {
public:
  TWaveformPainter(IInstanceData& iInstance, QPainter& iCanvas, const QRect& iRect, const TWaveformOptions& iOptions,
                   const TWaveformSkin& iSkin, ISkinColors& iColors, const TWaveformView& iView,
                   const std::vector<float>& iPeaks, std::vector<TWaveformLabel>* oLabels)
      : fInstance(iInstance),
        fCanvas(iCanvas),
        fOptions(iOptions),
        fSkin(iSkin),
        fView(iView),
        fPeaks(iPeaks),
        fLabelsDrawn(oLabels) {
    fLeft = iRect.left();
    fTop = iRect.top();
    // Right and bottom are exclusive, unlike QRect::right() and bottom(): left 10 and width 100
    // give 110, and the last column drawn is 109.
    fRight = iRect.left() + iRect.width();
    fBottom = iRect.top() + iRect.height();
    fHeight = fBottom - fTop;
    fMid = fTop + fHeight / 2;
    for (int c = 0; c < WAVEFORM_COLOR_COUNT; ++c) fColors[c] = ColorToQColor(iColors.GetEffectiveColor(iSkin.Colors[c]));
  }

  void Draw(IPlaylistItem& iItem) {
    // Must be set before ReadPositions, which needs it to turn positions counted from the end into
    // times from the start.
    fDuration = iItem.GetDuration();
    // An envelope being edited takes the place of the item's own, so both its line and its effect
    // on the peaks follow the edit.
    IEnvelopePtr envelope = fView.TempEnvelope ? fView.TempEnvelope : iItem.GetVolumeEnvelope();
    if (envelope) envelope->GetSortedPoints(fEnvelopePositions, fEnvelopeValues);
    TReadScope read(iItem);
    ReadPositions(iItem);
    DrawPeaks(iItem, envelope.get());
    if (fOptions.Contains(woVolumeEnvelope)) DrawEnvelope();
    if (fOptions.Contains(woCurrentPositionLine) && fView.Position >= 0) DrawPositionLine();
    // The label code measures with the canvas font, so the font has to be set before the text
    // height is taken and the labels are placed.
    fCanvas.setFont(fSkin.GetQFont(wfCuePosition));
    if (fOptions.Contains(woCueData)) {
      DrawCueMarkers();
      DrawCueDataMarkers(iItem);
      // The names hang from the top, the times stand on the bottom, each
      // whole and clear of the others, over every line.
      const int textHeight = QFontMetrics(fCanvas.font()).height();
      DrawLabels(fTopLabels, fTop + 1, textHeight + 1);
      // Rows at the bottom are stacked upwards: with a text height of 12 and a bottom of 100, row
      // 0 starts at 86 and row 1 at 73.
      DrawLabels(fBottomLabels, fBottom - textHeight - 2, -(textHeight + 1));
    }
  }

private:
  // The view's offset is in seconds here: with offset 10 and 50 pixels per second, time 12 is
  // column 100 from the left edge. XToTime is the inverse, apart from the truncation.
  int TimeToX(double t) const { return fLeft + TruncToPixel((t - fView.Offset) * fView.Resolution); }
  double XToTime(int x) const { return (x - fLeft) / fView.Resolution + fView.Offset; }
  // The result is measured from the middle line: 0 dB reaches the full half height, and louder
  // levels are held there by the clamp.
  int LevelToHeight(double iDB) const {
    return static_cast<int>(std::trunc(fHeight / 2.0 * std::clamp(DBToLinear(iDB), 0.0, 1.0)));
  }
  // A negative position counts back from the end: -5 in an item of 200 seconds is 195.
  double Absolute(double iRaw) const { return iRaw < 0 ? fDuration + iRaw : iRaw; }
  // A vertical run of pixels from y1 to just before y2.
  void Column(int x, int y1, int y2, const QColor& iColor) {
    if (y2 > y1) fCanvas.fillRect(x, y1, 1, y2 - y1, iColor);
  }

  void ReadPositions(IPlaylistItem& iItem) {
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) fRaw[i] = iItem.GetCuePosition(TCuePositionType(i));
    // The position being dragged replaces the stored one before anything is derived, so the fades
    // and cue regions move along with the marker.
    if (fView.HaveTempPosition) fRaw[fView.TempPositionType] = fView.TempPosition;
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) fAbsolute[i] = Absolute(fRaw[i]);
    fFadeEnd = CalculateFadeEnd(fInstance, fAbsolute, iItem.GetFadeDuration(), fDuration);
    fFadeOut = fAbsolute[ptFadeOut];
    // A cue-in before the start counts as 0. With 0.0 as the first argument, std::max also returns
    // 0 for NaN.
    fCueIn = std::max(0.0, fAbsolute[ptCueIn]);
    // Zero stands for no fade-in. A fade-in point counts when it lies after the cue-in: cue-in 2
    // with fade-in 5 gives 5, with fade-in 1 it gives 0. This also keeps the divisor in DrawPeaks
    // from being 0.
    fFadeIn = fCueIn < fAbsolute[ptFadeIn] ? fAbsolute[ptFadeIn] : 0;
  }

  void DrawPeaks(IPlaylistItem& iItem, IEnvelope* iEnvelope) {
    // The span is the overlap of view and item; columns outside it keep the inactive colour that
    // DrawWaveform laid down.
    const int spanLeft = std::max(fLeft, TimeToX(0)), spanRight = std::min(fRight, TimeToX(fDuration));
    if (spanRight > spanLeft) fCanvas.fillRect(spanLeft, fTop, spanRight - spanLeft, fHeight, fColors[wcBackground]);
    const double baseLevel = iItem.GetAmplification() - fSkin.NominalLevel;
    // A cue-out of 0 or less counts as none and becomes -1, so that no column is taken as lying
    // behind it.
    const double cueIn = fAbsolute[ptCueIn], cueOut = fAbsolute[ptCueOut] > 0 ? fAbsolute[ptCueOut] : -1;
    const bool played = fOptions.Contains(woCurrentPositionColor) && fView.Position > 0;
    const bool withEnvelope = fOptions.Contains(woVolumeEnvelope) && iEnvelope && !fEnvelopePositions.empty();
    for (int x = std::max(spanLeft, fLeft); x < spanRight; ++x) {
      const double t = XToTime(x);
      double level = baseLevel;
      if (withEnvelope) level += iEnvelope->GetValueAtPosition(t, fDuration);
      // Capping the level keeps the gain finite. Together with the limit of 2 on the peak value,
      // the row numbers stay well inside an int.
      double gain = DBToLinear(std::min(level, 100.0));
      // The gain rises in a straight line from cue-in to fade-in and is 0 before: with cue-in 2
      // and fade-in 6, time 3 gives 1 - (-3 / -4) = 0.25.
      if (fFadeIn > 0 && t < fFadeIn) gain = t > fCueIn ? gain * (1 - (t - fFadeIn) / (fCueIn - fFadeIn)) : 0;
      // The mirror case: a fade-out at 100 ending at 110 leaves 0.6 of the gain at 104 and nothing
      // from 110 on. The division is reached when the time is between both points, so the fade
      // length cannot be 0 there.
      if (fFadeOut > 0 && t >= fFadeOut)
        gain = t < fFadeEnd ? gain * (1 - (t - fFadeOut) / (fFadeEnd - fFadeOut)) : 0;
      // The cue regions win over the played part, and that wins over the focus colour.
      TWaveformColor region = fView.Focused ? wcFocused : wcNormal;
      if (t < cueIn || (cueOut >= 0 && t >= cueOut))
        region = wcCue;
      else if (played && t < fView.Position)
        region = wcPlayed;
      // The index needs one value per column of the rectangle, which DrawWaveform has checked
      // before the painter is made.
      const double v = std::clamp(static_cast<double>(fPeaks[static_cast<size_t>(x - fLeft)]), -2.0, 2.0);
      // The peak without its gain goes beneath in a dark shade, so what a fade or envelope takes
      // away stays visible as an outline. From a gain of 1 on, the real line would cover it.
      if (gain < 1) DrawPeakLine(x, v, Dimmed(fColors[region]));
      DrawPeakLine(x, v * gain, fColors[region]);
    }
  }
  void DrawPeakLine(int x, double v, const QColor& iColor) {
    // The line extends equally above and below the middle: at height 100 a value of 0.5 covers
    // rows 25 to 74. The lower end is at least one past the middle, so silence still shows as a
    // line one pixel high.
    Column(x, fTop + TruncToPixel(fHeight / 2.0 * (1 - v)), std::max(fMid + 1, fTop + TruncToPixel(fHeight / 2.0 * (1 + v))),
           iColor);
  }

  void DrawEnvelope() {
    // Without points there is no envelope to show, not even a flat line at 0 dB.
    if (fEnvelopePositions.empty()) return;
    QPolygon upper, lower;
    const int full = LevelToHeight(0);
    // Both outlines begin and end at 0 dB, at the item's start and end. The edge that closes each
    // polygon runs along that level, so the filled area is what the envelope cuts away.
    upper << QPoint(TimeToX(0), fMid - full);
    lower << QPoint(TimeToX(0), fMid + full);
    for (size_t i = 0; i < fEnvelopePositions.size(); ++i) {
      const int x = TimeToX(fEnvelopePositions[i]), h = LevelToHeight(fEnvelopeValues[i]);
      upper << QPoint(x, fMid - h);
      lower << QPoint(x, fMid + h);
    }
    upper << QPoint(TimeToX(fDuration), fMid - full);
    lower << QPoint(TimeToX(fDuration), fMid + full);
    fCanvas.save();
    fCanvas.setPen(QPen(fColors[wcEnvelopeLine], fSkin.Dimensions[wdEnvelopeLineWidth]));
    fCanvas.setBrush(fColors[wcEnvelope]);
    fCanvas.drawPolygon(upper);
    fCanvas.drawPolygon(lower);
    fCanvas.restore();
    // The first and last corners were added to close the shape and are not envelope points, so
    // they get no box.
    for (int p = 1; p + 1 < upper.size(); ++p)
      for (const QPoint& point : {upper[p], lower[p]})
        fCanvas.fillRect(point.x() - 1, point.y() - 2, 4, 5, fColors[wcEnvelopeBox]);
  }

  void VerticalLine(int x, const QColor& iColor, int iWidth) {
    fCanvas.save();
    // Flat caps stop a wide line at its end points; Qt's default square cap would add half the
    // line width at both ends.
    fCanvas.setPen(QPen(iColor, std::max(1, iWidth), Qt::SolidLine, Qt::FlatCap));
    fCanvas.drawLine(x, fTop, x, fBottom - 1);
    fCanvas.restore();
  }
  void DrawPositionLine() {
    VerticalLine(TimeToX(fView.Position), fColors[wcPosition], fSkin.Dimensions[wdPositionLineWidth]);
  }

  struct TPendingLabel {
    int X;
    bool Right;
    std::string Text;
    QColor Color;
  };
  // A marker's name (at the top) or time (at the bottom), drawn once every line is.
  // A marker out of sight has no label: it would stand at the edge, beside nothing.
  void Label(int x, bool iTop, const std::string& iText, bool iRight, const QColor& iColor) {
    if (x < fLeft || x >= fRight) return;
    (iTop ? fTopLabels : fBottomLabels).push_back(TPendingLabel{x, iRight, iText, iColor});
  }
  // Text with the background colour behind it; row 0's top at iFirstY, each further row iRowStep on.
  void DrawLabels(const std::vector<TPendingLabel>& iLabels, int iFirstY, int iRowStep) {
    if (iLabels.empty()) return;
    const QFontMetrics metrics(fCanvas.font());
    std::vector<TMarkerLabelSpot> spots;
    for (const TPendingLabel& label : iLabels)
      spots.push_back(TMarkerLabelSpot{label.X, label.Right, metrics.horizontalAdvance(QString::fromStdString(label.Text))});
    // Each of the two label groups may use half the height, so names and times do not meet: height
    // 100 with a step of 13 gives 3 rows each. A very low waveform still gets one row.
    const int rows = std::max(1, (fHeight / 2) / std::max(1, std::abs(iRowStep)));
    const std::vector<TMarkerLabelPlace> places = PlaceMarkerLabels(spots, fLeft, fRight, rows);
    for (size_t i = 0; i < iLabels.size(); ++i) {
      const QRect rect(places[i].Left, iFirstY + places[i].Row * iRowStep, spots[i].Width, metrics.height());
      fCanvas.fillRect(rect, fColors[wcBackground]);
      // A marker keeps its colour, shaded as far as it takes to read on the skin's background.
      fCanvas.setPen(ShadedToRead(iLabels[i].Color, fColors[wcBackground]));
      // drawText expects the baseline, hence the ascent added to the top of the rectangle.
      fCanvas.drawText(rect.left(), rect.top() + metrics.ascent(), QString::fromStdString(iLabels[i].Text));
      if (fLabelsDrawn) fLabelsDrawn->push_back(TWaveformLabel{rect, iLabels[i].Text});
    }
  }

  void DrawCueMarkers() {
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
      const auto type = TCuePositionType(i);
      // Positions at 0 get no marker; written as a negation, the test skips NaN as well.
      if (!(fAbsolute[i] > 0)) continue;
      const QColor color = ColorToQColor(CuePositionGroupColor(CuePositionGroup(type)));
      const int x = TimeToX(fAbsolute[i]);
      VerticalLine(x, color, fSkin.Dimensions[wdCueMarkerLineWidth]);
      // Both fades are drawn as a wedge that is open at full level and closes where the sound is
      // silent: at the fade end for a fade-out, at the cue-in for a fade-in.
      if (fOptions.Contains(woFadeEnvelope)) {
        if (type == ptFadeOut && fFadeEnd > fAbsolute[i])
          FadeLine(x, TimeToX(fFadeEnd), color, fSkin.Dimensions[wdFadeLineWidth]);
        else if (type == ptFadeIn && fFadeIn > 0)
          FadeLine(x, TimeToX(fCueIn), color, fSkin.Dimensions[wdCueMarkerLineWidth]);
      }
      const bool right = LabelOnTheRight(type);
      if (fOptions.Contains(woCueDataLabel)) Label(x, true, TEnum<TCuePositionType>::ToCaption(type), right, color);
      // The text shows the raw value, so a position counted from the end reads as negative
      // although its line stands at the absolute time.
      if (fOptions.Contains(woCueDataPosition)) Label(x, false, CueMarkerTimeText(fRaw[i]), right, color);
    }
  }
  void FadeLine(int x, int iTipX, const QColor& iColor, int iWidth) {
    fCanvas.save();
    fCanvas.setPen(QPen(iColor, std::max(1, iWidth)));
    fCanvas.drawLine(x, fTop, iTipX, fTop + fHeight / 2);
    fCanvas.drawLine(iTipX, fTop + fHeight / 2, x, fBottom - 1);
    fCanvas.restore();
  }

  void CueDataMarker(double iPosition, const std::string& iText) {
    const int x = TimeToX(iPosition);
    VerticalLine(x, fColors[wcCueData], fSkin.Dimensions[wdCueMarkerLineWidth]);
    if (fOptions.Contains(woCueDataLabel)) Label(x, true, iText, true, fColors[wcCueData]);
    if (fOptions.Contains(woCueDataPosition))
      Label(x, false, FormatTimeValue(CUE_TIME_FORMAT, true, std::fabs(iPosition)), true, fColors[wcCueData]);
  }
  void DrawCueDataMarkers(IPlaylistItem& iItem) {
    if (ICueDataPtr cueData = iItem.GetCueData())
      for (int i = 0; i < cueData->GetCount(); ++i) {
        ICueDataItemPtr entry = cueData->GetItem(i);
        CueDataMarker(entry->GetPosition(), entry->GetParameters());
      }
    // An item that combines others also gets a marker for each part. The cast gives null for other
    // items, which end here.
    auto aggregated = dynamic_cast<IAggregatedPlaylistItem*>(&iItem);
    if (!aggregated) return;
    IMultiPlaylistPtr items = aggregated->GetCachedMultiPlaylist();
    if (!items) return;
    for (int i = 0; i < items->GetCount(); ++i) {
      IPlaylistItemPtr sub = items->GetItem(i);
      IMultiPlaylistItemMetadataPtr metadata = items->GetMultiMetadata(i);
      if (!sub || !metadata) continue;
      // A part is marked where its own cue-in falls: an offset of 60 and a cue-in of 2 put the
      // line at 62.
      CueDataMarker(metadata->GetOffset() + sub->GetCuePosition(ptCueIn), sub->GetTitle());
    }
  }

  IInstanceData& fInstance;
  QPainter& fCanvas;
  const TWaveformOptions& fOptions;
  const TWaveformSkin& fSkin;
  const TWaveformView& fView;
  const std::vector<float>& fPeaks;
  std::array<QColor, WAVEFORM_COLOR_COUNT> fColors;
  int fLeft = 0, fTop = 0, fRight = 0, fBottom = 0, fHeight = 0, fMid = 0;
  double fDuration = 0;
  // Both are indexed by TCuePositionType: the raw values keep the sign for the texts, the absolute
  // ones count from the item's start and place the lines.
  TCuePositions fRaw{}, fAbsolute{};
  double fFadeEnd = 0, fFadeOut = 0, fCueIn = 0, fFadeIn = 0;
  TTimeValueArray fEnvelopePositions;
  TEnvelopeValueArray fEnvelopeValues;
  std::vector<TPendingLabel> fTopLabels, fBottomLabels;
  std::vector<TWaveformLabel>* fLabelsDrawn;
};

}  // namespace

std::string CueMarkerTimeText(TTimeValue iRawValue) {
  // The sign is put in front by hand, as the formatter is given the absolute value.
  const std::string text = FormatTimeValue(CUE_TIME_FORMAT, true, std::fabs(iRawValue));
  return iRawValue < 0 ? "-" + text : text;
}

// Works through the spots in the order given and never moves a label once placed, so earlier
// markers get the better places. The result has one place per spot, at the same index.
std::vector<TMarkerLabelPlace> PlaceMarkerLabels(const std::vector<TMarkerLabelSpot>& iSpots, int iLeft, int iRight,
                                                 int iRows) {
  constexpr int kGap = 4;  // between a line and its label, and between two labels
  const int rows = std::max(1, iRows);
  std::vector<std::vector<std::pair<int, int>>> taken(static_cast<size_t>(rows));  // [left, right) per row
  // Keeps a label within the strip: in a strip of 0 to 100, a width of 30 wanted at 90 moves to
  // 70. A label wider than the strip starts at its left edge and runs over the right one.
  const auto inside = [&](int iLeftEdge, int iWidth) { return std::max(iLeft, std::min(iLeftEdge, iRight - iWidth)); };
  // How far [iFrom, iFrom + iWidth) runs into the labels of a row, the gap included.
  const auto overlap = [&](const std::vector<std::pair<int, int>>& iRow, int iFrom, int iWidth) {
    int sum = 0;
    // With a label at [50, 80), a text of width 20 starting at 78 overlaps by 6, because the gap
    // extends the label to 84; starting at 84 it is clear.
    for (const auto& [l, r] : iRow) sum += std::max(0, std::min(iFrom + iWidth, r + kGap) - std::max(iFrom, l - kGap));
    return sum;
  };
  std::vector<TMarkerLabelPlace> places;
  places.reserve(iSpots.size());
  for (const TMarkerLabelSpot& spot : iSpots) {
    const int wanted = inside(spot.Right ? spot.X + kGap : spot.X - kGap - spot.Width, spot.Width);
    // Beside its line where a row has room; else as near to it as a row has
    // room, just after or before a label already there; else where it
    // overlaps least.
    TMarkerLabelPlace best{wanted, 0};
    // The largest int doubles as the sign that no row had a free place.
    int bestShift = std::numeric_limits<int>::max();
    for (int r = 0; r < rows; ++r) {
      const auto& row = taken[static_cast<size_t>(r)];
      std::vector<int> candidates{wanted};
      for (const auto& [l, rr] : row) {
        // Moving a candidate back into the strip can push it onto another label, so these places
        // are tested for overlap like the wanted one.
        candidates.push_back(inside(rr + kGap, spot.Width));
        candidates.push_back(inside(l - kGap - spot.Width, spot.Width));
      }
      for (int left : candidates) {
        const int shift = std::abs(left - wanted);
        // The smallest shift wins over all rows, so a free spot in a lower-priority row beats
        // moving sideways in row 0. On a tie the strict comparison keeps the earlier row.
        if (shift < bestShift && overlap(row, left, spot.Width) == 0) {
          best = TMarkerLabelPlace{left, r};
          bestShift = shift;
        }
      }
    }
    if (bestShift == std::numeric_limits<int>::max()) {
      int least = std::numeric_limits<int>::max();
      for (int r = 0; r < rows; ++r)
        if (const int o = overlap(taken[static_cast<size_t>(r)], wanted, spot.Width); o < least) {
          least = o;
          best = TMarkerLabelPlace{wanted, r};
        }
    }
    // A label that had to overlap is entered too, so later ones take it into account.
    taken[static_cast<size_t>(best.Row)].emplace_back(best.Left, best.Left + spot.Width);
    places.push_back(best);
  }
  return places;
}

void DrawWaveform(IInstanceData& iInstance, QPainter& iCanvas, const QRect& iRect, const TWaveformOptions& iOptions,
                  const TWaveformSkin& iSkin, ISkinColors& iSkinManager, const TWaveformView& iView,
                  const std::vector<float>& iPeakData, std::vector<TWaveformLabel>* oLabels) {
  // Checked before anything is painted: the painter reads the peaks by column number without a
  // test of its own.
  if (static_cast<int>(iPeakData.size()) != iRect.width())
    throw Exception("Data array length does not match drawing rect size");
  iCanvas.fillRect(iRect, ColorToQColor(iSkinManager.GetEffectiveColor(iSkin.Colors[wcInactive])));
  const IPlaylistItemPtr& item = iView.Item;
  // The painter divides by the resolution to turn columns into times, so 0 must not get through.
  // An item that cannot be drawn leaves the plain inactive rectangle.
  if (!item || !item->IsCueable() || item->GetDuration() <= 0 || iView.Resolution == 0) return;
  TWaveformPainter painter(iInstance, iCanvas, iRect, iOptions, iSkin, iSkinManager, iView, iPeakData, oLabels);
  painter.Draw(*item);
}

// Rounds a minimum distance in seconds up to one that divides the next larger unit evenly, so
// ticks fall on whole minutes, hours or seconds: 7 becomes 10, 100 becomes 120 and 0.13 becomes
// 0.2. From an hour on it takes whole hours.
double TimelineStep(double s) {
  auto raiseToDivisor = [](int n, int iWhole) {
    while (n < iWhole && iWhole % n != 0) ++n;
    // The search ends at the whole unit at the latest. It starts at 1 or more, since the callers
    // round a positive number up, so the modulo never divides by 0.
    return n;
  };
  if (s >= 3600) return std::ceil(s / 3600) * 3600;
  if (s >= 60) return raiseToDivisor(static_cast<int>(std::ceil(s / 60)), 60) * 60.0;
  if (s >= 1) return raiseToDivisor(static_cast<int>(std::ceil(s)), 60);
  if (s > 0) return raiseToDivisor(static_cast<int>(std::ceil(s * 1000)), 1000) / 1000.0;
  // Zero, negative and NaN distances end here; DrawTimeline then draws no ticks.
  return 0;
}

// An image of the right size is kept. A new QImage starts with undefined pixels, so it has to be
// drawn before it is shown.
void TWaveformTimelineBitmap::SetSize(int iWidth, int iHeight) {
  fWidth = std::max(0, iWidth);
  fHeight = std::max(0, iHeight);
  if (fWidth == 0 || fHeight == 0)
    Image = QImage();
  else if (Image.width() != fWidth || Image.height() != fHeight)
    Image = QImage(fWidth, fHeight, QImage::Format_RGB32);
}

void TWaveformTimelineBitmap::AdjustHeight(const TWaveformSkin& iSkin) {
  // The 4 extra pixels are the space above the text, where DrawTimeline puts its ticks.
  SetSize(Width(), QFontMetrics(iSkin.GetQFont(wfTimeline)).boundingRect("0").height() + 4);
}

void TWaveformTimelineBitmap::DrawEmpty(const TWaveformSkin& iSkin, ISkinColors& iSkinManager, bool iActive) {
  if (Image.isNull()) return;
  Image.fill(ColorToQColor(iSkinManager.GetEffectiveColor(iSkin.Colors[iActive ? wcTimelineBackground : wcInactive])));
}

// The draw offset is in pixels here, not in seconds as in the waveform's view. The playback offset
// is the time, in seconds, that the labels count from: a tick at 12 with an offset of 10 reads as
// 2.
void TWaveformTimelineBitmap::DrawTimeline(const TWaveformSkin& iSkin, ISkinColors& iSkinManager,
                                           double iPlaybackOffset, double iCurrentPosition, double iDrawOffset,
                                           double iResolution) {
  DrawEmpty(iSkin, iSkinManager, true);
  if (iResolution == 0 || Image.isNull()) return;
  QPainter painter(&Image);
  const QColor color = ColorToQColor(iSkinManager.GetEffectiveColor(iSkin.Colors[wcTimeline]));
  painter.setPen(color);
  painter.setFont(iSkin.GetQFont(wfTimeline));
  const QFontMetrics metrics(painter.font());
  auto timeToX = [&](double t) { return TruncToPixel(iResolution * t - iDrawOffset); };
  auto xToTime = [&](int x) { return (x + iDrawOffset) / iResolution; };

  // With a playback offset, times before it are negative, so the widest label includes a minus
  // sign.
  const int labelWidth = metrics.horizontalAdvance(iPlaybackOffset > 0 ? "-00:00:00.000" : "00:00:00.000");
  // Ticks stand at least one and a half label widths apart: 80 pixels at 10 pixels per second ask
  // for 12 seconds, which already divides a minute.
  const double step = TimelineStep(labelWidth * 1.5 / iResolution);
  if (step > 0) {
    const char* format = step >= 1 ? "hh:n!n:ss" : "hh:n!n:ss.zzz";
    const double start = xToTime(0) - iPlaybackOffset, end = xToTime(Width()) - iPlaybackOffset;
    // Going back one step first makes sure the start is not missed, as truncation rounds negative
    // values up: for a start of -7 and a step of 5 it gives -10, where truncating -7 / 5 directly
    // would give -5.
    const double first = std::trunc((start - step) / step) * step;
    for (int k = 0;; ++k) {
      // Multiplying by the index avoids the rounding error that repeated adding would build up.
      const double t = first + k * step;
      if (!(t < end)) break;
      // The small tolerance keeps a tick that belongs exactly on the left edge but came out a
      // rounding error before it.
      if (t < start - step * 1e-9) continue;
      const int x = timeToX(t + iPlaybackOffset);
      painter.drawLine(x, 0, x, 2);
      // Times within a rounding error of 0 show as 0, not "-0".
      const double shown = std::fabs(t) < step * 1e-9 ? 0 : t;
      const QString label =
          QString::fromStdString((shown < 0 ? "-" : "") + FormatTimeValue(format, true, std::fabs(shown)));
      // Centred on the tick, but kept inside the strip so that the first and last labels stay readable.
      const int labelLeft = std::clamp(x - metrics.horizontalAdvance(label) / 2, 0,
                                       std::max(0, Width() - metrics.horizontalAdvance(label)));
      painter.drawText(labelLeft, 4 + metrics.ascent(), label);
    }
  }
  // The position is a time within the item, so the playback offset is not added as it is for the
  // ticks. It is drawn last, over ticks and labels; a negative value means none.
  if (iCurrentPosition >= 0) {
    painter.setPen(QPen(ColorToQColor(iSkinManager.GetEffectiveColor(iSkin.Colors[wcPosition])),
                        std::max(1, iSkin.Dimensions[wdPositionLineWidth]), Qt::SolidLine, Qt::FlatCap));
    const int x = timeToX(iCurrentPosition);
    painter.drawLine(x, 0, x, Height() - 1);
  }
}

}  // namespace skarvel
