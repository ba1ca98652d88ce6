#pragma once
// The GUI thread's message loop for the core's GUI queues, on Qt's event
// loop: a wake-up posted from any thread becomes a queued call on the thread
// of the application object, and the polling tick a QTimer there.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Classes/messages/GUIMessageQueue.h"

class QObject;
class QTimer;

namespace skarvel {

class TQtMessageLoop final : public IGUIMessageLoop {
public:
  // Must be made on the GUI thread, after the application object.
  TQtMessageLoop();
  ~TQtMessageLoop() override;

  void PostWakeup(TVCLMessageQueue* iQueue) override;
  bool HasPendingWakeup(TVCLMessageQueue* iQueue) override;
  void SetTimer(TVCLMessageQueue* iQueue, int iInterval) override;
  void RemoveQueue(TVCLMessageQueue* iQueue) override;

private:
  void Deliver(TVCLMessageQueue* iQueue);
  void SetTimerOnGUIThread(TVCLMessageQueue* iQueue, int iInterval);

  std::unique_ptr<QObject> fReceiver;
  std::mutex fMutex;
  std::map<TVCLMessageQueue*, int> fPending;  // wake-ups posted and not yet delivered
  std::set<TVCLMessageQueue*> fTicking;       // queues whose timer may still call them
  std::map<TVCLMessageQueue*, std::unique_ptr<QTimer>> fTimers;  // GUI thread only
};

// The process's loop for every GUI queue; made on first use (on the GUI thread).
TQtMessageLoop& QtMessageLoop();

}  // namespace skarvel
