/*
 * Checks the JSON tree: its nodes, the text they write, the reader that turns text back into
 * nodes, and loading and saving through files and streams. Most tests build a tree with the Create
 * functions or JSONToPersistentStorage, change it through the object and array methods, and
 * compare its compact text with a literal. That makes the writer the measure for the other tests,
 * so its number, string and layout rules are checked first. Nodes are shared through pointers, and
 * several tests change one holder's node to see whether another holder notices.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {
namespace {

// The reader's one message for bad input: syntax errors, too deep nesting, invalid UTF-8 and empty
// input are all compared with this text.
const std::string cBadJSON = "Unexpected JSON value class";

// Only TException is caught here; an exception of an unrelated type goes on to the test framework,
// which fails the test. The message has to match as a whole. TException must be named by the
// caller, while TFunction is deduced from the argument.
template <typename TException, typename TFunction>
void ExpectError(TFunction&& iFunction, const std::string& iMessage) {
  try {
    iFunction();
    ADD_FAILURE() << "no exception, expected \"" << iMessage << "\"";
  } catch (const TException& e) {
    EXPECT_EQ(e.what(), iMessage);
  }
}

std::vector<std::string> Names(const IPersistentObjectPtr& iObject) { return iObject->GetNamesArray(); }

// ---------------------------------------------------------------------------

TEST(PersistentNumberText, GeneralFormatWith15DigitsAndFraction) {
  struct TCase {
    double Value;
    const char* Expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values are rounded to 15 significant digits first, which turns 0.1 + 0.2 into 0.3. Fixed
  // notation then serves up to 15 digits before the point: 999999999999999 stays fixed and 1E15
  // does not. On the small side 0.0001 is still fixed, while 0.00005 becomes 5E-5. The ".0" is
  // added to fixed whole numbers only, and negative zero loses its sign.
  const TCase cases[] = {
      {1, "1.0"},
      {0, "0.0"},
      {-2, "-2.0"},
      {3, "3.0"},
      {0.5, "0.5"},
      {1234.5, "1234.5"},
      {0.0001, "0.0001"},
      {-0.00012345, "-0.00012345"},
      {0.00005, "5E-5"},
      {-0.00001, "-1E-5"},
      {0.0000015, "1.5E-6"},
      {1E20, "1E20"},
      {1E15, "1E15"},
      {999999999999999.0, "999999999999999.0"},
      {-999999999999999.0, "-999999999999999.0"},
      {-1E15, "-1E15"},
      {-0.0, "0.0"},
      {-4096, "-4096.0"},
      {123456789012345.6, "123456789012346.0"},  // rounded to 15 digits, still fixed
      {1.2345678901234568E17, "1.23456789012346E17"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {-1.5E300, "-1.5E300"},
      {5E-324, "4.94065645841247E-324"},
      {nan, "NAN"},
      {inf, "INF"},
      {-inf, "-INF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(CreatePersistentNumber(c.Value)->AsJSon(false, true), c.Expected);
    EXPECT_EQ(CreatePersistentNumber(c.Value)->AsJSon(true, false), c.Expected);
  }
}

// Without the fraction a whole number stays "1" and gets no ".0". The second argument replaces the
// decimal point, also in front of an exponent.
TEST(PersistentNumberText, GeneralFormatWithoutFractionForTexts) {
  EXPECT_EQ(FloatToStrGeneral(1.0), "1");
  EXPECT_EQ(FloatToStrGeneral(-2.25, ","), "-2,25");
  EXPECT_EQ(FloatToStrGeneral(1.5E-6, ","), "1,5E-6");
}

TEST(PersistentNumberRounding, HalvesGoToEvenNeighbour) {
  struct TCase {
    double Value;
    int64_t Expected;
  };
  // A half goes to the even side, so 2.5 gives 2 but 3.5 gives 4. Values beyond the range of
  // int64_t stop at its ends, and NaN gives 0, so no input reaches a plain cast whose result would
  // be undefined.
  const TCase cases[] = {
      {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},   {-0.5, 0},  {2.4, 2},
      {2.6, 3},   {-2.6, -3}, {7, 7},     {1E30, std::numeric_limits<int64_t>::max()},
      {-1E30, std::numeric_limits<int64_t>::min()}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(CreatePersistentNumber(c.Value)->GetIntValue(), c.Expected);
  }
}

// ---------------------------------------------------------------------------

TEST(PersistentStringText, EscapesPerUTF16CodeUnit) {
  using namespace std::string_literals;
  struct TCase {
    std::string Value;
    std::string Escaped;
    std::string Unescaped;
  };
  // The s suffix keeps the zero byte, where a plain literal would end the std::string at once.
  // "a\xFF" and "b" are separate literals because the b would otherwise be read as another hex
  // digit. Quotes, backslashes and the five short escapes are written in both modes; the flag
  // decides about other control characters and everything from U+0080 on. The emoji is U+1F600:
  // less 0x10000 that is 0xF600, whose upper ten bits give D83D and lower ten DE00.
  const TCase cases[] = {
      {"a/b\"\xC3\xA9", R"("a/b\"\u00E9")", "\"a/b\\\"\xC3\xA9\""},
      {"back\\slash", R"("back\\slash")", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {"\x00\x01\x1F"s, R"("\u0000\u0001\u001F")", "\"\x00\x01\x1F\""s},  // raw when unescaped
      {"\x7F", "\"\x7F\"", "\"\x7F\""},
      {"\xC2\x80", R"("\u0080")", "\"\xC2\x80\""},
      {"\xE2\x82\xAC", R"("\u20AC")", "\"\xE2\x82\xAC\""},               // euro sign
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},  // emoji: surrogate pair
      {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")", "\"\xF4\x8F\xBF\xBF\""},  // last code point
      {"a\xFF" "b", R"("a\uFFFDb")", "\"a\xFF" "b\""},                    // malformed byte
      {"", R"("")", R"("")"},
      // Runs that need nothing between those that do, at either end.
      {"Morning \"News\"\tat ten \xC3\xA9t\xC3\xA9 \x01 done", R"("Morning \"News\"\tat ten \u00E9t\u00E9 \u0001 done")",
       "\"Morning \\\"News\\\"\\tat ten \xC3\xA9t\xC3\xA9 \x01 done\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Escaped);
    auto node = CreatePersistentString(c.Value);
    // Indentation concerns containers alone, so each pair of calls that differs in the first
    // argument must agree.
    EXPECT_EQ(node->AsJSon(false, true), c.Escaped);
    EXPECT_EQ(node->AsJSon(true, true), c.Escaped);
    EXPECT_EQ(node->AsJSon(false, false), c.Unescaped);
    EXPECT_EQ(node->AsJSon(true, false), c.Unescaped);
  }
}

// ---------------------------------------------------------------------------

class PersistentJSONLayout : public ::testing::Test {
protected:
  // Made anew for each test, as the framework builds a fresh fixture every time, so no test sees
  // another's changes.
  IPersistentObjectPtr fTree = CreatePersistentObject();
  void SetUp() override {
    // The setters return the object itself and can be chained, whereas CreateArray and
    // CreateObject return the new child. The tree has a non-ASCII name as well as a non-ASCII
    // value, since both go through escaping, and empty containers at two depths.
    fTree->SetNumber("a", 1)->SetString("t\xC3\xA9xt", "x/\xC3\xA9");
    auto list = fTree->CreateArray("b");
    list->AddBoolean(true);
    list->Add(CreatePersistentNull());
    list->AddObject()->SetNumber("n", -0.5);
    list->Add(CreatePersistentArray());
    fTree->CreateObject("e");
  }
};

TEST_F(PersistentJSONLayout, CompactForms) {
  EXPECT_EQ(fTree->AsJSon(false, true),
            R"({"a":1.0,"t\u00E9xt":"x/\u00E9","b":[true,null,{"n":-0.5},[]],"e":{}})");
  EXPECT_EQ(fTree->AsJSon(false, false),
            "{\"a\":1.0,\"t\xC3\xA9xt\":\"x/\xC3\xA9\",\"b\":[true,null,{\"n\":-0.5},[]],\"e\":{}}");
}

TEST_F(PersistentJSONLayout, IndentedForms) {
  // Lines end in CR LF on every system and each level adds two spaces. An empty container still
  // puts its closing bracket on a line of its own, and nothing follows the last bracket.
  const std::string expected =
      "{\r\n"
      "  \"a\": 1.0,\r\n"
      "  \"t\\u00E9xt\": \"x/\\u00E9\",\r\n"
      "  \"b\": [\r\n"
      "    true,\r\n"
      "    null,\r\n"
      "    {\r\n"
      "      \"n\": -0.5\r\n"
      "    },\r\n"
      "    [\r\n"
      "    ]\r\n"
      "  ],\r\n"
      "  \"e\": {\r\n"
      "  }\r\n"
      "}";
  EXPECT_EQ(fTree->AsJSon(true, true), expected);
  std::string unescaped = expected;
  for (std::string escape : {"t\\u00E9xt", "x/\\u00E9"}) {
    std::string raw = escape;
    raw.replace(raw.find("\\u00E9"), 6, "\xC3\xA9");
    unescaped.replace(unescaped.find(escape), escape.size(), raw);
  }
  EXPECT_EQ(fTree->AsJSon(true, false), unescaped);
}

TEST(PersistentJSONLayoutSmall, NestedArrayAndEmptyTopLevel) {
  auto tree = CreatePersistentObject()->SetNumber("a", 1);
  tree->CreateArray("b")->AddBoolean(true);
  EXPECT_EQ(tree->AsJSon(true, true), "{\r\n  \"a\": 1.0,\r\n  \"b\": [\r\n    true\r\n  ]\r\n}");
  EXPECT_EQ(CreatePersistentObject()->AsJSon(true, true), "{\r\n}");
  EXPECT_EQ(CreatePersistentArray()->AsJSon(true, true), "[\r\n]");
  // A value that is no container is a complete text by itself and has no line breaks.
  EXPECT_EQ(CreatePersistentBoolean(false)->AsJSon(true, true), "false");
}

// ---------------------------------------------------------------------------

TEST(PersistentJSONRead, RoundTripKeepsOrderNumbersAndText) {
  // These texts are already in the form the writer produces, with 1.0 instead of 1, upper-case hex
  // digits and no spaces. Only then can the output be compared with the input character by
  // character.
  const char* texts[] = {
      R"({"b":1.0,"a":[1.5,-2.0,1E20,5E-5,"x\"y\\z\u00E9\uD83D\uDE00/",true,false,null,{},[]],"c":{"d":[],"Z":"\u001F"}})",
      R"([])",
      R"("just a string")",
      R"(-0.25)",
      R"(null)",
      R"({"":{"":""}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    IPersistentStoragePtr tree = JSONToPersistentStorage(text);
    EXPECT_EQ(tree->AsJSon(false, true), text);
    // and through the indented file form back to the same tree
    IPersistentStoragePtr again = JSONToPersistentStorage(tree->AsJSon(true, true));
    EXPECT_TRUE(again->Equals(tree));
    EXPECT_EQ(again->AsJSon(false, true), text);
  }
}

TEST(PersistentJSONRead, ResolvesEscapesIntoUTF8) {
  // The lower-case hex digits and the \/ are accepted on reading but not kept: the tree holds
  // UTF-8, and the writer puts out a plain slash. Member names are resolved in the same way as
  // values.
  auto tree = JSONToPersistentStorage(R"({"k\u00e9y":"\ud83d\ude00 \t\/ \u20ac"})")->AsObject();
  EXPECT_EQ(tree->GetNamesArray(), std::vector<std::string>{"k\xC3\xA9y"});
  EXPECT_EQ(tree->FindString("k\xC3\xA9y", ""), "\xF0\x9F\x98\x80 \t/ \xE2\x82\xAC");
  EXPECT_EQ(tree->AsJSon(false, false), "{\"k\xC3\xA9y\":\"\xF0\x9F\x98\x80 \\t/ \xE2\x82\xAC\"}");
}

TEST(PersistentJSONRead, NumbersBecomeDoubles) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, 2^53.
  // 18446744073709551615 is 2^64 - 1 and rounds up to 2^64. 1E400 is too large for a double and
  // becomes infinity instead of an error.
  auto list = JSONToPersistentStorage("[3, 9007199254740993, 18446744073709551615, -1e-2, 1E400]")->AsArray();
  EXPECT_EQ(list->GetItem(0)->AsJSon(false, true), "3.0");
  EXPECT_EQ(list->GetItem(1)->AsNumber()->GetValue(), 9007199254740992.0);  // beyond 2^53: precision lost
  EXPECT_EQ(list->GetItem(2)->AsNumber()->GetValue(), 18446744073709551616.0);
  EXPECT_EQ(list->GetItem(3)->AsNumber()->GetValue(), -0.01);
  EXPECT_TRUE(std::isinf(list->GetItem(4)->AsNumber()->GetValue()));
}

TEST(PersistentJSONRead, RepeatedNameKeepsFirstPlaceAndLastValue) {
  auto tree = JSONToPersistentStorage(R"({"x":1,"y":true,"x":2})")->AsObject();
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(tree->GetValue("x")->AsNumber()->GetValue(), 2.0);
  EXPECT_EQ(tree->AsJSon(false, true), R"({"x":2.0,"y":true})");
}

TEST(PersistentJSONRead, MalformedTextRaisesOneError) {
  // Besides cut-off texts, the list holds things a lenient reader would let pass: trailing commas,
  // single quotes, comments, leading zeros and a second value after the first. NAN and -INF are
  // refused although the writer produces them, so a tree with such a number cannot be read back.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      R"({"a":)",
      R"({"a":1)",
      "[1,2",
      "[1,]",
      R"({"a":1,})",
      R"({"a" 1})",
      R"({a:1})",
      "nul",
      "tru",
      "garbage",
      "'a'",
      "1 2",
      "{} x",
      "[1]]",
      "\"abc",
      R"("\x")",
      R"("\u12")",
      "\"a\xFF\"",  // invalid UTF-8
      "[1 /* comment */]",
      "NAN",
      "-INF",
      "01",
      std::string(100000, '['),                                     // hostile nesting
      std::string(1001, '[') + std::string(1001, ']'),
  };
  for (const std::string& text : cases) {
    // Cut to 40 characters, or the row of 100000 brackets would flood the failure message.
    SCOPED_TRACE(text.substr(0, 40));
    ExpectError<EJSONError>([&] { JSONToPersistentStorage(text); }, cBadJSON);
  }
}

TEST(PersistentJSONRead, ReasonableNestingIsAccepted) {
  // Stays well below the refused depth of 1001 in the test above, so the limit has to lie between
  // the two.
  const int depth = 500;
  auto tree = JSONToPersistentStorage(std::string(depth, '[') + std::string(depth, ']'));
  int levels = 1;
  // Counting starts at 1 for the outermost array and ends at the innermost one, which has no
  // members. Each step goes through AsArray, so a level of another kind would raise.
  for (auto node = tree->AsArray(); node->GetCount() > 0; node = node->GetItem(0)->AsArray()) ++levels;
  EXPECT_EQ(levels, depth);
}

// ---------------------------------------------------------------------------

TEST(PersistentObjectMembers, OrderOfFirstInsertionAndCaseSensitiveNames) {
  auto tree = CreatePersistentObject();
  tree->SetNumber("b", 1)->SetNumber("a", 2)->SetNumber("b", 3);
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(tree->AsJSon(false, true), R"({"b":3.0,"a":2.0})");
  // Starts with an entry to show that GetNames replaces the content of the vector and does not
  // append to it.
  std::vector<std::string> names{"stale"};
  tree->GetNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));

  tree->SetString("Key", "upper")->SetString("key", "lower");
  // Four members: b, a, Key and key. Deleting "key" afterwards must leave "Key" alone, and
  // deleting an unknown name does nothing.
  EXPECT_EQ(tree->GetCount(), 4);
  tree->DeleteValue("key");
  tree->DeleteValue("missing");
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"b", "a", "Key"}));
  EXPECT_EQ(tree->FindString("Key", ""), "upper");
  EXPECT_FALSE(tree->HasName("key"));
  // a deleted name that comes back goes to the end
  tree->SetNull("b");
  tree->DeleteValue("b");
  tree->SetBoolean("b", true);
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"a", "Key", "b"}));
}

TEST(PersistentObjectMembers, LookupsAndTheirDefaults) {
  auto tree = JSONToPersistentStorage(R"({"n":2.5,"s":"text","f":false,"o":{"x":1},"l":[1]})")->AsObject();
  // A Find method treats a member of the wrong kind like a missing one and returns the default.
  // The exceptions are between numbers: FindInteger rounds 2.5 to the even 2, and FindString turns
  // a number into text. A boolean is converted to neither.
  EXPECT_EQ(tree->FindNumber("n", -1), 2.5);
  EXPECT_EQ(tree->FindNumber("s", -1), -1);
  EXPECT_EQ(tree->FindInteger("n", -1), 2);
  EXPECT_EQ(tree->FindInteger("f", -1), -1);
  EXPECT_EQ(tree->FindString("s", "d"), "text");
  EXPECT_EQ(tree->FindString("n", "d"), "2.5");  // a number as text (C locale here)
  EXPECT_EQ(tree->FindString("f", "d"), "d");
  EXPECT_EQ(tree->FindBoolean("f", true), false);
  EXPECT_EQ(tree->FindBoolean("missing", true), true);
  EXPECT_EQ(tree->FindValue("missing"), nullptr);

  // Starts with a real array to show that a failed FindArray resets the variable to null, so the
  // caller cannot go on with an old value.
  IPersistentArrayPtr list = CreatePersistentArray();
  EXPECT_FALSE(tree->FindArray("o", list));
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(tree->FindArray("l", list));
  EXPECT_EQ(list->GetCount(), 1);
  IPersistentObjectPtr object;
  EXPECT_TRUE(tree->FindObject("o", object));
  EXPECT_EQ(object->FindNumber("x", 0), 1);

  // Filled beforehand for the same reason: TryGetValue must clear it when the name is missing.
  IPersistentStoragePtr value = CreatePersistentNull();
  EXPECT_FALSE(tree->TryGetValue("missing", value));
  EXPECT_EQ(value, nullptr);
  EXPECT_TRUE(tree->TryGetValue("s", value));
  EXPECT_EQ(value->AsString()->GetValue(), "text");

  // the order of GetValues is not promised; the member nodes themselves are
  auto values = tree->GetValues();
  ASSERT_EQ(values->GetCount(), 5);
  for (const std::string& name : tree->GetNamesArray()) {
    SCOPED_TRACE(name);
    int found = 0;
    // Compares the pointers, not the contents, so GetValues has to hand out the very nodes of the
    // object. Exactly one hit per name, with the count of 5, rules out copies and repeats.
    for (IPersistentStoragePtr item : *values) found += item == tree->GetValue(name) ? 1 : 0;
    EXPECT_EQ(found, 1);
  }
}

TEST(PersistentObjectMembers, FindOrCreateReplacesInPlaceAndOrEmptyStaysDetached) {
  auto tree = CreatePersistentObject()->SetNumber("a", 1)->SetNumber("b", 2);
  auto created = tree->FindOrCreateObject("a");  // a number: replaced in its place
  created->SetBoolean("x", true);
  EXPECT_EQ(tree->AsJSon(false, true), R"({"a":{"x":true},"b":2.0})");
  // The second call finds an object and returns the same node, so what was put into it stays.
  EXPECT_EQ(tree->FindOrCreateObject("a"), created);
  auto list = tree->FindOrCreateArray("c");
  list->AddNumber(1);
  EXPECT_EQ(tree->FindOrCreateArray("c"), list);

  // "b" is a number, so the caller gets a new empty object that belongs to no tree. Writing to it
  // has no effect on "b", unlike with FindOrCreateObject. The same holds for the array under the
  // missing name.
  auto detached = tree->FindObjectOrEmpty("b");
  detached->SetNull("y");
  auto detachedList = tree->FindArrayOrEmpty("missing");
  detachedList->AddNumber(5);
  EXPECT_EQ(tree->AsJSon(false, true), R"({"a":{"x":true},"b":2.0,"c":[1.0]})");
  EXPECT_EQ(tree->FindObjectOrEmpty("a"), created);
}

TEST(PersistentObjectMembers, DefaultSettersLeaveObjectUntouched) {
  auto tree = CreatePersistentObject();
  // The arguments are name, value and default. When the last two are equal nothing is written,
  // which keeps members at their default out of the saved text.
  tree->SetStringDef("s", "x", "x")->SetNumberDef("n", 0, 0)->SetBooleanDef("f", true, true);
  EXPECT_EQ(tree->GetCount(), 0);
  tree->SetStringDef("s", "y", "x")->SetNumberDef("n", 1, 0)->SetBooleanDef("f", false, true);
  EXPECT_EQ(tree->AsJSon(false, true), R"({"s":"y","n":1.0,"f":false})");
  tree->SetStringDef("s", "x", "x");  // equal to the default: the old value stays
  tree->SetStringDef("s", "X", "x");  // case counts
  EXPECT_EQ(tree->FindString("s", ""), "X");
}

// Empty means a container without members. The empty string, the zero and the null are values and
// go in, and "list" goes in because the null inside counts as a member.
TEST(PersistentObjectMembers, AddIfNotEmptySkipsEmptyContainersOnly) {
  auto tree = CreatePersistentObject();
  tree->AddIfNotEmpty("o", CreatePersistentObject());
  tree->AddIfNotEmpty("l", CreatePersistentArray());
  tree->AddIfNotEmpty("s", CreatePersistentString(""));
  tree->AddIfNotEmpty("z", CreatePersistentNumber(0));
  auto list = CreatePersistentArray();
  list->AddIfNotEmpty(CreatePersistentObject());
  list->AddIfNotEmpty(CreatePersistentNull());
  tree->AddIfNotEmpty("list", list);
  EXPECT_EQ(tree->AsJSon(false, true), R"({"s":"","z":0.0,"list":[null]})");
}

TEST(PersistentObjectMembers, MergeSharesNodesInMemberOrder) {
  auto target = CreatePersistentObject()->SetNumber("a", 1)->SetNumber("b", 2);
  // "a" exists in the target, so it takes the value 4 but keeps its first place; "c" and "d"
  // follow in the order of the source.
  auto source = CreatePersistentObject()->SetNumber("c", 3)->SetNumber("a", 4);
  auto shared = source->CreateArray("d");
  EXPECT_EQ(target->Merge(source), target);
  EXPECT_EQ(target->AsJSon(false, true), R"({"a":4.0,"b":2.0,"c":3.0,"d":[]})");
  // Added after the merge and through the source's array, yet it shows in the target: Merge passes
  // on the node itself, not a copy.
  shared->AddNumber(9);
  EXPECT_EQ(target->AsJSon(false, true), R"({"a":4.0,"b":2.0,"c":3.0,"d":[9.0]})");
  // Here the list being read is also the list being written, which must neither loop nor add
  // members.
  target->Merge(target);
  EXPECT_EQ(target->GetCount(), 4);
}

// ---------------------------------------------------------------------------

// An object that grows past a few dozen members and shrinks again answers as
// a plain list of its members would after every step: order of first
// insertion, a replaced value kept in its place, the places after a deleted
// member closed up, clones and merges whole.
TEST(PersistentObjectMembers, LongObjectsAgreeWithTheirMembersAfterEveryStep) {
  IPersistentObjectPtr object = CreatePersistentObject();
  // The reference: a plain list searched from the front, simple enough to be right by inspection.
  // Its pairs hold numbers only, so each check needs an object whose members are all numbers.
  std::vector<std::pair<std::string, double>> model;
  // Compares the object with the whole model, both by name and in order. The ASSERT checks need a
  // function without a result and leave only this lambda, so the test goes on with the next step
  // after a failure.
  auto check = [&](const std::string& iStep) {
    SCOPED_TRACE(iStep);
    ASSERT_EQ(object->GetCount(), static_cast<int>(model.size()));
    std::vector<std::string> names;
    for (const auto& [name, value] : model) {
      names.push_back(name);
      ASSERT_TRUE(object->HasName(name)) << name;
      // The default of -1 is a value that no step stores, so a failed lookup cannot pass for a
      // found one.
      ASSERT_EQ(object->FindNumber(name, -1), value) << name;
    }
    ASSERT_EQ(object->GetNamesArray(), names);
    EXPECT_FALSE(object->HasName("m999"));
  };
  // Changes the object and the model alike: a known name gets its value replaced in place, a new
  // one goes to the end.
  auto set = [&](int iName, double iValue) {
    const std::string name = "m" + std::to_string(iName);
    object->SetNumber(name, iValue);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& iMember) { return iMember.first == name; });
    if (it == model.end()) model.emplace_back(name, iValue);
    else it->second = iValue;
  };
  auto erase = [&](int iName) {
    const std::string name = "m" + std::to_string(iName);
    object->DeleteValue(name);
    std::erase_if(model, [&](const auto& iMember) { return iMember.first == name; });
  };
  // Grows one member at a time past any index, values replaced on the way.
  for (int i = 0; i < 40; ++i) {
    set(i, i);
    // Every third step also replaces an older member; at i = 6, for example, m3 becomes 106. A
    // replacement must not move the member.
    if (i % 3 == 0) set(i / 2, 100 + i);
    check("grown to " + std::to_string(i));
  }
  // Shrinks from the middle and the ends to a few, and grows again.
  for (int i : {20, 0, 39, 5, 6, 7, 30, 31, 32, 33, 34, 35, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
    // Removes 25 of the 40 and leaves m17 to m19, m21 to m29 and m36 to m38. The clone below needs
    // m17 and m18, so they must not be deleted here.
    erase(i);
    check("without m" + std::to_string(i));
  }
  for (int i = 40; i < 60; ++i) {
    set(i, -i);
    check("grown again to " + std::to_string(i));
  }
  // A clone has the same members and goes its own way.
  IPersistentObjectPtr clone = object->Clone()->AsObject();
  // A clone shares its member nodes, but SetNumber puts a new node in the place of the old one, so
  // the original keeps its m17.
  clone->SetNumber("m17", 0.5)->SetNumber("clone only", 1);
  clone->DeleteValue("m18");
  check("after its clone changed");
  // One member was added and one deleted, so the two counts are equal again.
  EXPECT_EQ(clone->GetCount(), object->GetCount());
  EXPECT_EQ(clone->FindNumber("m17", -1), 0.5);
  // A merge replaces members in place and adds the new ones in order.
  object->Merge(clone);
  // Only m17 differs among the shared names. m18 is gone from the clone but stays in the model,
  // because a merge removes nothing from its target.
  for (auto& [name, value] : model)
    if (name == "m17") value = 0.5;
  model.emplace_back("clone only", 1);
  check("after the merge");
  // Truncating drops the empty containers among many members.
  object->CreateArray("empty one");
  object->CreateObject("full")->SetBoolean("x", true);
  object->Truncate();
  EXPECT_FALSE(object->HasName("empty one"));
  EXPECT_TRUE(object->HasName("full"));
  // Has to go before the last check, since the model knows nothing of a member that is an object.
  object->DeleteValue("full");
  check("after truncating");
}

TEST(PersistentTruncate, ArrayFromEndAndObjectOneLevel) {
  auto list = CreatePersistentArray();
  list->Add(CreatePersistentObject());
  list->AddNumber(1);
  list->Add(CreatePersistentArray());
  list->Add(CreatePersistentObject());
  // Works from the end and stops at the first member that is not empty. The last two go, the 1
  // stops it, and the empty object in front stays, so the positions of the members that remain do
  // not change.
  list->Truncate();
  EXPECT_EQ(list->AsJSon(false, true), "[{},1.0]");

  auto tree = CreatePersistentObject();
  tree->CreateObject("a");
  tree->CreateObject("b")->CreateObject("inner");
  tree->SetString("c", "");
  tree->CreateArray("d");
  // In an object every empty member goes, wherever it stands, but only at this level. "b" holds
  // the empty "inner" and therefore counts as filled.
  tree->Truncate();
  EXPECT_EQ(tree->AsJSon(false, true), R"({"b":{"inner":{}},"c":""})");
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"b", "c"}));

  // Taking "inner" away makes "b" empty, but it is not removed along with it; that needs its own
  // call on the parent, as below.
  tree->GetValue("b")->AsObject()->TruncateValue("inner");
  tree->TruncateValue("c");  // not empty: stays
  tree->TruncateValue("missing");
  EXPECT_EQ(tree->AsJSon(false, true), R"({"b":{},"c":""})");
  tree->TruncateValue("b");
  EXPECT_EQ(tree->AsJSon(false, true), R"({"c":""})");
}

TEST(PersistentEmptiness, OnlyMemberlessContainersAreEmpty) {
  EXPECT_TRUE(CreatePersistentArray()->IsEmpty());
  EXPECT_TRUE(CreatePersistentObject()->IsEmpty());
  EXPECT_FALSE(CreatePersistentString("")->IsEmpty());
  EXPECT_FALSE(CreatePersistentNumber(0)->IsEmpty());
  EXPECT_FALSE(CreatePersistentNull()->IsEmpty());
  EXPECT_FALSE(CreatePersistentBoolean(false)->IsEmpty());
  // A member that is null is still a member.
  EXPECT_FALSE(CreatePersistentObject()->SetNull("x")->IsEmpty());
}

// ---------------------------------------------------------------------------

TEST(PersistentClone, LeavesAreCopiedContainersShareMembers) {
  auto source = JSONToPersistentStorage(R"({"n":1,"list":[1],"o":{}})")->AsObject();
  auto copy = source->Clone()->AsObject();
  EXPECT_NE(copy, source);
  EXPECT_EQ(Names(copy), Names(source));
  copy->GetValue("list")->AsArray()->AddNumber(2);  // a shared member
  // SetValue changes the node, which both objects hold, whereas SetString and DeleteValue change
  // the copy's own list of members. That is why the source shows the 5 but neither the new name
  // nor the loss of "o".
  copy->GetValue("n")->AsNumber()->SetValue(5);     // also shared: the member itself is not cloned
  copy->SetString("new", "only in the copy");
  copy->DeleteValue("o");
  EXPECT_EQ(source->AsJSon(false, true), R"({"n":5.0,"list":[1.0,2.0],"o":{}})");
  EXPECT_EQ(copy->AsJSon(false, true), R"({"n":5.0,"list":[1.0,2.0],"new":"only in the copy"})");

  auto number = CreatePersistentNumber(1);
  // A leaf has no members to share, so its clone carries a value of its own.
  auto numberCopy = number->Clone()->AsNumber();
  numberCopy->SetValue(2);
  EXPECT_EQ(number->GetValue(), 1);
  auto text = CreatePersistentString("a");
  text->Clone()->AsString()->SetValue("b");
  EXPECT_EQ(text->GetValue(), "a");
  auto flag = CreatePersistentBoolean(true);
  EXPECT_TRUE(flag->Clone()->Equals(flag));
  EXPECT_EQ(CreatePersistentNull()->Clone()->GetType(), ptNull);

  auto list = CreatePersistentArray();
  auto member = list->AddObject();
  auto listCopy = list->Clone()->AsArray();
  listCopy->AddNumber(1);
  EXPECT_EQ(list->GetCount(), 1);
  // The same node, not an equal one: an array's clone copies the list and shares what is in it.
  EXPECT_EQ(listCopy->GetItem(0), member);
}

TEST(PersistentEquals, KindsValuesAndOrder) {
  struct TCase {
    const char* Left;
    const char* Right;
    bool Expected;
  };
  // The order of members does not count in objects but does in arrays. Numbers are compared by
  // value, so 1 equals 1.0, yet a number never equals a string with the same characters.
  const TCase cases[] = {
      {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"b":2})", R"({"a":1})", false},
      {R"({"a":1})", R"({"A":1})", false},
      {R"({"a":{"x":[1,2]}})", R"({"a":{"x":[1,2.0]}})", true},
      {R"({"a":{"x":[1,2]}})", R"({"a":{"x":[1,3]}})", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2,3]", false},
      {"[]", "{}", false},
      {"1", "\"1\"", false},
      {"1", "1.0", true},
      {"\"abc\"", "\"ABC\"", false},
      {"null", "null", true},
      {"null", "false", false},
      {"true", "true", true},
      {"true", "false", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Left) + " vs " + c.Right);
    auto left = JSONToPersistentStorage(c.Left), right = JSONToPersistentStorage(c.Right);
    // Asked in both directions, because a comparison that walks only through the left side's
    // members would call {"a":1} equal to an object that also has "b".
    EXPECT_EQ(left->Equals(right), c.Expected);
    EXPECT_EQ(right->Equals(left), c.Expected);
  }
  EXPECT_FALSE(CreatePersistentNull()->Equals(nullptr));
}

TEST(PersistentKinds, NarrowingToAnotherKindIsRefused) {
  // Held as the general type, so that AsNumber has to find the kind at run time. A wrong kind
  // raises instead of returning null, which is why calls can be chained without a check in
  // between.
  IPersistentStoragePtr number = CreatePersistentNumber(1);
  EXPECT_EQ(number->AsNumber()->GetValue(), 1);
  ExpectError<EIntfCastError>([&] { number->AsArray(); }, "Interface not supported");
  ExpectError<EIntfCastError>([&] { number->AsString(); }, "Interface not supported");
  ExpectError<EIntfCastError>([] { CreatePersistentArray()->AsObject(); }, "Interface not supported");
  ExpectError<EIntfCastError>([] { CreatePersistentObject()->AsNull(); }, "Interface not supported");
  ExpectError<EIntfCastError>([] { CreatePersistentNull()->AsBoolean(); }, "Interface not supported");
  IPersistentStoragePtr object = CreatePersistentObject();
  // AsObject returns another view of the same node and no wrapper, so changes through it reach the
  // original.
  EXPECT_EQ(object->AsObject().get(), dynamic_cast<IPersistentObject*>(object.get()));
  EXPECT_EQ(object->CreateArray()->GetType(), ptArray);
  EXPECT_EQ(object->CreateObject()->GetCount(), 0);
  EXPECT_EQ(object->AsObject()->GetCount(), 0);  // neither attached
}

TEST(PersistentKinds, MissingNameAndBadIndexRaise) {
  auto tree = CreatePersistentObject()->SetNull("here");
  ExpectError<EListError>([&] { tree->GetValue("there"); }, "No such item: there");
  auto list = CreatePersistentArray();
  list->AddNumber(1);
  // One below the range, the first index past the end, and one far beyond. With a single member
  // the only valid index is 0.
  for (int index : {-1, 1, 100}) {
    SCOPED_TRACE(index);
    ExpectError<EArgumentOutOfRange>([&] { list->GetItem(index); }, "Argument out of range");
    ExpectError<EArgumentOutOfRange>([&] { list->Delete(index); }, "Argument out of range");
  }
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_THROW(list->Add(nullptr), EAssertionFailed);
  EXPECT_THROW(tree->Add("x", nullptr), EAssertionFailed);
  // The refused null must not leave an entry behind, neither in the array nor as a name in the
  // object.
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(tree->GetCount(), 1);
}

// ---------------------------------------------------------------------------

std::vector<double> Numbers(const IPersistentArrayPtr& iList) {
  std::vector<double> result;
  // Raises for a member that is no number, so it fits only arrays made of numbers.
  for (IPersistentStoragePtr item : *iList) result.push_back(item->AsNumber()->GetValue());
  return result;
}

TEST(PersistentArrayMembers, AddDeleteClearAndSort) {
  auto list = JSONToPersistentStorage("[5,1,4,2,3]")->AsArray();
  list->Delete(0);
  EXPECT_EQ(Numbers(list), (std::vector<double>{1, 4, 2, 3}));
  // Answers with a negative number, zero or a positive one, so negating the result reverses the
  // order. AsNumber raises for other kinds, which the failing sort below makes use of.
  auto byValue = [](const IPersistentStoragePtr& a, const IPersistentStoragePtr& b) {
    double x = a->AsNumber()->GetValue(), y = b->AsNumber()->GetValue();
    return x < y ? -1 : x > y ? 1 : 0;
  };
  list->Sort(byValue);
  EXPECT_EQ(Numbers(list), (std::vector<double>{1, 2, 3, 4}));
  list->Sort([&](const IPersistentStoragePtr& a, const IPersistentStoragePtr& b) { return -byValue(a, b); });
  EXPECT_EQ(Numbers(list), (std::vector<double>{4, 3, 2, 1}));

  // a comparison that fails leaves the array as it was
  list->AddString("not a number");
  // The exception of the comparison reaches the caller. The text after it shows the old order, so
  // a sort must not leave its work half done in the array.
  EXPECT_THROW(list->Sort(byValue), EIntfCastError);
  EXPECT_EQ(list->AsJSon(false, true), R"([4.0,3.0,2.0,1.0,"not a number"])");

  list->Clear();
  EXPECT_TRUE(list->IsEmpty());
  // The Add methods return the new member, not the array, so these calls cannot be chained like
  // the setters of an object.
  EXPECT_EQ(list->AddString("s")->GetValue(), "s");
  EXPECT_EQ(list->AddBoolean(true)->GetValue(), true);
  list->AddObject()->SetNumber("x", 1);
  EXPECT_EQ(list->AsJSon(false, true), R"(["s",true,{"x":1.0}])");
}

TEST(PersistentArrayMembers, EnumeratorReadsCountOnEveryStep) {
  auto list = JSONToPersistentStorage("[1,2]")->AsArray();
  auto enumerator = list->GetEnumerator();
  std::vector<double> seen;
  // The enumerator starts in front of the first member, so MoveNext has to come before the first
  // GetCurrent.
  while (enumerator->MoveNext()) {
    seen.push_back(enumerator->GetCurrent()->AsNumber()->GetValue());
    if (seen.size() == 1) list->AddNumber(3);  // seen, because the count is read anew
  }
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(enumerator->MoveNext());
  // Past the end there is no current member, and asking for one raises the same error as a bad
  // index in GetItem.
  EXPECT_THROW(enumerator->GetCurrent(), EArgumentOutOfRange);
  EXPECT_FALSE(CreatePersistentArray()->GetEnumerator()->MoveNext());
}

TEST(PersistentArrayMembers, RangeForStopsWhenMembersAreDeleted) {
  auto list = JSONToPersistentStorage("[1,2,3,4]")->AsArray();
  std::vector<double> seen;
  for (IPersistentStoragePtr item : *list) {
    seen.push_back(item->AsNumber()->GetValue());
    // At the first member the 4 is deleted and at the second the 3, which leaves two members. The
    // loop has then seen both and must end there, although the array had four when it began.
    if (list->GetCount() > 2) list->Delete(list->GetCount() - 1);
  }
  EXPECT_EQ(seen, (std::vector<double>{1, 2}));
}

// ---------------------------------------------------------------------------

class PersistentFiles : public ::testing::Test {
protected:
  std::filesystem::path fFolder;

  void SetUp() override {
    // The process number and the test's name keep tests apart that run at the same time in
    // different processes.
    fFolder = std::filesystem::temp_directory_path() /
              ("skarvel_json_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process number may have left, since some tests
    // compare the whole content of the folder.
    std::filesystem::remove_all(fFolder);
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }

  static std::string ReadAll(const std::filesystem::path& iPath) {
    // Binary, so that line ends and a byte order mark are compared as they are in the file.
    std::ifstream in(iPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> FolderContent() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(fFolder)) result.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(result.begin(), result.end());
    return result;
  }
  static IPersistentObjectPtr Sample() {
    // Brings together what could get lost on the way to disk and back: member order, a letter and
    // an emoji beyond ASCII, a null, and a number with an exponent.
    return JSONToPersistentStorage(R"({"z":1,"name":"caf\u00E9 \uD83D\uDE00","list":[true,null,{"x":-1.5E-6}]})")
        ->AsObject();
  }
};

TEST_F(PersistentFiles, SaveWritesIndentedEscapedTextAndReadsItBack) {
  auto tree = Sample();
  std::string filename = (fFolder / "tree.json").string();
  tree->Save(filename);
  EXPECT_EQ(ReadAll(filename), tree->AsJSon(true, true));  // no byte order mark
  auto loaded = JSONFileToPersistentStorage(filename);
  EXPECT_TRUE(loaded->Equals(tree));
  EXPECT_EQ(loaded->AsJSon(false, true), tree->AsJSon(false, true));
}

TEST_F(PersistentFiles, SaveReplacesAnExistingFileWithoutLeftovers) {
  std::string filename = (fFolder / "tree.json").string();
  { std::ofstream(filename) << "a much longer old content that must disappear entirely"; }
  // The stream above lives in a block of its own, so the old content is written and closed before
  // Save starts.
  CreatePersistentArray()->Save(filename);
  EXPECT_EQ(ReadAll(filename), "[\r\n]");
  // Any helper file that saving might use must be gone from the folder as well.
  EXPECT_EQ(FolderContent(), std::vector<std::string>{"tree.json"});
}

TEST_F(PersistentFiles, SaveFailureRaisesFileErrorAndLeavesNothing) {
  std::filesystem::create_directory(fFolder / "dir");
  // The first failure comes from the target, the second from a parent folder that does not exist.
  // Neither may leave a partial file next to the target or inside the folder, which the two checks
  // below confirm.
  EXPECT_THROW(Sample()->Save((fFolder / "dir").string()), EFileError);  // a folder cannot be replaced
  EXPECT_THROW(Sample()->Save((fFolder / "missing" / "tree.json").string()), EFileError);
  EXPECT_EQ(FolderContent(), std::vector<std::string>{"dir"});
  EXPECT_TRUE(std::filesystem::is_empty(fFolder / "dir"));
}

TEST_F(PersistentFiles, ReadingSkipsByteOrderMarkAndReportsMissingFiles) {
  std::string filename = (fFolder / "bom.json").string();
  { std::ofstream(filename, std::ios::binary) << "\xEF\xBB\xBF{\"a\":[1]}"; }
  // The mark is skipped on reading though Save does not write one, so files from other programs
  // can be loaded.
  EXPECT_EQ(JSONFileToPersistentStorage(filename)->AsJSon(false, true), R"({"a":[1.0]})");

  std::string missing = (fFolder / "missing.json").string();
  try {
    JSONFileToPersistentStorage(missing);
    ADD_FAILURE() << "no exception";
  } catch (const EFileError& e) {
    // Only the path is required in the message; the rest may differ with the system.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  // A folder can be opened on some systems and fails only when read, but it has to end in the same
  // error as a missing file.
  EXPECT_THROW(JSONFileToPersistentStorage(fFolder.string()), EFileError);

  std::string broken = (fFolder / "broken.json").string();
  { std::ofstream(broken, std::ios::binary) << "{\"a\":"; }
  ExpectError<EJSONError>([&] { JSONFileToPersistentStorage(broken); }, cBadJSON);
  std::string bomOnly = (fFolder / "bomonly.json").string();
  { std::ofstream(bomOnly, std::ios::binary) << "\xEF\xBB\xBF"; }
  // The file itself can be read, so this is an error in the text and not a file error: after the
  // mark nothing is left to parse.
  ExpectError<EJSONError>([&] { JSONFileToPersistentStorage(bomOnly); }, cBadJSON);
}

TEST(PersistentStreams, WriteIndentedAndReadFromPosition) {
  auto tree = JSONToPersistentStorage(R"({"a":"\u00E9","b":[1]})");
  std::stringstream stream;
  stream << "header";
  PersistentStorageToJSONStream(tree, stream);
  EXPECT_EQ(stream.str(), "header" + tree->AsJSon(true, true));
  // 6 is the length of "header". Reading starts at the stream's position and not at its beginning,
  // so JSON may follow other data.
  stream.seekg(6);
  EXPECT_TRUE(JSONStreamToPersistentStorage(stream)->Equals(tree));

  // About 15000 bytes with the mark in front, so a reader that stopped after a first block of a
  // few thousand bytes would miss the end of the string.
  std::string big = "\xEF\xBB\xBF[" + std::string(10000, ' ') + "\"" + std::string(5000, 'x') + "\"]";
  std::istringstream input(big);
  auto list = JSONStreamToPersistentStorage(input)->AsArray();
  EXPECT_EQ(list->GetItem(0)->AsString()->GetValue().size(), 5000u);

  std::istringstream empty("");
  ExpectError<EJSONError>([&] { JSONStreamToPersistentStorage(empty); }, cBadJSON);
}

}  // namespace
}  // namespace skarvel
