#pragma once
// Processes that spin on the processor until the object goes, at the
// priority other programs run at: load from other programs for the tests
// and benchmarks of what a loaded machine does to the sound.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace skarvel::audio::test {

class BusyMachine {
public:
  explicit BusyMachine(unsigned iProcesses) {
    for (unsigned i = 0; i < iProcesses; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long x = 0;
        while (true) x = x * 1103515245u + 12345u;
      }
      if (pid > 0) fPids.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (pid_t pid : fPids) kill(pid, SIGKILL);
    for (pid_t pid : fPids) waitpid(pid, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

private:
  std::vector<pid_t> fPids;
};

}  // namespace skarvel::audio::test
