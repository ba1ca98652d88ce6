/*
 * Tests a settings store that keeps each category of settings in an INI file, comparing both the
 * values it returns and the exact bytes it leaves on disk. The usual path is to write a file by
 * hand or through a store, flush or destroy that store, then check the bytes and read the values
 * back through a new store with an empty cache. One fixture serves the test groups under several
 * alias names and gives each test its own folder, log and start options. Because the start options
 * are global state, they are set before a store is created and reset after each test. The later
 * groups cover damaged files, write-back, failed writes and use from several threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/core/StartOptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/TestInstance.h"
#include "Instance/services/Configuration.h"

using namespace skarvel;
namespace fs = std::filesystem;

namespace {

// The UTF-8 byte order mark, which the store puts at the start of the files it writes. The tests
// mostly write their input without it, so a file that still lacks it afterwards has not been
// rewritten.
const std::string BOM = "\xEF\xBB\xBF";

// Binary mode keeps \r\n as it is, and the stream-buffer iterators do not skip white space, so the
// result can be compared byte for byte. A file that cannot be opened gives an empty string rather
// than an error.
std::string ReadBytes(const fs::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is closed on return, so the bytes are in the file
// before a store reads it.
void WriteBytes(const fs::path& iPath, const std::string& iBytes) {
  std::ofstream file(iPath, std::ios::binary);
  file << iBytes;
}

// Serves both for "Name=value" lines and for plain item texts; the store method that receives the
// list decides how they are read.
IStringsPtr ConfigLines(const std::vector<std::string>& iLines) {
  IStringsPtr result = TStringsAdapter::Create();
  result->AddStringArray(iLines);
  return result;
}

// A config folder of its own, empty start options, and the log the store reports to.
class ConfigurationTest : public ::testing::Test {
protected:
  // The process id keeps test processes that run side by side apart, and the counter does the same
  // for tests within one process. The folder name must be set before Environment() is called,
  // because Environment() builds the program folder from it.
  void SetUp() override {
    static std::atomic<int> counter{0};
    fFolder = fs::temp_directory_path() /
              ("skarvel-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(fFolder);
    ResetLocalSettings(Environment());
    fLog = std::make_shared<test::TRecordingSystemLog>();
  }
  // Start options outlive the fixture, so they are reset here, or the aliases and redirects of one
  // test would steer the next. Passing an error code keeps a failed removal from throwing out of
  // the teardown.
  void TearDown() override {
    ResetLocalSettings();
    std::error_code ec;
    fs::remove_all(fFolder, ec);
  }

  // The default environment with only the program folder replaced, so that start options are
  // looked up in the test's folder.
  TStartOptionsEnvironment Environment() const {
    TStartOptionsEnvironment environment = GetDefaultStartOptionsEnvironment();
    environment.ProgramFolder = fFolder.string() + "/";
    return environment;
  }
  // Call this before NewStore(). The file goes through the real loader, which must return an empty
  // result. A failed ASSERT_TRUE in a helper leaves the helper but not the calling test, which
  // then runs on with a recorded failure.
  void SetStartOptions(const std::string& iText) {
    const fs::path file = fFolder / LOCAL_SETTINGS_FILE_NAME;
    WriteBytes(file, iText);
    ASSERT_TRUE(LoadLocalSettingsFromFile(file.string(), Environment()).empty());
  }
  // Each call gives a store with nothing cached, so its first read of a category comes from disk.
  // Stores of one test report to the same log, so Errors() covers them together.
  TIniFileConfigurationPtr NewStore() { return TIniFileConfiguration::Create(fFolder.string(), fLog); }
  fs::path File(const std::string& iName) const { return fFolder / (iName + ".ini"); }
  // Returns a copy of the error messages in the order they were logged; entries of other log
  // categories are left out.
  std::vector<std::string> Errors() {
    std::vector<std::string> result;
    for (const auto& entry : fLog->Entries())
      if (entry.Category == lcError) result.push_back(entry.Message);
    return result;
  }
  bool ErrorContains(const std::string& iPart) {
    for (const auto& message : Errors())
      if (message.find(iPart) != std::string::npos) return true;
    return false;
  }

  fs::path fFolder;
  std::shared_ptr<test::TRecordingSystemLog> fLog;
};

// ---------------------------------------------------------------- value coding

using ConfigurationValueCoding = ConfigurationTest;

// Each case is written by one store, compared as bytes and read by another. A value with a line
// break is stored as a marker and a comma list, and reads back with \r\n after every line:
// "one\ntwo" becomes "one\r\ntwo\r\n". Values with outer blanks get quotes, because the reader
// trims bare text. A value that already has quotes around it gets a second pair, because the
// reader takes one pair off.
TEST_F(ConfigurationValueCoding, StringsRoundTripThroughTheFileInTheirStoredForm) {
  // ReadBack differs from Value just for the multi-line cases. A single empty line is stored as a
  // quoted empty item, which tells it from a list with no items.
  struct TCase {
    std::string Value, StoredLine, ReadBack;
  } cases[] = {
      {"plain", "K=plain", "plain"},
      {"", "K=", ""},
      {"a\r\nb", "K=**multiline**a,b", "a\r\nb\r\n"},
      {"x y\r\nz", "K=**multiline**\"x y\",z", "x y\r\nz\r\n"},
      {"one\ntwo", "K=**multiline**one,two", "one\r\ntwo\r\n"},
      {"a\r\n\r\nb", "K=**multiline**a,,b", "a\r\n\r\nb\r\n"},
      {"\r\n", "K=**multiline**\"\"", "\r\n"},
      {" padded ", "K=\" padded \"", " padded "},
      {"\ttab", "K=\"\ttab\"", "\ttab"},
      {"\"word\"", "K=\"\"word\"\"", "\"word\""},
      {"\"", "K=\"", "\""},
      {"say \"hi\" now", "K=say \"hi\" now", "say \"hi\" now"},
      {"Grüße € ; = [x]", "K=Grüße € ; = [x]", "Grüße € ; = [x]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.StoredLine);
    {
      // The inner block destroys the writing store before the check, so nothing it cached can
      // stand in for what is on disk.
      auto store = NewStore();
      store->WriteString("values", "Section", "K", c.Value);
      store->Flush();
    }
    // A section ends with an empty line, hence the second \r\n after the single key.
    EXPECT_EQ(ReadBytes(File("values")), BOM + "[Section]\r\n" + c.StoredLine + "\r\n\r\n");
    EXPECT_EQ(NewStore()->ReadString("values", "Section", "K", "default"), c.ReadBack);
  }
}

// Covers texts the store would not write itself. Blanks around keys and bare values are dropped,
// and one pair of quotes is removed before the multi-line marker is looked for, so the quoted
// Multi still becomes two lines. The marker is case-sensitive, so **MULTILINE** stays ordinary
// text.
TEST_F(ConfigurationValueCoding, StoredTextsReadAsTheirValues) {
  WriteBytes(File("values"),
             "[S]\n"
             "   Spaced   =   bare value   \n"
             "Quoted=\"\"word\"\"\n"
             "Multi=\"**multiline**a,b\"\n"
             "Lower=**MULTILINE**a,b\n"
             "Empty=\n");
  auto store = NewStore();
  // The file has "Spaced" and the lookup asks for "spaced": key names match without regard to
  // letter case.
  EXPECT_EQ(store->ReadString("values", "S", "spaced", "?"), "bare value");
  EXPECT_EQ(store->ReadString("values", "S", "Quoted", "?"), "\"word\"");
  EXPECT_EQ(store->ReadString("values", "S", "Multi", "?"), "a\r\nb\r\n");
  EXPECT_EQ(store->ReadString("values", "S", "Lower", "?"), "**MULTILINE**a,b");
  // An empty stored value counts as present and wins over the default.
  EXPECT_EQ(store->ReadString("values", "S", "Empty", "?"), "");
  EXPECT_EQ(store->ReadString("values", "s", "Missing", "?"), "?");
}

// Each kind of value is read with a default that differs from what a wrong parse would give, so
// that falling back and parsing can be told apart.
TEST_F(ConfigurationValueCoding, TypedValuesReadFromTheirStoredTexts) {
  WriteBytes(File("typed"),
             "[S]\n"
             "Hex=0x1F\nDollar=$ff\nNegative=-12\nJunk=12abc\n"
             "Comma=1,5\nPoint=1.5\nWord=abc\n"
             "on=on\ntrue=true\nOn=On\none=1\nOFF=off\n"
             "Html=#123456\nShort=#FFF\nNumber=$0000FF\nBlank=\nBad=#12\n"
             "Encoded=base64:c2VjcmV0\nPlain=not encoded\n");
  auto store = NewStore();
  // Both 0x and $ introduce hexadecimal: 0x1F is 31 and $ff is 255. "12abc" gives the default 7
  // and not 12, because a number must use up the whole text.
  struct TIntCase {
    const char* Key;
    int Expected;
  } integers[] = {{"Hex", 31}, {"Dollar", 255}, {"Negative", -12}, {"Junk", 7}, {"Missing", 7}};
  for (const auto& c : integers) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(store->ReadInteger("typed", "S", c.Key, 7), c.Expected);
  }
  // A comma and a point are both accepted as the decimal separator. Text that is no number gives
  // the default, as a missing key does.
  struct TFloatCase {
    const char* Key;
    double Expected;
  } floats[] = {{"Comma", 1.5}, {"Point", 1.5}, {"Word", -2.0}, {"Missing", -2.0}};
  for (const auto& c : floats) {
    SCOPED_TRACE(c.Key);
    EXPECT_DOUBLE_EQ(store->ReadFloat("typed", "S", c.Key, -2.0), c.Expected);
  }
  // Keys ignore letter case, so distinct texts need distinct key names.
  struct TSwitchCase {
    // The key "one" holds "1" and reads as false although its default is true: the default applies
    // to a missing key, not to a text that is neither "on" nor "true".
    const char* Key;
    bool Default, Expected;
  } switches[] = {{"on", false, true},  {"true", false, true},   {"one", true, false},
                  {"OFF", true, false}, {"Missing", true, true}, {"Missing", false, false}};
  for (const auto& c : switches) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(store->ReadOnOff("typed", "S", c.Key, c.Default), c.Expected);
  }
  // "On" needs a file of its own, since in the other file the key On is hidden behind the earlier
  // key on. The result is false against a default of true, so the switch texts are case-sensitive
  // even though key names are not.
  WriteBytes(File("case"), "[S]\nK=On\n");
  EXPECT_FALSE(NewStore()->ReadOnOff("case", "S", "K", true));
  // A three-digit colour fills just the upper half of each byte, so #FFF gives F0 F0 F0 and not FF
  // FF FF. The $ form is taken as the colour number itself, without going through red, green and
  // blue. Blank, malformed and missing values all give the default 42.
  struct TColorCase {
    const char* Key;
    TColor Expected;
  } colors[] = {{"Html", RGBToColor(0x12, 0x34, 0x56)}, {"Short", RGBToColor(0xF0, 0xF0, 0xF0)},
                {"Number", 0xFF},                         {"Blank", 42},
                {"Bad", 42},                              {"Missing", 42}};
  for (const auto& c : colors) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(store->ReadColor("typed", "S", c.Key, 42), c.Expected);
  }
  // The base64: prefix decides whether a password is decoded. Text without it is returned as it
  // stands, so a password typed into the file by hand still works.
  EXPECT_EQ(store->ReadPassword("typed", "S", "Encoded", ""), "secret");
  EXPECT_EQ(store->ReadPassword("typed", "S", "Plain", ""), "not encoded");
}

// The written forms are compared as bytes, and the ones that could lose something on the way are
// read back as well.
TEST_F(ConfigurationValueCoding, TypedWritesStoreTheirTextForms) {
  {
    auto store = NewStore();
    store->WriteInteger("typed", "S", "Int", -42);
    store->WriteFloat("typed", "S", "Float", 0.25);
    store->WriteOnOff("typed", "S", "Yes", true);
    store->WriteOnOff("typed", "S", "No", false);
    store->WriteColor("typed", "S", "Color", RGBToColor(0xAB, 0xCD, 0xEF));
    store->WriteColor("typed", "S", "NoColor", clNone);
    store->WritePassword("typed", "S", "Password", "secret");
    // The outer blanks survive without quotes because base64 hides them from the trimming.
    store->WritePassword("typed", "S", "Padded", " pw ");
    store->Flush();
  }
  EXPECT_EQ(ReadBytes(File("typed")), BOM +
                                          "[S]\r\nInt=-42\r\nFloat=0.25\r\nYes=on\r\nNo=off\r\nColor=#ABCDEF\r\n"
                                          "NoColor=\r\nPassword=base64:c2VjcmV0\r\nPadded=base64:IHB3IA==\r\n\r\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadPassword("typed", "S", "Padded", ""), " pw ");
  // clNone is stored as an empty value, and an empty value reads as the caller's default. It
  // therefore comes back as 42 here and not as clNone.
  EXPECT_EQ(store->ReadColor("typed", "S", "NoColor", 42), 42u);
  EXPECT_DOUBLE_EQ(store->ReadFloat("typed", "S", "Float", 0), 0.25);
}

// A font is spread over four keys that share a prefix, such as TitleFontName and TitleFontSize.
// The font passed to ReadFont supplies the defaults and receives the result, so each key that is
// missing leaves its field alone.
TEST_F(ConfigurationValueCoding, FontsRoundTripAndMissingKeysKeepTheCurrentSettings) {
  const TFont written{"DejaVu Sans", 12, fsBold | fsItalic, RGBToColor(0xFF, 0, 0)};
  const TFont plain{"Mono", 9, 0, 0};
  {
    auto store = NewStore();
    store->WriteFont("gui", "Fonts", "Title", written, true);
    // The last argument chooses whether the colour is stored. With false no BodyFontColor line
    // appears. The empty style is still written, because without that key a reader would keep its
    // own bold or italic.
    store->WriteFont("gui", "Fonts", "Body", plain, false);
    store->Flush();
  }
  EXPECT_EQ(ReadBytes(File("gui")), BOM +
                                        "[Fonts]\r\nTitleFontName=DejaVu Sans\r\nTitleFontSize=12\r\n"
                                        "TitleFontStyle=BI\r\nTitleFontColor=#FF0000\r\n"
                                        "BodyFontName=Mono\r\nBodyFontSize=9\r\nBodyFontStyle=\r\n\r\n");
  auto store = NewStore();
  TFont title;
  store->ReadFont("gui", "Fonts", "Title", title);
  EXPECT_EQ(title, written);
  // A plain font stays plain over a bold current font; its colour was not written.
  TFont body{"Sans", 20, fsBold | fsUnderline, RGBToColor(1, 2, 3)};
  store->ReadFont("gui", "Fonts", "Body", body);
  EXPECT_EQ(body, (TFont{"Mono", 9, 0, RGBToColor(1, 2, 3)}));
  TFont untouched{"Sans", 20, fsBold, 5};
  store->ReadFont("gui", "Fonts", "Missing", untouched);
  // With no key of that prefix in the file, all four fields keep what the caller passed in.
  EXPECT_EQ(untouched, (TFont{"Sans", 20, fsBold, 5}));
}

// A style may be a number instead of letters; 5 is the bit set of bold and underline. Sections
// apply in list order, field by field: Override replaces the size 10 with 14 and leaves name and
// style from Base, and the section that does not exist changes nothing.
TEST_F(ConfigurationValueCoding, IntegerFontStylesAndLaterSectionsOverride) {
  WriteBytes(File("gui"), "[Base]\nFFontName=A\nFFontSize=10\nFFontStyle=5\n[Override]\nFFontSize=14\n");
  TFont font;
  NewStore()->ReadFontEx("gui", {"Base", "Override", "Absent"}, "F", font);
  EXPECT_EQ(font, (TFont{"A", 14, fsBold | fsUnderline, 0}));
}

// ---------------------------------------------------------------- defaults and fallback sections

using ConfigurationDefaults = ConfigurationTest;

// ReadString passes its default through the same form as a stored value, so "a\r\nb" gains a
// closing \r\n. ReadStringSafe returns the default unchanged, and it also returns the default for
// a key whose stored text is $$UNSET$$.
TEST_F(ConfigurationDefaults, MultiLineDefaultsComeBackInReadFormExceptFromReadStringSafe) {
  WriteBytes(File("values"), "[S]\nStored=$$UNSET$$\nK=v\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("values", "S", "Missing", "a\r\nb"), "a\r\nb\r\n");
  EXPECT_EQ(store->ReadStringSafe("values", "S", "Missing", "a\r\nb"), "a\r\nb");
  EXPECT_EQ(store->ReadStringSafe("values", "S", "Stored", "dflt"), "dflt");
  EXPECT_EQ(store->ReadStringSafe("values", "S", "K", "dflt"), "v");
}

TEST_F(ConfigurationDefaults, TheLastSectionThatHasTheKeyWins) {
  WriteBytes(File("values"), "[A]\nS=first\nI=1\nB=on\nC=#000001\n[B]\nS=second\n[C]\nI=3\nB=off\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadStringEx("values", {"A", "B", "C"}, "S", "d"), "second");
  EXPECT_EQ(store->ReadStringEx("values", {"X", "Y"}, "S", "d"), "d");
  EXPECT_EQ(store->ReadIntegerEx("values", {"A", "B", "C"}, "I", 0), 3);
  EXPECT_FALSE(store->ReadOnOffEx("values", {"A", "B", "C"}, "B", true));
  // #000001 is a blue of 1. The expected 0x010000 shows that blue sits in the highest of the three
  // colour bytes, the reverse of the order in the text.
  EXPECT_EQ(store->ReadColorEx("values", {"A", "C"}, "C", 7), 0x010000u);
  const IConfigValuesPtr merged = store->ReadSectionValuesEx("values", {"A", "C"});
  EXPECT_EQ(merged->ToStringArray(), (std::vector<std::string>{"S=first", "I=3", "B=off", "C=#000001"}));
}

// ---------------------------------------------------------------- sections

using ConfigurationSections = ConfigurationTest;

// Follows one section through write, read, append and a second write. The line without an equals
// sign does not come back, and the remaining values arrive decoded, without quotes or marker.
TEST_F(ConfigurationSections, SectionValuesAreDecodedIndependentCopiesInFileOrder) {
  auto store = NewStore();
  store->WriteSectionValues("cat", "S", ConfigLines({"B=2", "A= spaced ", "Multi=x\r\ny", "no separator"}));
  const IConfigValuesPtr values = store->ReadSectionValues("cat", "S");
  EXPECT_EQ(values->ToStringArray(), (std::vector<std::string>{"B=2", "A= spaced ", "Multi=x\r\ny\r\n"}));
  // Changing the returned list must not reach the store's cache, so the store still answers "2".
  values->WriteString("B", "changed");
  EXPECT_EQ(store->ReadString("cat", "S", "B", ""), "2");
  // Appending overwrites B where it stands and adds C at the end. The write that follows replaces
  // the whole section, so just its one key remains.
  store->AppendSectionValues("cat", "S", ConfigLines({"B=3", "C=4"}));
  EXPECT_EQ(store->ReadSectionValues("cat", "S")->ToStringArray(),
            (std::vector<std::string>{"B=3", "A= spaced ", "Multi=x\r\ny\r\n", "C=4"}));
  store->WriteSectionValues("cat", "S", ConfigLines({"Only=1"}));
  EXPECT_EQ(store->ReadSectionValues("cat", "S")->ToStringArray(), (std::vector<std::string>{"Only=1"}));
  // A missing section gives an empty list, so callers can use the result without a null check.
  EXPECT_EQ(store->ReadSectionValues("cat", "Missing")->GetCount(), 0);
}

// Items are stored as Item0, Item1 and so on. The second list is shorter than the first, so a
// leftover Item3 from the first write would show up in the read and in the file.
TEST_F(ConfigurationSections, ItemListsAreRewrittenWhole) {
  auto store = NewStore();
  store->WriteSectionItems("cat", "List", ConfigLines({"a", "", " b ", "c"}));
  store->WriteSectionItems("cat", "List", ConfigLines({"x", "", " y "}));
  EXPECT_EQ(store->ReadSectionItems("cat", "List")->ToStringArray(), (std::vector<std::string>{"x", "", " y "}));
  store->Flush();
  EXPECT_EQ(ReadBytes(File("cat")), BOM + "[List]\r\nItem0=x\r\nItem1=\r\nItem2=\" y \"\r\n\r\n");
  // Reading stops at the first missing number: with Item0 and Item2 present, just "a" comes back.
  WriteBytes(File("gap"), "[List]\nItem0=a\nItem2=c\n");
  EXPECT_EQ(NewStore()->ReadSectionItems("gap", "List")->ToStringArray(), (std::vector<std::string>{"a"}));
}

// Section and key names are matched without regard to letter case. An empty section such as
// [Three] still counts as a section and is written back.
TEST_F(ConfigurationSections, SectionsListEraseAndDeleteKey) {
  WriteBytes(File("cat"), "[One]\nA=1\nA=2\nB=3\n[Two]\nC=4\n[Three]\n");
  auto store = NewStore();
  EXPECT_EQ(store->GetSections("cat")->ToStringArray(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_TRUE(store->SectionExists("cat", "three"));
  // Of two equal keys the first one is read. DeleteKey must remove both, or A=2 would come to
  // light once A=1 is gone.
  EXPECT_EQ(store->ReadString("cat", "One", "A", ""), "1");
  // The hand-made duplicate goes with it.
  store->DeleteKey("cat", "One", "a");
  EXPECT_EQ(store->ReadString("cat", "One", "A", "gone"), "gone");
  store->EraseSection("cat", "TWO");
  EXPECT_FALSE(store->SectionExists("cat", "Two"));
  store->Flush();
  EXPECT_EQ(ReadBytes(File("cat")), BOM + "[One]\r\nB=3\r\n\r\n[Three]\r\n\r\n");
}

// A line break in a key or section name would start a new line in the file, and an equals sign in
// a key would move the border between key and value.
TEST_F(ConfigurationSections, NamesThatWouldBreakTheFileAreRefused) {
  auto store = NewStore();
  EXPECT_THROW(store->WriteString("cat", "S", "Key\r\n[Injected]", "v"), EArgumentOutOfRange);
  EXPECT_THROW(store->WriteString("cat", "S", "A=B", "v"), EArgumentOutOfRange);
  EXPECT_THROW(store->WriteInteger("cat", "S\nT", "K", 1), EArgumentOutOfRange);
  // A refused write must not leave its section behind, so the check has to come before anything is
  // created.
  EXPECT_EQ(store->GetSections("cat")->GetCount(), 0);
}

// ---------------------------------------------------------------- numbered object sections

using ConfigurationObjectSections = ConfigurationTest;

// Each inner list becomes one object; an empty inner list becomes an object without values, not a
// skipped one.
IConfigValuesListPtr ValueSets(const std::vector<std::vector<std::string>>& iSets) {
  IConfigValuesListPtr result = TConfigStringListList::Create();
  for (const auto& lines : iSets) result->Add(TConfigStringList::Create(ConfigLines(lines)));
  return result;
}

// The five numbered sections give way to two. A section belongs to the list when its name is the
// prefix followed by digits alone, in either letter case, so database3 and Database4 go while
// Database0x and Databases stay. The new sections are added at the end, which is why Database0 now
// follows [Other].
TEST_F(ConfigurationObjectSections, AShorterListLeavesNoStaleSections) {
  WriteBytes(File("database"),
             "[Database0]\nType=A\n[Other]\nKeep=1\n[Database1]\nType=B\n[Database2]\nType=C\n"
             "[database3]\nType=D\n[Database4]\nType=E\n[Database0x]\nKeep=2\n[Databases]\nKeep=3\n");
  {
    auto store = NewStore();
    store->WriteMultiSectionValues("database", "Database", ValueSets({{"Type=New0", "Name=n"}, {"Type=New1"}}));
    store->Flush();
  }
  EXPECT_EQ(ReadBytes(File("database")), BOM +
                                             "[Other]\r\nKeep=1\r\n\r\n[Database0x]\r\nKeep=2\r\n\r\n"
                                             "[Databases]\r\nKeep=3\r\n\r\n[Database0]\r\nType=New0\r\nName=n\r\n\r\n"
                                             "[Database1]\r\nType=New1\r\n\r\n");
  const IConfigValuesListPtr read = NewStore()->ReadMultiSectionValues("database", "Database");
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(read->GetItem(0)->ToStringArray(), (std::vector<std::string>{"Type=New0", "Name=n"}));
  EXPECT_EQ(read->GetItem(1)->ReadString("Type", ""), "New1");
}

// The empty second object must still get a section of its own. Without [Remote1], reading would
// stop after the first object and lose the third.
TEST_F(ConfigurationObjectSections, AnEmptyObjectKeepsTheNumberingWithoutAGap) {
  auto store = NewStore();
  store->WriteMultiSectionValues("remote", "Remote", ValueSets({{"Type=A"}, {}, {"Type=C", "Text= x "}}));
  store->Flush();
  const IConfigValuesListPtr read = NewStore()->ReadMultiSectionValues("remote", "Remote");
  ASSERT_EQ(read->GetCount(), 3);
  EXPECT_EQ(read->GetItem(1)->GetCount(), 0);
  EXPECT_EQ(read->GetItem(2)->ReadString("Text", ""), " x ");
  // Writing an empty list removes every section of the old one.
  store->WriteMultiSectionValues("remote", "Remote", ValueSets({}));
  EXPECT_EQ(store->GetSections("remote")->GetCount(), 0);
}

// Numbering is followed from 0 up to the first missing section, so Remote2 is not reached.
TEST_F(ConfigurationObjectSections, AGapEndsTheList) {
  WriteBytes(File("remote"), "[Remote0]\nType=A\n[Remote2]\nType=C\n");
  EXPECT_EQ(NewStore()->ReadMultiSectionValues("remote", "Remote")->GetCount(), 1);
}

// ---------------------------------------------------------------- reading damaged files

using ConfigurationDamagedFiles = ConfigurationTest;

// Three lines are reported: the key before any section, the repeated header, and the key under it.
// The first [Main] wins and A stays 1. The comment and the line without a value are not reported,
// though the latter has no value to read and gives the default.
TEST_F(ConfigurationDamagedFiles, UnusableLinesAreSkippedAndReportedTheRestLoads) {
  WriteBytes(File("gui"),
             "stray=1\n"            // 1: before the first section
             "; comment\n"          // 2
             "[Main]\n"             // 3
             "A=1\n"                // 4
             "[  Spaced  ]\n"       // 5
             "B=2\n"                // 6
             "[main]\n"             // 7: repeated section
             "A=overridden\n"       // 8
             "[Next]\n"             // 9
             "lonely line\n"        // 10: kept, no value
             "C = 3\n");            // 11
  WriteBytes(File("other"), "[X]\nY=1\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("gui", "Main", "A", ""), "1");
  EXPECT_EQ(store->ReadString("gui", "Spaced", "B", ""), "2");
  EXPECT_EQ(store->ReadString("gui", "Next", "C", ""), "3");
  EXPECT_EQ(store->ReadString("gui", "Next", "lonely line", "none"), "none");
  EXPECT_EQ(store->ReadString("other", "X", "Y", ""), "1");
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(ErrorContains("line 1 skipped (before the first section): stray=1"));
  EXPECT_TRUE(ErrorContains("line 7 skipped (section [main] appears again"));
  EXPECT_TRUE(ErrorContains("line 8 skipped (in the repeated section [main]): A=overridden"));
  // The message names the file's full path, so a reader of the log can find the line it speaks of.
  EXPECT_NE(errors[0].find(File("gui").string()), std::string::npos);
  store->WriteString("gui", "Next", "D", "4");
  store->Flush();
  // A rewrite comes from what was loaded, so the comment and the skipped lines are gone and the
  // blanks in "[  Spaced  ]" and "C = 3" are tidied. "lonely line" was kept and goes back as it
  // was.
  EXPECT_EQ(ReadBytes(File("gui")),
            BOM + "[Main]\r\nA=1\r\n\r\n[Spaced]\r\nB=2\r\n\r\n[Next]\r\nlonely line\r\nC=3\r\nD=4\r\n\r\n");
  // This file was read but not changed, so it must keep its bare \n endings and gain no byte order
  // mark.
  EXPECT_EQ(ReadBytes(File("other")), "[X]\nY=1\n");
}

// The log is kept short: the first 20 of the 50 lines get a message each and one more message
// counts the other 30, which makes 21.
TEST_F(ConfigurationDamagedFiles, ManySkippedLinesAreSummedUp) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "junk" + std::to_string(i) + "\n";
  WriteBytes(File("junk"), text + "[S]\nK=v\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("junk", "S", "K", ""), "v");
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 21u);
  EXPECT_NE(errors.back().find("30 more lines skipped"), std::string::npos);
}

// Without a mark, text that is valid UTF-8 is read as UTF-8, and other text as the ANSI code page,
// where byte E9 is é and byte 80 is €. The mark FF FE announces little-endian UTF-16.
TEST_F(ConfigurationDamagedFiles, FilesWithoutByteOrderMarkInTheAnsiCodePageAndUTF16AreRead) {
  WriteBytes(File("ansi"), "[S]\r\nName=Caf\xE9 \x80\r\n");
  // The length is given because the text contains zero bytes, at which the string constructor
  // would otherwise stop: 2 bytes of mark and 7 characters of 2 bytes make 16.
  WriteBytes(File("utf16"), std::string("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xE9\0", 16));
  WriteBytes(File("utf8"), "[S]\nName=Caf\xC3\xA9\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("ansi", "S", "Name", ""), "Café €");
  EXPECT_EQ(store->ReadString("utf16", "S", "K", ""), "é");
  EXPECT_EQ(store->ReadString("utf8", "S", "Name", ""), "Café");
  EXPECT_TRUE(Errors().empty());
}

// A named pipe exists under the file's name but cannot be loaded as settings. An ordinary open for
// reading would wait for a writer, so a store that tried it would hang here. After the failed read
// the store works with defaults, but a flush must throw rather than replace what it could not
// read.
TEST_F(ConfigurationDamagedFiles, AFileThatCannotBeReadIsNeverOverwritten) {
  ASSERT_EQ(::mkfifo(File("gui").c_str(), 0600), 0);
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("gui", "S", "K", "default"), "default");
  EXPECT_TRUE(ErrorContains("Cannot read configuration file \"" + File("gui").string()));
  store->WriteString("gui", "S", "K", "v");
  store->WriteString("other", "S", "K", "v");
  EXPECT_THROW(store->Flush(), EFileError);
  EXPECT_TRUE(fs::is_fifo(File("gui")));
  // One refused category does not keep the others from being saved, even though Flush() throws.
  EXPECT_EQ(ReadBytes(File("other")), BOM + "[S]\r\nK=v\r\n\r\n");
}

// ---------------------------------------------------------------- which file holds a category

using ConfigurationFiles = ConfigurationTest;

// An alias swaps the file name within the folder, and two categories may share one file. A
// redirect gives a whole path and wins over an alias for the same category, so ignored.ini must
// not appear.
TEST_F(ConfigurationFiles, AliasesAndRedirectsChooseTheFile) {
  const fs::path redirected = fFolder / "elsewhere" / "secret.ini";
  fs::create_directories(redirected.parent_path());
  SetStartOptions("[Default]\nConfigAlias_gui=shared\nConfigAlias_layout=shared\nConfigRedirect_passwords=" +
                  redirected.string() + "\nConfigAlias_passwords=ignored\n");
  WriteBytes(File("shared"), "[S]\nK=from shared\n");
  auto store = NewStore();
  EXPECT_EQ(store->GetCategoryFileName("gui"), File("shared").string());
  EXPECT_EQ(store->GetCategoryFileName("passwords"), redirected.string());
  EXPECT_EQ(store->GetCategoryFileName("plain"), File("plain").string());
  EXPECT_TRUE(store->ConfigExists("gui"));
  // ConfigExists asks about the file on disk: the redirected file exists only after the flush
  // below.
  EXPECT_FALSE(store->ConfigExists("passwords"));
  EXPECT_EQ(store->ReadString("gui", "S", "K", ""), "from shared");
  EXPECT_EQ(store->ReadString("layout", "S", "K", ""), "from shared");
  store->WritePassword("passwords", "S", "P", "pw");
  store->Flush();
  EXPECT_TRUE(store->ConfigExists("passwords"));
  EXPECT_EQ(ReadBytes(redirected), BOM + "[S]\r\nP=base64:cHc=\r\n\r\n");
  EXPECT_FALSE(fs::exists(File("passwords")));
  EXPECT_FALSE(fs::exists(File("ignored")));
}

// The delimiter is added when missing and not doubled when already there.
TEST_F(ConfigurationFiles, DirectoryGetsATrailingDelimiter) {
  auto store = TIniFileConfiguration::Create(fFolder.string(), fLog);
  EXPECT_EQ(store->GetDirectory(), fFolder.string() + "/");
  EXPECT_EQ(TIniFileConfiguration::Create(fFolder.string() + "/", fLog)->GetDirectory(), fFolder.string() + "/");
}

// ---------------------------------------------------------------- cache and write-back

using ConfigurationWriteBack = ConfigurationTest;

// Writes change the cached category and mark it changed; Flush() writes the marked categories and
// clears the mark.
TEST_F(ConfigurationWriteBack, WritesStayInMemoryUntilFlushAndOnlyChangedFilesAreWritten) {
  WriteBytes(File("read"), "[S]\nK=1\n");
  auto store = NewStore();
  store->WriteString("new", "S", "K", "v");
  EXPECT_EQ(store->ReadInteger("read", "S", "K", 0), 1);
  // The new category holds a value in memory, but its file does not exist yet.
  EXPECT_FALSE(store->ConfigExists("new"));
  store->Flush();
  EXPECT_TRUE(store->ConfigExists("new"));
  // Untouched by the store: still the hand-written form.
  EXPECT_EQ(ReadBytes(File("read")), "[S]\nK=1\n");
  // A clean file is not written again, so an outside edit survives a flush.
  WriteBytes(File("new"), "outside");
  store->Flush();
  EXPECT_EQ(ReadBytes(File("new")), "outside");
  // Writing the stored value again still counts as a change.
  store->WriteString("new", "S", "K", "v");
  store->Flush();
  // The store did not notice the outside edit. Its cached copy replaces the file whole as soon as
  // the category counts as changed again.
  EXPECT_EQ(ReadBytes(File("new")), BOM + "[S]\r\nK=v\r\n\r\n");
}

// Releasing a category drops it from the cache, so the next read loads the file again. An
// unchanged category must not be written on release, or "old" would overwrite the outside edit.
TEST_F(ConfigurationWriteBack, CachedCategoriesIgnoreTheDiskUntilReleased) {
  WriteBytes(File("cat"), "[S]\nK=old\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("cat", "S", "K", ""), "old");
  WriteBytes(File("cat"), "[S]\nK=new\n");
  EXPECT_EQ(store->ReadString("cat", "S", "K", ""), "old");
  store->ReleaseFile("cat");
  EXPECT_EQ(store->ReadString("cat", "S", "K", ""), "new");
  store->WriteString("cat", "S", "Mine", "1");
  // Releasing saves changed categories first. The file then holds both the value loaded after the
  // first release and the new key.
  store->ReleaseAllFiles();
  EXPECT_EQ(ReadBytes(File("cat")), BOM + "[S]\r\nK=new\r\nMine=1\r\n\r\n");
}

// The temporary store dies at the end of this statement, so its destructor has already saved the
// file when the next line looks at it.
TEST_F(ConfigurationWriteBack, DestroyingTheStoreWritesChangedCategories) {
  NewStore()->WriteOnOff("cat", "S", "K", true);
  EXPECT_EQ(ReadBytes(File("cat")), BOM + "[S]\r\nK=on\r\n\r\n");
}

// The unsaved key is in the cache when the category is erased. It must go with the file, or a
// later flush would bring the file back.
TEST_F(ConfigurationWriteBack, EraseCategoryDeletesTheFileAndForgetsTheSettings) {
  auto store = NewStore();
  store->WriteString("cat", "S", "K", "v");
  store->Flush();
  store->WriteString("cat", "S", "Unsaved", "v");
  store->EraseCategory("cat");
  EXPECT_FALSE(fs::exists(File("cat")));
  EXPECT_FALSE(store->ConfigExists("cat"));
  EXPECT_FALSE(store->SectionExists("cat", "S"));
  // Erasing a category that has no file is no error and logs nothing.
  store->EraseCategory("never");
  EXPECT_TRUE(Errors().empty());
}

// Replacing by rename means a reader finds either the old file or the new one, not a half-written
// one.
TEST_F(ConfigurationWriteBack, FilesAreReplacedWholeByRenameWithoutLeftovers) {
  auto store = NewStore();
  store->WriteString("cat", "S", "K", "first");
  store->Flush();
  // A second name for the old file keeps its bytes: the new file was written
  // beside it and renamed in, never rewritten in place.
  const fs::path oldLink = fFolder / "old-link";
  fs::create_hard_link(File("cat"), oldLink);
  store->WriteString("cat", "S", "K", "second");
  store->Flush();
  EXPECT_EQ(ReadBytes(oldLink), BOM + "[S]\r\nK=first\r\n\r\n");
  EXPECT_EQ(ReadBytes(File("cat")), BOM + "[S]\r\nK=second\r\n\r\n");
  // The folder's listing order is unspecified, hence the sort. Finding just these two names shows
  // that the temporary file used for the rename is gone.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cat.ini", "old-link"}));
}

// A category that holds a password or a shared secret gets mode 0600 and an ordinary one 0644.
// SharedSecret is covered too, although it is written with WriteString and not as a password.
TEST_F(ConfigurationWriteBack, FilesThatHoldSecretsAreForTheirOwnerOnly) {
  // Returns the permission bits alone, or -1 when the file cannot be examined, a value that
  // matches no expected mode. The word struct is needed because the function stat hides the type
  // of the same name.
  auto modeOf = [](const fs::path& iFile) {
    struct stat info {};
    return ::stat(iFile.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  };
  struct TCase {
    const char* Category;
    std::function<void(TIniFileConfiguration&)> Write;
    int Mode;
  };
  const TCase cases[] = {
      {"plain", [](TIniFileConfiguration& c) { c.WriteString("plain", "S", "Name", "studio"); }, 0644},
      {"password", [](TIniFileConfiguration& c) { c.WritePassword("password", "Remote0", "Login", "hunter2"); }, 0600},
      {"secret", [](TIniFileConfiguration& c) { c.WriteString("secret", "UDP", "SharedSecret", "s3"); }, 0600},
  };
  auto store = NewStore();
  for (const auto& c : cases) c.Write(*store);
  store->Flush();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Category);
    EXPECT_EQ(modeOf(File(c.Category)), c.Mode);
  }
  // A file an older version left readable to all is closed as soon as it is read.
  WriteBytes(File("old"), "[Remote0]\r\nPassword=base64:aHVudGVyMg==\r\n");
  ::chmod(File("old").c_str(), 0644);
  // A read is enough to tighten the mode; the category is neither changed nor flushed here.
  EXPECT_EQ(NewStore()->ReadPassword("old", "Remote0", "Password", ""), "hunter2");
  EXPECT_EQ(modeOf(File("old")), 0600);
}

// One category fails while another succeeds and a third has no changes. Flush() must get through
// all of them, log the failure and only then throw, with the failed category still marked as
// changed.
TEST_F(ConfigurationWriteBack, AnUnwritableFileIsLoggedAndTheOtherCategoriesAreWritten) {
  // A plain file where the folder should be: no one can write below it, root included.
  const fs::path blocked = fFolder / "blocked";
  WriteBytes(blocked, "not a folder");
  SetStartOptions("[Default]\nConfigRedirect_bad=" + (blocked / "bad.ini").string() + "\n");
  WriteBytes(File("other"), "[X]\nY=1\n");
  auto store = NewStore();
  EXPECT_EQ(store->ReadString("other", "X", "Y", ""), "1");
  store->WriteString("bad", "S", "K", "kept in memory");
  store->WriteString("good", "S", "K", "v");
  try {
    store->Flush();
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Settings of \"bad\" not saved"), std::string::npos);
  }
  EXPECT_TRUE(ErrorContains("Settings of \"bad\" not saved"));
  // A failed category is logged once per flush.
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(ReadBytes(File("good")), BOM + "[S]\r\nK=v\r\n\r\n");
  EXPECT_EQ(ReadBytes(File("other")), "[X]\nY=1\n");
  // Still changed and still cached: a failed release keeps the settings too.
  EXPECT_THROW(store->ReleaseFile("bad"), EFileError);
  // Had the failed release dropped the cache, this read would find no file and return the empty
  // default.
  EXPECT_EQ(store->ReadString("bad", "S", "K", ""), "kept in memory");
  // Turning the plain file into a folder makes the path writable. The next flush then saves the
  // kept value without a new write from the caller.
  fs::remove(blocked);
  fs::create_directories(blocked);
  store->Flush();
  EXPECT_EQ(ReadBytes(blocked / "bad.ini"), BOM + "[S]\r\nK=kept in memory\r\n\r\n");
}

// A destructor cannot report by throwing, so the failure goes to the log, and the categories that
// can be written still are.
TEST_F(ConfigurationWriteBack, DestroyingTheStoreLogsWhatItCannotWrite) {
  const fs::path blocked = fFolder / "blocked";
  WriteBytes(blocked, "not a folder");
  SetStartOptions("[Default]\nConfigRedirect_bad=" + (blocked / "bad.ini").string() + "\n");
  {
    auto store = NewStore();
    store->WriteString("bad", "S", "K", "v");
    store->WriteString("good", "S", "K", "v");
  }
  EXPECT_TRUE(ErrorContains("Settings of \"bad\" not saved"));
  EXPECT_EQ(ReadBytes(File("good")), BOM + "[S]\r\nK=v\r\n\r\n");
}

// ---------------------------------------------------------------- several threads

using ConfigurationThreads = ConfigurationTest;

// Every thread writes to its own section of one shared file and to a file of its own, while
// flushes and releases run in between. Each one flushes 6 times (k = 0, 25, ... 125) and releases
// 4 times (k = 0, 40, 80, 120), so a value lost between save and reload would be missing at the
// end.
TEST_F(ConfigurationThreads, ConcurrentWritersAndFlushesLeaveExactlyEveryValue) {
  constexpr int threadCount = 8, keyCount = 150;
  {
    auto store = NewStore();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
        const std::string section = "T" + std::to_string(t);
        for (int k = 0; k < keyCount; ++k) {
          // The value names its writer and key: thread 3 stores 3007 under K7. With k below 1000
          // no two threads write the same number.
          store->WriteInteger("shared", section, "K" + std::to_string(k), t * 1000 + k);
          store->WriteString("own" + std::to_string(t), "S", "K" + std::to_string(k), "v" + std::to_string(k));
          if (k % 25 == 0) store->Flush();
          if (k % 40 == 0) store->ReleaseFile("own" + std::to_string(t));
        }
      });
    for (auto& thread : threads) thread.join();
  }
  auto store = NewStore();
  // The order of the sections depends on which thread came first, so the expected text follows the
  // order found in the file. Within a section the keys have one writer and therefore a fixed
  // order.
  const std::vector<std::string> sections = store->GetSections("shared")->ToStringArray();
  ASSERT_EQ(sections.size(), static_cast<size_t>(threadCount));
  std::string expected = BOM;
  for (const auto& section : sections) {
    // The thread number is the part after the T: "T3" gives 3.
    const int t = std::stoi(section.substr(1));
    expected += "[" + section + "]\r\n";
    for (int k = 0; k < keyCount; ++k) expected += "K" + std::to_string(k) + "=" + std::to_string(t * 1000 + k) + "\r\n";
    expected += "\r\n";
  }
  EXPECT_EQ(ReadBytes(File("shared")), expected);
  for (int t = 0; t < threadCount; ++t) {
    std::string own = BOM + "[S]\r\n";
    for (int k = 0; k < keyCount; ++k) own += "K" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
    EXPECT_EQ(ReadBytes(File("own" + std::to_string(t))), own + "\r\n");
  }
  EXPECT_TRUE(Errors().empty());
}

// A list must be replaced and read as one step. Generation g writes 1 + g % 5 objects that all
// carry Gen=g, so generation 7 has three objects with Gen=7. A reader that sees another count, or
// two different numbers, has caught a half-finished write.
TEST_F(ConfigurationThreads, ObjectListsAreReadAndWrittenWhole) {
  auto store = NewStore();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread writer([&] {
    for (int generation = 0; generation < 300; ++generation) {
      std::vector<std::vector<std::string>> sets(1 + generation % 5, {"Gen=" + std::to_string(generation)});
      store->WriteMultiSectionValues("remote", "Remote", ValueSets(sets));
    }
    // Set after the last write; it is what ends the reader's loop.
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      const IConfigValuesListPtr list = store->ReadMultiSectionValues("remote", "Remote");
      // Until the first generation is written the list is empty and has no item 0 to ask.
      if (list->GetCount() == 0) continue;
      const int generation = list->GetItem(0)->ReadInteger("Gen", -1);
      bool whole = list->GetCount() == 1 + generation % 5;
      for (int i = 0; i < list->GetCount(); ++i) whole = whole && list->GetItem(i)->ReadInteger("Gen", -1) == generation;
      if (!whole) ++torn;
      ++reads;
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(torn, 0);
  const IConfigValuesListPtr last = store->ReadMultiSectionValues("remote", "Remote");
  // The last generation is 299, and 299 % 5 is 4, so five objects must remain.
  ASSERT_EQ(last->GetCount(), 1 + 299 % 5);
  EXPECT_EQ(last->GetItem(last->GetCount() - 1)->ReadInteger("Gen", -1), 299);
}

// ---------------------------------------------------------------- the log is called outside the lock

TEST_F(ConfigurationThreads, TheLogIsCalledAfterTheStoreLetGo) {
  // The stray line before [S] gives the store one message to log when it loads this file.
  WriteBytes(File("gui"), "junk\n[S]\n");
  // The log reads settings itself, as the system log does for its own options,
  // and from another thread, so that a log called under the store's lock would deadlock.
  auto log = std::make_shared<test::TRecordingSystemLog>();
  // Declared before the callback that refers to it and filled in afterwards. No message arrives in
  // between, since the callback runs on a log entry and the store logs when it loads a file.
  std::shared_ptr<IConfiguration> store;
  log->SetOnLog([&store](TLogCategory, const std::string&) {
    // Joining makes the log call wait for the other thread's read, which needs the store. A second
    // thread is used so that a lock the same thread may take twice could not hide the problem.
    std::thread([&store] { store->ReadString("systemlog", "S", "K", ""); }).join();
  });
  store = TIniFileConfiguration::Create(fFolder.string(), log);
  // The first access to the category loads the file and so triggers the log call. The test passes
  // this line only if the nested read could finish.
  EXPECT_TRUE(store->SectionExists("gui", "S"));
  // The nested read of a category without a file logs nothing; otherwise the callback would set
  // itself off again.
  EXPECT_EQ(log->Entries().size(), 1u);
  // The callback refers to the local store, which is destroyed before the log, so it is taken off
  // while both still exist.
  log->SetOnLog(nullptr);
}

}  // namespace
