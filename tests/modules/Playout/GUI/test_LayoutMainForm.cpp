// The main window in a designed layout over a running playout: every part
// and every screen-object kind at the place "layout.ini" keeps for it, a
// damaged file placed as far as it goes and named, the LAYOUT commands and
// presets, a part in its own window, and the screen objects following the
// playout as it runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/TimeValues.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Main/LayoutDesigner.h"
#include "GUI/Main/LayoutMainForm.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "GUI/Framework/LEDClock.h"
#include "Instance/services/InstanceOnAir.h"
#include "MainFormTestSupport.h"

namespace skarvel::test {
namespace {

struct TLayoutPart {
  const char* Section;
  int Left, Top, Width, Height, ZOrder;
};

// Every part of the fixture's window and one screen object of every kind beside the browser.
const TLayoutPart kDesignedParts[] = {
    {"Toolbar", 0, 0, 900, 40, 1},          {"Browser", 900, 0, 380, 400, 1},
    {"Playlist0", 0, 40, 600, 380, 0},      {"Player0_0", 0, 420, 300, 150, 2},
    {"Player0_1", 300, 420, 300, 150, 2},   {"Cartwall", 600, 40, 300, 380, 3},
    {"Time0", 900, 400, 190, 50, 4},        {"HourCountdown0", 1090, 400, 190, 50, 4},
    {"StaticText0", 900, 450, 380, 50, 4},  {"OnAirStatus0", 600, 420, 150, 50, 4},
    {"OnAirSwitch0", 750, 420, 150, 50, 4}, {"StatusDisplay0", 600, 470, 300, 50, 4},
    {"LEDClock0", 900, 500, 160, 160, 5},
};

class LayoutMainFormTest : public MainFormFixture {
protected:
  std::string fLayoutText;
  virtual std::string LayoutText() {
    std::string text;
    for (const TLayoutPart& p : kDesignedParts)
      text += std::string("[") + p.Section + "]\nLeft=" + std::to_string(p.Left) + "\nTop=" + std::to_string(p.Top) +
              "\nWidth=" + std::to_string(p.Width) + "\nHeight=" + std::to_string(p.Height) +
              "\nZOrder=" + std::to_string(p.ZOrder) + "\nDetached=off\n";
    return text;
  }
  void BeforeWindow() override {
    std::string objects;
    int n = 0;
    for (const char* kind :
         {"Time", "HourCountdown", "StaticText", "OnAirStatus", "OnAirSwitch", "StatusDisplay", "LEDClock"})
      objects += "[ScreenObject" + std::to_string(n++) + "]\nType=" + kind + "\nEnabled=on\nPosition=BrowserTop\n" +
                 (std::string(kind) == "StaticText" ? "Text=Morning Show\nRemoteID=SHOW\n" : "") +
                 (std::string(kind) == "StatusDisplay" ? "RemoteID=MIC\nOnCaption=MIC LIVE\n" : "");
    WriteConfig("screenobjects", objects);
    fLayoutText = LayoutText();
    WriteConfig("layout", fLayoutText);
  }
  TLayoutMainForm& Layout() { return dynamic_cast<TLayoutMainForm&>(*fForm); }
  std::string LayoutFileText() {
    std::ifstream in(fRoot / "config" / "layout.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs a command and lets the window handle it; the result holds the handler's failure.
  TCommandResult Run(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    EXPECT_TRUE(StepUntil([&] {
      TCommandResult probe;
      probe.Outcome = result.Outcome;
      return probe.WaitHandled(0);
    })) << iText;
    result.WaitHandled(0);
    Step();
    return result;
  }
  template <class W>
  W* ScreenObject(const std::string& iSection) {
    return dynamic_cast<W*>(Layout().Part(iSection));
  }
};

TEST_F(LayoutMainFormTest, EveryPartAndEveryScreenObjectKindStandsWhereTheLayoutKeepsIt) {
  EXPECT_EQ(Layout().LayoutMessage(), "");
  ASSERT_EQ(Layout().Sections().size(), std::size(kDesignedParts));
  for (const TLayoutPart& p : kDesignedParts) {
    SCOPED_TRACE(p.Section);
    QWidget* part = Layout().Part(p.Section);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->parentWidget(), Layout().Canvas());
    EXPECT_EQ(part->geometry(), QRect(p.Left, p.Top, p.Width, p.Height));
    EXPECT_TRUE(part->isVisible());
    EXPECT_EQ(Layout().ZOrder(p.Section), p.ZOrder);
  }
  // The parts themselves, not stand-ins: the window's own playlist, players, toolbar and screen objects.
  EXPECT_EQ(Layout().Part("Playlist0"), fForm->PlaylistWindow(0));
  EXPECT_EQ(Layout().Part("Player0_1"), fForm->PlayerPanel(0, 1));
  EXPECT_EQ(Layout().Part("Toolbar"), fForm->Toolbar());
  EXPECT_EQ(Layout().Part("Cartwall"), fForm->CartwallWindow());
  EXPECT_EQ(Layout().Part("Browser"), fForm->BrowserHost());
  EXPECT_NE(ScreenObject<TTimeToolWindowForm>("Time0"), nullptr);
  EXPECT_NE(ScreenObject<THourCountdownToolWindowForm>("HourCountdown0"), nullptr);
  EXPECT_NE(ScreenObject<TStaticTextToolWindowForm>("StaticText0"), nullptr);
  EXPECT_NE(ScreenObject<TOnAirStatusToolWindowForm>("OnAirStatus0"), nullptr);
  EXPECT_NE(ScreenObject<TOnAirSwitchToolWindowForm>("OnAirSwitch0"), nullptr);
  EXPECT_NE(ScreenObject<TStatusDisplayToolWindowForm>("StatusDisplay0"), nullptr);
  EXPECT_NE(ScreenObject<TLEDClockToolWindowForm>("LEDClock0"), nullptr);
  // Higher z-orders lie in front; equal ones in placement order.
  const std::vector<std::string> stacking = Layout().StackingOrder();
  auto at = [&](const std::string& s) { return std::find(stacking.begin(), stacking.end(), s) - stacking.begin(); };
  EXPECT_LT(at("Playlist0"), at("Toolbar"));
  EXPECT_LT(at("Browser"), at("Toolbar")) << "the browser was placed before the toolbar";
  EXPECT_LT(at("Cartwall"), at("Time0"));
  EXPECT_EQ(stacking.back(), "LEDClock0");
  // The window never writes the file.
  fForm->SetSessionEnding();
  fForm.reset();
  EXPECT_EQ(LayoutFileText(), fLayoutText);
}

// A section that sets only some keys keeps the defaults of the rest; one
// without a section cascades by its place in the order of placement.
class LayoutMainFormDefaultsTest : public LayoutMainFormTest {
protected:
  std::string LayoutText() override {
    // The on-air status is the fourth screen object: its list section first, then its own over it.
    return "[Playlist0]\nLeft=300\nTop=60\n[Player0_0]\nWidth=640\n"
           "[ScreenObject3]\nLeft=700\nTop=10\nWidth=150\n[OnAirStatus0]\nWidth=170\n[ScreenObject9]\nLeft=1\n";
  }
};

// The same station without the layout-and-skin module: its layout.ini waits, the window is the automatic one.
class LayoutMainFormWithoutSkinModuleTest : public LayoutMainFormTest {
protected:
  TModuleClassListScope fWithoutLayoutSkin{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                            MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                            MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                            MakeModuleClass<TPlayoutGUIModule>()}};
};

TEST_F(LayoutMainFormWithoutSkinModuleTest, WithoutTheLayoutAndSkinModuleTheAutomaticLayoutIsUsed) {
  EXPECT_FALSE(HasLayoutSkinModule(Instance()));
  EXPECT_EQ(dynamic_cast<TLayoutMainForm*>(fForm.get()), nullptr);
  EXPECT_NE(dynamic_cast<TAutoMainForm*>(fForm.get()), nullptr);
  EXPECT_EQ(LayoutFileText(), fLayoutText) << "the file stays as it was";
}

TEST_F(LayoutMainFormDefaultsTest, MissingKeysKeepTheCascadeAndTheDefaultSize) {
  const std::vector<std::string> order = Layout().Sections();
  auto place = [&](const std::string& s) { return static_cast<int>(std::find(order.begin(), order.end(), s) - order.begin()); };
  ASSERT_EQ(order.front(), "Browser");
  EXPECT_EQ(Layout().Part("Playlist0")->geometry(), QRect(300, 60, 200, 100));
  const int player = place("Player0_0");
  EXPECT_EQ(Layout().Part("Player0_0")->geometry(), QRect(20 * player, 20 * player, 640, 100));
  const int cartwall = place("Cartwall");
  EXPECT_EQ(Layout().Part("Cartwall")->geometry(), QRect(20 * cartwall, 20 * cartwall, 200, 100));
  EXPECT_EQ(Layout().ZOrder("Cartwall"), cartwall);
  EXPECT_EQ(Layout().Part("OnAirStatus0")->geometry(), QRect(700, 10, 170, 100));
  EXPECT_NE(Layout().LayoutMessage().find("[ScreenObject9]: no part of this window has that name"), std::string::npos)
      << Layout().LayoutMessage();
  EXPECT_EQ(Layout().LayoutMessage().find("[ScreenObject3]"), std::string::npos);
}

class LayoutMainFormDamagedTest : public LayoutMainFormTest {
protected:
  std::string LayoutText() override {
    return "[Playlist0]\nLeft=abc\nTop=50\nWidth=500\nHeight=300\n"
           "this line is no setting\n"
           "[Player0_0]\nLeft=10\nTop=400\nWidth=250\nHeight=140\nColour=blue\n"
           "[Player7_3]\nLeft=1\n"
           "[Cartwall]\nLeft=600\nTop=50\nWidth=320\nHeight=-40\n";
  }
};

TEST_F(LayoutMainFormDamagedTest, ADamagedLayoutPlacesWhatItCanAndNamesWhatItLeftOutInOneMessage) {
  // What could be read is placed; what could not keeps the part's default.
  const std::vector<std::string> order = Layout().Sections();
  const int playlist = static_cast<int>(std::find(order.begin(), order.end(), "Playlist0") - order.begin());
  EXPECT_EQ(Layout().Part("Playlist0")->geometry(), QRect(20 * playlist, 50, 500, 300));
  EXPECT_EQ(Layout().Part("Player0_0")->geometry(), QRect(10, 400, 250, 140));
  EXPECT_EQ(Layout().Part("Cartwall")->geometry(), QRect(600, 50, 320, 100));
  const std::string message = Layout().LayoutMessage();
  for (const char* named : {"[Playlist0] Left=abc: not a whole number", "this line is no setting",
                            "[Player0_0] Colour=blue: unknown key", "[Player7_3]: no part of this window",
                            "[Cartwall] Height=-40: a size cannot be negative", "layout.ini", "(5 entries)"})
    EXPECT_NE(message.find(named), std::string::npos) << named << "\n" << message;
  // The user reads it once, in a message box that does not hold the start.
  ASSERT_TRUE(StepUntil([&] { return !fDialogs->MessageBoxes.empty(); }));
  Step();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, message);
  // And the stored file stays as it was, also after the window closed.
  fForm->SetSessionEnding();
  fForm.reset();
  EXPECT_EQ(LayoutFileText(), fLayoutText);
}

TEST_F(LayoutMainFormTest, LayoutCommandsMoveResizeRestackAndApplyPresets) {
  QWidget* playlist = Layout().Part("Playlist0");
  QWidget* player = Layout().Part("Player0_0");
  struct TCase {
    const char* Command;
    bool Works;
    QRect Playlist;
  };
  const TCase cases[] = {
      {"LAYOUT MOVE Playlist0 10 20", true, QRect(10, 20, 600, 380)},
      {"LAYOUT RESIZE Playlist0 700 300", true, QRect(10, 20, 700, 300)},
      {"LAYOUT SET Playlist0 5 6 400 200", true, QRect(5, 6, 400, 200)},
      {"LAYOUT SET Playlist0 -5 6 400 200", false, QRect(5, 6, 400, 200)},
      {"layout set Playlist0 1 1 1 1", false, QRect(5, 6, 400, 200)},
      {"LAYOUT MOVE Playlist9 1 1", false, QRect(5, 6, 400, 200)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    const TCommandResult result = Run(c.Command);
    EXPECT_EQ(result.Succeeded(), c.Works) << result.Message();
    EXPECT_EQ(playlist->geometry(), c.Playlist);
  }
  EXPECT_NE(Run("LAYOUT MOVE Playlist9 1 1").Message().find("No part of the layout is named \"Playlist9\""),
            std::string::npos);

  EXPECT_TRUE(Run("LAYOUT HIDE Player0_0").Succeeded());
  EXPECT_FALSE(player->isVisible());
  EXPECT_TRUE(Run("LAYOUT SHOW Player0_0").Succeeded());
  EXPECT_TRUE(player->isVisible());
  EXPECT_TRUE(Run("LAYOUT BRINGTOFRONT Playlist0").Succeeded());
  EXPECT_EQ(Layout().StackingOrder().back(), "Playlist0");
  EXPECT_TRUE(Run("LAYOUT SENDTOBACK Playlist0").Succeeded());
  EXPECT_EQ(Layout().StackingOrder().front(), "Playlist0");

  // A preset whose name has a blank: the parts it names move, the others keep their places.
  std::ofstream(fRoot / "config" / "layout-Morning show.ini") << "[Playlist0]\nLeft=100\nTop=110\nWidth=520\nHeight=330\n";
  std::ofstream(fRoot / "config" / "layout-2.ini") << "[Toolbar]\nTop=5\n";
  std::ofstream(fRoot / "config" / "layout-10.ini") << "[Toolbar]\nTop=6\n";
  EXPECT_EQ(Layout().GetLayoutPresets(), (std::vector<std::string>{"2", "10", "Morning show"}));
  const QRect cartwall = Layout().Part("Cartwall")->geometry();
  EXPECT_TRUE(Run("LAYOUT PRESET Morning show").Succeeded());
  EXPECT_EQ(playlist->geometry(), QRect(100, 110, 520, 330));
  EXPECT_EQ(Layout().Part("Cartwall")->geometry(), cartwall);
  const TCommandResult missing = Run("LAYOUT PRESET Evening");
  EXPECT_FALSE(missing.Succeeded());
  EXPECT_NE(missing.Message().find("There is no layout preset \"Evening\""), std::string::npos) << missing.Message();
  EXPECT_EQ(playlist->geometry(), QRect(100, 110, 520, 330));
  // Nothing of it went into the stored layout.
  EXPECT_EQ(LayoutFileText(), fLayoutText);
}

// The "Layout" menu under About lists the presets each time it opens, in
// natural order, hidden while there are none; an entry applies its preset,
// and a part its preset does not stack gets its running number as z-order.
TEST_F(LayoutMainFormTest, TheLayoutMenuOffersThePresetsAndAppliesTheChosenOne) {
  QMenu* about = fForm->Menu(mmAbout);
  ASSERT_NE(about, nullptr);
  QMenu* layoutMenu = about->findChild<QMenu*>("miLayout");
  ASSERT_NE(layoutMenu, nullptr);
  auto open = [&] {
    // What the menu does when the user opens it.
    QMetaObject::invokeMethod(about, "aboutToShow");
    std::vector<std::string> entries;
    for (QAction* action : layoutMenu->actions()) entries.push_back(action->text().toStdString());
    return entries;
  };
  EXPECT_TRUE(open().empty());
  EXPECT_FALSE(layoutMenu->menuAction()->isVisible()) << "hidden without presets";

  std::ofstream(fRoot / "config" / "layout-10.ini") << "[Toolbar]\nTop=6\n";
  std::ofstream(fRoot / "config" / "layout-2.ini") << "[Toolbar]\nTop=5\nZOrder=40\n[Playlist0]\nLeft=33\n";
  std::ofstream(fRoot / "config" / "layout-notes.txt") << "not a preset";
  const std::vector<std::string> entries = open();
  EXPECT_EQ(entries, (std::vector<std::string>{"2", "10"}));
  EXPECT_TRUE(layoutMenu->menuAction()->isVisible());

  const QRect toolbar = Layout().Part("Toolbar")->geometry();
  layoutMenu->actions().at(0)->trigger();
  Step();
  EXPECT_EQ(Layout().Part("Toolbar")->geometry(), QRect(toolbar.x(), 5, toolbar.width(), toolbar.height()));
  EXPECT_EQ(Layout().Part("Playlist0")->x(), 33);
  EXPECT_EQ(Layout().ZOrder("Toolbar"), 40);
  EXPECT_EQ(Layout().StackingOrder().back(), "Toolbar");
  const std::vector<std::string> sections = Layout().Sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i] != "Toolbar") {
      EXPECT_EQ(Layout().ZOrder(sections[i]), static_cast<int>(i)) << sections[i];
    }
  }
  EXPECT_EQ(LayoutFileText(), fLayoutText) << "a preset is not written into layout.ini";
}

// Every kind of screen object the program offers, one each, at the place
// its section keeps, so a kind added later is laid out too.
class LayoutMainFormEveryKindTest : public LayoutMainFormTest {
protected:
  std::vector<std::string> fKinds;
  static QRect PlaceOf(size_t iIndex) {
    return QRect(10 + static_cast<int>(iIndex % 5) * 250, 20 + static_cast<int>(iIndex / 5) * 130, 240, 120);
  }
  void BeforeWindow() override {
    for (const IFactoryClassPtr& kind : Instance().GetFactory().GetClasses(IToolWindow::IID))
      fKinds.push_back(kind->GetClassID());
    std::string objects, layout;
    for (size_t i = 0; i < fKinds.size(); ++i) {
      const QRect r = PlaceOf(i);
      objects += "[ScreenObject" + std::to_string(i) + "]\nType=" + fKinds[i] + "\nEnabled=on\nPosition=BrowserTop\n";
      layout += "[" + fKinds[i] + "0]\nLeft=" + std::to_string(r.x()) + "\nTop=" + std::to_string(r.y()) +
                "\nWidth=" + std::to_string(r.width()) + "\nHeight=" + std::to_string(r.height()) +
                "\nZOrder=" + std::to_string(100 + i) + "\n";
    }
    WriteConfig("screenobjects", objects);
    fLayoutText = layout;
    WriteConfig("layout", layout);
  }
};

TEST_F(LayoutMainFormEveryKindTest, EveryScreenObjectKindStandsWhereItsSectionKeepsIt) {
  for (const char* kind : {"Time", "LEDClock", "OnAirStatus", "OnAirSwitch", "StatusDisplay", "Button", "ExtendedButton",
                           "Image", "PFLPlayer", "MixEditor", "WebBrowser"})
    EXPECT_NE(std::find(fKinds.begin(), fKinds.end(), kind), fKinds.end()) << kind << " is offered";
  EXPECT_EQ(Layout().LayoutMessage(), "");
  for (size_t i = 0; i < fKinds.size(); ++i) {
    SCOPED_TRACE(fKinds[i]);
    auto* object = dynamic_cast<TBaseToolWindowForm*>(Layout().Part(fKinds[i] + "0"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetAlternativeID(), fKinds[i] + "0");
    EXPECT_EQ(object->parentWidget(), Layout().Canvas());
    EXPECT_EQ(object->geometry(), PlaceOf(i));
    EXPECT_TRUE(object->isVisible());
  }
  EXPECT_EQ(Layout().StackingOrder().back(), fKinds.back() + "0");
}

// The embedded cartwall's visibility is the one thing the window keeps for
// the next start, and not in layout.ini.
TEST_F(LayoutMainFormTest, TheEmbeddedCartwallKeepsItsVisibilityForTheNextStart) {
  ASSERT_TRUE(Layout().Part("Cartwall")->isVisible());
  EXPECT_TRUE(Run("LAYOUT HIDE Cartwall").Succeeded());
  fForm->SetSessionEnding();
  fForm.reset();
  PumpGUI();
  EXPECT_FALSE(Instance().GetConfig()->ReadOnOff("preferences", "Cartwall", "Visible", true));
  fForm = CreatePlayoutMainForm(Instance());
  fForm->resize(1280, 720);
  fForm->show();
  Step();
  ASSERT_NE(Layout().Part("Cartwall"), nullptr);
  EXPECT_FALSE(Layout().Part("Cartwall")->isVisible());
  EXPECT_TRUE(Layout().Part("Playlist0")->isVisible());
  EXPECT_EQ(LayoutFileText(), fLayoutText);
}

// The skin's picture behind the parts; one that does not load is named
// once and the window goes on without it.
class LayoutMainFormBackgroundTest : public LayoutMainFormTest {
protected:
  virtual bool PictureExists() const { return true; }
  // The skin is read when the instance starts.
  void Configure() override {
    LayoutMainFormTest::Configure();
    if (PictureExists()) {
      QImage picture(320, 180, QImage::Format_RGB32);
      picture.fill(QColor(10, 60, 120));
      ASSERT_TRUE(picture.save(QString::fromStdString((fRoot / "config" / "studio.png").string())));
    }
    WriteConfig("skin", "[MainWindow]\nBackground=studio.png\n");
  }
};

class LayoutMainFormMissingBackgroundTest : public LayoutMainFormBackgroundTest {
protected:
  bool PictureExists() const override { return false; }
};

TEST_F(LayoutMainFormBackgroundTest, TheSkinsPictureLiesBehindEveryPart) {
  QLabel* background = Layout().Background();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->parentWidget(), Layout().Canvas());
  EXPECT_EQ(background->pixmap().size(), QSize(320, 180));
  EXPECT_EQ(background->pixmap().toImage().pixelColor(5, 5), QColor(10, 60, 120));
  EXPECT_EQ(background->geometry(), Layout().Canvas()->rect());
  EXPECT_TRUE(background->isVisible());
  // At the back, also after the parts were restacked.
  EXPECT_TRUE(Run("LAYOUT SENDTOBACK Playlist0").Succeeded());
  EXPECT_EQ(Layout().Canvas()->children().indexOf(background), 0);
  fForm->resize(1000, 600);
  Step();
  EXPECT_EQ(background->geometry(), Layout().Canvas()->rect()) << "it follows the window's size";
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

TEST_F(LayoutMainFormMissingBackgroundTest, APictureThatDoesNotLoadIsNamedAndTheWindowGoesOn) {
  EXPECT_EQ(Layout().Background(), nullptr);
  ASSERT_TRUE(StepUntil([&] { return !fDialogs->MessageBoxes.empty(); }));
  const std::string text = fDialogs->MessageBoxes[0].Text;
  EXPECT_EQ(text.rfind("Error loading skin: ", 0), 0u) << text;
  EXPECT_NE(text.find("studio.png"), std::string::npos) << text;
  EXPECT_EQ(Layout().Part("Playlist0")->geometry(), QRect(0, 40, 600, 380)) << "the parts stand as before";
}

// The screen objects of the designed window follow the playout as it runs:
// on air, the station clock, and commands by their remote IDs.
TEST_F(LayoutMainFormTest, ScreenObjectsFollowThePlayoutAsItRuns) {
  auto* status = ScreenObject<TOnAirStatusToolWindowForm>("OnAirStatus0");
  auto* onAirSwitch = ScreenObject<TOnAirSwitchToolWindowForm>("OnAirSwitch0");
  auto* mic = ScreenObject<TStatusDisplayToolWindowForm>("StatusDisplay0");
  auto* show = ScreenObject<TStaticTextToolWindowForm>("StaticText0");
  auto* clock = ScreenObject<TTimeToolWindowForm>("Time0");
  ASSERT_TRUE(status && onAirSwitch && mic && show && clock);
  EXPECT_EQ(show->ShownText(), "Morning Show");
  for (const char* command : {"ON AIR", "OFF AIR", "ON AIR"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(Run(command).Succeeded());
    const bool onAir = std::string(command) == "ON AIR";
    ASSERT_TRUE(StepUntil([&] { return status->GetState() == onAir; }));
    EXPECT_EQ(status->ShownCaption(), onAir ? "ON AIR" : "OFF AIR");
    EXPECT_EQ(onAirSwitch->GetState(), onAir);
  }
  EXPECT_TRUE(Run("MIC OFF").Succeeded());
  EXPECT_EQ(mic->ShownCaption(), "OFF");
  EXPECT_TRUE(Run("SHOW TEXT News at noon").Succeeded());
  EXPECT_EQ(show->ShownText(), "News at noon");
  // The station clock runs with the playout's clock.
  clock->UpdateText();
  const std::string before = clock->ShownText();
  PlayFor(60 * 1000);
  clock->UpdateText();
  EXPECT_NE(clock->ShownText(), before);
  EXPECT_EQ(clock->ShownText(), FormatDateTimeText("hh:nn:ss", Instance().FakeNow()));
}

// A player panel in its own window: shown there at the section's place,
// moved by LAYOUT MOVE, and not closed by the user.
class LayoutMainFormDetachedTest : public LayoutMainFormTest {
protected:
  std::string LayoutText() override {
    return "[Player0_0]\nLeft=200\nTop=150\nWidth=480\nHeight=160\nDetached=on\n[Playlist0]\nLeft=0\nTop=40\n";
  }
};

TEST_F(LayoutMainFormDetachedTest, APartInItsOwnWindowStandsThereAndMovesByCommand) {
  auto* container = dynamic_cast<TDetachedScreenObjectContainerForm*>(Layout().Part("Player0_0"));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->isWindow());
  EXPECT_EQ(container->Part(), fForm->PlayerPanel(0, 0));
  EXPECT_EQ(fForm->PlayerPanel(0, 0)->parentWidget(), container);
  EXPECT_EQ(container->geometry(), QRect(200, 150, 480, 160));
  EXPECT_TRUE(container->isVisible());
  EXPECT_EQ(container->windowTitle(), "Skarvel");
  EXPECT_TRUE(Run("LAYOUT MOVE Player0_0 10 10").Succeeded());
  EXPECT_EQ(container->pos(), QPoint(10, 10));
  container->close();
  EXPECT_TRUE(container->isVisible()) << "it goes only with the main window";
  EXPECT_EQ(Layout().Part("Playlist0")->parentWidget(), Layout().Canvas());
}

// The "designer" run mode: the designer lists the parts, moves and resizes
// one by numbers, and the saved file brings the window back the same.
class LayoutDesignerTest : public LayoutMainFormTest {
protected:
  bool OpensDesigner() const override { return true; }
  std::string LayoutText() override { return ""; }
  // The layout as the window shows it now, every part's six keys.
  std::string PlacesNow() {
    std::string text;
    for (const std::string& section : Layout().Sections()) {
      const QRect r = Layout().Part(section)->geometry();
      text += section + " " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
              "x" + std::to_string(r.height()) + " z" + std::to_string(Layout().ZOrder(section)) + "\n";
    }
    return text;
  }
};

TEST_F(LayoutDesignerTest, MovesAndResizesAPartAndTheSavedLayoutLoadsBackTheSame) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->isVisible());
  // Natural order: Player0_1 after Player0_0, Playlist0 before ProgressBar-like names.
  const std::vector<std::string> sections = designer->Sections();
  ASSERT_FALSE(sections.empty());
  auto at = [&](const char* s) { return std::find(sections.begin(), sections.end(), s) - sections.begin(); };
  EXPECT_LT(at("Player0_0"), at("Player0_1"));
  EXPECT_LT(at("Player0_1"), at("Playlist0"));
  EXPECT_LT(at("LEDClock0"), at("OnAirStatus0"));

  // An empty layout cascades; the designer shows the selected part's place.
  ASSERT_TRUE(designer->Select("Playlist0"));
  const QRect cascade = Layout().Part("Playlist0")->geometry();
  EXPECT_EQ(designer->LeftBox()->value(), cascade.x());
  EXPECT_EQ(designer->WidthBox()->value(), 200);

  designer->LeftBox()->setValue(123);
  designer->TopBox()->setValue(45);
  designer->WidthBox()->setValue(500);
  designer->HeightBox()->setValue(260);
  designer->ZOrderBox()->setValue(30);
  EXPECT_EQ(Layout().Part("Playlist0")->geometry(), QRect(123, 45, 500, 260));
  EXPECT_EQ(Layout().StackingOrder().back(), "Playlist0");
  ASSERT_TRUE(designer->Select("Player0_1"));
  // Its own window at the next start: room enough for the panel.
  designer->WidthBox()->setValue(420);
  designer->HeightBox()->setValue(170);
  designer->DetachBox()->setChecked(true);
  EXPECT_FALSE(Layout().Detached("Player0_1")) << "detaching waits for the next start";
  EXPECT_TRUE(designer->Changed());

  // "Save layout": the question, then layout.ini with every part's six keys at once.
  fDialogs->MessageBoxAnswers = {mrOK};
  designer->SaveLayoutAsked();
  EXPECT_FALSE(designer->Changed());
  ASSERT_EQ(fDialogs->MessageTexts().back(), "Do you want to save the layout into layout.ini?");
  std::vector<std::string> skipped;
  const TDesignedLayout saved = TDesignedLayout::Load((fRoot / "config" / "layout.ini").string(), skipped);
  EXPECT_TRUE(skipped.empty());
  ASSERT_EQ(saved.Places().size(), sections.size());
  for (const TLayoutPlace& place : saved.Places()) {
    SCOPED_TRACE(place.Section);
    ASSERT_TRUE(place.Left && place.Top && place.Width && place.Height && place.ZOrder && place.Detached);
    EXPECT_EQ(QRect(*place.Left, *place.Top, *place.Width, *place.Height), Layout().Part(place.Section)->geometry());
  }
  EXPECT_EQ(saved.Find("Player0_1")->Detached, true);
  EXPECT_EQ(saved.Find("Playlist0")->ZOrder, 30);

  // The next start in the playout run mode stands the same, the detached player in its own window.
  const std::string before = PlacesNow();
  fForm->SetSessionEnding();
  fForm.reset();
  PumpGUI();
  fForm = CreatePlayoutMainForm(Instance());
  fForm->resize(1280, 720);
  fForm->show();
  Step();
  ASSERT_NE(dynamic_cast<TLayoutMainForm*>(fForm.get()), nullptr);
  EXPECT_EQ(Layout().Designer(), nullptr);
  EXPECT_TRUE(Layout().Detached("Player0_1"));
  EXPECT_EQ(PlacesNow(), before);
  EXPECT_EQ(Layout().LayoutMessage(), "");
}

// A save writes the parts' places into what layout.ini holds: the section
// of a part this window does not have and keys it does not use stay.
TEST_F(LayoutDesignerTest, ASaveKeepsWhatTheFileHeldBesideThePartsPlaces) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  std::ofstream(fRoot / "config" / "layout.ini") << "[Cartwall]\nColour=red\nTop=1\n[RetiredPart]\nLeft=5\nNote=kept\n";
  ASSERT_TRUE(designer->Select("Cartwall"));
  designer->TopBox()->setValue(321);
  designer->SaveLayout();
  EXPECT_FALSE(designer->Changed());
  std::vector<std::string> skipped;
  const TDesignedLayout saved = TDesignedLayout::Load((fRoot / "config" / "layout.ini").string(), skipped);
  ASSERT_NE(saved.Find("RetiredPart"), nullptr) << LayoutFileText();
  EXPECT_EQ(saved.Find("RetiredPart")->Left, 5);
  const TLayoutPlace* cartwall = saved.Find("Cartwall");
  ASSERT_NE(cartwall, nullptr);
  EXPECT_EQ(cartwall->Top, 321);
  const std::vector<std::pair<std::string, std::string>> colour{{"Colour", "red"}};
  EXPECT_EQ(cartwall->Other, colour);
  EXPECT_EQ(saved.Find("RetiredPart")->Other, (std::vector<std::pair<std::string, std::string>>{{"Note", "kept"}}));
  EXPECT_EQ(saved.Places().size(), designer->Sections().size() + 1);
}

TEST_F(LayoutDesignerTest, PresetsAndExportsCarryTheLayoutAndCloseAsksAboutUnsavedChanges) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  ASSERT_TRUE(designer->Select("Cartwall"));
  designer->TopBox()->setValue(400);
  designer->SavePreset("Evening show");
  EXPECT_EQ(Layout().GetLayoutPresets(), std::vector<std::string>{"Evening show"});
  const std::string exported = (fRoot / "exported.ini").string();
  std::ofstream(exported) << "[Notes]\nLeft=1\n";
  designer->ExportLayout(exported);
  designer->TopBox()->setValue(10);
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 10);
  // "LAYOUT PRESET" goes through the designer while it is open.
  EXPECT_TRUE(Run("LAYOUT PRESET Evening show").Succeeded());
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 400);
  EXPECT_EQ(designer->TopBox()->value(), 400);
  designer->TopBox()->setValue(20);
  designer->ImportLayout(exported);
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 400);
  std::vector<std::string> skipped;
  EXPECT_NE(TDesignedLayout::Load(exported, skipped).Find("Notes"), nullptr) << "an export keeps what the file held";

  // Unsaved changes: Cancel keeps both windows open, No lets the window go.
  ASSERT_TRUE(designer->Changed());
  fDialogs->MessageBoxAnswers = {mrCancel};
  fForm->close();
  Step();
  EXPECT_TRUE(fForm->isVisible());
  EXPECT_TRUE(designer->isVisible());
  EXPECT_EQ(LayoutFileText(), fLayoutText) << "nothing was saved";
}


// The designer closes only with the main window; its list names each part
// with its caption; a save that fails when the window closes keeps both open.
TEST_F(LayoutDesignerTest, TheDesignerStaysWithTheWindowAndAFailedSaveKeepsItOpen) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  designer->close();
  Step();
  EXPECT_TRUE(designer->isVisible()) << "the user cannot close the designer alone";

  std::vector<std::string> texts;
  for (int i = 0; i < designer->Objects()->count(); ++i) texts.push_back(designer->Objects()->item(i)->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "LEDClock0 - LED Clock"), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Toolbar"), texts.end()) << "a part without a caption: its section";

  ASSERT_TRUE(designer->Select("Cartwall"));
  designer->TopBox()->setValue(222);
  ASSERT_TRUE(designer->Changed());
  // layout.ini cannot be written: a folder stands in its place.
  std::filesystem::remove(fRoot / "config" / "layout.ini");
  std::filesystem::create_directory(fRoot / "config" / "layout.ini");
  fDialogs->MessageBoxAnswers = {mrYes};
  fForm->close();
  Step();
  EXPECT_TRUE(fForm->isVisible()) << "the layout is still only on the screen";
  EXPECT_TRUE(designer->isVisible());
  EXPECT_TRUE(designer->Changed());
  const std::vector<std::string> messages = fDialogs->MessageTexts();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("The layout was not saved: ", 0), 0u) << messages.back();
  std::filesystem::remove(fRoot / "config" / "layout.ini");
}


// "Save Preset..." offers the presets there are and the last name used, and
// OK waits for a name; "Load Preset..." picks one of them.
TEST_F(LayoutDesignerTest, ThePresetDialogsOfferTheNamesThereAre) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  ASSERT_TRUE(designer->Select("Cartwall"));
  designer->TopBox()->setValue(300);
  designer->SavePreset("Evening show");
  std::ofstream(fRoot / "config" / "layout-2.ini") << "[Cartwall]\nTop=2\n";

  std::vector<std::string> offered;
  std::string shownName;
  bool okWithoutName = true;
  fForm->RunDialog = [&](QDialog& iDialog) {
    auto* dialog = dynamic_cast<TSaveLayoutPresetForm*>(&iDialog);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->windowTitle(), "Save Layout Preset");
    for (int i = 0; i < dialog->NameBox()->count(); ++i) offered.push_back(dialog->NameBox()->itemText(i).toStdString());
    shownName = dialog->NameBox()->currentText().toStdString();
    dialog->NameBox()->setCurrentText("  ");
    okWithoutName = dialog->OKButton()->isEnabled();
    dialog->NameBox()->setCurrentText("Late night");
    EXPECT_TRUE(dialog->OKButton()->isEnabled());
    return int(QDialog::Accepted);
  };
  designer->TopBox()->setValue(410);
  designer->SavePresetAsked();
  EXPECT_EQ(offered, (std::vector<std::string>{"2", "Evening show"}));
  EXPECT_EQ(shownName, "Evening show") << "the last name used";
  EXPECT_FALSE(okWithoutName);
  EXPECT_EQ(Layout().GetLayoutPresets(), (std::vector<std::string>{"2", "Evening show", "Late night"}));

  // "Load Preset...": the presets to choose from; the chosen one is loaded.
  std::vector<std::string> choices;
  fForm->RunDialog = [&](QDialog& iDialog) {
    auto* dialog = dynamic_cast<QInputDialog*>(&iDialog);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->windowTitle(), "Load Layout Preset");
    for (const QString& item : dialog->comboBoxItems()) choices.push_back(item.toStdString());
    dialog->setTextValue("Evening show");
    return int(QDialog::Accepted);
  };
  designer->TopBox()->setValue(20);
  designer->LoadPresetAsked();
  EXPECT_EQ(choices, (std::vector<std::string>{"2", "Evening show", "Late night"}));
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 300);
  // Cancel loads nothing.
  fForm->RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
  designer->TopBox()->setValue(20);
  designer->LoadPresetAsked();
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 20);
}


// "Discard layout" brings back what layout.ini holds; "Automatic layout"
// deletes the file after its question and says the restart brings it. Each
// asks first, No being the default, and No changes nothing.
TEST_F(LayoutDesignerTest, DiscardAndAutomaticLayoutAskAndThenActOnLayoutIni) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  ASSERT_TRUE(designer->Select("Cartwall"));
  designer->TopBox()->setValue(400);
  designer->SaveLayout();
  designer->TopBox()->setValue(10);
  designer->ZOrderBox()->setValue(99);

  fDialogs->MessageBoxAnswers = {mrNo};
  designer->DiscardLayoutAsked();
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 10);
  EXPECT_TRUE(designer->Changed());
  fDialogs->MessageBoxAnswers = {mrYes};
  designer->DiscardLayoutAsked();
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 400);
  EXPECT_EQ(designer->TopBox()->value(), 400);
  EXPECT_NE(Layout().ZOrder("Cartwall"), 99);
  EXPECT_FALSE(designer->Changed());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Do you want discard the layout and load the current layout.ini file?");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);

  const std::filesystem::path file = fRoot / "config" / "layout.ini";
  designer->TopBox()->setValue(30);
  fDialogs->MessageBoxAnswers = {mrNo};
  designer->AutomaticLayoutAsked();
  EXPECT_TRUE(std::filesystem::exists(file));
  fDialogs->MessageBoxAnswers = {mrYes, mrOK};
  designer->AutomaticLayoutAsked();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(designer->Changed());
  EXPECT_EQ(Layout().Part("Cartwall")->y(), 30) << "the window stays as it is until the restart";
  const std::vector<std::string> texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[2],
            "Do you want discard the current layout and switch to automatic layout? This will delete your layout.ini "
            "file.");
  EXPECT_EQ(fDialogs->MessageBoxes[2].DefaultButton, mrNo);
  EXPECT_EQ(texts[4], "Layout file has been deleted. Restart Skarvel to enable automatic layout.");
}


// The number boxes show what they can hold, and an edit changes only its
// own value: the others stay as the part has them, also beyond the boxes.
TEST_F(LayoutDesignerTest, ANumberBoxChangesOnlyItsOwnValue) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  QWidget* cartwall = Layout().Part("Cartwall");
  cartwall->setGeometry(-10, 5, 6000, 50);
  ASSERT_TRUE(designer->Select("Toolbar"));
  ASSERT_TRUE(designer->Select("Cartwall"));
  EXPECT_EQ(designer->LeftBox()->value(), 0);
  EXPECT_EQ(designer->WidthBox()->value(), 5000);
  EXPECT_FALSE(designer->Changed()) << "showing a part is no edit";
  EXPECT_EQ(cartwall->geometry(), QRect(-10, 5, 6000, 50));
  designer->TopBox()->setValue(40);
  EXPECT_EQ(cartwall->geometry(), QRect(-10, 40, 6000, 50));
  designer->HeightBox()->setValue(80);
  EXPECT_EQ(cartwall->geometry(), QRect(-10, 40, 6000, 80));
  designer->LeftBox()->setValue(120);
  EXPECT_EQ(cartwall->geometry(), QRect(120, 40, 6000, 80));
  designer->WidthBox()->setValue(300);
  EXPECT_EQ(cartwall->geometry(), QRect(120, 40, 300, 80));
  EXPECT_TRUE(designer->Changed());
  // Typed text that is no number changes nothing.
  designer->LeftBox()->selectAll();
  QTest::keyClicks(designer->LeftBox(), "abc");
  QTest::keyClick(designer->LeftBox(), Qt::Key_Return);
  EXPECT_EQ(cartwall->geometry(), QRect(120, 40, 300, 80));
}


// Nine handles around every part: dragged with the mouse they move the
// edges or the whole part; the selected part's are red; "Enable mouse
// resizing" shows or hides them and is kept for the next start.
TEST_F(LayoutDesignerTest, TheMouseHandlesMoveAndResizeTheParts) {
  TLayoutDesignerForm* designer = Layout().Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->ResizingBox()->isChecked()) << "on by default";
  QWidget* cartwall = Layout().Part("Cartwall");
  cartwall->setGeometry(100, 200, 300, 150);
  Step();
  const QPoint corners[] = {{98, 198}, {248, 198}, {398, 198}, {398, 273}, {398, 348},
                            {248, 348}, {98, 348},  {98, 273},  {246, 271}};
  for (int i = 0; i < TLayoutDesignerForm::RESIZE_NODE_COUNT; ++i) {
    SCOPED_TRACE(i);
    QWidget* node = designer->ResizeNode("Cartwall", i);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parentWidget(), Layout().Canvas());
    EXPECT_EQ(node->pos(), corners[i]);
    EXPECT_EQ(node->width(), i == 8 ? 8 : 5);
    EXPECT_TRUE(node->isVisible());
  }
  EXPECT_EQ(designer->ResizeNode("Cartwall", 9), nullptr);

  // A drag: pressed on the handle, moved by the offset, released.
  auto drag = [&](QWidget* iNode, QPoint iOffset) {
    const QPoint from = iNode->mapToGlobal(QPoint(2, 2)), to = from + iOffset;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(iNode, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2) + QPointF(iOffset), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(iNode, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2) + QPointF(iOffset), QPointF(to), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(iNode, &release);
    Step();
  };
  ASSERT_TRUE(designer->Select("Toolbar"));
  drag(designer->ResizeNode("Cartwall", 4), QPoint(30, 20));
  EXPECT_EQ(designer->Selected(), "Cartwall") << "pressing a handle selects its part";
  EXPECT_EQ(cartwall->geometry(), QRect(100, 200, 330, 170));
  EXPECT_EQ(designer->WidthBox()->value(), 330);
  EXPECT_TRUE(designer->Changed());
  EXPECT_EQ(designer->ResizeNode("Cartwall", 4)->pos(), QPoint(428, 368)) << "the handles follow";
  EXPECT_EQ(designer->ResizeNode("Cartwall", 0)->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_EQ(designer->ResizeNode("Toolbar", 0)->palette().color(QPalette::Window), QColor(Qt::black));
  drag(designer->ResizeNode("Cartwall", 0), QPoint(-20, 10));
  EXPECT_EQ(cartwall->geometry(), QRect(80, 210, 350, 160));
  drag(designer->ResizeNode("Cartwall", 8), QPoint(-15, 25));
  EXPECT_EQ(cartwall->geometry(), QRect(65, 235, 350, 160));
  drag(designer->ResizeNode("Cartwall", 3), QPoint(-1000, 0));
  EXPECT_EQ(cartwall->geometry().width(), 0) << "never turned inside out";
  // Moved by command, the handles come along.
  EXPECT_TRUE(Run("LAYOUT SET Cartwall 10 400 200 100").Succeeded());
  EXPECT_EQ(designer->ResizeNode("Cartwall", 8)->pos(), QPoint(106, 446));
  // Each part's handles lie in front of it, also after a new stacking.
  designer->ZOrderBox()->setValue(0);
  const QObjectList children = Layout().Canvas()->children();
  EXPECT_GT(children.indexOf(designer->ResizeNode("Cartwall", 0)), children.indexOf(cartwall));

  designer->ResizingBox()->setChecked(false);
  EXPECT_FALSE(designer->ResizeNode("Cartwall", 0)->isVisible());
  fForm->SetSessionEnding();
  fForm.reset();
  EXPECT_FALSE(Instance().GetConfig()->ReadOnOff("preferences", "LayoutDesigner", "MouseResizing", true));
}

}  // namespace
}  // namespace skarvel::test
