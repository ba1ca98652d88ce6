/*
 * Holds the look of waveforms: colours, fonts, line widths and the nominal level. LoadDefaults
 * fills in the built-in look, and LoadSkin then reads a skin's values over it. Line widths and the
 * level keep their current value when a key is absent, so the defaults should be loaded first.
 * Both end with Changed, after the last value is in place.
 */
#include "GUI/Waveform/WaveformSkin.h"

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/DrawingTools.h"

namespace skarvel {

namespace {

// Indexed by TWaveformColor, so the order must follow that enum. A surplus entry fails to compile,
// but a missing one is silently zero-initialised.
constexpr std::array<TSkinColor, WAVEFORM_COLOR_COUNT> WAVEFORM_DEFAULT_COLORS = {
    scWaveformInactive,
    scWaveformInactiveBorder,
    scWaveformBackground,
    scWaveformNormal,
    scWaveformNormal,  // focused lines look like the others unless a skin says otherwise
    scWaveformCue,
    scWaveformPlayed,
    scWaveformCueData,
    scWaveformPosition,
    scWaveformEnvelope,
    scWaveformEnvelopeLine,
    scWaveformEnvelopeBox,
    scWaveformTimeline,
    scWaveformTimelineBackground,
    scWaveformTitleBackground,
    scWaveformEmptySpace,
    scWaveformTitleDivider,
    scWaveformTimelineDivider,
    scWaveformWaveformDivider,
};

}  // namespace

void TWaveformSkin::LoadDefaults() {
  for (int c = 0; c < WAVEFORM_COLOR_COUNT; ++c) Colors[c] = TColorConfig(WAVEFORM_DEFAULT_COLORS[c]);
  Fonts[wfCuePosition] = TFont{"Arial", 8, fsBold, 0};
  Fonts[wfTimeline] = TFont{"Arial", 6, 0, 0xC0C0C0};
  Fonts[wfTitle] = TFont{"Arial", 8, 0, 0xFFFFFF};
  Fonts[wfPadding] = TFont{"Arial", 8, 0, 0xFFFFFF};
  Dimensions[wdEnvelopeLineWidth] = 2;
  Dimensions[wdPositionLineWidth] = 2;
  Dimensions[wdCueMarkerLineWidth] = 1;
  Dimensions[wdFadeLineWidth] = 1;
  NominalLevel = 0;
  Changed();
}

void TWaveformSkin::LoadSkin(IConfigValues& iValues, const std::string& iPrefix) {
  for (int c = 0; c < WAVEFORM_COLOR_COUNT; ++c)
    Colors[c].FromString(iValues.ReadString(iPrefix + TEnum<TWaveformColor>::ToKey(TWaveformColor(c)) + "Color", ""));
  for (int f = 0; f < WAVEFORM_FONT_COUNT; ++f)
    iValues.ReadFont(iPrefix + TEnum<TWaveformFont>::ToKey(TWaveformFont(f)) + "Font", Fonts[f]);
  for (int d = 0; d < WAVEFORM_DIMENSION_COUNT; ++d)
    Dimensions[d] = iValues.ReadInteger(iPrefix + TEnum<TWaveformDimension>::ToKey(TWaveformDimension(d)), Dimensions[d]);
  // Unlike the keys above, this one has no prefix, so skins read from the same values under
  // different prefixes get the same level.
  NominalLevel = static_cast<float>(iValues.ReadFloat("NominalLevel", NominalLevel));
  Changed();
}

QFont TWaveformSkin::GetQFont(TWaveformFont iFont) const { return FontToQFont(Fonts[iFont]); }

}  // namespace skarvel
