// A full disk for tests: the process's file size limit, set for a scope.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace skarvel::test {

// A full disk for the process while it lives: files stop growing past
// iBytes (the writes fail with EFBIG instead of a signal).
class TFileSizeLimitScope {
public:
  explicit TFileSizeLimitScope(rlim_t iBytes) {
    getrlimit(RLIMIT_FSIZE, &fOld);
    fOldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = fOld;
    limit.rlim_cur = iBytes;
    fSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimitScope() { Release(); }
  void Release() {
    if (!fSet) return;
    setrlimit(RLIMIT_FSIZE, &fOld);
    std::signal(SIGXFSZ, fOldSignal);
    fSet = false;
  }
  bool IsSet() const { return fSet; }
  TFileSizeLimitScope(const TFileSizeLimitScope&) = delete;
  TFileSizeLimitScope& operator=(const TFileSizeLimitScope&) = delete;

private:
  struct rlimit fOld {};
  void (*fOldSignal)(int) = SIG_DFL;
  bool fSet = false;
};

}  // namespace skarvel::test
