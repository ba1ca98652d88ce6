// Device lists with their history, and routings from nodes to devices.
#include <gtest/gtest.h>

#include "support/MemoryConfiguration.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/TestInstance.h"
#include "Instance/services/AudioDevices.h"
#include "Instance/services/AudioRouting.h"
#include "Instance/core/CoreModule.h"
#include "InstanceFixture.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class TPlaybackDevice : public TBaseAudioDevice, public virtual IPlaybackDevice {
  SKARVEL_CLASS(TPlaybackDevice, TBaseAudioDevice)
public:
  using TBaseAudioDevice::TBaseAudioDevice;
  TPlaybackDeviceCapabilities GetCapabilities() override { return {}; }
  int GetChannelCount() override { return 2; }
  int GetRegionCount() override { return 1; }
  IInterfacePtr GetLocker() override { return nullptr; }
  IAudioSinkPtr Open() override { return nullptr; }
  bool IsMuted() override { return false; }
};

class TDeviceInstance : public TTestInstance {
public:
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
};

class DeviceTest : public ::testing::Test {
protected:
  TDeviceInstance fInstance;

  std::shared_ptr<TPlaybackDeviceList> NewList() { return CreateInstanceObject<TPlaybackDeviceList>(fInstance); }
  IPlaybackDevicePtr Device(const std::string& iID, const std::string& iName, const std::string& iClass = "ALSA") {
    return CreateInstanceObject<TPlaybackDevice>(fInstance, iClass, iID, iName, "", 0);
  }
  IPlaybackDevicePtr NoAudio() { return CreateInstanceObject<TNoAudioPlaybackDevice>(fInstance); }
};

}  // namespace

// Without an audio engine the no-audio entries keep the routing whole, and
// whatever needs sound says why it cannot have it.
TEST_F(DeviceTest, TheNoAudioPlaceholdersRaiseWhereSoundIsNeeded) {
  auto output = std::dynamic_pointer_cast<IPlaybackDevice>(NoAudio());
  auto input = CreateInstanceObject<TNoAudioRecordDevice>(fInstance);
  const auto message = [](const std::function<void()>& iCall) {
    try {
      iCall();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { output->Open(); }), "No audio engine is registered");
  EXPECT_EQ(message([&] { output->GetLocker(); }), "No audio engine is registered");
  EXPECT_EQ(message([&] { input->Acquire(); }), "No audio engine is registered");
  EXPECT_EQ(message([&] { input->GetSamplerate(); }), "Device is not open");
  EXPECT_EQ(message([&] { input->GetSampleFormat(); }), "Device is not open");
  EXPECT_EQ(output->GetChannelCount(), 2);
  EXPECT_EQ(input->GetChannelCount(), 2);
  EXPECT_FALSE(input->GetLevelInfo());
}

TEST_F(DeviceTest, TheDefaultIsTheFirstRealDevice) {
  auto list = NewList();
  EXPECT_EQ(list->GetDefaultDevice(), nullptr);
  auto none = NoAudio();
  list->Add(none);
  EXPECT_EQ(list->GetDefaultDevice(), none);
  EXPECT_EQ(list->GetNoAudioDevice(), none);
  auto speakers = Device("ALSA:0", "Speakers");
  list->Add(speakers);
  list->Add(Device("ALSA:1", "Headphones"));
  EXPECT_EQ(list->GetDefaultDevice(), speakers);
  list->DeleteByDeviceClass("ALSA");
  EXPECT_EQ(list->GetDefaultDevice(), none);
  EXPECT_EQ(list->IndexOfID("ALSA:1"), -1);
  list->DeleteByDeviceClass(NOAUDIO_DEVICE_ID);
  EXPECT_EQ(list->GetNoAudioDevice(), nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(DeviceTest, ARenumberedDeviceIsFoundThroughTheHistory) {
  {
    auto before = NewList();
    before->Add(Device("ALSA:3", "Speakers"));
    before->Add(Device("ALSA:a=b", "Odd"));
    before->SaveHistory();
  }
  EXPECT_EQ(fInstance.Config->ReadString("devicehistory", "Playback", "ALSA:a_b", ""), "Odd");
  auto after = NewList();
  after->Add(Device("ALSA:2", "Speakers"));
  struct Case {
    const char* ID;
    TAudioDeviceLookupResult Expected;
  } cases[] = {
      {"ALSA:2", {true, false, "ALSA:2", "Speakers"}},
      {"ALSA:3", {true, true, "ALSA:2", "Speakers"}},
      {"ALSA:a=b", {false, false, "", ""}},  // in the history, but no device has that name now
      {"ALSA:9", {false, false, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(after->Lookup(c.ID), c.Expected);
  }
  // Cached until the list changes.
  after->Add(Device("ALSA:9", "USB"));
  EXPECT_TRUE(after->Lookup("ALSA:9").Found);
}

TEST_F(DeviceTest, NamesAndIDsAreLookedUpExactly) {
  auto list = NewList();
  auto first = Device("ALSA:0", "Line out");
  auto second = Device("ALSA:1", "Line out");
  list->Add(first);
  list->Add(second);
  EXPECT_EQ(list->FindByDisplayName("Line out"), second);  // the one added last
  EXPECT_EQ(list->FindByID("alsa:0"), nullptr);
  EXPECT_THROW(list->Add(Device("ALSA:0", "Again")), EListError);
  EXPECT_EQ(list->GetCount(), 2);  // a duplicate ID is refused, the list unchanged
  list->Remove(first);
  EXPECT_EQ(list->FindByDisplayName("Line out"), nullptr);
  EXPECT_EQ(list->GetItem(0), second);
  EXPECT_THROW(list->GetAudioDevice(5), EArgumentOutOfRange);
}

// ---------------------------------------------------------------- routing

namespace {

class RoutingTest : public DeviceTest {
protected:
  std::shared_ptr<TPlaybackDeviceList> fDevices = NewList();
  std::shared_ptr<TPlaybackAudioRouting> NewRouting(int iRegions) {
    auto regions = TStringsAdapter::Create();
    for (int i = 1; i <= iRegions; ++i) regions->Add("Region " + std::to_string(i));
    auto routing = CreateInstanceObject<TPlaybackAudioRouting>(fInstance, fDevices, regions);
    routing->AddNode("Default", "", "", "Default devices\\Default playback device", 0, ncDefaultPlayback, {});
    routing->AddNode("DefaultPFL", "Default", "", "Default devices\\Default PFL device", 0, ncDefaultPFL, {});
    return routing;
  }
};

}  // namespace

TEST_F(RoutingTest, WithOnlyTheNoAudioDeviceEverythingInheritsIt) {
  fDevices->Add(NoAudio());
  auto routing = NewRouting(0);
  routing->AddNode("Player1_1", "Default", "", "Players\\1", 0, ncPlayback, {});
  for (const char* node : {"Default", "DefaultPFL", "Player1_1"}) {
    SCOPED_TRACE(node);
    const auto result = routing->Resolve(node);
    EXPECT_EQ(result.DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
    EXPECT_TRUE(result.IsInherited);
    EXPECT_FALSE(result.IsInvalid);
  }
  EXPECT_THROW(routing->Resolve("Nowhere"), Exception);
}

TEST_F(RoutingTest, RegionNodesFallBackAlongTheirChains) {
  fDevices->Add(NoAudio());
  fDevices->Add(Device("ALSA:0", "Main"));
  fDevices->Add(Device("ALSA:1", "North"));
  fDevices->Add(Device("ALSA:5", "Cue"));
  auto routing = NewRouting(2);
  routing->AddNode("Player1_1_PFL", "", "", "Players\\1 PFL", 0, ncPFL, {});
  auto assignment = TStringsAdapter::Create();
  assignment->Add("Default_Region1=ALSA:1");
  assignment->Add("DefaultPFL=ALSA:5");
  routing->SetAssignment(assignment);
  struct Case {
    const char* Node;
    const char* Device;
    const char* DefaultNode;
  } cases[] = {
      {"Player1_1_PFL_Region1", "ALSA:1", "DefaultPFL_Region1"},   // -> Default_Region1 (assigned)
      {"Player1_1_PFL_Region2", "ALSA:0", "DefaultPFL_Region2"},   // -> Default_Region2 -> Default
      {"DefaultPFL_Region2", "ALSA:0", "Default_Region2"},
      {"Default_Region2", "ALSA:0", "Default"},
      {"Player1_1_PFL", "ALSA:0", ""},                              // no default node: the list's default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Node);
    TAudioRoutingNode node;
    ASSERT_TRUE(routing->TryGetNode(c.Node, node));
    EXPECT_EQ(node.DefaultNodeID, c.DefaultNode);
    EXPECT_EQ(routing->Resolve(c.Node).DeviceLookupResult.Device, c.Device);
  }
  const auto devices = routing->GetPlaybackDevices("Player1_1_PFL");
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1]->GetID(), "ALSA:1");
  TAudioRoutingNode region;
  ASSERT_TRUE(routing->TryGetNode("Default_Region1", region));
  EXPECT_EQ(region.ReadablePath, "Default devices\\Default playback device\\Regions\\Region 1");
}

TEST_F(RoutingTest, MissingAndFuzzyDevicesAreReported) {
  fInstance.Config->WriteString("devicehistory", "Playback", "ALSA:7", "Studio");
  fDevices = NewList();  // the history is read when the list is made
  fDevices->Add(NoAudio());
  fDevices->Add(Device("ALSA:0", "Main"));
  fDevices->Add(Device("ALSA:2", "Studio"));
  auto routing = NewRouting(0);
  routing->AddNode("Gone", "Default", "", "", 0, ncOther, {});
  routing->AddNode("Moved", "", "", "", 0, ncOther, {});
  routing->AddNode("FollowsMoved", "Moved", "", "", 0, ncOther, {});
  routing->SetSingleAssignment("Gone", "ALSA:99");
  routing->SetSingleAssignment("Moved", "ALSA:7");

  const auto gone = routing->Resolve("Gone");
  EXPECT_TRUE(gone.IsInvalid);
  EXPECT_TRUE(gone.IsInherited);
  EXPECT_EQ(gone.DeviceLookupResult.Device, "ALSA:0");
  const auto moved = routing->Resolve("Moved");
  EXPECT_TRUE(moved.DeviceLookupResult.Fuzzy);
  EXPECT_EQ(moved.DeviceLookupResult.Device, "ALSA:2");
  EXPECT_EQ(routing->GetInvalidNodeCount(), 1);
  const auto fuzzy = routing->GetFuzzyNodes();
  ASSERT_EQ(fuzzy.size(), 1u);  // the follower inherits the fuzzy result: not counted
  EXPECT_EQ(fuzzy[0].Node.NodeID, "Moved");
  EXPECT_EQ(routing->GetPlaybackDevice("FollowsMoved")->GetID(), "ALSA:2");
}

TEST_F(RoutingTest, DuplicatesAndCyclesAreHandled) {
  fDevices->Add(NoAudio());
  auto routing = NewRouting(2);
  const size_t before = routing->GetNodes().size();
  try {
    routing->AddNode("DefaultPFL", "", "", "", 0, ncPlayback, {});
    ADD_FAILURE() << "a duplicate node was added";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate audio routing node: DefaultPFL");
  }
  EXPECT_EQ(routing->GetNodes().size(), before);
  routing->AddNode("A", "B", "", "", 0, ncOther, {});
  routing->AddNode("B", "A", "", "", 0, ncOther, {});
  EXPECT_EQ(routing->Resolve("A").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
  routing->DeleteNodesByPrefix("Default");
  EXPECT_EQ(routing->GetNodes().size(), 2u);
  EXPECT_EQ(routing->GetNodes()[0].Sequence, 6);  // sequence numbers are kept
}

TEST_F(RoutingTest, ResultsStayUntilNodesOrTheAssignmentChange) {
  fDevices->Add(NoAudio());
  auto routing = NewRouting(0);
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
  fDevices->Add(Device("ALSA:0", "Main"));
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);  // cached
  routing->SetSingleAssignment("Other", "x");
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, "ALSA:0");
  auto copy = NewRouting(0);
  copy->DeleteNodesByPrefix("");
  copy->Assign(routing);
  EXPECT_EQ(copy->GetNodes().size(), routing->GetNodes().size());
  EXPECT_EQ(copy->GetAssignment()->GetValue("Other"), "x");
}

// ---------------------------------------------------------------- in the instance

class InstanceRoutingTest : public InstanceFixture {};

TEST_F(InstanceRoutingTest, TheInstanceRoutesEverythingToTheNoAudioDeviceByDefault) {
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>()});
  WriteMain("[Regions]\nActiveCount=3\n");
  WriteConfig("devices", "[Recording]\nLiveFeed_Input2=ALSA:gone\n");
  auto instance = NewInstance();
  instance->Initialize();
  auto playback = instance->GetPlaybackRouting();
  EXPECT_EQ(playback->GetPlaybackDevices("Default").size(), 4u);
  EXPECT_EQ(playback->GetPlaybackDevice("DefaultPFL_Region3")->GetID(), NOAUDIO_DEVICE_ID);
  auto record = instance->GetRecordRouting();
  TAudioRoutingNode node;
  ASSERT_TRUE(record->TryGetNode("LiveFeed_Input16", node));
  EXPECT_EQ(node.DefaultDeviceID, NOAUDIO_DEVICE_ID);
  EXPECT_EQ(node.Priority, 10);
  EXPECT_EQ(record->GetRecordDevice("LiveFeed_Input1")->GetID(), NOAUDIO_DEVICE_ID);
  EXPECT_TRUE(record->Resolve("LiveFeed_Input2").IsInvalid);
  EXPECT_EQ(instance->GetAudioDevices(adtRecording), std::static_pointer_cast<IAudioDeviceList>(instance->GetRecordDevices()));
  instance->Finalize();
}
