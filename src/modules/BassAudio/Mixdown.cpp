#include "modules/BassAudio/Mixdown.h"

#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/StreamMultiplexer.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

TMixdownOptions DefaultMixdownOptions(IInstanceData& iInstance) {
  TMixdownOptions o;
  o.SampleRate = iInstance.GetSystemSampleRate();
  o.EncoderSettings = CreateInstanceObject<TBassFileEncoderSettings>(iInstance);
  o.DSPPlugins = CreateInstanceObject<TBassStreamDSPPluginList>(iInstance, true);
  o.IncludedRegions = TOrdinalSet::Range(TOrdinalSet::CAPACITY);
  o.CreateCueSheet = false;
  o.CueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
  return o;
}

namespace {

// The mixer channel, the DSP chain on it and the multiplexer, undone in
// reverse order however the rendering ends.
class TMixdownChain {
public:
  TMixdownChain(const TMixdownOptions& iOptions) : fDSP(iOptions.DSPPlugins) {}
  ~TMixdownChain() {
    fMultiplexer.reset();
    fMixer.reset();
    if (fAttached) fDSP->Detach();
    if (fChannel) audio::StreamFree(fChannel);
  }
  TMixdownChain(const TMixdownChain&) = delete;
  TMixdownChain& operator=(const TMixdownChain&) = delete;

  void CreateMixer(int iSampleRate, int iChannels) {
    if (iSampleRate <= 0) throw EMessage("Invalid mixdown sample rate " + std::to_string(iSampleRate));
    fChannel = audio::MixerStreamCreate(static_cast<audio::DWORD>(iSampleRate), static_cast<audio::DWORD>(iChannels),
                                        audio::STREAM_DECODE | audio::MIXER_END | audio::SAMPLE_FLOAT);
    if (!fChannel) throw EMessage("Error creating BASS mixer channel: " + BassErrorText(audio::ErrorGetCode()));
    if (fDSP) {
      fDSP->Attach(fChannel);
      fAttached = true;
    }
  }
  void Play(IInstanceData& iInstance, const IMultiPlaylistPtr& iItems, const TSetOfByte& iRegions) {
    fMixer = CreateInstanceObject<TBassMixer>(iInstance, 1, fChannel);
    fMultiplexer = CreateInstanceObject<TBassStreamMultiplexer>(iInstance, fMixer, iItems, iRegions, apOnAir, false,
                                                                nullptr);
  }
  audio::HSTREAM Channel() const { return fChannel; }
  bool Ended() const { return fMultiplexer->GetEnded(); }

private:
  IStreamDSPPluginListPtr fDSP;
  bool fAttached = false;
  audio::HSTREAM fChannel = 0;
  std::shared_ptr<TBassMixer> fMixer;
  std::shared_ptr<TBassStreamMultiplexer> fMultiplexer;
};

}  // namespace

IPlaylistPtr CollectMixableItems(IInstanceData& iInstance, const IPlaylistPtr& iItems,
                                 std::vector<std::string>& oRejected) {
  IPlaylistPtr playlist = iInstance.GetFactory().CreatePlaylist();
  TReadScope read(*iItems);
  for (int i = 0; i < iItems->GetCount(); ++i) {
    IPlaylistItemPtr item = iItems->GetItem(i);
    if (item->IsCueable())
      playlist->Add(item);
    else
      oRejected.push_back(item->GetSummary());
  }
  return playlist;
}

void RenderMixdown(IInstanceData& iInstance, const IPlaylistPtr& iItems, std::string& ioOutputFilename,
                   const IProgressIndicatorPtr& iProgressIndicator, const TMixdownOptions& iOptions) {
  std::vector<std::string> rejected;
  IPlaylistPtr playlist = CollectMixableItems(iInstance, iItems, rejected);
  if (!rejected.empty())
    if (ISystemLogPtr log = iInstance.GetSystemLog()) {
      log->Log(lcWarning, "The following items cannot be mixed down and will be ignored:");
      for (const auto& summary : rejected) log->Log(lcWarning, summary);
    }

  IMultiPlaylistPtr timeline = iInstance.GetFactory().CreateMultiPlaylist();
  timeline->AddPlaylist(playlist, 0, true, 0, 0, 0, nullptr);
  const TEncoderSettingsValues settings = ReadEncoderSettings(iOptions.EncoderSettings);

  TMixdownChain chain(iOptions);
  chain.CreateMixer(iOptions.SampleRate, settings.Mode == esmMono ? 1 : 2);
  chain.Play(iInstance, timeline, iOptions.IncludedRegions);
  auto encoder = CreateInstanceObject<TBassFileEncoder>(iInstance);
  const audio::HENCODE encoding = encoder->SetupEncoder(iOptions.EncoderSettings, chain.Channel(), ioOutputFilename);
  // The multiplexer hears of the end through its queue; the mixer's own end
  // (PumpIntoEncoder stops there too) is the same moment, seen without
  // waiting for that message.
  PumpIntoEncoder(chain.Channel(), encoding, ioOutputFilename, 1048576,
                  static_cast<int64_t>(audio::ChannelSeconds2Bytes(chain.Channel(), timeline->GetDuration())),
                  iProgressIndicator, [&chain] { return chain.Ended(); });
  // Only a complete file gets its cue sheet.
  if (iOptions.CreateCueSheet) {
    IStringsPtr sheet = timeline->CreateCueSheet(ioOutputFilename, 0, iOptions.IncludedRegions,
                                                 iOptions.CueSheetItemTypes);
    SaveBytesToFileAtomic(ioOutputFilename + ".cue", sheet->GetText());
  }
}

}  // namespace skarvel
