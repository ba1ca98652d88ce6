#pragma once
// Hotkeys that work while the program's windows have the keyboard focus: the
// remote that is on owns the application's one shortcut handler, which sees
// every key press before menus and controls do.
#include "Instance/core/Modules.h"
#include "modules/Hotkeys/HotkeyRemotes.h"

namespace skarvel {

class THotkeyRemote : public TBaseHotkeyRemote {
  SKARVEL_CLASS(THotkeyRemote, TBaseHotkeyRemote)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Hotkeys").Category("Generic").Description("Hotkeys (local)").MessageQueue(mqtDefault);
  }
  using TBaseHotkeyRemote::TBaseHotkeyRemote;
  ~THotkeyRemote() override;

 protected:
  // On: this remote's bindings become the application's shortcut handler,
  // replacing any other local remote's. Off (or gone): the application has
  // no shortcut handler any more, whichever remote set it.
  void DoTurnOn() override;
  void DoTurnOff() override;
};

// A widget with this property set receives every key press; no local hotkey
// fires while it has the focus.
inline constexpr const char* kTakesShortcutsProperty = "skarvelTakesShortcuts";

// The Qt key of a virtual key code (Key 0 for a key without one); keypad
// keys are Qt's plain keys with the keypad modifier.
struct THotkeyQtKey {
  int Key = 0;
  bool Keypad = false;
  bool operator==(const THotkeyQtKey&) const = default;
};
THotkeyQtKey HotkeyQtKey(int iVirtualKey);

// The module of the local hotkey remote; only the program with windows
// registers it.
class THotkeysGUIModule : public TModule {
  SKARVEL_CLASS(THotkeysGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("HotkeysGUI").Description("Local hotkey remote control");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
