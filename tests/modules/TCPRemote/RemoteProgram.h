#pragma once
// The program in a process of its own on a root folder, for the tests that
// run whole instances: started, watched through its log folder, stopped.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "Instance/ProgramRunSupport.h"

namespace skarvel::test {

class TRemoteProgram {
public:
  explicit TRemoteProgram(fs::path iRoot) : fRoot(std::move(iRoot)) { fs::create_directories(fRoot / "config"); }
  ~TRemoteProgram() { Kill(); }
  // Ends the program at once, if it runs.
  void Kill() {
    if (fChild > 0) {
      ::kill(fChild, SIGKILL);
      ::waitpid(fChild, nullptr, 0);
      fChild = -1;
    }
  }
  const fs::path& Root() const { return fRoot; }
  void WriteConfig(const std::string& iCategory, const std::string& iText) {
    std::ofstream(fRoot / "config" / (iCategory + ".ini")) << iText;
  }
  // The program's limit of open descriptors (0: the test's own).
  void SetFileLimit(int iLimit) { fFileLimit = iLimit; }
  // iMode empty: the default run mode.
  void Start(const std::string& iMode = "") {
    const fs::path console = fRoot / "stderr.txt";
    fChild = ::fork();
    if (fChild == 0) {
      // A test that dies takes its programs with it: left running, they would
      // hold the test's output open and the run would wait for them.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (fFileLimit > 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(fFileLimit);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
      }
      const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      if (iMode.empty())
        ::execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), static_cast<char*>(nullptr));
      else
        ::execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), "-mode", iMode.c_str(),
                static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  pid_t Pid() const { return fChild; }
  // True when it ended on SIGTERM with status 0.
  bool Stop() {
    ::kill(fChild, SIGTERM);
    int status = 0;
    ::waitpid(fChild, &status, 0);
    fChild = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string Log() { return ReadFolderText(fRoot / "Log"); }
  bool Has(const std::string& iText) { return Log().find(iText) != std::string::npos; }
  // The limit only keeps a broken program from hanging the test.
  bool WaitFor(const std::string& iText, int iSeconds = 30) {
    return WaitForFileChanges({fRoot, fRoot / "Log"}, [&] { return Has(iText); }, std::chrono::seconds(iSeconds));
  }
  // The descriptors it holds open now.
  int OpenDescriptors() const {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(fChild) + "/fd", error), end; !error && it != end;
         it.increment(error))
      ++count;
    return count;
  }
  // The resident memory in KiB, from the process's status.
  long ResidentKiB() const {
    std::ifstream in("/proc/" + std::to_string(fChild) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

private:
  fs::path fRoot;
  pid_t fChild = -1;
  int fFileLimit = 0;
};

}  // namespace skarvel::test
