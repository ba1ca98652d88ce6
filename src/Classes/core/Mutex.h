#pragma once
// IMutex: the re-entrant lock of every updatable object, string list and service.
// Objects that must be locked together share one instance.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Classes/core/Interface.h"

namespace skarvel {

class IMutex : public virtual IInterface {
public:
  static constexpr TGUID IID = "{45938332-1313-4397-BFA0-64893252D286}"_guid;
  // Waits until the calling thread owns the lock; an owner counts one more level.
  virtual void Lock() = 0;
  // Waits at most iTimeout ms (real time: this measures contention).
  virtual bool LockWithTimeout(uint32_t iTimeout) = 0;
  virtual bool TryLock() = 0;
  // Releases one level; raises ELockError when the caller does not own the lock.
  virtual void Unlock() = 0;
};
using IMutexPtr = std::shared_ptr<IMutex>;

class TMutex final : public IMutex {
public:
  void Lock() override;
  bool LockWithTimeout(uint32_t iTimeout) override;
  bool TryLock() override;
  void Unlock() override;

  // For assertions: whether the calling thread owns the lock.
  bool IsOwnedByCurrentThread() const { return fOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
  std::timed_mutex fMutex;
  std::atomic<std::thread::id> fOwner{};
  uint32_t fCount = 0;  // only touched by the owner
};

inline IMutexPtr CreateMutex() { return std::make_shared<TMutex>(); }

// Scope guard over an IMutex.
class TMutexLocker {
public:
  explicit TMutexLocker(IMutex& iMutex) : fMutex(iMutex) { fMutex.Lock(); }
  ~TMutexLocker() { fMutex.Unlock(); }
  TMutexLocker(const TMutexLocker&) = delete;
  TMutexLocker& operator=(const TMutexLocker&) = delete;

private:
  IMutex& fMutex;
};

}  // namespace skarvel
