#pragma once
// An icecast2 server on loopback for the tests of network streams, in a
// folder of its own on a free port, fed by ffmpeg: titles through its admin
// interface, listeners counted from its statistics. The server and the
// encoder are other processes, so waiting for them is on real time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"

extern char** environ;

namespace skarvel::audio::test {

namespace icecast {

inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  close(s);
  return ntohs(a.sin_port);
}

inline bool Accepts(int iPort) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(iPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// One GET on loopback; returns the whole response.
inline std::string HttpGet(int iPort, const std::string& iPathAndHeaders) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(iPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + iPathAndHeaders + "\r\nConnection: close\r\n\r\n";
    if (write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = read(s, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  return out;
}

inline std::string Base64(const std::string& iText) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -6;
  for (unsigned char c : iText) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(t[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(t[((val << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

// Starts a program with nothing on its input and output; its error output
// goes to iErrors (a file it truncates) or nowhere.
inline pid_t Spawn(const std::vector<std::string>& iArgs, const std::string& iErrors = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : iArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, iErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void Reap(pid_t& ioPid, int iSignal = SIGTERM) {
  if (ioPid <= 0) return;
  kill(ioPid, iSignal);
  waitpid(ioPid, nullptr, 0);
  ioPid = 0;
}

}  // namespace icecast

// Waits for a condition on real time, looking every 20 ms.
template <typename F>
bool WaitFor(F iCondition, std::chrono::milliseconds iLimit) {
  const auto end = std::chrono::steady_clock::now() + iLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (iCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return iCondition();
}

class IcecastServer {
public:
  static constexpr const char* kSourcePassword = "src-secret";
  static constexpr const char* kAdminPassword = "adm-secret";

  // What keeps the tests from running here, or empty.
  static std::string Missing() {
    if (!HaveTool("icecast2")) return "icecast2 is not installed: the network stream tests need it on loopback";
    if (!HaveTool("ffmpeg")) return "ffmpeg is not installed: it feeds the icecast2 server";
    return {};
  }

  // Starts the server; Running() tells whether it answers. A source that
  // sends nothing for iSourceTimeout seconds is dropped with its listeners.
  explicit IcecastServer(int iSourceTimeout = 30) {
    // Its own folder, reachable by nobody: icecast2 started as root writes its logs as nobody.
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-icecast-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    fDir = tmpl;
    chmod(fDir.c_str(), 0777);
    fPort = icecast::FreePort();
    std::ofstream(fDir / "icecast.xml")
        << "<icecast><limits><sources>4</sources><source-timeout>" << iSourceTimeout << "</source-timeout></limits>"
        << "<authentication><source-password>" << kSourcePassword << "</source-password><admin-user>admin</admin-user>"
        << "<admin-password>" << kAdminPassword << "</admin-password></authentication>"
        << "<hostname>127.0.0.1</hostname><listen-socket><port>" << fPort
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << fDir.string() << "</logdir><webroot>"
        << fDir.string() << "</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>"
        << "<security><chroot>0</chroot>"
        << (getuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
        << "</security></icecast>";
    fServer = icecast::Spawn({"icecast2", "-c", (fDir / "icecast.xml").string()});
    if (fServer > 0) fRunning = WaitFor([&] { return icecast::Accepts(fPort); }, std::chrono::seconds(10));
  }
  ~IcecastServer() {
    icecast::Reap(fFeeder, SIGKILL);
    icecast::Reap(fServer);
    std::error_code ec;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }
  IcecastServer(const IcecastServer&) = delete;
  IcecastServer& operator=(const IcecastServer&) = delete;

  bool Running() const { return fRunning; }
  int Port() const { return fPort; }
  // Its web root: files put here are served as they are.
  const std::filesystem::path& Dir() const { return fDir; }
  std::string Url(const std::string& iMount) const { return "http://127.0.0.1:" + std::to_string(fPort) + iMount; }

  // An MP3 source on the mount: a sine of the frequency, in real time.
  bool StartFeeder(const std::string& iMount, int iFrequency = 1000, int iSeconds = 120) {
    icecast::Reap(fFeeder, SIGKILL);
    fFeederArgs = {"ffmpeg",
         "-nostdin",
         "-loglevel",
         "error",
         "-re",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=" + std::to_string(iFrequency) + ":sample_rate=44100",
         "-t",
         std::to_string(iSeconds),
         "-c:a",
         "libmp3lame",
         "-b:a",
         "128k",
         "-content_type",
         "audio/mpeg",
         "-f",
         "mp3",
         "icecast://source:" + std::string(kSourcePassword) + "@127.0.0.1:" + std::to_string(fPort) + iMount};
    fFeeder = icecast::Spawn(fFeederArgs, (fDir / "feeder.log").string());
    return fFeeder > 0;
  }
  // Waits until the mount is on the air. A feeder that gave up before it got
  // there (a server that took its connection while still starting, a mount
  // that still held the source killed before) is started again.
  bool WaitForMount(const std::string& iMount, std::chrono::milliseconds iLimit) {
    return WaitFor(
        [&] {
          if (MountUp(iMount)) return true;
          if (fFeeder > 0 && waitpid(fFeeder, nullptr, WNOHANG) == fFeeder) {
            fFeeder = 0;
            ++fFeederRestarts;
            fFeeder = icecast::Spawn(fFeederArgs, (fDir / "feeder.log").string());
          }
          return false;
        },
        iLimit);
  }
  // What the feeder last wrote on its error output, and how often it was
  // started again: for the message of a test whose mount never came up.
  std::string FeederReport() const {
    std::ifstream in(fDir / "feeder.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return "feeder restarted " + std::to_string(fFeederRestarts) + " times; its errors: " +
           (text.empty() ? "none" : text);
  }
  // Ends the source at once (SIGKILL), or halts and resumes it (SIGSTOP, SIGCONT).
  void KillFeeder() { icecast::Reap(fFeeder, SIGKILL); }
  void SignalFeeder(int iSignal) {
    if (fFeeder > 0) kill(fFeeder, iSignal);
  }

  // The mount is on the air: a source feeds it.
  bool MountUp(const std::string& iMount) const { return Listeners(iMount) >= 0; }

  // The server's answer to a title update, which says whether it took it.
  std::string SetTitle(const std::string& iMount, const std::string& iTitle) const {
    std::string song;
    for (char c : iTitle) {
      static const char* hex = "0123456789ABCDEF";
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_' || c == '.') {
        song += c;
      } else {
        song += '%';
        song += hex[u >> 4];
        song += hex[u & 15];
      }
    }
    return Admin("/admin/metadata?mount=" + iMount + "&mode=updinfo&song=" + song);
  }

  // Listeners on the mount now, -1 when the server does not say.
  int Listeners(const std::string& iMount) const {
    const std::string stats = Admin("/admin/stats");
    const size_t source = stats.find("<source mount=\"" + iMount + "\"");
    if (source == std::string::npos) return -1;
    const size_t tag = stats.find("<listeners>", source);
    if (tag == std::string::npos) return -1;
    return std::atoi(stats.c_str() + tag + 11);
  }

private:
  std::string Admin(const std::string& iPath) const {
    return icecast::HttpGet(
        fPort, iPath + " HTTP/1.0\r\nAuthorization: Basic " + icecast::Base64(std::string("admin:") + kAdminPassword));
  }

  std::filesystem::path fDir;
  int fPort = 0;
  pid_t fServer = 0;
  pid_t fFeeder = 0;
  std::vector<std::string> fFeederArgs;
  int fFeederRestarts = 0;
  bool fRunning = false;
};

}  // namespace skarvel::audio::test
