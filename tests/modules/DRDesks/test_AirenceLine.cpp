// The AIRENCE remote end to end: the desk simulator in the driver's place,
// the remote between it and the headless playout. CUE on the player's USB
// channel puts the loaded tone on PFL, fader start plays it on air, and
// taking the fader start away pauses it.
#include <gtest/gtest.h>

#include "AirenceDeskSimulator.h"
#include "ConsolePlayoutSupport.h"
#include "modules/DRDesks/AirenceModule.h"
#include "modules/DRDesks/AirenceRemote.h"

namespace skarvel::test {
namespace {

class AirenceLineTest : public ConsolePlayoutFixture<TAirenceModule> {
 protected:
  std::shared_ptr<TAirenceDeskSimulator> fDesk;

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    fDesk = std::make_shared<TAirenceDeskSimulator>();
    Instance().GetServices().RegisterService<IAirenceDesk>(fDesk);
    StartPlayout();
  }
  void TearDown() override {
    Instance().GetServices().RemoveService(IAirenceDesk::IID);  // the remote keeps its own until it is off
    ConsolePlayoutFixture::TearDown();
  }
};

TEST_F(AirenceLineTest, CUEPreListensAndFaderStartPlaysThePlayerOnAir) {
  AddConsoleRemote<TAirenceRemote>({{"Player_0_0_USBChannel", "2"}});
  ASSERT_TRUE(fDesk->IsOpen());
  LoadTone(400, 30.0);
  ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);

  fDesk->Switch(32, true);  // USB 2 CUE
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetPFL(); })) << "CUE did not reach the player";
  fPFL->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << "CUE put nothing on the PFL output";
  fDesk->Switch(32, false);
  ASSERT_TRUE(PumpUntil([&] { return !Player(0, 0)->GetPFL(); }));

  fDesk->Switch(30, true);  // USB 2 fader start
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  fAir->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty()) << "fader start put nothing on air";

  fDesk->Switch(30, false);  // PAUSE/STOP: the playing player pauses
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the fader start taken away left the tone on air";
}

}  // namespace
}  // namespace skarvel::test
