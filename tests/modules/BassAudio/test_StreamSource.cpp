// The stream source over stream data that hands out generator streams:
// fade-in and delay heard through the sink, and the end on a lost connection.
#include <algorithm>
#include <cmath>

#include "FileSourceFixtures.h"
#include "modules/BassAudio/StreamSource.h"

namespace skarvel::test {
namespace {

// Stream data whose client streams count their frames (frame n is n + 1 on
// the left, its negative on the right).
class TRampStreamData : public TUpdateObject, public virtual IStreamData {
  SKARVEL_CLASS(TRampStreamData, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  std::string GetDescription() override { return "ramp"; }
  uint32_t CreateClientStream() override {
    fRamp.Chans = 2;
    fRamp.Offset = 1;
    return fRamp.Create(kSourceTestRate);
  }
  void FreeClientStream(uint32_t iHandle) override {
    audio::StreamFree(iHandle);
    ++Freed;
  }
  bool HasDynamicTitle() override { return false; }
  std::string GetDynamicTitle() override { return {}; }
  bool IsActive() override { return true; }

  int Freed = 0;

private:
  audio::test::Ramp fRamp;
};

// Stream data whose client streams give a constant level: what the sink
// hears of it is the gain it is played at.
class TLevelStreamData : public TUpdateObject, public virtual IStreamData {
  SKARVEL_CLASS(TLevelStreamData, TUpdateObject)

public:
  static constexpr float kLevel = 0.5f;
  using TUpdateObject::TUpdateObject;
  std::string GetDescription() override { return "level"; }
  uint32_t CreateClientStream() override {
    return audio::StreamCreate(kSourceTestRate, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, &Proc, nullptr);
  }
  void FreeClientStream(uint32_t iHandle) override { audio::StreamFree(iHandle); }
  bool HasDynamicTitle() override { return false; }
  std::string GetDynamicTitle() override { return {}; }
  bool IsActive() override { return true; }

private:
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void*) {
    std::fill_n(static_cast<float*>(iBuffer), iLength / 4, kLevel);
    return iLength;
  }
};

class StreamSourceTest : public SourceTest {
protected:
  std::shared_ptr<TTestSink> fSink = NewSink();
  std::shared_ptr<TRampStreamData> fData = CreateInstanceObject<TRampStreamData>(fInstance);

  std::shared_ptr<TBassStreamAudioSource> NewSource(int iTimeout, double iDelay) {
    return CreateInstanceObject<TBassStreamAudioSource>(fInstance, NewItem(), fData, iTimeout, iDelay, 0.0, 0.0);
  }
  void LoseConnection(const std::shared_ptr<TBassStreamAudioSource>& iSource, int64_t iMilliseconds) {
    fInstance.GetMessageDispatcher().PostMessage(iSource->GetMessageHandle(), fData->GetObjectID(),
                                                 MSG_STREAMDATA_CONNECTIONLOST, MakeVariantArray({iMilliseconds}));
    Advance(20);
  }
};

TEST_F(StreamSourceTest, IsHeardTheDelayLateAndOnlyWhileStarted) {
  auto source = NewSource(0, 0.5);
  source->Attach(fSink);
  EXPECT_EQ(fSink->Active(), 0);
  Advance(200);
  // Attached but not started: in the mixer, silent.
  for (float v : fSink->Take()) ASSERT_EQ(v, 0.0f);
  source->Start();
  EXPECT_EQ(fSink->Active(), 1);
  Advance(1000);
  const auto got = fSink->Take();
  ASSERT_EQ(got.size(), static_cast<size_t>(Frames(1.0) * 2));
  // The stream has run since the attach, 0.2 s before: at each frame the
  // sink hears the stream's frame of 0.5 s earlier, and silence from the
  // delay line before the stream's first frame.
  for (int64_t k = 0; k < Frames(1.0); ++k) {
    const int64_t streamFrame = k + Frames(0.2) - Frames(0.5);
    const float expected = streamFrame < 0 ? 0.0f : static_cast<float>(streamFrame + 1);
    ASSERT_EQ(got[k * 2], expected) << k;
    ASSERT_EQ(got[k * 2 + 1], -expected) << k;
  }
  source->Stop();
  EXPECT_EQ(fSink->Active(), 0);
  Advance(100);
  for (float v : fSink->Take()) ASSERT_EQ(v, 0.0f);
  source.reset();
  EXPECT_EQ(fData->Freed, 1);
}

TEST_F(StreamSourceTest, EndsOnALostConnectionByItsTimeout) {
  struct Case {
    int Timeout;
    std::vector<int64_t> Losses;  // milliseconds lost, as the stream data reports them
    size_t Ends;
  } cases[] = {
      {-1, {0, 1000}, 1},        // at once, once per start
      {5, {0, 2000, 4999}, 0},   // not yet
      {5, {0, 5000, 7000}, 1},   // at the first report of five seconds
      {0, {0, 60000}, 0},        // never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Timeout);
    auto source = NewSource(c.Timeout, 0);
    TMessageRecorder recorder(fInstance, source);
    source->Attach(fSink);
    source->Start();
    for (int64_t lost : c.Losses) LoseConnection(source, lost);
    EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), c.Ends);
    EXPECT_EQ(source->GetIsPlaying(), c.Ends == 0);
    if (c.Ends == 0) continue;
    // Started again, a new loss is handled again.
    source->Start();
    LoseConnection(source, 60000);
    EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), 2u);
  }
}

// A stream that follows another with a fade-in starts on the frame the one
// before it ends, and its fade rises from silence there over its length: the
// fade is not left to a later start on a control thread.
TEST_F(StreamSourceTest, AFollowerWithAFadeInRisesFromTheLeadersLastFrame) {
  auto leader = NewSource(0, 0);
  leader->SetPlayLength(0.3);
  auto levels = CreateInstanceObject<TLevelStreamData>(fInstance);
  constexpr double kFade = 0.5;
  auto follower = CreateInstanceObject<TBassStreamAudioSource>(fInstance, NewItem(), levels, 0, 0.0, kFade, 0.0);
  leader->Attach(fSink);
  follower->Attach(fSink);
  Advance(100);
  fSink->Take();
  leader->Start();
  ASSERT_TRUE(follower->StartAfter(leader, -1));
  Advance(1200);
  const auto got = fSink->Take();
  EXPECT_TRUE(follower->HasStartedAfter());
  // The leader's ramp is 1 and more; the follower is never louder than its level.
  int64_t first = 0;
  while (first * 2 < static_cast<int64_t>(got.size()) && std::abs(got[first * 2]) > TLevelStreamData::kLevel) ++first;
  ASSERT_EQ(first, Frames(0.3)) << "the leader did not play its length";
  const int64_t fade = Frames(kFade);
  ASSERT_GE(static_cast<int64_t>(got.size()) / 2, first + fade + Frames(0.1));
  for (int64_t k = 0; k < fade + Frames(0.1); ++k) {
    const float gain = std::min(1.0f, static_cast<float>(k) / static_cast<float>(fade));
    ASSERT_NEAR(got[(first + k) * 2], TLevelStreamData::kLevel * gain, 1e-4f) << "frame " << k << " of the follower";
  }
  // Its owner's start, once it sounds, changes nothing of what is heard.
  follower->Start();
  Advance(100);
  for (float v : fSink->Take()) ASSERT_NEAR(v, TLevelStreamData::kLevel, 1e-6f);
  follower->Stop();
  Advance(50);
  for (float v : fSink->Take()) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace skarvel::test
