// Record device entries: client streams of an input, shared opening of the
// input, levels of the entry's channels.
#include <gtest/gtest.h>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "modules/BassAudio/RecordDevice.h"
#include "support/RecordInputDoubles.h"

namespace skarvel {
namespace {

// An input of four channels whose channel c always reads (c + 1) / 10.
std::shared_ptr<test::TTestRecordInput> FourChannelInput(IInstanceData& iInstance) {
  // Samples are interleaved, so index i belongs to channel i % 4: index 6 is channel 2 of the
  // second frame and reads 0.3. The fixed 4 must stay equal to the channel count passed here, or
  // the values drift across channels.
  return CreateInstanceObject<test::TTestRecordInput>(iInstance, 4, [](float* oSamples, size_t iFrames, int iChannels) {
    for (size_t i = 0; i < iFrames * static_cast<size_t>(iChannels); ++i)
      oSamples[i] = static_cast<float>(i % 4 + 1) / 10;
    // Reporting the whole request as filled means this input never runs dry, so a short or empty
    // read in a test comes from the stream being read.
    return iFrames;
  });
}

// The order of the members matters: they are destroyed from the last to the first, so the input
// goes before the instance it was created in, and the instance goes while the virtual clock is
// still in scope.
class RecordDeviceTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;
  std::shared_ptr<test::TTestRecordInput> fInput;

  void SetUp() override {
    // Device 0 is the "no sound" device of BASS, so the decoding streams work on a machine without
    // audio hardware.
    audio::Init(0, 48000, 0);
    fInput = FourChannelInput(fInstance);
  }
  // Each call makes a new entry over the same fInput, so the Acquires and Releases counters add up
  // over all entries of a test.
  std::shared_ptr<TBassRecordDevice> Entry(int iOffset, int iChannels, bool iSlave = false) {
    return CreateInstanceObject<TBassRecordDevice>(fInstance, fInput, iOffset, iChannels, 1, iSlave, "TEST", "IN",
                                                   "In", "", 0);
  }
  // The length is passed and returned in bytes, four to a sample: one frame of four channels asks
  // for 16 bytes. An error gives an empty vector, just as a stream without data does.
  static std::vector<float> Read(uint32_t iStream, int iFrames, int iChannels) {
    std::vector<float> out(static_cast<size_t>(iFrames * iChannels));
    const audio::DWORD got = audio::ChannelGetData(iStream, out.data(), static_cast<audio::DWORD>(out.size() * 4));
    out.resize(got == 0xFFFFFFFFu ? 0 : got / 4);
    return out;
  }
};

TEST_F(RecordDeviceTest, ClientStreamsCarryTheEntrysChannels) {
  const struct {
    int Offset, Channels;
    std::vector<float> Frame;
  } cases[] = {
      {0, 4, {0.1f, 0.2f, 0.3f, 0.4f}},  // the whole input: no channel map
      {2, 2, {0.3f, 0.4f}},
      {1, 1, {0.2f}},
  };
  for (const auto& c : cases) {
    auto entry = Entry(c.Offset, c.Channels);
    const uint32_t stream = entry->CreateClientStream();
    audio::ChannelInfo info;
    ASSERT_TRUE(audio::ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.chans, static_cast<audio::DWORD>(c.Channels));
    // Exact comparison works because float(3) / 10 rounds to the same float as 0.3f, provided the
    // samples pass through unscaled.
    EXPECT_EQ(Read(stream, 1, c.Channels), c.Frame);
    EXPECT_EQ(entry->GetSamplerate(), 48000);
    EXPECT_EQ(entry->GetSampleFormat(), sfFloat);
    entry->FreeClientStream(stream);
  }
}

TEST_F(RecordDeviceTest, ConsumersShareOneOpeningOfTheInput) {
  auto entry = Entry(0, 4);
  EXPECT_EQ(entry->GetChannelCount(), 4);
  // The channel count is given at construction, but rate and format can be asked only while the
  // input is open.
  EXPECT_THROW(entry->GetSamplerate(), Exception);
  EXPECT_THROW(entry->GetSampleFormat(), Exception);
  const uint32_t a = entry->CreateClientStream();
  const uint32_t b = entry->CreateClientStream();
  EXPECT_EQ(fInput->Acquires, 1);
  EXPECT_EQ(entry->GetUseCount(), 2);
  entry->FreeClientStream(a);
  EXPECT_EQ(fInput->Releases, 0);
  EXPECT_EQ(Read(b, 1, 4).size(), 4u);
  // A handle it did not give out, or one freed already, changes nothing.
  entry->FreeClientStream(a);
  entry->FreeClientStream(0x12345);
  EXPECT_EQ(entry->GetUseCount(), 1);
  entry->FreeClientStream(b);
  EXPECT_EQ(entry->GetUseCount(), 0);
  EXPECT_EQ(fInput->Releases, 1);
  try {
    entry->GetSamplerate();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Device is not open");
  }
  // An unmatched Release is an assertion failure, whereas FreeClientStream ignores a handle it
  // does not know.
  EXPECT_THROW(entry->Release(), EAssertionFailed);
}

TEST_F(RecordDeviceTest, SlaveClientsTakeOnlyWhatAnotherReaderPulled) {
  auto slave = Entry(0, 4, true);
  const uint32_t follower = slave->CreateClientStream();
  // The input could deliver at once, but a slave stream does not pull from it, so nothing arrives
  // until another reader has.
  EXPECT_TRUE(Read(follower, 100, 4).empty());
  const uint32_t leader = audio::SplitStreamCreate(fInput->Channel(), audio::STREAM_DECODE, nullptr);
  EXPECT_EQ(Read(leader, 100, 4).size(), 400u);
  // The follower asks for 300 frames and gets the 100 that the leader pulled: 100 * 4 = 400
  // samples.
  EXPECT_EQ(Read(follower, 300, 4).size(), 400u);
  audio::StreamFree(leader);
  slave->FreeClientStream(follower);
}

TEST_F(RecordDeviceTest, AFailedOpeningOrClientStreamLeavesTheInputClosed) {
  const struct {
    const char* Name;
    bool BadChannel;
    int Offset;
    const char* Message;
  } cases[] = {
      {"the split cannot be made", false, 3, "BASS_Split_StreamCreate: an illegal parameter was specified (BASS error 20)"},
      {"the input gives a bad channel", true, 0, "BASS_ChannelGetInfo: invalid handle (BASS error 5)"},
  };
  // Offset 3 with two channels would need input channels 3 and 4, and the last one is 3. The
  // second case has a valid range and fails on the input's handle instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new input for each case starts its counters at zero and drops the previous BadChannel.
    fInput = FourChannelInput(fInstance);
    fInput->BadChannel = c.BadChannel;
    auto entry = Entry(c.Offset, 2);
    try {
      entry->CreateClientStream();
      ADD_FAILURE() << "no exception";
    } catch (const EBassAudio& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(entry->GetUseCount(), 0);
    EXPECT_EQ(fInput->Acquires, fInput->Releases);
    EXPECT_THROW(entry->GetSamplerate(), Exception);
  }
}

TEST_F(RecordDeviceTest, LevelsAreTheEntrysChannelsOfTheInput) {
  auto entry = Entry(2, 2);
  // Asking a closed entry for levels gives an empty list instead of the exception that
  // GetSamplerate throws.
  EXPECT_EQ(entry->GetLevelInfo()->GetLevels(), std::vector<double>{});  // closed
  const uint32_t stream = entry->CreateClientStream();
  Read(stream, 480, 2);  // one 10 ms window of the input
  const auto levels = entry->GetLevels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], 0.3, 1e-6);
  EXPECT_NEAR(levels[1], 0.4, 1e-6);
  entry->FreeClientStream(stream);
  EXPECT_TRUE(entry->GetLevels().empty());
}

TEST_F(RecordDeviceTest, ClientStreamsLeftAtTheEndAreFreedAndTheInputClosed) {
  auto entry = Entry(0, 4);
  const uint32_t stream = entry->CreateClientStream();
  // Dropping the only reference destroys the entry with a client stream still open; its
  // destruction has to free that stream and release the input.
  entry.reset();
  audio::ChannelInfo info;
  EXPECT_FALSE(audio::ChannelGetInfo(stream, &info));
  EXPECT_EQ(fInput->Releases, 1);
}

}  // namespace
}  // namespace skarvel
