/*
 * Drives a waveform display with synthetic mouse, wheel, key and drop events and checks what
 * reaches the playlist item, the seek and selection callbacks, and the view's zoom and offset. The
 * fixture shows a 60-second item in a 600-pixel view, so at zoom 1 and offset 0 a pixel is 0.1 s
 * and expected times can be read off the coordinates. Without live update, an edit runs from a
 * press through a temporary marker or envelope copy to the item on release, and the tests look at
 * both sides of that step. A derived fixture adds two volume envelope points for the envelope
 * tests.
 */
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <cmath>
#include <numbers>

#include "Classes/objects/UpdateObject.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUIFixtures.h"
#include "Playlist/CueData.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "platform/audio/WavWriter.h"

namespace skarvel::test {
namespace {

// Many tests write pixels and seconds as literals, so changing this length or the view width
// breaks them: pixel 300 is 30 s only while 600 pixels span 60 s.
constexpr double TONE_SECONDS = 60;
constexpr int VIEW_WIDTH = 600;  // 10 pixels a second at zoom 1
constexpr int VIEW_HEIGHT = 180;

// A mono 8 kHz 16-bit file of a 440 Hz tone, written by the engine's own WAV writer.
void WriteTone(const std::string& iFileName, double iSeconds) {
  // 60 s at this rate gives 480000 samples, and at two bytes a sample Write is handed 960000
  // bytes.
  const int rate = 8000;
  std::vector<int16_t> samples(static_cast<size_t>(iSeconds * rate));
  for (size_t f = 0; f < samples.size(); ++f)
    samples[f] = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(f) / rate));
  audio::detail::WavWriter writer(iFileName, rate, 1, false, false, nullptr);
  std::string error;
  // A failed ASSERT returns from this helper but not from its caller, which is why SetUp checks
  // the file again. The && chain keeps a later step from running after a failed one.
  ASSERT_TRUE(writer.Open(error) && writer.Write(samples.data(), samples.size() * 2, error) && writer.Finish(error))
      << error;
}

// Couples one item to one display and records the display's callbacks, so a test can tell a seek
// or a selection from a change to the item.
class WaveformInteractionTest : public GUITestBase {
protected:
  QTemporaryDir fFolder;
  std::shared_ptr<TFilePlaylistItem> fItem = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  // Declared before the two logs, so by member order alone it would be destroyed after them while
  // its callbacks still refer to them. TearDown resets it earlier.
  std::unique_ptr<TWaveformDisplay> fDisplay;
  // Seek requests in the order they arrive. Tests that count the requests of several gestures
  // clear this in between.
  std::vector<double> fSeeks;
  std::vector<TCuePositionType> fSelected;

  void SetUp() override {
    const std::string tone = fFolder.filePath("tone.wav").toStdString();
    WriteTone(tone, TONE_SECONDS);
    // The samples alone take 960000 bytes, so a larger file means that they and a header were
    // written.
    ASSERT_TRUE(QFileInfo(fFolder.filePath("tone.wav")).size() > 2 * 8000 * TONE_SECONDS);
    fItem->SetFilename(tone);
    fItem->SetDuration(TONE_SECONDS);
    fDisplay = std::make_unique<TWaveformDisplay>(nullptr, fInstance);
    // The peaks come from a dummy source built with 0.5. The factory, the callbacks and the size
    // are set before SetItem and Prepare, so they already apply when the item arrives.
    fDisplay->PeakSourceFactory = [](const IPlaylistItemPtr&) { return std::make_shared<TDummyPeakAnalyzer>(0.5); };
    fDisplay->OnSetPosition = [this](double iTime) { fSeeks.push_back(iTime); };
    fDisplay->OnSelectCueMarker = [this](TCuePositionType iType) { fSelected.push_back(iType); };
    fDisplay->resize(VIEW_WIDTH, VIEW_HEIGHT);
    fDisplay->SetItem(fItem);
    fDisplay->show();
    fDisplay->Prepare();
  }
  void TearDown() override {
    // The display goes while the item, the logs and whatever the base class tears down still
    // exist.
    fDisplay.reset();
    GUITestBase::TearDown();
  }

  void Options(TWaveformOptions iOptions) { fDisplay->SetOptions(iOptions); }
  int Mid() const { return fDisplay->GetWaveformRect().top() + fDisplay->GetWaveformRect().height() / 2; }
  int Top() const { return fDisplay->GetWaveformRect().top(); }
  // QRect::bottom() is the last row inside the rectangle, so Bottom() + 1 is the first row below
  // the waveform.
  int Bottom() const { return fDisplay->GetWaveformRect().bottom(); }

  void Press(QPoint iAt) { QTest::mousePress(fDisplay.get(), Qt::LeftButton, Qt::NoModifier, iAt); }
  void Move(QPoint iTo) {
    // In a Qt move event no button caused the event, and the held one is reported in the button
    // state. That state makes this a drag step; sendEvent delivers it before returning, so the
    // result can be checked at once.
    QMouseEvent move(QEvent::MouseMove, QPointF(iTo), fDisplay->mapToGlobal(QPointF(iTo)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fDisplay.get(), &move);
  }
  void Hover(QPoint iAt) {
    // Differs from Move in that no button is held, so the display sees plain pointing.
    QMouseEvent move(QEvent::MouseMove, QPointF(iAt), fDisplay->mapToGlobal(QPointF(iAt)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(fDisplay.get(), &move);
  }
  void Release(QPoint iAt) { QTest::mouseRelease(fDisplay.get(), Qt::LeftButton, Qt::NoModifier, iAt); }
  void Drag(QPoint iFrom, QPoint iTo) {
    Press(iFrom);
    // The halfway step gives the display two moves per gesture. With equal end points nothing
    // moves, and the gesture amounts to a click, which the read-only test relies on.
    Move(QPoint((iFrom.x() + iTo.x()) / 2, (iFrom.y() + iTo.y()) / 2));
    Move(iTo);
    Release(iTo);
  }
  void Wheel(int x, int iDelta) {
    const QPointF at(x, Mid());
    // The delta goes into the vertical angle, where Qt counts 120 for one notch of a common wheel.
    // Positive values zoom in here.
    QWheelEvent wheel(at, fDisplay->mapToGlobal(at), QPoint(), QPoint(0, iDelta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(fDisplay.get(), &wheel);
  }

  IEnvelopePtr Envelope() { return fItem->GetVolumeEnvelope(); }
  // The item's envelope points in position order.
  std::vector<std::pair<double, double>> Points() {
    TTimeValueArray positions;
    TEnvelopeValueArray values;
    // Fills two parallel arrays; index i of both describes the same point.
    Envelope()->GetSortedPoints(positions, values);
    std::vector<std::pair<double, double>> points;
    for (size_t i = 0; i < positions.size(); ++i) points.emplace_back(positions[i], values[i]);
    return points;
  }
  // The level of a row above the middle, as the display reads rows.
  double LevelAbove(int y) const {
    // The share of the half height is turned into decibels: the top row gives 1, or 0 dB, and a
    // row halfway up gives about 0.5. Rows above the top are clamped to 1, so they also read as
    // full level.
    const int half = fDisplay->GetWaveformRect().height() / 2;
    return LinearToDB(std::clamp(static_cast<double>(Mid() - y), 0.0, static_cast<double>(half)) / half);
  }
};

// ---------------------------------------------------------------- cue markers

TEST_F(WaveformInteractionTest, DraggingACueMarkerMovesTheItemsCuePointBySecondsOfTheZoom) {
  struct TCase {
    const char* Name;
    int Zoom;
    TCuePositionType Type;
    double Raw;      // the marker before
    int PressDelta;  // pixels beside the marker line
    int To;          // where the pointer ends
    double Expected;
  };
  // At zoom 1 a pixel is 0.1 s, at zoom 2 0.05 s; the grabbed pixel follows the pointer.
  const TCase cases[] = {
      {"on the line, zoom 1", 1, ptRamp1, 20, 0, 250, 25},
      {"one pixel right of the line", 1, ptRamp1, 20, 1, 251, 25},
      {"one pixel left of the line", 1, ptOutro, 30, -1, 149, 15},
      {"zoom 2", 2, ptRamp2, 10, 0, 300, 15},
      {"counted from the end stays so", 1, ptCueOut, -5, 0, 500, -10},
  };
  // A press beside the line keeps its distance. Pressing at 201 for a marker at 200 and ending at
  // 251 puts the marker at 250, or 25 s. At zoom 2 a marker at 10 s lies at pixel 200, and pixel
  // 300 is 15 s.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fItem->SetCuePosition(c.Type, c.Raw);
    // The zoom of the previous case is undone first. ZoomIn doubles the level, so a single call
    // reaches 2, and the assertion below confirms that the view still starts at 0 s.
    fDisplay->ZoomOutFull();
    while (fDisplay->GetZoomLevel() < c.Zoom) fDisplay->ZoomIn(0);
    ASSERT_EQ(fDisplay->GetOffset(), 0);
    // Negative raw values count back from the end: -5 is drawn at 55 s, pixel 550. Dropped at
    // pixel 500, or 50 s, the marker is stored as -10.
    const int x = fDisplay->PositionToX(c.Raw < 0 ? TONE_SECONDS + c.Raw : c.Raw);
    fSelected.clear();
    fSeeks.clear();
    Press(QPoint(x + c.PressDelta, Mid() + 10));
    EXPECT_EQ(fDisplay->GetHitInfo().HitType, htCuePosition);
    EXPECT_EQ(fDisplay->GetHitInfo().CuePositionType, c.Type);
    EXPECT_EQ(fSelected, std::vector<TCuePositionType>{c.Type});
    Move(QPoint(c.To, Mid() + 10));
    // The item is written on release only; until then the marker is drawn from the temporary position.
    EXPECT_DOUBLE_EQ(fItem->GetCuePosition(c.Type), c.Raw);
    EXPECT_TRUE(fDisplay->HasTempPosition());
    EXPECT_NEAR(fDisplay->GetTempPosition(), c.Expected, 1e-9);
    Release(QPoint(c.To, Mid() + 10));
    EXPECT_NEAR(fItem->GetCuePosition(c.Type), c.Expected, 1e-9);
    EXPECT_FALSE(fDisplay->HasTempPosition());
    EXPECT_TRUE(fSeeks.empty()) << "a drag is no click";
    // Zero means not set, so this marker cannot be hit in a later case that uses another type.
    fItem->SetCuePosition(c.Type, 0);
  }
}

TEST_F(WaveformInteractionTest, HitTestFindsMarkersOnTheirPixelOrBesideItButNotFurther) {
  fItem->SetCuePosition(ptRamp1, 20);
  const int x = fDisplay->PositionToX(20);
  const struct {
    int Delta;
    TWaveformHitType Expected;
  } cases[] = {{0, htCuePosition}, {1, htCuePosition}, {-1, htCuePosition}, {2, htWaveform}, {-2, htWaveform}};
  // Offset is what must be added to the pointer to reach the line, so a hit at 201 on a marker at
  // 200 gives -1. Two pixels away the marker is missed and the waveform behind it is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Delta);
    const TWaveformHitInfo hit = fDisplay->HitTest(x + c.Delta, Mid() + 10);
    EXPECT_EQ(hit.HitType, c.Expected);
    if (c.Expected == htCuePosition) {
      EXPECT_EQ(x + c.Delta + hit.Offset, x) << "the offset leads back to the line";
    }
  }
  // In the ruler's rows the timeline wins, even exactly in the marker's column.
  EXPECT_EQ(fDisplay->HitTest(x, fDisplay->GetTimelineRect().top() + 1).HitType, htTimeline);
}

TEST_F(WaveformInteractionTest, MarkersDraggedOutOfTheWaveformAreRemovedAndLiveUpdateWritesEveryMove) {
  fItem->SetCuePosition(ptOutro, 30);
  // Leaving through the bottom is what removes the marker; the pointer stays in its column, so no
  // change of time is involved.
  Drag(QPoint(300, Mid()), QPoint(300, Bottom() + 40));
  EXPECT_EQ(fItem->GetCuePosition(ptOutro), 0) << "dragged out: not set";

  Options(TWaveformDisplay::DefaultOptions().Include(woLiveUpdate));
  fItem->SetCuePosition(ptOutro, 30);
  fSelected.clear();
  Press(QPoint(300, Mid()));
  EXPECT_TRUE(fSelected.empty()) << "live update selects nothing on the press";
  Move(QPoint(350, Mid()));
  // With live update the item itself follows each move, so there is no temporary position to draw
  // from, and the release leaves the last value as it is.
  EXPECT_NEAR(fItem->GetCuePosition(ptOutro), 35, 1e-9);
  Move(QPoint(400, Mid()));
  EXPECT_NEAR(fItem->GetCuePosition(ptOutro), 40, 1e-9);
  EXPECT_FALSE(fDisplay->HasTempPosition());
  Release(QPoint(400, Mid()));
  EXPECT_NEAR(fItem->GetCuePosition(ptOutro), 40, 1e-9);
}

TEST_F(WaveformInteractionTest, EdgeGripsCreateTheMarkersNotYetSet) {
  struct TCase {
    const char* Name;
    bool FadeOutSet;
    int From;
    TCuePositionType Created;
  };
  const TCase cases[] = {{"left edge: cue in", false, 0, ptCueIn},
                         {"right edge: fade out", false, VIEW_WIDTH - 1, ptFadeOut},
                         {"right edge with a fade out: cue out", true, VIEW_WIDTH - 1, ptCueOut}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the markers of the earlier cases. An existing fade out would turn the right-edge grip
    // into a cue out.
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) fItem->SetCuePosition(TCuePositionType(i), 0);
    if (c.FadeOutSet) fItem->SetCuePosition(ptFadeOut, 58);
    // Unlike a grab beside an existing marker, the press at pixel 599 adds no offset: the new
    // marker lands exactly under the pointer, at 300, or 30 s. A cue out made this way is stored
    // as 30 from the start, not as a negative value.
    Drag(QPoint(c.From, Mid() + 20), QPoint(300, Mid() + 20));
    EXPECT_NEAR(fItem->GetCuePosition(c.Created), 30, 1e-9);
    if (c.FadeOutSet) {
      EXPECT_DOUBLE_EQ(fItem->GetCuePosition(ptFadeOut), 58);
    }
  }
}

TEST_F(WaveformInteractionTest, TestingMarkersAndClicksAskTheOwnerToSeek) {
  fItem->SetCuePosition(ptCueOut, -5);
  Options(TWaveformDisplay::DefaultOptions().Include(woCueDataTest));
  // The marker starts at 60 - 5 = 55 s, pixel 550. Although the drag contains two moves, it asks
  // for one seek, to the final position.
  Drag(QPoint(550, Mid()), QPoint(500, Mid()));
  ASSERT_EQ(fSeeks.size(), 1u);
  EXPECT_NEAR(fSeeks[0], 50, 1e-9) << "the time of the marker, never its negative raw value";

  const struct {
    const char* Name;
    QPoint At;
    double Expected;
  } clicks[] = {{"waveform", QPoint(123, Mid() + 10), 12.3},
                {"ruler", QPoint(200, fDisplay->GetTimelineRect().top() + 2), 20},
                {"cue out marker", QPoint(500, Mid() + 10), 50}};
  // A click on the waveform or the ruler seeks to the time under the pointer. The last case hits
  // the cue out that the drag above left at 50 s, stored as -10.
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.Name);
    fSeeks.clear();
    QTest::mouseClick(fDisplay.get(), Qt::LeftButton, Qt::NoModifier, c.At);
    ASSERT_EQ(fSeeks.size(), 1u);
    EXPECT_NEAR(fSeeks[0], c.Expected, 1e-9);
    EXPECT_FALSE(fDisplay->HasTempPosition()) << "a click leaves no marker behind";
  }
  EXPECT_DOUBLE_EQ(fItem->GetCuePosition(ptCueOut), -10) << "a click moves no marker";
}

TEST_F(WaveformInteractionTest, CueDataMarkersAreSelectedDraggedAndSeekedTo) {
  auto track = CreateInstanceObject<TTrackCueDataItem>(fInstance, 15.0);
  fItem->GetCueData()->Add(track);
  std::vector<ICueDataItemPtr> selected;
  fDisplay->OnSelectCueDataItem = [&](const ICueDataItemPtr& iEntry) { selected.push_back(iEntry); };
  // The entry at 15 s lies at pixel 150 and is hit one pixel beside it. The seek is to exactly 15,
  // the entry's own time, and not to the 15.1 s of the pointer.
  QTest::mouseClick(fDisplay.get(), Qt::LeftButton, Qt::NoModifier, QPoint(151, Mid() + 10));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], track);
  EXPECT_EQ(fSeeks, std::vector<double>{15}) << "a click goes to the entry";
  // The one-pixel grab distance is kept here too: ending at 421 puts the entry at pixel 420, or 42
  // s.
  Drag(QPoint(151, Mid() + 10), QPoint(421, Mid() + 10));
  EXPECT_NEAR(track->GetPosition(), 42, 1e-9);
  Drag(QPoint(420, Mid() + 10), QPoint(VIEW_WIDTH + 50, Mid() + 10));
  EXPECT_NEAR(track->GetPosition(), TONE_SECONDS, 1e-9) << "no further than the end";
  Options(TWaveformDisplay::DefaultOptions().Exclude(woCueData));
  // The entry now sits at 60 s, pixel 600, one pixel from the tested column and so within reach if
  // it were still shown. With cue data excluded, the edge grip is what remains there.
  EXPECT_EQ(fDisplay->HitTest(VIEW_WIDTH - 1, Mid() + 10).HitType, htCuePosition) << "only the fade-out grip";
}

TEST_F(WaveformInteractionTest, TheCursorTellsWhatWouldBeGrabbed) {
  fItem->SetCuePosition(ptRamp1, 20);
  Envelope()->AddPoint(40, -6, "");
  Envelope()->AddPoint(50, -6, "");  // level between the two: -6 dB
  // Two points of equal level make the line flat, so its row can be computed: the half height
  // times the linear value of -6 dB, about 0.5, counted up from the middle.
  const int lineY = Mid() - static_cast<int>(fDisplay->GetWaveformRect().height() / 2 * DBToLinear(-6));
  const struct {
    const char* Name;
    QPoint At;
    Qt::CursorShape Expected;
  } cases[] = {{"cue marker", QPoint(200, Mid() + 10), Qt::SplitHCursor},
               {"envelope point", QPoint(400, Mid() + 10), Qt::SizeAllCursor},
               {"envelope line", QPoint(450, lineY), Qt::SizeVerCursor},
               {"waveform", QPoint(300, Mid() + 10), Qt::ArrowCursor}};
  // The envelope point is hit well away from its own level, because its whole column grabs it.
  // Pixel 300 is 30 s, where neither a marker nor a point lies.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Hover(c.At);
    EXPECT_EQ(fDisplay->cursor().shape(), c.Expected);
  }
}

// ---------------------------------------------------------------- zoom and scroll

TEST_F(WaveformInteractionTest, WheelZoomKeepsTheTimeUnderThePointer) {
  // Covers both edges of the view and columns in between. Zooming out fully gives each of them the
  // same start.
  for (const int x : {0, 90, 300, 517, VIEW_WIDTH - 1}) {
    SCOPED_TRACE(x);
    fDisplay->ZoomOutFull();
    double before = fDisplay->XToPosition(x);
    // Each notch is compared with the time just before it, so rounding does not add up over the
    // steps. Four doublings lead from 1 to 16. The tolerance shrinks with the zoom, from 0.05 s at
    // level 2 to 0.00625 s at 16.
    for (int step = 0; step < 4; ++step) {
      Wheel(x, 120);
      // Within one pixel of the new zoom.
      EXPECT_NEAR(fDisplay->XToPosition(x), before, TONE_SECONDS / (VIEW_WIDTH * fDisplay->GetZoomLevel()));
      before = fDisplay->XToPosition(x);
    }
    EXPECT_EQ(fDisplay->GetZoomLevel(), 16);
    Wheel(x, -120);
    EXPECT_EQ(fDisplay->GetZoomLevel(), 8);
    EXPECT_NEAR(fDisplay->XToPosition(x), before, TONE_SECONDS / (VIEW_WIDTH * 8));
  }
  fDisplay->ZoomOutFull();
  Options(TWaveformDisplay::DefaultOptions().Exclude(woMouseNavigation));
  Wheel(300, 120);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 1) << "without mouse navigation the wheel does nothing";
}

TEST_F(WaveformInteractionTest, DraggingTheWaveformScrollsTheGrabbedTimeWithThePointer) {
  fDisplay->ZoomTo(20, 15);  // zoom 4, 20 s at the left edge
  ASSERT_EQ(fDisplay->GetZoomLevel(), 4);
  const double grabbed = fDisplay->XToPosition(400);
  // At zoom 4 a second is 40 pixels, so pixel 400 shows 20 + 10 = 30 s. Dragging 150 pixels to the
  // left raises the offset by as much and brings 30 s to pixel 250.
  Drag(QPoint(400, Mid() + 10), QPoint(250, Mid() + 10));
  EXPECT_NEAR(fDisplay->XToPosition(250), grabbed, TONE_SECONDS / (VIEW_WIDTH * 4));
  EXPECT_TRUE(fSeeks.empty());
  // Zoom factors need not be powers of two.
  fDisplay->ZoomTo(0, TONE_SECONDS / 3);
  // A visible span of 20 s out of 60 gives level 3. Zooming in doubles whatever level is set and
  // does not snap to a power of two.
  EXPECT_EQ(fDisplay->GetZoomLevel(), 3);
  fDisplay->ZoomIn();
  EXPECT_EQ(fDisplay->GetZoomLevel(), 6);
}

TEST_F(WaveformInteractionTest, KeysZoomScrollAndCancelADrag) {
  fDisplay->setFocus();
  QTest::keyClick(fDisplay.get(), Qt::Key_Plus);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 2);
  const int offset = fDisplay->GetOffset();
  QTest::keyClick(fDisplay.get(), Qt::Key_Right);
  EXPECT_EQ(fDisplay->GetOffset(), offset + VIEW_WIDTH / 10) << "a tenth of the width";
  QTest::keyClick(fDisplay.get(), Qt::Key_Minus);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 1);
  QTest::keyClick(fDisplay.get(), Qt::Key_Plus);
  QTest::keyClick(fDisplay.get(), Qt::Key_Home);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 1);
  EXPECT_EQ(fDisplay->GetOffset(), 0);

  // Home has restored zoom 1 and offset 0, so 20 s is at pixel 200 again and the press below hits
  // the marker.
  fItem->SetCuePosition(ptRamp1, 20);
  Press(QPoint(200, Mid()));
  Move(QPoint(260, Mid()));
  QTest::keyClick(fDisplay.get(), Qt::Key_Escape);
  // The button still comes up after Escape. This release must find no drag left, or it would write
  // 26 s.
  Release(QPoint(260, Mid()));
  EXPECT_DOUBLE_EQ(fItem->GetCuePosition(ptRamp1), 20) << "a cancelled drag writes nothing";
  EXPECT_FALSE(fDisplay->HasTempPosition());
}

TEST_F(WaveformInteractionTest, TheScrollBarScrollsOnlyWhatIsZoomed) {
  EXPECT_FALSE(fDisplay->ScrollBar()->isEnabled()) << "nothing to scroll at zoom 1";
  // At zoom 2 the item is 1200 pixels wide, of which 600 are visible, leaving 600 to scroll.
  fDisplay->ZoomIn(0);
  QScrollBar* bar = fDisplay->ScrollBar();
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), VIEW_WIDTH);
  const struct {
    QAbstractSlider::SliderAction Action;
    int Expected;
  } steps[] = {{QAbstractSlider::SliderSingleStepAdd, 1},
               {QAbstractSlider::SliderPageStepAdd, VIEW_WIDTH},
               {QAbstractSlider::SliderPageStepAdd, VIEW_WIDTH},
               {QAbstractSlider::SliderToMinimum, 0},
               {QAbstractSlider::SliderToMaximum, VIEW_WIDTH}};
  // The steps build on each other. After the single step the offset is 1, a page would lead to
  // 601, and the bar stops at its maximum of 600, where a further page changes nothing.
  for (const auto& step : steps) {
    bar->triggerAction(step.Action);
    EXPECT_EQ(fDisplay->GetOffset(), step.Expected);
  }
  EXPECT_NEAR(fDisplay->XToPosition(0), TONE_SECONDS / 2, 1e-9) << "the second half of the item";
}

TEST_F(WaveformInteractionTest, ADroppedCueMarkerButtonSetsThatMarkerWhereItFalls) {
  Options(TWaveformDisplay::DefaultOptions().Include(woCueDataTest));
  // Sends enter, move and drop 10 pixels apart and returns whether the enter was accepted. Move
  // and drop follow even after a refusal, so the tests also show that a refused drop changes
  // nothing. Entering at 100 means dropping at 120, or 12 s.
  auto dragTo = [&](QMimeData* iData, int x) {
    const QPointF at(x, Mid());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, iData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fDisplay.get(), &enter);
    const bool accepted = enter.isAccepted();
    QDragMoveEvent move(QPoint(x + 10, Mid()), Qt::CopyAction, iData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fDisplay.get(), &move);
    QDropEvent drop(QPointF(x + 20, Mid()), Qt::CopyAction, iData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fDisplay.get(), &drop);
    return accepted;
  };
  // No QDrag takes over the data here, so the test owns it and can send it again in read-only
  // mode.
  std::unique_ptr<QMimeData> ramp(CreateCueMarkerMimeData(ptRamp3));
  EXPECT_TRUE(dragTo(ramp.get(), 100));
  EXPECT_NEAR(fItem->GetCuePosition(ptRamp3), 12, 1e-9) << "where it was dropped";
  EXPECT_EQ(fSeeks, std::vector<double>{fItem->GetCuePosition(ptRamp3)}) << "and tested at once";
  EXPECT_FALSE(fDisplay->HasTempPosition());

  QMimeData text;
  text.setText("Ramp 3");
  QMimeData unknown;
  // Valid types run from 0 to the count less one, so this value is the first that names no marker.
  // The text case lacks the marker format altogether.
  unknown.setData(CUE_MARKER_MIME_TYPE, QByteArray::number(CUE_POSITION_TYPE_COUNT));
  EXPECT_FALSE(dragTo(&text, 300));
  EXPECT_FALSE(dragTo(&unknown, 300));
  Options(TWaveformDisplay::DefaultOptions().Include(woReadOnly));
  EXPECT_FALSE(dragTo(ramp.get(), 300));
  EXPECT_NEAR(fItem->GetCuePosition(ptRamp3), 12, 1e-9) << "nothing else was dropped";
}

// ---------------------------------------------------------------- volume envelope

class WaveformEnvelopeTest : public WaveformInteractionTest {
protected:
  // The base class has already prepared the display without any points, so it is prepared again
  // once they exist.
  void SetUp() override {
    WaveformInteractionTest::SetUp();
    Envelope()->AddPoint(10, 0, "");
    Envelope()->AddPoint(40, -6, "");
    fDisplay->Prepare();
  }
};

TEST_F(WaveformEnvelopeTest, DraggingAPointChangesTheItemsEnvelopeOnRelease) {
  struct TCase {
    const char* Name;
    int PressY;       // anywhere in the point's column
    int ToY;          // rows relative to the waveform's top
    bool Kept;
    double Expected;  // its level when kept
  };
  // Half of the rows between top and middle, which puts the first target at about half of full
  // level.
  const int quarter = (Mid() - Top()) / 2;
  const TCase cases[] = {
      {"to the upper quarter", Mid() - 30, quarter, true, LevelAbove(Top() + quarter)},
      {"3 rows above the top: full level", Mid() - 30, -3, true, 0},
      {"6 rows above the top: removed", Mid() - 30, -6, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Envelope()->Clear();
    // Starts below full level, unlike the fixture's point at 0 dB, so that the case ending at 0 dB
    // shows a real change.
    Envelope()->AddPoint(10, -3, "");
    Envelope()->AddPoint(40, -6, "");
    fDisplay->Prepare();
    const int x = fDisplay->PositionToX(10);
    Press(QPoint(x, c.PressY));
    ASSERT_EQ(fDisplay->GetHitInfo().HitType, htEnvelopePoint);
    EXPECT_EQ(fDisplay->GetHitInfo().EnvelopeDirection, edAbove);
    // 100 pixels to the right take the point from 10 s to 20 s. It stays before the one at 40 s
    // and so remains first in the sorted lists.
    Move(QPoint(x + 100, Top() + c.ToY));
    ASSERT_TRUE(fDisplay->GetTempEnvelope());
    TTimeValueArray copyPositions;
    TEnvelopeValueArray copyValues;
    fDisplay->GetTempEnvelope()->GetSortedPoints(copyPositions, copyValues);
    EXPECT_EQ(copyPositions.size(), c.Kept ? 2u : 1u) << "the drawn copy follows the pointer";
    if (c.Kept) {
      EXPECT_NEAR(copyPositions[0], 20, 1e-9);
    }
    EXPECT_EQ(Points().front(), std::make_pair(10.0, -3.0)) << "the item waits for the release";
    Release(QPoint(x + 100, Top() + c.ToY));
    EXPECT_FALSE(fDisplay->GetTempEnvelope());
    fClock->RunUntilIdle();  // the envelope re-sorts a changed point when told of the change
    const auto points = Points();
    if (c.Kept) {
      ASSERT_EQ(points.size(), 2u);
      EXPECT_NEAR(points[0].first, 20, 1e-9);
      EXPECT_NEAR(points[0].second, c.Expected, 1e-9);
    } else {
      ASSERT_EQ(points.size(), 1u);
      EXPECT_DOUBLE_EQ(points[0].first, 40);
    }
  }
}

TEST_F(WaveformEnvelopeTest, DraggingFromTheEnvelopeLineAddsAPointAndAClickAddsNone) {
  // At 25 s the envelope lies between its two points; find its upper line there.
  const int x = fDisplay->PositionToX(25);
  // The line slopes here, so its row is searched from the top down instead of computed. If no row
  // hits, lineY stays -1 and the assertion below fails.
  int lineY = -1;
  for (int y = Top(); y < Mid() && lineY < 0; ++y)
    if (fDisplay->HitTest(x, y).HitType == htEnvelope) lineY = y + 1;  // the first pass hits one row lower
  ASSERT_GE(lineY, Top());
  QTest::mouseClick(fDisplay.get(), Qt::LeftButton, Qt::NoModifier, QPoint(x, lineY));
  EXPECT_EQ(Points().size(), 2u);
  // Five pixels to the right of 25 s is 25.5 s, and the top row is 0 dB. The new point sorts
  // between those at 10 s and 40 s, hence index 1.
  Drag(QPoint(x, lineY), QPoint(x + 5, Top()));
  const auto points = Points();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].first, 25.5, 1e-9);
  EXPECT_NEAR(points[1].second, 0, 1e-9);
}

TEST_F(WaveformEnvelopeTest, TheContextMenuResetsTheEnvelope) {
  QAction* reset = fDisplay->ResetVolumeEnvelopeAction();
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->text(), "Reset Volume Envelope");
  EXPECT_TRUE(fDisplay->ContextMenu()->actions().contains(reset));
  // Emitting the signal by hand lets the menu bring its actions up to date without opening, so the
  // enabled state is read afterwards.
  Q_EMIT fDisplay->ContextMenu()->aboutToShow();
  EXPECT_TRUE(reset->isEnabled());
  reset->trigger();
  EXPECT_TRUE(Points().empty());
}

TEST_F(WaveformEnvelopeTest, ReadOnlyRefusesEveryChangeButStillNavigates) {
  fItem->SetCuePosition(ptRamp1, 20);
  // Marker testing is switched on as well, to show that read-only suppresses its seeks along with
  // the edits.
  Options(TWaveformDisplay::DefaultOptions().Include(woReadOnly).Include(woCueDataTest));
  const auto envelopeBefore = Points();
  const struct {
    const char* Name;
    QPoint From, To;
  } gestures[] = {{"marker drag", QPoint(200, Mid() + 10), QPoint(300, Mid() + 10)},
                  {"envelope point drag", QPoint(100, Mid() - 30), QPoint(150, Top())},
                  {"marker click", QPoint(200, Mid() + 10), QPoint(200, Mid() + 10)},
                  {"waveform click", QPoint(333, Mid() + 10), QPoint(333, Mid() + 10)}};
  for (const auto& g : gestures) {
    SCOPED_TRACE(g.Name);
    Drag(g.From, g.To);
    EXPECT_DOUBLE_EQ(fItem->GetCuePosition(ptRamp1), 20);
    EXPECT_EQ(Points(), envelopeBefore);
    EXPECT_TRUE(fSeeks.empty());
    EXPECT_FALSE(fDisplay->HasTempPosition());
    EXPECT_FALSE(fDisplay->GetTempEnvelope());
  }
  Q_EMIT fDisplay->ContextMenu()->aboutToShow();
  EXPECT_FALSE(fDisplay->ResetVolumeEnvelopeAction()->isEnabled());
  // Called directly, past the disabled action: the method refuses by itself.
  fDisplay->ResetVolumeEnvelope();
  EXPECT_EQ(Points(), envelopeBefore);
  // Zoom and scroll are no change to the item.
  Wheel(300, 120);
  EXPECT_EQ(fDisplay->GetZoomLevel(), 2);
  const int offset = fDisplay->GetOffset();
  // Zooming around pixel 300 keeps 30 s there, so the offset is about 300 and pixel 400 shows
  // about 35 s. No marker or point lies there, and the drag scrolls.
  Drag(QPoint(400, Mid() + 10), QPoint(300, Mid() + 10));
  EXPECT_EQ(fDisplay->GetOffset(), offset + 100);
}

}  // namespace
}  // namespace skarvel::test
