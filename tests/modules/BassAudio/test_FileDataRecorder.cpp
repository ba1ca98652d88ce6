// The file-data recorder on the virtual clock: what the input gives lands in
// the file data whole and in order, and an input that gives nothing leaves
// the pull thread waiting, not spinning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/files/FileData.h"
#include "modules/BassAudio/FileDataRecorder.h"
#include "modules/BassAudio/RecordDevice.h"
#include "support/RecordInputDoubles.h"

namespace skarvel {
namespace {

// A stereo input: frame n reads n on both channels, or nothing at all; counts its reads.
class TRecorderInput : public test::TTestRecordInput {
  SKARVEL_CLASS(TRecorderInput, test::TTestRecordInput)

public:
  TRecorderInput(IInstanceData& iInstance, bool iSilent) : TTestRecordInput(iInstance, 2) {
    Fill = [this, iSilent](float* oSamples, size_t iFrames, int) -> size_t {
      Calls.fetch_add(1);
      if (iSilent) return 0;
      for (size_t i = 0; i < iFrames; ++i) oSamples[2 * i] = oSamples[2 * i + 1] = static_cast<float>(fNext++);
      return iFrames;
    };
  }
  std::atomic<int> Calls{0};

private:
  int64_t fNext = 0;
};

class FileDataRecorderTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;

  void SetUp() override { audio::Init(0, 48000, 0); }

  std::shared_ptr<TBassRecordDevice> Entry(const IRecordDeviceAccessPtr& iInput) {
    return CreateInstanceObject<TBassRecordDevice>(fInstance, iInput, 0, 2, 1, false, "TEST", "IN", "In", "", 0);
  }
  // The recorder waits on the clock for its input to fill: it is made on a
  // thread of its own while this one moves the clock.
  IFileDataRecorderPtr Record(const std::function<IFileDataRecorderPtr()>& iMake) {
    std::atomic<bool> done{false};
    IFileDataRecorderPtr recorder;
    std::thread maker([&] {
      recorder = iMake();
      done = true;
    });
    // Bounded in real time only so that a fault fails instead of hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < limit) {
      try {
        fClock->Advance(1, 2);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();  // a worker that never waits: the recorder's, once it is made
        break;
      }
      std::this_thread::yield();
    }
    maker.join();
    EXPECT_TRUE(done) << "the recorder was not made";
    return recorder;
  }
};

// Recorded through the device as every user of a record device reaches it.
TEST_F(FileDataRecorderTest, TheInputLandsWholeAndInOrder) {
  auto input = CreateInstanceObject<TRecorderInput>(fInstance, false);
  auto entry = Entry(input);
  auto data = CreateInstanceObject<TMemoryFileData>(fInstance);
  const IRecordDevicePtr device = entry;
  auto recorder = Record([&] { return device->RecordToFileData(data); });
  ASSERT_TRUE(recorder);
  EXPECT_EQ(recorder->GetSamplerate(), 48000);
  EXPECT_EQ(recorder->GetChannelCount(), 2);
  EXPECT_EQ(recorder->GetSampleFormat(), sfFloat);
  EXPECT_EQ(entry->GetUseCount(), 1);
  fClock->Advance(500);
  const int64_t written = recorder->GetBytesWritten();
  // At least real time: 500 ms of stereo float.
  EXPECT_GE(written, 48000 / 2 * 8);
  EXPECT_EQ(data->GetSize(), written);
  EXPECT_DOUBLE_EQ(recorder->GetDuration(), static_cast<double>(written) / (48000 * 8));
  std::vector<float> samples(static_cast<size_t>(written / 4));
  ASSERT_EQ(data->Read(0, samples.data(), static_cast<int>(written)), written);
  int64_t breaks = 0;
  for (size_t i = 2; i < samples.size(); i += 2)
    if (samples[i] != samples[i - 2] + 1 || samples[i + 1] != samples[i]) ++breaks;
  EXPECT_EQ(breaks, 0);
  recorder.reset();
  EXPECT_EQ(entry->GetUseCount(), 0);
}

// Nothing to read: the pull thread waits its 10 ms like after a block. A
// spinning thread would never let the clock's workers go idle.
TEST_F(FileDataRecorderTest, NothingToReadWaitsInsteadOfSpinning) {
  auto input = CreateInstanceObject<TRecorderInput>(fInstance, true);
  auto entry = Entry(input);
  auto data = CreateInstanceObject<TMemoryFileData>(fInstance);
  auto recorder = Record([&] { return RecordToFileData(fInstance, entry, data); });
  ASSERT_TRUE(recorder);
  EXPECT_NO_THROW(fClock->RunUntilIdle(2));
  const int before = input->Calls.load();
  EXPECT_NO_THROW(fClock->Advance(100, 2));
  EXPECT_LE(input->Calls.load() - before, 12);
  EXPECT_EQ(recorder->GetBytesWritten(), 0);
  EXPECT_EQ(data->GetSize(), 0);
}

// A disk that fills up and is freed again: a write that is refused or only
// partly taken loses audio, which the log tells once when it starts and once
// when writing works again; the recorder counts only what was written.
class TFillingFileData : public TMemoryFileData {
  SKARVEL_CLASS(TFillingFileData, TMemoryFileData)

public:
  enum TMode { fmWrites, fmThrows, fmShort };
  using TMemoryFileData::TMemoryFileData;
  std::atomic<TMode> Mode{fmWrites};
  int Append(const void* iBuffer, int iCount) override {
    switch (Mode.load()) {
      case fmThrows:
        throw std::runtime_error("No space left on device");
      case fmShort:
        return TMemoryFileData::Append(iBuffer, iCount / 2);
      case fmWrites:
        break;
    }
    return TMemoryFileData::Append(iBuffer, iCount);
  }
};

TEST_F(FileDataRecorderTest, AudioTheFileDoesNotTakeIsToldOnceAndNotCounted) {
  auto input = CreateInstanceObject<TRecorderInput>(fInstance, false);
  auto entry = Entry(input);
  auto data = CreateInstanceObject<TFillingFileData>(fInstance);
  auto recorder = Record([&] { return RecordToFileData(fInstance, entry, data); });
  ASSERT_TRUE(recorder);
  auto lines = [&](const std::string& iStart) {
    int n = 0;
    for (const auto& e : fInstance.Log().Entries()) n += e.Message.rfind(iStart, 0) == 0 ? 1 : 0;
    return n;
  };
  const std::string kLost = "Recording into MemoryFileData lost audio: ";
  const std::string kAgain = "Recording into MemoryFileData is written again; ";
  struct Phase {
    TFillingFileData::TMode Mode;
    int LostLines, AgainLines;
  };
  const Phase kPhases[] = {
      {TFillingFileData::fmWrites, 0, 0}, {TFillingFileData::fmThrows, 1, 0}, {TFillingFileData::fmWrites, 1, 1},
      {TFillingFileData::fmShort, 2, 1},  {TFillingFileData::fmWrites, 2, 2},
  };
  for (const Phase& phase : kPhases) {
    data->Mode = phase.Mode;
    fClock->Advance(200, 2);
    SCOPED_TRACE(static_cast<int>(phase.Mode));
    EXPECT_EQ(lines(kLost), phase.LostLines);
    EXPECT_EQ(lines(kAgain), phase.AgainLines);
  }
  EXPECT_EQ(recorder->GetBytesWritten(), data->GetSize()) << "counted what the file did not take";
  recorder.reset();
  bool toldWhy = false;
  for (const auto& e : fInstance.Log().Entries())
    toldWhy = toldWhy || e.Message == kLost + "No space left on device";
  EXPECT_TRUE(toldWhy);
}

}  // namespace
}  // namespace skarvel
