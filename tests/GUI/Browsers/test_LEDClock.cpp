// The dotted studio clock and its browser: the sizes of the face, what the
// face shows at a given second (read back from the painted pixels), the
// repaint once per second of the corrected clock, and the browser's place in
// the host and its presets.
#include <QImage>
#include <QLabel>

#include "BrowserTestSupport.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Framework/LEDClock.h"

namespace skarvel::test {
namespace {

class LEDClockTest : public BrowserFixture {
 protected:
  // The corrected time becomes iHour:iMinute:iSecond on the fixture's day (which starts at 12:00:00).
  void SetCorrectedTime(int iHour, int iMinute, int iSecond) {
    fInstance->SetTimeCorrection(((iHour - 12) * 3600.0 + iMinute * 60.0 + iSecond) / 86400);
  }
  static bool IsDot(const QImage& iFace, int iX, int iY) { return iFace.pixelColor(iX, iY) == QColor(255, 0, 0); }
  static bool IsBackground(const QImage& iFace, int iX, int iY) { return iFace.pixelColor(iX, iY) == QColor(0, 0, 0); }
};

TEST_F(LEDClockTest, TheFaceIsSizedByTheSmallerSide) {
  struct TCase {
    int Width, Height;
    TLEDClockGeometry Expected;
  };
  const TCase cases[] = {
      {200, 200, {90, 36, 54, 5}},
      {400, 200, {90, 36, 54, 5}},
      {54, 300, {17, 6, 10, 1}},
      {53, 300, {16, 6, 9, 0}},
  };
  for (const TCase& c : cases) {
    const TLEDClockGeometry g = LEDClockGeometry(c.Width, c.Height);
    EXPECT_EQ(std::make_tuple(g.R, g.A, g.B, g.D), std::make_tuple(c.Expected.R, c.Expected.A, c.Expected.B, c.Expected.D))
        << c.Width << "x" << c.Height;
  }
}

TEST_F(LEDClockTest, TheFaceShowsHoursMinutesAndTheSecondsOfTheCorrectedTime) {
  TLEDClock clock(nullptr, Instance());
  clock.resize(200, 200);
  // Dot centres on a 200 x 200 face (dot diameter 5, second ring radius 85):
  // the second ring at twelve and at three o'clock, and the middle segment
  // of the first (hour tens) and second (hour units) digits.
  const QPoint twelve(100 - 2 + 2, 100 - 85 - 2 + 2);
  const QPoint three(100 + 85 - 2 + 2, 97 + 2);
  const QPoint hourTensMiddle(36 + 2, 98 + 2);
  const QPoint hourUnitsMiddle(72 + 2, 98 + 2);

  SetCorrectedTime(9, 5, 0);
  QImage face = clock.RenderFace();
  EXPECT_TRUE(IsDot(face, twelve.x(), twelve.y())) << "second 0 is one dot at twelve o'clock";
  EXPECT_TRUE(IsBackground(face, three.x(), three.y()));
  EXPECT_TRUE(IsBackground(face, hourTensMiddle.x(), hourTensMiddle.y())) << "a leading 0 has no middle segment";
  EXPECT_TRUE(IsDot(face, hourUnitsMiddle.x(), hourUnitsMiddle.y())) << "a 9 has its middle segment";
  // The dots of the face: 12 hour marks, one second dot, the colon and the
  // digits 0, 9, 0, 5 of 6, 6, 6 and 5 segments of four dots each.
  EXPECT_EQ(LEDClockDots(200, 200, 9, 5, 0).size(), 12u + 1 + 2 + 4 * (6 + 6 + 6 + 5));

  SetCorrectedTime(9, 5, 59);
  face = clock.RenderFace();
  EXPECT_TRUE(IsDot(face, three.x(), three.y()));
  EXPECT_EQ(LEDClockDots(200, 200, 9, 5, 59).size(), 12u + 60 + 2 + 4 * (6 + 6 + 6 + 5));

  SetCorrectedTime(18, 5, 0);
  face = clock.RenderFace();
  EXPECT_TRUE(IsDot(face, hourUnitsMiddle.x(), hourUnitsMiddle.y())) << "an 8";
  EXPECT_TRUE(IsBackground(face, hourTensMiddle.x(), hourTensMiddle.y())) << "a 1";
}

TEST_F(LEDClockTest, AWideFaceIsCentredAndASmallOneShowsOnlyItsBackground) {
  TLEDClock clock(nullptr, Instance());
  clock.resize(400, 200);
  QImage face = clock.RenderFace();
  // The twelve o'clock hour mark sits above the centre of the wide face.
  EXPECT_TRUE(IsDot(face, 197 + 2, 7 + 2));
  EXPECT_TRUE(IsBackground(face, 97 + 2, 7 + 2));

  clock.resize(53, 300);
  face = clock.RenderFace();
  int dots = 0;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x)
      if (!IsBackground(face, x, y)) ++dots;
  EXPECT_EQ(dots, 0);
}

TEST_F(LEDClockTest, TheFaceRepaintsOncePerSecondOfTheCorrectedClockAndAtOnceForANewColour) {
  TLEDClock clock(nullptr, Instance());
  clock.resize(200, 200);
  SetCorrectedTime(9, 5, 0);
  clock.Tick();
  const int first = clock.RepaintCount();
  fClock->Advance(400);
  clock.Tick();
  fClock->Advance(400);
  clock.Tick();
  EXPECT_EQ(clock.RepaintCount(), first) << "still second 0";
  fClock->Advance(400);
  clock.Tick();
  EXPECT_EQ(clock.RepaintCount(), first + 1) << "second 1";
  fInstance->SetTimeCorrection(fInstance->GetTimeCorrection() + 30.0 / 86400);
  clock.Tick();
  EXPECT_EQ(clock.RepaintCount(), first + 2) << "a correction moves the face";

  clock.SetDotColor(TColorConfig(TColor(0x00FF00)));
  EXPECT_EQ(clock.RepaintCount(), first + 3);
  clock.SetBackgroundColor(TColorConfig(TColor(0xFFFFFF)));
  const QImage face = clock.RenderFace();
  EXPECT_EQ(face.pixelColor(99, 14), QColor(0, 255, 0));
  EXPECT_EQ(face.pixelColor(1, 1), QColor(255, 255, 255));
}

// Both clocks refresh on their own timers as the virtual clock moves: no
// call of their own ticks, only the GUI thread's events run.
TEST_F(LEDClockTest, TheClocksRefreshAsTheVirtualClockMovesOnTheirOwnTimers) {
  SetCorrectedTime(9, 5, 0);
  TLEDClock face(nullptr, Instance());
  face.resize(200, 200);
  TClockBrowserForm browser(nullptr, Instance(), {});
  auto shown = [&] { return browser.TimeLabel()->text().toStdString(); };
  EXPECT_EQ(shown(), "09:05:00");
  DrainEvents();
  const int repaints = face.RepaintCount();
  EXPECT_EQ(shown(), "09:05:00") << "the virtual clock stands";
  fClock->Advance(1000);
  DrainEvents();
  EXPECT_EQ(shown(), "09:05:01");
  EXPECT_EQ(face.RepaintCount(), repaints + 1) << "the face turned to second 1";
  fClock->Advance(60000);
  DrainEvents();
  EXPECT_EQ(shown(), "09:06:01");
  EXPECT_EQ(face.RepaintCount(), repaints + 2) << "a minute on, the face turns once though its seconds are the same";
}

TEST_F(LEDClockTest, TheBrowserIsOfferedByTheHostAndKeepsOnlyItsCaptionInAPreset) {
  std::unique_ptr<TBaseBrowserHostForm> host(CreateBrowserHost(nullptr, Instance(), {false}));
  IBrowserClassPtr ledClass;
  for (const auto& c : GetBrowserClasses(Instance()))
    if (c->GetClassID() == "LEDClockBrowser") ledClass = c;
  ASSERT_TRUE(ledClass);
  TBaseBrowserForm* browser = ledClass->CreateInstanceInteractive(nullptr, Instance());
  ASSERT_TRUE(browser) << "asks nothing";
  EXPECT_EQ(browser->GetCaption(), "LED Clock");
  EXPECT_EQ(browser->GetImage(), biClock);
  browser->SetCustomCaption("Studio time");
  host->AddBrowser(browser);
  const std::string preset = Folder() + "clock.skb";
  host->SaveToFile(preset);
  host->Clear();
  host->LoadFromFile(preset);
  ASSERT_EQ(host->GetCount(), 1);
  auto* loaded = dynamic_cast<TLEDClockBrowserForm*>(host->GetBrowser(0));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetCaption(), "Studio time");
  std::ifstream file(preset);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<LEDClockBrowser Caption=\"Studio time\"/>"), std::string::npos) << text;
}

}  // namespace
}  // namespace skarvel::test
