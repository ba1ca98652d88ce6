// Scheduling on demand without a window: the period presets, the remembered
// choices, the hours a period gives, the generated hours and storing many
// hours with the question about those stored already.
#include <gtest/gtest.h>

#include "DB/DBSchedulerRun.h"
#include "DBGeneratorTestSupport.h"
#include "support/MemoryConfiguration.h"

namespace skarvel {
namespace {

// Gives midnight of the day. Callers add fractions for the time, so Day(2026, 3, 2) + 6 / 24.0 is
// 06:00 on that Monday.
TDateTime Day(int iYear, int iMonth, int iDay) {
  TDateTime value = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, 0, 0, 0, 0}, value);
  return value;
}

TEST(DBSchedulerPresets, GiveTheDaysFromToday) {
  // In the cases the first day of the week is 1 for Monday and 7 for Sunday. From Thursday the 5th
  // with 7, next week runs from Sunday the 8th (monday + 6) to Saturday the 14th (monday + 12).
  // The time of day in thursday + 0.7 has to be dropped.
  const TDateTime monday = Day(2026, 3, 2), thursday = Day(2026, 3, 5);
  struct TCase {
    TDBSchedulerPeriodPreset Preset;
    TDateTime Today;
    int FirstDayOfWeek;
    TDateTime First, Last;
  } cases[] = {
      {sppToday, thursday + 0.7, 1, thursday, thursday},
      {sppTomorrow, thursday, 1, thursday + 1, thursday + 1},
      {sppTodayOneWeek, thursday, 1, thursday, thursday + 6},
      {sppTomorrowOneWeek, thursday, 1, thursday + 1, thursday + 7},
      // Next week never starts today, even on the first day of a week.
      {sppNextWeek, monday, 1, monday + 7, monday + 13},
      {sppNextWeek, thursday, 1, monday + 7, monday + 13},
      {sppNextWeek, thursday, 7, monday + 6, monday + 12},
      {sppNextWeek, monday - 1, 7, monday + 6, monday + 12},
      {sppCustom, thursday, 1, 11, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(DBSchedulerPresetKey(c.Preset)) + " " + FormatDateTimeText("yyyy-mm-dd", c.Today));
    // 11 and 12 are markers: the custom preset must leave both values untouched, while the other
    // presets must overwrite them.
    TDateTime first = 11, last = 12;
    ApplyDBSchedulerPreset(c.Preset, c.Today, c.FirstDayOfWeek, first, last);
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(last, c.Last);
  }
  EXPECT_EQ(DBSchedulerPresetOfKey("NextWeek"), sppNextWeek);
  // An unknown key falls back to tomorrow, the same preset that is used when nothing is stored.
  EXPECT_EQ(DBSchedulerPresetOfKey("Fortnight"), sppTomorrow);
}

TEST(DBSchedulerChoices, AreRememberedPerDatabaseAndSubPlaylist) {
  test::TMemoryConfiguration config;
  const std::string section = DBSchedulerPreferencesSection("{DB}", 2);
  EXPECT_EQ(section, "DBScheduler {DB} SubPlaylist 2");
  // Nothing stored: tomorrow, every hour, the current station, preview and overwrite question.
  TDBSchedulerChoices choices = ReadDBSchedulerChoices(config, section);
  EXPECT_EQ(choices.Preset, sppTomorrow);
  EXPECT_EQ(choices.Hours, DBSchedulerAllHours());
  EXPECT_TRUE(choices.Stations.empty());
  EXPECT_EQ(choices.Options, DBSchedulerOption(dbsroPreview) | DBSchedulerOption(dbsroOverwritePrompt));
  EXPECT_EQ(DBSchedulerHoursText(choices.Hours), "All hours (0-23)");

  choices.Preset = sppNextWeek;
  choices.Hours = StringToByteSet("6-9, 17");
  choices.Stations = {"2", "3"};
  // Leaves out the preview and the overwrite question, which are on by default. They have to be
  // stored as "off", since a missing value would read as on again.
  choices.Options = DBSchedulerOption(dbsroDebugLog) | DBSchedulerOption(dbsroJumpToFirstHour);
  WriteDBSchedulerChoices(config, section, choices);
  EXPECT_EQ(config.ReadString("preferences", section, "Stations", ""), "2,3");
  EXPECT_EQ(config.ReadString("preferences", section, "Preview", ""), "off");
  const TDBSchedulerChoices read = ReadDBSchedulerChoices(config, section);
  EXPECT_EQ(read.Preset, sppNextWeek);
  // A set that isn't the whole day is shown as plain ranges, so the text also proves that the
  // hours 6 to 9 and 17 came back.
  EXPECT_EQ(DBSchedulerHoursText(read.Hours), ByteSetToString(choices.Hours));
  EXPECT_EQ(read.Stations, choices.Stations);
  EXPECT_EQ(read.Options, choices.Options);
  // Another sub-playlist keeps its own.
  EXPECT_EQ(ReadDBSchedulerChoices(config, DBSchedulerPreferencesSection("{DB}", 1)).Preset, sppTomorrow);

  // Hours outside the day, or no numbers at all, leave an empty set.
  for (const char* stored : {"25-30", "morning"}) {
    // A stored value that yields no hour must not be taken for a missing one: the missing value
    // means all hours, this one means none.
    config.WriteString("preferences", section, "Hours", stored);
    const TByteSet hours = ReadDBSchedulerChoices(config, section).Hours;
    EXPECT_TRUE(hours.none()) << stored;
    EXPECT_NE(DBSchedulerHoursText(hours), "All hours (0-23)");
  }
}

TEST(DBSchedulerSlots, AreTheChosenHoursOfEachDay) {
  const TDateTime day = Day(2026, 3, 28);  // the night of the 29th changes to summer time in Europe
  // Only the dates of the two limits count. Both lie after noon here, yet hours 6 and 7 of that
  // day are returned.
  EXPECT_EQ(DBSchedulerSlots(day + 0.5, day + 0.9, StringToByteSet("6,7")),
            (std::vector<TDateTime>{day + 6 / 24.0, day + 7 / 24.0}));
  // The last day is included, so three days with three hours each give nine slots. Hour 2 of the
  // 29th is among them even where the clocks skip it, as a slot is plain arithmetic on day and
  // hour.
  const auto slots = DBSchedulerSlots(day, day + 2, StringToByteSet("1-3"));
  ASSERT_EQ(slots.size(), 9u);
  for (size_t i = 0; i < slots.size(); ++i) {
    // Fractions such as 1/24 are not exact in binary, and a slot a hair too small would decode as
    // 0:59. Adding 1e-7 of a day, about 9 ms, prevents that. Slot 5 then gives day 28 + 1 and hour
    // 1 + 2.
    const TDateTimeParts parts = DecodeDateTime(slots[i] + 1e-7);
    EXPECT_EQ(parts.Day, 28 + static_cast<int>(i / 3));
    EXPECT_EQ(parts.Hour, 1 + static_cast<int>(i % 3));
    EXPECT_EQ(parts.Minute, 0);
  }
  EXPECT_TRUE(DBSchedulerSlots(day, day + 6, TByteSet()).empty());
  // A period that ends before it starts gives no slots and no error.
  EXPECT_TRUE(DBSchedulerSlots(day + 1, day, DBSchedulerAllHours()).empty());
}

class DBSchedulerRun : public ::testing::Test {
 protected:
  // Builds a library in which nearly every hour can be generated: 40 songs in one folder, an hour
  // template that fills itself endlessly from that folder, and its assignment to 7 * 24 - 1 = 167
  // hours of the week.
  DBSchedulerRun() {
    fMusic = fLibrary.AddFolder("Music");
    std::vector<TGeneratorTestItem> songs;
    for (int i = 0; i < 40; ++i) songs.emplace_back("Song " + std::to_string(i), "Artist " + std::to_string(i));
    fLibrary.AddItems(songs, {fMusic});
    auto stored = fLibrary.Access()->ProcessRequestForStation(
        "POST", "/templates/hour/items", "1", nullptr,
        JSONToPersistentStorage(R"({"Name":"Clock","Items":[{"Class":"RandomFill","Folder":")" + fMusic +
                                R"(","Infinite":true}]})"));
    fTemplate = stored->AsObject()->FindString("ID", "");
    // Every hour but Tuesday's 10:00.
    auto rows = CreatePersistentArray();
    for (int day = 1; day <= 7; ++day)
      for (int hour = 0; hour < 24; ++hour)
        if (day != 2 || hour != 10)
          rows->AddObject()
              ->SetString("Condition", "Default")
              ->SetNumber("Day", day)
              ->SetNumber("Hour", hour)
              ->SetString("Template", fTemplate);
    fLibrary.Access()->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", "1", nullptr, rows);
    // A set seed makes the random picks the same in each run.
    fOptions.Seed = 3;
  }
  IPlaylistPtr Hour(int iItems) {
    IPlaylistPtr list = fLibrary.fInstance.GetFactory().CreatePlaylist();
    for (int i = 0; i < iItems; ++i) list->Add(fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem());
    return list;
  }
  // Gives 0 for an hour that isn't stored as well as for an empty one. The tests store lists of 2
  // or 5 items, so the count tells which version an hour holds.
  int Stored(TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    auto list = fLibrary.Access()->GetPlaylist(iSlot, "1", 0, version);
    return list ? list->GetCount() : 0;
  }

  TGeneratorTestLibrary fLibrary;
  std::string fMusic, fTemplate;
  TDBGeneratorOptions fOptions;
  const TDateTime fMonday = Day(2026, 3, 2);
};

TEST_F(DBSchedulerRun, GeneratesTheAssignedHoursAndSkipsThoseWithoutTemplate) {
  TDBTemplateAssignmentLookup lookup(*fLibrary.Access(), "1", 0);
  const auto slots = DBSchedulerSlots(fMonday + 1, fMonday + 1, StringToByteSet("9-11"));
  // Hour 10 stays in the assignments with an empty template; it is the generation that drops it.
  // Three assignments therefore become two playlists, and the slots show that 9:00 and 11:00
  // remain.
  const auto assignments = DBSchedulerAssignments(lookup, slots, false);
  ASSERT_EQ(assignments.size(), 3u);
  EXPECT_EQ(assignments[0].Templates[tkHour], fTemplate);
  EXPECT_EQ(assignments[1].Templates[tkHour], "");
  const TDBSlotPlaylists made = GenerateDBSlotPlaylists(fLibrary.fInstance, fLibrary.Access(), "1", 0, assignments,
                                                        slots.front(), "", fOptions, nullptr);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].Slot, fMonday + 1 + 9 / 24.0);
  EXPECT_EQ(made[1].Slot, fMonday + 1 + 11 / 24.0);
  for (const auto& entry : made) {
    EXPECT_EQ(entry.Station, "1");
    EXPECT_EQ(entry.Playlist->GetBaseTime(), entry.Slot);
    // 3600 / 200 = 18 songs are the least that fill an hour.
    EXPECT_GE(entry.Playlist->GetCount(), 18);  // songs of 200 s fill the hour
    EXPECT_EQ(entry.Playlist->GetErrorCount(), 0);
  }
}

TEST_F(DBSchedulerRun, StoringAsksAboutStoredHoursAndRemembersTheAnswerWhenTold) {
  const TDateTime first = fMonday + 6 / 24.0;
  TDBSlotPlaylists entries;
  // The new hours have five items and those stored before have two, so the count afterwards shows
  // who won.
  for (int h = 0; h < 4; ++h) entries.push_back({"1", first + h / 24.0, Hour(5)});
  struct TCase {
    const char* Name;
    bool OverwriteAll;
    // Each answer is paired with whether it is to be remembered for the following hours.
    std::vector<std::pair<TDBOverwriteAnswer, bool>> Answers;
    size_t Asked;
    std::vector<int> Counts;  // of the four hours afterwards
    bool Cancelled;
  } cases[] = {
      {"overwrite all", true, {}, 0, {5, 5, 5, 5}, false},
      {"overwrite one, then skip the rest", false, {{doaOverwrite, false}, {doaSkip, true}}, 2, {5, 5, 5, 2}, false},
      {"skip one, overwrite the rest", false, {{doaSkip, false}, {doaOverwrite, true}}, 2, {5, 2, 5, 5}, false},
      {"cancel", false, {{doaOverwrite, false}, {doaCancel, false}}, 2, {5, 5, 5, 2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same two stored hours, whatever the case before it has written.
    fLibrary.Run("DELETE FROM playlist");
    fLibrary.Run("DELETE FROM playlist_info");
    // Hours 1 and 3 are stored already, with two items.
    for (int h : {1, 3}) fLibrary.Access()->SavePlaylist("1", first + h / 24.0, 0, Hour(2));
    std::vector<std::string> asked;
    size_t answered = 0;
    const TDBSavePlaylistsResult result = SaveDBSlotPlaylists(
        *fLibrary.Access(), 0, entries, c.OverwriteAll,
        [&](const std::string& iLine, bool& oRemember) {
          asked.push_back(iLine);
          // A question beyond the planned answers is cancelled, so that a wrong number of
          // questions shows up in the count instead of reading past the end of the list.
          const auto answer = answered < c.Answers.size() ? c.Answers[answered++] : std::make_pair(doaCancel, false);
          oRemember = answer.second;
          return answer.first;
        },
        nullptr);
    EXPECT_EQ(asked.size(), c.Asked);
    if (!asked.empty()) {
      // The first slot at 06:00 is free and stored without a question, so the first one asked
      // about is 07:00.
      EXPECT_EQ(asked[0], "Monday, 2 March 2026 07:00");
    }
    EXPECT_EQ(result.Cancelled, c.Cancelled);
    // After cancelling, what was stored before the question stays: hours 0 to 2 have five items,
    // and hour 3 keeps its old two.
    for (int h = 0; h < 4; ++h) EXPECT_EQ(Stored(first + h / 24.0), c.Counts[h]) << "hour " << h;
  }
}

}  // namespace
}  // namespace skarvel
