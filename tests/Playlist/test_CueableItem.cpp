/*
 * Tests how a cueable playlist item stores its cue positions, works out playback ends from them,
 * reports edits, and keeps its envelopes, cue data and snapshot through copying, saving and
 * loading. A stored position of 0 means not set, and a negative one counts back from the duration;
 * the getters for effective values resolve this while the stored value stays as given. Several
 * tests run tables of cases, some with a new item per case and some with one item whose cases
 * build on each other. The lists come into being when their getters are first called, so the last
 * tests look at the fields directly, without using those getters.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "Classes/objects/PersistentStorage.h"
#include "ItemFixtures.h"
#include "Playlist/CueData.h"
#include "Playlist/CueableItem.h"

namespace skarvel::test {
namespace {

// Opens the protected list fields to the tests, so they can be looked at without the getters that
// would make the lists.
class TTestCueableItem : public TCueablePlaylistItem {
  SKARVEL_CLASS(TTestCueableItem, TCueablePlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestCueable").Description("Cueable"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
  // Returns the field as it is, which is null until GetCueData has been called once.
  ICueDataPtr OwnCueData() { return fCueData; }
  // Whether each list has been made: cue data, envelope, snapshot envelope.
  std::array<bool, 3> ListsMade() { return {fCueData != nullptr, fVolumeEnvelope != nullptr, fSnapshotVolumeEnvelope != nullptr}; }
};

// A stored position by type, for the tables below.
struct TPos {
  TCuePositionType Type;
  TTimeValue Value;
};

class CueableTest : public ItemTestBase {
 protected:
  // Runs before each test body, so both the item class and the cue data classes are known to the
  // factory when a test creates, clones or loads an item.
  CueableTest() {
    fInstance.Factory().RegisterClass<TTestCueableItem>(IPlaylistItem::IID);
    RegisterCueDataClasses(fInstance.Factory());
  }
  // Builds an item from a duration and a few positions. Types not listed stay at 0, and when a
  // type is listed twice the later value stands.
  std::shared_ptr<TTestCueableItem> Item(TTimeValue iDuration, std::initializer_list<TPos> iPositions) {
    auto item = New<TTestCueableItem>();
    item->SetDuration(iDuration);
    for (const TPos& p : iPositions) item->SetCuePosition(p.Type, p.Value);
    return item;
  }
};

// ---------------------------------------------------------------- resolving stored positions

using CueableResolvedPositions = CueableTest;

// A negative position is added to the duration: -5 of 180 gives 175. If the sum falls below 0, as
// with -200, start markers such as CueIn and Ramp1 become 0, but CueOut, StartNext, FadeOut and
// FadeEnd become 0.001, because 0 would read as not set. A stored 0 stays 0, and a positive value
// is not cut at the duration, so Anchor 200 remains 200.
TEST_F(CueableResolvedPositions, NegativeCountsBackFromTheEndAndEndMarkersStaySet) {
  struct TCase {
    TCuePositionType Type;
    TTimeValue Stored, Duration, Expected;
  } cases[] = {
      {ptCueOut, -5, 180, 175},      {ptCueOut, -200, 180, 0.001},  {ptStartNext, -200, 180, 0.001},
      {ptFadeOut, -200, 180, 0.001}, {ptFadeEnd, -181, 180, 0.001}, {ptCueIn, -200, 180, 0},
      {ptRamp1, -200, 180, 0},       {ptPreroll, -10, 180, 170},    {ptCueIn, 12.5, 180, 12.5},
      {ptCueOut, 0, 180, 0},         {ptCueOut, -5, 0, 0.001},      {ptAnchor, 200, 180, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(DescribeEnum(c.Type).Key(c.Type) + " " + std::to_string(c.Stored));
    auto item = Item(c.Duration, {{c.Type, c.Stored}});
    EXPECT_DOUBLE_EQ(item->GetEffectiveCuePosition(c.Type), c.Expected);
    // The array of resolved positions must agree with the getter for a single type.
    EXPECT_DOUBLE_EQ(item->GetEffectiveCuePositions()[c.Type], c.Expected);
    EXPECT_DOUBLE_EQ(item->GetCuePosition(c.Type), c.Stored);  // stored as given
  }
}

// The count is the first value past the last type and -1 the one before the first, so both edges
// are tried. Reading and writing must throw before the value is used as an index.
TEST_F(CueableResolvedPositions, ATypeOutsideTheRangeIsRefused) {
  auto item = Item(180, {});
  const auto bad = static_cast<TCuePositionType>(CUE_POSITION_TYPE_COUNT);
  EXPECT_THROW(item->GetCuePosition(bad), ERangeError);
  EXPECT_THROW(item->SetCuePosition(bad, 1), ERangeError);
  EXPECT_THROW(item->GetEffectiveCuePosition(static_cast<TCuePositionType>(-1)), ERangeError);
}

// ---------------------------------------------------------------- ends and durations

using CueablePlayback = CueableTest;

// Playback ends at the earlier of CueOut and StartNext; FadeOut counts only when neither applies.
// Positions that make no sense are dropped first: a CueOut at 10 before a CueIn at 20 is cleared,
// so the end goes back to 180 and the duration is 180 - 20 = 160. The duration starts at the later
// of CueIn and Preroll, for example 170 - 5 = 165, and does not go below 0.
TEST_F(CueablePlayback, EndAndDurationFollowCueOutStartNextAndFadeOut) {
  struct TCase {
    const char* Name;
    TTimeValue Duration;
    std::vector<TPos> Positions;
    // Types treated as not set for this one question, without changing the item: ignoring
    // StartNext 170 lets FadeOut 160 become the end.
    TCuePositionTypes Ignore;
    TTimeValue End, PlaybackDuration;
  } cases[] = {
      {"nothing set", 180, {}, {}, 180, 180},
      {"cue-out", 180, {{ptCueOut, 172}}, {}, 172, 172},
      {"cue-out from the end", 180, {{ptCueOut, -5}}, {}, 175, 175},
      {"start-next beats an earlier fade-out", 180, {{ptStartNext, 170}, {ptFadeOut, 160}}, {}, 170, 170},
      {"ignored start-next lets the fade-out end it",
       180,
       {{ptStartNext, 170}, {ptFadeOut, 160}},
       {ptStartNext},
       160,
       160},
      {"fade-out alone", 180, {{ptFadeOut, 165}}, {}, 165, 165},
      {"cue-out before start-next", 180, {{ptStartNext, 170}, {ptCueOut, 150}}, {}, 150, 150},
      {"duration 0 clears everything", 0, {{ptCueOut, 5}, {ptStartNext, 3}}, {}, 0, 0},
      {"cue-out before cue-in is cleared", 180, {{ptCueIn, 20}, {ptCueOut, 10}}, {}, 180, 160},
      {"start-next after the end is cleared", 180, {{ptStartNext, 190}}, {}, 180, 180},
      {"counted from the later of cue-in and preroll",
       180,
       {{ptCueIn, 2}, {ptPreroll, 5}, {ptCueOut, 170}},
       {},
       170,
       165},
      {"ignored cue-out", 180, {{ptCueOut, 100}}, {ptCueOut}, 180, 180},
      {"cue-in beyond the end gives no negative duration", 180, {{ptCueIn, 200}}, {}, 180, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = New<TTestCueableItem>();
    item->SetDuration(c.Duration);
    for (const TPos& p : c.Positions) item->SetCuePosition(p.Type, p.Value);
    EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackEndEx(c.Ignore), c.End);
    EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackDurationEx(c.Ignore), c.PlaybackDuration);
    // The getters without an argument must give the same as an empty ignore set, so they are
    // compared only in those cases.
    if (c.Ignore.Empty()) {
      EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackEnd(), c.End);
      EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackDuration(), c.PlaybackDuration);
    }
  }
}

// For display, positions are taken without the clean-up that playback does: a CueOut at 10 before
// a CueIn at 20 still ends the item at 10, and the duration is 0 instead of -10. StartNext and
// FadeOut count only when their option is on, and then the earliest wins: 176, 170 and 178 give
// 170. The duration of the item remains the upper limit.
TEST_F(CueablePlayback, DisplayEndIsUnsanitizedAndFollowsTheInstanceOptions) {
  struct TCase {
    const char* Name;
    std::vector<TPos> Positions;
    TGlobalOptions Options;
    TTimeValue End, DisplayDuration;
  } cases[] = {
      {"nothing set", {}, {}, 180, 180},
      {"cue-out", {{ptCueOut, 172}, {ptCueIn, 2}}, {}, 172, 170},
      {"cue-out beyond the end", {{ptCueOut, 190}}, {}, 180, 180},
      {"cue-out before cue-in still stops it", {{ptCueIn, 20}, {ptCueOut, 10}}, {}, 10, 0},
      {"start-next without the option", {{ptStartNext, 170}}, {}, 180, 180},
      {"start-next with the option", {{ptStartNext, 170}}, {goStartNextEffectiveEnd}, 170, 170},
      {"fade-out without the option", {{ptFadeOut, 160}}, {goStartNextEffectiveEnd}, 180, 180},
      {"fade-out with the option", {{ptFadeOut, 160}, {ptStartNext, 170}}, {goFadeOutEffectiveEnd}, 160, 160},
      {"both options take the earlier",
       {{ptFadeOut, 176}, {ptStartNext, 170}, {ptCueOut, 178}},
       {goStartNextEffectiveEnd, goFadeOutEffectiveEnd},
       170,
       170},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The options belong to the instance, which the cases share, so each case sets them anew, even
    // to empty; otherwise those of the case before would still apply.
    fInstance.SetOptions(c.Options);
    auto item = New<TTestCueableItem>();
    item->SetDuration(180);
    for (const TPos& p : c.Positions) item->SetCuePosition(p.Type, p.Value);
    EXPECT_DOUBLE_EQ(item->GetEffectiveDisplayEnd(), c.End);
    EXPECT_DOUBLE_EQ(item->GetEffectiveDisplayDuration(), c.DisplayDuration);
  }
}

// The fade end is FadeOut plus the fade length, 170 + 2 = 172, limited by CueOut and by the item's
// duration: 179 + 2 is cut to 180. A FadeEnd marker replaces the computed value, and with
// goFadeOutToCueOut the fade runs on to the CueOut. Without a FadeOut, the CueOut or the full
// duration is used. The audible duration subtracts the CueIn, as in 172 - 10 = 162.
TEST_F(CueablePlayback, FadeEndAndAudibleDurationUseTheFadeLengthAndOptions) {
  // The test instance's default fade lasts 2 s.
  struct TCase {
    const char* Name;
    std::vector<TPos> Positions;
    // 0 stands for no fade length of the item's own, so the instance's default applies.
    TTimeValue FadeDuration;
    TGlobalOptions Options;
    TTimeValue FadeEnd, Audible;
  } cases[] = {
      {"no fade-out", {}, 0, {}, 180, 180},
      {"no fade-out, cue-out", {{ptCueOut, 172}, {ptCueIn, 2}}, 0, {}, 172, 170},
      {"default fade", {{ptFadeOut, 170}}, 0, {}, 172, 172},
      {"item fade", {{ptFadeOut, 170}}, 5, {}, 175, 175},
      {"fade capped by the cue-out", {{ptFadeOut, 170}, {ptCueOut, 171}}, 0, {}, 171, 171},
      {"fade-end", {{ptFadeOut, 170}, {ptFadeEnd, 176}}, 0, {}, 176, 176},
      {"fade to cue-out without the option", {{ptFadeOut, 170}, {ptCueOut, 178}}, 0, {}, 172, 172},
      {"fade to cue-out with the option", {{ptFadeOut, 170}, {ptCueOut, 178}}, 0, {goFadeOutToCueOut}, 178, 178},
      {"fade beyond the end", {{ptFadeOut, 179}}, 0, {}, 180, 180},
      {"fade-out from the end", {{ptFadeOut, -10}, {ptCueIn, 10}}, 0, {}, 172, 162},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fInstance.SetOptions(c.Options);
    auto item = New<TTestCueableItem>();
    item->SetDuration(180);
    item->SetFadeDuration(c.FadeDuration);
    for (const TPos& p : c.Positions) item->SetCuePosition(p.Type, p.Value);
    EXPECT_DOUBLE_EQ(item->GetFadeEnd(), c.FadeEnd);
    EXPECT_DOUBLE_EQ(item->GetAudibleDuration(), c.Audible);
  }
}

// The result is the time from CueIn to Preroll: 5 - 2 = 3. A Preroll before the CueIn, or none,
// gives 0 and not a negative time. A negative Preroll is resolved against the duration first, so
// -20 of 180 gives 160.
TEST_F(CueablePlayback, PrerollIsCountedFromTheCueIn) {
  struct TCase {
    TTimeValue CueIn, Preroll, Expected;
  } cases[] = {{2, 5, 3}, {0, 5, 5}, {5, 2, 0}, {3, 0, 0}, {0, -20, 160}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.CueIn) + " " + std::to_string(c.Preroll));
    auto item = Item(180, {{ptCueIn, c.CueIn}, {ptPreroll, c.Preroll}});
    EXPECT_DOUBLE_EQ(item->GetEffectivePreroll(), c.Expected);
  }
}

// ---------------------------------------------------------------- change bits

using CueableChanges = CueableTest;

// One item passes through the cases in order, so each "same" case depends on the value the case
// before it has set. A position closer than 1 ms to the stored one counts as unchanged.
TEST_F(CueableChanges, EachSetterPostsItsBitAndAnUnchangedValueNothing) {
  auto item = Item(180, {{ptCueOut, 170}});
  item->SetTempo(1.5);
  item->SetPitch(-2);
  // Watching begins after the starting values are set, so that their changes are not counted for
  // the first case.
  Watch(*item);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    // The expected bits are plain numbers, so giving one of the change constants another value
    // makes this test fail.
    uint32_t Bits;  // 0: no change expected
  } cases[] = {
      {"position", [&] { item->SetCuePosition(ptCueOut, 171); }, 0x2},
      {"position within 1 ms", [&] { item->SetCuePosition(ptCueOut, 171.0004); }, 0},
      {"same position", [&] { item->SetCuePosition(ptCueOut, 171); }, 0},
      {"tempo", [&] { item->SetTempo(1.25); }, 0x80},
      {"same tempo", [&] { item->SetTempo(1.25); }, 0},
      {"pitch", [&] { item->SetPitch(3); }, 0x100},
      {"same pitch", [&] { item->SetPitch(3); }, 0},
      {"cue data list changed", [&] { item->CueDataChange(); }, 0x4000},
      {"envelope point added", [&] { item->GetVolumeEnvelope()->AddPoint(10, -3, ""); }, 0x20000},
      {"snapshot envelope changed", [&] { item->GetSnapshotVolumeEnvelope()->AddPoint(10, -3, ""); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set();
    auto changes = TakeChanges();
    if (c.Bits == 0) {
      EXPECT_TRUE(changes.empty());
    } else {
      // A setter must report once and with nothing but its own bit. The snapshot envelope is the
      // exception among the lists: editing it reports nothing.
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0].Type, MSG_PLAYLISTITEM_CHANGE);
      EXPECT_EQ(changes[0].Bits, c.Bits);
    }
  }
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 171);
  EXPECT_DOUBLE_EQ(item->GetTempo(), 1.25);
  EXPECT_DOUBLE_EQ(item->GetPitch(), 3);
}

// Values are rounded, not cut off: 12.34567 becomes 12.346. The tiny negative -0.0004 becomes 0
// and so means not set; kept as it was, it would count back from the end and land near 180.
TEST_F(CueableChanges, StoredPositionsKeepAtMostThreeDecimals) {
  auto item = Item(180, {{ptFadeOut, 12.34567}, {ptCueIn, -0.0004}});
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 12.346);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0);
}

// Inside BeginUpdate and EndUpdate the bits are gathered and posted together at the end, here 0x2,
// 0x80 and 0x20000 as 0x20082. The envelope is an object of its own, yet its edit has to join the
// item's bracket too.
TEST_F(CueableChanges, EditsInOneBracketPostOnceWithAllBits) {
  auto item = Item(180, {});
  Watch(*item);
  item->BeginUpdate();
  item->SetCuePosition(ptCueIn, 1);
  item->SetTempo(1.1);
  item->GetVolumeEnvelope()->AddPoint(3, -6, "");
  item->EndUpdate();
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0x2u | 0x80u | 0x20000u);
}

// ---------------------------------------------------------------- capabilities and envelopes

using CueableItemBasics = CueableTest;

// A new item answers with usable, empty lists, not with null, and its two envelopes are separate
// objects.
TEST_F(CueableItemBasics, IsPlayableAndCueableWithEmptyEnvelopesAndCueData) {
  auto item = Item(0, {});
  EXPECT_TRUE(item->IsPlayable());
  EXPECT_TRUE(item->IsCueable());
  EXPECT_EQ(item->GetCapabilities(), (TPlaylistItemCapabilities{picPlayable, picCueable}));
  EXPECT_EQ(item->GetVolumeEnvelope()->GetCount(), 0);
  EXPECT_EQ(item->GetSnapshotVolumeEnvelope()->GetCount(), 0);
  EXPECT_NE(item->GetVolumeEnvelope(), item->GetSnapshotVolumeEnvelope());
  ASSERT_TRUE(item->GetCueData());
  EXPECT_EQ(item->GetCueData()->GetCount(), 0);
  // Reading the field works here because GetCueData was called above and has made the list by now.
  EXPECT_EQ(item->GetCueData(), item->OwnCueData()) << "the item's own list, not a copy";
  EXPECT_EQ(item->GetTempo(), 0);
  EXPECT_EQ(item->GetPitch(), 0);
}

// Callers get points of their own: changing or adding points in the copy must leave the item's
// envelope with its single point at -6.
TEST_F(CueableItemBasics, EffectiveEnvelopeIsAnIndependentCopy) {
  auto item = Item(180, {});
  item->GetVolumeEnvelope()->AddPoint(10, -6, "a");
  IEnvelopePtr copy = item->GetEffectiveVolumeEnvelope();
  ASSERT_EQ(copy->GetCount(), 1);
  EXPECT_DOUBLE_EQ(copy->GetItem(0)->GetValue(), -6);
  copy->GetItem(0)->SetValue(-12);
  copy->AddPoint(20, 0, "");
  EXPECT_EQ(item->GetVolumeEnvelope()->GetCount(), 1);
  EXPECT_DOUBLE_EQ(item->GetVolumeEnvelope()->GetItem(0)->GetValue(), -6);
}

// Whoever reads an envelope must hold the lock shared through the item, or the item could change
// under the reader.
TEST_F(CueableItemBasics, EnvelopesFollowTheItemToASharedLock) {
  auto item = Item(180, {});
  IMutexPtr shared = CreateMutex();
  item->SetSharedLock(shared);
  for (IEnvelopePtr envelope : {item->GetVolumeEnvelope(), item->GetSnapshotVolumeEnvelope()}) {
    // The scope lasts for one pass, so the lock is free again before the second envelope is tried
    // and each is tested by itself.
    TReadScope read(*envelope);
    bool taken = true;
    // A second thread makes the attempt, since the thread that holds the lock might be allowed to
    // take it again. It gives the lock back if it did get it, and is joined before the flag is
    // read.
    std::thread other([&] {
      taken = shared->TryLock();
      if (taken) shared->Unlock();
    });
    other.join();
    EXPECT_FALSE(taken);
  }
}

// ---------------------------------------------------------------- snapshots and copying

using CueableSnapshot = CueableTest;

// Follows a snapshot through its whole life. Positions are kept in it as stored, so CueOut comes
// back as -5 and not as the resolved 175.
TEST_F(CueableSnapshot, CreateRevertAndDeleteCarryPositionsAndEnvelope) {
  auto item = Item(180, {{ptCueIn, 2}, {ptCueOut, -5}});
  item->GetVolumeEnvelope()->AddPoint(10, -6, "");
  item->CreateSnapshot(false);
  EXPECT_DOUBLE_EQ(item->GetSnapshotCuePosition(ptCueIn), 2);
  EXPECT_DOUBLE_EQ(item->GetSnapshotCuePosition(ptCueOut), -5);
  ASSERT_EQ(item->GetSnapshotVolumeEnvelope()->GetCount(), 1);

  // The live values are changed after the snapshot was taken, including CueOut back to not set, so
  // that a revert which misses one of them shows.
  item->SetCuePosition(ptCueIn, 4);
  item->SetCuePosition(ptCueOut, 0);
  item->GetVolumeEnvelope()->GetItem(0)->SetValue(-20);
  // The snapshot holds its own points.
  EXPECT_DOUBLE_EQ(item->GetSnapshotVolumeEnvelope()->GetItem(0)->GetValue(), -6);

  item->RevertSnapshot();
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 2);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), -5);
  ASSERT_EQ(item->GetVolumeEnvelope()->GetCount(), 1);
  EXPECT_DOUBLE_EQ(item->GetVolumeEnvelope()->GetItem(0)->GetValue(), -6);

  // A second snapshot is taken and the live CueIn moved to 7. Deleting must clear the snapshot's
  // positions and envelope without touching that 7, in contrast to a revert, which would bring
  // back 2.
  item->CreateSnapshot(false);
  item->SetCuePosition(ptCueIn, 7);
  item->DeleteSnapshot();
  EXPECT_DOUBLE_EQ(item->GetSnapshotCuePosition(ptCueIn), 0);
  EXPECT_DOUBLE_EQ(item->GetSnapshotCuePosition(ptCueOut), 0);
  EXPECT_EQ(item->GetSnapshotVolumeEnvelope()->GetCount(), 0);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 7);
}

// A cueable source hands over its live positions, snapshot, tempo and envelope. A source that is
// playable but not cueable has none of these, so the target keeps what it has.
TEST_F(CueableSnapshot, AssignTakesPositionsFromACueableSourceOnly) {
  auto source = Item(180, {{ptCueIn, 1}, {ptFadeOut, 150}});
  source->SetTempo(1.2);
  source->GetVolumeEnvelope()->AddPoint(5, -3, "");
  source->CreateSnapshot(false);
  // Moving FadeOut after the snapshot gives the live set 160 and the snapshot 150, so mixing the
  // two up while copying would be noticed.
  source->SetCuePosition(ptFadeOut, 160);

  // The source has no Anchor, so the 4 set here must turn into 0: unset positions are copied too
  // and not merged.
  auto target = Item(10, {{ptAnchor, 4}});
  target->Assign(source);
  EXPECT_DOUBLE_EQ(target->GetCuePosition(ptCueIn), 1);
  EXPECT_DOUBLE_EQ(target->GetCuePosition(ptFadeOut), 160);
  EXPECT_DOUBLE_EQ(target->GetCuePosition(ptAnchor), 0);
  EXPECT_DOUBLE_EQ(target->GetSnapshotCuePosition(ptFadeOut), 150);
  EXPECT_DOUBLE_EQ(target->GetTempo(), 1.2);
  ASSERT_EQ(target->GetVolumeEnvelope()->GetCount(), 1);
  // Even a plain assignment gives the target points of its own.
  EXPECT_NE(target->GetVolumeEnvelope()->GetItem(0), source->GetVolumeEnvelope()->GetItem(0));
  target->GetVolumeEnvelope()->GetItem(0)->SetValue(-9);
  EXPECT_DOUBLE_EQ(source->GetVolumeEnvelope()->GetItem(0)->GetValue(), -3);

  // The duration does change to 30, which shows that the assignment took place, while CueIn 1 and
  // the snapshot's 150 are still those of the first source.
  auto plain = New<TTestPlayableItem>();
  plain->SetDuration(30);
  target->Assign(plain);
  EXPECT_DOUBLE_EQ(target->GetDuration(), 30);
  EXPECT_DOUBLE_EQ(target->GetCuePosition(ptCueIn), 1);
  EXPECT_DOUBLE_EQ(target->GetSnapshotCuePosition(ptFadeOut), 150);
}

// ---------------------------------------------------------------- stored forms

using CueableXML = CueableTest;

// CueOut is set before CueIn but written after it, since the order follows the type and not the
// calls. Negative values are written unresolved, and a position of 0 gets no marker at all.
TEST_F(CueableXML, MarkersHoldEverySetPositionInTypeOrder) {
  auto item = Item(180, {{ptCueOut, -5}, {ptCueIn, 1.5}, {ptFadeOut, 0}});
  const std::string xml = item->GetFilteredXML(0);
  EXPECT_NE(xml.find("<Markers><Marker Type=\"CueIn\" Position=\"1.500\"/>"
                     "<Marker Type=\"CueOut\" Position=\"-5.000\"/></Markers>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("FadeOut"), std::string::npos);
  EXPECT_EQ(xml.find("SnapshotMarkers"), std::string::npos);
  EXPECT_EQ(xml.find("VolumeEnvelope"), std::string::npos);  // empty: left out
}

// Each filter bit removes its own part and leaves the other. The snapshot bit covers the
// snapshot's markers and its envelope, while the live envelope depends on neither of the two bits.
TEST_F(CueableXML, FilterBitsLeaveOutMarkersAndSnapshot) {
  auto item = Item(180, {{ptCueIn, 1}});
  item->GetVolumeEnvelope()->AddPoint(2, -1, "");
  item->CreateSnapshot(false);
  struct TCase {
    uint32_t Filter;
    bool Markers, Snapshot;
  } cases[] = {{0, true, true}, {ITEMFILTER_MARKERS, false, true}, {ITEMFILTER_SNAPSHOT, true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    const std::string xml = item->GetFilteredXML(c.Filter);
    // The opening bracket belongs to the search text: without it, "Markers>" would also be found
    // inside the snapshot's element.
    EXPECT_EQ(xml.find("<Markers>") != std::string::npos, c.Markers) << xml;
    EXPECT_EQ(xml.find("<SnapshotMarkers>") != std::string::npos, c.Snapshot) << xml;
    EXPECT_EQ(xml.find("<SnapshotVolumeEnvelope") != std::string::npos, c.Snapshot) << xml;
    EXPECT_NE(xml.find("<VolumeEnvelope"), std::string::npos) << xml;
  }
}

// Saves and loads an item that has each kind of content, including a position counted from the
// end, and expects the loading to report no problems.
TEST_F(CueableXML, RoundTripKeepsPositionsEnvelopesTempoAndPitch) {
  auto item = Item(180, {{ptCueIn, 1.25}, {ptStartNext, -3}, {ptAnchor, 9}});
  item->SetTempo(1.5);
  item->SetPitch(-1);
  item->GetVolumeEnvelope()->AddPoint(12, -6, "t");
  item->CreateSnapshot(false);
  // After the snapshot CueIn goes from 1.25 to 2, so the live and the stored set differ and
  // loading one into the other would fail.
  item->SetCuePosition(ptCueIn, 2);

  auto loaded = New<TTestCueableItem>();
  loaded->LoadFromXML(Element(item->GetFilteredXML(0)));
  EXPECT_TRUE(loaded->GetLoadProblems().empty());
  // Goes through each type, not just those set above, so a position that turns up where none was
  // saved is found as well.
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
    const auto type = static_cast<TCuePositionType>(i);
    SCOPED_TRACE(DescribeEnum(type).Key(i));
    EXPECT_DOUBLE_EQ(loaded->GetCuePosition(type), item->GetCuePosition(type));
    EXPECT_DOUBLE_EQ(loaded->GetSnapshotCuePosition(type), item->GetSnapshotCuePosition(type));
  }
  EXPECT_DOUBLE_EQ(loaded->GetTempo(), 1.5);
  EXPECT_DOUBLE_EQ(loaded->GetPitch(), -1);
  ASSERT_EQ(loaded->GetVolumeEnvelope()->GetCount(), 1);
  EXPECT_DOUBLE_EQ(loaded->GetVolumeEnvelope()->GetItem(0)->GetPosition(), 12);
  EXPECT_EQ(loaded->GetSnapshotVolumeEnvelope()->GetCount(), 1);
}

// Positions can come from Markers, from older elements named after the type, or from marker
// entries in the cue data list; they are applied in document order, so the last one read stands.
// Type names match without regard to case, and "1:02.500" is read as 62.5. An older Ramp goes to
// Ramp1, and the older value 100000000 is read as 10. A Track entry is no position even if it
// names a type, and snapshot markers leave the live positions alone.
TEST_F(CueableXML, LoadingReadsEveryFormAndTheLaterOneWins) {
  struct TCase {
    const char* Name;
    const char* Body;
    std::vector<TPos> Expected;  // every other position 0
  } cases[] = {
      {"markers",
       R"(<Markers><Marker Type="CueIn" Position="1.5"/><Marker Type="cueout" Position="-5"/></Markers>)",
       {{ptCueIn, 1.5}, {ptCueOut, -5}}},
      {"unknown type skipped, unreadable position unset",
       R"(<Markers><Marker Type="Nowhere" Position="3"/><Marker Type="FadeOut" Position="soon"/>)"
       R"(<Marker Type="Outro" Position="1:02.500"/></Markers>)",
       {{ptOutro, 62.5}}},
      {"older element after markers",
       R"(<Markers><Marker Type="CueIn" Position="1"/></Markers><CueIn><Value>4</Value></CueIn>)",
       {{ptCueIn, 4}}},
      {"markers after older element",
       R"(<CueIn><Value>4</Value></CueIn><Markers><Marker Type="CueIn" Position="1"/></Markers>)",
       {{ptCueIn, 1}}},
      {"older ramp",
       R"(<Ramp><Value>7</Value></Ramp><FadeOut><Value>100000000</Value></FadeOut>)",
       {{ptRamp1, 7}, {ptFadeOut, 10}}},
      {"markers in the cue data list",
       R"(<CueData><CueDataItem Class="Marker" Type="StartNext" Position="170"/>)"
       R"(<CueDataItem Class="Track" Type="CueIn" Position="3"/></CueData>)",
       {{ptStartNext, 170}}},
      {"snapshot markers", R"(<SnapshotMarkers><Marker Type="CueIn" Position="2"/></SnapshotMarkers>)", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Anchor 9 and one envelope point are there before loading. None of the cases stores them, so
    // both must be gone afterwards: loading replaces the content and does not merge it.
    auto item = Item(180, {{ptAnchor, 9}});
    item->GetVolumeEnvelope()->AddPoint(1, -1, "");
    item->LoadFromXML(Element(std::string("<PlaylistItem>") + c.Body + "</PlaylistItem>"));
    // Starts with each position at 0, so the loop below also checks the types a case does not
    // mention.
    TCuePositions expected{};
    for (const TPos& p : c.Expected) expected[p.Type] = p.Value;
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
      EXPECT_DOUBLE_EQ(item->GetCuePosition(static_cast<TCuePositionType>(i)), expected[static_cast<size_t>(i)])
          << DescribeEnum(TCuePositionType{}).Key(i);
    EXPECT_EQ(item->GetVolumeEnvelope()->GetCount(), 0);  // absent: emptied
    // Unknown types and unreadable positions are passed over quietly and do not count as load
    // problems.
    EXPECT_TRUE(item->GetLoadProblems().empty());
  }
}

// The counterpart of the last case above: the marker has to arrive in the snapshot and leave the
// live CueIn not set.
TEST_F(CueableXML, SnapshotMarkersLoadIntoTheSnapshot) {
  auto item = New<TTestCueableItem>();
  item->LoadFromXML(Element(R"(<PlaylistItem><SnapshotMarkers><Marker Type="CueIn" Position="2"/>)"
                            R"(</SnapshotMarkers></PlaylistItem>)"));
  EXPECT_DOUBLE_EQ(item->GetSnapshotCuePosition(ptCueIn), 2);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0);
}

using CueableValueTree = CueableTest;

// In the value tree the markers form one object with a number per set position, named after the
// type and listed in type order.
TEST_F(CueableValueTree, MarkersAreAnObjectOfSetPositionsAndLoadBack) {
  auto item = Item(180, {{ptCueIn, 1.5}, {ptCueOut, -5}});
  item->CreateSnapshot(false);
  // Setting CueIn to 0 after the snapshot takes its name out of the live object, while the
  // snapshot still has both names.
  item->SetCuePosition(ptCueIn, 0);
  IPersistentObjectPtr saved = item->Save(0);
  IPersistentObjectPtr markers, snapshot;
  ASSERT_TRUE(saved->FindObject("Markers", markers));
  EXPECT_EQ(markers->GetNamesArray(), (std::vector<std::string>{"CueOut"}));
  EXPECT_DOUBLE_EQ(markers->FindNumber("CueOut", 0), -5);
  ASSERT_TRUE(saved->FindObject("SnapshotMarkers", snapshot));
  EXPECT_EQ(snapshot->GetNamesArray(), (std::vector<std::string>{"CueIn", "CueOut"}));

  EXPECT_FALSE(item->Save(ITEMFILTER_MARKERS)->HasName("Markers"));
  EXPECT_FALSE(item->Save(ITEMFILTER_SNAPSHOT)->HasName("SnapshotMarkers"));
  EXPECT_FALSE(Item(180, {})->Save(0)->HasName("Markers"));

  // The Anchor set here is missing from the saved tree and must be 0 after loading.
  auto loaded = Item(180, {{ptAnchor, 3}});
  loaded->Load(saved);
  EXPECT_TRUE(loaded->GetLoadProblems().empty());
  EXPECT_DOUBLE_EQ(loaded->GetCuePosition(ptCueOut), -5);
  EXPECT_DOUBLE_EQ(loaded->GetCuePosition(ptCueIn), 0);
  EXPECT_DOUBLE_EQ(loaded->GetCuePosition(ptAnchor), 0);
  EXPECT_DOUBLE_EQ(loaded->GetSnapshotCuePosition(ptCueIn), 1.5);
}

// ---------------------------------------------------------------- lists made on first need

using CueableLazyLists = CueableTest;

// The expected ListsMade result for an item none of whose lists has been asked for.
constexpr std::array<bool, 3> cNoListMade{false, false, false};

// Saving, loading, copying and comparing an item whose lists nobody asked
// for makes none of them, and its stored forms hold none.
TEST_F(CueableLazyLists, AnItemWithoutListsIsStoredCopiedAndComparedWithoutMakingThem) {
  // Only a position is set. Nothing from here to the ListsMade check may call a list getter on
  // these items, because the getter itself would make the list.
  auto item = Item(180, {{ptCueIn, 1}});
  const IPersistentObjectPtr tree = item->Save(0);
  const std::string xml = item->GetFilteredXML(0);
  EXPECT_FALSE(tree->HasName("CueData"));
  EXPECT_FALSE(tree->HasName("VolumeEnvelope"));
  EXPECT_EQ(xml.find("Envelope"), std::string::npos) << xml;
  auto fromTree = New<TTestCueableItem>();
  fromTree->Load(tree);
  auto fromXML = New<TTestCueableItem>();
  fromXML->LoadFromXML(Element(xml));
  auto copy = std::dynamic_pointer_cast<TTestCueableItem>(item->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(item->Equals(fromTree, 0));
  EXPECT_TRUE(item->Equals(fromXML, 0));
  EXPECT_TRUE(item->Equals(copy, 0));
  // Taking, reverting and deleting a snapshot has to cope with envelopes that do not exist, and
  // must not make them just to copy nothing.
  copy->CreateSnapshot(false);
  copy->RevertSnapshot();
  copy->DeleteSnapshot();
  for (auto* each : {item.get(), fromTree.get(), fromXML.get(), copy.get()}) EXPECT_EQ(each->ListsMade(), cNoListMade);
  // A list asked for and left empty compares equal to one never made.
  EXPECT_EQ(fromTree->GetCueData()->GetCount(), 0);
  EXPECT_EQ(fromTree->GetVolumeEnvelope()->GetCount(), 0);
  // Compared in both directions, since either side may be the one that lacks the list.
  EXPECT_TRUE(fromTree->Equals(item, 0));
  EXPECT_TRUE(item->Equals(fromTree, 0));
}

// What a list holds is stored, loaded and copied whether the other item's
// list was made or not; a copy of an item without lists empties the target's.
TEST_F(CueableLazyLists, ListContentIsStoredLoadedAndCopiedAndAnEmptySourceEmptiesTheTarget) {
  // The envelope has a point and is also in the snapshot, while the cue data list is never asked
  // for; items with and without lists meet in the steps below.
  auto item = Item(180, {});
  item->GetVolumeEnvelope()->AddPoint(12, -6, "t");
  item->CreateSnapshot(false);
  auto fromTree = New<TTestCueableItem>();
  fromTree->Load(item->Save(0));
  auto fromXML = New<TTestCueableItem>();
  fromXML->LoadFromXML(Element(item->GetFilteredXML(0)));
  auto copy = std::dynamic_pointer_cast<TTestCueableItem>(item->Clone());
  ASSERT_TRUE(copy);
  for (auto* each : {fromTree.get(), fromXML.get(), copy.get()}) {
    ASSERT_EQ(each->GetVolumeEnvelope()->GetCount(), 1);
    EXPECT_DOUBLE_EQ(each->GetVolumeEnvelope()->GetItem(0)->GetValue(), -6);
    EXPECT_EQ(each->GetSnapshotVolumeEnvelope()->GetCount(), 1);
    EXPECT_NE(each->GetVolumeEnvelope(), item->GetVolumeEnvelope()) << "a list of its own";
  }
  // Reverting to a snapshot taken without an envelope leaves none.
  auto reverted = Item(180, {});
  reverted->CreateSnapshot(false);
  reverted->GetVolumeEnvelope()->AddPoint(5, -3, "");
  // The snapshot has no envelope, so the point added after it was taken must go: a missing list is
  // restored as an empty one and not skipped.
  reverted->RevertSnapshot();
  EXPECT_EQ(reverted->GetVolumeEnvelope()->GetCount(), 0);

  auto empty = Item(180, {});
  // The copy holds a live and a snapshot envelope from the clone. Assigning an item without lists
  // has to empty both, not leave the old points in place.
  copy->Assign(empty);
  EXPECT_EQ(copy->GetVolumeEnvelope()->GetCount(), 0);
  EXPECT_EQ(copy->GetSnapshotVolumeEnvelope()->GetCount(), 0);
  fromTree->Load(empty->Save(0));
  EXPECT_EQ(fromTree->GetVolumeEnvelope()->GetCount(), 0);
  // Being assigned from and saved must not have made any lists in the empty item.
  EXPECT_EQ(empty->ListsMade(), cNoListMade);
}

}  // namespace
}  // namespace skarvel::test
