// Players on the virtual clock with an owner that allows everything: loading,
// starting, pausing, stopping, fading and the end of an item with their
// messages in order; PFL on its own output; toggles resolved by state; open
// failures; the text commands; the ordinary player's settings and logic
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Clock.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/CueHelpers.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/OrdinaryPlayerControl.h"

namespace skarvel::test {
namespace {

// An owner that records the commands it gets and carries every one out.
class TAllowingOwner : public IPlayerControlOwner {
 public:
  // Each command is noted before Obey is looked at, so refused commands show up in Commands() too.
  // The lock covers only the recording: a Do call can bring the player back here with a further
  // command, as PFL on does with pcReset, and holding the mutex would then deadlock.
  void PlayerCommand(IOwnedPlayerControl& iSender, TPlayerCommand iCommand) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fCommands.push_back(iCommand);
    }
    // With Obey off the command stays on record but the player is left as it was.
    if (!Obey) return;
    switch (iCommand) {
      case pcStart:
        iSender.DoStart();
        break;
      case pcPause:
        iSender.DoPause();
        break;
      case pcStop:
        iSender.DoStop();
        break;
      case pcFadeOut:
        iSender.DoFadeOut();
        break;
      case pcPFLOn:
        iSender.DoSetPFL(true);
        break;
      case pcPFLOff:
        iSender.DoSetPFL(false);
        break;
      case pcReset:
        iSender.DoReset();
        break;
      case pcClose:
        iSender.DoClose();
        break;
      // Toggles and pcNone are not carried out here; the player has to resolve a toggle to a plain
      // command before it asks its owner.
      default:
        break;
    }
  }
  void PlayerCanOpen(IOwnedPlayerControl&, const IPlaylistItemPtr&, bool& ioAccept) override { ioAccept = true; }
  void PlayerOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem,
                  const IPlaylistItemMetadataPtr& iMetadata, const ISourceControlPtr& iSourceControl,
                  bool iAsync) override {
    // DoOpen takes the async flag before the source control, the other way round from this
    // method's own parameters.
    iSender.DoOpen(iItem, iMetadata, iAsync, iSourceControl);
  }
  // Hands out a copy made under the lock, so a test can compare it while a player still adds
  // commands.
  std::vector<TPlayerCommand> Commands() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCommands;
  }

  bool Obey = true;

 private:
  std::mutex fMutex;
  std::vector<TPlayerCommand> fCommands;
};

// A file item whose source is built only once its gate opens.
class TGatedItem : public TFilePlaylistItem {
  SKARVEL_CLASS(TGatedItem, TFilePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GatedTestItem"); }
  using TFilePlaylistItem::TFilePlaylistItem;
  // Blocks whichever thread builds the source, without a timeout. A test must set the gate of each
  // item it opens, or the build never comes back.
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override {
    Gate.WaitFor(INFINITE_WAIT);
    return TFilePlaylistItem::BuildSource(iPurpose);
  }
  // Every item has its own gate, so a test decides in which order the builds of several items
  // finish.
  TEvent Gate{true, false};
};

class PlayerControlTest : public PlayoutFixture {
 protected:
  void SetUp() override {
    PlayoutFixture::SetUp();
    // Playlist 0 gets the nodes for players 0 and 1, which the text commands call 1-1 and 1-2. A
    // test that needs higher indexes adds nodes itself.
    AddPlayerNodes(0, 2);
  }
  void TearDown() override {
    // The players go first, while what the base fixture set up for them still exists.
    fPlayers.clear();
    PlayoutFixture::TearDown();
  }
  // The fixture owns the player and the caller gets a reference. The list may grow without moving
  // the player itself, so earlier references stay good. The same index may be used twice, which
  // makes a second player object.
  TOrdinaryPlayerControl& NewPlayer(int iIndex = 0) {
    fPlayers.push_back(CreateOwnedInstanceObject<TOrdinaryPlayerControl>(Instance(), 0, iIndex));
    // Without an owner the player ignores its commands, so even Start would do nothing.
    fPlayers.back()->SetPlayerOwner(&fOwner);
    return *fPlayers.back();
  }
  // The (old, new) pairs of the state changes recorded.
  static std::vector<std::pair<TPlayerState, TPlayerState>> StateChanges(TMessageRecorder& iRecorder) {
    // Fields 0 to 2 of the message are the player's type, playlist and index; the old state is
    // field 3 and the new one field 4.
    std::vector<std::pair<TPlayerState, TPlayerState>> result;
    for (const auto& e : iRecorder.Of(MSG_PLAYERCONTROL_STATECHANGE))
      result.emplace_back(static_cast<TPlayerState>(e.Data.at(3).AsInteger()),
                          static_cast<TPlayerState>(e.Data.at(4).AsInteger()));
    return result;
  }
  static IObservablePtr Observed(TOrdinaryPlayerControl& iPlayer) { return iPlayer.Ref<IObservable>(); }

  // One owner serves all players of a test, so its command list mixes theirs. It is declared
  // before the players and so outlives them.
  TAllowingOwner fOwner;
  std::vector<TOwnedObject<TOrdinaryPlayerControl>> fPlayers;
};

using TStates = std::vector<std::pair<TPlayerState, TPlayerState>>;

TEST_F(PlayerControlTest, APlayerLoadsStartsPausesFadesAndReportsEachStateInOrder) {
  auto& player = NewPlayer();
  // The recorder has to exist before the open, or the change from Empty to Loaded would be missing
  // from the list below.
  TMessageRecorder messages(Instance(), Observed(player));
  auto item = SineItem(400, 3.0);
  player.OpenSync(item, nullptr, nullptr);
  EXPECT_EQ(player.GetState(), psLoaded);
  EXPECT_EQ(player.GetItem(), item);
  player.Start();
  Play(300);
  EXPECT_EQ(player.GetState(), psPlaying);
  EXPECT_TRUE(player.IsActive());
  player.Pause();
  Play(200);
  EXPECT_EQ(player.GetState(), psPaused);
  player.Start();
  Play(300);
  player.SetFadeDuration(0.5);
  // These 10 ms count as playing time as well and appear in the second stop's duration below.
  Play(10);
  player.FadeOut();
  EXPECT_EQ(player.GetState(), psFading);
  EXPECT_FALSE(player.IsActive()) << "a manual fade hands over at once";
  // The fade lasts 500 ms: after 490 ms it still runs, and the 40 ms that follow carry it to 530
  // ms, past its end.
  Play(490);
  EXPECT_EQ(player.GetState(), psFading);
  Play(40);
  EXPECT_EQ(player.GetState(), psEOF);

  EXPECT_EQ(StateChanges(messages), (TStates{{psEmpty, psLoaded},
                                             {psLoaded, psPlaying},
                                             {psPlaying, psPaused},
                                             {psPaused, psPlaying},
                                             {psPlaying, psFading},
                                             {psFading, psEOF}}));
  // Every message begins with the player's type, playlist and index.
  for (auto type : {MSG_PLAYERCONTROL_START, MSG_PLAYERCONTROL_STOP, MSG_PLAYERCONTROL_STATECHANGE})
    for (const auto& e : messages.Of(type)) {
      EXPECT_EQ(e.Data.at(0).AsInteger(), ptOrdinaryPlayer);
      EXPECT_EQ(e.Data.at(1).AsInteger(), 0);
      EXPECT_EQ(e.Data.at(2).AsInteger(), 0);
      EXPECT_EQ(e.ExtData, item);
    }
  // The first start and the one that resumes after the pause each send a start message.
  EXPECT_EQ(messages.Of(MSG_PLAYERCONTROL_START).size(), 2u);
  const auto stops = messages.Of(MSG_PLAYERCONTROL_STOP);
  ASSERT_EQ(stops.size(), 2u) << "the pause and the end of the fade";
  // Field 3 of a stop message is the time played since the latest start, not the position in the
  // item. The first run is 300 ms; the second is 300 + 10 + 500 = 810 ms, without the 300 ms
  // before the pause.
  EXPECT_NEAR(stops[0].Data.at(3).AsDouble(), 0.3, 0.011);
  EXPECT_NEAR(stops[1].Data.at(3).AsDouble(), 0.81, 0.031);
  // The generic change message comes before each player change message.
  const auto types = messages.Types();
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == MSG_PLAYERCONTROL_CHANGE) {
      // Guards the look at the message before: at index 0, i - 1 would wrap around.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(types[i - 1], MSG_CHANGE);
    }

  // On air only: 300 ms, a pause, then the rest until the fade ends.
  const auto heard = Timeline(fAir->Take(), {400});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(0.3), kToneBlock);
  // The gap between the two tones is the 200 ms pause, which shows that pausing really silenced
  // the output.
  EXPECT_NEAR(heard[1].From - heard[0].To, PlayoutFrames(0.2), kToneBlock);
  EXPECT_EQ(Timeline(fPFL->Take(), {400}), std::vector<TToneSegment>{});

  // Reset rewinds; a stop from EOF reports no second end.
  player.Reset();
  EXPECT_EQ(player.GetState(), psLoaded);
  EXPECT_NEAR(player.GetPosition(), 0.0, 1e-3);
  player.Close();
  EXPECT_EQ(player.GetState(), psEmpty);
  EXPECT_FALSE(player.GetItem());
  EXPECT_FALSE(player.GetOnAirSourceControl());
}

TEST_F(PlayerControlTest, AnOpenInTheBackgroundLoadsAndTheItemPlaysToItsEnd) {
  auto& player = NewPlayer();
  TMessageRecorder messages(Instance(), Observed(player));
  player.Open(SineItem(600, 1.0), nullptr, nullptr);
  // Loading has to be checked before Settle, which lets the background open finish.
  EXPECT_EQ(player.GetState(), psLoading);
  Settle();
  EXPECT_EQ(player.GetState(), psLoaded);
  player.Start();
  // 50 ms more than the item's one second, so the end is surely reached.
  Play(1050);
  EXPECT_EQ(player.GetState(), psEOF);
  EXPECT_EQ(StateChanges(messages),
            (TStates{{psEmpty, psLoading}, {psLoading, psLoaded}, {psLoaded, psPlaying}, {psPlaying, psEOF}}));
  const auto stops = messages.Of(MSG_PLAYERCONTROL_STOP);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(stops[0].Data.at(3).AsDouble(), 1.0, 0.021);
  // Stopping at the end reports no second stop.
  player.Stop();
  // The state still moves from EOF to Stopped; only the message is left out, because the end has
  // already reported the stop.
  EXPECT_EQ(player.GetState(), psStopped);
  Settle();
  EXPECT_EQ(messages.Of(MSG_PLAYERCONTROL_STOP).size(), 1u);
}

TEST_F(PlayerControlTest, APlayerStaysActiveThroughAnAutomaticFadeUntilTheStartNextPoint) {
  auto& player = NewPlayer();
  auto item = SineItem(400, 2.0);
  // The timeline is: fade from 0.5 s, next item due at 1.0 s, fade over at 1.5 s. The checks below
  // fall at 0.3, 0.6, 1.05 and 1.55 s, one in each stretch.
  item->SetDuration(2.0);
  item->SetCuePosition(ptFadeOut, 0.5);
  item->SetCuePosition(ptFadeEnd, 1.5);
  item->SetCuePosition(ptStartNext, 1.0);
  player.SetAutoFadeOut(true);
  player.OpenSync(item, nullptr, nullptr);
  // The player's setting arrives at the source control as its own option scoAutoFadeOut.
  EXPECT_TRUE(player.GetOnAirSourceControl()->GetOptions().Contains(scoAutoFadeOut));
  player.Start();
  Play(300);
  EXPECT_EQ(player.GetState(), psPlaying);
  EXPECT_TRUE(player.IsActive());
  Play(300);
  EXPECT_EQ(player.GetState(), psFading);
  EXPECT_TRUE(player.IsActive()) << "an automatic fade before the start-next point";
  // Now at 1.05 s, past the start-next point but before the fade end at 1.5 s: the player gives up
  // being active while it is still sounding.
  Play(450);
  EXPECT_FALSE(player.IsActive());
  EXPECT_TRUE(player.IsAfterStartNext());
  Play(500);
  EXPECT_EQ(player.GetState(), psEOF);
}

TEST_F(PlayerControlTest, ThePlayersEndOfFileWarningReachesItsObservers) {
  auto& player = NewPlayer();
  TMessageRecorder messages(Instance(), Observed(player));
  // A warning of 0.3 s on a 1 s item falls due at 0.7 s. At 650 ms there must be none, at 750 ms
  // exactly one.
  player.SetEOFWarning(0.3);
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  EXPECT_EQ(player.GetOnAirSourceControl()->GetEOFWarning(), 0.3);
  player.Start();
  Play(650);
  EXPECT_TRUE(messages.Of(MSG_PLAYERCONTROL_EOFWARNING).empty());
  EXPECT_FALSE(player.IsAfterEOFWarning());
  Play(100);
  EXPECT_EQ(messages.Of(MSG_PLAYERCONTROL_EOFWARNING).size(), 1u);
  EXPECT_TRUE(player.IsAfterEOFWarning());
  // The state change message says so too.
  Play(300);
  // The 300 ms above bring the player to 1.05 s, so the last recorded change is the one to EOF.
  const auto changes = messages.Of(MSG_PLAYERCONTROL_STATECHANGE);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().Data.at(4).AsInteger(), psEOF);
  EXPECT_FALSE(changes.back().Data.at(5).AsBoolean()) << "at rest at the end the control is past playing";
}

// The player's message, which the playlist logs when it skips the item, says
// what the file is and why it does not play, not the audio library's number.
TEST_F(PlayerControlTest, AFileThatIsNoAudioSaysWhatItIs) {
  // Both cases carry an .mp3 name, so the message can only come from looking at the content.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } cases[] = {
      {"notes.mp3", "Play the jingle after the news.\n", "the file is a text file, not audio"},
      {"cover.mp3", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(512, '\x01'), "the file is a PNG image, not audio"},
  };
  auto& player = NewPlayer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The temporary stream closes at the end of the statement, so the whole content is on disk
    // before the player opens the file. Binary mode keeps line ends from being translated.
    std::ofstream(fRoot / c.Name, std::ios::binary) << c.Bytes;
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetFilename((fRoot / c.Name).string());
    // The second round opens straight from the Error state the first one left, with no Close in
    // between.
    player.OpenSync(item, nullptr, nullptr);
    Settle();
    EXPECT_EQ(player.GetState(), psError);
    EXPECT_NE(player.GetErrorMessage().find(c.Message), std::string::npos) << player.GetErrorMessage();
    EXPECT_EQ(player.GetErrorMessage().find("BASS error"), std::string::npos) << player.GetErrorMessage();
  }
}

TEST_F(PlayerControlTest, AFailedOpenLeavesThePlayerInErrorWithItsMessage) {
  auto& player = NewPlayer();
  auto missing = CreateInstanceObject<TFilePlaylistItem>(Instance());
  missing->SetFilename((fRoot / "no-such-file.wav").string());
  // The open must fail the same way on both paths. Settle matters for the background one, whose
  // failure arrives only later.
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "in the background" : "at once");
    if (async)
      player.Open(missing, nullptr, nullptr);
    else
      player.OpenSync(missing, nullptr, nullptr);
    Settle();
    EXPECT_EQ(player.GetState(), psError);
    EXPECT_NE(player.GetErrorMessage().find("no-such-file.wav"), std::string::npos) << player.GetErrorMessage();
    // A failed open must not leave a half-built source control behind.
    EXPECT_FALSE(player.GetOnAirSourceControl());
  }
  // From Error a good item opens.
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  EXPECT_EQ(player.GetState(), psLoaded);

  // A file older than its maximum age names the item.
  auto& second = NewPlayer(1);
  const auto old = fRoot / "old.wav";
  // The test ages a copy, so the tone file that SineFile handed out keeps its own time.
  std::filesystem::copy_file(SineFile(400, 1.0), old);
  std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  auto stale = CreateInstanceObject<TFilePlaylistItem>(Instance());
  stale->SetFilename(old.string());
  stale->SetTitle("Stale");
  stale->SetMaxAge(60);
  second.OpenSync(stale, nullptr, nullptr);
  EXPECT_EQ(second.GetState(), psError);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // message begins with the item's summary.
  EXPECT_EQ(second.GetErrorMessage().rfind(stale->GetSummary() + ": File is too old: ", 0), 0u)
      << second.GetErrorMessage();
}

// Both builds are held at their gates, so the first one's answer can be made to arrive while the
// player is waiting for the second. A player that went by its Loading state alone would then take
// the 400 Hz source for the 600 Hz item.
TEST_F(PlayerControlTest, AnAnswerOfAnEarlierOpenIsNotTakenForTheCurrentOne) {
  auto& player = NewPlayer();
  auto first = CreateInstanceObject<TGatedItem>(Instance());
  first->SetFilename(SineFile(400, 1.0));
  auto second = CreateInstanceObject<TGatedItem>(Instance());
  second->SetFilename(SineFile(600, 1.0));
  player.Open(first, nullptr, nullptr);
  // Closing does not end the first build: it still waits at its gate and will answer later.
  player.Close();
  player.Open(second, nullptr, nullptr);
  ASSERT_EQ(player.GetState(), psLoading);
  first->Gate.SetEvent();
  Settle();
  EXPECT_EQ(player.GetState(), psLoading) << "the first item's build came back for the second open";
  EXPECT_FALSE(player.GetOnAirSourceControl());
  second->Gate.SetEvent();
  Settle();
  EXPECT_EQ(player.GetState(), psLoaded);
  ASSERT_TRUE(player.GetOnAirSourceControl());
  // The source control and the player must name the same item, the one opened last.
  EXPECT_EQ(player.GetOnAirSourceControl()->GetItem(), second);
  EXPECT_EQ(player.GetItem(), second);
}

// ---------------------------------------------------------------- toggles

struct TToggleCase {
  // The toggle under test; the row beside it lists the plain command expected in each of the nine
  // states.
  TPlayerCommand Command;
  // The resolution in Empty, Loading, Loaded, Playing, Fading, EOF, Error, Paused, Stopped.
  std::array<TPlayerCommand, 9> Resolved;
};

TEST(PlayerCommandTest, TogglesResolveByTheState) {
  // The order must match the columns of Resolved, since the loops below use one index for both.
  const TPlayerState states[] = {psEmpty, psLoading, psLoaded, psPlaying, psFading,
                                 psEOF,   psError,   psPaused, psStopped};
  // One-letter names keep the table readable. N, no command at all, occurs once: PausePauseStop on
  // a player that is already paused.
  const TPlayerCommand S = pcStart, P = pcPause, T = pcStop, F = pcFadeOut, N = pcNone;
  const TToggleCase cases[] = {
      {pcStartPause, {S, S, S, P, S, P, S, S, S}},     {pcPauseStop, {T, T, T, P, T, T, T, T, T}},
      {pcPausePauseStop, {T, T, T, P, T, T, T, N, T}}, {pcStartPauseStop, {S, T, S, P, T, T, T, S, T}},
      {pcStartStop, {S, S, S, T, S, T, T, T, S}},      {pcStartFadeOut, {S, S, S, F, S, F, F, F, S}},
  };
  // Six toggles in nine states, each with PFL off and on: these toggles go by the state alone, so
  // the PFL flag must make no difference.
  for (const auto& c : cases)
    for (size_t s = 0; s < std::size(states); ++s)
      for (bool pfl : {false, true})
        EXPECT_EQ(ResolvePlayerCommand(c.Command, states[s], pfl), c.Resolved[s])
            << PlayerCommandToString(c.Command) << " in " << TEnum<TPlayerState>::ToKey(states[s]);
  // The PFL toggle is the opposite case: it goes by the PFL flag and gives the same answer in each
  // state. Plain commands pass through unchanged.
  for (TPlayerState s : states) {
    EXPECT_EQ(ResolvePlayerCommand(pcPFLOnOff, s, false), pcPFLOn);
    EXPECT_EQ(ResolvePlayerCommand(pcPFLOnOff, s, true), pcPFLOff);
    for (TPlayerCommand plain : {pcStart, pcPause, pcStop, pcFadeOut, pcPFLOn, pcPFLOff, pcReset, pcClose})
      EXPECT_EQ(ResolvePlayerCommand(plain, s, false), plain);
  }
}

TEST_F(PlayerControlTest, APlayerHandsItsOwnerTheCommandItsStateResolvesTo) {
  auto& player = NewPlayer();
  // The first two commands are only recorded, so the player is still empty and without PFL when
  // the item is opened.
  fOwner.Obey = false;
  player.ExecutePlayerCommand(pcPausePauseStop);  // empty: stop
  player.SetPFL(true);
  fOwner.Obey = true;
  player.OpenSync(SineItem(400, 2.0), nullptr, nullptr);
  player.ExecutePlayerCommand(pcStartPause);  // loaded: start
  Play(100);
  player.ExecutePlayerCommand(pcStartPause);      // playing: pause
  player.ExecutePlayerCommand(pcPausePauseStop);  // paused: nothing
  // The owner does carry this one out, yet a paused player has nothing to fade and stays paused.
  player.ExecutePlayerCommand(pcStartFadeOut);    // paused: fade out (refused by the player)
  EXPECT_EQ(player.GetState(), psPaused);
  // Six calls leave five entries: the toggle on the paused player resolved to no command, and that
  // one is not passed to the owner.
  EXPECT_EQ(fOwner.Commands(), (std::vector<TPlayerCommand>{pcStop, pcPFLOn, pcStart, pcPause, pcFadeOut}));
  // Without an owner every command is ignored.
  player.SetPlayerOwner(nullptr);
  player.Start();
  Play(100);
  EXPECT_EQ(player.GetState(), psPaused);
}

// ---------------------------------------------------------------- PFL

TEST_F(PlayerControlTest, PFLPlaysOnItsOwnOutputAndNeverOnAir) {
  auto& player = NewPlayer();
  TMessageRecorder messages(Instance(), Observed(player));
  player.OpenSync(SineItem(600, 2.0), nullptr, nullptr);
  player.SetPFL(true);
  EXPECT_TRUE(player.GetPFL());
  // The count belongs to the whole instance, not to this player.
  EXPECT_EQ(fInstance->GetPFLCount(), 1);
  Play(300);
  // While PFL is on the player does not start on air.
  player.Start();
  EXPECT_EQ(player.GetState(), psLoaded);
  Play(100);
  player.SetPFL(false);
  EXPECT_FALSE(player.GetPFL());
  // The player drops its PFL flag at once; the instance's count is read only after a little time
  // has run.
  Play(10);
  EXPECT_EQ(fInstance->GetPFLCount(), 0);
  EXPECT_EQ(messages.Of(MSG_PLAYERCONTROL_PFLON).size(), 1u);
  EXPECT_EQ(messages.Of(MSG_PLAYERCONTROL_PFLOFF).size(), 1u);
  const auto cue = Timeline(fPFL->Take(), {600});
  ASSERT_EQ(cue.size(), 1u);
  // 300 ms before the refused start and 100 ms after it make one unbroken 0.4 s tone: the refusal
  // did not disturb PFL.
  EXPECT_NEAR(cue[0].To - cue[0].From, PlayoutFrames(0.4), kToneBlock);
  EXPECT_EQ(Timeline(fAir->Take(), {600}), std::vector<TToneSegment>{});

  // On air now; PFL without "independent PFL" is refused while it plays.
  player.Start();
  Play(200);
  player.SetPFL(true);
  EXPECT_FALSE(player.GetPFL());
  Play(100);
  // Take empties the recording, so the tone heard on this output earlier no longer counts here.
  EXPECT_EQ(Timeline(fPFL->Take(), {600}), std::vector<TToneSegment>{});
  EXPECT_EQ(Timeline(fAir->Take(), {600}).size(), 1u);
}

TEST_F(PlayerControlTest, IndependentPFLOnAPlayingPlayerHearsTheEndOrTheStart) {
  // End monitoring starts this long before the end: 2.0 s less 0.5 s gives the position 1.5 s
  // expected below.
  fInstance->SetEndMonDuration(0.5);
  for (bool endMon : {true, false}) {
    SCOPED_TRACE(endMon ? "with end monitoring" : "from the start");
    // Each round has a player of its own, so the options of the first cannot carry over into the
    // second.
    auto& player = NewPlayer(endMon ? 0 : 1);
    // This is a copy; the changes take effect only when the whole set is handed back with
    // SetOptions.
    auto options = player.GetOptions();
    options.Include(poIndependentPFL);
    if (endMon)
      options.Include(poIndependentPFLEndMon);
    else
      options.Exclude(poIndependentPFLEndMon);
    player.SetOptions(options);
    player.OpenSync(SineItem(400, 2.0), nullptr, nullptr);
    player.Start();
    Play(100);
    player.SetPFL(true);
    ASSERT_TRUE(player.GetPFL());
    EXPECT_EQ(player.GetState(), psPlaying) << "on air plays on";
    EXPECT_NEAR(player.GetPFLSourceControl()->GetPosition(), endMon ? 1.5 : 0.0, 1e-3);
    player.Close();
  }
}

TEST_F(PlayerControlTest, PFLOfAPlayerWithTheOutputOptionSoundsOnThePlaybackOutputWhileItIsFree) {
  auto& player = NewPlayer();
  // The inner parentheses matter: minus binds tighter than |, so without them the end monitoring
  // option would be taken only from the two added options and could survive from the player's own
  // set.
  player.SetOptions((player.GetOptions() | TPlayerControlOptions{poPFLOutputPlayback, poIndependentPFL}) -
                    TPlayerControlOptions{poIndependentPFLEndMon});
  player.OpenSync(SineItem(800, 2.0), nullptr, nullptr);
  player.SetPFL(true);
  Play(200);
  player.SetPFL(false);
  Play(10);
  // Nothing is on air yet, so the playback output is free and PFL sounds there instead of on the
  // PFL output.
  EXPECT_EQ(Timeline(fAir->Take(), {800}).size(), 1u);
  EXPECT_EQ(Timeline(fPFL->Take(), {800}), std::vector<TToneSegment>{});
  // On air now: the next PFL chooses its output again and takes the PFL one.
  player.Start();
  Play(100);
  player.SetPFL(true);
  ASSERT_TRUE(player.GetPFL());
  Play(200);
  EXPECT_EQ(Timeline(fPFL->Take(), {800}).size(), 1u);
  EXPECT_EQ(player.GetState(), psPlaying);
}

TEST_F(PlayerControlTest, APFLSourceNeedsAnItem) {
  auto& player = NewPlayer();
  // Asking for the source directly fails with a message, while switching PFL on in an empty player
  // is quietly without effect.
  EXPECT_EQ(FailureText([&] { player.GetPFLSourceControl(); }), "Error opening PFL source: No item");
  EXPECT_EQ(FailureText([&] { player.GetPFLSource(); }), "Error opening PFL source: No item");
  player.SetPFL(true);  // nothing to pre-listen to in an empty player
  EXPECT_FALSE(player.GetPFL());
}

// ---------------------------------------------------------------- text commands

struct TVolumeCase {
  const char* Command;
  // The level set before the command. Where a command must change nothing, -4 is used, so that a
  // level left alone can be told from one set to 0.
  float Start;
  float Expected;
};

TEST_F(PlayerControlTest, VolumeCommandsSetTheLevelInDecibels) {
  auto& player = NewPlayer();
  auto router = Instance().RequireService<ICommandRouter>();
  // Percentages become decibels by 20 * log10: 50% is -6.02 dB. A sign makes them relative to the
  // present level: +50% on 0 dB (100%) is 150%, or 3.52 dB, and -150% falls below zero and ends at
  // -200. In fractions, 1/2/dB/-40/10 is halfway from -40 to 10, so -15, and 1/2/%/20/60 is 40%,
  // or -7.96 dB. Dividing by 0 changes nothing.
  const TVolumeCase cases[] = {
      {"PLAYER 1-1 VOLUME 50%", 0, -6.0206f},
      {"PLAYER 1-1 VOLUME +50%", 0, 3.5218f},
      {"PLAYER 1-1 VOLUME -150%", 0, -200},
      {"PLAYER 1-1 VOLUME -50%", 0, -6.0206f},
      {"PLAYER 1-1 VOLUME -3.5", 0, -3.5f},
      {"PLAYER 1-1 VOLUME 3/4", 0, -10},
      {"PLAYER 1-1 VOLUME 3/0", -4, -4},
      {"PLAYER 1-1 VOLUME 1/2/dB", 0, -30},
      {"PLAYER 1-1 VOLUME 1/2/dB/-40/10", 0, -15},
      {"PLAYER 1-1 VOLUME 1/2/%", 0, -6.0206f},
      {"PLAYER 1-1 VOLUME 1/2/%/20/60", 0, -7.9588f},
      {"PLAYER 1-1 VOLUME CURVE DEFAULT 100", -4, 0},
      {"player 1-1 VOLUME 50%", -4, -4},
      {"PLAYER 1-1 VOLUME 50 %", -4, -4},
      {"PLAYER 1-2 VOLUME 50%", -4, -4},
      // Beyond any number: nothing.
      {"PLAYER 1-1 VOLUME 1", -4, -4},
  };
  for (auto c : cases) {
    std::string command = c.Command;
    // The short text is only a marker for this row: with 400 zeros added the number exceeds the
    // range of a double, and the level must stay put.
    if (command == "PLAYER 1-1 VOLUME 1") command += std::string(400, '0') + "%";
    // Set anew for each row, because relative commands build on the level they find.
    player.SetVolume(c.Start);
    router->ExecuteCommand(command);
    Settle();
    EXPECT_NEAR(player.GetVolume(), c.Expected, 1e-3) << c.Command;
  }
  // What does not fit is named to the caller.
  EXPECT_EQ(router->ExecuteCommand("PLAYER 1-1 VOLUME 50 %").Message(),
            "Command \"PLAYER 1-1 VOLUME 50 %\" does not fit PLAYER 1-1 VOLUME "
            "<n>% | +<n>% | -<n>% | <dB> | <a>/<b>[/%|dB[/<low>/<high>]] | CURVE <curve> <value>");
  // The level reaches the source control at the end of the change.
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  router->ExecuteCommand("PLAYER 1-1 VOLUME -12");
  // The new level is passed on to the open source only when the change is finished, so the check
  // has to wait.
  Settle();
  EXPECT_EQ(player.GetOnAirSourceControl()->GetVolume(), -12.0f);
}

TEST_F(PlayerControlTest, CommandWordsAndOptionsReachTheOwnerAndThePlayer) {
  auto& player = NewPlayer();
  auto router = Instance().RequireService<ICommandRouter>();
  // Settles before it answers, so the effects of a command are in place when the caller checks
  // them.
  auto command = [&](const std::string& iText) {
    const TCommandResult result = router->ExecuteCommand(iText);
    Settle();
    return result.Succeeded();
  };
  // With nothing carried out the player stays empty with PFL off, so START/STOP resolves to start
  // and PFL ON/OFF to on for each row.
  fOwner.Obey = false;
  // Words must match exactly in case and spacing, and the player must exist: a lower-case start, a
  // second blank or player 1-2 are refused.
  const struct {
    const char* Command;
    bool Served;
  } words[] = {
      {"PLAYER 1-1 START", true},  {"PLAYER 1-1 START/STOP", true}, {"PLAYER 1-1 PFL ON/OFF", true},
      {"PLAYER 1-1 CLOSE", true},  {"PLAYER 1-1 start", false},     {"PLAYER 1-1  START", false},
      {"PLAYER 1-1 JUMP", false},  {"PLAYER 1-2 STOP", false},      {"PLAYER 1-1 (none)", false},
  };
  for (const auto& w : words) EXPECT_EQ(command(w.Command), w.Served) << w.Command;
  // Only the four served rows reach the owner; the refused ones leave no trace.
  EXPECT_EQ(fOwner.Commands(), (std::vector<TPlayerCommand>{pcStart, pcStart, pcPFLOn, pcClose}));

  // The two toggles below prove something only from a known start. Option names, unlike command
  // words, match in either case.
  ASSERT_FALSE(player.GetOptions().Contains(poLoopAudio));
  EXPECT_TRUE(command("PLAYER 1-1 OPTION loopaudio ON/OFF"));
  EXPECT_TRUE(player.GetOptions().Contains(poLoopAudio));
  EXPECT_TRUE(command("PLAYER 1-1 OPTION LoopAudio ON/OFF"));
  EXPECT_FALSE(player.GetOptions().Contains(poLoopAudio));
  EXPECT_TRUE(command("PLAYER 1-1 OPTION Logging OFF"));
  EXPECT_FALSE(player.GetOptions().Contains(poLogging));
  // An unknown option is refused, and the options set before stay as they are.
  EXPECT_FALSE(command("PLAYER 1-1 OPTION NoSuchOption ON"));
  EXPECT_FALSE(player.GetOptions().Contains(poLogging));

  // The owner obeying, the player plays.
  fOwner.Obey = true;
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  router->ExecuteCommand("PLAYER 1-1 START");
  Play(100);
  EXPECT_EQ(player.GetState(), psPlaying);
}

TEST_F(PlayerControlTest, ClosingWithResetLoopSwitchesLoopingOff) {
  auto& player = NewPlayer();
  player.SetOptions(player.GetOptions() | TPlayerControlOptions{poLoopAudio, poResetLoop});
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  // The player's loop option reaches the source control as scoLoop when the item is opened.
  EXPECT_TRUE(player.GetOnAirSourceControl()->GetOptions().Contains(scoLoop));
  player.SetDisableLoop(true);
  // Disabling the loop works on the item already open; it need not be loaded again.
  EXPECT_FALSE(player.GetOnAirSourceControl()->GetOptions().Contains(scoLoop));
  player.Close();
  EXPECT_FALSE(player.GetOptions().Contains(poLoopAudio));
  // The reset option itself survives, so it works for later items as well.
  EXPECT_TRUE(player.GetOptions().Contains(poResetLoop));
}

// ---------------------------------------------------------------- ordinary player

class OrdinaryPlayerConfigTest : public PlayerControlTest {
 protected:
  void Configure() override {
    PlayerControlTest::Configure();
    // Section numbers count from 0, so Player0_1 is PLAYER 1-2. Player0_0 gets no section and
    // shows the defaults. FadeDuration is in milliseconds (2500 reads back as 2.5 s), EOFWarning
    // in seconds.
    WriteMain(
        "[Player0_1]\nFadeDuration=2500\nEOFWarning=7\nName=News\nColor=Purple\nAutoLoad=off\n"
        "AutoLoadItemTypes=Music,Jingle\n[Player0_2]\nAutoLoadItemTypes=-\n");
  }
};

TEST_F(OrdinaryPlayerConfigTest, APlayerReadsItsSectionOnceAndFillsTheGapsWithDefaults) {
  // The fixture made nodes for two players only; this test goes up to index 26.
  AddPlayerNodes(0, 27);
  auto& first = NewPlayer(0);
  EXPECT_EQ(first.GetCaption(), "A");
  EXPECT_EQ(first.GetColor(), "Red");
  EXPECT_EQ(first.GetEOFWarning(), 0.0);
  EXPECT_EQ(first.GetFadeDuration(), 0.0);
  EXPECT_EQ(first.GetOptions(), DEFAULT_PLAYER_CONTROL_OPTIONS);
  // The integer form is pinned as well, so a changed default set or shifted enum values show up
  // here.
  EXPECT_EQ(TEnumSet<TPlayerControlOptions>::ToIntegerSet(first.GetOptions()), 0x258E9u);
  EXPECT_EQ(first.GetAutoLoadItemTypes(), TEnumSet<TPlaylistItemTypes>::AllValues());
  EXPECT_EQ(first.GetCommandID(), "PLAYER 1-1");
  EXPECT_EQ(first.GetDeviceConfigID(), "Player0_0");
  EXPECT_EQ(first.GetPlaybackControlIndex(), 0);
  EXPECT_EQ(first.GetRuntimeOptions(), TEnumSet<TPlayerControlOptions>::AllValues());

  auto& second = NewPlayer(1);
  EXPECT_EQ(second.GetCaption(), "News");
  EXPECT_EQ(second.GetColor(), "Purple");
  EXPECT_EQ(second.GetFadeDuration(), 2.5);
  EXPECT_EQ(second.GetEOFWarning(), 7.0);
  // AutoLoad=off takes away that one option; the rest of the defaults stay.
  EXPECT_EQ(second.GetOptions(), DEFAULT_PLAYER_CONTROL_OPTIONS - TPlayerControlOptions{poAutoLoad});
  EXPECT_EQ(second.GetAutoLoadItemTypes(), (TPlaylistItemTypes{pitMusic, pitJingle}));
  EXPECT_EQ(second.GetCommandID(), "PLAYER 1-2");

  // A lone dash means no types at all, while a missing entry means all of them, as the first
  // player shows.
  EXPECT_EQ(NewPlayer(2).GetAutoLoadItemTypes(), TPlaylistItemTypes{});
  EXPECT_EQ(NewPlayer(4).GetCaption(), "E");
  EXPECT_EQ(NewPlayer(4).GetColor(), "Red");
  EXPECT_EQ(NewPlayer(5).GetColor(), "Blue");
  // Captions run through the letters, with index 4 as E and so 25 as Z; beyond that the plain
  // index is used.
  EXPECT_EQ(NewPlayer(26).GetCaption(), "26");
}

TEST_F(PlayerControlTest, APlayerPublishesItsStateAndTakesPFLFromTheLogicEngine) {
  auto engine = Instance().RequireService<ILogicEngine>();
  NewPlayer(0);
  auto& player = NewPlayer(1);
  // The names in the path count from 1: index 1 of playlist 0 is Player 2 of Playlist 1.
  const std::string prefix = "Playlist/Playlist 1/Players/Player 2/";
  // Settles first so that pending changes are published before the read. A missing parameter fails
  // the test by name but does not end it.
  auto value = [&](const std::string& iName) {
    Settle();
    TParameterValue v;
    EXPECT_TRUE(engine->TryGetParameterValue(prefix + iName, v)) << iName;
    return v.ToString();
  };
  EXPECT_EQ(value("State"), "Empty");
  auto item = SineItem(400, 2.0);
  item->SetArtist("Tones");
  player.OpenSync(item, nullptr, nullptr);
  player.Start();
  Play(100);
  EXPECT_EQ(value("State"), "Playing");
  EXPECT_EQ(value("Title"), "400 Hz");
  EXPECT_EQ(value("Artist"), "Tones");
  EXPECT_EQ(value("PFL"), "0");
  // The player must be off air first: a playing one without independent PFL would refuse the PFL
  // asked for below.
  player.Stop();
  // A write of the PFL parameter asks the owner.
  engine->UpdateParameterValue(prefix + "PFL", TParameterValue(1));
  Play(10);
  const auto commands = fOwner.Commands();
  // Keeps end() - 2 below within the list.
  ASSERT_GE(commands.size(), 2u);
  // PFL on rewinds the on-air item through the owner first.
  EXPECT_EQ(std::vector<TPlayerCommand>(commands.end() - 2, commands.end()),
            (std::vector<TPlayerCommand>{pcPFLOn, pcReset}));
  EXPECT_TRUE(player.GetPFL());
  EXPECT_EQ(value("PFL"), "1");
  player.Close();
  // Closing publishes again, so the title of the old item does not linger.
  EXPECT_EQ(value("State"), "Empty");
  EXPECT_EQ(value("Title"), "");
}

}  // namespace
}  // namespace skarvel::test
