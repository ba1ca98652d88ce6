// The no-audio back-end: an output consumed on the clock, an input of silence.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "modules/BassAudio/NoAudio.h"

namespace skarvel {
namespace {

std::shared_ptr<TBassNoAudioSinkProvider> Provider(IBassAudioModule& iModule) {
  return std::dynamic_pointer_cast<TBassNoAudioSinkProvider>(iModule.GetNoAudioSinkProvider());
}

class NoAudioTickClockTest : public test::EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=Nonsense\n"); }
};

TEST_F(NoAudioTickClockTest, ThePullThreadKeepsTheMixerWithTheClock) {
  auto provider = Provider(*Module());
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->GetClockSource(), bnacsGetTickCount64);  // an unknown clock: the tick clock
  EXPECT_TRUE(provider->HasPullThread());
  const uint32_t mixer = provider->GetMixerChannel();
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(mixer, &info));
  EXPECT_TRUE(info.flags & audio::STREAM_DECODE);  // nothing plays it but the thread
  // Sources in it advance as if heard: a step every 100 ms by default, as a
  // sound card's period (joins of items are made to the frame while rendering).
  const int step = TBassNoAudioSinkProvider::kDefaultUpdateInterval;
  EXPECT_EQ(step, 100);
  test::TConstantSource constant{{0.1f, 0.1f}};
  const audio::HSTREAM source = constant.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(mixer, source, 0));
  fDriver->Advance(1000);
  EXPECT_EQ(audio::ChannelGetPosition(mixer, audio::POS_BYTE), audio::ChannelSeconds2Bytes(mixer, 1.0));
  fClock->Advance(step - 1);  // between two steps
  EXPECT_EQ(audio::ChannelGetPosition(mixer, audio::POS_BYTE), audio::ChannelSeconds2Bytes(mixer, 1.0));
  fClock->Advance(1);
  EXPECT_EQ(audio::ChannelGetPosition(mixer, audio::POS_BYTE), audio::ChannelSeconds2Bytes(mixer, 1.0 + step / 1000.0));
  // Every opener shares the one sink.
  EXPECT_EQ(provider->Open(), provider->Open());
  EXPECT_FALSE(provider->IsMuted());
  audio::StreamFree(source);
}

class NoAudioSmallStepTest : public test::EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nBufferSize=50\nUpdateInterval=100\n"); }
};

TEST_F(NoAudioSmallStepTest, EachStepPullsAtMostTheBufferSize) {
  const uint32_t mixer = Provider(*Module())->GetMixerChannel();
  fDriver->Advance(1000);
  // Ten steps of 50 ms each: the mixer lags behind and catches up a step at a time.
  EXPECT_EQ(audio::ChannelGetPosition(mixer, audio::POS_BYTE), audio::ChannelSeconds2Bytes(mixer, 0.5));
}

class NoAudioDeviceClockTest : public test::EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
};

TEST_F(NoAudioDeviceClockTest, TheMixerPlaysOnTheLibrarysDeviceWithoutAThread) {
  auto provider = Provider(*Module());
  EXPECT_EQ(provider->GetClockSource(), bnacsBassDevice0);
  EXPECT_FALSE(provider->HasPullThread());
  const uint32_t mixer = provider->GetMixerChannel();
  EXPECT_EQ(audio::ChannelIsActive(mixer), audio::ACTIVE_PLAYING);
  test::TConstantSource constant{{0.5f, -0.5f}};
  const audio::HSTREAM source = constant.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(mixer, source, 0));
  audio::AudioCapture heard(mixer);
  fDriver->Advance(200);
  const auto samples = heard.Take();
  EXPECT_EQ(samples.size(), 48000u * 2 / 5);
  EXPECT_EQ(test::LastFrame(samples, 2), (std::vector<float>{0.5f, -0.5f}));
  audio::StreamFree(source);

  // Only the no-sound device 0 exists: another stops the module's start.
  WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\nBassDevice=1\n");
  try {
    Restart();
    FAIL() << "no exception";
  } catch (const EBassAudio& e) {
    EXPECT_STREQ(e.what(), "BASS_SetDevice: illegal device number (BASS error 23)");
  }
}

TEST(NoAudioInputTest, GivesSilenceForAsLongAsItIsReadAtItsRate) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  test::TTestInstance instance;
  audio::Init(0, 48000, 0);
  auto input = CreateInstanceObject<TBassNoRecordDeviceAccess>(instance, 44100);
  const uint32_t channel = input->AcquireRecordDevice();
  EXPECT_EQ(input->AcquireRecordDevice(), channel);
  audio::ChannelInfo info;
  ASSERT_TRUE(audio::ChannelGetInfo(channel, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_TRUE(info.flags & audio::SAMPLE_FLOAT);
  std::vector<float> block(44100 * 2, 1.0f);
  for (int second = 0; second < 3; ++second) {
    ASSERT_EQ(audio::ChannelGetData(channel, block.data(), static_cast<audio::DWORD>(block.size() * 4)),
              block.size() * 4);
    for (float v : block) ASSERT_EQ(v, 0.0f);
  }
  input.reset();
  EXPECT_FALSE(audio::ChannelGetInfo(channel, &info));
}

}  // namespace
}  // namespace skarvel
