// Opening a file or a stream takes time. The prebuffer thread keeps the next
// waiting items of the list opened ahead as on-air source controls, stored in
// their metadata; a player that opens such an item takes the control over
// instead of building its own. One item is opened at a time, outside every
// lock, and the result is kept only when the item is still what it was.
#include "modules/Playout/PlaybackPrebuffer.h"

#include <exception>

#include "Classes/core/DebugTools.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

int TPlaybackPrebuffer::GetCount() { return fControl.ReadField(fCount); }

void TPlaybackPrebuffer::SetCount(int iValue) {
  fControl.WriteFieldEx(fCount, iValue, PLAYBACKCHANGE_OPTIONS);
  MarkDirty();
}

IPlaylistItemPtr TPlaybackPrebuffer::SelectItem(IPlaybackControlItemMetadataPtr& oMetadata) {
  TReadScope read(fControl);
  if (fCount <= 0 || !fControl.fClasses.CreateDetachedSourceControl) return nullptr;
  int ready = 0;
  for (int i = 0; i < fControl.GetCount(); ++i) {
    auto metadata =
        std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(fControl.DoGetPlaylistItemMetadata(i));
    if (!metadata) continue;
    const IPlaylistItemPtr& item = fControl.DoGetPlaylistItem(i);
    TUpdateScope update(*metadata);
    TPlaybackState state;
    int player;
    TTimeValue position;
    fControl.GetItemPlaybackState(i, state, player, position);
    const TPlaylistItemState itemState = metadata->GetState();
    const bool done = itemState == pisPlayed || itemState == pisSkipped;
    const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
    // An item in a player, also one the player is still opening, is not opened ahead.
    if (done || item->GetOptions().Contains(pioNoPrebuffering) || flags.Contains(pisfOverflow) ||
        flags.Contains(pisfPrebufferError) || !item->IsPlayable() || player >= 0 || state != pbsNone) {
      if (done) Release(*metadata);
      update.End();
      continue;
    }
    ISourceControlPtr control = metadata->GetSourceControl();
    update.End();
    if (!control) {
      oMetadata = metadata;
      return item;
    }
    if (control->GetState() == scsStopped && ++ready >= fCount) return nullptr;
  }
  return nullptr;
}

ISourceControlPtr TPlaybackPrebuffer::BuildSourceControl(const IPlaylistItemPtr& iItem) {
  std::string node;
  {
    TReadScope read(fControl);
    const int automationPlayer = fControl.fAutomation ? fControl.fAutomationPlayer : -1;
    const int player = automationPlayer >= 0 && automationPlayer < fControl.GetPlayerCount() ? automationPlayer : 0;
    node = fControl.fPlayer[static_cast<size_t>(player)]->GetDeviceConfigID();
  }
  return fControl.fClasses.CreateDetachedSourceControl(fControl.Instance(), iItem, node);
}

void TPlaybackPrebuffer::Store(const IPlaylistItemPtr& iItem, const std::string& iHash,
                               const ISourceControlPtr& iControl, const std::string& iError) {
  TUpdateScope update(fControl);
  const int index = fControl.IndexOf(iItem);
  if (index >= 0) {
    auto metadata =
        std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(fControl.DoGetPlaylistItemMetadata(index));
    if (metadata) {
      TUpdateScope itemUpdate(*metadata);
      const TPlaylistItemState state = metadata->GetState();
      // Too late: the item played, got a control meanwhile or changed its content.
      if (state != pisPlayed && state != pisSkipped && !metadata->GetSourceControl() && iItem->GetHash(0) == iHash) {
        TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
        if (!iError.empty()) {
          fControl.Log(lcWarning, "Error prebuffering item \"" + iItem->GetTitle() + "\": " + iError);
          flags.Include(pisfPrebufferError);
          metadata->SetStatusFlags(flags);
        } else {
          metadata->SetSourceControl(iControl);
          if (fControl.MessageQueue()) fControl.MessageQueue()->BeginObserve(iControl);
          flags.Exclude(pisfError);
          flags.Exclude(pisfPrebufferError);
          metadata->SetStatusFlags(flags);
          // The row's metadata tells the view and the timing of the opened
          // control. The item itself did not change: naming it as changed
          // would repeat, as a second update, an edit the list has just
          // announced. The next waiting item is looked at all the same.
          MarkDirty();
          // Automation may arm it to follow the item on air.
          fControl.Invalidate();
        }
      }
      itemUpdate.End();
    }
  }
  update.End();
}

void TPlaybackPrebuffer::Release(IPlaybackControlItemMetadata& iMetadata) {
  ISourceControlPtr control = iMetadata.GetSourceControl();
  if (!control) return;
  if (fControl.MessageQueue()) fControl.MessageQueue()->EndObserve(control);
  iMetadata.SetSourceControl(nullptr);
  MarkDirty();
}

void TPlaybackPrebuffer::DropSourceControl(TObjectID iControlID) {
  TUpdateScope update(fControl);
  for (int i = 0; i < fControl.GetCount(); ++i) {
    auto metadata =
        std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(fControl.DoGetPlaylistItemMetadata(i));
    if (!metadata) continue;
    ISourceControlPtr control = metadata->GetSourceControl();
    if (!control || control->GetObjectID() != iControlID) continue;
    Release(*metadata);
    break;
  }
  update.End();
}

void TPlaybackPrebuffer::ThreadExecute() {
  TSimpleThread& thread = *TSimpleThread::Current();
  while (!thread.Terminated() && !fControl.IsDeleting()) {
    try {
      IPlaybackControlItemMetadataPtr metadata;
      fThread.TakeDirty();
      IPlaylistItemPtr item = SelectItem(metadata);
      if (!item) {
        // Nothing to open until the list or the players change: they wake it.
        thread.WaitForEvent(INFINITE_WAIT);
        continue;
      }
      const auto markBuilding = [&](bool iOn) {
        TUpdateScope update(*metadata);
        TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
        if (iOn)
          flags.Include(pisfPrebuffering);
        else
          flags.Exclude(pisfPrebuffering);
        metadata->SetStatusFlags(flags);
        update.End();
      };
      markBuilding(true);
      const std::string hash = item->GetHash(0);
      ISourceControlPtr control;
      std::string error;
      try {
        control = BuildSourceControl(item);
        if (!control) error = "Unknown error";
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "Unknown error";
      } catch (...) {
        error = "Unknown error";
      }
      markBuilding(false);
      if (thread.Terminated() || fControl.IsDeleting()) break;
      Store(item, hash, error.empty() ? control : nullptr, error);
    } catch (const std::exception& e) {
      fControl.Log(lcError, std::string("Error in prebuffering thread: ") + e.what());
      SaveDebugBugReport(fControl.Instance(), false);
      fThread.KeepDirty();  // tried again on the next poll
      thread.WaitForEvent(100);
    } catch (...) {
      fControl.Log(lcError, "Error in prebuffering thread: Unknown error");
      fThread.KeepDirty();
      thread.WaitForEvent(100);
    }
  }
}

}  // namespace skarvel
