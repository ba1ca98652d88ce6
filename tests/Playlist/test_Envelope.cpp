/*
 * Exercises an envelope of timed volume points: how it is sampled, sorted, edited, merged, stored
 * and observed. The points have two orders, the list order in which they were added and a sorted
 * order by position, and the fixture reads each through its own helper so that a test can tell
 * them apart. Levels are in decibels, while the expected values between points come from straight
 * lines in linear amplitude. Change messages recorded by the fixture arrive through a queue, so a
 * test has to run the virtual clock until it is idle before it looks at them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/SimpleXML.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/Envelope.h"

using namespace skarvel;

namespace {

// A plain copy of one envelope point. Tests use it both as input for building an envelope and as
// the expected result, so a failed comparison shows values and not pointers.
struct TPoint {
  TTimeValue Position;
  TEnvelopeValue Value;
  std::string Tag;
};

class EnvelopeTest : public ::testing::Test {
protected:
  // Members are built in the order they are declared and destroyed in reverse, so the clock and
  // its scope exist before fInstance is created and until after it is gone. Keep these three in
  // this order.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;
  std::mutex fMutex;
  std::vector<std::pair<TMessageType, uint32_t>> fSeen;

  // Adds the points in the order given, which becomes the list order. Both outer levels default to
  // 0 dB, an amplitude of 1.
  std::shared_ptr<TEnvelope> NewEnvelope(const std::vector<TPoint>& iPoints = {}, TEnvelopeValue iBegin = 0,
                                         TEnvelopeValue iEnd = 0) {
    auto envelope = CreateInstanceObject<TEnvelope>(fInstance, iBegin, iEnd);
    // Brackets the whole loop as one update. It closes when the function returns, with the points
    // already in place.
    TUpdateScope update(*envelope);
    for (const auto& p : iPoints) envelope->AddPoint(p.Position, p.Value, p.Tag);
    return envelope;
  }
  // Records the type and the first data item of each message the object sends. The handler takes
  // fMutex because it may run on another thread than the test reading fSeen.
  void Watch(TUpdateObject& iObject) {
    iObject.AddObserver(fInstance.GetMessageDispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard<std::mutex> g(fMutex);
          fSeen.emplace_back(m.MessageType, m.DataAt(0).AsCardinal());
        },
        false));
  }
  // The bits of every MSG_ENVELOPE_CHANGE seen so far.
  std::vector<uint32_t> EnvelopeChanges() {
    std::lock_guard<std::mutex> g(fMutex);
    std::vector<uint32_t> result;
    for (const auto& [type, bits] : fSeen)
      if (type == MSG_ENVELOPE_CHANGE) result.push_back(bits);
    return result;
  }
  // Reads the points through GetItem, whose index follows the order of insertion and not the
  // position.
  static std::vector<TPoint> ListOrder(IEnvelope& iEnvelope) {
    std::vector<TPoint> result;
    for (int i = 0; i < iEnvelope.GetCount(); ++i) {
      IEnvelopePointPtr p = iEnvelope.GetItem(i);
      result.push_back({p->GetPosition(), p->GetValue(), p->GetTag()});
    }
    return result;
  }
  // Reads the points by ascending position. The two arrays are parallel: entry i of one belongs to
  // entry i of the other.
  static std::vector<std::pair<TTimeValue, TEnvelopeValue>> SortedOrder(IEnvelope& iEnvelope) {
    TTimeValueArray positions;
    TEnvelopeValueArray values;
    iEnvelope.GetSortedPoints(positions, values);
    EXPECT_EQ(positions.size(), values.size());
    std::vector<std::pair<TTimeValue, TEnvelopeValue>> result;
    for (size_t i = 0; i < positions.size(); ++i) result.emplace_back(positions[i], values[i]);
    return result;
  }
  // Compares the address of the mutex and not its state, so it is true just when both objects lock
  // the very same one.
  static bool SharesLock(const IInterfacePtr& iPoint, TEnvelope& iEnvelope) {
    return std::dynamic_pointer_cast<TInstanceObject>(iPoint)->MutexPtr() == iEnvelope.MutexPtr();
  }
};

using TSorted = std::vector<std::pair<TTimeValue, TEnvelopeValue>>;

// Compares exactly, without a tolerance. The operator sits in the namespace of TPoint so that the
// comparison of two vectors finds it by argument-dependent lookup.
bool operator==(const TPoint& a, const TPoint& b) {
  return std::tie(a.Position, a.Value, a.Tag) == std::tie(b.Position, b.Value, b.Tag);
}
// GoogleTest finds this by its name and prints the fields in failure messages instead of raw
// bytes.
void PrintTo(const TPoint& p, std::ostream* os) { *os << "{" << p.Position << ", " << p.Value << ", " << p.Tag << "}"; }

// ---------------------------------------------------------------- sampling

TEST_F(EnvelopeTest, SamplingBetweenAndOutsideThePoints) {
  // Position and Duration are the arguments of the lookup, Level is the expected result in dB.
  // Half way between 0 dB (amplitude 1) and -200 dB (practically 0) the amplitude is 0.5, which is
  // -6.0206 dB. For neighbours 0.5 s apart the slope is spread over a full second: 0.25 s after
  // the first the amplitude is 1 - 0.25 = 0.75, or -2.4988 dB, yet the second point still gives
  // its own level when hit exactly.
  struct TCase {
    const char* Name;
    std::vector<TPoint> Points;
    TEnvelopeValue Begin, End;
    TTimeValue Position, Duration;
    TEnvelopeValue Level;
  } cases[] = {
      {"empty and flat", {}, 0, 0, 50, 100, 0},
      {"empty: from the begin level to the end level", {}, -200, 0, 50, 100, -6.0206},
      {"beyond the duration: the end level", {}, 0, -200, 150, 100, -200},
      {"half way in amplitude", {{10, 0, ""}, {12, -200, ""}}, 0, 0, 11, 100, -6.0206},
      {"neighbours closer than a second span one second", {{10, 0, ""}, {10.5, -200, ""}}, 0, 0, 10.25, 100,
       -2.4988},
      {"on a point: its own level", {{10, 0, ""}, {10.5, -200, ""}}, 0, 0, 10.5, 100, -200},
      {"before the first point: from the begin level", {{20, -200, ""}}, 0, 0, 10, 100, -6.0206},
      {"after the last point: towards the end level", {{20, -200, ""}}, 0, 0, 60, 100, -6.0206},
      {"points added out of order", {{30, -200, ""}, {10, 0, ""}}, -200, -200, 20, 100, -6.0206},
      {"a point past the duration is the right neighbour", {{200, -200, ""}}, 0, 0, 150, 100, -6.0206},
      {"before the start: the level at 0", {}, 0, -200, -50, 100, 0},
      {"duration 0", {}, -12, -200, 5, 0, -12},
      {"levels go through single precision", {}, -3, -3, 40, 100, -3.0},
  };
  // With a point at 200 and a duration of 100, position 150 lies between the end level at 100 and
  // that point: (200 - 150) / 100 = 0.5. A line drawn from the begin level at 0 would give 0.25
  // instead. With duration 0 the begin level wins, although position 5 is already past the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto envelope = NewEnvelope(c.Points, c.Begin, c.End);
    const TEnvelopeValue level = envelope->GetValueAtPosition(c.Position, c.Duration);
    EXPECT_NEAR(level, c.Level, 1e-4);
    // The lock-free form over a copy of the points answers the same.
    TTimeValueArray positions;
    TEnvelopeValueArray values;
    envelope->GetSortedPoints(positions, values);
    // The table allows a tolerance, but this comparison is exact: both forms must do the same
    // arithmetic, down to the last bit.
    EXPECT_EQ(EnvelopeValueAtPosition(positions, values, c.Begin, c.End, c.Position, c.Duration), level);
  }
}

// The sort has to be stable. Positions 10, 5, 10, 10 become 5, 10, 10, 10 with the levels -1, -2,
// -3 still in the order they were added.
TEST_F(EnvelopeTest, EqualPositionsKeepTheirInsertionOrder) {
  auto envelope = NewEnvelope({{10, -1, "first"}, {5, 0, ""}, {10, -2, "second"}, {10, -3, "third"}});
  EXPECT_EQ(SortedOrder(*envelope), (TSorted{{5, 0}, {10, -1}, {10, -2}, {10, -3}}));
  // GetPosition and GetValue count in sorted order, GetItem further down counts in list order.
  // Index 1 is therefore the point at 10 here and the point at 5 there.
  EXPECT_EQ(envelope->GetPosition(1), 10);
  EXPECT_EQ(envelope->GetValue(1), -1);
  EXPECT_EQ(envelope->GetValue(3), -3);
  // Of several points at the sampled position, the first one added supplies the level.
  EXPECT_EQ(envelope->GetValueAtPosition(10, 100), -1);
  EXPECT_EQ(envelope->GetItem(0)->GetTag(), "first");
  EXPECT_EQ(envelope->GetItem(1)->GetPosition(), 5);
}

// Sorted access and list access raise different exception types, so a caller that catches one does
// not catch the other.
TEST_F(EnvelopeTest, IndexesOutsideRaise) {
  auto envelope = NewEnvelope({{1, 0, ""}, {2, 0, ""}});
  EXPECT_THROW(envelope->GetPosition(2), ERangeError);
  EXPECT_THROW(envelope->GetPosition(-1), ERangeError);
  EXPECT_THROW(envelope->GetValue(2), ERangeError);
  EXPECT_THROW(envelope->GetItem(2), EArgumentOutOfRange);
  auto empty = NewEnvelope();
  EXPECT_THROW(empty->GetValue(0), ERangeError);
}

TEST_F(EnvelopeTest, SortedPointsAreCopiesIntoTheCallersArrays) {
  auto envelope = NewEnvelope({{3, -1, ""}, {1, -2, ""}});
  // Starts longer than the result, to show that old contents are replaced and the array shrinks
  // from four entries to two.
  TTimeValueArray positions{9, 9, 9, 9};
  TEnvelopeValueArray values;
  envelope->GetSortedPoints(positions, values);
  EXPECT_EQ(positions, (TTimeValueArray{1, 3}));
  EXPECT_EQ(values, (TEnvelopeValueArray{-2, -1}));
  positions[0] = 100;
  EXPECT_EQ(envelope->GetPosition(0), 1);
}

// ---------------------------------------------------------------- editing

TEST_F(EnvelopeTest, RemoveByTagMatchesExactly) {
  auto envelope = NewEnvelope({{1, 0, "duck"}, {2, 0, ""}, {3, 0, "Duck"}, {4, 0, ""}, {5, 0, "duck"}});
  envelope->RemoveByTag("duck");
  EXPECT_EQ(ListOrder(*envelope), (std::vector<TPoint>{{2, 0, ""}, {3, 0, "Duck"}, {4, 0, ""}}));
  // An empty tag is no wildcard: it removes the points without a tag and leaves "Duck" alone.
  envelope->RemoveByTag("");
  EXPECT_EQ(ListOrder(*envelope), (std::vector<TPoint>{{3, 0, "Duck"}}));
  EXPECT_EQ(SortedOrder(*envelope), (TSorted{{3, 0}}));
}

TEST_F(EnvelopeTest, HoldsOnlyPoints) {
  auto envelope = NewEnvelope();
  auto other = NewEnvelope();
  // The other envelope is a valid list item type elsewhere but no point, so the cast fails before
  // anything is inserted and the count stays 0.
  EXPECT_THROW(envelope->Add(other), EIntfCastError);
  EXPECT_EQ(envelope->GetCount(), 0);
}

// Points come into being in three ways, by adding, cloning and loading, and each way has to attach
// them to the lock of the envelope that now holds them. A clone must use its own lock and not that
// of its source.
TEST_F(EnvelopeTest, PointsShareTheEnvelopesLock) {
  auto envelope = NewEnvelope({{1, 0, ""}});
  EXPECT_TRUE(SharesLock(envelope->GetItem(0), *envelope));
  auto clone = std::dynamic_pointer_cast<TEnvelope>(envelope->CloneList());
  EXPECT_TRUE(SharesLock(clone->GetItem(0), *clone));
  auto loaded = NewEnvelope();
  loaded->LoadFromXML(CreateXMLDocFromXML(envelope->GetXML(false))->GetDocumentElement());
  EXPECT_TRUE(SharesLock(loaded->GetItem(0), *loaded));
  // An owner handing its lock to the envelope hands it to the points too.
  auto owner = NewEnvelope();
  envelope->SetSharedLock(owner->MutexPtr());
  EXPECT_TRUE(SharesLock(envelope->GetItem(0), *owner));
}

// ---------------------------------------------------------------- merging

TEST_F(EnvelopeTest, MergeAddsTheLevelsOfBoth) {
  auto a = NewEnvelope({{10, -6, "a"}});
  auto b = NewEnvelope({{10, -3, "b"}});
  IEnvelopePtr merged = a->Merge(b, 100);
  EXPECT_EQ(ListOrder(*merged), (std::vector<TPoint>{{10, -9, "a"}, {10, -9, "b"}}));
  EXPECT_EQ(SortedOrder(*merged), (TSorted{{10, -9}, {10, -9}}));
}

TEST_F(EnvelopeTest, MergeSamplesTheOtherEnvelopeAtEachPoint) {
  auto a = NewEnvelope({{10, 0, "a"}}, -20, -20);
  auto b = NewEnvelope({{20, -200, "b"}});
  IEnvelopePtr merged = a->Merge(b, 100);
  auto points = ListOrder(*merged);
  ASSERT_EQ(points.size(), 2u);
  // a's point plus b half way from its begin level (1) to its point (0).
  EXPECT_NEAR(points[0].Value, -6.0206, 1e-4);
  EXPECT_EQ(points[0].Tag, "a");
  // b's point plus a between its point (0 dB) and its end level (-20 dB).
  EXPECT_NEAR(points[1].Value, -200 + LinearToDB(1 + 10 * (0.1 - 1) / 90), 1e-4);
  EXPECT_EQ(points[1].Position, 20);
  // The result keeps a's begin and end levels.
  auto impl = std::dynamic_pointer_cast<TEnvelope>(merged);
  EXPECT_EQ(impl->GetBegin(), -20);
  EXPECT_EQ(impl->GetEnd(), -20);
  // From a's begin level (0.1) towards the merged first point (0.5).
  EXPECT_NEAR(merged->GetValueAtPosition(5, 100), LinearToDB(0.3), 1e-4);
  // The sources are untouched.
  EXPECT_EQ(ListOrder(*a), (std::vector<TPoint>{{10, 0, "a"}}));
  EXPECT_EQ(ListOrder(*b), (std::vector<TPoint>{{20, -200, "b"}}));
}

TEST_F(EnvelopeTest, MergeWithItselfAndWithNothing) {
  auto a = NewEnvelope({{10, -3, "a"}});
  // Both arguments are the same object with the same lock, so the merge must not block on itself.
  // The point appears twice, each time with -3 + -3.
  EXPECT_EQ(ListOrder(*a->Merge(a, 100)), (std::vector<TPoint>{{10, -6, "a"}, {10, -6, "a"}}));
  EXPECT_THROW(a->Merge(nullptr, 100), EArgumentOutOfRange);
}

// ---------------------------------------------------------------- stored forms

TEST_F(EnvelopeTest, XMLForm) {
  auto envelope = NewEnvelope({{10, -6.5, "duck"}, {2.5, 0, ""}, {0, -3, ""}});
  // Attributes holding a zero or an empty text are left out, so the point at 0 has no Position and
  // the one at 0 dB no Value. Points are written in list order, not sorted.
  const std::string xml = envelope->GetXML(false);
  EXPECT_EQ(xml,
            "<VolumeEnvelope><EnvelopePoint Position=\"10.000\" Value=\"-6.5\" Tag=\"duck\"/>"
            "<EnvelopePoint Position=\"2.500\"/><EnvelopePoint Value=\"-3\"/></VolumeEnvelope>");
  // Starts with a point of its own to show that loading replaces the contents instead of adding to
  // them.
  auto loaded = NewEnvelope({{99, 99, "old"}});
  // Loads from GetXML(true) but compares with GetXML(false) below, so both forms must carry the
  // same points.
  loaded->LoadFromXML(CreateXMLDocFromXML(envelope->GetXML(true))->GetDocumentElement());
  EXPECT_EQ(ListOrder(*loaded), ListOrder(*envelope));
  EXPECT_EQ(SortedOrder(*loaded), (TSorted{{0, -3}, {2.5, 0}, {10, -6.5}}));
  EXPECT_EQ(loaded->GetXML(false), xml);
}

TEST_F(EnvelopeTest, XMLWrittenElsewhere) {
  // Reads forms that GetXML does not produce: "1:30" is 90 seconds, a decimal comma is accepted, a
  // missing attribute counts as 0, and so does a level that is no number.
  auto envelope = NewEnvelope();
  envelope->LoadFromXML(CreateXMLDocFromXML("<VolumeEnvelope><EnvelopePoint Position=\"1:30\" Value=\"-3,5\"/>"
                                            "<EnvelopePoint Value=\"-1\" Tag=\"x\"/>"
                                            "<EnvelopePoint Position=\"5\" Value=\"loud\"/></VolumeEnvelope>")
                            ->GetDocumentElement());
  EXPECT_EQ(ListOrder(*envelope), (std::vector<TPoint>{{90, -3.5, ""}, {0, -1, "x"}, {5, 0, ""}}));
  EXPECT_EQ(SortedOrder(*envelope), (TSorted{{0, -1}, {5, 0}, {90, -3.5}}));
}

TEST_F(EnvelopeTest, ValueTreeForm) {
  auto envelope = NewEnvelope({{10, -6.5, "duck"}, {2.5, 0, ""}});
  const std::string json = envelope->Save()->AsJSon(false, true);
  // As in the XML form, zero levels and empty tags are omitted, here from the second item.
  EXPECT_EQ(json, "{\"Items\":[{\"Position\":10.0,\"Value\":-6.5,\"Tag\":\"duck\"},{\"Position\":2.5}]}");
  auto loaded = NewEnvelope({{1, 1, "old"}});
  loaded->Load(JSONToPersistentStorage(json));
  EXPECT_EQ(ListOrder(*loaded), ListOrder(*envelope));
  EXPECT_EQ(SortedOrder(*loaded), (TSorted{{2.5, 0}, {10, -6.5}}));
}

TEST_F(EnvelopeTest, CopiesKeepTheLevelsAndAreIndependent) {
  auto envelope = NewEnvelope({{10, -6, "a"}}, -12, -24);
  auto clone = std::dynamic_pointer_cast<TEnvelope>(envelope->CloneList());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetBegin(), -12);
  EXPECT_EQ(clone->GetEnd(), -24);
  EXPECT_EQ(ListOrder(*clone), ListOrder(*envelope));
  // Position 200 is past the duration of 100, so the end level itself is returned. This shows that
  // sampling uses the copied level.
  EXPECT_NEAR(clone->GetValueAtPosition(200, 100), -24, 1e-4);
  clone->GetItem(0)->SetValue(0);
  EXPECT_EQ(envelope->GetItem(0)->GetValue(), -6);
}

// ---------------------------------------------------------------- change messages

TEST_F(EnvelopeTest, AddingAndRemovingReportOneChangePerBracket) {
  auto envelope = NewEnvelope();
  Watch(*envelope);
  std::vector<TMessageType> sync;
  // This callback runs directly inside the call that makes the change, unlike the observer queue,
  // which needs the clock to run.
  envelope->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType iType, uint32_t) { sync.push_back(iType); });
  envelope->AddPoint(1, 0, "x");
  EXPECT_EQ(sync, std::vector<TMessageType>{MSG_ENVELOPE_CHANGE});  // at once, on this thread
  {
    TUpdateScope update(*envelope);
    envelope->AddPoint(2, 0, "x");
    envelope->AddPoint(3, 0, "y");
  }
  envelope->RemoveByTag("x");
  envelope->RemoveByTag("nothing");
  fClock->RunUntilIdle();
  // The three changes are the single AddPoint, the bracket with its two points, and the removal of
  // "x", which takes out two points at once. Removing a tag that no point has reports nothing.
  EXPECT_EQ(EnvelopeChanges().size(), 3u);
  EXPECT_EQ(sync.size(), 3u);
  EXPECT_EQ(SortedOrder(*envelope), (TSorted{{3, 0}}));
}

TEST_F(EnvelopeTest, AChangedPointResortsTheEnvelope) {
  auto envelope = NewEnvelope({{10, 0, "a"}, {20, -6, "b"}});
  // Delivers what is still queued from building the envelope, so that the messages counted later
  // stem from the two setters below.
  fClock->RunUntilIdle();
  Watch(*envelope);
  IEnvelopePointPtr a = envelope->GetItem(0);
  // Moves the first point behind the second through the point itself. The envelope is not called,
  // so it has to learn of the change from its point and sort again.
  a->SetPosition(30);
  a->SetValue(-1);
  fClock->RunUntilIdle();
  EXPECT_EQ(SortedOrder(*envelope), (TSorted{{20, -6}, {30, -1}}));
  EXPECT_EQ(envelope->GetValueAtPosition(30, 100), -1);
  // How many messages arrive is left open. What counts is that there is at least one and that the
  // last one carries CHANGE_ALL.
  auto changes = EnvelopeChanges();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), CHANGE_ALL);
}

}  // namespace
