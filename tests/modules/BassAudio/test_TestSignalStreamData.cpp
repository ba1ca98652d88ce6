// Test tone and pink noise stream data: what each client stream plays (rate,
// phase, level, spectrum), the independence of client streams, and the
// errors of bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "Classes/TestInstance.h"
#include "EngineTestSupport.h"
#include "modules/BassAudio/TestSignalStreamData.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel::test {
namespace {

using namespace skarvel::audio;

class TTestSignalInstance : public TTestInstance {
public:
  int GetSystemSampleRate() override { return 48000; }
};

class TestSignalTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Init(0, 48000, 0); }

  static std::vector<float> Read(HSTREAM iStream, size_t iSamples) {
    std::vector<float> out(iSamples);
    size_t got = 0;
    while (got < iSamples) {
      const DWORD r = ChannelGetData(iStream, out.data() + got, static_cast<DWORD>((iSamples - got) * 4));
      if (r == 0 || r == 0xFFFFFFFFu) break;
      got += r / 4;
    }
    out.resize(got);
    return out;
  }
  static double Rms(const std::vector<float>& iSamples, size_t iFrom = 0) {
    double sum = 0;
    for (size_t i = iFrom; i < iSamples.size(); ++i) sum += double{iSamples[i]} * iSamples[i];
    return std::sqrt(sum / static_cast<double>(iSamples.size() - iFrom));
  }

  TTestSignalInstance fInstance;
};

TEST_F(TestSignalTest, SinePlaysItsFrequencyAndLevelAtItsRateFromPhaseZero) {
  struct TCase {
    int Frequency, Level, Rate;
    double Factor;
  } cases[] = {
      {1000, 0, 44100, 1.0},  {1000, -6, 44100, 0.501187}, {1000, -6, 48000, 0.501187},
      {440, -20, 22050, 0.1}, {1000, -200, 44100, 0.0},  // -200 dB and below is silence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Frequency << " Hz " << c.Level << " dB at " << c.Rate);
    auto data = CreateInstanceObject<TBassSineStreamData>(fInstance, c.Frequency, c.Level, c.Rate);
    EXPECT_EQ(data->GetDescription(), "Sine Wave " + std::to_string(c.Frequency) + " Hz");
    EXPECT_FALSE(data->HasDynamicTitle());
    EXPECT_TRUE(data->IsActive());
    const HSTREAM stream = data->CreateClientStream();
    ChannelInfo info;
    ASSERT_TRUE(ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, static_cast<DWORD>(c.Rate));
    EXPECT_EQ(info.chans, 1u);
    EXPECT_EQ(info.flags & (SAMPLE_FLOAT | STREAM_DECODE), SAMPLE_FLOAT | STREAM_DECODE);
    // Two seconds: long enough for an error of phase to grow.
    const std::vector<float> samples = Read(stream, static_cast<size_t>(2 * c.Rate));
    ASSERT_EQ(samples.size(), static_cast<size_t>(2 * c.Rate));
    double worst = 0;
    for (size_t n = 0; n < samples.size(); ++n) {
      const double expected = c.Factor * std::sin(2 * std::numbers::pi * c.Frequency * static_cast<double>(n) / c.Rate);
      worst = std::max(worst, std::fabs(samples[n] - expected));
    }
    EXPECT_LT(worst, 1e-6);
    data->FreeClientStream(stream);
  }
}

TEST_F(TestSignalTest, EveryClientStreamStartsAtPhaseZeroAndRunsOnItsOwn) {
  auto data = CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 0, 48000);
  const HSTREAM first = data->CreateClientStream();
  const std::vector<float> firstStart = Read(first, 480);
  const HSTREAM second = data->CreateClientStream();
  // The second begins where the first began, not where the first is now.
  EXPECT_EQ(Read(second, 480), firstStart);
  // Making the second did not move the first.
  const std::vector<float> firstOn = Read(first, 100);
  ASSERT_EQ(firstOn.size(), 100u);
  EXPECT_NEAR(firstOn[0], std::sin(2 * std::numbers::pi * 1000 * 480 / 48000), 1e-6);
  data->FreeClientStream(second);
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(second, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  // Freeing one leaves the other where it was.
  const std::vector<float> firstAfter = Read(first, 100);
  ASSERT_EQ(firstAfter.size(), 100u);
  EXPECT_NEAR(firstAfter[0], std::sin(2 * std::numbers::pi * 1000 * 580 / 48000), 1e-6);
  data->FreeClientStream(first);
}

TEST_F(TestSignalTest, ARequestOfNBytesGetsNOverFourSamplesAndNeverAnEnd) {
  auto sine = CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 0, 44100);
  auto pink = CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 0, 44100);
  for (IStreamData* data : {static_cast<IStreamData*>(sine.get()), static_cast<IStreamData*>(pink.get())}) {
    const HSTREAM stream = data->CreateClientStream();
    std::vector<float> buf(100000);
    for (DWORD bytes : {4u, 12u, 4096u, 400000u}) EXPECT_EQ(ChannelGetData(stream, buf.data(), bytes), bytes);
    EXPECT_EQ(ChannelIsActive(stream), ACTIVE_PLAYING);
    data->FreeClientStream(stream);
  }
}

TEST_F(TestSignalTest, BadArgumentsFailAtCreation) {
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassSineStreamData>(fInstance, 0, 0, 44100); }),
            "Invalid frequency");
  // The frequency is checked first.
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassSineStreamData>(fInstance, 0, 0, 0); }), "Invalid frequency");
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 0, 0); }),
            "Invalid sample rate");
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 0, 0); }),
            "Invalid sample rate");
  // "sine:1000,48000" reads 48000 as the level: no float holds its factor.
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 48000, 44100); }),
            "Invalid level");
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 48000, 44100); }),
            "Invalid level");
  // A rate the library cannot make fails at the client stream, with the call's name.
  auto data = CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 0, 100);
  EXPECT_EQ(FailureText([&] { data->CreateClientStream(); }).rfind("BASS_StreamCreate: ", 0), 0u);
}

// Power in each octave from 100 Hz up: pink noise has as much in every one.
std::vector<double> OctavePowers(const std::vector<float>& iSamples, int iRate) {
  const size_t n = 65536;
  std::vector<double> powers(7, 0.0);
  for (size_t block = 0; (block + 1) * n <= iSamples.size(); ++block) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) a[i] = iSamples[block * n + i];
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
      for (size_t i = 0; i < n; i += len) {
        std::complex<double> wk = 1;
        for (size_t k = 0; k < len / 2; ++k, wk *= w) {
          const auto u = a[i + k], v = a[i + k + len / 2] * wk;
          a[i + k] = u + v;
          a[i + k + len / 2] = u - v;
        }
      }
    }
    for (size_t k = 1; k < n / 2; ++k) {
      const double f = static_cast<double>(k) * iRate / static_cast<double>(n);
      const int octave = static_cast<int>(std::floor(std::log2(f / 100)));
      if (octave >= 0 && octave < static_cast<int>(powers.size()))
        powers[static_cast<size_t>(octave)] += std::norm(a[k]);
    }
  }
  return powers;
}

TEST_F(TestSignalTest, PinkNoisePlaysAtTheSystemRateWithItsLevelAndEqualPowerPerOctave) {
  auto full = CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 0, 44100);
  // The given rate only has to be there: the client runs at the system's.
  auto quiet = CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, -20, 22050);
  EXPECT_EQ(full->GetDescription(), "Pink Noise");
  const HSTREAM a = full->CreateClientStream();
  const HSTREAM b = quiet->CreateClientStream();
  for (HSTREAM h : {a, b}) {
    ChannelInfo info;
    ASSERT_TRUE(ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 48000u);
    EXPECT_EQ(info.chans, 1u);
  }
  const std::vector<float> loud = Read(a, 48000 * 6);
  const std::vector<float> soft = Read(b, 48000 * 6);
  // Past the filter's first second: about 0.228 RMS at 0 dB, a tenth at -20 dB.
  EXPECT_NEAR(Rms(loud, 48000), 0.228, 0.012);
  EXPECT_NEAR(Rms(soft, 48000) / Rms(loud, 48000), 0.1, 0.006);
  const std::vector<double> octaves = OctavePowers(std::vector<float>(loud.begin() + 48000, loud.end()), 48000);
  for (size_t i = 1; i < octaves.size(); ++i)
    EXPECT_NEAR(10 * std::log10(octaves[i] / octaves[0]), 0.0, 1.5) << "octave " << i;
  full->FreeClientStream(a);
  quiet->FreeClientStream(b);
}

double Correlation(const std::vector<float>& iA, const std::vector<float>& iB) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < std::min(iA.size(), iB.size()); ++i) {
    ab += double{iA[i]} * iB[i];
    aa += double{iA[i]} * iA[i];
    bb += double{iB[i]} * iB[i];
  }
  return ab / std::sqrt(aa * bb);
}

TEST_F(TestSignalTest, PinkNoiseClientStreamsRenderingAtOnceShareNoGenerator) {
  // Two consumers of one object, each on a thread of its own, as two mixers
  // would render them; then two objects.
  auto data = CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 0, 48000);
  auto other = CreateInstanceObject<TBassPinkNoiseStreamData>(fInstance, 0, 48000);
  const HSTREAM streams[3] = {data->CreateClientStream(), data->CreateClientStream(), other->CreateClientStream()};
  std::vector<float> noise[3];
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { noise[i] = Read(streams[i], 48000 * 4); });
    for (auto& t : threads) t.join();
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(noise[i].size(), 48000u * 4);
    EXPECT_NEAR(Rms(noise[i], 48000), 0.228, 0.015) << i;
  }
  // Pink noise is strongly correlated with itself over short lags, so even a
  // generator shared at an offset would show here; independent ones do not.
  EXPECT_LT(std::fabs(Correlation(noise[0], noise[1])), 0.1);
  EXPECT_LT(std::fabs(Correlation(noise[0], noise[2])), 0.1);
  EXPECT_LT(std::fabs(Correlation(noise[1], noise[2])), 0.1);
  data->FreeClientStream(streams[0]);
  data->FreeClientStream(streams[1]);
  other->FreeClientStream(streams[2]);
}

TEST_F(TestSignalTest, DestructionFreesTheClientStreamsLeftAndFreeIgnoresForeignHandles) {
  auto data = CreateInstanceObject<TBassSineStreamData>(fInstance, 1000, 0, 44100);
  const HSTREAM kept = data->CreateClientStream();
  const HSTREAM notMine = StreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_PUSH(), nullptr);
  data->FreeClientStream(notMine);
  ChannelInfo info;
  EXPECT_TRUE(ChannelGetInfo(notMine, &info));
  data.reset();
  EXPECT_FALSE(ChannelGetInfo(kept, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  StreamFree(notMine);
}

}  // namespace
}  // namespace skarvel::test
