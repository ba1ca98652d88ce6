/*
 * Checks how a colour configuration is read from text, written back and turned into the colour
 * shown on screen, and how a font configuration is loaded. Text passes through FromString, which
 * picks a mode and fills the value that belongs to it, and ToString gives the normalised form.
 * GetEffectiveColors and GetEffectiveColorForMode then resolve that value for the light or dark
 * mode, taking skin and custom colours from a TSkinColorTable. The tests share no state, since
 * each builds its own configuration and table.
 */
#include <gtest/gtest.h>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ColorConfig.h"

namespace skarvel {
namespace {

struct ColorTextCase {
  const char* Text;
  TColorMode Mode;
  // The normalised text, which may differ from the input in case, spacing or notation.
  const char* WrittenBack;
};

class ColorConfigText : public ::testing::TestWithParam<ColorTextCase> {};

// FromString returns true even for text it can't classify: such text gets cmUnknown and is written
// back as it came, so no setting is lost by loading and saving.
TEST_P(ColorConfigText, ParsesToModeAndWritesBack) {
  TColorConfig config;
  ASSERT_TRUE(config.FromString(GetParam().Text));
  EXPECT_EQ(GetParam().Mode, config.Mode);
  EXPECT_EQ(GetParam().WrittenBack, config.ToString());
}

// A short form fills only the high half of each channel, so "#0F0" becomes 00 F0 00 and not 00 FF
// 00. Numbers hold red in the lowest byte: 255 is 0x0000FF and is written "#FF0000", while
// "$FF0000" is blue. Three colours are one too many for a pair and end as cmUnknown.
INSTANTIATE_TEST_SUITE_P(
    Forms, ColorConfigText,
    ::testing::Values(ColorTextCase{"#00FF00", cmFixed, "#00FF00"}, ColorTextCase{"#0F0", cmFixed, "#00F000"},
                      ColorTextCase{"#FFFFFF,#202020", cmFixedPair, "#FFFFFF,#202020"},
                      ColorTextCase{" #FFFFFF ,\t#202020 ", cmFixedPair, "#FFFFFF,#202020"},
                      ColorTextCase{"#FFFFFF,#202020,#000000", cmUnknown, "#FFFFFF,#202020,#000000"},
                      ColorTextCase{"red", cmPredefinedColor, "Red"},
                      ColorTextCase{"ButtonActiveText", cmSkinColor, "ButtonActiveText"},
                      ColorTextCase{"scWindow", cmStyleColor, "scWindow"},
                      ColorTextCase{"BtnFace", cmSystemColor, "BtnFace"},
                      ColorTextCase{"3DDkShadow", cmSystemColor, "3DDkShadow"},
                      ColorTextCase{"255", cmFixed, "#FF0000"}, ColorTextCase{"$FF0000", cmFixed, "#0000FF"},
                      // a system colour code is written as the RGB value in use (button face)
                      ColorTextCase{"-16777201", cmFixed, "#F0F0F0"},
                      ColorTextCase{"MyAccent", cmUnknown, "MyAccent"}));

TEST(ColorConfig, FixedFormsGiveTheExactScreenColours) {
  EXPECT_EQ(RGBToColor(0, 0xFF, 0), TColorConfig("#00FF00").FixedColor);
  EXPECT_EQ(RGBToColor(0xF0, 0x80, 0), TColorConfig("#F80").FixedColor);
  EXPECT_EQ(0x0000FFu, TColorConfig("255").FixedColor);
  // As an unsigned 32-bit value -16777201 is 0xFF00000F. The number is kept as it is here and
  // becomes an RGB value only when written or resolved.
  EXPECT_EQ(0xFF00000Fu, TColorConfig("-16777201").FixedColor);
  const TColorConfig pair("#FFFFFF,#202020");
  EXPECT_EQ(RGBToColor(0xFF, 0xFF, 0xFF), pair.FixedColorPair[smLight]);
  EXPECT_EQ(RGBToColor(0x20, 0x20, 0x20), pair.FixedColorPair[smDark]);
  // Names are matched without regard to case.
  EXPECT_EQ(pcRed, TColorConfig("RED").PredefinedColor);
  EXPECT_EQ(scButtonActiveText, TColorConfig("ButtonActiveText").SkinColor);
  EXPECT_EQ(syscolBtnFace, TColorConfig("BtnFace").SystemColor);
}

// Empty text is no colour. FromString reports false and changes nothing, NewFromString takes the
// given default, and the constructor, having neither, ends at clNone, which is written as empty
// text again.
TEST(ColorConfig, EmptyTextKeepsTheConfigurationOrGivesTheDefault) {
  TColorConfig config("Blue");
  EXPECT_FALSE(config.FromString(""));
  EXPECT_EQ(TColorConfig(pcBlue), config);
  EXPECT_EQ(TColorConfig(scCartwallGrid), TColorConfig::NewFromString("", scCartwallGrid));
  EXPECT_EQ(TColorConfig(pcGreen), TColorConfig::NewFromString("green", scCartwallGrid));
  const TColorConfig none("");
  EXPECT_EQ(cmFixed, none.Mode);
  EXPECT_EQ(clNone, none.FixedColor);
  EXPECT_EQ("", none.ToString());
}

// A code is 0xFF000000 plus the Windows colour index. Nothing uses index 0x19, so the colours
// after InfoBk (0x18) continue at 0x1A; counting straight on would shift them by one.
TEST(ColorConfig, SystemColourCodesSkipTheMissingIndex) {
  EXPECT_EQ(0xFF000000u, SystemColorToColor(syscolScrollBar));
  EXPECT_EQ(0xFF000018u, SystemColorToColor(syscolInfoBk));
  EXPECT_EQ(0xFF00001Au, SystemColorToColor(syscolHotLight));
  EXPECT_EQ(0xFF00001Eu, SystemColorToColor(syscolMenuBar));
}

TEST(ColorConfig, EffectiveColoursFollowTheMode) {
  TSkinColorTable skin;
  skin.SkinColors[scButtonBorder] = {RGBToColor(1, 2, 3), RGBToColor(4, 5, 6)};
  skin.CustomColors["MyAccent"] = TColorConfig("#FFFFFF,#101010");
  skin.CustomColors["Alias"] = TColorConfig("MyAccent");
  // Refers to itself, so looking it up must end by itself instead of recursing for ever.
  skin.CustomColors["Loop"] = TColorConfig("Loop");

  EXPECT_EQ((TColorPair{RGBToColor(0xFF, 0xFF, 0xFF), RGBToColor(0x20, 0x20, 0x20)}),
            GetEffectiveColors("#FFFFFF,#202020", skin));
  EXPECT_EQ((TColorPair{RGBToColor(1, 2, 3), RGBToColor(4, 5, 6)}), GetEffectiveColors(scButtonBorder, skin));
  EXPECT_EQ(RGBToColor(0xE7, 0x4C, 0x3C), GetEffectiveColorForMode(pcRed, smDark, skin));
  EXPECT_EQ(RGBToColor(0xF0, 0xF0, 0xF0), GetEffectiveColorForMode("BtnFace", smLight, skin));
  // Two steps: Alias leads to MyAccent, whose pair gives its second colour, 0x10 in each channel,
  // for the dark mode.
  EXPECT_EQ(RGBToColor(0x10, 0x10, 0x10), GetEffectiveColorForMode("Alias", smDark, skin));
  EXPECT_EQ(RGBToColor(0, 0, 0), GetEffectiveColorForMode("NoSuchName", smLight, skin));
  // A circular name ends at black, just as an unknown one does.
  EXPECT_EQ(RGBToColor(0, 0, 0), GetEffectiveColorForMode("Loop", smLight, skin));
}

// Colours named after a surface of the desktop (a system or style colour,
// or a system colour's code) follow the mode: dark surfaces and light text
// in the dark mode, the desktop's own colours in the light mode.
TEST(ColorConfig, SurfaceColoursFollowTheMode) {
  // An empty table is enough, because system colours don't come from the skin.
  EXPECT_EQ(RGBToColor(0xF0, 0xF0, 0xF0), GetEffectiveColorForMode(TColorConfig(syscolBtnFace), smLight, TSkinColorTable{}));
  TSkinColorTable skin;
  // Perceived brightness from 0 to 255, with red taken from the lowest byte; the button face
  // F0F0F0 gives 240.
  auto brightness = [](TColor iColor) {
    return 0.299 * (iColor & 0xFF) + 0.587 * ((iColor >> 8) & 0xFF) + 0.114 * ((iColor >> 16) & 0xFF);
  };
  const struct {
    const char* Name;
    TColorConfig Color;
    bool Text;  // a text colour: light in the dark mode
  } cases[] = {
      {"panel", TColorConfig(stcPanel), false},
      {"window", TColorConfig(syscolWindow), false},
      {"button face", TColorConfig(syscolBtnFace), false},
      {"button face by its code", TColorConfig(SystemColorToColor(syscolBtnFace)), false},
      {"window text", TColorConfig(syscolWindowText), true},
      {"button text by name", TColorConfig("BtnText"), true},
      // The style's font colours: the text colours they stand for, never black on a dark window.
      {"style window text", TColorConfig("sfWindowTextNormal"), true},
      {"style caption text", TColorConfig("sfCaptionTextNormal"), true},
      {"style button text", TColorConfig("sfButtonTextNormal"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TColor light = GetEffectiveColorForMode(c.Color, smLight, skin);
    const TColor dark = GetEffectiveColorForMode(c.Color, smDark, skin);
    // The limits 100 and 200 leave a wide gap, so a medium grey fails in either mode and the exact
    // shades may still change.
    if (c.Text) {
      EXPECT_LT(brightness(light), 100);
      EXPECT_GT(brightness(dark), 200);
    } else {
      EXPECT_GT(brightness(light), 200);
      EXPECT_LT(brightness(dark), 100);
    }
  }
}

// Load overwrites only what the values hold under the prefix. The style is replaced and not
// merged, so "IU" drops the bold set before.
TEST(FontConfig, LoadKeepsWhatIsMissing) {
  TFontConfig font{"Tahoma", 14, fsBold, TColorConfig(pcRed)};
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("BtnFontSize", "18");
  values->WriteString("BtnFontStyle", "IU");
  // An empty colour counts as missing: the red stays.
  values->WriteString("BtnFontColor", "");
  font.Load(values, "Btn");
  EXPECT_EQ("Tahoma", font.Name);
  EXPECT_EQ(18, font.Size);
  EXPECT_EQ(fsItalic | fsUnderline, font.Style);
  EXPECT_EQ(TColorConfig(pcRed), font.Color);
  values->WriteString("BtnFontColor", "ButtonBorder");
  values->WriteString("BtnFontName", "Arial");
  font.Load(values, "Btn");
  EXPECT_EQ("Arial", font.Name);
  EXPECT_EQ(TColorConfig(scButtonBorder), font.Color);
}

}  // namespace
}  // namespace skarvel
