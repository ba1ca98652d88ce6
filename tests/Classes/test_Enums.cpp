/*
 * Checks how enumeration values and sets of them turn into text and configuration switches and
 * back. The small enumerations described at the top supply the awkward cases, such as missing
 * captions, names differing only in case and ordinals beyond 255, while the program's own
 * enumerations pin real keys. Many conversions exist twice, as templates bound to a type and as
 * Rtti functions taking a type description at run time. Several tests run both on the same input
 * to show where they agree and where they differ.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "support/MemoryConfiguration.h"

using namespace skarvel;

namespace skarvel {
// Readable failures: the members' ordinals.
void PrintTo(const TOrdinalSet& iSet, std::ostream* oStream) {
  *oStream << "{";
  for (int o : iSet) *oStream << " " << o;
  *oStream << " }";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stand in the
// namespace of the set types. This one reduces a typed set to its ordinals and hands it to the
// overload above.
template <class E>
void PrintTo(const TSet<E>& iSet, std::ostream* oStream) {
  PrintTo(iSet.Ordinals(), oStream);
}
}  // namespace skarvel

namespace {

using TLines = std::vector<std::string>;
using TLogCategories = TSet<TLogCategory>;

// More values than captions, and an empty caption.
enum TShape { shCircle, shSquare, shBlank, shTriangle };
// The second argument is the prefix cut from each name to form the key. An entry in brackets may
// carry a caption: shBlank has an empty one, which is not the same as shTriangle having none.
SKARVEL_DESCRIBE_ENUM(TShape, "sh", (shCircle, "Round thing"), (shSquare, "Square thing"), (shBlank, ""), (shTriangle))

// Names that differ only in letter case, one the start of another, one with
// a character between the cases, one without the prefix.
enum TLookupKey { lkAlpha, lkALPHA, lkAl, lk_9, lkZeta, Stray };
SKARVEL_DESCRIBE_ENUM(TLookupKey, "lk", (lkAlpha), (lkALPHA), (lkAl), (lk_9), (lkZeta), (Stray))

// Looked up first by several threads at once.
enum TRacedKey { rkOne, rkTwo, rkThree };
SKARVEL_DESCRIBE_ENUM(TRacedKey, "rk", (rkOne), (rkTwo), (rkThree))

// A scoped enumeration with values far apart.
enum class TWide : int { First = 0, Last = 255, Beyond = 256 };

TLines EnumLinesOf(const IStringsPtr& iList) { return iList->ToStringArray(); }

// Builds a configuration list from "key=value" lines, the form in which the switch tests supply
// their input.
std::shared_ptr<TConfigStringList> EnumValuesOf(const TLines& iLines) {
  auto values = TConfigStringList::Create();
  values->AddStringArray(iLines);
  return values;
}

using test::TMemoryConfiguration;

}  // namespace

// ---------------------------------------------------------------- keys

TEST(EnumKeys, KeyIsTheValueNameWithoutThePrefix) {
  EXPECT_EQ(TEnum<TLogCategory>::ToKey(lcInfo), "Info");
  EXPECT_EQ(TEnum<TLogCategory>::ToKey(lcUnknown), "Unknown");
  EXPECT_EQ(TEnum<TGlobalOption>::ToKey(goStartNextEffectiveEnd), "StartNextEffectiveEnd");
  // Only the prefix is cut off. The capitals that follow stay as they are.
  EXPECT_EQ(TEnum<TGlobalOption>::ToKey(goRTLText), "RTLText");
  EXPECT_EQ(TEnum<TMessageQueueType>::ToKey(mqtVCL), "VCL");
  EXPECT_EQ(TEnum<TPredefinedColor>::ToKey(pcGray7), "Gray7");
  // No prefix: the key is the whole name, from the one existing name table.
  EXPECT_EQ(TEnum<TMessageType>::GetPrefix(), "");
  EXPECT_EQ(TEnum<TMessageType>::Count(), MESSAGE_TYPE_COUNT);
  // Compares the whole table, so the described names and MessageTypeToString cannot drift apart
  // unnoticed.
  for (int i = 0; i < MESSAGE_TYPE_COUNT; ++i)
    EXPECT_EQ(TEnum<TMessageType>::ToKey(static_cast<TMessageType>(i)), MessageTypeToString(static_cast<TMessageType>(i)));
}

TEST(EnumKeys, FromKeyIgnoresLetterCaseAndFallsBackToTheDefault) {
  struct Case {
    std::string key;
    TLogCategory expected;
  } cases[] = {{"Info", lcInfo},    {"info", lcInfo},      {"DEBUG", lcDebug}, {"", lcError},
               {"lcInfo", lcError}, {"Information", lcError}, {"Info ", lcError}, {std::string(300, 'x'), lcError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The default lcError is not the first value, so a failed lookup that returned ordinal 0,
    // lcInfo, would show. Prefixed names, captions, trailing blanks and overlong keys all end at
    // the default.
    EXPECT_EQ(TEnum<TLogCategory>::FromKey(c.key, lcError), c.expected);
  }
  TLogCategory value = lcStatus;
  // TryFromKey reports a miss by its result and leaves the variable as it was.
  EXPECT_FALSE(TEnum<TLogCategory>::TryFromKey("", value));
  EXPECT_EQ(value, lcStatus);

  TMessageType type = MSG_NONE;
  ASSERT_TRUE(TEnum<TMessageType>::TryFromKey("msg_playlist_change", type));
  EXPECT_EQ(type, MSG_PLAYLIST_CHANGE);
  EXPECT_EQ(TEnum<TGlobalOption>::FromKey("debugmode", goRTLText), goDebugMode);
  EXPECT_EQ(TEnum<TPredefinedColor>::FromKey("LIGHTcyan", pcBlack), pcLightCyan);
}

TEST(EnumKeys, FromKeyFindsTheLowestOrdinalOfTheWholeNameInAnyCase) {
  struct Case {
    std::string key;
    bool found;
    TLookupKey expected;
  } cases[] = {
      {"Alpha", true, lkAlpha}, {"ALPHA", true, lkAlpha}, {"alPHA", true, lkAlpha}, {"Al", true, lkAl},
      {"aL", true, lkAl},       {"_9", true, lk_9},       {"ZETA", true, lkZeta},   {"Alph", false, lkAlpha},
      {"Alphas", false, lkAlpha}, {"A", false, lkAlpha},  {"lkAlpha", false, lkAlpha}, {"Zetb", false, lkAlpha},
      {"Stray", false, lkAlpha}, {"ray", false, lkAlpha}, {"_", false, lkAlpha},  {"~", false, lkAlpha},
  };
  // "ALPHA" gives lkAlpha, ordinal 0, although lkALPHA with ordinal 1 is spelled exactly so. A
  // lookup by key therefore does not reach lkALPHA. Beginnings such as "Alph" and extensions such
  // as "Alphas" must not match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // None of the keys leads to Stray, so finding it afterwards means the variable was not
    // touched.
    TLookupKey value = Stray;
    EXPECT_EQ(TEnum<TLookupKey>::TryFromKey(c.key, value), c.found);
    EXPECT_EQ(value, c.found ? c.expected : Stray);
  }
  // Every key of a long table leads back to its value, in either case.
  for (int i = 0; i < MESSAGE_TYPE_COUNT; ++i) {
    const auto type = static_cast<TMessageType>(i);
    const std::string key = TEnum<TMessageType>::ToKey(type);
    SCOPED_TRACE(key);
    // This holds only while no two message type names differ in letter case alone; otherwise the
    // higher one would come back as the lower.
    for (const std::string& variant : {key, LowerCaseASCII(key), UpperCaseASCII(key)}) {
      TMessageType found = MSG_NONE;
      EXPECT_TRUE(TEnum<TMessageType>::TryFromKey(variant, found));
      EXPECT_EQ(found, type);
    }
  }
}

TEST(EnumKeys, FirstLookupsOnSeveralThreadsAgree) {
  // Each slot starts at rkOne, which is also the default passed to FromKey, so rkThree can only
  // come from a lookup that succeeded. The vector must keep its size while the threads hold
  // references to its elements.
  std::vector<TRacedKey> found(8, rkOne);
  std::atomic<int> waiting{static_cast<int>(found.size())};
  std::vector<std::thread> threads;
  for (auto& slot : found)
    threads.emplace_back([&waiting, &slot] {
      // Each thread counts itself in and then spins until the counter reaches 0. All eight thus
      // start their first lookup as nearly together as possible.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      slot = TEnum<TRacedKey>::FromKey("three", rkOne);
    });
  // Joining comes before the comparison because it makes the threads' writes visible here and ends
  // their use of the slots.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(found, std::vector<TRacedKey>(found.size(), rkThree));
}

TEST(EnumKeys, KeyListOrdinalsAndBounds) {
  EXPECT_EQ(EnumLinesOf(TEnum<TLogCategory>::KeysToIStrings()),
            (TLines{"Info", "Error", "Warning", "Status", "Playlist", "Debug", "Unknown"}));
  EXPECT_EQ(TEnum<TLogCategory>::ToOrd(lcDebug), 5);
  EXPECT_EQ(TEnum<TLogCategory>::FromOrd(2), lcWarning);
  // The order is that of the ordinals: lcError is 1 and lcDebug is 5.
  EXPECT_EQ(TEnum<TLogCategory>::Min(lcDebug, lcError), lcError);
  EXPECT_EQ(TEnum<TLogCategory>::Max(lcDebug, lcError), lcDebug);
  // An ordinal that is no value is refused rather than read past the name table.
  EXPECT_THROW(TEnum<TLogCategory>::ToKey(TEnum<TLogCategory>::FromOrd(7)), ERangeError);
  // Seven values have the ordinals 0 to 6, so 7 and -1 are the first misses on either side.
  EXPECT_THROW(TEnum<TLogCategory>::ToCaption(TEnum<TLogCategory>::FromOrd(-1)), ERangeError);
}

// ---------------------------------------------------------------- captions

TEST(EnumCaptions, OwnCaptionCustomCaptionOrKey) {
  // Custom captions are matched by ordinal. This list ends at 2, so shTriangle with ordinal 3 has
  // no entry and keeps its usual text.
  const TCustomEnumCaptions custom = {"Info!", "", "Careful"};
  struct Case {
    TShape value;
    const char* plain;
    const char* withCustom;
  } shapes[] = {{shCircle, "Round thing", "Info!"},
                {shSquare, "Square thing", "Square thing"},  // an empty custom entry does not count
                {shBlank, "", "Careful"},                    // an empty own caption stays empty
                {shTriangle, "Triangle", "Triangle"}};       // beyond the captions: the key
  for (const auto& c : shapes) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(TEnum<TShape>::ToCaption(c.value), c.plain);
    EXPECT_EQ(TEnum<TShape>::ToCaption(c.value, custom), c.withCustom);
  }
  EXPECT_EQ(TEnum<TLogCategory>::ToCaption(lcInfo), "Information");
  // A list shorter than the enumeration is allowed; the values beyond its end use their own
  // captions.
  EXPECT_EQ(TEnum<TLogCategory>::ToCaption(lcInfo, {"Notice"}), "Notice");
  EXPECT_EQ(TEnum<TGlobalOption>::ToCaption(goFailsafeContainers), "Container playback ignores erroneous items");
  // Without a caption the key is shown, and as this type has no prefix that is the complete name.
  EXPECT_EQ(TEnum<TMessageType>::ToCaption(MSG_CHANGE), "MSG_CHANGE");
  EXPECT_EQ(TEnum<TMessageQueueType>::ToCaption(mqtAudio), "Audio");
}

TEST(EnumCaptions, CaptionListsFollowTheFilterInValueOrder) {
  TStringList list;
  list.Add("stale");
  // The filter names shTriangle first, yet the lines follow the ordinals. The old line "stale" is
  // removed, the empty caption of shBlank still takes a line, and the custom text at index 3
  // replaces "Triangle".
  TEnumSet<TSet<TShape>>::CaptionsToStringsFiltered(list, {shTriangle, shCircle, shBlank}, {"", "", "", "Tri"});
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  EXPECT_EQ(lines, (TLines{"Round thing", "", "Tri"}));

  EXPECT_EQ(EnumLinesOf(TEnumSet<TLogCategories>::CaptionsToIStrings({"", "Failure"})),
            (TLines{"Information", "Failure", "Warning", "Status", "Playlist", "Debug", "Unknown"}));
}

// ---------------------------------------------------------------- sets

TEST(EnumSetType, MembersOperatorsAndIteration) {
  TLogCategories set{lcDebug, lcInfo};
  EXPECT_TRUE(set.Contains(lcInfo));
  EXPECT_FALSE(set.Contains(lcError));
  // Include and Exclude work in place and return the set, which allows chaining.
  set.Include(lcError).Exclude(lcDebug);
  EXPECT_EQ(set, (TLogCategories{lcInfo, lcError}));
  EXPECT_EQ((set | TLogCategories{lcUnknown}), (TLogCategories{lcInfo, lcError, lcUnknown}));
  EXPECT_EQ((set & TLogCategories{lcError, lcStatus}), (TLogCategories{lcError}));
  EXPECT_EQ((set - TLogCategories{lcInfo}), (TLogCategories{lcError}));
  EXPECT_EQ(set.Count(), 2);
  EXPECT_TRUE(TLogCategories().Empty());

  std::vector<TLogCategory> members;
  // Iteration goes by ordinal, whatever the order in which the members were listed.
  for (TLogCategory c : TLogCategories{lcUnknown, lcInfo, lcPlaylist}) members.push_back(c);
  EXPECT_EQ(members, (std::vector<TLogCategory>{lcInfo, lcPlaylist, lcUnknown}));

  // Global options keep the interface their callers use.
  TGlobalOptions options{goDebugMode};
  options.Include(goFailsafeContainers);
  options.Exclude(goDebugMode);
  EXPECT_TRUE(options.Contains(goFailsafeContainers));
  EXPECT_FALSE(options.Contains(goDebugMode));
  // Evaluated at compile time, so this stops the build if constructing the set or calling Contains
  // is no longer constexpr.
  static_assert(TGlobalOptions{goDebugMode}.Contains(goDebugMode));
}

TEST(EnumSetType, OrdinalsUpTo255) {
  TSet<TWide> set{TWide::Last, TWide::First};
  EXPECT_TRUE(set.Contains(TWide::Last));
  EXPECT_EQ(set.Count(), 2);
  // The members sit at both ends of the range, so the iterator has to cross the 254 unused
  // ordinals between them.
  std::vector<TWide> members(set.begin(), set.end());
  EXPECT_EQ(members, (std::vector<TWide>{TWide::First, TWide::Last}));
  // Ordinal 256 is beyond what a set can hold. Asking for it gives false, but including it raises
  // an exception and leaves the two members as they were.
  EXPECT_FALSE(set.Contains(TWide::Beyond));
  EXPECT_THROW(set.Include(TWide::Beyond), ERangeError);
  EXPECT_EQ(set.Count(), 2);
}

TEST(EnumSetType, IntegerSetBitsByOrdinal) {
  // lcInfo has ordinal 0 and lcDebug 5, so the bits 1 and 32 add up to 33, binary 100001.
  EXPECT_EQ(TEnumSet<TLogCategories>::ToIntegerSet({lcInfo, lcDebug}), 0b100001u);
  // Bits beyond the type's values are dropped.
  EXPECT_EQ(TEnumSet<TLogCategories>::FromIntegerSet(0xFFFFFFC2u), (TLogCategories{lcError, lcUnknown}));
  EXPECT_EQ(TEnumSet<TGlobalOptions>::AllValues().Count(), 16);
}

// ---------------------------------------------------------------- set texts

TEST(EnumSetText, ToStringGivesDashAllOrKeysWithoutBlanks) {
  struct Case {
    TLogCategories set;
    const char* text;
  } cases[] = {{{}, "-"},
               {TEnumSet<TLogCategories>::AllValues(), "All"},
               {{lcDebug, lcError}, "Error,Debug"},
               {{lcInfo}, "Info"},
               {{lcInfo, lcError, lcWarning, lcStatus, lcPlaylist, lcDebug}, "Info,Error,Warning,Status,Playlist,Debug"}};
  // Keys come out in value order, so {lcDebug, lcError} reads "Error,Debug". "All" needs the
  // complete set: with only lcUnknown missing, the keys are spelled out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TEnumSet<TLogCategories>::ToString(c.set), c.text);
    EXPECT_EQ(RttiSetToString(&EnumTypeInfo<TLogCategory>(), c.set.Ordinals()), c.text);
  }
}

// The typed reader splits at commas exactly and compares keys with case;
// the run-time reader takes comma text (blanks, quotes) and ignores case.
TEST(EnumSetText, TypedAndRunTimeReadersDifferOnBlanksAndCase) {
  const TLogCategories defaults{lcStatus};
  struct Case {
    const char* text;
    TLogCategories typed;
    TLogCategories runTime;
  } cases[] = {
      {"", defaults, {}},
      {"All", TEnumSet<TLogCategories>::AllValues(), TEnumSet<TLogCategories>::AllValues()},
      {"-", {}, {}},
      {"Error,Debug", {lcError, lcDebug}, {lcError, lcDebug}},
      {"Error, Debug", {lcError}, {lcError, lcDebug}},
      {"error,debug", {}, {lcError, lcDebug}},
      {"\"Error\",Debug", {lcDebug}, {lcError, lcDebug}},
      {"Error,Bogus,,Info", {lcInfo, lcError}, {lcInfo, lcError}},
      {"Debug,Debug", {lcDebug}, {lcDebug}},
      {"all", {}, {}},
      {"Information", {}, {}},
  };
  // Empty text means the defaults to the typed reader but an empty set to the other. In "Error,
  // Debug" the typed reader looks for " Debug" with its blank and finds nothing. Unknown keys are
  // skipped by both, and the word "All" needs its capital in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TEnumSet<TLogCategories>::FromString(c.text, defaults), c.typed);
    EXPECT_EQ(RttiStringToSet(&EnumTypeInfo<TLogCategory>(), c.text), c.runTime.Ordinals());
  }
}

TEST(EnumSetText, KeyListsOfRunTimeSets) {
  const TEnumTypeInfo* type = &EnumTypeInfo<TLogCategory>();
  // Starts true so that the partial set has to clear it. For a complete set the flag is set, and
  // the seven keys are still listed.
  bool all = true;
  EXPECT_EQ(EnumLinesOf(RttiSetToKeys(type, TLogCategories{lcDebug, lcInfo}.Ordinals(), all)), (TLines{"Info", "Debug"}));
  EXPECT_FALSE(all);
  EXPECT_EQ(EnumLinesOf(RttiSetToKeys(type, type->AllValues(), all)).size(), 7u);
  EXPECT_TRUE(all);

  IStringsPtr keys = TStringsAdapter::Create();
  // The lower-case key is accepted and the unknown "Nope" is skipped without an exception.
  keys->AddStringArray({"warning", "Nope", "Unknown"});
  EXPECT_EQ(RttiKeysToSet(type, keys), (TLogCategories{lcWarning, lcUnknown}.Ordinals()));
  // The single entry "All" stands for the complete set here too, although it is the key of no
  // value.
  keys->SetCommaText("All");
  EXPECT_EQ(RttiKeysToSet(type, keys), type->AllValues());
}

// ---------------------------------------------------------------- switch form

TEST(EnumSetSwitches, OneSwitchPerFilteredValueWithPrefixAndSuffix) {
  // The list already holds a foreign entry, which has to survive: the switches are appended behind
  // it.
  auto values = EnumValuesOf({"Other=1"});
  // Set, filter, prefix and suffix are passed in this order. lcWarning is in the filter but not in
  // the set, so it is written as off, while values outside the filter get no line at all.
  TEnumSet<TLogCategories>::ToConfigValuesFiltered(values, {lcError, lcInfo}, {lcInfo, lcError, lcWarning}, "Show",
                                                   "Enabled");
  EXPECT_EQ(EnumLinesOf(values), (TLines{"Other=1", "ShowInfoEnabled=on", "ShowErrorEnabled=on", "ShowWarningEnabled=off"}));

  // Both pointers start empty; the call supplies the lists. Together they cover the filter, so
  // lcInfo, which is not in it, appears in neither.
  IStringsPtr members, nonMembers;
  TEnumSet<TLogCategories>::ToValueListsFiltered({lcDebug, lcError}, {lcError, lcStatus, lcDebug}, members, nonMembers,
                                                 "", "_x");
  EXPECT_EQ(EnumLinesOf(members), (TLines{"Error_x", "Debug_x"}));
  EXPECT_EQ(EnumLinesOf(nonMembers), (TLines{"Status_x"}));
}

TEST(EnumSetSwitches, ReadingUsesTheDefaultPerMissingKeyAndNeverLeavesTheFilter) {
  const TLogCategories defaults{lcInfo, lcWarning, lcDebug};
  const TLogCategories filter{lcInfo, lcError, lcWarning, lcStatus};
  // Info missing (default on), Error "on", Warning "On" (not a switch-on), Status "true", Debug outside the filter.
  auto values = EnumValuesOf({"Error=on", "Warning=On", "Status=true", "Debug=on"});
  // Debug is dropped although it is switched on and also a default, because the filter comes
  // first. Warning has an entry, so its default no longer counts.
  EXPECT_EQ(TEnumSet<TLogCategories>::FromConfigValuesFiltered(values, defaults, filter),
            (TLogCategories{lcInfo, lcError, lcStatus}));
  // With no entries the defaults decide, but none of them is in this filter, so the result is
  // empty.
  EXPECT_EQ(TEnumSet<TLogCategories>::FromConfigValuesFiltered(EnumValuesOf({}), defaults, {lcError, lcStatus}),
            TLogCategories());
  // Unfiltered, with affixes.
  auto prefixed = EnumValuesOf({"lcDebug_=on", "lcInfo_=off"});
  // lcInfo is a default but switched off explicitly, so it goes. lcUnknown has no entry and stays
  // by default.
  EXPECT_EQ(TEnumSet<TLogCategories>::FromConfigValues(prefixed, {lcInfo, lcUnknown}, "lc", "_"),
            (TLogCategories{lcDebug, lcUnknown}));
}

TEST(EnumSetSwitches, RoundTripThroughTheConfiguration) {
  auto config = std::make_shared<TMemoryConfiguration>();
  // Set and filter are written in different orders on purpose, to show that neither determines the
  // order of the entries.
  TEnumSet<TGlobalOptions>::ToConfigFiltered(config, "Skarvel", "Options", {goDebugMode, goRTLText},
                                             {goRTLText, goStartOnAir, goDebugMode});
  // Members first, then the rest, each in value order.
  EXPECT_EQ(config->Switches(), (TLines{"DebugMode=on", "RTLText=on", "StartOnAir=off"}));

  // Adds an explicit "off" for a value that is among the defaults below. It and goStartOnAir are
  // therefore left out, while goControlPanelAutoSave has no entry and comes from the defaults.
  config->WriteString("Skarvel", "Options", "FadeOutEffectiveEnd", "off");
  const TGlobalOptions defaults{goFadeOutEffectiveEnd, goStartOnAir, goControlPanelAutoSave};
  EXPECT_EQ(TEnumSet<TGlobalOptions>::FromConfig(config, "Skarvel", "Options", defaults),
            (TGlobalOptions{goDebugMode, goRTLText, goControlPanelAutoSave}));

  TEnumSet<TLogCategories>::ToConfig(config, "c", "s", {lcWarning}, "", "Log");
  // Without a filter one switch per value is written, members or not. Reading back with all values
  // as defaults then still gives lcWarning alone, because each key is present.
  EXPECT_EQ(config->Section("c", "s")->GetCount(), 7);
  EXPECT_EQ(TEnumSet<TLogCategories>::FromConfig(config, "c", "s", TEnumSet<TLogCategories>::AllValues(), "", "Log"),
            (TLogCategories{lcWarning}));
}

TEST(EnumSetSwitches, CustomCaptionsFromTheConfiguration) {
  auto config = std::make_shared<TMemoryConfiguration>();
  // The key is in lower case, yet the text must reach lcError: captions are read without regard to
  // letter case.
  config->WriteString("gui", "Captions", "error", "Failure");
  config->WriteString("gui", "Captions", "Debug", "");
  const TCustomEnumCaptions custom = TEnumSet<TLogCategories>::ReadCustomCaptions(config, "gui", "Captions");
  // The result has one entry per value, at its ordinal, and an empty one where nothing is
  // configured. ToCaption treats empty entries as absent, so lcDebug keeps its usual text.
  EXPECT_EQ(custom, (TCustomEnumCaptions{"", "Failure", "", "", "", "", ""}));
  EXPECT_EQ(TEnum<TLogCategory>::ToCaption(lcError, custom), "Failure");
  EXPECT_EQ(TEnum<TLogCategory>::ToCaption(lcDebug, custom), "Debug");
}

TEST(EnumSetSwitches, RunTimeFormUsesBareKeys) {
  const TEnumTypeInfo* type = &EnumTypeInfo<TShape>();
  auto values = EnumValuesOf({});
  // This form takes no prefix, suffix or filter, so all four values of the type are written, the
  // non-members as off.
  RttiSetToConfig(type, TSet<TShape>{shSquare}.Ordinals(), values);
  EXPECT_EQ(EnumLinesOf(values), (TLines{"Circle=off", "Square=on", "Blank=off", "Triangle=off"}));
  // With its entry gone, shTriangle falls back to the default set passed below. "true" counts as
  // on for shCircle, and shSquare keeps the "on" written before.
  values->DeleteKey("Triangle");
  values->WriteString("Circle", "true");
  EXPECT_EQ(RttiSetFromConfig(type, values, TSet<TShape>{shTriangle}.Ordinals()),
            (TSet<TShape>{shCircle, shSquare, shTriangle}.Ordinals()));
}

// ---------------------------------------------------------------- run-time type errors

TEST(EnumRunTime, NoTypeIsNotAnEnumeration) {
  // Each call passes no type description but otherwise plain arguments, so the null type is the
  // only reason to fail. A new run-time function that takes a type belongs in this list.
  const std::function<void()> calls[] = {
      [] { RttiEnumToKey(nullptr, 0); },
      [] {
        int value;
        RttiTryEnumFromKey(nullptr, "Info", value);
      },
      [] { RttiGetEnumPrefix(nullptr); },
      [] {
        bool all;
        RttiSetToKeys(nullptr, {}, all);
      },
      [] { RttiKeysToSet(nullptr, TStringsAdapter::Create()); },
      [] { RttiSetToString(nullptr, {}); },
      [] { RttiStringToSet(nullptr, "All"); },
      [] { RttiSetToConfig(nullptr, {}, TConfigStringList::Create()); },
      [] { RttiSetFromConfig(nullptr, TConfigStringList::Create(), {}); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    try {
      calls[i]();
      // Reached only if the call returned normally. Without this line a function that accepted the
      // null type would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Is not an enumeration");
    }
  }
  // The counterpart with a real description: the run-time functions cut the prefix and ignore case
  // just as the typed ones do.
  const TEnumTypeInfo* type = &EnumTypeInfo<TGlobalOption>();
  EXPECT_EQ(RttiGetEnumPrefix(type), "go");
  EXPECT_EQ(RttiEnumToKey(type, goSimulationMode), "SimulationMode");
  // Starts at -1, which is no ordinal of the type, so the comparison below proves that the lookup
  // stored a result.
  int value = -1;
  EXPECT_TRUE(RttiTryEnumFromKey(type, "handlegrowingfiles", value));
  EXPECT_EQ(value, goHandleGrowingFiles);
  EXPECT_EQ(type->Name(), "TGlobalOption");
}
