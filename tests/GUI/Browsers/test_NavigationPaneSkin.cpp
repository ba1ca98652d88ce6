// The colours of the navigation-pane host: the light and dark defaults, the
// skin keys of the section "Browser" in their order, and what the pane then
// paints (read back from its pixels).
#include <QLabel>
#include <QToolButton>

#include <fstream>

#include "BrowserTestSupport.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel::test {
namespace {

constexpr TColor WINDOW = 0xFEFEFE;
constexpr TColor WINDOW_TEXT = 0x010101;

TEST(NavigationPaneColors, DefaultsFollowTheSkinMode) {
  TSkinManager skin;
  skin.LoadFromText("");
  TNavPaneColors light = NavPaneColors(skin, WINDOW, WINDOW_TEXT);
  EXPECT_EQ(light.ButtonSelectedFrom, 0xF0CAA6u);
  EXPECT_EQ(light.ButtonHotFrom, 0xF0CAA6u);
  EXPECT_EQ(light.Frame, 0xA6A595u);
  EXPECT_EQ(light.HeaderFrom, 0x8D8C7Fu);
  EXPECT_EQ(light.HeaderFont, 0xFFFFFFu);
  EXPECT_EQ(light.SplitterFrom, light.ButtonFrom);
  EXPECT_EQ(light.ToolPanelFrom, WINDOW);
  EXPECT_EQ(light.ButtonTo, light.ButtonFrom) << "gradients start flat";

  skin.SetMode(smDark);
  skin.LoadFromText("");
  TNavPaneColors dark = NavPaneColors(skin, WINDOW, WINDOW_TEXT);
  EXPECT_EQ(dark.ButtonFrom, 0x4F4737u);
  EXPECT_EQ(dark.ButtonSelectedFrom, 0x3B352Au);
  EXPECT_EQ(dark.HeaderFrom, 0x3B352Au);
  EXPECT_EQ(dark.ButtonHotFrom, 0xC68284u);
  EXPECT_EQ(dark.Frame, 0x848484u);
  EXPECT_EQ(dark.HeaderFont, WINDOW);
  EXPECT_EQ(dark.NavPanelHotTrackFont, WINDOW);
  EXPECT_EQ(dark.NavPanelFont, WINDOW_TEXT);
  EXPECT_EQ(dark.DividerFont, WINDOW_TEXT);
}

TEST(NavigationPaneColors, SkinKeysSetBothEndsAndTheSingleEndsComeLater) {
  struct TCase {
    const char* Section;
    TColor TNavPaneColors::* Field;
    TColor Expected;
  };
  // Colours as the skin stores them, 0xBBGGRR: "#102030" is 0x302010.
  const TCase cases[] = {
      {"ButtonColor=#102030", &TNavPaneColors::ButtonFrom, 0x302010},
      {"ButtonColor=#102030", &TNavPaneColors::ButtonTo, 0x302010},
      {"ButtonColor=#102030\nButtonColorTo=#405060", &TNavPaneColors::ButtonTo, 0x605040},
      {"ButtonColor=#102030\nButtonColorTo=#405060", &TNavPaneColors::ButtonFrom, 0x302010},
      {"ButtonColorFrom=#405060\nButtonColor=#102030", &TNavPaneColors::ButtonFrom, 0x605040},
      {"HeaderColor=#A0B0C0", &TNavPaneColors::HeaderTo, 0xC0B0A0},
      {"SplitterColorTo=#010203", &TNavPaneColors::SplitterTo, 0x030201},
      {"ToolPanelHeaderColor=#0A0B0C", &TNavPaneColors::ToolPanelHeaderFrom, 0x0C0B0A},
      {"FrameColor=#FF0000", &TNavPaneColors::Frame, 0x0000FF},
      {"HeaderFontColor=#00FF00", &TNavPaneColors::HeaderFont, 0x00FF00},
      {"NavPanelHotTrackFontColor=#0000FF", &TNavPaneColors::NavPanelHotTrackFont, 0xFF0000},
      {"DividerFontColor=#123456", &TNavPaneColors::DividerFont, 0x563412},
  };
  for (const TCase& c : cases) {
    TSkinManager skin;
    skin.LoadFromText(std::string("[Browser]\n") + c.Section + "\n");
    EXPECT_EQ(NavPaneColors(skin, WINDOW, WINDOW_TEXT).*c.Field, c.Expected) << c.Section;
  }
}

class NavigationPaneSkinTest : public BrowserFixture {
 protected:
  void Configure() override {
    std::ofstream(fRoot / "config" / "skin.ini")
        << "[Browser]\nHeaderColor=#204080\nButtonColor=#306030\nButtonSelectedColor=#C02020\nFrameColor=#00FF00\n";
  }
};

TEST_F(NavigationPaneSkinTest, ThePanePaintsTheSkinsColours) {
  TNewBrowserHostForm host(nullptr, Instance(), {});
  host.AddBrowser(new TClockBrowserForm(nullptr, Instance(), {}));
  host.AddBrowser(new TCommentViewerBrowserForm(nullptr, Instance(), {}));
  host.SetIndex(1);
  host.resize(300, 500);
  host.show();
  ASSERT_TRUE(Settle([] { return true; }));
  auto pixel = [](QWidget& iWidget, int iX, int iY) { return iWidget.grab().toImage().pixelColor(iX, iY).name().toStdString(); };
  EXPECT_EQ(pixel(*host.Header(), 2, 2), "#204080");
  EXPECT_EQ(pixel(*host.PageButton(0), host.PageButton(0)->width() - 3, 3), "#306030");
  EXPECT_EQ(pixel(*host.PageButton(1), host.PageButton(1)->width() - 3, 3), "#c02020") << "the active page's button";
  const QPoint corner = host.Header()->mapTo(&host, QPoint(0, 0)) - QPoint(1, 1);
  EXPECT_EQ(pixel(host, corner.x(), corner.y()), "#00ff00") << "the frame around the pane";
}

}  // namespace
}  // namespace skarvel::test
