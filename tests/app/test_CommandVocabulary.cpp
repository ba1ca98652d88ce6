// The program's whole command vocabulary, with every module of the program
// loaded and the playout running on the virtual clock: every verb a module
// declares reaches its handler, and every text the command lists offer names
// a verb that is served. With the default configuration and with several
// playlists, players and a larger cartwall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/BugReport.h"
#include "EngineTestSupport.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/services/RemoteController.h"
#include "ProgramModuleClasses.h"

namespace skarvel::test {
namespace {

struct TVocabularyCase {
  const char* Name;
  std::string Main;  // the "Skarvel" category
  int Players;       // of all playlists
  int Carts;
};

std::ostream& operator<<(std::ostream& os, const TVocabularyCase& c) { return os << c.Name; }

class CommandVocabularyTest : public EngineFixture, public ::testing::WithParamInterface<TVocabularyCase> {
protected:
  TModuleClassListScope fProgramModules{ProgramModuleClasses()};
  std::mutex fTraceMutex;
  std::map<std::string, int> fHandled;  // by command

  void Configure() override {
    WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n");
    WriteMain(GetParam().Main);
    // A Shoutcast connection, switched off, serves the stream marker.
    WriteConfig("encoder", "[Connection0]\nType=Icecast\nEnabled=off\nHostname=127.0.0.1\nPort=1\n");
  }
  void SetUp() override {
    EngineFixture::SetUp();
    auto commands = fInstance->GetActionCommandController()->GetCommands();
    auto jingle = CreateInstanceObject<TActionCommand>(*fInstance);
    jingle->SetCommand("Jingle");
    commands->Add(jingle);
    std::dynamic_pointer_cast<IPlayoutModule>(fInstance->GetModules()->Find(IPlayoutModule::IID, true))
        ->InitializePlayout();
    Settle();
    Controller().SetCommandTrace([this](const std::string&, const TCommandCall& iCall) {
      std::lock_guard<std::mutex> guard(fTraceMutex);
      ++fHandled[iCall.Command];
    });
  }
  void TearDown() override {
    if (fInstance) {
      Controller().SetCommandTrace(nullptr);
      std::dynamic_pointer_cast<IPlayoutModule>(fInstance->GetModules()->Find(IPlayoutModule::IID, true))
          ->FinalizePlayout();
      Settle();
    }
    EngineFixture::TearDown();
  }
  TRemoteController& Controller() {
    return dynamic_cast<TRemoteController&>(*fInstance->RequireService<ICommandRouter>());
  }
  int Handled(const std::string& iCommand) {
    std::lock_guard<std::mutex> guard(fTraceMutex);
    return fHandled[iCommand];
  }
  // Arguments that fit each verb, from its help; those whose example would
  // reach outside the test's folder or the computer are given here.
  std::string ArgumentsFor(const TCommandHelp& iVerb) {
    if (iVerb.Words == "RPC") return "http://127.0.0.1:1 SYSTEMLOG from the test";
    if (iVerb.Words.rfind("MATRIXMIXER ", 0) == 0) return (fRoot / "points.txt").string();
    if (iVerb.Words == "RUNSCRIPT") return (fRoot / "none.sks").string();
    if (iVerb.Words == "RUNACTIONLIST") return (fRoot / "none.ska").string();
    if (iVerb.Words == "FREEZETIMEOUT") return std::to_string(GetFreezeTimeout());
    if (iVerb.Words == "ENCODER CONNECTION") return "1 OFF";
    return iVerb.Example;
  }
};

TEST_P(CommandVocabularyTest, EveryDeclaredVerbReachesItsHandlerAndEveryListedTextIsServed) {
  auto router = fInstance->RequireService<ICommandRouter>();
  const std::vector<TCommandHelp> verbs = router->GetHelp();
  std::map<std::string, int> bySet;
  for (const TCommandHelp& verb : verbs) ++bySet[verb.Set];
  // The playout's, the cartwall's and the encoder's, for this configuration.
  EXPECT_EQ(bySet["PLAYER 1-1"], 15 + 2);
  EXPECT_EQ(bySet["ALL PLAYERS"], 15);
  int players = 0;
  for (const auto& [set, count] : bySet)
    if (set.rfind("PLAYER ", 0) == 0) ++players;
  EXPECT_EQ(players, GetParam().Players);
  EXPECT_EQ(bySet["CARTWALL"], 17 + 2 + 2 * (15 + 1) + GetParam().Carts * (15 + 2));
  EXPECT_EQ(bySet["ENCODER"], 6 + 8 * 3 + 1);
  EXPECT_EQ(bySet["FLIPBIT"], 1);

  for (const TCommandHelp& verb : verbs) {
    SCOPED_TRACE(verb.Set + ": " + verb.Syntax);
    const std::string command = verb.TakesArguments ? verb.Words + " " + ArgumentsFor(verb) : verb.Words;
    EXPECT_FALSE(verb.TakesArguments && ArgumentsFor(verb).empty()) << "no example";
    EXPECT_FALSE(verb.Help.empty());
    const TCommandResult result = router->ExecuteCommand(command);
    Settle();
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    EXPECT_GE(Handled(command), 1) << command;
  }

  const IStringsPtr list = fInstance->GetCommandList();
  ASSERT_GT(list->GetCount(), 0);
  std::set<std::string> declared;
  for (const TCommandHelp& verb : verbs) declared.insert(verb.Words);
  for (int i = 0; i < list->GetCount(); ++i) {
    const std::string text = list->GetItem(i);
    SCOPED_TRACE(text);
    const TCommandMatch match = router->Resolve(text);
    ASSERT_NE(match.Set, "") << match.Failure;
    EXPECT_TRUE(match.Served || match.Failure.find("needs arguments") != std::string::npos) << match.Failure;
    EXPECT_TRUE(declared.count(match.Words) || match.Set == "action commands");
  }
  // The station's own command is served beside the rest.
  EXPECT_TRUE(router->ExecuteCommand("Jingle").Succeeded());
  Settle();
  EXPECT_EQ(Handled("Jingle"), 1);
  // Nothing a module declared was left out for another's verb of the same words.
  for (const auto& line : LogLines(lcError)) EXPECT_EQ(line.find("is served by"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, CommandVocabularyTest,
    ::testing::Values(TVocabularyCase{"Default", "", 2, 3},
                      TVocabularyCase{"ThreePlaylistsAndAWideCartwall",
                                      "[General]\nPlaylistCount=3\n[Playlist0]\nPlayerCount=1\n"
                                      "[Playlist1]\nPlayerCount=3\n[Playlist2]\nPlayerCount=8\n"
                                      "[Cartwall]\nPlayerCountX=4\nPlayerCountY=3\n",
                                      12, 12}),
    [](const ::testing::TestParamInfo<TVocabularyCase>& i) { return std::string(i.param.Name); });


// docs/commands.md is the vocabulary a technician reads: the program's own
// commands with its default configuration, each with its help. It is written
// from what the router serves, so that it cannot drift from the program;
// SKARVEL_UPDATE_DOCS=1 writes it anew when a command changes.
class CommandReferenceTest : public CommandVocabularyTest {};

std::string TableCell(std::string iText) {
  std::string escaped;
  for (char c : iText) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
  return escaped;
}

std::string CommandReference(const std::vector<TCommandHelp>& iVerbs) {
  std::string text =
      "# The commands of `skarvel`\n\n"
      "Every command that the headless program serves with its default configuration (one\n"
      "playlist with two players, the cartwall, the encoder), with what it does. A command\n"
      "text goes to the program by REST (`POST /execute`), TCP, UDP, the command actions,\n"
      "scripts and hardware remotes; several commands in one text are separated by `;`.\n"
      "Playlists, players, carts and connections are counted from 1: a command shown for\n"
      "one of them is served for each (`PLAYER 1-2 START` as `PLAYER 1-1 START`). The windows\n"
      "of `skarvel-gui` add their own. A command that is not served is answered with the\n"
      "nearest one that is.\n\n"
      "This file is written by the test `CommandReferenceTest` (tests/app).\n";
  // One line per kind of command: the same words and help with other numbers are the same.
  const std::regex numbers("[0-9]+");
  std::set<std::string> seen;
  std::string set;
  for (const TCommandHelp& verb : iVerbs) {
    if (!seen.insert(std::regex_replace(verb.Syntax, numbers, "#") + "\n" + verb.Help).second) continue;
    if (verb.Set != set) {
      set = verb.Set;
      text += "\n## " + set + "\n\n| Command | What it does |\n|---|---|\n";
    }
    std::string example;
    if (verb.TakesArguments && !verb.Example.empty()) example = " (`" + TableCell(verb.Words + " " + verb.Example) + "`)";
    text += "| `" + TableCell(verb.Syntax) + "` | " + TableCell(verb.Help) + example + " |\n";
  }
  return text;
}

TEST_P(CommandReferenceTest, TheDocumentedVocabularyIsWhatTheProgramServes) {
  const std::string reference = CommandReference(fInstance->RequireService<ICommandRouter>()->GetHelp());
  const std::filesystem::path file = SKARVEL_COMMANDS_DOC;
  if (const char* update = std::getenv("SKARVEL_UPDATE_DOCS"); update && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << reference;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string documented((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(documented, reference) << file << " is out of date; write it anew with SKARVEL_UPDATE_DOCS=1 "
                                   << "tests/app/test_app --gtest_filter='*CommandReference*'";
}

INSTANTIATE_TEST_SUITE_P(Default, CommandReferenceTest, ::testing::Values(TVocabularyCase{"Default", "", 2, 3}),
                         [](const ::testing::TestParamInfo<TVocabularyCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
