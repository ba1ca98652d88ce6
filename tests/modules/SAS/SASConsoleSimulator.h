#pragma once
// A SAS console as its protocol describes it, for the remotes' tests: it
// acknowledges every intact frame, answers source selections, level and gain
// queries and the device-status poll, keeps the lamps and levels the remote
// sets (PFL keys, fader levels, channel on, fader-start lights, GPI outputs),
// and reports fader, PFL, level and GPI changes made on its surface. Its
// framing is written here on its own, not taken from the codec under test.
// The console runs on a thread of its own over a serial line (socat) or a
// TCP connection it accepts on loopback.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Instance/ConsoleLinePeer.h"

namespace skarvel::test {

class TSASConsoleModel {
public:
  struct TFrame {
    int Code = 0;
    std::string Data;
  };

  // The console's inputs: a source name and the fader it goes to when selected.
  std::map<std::string, int> Routing;
  std::map<int, int> Levels, ManualLevels, Gains;

  static std::string Frame(int iCode, const std::string& iData) {
    std::string body;
    if (iCode > 255) body += static_cast<char>(iCode >> 8);
    body += static_cast<char>(iCode & 0xFF);
    body += iData;
    int sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    return std::string(1, '\x02') + static_cast<char>(body.size()) + body + static_cast<char>(-sum & 0xFF);
  }
  static std::string Bytes(std::initializer_list<int> iBytes) {
    std::string s;
    for (int b : iBytes) s += static_cast<char>(b);
    return s;
  }

  // Bytes from the remote in, bytes for the remote out.
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fInput += iBytes;
    std::string out;
    for (;;) {
      const size_t stx = fInput.find('\x02');
      if (stx == std::string::npos) {
        fAnswers += fInput;  // ACK and NAK bytes of the remote
        fInput.clear();
        break;
      }
      fAnswers += fInput.substr(0, stx);
      fInput.erase(0, stx);
      if (fInput.size() < 2) break;
      const size_t length = static_cast<unsigned char>(fInput[1]);
      if (fInput.size() < length + 3) break;
      int sum = 0;
      for (size_t i = 2; i < length + 3; ++i) sum += static_cast<unsigned char>(fInput[i]);
      if (sum % 256 != 0 || length == 0) {
        out += '\x15';
        fInput.erase(0, length + 3);
        continue;
      }
      out += '\x06';
      TFrame frame;
      frame.Code = static_cast<unsigned char>(fInput[2]);
      frame.Data = fInput.substr(3, length - 1);
      if ((frame.Code & 0x80) && !frame.Data.empty()) {
        frame.Code = frame.Code * 256 + static_cast<unsigned char>(frame.Data[0]);
        frame.Data.erase(0, 1);
      }
      fInput.erase(0, length + 3);
      fReceived.push_back(frame);
      out += Handle(frame);
    }
    fChanged.notify_all();
    return out;
  }

  std::vector<TFrame> Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }
  std::vector<int> ReceivedCodes() {
    std::vector<int> codes;
    for (const auto& f : Received()) codes.push_back(f.Code);
    return codes;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> guard(fMutex);
    fReceived.clear();
  }
  // ACK and NAK bytes the remote sent back.
  std::string Answers() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAnswers;
  }
  int FaderOf(const std::string& iSource) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fSelected.find(iSource);
    return found == fSelected.end() ? 0 : found->second;
  }
  bool PFLLamp(int iFader) { return Get(fPFL, iFader) != 0; }
  bool ChannelOn(int iFader) { return Get(fChannelOn, iFader) != 0; }
  int SetLevel(int iFader) { return Get(fSetLevels, iFader); }
  int FaderStartLight(int iFader) { return Get(fFaderStart, iFader); }
  int GPIOut(int iNumber) { return Get(fGPIOut, iNumber); }
  int Resets() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fResets;
  }

  // Surface events, as frames to send.
  static std::string FaderStatus(int iFader, int iStatus) { return Frame(4, Bytes({iFader, iStatus})); }
  static std::string PFLKey(int iFader, bool iOn) { return Frame(iOn ? 22 : 23, Bytes({iFader})); }
  static std::string GPIEvent(int iNumber, int iState) { return Frame(34, Bytes({iNumber - 1, iState})); }
  static std::string FaderLevel(int iFader, int iLevel, bool iManual = false) {
    return Frame(iManual ? 50 : 31, Bytes({iFader, iLevel & 0xFF}));
  }

private:
  int Get(const std::map<int, int>& iMap, int iKey) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = iMap.find(iKey);
    return found == iMap.end() ? 0 : found->second;
  }
  std::string Handle(const TFrame& iFrame) {
    const auto byte = [&](size_t i) { return i < iFrame.Data.size() ? static_cast<unsigned char>(iFrame.Data[i]) : 0; };
    switch (iFrame.Code) {
      case 1:
        return Frame(2, "w");
      case 114:
        ++fResets;
        fSelected.clear();
        fPFL.clear();
        return {};
      case 7: {
        std::string name = iFrame.Data;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        const auto found = Routing.find(name);
        const int fader = found == Routing.end() ? 0 : found->second;
        if (fader) fSelected[name] = fader;
        return Frame(8, iFrame.Data + static_cast<char>(fader));
      }
      case 30:
        return Frame(31, Bytes({byte(0), Levels[byte(0)] & 0xFF}));
      case 49:
        return Frame(50, Bytes({byte(0), ManualLevels[byte(0)] & 0xFF}));
      case 43:
        return Frame(44, Bytes({byte(0), Gains[byte(0)] & 0xFF}));
      case 22:
      case 23:
        fPFL[byte(0)] = iFrame.Code == 22;
        return {};
      case 14:
        fSetLevels[byte(0)] = static_cast<signed char>(byte(1));
        return {};
      case 32770:
        fChannelOn[byte(0)] = byte(1);
        return {};
      case 45:
        fFaderStart[byte(0)] = byte(1);
        return {};
      case 33:
        fGPIOut[byte(0) + 1] = byte(1);
        return {};
      default:
        return {};
    }
  }

  std::mutex fMutex;
  std::condition_variable fChanged;
  std::string fInput, fAnswers;
  std::vector<TFrame> fReceived;
  std::map<std::string, int> fSelected;
  std::map<int, int> fPFL, fChannelOn, fSetLevels, fFaderStart, fGPIOut;
  int fResets = 0;
};

using TSASConsolePeer = TConsolePeer<TSASConsoleModel>;
using TSASTCPConsole = TTCPConsole<TSASConsoleModel>;

}  // namespace skarvel::test
