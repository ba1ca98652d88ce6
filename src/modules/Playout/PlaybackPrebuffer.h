#pragma once
// TPlaybackPrebuffer: a playback control's next waiting items opened ahead.
// Its thread ("PlaybackControl PrebufferThread") builds an on-air source
// control for each of the next PrebufferCount waiting items, one at a time
// and outside every lock, and stores it in the item's metadata; a player
// that opens the item takes it over instead of building its own. The thread
// sleeps until the control marks a change of what it looks at. It lives
// inside its control: the selection and the store run under the control's
// lock.
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/Playout/PlaybackWorkerThread.h"

namespace skarvel {

class TPlaybackControl;

class TPlaybackPrebuffer {
public:
  explicit TPlaybackPrebuffer(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackPrebuffer(const TPlaybackPrebuffer&) = delete;
  TPlaybackPrebuffer& operator=(const TPlaybackPrebuffer&) = delete;

  // At creation, before another thread sees the control.
  void InitCount(int iValue) { fCount = iValue; }
  // Creates and starts the thread, once the control is built.
  void Start() { fThread.Start([this] { ThreadExecute(); }, "PlaybackControl PrebufferThread"); }
  // Takes the thread away and waits for it; changes reported on other
  // threads meanwhile no longer wake it.
  void Stop() { fThread.Stop(); }

  // How many waiting items keep a control opened ahead ("PrebufferCount");
  // read and written in the control's brackets.
  int GetCount();
  void SetCount(int iValue);

  // What the thread looks at changed: the next waiting items, their order
  // and states, what the players hold, the count and the automation player.
  // Any thread, any lock.
  void MarkDirty() { fThread.MarkDirty(); }
  // Forgets the item's control opened ahead and stops watching it. Under the
  // control's update bracket.
  void Release(IPlaybackControlItemMetadata& iMetadata);
  // The item whose control opened ahead is iControlID loses it (its content changed).
  void DropSourceControl(TObjectID iControlID);

private:
  void ThreadExecute();
  // The waiting item to open ahead next, with its metadata; null when enough are open.
  IPlaylistItemPtr SelectItem(IPlaybackControlItemMetadataPtr& oMetadata);
  ISourceControlPtr BuildSourceControl(const IPlaylistItemPtr& iItem);
  void Store(const IPlaylistItemPtr& iItem, const std::string& iHash, const ISourceControlPtr& iControl,
             const std::string& iError);

  TPlaybackControl& fControl;
  // Guarded by the control's lock.
  int fCount = 5;
  // Without a change since it last looked, the thread sleeps.
  TPlaybackWorkerThread fThread;
};

}  // namespace skarvel
