#pragma once
// CPU time of this process and of a child the benchmark runs (ffmpeg doing
// the same work), from getrusage.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace skarvel::bench {

// User and system seconds of RUSAGE_SELF (every thread) or RUSAGE_CHILDREN.
inline double ProcessCpuSeconds(int iWho) {
  rusage usage{};
  getrusage(iWho, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the command (found on PATH) to its end; the CPU seconds it took, or
// an error text in oError when it could not start or failed.
inline double RunChildCpuSeconds(std::vector<std::string> iArgs, std::string& oError) {
  std::vector<char*> argv;
  for (auto& a : iArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double before = ProcessCpuSeconds(RUSAGE_CHILDREN);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    oError = "cannot start " + iArgs[0];
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    oError = iArgs[0] + " failed";
    return 0;
  }
  return ProcessCpuSeconds(RUSAGE_CHILDREN) - before;
}

}  // namespace skarvel::bench
