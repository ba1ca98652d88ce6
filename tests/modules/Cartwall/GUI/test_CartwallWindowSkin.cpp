// The cartwall window's own look: the page tabs' icons follow their pages'
// carts, and the skin's sections "Cartwall" (tabs, toolbar shown) and
// "CartwallToolbar" (button colours, captions, widths, margins, hidden buttons) reach the
// window; the tabs take the dark colours in the dark mode and outline each
// tab in the colour of its state.
#include <QLayout>
#include <QTabBar>
#include <QTest>

#include "CartwallWindowTestSupport.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/Modules.h"

namespace skarvel::test {

namespace {

// QIcon has no equality operator, so icons are compared as rendered 16x16 images, pixel by pixel.
QImage CartwallIconImage(const QIcon& iIcon) { return iIcon.pixmap(16, 16).toImage(); }

}  // namespace

class CartwallWindowSkinTest : public CartwallWindowFixture {
 protected:
  // GoogleTest builds a new fixture object for each test, so sections and mode set here don't leak
  // from one test to the next.
  std::shared_ptr<TSkinManager> fSkinManager = std::make_shared<TSkinManager>();
  // Fills only the skin manager. The tests call UseSkinManager afterwards to bring the values to
  // the window.
  void Section(const std::string& iName, const std::vector<std::pair<std::string, std::string>>& iValues) {
    auto values = TConfigStringList::Create();
    for (const auto& [key, value] : iValues) values->WriteString(key, value);
    fSkinManager->SetSection(iName, values);
  }
};

TEST_F(CartwallWindowSkinTest, ATabIsRedWhileACartOfItsPagePlays) {
  const QImage green = CartwallIconImage(TSVGCache::Instance().GetSVG("icons8", "record_2x_green", false)->Icon(16));
  const QImage red = CartwallIconImage(TSVGCache::Instance().GetSVG("icons8", "record_2x_red", false)->Icon(16));
  // If both icons rendered alike, for instance as two null images, the colour checks below would
  // prove nothing.
  ASSERT_NE(green, red);
  auto cart = AddCart(400, 5.0, {0, 0});
  // The second page holds no cart and serves as the control: its tab must stay green while the
  // first turns red.
  fCartwall->AddPage(false);
  Step();
  QTabBar* tabs = fWindow->Tabs();
  ASSERT_EQ(2, tabs->count());
  EXPECT_EQ(green, CartwallIconImage(tabs->tabIcon(0)));
  Player(cart)->Play();
  PlayFor(200);
  EXPECT_EQ(red, CartwallIconImage(tabs->tabIcon(0)));
  EXPECT_EQ(green, CartwallIconImage(tabs->tabIcon(1)));
  Player(cart)->Stop();
  Step();
  EXPECT_EQ(green, CartwallIconImage(tabs->tabIcon(0)));
}

TEST_F(CartwallWindowSkinTest, TheSkinsSectionsShapeTabsAndToolbar) {
  EXPECT_TRUE(fWindow->Toolbar()->isVisible());
  EXPECT_EQ("Tahoma", fWindow->TabSkin().Font.Name);
  Section("Cartwall", {{"ToolbarVisible", "off"}, {"TabHeight", "40"}, {"TabColorTabActive", "#112233"}});
  Section("CartwallToolbar",
          {{"OnAirButtonActiveColor", "#00FF00"}, {"NextButtonCaption", "GO"}, {"PFLButtonVisible", "off"}});
  fWindow->UseSkinManager(fSkinManager);
  Step();
  EXPECT_FALSE(fWindow->Toolbar()->isVisible());
  EXPECT_EQ(40, fWindow->TabSkin().Height);
  EXPECT_TRUE(fWindow->Tabs()->styleSheet().contains("#112233"));
  EXPECT_EQ("GO", fWindow->Button(ctbNext)->Caption().toStdString());
  // A button switched off in the skin is recognised by its maximum width of 0, not by isVisible().
  EXPECT_EQ(0, fWindow->Button(ctbPFL)->maximumWidth());
  // OnAirButtonActiveColor shows only in the active state, so the mode is switched on before the
  // colour is read.
  fCartwall->SetOnAirModeEx(oamOnAir, true);
  Step();
  EXPECT_EQ(TColor(0x00FF00), fWindow->Button(ctbOnAir)->Color);
  // Without the key the ON button is red when active.
  Section("CartwallToolbar", {});
  // On air is still set from above, so the button is active and the red comes from the built-in
  // default.
  fWindow->UseSkinManager(fSkinManager);
  Step();
  EXPECT_EQ(PredefinedColorToColor(pcRed), fWindow->Button(ctbOnAir)->Color);
}

TEST_F(CartwallWindowSkinTest, TheToolbarSectionSizesAndSpacesTheButtons) {
  fWindow->resize(1200, 500);
  fWindow->show();
  auto layOut = [&](std::vector<std::pair<std::string, std::string>> iValues) {
    Section("CartwallToolbar", std::move(iValues));
    fWindow->UseSkinManager(fSkinManager);
    Step();
    // Qt lays out lazily. Activating the layout here applies pending changes at once, so x() and
    // width() don't read old geometry.
    fWindow->Toolbar()->layout()->activate();
  };
  auto x = [&](TCartwallToolbarButton iButton) { return fWindow->Button(iButton)->geometry().x(); };
  auto width = [&](TCartwallToolbarButton iButton) { return fWindow->Button(iButton)->width(); };

  // Built in: image buttons 40 wide, "Close Page" and "Design Mode" with room to their right.
  layOut({});
  EXPECT_EQ(40, width(ctbNewPage));
  EXPECT_EQ(x(ctbNewPage) + 40, x(ctbOpenPage));
  EXPECT_EQ(x(ctbClosePage) + 40 + 4, x(ctbDesignMode));
  EXPECT_EQ(80, width(ctbNext));

  // The general keys hold for every button, a button's own key before them.
  layOut({{"ButtonWidth", "50"},
          {"NextButtonWidth", "120"},
          {"NewPageButtonMarginLeft", "10"},
          {"NewPageButtonMarginRight", "6"},
          {"ButtonMarginTop", "3"}});
  EXPECT_EQ(50, width(ctbNewPage));
  EXPECT_EQ(50, width(ctbOnAir));
  EXPECT_EQ(120, width(ctbNext));
  // Margins of neighbouring buttons add up: 50 for the menu button, 4 to its right, then the 10 of
  // NewPageButtonMarginLeft, so the next button starts 64 further on.
  EXPECT_EQ(x(ctbMenu) + 50 + 4 + 10, x(ctbNewPage));
  EXPECT_EQ(x(ctbNewPage) + 50 + 6, x(ctbOpenPage));
  EXPECT_EQ(fWindow->Toolbar()->layout()->contentsMargins().top() + 3, fWindow->Button(ctbOpenPage)->y());

  // A full-width toolbar shares its width among the buttons.
  layOut({{"FullWidth", "on"}, {"ButtonWidth", "50"}});
  // With FullWidth on, ButtonWidth no longer fixes the width: the button must grow beyond its 50.
  EXPECT_GT(width(ctbNewPage), 50);
  // Widths are whole pixels, so a share that doesn't divide evenly may leave neighbours one pixel
  // apart.
  EXPECT_NEAR(width(ctbNewPage), width(ctbOpenPage), 1);
}

TEST_F(CartwallWindowSkinTest, EachTabIsOutlinedInTheColourOfItsState) {
  fCartwall->AddPage(false);
  fCartwall->AddPage(false);
  // Three distinct colours, so a mixed-up state shows in the failure. Green is expected on no tab.
  Section("Cartwall", {{"TabColorOutActive", "#FF0000"}, {"TabColorOutInActive", "#0000FF"},
                       {"TabColorOutHot", "#00FF00"}});
  fWindow->UseSkinManager(fSkinManager);
  fWindow->resize(800, 400);
  fWindow->show();
  Step();
  QTabBar* tabs = fWindow->Tabs();
  ASSERT_EQ(3, tabs->count());
  // The middle tab is made current so that an inactive tab is checked on either side of it.
  tabs->setCurrentIndex(1);
  Step();
  const QImage image = tabs->grab().toImage();
  auto outline = [&](int iTab) {
    const QRect r = tabs->tabRect(iTab);
    // Samples the topmost pixel row at the tab's centre, away from the corners. tabRect() is in
    // logical coordinates, so this fits the image at a device pixel ratio of 1.
    return image.pixelColor(r.center().x(), r.top()).name().toStdString();
  };
  EXPECT_EQ("#0000ff", outline(0));
  EXPECT_EQ("#ff0000", outline(1));
  EXPECT_EQ("#0000ff", outline(2));
}

TEST_F(CartwallWindowSkinTest, TheTabsTakeTheDarkColoursInTheDarkMode) {
  // The expected values are written as TColor, with blue in the high byte: 0x4F4737 is #37474f in
  // a style sheet.
  const struct {
    TSkinMode Mode;
    TColor Active, Inactive, Text;
  } cases[] = {{smLight, 0xFFFFFF, 0xFFFFFF, 0x000000}, {smDark, 0x4F4737, 0x3B352A, 0xFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    fSkinManager->SetMode(c.Mode);
    // Handed over again after each change of mode, so the tab skin is read anew for that mode.
    fWindow->UseSkinManager(fSkinManager);
    const TCartwallTabSkin& skin = fWindow->TabSkin();
    EXPECT_EQ(c.Active, fSkinManager->GetEffectiveColor(skin.Colors[ctcTabActive]));
    EXPECT_EQ(c.Inactive, fSkinManager->GetEffectiveColor(skin.Colors[ctcTabInActive]));
    EXPECT_EQ(c.Text, fSkinManager->GetEffectiveColor(skin.Colors[ctcTxtActive]));
  }
}

// The dark mode switched while the window is open (the main window's menu)
// reaches it: the faces, the page behind them and the tabs take the skin's
// dark colours, and a face's texts stand light on it.
TEST_F(CartwallWindowSkinTest, TheDarkModeSwitchedWhileOpenReachesFacesPageAndTabs) {
  // The module joins the list before the skin manager is fetched and the window built. This test
  // never calls UseSkinManager: the change has to reach the window by itself.
  auto module = CreateInstanceObject<TCoreGUIModule>(Instance());
  std::dynamic_pointer_cast<TModuleList>(Instance().GetModules())->Add(module);
  ISkinManagerPtr skin = GetInstanceSkinManager(Instance());
  ASSERT_TRUE(skin);
  auto cart = AddCart(400, 5.0, {0, 0});
  // Replaces the fixture's window, which was built before the module was added.
  fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
  fWindow->resize(900, 300);
  fWindow->show();
  Step();
  skin->SetMode(smDark);
  Step();
  // Waits for the tab colours to change, as the new mode may arrive only through later events.
  ASSERT_TRUE(ProcessEventsUntil([&] { return fWindow->TabSkin().Colors[ctcTabActive] == TColorConfig(TColor(0x4F4737)); }))
      << "the tabs never took the dark colours";
  Step();
  const QColor inactive = ColorToQColor(skin->GetEffectiveColor(TColorConfig(scCartwallPlayerInactive)));
  // Makes sure the face colour is dark, so that the count of light pixels below can't pick up the
  // background.
  ASSERT_LT(inactive.lightness(), 100) << "the skin's dark face colour";
  TCartPlayerForm* face = Face(cart);
  ASSERT_NE(face, nullptr);
  const QImage shot = face->grab().toImage();
  // Four pixels from the left edge at half height, a spot expected to show plain background.
  EXPECT_EQ(shot.pixelColor(4, shot.height() / 2).rgb(), inactive.rgb()) << "the face's background";
  int light = 0;
  // Each comparison adds 0 or 1, so this counts the pixels with a lightness above 200 on Qt's
  // scale of 0 to 255.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) light += shot.pixelColor(x, y).lightness() > 200;
  EXPECT_GT(light, 20) << "the face's number, title and time in a light colour";
  // The same colour as 0x4F4737 above, with red first as style sheets write it.
  EXPECT_TRUE(fWindow->Tabs()->styleSheet().contains("#37474f", Qt::CaseInsensitive)) << "the active tab";
}

}  // namespace skarvel::test
