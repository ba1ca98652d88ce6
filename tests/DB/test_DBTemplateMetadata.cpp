// Start, played time, gap and overflow of the positions of an hour template.
#include <gtest/gtest.h>

#include "DB/DBTemplateMetadata.h"

namespace skarvel {
namespace {

struct TMetaPosition {
  TTiming Timing = timNormal;
  double Duration = 0;
  double FixSeconds = 0;
  bool Infinite = false;
  int FixTimeFrame = 0;
};

struct TMetaExpected {
  double Offset, Duration, Underrun;
  bool Overflow, FixedStart;
};

std::vector<TDBTemplatePositionTiming> MetaCalculate(const std::vector<TMetaPosition>& iPositions) {
  std::vector<TDBGeneratorTemplateItem> items;
  for (const auto& p : iPositions) {
    TDBGeneratorTemplateItem item;
    item.ClassID = "Dummy";
    item.Timing = p.Timing;
    item.Duration = p.Duration;
    item.FixTime = p.FixSeconds / 86400.0;
    item.Infinite = p.Infinite;
    item.FixTimeFrame = p.FixTimeFrame;
    items.push_back(item);
  }
  std::vector<TDBTemplatePositionTiming> metadata;
  DBCalculateTemplateMetadata(items, metadata);
  return metadata;
}

struct TMetaCase {
  const char* Name;
  std::vector<TMetaPosition> Positions;
  std::vector<TMetaExpected> Expected;
};

TEST(TemplateMetadata, PositionsAroundFixedTimes) {
  const TMetaCase cases[] = {
      {"a fixed item cuts the position running into it and drops the one after",
       {{timNormal, 200}, {timNormal, 200}, {timNormal, 200}, {timHard, 60, 300}},
       {{0, 200, 0, false, false}, {200, 100, 0, false, false}, {400, 0, 0, true, false}, {300, 60, 0, false, true}}},
      {"a gap before a fixed item",
       {{timNormal, 200}, {timNormal, 220}, {timHard, 60, 600}},
       {{0, 200, 0, false, false}, {200, 220, 0, false, false}, {600, 60, 180, false, true}}},
      {"a backtimed item joins the block and carries the gap",
       {{timNormal, 420}, {timBacktimed, 60}, {timHard, 30, 600}},
       {{0, 420, 0, false, false}, {540, 60, 120, false, true}, {600, 30, 0, false, true}}},
      {"a soft start waits within its frame for the item before",
       {{timNormal, 320}, {timSoft, 60, 300, false, 30}},
       {{0, 320, 0, false, false}, {320, 60, 0, false, true}}},
      {"beyond its frame the soft start cuts the item before",
       {{timNormal, 320}, {timSoft, 60, 300, false, 10}},
       {{0, 310, 0, false, false}, {310, 60, 0, false, true}}},
      {"without a frame the soft start waits for the end",
       {{timNormal, 320}, {timSoft, 60, 300, false, 0}},
       {{0, 320, 0, false, false}, {320, 60, 0, false, true}}},
      {"after an infinite item starts are unknown until the next fixed time",
       {{timNormal, 100}, {timNormal, 50, 0, true}, {timNormal, 100}, {timHard, 10, 1800}, {timNormal, 100}},
       {{0, 100, 0, false, false},
        {100, 1700, 0, false, false},
        {-1, 0, 0, true, false},
        {1800, 10, 0, false, true},
        {1810, 100, 0, false, false}}},
      {"an infinite item shrinks to end at the fixed start",
       {{timNormal, 100}, {timNormal, 5000, 0, true}, {timHard, 10, 1800}},
       {{0, 100, 0, false, false}, {100, 1700, 0, false, false}, {1800, 10, 0, false, true}}},
      {"a fixed time before the top of the hour",
       {{timHard, 30, -30}, {timNormal, 100}},
       {{-30, 30, 0, false, true}, {0, 100, 0, false, false}}},
      {"a first fixed item leaves a gap from the top of the hour",
       {{timHard, 10, 600}},
       {{600, 10, 600, false, true}}},
      {"hour markers: what would start after the end of the hour overflows",
       {{timHard, 0, 0}, {timNormal, 3000}, {timNormal, 1000}, {timNormal, 100}, {timHard, 0, 3600}},
       {{0, 0, 0, false, true},
        {0, 3000, 0, false, false},
        {3000, 600, 0, false, false},
        {4000, 0, 0, true, false},
        {3600, 0, 0, false, true}}},
  };
  for (const auto& c : cases) {
    auto metadata = MetaCalculate(c.Positions);
    ASSERT_EQ(metadata.size(), c.Expected.size()) << c.Name;
    for (size_t i = 0; i < metadata.size(); ++i) {
      const auto& m = metadata[i];
      const auto& e = c.Expected[i];
      EXPECT_NEAR(m.Offset(), e.Offset, 1e-6) << c.Name << ", position " << i;
      EXPECT_NEAR(m.Duration(), e.Duration, 1e-6) << c.Name << ", position " << i;
      EXPECT_NEAR(m.Underrun(), e.Underrun, 1e-6) << c.Name << ", position " << i;
      EXPECT_EQ(m.StatusFlags.Contains(tisfOverflow), e.Overflow) << c.Name << ", position " << i;
      EXPECT_EQ(m.StatusFlags.Contains(tisfFixedStart), e.FixedStart) << c.Name << ", position " << i;
    }
  }
}

TEST(TemplateMetadata, RecomputingKeepsOnlyTheFlagsItDoesNotOwn) {
  std::vector<TDBGeneratorTemplateItem> items(3);
  items[0].Duration = 400;
  items[1].Duration = 100;
  items[2].Timing = timHard;
  items[2].FixTime = 300.0 / 86400;
  std::vector<TDBTemplatePositionTiming> metadata;
  DBCalculateTemplateMetadata(items, metadata);
  ASSERT_TRUE(metadata[1].StatusFlags.Contains(tisfOverflow));
  metadata[1].StatusFlags.Include(tisfInfinite);
  // The first position shrinks: the second starts before the fixed time again.
  items[0].Duration = 100;
  DBCalculateTemplateMetadata(items, metadata);
  EXPECT_FALSE(metadata[1].StatusFlags.Contains(tisfOverflow));
  EXPECT_TRUE(metadata[1].StatusFlags.Contains(tisfInfinite));
  EXPECT_NEAR(metadata[1].Offset(), 100, 1e-6);
  EXPECT_NEAR(metadata[2].Underrun(), 100, 1e-6);
  // Fewer positions, fewer entries; none at all computes nothing.
  items.clear();
  DBCalculateTemplateMetadata(items, metadata);
  EXPECT_TRUE(metadata.empty());
}

}  // namespace
}  // namespace skarvel
