// The RM2200D remote: its packet codec with a fuzz run, and the remote
// against a console simulator on loopback TCP: fader assignments and status
// words become player, cartwall and voice-tracking commands, control buttons
// run their commands and cart players, scripts' packets reach the console,
// and through the headless playout a fader start plays the player. The line
// comes back after the console restarts.
#include <gtest/gtest.h>

#include <random>

#include "ConsolePlayoutSupport.h"
#include "Instance/ConsoleLinePeer.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/DHD/DHDModule.h"
#include "modules/DHD/RM2200DRemote.h"

namespace skarvel {

// Sets the player counts itself, so the remote can run in the command fixture without a playout:
// one playback control with three players, and three cart players. Player settings beyond these
// counts would have no player to act on.
class TTestRM2200DRemote : public TRM2200DRemote {
  SKARVEL_CLASS(TTestRM2200DRemote, TRM2200DRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestRM2200D"); }
  explicit TTestRM2200DRemote(IInstanceData& iInstance) : TRM2200DRemote(iInstance) {
    fPlaybackControlCount = 1;
    fPlayerCount.at(0) = 3;
    fCartPlayerCount = 3;
  }
};

namespace test {
namespace {

// Builds the string byte by byte because packets contain zeros, at which a plain string literal
// would end.
std::string RMBytes(std::initializer_list<int> iBytes) {
  std::string s;
  for (int b : iBytes) s += static_cast<char>(b);
  return s;
}

// The console: what the remote sends, unescaped; nothing is answered.
class TRM2200DConsoleModel {
public:
  // Uses the encoder under test, so these packets cannot prove the wire format by themselves. The
  // codec tests below do that with bytes written out by hand.
  static std::string Packet(std::initializer_list<int> iPayload) { return EncodeRM2200DPacket(RMBytes(iPayload)); }
  // The status word goes high byte first, followed by two zero bytes: 0x4000 on fader 2 gives the
  // payload command, 2, 0x40, 0, 0, 0. The remote ignores a status of another length.
  static std::string Status(int iFader, int iStatus) {
    return Packet({RM2200D_CMD_PARAM_FADERSTATUS, iFader, iStatus >> 8, iStatus & 0xFF, 0, 0});
  }
  static std::string Assign(int iFader, int iAudioID) {
    return Packet({RM2200D_CMD_PARAM_FADERASSIGN, iFader, iAudioID >> 8, iAudioID & 0xFF});
  }
  static std::string Button(int iButton, bool iPressed) { return Packet({RM2200D_CMD_CTRL_BUTTON, 0, iButton, iPressed}); }

  // Keeps the bytes as they came off the line, with packet mark and escapes still in them. The
  // lock is there because the console may add bytes while the test's thread reads them.
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fReceived += iBytes;
    return {};
  }
  std::string Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }

private:
  std::mutex fMutex;
  std::string fReceived;
};
using TRM2200DTCPConsole = TTCPConsole<TRM2200DConsoleModel>;

TEST(RM2200DCodec, EscapesEveryByteFromF0UpAndReadsWhatItWrote) {
  // A packet is 0xFD, the length and the payload. A byte from 0xF0 up is sent as 0xF8 and its
  // distance from 0xF0, so 241 becomes 0xF8 0x01. The length counts payload bytes before escaping:
  // it says 4 here although five bytes follow.
  EXPECT_EQ(EncodeRM2200DPacket(RMBytes({71, 0, 241, 1})), RMBytes({0xFD, 0x04, 0x47, 0x00, 0xF8, 0x01, 0x01}));
  // The length byte is escaped by the same rule: 242 is 0xF2 and goes out as 0xF8 0x02.
  const std::string long240 = EncodeRM2200DPacket(std::string(242, 'a'));
  EXPECT_EQ(long240.substr(0, 3), RMBytes({0xFD, 0xF8, 0x02}));
  EXPECT_EQ(EncodeRM2200DPacket(RMBytes({0xFD})), RMBytes({0xFD, 0x01, 0xF8, 0x0D}));
  // The length has to fit in one byte, so 256 is the first size that is refused.
  EXPECT_THROW(EncodeRM2200DPacket(std::string(256, 'a')), ERangeError);

  struct TReadCase {
    std::string Stream;
    bool Read;
    std::string Payload;
  };
  // The first two are good packets, the second with an escaped 0xFF. The third does not begin with
  // 0xFD and the fourth has length 0; both read as no packet and leave the payload empty, without
  // an exception.
  const std::vector<TReadCase> cases = {{RMBytes({0xFD, 0x04, 0xCB, 0x02, 0x00, 0x12}), true, RMBytes({0xCB, 2, 0, 0x12})},
                                        {RMBytes({0xFD, 0x02, 0xF8, 0x0F, 0x05}), true, RMBytes({0xFF, 0x05})},
                                        {RMBytes({0x47, 0xFD, 0x01, 0x00}), false, ""},
                                        {RMBytes({0xFD, 0x00}), false, ""}};
  for (const TReadCase& c : cases) {
    size_t at = 0;
    std::string payload;
    // The at() throws when the reader asks for a byte past the stream, so a reader that takes more
    // than the packet fails the test here.
    EXPECT_EQ(ReadRM2200DPacket([&] { return static_cast<uint8_t>(c.Stream.at(at++)); }, payload), c.Read);
    EXPECT_EQ(payload, c.Payload);
  }
  size_t at = 0;
  // The byte after 0xF8 may be 0 to 15; with 0x10 the result would be 0x100, which is no byte.
  // This is reported as an error, not as "no packet".
  const std::string bad = RMBytes({0xFD, 0x02, 0xF8, 0x10, 0x00});
  std::string payload;
  EXPECT_THROW(ReadRM2200DPacket([&] { return static_cast<uint8_t>(bad.at(at++)); }, payload), ERM2200DError);
}

// Random and mutated streams read packet after packet, a bounded count in a
// bounded time: every read ends with a packet, nothing, the escape error or
// the end of the stream, and never reads beyond the packet's own bytes.
TEST(RM2200DCodec, RandomAndMutatedStreamsEndEachReadCleanly) {
  // The fixed seed makes each run of the test use the same streams, so a failure can be repeated.
  std::mt19937 random(2200);
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < 3000; ++run) {
    std::string stream;
    // Odd runs are pure noise of 1 to 200 bytes. Even runs are four valid packets with up to two
    // bytes overwritten, which gets the reader past the packet mark and into the length and escape
    // handling more often than noise does.
    if (run % 2) {
      for (int n = 0, count = 1 + static_cast<int>(random() % 200); n < count; ++n) stream += static_cast<char>(random());
    } else {
      for (int n = 0; n < 4; ++n) {
        std::string payload(random() % 8, '\0');
        for (char& c : payload) c = static_cast<char>(random());
        stream += EncodeRM2200DPacket(payload);
      }
      for (int m = 0, count = static_cast<int>(random() % 3); m < count; ++m) stream[random() % stream.size()] = static_cast<char>(random());
    }
    size_t at = 0;
    while (at < stream.size()) {
      const size_t before = at;
      std::string payload;
      try {
        const bool read = ReadRM2200DPacket(
            [&]() -> uint8_t {
              // Plays the part of a connection that ends in the middle of a packet.
              if (at >= stream.size()) throw ETCPClosed("end");
              return static_cast<uint8_t>(stream[at++]);
            },
            payload);
        if (read) {
          EXPECT_FALSE(payload.empty());
          // The largest size a packet can have on the line: one mark, a length of up to two bytes
          // when escaped, and up to two bytes for each payload byte. A payload of 4 may therefore
          // use at most 11 bytes.
          EXPECT_LE(at - before, 2 + 2 * payload.size() + 1);
        }
      } catch (const ERM2200DError&) {
      } catch (const ETCPClosed&) {
      }
      // Each read must take at least one byte, whatever its result. Otherwise the loop would never
      // end, so this has to stop the test and not just record a failure.
      ASSERT_GT(at, before);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

class RM2200DRemoteTest : public RemoteCommandTestBase {
protected:
  TRM2200DConsoleModel fModel;
  // Works on fModel by reference, so it must be declared after it: members are destroyed in
  // reverse order, and the console has to go first.
  std::unique_ptr<TRM2200DTCPConsole> fConsole = std::make_unique<TRM2200DTCPConsole>(fModel);
  std::shared_ptr<TTestRM2200DRemote> fRemote;

  // The base fixture is taken down first, then the remote, and the console last, so that the
  // remote's end of the line is not dropped while the test is still closing down.
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    if (fRemote) fRemote->BeforeDestruction();
    fConsole.reset();
  }
  // The console is listening before this is called, since its port goes into the settings. Both
  // ends are awaited: the remote may report a connection before the console has counted it. A
  // failed ASSERT leaves this helper but not the test that called it.
  void AddRM2200D(TSettings iSettings) {
    iSettings.push_back({"Host", "127.0.0.1"});
    iSettings.push_back({"Port", std::to_string(fConsole->Port())});
    fRemote = CreateInstanceObject<TTestRM2200DRemote>(fInstance);
    fRemote->SetConfig(Settings(iSettings));
    fController->Add(fRemote);
    fRemote->SetActive(true);
    ASSERT_TRUE(WaitForNetwork([&] { return fRemote->GetConnectionState() == csConnected && fConsole->Connections() == 1; }, 10,
                               fClock.get()));
  }
  // The number of commands is taken before sending, so the result holds just the ones these bytes
  // caused. Pass 0 for iCommands when none is expected.
  std::vector<std::string> Send(const std::string& iBytes, size_t iCommands) {
    const size_t before = Commands().size();
    fConsole->Send(iBytes);
    return NewCommands(before, iCommands);
  }
};

TEST_F(RM2200DRemoteTest, FaderStatusWordsStartAndStopThePlayersOfTheirFader) {
  // Players 1-1 and 1-3 are tied to fader 3 by number, while 1-2 has no fader and waits for an
  // assignment of audio ID 18. Switching UsePause off for 1-3 makes the same fader give two
  // different stop commands.
  AddRM2200D({{"Player_0_0_Fader", "3"},
              {"Player_0_1_AudioID", "18"},
              {"Player_0_2_Fader", "3"},
              {"Player_0_2_UsePause", "off"}});
  using M = TRM2200DConsoleModel;
  // audio ID 18 on fader 2: the player with audio ID 18 follows fader 2
  EXPECT_EQ(Send(M::Assign(2, 18), 0), TTexts{});
  // Bit 0x4000 is the fader's on state and 0x1000 its PFL. Commands come from the bits that
  // changed since the fader's last word, not from the word itself.
  EXPECT_EQ(Send(M::Status(2, 0x4000), 1), (TTexts{"PLAYER 1-2 START"}));
  EXPECT_EQ(Send(M::Status(3, 0x4000), 2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-3 START"}));
  // only the PFL bit changed
  EXPECT_EQ(Send(M::Status(3, 0x5000), 2), (TTexts{"PLAYER 1-1 PFL ON", "PLAYER 1-3 PFL ON"}));
  // Going from 0x5000 to 0x1000 clears just the on bit, so the players stop and PFL stays on
  // without a command.
  EXPECT_EQ(Send(M::Status(3, 0x1000), 2), (TTexts{"PLAYER 1-1 PAUSE/STOP", "PLAYER 1-3 STOP"}));
  // The first word repeats the last state and runs nothing. The second clears 0x1000, which gives
  // PFL OFF; its own bit 0x0400 has no command.
  EXPECT_EQ(Send(M::Status(3, 0x1000) + M::Status(3, 0x0400), 2), (TTexts{"PLAYER 1-1 PFL OFF", "PLAYER 1-3 PFL OFF"}));
  // faders beyond 16, wrong lengths and unknown commands do nothing
  EXPECT_EQ(Send(M::Status(17, 0x4000) + M::Packet({201, 3, 0x40, 0, 0}) + M::Packet({99, 1, 2, 3}), 0), TTexts{});
}

TEST_F(RM2200DRemoteTest, TheCartwallVoiceTrackingAndButtonsRunTheirCommands) {
  AddRM2200D({{"CartwallFader", "5"},
              {"VT_PlayerA_Fader", "6"},
              {"Player_0_0_Fader", "6"},
              {"VT_Mic_AudioID", "40"},
              {"ButtonOn12", "ON AIR"},
              {"ButtonOff12", "OFF AIR"},
              {"CartPlayer_1_StartButton", "12"},
              {"CartPlayer_2_StartButton", "12"},
              {"CartPlayer_2_StartButtonType", "Tally"}});
  using M = TRM2200DConsoleModel;
  // Both bits change at once from the initial 0, and the on-air command comes before the PFL one.
  // The conditions in the command texts leave it to the cartwall's current mode whether they take
  // effect.
  EXPECT_EQ(Send(M::Status(5, 0x5000), 2), (TTexts{"CARTWALL MODE ON AIR", "CARTWALL MODE PFL IF OFF AIR"}));
  EXPECT_EQ(Send(M::Status(5, 0), 2), (TTexts{"CARTWALL MODE OFF AIR IF ON AIR", "CARTWALL MODE OFF AIR IF PFL"}));
  // the player shares voice-tracking player A's fader: it runs only outside voice tracking
  EXPECT_EQ(Send(M::Status(6, 0x4000), 2), (TTexts{"NOVT PLAYER 1-1 START", "VT PLAYER A START"}));
  // The assignment must come first: the microphone channel has an audio ID and no fader number, so
  // without it fader 7 would belong to nobody.
  EXPECT_EQ(Send(M::Assign(7, 40) + M::Status(7, 0x4000), 1), (TTexts{"VT RECORD START"}));
  // One button serves three users. Cart player 1 has the default pulse type and gets a click on
  // the press alone; cart player 2 is a tally, which starts on the press and stops on the release.
  EXPECT_EQ(Send(M::Button(12, true), 3), (TTexts{"ON AIR", "CARTWALL 1 CLICK", "CARTWALL 2 START"}));
  EXPECT_EQ(Send(M::Button(12, false), 2), (TTexts{"OFF AIR", "CARTWALL 2 STOP"}));
  EXPECT_EQ(Send(M::Button(166, true) + M::Button(0, true), 0), TTexts{});
}

TEST_F(RM2200DRemoteTest, AnEscapeErrorEndsThePacketAndScriptsPacketsReachTheConsole) {
  AddRM2200D({{"Player_0_0_Fader", "3"}});
  TMessageRecorder notices(fInstance, fRemote);
  // an escape of 16 abandons its packet; the connection goes on after it
  EXPECT_EQ(Send(RMBytes({0xFD, 0x06, 201, 3, 0xF8, 0x10}) + TRM2200DConsoleModel::Status(3, 0x4000), 1),
            (TTexts{"PLAYER 1-1 START"}));
  // Still the first connection: the remote did not answer the error by reconnecting.
  EXPECT_EQ(fConsole->Connections(), 1);
  EXPECT_TRUE(LogHas("Packet dropped: an escape of 16 is out of range"));
  // A script hands over the bare payload, and the remote adds mark, length and escapes. A payload
  // too long for the length byte throws to the caller, as the last check shows.
  fRemote->SendPacket(RMBytes({71, 0, 241, 1}));
  ASSERT_TRUE(WaitForNetwork([&] { return !fModel.Received().empty(); }, 10, fClock.get()));
  EXPECT_EQ(fModel.Received(), RMBytes({0xFD, 0x04, 0x47, 0x00, 0xF8, 0x01, 0x01}));
  fClock->RunUntilIdle();
  EXPECT_EQ(notices.Of(MSG_RM2200D_SEND).size(), 1u);
  EXPECT_GE(notices.Of(MSG_RM2200D_RECEIVE).size(), 1u);
  EXPECT_THROW(fRemote->SendPacket(std::string(256, 'x')), ERangeError);
}

class RM2200DPlayoutTest : public ConsolePlayoutFixture<TDHDModule> {
protected:
  TRM2200DConsoleModel fModel;
  std::unique_ptr<TRM2200DTCPConsole> fConsole = std::make_unique<TRM2200DTCPConsole>(fModel);

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  void TearDown() override {
    ConsolePlayoutFixture::TearDown();
    fConsole.reset();
  }
};

TEST_F(RM2200DPlayoutTest, AFaderStartPlaysThePlayerAndTheLineComesBackAfterARestart) {
  // The player has an audio ID and no fader, so the status of fader 4 reaches it only through the
  // assignment sent before it.
  auto remote = AddConsoleRemote<TRM2200DRemote>(
      {{"Host", "127.0.0.1"}, {"Port", std::to_string(fConsole->Port())}, {"Player_0_0_AudioID", "18"}});
  ASSERT_TRUE(PumpUntil([&] { return remote->GetConnectionState() == csConnected; }));
  LoadTone(600, 30.0);
  // Drops what was played until now, so that a 600 tone found later comes from the fader start.
  fAir->Take();
  fConsole->Send(TRM2200DConsoleModel::Assign(4, 18) + TRM2200DConsoleModel::Status(4, 0x4000));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {600}).empty());

  // The port is noted before the stop because the remote keeps dialling the one in its settings,
  // and the restarted console has to listen there again.
  const int port = fConsole->Port();
  fConsole->Stop();
  // The loss must be seen before the console returns; otherwise the old connected state could pass
  // for the new one.
  ASSERT_TRUE(PumpUntil([&] { return remote->GetConnectionState() != csConnected; }));
  fConsole->Listen(port);
  // The count includes the connection from before the restart, so 2 means one new connection.
  auto reconnected = [&] { return remote->GetConnectionState() == csConnected && fConsole->Connections() == 2; };
  // On the clock, in 100 ms steps, to one step past the 5 s pause: no new
  // connection before it.
  int64_t clockMs = -100;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The count starts at -100, so the first check stands for 0 ms. The limit of 5100 ends the
        // wait even if the network is slow, and the check after it catches a connection made too
        // early.
        clockMs += 100;
        return reconnected() || clockMs >= 5100;
      },
      100));
  EXPECT_GE(clockMs, 5000) << "reconnected before the 5 s pause";
  // The pause is over: the connection itself takes the network's time, not the clock's.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Bounded by ten seconds of real time. The short sleep lets the network threads run without
  // moving the test clock.
  while (!reconnected() && std::chrono::steady_clock::now() < deadline) {
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(reconnected());
  // the fader's state survived the reconnect: closing it pauses the player
  fConsole->Send(TRM2200DConsoleModel::Status(4, 0));
  // Neither the assignment nor the open state was sent again, so this pause proves that the remote
  // kept both. Had it forgotten them, the 0 would be no change and the player would go on.
  EXPECT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
}

}  // namespace
}  // namespace test
}  // namespace skarvel
