#pragma once
// A serial line for tests: socat joins two pseudo-terminals, our port opens
// one end (a link in a temporary folder), the test talks on the other.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/MemoryConfiguration.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/SerialPorts.h"

extern char** environ;

namespace skarvel::test {

class TSocatLine {
public:
  TSocatLine() {
    fFolder = std::filesystem::temp_directory_path() / ("skarvel-socat-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(fFolder);
    const std::string a = "pty,raw,echo=0,link=" + PortDevice(), b = "pty,raw,echo=0,link=" + PeerDevice();
    const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&fPid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) fPid = 0;
    // Bounded wait for both ends: a process start, not playout timing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fPid && !(std::filesystem::exists(PortDevice()) && std::filesystem::exists(PeerDevice())) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::filesystem::exists(PeerDevice())) fPeer = ::open(PeerDevice().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~TSocatLine() {
    if (fPeer >= 0) ::close(fPeer);
    if (fPid > 0) {
      ::kill(fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(fFolder, ec);
  }
  TSocatLine(const TSocatLine&) = delete;
  TSocatLine& operator=(const TSocatLine&) = delete;

  bool Ok() const { return fPeer >= 0; }
  std::string PortDevice() const { return (fFolder / "port").string(); }
  std::string PeerDevice() const { return (fFolder / "peer").string(); }

  void Write(const std::string& iBytes) {
    for (size_t done = 0; done < iBytes.size();) {
      const ssize_t n = ::write(fPeer, iBytes.data() + done, iBytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Up to iCount bytes, waiting at most iTimeoutMs for them.
  std::string Read(size_t iCount, int iTimeoutMs = 5000) {
    std::string result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (result.size() < iCount) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fPeer, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fPeer, buffer, std::min(sizeof buffer, iCount - result.size()));
      if (n <= 0) break;
      result.append(buffer, static_cast<size_t>(n));
    }
    return result;
  }

private:
  std::filesystem::path fFolder;
  pid_t fPid = 0;
  int fPeer = -1;
};

// Remotes on COM3, which is one end of a socat line.
class SerialRemoteTestBase : public RemoteCommandTestBase {
protected:
  TSocatLine fLine;
  std::shared_ptr<TMemoryConfiguration> fConfig = [this] {
    auto config = fInstance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
    config->WriteString("serial", "COM3", "Device", fLine.PortDevice());
    return config;
  }();
  std::shared_ptr<TSerialPortManager> fPorts =
      fInstance.Provide<ISerialPortManager>(CreateInstanceObject<TSerialPortManager>(fInstance));

  void SetUp() override { ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)"; }
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    fPorts->BeforeDestruction();
  }
};

}  // namespace skarvel::test
