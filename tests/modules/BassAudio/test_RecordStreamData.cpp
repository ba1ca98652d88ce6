// Record stream data over a record device entry whose input is a push
// stream that the test feeds, as a capture back-end would: every input frame
// reaches every client stream once and in order, a prebuffer starts a new
// client that far behind the live input, and the input stays open exactly as
// long as the object lives.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/BassAudio/RecordStreamData.h"
#include "support/RecordInputDoubles.h"

namespace skarvel::test {
namespace {

// Takes what a client stream has and checks that it carries on the input in order.
struct TRecordClient {
  audio::HSTREAM Stream = 0;
  int64_t Next = -1;  // the frame expected next; -1 before the first
  int64_t Frames = 0;
  bool InOrder = true;
  void Take(int64_t iMaxFrames) {
    std::vector<float> buf(static_cast<size_t>(iMaxFrames) * 2);
    const audio::DWORD got = audio::ChannelGetData(Stream, buf.data(), static_cast<audio::DWORD>(buf.size() * 4));
    if (got == 0xFFFFFFFFu) return;
    for (size_t f = 0; f < got / 8; ++f) {
      const auto frame = static_cast<int64_t>(buf[2 * f]);
      if (Next >= 0 && frame != Next) InOrder = false;
      if (buf[2 * f + 1] != -buf[2 * f]) InOrder = false;
      Next = frame + 1;
      ++Frames;
    }
  }
};

class RecordStreamDataTest : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The capture side of an input: a stereo push stream.
    fInput = CreateInstanceObject<TTestRecordInput>(Instance());
    fInput->Push = true;
    fDevice = CreateInstanceObject<TBassRecordDevice>(Instance(), fInput, 0, 2, 1, false, "TEST", "TEST_IN",
                                                      "Test input", "", 0);
  }
  void TearDown() override {
    fDevice.reset();
    fInput.reset();
    EngineFixture::TearDown();
  }

  std::shared_ptr<TTestRecordInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;
};

TEST_F(RecordStreamDataTest, EveryInputFrameReachesEveryClientOnceInOrder) {
  auto data = CreateInstanceObject<TBassRecordStreamData>(Instance(), fDevice);
  EXPECT_EQ(data->GetDescription(), "Test input");
  EXPECT_FALSE(data->HasDynamicTitle());
  EXPECT_EQ(data->GetDynamicTitle(), "");
  EXPECT_TRUE(data->IsActive());
  // Without a prebuffer a client starts at the live input: the next frame fed.
  TRecordClient first{data->CreateClientStream()}, second{data->CreateClientStream()};
  EXPECT_NE(first.Stream, second.Stream);
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(first.Stream, &info));
  EXPECT_EQ(info.freq, 48000u);
  EXPECT_EQ(info.chans, 2u);
  // Uneven blocks on both sides, the clients reading at their own pace.
  const int64_t feeds[] = {1, 441, 1024, 4800, 3, 7000, 960, 12000};
  for (int round = 0; round < 20; ++round)
    for (size_t i = 0; i < std::size(feeds); ++i) {
      fInput->Feed(feeds[i]);
      first.Take(feeds[(i + 3) % std::size(feeds)] + 500);
      second.Take(feeds[(i + 5) % std::size(feeds)] + 700);
    }
  for (int i = 0; i < 10; ++i) {
    first.Take(48000);
    second.Take(48000);
  }
  int64_t fed = 0;
  for (int64_t f : feeds) fed += f;
  fed *= 20;
  for (TRecordClient* client : {&first, &second}) {
    EXPECT_TRUE(client->InOrder);
    EXPECT_EQ(client->Frames, fed);
    EXPECT_EQ(client->Next, fed);
  }
  // A client made now starts with what comes next.
  TRecordClient late{data->CreateClientStream()};
  fInput->Feed(100);
  late.Take(1000);
  EXPECT_EQ(late.Frames, 100);
  EXPECT_EQ(late.Next, fed + 100);
  EXPECT_TRUE(late.InOrder);
  for (TRecordClient* client : {&first, &second, &late}) data->FreeClientStream(client->Stream);
}

TEST_F(RecordStreamDataTest, APrebufferStartsANewClientThatFarBehindTheLiveInput) {
  auto data = CreateInstanceObject<TBassRecordStreamData>(Instance(), fDevice);
  // The input is in use: a second of it went to the first consumer.
  TRecordClient first{data->CreateClientStream()};
  fInput->Feed(48000);
  first.Take(48000);
  ASSERT_EQ(first.Frames, 48000);
  Module()->SetDefaultRecordingPrebufferLength(500);
  TRecordClient joining{data->CreateClientStream()};
  joining.Take(48000);
  // Half a second back from the newest frame, then on in order.
  EXPECT_EQ(joining.Frames, 24000);
  EXPECT_EQ(joining.Next, 48000);
  EXPECT_TRUE(joining.InOrder);
  fInput->Feed(10);
  joining.Take(100);
  EXPECT_EQ(joining.Next, 48010);
  data->FreeClientStream(first.Stream);
  data->FreeClientStream(joining.Stream);
}

TEST_F(RecordStreamDataTest, TheInputIsOpenWhileTheObjectLivesAndAFailedOpenReleasesNothing) {
  auto data = CreateInstanceObject<TBassRecordStreamData>(Instance(), fDevice);
  EXPECT_EQ(fDevice->GetUseCount(), 1);
  const uint32_t a = data->CreateClientStream();
  const uint32_t b = data->CreateClientStream();
  EXPECT_EQ(fDevice->GetUseCount(), 3);
  data->FreeClientStream(a);
  data->FreeClientStream(b);
  // Between client streams the input stays open.
  EXPECT_EQ(fDevice->GetUseCount(), 1);
  EXPECT_EQ(fInput->Releases, 0);
  data.reset();
  EXPECT_EQ(fDevice->GetUseCount(), 0);
  EXPECT_EQ(fInput->Releases, 1);

  fInput->FailOpen = "The input is gone";
  EXPECT_EQ(FailureText([&] { CreateInstanceObject<TBassRecordStreamData>(Instance(), fDevice); }),
            "The input is gone");
  EXPECT_EQ(fDevice->GetUseCount(), 0);
  EXPECT_EQ(fInput->Releases, 1);
}

}  // namespace
}  // namespace skarvel::test
