#include "Instance/core/RootFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/text/PathTools.h"

namespace skarvel {

TRootFolderLock::~TRootFolderLock() { Release(); }

namespace {

// The holder's process number as the holder wrote it into the file.
std::string HolderOf(int iFile) {
  char buffer[64] = {};
  const ssize_t n = ::pread(iFile, buffer, sizeof(buffer) - 1, 0);
  std::string pid = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r' || pid.back() == ' ')) pid.pop_back();
  return pid.empty() ? "another process" : "process " + pid;
}

}  // namespace

bool TRootFolderLock::HeldByPlayout(const std::string& iRootFolder, std::string& oHolder) {
  const std::string name = (std::filesystem::path(StoredPathToNative(iRootFolder)) / LockFileName).string();
  const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  // A shared lock is refused only while the playout holds its exclusive one;
  // it is dropped at once, so a playout starting after this finds the folder free.
  int result;
  do {
    result = ::flock(file, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  const bool held = result != 0 && errno == EWOULDBLOCK;
  if (held) oHolder = HolderOf(file);
  ::close(file);
  return held;
}

bool TRootFolderLock::Acquire(const std::string& iRootFolder, std::string& oHolder) {
  Release();
  const std::filesystem::path folder(StoredPathToNative(iRootFolder));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string name = (folder / LockFileName).string();
  const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) throw Exception("Cannot open the lock file \"" + name + "\": " + std::strerror(errno));
  int result;
  do {
    result = ::flock(file, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    const std::string holder = HolderOf(file);
    ::close(file);
    if (error != EWOULDBLOCK) throw Exception("Cannot lock \"" + name + "\": " + std::strerror(error));
    oHolder = holder;
    return false;
  }
  // The holder's number, for the message of whoever comes second.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file, 0) == 0) {
    const ssize_t ignored = ::pwrite(file, pid.data(), pid.size(), 0);
    (void)ignored;
  }
  fFile = file;
  return true;
}

void TRootFolderLock::Release() {
  if (fFile < 0) return;
  // The file stays: a process that opened it just now would otherwise lock
  // a file no longer in the folder while a third one creates a new one.
  ::close(fFile);
  fFile = -1;
}

}  // namespace skarvel
