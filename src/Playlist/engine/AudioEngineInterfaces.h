#pragma once
// What the audio engine builds for the playlist model: stream data, sinks,
// peak analyzers, its record devices, the one class set it registers with the
// factory, and the creators that choose among them (Playlist/StreamCreators.h).
#include <memory>
#include <string>

#include "Playlist/ItemSourceServices.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

// The bytes of one audio stream (a URL, a tone, a record input), shared by
// the sources that play it.
class IStreamData : public virtual IInterface {
public:
  ~IStreamData() override;
  // False when the stream could not be opened or has ended.
  virtual bool IsActive() = 0;
};
using IStreamDataPtr = std::shared_ptr<IStreamData>;

// Where a mixer's output goes: a routing node's playback device.
class IAudioSink : public virtual IInterface {
public:
  ~IAudioSink() override;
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

// Record devices of the audio engine's own back-ends.
class IBassRecordDevice : public virtual IRecordDevice {
public:
  static constexpr TGUID IID = "{A4629EFE-80A2-4B40-9928-79A3DA1FB2CD}"_guid;
  ~IBassRecordDevice() override;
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
