/*
 * Fills the colour, font and size tables of the cart skin and the tab skin in two steps:
 * LoadDefaults, which the constructors run, gives the entries a value, then LoadSkin replaces
 * those the configuration names. LoadSkin falls back on the current value, so several loads can be
 * stacked, while a later LoadDefaults discards them. The cart colours default to named skin
 * colours instead of fixed values, and AddCartwallSkinColors supplies a light and dark pair for
 * each of those names.
 */
#include "modules/Cartwall/GUI/CartwallSkin.h"

namespace skarvel {

void TCartwallSkin::LoadDefaults() {
  Colors = {TColorConfig(RGBToColor(0x10, 0x10, 0x10)), TColorConfig(RGBToColor(0xFF, 0xFF, 0xFF)),
            TColorConfig(pcRed), TColorConfig(pcBlack)};
  // The entries follow the order of TCartwallPlayerStateCategory, so a new category needs its
  // place in both lists. Index 4, cpscFlashEOF, takes the inactive colour here.
  const std::array<TColorConfig, CARTWALL_CATEGORY_COUNT> on = {
      scCartwallPlayerActive,   scCartwallPlayerInactive, scCartwallPlayerSelected, scCartwallPlayerDisabled,
      scCartwallPlayerInactive, scCartwallBackground,     scCartwallGrid};
  // Active, inactive and flashing carts all take the disabled colour in this table; only a
  // selected cart stands out.
  const std::array<TColorConfig, CARTWALL_CATEGORY_COUNT> off = {
      scCartwallPlayerDisabled, scCartwallPlayerDisabled, scCartwallPlayerSelected, scCartwallPlayerDisabled,
      scCartwallPlayerDisabled, scCartwallBackground,     scCartwallGrid};
  // A copy of the first table in which just the active cart differs.
  std::array<TColorConfig, CARTWALL_CATEGORY_COUNT> pfl = on;
  pfl[cpscActivePlayer] = scCartwallPlayerPFL;
  // The outer index is the on-air mode, in the order of its enum; the fourth mode shares the
  // colours of the first.
  PlayerColors = {on, off, pfl, on};
  Dimensions = {4, 128};
  for (TFontConfig& font : Fonts) {
    font.Name = "Tahoma";
    font.Style = 1;  // bold
    font.Color = TColorConfig(RGBToColor(0, 0, 0));
  }
  Fonts[cfIndex].Size = 12;
  Fonts[cfTitle].Size = 10;
  Fonts[cfTime].Size = 12;
  ProgressBarSkin = TProgressBarSkin::CreateDefault();
}

void TCartwallSkin::LoadSkin(const IConfigValuesPtr& iValues) {
  if (!iValues) return;
  // Empty text counts as no value, so a key that is present but blank does not reach FromString.
  auto color = [&](const std::string& iKey, TColorConfig& ioColor) {
    const std::string text = iValues->ReadString(iKey, "");
    if (!text.empty()) ioColor.FromString(text);
  };
  for (int c = 0; c < static_cast<int>(Colors.size()); ++c)
    color(TEnum<TCartwallColor>::ToKey(static_cast<TCartwallColor>(c)) + "Color", Colors[static_cast<size_t>(c)]);
  // Each colour is read twice, and the order decides: the key without a mode, such as
  // "ActivePlayerColor", sets the category in every mode, then the same key with the mode's name
  // in front overrides it for that mode alone. Swapping the two reads would let the general key
  // win.
  for (int m = 0; m < CARTWALL_MODE_COUNT; ++m)
    for (int c = 0; c < CARTWALL_CATEGORY_COUNT; ++c) {
      const std::string category = TEnum<TCartwallPlayerStateCategory>::ToKey(static_cast<TCartwallPlayerStateCategory>(c));
      TColorConfig& target = PlayerColors[static_cast<size_t>(m)][static_cast<size_t>(c)];
      color(category + "Color", target);
      color(TEnum<TCartwallOnAirMode>::ToKey(static_cast<TCartwallOnAirMode>(m)) + category + "Color", target);
    }
  Dimensions[cdIconMargin] = iValues->ReadInteger("IconMargin", Dimensions[cdIconMargin]);
  Dimensions[cdInverseFontColorThreshold] =
      iValues->ReadInteger("InverseFontColorThreshold", Dimensions[cdInverseFontColorThreshold]);
  for (int f = 0; f < static_cast<int>(Fonts.size()); ++f)
    Fonts[static_cast<size_t>(f)].Load(iValues, TEnum<TCartwallFont>::ToKey(static_cast<TCartwallFont>(f)));
  ProgressBarSkin.LoadSkin(*iValues, "ProgressBar");
}

void AddCartwallSkinColors(TSkinColorTable& ioTable) {
  // Assigns the entry, so a colour already in the table under that name is replaced; call this
  // before adding colours that should win.
  auto set = [&](TSkinColor iColor, TColor iLight, TColor iDark) { ioTable.SkinColors[iColor] = {iLight, iDark}; };
  set(scCartwallPlayerActive, RGBToColor(0xE7, 0x4C, 0x3C), RGBToColor(0xC0, 0x39, 0x2B));
  set(scCartwallPlayerInactive, RGBToColor(0xD5, 0xDB, 0xDF), RGBToColor(0x34, 0x49, 0x5E));
  set(scCartwallPlayerPFL, RGBToColor(0xF1, 0xC4, 0x0F), RGBToColor(0xF3, 0x9C, 0x12));
  set(scCartwallPlayerDisabled, RGBToColor(0x95, 0xA5, 0xA6), RGBToColor(0x2C, 0x3E, 0x50));
  set(scCartwallPlayerSelected, RGBToColor(0x34, 0x98, 0xDB), RGBToColor(0x29, 0x80, 0xB9));
  set(scCartwallBackground, RGBToColor(0xEC, 0xF0, 0xF1), RGBToColor(0x18, 0x23, 0x2E));
  set(scCartwallGrid, RGBToColor(0xBD, 0xC3, 0xC7), RGBToColor(0x7F, 0x8C, 0x8D));
  set(scProgressBarIdle, RGBToColor(0xEC, 0xF0, 0xF1), RGBToColor(0x2C, 0x3E, 0x50));
  set(scProgressBarBorder, RGBToColor(0x34, 0x49, 0x5E), RGBToColor(0x95, 0xA5, 0xA6));
  set(scProgressBarIdleBorder, RGBToColor(0x95, 0xA5, 0xA6), RGBToColor(0x34, 0x49, 0x5E));
  set(scProgressBarElapsed, RGBToColor(0x2C, 0x3E, 0x50), RGBToColor(0xEC, 0xF0, 0xF1));
  set(scProgressBarRemain, RGBToColor(0xFF, 0xFF, 0xFF), RGBToColor(0x18, 0x23, 0x2E));
  set(scProgressBarOutro, RGBToColor(0xF3, 0x9C, 0x12), RGBToColor(0xD3, 0x54, 0x00));
  set(scProgressBarRamp1, RGBToColor(0x2E, 0xCC, 0x71), RGBToColor(0x27, 0xAE, 0x60));
  set(scProgressBarRamp2, RGBToColor(0xF1, 0xC4, 0x0F), RGBToColor(0xF3, 0x9C, 0x12));
  set(scProgressBarRamp3, RGBToColor(0xE7, 0x4C, 0x3C), RGBToColor(0xC0, 0x39, 0x2B));
  set(scProgressBarElapsedRamp, RGBToColor(0x27, 0xAE, 0x60), RGBToColor(0x1E, 0x84, 0x49));
  set(scWaveformInactive, RGBToColor(0xBD, 0xC3, 0xC7), RGBToColor(0x34, 0x49, 0x5E));
  set(scWaveformInactiveBorder, RGBToColor(0x95, 0xA5, 0xA6), RGBToColor(0x2C, 0x3E, 0x50));
  set(scWaveformBackground, RGBToColor(0xFF, 0xFF, 0xFF), RGBToColor(0x18, 0x23, 0x2E));
  set(scWaveformNormal, RGBToColor(0x29, 0x80, 0xB9), RGBToColor(0x34, 0x98, 0xDB));
  set(scWaveformFocused, RGBToColor(0x34, 0x98, 0xDB), RGBToColor(0x5D, 0xAD, 0xE2));
  set(scWaveformCue, RGBToColor(0xE6, 0x7E, 0x22), RGBToColor(0xE6, 0x7E, 0x22));
  set(scWaveformPlayed, RGBToColor(0x7F, 0x8C, 0x8D), RGBToColor(0x7F, 0x8C, 0x8D));
  set(scWaveformCueData, RGBToColor(0x8E, 0x44, 0xAD), RGBToColor(0x9B, 0x59, 0xB6));
  set(scWaveformPosition, RGBToColor(0xE7, 0x4C, 0x3C), RGBToColor(0xE7, 0x4C, 0x3C));
  set(scWaveformTimeline, RGBToColor(0x2C, 0x3E, 0x50), RGBToColor(0xEC, 0xF0, 0xF1));
  set(scWaveformTimelineBackground, RGBToColor(0xEC, 0xF0, 0xF1), RGBToColor(0x2C, 0x3E, 0x50));
}

void TCartwallTabSkin::LoadDefaults(TSkinMode iMode) {
  Height = 0;
  Font = TFontConfig{"Tahoma", 8, 0, TColorConfig(TColor(0x000000))};
  const TColor white = 0xFFFFFF, black = 0x000000, gray = 0x808080;
  const bool dark = iMode == smDark;
  // In dark mode the active tab has the same colour as the row's background, set below, and so
  // merges with it.
  Colors[ctcTabActive] = dark ? TColorConfig(TColor(0x4F4737)) : TColorConfig(white);
  Colors[ctcTabHot] = dark ? TColorConfig(TColor(0x3B352A)) : TColorConfig(white);
  // Copies the hot colour, so it has to come after that assignment. In light mode all three tab
  // states end up white with equal text, borders and outlines.
  Colors[ctcTabInActive] = Colors[ctcTabHot];
  for (TCartwallTabColor text : {ctcTxtActive, ctcTxtHot, ctcTxtInActive})
    Colors[text] = TColorConfig(dark ? white : black);
  for (TCartwallTabColor border : {ctcBrdActive, ctcBrdHot, ctcBrdInActive}) Colors[border] = TColorConfig(black);
  for (TCartwallTabColor line : {ctcBrdBottom, ctcOutActive, ctcOutHot, ctcOutInActive}) Colors[line] = TColorConfig(gray);
  Colors[ctcBackground] = dark ? TColorConfig(TColor(0x4F4737)) : TColorConfig(syscolBtnFace);
}

void TCartwallTabSkin::LoadSkin(const IConfigValuesPtr& iValues, const std::string& iPrefix) {
  if (!iValues) return;
  Height = iValues->ReadInteger(iPrefix + "Height", Height);
  Font.Load(iValues, iPrefix);
  // The bound is the last enumerator, which also sizes Colors; a colour added after ctcOutInActive
  // must move both.
  for (int c = 0; c <= ctcOutInActive; ++c) {
    const std::string key = iPrefix + "Color" + TEnum<TCartwallTabColor>::ToKey(static_cast<TCartwallTabColor>(c));
    // The present colour is handed over as the fallback for a key that reads as empty.
    Colors[static_cast<size_t>(c)] = TColorConfig::NewFromString(iValues->ReadString(key, ""), Colors[static_cast<size_t>(c)]);
  }
}

}  // namespace skarvel
