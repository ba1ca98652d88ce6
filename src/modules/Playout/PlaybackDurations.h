#pragma once
// TPlaybackDurations: the durations of a playback control's file items that
// came without one (a list that names titles but no lengths, a file read
// without measuring it), read in the background soon after the list loads,
// so that start and end times count every item and not only those opened
// ahead. Its thread ("PlaybackControl DurationThread") looks at the list
// when its items change, reads each file once, several at a time and
// outside every lock, and gives each item still without a duration what its
// file lasts. It lives inside its control: the selection runs under the
// control's lock.
#include <map>
#include <memory>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Classes/core/SkarvelTypes.h"
#include "modules/Playout/PlaybackWorkerThread.h"

namespace skarvel {

class TPlaybackControl;
class IInterface;

class TPlaybackDurations {
public:
  explicit TPlaybackDurations(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackDurations(const TPlaybackDurations&) = delete;
  TPlaybackDurations& operator=(const TPlaybackDurations&) = delete;

  // Creates and starts the thread, once the control is built.
  void Start() { fThread.Start([this] { ThreadExecute(); }, "PlaybackControl DurationThread"); }
  // Takes the thread away and waits for it (a file being read is finished).
  void Stop() { fThread.Stop(); }
  // The list's items or an item's file changed. Any thread, any lock.
  void MarkDirty() { fThread.MarkDirty(); }
  // An item of the list changed: the thread looks again only when the item
  // (or one within it) may now want its duration. A long list is not walked
  // again for every title set or container filled.
  void ItemChanged(const std::shared_ptr<IInterface>& iItem);

private:
  void ThreadExecute();
  // One pass: the items without a duration take what their files last.
  void ReadMissing(TSimpleThread& iThread);

  TPlaybackControl& fControl;
  // The duration of every file read, by name (0: it could not be read);
  // only the thread uses it.
  std::map<std::string, TTimeValue> fRead;
  TPlaybackWorkerThread fThread;
};

}  // namespace skarvel
