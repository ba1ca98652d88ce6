#pragma once
// A PulseAudio daemon of the test's own: no configuration files, its socket
// in a private folder (PULSE_SERVER points libpulse there for the whole test
// program), one float null sink "skarvel_null" at 48 kHz. Sinks can be added
// and removed through pactl while it runs. The null sink is loaded without
// rewinds: otherwise it renders two seconds ahead when the daemon starts,
// before any stream asks for less, and a stream that joins within those two
// seconds is not heard until they are over (a cart fired then sounded up to
// half a second late).
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JackTestSupport.h"

namespace skarvel::audio::test {

inline bool HavePulseaudio() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

class PulseTestServer {
public:
  PulseTestServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-pulse-XXXXXX").string();
    if (mkdtemp(tmpl.data())) fDir = tmpl;
  }
  ~PulseTestServer() {
    Stop();
    std::error_code ec;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }
  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  std::string Socket() const { return fDir + "/native"; }

  // Starts the daemon and waits until it answers (up to 5 s).
  bool Start() {
    if (fDir.empty()) return false;
    const std::string server = "unix:" + Socket();
    setenv("PULSE_SERVER", server.c_str(), 1);
    std::vector<std::string> args = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
        "--log-target=stderr", "--realtime=no",
        "-L", "module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1",
        "-L", "module-null-sink sink_name=skarvel_null format=float32le rate=48000 channels=2 norewinds=1"};
    std::vector<std::string> env = {"HOME=" + fDir, "XDG_RUNTIME_DIR=" + fDir, "PULSE_RUNTIME_PATH=" + fDir + "/rt",
                                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
    fPid = SpawnTestServer(args, &env);
    if (fPid == 0) return false;
    return WaitRealFor([this] { return Pactl("info"); }, 5000);
  }

  // Runs pactl against this daemon; true on success.
  bool Pactl(const std::string& iArgs) const {
    return std::system(("PULSE_SERVER=unix:" + Socket() + " pactl " + iArgs + " >/dev/null 2>&1").c_str()) == 0;
  }

  // What pactl prints; "" on failure.
  std::string PactlOutput(const std::string& iArgs) const {
    std::string out;
    if (FILE* p = popen(("PULSE_SERVER=unix:" + Socket() + " pactl " + iArgs + " 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }

  // Every thread of the daemon realtime (round robin at iPriority): a server
  // that keeps up on a busy machine, so that what is tested is its client.
  // False when the system refuses.
  bool MakeRealtime(int iPriority = 4) const {
    if (fPid <= 0) return false;
    sched_param param{};
    param.sched_priority = iPriority;
    bool any = false;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(fPid) + "/task", ec)) {
      if (sched_setscheduler(static_cast<pid_t>(std::atoi(task.path().filename().c_str())), SCHED_RR, &param) != 0)
        return false;
      any = true;
    }
    return any;
  }

  void Stop(int iSignal = SIGTERM) {
    if (fPid <= 0) return;
    kill(fPid, iSignal);
    int status = 0;
    if (!WaitRealFor([&] { return waitpid(fPid, &status, WNOHANG) == fPid; }, 5000)) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
    }
    fPid = 0;
  }

private:
  std::string fDir;
  pid_t fPid = 0;
};

}  // namespace skarvel::audio::test
