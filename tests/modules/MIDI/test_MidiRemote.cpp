/*
 * Checks how MIDI messages become commands and how the module shares its devices among users, with
 * no MIDI hardware. The module owns fake ports, but the fixture keeps their state, through which a
 * test hands in messages, makes opening fail and reads what was sent. A remote holds its input at
 * the module while it is active and runs the commands of the rules that match; observers hear of
 * the messages from the module itself. Use counts at the module decide when a port is opened and
 * closed, so each acquire in a test needs its release.
 */
#include <gtest/gtest.h>

#include "MidiTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class MidiRemoteTest : public MidiTestBase {
protected:
  // Shared with the ports that the module takes over, so a test can still read and change it
  // afterwards. The positions are the device numbers: input 0 is Pad, input 1 is Keys and output 0
  // is Lamps.
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"Pad", "Keys"};
    state->Outputs = {"Lamps"};
    return state;
  }();
  void SetUp() override { StartModule(std::make_unique<TFakeMidiPorts>(fPorts)); }
  // As the driver's thread hands a message on.
  void Feed(int iDevice, const TMidiBytes& iMessage) {
    // Only an input that somebody holds can be fed, so a remote must be active on it or the test
    // must acquire it first. A failed ASSERT leaves just this helper; the calling test runs on,
    // marked as failed.
    ASSERT_TRUE(fPorts->Feed(iDevice, iMessage)) << "input " << iDevice << " is not open";
  }
  static TSettings Rule(int n, int iStatus, int iData1, const std::string& iCondition, int iData2,
                        const std::string& iCommand) {
    // The number n becomes part of each key, so rules of one remote need different numbers,
    // counted from 0. Values are stored in decimal: status 0xB0 is written as "176".
    const std::string p = "Command" + std::to_string(n) + "_";
    return {{p + "Type", "MidiCommand"},
            {p + "Status", std::to_string(iStatus)},
            {p + "Data1", std::to_string(iData1)},
            {p + "Data2", std::to_string(iData2)},
            {p + "Data2Condition", iCondition},
            {p + "Command", iCommand}};
  }
  static TSettings Join(std::initializer_list<TSettings> iParts) {
    TSettings result;
    // Parts are appended in order and equal keys are not merged, so a test can add a single key to
    // a rule built by Rule().
    for (const auto& part : iParts) result.insert(result.end(), part.begin(), part.end());
    return result;
  }
};

}  // namespace

TEST_F(MidiRemoteTest, RulesMatchStatusWithChannelData1AndTheConditionOnData2) {
  const struct {
    const char* Name;
    TMidiBytes Message;
    std::vector<std::string> Commands;
  } cases[] = {
      {"note on, channel 1, velocity 100", {0x90, 60, 100}, {"PLAYER 1-1 START"}},
      {"same note on channel 2", {0x91, 60, 100}, {}},
      {"velocity 0", {0x90, 60, 0}, {}},
      {"other note", {0x90, 61, 100}, {}},
      {"fader passes its value", {0xB0, 7, 7}, {"PLAYER 1-1 VOLUME 7", "PLAYER 1-2 VOLUME $data2"}},
      {"fader at the top", {0xB0, 7, 127}, {"PLAYER 1-1 VOLUME 127", "PLAYER 1-2 VOLUME $data2"}},
      {"below 10 only", {0xB0, 8, 9}, {"LESS"}},
      {"not below 10", {0xB0, 8, 10}, {}},
  };
  // The status is compared with its channel, so 0x91 misses the rule for 144 (0x90). Rules 1 and 2
  // match the same fader and both run, in rule order. Only the upper-case placeholder is replaced:
  // value 7 gives "VOLUME 7" from rule 1, while rule 2 keeps "$data2" as text.
  auto remote = AddRemote(Join({{{"Device", "1"}},
                                Rule(0, 144, 60, "Greater", 0, "PLAYER 1-1 START"),
                                Rule(1, 0xB0, 7, "Any", 0, "PLAYER 1-1 VOLUME $DATA2"),
                                Rule(2, 0xB0, 7, "Any", 0, "PLAYER 1-2 VOLUME $data2"),
                                Rule(3, 0xB0, 8, "Less", 10, "LESS")}));
  ASSERT_TRUE(remote->GetActive());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Commands pile up over the cases, so each case compares only the part added since this count.
    // For a case without commands that part must be empty.
    const size_t before = Commands().size();
    Feed(1, c.Message);
    auto all = CommandsAfter(before + c.Commands.size());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.Commands);
  }
}

TEST_F(MidiRemoteTest, DataConditionsCompareData2WithTheRuleValue) {
  // Below, Equal and Above are the results expected for a Data2 of 63, 64 and 65 against the
  // rule's 64.
  const struct {
    TDataCondition Condition;
    bool Below, Equal, Above;
  } cases[] = {
      {dcEquals, false, true, false},        {dcNotEquals, true, false, true}, {dcLess, true, false, false},
      {dcLessOrEqual, true, true, false},    {dcGreaterOrEqual, false, true, true}, {dcGreater, false, false, true},
      {dcAny, true, true, true},
  };
  auto rule = CreateInstanceObject<TMidiCommand>(fInstance);
  rule->SetStatus(0xB3);
  rule->SetData1(20);
  rule->SetData2(64);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Condition));
    rule->SetData2Condition(c.Condition);
    EXPECT_EQ(rule->Matches(0xB3, 20, 63), c.Below);
    EXPECT_EQ(rule->Matches(0xB3, 20, 64), c.Equal);
    EXPECT_EQ(rule->Matches(0xB3, 20, 65), c.Above);
    // A different Data1 must refuse the message even when Data2 fits: dcEquals is tried with 64
    // and dcGreater with 65, which both passed above.
    EXPECT_FALSE(rule->Matches(0xB3, 21, 64 + (c.Equal ? 0 : 1)));
  }
}

TEST_F(MidiRemoteTest, OtherDevicesDisabledRulesAndAnInactiveRemoteRunNothing) {
  auto remote = AddRemote(Join({{{"Device", "0"}},
                                Rule(0, 0x90, 1, "Any", 0, "FIRST"),
                                Rule(1, 0x90, 1, "Any", 0, "SECOND"),
                                {{"Command1_Enabled", "off"}}}));
  // Other users hold both devices, so their messages keep arriving.
  fModule->AcquireInputDevice(0);
  fModule->AcquireInputDevice(1);
  // Fed first, so that a rule wrongly run for the other device would show as an extra command
  // beside the one expected below.
  Feed(1, {0x90, 1, 1});
  Feed(0, {0x90, 1, 1});
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"FIRST"});
  remote->SetActive(false);
  // The remote has given back its own use and the test's remains, so the input stays open. The
  // next message still reaches the module, and an unchanged command list shows that the inactive
  // remote ignored it.
  EXPECT_EQ(fModule->InputUseCount(0), 1);
  Feed(0, {0x90, 1, 1});
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"FIRST"});
  fModule->ReleaseInputDevice(0);
  fModule->ReleaseInputDevice(1);
}

TEST_F(MidiRemoteTest, SettingsRoundTripAndOlderKeysBecomeRules) {
  // The older keys follow the Command rules and give three hex bytes each. In B0872A the middle
  // byte 0x87 is Data1 7 with its high bit set, which means Greater. "90" reads as 000090: the
  // last byte is Data2 0x10 with its high bit set, which means Less. Message1 has no action, so
  // its command is empty. Message2 is missing, and reading stops there, before Message3.
  auto remote = AddRemote(Join({{{"Device", "1"}},
                                Rule(0, 0x90, 60, "GreaterOrEqual", 5, "A;B"),
                                {{"Message0", "B0872A"}, {"Action0", "X"}, {"Message1", "90"},
                                 {"Message3", "C0FFFF"}, {"Action3", "never read"}}}));
  auto rules = remote->GetCommands();
  // Fatal, because the loop below reads three items.
  ASSERT_EQ(rules->GetCount(), 3);
  const struct {
    int Status, Data1, Data2;
    TDataCondition Condition;
    const char* Command;
  } expected[] = {{0x90, 60, 5, dcGreaterOrEqual, "A;B"}, {0xB0, 7, 0x2A, dcGreater, "X"}, {0x00, 0, 0x10, dcLess, ""}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto rule = rules->GetItem(i);
    EXPECT_EQ(rule->GetStatus(), expected[i].Status);
    EXPECT_EQ(rule->GetData1(), expected[i].Data1);
    EXPECT_EQ(rule->GetData2(), expected[i].Data2);
    EXPECT_EQ(rule->GetData2Condition(), expected[i].Condition);
    EXPECT_EQ(rule->GetCommand(), expected[i].Command);
  }
  // Written back as rules of the sub-section only; read again, the same rules.
  IConfigValuesPtr saved = remote->GetConfig();
  // Message0 was added behind the existing Command0, so it is saved as Command1.
  EXPECT_EQ(saved->ReadString("Command1_Type", ""), "MidiCommand");
  EXPECT_EQ(saved->ReadString("Command1_Data2Condition", ""), "Greater");
  EXPECT_EQ(saved->ReadString("Message0", "none"), "none");
  auto copy = CreateInstanceObject<TMidiRemote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetDevice(), 1);
  ASSERT_EQ(copy->GetCommands()->GetCount(), 3);
  EXPECT_EQ(copy->GetCommands()->GetItem(1)->GetCommand(), "X");

  auto broken = CreateInstanceObject<TMidiRemote>(fInstance);
  // Z is no hex digit; a malformed older key raises an error instead of being skipped.
  EXPECT_THROW(broken->SetConfig(Settings({{"Message0", "B0872Z"}})), EConvertError);
}

TEST_F(MidiRemoteTest, TheDeviceIsHeldExactlyWhileActiveAndMovesWithTheSetting) {
  auto remote = AddRemote({{"Device", "0"}});
  EXPECT_EQ(fModule->InputUseCount(0), 1);
  remote->SetDevice(1);
  // Runs whatever the change has queued before the counts are read. Both are checked, since a move
  // must release the old device as well as take the new one.
  fClock->RunUntilIdle();
  EXPECT_TRUE(remote->GetActive());
  EXPECT_EQ(fModule->InputUseCount(0), 0);
  EXPECT_EQ(fModule->InputUseCount(1), 1);
  remote->SetActive(false);
  EXPECT_EQ(fModule->InputUseCount(1), 0);

  // A device that is not there: the remote stays off and holds nothing.
  auto missing = CreateInstanceObject<TMidiRemote>(fInstance);
  missing->SetDevice(5);
  // Only inputs 0 and 1 exist. The refusal does not come out of SetActive as an exception; it ends
  // in the log, and the remote reads as inactive.
  missing->SetActive(true);
  EXPECT_FALSE(missing->GetActive());
  EXPECT_TRUE(LogHas("Invalid device"));
  EXPECT_EQ(fModule->InputUseCount(0), 0);
  EXPECT_EQ(fModule->InputUseCount(1), 0);
}

// ---------------------------------------------------------------- the module

TEST_F(MidiRemoteTest, ModuleOpensAnInputOnceForAllItsUsers) {
  ASSERT_EQ(fModule->GetInputDevices()->GetCount(), 2);
  EXPECT_EQ(fModule->GetInputDevices()->GetItem(1), "Keys");
  // Two acquires and one release leave one user, so the port must stay open until the second
  // release. InputOpens counts openings over time and shows 1, not 2.
  fModule->AcquireInputDevice(0);
  fModule->AcquireInputDevice(0);
  fModule->ReleaseInputDevice(0);
  EXPECT_EQ(fPorts->Open.count(0), 1u);
  fModule->ReleaseInputDevice(0);
  EXPECT_EQ(fPorts->Open.count(0), 0u);
  EXPECT_EQ(fPorts->InputOpens[0], 1);
  // A release without a matching acquire is refused and must not take the count below zero.
  EXPECT_THROW(fModule->ReleaseInputDevice(0), EAssertionFailed);
  EXPECT_EQ(fModule->InputUseCount(0), 0);
  // The nearest numbers on either side of the valid range 0 to 1.
  for (int device : {-1, 2}) {
    try {
      fModule->AcquireInputDevice(device);
      ADD_FAILURE() << device;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid device");
    }
  }
  // An input that cannot be opened leaves the count as it was.
  fPorts->FailOpen = true;
  EXPECT_THROW(fModule->AcquireInputDevice(1), Exception);
  EXPECT_EQ(fModule->InputUseCount(1), 0);
}

TEST_F(MidiRemoteTest, ModuleTellsObserversOfMessagesAsTheyCame) {
  TMessageRecorder seen(fInstance, fModule);
  fModule->AcquireInputDevice(1);
  Feed(1, {0x99, 38, 0});
  Feed(1, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  Feed(1, {0xC2, 5});
  // Waits for both kinds, because the module reports short messages and SysEx under different
  // codes.
  ASSERT_TRUE(WaitForNetwork([&] { return seen.Of(MSG_MIDI_MESSAGE).size() == 2 && seen.Of(MSG_MIDI_SYSEX).size() == 1; },
                             10, fClock.get()));
  auto messages = seen.Of(MSG_MIDI_MESSAGE);
  // A short message is reported as device, status, Data1 and Data2. The two-byte C2 05 has no
  // Data2, so it arrives filled up with 0 as {1, 0xC2, 5, 0}.
  const auto ints = [](const auto& e) {
    std::vector<int> result;
    for (const auto& v : e.Data) result.push_back(v.AsInteger());
    return result;
  };
  EXPECT_EQ(ints(messages[0]), (std::vector<int>{1, 0x99, 38, 0}));
  EXPECT_EQ(ints(messages[1]), (std::vector<int>{1, 0xC2, 5, 0}));
  auto sysex = seen.Of(MSG_MIDI_SYSEX).at(0);
  EXPECT_EQ(sysex.Data.at(0).AsInteger(), 1);
  // The SysEx stays one string, with its F0 and F7 still in place.
  EXPECT_EQ(sysex.Data.at(1).AsString(), std::string("\xF0\x7E\x7F\x06\x01\xF7", 6));
  fModule->ReleaseInputDevice(1);
}

TEST_F(MidiRemoteTest, ModuleSendsOnlyOnAnOutputSomeoneHolds) {
  // EXPECT_THROW would check the type only; the catch block compares the text as well, and
  // ADD_FAILURE reports a call that did not throw.
  try {
    fModule->MidiOut(0, 0xB0, 7, 100);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "MIDI device not open");
  }
  EXPECT_THROW(fModule->AcquireOutputDevice(1), Exception);
  fModule->AcquireOutputDevice(0);
  fModule->MidiOut(0, 0xB0, 7, 100);
  fModule->MidiOutSysEx(0, std::string("\xF0\x01\xF7", 3));
  EXPECT_THROW(fModule->MidiOutSysEx(0, ""), Exception);
  // Only the two messages sent while the output was held are here; the refused calls, the empty
  // SysEx among them, left nothing behind.
  EXPECT_EQ(fPorts->Sent[0], (std::vector<TMidiBytes>{{0xB0, 0x07, 0x64}, {0xF0, 0x01, 0xF7}}));
  fModule->ReleaseOutputDevice(0);
  EXPECT_THROW(fModule->MidiOut(0, 0xB0, 7, 100), Exception);
  fPorts->FailOpen = true;
  try {
    fModule->AcquireOutputDevice(0);
    ADD_FAILURE();
  } catch (const Exception& e) {
    // rfind from position 0 tests for a prefix, so whatever follows "Error" is left open.
    EXPECT_EQ(std::string(e.what()).rfind("MidiOutOpen (device 0): Error", 0), 0u) << e.what();
  }
  // A failed opening must not count as a use, or the next acquire would take the port for open.
  EXPECT_EQ(fModule->OutputUseCount(0), 0);
}

TEST(MidiModuleWithoutDevices, ListsNothingAndRefusesEveryAcquire) {
  TTestInstance instance;
  auto module = CreateInstanceObject<TMidiModule>(instance);
  // The empty state lists no devices, so even number 0 is out of range. The ports are set before
  // Initialize, so that the module starts with them.
  module->SetPorts(std::make_unique<TFakeMidiPorts>(std::make_shared<TFakeMidiPorts::TState>()));
  module->Initialize();
  EXPECT_EQ(module->GetInputDevices()->GetCount(), 0);
  EXPECT_EQ(module->GetOutputDevices()->GetCount(), 0);
  EXPECT_THROW(module->AcquireInputDevice(0), Exception);
  EXPECT_THROW(module->AcquireOutputDevice(0), Exception);
}
