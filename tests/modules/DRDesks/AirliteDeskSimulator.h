#pragma once
// An AIRLITE or WEBSTATION desk for the remotes' tests, in the driver's
// place: it keeps what the remote sets (LEDs by the driver's 0-based number,
// track states and cues by module), the state reports it was asked for and
// how it was opened, and reports its surface's events to the remote's
// callback from a thread of its own, as a driver does.
#include <map>
#include <mutex>
#include <thread>

#include "modules/DRDesks/AirliteTypes.h"

namespace skarvel::test {

class TAirliteDeskSimulator : public IAirliteDesk {
 public:
  struct TLed {
    int Color = 0, BlinkColor = 0, Speed = -1;  // Speed -1: steady
    bool operator==(const TLed&) const = default;
  };

  uint32_t Open(const std::string& iHost, int iReceivePort, int iSendPort) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fOpened = iHost + " " + std::to_string(iReceivePort) + " " + std::to_string(iSendPort);
    fOpen = true;
    return 7;
  }
  void RegisterCallback(uint32_t, TEvent iCallback) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fCallback = std::move(iCallback);
  }
  void UnregisterCallback(uint32_t) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fCallback = nullptr;
  }
  void Close(uint32_t) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fOpen = false;
  }
  void Request(uint32_t, int iId) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fRequests.push_back(iId);
  }
  void CtrlLed(uint32_t, int iLed, int iColor) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fLedCalls.push_back(iLed);
    if (iLed == 255)
      for (int led = 0; led < 16; ++led) fLeds[led] = {iColor};
    else
      fLeds[iLed] = {iColor};
  }
  void CtrlLedBlink(uint32_t, int iLed, int iColor, int iBlinkColor, int iSpeed) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fLedCalls.push_back(iLed);
    fLeds[iLed] = {iColor, iBlinkColor, iSpeed};
  }
  void TrackState(uint32_t, int iModule, int iState) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fTrackStates[iModule] = iState;
  }
  int RemoteCue(uint32_t, int iModule, int iValue) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fCues[iModule] = iValue;
    }
    return Control("cue " + std::to_string(iModule) + " " + std::to_string(iValue));
  }
  int RemoteOn(uint32_t, int iModule, int iAction) override { return Control("on", iModule, iAction); }
  int RemoteCueReset(uint32_t) override { return Control("cue reset"); }
  int AutoCueAnnouncer(uint32_t, int iAction) override { return Control("auto cue announcer " + std::to_string(iAction)); }
  int AutoCueCRM(uint32_t, int iAction) override { return Control("auto cue CRM " + std::to_string(iAction)); }
  int RemoteNonStop(uint32_t, int iAction) override { return Control("non-stop " + std::to_string(iAction)); }
  int RemoteComm(uint32_t, int iModule, int iAction) override { return Control("comm", iModule, iAction); }
  int RemoteCough(uint32_t, int iModule, int iAction) override { return Control("cough", iModule, iAction); }
  int RemoteVT(uint32_t, int iModule, int iAction) override { return Control("VT", iModule, iAction); }

  // The desk's own controls as they were called ("on 255 2"), and what the
  // driver answers to them.
  std::vector<std::string> Controls() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fControls;
  }
  void SetControlResult(int iResult) {
    std::lock_guard<std::mutex> guard(fMutex);
    fControlResult = iResult;
  }

  // The surface: an event as the driver reports it, with the record's type.
  void Report(int iId, std::vector<int32_t> iData, int iType = 0) {
    TEvent callback;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      callback = fCallback;
      fLastData = reinterpret_cast<uintptr_t>(iData.data());
    }
    if (callback) std::thread([&] { callback(iId, iType, iData); }).join();
  }
  // The address of the last event's data as the callback was given it.
  uintptr_t LastData() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLastData;
  }
  // The eight modules' flags of a report, module 1 first.
  static std::vector<int32_t> Modules(std::initializer_list<int> iOn, size_t iCount = 8) {
    std::vector<int32_t> data(iCount, 0);
    for (int module : iOn) data.at(static_cast<size_t>(module - 1)) = 1;
    return data;
  }

  TLed Led(int iLed) {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLeds[iLed];
  }
  // The driver's LED numbers of every LED call, steady or blinking, in order.
  std::vector<int> LedCalls() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLedCalls;
  }
  int Track(int iModule) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fTrackStates.find(iModule);
    return found == fTrackStates.end() ? -1 : found->second;
  }
  int Cue(int iModule) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fCues.find(iModule);
    return found == fCues.end() ? -1 : found->second;
  }
  std::vector<int> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }
  std::string Opened() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOpened;
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOpen && fCallback;
  }

 private:
  int Control(const std::string& iWhat, int iModule, int iAction) {
    return Control(iWhat + " " + std::to_string(iModule) + " " + std::to_string(iAction));
  }
  int Control(const std::string& iCall) {
    std::lock_guard<std::mutex> guard(fMutex);
    fControls.push_back(iCall);
    return fControlResult;
  }

  std::mutex fMutex;
  std::vector<std::string> fControls;
  int fControlResult = 0;
  bool fOpen = false;
  std::string fOpened;
  TEvent fCallback;
  std::vector<int> fRequests;
  std::map<int, TLed> fLeds;
  std::vector<int> fLedCalls;
  uintptr_t fLastData = 0;
  std::map<int, int> fTrackStates, fCues;
};

}  // namespace skarvel::test
