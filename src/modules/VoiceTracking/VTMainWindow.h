#pragma once
// The "vt" run mode: the voice-track recorder for the first two items of a
// playlist file, driven by the "VT ..." commands (REST, remotes, scripts).
// Saving writes the playlist with the voice track (the encoded voice and
// the carts fired while it was recorded) after item A to
// the file name with "-vt.skp" appended and ends with exit status 1;
// cancelling, or a stop signal, ends with 0. The loaded file is not changed.
#include <functional>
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

// How the recorder runs for the run mode: opens it for A and B of the
// playlist and returns once it was saved or cancelled, with the voice track
// inserted after A when saved (RunVTRecorderModal without a window); oMicItem
// is the voice's own file item.
using TVTModalRunner = std::function<bool(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                                          const IPlaylistItemPtr& iItemA, const IPlaylistItemPtr& iItemB,
                                          IFilePlaylistItemPtr& oMicItem)>;

// What the run mode shows and how it runs the recorder; unset members are
// the program without windows' (standard error and the system log,
// RunVTRecorderModal).
struct TVTRunModeUI {
  std::function<void(const std::string& iText)> ShowError;
  TVTModalRunner RunRecorder;
};

// The run mode's work on an instance; the exit status.
int RunVoiceTrackingMode(IInstanceData& iInstance, const std::vector<std::string>& iParameters,
                         const TVTRunModeUI& iUI = {});

// What a saved recorder handed back: ItemVT is what goes between A and B
// (the voice itself, or a container of the voice and the carts fired while
// it was recorded), ItemMic the voice's own file item.
struct TVTFinalItems {
  IPlaylistItemPtr ItemA;
  IPlaylistItemPtr ItemB;
  IFilePlaylistItemPtr ItemMic;
  IPlaylistItemPtr ItemVT;
};

// The end of a saved recording in a playlist: the voice, when still in
// memory, is encoded by iEncode (SaveVoiceTrackRecording when unset), then A and B take the final
// items' cue points and envelopes and the voice track (ItemVT, the voice
// when unset) goes after A (at 0 when A is not in the playlist), in one
// change of the list. An encoding failure
// reaches the caller and changes nothing.
void PlaceVoiceTrack(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                     const IPlaylistItemPtr& iItemB, const TVTFinalItems& iFinal,
                     const std::function<void(const IFilePlaylistItemPtr&)>& iEncode = {});

// Opens the recorder for A and B and waits until it is saved or cancelled
// (or a stop is asked). "VT SAVE" encodes the voice before the recorder
// ends; when that fails the recorder stays open with its takes and the
// command says why. Saved: A and B take the final items' cue points and
// envelopes and the voice track (with the carts fired during the recording)
// is inserted after A (at 0 when A is not in the
// playlist); true. Otherwise false and oMicItem nil.
bool RunVTRecorderModal(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                        const IPlaylistItemPtr& iItemB, IFilePlaylistItemPtr& oMicItem);

}  // namespace skarvel
