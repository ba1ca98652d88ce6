/*
 * Checks the re-entrant mutex: the owner may lock it again and must unlock it as often, and other
 * threads stay out until the last unlock. Ownership belongs to a thread, so the view from outside
 * is tested by running a call on a second one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Classes/core/Mutex.h"

using namespace skarvel;

namespace {
template <class F>
auto OnOtherThread(F f) {
  // Created first and then assigned, so the callable must return a default-constructible value,
  // not void.
  decltype(f()) result{};
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}
}  // namespace

TEST(Mutex, NestedLockStaysOwnedUntilTheLastUnlock) {
  TMutex m;
  m.Lock();
  m.Lock();
  m.Unlock();
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OnOtherThread([&] { return m.LockWithTimeout(50); }));
  // Asks for 45 of the 50 ms, leaving room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_FALSE(OnOtherThread([&] { return m.LockWithTimeout(0); }));
  m.Unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    bool got = m.TryLock();
    if (got) m.Unlock();
    return got;
  }));
}

TEST(Mutex, TryLockAndTimeoutCountLevelsForTheOwner) {
  TMutex m;
  ASSERT_TRUE(m.TryLock());
  ASSERT_TRUE(m.LockWithTimeout(0));
  m.Unlock();
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  m.Unlock();
  EXPECT_FALSE(m.IsOwnedByCurrentThread());
}

TEST(Mutex, UnlockByANonOwnerFailsAndLeavesTheLock) {
  TMutex m;
  m.Lock();
  EXPECT_TRUE(OnOtherThread([&] {
    try {
      m.Unlock();
      return false;
    } catch (const ELockError&) {
      return true;
    }
  }));
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  m.Unlock();
  // Nobody owns the mutex any more, which counts as a wrong owner too.
  EXPECT_THROW(m.Unlock(), ELockError);
}

TEST(Mutex, ExcludesOtherThreads) {
  auto m = CreateMutex();
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TMutexLocker lock(*m);
        TMutexLocker nested(*m);
        // A plain int: without exclusion, increments would get lost and the sum fall short of 4 *
        // 20000.
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}
