#pragma once
// The streaming encoder as the rest of the program reaches it: the mixing
// desk with its five busses, its connection list and the connections that
// carry a bus to a server, a file or a device. The encoder module implements
// them; actions, the REST plug-in and scripts find the encoder through the
// module list (IEncoderModule).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Guid.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

class IAudioSink;
using IAudioSinkPtr = std::shared_ptr<IAudioSink>;
class ILevelInfo;
using ILevelInfoPtr = std::shared_ptr<ILevelInfo>;
class IDSPPluginList;
using IDSPPluginListPtr = std::shared_ptr<IDSPPluginList>;
class IAudioSinkProvider;
using IAudioSinkProviderPtr = std::shared_ptr<IAudioSinkProvider>;
class IRecordDeviceAccess;
using IRecordDeviceAccessPtr = std::shared_ptr<IRecordDeviceAccess>;

// ---------------------------------------------------------------- types

// The encoder's four summing stages, from the master back to the players.
enum TEncoderMixer { emMaster, emMasterPreDSP, emPlayerLine, emPlayerLineMic };
SKARVEL_DESCRIBE_ENUM(TEncoderMixer, "em", (emMaster, "Master"), (emMasterPreDSP, "Master (Pre-DSP)"),
                      (emPlayerLine, "Player + Line"), (emPlayerLineMic, "Player + Line + Mic"))
using TEncoderMixers = TSet<TEncoderMixer>;

enum TEncoderBus { ebMain, ebStereoMix1, ebStereoMix2, ebStereoMix3, ebStereoMix4 };
SKARVEL_DESCRIBE_ENUM(TEncoderBus, "eb", (ebMain, "Main"), (ebStereoMix1, "Stereo Mix 1"),
                      (ebStereoMix2, "Stereo Mix 2"), (ebStereoMix3, "Stereo Mix 3"), (ebStereoMix4, "Stereo Mix 4"))
using TEncoderBusses = TSet<TEncoderBus>;
inline constexpr int ENCODER_BUS_COUNT = 5;

enum TEncoderInput { eiPlayer, eiSecondary, eiPlayer3, eiPlayer4, eiHighPriority, eiMic, eiLine, eiAux };
SKARVEL_DESCRIBE_ENUM(TEncoderInput, "ei", (eiPlayer, "Player Input"), (eiSecondary, "Player Input 2"),
                      (eiPlayer3, "Player Input 3"), (eiPlayer4, "Player Input 4"),
                      (eiHighPriority, "High Priority Input"), (eiMic, "Mic Input"), (eiLine, "Line Input"),
                      (eiAux, "Aux Input"))
using TEncoderInputs = TSet<TEncoderInput>;
inline constexpr int ENCODER_INPUT_COUNT = 8;

enum TEncoderStereoMix { esmStereoMix1, esmStereoMix2, esmStereoMix3, esmStereoMix4 };
SKARVEL_DESCRIBE_ENUM(TEncoderStereoMix, "esm", (esmStereoMix1, "Stereo Mix 1"), (esmStereoMix2, "Stereo Mix 2"),
                      (esmStereoMix3, "Stereo Mix 3"), (esmStereoMix4, "Stereo Mix 4"))

enum TEncoderState { esConnected, esDisconnected };
SKARVEL_DESCRIBE_ENUM(TEncoderState, "es", (esConnected, "Connected"), (esDisconnected, "Disconnected"))

enum TEncoderOption {
  eoLinkOnAir,
  eoLinkOnAirReverse,
  eoDuckPlayerVolumeMic,
  eoLineHighPriority,
  eoNoMicPlayback,
  eoPreDSPPlayback,
  eoPFLMute
};
SKARVEL_DESCRIBE_ENUM(TEncoderOption, "eo",
                      (eoLinkOnAir, "Connect/disconnect encoder when switching ON AIR mode"),
                      (eoLinkOnAirReverse, "Switch ON AIR mode when connecting/disconnecting encoder"),
                      (eoDuckPlayerVolumeMic, "Duck player volume while microphone is active"),
                      (eoLineHighPriority, "Line input is high priority"),
                      (eoNoMicPlayback, "Filter microphone signal from local playback"),
                      (eoPreDSPPlayback, "Local playback is pre-DSP"),
                      (eoPFLMute, "Mute local output during PFL"))
using TEncoderOptions = TSet<TEncoderOption>;

enum TEncoderConnectionState { ecsConnected, ecsConnecting, ecsDisconnected, ecsError };
SKARVEL_DESCRIBE_ENUM(TEncoderConnectionState, "ecs", (ecsConnected, "Connected"), (ecsConnecting, "Connecting"),
                      (ecsDisconnected, "Disconnected"), (ecsError, "Error"))

// What an encoder-process connection sends.
enum TBassStreamingFormat { sfMP3, sfOggVorbis, sfOpus, sfFLAC, sfCustom };
SKARVEL_DESCRIBE_ENUM(TBassStreamingFormat, "sf", (sfMP3, "MP3"), (sfOggVorbis, "Ogg Vorbis"), (sfOpus, "Opus"),
                      (sfFLAC, "FLAC"), (sfCustom, "Custom"))
using TBassStreamingFormats = TSet<TBassStreamingFormat>;

// Channel mode of a stream.
enum TAudioMode { amMono, amStereo, amJointStereo };
SKARVEL_DESCRIBE_ENUM(TAudioMode, "am", (amMono, "Mono"), (amStereo, "Stereo"), (amJointStereo, "Joint Stereo"))

// Text encoding of the titles and stream details sent to a streaming server;
// "Auto" leaves it to the kind of server and stream.
enum TEncoderConnectionCharset { eccsAuto, eccsUTF8, eccsLatin1 };
SKARVEL_DESCRIBE_ENUM(TEncoderConnectionCharset, "eccs", (eccsAuto, "Auto"), (eccsUTF8, "UTF8"), (eccsLatin1, "Latin1"))

// One sink per bus, in TEncoderBus order; empty until the encoder sets them.
using TEncoderBusAudioSinks = std::array<IAudioSinkPtr, ENCODER_BUS_COUNT>;

// Change bits of MSG_ENCODER_CHANGE (Data[0]).
inline constexpr uint32_t cdEncoderSettings = 0x1;
inline constexpr uint32_t cdEncoderLocalOutputTap = 0x2;
inline constexpr uint32_t cdEncoderRouting = 0x4;
inline constexpr uint32_t cdEncoderListeners = 0x10;
inline constexpr uint32_t cdEncoderState = 0x20;

// Change bits of MSG_ENCODERCONNECTION_CHANGE.
inline constexpr uint32_t cdECGeneral = 0x1000;
inline constexpr uint32_t cdECState = 0x2000;
inline constexpr uint32_t cdECConnectionDetails = 0x4004;
inline constexpr uint32_t cdECMetadata = 0x8004;
inline constexpr uint32_t cdECListeners = 0x10000;
inline constexpr uint32_t cdECBusAudioSink = 0x20000;

// ---------------------------------------------------------------- connections

class IEncoderConnection : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{FA54A2F5-EB50-43D1-ABCE-91782E7DD920}"_guid;
  virtual TEncoderBusAudioSinks GetBusAudioSinks() = 0;
  virtual void SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) = 0;
  virtual std::string GetCustomCaption() = 0;
  virtual void SetCustomCaption(const std::string& iValue) = 0;
  virtual TOrdinalSet GetRegions() = 0;
  virtual void SetRegions(const TOrdinalSet& iValue) = 0;
  // Hz of the connection's stream; 0 = the bus's rate.
  virtual int GetSamplerate() = 0;
  virtual void SetSamplerate(int iValue) = 0;
  virtual TEncoderBus GetBus() = 0;
  virtual void SetBus(TEncoderBus iValue) = 0;
  virtual IDSPPluginListPtr GetDSPPlugins() = 0;
  virtual TEncoderConnectionState GetState() = 0;
  virtual bool HasListeners() = 0;
  // The count fetched from the server plus the manual offset.
  virtual int GetListeners() = 0;
  virtual int GetListenersOffset() = 0;
  virtual void SetListenersOffset(int iValue) = 0;
  virtual void SetStreamTitle(const std::string& iTitle, bool iImmediately) = 0;
};
using IEncoderConnectionPtr = std::shared_ptr<IEncoderConnection>;

// A connection that runs an outside encoder program and sends what it makes.
class IBassEncEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr TGUID IID = "{6F0B7B52-36D1-4E3A-9C3E-2A4C1B0D8E51}"_guid;
  virtual std::string GetHostname() = 0;
  virtual void SetHostname(const std::string& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
  virtual TBassStreamingFormat GetAudioFormat() = 0;
  virtual void SetAudioFormat(TBassStreamingFormat iValue) = 0;
  virtual int GetBitrate() = 0;
  virtual void SetBitrate(int iValue) = 0;
  virtual TAudioMode GetMode() = 0;
  virtual void SetMode(TAudioMode iValue) = 0;
  virtual std::string GetEncoderOptions() = 0;
  virtual void SetEncoderOptions(const std::string& iValue) = 0;
  virtual std::string GetMimeType() = 0;
  virtual void SetMimeType(const std::string& iValue) = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  virtual std::string GetGenre() = 0;
  virtual void SetGenre(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  virtual bool GetCountListeners() = 0;
  virtual void SetCountListeners(bool iValue) = 0;
  virtual TBassStreamingFormats GetAllowedAudioFormats() = 0;
};
using IBassEncEncoderConnectionPtr = std::shared_ptr<IBassEncEncoderConnection>;

class IEncoderConnectionList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{61DA99D4-48CF-4F25-BF6A-8E632F637FD7}"_guid;
  // EArgumentOutOfRange outside 0 .. count - 1.
  virtual IEncoderConnectionPtr GetItem(int iIndex) = 0;
  virtual TEncoderBusAudioSinks GetBusAudioSinks() = 0;
  virtual void SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) = 0;
  virtual void SetStreamTitle(const std::string& iTitle, bool iImmediately) = 0;
};
using IEncoderConnectionListPtr = std::shared_ptr<IEncoderConnectionList>;

// ---------------------------------------------------------------- encoder

class IBassStreamingEncoder : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{0D5E4C67-5B8A-4F0E-A2E8-3C1F7A9B6D24}"_guid;
  virtual int GetSamplerate() = 0;
  virtual void SetSamplerate(int iValue) = 0;
  // dB
  virtual int GetDuckLevel() = 0;
  virtual void SetDuckLevel(int iValue) = 0;
  // ms
  virtual int GetDuckSpeed() = 0;
  virtual void SetDuckSpeed(int iValue) = 0;
  // dB
  virtual int GetSilenceLevel() = 0;
  virtual void SetSilenceLevel(int iValue) = 0;
  // ms
  virtual int GetHighPriorityFadeDuration() = 0;
  virtual void SetHighPriorityFadeDuration(int iValue) = 0;
  virtual bool GetInputEnabled(TEncoderInput iInput) = 0;
  virtual void SetInputEnabled(TEncoderInput iInput, bool iValue) = 0;
  virtual bool GetLocalOutputEnabled() = 0;
  virtual void SetLocalOutputEnabled(bool iValue) = 0;
  virtual TEncoderOptions GetOptions() = 0;
  virtual void SetOptions(TEncoderOptions iValue) = 0;
  virtual TEncoderState GetState() = 0;
  virtual void Connect(bool iAsync) = 0;
  virtual void Disconnect() = 0;
  virtual IEncoderConnectionListPtr GetConnections() = 0;
  // Channels per region; every region block of a mixer has this many.
  virtual int GetChannelCount() = 0;
  // Regions plus the whole programme (block 0).
  virtual int GetEffectiveRegionCount() = 0;
  virtual int GetRegionCount() = 0;
  virtual IAudioSinkPtr GetMixerAudioSink(TEncoderMixer iMixer) = 0;
  virtual ILevelInfoPtr GetMixerLevelInfo(TEncoderMixer iMixer) = 0;
  virtual ILevelInfoPtr GetInputLevelInfo(TEncoderInput iInput) = 0;
  virtual IDSPPluginListPtr GetMixerDSPPlugins(TEncoderMixer iMixer) = 0;
  virtual IDSPPluginListPtr GetBusDSPPlugins(TEncoderBus iBus) = 0;
  virtual IDSPPluginListPtr GetInputDSPPlugins(TEncoderInput iInput) = 0;
  // nullptr for the record inputs.
  virtual IAudioSinkProviderPtr GetInputAudioSinkProvider(TEncoderInput iInput) = 0;
  virtual IAudioSinkPtr GetInputMixer(TEncoderInput iInput) = 0;
  virtual bool IsInputMuted(TEncoderInput iInput) = 0;
  virtual IRecordDeviceAccessPtr GetRecordDeviceAccess(TEncoderMixer iMixer) = 0;
  // Sum of every connection's listeners.
  virtual int GetListeners() = 0;
  // Seconds since the master last rose above the silence level.
  virtual TTimeValue GetSilenceDuration() = 0;
};
using IBassStreamingEncoderPtr = std::shared_ptr<IBassStreamingEncoder>;

// The module also answers the tools' question for the listeners (IListenerCountModule).
class IEncoderModule : public virtual IListenerCountModule {
public:
  static constexpr TGUID IID = "{B8F6249C-A028-4401-8486-967B42DC0645}"_guid;
  // nullptr in run modes without audio.
  virtual IBassStreamingEncoderPtr GetEncoder() = 0;
};
using IEncoderModulePtr = std::shared_ptr<IEncoderModule>;

// Finds the encoder module; raises "BassStreaming module not found." when none is loaded.
class IInstanceData;
IEncoderModulePtr GetEncoderModule(IInstanceData& iInstance);

SKARVEL_REGISTER_INTERFACE(IEncoderConnection);
SKARVEL_REGISTER_INTERFACE(IBassEncEncoderConnection);
SKARVEL_REGISTER_INTERFACE(IEncoderConnectionList);
SKARVEL_REGISTER_INTERFACE(IBassStreamingEncoder);
SKARVEL_REGISTER_INTERFACE(IEncoderModule);

}  // namespace skarvel
