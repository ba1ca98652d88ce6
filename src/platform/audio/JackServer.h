#pragma once
// Whether a JACK server of a given name is listening, told from its request
// socket, without the client library. Opening a client to find out starts
// the library's per-user state (a shared registry and a metadata database),
// which costs seconds when another program left it damaged; a machine with
// no JACK server running should never pay for it. The paths are those of the
// JACK 2 server (a socket per server in /dev/shm, with or without the user
// ID) and of the JACK 1 server (a folder per user and server); a layout we
// do not know counts as listening, and the client library decides.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace skarvel::audio {

// The server a client reaches when it names none.
inline std::string JackDefaultServerName() {
  const char* env = std::getenv("JACK_DEFAULT_SERVER");
  return env && *env ? env : "default";
}

inline bool JackServerListening(const std::string& iServer) {
  auto isSocket = [](const std::string& iPath) {
    struct stat st {};
    return ::stat(iPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  };
  auto isDir = [](const std::string& iPath) {
    struct stat st {};
    return ::stat(iPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  const std::string uid = std::to_string(::getuid());
  // JACK 2: /dev/shm/jack_<server>_<uid>_0, or jack_<server>_0 when promiscuous.
  if (isSocket("/dev/shm/jack_" + iServer + "_" + uid + "_0") || isSocket("/dev/shm/jack_" + iServer + "_0")) return true;
  // JACK 1: <tmpdir>/jack-<uid>/<server>/jack_0.
  for (const char* dir : {"/dev/shm", "/tmp"}) {
    if (isSocket(std::string(dir) + "/jack-" + uid + "/" + iServer + "/jack_0")) return true;
  }
  // Neither layout is in use on this machine: a server we cannot see may
  // still be there.
  return !isDir("/dev/shm");
}

}  // namespace skarvel::audio
