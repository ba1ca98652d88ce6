#pragma once
// A copy of a remote's settings for its reader threads, which must not take
// the remote's lock (switching off holds it while it waits for them): the
// remote replaces the copy whenever its settings change, readers take the
// current one and keep it for as long as they use it.
#include <memory>
#include <mutex>

namespace skarvel {

template <class T>
class TSettingsSnapshot {
public:
  TSettingsSnapshot() : fValue(std::make_shared<const T>()) {}
  void Set(const T& iValue) {
    auto copy = std::make_shared<const T>(iValue);
    std::lock_guard<std::mutex> guard(fMutex);
    fValue = std::move(copy);
  }
  std::shared_ptr<const T> Get() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fValue;
  }

private:
  mutable std::mutex fMutex;
  std::shared_ptr<const T> fValue;
};

}  // namespace skarvel
