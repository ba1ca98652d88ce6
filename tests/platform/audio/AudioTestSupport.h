#pragma once
// Fixtures for the audio library tests: files made by Debian's encoders in a
// temporary folder, and helpers that read channels whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio::test {

// A temporary folder for the whole test program, removed at exit. Never
// destroyed itself, so the exit handler still finds its name.
inline const std::filesystem::path& FixtureDir() {
  static const std::filesystem::path* dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarvel-audio-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    auto* p = new std::filesystem::path(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(FixtureDir(), ec);
    });
    return p;
  }();
  return *dir;
}

// Runs a shell command in the fixture folder; true on exit code 0.
inline bool RunInFixtureDir(const std::string& iCommand) {
  std::string cmd = "cd '" + FixtureDir().string() + "' && " + iCommand + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline bool HaveTool(const std::string& iTool) {
  return std::system(("command -v " + iTool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadWholeFile(const std::filesystem::path& iPath) {
  std::ifstream f(iPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Initialises the library once for the test program.
class LibraryEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Init(0, 48000, 0); }
};

// Sets the read-ahead of file readers for a test, so that rings wrap often
// (or hold a whole file).
class ReadAheadBytes {
public:
  explicit ReadAheadBytes(DWORD iBytes) : fOld(GetConfig(CONFIG_ASYNCFILE_BUFFER)) {
    SetConfig(CONFIG_ASYNCFILE_BUFFER, iBytes);
  }
  ~ReadAheadBytes() { SetConfig(CONFIG_ASYNCFILE_BUFFER, fOld); }
  ReadAheadBytes(const ReadAheadBytes&) = delete;
  ReadAheadBytes& operator=(const ReadAheadBytes&) = delete;

private:
  DWORD fOld;
};

// Reads a decoding float channel to its end in blocks of iBlock bytes.
inline std::vector<float> ReadAll(HSTREAM iHandle, DWORD iBlock = 16384) {
  std::vector<float> out;
  std::vector<float> buf(iBlock / 4);
  while (true) {
    DWORD r = ChannelGetData(iHandle, buf.data(), iBlock);
    if (r == 0xFFFFFFFFu || r == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + r / 4);
  }
  return out;
}

// A generator whose data tells every frame apart: frame n has n + Offset on
// the first channel and its negative on the second (further channels 0).
struct Ramp {
  int64_t Next = 0;
  int64_t Length = INT64_MAX;
  float Offset = 0;
  DWORD Chans = 1;
  static DWORD Proc(HSTREAM, void* iBuffer, DWORD iLength, void* iUser) {
    auto* r = static_cast<Ramp*>(iUser);
    auto* f = static_cast<float*>(iBuffer);
    DWORD n = 0;
    while (n < iLength / 4 / r->Chans && r->Next < r->Length) {
      const float v = static_cast<float>(r->Next++) + r->Offset;
      for (DWORD c = 0; c < r->Chans; ++c) f[n * r->Chans + c] = c == 0 ? v : c == 1 ? -v : 0.0f;
      ++n;
    }
    return n * 4 * r->Chans | (r->Next >= r->Length ? STREAMPROC_END : 0);
  }
  HSTREAM Create(DWORD iFreq = 44100) {
    return StreamCreate(iFreq, Chans, STREAM_DECODE | SAMPLE_FLOAT, Proc, this);
  }
};

// A sync that moves its channel to To (a loop), counting its calls.
struct Jump {
  QWORD To;
  int Count = 0;
  static void Proc(HSYNC, DWORD iChannel, DWORD, void* iUser) {
    auto* j = static_cast<Jump*>(iUser);
    ++j->Count;
    ChannelSetPosition(iChannel, j->To, POS_BYTE);
  }
};

inline std::vector<float> ReadFrames(HSTREAM iHandle, size_t iFrames, DWORD iChans) {
  std::vector<float> out(iFrames * iChans);
  size_t got = 0;
  while (got < out.size()) {
    DWORD r = ChannelGetData(iHandle, out.data() + got, static_cast<DWORD>((out.size() - got) * 4));
    if (r == 0xFFFFFFFFu || r == 0) break;
    got += r / 4;
  }
  out.resize(got);
  return out;
}

// A decoding float stream: a sine of one amplitude on every channel, or
// with Constants set, channel c holding Constants[c] for ever.
struct SineSource {
  DWORD Chans = 2;
  double Freq = 1000;
  float Amplitude = 1.0f;
  DWORD Rate = 48000;
  std::vector<float> Constants;
  int64_t Frame = 0;
  static DWORD Proc(HSTREAM, void* iBuffer, DWORD iLength, void* iUser) {
    auto& s = *static_cast<SineSource*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    const DWORD frames = iLength / 4 / s.Chans;
    for (DWORD f = 0; f < frames; ++f, ++s.Frame) {
      const auto v = static_cast<float>(s.Amplitude * std::sin(2 * 3.14159265358979323846 * s.Freq *
                                                               static_cast<double>(s.Frame) / s.Rate));
      for (DWORD c = 0; c < s.Chans; ++c) out[f * s.Chans + c] = s.Constants.empty() ? v : s.Constants[c];
    }
    return frames * 4 * s.Chans;
  }
  HSTREAM Create() { return StreamCreate(Rate, Chans, STREAM_DECODE | SAMPLE_FLOAT, Proc, this); }
};

// The largest magnitude of the samples from iFrom on.
inline float PeakOf(const std::vector<float>& iSamples, size_t iFrom = 0) {
  float peak = 0;
  for (size_t i = iFrom; i < iSamples.size(); ++i) peak = std::max(peak, std::fabs(iSamples[i]));
  return peak;
}

// The largest difference between neighbouring frames of one channel: a
// click shows as a step far above what the signal itself moves.
inline float LargestStep(const std::vector<float>& iSamples, DWORD iChans, DWORD iChannel) {
  float step = 0;
  for (size_t i = iChannel + iChans; i < iSamples.size(); i += iChans)
    step = std::max(step, std::fabs(iSamples[i] - iSamples[i - iChans]));
  return step;
}

}  // namespace skarvel::audio::test
