#pragma once
// A JACK server of the test's own (jackd with the dummy driver under a
// unique name) and a client that captures what our ports play and plays a
// tone into our inputs. The server runs in real time; every wait on it is
// bounded.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>


namespace skarvel::audio::test {

// Sound servers hand audio between clients through shared memory and wake them
// through their own futexes and pipes, inside libraries that ThreadSanitizer
// does not instrument (libjack, libpulse): every sample that crosses a server
// looks like a race to it. The sound-server tests run in the plain build;
// the devices' own ring and realtime rules are tested there too.
inline const char* SoundServersHiddenFromThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return "sound servers synchronise their clients where ThreadSanitizer cannot see it";
#else
  return nullptr;
#endif
}

inline bool HaveJackd() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

// Waits for iDone on the real clock, at most iLimitMs: the servers run in
// real time, so the virtual clock has nothing to say here.
inline bool WaitRealFor(const std::function<bool()>& iDone, int iLimitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iLimitMs);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts a sound server quietly; it dies with the test program, even when
// that is killed before it could stop the server. iEnv null: ours.
inline pid_t SpawnTestServer(std::vector<std::string> iArgs, std::vector<std::string>* iEnv = nullptr) {
  std::vector<char*> argv, envp;
  for (auto& a : iArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (iEnv) {
    for (auto& e : *iEnv) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid < 0 ? 0 : pid;
  // The child: only calls that are safe after a fork until the exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  if (iEnv) execvpe(argv[0], argv.data(), envp.data());
  else execvp(argv[0], argv.data());
  _exit(127);
}

class JackTestServer {
public:
  // JACK servers of one user share a registry in shared memory, and one that
  // is killed leaves it for the next to clean up, under the feet of servers
  // that run meanwhile: test programs running side by side take turns. They
  // share one name too: the registry has room for eight servers and frees
  // the entry of a killed one only for a server of the same name. The name
  // is no client's: JACK 2 puts a client's socket beside the server's, named
  // after the client.
  explicit JackTestServer(int iPeriod = 256, int iRate = 48000, int iChannels = 2)
      : fName("skarvel-test-server"), fPeriod(iPeriod), fRate(iRate), fChannels(iChannels),
        fLock(open("/tmp/skarvel-jack-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    if (fLock >= 0) flock(fLock, LOCK_EX);
  }
  ~JackTestServer() {
    Stop();
    if (fLock >= 0) close(fLock);
  }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  const std::string& Name() const { return fName; }
  int Rate() const { return fRate; }
  int Period() const { return fPeriod; }

  // Starts jackd and waits until it takes clients (up to 5 s).
  bool Start() {
    RemoveDamagedMetadata();
    // Synchronous: a period ends when every client has run, so a client
    // that runs late delays it instead of having its buffer skipped.
    std::vector<std::string> args = {"jackd", "-S", "-n", fName, "-d", "dummy", "-r", std::to_string(fRate),
                                     "-p", std::to_string(fPeriod), "-P", std::to_string(fChannels),
                                     "-C", std::to_string(fChannels)};
    fPid = SpawnTestServer(args);
    if (fPid == 0) return false;
    return WaitRealFor([this] { return Probe(); }, 5000);
  }

  // Ends the server with iSignal and reaps it (SIGKILL after 5 s).
  void Stop(int iSignal = SIGTERM) {
    if (fPid <= 0) return;
    kill(fPid, iSignal);
    int status = 0;
    const bool ended = WaitRealFor([&] { return waitpid(fPid, &status, WNOHANG) == fPid; }, 5000);
    if (!ended) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
    }
    fPid = 0;
  }

private:
  // A program killed while it created the client library's metadata
  // database leaves an empty region file that no client can join; every
  // client then retries for seconds before it gives up on the database.
  static void RemoveDamagedMetadata() {
    const std::string dir = "/dev/shm/jack_db-" + std::to_string(getuid());
    for (const char* file : {"__db.001", "__db.002", "__db.003"}) {
      const std::string path = dir + "/" + file;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && st.st_size == 0) ::unlink(path.c_str());
    }
  }
  bool Probe() {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    jack_client_t* c = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                        &status, fName.c_str());
    if (!c) return false;
    jack_client_close(c);
    return true;
  }

  std::string fName;
  int fPeriod, fRate, fChannels;
  int fLock;
  pid_t fPid = 0;
};

// Captures into a preallocated buffer, and plays a tone when asked.
class JackTestClient {
public:
  JackTestClient(const std::string& iServer, int iChannels, size_t iCaptureFrames)
      : fChannels(iChannels), fCapture(iCaptureFrames * static_cast<size_t>(iChannels), 0.0f) {
    jack_status_t status{};
    fClient = jack_client_open("tester", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                               iServer.c_str());
    if (!fClient) return;
    fRate = jack_get_sample_rate(fClient);
    for (int k = 0; k < iChannels; ++k) {
      fIn.push_back(jack_port_register(fClient, ("in_" + std::to_string(k + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsInput, 0));
      fOut.push_back(jack_port_register(fClient, ("out_" + std::to_string(k + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsOutput, 0));
    }
    jack_set_process_callback(fClient, &JackTestClient::Process, this);
    jack_activate(fClient);
  }
  ~JackTestClient() {
    if (fClient) jack_client_close(fClient);
  }
  JackTestClient(const JackTestClient&) = delete;
  JackTestClient& operator=(const JackTestClient&) = delete;

  bool Ok() const { return fClient != nullptr; }
  std::string InPort(int k) const { return jack_port_name(fIn[static_cast<size_t>(k)]); }
  std::string OutPort(int k) const { return jack_port_name(fOut[static_cast<size_t>(k)]); }
  bool Connect(const std::string& iFrom, const std::string& iTo) {
    return jack_connect(fClient, iFrom.c_str(), iTo.c_str()) == 0;
  }

  // Frames captured so far; the capture stops when the buffer is full.
  size_t Captured() const { return fCaptured.load(std::memory_order_acquire); }
  std::vector<float> Capture() const {
    return {fCapture.begin(), fCapture.begin() + static_cast<std::ptrdiff_t>(Captured() * fChannels)};
  }
  // Captures from now on at the buffer's start.
  void Restart() {
    fRestart.store(true, std::memory_order_release);
    WaitRealFor([this] { return !fRestart.load(std::memory_order_acquire); }, 2000);
  }

  // Plays iLevel * cos(2 pi iHz n / rate) on every output from the next period.
  void PlayTone(double iHz, float iLevel) {
    fHz.store(iHz);
    fLevel.store(iLevel);
  }

private:
  static int Process(jack_nframes_t iFrames, void* iArg) {
    auto* self = static_cast<JackTestClient*>(iArg);
    if (self->fRestart.load(std::memory_order_acquire)) {
      self->fCaptured.store(0, std::memory_order_release);
      self->fRestart.store(false, std::memory_order_release);
    }
    const size_t chans = static_cast<size_t>(self->fChannels);
    size_t at = self->fCaptured.load(std::memory_order_relaxed);
    const size_t room = self->fCapture.size() / chans - at;
    const size_t n = std::min<size_t>(room, iFrames);
    for (size_t c = 0; c < chans; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self->fIn[c], iFrames));
      for (size_t i = 0; i < n; ++i) self->fCapture[(at + i) * chans + c] = in[i];
    }
    self->fCaptured.store(at + n, std::memory_order_release);
    const double hz = self->fHz.load();
    const float level = self->fLevel.load();
    for (size_t c = 0; c < chans; ++c) {
      auto* out = static_cast<float*>(jack_port_get_buffer(self->fOut[c], iFrames));
      for (jack_nframes_t i = 0; i < iFrames; ++i)
        out[i] = level * static_cast<float>(std::cos(2 * M_PI * hz * static_cast<double>(self->fToneAt + i) / self->fRate));
    }
    if (level != 0) self->fToneAt += iFrames;
    return 0;
  }

  jack_client_t* fClient = nullptr;
  int fChannels;
  double fRate = 48000;
  std::vector<jack_port_t*> fIn, fOut;
  std::vector<float> fCapture;
  std::atomic<size_t> fCaptured{0};
  std::atomic<bool> fRestart{false};
  std::atomic<double> fHz{1000};
  std::atomic<float> fLevel{0};
  int64_t fToneAt = 0;
};

}  // namespace skarvel::audio::test
