#pragma once
// A run of messages opened on a receiver from another thread and closed
// through the receiver's own queue. The changes another thread makes to the
// objects a list observes reach the list as messages on the list's thread; a
// run closed right after the last change would end before the list has handled
// them, and the list would announce them in pieces. The closing marker queues
// behind them, so the list announces everything they changed at once.
#include <memory>

#include "Classes/core/Interface.h"

namespace skarvel {

class INotifiedMessageReceiver;

// The marker (a message's payload) that ends one run when the receiver's
// queue reaches it; the receiver posts it to itself.
class TMessageRunEnd final : public virtual IInterface {};

class TQueuedMessageRun {
public:
  // Opens a run on the receiver (BeginProcessMessages). A receiver that takes
  // no runs (or none) gets nothing.
  explicit TQueuedMessageRun(const IInterfacePtr& iReceiver);
  // A run not ended with End() (an edit left by an exception) is ended here
  // all the same: no receiver is left holding its changes.
  ~TQueuedMessageRun();
  TQueuedMessageRun(const TQueuedMessageRun&) = delete;
  TQueuedMessageRun& operator=(const TQueuedMessageRun&) = delete;

  // Queues the run's end behind every message posted to the receiver so far;
  // a receiver without a queue ends it at once.
  void End();

private:
  std::shared_ptr<INotifiedMessageReceiver> fReceiver;
};

}  // namespace skarvel
