#pragma once
// A window's refresh timer on the program's clock (Clock()).
//
// On the real clock it is a QTimer of its interval. On a virtual clock its due
// time is read on that clock: the thread's event loop looks at it on every
// pass (a zero-interval poll that runs only while such a timer is active), and
// it fires once the virtual time has reached it. A test advances the virtual
// clock and runs the GUI thread's events to see the refresh; wall time alone
// never makes it fire. A timer follows a change of the installed clock at its
// next look.
//
// For periodic refreshes and delays that are time; a deferral to the next
// pass of the event loop (QTimer::singleShot(0, ...)) is not time and stays.
#include <QObject>

#include <cstdint>
#include <functional>

class QTimer;

namespace skarvel {

class IClock;

class TClockTimer : public QObject {
  Q_OBJECT
public:
  explicit TClockTimer(QObject* iParent = nullptr);
  ~TClockTimer() override;

  void setInterval(int iMilliseconds);
  int interval() const { return fInterval; }
  void setSingleShot(bool iSingleShot) { fSingleShot = iSingleShot; }
  bool isSingleShot() const { return fSingleShot; }
  bool isActive() const { return fActive; }
  // (Re)starts the interval from now.
  void start();
  void start(int iMilliseconds);
  void stop();

  // Calls iCall once, iMilliseconds on the clock from now, unless iContext
  // went before.
  static void singleShot(int iMilliseconds, QObject* iContext, std::function<void()> iCall);

signals:
  void timeout();

private:
  friend class TClockTimerPoll;
  // Arms the timer on the clock installed now.
  void Arm();
  // The real clock's timer went off.
  void RealTimeout();
  // The poll of the virtual clock looks at the timer: fires when due.
  void Look(IClock& iClock, int64_t iNow);
  void Fire();
  void Unpoll();

  int fInterval = 0;
  bool fSingleShot = false;
  bool fActive = false;
  IClock* fClock = nullptr;  // the clock the timer is armed on
  int64_t fDue = 0;          // on a virtual clock
  bool fPolled = false;      // in this thread's poll
  QTimer* fRealTimer = nullptr;
};

}  // namespace skarvel
