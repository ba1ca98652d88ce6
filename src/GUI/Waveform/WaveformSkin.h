#pragma once
// The look of the waveform controls: colours, fonts, line widths and the level
// that counts as full scale. Colours stay configurations until drawn, so a
// change of light or dark mode needs no reload. Owners load it from one or
// more skin sections, each load overwriting only the keys it finds.
#include <QFont>

#include <array>
#include <functional>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/GUITypes.h"
#include "GUI/Framework/ColorConfig.h"

namespace skarvel {

class IConfigValues;

enum TWaveformColor {
  wcInactive,
  wcInactiveBorder,
  wcBackground,
  wcNormal,
  wcFocused,
  wcCue,
  wcPlayed,
  wcCueData,
  wcPosition,
  wcEnvelope,
  wcEnvelopeLine,
  wcEnvelopeBox,
  wcTimeline,
  wcTimelineBackground,
  wcTitleBackground,
  wcEmptySpace,
  wcTitleDivider,
  wcTimelineDivider,
  wcWaveformDivider
};
SKARVEL_DESCRIBE_ENUM(TWaveformColor, "wc", (wcInactive), (wcInactiveBorder), (wcBackground), (wcNormal), (wcFocused),
                      (wcCue), (wcPlayed), (wcCueData), (wcPosition), (wcEnvelope), (wcEnvelopeLine), (wcEnvelopeBox),
                      (wcTimeline), (wcTimelineBackground), (wcTitleBackground), (wcEmptySpace), (wcTitleDivider),
                      (wcTimelineDivider), (wcWaveformDivider))
constexpr int WAVEFORM_COLOR_COUNT = wcWaveformDivider + 1;

enum TWaveformFont { wfCuePosition, wfTimeline, wfTitle, wfPadding };
SKARVEL_DESCRIBE_ENUM(TWaveformFont, "wf", (wfCuePosition), (wfTimeline), (wfTitle), (wfPadding))
constexpr int WAVEFORM_FONT_COUNT = wfPadding + 1;

enum TWaveformDimension { wdEnvelopeLineWidth, wdPositionLineWidth, wdCueMarkerLineWidth, wdFadeLineWidth };
SKARVEL_DESCRIBE_ENUM(TWaveformDimension, "wd", (wdEnvelopeLineWidth), (wdPositionLineWidth),
                      (wdCueMarkerLineWidth), (wdFadeLineWidth))
constexpr int WAVEFORM_DIMENSION_COUNT = wdFadeLineWidth + 1;

class TWaveformSkin {
public:
  std::array<TColorConfig, WAVEFORM_COLOR_COUNT> Colors;
  std::array<TFont, WAVEFORM_FONT_COUNT> Fonts;
  std::array<int, WAVEFORM_DIMENSION_COUNT> Dimensions{};
  float NominalLevel = 0;  // dB that counts as full scale
  std::function<void()> OnChange;

  TWaveformSkin() { LoadDefaults(); }
  TWaveformSkin(const TWaveformSkin&) = delete;
  TWaveformSkin& operator=(const TWaveformSkin&) = delete;

  void LoadDefaults();
  // Per colour iPrefix + key + "Color" (an empty or missing text keeps the
  // colour), per font the font keys of iPrefix + key + "Font", per width
  // iPrefix + key; "NominalLevel" never takes the prefix.
  void LoadSkin(IConfigValues& iValues, const std::string& iPrefix);

  // The font as the painter takes it (its colour is Fonts[f].Color).
  QFont GetQFont(TWaveformFont iFont) const;

private:
  void Changed() const {
    if (OnChange) OnChange();
  }
};

}  // namespace skarvel
