#pragma once
// Message queues served on the GUI thread. The GUI thread's event loop is
// reached through IGUIMessageLoop: the queue posts a wake-up (window message
// 1025 in the original form) and the loop calls HandleWakeup on the GUI thread.
// TGUIMessageLoop is a plain implementation for headless runs and tests; the
// GUI layer supplies one over its toolkit's event loop.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "Classes/messages/MessageQueue.h"

namespace skarvel {

class TVCLMessageQueue;

class IGUIMessageLoop {
public:
  virtual ~IGUIMessageLoop() = default;
  // Posts one wake-up for the queue; callable from any thread.
  virtual void PostWakeup(TVCLMessageQueue* iQueue) = 0;
  // Whether a wake-up for the queue is still waiting (not removed by asking).
  virtual bool HasPendingWakeup(TVCLMessageQueue* iQueue) = 0;
  // A periodic tick for the queue (polling), or none when iInterval is 0.
  virtual void SetTimer(TVCLMessageQueue* iQueue, int iInterval) = 0;
  // Drops everything pending for the queue.
  virtual void RemoveQueue(TVCLMessageQueue* iQueue) = 0;
};

class TVCLMessageQueue final : public TMessageQueue {
public:
  static constexpr int WAKEUP_MESSAGE = 1025;

  // iPolling: also resume work once a second without a wake-up (the option
  // "MessageQueuePolling" of section "Options").
  TVCLMessageQueue(IInstanceData& iInstance, IGUIMessageLoop& iLoop, const std::string& iOwnerClassName,
                   bool iCatchAll, bool iPolling = false);
  ~TVCLMessageQueue() override;

  // The window procedure: called on the GUI thread for a wake-up or a timer tick.
  void HandleWakeup();

protected:
  void SignalNewMessage(bool iWasEmpty) override;
  void Shutdown() override;

private:
  IGUIMessageLoop& fLoop;
};

// A thread-safe event list drained by ProcessEvents on the GUI thread.
class TGUIMessageLoop final : public IGUIMessageLoop {
public:
  void PostWakeup(TVCLMessageQueue* iQueue) override;
  bool HasPendingWakeup(TVCLMessageQueue* iQueue) override;
  void SetTimer(TVCLMessageQueue* iQueue, int iInterval) override;
  void RemoveQueue(TVCLMessageQueue* iQueue) override;

  // Delivers the waiting wake-ups and due timer ticks; returns how many.
  int ProcessEvents();
  // Blocks until a wake-up is posted or iTimeout ms pass on the clock.
  void WaitForEvents(int64_t iTimeout) { fSignal.WaitFor(iTimeout); }

private:
  struct TTimer {
    int Interval;
    int64_t Due;
  };
  std::mutex fMutex;
  std::deque<TVCLMessageQueue*> fWakeups;
  std::map<TVCLMessageQueue*, TTimer> fTimers;
  TEvent fSignal;
};

}  // namespace skarvel
