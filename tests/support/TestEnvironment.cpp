#include "support/TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace skarvel::test {

namespace {

std::string gFolder;

void RemoveFolder() {
  if (gFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

}  // namespace

std::string IsolateTestEnvironment() {
  if (!gFolder.empty()) return gFolder;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skarvel-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  gFolder = pattern;
  std::atexit(RemoveFolder);

  const std::string runtime = gFolder + "/runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ::setenv("HOME", gFolder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (gFolder + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gFolder + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (gFolder + "/cache").c_str(), 1);
  // libpulse connects to the server PULSE_SERVER names and to no other, and
  // never starts one for a named server. Nothing listens at this socket.
  ::setenv("PULSE_SERVER", ("unix:" + runtime + "/no-sound-server").c_str(), 1);
  ::unsetenv("PULSE_COOKIE");
  // A JACK server nobody runs, and no automatic start of one.
  ::setenv("JACK_DEFAULT_SERVER", ("skarvel-test-none-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  // No serial adapter plugged into the machine: an empty device folder.
  std::filesystem::create_directories(gFolder + "/serial-devices");
  ::setenv("SKARVEL_SERIAL_DEVICE_FOLDER", (gFolder + "/serial-devices").c_str(), 1);
  return gFolder;
}

}  // namespace skarvel::test
