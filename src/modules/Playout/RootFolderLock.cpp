#include "modules/Playout/RootFolderLock.h"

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
    char buffer[64] = {};
    const ssize_t n = ::pread(file, buffer, sizeof(buffer) - 1, 0);
    ::close(file);
    if (error != EWOULDBLOCK) throw Exception("Cannot lock \"" + name + "\": " + std::strerror(error));
    std::string pid = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r' || pid.back() == ' ')) pid.pop_back();
    oHolder = pid.empty() ? "another process" : "process " + pid;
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
