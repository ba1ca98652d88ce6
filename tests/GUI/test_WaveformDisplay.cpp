/*
 * Tests the waveform widget together with a scripted peak source that records what it is asked
 * for. The widget gets an item and obtains peaks through its factory when Prepare() runs, so the
 * tests call Prepare() in place of a paint and then look at the requests, the render count and the
 * pixels. Item changes and ready peaks reach the widget through notifications, which is why those
 * tests process events until the effect shows. The number of sources made tells a fresh source
 * from a repeated request to the old one.
 */
#include <QImage>

#include "Classes/messages/Messages.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUIFixtures.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel::test {
namespace {

// A peak source that answers with a flat level and says whether that is all;
// Ready() tells the observers that more is known.
class TScriptedPeaks : public TUpdateObject, public virtual IPeakAnalyzer {
  SKARVEL_CLASS(TScriptedPeaks, TUpdateObject)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ScriptedPeaks").Description("Scripted peaks"); }
  using TUpdateObject::TUpdateObject;
  void Initialize(const IPlaylistItemPtr&) override {}
  double GetLevel(TTimeValue) override { return Level; }
  bool GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) override {
    ++Requests;
    LastOffset = iOffset;
    LastResolution = iResolution;
    LastLength = oData.size();
    // The caller sets the length of the buffer, one value per column, and the source only fills
    // it. Returning false tells the display that these values are not final yet.
    std::fill(oData.begin(), oData.end(), static_cast<float>(Level));
    return Complete;
  }
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override { ++Clears; }
  void Ready() { NotifyObserversData(MSG_DATA_READY, nullptr); }

  double Level = 0.5;
  bool Complete = true;
  int Requests = 0, Clears = 0;
  double LastOffset = -1, LastResolution = -1;
  size_t LastLength = 0;
};

class WaveformDisplayTest : public GUITestBase {
protected:
  std::shared_ptr<TFilePlaylistItem> fItem = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  // Sources stay here after the display has dropped them, so a test can still read the counters of
  // an old one.
  std::vector<std::shared_ptr<TScriptedPeaks>> fSources;  // one per peak source made
  bool fComplete = true;
  std::unique_ptr<TWaveformDisplay> fDisplay;
  std::shared_ptr<TSkinPalette> fPalette = std::make_shared<TSkinPalette>();
  double fPosition = -1;

  void SetUp() override {
    fItem->SetDuration(60);
    fItem->SetFilename("/music/tone.wav");
    for (int c = scWaveformInactive; c <= scWaveformWaveformDivider; ++c) {
      // Red and blue change with the index, so a pixel tells which skin colour was used. Both
      // halves of an entry are equal, so it does not matter which one the lookup takes.
      const TColor color = RGBToColor(static_cast<uint8_t>(c * 5), 120, static_cast<uint8_t>(255 - c * 4));
      fPalette->Table.SkinColors[c] = {color, color};
    }
    fDisplay = std::make_unique<TWaveformDisplay>(nullptr, fInstance);
    fDisplay->SetSkinColors(fPalette);
    fDisplay->PeakSourceFactory = [this](const IPlaylistItemPtr&) {
      auto source = CreateInstanceObject<TScriptedPeaks>(fInstance);
      // Copied when the source is made: a test sets fComplete before the first Prepare() and later
      // changes the flag on the source itself.
      source->Complete = fComplete;
      fSources.push_back(source);
      return source;
    };
    fDisplay->OnGetPosition = [this] { return fPosition; };
    // With the 60 s item, 400 columns give 400 / 60 = 6.67 columns a second, or 0.15 s a column.
    // The numbers in the tests below rest on this.
    fDisplay->resize(400, 120);
  }
  void TearDown() override {
    // The display goes first, while the fixture its callbacks capture and the base's instance are
    // still there.
    fDisplay.reset();
    GUITestBase::TearDown();
  }
  QColor Of(TWaveformColor iColor) { return ColorToQColor(fPalette->GetEffectiveColor(fDisplay->Skin().Colors[iColor])); }
};

TEST_F(WaveformDisplayTest, ANewItemShowsTheWholeItemAtOneValuePerColumn) {
  fDisplay->SetItem(fItem);
  fDisplay->Prepare();
  ASSERT_EQ(fSources.size(), 1u);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 1);
  EXPECT_EQ(fDisplay->GetOffset(), 0);
  EXPECT_EQ(fSources[0]->LastLength, 400u);
  EXPECT_DOUBLE_EQ(fSources[0]->LastOffset, 0);
  EXPECT_DOUBLE_EQ(fSources[0]->LastResolution, 400.0 / 60);
  EXPECT_FALSE(fDisplay->IsDataIncomplete());
  EXPECT_FALSE(fDisplay->IsBusyTimerActive());
  const QImage& image = fDisplay->GetImage();
  // A level of 0.5 fills the middle half of the height, so the centre row is inside the waveform
  // and row 1 is above it.
  EXPECT_EQ(image.pixelColor(200, image.height() / 2), Of(wcNormal));
  EXPECT_EQ(image.pixelColor(200, 1), Of(wcBackground));
  // The mapping both ways.
  EXPECT_EQ(fDisplay->PositionToX(30), 200);
  // 30 s is half of 60 s and so column 200 of 400. A position past the end, such as 61 s, has no
  // column and gives -1.
  EXPECT_DOUBLE_EQ(fDisplay->XToPosition(200), 30);
  EXPECT_EQ(fDisplay->PositionToX(61), -1);
}

TEST_F(WaveformDisplayTest, WhileThePeaksAreComputedTheBusyIndicatorTurnsAndReadyDataIsFetched) {
  fComplete = false;
  fDisplay->SetItem(fItem);
  fDisplay->Prepare();
  ASSERT_EQ(fSources.size(), 1u);
  EXPECT_TRUE(fDisplay->IsDataIncomplete());
  EXPECT_TRUE(fDisplay->IsBusyTimerActive());
  // The spinner is drawn over the image, not into it.
  const QImage shown = fDisplay->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage& image = fDisplay->GetImage();
  const QPoint centre = fDisplay->GetWaveformRect().center();
  bool differs = false;
  // The indicator need not cover the exact centre pixel, so a square of 25 by 25 pixels is
  // searched until one differs.
  for (int dx = -12; dx <= 12 && !differs; ++dx)
    for (int dy = -12; dy <= 12 && !differs; ++dy)
      differs = shown.pixelColor(centre + QPoint(dx, dy)) != image.pixelColor(centre + QPoint(dx, dy));
  EXPECT_TRUE(differs) << "no busy indicator at the centre";

  // Taken before the notification, so that only a request made after it ends the wait.
  const int requests = fSources[0]->Requests;
  fSources[0]->Complete = true;
  fSources[0]->Ready();
  // The notification may be handled only once events run, and the peaks are fetched by Prepare(),
  // so both happen in each round of the wait.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    fDisplay->Prepare();
    return fSources[0]->Requests > requests;
  }));
  EXPECT_EQ(fSources.size(), 1u) << "the same source is asked again";
  EXPECT_FALSE(fDisplay->IsDataIncomplete());
  EXPECT_FALSE(fDisplay->IsBusyTimerActive());
}

TEST_F(WaveformDisplayTest, APositionMoveWithinOnePixelDoesNotRenderAgain) {
  fDisplay->SetItem(fItem);
  fPosition = 30.0;  // column 200; a column is 0.15 s
  fDisplay->Prepare();
  const int renders = fDisplay->GetRenderCount();
  // 30.1 s falls at 200.67 and is still column 200; 31 s falls at 206.67, which moves the position
  // and costs one render.
  fPosition = 30.1;
  fDisplay->PositionTick();
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetRenderCount(), renders);
  fPosition = 31;
  fDisplay->PositionTick();
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetRenderCount(), renders + 1);
  EXPECT_EQ(fSources[0]->Requests, 1) << "a position change keeps the data";
}

TEST_F(WaveformDisplayTest, ReloadingBeforeTheFirstPaintOnlyMarksTheDataStale) {
  fDisplay->SetItem(fItem);
  // SetItem() has not made a source yet, so there is no cache to clear.
  fDisplay->ReloadWaveform();
  EXPECT_TRUE(fSources.empty());
  fDisplay->Prepare();
  ASSERT_EQ(fSources.size(), 1u);
  // Now there is a source: its cache is cleared at once, while the replacement is made only by the
  // next Prepare().
  fDisplay->ReloadWaveform();
  EXPECT_EQ(fSources[0]->Clears, 1);
  fDisplay->Prepare();
  EXPECT_EQ(fSources.size(), 2u) << "a fresh source after a reload";
}

TEST_F(WaveformDisplayTest, ItemChangesReloadPeaksOnlyWhenTheAudioChanges) {
  fDisplay->SetItem(fItem);
  fDisplay->Prepare();
  ASSERT_EQ(fSources.size(), 1u);
  const int renders = fDisplay->GetRenderCount();

  // The title needs a new render but no new peaks, so the request count stays at 1.
  fItem->SetTitle("Another title");
  ASSERT_TRUE(ProcessEventsUntil([&] {
    fDisplay->Prepare();
    return fDisplay->GetRenderCount() > renders;
  }));
  EXPECT_EQ(fSources[0]->Requests, 1);

  fItem->SetDuration(120);  // the scale of every column changes
  ASSERT_TRUE(ProcessEventsUntil([&] {
    fDisplay->Prepare();
    // The same source is asked again, now for 400 / 120 = 3.33 values a second.
    return fSources[0]->Requests == 2;
  }));
  EXPECT_DOUBLE_EQ(fSources[0]->LastResolution, 400.0 / 120);

  fItem->SetFilename("/music/other.wav");  // the old file's source would show the old peaks
  ASSERT_TRUE(ProcessEventsUntil([&] {
    fDisplay->Prepare();
    return fSources.size() == 2;
  }));
}

TEST_F(WaveformDisplayTest, LayoutLeavesRoomForRulerAndScrollBar) {
  fDisplay->SetItem(fItem);
  fDisplay->Prepare();
  const QRect withRuler = fDisplay->GetWaveformRect();
  const QRect ruler = fDisplay->GetTimelineRect();
  EXPECT_GT(ruler.height(), 0);
  // QRect::bottom() is the last row inside the rectangle, so the ruler starts on the row right
  // after the waveform.
  EXPECT_EQ(ruler.top(), withRuler.bottom() + 1);
  EXPECT_LT(ruler.bottom(), 119) << "the scroll bar sits below the ruler";

  fDisplay->SetOptions(TWaveformDisplay::DefaultOptions().Exclude(woTimeline).Exclude(woScrollbar));
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetTimelineRect().height(), 0);
  // Without ruler and scroll bar the waveform takes the whole widget.
  EXPECT_EQ(fDisplay->GetWaveformRect(), QRect(0, 0, 400, 120));
  EXPECT_EQ(fDisplay->GetImage().height(), 120);
}

TEST_F(WaveformDisplayTest, ZoomAndScrollAskForTheShownRange) {
  fDisplay->SetItem(fItem);
  fDisplay->Prepare();
  // Zooming in around 0 keeps the left edge there. Zoom 2 spreads the item over 800 columns, of
  // which 400 are shown.
  fDisplay->ZoomIn(0);
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetZoomLevel(), 2);
  EXPECT_EQ(fDisplay->GetOffset(), 0);
  EXPECT_DOUBLE_EQ(fSources[0]->LastResolution, 800.0 / 60);
  fDisplay->ZoomTo(30, 15);  // a quarter of the item: zoom 4 from the middle
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetZoomLevel(), 4);
  EXPECT_DOUBLE_EQ(fSources[0]->LastOffset, 30);
  EXPECT_EQ(fDisplay->PositionToX(30), 0);
  fDisplay->ZoomOutFull();
  fDisplay->Prepare();
  EXPECT_EQ(fDisplay->GetZoomLevel(), 1);
  EXPECT_DOUBLE_EQ(fSources[0]->LastOffset, 0);
  // More steps than the range has, so the last calls run against the limit and must leave the zoom
  // there.
  for (int i = 0; i < 20; ++i) fDisplay->ZoomIn();
  EXPECT_EQ(fDisplay->GetZoomLevel(), TWaveformDisplay::MAX_ZOOM);
}

TEST_F(WaveformDisplayTest, WithoutAnItemOnlyTheInactiveColours) {
  // Preparing without an item is allowed: it asks the factory for nothing and still fills the
  // waveform and ruler images.
  fDisplay->Prepare();
  EXPECT_TRUE(fSources.empty());
  const QImage& image = fDisplay->GetImage();
  EXPECT_EQ(image.pixelColor(200, image.height() / 2), Of(wcInactive));
  EXPECT_EQ(fDisplay->GetTimelineImage().pixelColor(200, 2), Of(wcInactive));
}

}  // namespace
}  // namespace skarvel::test
