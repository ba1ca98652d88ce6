#pragma once
// The offline mixdown: a list of playlist items rendered into one audio file
// faster than real time, laid out in time by a multi playlist and played by
// the stream multiplexer into a decoding mixer that feeds a file encoder; a
// cue sheet can be written beside the file.
#include <string>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/DSPInterfaces.h"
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

}  // namespace skarvel
