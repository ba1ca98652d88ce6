/*
 * Runs the MIDI module's JACK ports against a jackd started for each test and checks both
 * directions. What the controller peer plays passes through the server to the module, where a
 * remote turns it into commands that the fixture records. What is sent on an output, by the module
 * or by a ports object the test opens itself, is read back from the lamps peer. Messages arrive on
 * other threads at their own time, so a test waits for an expected count before it compares.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "JackMidiPeer.h"
#include "MidiTestSupport.h"
#include "modules/MIDI/RodecasterRemotes.h"
#include "platform/audio/JackTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Our module on a JACK server of the test's own, with a client of the test
// that plays a controller into it and listens to what the module sends.
class MidiJackTest : public MidiTestBase {
protected:
  audio::test::JackTestServer fServer;
  std::unique_ptr<TJackMidiPeer> fController;
  std::unique_ptr<TJackMidiPeer> fLamps;

  // A JACK client that names no server takes it from JACK_DEFAULT_SERVER, so the variable is set
  // before the peers and the module's ports are created.
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    ASSERT_TRUE(audio::test::HaveJackd()) << "jackd is missing (Debian package jackd2)";
    ASSERT_TRUE(fServer.Start()) << "jackd did not start";
    ::setenv("JACK_DEFAULT_SERVER", fServer.Name().c_str(), 1);
    fController = std::make_unique<TJackMidiPeer>("controller");
    fLamps = std::make_unique<TJackMidiPeer>("lamps");
    ASSERT_TRUE(fController->Active() && fLamps->Active()) << "the test's JACK MIDI clients did not start";
    StartModule(CreateMidiPorts("JACK", "Skarvel"));
  }
  // GoogleTest calls this even when SetUp skipped or failed, so the peers may still be null, which
  // reset() accepts. The module goes first, while its peers and the server still exist; fServer, a
  // member, outlives this function.
  void TearDown() override {
    MidiTestBase::TearDown();
    fModule.reset();
    fController.reset();
    fLamps.reset();
    ::unsetenv("JACK_DEFAULT_SERVER");
  }
  // Returns the first name that contains the part, or -1, which the tests rule out before they use
  // the index as a device number.
  static int IndexOf(const IStringsPtr& iNames, const std::string& iPart) {
    for (int i = 0; i < iNames->GetCount(); ++i)
      if (iNames->GetItem(i).find(iPart) != std::string::npos) return i;
    return -1;
  }
  void Play(const TMidiBytes& iMessage) { fController->Play(iMessage); }
};

}  // namespace

TEST_F(MidiJackTest, AControllerOnJackDrivesTheRulesAndHearsTheModule) {
  const int keys = IndexOf(fModule->GetInputDevices(), "controller:keys");
  const int lamps = IndexOf(fModule->GetOutputDevices(), "lamps:in");
  ASSERT_GE(keys, 0);
  ASSERT_GE(lamps, 0);
  TMessageRecorder seen(fInstance, fModule);
  const std::string p0 = "Command0_", p1 = "Command1_";
  // Status 144 is 0x90, note on for channel 1, and 176 is 0xB0, a controller on channel 1. The
  // first rule sets no Data2 of its own: velocity 100 passes "Greater" and velocity 0 does not.
  AddRemote({{"Device", std::to_string(keys)},
             {p0 + "Type", "MidiCommand"}, {p0 + "Status", "144"}, {p0 + "Data1", "60"},
             {p0 + "Data2Condition", "Greater"}, {p0 + "Command", "PLAYER 1-1 START"},
             {p1 + "Type", "MidiCommand"}, {p1 + "Status", "176"}, {p1 + "Data1", "7"},
             {p1 + "Data2Condition", "Any"}, {p1 + "Command", "PLAYER 1-1 VOLUME $DATA2"}});
  ASSERT_EQ(fModule->InputUseCount(keys), 1);

  Play({0x91, 60, 100});  // channel 2: no rule
  Play({0x90, 60, 0});    // released
  Play({0x90, 60, 100});
  Play({0xB0, 7, 42});
  Play({0xF0, 0x7D, 0x01, 0xF7});
  EXPECT_EQ(CommandsAfter(2), (std::vector<std::string>{"PLAYER 1-1 START", "PLAYER 1-1 VOLUME 42"}));
  ASSERT_TRUE(WaitForNetwork([&] { return !seen.Of(MSG_MIDI_SYSEX).empty(); }, 5, fClock.get()));
  EXPECT_EQ(seen.Of(MSG_MIDI_SYSEX).at(0).Data.at(1).AsString(), std::string("\xF0\x7D\x01\xF7", 4));
  // Observers get all four short messages, also the two that match no rule; the SysEx is counted
  // apart.
  EXPECT_EQ(seen.Of(MSG_MIDI_MESSAGE).size(), 4u);

  fModule->AcquireOutputDevice(lamps);
  fModule->MidiOut(lamps, 0xB0, 7, 100);
  ASSERT_TRUE(WaitForNetwork([&] { return !fLamps->Received().empty(); }));
  EXPECT_EQ(fLamps->Received().at(0), (TMidiBytes{0xB0, 0x07, 0x64}));
  fModule->ReleaseOutputDevice(lamps);
}

namespace {
class TRodecasterJackRemote : public TRodecasterDuoRemote {
public:
  // Settings count players from zero, so Player_0_1 needs two players in the first playlist and
  // appears in commands as PLAYER 1-2.
  explicit TRodecasterJackRemote(IInstanceData& iInstance) : TRodecasterDuoRemote(iInstance) { fPlayerCount[0] = 2; }
};
}  // namespace

TEST_F(MidiJackTest, AConsoleOnJackStartsItsPlayersAndPads) {
  const int keys = IndexOf(fModule->GetInputDevices(), "controller:keys");
  ASSERT_GE(keys, 0);
  // Fader 2 starts unmuted, so raising it starts the player at once. The low four bits of the
  // status pick the fader from zero: 0xB1 is fader 2.
  RemoteCommandTestBase::AddRemote<TRodecasterJackRemote>(
      {{"InputDevice", std::to_string(keys)}, {"Player_0_1_Fader", "2"}, {"Fader_2_DefaultMute", "off"}});
  Play({0xB1, 0x0F, 100});  // fader 2 up
  Play({0xB1, 0x18, 1});    // its PFL
  Play({0xB1, 0x1B, 1});    // muted
  Play({0xBF, 0x00, 127});  // pad 1
  EXPECT_EQ(CommandsAfter(4),
            (std::vector<std::string>{"PLAYER 1-2 START", "PLAYER 1-2 PFL ON", "PLAYER 1-2 PAUSE/STOP", "CARTWALL 1 START"}));
}

// Closing an output while the server's thread is sending from it must not
// touch freed memory; every message sent before the close arrives whole and
// in order.
TEST_F(MidiJackTest, OutputsOpenedAndClosedWhileSendingDeliverEveryMessage) {
  auto ports = CreateMidiPorts("JACK", "Skarvel");
  const auto outputs = ports->OutputNames();
  const auto lamps = std::find(outputs.begin(), outputs.end(), std::string("lamps:in"));
  ASSERT_NE(lamps, outputs.end());
  std::vector<TMidiBytes> sent;
  // Round and note together make each of the 240 messages different, so a lost, doubled or swapped
  // one shows in the final comparison. Both stay below 128, as MIDI data bytes must.
  for (int round = 0; round < 30; ++round) {
    auto output = ports->OpenOutput(static_cast<int>(lamps - outputs.begin()));
    for (uint8_t note = 0; note < 8; ++note) {
      sent.push_back({0x90, static_cast<uint8_t>(round), note});
      output->Send(sent.back());
    }
    // After round 2, for example, 24 messages must have arrived. The output closes at the end of
    // the loop body, after this wait.
    ASSERT_TRUE(WaitForNetwork([&] { return fLamps->Received().size() == sent.size(); }))
        << "round " << round << ": " << fLamps->Received().size() << " of " << sent.size();
  }
  EXPECT_EQ(fLamps->Received(), sent);
  // The size is the first index past the last output.
  EXPECT_THROW(ports->OpenOutput(static_cast<int>(outputs.size())), Exception);
}
