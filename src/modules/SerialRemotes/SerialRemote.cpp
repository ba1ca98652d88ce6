/*
 * Gathers received bytes in fData, executes each complete line as UTF-8 and keeps the unfinished
 * rest for the next bytes.
 */
#include "modules/SerialRemotes/SerialRemote.h"

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

void TSerialRemote::DoDataReceived(const std::string& iBytes) {
  fData += iBytes;
  for (size_t end = fData.find('\r'); end != std::string::npos; end = fData.find('\r')) {
    std::string line = fData.substr(0, end);
    fData.erase(0, end + 1);
    if (!fData.empty() && fData.front() == '\n') fData.erase(0, 1);
    ExecuteCommand(Windows1252ToUTF8(line));
  }
  // Checked after the cutting, so a large block of complete lines is not dropped.
  if (fData.size() > kMaxLineLength) {
    fData.clear();
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, GetCaption() + ": line without an end longer than " + std::to_string(kMaxLineLength) +
                              " bytes dropped");
  }
}

void TSerialRemote::DoTurnOff() {
  // A half line left here would otherwise become the start of the first command after turning on
  // again.
  fData.clear();
  TBaseComPortRemote::DoTurnOff();
}

}  // namespace skarvel
