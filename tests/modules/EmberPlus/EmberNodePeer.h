#pragma once
// A node script of the public Ember+ package, run as a child process: its
// output lines are collected by a reader thread, lines can be sent to its
// input. Tests skip when node or the package is not installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skarvel::test {

// Empty when the peer can run, else why not.
inline std::string EmberPeerMissing() {
  if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed (scripts/install-deps.sh)";
  if (!std::filesystem::exists(std::string(SKARVEL_EMBER_PEER_MODULES) + "/emberplus-connection"))
    return "the emberplus-connection package is not installed in " + std::string(SKARVEL_EMBER_PEER_MODULES) +
           " (scripts/test.sh installs it)";
  return "";
}

class TEmberNodePeer {
public:
  TEmberNodePeer(const std::string& iScript, const std::vector<std::string>& iArguments) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string script = std::string(SKARVEL_EMBER_PEER_DIR) + "/" + iScript;
    fPid = ::fork();
    if (fPid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::setenv("NODE_PATH", SKARVEL_EMBER_PEER_MODULES, 1);
      std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script.c_str())};
      for (const auto& a : iArguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    fInput = in[1];
    fOutput = out[0];
    fReader = std::thread([this] {
      std::string pending;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(fOutput, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          std::lock_guard<std::mutex> guard(fMutex);
          fLines.push_back(pending.substr(0, end));
        }
      }
    });
  }
  ~TEmberNodePeer() {
    if (fInput >= 0) ::close(fInput);
    if (fPid > 0) {
      ::kill(fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
    if (fReader.joinable()) fReader.join();
    if (fOutput >= 0) ::close(fOutput);
  }
  void Send(const std::string& iLine) {
    const std::string line = iLine + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fInput, line.data(), line.size());
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLines;
  }
  // Waits (real time, bounded) for a line that starts with iPrefix.
  bool WaitFor(const std::string& iPrefix, double iSeconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(iSeconds);
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& line : Lines())
        if (line.rfind(iPrefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits for the process to end; its exit code.
  int Wait() {
    int status = 0;
    ::waitpid(fPid, &status, 0);
    fPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() {
    std::string text;
    for (const auto& line : Lines()) text += line + "\n";
    return text;
  }

private:
  pid_t fPid = -1;
  int fInput = -1;
  int fOutput = -1;
  std::thread fReader;
  std::mutex fMutex;
  std::vector<std::string> fLines;
};

}  // namespace skarvel::test
