/*
 * Serves reads by calling a function with the offset of each byte, so a file of any stated size
 * needs no storage. One class applies this to a fixed size, a derived one stays incomplete until
 * an event is set, and a helper wraps a byte vector in such a function. The public fields let a
 * test set the incomplete state and see the last position waited for.
 */
#pragma once
// File data for tests: bytes held in memory, or bytes computed from their
// offset so that huge files cost nothing.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "Classes/objects/InstanceObject.h"
#include "Playlist/FileData.h"

namespace skarvel::test {

class TComputedFileData : public TUpdateObject, public virtual IFileData {
  SKARVEL_CLASS(TComputedFileData, TUpdateObject)
 public:
  using TByteAt = std::function<uint8_t(int64_t)>;
  TComputedFileData(IInstanceData& iInstance, int64_t iSize, TByteAt iByteAt)
      : TUpdateObject(iInstance), fSize(iSize), fByteAt(std::move(iByteAt)) {}
  int64_t GetSize() override { return fSize; }
  int64_t GetDownloadPosition() override { return fSize; }
  // Returns at once, as all data counts as downloaded; the position is kept for the test to check.
  void WaitForPosition(int64_t iPosition) override { LastWait = iPosition; }
  int Read(int64_t iOffset, void* iBuffer, int iCount) override {
    // Cuts the read at the end: size 10, offset 8 and count 4 give 2 bytes, an offset past the end
    // gives 0. iCount must not be negative.
    const int64_t n = std::clamp<int64_t>(fSize - iOffset, 0, iCount);
    auto* out = static_cast<uint8_t*>(iBuffer);
    for (int64_t i = 0; i < n; ++i) out[i] = fByteAt(iOffset + i);
    return static_cast<int>(n);
  }
  bool IsIncomplete() override { return Incomplete; }
  bool WaitUntilComplete(int64_t) override { return !IsIncomplete(); }
  std::string GetSummary() override { return "computed"; }
  int64_t LastWait = -1;
  bool Incomplete = false;

 private:
  int64_t fSize;
  TByteAt fByteAt;
};

// Empty file data that is still arriving until the test calls Complete();
// waiting for it goes through the clock.
class TArrivingFileData : public TComputedFileData {
  SKARVEL_CLASS(TArrivingFileData, TComputedFileData)
 public:
  explicit TArrivingFileData(IInstanceData& iInstance)
      : TComputedFileData(iInstance, 0, [](int64_t) { return uint8_t(0); }) {}
  // A wait of 0 ms only polls the event.
  bool IsIncomplete() override { return !fComplete.WaitFor(0); }
  bool WaitUntilComplete(int64_t iTimeoutMs) override { return fComplete.WaitFor(iTimeoutMs); }
  void Complete() { fComplete.SetEvent(); }

 private:
  TEvent fComplete{true};
};

inline std::shared_ptr<TComputedFileData> MemoryFileData(IInstanceData& iInstance, std::vector<uint8_t> iBytes) {
  // Shared, so that copies of the function below use the same bytes and keep them alive.
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(iBytes));
  return CreateInstanceObject<TComputedFileData>(iInstance, static_cast<int64_t>(bytes->size()),
                                                 [bytes](int64_t i) { return (*bytes)[static_cast<size_t>(i)]; });
}

}  // namespace skarvel::test
