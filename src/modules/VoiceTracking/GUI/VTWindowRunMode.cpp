/*
 * Runs the voice-track recorder in a window, or hands over to the windowless base class when no
 * display is available. Run collects the parameters and calls RunVoiceTrackingWindowMode, which
 * fills a TVTRunModeUI with a message box and the modal runner and leaves the playlist work to
 * RunVoiceTrackingMode. That function calls back into RunVTRecorderWindowModal, whose result
 * decides whether the playlist is written.
 */
#include "modules/VoiceTracking/GUI/VTWindowRunMode.h"

#include <memory>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/Translate.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"
#include "modules/VoiceTracking/VTModule.h"

namespace skarvel {

void TVTWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TVTMainWindow::Run(iParameters);
    return;
  }
  // Set only past the display check, so that ExitCode() reports this class's status here and the
  // base class's after the fallback.
  fWindowed = true;
  std::vector<std::string> parameters;
  if (iParameters)
    for (int i = 0; i < iParameters->GetCount(); ++i) parameters.push_back(iParameters->GetItem(i));
  TWindowedRunModeScope scope(Instance(), "Skarvel " + Translate("Voice Track Recorder"));
  fExitCode = RunVoiceTrackingWindowMode(Instance(), parameters);
}

bool RunVTRecorderWindowModal(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItemA,
                              const IPlaylistItemPtr& iItemB, IFilePlaylistItemPtr& oMicItem) {
  oMicItem = nullptr;
  auto form = std::make_unique<TVTRecorderForm>(nullptr, iInstance, iItemA, iItemB);
  const bool accepted = form->exec() == QDialog::Accepted;
  TVTRecorderPtr recorder = form->Recorder();
  const bool saved = accepted && recorder && recorder->GetResult() == vrrSaved;
  // The final items are copied out before form and recorder are released, because PlaceVoiceTrack
  // works on them afterwards.
  const TVTFinalItems finals = recorder ? TVTFinalItems{recorder->GetFinalItemA(), recorder->GetFinalItemB(),
                                                        recorder->GetFinalItemMic(), recorder->GetFinalItemVT()}
                                        : TVTFinalItems{};
  // The window's SAVE has written the voice to its file; voice tracking has ended.
  form.reset();
  recorder.reset();
  // CANCEL or a save without a voice item ends here, with the playlist untouched and oMicItem
  // null.
  if (!saved || !finals.ItemMic) return false;
  PlaceVoiceTrack(iInstance, iPlaylist, iItemA, iItemB, finals, [&iInstance](const IFilePlaylistItemPtr& iMic) {
    EncodeVoiceTrackWithProgress(iInstance, nullptr, iMic);
  });
  oMicItem = finals.ItemMic;
  return true;
}

int RunVoiceTrackingWindowMode(IInstanceData& iInstance, const std::vector<std::string>& iParameters) {
  TVTRunModeUI ui;
  ui.ShowError = [](const std::string& iText) {
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
  };
  ui.RunRecorder = RunVTRecorderWindowModal;
  return RunVoiceTrackingMode(iInstance, iParameters, ui);
}

void TVTWindowRunModeModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesMainWindow<TVTWindowMainWindow>("vt", 0, VTRunModeHelp());
}

}  // namespace skarvel
