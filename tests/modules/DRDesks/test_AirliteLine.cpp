// The AIRLITE remote end to end: the desk simulator in the driver's place,
// the remote between it and the headless playout. The cue of the player's
// USB module puts the loaded tone on PFL and the player's PFL lights the
// module's cue; switching the module on plays the tone on air and shows the
// module that it plays; switching it off pauses the player and the module
// shows it stopped.
#include <gtest/gtest.h>

#include "AirliteDeskSimulator.h"
#include "ConsolePlayoutSupport.h"
#include "modules/DRDesks/AirliteModule.h"
#include "modules/DRDesks/AirliteRemote.h"

namespace skarvel::test {
namespace {

class AirliteLineTest : public ConsolePlayoutFixture<TAirliteModule> {
 protected:
  std::shared_ptr<TAirliteDeskSimulator> fDesk;

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    fDesk = std::make_shared<TAirliteDeskSimulator>();
    Instance().GetServices().RegisterService<IAirliteDesk>(fDesk);
    StartPlayout();
  }
  void TearDown() override {
    Instance().GetServices().RemoveService(IAirliteDesk::IID);  // the remote keeps its own until it is off
    ConsolePlayoutFixture::TearDown();
  }
  using M = TAirliteDeskSimulator;
};

TEST_F(AirliteLineTest, TheUSBModulesCueAndStartDriveThePlayerOnAirAndItsStatesGoBackToTheModule) {
  // USB channel 1 of an AIRLITE is desk module 4, the driver's module 3.
  AddConsoleRemote<TAirliteRemote>({{"Player_0_0_USBChannel", "1"}, {"Player_0_0_TrackState", "on"}});
  ASSERT_TRUE(fDesk->IsOpen());
  LoadTone(400, 30.0);
  ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);
  // The answers to the turn-on's requests only tell the desk's states.
  fDesk->Report(106, M::Modules({}));
  fDesk->Report(97, M::Modules({}, 11));
  Play(50);

  fDesk->Report(97, M::Modules({4}, 11));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetPFL(); })) << "the module's cue did not reach the player";
  EXPECT_TRUE(PumpUntil([&] { return fDesk->Cue(3) == 1; })) << "the player's PFL did not light the module's cue";
  fPFL->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << "the cue put nothing on the PFL output";
  fDesk->Report(97, M::Modules({}, 11));
  ASSERT_TRUE(PumpUntil([&] { return !Player(0, 0)->GetPFL(); }));
  EXPECT_TRUE(PumpUntil([&] { return fDesk->Cue(3) == 0; }));

  fDesk->Report(106, M::Modules({4}));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  EXPECT_TRUE(PumpUntil([&] { return fDesk->Track(3) == 1; })) << "the module was not shown that its player plays";
  fAir->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty()) << "the module's start put nothing on air";

  fDesk->Report(106, M::Modules({}));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  EXPECT_TRUE(PumpUntil([&] { return fDesk->Track(3) == 0; }));
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the module switched off left the tone on air";
  // Another module's start leaves the player alone.
  fDesk->Report(106, M::Modules({5}));
  Play(200);
  EXPECT_EQ(Player(0, 0)->GetState(), psPaused);
}

}  // namespace
}  // namespace skarvel::test
