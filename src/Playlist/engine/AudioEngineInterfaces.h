#pragma once
// What the audio engine builds for the playlist model: stream data, sinks,
// peak analyzers, its record devices, the one class set it registers with the
// factory, and the creators that choose among them (Playlist/StreamCreators.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// One chunk of a waveform: the largest absolute sample value over all
// channels of each of its stretches, 1.0 = full scale. Stored as 16384 bytes
// of little-endian floats, value 0 first, no header.
constexpr int PEAKDATA_LENGTH = 4096;
using TPeakData = std::array<float, PEAKDATA_LENGTH>;

// The levels behind an item's waveform display. Analyzers that are update
// objects post MSG_DATA_READY to their observers when more detail is known.
class IPeakAnalyzer : public virtual IInterface {
public:
  static constexpr TGUID IID = "{1793D83B-F6FD-4C4D-B292-2D87FF06950D}"_guid;
  ~IPeakAnalyzer() override;
  virtual void Initialize(const IPlaylistItemPtr& iItem) = 0;
  // The linear level (0..1) at the position in seconds.
  virtual double GetLevel(TTimeValue iPosition) = 0;
  // Fills oData (its length is the caller's): value i describes the time
  // iOffset + i / iResolution seconds. False when some values are
  // approximations and the missing detail has been asked for.
  virtual bool GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) = 0;
  // One chunk from the peak cache: at level L the item is cut into 2^L chunks.
  virtual void SetCacheData(int iLevel, int iIndex, const TPeakData& iData) = 0;
  // Forgets what the peak cache holds of this item.
  virtual void ClearCache() = 0;
};
using IPeakAnalyzerPtr = std::shared_ptr<IPeakAnalyzer>;

// The instance's waveform peak cache, keyed by (URL, level, chunk index).
class IPeakDataService : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6C0E5B1A-3D47-4F2B-9A8E-0B6F2C47D915}"_guid;
  ~IPeakDataService() override;
  // Seconds: chunks of a level above 0 that cover less are not stored.
  virtual double GetCacheThreshold() = 0;
  // The chunk, when stored and last used no earlier than iFileDate.
  virtual bool GetPeakData(const std::string& iURL, int iLevel, TPeakData& oData, TDateTime iFileDate,
                           int iIndex) = 0;
  virtual void SetPeakData(const std::string& iURL, int iLevel, const TPeakData& iData, int iIndex) = 0;
  // Hands every stored chunk of the URL that is no older than iFileDate to the analyzer.
  virtual void FillCache(const std::string& iURL, IPeakAnalyzer& iAnalyzer, TDateTime iFileDate) = 0;
  virtual void DeletePeakData(const std::string& iURL) = 0;
};
using IPeakDataServicePtr = std::shared_ptr<IPeakDataService>;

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
