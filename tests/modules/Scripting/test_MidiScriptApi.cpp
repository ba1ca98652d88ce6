// The MIDI half of the script API: scripts open, use and close output
// devices, list them, ask the system for their number, and background
// scripts hear every message of the inputs that someone holds open.
#include <gtest/gtest.h>

#include "ScriptApiTestSupport.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/MIDI/MidiTestSupport.h"

namespace skarvel::test {
namespace {

class MidiScriptTest : public ScriptApiFixture {
protected:
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"Pads", "Keys"};
    state->Outputs = {"Lamps", "Synth"};
    return state;
  }();
  TModuleClassListScope fMidiModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                      MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                      MakeModuleClass<TScriptingModule>(), MidiModuleOnFakePorts()}};

  // The MIDI module as the program registers it, on the test's ports.
  TModuleClass MidiModuleOnFakePorts() {
    TModuleClass entry = MakeModuleClass<TMidiModule>();
    entry.Create = [ports = fPorts, description = entry.Description](IInstanceData& iInstance) -> std::shared_ptr<TModule> {
      auto module = CreateInstanceObject<TMidiModule>(iInstance);
      module->SetDescription(description);
      module->SetPorts(std::make_unique<TFakeMidiPorts>(ports));
      return module;
    };
    return entry;
  }
  std::shared_ptr<TMidiModule> Midi() {
    return std::dynamic_pointer_cast<TMidiModule>(Instance().GetModules()->Find(IMidiModule::IID, true));
  }
  std::vector<TMidiBytes> Sent(int iDevice) {
    std::lock_guard lock(fPorts->Mutex);
    return fPorts->Sent[iDevice];
  }
};

}  // namespace

TEST_F(MidiScriptTest, ScriptsOpenSendListAndCloseOutputDevices) {
  {
    // a device plugged in after the start: the system counts it, the module's list does not
    std::lock_guard lock(fPorts->Mutex);
    fPorts->Outputs.push_back("Plugged in later");
  }
  const std::string printed = Run(
      "procedure Send(iWhat: string; iDevice: integer);\n"
      "begin\n"
      "  try MidiOut(iDevice, $90, 60, 127); Print(iWhat + ': sent');\n"
      "  except Print(iWhat + ': ' + GetExceptionMessage); end;\n"
      "end;\n"
      "begin\n"
      "  Send('before opening', 0);\n"
      "  MidiOutOpen(0);\n"
      "  MidiOutOpen(0);\n"
      "  MidiOut(0, $90, 60, 127);\n"
      "  MidiOut(0, $B0, 7, 100);\n"
      "  MidiOutSysEx(0, #$F0#$7E#$7F#$06#$01#$F7);\n"
      "  MidiOutSysEx(0, ReceivedSysEx);\n"
      "  MidiOutClose(0);\n"
      "  Send('after one of two closes', 0);\n"
      "  Send('never opened', 1);\n"
      "  Send('no such device', 9);\n"
      "  try MidiOutOpen(-1); except Print('open -1: ' + GetExceptionMessage); end;\n"
      "  MidiOutListDevices;\n"
      "  Print('system devices: ' + IntToStr(midiOutGetNumDevs));\n"
      "end.",
      [](TSkarvelScript& host) {
        // bytes as an event hands them on, one character per byte
        host.AddFunction("function ReceivedSysEx: AnsiString;",
                         [](script::TNativeCall& c) { c.Result = script::Value::AStr(std::string("\xF0\x7D\x01\xF7", 4)); });
      });
  EXPECT_EQ(printed,
            "before opening: MIDI device not open\n"
            "after one of two closes: sent\n"
            "never opened: MIDI device not open\n"
            "no such device: Invalid device\n"
            "open -1: Invalid device\n"
            "system devices: 3\n");
  EXPECT_EQ(Sent(0), (std::vector<TMidiBytes>{{0x90, 60, 127},
                                              {0xB0, 0x07, 0x64},
                                              {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                                              {0xF0, 0x7D, 0x01, 0xF7},
                                              {0x90, 60, 127}}));
  EXPECT_TRUE(Sent(1).empty());
  EXPECT_EQ(Midi()->OutputUseCount(0), 1) << "two opens and one close leave the device open";
  EXPECT_EQ(CountLogged(lcInfo, "Device 0: Lamps"), 1);
  EXPECT_EQ(CountLogged(lcInfo, "Device 1: Synth"), 1);
  EXPECT_EQ(CountLogged(lcInfo, "Device 2:"), 0);
  Run("begin MidiOutClose(0); end.");
  EXPECT_EQ(Midi()->OutputUseCount(0), 0);
}

TEST_F(MidiScriptTest, BackgroundScriptsHearTheMessagesOfOpenInputs) {
  StartPlayout();
  Scripting()->AddNotificationScript(WriteScript(
      "midi.sks",
      "procedure OnMidiMessage(iDevice, iStatus, iData1, iData2: integer);\n"
      "begin SystemLog(Format('midi: %d %x %d %d', [iDevice, iStatus, iData1, iData2])); end;\n"
      "procedure OnMidiSysex(iDevice: integer; iData: AnsiString);\n"
      "var I: integer; S: string;\n"
      "begin\n"
      "  S := '';\n"
      "  for I := 1 to Length(iData) do S := S + IntToHex(Ord(iData[I]), 2);\n"
      "  SystemLog('midi: sysex ' + IntToStr(iDevice) + ' ' + S);\n"
      "end;\n"));
  // a script with only the system-exclusive event hears nothing else
  Scripting()->AddNotificationScript(WriteScript(
      "sysex.sks",
      "procedure OnMidiSysex(iDevice: integer; iData: AnsiString);\n"
      "begin SystemLog('sysex only: ' + IntToStr(Length(iData))); end;\n"));
  Settle();
  // nobody holds an input: nothing arrives
  EXPECT_FALSE(fPorts->Feed(0, {0x90, 60, 100}));

  // a user of input 1 (a remote, the monitor) opens it; scripts hear every open input
  Midi()->AcquireInputDevice(1);
  Midi()->AcquireInputDevice(0);
  ASSERT_TRUE(fPorts->Feed(1, {0x90, 60, 100}));
  ASSERT_TRUE(fPorts->Feed(1, {0x99, 36, 0}));
  ASSERT_TRUE(fPorts->Feed(0, {0xF0, 0x7D, 0x01, 0xF7}));
  ASSERT_TRUE(fPorts->Feed(0, {0xB0, 7, 42}));
  ASSERT_TRUE(WaitForNetwork([&] { return ScriptLines("midi: ").size() >= 4 && ScriptLines("sysex only: ").size() >= 1; }, 10,
                             fClock.get()));
  Settle();
  // each device's messages come in their order; two devices' hand-offs run side by side
  auto ofDevice = [&](const std::string& iDevice) {
    std::vector<std::string> lines;
    for (const auto& line : ScriptLines("midi: "))
      if (line.rfind("midi: " + iDevice + " ", 0) == 0 || line.rfind("midi: sysex " + iDevice + " ", 0) == 0) lines.push_back(line);
    return lines;
  };
  EXPECT_EQ(ScriptLines("midi: ").size(), 4u);
  EXPECT_EQ(ofDevice("1"), (std::vector<std::string>{"midi: 1 90 60 100", "midi: 1 99 36 0"}));
  EXPECT_EQ(ofDevice("0"), (std::vector<std::string>{"midi: sysex 0 F07D01F7", "midi: 0 B0 7 42"}));
  EXPECT_EQ(ScriptLines("sysex only: "), std::vector<std::string>{"sysex only: 4"});
  Midi()->ReleaseInputDevice(0);
  Midi()->ReleaseInputDevice(1);
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{});
}

}  // namespace skarvel::test
