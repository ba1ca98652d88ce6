// Source controls playing sine items through the engine on the virtual
// clock: the state of play and its messages, fades, the end-of-file warning,
// markers, the PFL counts and the clock correction of an on-air start.
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/core/Clock.h"
#include "Playlist/InfiniteStreamPlaylistItem.h"
#include "Instance/InstanceOnAirDouble.h"
#include "Playlist/StreamPlaylistItem.h"
#include "PlayoutTestSupport.h"
#include "modules/BassAudio/SilenceSources.h"
#include "modules/Playout/OnAirSourceControl.h"

namespace skarvel::test {
namespace {

// The tests step the engine with Play(milliseconds) and usually stop some 20 ms before and after
// an expected event, so each change of state is pinned from both sides.
class SourceControlTest : public PlayoutFixture {
 protected:
  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 1);
  }
  // The source is built for apOnAir even when T is a PFL control; the node of the sink alone
  // decides on which output it is heard. Each call makes its own source and sink, so several
  // controls can play on one node at once.
  template <class T>
  std::shared_ptr<T> NewControl(const IPlaylistItemPtr& iItem, const std::string& iNode = "Player0_0") {
    auto& creators = *Instance().RequireService<IAudioCreators>();
    return CreateInstanceObject<T>(Instance(), iItem->BuildSource(apOnAir), creators.CreatePlaybackSink(iNode));
  }
  // A 1 s item of the tone with the cue positions, set within its length.
  std::shared_ptr<TFilePlaylistItem> Item(int iFrequency,
                                          std::initializer_list<std::pair<TCuePositionType, double>> iCues = {}) {
    auto item = SineItem(iFrequency, 1.0);
    // The duration has to be there before the cue positions, which are set within it.
    item->SetDuration(1.0);
    for (const auto& [type, position] : iCues) item->SetCuePosition(type, position);
    return item;
  }
  TInstanceData& Core() { return *fInstance; }
};

TEST_F(SourceControlTest, AnOnAirPlayStartsPausesResumesAndRestsAtItsEnd) {
  auto control = NewControl<TOnAirSourceControl>(Item(400));
  TMessageRecorder messages(Instance(), control);
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_NEAR(control->GetDuration(), 1.0, 1e-3);
  EXPECT_EQ(control->GetOptions(), (TSourceControlOptions{scoAutoCueOut, scoWorkActionLists}));
  EXPECT_TRUE(control->GetSource()->GetOptions().Contains(asoWorkActionLists));
  EXPECT_FALSE(control->GetSource()->GetOptions().Contains(asoLogging));

  control->Play();
  Play(300);
  EXPECT_EQ(control->GetState(), scsPlaying);
  EXPECT_NEAR(control->GetPosition(), 0.3, 0.011);
  control->Pause();
  Play(200);
  EXPECT_EQ(control->GetState(), scsPaused);
  EXPECT_NEAR(control->GetPosition(), 0.3, 0.011);
  control->Play();
  // The play resumed at 0.3 s, so 650 ms bring it to 0.95 s, just short of the end; the 100 ms
  // that follow carry it over.
  Play(650);
  EXPECT_EQ(control->GetState(), scsPlaying);
  EXPECT_TRUE(messages.Of(MSG_SOURCECONTROL_EOF).empty());
  Play(100);
  EXPECT_EQ(control->GetState(), scsEOF) << "without rewinding it rests at its end";
  const auto eof = messages.Of(MSG_SOURCECONTROL_EOF);
  ASSERT_EQ(eof.size(), 1u);
  // The time counts from the resume at 0.3 s and not from the first start: 1.0 - 0.3 = 0.7.
  EXPECT_NEAR(eof[0].Data.at(0).AsDouble(), 0.7, 0.021) << "seconds since the last start";

  // Heard on air: 300 ms, a 200 ms pause, the remaining 700 ms; nothing on PFL.
  const auto air = fAir->Take();
  // The recording is read block by block, so the lengths below can be off by up to one block at an
  // edge.
  const auto heard = Timeline(air, {400});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(0.3), kToneBlock);
  EXPECT_NEAR(heard[1].From - heard[0].To, PlayoutFrames(0.2), kToneBlock);
  EXPECT_NEAR(heard[1].To - heard[1].From, PlayoutFrames(0.7), kToneBlock);
  EXPECT_EQ(Timeline(fPFL->Take(), {400}), std::vector<TToneSegment>{});

  // Play does nothing at the end; a new position pauses there and Play goes on.
  control->Play();
  Play(100);
  EXPECT_EQ(control->GetState(), scsEOF);
  // Setting a position is what leaves the end-of-file state; from 0.5 s, 200 ms of play then reach
  // 0.7 s, and the start position stays at 0.5.
  control->SetPosition(0.5);
  EXPECT_EQ(control->GetState(), scsPaused);
  control->Play();
  Play(200);
  EXPECT_EQ(control->GetState(), scsPlaying);
  EXPECT_NEAR(control->GetPosition(), 0.7, 0.011);
  EXPECT_NEAR(control->GetStartPosition(), 0.5, 1e-3);

  control->Stop();
  EXPECT_EQ(control->GetState(), scsStopped);
  EXPECT_NEAR(control->GetPosition(), 0.0, 1e-3) << "stopping rewinds";
}

struct TFadeCase {
  const char* Name;
  // Lengths in seconds, in the order in which they are tried; 0 means not set and passes the
  // choice to the next one.
  double ItemFade, ControlFade, DefaultFade;
  double FadeAt;
  double ExpectedEnd;  // when the fade ends the play
};

class SourceControlFadeTest : public SourceControlTest, public ::testing::WithParamInterface<TFadeCase> {};

TEST_P(SourceControlFadeTest, AManualFadeTakesTheFirstLengthSetAndEndsThePlay) {
  const TFadeCase& c = GetParam();
  Core().SetDefaultFadeDuration(c.DefaultFade);
  auto item = Item(400);
  item->SetFadeDuration(c.ItemFade);
  auto control = NewControl<TOnAirSourceControl>(item);
  control->SetFadeDuration(c.ControlFade);
  TMessageRecorder messages(Instance(), control);
  control->Play();
  Play(static_cast<int64_t>(c.FadeAt * 1000));
  control->FadeOut();
  EXPECT_EQ(control->GetState(), scsFading);
  control->FadeOut();  // a running fade is not started again
  // The cast can drop a millisecond through rounding; the 20 ms margin absorbs that.
  Play(static_cast<int64_t>((c.ExpectedEnd - c.FadeAt) * 1000) - 20);
  EXPECT_EQ(control->GetState(), scsFading);
  Play(40);
  EXPECT_EQ(control->GetState(), scsEOF);
  // A single fade message for two FadeOut calls shows that the second one changed nothing.
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_FADE).size(), 1u);
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_EOF).size(), 1u);
}

// Each case leaves the later lengths set to other values, so a wrong choice would end the play at
// another time: with the item at 0, the control's 0.4 s gives 0.6 s and not the 0.9 s of the
// default.
INSTANTIATE_TEST_SUITE_P(Lengths, SourceControlFadeTest,
                         ::testing::Values(TFadeCase{"TheItemsOwn", 0.3, 0.5, 0.7, 0.2, 0.5},
                                           TFadeCase{"TheControls", 0, 0.4, 0.7, 0.2, 0.6},
                                           TFadeCase{"TheInstanceDefault", 0, 0, 0.25, 0.2, 0.45}),
                         [](const auto& i) { return std::string(i.param.Name); });

TEST_F(SourceControlTest, AFadeNeverOutlastsTheSourceAndAVolumeSetDuringItWaits) {
  auto item = Item(400);
  item->SetFadeDuration(2.0);
  auto control = NewControl<TOnAirSourceControl>(item);
  control->Play();
  Play(700);
  control->FadeOut();
  control->SetVolume(-6);
  // The control remembers the new volume at once, while the source stays at 0 until the fade is
  // over.
  EXPECT_EQ(control->GetVolume(), -6.0f);
  EXPECT_EQ(control->GetSource()->GetVolume(), 0.0f) << "the fade owns the source's volume";
  // Empties the recording, so that the frames read below count from the start of the fade.
  fAir->Take();
  Play(280);
  // A 2 s fade would still sound at 85 % here; limited to the 0.3 s left it is almost gone.
  const auto air = fAir->Take();
  const int64_t frames = static_cast<int64_t>(air.size()) / 2;
  // The last block lies about 270 to 280 ms into the 300 ms fade. The limit is 15 % of the full
  // amplitude of 0.5, that is 0.075, far below what a 2 s fade would leave.
  EXPECT_LT(ToneAmplitude(air, 2, frames - kToneBlock, kToneBlock, 400), 0.5 * 0.15);
  Play(40);
  EXPECT_EQ(control->GetState(), scsEOF);
}

TEST_F(SourceControlTest, TheEndOfFileWarningComesItsTimeBeforeTheEnd) {
  auto control = NewControl<TOnAirSourceControl>(Item(400));
  control->SetEOFWarning(0.3);
  TMessageRecorder messages(Instance(), control);
  control->Play();
  // The warning is due at 1.0 - 0.3 = 0.7 s; the checks stand at 0.68 s and 0.72 s.
  Play(680);
  EXPECT_TRUE(messages.Of(MSG_SOURCECONTROL_EOFWARNING).empty());
  EXPECT_FALSE(control->IsAfterEOFWarning());
  Play(40);
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_EOFWARNING).size(), 1u);
  EXPECT_TRUE(control->IsAfterEOFWarning());

  // Longer than the item: at its start. None at all: no message, never after it.
  auto early = NewControl<TOnAirSourceControl>(Item(600));
  early->SetEOFWarning(5.0);
  // The recorder is bound to this one control, so the first control, which is still playing, adds
  // nothing to its counts.
  TMessageRecorder earlyMessages(Instance(), early);
  early->Play();
  Play(30);
  EXPECT_EQ(earlyMessages.Of(MSG_SOURCECONTROL_EOFWARNING).size(), 1u);
  auto none = NewControl<TOnAirSourceControl>(Item(800));
  TMessageRecorder noneMessages(Instance(), none);
  none->Play();
  // Runs past the end of the item, so the missing warning cannot be due to stopping too early; the
  // end-of-file message below proves that the end was reached.
  Play(1100);
  EXPECT_TRUE(noneMessages.Of(MSG_SOURCECONTROL_EOFWARNING).empty());
  EXPECT_FALSE(none->IsAfterEOFWarning());
  EXPECT_EQ(noneMessages.Of(MSG_SOURCECONTROL_EOF).size(), 1u);
}

TEST_F(SourceControlTest, OnAirReportsEveryMarkerAndTheStartNextPoints) {
  // The start-next point ends the item's playback: the next item's preroll counts back from it.
  auto item = Item(400, {{ptRamp1, 0.2}, {ptStartNext, 0.6}});
  auto control = NewControl<TOnAirSourceControl>(item);
  control->SetNextItemPreroll(0.3);
  control->SetEOFWarning(0.05);  // applies the cue data again, now with the preroll marker
  TMessageRecorder messages(Instance(), control);
  control->Play();
  // At 0.25 s the ramp marker at 0.2 has passed, but not yet the preroll marker at 0.6 - 0.3 = 0.3
  // s.
  Play(250);
  auto markers = messages.Of(MSG_ONAIRSOURCECONTROL_MARKER);
  ASSERT_EQ(markers.size(), 1u) << "a marker the base ignores is still reported";
  EXPECT_EQ(markers[0].Data.at(0).AsInteger(), ptRamp1);
  EXPECT_EQ(markers[0].ExtData, item);
  EXPECT_FALSE(control->IsAfterStartNext());
  EXPECT_TRUE(messages.Of(MSG_SOURCECONTROL_STARTNEXT).empty());
  Play(100);  // the next item's preroll at 0.3
  EXPECT_TRUE(control->IsAfterStartNext());
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_STARTNEXT).size(), 1u);
  Play(300);  // the start-next point itself
  // The message comes twice in one play, at the preroll and at the point itself, so a receiver
  // must not take each one for a new request.
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_STARTNEXT).size(), 2u);
  EXPECT_TRUE(control->IsAfterStartNext());
  markers = messages.Of(MSG_ONAIRSOURCECONTROL_MARKER);
  // Only the item's own cue points are reported as markers; the preroll at 0.3 s raised the
  // start-next message but no marker.
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[1].Data.at(0).AsInteger(), ptStartNext);
  // A new start forgets it.
  control->Stop();
  control->Play();
  EXPECT_FALSE(control->IsAfterStartNext());
}

TEST_F(SourceControlTest, OnAirEndsAtTheCueOutPoint) {
  // No option is set here: scoAutoCueOut is among the defaults of an on-air control, and it makes
  // the cue-out point end the play.
  auto control = NewControl<TOnAirSourceControl>(Item(400, {{ptCueOut, 0.6}}));
  TMessageRecorder messages(Instance(), control);
  control->Play();
  Play(580);
  EXPECT_EQ(control->GetState(), scsPlaying);
  Play(40);
  EXPECT_EQ(control->GetState(), scsEOF);
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_EOF).size(), 1u);
  // Drops what was heard up to the cue-out point; the file has 0.4 s of tone left, and none of it
  // may sound in the next 100 ms.
  fAir->Take();
  Play(100);
  EXPECT_EQ(Timeline(fAir->Take(), {400}), std::vector<TToneSegment>{});
}

TEST_F(SourceControlTest, WithAutoFadeTheFadeOutPointFadesToTheItemsFadeEnd) {
  auto item = Item(400, {{ptFadeOut, 0.5}, {ptFadeEnd, 0.75}});
  item->SetFadeDuration(2.0);  // a manual fade would run to the end of the file
  auto control = NewControl<TOnAirSourceControl>(item);
  // Adds to the default options instead of replacing them, which would switch off scoAutoCueOut.
  control->SetOptions(control->GetOptions() | TSourceControlOptions{scoAutoFadeOut});
  TMessageRecorder messages(Instance(), control);
  control->Play();
  Play(480);
  EXPECT_EQ(control->GetState(), scsPlaying);
  Play(40);
  EXPECT_EQ(control->GetState(), scsFading);
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_FADE).size(), 1u);
  // The automatic fade lasts from 0.5 to 0.75 s, as the two points say. At 0.73 s it still runs
  // and at 0.77 s the play is over, whereas the item's own fade length would have carried it on to
  // 1.0 s.
  Play(210);
  EXPECT_EQ(control->GetState(), scsFading);
  Play(40);
  EXPECT_EQ(control->GetState(), scsEOF);

  // Without the option the fade-out point passes unheeded.
  auto plain = NewControl<TOnAirSourceControl>(Item(600, {{ptFadeOut, 0.5}, {ptFadeEnd, 0.75}}));
  plain->Play();
  Play(800);
  EXPECT_EQ(plain->GetState(), scsPlaying);
}

TEST_F(SourceControlTest, ALoopOnASourceThatCannotLoopRestartsAtTheLoopInPoint) {
  // The engine's silence source has no loop of its own.
  auto item = Item(400, {{ptLoopIn, 0.3}, {ptLoopOut, 0.8}});
  auto& creators = *Instance().RequireService<IAudioCreators>();
  // Built by hand because NewControl would take the item's own source, and the restart is only
  // tested with a source that lacks ascLoop.
  auto control = CreateInstanceObject<TOnAirSourceControl>(
      Instance(), CreateInstanceObject<TSilenceAudioSource>(Instance(), item, 1.0),
      creators.CreatePlaybackSink("Player0_0"));
  ASSERT_FALSE(control->GetSource()->GetCapabilities().Contains(ascLoop));
  control->SetOptions(control->GetOptions() | TSourceControlOptions{scoLoop});
  // The option is handed on to the source although it cannot loop; the control does the jump
  // itself.
  EXPECT_TRUE(control->GetSource()->GetOptions().Contains(asoLoop));
  TMessageRecorder messages(Instance(), control);
  control->Play();
  Play(900);
  EXPECT_EQ(control->GetState(), scsPlaying);
  // The loop is 0.5 s long: after 900 ms the play has jumped from 0.8 back to 0.3 and gone on for
  // 0.1 s. Another 1000 ms are two full rounds.
  EXPECT_NEAR(control->GetPosition(), 0.4, 0.021);
  Play(1000);  // twice more round the loop
  EXPECT_EQ(control->GetState(), scsPlaying);
  EXPECT_TRUE(messages.Of(MSG_SOURCECONTROL_EOF).empty());
}

TEST_F(SourceControlTest, PFLPlaysCountTheInstancesPFLStateUpAndDown) {
  // Three seconds long, so that it is still playing when the 1 s item ends by itself.
  auto first = NewControl<TPFLSourceControl>(SineItem(600, 3.0), "Player0_0_PFL");
  auto second = NewControl<TPFLSourceControl>(Item(800), "Player0_0_PFL");
  EXPECT_EQ(first->GetOptions(), (TSourceControlOptions{scoAutoCueOut, scoAutoRewind}));
  TMessageRecorder firstMessages(Instance(), first), secondMessages(Instance(), second);
  TMessageRecorder instance(Instance(), Core().ObserveAdapter());
  auto counts = [](const std::vector<TMessageRecorder::TEntry>& iEntries) {
    std::vector<int> result;
    for (const auto& e : iEntries) result.push_back(e.Data.at(0).AsInteger());
    return result;
  };

  first->Play();
  Play(100);
  second->Play();
  Play(100);
  EXPECT_EQ(Core().GetPFLCount(), 2);
  // Each start message carries the count after that start, so the second control tells 2.
  EXPECT_EQ(counts(firstMessages.Of(MSG_PFLSOURCECONTROL_START)), std::vector<int>{1});
  EXPECT_EQ(counts(secondMessages.Of(MSG_PFLSOURCECONTROL_START)), std::vector<int>{2});
  first->Pause();  // a paused PFL no longer counts
  Play(10);
  EXPECT_EQ(Core().GetPFLCount(), 1);
  first->Play();
  Play(10);
  EXPECT_EQ(Core().GetPFLCount(), 2);
  // The second ends by itself and rewinds; the first is stopped.
  Play(900);
  EXPECT_EQ(second->GetState(), scsStopped);
  EXPECT_NEAR(second->GetPosition(), 0.0, 1e-3);
  EXPECT_EQ(Core().GetPFLCount(), 1);
  first->Stop();
  Play(10);
  EXPECT_EQ(Core().GetPFLCount(), 0);
  // Pausing sends the stop message too: the first control tells 1 at its pause, with the second
  // still playing, and 0 when it is stopped.
  EXPECT_EQ(counts(firstMessages.Of(MSG_PFLSOURCECONTROL_STOP)), (std::vector<int>{1, 0}));
  EXPECT_EQ(counts(secondMessages.Of(MSG_PFLSOURCECONTROL_STOP)), std::vector<int>{1});
  // The instance announces PFL only when the count leaves 0 and when it returns to 0, not for the
  // changes between 1 and 2.
  EXPECT_EQ(instance.Of(MSG_INSTANCE_PFLON).size(), 1u);
  EXPECT_EQ(instance.Of(MSG_INSTANCE_PFLOFF).size(), 1u);
  // All of it on the PFL output, nothing on air.
  EXPECT_EQ(Timeline(fAir->Take(), {600, 800}), std::vector<TToneSegment>{});
  EXPECT_EQ(Timeline(fPFL->Take(), {600, 800}).size(), 3u);  // 600 twice around its pause, 800 once
}

TEST_F(SourceControlTest, AnExternalPFLRaisesBothCountsAndADestroyedPlayCountsDown) {
  auto player = NewControl<TPFLSourceControl>(Item(600), "Player0_0_PFL");
  auto external = NewControl<TExtPFLSourceControl>(Item(800), "Player0_0_PFL");
  {
    TMessageRecorder messages(Instance(), external);
    player->Play();
    external->Play();
    Play(50);
    // The external play counts in both counters, the player's play in the first alone.
    EXPECT_EQ(Core().GetPFLCount(), 2);
    EXPECT_EQ(Core().GetExtPFLCount(), 1);
    EXPECT_EQ(messages.Types(), (std::vector<TMessageType>{MSG_PFLSOURCECONTROL_START, MSG_EXTPFLSOURCECONTROL_START,
                                                           MSG_SOURCECONTROL_CHANGE}));
  }
  // Destroyed while playing, without a Stop: the control has to take back both of its counts
  // itself, or the instance would stay in PFL.
  external.reset();
  Play(10);
  EXPECT_EQ(Core().GetPFLCount(), 1) << "the player's PFL still plays";
  EXPECT_EQ(Core().GetExtPFLCount(), 0);
}

// The counts go through the instance's on-air service, whoever registered
// it: a double in its place counts, the instance's own count stays; without
// one a play tells -1.
TEST_F(SourceControlTest, PFLPlaysCountThroughTheInstancesOnAirService) {
  for (const bool withService : {true, false}) {
    SCOPED_TRACE(withService ? "a double registered" : "no service");
    auto onAir = std::make_shared<TRecordingInstanceOnAir>();
    if (withService)
      Instance().GetServices().RegisterService<IInstanceOnAir>(onAir);
    else
      Instance().GetServices().RemoveService(IInstanceOnAir::IID);
    // Created after the service was exchanged or removed, so the whole life of the control falls
    // under the setup of this pass.
    auto pfl = NewControl<TExtPFLSourceControl>(Item(600), "Player0_0_PFL");
    TMessageRecorder messages(Instance(), pfl);
    pfl->Play();
    Play(50);
    EXPECT_EQ(onAir->PFLCount(), withService ? 1 : 0);
    EXPECT_EQ(onAir->ExtPFLCount(), withService ? 1 : 0);
    pfl->Stop();
    Play(10);
    EXPECT_EQ(Core().GetPFLCount(), 0);
    EXPECT_EQ(Core().GetExtPFLCount(), 0);
    // Collected type by type and not in order of arrival: PFL start, external start, PFL stop,
    // external stop.
    std::vector<int> told;
    for (TMessageType type : {MSG_PFLSOURCECONTROL_START, MSG_EXTPFLSOURCECONTROL_START, MSG_PFLSOURCECONTROL_STOP,
                              MSG_EXTPFLSOURCECONTROL_STOP})
      for (const auto& e : messages.Of(type)) told.push_back(e.Data.at(0).AsInteger());
    EXPECT_EQ(told, withService ? (std::vector<int>{1, 1, 0, 0}) : (std::vector<int>{-1, -1, -1, -1}));
    pfl.reset();
    Play(10);
  }
}

struct TClockCase {
  const char* Name;
  bool Adjust;
  TTiming Timing;
  bool Corrects;
};

class SourceControlClockTest : public SourceControlTest, public ::testing::WithParamInterface<TClockCase> {};

TEST_P(SourceControlClockTest, AnOnAirStartSetsTheClockToAnAdjustingFixedTime) {
  const TClockCase& c = GetParam();
  auto item = Item(400);
  const TDateTime fixed = 0.75;  // 18:00
  item->SetTiming(c.Timing);
  item->SetFixTime(fixed);
  // The option and the timing are both needed: a hard timing without it leaves the clock alone.
  if (c.Adjust) item->SetOptions(item->GetOptions() | TPlaylistItemOptions{pioAdjustTime});
  auto control = NewControl<TOnAirSourceControl>(item);
  Play(10);
  control->Play();
  // Read right after Play, with no engine step between, so the correction must have been made
  // within the call.
  const TDateTime now = Instance().FakeNow();
  // Dropping the whole days leaves the time of day; 1e-6 of a day is a little under 0.1 s.
  if (c.Corrects)
    EXPECT_NEAR(now - std::floor(now), fixed, 1e-6);
  else
    EXPECT_EQ(Instance().GetTimeCorrection(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Timings, SourceControlClockTest,
                         ::testing::Values(TClockCase{"Hard", true, timHard, true},
                                           TClockCase{"Soft", true, timSoft, true},
                                           TClockCase{"Fixed", true, timFixed, false},
                                           TClockCase{"Normal", true, timNormal, false},
                                           TClockCase{"HardWithoutTheOption", false, timHard, false}),
                         [](const auto& i) { return std::string(i.param.Name); });

TEST_F(SourceControlTest, AnItemThatIsNotCueableHasNoPositionAndFadesForTheWholeLength) {
  Core().SetDefaultFadeDuration(0.4);
  auto item = CreateInstanceObject<TInfiniteStreamPlaylistItem>(Instance());
  item->SetURL("sine:500,-6");
  auto control = NewControl<TOnAirSourceControl>(item);
  ASSERT_FALSE(control->IsCueable());
  EXPECT_EQ(control->GetDuration(), 0.0);
  control->Play();
  Play(300);
  EXPECT_EQ(control->GetPosition(), 0.0);
  // Neither call may move, pause or restart an item without positions; the checks below find it
  // still playing at 0.
  control->SetPosition(1.0);
  control->EndMon(1.0);
  EXPECT_EQ(control->GetPosition(), 0.0);
  EXPECT_EQ(control->GetState(), scsPlaying);
  control->FadeOut();
  // With no known end there is nothing to shorten the fade, so it takes the full 0.4 s: still
  // fading after 380 ms, over after 420 ms.
  Play(380);
  EXPECT_EQ(control->GetState(), scsFading);
  Play(40);
  EXPECT_EQ(control->GetState(), scsEOF);
}

// A stream of a given length that fades out is silent from the end of its
// fade on, for as long as its control keeps it, and plays again when started.
TEST_F(SourceControlTest, AFadedStreamItemStaysSilentUntilItIsStartedAgain) {
  Core().SetDefaultFadeDuration(0.2);
  auto item = CreateInstanceObject<TStreamPlaylistItem>(Instance());
  item->SetURL("sine:500,-6");
  // Far longer than the 1.3 s played here, so it is the fade that ends the play and not the length
  // of the item.
  item->SetDuration(5.0);
  auto control = NewControl<TOnAirSourceControl>(item);
  control->Play();
  Play(300);
  control->FadeOut();
  Play(1000);
  EXPECT_EQ(control->GetState(), scsEOF);
  const auto air = fAir->Take();
  EXPECT_GT(ToneAmplitude(air, 2, PlayoutFrames(0.1), kToneBlock, 500), 0.4);
  const int64_t frames = static_cast<int64_t>(air.size()) / 2;
  // The fade runs from 0.3 to 0.5 s; two blocks of slack follow, then every whole block up to the
  // end of the recording must be silent.
  for (int64_t from = PlayoutFrames(0.5) + 2 * kToneBlock; from + kToneBlock <= frames; from += kToneBlock)
    ASSERT_LT(ToneAmplitude(air, 2, from, kToneBlock, 500), 0.001) << "500 Hz back at frame " << from;
  // Play alone does nothing at the end of file, so the control is stopped and rewound first.
  control->Stop();
  control->Play();
  Play(300);
  EXPECT_GT(ToneAmplitude(fAir->Take(), 2, PlayoutFrames(0.1), kToneBlock, 500), 0.4);
}

TEST_F(SourceControlTest, EndMonitoringPlaysTheLastSecondsAlsoFromTheEnd) {
  auto control = NewControl<TPFLSourceControl>(Item(600), "Player0_0_PFL");
  control->EndMon(0.25);
  EXPECT_EQ(control->GetState(), scsPlaying);
  // The play begins at 1.0 - 0.25 = 0.75 s and is counted as PFL at once, before the engine takes
  // a step.
  EXPECT_NEAR(control->GetPosition(), 0.75, 1e-3);
  EXPECT_EQ(Core().GetPFLCount(), 1);
  Play(300);
  EXPECT_EQ(control->GetState(), scsStopped) << "PFL rewinds at its end";
  EXPECT_EQ(Core().GetPFLCount(), 0);

  // An on-air play resting at its end starts again, and is counted as a start.
  auto onAir = NewControl<TOnAirSourceControl>(Item(400));
  TMessageRecorder messages(Instance(), onAir);
  onAir->Play();
  Play(1050);
  ASSERT_EQ(onAir->GetState(), scsEOF);
  // Unlike Play, EndMon leaves the end-of-file state by itself; it starts at 0.8 s, and reaching
  // the end again sends a second end-of-file message.
  onAir->EndMon(0.2);
  EXPECT_EQ(onAir->GetState(), scsPlaying);
  EXPECT_TRUE(onAir->IsPlaying());
  Play(250);
  EXPECT_EQ(onAir->GetState(), scsEOF);
  EXPECT_EQ(messages.Of(MSG_SOURCECONTROL_EOF).size(), 2u);
}

}  // namespace
}  // namespace skarvel::test
