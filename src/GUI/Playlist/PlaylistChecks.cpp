#include "GUI/Playlist/PlaylistChecks.h"

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Abort.h"
#include "GUI/PlaylistDialogs.h"
#include "GUI/ProgressForm.h"
#include "GUI/Translate.h"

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

void UpdateAdvertisingWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IPlaylistPtr& iPlaylist) {
  auto advertising = iInstance.GetService<IDBAdvertisingUpdate>();
  if (!advertising) {
    ShowOKMessage(Translate("Advertising update is not available"), mbiError, false);
    return;
  }
  TDBAdvertisingUpdateResult result;
  try {
    auto progress = CreateProgressFormIndicator(iInstance, iOwner, Translate("Update Advertising"));
    auto access = progress->StartSimpleProgress(0, rmNone);
    // The dialog shows before the scheduler holds the thread (Cancel until then stops it).
    access->SetPosition(0);
    result = advertising->UpdateAdvertising(iPlaylist);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& e) {
    // A container naming an unknown database, a connection that fails: the presenter reads why.
    ShowOKMessage(Translate("Error updating advertising") + ": " + e.what(), mbiError, false);
    return;
  }
  if (!result.Messages.empty()) {
    std::string text;
    for (const auto& message : result.Messages) text += (text.empty() ? "" : "\n") + message;
    ShowOKMessage(text, mbiWarning, false);
  }
  ShowOKMessage(TranslateFmt("Advertising containers inspected: %d, changed: %d",
                             {std::to_string(result.Inspected), std::to_string(result.Changed)}),
                mbiInformation, false);
}

}  // namespace skarvel
