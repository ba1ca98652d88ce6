#pragma once
// What the audio engine builds for the playlist model: stream data, sinks,
// peak analyzers, its record devices, the one class set it registers with the
// factory, and the creators that choose among them (Playlist/StreamCreators.h).
#include <cstdint>
#include <memory>
#include <string>

#include "Playlist/ItemSourceServices.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

// One signal (a URL, a tone, a record input) that hands every consumer a
// decoding library stream of its own: a client stream.
class IStreamData : public virtual IUpdateObject {
public:
  ~IStreamData() override;
  // Display text of the signal.
  virtual std::string GetDescription() = 0;
  // A new decoding stream for one consumer, who owns it until it hands it
  // back to FreeClientStream.
  virtual uint32_t CreateClientStream() = 0;
  virtual void FreeClientStream(uint32_t iHandle) = 0;
  // Whether GetDynamicTitle gives a title that changes while playing.
  virtual bool HasDynamicTitle() = 0;
  // The current title, or empty.
  virtual std::string GetDynamicTitle() = 0;
  // Whether data is flowing now.
  virtual bool IsActive() = 0;
};
using IStreamDataPtr = std::shared_ptr<IStreamData>;

// Every place where sources are mixed: a library mixer handle with the shape
// of its channels and a count of the sources now playing into it. The first
// source to start posts MSG_MIXER_ACTIVE to the observers, the last to stop
// MSG_MIXER_INACTIVE.
class IAudioSink : public virtual IUpdateObject {
public:
  ~IAudioSink() override;
  virtual int GetChannelCount() = 0;
  virtual int GetSamplerate() = 0;
  virtual int GetRegionCount() = 0;
  virtual int GetChannelsPerRegion() = 0;
  // The mixer that sources add their channels to.
  virtual uint32_t GetHandle() = 0;
  virtual bool IsMuted() = 0;
  virtual void IncActiveSourceCount(int iIncrement) = 0;
  virtual void DecActiveSourceCount(int iIncrement) = 0;
};
using IAudioSinkPtr = std::shared_ptr<IAudioSink>;

// The levels behind an item's waveform display.
class IPeakAnalyzer : public virtual IInterface {
public:
  static constexpr TGUID IID = "{1793D83B-F6FD-4C4D-B292-2D87FF06950D}"_guid;
  ~IPeakAnalyzer() override;
  virtual void Initialize(const IPlaylistItemPtr& iItem) = 0;
  // The linear level (0..1) at the position in seconds.
  virtual double GetLevel(TTimeValue iPosition) = 0;
};
using IPeakAnalyzerPtr = std::shared_ptr<IPeakAnalyzer>;

// Record devices of the audio engine's own back-ends: each consumer of an
// input gets a client stream of its own, a decoding split stream of the input.
class IBassRecordDevice : public virtual IRecordDevice {
public:
  static constexpr TGUID IID = "{A4629EFE-80A2-4B40-9928-79A3DA1FB2CD}"_guid;
  ~IBassRecordDevice() override;
  // A new client stream; it holds an acquire of the device until freed.
  virtual uint32_t CreateClientStream() = 0;
  virtual void FreeClientStream(uint32_t iStream) = 0;
};

// What the audio engine registers under IID so that the factory can build
// its objects. Errors of the engine's constructors reach the caller unchanged.
class IAudioEngineClasses : public virtual IInterface {
public:
  static constexpr TGUID IID = "{3B7F0C52-9E14-4A8D-B6E3-51D2A9C8F704}"_guid;
  ~IAudioEngineClasses() override;
  virtual IStreamDataPtr CreateSineStreamData(int iSampleRate, int iLevel, int iFrequency) = 0;
  virtual IStreamDataPtr CreatePinkNoiseStreamData(int iSampleRate, int iLevel) = 0;
  // One stream data object per distinct URL text, reused while it exists.
  virtual IStreamDataPtr AcquireHTTPStreamData(const std::string& iURL) = 0;
  virtual IStreamDataPtr CreateRecordStreamData(const std::shared_ptr<IBassRecordDevice>& iDevice) = 0;
  virtual IAudioSourcePtr CreateStreamAudioSource(const IPlaylistItemPtr& iItem, const IStreamDataPtr& iData,
                                                  TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                  TTimeValue iSilenceDetection) = 0;
  virtual IAudioSourcePtr CreateURLFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) = 0;
  virtual IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) = 0;
  virtual IMultiAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                                      const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                                      bool iFailsafe) = 0;
  // A virtual mixer bound to the playback routing node.
  virtual IAudioSinkPtr CreateVirtualMixer(const std::string& iRoutingID) = 0;
  virtual IPeakAnalyzerPtr CreateMultiPeakAnalyzer(const IMultiPlaylistPtr& iItems) = 0;
};
using IAudioEngineClassesPtr = std::shared_ptr<IAudioEngineClasses>;

// The creators as the instance offers them, a service of their own. The names
// and signatures shared with IAudioSourceFactory mean the same, so that one
// object can answer both.
class IAudioCreators : public virtual IRecordAudioSourceFactory {
public:
  static constexpr TGUID IID = "{0D99E72F-81C7-4D04-BEB8-464995505982}"_guid;
  ~IAudioCreators() override;
  virtual IStreamDataPtr CreateStreamData(const std::string& iURL, int iPreferredSamplerate) = 0;
  // A file source opened from the URL (a local name is a URL too).
  virtual IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) = 0;
  virtual IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) = 0;
  virtual IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                         TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                         TTimeValue iSilenceDetection) = 0;
  // CreateRecordDeviceAudioSource comes from IRecordAudioSourceFactory.
  // An IMultiAudioSource.
  virtual IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                                 const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                                 bool iFailsafe) = 0;
  virtual IAudioSinkPtr CreatePlaybackSink(const std::string& iRoutingID) = 0;
  virtual IPeakAnalyzerPtr CreatePeakAnalyzer(const IPlaylistItemPtr& iItem) = 0;
};

// ---------------------------------------------------------------- URL grammar

enum TStreamURLKind { sukOther, sukSine, sukPink };

}  // namespace skarvel
