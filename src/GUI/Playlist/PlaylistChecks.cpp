#include "GUI/Playlist/PlaylistChecks.h"

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WorkerProgress.h"

namespace skarvel {

void ErrorCheckPlaylistWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IPlaylistPtr& iPlaylist) {
  auto progress = CreateProgressFormIndicator(iInstance, iOwner, Translate("Error Check"));
  // Every item is checked and marked: a check stopped halfway would leave old marks standing.
  progress->SetCancelable(false);
  ErrorCheckPlaylistWithMessage(iPlaylist, progress);
}

bool CanUpdateAdvertising(IInstanceData& iInstance) {
  return iInstance.GetService<IDBAdvertisingUpdate>() != nullptr;
}

TProgressForm* UpdateAdvertisingWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IPlaylistPtr& iPlaylist) {
  auto advertising = iInstance.GetService<IDBAdvertisingUpdate>();
  if (!advertising) {
    ShowOKMessage(Translate("Advertising update is not available"), mbiError, false);
    return nullptr;
  }
  // The scheduler asks the database for every container: a worker does it,
  // and the presenter goes on working meanwhile.
  auto result = std::make_shared<TDBAdvertisingUpdateResult>();
  TWorkerProgressRun run;
  run.Title = Translate("Update Advertising");
  run.ThreadName = "Advertising Update";
  run.Work = [advertising, iPlaylist, result](const IProgressIndicatorPtr& iProgress) {
    *result = advertising->UpdateAdvertisingWithProgress(iPlaylist, iProgress);
  };
  run.Done = [result](const TWorkerOutcome& iOutcome) {
    if (iOutcome.Aborted) return;
    if (!iOutcome.Error.empty()) {
      // A container naming an unknown database, a connection that fails: the presenter reads why.
      ShowOKMessage(Translate("Error updating advertising") + ": " + iOutcome.Error, mbiError, false);
      return;
    }
    if (!result->Messages.empty()) {
      std::string text;
      for (const auto& message : result->Messages) text += (text.empty() ? "" : "\n") + message;
      ShowOKMessage(text, mbiWarning, false);
    }
    ShowOKMessage(TranslateFmt("Advertising containers inspected: %d, changed: %d",
                               {std::to_string(result->Inspected), std::to_string(result->Changed)}),
                  mbiInformation, false);
  };
  return RunWithProgress(iInstance, iOwner, std::move(run));
}

}  // namespace skarvel
