// Opening a file or a stream takes time. The prebuffer thread keeps the next
// waiting items of the list opened ahead as on-air source controls, stored in
// their metadata; a player that opens such an item takes the control over
// instead of building its own. One item is opened at a time, outside every
// lock, and the result is kept only when the item is still what it was.
#include <exception>

#include "Classes/core/DebugTools.h"
#include "Classes/core/SimpleThread.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

int TPlaybackControl::GetPrebufferCount() { return ReadField(fPrebufferCount); }

void TPlaybackControl::SetPrebufferCount(int iValue) {
  WriteFieldEx(fPrebufferCount, iValue, PLAYBACKCHANGE_OPTIONS);
  MarkPrebufferDirty();
}

void TPlaybackControl::MarkPrebufferDirty() {
  fPrebufferDirty.store(true, std::memory_order_release);
  std::lock_guard lock(fPrebufferThreadLock);
  if (fPrebufferThread) fPrebufferThread->SignalEvent();
}

IPlaylistItemPtr TPlaybackControl::SelectPrebufferItem(IPlaybackControlItemMetadataPtr& oMetadata) {
  TReadScope read(*this);
  if (fPrebufferCount <= 0 || !fClasses.CreateDetachedSourceControl) return nullptr;
  int ready = 0;
  for (int i = 0; i < GetCount(); ++i) {
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(DoGetPlaylistItemMetadata(i));
    if (!metadata) continue;
    const IPlaylistItemPtr& item = DoGetPlaylistItem(i);
    TUpdateScope update(*metadata);
    TPlaybackState state;
    int player;
    TTimeValue position;
    GetItemPlaybackState(i, state, player, position);
    const TPlaylistItemState itemState = metadata->GetState();
    const bool done = itemState == pisPlayed || itemState == pisSkipped;
    const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
    // An item in a player, also one the player is still opening, is not opened ahead.
    if (done || item->GetOptions().Contains(pioNoPrebuffering) || flags.Contains(pisfOverflow) ||
        flags.Contains(pisfPrebufferError) || !item->IsPlayable() || player >= 0 || state != pbsNone) {
      if (done) ReleasePrebuffered(*metadata);
      update.End();
      continue;
    }
    ISourceControlPtr control = metadata->GetSourceControl();
    update.End();
    if (!control) {
      oMetadata = metadata;
      return item;
    }
    if (control->GetState() == scsStopped && ++ready >= fPrebufferCount) return nullptr;
  }
  return nullptr;
}

ISourceControlPtr TPlaybackControl::DoBuildPreBufferSourceControl(const IPlaylistItemPtr& iItem) {
  std::string node;
  {
    TReadScope read(*this);
    const int player = fAutomation && fAutomationPlayer >= 0 && fAutomationPlayer < GetPlayerCount()
                           ? fAutomationPlayer
                           : 0;
    node = fPlayer[static_cast<size_t>(player)]->GetDeviceConfigID();
  }
  return fClasses.CreateDetachedSourceControl(Instance(), iItem, node);
}

void TPlaybackControl::StorePrebuffered(const IPlaylistItemPtr& iItem, const std::string& iHash,
                                        const ISourceControlPtr& iControl, const std::string& iError) {
  TUpdateScope update(*this);
  const int index = IndexOf(iItem);
  if (index >= 0) {
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(DoGetPlaylistItemMetadata(index));
    if (metadata) {
      TUpdateScope itemUpdate(*metadata);
      const TPlaylistItemState state = metadata->GetState();
      // Too late: the item played, got a control meanwhile or changed its content.
      if (state != pisPlayed && state != pisSkipped && !metadata->GetSourceControl() && iItem->GetHash(0) == iHash) {
        TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
        if (!iError.empty()) {
          Log(lcWarning, "Error prebuffering item \"" + iItem->GetTitle() + "\": " + iError);
          flags.Include(pisfPrebufferError);
          metadata->SetStatusFlags(flags);
        } else {
          metadata->SetSourceControl(iControl);
          if (MessageQueue()) MessageQueue()->BeginObserve(iControl);
          flags.Exclude(pisfError);
          flags.Exclude(pisfPrebufferError);
          metadata->SetStatusFlags(flags);
          ItemChanged(iItem->GetObjectID(), 0x20);
          // Automation may arm it to follow the item on air.
          Invalidate();
        }
      }
      itemUpdate.End();
    }
  }
  update.End();
}

void TPlaybackControl::ReleasePrebuffered(IPlaybackControlItemMetadata& iMetadata) {
  ISourceControlPtr control = iMetadata.GetSourceControl();
  if (!control) return;
  if (MessageQueue()) MessageQueue()->EndObserve(control);
  iMetadata.SetSourceControl(nullptr);
  MarkPrebufferDirty();
}

void TPlaybackControl::DropPrebufferedSourceControl(TObjectID iControlID) {
  TUpdateScope update(*this);
  for (int i = 0; i < GetCount(); ++i) {
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(DoGetPlaylistItemMetadata(i));
    if (!metadata) continue;
    ISourceControlPtr control = metadata->GetSourceControl();
    if (!control || control->GetObjectID() != iControlID) continue;
    ReleasePrebuffered(*metadata);
    break;
  }
  update.End();
}

void TPlaybackControl::PrebufferThreadExecute() {
  TSimpleThread& thread = *TSimpleThread::Current();
  while (!thread.Terminated() && !IsDeleting()) {
    try {
      IPlaybackControlItemMetadataPtr metadata;
      fPrebufferDirty.store(false, std::memory_order_release);
      IPlaylistItemPtr item = SelectPrebufferItem(metadata);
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
        control = DoBuildPreBufferSourceControl(item);
        if (!control) error = "Unknown error";
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "Unknown error";
      } catch (...) {
        error = "Unknown error";
      }
      markBuilding(false);
      if (thread.Terminated() || IsDeleting()) break;
      StorePrebuffered(item, hash, error.empty() ? control : nullptr, error);
    } catch (const std::exception& e) {
      Log(lcError, std::string("Error in prebuffering thread: ") + e.what());
      SaveDebugBugReport(Instance(), false);
      fPrebufferDirty.store(true, std::memory_order_release);  // tried again on the next poll
      thread.WaitForEvent(100);
    } catch (...) {
      Log(lcError, "Error in prebuffering thread: Unknown error");
      fPrebufferDirty.store(true, std::memory_order_release);
      thread.WaitForEvent(100);
    }
  }
}

}  // namespace skarvel
