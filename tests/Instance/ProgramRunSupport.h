#pragma once
// Watching a program that a test started in a process of its own: the text
// of its log folder, and a wait on the file system's change notices rather
// than on the clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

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

// For a child about to run the program on the ports its defaults name
// (REST on 127.0.0.1:9300): a network of its own with only a loopback
// device, so that no other program, test or parallel run holds those ports.
// Calls only what is safe between fork and exec. False where the system
// allows no such network (then the child shares the host's).
inline bool EnterPrivateLoopback() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Without the right to make one, a user namespace of its own may give it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    auto write = [](const char* iFile, const char* iText) {
      const int fd = ::open(iFile, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      [[maybe_unused]] ssize_t n = ::write(fd, iText, std::strlen(iText));
      ::close(fd);
    };
    char map[64];
    write("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "%u %u 1", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    write("/proc/self/uid_map", map);
    std::snprintf(map, sizeof map, "%u %u 1", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    write("/proc/self/gid_map", map);
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// A listening socket on 127.0.0.1:iPort that a program started by exec keeps
// open (not closed on exec): the port is taken for as long as it runs. -1
// when the port cannot be had.
inline int HoldLoopbackPortAcrossExec(int iPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(iPort));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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
