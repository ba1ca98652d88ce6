/*
 * Renders a playlist or a ready timeline into an encoded audio file. A playlist is first reduced
 * to its cueable items and laid on a new timeline; from there both ways share one path, in which a
 * multiplexer feeds a decoding mixer channel and a pump moves that channel's data into the encoder
 * until the end is seen. The engine class at the end wraps this path in two steps, prepare and
 * start, and shares its running flag and position through atomics, so another thread can follow a
 * render that blocks its caller.
 */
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
  // The multiplexer was given the mixer, and the mixer was built on the channel, so they go in
  // that order; the DSP chain is detached while its channel still exists, and the channel is freed
  // last. A chain that stopped halfway is handled too, as a zero channel or an unattached DSP list
  // is skipped.
  ~TMixdownChain() {
    fMultiplexer.reset();
    fMixer.reset();
    if (fAttached) fDSP->Detach();
    if (fChannel) audio::StreamFree(fChannel);
  }
  TMixdownChain(const TMixdownChain&) = delete;
  TMixdownChain& operator=(const TMixdownChain&) = delete;

  // Must run before Play, which builds the mixer on this channel. STREAM_DECODE makes the channel
  // deliver its data on request instead of playing it, and MIXER_END lets it end once no source is
  // left.
  void CreateMixer(int iSampleRate, int iChannels) {
    if (iSampleRate <= 0) throw EMessage("Invalid mixdown sample rate " + std::to_string(iSampleRate));
    fChannel = audio::MixerStreamCreate(static_cast<audio::DWORD>(iSampleRate), static_cast<audio::DWORD>(iChannels),
                                        audio::STREAM_DECODE | audio::MIXER_END | audio::SAMPLE_FLOAT);
    if (!fChannel) throw EMessage("Error creating BASS mixer channel: " + BassErrorText(audio::ErrorGetCode()));
    if (fDSP) {
      fDSP->Attach(fChannel);
      // Set only after Attach has returned, so the destructor never detaches a list whose Attach
      // raised.
      fAttached = true;
    }
  }
  void Play(IInstanceData& iInstance, const IMultiPlaylistPtr& iItems, const TSetOfByte& iRegions) {
    fMixer = CreateInstanceObject<TBassMixer>(iInstance, 1, fChannel);
    fMultiplexer = CreateInstanceObject<TBassStreamMultiplexer>(iInstance, fMixer, iItems, iRegions, apOnAir, false,
                                                                nullptr);
  }
  audio::HSTREAM Channel() const { return fChannel; }
  // Valid only after Play, which creates the multiplexer.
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
  // Held over the whole loop, so the count and the indices stay in step while the items are sorted
  // out.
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
  // Without a system log the rendering goes on and the items are left out unannounced.
  if (!rejected.empty())
    if (ISystemLogPtr log = iInstance.GetSystemLog()) {
      log->Log(lcWarning, "The following items cannot be mixed down and will be ignored:");
      for (const auto& summary : rejected) log->Log(lcWarning, summary);
    }

  IMultiPlaylistPtr timeline = iInstance.GetFactory().CreateMultiPlaylist();
  timeline->AddPlaylist(playlist, 0, true, 0, 0, 0, nullptr);
  RenderMixdownTimeline(iInstance, timeline, ioOutputFilename, iProgressIndicator, iOptions);
}

void RenderMixdownTimeline(IInstanceData& iInstance, const IMultiPlaylistPtr& iTimeline, std::string& ioOutputFilename,
                           const IProgressIndicatorPtr& iProgressIndicator, const TMixdownOptions& iOptions,
                           const std::function<void(double)>& iOnPosition) {
  const TEncoderSettingsValues settings = ReadEncoderSettings(iOptions.EncoderSettings);
  // Declared before the encoder, so on leaving, even through an exception, the encoder reference
  // is dropped before the channel it encodes is freed.
  TMixdownChain chain(iOptions);
  // Only mono gets one channel; every other mode, joint stereo included, is mixed in two.
  chain.CreateMixer(iOptions.SampleRate, settings.Mode == esmMono ? 1 : 2);
  chain.Play(iInstance, iTimeline, iOptions.IncludedRegions);
  auto encoder = CreateInstanceObject<TBassFileEncoder>(iInstance);
  // The filename is passed by reference and may come back with an extension, so the pump and the
  // cue sheet below must use it only after this call. The pump also gets the timeline's length in
  // channel bytes: 10 seconds at 44100 Hz in stereo, with 4-byte float samples, are 3528000.
  const audio::HENCODE encoding = encoder->SetupEncoder(iOptions.EncoderSettings, chain.Channel(), ioOutputFilename);
  // The multiplexer hears of the end through its queue; the mixer's own end
  // (PumpIntoEncoder stops there too) is the same moment, seen without
  // waiting for that message.
  PumpIntoEncoder(chain.Channel(), encoding, ioOutputFilename, 1048576,
                  static_cast<int64_t>(audio::ChannelSeconds2Bytes(chain.Channel(), iTimeline->GetDuration())),
                  iProgressIndicator, [&chain, &iOnPosition] {
                    // The position is reported before the end is checked, so the last block is
                    // heard of too. A negative result is the library's error value and is not
                    // passed on.
                    if (iOnPosition)
                      if (const double seconds = audio::ChannelBytes2Seconds(
                              chain.Channel(), audio::ChannelGetPosition(chain.Channel(), audio::POS_BYTE));
                          seconds >= 0)
                        iOnPosition(seconds);
                    return chain.Ended();
                  });
  // Only a complete file gets its cue sheet.
  if (iOptions.CreateCueSheet) {
    // Asks for the same regions that were rendered, so that sheet and audio rest on one selection.
    IStringsPtr sheet = iTimeline->CreateCueSheet(ioOutputFilename, 0, iOptions.IncludedRegions,
                                                  iOptions.CueSheetItemTypes);
    SaveBytesToFileAtomic(ioOutputFilename + ".cue", sheet->GetText());
  }
}

TMixdownOptions MixdownOptionsForEncoder(IInstanceData& iInstance, const std::string& iEncoder) {
  TMixdownOptions options = DefaultMixdownOptions(iInstance);
  if (iEncoder.empty()) return options;
  // ".MP3" and "mp3" both become "mp3". The name serves the comparison only, and the first format
  // in enum order with that extension wins.
  const std::string name = LowerCaseASCII(iEncoder.front() == '.' ? iEncoder.substr(1) : iEncoder);
  for (int f = effMP3; f < effCustom; ++f)
    if (name == EncoderFormatInfo(static_cast<TEncoderFileFormat>(f)).Extension) {
      options.EncoderSettings->SetAudioFormat(static_cast<TEncoderFileFormat>(f));
      return options;
    }
  // No extension matched, so the text is handed on as it came, with its case and any leading dot.
  options.EncoderSettings->SetAudioFormat(effCustom);
  options.EncoderSettings->SetEncoderOptions(iEncoder);
  return options;
}

// The options are built before the update scope opens, so a failure there leaves the earlier
// preparation whole. A running mixdown refuses a new one.
void TBassMixdownEngine::PrepareMixdown(const IMultiPlaylistPtr& iItems, const std::string& iFilename,
                                        const std::string& iEncoder) {
  if (!iItems) throw EMessage("No items to mix down");
  if (fRunning.load()) throw EMessage("A mixdown is running");
  TMixdownOptions options = MixdownOptionsForEncoder(Instance(), iEncoder);
  TUpdateScope update(*this);
  fItems = iItems;
  fFilename = iFilename;
  fOptions = std::move(options);
  fPosition.store(0);
}

// Blocks until the file is complete. The prepared values are copied under the read scope and
// rendered outside it, so the lock is not held during the rendering.
void TBassMixdownEngine::StartMixdown() {
  IMultiPlaylistPtr items;
  std::string filename;
  TMixdownOptions options;
  {
    TReadScope read(*this);
    items = fItems;
    filename = fFilename;
    options = fOptions;
  }
  if (!items) throw EMessage("No mixdown prepared");
  // The exchange tests and sets in one step, so of two simultaneous calls only one gets through.
  // The guard comes after it: a refused call must not clear the flag of the running one, while an
  // exception in the rendering still does clear it.
  if (fRunning.exchange(true)) throw EMessage("A mixdown is running");
  struct TRunning {
    std::atomic<bool>& Flag;
    ~TRunning() { Flag.store(false); }
  } running{fRunning};
  fPosition.store(0);
  RenderMixdownTimeline(Instance(), items, filename, nullptr, options, [this](double iSeconds) { fPosition.store(iSeconds); });
  // The last block may have been reported short of the end, so success sets the full duration;
  // after an exception the last reported position stays.
  fPosition.store(items->GetDuration());
}

}  // namespace skarvel
