/*
 * Drives a button skin through its ways in: settings, prefixed skin values, remote commands and
 * direct edits of its state configurations. The skin keeps one configuration per combination of
 * enabled and active, and these ways in all end in the same configurations, which the tests read
 * back. Colours stay symbolic in the skin until HandleButton resolves them through the shared
 * palette and writes them to a button, so it is called again after the button or the mode changes.
 * Each test starts with a fresh palette and skin.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/SKButton.h"

namespace skarvel {
namespace {

class ButtonSkinTest : public ::testing::Test {
protected:
  // The first component carries the colour's index and the third the mode, so (scButtonBorder, 0,
  // 2) can only be the border colour of the dark mode.
  ButtonSkinTest() : fPalette(std::make_shared<TSkinPalette>()), fSkin(fPalette) {
    for (int c = 0; c < SKIN_COLOR_COUNT; ++c)  // every skin colour distinct in both modes
      fPalette->Table.SkinColors[c] = {RGBToColor(c, 0, 1), RGBToColor(c, 0, 2)};
  }
  static IConfigValuesPtr Values(std::initializer_list<std::pair<const char*, const char*>> iPairs) {
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const auto& [key, value] : iPairs) values->WriteString(key, value);
    return values;
  }
  // Must stay declared before fSkin: members are built in declaration order, and the skin's
  // constructor receives this pointer. Sharing it lets a test switch the mode after the skin
  // exists.
  std::shared_ptr<TSkinPalette> fPalette;
  TSKButtonSkin fSkin;
};

// The first argument is enabled, the second active.
TEST_F(ButtonSkinTest, StateFollowsEnabledAndActive) {
  EXPECT_EQ(bsActive, TSKButtonSkin::StateFor(true, true));
  EXPECT_EQ(bsInactive, TSKButtonSkin::StateFor(true, false));
  EXPECT_EQ(bsDisabled, TSKButtonSkin::StateFor(false, false));
  EXPECT_EQ(bsDisabledActive, TSKButtonSkin::StateFor(false, true));
}

TEST_F(ButtonSkinTest, DefaultsFollowTheSkinColours) {
  EXPECT_EQ(TColorConfig(scButtonBorder), fSkin.BorderColor);
  EXPECT_EQ(TColorConfig(scButtonDisabledActiveBackground), fSkin.GetStateConfig(bsDisabledActive).Color);
  EXPECT_EQ(TColorConfig(scButtonDisabledActiveBackground), fSkin.GetStateConfig(bsDisabledActive).GradientColor);
  EXPECT_EQ(TColorConfig(scButtonActiveText), fSkin.GetStateConfig(bsActive).FontColor);
  EXPECT_EQ("Tahoma", fSkin.GetStateConfig(bsInactive).FontName);
  EXPECT_EQ(14, fSkin.GetStateConfig(bsInactive).FontSize);
}

TEST_F(ButtonSkinTest, AppliesTheStateResolvedInTheCurrentMode) {
  TSKButton button;
  button.show();
  // Set on the active state alone, so the last check shows that applying another state also clears
  // the gradient on the button.
  fSkin.GetStateConfig(bsActive).UseGradient = true;
  fSkin.GetStateConfig(bsActive).FontStyle = fsBold;
  // The caller passes only the active flag; whether the button is enabled is taken from the button
  // itself.
  fSkin.HandleButton(button, true);
  EXPECT_EQ(RGBToColor(scButtonActiveBackground, 0, 1), button.Color);
  EXPECT_EQ(RGBToColor(scButtonActiveText, 0, 1), button.FontColor);
  EXPECT_EQ(RGBToColor(scButtonBorder, 0, 1), button.BorderColor);
  EXPECT_TRUE(button.UseGradient);
  EXPECT_TRUE(button.font().bold());
  fPalette->Mode = smDark;  // no reload: colours resolve when applied
  button.setEnabled(false);
  fSkin.HandleButton(button, false);
  EXPECT_EQ(RGBToColor(scButtonDisabledInactiveBackground, 0, 2), button.Color);
  EXPECT_FALSE(button.UseGradient);
}

TEST_F(ButtonSkinTest, HoverFrameOnlyOnEnabledButtons) {
  TSKButton button;
  button.show();
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  // sendEvent delivers before it returns, so the hover state can be checked at once without a real
  // pointer.
  QApplication::sendEvent(&button, &enter);
  ASSERT_TRUE(button.MouseInControl());
  fSkin.HandleButton(button, false);
  EXPECT_EQ(RGBToColor(scButtonBorderHover, 0, 1), button.BorderColor);
  // The test sends no leave event, so disabling alone brings back the plain border.
  button.setEnabled(false);
  fSkin.HandleButton(button, false);
  EXPECT_EQ(RGBToColor(scButtonBorder, 0, 1), button.BorderColor);
}

TEST_F(ButtonSkinTest, LoadSkinSharesPrefixValuesAndOverridesPerState) {
  // "BtnColor" reaches all four states, then "BtnActiveColor" replaces it for the active one only;
  // the disabled active state keeps #202020.
  fSkin.LoadSkin(Values({{"BtnColor", "#202020"},
                         {"BtnActiveColor", "#00FF00"},
                         {"BtnFontName", "Arial"},
                         {"OtherColor", "#FFFFFF"}}),
                 "Btn");
  EXPECT_EQ(TColorConfig("#202020"), fSkin.GetStateConfig(bsInactive).Color);
  EXPECT_EQ(TColorConfig("#00FF00"), fSkin.GetStateConfig(bsActive).Color);
  EXPECT_EQ(TColorConfig("#202020"), fSkin.GetStateConfig(bsDisabled).Color);
  EXPECT_EQ(TColorConfig("#202020"), fSkin.GetStateConfig(bsDisabledActive).Color);
  EXPECT_EQ("Arial", fSkin.GetStateConfig(bsDisabledActive).FontName);
  // The later prefix wins: "Btn" gives #111111, then "Big" gives #222222. The shared value also
  // replaces the active state's earlier #00FF00.
  fSkin.LoadSkinWithPrefixes(Values({{"BtnColor", "#111111"}, {"BigColor", "#222222"}}), {"Btn", "Big"});
  EXPECT_EQ(TColorConfig("#222222"), fSkin.GetStateConfig(bsActive).Color);
}

TEST_F(ButtonSkinTest, SetConfigKeepsColoursThatAreEmpty) {
  fSkin.GetStateConfig(bsInactive).Color = TColorConfig("Red");
  // Only what is given changes: the active font size has no key here and stays 14.
  fSkin.SetConfig(Values({{"InactiveColor", ""}, {"InactiveFontSize", "20"}, {"ActiveFontStyle", "BI"}}));
  EXPECT_EQ(TColorConfig(pcRed), fSkin.GetStateConfig(bsInactive).Color);
  EXPECT_EQ(20, fSkin.GetStateConfig(bsInactive).FontSize);
  EXPECT_EQ(14, fSkin.GetStateConfig(bsActive).FontSize);
  EXPECT_EQ(fsBold | fsItalic, fSkin.GetStateConfig(bsActive).FontStyle);
}

TEST_F(ButtonSkinTest, ConfigRoundTripReproducesEveryField) {
  fSkin.HoverBorderColor = TColorConfig("#FFFFFF,#101010");
  // Values derive from the state's number so that swapped states would show: state 3 gets "Font3",
  // size 12, bold with italic, and a gradient.
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    TSKButtonSkinStateConfig& state = fSkin.GetStateConfig(static_cast<TButtonState>(s));
    state.Color = TColorConfig(RGBToColor(s, 1, 2));
    state.GradientColor = TColorConfig("MyAccent");
    state.FontName = "Font" + std::to_string(s);
    state.FontSize = 9 + s;
    state.FontStyle = static_cast<TFontStyles>(s);
    state.FontColor = TColorConfig(syscolHighlight);
    state.UseGradient = s % 2 == 1;
  }
  // Starts from the defaults, so the values set above can only arrive through the configuration.
  TSKButtonSkin copy(fPalette);
  copy.SetConfig(fSkin.GetConfig());
  EXPECT_EQ(fSkin.BorderColor, copy.BorderColor);
  EXPECT_EQ(fSkin.HoverBorderColor, copy.HoverBorderColor);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    const auto& a = fSkin.GetStateConfig(static_cast<TButtonState>(s));
    const auto& b = copy.GetStateConfig(static_cast<TButtonState>(s));
    EXPECT_EQ(a.Color, b.Color);
    EXPECT_EQ(a.GradientColor, b.GradientColor);
    EXPECT_EQ(a.FontName, b.FontName);
    EXPECT_EQ(a.FontSize, b.FontSize);
    EXPECT_EQ(a.FontStyle, b.FontStyle);
    EXPECT_EQ(a.FontColor, b.FontColor);
    EXPECT_EQ(a.UseGradient, b.UseGradient);
  }
}

TEST_F(ButtonSkinTest, CommandsChangeOnlyTheNamedState) {
  // The state names contain one another: "DISABLEDACTIVE" ends in "ACTIVE" and starts with
  // "DISABLED", so a loose match would change the wrong state.
  EXPECT_TRUE(fSkin.ExecuteCommand("DISABLEDACTIVEFONTNAME Arial", ""));
  EXPECT_EQ("Arial", fSkin.GetStateConfig(bsDisabledActive).FontName);
  EXPECT_EQ("Tahoma", fSkin.GetStateConfig(bsDisabled).FontName);
  EXPECT_EQ("Tahoma", fSkin.GetStateConfig(bsActive).FontName);
  EXPECT_TRUE(fSkin.ExecuteCommand("INACTIVEFONTSIZE 12", ""));
  EXPECT_EQ(12, fSkin.GetStateConfig(bsInactive).FontSize);
  EXPECT_EQ(14, fSkin.GetStateConfig(bsActive).FontSize);
  // The second argument is a prefix expected before the state's name. The style is a sum of flags:
  // 5 is 1 for bold plus 4 for underline.
  EXPECT_TRUE(fSkin.ExecuteCommand("PLAYERACTIVEFONTSTYLE 5", "PLAYER"));
  EXPECT_EQ(fsBold | fsUnderline, fSkin.GetStateConfig(bsActive).FontStyle);
  EXPECT_TRUE(fSkin.ExecuteCommand("ACTIVEFONTCOLOR #00ff00", ""));
  EXPECT_EQ(TColorConfig("#00FF00"), fSkin.GetStateConfig(bsActive).FontColor);
  EXPECT_FALSE(fSkin.ExecuteCommand("activefontsize 30", ""));  // commands are matched with their letter case
  EXPECT_FALSE(fSkin.ExecuteCommand("ACTIVEFONTCOLOR red", ""));
  // a remote control's number beyond range changes nothing instead of throwing
  EXPECT_FALSE(fSkin.ExecuteCommand("ACTIVEFONTSIZE 99999999999999999999", ""));
  EXPECT_EQ(14, fSkin.GetStateConfig(bsActive).FontSize);
}

TEST_F(ButtonSkinTest, MaxFontHeightIsTheLargestStateFont) {
  const int normal = fSkin.GetMaxFontHeight();
  EXPECT_GT(normal, 0);
  // A disabled state counts too. 40 against 14 is nearly three times, so the factor of 2 leaves
  // room for differences in font metrics.
  fSkin.GetStateConfig(bsDisabled).FontSize = 40;
  EXPECT_GT(fSkin.GetMaxFontHeight(), normal * 2);
}

}  // namespace
}  // namespace skarvel
