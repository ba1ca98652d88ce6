#pragma once
// A pseudo-terminal pair for serial-port tests: the test holds the master
// end, the port object opens the slave as its device.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

namespace skarvel::test {

// Bounded waits for bytes crossing a device: I/O, not playout timing.
inline constexpr int kPseudoTerminalTimeoutMs = 5000;

class TPseudoTerminal {
public:
  TPseudoTerminal() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&fMaster, &fSlave, name, &raw, nullptr) != 0) return;
    fSlaveName = name;
  }
  ~TPseudoTerminal() {
    if (fMaster >= 0) close(fMaster);
    if (fSlave >= 0) close(fSlave);
  }
  TPseudoTerminal(TPseudoTerminal&& iOther) noexcept
      : fMaster(std::exchange(iOther.fMaster, -1)),
        fSlave(std::exchange(iOther.fSlave, -1)),
        fSlaveName(std::move(iOther.fSlaveName)) {}
  TPseudoTerminal& operator=(TPseudoTerminal&&) = delete;
  const std::string& SlaveName() const { return fSlaveName; }
  void Write(const std::string& iBytes) { ASSERT_EQ(write(fMaster, iBytes.data(), iBytes.size()), ssize_t(iBytes.size())); }
  // What arrives within the timeout, up to iCount bytes.
  std::string Read(size_t iCount) {
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPseudoTerminalTimeoutMs);
    while (result.size() < iCount && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fMaster, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fMaster, buffer, sizeof buffer);
      if (n > 0) result.append(buffer, static_cast<size_t>(n));
    }
    return result;
  }

private:
  int fMaster = -1, fSlave = -1;
  std::string fSlaveName;
};

}  // namespace skarvel::test
