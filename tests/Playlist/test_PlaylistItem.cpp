/*
 * Checks the behaviour that playlist items share, using a dummy, a playable, a file and a
 * container item from the fixtures. Many tests follow one pattern: create an item, start watching
 * it, change it, then take the recorded change messages, which also empties the record. Other
 * tests set the answer a test item's source will give and count how often that source is built.
 * The last groups deal with copying and with attribute views, where threads show which lock is
 * held and that none is left behind. Expected change bits are written as plain numbers, so a
 * change to a bit's value shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "Instance/WatchedMutex.h"
#include "ItemFixtures.h"
#include "Playlist/PlaylistItem.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// The empty fixtures add nothing to their base. They give each group of tests its own suite name,
// by which it can be run alone.
class NewItem : public ItemTestBase {};
class ItemChangeBits : public ItemTestBase {};
class ItemCapabilities : public ItemTestBase {};
class PlayableItem : public ItemTestBase {};
class ItemSnapshot : public ItemTestBase {};
class ItemErrorCheck : public ItemTestBase {};
class ItemWalk : public ItemTestBase {};
class ItemCopy : public ItemTestBase {};
class ItemAttributes : public ItemTestBase {};

// Returns the text of the exception, or a phrase that matches none of the expected messages, so a
// call that fails to raise shows up as a failed comparison.
std::string ItemExceptionText(const std::function<void()>& iAction) {
  try {
    iAction();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST_F(NewItem, DummyStartsAsPlaceholderWithPresentEmptyActionLists) {
  auto item = New<TDummyPlaylistItem>();
  EXPECT_EQ(item->GetTitle(), "Dummy");
  EXPECT_EQ(item->GetItemType(), pitDummy);
  EXPECT_EQ(item->GetColor(), clNone);
  EXPECT_TRUE(item->GetOptions().Empty());
  EXPECT_EQ(item->GetTiming(), timNormal);
  EXPECT_EQ(item->GetFixTime(), 0);
  EXPECT_FALSE(item->HasSnapshot());
  ASSERT_TRUE(item->GetStartActions());
  ASSERT_TRUE(item->GetStopActions());
  // Start and stop actions must be two lists. With a shared one, an action added for the start
  // would run at the stop as well.
  EXPECT_NE(item->GetStartActions(), item->GetStopActions());
  EXPECT_EQ(item->GetStartActions()->GetCount(), 0);
  EXPECT_EQ(item->GetStopActions()->GetCount(), 0);
  EXPECT_EQ(item->GetChangeMessage(), MSG_PLAYLISTITEM_CHANGE);
  EXPECT_EQ(item->GetObjectClassID(), "Dummy");
}

TEST_F(NewItem, TakesItsClassDescriptionAsTitleAndInSummary) {
  // No title was set, so it comes from the class description. The summary combines that
  // description with the current title in brackets.
  auto playable = New<TTestPlayableItem>();
  EXPECT_EQ(playable->GetTitle(), "Playable");
  EXPECT_EQ(playable->GetItemType(), pitUnknown);
  auto dummy = New<TDummyPlaylistItem>();
  dummy->SetTitle("Ad break");
  EXPECT_EQ(dummy->GetSummary(), "Dummy (Ad break)");
  auto file = New<TTestFileItem>();
  file->SetTitle("Intro");
  EXPECT_EQ(file->GetSummary(), "File (Intro)");
}

TEST_F(NewItem, CategoryComesFromTheClassAndIsInherited) {
  EXPECT_EQ(New<TDummyPlaylistItem>()->GetItemCategory(), picDummy);
  EXPECT_EQ(New<TTestPlayableItem>()->GetItemCategory(), picOther);
  EXPECT_EQ(New<TTestFileItem>()->GetItemCategory(), picFile);
  // The three test classes give three different categories, and the plain playable one has none of
  // its own to name and falls under picOther.
  EXPECT_EQ(New<TTestContainerItem>()->GetItemCategory(), picContainer);
  EXPECT_EQ(New<TTestFileItem>()->GetItemClassConfig().Config.ID, "TestFile");
}

TEST_F(NewItem, WithoutARegisteredActionListClassItHasNoActionLists) {
  // This instance has no action list class registered, unlike the one the fixture uses, so both
  // getters return null and callers have to allow for that.
  TTestInstance bare;
  auto item = CreateInstanceObject<TDummyPlaylistItem>(bare);
  EXPECT_FALSE(item->GetStartActions());
  EXPECT_FALSE(item->GetStopActions());
  // Storing and copying still work without them.
  EXPECT_EQ(item->GetFilteredXML(0),
            "<PlaylistItem Class=\"Dummy\"><Title>Dummy</Title><Type>Dummy</Type></PlaylistItem>");
  EXPECT_EQ(item->Clone()->GetHash(), item->GetHash());
}

// ---------------------------------------------------------------- change bits

struct TSetterCase {
  // Name appears in the failure trace, Change is applied twice, and Bits is what the first of the
  // two calls must report.
  const char* Name;
  std::function<void(TPlaylistItem&)> Change;
  uint32_t Bits;
};

TEST_F(ItemChangeBits, EachSetterMarksItsBitsAndAnUnchangedValueSendsNothing) {
  // The bits tell a listener what to refresh: 0x8 is shared by many plain fields, while
  // 0xFFFFFFFF, set by the fix time, its frame and the mix lock, marks everything as changed. A
  // new setter belongs in this table with its own row.
  const std::vector<TSetterCase> cases = {
      {"Title", [](TPlaylistItem& i) { i.SetTitle("News"); }, 0x8},
      {"Artist", [](TPlaylistItem& i) { i.SetArtist("Band"); }, 0x8},
      {"Type", [](TPlaylistItem& i) { i.SetItemType(pitJingle); }, 0x40000},
      {"Duration", [](TPlaylistItem& i) { i.SetDuration(12.5); }, 0x1},
      {"EndType", [](TPlaylistItem& i) { i.SetEndType("Cold"); }, 0x8},
      {"Comment", [](TPlaylistItem& i) { i.SetComment("note"); }, 0x400},
      {"Database", [](TPlaylistItem& i) { i.SetDatabase("db1"); }, 0x8},
      {"DatabaseID", [](TPlaylistItem& i) { i.SetDatabaseID("42"); }, 0x8},
      {"ExternalID", [](TPlaylistItem& i) { i.SetExternalID("x-1"); }, 0x8},
      {"Timing", [](TPlaylistItem& i) { i.SetTiming(timSoft); }, 0x8},
      {"IconFilename", [](TPlaylistItem& i) { i.SetIconFilename("a.png"); }, 0x10000},
      {"IconData",
       [](TPlaylistItem& i) {
         i.SetIconData({1, 2, 3});
       },
       0x10000},
      {"Options", [](TPlaylistItem& i) { i.SetOptions({pioLinked}); }, 0x8},
      {"Customized", [](TPlaylistItem& i) { i.SetCustomized(true); }, 0x80000},
      {"Color", [](TPlaylistItem& i) { i.SetColor(0x0000FF); }, 0x1000},
      {"FixTime", [](TPlaylistItem& i) { i.SetFixTime(0.75); }, 0xFFFFFFFF},
      {"FixTimeFrame", [](TPlaylistItem& i) { i.SetFixTimeFrame(60); }, 0xFFFFFFFF},
      {"AutoMixLocked", [](TPlaylistItem& i) { i.SetAutoMixLocked(true); }, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new item for each row, so that the value set is a real change and no earlier row can hide
    // a message.
    auto item = New<TDummyPlaylistItem>();
    Watch(*item);
    c.Change(*item);
    auto changes = TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Type, MSG_PLAYLISTITEM_CHANGE);
    EXPECT_EQ(changes[0].Bits, c.Bits);
    // Sets the same value a second time. The setter has to compare before it reports, or listeners
    // would be called for nothing.
    c.Change(*item);
    EXPECT_TRUE(TakeChanges().empty());
  }
}

TEST_F(ItemChangeBits, DurationIsStoredToTheMillisecondAndIgnoresSmallerSteps) {
  auto item = New<TDummyPlaylistItem>();
  item->SetDuration(10);
  Watch(*item);
  // 10.0009 is less than a millisecond away from 10, so the call is dropped as a whole: no
  // message, and the stored value stays 10.
  item->SetDuration(10.0009);
  EXPECT_TRUE(TakeChanges().empty());
  EXPECT_EQ(item->GetDuration(), 10);
  // The step is large enough to count, and the part below a millisecond is lost: 183.25049 is
  // stored as 183.25.
  item->SetDuration(183.25049);
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0x1u);
  EXPECT_DOUBLE_EQ(item->GetDuration(), 183.25);
}

TEST_F(ItemChangeBits, ChangesInOneBracketLeaveAsOneMessage) {
  auto item = New<TDummyPlaylistItem>();
  Watch(*item);
  // Until the matching EndUpdate the changes are collected and their bits joined: 0x8, 0x400 and
  // 0x1000 leave as 0x1408 in one message.
  item->BeginUpdate();
  item->SetTitle("x");
  item->SetComment("y");
  item->SetColor(5);
  item->EndUpdate();
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0x8u | 0x400u | 0x1000u);
}

// ---------------------------------------------------------------- what an item can do

TEST_F(ItemCapabilities, DummyRaisesForPlayableAndCueableOperations) {
  auto item = New<TDummyPlaylistItem>();
  EXPECT_EQ(item->GetCapabilities(), TPlaylistItemCapabilities{picEditDuration});
  EXPECT_FALSE(item->IsPlayable());
  EXPECT_FALSE(item->IsCueable());
  // Reading the padding of an item that cannot play gives 0, while setting it raises, as the table
  // below shows.
  EXPECT_EQ(item->GetPadding(), 0);
  EXPECT_EQ(item->GetSnapshotPadding(), 0);
  EXPECT_TRUE(item->GetRegions(3).Empty());
  // The calls share one item, which works because each of them raises before it changes anything
  // the next one would depend on.
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"GetFadeDuration", [&] { item->GetFadeDuration(); }, "Item is not playable"},
      {"SetFadeDuration", [&] { item->SetFadeDuration(1); }, "Item is not playable"},
      {"GetAmplification", [&] { item->GetAmplification(); }, "Item is not playable"},
      {"SetAmplification", [&] { item->SetAmplification(1); }, "Item is not playable"},
      {"SetPadding", [&] { item->SetPadding(1); }, "Item is not playable"},
      {"BuildSource", [&] { item->BuildSource(apOnAir); }, "Item is not playable"},
      {"GetCuePosition", [&] { item->GetCuePosition(ptCueIn); }, "Item is not cueable"},
      {"SetCuePosition", [&] { item->SetCuePosition(ptCueIn, 1); }, "Item is not cueable"},
      {"GetSnapshotCuePosition", [&] { item->GetSnapshotCuePosition(ptCueIn); }, "Item is not cueable"},
      {"GetEffectiveCuePosition", [&] { item->GetEffectiveCuePosition(ptCueOut); }, "Item is not cueable"},
      {"GetEffectiveCuePositions", [&] { item->GetEffectiveCuePositions(); }, "Item is not cueable"},
      {"GetCueData", [&] { item->GetCueData(); }, "Item is not cueable"},
      {"GetPitch", [&] { item->GetPitch(); }, "Item is not cueable"},
      {"SetPitch", [&] { item->SetPitch(1); }, "Item is not cueable"},
      {"GetTempo", [&] { item->GetTempo(); }, "Item is not cueable"},
      {"SetTempo", [&] { item->SetTempo(1); }, "Item is not cueable"},
      {"GetFadeEnd", [&] { item->GetFadeEnd(); }, "Item is not cueable"},
      {"GetVolumeEnvelope", [&] { item->GetVolumeEnvelope(); }, "Item is not cueable"},
      {"GetSnapshotVolumeEnvelope", [&] { item->GetSnapshotVolumeEnvelope(); }, "Item is not cueable"},
      {"GetEffectiveVolumeEnvelope", [&] { item->GetEffectiveVolumeEnvelope(); }, "Item is not cueable"},
      {"AutoSearchPositions", [&] { item->AutoSearchPositions({ptCueIn}); }, "Item does not support auto cue"},
      {"AutoSearchPosition", [&] { item->AutoSearchPosition(ptFadeOut); }, "Item does not support auto cue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ItemExceptionText(c.Call), c.Message);
  }
  // 17 is no valid cue position, and the range is checked before the question whether the item
  // supports auto cue, so the error differs from the last row above.
  EXPECT_THROW(item->AutoSearchPosition(static_cast<TCuePositionType>(17)), ERangeError);
}

TEST_F(ItemCapabilities, DurationsOfThePlainItemAreItsNominalDuration) {
  // With no cue points and no fades, the playback, display and audible lengths all fall back to
  // the duration that was set, and the preroll is 0.
  auto item = New<TDummyPlaylistItem>();
  item->SetDuration(42.5);
  EXPECT_EQ(item->GetEffectivePlaybackDuration(), 42.5);
  EXPECT_EQ(item->GetEffectivePlaybackDurationEx({ptCueOut}), 42.5);
  EXPECT_EQ(item->GetEffectivePlaybackEnd(), 42.5);
  EXPECT_EQ(item->GetEffectiveDisplayDuration(), 42.5);
  EXPECT_EQ(item->GetEffectiveDisplayEnd(), 42.5);
  EXPECT_EQ(item->GetAudibleDuration(), 42.5);
  EXPECT_EQ(item->GetEffectivePreroll(), 0);
}

TEST_F(ItemCapabilities, FileAndDynamicContentAndEmptiness) {
  auto file = New<TTestFileItem>();
  EXPECT_TRUE(file->IsFile());
  // Compares addresses: AsFile must give the interface of this same object, not of a copy or a
  // wrapper.
  EXPECT_EQ(file->AsFile().get(), static_cast<IFilePlaylistItem*>(file.get()));
  auto container = New<TTestContainerItem>();
  EXPECT_FALSE(container->IsFile());
  EXPECT_FALSE(container->AsFile());
  // The container has no children here and still does not report itself as empty.
  EXPECT_FALSE(container->IsEmpty());
  EXPECT_FALSE(container->IsDynamicContent());
  container->SetOptions({pioDynamicContent});
  EXPECT_TRUE(container->IsDynamicContent());
  // Without problems the result is an empty list, not null, so callers can read its count
  // directly.
  auto problems = container->ConsistencyCheck();
  ASSERT_TRUE(problems);
  EXPECT_EQ(problems->GetCount(), 0);
}

// ---------------------------------------------------------------- playable items

TEST_F(PlayableItem, AddsPlayabilityAndItsDefaultRegion) {
  auto item = New<TTestPlayableItem>();
  EXPECT_TRUE(item->IsPlayable());
  EXPECT_FALSE(item->IsCueable());
  // A playable item names the default region it was asked with, here 3, while the dummy answers
  // with an empty set.
  EXPECT_EQ(item->GetRegions(3), TSetOfByte{3});
  EXPECT_EQ(item->GetFadeDuration(), 0);
  EXPECT_EQ(item->GetAmplification(), 0);
  EXPECT_EQ(ItemExceptionText([&] { item->GetCuePosition(ptCueIn); }), "Item is not cueable");
}

TEST_F(PlayableItem, SettersCompareExactlyAndMarkTheirBits) {
  auto item = New<TTestPlayableItem>();
  // Set before watching, so that the same values set again below are true repeats.
  item->SetFadeDuration(2);
  item->SetPadding(1);
  Watch(*item);
  item->SetFadeDuration(2);
  item->SetPadding(1);
  EXPECT_TRUE(TakeChanges().empty());
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    uint32_t Bits;
  };
  // The steps of 0.0000001 are far below a millisecond and must still count. Duration drops such
  // steps, but these setters compare exactly.
  const std::vector<TCase> cases = {
      {"FadeDuration", [&] { item->SetFadeDuration(2.0000001); }, 0x8},
      {"Amplification", [&] { item->SetAmplification(-3.5); }, 0x8},
      {"Padding", [&] { item->SetPadding(1.0000001); }, 0x2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one item, so the message of each change has to be taken before the next row
    // makes its own.
    c.Change();
    auto changes = TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Bits, c.Bits);
  }
  EXPECT_EQ(item->GetFadeDuration(), 2.0000001);
  EXPECT_EQ(item->GetPadding(), 1.0000001);
}

// ---------------------------------------------------------------- snapshots

TEST_F(ItemSnapshot, RevertRestoresThePaddingAndEndsTheSnapshot) {
  auto item = New<TTestPlayableItem>();
  item->SetPadding(5);
  Watch(*item);
  item->CreateSnapshot(false);
  EXPECT_TRUE(item->HasSnapshot());
  EXPECT_EQ(item->GetSnapshotPadding(), 5);
  item->SetPadding(0);
  // Throws away the message of SetPadding, so that the count below covers the revert alone.
  TakeChanges();
  item->RevertSnapshot();
  EXPECT_EQ(item->GetPadding(), 5);
  EXPECT_FALSE(item->HasSnapshot());
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  // A revert has a bit of its own, so a listener can tell it from an ordinary edit of the padding.
  EXPECT_EQ(changes[0].Bits, 0x4000000u);
}

TEST_F(ItemSnapshot, DeleteDropsTheKeptPaddingAndKeepsTheCurrentOne) {
  auto item = New<TTestPlayableItem>();
  item->SetPadding(5);
  item->CreateSnapshot(false);
  item->SetPadding(2);
  Watch(*item);
  item->DeleteSnapshot();
  // Once the snapshot is gone its padding reads as 0 again, while the current padding of 2 stays.
  EXPECT_EQ(item->GetSnapshotPadding(), 0);
  EXPECT_EQ(item->GetPadding(), 2);
  EXPECT_FALSE(item->HasSnapshot());
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  // Deleting marks everything as changed, unlike the revert above with its single bit.
  EXPECT_EQ(changes[0].Bits, 0xFFFFFFFFu);
}

TEST_F(ItemSnapshot, ANewSnapshotNeedsForceAndNoSnapshotMeansNothingToDo) {
  auto item = New<TTestPlayableItem>();
  Watch(*item);
  // Neither call raises or sends a message when there is no snapshot, so callers need not ask
  // first.
  item->RevertSnapshot();
  item->DeleteSnapshot();
  EXPECT_TRUE(TakeChanges().empty());
  item->SetPadding(5);
  item->CreateSnapshot(false);
  item->SetPadding(7);
  // A snapshot exists, so without force this call leaves it alone: the kept padding is still 5
  // although the current one is 7. The forced call below replaces it.
  item->CreateSnapshot(false);
  EXPECT_EQ(item->GetSnapshotPadding(), 5);
  item->CreateSnapshot(true);
  EXPECT_EQ(item->GetSnapshotPadding(), 7);
}

// ---------------------------------------------------------------- error check

TEST_F(ItemErrorCheck, OptionsDecideBeforeTheItemIsAsked) {
  auto dummy = New<TDummyPlaylistItem>();
  EXPECT_EQ(dummy->ErrorCheck(), "");
  dummy->SetOptions({pioErrorCheckError});
  EXPECT_EQ(dummy->ErrorCheck(), "Item marked as erroneous in options");
  // When both options are set, ignoring wins over the marked error.
  dummy->SetOptions({pioErrorCheckError, pioErrorCheckIgnore});
  EXPECT_EQ(dummy->ErrorCheck(), "");
  auto playable = New<TTestPlayableItem>();
  // The source would fail, but with the ignore option it is never built, which the build count of
  // 0 confirms.
  playable->Answer.Failure = "cannot open";
  playable->SetOptions({pioErrorCheckIgnore});
  EXPECT_EQ(playable->ErrorCheck(), "");
  EXPECT_EQ(playable->Builds, 0);
}

TEST_F(ItemErrorCheck, PlayableItemTakesTheDurationOfItsCueableSource) {
  // Duration is what the item must have afterwards, starting from 10. A source of 200.2504 seconds
  // is stored as 200.25, and one of 10.0005 is too close to 10 to count.
  struct TCase {
    const char* Name;
    TSourceAnswer Answer;
    TPlaylistItemOptions Options;
    const char* Result;
    TTimeValue Duration;
  };
  const std::vector<TCase> cases = {
      {"cueable source", {200.2504, true, ""}, {}, "", 200.25},
      {"within a millisecond", {10.0005, true, ""}, {}, "", 10},
      {"not cueable", {200, false, ""}, {}, "", 10},
      {"duration kept by option", {200, true, ""}, {pioDontUpdateDuration}, "", 10},
      {"source fails", {200, true, "File not found: a.mp3"}, {}, "File not found: a.mp3", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = New<TTestPlayableItem>();
    item->SetDuration(10);
    item->SetOptions(c.Options);
    item->Answer = c.Answer;
    EXPECT_EQ(item->ErrorCheck(), c.Result);
    EXPECT_DOUBLE_EQ(item->GetDuration(), c.Duration);
    // The source is built once in each row, also where the option forbids taking over its
    // duration, because the build itself is what finds the error.
    EXPECT_EQ(item->Builds, 1);
    EXPECT_EQ(item->LastPurpose, apOnAir);
  }
}

// ---------------------------------------------------------------- walks, variables, dynamic content

TEST_F(ItemWalk, DepthFirstWithBeforeInPreOrderAndAfterInPostOrder) {
  auto outer = New<TTestContainerItem>();
  auto inner = New<TTestContainerItem>();
  auto a = New<TDummyPlaylistItem>(), b = New<TDummyPlaylistItem>(), c = New<TDummyPlaylistItem>();
  outer->SetTitle("outer");
  inner->SetTitle("inner");
  a->SetTitle("a");
  b->SetTitle("b");
  c->SetTitle("c");
  // The tree is outer with a and inner, and inner with b and c. The plus entries show the call
  // before an item's children, the minus entries the call after them.
  inner->Children = {b, c};
  outer->Children = {a, inner};
  std::vector<std::string> walk;
  outer->TraverseEx([&](const IPlaylistItemPtr& i) { walk.push_back("+" + i->GetTitle()); },
                    [&](const IPlaylistItemPtr& i) { walk.push_back("-" + i->GetTitle()); }, ALL_REGIONS, true);
  EXPECT_EQ(walk,
            (std::vector<std::string>{"+outer", "+a", "-a", "+inner", "+b", "-b", "+c", "-c", "-inner", "-outer"}));
  walk.clear();
  // With false the starting item is left out and its children are still visited, so a leaf such as
  // a gives no call at all.
  outer->Traverse([&](const IPlaylistItemPtr& i) { walk.push_back(i->GetTitle()); }, false);
  EXPECT_EQ(walk, (std::vector<std::string>{"a", "inner", "b", "c"}));
  int calls = 0;
  a->Traverse([&](const IPlaylistItemPtr&) { ++calls; }, false);
  EXPECT_EQ(calls, 0);
}

TEST_F(ItemWalk, VariablesExpandOnlyWhereTheOptionIsSet) {
  auto outer = New<TTestContainerItem>();
  auto inner = New<TTestContainerItem>();
  inner->SetOptions({pioExpandVariables});
  // Makes the inner item report a change when it is expanded, so the flag seen at the outer call
  // must have come up from the child.
  inner->ExpandChanges = true;
  outer->Children = {inner};
  bool changed = false;
  // The outer item lacks the option, and this stops the whole branch: inner is not reached
  // although its own option is set.
  outer->ExpandVariables(46000.5, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(outer->Expansions, 0);
  EXPECT_EQ(inner->Expansions, 0);

  outer->SetOptions({pioExpandVariables});
  outer->ExpandVariables(46000.5, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(outer->Expansions, 1);
  EXPECT_EQ(inner->Expansions, 1);

  // Never reset to false.
  inner->ExpandChanges = false;
  // The flag collects over several calls. An expansion that changes nothing must leave a true from
  // earlier as it is.
  changed = true;
  outer->ExpandVariables(46000.5, changed);
  EXPECT_TRUE(changed);
}

TEST_F(ItemWalk, DynamicContentRereadsTheDurationsOfFileItems) {
  auto container = New<TTestContainerItem>();
  auto same = New<TTestFileItem>(), longer = New<TTestFileItem>(), broken = New<TTestFileItem>(),
       nearly = New<TTestFileItem>();
  auto playable = New<TTestPlayableItem>();
  // The four file items start at 60 seconds and differ in what their source answers: 60, 75.5, a
  // failure and 60.0004.
  for (auto& item : {same, longer, broken, nearly}) item->SetDuration(60);
  same->Answer.Duration = 60;
  longer->Answer.Duration = 75.5;
  broken->Answer.Failure = "gone";
  nearly->Answer.Duration = 60.0004;
  // The broken item stands before the longer one, so its failure must neither end the pass nor
  // touch its own duration. The playable item is no file and its source is not built.
  container->Children = {same, broken, playable, longer, nearly};
  EXPECT_TRUE(container->UpdateDynamicContent());
  EXPECT_EQ(same->GetDuration(), 60);
  EXPECT_EQ(longer->GetDuration(), 75.5);
  EXPECT_EQ(broken->GetDuration(), 60);
  EXPECT_EQ(nearly->GetDuration(), 60);  // reported as a change, kept by the millisecond rule
  EXPECT_EQ(playable->Builds, 0);
  EXPECT_EQ(longer->LastPurpose, apUpdateDynamicContent);

  EXPECT_FALSE(same->UpdateDynamicContent());
  auto onlyNonFiles = New<TTestContainerItem>();
  onlyNonFiles->Children = {playable};
  EXPECT_FALSE(onlyNonFiles->UpdateDynamicContent());
  EXPECT_EQ(playable->Builds, 0);

  // Holds just the item that is 0.0004 seconds off. The container answers true although the stored
  // duration stays 60, so true does not mean that a duration really moved.
  auto justNearly = New<TTestContainerItem>();
  justNearly->Children = {nearly};
  EXPECT_TRUE(justNearly->UpdateDynamicContent());
}

// ---------------------------------------------------------------- copying

TEST_F(ItemCopy, CloneAssignAndHashAgree) {
  auto item = FullFileItem();
  // The cast also checks that the clone has the class of the original and not that of a base.
  auto clone = std::dynamic_pointer_cast<TTestFileItem>(item->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetHash(), item->GetHash());
  EXPECT_EQ(clone->GetXML(false), item->GetXML(false));
  EXPECT_TRUE(clone->Equals(item));
  EXPECT_EQ(clone->GetFixTime(), 0.5);
  EXPECT_EQ(clone->GetAttributes()->GetValue("Mood"), "calm");
  // The lists are the clone's own, holding copies.
  ASSERT_EQ(clone->GetStartActions()->GetCount(), 1);
  EXPECT_NE(clone->GetStartActions(), item->GetStartActions());
  // Both the list and the action in it must be new objects, or an edit on one side would show on
  // the other.
  EXPECT_NE(clone->GetStartActions()->GetItem(0), item->GetStartActions()->GetItem(0));
  EXPECT_EQ(clone->GetStartActions()->GetItem(0)->GetTitle(), "Start jingle");

  auto target = New<TTestFileItem>();
  Watch(*target);
  // Assign changes many fields and must still send a single message, with all bits set.
  target->Assign(item);
  EXPECT_EQ(target->GetHash(), item->GetHash());
  EXPECT_EQ(target->GetFixTime(), 0.5);
  // The target's actions are its own.
  ASSERT_EQ(target->GetStartActions()->GetCount(), 1);
  EXPECT_NE(target->GetStartActions()->GetItem(0), item->GetStartActions()->GetItem(0));
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0xFFFFFFFFu);

  // A change shows in the hash and in the comparison.
  clone->SetComment("other");
  EXPECT_NE(clone->GetHash(), item->GetHash());
  EXPECT_FALSE(clone->Equals(item));
  // The filter leaves the comment out of the hash. The comment is the one difference, so the two
  // hashes agree again.
  EXPECT_EQ(clone->GetHash(ITEMFILTER_COMMENT), item->GetHash(ITEMFILTER_COMMENT));

  // Editing the source's action afterwards proves that clone and target hold copies and not
  // references.
  item->GetStartActions()->GetItem(0)->SetTitle("changed");
  EXPECT_EQ(target->GetStartActions()->GetItem(0)->GetTitle(), "Start jingle");
  EXPECT_EQ(clone->GetStartActions()->GetItem(0)->GetTitle(), "Start jingle");
}

// An original, a clone of it and a clone of the clone, copied into each
// other on three threads at once, the way a recorder clones the item it was
// given and hands the copy back to be assigned to the original: every copy
// holds its source's and target's locks (and their action lists') together,
// so no two threads can wait for each other. A lock order taken one way here
// and the other way there would hang this test, and ThreadSanitizer reports it.
TEST_F(ItemCopy, ItemsCopiedIntoEachOtherOnSeveralThreadsDoNotWaitForEachOther) {
  auto original = FullFileItem();
  auto clone = std::dynamic_pointer_cast<TTestFileItem>(original->Clone());
  auto cloneOfClone = std::dynamic_pointer_cast<TTestFileItem>(clone->Clone());
  ASSERT_TRUE(clone && cloneOfClone);
  // The three copies form a ring: each item is the source of one copy and the target of another.
  // Locks taken in the order source, then target, would let each thread hold one and wait for the
  // next.
  const std::function<void()> copies[] = {
      [&] { original->Assign(cloneOfClone); },
      [&] { clone->Assign(original); },
      [&] { cloneOfClone->AssignCopy(clone); },
  };
  std::vector<std::future<void>> runs;
  for (const auto& copy : copies)
    runs.push_back(std::async(std::launch::async, [&copy] {
      // Many rounds make it likely that the copies really overlap.
      for (int i = 0; i < 200; ++i) copy();
    }));
  for (auto& run : runs) {
    // Real time bounds the wait only so that a deadlock fails instead of hanging.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Raises in the test thread whatever a copy raised in its own.
    run.get();
  }
  // The three items began with equal content, so they must end equal in whichever order the copies
  // ran.
  EXPECT_EQ(original->GetHash(), clone->GetHash());
  EXPECT_EQ(clone->GetHash(), cloneOfClone->GetHash());
  ASSERT_EQ(cloneOfClone->GetStartActions()->GetCount(), 1);
  EXPECT_EQ(cloneOfClone->GetStartActions()->GetItem(0)->GetTitle(), "Start jingle");
}

TEST_F(ItemCopy, FixTimeIsCopiedAlthoughNoFieldCarriesIt) {
  auto source = New<TDummyPlaylistItem>();
  source->SetFixTime(46000.25);
  auto target = New<TDummyPlaylistItem>();
  target->Assign(source);
  EXPECT_EQ(target->GetFixTime(), 46000.25);
}

TEST_F(ItemCopy, AnotherKindOfObjectIsRefusedAndChangesNothing) {
  auto target = New<TDummyPlaylistItem>();
  target->SetTitle("kept");
  auto action = New<TTestAction>();
  action->SetTitle("other");
  // The title checked next shows that the refusal comes before any field is copied.
  EXPECT_EQ(ItemExceptionText([&] { target->Assign(action); }), "Interface not supported");
  EXPECT_EQ(target->GetTitle(), "kept");
}

// ---------------------------------------------------------------- user attributes

TEST_F(ItemAttributes, ViewsEditTheItemsListAndKeepTheItemAlive) {
  auto item = New<TDummyPlaylistItem>();
  IStringsPtr view = item->GetAttributes();
  view->SetValue("Mood", "calm");
  EXPECT_EQ(item->GetAttributes()->GetValue("Mood"), "calm");
  // Watching starts after the first value was set, so the one message below belongs to the Delete
  // made through the view.
  Watch(*item);
  view->Delete(0);
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0x8u);
  view->SetValue("Mood", "calm");
  EXPECT_NE(item->GetFilteredXML(0).find("<Attributes><Item><Name>Mood</Name><Value>calm</Value></Item></Attributes>"),
            std::string::npos);
  // Names are case-sensitive.
  view->SetValue("mood", "loud");
  EXPECT_EQ(view->GetCount(), 2);
  // Shows whether the item still exists without keeping it alive. After item.reset() the view is
  // the last owner, and the item goes when the view goes.
  std::weak_ptr<TDummyPlaylistItem> watch = item;
  item.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(view->GetValue("Mood"), "calm");
  view.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(ItemAttributes, ViewsLockWithTheItemAlsoAfterItSharesAnotherLock) {
  auto item = New<TDummyPlaylistItem>();
  IStringsPtr view = item->GetAttributes();
  // Answers whether another thread could take the item's lock right now. It has to be another
  // thread, as the test's own one is the holder. A timeout of 0 means no waiting, and a lock that
  // was taken is released again.
  auto tryItemFromAnotherThread = [&] {
    return std::async(std::launch::async,
                      [&] {
                        if (!item->BeginUpdateWithTimeout(0)) return false;
                        item->EndUpdate();
                        return true;
                      })
        .get();
  };
  view->BeginRead();
  EXPECT_FALSE(tryItemFromAnotherThread());
  view->EndRead();
  EXPECT_TRUE(tryItemFromAnotherThread());

  // As when a playlist takes the item.
  IMutexPtr listLock = CreateMutex();
  item->SetSharedLock(listLock);
  // The view was made before the lock was replaced. It must ask the item for its current lock on
  // each use, since one remembered from its creation would leave listLock free here.
  view->BeginRead();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return listLock->TryLock(); }).get());
  view->EndRead();
}

// A playlist takes the item (and gives it its lock) while an edit through a
// view waits for the item's old lock: the edit must run and end on one lock,
// and leave no lock held behind it.
TEST_F(ItemAttributes, AViewWaitingWhileTheItemsLockIsReplacedEndsOnTheLockItTook) {
  auto item = New<TDummyPlaylistItem>();
  // This mutex can tell when another thread is waiting for it, so the test reaches the critical
  // moment without relying on sleeps.
  auto previous = std::make_shared<TWatchedMutex>();
  item->SetSharedLock(previous);
  IStringsPtr view = item->GetAttributes();

  // The order of the next steps is the point of the test: hold the old lock, let the edit run into
  // it, replace the lock while it waits, and release the old one last. Released earlier, the edit
  // could finish before the replacement.
  previous->Lock();
  auto edit = std::async(std::launch::async, [&] { view->SetValue("Mood", "calm"); });
  ASSERT_TRUE(previous->WaitForAWaiter());
  IMutexPtr listLock = CreateMutex();
  item->SetSharedLock(listLock);
  previous->Unlock();

  // get() passes on an exception from the edit, such as one raised by unlocking a lock it does not
  // hold.
  EXPECT_NO_THROW(edit.get());
  EXPECT_EQ(view->GetValue("Mood"), "calm");
  // Each lock is tried from a new thread, because the edit ran on another one and a lock it left
  // behind would refuse the attempt. A lock that was taken is given back at once.
  for (const IMutexPtr& lock : {IMutexPtr(previous), listLock}) {
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                  if (!lock->TryLock()) return false;
                  lock->Unlock();
                  return true;
                }).get());
  }
}

}  // namespace
