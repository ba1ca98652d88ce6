#pragma once
// A WheatNet-IP system as the remotes see it: it reads the angle-bracket
// messages the remote writes (with or without a line end), keeps the levels
// of its logic ports (SLIO) and which of them are subscribed, answers a
// subscription with the port's current level as an event, a query with the
// level, a level set with an event when subscribed, and the model question
// with its model; it keeps every message.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/ConsoleLinePeer.h"

namespace skarvel::test {

class TWheatNetSystemModel {
public:
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fPending += iBytes;
    std::string answer;
    for (size_t end; (end = fPending.find('>')) != std::string::npos;) {
      std::string message = fPending.substr(0, end + 1);
      fPending.erase(0, end + 1);
      message.erase(0, message.find('<'));
      fMessages.push_back(message);
      answer += Answer(message);
    }
    return answer;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fMessages;
  }
  // The line reporting a new level of a SLIO (nothing when it is not subscribed).
  std::string Level(int iSLIO, int iLevel) {
    std::lock_guard<std::mutex> guard(fMutex);
    fLevel.at(static_cast<size_t>(iSLIO)) = iLevel;
    return fSubscribed.at(static_cast<size_t>(iSLIO)) ? Event(iSLIO) : "";
  }
  // A new connection starts without subscriptions.
  void ForgetSubscriptions() {
    std::lock_guard<std::mutex> guard(fMutex);
    fSubscribed.fill(false);
  }

private:
  std::string Event(int iSLIO) const {
    return "<SLIOEVENT:" + std::to_string(iSLIO) + "|LVL:" + std::to_string(fLevel.at(static_cast<size_t>(iSLIO))) + ">\r\n";
  }
  std::string Answer(const std::string& iMessage) {
    int slio = 0;
    char tail[16] = {};
    if (iMessage == "<SYS?MODEL>") return "<SYS|MODEL:BLADE-3>\r\n";
    if (std::sscanf(iMessage.c_str(), "<SLIOSUB:%d|LVL:1%15s", &slio, tail) == 2 && InRange(slio)) {
      fSubscribed.at(static_cast<size_t>(slio)) = true;
      return Event(slio);
    }
    if (std::sscanf(iMessage.c_str(), "<SLIO:%d?LVL%15s", &slio, tail) == 2 && InRange(slio))
      return "<SLIO:" + std::to_string(slio) + "|LVL:" + std::to_string(fLevel.at(static_cast<size_t>(slio))) + ">\r\n";
    int level = 0;
    if (std::sscanf(iMessage.c_str(), "<SLIO:%d|LVL:%d", &slio, &level) == 2 && InRange(slio)) {
      fLevel.at(static_cast<size_t>(slio)) = level;
      if (fSubscribed.at(static_cast<size_t>(slio))) return Event(slio);
    }
    return {};
  }
  static bool InRange(int iSLIO) { return iSLIO >= 1 && iSLIO <= 192; }

  std::mutex fMutex;
  std::string fPending;
  std::vector<std::string> fMessages;
  std::array<int, 193> fLevel{};
  std::array<bool, 193> fSubscribed{};
};
using TWheatNetSystem = TTCPConsole<TWheatNetSystemModel>;

}  // namespace skarvel::test
