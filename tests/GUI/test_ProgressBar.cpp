/*
 * Draws the progress bar into small magenta images and compares single pixels with the expected
 * segment colours. The fixture holds one 60 second item, one source whose position the tests set,
 * and a palette with a different colour for each segment. A test sets cue points and position,
 * calls Draw() or DrawProgressBar(), and looks up the expected colour through the same skin and
 * palette. Magenta left in place shows where nothing was painted. The last tests need no drawing
 * and check how the skin record gets its defaults and reads its keys.
 */
#include <QImage>
#include <QPainter>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUIFixtures.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel::test {
namespace {

// A cueable source whose position the test sets.
class TPositionedSource : public TBaseAudioSource {
  SKARVEL_CLASS(TPositionedSource, TBaseAudioSource)
public:
  TPositionedSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, bool iCueable)
      : TBaseAudioSource(iInstance, std::move(iItem)), fCueable(iCueable) {}
  // Raise makes the position query throw, which lets a test interrupt the drawing partway through.
  TTimeValue GetPosition() override {
    if (Raise) throw Exception("source gone");
    return Position;
  }
  bool IsCueable() override { return fCueable; }
  TTimeValue Position = 0;
  bool Raise = false;

private:
  bool fCueable;
};

// Ten colours that tell the segments apart.
TSkinPalette DistinctPalette() {
  TSkinPalette palette;
  for (int c = 0; c < PROGRESS_BAR_COLOR_COUNT; ++c) {
    // Red rises by 20 per step, so no two entries are equal. The casts hold up to c = 11, where
    // red is 240; a thirteenth colour would reach 260 and wrap to 4. Blue stays at 77, so no entry
    // can be mistaken for the magenta background.
    const TColor color = RGBToColor(static_cast<uint8_t>(20 + c * 20), static_cast<uint8_t>(200 - c * 15), 77);
    // Relies on the progress bar's skin colours being consecutive, starting at scProgressBarIdle.
    palette.Table.SkinColors[scProgressBarIdle + c] = {color, color};
  }
  return palette;
}

class ProgressBarTest : public GUITestBase {
protected:
  TSkinPalette fPalette = DistinctPalette();
  TProgressBarSkin fSkin = TProgressBarSkin::CreateDefault();
  std::shared_ptr<TFilePlaylistItem> fItem = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  // Must stay below fItem: members are initialised in declaration order, and this source is built
  // from the item.
  std::shared_ptr<TPositionedSource> fSource = CreateInstanceObject<TPositionedSource>(fInstance, fItem, true);

  // With 60 seconds on 100 inner pixels, one pixel stands for 0.6 seconds, the scale behind the
  // expected positions.
  void SetUp() override { fItem->SetDuration(60); }

  // A 102 x 21 bar: the inner bar is 100 pixels wide from x = 1.
  QImage Draw(TProgressBarOptions iOptions, bool iDoubleBuffered = true, QRect iRect = QRect(0, 0, 102, 21),
              const IAudioSourcePtr& iSource = nullptr) {
    // QRect::right() is left + width - 1, so the default bar ends at x = 101 and the image is 105
    // wide. The extra pixels leave background beside and below the bar.
    QImage image(iRect.right() + 4, std::max(iRect.bottom() + 4, 25), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // A null iSource selects fSource, so this helper cannot draw without a source; tests that need
    // that call DrawProgressBar() directly.
    DrawProgressBar(fItem, fInstance, iSource ? iSource : fSource, iDoubleBuffered, iOptions, fPalette, fSkin, iRect,
                    painter);
    return image;
  }
  // Resolves the colour through fSkin and fPalette, the same pair given to the drawing, so
  // expectations follow any change to either.
  QColor Of(TProgressBarColor iColor) { return ColorToQColor(fPalette.GetEffectiveColor(fSkin.Colors[iColor])); }
};

// One row of the table: the cue points and position to set, and the pixels to probe. An outro or
// ramp of 0 means the item has none.
struct TPixelCase {
  const char* Name;
  TProgressBarOptions Options;
  double Position;
  double Outro, Ramp1, Ramp2, Ramp3;
  // Expected colours at (x, y).
  std::vector<std::tuple<int, int, TProgressBarColor>> Pixels;
};

TEST_F(ProgressBarTest, SegmentsFollowPositionOutroAndRamps) {
  const TProgressBarOptions none;
  const TProgressBarOptions splitNearest{pboRamp, pboSplit, pboNearestRamp};
  // Edges are cut down to whole pixels: an outro at 50 of 60 seconds gives 83.3, so x = 83 is the
  // last pixel before it. In the split case the upper half shows (15 - 10) / (20 - 10), or 50
  // pixels, and the lower half 15 / 60, or 25. With all ramps the expected edges are fractions of
  // the outer width: 102 * 5 / 30 = 17, then 34 and 68.
  const std::vector<TPixelCase> cases = {
      {"half played", none, 30, 0, 0, 0, 0,
       {{0, 10, pbcBorder}, {101, 10, pbcBorder}, {5, 0, pbcBorder}, {5, 20, pbcBorder}, {1, 10, pbcElapsed},
        {50, 10, pbcElapsed}, {51, 10, pbcRemain}, {100, 10, pbcRemain}}},
      {"outro ahead", none, 30, 50, 0, 0, 0,
       {{50, 10, pbcElapsed}, {51, 10, pbcRemain}, {83, 10, pbcRemain}, {84, 10, pbcOutro}, {100, 10, pbcOutro}}},
      {"outro passed is elapsed", none, 55, 50, 0, 0, 0,
       {{84, 10, pbcElapsed}, {91, 10, pbcElapsed}, {92, 10, pbcOutro}}},
      {"outro after the end is no segment", none, 30, 70, 0, 0, 0, {{100, 10, pbcRemain}, {95, 10, pbcRemain}}},
      {"split: upper half counts between the ramps", splitNearest, 15, 0, 10, 20, 0,
       {{0, 5, pbcBorder}, {5, 0, pbcBorder}, {5, 10, pbcBorder}, {50, 5, pbcElapsedRamp}, {51, 5, pbcRamp2},
        {100, 5, pbcRamp2}, {101, 5, pbcBorder}, {25, 15, pbcElapsed}, {26, 15, pbcRemain}, {5, 20, pbcBorder}}},
      {"split: after the last ramp the full bar returns", splitNearest, 30, 0, 10, 20, 0,
       {{30, 3, pbcElapsed}, {50, 3, pbcElapsed}, {51, 3, pbcRemain}, {5, 10, pbcElapsed}}},
      {"no split: the ramp bar replaces the bar", TProgressBarOptions{pboRamp, pboNearestRamp}, 5, 0, 10, 0, 0,
       {{30, 10, pbcElapsedRamp}, {50, 10, pbcElapsedRamp}, {51, 10, pbcRamp1}, {100, 10, pbcRamp1},
        {101, 10, pbcBorder}, {5, 20, pbcBorder}}},
      {"all ramps, measured from the start", TProgressBarOptions{pboRamp}, 5, 0, 10, 20, 30,
       {{10, 10, pbcElapsedRamp}, {17, 10, pbcElapsedRamp}, {18, 10, pbcRamp1}, {34, 10, pbcRamp1},
        {35, 10, pbcRamp2}, {68, 10, pbcRamp2}, {69, 10, pbcRamp3}, {100, 10, pbcRamp3}, {101, 10, pbcBorder}}},
      {"all ramps passed", TProgressBarOptions{pboRamp}, 40, 0, 10, 20, 30,
       {{66, 10, pbcElapsed}, {67, 10, pbcRemain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // All four cue points are set for every case, zeros included, because the cases share fItem
    // and would otherwise inherit markers from the one before.
    fItem->SetCuePosition(ptOutro, c.Outro);
    fItem->SetCuePosition(ptRamp1, c.Ramp1);
    fItem->SetCuePosition(ptRamp2, c.Ramp2);
    fItem->SetCuePosition(ptRamp3, c.Ramp3);
    fSource->Position = c.Position;
    // Both drawing paths must give the same pixels, so each case runs through each of them.
    for (bool buffered : {true, false}) {
      SCOPED_TRACE(buffered ? "double-buffered" : "direct");
      const QImage image = Draw(c.Options, buffered);
      for (const auto& [x, y, color] : c.Pixels)
        EXPECT_EQ(image.pixelColor(x, y), Of(color)) << "at " << x << "," << y << " expected "
                                                     << TEnum<TProgressBarColor>::ToKey(color);
    }
  }
}

TEST_F(ProgressBarTest, TimesCountFromTheCueIn) {
  // 20 s cue-in, 60 s item: at 35 s a quarter of the 40 s after the cue-in has played.
  fItem->SetCuePosition(ptCueIn, 20);
  // Position 30 is 10 seconds past the cue-in, and 10 / (60 - 20) fills 25 of the 100 inner
  // pixels. Counting from the start of the file would put the edge at 50.
  fSource->Position = 30;
  const QImage image = Draw({});
  EXPECT_EQ(image.pixelColor(25, 10), Of(pbcElapsed));
  EXPECT_EQ(image.pixelColor(26, 10), Of(pbcRemain));
}

TEST_F(ProgressBarTest, BarLandsAtItsRectangle) {
  fSource->Position = 30;
  // The rectangle starts at x = 10, so the inner bar starts at 11 and its 50 elapsed pixels end at
  // 60. Row 3 lies just above the bar and must stay untouched.
  const QImage image = Draw({}, true, QRect(10, 4, 102, 21));
  EXPECT_EQ(image.pixelColor(9, 10), QColor(Qt::magenta));
  EXPECT_EQ(image.pixelColor(10, 10), Of(pbcBorder));
  EXPECT_EQ(image.pixelColor(60, 14), Of(pbcElapsed));
  EXPECT_EQ(image.pixelColor(61, 14), Of(pbcRemain));
  EXPECT_EQ(image.pixelColor(60, 3), QColor(Qt::magenta));
}

TEST_F(ProgressBarTest, WithoutAPlayableSourceTheBarIsIdle) {
  // The item is valid and only IsCueable() returns false, so the idle colours can only come from
  // the source, even with the ramp option set.
  auto notCueable = CreateInstanceObject<TPositionedSource>(fInstance, fItem, false);
  for (const IAudioSourcePtr& source : {IAudioSourcePtr(notCueable)}) {
    const QImage image = Draw({pboRamp}, true, QRect(0, 0, 102, 21), source);
    EXPECT_EQ(image.pixelColor(0, 0), Of(pbcIdleBorder));
    EXPECT_EQ(image.pixelColor(101, 20), Of(pbcIdleBorder));
    EXPECT_EQ(image.pixelColor(50, 10), Of(pbcIdle));
  }
  // No item at all.
  QImage image(30, 30, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  // Here the source is cueable, so the missing item alone has to lead to the idle bar.
  DrawProgressBar(nullptr, fInstance, fSource, true, {}, fPalette, fSkin, QRect(0, 0, 20, 10), painter);
  painter.end();
  EXPECT_EQ(image.pixelColor(10, 5), Of(pbcIdle));
  EXPECT_EQ(image.pixelColor(0, 5), Of(pbcIdleBorder));
  EXPECT_EQ(image.pixelColor(25, 5), QColor(Qt::magenta));
}

TEST_F(ProgressBarTest, InvertedRectangleDrawsNothing) {
  fSource->Position = 30;
  QImage image(50, 50, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  // The first rectangle has a negative width (10 - 40 + 1 = -29) and takes the playing, buffered
  // path. The second has a negative height and takes the idle, direct path. Neither may paint
  // anything.
  DrawProgressBar(fItem, fInstance, fSource, true, {}, fPalette, fSkin, QRect(QPoint(40, 10), QPoint(10, 40)), painter);
  DrawProgressBar(nullptr, fInstance, nullptr, false, {}, fPalette, fSkin, QRect(QPoint(10, 40), QPoint(40, 10)),
                  painter);
  painter.end();
  for (int x = 0; x < 50; x += 3)
    for (int y = 0; y < 50; y += 3) ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
}

TEST_F(ProgressBarTest, AFailingSourceStillReachesTheCanvasAndReports) {
  fSource->Raise = true;
  QImage image(110, 30, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  // The exception has to reach the caller, but only after the buffered image has been copied to
  // the canvas; the pixel checks below cover that second half.
  EXPECT_THROW(DrawProgressBar(fItem, fInstance, fSource, true, {}, fPalette, fSkin, QRect(0, 0, 102, 21), painter),
               Exception);
  painter.end();
  // The off-screen image was copied: no trace of the old canvas inside the bar.
  EXPECT_NE(image.pixelColor(50, 10), QColor(Qt::magenta));
  EXPECT_EQ(image.pixelColor(105, 10), QColor(Qt::magenta));
}

// ---------------------------------------------------------------- the skin record

TEST(ProgressBarSkinTest, DefaultsAreTheSkinColoursOfTheSameName) {
  const TProgressBarSkin skin = TProgressBarSkin::CreateDefault();
  EXPECT_EQ(skin.Colors[pbcIdle], TColorConfig(scProgressBarIdle));
  EXPECT_EQ(skin.Colors[pbcOutro], TColorConfig(scProgressBarOutro));
  EXPECT_EQ(skin.Colors[pbcElapsedRamp], TColorConfig(scProgressBarElapsedRamp));
}

TEST(ProgressBarSkinTest, LoadingStartsFromTheDefaultsAndReadsPrefixedKeys) {
  TProgressBarSkin skin = TProgressBarSkin::CreateDefault();
  // Puts in a colour that no key mentions. If loading kept existing values instead of starting
  // from the defaults, this red would survive.
  skin.Colors[pbcRemain] = TColorConfig(pcRed);
  auto values = TConfigStringList::Create();
  // Keys are formed as prefix + colour name + "Color", here "ProgressBar" + "Elapsed" + "Color".
  values->WriteString("ProgressBarElapsedColor", "Green");
  values->WriteString("ProgressBarOutroColor", "");
  values->WriteString("ElapsedRampColor", "Blue");  // without the prefix: not this skin's key
  skin.LoadSkin(*values, "ProgressBar");
  EXPECT_EQ(skin.Colors[pbcElapsed], TColorConfig(pcGreen));
  EXPECT_EQ(skin.Colors[pbcRemain], TColorConfig(scProgressBarRemain)) << "a second load does not layer";
  EXPECT_EQ(skin.Colors[pbcOutro], TColorConfig(scProgressBarOutro)) << "an empty text keeps the default";
  EXPECT_EQ(skin.Colors[pbcElapsedRamp], TColorConfig(scProgressBarElapsedRamp));
  // Same values, different prefix: now "ElapsedRampColor" matches and "ProgressBarElapsedColor"
  // does not, so the green from the first load has to give way to the default.
  skin.LoadSkin(*values, "");
  EXPECT_EQ(skin.Colors[pbcElapsedRamp], TColorConfig(pcBlue));
  EXPECT_EQ(skin.Colors[pbcElapsed], TColorConfig(scProgressBarElapsed));
}

}  // namespace
}  // namespace skarvel::test
