// The colours of the navigation-pane host: the light and dark defaults, the
// skin keys of the section "Browser" in their order, and what the pane then
// paints (read back from its pixels).
#include <QHeaderView>
#include <QFontMetrics>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>

#include <fstream>

#include "BrowserTestSupport.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel::test {
namespace {

// The tests go from the colour table outward: NavPaneColors is first called directly on a local
// skin manager fed with text, then whole widgets are built on an instance whose skin.ini is
// written in Configure(), and last the mode is switched under an open pane. The widget tests let
// events run before they grab pixels or compare row heights. These two colours are passed in as
// the window and its text. They are just off white and black, so a field copied from an argument
// can be told from a fixed 0xFFFFFF.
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
  // These defaults derive from another field or from an argument, so they are compared with that
  // source and not with a number.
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
  // In dark mode the header and hot-track fonts take the window colour, while the other two take
  // the window text. A fixed white would fail here, as WINDOW is 0xFEFEFE.
  EXPECT_EQ(dark.HeaderFont, WINDOW);
  EXPECT_EQ(dark.NavPanelHotTrackFont, WINDOW);
  EXPECT_EQ(dark.NavPanelFont, WINDOW_TEXT);
  EXPECT_EQ(dark.DividerFont, WINDOW_TEXT);
}

TEST(NavigationPaneColors, SkinKeysSetBothEndsAndTheSingleEndsComeLater) {
  struct TCase {
    const char* Section;
    // A pointer to member lets one loop check a different field in each case.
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
    // Each case gets its own manager, so no key carries over from the case before. In the fifth
    // case ButtonColorFrom stands above ButtonColor in the text and still wins: the result is
    // 0x605040, not 0x302010, so the order of the lines does not decide.
    TSkinManager skin;
    skin.LoadFromText(std::string("[Browser]\n") + c.Section + "\n");
    EXPECT_EQ(NavPaneColors(skin, WINDOW, WINDOW_TEXT).*c.Field, c.Expected) << c.Section;
  }
}

class NavigationPaneSkinTest : public BrowserFixture {
 protected:
  // The plain keys colour both ends of a gradient, so a sampled pixel does not depend on its place
  // along it. The four colours differ, which ties each pixel to one key. The temporary stream
  // closes at the end of the statement, and the file is complete by then.
  void Configure() override {
    std::ofstream(fRoot / "config" / "skin.ini")
        << "[Browser]\nHeaderColor=#204080\nButtonColor=#306030\nButtonSelectedColor=#C02020\nFrameColor=#00FF00\n";
  }
};

TEST_F(NavigationPaneSkinTest, ThePanePaintsTheSkinsColours) {
  TNewBrowserHostForm host(nullptr, Instance(), {});
  host.AddBrowser(new TClockBrowserForm(nullptr, Instance(), {}));
  host.AddBrowser(new TCommentViewerBrowserForm(nullptr, Instance(), {}));
  // The second page is made active so that button 0 shows the normal colour and button 1 the
  // selected one.
  host.SetIndex(1);
  host.resize(300, 500);
  host.show();
  ASSERT_TRUE(Settle([] { return true; }));
  // Coordinates are relative to the grabbed widget, and name() gives lower-case hex, hence
  // "#c02020" below for the key's "#C02020".
  auto pixel = [](QWidget& iWidget, int iX, int iY) { return iWidget.grab().toImage().pixelColor(iX, iY).name().toStdString(); };
  EXPECT_EQ(pixel(*host.Header(), 2, 2), "#204080");
  EXPECT_EQ(pixel(*host.PageButton(0), host.PageButton(0)->width() - 3, 3), "#306030");
  EXPECT_EQ(pixel(*host.PageButton(1), host.PageButton(1)->width() - 3, 3), "#c02020") << "the active page's button";
  // One pixel up and left of the header's corner, in the host's coordinates: a header at (1, 1)
  // gives (0, 0). A header flush with the host's corner would give a point outside the image and
  // fail the check.
  const QPoint corner = host.Header()->mapTo(&host, QPoint(0, 0)) - QPoint(1, 1);
  EXPECT_EQ(pixel(host, corner.x(), corner.y()), "#00ff00") << "the frame around the pane";
}

// A browser's list takes the tree keys of the skin section "Browser": its
// background, the selection colours, the font and its colour, and the row
// height, which follows the font when the skin names none.
class BrowserListSkinTest : public BrowserFixture {
 protected:
  void Configure() override { WriteSkin("NodeHeight=30\n"); }
  // Replaces the whole file, so a later call with an empty string drops NodeHeight and keeps the
  // shared keys. Those end with a line break, which lets iMore start a line of its own, still
  // inside the section.
  void WriteSkin(const std::string& iMore) {
    std::ofstream(fRoot / "config" / "skin.ini")
        << "[Browser]\nBackgroundColor=#102030\nFocusedSelectionColor=#C02020\nUnfocusedSelectionColor=#20A040\n"
           "DisabledColor=#808000\nFontSize=15\nFontStyle=B\nFontColor=#F0E0A0\n"
        << iMore;
  }
};

TEST_F(BrowserListSkinTest, TheListTakesTheSkinsColoursFontAndRowHeight) {
  IPlaylistPtr bin = Instance().GetRecycleBin();
  ASSERT_TRUE(bin);
  // Every insert goes to position 0, ahead of the earlier ones. The checks below address rows by
  // number only, so they do not depend on which name is where.
  for (const char* name : {"a-jingle.wav", "b-song.wav", "c-promo.wav"}) bin->InsertFile(0, Folder() + name, {});
  TRecycleBinBrowserForm browser(nullptr, Instance(), {});
  browser.resize(320, 400);
  browser.show();
  QTreeView& tree = *browser.View();
  // Row 1 is selected next, which needs the rows to be in the model already.
  ASSERT_TRUE(Settle([&] { return tree.model()->rowCount() == 3; }));
  tree.selectionModel()->select(tree.model()->index(1, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The focused selection colour is painted only in an active window with the focus on the list;
  // otherwise the pixel check below would meet the unfocused #20a040.
  browser.activateWindow();
  tree.setFocus();
  DrainEvents();
  const QPalette palette = tree.palette();
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight).name().toStdString(), "#c02020");
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight).name().toStdString(), "#20a040");
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text).name().toStdString(), "#808000");
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text).name().toStdString(), "#f0e0a0");
  EXPECT_EQ(tree.font().pointSize(), 15);
  EXPECT_TRUE(tree.font().bold());
  EXPECT_EQ(tree.visualRect(tree.model()->index(0, colTitle)).height(), 30);

  // The viewport is grabbed, not the tree, because visualRect() answers in viewport coordinates.
  // With rows of 30 pixels starting at 0, row 2 ends at y = 89 and the background is sampled at y
  // = 99.
  const QImage shot = tree.viewport()->grab().toImage();
  const QRect second = tree.visualRect(tree.model()->index(1, colTitle));
  EXPECT_EQ(shot.pixelColor(shot.width() - 3, tree.visualRect(tree.model()->index(2, colTitle)).bottom() + 10).name().toStdString(),
            "#102030")
      << "the background below the rows";
  EXPECT_EQ(shot.pixelColor(shot.width() - 3, second.center().y()).name().toStdString(), "#c02020")
      << "the selected row of the focused list";
  // The font's colour is what the texts are drawn in: the last row's pixels
  // hold it where the title stands.
  const QRect title = tree.visualRect(tree.model()->index(2, colTitle)).intersected(shot.rect());
  // One exact match is enough, since smoothed glyph edges blend with the background. Row 2 is not
  // the selected one, so its text keeps the normal font colour.
  bool textInFontColour = false;
  for (int x = title.left(); x <= title.right() && !textInFontColour; ++x)
    for (int y = title.top(); y <= title.bottom() && !textInFontColour; ++y)
      textInFontColour = shot.pixelColor(x, y).name() == "#f0e0a0";
  EXPECT_TRUE(textInFontColour);

  // Without "NodeHeight" the rows are the font's height and seven pixels.
  WriteSkin("");
  // The open list has to pick up the rewritten file through the reload; no new browser is made. A
  // font height of 25, for example, would then give rows of 32 pixels.
  GetInstanceSkinManager(Instance())->Reload();
  const int expected = QFontMetrics(tree.font()).height() + 7;
  ASSERT_TRUE(Settle([&] { return tree.visualRect(tree.model()->index(0, colTitle)).height() == expected; }))
      << tree.visualRect(tree.model()->index(0, colTitle)).height() << " px rows, " << expected << " expected";
}

// The Recycle Bin pane follows the skin when the dark mode is switched on while
// it is open, as every other panel does: its header, its page button, its list
// and the list's texts.
class BrowserPaneDarkModeTest : public BrowserFixture {
 protected:
  // Light mode is restored while the instance still exists, before the base class tears down. This
  // also runs when an ASSERT has ended the test early.
  void TearDown() override {
    GetInstanceSkinManager(Instance())->SetMode(smLight);
    Settle([] { return true; });
    BrowserFixture::TearDown();
  }
};

TEST_F(BrowserPaneDarkModeTest, TheRecycleBinPaneTurnsDarkWithTheSkin) {
  IPlaylistPtr bin = Instance().GetRecycleBin();
  ASSERT_TRUE(bin);
  bin->InsertFile(0, Folder() + "a-jingle.wav", {});
  TNewBrowserHostForm host(nullptr, Instance(), {});
  auto* browser = new TRecycleBinBrowserForm(nullptr, Instance(), {});
  host.AddBrowser(browser);
  host.resize(300, 500);
  host.show();
  ASSERT_TRUE(Settle([] { return true; }));
  // The pixel is packed with red in the low byte, the 0xBBGGRR order of TColor: #204080 becomes
  // 0x804020.
  auto brightness = [](QWidget& iWidget, QPoint iAt) {
    const QColor c = iWidget.grab().toImage().pixelColor(iAt);
    return GetColorBrightness(static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16)));
  };
  QTreeView& tree = *browser->View();
  const QPoint header(2, 2);
  const QPoint button(host.PageButton(0)->width() - 3, 3);
  // The bottom right corner of the list, far below its single row. All the sample points are taken
  // before the switch and reused after it, so they rely on the sizes staying the same.
  const QPoint listBelowRows(tree.viewport()->width() - 3, tree.viewport()->height() - 3);
  // Without this check a pane that was dark from the start would pass everything below.
  ASSERT_GT(brightness(*host.Header(), header), 100.0f) << "light to begin with";

  GetInstanceSkinManager(Instance())->SetMode(smDark);
  // Only the header is waited for. The page button, the list and its header are then read once, so
  // they must have turned dark by the same moment.
  ASSERT_TRUE(Settle([&] { return brightness(*host.Header(), header) < 100.0f; })) << "the pane's header stayed light";
  EXPECT_LT(brightness(*host.PageButton(0), button), 100.0f) << "the page button";
  EXPECT_LT(brightness(*tree.viewport(), listBelowRows), 100.0f) << "the list";
  EXPECT_LT(brightness(*tree.header(), QPoint(tree.header()->width() - 3, 3)), 100.0f) << "the list's header";
  const QColor text = tree.palette().color(QPalette::Text);
  const QColor base = tree.palette().color(QPalette::Base);
  // The gap is measured without a sign on a scale of 0 to 255: text at 230 on a base of 40 gives
  // 190 and passes. That the list itself is dark comes from the viewport pixel above.
  EXPECT_GT(std::abs(text.lightness() - base.lightness()), 120) << "the list's texts stand light on it";
}

}  // namespace
}  // namespace skarvel::test
