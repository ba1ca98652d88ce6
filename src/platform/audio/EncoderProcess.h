#pragma once
// Outside encoder programs: started from an argument vector (never through a
// shell, so no text of a title, a file name or an option is ever read as a
// command), with pipes on their standard streams. One place for the file
// encoders and the streaming encoders.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace skarvel::audio::detail {

class ChildProcess {
public:
  // Starts iArgs[0], looked up on PATH, with iArgs as its argument vector.
  // Its standard input is a pipe (Stdin()), its standard error too (Stderr());
  // its standard output is a pipe with iPipeStdout, else /dev/null. Our ends
  // are non-blocking and closed on exec. False with oError (and oErrno) when
  // the program cannot be started.
  bool Start(const std::vector<std::string>& iArgs, bool iPipeStdout, std::string& oError, int& oErrno);
  // Kills a child still running and reaps it.
  ~ChildProcess();
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Stdin() const { return fStdin; }
  int Stdout() const { return fStdout; }
  int Stderr() const { return fStderr; }
  void CloseStdin() { Close(fStdin); }
  void CloseStdout() { Close(fStdout); }
  void CloseStderr() { Close(fStderr); }

  // From any thread, also while another waits for the child.
  void Kill();
  // Waits for the child to end and reaps it; the text is empty for exit code
  // 0, else says how it ended ("exit code 2", "killed by signal 9").
  std::string Wait();

private:
  static void Close(int& ioFd);
  std::mutex fPidMutex;  // a kill never reaches a reaped (perhaps reused) process ID
  pid_t fPid = -1;
  int fStdin = -1;
  int fStdout = -1;
  int fStderr = -1;
};

}  // namespace skarvel::audio::detail
