// How long the JACK process callback takes against its period, at 256, 512
// and 1024 frames (48 kHz) on a dummy JACK server of its own: eight players
// and a cart play on one output (StudioLoad.h), and one of them restarts from
// this thread every 1.5 s, so that seeks are part of the load. Once with the
// files decoded on the rendering thread (the default), once decoded ahead on
// reader threads (ASYNCFILE).
// Prints the median, the 99th percentile and the worst callback next to the
// period, and how many periods the server reported late. The goal: the
// worst under half a period at 256 frames.
//
// Fixtures: made with sox and lame in a temporary folder.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/Devices.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/StudioLoad.h"

using namespace skarvel::audio;

namespace {

constexpr int kSeconds = 20;  // played at each period
constexpr DWORD kRate = test::StudioLoad::kRate;

std::filesystem::path gDir;

struct Figures {
  size_t Calls = 0;
  double Median = 0, P99 = 0, Worst = 0;  // microseconds
  uint64_t Late = 0;
  std::vector<double> OverHalf;  // when calls took over half a period, in seconds from the start
};

bool Run(int iPeriod, DWORD iFileFlags, Figures& oFigures) {
  test::JackTestServer server(iPeriod, kRate);
  if (!server.Start()) {
    std::puts("jackd did not come up");
    return false;
  }
  const HDEVICE device = DeviceInit(DEVICE_JACK, server.Name(), "skarvel-bench", 0, 2, 0, 0);
  std::vector<uint32_t> times;
  {
    test::StudioLoad studio(gDir, iFileFlags);
    if (!studio.Ok()) {
      std::puts("could not open the players");
      return false;
    }
    if (!device || !DeviceSetOutput(device, studio.Master()) || !DeviceStart(device)) {
      std::puts("could not start the device");
      return false;
    }
    // A player restarts every 1.5 s, one after another.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
    for (int k = 0; std::chrono::steady_clock::now() < until; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      studio.Restart(k);
    }
    times = DeviceGetProcessTimes(device);
    oFigures.Late = DeviceGetUnderruns(device);
    DeviceFree(device);
  }
  // The first second is the start: clients joining, files opening.
  const size_t skip = static_cast<size_t>(kRate / iPeriod);
  if (times.size() <= skip) {
    std::puts("the device was hardly called");
    return false;
  }
  times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(skip));
  const double half = 1e6 * iPeriod / kRate / 2;
  for (size_t i = 0; i < times.size(); ++i)
    if (times[i] > half) oFigures.OverHalf.push_back(static_cast<double>(i + skip) * iPeriod / kRate);
  std::sort(times.begin(), times.end());
  oFigures.Calls = times.size();
  oFigures.Median = times[times.size() / 2];
  oFigures.P99 = times[times.size() * 99 / 100];
  oFigures.Worst = times.back();
  return true;
}

}  // namespace

int main() {
  if (!test::HaveJackd()) {
    std::puts("jackd is not installed (Debian package jackd2)");
    return 0;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-jackbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  gDir = tmpl;
  if (!test::StudioLoad::MakeFiles(gDir)) {
    std::puts("could not make the fixtures (sox, lame)");
    return 1;
  }
  Init(0, kRate, 0);
  int status = 0;
  for (const DWORD flags : {DWORD{0}, ASYNCFILE}) {
    std::printf("Files %s:\n", flags ? "decoded ahead on reader threads (ASYNCFILE)" : "decoded on the rendering thread");
    for (const int period : {256, 512, 1024}) {
      Figures f;
      if (!Run(period, flags, f)) {
        status = 1;
        continue;
      }
      const double periodUs = period * 1e6 / kRate;
      std::printf(
          "  JACK process at %4d frames (%.2f ms), %zu calls: median %.0f us (%.1f %%), 99th percentile %.0f us "
          "(%.1f %%), worst %.0f us (%.1f %%), %llu late%s\n",
          period, periodUs / 1000, f.Calls, f.Median, 100 * f.Median / periodUs, f.P99, 100 * f.P99 / periodUs,
          f.Worst, 100 * f.Worst / periodUs, static_cast<unsigned long long>(f.Late),
          period == 256 ? (f.Worst < periodUs / 2 ? " (goal met: worst under half a period)"
                                                  : " (goal missed: worst under half a period)")
                        : "");
      if (!f.OverHalf.empty()) {
        std::printf("    over half a period at");
        for (const double at : f.OverHalf) std::printf(" %.2f s", at);
        std::printf("\n");
      }
    }
  }
  std::filesystem::remove_all(gDir);
  return status;
}
