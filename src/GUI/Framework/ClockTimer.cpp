#include "GUI/Framework/ClockTimer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "Classes/core/Clock.h"

namespace skarvel {

// The timers of this thread that wait on a virtual clock, looked at on every
// pass of its event loop while there are any.
class TClockTimerPoll {
public:
  static TClockTimerPoll& OfThisThread() {
    thread_local TClockTimerPoll poll;
    return poll;
  }
  ~TClockTimerPoll() { delete fPoll.data(); }
  void Add(TClockTimer* iTimer) {
    if (std::find(fTimers.begin(), fTimers.end(), iTimer) == fTimers.end()) fTimers.push_back(iTimer);
    if (!fPoll) {
      // The poll lives with the thread's objects; the application object takes it along when it goes.
      fPoll = new QTimer(QCoreApplication::instance());
      fPoll->setInterval(0);
      QObject::connect(fPoll, &QTimer::timeout, [this] { LookAtAll(); });
    }
    if (!fPoll->isActive()) fPoll->start();
  }
  void Remove(TClockTimer* iTimer) {
    fTimers.erase(std::remove(fTimers.begin(), fTimers.end(), iTimer), fTimers.end());
    if (fTimers.empty() && fPoll) fPoll->stop();
  }

private:
  void LookAtAll() {
    IClock& clock = Clock();
    const int64_t now = clock.TickCount64();
    // A timeout may stop, start or delete any timer, this one too.
    std::vector<QPointer<TClockTimer>> timers(fTimers.begin(), fTimers.end());
    for (const QPointer<TClockTimer>& timer : timers)
      if (timer && std::find(fTimers.begin(), fTimers.end(), timer.data()) != fTimers.end()) timer->Look(clock, now);
  }

  std::vector<TClockTimer*> fTimers;
  QPointer<QTimer> fPoll;
};

TClockTimer::TClockTimer(QObject* iParent) : QObject(iParent), fRealTimer(new QTimer(this)) {
  connect(fRealTimer, &QTimer::timeout, this, [this] { RealTimeout(); });
}

TClockTimer::~TClockTimer() {
  if (fPolled) TClockTimerPoll::OfThisThread().Remove(this);
}

void TClockTimer::setInterval(int iMilliseconds) {
  fInterval = std::max(0, iMilliseconds);
  if (fActive) Arm();
}

void TClockTimer::start() {
  fActive = true;
  Arm();
}

void TClockTimer::start(int iMilliseconds) {
  fInterval = std::max(0, iMilliseconds);
  start();
}

void TClockTimer::stop() {
  fActive = false;
  fRealTimer->stop();
  Unpoll();
}

void TClockTimer::Unpoll() {
  if (!fPolled) return;
  fPolled = false;
  TClockTimerPoll::OfThisThread().Remove(this);
}

void TClockTimer::Arm() {
  IClock& clock = Clock();
  fClock = &clock;
  if (clock.IsVirtual()) {
    fRealTimer->stop();
    fDue = clock.TickCount64() + fInterval;
    fPolled = true;
    TClockTimerPoll::OfThisThread().Add(this);
  } else {
    Unpoll();
    fRealTimer->setSingleShot(fSingleShot);
    fRealTimer->start(fInterval);
  }
}

void TClockTimer::RealTimeout() {
  if (!fActive) return;
  if (&Clock() != fClock) {
    // A virtual clock came in: the interval counts on it from now.
    Arm();
    return;
  }
  Fire();
}

void TClockTimer::Look(IClock& iClock, int64_t iNow) {
  if (!fActive) return;
  if (&iClock != fClock) {
    Arm();
    return;
  }
  if (iNow < fDue) return;
  if (fInterval > 0) fDue += fInterval * ((iNow - fDue) / fInterval + 1);  // missed turns are not made up
  else fDue = iNow;
  Fire();
}

void TClockTimer::Fire() {
  if (fSingleShot) stop();
  emit timeout();
}

void TClockTimer::singleShot(int iMilliseconds, QObject* iContext, std::function<void()> iCall) {
  auto* timer = new TClockTimer(iContext);
  timer->setSingleShot(true);
  connect(timer, &TClockTimer::timeout, timer, [timer, call = std::move(iCall)] {
    timer->deleteLater();
    call();
  });
  timer->start(iMilliseconds);
}

}  // namespace skarvel
