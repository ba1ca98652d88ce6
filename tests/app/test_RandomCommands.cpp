// Commands made at random from the program's declared verbs, with arguments
// that fit and many that do not, posted to "/execute" of the program's own
// REST server: a command answered "ok" did its work, so none of them logs an
// error or a warning after its answer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Instance/ProgramRunSupport.h"
#include "Instance/services/RemoteController.h"
#include "Net/Server/HTTPTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "ProgramModuleClasses.h"

namespace skarvel::test {
namespace {

class RandomCommandsTest : public EngineFixture {
protected:
  TModuleClassListScope fProgramModules{ProgramModuleClasses()};
  int fPort = FreeLoopbackPort();

  void Configure() override {
    WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n");
    WriteConfig("remote",
                "[Remote0]\nType=REST\nPort=" + std::to_string(fPort) + "\nLoopbackWithoutLogin=on\n");
  }
  void SetUp() override {
    EngineFixture::SetUp();
    PlayoutModule().InitializePlayout();
    Settle();
  }
  void TearDown() override {
    if (fInstance) {
      PlayoutModule().FinalizePlayout();
      Settle();
    }
    EngineFixture::TearDown();
  }
  IPlayoutModule& PlayoutModule() {
    return *std::dynamic_pointer_cast<IPlayoutModule>(fInstance->GetModules()->Find(IPlayoutModule::IID, true));
  }
  // The status code of the answer to the posted command. Time runs on while
  // the server waits for what the command does (a load, a start).
  int Post(const std::string& iCommand) {
    const std::string file = (fRoot / "command.txt").string();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << iCommand;
    }
    auto answer = std::async(std::launch::async, [&] {
      return testnet::RunProgram("curl -sS -o /dev/null -w '%{http_code}' --max-time 60 --data-urlencode 'command@" +
                                 file + "' http://127.0.0.1:" + std::to_string(fPort) + "/execute");
    });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      Settle();
      fClock->Advance(10);
    }
    const std::string code = answer.get();
    return code.empty() ? 0 : std::atoi(code.c_str());
  }
};

// What the automation reports of its list as it plays, whatever put the list
// in that state: a list that runs out, an item it cannot open.
bool AutomationEvent(const std::string& iMessage) {
  return (iMessage.starts_with("Playlist ") && iMessage.ends_with(" ran empty.")) ||
         iMessage.starts_with("Skipping erroneous item ");
}

// Whether iMessage tells what is wrong with the file that the item command
// iCommand names: its reader, or the prebuffer that opens its item ahead.
bool ToldAboutAddedFile(const std::string& iCommand, const std::string& iMessage) {
  for (const char* verb : {"PLAYLIST 1 ADDFILE ", "PLAYLIST 1 INSERTFILE "}) {
    if (!iCommand.starts_with(verb)) continue;
    const std::string file = iCommand.substr(std::strlen(verb));
    if (iMessage.starts_with("Error reading the tags of " + file + ": ")) return true;
    if (iMessage.starts_with("Error prebuffering item ") && iMessage.find("\"" + file + "\"") != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(RandomCommandsTest, NoCommandAnsweredOkLogsAnErrorOrAWarningAfterIt) {
  auto router = fInstance->RequireService<ICommandRouter>();
  std::vector<TCommandHelp> verbs;
  // RPC would call out to whatever host its garbage names.
  for (const TCommandHelp& verb : router->GetHelp())
    if (verb.Words != "RPC") verbs.push_back(verb);
  ASSERT_GT(verbs.size(), 100u);
  const std::vector<std::string> garbage = {
      "x", "0", "1", "-1", "99", "99999999999", "1.5", "%", "/nonexistent/a.wav", (fRoot / "config" / "bass.ini").string(),
      "ON", "OFF", "a b c", "\"", "1 ON", "99 ON", "0 ON", "VOLUME", "50%", "-200", "1/0", "CURVE x y", "1 START"};
  std::mt19937 random(4711);
  std::map<int, int> answers;
  std::vector<std::string> offenders;
  for (int i = 0; i < 500; ++i) {
    const TCommandHelp& verb = verbs[random() % verbs.size()];
    std::string command = verb.Words;
    // Its own example now and then, else garbage.
    if (verb.TakesArguments)
      command += " " + (random() % 4 == 0 && !verb.Example.empty() ? verb.Example : garbage[random() % garbage.size()]);
    const size_t before = fLog->Entries().size();
    const int status = Post(command);
    ++answers[status];
    Settle();
    fClock->Advance(100);
    Settle();
    if (status != 200) continue;
    const auto entries = fLog->Entries();
    std::set<std::string> told;
    for (size_t e = before; e < entries.size(); ++e) {
      if (entries[e].Category != lcError && entries[e].Category != lcWarning) continue;
      if (AutomationEvent(entries[e].Message)) continue;
      // An item of a file not there yet is added all the same, and what is
      // wrong with its file is told: each thing once.
      if (ToldAboutAddedFile(command, entries[e].Message) && told.insert(entries[e].Message).second) continue;
      offenders.push_back(command + " => " + entries[e].Message);
    }
  }
  EXPECT_EQ(offenders, std::vector<std::string>{});
  // The commands came through the server, and both kinds of answer came.
  EXPECT_EQ(answers[0], 0);
  EXPECT_GT(answers[200], 50);
  EXPECT_GT(answers[400], 50);
}

// A file that is not there yet makes an item all the same (the error check
// and the item's turn tell it), so the command that adds it did its work: it
// answers "ok", the item is there once, and what the file's reader found is
// told once, not again by the playlist's reading of its files' durations.
TEST_F(RandomCommandsTest, AnItemOfAFileNotThereYetIsAddedAndToldOnce) {
  IPlaybackControlPtr control = PlayoutModule().GetEngine()->GetPlaybackControl(0);
  for (const std::string verb : {"ADDFILE", "INSERTFILE"}) {
    SCOPED_TRACE(verb);
    const std::string file = (fRoot / ("later-" + verb + ".wav")).string();
    const size_t before = fLog->Entries().size();
    EXPECT_EQ(Post("PLAYLIST 1 " + verb + " " + file), 200);
    for (int step = 0; step < 30; ++step) {
      Settle();
      fClock->Advance(100);
    }
    Settle();
    // The reader's line once; the prebuffer, when it comes to the item
    // before a player does, says so in a line of its own.
    const auto entries = fLog->Entries();
    std::vector<std::string> told;
    int read = 0;
    for (size_t e = before; e < entries.size(); ++e) {
      if (entries[e].Message.find(file) == std::string::npos) continue;
      told.push_back(entries[e].Message);
      read += entries[e].Message.starts_with("Error reading the tags of " + file + ": ");
    }
    EXPECT_EQ(read, 1) << ::testing::PrintToString(told);
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()).size(), told.size()) << ::testing::PrintToString(told);
    int items = 0;
    for (int i = 0; i < control->GetCount(); ++i)
      if (IFilePlaylistItemPtr item = control->GetItem(i)->AsFile(); item && item->GetFilename() == file) ++items;
    EXPECT_EQ(items, 1);
  }
}

}  // namespace
}  // namespace skarvel::test
