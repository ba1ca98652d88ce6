// The cueable file source on the no-sound output: where its cue data puts
// cue-in, ramp, loop, envelope and markers, checked on the samples it plays.
#include "FileSourceFixtures.h"
#include "Playlist/Envelope.h"
#include "modules/BassAudio/FileSources.h"

namespace skarvel::test {
namespace {

class CueableSourceTest : public SourceTest {
protected:
  // 6 s of 440 Hz at the sinks' rate: the sink hears it without resampling,
  // so what it plays matches the decoded file sample for sample.
  std::string fFile = SoxFixture("cueable-440.wav", "synth 6 sine 440 vol 0.5");
  std::vector<float> fRef = DecodeWhole(fFile);
  std::shared_ptr<TTestSink> fSink = NewSink();

  CueableSourceTest() { fItemDuration = 6.0; }

  std::shared_ptr<TBassURLFileAudioSource> NewSource(const IPlaylistItemPtr& iItem) {
    auto source = CreateInstanceObject<TBassURLFileAudioSource>(fInstance, iItem, fFile);
    source->Attach(fSink);
    return source;
  }
  // The cue position types of the markers the source sent, in order.
  static std::vector<int64_t> Markers(TMessageRecorder& iRecorder) {
    std::vector<int64_t> types;
    for (const auto& e : iRecorder.Of(MSG_AUDIOSOURCE_MARKER)) types.push_back(e.Data.at(0).AsInt64());
    return types;
  }
};

TEST_F(CueableSourceTest, PlaysFromTheCueInWithTheFadeInRamp) {
  // Silence up to the cue-in, a straight rise to full level at the fade-in.
  auto source = NewSource(NewItem({{ptCueIn, 1.0}, {ptFadeIn, 3.0}}));
  source->Reset();
  source->Start();
  Advance(3000);
  const auto got = fSink->Take();
  const auto ramp = [](int64_t f) {
    const double t = static_cast<double>(f) / kSourceTestRate;
    return t <= 1.0 ? 0.0f : t >= 3.0 ? 1.0f : static_cast<float>((t - 1.0) / 2.0);
  };
  ExpectFramesOf(got, 0, fRef, Frames(1.0), Frames(2.9), ramp);
  EXPECT_NEAR(source->GetPosition(), 4.0, 0.011);
}

TEST_F(CueableSourceTest, NoRampWhenTheFadeInIsNotAfterTheCueIn) {
  auto source = NewSource(NewItem({{ptCueIn, 2.0}, {ptFadeIn, 1.5}}));
  source->Reset();
  source->Start();
  Advance(500);
  ExpectFramesOf(fSink->Take(), 0, fRef, Frames(2.0), Frames(0.49), Unity);
}

TEST_F(CueableSourceTest, MarkersArriveWhenPlaybackPassesThem) {
  auto item = NewItem({{ptCueIn, 0.0}, {ptOutro, 1.5}, {ptFadeOut, 2.0}, {ptCueOut, 2.5}});
  auto source = NewSource(item);
  TMessageRecorder recorder(fInstance, source);
  source->Start();
  Advance(1480);
  EXPECT_TRUE(Markers(recorder).empty());  // a cue-in at 0 arms nothing
  Advance(60);
  EXPECT_EQ(Markers(recorder), std::vector<int64_t>{ptOutro});
  Advance(1000);
  EXPECT_EQ(Markers(recorder), (std::vector<int64_t>{ptOutro, ptFadeOut, ptCueOut}));
  // The owner acts on the cue-out; the source itself plays on.
  EXPECT_TRUE(source->GetIsPlaying());
}

TEST_F(CueableSourceTest, ACueOffsetMovesEveryMarker) {
  auto item = NewItem({{ptOutro, 2.0}});
  auto source = NewSource(item);
  TMessageRecorder recorder(fInstance, source);
  source->SetCueOffset(1.5);  // the channel starts 1.5 s into the item's time line
  source->Start();
  Advance(480);
  EXPECT_TRUE(Markers(recorder).empty());
  Advance(60);
  EXPECT_EQ(Markers(recorder), std::vector<int64_t>{ptOutro});
}

TEST_F(CueableSourceTest, LoopsBetweenLoopInAndLoopOut) {
  auto item = NewItem({{ptLoopIn, 1.0}, {ptLoopOut, 2.0}});
  auto source = NewSource(item);
  TMessageRecorder recorder(fInstance, source);
  source->SetOptions({asoLoop});
  source->Start();
  Advance(3500);
  const auto got = fSink->Take();
  // 0..2 s, then 1..2 s again, then on from 1 s: the jumps are sample-exact.
  ExpectFramesOf(got, 0, fRef, 0, Frames(2.0), Unity);
  ExpectFramesOf(got, Frames(2.0), fRef, Frames(1.0), Frames(1.0), Unity);
  ExpectFramesOf(got, Frames(3.0), fRef, Frames(1.0), Frames(0.49), Unity);
    // The loop-in is passed once; a jump that lands on it does not pass it.
  EXPECT_EQ(Markers(recorder), (std::vector<int64_t>{ptLoopIn, ptLoopOut, ptLoopOut}));
}

TEST_F(CueableSourceTest, LoopingWithoutLoopOutJumpsSilentlyAtTheCueOutAndAtTheEnd) {
  struct Case {
    const char* Name;
    std::vector<std::pair<TCuePositionType, double>> Positions;
    double End;        // where playback jumps back
    double LoopStart;  // where it goes on
    std::vector<int64_t> Markers;
  } cases[] = {
      // Played from the loop-in, which it thus passes.
      {"at the cue-out to the loop-in", {{ptLoopIn, 1.0}, {ptCueOut, 2.0}}, 2.0, 1.0, {ptLoopIn}},
      {"at the cue-out to the cue-in", {{ptCueIn, 0.5}, {ptCueOut, 2.0}}, 2.0, 0.5, {}},
      {"at the end of the file to the loop-in", {{ptLoopIn, 4.0}}, 6.0, 4.0, {ptLoopIn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = NewItem();
    for (const auto& [type, position] : c.Positions) item->SetCuePosition(type, position);
    auto source = NewSource(item);
    TMessageRecorder recorder(fInstance, source);
    source->SetOptions({asoLoop});
    source->SetPosition(c.End - 1.0);
    fSink->Take();
    source->Start();
    Advance(1500);
    source->Stop();
    Advance(20);
    const auto got = fSink->Take();
    ExpectFramesOf(got, 0, fRef, Frames(c.End - 1.0), Frames(1.0), Unity);
    ExpectFramesOf(got, Frames(1.0), fRef, Frames(c.LoopStart), Frames(0.49), Unity);
    for (auto type : recorder.Types()) EXPECT_NE(type, MSG_AUDIOSOURCE_EOF);
    EXPECT_EQ(Markers(recorder), c.Markers);
  }
}

TEST_F(CueableSourceTest, WithoutLoopingTheEndOfTheFileEndsTheSource) {
  auto source = NewSource(NewItem());
  TMessageRecorder recorder(fInstance, source);
  source->SetPosition(5.0);
  source->Start();
  EXPECT_EQ(fSink->Active(), 1);
  Advance(1200);
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), 1u);
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_EQ(fSink->Active(), 0);
}

TEST_F(CueableSourceTest, TheVolumeEnvelopeAppliesSampleExactly) {
  auto source = NewSource(NewItem());
  auto envelope = CreateInstanceObject<TEnvelope>(fInstance);
  envelope->AddPoint(0.5, 0.0, "");
  envelope->AddPoint(1.0, -20.0, "");
  envelope->AddPoint(9.0, -6.0, "");  // beyond the end: placed at the end
  source->SetVolumeEnvelope(envelope);
  source->Start();
  Advance(6000);
  const auto got = fSink->Take();
  // Nodes: (0, 1), (0.5, 1), (1, -20 dB), (6, -6 dB), (6, 1): linear in the factor.
  const double minus6 = std::pow(10.0, -6.0 / 20);
  const auto gain = [minus6](int64_t f) {
    const double t = static_cast<double>(f) / kSourceTestRate;
    if (t <= 0.5) return 1.0f;
    if (t <= 1.0) return static_cast<float>(1.0 + (0.1 - 1.0) * (t - 0.5) / 0.5);
    return static_cast<float>(0.1 + (minus6 - 0.1) * (t - 1.0) / 5.0);
  };
  ExpectFramesOf(got, 0, fRef, 0, Frames(5.99), gain);
  // Without points the envelope is gone.
  source->SetVolumeEnvelope(CreateInstanceObject<TEnvelope>(fInstance));
  source->SetPosition(1.0);
  fSink->Take();
  Advance(100);
  ExpectFramesOf(fSink->Take(), 0, fRef, Frames(1.0), Frames(0.09), Unity);
}

TEST_F(CueableSourceTest, CueModeRepeatsTheSnippetAndHoldsThePosition) {
  auto source = NewSource(NewItem());
  source->CueModeOn(2.0);
  Advance(350);
  const auto got = fSink->Take();
  for (int rep = 0; rep < 3; ++rep) ExpectFramesOf(got, rep * Frames(0.1), fRef, Frames(2.0), Frames(0.1), Unity);
  EXPECT_DOUBLE_EQ(source->GetPosition(), 2.0);
  source->SetPosition(4.0);  // ignored in cue mode
  EXPECT_DOUBLE_EQ(source->GetPosition(), 2.0);
  // Cue mode is no playback: zero levels, nothing logged.
  EXPECT_EQ(source->GetLevels(), (std::vector<double>{0.0, 0.0}));
  source->CueModeOff();
  EXPECT_EQ(fSink->Active(), 0);
  EXPECT_FALSE(source->GetIsPlaying());
  // Started after cue mode, it plays on from the snippet's position.
  source->Start();
  fSink->Take();
  Advance(200);
  const auto after = fSink->Take();
  const int64_t from = Frames(source->GetPosition()) - static_cast<int64_t>(after.size() / 2);
  // Where the snippet was when cue mode ended.
  EXPECT_GE(static_cast<double>(from) / kSourceTestRate, 2.0 - 0.011);
  EXPECT_LE(static_cast<double>(from) / kSourceTestRate, 2.1);
  ExpectFramesOf(after, 0, fRef, from, Frames(0.19), Unity);
  source->Stop();
  EXPECT_EQ(fSink->Active(), 0);
}

TEST_F(CueableSourceTest, PauseGoesOnWhereItWasAndStopRewinds) {
  auto source = NewSource(NewItem({{ptCueIn, 1.0}}));
  source->Start();
  Advance(500);
  source->Pause();
  EXPECT_EQ(fSink->Active(), 0);
  EXPECT_NEAR(source->GetPosition(), 0.5, 0.011);
  fSink->Take();
  source->Start();
  Advance(100);
  const auto got = fSink->Take();
  const int64_t resumed = Frames(source->GetPosition()) - static_cast<int64_t>(got.size() / 2);
  ExpectFramesOf(got, 0, fRef, resumed, Frames(0.09), Unity);
  EXPECT_NEAR(static_cast<double>(resumed) / kSourceTestRate, 0.5, 0.011);
  source->Stop();
  EXPECT_DOUBLE_EQ(source->GetPosition(), 0.0);  // the start of the file, not the cue-in
  source->Reset();
  EXPECT_DOUBLE_EQ(source->GetPosition(), 1.0);
}

TEST_F(CueableSourceTest, ChangeDeviceKeepsPlayingOnTheNewSink) {
  auto source = NewSource(NewItem());
  source->Start();
  Advance(1000);
  auto other = NewSink();
  source->ChangeDevice(CreateInstanceObject<TSinkDevice>(fInstance, other));
  EXPECT_EQ(fSink->Active(), 0);
  EXPECT_EQ(other->Active(), 1);
  EXPECT_TRUE(source->GetIsPlaying());
  const double moved = source->GetPosition();
  other->Take();
  Advance(500);
  const auto got = other->Take();
  ASSERT_GE(got.size(), static_cast<size_t>(Frames(0.4) * 2));
  // It goes on where it was moved, without starting again.
  const int64_t from = Frames(source->GetPosition()) - static_cast<int64_t>(got.size() / 2);
  EXPECT_NEAR(static_cast<double>(from) / kSourceTestRate, moved, 0.011);
  ExpectFramesOf(got, 0, fRef, from, Frames(0.4), Unity);
  source.reset();
  EXPECT_EQ(other->Active(), 0);  // destroyed while playing, the count still comes down
}

}  // namespace
}  // namespace skarvel::test
