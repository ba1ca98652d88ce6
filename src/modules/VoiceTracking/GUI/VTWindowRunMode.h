#pragma once
// The run mode "vt" in the program with windows: the voice-track recorder's
// window for the first two items of a playlist file, modal until SAVE or
// CANCEL (buttons or the "VT ..." commands alike); saving encodes the voice
// with its progress window and writes the playlist to the file name with
// "-vt.skp" appended (exit status 1). Without a display it runs as in the
// program without windows, driven by the "VT ..." commands only.
#include <string>
#include <vector>

#include "Instance/core/Modules.h"
#include "modules/VoiceTracking/VTMainWindow.h"

namespace skarvel {

class TVTWindowMainWindow : public TVTMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fWindowed ? fExitCode : TVTMainWindow::ExitCode(); }

private:
  bool fWindowed = false;
  int fExitCode = 0;
};

// RunVTRecorderModal with the recorder's window: shown modally; saved, the
// voice is encoded with the progress window "Encode audio" and the voice
// track (with the carts fired during the recording) inserted after A.
bool RunVTRecorderWindowModal(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                              const IPlaylistItemPtr& iItemB, IFilePlaylistItemPtr& oMicItem);

// The run mode's work with windows: its usage and load errors in message
// boxes, the recorder in its window; the exit status.
int RunVoiceTrackingWindowMode(IInstanceData& iInstance, const std::vector<std::string>& iParameters);

// Provides the run mode "vt" with its window; registered before the program's
// modules, so that its main window is the one the mode finds.
class TVTWindowRunModeModule : public TModule {
  SKARVEL_CLASS(TVTWindowRunModeModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("VTWindowRunMode").Description("Voice Track Recorder window");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
