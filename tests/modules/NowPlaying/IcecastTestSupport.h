#pragma once
// The suite's icecast2 (scripts/test-servers.sh) and ffmpeg sources that feed
// one of its mounts for as long as they live.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/services/HttpClient.h"

namespace skarvel::test {

struct TIcecastServer {
  int Port = 0;
  std::string SourcePassword;
  std::string AdminPassword;

  // Empty when the suite's servers were not started.
  static TIcecastServer FromEnvironment() {
    TIcecastServer result;
    const char* port = std::getenv("SKARVEL_TEST_ICECAST_PORT");
    const char* source = std::getenv("SKARVEL_TEST_ICECAST_SOURCE_PASSWORD");
    const char* admin = std::getenv("SKARVEL_TEST_ICECAST_ADMIN_PASSWORD");
    if (!port || !source || !admin) return result;
    result.Port = std::atoi(port);
    result.SourcePassword = source;
    result.AdminPassword = admin;
    return result;
  }
  static std::string SkipReason() {
    return "SKARVEL_TEST_ICECAST_PORT is not set; start the servers with "
           "eval \"$(bash scripts/test-servers.sh start)\"";
  }
  std::string URL(const std::string& iPath) const { return "http://127.0.0.1:" + std::to_string(Port) + iPath; }

  // The sources of the status page, each as its JSON object (icecast gives
  // one object alone, several as an array).
  std::vector<IPersistentObjectPtr> Sources() const {
    std::vector<IPersistentObjectPtr> result;
    TIdHTTPEx client(nullptr, true);
    auto status = JSONToPersistentStorage(client.Get(URL("/status-json.xsl")))->AsObject();
    IPersistentObjectPtr stats;
    if (!status->FindObject("icestats", stats)) return result;
    auto source = stats->FindValue("source");
    if (!source) return result;
    if (source->GetType() == ptArray) {
      auto array = source->AsArray();
      for (int i = 0; i < array->GetCount(); ++i) result.push_back(array->GetItem(i)->AsObject());
    } else if (source->GetType() == ptObject) {
      result.push_back(source->AsObject());
    }
    return result;
  }
  // The source of the mount, or nullptr while it is not connected.
  IPersistentObjectPtr Source(const std::string& iMount) const {
    for (const auto& source : Sources()) {
      const std::string url = source->FindString("listenurl", "");
      if (url.size() >= iMount.size() && url.compare(url.size() - iMount.size(), iMount.size(), iMount) == 0)
        return source;
    }
    return nullptr;
  }
};

// ffmpeg playing a sine tone into a mount, in real time, until destroyed or
// Stop. iShoutcastScript: the Shoutcast 1 source script, which feeds the
// server's shoutcast-compatible mount through the source port beside it.
class TIcecastSource {
public:
  TIcecastSource(const TIcecastServer& iServer, const std::string& iMount, int iFrequency = 440,
                 const std::string& iShoutcastScript = "")
      : fServer(iServer), fMount(iMount), fFrequency(iFrequency), fShoutcastScript(iShoutcastScript) {
    Start();
  }
  ~TIcecastSource() { Stop(); }
  TIcecastSource(const TIcecastSource&) = delete;
  TIcecastSource& operator=(const TIcecastSource&) = delete;

  void Start() {
    if (fPid > 0) return;
    const std::string target = "icecast://source:" + fServer.SourcePassword + "@127.0.0.1:" +
                               std::to_string(fServer.Port) + fMount;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(fFrequency) + ":sample_rate=44100",
                                     "-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k", "-content_type",
                                     "audio/mpeg", "-f", "mp3", target};
    if (!fShoutcastScript.empty()) {
      std::string command = "exec";
      for (size_t i = 0; i + 1 < args.size(); ++i) command += " '" + args[i] + "'";
      command.resize(command.rfind(" '-f'"));
      command += " -f mp3 pipe:1 | exec /usr/bin/python3 '" + fShoutcastScript + "' 127.0.0.1 " +
                 std::to_string(fServer.Port + 1) + " '" + fServer.SourcePassword + "'";
      args = {"/bin/sh", "-c", command};
    }
    fPid = ::fork();
    if (fPid == 0) {
      ::setpgid(0, 0);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (fPid > 0) ::setpgid(fPid, fPid);  // either side may come first
  }
  void Stop() {
    if (fPid <= 0) return;
    ::kill(-fPid, SIGKILL);
    ::waitpid(fPid, nullptr, 0);
    fPid = -1;
  }
  // Waits (real time: the peer runs outside the program's clock) until the
  // server lists the mount, or lists it no more; false after iTimeoutMs.
  bool WaitListed(bool iListed, int iTimeoutMs = 15000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      try {
        if ((fServer.Source(fMount) != nullptr) == iListed) return true;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  const std::string& Mount() const { return fMount; }

private:
  TIcecastServer fServer;
  std::string fMount;
  int fFrequency;
  std::string fShoutcastScript;
  pid_t fPid = -1;
};

}  // namespace skarvel::test
