/*
 * Carries wake-ups and timer ticks for message queues into the Qt event loop, where they end in
 * the queue's HandleWakeup. Posts may come from other threads; queued calls through fReceiver
 * bring them to its thread. The mutex guards fPending and fTicking, while fTimers is left to the
 * receiver's thread.
 */
#include "GUI/Framework/QtMessageLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace skarvel {

TQtMessageLoop::TQtMessageLoop() : fReceiver(std::make_unique<QObject>()) {}

TQtMessageLoop::~TQtMessageLoop() {
  fTimers.clear();
  fReceiver.reset();
}

void TQtMessageLoop::PostWakeup(TVCLMessageQueue* iQueue) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    // Counted before the call is queued, or Deliver could run first and drop the wake-up.
    ++fPending[iQueue];
  }
  QMetaObject::invokeMethod(fReceiver.get(), [this, iQueue] { Deliver(iQueue); }, Qt::QueuedConnection);
}

bool TQtMessageLoop::HasPendingWakeup(TVCLMessageQueue* iQueue) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto it = fPending.find(iQueue);
  return it != fPending.end() && it->second > 0;
}

void TQtMessageLoop::Deliver(TVCLMessageQueue* iQueue) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    auto it = fPending.find(iQueue);
    // A queue that went away left no entry: its late wake-ups are dropped.
    if (it == fPending.end() || it->second == 0) return;
    if (--it->second == 0) fPending.erase(it);
  }
  // Called without the mutex, so the handler can post again without a deadlock.
  iQueue->HandleWakeup();
}

void TQtMessageLoop::SetTimer(TVCLMessageQueue* iQueue, int iInterval) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    if (iInterval > 0) fTicking.insert(iQueue);
    else fTicking.erase(iQueue);
  }
  // A QTimer has to be started in its own thread, so other threads queue the change.
  if (QThread::currentThread() == fReceiver->thread()) {
    SetTimerOnGUIThread(iQueue, iInterval);
    return;
  }
  QMetaObject::invokeMethod(
      fReceiver.get(), [this, iQueue, iInterval] { SetTimerOnGUIThread(iQueue, iInterval); },
      Qt::QueuedConnection);
}

void TQtMessageLoop::SetTimerOnGUIThread(TVCLMessageQueue* iQueue, int iInterval) {
  if (iInterval <= 0) {
    fTimers.erase(iQueue);
    return;
  }
  auto& timer = fTimers[iQueue];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, iQueue] {
      {
        // The queue may have gone on another thread before its timer did.
        std::lock_guard<std::mutex> guard(fMutex);
        if (!fTicking.count(iQueue)) return;
      }
      iQueue->HandleWakeup();
    });
  }
  // Restarts a running timer with the new interval; its connection is made only once.
  timer->start(iInterval);
}

void TQtMessageLoop::RemoveQueue(TVCLMessageQueue* iQueue) {
  std::lock_guard<std::mutex> guard(fMutex);
  fPending.erase(iQueue);
  fTicking.erase(iQueue);
}

TQtMessageLoop& QtMessageLoop() {
  // The first call must come from the GUI thread, because fReceiver belongs to the thread that
  // creates it.
  static TQtMessageLoop* loop = new TQtMessageLoop();  // lives as long as the process's event loop
  return *loop;
}

}  // namespace skarvel
