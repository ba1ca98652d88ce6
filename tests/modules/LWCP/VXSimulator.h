#pragma once
// A VX broadcast telephone system's LWCP door as the remote sees it: it
// takes the lines the remote writes, answers a login with
// "ack cc logged=TRUE" when user and password are its own (else
// logged=FALSE), a studio selection with "ack studio $status=OK", and keeps every line;
// the test puts the system's events on the line.
#include <mutex>
#include <string>
#include <vector>

#include "Instance/ConsoleLinePeer.h"

namespace skarvel::test {

class TVXSystemModel {
public:
  TVXSystemModel(std::string iUser, std::string iPassword) : fUser(std::move(iUser)), fPassword(std::move(iPassword)) {}
  // The login line the system accepts, as it is written on the line.
  static std::string LoginLine(const std::string& iUser, const std::string& iPassword) {
    return "login cc user=" + Quote(iUser) + ", password=" + Quote(iPassword);
  }
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fPending += iBytes;
    std::string answer;
    for (size_t end; (end = fPending.find("\r\n")) != std::string::npos;) {
      const std::string line = fPending.substr(0, end);
      fPending.erase(0, end + 2);
      fLines.push_back(line);
      if (line.rfind("login cc", 0) == 0)
        answer += std::string("ack cc logged=") + (line == LoginLine(fUser, fPassword) ? "TRUE" : "FALSE") + "\r\n";
      else if (line.rfind("select studio", 0) == 0)
        answer += "ack studio $status=OK\r\n";
    }
    return answer;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLines;
  }

private:
  static std::string Quote(const std::string& iText) {
    std::string quoted = "\"";
    for (char c : iText) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
  }
  const std::string fUser, fPassword;
  std::mutex fMutex;
  std::string fPending;
  std::vector<std::string> fLines;
};
using TVXSystem = TTCPConsole<TVXSystemModel>;

}  // namespace skarvel::test
