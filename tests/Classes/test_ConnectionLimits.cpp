/*
 * Checks two rules that bound open connections. The first decides, from the open connections and
 * the limits, whether a newcomer is admitted, admitted after closing one waiting connection, or
 * refused. The second derives the connection capacity from the process's descriptor limit, so that
 * test changes the real limit and sets it back at the end.
 */
#include "Classes/core/ConnectionLimits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace skarvel {
namespace {

TEST(ConnectionAdmission, WhoGivesWayForANewConnection) {
  using E = TConnectionAdmission::TEntry;
  struct TCase {
    const char* Name;
    TConnectionLimits Limits;
    std::vector<E> Open;
    std::string Peer;
    bool BudgetFull;
    TConnectionAdmission::TVerdict Verdict;
    uint64_t Evicted;
  };
  const std::vector<E> twoPeers = {{1, "a", true, 5}, {2, "b", true, 3}, {3, "a", false, 1}, {4, "a", true, 4}};
  const TCase cases[] = {
      {"room left", {5, 5}, twoPeers, "c", false, TConnectionAdmission::cvAdmit, 0},
      {"server full: the least recently active waiting one", {4, 0}, twoPeers, "c", false,
       TConnectionAdmission::cvAdmitAfterEvicting, 2},
      {"peer full: its own least recently active waiting one", {0, 3}, twoPeers, "a", false,
       TConnectionAdmission::cvAdmitAfterEvicting, 4},
      {"peer full though others wait", {0, 1}, {{1, "a", false, 1}, {2, "b", true, 2}}, "a", false,
       TConnectionAdmission::cvRefuse, 0},
      {"server full and all at work", {2, 0}, {{1, "a", false, 1}, {2, "b", false, 2}}, "c", false,
       TConnectionAdmission::cvRefuse, 0},
      {"process budget spent", {0, 0}, twoPeers, "c", true, TConnectionAdmission::cvAdmitAfterEvicting, 2},
      {"process budget spent, nothing open", {0, 0}, {}, "c", true, TConnectionAdmission::cvRefuse, 0},
      {"no bounds", {0, 0}, twoPeers, "a", false, TConnectionAdmission::cvAdmit, 0},
  };
  // A limit of 0 means no bound. Only waiting entries can give way: entry 3 has the lowest
  // activity, 1, but is at work, so the full server evicts entry 2, with activity 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Preset to 99 so that an expected 0 proves Decide writes the result even when nothing is
    // evicted.
    uint64_t evicted = 99;
    EXPECT_EQ(TConnectionAdmission(c.Limits).Decide(c.Open, c.Peer, c.BudgetFull, evicted), c.Verdict);
    EXPECT_EQ(evicted, c.Evicted);
  }
}

TEST(ConnectionDescriptors, AQuarterOfTheLimitAtLeast256StaysForTheRestOfTheProcess) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  struct TCase {
    rlim_t Soft;
    int Capacity;
  };
  // 1024 keeps back 256 and leaves 768, 4096 keeps back a quarter, 1024, and 300 leaves 44. For
  // 100 nothing would remain, so the capacity stops at 16.
  const TCase cases[] = {{100, 16}, {300, 44}, {1024, 768}, {4096, 3072}};
  for (const auto& c : cases) {
    // A soft limit above the hard limit would make setrlimit fail.
    if (c.Soft > original.rlim_max) continue;
    SCOPED_TRACE(c.Soft);
    // Copying keeps the hard limit unchanged, which lets the soft limit be raised again
    // afterwards.
    rlimit lowered = original;
    lowered.rlim_cur = c.Soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(TConnectionDescriptors::Capacity(), c.Capacity);
  }
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace skarvel
