// The playout streaming to Icecast in real time: a playback control in
// automation plays a playlist of files through its players into the
// streaming encoder, whose Icecast connection sends 128 kbit/s MP3 to a
// mount. Runs on the real clock for the given seconds and prints the CPU
// time of the whole process (every thread and the lame child) as
//   cpu_seconds=<user+system>
// For profiling the streaming path alone (perf record -g -- bench_stream ...);
// bench/stream_vs_liquidsoap.sh compares the program itself with Liquidsoap.
//   bench_stream <root folder> <seconds> <icecast port> <source password> <mount> <file>...
// SKARVEL_BENCH_ENCODER_OPTIONS: encoder options of the connection (the lame
// program instead of the in-process MP3 encoder, for comparing the two).
// SKARVEL_BENCH_RATE: the playout's sample rate (44100 unless given).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Playout/PlaybackControl.h"

using namespace skarvel;

namespace {

double StreamBenchCpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s root seconds port password mount file...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const int seconds = std::atoi(argv[2]);
  std::filesystem::create_directories(root / "config");
  std::ofstream(root / "config" / "encoder.ini")
      << "[Connection0]\nType=Icecast\nHostname=127.0.0.1\nPort=" << argv[3] << "\nPassword=" << argv[4]
      << "\nMount=" << argv[5] << "\nFormat=MP3\nBitrate=128\nCountListeners=off\n";
  // The rate Liquidsoap is given in the script (44.1 kHz, that of the files): the same work on both mounts.
  const char* rate = std::getenv("SKARVEL_BENCH_RATE");
  std::ofstream(root / "config" / "Skarvel.ini") << "[Options]\nSystemSampleRate=" << (rate ? rate : "44100") << "\n";
  // Options of its own make the MP3 go through the lame program (as "-q 3", its default).
  if (const char* options = std::getenv("SKARVEL_BENCH_ENCODER_OPTIONS"))
    std::ofstream(root / "config" / "encoder.ini", std::ios::app) << "EncoderOptions=" << options << "\n";

  TModuleClassListScope modules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TEncoderModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  auto routing = instance->GetPlaybackRouting();
  for (int p = 0; p < 2; ++p) {
    const std::string node = "Player0_" + std::to_string(p);
    routing->AddNode(node, "Default", "", node, 0, ncOther, {});
    routing->AddNode(node + "_PFL", "DefaultPFL", "", node + " PFL", 0, ncOther, {});
    routing->SetSingleAssignment(node, "Encoder");
  }
  auto encoder = GetEncoderModule(*instance)->GetEncoder();
  encoder->Connect(false);

  auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, OrdinaryPlaybackControlClasses());
  for (int round = 0; round < 20; ++round)
    for (int i = 6; i < argc; ++i) {
      auto song = CreateInstanceObject<TFilePlaylistItem>(*instance);
      song->SetFilename(argv[i]);
      song->SetTitle(std::filesystem::path(argv[i]).stem().string());
      control->Add(song);
    }
  const double before = StreamBenchCpuSeconds();
  control->SetAutomation(true);
  control->AutomationPlay();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = StreamBenchCpuSeconds() - before;
  const bool connected = encoder->GetConnections()->GetItem(0)->GetState() == ecsConnected;
  std::printf("cpu_seconds=%.3f connected=%d\n", cpu, connected ? 1 : 0);
  std::fflush(stdout);
  control.reset();
  encoder.reset();
  instance->Finalize();
  // The lame child's time counts only once it is reaped: what it used before is
  // read by the script from /proc while it runs.
  return connected ? 0 : 1;
}
