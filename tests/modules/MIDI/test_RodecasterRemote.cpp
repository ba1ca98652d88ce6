/*
 * Plays a console's messages into a remote and checks the player and pad commands that come out.
 * The remote remembers level, mute and PFL of its faders, so the answer to a message depends on
 * those before it and the steps of a test cannot be reordered. Messages go straight to the
 * callback that the module left with the fake ports when the remote opened input 0.
 */
#include <gtest/gtest.h>

#include "MidiTestSupport.h"
#include "modules/MIDI/RodecasterRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// The console remote with a playout of two playlists of three players each.
class TRodecasterTestRemote : public TRodecasterProRemote {
public:
  explicit TRodecasterTestRemote(IInstanceData& iInstance) : TRodecasterProRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

class RodecasterRemoteTest : public MidiTestBase {
protected:
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"Console"};
    return state;
  }();
  void SetUp() override { StartModule(std::make_unique<TFakeMidiPorts>(fPorts)); }
  std::vector<std::string> Play(const TMidiBytes& iMessage, size_t iCommands) {
    const size_t before = Commands().size();
    IMidiPorts::TReceive receive;
    {
      // The lock covers only the copy of the callback. It is called after the lock is gone, so the
      // receiver may use the ports again without a deadlock.
      std::lock_guard lock(fPorts->Mutex);
      receive = fPorts->Open.at(0);
    }
    receive(iMessage);
    return NewCommands(before, iCommands);
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST_F(RodecasterRemoteTest, FadersMuteAndPFLDriveTheirPlayers) {
  // Settings count from zero and commands from one: Player_1_2 is PLAYER 2-3. With its UsePause
  // off, that player gets STOP where the other gets PAUSE/STOP.
  auto remote = RemoteCommandTestBase::AddRemote<TRodecasterTestRemote>(
      {{"Player_0_0_Fader", "1"}, {"Player_1_2_Fader", "1"}, {"Player_1_2_UsePause", "off"}, {"Player_0_1_Fader", "2"}});
  ASSERT_TRUE(remote->GetActive());
  // Muted at start: the fader moves without a command until mute is pressed.
  EXPECT_EQ(Play({0xB0, 0x0F, 64}, 0), TTexts{});
  // The fader already stands at 64, so unmuting alone starts both of its players.
  EXPECT_EQ(Play({0xB0, 0x1B, 1}, 2), (TTexts{"PLAYER 1-1 START", "PLAYER 2-3 START"}));
  EXPECT_EQ(Play({0xB0, 0x0F, 0}, 2), (TTexts{"PLAYER 1-1 PAUSE/STOP", "PLAYER 2-3 STOP"}));
  EXPECT_EQ(Play({0xB0, 0x0F, 30}, 2), (TTexts{"PLAYER 1-1 START", "PLAYER 2-3 START"}));
  EXPECT_EQ(Play({0xB0, 0x1B, 1}, 2), (TTexts{"PLAYER 1-1 PAUSE/STOP", "PLAYER 2-3 STOP"}));
  EXPECT_EQ(Play({0xB1, 0x18, 1}, 1), (TTexts{"PLAYER 1-2 PFL ON"}));
  // Letting the PFL button go sends nothing; the next press switches PFL off. A pad, in contrast,
  // acts on both press and release.
  EXPECT_EQ(Play({0xB1, 0x18, 0}, 0), TTexts{});
  EXPECT_EQ(Play({0xB1, 0x18, 1}, 1), (TTexts{"PLAYER 1-2 PFL OFF"}));
  EXPECT_EQ(Play({0xBF, 0x02, 127}, 1), (TTexts{"CARTWALL 3 START"}));
  EXPECT_EQ(Play({0xBF, 0x02, 0}, 1), (TTexts{"CARTWALL 3 STOP"}));
  EXPECT_EQ(Play({0xB5, 0x0F, 90}, 0), TTexts{});  // a fader no player uses
  // The state is indexed by fader number from one, so status 0xB5 is found at 6.
  auto state = remote->GetFaderState();
  EXPECT_EQ(state[1].Level, 30);
  EXPECT_TRUE(state[1].Mute);
  EXPECT_EQ(state[6].Level, 90);
}

TEST_F(RodecasterRemoteTest, TheStateAtStartComesFromTheStoredDefaults) {
  auto remote = RemoteCommandTestBase::AddRemote<TRodecasterTestRemote>(
      {{"Player_0_0_Fader", "1"}, {"Fader_1_DefaultMute", "off"}, {"Fader_2_DefaultPFL", "on"}});
  EXPECT_EQ(Play({0xB0, 0x0F, 10}, 1), (TTexts{"PLAYER 1-1 START"}));
  EXPECT_TRUE(remote->GetFaderState()[2].PFL);
  remote->SetFaderStateMute(1, true);  // a correction sends nothing
  EXPECT_EQ(NewCommands(1, 0), (TTexts{}));
  EXPECT_TRUE(remote->GetFaderState()[1].Mute);
  IConfigValuesPtr saved = remote->GetConfig();
  // The stored default stays "off" although the fader is muted now: the current state is not saved
  // as the new default.
  EXPECT_EQ(saved->ReadString("Fader_1_DefaultMute", ""), "off");
  EXPECT_EQ(saved->ReadString("Player_1_2_UsePause", ""), "on");
  EXPECT_EQ(saved->ReadString("Player_2_0_Fader", "absent"), "absent");  // no third playlist
  EXPECT_EQ(remote->GetFaderCount(), 8);
  EXPECT_EQ(CreateInstanceObject<TRodecasterDuoRemote>(fInstance)->GetFaderCount(), 4);
}
