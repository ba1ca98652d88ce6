/*
 * Compares the results of the basic helpers with fixed texts and numbers: ISO 8601 conversion,
 * version texts, natural ordering, system names and local time. No test needs another to have run
 * first. The folder test changes an environment variable of the whole process, so it must not run
 * beside threads that read the environment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "TimeZoneScope.h"

using namespace skarvel;

TEST(ISO8601, DateTimeTexts) {
  // The first flag turns the value 0 into an empty text. Without it 0 is an ordinary moment,
  // midnight of day 0, 1899-12-30. The second flag adds the milliseconds.
  EXPECT_EQ(DateTimeToISO8601(0, true, false), "");
  EXPECT_EQ(DateTimeToISO8601(0, false, false), "1899-12-30T00:00:00");
  TDateTime v;
  ASSERT_TRUE(TryEncodeDateTime({2026, 12, 12, 13, 5, 9, 42}, v));
  EXPECT_EQ(DateTimeToISO8601(v, true, true), "2026-12-12T13:05:09.042");
  EXPECT_EQ(DateToISO8601(v, false), "2026-12-12");
  EXPECT_EQ(TimeToISO8601(v, false), "13:05:09");
  TDateTime back;
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-12T13:05:09.042", back));
  EXPECT_EQ(DateTimeToISO8601(back, false, true), "2026-12-12T13:05:09.042");
  // The tolerance is in days: 1e-9 is about 0.09 ms, so a result that is one millisecond off,
  // about 1.16e-8, fails.
  EXPECT_NEAR(back, v, 1e-9);
  // Dates before day 0 keep their time of day.
  ASSERT_TRUE(TryISO8601ToDateTime("1899-12-29T06:00:00", back));
  EXPECT_EQ(DateTimeToISO8601(back, false, false), "1899-12-29T06:00:00");
}

TEST(ISO8601, ParsingAcceptsOnlyTheExactForms) {
  struct Case {
    const char* Text;
    bool DateTime, Date, Time;
  } cases[] = {
      {"2024-02-29T23:59:59", true, false, false},
      {"2024-02-29T23:59:59.999", true, false, false},
      {"2023-02-29T10:00:00", false, false, false},  // no such day
      {"2024-01-01T24:00:00", false, false, false},
      {"2024-01-01T10:00:00Z", false, false, false},
      {"2024-01-01T10:00:00+01:00", false, false, false},
      {"2024-01-01 10:00:00", false, false, false},
      {"2024-01-01T10:00:00.12", false, false, false},
      {"2024-01-01", false, true, false},
      {"2024-13-01", false, false, false},
      {"23:59:59", false, false, true},
      {"24:00:00", false, false, false},
      {"", false, false, false},
  };
  // Each text goes through all three parsers, so a complete date-time must also be refused by the
  // date and the time parser instead of being read in part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TDateTime v;
    EXPECT_EQ(TryISO8601ToDateTime(c.Text, v), c.DateTime);
    EXPECT_EQ(TryISO8601ToDate(c.Text, v), c.Date);
    EXPECT_EQ(TryISO8601ToTime(c.Text, v), c.Time);
  }
  // Text that cannot be parsed yields the given default. Noon is half a day, hence 0.5.
  EXPECT_EQ(ISO8601ToDate("nonsense", 42.0), 42.0);
  EXPECT_DOUBLE_EQ(ISO8601ToTime("12:00:00", 0), 0.5);
}

TEST(ProgramVersion, TextForms) {
  auto v = GetProgramVersion();
  // The expected texts come from the version's own numbers, so a new release needs no change here.
  // Asking for the build without the patch still gives only major and minor.
  const std::string base = std::to_string(v.Major) + "." + std::to_string(v.Minor);
  EXPECT_EQ(GetProgramVersionString(false, false), base);
  EXPECT_EQ(GetProgramVersionString(false, true), base);
  EXPECT_EQ(GetProgramVersionString(true, false), base + "." + std::to_string(v.Patch));
  EXPECT_EQ(GetProgramVersionString(true, true), base + "." + std::to_string(v.Patch) + " Build " +
                                                     std::to_string(v.Build));
}

TEST(NaturalCompare, OrdersDigitRunsByValueAndIgnoresCase) {
  std::vector<std::string> items = {"track10.mp3", "Track2.mp3", "track1.mp3", "a", "B", "track02.mp3", "x100", "x20"};
  // std::sort promises no order for equal items, so Track2.mp3 has a fixed place before
  // track02.mp3 only if the comparison tells them apart although both runs are worth 2. By
  // characters alone x100 would come before x20.
  std::sort(items.begin(), items.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  EXPECT_EQ(items, (std::vector<std::string>{"a", "B", "track1.mp3", "Track2.mp3", "track02.mp3", "track10.mp3",
                                             "x20", "x100"}));
  EXPECT_EQ(CompareTextNatural("ABC", "abc"), 0);
}

TEST(SystemNames, ComputerAndProgramFolder) {
  EXPECT_LE(GetLocalComputerName().size(), 15u);
  EXPECT_FALSE(GetProgramFolder().empty());
  EXPECT_EQ(GetProgramFolder().back(), '/');
}

TEST(SystemNames, SpecialFoldersFollowTheFreedesktopVariables) {
  const char* oldData = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards oldData
  // only tells whether the variable was set at all.
  std::string saved = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), "/srv/data");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), std::string(std::getenv("HOME")) + "/.local/share");
  EXPECT_EQ(GetSpecialFolder(0x7777), "");
  if (oldData) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(LocalTime, InstantsAndLocalDateTimesByTheZoneRules) {
  // Seconds and Nanoseconds are the input and may pull against each other: 5 s and -1500000000 ns
  // make 3.5 s, so Local ends in 3 s 500 ms and WholeSeconds is 3. Offset is in seconds east of
  // UTC.
  struct TCase {
    const char* Zone;
    int64_t Seconds, Nanoseconds;
    TDateTimeParts Local;
    int64_t WholeSeconds, Offset;
  };
  // POSIX zone texts count westward, so CET-1 lies one hour east of UTC. In the first case
  // 1752292800 is 04:00 UTC, and summer time adds 7200 s to give 06:00.
  const TCase cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1752292800, 250000000, {2025, 7, 12, 6, 0, 0, 250}, 1752292800, 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1765281600, 0, {2025, 12, 9, 13, 0, 0, 0}, 1765281600, 3600},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1765315800, 0, {2025, 12, 9, 18, 0, 0, 0}, 1765315800, -12600},
      {"IST-5:30", 1765218600, 0, {2025, 12, 9, 0, 0, 0, 0}, 1765218600, 19800},
      {"UTC0", 5, -1500000000, {1970, 1, 1, 0, 0, 3, 500}, 3, 0},
      // The instant -1 is a time like any other, not the C library's error.
      {"CET-1CEST,M3.5.0,M10.5.0/3", -1, 0, {1970, 1, 1, 0, 59, 59, 0}, -1, 3600},
  };
  test::TTimeZoneScope zone("UTC0");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Zone) + " " + std::to_string(c.Seconds));
    zone.Set(c.Zone);
    TDateTime local = 0;
    ASSERT_TRUE(TryEncodeDateTime(c.Local, local));
    EXPECT_NEAR(UnixTimeToLocalDateTime(c.Seconds, c.Nanoseconds), local, 1e-5 / 86400);  // within 10 µs
    int64_t seconds = 0;
    EXPECT_TRUE(TryLocalDateTimeToUnixTime(c.Local, seconds));
    EXPECT_EQ(seconds, c.WholeSeconds);
    EXPECT_EQ(LocalUTCOffset(c.Local), c.Offset);
  }
}
