#pragma once
// The console's end of a serial line (socat) for simulators of consoles that
// only talk: it opens the far end itself, so a test can switch the console
// off and on again while the remote keeps its port open.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace skarvel::test {

class TSerialConsoleEnd {
 public:
  explicit TSerialConsoleEnd(std::string iDevice) : fDevice(std::move(iDevice)) { PowerOn(); }
  ~TSerialConsoleEnd() { PowerOff(); }
  TSerialConsoleEnd(const TSerialConsoleEnd&) = delete;
  TSerialConsoleEnd& operator=(const TSerialConsoleEnd&) = delete;

  bool Ok() const { return fLine >= 0; }
  void PowerOff() {
    if (fLine >= 0) ::close(fLine);
    fLine = -1;
  }
  void PowerOn() {
    if (fLine < 0) fLine = ::open(fDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  void Write(const std::string& iBytes) {
    for (size_t done = 0; fLine >= 0 && done < iBytes.size();) {
      const ssize_t n = ::write(fLine, iBytes.data() + done, iBytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  std::string fDevice;
  int fLine = -1;
};

}  // namespace skarvel::test
