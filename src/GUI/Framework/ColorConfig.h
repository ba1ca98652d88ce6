#pragma once
// Colours as users and skins configure them: a fixed colour, a light/dark
// pair, a palette name, a skin colour, a colour of the widget style, a system
// colour or a name resolved later against the skin's custom colours. The
// configuration travels as one line of text and becomes a screen colour only
// when drawn, for the light or the dark look.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/GUITypes.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel {

enum TSkinMode : uint8_t { smLight, smDark };
SKARVEL_DESCRIBE_ENUM(TSkinMode, "sm", (smLight, "Light"), (smDark, "Dark"))

enum TColorMode : uint8_t {
  cmFixed,
  cmFixedPair,
  cmPredefinedColor,
  cmSkinColor,
  cmStyleColor,
  cmStyleFont,
  cmSystemColor,
  cmUnknown
};

enum TSkinColor : uint8_t {
  scButtonInactiveBackground,
  scButtonInactiveText,
  scButtonActiveBackground,
  scButtonActiveText,
  scButtonDisabledInactiveBackground,
  scButtonDisabledInactiveText,
  scButtonDisabledActiveBackground,
  scButtonDisabledActiveText,
  scButtonBorder,
  scButtonBorderHover,
  scWaveformInactive,
  scWaveformInactiveBorder,
  scWaveformBackground,
  scWaveformNormal,
  scWaveformFocused,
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
  scWaveformTimelineDivider,
  scWaveformTitleDivider,
  scWaveformWaveformDivider,
  scPeakmeterEmptyBackground,
  scPeakmeterBackground,
  scPeakmeterInactive,
  scPeakmeterActive,
  scPeakmeterHeadroom,
  scPeakmeterOverload,
  scPeakmeterClip,
  scProgressBarIdle,
  scProgressBarBorder,
  scProgressBarIdleBorder,
  scProgressBarElapsed,
  scProgressBarRemain,
  scProgressBarOutro,
  scProgressBarRamp1,
  scProgressBarRamp2,
  scProgressBarRamp3,
  scProgressBarElapsedRamp,
  scCartwallPlayerActive,
  scCartwallPlayerInactive,
  scCartwallPlayerPFL,
  scCartwallPlayerDisabled,
  scCartwallPlayerSelected,
  scCartwallBackground,
  scCartwallGrid,
  scTemplateItemRandom,
  scTemplateItemFixed,
  scTemplateItemMusic,
  scTemplateItemMarker,
  scTemplateItemAdvertising,
  scSelectPlaylistOK,
  scSelectPlaylistError
};
SKARVEL_DESCRIBE_ENUM(TSkinColor, "sc", (scButtonInactiveBackground), (scButtonInactiveText),
                      (scButtonActiveBackground), (scButtonActiveText), (scButtonDisabledInactiveBackground),
                      (scButtonDisabledInactiveText), (scButtonDisabledActiveBackground), (scButtonDisabledActiveText),
                      (scButtonBorder), (scButtonBorderHover), (scWaveformInactive), (scWaveformInactiveBorder),
                      (scWaveformBackground), (scWaveformNormal), (scWaveformFocused), (scWaveformCue),
                      (scWaveformPlayed), (scWaveformCueData), (scWaveformPosition), (scWaveformEnvelope),
                      (scWaveformEnvelopeLine), (scWaveformEnvelopeBox), (scWaveformTimeline),
                      (scWaveformTimelineBackground), (scWaveformTitleBackground), (scWaveformEmptySpace),
                      (scWaveformTimelineDivider), (scWaveformTitleDivider), (scWaveformWaveformDivider),
                      (scPeakmeterEmptyBackground), (scPeakmeterBackground), (scPeakmeterInactive), (scPeakmeterActive),
                      (scPeakmeterHeadroom), (scPeakmeterOverload), (scPeakmeterClip), (scProgressBarIdle),
                      (scProgressBarBorder), (scProgressBarIdleBorder), (scProgressBarElapsed), (scProgressBarRemain),
                      (scProgressBarOutro), (scProgressBarRamp1), (scProgressBarRamp2), (scProgressBarRamp3),
                      (scProgressBarElapsedRamp), (scCartwallPlayerActive), (scCartwallPlayerInactive),
                      (scCartwallPlayerPFL), (scCartwallPlayerDisabled), (scCartwallPlayerSelected),
                      (scCartwallBackground), (scCartwallGrid), (scTemplateItemRandom), (scTemplateItemFixed),
                      (scTemplateItemMusic), (scTemplateItemMarker), (scTemplateItemAdvertising), (scSelectPlaylistOK),
                      (scSelectPlaylistError))
constexpr int SKIN_COLOR_COUNT = scSelectPlaylistError + 1;

// The desktop's system colours; the ordinal is not the system index (25 has no name).
enum TSystemColor : uint8_t {
  syscolScrollBar,
  syscolBackground,
  syscolActiveCaption,
  syscolInactiveCaption,
  syscolMenu,
  syscolWindow,
  syscolWindowFrame,
  syscolMenuText,
  syscolWindowText,
  syscolCaptionText,
  syscolActiveBorder,
  syscolInactiveBorder,
  syscolAppWorkSpace,
  syscolHighlight,
  syscolHighlightText,
  syscolBtnFace,
  syscolBtnShadow,
  syscolGrayText,
  syscolBtnText,
  syscolInactiveCaptionText,
  syscolBtnHighlight,
  syscol3DDkShadow,
  syscol3DLight,
  syscolInfoText,
  syscolInfoBk,
  syscolHotLight,
  syscolGradientActiveCaption,
  syscolGradientInactiveCaption,
  syscolMenuHighlight,
  syscolMenuBar
};
SKARVEL_DESCRIBE_ENUM(TSystemColor, "syscol", (syscolScrollBar), (syscolBackground), (syscolActiveCaption),
                      (syscolInactiveCaption), (syscolMenu), (syscolWindow), (syscolWindowFrame), (syscolMenuText),
                      (syscolWindowText), (syscolCaptionText), (syscolActiveBorder), (syscolInactiveBorder),
                      (syscolAppWorkSpace), (syscolHighlight), (syscolHighlightText), (syscolBtnFace),
                      (syscolBtnShadow), (syscolGrayText), (syscolBtnText), (syscolInactiveCaptionText),
                      (syscolBtnHighlight), (syscol3DDkShadow), (syscol3DLight), (syscolInfoText), (syscolInfoBk),
                      (syscolHotLight), (syscolGradientActiveCaption), (syscolGradientInactiveCaption),
                      (syscolMenuHighlight), (syscolMenuBar))
constexpr int SYSTEM_COLOR_COUNT = syscolMenuBar + 1;
// The screen colour code of a system colour (top bit set, the system index below).
TColor SystemColorToColor(TSystemColor iColor);

// The widget style's colours; stored by the full value name ("scWindow").
enum TStyleColor : uint8_t {
  stcBorder,
  stcButtonDisabled,
  stcButtonFocused,
  stcButtonHot,
  stcButtonNormal,
  stcButtonPressed,
  stcCategoryButtons,
  stcCategoryButtonsGradientBase,
  stcCategoryButtonsGradientEnd,
  stcCategoryPanelGroup,
  stcComboBox,
  stcComboBoxDisabled,
  stcEdit,
  stcEditDisabled,
  stcGrid,
  stcGenericBackground,
  stcGenericGradientBase,
  stcGenericGradientEnd,
  stcHintGradientBase,
  stcHintGradientEnd,
  stcListBox,
  stcListBoxDisabled,
  stcListView,
  stcPanel,
  stcPanelDisabled,
  stcSplitter,
  stcToolBarGradientBase,
  stcToolBarGradientEnd,
  stcTreeView,
  stcWindow
};
constexpr int STYLE_COLOR_COUNT = stcWindow + 1;
// "scWindow" for stcWindow.
std::string StyleColorName(TStyleColor iColor);
// The style's font colours are not enumerated by this widget style: a name of
// that family is kept as an unresolved name (cmUnknown), which round-trips.
enum TStyleFont : uint8_t { sfNone };

using TColorPair = std::array<TColor, 2>;  // indexed by TSkinMode

struct TColorConfig {
  TColorMode Mode = cmFixed;
  TColor FixedColor = clNone;
  TColorPair FixedColorPair{clNone, clNone};
  TPredefinedColor PredefinedColor = pcLightRed;
  TSkinColor SkinColor = scButtonInactiveBackground;
  TStyleColor StyleColor = stcBorder;
  TStyleFont StyleFont = sfNone;
  TSystemColor SystemColor = syscolScrollBar;
  std::string UnknownValue;

  TColorConfig() = default;
  TColorConfig(TColor iColor) : Mode(cmFixed), FixedColor(iColor) {}
  TColorConfig(const TColorPair& iPair) : Mode(cmFixedPair), FixedColorPair(iPair) {}
  TColorConfig(TPredefinedColor iColor) : Mode(cmPredefinedColor), PredefinedColor(iColor) {}
  TColorConfig(TSkinColor iColor) : Mode(cmSkinColor), SkinColor(iColor) {}
  TColorConfig(TStyleColor iColor) : Mode(cmStyleColor), StyleColor(iColor) {}
  TColorConfig(TSystemColor iColor) : Mode(cmSystemColor), SystemColor(iColor) {}
  // Through FromString; an empty text gives the fixed colour clNone.
  TColorConfig(const std::string& iText);
  TColorConfig(const char* iText) : TColorConfig(std::string(iText)) {}

  // False and unchanged for an empty text.
  bool FromString(const std::string& iText);
  static TColorConfig NewFromString(const std::string& iText, const TColorConfig& iDefault);
  std::string ToString() const;

  // Equal when the same mode holds the same value (other fields are ignored).
  bool operator==(const TColorConfig& iOther) const;
};

// A skin's colours: every skin colour for both modes, and named custom colours
// (each itself a colour configuration, resolved again).
struct TSkinColorTable {
  std::array<TColorPair, SKIN_COLOR_COUNT> SkinColors{};
  std::map<std::string, TColorConfig> CustomColors;  // by exact name
};

// The screen colour of a configuration in one mode: fixed colours as they are
// (system codes turned into RGB), pairs by mode, the palette, the table's skin
// colours, style and system colours from the desktop; an unknown name through
// the table's custom colours (black when there is none, or when names refer
// to each other in a circle).
TColor GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode, const TSkinColorTable& iSkin);
TColorPair GetEffectiveColors(const TColorConfig& iConfig, const TSkinColorTable& iSkin);

// What resolves colours for drawing: the skin manager of a running program,
// or a palette of its own.
class ISkinColors {
public:
  virtual ~ISkinColors() = default;
  // The screen colour for the current mode.
  virtual TColor GetEffectiveColor(const TColorConfig& iConfig) = 0;
  // The screen colours for the light and the dark mode.
  virtual TColorPair GetEffectiveColors(const TColorConfig& iConfig) = 0;
  // The names of the skin's custom colours, in natural order.
  virtual std::vector<std::string> GetCustomColors() = 0;
};
using ISkinColorsPtr = std::shared_ptr<ISkinColors>;

class TSkinPalette final : public ISkinColors {
public:
  TSkinColorTable Table;
  TSkinMode Mode = smLight;
  TColor GetEffectiveColor(const TColorConfig& iConfig) override {
    return GetEffectiveColorForMode(iConfig, Mode, Table);
  }
  TColorPair GetEffectiveColors(const TColorConfig& iConfig) override {
    return skarvel::GetEffectiveColors(iConfig, Table);
  }
  std::vector<std::string> GetCustomColors() override;
};

struct TFontConfig {
  std::string Name;
  int Size = 0;  // points
  TFontStyles Style = 0;
  TColorConfig Color;

  // Keys iPrefix + "FontName", "FontSize", "FontStyle", "FontColor"; what is
  // missing (or an empty colour) keeps the current value.
  void Load(const IConfigValuesPtr& iValues, const std::string& iPrefix);
};

}  // namespace skarvel
