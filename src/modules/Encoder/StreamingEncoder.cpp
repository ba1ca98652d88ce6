/*
 * Mixes players, microphone, line and auxiliary inputs into one master, folds it into busses and
 * lets connections stream from them. Sound runs from the players' mixer through two more mixers,
 * which add the microphone and the high-priority input, to the master. The silent mixer drives
 * this by calling PullProc, which reads the master and then the busses in use. Setters work under
 * the object's lock and mark fChanged, on which DoUpdate adjusts taps, recordings and chain, while
 * the audio callbacks read atomics. The constructor builds the graph; FreeGraph takes it down
 * after the connections have let go.
 */
#include "modules/Encoder/StreamingEncoder.h"

#include <cmath>
#include <filesystem>
#include <regex>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Instance/services/InstanceOnAir.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/BassLevelInfo.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/Encoder/EncoderConnectionList.h"
#include "modules/Encoder/EncoderModule.h"

namespace skarvel {

namespace {

constexpr const char* kEncoderCategory = "encoder";
// The inputs that are turned down while the microphone is on; the high-priority input keeps its
// volume.
constexpr TEncoderInput kPlayerInputs[] = {eiPlayer, eiSecondary, eiPlayer3, eiPlayer4};
// Frames the collapsed chain and the pull read a channel in at a time: a mixer's step.
constexpr size_t kStreamingEncoderChainBlock = 1024;
// How often the end of a fade back is looked for again once its time is up.
constexpr uint32_t kFadeBackRecheckMs = 50;

// BASS gives 0xFFFFFFFF for an error. Handed on from a stream callback, that value would carry the
// end flag and finish the stream, so an error becomes 0 bytes.
audio::DWORD StreamingEncoderData(uint32_t iChannel, void* iBuffer, audio::DWORD iLength) {
  const audio::DWORD got = audio::ChannelGetData(iChannel, iBuffer, iLength);
  return got == 0xFFFFFFFFu ? 0 : got;
}

// For a sum: oSilent tells that the channel gave silence, which is then not written out.
audio::DWORD StreamingEncoderSum(uint32_t iChannel, void* iBuffer, audio::DWORD iLength, bool& oSilent) {
  const audio::DWORD got = audio::ChannelGetDataOrSilence(iChannel, iBuffer, iLength, &oSilent);
  return got == 0xFFFFFFFFu ? 0 : got;
}

// Rests on the order of the enum: the inputs up to eiHighPriority are those for which the
// constructor makes a mixer, so a new input has to be placed on the right side of it.
bool StreamingEncoderIsMixerInput(TEncoderInput iInput) { return iInput <= eiHighPriority; }

// The station follows the encoder on and off air (option "link on air reverse").
void StreamingEncoderFollowOnAir(IInstanceData& iInstance, bool iOnAir) {
  if (auto onAir = iInstance.GetService<IInstanceOnAir>()) return onAir->SetOnAir(iOnAir);
  if (ISystemLogPtr log = iInstance.GetSystemLog())
    log->Log(lcWarning, std::string("Encoder: the instance cannot go ") + (iOnAir ? "on air" : "off air"));
}

// Hands out the input's mixer to the playback devices built on it.
class TEncoderAudioSinkProvider : public virtual IAudioSinkProvider {
public:
  TEncoderAudioSinkProvider(TBassStreamingEncoder& iEncoder, TEncoderInput iInput)
      : fEncoder(iEncoder), fInput(iInput) {}
  IAudioSinkPtr Open() override { return fEncoder.GetInputMixer(fInput); }
  bool IsMuted() override { return fEncoder.IsInputMuted(fInput); }

private:
  TBassStreamingEncoder& fEncoder;  // outlives its providers: the devices go first
  TEncoderInput fInput;
};

// Recorders of the master take its mixer channel; the encoder keeps it alive.
class TEncoderRecordDeviceAccess : public virtual IRecordDeviceAccess {
public:
  TEncoderRecordDeviceAccess(TBassStreamingEncoder& iEncoder, TEncoderMixer iMixer)
      : fEncoder(iEncoder), fMixer(iMixer) {}
  // Going through GetMixerChannel keeps the full chain running when a recorder takes a mixer
  // before the master.
  uint32_t AcquireRecordDevice() override { return fEncoder.GetMixerChannel(fMixer); }
  void ReleaseRecordDevice() override {}

private:
  TBassStreamingEncoder& fEncoder;
  TEncoderMixer fMixer;
};

// The same key names an entry in the configuration, a command word and a routing node, so renaming
// an enum key breaks existing settings and scripts.
template <class E>
std::string StreamingEncoderKey(E iValue) {
  return TEnum<E>::ToKey(iValue);
}

std::string StreamingEncoderStateText(TEncoderConnectionState iState) {
  return LowerCaseASCII(TEnum<TEncoderConnectionState>::TypeInfo().Caption(static_cast<int>(iState)));
}

}  // namespace

void TBassStreamingEncoder::DescribeClass(TClassDescription& d) {
  d.ClassID("TBassStreamingEncoder").ChangeMessage(MSG_ENCODER_CHANGE).MessageQueue(mqtDefault);
}

// Float samples, made only when something reads them, and without end: a mixer with no source
// gives silence instead of stopping, so the stages behind it keep their pace. Throws instead of
// returning 0.
uint32_t TBassStreamingEncoder::CreateMixerStream(int iChannels) {
  const uint32_t handle =
      audio::MixerStreamCreate(static_cast<audio::DWORD>(fSamplerate), static_cast<audio::DWORD>(iChannels),
                               audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
  if (handle == 0) RaiseBassError("BASS_MixerStreamCreate");
  return handle;
}

// Builds the whole graph: plug-in chains from the configuration, then mixers, pull, chain, busses
// and inputs, then connections and local output. The order matters, as the later parts take
// channels of the earlier ones.
TBassStreamingEncoder::TBassStreamingEncoder(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  fConnections = CreateInstanceObject<TEncoderConnectionList>(iInstance, false);
  fConnections->SetSharedLock(MutexPtr());
  fSamplerate = iInstance.GetSystemSampleRate();

  auto config = iInstance.GetConfig();
  if (config) {
    fSamplerate = config->ReadInteger(kEncoderCategory, "General", "SampleRate", fSamplerate);
    fChannelCount = std::max(1, config->ReadInteger(kEncoderCategory, "General", "ChannelCount", 2));
    fDuckLevel = config->ReadInteger(kEncoderCategory, "General", "DuckLevel", -12);
    fDuckSpeed = config->ReadInteger(kEncoderCategory, "General", "DuckSpeed", 200);
    fHighPriorityFadeDuration = config->ReadInteger(kEncoderCategory, "General", "HighPriorityFadeDuration", 200);
    fSilenceLevel = config->ReadInteger(kEncoderCategory, "General", "SilenceLevel", -12);
    fRegionCount = std::clamp(config->ReadInteger(kEncoderCategory, "General", "RegionCount", 0), 0, 255);
    // Takes the options in enum order up to eoPFLMute; one placed behind it would not be read from
    // the configuration.
    for (int o = 0; o <= eoPFLMute; ++o) {
      const auto option = static_cast<TEncoderOption>(o);
      if (config->ReadOnOff(kEncoderCategory, "Options", StreamingEncoderKey(option), false)) fOptions.Include(option);
    }
    for (int m = 0; m < ENCODER_STEREO_MIX_COUNT; ++m) {
      const auto text = config->ReadString(kEncoderCategory,
                                           "StereoMix" + StreamingEncoderKey(static_cast<TEncoderStereoMix>(m)),
                                           "Regions", "0");
      const TByteSet set = StringToByteSet(text);
      for (int r = 0; r < 256; ++r)
        if (set.test(static_cast<size_t>(r))) fStereoMixRegions[static_cast<size_t>(m)].Include(r);
    }
  } else {
    for (auto& regions : fStereoMixRegions) regions = TOrdinalSet{0};
  }
  // Taken once here. SetOptions leaves it alone, so the line input keeps its target while the
  // encoder lives.
  fLineIsHighPriority = fOptions.Contains(eoLineHighPriority);
  // One region exists besides the configured ones. RegionCount 3 and ChannelCount 2 give 4 regions
  // and mixers of 8 channels; RegionCount 0 gives 1 region and 2 channels.
  fEffectiveRegionCount = fRegionCount + 1;

  auto makeChain = [&](const std::string& iPrefix) {
    auto list = CreateInstanceObject<TBassStreamDSPPluginList>(iInstance, true);
    list->SetSharedLock(MutexPtr());
    if (config) list->SetConfig(config->ReadMultiSectionValues(kEncoderCategory, iPrefix));
    list->SetActive(true);
    return list;
  };
  for (int m = 0; m < ENCODER_MIXER_COUNT; ++m)
    fMixers[static_cast<size_t>(m)].DSPPlugins =
        makeChain(StreamingEncoderKey(static_cast<TEncoderMixer>(m)) + "DSPPlugin");
  for (int b = 0; b < ENCODER_BUS_COUNT; ++b)
    fBusInfo[static_cast<size_t>(b)].DSPPlugins =
        makeChain(StreamingEncoderKey(static_cast<TEncoderBus>(b)) + "BusDSPPlugin");
  for (int i = 0; i < ENCODER_INPUT_COUNT; ++i)
    fInputInfo[static_cast<size_t>(i)].DSPPlugins =
        makeChain(StreamingEncoderKey(static_cast<TEncoderInput>(i)) + "InputDSPPlugin");

  fNoAudioSink = GetBassAudioModule(iInstance)->GetNoAudioMixer();
  const int channels = fEffectiveRegionCount * fChannelCount;
  try {
    for (int m = 0; m < ENCODER_MIXER_COUNT; ++m) {
      auto& mixer = fMixers[static_cast<size_t>(m)];
      mixer.Channel = CreateMixerStream(channels);
      // Reading a decoding mixer uses its sound up, so the next stage reads this split, and other
      // splits can take the same sound beside it.
      mixer.PullChannel = audio::SplitStreamCreate(mixer.Channel, audio::STREAM_DECODE, nullptr);
      mixer.RecordDeviceAccess = std::make_shared<TEncoderRecordDeviceAccess>(*this, static_cast<TEncoderMixer>(m));
      mixer.AudioSink = CreateInstanceObject<TBassMixer>(iInstance, fEffectiveRegionCount, mixer.Channel);
      mixer.DSPPlugins->Attach(mixer.Channel);
    }
    const auto& master = fMixers[emMaster];
    // PullProc may run as soon as its stream is added to the silent mixer, so fPull is filled
    // before that.
    fPull.Master = master.PullChannel;
    fPull.Channels = channels;
    // Room for 1024 frames of the widest reader: with a mono master the stereo busses still need
    // two floats a frame, hence at least 2.
    fPull.Scratch.resize(static_cast<size_t>(kStreamingEncoderChainBlock) * static_cast<size_t>(std::max(channels, 2)));
    fPullChannel = audio::StreamCreate(static_cast<audio::DWORD>(fSamplerate), static_cast<audio::DWORD>(channels),
                                       audio::SAMPLE_FLOAT | audio::STREAM_DECODE, PullProc, &fPull);
    if (fPullChannel == 0) RaiseBassError("BASS_StreamCreate");
    // The clock of the encoder: when the silent mixer renders, it asks this stream for data and so
    // makes PullProc read the master.
    audio::MixerStreamAddChannel(fNoAudioSink->GetHandle(), fPullChannel, 0);
    // Collapsed only once UpdateChain has seen every part of the chain made.
    fChain.Full = fMixers[emMasterPreDSP].PullChannel;
    fChain.PlayerLine = fMixers[emPlayerLine].Channel;
    fChain.Channels = channels;
    fChain.Scratch.resize(static_cast<size_t>(kStreamingEncoderChainBlock) * static_cast<size_t>(channels));
    fChainChannel = audio::StreamCreate(static_cast<audio::DWORD>(fSamplerate), static_cast<audio::DWORD>(channels),
                                        audio::SAMPLE_FLOAT | audio::STREAM_DECODE, ChainProc, &fChain);
    if (fChainChannel == 0) RaiseBassError("BASS_StreamCreate");
    audio::MixerStreamAddChannel(master.Channel, fChainChannel, 0);
    // In the full form each stage is pulled by the one after it: master, chain, pre-DSP mixer,
    // mixer with the microphone, players' mixer. The volume of emPlayerLineMic's split is what the
    // high-priority fade moves.
    audio::MixerStreamAddChannel(fMixers[emMasterPreDSP].Channel, fMixers[emPlayerLineMic].PullChannel, 0);
    audio::MixerStreamAddChannel(fMixers[emPlayerLineMic].Channel, fMixers[emPlayerLine].PullChannel, 0);

    TEncoderBusAudioSinks sinks;
    for (int b = 0; b < ENCODER_BUS_COUNT; ++b) {
      auto& bus = fBusInfo[static_cast<size_t>(b)];
      // Only ebMain carries all the regions; the other busses are stereo mixes, and mix b - 1
      // belongs to bus b.
      bus.IsStereo = b != ebMain;
      bus.Channel = CreateMixerStream(bus.IsStereo ? 2 : channels);
      bus.MasterSplit = audio::SplitStreamCreate(master.Channel, audio::STREAM_DECODE, nullptr);
      if (bus.IsStereo) {
        // A stereo mix folds its chosen regions of the master to two channels.
        const auto matrix =
            BuildRegionMatrix(fEffectiveRegionCount, fChannelCount, fStereoMixRegions[static_cast<size_t>(b - 1)], 2);
        audio::MixerStreamAddChannel(bus.Channel, bus.MasterSplit, audio::MIXER_CHAN_MATRIX);
        audio::MixerChannelSetMatrix(bus.MasterSplit, matrix.data());
      } else {
        audio::MixerStreamAddChannel(bus.Channel, bus.MasterSplit, 0);
      }
      bus.PullChannel = audio::SplitStreamCreate(bus.Channel, audio::STREAM_DECODE, nullptr);
      fPull.BusChannels[static_cast<size_t>(b)] = bus.IsStereo ? 2 : channels;
      // A bus is pulled while it has users; plug-ins on its chain count as one for good.
      bus.DSPPlugins->Attach(bus.Channel);
      // The callback may run inside AddBusUser a few lines down, so PullChannel and MasterSplit
      // must be there already.
      bus.Use = CreateInstanceObject<TEncoderBusMixer>(
          iInstance, bus.IsStereo ? 1 : fEffectiveRegionCount, bus.Channel,
          [this, b](bool iPulled) { SetBusPulled(static_cast<TEncoderBus>(b), iPulled); });
      bus.AudioSink = bus.Use;
      // Without plug-ins the main bus would only copy the master, so the taps split the master
      // directly and the bus is not mixed until EndMainBusDirect.
      if (b == ebMain && bus.DSPPlugins->GetCount() == 0) fMainBusDirect = true;
      bus.Use->SetTapChannel(b == ebMain && fMainBusDirect ? master.Channel : bus.Channel);
      if (bus.DSPPlugins->GetCount() > 0) bus.Use->AddBusUser();
      sinks[static_cast<size_t>(b)] = bus.AudioSink;
    }

    // GetInputTarget answers with the mixers' sinks, and for a line with high priority with the
    // sink made here, so these must exist before UpdateRecordInputs runs.
    for (int i = eiPlayer; i <= eiHighPriority; ++i) {
      auto& input = fInputInfo[static_cast<size_t>(i)];
      input.Channel = CreateMixerStream(channels);
      audio::MixerStreamAddChannel(GetInputTarget(static_cast<TEncoderInput>(i))->GetHandle(), input.Channel, 0);
      input.AudioSink = CreateInstanceObject<TBassMixer>(iInstance, fEffectiveRegionCount, input.Channel);
      input.AudioSinkProvider = std::make_shared<TEncoderAudioSinkProvider>(*this, static_cast<TEncoderInput>(i));
      input.DSPPlugins->Attach(input.Channel);
    }

    if (config) fConnections->SetConfig(config->ReadMultiSectionValues(kEncoderCategory, "Connection"));
    fConnections->SetBusAudioSinks(sinks);

    fSilenceInfo.Threshold = static_cast<float>(DBToLinear(fSilenceLevel));
    fSilenceInfo.Channels = channels;
    // Priority -999 runs the detector after DSPs of higher priority on the master, so it judges
    // what they made.
    fSilenceDSP = audio::ChannelSetDSP(master.Channel, SilenceDetectorProc, &fSilenceInfo, -999);

    // The local output plays where the "Encoder" node is routed; without the node there is none.
    TAudioRoutingNode node;
    if (auto routing = iInstance.GetPlaybackRouting(); routing && routing->TryGetNode("Encoder", node))
      fPlaybackMixer = CreateInstanceObject<TBassVirtualMixer>(iInstance, "Encoder");
    UpdateLocalOutput(true);
    UpdateRecordInputs();
    // A zero here would keep UpdateChain on the full chain, so it is set before the first call.
    fChain.HighPriority = fInputInfo[eiHighPriority].Channel;
    UpdateChain();
  } catch (...) {
    // When a constructor throws, the destructor of its class does not run, so the handles made so
    // far are given back here.
    FreeGraph();
    throw;
  }
}

TBassStreamingEncoder::~TBassStreamingEncoder() = default;

// The listener parameter is declared even when there is no queue; commands, observers and
// announcements need one and are left out then.
void TBassStreamingEncoder::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  if (auto engine = std::dynamic_pointer_cast<ILogicEngine>(Instance().GetLogicEngine()))
    engine->DeclareParameterWithValue(
        TParameterInfo::Create("Encoder/Listeners", "Total Listeners", "", TParameterValueDefinition{}, paRead),
        TParameterValue(0));
  if (!MessageQueue()) return;
  // The encoder module declared the commands; a bare encoder (tests) declares them itself.
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
  MessageQueue()->BeginObserve(fConnections);
  // This mixer's active and inactive messages start the fades in DoProcessMessage.
  MessageQueue()->BeginObserve(fInputInfo[eiHighPriority].AudioSink);
  if (auto routing = Instance().GetRecordRouting()) MessageQueue()->BeginObserve(routing);
  // Where the local output plays decides whether it is tapped.
  if (auto routing = Instance().GetPlaybackRouting()) MessageQueue()->BeginObserve(routing);
  // The instance's own announcements: on and off air, start, shutdown, pre-listening.
  for (TMessageType type : {MSG_INSTANCE_ONAIRCHANGE, MSG_INSTANCE_STARTUP, MSG_INSTANCE_SHUTDOWN,
                            MSG_INSTANCE_PFLON, MSG_INSTANCE_PFLOFF})
    MessageQueue()->SubscribeToMessage(type);
}

// The order of the shutdown: disconnect while everything still works, stop the commands, stop
// observing, let the connections release their taps, and free the graph last. An exception from
// Disconnect is only reported, or the rest would not be freed.
void TBassStreamingEncoder::BeforeDestruction() {
  try {
    Disconnect();
  } catch (...) {
    ReportDroppedException(&Instance(), "disconnecting the encoder");
  }
  SetDeleting();
  fCommandsServed.reset();
  if (MessageQueue()) {
    MessageQueue()->EndObserve(fConnections);
    MessageQueue()->EndObserve(fInputInfo[eiHighPriority].AudioSink);
    if (auto routing = Instance().GetRecordRouting()) MessageQueue()->EndObserve(routing);
    if (auto routing = Instance().GetPlaybackRouting()) MessageQueue()->EndObserve(routing);
  }
  TUpdateObject::BeforeDestruction();
  // Connections first: their taps read the busses.
  fConnections->SetBusAudioSinks({});
  fConnections->Clear();
  FreeGraph();
}

// Brings the recorded inputs in line with the routing. It runs at construction and after a routing
// change, so an input whose device stayed the same is left running untouched.
void TBassStreamingEncoder::UpdateRecordInputs() {
  auto routing = Instance().GetRecordRouting();
  for (auto id : {eiMic, eiLine, eiAux}) {
    auto& input = fInputInfo[static_cast<size_t>(id)];
    IRecordDevicePtr device;
    try {
      if (routing) device = routing->GetRecordDevice("Encoder_" + StreamingEncoderKey(id));
    } catch (const std::exception&) {
      device = nullptr;  // a node not registered: no input
    }
    if (device == input.LastDevice) continue;
    if (input.Source) {
      // The chain leaves the old channel before the source goes, and the old source stops before a
      // new one may open the same device.
      if (input.DSPPlugins) input.DSPPlugins->Detach();
      input.Source->Stop();
      input.Source->Detach();
    }
    input.Source.reset();
    if (device && device->GetID() != "NOAUDIO") {
      try {
        auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
        auto source = CreateRecordDeviceAudioSource(Instance(), item, device, 0, 0, 0, 0);
        // The input's own chain runs on the recording's channel.
        if (auto bass = std::dynamic_pointer_cast<IBassAudioSource>(source); bass && input.DSPPlugins)
          input.DSPPlugins->Attach(bass->GetChannel());
        source->Attach(GetInputTarget(id));
        // An input switched on before its device came starts here; SetInputEnabled had no source
        // to start.
        if (input.Enabled) source->Start();
        input.Source = source;
      } catch (const std::exception& e) {
        if (auto log = Instance().GetSystemLog())
          log->Log(lcError, "Unable to start recording on " + device->GetID() + ": " + e.what());
      }
    }
    // Stored even when opening failed, so a device that cannot record is reported once and not
    // tried again until the routing gives another one.
    input.LastDevice = device;
  }
}

// Works on a half-built graph as well, as the constructor's catch needs: handles and pointers are
// tested, and handles are zeroed once freed. Readers go before what they read: pull and chain,
// then recordings, inputs, local output and busses, with the mixers last.
void TBassStreamingEncoder::FreeGraph() {
  // First: the pull and the chain read the mixers and inputs freed below.
  for (auto& bus : fPull.Busses) bus = 0;
  if (fPullChannel) audio::StreamFree(fPullChannel);
  fPullChannel = 0;
  fChain.Collapsed = false;
  if (fChainChannel) audio::StreamFree(fChainChannel);
  fChainChannel = 0;
  for (auto id : {eiMic, eiLine, eiAux}) {
    auto& input = fInputInfo[static_cast<size_t>(id)];
    if (input.Source) {
      input.Source->Stop();
      input.Source->Detach();
    }
    input.Source.reset();
    input.LastDevice.reset();
  }
  if (fSilenceDSP) audio::ChannelRemoveDSP(fMixers[emMaster].Channel, fSilenceDSP);
  fSilenceDSP = 0;
  for (auto& input : fInputInfo) {
    if (input.DSPPlugins) input.DSPPlugins->Detach();
    input.AudioSinkProvider.reset();
    input.AudioSink.reset();
    if (input.Channel) audio::StreamFree(input.Channel);
    input.Channel = 0;
  }
  if (fPlaybackChannel) audio::StreamFree(fPlaybackChannel);
  fPlaybackChannel = 0;
  fPlaybackMixer.reset();
  for (auto& bus : fBusInfo) {
    // Cuts the callback first: a holder that gives up the bus later no longer reaches this
    // encoder.
    if (bus.Use) bus.Use->Detach();
    bus.Use.reset();
    if (bus.DSPPlugins) bus.DSPPlugins->Detach();
    bus.AudioSink.reset();
    for (uint32_t* h : {&bus.PullChannel, &bus.MasterSplit, &bus.Channel}) {
      if (*h) audio::StreamFree(*h);
      *h = 0;
    }
  }
  for (auto& mixer : fMixers) {
    if (mixer.DSPPlugins) mixer.DSPPlugins->Detach();
    mixer.AudioSink.reset();
    mixer.RecordDeviceAccess.reset();
    // The split goes before the mixer it splits.
    for (uint32_t* h : {&mixer.PullChannel, &mixer.Channel}) {
      if (*h) audio::StreamFree(*h);
      *h = 0;
    }
  }
}

// Where an input joins decides what the high-priority fade reaches: all that enters emPlayerLine
// or emPlayerLineMic is faded, while emMasterPreDSP lies behind the fade. A line with high
// priority goes into the high-priority input's mixer and so stays audible during it.
IAudioSinkPtr TBassStreamingEncoder::GetInputTarget(TEncoderInput iInput) {
  switch (iInput) {
    case eiMic:
      return fMixers[emPlayerLineMic].AudioSink;
    case eiHighPriority:
      return fMixers[emMasterPreDSP].AudioSink;
    case eiLine:
      return fLineIsHighPriority ? fInputInfo[eiHighPriority].AudioSink : fMixers[emPlayerLine].AudioSink;
    default:
      return fMixers[emPlayerLine].AudioSink;
  }
}

// ---------------------------------------------------------------- settings and switches

void TBassStreamingEncoder::ApplyDuckVolume(bool iSlide) {
  // Works out the volume from the present state, so callers change Enabled, fOptions or fDuckLevel
  // first. With the option or the microphone off the result is 1, which is also how the players
  // come back. fDuckSpeed is the time of the slide in milliseconds.
  const bool duck = fOptions.Contains(eoDuckPlayerVolumeMic) && fInputInfo[eiMic].Enabled;
  const float volume = duck ? static_cast<float>(DBToLinear(fDuckLevel)) : 1.0f;
  for (auto input : kPlayerInputs) {
    const uint32_t channel = fInputInfo[input].Channel;
    if (iSlide)
      audio::ChannelSlideAttribute(channel, audio::ATTRIB_VOL, volume, static_cast<audio::DWORD>(fDuckSpeed));
    else
      audio::ChannelSetAttribute(channel, audio::ATTRIB_VOL, volume);
  }
}

void TBassStreamingEncoder::SetDuckLevel(int iValue) {
  TUpdateScope update(*this);
  if (fDuckLevel != iValue) {
    fDuckLevel = iValue;
    fChanged |= cdEncoderSettings;
    if (fInputInfo[eiMic].Enabled && fOptions.Contains(eoDuckPlayerVolumeMic)) ApplyDuckVolume(false);
  }
  update.End();
}

void TBassStreamingEncoder::SetSilenceLevel(int iValue) {
  TUpdateScope update(*this);
  if (fSilenceLevel != iValue) {
    fSilenceLevel = iValue;
    // The detector loads this atomic for each block, so the level changes without stopping the
    // sound.
    fSilenceInfo.Threshold = static_cast<float>(DBToLinear(iValue));
    fChanged |= cdEncoderSettings;
  }
  update.End();
}

bool TBassStreamingEncoder::GetInputEnabled(TEncoderInput iInput) {
  TReadScope read(*this);
  return fInputInfo[static_cast<size_t>(iInput)].Enabled;
}

// The order counts for the microphone: the flag is set, UpdateChain brings back the full chain,
// and then the recording starts. Started first, it would play into a mixer that the collapsed
// chain does not read. Switching off leaves the chain to DoUpdate, by way of cdEncoderSettings.
void TBassStreamingEncoder::SetInputEnabled(TEncoderInput iInput, bool iValue) {
  TUpdateScope update(*this);
  auto& input = fInputInfo[static_cast<size_t>(iInput)];
  if (input.Enabled != iValue) {
    input.Enabled = iValue;
    // A microphone switched on is heard through the full chain from its first block.
    if (iValue) UpdateChain();
    if (input.Source) {
      if (iValue)
        input.Source->Start();
      else
        input.Source->Stop();
    }
    if (iInput == eiMic && fOptions.Contains(eoDuckPlayerVolumeMic)) ApplyDuckVolume(true);
    fChanged |= cdEncoderSettings;
    NotifyObserversData(MSG_ENCODER_INPUTTOGGLE, MakeVariantArray({static_cast<int>(iInput), iValue}));
  }
  update.End();
}

// Only the tap's volume changes; the tap itself goes on reading, so switching back on plays the
// present sound. Without a tap the flag is kept, and UpdateLocalOutput applies it to the next one.
void TBassStreamingEncoder::SetLocalOutputEnabled(bool iValue) {
  TUpdateScope update(*this);
  if (fLocalOutputEnabled != iValue) {
    fLocalOutputEnabled = iValue;
    if (fPlaybackChannel) audio::ChannelSetAttribute(fPlaybackChannel, audio::ATTRIB_VOL, iValue ? 1.0f : 0.0f);
    fChanged |= cdEncoderSettings;
  }
  update.End();
}

void TBassStreamingEncoder::SetOptions(TEncoderOptions iValue) {
  TUpdateScope update(*this);
  if (!(fOptions == iValue)) {
    // Both differences are taken against the old options, so they must be worked out before the
    // assignment.
    const bool duckChanged = fOptions.Contains(eoDuckPlayerVolumeMic) != iValue.Contains(eoDuckPlayerVolumeMic);
    const bool tapChanged = fOptions.Contains(eoNoMicPlayback) != iValue.Contains(eoNoMicPlayback) ||
                            fOptions.Contains(eoPreDSPPlayback) != iValue.Contains(eoPreDSPPlayback);
    fOptions = iValue;
    if (duckChanged && fInputInfo[eiMic].Enabled) ApplyDuckVolume(false);
    fChanged |= cdEncoderSettings | (tapChanged ? cdEncoderLocalOutputTap : 0);
  }
  update.End();
}

// True when the node "Encoder" leads to a real device. A node that cannot be resolved throws,
// which counts as unheard.
bool TBassStreamingEncoder::IsLocalOutputHeard() {
  if (!fPlaybackMixer) return false;
  try {
    auto routing = Instance().GetPlaybackRouting();
    auto device = routing ? routing->GetPlaybackDevice("Encoder") : nullptr;
    return device && device->GetID() != NOAUDIO_DEVICE_ID;
  } catch (const std::exception&) {
    return false;
  }
}

// Does nothing when both tap options are the same as last time and a tap exists exactly when it is
// heard. iForce skips this test.
void TBassStreamingEncoder::UpdateLocalOutput(bool iForce) {
  const bool noMic = fOptions.Contains(eoNoMicPlayback);
  const bool preDSP = fOptions.Contains(eoPreDSPPlayback);
  const bool heard = IsLocalOutputHeard();
  if (!iForce && noMic == fLastPlaybackOptions.Contains(eoNoMicPlayback) &&
      preDSP == fLastPlaybackOptions.Contains(eoPreDSPPlayback) && heard == (fPlaybackChannel != 0))
    return;
  if (fPlaybackChannel) audio::StreamFree(fPlaybackChannel);
  fPlaybackChannel = 0;
  fLastPlaybackOptions = fOptions;
  // On the silent device nobody hears it: no tap (the routing may change that).
  if (!heard) return;
  // eoNoMicPlayback wins when both options are set: the players' mixer lies before the microphone
  // and before the pre-DSP mixer.
  const TEncoderMixer source = noMic ? emPlayerLine : preDSP ? emMasterPreDSP : emMaster;
  // A slave split takes only what other readers have already drawn from the mixer, so the local
  // output does not drive the encoder's clock.
  fPlaybackChannel = audio::SplitStreamCreate(fMixers[source].Channel, audio::STREAM_DECODE | audio::SPLIT_SLAVE,
                                              nullptr);
  audio::MixerStreamAddChannel(fPlaybackMixer->GetHandle(), fPlaybackChannel, audio::MIXER_CHAN_DOWNMIX);
  // Starts at the newest sound rather than at what the split found buffered.
  audio::SplitStreamReset(fPlaybackChannel);
  audio::ChannelSetAttribute(fPlaybackChannel, audio::ATTRIB_VOL, fLocalOutputEnabled ? 1.0f : 0.0f);
}

// ---------------------------------------------------------------- state

void TBassStreamingEncoder::Connect(bool) {
  TUpdateScope update(*this);
  // Only a real change of state goes on to the station. That ends the circle when both link
  // options are on: going on air calls Connect, which sets the station on air, and a message from
  // that finds esConnected and does nothing more.
  const bool changed = fState == esDisconnected;
  if (changed) {
    fConnections->SetActive(true);
    fState = esConnected;
    fChanged |= cdEncoderState;
  }
  update.End();
  if (changed && GetOptions().Contains(eoLinkOnAirReverse))
    StreamingEncoderFollowOnAir(Instance(), true);
}

void TBassStreamingEncoder::Disconnect() {
  TUpdateScope update(*this);
  // Called again while disconnected, as at destruction after a shutdown, this does nothing.
  const bool changed = fState == esConnected;
  if (changed) {
    fConnections->SetActive(false);
    fState = esDisconnected;
    fChanged |= cdEncoderState;
  }
  update.End();
  if (changed && GetOptions().Contains(eoLinkOnAirReverse))
    StreamingEncoderFollowOnAir(Instance(), false);
}

IEncoderConnectionListPtr TBassStreamingEncoder::GetConnections() { return fConnections; }

void TBassStreamingEncoder::UpdateListeners() {
  int total = 0;
  for (int i = 0; i < fConnections->GetCount(); ++i) total += fConnections->GetItem(i)->GetListeners();
  fCurrentListeners = total;
  if (auto engine = std::dynamic_pointer_cast<ILogicEngine>(Instance().GetLogicEngine()))
    engine->SetParameterValue("Encoder/Listeners", TParameterValue(total));
}

// Answers at the first route found into the encoder, from an output or a recording. oDefaultDevice
// is filled only when no output leads here, and stays as given when "Default" cannot be resolved.
bool TBassStreamingEncoder::IsFed(std::string& oDefaultDevice) {
  if (auto routing = Instance().GetPlaybackRouting()) {
    for (const TAudioRoutingNode& node : routing->GetNodes()) {
      // The local output's own node cannot be routed into the encoder.
      if (std::find(node.BlockClasses.begin(), node.BlockClasses.end(), kEncoderDeviceClass) != node.BlockClasses.end())
        continue;
      try {
        if (auto device = routing->GetPlaybackDevice(node.NodeID); device && device->GetDeviceClass() == kEncoderDeviceClass)
          return true;
      } catch (const std::exception&) {
        // a node whose chain of defaults is broken feeds nothing
      }
    }
    try {
      if (auto device = routing->GetPlaybackDevice("Default")) oDefaultDevice = device->GetID();
    } catch (const std::exception&) {
    }
  }
  if (auto routing = Instance().GetRecordRouting())
    for (auto input : {eiMic, eiLine, eiAux}) {
      try {
        if (auto device = routing->GetRecordDevice("Encoder_" + StreamingEncoderKey(input));
            device && device->GetID() != NOAUDIO_DEVICE_ID)
          return true;
      } catch (const std::exception&) {
      }
    }
  return false;
}

// Says at start-up why nothing may be heard: a line for each connection, then one warning when at
// least one is enabled but no output or recording is routed into the encoder.
void TBassStreamingEncoder::ReportStart() {
  ISystemLogPtr log = Instance().GetSystemLog();
  if (!log) return;
  const std::filesystem::path config = GetConfigFolder(Instance());
  std::vector<std::string> enabled;
  const bool connected = GetState() == esConnected;
  for (int i = 0; i < fConnections->GetCount(); ++i) {
    auto connection = fConnections->GetItem(i);
    const std::string name = "Encoder connection " + std::to_string(i + 1) + " \"" + connection->GetCaption() + "\"";
    if (!connection->GetEnabled()) {
      log->Log(lcInfo, name + ": disabled (\"ENCODER CONNECTION " + std::to_string(i + 1) + " ON\" enables it)");
      continue;
    }
    enabled.push_back(name);
    if (connected) {
      log->Log(lcInfo, name + ": " + StreamingEncoderStateText(connection->GetState()));
    } else {
      log->Log(lcWarning, name + ": not connected; the encoder connects on the command \"ENCODER CONNECT\", or "
                                 "whenever the station goes on air with LinkOnAir=on in [Options] of " +
                                 (config / "encoder.ini").string());
    }
  }
  std::string defaultDevice;
  if (enabled.empty() || IsFed(defaultDevice)) return;
  std::string names;
  for (const auto& name : enabled) names += (names.empty() ? "" : ", ") + name;
  // With a sound device, the encoder's output takes it over.
  const bool device = !defaultDevice.empty() && defaultDevice != NOAUDIO_DEVICE_ID;
  log->Log(lcWarning, "Encoder: no output plays into the encoder, so " + names +
                          (enabled.size() == 1 ? " streams" : " stream") + " silence: " +
                          (device ? "to play on " + defaultDevice + " and stream at once, set Default=Encoder and Encoder=" +
                                        defaultDevice
                                  : "set Default=Encoder") +
                          " in [Playback] of " + (config / "devices.ini").string());
}

void TBassStreamingEncoder::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_INSTANCE_ONAIRCHANGE:
      if (fOptions.Contains(eoLinkOnAir) && iMessage.Data) {
        if (iMessage.DataAt(0).AsBoolean())
          Connect(true);
        else
          Disconnect();
      }
      break;
    case MSG_INSTANCE_STARTUP:
      ReportStart();
      break;
    case MSG_INSTANCE_SHUTDOWN:
      Disconnect();
      break;
    case MSG_INSTANCE_PFLON:
      if (fOptions.Contains(eoPFLMute)) SetLocalOutputEnabled(false);
      break;
    case MSG_INSTANCE_PFLOFF:
      if (fOptions.Contains(eoPFLMute)) SetLocalOutputEnabled(true);
      break;
    case MSG_AUDIOROUTING_CHANGE:
      fChanged |= cdEncoderRouting;
      break;
    case MSG_MIXER_ACTIVE:
    case MSG_MIXER_INACTIVE:
      if (iMessage.Sender == fInputInfo[eiHighPriority].AudioSink->GetObjectID()) {
        // While the high-priority input plays, the players and the microphone fade to silence, and
        // they come back when it ends. The full chain must be in place before the slide, because
        // the collapsed one does not read the split whose volume moves.
        fPlayerLineMicMuted = iMessage.MessageType == MSG_MIXER_ACTIVE;
        // The fade runs on the full chain; it collapses again once the fade back has ended.
        if (fPlayerLineMicMuted) UpdateChain();
        audio::ChannelSlideAttribute(fMixers[emPlayerLineMic].PullChannel, audio::ATTRIB_VOL,
                                     fPlayerLineMicMuted ? 0.0f : 1.0f,
                                     static_cast<audio::DWORD>(fHighPriorityFadeDuration));
        // With 200 ms the first look comes after 220 ms; a look before the slide has ended would
        // find the full chain still needed.
        if (!fPlayerLineMicMuted)
          PostMessageDelayedData(GetMessageHandle(), static_cast<uint32_t>(std::max(fHighPriorityFadeDuration, 0)) + 20,
                                 MSG_TIMER, nullptr);
      }
      break;
    case MSG_TIMER:
      // A timer that arrives after the input has become active again changes nothing:
      // fPlayerLineMicMuted keeps the full chain, and no further timer is posted.
      UpdateChain();
      // The fade back ends with the block that renders its last part, which
      // an output that renders in long steps reaches after the fade's time:
      // look again until the slide has ended, so that the chain collapses.
      if (!fPlayerLineMicMuted && audio::ChannelIsSliding(fMixers[emPlayerLineMic].PullChannel, audio::ATTRIB_VOL))
        PostMessageDelayedData(GetMessageHandle(), kFadeBackRecheckMs, MSG_TIMER, nullptr);
      break;
    case MSG_ENCODERCONNECTIONLIST_CHANGE:
    case MSG_ENCODERCONNECTIONLIST_ITEMCHANGE:
      fChanged |= cdEncoderListeners;
      UpdateListeners();
      break;
    default:
      break;
  }
}

// The tap comes before the chain, as UpdateChain looks at fPlaybackChannel to see whether the
// earlier mixers are tapped.
void TBassStreamingEncoder::DoUpdate() {
  TUpdateObject::DoUpdate();
  if (fChanged & (cdEncoderLocalOutputTap | cdEncoderRouting)) UpdateLocalOutput(false);
  if (fChanged & cdEncoderRouting) UpdateRecordInputs();
  if (fChanged & (cdEncoderLocalOutputTap | cdEncoderSettings)) UpdateChain();
}

// The handlers capture no encoder but get it as a parameter, so the set is tied to no particular
// one.
TCommandSet TBassStreamingEncoder::CommandSet() {
  using TEncoder = TBassStreamingEncoder;
  TCommandSetBuilder<TEncoder> set("ENCODER");
  set.Verb("ENCODER LOCALOUTPUT ON", [](TEncoder& e, const TCommandCall&) { e.SetLocalOutputEnabled(true); })
      .WithHelp("Switches the local output on");
  set.Verb("ENCODER LOCALOUTPUT OFF", [](TEncoder& e, const TCommandCall&) { e.SetLocalOutputEnabled(false); })
      .WithHelp("Switches the local output off");
  set.Verb("ENCODER LOCALOUTPUT ON/OFF",
           [](TEncoder& e, const TCommandCall&) { e.SetLocalOutputEnabled(!e.GetLocalOutputEnabled()); })
      .WithHelp("Switches the local output over");
  set.Verb("ENCODER CONNECT", [](TEncoder& e, const TCommandCall&) { e.Connect(true); })
      .WithHelp("Connects the encoder's connections");
  set.Verb("ENCODER DISCONNECT", [](TEncoder& e, const TCommandCall&) { e.Disconnect(); })
      .WithHelp("Disconnects the encoder's connections");
  set.Verb("ENCODER CONNECT/DISCONNECT", [](TEncoder& e, const TCommandCall&) {
       if (e.GetState() == esConnected)
         e.Disconnect();
       else
         e.Connect(true);
     }).WithHelp("Disconnects the encoder when it is connected, else connects it");
  for (int i = 0; i < ENCODER_INPUT_COUNT; ++i) {
    const auto input = static_cast<TEncoderInput>(i);
    const std::string prefix = "ENCODER INPUT " + UpperCaseASCII(StreamingEncoderKey(input)) + " ";
    set.Verb(prefix + "ON", [input](TEncoder& e, const TCommandCall&) { e.SetInputEnabled(input, true); })
        .WithHelp("Switches the input on");
    set.Verb(prefix + "OFF", [input](TEncoder& e, const TCommandCall&) { e.SetInputEnabled(input, false); })
        .WithHelp("Switches the input off");
    set.Verb(prefix + "ON/OFF",
             [input](TEncoder& e, const TCommandCall&) { e.SetInputEnabled(input, !e.GetInputEnabled(input)); })
        .WithHelp("Switches the input over");
  }
  // Not offered to pickers, as the command list gives them.
  set.Verb("ENCODER CONNECTION", TCommandShape::Pattern(R"((\d+) (ON|OFF|ON/OFF))", "<connection> ON|OFF|ON/OFF"),
           [](TEncoder& e, const TCommandCall& iCall) {
             // A number outside the list switches nothing: the caller hears why.
             const std::string& digits = iCall.Group(0);
             const int count = e.fConnections->GetCount();
             // Ten digits or more could overflow stoi, so they count as 0 and are refused like any
             // number outside 1 to count. With 3 connections "2" switches item 1, while "0" and
             // "4" throw.
             const int number = digits.size() < 10 ? std::stoi(digits) : 0;
             if (number < 1 || number > count)
               throw EMessage("There is no encoder connection " + digits + ": the encoder has " +
                              std::to_string(count) + (count == 1 ? " connection" : " connections"));
             auto connection = e.fConnections->GetItem(number - 1);
             const std::string& how = iCall.Group(1);
             connection->SetEnabled(how == "ON/OFF" ? !connection->GetEnabled() : how == "ON");
           })
      .Unlisted()
      .WithHelp("Switches the connection with this number, counted from 1, on, off or over", "1 ON");
  return set.Build();
}

// ---------------------------------------------------------------- faces of the graph

uint32_t TBassStreamingEncoder::GetMixerChannel(TEncoderMixer iMixer) {
  // The caller may read the mixer at any time, so it has to stay filled from now on. The
  // constructor uses fMixers directly and so leaves the chain free to collapse.
  KeepFullChain(iMixer);
  return fMixers[iMixer].Channel;
}
IAudioSinkPtr TBassStreamingEncoder::GetMixerAudioSink(TEncoderMixer iMixer) {
  KeepFullChain(iMixer);
  return fMixers[iMixer].AudioSink;
}

// Ends the collapsed chain for good when a mixer before the master is handed out, as UpdateChain
// never clears fFullChainKept. The master is filled either way and needs no such mark. Both fields
// change under fChainMutex, so an UpdateChain running at the same time cannot collapse the chain
// again.
void TBassStreamingEncoder::KeepFullChain(TEncoderMixer iMixer) {
  if (iMixer == emMaster) return;
  std::lock_guard lock(fChainMutex);
  fFullChainKept = true;
  fChain.Collapsed = false;
}

// Decides whether the two mixers between the players' mixer and the master can be skipped. They
// can while they would add nothing but the high-priority input: microphone off, fade at full
// volume, no local tap before the master, no plug-ins on them, and neither of them handed out.
void TBassStreamingEncoder::UpdateChain() {
  TReadScope read(*this);
  const uint32_t fadePull = fMixers[emPlayerLineMic].PullChannel;
  float fadeVolume = 0;
  // A volume that cannot be read counts as faded, and so does a slide that happens to stand at 1.
  const bool faded = fPlayerLineMicMuted || audio::ChannelIsSliding(fadePull, audio::ATTRIB_VOL) ||
                     !audio::ChannelGetAttribute(fadePull, audio::ATTRIB_VOL, &fadeVolume) || fadeVolume != 1.0f;
  // The local output reads the players' or the pre-DSP mixer through their splits.
  const bool tapped = fPlaybackChannel != 0 && (fOptions.Contains(eoPreDSPPlayback) || fOptions.Contains(eoNoMicPlayback));
  // Plug-ins on emPlayerLine and emMaster run in either form, so only the chains of the two
  // skipped mixers count.
  const bool plugins = fMixers[emPlayerLineMic].DSPPlugins->GetCount() > 0 ||
                       fMixers[emMasterPreDSP].DSPPlugins->GetCount() > 0;
  const bool full = fInputInfo[eiMic].Enabled || faded || tapped || plugins || fChain.HighPriority == 0;
  std::lock_guard lock(fChainMutex);
  fChain.Collapsed.store(!full && !fFullChainKept && fChainChannel != 0, std::memory_order_release);
}

// Feeds the master. In the full form it passes on the pre-DSP mixer's split; collapsed, it adds
// the players' mixer and the high-priority input itself and leaves the mixers between them
// unrendered.
audio::DWORD TBassStreamingEncoder::ChainProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& chain = *static_cast<TChainInfo*>(iUser);
  auto* out = static_cast<float*>(iBuffer);
  const auto frameBytes = static_cast<audio::DWORD>(sizeof(float)) * static_cast<audio::DWORD>(chain.Channels);
  // Whole frames only. With 2 channels a frame has 8 bytes, so a request for 1030 bytes yields
  // 1024.
  const audio::DWORD length = iLength - iLength % frameBytes;
  if (!chain.Collapsed.load(std::memory_order_acquire)) return StreamingEncoderData(chain.Full, out, length);
  // As the two mixers add: the players' part (silence where it gave less), then the high-priority input's;
  // silence is not added.
  bool silent = false;
  audio::DWORD got = StreamingEncoderSum(chain.PlayerLine, out, length, silent);
  if (silent) got = 0;
  // A short read leaves the rest of the buffer unset; with got = 0 the whole of it becomes zeros,
  // ready for the addition below.
  std::fill(out + got / sizeof(float), out + length / sizeof(float), 0.0f);
  const auto block = static_cast<audio::DWORD>(chain.Scratch.size() * sizeof(float));
  for (audio::DWORD done = 0; done < length; done += block) {
    // Scratch holds one block, so longer requests go in steps: 2500 frames are read as 1024, 1024
    // and 452.
    const audio::DWORD n = StreamingEncoderSum(chain.HighPriority, chain.Scratch.data(), std::min(block, length - done), silent);
    if (silent) continue;
    float* to = out + done / sizeof(float);
    for (size_t i = 0; i < n / sizeof(float); ++i) to[i] += chain.Scratch[i];
  }
  // The full length, even when both sources gave nothing: the master gets silence and not a stall.
  return length;
}
// Whoever gets the sink may read the bus at any time, so the main bus leaves its direct mode first
// and the bus is pulled from now on. ReadByOutsider lets this and GetBusDSPPlugins together add
// one user at most; neither takes it back.
IAudioSinkPtr TBassStreamingEncoder::GetBusAudioSink(TEncoderBus iBus) {
  if (iBus == ebMain) EndMainBusDirect();
  auto& bus = fBusInfo[iBus];
  if (bus.Use && !bus.ReadByOutsider.exchange(true)) bus.Use->AddBusUser();
  return bus.AudioSink;
}

void TBassStreamingEncoder::SetBusPulled(TEncoderBus iBus, bool iPulled) {
  const auto& bus = fBusInfo[iBus];
  auto& pulled = fPull.Busses[iBus];
  if (!iPulled) {
    pulled = 0;
    return;
  }
  if (pulled != 0 || (iBus == ebMain && fMainBusDirect)) return;
  // The master went on without this bus: take it up at the newest audio, not where it stopped.
  audio::SplitStreamReset(bus.MasterSplit);
  // Set last: from here on PullProc may read the bus, which must then be at its new position.
  pulled = bus.PullChannel;
}

// Moves the main bus from direct mode to real mixing while streams run: the taps on the master are
// collected, the bus is placed where the foremost of them stands, and they go on from the bus. A
// later call finds fMainBusDirect false and does nothing; fTapMoveMutex keeps two first calls
// apart.
void TBassStreamingEncoder::EndMainBusDirect() {
  std::lock_guard lock(fTapMoveMutex);
  if (!fMainBusDirect || !fConnections) return;
  auto& bus = fBusInfo[ebMain];
  const uint32_t master = fMixers[emMaster].Channel;
  std::vector<std::shared_ptr<TBaseEncoderConnection>> moving;
  for (int i = 0; i < fConnections->GetCount(); ++i)
    if (auto connection = std::dynamic_pointer_cast<TBaseEncoderConnection>(fConnections->GetItem(i));
        connection && connection->GetTapSource() == master)
      moving.push_back(connection);
  // Taps made from now on split the bus.
  bus.Use->SetTapChannel(bus.Channel);
  // Cleared before WithUsers, where SetBusPulled would otherwise refuse the main bus.
  fMainBusDirect = false;
  // The bus takes up the master where the tap that read furthest stopped:
  // that one goes on without a gap. Another one stalled (an encoder
  // starting) skips what it had not read yet rather than anyone hearing a
  // stretch twice.
  int64_t backlog = -1;
  uint32_t furthest = 0;
  for (const auto& connection : moving) {
    // This is what the tap has not read yet, so less means further ahead. With 4096 and 20480
    // bytes open, the first tap sets the position and the second skips 16384.
    const int64_t mine = connection->BeginTapMove();
    if (mine >= 0 && (backlog < 0 || mine < backlog)) {
      backlog = mine;
      furthest = connection->GetSplitter();
    }
  }
  // The bus is not mixed yet: the new splits start at its next frame.
  for (const auto& connection : moving) connection->PrepareTapMove(bus.Channel);
  // The count cannot change inside, as AddBusUser and RemoveBusUser take the same lock. Without
  // users the bus stays unpulled until the first one comes; without a tap to follow it starts at
  // the newest audio.
  bus.Use->WithUsers([&](int iUsers) {
    if (iUsers == 0) return;
    if (furthest == 0) {
      SetBusPulled(ebMain, true);
      return;
    }
    // The master may move on meanwhile: the position holds once the backlog
    // read before and after it is the same.
    for (;;) {
      // If the master adds 2048 bytes after a reset at 4096, the second reading gives 6144, and
      // the reset is done again with that.
      audio::SplitStreamResetEx(bus.MasterSplit, static_cast<audio::DWORD>(backlog));
      const auto again = static_cast<int64_t>(audio::SplitStreamGetAvailable(furthest));
      if (again == backlog) break;
      backlog = again;
    }
    // Not through SetBusPulled, which would reset MasterSplit and lose the position just found.
    fPull.Busses[ebMain] = bus.PullChannel;
  });
  for (const auto& connection : moving) connection->EndTapMove();
}

// The sound read lands in Scratch and is dropped: the reading itself makes the mixers render and
// fills the splits that taps and busses take from.
audio::DWORD TBassStreamingEncoder::PullProc(audio::HSTREAM, void*, audio::DWORD iLength, void* iUser) {
  auto& pull = *static_cast<TPullInfo*>(iUser);
  // 8192 bytes on 2 channels are 8192 / 4 / 2 = 1024 frames. The master and the busses are read
  // for the same number of frames, so a stereo bus takes fewer bytes than an 8-channel master but
  // keeps step with it.
  const size_t frames = iLength / sizeof(float) / static_cast<size_t>(pull.Channels);
  // The master first: the busses read what it has just made.
  auto read = [&](uint32_t iChannel, int iChannels) {
    const size_t block = pull.Scratch.size() / static_cast<size_t>(iChannels);
    for (size_t done = 0; done < frames; done += block) {
      const auto bytes = static_cast<audio::DWORD>(std::min(block, frames - done) * static_cast<size_t>(iChannels) *
                                                   sizeof(float));
      StreamingEncoderData(iChannel, pull.Scratch.data(), bytes);
    }
  };
  read(pull.Master, pull.Channels);
  for (size_t b = 0; b < pull.Busses.size(); ++b)
    if (const uint32_t bus = pull.Busses[b].load(std::memory_order_acquire)) read(bus, pull.BusChannels[b]);
  // No bytes for the silent mixer, and no end flag either, so it can keep asking.
  return 0;
}

// ---------------------------------------------------------------- TEncoderBusMixer

TEncoderBusMixer::TEncoderBusMixer(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel,
                                   std::function<void(bool)> iSetPulled)
    : TBassMixer(iInstance, iRegionCount, iChannel), fSetPulled(std::move(iSetPulled)), fTapChannel(iChannel) {}

// The lock is held during the callback too, so pull and count cannot drift apart when one user
// comes as another goes.
void TEncoderBusMixer::AddBusUser() {
  std::lock_guard lock(fUseMutex);
  if (fUsers++ == 0 && fSetPulled) fSetPulled(true);
}

void TEncoderBusMixer::RemoveBusUser() {
  std::lock_guard lock(fUseMutex);
  // A surplus call leaves the count at 0 instead of going negative, which would hide the next
  // first user.
  if (fUsers > 0 && --fUsers == 0 && fSetPulled) fSetPulled(false);
}

void TEncoderBusMixer::WithUsers(const std::function<void(int)>& iAction) {
  std::lock_guard lock(fUseMutex);
  iAction(fUsers);
}

// Waits for a callback that is running; after it users are still counted but no longer reach the
// encoder.
void TEncoderBusMixer::Detach() {
  std::lock_guard lock(fUseMutex);
  fSetPulled = nullptr;
}

ILevelInfoPtr TBassStreamingEncoder::GetMixerLevelInfo(TEncoderMixer iMixer) {
  KeepFullChain(iMixer);
  return CreateInstanceObject<TBassLevelInfo>(Instance(), fMixers[iMixer].Channel, -999);
}

ILevelInfoPtr TBassStreamingEncoder::GetInputLevelInfo(TEncoderInput iInput) {
  const uint32_t channel = fInputInfo[static_cast<size_t>(iInput)].Channel;
  return channel ? CreateInstanceObject<TBassLevelInfo>(Instance(), channel, -999) : nullptr;
}

IDSPPluginListPtr TBassStreamingEncoder::GetMixerDSPPlugins(TEncoderMixer iMixer) {
  KeepFullChain(iMixer);  // plug-ins may be added to it from now on
  return fMixers[iMixer].DSPPlugins;
}
IDSPPluginListPtr TBassStreamingEncoder::GetBusDSPPlugins(TEncoderBus iBus) {
  // Plug-ins added to the chain must run, used or not.
  if (iBus == ebMain) EndMainBusDirect();
  auto& bus = fBusInfo[iBus];
  if (bus.Use && !bus.ReadByOutsider.exchange(true)) bus.Use->AddBusUser();
  return bus.DSPPlugins;
}
IDSPPluginListPtr TBassStreamingEncoder::GetInputDSPPlugins(TEncoderInput iInput) {
  return fInputInfo[static_cast<size_t>(iInput)].DSPPlugins;
}
IAudioSinkProviderPtr TBassStreamingEncoder::GetInputAudioSinkProvider(TEncoderInput iInput) {
  return StreamingEncoderIsMixerInput(iInput) ? fInputInfo[static_cast<size_t>(iInput)].AudioSinkProvider : nullptr;
}
IAudioSinkPtr TBassStreamingEncoder::GetInputMixer(TEncoderInput iInput) {
  return fInputInfo[static_cast<size_t>(iInput)].AudioSink;
}

bool TBassStreamingEncoder::IsInputMuted(TEncoderInput iInput) {
  switch (iInput) {
    case eiPlayer:
    case eiSecondary:
    case eiMic:
    case eiLine:
    case eiAux:
      return ReadField(fPlayerLineMicMuted);
    default:
      return false;
  }
}

// Needs no KeepFullChain: that happens once a recorder calls AcquireRecordDevice.
IRecordDeviceAccessPtr TBassStreamingEncoder::GetRecordDeviceAccess(TEncoderMixer iMixer) {
  return fMixers[iMixer].RecordDeviceAccess;
}

// Runs for each block of the master. Frames is the running end of the sound, LastOverFrame the end
// of the last block with a sample over the threshold; their difference is the silence so far.
void TBassStreamingEncoder::SilenceDetectorProc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength,
                                                void* iUser) {
  auto& info = *static_cast<TSilenceInfo*>(iUser);
  const auto* samples = static_cast<const float*>(iBuffer);
  const size_t frames = iLength / sizeof(float) / static_cast<size_t>(info.Channels);
  if (frames == 0) return;  // not a whole frame: nothing to judge
  const size_t count = frames * static_cast<size_t>(info.Channels);
  // One sample over the threshold decides: music is judged by its first few.
  const float threshold = info.Threshold.load(std::memory_order_relaxed);
  bool over = false;
  for (size_t i = 0; i < count && !over; ++i) over = std::fabs(samples[i]) > threshold;
  const int64_t end = info.Frames.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed) +
                      static_cast<int64_t>(frames);
  if (over) info.LastOverFrame.store(end, std::memory_order_relaxed);
}

// In seconds, in steps of whole blocks. At 48000 Hz, with 144480 frames made and the last loud
// block ending at 48480, it gives 96000 / 48000 = 2.0.
TTimeValue TBassStreamingEncoder::GetSilenceDuration() {
  const int64_t frames = fSilenceInfo.Frames.load() - fSilenceInfo.LastOverFrame.load();
  return static_cast<double>(frames) / std::max(fSamplerate, 1);
}

}  // namespace skarvel
