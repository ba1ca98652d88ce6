#pragma once
// Watching a program that a test started in a process of its own: the text
// of its log folder, and a wait on the file system's change notices rather
// than on the clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace skarvel::test {

namespace fs = std::filesystem;

// A loopback port nobody listens on right now, for a program the test starts.
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  socklen_t length = sizeof(sa);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  ::close(fd);
  return ntohs(sa.sin_port);
}

// The text of every file in a folder, in directory order ("" while there is none).
inline std::string ReadFolderText(const fs::path& iFolder) {
  std::string text;
  std::error_code error;
  for (fs::directory_iterator it(iFolder, error), end; !error && it != end; it.increment(error)) {
    std::ifstream in(it->path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// Waits until iDone holds, looking again whenever the file system reports a
// change in iFolders (each watched from when it exists; the first must exist
// from the start, and each later one lie in the one before it). The limit
// only keeps a broken program from hanging the test.
template <class F>
bool WaitForFileChanges(const std::vector<fs::path>& iFolders, F iDone, std::chrono::seconds iLimit) {
  const int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watcher < 0) return false;
  const auto end = std::chrono::steady_clock::now() + iLimit;
  bool done = false;
  for (;;) {
    // A folder made before its watch came is seen here, as its parent's watch was already there.
    for (const fs::path& folder : iFolders)
      if (inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) break;
    if ((done = iDone())) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{watcher, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (read(watcher, events, sizeof events) > 0) {
      }
    }
  }
  close(watcher);
  return done;
}


// Runs a shell command to its end; its standard output (and whatever the
// command sends there) and its wait status.
inline std::string RunCommandToEnd(const std::string& iCommand, int& oStatus) {
  std::string output;
  oStatus = -1;
  FILE* pipe = popen(iCommand.c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  oStatus = pclose(pipe);
  return output;
}

}  // namespace skarvel::test
