// Device lists with their history, and routings from nodes to devices.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/MemoryConfiguration.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/TestInstance.h"
#include "Instance/services/AudioDevices.h"
#include "Instance/services/AudioRouting.h"
#include "Instance/services/SystemLog.h"
#include "Instance/core/CoreModule.h"
#include "InstanceFixture.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Device double for the lists and routings. Its ID, name and class are real enough to look up and
// compare, but Open and GetLocker return null, so a test must not use what they give back.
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
  // Registered as the instance's configuration while this member is initialised, which works
  // because the base class is built first. The pointer keeps its concrete type so that tests can
  // seed and read history entries directly.
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
};

class DeviceTest : public ::testing::Test {
protected:
  TDeviceInstance fInstance;

  // Each call gives a fresh, empty list on the same instance. Two lists therefore share one
  // configuration, which is how a later list can see the history an earlier one saved.
  std::shared_ptr<TPlaybackDeviceList> NewList() { return CreateInstanceObject<TPlaybackDeviceList>(fInstance); }
  // The argument order differs from the constructor's, which is given the class before the ID. The
  // class is passed on its own and is not taken from the ID's prefix, so a test that deletes by
  // class depends on iClass and not on the "ALSA:" in the ID.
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
  // Turns a call into its exception text. A call that does not throw yields "no exception", so the
  // comparison fails with a readable message instead of passing unnoticed.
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
  // The format queries fail for a different reason than Acquire does: they need a device that is
  // already open, so their message speaks of that and not of the engine.
  EXPECT_EQ(message([&] { input->GetSamplerate(); }), "Device is not open");
  EXPECT_EQ(message([&] { input->GetSampleFormat(); }), "Device is not open");
  // Channel counts and level info must answer without an engine. Only calls that need sound may
  // throw.
  EXPECT_EQ(output->GetChannelCount(), 2);
  EXPECT_EQ(input->GetChannelCount(), 2);
  EXPECT_FALSE(input->GetLevelInfo());
}

TEST_F(DeviceTest, TheDefaultIsTheFirstRealDevice) {
  auto list = NewList();
  // An empty list has no default at all, so callers have to expect null here.
  EXPECT_EQ(list->GetDefaultDevice(), nullptr);
  auto none = NoAudio();
  list->Add(none);
  EXPECT_EQ(list->GetDefaultDevice(), none);
  EXPECT_EQ(list->GetNoAudioDevice(), none);
  auto speakers = Device("ALSA:0", "Speakers");
  list->Add(speakers);
  list->Add(Device("ALSA:1", "Headphones"));
  // The no-audio device was added first and still loses to a real one. Among the real ones the
  // order of adding decides, so Headphones does not displace Speakers.
  EXPECT_EQ(list->GetDefaultDevice(), speakers);
  // Removes both ALSA devices in one call, after which the placeholder is the default again.
  list->DeleteByDeviceClass("ALSA");
  EXPECT_EQ(list->GetDefaultDevice(), none);
  EXPECT_EQ(list->IndexOfID("ALSA:1"), -1);
  // The placeholder's device class is the same text as its ID, which is why the ID constant works
  // as a class here.
  list->DeleteByDeviceClass(NOAUDIO_DEVICE_ID);
  EXPECT_EQ(list->GetNoAudioDevice(), nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(DeviceTest, ARenumberedDeviceIsFoundThroughTheHistory) {
  {
    // The first list lives only in this block. SaveHistory has to run before the second list is
    // made, because a list reads the history at its creation.
    auto before = NewList();
    before->Add(Device("ALSA:3", "Speakers"));
    before->Add(Device("ALSA:a=b", "Odd"));
    before->SaveHistory();
  }
  // The equals sign of the ID is stored as an underscore in the history key, so ALSA:a=b is kept
  // under ALSA:a_b.
  EXPECT_EQ(fInstance.Config->ReadString("devicehistory", "Playback", "ALSA:a_b", ""), "Odd");
  auto after = NewList();
  after->Add(Device("ALSA:2", "Speakers"));
  struct Case {
    const char* ID;
    // The initialisers below give found, fuzzy, device ID and display name, in that order.
    TAudioDeviceLookupResult Expected;
  } cases[] = {
      {"ALSA:2", {true, false, "ALSA:2", "Speakers"}},
      {"ALSA:3", {true, true, "ALSA:2", "Speakers"}},
      {"ALSA:a=b", {false, false, "", ""}},  // in the history, but no device has that name now
      {"ALSA:9", {false, false, "", ""}},
  };
  // ALSA:3 shows the detour. No device has that ID now, the history knows it as "Speakers", and
  // the device with that name today is ALSA:2, so the result is found but fuzzy. ALSA:9 is in
  // neither place and stays unfound.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(after->Lookup(c.ID), c.Expected);
  }
  // Cached until the list changes.
  after->Add(Device("ALSA:9", "USB"));
  // The loop has already looked up ALSA:9 and got a miss. This passes only if Add discards
  // remembered misses as well as hits.
  EXPECT_TRUE(after->Lookup("ALSA:9").Found);
}

TEST_F(DeviceTest, NamesAndIDsAreLookedUpExactly) {
  auto list = NewList();
  auto first = Device("ALSA:0", "Line out");
  auto second = Device("ALSA:1", "Line out");
  list->Add(first);
  list->Add(second);
  EXPECT_EQ(list->FindByDisplayName("Line out"), second);  // the one added last
  // IDs are compared with their case, so a lower-case spelling is a different ID.
  EXPECT_EQ(list->FindByID("alsa:0"), nullptr);
  EXPECT_THROW(list->Add(Device("ALSA:0", "Again")), EListError);
  EXPECT_EQ(list->GetCount(), 2);  // a duplicate ID is refused, the list unchanged
  list->Remove(first);
  // The name led to the second device, yet removing the first takes the name out of the lookup.
  // The remaining device keeps its place in the list and is reached by index.
  EXPECT_EQ(list->FindByDisplayName("Line out"), nullptr);
  EXPECT_EQ(list->GetItem(0), second);
  // One device is left, so index 5 is out of range. That throws, whereas a search that finds
  // nothing returns null.
  EXPECT_THROW(list->GetAudioDevice(5), EArgumentOutOfRange);
}

// ---------------------------------------------------------------- routing

namespace {

// Adds a device list and a routing with the two default nodes to the device fixture. The list
// starts empty, and each test decides which devices it holds and when they arrive.
class RoutingTest : public DeviceTest {
protected:
  std::shared_ptr<TPlaybackDeviceList> fDevices = NewList();
  // The routing gets whatever list fDevices points to at the moment of the call, so a test that
  // replaces the list must do so first. The second argument of AddNode names the node to follow
  // when a node has no usable device of its own. With regions, each of the two default nodes also
  // gets one node per region: NewRouting(2) gives 2 x (1 + 2) = 6 nodes.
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
  // None of the three nodes has an assignment, so all of them count as inherited. That includes
  // Default, which has no node to follow and takes the list's default device. Inheriting is not an
  // error, hence not invalid.
  for (const char* node : {"Default", "DefaultPFL", "Player1_1"}) {
    SCOPED_TRACE(node);
    const auto result = routing->Resolve(node);
    EXPECT_EQ(result.DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
    EXPECT_TRUE(result.IsInherited);
    EXPECT_FALSE(result.IsInvalid);
  }
  // An unknown node throws instead of resolving to the default device, so a misspelt node ID does
  // not go unnoticed.
  EXPECT_THROW(routing->Resolve("Nowhere"), Exception);
}

TEST_F(RoutingTest, RegionNodesFallBackAlongTheirChains) {
  fDevices->Add(NoAudio());
  fDevices->Add(Device("ALSA:0", "Main"));
  fDevices->Add(Device("ALSA:1", "North"));
  fDevices->Add(Device("ALSA:5", "Cue"));
  auto routing = NewRouting(2);
  routing->AddNode("Player1_1_PFL", "", "", "Players\\1 PFL", 0, ncPFL, {});
  // An assignment is a list of node=device lines. Only one region node and the plain PFL default
  // get a device, and everything else has to fall back.
  auto assignment = TStringsAdapter::Create();
  assignment->Add("Default_Region1=ALSA:1");
  assignment->Add("DefaultPFL=ALSA:5");
  routing->SetAssignment(assignment);
  // A region node of a pre-listen node follows DefaultPFL_RegionN, which follows Default_RegionN
  // and not DefaultPFL. For that reason ALSA:5, assigned to DefaultPFL, turns up in none of these
  // results. Region 2 runs down to Default, which is unassigned too, and ends on ALSA:0, the first
  // real device in the list.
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
  // One device for the node itself and one for each of the two regions. Region 1 is at index 1.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1]->GetID(), "ALSA:1");
  TAudioRoutingNode region;
  ASSERT_TRUE(routing->TryGetNode("Default_Region1", region));
  // A region node's path is its node's path followed by Regions and the name from the region list.
  EXPECT_EQ(region.ReadablePath, "Default devices\\Default playback device\\Regions\\Region 1");
}

TEST_F(RoutingTest, MissingAndFuzzyDevicesAreReported) {
  // Records that ALSA:7 was once called "Studio". That name now belongs to ALSA:2, which makes the
  // lookup of ALSA:7 a fuzzy one.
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

  // ALSA:99 is neither in the list nor in the history. The node is marked invalid and then falls
  // back to Default, which ends on ALSA:0, so both flags are set and a usable device still comes
  // out.
  const auto gone = routing->Resolve("Gone");
  EXPECT_TRUE(gone.IsInvalid);
  EXPECT_TRUE(gone.IsInherited);
  EXPECT_EQ(gone.DeviceLookupResult.Device, "ALSA:0");
  const auto moved = routing->Resolve("Moved");
  EXPECT_TRUE(moved.DeviceLookupResult.Fuzzy);
  EXPECT_EQ(moved.DeviceLookupResult.Device, "ALSA:2");
  // Only Gone counts as invalid. Moved was found by its old name, which makes it fuzzy but not
  // invalid.
  EXPECT_EQ(routing->GetInvalidNodeCount(), 1);
  const auto fuzzy = routing->GetFuzzyNodes();
  ASSERT_EQ(fuzzy.size(), 1u);  // the follower inherits the fuzzy result: not counted
  EXPECT_EQ(fuzzy[0].Node.NodeID, "Moved");
  // FollowsMoved has no assignment of its own and gets the device that Moved resolved to.
  EXPECT_EQ(routing->GetPlaybackDevice("FollowsMoved")->GetID(), "ALSA:2");
}

TEST_F(RoutingTest, DuplicatesAndCyclesAreHandled) {
  fDevices->Add(NoAudio());
  auto routing = NewRouting(2);
  const size_t before = routing->GetNodes().size();
  // The exception is caught by hand because its text matters as well: it has to name the node that
  // was refused.
  try {
    routing->AddNode("DefaultPFL", "", "", "", 0, ncPlayback, {});
    ADD_FAILURE() << "a duplicate node was added";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate audio routing node: DefaultPFL");
  }
  // The refused node must leave nothing behind, neither itself nor region nodes made on the way.
  EXPECT_EQ(routing->GetNodes().size(), before);
  // A and B follow each other and neither has a device. Resolve has to notice the circle and stop,
  // and it then ends on the list's default device.
  routing->AddNode("A", "B", "", "", 0, ncOther, {});
  routing->AddNode("B", "A", "", "", 0, ncOther, {});
  EXPECT_EQ(routing->Resolve("A").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
  // The prefix also matches DefaultPFL and the region nodes of both, so all six go and just A and
  // B remain.
  routing->DeleteNodesByPrefix("Default");
  EXPECT_EQ(routing->GetNodes().size(), 2u);
  // The six default nodes took the numbers 0 to 5, so A got 6. The refused duplicate used up no
  // number, and deleting does not renumber.
  EXPECT_EQ(routing->GetNodes()[0].Sequence, 6);  // sequence numbers are kept
}

TEST_F(RoutingTest, ResultsStayUntilNodesOrTheAssignmentChange) {
  fDevices->Add(NoAudio());
  auto routing = NewRouting(0);
  // This first Resolve fills the cache that the next check relies on.
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);
  fDevices->Add(Device("ALSA:0", "Main"));
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, NOAUDIO_DEVICE_ID);  // cached
  // The assigned node does not exist and need not. Any change of the assignment drops the cached
  // results, and the next Resolve sees the device added in the meantime.
  routing->SetSingleAssignment("Other", "x");
  EXPECT_EQ(routing->Resolve("Default").DeviceLookupResult.Device, "ALSA:0");
  auto copy = NewRouting(0);
  // The copy's own nodes are cleared first, so the equal count below shows that Assign brought the
  // nodes over.
  copy->DeleteNodesByPrefix("");
  copy->Assign(routing);
  EXPECT_EQ(copy->GetNodes().size(), routing->GetNodes().size());
  EXPECT_EQ(copy->GetAssignment()->GetValue("Other"), "x");
}

TEST_F(RoutingTest, PreListenThatEndsOnAnOnAirDeviceIsFoundWhereverItsChainLeads) {
  fDevices->Add(NoAudio());
  fDevices->Add(Device("ALSA:0", "Main"));
  fDevices->Add(Device("ALSA:1", "Phones"));
  fDevices->Add(Device("ALSA:2", "Monitor"));
  // The player's PFL follows the player and the cue editor follows DefaultPFL, so the two can end
  // on different devices. StreamMonitor is neither on air nor pre-listen, and sharing a device
  // with it must not be reported.
  auto routing = NewRouting(0);
  routing->AddNode("Player0_0", "Default", "", "Playlist 1\\Player 1\\Playback", 0, ncPlayback, {});
  routing->AddNode("Player0_0_PFL", "Player0_0", "", "Playlist 1\\Player 1\\PFL", 1, ncPFL, {});
  routing->AddNode("CueEditor", "DefaultPFL", "", "PFL\\Cue Editor", 4, ncPFL, {});
  routing->AddNode("StreamMonitor", "Default", "", "Stream Monitor\\Playback", 9, ncOther, {});
  // Expected pairs come in the order the nodes were added, since the vectors are compared element
  // by element. When several on-air nodes share the device, the first is named: with nothing
  // assigned, Default and Player0_0 are both on ALSA:0 and Default is reported. With DefaultPFL
  // and Player0_0 on ALSA:1, Default stays on ALSA:0, so Player0_0 is the one named.
  const struct {
    const char* Name;
    std::vector<std::string> Assignment;
    std::vector<std::string> OnAir;  // pre-listen node -> the on-air node it shares a device with
  } cases[] = {
      {"nothing assigned: everything falls back to the list's default device",
       {},
       {"DefaultPFL->Default", "Player0_0_PFL->Default", "CueEditor->Default"}},
      {"a PFL device of its own: the player's PFL still follows the player",
       {"DefaultPFL=ALSA:1"},
       {"Player0_0_PFL->Default"}},
      {"every pre-listen on its own device", {"DefaultPFL=ALSA:1", "Player0_0_PFL=ALSA:1"}, {}},
      {"the player on the PFL device: the default PFL is on air through the player",
       {"DefaultPFL=ALSA:1", "Player0_0=ALSA:1"},
       {"DefaultPFL->Player0_0", "Player0_0_PFL->Player0_0", "CueEditor->Player0_0"}},
      {"an output that is not on air shares the PFL device",
       {"DefaultPFL=ALSA:2", "Player0_0_PFL=ALSA:2", "StreamMonitor=ALSA:2"},
       {}},
      {"all on the no-sound device: nothing is heard at all", {"Default=NOAUDIO"}, {}},
      {"a device that is gone falls back onto the air", {"DefaultPFL=ALSA:9", "Player0_0_PFL=ALSA:1"},
       {"DefaultPFL->Default", "CueEditor->Default"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto assignment = TStringsAdapter::Create();
    for (const auto& line : c.Assignment) assignment->Add(line);
    // Setting the assignment also drops the cached results, so one routing can serve all cases in
    // turn.
    routing->SetAssignment(assignment);
    std::vector<std::string> found;
    for (const TPreListenOnAir& node : FindPreListenOnAir(*routing)) {
      found.push_back(node.Node.NodeID + "->" + node.OnAirNode.NodeID);
      // The reported device must be the one the on-air node resolves to, not just the one that was
      // assigned.
      EXPECT_EQ(node.DeviceID, routing->Resolve(node.OnAirNode.NodeID).DeviceLookupResult.Device);
    }
    EXPECT_EQ(found, c.OnAir);
    // Asks the single-node function the same question and expects it to agree with the full list.
    // The search tests for the node ID at the start of an entry, and the arrow keeps an ID from
    // matching a longer one that begins alike.
    for (const char* node : {"DefaultPFL", "Player0_0_PFL", "CueEditor"}) {
      const bool listed = std::find_if(c.OnAir.begin(), c.OnAir.end(), [&](const std::string& e) {
                            return e.rfind(std::string(node) + "->", 0) == 0;
                          }) != c.OnAir.end();
      EXPECT_EQ(PreListenGoesOnAir(*routing, node), listed) << node;
    }
  }
  // Only pre-listen nodes are asked about: the on-air ones, the others and unknown ones never go "on air" as pre-listen.
  routing->SetAssignment(TStringsAdapter::Create());
  // With nothing assigned, all these known nodes are on ALSA:0, where pre-listen does go on air. A
  // false answer therefore comes from the class of the node and not from its device. An unknown
  // node gives false too, where Resolve would throw.
  for (const char* node : {"Default", "Player0_0", "StreamMonitor", "Nowhere"}) EXPECT_FALSE(PreListenGoesOnAir(*routing, node)) << node;
}

TEST_F(RoutingTest, RegionNodesKeepTheClassOfTheirNodeAndSoDoCopies) {
  fDevices->Add(NoAudio());
  fDevices->Add(Device("ALSA:0", "Main"));
  auto routing = NewRouting(1);
  routing->AddNode("CueEditor", "DefaultPFL", "", "PFL\\Cue Editor", 4, ncPFL, {});
  // Made without regions, so any region node found in the copy can only have come through Assign.
  auto copy = NewRouting(0);
  copy->Assign(routing);
  for (const IAudioRoutingPtr& r : {IAudioRoutingPtr(routing), IAudioRoutingPtr(copy)}) {
    TAudioRoutingNode node;
    ASSERT_TRUE(r->TryGetNode("CueEditor_Region1", node));
    EXPECT_EQ(node.Class, ncPFL);
    ASSERT_TRUE(r->TryGetNode("Default_Region1", node));
    EXPECT_EQ(node.Class, ncDefaultPlayback);
    // Region nodes are checked like their parents: CueEditor_Region1 follows DefaultPFL_Region1,
    // Default_Region1 and Default, and ends on ALSA:0, which is on air.
    EXPECT_TRUE(PreListenGoesOnAir(*r, "CueEditor_Region1"));
  }
}

TEST_F(RoutingTest, TheWarningNamesWhatGoesOnAirTheDeviceAndTheRemedy) {
  // Nothing to report gives no text at all, not even the advice at the end.
  EXPECT_EQ(PreListenOnAirWarning({}), "");
  auto node = [](const char* iID, const char* iPath) {
    TAudioRoutingNode result;
    result.NodeID = iID;
    result.ReadablePath = iPath;
    return result;
  };
  const TAudioRoutingNode cue = node("CueEditor", "PFL\\Cue Editor");
  const TAudioRoutingNode db = node("SkarvelDB", "PFL\\Database Manager");
  const TAudioRoutingNode cart = node("Cartwall_PFL", "Cartwall\\PFL device");
  const TAudioRoutingNode air = node("Default", "Default devices\\Default playback device");
  const TAudioRoutingNode carts = node("Cartwall_OnAir", "Cartwall\\ON AIR device");
  // The first two entries share on-air node and device and are joined in one sentence. The third
  // has another pair and gets its own. It has no device name, so the ID is quoted instead. The
  // advice is added once, after the last sentence.
  EXPECT_EQ(PreListenOnAirWarning({{cue, air, "ALSA:0", "Main"}, {db, air, "ALSA:0", "Main"}, {cart, carts, "ALSA:3", ""}}),
            "Pre-listen goes on air: PFL\\Cue Editor, PFL\\Database Manager play on \"Main\", the device of the on-air "
            "output Default devices\\Default playback device. Pre-listen goes on air: Cartwall\\PFL device play on "
            "\"ALSA:3\", the device of the on-air output Cartwall\\ON AIR device. Give pre-listen a device of its own on "
            "the page \"Audio Routing\".");
}

// ---------------------------------------------------------------- in the instance

class InstanceRoutingTest : public InstanceFixture {};

namespace {

// Brings two sound devices and, as the playout and the windows do, a player's
// on-air node and the cue editor's pre-listen node.
class TRoutedOutputsModule : public TModule {
  SKARVEL_CLASS(TRoutedOutputsModule, TModule)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RoutedOutputs"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TRoutedOutputsModule>(IModule::IID).HiddenModule(); }
  using TModule::TModule;
  // The instance must already have its playback devices and routing when this runs. A failed
  // ASSERT_TRUE returns from Initialize only, and the calling test carries on with the failure
  // recorded.
  void Initialize() override {
    auto devices = std::dynamic_pointer_cast<TPlaybackDeviceList>(Instance().GetPlaybackDevices());
    ASSERT_TRUE(devices);
    devices->Add(CreateInstanceObject<TPlaybackDevice>(Instance(), "ALSA", "ALSA:0", "Main", "", 0));
    devices->Add(CreateInstanceObject<TPlaybackDevice>(Instance(), "ALSA", "ALSA:1", "Phones", "", 0));
    auto routing = Instance().GetPlaybackRouting();
    routing->AddNode("Player0_0", "Default", "", "Playlist 1\\Player 1\\Playback", 0, ncPlayback, {});
    routing->AddNode("CueEditor", "DefaultPFL", "", "PFL\\Cue Editor", 4, ncPFL, {});
  }
};

}  // namespace

TEST_F(InstanceRoutingTest, TheStartLinesSayOnceWhenPreListenWouldGoOnAir) {
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>(), MakeModuleClass<TRoutedOutputsModule>()});
  // In the first case CueEditor follows DefaultPFL and then Default to ALSA:0, and both pre-listen
  // nodes must be covered by a single log entry. In the second, ALSA:1 belongs to no on-air node.
  const struct {
    const char* Devices;
    int Warnings;
  } cases[] = {
      {"", 1},                                  // the default PFL falls back to the on-air device
      {"[Playback]\nDefaultPFL=ALSA:1\n", 0},  // pre-listen has a device of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Devices);
    // Written before the instance is created, so that the assignment is in place when the instance
    // starts.
    WriteConfig("devices", c.Devices);
    auto instance = NewInstance();
    instance->Initialize();
    std::vector<std::string> warnings;
    auto log = std::dynamic_pointer_cast<TSystemLog>(instance->GetSystemLog());
    ASSERT_TRUE(log);
    for (auto& e : log->GetEntries(0))
      if (e.LogMessage.find("Pre-listen goes on air") != std::string::npos) warnings.push_back(e.LogMessage);
    // Has to be fatal, because warnings[0] is read below.
    ASSERT_EQ(static_cast<int>(warnings.size()), c.Warnings);
    if (c.Warnings) {
      EXPECT_NE(warnings[0].find("PFL\\Cue Editor"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("\"Main\""), std::string::npos) << warnings[0];
    }
    instance->Finalize();
  }
}

TEST_F(InstanceRoutingTest, TheInstanceRoutesEverythingToTheNoAudioDeviceByDefault) {
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>()});
  // Three active regions, so a playback node has 1 + 3 = 4 devices. Input 2 is given a device that
  // does not exist, to compare it with the unassigned input 1.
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
  // Both inputs are without a real device, but only the one with an assignment that cannot be met
  // is invalid.
  EXPECT_TRUE(record->Resolve("LiveFeed_Input2").IsInvalid);
  // The lookup by device type must hand out the same list object as the typed getter, not a copy.
  EXPECT_EQ(instance->GetAudioDevices(adtRecording), std::static_pointer_cast<IAudioDeviceList>(instance->GetRecordDevices()));
  instance->Finalize();
}
