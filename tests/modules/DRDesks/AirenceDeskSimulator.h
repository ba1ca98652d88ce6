#pragma once
// An AIRENCE desk for the remote's tests, in the driver's place: it keeps
// every LED as the remote sets it (colour, blink colour and speed), the read
// mode and logging switch it was given, whether it is open, and calls the
// remote's callbacks from a thread of its own, as a driver does, when a
// switch or the encoder on its surface moves.
#include <map>
#include <mutex>
#include <thread>

#include "modules/DRDesks/AirenceTypes.h"

namespace skarvel::test {

class TAirenceDeskSimulator : public IAirenceDesk {
 public:
  struct TLed {
    TAirenceColor Color = acNone, OffColor = acNone;
    bool Blink = false;
    TAirenceBlinkSpeed Speed = absNormal;
    bool operator==(const TLed&) const = default;
  };

  int OpenResult = 0;

  int Open() override {
    std::lock_guard<std::mutex> guard(fMutex);
    if (OpenResult == 0) fOpen = true;
    return OpenResult;
  }
  void Close() override {
    std::lock_guard<std::mutex> guard(fMutex);
    fOpen = false;
  }
  void SetLed(uint32_t iNumber, TAirenceColor iColor) override {
    std::lock_guard<std::mutex> guard(fMutex);
    ++fLedCalls;
    if (iNumber == AIRENCE_LED_ALL)
      for (uint32_t n = 1; n <= 24; ++n) fLeds[n] = {iColor};
    else
      fLeds[iNumber] = {iColor};
  }
  void SetLedBlink(uint32_t iNumber, TAirenceColor iOnColor, TAirenceColor iOffColor,
                   TAirenceBlinkSpeed iSpeed) override {
    std::lock_guard<std::mutex> guard(fMutex);
    ++fLedCalls;
    fLeds[iNumber] = {iOnColor, iOffColor, true, iSpeed};
  }
  void SetControlSignalChangeCallback(TSwitchCallback iCallback) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fSwitch = std::move(iCallback);
  }
  void SetEncoderChangeCallback(TEncoderCallback iCallback) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fEncoder = std::move(iCallback);
  }
  void SetReadMode(int iReadMode) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fReadMode = iReadMode;
  }
  void EnableLogging(bool iEnable) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fLogging = iEnable;
  }

  // The surface: a switch or the encoder moved, told from the driver's thread.
  void Switch(int iSignal, bool iState) {
    TSwitchCallback callback;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      callback = fSwitch;
    }
    if (callback) std::thread([&] { callback(iSignal, iState); }).join();
  }
  void Turn(int iStep, uint8_t iValue) {
    TEncoderCallback callback;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      callback = fEncoder;
    }
    if (callback) std::thread([&] { callback(iStep, iValue); }).join();
  }

  TLed Led(uint32_t iNumber) {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLeds[iNumber];
  }
  int LedCalls() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLedCalls;
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOpen;
  }
  bool HasCallbacks() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSwitch && fEncoder;
  }
  int ReadMode() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReadMode;
  }
  bool Logging() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLogging;
  }

 private:
  std::mutex fMutex;
  bool fOpen = false, fLogging = false;
  int fReadMode = -1, fLedCalls = 0;
  std::map<uint32_t, TLed> fLeds;
  TSwitchCallback fSwitch;
  TEncoderCallback fEncoder;
};

}  // namespace skarvel::test
