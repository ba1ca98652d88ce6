/*
 * Checks when a scheduled event next runs, how its pattern texts are read, and how it is stored as
 * XML and loaded again. Time is faked: a test sets the instance's clock, creates an event on that
 * instance, changes fields through the setters and asks for the next execution. Two tables drive
 * the parameterized tests, one of whole schedules with their expected moment, one of single field
 * texts with the values and problems they give. The remaining tests share the fixture and cover
 * expiry, enabling, marking an event as run, change counting, problem reports and the stored form.
 * The clock has to be set before the event is asked, since the results are counted from it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/TestInstance.h"
#include "Instance/services/ScheduledEvent.h"

namespace skarvel::test {
namespace {

// Turns calendar parts into a TDateTime. A date that cannot be encoded fails the running test but
// does not stop it, because a fatal ASSERT needs a function that returns void.
TDateTime At(int iYear, int iMonth, int iDay, int iHour = 0, int iMinute = 0, int iSecond = 0, int iMs = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({iYear, iMonth, iDay, iHour, iMinute, iSecond, iMs}, value));
  return value;
}

// Moments are compared as text so that a failed check prints dates instead of raw numbers. The
// value -1, which stands for no next execution, becomes "never".
std::string EventText(TDateTime iValue) { return iValue == -1 ? "never" : DateTimeToISO8601(iValue, false, true); }

// An instance whose corrected clock reads what the test sets.
class TClockedInstance : public TTestInstance {
public:
  TDateTime FakeNow() override { return Now; }
  // A plain field: assigning it moves the clock but tells no event about it.
  TDateTime Now = 0;
};

class ScheduledEventTest : public ::testing::Test {
protected:
  TClockedInstance fInstance;
  // Declared after fInstance, so it would also be destroyed before the instance it was created on.
  std::shared_ptr<TEventListItem> fEvent;

  // Runs after the test body has returned and its local pointers are gone, so the fixture drops
  // its event while the instance still exists.
  void TearDown() override { fEvent.reset(); }

  // Sets the clock first, so that whatever the event works out from its creation on is based on
  // iNow. The fixture keeps a second reference to the event until TearDown or the next call.
  std::shared_ptr<TEventListItem> NewEvent(TDateTime iNow, const std::string& iZone = "UTC") {
    fInstance.Now = iNow;
    fEvent = CreateInstanceObject<TEventListItem>(fInstance);
    fEvent->SetTimeZone(iZone == "UTC" ? UTCTimeZone() : LocateTimeZone(iZone));
    return fEvent;
  }
};

// ---------------------------------------------------------------- next execution

struct TNextCase {
  const char* Name;
  const char* Zone;
  // Local time in Zone, as is Expected: from 01:59:59 in Berlin on 29 March an every-second
  // pattern next runs at 03:00:00, the first second after the gap.
  TDateTime Now;
  // 0 allows any year. A fixed year in the past gives never, and 2027 asked from March 2026 gives
  // midnight on 1 January 2027.
  int Year;
  // Lists and ranges as text, all of which must match together. Weekdays count from Monday as 1 to
  // Sunday as 7: with "1-5" and hour 8, Friday 11 December 09:00 leads to Monday 14 December
  // 08:00.
  const char *Month, *Day, *Weekday, *Hour, *Minute, *Second;
  // Leaves out the hour that is repeated when clocks go back: 02:30 in Berlin on 25 October moves
  // to 26 October, while 02:30 on 24 October stays.
  bool NoEventsDuringTimeSwitch;
  TDateTime Expected;  // -1: never
};

// Joins the fixture with WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base.
class NextExecution : public ScheduledEventTest, public ::testing::WithParamInterface<TNextCase> {};

TEST_P(NextExecution, IsTheFirstMatchingMomentAfterNow) {
  const TNextCase& c = GetParam();
  TGlobalOptions options;
  if (c.NoEventsDuringTimeSwitch) options.Include(goNoEventsDuringTimeSwitch);
  // Set for every case, also with no option included, and before the event exists.
  fInstance.SetOptions(options);
  auto event = NewEvent(c.Now, c.Zone);
  // The seven setters stand in one update bracket, so the schedule changes as a whole and is asked
  // for only after EndUpdate.
  event->BeginUpdate();
  event->SetYear(c.Year);
  event->SetMonth(c.Month);
  event->SetDay(c.Day);
  event->SetWeekday(c.Weekday);
  event->SetHour(c.Hour);
  event->SetMinute(c.Minute);
  event->SetSecond(c.Second);
  event->EndUpdate();
  // The result must lie after the current second, not just match the pattern. At 06:00:00.400 with
  // hours "6-18" and minutes "0,30" the answer is 06:30, as 06:00 has already had its turn.
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(c.Expected));
}

// 2026: Berlin skips 02:00-03:00 on 29 March and repeats 02:00-03:00 on 25
// October; Sydney repeats 02:00-03:00 on 5 April and skips 02:00-03:00 on 4 October.
INSTANTIATE_TEST_SUITE_P(
    Patterns, NextExecution,
    ::testing::Values(
        TNextCase{"Defaults", "UTC", At(2026, 12, 12, 10, 15, 20), 0, "1-12", "1-31", "1-7", "0", "0", "0", false,
                  At(2026, 12, 13)},
        TNextCase{"SameMomentNotFoundAgain", "UTC", At(2026, 12, 12, 6, 0, 0, 400), 0, "1-12", "1-31", "1-7", "6-18",
                  "0,30", "0", false, At(2026, 12, 12, 6, 30)},
        TNextCase{"EverySecond", "UTC", At(2026, 12, 12, 10), 0, "1-12", "1-31", "1-7", "0-23", "0-59", "0-59", false,
                  At(2026, 12, 12, 10, 0, 1)},
        TNextCase{"NextHour", "UTC", At(2026, 12, 12, 10, 59, 59), 0, "1-12", "1-31", "1-7", "0-23", "0-59", "0", false,
                  At(2026, 12, 12, 11)},
        TNextCase{"WeekdaysFromFriday", "UTC", At(2026, 12, 11, 9), 0, "1-12", "1-31", "1-5", "8", "0", "0", false,
                  At(2026, 12, 14, 8)},
        TNextCase{"Sunday", "UTC", At(2026, 12, 12, 12), 0, "1-12", "1-31", "7", "9", "0", "0", false,
                  At(2026, 12, 13, 9)},
        TNextCase{"LeapDay", "UTC", At(2026, 3, 1), 0, "2", "29", "1-7", "0", "0", "0", false, At(2028, 2, 29)},
        TNextCase{"ThirtyFirstOfFebruary", "UTC", At(2026, 3, 1), 0, "2", "31", "1-7", "0", "0", "0", false, -1},
        TNextCase{"PastYear", "UTC", At(2026, 3, 1), 2020, "1-12", "1-31", "1-7", "0", "0", "0", false, -1},
        TNextCase{"FutureYear", "UTC", At(2026, 3, 1), 2027, "1-12", "1-31", "1-7", "0", "0", "0", false,
                  At(2027, 1, 1)},
        TNextCase{"EmptyHourSet", "UTC", At(2026, 3, 1), 0, "1-12", "1-31", "1-7", "24", "0", "0", false, -1},
        TNextCase{"UTCHasNoGap", "UTC", At(2026, 3, 29), 0, "1-12", "1-31", "1-7", "2", "30", "0", false,
                  At(2026, 3, 29, 2, 30)},
        TNextCase{"BerlinGapSkipsTheDay", "Europe/Berlin", At(2026, 3, 29), 0, "1-12", "1-31", "1-7", "2", "30", "0",
                  false, At(2026, 3, 30, 2, 30)},
        TNextCase{"BerlinGapNextHour", "Europe/Berlin", At(2026, 3, 29), 0, "1-12", "1-31", "1-7", "2,3", "30", "0",
                  false, At(2026, 3, 29, 3, 30)},
        TNextCase{"BerlinGapEverySecond", "Europe/Berlin", At(2026, 3, 29, 1, 59, 59), 0, "1-12", "1-31", "1-7",
                  "0-23", "0-59", "0-59", false, At(2026, 3, 29, 3)},
        TNextCase{"BerlinOverlapRuns", "Europe/Berlin", At(2026, 10, 25), 0, "1-12", "1-31", "1-7", "2", "30", "0",
                  false, At(2026, 10, 25, 2, 30)},
        TNextCase{"BerlinOverlapSkippedByOption", "Europe/Berlin", At(2026, 10, 25), 0, "1-12", "1-31", "1-7", "2",
                  "30", "0", true, At(2026, 10, 26, 2, 30)},
        TNextCase{"BerlinOverlapOptionKeepsLaterHour", "Europe/Berlin", At(2026, 10, 25, 1, 59), 0, "1-12", "1-31",
                  "1-7", "0-23", "0,30", "0", true, At(2026, 10, 25, 3)},
        TNextCase{"BerlinOptionKeepsOrdinaryDays", "Europe/Berlin", At(2026, 10, 24), 0, "1-12", "1-31", "1-7", "2",
                  "30", "0", true, At(2026, 10, 24, 2, 30)},
        TNextCase{"SydneyGapSkipsTheDay", "Australia/Sydney", At(2026, 10, 4), 0, "1-12", "1-31", "1-7", "2", "30",
                  "0", false, At(2026, 10, 5, 2, 30)},
        TNextCase{"SydneyOverlapRuns", "Australia/Sydney", At(2026, 4, 5), 0, "1-12", "1-31", "1-7", "2", "15", "0",
                  false, At(2026, 4, 5, 2, 15)},
        TNextCase{"SydneyOverlapSkippedByOption", "Australia/Sydney", At(2026, 4, 5), 0, "1-12", "1-31", "1-7", "2",
                  "15", "0", true, At(2026, 4, 6, 2, 15)},
        TNextCase{"SydneyMarchIsNoChange", "Australia/Sydney", At(2026, 3, 29), 0, "1-12", "1-31", "1-7", "2", "30",
                  "0", true, At(2026, 3, 29, 2, 30)}),
    [](const ::testing::TestParamInfo<TNextCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- expiry, enabling, recomputation

TEST_F(ScheduledEventTest, ExpirationInThePastMeansNever) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  event->SetHour("13");
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 13)));
  // One hour before the clock's 12:00, so the matching 13:00 no longer counts. Setting the
  // expiration is enough for a new answer, with no call to Invalidate.
  event->SetExpiration(At(2026, 12, 12, 11));
  EXPECT_EQ(event->GetNextExecution(), -1);
  event->SetExpiration(0);  // never expires
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 13)));
}

TEST_F(ScheduledEventTest, ExpiresOnceTheClockPassesTheExpiration) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  event->SetExpiration(At(2026, 12, 14, 12));
  event->SetHour("13");
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 13)));
  // The clock now stands exactly on the expiration, and the next match, 13:00 on that day, would
  // come an hour after it.
  fInstance.Now = At(2026, 12, 14, 12);
  // Needed because moving the fake clock changes nothing in the event itself.
  event->Invalidate();
  EXPECT_EQ(event->GetNextExecution(), -1);
}

TEST_F(ScheduledEventTest, DisabledEventIsNeverDue) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  event->SetEnabled(false);
  EXPECT_EQ(event->GetNextExecution(), -1);
  event->SetEnabled(true);
  // The default schedule is midnight each day, so from noon on 12 December the enabled event is
  // due at the start of 13 December.
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 13)));
}

TEST_F(ScheduledEventTest, SettingLastExecutionMovesToTheFollowingMoment) {
  auto event = NewEvent(At(2026, 12, 12, 5, 59, 59));
  event->SetHour("6");
  event->SetMinute("0,30");
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 6)));
  // The execute thread marks the event at the moment it fires.
  fInstance.Now = At(2026, 12, 12, 6);
  // Clock and last execution are both 06:00 here, and 06:00 still fits the pattern. The event must
  // move on to 06:30, or it would fire twice for one moment.
  event->SetLastExecution(fInstance.Now);
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 6, 30)));
}

TEST_F(ScheduledEventTest, EqualValueChangesNothing) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  // The test compares against this starting count instead of a fixed number, as creating the event
  // and setting its zone may already have raised it.
  const int state = event->GetUpdateState();
  // "0" and "" are the values a new event already holds, so neither call may count as a change.
  // The later "1" must count exactly once.
  event->SetHour("0");
  event->SetDescription("");
  EXPECT_EQ(event->GetUpdateState(), state);
  event->SetHour("1");
  EXPECT_EQ(event->GetUpdateState(), state + 1);
}

// ---------------------------------------------------------------- pattern texts

struct TPatternCase {
  const char* Name;
  const char* Text;
  // Both ends belong to the field: 59 is a valid minute and 7 a valid weekday.
  int Min, Max;
  // In ascending order, because the test collects the values by counting upwards.
  std::vector<int> Values;
  std::vector<std::string> ProblemParts;  // each must appear in the problems, in order
};

// Needs no instance or clock, since the parser is a free function that gets all it uses as
// arguments.
class SchedulePattern : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(SchedulePattern, ReadsValuesAndNamesEveryFault) {
  const TPatternCase& c = GetParam();
  const TSchedulePattern pattern = ParseSchedulePattern("Minute", c.Text, c.Min, c.Max);
  std::vector<int> values;
  // Goes through the values up to 255, not just Min to Max, so that a value let in from outside
  // the field shows up as well.
  for (int v = 0; v < 256; ++v)
    if (pattern.Values[v]) values.push_back(v);
  EXPECT_EQ(values, c.Values);
  // Fatal on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(pattern.Problems.size(), c.ProblemParts.size()) << ::testing::PrintToString(pattern.Problems);
  for (size_t i = 0; i < c.ProblemParts.size(); ++i)
    EXPECT_NE(pattern.Problems[i].find(c.ProblemParts[i]), std::string::npos) << pattern.Problems[i];
}

// Faults come in two kinds. An element that cannot be read is skipped whole: "x", "300", or a
// range whose first end is not below its last, such as "5-5". An element that can be read but
// leaves the field keeps its valid part: "20-25" in 0-23 gives 20 to 23 and one problem. When
// nothing valid remains, a further problem says so, which is why "5-5" alone expects two.
INSTANTIATE_TEST_SUITE_P(
    Texts, SchedulePattern,
    ::testing::Values(
        TPatternCase{"Single", "5", 0, 59, {5}, {}},
        TPatternCase{"List", "0,15,30,45", 0, 59, {0, 15, 30, 45}, {}},
        TPatternCase{"Blanks", " 15 , 45 ", 0, 59, {15, 45}, {}},
        TPatternCase{"Range", "10 - 12", 0, 59, {10, 11, 12}, {}},
        TPatternCase{"EmptyElementsIgnored", "0,,30,", 0, 59, {0, 30}, {}},
        // An invalid element no longer throws away what came before it.
        TPatternCase{"InvalidElementKeepsTheRest", "0,x,30", 0, 59, {0, 30}, {"invalid element \"x\" skipped"}},
        TPatternCase{"EqualEnds", "5-5", 0, 59, {}, {"invalid element \"5-5\"", "never runs"}},
        TPatternCase{"ReversedRange", "7-1", 1, 7, {}, {"invalid element \"7-1\"", "never runs"}},
        TPatternCase{"AboveByte", "300,5", 0, 59, {5}, {"invalid element \"300\""}},
        TPatternCase{"Negative", "-1,5", 0, 59, {5}, {"invalid element \"-1\""}},
        TPatternCase{"OutsideField", "12,13", 1, 12, {12}, {"element \"13\" reaches outside 1-12"}},
        TPatternCase{"RangeBeyondField", "20-25", 0, 23, {20, 21, 22, 23}, {"element \"20-25\" reaches outside 0-23"}},
        TPatternCase{"Empty", "", 0, 59, {}, {"no valid value"}}),
    [](const ::testing::TestParamInfo<TPatternCase>& i) { return std::string(i.param.Name); });

TEST_F(ScheduledEventTest, InvalidElementIsReportedAndTheValidOnesStillRun) {
  auto event = NewEvent(At(2026, 12, 12, 10, 45));
  event->SetHour("0-23");
  event->SetMinute("0,x,30");
  // From 10:45 the two valid minutes, 0 and 30, give 11:00; the bad element between them does not
  // stop the event.
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 12, 11, 0)));
  const auto problems = event->GetScheduleProblems();
  ASSERT_EQ(problems.size(), 1u);
  // The report names the field and quotes its whole text before the fault, so a user can find the
  // entry.
  EXPECT_EQ(problems[0], "Minute \"0,x,30\": invalid element \"x\" skipped");
  // Problems belong to the current text: a valid one clears the earlier report.
  event->SetMinute("0,30");
  EXPECT_TRUE(event->GetScheduleProblems().empty());
}

// ---------------------------------------------------------------- stored form

TEST_F(ScheduledEventTest, StoredFormLeavesOutDefaults) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  // An event with nothing but defaults is stored as an empty element.
  EXPECT_EQ(event->GetXML(false).find("<Event/>") != std::string::npos, true) << event->GetXML(false);
  event->SetMinute("0,30");
  event->SetDescription("News");
  // The 250 milliseconds are there to show that the stored time ends at whole seconds.
  event->SetLastExecution(At(2026, 12, 12, 11, 30, 0, 250));
  event->SetRunInAssist(true);
  event->SetPlaylist(2);
  event->SetEnabled(false);
  event->SetNoLogging(true);
  const std::string xml = event->GetXML(false);
  // Enabled is written as an attribute of the event, unlike the fields below, which are child
  // elements.
  EXPECT_NE(xml.find("<Event Enabled=\"off\">"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Class"), std::string::npos) << xml;
  // Two spellings of a set flag are expected, "true" for RunInAssist and "on" for NoLogging, so
  // the stored form is not uniform here.
  for (const char* part : {"<Minute>0,30</Minute>", "<Description>News</Description>",
                           "<LastExecution>2026-12-12T11:30:00</LastExecution>", "<RunInAssist>true</RunInAssist>",
                           "<Playlist>2</Playlist>", "<NoLogging>on</NoLogging>"})
    EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;
  // These fields still hold their defaults. The search covers the whole text, so a description
  // containing one of these words, such as "Hourly", would make the check fail.
  for (const char* absent : {"Month", "Hour", "Expiration", "RunOnAir", "ActionList", "Year"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << " in " << xml;
}

TEST_F(ScheduledEventTest, MalformedValuesLoadDefaultsAndAreReported) {
  auto event = NewEvent(At(2026, 12, 12, 12));
  auto doc = CreateXMLDocFromXML(
      "<Event Enabled=\"maybe\"><Year>abc</Year><Hour>7</Hour><Expiration>soon</Expiration>"
      "<Playlist>1</Playlist><ActionList><Action Class=\"Vanished\"/></ActionList><Colour>red</Colour></Event>");
  // Loading carries on past each bad value: the year and the enabled flag fall back to 0 and true,
  // while the valid hour and playlist beside them are taken over.
  event->LoadFromXML(doc->GetDocumentElement());
  EXPECT_EQ(event->GetYear(), 0);
  EXPECT_TRUE(event->GetEnabled());
  EXPECT_EQ(event->GetHour(), "7");
  EXPECT_EQ(event->GetPlaylist(), 1);
  const auto problems = event->GetLoadProblems();
  // The order is part of the check: faults in known child elements come first, then the attribute,
  // then unknown elements, although the attribute stands first in the text.
  ASSERT_EQ(problems.size(), 5u) << ::testing::PrintToString(problems);
  EXPECT_EQ(problems[0], "\"Year\": malformed value \"abc\", default used");
  EXPECT_EQ(problems[1], "\"Expiration\": malformed value \"soon\", default used");
  EXPECT_EQ(problems[2], "\"ActionList\": Action 1: Unknown class: Vanished; action skipped");
  EXPECT_EQ(problems[3], "\"Enabled\": malformed value \"maybe\", default used");
  EXPECT_EQ(problems[4], "\"Colour\": unknown element skipped");
  // The event still works after the faults: hour 7 with defaults elsewhere, asked at noon on 12
  // December, gives 07:00 the next day. The unreadable expiration does not limit it.
  EXPECT_EQ(EventText(event->GetNextExecution()), EventText(At(2026, 12, 13, 7)));
}

}  // namespace
}  // namespace skarvel::test
