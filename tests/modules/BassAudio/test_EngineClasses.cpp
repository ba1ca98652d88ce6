// The engine's class set as the instance reaches it once the module runs: the
// creators build the engine's stream data, sources and sinks (nothing says
// "No audio engine is registered"), and a stream item whose URL asks for a
// tone plays it like any other stream.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EngineTestSupport.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/BassAudio/EngineClasses.h"
#include "modules/BassAudio/HTTPStreamData.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/SilenceSources.h"
#include "modules/BassAudio/StreamSource.h"
#include "modules/BassAudio/TestSignalStreamData.h"

namespace skarvel::test {
namespace {

class EngineClassesTest : public EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }

  IAudioCreators& Creators() { return *Instance().RequireService<IAudioCreators>(); }
  IAudioSourceFactory& Sources() { return *Instance().RequireService<IAudioSourceFactory>(); }
};

TEST_F(EngineClassesTest, TheInstancesCreatorsBuildTheEnginesObjects) {
  // One object answers all three services.
  auto creators = Instance().GetService<IAudioCreators>();
  EXPECT_EQ(std::dynamic_pointer_cast<IAudioSourceFactory>(creators), Instance().GetService<IAudioSourceFactory>());
  EXPECT_EQ(std::dynamic_pointer_cast<IRecordAudioSourceFactory>(creators),
            Instance().GetService<IRecordAudioSourceFactory>());

  auto sine = std::dynamic_pointer_cast<TBassSineStreamData>(Creators().CreateStreamData("sine:1000,-6,48000", 44100));
  ASSERT_TRUE(sine);
  EXPECT_EQ(sine->GetDescription(), "Sine Wave 1000 Hz");
  EXPECT_TRUE(std::dynamic_pointer_cast<TBassPinkNoiseStreamData>(Creators().CreateStreamData("pink:-20", 44100)));
  EXPECT_EQ(FailureText([&] { Creators().CreateStreamData("sine:0", 44100); }), "Invalid frequency");
  EXPECT_EQ(FailureText([&] { Creators().CreateStreamData("pink:", 0); }), "Invalid sample rate");
  // Every other URL is a network stream: here one that nobody serves.
  EXPECT_EQ(FailureText([&] {
              Creators().CreateStreamData("http://127.0.0.1:9/none.mp3", 44100);
            }).rfind("BASS_StreamCreateURL: ", 0),
            0u);

  EXPECT_TRUE(std::dynamic_pointer_cast<TBassVirtualMixer>(Creators().CreatePlaybackSink("Default")));
  EXPECT_EQ(FailureText([&] { Creators().CreatePlaybackSink("Nowhere"); }), "Unknown audio routing node ID: Nowhere");

  auto item = Instance().GetFactory().CreateStreamPlaylistItem();
  auto stream = Creators().CreateNetworkStreamAudioSource(item, "pink:", 0, 0, 0, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<TBassStreamAudioSource>(stream));
  IRecordDevicePtr input = Instance().GetRecordDevices()->GetItem(0);
  ASSERT_TRUE(input);
  EXPECT_TRUE(std::dynamic_pointer_cast<TBassStreamAudioSource>(
      Instance().RequireService<IRecordAudioSourceFactory>()->CreateRecordDeviceAudioSource(item, input, 0, 0, 10, 0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<TSlaveAudioSource>(Sources().CreateSlaveAudioSource(item, stream, 5, true)));

  // A multi-part source needs parts.
  EXPECT_EQ(FailureText([&] { Sources().CreateMultiAudioSource(item, nullptr, {}, apOnAir, false); }),
            "Playlist must not be empty.");
  // Metadata handlers serve file items only.
  EXPECT_EQ(FailureText([&] { Sources().CreateMetadataHandler(item); }), "Interface not supported");
  // A silence item's source is the engine's file data source: it has its length.
  auto silence = Instance().GetFactory().CreateSilencePlaylistItem();
  silence->SetDuration(2.5);
  IAudioSourcePtr quiet = silence->BuildSource(apOnAir);
  EXPECT_NEAR(quiet->GetDuration(), 2.5, 0.001);
  EXPECT_EQ(quiet->GetPosition(), 0.0);
}

TEST_F(EngineClassesTest, AStreamItemAskingForAToneMinus18DBPlaysItForItsDuration) {
  // Made by the factory, which must not hold its lock while the item is
  // built: BuildSource asks the factory under the item's lock (ThreadSanitizer
  // reports the inverted order).
  auto item = std::dynamic_pointer_cast<TStreamPlaylistItem>(Instance().GetFactory().CreateStreamPlaylistItem());
  ASSERT_TRUE(item);
  item->SetURL("sine:1000,-18");
  item->SetDuration(1.0);
  IAudioSourcePtr source = item->BuildSource(apOnAir);
  TMessageRecorder recorder(Instance(), source);
  source->Attach(Creators().CreatePlaybackSink("Default"));
  audio::AudioCapture heard(NoAudioMixerHandle());
  source->Start();
  fDriver->Advance(600);
  EXPECT_NEAR(source->GetPosition(), 0.6, 0.011);
  const std::vector<float> samples = heard.Take();
  // The last half second, both channels: 1000 cycles a second at 10^(-18/20).
  ASSERT_GE(samples.size(), 48000u);
  float peak = 0;
  int crossings = 0;
  for (size_t i = samples.size() - 48000; i + 2 < samples.size(); i += 2) {
    peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_EQ(samples[i], samples[i + 1]);
    crossings += (samples[i] < 0) != (samples[i + 2] < 0);
  }
  EXPECT_NEAR(peak, std::pow(10.0, -18.0 / 20), 0.002);
  EXPECT_NEAR(crossings, 1000, 2);
  EXPECT_TRUE(recorder.Of(MSG_AUDIOSOURCE_EOF).empty());
  // The item's duration ends it.
  fDriver->Advance(500);
  Settle();
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), 1u);
}

}  // namespace
}  // namespace skarvel::test
