#pragma once
// Loopback servers for the network tests: a Python script started on a free
// port, which it reports on its first output line; stopped with the fixture.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace skarvel::test {

inline std::string ServerScript(const std::string& iName) {
#ifdef SKARVEL_TEST_SERVERS
  // __FILE__ may be relative to the build folder, and CTest runs each program elsewhere.
  return (std::filesystem::path(SKARVEL_TEST_SERVERS) / iName).string();
#else
  return (std::filesystem::path(__FILE__).parent_path() / "servers" / iName).string();
#endif
}

// The Debian interpreter first: its modules come from Debian packages.
inline std::string FindPython(const std::string& iModule) {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    const std::string command = std::string(candidate) + " -c 'import " + iModule + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return candidate;
  }
  return {};
}

class TServerProcess {
public:
  // Port 0 when the server could not start.
  TServerProcess(const std::string& iPython, const std::vector<std::string>& iArguments) {
    int pipeEnds[2];
    if (iPython.empty() || ::pipe(pipeEnds) != 0) return;
    const pid_t parent = ::getpid();
    fPid = ::fork();
    if (fPid == 0) {
      // The server ends with the test program, however that ends: one left
      // running keeps the test runner's output pipe open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      std::vector<char*> argv{const_cast<char*>(iPython.c_str())};
      for (const auto& a : iArguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (FILE* output = ::fdopen(pipeEnds[0], "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, output)) std::sscanf(line, "PORT %d", &fPort);
      std::fclose(output);
    }
  }
  ~TServerProcess() {
    if (fPid > 0) {
      ::kill(fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  int Port() const { return fPort; }
  std::string URL(const std::string& iPath) const { return "http://127.0.0.1:" + std::to_string(fPort) + iPath; }

private:
  pid_t fPid = -1;
  int fPort = 0;
};

// One HTTP test server for the whole test run, started on first use.
inline TServerProcess& SharedHttpServer() {
  static TServerProcess server(FindPython("http.server"), {ServerScript("http_server.py")});
  return server;
}

// The bytes the HTTP test server sends for /data/<n>.
inline std::vector<uint8_t> ServerPattern(size_t iSize) {
  std::vector<uint8_t> bytes(iSize);
  for (size_t i = 0; i < iSize; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

}  // namespace skarvel::test
