#include "Classes/text/SaveTemporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace skarvel {

namespace {

constexpr const char* kMark = ".skarvel-";
constexpr const char* kEnd = ".tmp";
constexpr size_t kRandom = 6;

bool IsAlphaNumericASCII(char iChar) {
  return (iChar >= '0' && iChar <= '9') || (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z');
}

bool ProcessRuns(int64_t iPid) {
  if (iPid <= 0 || iPid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(iPid), 0) == 0 || errno == EPERM;
}

// When this process began, in seconds since the epoch (the kernel's boot time
// plus the process's start in clock ticks after it); 0 when unknown.
double ProcessStartTime() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks, end in ")".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The state is field 3 of the line; the start time is field 22.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return 0;
  std::ifstream system("/proc/stat");
  for (std::string key; system >> key;) {
    if (key != "btime") continue;
    long long boot = 0;
    if (!(system >> boot)) return 0;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(perSecond) : 0;
  }
  return 0;
}

}  // namespace

int CreateSaveTemporary(const std::string& iTarget, std::string& oPath) {
  const std::filesystem::path target(iTarget);
  const std::filesystem::path folder = target.parent_path();
  const std::string name = "." + target.filename().string() + kMark + std::to_string(::getpid()) + "-" +
                           std::string(kRandom, 'X') + kEnd;
  std::string path = (folder / name).string();
  const int fd = ::mkostemps(path.data(), static_cast<int>(std::char_traits<char>::length(kEnd)), O_CLOEXEC);
  if (fd >= 0) oPath = std::move(path);
  return fd;
}

bool IsSaveTemporaryName(const std::string& iName, int64_t& oPid) {
  const size_t endLength = std::char_traits<char>::length(kEnd);
  if (iName.size() < 2 || iName[0] != '.' || iName.size() <= endLength ||
      iName.compare(iName.size() - endLength, endLength, kEnd) != 0)
    return false;
  const size_t mark = iName.rfind(kMark);
  if (mark == std::string::npos || mark < 2) return false;
  // "<pid>-<random>" between the mark and the end.
  const size_t from = mark + std::char_traits<char>::length(kMark);
  const size_t to = iName.size() - endLength;
  if (to < from + 2 + kRandom || iName[to - kRandom - 1] != '-') return false;
  for (size_t i = to - kRandom; i < to; ++i)
    if (!IsAlphaNumericASCII(iName[i])) return false;
  int64_t pid = 0;
  for (size_t i = from; i < to - kRandom - 1; ++i) {
    if (iName[i] < '0' || iName[i] > '9' || pid > INT32_MAX) return false;
    pid = pid * 10 + (iName[i] - '0');
  }
  oPid = pid;
  return true;
}

std::vector<std::string> RemoveStaleSaveTemporaries(const std::string& iFolder) {
  std::vector<std::string> removed;
  std::error_code error;
  const int64_t own = ::getpid();
  double started = -1;  // read when first needed
  for (std::filesystem::directory_iterator it(iFolder, error), end; !error && it != end; it.increment(error)) {
    int64_t pid = 0;
    const std::string name = it->path().filename().string();
    if (!IsSaveTemporaryName(name, pid)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    bool stale = !ProcessRuns(pid);
    if (pid == own) {
      if (started < 0) started = ProcessStartTime();
      const double written = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
      // A second's grace: the kernel's boot time is given in whole seconds.
      stale = started > 0 && written + 1 < started;
    }
    std::error_code ignored;
    if (stale && std::filesystem::remove(it->path(), ignored)) removed.push_back(it->path().string());
  }
  return removed;
}

}  // namespace skarvel
