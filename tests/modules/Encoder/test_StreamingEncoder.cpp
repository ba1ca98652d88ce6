// The encoder's mixing desk on the no-sound output, driven by hand on the
// virtual clock: the signal path, ducking, the high-priority fade, silence,
// region matrices of the stereo mixes, the commands and the module's devices.
#include <gmock/gmock.h>

#include "EncoderTestSupport.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Instance/InstanceOnAirDouble.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/CueHelpers.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/StreamingEncoder.h"
#include "support/RecordInputDoubles.h"

namespace skarvel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

class StreamingEncoderTest : public EncoderEngineFixture {
protected:
  std::string fEncoderConfig;
  std::shared_ptr<TBassStreamingEncoder> fEncoder;
  std::vector<std::unique_ptr<TConstantSource>> fSources;

  void Configure() override {
    EncoderEngineFixture::Configure();
    WriteConfig("encoder", fEncoderConfig);
  }
  void TearDown() override {
    fEncoder.reset();
    EncoderEngineFixture::TearDown();
  }
  TBassStreamingEncoder& Encoder() {
    if (!fEncoder) fEncoder = CreateInstanceObject<TBassStreamingEncoder>(Instance());
    return *fEncoder;
  }
  // A command text through the router, as remotes and servers give it, to the encoder.
  TCommandResult Command(const std::string& iText) {
    Encoder();
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    Settle();
    return result;
  }
  void Rebuild(const std::string& iConfig) {
    fEncoder.reset();
    fEncoderConfig = iConfig;
    WriteConfig("encoder", iConfig);
    Restart();
  }
  // A constant source playing into the input's mixer.
  void Feed(TEncoderInput iInput, std::vector<float> iValues) {
    fSources.push_back(std::make_unique<TConstantSource>(TConstantSource{std::move(iValues)}));
    const auto stream = fSources.back()->Create(static_cast<audio::DWORD>(Encoder().GetSamplerate()));
    audio::MixerStreamAddChannel(Encoder().GetInputMixer(iInput)->GetHandle(), stream, 0);
  }
  // The last frame the bus produced after iMs more of the clock.
  std::vector<float> BusFrame(TEncoderBus iBus, int64_t iMs = 60) {
    auto sink = Encoder().GetBusAudioSink(iBus);
    TChannelTap tap(sink->GetHandle());
    fDriver->Advance(iMs);
    return LastFrame(tap.Take(), static_cast<size_t>(sink->GetChannelCount()));
  }
  // The first stereo frame that is not the two-tone signal the switching
  // tests play (from its frame 1000, where it is not silent); the frame
  // count when all of them are.
  size_t FirstFrameOffTone(const std::vector<float>& iSamples) {
    TToneSource expected{{440.0, 661.0}, 0.5, Encoder().GetSamplerate()};
    expected.Frame = 1000;
    std::vector<float> want(iSamples.size());
    TToneSource::Proc(0, want.data(), static_cast<audio::DWORD>(want.size() * sizeof(float)), &expected);
    for (size_t i = 0; i < iSamples.size(); ++i)
      if (iSamples[i] != want[i]) return i / 2;
    return iSamples.size() / 2;
  }
  float MainLevel(int64_t iMs = 60) {
    const auto frame = BusFrame(ebMain, iMs);
    return frame.empty() ? -1.0f : frame[0];
  }
};

TEST_F(StreamingEncoderTest, EveryMixerInputReachesTheMainBus) {
  const TEncoderInput inputs[] = {eiPlayer, eiSecondary, eiPlayer3, eiPlayer4, eiHighPriority};
  float expected = 0;
  for (auto input : inputs) {
    Feed(input, {0.05f, 0.05f});
    expected += 0.05f;
    EXPECT_THAT(BusFrame(ebMain), ElementsAre(FloatNear(expected, 1e-5), FloatNear(expected, 1e-5))) << input;
  }
  EXPECT_EQ(Encoder().GetInputAudioSinkProvider(eiMic), nullptr);
  EXPECT_NE(Encoder().GetInputAudioSinkProvider(eiPlayer), nullptr);
  EXPECT_EQ(Encoder().GetRegionCount(), 0);
  EXPECT_EQ(Encoder().GetEffectiveRegionCount(), 1);
}

TEST_F(StreamingEncoderTest, TheMicrophoneDucksThePlayersOnlyWithTheOption) {
  Feed(eiPlayer, {0.5f, 0.5f});
  Feed(eiHighPriority, {0.0f, 0.0f});
  Encoder().SetInputEnabled(eiMic, true);
  EXPECT_NEAR(MainLevel(300), 0.5f, 1e-5);  // no ducking without the option

  Encoder().SetInputEnabled(eiMic, false);
  Encoder().SetOptions(TEncoderOptions{eoDuckPlayerVolumeMic});
  Encoder().SetDuckLevel(-6);  // microphone off: no volume changes
  EXPECT_NEAR(MainLevel(), 0.5f, 1e-5);

  Encoder().SetInputEnabled(eiMic, true);
  const float ducked = static_cast<float>(0.5 * DBToLinear(-6));
  EXPECT_GT(MainLevel(60), ducked + 0.01f);  // still sliding at 60 of 200 ms
  EXPECT_NEAR(MainLevel(300), ducked, 1e-4);

  Encoder().SetDuckLevel(-12);  // at once while the microphone is on
  EXPECT_NEAR(MainLevel(20), 0.5 * DBToLinear(-12), 1e-4);
  Encoder().SetOptions(TEncoderOptions{});  // option off with the microphone on: back at once
  EXPECT_NEAR(MainLevel(20), 0.5f, 1e-5);
  Encoder().SetOptions(TEncoderOptions{eoDuckPlayerVolumeMic});
  EXPECT_NEAR(MainLevel(20), 0.5 * DBToLinear(-12), 1e-4);
  Encoder().SetInputEnabled(eiMic, false);
  EXPECT_NEAR(MainLevel(300), 0.5f, 1e-5);
}

TEST_F(StreamingEncoderTest, TheHighPriorityInputFadesTheRestWhileItPlays) {
  Feed(eiPlayer, {0.25f, 0.25f});
  Feed(eiPlayer3, {0.125f, 0.125f});
  Feed(eiHighPriority, {0.5f, 0.5f});
  EXPECT_NEAR(MainLevel(), 0.875f, 1e-5);

  auto priority = Encoder().GetInputMixer(eiHighPriority);
  priority->IncActiveSourceCount(1);  // a source started on the high-priority input
  Settle();
  EXPECT_NEAR(MainLevel(300), 0.5f, 1e-5);
  EXPECT_TRUE(Encoder().IsInputMuted(eiPlayer));
  EXPECT_TRUE(Encoder().IsInputMuted(eiMic));
  EXPECT_FALSE(Encoder().IsInputMuted(eiPlayer3));  // faded with the rest, but not reported
  EXPECT_FALSE(Encoder().IsInputMuted(eiHighPriority));

  priority->DecActiveSourceCount(1);
  Settle();
  EXPECT_NEAR(MainLevel(300), 0.875f, 1e-5);
  EXPECT_FALSE(Encoder().IsInputMuted(eiPlayer));
}

// With no microphone on and no high-priority fade the master takes the
// players' mixer directly; switching between that and the full chain, both
// ways, loses, repeats or changes no sample of what plays.
TEST_F(StreamingEncoderTest, TheChainCollapsesAndExpandsWithoutChangingASample) {
  TToneSource tone{{440.0, 661.0}, 0.5, Encoder().GetSamplerate()};
  tone.Frame = 1000;  // not silent at its start: a shift shows from the first sample
  audio::MixerStreamAddChannel(Encoder().GetInputMixer(eiPlayer)->GetHandle(), tone.Create(), 0);
  auto bus = Encoder().GetBusAudioSink(ebMain);
  TChannelTap tap(bus->GetHandle());
  struct SwitchCase {
    const char* Name;
    std::function<void()> Change;
    bool Collapsed;
  };
  const SwitchCase cases[] = {
      {"nothing in use", [] {}, true},
      {"microphone on", [&] { Encoder().SetInputEnabled(eiMic, true); }, false},
      {"microphone off", [&] { Encoder().SetInputEnabled(eiMic, false); }, true},
      {"line and aux on", [&] { Command("ENCODER INPUT LINE ON"); Command("ENCODER INPUT AUX ON"); }, true},
      {"microphone on again", [&] { Command("ENCODER INPUT MIC ON/OFF"); }, false},
      {"microphone off again", [&] { Command("ENCODER INPUT MIC ON/OFF"); }, true},
  };
  for (const auto& c : cases) {
    c.Change();
    Settle();
    EXPECT_EQ(Encoder().IsChainCollapsed(), c.Collapsed) << c.Name;
    fDriver->Advance(130);  // not a whole number of blocks: switches fall inside the mixers' steps
  }
  const auto samples = tap.Take();
  ASSERT_GT(samples.size(), 2u * 44100 * 7 / 10);
  EXPECT_EQ(FirstFrameOffTone(samples), samples.size() / 2);
}

// An output that renders in long steps reaches the end of the fade back
// after the fade's time: the chain still collapses once the fade has ended,
// and does not stay on the full chain until some other change.
TEST_F(StreamingEncoderTest, AFadeBackThatEndsLateStillCollapsesTheChain) {
  Feed(eiPlayer, {0.25f, 0.25f});
  Feed(eiHighPriority, {0.0625f, 0.0625f});
  auto priority = Encoder().GetInputMixer(eiHighPriority);
  priority->IncActiveSourceCount(1);
  Settle();
  EXPECT_NEAR(MainLevel(300), 0.0625f, 1e-6);

  priority->DecActiveSourceCount(1);
  Settle();
  fClock->Advance(400);  // the fade's time passes before anything renders it
  Settle();
  EXPECT_FALSE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(400), 0.3125f, 1e-6);  // rendered to its end now
  Settle();
  EXPECT_TRUE(Encoder().IsChainCollapsed());
}

// The fade of everything else runs on the full chain, which collapses again
// once the fade back has ended; the high-priority input is heard in the
// collapsed form too.
TEST_F(StreamingEncoderTest, TheHighPriorityFadeExpandsTheChainUntilItHasEnded) {
  Feed(eiPlayer, {0.25f, 0.25f});
  Feed(eiHighPriority, {0.0625f, 0.0625f});
  ASSERT_TRUE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(), 0.3125f, 1e-6);

  auto priority = Encoder().GetInputMixer(eiHighPriority);
  priority->IncActiveSourceCount(1);
  Settle();
  EXPECT_FALSE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(300), 0.0625f, 1e-6);

  priority->DecActiveSourceCount(1);
  Settle();
  EXPECT_FALSE(Encoder().IsChainCollapsed());  // fading back in
  EXPECT_NEAR(MainLevel(300), 0.3125f, 1e-6);
  Settle();
  EXPECT_TRUE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(), 0.3125f, 1e-6);
}

// Readers of a mixer before the master need it rendered through its split:
// the chain stays full from then on. The master is rendered either way.
TEST_F(StreamingEncoderTest, ReadersOfTheInnerMixersKeepTheFullChain) {
  struct ReaderCase {
    const char* Name;
    std::function<void(TBassStreamingEncoder&)> Read;
    bool Collapsed;
  };
  const ReaderCase cases[] = {
      {"master channel", [](TBassStreamingEncoder& e) { e.GetMixerChannel(emMaster); }, true},
      {"master sink", [](TBassStreamingEncoder& e) { e.GetMixerAudioSink(emMaster); }, true},
      {"players' mixer sink", [](TBassStreamingEncoder& e) { e.GetMixerAudioSink(emPlayerLine); }, false},
      {"pre-DSP recording", [](TBassStreamingEncoder& e) { e.GetRecordDeviceAccess(emMasterPreDSP)->AcquireRecordDevice(); }, false},
      {"microphone mixer level", [](TBassStreamingEncoder& e) { e.GetMixerLevelInfo(emPlayerLineMic); }, false},
      {"pre-DSP plug-ins", [](TBassStreamingEncoder& e) { e.GetMixerDSPPlugins(emMasterPreDSP); }, false},
  };
  for (const auto& c : cases) {
    Rebuild("");
    Feed(eiPlayer, {0.25f, 0.25f});
    c.Read(Encoder());
    Encoder().SetInputEnabled(eiMic, true);
    Encoder().SetInputEnabled(eiMic, false);
    Settle();
    EXPECT_EQ(Encoder().IsChainCollapsed(), c.Collapsed) << c.Name;
    EXPECT_NEAR(MainLevel(), 0.25f, 1e-6) << c.Name;
  }
}

// The no-audio device pulls the master and the busses in use in real time
// and plays none of it.
TEST_F(StreamingEncoderTest, TheNoAudioDevicePullsTheMixInRealTimeWithoutPlayingIt) {
  Feed(eiPlayer, {0.5f, 0.5f});
  auto bus = Encoder().GetBusAudioSink(ebStereoMix2);
  TChannelTap tap(bus->GetHandle());
  audio::AudioCapture played(NoAudioMixerHandle());
  fDriver->Advance(1000);
  const auto mixed = tap.Take();
  EXPECT_NEAR(static_cast<double>(mixed.size()) / 2, Encoder().GetSamplerate(), Encoder().GetSamplerate() / 50.0);
  EXPECT_THAT(LastFrame(mixed, 2), ElementsAre(FloatNear(0.5f, 1e-6), FloatNear(0.5f, 1e-6)));
  EXPECT_NEAR(Encoder().GetSilenceDuration(), 0.0, 0.05);  // the master was measured to the end
  const auto heard = played.Take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(Rms(heard), 0.0);
}

TEST_F(StreamingEncoderTest, SilenceCountsFromTheLastSampleAboveTheLevel) {
  Encoder();
  fDriver->Advance(3000);
  EXPECT_NEAR(Encoder().GetSilenceDuration(), 3.0, 0.05);  // no audio at all: counts from the start
  Feed(eiPlayer, {0.1f, 0.1f});                            // below -12 dB
  fDriver->Advance(1000);
  EXPECT_NEAR(Encoder().GetSilenceDuration(), 4.0, 0.05);
  Encoder().SetSilenceLevel(-24);  // now 0.1 is sound
  fDriver->Advance(500);
  EXPECT_LT(Encoder().GetSilenceDuration(), 0.05);
}

TEST_F(StreamingEncoderTest, StereoMixesFoldTheirRegions) {
  Rebuild(
      "[General]\nRegionCount=2\nChannelCount=2\n[StereoMixStereoMix1]\nRegions=1\n"
      "[StereoMixStereoMix2]\nRegions=0-1\n[StereoMixStereoMix3]\nRegions=1-2\n[StereoMixStereoMix4]\nRegions=\n");
  EXPECT_EQ(Encoder().GetEffectiveRegionCount(), 3);
  EXPECT_EQ(Encoder().GetMixerAudioSink(emMaster)->GetChannelCount(), 6);
  Feed(eiPlayer, {0.01f, 0.02f, 0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_THAT(BusFrame(ebMain), ElementsAre(FloatNear(0.01f, 1e-6), FloatNear(0.02f, 1e-6), FloatNear(0.1f, 1e-6),
                                           FloatNear(0.2f, 1e-6), FloatNear(0.3f, 1e-6), FloatNear(0.4f, 1e-6)));
  EXPECT_THAT(BusFrame(ebStereoMix1), ElementsAre(FloatNear(0.1f, 1e-6), FloatNear(0.2f, 1e-6)));
  EXPECT_THAT(BusFrame(ebStereoMix2), ElementsAre(FloatNear(0.11f, 1e-6), FloatNear(0.22f, 1e-6)));
  EXPECT_THAT(BusFrame(ebStereoMix3), ElementsAre(FloatNear(0.4f, 1e-6), FloatNear(0.6f, 1e-6)));
  EXPECT_THAT(BusFrame(ebStereoMix4), ElementsAre(0.0f, 0.0f));
}

TEST_F(StreamingEncoderTest, RegionCountIsClampedAndAGraphTooWideIsRefused) {
  Rebuild("[General]\nRegionCount=-3\n");
  EXPECT_EQ(Encoder().GetRegionCount(), 0);
  Rebuild("[General]\nRegionCount=15\nChannelCount=2\n");
  EXPECT_EQ(Encoder().GetMixerAudioSink(emPlayerLine)->GetChannelCount(), 32);
  // 256 blocks are more channels than a mixer carries: the encoder is not built.
  Rebuild("[General]\nRegionCount=300\nChannelCount=1\n");
  EXPECT_THAT(FailureText([&] { Encoder(); }), ::testing::StartsWith("BASS_MixerStreamCreate: "));
}

TEST_F(StreamingEncoderTest, CommandsSwitchTheEncoderItsInputsAndConnections) {
  auto& encoder = Encoder();
  auto list = encoder.GetConnections();
  auto first = CreateInstanceObject<TBaseEncoderConnection>(Instance());
  auto second = CreateInstanceObject<TBaseEncoderConnection>(Instance());
  list->Add(first);
  list->Add(second);
  EXPECT_NE(first->GetDownmix(), 0u);  // wired on adding

  struct Step {
    std::string Command;
    bool Known;
    std::function<bool()> Holds;
  };
  const Step steps[] = {
      {"ENCODER CONNECT", true, [&] { return encoder.GetState() == esConnected && first->GetActive(); }},
      {"ENCODER CONNECT/DISCONNECT", true, [&] { return encoder.GetState() == esDisconnected && !first->GetActive(); }},
      {"ENCODER LOCALOUTPUT OFF", true, [&] { return !encoder.GetLocalOutputEnabled(); }},
      {"ENCODER LOCALOUTPUT ON/OFF", true, [&] { return encoder.GetLocalOutputEnabled(); }},
      {"ENCODER INPUT MIC ON", true, [&] { return encoder.GetInputEnabled(eiMic); }},
      {"ENCODER INPUT mic OFF", false, [&] { return encoder.GetInputEnabled(eiMic); }},
      {"ENCODER INPUT HIGHPRIORITY ON/OFF", true, [&] { return encoder.GetInputEnabled(eiHighPriority); }},
      {"ENCODER INPUT NOSUCH ON", false, [&] { return true; }},
      {"ENCODER CONNECTION 2 OFF", true, [&] { return !second->GetEnabled() && first->GetEnabled(); }},
      {"ENCODER CONNECTION 1 ON/OFF", true, [&] { return !first->GetEnabled(); }},
      {"ENCODER CONNECTION 1 ON", true, [&] { return first->GetEnabled(); }},
      {"encoder connect", false, [&] { return encoder.GetState() == esDisconnected; }},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Command(step.Command).Succeeded(), step.Known) << step.Command;
    EXPECT_TRUE(step.Holds()) << step.Command;
  }
  // Numbers count from 1; one outside the list switches nothing, and the
  // caller that waits for the outcome hears why.
  for (const char* number : {"0", "3", "99999999999"}) {
    const std::string outside = std::string("ENCODER CONNECTION ") + number + " ON";
    TCommandResult result = Command(outside);
    ASSERT_TRUE(result.WaitHandled(1000)) << outside;
    EXPECT_EQ(result.Message(), "Command \"" + outside + "\" failed: There is no encoder connection " + number +
                                    ": the encoder has 2 connections");
  }
  EXPECT_TRUE(first->GetEnabled());
  EXPECT_FALSE(second->GetEnabled());
  list->Clear();
}

TEST_F(StreamingEncoderTest, CommandsArriveThroughTheRouter) {
  Encoder();
  Settle();
  EXPECT_TRUE(RequireCommandRouter(Instance())->ExecuteCommand("ENCODER CONNECT").Succeeded());
  Settle();
  EXPECT_EQ(Encoder().GetState(), esConnected);
}

TEST_F(StreamingEncoderTest, ConnectOnceAndSwitchOnAirWithTheReverseLink) {
  auto& encoder = Encoder();
  encoder.SetOptions(TEncoderOptions{eoLinkOnAirReverse, eoLinkOnAir});
  TMessageRecorder recorder(Instance(), fEncoder);
  encoder.Connect(true);
  encoder.Connect(true);
  Settle();
  EXPECT_TRUE(Instance().GetOnAir());
  EXPECT_EQ(encoder.GetState(), esConnected);
  encoder.Disconnect();
  Settle();
  EXPECT_FALSE(Instance().GetOnAir());
  EXPECT_EQ(encoder.GetState(), esDisconnected);
}

// The reverse link reaches the station's on-air state through the instance's
// on-air service, whoever registered it; without one the encoder says so.
TEST_F(StreamingEncoderTest, TheReverseLinkGoesThroughTheInstancesOnAirService) {
  auto& encoder = Encoder();
  encoder.SetOptions(TEncoderOptions{eoLinkOnAirReverse});
  auto onAir = std::make_shared<TRecordingInstanceOnAir>();
  Instance().GetServices().RegisterService<IInstanceOnAir>(onAir);
  encoder.Connect(true);
  encoder.Disconnect();
  Settle();
  EXPECT_EQ(onAir->Changes(), (std::vector<std::pair<bool, std::string>>{{true, ""}, {false, ""}}));
  EXPECT_FALSE(Instance().GetOnAir()) << "the double stood in for the instance's own service";

  Instance().GetServices().RemoveService(IInstanceOnAir::IID);
  encoder.Connect(true);
  encoder.Disconnect();
  Settle();
  std::vector<std::string> warnings;
  for (const auto& entry : fLog->Entries())
    if (entry.Category == lcWarning && entry.Message.starts_with("Encoder: the instance cannot go"))
      warnings.push_back(entry.Message);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Encoder: the instance cannot go on air",
                                                "Encoder: the instance cannot go off air"}));
  EXPECT_EQ(onAir->Changes().size(), 2u);
}

TEST_F(StreamingEncoderTest, ListenersAreSummedAndPublished) {
  auto& encoder = Encoder();
  auto a = CreateInstanceObject<TBaseEncoderConnection>(Instance());
  auto b = CreateInstanceObject<TBaseEncoderConnection>(Instance());
  encoder.GetConnections()->Add(a);
  encoder.GetConnections()->Add(b);
  a->SetListenersOffset(7);
  b->SetListenersOffset(5);
  Settle();
  EXPECT_EQ(encoder.GetListeners(), 12);
  auto engine = std::dynamic_pointer_cast<ILogicEngine>(Instance().GetLogicEngine());
  ASSERT_NE(engine, nullptr);
  Settle();
  TParameterValue value;
  ASSERT_TRUE(engine->TryGetParameterValue("Encoder/Listeners", value));
  EXPECT_EQ(value.IntegerValue, 12);
  encoder.GetConnections()->Clear();
}

// ---------------------------------------------------------------- the module

class EncoderModuleTest : public StreamingEncoderTest {
protected:
  TModuleClassListScope fEncoderModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TEncoderModule>()}};
  std::vector<std::string> PlaybackIDs() {
    std::vector<std::string> ids;
    auto devices = Instance().GetPlaybackDevices();
    for (int i = 0; i < devices->GetCount(); ++i)
      if (auto device = devices->GetItem(i); device->GetDeviceClass() == "Encoder") ids.push_back(device->GetID());
    return ids;
  }
  // The module's encoder with a test input (0.3 on both channels) routed to its microphone.
  void UseTestMicrophone() {
    fEncoder = std::dynamic_pointer_cast<TBassStreamingEncoder>(GetEncoderModule(Instance())->GetEncoder());
    // A record input that gives 0.3 on both channels for ever.
    auto input = CreateInstanceObject<TTestRecordInput>(Instance(), 2, [](float* oSamples, size_t iFrames, int) {
      std::fill(oSamples, oSamples + iFrames * 2, 0.3f);
      return iFrames;
    });
    Instance().GetRecordDevices()->Add(CreateInstanceObject<TBassRecordDevice>(
        Instance(), input, 0, 2, 1, false, "TEST", "TEST_MIC", "Test mic", "", 0));
    Instance().GetRecordRouting()->SetSingleAssignment("Encoder_Mic", "TEST_MIC");
    Settle();
  }
};

TEST_F(EncoderModuleTest, OffersTheEncoderWithItsDevicesAndCommands) {
  Rebuild("[General]\nRegionCount=2\n");
  auto module = GetEncoderModule(Instance());
  ASSERT_NE(module->GetEncoder(), nullptr);
  EXPECT_THAT(PlaybackIDs(),
              ::testing::IsSupersetOf({"Encoder", "Encoder_Region1", "Encoder_Region2", "Encoder_Secondary",
                                       "Encoder_Secondary_Region2", "Encoder_HighPriority"}));
  EXPECT_EQ(PlaybackIDs().size(), 15u);
  EXPECT_NE(Instance().GetRecordDevices()->FindByID("Encoder_Master"), nullptr);
  auto commands = module->GetCommandList();
  EXPECT_EQ(commands->GetCount(), 31);
  EXPECT_EQ(commands->GetItem(0), "ENCODER LOCALOUTPUT ON");
  EXPECT_EQ(commands->GetItem(30), "FLIPBIT TRIGGER");
}

// The placeholders and the databases ask the module list for the listeners, not the encoder.
TEST_F(EncoderModuleTest, ItsListenersAreTheCountTheToolsRead) {
  auto encoder = GetEncoderModule(Instance())->GetEncoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(CurrentListenerCount(Instance()), 0);
  auto connection = CreateInstanceObject<TBaseEncoderConnection>(Instance());
  connection->SetListenersOffset(9);
  encoder->GetConnections()->Add(connection);
  Settle();
  EXPECT_EQ(CurrentListenerCount(Instance()), 9);
  encoder->GetConnections()->Clear();
}

TEST_F(EncoderModuleTest, APlayerRoutedToTheEncoderDeviceIsHeardOnTheMainBus) {
  auto device = Instance().GetPlaybackDevices()->FindByID("Encoder");
  ASSERT_NE(device, nullptr);
  auto encoder = GetEncoderModule(Instance())->GetEncoder();
  auto sink = std::dynamic_pointer_cast<IPlaybackDevice>(device)->Open();
  TConstantSource source{{0.2f, 0.2f}};
  audio::MixerStreamAddChannel(sink->GetHandle(), source.Create(48000), 0);
  auto bus = std::dynamic_pointer_cast<TBassStreamingEncoder>(encoder)->GetBusAudioSink(ebMain);
  TChannelTap tap(bus->GetHandle());
  fDriver->Advance(80);
  EXPECT_THAT(LastFrame(tap.Take(), 2), ElementsAre(FloatNear(0.2f, 1e-6), FloatNear(0.2f, 1e-6)));
}

// The encoder's own output plays the master where its routing node points,
// also when the routing changes while it plays: routed to a device it is
// heard there, routed away it is not.
TEST_F(EncoderModuleTest, TheLocalOutputFollowsItsRouting) {
  auto output = AddTestOutput(Instance(), "TEST:AIR", 2, 1);
  auto hold = output->Open();
  auto sink = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID("Encoder"))->Open();
  TConstantSource source{{0.2f, 0.2f}};
  audio::MixerStreamAddChannel(sink->GetHandle(), source.Create(48000), 0);
  TChannelTap tap(output->Mixer());
  const auto heard = [&] {
    tap.Take();
    fDriver->Advance(80);
    return LastFrame(tap.Take(), 2);
  };
  const float silence = 0.0f, master = 0.2f;
  for (const auto& [device, level] : {std::pair{"NOAUDIO", silence}, std::pair{"TEST:AIR", master},
                                      std::pair{"NOAUDIO", silence}, std::pair{"TEST:AIR", master}}) {
    SCOPED_TRACE(std::string("routed to ") + device);
    Instance().GetPlaybackRouting()->SetSingleAssignment("Encoder", device);
    Settle();
    EXPECT_THAT(heard(), ElementsAre(FloatNear(level, 1e-6), FloatNear(level, 1e-6)));
  }
}

TEST_F(EncoderModuleTest, ConnectionsFromTheSettingsTapTheirBus) {
  Rebuild("[Connection0]\nType=Internal Server\nPort=0\nBus=StereoMix1\n");
  fEncoder = std::dynamic_pointer_cast<TBassStreamingEncoder>(GetEncoderModule(Instance())->GetEncoder());
  ASSERT_EQ(Encoder().GetConnections()->GetCount(), 1);
  auto connection = std::dynamic_pointer_cast<TBaseEncoderConnection>(Encoder().GetConnections()->GetItem(0));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->GetBus(), ebStereoMix1);
  Feed(eiPlayer, {0.3f, -0.3f});
  TChannelTap tap(connection->GetDownmix());
  fDriver->Advance(60);
  EXPECT_THAT(LastFrame(tap.Take(), 2), ElementsAre(FloatNear(0.3f, 1e-6), FloatNear(-0.3f, 1e-6)));
}

// A bus is mixed only while a connection taps it: the stereo mixes nobody
// streams cost nothing, and a bus taken up again carries the audio of now.
TEST_F(EncoderModuleTest, OnlyBussesThatAreTappedAreMixed) {
  Rebuild("[Connection0]\nType=Internal Server\nPort=0\nBus=StereoMix1\n");
  fEncoder = std::dynamic_pointer_cast<TBassStreamingEncoder>(GetEncoderModule(Instance())->GetEncoder());
  auto connection = std::dynamic_pointer_cast<TBaseEncoderConnection>(Encoder().GetConnections()->GetItem(0));
  ASSERT_NE(connection, nullptr);
  const auto sinks = Encoder().GetConnections()->GetBusAudioSinks();
  auto mixed = [&] {
    std::vector<TEncoderBus> result;
    std::array<audio::QWORD, ENCODER_BUS_COUNT> before{};
    for (int b = 0; b < ENCODER_BUS_COUNT; ++b)
      before[size_t(b)] = audio::ChannelGetPosition(sinks[size_t(b)]->GetHandle(), audio::POS_BYTE);
    fDriver->Advance(100);
    for (int b = 0; b < ENCODER_BUS_COUNT; ++b)
      if (audio::ChannelGetPosition(sinks[size_t(b)]->GetHandle(), audio::POS_BYTE) != before[size_t(b)])
        result.push_back(static_cast<TEncoderBus>(b));
    return result;
  };
  EXPECT_THAT(mixed(), ElementsAre(ebStereoMix1));

  connection->SetBus(ebStereoMix3);
  EXPECT_THAT(mixed(), ElementsAre(ebStereoMix3));
  Feed(eiPlayer, {0.3f, -0.3f});
  TChannelTap tap(connection->GetDownmix());
  fDriver->Advance(60);
  EXPECT_THAT(LastFrame(tap.Take(), 2), ElementsAre(FloatNear(0.3f, 1e-6), FloatNear(-0.3f, 1e-6)));

  // Back on the first bus after it stood still: it carries what plays now, not what it left off with.
  connection->SetBus(ebStereoMix1);
  TChannelTap again(connection->GetDownmix());
  fDriver->Advance(60);
  const auto frames = again.Take();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_THAT(std::vector<float>(frames.begin(), frames.begin() + 2),
              ElementsAre(FloatNear(0.3f, 1e-6), FloatNear(-0.3f, 1e-6)));

  // Whoever asks the encoder for a bus may read it without counting in: it is mixed from then on.
  Encoder().GetBusAudioSink(ebStereoMix4);
  EXPECT_THAT(mixed(), ElementsAre(ebStereoMix1, ebStereoMix4));
}

// While the main bus would only copy the master, its connections tap the
// master and the bus is not mixed. Whoever asks for the bus's plug-ins or
// reads it ends that for good: the connections move onto the bus, and what
// they carry across the move is the tone, no sample lost, repeated or
// changed, also for a tap that had not read the last 50 ms yet (its pull
// stalled, as while an encoder starts).
TEST_F(EncoderModuleTest, MainBusConnectionsTapTheMasterUntilTheBusIsNeeded) {
  struct MoveCase {
    const char* Name;
    std::function<void(TBassStreamingEncoder&)> Need;
    int Connections;
    bool Stalled;
  };
  const MoveCase cases[] = {
      {"its plug-ins asked for", [](TBassStreamingEncoder& iEncoder) { iEncoder.GetBusDSPPlugins(ebMain); }, 2, false},
      {"read from outside", [](TBassStreamingEncoder& iEncoder) { iEncoder.GetBusAudioSink(ebMain); }, 2, false},
      {"a stalled tap", [](TBassStreamingEncoder& iEncoder) { iEncoder.GetBusDSPPlugins(ebMain); }, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string config;
    for (int i = 0; i < c.Connections; ++i)
      config += "[Connection" + std::to_string(i) + "]\nType=Internal Server\nPort=0\n";
    Rebuild(config);
    fEncoder = std::dynamic_pointer_cast<TBassStreamingEncoder>(GetEncoderModule(Instance())->GetEncoder());
    ASSERT_NE(fEncoder, nullptr);
    ASSERT_EQ(Encoder().GetConnections()->GetCount(), c.Connections);
    std::vector<std::shared_ptr<TBaseEncoderConnection>> connections;
    for (int i = 0; i < c.Connections; ++i) {
      connections.push_back(std::dynamic_pointer_cast<TBaseEncoderConnection>(Encoder().GetConnections()->GetItem(i)));
      ASSERT_NE(connections.back(), nullptr);
    }
    const uint32_t master = Encoder().GetMixerChannel(emMaster);
    const uint32_t bus = Encoder().GetConnections()->GetBusAudioSinks()[ebMain]->GetHandle();
    EXPECT_TRUE(Encoder().IsMainBusDirect());
    for (const auto& connection : connections) EXPECT_EQ(connection->GetTapSource(), master);

    TToneSource tone{{440.0, 661.0}, 0.5, Encoder().GetSamplerate()};
    tone.Frame = 1000;  // not silent at its start: a shift shows from the first sample
    audio::MixerStreamAddChannel(Encoder().GetInputMixer(eiPlayer)->GetHandle(), tone.Create(), 0);
    std::vector<std::unique_ptr<TChannelTap>> taps;
    for (const auto& connection : connections) taps.push_back(std::make_unique<TChannelTap>(connection->GetDownmix()));
    const audio::QWORD busBefore = audio::ChannelGetPosition(bus, audio::POS_BYTE);
    fDriver->Advance(130);  // not a whole number of blocks: the move falls inside the mixers' steps
    EXPECT_EQ(audio::ChannelGetPosition(bus, audio::POS_BYTE), busBefore) << "the bus was mixed";
    if (c.Stalled) {
      audio::MixerChannelRemove(connections[0]->GetDownmix());
      fDriver->Advance(50);
    }

    c.Need(Encoder());
    EXPECT_FALSE(Encoder().IsMainBusDirect());
    for (const auto& connection : connections) EXPECT_EQ(connection->GetTapSource(), bus);
    for (int i = 0; i < 4; ++i) fDriver->Advance(130);
    EXPECT_NE(audio::ChannelGetPosition(bus, audio::POS_BYTE), busBefore) << "the bus was not mixed";

    for (const auto& tap : taps) {
      const auto samples = tap->Take();
      ASSERT_GT(samples.size(), 2u * 44100 * 55 / 100);
      EXPECT_EQ(FirstFrameOffTone(samples), samples.size() / 2);
    }
  }
}

// A record input has a DSP chain of its own, on the recording's channel:
// here it halves the microphone before the mix.
TEST_F(EncoderModuleTest, ARecordInputRunsItsOwnPlugins) {
  Rebuild("[MicInputDSPPlugin0]\nType=Amplification\nVolume=-6.0206\n");
  UseTestMicrophone();
  ASSERT_EQ(Encoder().GetInputDSPPlugins(eiMic)->GetCount(), 1);
  Command("ENCODER INPUT MIC ON");
  EXPECT_NEAR(MainLevel(500), 0.15f, 1e-4);
}

TEST_F(EncoderModuleTest, TheMicrophoneIsHeardOnlyWhileSwitchedOn) {
  UseTestMicrophone();
  EXPECT_NEAR(MainLevel(500), 0.0f, 1e-6);
  Command("ENCODER INPUT MIC ON");
  EXPECT_NEAR(MainLevel(500), 0.3f, 1e-5);
  Command("ENCODER INPUT MIC OFF");
  EXPECT_NEAR(MainLevel(500), 0.0f, 1e-6);
  // Routed to nothing: no source, the switch only flips.
  Instance().GetRecordRouting()->SetSingleAssignment("Encoder_Mic", "NOAUDIO");
  Settle();
  Command("ENCODER INPUT MIC ON");
  EXPECT_TRUE(Encoder().GetInputEnabled(eiMic));
  EXPECT_NEAR(MainLevel(500), 0.0f, 1e-6);
}

// The module's encoder starts collapsed (its record devices only offer the
// inner mixers), and a microphone switched on is heard from its first block.
TEST_F(EncoderModuleTest, TheModulesChainStartsCollapsedAndTheMicrophoneExpandsIt) {
  UseTestMicrophone();
  EXPECT_TRUE(Encoder().IsChainCollapsed());
  Command("ENCODER INPUT MIC ON");
  EXPECT_FALSE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(20), 0.3f, 1e-5);
  Command("ENCODER INPUT MIC OFF");
  Settle();
  EXPECT_TRUE(Encoder().IsChainCollapsed());
  EXPECT_NEAR(MainLevel(20), 0.0f, 1e-6);
}

// The station's on-air switch connects an encoder linked to it and going
// off air disconnects it, as does the instance's shutdown; an encoder
// without the link is left as it is.
TEST_F(EncoderModuleTest, TheStationGoingOnAirConnectsALinkedEncoder) {
  struct TCase {
    const char* Options;
    TEncoderState OnAir;
  };
  for (const TCase& c : {TCase{"[Options]\nLinkOnAir=on\n", esConnected}, TCase{"", esDisconnected}}) {
    SCOPED_TRACE(c.Options);
    Rebuild(c.Options);
    auto encoder = GetEncoderModule(Instance())->GetEncoder();
    fInstance->SetOnAir(true);
    Settle();
    EXPECT_EQ(encoder->GetState(), c.OnAir);
    fInstance->SetOnAir(false);
    Settle();
    EXPECT_EQ(encoder->GetState(), esDisconnected);
    encoder->Connect(true);
    fInstance->Shutdown();
    Settle();
    EXPECT_EQ(encoder->GetState(), esDisconnected);
  }
}

// At start the encoder names each connection with its state, and warns when
// enabled connections would stream silence because nothing plays into the
// encoder, saying what to set.
TEST_F(EncoderModuleTest, TheStartNamesEachConnectionAndWarnsWhenNothingFeedsTheEncoder) {
  const std::string config = (fRoot / "config").string();
  const std::string server = "Encoder connection 1 \"Integrated Streaming Server\"";
  const std::string connection = "[Connection0]\nType=Internal Server\nPort=0\n";
  const std::string linked = "[Options]\nLinkOnAir=on\n" + connection;
  struct TCase {
    const char* Name;
    std::string Encoder;
    std::vector<std::pair<std::string, std::string>> Playback;  // node, device
    bool Microphone;                                             // a record input routed to the encoder
    std::vector<std::pair<TLogCategory, std::string>> Lines;
  };
  const TCase cases[] = {
      {"everything plays into the encoder", linked, {}, false, {{lcInfo, server + ": connected"}}},
      {"the players on a device, the encoder's output on it too",
       linked,
       {{"Default", "Encoder"}, {"Encoder", "TEST:AIR"}},
       false,
       {{lcInfo, server + ": connected"}}},
      {"not linked to the on-air switch",
       connection,
       {},
       false,
       {{lcWarning, server + ": not connected; the encoder connects on the command \"ENCODER CONNECT\", or whenever "
                             "the station goes on air with LinkOnAir=on in [Options] of " + config + "/encoder.ini"}}},
      {"disabled", linked + "Enabled=off\n", {{"Default", "TEST:AIR"}}, false,
       {{lcInfo, server + ": disabled (\"ENCODER CONNECTION 1 ON\" enables it)"}}},
      {"the players on a device only",
       linked,
       {{"Default", "TEST:AIR"}},
       false,
       {{lcInfo, server + ": connected"},
        {lcWarning, "Encoder: no output plays into the encoder, so " + server +
                        " streams silence: to play on TEST:AIR and stream at once, set Default=Encoder and "
                        "Encoder=TEST:AIR in [Playback] of " + config + "/devices.ini"}}},
      {"the players nowhere",
       linked + "[Connection1]\nType=Internal Server\nPort=0\n",
       {{"Default", "NOAUDIO"}},
       false,
       {{lcInfo, server + ": connected"},
        {lcInfo, "Encoder connection 2 \"Integrated Streaming Server\": connected"},
        {lcWarning, "Encoder: no output plays into the encoder, so " + server +
                        ", Encoder connection 2 \"Integrated Streaming Server\" stream silence: set Default=Encoder "
                        "in [Playback] of " + config + "/devices.ini"}}},
      {"the players on a device, a microphone into the encoder",
       linked,
       {{"Default", "TEST:AIR"}},
       true,
       {{lcInfo, server + ": connected"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rebuild(c.Encoder);
    auto output = AddTestOutput(Instance(), "TEST:AIR", 2, 1);
    for (const auto& [node, device] : c.Playback) Instance().GetPlaybackRouting()->SetSingleAssignment(node, device);
    if (c.Microphone) UseTestMicrophone();
    fInstance->SetOnAir(true);
    Settle();
    const size_t before = fLog->Entries().size();
    fInstance->Startup();
    Settle();
    std::vector<std::pair<TLogCategory, std::string>> lines;
    const auto entries = fLog->Entries();
    for (size_t i = before; i < entries.size(); ++i)
      if (entries[i].Message.starts_with("Encoder connection") || entries[i].Message.starts_with("Encoder: no output"))
        lines.emplace_back(entries[i].Category, entries[i].Message);
    EXPECT_EQ(lines, c.Lines);
    fEncoder.reset();
  }
}

TEST(EncoderModuleLookup, WithoutTheModuleTheEncoderIsNotFound) {
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>()}};
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  auto root = std::filesystem::temp_directory_path() / ("skarvel-encoder-lookup-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "config");
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  EXPECT_THAT(FailureText([&] { GetEncoderModule(*instance); }), ::testing::HasSubstr("BassStreaming module not found."));
  instance->Finalize();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace skarvel::test
