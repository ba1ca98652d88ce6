#pragma once
// The streaming encoder's tests: an instance with the audio engine on the
// virtual clock (the no-audio mixer plays on device 0, driven by hand), test
// busses fed by tone or constant sources, an icecast2 on loopback (the
// suite's shared one, or a private one for tests that kill it), and
// listeners that decode what a server sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "EngineTestSupport.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/Encoder/StreamSocket.h"

extern char** environ;

namespace skarvel::test {

// A decoding float stream of sine tones, one frequency per channel (0: silence).
struct TToneSource {
  std::vector<double> Frequencies;
  double Amplitude = 0.5;
  int Rate = 48000;
  int64_t Frame = 0;
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TToneSource*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    const size_t channels = self.Frequencies.size();
    const size_t frames = iLength / sizeof(float) / channels;
    for (size_t f = 0; f < frames; ++f, ++self.Frame)
      for (size_t c = 0; c < channels; ++c)
        out[f * channels + c] = static_cast<float>(
            self.Amplitude * std::sin(2 * M_PI * self.Frequencies[c] * static_cast<double>(self.Frame) / self.Rate));
    return static_cast<audio::DWORD>(frames * channels * sizeof(float));
  }
  audio::HSTREAM Create() {
    return audio::StreamCreate(static_cast<audio::DWORD>(Rate), static_cast<audio::DWORD>(Frequencies.size()),
                               audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Proc, this);
  }
};

// Records what a channel gives its DSPs (what an encoder on it would get).
class TChannelTap {
public:
  explicit TChannelTap(uint32_t iChannel) : fChannel(iChannel) {
    fDsp = audio::ChannelSetDSP(iChannel, Proc, this, -1000000);
  }
  ~TChannelTap() {
    if (fDsp) audio::ChannelRemoveDSP(fChannel, fDsp);
  }
  std::vector<float> Take() {
    std::lock_guard lock(fMutex);
    return std::exchange(fSamples, {});
  }

private:
  static void Proc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TChannelTap*>(iUser);
    const auto* p = static_cast<const float*>(iBuffer);
    std::lock_guard lock(self.fMutex);
    self.fSamples.insert(self.fSamples.end(), p, p + iLength / sizeof(float));
  }
  uint32_t fChannel;
  audio::HDSP fDsp = 0;
  std::mutex fMutex;
  std::vector<float> fSamples;
};

// The frequency of a mono recording from its zero crossings.
inline double EstimateFrequency(const std::vector<float>& iSamples, int iRate) {
  int crossings = 0;
  for (size_t i = 1; i < iSamples.size(); ++i)
    if ((iSamples[i - 1] < 0) != (iSamples[i] < 0)) ++crossings;
  return iSamples.empty() ? 0 : crossings / 2.0 / (static_cast<double>(iSamples.size()) / iRate);
}

inline std::string ReadFileText(const std::filesystem::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of raw 32-bit float samples.
inline std::vector<float> ReadFileFloats(const std::filesystem::path& iFile) {
  const std::string bytes = ReadFileText(iFile);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Writes iSettings into the connection's section (passwords as passwords) and reads it back.
inline void ApplyConnectionSettings(IConfigObject& iConnection,
                                    const std::vector<std::pair<std::string, std::string>>& iSettings) {
  auto values = iConnection.GetConfig();
  for (const auto& [key, value] : iSettings) {
    if (key == "Password")
      values->WritePassword(key, value);
    else
      values->WriteString(key, value);
  }
  iConnection.SetConfig(values);
}

inline double Rms(const std::vector<float>& iSamples) {
  double sum = 0;
  for (float s : iSamples) sum += double{s} * s;
  return iSamples.empty() ? 0 : std::sqrt(sum / static_cast<double>(iSamples.size()));
}

// Runs a program from an argument vector; its output goes to iOutput.
class TChild {
public:
  TChild(const std::vector<std::string>& iArgs, const std::string& iOutput) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, iOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (iOutput + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : iArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int r = posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
      fPid = -1;
      ADD_FAILURE() << "cannot start " << iArgs[0];
    }
  }
  ~TChild() { Kill(); }
  bool Running() {
    if (fPid < 0) return false;
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      fStatus = status;
      return false;
    }
    return true;
  }
  int Status() { return fStatus; }
  void Kill() {
    if (fPid < 0) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
  }

private:
  pid_t fPid = -1;
  int fStatus = -1;
};

inline int FreeLoopbackPort(int iConsecutive) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    close(fd);
    bool free = true;
    for (int i = 1; i < iConsecutive && free; ++i) {
      const int probe = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in next = addr;
      next.sin_port = htons(static_cast<uint16_t>(port + i));
      free = bind(probe, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
      close(probe);
    }
    if (free && port + iConsecutive < 65536) return port;
  }
  return 0;
}

// An icecast2 of the test's own, with a Shoutcast 1 source port (port + 1).
class TPrivateIcecast {
public:
  explicit TPrivateIcecast(const std::filesystem::path& iFolder) : fFolder(iFolder) {
    std::filesystem::create_directories(fFolder / "log");
    Port = FreeLoopbackPort(2);
    const bool root = getuid() == 0;
    std::ofstream(fFolder / "icecast.xml")
        << "<icecast><limits><clients>50</clients><sources>10</sources><source-timeout>10</source-timeout>"
           "<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>"
           "<authentication><source-password>" << SourcePassword << "</source-password>"
           "<admin-user>admin</admin-user><admin-password>" << AdminPassword << "</admin-password></authentication>"
           "<hostname>127.0.0.1</hostname><listen-socket><port>" << Port << "</port><bind-address>127.0.0.1"
           "</bind-address><shoutcast-mount>/shoutcast</shoutcast-mount></listen-socket>"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << (fFolder / "log").string() << "</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>"
        << (root ? "<security><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>" : "")
        << "</icecast>";
    if (root) std::filesystem::permissions(fFolder / "log", std::filesystem::perms::all);
    Start();
  }
  ~TPrivateIcecast() { Stop(); }
  void Start() {
    fChild = std::make_unique<TChild>(std::vector<std::string>{"icecast2", "-c", (fFolder / "icecast.xml").string()},
                                      (fFolder / "stdout.log").string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        if (HttpGet("127.0.0.1", Port, "/status-json.xsl", "", "", 1000).Status == 200) return;
      } catch (...) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "icecast2 did not start on port " << Port;
  }
  void Stop() { fChild.reset(); }

  int Port = 0;
  std::string SourcePassword = "src" + std::to_string(::getpid());
  std::string AdminPassword = "adm" + std::to_string(::getpid());

private:
  std::filesystem::path fFolder;
  std::unique_ptr<TChild> fChild;
};

// The suite's icecast2 when scripts/test-servers.sh started one, else a private one.
struct TIcecastPeer {
  int Port = 0;
  std::string SourcePassword, AdminPassword;
  std::unique_ptr<TPrivateIcecast> Private;

  // iPrivate: a server of the test's own even when the suite has one (its error log is the test's alone).
  explicit TIcecastPeer(const std::filesystem::path& iFolder, bool iPrivate = false) {
    const char* port = std::getenv("SKARVEL_TEST_ICECAST_PORT");
    const char* source = std::getenv("SKARVEL_TEST_ICECAST_SOURCE_PASSWORD");
    const char* admin = std::getenv("SKARVEL_TEST_ICECAST_ADMIN_PASSWORD");
    if (port && source && admin && !iPrivate) {
      Port = std::atoi(port);
      SourcePassword = source;
      AdminPassword = admin;
    } else {
      Private = std::make_unique<TPrivateIcecast>(iFolder);
      Port = Private->Port;
      SourcePassword = Private->SourcePassword;
      AdminPassword = Private->AdminPassword;
    }
  }
};

// An instance with the engine whose no-audio mixer plays on device 0.
class EncoderEngineFixture : public EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }

  // Moves the virtual clock along with real time (the peers are real) until
  // iDone holds or iRealMs pass; true when it held.
  bool RunRealTime(int64_t iRealMs, const std::function<bool()>& iDone = {}) {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(iRealMs)) {
      if (iDone && iDone()) return true;
      fDriver->Advance(20);
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    return iDone && iDone();
  }
  bool LogHas(TLogCategory iCategory, const std::string& iText) {
    for (const auto& line : LogLines(iCategory))
      if (line.find(iText) != std::string::npos) return true;
    return false;
  }
};

// A bus as the encoder builds one: a decoding float mixer of iRegions x
// iChannels channels whose split plays silently into the no-audio mixer.
struct TTestBus {
  audio::HSTREAM Mixer = 0;
  audio::HSTREAM Pull = 0;
  IAudioSinkPtr Sink;

  TTestBus(IInstanceData& iInstance, IAudioSinkPtr iNoAudio, int iRegions, int iChannels, int iRate = 48000) {
    Mixer = audio::MixerStreamCreate(static_cast<audio::DWORD>(iRate), static_cast<audio::DWORD>(iRegions * iChannels),
                                     audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
    Sink = CreateInstanceObject<TBassMixer>(iInstance, iRegions, Mixer);
    Pull = audio::SplitStreamCreate(Mixer, audio::STREAM_DECODE, nullptr);
    audio::ChannelSetAttribute(Pull, audio::ATTRIB_VOL, 0);
    audio::MixerStreamAddChannel(iNoAudio->GetHandle(), Pull, 0);
  }
  ~TTestBus() {
    audio::MixerChannelRemove(Pull);
    audio::StreamFree(Pull);
    Sink.reset();
    audio::StreamFree(Mixer);
  }
  void Add(audio::HSTREAM iSource) { audio::MixerStreamAddChannel(Mixer, iSource, 0); }
};

}  // namespace skarvel::test
