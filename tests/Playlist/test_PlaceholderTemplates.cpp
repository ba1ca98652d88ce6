/*
 * Checks how templates with percent codes are expanded into text, and how the list of following
 * items that such templates can address is built. A shared fixture holds a virtual clock and a
 * test instance, and derived fixtures add an item, a playlist or a playout engine filled with
 * known values. Most tests put pairs of template and expected text through one table helper, which
 * expands each template with a context, an optional item and the instance's data. The last group
 * builds playlists from the fake engine and compares their entries, start times and update counts.
 * Time and locale are controlled here, so expected texts can be written out as literals.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Playlist/PlaceholderTemplates.h"
#include "ToolTestDoubles.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Both pointers refer to string literals in the tables, so a case owns nothing and can be copied
// freely.
struct TCase {
  const char* Text;
  const char* Expected;
};

// Switches the process to a locale with a decimal comma for one scope.
class TGermanLocale {
public:
  // The name returned by setlocale may be overwritten by the next setlocale call, so it is copied
  // into a string before the switch is tried.
  TGermanLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    fSaved = previous ? previous : "C";
    // The same locale goes by different spellings on different systems. A failed setlocale returns
    // null and leaves the current locale as it was, so the loop can simply try the next name.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
      if (std::setlocale(LC_ALL, name)) {
        fActive = true;
        break;
      }
  }
  // Runs on a skipped test as well, because GTEST_SKIP returns from the test body. Without it the
  // decimal comma would leak into later tests, as the locale belongs to the whole process.
  ~TGermanLocale() { std::setlocale(LC_ALL, fSaved.c_str()); }
  bool Active() const { return fActive; }

private:
  std::string fSaved;
  // Stays false when neither name is installed; the tests then skip, since their expected texts
  // hold only under this locale.
  bool fActive = false;
};

// Thursday 5 March 2026, 10:00:30 on the instance's local clock.
class PlaceholderTest : public ::testing::Test {
protected:
  // Members are initialised in this order and destroyed in reverse: the clock starts at fStart,
  // the scope takes the clock, and the instance is built last and goes first. Moving fInstance up
  // would build it outside the clock scope.
  const TDateTime fStart = DateTimeOf(2026, 3, 5, 10, 0, 30);
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(fStart);
  TClockScope fScope{fClock};
  TToolsTestInstance fInstance;

  // Fixes the time alone; index and region keep their default of 0 until a test sets them.
  TExpandVariablesContext At(TDateTime iTime) {
    TExpandVariablesContext context;
    context.CurrentTime = iTime;
    return context;
  }
  std::shared_ptr<TFakeItem> NewItem(const std::string& iArtist, const std::string& iTitle,
                                     TPlaylistItemType iType = pitMusic) {
    auto item = CreateInstanceObject<TFakeItem>(fInstance);
    item->Artist = iArtist;
    item->Title = iTitle;
    item->ItemType = iType;
    return item;
  }
  // Expands every case independently with the same context. The trace names the failing template,
  // and EXPECT_EQ lets the remaining cases run after a failure. A null item is allowed and stands
  // for an expansion without an item.
  void ExpectTable(const TExpandVariablesContext& iContext, const IPlaylistItemPtr& iItem,
                   const std::vector<TCase>& iCases) {
    for (const TCase& c : iCases) {
      SCOPED_TRACE(c.Text);
      EXPECT_EQ(ExpandVariablesEx(fInstance, iContext, iItem, c.Text), c.Expected);
    }
  }
};

// ---------------------------------------------------------------- grammar

using PlaceholderGrammar = PlaceholderTest;

TEST_F(PlaceholderGrammar, LiteralPercentSignsUnknownCodesAndMalformedTemplates) {
  // The stored value looks like a code itself: %R{key} must give the text "%Y", not "2026".
  fInstance.RuntimeData["key"] = "%Y";
  TExpandVariablesContext context = At(fStart);
  context.Index = 5;
  // A percent sign before a space, a line break, a tab or the end stays literal. An unknown code
  // vanishes together with its parameter, so "x%Q{param}y" gives "xy"; in "%{x}" the brace itself
  // is the unknown code, which leaves "x}". An unclosed brace is plain text: "%${3" gives the
  // index 5 and then "{3". An unknown UTF-8 character is dropped whole, while an invalid byte is
  // dropped alone, so the "!" after it survives.
  ExpectTable(context, nullptr,
              {{"100%% sure", "100% sure"},
               {"50% off", "50% off"},
               {"ends in %", "ends in %"},
               {"%", "%"},
               {"a%\nb", "a%\nb"},
               {"a%\tb", "a%\tb"},
               {"%Q", ""},
               {"x%Q{param}y", "xy"},
               {"%{x}", "x}"},
               {"%%{x}", "%"},
               {"%Y{", "2026{"},
               {"%${3", "5{3"},
               {"%^", ""},
               {"%^ x", " x"},
               {"%+a", "a"},
               {"%\xC3\xA9", ""},
               {"%\xFF!", "!"},
               {"%Y%M%D-%h.txt", "20260305-10.txt"},
               // the parameter ends at the first "}", across line breaks
               {"%R{key}b}", "%Yb}"},
               {"%R{ke\ny}", ""},
               // values are never scanned again
               {"%R{key}", "%Y"}});
}

TEST_F(PlaceholderGrammar, CodesAreCaseSensitive) {
  TExpandVariablesContext context = At(DateTimeOf(1999, 12, 31, 23, 59, 58));
  // Month 12 and minute 59 differ, so mixing up %M and %m would show. %S is the start time and
  // gives nothing without a format; it does not fall back to the seconds, 58.
  EXPECT_EQ(ExpandVariablesWithContext(fInstance, context, "%Y|%y|%M|%m|%S"), "1999|99|12|59|");
}

// The first two calls take the time from the clock, 10:00, and differ in whether %b has an item to
// read. The third shows that a time set in the context wins over the clock.
TEST_F(PlaceholderGrammar, FreshContextsDescribeNowWithoutAnItem) {
  auto item = NewItem("Artist", "Title");
  EXPECT_EQ(ExpandVariables(fInstance, "%h:%m %b"), "10:00 ");
  EXPECT_EQ(ExpandItemVariables(fInstance, item, "%h:%m %b"), "10:00 Title");
  EXPECT_EQ(ExpandVariablesWithContext(fInstance, At(DateTimeOf(2020, 1, 2, 3, 4, 5)), "%h:%m %b"), "03:04 ");
}

TEST_F(PlaceholderGrammar, ContextFromLoggingEvent) {
  TLoggingEvent event;
  event.CurrentTimestamp = fStart;
  event.Scope = lsoOnStop;
  event.Item = NewItem("A", "B");
  event.Region = 9;
  event.UniqueID = "{ID}";
  // Times count in days and durations in seconds: 0.001 days are 86.4 seconds, which matches the
  // duration below.
  event.StartTime = fStart - 0.001;
  event.ActualDuration = 86.4;
  event.CurrentTitle = "Stream title";
  const TExpandVariablesContext context = TExpandVariablesContext::FromLoggingEvent(event);
  EXPECT_EQ(context.CurrentTime, fStart);
  EXPECT_EQ(context.ActualDuration, 86.4);
  EXPECT_EQ(context.StartTime, fStart - 0.001);
  EXPECT_EQ(context.UniqueID, "{ID}");
  EXPECT_EQ(context.CurrentTitle, "Stream title");
  EXPECT_EQ(context.Region, 9);
  // The event sets no index, so the context keeps its default.
  EXPECT_EQ(context.Index, 0);
  const TExpandVariablesContext fresh;
  // -1 marks a context without a time of its own; expansion then uses the current time.
  EXPECT_EQ(fresh.CurrentTime, -1);
  EXPECT_EQ(fresh.Index, 0);
  EXPECT_EQ(fresh.Region, 0);
}

// ---------------------------------------------------------------- time codes

using PlaceholderTimeCodes = PlaceholderTest;

TEST_F(PlaceholderTimeCodes, PartsWeeksAndFormatsOfTheContextTime) {
  // A signed number at the end of a %T format shifts the time by that many seconds: 10:00:30 less
  // 90 gives 09:59, and plus 30 gives 10:01:00. A sign without digits stays as text. %S takes no
  // shift, so "+30" is printed after 09:58. In these formats nn means minutes and mm the month.
  TExpandVariablesContext context = At(fStart);
  context.StartTime = DateTimeOf(2026, 3, 5, 9, 58, 0);
  ExpectTable(context, nullptr,
              {{"%Y", "2026"},
               {"%y", "26"},
               {"%M", "03"},
               {"%D", "05"},
               {"%h", "10"},
               {"%m", "00"},
               {"%s", "30"},
               {"%w", "10"},
               {"%w{3}", "010"},
               {"%W", "2026"},
               {"%W{6}", "002026"},
               {"%T{yyyy-mm-dd hh:nn:ss}", "2026-03-05 10:00:30"},
               {"%T{hh:nn-90}", "09:59"},
               {"%T{hh:nn:ss+30}", "10:01:00"},
               {"%T{hh:nn-}", "10:00-"},
               {"%T", ""},
               {"%S{hh:nn:ss}", "09:58:00"},
               {"%S{hh:nn+30}", "09:58+30"}});
}

TEST_F(PlaceholderTimeCodes, ISOWeekYearDiffersAroundNewYear) {
  // An ISO week belongs to the year that holds its Thursday. Friday 1 January 2027 is therefore in
  // week 53 of 2026, and Monday 30 December 2024 in week 1 of 2025, while %Y keeps the calendar
  // year.
  ExpectTable(At(DateTimeOf(2027, 1, 1, 12)), nullptr, {{"%w{2}", "53"}, {"%W", "2026"}, {"%Y", "2027"}});
  ExpectTable(At(DateTimeOf(2024, 12, 30, 12)), nullptr, {{"%w", "1"}, {"%W", "2025"}, {"%Y", "2024"}});
  // %Y pads to four digits, so year 999 becomes "0999".
  ExpectTable(At(DateTimeOf(999, 6, 1)), nullptr, {{"%Y", "0999"}, {"%y", "99"}});
}

TEST_F(PlaceholderTimeCodes, NowIsTheCorrectedClockAtEachPlaceholder) {
  fInstance.TimeCorrection = 1.0 / 24;  // one hour ahead
  EXPECT_EQ(ExpandVariables(fInstance, "%h:%m:%s"), "11:00:30");
  // The clock advances in milliseconds: 90 seconds take it from 10:00:30 to 10:02:00, and the
  // one-hour correction makes that 11:02:00. The shift of 60 seconds in the template then gives
  // 11:03.
  fClock->Advance(90 * 1000);
  EXPECT_EQ(ExpandVariables(fInstance, "%h:%m:%s %T{hh:nn+60}"), "11:02:00 11:03");
  EXPECT_DOUBLE_EQ(fInstance.FakeNow(), fClock->Now() + 1.0 / 24);
}

TEST_F(PlaceholderTimeCodes, AnUnusableTimeIsRaisedNotFormatted) {
  // Not a number, a finite value far outside the calendar, and infinity each have to end in a
  // conversion error, whichever time code meets them.
  EXPECT_THROW(ExpandVariablesWithContext(fInstance, At(std::nan("")), "%Y"), EConvertError);
  EXPECT_THROW(ExpandVariablesWithContext(fInstance, At(1e300), "%W"), EConvertError);
  EXPECT_THROW(ExpandVariablesWithContext(fInstance, At(std::numeric_limits<double>::infinity()), "%T{hh}"),
               EConvertError);
}

// ---------------------------------------------------------------- instance and context codes

using PlaceholderInstanceCodes = PlaceholderTest;

TEST_F(PlaceholderInstanceCodes, ContextInstanceAndRegionValues) {
  fInstance.RuntimeData["Show"] = "Morning";
  fInstance.InstanceName = "Studio 1";
  fInstance.Regions[7] = {"NORTH", "Northern region"};
  TExpandVariablesContext context = At(fStart);
  context.UniqueID = "{8A4B}";
  context.CurrentTitle = "Live from the fair";
  context.Index = 5;
  context.Region = 7;
  // A numeric parameter is a minimum width, so index 5 with {3} gives "005"; {x} and {0} leave it
  // unpadded. For %N the parameter may also name a field of the region, in any letter case, and an
  // unknown name falls back to the region number.
  ExpectTable(context, nullptr,
              {{"%t|%r|%n", "\t|\r|\n"},
               {"%g", "{8A4B}"},
               {"%R{Show}", "Morning"},
               {"%R{Missing}", ""},
               {"%X", "Studio 1"},
               {"%B", "Live from the fair"},
               {"%$", "5"},
               {"%${3}", "005"},
               {"%${x}", "5"},
               {"%${0}", "5"},
               {"%N", "7"},
               {"%N{3}", "007"},
               {"%N{code}", "NORTH"},
               {"%N{CODE}", "NORTH"},
               {"%N{Name}", "Northern region"},
               {"%N{other}", "7"}});
  EXPECT_EQ(ExpandVariablesWithContext(fInstance, context, "%x"), GetLocalComputerName());
  // The width counts digits without the sign: -5 at width 3 becomes "-005", four characters.
  context.Index = -5;
  EXPECT_EQ(ExpandVariablesWithContext(fInstance, context, "%${3}"), "-005");
}

// A template can ask for any width, so the padding has to be capped before it turns into a huge
// allocation. The checks fix an upper bound of 256 characters and the form, zeros followed by the
// 5, but not the exact cap.
TEST_F(PlaceholderInstanceCodes, HugePaddingWidthsStayBounded) {
  TExpandVariablesContext context = At(fStart);
  context.Index = 5;
  const std::string padded = ExpandVariablesWithContext(fInstance, context, "%${2000000000}");
  EXPECT_LE(padded.size(), 256u);
  EXPECT_EQ(padded.back(), '5');
  EXPECT_EQ(padded.find_first_not_of('0'), padded.size() - 1);
}

TEST_F(PlaceholderInstanceCodes, ListenerCountOfTheStreamingEncoder) {
  EXPECT_EQ(ExpandVariables(fInstance, "%#"), "0");  // no streaming module loaded
  auto module = std::make_shared<TFakeListenerCountModule>();
  // The test keeps its own pointer to the module, so a later change of Listeners is seen by the
  // next expansion without registering it again.
  fInstance.Modules->Add(IListenerCountModule::IID, module);
  EXPECT_EQ(ExpandVariables(fInstance, "%#"), "0");  // nobody listens
  module->Listeners = 42;
  EXPECT_EQ(ExpandVariables(fInstance, "%# listeners"), "42 listeners");
}

// A missing key gives empty text, but a failure while reading the data must not be disguised as
// one: the exception passes through the expansion.
TEST_F(PlaceholderInstanceCodes, RuntimeDataErrorsReachTheCaller) {
  class TFailingInstance : public TToolsTestInstance {
  public:
    std::string GetRuntimeData(const std::string&) override { throw Exception("runtime data unavailable"); }
  } instance;
  EXPECT_THROW(ExpandVariables(instance, "%R{x}"), Exception);
}

// ---------------------------------------------------------------- item codes

class PlaceholderItemCodes : public PlaceholderTest {
protected:
  // The base fixture is complete before this initialiser runs, so NewItem can already use
  // fInstance.
  std::shared_ptr<TFakeItem> fItem = NewItem("Artist", "Title", pitVoice);

  // The values differ from one another, so a code that reads the wrong field shows up. Total
  // duration and effective playback duration are kept apart on purpose: 245.25 seconds print as
  // 00:04:05, and 200 seconds as 00:03:20.
  PlaceholderItemCodes() {
    fItem->Comment = "Comment";
    fItem->EndType = "Fade";
    fItem->DatabaseID = "DB42";
    fItem->ExternalID = "EXT7";
    fItem->IconFilename = "/icons/a.png";
    fItem->IconData = {'a', 'b', 'c'};
    fItem->Attributes = TStringsAdapter::Create();
    fItem->Attributes->AddValue("Genre", "Jazz");
    fItem->Duration = 245.25;
    fItem->EffectivePlaybackDuration = 200;
    fItem->CuePositions[ptCueIn] = 1.25;
    fItem->CuePositions[ptFadeOut] = 190.5;
  }
  // Sets the played time in seconds, which %d and %e print.
  TExpandVariablesContext Played(double iSeconds) {
    TExpandVariablesContext context = At(fStart);
    context.ActualDuration = iSeconds;
    return context;
  }
};

TEST_F(PlaceholderItemCodes, ValuesOfTheItem) {
  // For 83.5 seconds played, {0} rounds to "84" while the n:ss format cuts to 1:23. %K is the icon
  // data in Base64, so "abc" gives "YWJj". %F adds the effective 200 seconds to 10:00:30 and gives
  // 10:03:50. Cue names must match in letter case, unlike the field names of %N.
  ExpectTable(Played(83.5), fItem,
              {{"%a", "Artist"},
               {"%b", "Title"},
               {"%C", "Comment"},
               {"%E", "Fade"},
               {"%U", "DB42"},
               {"%V", "EXT7"},
               {"%k", "/icons/a.png"},
               {"%K", "YWJj"},
               {"%u{Genre}", "Jazz"},
               {"%u{Mood}", ""},
               {"%I", "Voice"},
               {"%J", "Voice Track"},
               {"%e", "83.5"},
               {"%e{1}", "83.5"},
               {"%e{3}", "83.500"},
               {"%e{0}", "84"},
               {"%e{n:ss}", "1:23"},
               {"%l", "245.25"},
               {"%L", "00:04:05"},
               {"%p", "200"},
               {"%P", "00:03:20"},
               {"%c{CueIn}", "1.25"},
               {"%c{FadeOut}", "190.5"},
               {"%c{cuein}", ""},
               {"%c{Bogus}", ""},
               {"%F{hh:nn:ss}", "10:03:50"},
               // file codes need a file item
               {"%1%2%3%4%i{ALBUM}", ""}});
  // %d counts in units of 100 nanoseconds: 1.5 seconds are 15000000 of them.
  ExpectTable(Played(1.5), fItem, {{"%d", "15000000"}});
}

TEST_F(PlaceholderItemCodes, WithoutAnItemTheItemCodesAreEmpty) {
  for (const char* code : {"a", "b", "C", "E", "U", "V", "k", "K", "u", "I", "J", "d", "e", "l", "L", "p", "P", "c",
                           "F", "1", "2", "3", "4", "i"}) {
    // The brackets around the code prove that it gives empty text and that the text beside it is
    // kept.
    SCOPED_TRACE(code);
    EXPECT_EQ(ExpandVariablesEx(fInstance, Played(83.5), nullptr, std::string("[%") + code + "]"), "[]");
  }
}

TEST_F(PlaceholderItemCodes, CueAndEndTimeNeedACueableItem) {
  // The item is still playable here, so neither the cue position nor the end time is given. The
  // next step leaves Cueable false and changes Playable alone, which brings the end time back.
  fItem->Cueable = false;
  ExpectTable(Played(0), fItem, {{"%c{CueIn}", ""}, {"%F{hh:nn:ss}", ""}});
  fItem->Playable = false;  // nothing to cue: the end time is the duration away
  ExpectTable(Played(0), fItem, {{"%F{hh:nn:ss}", "10:03:50"}});
}

TEST_F(PlaceholderItemCodes, FileItemsGiveTheirNameAndTags) {
  auto file = CreateInstanceObject<TFakeFileItem>(fInstance);
  file->Filename = "/music/Rock/Song Title.mp3";
  file->Tags["ALBUM"] = "Live";
  ExpectTable(Played(0), file,
              {{"%1", "/music/Rock/Song Title.mp3"},
               {"%2", "Song Title.mp3"},
               {"%3", "Song Title"},
               {"%4", "S"},
               {"%i{ALBUM}", "Live"},
               {"%i{YEAR}", ""}});
  // Backslashes separate folders as well, whatever system the test runs on. Only the last
  // extension is removed, so ".v2" stays in the name, and %4 gives the first character as a whole,
  // here two bytes.
  file->Filename = "C:\\Music\\\xC3\x84rger.v2.mp3";  // stored on Windows
  ExpectTable(Played(0), file, {{"%2", "\xC3\x84rger.v2.mp3"}, {"%3", "\xC3\x84rger.v2"}, {"%4", "\xC3\x84"}});
  // An empty name must give empty parts; taking its first character needs a check for this case.
  file->Filename = "";
  ExpectTable(Played(0), file, {{"[%2|%3|%4]", "[||]"}});
}

TEST_F(PlaceholderItemCodes, NumbersFollowTheLocaleDecimalSeparator) {
  // Must be in place before the expansion, because the decimal separator is taken from the current
  // locale. The n:ss format has no fraction and stays the same.
  TGermanLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no German locale installed";
  ExpectTable(Played(83.5), fItem, {{"%e", "83,5"}, {"%e{1}", "83,5"}, {"%c{CueIn}", "1,25"}, {"%e{n:ss}", "1:23"}});
}

// ---------------------------------------------------------------- upper case

using PlaceholderUpperCase = PlaceholderTest;

TEST_F(PlaceholderUpperCase, CaretUpperCasesTheValue) {
  auto item = NewItem("The Artist", "Hello");
  fInstance.InstanceName = "Studio b";
  // The caret affects its own placeholder only: in "%^a - %b" the title keeps its case. It applies
  // to instance values and formatted times too, and a second caret is not a code, so "%^^" is
  // empty.
  ExpectTable(At(fStart), item,
              {{"%^b", "HELLO"},
               {"%^a - %b", "THE ARTIST - Hello"},
               {"%^X", "STUDIO B"},
               {"%^T{mmm}", "MAR"},
               {"%^^", ""},
               {"%^%", "%"}});
  EXPECT_EQ(ExpandVariablesEx(fInstance, At(fStart), nullptr, "%^b"), "");
}

TEST_F(PlaceholderUpperCase, LettersBeyondASCIIFollowTheLocale) {
  TGermanLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no German locale installed";
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // "be" of "ber" would become part of the escape.
  auto item = NewItem("", "\xC3\xA4rger \xC3\xBC" "ber");  // "ärger über"
  EXPECT_EQ(ExpandItemVariables(fInstance, item, "%^b"), "\xC3\x84RGER \xC3\x9C" "BER");
  // 0xFF is never valid in UTF-8. It is passed on unchanged, and the letter after it is still
  // converted.
  EXPECT_EQ(UpperCaseText("a\xFF" "b"), "A\xFF" "B");  // stray bytes stay
}

// ---------------------------------------------------------------- following items

class PlaceholderFollowingItems : public PlaceholderTest {
protected:
  std::shared_ptr<TFakePlaylist> fList = CreateInstanceObject<TFakePlaylist>(fInstance);

  PlaceholderFollowingItems() {
    // The playing entry has no usable start time in the list; its start is worked out from the
    // context instead.
    fList->AddWithStart(NewItem("A0", "B0"), 0);
    fList->AddWithStart(NewItem("A1", "B1"), DateTimeOf(2026, 3, 5, 10, 3, 0));
    fList->AddWithStart(NewItem("A2", "B2"), DateTimeOf(2026, 3, 5, 10, 7, 15));
  }
  // The start of the playing item is the context time less the played time: 10:00:30 less 60
  // seconds is 09:59:30. The odd StartTime would show up in %S if it were used.
  TExpandVariablesContext Playing() {
    TExpandVariablesContext context = At(fStart);
    context.ActualDuration = 60;
    context.StartTime = 1;  // replaced for every placeholder
    return context;
  }
};

TEST_F(PlaceholderFollowingItems, PlusSignsAddressTheFollowingEntries) {
  // The number of plus signs is the distance from the playing entry, and it starts afresh at each
  // placeholder, so a plain %S after %+S gives the current start again. Three signs point past the
  // three entries and give nothing. Plus signs must come before the caret: in "%^+b" the plus is
  // taken as an unknown code and "b" remains as text.
  const std::vector<TCase> cases = {
      {"%a - %b, next: %+a - %+b", "A0 - B0, next: A1 - B1"},
      {"%++a", "A2"},
      {"%+++a", ""},
      {"%+^a", "A1"},
      {"%+^b|%^+b", "B1|b"},
      {"%S{hh:nn:ss}", "09:59:30"},
      {"%+S{hh:nn:ss} %++S{hh:nn:ss}", "10:03:00 10:07:15"},
      {"%+S{hh:nn} %S{hh:nn}", "10:03 09:59"},
      {"%+", ""},
      {"%++", ""},
      {"%+ x", " x"},
      {"%+%", "%"},
      {"%h:%m", "10:00"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ExpandNextItemsVariables(fInstance, Playing(), fList, c.Text), c.Expected);
  }
}

TEST_F(PlaceholderFollowingItems, ShortOrMissingListsLeaveTheItemCodesEmpty) {
  auto single = CreateInstanceObject<TFakePlaylist>(fInstance);
  single->Add(NewItem("Only", "One"));
  EXPECT_EQ(ExpandNextItemsVariables(fInstance, Playing(), single, "%a|%+a|%++a"), "Only||");
  // Without a list the item codes are empty, yet %+S still gives the start of the current item,
  // 09:59:30.
  EXPECT_EQ(ExpandNextItemsVariables(fInstance, Playing(), nullptr, "[%a|%+b] %+S{hh:nn:ss}"), "[|] 09:59:30");
}

TEST_F(PlaceholderFollowingItems, CurrentStartWithoutAContextTimeCountsBackFromNow) {
  // With no time set, the clock's 10:00:30 is used, and 30 seconds of playing lead back to
  // 10:00:00.
  TExpandVariablesContext context;  // describes "now"
  context.ActualDuration = 30;
  EXPECT_EQ(ExpandNextItemsVariables(fInstance, context, fList, "%S{hh:nn:ss}"), "10:00:00");
}

// ---------------------------------------------------------------- the list of following items

class NextItemsPlaylist : public PlaceholderTest {
protected:
  std::shared_ptr<TFakePlayoutEngine> fEngine = CreateInstanceObject<TFakePlayoutEngine>(fInstance);
  std::shared_ptr<TFakePlaybackControl> fControl = CreateInstanceObject<TFakePlaybackControl>(fInstance);
  std::shared_ptr<TFakePlaylist> fUpcoming = CreateInstanceObject<TFakePlaylist>(fInstance);
  std::shared_ptr<TFakeItem> fEarlier = NewItem("E", "Earlier");
  std::shared_ptr<TFakeItem> fCurrent = NewItem("C", "Current");
  std::shared_ptr<TFakeItem> fJingle = NewItem("J", "Jingle", pitJingle);
  std::shared_ptr<TFakeItem> fMusic = NewItem("M", "Music");
  std::shared_ptr<TFakeItem> fNews = NewItem("N", "News", pitNews);

  // The upcoming list is reached from the instance through the playout module, its engine and that
  // engine's control, so each link must be set. One entry lies before the current item and one of
  // another type after it, to show that both are left out.
  NextItemsPlaylist() {
    fUpcoming->AddWithStart(fEarlier, DateTimeOf(2026, 3, 5, 9, 55));
    fUpcoming->AddWithStart(fCurrent, DateTimeOf(2026, 3, 5, 10, 0));
    fUpcoming->AddWithStart(fJingle, DateTimeOf(2026, 3, 5, 10, 3));
    fUpcoming->AddWithStart(fMusic, DateTimeOf(2026, 3, 5, 10, 4));
    fUpcoming->AddWithStart(fNews, DateTimeOf(2026, 3, 5, 10, 8));
    fControl->NextItems = fUpcoming;
    fEngine->Controls.push_back(fControl);
    auto module = std::make_shared<TFakePlayoutModule>();
    module->Engine = fEngine;
    fInstance.Modules->Add(IPlayoutModule::IID, module);
  }
  // The arrays hold shared pointers, so the comparisons check for the very same item objects in
  // the same order, not for equal titles.
  static std::vector<IInterfacePtr> Items(const IPlaylistPtr& iList) { return iList->ToArray(); }
};

TEST_F(NextItemsPlaylist, TheItemThenTheFollowingEntriesOfTheTypes) {
  const TPlaylistItemTypes types{pitMusic, pitNews};
  // The given item comes first, then the entries after it whose type is in the set: the jingle is
  // dropped and the earlier music item is not picked up. The expected start times move along with
  // the entries.
  IPlaylistPtr list = CreateNextItemsPlaylist(fInstance, fCurrent, types);
  ASSERT_EQ(Items(list), (std::vector<IInterfacePtr>{fCurrent, fMusic, fNews}));
  EXPECT_EQ(list->GetMetadata(1)->GetStartTime(sttExpected), DateTimeOf(2026, 3, 5, 10, 4));
  EXPECT_EQ(list->GetMetadata(2)->GetStartTime(sttExpected), DateTimeOf(2026, 3, 5, 10, 8));
  EXPECT_EQ(fInstance.Factory().PlaylistsCreated, 1);

  // Filled inside one bracket of its own: one update for three additions.
  auto loose = CreateInstanceObject<TFakePlaylist>(fInstance);
  for (const auto& item : {fCurrent, fMusic, fNews}) loose->Add(item);
  // The counter rises once for each separate addition, which is what gives the count of 1 below
  // its meaning.
  EXPECT_EQ(loose->GetUpdateState(), 3);
  EXPECT_EQ(fInstance.Factory().LastPlaylist->GetUpdateState(), 1);

  // The result can be used directly as the list for plus signs: its first entry is the current
  // item, so %+b is the music item at 10:04.
  EXPECT_EQ(ExpandNextItemsVariables(fInstance, At(fStart), list, "%b, next: %+b at %+S{hh:nn}, then %++b"),
            "Current, next: Music at 10:04, then News");
}

TEST_F(NextItemsPlaylist, TheItemAloneWhenThereIsNothingToFollow) {
  // An item missing from the upcoming list has no position to continue from, so music waiting
  // there is not added.
  auto elsewhere = NewItem("X", "Not upcoming");
  EXPECT_EQ(Items(CreateNextItemsPlaylist(fInstance, elsewhere, {pitMusic})),
            (std::vector<IInterfacePtr>{elsewhere}));
  // The last entry has no followers and is not repeated, although its own type is in the set.
  EXPECT_EQ(Items(CreateNextItemsPlaylist(fInstance, fNews, {pitMusic, pitNews})),
            (std::vector<IInterfacePtr>{fNews}));
  EXPECT_EQ(Items(CreateNextItemsPlaylist(fInstance, fCurrent, {})), (std::vector<IInterfacePtr>{fCurrent}));

  // An engine without controls, and below it an instance without a playout module, count as
  // nothing upcoming and raise no error.
  fEngine->Controls.clear();
  EXPECT_EQ(Items(CreateNextItemsPlaylist(fInstance, fCurrent, {pitMusic})), (std::vector<IInterfacePtr>{fCurrent}));

  TToolsTestInstance withoutPlayout;
  EXPECT_EQ(Items(CreateNextItemsPlaylist(withoutPlayout, fCurrent, {pitMusic})),
            (std::vector<IInterfacePtr>{fCurrent}));
  // A null item leaves the list empty; no null entry is added.
  EXPECT_TRUE(Items(CreateNextItemsPlaylist(fInstance, nullptr, {pitMusic})).empty());
}

TEST_F(NextItemsPlaylist, AFailingEngineLeavesTheBracketClosed) {
  // Makes the control fail after the list has been created and the given item added. The result is
  // lost with the exception, so the list is examined through the factory's pointer to the last one
  // made.
  fControl->Failure = "engine stopped";
  EXPECT_THROW(CreateNextItemsPlaylist(fInstance, fCurrent, {pitMusic}), Exception);
  ASSERT_TRUE(fInstance.Factory().LastPlaylist);
  // The bracket ended: the addition of the item was completed as an update.
  EXPECT_EQ(fInstance.Factory().LastPlaylist->GetUpdateState(), 1);
  EXPECT_EQ(fInstance.Factory().LastPlaylist->GetCount(), 1);
}

TEST_F(NextItemsPlaylist, FactoryWithoutPlaylistServicesIsRefused) {
  // This base instance offers no playlist services, and the call reports that as a failed
  // interface cast instead of returning a null list.
  test::TTestInstance plain;
  EXPECT_THROW(CreateNextItemsPlaylist(plain, fCurrent, {pitMusic}), EIntfCastError);
}

}  // namespace
