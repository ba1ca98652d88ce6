// The mix editor's editing model over real items: where the rows lie on the
// common time axis, what a drag of an item stores in the item before it, the
// context menu's commands, undo, redo and Cancel; and the segue an edit sets,
// played by automation on the no-sound output with the clock driven by hand,
// read back from the recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/MixEditor/MixEditModel.h"
#include "PlayoutTestSupport.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/EnvelopeInterface.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

class MixEditModelTest : public PlayoutFixture {
protected:
  TMixEditModel fModel;
  int fOperations = 0;

  void SetUp() override {
    PlayoutFixture::SetUp();
    fModel.OnAfterOperation = [this] { ++fOperations; };
  }
  void TearDown() override {
    fModel.Clear();  // its playlist goes before the instance does
    PlayoutFixture::TearDown();
  }
  // An item of iSeconds (no file is read for placing rows).
  std::shared_ptr<TFilePlaylistItem> Item(const std::string& iTitle, double iSeconds) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetTitle(iTitle);
    item->SetDuration(iSeconds);
    return item;
  }
  IPlaylistPtr Playlist(const std::vector<IPlaylistItemPtr>& iItems) {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : iItems) playlist->Add(item);
    return playlist;
  }
};

// Each unpadded item starts where the one before hands over; a padded item
// starts its padding after that point and moves nothing after it.
TEST_F(MixEditModelTest, RowsStartWhereTheItemBeforeHandsOver) {
  auto a = Item("A", 200), b = Item("B", 240), pad = Item("Padded", 30), c = Item("C", 100);
  a->SetCuePosition(ptStartNext, 180);
  b->SetCuePosition(ptCueIn, 2);
  b->SetCuePosition(ptFadeOut, 230);  // no Start Next: B hands over at its Fade Out
  pad->SetPadding(5);
  c->SetCuePosition(ptCueIn, 1);
  fModel.SetPlaylist(Playlist({a, b, pad, c}));
  ASSERT_EQ(fModel.GetCount(), 4);
  EXPECT_DOUBLE_EQ(fModel.RowStart(0), 0);
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 178);  // B's Cue In on A's Start Next
  EXPECT_DOUBLE_EQ(fModel.RowStart(2), 178 + 230 + 5);
  EXPECT_DOUBLE_EQ(fModel.RowStart(3), 178 + 230 - 1);  // the padded item does not move C
  EXPECT_EQ(fModel.Row(1).PreviousItemIndex, 0);
  EXPECT_EQ(fModel.Row(3).PreviousItemIndex, 1);
  EXPECT_DOUBLE_EQ(fModel.TotalDuration(), 407 + 100);
  EXPECT_EQ(fOperations, 0);
}

TEST_F(MixEditModelTest, AnItemThatCannotBeCuedLeavesNoRows) {
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  command->SetTitle("Switch studio");
  try {
    fModel.SetPlaylist(Playlist({Item("A", 10), command}));
    FAIL() << "a command item was taken";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Cannot handle item Switch studio");
  }
  EXPECT_EQ(fModel.GetCount(), 0);
  EXPECT_DOUBLE_EQ(fModel.TotalDuration(), 0);
  // The session's own playlist leaves such items out instead.
  IPlaylistPtr editable = TMixEditSession::EditablePlaylist(Instance(), Playlist({Item("A", 10), command}));
  ASSERT_EQ(editable->GetCount(), 1);
  fModel.SetPlaylist(editable);
  EXPECT_EQ(fModel.GetCount(), 1);
}

// Dragging B's waveform moves A's hand-over point by the time dragged: Start
// Next, or Fade Out with Shift; beyond A's end by more than the threshold the
// gap becomes B's padding. Nothing is stored before the release.
TEST_F(MixEditModelTest, DraggingAnItemMovesTheHandOverOfTheOneBefore) {
  struct Case {
    const char* Name;
    double Dragged;  // seconds to the left
    bool Shift;
    TCuePositionType StoredType;
    double Stored;
    double Padding;
    double Start;  // where B lies afterwards
  } cases[] = {
      {"left", 30, false, ptStartNext, 150, 0, 150},
      {"right within A", -10, false, ptStartNext, 190, 0, 190},
      // A's Fade Out moves; its Start Next, still set, keeps the hand-over.
      {"left with Shift", 30, true, ptFadeOut, 150, 0, 180},
      {"just beyond A's end", -25, false, ptStartNext, 200, 0, 200},  // 5 s beyond: within the threshold
      {"far beyond A's end", -60, false, ptStartNext, 180, 60, 240},  // 40 s beyond: the whole drag is padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = Item("A", 200), b = Item("B", 240);
    a->SetCuePosition(ptStartNext, 180);
    fModel.SetPlaylist(Playlist({a, b}));
    fOperations = 0;
    // At 2 px/s the threshold of 16 px is 8 s beyond A's end.
    fModel.DragItem(1, c.Dragged, c.Shift, false, 2.0);
    EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180) << "stored before the release";
    fModel.ReleaseItem(1);
    EXPECT_EQ(fOperations, 1);
    EXPECT_DOUBLE_EQ(a->GetCuePosition(c.StoredType), c.Stored);
    EXPECT_DOUBLE_EQ(b->GetPadding(), c.Padding);
    EXPECT_DOUBLE_EQ(fModel.RowStart(1), c.Start);
  }
}

TEST_F(MixEditModelTest, WithoutThePaddingRightADragStopsAtTheEndOfTheItemBefore) {
  auto a = Item("A", 200), b = Item("B", 240);
  a->SetCuePosition(ptStartNext, -20);  // counted from the end, and kept so
  fModel.PaddingAllowed = false;
  fModel.SetPlaylist(Playlist({a, b}));
  fModel.DragItem(1, 30, false, false, 2.0);
  fModel.ReleaseItem(1);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), -50);  // 150 s, from the end
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 150);
  fModel.DragItem(1, -60, false, true, 2.0);  // Ctrl counts only with the right
  fModel.ReleaseItem(1);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 0);  // A's very end: no Start Next left
  EXPECT_DOUBLE_EQ(b->GetPadding(), 0);
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 200);
  EXPECT_EQ(fOperations, 2);
}

TEST_F(MixEditModelTest, CueInOfALaterRowStaysTemporaryUntilTheRelease) {
  auto a = Item("A", 100), b = Item("B", 100);
  a->SetCuePosition(ptStartNext, 90);
  fModel.SetPlaylist(Playlist({a, b}));
  fModel.DragCuePosition(1, ptCueIn, 4, true);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptCueIn), 0);
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 86);  // re-placed while dragging
  fModel.DragCuePosition(1, ptCueOut, 95, true);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptCueOut), 95);  // written at every move
  fModel.DragCuePosition(1, ptCueIn, 5, true);
  fModel.ReleaseCuePosition(1);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptCueIn), 5);
  EXPECT_EQ(fOperations, 1);
}

TEST_F(MixEditModelTest, SnapToRampAndRampOverlay) {
  auto a = Item("A", 220), b = Item("B", 180);
  b->SetCuePosition(ptCueIn, 3);
  b->SetCuePosition(ptRamp2, 18);
  fModel.SetPlaylist(Playlist({a, b}));
  a->SetCuePosition(ptCueIn, 10);
  a->SetCuePosition(ptCueOut, 210);  // 200 s of playback
  EXPECT_FALSE(fModel.CanSnapToRamp(0, 1));
  ASSERT_TRUE(fModel.CanSnapToRamp(0, 2));
  fModel.SnapToRamp(0, 2);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 10 + 185);  // 15 s of B's intro under A's end
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 195 - 3);
  // The overlay: A hands over the intro before its end, B starts at -6 dB.
  EXPECT_FALSE(fModel.CanRampOverlay(0, 2));
  ASSERT_TRUE(fModel.CanRampOverlay(1, 2));
  fModel.RampOverlay(1, 2);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 210 - 15);
  IEnvelopePtr envelope = b->GetVolumeEnvelope();
  ASSERT_EQ(envelope->GetCount(), 3);
  EXPECT_DOUBLE_EQ(envelope->GetPosition(0), 0);
  EXPECT_DOUBLE_EQ(envelope->GetValue(0), -6);
  EXPECT_DOUBLE_EQ(envelope->GetPosition(1), 17.75);
  EXPECT_DOUBLE_EQ(envelope->GetPosition(2), 18.25);
  EXPECT_DOUBLE_EQ(envelope->GetValue(2), 0);
  fModel.RampOverlay(1, 2);  // again: the tagged points are replaced, not added
  EXPECT_EQ(envelope->GetCount(), 3);
  ASSERT_TRUE(fModel.CanResetVolumeEnvelope(1));
  fModel.ResetVolumeEnvelope(1);
  EXPECT_EQ(envelope->GetCount(), 0);
  EXPECT_EQ(fOperations, 4);
}

// Edit, edit, undo, undo, redo; a new edit empties the redo stack; Cancel
// gives every item its state at the start back, the items staying the same objects.
TEST_F(MixEditModelTest, UndoRedoAndCancelRestoreTheSameItems) {
  auto a = Item("A", 200), b = Item("B", 200), c = Item("C", 200);
  a->SetCuePosition(ptStartNext, 180);
  b->SetCuePosition(ptStartNext, 190);
  IPlaylistPtr caller = Playlist({a, b, c});
  TMixEditSession session(Instance());
  session.Start(TMixEditSession::EditablePlaylist(Instance(), caller));
  int restores = 0;
  session.BeforeRestore = [&] { fModel.Clear(); };
  session.AfterRestore = [&] {
    ++restores;
    fModel.SetPlaylist(session.Live());
  };
  fModel.OnAfterOperation = [&] { session.Record(); };
  fModel.SetPlaylist(session.Live());
  fModel.DragItem(1, 20, false, false, 1);
  fModel.ReleaseItem(1);  // A: 160
  fModel.DragItem(2, 40, false, false, 1);
  fModel.ReleaseItem(2);  // B: 150
  EXPECT_EQ(session.UndoDepth(), 2u);
  EXPECT_TRUE(session.Undo());
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptStartNext), 190);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 160);
  EXPECT_TRUE(session.Undo());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180);
  EXPECT_FALSE(session.Undo());
  EXPECT_TRUE(session.Redo());
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 160);
  EXPECT_DOUBLE_EQ(fModel.RowStart(1), 160);  // the rows follow the restored items
  fModel.DropCuePosition(2, ptCueIn, 2.5);
  EXPECT_FALSE(session.CanRedo());
  EXPECT_DOUBLE_EQ(c->GetCuePosition(ptCueIn), 2.5);
  session.Cancel();
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 180);
  EXPECT_DOUBLE_EQ(b->GetCuePosition(ptStartNext), 190);
  EXPECT_DOUBLE_EQ(c->GetCuePosition(ptCueIn), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(session.Live()->GetItem(i), caller->GetItem(i));
  EXPECT_EQ(restores, 4);
  // The live playlist lost an item from outside: nothing is restored.
  session.Live()->Delete(2);
  EXPECT_THROW(session.Cancel(), EAssertionFailed);
  EXPECT_EQ(restores, 4);
}

// What the editor sets is what goes on air: B is dragged under A's end (or
// the drag is undone), and automation starts B at the new hand-over point.
struct SegueCase {
  const char* Name;
  double Dragged;  // seconds to the left
  bool Undo;
  double Join;  // seconds into A where B starts
};
void PrintTo(const SegueCase& iCase, std::ostream* oStream) { *oStream << iCase.Name; }

class EditedSegue : public MixEditModelTest, public ::testing::WithParamInterface<SegueCase> {};

TEST_P(EditedSegue, IsPlayedSoByAutomation) {
  const SegueCase& c = GetParam();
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

  TMixEditSession session(Instance());
  session.Start(TMixEditSession::EditablePlaylist(Instance(), control));
  session.BeforeRestore = [&] { fModel.Clear(); };
  session.AfterRestore = [&] { fModel.SetPlaylist(session.Live()); };
  fModel.OnAfterOperation = [&] { session.Record(); };
  fModel.SetPlaylist(session.Live());
  ASSERT_EQ(fModel.GetCount(), 3);
  fModel.DragItem(1, c.Dragged, false, false, 100.0);
  fModel.ReleaseItem(1);
  if (c.Undo) {
    ASSERT_TRUE(session.Undo());
  }
  // The playlist's own items carry the segue.
  EXPECT_NEAR(control->GetItem(0)->GetCuePosition(ptStartNext), c.Join, 1e-9);
  EXPECT_NEAR(fModel.RowStart(1), c.Join, 1e-9);
  fModel.Clear();

  fAir->Take();
  Settle();
  control->SetAutomation(true);
  control->AutomationPlay();
  Play(2500);
  const auto samples = fAir->Take();
  const auto heard = Timeline(samples, {300, 400, 500});
  ASSERT_EQ(heard.size(), 3u) << ::testing::PrintToString(heard);
  const int64_t join = PlayoutFrames(c.Join);
  EXPECT_EQ(heard[0], (TToneSegment{300, 0, PlayoutFrames(1.0)}));
  EXPECT_EQ(heard[1], (TToneSegment{400, join, join + PlayoutFrames(1.0)}));
  EXPECT_EQ(heard[2], (TToneSegment{500, join + PlayoutFrames(0.6), join + PlayoutFrames(0.6) + PlayoutFrames(0.5)}));
  control->SetAutomation(false);
  control.reset();
  Settle();
}

INSTANTIATE_TEST_SUITE_P(Drags, EditedSegue,
                         ::testing::Values(SegueCase{"dragged left", 0.3, false, 0.5},
                                           SegueCase{"dragged right", -0.1, false, 0.9},
                                           SegueCase{"dragged and undone", 0.3, true, 0.8}));

}  // namespace
}  // namespace skarvel::test
