// DSP plug-ins on a running channel: the channel selection of every plug-in,
// the parameters and effect records of the built-in effects, what each
// effect and channel matrix does to a known signal, and that changes while
// playing do not click.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes/interfaces/FactoryInterface.h"
#include "DSPTestSupport.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "platform/audio/Channel.h"
#include "platform/audio/RealtimeGuard.h"

namespace skarvel {
namespace {

using test::ActivePlugin;
using test::PeakOf;
using test::ReadFrames;
using test::TConstantSource;
using test::TSineSource;

// Plays constant or sine streams through DSP plug-ins, reads the rendered float frames back and
// compares them with values worked out beforehand. The usual path is to make an active plug-in,
// set its parameters and channels, attach it to a stream with a priority, pull frames and detach.
// Gains set before attaching apply from the first frame, while a change during play has to be
// given some frames to settle before it is measured. Dynamic effects are compared in decibels of
// peak level, simple gains and channel matrices by sample value.
double ToDB(float iLinear) { return 20 * std::log10(iLinear); }

using DSPPluginTest = test::DSPStreamFixture;

// ---------------------------------------------------------------- every plug-in

TEST(DSPChannelSelectionTest, TakesValidChannelNumbersInTheirOrder) {
  // Numbers in the text count from one, the results from zero, in text order with duplicates kept:
  // "4 3" on six channels gives {3, 2} and "1,1" gives {0, 0}. Spaces and commas both separate,
  // and empty pieces are skipped. Words, 0, negative numbers and numbers above the channel count
  // are dropped, so "3, x, 0, 1" on two channels leaves {0}.
  struct Case {
    const char* Text;
    uint32_t Channels;
    std::vector<int> Expected;
  } cases[] = {
      {"", 2, {}},        {"2", 2, {1}},       {"3, x, 0, 1", 2, {0}}, {"5", 2, {}},
      {"1,1", 2, {0, 0}}, {"4 3", 6, {3, 2}}, {" ,,2,, ", 2, {1}},  {"-1", 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDSPChannelSelection(c.Text, c.Channels), c.Expected) << c.Text;
}

TEST_F(DSPPluginTest, AChannelSelectionProcessesOnlyTheNamedChannels) {
  struct Case {
    const char* Channels;
    std::vector<float> Expected;
  } cases[] = {
      {"", {0.25f, -0.125f}},
      {"2", {0.5f, -0.125f}},
      {"5", {0.25f, -0.125f}},  // no valid channel: all are processed
      {"1,1", {0.25f, -0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Channels);
    const auto stream = Constant({0.5f, -0.25f});
    auto amp = ActivePlugin<TAmplificationDSPPlugin>(Instance());
    amp->SetChannels(c.Channels);
    // 20 * log10(0.5) is about -6.02 dB, which turns back into a factor of one half up to
    // rounding.
    amp->SetParameter(0, 20 * std::log10(0.5));
    amp->Attach(stream, 0);
    ASSERT_TRUE(amp->IsTurnedOn());
    const auto frame = test::LastFrame(ReadFrames(stream, 10000, 2), 2);
    // The frame is indexed below, so a short read has to end the test here.
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_NEAR(frame[0], c.Expected[0], 1e-6f);
    EXPECT_NEAR(frame[1], c.Expected[1], 1e-6f);
    amp->Detach();
  }
}

// A plug-in runs only while it is attached, active and enabled. The test supplies these one at a
// time and checks after each that nothing starts early.
TEST_F(DSPPluginTest, AttachingStartsOnlyWhatIsActiveAndEnabledAndReorderingDoesNotRestart) {
  const auto stream = Constant({1.0f, 1.0f});
  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
  EXPECT_EQ(amp->GetLevelBefore(), nullptr);  // detached
  // Disabled before attaching, so that SetActive(true) alone cannot start it and each condition
  // gets its own check.
  amp->SetEnabled(false);
  amp->Attach(stream, -3);
  EXPECT_FALSE(amp->IsTurnedOn());  // not active yet
  amp->SetActive(true);
  EXPECT_FALSE(amp->IsTurnedOn());  // disabled
  amp->SetEnabled(true);
  ASSERT_TRUE(amp->IsTurnedOn());
  EXPECT_NE(amp->GetLevelBefore(), nullptr);

  // The worker handle identifies a run. If it is unchanged after attaching to the same stream with
  // another priority, only the place in the chain has moved and the effect keeps its state.
  const uint32_t worker = amp->GetWorkerStream();
  amp->Attach(stream, -6);
  EXPECT_EQ(amp->GetWorkerStream(), worker);  // the same run
  EXPECT_EQ(amp->GetAttachedPriority(), -6);

  // A new selection restarts with a worker of its own channel count.
  amp->SetChannels("2");
  ASSERT_TRUE(amp->IsTurnedOn());
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(amp->GetWorkerStream(), &info));
  EXPECT_EQ(info.chans, 1u);

  amp->Detach();
  EXPECT_FALSE(amp->IsTurnedOn());
  // Once detached, the worker must be gone: a channel query on whatever handle the plug-in now
  // reports has to fail.
  EXPECT_FALSE(audio::ChannelGetInfo(amp->GetWorkerStream(), &info));
}

// A selected channel is gathered into a buffer of kSelectionFrames frames, so a longer block must
// be worked through in several pieces. Stopping after the first piece would leave the third
// channel at 1 for the remaining two thirds of this read.
TEST_F(DSPPluginTest, ABlockLongerThanTheGatherBufferIsProcessedWhole) {
  const auto stream = Constant({1.0f, 1.0f, 1.0f});
  auto amp = ActivePlugin<TAmplificationDSPPlugin>(Instance());
  amp->SetChannels("3");
  // At -200 dB the gain is an exact zero, not a tiny factor, so the loop can compare with 0.0f
  // without a tolerance.
  amp->SetParameter(0, -200.0);
  amp->Attach(stream, 0);
  // One read of three times the buffer.
  const auto got = ReadFrames(stream, 3 * TBaseBassDSPPlugin::kSelectionFrames, 3);
  // 3 * kSelectionFrames frames of three channels make 9 * kSelectionFrames samples.
  ASSERT_EQ(got.size(), 9u * TBaseBassDSPPlugin::kSelectionFrames);
  // Channel 1 was not named and must stay at 1, channel 3 must be silent. ASSERT stops at the
  // first wrong frame instead of printing thousands.
  for (size_t f = 0; f < got.size() / 3; ++f) {
    ASSERT_EQ(got[f * 3], 1.0f) << f;
    ASSERT_EQ(got[f * 3 + 2], 0.0f) << f;
  }
}

// Where the library renders, a chain of every built-in effect, one with a
// channel selection, and a matrix neither allocates nor locks, also while
// their parameters change.
TEST_F(DSPPluginTest, PluginsNeitherAllocateNorLockWhileRendering) {
  const auto stream = Sine(0.5f, 440);
  // The order matters: the loop below changes a parameter on indexes 0 to 4 only, which are the
  // five effects with parameters. The two matrices therefore stay at the end.
  std::vector<std::shared_ptr<TBaseBassDSPPlugin>> plugins = {
      ActivePlugin<TAmplificationDSPPlugin>(Instance()),    ActivePlugin<TDynamicAmplificationDSPPlugin>(Instance()),
      ActivePlugin<TCompressorDSPPlugin>(Instance()),       ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()),
      ActivePlugin<TEchoDelayDSPPlugin>(Instance()),        ActivePlugin<TStereoToMonoDSPPlugin>(Instance()),
      ActivePlugin<TCustomDownmixDSPPlugin>(Instance()),
  };
  plugins[0]->SetChannels("2");
  // Priorities 0, -3, -6 and so on down to -18 give each plug-in its own place in the chain.
  for (size_t i = 0; i < plugins.size(); ++i) plugins[i]->Attach(stream, -3 * static_cast<int>(i));
  ReadFrames(stream, 480, 2);  // the thread's first reads find the channels outside the guard
  std::map<std::string, int> seen;
  // Room for 5000 stereo frames, allocated before the guard is in force.
  std::vector<float> block(2 * 5000);
  {
    audio::test::RealtimeGuard guard;
    for (int i = 0; i < 20; ++i) {
      {
        // Marks the read as rendering. The inner braces end this before the parameter change,
        // which is a control call and not held to the rule against locks and allocation.
        audio::detail::RenderScope rendering;
        // ChannelGetData takes its length in bytes: 10000 floats are asked for as 40000.
        audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(block.size() * 4));
      }
      // A control thread's change between two blocks.
      std::dynamic_pointer_cast<TBaseParameterizedDSPPlugin>(plugins[i % 5])->SetParameter(0, -1.0 * i);
    }
    seen = guard.Seen();
  }
  // The message is only evaluated when the check fails, so begin() is not dereferenced on an empty
  // map.
  EXPECT_TRUE(seen.empty()) << seen.begin()->first;
  for (auto& p : plugins) p->Detach();
}

// ---------------------------------------------------------------- parameters

TEST_F(DSPPluginTest, EachEffectGetsItsRecordWithTheChannelFieldInPlace) {
  // Fields is the record last sent to the effect, as text and in record order. The "-1" is the
  // channel field, first in the amplification's record and last in the others. Some decibel
  // parameters are sent as linear factors: the compressor's 0.1778279 is 10^(-15/20), while the
  // advanced compressor sends its -15 as it is.
  struct Case {
    const char* Name;
    std::shared_ptr<TBaseBassFXDSPPlugin> Plugin;
    std::vector<std::string> Fields;
  };
  // Taken alone, 10^(-200/20) would be 1e-10; the record is expected to hold a plain "0" instead.
  auto quiet = ActivePlugin<TAmplificationDSPPlugin>(Instance());
  quiet->SetParameter(0, -200.0);
  const Case cases[] = {
      {"new amplification", ActivePlugin<TAmplificationDSPPlugin>(Instance()), {"-1", "1"}},
      {"silenced amplification", quiet, {"-1", "0"}},
      {"compressor", ActivePlugin<TCompressorDSPPlugin>(Instance()), {"0.1778279", "10", "50", "-1"}},
      {"advanced compressor", ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()), {"0", "-15", "3", "10", "50", "-1"}},
      {"echo", ActivePlugin<TEchoDelayDSPPlugin>(Instance()), {"0", "1", "0", "2", "0", "-1"}},
      {"automatic gain", ActivePlugin<TDynamicAmplificationDSPPlugin>(Instance()),
       {"0.9440609", "0.03162277", "0.01", "1", "0.35", "-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto stream = Constant({1.0f, 1.0f});
    c.Plugin->Attach(stream, 0);
    // The record goes out when the effect starts, so there is nothing to compare unless it runs.
    ASSERT_TRUE(c.Plugin->IsTurnedOn());
    std::vector<std::string> fields;
    for (const auto& f : c.Plugin->GetLastSentFields()) fields.push_back(f.Text);
    EXPECT_EQ(fields, c.Fields);
    c.Plugin->Detach();
  }
  // A refused record would be logged as an error, so an empty error log shows that each of these
  // was accepted.
  EXPECT_TRUE(LogLines(lcError).empty());
}

// The index must lie in 0 to 4 and a full list must hold five values; anything else throws
// ERangeError. Stored values are texts under the parameter's name: 0.5 becomes "0.5" under "Delay"
// and true becomes "on" under "Stereo".
TEST_F(DSPPluginTest, ParametersAreCheckedAndStoredUnderTheirNames) {
  auto echo = ActivePlugin<TEchoDelayDSPPlugin>(Instance());
  EXPECT_THROW(echo->GetParameter(5), ERangeError);
  EXPECT_THROW(echo->SetParameter(-1, 1.0), ERangeError);
  EXPECT_THROW(echo->SetAllParameters({0.0, 1.0}), ERangeError);
  EXPECT_EQ(echo->GetParameter(4).AsBoolean(), false);

  echo->SetParameter(3, 0.5);
  echo->SetParameter(4, true);
  auto config = echo->GetConfig();
  EXPECT_EQ(config->ReadString("Delay", ""), "0.5");
  EXPECT_EQ(config->ReadString("Stereo", ""), "on");
  auto copy = CreateInstanceObject<TEchoDelayDSPPlugin>(Instance());
  copy->SetConfig(config);
  EXPECT_EQ(copy->GetAllParameters().size(), 5u);
  EXPECT_TRUE(copy->GetParameter(4).AsBoolean());
  EXPECT_DOUBLE_EQ(copy->GetParameter(3).AsDouble(), 0.5);

  // A section without a parameter's key keeps the default.
  auto bare = CreateInstanceObject<TEchoDelayDSPPlugin>(Instance());
  bare->SetConfig(TConfigStringList::Create());
  EXPECT_FALSE(bare->GetParameter(4).AsBoolean());
  EXPECT_DOUBLE_EQ(bare->GetParameter(3).AsDouble(), 2.0);
}

// The plug-in is never attached, so the caption must come from the stored gain and not from a
// running effect. The compressor shows that the value is not added to every caption.
TEST_F(DSPPluginTest, TheAmplificationCaptionFollowsItsGain) {
  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
  EXPECT_EQ(amp->GetCaption(), "Amplification - 0.00 dB");
  amp->SetParameter(0, 3.0);
  EXPECT_EQ(amp->GetCaption(), "Amplification - 3.00 dB");
  EXPECT_EQ(CreateInstanceObject<TCompressorDSPPlugin>(Instance())->GetCaption(), "Compressor");
}

TEST_F(DSPPluginTest, ARefusedRecordIsLoggedAndThePreviousSettingsStay) {
  const auto stream = Constant({1.0f, 1.0f});
  auto echo = ActivePlugin<TEchoDelayDSPPlugin>(Instance());
  echo->SetAllParameters({1.0, 0.0, 0.0, 0.01, false});  // dry only
  echo->Attach(stream, 0);
  // The index is valid, so SetParameter stores the value and does not throw. The refusal comes
  // from the audio library and is seen only in the log.
  echo->SetParameter(3, 61.0);  // beyond what the effect takes
  const auto lines = LogLines(lcError);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("BASS_FXSetParameters: ", 0), 0u) << lines[0];
  // The line carries the whole refused record, with 61 in the delay's place and the channel field
  // last, so that the log shows what was asked for.
  EXPECT_NE(lines[0].find(" (Echo/Delay). Parameters: 1 0 0 61 0 -1"), std::string::npos) << lines[0];
  EXPECT_EQ(test::LastFrame(ReadFrames(stream, 4800, 2), 2), (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(DSPPluginTest, TheFactoryOffersEachPluginForItsKinds) {
  // Sorted, because the order in which the factory lists its classes is not what is tested.
  const auto ids = [&](const TGUID& iKind) {
    std::vector<std::string> result;
    for (const auto& c : Instance().GetFactory().GetClasses(iKind)) result.push_back(c->GetClassID());
    std::sort(result.begin(), result.end());
    return result;
  };
  // The two lists differ in six places: DynamicAmplification, StereoTool and WinampDSP are for
  // streams only, the three Normalize classes for files only. A new plug-in class has to be added
  // to the list of each kind it serves.
  EXPECT_EQ(ids(IStreamDSPPlugin::IID),
            (std::vector<std::string>{"AdvancedCompressor", "Amplification", "Compressor", "CustomDownmix",
                                      "DynamicAmplification", "EchoDelay", "LeftChannelOnly", "RightChannelOnly",
                                      "StereoToMono", "StereoTool", "VST", "WinampDSP"}));
  EXPECT_EQ(ids(IFileDSPPlugin::IID),
            (std::vector<std::string>{"AdvancedCompressor", "Amplification", "Compressor", "CustomDownmix", "EchoDelay",
                                      "LeftChannelOnly", "NormalizeLoudness", "NormalizePeak", "NormalizeTruePeak",
                                      "RightChannelOnly", "StereoToMono", "VST"}));
  EXPECT_FALSE(CreateInstanceObject<TDynamicAmplificationDSPPlugin>(Instance())->GetCapabilities().Contains(pcHandleFile));
}

// ---------------------------------------------------------------- built-in effects

TEST_F(DSPPluginTest, AmplificationScalesBySetGain) {
  // 6 dB is 10^(6/20) = 1.9952623. From -200 dB down the factor is exactly 0.
  struct Case {
    double DB;
    float Factor;
  } cases[] = {{0, 1.0f}, {20 * std::log10(0.5), 0.5f}, {6.0, 1.9952623f}, {-200, 0.0f}, {-300, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DB);
    const auto stream = Constant({0.5f, -0.25f});
    auto amp = ActivePlugin<TAmplificationDSPPlugin>(Instance());
    amp->SetParameter(0, c.DB);
    amp->Attach(stream, 0);
    const auto got = ReadFrames(stream, 100, 2);
    // From the first frame: a gain set before the start does not glide.
    EXPECT_NEAR(got[0], 0.5f * c.Factor, 1e-6f);
    EXPECT_NEAR(got[1], -0.25f * c.Factor, 1e-6f);
    amp->Detach();
  }
}

TEST_F(DSPPluginTest, CompressorsReduceOnlyWhatLiesAboveTheThreshold) {
  // The expected levels follow from the settings. A full-scale sine is 20 dB above a threshold of
  // -20 dB; ratio 4 leaves 5 dB of that, so -15 dB, and 6 dB of gain lifts it to -9. The simple
  // compressor brings 0 dB down to its threshold of -12, and an amplitude of 0.1 (-20 dB) lies
  // below it and passes. The automatic gain ends at -6 dB from either side.
  struct Case {
    const char* Name;
    std::shared_ptr<TBaseBassFXDSPPlugin> Plugin;
    TDSPParameterValues Values;
    float Amplitude;
    double ExpectedDB;
  } cases[] = {
      {"compressor above", ActivePlugin<TCompressorDSPPlugin>(Instance()), {-12.0, 1.0, 200.0}, 1.0f, -12},
      {"compressor below", ActivePlugin<TCompressorDSPPlugin>(Instance()), {-12.0, 1.0, 200.0}, 0.1f, -20},
      {"ratio 4 above", ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()), {0.0, -20.0, 4.0, 1.0, 200.0}, 1.0f, -15},
      {"ratio 4 with 6 dB gain", ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()), {6.0, -20.0, 4.0, 1.0, 200.0},
       1.0f, -9},
      {"agc limits to its target", ActivePlugin<TDynamicAmplificationDSPPlugin>(Instance()),
       {-6.0, -40.0, 0.5, 0.0, 0.1}, 1.0f, -6},
      {"agc raises toward its target", ActivePlugin<TDynamicAmplificationDSPPlugin>(Instance()),
       {-6.0, -40.0, 0.5, 0.0, 0.1}, 0.1f, -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto stream = Sine(c.Amplitude);
    c.Plugin->SetAllParameters(c.Values);
    c.Plugin->Attach(stream, 0);
    // The first second is read and dropped, so that attack, release and the automatic gain have
    // settled before the peak is measured.
    ReadFrames(stream, 48000, 2);
    EXPECT_NEAR(ToDB(PeakOf(ReadFrames(stream, 24000, 2))), c.ExpectedDB, 0.5);
    c.Plugin->Detach();
  }
}

TEST_F(DSPPluginTest, EchoRepeatsTheSignalAfterItsDelayAndCrossesWithStereoLink) {
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    // Different levels left and right make the crossing visible.
    const auto stream = Constant({1.0f, 0.5f});
    auto echo = ActivePlugin<TEchoDelayDSPPlugin>(Instance());
    echo->SetAllParameters({0.0, 1.0, 0.0, 0.01, stereo});  // 480 frames, wet only
    echo->Attach(stream, 0);
    const auto got = ReadFrames(stream, 1000, 2);
    // Frame 479 is the last one before the delay has passed and must be exactly silent; frame 480
    // carries the first input frame.
    EXPECT_EQ(got[2 * 479], 0.0f);
    EXPECT_EQ(got[2 * 479 + 1], 0.0f);
    EXPECT_EQ(got[2 * 480], stereo ? 0.5f : 1.0f);
    EXPECT_EQ(got[2 * 480 + 1], stereo ? 1.0f : 0.5f);
    echo->Detach();
  }
}

TEST_F(DSPPluginTest, GainChangesWhilePlayingDoNotClick) {
  // A 100 Hz sine at half scale moves at most about 0.0065 a frame.
  const float natural = static_cast<float>(2 * std::numbers::pi * 100 / 48000 * 0.5);
  // Each bound is the sine's own step with a margin. Raising the gain by 6 dB doubles the
  // amplitude and so the natural step, hence 2.1 instead of 1.2. An abrupt cut of 20 dB at a peak
  // would step from 0.5 to 0.05, about 0.45 in one frame.
  struct Case {
    const char* Name;
    std::shared_ptr<TBaseBassFXDSPPlugin> Plugin;
    int Index;
    double From, To;
    float Bound;
  } cases[] = {
      {"amplification", ActivePlugin<TAmplificationDSPPlugin>(Instance()), 0, 0, -20, natural * 1.2f},
      {"amplification up", ActivePlugin<TAmplificationDSPPlugin>(Instance()), 0, -20, 0, natural * 1.2f},
      {"advanced compressor gain", ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()), 0, 0, 6, natural * 2.1f},
      {"advanced compressor threshold", ActivePlugin<TAdvancedCompressorDSPPlugin>(Instance()), 1, 0, -30,
       natural * 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto stream = Sine(0.5f, 100);
    c.Plugin->SetParameter(c.Index, c.From);
    c.Plugin->Attach(stream, 0);
    auto got = ReadFrames(stream, 4800, 2);
    c.Plugin->SetParameter(c.Index, c.To);
    const auto after = ReadFrames(stream, 9600, 2);
    // Both parts are joined so that the step from the last old frame to the first new one is
    // measured as well.
    got.insert(got.end(), after.begin(), after.end());
    EXPECT_LE(test::LargestStep(got, 2, 0), c.Bound);
    // And the change did arrive.
    const float before = PeakOf(std::vector<float>(got.begin(), got.begin() + 9600), 4800);
    // Only the later halves are compared, after the glide. The smallest change is the 6 dB gain.
    // For the threshold, ratio 3 leaves about 8 of the 24 dB above -30, so the level falls from -6
    // to about -22 dB.
    EXPECT_GT(std::fabs(ToDB(PeakOf(after, after.size() / 2)) - ToDB(before)), 3.0);
    c.Plugin->Detach();
  }
}

// ---------------------------------------------------------------- channel matrices

TEST_F(DSPPluginTest, FixedMatricesMapChannelsInPairs) {
  // Powers of two give each sum of inputs its own value, so a wrong mapping can be read from the
  // result. Stereo to mono adds without halving: 1 + 10 = 11. With "3,4" those two channels form
  // the pair, so 4 goes to both and the other four pass.
  struct Case {
    const char* Name;
    std::shared_ptr<TBaseDownmixDSPPlugin> Plugin;
    std::vector<float> Input;
    std::string Channels;
    std::vector<float> Expected;
  } cases[] = {
      {"left only", ActivePlugin<TLeftChannelOnlyDSPPlugin>(Instance()), {1, 10}, "", {1, 1}},
      {"right only", ActivePlugin<TRightChannelOnlyDSPPlugin>(Instance()), {1, 10}, "", {10, 10}},
      {"stereo to mono", ActivePlugin<TStereoToMonoDSPPlugin>(Instance()), {1, 10}, "", {11, 11}},
      {"custom", ActivePlugin<TCustomDownmixDSPPlugin>(Instance()), {1, 10}, "", {1, 10}},
      {"left only on six", ActivePlugin<TLeftChannelOnlyDSPPlugin>(Instance()), {1, 2, 4, 8, 16, 32}, "",
       {1, 1, 4, 4, 16, 16}},
      {"left only on 3 and 4", ActivePlugin<TLeftChannelOnlyDSPPlugin>(Instance()), {1, 2, 4, 8, 16, 32}, "3,4",
       {1, 2, 4, 4, 16, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto stream = Constant(c.Input);
    c.Plugin->SetChannels(c.Channels);
    c.Plugin->Attach(stream, 0);
    const auto channels = static_cast<uint32_t>(c.Input.size());
    const auto got = ReadFrames(stream, 100, channels);
    // Exact sums from the first frame on.
    EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + channels), c.Expected);
    // The last frame must equal the first, so nothing drifts or fades in during the read.
    EXPECT_EQ(test::LastFrame(got, channels), c.Expected);
    c.Plugin->Detach();
  }
}

TEST_F(DSPPluginTest, ACustomMatrixRoundTripsAndTakesEffectWhilePlaying) {
  auto custom = ActivePlugin<TCustomDownmixDSPPlugin>(Instance());
  const auto stream = Constant({1, 10, 100});
  // A new custom matrix is the identity, so the input passes until another one is set.
  custom->Attach(stream, 0);
  EXPECT_EQ(test::LastFrame(ReadFrames(stream, 100, 3), 3), (std::vector<float>{1, 10, 100}));

  // The first index is the output and the second the input. The braces clear all entries, so
  // outputs not set below take nothing.
  TDownmixMatrix m{};
  m[0][0] = m[0][1] = true;  // out 1 = in 1 + in 2
  m[1][2] = true;            // out 2 = in 3
  m[2][0] = m[2][1] = m[2][2] = true;
  custom->SetMatrix(m);
  EXPECT_EQ(custom->GetMatrix(), m);
  // The read gives the change time to settle before its last frame is compared: 1 + 10 = 11, 100,
  // and 1 + 10 + 100 = 111.
  EXPECT_EQ(test::LastFrame(ReadFrames(stream, 4800, 3), 3), (std::vector<float>{11, 100, 111}));

  auto config = custom->GetConfig();
  // Each output is stored as a mask with bit 0 for input 1: inputs 1 and 2 give 1 + 2 = 3, and all
  // three give 1 + 2 + 4 = 7. Channel30 is an output without inputs and is still written, as 0.
  EXPECT_EQ(config->ReadString("Channel1", ""), "3");
  EXPECT_EQ(config->ReadString("Channel3", ""), "7");
  EXPECT_EQ(config->ReadString("Channel30", ""), "0");
  auto copy = CreateInstanceObject<TCustomDownmixDSPPlugin>(Instance());
  copy->SetConfig(config);
  EXPECT_EQ(copy->GetMatrix(), m);

  // A key left out keeps the identity; a negative mask is refused.
  auto fresh = CreateInstanceObject<TCustomDownmixDSPPlugin>(Instance());
  auto partial = TConfigStringList::Create();
  // Mask 1 has only bit 0 set, so output 2 takes input 1 and loses its own identity entry.
  partial->WriteInteger("Channel2", 1);
  fresh->SetConfig(partial);
  EXPECT_TRUE(fresh->GetMatrix()[0][0]);
  EXPECT_TRUE(fresh->GetMatrix()[1][0]);
  EXPECT_FALSE(fresh->GetMatrix()[1][1]);
  EXPECT_TRUE(fresh->GetMatrix()[29][29]);
  partial->WriteInteger("Channel2", -1);
  EXPECT_THROW(fresh->SetConfig(partial), ERangeError);
  custom->Detach();
}

}  // namespace
}  // namespace skarvel
