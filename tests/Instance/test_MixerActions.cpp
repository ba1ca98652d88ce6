// Mixer lines addressed by destination and source over ALSA's flat control
// list, and the mute actions against a fake mixer (the test machines have no
// sound card; the real ALSA mixer is only asked for a card that cannot exist).
#include <gtest/gtest.h>

#include "Classes/TestInstance.h"
#include "Instance/actions/AlsaMixer.h"
#include "Instance/actions/MixerActions.h"

namespace skarvel::test {
namespace {

// Playback elements set flags of the first pair and capture elements those of the second, so each
// test element belongs to exactly one side.
TMixerElementInfo Playback(const char* iName, bool iSwitch = true) { return {iName, iSwitch, true, false, false}; }
TMixerElementInfo Capture(const char* iName) { return {iName, false, false, true, true}; }

TEST(MixerLines, DestinationsAndSourcesMapToControls) {
  // As a typical card lists them: PCM before Master, capture sources after.
  const std::vector<TMixerElementInfo> card = {Playback("PCM"), Playback("Master"), Playback("Line"),
                                               Capture("Capture"), Capture("Mic"), Capture("Line In")};
  // Destination 0 is the playback side and 1 the capture side. Source -1 means the destination
  // line itself, and sources from 0 count the other elements of that side in card order. For 0/1,
  // playback holds elements 0, 1 and 2; without Master at 1, elements 0 and 2 remain, so source 1
  // is element 2.
  struct TCase {
    int Destination, Source;
    bool Found;
    // An index into the whole card list, not into one side: the first capture source is 4, not 0.
    size_t Element;
    TMixerSide Side;
  } cases[] = {
      {0, -1, true, 1, msPlayback},  // the destination line itself: Master
      {0, 0, true, 0, msPlayback},   // sources skip the destination line
      {0, 1, true, 2, msPlayback},  {0, 2, false, 0, msPlayback}, {1, -1, true, 3, msCapture},
      {1, 0, true, 4, msCapture},   {1, 1, true, 5, msCapture},   {1, 2, false, 0, msCapture},
      {2, -1, false, 0, msPlayback}, {0, -2, false, 0, msPlayback},
  };
  for (const auto& c : cases) {
    const TMixerLine line = FindMixerLine(card, c.Destination, c.Source);
    EXPECT_EQ(line.Found, c.Found) << c.Destination << "/" << c.Source;
    // For a line that is not found, Element and Side in the table are only fillers and are not
    // compared.
    if (!c.Found || !line.Found) continue;
    EXPECT_EQ(line.Element, c.Element) << c.Destination << "/" << c.Source;
    EXPECT_EQ(line.Side, c.Side) << c.Destination << "/" << c.Source;
  }
  // Without a "Master" the first playback control is the destination line.
  EXPECT_EQ(FindMixerLine({Capture("Mic"), Playback("Speaker"), Playback("Headphone")}, 0, -1).Element, 1u);
  // A card with capture controls only has no destination 0; its capture line does not move up to
  // take that number.
  EXPECT_FALSE(FindMixerLine({Capture("Mic")}, 0, -1).Found);
}

TEST(MixerLines, DestinationsAndSourcesAreNamedAsTheyAreNumbered) {
  using TDestinations = std::vector<TMixerDestinationInfo>;
  struct TCase {
    const char* Card;
    std::vector<TMixerElementInfo> Elements;
    TDestinations Expected;
  } cases[] = {
      {"both sides",
       {Playback("PCM"), Playback("Master"), Playback("Line"), Capture("Capture"), Capture("Mic")},
       {{"Master", {"PCM", "Line"}}, {"Capture", {"Mic"}}}},
      {"playback only", {Playback("Speaker"), Playback("Headphone")}, {{"Speaker", {"Headphone"}}}},
      // the capture side stays destination 1 when there is no playback line
      {"capture only", {Capture("Mic")}, {{"", {}}, {"Mic", {}}}},
      {"no lines", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MixerDestinations(c.Elements), c.Expected) << c.Card;
    // every named line is the one that number reaches
    const TDestinations named = MixerDestinations(c.Elements);
    // Naming and finding have to count alike. In the first case destination 0, source 1 is named
    // "Line", and FindMixerLine must lead to element 2, which is "Line" too. Using the result as
    // an index relies on each named source being found.
    for (size_t d = 0; d < named.size(); ++d)
      for (size_t s = 0; s < named[d].Sources.size(); ++s)
        EXPECT_EQ(c.Elements[FindMixerLine(c.Elements, int(d), int(s)).Element].Name, named[d].Sources[s]) << c.Card;
  }
}

TEST(MixerLines, AMissingCardIsNamedInTheError) {
  try {
    OpenAlsaMixer(57);
    FAIL();
  } catch (const EMixerError& e) {
    EXPECT_STREQ(e.what(), "Mixer device 57 not found");
  }
}

// One recorded call, with the device it went to. The defaulted comparison lets a test compare a
// whole list of calls at once.
struct TMuteCall {
  int Device, Destination, Source;
  bool Mute;
  bool operator==(const TMuteCall&) const = default;
};

class TFakeMixer : public IMixerControl {
public:
  // Writes into the caller's list, so the calls can still be read after the mixer object has been
  // destroyed.
  TFakeMixer(int iDevice, std::vector<TMuteCall>& oCalls) : fDevice(iDevice), fCalls(oCalls) {}
  void SetMute(int iDestination, int iSource, bool iMute) override {
    // Destinations 0 and 1 exist here. The exception comes before the call is recorded, so a
    // failed mute leaves no trace in the list.
    if (iDestination > 1) throw EMixerError("Mixer line not found");
    fCalls.push_back({fDevice, iDestination, iSource, iMute});
  }

private:
  int fDevice;
  std::vector<TMuteCall>& fCalls;
};

class MixerActionTest : public ::testing::Test {
protected:
  MixerActionTest() {
    // Devices 0 to 3 can be opened and higher numbers throw. The opener captures this fixture and
    // is set through a free function, so it outlasts the test unless it is taken back.
    SetMixerOpener([this](int iDevice) -> std::unique_ptr<IMixerControl> {
      if (iDevice > 3) throw EMixerError("Mixer device " + std::to_string(iDevice) + " not found");
      return std::make_unique<TFakeMixer>(iDevice, fCalls);
    });
  }
  // Without this, a later use of the mixer would call an opener whose fixture no longer exists.
  ~MixerActionTest() override { SetMixerOpener(nullptr); }
  std::vector<TMuteCall> fCalls;
  TTestInstance fInstance;
};

TEST_F(MixerActionTest, MuteAndUnmuteSwitchTheAddressedLine) {
  auto mute = CreateInstanceObject<TMuteMixerAction>(fInstance);
  mute->SetDevice(1);
  mute->SetDestination(0);
  mute->SetSource(-1);
  mute->Execute(0, 0);
  // No device is set on this action, and the expected call shows device 0 as its default.
  auto unmute = CreateInstanceObject<TUnmuteMixerAction>(fInstance);
  unmute->SetDestination(1);
  unmute->SetSource(2);
  unmute->Execute(0, 0);
  EXPECT_EQ(fCalls, (std::vector<TMuteCall>{{1, 0, -1, true}, {0, 1, 2, false}}));
  EXPECT_EQ(mute->GetCaption(), "Mute mixer channel");
  EXPECT_EQ(unmute->GetCaption(), "Unmute mixer channel");
}

TEST_F(MixerActionTest, MissingDevicesAndLinesAreReported) {
  auto mute = CreateInstanceObject<TMuteMixerAction>(fInstance);
  mute->SetDevice(9);
  EXPECT_THROW(mute->Execute(0, 0), EMixerError);
  // Back to a device that opens, so that the failure below can only come from the destination.
  mute->SetDevice(0);
  mute->SetDestination(5);
  EXPECT_THROW(mute->Execute(0, 0), EMixerError);
  EXPECT_TRUE(fCalls.empty());
}

TEST_F(MixerActionTest, LineAddressesSurviveStoring) {
  auto mute = CreateInstanceObject<TMuteMixerAction>(fInstance);
  // Not the default device 0, so a number lost in storing would be noticed.
  mute->SetDevice(2);
  mute->SetDestination(1);
  mute->SetSource(-1);
  auto copy = CreateInstanceObject<TMuteMixerAction>(fInstance);
  copy->LoadFromXML(mute->SaveAsXML(CreateXMLDoc()));
  EXPECT_EQ(copy->GetDevice(), 2);
  EXPECT_EQ(copy->GetDestination(), 1);
  EXPECT_EQ(copy->GetSource(), -1);
}

TEST_F(MixerActionTest, DevicesAreListedByNameUpToTheFirstThatIsNotThere) {
  // the fake mixers tell no names: they are numbered
  EXPECT_EQ(ListMixerDevices(), (std::vector<std::string>{"Mixer 0", "Mixer 1", "Mixer 2", "Mixer 3"}));
  // The argument limits the listing: devices 2 and 3 would open but are not listed.
  EXPECT_EQ(ListMixerDevices(2), (std::vector<std::string>{"Mixer 0", "Mixer 1"}));
  // Device 7 cannot be opened, which gives an empty list here rather than an exception.
  EXPECT_TRUE(ListMixerDestinations(7).empty());
}

}  // namespace
}  // namespace skarvel::test
