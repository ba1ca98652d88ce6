/*
 * Checks the drawing functions of the waveform and its time ruler pixel by pixel, without a
 * widget. The waveform tests set up item, view, options and peaks in the fixture, draw into an
 * image and read single columns back as runs of colour, whose lengths give the gain applied and
 * whose colours give the region. The ruler tests cover the rounding of the tick step first, then
 * the bitmap: its height, its empty states, the spacing of ticks and the position line. Both
 * groups use a palette with distinct colours, so that a pixel identifies the skin colour behind
 * it.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <set>

#include "Classes/core/Exceptions.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Waveform/WaveformDrawing.h"
#include "GUI/Waveform/WaveformSkin.h"
#include "GUIFixtures.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel::test {
namespace {

// Every waveform skin colour its own.
TSkinPalette WaveformPalette() {
  TSkinPalette palette;
  for (int c = scWaveformInactive; c <= scWaveformWaveformDivider; ++c) {
    // Counted from the first waveform colour, red rises by 12 and blue falls by 9 with each index,
    // so two neighbours cannot be taken for each other.
    const TColor color = RGBToColor(static_cast<uint8_t>(10 + (c - scWaveformInactive) * 12), 90,
                                    static_cast<uint8_t>(250 - (c - scWaveformInactive) * 9));
    palette.Table.SkinColors[c] = {color, color};
  }
  return palette;
}

// A 60 s item drawn at 10 pixels a second into 600 x 100 with every peak at half scale.
class WaveformDrawingTest : public GUITestBase {
protected:
  TSkinPalette fPalette = WaveformPalette();
  TWaveformSkin fSkin;
  std::shared_ptr<TFilePlaylistItem> fItem = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  TWaveformView fView;
  TWaveformOptions fOptions;
  std::vector<float> fPeaks = std::vector<float>(600, 0.5f);

  void SetUp() override {
    fItem->SetDuration(60);
    // Gives the focused waveform its own palette entry, so that the focused case can be told from
    // wcNormal.
    fSkin.Colors[wcFocused] = TColorConfig(scWaveformFocused);
    fView.Item = fItem;
    // At 10 columns a second the 60 s item fills exactly the 600 columns and peaks, so a time t is
    // column t * 10.
    fView.Resolution = 10;
  }
  QImage Draw() {
    QImage image(600, 100, QImage::Format_RGB32);
    // Magenta matches no palette colour, as those have a green of 90, so a pixel the drawing
    // leaves out shows up as wrong.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    DrawWaveform(fInstance, painter, image.rect(), fOptions, fSkin, fPalette, fView, fPeaks);
    return image;
  }
  QColor Of(TWaveformColor iColor) { return ColorToQColor(fPalette.GetEffectiveColor(fSkin.Colors[iColor])); }
  QColor Dim(TWaveformColor iColor) {
    const QColor c = Of(iColor);
    // The dimmed colour is a third of each channel, rounded down. The drawing has to round the
    // same way, as the tests compare exact colours.
    return QColor(c.red() / 3, c.green() / 3, c.blue() / 3);
  }
  // The colours of column x from top to bottom, as runs.
  std::vector<std::pair<QColor, int>> Runs(const QImage& iImage, int x) {
    std::vector<std::pair<QColor, int>> runs;
    for (int y = 0; y < iImage.height(); ++y) {
      const QColor c = iImage.pixelColor(x, y);
      // A new run starts only when the colour changes, so neighbouring runs differ and their
      // lengths add up to the image height.
      if (runs.empty() || runs.back().first != c) runs.push_back({c, 0});
      ++runs.back().second;
    }
    return runs;
  }
};

TEST_F(WaveformDrawingTest, PeakColumnsTakeTheirRegionColour) {
  struct TCase {
    const char* Name;
    double CueIn, CueOut, Position;
    bool Focused;
    TWaveformOptions Options;
    std::vector<std::pair<int, TWaveformColor>> Columns;  // x, colour of the peak line
  };
  // The columns sit on both sides of each border. The cue-out of -10 means 60 - 10 = 50 s, so
  // column 499 is still normal and 500 is already outside; the cue-in at 5 s does the same between
  // 49 and 50. A position of -1 stands for no position.
  const std::vector<TCase> cases = {
      {"plain", 0, 0, -1, false, {}, {{0, wcNormal}, {300, wcNormal}, {599, wcNormal}}},
      {"focused", 0, 0, -1, true, {}, {{300, wcFocused}}},
      {"outside cue-in and a cue-out counted from the end", 5, -10, -1, false, {},
       {{30, wcCue}, {49, wcCue}, {50, wcNormal}, {499, wcNormal}, {500, wcCue}, {590, wcCue}}},
      {"played part", 0, 0, 20, false, {woCurrentPositionColor}, {{150, wcPlayed}, {199, wcPlayed}, {201, wcNormal}}},
      {"played part only with its option", 0, 0, 20, false, {}, {{150, wcNormal}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The item and view are shared by all cases, so each case sets every value again.
    fItem->SetCuePosition(ptCueIn, c.CueIn);
    fItem->SetCuePosition(ptCueOut, c.CueOut);
    fView.Position = c.Position;
    fView.Focused = c.Focused;
    fOptions = c.Options;
    const QImage image = Draw();
    for (const auto& [x, color] : c.Columns) {
      // Half scale over a height of 100: rows 25 to 74, the item's background around it.
      const auto expected = std::vector<std::pair<QColor, int>>{{Of(wcBackground), 25}, {Of(color), 50}, {Of(wcBackground), 25}};
      EXPECT_EQ(Runs(image, x), expected) << "column " << x << " expected " << TEnum<TWaveformColor>::ToKey(color);
    }
  }
}

TEST_F(WaveformDrawingTest, FadesScaleTheLineOverTheDimmedOne) {
  fItem->SetCuePosition(ptFadeOut, 10);
  fItem->SetCuePosition(ptFadeEnd, 12);
  const QImage image = Draw();
  // 11 s: half the gain, the line from 37 to 61 over the dimmed full-scale line from 25 to 74.
  const std::vector<std::pair<QColor, int>> half = {
      {Of(wcBackground), 25}, {Dim(wcNormal), 12}, {Of(wcNormal), 25}, {Dim(wcNormal), 13}, {Of(wcBackground), 25}};
  EXPECT_EQ(Runs(image, 110), half);
  // From 12 s on nothing is heard: the dimmed line with a mark at the middle.
  const std::vector<std::pair<QColor, int>> silent = {
      {Of(wcBackground), 25}, {Dim(wcNormal), 25}, {Of(wcNormal), 1}, {Dim(wcNormal), 24}, {Of(wcBackground), 25}};
  EXPECT_EQ(Runs(image, 130), silent);
  EXPECT_EQ(Runs(image, 500), silent);
  // Column 99 is 9.9 s, just before the fade-out starts at 10 s. Run 0 is the background above, so
  // run 1 is the line.
  EXPECT_EQ(Runs(image, 99)[1].first, Of(wcNormal)) << "before the fade the line is whole";
}

TEST_F(WaveformDrawingTest, AFadeInCountsOnlyAfterTheCueIn) {
  fItem->SetCuePosition(ptCueIn, 10);
  fItem->SetCuePosition(ptFadeIn, 5);  // before the cue-in: ignored
  QImage image = Draw();
  // Three runs are background, line, background. A reduced gain would add a dimmed run on each
  // side and make five.
  EXPECT_EQ(Runs(image, 120).size(), 3u) << "full line at 12 s";
  // (12 - 10) / (15 - 10) = 0.4, as the fade runs from the cue-in to the fade-in point.
  fItem->SetCuePosition(ptFadeIn, 15);  // 12 s is 40 % into the fade
  image = Draw();
  const auto runs = Runs(image, 120);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[2], std::make_pair(Of(wcNormal), 2 * (50 - 40)));  // 0.2 of half scale each side: rows 40 to 59
}

TEST_F(WaveformDrawingTest, AmplificationNominalLevelAndEnvelopeSetTheGain) {
  fOptions = {woVolumeEnvelope};
  IEnvelopePtr envelope = fItem->GetVolumeEnvelope();
  // Envelope points take decibels. Two equal points at both ends of the item keep the gain at one
  // half throughout.
  envelope->AddPoint(0, LinearToDB(0.5), "");
  envelope->AddPoint(60, LinearToDB(0.5), "");
  QImage image = Draw();
  auto runs = Runs(image, 300);
  ASSERT_GE(runs.size(), 5u);
  // The envelope area adds runs at top and bottom, so the line is found as the middle run. Its
  // length is 100 rows * 0.5 peak * 0.5 gain = 25.
  EXPECT_EQ(runs[runs.size() / 2], std::make_pair(Of(wcNormal), 25)) << "half the gain";
  // The envelope area fills between full scale and the curve, mirrored.
  EXPECT_EQ(image.pixelColor(300, 10), Of(wcEnvelope));
  EXPECT_EQ(image.pixelColor(300, 90), Of(wcEnvelope));

  fOptions = {};  // without the option the envelope neither scales nor shows
  image = Draw();
  EXPECT_EQ(Runs(image, 300).size(), 3u);
  EXPECT_EQ(image.pixelColor(300, 10), Of(wcBackground));

  fItem->SetAmplification(6);
  // 6 - 6 = 0 dB leaves the line whole with three runs. With a nominal level of 12 the gain is -6
  // dB, about one half, and the dimmed runs appear.
  fSkin.NominalLevel = 6;  // amplification less the nominal level: unity
  image = Draw();
  EXPECT_EQ(Runs(image, 300).size(), 3u);
  fSkin.NominalLevel = 12;
  image = Draw();
  EXPECT_EQ(Runs(image, 300).size(), 5u);
}

TEST_F(WaveformDrawingTest, PeaksBeyondTwiceFullScaleAreLimited) {
  // A peak of 2.0 is at the limit, so 7.5 has to give the identical image.
  std::fill(fPeaks.begin(), fPeaks.end(), 2.0f);
  const QImage twice = Draw();
  std::fill(fPeaks.begin(), fPeaks.end(), 7.5f);
  EXPECT_EQ(Draw(), twice);
}

TEST_F(WaveformDrawingTest, MarkersAndPositionLine) {
  fOptions = {woCueData, woCurrentPositionLine, woFadeEnvelope};
  fItem->SetCuePosition(ptCueIn, 5);
  fItem->SetCuePosition(ptCueOut, -10);
  // At 10 columns a second the markers fall on columns 50 and 500 and the position line on column
  // 200.
  fView.Position = 20;
  const QImage image = Draw();
  EXPECT_EQ(image.pixelColor(50, 50), ColorToQColor(CuePositionGroupColor(CuePositionGroup(ptCueIn))));
  EXPECT_EQ(image.pixelColor(500, 50), ColorToQColor(CuePositionGroupColor(CuePositionGroup(ptCueOut))));
  EXPECT_EQ(image.pixelColor(200, 50), Of(wcPosition));
  // Rows near the top and bottom edges show that the line runs over the height and not just over
  // the peaks.
  EXPECT_EQ(image.pixelColor(200, 0), Of(wcPosition));
  EXPECT_EQ(image.pixelColor(200, 98), Of(wcPosition));
  // A time counted from the end is written as the positive one with a minus sign in front.
  EXPECT_EQ(CueMarkerTimeText(-10), "-" + CueMarkerTimeText(10));
  EXPECT_EQ(CueMarkerTimeText(10).find('-'), std::string::npos);
}

TEST_F(WaveformDrawingTest, WithoutSomethingToShowOnlyTheInactiveColour) {
  // Samples a grid instead of every pixel. A failed ASSERT_EQ leaves only this lambda, so the
  // later cases still run.
  auto inactiveOnly = [&](const char* iWhy) {
    const QImage image = Draw();
    for (int x = 0; x < 600; x += 37)
      for (int y = 0; y < 100; y += 11) ASSERT_EQ(image.pixelColor(x, y), Of(wcInactive)) << iWhy;
  };
  fView.Resolution = 0;
  inactiveOnly("resolution 0");
  // Restored so that the missing duration alone is the reason for the next result.
  fView.Resolution = 10;
  fItem->SetDuration(0);
  inactiveOnly("no duration");
  fView.Item = nullptr;
  inactiveOnly("no item");
}

TEST_F(WaveformDrawingTest, PeakDataMustMatchTheRectangle) {
  // One value fewer than the 600 columns of the rectangle.
  fPeaks.resize(599);
  try {
    Draw();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The exact text is compared, so rewording the message breaks this test.
    EXPECT_STREQ(e.what(), "Data array length does not match drawing rect size");
  }
}

TEST_F(WaveformDrawingTest, TheItemSpanEndsWithTheItem) {
  // The view offset is in seconds: columns 0 to 99 show 50 s to 60 s. Column 100 is the first past
  // the end and is one single run over all 100 rows.
  fView.Offset = 50;  // 10 s of item, then nothing
  const QImage image = Draw();
  EXPECT_EQ(Runs(image, 50)[1].first, Of(wcNormal));
  EXPECT_EQ(Runs(image, 99)[1].first, Of(wcNormal));
  EXPECT_EQ(Runs(image, 100), (std::vector<std::pair<QColor, int>>{{Of(wcInactive), 100}}));
}

// ---------------------------------------------------------------- ruler

TEST(WaveformTimelineTest, StepsRoundToReadableValues) {
  // A raw step goes up to the next readable one, as 13 to 15 or 61 to 120, so ticks never come
  // closer than asked for. Zero and negative input give 0.
  const std::vector<std::pair<double, double>> cases = {
      {0.9, 1},     {0.0005, 0.001}, {0.0031, 0.004}, {0.007, 0.008}, {0.011, 0.02}, {0.13, 0.2},
      {0.3, 0.5},   {7, 10},         {13, 15},        {45, 60},       {61, 120},     {250, 300},
      {420, 600},   {3000, 3600},    {3601, 7200},    {0, 0},         {-1, 0}};
  for (const auto& [raw, step] : cases) EXPECT_DOUBLE_EQ(TimelineStep(raw), step) << "raw " << raw;
}

class WaveformTimelineBitmapTest : public GUITestBase {
protected:
  TSkinPalette fPalette = WaveformPalette();
  TWaveformSkin fSkin;
  TWaveformTimelineBitmap fRuler;
  QColor Of(TWaveformColor iColor) { return ColorToQColor(fPalette.GetEffectiveColor(fSkin.Colors[iColor])); }
  // Columns with a tick in the top row.
  std::vector<int> Ticks() {
    std::vector<int> ticks;
    // Row 2 has to match as well, so a column coloured only in its top row does not count as a
    // tick.
    for (int x = 0; x < fRuler.Width(); ++x)
      if (fRuler.Image.pixelColor(x, 0) == Of(wcTimeline) && fRuler.Image.pixelColor(x, 2) == Of(wcTimeline))
        ticks.push_back(x);
    return ticks;
  }
};

TEST_F(WaveformTimelineBitmapTest, HeightFollowsTheFontAndEmptyStripsShowTheirState) {
  fRuler.SetSize(300, 5);
  // Replaces the height of 5 by that of a digit in the ruler font plus 4 and keeps the width.
  fRuler.AdjustHeight(fSkin);
  EXPECT_EQ(fRuler.Height(), QFontMetrics(fSkin.GetQFont(wfTimeline)).boundingRect("0").height() + 4);
  EXPECT_EQ(fRuler.Width(), 300);
  // The flag picks the state: false gives the inactive colour, true the ruler's normal background.
  fRuler.DrawEmpty(fSkin, fPalette, false);
  EXPECT_EQ(fRuler.Image.pixelColor(150, 2), Of(wcInactive));
  fRuler.DrawEmpty(fSkin, fPalette, true);
  EXPECT_EQ(fRuler.Image.pixelColor(150, 2), Of(wcTimelineBackground));
}

TEST_F(WaveformTimelineBitmapTest, TicksSitOnWholeStepsAndKeepLabelsApart) {
  fRuler.SetSize(1000, 20);
  const int labelWidth = QFontMetrics(fSkin.GetQFont(wfTimeline)).horizontalAdvance("00:00:00.000");
  const std::set<double> allowed = {0.001, 0.002, 0.004, 0.005, 0.008, 0.01, 0.02, 0.025, 0.04, 0.05, 0.1, 0.125,
                                    0.2, 0.25, 0.5, 1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60, 120, 180, 240, 300, 360,
                                    600, 720, 900, 1200, 1800, 3600};
  for (double resolution : {100.0, 7.0, 2000.0, 0.5}) {
    for (double drawOffset : {0.0, 35.0}) {
      SCOPED_TRACE(testing::Message() << "resolution " << resolution << " offset " << drawOffset);
      // The position of -1 keeps the position line out of the picture. Unlike the view offset
      // above, this draw offset is in columns, as the time of a tick below is (x + drawOffset) /
      // resolution.
      fRuler.DrawTimeline(fSkin, fPalette, 0, -1, drawOffset, resolution);
      const std::vector<int> ticks = Ticks();
      ASSERT_GE(ticks.size(), 2u);
      const int spacing = ticks[1] - ticks[0];
      // Ticks are at least one and a half label widths apart. The 2 columns allow for both ticks
      // being placed on whole pixels.
      EXPECT_GE(spacing, labelWidth * 1.5 - 2);
      // The step in seconds is one of the readable ones, and ticks sit on its multiples.
      const double step = spacing / resolution;
      // The spacing is measured in whole columns and so gives the step only roughly; the closest
      // readable step is taken as the one meant.
      const double nearest = *std::min_element(allowed.begin(), allowed.end(), [&](double a, double b) {
        return std::fabs(a - step) < std::fabs(b - step);
      });
      EXPECT_NEAR(step, nearest, nearest * 0.02 + 1.0 / resolution);
      for (int x : ticks) {
        const double t = (x + drawOffset) / resolution;
        // The distance to the nearest multiple, in steps, may be about one column. With 100
        // columns a second and a 2 s step that is 1.01 / 200 = 0.005 of a step.
        EXPECT_NEAR(t / nearest, std::round(t / nearest), 1.01 / (resolution * nearest)) << "tick at " << x;
      }
    }
  }
}

TEST_F(WaveformTimelineBitmapTest, PositionLineOnlyForAPosition) {
  fRuler.SetSize(400, 20);
  // 1.5 s at 100 columns a second is column 150, which is read near the bottom and at half height.
  fRuler.DrawTimeline(fSkin, fPalette, 0, 1.5, 0, 100);
  EXPECT_EQ(fRuler.Image.pixelColor(150, 18), Of(wcPosition));
  EXPECT_EQ(fRuler.Image.pixelColor(150, 10), Of(wcPosition));
  fRuler.DrawTimeline(fSkin, fPalette, 0, -1, 0, 100);
  EXPECT_NE(fRuler.Image.pixelColor(150, 18), Of(wcPosition));
  // A resolution of 0 gives no scale to place anything on, so even a valid position draws no line.
  fRuler.DrawTimeline(fSkin, fPalette, 0, 1.5, 0, 0);
  EXPECT_EQ(fRuler.Image.pixelColor(150, 18), Of(wcTimelineBackground)) << "no resolution: background only";
}

}  // namespace
}  // namespace skarvel::test
