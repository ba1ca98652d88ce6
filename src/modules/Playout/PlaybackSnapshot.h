#pragma once
// TPlaybackSnapshot: the list as it stood when the control's last update
// bracket ended, kept for readers that must not wait for the control's lock
// (a client reading the list while a long one is taken in, or while a pass
// runs). The control marks the rows whose metadata changed and tells when
// its order changed; the end of each outermost bracket takes those rows
// again, and the rows its players hold, into a new snapshot that shares
// every untouched block of rows with the one before.
#include <mutex>
#include <vector>

#include "Playlist/engine/PlaybackContentSnapshot.h"

namespace skarvel {

class TPlaybackControl;

class TPlaybackSnapshot {
public:
  explicit TPlaybackSnapshot(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackSnapshot(const TPlaybackSnapshot&) = delete;
  TPlaybackSnapshot& operator=(const TPlaybackSnapshot&) = delete;

  // Under the control's lock, once the control is whole: the update thread
  // ends brackets while the control's construction still sets its fields.
  void Start() { fStarted = true; }
  // Under the control's lock: the list's order changed, every row is taken anew.
  void MarkAll() { fAll = true; }
  // Under the control's lock: the row's metadata changed.
  void MarkRow(int iRow);
  // At the end of an outermost update bracket, under the control's lock.
  // iChanged: the bracket's change bits. Never raises: a failure takes
  // every row again next time.
  void Publish(uint32_t iChanged) noexcept;
  // The last snapshot published, without the control's lock; the first one
  // is made under it.
  TPlaybackContentSnapshotPtr Get();

private:
  void Build();
  TPlaybackContentRow Capture(int iRow);

  TPlaybackControl& fControl;
  // Under the control's lock.
  bool fStarted = false;
  bool fAll = true;
  std::vector<int> fRows;
  std::vector<int> fPlayerRows;  // the rows the players held at the last publication
  // Guards only the exchange of the pointer.
  std::mutex fPublishedMutex;
  TPlaybackContentSnapshotPtr fPublished;
};

}  // namespace skarvel
