// What reading a file for a playlist costs, per kind of file and per step,
// on the files bench_m3u_load encodes (song0000.mp3 ... in its cache folder):
// the open of a decoding stream, its length, and the reads the automatic
// cue search makes at least (its first piece of 8192 frames from the start,
// a seek to that piece before the end and the piece from there; a fresh
// stream, as the search's is). Prints the median and the total of each step
// per kind, in milliseconds.
//
// bench_import_phases <folder> [files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioLibrary.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct TSteps {
  std::vector<double> Open, Length, Head, Seek, Tail;
};

double Median(std::vector<double> iValues) {
  if (iValues.empty()) return 0;
  std::sort(iValues.begin(), iValues.end());
  return iValues[iValues.size() / 2];
}

double Sum(const std::vector<double>& iValues) {
  double sum = 0;
  for (double value : iValues) sum += value;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "bench_import_phases <folder> [files]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
  // The cue search's first piece: 8192 frames.
  constexpr audio::DWORD kPieceFrames = 8192;
  std::vector<float> buffer(kPieceFrames * 8);
  audio::Init(0, 44100, 0);
  std::map<std::string, TSteps> kinds;
  const auto since = [](SteadyClock::time_point iStart) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - iStart).count();
  };
  for (int i = 0; i < files; ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "song%04d", i);
    std::filesystem::path path;
    for (const char* extension : {".mp3", ".flac", ".m4a"})
      if (std::filesystem::exists(folder / (stem + std::string(extension)))) path = folder / (stem + std::string(extension));
    if (path.empty()) continue;
    auto start = SteadyClock::now();
    const audio::HSTREAM stream =
        audio::StreamCreateFile(path.string(), 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    if (!stream) {
      std::fprintf(stderr, "%s does not open\n", path.c_str());
      return 1;
    }
    audio::ChannelInfo info{};
    audio::ChannelGetInfo(stream, &info);
    // The kind: MP3 with or without a header tells itself by how its length is found.
    std::string kind = path.extension().string().substr(1);
    TSteps& steps = kinds[kind];
    steps.Open.push_back(since(start));
    start = SteadyClock::now();
    const audio::QWORD length = audio::ChannelGetLength(stream, audio::POS_BYTE);
    steps.Length.push_back(since(start));
    start = SteadyClock::now();
    const audio::QWORD frame = 4 * info.chans, piece = std::min<audio::QWORD>(kPieceFrames * frame, length);
    audio::ChannelGetData(stream, buffer.data(), static_cast<audio::DWORD>(piece));
    steps.Head.push_back(since(start));
    const audio::QWORD tail = length - piece;
    start = SteadyClock::now();
    if (!audio::ChannelSetPosition(stream, tail, audio::POS_BYTE)) std::fprintf(stderr, "%s: seek failed\n", path.c_str());
    steps.Seek.push_back(since(start));
    start = SteadyClock::now();
    audio::ChannelGetData(stream, buffer.data(), static_cast<audio::DWORD>(piece));
    steps.Tail.push_back(since(start));
    audio::StreamFree(stream);
  }
  std::printf("%-6s %5s  %-17s %-17s %-17s %-17s %-17s (median / total ms)\n", "kind", "files", "open", "length",
              "head read", "seek to the end", "tail read");
  for (const auto& [kind, s] : kinds)
    std::printf("%-6s %5zu  %6.2f / %8.1f  %6.2f / %8.1f  %6.2f / %8.1f  %6.2f / %8.1f  %6.2f / %8.1f\n", kind.c_str(),
                s.Open.size(), Median(s.Open), Sum(s.Open), Median(s.Length), Sum(s.Length), Median(s.Head),
                Sum(s.Head), Median(s.Seek), Sum(s.Seek), Median(s.Tail), Sum(s.Tail));
  return 0;
}
