/*
 * Turns the channel levels of a source into segmented bars and paints them. On a timer tick
 * TPeakmeter has TPeakmeterState::Update read the source and work out the displayed levels, then
 * asks for a repaint; painting works from that stored state and does not touch the source. Skin
 * colours and dimensions are arrays indexed by enum value, so the enum order, the array sizes and
 * the lists in CreateDefault have to change together.
 */
#include "GUI/Framework/Peakmeter.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

TPeakmeterSkin TPeakmeterSkin::CreateDefault() {
  TPeakmeterSkin skin;
  // The skin's meter colours on a dark ground.
  skin.Colors = {QColor(0x20, 0x20, 0x20), QColor(0x10, 0x10, 0x10), QColor(0x3A, 0x3A, 0x3A),
                 QColor(0x2E, 0xCC, 0x71), QColor(0xF1, 0xC4, 0x0F), QColor(0xE7, 0x4C, 0x3C),
                 QColor(0xFF, 0x20, 0x20)};
  skin.Dimensions = {1, 1, 1, 1, 2, 2, 2, 2, 4, 2};
  return skin;
}

TPeakmeterSkin TPeakmeterSkin::LoadSkin(IConfigValues& iValues, const std::string& iPrefix) {
  TPeakmeterSkin skin = CreateDefault();
  // The loop bounds are the first and last enumerators, so a value added outside them would not be
  // loaded.
  for (int c = pcEmptyBackground; c <= pcClip; ++c) {
    const std::string text =
        iValues.ReadString(iPrefix + TEnum<TPeakmeterColor>::ToKey(TPeakmeterColor(c)) + "Color", "");
    const QColor color = QColor::fromString(QString::fromStdString(text));
    // An empty or unreadable colour text leaves the default in place.
    if (!text.empty() && color.isValid()) skin.Colors[c] = color;
  }
  for (int d = pdInactiveWidth; d <= pdOverloadPadding; ++d)
    skin.Dimensions[d] =
        iValues.ReadInteger(iPrefix + TEnum<TPeakmeterDimension>::ToKey(TPeakmeterDimension(d)), skin.Dimensions[d]);
  return skin;
}

TPeakmeterSettings TPeakmeterSettings::Create(IConfiguration& iConfig) {
  TPeakmeterSettings s;
  s.OverloadThreshold = static_cast<float>(iConfig.ReadFloat("Skarvel", "Peakmeter", "Overload", 0));
  s.Headroom = static_cast<float>(iConfig.ReadFloat("Skarvel", "Peakmeter", "Headroom", -6));
  s.BottomEnd = static_cast<float>(iConfig.ReadFloat("Skarvel", "Peakmeter", "BottomEnd", -40));
  s.ClipTimeout = 1000;
  return s;
}

void TPeakmeterState::Update(ILevelInfo* iSource) {
  const int64_t now = TickCount64();
  std::vector<double> levels;
  if (iSource) {
    try {
      levels = iSource->GetLevels();
    } catch (const std::exception&) {
      levels.clear();  // a failing source shows silence
    }
  }
  // Channels that remain keep their falling level and clip time; new ones start at -200 dB.
  // Without levels no channel is left, and the meter is drawn as empty.
  if (levels.size() != ChannelInfo.size()) ChannelInfo.resize(levels.size());
  if (LastUpdate != 0) {
    // The fall follows elapsed milliseconds, not the number of ticks: 150 ms lower the bar by 2
    // dB, and a long pause is made up in one step.
    const double fall = double(now - LastUpdate) / 1000.0 * 13.333333;
    for (size_t i = 0; i < levels.size(); ++i) {
      const double level = std::min(LinearToDB(levels[i]), 10.0);
      TPeakmeterChannelInfo& channel = ChannelInfo[i];
      // A louder signal raises the bar at once, a quieter one lets it sink by the fall: from -6 dB
      // with the source at -30 dB, 150 ms later it shows -8. The range is kept within -200 to 10
      // dB.
      channel.DrawLevel = static_cast<float>(std::max({channel.DrawLevel - fall, level, -200.0}));
      if (level > 0) channel.LastOverload = now;
    }
  }
  LastUpdate = now;
}

// Example with the default skin: a length of 100 loses 4 + 2 for the clip indicator, and 94 / 2
// gives 47 segments. A bar too short gives 0, and a total width of 0 from a skin counts as 1 to
// avoid dividing by zero.
int PeakmeterSegmentCount(const TPeakmeterSkin& iSkin, const TPeakmeterOptions& iOptions, int iLength) {
  int length = iLength;
  if (iOptions.Contains(pmoOverloadIndicator))
    length -= iSkin.Dimensions[pdClipWidth] + iSkin.Dimensions[pdOverloadPadding];
  return std::max(0, length) / std::max(1, iSkin.Dimensions[pdTotalWidth]);
}

// The colour depends on the segment's own threshold, the level just decides whether it is lit.
// With headroom at -6 and overload at 0, a segment at -3 dB is pcHeadroom for a level of -2 and
// pcInactive for -4. Overload is tested first because such a threshold normally passes the
// headroom test too.
TPeakmeterColor PeakmeterSegmentZone(const TPeakmeterSettings& iSettings, float iLevel, int k, int m) {
  const double threshold = ScaleToDB(0, double(k) / double(m));
  if (iLevel < threshold) return pcInactive;
  if (threshold >= iSettings.OverloadThreshold) return pcOverload;
  if (threshold >= iSettings.Headroom) return pcHeadroom;
  return pcActive;
}

namespace {

int PeakmeterZoneWidth(const TPeakmeterSkin& iSkin, TPeakmeterColor iZone) {
  switch (iZone) {
    case pcInactive:
      return iSkin.Dimensions[pdInactiveWidth];
    case pcOverload:
      return iSkin.Dimensions[pdOverloadWidth];
    case pcHeadroom:
      return iSkin.Dimensions[pdHeadroomWidth];
    default:
      return iSkin.Dimensions[pdActiveWidth];
  }
}

}  // namespace

void DrawPeakmeter(QPainter& iPainter, const QRect& iRect, TPeakmeterOrientation iOrientation,
                   const TPeakmeterSkin& iSkin, const TPeakmeterOptions& iOptions,
                   const TPeakmeterSettings& iSettings, const TPeakmeterState& iState) {
  const auto& d = iSkin.Dimensions;
  const int n = static_cast<int>(iState.ChannelInfo.size());
  // Leaving here also keeps n from being zero in the division for the thickness.
  if (n == 0) {
    iPainter.fillRect(iRect, iSkin.Colors[pcEmptyBackground]);
    return;
  }
  iPainter.fillRect(iRect, iSkin.Colors[pcBackground]);
  const int64_t now = TickCount64();
  const bool horizontal = iOrientation == poHorizontal;
  const int across = horizontal ? iRect.height() - 2 * d[pdVerticalMargin] : iRect.width() - 2 * d[pdHorizontalMargin];
  // Example: two channels in a horizontal meter 24 high with the default skin have 20 across, so
  // each bar is (20 - 2) / 2 = 9 thick, at offsets 0 and 11.
  const int thickness = (across - (n - 1) * d[pdPadding]) / n;
  const int length = horizontal ? iRect.width() - 2 * d[pdHorizontalMargin] : iRect.height() - 2 * d[pdVerticalMargin];
  for (int c = 0; c < n; ++c) {
    const TPeakmeterChannelInfo& channel = iState.ChannelInfo[c];
    // Muting overrides the level and the clip light for drawing but leaves the stored state as it
    // is.
    const float level = iState.Muted ? -200.0f : channel.DrawLevel;
    const bool clip =
        !iState.Muted && channel.LastOverload != 0 && now - channel.LastOverload <= iSettings.ClipTimeout;
    // The bar as (start along, offset across); along runs left to right or bottom to top.
    const int offset = c * (thickness + d[pdPadding]);
    auto rectAlong = [&](int iFrom, int iLength) {
      if (horizontal)
        return QRect(iRect.left() + d[pdHorizontalMargin] + iFrom, iRect.top() + d[pdVerticalMargin] + offset, iLength,
                     thickness);
      // QRect::bottom() is the last row inside the rectangle, hence the + 1; subtracting iFrom and
      // iLength makes the bar grow upwards.
      return QRect(iRect.left() + d[pdHorizontalMargin] + offset,
                   iRect.bottom() + 1 - d[pdVerticalMargin] - iFrom - iLength, thickness, iLength);
    };
    if (iOptions.Contains(pmoOverloadIndicator))
      iPainter.fillRect(rectAlong(length - d[pdClipWidth], d[pdClipWidth]),
                        iSkin.Colors[clip ? pcClip : pcInactive]);
    // The full length is passed, since the count takes off the indicator's part itself. With m at
    // 0 the loop does not run, so the zone's k / m is not reached.
    const int m = PeakmeterSegmentCount(iSkin, iOptions, length);
    for (int k = 1; k <= m; ++k) {
      const TPeakmeterColor zone = PeakmeterSegmentZone(iSettings, level, k, m);
      iPainter.fillRect(rectAlong((k - 1) * d[pdTotalWidth], PeakmeterZoneWidth(iSkin, zone)), iSkin.Colors[zone]);
    }
  }
}

TPeakmeter::TPeakmeter(QWidget* iParent, IConfiguration* iConfig) : QWidget(iParent), fTimer(new TClockTimer(this)) {
  if (iConfig) fSettings = TPeakmeterSettings::Create(*iConfig);
  // DrawPeakmeter begins by filling the whole rectangle, so Qt need not erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(fTimer, &TClockTimer::timeout, this, [this] { Tick(); });
  fTimer->start(50);
}

TPeakmeter::~TPeakmeter() = default;

void TPeakmeter::SetLevelInfo(std::shared_ptr<ILevelInfo> iSource) {
  // Setting the same source again must not reset the bars.
  if (iSource == fLevelInfo) return;
  fLevelInfo = std::move(iSource);
  // LastUpdate is kept, so once the clock has started, the next tick shows the new source's levels
  // without a lost update.
  fState.ChannelInfo.clear();
  update();
}

void TPeakmeter::SetMuted(bool iValue) {
  fState.Muted = iValue;
  // A muted meter shows nothing: it needs no redraws until it is unmuted.
  if (iValue)
    fTimer->stop();
  else if (!fTimer->isActive())
    fTimer->start(50);
  // With the timer stopped no tick would repaint, so the muted look has to be requested here.
  update();
}

void TPeakmeter::SetOrientation(TPeakmeterOrientation iValue) {
  fOrientation = iValue;
  update();
}

void TPeakmeter::SetOptions(TPeakmeterOptions iValue) {
  fOptions = iValue;
  update();
}

void TPeakmeter::Tick() {
  fState.Update(fLevelInfo.get());
  update();
}

void TPeakmeter::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  DrawPeakmeter(painter, rect(), fOrientation, fSkin, fOptions, fSettings, fState);
}

}  // namespace skarvel
