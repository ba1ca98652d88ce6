// The stream monitor on two icecast2 mounts fed by ffmpeg: the first drops
// out and comes back. The server and the encoders run outside the program's
// clock, so the test lets real time pass while it drives the virtual clock.
#include <unistd.h>

#include "NowPlaying/IcecastTestSupport.h"
#include "StreamMonitorTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class StreamMonitorIcecastTest : public StreamMonitorFixture {
protected:
  TIcecastServer fIcecast = TIcecastServer::FromEnvironment();
  const std::string fMain = "/monitor-main-" + std::to_string(::getpid()) + ".mp3";
  const std::string fBackup = "/monitor-backup-" + std::to_string(::getpid()) + ".mp3";
  std::unique_ptr<TIcecastSource> fMainSource, fBackupSource;

  std::string StreamSettings() override {
    return "[Stream0]\nType=Stream\nURL=" + fIcecast.URL(fMain) + "\nDescription=Main\nPriority=1\nCheckInterval=60\n" +
           "[Stream1]\nType=Stream\nURL=" + fIcecast.URL(fBackup) + "\nDescription=Backup\nPriority=2\n";
  }
  void SetUp() override {
    if (fIcecast.Port == 0) GTEST_SKIP() << TIcecastServer::SkipReason();
    fMainSource = std::make_unique<TIcecastSource>(fIcecast, fMain, 400);
    fBackupSource = std::make_unique<TIcecastSource>(fIcecast, fBackup, 600);
    ASSERT_TRUE(fMainSource->WaitListed(true)) << "ffmpeg did not connect to " << fMain;
    ASSERT_TRUE(fBackupSource->WaitListed(true)) << "ffmpeg did not connect to " << fBackup;
    StreamMonitorFixture::SetUp();
  }
  void Configure() override {
    StreamMonitorFixture::Configure();
    // One second of buffer: a dropped stream ends one second after its last data.
    WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n[General]\nNetworkBuffer=1000\n");
  }
  void TearDown() override {
    StreamMonitorFixture::TearDown();
    fMainSource.reset();
    fBackupSource.reset();
  }
  // Drives the clock in iStep ms steps, each beside 20 ms of real time, until
  // the condition holds (20 s of real time at most).
  template <typename F>
  bool Pump(F iCondition, int64_t iStep = 20) {
    for (int i = 0; i < 1000; ++i) {
      if (iCondition()) return true;
      fDriver->Advance(iStep);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return iCondition();
  }
  bool StatesAre(std::vector<TMonitoredStreamState> iStates) {
    Settle();
    return States() == iStates;
  }
  // The tones heard in the last half second.
  std::vector<int> Heard() {
    fAir->Take();
    fDriver->Advance(500);
    Settle();
    std::vector<int> result;
    for (const auto& segment : Timeline(fAir->Take(), {400, 600}))
      if (std::find(result.begin(), result.end(), segment.Frequency) == result.end())
        result.push_back(segment.Frequency);
    std::sort(result.begin(), result.end());
    return result;
  }
};

}  // namespace

TEST_F(StreamMonitorIcecastTest, ADroppedStreamHandsOverAndTakesBackWhenItReturns) {
  ASSERT_TRUE(Pump([&] { return StatesAre({mssOnAir, mssAvailable}); })) << Summary();
  // The backup may have been on air for a moment before the main stream connected.
  ASSERT_TRUE(Pump([&] { return Heard() == std::vector<int>{400}; }));

  fMainSource->Stop();
  const int64_t dropped = Clock().TickCount64();
  ASSERT_TRUE(Pump([&] { return StatesAre({mssOffline, mssOnAir}); })) << Summary();
  // The engine plays out the second it buffered before the stream ends;
  // that end wakes the monitor at once instead of at its next check (a
  // minute apart). The server and the encoder take their own time to notice
  // the drop on a busy machine, so the bound leaves them seconds of it.
  EXPECT_LT(Clock().TickCount64() - dropped, 1000 + 9000);
  EXPECT_NE(Summary().find(R"("Description":"Main","Enabled":true,"Priority":1.0,"CheckInterval":60.0,"State":"Offline")"),
            std::string::npos)
      << Summary();
  EXPECT_TRUE(Pump([&] { return Heard() == std::vector<int>{600}; }));

  fMainSource->Start();
  ASSERT_TRUE(fMainSource->WaitListed(true));
  const int64_t back = Clock().TickCount64();
  ASSERT_TRUE(Pump([&] { return StatesAre({mssOnAir, mssAvailable}); }, 250)) << Summary();
  // The next check finds it, not a later one: one check interval, and the
  // time to connect (which the 250 ms steps stretch on a busy machine).
  EXPECT_LT(Clock().TickCount64() - back, 2 * 60000);
  EXPECT_TRUE(Pump([&] { return Heard() == std::vector<int>{400}; }));
  EXPECT_EQ(ActionRuns(), (std::vector<std::string>{"on air"}));  // never silent in between
}
