#pragma once
// A Livewire node's GPIO service as the remote sees it: it takes the lines
// the remote writes (LOGIN, ADD GPO, GPI <port> <pins>), keeps the pins of
// its GPI ports as the GPI lines set them, and reports a change of a GPO pin
// as "GPO <port> <pins>" (the changed pin in upper case, the others in lower
// case) once the connection asked for GPO reports.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/ConsoleLinePeer.h"

namespace skarvel::test {

class TLivewireNodeModel {
public:
  // Bytes from the remote; the node answers nothing.
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fPending += iBytes;
    for (size_t end; (end = fPending.find("\r\n")) != std::string::npos;) {
      const std::string line = fPending.substr(0, end);
      fPending.erase(0, end + 2);
      fLines.push_back(line);
      if (line == "ADD GPO") ++fSubscriptions;
      if (line.rfind("GPI ", 0) == 0) SetGPI(line);
    }
    return {};
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLines;
  }
  int Subscriptions() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSubscriptions;
  }
  // The five pins of a GPI port as the remote set them ("hhhhh" at first).
  std::string GPI(int iPort) {
    std::lock_guard<std::mutex> guard(fMutex);
    return fGPI.at(static_cast<size_t>(iPort));
  }
  // The report of GPO pin iPin of iPort going to iHigh; the port keeps it.
  std::string GPOChange(int iPort, int iPin, bool iHigh) {
    std::lock_guard<std::mutex> guard(fMutex);
    std::string& pins = fGPO.at(static_cast<size_t>(iPort));
    pins[static_cast<size_t>(iPin - 1)] = iHigh ? 'h' : 'l';
    std::string report = pins;
    report[static_cast<size_t>(iPin - 1)] = iHigh ? 'H' : 'L';
    return "GPO " + std::to_string(iPort) + " " + report + "\r\n";
  }

private:
  void SetGPI(const std::string& iLine) {
    const size_t blank = iLine.find(' ', 4);
    if (blank == std::string::npos) return;
    const int port = std::stoi(iLine.substr(4, blank - 4));
    const std::string pins = iLine.substr(blank + 1);
    if (port < 1 || port > 128 || pins.size() != 5) return;
    std::string& state = fGPI.at(static_cast<size_t>(port));
    for (size_t i = 0; i < 5; ++i)
      if (pins[i] == 'H' || pins[i] == 'L') state[i] = static_cast<char>(pins[i] - 'A' + 'a');
  }

  std::mutex fMutex;
  std::string fPending;
  std::vector<std::string> fLines;
  int fSubscriptions = 0;
  std::array<std::string, 129> fGPI = [] {
    std::array<std::string, 129> a;
    a.fill("hhhhh");
    return a;
  }();
  std::array<std::string, 129> fGPO = fGPI;
};
using TLivewireNode = TTCPConsole<TLivewireNodeModel>;

}  // namespace skarvel::test
