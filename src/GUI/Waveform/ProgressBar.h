#pragma once
// The player progress bar: how much of an item has played, where its outro
// begins and, optionally, a bar that counts down to the next ramp point (when
// the presenter may talk over the intro). One stateless routine that every
// player view calls on each repaint; the colours are a small record loaded
// from a skin section.
#include <QRect>

#include <array>
#include <string>

#include "Classes/core/Enums.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/GUITypes.h"

class QPainter;

namespace skarvel {

class IConfigValues;
class IInstanceData;
class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IAudioSource;
using IAudioSourcePtr = std::shared_ptr<IAudioSource>;

enum TProgressBarColor {
  pbcIdle,
  pbcBorder,
  pbcIdleBorder,
  pbcElapsed,
  pbcRemain,
  pbcOutro,
  pbcRamp1,
  pbcRamp2,
  pbcRamp3,
  pbcElapsedRamp
};
SKARVEL_DESCRIBE_ENUM(TProgressBarColor, "pbc", (pbcIdle), (pbcBorder), (pbcIdleBorder), (pbcElapsed), (pbcRemain),
                      (pbcOutro), (pbcRamp1), (pbcRamp2), (pbcRamp3), (pbcElapsedRamp))
constexpr int PROGRESS_BAR_COLOR_COUNT = pbcElapsedRamp + 1;

struct TProgressBarSkin {
  std::array<TColorConfig, PROGRESS_BAR_COLOR_COUNT> Colors;

  // Each colour the skin colour of the same name (scProgressBarIdle, ...).
  static TProgressBarSkin CreateDefault();
  // Starts again from the defaults, then reads iPrefix + key + "Color" per
  // colour ("ProgressBarElapsedColor"); an empty or missing text keeps the
  // default, so loading twice does not layer.
  void LoadSkin(IConfigValues& iValues, const std::string& iPrefix);
};

// Paints one progress bar into iRect; nothing when the rectangle is inverted.
// Without an item and a source that are both cueable the bar is idle. With
// iDoubleBuffered everything goes into an off-screen image that is copied
// once (also when reading the source fails). pboEnabled and pboAutoHide are
// the caller's business.
void DrawProgressBar(const IPlaylistItemPtr& iItem, IInstanceData& iInstance, const IAudioSourcePtr& iSource,
                     bool iDoubleBuffered, const TProgressBarOptions& iOptions, ISkinColors& iSkinManager,
                     const TProgressBarSkin& iSkin, const QRect& iRect, QPainter& iCanvas);

}  // namespace skarvel
