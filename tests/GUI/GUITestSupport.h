#pragma once
// Helpers of the GUI tests: the GUI thread's events run by hand until a
// condition holds (bounded by a count of rounds, never by the clock; for
// worker threads, which the virtual clock does not drive, by real time), and
// the recording dialog service (support/DialogDoubles.h).
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Instance/core/BaseInstanceForm.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {

// Runs queued events until iDone holds; false when it never did. Cross-thread
// posts arrive in the event queue, so rounds (not time) bound the wait.
inline bool ProcessEventsUntil(const std::function<bool()>& iDone, int iRounds = 20000) {
  for (int i = 0; i < iRounds; ++i) {
    if (iDone()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
  return iDone();
}

// Until iDone, for up to iSeconds of real time, with the GUI thread's events
// run: for work on worker threads whose end comes back as such an event.
inline bool WaitForWorkerEvents(const std::function<bool()>& iDone, int iSeconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Every window of an instance still open or only released with deleteLater
// (the dialog of a worker that ended) goes now, while its instance lives: left
// to a later test's events, it would close its queue on a dispatcher that is
// gone. Called by a fixture's TearDown before its instance goes.
inline void CloseInstanceWindows() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<QPointer<QWidget>> left;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (dynamic_cast<TBaseInstanceForm*>(window)) left.emplace_back(window);
  // A window may own another of the list: the pointer tells when it went along.
  for (const QPointer<QWidget>& window : left) delete window.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace skarvel::test
