/*
 * Checks conversions between times, numbers, switches and text, largely by tables: a row gives an
 * input and the expected result, and SCOPED_TRACE names the row that failed. Times are either
 * plain seconds or date-times, which are days with a fraction, and kSecond turns one into the
 * other. Where a value should be read, readers with a default get one that differs from the
 * expected result, so falling back cannot pass for success. MakeDateTime builds the dates, and
 * CommaLocale changes the process locale until it goes out of scope.
 */
#include "Classes/core/TimeValues.h"
#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

using namespace skarvel;

namespace {

// A refused date fails the test through EXPECT_TRUE but still returns a value, because ASSERT
// cannot be used in a function that returns one.
TDateTime MakeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(TDateTimeParts{y, mo, d, h, mi, s, ms}, value));
  return value;
}

// Date-times count in days of 86400 seconds, so this is one second as a date-time.
constexpr double kSecond = 1.0 / 86400.0;

// Switches the process to a decimal-comma locale for one test.
class CommaLocale {
public:
  CommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the returned text may be overwritten by the setlocale calls that
    // follow.
    saved_ = previous ? previous : "C";
    // Systems spell the name in two ways. When neither is installed the locale stays as it was and
    // Active tells the test to skip.
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    if (active_) std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
  }
  ~CommaLocale() {
    // The C++ locale goes first: setting a named global locale also sets the C one, so the other
    // way round the saved locale would be replaced by "C" again.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved_.c_str());
  }
  bool Active() const { return active_; }

private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace

// --- Stored and typed time values -------------------------------------------

TEST(TimeValueText, WritesThreeDecimalsWithDot) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{83.5, "83.500"}, {-1, "-1.000"}, {0.1, "0.100"}, {-2.5, "-2.500"}, {0, "0.000"}, {3723.0004, "3723.000"},
               {1e9 + 0.25, "1000000000.250"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimeValueToStr(c.seconds), c.text);
    EXPECT_DOUBLE_EQ(StrToTimeValueDef(TimeValueToStr(c.seconds), 99), std::round(c.seconds * 1000) / 1000);
  }
}

TEST(TimeValueText, ReadsEveryAcceptedForm) {
  // Minutes may pass 59 and so may seconds: "1:99" is 60 + 99 = 159. "10001" times 100 ns is
  // 0.0010001 seconds, and leading zeros do not change how a whole number is taken.
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      // clock form
      {"1:23", 83}, {"1:02:03.500", 3723.5}, {"90:00", 5400}, {"0:00", 0}, {"00:59.999", 59.999}, {"1:99", 159},
      {"0:00:00.001", 0.001},
      // 100-ns units from 10001 on; up to 10000 plain seconds
      {"10000", 10000}, {"10001", 0.0010001}, {"20000000", 2}, {"0010001", 0.0010001},
      // decimal seconds with "." or ","
      {"12.5", 12.5}, {"12,5", 12.5}, {"-3", -3}, {"-1,25", -1.25}, {" 7 ", 7}, {"1e2", 100}, {"+4.5", 4.5},
      // a negative integer is seconds, never 100-ns units
      {"-20000000", -20000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(StrToTimeValueDef(c.text, -77), c.seconds);
  }
}

TEST(TimeValueText, UnreadableTextGivesTheDefault) {
  // The clock form wants two digits for seconds and exactly three decimals, and takes no sign, so
  // "5:7", "0:05.12" and "-1:23" are refused. StrToDuration below does read "0:05.12".
  for (const char* text : {"5:7", "0:05.12", "0:05.1234", "abc", "", " ", "1:2:3:4", "1.2.3", "-1:23", "1::00", ":00",
                           "1:0a", "nan", "inf", "1e", "12 s", "1,000.5", "1e999", "10001\n", "\xef\xbc\x91"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StrToTimeValueDef(text, 1), 1);
  }
}

TEST(TimeValueText, ClockFormOverflowRaises) {
  // A single field too large for a 32-bit number raises EConvertError; fields that fit but whose
  // total does not raise EIntOverflow. 35791394 * 60 + 7 is 2147483647, while 35791395 minutes
  // make 2147483700, past the limit.
  EXPECT_THROW(StrToTimeValueDef("99999999999:00", 0), EConvertError);
  EXPECT_THROW(StrToTimeValueDef("1:99999999999:00", 0), EConvertError);
  EXPECT_THROW(StrToTimeValueDef("1000000:00:00", 0), EIntOverflow);
  EXPECT_THROW(StrToTimeValueDef("35791395:00", 0), EIntOverflow);
  EXPECT_DOUBLE_EQ(StrToTimeValueDef("35791394:07", 0), 2147483647);  // the largest total that fits
}

TEST(DurationText, ReadsTypedDurations) {
  // Decimals are cut after the third, so 0.1239 gives 0.123. Unreadable text gives 0 as an empty
  // one does, so callers cannot tell it from a typed zero; numbers that are too large raise.
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {{"5", 5},          {"5.5", 5.5},          {"1:75", 135},      {"0:05.12", 5.12},   {"0.1239", 0.123},
               {"0.25", 0.25},    {"1:02:03.25", 3723.25}, {"2:0:0", 7200},  {"007", 7},          {"", 0},
               {"abc", 0},        {".5", 0},             {"1,5", 0},         {"-5", 0},           {"1:2:3:4", 0},
               {"1:", 0},         {"5.", 0},             {"1:2.3:4", 0},     {" 5", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(StrToDuration(c.text), c.seconds);
  }
  EXPECT_THROW(StrToDuration("99999999999"), EConvertError);
  EXPECT_THROW(StrToDuration("40000000:00"), EIntOverflow);
}

TEST(DurationText, DateTimeConversionsUseDaysOf86400Seconds) {
  EXPECT_DOUBLE_EQ(TimeValueToDateTime(43200), 0.5);
  EXPECT_DOUBLE_EQ(TimeValueToDateTime(-86400), -1);
  EXPECT_DOUBLE_EQ(DateTimeToTimeValue(1.5), 129600);
}

// --- Display ----------------------------------------------------------------

TEST(DateTimeFormatter, PlainTokens) {
  const TDateTime value = MakeDateTime(2024, 7, 4, 15, 7, 9, 45);
  // One letter writes a number without padding, two pad it. An am/pm token turns the hour before
  // it to twelve-hour form, 15 to 3, and an unclosed quote runs to the end of the format.
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-07-04 15:07:09.045"},
      {"yy/m/d h:n:s.z", "24/7/4 15:7:9.45"},
      {"YYYY-MM-DD HH:NN:SS", "2024-07-04 15:07:09"},
      {"ddd, d mmm yyyy", "Thu, 4 Jul 2024"},
      {"dddd d mmmm", "Thursday 4 July"},
      {"hh:mm", "15:07"},         // "m" after an hour means minutes
      {"mm hh:mm mm", "07 15:07 07"},
      {"h:nn am/pm", "3:07 pm"},
      {"h:nn AM/PM", "3:07 PM"},
      {"h a/p", "3 p"},
      {"hh ampm", "03 PM"},
      {"\"day\" d", "day 4"},
      {"'at' hh\"h\"nn", "at 15h07"},
      {"'open", "open"},
      {"", ""},
      {"#:-", "#:-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTimeText(c.format, value), c.text);
  }
  EXPECT_EQ(FormatDateTimeText("h:nn am/pm", MakeDateTime(2024, 1, 1, 0, 30)), "12:30 am");
  // Day 0 is 1899-12-30, so earlier dates are negative.
  EXPECT_EQ(FormatDateTimeText("dddd yyyy-mm-dd", 0), "Saturday 1899-12-30");
  EXPECT_THROW(FormatDateTimeText("hh", std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(FormatDateTimeText("hh", 1e300), EConvertError);
}

TEST(DateTimeFormatter, ExtraTokens) {
  // hhh and sss count the whole time instead of the part within a day: 36 * 3600 seconds give 36
  // hours. u and v cut instead of rounding, 7.256 giving 2 and 25. They are replaced before the
  // plain formatting, so the u in 'due' becomes 3 for 5.3 seconds, and then the quotes drop out.
  struct Case {
    const char* format;
    bool round;
    double seconds;
    const char* text;
  } cases[] = {
      {"hhh:nn", false, 36 * 3600, "36:00"},
      {"hhh:nn", false, 5 * 60, "00:05"},
      {"sss", false, 129600, "129600"},
      {"sss", false, 3, "3"},
      {"ss.u", false, 7.256, "07.2"},
      {"ss.v", false, 7.256, "07.25"},
      {"nn:ss", false, 7.6, "00:07"},
      {"nn:ss", true, 7.6, "00:08"},
      {"nn:ss", true, 59.5, "01:00"},
      {"ss.u", true, 7.6, "07.6"},   // sub-second tokens keep the value unrounded
      {"ss.zzz", true, 7.6, "07.600"},
      {"'due' s", false, 5.3, "d3e 5"},  // plain replacement, quotes included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTimeEx(c.format, c.round, c.seconds * kSecond), c.text);
  }
}

TEST(DateTimeFormatter, EpochIsUnixTimeOfLocalDateTime) {
  {
    test::TTimeZoneScope zone("UTC0");
    EXPECT_EQ(FormatDateTimeEx("epoch", false, MakeDateTime(1970, 1, 1)), "0");
  }
  test::TTimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // This zone is one hour ahead of UTC in winter and two in summer, so noon is 11:00 and 10:00
  // UTC. In the third check 600 ms round the time up by one second.
  EXPECT_EQ(FormatDateTimeEx("epoch", false, MakeDateTime(2024, 7, 1, 12)), "1719828000");
  EXPECT_EQ(FormatDateTimeEx("epoch", false, MakeDateTime(2024, 1, 15, 12)), "1705316400");
  EXPECT_EQ(FormatDateTimeEx("[epoch] hh", true, MakeDateTime(2024, 1, 15, 12, 0, 0, 600)), "[1705316401] 12");
}

TEST(TimeValueDisplay, TruncationAndKeptLength) {
  // "!" marks the part that truncation must keep; leading zeros and empty fields before it go. 185
  // seconds are 00:03:05 and become 3:05, while 5 seconds stop at the mark with 05. Without
  // truncation the mark just disappears.
  struct Case {
    const char* format;
    bool truncate;
    double seconds;
    const char* text;
  } cases[] = {
      {"nn:!ss", true, 7.2, "07"},
      {"nn:!ss", false, 7.2, "00:07"},
      {"hh:nn:ss", true, 65, "0:01:05"},
      {"hh:nn:ss", false, 65, "00:01:05"},
      {"nn:ss", true, 307, "5:07"},
      {"hh:nn:!ss", true, 185, "3:05"},
      {"hh:nn:!ss", true, 5, "05"},
      {"hh:nn:!ss", true, 3600, "1:00:00"},
      {"hh:nn:ss.zzz", false, 3723.5, "01:02:03.500"},
      {"hh:!nn:ss.zzz", true, 0.25, "00:00.250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatTimeValue(c.format, c.truncate, c.seconds), c.text);
  }
  // The third argument rounds to whole seconds first: 59.6 becomes 60 and carries into the
  // minutes.
  EXPECT_EQ(FormatTimeValueEx("nn:ss", false, true, 59.6), "01:00");
  EXPECT_EQ(FormatTimeValueEx("nn:ss", false, false, 59.6), "00:59");
}

TEST(TimeValueDisplay, SecondsAsClockText) {
  // Rounding comes before the split into fields, so 59.6 shows as 00:01:00 and -0.2 becomes 0
  // without a minus. Hours run past 24.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"},   {3723, "01:02:03"},   {90000, "25:00:00"}, {59.4, "00:00:59"},
               {59.6, "00:01:00"}, {3599.7, "01:00:00"}, {-65, "-00:01:05"}, {-0.2, "00:00:00"},
               {360000, "100:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatSecondsHMS(c.seconds), c.text);
  }
  EXPECT_THROW(FormatSecondsHMS(std::numeric_limits<double>::infinity()), EConvertError);
}

TEST(TimeValueDisplay, SignedTimes) {
  const TDateTime t = 3723 * kSecond;
  EXPECT_EQ(FormatSignedTime(t), "01:02:03");
  EXPECT_EQ(FormatSignedTime(-t), "-01:02:03");
  EXPECT_DOUBLE_EQ(StrToSignedTimeDef("01:02:03", 9), t);
  EXPECT_DOUBLE_EQ(StrToSignedTimeDef("-01:02:03", 9), -t);
  EXPECT_DOUBLE_EQ(StrToSignedTimeDef("-1:30", 9), -1.5 / 24);
  EXPECT_DOUBLE_EQ(StrToSignedTimeDef("0:00:00.500", 9), 0.5 * kSecond);
  // A time needs hours below 24, minutes below 60 and at least one colon, and decimals come in
  // threes.
  for (const char* text : {"", "-", "--1:00", "24:00", "1:60", "12", "a:b", "1:2:3:4", "1:00:00.5"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StrToSignedTimeDef(text, 9), 9);
  }
}

// --- Calendar helpers -------------------------------------------------------

TEST(CalendarHelpers, HoursTruncatedAndRounded) {
  // The last two rows lie before day 0, where values are negative; rounding the bare number there
  // could move the hour the wrong way. 23:40 on the 28th must go forward to the 29th.
  struct Case {
    TDateTime value, truncated, rounded;
  } cases[] = {
      {MakeDateTime(2024, 7, 4, 15, 29, 59, 999), MakeDateTime(2024, 7, 4, 15), MakeDateTime(2024, 7, 4, 15)},
      {MakeDateTime(2024, 7, 4, 15, 30), MakeDateTime(2024, 7, 4, 15), MakeDateTime(2024, 7, 4, 16)},
      {MakeDateTime(2024, 12, 31, 23, 45), MakeDateTime(2024, 12, 31, 23), MakeDateTime(2025, 1, 1)},
      {MakeDateTime(1899, 12, 28, 23, 40), MakeDateTime(1899, 12, 28, 23), MakeDateTime(1899, 12, 29)},
      {MakeDateTime(1899, 12, 29, 6, 10), MakeDateTime(1899, 12, 29, 6), MakeDateTime(1899, 12, 29, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DateTimeToISO8601(c.value, false, true));
    EXPECT_DOUBLE_EQ(TruncateToHour(c.value), c.truncated);
    EXPECT_DOUBLE_EQ(RoundToHour(c.value), c.rounded);
  }
}

TEST(CalendarHelpers, WeekStartAndISOWeek) {
  const TDateTime thursday = MakeDateTime(2024, 7, 4, 18);
  // Day 1 is Monday and 7 Sunday. The result is midnight of the nearest such day not after the
  // date: for 5 that is six days back, for 4 the Thursday itself with its 18 hours dropped.
  struct Case {
    int first;
    TDateTime start;
  } cases[] = {{1, MakeDateTime(2024, 7, 1)}, {7, MakeDateTime(2024, 6, 30)}, {4, MakeDateTime(2024, 7, 4)},
               {5, MakeDateTime(2024, 6, 28)}, {6, MakeDateTime(2024, 6, 29)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_DOUBLE_EQ(GetWeekStart(c.first, thursday), c.start);
  }
  EXPECT_DOUBLE_EQ(GetWeekStart(1, MakeDateTime(1899, 12, 29, 12)), MakeDateTime(1899, 12, 25));
  EXPECT_THROW(GetWeekStart(0, thursday), EArgumentOutOfRange);
  EXPECT_THROW(GetWeekStart(8, thursday), EArgumentOutOfRange);

  // An ISO week belongs to the year of its Thursday: Friday 2021-01-01 is in week 53 of 2020, and
  // Monday 2024-12-30 in week 1 of 2025.
  struct WeekCase {
    TDateTime date;
    int week;
  } weeks[] = {{MakeDateTime(2021, 1, 1), 53}, {MakeDateTime(2020, 12, 31), 53}, {MakeDateTime(2024, 12, 30), 1},
               {MakeDateTime(2024, 7, 4), 27},  {MakeDateTime(2026, 1, 1), 1},    {MakeDateTime(2023, 1, 1, 23), 52},
               {MakeDateTime(2023, 1, 2), 1}};
  for (const auto& c : weeks) {
    SCOPED_TRACE(DateToISO8601(c.date, false));
    EXPECT_EQ(ISOWeek(c.date), c.week);
  }
}

// --- Switches and numbers ---------------------------------------------------

TEST(SwitchText, WritesAndReads) {
  EXPECT_EQ(BoolToOnOff(true), "on");
  EXPECT_EQ(BoolToOnOff(false), "off");
  EXPECT_EQ(BoolToTrueFalse(true), "true");
  EXPECT_EQ(BoolToTrueFalse(false), "false");
  // A known word gives the same answer for both defaults; an unknown one returns the default, so
  // the columns differ. Blanks are not trimmed.
  struct Case {
    const char* text;
    bool fromFalse, fromTrue;  // results with default false / true
  } cases[] = {{"on", true, true},    {"ON", true, true},     {"On", true, true},       {"true", true, true},
               {"TRUE", true, true},  {"tRuE", true, true},   {"1", true, true},        {"off", false, false},
               {"OFF", false, false}, {"False", false, false}, {"0", false, false},     {" on", false, true},
               {"on ", false, true},  {"yes", false, true},   {"no", false, true},      {"", false, true},
               {"01", false, true},   {"2", false, true},     {"onn", false, true},     {"tru", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OnOffToBool(c.text, false), c.fromFalse);
    EXPECT_EQ(OnOffToBool(c.text, true), c.fromTrue);
  }
}

TEST(NumberText, WritesFixedDecimalsWithDot) {
  EXPECT_EQ(FloatToStrDot(2, 3.14159L), "3.14");
  EXPECT_EQ(FloatToStrDot(0, 1e20L), "100000000000000000000");
  EXPECT_EQ(DoubleToStrDot(3, -1.0), "-1.000");
  EXPECT_EQ(DoubleToStrDot(2, 1234567.891), "1234567.89");
  EXPECT_EQ(DoubleToStrDot(0, 2.7), "3");
  EXPECT_EQ(DoubleToStrDot(-4, 2.7), "3");
  EXPECT_EQ(SingleToStrDot(2, 0.1f), "0.10");
  EXPECT_EQ(SingleToStrDot(10, 0.1f), "0.1000000015");  // the single's own value, not 0.1
  EXPECT_EQ(DoubleToStrDot(2, std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(DoubleToStrDot(2, -std::numeric_limits<double>::infinity()), "-INF");
}

// Short numbers are written in a small buffer, long ones in a large one: both
// sides of the boundary and the largest values give every digit.
TEST(NumberText, WritesLongNumbersInFull) {
  struct TCase {
    int decimals;
    long double value;
  };
  const TCase cases[] = {{2, 1e40L},  {18, -1e45L},  {18, 1e46L},    {0, 1e63L}, {0, 1e64L},
                         {3, 1e100L}, {18, 1e300L}, {18, -1e4000L}, {18, std::numeric_limits<long double>::max()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.decimals) + " " + std::to_string(static_cast<double>(c.value)));
    // Large enough for the widest common long double formats, with 4933 digits before the point
    // plus 18 decimals.
    std::vector<char> expected(6000);
    std::snprintf(expected.data(), expected.size(), "%.*Lf", c.decimals, c.value);
    EXPECT_EQ(FloatToStrDot(c.decimals, c.value), std::string(expected.data()));
  }
}

TEST(NumberText, ReadsDotOrComma) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5", 1.5},  {"1,5", 1.5},    {" 2.5 ", 2.5}, {"+3", 3},   {"-.5", -0.5},
               {"5.", 5},     {"1e3", 1000},   {"1E-2", 0.01}, {"-0", 0},   {"007,25", 7.25},
               {"1,5e+2", 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(StrToFloatDot(c.text), c.value);
    EXPECT_DOUBLE_EQ(StrToFloatDotDef(c.text, 99), c.value);
    EXPECT_FLOAT_EQ(StrToSingleDot(c.text), static_cast<float>(c.value));
    EXPECT_DOUBLE_EQ(static_cast<double>(StrToExtendedDotDef(c.text, 99)), c.value);
  }
}

TEST(NumberText, InvalidNumbers) {
  // Blanks around a number are accepted above, but a tab is not. StrToExtendedDotDef is left out
  // here because 1e999 lies within its range.
  for (const char* text : {"", " ", "abc", "1.2.3", "1,000.5", "1e", ".", "-", "0x10", "inf", "nan", "1 2", "--1",
                           "1e999", "1.5x", "\t1"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(StrToFloatDot(text), EConvertError);
    EXPECT_THROW(StrToSingleDot(text), EConvertError);
    EXPECT_EQ(StrToFloatDotDef(text, 7), 7);
    EXPECT_EQ(StrToSingleDotDef(text, 7), 7);
  }
  try {
    StrToFloatDot("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
  // Past the single's range but within the double's and the extended's.
  EXPECT_THROW(StrToSingleDot("1e39"), EConvertError);
  EXPECT_EQ(StrToSingleDotDef("1e39", 7), 7);
  EXPECT_DOUBLE_EQ(StrToFloatDot("1e39"), 1e39);
  EXPECT_EQ(StrToFloatDotDef("1e400", 7), 7);
  EXPECT_EQ(StrToExtendedDotDef("1e400", 7), 1e400L);
}

TEST(NumberText, KeepIfRoundedEqual) {
  // digit is the power of ten to round to. At -2, 1.234 and 1.2349 both give 1.23, so the old
  // value stays; 1.236 gives 1.24 and the new one wins. At 20 both numbers round to 0 and count as
  // equal.
  struct Case {
    int digit;
    double oldValue, newValue, result;
  } cases[] = {{-2, 1.234, 1.2349, 1.234}, {-2, 1.234, 1.236, 1.236}, {3, 1234567, 1234890, 1234567},
               {3, 1234567, 1235600, 1235600}, {0, 1.4, 1.6, 1.6},   {0, 2.2, 1.9, 2.2},
               {20, 1, 2, 1},              {-20, 1, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digit);
    EXPECT_EQ(KeepIfRoundedEqual(c.digit, c.oldValue, c.newValue), c.result);
  }
  EXPECT_THROW(KeepIfRoundedEqual(21, 1, 1), ERangeError);
  EXPECT_THROW(KeepIfRoundedEqual(-21, 1, 1), ERangeError);
}

TEST(NumberText, IntegerTexts) {
  EXPECT_EQ(IntToStrZeroPadded(3, 7), "007");
  EXPECT_EQ(IntToStrZeroPadded(1, 1234), "1234");
  EXPECT_EQ(IntToStrZeroPadded(0, 0), "0");
  // The width includes the minus sign. The smallest 64-bit number, checked next, has no positive
  // counterpart, so its digits cannot be had by negating it.
  EXPECT_EQ(IntToStrZeroPadded(4, -5), "-005");
  EXPECT_EQ(IntToStrZeroPadded(2, std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The second argument is the number that is shown as an empty text.
  EXPECT_EQ(IntToStrOrEmpty(0, 0), "");
  EXPECT_EQ(IntToStrOrEmpty(5, 0), "5");
  EXPECT_EQ(IntToStrOrEmpty(-1, -1), "");
  EXPECT_EQ(IntToStrOrEmpty(-1, 0), "-1");
}

TEST(NumberText, TextsIgnoreTheProcessLocale) {
  CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  // Without this a locale that keeps the dot would let the checks pass and prove nothing.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");  // the locale really uses a comma
  EXPECT_EQ(TimeValueToStr(0.1), "0.100");
  EXPECT_EQ(TimeValueToStr(-2.5), "-2.500");
  EXPECT_EQ(DoubleToStrDot(2, 1234567.891), "1234567.89");
  EXPECT_EQ(FloatToStrDot(1, 0.26L), "0.3");
  EXPECT_DOUBLE_EQ(StrToTimeValueDef("1,5", 0), 1.5);
  EXPECT_DOUBLE_EQ(StrToTimeValueDef("1.5", 0), 1.5);
  EXPECT_DOUBLE_EQ(StrToTimeValueDef("1:02:03.500", 0), 3723.5);
  EXPECT_DOUBLE_EQ(StrToDuration("0:05.12"), 5.12);
  EXPECT_DOUBLE_EQ(StrToFloatDot("2.25"), 2.25);
  EXPECT_FLOAT_EQ(StrToSingleDot("2,25"), 2.25f);
  EXPECT_EQ(FormatTimeValue("hh:nn:ss.zzz", false, 3723.5), "01:02:03.500");
}
