/*
 * Builds the audio objects that playlist items ask for and hands them out through the instance's
 * factory and services. One class wraps every concrete BASS source, sink, analyzer and stream data
 * in a plain creation call. The other passes most requests to the playlist layer's creators, which
 * choose what is needed, and answers two kinds itself: metadata handlers and slave sources. The
 * functions at the end enter the classes into the module description, and swap the services in
 * when the module starts and out when it ends, so the two service functions must stay a matching
 * pair.
 */
#include "modules/BassAudio/EngineClasses.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/BassAudio/FileSources.h"
#include "modules/BassAudio/HTTPStreamData.h"
#include "modules/BassAudio/Mixdown.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/MultiAudioSource.h"
#include "modules/BassAudio/MultiPeakAnalyzer.h"
#include "modules/BassAudio/RecordStreamData.h"
#include "modules/BassAudio/SilenceSources.h"
#include "modules/BassAudio/StreamSource.h"
#include "modules/BassAudio/TestSignalStreamData.h"
#include "platform/audio/AudioLibrary.h"
#include "Playlist/engine/NetworkStreamInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- TBassAudioEngineClasses

IStreamDataPtr TBassAudioEngineClasses::CreateSineStreamData(int iSampleRate, int iLevel, int iFrequency) {
  // The arguments go in the reverse order of the parameters: frequency, level, rate. All three are
  // int, so a swapped pair would still compile.
  return CreateInstanceObject<TBassSineStreamData>(Instance(), iFrequency, iLevel, iSampleRate);
}

IStreamDataPtr TBassAudioEngineClasses::CreatePinkNoiseStreamData(int iSampleRate, int iLevel) {
  // Level comes before rate here too, unlike in the parameter list.
  return CreateInstanceObject<TBassPinkNoiseStreamData>(Instance(), iLevel, iSampleRate);
}

IStreamDataPtr TBassAudioEngineClasses::AcquireHTTPStreamData(const std::string& iURL) {
  // Unlike its neighbours this creates nothing itself: the acquire function decides how the data
  // for a URL comes about.
  return AcquireBassHTTPStreamData(Instance(), iURL);
}

IStreamDataPtr TBassAudioEngineClasses::CreateRecordStreamData(const std::shared_ptr<IBassRecordDevice>& iDevice) {
  return CreateInstanceObject<TBassRecordStreamData>(Instance(), iDevice);
}

IAudioSourcePtr TBassAudioEngineClasses::CreateStreamAudioSource(const IPlaylistItemPtr& iItem,
                                                                 const IStreamDataPtr& iData, TTimeValue iDelay,
                                                                 TTimeValue iFadeIn, int iTimeout,
                                                                 TTimeValue iSilenceDetection) {
  // The timeout moves ahead of delay and fade-in. All four values are plain numbers that convert
  // into each other, so check the order against the constructor when changing either side.
  return CreateInstanceObject<TBassStreamAudioSource>(Instance(), iItem, iData, iTimeout, iDelay, iFadeIn,
                                                      iSilenceDetection);
}

IAudioSourcePtr TBassAudioEngineClasses::CreateURLFileAudioSource(const IPlaylistItemPtr& iItem,
                                                                  const std::string& iURL) {
  return CreateInstanceObject<TBassURLFileAudioSource>(Instance(), iItem, iURL);
}

IAudioSourcePtr TBassAudioEngineClasses::CreateFileDataAudioSource(const IPlaylistItemPtr& iItem,
                                                                   const IFileDataPtr& iData) {
  return CreateInstanceObject<TBassFileDataAudioSource>(Instance(), iItem, iData);
}

IMultiAudioSourcePtr TBassAudioEngineClasses::CreateMultiAudioSource(const IPlaylistItemPtr& iItem,
                                                                     const IMultiPlaylistPtr& iItems,
                                                                     const TOrdinalSet& iRegions,
                                                                     TAudioPurpose iPurpose, bool iFailsafe) {
  return CreateInstanceObject<TBassMultiAudioSource>(Instance(), iItem, iItems, iRegions, iPurpose, iFailsafe);
}

IAudioSinkPtr TBassAudioEngineClasses::CreateVirtualMixer(const std::string& iRoutingID) {
  return CreateInstanceObject<TBassVirtualMixer>(Instance(), iRoutingID);
}

IPeakAnalyzerPtr TBassAudioEngineClasses::CreateMultiPeakAnalyzer(const IMultiPlaylistPtr& iItems) {
  return CreateInstanceObject<TMultiPeakAnalyzer>(Instance(), iItems);
}

// ---------------------------------------------------------------- TBassAudioCreators

IAudioSourcePtr TBassAudioCreators::CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) {
  return fCreators.CreateFileAudioSource(iItem, iURL);
}

IAudioSourcePtr TBassAudioCreators::CreateFileDataAudioSource(const IPlaylistItemPtr& iItem,
                                                              const IFileDataPtr& iData) {
  return fCreators.CreateFileDataAudioSource(iItem, iData);
}

IAudioSourcePtr TBassAudioCreators::CreateMultiAudioSource(const IPlaylistItemPtr& iItem,
                                                           const IMultiPlaylistPtr& iItems, const TOrdinalSet& iRegions,
                                                           TAudioPurpose iPurpose, bool iFailsafe) {
  return fCreators.CreateMultiAudioSource(iItem, iItems, iRegions, iPurpose, iFailsafe);
}

IAudioSourcePtr TBassAudioCreators::CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem,
                                                                   const std::string& iURL, TTimeValue iDelay,
                                                                   TTimeValue iFadeIn, int iTimeout,
                                                                   TTimeValue iSilenceDetection) {
  return fCreators.CreateNetworkStreamAudioSource(iItem, iURL, iDelay, iFadeIn, iTimeout, iSilenceDetection);
}

IStreamDataPtr TBassAudioCreators::CreateStreamData(const std::string& iURL, int iPreferredSamplerate) {
  return fCreators.CreateStreamData(iURL, iPreferredSamplerate);
}

IAudioSourcePtr TBassAudioCreators::CreateRecordDeviceAudioSource(const IPlaylistItemPtr& iItem,
                                                                  const IRecordDevicePtr& iDevice, TTimeValue iDelay,
                                                                  TTimeValue iFadeIn, int iTimeout,
                                                                  TTimeValue iSilenceDetection) {
  return fCreators.CreateRecordDeviceAudioSource(iItem, iDevice, iDelay, iFadeIn, iTimeout, iSilenceDetection);
}

IAudioSinkPtr TBassAudioCreators::CreatePlaybackSink(const std::string& iRoutingID) {
  return fCreators.CreatePlaybackSink(iRoutingID);
}

IPeakAnalyzerPtr TBassAudioCreators::CreatePeakAnalyzer(const IPlaylistItemPtr& iItem) {
  return fCreators.CreatePeakAnalyzer(iItem);
}

// Answered here and not by fCreators: it takes the class from the factory, so whichever module
// registers a handler class supplies the behaviour.
IMetadataHandlerPtr TBassAudioCreators::CreateMetadataHandler(const IPlaylistItemPtr& iItem) {
  const auto classes = fInstance.GetFactory().GetClasses(IMetadataHandler::IID);
  if (classes.empty()) throw Exception("Don't have any classes of this kind");
  // Only the first registered class is used; further ones are ignored. The cast gives null when
  // the created object does not offer the interface.
  auto handler = std::dynamic_pointer_cast<IMetadataHandler>(classes.front()->CreateInstance(fInstance));
  // A null item ends up as a null file and so gets the same error as an item that is no file.
  IFilePlaylistItemPtr file = iItem ? iItem->AsFile() : nullptr;
  if (!handler || !file) throw EIntfCastError("Interface not supported");
  // The handler is bound to its file before anyone else sees it, so callers get no handler without
  // an item.
  handler->SetItem(file);
  return handler;
}

IAudioSourcePtr TBassAudioCreators::CreateSlaveAudioSource(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSlave,
                                                           TTimeValue iDuration, bool iDisableLoggingAndActions) {
  // Built directly from the instance, with the duration placed before the slave source, the other
  // way round than in the parameters.
  return CreateInstanceObject<TSlaveAudioSource>(fInstance, iItem, iDuration, iSlave, iDisableLoggingAndActions);
}

// ---------------------------------------------------------------- network streams

namespace {

// The library's network settings as they stand now: the module applies the
// configured ones at its start, and the configuration page may change them.
class TBassNetworkStreamTiming final : public INetworkStreamTiming {
public:
  // Gives the time a network stream fills before it starts, in milliseconds, read from the library
  // at each call. With a buffer of 5000 ms and a prebuffer share of 75 percent the result is 3750;
  // a buffer set to 40 ms counts as 100, and a share of 150 percent as 100.
  int64_t GetPrebufferMilliseconds() override {
    // As a URL stream sizes its buffer: at least 100 ms, a share of at most all of it.
    const int64_t buffer = std::max<audio::DWORD>(audio::GetConfig(audio::CONFIG_NET_BUFFER), 100);
    // The product is formed in 64 bits before dividing, so large buffers do not overflow; the
    // division drops fractions, so 33 percent of 150 ms gives 49.
    return buffer * std::min<audio::DWORD>(audio::GetConfig(audio::CONFIG_NET_PREBUF), 100) / 100;
  }
};

}  // namespace

// ---------------------------------------------------------------- the module's part

void DescribeEngineClasses(TModuleDescription& d) {
  // Each class is entered under the interface it is asked for by, so the encoder and its settings
  // are looked up separately.
  d.ProvidesClass<TBassAudioEngineClasses>(IAudioEngineClasses::IID);
  d.ProvidesClass<TBassFileEncoder>(IFileEncoder::IID);
  d.ProvidesClass<TBassFileEncoderSettings>(IFileEncoderSettings::IID);
  d.ProvidesClass<TBassMixdownEngine>(IMixdownEngine::IID);
}

void RegisterEngineServices(IInstanceData& iInstance) {
  // The creators keep the instance by reference, so they must not be used after it is gone.
  auto creators = std::make_shared<TBassAudioCreators>(iInstance);
  TServiceRegistry& services = iInstance.GetServices();
  // The same object goes in under three interfaces, so whichever one an item asks for, the request
  // ends in the same creators.
  services.RegisterService<IAudioCreators>(creators);
  services.RegisterService<IRecordAudioSourceFactory>(creators);
  services.RegisterService<IAudioSourceFactory>(creators);
  services.RegisterService<INetworkStreamTiming>(std::make_shared<TBassNetworkStreamTiming>());
}

void UnregisterEngineServices(IInstanceData& iInstance) {
  TServiceRegistry& services = iInstance.GetServices();
  // These two services are removed outright because the playlist layer's creators, registered
  // below, take over only the other two interfaces.
  services.RemoveService(IAudioSourceFactory::IID);
  services.RemoveService(INetworkStreamTiming::IID);
  // A fresh object replaces the module's creators. The two registrations below name the same
  // interfaces as at the start without removing them first, so they count on a new registration
  // taking the place of the old one. An interface added to the start function needs its line here
  // as well, or the module's object stays registered after its end.
  auto creators = std::make_shared<TAudioCreators>(iInstance);
  services.RegisterService<IAudioCreators>(creators);
  services.RegisterService<IRecordAudioSourceFactory>(creators);
}

}  // namespace skarvel
