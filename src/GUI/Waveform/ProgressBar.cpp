/*
 * Paints a progress bar from an item's cue points and its source's position, keeping nothing
 * between calls. DrawProgressBar chooses between an idle bar, direct drawing and an off-screen
 * image, then hands over to DrawBar. DrawBar asks FindRampTarget which ramp point to count down to
 * and paints that bar in place of the elapsed and outro bar, or above it when split. TBarPainter
 * resolves the skin colours and fills; later fills cover earlier ones.
 */
#include "GUI/Waveform/ProgressBar.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/SKButton.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

namespace {

// Edges as the drawing reasons about them: right and bottom exclusive.
struct TBarRect {
  int Left, Top, Right, Bottom;
  int Width() const { return Right - Left; }
};

class TBarPainter {
public:
  TBarPainter(QPainter& iPainter, ISkinColors& iColors, const TProgressBarSkin& iSkin)
      : fPainter(iPainter), fColors(iColors), fSkin(iSkin) {}

  QColor Color(TProgressBarColor iColor) const { return ColorToQColor(fColors.GetEffectiveColor(fSkin.Colors[iColor])); }
  void Fill(int iLeft, int iTop, int iRight, int iBottom, TProgressBarColor iColor) {
    // Empty and inverted spans are dropped here, so callers may pass edges that have met or
    // crossed.
    if (iRight > iLeft && iBottom > iTop) fPainter.fillRect(iLeft, iTop, iRight - iLeft, iBottom - iTop, Color(iColor));
  }
  // A one-pixel outline in iBorder around a fill in iFill.
  void Outline(const TBarRect& r, TProgressBarColor iBorder, TProgressBarColor iFill) {
    Fill(r.Left, r.Top, r.Right, r.Bottom, iBorder);
    Fill(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, iFill);
  }

private:
  QPainter& fPainter;
  ISkinColors& fColors;
  const TProgressBarSkin& fSkin;
};

constexpr std::array<TCuePositionType, 3> RAMP_TYPES = {ptRamp1, ptRamp2, ptRamp3};
constexpr std::array<TProgressBarColor, 3> RAMP_COLORS = {pbcRamp1, pbcRamp2, pbcRamp3};

int TruncToInt(double iValue) { return static_cast<int>(std::trunc(iValue)); }

struct TRampBar {
  double Target = 0;
  double LastPassed = 0;
  TProgressBarColor Color = pbcRamp1;
};

// With iNearest the target is the first ramp after iPosition, and LastPassed the latest one
// between the cue-in and iPosition, else the cue-in: ramps 5, 12 and 20 at position 8 give 12 and
// 5. Otherwise the target is the latest ramp. A target of 0 means there is none.
TRampBar FindRampTarget(const std::array<double, 3>& iRamps, double iPosition, double iCueIn, bool iNearest) {
  TRampBar bar;
  bar.LastPassed = iCueIn;
  if (iNearest) {
    std::optional<double> target, passed;
    for (size_t r = 0; r < iRamps.size(); ++r) {
      const double value = iRamps[r];
      if (value <= 0) continue;
      if (value > iPosition && (!target || value < *target)) {
        target = value;
        bar.Color = RAMP_COLORS[r];
      }
      if (value > iCueIn && value <= iPosition && (!passed || value > *passed)) passed = value;
    }
    bar.Target = target.value_or(0);
    if (passed) bar.LastPassed = *passed;
  } else {
    for (double value : iRamps) bar.Target = std::max(bar.Target, value);
  }
  return bar;
}

void DrawBar(IPlaylistItem& iItem, IAudioSource& iSource, const TProgressBarOptions& iOptions, TBarPainter& iPaint,
             const TBarRect& B) {
  double position = iSource.GetPosition();
  const double cueIn = iItem.GetCuePosition(ptCueIn);
  double end = iItem.GetEffectiveDisplayEnd();
  const double outroValue = iItem.GetCuePosition(ptOutro);
  // Without an outro point the outro falls on the end, which leaves the outro strip empty.
  double outro = outroValue > 0 ? std::min(outroValue, end) : end;

  TBarRect M = B;
  bool drawMain = true;
  if (iOptions.Contains(pboRamp)) {
    std::array<double, 3> ramps{};
    for (size_t r = 0; r < ramps.size(); ++r) ramps[r] = iItem.GetCuePosition(RAMP_TYPES[r]);
    const bool nearest = iOptions.Contains(pboNearestRamp);
    TRampBar ramp = FindRampTarget(ramps, position, cueIn, nearest);
    const double target = std::min(end, ramp.Target);
    // Keeps the divisors below positive: the target lies after both the position and the last
    // passed point. Once it is reached, the normal bar returns.
    if (target > position && target > cueIn && target > 0) {
      TBarRect A = B;
      if (iOptions.Contains(pboSplit)) {
        // The halves share one border row: at height 20 the ramp bar takes rows 0 to 10, the main
        // bar rows 10 to 19.
        A.Bottom = B.Top + (B.Bottom - B.Top) / 2 + 1;
        M = TBarRect{B.Left, A.Bottom - 1, B.Right, B.Bottom};
      } else {
        drawMain = false;
      }
      iPaint.Outline(A, pbcBorder, pbcElapsedRamp);
      A.Top += 1;
      A.Right -= 1;
      A.Bottom -= 1;
      if (nearest) {
        const double passed = std::max(0.0, position - ramp.LastPassed);
        // Ramps 5, 12 and 20 at position 8 in a bar 102 wide: 3 / 7 * 100 gives 42, so the ramp
        // colour starts 43 pixels in and the elapsed colour stays left of it.
        const int x = std::max(0, TruncToInt(passed / (target - ramp.LastPassed) * (B.Width() - 2)));
        iPaint.Fill(B.Left + x + 1, A.Top, A.Right, A.Bottom, ramp.Color);
      } else {
        int x = TruncToInt(std::min(position, target) / target * B.Width());
        A.Left = B.Left + x + 1;
        double previous = cueIn;
        // Each ramp fills to the right edge and the next covers its rest. For ramps 5, 12 and 20
        // at position 8 and width 100, ramp 1 fills from 41, ramp 2 covers it from 41 and ramp 3
        // starts at 61. Unset or out-of-order ramps are skipped.
        for (size_t r = 0; r < ramps.size(); ++r) {
          if (ramps[r] <= previous) continue;
          iPaint.Fill(A.Left, A.Top, A.Right, A.Bottom, RAMP_COLORS[r]);
          x = TruncToInt(std::min(std::max(ramps[r], position), target) / target * B.Width());
          A.Left = B.Left + x + 1;
          previous = ramps[r];
        }
      }
    }
  }
  if (!drawMain) return;
  iPaint.Outline(M, pbcBorder, pbcRemain);
  const TBarRect I{M.Left + 1, M.Top + 1, M.Right - 1, M.Bottom - 1};
  // From here times count from the cue-in: with cue-in 2, outro 10 and end 12 the outro starts at
  // 8 / 10 of the inner width.
  end -= cueIn;
  outro -= cueIn;
  position -= cueIn;
  if (end > outro && end > 0) iPaint.Fill(I.Left + TruncToInt(I.Width() * outro / end), I.Top, I.Right, I.Bottom, pbcOutro);
  if (position > 0 && end > 0)
    iPaint.Fill(I.Left, I.Top, I.Left + TruncToInt(std::min(position, end) / end * I.Width()), I.Bottom, pbcElapsed);
}

}  // namespace

TProgressBarSkin TProgressBarSkin::CreateDefault() {
  TProgressBarSkin skin;
  // Relies on the progress bar entries of TSkinColor standing in the order of TProgressBarColor.
  for (int c = 0; c < PROGRESS_BAR_COLOR_COUNT; ++c)
    skin.Colors[c] = TColorConfig(static_cast<TSkinColor>(scProgressBarIdle + c));
  return skin;
}

void TProgressBarSkin::LoadSkin(IConfigValues& iValues, const std::string& iPrefix) {
  *this = CreateDefault();
  for (int c = 0; c < PROGRESS_BAR_COLOR_COUNT; ++c)
    Colors[c].FromString(iValues.ReadString(iPrefix + TEnum<TProgressBarColor>::ToKey(TProgressBarColor(c)) + "Color", ""));
}

void DrawProgressBar(const IPlaylistItemPtr& iItem, IInstanceData&, const IAudioSourcePtr& iSource,
                     bool iDoubleBuffered, const TProgressBarOptions& iOptions, ISkinColors& iSkinManager,
                     const TProgressBarSkin& iSkin, const QRect& iRect, QPainter& iCanvas) {
  const TBarRect bounds{iRect.left(), iRect.top(), iRect.left() + iRect.width(), iRect.top() + iRect.height()};
  if (bounds.Right < bounds.Left || bounds.Bottom < bounds.Top) return;
  if (!iItem || !iItem->IsCueable() || !iSource || !iSource->IsCueable()) {
    TBarPainter paint(iCanvas, iSkinManager, iSkin);
    paint.Outline(bounds, pbcIdleBorder, pbcIdle);
    return;
  }
  if (!iDoubleBuffered) {
    TBarPainter paint(iCanvas, iSkinManager, iSkin);
    DrawBar(*iItem, *iSource, iOptions, paint, bounds);
    return;
  }
  if (bounds.Right == bounds.Left || bounds.Bottom == bounds.Top) return;
  QImage image(bounds.Right - bounds.Left, bounds.Bottom - bounds.Top, QImage::Format_RGB32);
  image.fill(Qt::black);
  // The image reaches the canvas whatever happens while drawing it.
  struct TCopyBack {
    QPainter& Canvas;
    QImage& Image;
    QPoint At;
    ~TCopyBack() { Canvas.drawImage(At, Image); }
  };
  // Declared before the painter: destruction runs in reverse, so the painter releases the image
  // before it is copied, also when DrawBar throws.
  TCopyBack copy{iCanvas, image, iRect.topLeft()};
  QPainter painter(&image);  // ends before the copy
  TBarPainter paint(painter, iSkinManager, iSkin);
  DrawBar(*iItem, *iSource, iOptions, paint, TBarRect{0, 0, image.width(), image.height()});
}

}  // namespace skarvel
