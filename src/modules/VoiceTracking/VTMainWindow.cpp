/*
 * Runs the voice-track recorder on a playlist file without a window and puts the finished voice
 * track into the playlist. RunVoiceTrackingMode loads the file, passes its first two items to a
 * runner and saves a new file when the runner returns true. The default runner,
 * RunVTRecorderModal, opens the recorder and blocks on a pipe until the recorder closes or a stop
 * arrives. PlaceVoiceTrack then encodes the voice if needed and inserts the track.
 */
#include "modules/VoiceTracking/VTMainWindow.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/core/HeadlessRun.h"
#include "Instance/core/StopDeadline.h"
#include "modules/VoiceTracking/VTRecorder.h"

namespace skarvel {

void TVTMainWindow::Run(const IStringsPtr& iParameters) {
  std::vector<std::string> parameters;
  if (iParameters)
    for (int i = 0; i < iParameters->GetCount(); ++i) parameters.push_back(iParameters->GetItem(i));
  fExitCode = RunVoiceTrackingMode(Instance(), parameters);
}

namespace {

// Ends the wait when the recorder closes; a stop signal ends it as well.
class TRecorderClosed {
public:
  // O_CLOEXEC keeps child processes from inheriting the pipe ends across an exec.
  TRecorderClosed() {
    if (pipe2(fPipe, O_CLOEXEC) != 0) throw EOSError("Cannot create the recorder's pipe");
  }
  ~TRecorderClosed() {
    close(fPipe[0]);
    close(fPipe[1]);
  }
  // The byte stays in the pipe, so a recorder that closes before Wait() is reached still ends the
  // wait.
  void Signal() {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(fPipe[1], &byte, 1);
  }
  void Wait(const THeadlessStopSignal& iStop) {
    pollfd fds[2] = {{fPipe[0], POLLIN, 0}, {iStop.ReadHandle(), POLLIN, 0}};
    // No timeout: the thread sleeps until either handle is readable. A wait interrupted by a
    // signal handler is started again.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    char byte;
    if (fds[1].revents & POLLIN) {
      [[maybe_unused]] ssize_t taken = read(iStop.ReadHandle(), &byte, 1);
      ArmStopDeadline();
    }
  }

private:
  int fPipe[2] = {-1, -1};
};

}  // namespace

bool RunVTRecorderModal(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                        const IPlaylistItemPtr& iItemB, IFilePlaylistItemPtr& oMicItem) {
  oMicItem = nullptr;
  THeadlessStopSignal stop;
  // Shared with the callback, which keeps the pipe open for as long as the callback exists, even
  // after this function has returned.
  auto closed = std::make_shared<TRecorderClosed>();
  TVTRecorderPtr recorder = OpenVTRecorder(iInstance, iItemA, iItemB);
  recorder->SetOnClose([closed](TVTRecorderResult) { closed->Signal(); });
  // "VT SAVE" writes the voice before the recorder ends; a failure leaves it open with its takes.
  recorder->SetEncodeOnSave(true);
  if (ISystemLogPtr log = iInstance.GetSystemLog()) {
    for (const std::string& error : recorder->GetOpenErrors()) log->Log(lcError, error);
    log->Log(lcInfo, "Voice Track Recorder running without a window; VT SAVE or VT CANCEL ends it");
  }
  closed->Wait(stop);
  const bool saved = recorder->GetResult() == vrrSaved;
  // Read before the reset, since the recorder is released before the playlist is touched.
  const TVTFinalItems finals{recorder->GetFinalItemA(), recorder->GetFinalItemB(), recorder->GetFinalItemMic(),
                             recorder->GetFinalItemVT()};
  recorder.reset();
  if (!saved || !finals.ItemMic) return false;
  PlaceVoiceTrack(iInstance, iPlaylist, iItemA, iItemB, finals);
  oMicItem = finals.ItemMic;
  return true;
}

// iFinal.ItemMic must be set, which both runners check first; items A and B may be null, as for a
// playlist with fewer than two items.
void PlaceVoiceTrack(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                     const IPlaylistItemPtr& iItemB, const TVTFinalItems& iFinal,
                     const std::function<void(const IFilePlaylistItemPtr&)>& iEncode) {
  // Encoded first (unless the recorder's save did): a failure leaves the playlist as it was.
  if (iFinal.ItemMic->GetRAMFileData()) {
    if (iEncode) iEncode(iFinal.ItemMic);
    else SaveVoiceTrackRecording(iInstance, iFinal.ItemMic);
  }
  if (iItemA && iFinal.ItemA) iItemA->Assign(iFinal.ItemA);
  if (iItemB && iFinal.ItemB) iItemB->Assign(iFinal.ItemB);
  TUpdateScope update(*iPlaylist);
  // Without A the index is -1 and the voice track lands at 0; with A at 0 it lands at 1, directly
  // after A.
  const int index = iItemA ? iPlaylist->IndexOf(iItemA) : -1;
  // The container of the voice and its carts when carts were fired: the voice alone would lose them.
  iPlaylist->Insert(index + 1, iFinal.ItemVT ? iFinal.ItemVT : IPlaylistItemPtr(iFinal.ItemMic));
  update.End();
}

int RunVoiceTrackingMode(IInstanceData& iInstance, const std::vector<std::string>& iParameters,
                         const TVTRunModeUI& iUI) {
  const auto showError = [&iUI](const std::string& iText) {
    if (iUI.ShowError) iUI.ShowError(iText);
    else ReportHeadlessFailure(iText);
  };
  if (iParameters.size() != 1) {
    showError("Usage: -mode vt <playlist filename>");
    return 0;
  }
  const std::string& filename = iParameters[0];
  IPlaylistPtr playlist;
  // Only loading is guarded here: an exception from the recorder or from saving the playlist
  // leaves this function.
  try {
    playlist = iInstance.GetFactory().CreatePlaylist();
    playlist->LoadFromFile(filename);
  } catch (const std::exception& e) {
    showError("Error loading " + filename + ": " + e.what());
    return 0;
  }
  const int count = playlist->GetCount();
  IPlaylistItemPtr itemA = count > 0 ? playlist->GetItem(0) : nullptr;
  IPlaylistItemPtr itemB = count > 1 ? playlist->GetItem(1) : nullptr;
  IFilePlaylistItemPtr mic;
  const TVTModalRunner& run = iUI.RunRecorder ? iUI.RunRecorder : TVTModalRunner(RunVTRecorderModal);
  if (!run(iInstance, playlist, itemA, itemB, mic)) return 0;
  // The suffix follows the whole name, extension included: "show.skp" becomes "show.skp-vt.skp".
  playlist->SaveToFile(filename + "-vt.skp");
  return 1;
}

}  // namespace skarvel
