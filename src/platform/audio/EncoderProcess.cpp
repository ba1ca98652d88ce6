/*
 * Runs an encoder program as a child process with its standard streams on pipes, and splits
 * command lines into argument words. Start either sets the process id and our pipe ends, or fails
 * with its pipes closed again; the encoder's thread then polls, reads and writes those ends
 * itself. Wait reaps the child and turns its end into a text, empty for exit code 0. Reaping and
 * signalling both hold fPidMutex.
 */
#include "platform/audio/EncoderProcess.h"
#include "platform/audio/Encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace skarvel::audio::detail {

namespace {

// Both ends close on exec, so no other child inherits them; ours is non-blocking.
bool EncoderProcessPipe(int oFds[2], bool iOurEndIsRead) {
  if (pipe2(oFds, O_CLOEXEC) != 0) return false;
  const int ours = iOurEndIsRead ? oFds[0] : oFds[1];
  // The flag is set on our end alone: the child's end stays blocking, as ordinary programs expect
  // of their standard streams.
  fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
  return true;
}

void EncoderProcessCloseBoth(int iFds[2]) {
  for (int i = 0; i < 2; ++i)
    if (iFds[i] >= 0) close(iFds[i]);
}

}  // namespace

void ChildProcess::Close(int& ioFd) {
  if (ioFd >= 0) close(ioFd);
  ioFd = -1;
}

bool ChildProcess::Start(const std::vector<std::string>& iArgs, bool iPipeStdout, std::string& oError, int& oErrno) {
  oErrno = 0;
  if (iArgs.empty() || iArgs[0].empty()) {
    oError = "no encoder program given";
    oErrno = EINVAL;
    return false;
  }
  // -1 marks a pipe not made, so the cleanup below can close whatever exists after a partial
  // failure.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (!EncoderProcessPipe(in, false) || (iPipeStdout && !EncoderProcessPipe(out, true)) || !EncoderProcessPipe(err, true)) {
    // Saved before the closes, which may overwrite errno.
    oErrno = errno;
    oError = std::string("cannot create pipes: ") + std::strerror(oErrno);
    EncoderProcessCloseBoth(in);
    EncoderProcessCloseBoth(out);
    EncoderProcessCloseBoth(err);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate does not inherit close-on-exec, so it survives into the program while the pipe's
  // original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (iPipeStdout)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child starts with default signal handling and nothing blocked,
  // whatever the starting thread had.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(iArgs.size() + 1);
  for (const auto& a : iArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends are its own now.
  close(in[0]);
  if (out[1] >= 0) close(out[1]);
  // If we kept a write end open, reading that pipe would never reach end of file, and
  // Encoder::Loop waits for that before it returns.
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    if (out[0] >= 0) close(out[0]);
    close(err[0]);
    oErrno = rc;
    oError = iArgs[0] + ": " + std::strerror(rc);
    return false;
  }
  fPid = pid;
  fStdin = in[1];
  // Stays -1 when the output goes to /dev/null.
  fStdout = out[0];
  fStderr = err[0];
  return true;
}

ChildProcess::~ChildProcess() {
  CloseStdin();
  CloseStdout();
  CloseStderr();
  if (fPid > 0) {
    // Without the kill, Wait could block for as long as the program runs.
    Kill();
    Wait();
  }
}

void ChildProcess::Kill() {
  std::lock_guard lock(fPidMutex);
  if (fPid > 0) kill(fPid, SIGKILL);
}

std::string ChildProcess::Wait() {
  if (fPid <= 0) return {};
  // Wait without reaping first, so that Kill stays safe meanwhile.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(fPid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  pid_t r;
  {
    // The child has already ended, so the lock is held only briefly. Clearing fPid under it keeps
    // a later Kill from signalling a reused process id.
    std::lock_guard lock(fPidMutex);
    do r = waitpid(fPid, &status, 0);
    while (r < 0 && errno == EINTR);
    fPid = -1;
  }
  if (r < 0) return std::string("cannot wait for the encoder: ") + std::strerror(errno);
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? std::string() : "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace skarvel::audio::detail

namespace skarvel::audio {

// Quotes join with the text beside them: a "b c"d '' gives three words: a, b cd and an empty one.
bool EncodeSplitCommandLine(const std::string& iText, std::vector<std::string>& oWords) {
  oWords.clear();
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < iText.size(); ++i) {
    const char c = iText[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < iText.size())
        word += iText[++i];
      else
        word += c;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) oWords.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      // Kept apart from the word's text, so that an empty pair of quotes still counts as a word.
      inWord = true;
      if (c == '"' || c == '\'')
        quote = c;
      else if (c == '\\' && i + 1 < iText.size())
        word += iText[++i];
      else
        word += c;
    }
  }
  // oWords then still holds the words completed before the open quote.
  if (quote) return false;
  if (inWord) oWords.push_back(std::move(word));
  return true;
}

}  // namespace skarvel::audio
