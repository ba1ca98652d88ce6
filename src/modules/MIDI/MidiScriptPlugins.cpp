#include "modules/MIDI/MidiScriptPlugins.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

const char* const kMidiMessageEvent = "ONMIDIMESSAGE";
const char* const kMidiSysexEvent = "ONMIDISYSEX";

// The bytes of a script's AnsiString, one byte per character. The script
// engine keeps text converted from a string (a literal such as #$F0#$7E) in
// UTF-8, where bytes above 0x7F take two; bytes that came as they are (an
// event's data handed on) stay as they are. A system-exclusive message of
// the second kind is never valid UTF-8 with a sequence of two bytes or more
// (0xF0 wants three bytes from 0x80 to 0xBF after it; data bytes are below
// 0x80), so the two cannot be confused.
std::string MidiScriptBytes(const script::Value& iValue) {
  const std::string bytes = script::ImportBytes(iValue);
  std::string decoded;
  bool multiByte = false;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      decoded += static_cast<char>(c);
      ++i;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) == 0x80) {
      decoded += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3F));
      multiByte = true;
      i += 2;
    } else {
      return bytes;  // not text of characters up to 0xFF: the bytes themselves
    }
  }
  return multiByte ? decoded : bytes;
}

// A byte argument as the script passed it: the low eight bits.
uint8_t MidiScriptByte(script::TNativeCall& c, size_t iIndex) { return static_cast<uint8_t>(c.Int(iIndex) & 0xFF); }

}  // namespace

TMidiScriptPlugin::TMidiScriptPlugin(IInstanceData& iInstance) : TBaseScriptPlugin(iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  fMidiModule = std::dynamic_pointer_cast<IMidiModule>(modules->Find(IMidiModule::IID, true));
  if (!fMidiModule) throw Exception("Module not found");
}

void TMidiScriptPlugin::OnCompile(IScript& iScript) {
  // The module outlives every script; the errors it raises reach the script at the calling line.
  IMidiModulePtr module = fMidiModule;
  IInstanceData* instance = &Instance();
  using script::TNativeCall;
  iScript.AddFunction("procedure MidiOutOpen(iDevice: integer);",
                      [module](TNativeCall& c) { module->AcquireOutputDevice(static_cast<int>(c.Int(0))); });
  iScript.AddFunction("procedure MidiOutClose(iDevice: integer);",
                      [module](TNativeCall& c) { module->ReleaseOutputDevice(static_cast<int>(c.Int(0))); });
  iScript.AddFunction("procedure MidiOut(iDevice: integer; iStatus, iData1, iData2: byte);", [module](TNativeCall& c) {
    module->MidiOut(static_cast<int>(c.Int(0)), MidiScriptByte(c, 1), MidiScriptByte(c, 2), MidiScriptByte(c, 3));
  });
  iScript.AddFunction("procedure MidiOutSysEx(iDevice: integer; iData: AnsiString);", [module](TNativeCall& c) {
    module->MidiOutSysEx(static_cast<int>(c.Int(0)), MidiScriptBytes(c[1]));
  });
  iScript.AddFunction("procedure MidiOutListDevices;", [module, instance](TNativeCall&) {
    auto log = instance->GetSystemLog();
    auto devices = module->GetOutputDevices();
    for (int i = 0; log && i < devices->GetCount(); ++i)
      log->Log(lcInfo, "Device " + std::to_string(i) + ": " + devices->GetItem(i));
  });
  iScript.AddFunction("function midiOutGetNumDevs: cardinal;", [module](TNativeCall& c) {
    c.Result = script::Value::Int(module->GetSystemOutputDeviceCount());
  });
}

void TMidiNotificationScriptPlugin::AfterCompile(IScript& iScript) {
  fScript = &iScript;
  fOnMidiMessage = iScript.HasProc(kMidiMessageEvent);
  fOnMidiSysex = iScript.HasProc(kMidiSysexEvent);
}

void TMidiNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kMidiMessageEvent);
  iMethods.Add(kMidiSysexEvent);
}

void TMidiNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  using script::Value;
  if (iMessage.MessageType == MSG_MIDI_MESSAGE && fOnMidiMessage) {
    std::vector<Value> args;
    for (size_t i = 0; i < 4; ++i) args.push_back(Value::Int(iMessage.DataAt(i).AsInt64()));
    fScript->CallProc(kMidiMessageEvent, args);
  } else if (iMessage.MessageType == MSG_MIDI_SYSEX && fOnMidiSysex) {
    // One character per byte, as the bytes came.
    std::vector<Value> args{Value::Int(iMessage.DataAt(0).AsInt64()), Value::AStr(iMessage.DataAt(1).AsString())};
    fScript->CallProc(kMidiSysexEvent, args);
  }
}

}  // namespace skarvel
