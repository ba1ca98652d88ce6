// Many network peers giving commands to a headless instance that plays a
// playlist: no command is lost, the memory stays bounded, and the playout
// keeps its timing. A few seconds in the suite; SKARVEL_LOAD_SECONDS=60 asks
// for the long form, whose numbers go to the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "RemoteProgram.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Milliseconds of the day from a log line's "Timestamp".
int64_t CommandLoadMs(const std::string& iStamp) {
  const int h = std::stoi(iStamp.substr(11, 2)), m = std::stoi(iStamp.substr(14, 2));
  const int s = std::stoi(iStamp.substr(17, 2)), ms = std::stoi(iStamp.substr(20, 3));
  return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

class CommandLoadTest : public InstanceFixture {
protected:
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};

  // A playlist of one-second items started at start-up, written by an instance of our own.
  void WritePlayout(int iItems) {
    auto instance = NewInstance();
    instance->Initialize();
    const fs::path tone = fRoot / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone.string() + " synth 1 sine 440 2>/dev/null").c_str()), 0);
    IPlaylistPtr list = instance->GetFactory().CreatePlaylist();
    for (int i = 0; i < iItems; ++i) {
      IPlaylistItemPtr item = CreateImportedFileItem(*instance, tone.string(), {});
      item->SetTitle("t" + std::to_string(i));
      item->SetDuration(1.0);
      list->Add(item);
    }
    list->SaveToFile((fRoot / "config" / "default0.skp").string());
    IActionListPtr actions = instance->GetFactory().CreateActionList();
    for (const char* command : {"AUTOMATION 1 ON", "AUTOMATION 1 PLAY"}) {
      auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
          instance->GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
      ASSERT_TRUE(action);
      action->SetCommand(command);
      actions->Add(action);
    }
    SaveStandardActionList(*instance, salStartup, actions);
    fClock->RunUntilIdle();
    instance->Finalize();
  }
  // Start times of the items (ms of the day), in the order they played.
  static std::vector<int64_t> ItemStarts(const std::string& iLog) {
    static const std::regex line("\"Timestamp\":\"([^\"]+)\"[^\\n]*Playlist 1: playing \\\\\"t[0-9]+\\\\\"");
    std::vector<int64_t> starts;
    for (std::sregex_iterator it(iLog.begin(), iLog.end(), line), end; it != end; ++it)
      starts.push_back(CommandLoadMs((*it)[1]));
    return starts;
  }
};

}  // namespace

TEST_F(CommandLoadTest, TwoHundredPeersLoseNoCommandAndThePlayoutKeepsItsTiming) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a load and timing measure: under ThreadSanitizer it measures the sanitizer";
#endif
  const char* asked = std::getenv("SKARVEL_LOAD_SECONDS");
  const int seconds = asked ? std::max(1, std::atoi(asked)) : 3;
  constexpr int kPeers = 200;
  constexpr int kPeriodMs = 50;  // each peer gives a command every 50 ms
  WritePlayout(seconds + 8);
  const int port = FreeTestPort();
  TRemoteProgram program(fRoot);
  program.WriteConfig("remote", "[Remote0]\nType=TCPServer\nPort=" + std::to_string(port) + "\n");
  program.Start();
  ASSERT_TRUE(program.WaitFor("TCP Server: listening on port")) << program.Log();
  ASSERT_TRUE(program.WaitFor("Playlist 1: playing \\\"t1\\\"")) << program.Log();

  std::vector<std::unique_ptr<TTCPConnection>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(ConnectTestPeer(port));
  const long residentBefore = program.ResidentKiB();
  long residentMax = residentBefore;
  std::map<int, int> sent;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto next = start;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < kPeers; ++i) peers[i]->WriteLn("SYSTEMLOG load p" + std::to_string(i) + " n" + std::to_string(sent[i]++));
    residentMax = std::max(residentMax, program.ResidentKiB());
    next += std::chrono::milliseconds(kPeriodMs);
    std::this_thread::sleep_until(next);  // the peers' pace, not a wait for the program
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int total = 0;
  for (const auto& [peer, count] : sent) total += count;
  const std::string lastOfLast = "load p" + std::to_string(kPeers - 1) + " n" + std::to_string(sent[kPeers - 1] - 1);
  ASSERT_TRUE(program.WaitFor(lastOfLast, 60)) << "the last command did not arrive";
  peers.clear();

  // Every command of every peer, in its order.
  const std::string log = program.Log();
  static const std::regex given("load p([0-9]+) n([0-9]+)");
  std::map<int, int> received;
  bool inOrder = true;
  for (std::sregex_iterator it(log.begin(), log.end(), given), stop; it != stop; ++it) {
    const int peer = std::stoi((*it)[1]), n = std::stoi((*it)[2]);
    inOrder = inOrder && n == received[peer];
    ++received[peer];
  }
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(inOrder);

  // The items are one second long: how far their starts strayed from that.
  const std::vector<int64_t> starts = ItemStarts(log);
  ASSERT_GE(starts.size(), static_cast<size_t>(seconds + 1)) << log.substr(0, 4000);
  int64_t worst = 0;
  for (size_t i = 1; i < starts.size(); ++i) worst = std::max<int64_t>(worst, std::llabs(starts[i] - starts[i - 1] - 1000));
  std::printf("load: %d peers, %d commands in %.1f s = %.0f commands/s; resident %ld -> max %ld KiB; "
              "%zu item starts, worst lateness %lld ms\n",
              kPeers, total, elapsed, total / elapsed, residentBefore, residentMax, starts.size(),
              static_cast<long long>(worst));
#ifndef __SANITIZE_THREAD__
  // A sanitizer's build runs too slowly to keep real time; it still checks that nothing is lost.
  EXPECT_LT(worst, 250);
  EXPECT_LT(residentMax - residentBefore, 200 * 1024);
#endif
  EXPECT_TRUE(program.Stop());
}
