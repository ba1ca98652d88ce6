/*
 * Checks how a file's last write time is read, once as a local date and time and once as an
 * integer count of nanoseconds. The fixture fixes the time zone and gives each test a folder of
 * its own, where files are written with chosen UTC instants. The answers are then compared with
 * values encoded from the matching local parts. Both readers must answer for the target when given
 * a link, and must return false and leave the output alone when the file is missing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Classes/core/FileTimes.h"
#include "TimeZoneScope.h"

using namespace skarvel;
namespace fs = std::filesystem;

namespace {

class FileTimes : public testing::Test {
protected:
  void SetUp() override {
    // The process ID and the test's name keep tests that run at the same time in different
    // processes out of each other's folders.
    fFolder = fs::path(testing::TempDir()) / ("skarvel-filetimes-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fFolder);
  }
  void TearDown() override { fs::remove_all(fFolder); }

  // A file last written at the given UTC instant.
  std::string MakeFile(const std::string& iName, std::chrono::sys_time<std::chrono::milliseconds> iWritten) {
    const std::string name = (fFolder / iName).string();
    std::ofstream(name) << iName;
    // This has to follow the write: the temporary stream closes at the end of its statement, and a
    // later write would replace the stamp set here.
    fs::last_write_time(name, std::chrono::file_clock::from_sys(iWritten));
    return name;
  }
  static TDateTime Local(const TDateTimeParts& iParts) {
    TDateTime result = 0;
    EXPECT_TRUE(TryEncodeDateTime(iParts, result));
    return result;
  }

  // In a POSIX rule the sign is reversed, so CET-1 is one hour ahead of UTC. Summer time runs from
  // the last Sunday of March to the last Sunday of October, which puts the July instants two hours
  // ahead.
  test::TTimeZoneScope fZone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  fs::path fFolder;
};

// 2025-07-12T04:00:00Z, 06:00 in central European summer time.
constexpr std::chrono::sys_seconds SUMMER_MORNING{std::chrono::seconds(1752292800)};
// A date and time counts days, so a span in seconds is divided by 86400.
constexpr double TEN_MICROSECONDS = 1e-5 / 86400;

TEST_F(FileTimes, LocalTimeWithTheFractionOfTheSecond) {
  const std::string file = MakeFile("a.mp3", SUMMER_MORNING + std::chrono::milliseconds(250));
  TDateTime written = 0;
  ASSERT_TRUE(TryGetFileModificationTime(file, written));
  EXPECT_NEAR(written, Local({2025, 7, 12, 6, 0, 0, 250}), TEN_MICROSECONDS);
}

TEST_F(FileTimes, TwoVersionsWithinOneSecondDiffer) {
  const std::string early = MakeFile("early.mp3", SUMMER_MORNING + std::chrono::milliseconds(100));
  const std::string late = MakeFile("late.mp3", SUMMER_MORNING + std::chrono::milliseconds(900));
  TDateTime earlyTime = 0, lateTime = 0;
  ASSERT_TRUE(TryGetFileModificationTime(early, earlyTime));
  ASSERT_TRUE(TryGetFileModificationTime(late, lateTime));
  // 900 ms less 100 ms leaves 0.8 s; a reader that cut off the fraction would give 0.
  EXPECT_NEAR(lateTime - earlyTime, 0.8 / 86400, TEN_MICROSECONDS);
}

TEST_F(FileTimes, LinksAreFollowedAndMissingFilesAnswerFalse) {
  const std::string target = MakeFile("target.mp3", SUMMER_MORNING);
  const std::string link = (fFolder / "link.mp3").string();
  // The link's own time is the moment of this call, so the July time can only come from the
  // target.
  fs::create_symlink(target, link);
  TDateTime written = 0;
  ASSERT_TRUE(TryGetFileModificationTime(link, written));
  EXPECT_NEAR(written, Local({2025, 7, 12, 6, 0, 0, 0}), TEN_MICROSECONDS);

  TDateTime untouched = 42;
  EXPECT_FALSE(TryGetFileModificationTime((fFolder / "missing.mp3").string(), untouched));
  EXPECT_EQ(untouched, 42);
}

// The raw stamp is the instant itself, whatever the time zone, and moves
// with every write, also within one second; the local time reads the same
// instant.
TEST_F(FileTimes, ChangeStampIsTheInstantOfTheLastWrite) {
  using std::chrono::milliseconds;
  const std::string file = MakeFile("stamp.mp3", SUMMER_MORNING + milliseconds(250));
  int64_t first = 0;
  ASSERT_TRUE(TryGetFileChangeStamp(file, first));
  // 1752292800 s become 1752292800250 ms with the fraction, then 1752292800250000000 ns.
  EXPECT_EQ(first, (SUMMER_MORNING.time_since_epoch().count() * 1000 + 250) * 1000000);

  fs::last_write_time(file, std::chrono::file_clock::from_sys(SUMMER_MORNING + milliseconds(750)));
  int64_t second = 0;
  ASSERT_TRUE(TryGetFileChangeStamp(file, second));
  EXPECT_EQ(second - first, 500000000);
  TDateTime local = 0;
  ASSERT_TRUE(TryGetFileModificationTime(file, local));
  EXPECT_NEAR(local, Local({2025, 7, 12, 6, 0, 0, 750}), TEN_MICROSECONDS);

  const std::string link = (fFolder / "stamp-link.mp3").string();
  fs::create_symlink(file, link);
  int64_t throughLink = 0;
  ASSERT_TRUE(TryGetFileChangeStamp(link, throughLink));
  EXPECT_EQ(throughLink, second);

  int64_t untouched = 42;
  EXPECT_FALSE(TryGetFileChangeStamp((fFolder / "missing.mp3").string(), untouched));
  EXPECT_EQ(untouched, 42);
}

}  // namespace
