/*
 * Follows start options from INI text on disk to the value a caller reads. A test writes the
 * settings file, and .git/HEAD where the branch matters, into a temporary program folder, loads
 * them for a chosen version and computer, then reads options by name. The loaded options and
 * warnings live outside the fixture, so a written file counts only after the next load, and
 * teardown resets them for the next test. The last tests drive the INI reader directly, without
 * merging sections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/text/IniFile.h"
#include "Classes/core/StartOptions.h"

using namespace skarvel;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so ".git/HEAD" can be written into an empty program folder.
// Binary mode keeps line ends, byte order marks and NUL bytes as given. An existing file is
// replaced, and the stream closes on return, so a load right afterwards sees the whole text.
void OptionsWriteFile(const fs::path& iPath, const std::string& iBytes) {
  fs::create_directories(iPath.parent_path());
  std::ofstream file(iPath, std::ios::binary);
  file << iBytes;
}

bool AnyContains(const std::vector<std::string>& iLines, const std::string& iPart) {
  return std::any_of(iLines.begin(), iLines.end(), [&](const std::string& l) { return l.find(iPart) != std::string::npos; });
}

// A program folder of its own with "LocalSettings.ini" and ".git/HEAD" as each test writes them.
class StartOptionsTest : public ::testing::Test {
protected:
  // The process id keeps test programs running at the same time apart, and the counter does so for
  // the tests within one process. No test can therefore find a settings file left by another.
  void SetUp() override {
    static std::atomic<int> counter{0};
    fFolder = fs::temp_directory_path() /
              ("skarvel-startoptions-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(fFolder);
    fEnvironment = Environment(7, 3, "MYPC");
  }
  // The options outlive the fixture object, so without the reset a later test could read values
  // from this one. The error code overload keeps a failed removal from throwing out of the
  // teardown.
  void TearDown() override {
    ResetLocalSettings();
    std::error_code ec;
    fs::remove_all(fFolder, ec);
  }

  // The folder ends in "/", the same form that GetProgramFolder returns. Calls with another
  // version or computer keep the same folder, so the files already written are still found.
  TStartOptionsEnvironment Environment(int iMajor, int iMinor, const std::string& iComputer) const {
    TStartOptionsEnvironment e;
    e.Version.Major = iMajor;
    e.Version.Minor = iMinor;
    e.ComputerName = iComputer;
    e.ProgramFolder = fFolder.string() + "/";
    return e;
  }
  void WriteSettings(const std::string& iText) const { OptionsWriteFile(fFolder / LOCAL_SETTINGS_FILE_NAME, iText); }
  void WriteHead(const std::string& iText) const { OptionsWriteFile(fFolder / ".git" / "HEAD", iText); }
  // Reads the files as they are now, for the current fEnvironment, and returns the warnings.
  // Changes to either have no effect on the options until this is called again.
  std::vector<std::string> Load() const { return LoadLocalSettings(fEnvironment); }

  fs::path fFolder;
  TStartOptionsEnvironment fEnvironment;
};

}  // namespace

// ---------------------------------------------------------------- merging the sections

TEST_F(StartOptionsTest, LaterSectionsWinWhateverTheirPlaceInTheFile) {
  // The branch name must match the last entry of the list below, or the section "feature/x" would
  // not take part.
  WriteHead("ref: refs/heads/feature/x\n");
  // Listed from weakest to strongest. With the first k + 1 sections present, the last of them must
  // supply the value.
  const std::vector<std::string> order = {"Default", "All",  "7",         "7.3",       "Skarvel",
                                          "Skarvel 7", "Skarvel 7.3", "MYPC", "feature/x"};
  // Sections 0..k present, written last-first: the merge order decides, not the file's.
  for (size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(order[k]);
    std::string text;
    // The test before the decrement lets the unsigned index run from k down to 0 without wrapping.
    // For k = 1 the file holds [All] before [Default], and All must still win. The Own_ names show
    // that weaker sections keep contributing what stronger ones leave alone.
    for (size_t i = k + 1; i-- > 0;) text += "[" + order[i] + "]\nWinner=" + order[i] + "\nOwn_" + std::to_string(i) + "=yes\n";
    WriteSettings(text);
    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(ReadLocalSetting("Winner", "none"), order[k]);
    for (size_t i = 0; i <= k; ++i) EXPECT_EQ(ReadLocalSetting("Own_" + std::to_string(i), "no"), "yes");
  }
}

TEST_F(StartOptionsTest, SectionSetsGiveTheMergedValue) {
  struct TCase {
    const char* Name;
    std::string File;
    int Major, Minor;
    std::string Computer;
    std::string Option, Expected;
  };
  // The empty value in 7.3 removes what All has set, so version 7.3 falls back to the caller's
  // default while 7.4 still reads "db".
  const std::string runMode = "[All]\nRunMode=db\n[7.3]\nRunMode=\n";
  const std::string roots = "[Default]\nRootFolder=C:\\A\n[MYPC]\nRootFolder=C:\\B\n";
  const std::string perName = "[Default]\nA=1\nB=1\n[All]\nB=2\n[Skarvel 7]\nC=3\n";
  const TCase cases[] = {
      {"emptied in 7.3 gives the default", runMode, 7, 3, "MYPC", "RunMode", "<default>"},
      {"other minor keeps All", runMode, 7, 4, "MYPC", "RunMode", "db"},
      {"other major keeps All", runMode, 8, 3, "MYPC", "RunMode", "db"},
      {"computer section wins", roots, 7, 3, "MYPC", "RootFolder", "C:\\B"},
      {"other computer keeps Default", roots, 7, 3, "OTHER", "RootFolder", "C:\\A"},
      {"section names ignore letter case", roots, 7, 3, "mypc", "RootFolder", "C:\\B"},
      {"untouched name stays", perName, 7, 3, "MYPC", "A", "1"},
      {"overridden name", perName, 7, 3, "MYPC", "B", "2"},
      {"product and major", perName, 7, 9, "MYPC", "C", "3"},
      {"product and other major", perName, 6, 0, "MYPC", "C", "<default>"},
      {"7.30 is not 7.3", "[7.30]\nX=1\n", 7, 3, "MYPC", "X", "<default>"},
      {"option names ignore letter case", "[All]\nRUNMODE=db\n", 7, 3, "MYPC", "runmode", "db"},
      {"later line in one section wins", "[All]\nX=1\nX=2\n", 7, 3, "MYPC", "X", "2"},
      {"repeated section joins the first", "[All]\nX=1\n[Default]\nY=1\n[All]\nX=2\n", 7, 3, "MYPC", "X", "2"},
      {"blanks around name and value", "[All]\n  X  =  a b  \n", 7, 3, "MYPC", "X", "a b"},
      {"value holding =", "[All]\nX=a=b\n", 7, 3, "MYPC", "X", "a=b"},
      {"comment lines", "; [All]\n[All]\n;X=1\nY=2\n", 7, 3, "MYPC", "X", "<default>"},
  };
  // One fixture serves all cases, so each load must replace the former options completely.
  // Otherwise the X from "value holding =" would still be there in the "comment lines" case, which
  // expects the default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings(c.File);
    fEnvironment = Environment(c.Major, c.Minor, c.Computer);
    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(ReadLocalSetting(c.Option, "<default>"), c.Expected);
  }
}

TEST_F(StartOptionsTest, EmptyValueRemovesTheName) {
  WriteSettings("[All]\nRunMode=db\nKeep=1\n[7.3]\nRunMode=\n");
  Load();
  // Looks at the merged list itself: reading RunMode by name could not tell a removed entry from
  // one stored with an empty value.
  const IStringsPtr options = GetStartOptions();
  ASSERT_EQ(options->GetCount(), 1);
  EXPECT_EQ(options->GetItem(0), "Keep=1");
}

TEST_F(StartOptionsTest, BranchSectionComesFromGitHead) {
  struct TCase {
    const char* Head;  // nullptr: no file
    std::string Branch;
  };
  // A branch is recognised only behind the exact, case-sensitive prefix "ref: refs/heads/" and may
  // contain slashes. A bare commit hash, a tag, an empty name and an absent file all count as no
  // branch.
  const TCase cases[] = {
      {"ref: refs/heads/main\n", "main"},
      {"ref: refs/heads/feature/x\r\n", "feature/x"},
      {"ref: refs/heads/main", "main"},
      {"3f786850e387550fdab836ed7e6dc881de23001b\n", ""},
      {"Ref: refs/heads/main\n", ""},
      {"ref: refs/tags/v7\n", ""},
      {"ref: refs/heads/\n", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Head ? c.Head : "(no file)");
    std::error_code ec;
    // Removes the HEAD of the previous case, so that the nullptr case really runs without one.
    fs::remove_all(fFolder / ".git", ec);
    if (c.Head) WriteHead(c.Head);
    EXPECT_EQ(ReadSourceBranch(fEnvironment.ProgramFolder), c.Branch);
    // The branch section outranks the computer's. Without a branch the value must come from
    // [MYPC]: an empty branch name must not match the nameless section at the end.
    WriteSettings("[MYPC]\nX=computer\n[main]\nX=main\n[feature/x]\nX=feature\n[]\nX=nameless\n");
    Load();
    const std::string expected = c.Branch.empty() ? "computer" : c.Branch == "main" ? "main" : "feature";
    EXPECT_EQ(ReadLocalSetting("X", ""), expected);
  }
}

TEST_F(StartOptionsTest, SectionListFollowsVersionComputerAndBranch) {
  TProgramVersion v;
  v.Major = 12;
  v.Minor = 0;
  EXPECT_EQ(GetLocalSettingsSections(v, "host", "dev"),
            (std::vector<std::string>{"Default", "All", "12", "12.0", "Skarvel", "Skarvel 12", "Skarvel 12.0", "host",
                                      "dev"}));
  // An empty branch adds no entry, so eight names remain instead of nine.
  EXPECT_EQ(GetLocalSettingsSections(v, "host", "").size(), 8u);
}

// ---------------------------------------------------------------- placeholders

TEST_F(StartOptionsTest, PlaceholdersAreReplacedInValuesAndDefaults) {
  struct TCase {
    std::string Stored;  // empty: read the default instead
    std::string Default;
    std::string Expected;
  };
  // Names are replaced wherever they occur, but only in capitals, and a "$" that starts no known
  // name stays. In "$$HOSTNAME$" the middle part becomes MYPC and both outer signs survive, giving
  // "$MYPC$".
  const TCase cases[] = {
      {"$RELEASE", "", "7.3"},
      {"$MAJORRELEASE", "", "7"},
      {"$HOSTNAME", "", "MYPC"},
      {"D:\\Playout\\$HOSTNAME\\$MAJORRELEASE", "", "D:\\Playout\\MYPC\\7"},
      {"$RELEASE-$RELEASE", "", "7.3-7.3"},
      {"$release $Hostname", "", "$release $Hostname"},
      {"", "/srv/$HOSTNAME/$RELEASE", "/srv/MYPC/7.3"},
      {"$$HOSTNAME$", "", "$MYPC$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored + "|" + c.Default);
    // An empty Stored writes an empty file, so X is absent and the default is read. The default
    // goes through the same replacement.
    WriteSettings(c.Stored.empty() ? "" : "[All]\nX=" + c.Stored + "\n");
    Load();
    EXPECT_EQ(ReadLocalSetting("X", c.Default), c.Expected);
  }
  // The function takes no environment: it uses the one given to the latest load.
  EXPECT_EQ(ReplaceLocalSettingPlaceholders("$HOSTNAME-$MAJORRELEASE"), "MYPC-7");
}

// ---------------------------------------------------------------- folders

TEST_F(StartOptionsTest, FoldersGetFullPathsWithATrailingDelimiter) {
  const std::string program = fEnvironment.ProgramFolder;
  struct TCase {
    std::string Stored;  // empty: not in the file
    std::string Default;
    std::string Expected;
  };
  // Placeholders are filled in, backslashes become "/", and "." and ".." are resolved:
  // "/srv//a/./b/../c" gives "/srv/a/c/". A relative path starts at the program folder, not the
  // working directory, while a drive letter counts as a full path. An empty folder stays empty
  // instead of turning into "/" or the program folder.
  const TCase cases[] = {
      {"C:\\A", "", "C:/A/"},
      {"C:\\B\\", "", "C:/B/"},
      {"/srv/playout", "", "/srv/playout/"},
      {"/srv/playout/", "", "/srv/playout/"},
      {"/srv//a/./b/../c", "", "/srv/a/c/"},
      {"data\\sub", "", program + "data/sub/"},
      {"./data/$MAJORRELEASE", "", program + "data/7/"},
      {"/srv/$HOSTNAME\\$RELEASE", "", "/srv/MYPC/7.3/"},
      {"", "", ""},
      {"", "/var/lib/$HOSTNAME", "/var/lib/MYPC/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored + "|" + c.Default);
    WriteSettings(c.Stored.empty() ? "" : "[All]\nRootFolder=" + c.Stored + "\n");
    Load();
    EXPECT_EQ(ReadLocalSettingFolder("RootFolder", c.Default), c.Expected);
  }
}

// ---------------------------------------------------------------- configuration categories

TEST_F(StartOptionsTest, ConfigAliasesAndRedirects) {
  WriteSettings("");
  Load();
  // Without an entry a category is its own alias and has no redirect, so the empty text means "not
  // redirected".
  EXPECT_EQ(GetConfigAlias("logging"), "logging");
  EXPECT_EQ(GetConfigRedirect("logging"), "");

  // The computer's section spells its names in other letter case and must still hit the entries
  // from All: CONFIGALIAS_gui replaces ConfigAlias_GUI, and the empty configredirect_audio removes
  // the redirect.
  WriteSettings(
      "[All]\nConfigAlias_logging=logging-$HOSTNAME\nConfigRedirect_Players=D:\\cfg\\players-$RELEASE.ini\n"
      "ConfigRedirect_Audio=/etc/skarvel/audio.ini\nConfigAlias_GUI=gui-shared\n"
      "[MYPC]\nconfigredirect_audio=\nCONFIGALIAS_gui=gui-mypc\n");
  Load();
  EXPECT_EQ(GetConfigAlias("logging"), "logging-MYPC");
  EXPECT_EQ(GetConfigAlias("Logging"), "logging-MYPC");  // option names ignore letter case
  EXPECT_EQ(GetConfigAlias("GUI"), "gui-mypc");
  EXPECT_EQ(GetConfigAlias("Players"), "Players");
  // A redirect names a file, so it gets "/" as separator but no trailing one, unlike the folders
  // above.
  EXPECT_EQ(GetConfigRedirect("Players"), "D:/cfg/players-7.3.ini");
  EXPECT_EQ(GetConfigRedirect("Audio"), "");  // cancelled by the computer's section
}

// ---------------------------------------------------------------- missing, unreadable and broken files

TEST_F(StartOptionsTest, MissingFileLeavesEveryOptionAtItsDefault) {
  // Options are loaded first, so that the later checks prove the absent file clears them and not
  // merely that nothing was ever loaded.
  WriteSettings("[All]\nRunMode=db\n");
  Load();
  ASSERT_EQ(ReadLocalSetting("RunMode", ""), "db");
  fs::remove(fFolder / LOCAL_SETTINGS_FILE_NAME);
  WriteHead("ref: refs/heads/main\n");
  EXPECT_TRUE(Load().empty());
  EXPECT_EQ(GetStartOptions()->GetCount(), 0);
  EXPECT_TRUE(GetLocalSettingsWarnings().empty());
  EXPECT_EQ(ReadLocalSetting("RunMode", "plain"), "plain");
  EXPECT_EQ(ReadLocalSettingFolder("RootFolder", ""), "");
  EXPECT_EQ(GetConfigAlias("x"), "x");
}

TEST_F(StartOptionsTest, UnreadableFileCountsAsMissingWithAWarning) {
  // Reading a folder as a file fails even for root, whom a removed read permission would not stop.
  fs::create_directories(fFolder / LOCAL_SETTINGS_FILE_NAME);  // a folder where the file should be
  const auto warnings = Load();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Cannot read the start options"), std::string::npos);
  EXPECT_EQ(GetStartOptions()->GetCount(), 0);
  EXPECT_EQ(GetLocalSettingsWarnings(), warnings);
}

TEST_F(StartOptionsTest, BrokenLinesAreSkippedAndReported) {
  using namespace std::string_literals;  // "..."s keeps the NUL byte of line 14
  WriteSettings("\xEF\xBB\xBF"s +              // byte order mark
                "Stray=before any section\r\n"  // 1
                "[All]\r\n"                     // 2
                "RunMode=db\r\n"                // 3
                "just some words\r\n"           // 4
                "=nameless\r\n"                 // 5
                "Bad\xC3(=x\r\n"                // 6: not UTF-8
                "City=Z\xC3\xBCrich\r\n"        // 7
                "[MYPC\r\n"                     // 8: unclosed header
                "RunMode=mypc\r\n"              // 9: belongs to no section
                "[MYPC] trailing words\r\n"     // 10
                "RunMode=mypc2\r\n"             // 11
                "[Default]   ; comment\r\n"     // 12
                "Locale=de\r\n"                 // 13
                "Nul=a\0b\r\n"s +                // 14
                "[ ]\r\n"                       // 15
                "Lost=1\r\n"                    // 16
                "Tail=also lost\r\n");          // 17

  const auto warnings = Load();
  std::string all;
  for (const auto& w : warnings) all += w + "\n";
  SCOPED_TRACE(all);
  EXPECT_EQ(ReadLocalSetting("RunMode", ""), "db");
  EXPECT_EQ(ReadLocalSetting("City", ""), "Z\xC3\xBCrich");
  EXPECT_EQ(ReadLocalSetting("Locale", ""), "de");
  EXPECT_EQ(ReadLocalSetting("Stray", "-"), "-");
  EXPECT_EQ(ReadLocalSetting("Lost", "-"), "-");
  EXPECT_EQ(ReadLocalSetting("Tail", "-"), "-");  // still under the nameless header
  EXPECT_EQ(ReadLocalSetting("Nul", "-"), "-");
  EXPECT_EQ(GetStartOptions()->GetCount(), 3);

  const std::vector<std::string> expected = {"line 1: value outside a section", "line 4: no \"=\"",
                                             "line 5: empty name", "line 6: not valid UTF-8",
                                             "line 8: malformed section header", "line 9: value outside a section",
                                             "line 10: malformed section header", "line 11: value outside a section",
                                             "line 14: not valid UTF-8", "line 15: section without a name",
                                             "line 16: value outside a section", "line 17: value outside a section"};
  ASSERT_EQ(warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
    EXPECT_NE(warnings[i].find(LOCAL_SETTINGS_FILE_NAME), std::string::npos) << warnings[i];
  }
  EXPECT_TRUE(AnyContains(warnings, "just some words; skipped"));
  EXPECT_FALSE(AnyContains(warnings, "Bad\xC3"));  // broken text is not repeated into logs
  EXPECT_EQ(GetLocalSettingsWarnings(), warnings);
}

TEST_F(StartOptionsTest, ResetEmptiesTheOptions) {
  WriteSettings("[All]\nbroken\nRunMode=db\n");
  // The broken line makes sure there is a warning as well as an option to clear.
  EXPECT_EQ(Load().size(), 1u);
  ResetLocalSettings(fEnvironment);
  EXPECT_EQ(ReadLocalSetting("RunMode", "none"), "none");
  EXPECT_TRUE(GetLocalSettingsWarnings().empty());
  // The reset takes the environment along, so placeholders in defaults still work with no options
  // loaded.
  EXPECT_EQ(ReadLocalSetting("X", "$HOSTNAME"), "MYPC");
}

TEST_F(StartOptionsTest, LoadsFromAGivenFile) {
  const fs::path other = fFolder / "elsewhere" / "test.ini";
  // Only the file's place changes: the environment still selects the sections, so [MYPC] applies.
  // A path that does not exist gives no warning and empties the options, as with the usual file.
  OptionsWriteFile(other, "[MYPC]\nRunMode=test\n");
  EXPECT_TRUE(LoadLocalSettingsFromFile(other.string(), fEnvironment).empty());
  EXPECT_EQ(ReadLocalSetting("RunMode", ""), "test");
  EXPECT_TRUE(LoadLocalSettingsFromFile((fFolder / "none.ini").string(), fEnvironment).empty());
  EXPECT_EQ(ReadLocalSetting("RunMode", ""), "");
}

// ---------------------------------------------------------------- the INI reader

TEST(IniFile, ReadsSectionsValuesAndUTF16) {
  TIniFile ini;
  std::vector<std::string> warnings;
  ini.SetText("[One]\na=1\n[two]\nb=2\na=3\n[ONE]\na=4\n", &warnings);
  EXPECT_TRUE(warnings.empty());
  // [ONE] joins [One], and the first spelling and position are kept.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"One", "two"}));
  EXPECT_TRUE(ini.SectionExists("TWO"));
  EXPECT_FALSE(ini.SectionExists("three"));
  EXPECT_EQ(ini.ReadString("one", "A", "-"), "4");
  EXPECT_EQ(ini.ReadString("two", "a", "-"), "3");
  EXPECT_EQ(ini.ReadString("two", "c", "-"), "-");
  EXPECT_EQ(ini.ReadString("three", "a", "-"), "-");
  // Both lines for "a" stay in the list, a=1 and a=4, and only ReadString picks the last. Code
  // that walks the list must let later lines win itself.
  EXPECT_EQ(ini.ReadSectionValues("one").size(), 2u);
  EXPECT_TRUE(ini.ReadSectionValues("three").empty());

  // UTF-16 with its byte order mark, as editors on other systems may save it.
  std::string utf16 = "\xFF\xFE";
  // The braces build a two-character string, the letter and a zero high byte. With parentheses c
  // would be taken as a repeat count.
  for (char c : std::string("[S]\r\nk=")) utf16 += std::string{c, '\0'};
  // The explicit length of 6 keeps the zero bytes, at the first of which a plain literal would
  // end. The units are U+00E4, CR and LF.
  utf16 += std::string("\xE4\0\r\0\n\0", 6);
  const fs::path path = fs::temp_directory_path() / ("skarvel-ini-" + std::to_string(::getpid()) + ".ini");
  OptionsWriteFile(path, utf16);
  ini.LoadFromFile(path.string(), &warnings);
  fs::remove(path);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(ini.ReadString("s", "k", "-"), "\xC3\xA4");

  // Without a mark, as older programs wrote settings: Windows-1252 where a line
  // is no UTF-8, beside lines in UTF-8; a control character is still no text.
  OptionsWriteFile(path, "[S]\r\nCity=Z\xFCrich\r\nCaf\xC3\xA9=5\r\nPrice=\x80 5\r\nBad=a\x01" "b\r\n");
  warnings.clear();
  ini.LoadFromFile(path.string(), &warnings);
  fs::remove(path);
  EXPECT_EQ(ini.ReadString("s", "City", "-"), "Z\xC3\xBCrich");
  EXPECT_EQ(ini.ReadString("s", "Caf\xC3\xA9", "-"), "5");
  EXPECT_EQ(ini.ReadString("s", "Price", "-"), "\xE2\x82\xAC 5");
  EXPECT_EQ(ini.ReadString("s", "Bad", "-"), "-");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 5"), std::string::npos) << warnings[0];
}

// As the configuration store's reader: an end-of-file mark or a stray control
// character at the end of a line is a blank; inside a line it is no text.
TEST(IniFile, ControlCharactersAtTheEndsOfALineAreBlanks) {
  TIniFile ini;
  std::vector<std::string> warnings;
  ini.SetText("[S]\nk=v\x1A\n\x01j = w \x0B\nm=a\x01" "b\n\x1A", &warnings);
  EXPECT_EQ(ini.ReadString("S", "k", "-"), "v");
  EXPECT_EQ(ini.ReadString("S", "j", "-"), "w");
  EXPECT_EQ(ini.ReadString("S", "m", "-"), "-");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 4: not valid UTF-8"), std::string::npos) << warnings[0];
}

TEST(IniFile, MissingFileRaisesAndLeavesItEmpty) {
  TIniFile ini;
  // Old content is loaded first to show that a failed load drops it. The reader throws for an
  // absent file, whereas loading the start options treats one as empty settings.
  ini.SetText("[S]\nk=v\n");
  EXPECT_THROW(ini.LoadFromFile("/nonexistent/skarvel.ini"), EFileError);
  EXPECT_TRUE(ini.Sections().empty());
}
