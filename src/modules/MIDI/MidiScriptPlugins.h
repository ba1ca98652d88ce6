#pragma once
// What MIDI gives user scripts: sending short and system-exclusive messages
// to output devices (opened and closed by the script, counted with every
// other user of the device), and two events for background scripts with
// every message that arrives from any open input.
#include "modules/MIDI/MidiInterface.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TMidiScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TMidiScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MidiScriptPlugin").Description("MIDI script functions"); }
  // "Module not found" without the MIDI module.
  explicit TMidiScriptPlugin(IInstanceData& iInstance);

  void OnCreate(IScript&) override {}
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}

private:
  IMidiModulePtr fMidiModule;
};

class TMidiNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TMidiNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MidiNotificationScriptPlugin").Description("MIDI script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;

  void AfterCompile(IScript& iScript) override;
  std::vector<TMessageType> GetSubscribedMessages() override { return {MSG_MIDI_MESSAGE, MSG_MIDI_SYSEX}; }
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // Set after each compile; the events are looked up again then.
  IScript* fScript = nullptr;
  bool fOnMidiMessage = false;
  bool fOnMidiSysex = false;
};

}  // namespace skarvel
