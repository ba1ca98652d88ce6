// The texts that name audio devices, and stored IDs of devices (or whole
// back-ends) that are not there.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "modules/BassAudio/DeviceIDs.h"

namespace skarvel {
namespace {

// Checks the texts that identify and name audio devices, and what routing does with them. Builder
// functions make an ID, the parser takes it apart again into class, number, name and channels, and
// the planning functions turn one physical device into its list of entries. The last test runs an
// engine on stored assignments whose devices do not exist, saves and reloads them, then adds a
// matching device to show that resolving depends on the ID text alone.
TEST(DeviceIDsTest, FormsAndTheirFields) {
  using P = TAudioDeviceIDParts;
  const struct {
    std::string ID;
    P Parts;
  } cases[] = {
      {"NOAUDIO", P{"NOAUDIO", -1, "", {}}},
      {NativeDeviceID(1), P{"BASS", 1, "", {}}},
      {NativePairDeviceID(2, 3, 4), P{"BASS", 2, "", {3, 4}}},
      {WASAPIDefaultDeviceID(), P{"WASAPI", -1, "default", {}}},
      {WASAPIDeviceID("{0.0.0.00000000}.{a1b2}"), P{"WASAPI", -1, "{0.0.0.00000000}.{a1b2}", {}}},
      {WASAPIPairDeviceID("{0.0.0.00000000}.{a1b2}", 5, 6), P{"WASAPI", -1, "{0.0.0.00000000}.{a1b2}", {5, 6}}},
      {ASIODeviceID(0, {3, 4}), P{"ASIO", 0, "", {3, 4}}},
      {ASIODeviceID(1, {3, 4, 5, 6}), P{"ASIO", 1, "", {3, 4, 5, 6}}},
  };
  // In the same order as the cases above, since both are compared by index; a new case needs its
  // text at the same place.
  const char* texts[] = {"NOAUDIO",     "BASS:1",         "BASS:2:3/4",
                         "WASAPI:default", "WASAPI:{0.0.0.00000000}.{a1b2}", "WASAPI:{0.0.0.00000000}.{a1b2}:5/6",
                         "ASIO:0:3/4",  "ASIO:1:3/4/5/6"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].ID, texts[i]);
    const auto parts = ParseAudioDeviceID(cases[i].ID);
    // The result is dereferenced next, so an ID that does not parse must end the test here.
    ASSERT_TRUE(parts) << cases[i].ID;
    EXPECT_EQ(*parts, cases[i].Parts) << cases[i].ID;
    EXPECT_EQ(DeviceClassOfID(cases[i].ID), cases[i].Parts.DeviceClass);
  }
  // The parser takes only the exact form that the builders write: no leading zero or sign, no
  // single channel, no channel 0, no lower-case class and nothing after NOAUDIO.
  for (const char* unknown : {"", "NOAUDIO:1", "BASS", "BASS:", "BASS:01", "BASS:-1", "BASS:1:2", "BASS:1:0/1",
                              "ASIO:0", "WASAPI:", "ALSA:hw:0", "bass:1"})
    EXPECT_FALSE(ParseAudioDeviceID(unknown)) << unknown;
  // The class is read more loosely than the whole ID: the text before the first colon is returned
  // even when the parser refuses the rest.
  EXPECT_EQ(DeviceClassOfID("ALSA:hw:0"), "ALSA");
}

TEST(DeviceIDsTest, DisplayNames) {
  EXPECT_EQ(NoAudioOutputDisplayName(), "No audio output");
  EXPECT_EQ(NoAudioInputDisplayName(), "No audio input");
  EXPECT_EQ(NativeDisplayName("Speakers"), "DirectSound: Speakers");
  EXPECT_EQ(NativePairDisplayName("Speakers", 3, 4), "DirectSound: Speakers (3/4)");
  EXPECT_EQ(NativeMultichannelDisplayName("Speakers"), "DirectSound: Speakers (multichannel)");
  EXPECT_EQ(WASAPIDefaultDisplayName(), "WASAPI: Windows Default Device");
  EXPECT_EQ(WASAPIPairDisplayName("Line", 1, 2), "WASAPI: Line (1/2)");
  EXPECT_EQ(ASIODisplayName("Card", {"In 3", "In 4"}), "ASIO: Card (In 3, In 4)");
}

TEST(DeviceIDsTest, EntriesOfOnePhysicalDevice) {
  using E = TAudioDeviceEntryPlan;
  // Each entry holds its ID, its display name, the zero-based first channel and the channel count,
  // so the pair 3/4 starts at offset 2.
  EXPECT_EQ(NativeOutputEntries(2, "Card", 6, false),
            (std::vector<E>{{"BASS:2:1/2", "DirectSound: Card (1/2)", 0, 2},
                            {"BASS:2:3/4", "DirectSound: Card (3/4)", 2, 2},
                            {"BASS:2:5/6", "DirectSound: Card (5/6)", 4, 2}}));
  const auto multi = NativeOutputEntries(2, "Card", 6, true);
  ASSERT_EQ(multi.size(), 4u);
  // The multichannel entry comes after the pairs here, while the WASAPI plan below puts it first.
  EXPECT_EQ(multi[3], (E{"BASS:2", "DirectSound: Card (multichannel)", 0, 6}));
  EXPECT_EQ(NativeOutputEntries(3, "Mono", 1, false), (std::vector<E>{{"BASS:3", "DirectSound: Mono", 0, 1}}));
  // An odd last channel gets no pair.
  EXPECT_EQ(NativeOutputEntries(1, "Odd", 5, false).size(), 2u);
  // Two channels give one plain entry, with no pair suffix and no multichannel mark.
  EXPECT_EQ(WASAPIOutputEntries("id", "Out", 2), (std::vector<E>{{"WASAPI:id", "WASAPI: Out", 0, 2}}));
  EXPECT_EQ(WASAPIOutputEntries("id", "Out", 4),
            (std::vector<E>{{"WASAPI:id", "WASAPI: Out (multichannel)", 0, 4},
                            {"WASAPI:id:1/2", "WASAPI: Out (1/2)", 0, 2},
                            {"WASAPI:id:3/4", "WASAPI: Out (3/4)", 2, 2}}));
}

// Assignments to devices that are not there, also of back-ends this build
// does not have, are kept as they were stored and reported unavailable; the
// node plays on the no-audio device meanwhile.
class StoredDeviceIDsTest : public test::EngineFixture {
protected:
  void Configure() override {
    WriteConfig("devices",
                "[Playback]\nDefault=WASAPI:{0.0.0.00000000}.{a1b2}:3/4\nDefaultPFL=ASIO:0:1/2\n"
                "[Recording]\nDefault=ALSA:hw:1,0\n");
  }
};

TEST_F(StoredDeviceIDsTest, UnknownDevicesAreKeptAndReportedUnavailable) {
  auto playback = Instance().GetPlaybackRouting();
  const auto assignment = playback->GetAssignment();
  EXPECT_EQ(assignment->GetValue("Default"), "WASAPI:{0.0.0.00000000}.{a1b2}:3/4");
  EXPECT_EQ(assignment->GetValue("DefaultPFL"), "ASIO:0:1/2");
  const auto resolved = playback->Resolve("Default");
  EXPECT_TRUE(resolved.IsInvalid);
  EXPECT_EQ(resolved.DeviceLookupResult.Device, "NOAUDIO");
  EXPECT_EQ(playback->GetPlaybackDevice("Default"), Module()->GetNoPlaybackDevice());
  // Both playback nodes count, Default and DefaultPFL. The recording node belongs to the other
  // routing.
  EXPECT_EQ(playback->GetInvalidNodeCount(), 2);
  EXPECT_TRUE(Instance().GetRecordRouting()->Resolve("Default").IsInvalid);

  // Stored again and read back, nothing is lost.
  auto config = Instance().GetConfig();
  // Writes the assignment as the routing gave it and restarts the engine, so the comparison covers
  // the path through the file.
  config->WriteSectionValues("devices", "Playback", assignment);
  config->Flush();
  Restart();
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->ToStringArray(), assignment->ToStringArray());
  EXPECT_EQ(Instance().GetRecordRouting()->GetAssignment()->GetValue("Default"), "ALSA:hw:1,0");

  // When the device appears, the stored assignment finds it.
  auto output = CreateInstanceObject<test::TTestOutput>(Instance(), 4, 1);
  // The entry starts at channel offset 2 with two channels, which is the pair 3/4. Its ID equals
  // the stored text, so the next Resolve finds it without a reload.
  Instance().GetPlaybackDevices()->Add(CreateInstanceObject<TBassPlaybackDevice>(
      Instance(), output, 2, 2, 1, DEVICE_CLASS_WASAPI, "WASAPI:{0.0.0.00000000}.{a1b2}:3/4", "WASAPI: Out (3/4)",
      "", SORT_ORDER_WASAPI));
  const auto found = Instance().GetPlaybackRouting()->Resolve("Default");
  EXPECT_FALSE(found.IsInvalid);
  EXPECT_EQ(found.DeviceLookupResult.Device, "WASAPI:{0.0.0.00000000}.{a1b2}:3/4");
}

}  // namespace
}  // namespace skarvel
