/*
 * Checks the question that ConfirmConfigBesidePlayout puts before the configuration program opens
 * on a root folder. A real TRootFolderLock, taken in this same process on a temporary folder,
 * plays the running playout, and a dialog double records the message box and answers it. The
 * lock's lifetime is what counts: while it exists the folder is held, and once it is destroyed the
 * folder is free, even though its file remains.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "GUI/Config/ConfigRunMode.h"
#include "Instance/core/RootFolderLock.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

constexpr const char* kQuestion =
    "The playout process seems to be running. It is strongly recommended that you do not use this configuration "
    "program while playout is running. Continue anyway?";

class ConfigBesidePlayoutTest : public ::testing::Test {
protected:
  // The process id in the path keeps test programs running at the same time from holding each
  // other's locks.
  void SetUp() override {
    const auto base = std::filesystem::temp_directory_path() /
                      ("skarvel-config-beside-playout-" + std::to_string(::getpid()));
    fStation = (base / "station").string() + "/";
    fOther = (base / "other").string() + "/";
    fBase = base;
    std::filesystem::create_directories(fStation);
    std::filesystem::create_directories(fOther);
  }
  void TearDown() override {
    // With an error code a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(fBase, ec);
  }
  std::filesystem::path fBase;
  std::string fStation, fOther;
  TDialogServiceScope fDialogs;
};

// The playout holds its root folder through the same lock as in its own
// process; the configuration program asks once for that folder and nothing
// for another one, and opens only on Yes.
TEST_F(ConfigBesidePlayoutTest, AskedOnlyBesideAPlayoutOfTheSameRootFolderAndOpensOnlyOnYes) {
  struct Case {
    const char* Name;
    bool PlayoutRuns;
    bool SameFolder;
    TModalResult Answer;  // mrNone: the default button
    bool Asked;
    bool Opens;
  };
  const Case cases[] = {
      {"no playout", false, true, mrNone, false, true},
      {"playout of another root folder", true, false, mrNone, false, true},
      {"playout running, default answer", true, true, mrNone, true, false},
      {"playout running, No", true, true, mrNo, true, false},
      {"playout running, Yes", true, true, mrYes, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The double lives for the whole test, so an earlier case's box would otherwise be counted
    // again.
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswer = c.Answer;
    // Declared inside the loop so that each case ends by releasing its lock; the next one can then
    // acquire the same folder.
    std::optional<TRootFolderLock> playout;
    if (c.PlayoutRuns) {
      std::string holder;
      ASSERT_TRUE(playout.emplace().Acquire(c.SameFolder ? fStation : fOther, holder));
    }
    EXPECT_EQ(ConfirmConfigBesidePlayout(fStation), c.Opens);
    // Must stop the test on a mismatch, since front() below needs a recorded box.
    ASSERT_EQ(fDialogs->MessageBoxes.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      const TMessageBoxRequest& box = fDialogs->MessageBoxes.front();
      EXPECT_EQ(box.Text, kQuestion);
      EXPECT_EQ(box.Buttons, (std::vector<TModalResult>{mrYes, mrNo}));
      // With No as the default, mrNone in the table leads to a refusal: closing the question
      // without a choice doesn't open the program.
      EXPECT_EQ(box.DefaultButton, mrNo);
    }
  }
}

TEST_F(ConfigBesidePlayoutTest, AskingLeavesTheFolderFreeForAPlayoutAndAStoppedPlayoutIsNoLongerAskedAbout) {
  // Filled by Acquire and HeldByPlayout with the lock's holder.
  std::string holder;
  {
    // The inner block is the playout's run; leaving it releases the lock.
    TRootFolderLock playout;
    ASSERT_TRUE(playout.Acquire(fStation, holder));
    EXPECT_TRUE(TRootFolderLock::HeldByPlayout(fStation, holder));
    EXPECT_EQ(holder, "process " + std::to_string(::getpid()));
  }
  // The lock file stays behind the stopped playout.
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(fStation) / TRootFolderLock::LockFileName));
  // The remaining file alone doesn't count as a running playout, only a lock held on it.
  EXPECT_TRUE(ConfirmConfigBesidePlayout(fStation));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  // The probe took nothing: a playout starts after it.
  TRootFolderLock next;
  // Would fail if the check above had kept the lock it tested.
  EXPECT_TRUE(next.Acquire(fStation, holder));
}

}  // namespace
}  // namespace skarvel::test
