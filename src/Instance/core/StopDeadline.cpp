/*
 * Runs a one-shot timer on its own thread: Watch waits out the limit, then hands the latest stage
 * to the overrun handler unless Disarm came first. One mutex guards the object's flags, stage and
 * thread pointer. A second guards the process-wide pointer used by the free functions; it doesn't
 * own the object, so it must be cleared before the object is destroyed.
 */
#include "Instance/core/StopDeadline.h"

#include <cstdio>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

TStopDeadline::TStopDeadline(int64_t iLimitMs, TOverrun iOverrun)
    : fLimitMs(iLimitMs), fOverrun(std::move(iOverrun)) {}

TStopDeadline::~TStopDeadline() { Disarm(); }

void TStopDeadline::Arm() {
  std::lock_guard<std::mutex> guard(fMutex);
  // Disarm is final: an Arm that comes after it starts no thread.
  if (fArmed || fDisarmed) return;
  fArmed = true;
  // The thread is made only now: a program that is never stopped has none.
  fThread = std::make_unique<TSimpleThread>(false, [this] { Watch(); }, "StopDeadline");
}

void TStopDeadline::Disarm() {
  std::unique_ptr<TSimpleThread> thread;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fDisarmed = true;
    // Moved out so the thread ends after the lock is released; Watch takes this mutex on waking,
    // so waiting for it here would deadlock.
    thread = std::move(fThread);
  }
  // Ends the wait at once; an overrun already under way is waited for.
  thread.reset();
}

void TStopDeadline::SetStage(const std::string& iStage) {
  std::lock_guard<std::mutex> guard(fMutex);
  fStage = iStage;
}

std::string TStopDeadline::GetStage() const {
  std::lock_guard<std::mutex> guard(fMutex);
  return fStage;
}

bool TStopDeadline::Overran() const {
  std::lock_guard<std::mutex> guard(fMutex);
  return fOverran;
}

void TStopDeadline::Watch() {
  TSimpleThread* self = TSimpleThread::Current();
  // Nothing signals this thread: the wait ends with the time or the disarm.
  self->WaitForEvent(fLimitMs);
  std::string stage;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    // Tested under the same lock that sets fOverran, so a Disarm that gets in first prevents the
    // handler from running.
    if (self->Terminated() || fDisarmed) return;
    fOverran = true;
    stage = fStage;
  }
  // The mutex is free here, so the handler can call GetStage or Overran.
  if (fOverrun) fOverrun(stage);
}

namespace {

std::mutex& InstalledMutex() {
  static std::mutex mutex;
  return mutex;
}
TStopDeadline*& Installed() {
  static TStopDeadline* deadline = nullptr;
  return deadline;
}

}  // namespace

void InstallStopDeadline(TStopDeadline* iDeadline) {
  std::lock_guard<std::mutex> guard(InstalledMutex());
  Installed() = iDeadline;
}

void ArmStopDeadline() {
  std::lock_guard<std::mutex> guard(InstalledMutex());
  // Holding the lock through the call means InstallStopDeadline(nullptr) returns only once no
  // caller here is still using the old object.
  if (Installed()) Installed()->Arm();
}

void SetStopStage(const std::string& iStage) {
  std::lock_guard<std::mutex> guard(InstalledMutex());
  if (Installed()) Installed()->SetStage(iStage);
}

std::string StopOverrunText(int64_t iLimitMs, const std::string& iStage) {
  char limit[32];
  // Whole seconds print without decimals: 30000 gives "30", 1500 gives "1.500".
  if (iLimitMs % 1000 == 0) std::snprintf(limit, sizeof limit, "%lld", static_cast<long long>(iLimitMs / 1000));
  else std::snprintf(limit, sizeof limit, "%.3f", static_cast<double>(iLimitMs) / 1000.0);
  return std::string("The stop overran its shutdown time of ") + limit + " seconds" +
         (iStage.empty() ? std::string() : " while " + iStage) + "; the program ends now with exit status " +
         std::to_string(STOP_OVERRUN_EXIT_CODE);
}

}  // namespace skarvel
