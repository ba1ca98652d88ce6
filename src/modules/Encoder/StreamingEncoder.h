#pragma once
// The instance's streaming encoder: a small mixing desk of decoding float
// mixers. Player inputs, aux (and line) sum into Player + Line, the
// microphone joins in Player + Line + Mic, the high-priority input in
// Master (Pre-DSP), and Master taps that; five busses (the main bus and four
// stereo mixes, each folding its chosen regions to two channels) tap the
// master and feed the connections. The silent no-audio mixer pulls the whole
// graph in real time. The encoder ducks the players while the microphone is
// on, fades everything but the high-priority input while that plays, measures
// silence on the master and runs the "ENCODER" text commands.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class TEncoderConnectionList;

inline constexpr int ENCODER_MIXER_COUNT = 4;
inline constexpr int ENCODER_STEREO_MIX_COUNT = 4;

// An encoder bus as connections see it. The no-audio device pulls it (and
// so mixes it) only while a connection taps it, an outside reader asked for
// it or its DSP chain has plug-ins; an idle stereo mix costs nothing.
class TEncoderBusMixer final : public TBassMixer, public IEncoderBusUse {
  SKARVEL_CLASS(TEncoderBusMixer, TBassMixer)

public:
  // iSetPulled(true) starts the pull, iSetPulled(false) ends it.
  TEncoderBusMixer(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel,
                   std::function<void(bool)> iSetPulled);
  void AddBusUser() override;
  void RemoveBusUser() override;
  uint32_t GetTapChannel() override { return fTapChannel.load(); }
  void SetTapChannel(uint32_t iChannel) { fTapChannel.store(iChannel); }
  // Runs iAction with the count of users, which stays as it is meanwhile.
  void WithUsers(const std::function<void(int)>& iAction);
  // The encoder goes: later counts change nothing.
  void Detach();

private:
  std::mutex fUseMutex;
  int fUsers = 0;
  std::function<void(bool)> fSetPulled;
  std::atomic<uint32_t> fTapChannel;
};

class TBassStreamingEncoder : public TUpdateObject, public virtual IBassStreamingEncoder {
  SKARVEL_CLASS(TBassStreamingEncoder, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d);
  // Reads the "encoder" settings and builds the graph; EBassAudio when a
  // mixer cannot be made.
  explicit TBassStreamingEncoder(IInstanceData& iInstance);
  ~TBassStreamingEncoder() override;
  void BeforeDestruction() override;

  int GetSamplerate() override { return ReadField(fSamplerate); }
  void SetSamplerate(int iValue) override { WriteFieldEx(fSamplerate, iValue, cdEncoderSettings); }
  int GetDuckLevel() override { return ReadField(fDuckLevel); }
  void SetDuckLevel(int iValue) override;
  int GetDuckSpeed() override { return ReadField(fDuckSpeed); }
  void SetDuckSpeed(int iValue) override { WriteFieldEx(fDuckSpeed, iValue, cdEncoderSettings); }
  int GetSilenceLevel() override { return ReadField(fSilenceLevel); }
  void SetSilenceLevel(int iValue) override;
  int GetHighPriorityFadeDuration() override { return ReadField(fHighPriorityFadeDuration); }
  void SetHighPriorityFadeDuration(int iValue) override {
    WriteFieldEx(fHighPriorityFadeDuration, iValue, cdEncoderSettings);
  }
  bool GetInputEnabled(TEncoderInput iInput) override;
  void SetInputEnabled(TEncoderInput iInput, bool iValue) override;
  bool GetLocalOutputEnabled() override { return ReadField(fLocalOutputEnabled); }
  void SetLocalOutputEnabled(bool iValue) override;
  TEncoderOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TEncoderOptions iValue) override;
  TEncoderState GetState() override { return ReadField(fState); }
  void Connect(bool iAsync) override;
  void Disconnect() override;
  IEncoderConnectionListPtr GetConnections() override;
  int GetChannelCount() override { return fChannelCount; }
  int GetEffectiveRegionCount() override { return fEffectiveRegionCount; }
  int GetRegionCount() override { return fRegionCount; }
  IAudioSinkPtr GetMixerAudioSink(TEncoderMixer iMixer) override;
  ILevelInfoPtr GetMixerLevelInfo(TEncoderMixer iMixer) override;
  ILevelInfoPtr GetInputLevelInfo(TEncoderInput iInput) override;
  IDSPPluginListPtr GetMixerDSPPlugins(TEncoderMixer iMixer) override;
  IDSPPluginListPtr GetBusDSPPlugins(TEncoderBus iBus) override;
  IDSPPluginListPtr GetInputDSPPlugins(TEncoderInput iInput) override;
  IAudioSinkProviderPtr GetInputAudioSinkProvider(TEncoderInput iInput) override;
  IAudioSinkPtr GetInputMixer(TEncoderInput iInput) override;
  bool IsInputMuted(TEncoderInput iInput) override;
  IRecordDeviceAccessPtr GetRecordDeviceAccess(TEncoderMixer iMixer) override;
  int GetListeners() override { return ReadField(fCurrentListeners); }
  TTimeValue GetSilenceDuration() override;

  // Handing out a mixer's channel other than the master's keeps the full chain from then on.
  uint32_t GetMixerChannel(TEncoderMixer iMixer);
  // True while the master takes the players' mixer directly (see TChainInfo).
  bool IsChainCollapsed() const { return fChain.Collapsed.load(); }
  // The bus stays mixed from then on: the caller may read it without counting itself in.
  IAudioSinkPtr GetBusAudioSink(TEncoderBus iBus);
  // True while connections of the main bus tap the master itself.
  bool IsMainBusDirect() const { return fMainBusDirect.load(); }
  // The "ENCODER" commands, served by the encoder; the encoder module declares them.
  static TCommandSet CommandSet();

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoUpdate() override;

private:
  struct TMixerInfo {
    uint32_t Channel = 0;
    uint32_t PullChannel = 0;
    IRecordDeviceAccessPtr RecordDeviceAccess;
    IAudioSinkPtr AudioSink;
    IDSPPluginListPtr DSPPlugins;
  };
  struct TBusInfo {
    bool IsStereo = false;
    uint32_t Channel = 0;
    uint32_t MasterSplit = 0;
    uint32_t PullChannel = 0;
    IAudioSinkPtr AudioSink;
    std::shared_ptr<TEncoderBusMixer> Use;  // the same object as AudioSink
    std::atomic<bool> ReadByOutsider{false};
    IDSPPluginListPtr DSPPlugins;
  };
  struct TInputInfo {
    bool Enabled = false;
    IRecordDevicePtr LastDevice;  // record inputs: the device last resolved
    IAudioSourcePtr Source;       // record inputs: what records it
    IDSPPluginListPtr DSPPlugins;
    uint32_t Channel = 0;
    IAudioSinkPtr AudioSink;
    IAudioSinkProviderPtr AudioSinkProvider;
  };
  // Written by the mixing thread's detector, read by anyone; counted in
  // frames of the master, which the no-audio mixer pulls in real time, so
  // the mixing thread never reads the clock or takes a lock.
  struct TSilenceInfo {
    std::atomic<float> Threshold{0};
    std::atomic<int64_t> Frames{0};
    std::atomic<int64_t> LastOverFrame{0};
    int Channels = 2;
  };

  // The master's one source. While neither the microphone mixer nor the
  // high-priority mixer has anything of its own to add (no microphone
  // switched on, no high-priority fade, no plug-ins, no reader of either
  // mixer or of the players' mixer) their sum is the players' mixer plus
  // the high-priority input: the chain then renders those two itself, and
  // the two mixers and the three splits between the players and the master
  // are not rendered. The switch is taken at a block's edge on the mixing
  // thread, and both forms add in the same order, so the samples are the
  // same either way.
  struct TChainInfo {
    std::atomic<bool> Collapsed{false};
    uint32_t Full = 0;        // the high-priority mixer's pull: the whole chain
    uint32_t PlayerLine = 0;  // the players' mixer itself: its split is the full chain's
    uint32_t HighPriority = 0;
    int Channels = 2;
    std::vector<float> Scratch;
  };

  // What the no-audio device pulls of the encoder: the master and the busses
  // in use, read on its mixing thread into scratch space. It gives the
  // device nothing, so none of it is turned down and added to the device's
  // silence.
  struct TPullInfo {
    uint32_t Master = 0;  // the master's pull
    int Channels = 2;
    std::array<std::atomic<uint32_t>, ENCODER_BUS_COUNT> Busses{};  // a bus's pull while it is pulled, else 0
    std::array<int, ENCODER_BUS_COUNT> BusChannels{};
    std::vector<float> Scratch;
  };

  uint32_t CreateMixerStream(int iChannels);
  static audio::DWORD PullProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser);
  static audio::DWORD ChainProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser);
  // Collapses or expands the chain as its users ask; not from the mixing thread.
  void UpdateChain();
  // A mixer before the master is read from outside: the full chain for good.
  void KeepFullChain(TEncoderMixer iMixer);
  IAudioSinkPtr GetInputTarget(TEncoderInput iInput);
  void ApplyDuckVolume(bool iSlide);
  // Taps the master (or the mixer the options name) for the local output
  // while its routing node plays on a device that is heard.
  void UpdateLocalOutput(bool iForce);
  bool IsLocalOutputHeard();
  // Resolves the record inputs' routing nodes again and rebuilds the sources of those whose device changed.
  void UpdateRecordInputs();
  void UpdateListeners();
  // The start lines: each connection with its state, and a warning when
  // enabled connections would stream silence because nothing plays into
  // the encoder.
  void ReportStart();
  // Whether a playback output or a record input of the encoder is routed to
  // it; the device the station's default output plays on otherwise.
  bool IsFed(std::string& oDefaultDevice);
  void FreeGraph();
  // Adds or removes the bus's pull in the no-audio device.
  void SetBusPulled(TEncoderBus iBus, bool iPulled);
  // The main bus is read, fed or given plug-ins from outside: it is mixed
  // for good, and the connections tapping the master move onto it without
  // losing or repeating a frame.
  void EndMainBusDirect();
  static void SilenceDetectorProc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser);

  int fSamplerate = 44100;
  int fDuckLevel = -12;
  int fDuckSpeed = 200;
  int fSilenceLevel = -12;
  int fHighPriorityFadeDuration = 200;
  int fRegionCount = 0;
  std::array<TOrdinalSet, ENCODER_STEREO_MIX_COUNT> fStereoMixRegions;
  std::array<TMixerInfo, ENCODER_MIXER_COUNT> fMixers;
  std::array<TBusInfo, ENCODER_BUS_COUNT> fBusInfo;
  std::array<TInputInfo, ENCODER_INPUT_COUNT> fInputInfo;
  uint32_t fPlaybackChannel = 0;
  TEncoderState fState = esDisconnected;
  TEncoderOptions fLastPlaybackOptions;
  IAudioSinkPtr fNoAudioSink;
  bool fPlayerLineMicMuted = false;
  bool fLineIsHighPriority = false;
  bool fLocalOutputEnabled = true;
  TEncoderOptions fOptions;
  std::shared_ptr<TEncoderConnectionList> fConnections;
  TSilenceInfo fSilenceInfo;
  audio::HDSP fSilenceDSP = 0;
  int fChannelCount = 2;
  int fEffectiveRegionCount = 1;
  IAudioSinkPtr fPlaybackMixer;
  int fCurrentListeners = 0;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  TChainInfo fChain;
  TPullInfo fPull;
  uint32_t fPullChannel = 0;
  uint32_t fChainChannel = 0;
  std::mutex fChainMutex;  // orders the chain's decisions
  bool fFullChainKept = false;
  // While the main bus has no plug-ins and nobody else reads or feeds it, it
  // would only copy the master: its connections tap the master, and the bus
  // is not mixed.
  std::atomic<bool> fMainBusDirect{false};
  std::mutex fTapMoveMutex;
};

}  // namespace skarvel
