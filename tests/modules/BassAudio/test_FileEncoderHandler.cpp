// The file encoder handler on the virtual clock: a record input recorded
// into a file for as long as the handler lives or up to its limit, the
// encoder's end told to the observers, failed starts that leave nothing
// behind, and a recording whose disk fills up keeps what it had.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineTestSupport.h"
#include "RecordInputSupport.h"
#include "modules/BassAudio/FileEncoderHandler.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class FileEncoderHandlerTest : public EngineFixture {
protected:
  std::shared_ptr<TToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;
  fs::path fFolder = fRoot / "recordings";

  void SetUp() override {
    EngineFixture::SetUp();
    fInput = CreateInstanceObject<TToneInput>(Instance());
    fInput->Level = 0.5f;
    fDevice = AddToneInput(Instance(), "TONE", fInput);
  }
  void TearDown() override {
    fDevice.reset();
    fInput.reset();
    EngineFixture::TearDown();
  }
  IFileEncoderSettingsPtr Settings(TEncoderFileFormat iFormat) {
    auto settings = CreateInstanceObject<TBassFileEncoderSettings>(Instance());
    settings->SetAudioFormat(iFormat);
    return settings;
  }
  std::shared_ptr<TBassFileEncoderHandler> Handler(const std::string& iName, TEncoderFileFormat iFormat,
                                                   TTimeValue iLimit = 0) {
    TFileEncoderHandlerOptions options;
    options.Limit = iLimit;
    return CreateInstanceObject<TBassFileEncoderHandler>(Instance(), fDevice, (fFolder / iName).string(),
                                                         Settings(iFormat), options);
  }
  // Moves the clock until iDone holds; the encoder's thread runs outside the
  // clock, so real time bounds the wait (only to fail instead of hanging).
  bool AdvanceUntil(const std::function<bool()>& iDone, int iMaxMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int ms = 0; ms < iMaxMs && std::chrono::steady_clock::now() < limit; ms += 10) {
      if (iDone()) return true;
      fDriver->Advance(10);
    }
    for (int i = 0; i < 200 && !iDone(); ++i) {
      Settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the encoder's own thread, not the clock
    }
    return iDone();
  }
};

TEST_F(FileEncoderHandlerTest, RecordsUntilReleasedIntoAFileOfThatLength) {
  for (TEncoderFileFormat format : {effWAV16, effMP3}) {
    SCOPED_TRACE(TEnum<TEncoderFileFormat>::ToKey(format));
    auto handler = Handler("open", format);
    // The encoder added the settings' extension.
    const std::string file = handler->GetFilename();
    EXPECT_EQ(fs::path(file).extension(), format == effMP3 ? ".mp3" : ".wav");
    EXPECT_EQ(handler->GetStartTS(), fClock->TickCount64());
    EXPECT_GT(fDevice->GetUseCount(), 0);
    fDriver->Advance(3000);
    EXPECT_NEAR(handler->GetDuration(), 3.0, 0.1);
    handler.reset();
    EXPECT_EQ(fDevice->GetUseCount(), 0);
    const auto probed = audio::test::ProbeAudioFile(file);
    ASSERT_TRUE(probed.Ok) << file;
    EXPECT_NEAR(probed.Duration, 3.0, 0.1);
    EXPECT_EQ(probed.Rate, 48000);
  }
}

TEST_F(FileEncoderHandlerTest, ALimitEndsTheEncoderAndTellsTheObservers) {
  auto handler = Handler("limited", effWAV16, 2);
  TMessageRecorder recorder(Instance(), handler);
  ASSERT_TRUE(AdvanceUntil([&] { return !recorder.Of(MSG_ENCODER_DIED).empty(); }, 4000));
  EXPECT_EQ(recorder.Of(MSG_ENCODER_DIED).size(), 1u);
  EXPECT_NEAR(handler->GetDuration(), 2.0, 0.001);
  const std::string file = handler->GetFilename();
  EXPECT_EQ(handler->Stop(), "");
  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok);
  EXPECT_NEAR(probed.Duration, 2.0, 0.001);
  // Stopping it by hand is no death.
  auto open = Handler("open", effWAV16);
  TMessageRecorder openRecorder(Instance(), open);
  fDriver->Advance(500);
  open->Stop();
  Settle();
  EXPECT_TRUE(openRecorder.Of(MSG_ENCODER_DIED).empty());
}

TEST_F(FileEncoderHandlerTest, FailedStartsRaiseAndLeaveNothingBehind) {
  const struct {
    const char* Name;
    std::string Filename;
    std::string FailOpen;
    const char* Error;
  } cases[] = {
      {"no folder", "bare.wav", "", "Unable to create directory"},
      {"relative folder", "rel/bare.wav", "", "Unable to create directory"},
      {"input fails", (fFolder / "x.wav").string(), "device gone", "device gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fInput->FailOpen = c.FailOpen;
    // Handles are never reused: whatever the failed start made lies between these two.
    const audio::HSTREAM before = audio::StreamCreate(48000, 2, audio::STREAM_DECODE, audio::STREAMPROC_PUSH(), nullptr);
    TFileEncoderHandlerOptions options;
    const std::string error = FailureText([&] {
      CreateInstanceObject<TBassFileEncoderHandler>(Instance(), fDevice, c.Filename, Settings(effWAV16), options);
    });
    const audio::HSTREAM after = audio::StreamCreate(48000, 2, audio::STREAM_DECODE, audio::STREAMPROC_PUSH(), nullptr);
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    audio::ChannelInfo info;
    for (audio::HSTREAM h = before + 1; h < after; ++h) EXPECT_FALSE(audio::ChannelGetInfo(h, &info)) << h;
    EXPECT_EQ(fDevice->GetUseCount(), 0);
    audio::StreamFree(before);
    audio::StreamFree(after);
  }
  fInput->FailOpen.clear();
}

// A full disk, made by the file size limit: the encoder fails, the observers
// hear of it, and the file keeps the audio that reached it.
TEST_F(FileEncoderHandlerTest, AFullDiskKeepsWhatWasRecorded) {
  TFileSizeLimitScope full(400000);  // about 2 s of 16-bit stereo at 48 kHz
  ASSERT_TRUE(full.IsSet());
  auto handler = Handler("full", effWAV16);
  TMessageRecorder recorder(Instance(), handler);
  const bool died = AdvanceUntil([&] { return !recorder.Of(MSG_ENCODER_DIED).empty(); }, 5000);
  const std::string file = handler->GetFilename();
  const std::string failure = handler->Stop();
  full.Release();
  EXPECT_TRUE(died);
  EXPECT_NE(failure, "");
  ASSERT_TRUE(fs::exists(file));
  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok);
  // The header describes exactly the audio that reached the disk (how much
  // that is depends on how far the encoder's thread had come when the disk
  // filled): 16-bit stereo at 48 kHz after a header of less than 200 bytes.
  const double held = static_cast<double>(fs::file_size(file)) / (48000.0 * 4);
  EXPECT_NEAR(probed.Duration, held, 0.002);
  EXPECT_LT(probed.Duration, 2.1);
}

}  // namespace
}  // namespace skarvel::test
