/*
 * Turns configured colour text into a TColorConfig and, at drawing time, into a screen colour for
 * the light or the dark look. FromString picks the mode from the text, ToString writes it back,
 * and ColorConfigResolve follows the mode to a colour, with style and system colours going through
 * SystemColorForMode. Custom names stay text until then, so the skin table passed at that moment
 * decides them. The name and colour tables are indexed by enum ordinal, so their order must follow
 * the enums in the header.
 */
#include "GUI/Framework/ColorConfig.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {

// Indexed by TStyleColor: entry 29, "scWindow", is stcWindow. The names share the "sc" prefix with
// the TSkinColor keys, which FromString tries first, so a name present in both would be read as a
// skin colour.
constexpr std::string_view kColorConfigStyleNames[STYLE_COLOR_COUNT] = {"scBorder",
                                                                        "scButtonDisabled",
                                                                        "scButtonFocused",
                                                                        "scButtonHot",
                                                                        "scButtonNormal",
                                                                        "scButtonPressed",
                                                                        "scCategoryButtons",
                                                                        "scCategoryButtonsGradientBase",
                                                                        "scCategoryButtonsGradientEnd",
                                                                        "scCategoryPanelGroup",
                                                                        "scComboBox",
                                                                        "scComboBoxDisabled",
                                                                        "scEdit",
                                                                        "scEditDisabled",
                                                                        "scGrid",
                                                                        "scGenericBackground",
                                                                        "scGenericGradientBase",
                                                                        "scGenericGradientEnd",
                                                                        "scHintGradientBase",
                                                                        "scHintGradientEnd",
                                                                        "scListBox",
                                                                        "scListBoxDisabled",
                                                                        "scListView",
                                                                        "scPanel",
                                                                        "scPanelDisabled",
                                                                        "scSplitter",
                                                                        "scToolBarGradientBase",
                                                                        "scToolBarGradientEnd",
                                                                        "scTreeView",
                                                                        "scWindow"};

// The desktop draws its widget style from the system colours, so each style
// colour stands for the system colour of the same surface.
constexpr TSystemColor kColorConfigStyleSurfaces[STYLE_COLOR_COUNT] = {
    syscolWindowFrame, syscolBtnFace, syscolBtnFace, syscolBtnHighlight, syscolBtnFace, syscolBtnShadow,
    syscolBtnFace,     syscolBtnFace, syscolBtnFace, syscolBtnFace,      syscolWindow,  syscolBtnFace,
    syscolWindow,      syscolBtnFace, syscolWindow,  syscolBtnFace,      syscolBtnFace, syscolBtnFace,
    syscolInfoBk,      syscolInfoBk,  syscolWindow,  syscolBtnFace,      syscolWindow,  syscolBtnFace,
    syscolBtnFace,     syscolBtnFace, syscolBtnFace, syscolBtnFace,      syscolWindow,  syscolWindow};

// The system colours in dark mode: the surfaces of the dark palette the
// windows take in that mode (window #37474F, lists #263238, white text,
// selection #708090), so that a colour named after a surface follows the
// mode as the toolkit's own widgets do.
constexpr TColor DarkRGB(uint32_t iRGB) { return ((iRGB >> 16) & 0xFF) | (iRGB & 0xFF00) | ((iRGB & 0xFF) << 16); }
// Indexed by TSystemColor, not by the system index. DarkRGB swaps red and blue because TColor
// keeps red in the low byte: 0x37474F is stored as 0x4F4737.
constexpr TColor kDarkSystemColors[SYSTEM_COLOR_COUNT] = {
    DarkRGB(0x45555C),  // ScrollBar
    DarkRGB(0x263238),  // Background
    DarkRGB(0x37474F),  // ActiveCaption
    DarkRGB(0x2A353B),  // InactiveCaption
    DarkRGB(0x37474F),  // Menu
    DarkRGB(0x263238),  // Window
    DarkRGB(0x101010),  // WindowFrame
    DarkRGB(0xFFFFFF),  // MenuText
    DarkRGB(0xFFFFFF),  // WindowText
    DarkRGB(0xFFFFFF),  // CaptionText
    DarkRGB(0x45555C),  // ActiveBorder
    DarkRGB(0x37474F),  // InactiveBorder
    DarkRGB(0x2A353B),  // AppWorkSpace
    DarkRGB(0x708090),  // Highlight
    DarkRGB(0xFFFFFF),  // HighlightText
    DarkRGB(0x37474F),  // BtnFace
    DarkRGB(0x263238),  // BtnShadow
    DarkRGB(0x9AA4AA),  // GrayText
    DarkRGB(0xFFFFFF),  // BtnText
    DarkRGB(0xB0BAC0),  // InactiveCaptionText
    DarkRGB(0x55656C),  // BtnHighlight
    DarkRGB(0x101010),  // 3DDkShadow
    DarkRGB(0x45555C),  // 3DLight
    DarkRGB(0xFFFFFF),  // InfoText
    DarkRGB(0x45555C),  // InfoBk
    DarkRGB(0x66B3FF),  // HotLight
    DarkRGB(0x37474F),  // GradientActiveCaption
    DarkRGB(0x2A353B),  // GradientInactiveCaption
    DarkRGB(0x708090),  // MenuHighlight
    DarkRGB(0x37474F),  // MenuBar
};

// The desktop's text colour a style font colour's name stands for: caption
// and button texts by their element, every other element's as window text.
std::optional<TSystemColor> StyleFontTextColor(const std::string& iName) {
  // The prefix may be in either case, but a capital must follow it, so "sfEditText" passes while
  // an ordinary word such as "soft" or "sfumato" is no style font name.
  if (iName.size() < 3 || (iName[0] != 's' && iName[0] != 'S') || (iName[1] != 'f' && iName[1] != 'F') ||
      !std::isupper(static_cast<unsigned char>(iName[2])))
    return std::nullopt;
  // Unlike the prefix, the element name is matched by exact case, and only its beginning counts:
  // "sfButtonTextHot" gives the button text colour.
  if (iName.compare(2, 7, "Caption") == 0) return syscolCaptionText;
  if (iName.compare(2, 6, "Button") == 0) return syscolBtnText;
  return syscolWindowText;
}

// Dark mode reads the fixed table above; light mode asks the desktop through the system colour
// code, so it follows the user's own colour scheme.
TColor SystemColorForMode(TSystemColor iColor, TSkinMode iMode) {
  if (iMode == smDark && iColor < SYSTEM_COLOR_COUNT) return kDarkSystemColors[iColor];
  return ColorToRGB(SystemColorToColor(iColor));
}

// Needs exactly one comma, light half first; blanks around either half are trimmed. When only the
// dark half fails, oPair may already hold the light one, so it counts only after a true result.
bool ColorConfigTryPair(const std::string& iText, TColorPair& oPair) {
  const size_t comma = iText.find(',');
  if (comma == std::string::npos || iText.find(',', comma + 1) != std::string::npos) return false;
  return TryHTMLToColor(Trim(iText.substr(0, comma)), oPair[smLight]) &&
         TryHTMLToColor(Trim(iText.substr(comma + 1)), oPair[smDark]);
}

// E follows from the field passed in, so the same call in FromString tries a different enumeration
// each time.
template <class E>
bool ColorConfigTryKey(const std::string& iText, E& oValue) {
  return TEnum<E>::TryFromKey(iText, oValue);
}

}  // namespace

TColor SystemColorToColor(TSystemColor iColor) {
  // Ordinals from syscolHotLight on are shifted by one to step over the gap: syscolInfoBk stays
  // 24, syscolHotLight (25) becomes 26 and syscolMenuBar (29) becomes 30. ColorConfigResolve
  // undoes this shift, so the two must change together.
  const uint32_t index = iColor < syscolHotLight ? uint32_t(iColor) : iColor + 1u;  // the system has no colour 25
  return 0xFF000000u | index;
}

std::string StyleColorName(TStyleColor iColor) { return std::string(kColorConfigStyleNames[iColor]); }

TColorConfig::TColorConfig(const std::string& iText) {
  if (!FromString(iText)) *this = TColorConfig(clNone);
}

// Tries the readings in a fixed order, and the first that fits sets the mode. Text that fits none
// is still accepted as cmUnknown, so false means empty text and nothing else.
bool TColorConfig::FromString(const std::string& iText) {
  if (iText.empty()) return false;
  // Built apart and moved in at the end, so iText may even refer to this object's own
  // UnknownValue.
  TColorConfig result;
  TColor color;
  TColorPair pair;
  int32_t number;
  if (TryHTMLToColor(iText, color)) {
    result = TColorConfig(color);
  } else if (ColorConfigTryPair(iText, pair)) {
    result = TColorConfig(pair);
  } else if (ColorConfigTryKey(iText, result.PredefinedColor)) {
    result.Mode = cmPredefinedColor;
  } else if (ColorConfigTryKey(iText, result.SkinColor)) {
    result.Mode = cmSkinColor;
  } else if (ColorConfigTryKey(iText, result.SystemColor)) {
    result.Mode = cmSystemColor;
  } else if (TryStrToInt32(iText, number)) {
    // A negative number becomes a colour code with its top bits set: -16777211 is 0xFF000005,
    // which ColorConfigResolve treats as syscolWindow.
    result = TColorConfig(static_cast<TColor>(number));
  } else {
    // The text is kept verbatim first, and a style name found below replaces the whole result.
    // That match ignores case, so "SCWINDOW" is written back as "scWindow".
    result.Mode = cmUnknown;
    result.UnknownValue = iText;
    for (int i = 0; i < STYLE_COLOR_COUNT; ++i)
      if (SameTextASCII(iText, kColorConfigStyleNames[i])) {
        result = TColorConfig(static_cast<TStyleColor>(i));
        break;
      }
  }
  *this = std::move(result);
  return true;
}

// iDefault survives only an empty text; an unrecognised name replaces it as cmUnknown.
TColorConfig TColorConfig::NewFromString(const std::string& iText, const TColorConfig& iDefault) {
  TColorConfig result = iDefault;
  result.FromString(iText);
  return result;
}

std::string TColorConfig::ToString() const {
  switch (Mode) {
    case cmFixed:
      return ColorToHTML(FixedColor);
    case cmFixedPair:
      // Light before dark, the order ColorConfigTryPair reads.
      return ColorToHTML(FixedColorPair[smLight]) + "," + ColorToHTML(FixedColorPair[smDark]);
    case cmPredefinedColor:
      return TEnum<TPredefinedColor>::ToKey(PredefinedColor);
    case cmSkinColor:
      return TEnum<TSkinColor>::ToKey(SkinColor);
    case cmStyleColor:
      return StyleColorName(StyleColor);
    case cmSystemColor:
      return TEnum<TSystemColor>::ToKey(SystemColor);
    case cmStyleFont:
    case cmUnknown:
      break;
  }
  return UnknownValue;
}

// Compares the configuration, not the colour it resolves to: the fixed code 0xFF000005 and
// syscolWindow draw alike but are unequal.
bool TColorConfig::operator==(const TColorConfig& iOther) const {
  if (Mode != iOther.Mode) return false;
  switch (Mode) {
    case cmFixed:
      return FixedColor == iOther.FixedColor;
    case cmFixedPair:
      return FixedColorPair == iOther.FixedColorPair;
    case cmPredefinedColor:
      return PredefinedColor == iOther.PredefinedColor;
    case cmSkinColor:
      return SkinColor == iOther.SkinColor;
    case cmStyleColor:
      return StyleColor == iOther.StyleColor;
    case cmStyleFont:
      return StyleFont == iOther.StyleFont;
    case cmSystemColor:
      return SystemColor == iOther.SystemColor;
    case cmUnknown:
      break;
  }
  return UnknownValue == iOther.UnknownValue;
}

namespace {

// ioVisited holds the custom names already followed in this resolution. Cases that leave the
// switch by break end in black.
TColor ColorConfigResolve(const TColorConfig& iConfig, TSkinMode iMode, const TSkinColorTable& iSkin,
                          std::set<std::string>& ioVisited) {
  switch (iConfig.Mode) {
    case cmFixed:
      // clNone is returned as it is, ahead of the system code test and the RGB conversion, so
      // callers can still recognise it.
      if (iConfig.FixedColor == clNone) return clNone;
      // A system colour's code follows the mode as the system colour does.
      if ((iConfig.FixedColor & 0xFF000000u) == 0xFF000000u) {
        const uint32_t index = iConfig.FixedColor & 0xFFu;  // the system has no colour 25
        // Reverses SystemColorToColor: 5 stays 5, 26 becomes 25 and 30 becomes 29, the last
        // ordinal. Index 25 and those above 30 have no TSystemColor and go to ColorToRGB below.
        if (index != 25 && index <= SYSTEM_COLOR_COUNT)
          return SystemColorForMode(static_cast<TSystemColor>(index < 25 ? index : index - 1), iMode);
      }
      return ColorToRGB(iConfig.FixedColor);
    case cmFixedPair:
      return ColorToRGB(iConfig.FixedColorPair[iMode]);
    case cmPredefinedColor:
      // Palette colours are the same in both modes.
      return PredefinedColorToColor(iConfig.PredefinedColor);
    case cmSkinColor:
      return ColorToRGB(iSkin.SkinColors[iConfig.SkinColor][iMode]);
    case cmStyleColor:
      return SystemColorForMode(kColorConfigStyleSurfaces[iConfig.StyleColor], iMode);
    case cmSystemColor:
      return SystemColorForMode(iConfig.SystemColor, iMode);
    case cmStyleFont:
      break;
    case cmUnknown: {
      // The skin's table is asked first, so a skin can define a custom colour under an "sf" name
      // and override the desktop's text colour.
      const auto custom = iSkin.CustomColors.find(iConfig.UnknownValue);
      if (custom == iSkin.CustomColors.end()) {
        // A style font colour ("sf" and its element's name): the desktop's
        // text colour of that kind, which follows the mode.
        if (const auto text = StyleFontTextColor(iConfig.UnknownValue)) return SystemColorForMode(*text, iMode);
        break;
      }
      // A name met for the second time closes a circle: with A set to B and B set to A, the third
      // step finds A already present and gives black instead of recursing without end.
      if (!ioVisited.insert(iConfig.UnknownValue).second) break;
      return ColorConfigResolve(custom->second, iMode, iSkin, ioVisited);
    }
  }
  return RGBToColor(0, 0, 0);
}

}  // namespace

TColor GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode, const TSkinColorTable& iSkin) {
  // Each call starts with an empty set. Sharing one between the light and dark calls would make
  // every custom name look circular in the second.
  std::set<std::string> visited;
  return ColorConfigResolve(iConfig, iMode, iSkin, visited);
}

TColorPair GetEffectiveColors(const TColorConfig& iConfig, const TSkinColorTable& iSkin) {
  // The order must match TSkinMode, which indexes the pair.
  return {GetEffectiveColorForMode(iConfig, smLight, iSkin), GetEffectiveColorForMode(iConfig, smDark, iSkin)};
}

std::vector<std::string> TSkinPalette::GetCustomColors() {
  std::vector<std::string> names;
  for (const auto& entry : Table.CustomColors) names.push_back(entry.first);
  // The map orders names by character, which puts "Deck 10" before "Deck 2"; natural order puts 2
  // first.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  return names;
}

// The current values serve as defaults, so loading several prefixes in turn layers them. A colour
// text that is not empty does replace Color, even when its name is unknown.
void TFontConfig::Load(const IConfigValuesPtr& iValues, const std::string& iPrefix) {
  Name = iValues->ReadString(iPrefix + "FontName", Name);
  Size = iValues->ReadInteger(iPrefix + "FontSize", Size);
  Style = StrToFontStylesDef(iValues->ReadString(iPrefix + "FontStyle", ""), Style);
  Color.FromString(iValues->ReadString(iPrefix + "FontColor", ""));
}

}  // namespace skarvel
