/*
 * Checks how a ramp overlay rule lays a jingle or sweeper over the intro of the following song,
 * first on single pairs, then through a rule list and a playlist. Each test builds items and rules
 * through the fixture, executes them, and reads the outcome back from the items: the first item's
 * start-next position and padding, and the second item's volume envelope. Applying a rule also
 * leaves a snapshot on both items, which the pair test reverts to prove that the earlier state
 * comes back. Rule settings are in milliseconds while item positions are in seconds, so a margin
 * of 1000 moves a position by 1.
 */
#include <gtest/gtest.h>

#include "ItemFixtures.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/CueData.h"
#include "Playlist/CueableItem.h"
#include "Playlist/Playlist.h"

namespace skarvel::test {
namespace {

// A cueable item with its own class ID, which the fixture registers with the factory. It adds no
// behaviour, so the results come from the cueable base class and the rule.
class TMixItem : public TCueablePlaylistItem {
  SKARVEL_CLASS(TMixItem, TCueablePlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestMixItem").Description("Mix item"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
};

// One envelope point copied out as plain numbers, so that expected curves can be written as brace
// lists.
struct TRulePoint {
  TTimeValue Position;
  double Value;
  bool operator==(const TRulePoint&) const = default;
};

// Copies the envelope into values, so the result does not follow later changes such as a reverted
// snapshot. An envelope without points gives an empty vector, which the tests read as "no
// ducking".
std::vector<TRulePoint> EnvelopePoints(const IPlaylistItemPtr& iItem) {
  std::vector<TRulePoint> result;
  IEnvelopePtr envelope = iItem->GetVolumeEnvelope();
  for (int i = 0; i < envelope->GetCount(); ++i)
    result.push_back({envelope->GetItem(i)->GetPosition(), envelope->GetItem(i)->GetValue()});
  return result;
}

void ExpectPoints(const std::vector<TRulePoint>& iActual, const std::vector<TRulePoint>& iExpected) {
  // A fatal assertion leaves only this helper, not the calling test. It has to come first because
  // the loop indexes both vectors by the length of the first.
  ASSERT_EQ(iActual.size(), iExpected.size());
  for (size_t i = 0; i < iActual.size(); ++i) {
    // Positions come out of sums such as 8 - 0.2 and may be off in the last digits, hence the
    // tolerance.
    EXPECT_NEAR(iActual[i].Position, iExpected[i].Position, 1e-9) << "point " << i;
    EXPECT_DOUBLE_EQ(iActual[i].Value, iExpected[i].Value) << "point " << i;
  }
}

// Supplies the registered classes and two builders; the tests differ only in the settings they
// change afterwards.
class AutoMixRuleTest : public ItemTestBase {
 protected:
  AutoMixRuleTest() {
    fInstance.Factory().RegisterClass<TMixItem>(IPlaylistItem::IID);
    fInstance.Factory().RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
    fInstance.Factory().RegisterClass<TAutoMixRuleList>(IAutoMixRuleList::IID);
    RegisterCueDataClasses(fInstance.Factory());
  }
  // Builds an item with up to two cue positions. Zero means "leave the marker unset" rather than
  // "set it to 0", which is how the "no ramp" case gets a song without a ramp.
  std::shared_ptr<TMixItem> Item(TPlaylistItemType iType, TTimeValue iDuration, TTimeValue iCueIn = 0,
                                 TTimeValue iRamp = 0) {
    auto item = New<TMixItem>();
    item->SetItemType(iType);
    item->SetDuration(iDuration);
    if (iCueIn != 0) item->SetCuePosition(ptCueIn, iCueIn);
    if (iRamp != 0) item->SetCuePosition(ptRamp2, iRamp);
    return item;
  }
  // A rule that accepts a jingle or sweeper followed by music. The remaining settings keep their
  // defaults, among them the fade of 200 ms that the configuration test expects.
  std::shared_ptr<TRampOverlayAutoMixRule> Rule() {
    auto rule = New<TRampOverlayAutoMixRule>();
    rule->SetItem1Types({pitJingle, pitSweeper});
    rule->SetItem2Types({pitMusic});
    return rule;
  }
};

// ---------------------------------------------------------------- one rule on one pair

struct TRuleCase {
  // Rows are filled by position, so the order of the fields here must match the columns of the
  // table; a field inserted in the middle would shift the later values.
  const char* Name;
  // the rule
  int DuckLevel = -6, FadeDuration = 200, Margin = 0, CueMargin = 0;
  TAutoMixPlacement Placement = ampEnd;
  // the pair: the overlay's length and the next item's cue-in and ramp
  TTimeValue Length1 = 0, CueIn2 = 0, Ramp2 = 0;
  // what comes of it
  bool Applies = false;
  // A negative start-next counts back from the overlay's end: -6 starts the song 6 s before it.
  // Both values are compared only when the rule applies.
  TTimeValue StartNext = 0, Padding = 0;
  std::vector<TRulePoint> Envelope;
};

// The usable intro is ramp minus cue-in minus margin. With a ramp at 6 and a margin of 1000 ms it
// is 5 s; a 10 s jingle is longer, so the song starts at -5 and its level rises from 4.8 to 5.
// Envelope positions count from the song's own zero, not from its cue-in: with cue-in 2 and ramp 8
// the intro is 6 s, yet the rise ends at 8.
TEST_F(AutoMixRuleTest, RampOverlayShapesTheTransitionAsItsSettingsSay) {
  const TRuleCase cases[] = {
      // longer than the intro: the song starts 6 s before the jingle's end, ducked until its ramp
      {"longer overlay", -6, 200, 0, 0, ampEnd, 10, 0, 6, true, -6, 0, {{0, -6}, {5.8, -6}, {6, 0}}},
      {"longer overlay, cue-in counts", -6, 200, 0, 0, ampEnd, 10, 2, 8, true, -6, 0, {{0, -6}, {7.8, -6}, {8, 0}}},
      {"margin shortens the intro", -6, 200, 1000, 0, ampEnd, 10, 0, 6, true, -5, 0, {{0, -6}, {4.8, -6}, {5, 0}}},
      {"intro not longer than the fade: no ducking", -6, 200, 0, 0, ampEnd, 10, 0, 0.2, true, -0.2, 0, {}},
      {"no fade still ducks", -9, 0, 0, 0, ampEnd, 10, 0, 6, true, -6, 0, {{0, -9}, {5.999, -9}, {6, 0}}},
      // fits into the intro: laid over the start of the song
      {"fits, at the end", -6, 200, 0, 0, ampEnd, 3, 0, 8, true, 0, 5,
       {{0, 0}, {5, 0}, {5.2, -6}, {7.8, -6}, {8, 0}}},
      {"fits, at the beginning", -6, 200, 0, 0, ampBeginning, 3, 0, 8, true, 0, 0.001,
       {{0, 0}, {0.001, 0}, {0.201, -6}, {2.801, -6}, {3.001, 0}}},
      {"fits, in the middle", -6, 200, 0, 0, ampMiddle, 3, 0, 8, true, 0, 2.5005,
       {{0, 0}, {2.5005, 0}, {2.7005, -6}, {5.3005, -6}, {5.5005, 0}}},
      {"cue margin keeps it off the cue-in", -6, 200, 0, 1000, ampBeginning, 3, 1, 9, true, 0, 1.001,
       {{0, 0}, {2.001, 0}, {2.201, -6}, {4.801, -6}, {5.001, 0}}},
      {"cue margin beyond the room", -6, 200, 0, 9000, ampBeginning, 3, 0, 8, true, 0, 5,
       {{0, 0}, {5, 0}, {5.2, -6}, {7.8, -6}, {8, 0}}},
      {"exactly as long as the intro", -6, 200, 0, 0, ampBeginning, 8, 0, 8, true, 0, 0.001,
       {{0, 0}, {0, 0}, {0.2, -6}, {7.8, -6}, {8, 0}}},
      {"no ducking", 0, 200, 0, 0, ampEnd, 3, 0, 8, true, 0, 5, {}},
      // nothing to lay over
      {"no ramp", -6, 200, 0, 0, ampEnd, 3, 0, 0, false, 0, 0, {}},
      {"ramp before the cue-in", -6, 200, 0, 0, ampEnd, 3, 5, 4, false, 0, 0, {}},
      {"margin eats the intro", -6, 200, 8000, 0, ampEnd, 3, 0, 8, false, 0, 0, {}},
  };
  // An overlay that fits has intro minus length as free room. A 3 s jingle in an 8 s intro leaves
  // 5 s, so the padding is 5 at the end, 0.001 at the beginning and 2.5005 halfway between. The
  // ducking starts at cue-in plus padding and is over when the jingle ends, giving 5, 5.2, 7.8 and
  // 8 for the end placement.
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rule = Rule();
    rule->SetDuckLevel(c.DuckLevel);
    rule->SetFadeDuration(c.FadeDuration);
    rule->SetMargin(c.Margin);
    // Raises the lower end of the room: 1000 ms gives a padding of 1.001, and with a cue-in at 1
    // the level starts to fall at 2.001. A margin of 9000 ms exceeds the 5 s of room and is capped
    // there.
    rule->SetCueMargin(c.CueMargin);
    rule->SetPlacement(c.Placement);
    auto jingle = Item(pitJingle, c.Length1);
    jingle->SetCuePosition(ptStartNext, -1);  // ignored by the rule, then replaced
    // Differs from every padding the table expects, so an untouched value cannot pass for a
    // computed one.
    jingle->SetPadding(0.5);
    auto song = Item(pitMusic, 180, c.CueIn2, c.Ramp2);
    EXPECT_EQ(rule->Execute(jingle, song), c.Applies);
    EXPECT_EQ(jingle->HasSnapshot(), c.Applies);
    EXPECT_EQ(song->HasSnapshot(), c.Applies);
    // A rule that declines must leave no trace: the values set above stay and the song gets no
    // envelope.
    if (!c.Applies) {
      EXPECT_DOUBLE_EQ(jingle->GetCuePosition(ptStartNext), -1);
      EXPECT_DOUBLE_EQ(jingle->GetPadding(), 0.5);
      EXPECT_TRUE(EnvelopePoints(song).empty());
      continue;
    }
    EXPECT_NEAR(jingle->GetCuePosition(ptStartNext), c.StartNext, 1e-9);
    EXPECT_NEAR(jingle->GetPadding(), c.Padding, 1e-9);
    ExpectPoints(EnvelopePoints(song), c.Envelope);
    // The snapshots hold the state before: reverting restores it.
    jingle->RevertSnapshot();
    song->RevertSnapshot();
    EXPECT_DOUBLE_EQ(jingle->GetCuePosition(ptStartNext), -1);
    EXPECT_DOUBLE_EQ(jingle->GetPadding(), 0.5);
    EXPECT_TRUE(EnvelopePoints(song).empty());
  }
}

// With a 3 s sweeper, an 8 s intro and a cue margin of 1 s the padding may lie from 1.001 to 5.
// Fresh items in each of the 20 rounds keep one draw from influencing the next.
TEST_F(AutoMixRuleTest, RandomPlacementStaysInTheFreeRoom) {
  auto rule = Rule();
  rule->SetPlacement(ampRandom);
  rule->SetCueMargin(1000);
  for (int i = 0; i < 20; ++i) {
    auto jingle = Item(pitSweeper, 3);
    ASSERT_TRUE(rule->Execute(jingle, Item(pitMusic, 180, 0, 8)));
    EXPECT_GE(jingle->GetPadding(), 1.001);
    EXPECT_LE(jingle->GetPadding(), 5);
  }
}

// The lengths used here, 3 s over an 8 s intro, would fit, so a refusal can only come from the
// types or from the first item not being cueable. An empty type set matches nothing, not
// everything.
TEST_F(AutoMixRuleTest, TypesAndCueabilityDecideWhetherTheRuleLooksAtAPair) {
  struct TCase {
    const char* Name;
    TPlaylistItemTypes Types1, Types2;
    TPlaylistItemType Type1, Type2;
    bool Cueable1;
    bool Applies;
  } cases[] = {
      {"matching pair", {pitJingle}, {pitMusic}, pitJingle, pitMusic, true, true},
      {"first type outside", {pitJingle}, {pitMusic}, pitMusic, pitMusic, true, false},
      {"second type outside", {pitJingle}, {pitMusic}, pitJingle, pitJingle, true, false},
      {"empty first set", {}, {pitMusic}, pitJingle, pitMusic, true, false},
      {"empty second set", {pitJingle}, {}, pitJingle, pitMusic, true, false},
      {"first not cueable", {pitJingle}, {pitMusic}, pitJingle, pitMusic, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rule = Rule();
    rule->SetItem1Types(c.Types1);
    rule->SetItem2Types(c.Types2);
    IPlaylistItemPtr first = Item(c.Type1, 3);
    // Swaps in an item of the same type that is not cueable, leaving cueability as the only
    // difference from the matching pair.
    if (!c.Cueable1) {
      first = New<TTestPlayableItem>();
      first->SetItemType(c.Type1);
    }
    auto song = Item(c.Type2, 180, 0, 8);
    EXPECT_EQ(rule->Execute(first, song), c.Applies);
    EXPECT_EQ(song->HasSnapshot(), c.Applies);
  }
}

// ---------------------------------------------------------------- the list

TEST_F(AutoMixRuleTest, ListRunsEnabledRulesInOrderUntilOneApplies) {
  auto list = New<TAutoMixRuleList>();
  auto disabled = Rule();
  disabled->SetPlacement(ampBeginning);
  disabled->SetEnabled(false);
  auto first = Rule();
  first->SetPlacement(ampEnd);
  auto second = Rule();
  second->SetPlacement(ampBeginning);
  list->Add(disabled);
  list->Add(first);
  list->Add(second);
  ASSERT_EQ(list->GetItem(1), first);

  auto jingle = Item(pitJingle, 3);
  EXPECT_TRUE(list->Execute(jingle, Item(pitMusic, 180, 0, 8)));
  // Padding 5 proves two things: the disabled rule was skipped, and the list stopped after the
  // first match. Either of the other two rules would have set 0.001.
  EXPECT_DOUBLE_EQ(jingle->GetPadding(), 5);  // the first enabled rule, not the one after it

  // No rule applies: the list says so.
  EXPECT_FALSE(list->Execute(Item(pitMusic, 3), Item(pitMusic, 180, 0, 8)));
  // Three rules occupy the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(list->GetItem(3), Exception);
}

// Both type names must produce the same class, so an entry stored as "SweeperOverlay" still loads.
// The fade duration is not written and therefore has to come out as the default 200.
TEST_F(AutoMixRuleTest, ConfigurationLoadsBothClassIDsWithTheirSettings) {
  auto list = New<TAutoMixRuleList>();
  auto values = TConfigStringListList::Create();
  for (const char* type : {"RampOverlay", "SweeperOverlay"}) {
    auto v = TConfigStringList::Create();
    v->WriteString("Type", type);
    v->WriteString("Item1Types", "Jingle,Sweeper");
    v->WriteString("Item2Types", "Music");
    v->WriteString("DuckLevel", "-9");
    v->WriteString("Placement", "Beginning");
    values->Add(v);
  }
  list->SetConfig(values);
  ASSERT_EQ(list->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    auto rule = std::dynamic_pointer_cast<IOverlayAutoMixRule>(list->GetItem(i));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->GetObjectClassID(), "RampOverlay");
    EXPECT_EQ(rule->GetDuckLevel(), -9);
    EXPECT_EQ(rule->GetFadeDuration(), 200);
    EXPECT_EQ(rule->GetPlacement(), ampBeginning);
    EXPECT_EQ(rule->GetCaption(), "Ramp Overlay (Jingle, Sweeper -> Music)");
  }
  // Stored back under the class ID, the placement by its key.
  auto stored = list->GetConfig()->GetItem(1);
  EXPECT_EQ(stored->ReadString("Type", ""), "RampOverlay");
  EXPECT_EQ(stored->ReadString("Placement", ""), "Beginning");
  EXPECT_EQ(Rule()->GetCaption(), "Ramp Overlay (Jingle, Sweeper -> Music)");
  auto empty = New<TRampOverlayAutoMixRule>();
  EXPECT_EQ(empty->GetCaption(), "Ramp Overlay ( -> )");
}

// ---------------------------------------------------------------- the playlist's pass

TEST_F(AutoMixRuleTest, PassTwiceOnAPlaylistGivesTheSameResult) {
  auto rules = New<TAutoMixRuleList>();
  rules->Add(Rule());
  auto playlist = CreateInstanceObject<TTemporaryPlaylist>(fInstance, true);
  auto jingle1 = Item(pitJingle, 10);
  auto song1 = Item(pitMusic, 180, 0, 6);
  auto jingle2 = Item(pitJingle, 3);
  auto song2 = Item(pitMusic, 180, 0, 8);
  // Without the lock this pair would fit, 3 s into 8 s, and jingle2 would get a padding of 5
  // instead of 0.
  song2->SetAutoMixLocked(true);
  for (const IPlaylistItemPtr& item : std::vector<IPlaylistItemPtr>{jingle1, song1, jingle2, song2})
    playlist->Add(item);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    playlist->AutoMixWithRules(rules);
    EXPECT_DOUBLE_EQ(jingle1->GetCuePosition(ptStartNext), -6);
    ExpectPoints(EnvelopePoints(song1), {{0, -6}, {5.8, -6}, {6, 0}});
    // A locked item is left alone, and so is the pair it belongs to.
    EXPECT_DOUBLE_EQ(jingle2->GetPadding(), 0);
    EXPECT_TRUE(EnvelopePoints(song2).empty());
  }
}

}  // namespace
}  // namespace skarvel::test
