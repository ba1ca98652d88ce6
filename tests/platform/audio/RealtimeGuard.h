#pragma once
// Watches rendering threads (detail::InRender) for what they must never do:
// allocate, free, or take a lock that another thread may hold. The test
// program's operator new and delete report here.
#include <map>
#include <string>

namespace skarvel::audio::test {

class RealtimeGuard {
public:
  RealtimeGuard();
  ~RealtimeGuard();
  RealtimeGuard(const RealtimeGuard&) = delete;
  RealtimeGuard& operator=(const RealtimeGuard&) = delete;

  // What was seen since the guard was made, with how often:
  // "allocation", "free", "lock: <name of the lock>".
  std::map<std::string, int> Seen() const;
};

}  // namespace skarvel::audio::test

namespace skarvel::audio::test {
// For the allocator: whether the calling thread renders under an armed guard.
bool WatchingRender() noexcept;
void NoteRender(const char* iWhat) noexcept;
}  // namespace skarvel::audio::test
