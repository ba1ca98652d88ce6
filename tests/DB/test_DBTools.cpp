// The shared database routines: folder tree, station groups, seasons and the
// template assignment rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "DB/DBTools.h"
#include "DBGeneratorTestSupport.h"

namespace skarvel {
namespace {

// Runs the shared database routines on small inputs built in memory and compares what they return.
// Folder and assignment rows are parsed from JSON text into persistent arrays, while station
// groups, seasons and scheduler options start from plain lists of pairs. The folder rows mix a
// sound branch (1 and 2) with a parent that does not exist (99), a loop (5 and 6) and a row
// without a parent (7). Template lookup combines the pieces: assignments, seasons, the special
// flag and a reference date for the week cycles together decide the result for one slot.
IPersistentArrayPtr ToolsFolders() {
  return JSONToPersistentStorage(R"([{"ID": "1", "Name": "Music", "Parent": "root"},
                                     {"ID": "2", "Name": "Rock", "Parent": "1"},
                                     {"ID": "3", "Name": "Lost", "Parent": "99"},
                                     {"ID": "4", "Name": "Under lost", "Parent": "3"},
                                     {"ID": "5", "Name": "Loop", "Parent": "6"},
                                     {"ID": "6", "Name": "Loop back", "Parent": "5"},
                                     {"ID": "7", "Name": "Jingles"}])")
      ->AsArray();
}

TEST(DBTools, FolderTreeNamesAndPaths) {
  // With true the tree gets an extra Unsorted folder. Row 7 counts as top level although it names
  // no parent, while 3 to 6 never connect to the root and are left out.
  auto tree = BuildDBFolderTree(ToolsFolders(), true);
  ASSERT_EQ(tree->Subfolders.size(), 3u);  // Music, Jingles, Unsorted
  EXPECT_EQ(tree->FullNameOfID("2", "/"), "Music/Rock");
  EXPECT_EQ(tree->FullNameOfID("1", "/"), "Music");
  EXPECT_EQ(tree->FullNameOfID("unsorted", "/"), "Unsorted");
  EXPECT_EQ(tree->NameOfID(""), "Unsorted");
  // Folders cut off from the root answer like an ID that was never there (42): "?" and no error.
  for (const char* missing : {"3", "4", "5", "6", "42"}) EXPECT_EQ(tree->NameOfID(missing), "?") << missing;
  auto plain = BuildDBFolderTree(ToolsFolders(), false);
  // Without the Unsorted folder the empty ID has no node, yet its name is an empty string and not
  // "?".
  EXPECT_EQ(plain->FindByID(""), nullptr);
  EXPECT_EQ(plain->NameOfID(""), "");
}

// The third row repeats ID 1 below folder 2, so following parents by ID would go 2, 1, 2 and so on
// without end. The path has to stop at A/B.
TEST(DBTools, FolderThatIsItsOwnAncestorEndsTheWalk) {
  auto tree = BuildDBFolderTree(JSONToPersistentStorage(R"([{"ID": "1", "Name": "A", "Parent": "root"},
      {"ID": "2", "Name": "B", "Parent": "1"}, {"ID": "1", "Name": "A again", "Parent": "2"}])")
                                    ->AsArray(),
                                false);
  EXPECT_EQ(tree->FullNameOfID("2", "/"), "A/B");
}

TEST(DBTools, StationGroupsByTheirNamePrefix) {
  // The backslash separates group from station. J has no prefix and so appears in All alone, and
  // the groups come back sorted although R is first in the input.
  auto groups = BuildDBStationGroups({{"1", "R\\N"}, {"2", "R\\S"}, {"3", "J"}, {"4", "A\\B\\C"}, {"5", "A\\D"}});
  ASSERT_EQ(groups.size(), 4u);  // All, A, A\B, R
  EXPECT_EQ(groups[0].Name, "All");
  EXPECT_EQ(groups[0].Stations.size(), 5u);
  EXPECT_EQ(groups[1].Name, "A");
  ASSERT_EQ(groups[1].Stations.size(), 2u);  // A\B\C is listed in A as B\C
  EXPECT_EQ(groups[1].Stations[0].Name, "B\\C");
  EXPECT_EQ(groups[1].Stations[1].Name, "D");
  EXPECT_EQ(groups[2].Name, "A\\B");
  EXPECT_EQ(groups[3].Name, "R");
  EXPECT_EQ(groups[3].Stations.size(), 2u);
  // The index is the position within this group, not the ID: station 2 is the second entry of R,
  // so 1. Station 3 is not in R and gives -1.
  EXPECT_EQ(groups[3].IndexOfStation("2"), 1);
  EXPECT_EQ(groups[3].IndexOfStation("3"), -1);
}

TEST(DBTools, DateConditions) {
  const TDateTime reference = DBWeekReference("");
  auto has = [&](TDateTime iDate, TDBTemplateAssignmentCondition iCondition) {
    auto conditions = GetDBTemplateAssignmentConditions(iDate, reference);
    return std::find(conditions.begin(), conditions.end(), iCondition) != conditions.end();
  };
  const TDateTime newYear = GeneratorTestSlot(2017, 1, 1, 0);  // the day before the reference: week -1
  // Week -1 has to wrap to the last week of each cycle, for example to 5 of 0..5 for six weeks. A
  // plain C++ remainder would stay at -1 and match none.
  for (auto c : {tacWeek2of2, tacWeek3of3, tacWeek4of4, tacWeek5of5, tacWeek6of6, tacDefault})
    EXPECT_TRUE(has(newYear, c)) << DBEnumKey(c);
  EXPECT_TRUE(has(GeneratorTestSlot(2017, 1, 2, 0), tacWeek1of6));
  // These are the edges of the nth weekday in a month, (day - 1) / 7 + 1: day 7 gives 1, day 8
  // gives 2, day 29 gives 5.
  struct {
    int Day;
    TDBTemplateAssignmentCondition Expected;
  } days[] = {{1, tacWeekday1},  {7, tacWeekday1},  {8, tacWeekday2},
              {28, tacWeekday4}, {29, tacWeekday5}, {31, tacWeekday5}};
  for (const auto& d : days) EXPECT_TRUE(has(GeneratorTestSlot(2026, 3, d.Day, 0), d.Expected)) << d.Day;
  EXPECT_TRUE(has(GeneratorTestSlot(2026, 1, 5, 0), tacEvenWeekNumber));  // ISO week 2
  EXPECT_TRUE(has(GeneratorTestSlot(2026, 1, 1, 0), tacOddWeekNumber));   // ISO week 1
  EXPECT_EQ(DBWeekReference("2020-06-01"), GeneratorTestSlot(2020, 6, 1, 0));
  // Text that is not a date falls back to the same reference as empty text.
  EXPECT_EQ(DBWeekReference("no date"), reference);
}

TEST(DBTools, TheMostSpecialAssignedConditionChoosesTheTemplate) {
  auto rows = JSONToPersistentStorage(R"([
      {"Condition": "Default", "Day": 1, "Hour": 6, "Template": "default"},
      {"Condition": "Week2of3", "Day": 1, "Hour": 6, "Template": "cycle"},
      {"Condition": "Season2", "Day": 1, "Hour": 6, "Template": "summer"},
      {"Condition": "Season2", "Day": 1, "Hour": 7, "Template": "summer"},
      {"Condition": "Default", "Day": 1, "Hour": 7, "Template": "default"},
      {"Condition": "Special", "Day": 1, "Hour": 7, "Template": "special"},
      {"Condition": "Unknown", "Day": 2, "Hour": 7, "Template": "unknown is default"},
      {"Condition": "Default", "Day": 8, "Hour": 7, "Template": "ignored"}])")
                  ->AsArray();
  TAssignmentArray assignments;
  LoadDBTemplateAssignments(rows, assignments);
  // Eight rows go in and seven remain: the row for day 8 lies outside the week and is dropped.
  EXPECT_EQ(DBTemplateAssignmentsToArray(assignments)->GetCount(), 7);
  TDBSeasonConfigArray seasons;
  // Index 1 holds Season2. The period is dated 2000, yet it must cover July 2026 below, so with
  // its flag set the year does not count.
  seasons[1].Periods.push_back({GeneratorTestSlot(2000, 6, 1, 0), GeneratorTestSlot(2000, 8, 31, 0), true});
  const TDateTime reference = GeneratorTestSlot(2026, 1, 5, 0);  // a Monday
  auto find = [&](TDateTime iSlot, bool iSpecial = false) {
    return FindAssignedDBTemplate(assignments, seasons, iSpecial, iSlot, reference);
  };
  EXPECT_EQ(find(GeneratorTestSlot(2026, 1, 12, 6)), "cycle");    // week 1: second of three
  EXPECT_EQ(find(GeneratorTestSlot(2026, 2, 2, 6)), "cycle");     // week 4
  // Two weeks after the reference is the third of three, so Week2of3 does not apply and the
  // default row is left.
  EXPECT_EQ(find(GeneratorTestSlot(2026, 1, 19, 6)), "default");  // week 2
  EXPECT_EQ(find(GeneratorTestSlot(2026, 7, 6, 6)), "summer");    // week 26: third of three, in season 2
  // The special row for this hour is passed over unless the caller asks for it, as the next line
  // does.
  EXPECT_EQ(find(GeneratorTestSlot(2026, 7, 6, 7)), "summer");
  EXPECT_EQ(find(GeneratorTestSlot(2026, 7, 6, 7), true), "special");
  EXPECT_EQ(find(GeneratorTestSlot(2026, 1, 6, 7)), "unknown is default");
  // With no row for Tuesday at 8, the result is an empty name.
  EXPECT_EQ(find(GeneratorTestSlot(2026, 1, 6, 8)), "");
}

TEST(DBTools, SeasonsLoadFromTheirValuesAndKeepOldOnesOnFailure) {
  TDBSeasonConfigArray seasons;
  // SeasonConfig3 maps to index 2. Its text cannot be parsed, so the name set here has to survive
  // the load.
  seasons[2].Name = "kept";
  LoadDBSeasonConfigs(
      {{"SeasonConfig1", R"({"Name": "Winter", "Periods": [{"FirstDay": "2026-01-01", "LastDay": "2026-02-28"}]})"},
       {"SeasonConfig3", "not json"}},
      seasons);
  EXPECT_EQ(seasons[0].Name, "Winter");
  EXPECT_EQ(seasons[2].Name, "kept");
  // Season numbers in the result start at 1, so the entry at index 0 is reported as 1.
  EXPECT_EQ(GetDBSeasonsForDate(seasons, GeneratorTestSlot(2026, 2, 1, 0)), (std::vector<int>{1}));
  EXPECT_TRUE(GetDBSeasonsForDate(seasons, GeneratorTestSlot(2026, 3, 1, 0)).empty());
}

TEST(DBTools, SchedulerOptionsReadAsOnOffWithTheirDefault) {
  EXPECT_TRUE(ReadDBSchedulerOptions({{"RecursiveOpenerCloser", "on"}}, {}).Contains(dbsoRecursiveOpenerCloser));
  EXPECT_FALSE(ReadDBSchedulerOptions({{"RecursiveOpenerCloser", "off"}}, {dbsoRecursiveOpenerCloser})
                   .Contains(dbsoRecursiveOpenerCloser));
  // A missing key keeps the default, while "on" and "off" override it in either direction.
  EXPECT_TRUE(ReadDBSchedulerOptions({}, {dbsoRecursiveOpenerCloser}).Contains(dbsoRecursiveOpenerCloser));
}

}  // namespace
}  // namespace skarvel
