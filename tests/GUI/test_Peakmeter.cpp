/*
 * Follows audio levels from a source through the meter's state to painted pixels. Feed sets the
 * levels in fSource and calls Update, which keeps a decibel value per channel in fState; Draw
 * paints that state into an image whose pixels are compared with the skin's colours. Time comes
 * from fClock, which the tests advance by hand, so decay and clip timeout are checked to the
 * millisecond. A level shows from the second update on, as the first one starts the clock. The
 * last test takes the same path through the widget itself.
 */
#include <QImage>
#include <QPainter>

#include <cmath>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUIFixtures.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel::test {
namespace {

// A level source under the test's control: it returns Levels as set, or throws while Raise is
// true, as a lost device might.
class TFixedLevels : public ILevelInfo {
public:
  std::vector<double> GetLevels() override {
    if (Raise) throw Exception("device gone");
    return Levels;
  }
  std::vector<double> Levels;
  bool Raise = false;
};

class PeakmeterTest : public GUITestBase {
protected:
  TPeakmeterSkin fSkin = TPeakmeterSkin::CreateDefault();
  TPeakmeterSettings fSettings;
  TPeakmeterOptions fOptions{pmoVisible, pmoOverloadIndicator};
  TPeakmeterState fState;
  TFixedLevels fSource;

  // Two updates: the first only starts the clock.
  void Feed(std::vector<double> iLevels, int64_t iAfter = 50) {
    fSource.Levels = std::move(iLevels);
    // LastUpdate is 0 until the first update. Later feeds skip this step, so exactly iAfter
    // milliseconds lie between two measured updates.
    if (fState.LastUpdate == 0) fState.Update(&fSource);
    fClock->Advance(iAfter);
    fState.Update(&fSource);
  }
  // A 100 x 12 meter of one channel, drawn now.
  QImage Draw() {
    QImage image(100, 12, QImage::Format_RGB32);
    QPainter painter(&image);
    DrawPeakmeter(painter, image.rect(), poHorizontal, fSkin, fOptions, fSettings, fState);
    return image;
  }
  // The clip indicator sits at the right end of a horizontal bar.
  QColor ClipColor(const QImage& iImage) { return iImage.pixelColor(100 - 2 - 1, 6); }
};

TEST_F(PeakmeterTest, SegmentCountLeavesRoomForTheClipIndicator) {
  // Segments repeat every 2 pixels, so a length of 100 holds 50; the clip indicator takes the room
  // of three, which leaves 47.
  EXPECT_EQ(PeakmeterSegmentCount(fSkin, fOptions, 100), 47);
  EXPECT_EQ(PeakmeterSegmentCount(fSkin, TPeakmeterOptions{pmoVisible}, 100), 50);
  // A length of 3 is less than the indicator's own width of 4, and the count must stop at 0 rather
  // than turn negative.
  EXPECT_EQ(PeakmeterSegmentCount(fSkin, fOptions, 3), 0);
}

TEST_F(PeakmeterTest, FullScaleLightsEverySegmentWithTheZonesButNoClip) {
  Feed({1.0});
  ASSERT_EQ(fState.ChannelInfo.size(), 1u);
  EXPECT_NEAR(fState.ChannelInfo[0].DrawLevel, 0.0, 1e-6);
  // The count for a length of 100 from the test above. The zone function takes the count as an
  // argument, so it need not match the 45 segments that Draw paints inside the margins.
  const int m = 47;
  int overload = 0, headroom = 0, active = 0;
  for (int k = 1; k <= m; ++k) switch (PeakmeterSegmentZone(fSettings, fState.ChannelInfo[0].DrawLevel, k, m)) {
      case pcOverload:
        ++overload;
        break;
      case pcHeadroom:
        ++headroom;
        break;
      case pcActive:
        ++active;
        break;
      default:
        ADD_FAILURE() << "segment " << k << " is dark";
    }
  EXPECT_EQ(overload, 1);  // only the last reaches 0 dB
  EXPECT_GT(headroom, 0);
  EXPECT_GT(active, headroom);
  EXPECT_EQ(PeakmeterSegmentZone(fSettings, 0, m, m), pcOverload);
  EXPECT_EQ(ClipColor(Draw()), fSkin.Colors[pcInactive]);
}

TEST_F(PeakmeterTest, ClipStaysLitForItsTimeoutAfterTheLastPeak) {
  Feed({1.5});  // about +3.5 dB
  EXPECT_EQ(ClipColor(Draw()), fSkin.Colors[pcClip]);
  Feed({0.5}, 1000);
  EXPECT_EQ(ClipColor(Draw()), fSkin.Colors[pcClip]);
  // The indicator is still lit exactly 1000 ms after the peak and dark at 1001 ms. No update runs
  // in between, so the drawing itself has to compare the peak's time with the clock.
  fClock->Advance(1);
  EXPECT_EQ(ClipColor(Draw()), fSkin.Colors[pcInactive]);
}

TEST_F(PeakmeterTest, DisplayFallsFortyDecibelsInThreeSecondsDownToSilence) {
  Feed({1.0});
  Feed({0.0}, 1000);
  // 40 dB in 3000 ms makes 13.333 dB in the first 1000 ms; the next 2000 ms complete the 40 dB.
  EXPECT_NEAR(fState.ChannelInfo[0].DrawLevel, -13.333333, 1e-3);
  Feed({0.0}, 2000);
  EXPECT_NEAR(fState.ChannelInfo[0].DrawLevel, -40.0, 1e-3);
  Feed({0.0}, 60000);
  // 60 seconds at that rate would be a fall of 800 dB; the value stops at the floor of -200, which
  // stands for silence.
  EXPECT_EQ(fState.ChannelInfo[0].DrawLevel, -200.0f);
  // A louder level than the falling display takes over at once.
  Feed({0.1});
  EXPECT_NEAR(fState.ChannelInfo[0].DrawLevel, -20.0, 1e-3);
}

TEST_F(PeakmeterTest, FirstUpdateOnlyStartsTheClock) {
  fSource.Levels = {1.0, 1.0};
  fState.Update(&fSource);
  ASSERT_EQ(fState.ChannelInfo.size(), 2u);
  // The channels exist after the first update, but their level stays at the floor although the
  // source reports full scale.
  EXPECT_EQ(fState.ChannelInfo[0].DrawLevel, -200.0f);
  EXPECT_NE(fState.LastUpdate, 0);
}

TEST_F(PeakmeterTest, ChannelListFollowsTheSourceAndAFailingSourceShowsNothing) {
  Feed({0.5, 0.5});
  EXPECT_EQ(fState.ChannelInfo.size(), 2u);
  Feed({0.5});
  EXPECT_EQ(fState.ChannelInfo.size(), 1u);
  fSource.Raise = true;
  fClock->Advance(50);
  // The source's exception must not leave Update; the channel list is emptied instead, and the
  // drawing below fills even the margin with the empty background.
  fState.Update(&fSource);
  EXPECT_TRUE(fState.ChannelInfo.empty());
  const QImage image = Draw();
  EXPECT_EQ(image.pixelColor(50, 6), fSkin.Colors[pcEmptyBackground]);
  EXPECT_EQ(image.pixelColor(0, 0), fSkin.Colors[pcEmptyBackground]);
}

TEST_F(PeakmeterTest, MutedMeterShowsEverySegmentInactiveAndNoClip) {
  // A level above full scale would light the clip indicator, so the dark indicator below is due to
  // Muted.
  Feed({1.5});
  fState.Muted = true;
  const QImage image = Draw();
  EXPECT_EQ(ClipColor(image), fSkin.Colors[pcInactive]);
  const int m = PeakmeterSegmentCount(fSkin, fOptions, 100 - 2 * 2);  // the bar inside the margins
  ASSERT_EQ(m, 45);
  // Segment k starts at 2 + (k - 1) * 2, from x = 2 for the first to x = 90 for the 45th.
  for (int k = 1; k <= m; ++k) EXPECT_EQ(image.pixelColor(2 + (k - 1) * 2, 6), fSkin.Colors[pcInactive]) << k;
}

TEST_F(PeakmeterTest, SkinValuesUseThePrefixAndKeepDefaultsForTheRest) {
  auto values = TConfigStringList::Create();
  values->WriteString("PeakmeterpcActiveColor", "#112233");
  values->WriteString("PeakmeterpcClipColor", "");
  values->WriteInteger("PeakmeterpdTotalWidth", 3);
  // The prefix stands directly before the entry's name, as in "Peakmeter" + "pdTotalWidth". The
  // clip width has no value here and keeps its default of 4.
  const TPeakmeterSkin skin = TPeakmeterSkin::LoadSkin(*values, "Peakmeter");
  EXPECT_EQ(skin.Colors[pcActive], QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(skin.Colors[pcClip], TPeakmeterSkin::CreateDefault().Colors[pcClip]);
  EXPECT_EQ(skin.Dimensions[pdTotalWidth], 3);
  EXPECT_EQ(skin.Dimensions[pdClipWidth], 4);
}

TEST_F(PeakmeterTest, ControlPollsItsSourceAndPaints) {
  auto source = std::make_shared<TFixedLevels>();
  source->Levels = {1.0, 0.25};
  TPeakmeter meter(nullptr, nullptr);
  meter.resize(120, 20);
  meter.SetLevelInfo(source);
  // The first tick starts the clock and the second, 50 ms later, brings the levels in; 0.25 then
  // shows as about -12.04 dB.
  meter.Tick();
  fClock->Advance(50);
  meter.Tick();
  ASSERT_EQ(meter.State().ChannelInfo.size(), 2u);
  EXPECT_NEAR(meter.State().ChannelInfo[1].DrawLevel, 20 * std::log10(0.25), 1e-3);
  const QImage shot = meter.grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 4), meter.Skin().Colors[pcActive]);  // the first segment of the first bar
  EXPECT_EQ(shot.pixelColor(3, 4), meter.Skin().Colors[pcBackground]);  // the rest of its pitch
}

}  // namespace
}  // namespace skarvel::test
