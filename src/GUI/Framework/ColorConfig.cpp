#include "GUI/Framework/ColorConfig.h"

#include <algorithm>
#include <set>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {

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

bool ColorConfigTryPair(const std::string& iText, TColorPair& oPair) {
  const size_t comma = iText.find(',');
  if (comma == std::string::npos || iText.find(',', comma + 1) != std::string::npos) return false;
  return TryHTMLToColor(Trim(iText.substr(0, comma)), oPair[smLight]) &&
         TryHTMLToColor(Trim(iText.substr(comma + 1)), oPair[smDark]);
}

template <class E>
bool ColorConfigTryKey(const std::string& iText, E& oValue) {
  return TEnum<E>::TryFromKey(iText, oValue);
}

}  // namespace

TColor SystemColorToColor(TSystemColor iColor) {
  const uint32_t index = iColor < syscolHotLight ? uint32_t(iColor) : iColor + 1u;  // the system has no colour 25
  return 0xFF000000u | index;
}

std::string StyleColorName(TStyleColor iColor) { return std::string(kColorConfigStyleNames[iColor]); }

TColorConfig::TColorConfig(const std::string& iText) {
  if (!FromString(iText)) *this = TColorConfig(clNone);
}

bool TColorConfig::FromString(const std::string& iText) {
  if (iText.empty()) return false;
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
    result = TColorConfig(static_cast<TColor>(number));
  } else {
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

TColor ColorConfigResolve(const TColorConfig& iConfig, TSkinMode iMode, const TSkinColorTable& iSkin,
                          std::set<std::string>& ioVisited) {
  switch (iConfig.Mode) {
    case cmFixed:
      return iConfig.FixedColor == clNone ? clNone : ColorToRGB(iConfig.FixedColor);
    case cmFixedPair:
      return ColorToRGB(iConfig.FixedColorPair[iMode]);
    case cmPredefinedColor:
      return PredefinedColorToColor(iConfig.PredefinedColor);
    case cmSkinColor:
      return ColorToRGB(iSkin.SkinColors[iConfig.SkinColor][iMode]);
    case cmStyleColor:
      return ColorToRGB(SystemColorToColor(kColorConfigStyleSurfaces[iConfig.StyleColor]));
    case cmSystemColor:
      return ColorToRGB(SystemColorToColor(iConfig.SystemColor));
    case cmStyleFont:
      break;
    case cmUnknown: {
      const auto custom = iSkin.CustomColors.find(iConfig.UnknownValue);
      if (custom == iSkin.CustomColors.end() || !ioVisited.insert(iConfig.UnknownValue).second) break;
      return ColorConfigResolve(custom->second, iMode, iSkin, ioVisited);
    }
  }
  return RGBToColor(0, 0, 0);
}

}  // namespace

TColor GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode, const TSkinColorTable& iSkin) {
  std::set<std::string> visited;
  return ColorConfigResolve(iConfig, iMode, iSkin, visited);
}

TColorPair GetEffectiveColors(const TColorConfig& iConfig, const TSkinColorTable& iSkin) {
  return {GetEffectiveColorForMode(iConfig, smLight, iSkin), GetEffectiveColorForMode(iConfig, smDark, iSkin)};
}

std::vector<std::string> TSkinPalette::GetCustomColors() {
  std::vector<std::string> names;
  for (const auto& entry : Table.CustomColors) names.push_back(entry.first);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  return names;
}

void TFontConfig::Load(const IConfigValuesPtr& iValues, const std::string& iPrefix) {
  Name = iValues->ReadString(iPrefix + "FontName", Name);
  Size = iValues->ReadInteger(iPrefix + "FontSize", Size);
  Style = StrToFontStylesDef(iValues->ReadString(iPrefix + "FontStyle", ""), Style);
  Color.FromString(iValues->ReadString(iPrefix + "FontColor", ""));
}

}  // namespace skarvel
