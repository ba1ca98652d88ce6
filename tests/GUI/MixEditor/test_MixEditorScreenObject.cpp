// The mix-editor screen object embeds the mix editor: a selection in a
// playlist window brings that item and the ones after it into the editor,
// a drag in the embedded editor moves the segue of the playlist's own item
// at once (no OK to press), and automation then plays the next item from
// the new point, read back from the no-sound output on the driven clock.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "Playlist/StreamCreators.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"
#include "GUITestSupport.h"
#include "Instance/services/CommandInterfaces.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

class MixEditorScreenObjectTest : public PlayoutFixture {
protected:
  void TearDown() override {
    fObject.reset();
    PlayoutFixture::TearDown();
  }
  TMixEditorToolWindowForm& NewObject() {
    fObject = std::make_unique<TMixEditorToolWindowForm>(Instance());
    // Flat peaks: the test looks at the edit and at what is heard, not at the drawing.
    fObject->MixEditor()->WaveformEditor()->PeakSourceFactory = [](const IPlaylistItemPtr&) -> IPeakAnalyzerPtr {
      return std::make_shared<TDummyPeakAnalyzer>(0.5);
    };
    fObject->resize(1000, 560);
    fObject->show();
    ProcessEventsUntil([] { return false; }, 20);
    return *fObject;
  }
  // Runs a command through the router, as every remote sends it, and waits for its handlers.
  TCommandResult Command(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    const bool handled = ProcessEventsUntil([&] {
      Settle();
      TCommandResult probe;
      probe.Outcome = result.Outcome;
      return !result.Outcome || probe.WaitHandled(0);
    });
    EXPECT_TRUE(handled) << iText;
    result.WaitHandled(0);
    return result;
  }
  std::unique_ptr<TMixEditorToolWindowForm> fObject;
};

TEST_F(MixEditorScreenObjectTest, ADragInTheEmbeddedEditorMovesThePlaylistsSegueAndAutomationPlaysIt) {
  AddPlayerNodes(0, 2);
  auto control = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
  auto a = SineItem(300, 1.0), b = SineItem(400, 1.0), third = SineItem(500, 0.5);
  a->SetDuration(1.0);
  b->SetDuration(1.0);
  third->SetDuration(0.5);
  a->SetCuePosition(ptStartNext, 0.8);
  b->SetCuePosition(ptStartNext, 0.6);
  for (const auto& item : {a, b, third}) control->Add(item);
  Settle();

  TMixEditorToolWindowForm& object = NewObject();
  // The playlist window's selection: its first row; the object takes it and the two after it.
  IPlaylistPtr selection = Instance().GetFactory().CreatePlaylist();
  selection->Add(a);
  object.PlaylistItemsSelected(control, selection);
  TMixEditorForm& editor = *object.MixEditor();
  ASSERT_EQ(editor.GetPlaylist()->GetCount(), 3);
  EXPECT_EQ(editor.GetPlaylist()->GetItem(0), a) << "the playlist's own items, not copies";
  ProcessEventsUntil([] { return false; }, 20);

  // B's waveform dragged to the left: A hands over earlier.
  TMultiWaveformEditor& waveform = *editor.WaveformEditor();
  waveform.ZoomOutFull();
  const double resolution = waveform.GetResolution();
  ASSERT_GT(resolution, 0);
  const QRect rect = waveform.WaveformRect(1).intersected(QRect(0, 0, waveform.WaveformAreaWidth(), waveform.height()));
  const QPoint at = rect.center();
  ASSERT_EQ(waveform.HitTest(at.x(), at.y()).Type, mhWaveform);
  const int pixels = static_cast<int>(0.25 * resolution);
  waveform.PressAt(at.x(), at.y(), Qt::NoModifier);
  waveform.DragTo(at.x() - pixels / 2, at.y(), Qt::NoModifier);
  waveform.DragTo(at.x() - pixels, at.y(), Qt::NoModifier);
  waveform.ReleaseAt(at.x() - pixels, at.y());
  const double join = a->GetCuePosition(ptStartNext);
  EXPECT_NEAR(join, 0.8 - pixels / resolution, 1.0 / resolution);
  EXPECT_EQ(control->GetItem(0)->GetCuePosition(ptStartNext), join) << "the playlist's item carries it";
  EXPECT_EQ(editor.Session().UndoDepth(), 1u);
  EXPECT_FALSE(editor.ToolbarButton(tbOK)->isVisibleTo(&editor)) << "embedded: every edit counts at once";
  // Neither the cancel word meant for a mix editor window nor Escape gives
  // the items back or hides the editor; the close word keeps the edits.
  editor.ConfirmDiscard = [] { return true; };
  EXPECT_TRUE(Command("MIXEDITOR CANCEL").Succeeded());
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(a->GetCuePosition(ptStartNext), join);
  ASSERT_TRUE(editor.GetPlaylist());
  EXPECT_EQ(editor.GetPlaylist()->GetCount(), 3);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_TRUE(Command("MIXEDITOR CLOSE").Succeeded());
  EXPECT_EQ(a->GetCuePosition(ptStartNext), join);

  // A selection elsewhere leaves the edit where it is.
  object.PlaylistItemsSelected(control, Instance().GetFactory().CreatePlaylist());
  ASSERT_TRUE(editor.GetPlaylist());
  EXPECT_EQ(editor.GetPlaylist()->GetCount(), 0);
  EXPECT_EQ(a->GetCuePosition(ptStartNext), join);

  fAir->Take();
  Settle();
  control->SetAutomation(true);
  control->AutomationPlay();
  Play(2500);
  // The point a drag gives lies anywhere in a detector block: a tone that
  // starts or stops inside a block leaks into the others' for that block
  // alone, so single-block runs are left out and the starts are read to a block.
  std::vector<TToneSegment> heard;
  for (const TToneSegment& segment : Timeline(fAir->Take(), {300, 400, 500}))
    if (segment.To - segment.From > kToneBlock) heard.push_back(segment);
  ASSERT_EQ(heard.size(), 3u) << ::testing::PrintToString(heard);
  const int64_t joinFrame = PlayoutFrames(join);
  EXPECT_EQ(heard[0], (TToneSegment{300, 0, PlayoutFrames(1.0)}));
  EXPECT_EQ(heard[1].Frequency, 400);
  EXPECT_NEAR(static_cast<double>(heard[1].From), static_cast<double>(joinFrame), kToneBlock)
      << "B starts at the new point";
  EXPECT_EQ(heard[2].Frequency, 500);
  EXPECT_NEAR(static_cast<double>(heard[2].From), static_cast<double>(joinFrame + PlayoutFrames(0.6)), kToneBlock);
  // Before the drag B started at 0.8 s: far more than a block from where it starts now.
  EXPECT_GT(PlayoutFrames(0.8) - heard[1].From, 4 * kToneBlock);
  control->SetAutomation(false);
  control.reset();
  Settle();
}

}  // namespace
}  // namespace skarvel::test
