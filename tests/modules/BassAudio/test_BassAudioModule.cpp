// The audio engine module: its start and stop, its settings and defaults
// (the default file format among them), and the no-audio entries it puts
// into the instance's device lists.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/PlayableItems.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/objects/ConfigValues.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/NoAudio.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {
namespace {

// Gives these tests their own suite on the engine fixture. A test that needs other settings writes
// the "bass" category, calls Restart and then asks Module() again; objects fetched before the
// restart are not used for the new values.
class BassAudioModuleTest : public test::EngineFixture {};

TEST_F(BassAudioModuleTest, ItsNoAudioEntriesReplaceTheInstancesPlaceholders) {
  auto module = Module();
  ASSERT_TRUE(module);
  auto playback = Instance().GetPlaybackDevices();
  // A count of one shows that the module's entry took the placeholder's place: had it only been
  // added, there would be two. It is asserted because GetItem(0) follows.
  ASSERT_EQ(playback->GetCount(), 1);
  auto output = std::dynamic_pointer_cast<TBassPlaybackDevice>(playback->GetItem(0));
  ASSERT_TRUE(output);
  // Pointers are compared, so the list must hold the module's own device object and not an equal
  // copy.
  EXPECT_EQ(output, module->GetNoPlaybackDevice());
  EXPECT_EQ(output->GetID(), "NOAUDIO");
  EXPECT_EQ(output->GetDeviceClass(), "NOAUDIO");
  EXPECT_EQ(output->GetDisplayName(), "No audio output");
  EXPECT_EQ(output->GetSortOrder(), 99999);
  EXPECT_EQ(output->GetChannelCount(), 2);
  EXPECT_EQ(playback->GetNoAudioDevice(), output);

  auto record = Instance().GetRecordDevices();
  ASSERT_EQ(record->GetCount(), 1);
  auto input = std::dynamic_pointer_cast<TBassRecordDevice>(record->GetItem(0));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->GetDisplayName(), "No audio input");
  EXPECT_EQ(record->GetNoAudioDevice(), input);

  // Routing nodes resolve to them; the no-audio mixer is stereo at the system rate.
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetPlaybackDevice("Default"), output);
  auto mixer = NoAudioMixer();
  EXPECT_EQ(mixer->GetChannelCount(), 2);
  EXPECT_EQ(mixer->GetSamplerate(), Instance().GetSystemSampleRate());
  // Again identity: opening the provider's sink has to hand out the very mixer that NoAudioMixer()
  // returns, not a second one.
  EXPECT_EQ(mixer, module->GetNoAudioSinkProvider()->Open());
  EXPECT_EQ(module->GetPlugins()->GetCount(), 0);

  // The audio file extensions are the factory's.
  for (const char* file : {"a.mp3", "a.opus", "a.m4b", "a.01", "a.AIFF"})
    EXPECT_TRUE(Instance().GetFactory().IsAudioFile(file)) << file;

  // Finalizing takes the entries out again.
  fInstance->Finalize();
  // The list pointers were taken before Finalize, so the lists can still be asked; -1 is the index
  // of an ID that is not in them.
  EXPECT_EQ(playback->IndexOfID("NOAUDIO"), -1);
  EXPECT_EQ(record->IndexOfID("NOAUDIO"), -1);
}

TEST_F(BassAudioModuleTest, LibrarySettingsAndDefaultsFromTheBassCategory) {
  // Defaults: a finite network read time-out, the 10 ms update period.
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_READTIMEOUT), 10000u);
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_UPDATEPERIOD), 10u);
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_PLAYLIST), 1u);
  EXPECT_TRUE(audio::GetConfigString(audio::CONFIG_NET_AGENT).starts_with("Skarvel/"));
  EXPECT_EQ(Module()->GetOptions(), TBassOptions{});
  EXPECT_EQ(Module()->GetDefaultRecordingPrebufferLength(), 0);
  EXPECT_EQ(Module()->GetSilenceDetectionThreshold(), -30);

  // The first two are remembered to show that unusable values leave them alone, the third so that
  // it can be put back at the end.
  const audio::DWORD buffer = audio::GetConfig(audio::CONFIG_NET_BUFFER);
  const audio::DWORD connect = audio::GetConfig(audio::CONFIG_NET_TIMEOUT);
  const audio::DWORD readAhead = audio::GetConfig(audio::CONFIG_ASYNCFILE_BUFFER);
  // Usable and unusable values stand in one file, so a bad entry must not keep the others from
  // being applied. Pitching is switched off explicitly and must therefore be missing from the
  // options read back.
  WriteConfig("bass",
              "[General]\nNetworkReadTimeout=2500\nUpdatePeriod=20\nNetworkBuffer=abc\nNetworkConnectionTimeout=-5\n"
              "AsyncFileBuffer=131072\nDefaultRecordingPrebufferLength=300\nSilenceDetectionThreshold=-45\n"
              "[Options]\nStreamPrescan=on\nAsyncFileReading=on\nPitching=off\n");
  Restart();
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_READTIMEOUT), 2500u);
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_UPDATEPERIOD), 20u);
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_ASYNCFILE_BUFFER), 131072u);
  // Not a number, or a negative one: the setting stays as it was.
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_BUFFER), buffer);
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_TIMEOUT), connect);
  EXPECT_EQ(Module()->GetOptions(), (TBassOptions{boStreamPrescan, boAsyncFileReading}));
  EXPECT_EQ(Module()->GetDefaultRecordingPrebufferLength(), 300);
  EXPECT_EQ(Module()->GetSilenceDetectionThreshold(), -45);

  // A read time-out set to 0 on purpose (no limit) is taken as it is.
  WriteConfig("bass", "[General]\nNetworkReadTimeout=0\n");
  Restart();
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_READTIMEOUT), 0u);
  // The library's settings are reached without an instance, so they are not tied to this test's
  // one. The update period returns to the 10 checked at the start and the read-ahead to its
  // remembered size, so that 20 and 131072 do not carry over into later tests.
  audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 10);
  audio::SetConfig(audio::CONFIG_ASYNCFILE_BUFFER, readAhead);
}

TEST_F(BassAudioModuleTest, CreateFlagsFollowTheOptionsAndTheItem) {
  IPlaylistItemPtr vbr = CreateInstanceObject<TPlayablePlaylistItem>(Instance());
  IPlaylistItemPtr plainItem = CreateInstanceObject<TPlayablePlaylistItem>(Instance());
  vbr->SetOptions(TPlaylistItemOptions{pioVBR});
  // Prescan comes from either source, the module's option or the item's pioVBR, and both together
  // still give the one flag. Asynchronous reading depends on its option alone, pitching adds no
  // flag, and a null item is allowed.
  const struct {
    TBassOptions Options;
    IPlaylistItemPtr Item;
    uint32_t Flags;
  } cases[] = {
      {{}, nullptr, 0},
      {{}, plainItem, 0},
      {{}, vbr, audio::STREAM_PRESCAN},
      {{boStreamPrescan}, vbr, audio::STREAM_PRESCAN},
      {{boAsyncFileReading}, nullptr, audio::ASYNCFILE},
      {{boStreamPrescan, boAsyncFileReading, boPitching}, plainItem, audio::STREAM_PRESCAN | audio::ASYNCFILE},
  };
  for (const auto& c : cases) {
    // Sets the whole set anew, so nothing is left from the case before: after {boStreamPrescan},
    // the case {boAsyncFileReading} without an item expects ASYNCFILE alone.
    Module()->SetOptions(c.Options);
    EXPECT_EQ(Module()->GetCreateFlags(c.Item), c.Flags);
  }
}

// The default file format of "bass" [DefaultFileFormat]: the module's one
// object, which the transcoder service offers to the layers below.
TEST_F(BassAudioModuleTest, TheDefaultFileFormatComesFromItsSectionAndReachesTheTranscoder) {
  IBassFileEncoderSettingsPtr defaults = Module()->GetDefaultFileEncoderSettings();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->GetAudioFormat(), effMP3);
  EXPECT_EQ(defaults->GetBitrate(), 128);

  // Each value differs from what a default or a derivation would give: 256 instead of 128, and
  // "fla" instead of the usual "flac", so the extension can only come from the setting.
  WriteConfig("bass", "[DefaultFileFormat]\nAudioFormat=FLAC\nBitrate=256\nMode=mono\nFileExtension=fla\n");
  Restart();
  defaults = Module()->GetDefaultFileEncoderSettings();
  EXPECT_EQ(defaults, Module()->GetDefaultFileEncoderSettings()) << "one object, kept";
  EXPECT_EQ(defaults->GetAudioFormat(), effFLAC);
  EXPECT_EQ(defaults->GetBitrate(), 256);
  EXPECT_EQ(defaults->GetMode(), esmMono);
  EXPECT_EQ(defaults->GetEffectiveExtension(), "fla");

  IFileTranscoderPtr transcoder = GetFileTranscoder(Instance());
  // The service offers the format as named strings, so the layers below need no encoder types:
  // effFLAC reads as "FLAC" and 256 as "256".
  IConfigValuesPtr offered = transcoder->GetDefaultFileEncoderSettings();
  EXPECT_EQ(offered->ReadString("AudioFormat", ""), "FLAC");
  EXPECT_EQ(offered->ReadString("Bitrate", ""), "256");
  EXPECT_EQ(transcoder->GetEffectiveExtension(offered), "fla");
  // The module's format is FLAC at this point, yet null gives the MP3 type: a missing settings
  // object does not fall back to the module's default file format.
  EXPECT_EQ(transcoder->GetEffectiveMimeType(nullptr), "audio/mpeg") << "no keys: the encoder's defaults";
  // A change made through the module is what the service offers next.
  defaults->SetBitrate(320);
  // The service is asked again after the change; the values in "offered" were fetched earlier and
  // are not relied on to follow it.
  EXPECT_EQ(transcoder->GetDefaultFileEncoderSettings()->ReadString("Bitrate", ""), "320");

  fInstance->Finalize();
  EXPECT_THROW(GetFileTranscoder(*fInstance), EMessage) << "the service goes with the module";
}

// A plain TEST without the engine fixture, because the instance must have no audio module.
TEST(GetBassAudioModuleTest, WithoutTheModuleItRaises) {
  test::TTestInstance instance;
  // Turns the outcome into text, so that a call that does not throw shows up as a mismatch with
  // "no exception" instead of passing unnoticed.
  const auto message = [&] {
    try {
      GetBassAudioModule(instance);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message(), "Module not found");  // no module list at all
  // The second way to have no module: the list now exists but is empty, and the caller must get
  // the same message.
  instance.Provide<IModuleList>(std::make_shared<TModuleList>());
  EXPECT_EQ(message(), "Module not found");
}

}  // namespace
}  // namespace skarvel
