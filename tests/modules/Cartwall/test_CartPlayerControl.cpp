// Cart players on the virtual clock: what is heard on which output, for how
// long, and in which state the player is meanwhile.
#include <gtest/gtest.h>

#include "CartwallTestSupport.h"
#include "modules/Cartwall/CartPlayerControl.h"

namespace skarvel::test {
namespace {

// Plays carts on a simulated clock and checks what reaches the air and PFL outputs against the
// player's state. A test puts a cart on the page, gives it a method call or a text command,
// advances time with Play (in milliseconds, while cart lengths are in seconds) and reads the
// outputs through Take and Timeline. Take hands over what was recorded since the previous Take, so
// it is called just before the part to be measured. The volume command parser is tested as a plain
// function, without a cartwall.
class CartPlayerTest : public CartwallFixture {};

TEST_F(CartPlayerTest, StartedCartPlaysOnAirToItsEndThenRewinds) {
  auto cart = AddCart(400, 1.0, {0, 0});
  auto player = Player(cart);
  ASSERT_EQ(psStopped, player->GetState()) << player->GetErrorMessage();
  fAir->Take();
  player->Play();
  EXPECT_EQ(psPlaying, player->GetState());
  Play(1500);
  const auto heard = Timeline(fAir->Take(), {400});
  ASSERT_EQ(1u, heard.size());
  EXPECT_NEAR(PlayoutFrames(1.0), heard[0].To - heard[0].From, kToneBlock * 2);
  EXPECT_TRUE(Timeline(fPFL->Take(), {400}).empty());
  EXPECT_EQ(psStopped, player->GetState());
  // Rewound: it plays again from the start.
  player->Play();
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty());
}

TEST_F(CartPlayerTest, PFLModeSoundsOnThePFLOutputOnly) {
  auto cart = AddCart(500, 1.0, {0, 0});
  fCartwall->SetOnAirMode(oamPFL);
  Settle();
  fAir->Take();
  fPFL->Take();
  Player(cart)->Play();
  Play(500);
  EXPECT_TRUE(Timeline(fAir->Take(), {500}).empty());
  EXPECT_FALSE(Timeline(fPFL->Take(), {500}).empty());
}

TEST_F(CartPlayerTest, OffAirStartsOnlyWithAutoOnAir) {
  auto cart = AddCart(600, 1.0, {0, 0});
  fCartwall->SetOnAirMode(oamOffAir);
  // With the mode off air and coAutoOnAir not set, Play is refused quietly: the player stays
  // stopped and the mode does not move.
  Player(cart)->Play();
  Play(300);
  EXPECT_EQ(psStopped, Player(cart)->GetState());
  EXPECT_EQ(oamOffAir, fCartwall->GetOnAirMode());

  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coAutoOnAir);
  fCartwall->SetOptions(options);
  fAir->Take();
  Player(cart)->Play();
  Play(300);
  EXPECT_EQ(oamOnAir, fCartwall->GetOnAirMode());
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
  EXPECT_FALSE(Timeline(fAir->Take(), {600}).empty());
}

TEST_F(CartPlayerTest, LeavingOnAirStopsAPlayingCartLeavingOffAirDoesNot) {
  auto cart = AddCart(700, 2.0, {0, 0});
  Player(cart)->Play();
  Play(200);
  fCartwall->SetOnAirMode(oamPFL);
  Play(100);
  EXPECT_EQ(psStopped, Player(cart)->GetState());

  // The cart is already stopped here. In this second half Play itself changes the mode to on air,
  // and that change must not stop the cart being started.
  fCartwall->SetOnAirMode(oamOffAir);
  Settle();
  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coAutoOnAir);
  fCartwall->SetOptions(options);
  Player(cart)->Play();  // switches to ON on its way
  Play(200);
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
}

TEST_F(CartPlayerTest, LoopingCartPlaysOnUntilAClickLetsItEnd) {
  auto cart = AddCart(800, 0.5, {0, 0}, {cioLoop, cioExitLoop});
  // The loop point lies 0.05 s before the end, so a cart that leaves the loop still has a tail to
  // play.
  cart->GetPlaylistItem()->SetCuePosition(ptLoopOut, 0.45);
  Settle();
  fAir->Take();
  Player(cart)->Play();
  Play(2000);
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
  auto heard = Timeline(fAir->Take(), {800});
  ASSERT_FALSE(heard.empty());
  // A 0.5 s cart can span 1.9 s of output only by repeating. The span runs from the first
  // segment's start to the last one's end, so a gap at the loop point does not matter.
  EXPECT_GE(heard.back().To - heard.front().From, PlayoutFrames(1.9));

  Player(cart)->Click();  // leaves the loop: plays to its end
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
  Play(1000);
  EXPECT_EQ(psStopped, Player(cart)->GetState());
  heard = Timeline(fAir->Take(), {800});
  ASSERT_FALSE(heard.empty());
  // Positions count from the last Take, made just before the click. What is left of one pass is at
  // most 0.5 s, so an end after 0.6 s would mean that another pass began.
  EXPECT_LE(heard.back().To, PlayoutFrames(0.6));
}

TEST_F(CartPlayerTest, StopCommandFadesACartThatFadesOnStop) {
  auto cart = AddCart(900, 5.0, {0, 0}, {cioFadeOnStopCommand});
  Player(cart)->Play();
  Play(500);
  Player(cart)->ExecuteCommand("STOP");
  EXPECT_EQ(psFading, Player(cart)->GetState());
  // After 3.5 s the 5.0 s cart would still be playing, so being stopped here shows that the fade
  // ended it.
  Play(3000);
  EXPECT_EQ(psStopped, Player(cart)->GetState());
  Player(cart)->Play();
  Play(300);
  // "START/STOP" on a fading cart stops it at once.
  Player(cart)->ExecuteCommand("FADEOUT");
  ASSERT_EQ(psFading, Player(cart)->GetState());
  Player(cart)->ExecuteCommand("START/STOP");
  EXPECT_EQ(psStopped, Player(cart)->GetState());
}

TEST_F(CartPlayerTest, SeveralCartsPlayAtOnceEachOnItsOutput) {
  TRecordedOutput second(Instance(), "TEST:AIR2");
  // Routing goes by cart number: the node name holds a 2, so the second cart must get index 2,
  // which is asserted below before anything plays.
  Instance().GetPlaybackRouting()->SetSingleAssignment("Cartwall_2_OnAir", "TEST:AIR2");
  Settle();
  auto first = AddCart(400, 2.0, {0, 0});
  auto other = AddCart(600, 2.0, {1, 0});
  ASSERT_EQ(2, other->GetIndex());
  fAir->Take();
  second.Take();
  Player(first)->Play();
  Player(other)->Play();
  Play(1000);
  EXPECT_EQ(2, Page()->GetActiveItemCount());
  const auto air = Timeline(fAir->Take(), {400, 600});
  // Both outputs are searched for both tones, so a cart leaking to the wrong output would show up
  // as a second segment.
  const auto air2 = Timeline(second.Take(), {400, 600});
  ASSERT_EQ(1u, air.size());
  EXPECT_EQ(400, air[0].Frequency);
  ASSERT_EQ(1u, air2.size());
  EXPECT_EQ(600, air2[0].Frequency);
  fCartwall->StopAllPlayers();
  Settle();
}

TEST_F(CartPlayerTest, PauseAndStopFireStopTriggersEachTime) {
  auto cart = AddCart(400, 3.0, {0, 0});
  TMessageRecorder recorder(Instance(), Player(cart));
  // The same command steps through three states: stopped to playing, playing to paused, paused to
  // stopped.
  Player(cart)->ExecuteCommand("START/PAUSE/STOP");
  Play(200);
  Player(cart)->ExecuteCommand("START/PAUSE/STOP");
  EXPECT_EQ(psPaused, Player(cart)->GetState());
  Player(cart)->ExecuteCommand("START/PAUSE/STOP");
  EXPECT_EQ(psStopped, Player(cart)->GetState());
  Settle();
  std::vector<int> conditions;
  for (const auto& entry : recorder.Of(MSG_CARTPLAYERCONTROL_TRIGGERS)) conditions.push_back(entry.Data[0].AsInteger());
  // Pausing already fires the stop trigger and the stop after it fires it again, hence two
  // tcOnStop for one start.
  EXPECT_EQ((std::vector<int>{tcOnStart, tcOnStop, tcOnStop}), conditions);
  // A stop after a pause reports no second stop.
  EXPECT_EQ(1u, recorder.Of(MSG_CARTPLAYERCONTROL_STOP).size());
}

TEST_F(CartPlayerTest, ItemCommandsAreMatchedCaseSensitively) {
  auto cart = AddCart(400, 3.0, {0, 0});
  Player(cart)->ExecuteCommand("start");
  EXPECT_EQ(psStopped, Player(cart)->GetState());
  Player(cart)->ExecuteCommand("START");
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
  Player(cart)->ExecuteCommand("RESET");  // only a paused cart resets
  EXPECT_EQ(psPlaying, Player(cart)->GetState());
}

TEST_F(CartPlayerTest, AFailedLoadLeavesTheErrorAndLogsIt) {
  IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
  auto missing = SineItem(400, 1.0);
  missing->SetFilename((fRoot / "missing.wav").string());
  items->Add(missing);
  // Adding succeeds although the file does not exist; the failure shows in the player's state once
  // the load has run.
  ASSERT_TRUE(Page()->AddPlaylistItems(items, {0, 0}, false));
  Settle();
  auto player = Page()->GetPlayerControl(0);
  EXPECT_EQ(psError, player->GetState());
  EXPECT_FALSE(player->GetErrorMessage().empty());
  player->Play();
  EXPECT_EQ(psError, player->GetState());
  const auto errors = LogLines(lcError);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(std::string::npos, errors.back().find("Error loading cart player"));
}

// ---------------------------------------------------------------- volume commands

struct TCartVolumeCase {
  const char* Command;
  float Current;
  bool Changes;
  float Expected;
};

class CartVolumeCommandTest : public ::testing::TestWithParam<TCartVolumeCase> {};

TEST_P(CartVolumeCommandTest, GivesTheLevelOfTheCommand) {
  const TCartVolumeCase& c = GetParam();
  float volume = 12345;
  EXPECT_EQ(c.Changes, CartVolumeCommand(c.Command, c.Current, volume)) << c.Command;
  if (c.Changes) {
    EXPECT_NEAR(c.Expected, volume, 0.01) << c.Command;
  }
}

// Percent is linear gain: 50% is 20*log10(0.5) = -6.02 dB, 0% gives -200, and +50% on -6.0206 dB
// makes 50% + 50% = 100%, so 0 dB. A fraction scales into a range: 1/2 of -40 to 0 dB is -20, and
// 1/2/dB without a range gives -30, as -60 to 0 would. A zero denominator, a missing argument,
// lower case or an unknown curve changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Grammar, CartVolumeCommandTest,
    ::testing::Values(TCartVolumeCase{"VOLUME 50%", 0, true, -6.02f}, TCartVolumeCase{"VOLUME 0%", 0, true, -200},
                      TCartVolumeCase{"VOLUME -100%", 0, true, -200},
                      TCartVolumeCase{"VOLUME +50%", -6.0206f, true, 0},
                      TCartVolumeCase{"VOLUME -6", 0, true, -6}, TCartVolumeCase{"VOLUME -3,5", 0, true, -3.5f},
                      TCartVolumeCase{"VOLUME 1/2/dB", 0, true, -30},
                      TCartVolumeCase{"VOLUME 1/2/%/0/100", 0, true, -6.02f},
                      TCartVolumeCase{"VOLUME 1/2/DB/-40/0", 0, true, -20},
                      TCartVolumeCase{"VOLUME 1/1", 0, true, 0}, TCartVolumeCase{"VOLUME 1/0", 0, false, 0},
                      TCartVolumeCase{"VOLUME 1/0/dB", 0, false, 0}, TCartVolumeCase{"VOLUME", 0, false, 0},
                      TCartVolumeCase{"volume 50%", 0, false, 0},
                      TCartVolumeCase{"VOLUME CURVE NOPE 5", 0, false, 0}));

}  // namespace
}  // namespace skarvel::test
