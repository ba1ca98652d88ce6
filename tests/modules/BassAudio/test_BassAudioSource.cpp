// The library channel source on the no-sound output: gain, fades, the end of
// the channel, level metering and the marker syncs, checked on the samples
// the sink plays and on the messages the owner gets.
#include <cmath>

#include "ChannelSourceDoubles.h"
#include "FileSourceFixtures.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/NextItemPrerollCueDataItem.h"

namespace skarvel::test {
namespace {

// Compares what the sink played with a whole decode of the same file, frame by frame. Samples are
// interleaved stereo floats, so frame f has its left sample at f * 2 and its right one at f * 2 +
// 1.
class BassAudioSourceTest : public SourceTest {
protected:
  std::string fFile = SoxFixture("channel-source-440.wav", "synth 2 sine 440 vol 0.5");
  // Must stay declared after fFile: members are initialised in the order of their declaration, and
  // this one decodes that file.
  std::vector<float> fRef = DecodeWhole(fFile);

  // The stream handle goes to the constructor unchecked, so a file that cannot be opened is the
  // source's to refuse. Without a sink the source stays unattached and the test has to render its
  // channel itself.
  std::shared_ptr<TTestChannelSource> NewSource(const std::string& iFile, const IAudioSinkPtr& iSink = nullptr) {
    auto source = CreateInstanceObject<TTestChannelSource>(
        fInstance, NewItem(), audio::StreamCreateFile(iFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT));
    if (iSink) source->Attach(iSink);
    return source;
  }
  // Lets the event ring and the queues deliver what the renders produced.
  void Deliver() {
    // The ring is emptied before the queues run; the other way round, messages that the flush
    // posts would still be waiting when the test looks for them.
    GetBassEvents(fInstance)->Flush();
    fClock->RunUntilIdle();
  }
  // Plays on and delivers what the renders of the last step produced.
  void Play(int64_t iMilliseconds) {
    Advance(iMilliseconds);
    Deliver();
  }
  // Amplitude to decibels, 0.5 giving about -6.02. The argument must be above zero, as the
  // logarithm of 0 is minus infinity.
  static double DB(double iLinear) { return 20 * std::log10(iLinear); }
};

// ---------------------------------------------------------------- gain

using BassAudioSourceGain = BassAudioSourceTest;

TEST_F(BassAudioSourceGain, VolumeAndAmplificationAddUpInDBOnEverySample) {
  // The expected gain is 10^((volume + amplification) / 20): -3 and -9 make -12 dB, which is
  // 0.2511886, while -6 and 6 make 0 dB, which is 1.
  struct TCase {
    const char* Name;
    float Volume, Amplification;
    float Gain;
  } cases[] = {
      {"unchanged", 0, 0, 1.0f},
      {"volume and amplification cancel", -6, 6, 1.0f},
      {"volume alone", -6, 0, 0.5011872f},
      {"both", -3, -9, 0.2511886f},
      {"-200 dB is silence", -200, 0, 0.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto sink = NewSink();
    auto source = NewSource(fFile, sink);
    // Both are set before the start, because the comparison begins at frame 0 and the first frame
    // must already have the gain.
    source->SetVolume(c.Volume);
    source->SetAmplification(c.Amplification);
    source->Start();
    Advance(300);
    ExpectFramesOf(sink->Take(), 0, fRef, 0, Frames(0.29), [&](int64_t) { return c.Gain; });
    source->Stop();
  }
}

TEST_F(BassAudioSourceGain, AChangeWhilePlayingSwitchesBetweenTwoSamplesWithoutARamp) {
  auto sink = NewSink();
  auto source = NewSource(fFile, sink);
  source->Start();
  Advance(100);
  source->SetVolume(-6);
  Advance(200);
  const auto got = sink->Take();
  // The loop below indexes the samples directly, so too short a recording has to end the test
  // here. The factor 2 is for the two channels.
  ASSERT_GE(got.size(), static_cast<size_t>(Frames(0.29) * 2));
  // Every frame has one of the two gains, and the gain changes once.
  int changes = 0;
  float last = 1.0f;
  for (int64_t f = 0; f < Frames(0.29); ++f) {
    const float ref = fRef[f * 2];
    // Near the sine's zero crossings the quotient would magnify rounding errors, so frames below a
    // tenth of the 0.5 peak are left out.
    if (std::fabs(ref) < 0.05f) continue;
    const float gain = got[f * 2] / ref;
    // A gain between the two levels matches neither, so even one frame of a ramp fails the
    // assertion.
    const bool full = std::fabs(gain - 1.0f) < 1e-4f, half = std::fabs(gain - 0.5011872f) < 1e-4f;
    ASSERT_TRUE(full || half) << "frame " << f << " gain " << gain;
    if ((full ? 1.0f : 0.5011872f) != last) ++changes;
    last = full ? 1.0f : 0.5011872f;
  }
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(last, 0.5011872f);
}

// ---------------------------------------------------------------- fades and the end

using BassAudioSourceEnd = BassAudioSourceTest;

// The fade starts at 0.2 s and lasts 0.5 s, so it ends at 0.7 s. The checks lie on either side of
// that: nothing reported at 0.6 s, one message and a stopped source at 0.8 s.
TEST_F(BassAudioSourceEnd, AFadeOutSlidesToSilenceThenStops) {
  auto sink = NewSink();
  auto source = NewSource(fFile, sink);
  TMessageRecorder recorder(fInstance, source);
  source->Start();
  Play(200);
  source->FadeOut(0.5);
  Play(400);
  EXPECT_TRUE(recorder.Of(MSG_AUDIOSOURCE_ENDOFFADE).empty());
  EXPECT_TRUE(source->GetIsPlaying());
  Play(200);
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_ENDOFFADE).size(), 1u);
  EXPECT_FALSE(source->GetIsPlaying());
  const auto got = sink->Take();
  ExpectFramesOf(got, 0, fRef, 0, Frames(0.2), Unity);
  // Halfway through the slide, at half level (the mixer's blocks of 1024 frames aside).
  const int64_t middle = Frames(0.45);
  float peak = 0, refPeak = 0;
  // These 220 frames span at least two periods of 440 Hz at 44.1 or 48 kHz, so the window holds
  // full peaks wherever it falls in the wave.
  for (int64_t f = middle - 110; f < middle + 110; ++f) {
    peak = std::max(peak, std::fabs(got[f * 2]));
    refPeak = std::max(refPeak, std::fabs(fRef[f * 2]));
  }
  EXPECT_NEAR(peak / refPeak, 0.5, 0.05);
  for (size_t i = Frames(0.72) * 2; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << "frame " << i / 2;
}

TEST_F(BassAudioSourceEnd, AFadeCutShortIsNotReportedWhenALaterOneEnds) {
  auto sink = NewSink();
  auto source = NewSource(fFile, sink);
  TMessageRecorder recorder(fInstance, source);
  source->Start();
  source->FadeOut(1.0);
  Play(100);
  source->Stop();
  source->Start();  // the volume is back at full: the first slide never ends
  source->FadeOut(0.2);
  Play(400);
  // The one message belongs to the 0.2 s fade. Two would mean that the slide abandoned after 0.1 s
  // had been reported as well.
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_ENDOFFADE).size(), 1u);
}

TEST_F(BassAudioSourceEnd, AFadeOfMoreMillisecondsThanFitIn32BitsIsRefused) {
  auto source = NewSource(fFile, NewSink());
  source->Start();
  // 4294967.296 s are 4294967296 ms, exactly 2^32 and one more than 32 unsigned bits hold; cut to
  // 32 bits it would be a fade of 0 ms.
  EXPECT_THROW(source->FadeOut(4294967.296), ERangeError);
  EXPECT_THROW(source->FadeOut(-1), ERangeError);
  // A refused fade must leave the source as it was, still playing.
  EXPECT_TRUE(source->GetIsPlaying());
}

TEST_F(BassAudioSourceEnd, TheEndOfTheChannelEndsTheSourceUnlessItLoops) {
  const std::string shortFile = SoxFixture("channel-source-short.wav", "synth 0.3 sine 440");
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "not looping");
    auto source = NewSource(shortFile, NewSink());
    TMessageRecorder recorder(fInstance, source);
    source->SetAutoLoop(loop);
    source->Start();
    // 500 ms run past the end of the 0.3 s file in both cases, so the looping source has wrapped
    // round without an end message.
    Play(500);
    EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), loop ? 0u : 1u);
    EXPECT_EQ(source->GetIsPlaying(), loop);
    source->Stop();
  }
}

TEST_F(BassAudioSourceEnd, AChannelThatCouldNotBeMadeFailsTheConstruction) {
  try {
    // No sink is attached, so the exception can only come from making the source, which is given
    // the zero handle of the failed open.
    NewSource(audio::test::FixtureDir() / "missing.wav");
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    // The user's words for the file, not the library's number.
    EXPECT_EQ(std::string(e.what()), "the file does not exist");
  }
}

// ---------------------------------------------------------------- levels

using BassAudioSourceLevels = BassAudioSourceTest;

// The factors are the levels in linear form, 10^(-6/20) = 0.5011872 and 10^(-12/20) = 0.2511886.
// Unequal channels make a swapped or mixed-down meter fail.
TEST_F(BassAudioSourceLevels, PeaksPerChannelWhilePlayingAndZerosOtherwise) {
  // -6 dBFS on the left, -12 dBFS on the right.
  const std::string file = SoxFixture("channel-source-levels.wav",
                                      "synth 2 sine 440 sine 1000 remix 1v0.5011872 2v0.2511886",
                                      "-r 48000 -c 2 -e floating-point -b 32");
  auto sink = NewSink();
  auto source = NewSource(file, sink);
  EXPECT_EQ(source->GetLevelInfo()->GetLevels(), (std::vector<double>{0, 0})) << "not playing";
  source->Start();
  Advance(500);
  const auto levels = source->GetLevelInfo()->GetLevels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(DB(levels[0]), -6.0, 0.1);
  EXPECT_NEAR(DB(levels[1]), -12.0, 0.1);

  // What was heard: a sine's RMS lies 3.01 dB under its peak.
  const auto got = sink->Take();
  for (int c = 0; c < 2; ++c) {
    double sum = 0;
    // 0.4 s hold whole periods of both tones, 176 of 440 Hz and 400 of 1000 Hz, so no partial
    // period skews the mean.
    const int64_t frames = Frames(0.4);
    for (int64_t f = 0; f < frames; ++f) sum += double(got[f * 2 + c]) * got[f * 2 + c];
    EXPECT_NEAR(DB(std::sqrt(sum / frames)), c == 0 ? -9.03 : -15.03, 0.1) << "channel " << c;
  }
  source->Pause();
  // A paused source still gives one zero for each channel, not an empty list.
  EXPECT_EQ(source->GetLevels(), (std::vector<double>{0, 0}));
}

TEST_F(BassAudioSourceLevels, TheMeterHearsTheGain) {
  const std::string file = SoxFixture("channel-source-full.wav", "synth 2 sine 440", "-r 48000 -c 2 -e floating-point -b 32");
  auto source = NewSource(file, NewSink());
  source->SetAmplification(-6);
  source->Start();
  Advance(300);
  // The file is at full scale, so a meter that read the signal ahead of the gain would show 0 dB
  // here.
  for (double level : source->GetLevels()) EXPECT_NEAR(DB(level), -6.0, 0.1);
}

// ---------------------------------------------------------------- markers

using BassAudioSourceMarkers = BassAudioSourceTest;

TEST_F(BassAudioSourceMarkers, CueDataItemsAreReportedAtTheirExactFrame) {
  // Rendered by hand, frame by frame around each marker.
  auto source = NewSource(fFile);
  TMessageRecorder recorder(fInstance, source);
  auto given = CreateInstanceObject<TCueData>(fInstance);
  given->Add(CreateInstanceObject<TEOFWarningCueDataItem>(fInstance, 0.5));
  given->Add(CreateInstanceObject<TNextItemPrerollCueDataItem>(fInstance, 0.75));
  source->SetCueData(given);
  const audio::HSTREAM channel = source->GetChannel();
  struct TStep {
    // Counted from the start of the channel, as are the message counts, so the last step also
    // shows that neither marker is reported twice. Rendering up to Frames(0.5) covers the frames
    // before the marker; the one frame more is the marker's own and brings the message.
    int64_t UpToFrame;  // rendered so far
    size_t Warnings, Prerolls;
  } steps[] = {
      {Frames(0.5), 0, 0}, {Frames(0.5) + 1, 1, 0}, {Frames(0.75), 1, 0}, {Frames(0.75) + 1, 1, 1}, {Frames(1.5), 1, 1},
  };
  int64_t rendered = 0;
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.UpToFrame);
    rendered += static_cast<int64_t>(audio::test::ReadFrames(channel, s.UpToFrame - rendered, 2).size() / 2);
    // A short read would shift the later steps against their markers, so it ends the test.
    ASSERT_EQ(rendered, s.UpToFrame);
    Deliver();
    EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING).size(), s.Warnings);
    EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_CUEDATA_NEXTITEMPREROLL).size(), s.Prerolls);
  }
}

TEST_F(BassAudioSourceMarkers, AMarkerSyncBecomesAMarkerMessage) {
  // The cue marker syncs of cueable sources post their type; the source passes it on.
  auto source = NewSource(fFile);
  TMessageRecorder recorder(fInstance, source);
  // Posts by hand what a marker sync would post, so no cue points are needed; the type in the last
  // argument must arrive as the first data value of the owner's message.
  GetBassEvents(fInstance)->PostFromRender(source->GetMessageHandle(), MSG_BASS_MARKERSYNC, 1, ptOutro);
  Deliver();
  const auto markers = recorder.Of(MSG_AUDIOSOURCE_MARKER);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].Data.at(0).AsInt64(), ptOutro);
}

}  // namespace
}  // namespace skarvel::test
