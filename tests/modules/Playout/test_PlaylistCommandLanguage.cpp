// The playlist's text commands as they arrive through the remote controller:
// each command text with what it changes and what it logs.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/lists/DatabaseList.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ItemLookup.h"
#include "PlaybackTestSupport.h"
#include "support/DatabaseDoubles.h"

namespace skarvel::test {
namespace {

// One row of the command table. A row states the complete outcome, so a field left at its default
// is an expectation too: automation off and AutoMix off.
struct TCommandLanguageCase {
  // The defaults let a row end after Loaded when the command sets no mode and has no log line to
  // look for. The arguments are positional, so a row that expects a log line must also spell out
  // both flags before the category.
  TCommandLanguageCase(const char* iName, std::string iCommand, std::string iTitles, std::string iLoaded,
                       bool iAutomation = false, bool iAutoMix = false, TLogCategory iLogCategory = lcDebug,
                       std::string iLogText = "")
      : Name(iName), Command(std::move(iCommand)), Titles(std::move(iTitles)), Loaded(std::move(iLoaded)),
        Automation(iAutomation), AutoMix(iAutoMix), LogCategory(iLogCategory), LogText(std::move(iLogText)) {}
  const char* Name;
  std::string Command;  // "$DIR" stands for the test's folder
  std::string Titles;   // the list afterwards
  std::string Loaded;   // the players afterwards
  bool Automation;
  bool AutoMix;
  TLogCategory LogCategory;  // lcDebug: no line expected
  std::string LogText;       // the start of the expected line ("$DIR" expanded)
};

// Lets GoogleTest print a failing row by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& os, const TCommandLanguageCase& c) { return os << c.Name; }

// Serves both kinds of test here. The TEST_P body runs once for each table row, while the TEST_F
// bodies run once and must not call GetParam(), which has no value there.
class PlaylistCommandLanguage : public PlaybackLogicTest, public ::testing::WithParamInterface<TCommandLanguageCase> {
protected:
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    // Songs saved in a playlist file can only be made again on loading if the factory knows their
    // class, so this comes before any LOAD, APPEND or INSERT.
    fInstance->GetFactory().RegisterClass(
        IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
    // A playlist file of two songs and a file that is none.
    IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
    // X and Y share no title with the control's own songs, so the resulting order shows where a
    // file's items went: "A B C X Y" for appending, "X Y A B C" for inserting.
    list->Add(Song("X"));
    list->Add(Song("Y"));
    list->SaveToFile((fRoot / "two.skp").string());
    // The text stops in the middle of an attribute. The temporary stream closes at the end of the
    // statement, so the file is complete on disk before a command reads it.
    std::ofstream(fRoot / "broken.skp") << "<Playlist><Item Class=";
    NewControl();
    // Three songs for two players: A and B get loaded and C stays waiting, which leaves a next
    // item for commands that move the list on.
    for (const char* title : {"A", "B", "C"}) fControl->Add(Song(title));
    // Lets the players finish loading, so that each test starts from "A:Loaded B:Loaded" and
    // nothing left over from the set-up runs in the middle of its command.
    fClock->RunUntilIdle();
  }
  // Replaces each "$DIR" in the text. The search resumes behind the inserted folder, so a folder
  // whose own path held "$DIR" could not make the loop run forever.
  std::string Expand(std::string iText) {
    const std::string dir = fRoot.string();
    for (size_t at = iText.find("$DIR"); at != std::string::npos; at = iText.find("$DIR", at + dir.size()))
      iText.replace(at, 4, dir);
    return iText;
  }
  // Joins the titles with single spaces and none in front, giving "A B C" for three songs and an
  // empty text for an empty list.
  std::string Titles() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) result += std::string(i ? " " : "") + fControl->GetItem(i)->GetTitle();
    return result;
  }
  // Takes the log entries from index iFirst on as "Category: message", for example "Info: Loaded
  // ...". Callers pass the entry count they noted before the command, which leaves out what the
  // set-up logged.
  std::vector<std::string> LinesSince(size_t iFirst) {
    std::vector<std::string> lines;
    const auto entries = fLog->Entries();
    for (size_t i = iFirst; i < entries.size(); ++i)
      lines.push_back(DescribeEnum(TLogCategory{}).Key(entries[i].Category) + ": " + entries[i].Message);
    return lines;
  }
};

// Each row gets a fresh fixture, so rows depend neither on each other nor on their order. Titles,
// players and both modes are compared in every row, which also catches a command that changes
// something beside its target.
TEST_P(PlaylistCommandLanguage, ChangesWhatTheCommandNamesAndLogsTheOutcome) {
  const TCommandLanguageCase& c = GetParam();
  const size_t logged = fLog->Entries().size();
  fInstance->RequireService<IRemoteController>()->ExecuteCommand(Expand(c.Command));
  // Handing the command over does not finish its work; the list, the players and the log are only
  // final once the clock has nothing left to run.
  fClock->RunUntilIdle();
  EXPECT_EQ(Titles(), c.Titles);
  EXPECT_EQ(Loaded(), c.Loaded);
  EXPECT_EQ(fControl->GetAutomation(), c.Automation);
  EXPECT_EQ(fControl->GetOptions().Contains(plcoAutoMix), c.AutoMix);
  const auto lines = LinesSince(logged);
  if (c.LogCategory != lcDebug) {
    const std::string wanted = DescribeEnum(TLogCategory{}).Key(c.LogCategory) + ": " + Expand(c.LogText);
    bool found = false;
    // rfind with position 0 matches only at the start of the line. "Error: Error loading
    // .../none.skp: " therefore fits whatever reason follows it, and one matching line among
    // several is enough.
    for (const auto& line : lines) found = found || line.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << "no line starting with \"" << wanted << "\" in\n" << ::testing::PrintToString(lines);
  }
}

TEST_F(PlaylistCommandLanguage, ABrokenFileLeavesWhatPlaysOnAir) {
  auto remote = fInstance->RequireService<IRemoteController>();
  remote->ExecuteCommand("PLAYLIST 1 NEXT");
  fClock->RunUntilIdle();
  // Asserted rather than expected, because the checks below mean nothing unless A is really on
  // air.
  ASSERT_EQ(Loaded(), "A:Playing B:Loaded");
  // One file exists but is cut off, the other was never written. Both run against the same
  // control, so the second also shows that the first failure left the list usable.
  for (const char* file : {"broken.skp", "none.skp"}) {
    remote->ExecuteCommand("PLAYLIST 1 LOAD " + (fRoot / file).string());
    fClock->RunUntilIdle();
    EXPECT_EQ(Loaded(), "A:Playing B:Loaded") << file;
    EXPECT_EQ(Titles(), "A B C") << file;
  }
}

// A saved list that holds an error item, whatever its title says, is whole
// and loads like any other.
TEST_F(PlaylistCommandLanguage, AKeptErrorItemIsNoDamageOfTheFileThatHoldsIt) {
  IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
  // The title reads like a report of damage. A loader that recognised damage by an item's text
  // would refuse this intact file.
  const std::string title = "Damaged playlist file /old.skp, nothing could be read: gone";
  list->Add(TErrorPlaylistItem::CreateWithMessage(*fInstance, title));
  list->Add(Song("Z"));
  const std::string kept = (fRoot / "kept.skp").string();
  list->SaveToFile(kept);
  const size_t logged = fLog->Entries().size();
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("PLAYLIST 1 LOAD " + kept);
  fClock->RunUntilIdle();
  // Nothing is playing here, so the load replaces A, B and C completely.
  EXPECT_EQ(Titles(), title + " Z");
  // The whole vector is compared, so an additional warning or error line would fail the test as
  // well.
  EXPECT_EQ(LinesSince(logged), (std::vector<std::string>{"Info: Reading playlist file " + kept, "Info: Loaded " + kept}));
}

// The players as SetUp leaves them. In the table it marks commands that must not disturb what is
// loaded.
const std::string kCommandStart = "A:Loaded B:Loaded";

TEST_F(PlaylistCommandLanguage, ItemsByIDComeFromTheFirstDatabase) {
  // Songs titled "DB" and the ID; the ID "none" it does not have.
  auto database = CreateInstanceObject<TLookupDatabase>(*fInstance);
  // Answer captures the fixture because it builds its songs there. ID "42" gives a song titled
  // "DB42", so a title shows which ID was looked up.
  database->Answer = [this](const std::string&, const std::string& iID) {
    if (iID == "none") throw Exception("No such item: none");
    return Song("DB" + iID);
  };
  fInstance->GetDatabases()->Add(database);
  auto router = fInstance->RequireService<ICommandRouter>();
  // The rows run in order on one list, so each Titles value contains the results of the rows
  // before it. Positions count from 0: after "DB7 A B C DB42", inserting at 2 puts the new song
  // behind DB7 and A.
  const struct {
    const char* Command;
    const char* Titles;
    const char* Logged;  // the start of an error line; empty for none
    const char* Asked;   // the database's question: by any ID, internal or external
  } cases[] = {
      {"PLAYLIST 1 ADDID 42", "A B C DB42", "", "any:42"},
      {"PLAYLIST 1 INSERTID 7", "DB7 A B C DB42", "", "any:7"},
      {"PLAYLIST 1 INSERTIDAT 2 x-9", "DB7 A DBx-9 B C DB42", "", "any:x-9"},
      {"PLAYLIST 1 ADDID none", "DB7 A DBx-9 B C DB42", "Error adding none: No such item: none", "any:none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    // Cleared for each row so that the comparison below sees this command's question alone.
    database->Asked.clear();
    const size_t logged = fLog->Entries().size();
    TCommandResult result = router->ExecuteCommand(c.Command);
    // This holds for the failing row too: the missing item only shows in the message read after
    // the clock has run.
    EXPECT_TRUE(result.Succeeded());  // handed out
    fClock->RunUntilIdle();
    // A caller that waits hears what became of it.
    ASSERT_TRUE(result.WaitHandled(0));
    // An empty Logged means an empty message. For the failing row the text is the command in
    // quotes, "failed: " and then the same error that the log gets.
    EXPECT_EQ(result.Message(), *c.Logged ? "Command \"" + std::string(c.Command) + "\" failed: " + c.Logged : "");
    EXPECT_EQ(Titles(), c.Titles);
    // Exactly one question per command: asking twice would fail here too.
    EXPECT_EQ(database->Asked, std::vector<std::string>{c.Asked});
    const auto lines = LinesSince(logged);
    if (*c.Logged)
      EXPECT_EQ(lines, std::vector<std::string>{std::string("Error: ") + c.Logged});
    else
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
  }
  // Takes the database out while the fixture captured by its Answer still exists.
  fInstance->GetDatabases()->Clear();
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// made of letters and digits. Players in SWAP count from 1: "1 2" exchanges them, while 0 and 9
// name no player and leave everything as it was. Switching automation on empties the second
// player, hence "A:Loaded -:Empty".
INSTANTIATE_TEST_SUITE_P(
    Commands, PlaylistCommandLanguage,
    ::testing::Values(
        TCommandLanguageCase{"AutomationOn", "AUTOMATION 1 ON", "A B C", "A:Loaded -:Empty", true},
        TCommandLanguageCase{"AutomationToggle", "AUTOMATION 1 ON/OFF", "A B C", "A:Loaded -:Empty", true},
        TCommandLanguageCase{"AutomationLowerCase", "automation 1 on", "A B C", kCommandStart, false, false, lcWarning,
                             "Unknown command \"automation 1 on\""},
        TCommandLanguageCase{"OtherPlaylist", "PLAYLIST 2 CLEAR", "A B C", kCommandStart},
        TCommandLanguageCase{"AssistNext", "PLAYLIST 1 NEXT", "A B C", "A:Playing B:Loaded"},
        TCommandLanguageCase{"AllPlayersStart", "ALL PLAYERS START", "A B C", "A:Playing B:Playing"},
        TCommandLanguageCase{"AllPlayersUnknownWord", "ALL PLAYERS JUMP", "A B C", kCommandStart, false, false,
                             lcWarning, "Unknown command"},
        TCommandLanguageCase{"SwapFirstTwo", "PLAYLIST 1 SWAP 1 2", "A B C", "B:Loaded A:Loaded"},
        TCommandLanguageCase{"SwapSamePlayer", "PLAYLIST 1 SWAP 2 2", "A B C", kCommandStart},
        TCommandLanguageCase{"SwapBeyondCount", "PLAYLIST 1 SWAP 1 9", "A B C", kCommandStart},
        TCommandLanguageCase{"SwapPlayerZero", "PLAYLIST 1 SWAP 0 1", "A B C", kCommandStart},
        TCommandLanguageCase{"SwapNotNumbers", "PLAYLIST 1 SWAP one two", "A B C", kCommandStart, false, false,
                             lcWarning, "Command \"PLAYLIST 1 SWAP one two\" does not fit PLAYLIST 1 SWAP <player> <player>"},
        TCommandLanguageCase{"OptionByLowerCaseName", "PLAYLIST 1 OPTION automix ON", "A B C", kCommandStart, false,
                             true},
        TCommandLanguageCase{"OptionToggle", "PLAYLIST 1 OPTION AutoMix ON/OFF", "A B C", kCommandStart, false, true},
        TCommandLanguageCase{"OptionAllowAutomationRefused", "PLAYLIST 1 OPTION AllowAutomation OFF", "A B C",
                             kCommandStart},
        TCommandLanguageCase{"OptionUnknownName", "PLAYLIST 1 OPTION NoSuchThing ON", "A B C", kCommandStart, false,
                             false, lcWarning, "Command \"PLAYLIST 1 OPTION NoSuchThing ON\" does not fit"},
        // Songs without audio behind them are what the check reports.
        TCommandLanguageCase{"Check", "PLAYLIST 1 CHECK", "A B C", kCommandStart, false, false, lcError,
                             "Error check completed, 3 errors found"},
        TCommandLanguageCase{"Clear", "PLAYLIST 1 CLEAR", "", "-:Empty -:Empty"},
        TCommandLanguageCase{"Load", "PLAYLIST 1 LOAD $DIR/two.skp", "X Y", "X:Loaded Y:Loaded", false, false, lcInfo,
                             "Loaded $DIR/two.skp"},
        TCommandLanguageCase{"LoadMissing", "PLAYLIST 1 LOAD $DIR/none.skp", "A B C", kCommandStart, false, false,
                             lcError, "Error loading $DIR/none.skp: "},
        TCommandLanguageCase{"LoadCorrupt", "PLAYLIST 1 LOAD $DIR/broken.skp", "A B C", kCommandStart, false, false,
                             lcError, "Error loading $DIR/broken.skp: "},
        TCommandLanguageCase{"Append", "PLAYLIST 1 APPEND $DIR/two.skp", "A B C X Y", kCommandStart, false, false,
                             lcInfo, "Appended $DIR/two.skp"},
        // Before the item waiting in the first player.
        TCommandLanguageCase{"Insert", "PLAYLIST 1 INSERT $DIR/two.skp", "X Y A B C", "X:Loaded Y:Loaded", false, false,
                             lcInfo, "Inserted $DIR/two.skp"},
        TCommandLanguageCase{"InsertMissing", "PLAYLIST 1 INSERT $DIR/none.skp", "A B C", kCommandStart, false, false,
                             lcError, "Error inserting $DIR/none.skp: "},
        TCommandLanguageCase{"AppendCorrupt", "PLAYLIST 1 APPEND $DIR/broken.skp", "A B C", kCommandStart, false,
                             false, lcError, "Error appending $DIR/broken.skp: "},
        // A file that is not there yet makes an item all the same; the check finds it.
        TCommandLanguageCase{"AddFile", "PLAYLIST 1 ADDFILE $DIR/none.wav", "A B C none", kCommandStart},
        TCommandLanguageCase{"InsertFile", "PLAYLIST 1 INSERTFILE $DIR/none.wav", "none A B C", "none:Loaded A:Loaded"},
        TCommandLanguageCase{"AddIDWithoutDatabase", "PLAYLIST 1 ADDID 42", "A B C", kCommandStart, false, false,
                             lcError, "Error adding 42: No database configured"},
        TCommandLanguageCase{"InsertIDWithoutDatabase", "PLAYLIST 1 INSERTID 42", "A B C", kCommandStart, false,
                             false, lcError, "Error inserting 42: No database configured"},
        TCommandLanguageCase{"InsertIDAtWithoutDatabase", "PLAYLIST 1 INSERTIDAT 0 42", "A B C", kCommandStart,
                             false, false, lcError, "Error inserting 0: No database configured"},
        TCommandLanguageCase{"UnknownWord", "PLAYLIST 1 FROBNICATE", "A B C", kCommandStart, false, false, lcWarning,
                             "Unknown command \"PLAYLIST 1 FROBNICATE\""}),
    [](const ::testing::TestParamInfo<TCommandLanguageCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
