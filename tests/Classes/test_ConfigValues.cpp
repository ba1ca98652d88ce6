/*
 * Tests the name=value list that holds configuration settings, and the typed reads and writes
 * built on it: numbers, switches, passwords, colours, fonts, numbered lists and numbered groups.
 * The typed methods share the same text lines, so a test can write with one method and compare the
 * raw lines, or build lines with ValuesOf and read them back. A missing key gives the caller's
 * default; whether an empty or unreadable value does so too depends on the kind of value. Numbered
 * entries start at zero and end at the first gap, so writing has to clear higher numbers left from
 * before. The last test covers the separate coding of single values for a line in a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/core/TimeValues.h"

using namespace skarvel;

namespace {

using TLines = std::vector<std::string>;

// Lines without a "=" are dropped when they are added, so the list may hold fewer lines than were
// passed in.
std::shared_ptr<TConfigStringList> ValuesOf(const TLines& iLines) {
  auto values = TConfigStringList::Create();
  values->AddStringArray(iLines);
  return values;
}

TLines LinesOf(const IStringsPtr& iList) { return iList->ToStringArray(); }

}  // namespace

// ---------------------------------------------------------------- plain values

TEST(ConfigValuesStrings, EmptyValueIsAValueAbsentKeyGivesDefault) {
  auto values = ValuesOf({"Key=", "Name=Studio A"});
  EXPECT_EQ(values->ReadString("Key", "default"), "");
  EXPECT_EQ(values->ReadString("name", "default"), "Studio A");  // names ignore letter case
  EXPECT_EQ(values->ReadString("Missing", "default"), "default");
  // The name ends before the separator, so asking for "Key=" does not find the line "Key=".
  EXPECT_EQ(values->ReadString("Key=", "default"), "default");
}

TEST(ConfigValuesStrings, WriteReplacesInPlaceAndEmptyValueMovesKeyToTheEnd) {
  auto values = ValuesOf({"A=1", "B=2", "C=3"});
  values->WriteString("B", "two");
  EXPECT_EQ(LinesOf(values), (TLines{"A=1", "B=two", "C=3"}));
  values->WriteString("A", "");
  EXPECT_EQ(LinesOf(values), (TLines{"B=two", "C=3", "A="}));
  values->WriteString("D", "4");
  EXPECT_EQ(LinesOf(values), (TLines{"B=two", "C=3", "A=", "D=4"}));
  EXPECT_EQ(values->ReadString("A", "default"), "");
}

TEST(ConfigValuesStrings, DeleteKeyAndMerge) {
  auto values = ValuesOf({"A=1", "B=2", "C=3"});
  values->DeleteKey("b");
  values->DeleteKey("Missing");
  EXPECT_EQ(LinesOf(values), (TLines{"A=1", "C=3"}));

  IStringsPtr other = TStringsAdapter::Create();
  other->AddStringArray({"C=", "A=one", "E=5", "no separator"});
  // A line with an empty value removes its key, so C goes. A is replaced in place, the new key E
  // is appended, and the line without a separator is ignored.
  values->Merge(other);
  EXPECT_EQ(LinesOf(values), (TLines{"A=one", "E=5"}));
}

TEST(ConfigValuesStrings, LinesWithoutSeparatorDoNotSurviveAWrite) {
  auto values = ValuesOf({"A=1", "just text", "", "B=2"});
  EXPECT_EQ(LinesOf(values), (TLines{"A=1", "B=2"}));

  // The bracket does not protect such lines: once EndWrite has run they are gone, wherever they
  // were put in.
  values->BeginWrite();
  values->Add("inside a bracket");
  values->Insert(0, "; comment");
  values->EndWrite();
  EXPECT_EQ(LinesOf(values), (TLines{"A=1", "B=2"}));

  // SetText replaces the old lines. The section header and the blank line go for lack of a
  // separator, while "Y=" stays, because an empty value still has one.
  values->SetText("[Section]\r\nX=1\r\n\r\nY=\r\n");
  EXPECT_EQ(LinesOf(values), (TLines{"X=1", "Y="}));
}

TEST(ConfigValuesStrings, AsStringsIsAnIndependentCopyAndThisTheListItself) {
  auto values = ValuesOf({"A=1"});
  IStringsPtr copy = values->AsStrings();
  copy->Add("B=2");
  // Changes are made on both sides after copying, so a link in either direction would show up in
  // one of the comparisons.
  values->WriteString("A", "changed");
  EXPECT_EQ(LinesOf(copy), (TLines{"A=1", "B=2"}));
  EXPECT_EQ(values->This().get(), static_cast<IConfigValues*>(values.get()));
  // A configuration list is an IStrings wherever one is expected.
  IStringsPtr asStrings = values;
  EXPECT_EQ(asStrings->GetValue("A"), "changed");
  EXPECT_NE(std::dynamic_pointer_cast<IConfigValues>(asStrings), nullptr);
}

// ---------------------------------------------------------------- numbers

TEST(ConfigValuesNumbers, ReadInteger) {
  // The whole text has to be a number: "12abc" and "1.5" give the default rather than a leading
  // part, though blanks in front are accepted. Both 0x and $ mark hexadecimal. 99999999999 does
  // not fit 32 bits and gives the default too. The smallest value is written as -2147483647 - 1,
  // since 2147483648 itself does not fit a 32-bit int.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"42", 42},          {"-7", -7},       {"0x1F", 31},           {"$10", 16},
               {"12abc", -1},       {"", -1},         {"99999999999", -1},    {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},    {"1.5", -1},            {"  8", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValuesOf({std::string("N=") + c.text})->ReadInteger("N", -1), c.expected);
  }
  EXPECT_EQ(ValuesOf({})->ReadInteger("N", 5), 5);
}

TEST(ConfigValuesNumbers, FloatTextIsGeneralFormatWithDotAndReadsDotOrComma) {
  // The text has at most 15 significant digits. 123456789012345 has exactly 15 and stays plain;
  // 1234567890123456 has 16, so it is rounded and gets an exponent. On the small side 0.0001 is
  // still plain, while 1.5e-5 is not.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"},          {100, "100"},       {-2.5, "-2.5"},     {1e20, "1E20"},
               {1.5e-5, "1.5E-5"},    {0.0001, "0.0001"}, {1.0 / 3, "0.333333333333333"},
               {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1.23456789012346E15"}, {0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto values = ValuesOf({});
    values->WriteFloat("F", c.value);
    EXPECT_EQ(values->ReadString("F", ""), c.text);
    // Compared with the number in the text and not with the original value, because digits beyond
    // the fifteenth are lost in writing, as with 1/3.
    EXPECT_DOUBLE_EQ(values->ReadFloat("F", -1), std::stod(c.text));
  }
  // A comma is accepted as the decimal sign when reading, though writing uses a dot. Empty or
  // unreadable text gives the default.
  EXPECT_DOUBLE_EQ(ValuesOf({"F=1,25"})->ReadFloat("F", -1), 1.25);
  EXPECT_DOUBLE_EQ(ValuesOf({"F=abc"})->ReadFloat("F", -1), -1);
  EXPECT_DOUBLE_EQ(ValuesOf({"F="})->ReadFloat("F", -1), -1);
}

// ---------------------------------------------------------------- switches

// Configuration values accept exactly "on" and "true"; the serializer's
// switches (OnOffToBool) ignore letter case, take "1"/"0" and fall back to
// the default for anything else. The two rules must not be mixed up.
TEST(ConfigValuesSwitches, OnlyExactOnOrTrueIsTrueUnlikeSerializedSwitches) {
  // The last two columns differ just for text that OnOffToBool does not recognise, such as "yes",
  // an empty text or " on" with its leading blank, where its default shows through.
  struct Case {
    const char* text;
    bool config;          // ReadOnOff with either default
    bool serializedFromFalse;  // OnOffToBool(text, false)
    bool serializedFromTrue;   // OnOffToBool(text, true)
  } cases[] = {
      {"on", true, true, true},       {"true", true, true, true},     {"On", false, true, true},
      {"ON", false, true, true},      {"TRUE", false, true, true},    {"1", false, true, true},
      {"off", false, false, false},   {"false", false, false, false}, {"0", false, false, false},
      {"Off", false, false, false},   {"yes", false, false, true},    {"", false, false, true},
      {" on", false, false, true},
  };
  for (const auto& c : cases) {
    // The quotes make the empty text and the leading blank visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.text + "'");
    auto values = ValuesOf({std::string("S=") + c.text});
    // Read with both defaults and compared with one column: once the key is present the default
    // has no influence, and unrecognised text counts as off.
    EXPECT_EQ(values->ReadOnOff("S", false), c.config);
    EXPECT_EQ(values->ReadOnOff("S", true), c.config);
    EXPECT_EQ(OnOffToBool(c.text, false), c.serializedFromFalse);
    EXPECT_EQ(OnOffToBool(c.text, true), c.serializedFromTrue);
  }
}

TEST(ConfigValuesSwitches, AbsentKeyGivesDefaultAndWritesOnOff) {
  auto values = ValuesOf({});
  EXPECT_TRUE(values->ReadOnOff("S", true));
  EXPECT_FALSE(values->ReadOnOff("S", false));
  values->WriteOnOff("A", true);
  values->WriteOnOff("B", false);
  EXPECT_EQ(LinesOf(values), (TLines{"A=on", "B=off"}));
}

// ---------------------------------------------------------------- passwords

TEST(ConfigValuesPasswords, StoredAsBase64AndPlainTextIsTakenAsItIs) {
  auto values = ValuesOf({});
  values->WritePassword("P", "s3cret:äö");
  const std::string stored = values->ReadString("P", "");
  // Searching backwards from position 0 can match just at the start, so this checks that the
  // stored text begins with the mark.
  EXPECT_EQ(stored.rfind("base64:", 0), 0u) << stored;
  EXPECT_EQ(values->ReadPassword("P", ""), "s3cret:äö");

  // The mark is case-sensitive, so "Base64:" is part of a plain password. An empty stored value is
  // an empty password and does not give the default.
  struct Case {
    const char* stored;
    const char* password;
  } cases[] = {{"base64:c2VjcmV0", "secret"}, {"secret", "secret"}, {"Base64:c2VjcmV0", "Base64:c2VjcmV0"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ValuesOf({std::string("P=") + c.stored})->ReadPassword("P", "default"), c.password);
  }
  // The default is decoded like a stored value: the mark is removed and ZGVm becomes "def".
  EXPECT_EQ(ValuesOf({})->ReadPassword("P", "base64:ZGVm"), "def");
}

// ---------------------------------------------------------------- colours and fonts

TEST(ConfigValuesColors, HtmlIntegerOrPredefinedKeyElseDefault) {
  constexpr TColor DEFAULT = 0x123456;
  // In the short form a digit fills the upper half of its byte and the lower half stays zero: #F80
  // becomes F0, 80, 00, and not FF, 88, 00 as in CSS. An integer is taken as the colour value
  // itself. Names ignore letter case, but have to match a key of the palette. A wrong digit count,
  // a digit that is not hexadecimal and an empty text give the default.
  struct Case {
    const char* text;
    TColor expected;
  } cases[] = {
      {"#FF0000", RGBToColor(0xFF, 0, 0)},       {"#00ff80", RGBToColor(0, 0xFF, 0x80)},
      {"#F80", RGBToColor(0xF0, 0x80, 0x00)},    {"#FFF", RGBToColor(0xF0, 0xF0, 0xF0)},
      {"255", 255},                              {"$FF00", 0xFF00},
      {"Red", RGBToColor(0xE7, 0x4C, 0x3C)},     {"darkblue", RGBToColor(0x29, 0x80, 0xB9)},
      {"pcRed", DEFAULT},                        {"Bogus", DEFAULT},
      {"#12345", DEFAULT},                       {"#GG0000", DEFAULT},
      {"", DEFAULT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValuesOf({std::string("C=") + c.text})->ReadColor("C", DEFAULT), c.expected);
  }
  EXPECT_EQ(ValuesOf({})->ReadColor("C", DEFAULT), DEFAULT);
}

TEST(ConfigValuesColors, EveryPredefinedColorKeyReadsItsPaletteColor) {
  // The order has to match the enumerators of TPredefinedColor, because the loop below turns the
  // position in this table into the enumerator.
  const std::pair<const char*, const char*> palette[] = {
      {"LightRed", "#FF7675"},  {"Red", "#E74C3C"},        {"DarkRed", "#C0392B"},     {"LightOrange", "#F98F5F"},
      {"Orange", "#E67E22"},    {"DarkOrange", "#D35400"}, {"LightYellow", "#F7EC72"}, {"Yellow", "#F1C40F"},
      {"DarkYellow", "#F39C12"}, {"LightGreen", "#A0E6A0"}, {"Green", "#2ECC71"},      {"DarkGreen", "#27AE60"},
      {"LightCyan", "#A0D6B2"}, {"Cyan", "#1ABC9C"},       {"DarkCyan", "#16A085"},    {"LightBlue", "#A0B2D6"},
      {"Blue", "#3498DB"},      {"DarkBlue", "#2980B9"},   {"LightPurple", "#9B59D6"}, {"Purple", "#9B59B6"},
      {"DarkPurple", "#8E44AD"}, {"White", "#FFFFFF"},     {"Gray1", "#ECF0F1"},       {"Gray2", "#BDC3C7"},
      {"Gray3", "#95A5A6"},     {"Gray4", "#7F8C8D"},      {"Gray5", "#34495E"},       {"Gray6", "#2C3E50"},
      {"Gray7", "#18232E"},     {"Black", "#000000"},
  };
  // Stops the test when a colour is added without a row here, and keeps the casts below within the
  // enumeration.
  ASSERT_EQ(std::size(palette), static_cast<size_t>(PREDEFINED_COLOR_COUNT));
  for (size_t i = 0; i < std::size(palette); ++i) {
    SCOPED_TRACE(palette[i].first);
    EXPECT_EQ(TEnum<TPredefinedColor>::ToKey(static_cast<TPredefinedColor>(i)), palette[i].first);
    EXPECT_EQ(ColorToHTML(ValuesOf({std::string("C=") + palette[i].first})->ReadColor("C", clNone)), palette[i].second);
  }
}

TEST(ConfigValuesColors, WrittenAsHtmlAndNoColorAsEmptyValue) {
  auto values = ValuesOf({});
  values->WriteColor("A", RGBToColor(0x12, 0xAB, 0x00));
  values->WriteColor("B", clNone);
  EXPECT_EQ(LinesOf(values), (TLines{"A=#12AB00", "B="}));
  // The empty value reads as the caller's default, so clNone comes back just when the caller
  // passes it as the default.
  EXPECT_EQ(values->ReadColor("B", 7), 7u);
}

TEST(ConfigValuesFonts, FourKeysWithTheFontIdInFront) {
  const TFont font{"DejaVu Sans", 12, fsBold | fsItalic, RGBToColor(0xFF, 0, 0)};
  auto values = ValuesOf({});
  // The last argument decides whether the colour key is written: Title gets four keys, Body three.
  values->WriteFont("Title", font, true);
  values->WriteFont("Body", font, false);
  EXPECT_EQ(LinesOf(values), (TLines{"TitleFontName=DejaVu Sans", "TitleFontSize=12", "TitleFontStyle=BI",
                                     "TitleFontColor=#FF0000", "BodyFontName=DejaVu Sans", "BodyFontSize=12",
                                     "BodyFontStyle=BI"}));
  // Starts with four settings that differ from font, so equality afterwards proves that each of
  // them was read.
  TFont read{"Other", 8, fsUnderline, 0x00FF00};
  values->ReadFont("Title", read);
  EXPECT_EQ(read, font);
  // Without a colour key the font keeps its colour.
  TFont body{"Other", 8, 0, 0x00FF00};
  values->ReadFont("Body", body);
  EXPECT_EQ(body, (TFont{"DejaVu Sans", 12, fsBold | fsItalic, 0x00FF00}));
}

TEST(ConfigValuesFonts, EachMissingOrEmptyKeyKeepsTheCurrentSetting) {
  // A present style replaces the old one instead of adding to it: "US" drops the italic that was
  // set before. A size that is not a number leaves 10 in place, and the other keys are still read.
  struct Case {
    TLines lines;
    TFont expected;
  } cases[] = {
      {{}, {"Current", 10, fsItalic, 5}},
      {{"FontStyle="}, {"Current", 10, fsItalic, 5}},  // empty style keeps the style
      {{"FontStyle=US"}, {"Current", 10, fsUnderline | fsStrikeOut, 5}},
      {{"FontStyle=3"}, {"Current", 10, fsBold | fsItalic, 5}},  // an integer is the style bits
      {{"FontSize=abc", "FontName=Mono"}, {"Mono", 10, fsItalic, 5}},
      {{"FontName="}, {"", 10, fsItalic, 5}},  // an empty name is a value
      {{"FontColor=Black", "FontSize=20"}, {"Current", 20, fsItalic, 0}},
      {{"FontColor=nonsense"}, {"Current", 10, fsItalic, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    // Created anew for each case, since ReadFont changes the font it is given and one case would
    // otherwise carry over into the next.
    TFont font{"Current", 10, fsItalic, 5};
    ValuesOf(c.lines)->ReadFont("", font);
    EXPECT_EQ(font, c.expected);
  }
}

// ---------------------------------------------------------------- lists

TEST(ConfigValuesLists, NumberedFromZeroEndingAtTheFirstGap) {
  // Item1 is empty but present, so it counts as an entry. There is no Item3, as "item3x" is a
  // different name, and the list therefore ends before Item4.
  auto values = ValuesOf({"Item0=a", "Item1=", "Item2=c", "Item4=e", "item3x=no"});
  EXPECT_EQ(LinesOf(values->ReadList("Item")), (TLines{"a", "", "c"}));
  EXPECT_EQ(values->ReadStringArray("Item"), (TLines{"a", "", "c"}));
  EXPECT_EQ(LinesOf(values->ReadList("Missing")), TLines{});
}

TEST(ConfigValuesLists, WritingAShorterListLeavesNoStaleEntries) {
  auto values = ValuesOf({"Other=1"});
  values->WriteStringArray("File", {"a", "b", "c"});
  EXPECT_EQ(LinesOf(values), (TLines{"Other=1", "File0=a", "File1=b", "File2=c"}));
  // File2 has to go as well: entries are read up to the first gap, so a leftover File2 would come
  // back as a third entry.
  values->WriteStringArray("File", {"x", "y"});
  EXPECT_EQ(values->ReadStringArray("File"), (TLines{"x", "y"}));
  EXPECT_EQ(LinesOf(values), (TLines{"Other=1", "File0=x", "File1=y"}));

  IStringsPtr list = TStringsAdapter::Create();
  list->AddStringArray({"one"});
  values->WriteList("File", list);
  EXPECT_EQ(LinesOf(values->ReadList("File")), (TLines{"one"}));
  // A null list is written like an empty one: the numbered keys are removed, and Other, which
  // lacks the prefix, stays.
  values->WriteList("File", nullptr);
  EXPECT_EQ(LinesOf(values), (TLines{"Other=1"}));
}

TEST(ConfigValuesLists, NameValueListsStopAtTheFirstEmptyNameAndKeepTheLastValue) {
  // The name artist occurs twice: the later value %A wins but keeps the first position. Param3 is
  // empty and ends the list, so Param4 is not reached.
  auto values = ValuesOf({"Param0=artist", "Value0=%a", "Param1=title", "Value1=%t", "Param2=artist",
                          "Value2=%A", "Param3=", "Value3=ignored", "Param4=late", "Value4=x"});
  EXPECT_EQ(LinesOf(values->ReadNameValueList("Param", "Value")), (TLines{"artist=%A", "title=%t"}));

  IStringsPtr list = TStringsAdapter::Create();
  list->AddStringArray({"a=1", "b=2", "c=3"});
  auto written = ValuesOf({});
  written->WriteNameValueList("N", "V", list);
  EXPECT_EQ(LinesOf(written), (TLines{"N0=a", "V0=1", "N1=b", "V1=2", "N2=c", "V2=3"}));
  list->Delete(2);
  written->WriteNameValueList("N", "V", list);
  EXPECT_EQ(LinesOf(written->ReadNameValueList("N", "V")), (TLines{"a=1", "b=2"}));
  // Two pairs make four lines, so N2 and V2 from the longer list are gone.
  EXPECT_EQ(written->GetCount(), 4);
}

TEST(ConfigValuesPrefixedValues, ReadTakesExactCasePrefixAndWritePutsItInFront) {
  // The prefix has to match in letter case, although single names are looked up without regard to
  // it. So fontSize=9 is left out and Size comes from FontSize=10.
  auto values = ValuesOf({"FontName=Arial", "fontSize=9", "FontSize=10", "Other=1"});
  EXPECT_EQ(LinesOf(values->ReadValues("Font")), (TLines{"Name=Arial", "Size=10"}));
  EXPECT_EQ(LinesOf(values->ReadValues("")), LinesOf(values));

  auto group = ValuesOf({"A=1", "B="});
  auto target = ValuesOf({"XA=old"});
  target->WriteValues("X", group);
  EXPECT_EQ(LinesOf(target), (TLines{"XA=1", "XB="}));
  // Writing a list into itself sees only its lines from before.
  target->WriteValues("Y", target);
  // Two lines become four. If lines added during the copy were read as well, YXA would be copied
  // again as YYXA and so on.
  EXPECT_EQ(LinesOf(target), (TLines{"XA=1", "XB=", "YXA=1", "YXB="}));
}

// ---------------------------------------------------------------- sub-sections

TEST(ConfigValuesSubSections, GroupsAreNumberedUnderThePrefix) {
  IConfigValuesListPtr groups = TConfigStringListList::Create();
  groups->Add(ValuesOf({"Type=MidiCommand", "Enabled=on"}));
  groups->Add(ValuesOf({"Type=Serial"}));
  auto values = ValuesOf({"Name=x"});
  values->WriteSubSection("Remote", groups);
  // A key is built from the prefix, the number of the group, an underscore and the name inside the
  // group. Keys outside the groups, here Name, stay in front.
  EXPECT_EQ(LinesOf(values),
            (TLines{"Name=x", "Remote0_Type=MidiCommand", "Remote0_Enabled=on", "Remote1_Type=Serial"}));

  IConfigValuesListPtr read = values->ReadSubSection("Remote");
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(LinesOf(read->GetItem(0)), (TLines{"Type=MidiCommand", "Enabled=on"}));
  EXPECT_EQ(LinesOf(read->GetItem(1)), (TLines{"Type=Serial"}));
  EXPECT_EQ(read->GetItem(1)->ReadString("type", ""), "Serial");
}

TEST(ConfigValuesSubSections, ReadingStopsAtTheFirstEmptyGroupAndMatchesWholeNumbers) {
  // Remote10 does not belong to group 1, and remote1_Type fails on its letter case. "Remote1_="
  // has an empty name but still makes a line, so group 1 is not empty and reading goes on. Group 2
  // has no lines, which ends the list before Remote3.
  auto values = ValuesOf({"Remote0_Type=a", "Remote10_Type=ten", "remote1_Type=case", "Remote1_=empty name",
                          "Remote3_Type=after gap", "Remote1Type=no underscore"});
  IConfigValuesListPtr read = values->ReadSubSection("Remote");
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(LinesOf(read->GetItem(0)), (TLines{"Type=a"}));
  EXPECT_EQ(LinesOf(read->GetItem(1)), (TLines{"=empty name"}));
}

TEST(ConfigValuesSubSections, PrefixIsTakenLiterally) {
  // If the prefix were used as a search pattern, its dot would also match the x in AxB0_K.
  auto values = ValuesOf({"A.B0_K=1", "AxB0_K=2"});
  IConfigValuesListPtr read = values->ReadSubSection("A.B");
  ASSERT_EQ(read->GetCount(), 1);
  EXPECT_EQ(LinesOf(read->GetItem(0)), (TLines{"K=1"}));
}

TEST(ConfigValuesSubSections, RewritingRemovesGroupsBeyondTheNewCountAndEmptyValues) {
  IConfigValuesListPtr groups = TConfigStringListList::Create();
  for (const char* type : {"a", "b", "c"}) groups->Add(ValuesOf({std::string("Type=") + type, "Extra=1"}));
  auto values = ValuesOf({});
  values->WriteSubSection("Cmd", groups);

  // Group 2 disappears from the list, so its keys Cmd2_Type and Cmd2_Extra have to be removed from
  // the values by the next write.
  groups->Delete(2);
  groups->GetItem(0)->WriteString("Extra", "");  // "Extra=": an empty value removes the key
  // Empty values are left out here, whereas WriteValues keeps a line such as "XB=".
  values->WriteSubSection("Cmd", groups);
  EXPECT_EQ(LinesOf(values), (TLines{"Cmd0_Type=a", "Cmd1_Type=b", "Cmd1_Extra=1"}));
  EXPECT_EQ(values->ReadSubSection("Cmd")->GetCount(), 2);
}

TEST(ConfigValuesList, IndexOutsideTheListRaises) {
  IConfigValuesListPtr list = TConfigStringListList::Create();
  EXPECT_THROW(list->GetItem(0), EListError);
  EXPECT_THROW(list->First(), EListError);
  auto a = ValuesOf({"A=1"});
  auto b = ValuesOf({"B=1"});
  EXPECT_EQ(list->Add(a), 0);
  list->Insert(0, b);
  EXPECT_EQ(list->IndexOf(a), 1);
  EXPECT_EQ(list->Last(), a);
  EXPECT_EQ(list->Remove(b), 0);
  EXPECT_EQ(list->Remove(b), -1);
  // One entry is left after the removals, so position 3 lies beyond the end.
  EXPECT_THROW(list->Insert(3, b), EListError);
}

// ---------------------------------------------------------------- stored coding in files

TEST(ConfigValueCoding, MultiLineAndQuotedValues) {
  // CR LF, a bare CR and a bare LF each end a line. The lines are joined with commas after the
  // mark, and a line with a blank or a quote is put in quotes with inner quotes doubled. Reading
  // puts CR LF after each line, so "a\r\nb" comes back with an extra line end. A single-line value
  // gets outer quotes if it starts or ends with a blank or tab, or is already quoted, as reading
  // strips one pair. A lone or unclosed quote forms no pair and stays.
  struct Case {
    const char* value;
    const char* stored;
    const char* readBack;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a\r\nb", "**multiline**a,b", "a\r\nb\r\n"},
      {"x y\r\nz", "**multiline**\"x y\",z", "x y\r\nz\r\n"},
      {"a\rb\nc", "**multiline**a,b,c", "a\r\nb\r\nc\r\n"},
      {"a\nb", "**multiline**a,b", "a\r\nb\r\n"},  // a bare LF would end the line in the file
      {"say \"hi\"\r\n", "**multiline**\"say \"\"hi\"\"\"", "say \"hi\"\r\n"},
      {"\r\n", "**multiline**\"\"", "\r\n"},
      {" padded ", "\" padded \"", " padded "},
      {"tab\t", "\"tab\t\"", "tab\t"},
      {"\"quoted\"", "\"\"quoted\"\"", "\"quoted\""},
      {"\"", "\"", "\""},
      {"\"open", "\"open", "\"open"},
      {"", "", ""},
      {"in \"middle\" text", "in \"middle\" text", "in \"middle\" text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeConfigValue(c.value), c.stored);
    EXPECT_EQ(DecodeConfigValue(c.stored), c.readBack);
  }
  // Hand-edited files: one pair of outer quotes goes, the multi-line mark is case-sensitive.
  EXPECT_EQ(DecodeConfigValue("\"\"word\"\""), "\"word\"");
  EXPECT_EQ(DecodeConfigValue("**MULTILINE**a,b"), "**MULTILINE**a,b");
  // The outer quotes are removed before the mark is looked for, so a quoted multi-line value is
  // still recognised. The blank after the comma does not become part of the second line.
  EXPECT_EQ(DecodeConfigValue("\"**multiline**a, b\""), "a\r\nb\r\n");
}
