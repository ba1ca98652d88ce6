// DSP plug-in chains: order and priorities on a channel, configuration by
// class ID, file processing in passes, normalization to a target checked by
// ffmpeg, and the chains of playback and record device entries.
#include <gtest/gtest.h>

#include "DSPTestSupport.h"
#include "FileSourceFixtures.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "modules/BassAudio/DSP/NormalizeDSPPlugins.h"
#include "modules/BassAudio/LoudnessAnalyzer.h"
#include "modules/BassAudio/NoAudio.h"
#include "modules/BassAudio/RecordDevice.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

using test::ActivePlugin;
using test::FileDataOf;
using test::ReadFrames;
using test::SoxFixture;
using test::TConstantSource;
using test::TRecordingProgress;

// Holds the constant test streams for the whole test. Each source sits behind a unique_ptr, so its
// address stays the same while fConstants grows. The sources outlive their streams too: TearDown
// frees the handles, and the members go only when the fixture is destroyed.
class DSPPluginListTest : public test::EngineFixture {
protected:
  std::shared_ptr<TBassStreamDSPPluginList> StreamList() {
    return CreateInstanceObject<TBassStreamDSPPluginList>(Instance(), true);
  }
  // The tests pass one value per channel, so {1, 1} is read back as stereo and {0.0f} serves as
  // mono. The returned handle belongs to the fixture, and a test must not free it.
  audio::HSTREAM Constant(std::vector<float> iValues) {
    fConstants.push_back(std::make_unique<TConstantSource>(TConstantSource{std::move(iValues)}));
    const auto h = fConstants.back()->Create();
    fStreams.push_back(h);
    return h;
  }
  // The streams go before the base class tears down, so they are freed while the fixture's engine
  // is still up.
  void TearDown() override {
    for (auto s : fStreams) audio::StreamFree(s);
    EngineFixture::TearDown();
  }
  std::vector<std::unique_ptr<TConstantSource>> fConstants;
  std::vector<audio::HSTREAM> fStreams;
};

// Parameter 0 is the gain in dB. The order test passes "1" as iChannels to reach the left channel
// alone.
std::shared_ptr<TAmplificationDSPPlugin> Amplification(IInstanceData& iInstance, double iDB,
                                                       const std::string& iChannels = "") {
  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(iInstance);
  amp->SetParameter(0, iDB);
  amp->SetChannels(iChannels);
  return amp;
}

// An entry at index i gets priority -3 * i. BASS calls a higher priority first, so falling numbers
// give list order.
TEST_F(DSPPluginListTest, EntriesRunInListOrderAtStepsOfThree) {
  auto list = StreamList();
  auto a = Amplification(Instance(), 0), b = Amplification(Instance(), 0), c = Amplification(Instance(), 0);
  list->Add(a);
  list->Add(b);
  list->Add(c);
  const auto stream = Constant({1, 1});
  list->Attach(stream);
  EXPECT_EQ(a->GetAttachedPriority(), 0);
  EXPECT_EQ(b->GetAttachedPriority(), -3);
  EXPECT_EQ(c->GetAttachedPriority(), -6);
  // The worker handle serves as the mark of identity: as long as it is unchanged, the plug-in was
  // kept running and not set up again.
  const uint32_t workerOfA = a->GetWorkerStream();
  // Moving index 2 to 0 turns a, b, c into c, a, b, so all three priorities change and not just
  // that of the moved entry.
  list->Move(2, 0);
  EXPECT_EQ(c->GetAttachedPriority(), 0);
  EXPECT_EQ(a->GetAttachedPriority(), -3);
  EXPECT_EQ(b->GetAttachedPriority(), -6);
  EXPECT_EQ(a->GetWorkerStream(), workerOfA);  // re-ordered, not restarted

  // The same channel again changes nothing; another one moves every entry.
  list->Attach(stream);
  EXPECT_EQ(a->GetWorkerStream(), workerOfA);
  // The first stream stays alive until TearDown, so the new one is a second channel beside it.
  const auto other = Constant({1, 1});
  list->Attach(other);
  EXPECT_NE(a->GetWorkerStream(), workerOfA);
  EXPECT_TRUE(a->IsTurnedOn() && b->IsTurnedOn() && c->IsTurnedOn());
  list->Detach();
  EXPECT_FALSE(a->IsTurnedOn() || b->IsTurnedOn() || c->IsTurnedOn());
}

TEST_F(DSPPluginListTest, TheOrderDecidesWhatEachEntryHears) {
  // Halving the left channel, then taking the left on both sides, halves
  // both; the other way round the right keeps the untouched left.
  struct Case {
    bool AmplifyFirst;
    std::vector<float> Expected;
  } cases[] = {{true, {0.5f, 0.5f}}, {false, {0.5f, 1.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.AmplifyFirst);
    auto list = StreamList();
    // 20 * log10(0.5) is about -6.02 dB, which makes the factor one half, here on the left channel
    // only.
    auto amp = Amplification(Instance(), 20 * std::log10(0.5), "1");
    auto left = CreateInstanceObject<TLeftChannelOnlyDSPPlugin>(Instance());
    // The two plug-in pointers are of unrelated types, so the conditional needs both converted to
    // IInterfacePtr to have a common type.
    list->Add(c.AmplifyFirst ? IInterfacePtr(amp) : IInterfacePtr(left));
    list->Add(c.AmplifyFirst ? IInterfacePtr(left) : IInterfacePtr(amp));
    // The right value differs from the left so that copying shows. Amplifier first: (1, 0.25),
    // (0.5, 0.25), (0.5, 0.5). Left channel first: (1, 0.25), (1, 1), (0.5, 1).
    const auto stream = Constant({1.0f, 0.25f});
    list->Attach(stream);
    EXPECT_EQ(test::LastFrame(ReadFrames(stream, 100, 2), 2), c.Expected);
    list->Detach();
  }
}

TEST_F(DSPPluginListTest, ARemovedEntryStopsAtOnce) {
  auto list = StreamList();
  // At -200 dB the factor is 1e-10, so an effect still on the stream would turn the ones read
  // below into near silence.
  auto amp = Amplification(Instance(), -200);
  list->Add(amp);
  const auto stream = Constant({1, 1});
  list->Attach(stream);
  // Without this check the two expectations after the removal would also hold for a plug-in that
  // had never been started.
  ASSERT_TRUE(amp->IsTurnedOn());
  // The list itself stays attached, so it is the removal alone that has to take the plug-in off
  // the channel.
  list->Remove(amp);
  EXPECT_FALSE(amp->IsTurnedOn());
  EXPECT_FALSE(amp->GetActive());
  EXPECT_EQ(test::LastFrame(ReadFrames(stream, 100, 2), 2), (std::vector<float>{1, 1}));
}

TEST_F(DSPPluginListTest, ConfigurationBuildsWhatItCanAndLogsTheRest) {
  auto list = StreamList();
  auto values = TConfigStringListList::Create();
  // Adds one section of key and value pairs in the order given. The errors expected below follow
  // the order of these calls.
  const auto section = [&](std::vector<std::pair<std::string, std::string>> iPairs) {
    auto v = TConfigStringList::Create();
    for (const auto& [key, value] : iPairs) v->WriteString(key, value);
    values->Add(v);
  };
  section({{"Type", "Amplification"}, {"Volume", "-6"}});
  section({{"Type", "NoSuchEffect"}});
  section({{"Volume", "3"}});             // no type among several classes
  section({{"Type", "NormalizePeak"}});   // a file plug-in, not for streams
  section({{"Type", "EchoDelay"}, {"Stereo", "on"}, {"Enabled", "off"}});
  list->SetConfig(values);
  // Failed sections leave no empty places: EchoDelay comes from the fifth section but ends up at
  // index 1. Being disabled does not keep it out of the list.
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetObjectClassID(), "Amplification");
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<IParameterizedDSPPlugin>(list->GetItem(0))->GetParameter(0).AsDouble(), -6);
  EXPECT_FALSE(list->GetItem(1)->GetEnabled());
  // The count is 2, so index 2 is the first one past the end.
  EXPECT_THROW(list->GetItem(2), EArgumentOutOfRange);
  const auto errors = LogLines(lcError);
  ASSERT_EQ(errors.size(), 3u);
  // rfind with position 0 tests for a prefix, which leaves the reason after the colon open.
  EXPECT_EQ(errors[0].rfind("Error creating object NoSuchEffect: ", 0), 0u) << errors[0];
  // The class name is empty here, hence the blank right before the colon.
  EXPECT_EQ(errors[1], "Error creating object : Type is not specified.");
  EXPECT_EQ(errors[2].rfind("Error creating object NormalizePeak: ", 0), 0u) << errors[2];

  // Written back, each section starts with its type.
  const auto written = list->GetConfig();
  // Only the entries that were built are written back; the three rejected sections are not kept.
  ASSERT_EQ(written->GetCount(), 2);
  EXPECT_EQ(written->GetItem(0)->GetName(0), "Type");
  EXPECT_EQ(written->GetItem(1)->ReadString("Type", ""), "EchoDelay");
  EXPECT_EQ(list->GetSectionPrefix(), "StreamDSPPlugin");
}

// ---------------------------------------------------------------- file processing

class FileProcessingTest : public DSPPluginListTest {
protected:
  std::shared_ptr<TBassFileDSPPluginList> FileList() {
    return CreateInstanceObject<TBassFileDSPPluginList>(Instance(), true);
  }
  // Measures with an analyzer of its own, so a result is judged apart from the levels a plug-in in
  // the chain holds. No progress object is passed.
  TLoudnessInfo Measure(const IFileDataPtr& iData) {
    TLoudnessInfo info;
    CreateInstanceObject<TBassLoudnessAnalyzer>(Instance())->AnalyzeFile(iData, info, nullptr);
    return info;
  }
};

TEST_F(FileProcessingTest, NothingEnabledGivesTheFileBackUntouched) {
  auto list = FileList();
  auto off = Amplification(Instance(), -6);
  off->SetEnabled(false);
  list->Add(off);
  auto data = FileDataOf(Instance(), SoxFixture("fp-tone.wav", "synth 1 sine 440 vol 0.5", "-r 44100 -c 2"));
  auto progress = std::make_shared<TRecordingProgress>("", ariIgnore);
  // The same pointer comes back, not an equal copy. A list with only disabled entries also reports
  // nothing to the progress object, as the three checks after this show.
  EXPECT_EQ(list->ProcessFile(data, progress), data);
  EXPECT_TRUE(progress->Counts.empty());
  EXPECT_TRUE(progress->SimpleMaxima.empty());
  EXPECT_TRUE(progress->Subs.empty());
}

TEST_F(FileProcessingTest, APluginThatMeasuresFirstHearsThePassBeforeIt) {
  // [amplification -6 dB], [peak normalization to 0 dB, amplification -3 dB]:
  // the normalizer measures the quieter output of the first pass.
  auto list = FileList();
  list->Add(Amplification(Instance(), -6));
  auto normalize = CreateInstanceObject<TNormalizePeakDSPPlugin>(Instance());
  normalize->SetParameter(0, 0.0);
  list->Add(normalize);
  list->Add(Amplification(Instance(), -3));
  // The sine peaks at 0.25, about -12.04 dB, and the first pass takes it to -18.04. Measured
  // there, the normalizer adds 18.04 dB to reach 0, and the last entry leaves -3. Had it measured
  // the input file instead, it would add 12.04 dB and the result would peak at -9.
  auto data = FileDataOf(Instance(), SoxFixture("fp-quiet.wav", "synth 2 sine 440 vol 0.25", "-r 44100 -c 1"));
  auto progress = std::make_shared<TRecordingProgress>("", ariIgnore);
  auto result = list->ProcessFile(data, progress);
  ASSERT_NE(result, data);
  EXPECT_EQ(progress->Counts, std::vector<int64_t>{3});  // two passes and one measurement
  EXPECT_EQ(progress->SubTitles(), (std::vector<std::string>{"Processing...", "Processing...", "Processing..."}));
  const TLoudnessInfo after = Measure(result);
  EXPECT_NEAR(after.Levels[ltPeak], -3.0, 0.01);
  EXPECT_NEAR(after.Duration, 2.0, 1e-6);
  // The result is 32-bit float WAVE data of the input's format.
  audio::HSTREAM h = audio::StreamCreateFile(test::SaveFileData(result, "fp-out.wav"), 0, 0, audio::STREAM_DECODE);
  ASSERT_NE(h, 0u);
  audio::ChannelInfo info;
  audio::ChannelGetInfo(h, &info);
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 1u);
  audio::StreamFree(h);
  std::string header(256, '\0');
  // The start of the file is enough to find the "fmt " chunk; its place is searched for because
  // other chunks may come before it.
  result->Read(0, header.data(), 256);
  const auto fmt = header.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  // Reads a 16-bit little-endian number. The casts to uint8_t keep a byte above 127 from being
  // sign-extended where char is signed.
  const auto tag = [&](size_t iAt) { return static_cast<uint8_t>(header[iAt]) | static_cast<uint8_t>(header[iAt + 1]) << 8; };
  // The chunk's ID and size take 8 bytes, so the format tag is at 8 and the bits per sample are at
  // 8 + 14 = 22. With the extensible tag 0xFFFE the real format opens the sub-format GUID, at 8 +
  // 24 = 32.
  const bool extensible = tag(fmt + 8) == 0xFFFE;
  EXPECT_EQ(tag(extensible ? fmt + 32 : fmt + 8), 3);  // IEEE float
  EXPECT_EQ(tag(fmt + 22), 32);                        // bits per sample
  // The configured plug-in was not the one that measured.
  EXPECT_EQ(normalize->GetLoudnessInfo().Levels[ltPeak], 0.0);
}

// The gain is the target minus the measured level; for loudness it is the smaller of that and the
// room up to a true peak of -1. "Loudness wins": min(-23 + 18, -1 + 0.5) = -5. "True-peak ceiling
// wins": min(-23 + 30, -1 + 4) = 3. Silence by loudness: min(977, 199) = 199.
TEST_F(FileProcessingTest, NormalizationGainsFollowTheMeasuredLevels) {
  // Sets the levels by position, as peak, true peak and loudness, so no file has to be measured.
  // It returns the plug-in's own type, which then converts to the base pointer in Case.
  auto make = [&](auto iPlugin, double iPeak, double iTruePeak, double iLoudness) {
    TLoudnessInfo info;
    info.Levels = {iPeak, iTruePeak, iLoudness};
    iPlugin->SetLoudnessInfo(info);
    return iPlugin;
  };
  struct Case {
    const char* Name;
    std::shared_ptr<TBaseNormalizeDSPPlugin> Plugin;
    double Target;
    double Gain;
  } cases[] = {
      {"peak -6 to 0", make(CreateInstanceObject<TNormalizePeakDSPPlugin>(Instance()), -6, -5, -20), 0, 6},
      {"true peak at its target", make(CreateInstanceObject<TNormalizeTruePeakDSPPlugin>(Instance()), -2, -1, -20), -1, 0},
      {"loudness wins", make(CreateInstanceObject<TNormalizeLoudnessDSPPlugin>(Instance()), -1, -0.5, -18), -23, -5},
      {"true-peak ceiling wins", make(CreateInstanceObject<TNormalizeLoudnessDSPPlugin>(Instance()), -5, -4, -30), -23, 3},
      {"silence by peak", make(CreateInstanceObject<TNormalizePeakDSPPlugin>(Instance()), -200, -200, -1000), 0, 200},
      {"silence by loudness", make(CreateInstanceObject<TNormalizeLoudnessDSPPlugin>(Instance()), -200, -200, -1000), -23,
       199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NEAR(c.Plugin->GainFor(c.Target), c.Gain, 1e-9);
    // Sent to the volume effect as a factor, channel first.
    c.Plugin->SetActive(true);
    c.Plugin->SetParameter(0, c.Target);
    const auto stream = Constant({0.0f});
    c.Plugin->Attach(stream, 0);
    const auto fields = c.Plugin->GetLastSentFields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].Integer, -1);
    // Compared as a ratio because the factors run from about 0.56 at -5 dB to 1e10 at 200 dB,
    // where one absolute tolerance could not suit both.
    EXPECT_NEAR(fields[1].Float / std::pow(10.0, c.Gain / 20), 1.0, 1e-5);
    // A new target re-sends the factor from the stored levels.
    c.Plugin->SetParameter(0, c.Target - 1);
    // The expected value comes from GainFor and not from c.Gain - 1, because a gain held by the
    // true-peak ceiling does not follow the target: with -24 the ceiling case is min(6, 3), still
    // 3.
    EXPECT_NEAR(c.Plugin->GetLastSentFields()[1].Float / std::pow(10.0, c.Plugin->GainFor(c.Target - 1) / 20), 1.0,
                1e-5);
    c.Plugin->Detach();
  }
}

TEST_F(FileProcessingTest, DefaultTargetsComeFromTheProgramSettingsWhenMade) {
  auto before = CreateInstanceObject<TNormalizePeakDSPPlugin>(Instance());
  EXPECT_DOUBLE_EQ(before->GetParameter(0).AsDouble(), 0.0);
  EXPECT_DOUBLE_EQ(CreateInstanceObject<TNormalizeTruePeakDSPPlugin>(Instance())->GetParameter(0).AsDouble(), -1.0);
  EXPECT_DOUBLE_EQ(CreateInstanceObject<TNormalizeLoudnessDSPPlugin>(Instance())->GetParameter(0).AsDouble(), -23.0);
  // Written after the first plug-in was made. Only the one created next starts at -3; the older
  // one keeps 0 both as its value and as its listed default.
  Instance().GetConfig()->WriteFloat("Skarvel", "Normalization", "PeakTargetLevel", -3);
  EXPECT_DOUBLE_EQ(CreateInstanceObject<TNormalizePeakDSPPlugin>(Instance())->GetParameter(0).AsDouble(), -3.0);
  EXPECT_DOUBLE_EQ(before->GetParameter(0).AsDouble(), 0.0);
  EXPECT_DOUBLE_EQ(before->GetParameterList()[0].DefaultValue.AsDouble(), 0.0);
}

// An outside tool measures the result, so an error shared by the plug-in and the program's own
// analyzer would still show. To reach -23 under a true peak of -1, a fixture's true peak may lie
// at most 22 dB above its loudness; keep to that when adding cases.
TEST_F(FileProcessingTest, LoudnessNormalizationReachesItsTargetAsFfmpegMeasuresIt) {
  if (!audio::test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // The SoX option -R makes the noise repeatable, so the cases that use pink noise give the same
  // samples on each run.
  struct Case {
    const char* Name;
    const char* Format;
    const char* Synth;
    bool Mono;
  } cases[] = {
      {"nl-speech.wav", "-R -r 44100 -c 2", "synth 12 pinknoise tremolo 4 90 vol 0.4", false},
      {"nl-music.wav", "-R -r 48000 -c 2", "synth 12 pinknoise sine 220 tremolo 0.3 70 vol 0.5", false},
      {"nl-quiet.wav", "-R -r 48000 -c 2", "synth 10 pinknoise vol 0.01", false},
      {"nl-loud.wav", "-r 48000 -c 2", "synth 6 sine 997 vol 2", false},
      {"nl-mono.wav", "-R -r 44100 -c 1", "synth 12 pinknoise tremolo 3 80 vol 0.5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = FileList();
    auto normalize = CreateInstanceObject<TNormalizeLoudnessDSPPlugin>(Instance());
    normalize->SetParameter(0, -23.0);
    list->Add(normalize);
    const std::string out = test::SaveFileData(
        list->ProcessFile(FileDataOf(Instance(), SoxFixture(c.Name, c.Synth, c.Format)), nullptr),
        std::string("normalized-") + c.Name);
    const auto peer = test::FfmpegLoudness(out, c.Mono);
    EXPECT_NEAR(peer.Integrated, -23.0, 0.2);
    EXPECT_LE(peer.TruePeak, -1.0 + 0.2);
  }
}

// ---------------------------------------------------------------- device chains

class DeviceChainTest : public test::EngineFixture {
protected:
  void Configure() override {
    // A section name joins the direction, the device ID and a running plug-in number. Reading ends
    // at the first number that is missing, so a chain has to be numbered from 0 without holes.
    WriteConfig("bass",
                "[Playback_TEST:1/2_DSPPlugin0]\nType=Amplification\nVolume=-6.0206\n"
                "[Playback_TEST:1/2_DSPPlugin1]\nType=RightChannelOnly\n"
                "[Playback_TEST:1/2_DSPPlugin3]\nType=Compressor\n"  // after a gap: not read
                "[Recording_NOAUDIO_DSPPlugin0]\nType=Amplification\nVolume=-200\n");
  }
};

TEST_F(DeviceChainTest, APlaybackEntryProcessesItsSubMixerWhileAcquired) {
  auto output = CreateInstanceObject<test::TTestOutput>(Instance(), 2, 1);
  auto entry = CreateInstanceObject<TBassPlaybackDevice>(Instance(), output, 0, 2, 1, "TEST", "TEST:1/2", "TEST:1/2",
                                                         "", 0);
  auto chain = std::dynamic_pointer_cast<TBassStreamDSPPluginList>(entry->GetDSPPlugins());
  ASSERT_TRUE(chain);
  // Two entries, not three: the compressor numbered 3 is left out because there is no number 2.
  ASSERT_EQ(chain->GetCount(), 2);
  // Zero means attached to no channel: the chain is built along with the entry but does no work
  // until the entry is opened.
  EXPECT_EQ(chain->GetChannel(), 0u);
  IAudioSinkPtr sink = entry->Open();
  EXPECT_EQ(chain->GetChannel(), sink->GetHandle());

  // Declared before the stream and freed after it, as the source has to exist for as long as the
  // stream may ask it for samples. Halving gives (0.4, 0.2), and the right channel on both sides
  // gives (0.2, 0.2).
  TConstantSource source{{0.8f, 0.4f}};
  const auto stream = source.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), stream, 0));
  // Captured at the output's mixer, which the sub-mixer feeds, so what is heard has already passed
  // the chain.
  audio::AudioCapture heard(output->Mixer());
  fDriver->Advance(50);
  const auto frame = test::LastFrame(heard.Take(), 2);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_NEAR(frame[0], 0.2f, 1e-5f);  // the right channel, halved, on both sides
  EXPECT_NEAR(frame[1], 0.2f, 1e-5f);

  // Dropping the sink gives up the device. The chain lives on in the entry with its plug-ins, but
  // is detached and turned off.
  sink.reset();
  EXPECT_EQ(chain->GetChannel(), 0u);
  EXPECT_FALSE(std::dynamic_pointer_cast<TBaseBassDSPPlugin>(chain->GetItem(0))->IsTurnedOn());
  audio::StreamFree(stream);
}

TEST_F(DeviceChainTest, ARecordEntryProcessesItsInputBeforeTheClientsSplitOff) {
  auto devices = Instance().GetRecordDevices();
  ASSERT_TRUE(devices);
  std::shared_ptr<TBassRecordDevice> entry;
  // Stops at the first entry of the wanted type; others give a null pointer from the cast and are
  // passed over.
  for (int i = 0; i < devices->GetCount() && !entry; ++i)
    entry = std::dynamic_pointer_cast<TBassRecordDevice>(devices->GetItem(i));
  ASSERT_TRUE(entry);
  auto chain = std::dynamic_pointer_cast<TBassStreamDSPPluginList>(entry->GetDSPPlugins());
  ASSERT_TRUE(chain);
  // The count of one shows that the entry found is the one configured above as NOAUDIO.
  ASSERT_EQ(chain->GetCount(), 1);
  EXPECT_EQ(chain->GetChannel(), 0u);
  // The first client sets the input going, and the chain is attached to a channel from then on.
  const uint32_t client = entry->CreateClientStream();
  EXPECT_NE(chain->GetChannel(), 0u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TBaseBassDSPPlugin>(chain->GetItem(0))->IsTurnedOn());
  // With its only client gone the entry lets go of the input, and the chain returns to channel 0.
  entry->FreeClientStream(client);
  EXPECT_EQ(chain->GetChannel(), 0u);
}

}  // namespace
}  // namespace skarvel
