#pragma once
// The offline mixdown: a list of playlist items rendered into one audio file
// faster than real time, laid out in time by a multi playlist and played by
// the stream multiplexer into a decoding mixer that feeds a file encoder; a
// cue sheet can be written beside the file.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/MixdownInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"

namespace skarvel {

class IInstanceData;

struct TMixdownOptions {
  int SampleRate = 0;
  IFileEncoderSettingsPtr EncoderSettings;
  IStreamDSPPluginListPtr DSPPlugins;
  TSetOfByte IncludedRegions;
  bool CreateCueSheet = false;
  TPlaylistItemTypes CueSheetItemTypes;
};

// The system sample rate, MP3 at 128 kbit/s joint stereo, an empty DSP
// chain, every region, no cue sheet, every item type.
TMixdownOptions DefaultMixdownOptions(IInstanceData& iInstance);

// The cueable items of iItems, read under its read lock, in a new playlist;
// the summaries of the others in oRejected.
IPlaylistPtr CollectMixableItems(IInstanceData& iInstance, const IPlaylistPtr& iItems,
                                 std::vector<std::string>& oRejected);

// Renders the cueable items of iItems (the others are left out with a
// warning in the system log) into ioOutputFilename, which gains the
// encoder's extension when it has none; the cue sheet, when asked for, is
// that name followed by ".cue". Returns when the file is complete.
void RenderMixdown(IInstanceData& iInstance, const IPlaylistPtr& iItems, std::string& ioOutputFilename,
                   const IProgressIndicatorPtr& iProgressIndicator, const TMixdownOptions& iOptions);

// Renders the timeline as it stands, each item at its offset and region, the
// same way; iOnPosition (may be empty) hears the seconds rendered after each
// block.
void RenderMixdownTimeline(IInstanceData& iInstance, const IMultiPlaylistPtr& iTimeline, std::string& ioOutputFilename,
                           const IProgressIndicatorPtr& iProgressIndicator, const TMixdownOptions& iOptions,
                           const std::function<void(double)>& iOnPosition = {});

// The default options with the output format a text names: a format's
// extension (any case, with or without its dot; "wav" is 16-bit linear PCM),
// else an outside encoder's command line; empty keeps the default format.
TMixdownOptions MixdownOptionsForEncoder(IInstanceData& iInstance, const std::string& iEncoder);

class TBassMixdownEngine : public TUpdateObject, public virtual IMixdownEngine, public virtual IMixdownEngine2 {
  SKARVEL_CLASS(TBassMixdownEngine, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TBassMixdownEngine").Description("Mixdown engine"); }
  using TUpdateObject::TUpdateObject;

  void PrepareMixdown(const IMultiPlaylistPtr& iItems, const std::string& iFilename, const std::string& iEncoder) override;
  void StartMixdown() override;
  double GetPosition() override { return fPosition.load(); }

private:
  IMultiPlaylistPtr fItems;
  std::string fFilename;
  TMixdownOptions fOptions;
  std::atomic<bool> fRunning{false};
  std::atomic<double> fPosition{0};
};

}  // namespace skarvel
