// Sinks: counting the sources that play, chains of sinks, and the virtual
// mixer of a routing node that follows the routing to its devices.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Instance/services/AudioDevices.h"

namespace skarvel {
namespace {

using test::TConstantSource;
using test::TTestOutput;

// Tests how sinks count playing sources and how a virtual mixer connects its regions to devices.
// The counting tests raise and lower counts on mixers, alone or chained to a parent, and check the
// totals and the active and inactive messages. The virtual mixer tests feed a constant value into
// each channel, advance the driver and read the last frame heard at the output, so the numbers
// show which channel went where. Messages and routing changes need Settle before they are checked.
class MixersTest : public test::EngineFixture {
protected:
  std::vector<audio::HSTREAM> fStreams;
  // The streams are freed after the base tear-down, so their handles stay valid while the engine
  // is taken down.
  void TearDown() override {
    EngineFixture::TearDown();
    for (audio::HSTREAM s : fStreams) audio::StreamFree(s);
  }
  // The stream only decodes, so nothing plays unless it is pulled, and the non-stop flag lets it
  // run on without sources. Its handle is kept in fStreams, which leaves the freeing to TearDown.
  std::shared_ptr<TBassMixer> NewMixer(int iChannels = 2, int iRegions = 1) {
    const audio::HSTREAM handle = audio::MixerStreamCreate(
        48000, static_cast<audio::DWORD>(iChannels), audio::STREAM_DECODE | audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP);
    fStreams.push_back(handle);
    return CreateInstanceObject<TBassMixer>(Instance(), iRegions, handle);
  }
  // Settles first, so that messages still under way are in the record before it is read.
  std::vector<TMessageType> Types(test::TMessageRecorder& iRecorder) {
    Settle();
    return iRecorder.Types();
  }
};

TEST_F(MixersTest, TheFirstSourceMakesASinkActiveAndTheLastInactive) {
  const struct {
    const char* Name;
    std::vector<int> Steps;  // positive: increments, negative: decrements
    int Count;
    std::vector<TMessageType> Messages;
    std::vector<std::string> Debug;
  } cases[] = {
      {"one and one up, one and one down", {1, 1, -1, -1}, 0, {MSG_MIXER_ACTIVE, MSG_MIXER_INACTIVE}, {}},
      {"two at once", {2, -1}, 1, {MSG_MIXER_ACTIVE}, {}},
      {"a decrement beyond the count is clamped",
       {1, -3},
       0,
       {MSG_MIXER_ACTIVE, MSG_MIXER_INACTIVE},
       {"TBassMixer: DoDecActiveSourceCount, current 1, increment 3"}},
      {"a decrement of an idle sink",
       {-1, 1},
       1,
       {MSG_MIXER_ACTIVE},
       {"TBassMixer: DoDecActiveSourceCount, current 0, increment 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh log for each case, or the debug lines of the case before would be counted again.
    fLog = std::make_shared<test::TRecordingSystemLog>();
    Instance().GetServices().RegisterService<ISystemLog>(fLog);
    auto mixer = NewMixer();
    test::TMessageRecorder recorder(Instance(), mixer);
    // Only the steps from 0 and back to 0 send a message: {1, 1, -1, -1} counts 1, 2, 1, 0 and
    // sends two. With {1, -3} the count stops at 0, and with {-1, 1} the first step leaves it at
    // 0, so only the second sends anything.
    for (int step : c.Steps) {
      if (step > 0)
        mixer->IncActiveSourceCount(step);
      else
        mixer->DecActiveSourceCount(-step);
    }
    EXPECT_EQ(mixer->GetActiveSourceCount(), c.Count);
    EXPECT_EQ(Types(recorder), c.Messages);
    EXPECT_EQ(LogLines(lcDebug), c.Debug);
  }
}

TEST_F(MixersTest, ChainsCountEverySourceAtEveryLevelAndTakeTheirCountsBackWhenTheyGo) {
  auto parent = NewMixer();
  test::TMessageRecorder recorder(Instance(), parent);
  // Both children share the parent's handle. That is enough here, since only counts are checked
  // and no audio flows.
  auto a = CreateInstanceObject<TBassMixerWithParent>(Instance(), 1, parent->GetHandle(), parent);
  auto b = CreateInstanceObject<TBassMixerWithParent>(Instance(), 1, parent->GetHandle(), parent);
  a->IncActiveSourceCount(1);
  b->IncActiveSourceCount(1);
  EXPECT_EQ(parent->GetActiveSourceCount(), 2);
  // A's too large decrement takes only what A counted: B's source still plays.
  a->DecActiveSourceCount(3);
  EXPECT_EQ(a->GetActiveSourceCount(), 0);
  // The parent goes from 2 to 1: the decrement of 3 is cut to the 1 that A had counted before it
  // is passed up.
  EXPECT_EQ(parent->GetActiveSourceCount(), 1);
  // A consumer that goes away leaves no counts behind.
  b->IncActiveSourceCount(1);
  // B counts 2 at this point, and so does the parent; both must be taken back, not just one.
  b.reset();
  EXPECT_EQ(parent->GetActiveSourceCount(), 0);
  // The parent counted 1, 2, 1, 2, 0, so it became active once and inactive once.
  EXPECT_EQ(Types(recorder), (std::vector<TMessageType>{MSG_MIXER_ACTIVE, MSG_MIXER_INACTIVE}));
}

TEST_F(MixersTest, ReleasingASlaveMixerLowersTheDevicesCount) {
  auto device = std::dynamic_pointer_cast<TBassPlaybackDevice>(Module()->GetNoPlaybackDevice());
  auto noAudio = std::dynamic_pointer_cast<TBassMixer>(NoAudioMixer());
  ASSERT_TRUE(device && noAudio);
  IAudioSinkPtr sink = device->Open();
  EXPECT_EQ(device->GetUseCount(), 1);
  EXPECT_EQ(sink->GetHandle(), device->AcquirePlaybackDevice());
  // Gives back the use taken by AcquirePlaybackDevice above, so the open sink holds the only one
  // left and its reset can bring the count to 0.
  device->ReleasePlaybackDevice();
  sink->IncActiveSourceCount(2);
  EXPECT_EQ(noAudio->GetActiveSourceCount(), 2);
  sink.reset();
  EXPECT_EQ(noAudio->GetActiveSourceCount(), 0);
  EXPECT_EQ(device->GetUseCount(), 0);
}

// ---------------------------------------------------------------- virtual mixers

class VirtualMixerTest : public MixersTest {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
  // A playback entry on an output of its own, in the instance's list.
  std::shared_ptr<TTestOutput> AddOutput(const std::string& iID, int iChannels, int iRegions) {
    return test::AddTestOutput(Instance(), iID, iChannels, iRegions);
  }
  void Assign(const std::string& iNode, const std::string& iDevice) {
    Instance().GetPlaybackRouting()->SetSingleAssignment(iNode, iDevice);
    Settle();  // the mixers rebuild on the dispatch thread
  }
  // Takes one value per channel of the mixer. The fixture keeps both the source and its stream.
  // The function returns a value, so it can only use EXPECT; gtest's ASSERT macros need a void
  // function.
  audio::HSTREAM Feed(const std::shared_ptr<TBassVirtualMixer>& iMixer, std::vector<float> iValues) {
    auto& source = fSources.emplace_back(std::make_unique<TConstantSource>(TConstantSource{std::move(iValues)}));
    const audio::HSTREAM s = source->Create();
    fStreams.push_back(s);
    EXPECT_TRUE(audio::MixerStreamAddChannel(iMixer->GetHandle(), s, 0));
    return s;
  }
  // Destroyed with the fixture, after TearDown has freed the streams, so no source goes before the
  // stream made from it.
  std::vector<std::unique_ptr<TConstantSource>> fSources;
};

TEST_F(VirtualMixerTest, ANodeWithoutRegionsPlaysThroughItsDevice) {
  Instance().GetPlaybackRouting()->AddNode("Jingles", "Default", "", "Jingles", 0, ncOther, {});
  auto mixer = CreateInstanceObject<TBassVirtualMixer>(Instance(), "Jingles");
  EXPECT_EQ(mixer->GetRegionCount(), 1);
  EXPECT_EQ(mixer->GetChannelCount(), 2);
  const auto regions = mixer->GetRegions();
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Device, Module()->GetNoPlaybackDevice());
  EXPECT_NE(regions[0].Splitter, 0u);
  // The silent drain exists only while no device is connected, so there is none here.
  EXPECT_EQ(mixer->GetNoAudioSplitter(), 0u);

  Feed(mixer, {0.25f, -0.5f});
  audio::AudioCapture heard(NoAudioMixerHandle());
  fDriver->Advance(100);
  EXPECT_EQ(test::LastFrame(heard.Take(), 2), (std::vector<float>{0.25f, -0.5f}));
  // Its sources count on the device's chain.
  auto noAudio = std::dynamic_pointer_cast<TBassMixer>(NoAudioMixer());
  mixer->IncActiveSourceCount(1);
  EXPECT_EQ(noAudio->GetActiveSourceCount(), 1);
  // The mixer goes with a source still counted; the device's chain must not keep that count.
  mixer.reset();
  EXPECT_EQ(noAudio->GetActiveSourceCount(), 0);

  EXPECT_THROW(CreateInstanceObject<TBassVirtualMixer>(Instance(), "Nowhere"), Exception);
}

class RegionMixerTest : public VirtualMixerTest {
protected:
  void Configure() override {
    // The base settings are written first, so the no-audio clock source stays as in the other
    // virtual mixer tests.
    VirtualMixerTest::Configure();
    WriteMain("[Regions]\nActiveCount=2\n");
  }
};

TEST_F(RegionMixerTest, EachRegionGoesToTheFirstRegionOfItsDevice) {
  auto mixer = CreateInstanceObject<TBassVirtualMixer>(Instance(), "Default");
  // An ActiveCount of 2 makes three regions, and at two channels each the mixer has six.
  EXPECT_EQ(mixer->GetRegionCount(), 3);
  EXPECT_EQ(mixer->GetChannelCount(), 6);
  const auto regions = mixer->GetRegions();
  ASSERT_EQ(regions.size(), 3u);
  for (const auto& region : regions) {
    EXPECT_EQ(region.Device, Module()->GetNoPlaybackDevice());
    ASSERT_NE(region.Splitter, 0u);
    // Two outputs by two inputs: each region's left goes to left and right to right at full level,
    // whatever its place in the mixer.
    std::vector<float> matrix(4);
    ASSERT_TRUE(audio::MixerChannelGetMatrix(region.Splitter, matrix.data()));
    EXPECT_EQ(matrix, (std::vector<float>{1, 0, 0, 1}));
  }
  // All three regions reach the no-audio output's one pair.
  Feed(mixer, {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f});
  audio::AudioCapture heard(NoAudioMixerHandle());
  fDriver->Advance(100);
  const auto last = test::LastFrame(heard.Take(), 2);
  ASSERT_EQ(last.size(), 2u);
  // The regions add up: 0.01 + 0.03 + 0.05 = 0.09 on the left and 0.02 + 0.04 + 0.06 = 0.12 on the
  // right.
  EXPECT_NEAR(last[0], 0.09f, 1e-6);
  EXPECT_NEAR(last[1], 0.12f, 1e-6);
}

TEST_F(RegionMixerTest, ADeviceWithEnoughRegionsTakesTheWholeMixerAndTheSameDevicesChangeNothing) {
  auto output = AddOutput("TEST:6", 6, 3);
  auto mixer = CreateInstanceObject<TBassVirtualMixer>(Instance(), "Default");
  Assign("Default", "TEST:6");
  // Only the splitter's number leaves the block. A copy of the regions kept until the end would
  // hold the sink, and the output's uses could not fall to 0.
  uint32_t splitter = 0;
  {
    const auto regions = mixer->GetRegions();  // holds the sinks while it lives
    ASSERT_EQ(regions[0].Device->GetID(), "TEST:6");
    splitter = regions[0].Splitter;
    EXPECT_NE(splitter, 0u);
    // Region 0's splitter carries all six channels, so the other two regions have no device of
    // their own.
    EXPECT_FALSE(regions[1].Device);
    EXPECT_FALSE(regions[2].Device);
  }
  EXPECT_EQ(output->Uses(), 1);
  Feed(mixer, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  audio::AudioCapture heard(output->Mixer());
  fDriver->Advance(100);
  // Each channel arrives in its own place, not summed into one pair as on the no-audio output.
  EXPECT_EQ(test::LastFrame(heard.Take(), 6), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));

  // Another change of the routing that gives the same devices leaves the wiring alone.
  Instance().GetPlaybackRouting()->SetSingleAssignment("DefaultPFL", "NOAUDIO");
  // Without this wait the checks could pass before the mixer had even handled the change.
  Settle();
  EXPECT_EQ(mixer->GetRegions()[0].Splitter, splitter);
  EXPECT_EQ(output->Builds, 1);

  // Back to the no-audio device: the output is let go.
  Assign("Default", "NOAUDIO");
  EXPECT_EQ(mixer->GetRegions()[0].Device, Module()->GetNoPlaybackDevice());
  EXPECT_EQ(output->Uses(), 0);
}

TEST_F(VirtualMixerTest, WhenNoDeviceOpensTheMixerDrainsSilentlyIntoTheNoAudioMixer) {
  auto output = AddOutput("TEST:2", 2, 1);
  output->FailOpen = "the device is gone";
  // No Settle is needed: the mixer is made after the assignment and connects as it is constructed.
  Instance().GetPlaybackRouting()->SetSingleAssignment("Default", "TEST:2");
  auto mixer = CreateInstanceObject<TBassVirtualMixer>(Instance(), "Default");
  EXPECT_FALSE(mixer->GetRegions()[0].Device);
  EXPECT_EQ(LogLines(lcError),
            std::vector<std::string>{"Error setting device for Default, region 0, to TEST:2: the device is gone"});
  const uint32_t drain = mixer->GetNoAudioSplitter();
  ASSERT_NE(drain, 0u);
  EXPECT_EQ(audio::MixerChannelGetMixer(drain), NoAudioMixerHandle());
  // It keeps running on the no-audio clock and is never heard.
  const audio::HSTREAM source = Feed(mixer, {0.5f, 0.5f});
  audio::AudioCapture heard(NoAudioMixerHandle());
  fDriver->Advance(100);
  for (float v : heard.Take()) ASSERT_EQ(v, 0.0f);
  // Silence alone could also mean a stalled mixer; the source's position shows that it was really
  // pulled.
  EXPECT_GT(audio::ChannelGetPosition(source, audio::POS_BYTE), 0u);

  // Once the device works, the next routing change connects it, even one of another node.
  output->FailOpen.clear();
  Assign("DefaultPFL", "NOAUDIO");
  EXPECT_EQ(mixer->GetRegions()[0].Device->GetID(), "TEST:2");
  // The drain goes once the device is connected, so the mixer is no longer pulled by the no-audio
  // mixer.
  EXPECT_EQ(mixer->GetNoAudioSplitter(), 0u);
  EXPECT_FALSE(mixer->IsMuted());
  output->Muted = true;
  EXPECT_TRUE(mixer->IsMuted());
}

}  // namespace
}  // namespace skarvel
