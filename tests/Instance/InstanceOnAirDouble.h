#pragma once
// The instance's on-air control as a double: registered in place of the
// instance's own, it records every change asked of it and keeps PFL counts
// of its own, so a test sees that a caller went through the service.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Instance/services/InstanceOnAir.h"

namespace skarvel::test {

class TRecordingInstanceOnAir final : public IInstanceOnAir {
public:
  void SetOnAirEx(bool iValue, const std::string& iSource) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fChanges.emplace_back(iValue, iSource);
  }
  int IncPFLCount() override { return Change(fPFL, 1); }
  int DecPFLCount() override { return Change(fPFL, -1); }
  int IncExtPFLCount() override { return Change(fExtPFL, 1); }
  int DecExtPFLCount() override { return Change(fExtPFL, -1); }

  // Each on-air change asked for: the value and who asked.
  std::vector<std::pair<bool, std::string>> Changes() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fChanges;
  }
  int PFLCount() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPFL;
  }
  int ExtPFLCount() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fExtPFL;
  }

private:
  int Change(int& ioCounter, int iDelta) {
    std::lock_guard<std::mutex> guard(fMutex);
    return ioCounter += iDelta;
  }
  std::mutex fMutex;
  std::vector<std::pair<bool, std::string>> fChanges;
  int fPFL = 0, fExtPFL = 0;
};

}  // namespace skarvel::test
