#pragma once
// The "vt" run mode: the voice-track recorder for the first two items of a
// playlist file, driven by the "VT ..." commands (REST, remotes, scripts).
// Saving writes the playlist with the encoded voice track after item A to
// the file name with "-vt.skp" appended and ends with exit status 1;
// cancelling, or a stop signal, ends with 0. The loaded file is not changed.
#include <string>
#include <vector>

#include "Instance/core/MainWindow.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class TVTMainWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

private:
  int fExitCode = 0;
};

// The run mode's work on an instance; the exit status.
int RunVoiceTrackingMode(IInstanceData& iInstance, const std::vector<std::string>& iParameters);

// Opens the recorder for A and B and waits until it is saved or cancelled
// (or a stop is asked). Saved: A and B take the final items' cue points and
// envelopes, the voice is encoded (SaveVoiceTrackRecording) and inserted
// after A (at 0 when A is not in the playlist); true. Otherwise false and
// oMicItem nil. An encoding failure reaches the caller and inserts nothing.
bool RunVTRecorderModal(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                        const IPlaylistItemPtr& iItemB, IFilePlaylistItemPtr& oMicItem);

}  // namespace skarvel
