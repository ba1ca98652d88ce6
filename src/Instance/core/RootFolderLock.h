#pragma once
// One playout per root folder: the process holds an exclusive lock on a file
// in the folder for as long as it runs. The kernel drops the lock with the
// process, so a crash never leaves the folder locked.
#include <string>

namespace skarvel {

class TRootFolderLock {
public:
  TRootFolderLock() = default;
  TRootFolderLock(const TRootFolderLock&) = delete;
  TRootFolderLock& operator=(const TRootFolderLock&) = delete;
  ~TRootFolderLock();

  static constexpr const char* LockFileName = "playout.lock";

  // True when this process now holds the folder. False when another process
  // does: oHolder then names it ("process 1234"). Raises when the lock file
  // cannot be opened at all (a folder we may not write to).
  bool Acquire(const std::string& iRootFolder, std::string& oHolder);
  void Release();
  // Whether a process (this one too, through another lock object) holds the
  // folder now: oHolder then names it. Takes nothing: a folder without the
  // lock file is free.
  static bool HeldByPlayout(const std::string& iRootFolder, std::string& oHolder);
  bool Held() const { return fFile >= 0; }

private:
  int fFile = -1;
};

}  // namespace skarvel
