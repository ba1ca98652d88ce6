/*
 * Plays the part of the HID layer in memory, so that remotes can run without hardware. A test adds
 * boards and works on them by index, while the code under test looks them up by ID or path and
 * gets a handle that takes reports from the board's queue and records what is written. One mutex
 * guards all boards, and one condition variable wakes waiting reads when a test changes something.
 * Boards are never removed, only unplugged, so an index stays valid. Each opening outdates the
 * handles opened before it.
 */
#pragma once
// HID devices of the test's own behind IHIDAccess: the test plugs and
// unplugs them, queues input reports and reads what the remote wrote.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "Instance/RemoteCommandFixture.h"
#include "modules/HIDRemotes/HIDDevice.h"

namespace skarvel::test {

// Every handle shares ownership of this object through shared_from_this, so it must be held by a
// shared_ptr before a board is opened.
class TFakeHID : public IHIDAccess, public std::enable_shared_from_this<TFakeHID> {
public:
  // Reads take Input from the front. Written and Features only grow, so a test sees everything
  // sent since the board was added. Opens is also the generation that tells the current handle
  // from older ones.
  struct TBoard {
    THIDDeviceInfo Info;
    bool Plugged = true;
    bool HoldReads = false;  // a read waits inside the device until released
    bool ReadWaiting = false;
    int Opens = 0;
    std::deque<THIDBytes> Input;
    std::vector<THIDBytes> Written, Features;
  };

  // The board's index.
  size_t AddBoard(uint16_t iVendorID, uint16_t iProductID, const std::string& iSerial, const std::string& iPath) {
    std::lock_guard lock(fMutex);
    TBoard board;
    board.Info.VendorID = iVendorID;
    board.Info.ProductID = iProductID;
    board.Info.SerialNumber = iSerial;
    board.Info.Path = iPath;
    fBoards.push_back(std::move(board));
    return fBoards.size() - 1;
  }
  void Input(size_t iBoard, const THIDBytes& iReport) {
    std::lock_guard lock(fMutex);
    fBoards.at(iBoard).Input.push_back(iReport);
    fChanged.notify_all();
  }
  // Unplugging wakes a read that is waiting for input and makes it throw. The board keeps its
  // index, queue and history for when it is plugged in again.
  void SetPlugged(size_t iBoard, bool iValue) {
    std::lock_guard lock(fMutex);
    fBoards.at(iBoard).Plugged = iValue;
    fChanged.notify_all();
  }
  void HoldReads(size_t iBoard, bool iValue) {
    std::lock_guard lock(fMutex);
    fBoards.at(iBoard).HoldReads = iValue;
    fChanged.notify_all();
  }
  // True only while HoldReads keeps a read inside the device, not during the ordinary wait for a
  // report.
  bool ReadWaiting(size_t iBoard) {
    std::lock_guard lock(fMutex);
    return fBoards.at(iBoard).ReadWaiting;
  }
  std::vector<THIDBytes> Written(size_t iBoard) {
    std::lock_guard lock(fMutex);
    return fBoards.at(iBoard).Written;
  }
  std::vector<THIDBytes> Features(size_t iBoard) {
    std::lock_guard lock(fMutex);
    return fBoards.at(iBoard).Features;
  }
  int Opens(size_t iBoard) {
    std::lock_guard lock(fMutex);
    return fBoards.at(iBoard).Opens;
  }
  // The last report written, or none.
  THIDBytes LastWritten(size_t iBoard) {
    std::lock_guard lock(fMutex);
    const auto& written = fBoards.at(iBoard).Written;
    return written.empty() ? THIDBytes{} : written.back();
  }
  // An empty queue means that the last report was read, not that its commands have run already.
  bool InputTaken(size_t iBoard) {
    std::lock_guard lock(fMutex);
    return fBoards.at(iBoard).Input.empty();
  }

  // An ID of 0 matches any: 0x07C0 with 0 lists all plugged boards of that vendor.
  std::vector<THIDDeviceInfo> Enumerate(uint16_t iVendorID, uint16_t iProductID) override {
    std::lock_guard lock(fMutex);
    std::vector<THIDDeviceInfo> result;
    for (const auto& board : fBoards)
      if (board.Plugged && (!iVendorID || board.Info.VendorID == iVendorID) &&
          (!iProductID || board.Info.ProductID == iProductID))
        result.push_back(board.Info);
    return result;
  }
  // Unlike in Enumerate, both IDs must match exactly, and 0 is no wildcard. An empty serial number
  // takes the first plugged board that fits, in the order they were added.
  IHIDDevicePtr Open(uint16_t iVendorID, uint16_t iProductID, const std::string& iSerial) override {
    std::lock_guard lock(fMutex);
    for (size_t i = 0; i < fBoards.size(); ++i) {
      const auto& info = fBoards[i].Info;
      if (fBoards[i].Plugged && info.VendorID == iVendorID && info.ProductID == iProductID &&
          (iSerial.empty() || info.SerialNumber == iSerial))
        return OpenLocked(i);
    }
    throw EHIDError("hid_open: no such device");
  }
  IHIDDevicePtr OpenPath(const std::string& iPath) override {
    std::lock_guard lock(fMutex);
    for (size_t i = 0; i < fBoards.size(); ++i)
      if (fBoards[i].Plugged && fBoards[i].Info.Path == iPath) return OpenLocked(i);
    throw EHIDError("hid_open_path: no such device");
  }

private:
  class TDevice : public IHIDDevice {
  public:
    TDevice(std::shared_ptr<TFakeHID> iOwner, size_t iBoard) : fOwner(std::move(iOwner)), fBoard(iBoard) {}
    void SetNonBlockingRead(bool) override {}
    THIDBytes Read(int iTimeoutMs) override {
      std::unique_lock lock(fOwner->fMutex);
      // The board is looked up afresh each time, because the waits below release the mutex and
      // AddBoard may then move the vector's elements.
      const auto board = [&]() -> TBoard& { return fOwner->fBoards[fBoard]; };
      // The wait gives up the mutex, so the test can call in and release the read. After 10 s of
      // real time it goes on by itself.
      if (board().HoldReads) {
        board().ReadWaiting = true;
        fOwner->fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return !board().HoldReads; });
        board().ReadWaiting = false;
      }
      // A device read, not playout timing: bounded by a short real wait.
      fOwner->fChanged.wait_for(lock, std::chrono::milliseconds(std::min(iTimeoutMs, 20)),
                                [&] { return !board().Plugged || !board().Input.empty(); });
      // If a board is opened twice, the first handle has generation 1 while Opens is 2, so its
      // next read fails as if the device had gone.
      if (!board().Plugged || fGeneration != board().Opens) throw EHIDError("hid_read_timeout: device gone");
      // An empty report tells the caller that the time ran out; it is not an error.
      if (board().Input.empty()) return {};
      THIDBytes report = board().Input.front();
      board().Input.pop_front();
      return report;
    }
    void Write(const THIDBytes& iData) override {
      std::lock_guard lock(fOwner->fMutex);
      fOwner->fBoards[fBoard].Written.push_back(iData);
    }
    void SendFeatureReport(const THIDBytes& iData) override {
      std::lock_guard lock(fOwner->fMutex);
      fOwner->fBoards[fBoard].Features.push_back(iData);
    }
    int fGeneration = 0;

  private:
    std::shared_ptr<TFakeHID> fOwner;
    size_t fBoard;
  };
  // The caller must hold fMutex, which is not recursive and so is not locked again here.
  IHIDDevicePtr OpenLocked(size_t iBoard) {
    auto device = std::make_shared<TDevice>(shared_from_this(), iBoard);
    device->fGeneration = ++fBoards[iBoard].Opens;
    return device;
  }

  std::mutex fMutex;
  std::condition_variable fChanged;
  std::vector<TBoard> fBoards;
};

class HIDRemoteTestBase : public RemoteCommandTestBase {
protected:
  // The fake is provided while the fixture is being built, so members of a derived fixture can
  // already add boards, and remotes created later find it.
  std::shared_ptr<TFakeHID> fHID = fInstance.Provide<IHIDAccess>(std::make_shared<TFakeHID>());
  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
};

}  // namespace skarvel::test
