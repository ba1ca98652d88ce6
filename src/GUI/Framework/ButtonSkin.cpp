/*
 * Holds the colours and fonts of four button states and copies the fitting one into a button when
 * it is painted. Loading works by overlay: each reader starts from the present values and replaces
 * what its input names, so the order of LoadDefaults, the skin loaders and ExecuteCommand decides
 * which value wins. GetConfig and SetConfig put the state's key in front of each state setting,
 * and LoadSkin adds a layer shared by all states beneath these.
 */
#include "GUI/Framework/ButtonSkin.h"

#include <QFont>
#include <QFontInfo>
#include <regex>

#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"

namespace skarvel {

namespace {

// Used both for painting and by GetMaxFontHeight, so the height measured belongs to the font the
// button gets.
QFont ButtonSkinFont(const TSKButtonSkinStateConfig& iState) {
  return FontToQFont(TFont{iState.FontName, iState.FontSize, iState.FontStyle, 0});
}

void ButtonSkinReadColor(const IConfigValuesPtr& iValues, const std::string& iKey, TColorConfig& ioColor) {
  // A missing key arrives as empty text, and the old colour survives because FromString is relied
  // on to leave it alone then.
  ioColor.FromString(iValues->ReadString(iKey, ""));
}

}  // namespace

// The key names must match those in SetConfig, or a saved setting would not be read back.
IConfigValuesPtr TSKButtonSkinStateConfig::GetConfig() const {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("Color", Color.ToString());
  values->WriteString("GradientColor", GradientColor.ToString());
  values->WriteString("FontName", FontName);
  values->WriteInteger("FontSize", FontSize);
  values->WriteString("FontStyle", FontStylesToStr(FontStyle));
  values->WriteString("FontColor", FontColor.ToString());
  values->WriteOnOff("UseGradient", UseGradient);
  return values;
}

void TSKButtonSkinStateConfig::SetConfig(const IConfigValuesPtr& iValues) {
  ButtonSkinReadColor(iValues, "Color", Color);
  ButtonSkinReadColor(iValues, "GradientColor", GradientColor);
  FontName = iValues->ReadString("FontName", FontName);
  FontSize = iValues->ReadInteger("FontSize", FontSize);
  // The present style is the fallback for StrToFontStylesDef, so an absent key does not reset it.
  FontStyle = StrToFontStylesDef(iValues->ReadString("FontStyle", ""), FontStyle);
  ButtonSkinReadColor(iValues, "FontColor", FontColor);
  UseGradient = iValues->ReadOnOff("UseGradient", UseGradient);
}

void TSKButtonSkinStateConfig::AssignFont(TSKCustomButtonBase& iButton, ISkinColors& iSkin) const {
  iButton.setFont(ButtonSkinFont(*this));
  iButton.FontColor = iSkin.GetEffectiveColor(FontColor);
}

TSKButtonSkin::TSKButtonSkin(ISkinColorsPtr iSkinColors) : fSkinColors(std::move(iSkinColors)) { LoadDefaults(); }

void TSKButtonSkin::LoadDefaults() {
  // Both tables are indexed by TButtonState and must follow its order: inactive, active, disabled,
  // disabled active.
  static constexpr TSkinColor faces[BUTTON_STATE_COUNT] = {scButtonInactiveBackground, scButtonActiveBackground,
                                                           scButtonDisabledInactiveBackground,
                                                           scButtonDisabledActiveBackground};
  static constexpr TSkinColor texts[BUTTON_STATE_COUNT] = {scButtonInactiveText, scButtonActiveText,
                                                           scButtonDisabledInactiveText, scButtonDisabledActiveText};
  BorderColor = scButtonBorder;
  HoverBorderColor = scButtonBorderHover;
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    // The reset comes first because it also clears the colours; it brings font name, size, style
    // and gradient flag back to the struct's initial values.
    fStates[s] = TSKButtonSkinStateConfig();
    // Both gradient ends start as the same colour, so switching UseGradient on shows no shading
    // until a GradientColor is set.
    fStates[s].Color = fStates[s].GradientColor = faces[s];
    fStates[s].FontColor = texts[s];
  }
}

// fSkinColors is not copied: this skin takes over the look but goes on resolving colours through
// its own source.
void TSKButtonSkin::Assign(const TSKButtonSkin& iOther) {
  BorderColor = iOther.BorderColor;
  HoverBorderColor = iOther.HoverBorderColor;
  fStates = iOther.fStates;
}

IConfigValuesPtr TSKButtonSkin::GetConfig() const {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("BorderColor", BorderColor.ToString());
  values->WriteString("HoverBorderColor", HoverBorderColor.ToString());
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    const std::string key = TEnum<TButtonState>::ToKey(static_cast<TButtonState>(s));
    const IConfigValuesPtr state = fStates[s].GetConfig();
    for (int i = 0; i < state->GetCount(); ++i)
      values->WriteString(key + state->GetName(i), state->GetValueFromIndex(i));
  }
  return values;
}

// Unlike LoadSkin there is no shared layer, so a bare "FontSize" has no effect here while
// "ActiveFontSize" does.
void TSKButtonSkin::SetConfig(const IConfigValuesPtr& iValues) {
  ButtonSkinReadColor(iValues, "BorderColor", BorderColor);
  ButtonSkinReadColor(iValues, "HoverBorderColor", HoverBorderColor);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    fStates[s].SetConfig(iValues->ReadValues(TEnum<TButtonState>::ToKey(static_cast<TButtonState>(s))));
}

void TSKButtonSkin::LoadSkin(const IConfigValuesPtr& iValues, const std::string& iPrefix) {
  const IConfigValuesPtr shared = iValues->ReadValues(iPrefix);
  ButtonSkinReadColor(shared, "BorderColor", BorderColor);
  ButtonSkinReadColor(shared, "HoverBorderColor", HoverBorderColor);
  // The shared values must go in before the state values. With FontSize=12 and ActiveFontSize=18
  // behind the prefix, all four states first get 12, then the active one gets 18; the other order
  // would end with 12 everywhere.
  for (auto& state : fStates) state.SetConfig(shared);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    fStates[s].SetConfig(shared->ReadValues(TEnum<TButtonState>::ToKey(static_cast<TButtonState>(s))));
}

void TSKButtonSkin::LoadSkinWithPrefixes(const IConfigValuesPtr& iValues, const std::vector<std::string>& iPrefixes) {
  // A shared key of a later prefix also replaces state values of an earlier one: if the first sets
  // ActiveFontSize=18 and the second FontSize=10, the active state ends with 10.
  for (const std::string& prefix : iPrefixes) LoadSkin(iValues, prefix);
}

TButtonState TSKButtonSkin::StateFor(bool iEnabled, bool iActive) {
  if (iEnabled) return iActive ? bsActive : bsInactive;
  return iActive ? bsDisabledActive : bsDisabled;
}

// Only the button's own fields are written, so it must run before the button draws with them. The
// state is chosen afresh at each call, which lets a change of enabled or active take effect at the
// next paint.
void TSKButtonSkin::HandleButton(TSKCustomButtonBase& iButton, bool iActive) const {
  const bool enabled = iButton.isEnabled();
  const TSKButtonSkinStateConfig& state = fStates[StateFor(enabled, iActive)];
  ISkinColors& skin = *fSkinColors;
  iButton.Color = skin.GetEffectiveColor(state.Color);
  // A disabled button keeps the normal border even under the mouse.
  iButton.BorderColor = skin.GetEffectiveColor(iButton.MouseInControl() && enabled ? HoverBorderColor : BorderColor);
  iButton.UseGradient = state.UseGradient;
  iButton.GradientColor = skin.GetEffectiveColor(state.GradientColor);
  state.AssignFont(iButton, skin);
}

int TSKButtonSkin::GetMaxFontHeight() const {
  int result = 0;
  // QFontInfo reports the font the system really picked, in pixels, which can differ from the
  // configured name and size.
  for (const auto& state : fStates) result = std::max(result, QFontInfo(ButtonSkinFont(state)).pixelSize());
  return result;
}

bool TSKButtonSkin::ExecuteCommand(const std::string& iCommand, const std::string& iPrefix) {
  bool changed = false;
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    TSKButtonSkinStateConfig& state = fStates[s];
    // State keys are upper-cased and the match is case-sensitive, so commands must arrive in
    // capitals. The leading "^" keeps "INACTIVEFONTSIZE 18" from also matching the ACTIVE head.
    // iPrefix enters the pattern unescaped, so characters special to regular expressions act as
    // such.
    const std::string head = "^" + iPrefix + UpperCaseASCII(TEnum<TButtonState>::ToKey(static_cast<TButtonState>(s)));
    std::smatch match;
    int32_t number;
    if (std::regex_search(iCommand, match, std::regex(head + "FONTNAME\\s+(.*)"))) {
      state.FontName = match[1];
    } else if (std::regex_search(iCommand, match, std::regex(head + "FONTSIZE\\s+(\\d+)"))) {
      // Commands come from remote controls: a number beyond range changes nothing.
      if (!TryStrToInt32(match[1], number)) continue;
      state.FontSize = number;
    } else if (std::regex_search(iCommand, match, std::regex(head + "FONTSTYLE\\s+(\\d+)"))) {
      if (!TryStrToInt32(match[1], number)) continue;
      // The mask drops bits that stand for none of the four styles.
      state.FontStyle = static_cast<TFontStyles>(number & (fsBold | fsItalic | fsUnderline | fsStrikeOut));
    } else if (std::regex_search(iCommand, match, std::regex(head + "FONTCOLOR\\s+(#[0-9a-fA-F]{6})"))) {
      // Exactly six hex digits after "#" are captured; with fewer, nothing matches and the state
      // stays as it is.
      state.FontColor = TColorConfig(match[1].str());
    } else {
      continue;
    }
    // Reached after any accepted command, even one that sets the value the state already had.
    changed = true;
  }
  return changed;
}

}  // namespace skarvel
