#pragma once
// The audio side of an item as the instance builds it: stream data behind a
// URL (with the "sine:" and "pink:" test signals), audio sources, playback
// sinks and peak analyzers. The concrete classes are the audio engine's: it
// registers one IAudioEngineClasses class with the factory, and the creators
// below choose what to build and with which arguments. Without an engine the
// creators that need one raise "No audio engine is registered".
#include <memory>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

class IInstanceData;

struct TStreamURL {
  TStreamURLKind Kind = sukOther;
  int Frequency = 0;  // sine only
  int Level = 0;
  int SampleRate = 0;
};

// "sine:<frequency>[,<level>[,<rate>]]" and "pink:[<level>][,<rate>]", scheme
// letters as written; a number left out takes its default (level 0, the
// preferred rate). "Invalid URL format" when such a URL does not fit its
// pattern; EConvertError for a number beyond 32 bits.
TStreamURL ParseStreamURL(const std::string& iURL, int iPreferredSamplerate);

// Whether opening the item's audio waits for a server: a stream item on any
// URL but a test signal, a file item on a web or FTP server.
bool OpensOverNetwork(const IPlaylistItemPtr& iItem);

// ---------------------------------------------------------------- peak analyzers

// Value indices of waveform pictures: iValue rounded down (up), but a value
// within a rounding error of a whole number is that number, so that a part
// that starts or ends on a value's border (2.55 s at 100 values a second)
// lands there and not one value off.
double PeakIndexFloor(double iValue);
double PeakIndexCeil(double iValue);

// A flat level over the item's length, for items without audio of their own
// and as the fall-back; 0 before and after the item.
class TDummyPeakAnalyzer final : public IPeakAnalyzer {
public:
  explicit TDummyPeakAnalyzer(double iLevel) : fLevel(iLevel) {}
  void Initialize(const IPlaylistItemPtr& iItem) override;
  double GetLevel(TTimeValue) override { return fLevel; }
  bool GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) override;
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override {}

private:
  double fLevel;
  TTimeValue fItemDuration = 0;
};

// ---------------------------------------------------------------- the creators

// The engine registered with the instance's factory; "No audio engine is registered" without one.
IAudioEngineClassesPtr GetAudioEngineClasses(IInstanceData& iInstance);

IStreamDataPtr CreateStreamData(IInstanceData& iInstance, const std::string& iURL, int iPreferredSamplerate);
IAudioSourcePtr CreateNetworkStreamAudioSource(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                               const std::string& iURL, TTimeValue iDelay, TTimeValue iFadeIn,
                                               int iTimeout, TTimeValue iSilenceDetection);
IAudioSourcePtr CreateRecordDeviceAudioSource(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                              const IRecordDevicePtr& iDevice, TTimeValue iDelay, TTimeValue iFadeIn,
                                              int iTimeout, TTimeValue iSilenceDetection);
// By what the item is: the registered analyzer for files, the engine's multi
// analyzer for aggregated items, a flat "SilenceLevel" for silence and
// "DefaultLevel" otherwise and whenever the choice fails.
IPeakAnalyzerPtr CreatePeakAnalyzer(IInstanceData& iInstance, const IPlaylistItemPtr& iItem);

// The creators above as the instance's IAudioCreators and IRecordAudioSourceFactory.
class TAudioCreators final : public IAudioCreators {
public:
  explicit TAudioCreators(IInstanceData& iInstance) : fInstance(iInstance) {}

  IStreamDataPtr CreateStreamData(const std::string& iURL, int iPreferredSamplerate) override;
  IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) override;
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) override;
  IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                 TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                 TTimeValue iSilenceDetection) override;
  IAudioSourcePtr CreateRecordDeviceAudioSource(const IPlaylistItemPtr& iItem, const IRecordDevicePtr& iDevice,
                                                TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                TTimeValue iSilenceDetection) override;
  IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                         const TOrdinalSet& iRegions, TAudioPurpose iPurpose, bool iFailsafe) override;
  IAudioSinkPtr CreatePlaybackSink(const std::string& iRoutingID) override;
  IPeakAnalyzerPtr CreatePeakAnalyzer(const IPlaylistItemPtr& iItem) override;

private:
  IInstanceData& fInstance;
};

}  // namespace skarvel
