#pragma once
// The audio engine's class set as the rest of the program reaches it: the
// class the module enters into the factory under IAudioEngineClasses (stream
// data, sources, sinks), and the one object that answers the instance's
// IAudioCreators, IRecordAudioSourceFactory and IAudioSourceFactory while the
// module runs.
//
// Not carried yet, and refused by name: metadata handlers while no class is
// registered for them.
#include <memory>
#include <string>

#include "Classes/objects/InstanceObject.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

class TModuleDescription;

class TBassAudioEngineClasses : public TInstanceObject, public virtual IAudioEngineClasses {
  SKARVEL_CLASS(TBassAudioEngineClasses, TInstanceObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassAudioEngine").Description("Audio engine classes"); }
  using TInstanceObject::TInstanceObject;

  IStreamDataPtr CreateSineStreamData(int iSampleRate, int iLevel, int iFrequency) override;
  IStreamDataPtr CreatePinkNoiseStreamData(int iSampleRate, int iLevel) override;
  IStreamDataPtr AcquireHTTPStreamData(const std::string& iURL) override;
  IStreamDataPtr CreateRecordStreamData(const std::shared_ptr<IBassRecordDevice>& iDevice) override;
  IAudioSourcePtr CreateStreamAudioSource(const IPlaylistItemPtr& iItem, const IStreamDataPtr& iData, TTimeValue iDelay,
                                          TTimeValue iFadeIn, int iTimeout, TTimeValue iSilenceDetection) override;
  IAudioSourcePtr CreateURLFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) override;
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) override;
  IMultiAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                              const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                              bool iFailsafe) override;
  IAudioSinkPtr CreateVirtualMixer(const std::string& iRoutingID) override;
  IPeakAnalyzerPtr CreateMultiPeakAnalyzer(const IMultiPlaylistPtr& iItems) override;
};

// The creators of the playlist layer (which choose what to build) together
// with what items ask of the audio engine beyond them.
class TBassAudioCreators final : public virtual IAudioCreators, public virtual IAudioSourceFactory {
public:
  explicit TBassAudioCreators(IInstanceData& iInstance) : fInstance(iInstance), fCreators(iInstance) {}

  // Both interfaces
  IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL) override;
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) override;
  IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iItems,
                                         const TOrdinalSet& iRegions, TAudioPurpose iPurpose, bool iFailsafe) override;
  IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                 TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                 TTimeValue iSilenceDetection) override;
  // IAudioCreators
  IStreamDataPtr CreateStreamData(const std::string& iURL, int iPreferredSamplerate) override;
  IAudioSourcePtr CreateRecordDeviceAudioSource(const IPlaylistItemPtr& iItem, const IRecordDevicePtr& iDevice,
                                                TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                TTimeValue iSilenceDetection) override;
  IAudioSinkPtr CreatePlaybackSink(const std::string& iRoutingID) override;
  IPeakAnalyzerPtr CreatePeakAnalyzer(const IPlaylistItemPtr& iItem) override;
  // IAudioSourceFactory
  // The class registered for IMetadataHandler, bound to the file item; "Don't have any classes of this
  // kind" without one, "Interface not supported" for an item that is no file.
  IMetadataHandlerPtr CreateMetadataHandler(const IPlaylistItemPtr& iItem) override;
  IAudioSourcePtr CreateSlaveAudioSource(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSlave,
                                         TTimeValue iDuration, bool iDisableLoggingAndActions) override;

private:
  IInstanceData& fInstance;
  TAudioCreators fCreators;
};

// What the module declares and does for the class set: the factory class,
// and the creators as the instance's services from its start to its end.
void DescribeEngineClasses(TModuleDescription& d);
void RegisterEngineServices(IInstanceData& iInstance);
// Puts the playlist layer's own creators back.
void UnregisterEngineServices(IInstanceData& iInstance);

}  // namespace skarvel
