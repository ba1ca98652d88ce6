/*
 * Builds the audio side of playlist items: stream data, audio sources, playback sinks and peak
 * analyzers. The free functions choose what to build, while the concrete engine objects come from
 * the class that GetAudioEngineClasses finds in the instance's factory. A network stream passes
 * from ParseStreamURL through CreateStreamData to CreateNetworkStreamAudioSource, which refuses
 * data that is not active. TAudioCreators holds just the instance and forwards to these functions
 * or straight to the engine. A failed choice of peak analyzer ends in a flat TDummyPeakAnalyzer,
 * where the other creators let the exception through.
 */
#include "Playlist/StreamCreators.h"

#include <cmath>
#include <cstdint>
#include <regex>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {

IStreamData::~IStreamData() = default;
IAudioSink::~IAudioSink() = default;
IFileDataRecorder::~IFileDataRecorder() = default;
IPeakAnalyzer::~IPeakAnalyzer() = default;
IPeakDataService::~IPeakDataService() = default;
IBassRecordDevice::~IBassRecordDevice() = default;
IAudioEngineClasses::~IAudioEngineClasses() = default;
IAudioCreators::~IAudioCreators() = default;

namespace {

// The URL patterns admit digit runs of any length, so "sine:99999999999" passes its pattern and is
// stopped here by the 32-bit conversion.
int ToInt32(const std::string& iText) {
  int32_t value;
  if (!TryStrToInt32(iText, value)) throw EConvertError("'" + iText + "' is not a valid integer value");
  return value;
}

// The setting is a whole number of decibels and the result a linear factor, so 0 gives 1. Without
// a configuration the default is converted the same way.
double PeakLevel(IInstanceData& iInstance, const char* iKey, int iDefault) {
  int level = iDefault;
  if (auto config = iInstance.GetConfig()) level = config->ReadInteger("Skarvel", "PeakAnalyzer", iKey, iDefault);
  return DBToLinear(level);
}

// The first test that fits decides, so the order matters for an item with more than one of these
// interfaces. Exceptions are left to CreatePeakAnalyzer, which turns them into the default level.
IPeakAnalyzerPtr ChoosePeakAnalyzer(IInstanceData& iInstance, const IPlaylistItemPtr& iItem) {
  if (std::dynamic_pointer_cast<IFilePlaylistItem>(iItem)) {
    const auto classes = iInstance.GetFactory().GetClasses(IPeakAnalyzer::IID);
    if (classes.empty()) throw Exception("Don't have any classes of this kind");
    auto analyzer = std::dynamic_pointer_cast<IPeakAnalyzer>(classes.front()->CreateInstance(iInstance));
    if (!analyzer) throw EIntfCastError("Interface not supported");
    return analyzer;
  }
  if (auto aggregated = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem)) {
    int errors = 0;
    return GetAudioEngineClasses(iInstance)->CreateMultiPeakAnalyzer(aggregated->GetMultiPlaylist(nullptr, errors));
  }
  if (std::dynamic_pointer_cast<ISilencePlaylistItem>(iItem))
    return std::make_shared<TDummyPeakAnalyzer>(PeakLevel(iInstance, "SilenceLevel", -200));
  return std::make_shared<TDummyPeakAnalyzer>(PeakLevel(iInstance, "DefaultLevel", 0));
}

IAudioSourcePtr StreamSource(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const IStreamDataPtr& iData,
                             TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout, TTimeValue iSilenceDetection) {
  return GetAudioEngineClasses(iInstance)->CreateStreamAudioSource(iItem, iData, iDelay, iFadeIn, iTimeout,
                                                                   iSilenceDetection);
}

}  // namespace

TStreamURL ParseStreamURL(const std::string& iURL, int iPreferredSamplerate) {
  // Even-numbered groups include the comma, odd ones hold the bare number: "sine:1000,-20,48000"
  // gives 1000 in group 1, -20 in group 3 and 48000 in group 5. A rate needs a level before it
  // here, so "sine:1000,,48000" is refused.
  static const std::regex sine(R"(^sine:(\d+)(,(-?\d+))?(,(\d+))?$)");
  static const std::regex pink(R"(^pink:(-?\d+)?(,(-?\d+))?$)");
  TStreamURL result;
  result.SampleRate = iPreferredSamplerate;
  std::smatch match;
  // The prefix alone settles the kind, so a misspelt test signal raises an error instead of being
  // opened as an ordinary stream address.
  if (iURL.starts_with("sine:")) {
    if (!std::regex_match(iURL, match, sine)) throw Exception("Invalid URL format");
    result.Kind = sukSine;
    result.Frequency = ToInt32(match[1].str());
    if (match[3].matched) result.Level = ToInt32(match[3].str());
    if (match[5].matched) result.SampleRate = ToInt32(match[5].str());
  } else if (iURL.starts_with("pink:")) {
    if (!std::regex_match(iURL, match, pink)) throw Exception("Invalid URL format");
    result.Kind = sukPink;
    // A number left out keeps its default, also before a comma ("pink:,48000").
    if (match[1].matched) result.Level = ToInt32(match[1].str());
    if (match[3].matched) result.SampleRate = ToInt32(match[3].str());
  }
  return result;
}

bool OpensOverNetwork(const IPlaylistItemPtr& iItem) {
  if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(iItem)) {
    const std::string url = stream->GetURL();
    // These are the prefixes ParseStreamURL tests; a new test signal has to be added in both
    // places.
    return !url.starts_with("sine:") && !url.starts_with("pink:");
  }
  // A null item fails the cast above and gets here, hence the test; the answer is then false.
  if (IFilePlaylistItemPtr file = iItem ? iItem->AsFile() : nullptr)
    return GetFileLocationKind(file->GetFilename()) == flkInternet;
  return false;
}

IAudioEngineClassesPtr GetAudioEngineClasses(IInstanceData& iInstance) {
  // The factory is asked on every call and nothing is cached here; with several registered classes
  // the first one is used.
  const auto classes = iInstance.GetFactory().GetClasses(IAudioEngineClasses::IID);
  if (classes.empty()) throw Exception("No audio engine is registered");
  auto engine = std::dynamic_pointer_cast<IAudioEngineClasses>(classes.front()->CreateInstance(iInstance));
  if (!engine) throw EIntfCastError("Interface not supported");
  return engine;
}

IStreamDataPtr CreateStreamData(IInstanceData& iInstance, const std::string& iURL, int iPreferredSamplerate) {
  // Parsing comes before the engine lookup, so a malformed test URL is reported as such even when
  // no engine is registered.
  const TStreamURL url = ParseStreamURL(iURL, iPreferredSamplerate);
  IAudioEngineClassesPtr engine = GetAudioEngineClasses(iInstance);
  switch (url.Kind) {
    case sukSine:
      return engine->CreateSineStreamData(url.SampleRate, url.Level, url.Frequency);
    case sukPink:
      return engine->CreatePinkNoiseStreamData(url.SampleRate, url.Level);
    case sukOther:
      break;
  }
  // The preferred sample rate has no effect on this path: the engine gets the URL alone.
  return engine->AcquireHTTPStreamData(iURL);
}

IAudioSourcePtr CreateNetworkStreamAudioSource(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                               const std::string& iURL, TTimeValue iDelay, TTimeValue iFadeIn,
                                               int iTimeout, TTimeValue iSilenceDetection) {
  IStreamDataPtr data = CreateStreamData(iInstance, iURL, iInstance.GetSystemSampleRate());
  // Test signals pass this check too. It comes before the source is built, so no source is created
  // on missing or inactive data.
  if (!data || !data->IsActive()) throw Exception("Stream not available");
  return StreamSource(iInstance, iItem, data, iDelay, iFadeIn, iTimeout, iSilenceDetection);
}

IAudioSourcePtr CreateRecordDeviceAudioSource(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                              const IRecordDevicePtr& iDevice, TTimeValue iDelay, TTimeValue iFadeIn,
                                              int iTimeout, TTimeValue iSilenceDetection) {
  // A null device also fails the cast and raises the same message.
  auto device = std::dynamic_pointer_cast<IBassRecordDevice>(iDevice);
  if (!device) throw Exception("The record device is not compatible with this output device");
  IStreamDataPtr data = GetAudioEngineClasses(iInstance)->CreateRecordStreamData(device);
  return StreamSource(iInstance, iItem, data, iDelay, iFadeIn, iTimeout, iSilenceDetection);
}

IPeakAnalyzerPtr CreatePeakAnalyzer(IInstanceData& iInstance, const IPlaylistItemPtr& iItem) {
  IPeakAnalyzerPtr analyzer;
  try {
    analyzer = ChoosePeakAnalyzer(iInstance, iItem);
  } catch (const std::exception&) {
    // A waveform display must not fail for want of an analyzer: it shows a flat line.
    analyzer.reset();
  }
  // Reached after an exception, and also if the engine handed back a null analyzer.
  if (!analyzer) analyzer = std::make_shared<TDummyPeakAnalyzer>(PeakLevel(iInstance, "DefaultLevel", 0));
  // Outside the try block, so an exception from Initialize does reach the caller.
  analyzer->Initialize(iItem);
  return analyzer;
}

// ---------------------------------------------------------------- TDummyPeakAnalyzer

namespace {
// Measured in value indices, not seconds, so its length in time shrinks as the resolution grows.
constexpr double kPeakIndexTolerance = 1e-6;
}

// In doubles 0.29 * 100 is slightly below 29, and a plain floor would give 28; the nearest whole
// number is within the tolerance, so the result is 29. For 28.5 it is not, and the floor 28 is
// returned.
double PeakIndexFloor(double iValue) {
  const double nearest = std::nearbyint(iValue);
  return std::fabs(iValue - nearest) < kPeakIndexTolerance ? nearest : std::floor(iValue);
}

// The mirror case: 1.1 * 100 comes out slightly above 110, where a plain ceil would give 111 and
// this gives 110.
double PeakIndexCeil(double iValue) {
  const double nearest = std::nearbyint(iValue);
  return std::fabs(iValue - nearest) < kPeakIndexTolerance ? nearest : std::ceil(iValue);
}

// The duration is read once, so a later change needs another Initialize. With no item it is 0, and
// GetData then fills in zeros only.
void TDummyPeakAnalyzer::Initialize(const IPlaylistItemPtr& iItem) { fItemDuration = iItem ? iItem->GetDuration() : 0; }

// The size of oData sets how many values are written, and iOffset is the time of the first one
// relative to the item's start. For a 2 s item, offset -0.5 and resolution 10, begin is 5 and end
// 25, so values 5 to 24 get the level and the others 0. A positive offset makes begin negative,
// and the level then starts at value 0.
bool TDummyPeakAnalyzer::GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) {
  const double begin = PeakIndexCeil(iResolution * (0 - iOffset));
  if (begin < INT32_MIN || begin > INT32_MAX) throw ERangeError("Range check error");
  const double end = PeakIndexCeil(iResolution * (fItemDuration - iOffset));
  for (size_t i = 0; i < oData.size(); ++i) {
    const double index = static_cast<double>(i);
    // The end is exclusive, and both borders round up, so adjoining parts neither overlap nor
    // leave a gap. Comparing as doubles avoids converting a large end to an integer.
    oData[i] = index >= begin && index < end ? static_cast<float>(fLevel) : 0.0f;
  }
  return true;
}

// ---------------------------------------------------------------- TAudioCreators

IStreamDataPtr TAudioCreators::CreateStreamData(const std::string& iURL, int iPreferredSamplerate) {
  // The qualifier is required: a plain CreateStreamData would find this member, which takes no
  // instance, and not the free function.
  return skarvel::CreateStreamData(fInstance, iURL, iPreferredSamplerate);
}

IAudioSourcePtr TAudioCreators::CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) {
  // The URL goes to the engine as it is, without ParseStreamURL, so the test signal schemes are
  // not interpreted on this side.
  return GetAudioEngineClasses(fInstance)->CreateURLFileAudioSource(iItem, iURL);
}

IAudioSourcePtr TAudioCreators::CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) {
  return GetAudioEngineClasses(fInstance)->CreateFileDataAudioSource(iItem, iData);
}

IAudioSourcePtr TAudioCreators::CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                               TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                               TTimeValue iSilenceDetection) {
  return skarvel::CreateNetworkStreamAudioSource(fInstance, iItem, iURL, iDelay, iFadeIn, iTimeout, iSilenceDetection);
}

IAudioSourcePtr TAudioCreators::CreateRecordDeviceAudioSource(const IPlaylistItemPtr& iItem,
                                                              const IRecordDevicePtr& iDevice, TTimeValue iDelay,
                                                              TTimeValue iFadeIn, int iTimeout,
                                                              TTimeValue iSilenceDetection) {
  return skarvel::CreateRecordDeviceAudioSource(fInstance, iItem, iDevice, iDelay, iFadeIn, iTimeout,
                                                iSilenceDetection);
}

IAudioSourcePtr TAudioCreators::CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                                       const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                                       bool iFailsafe) {
  return GetAudioEngineClasses(fInstance)->CreateMultiAudioSource(iItem, iItems, iRegions, iPurpose, iFailsafe);
}

IAudioSinkPtr TAudioCreators::CreatePlaybackSink(const std::string& iRoutingID) {
  return GetAudioEngineClasses(fInstance)->CreateVirtualMixer(iRoutingID);
}

IPeakAnalyzerPtr TAudioCreators::CreatePeakAnalyzer(const IPlaylistItemPtr& iItem) {
  // Unlike the other methods here, this one still gives a result when no engine is registered,
  // since the free function falls back to the flat level.
  return skarvel::CreatePeakAnalyzer(fInstance, iItem);
}

}  // namespace skarvel
