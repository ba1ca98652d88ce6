#pragma once
// Keyboard shortcuts bound to commands. A shortcut is the 16-bit value of
// the settings: the virtual key code in the low byte, plus 0x2000 for Shift,
// 0x4000 for Ctrl and 0x8000 for Alt. The system-wide remote grabs its
// shortcuts on the X display, so they work while another program is in front.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/BaseRemote.h"

namespace skarvel {

class IStrings;

class IBaseHotkeyRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{45B87374-4005-4070-8D0B-1B3884314509}"_guid;
  // Text = command, attached value = shortcut.
  virtual std::shared_ptr<IStrings> GetShortcuts() = 0;
  virtual void SetShortcuts(const std::shared_ptr<IStrings>& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IBaseHotkeyRemote);

constexpr int kShortcutShift = 0x2000, kShortcutCtrl = 0x4000, kShortcutAlt = 0x8000;

struct THotkeyBinding {
  int Shortcut = 0;
  std::string Command;
  bool operator==(const THotkeyBinding&) const = default;
};

class TBaseHotkeyRemote : public TBaseRemote, public virtual IBaseHotkeyRemote {
  SKARVEL_CLASS(TBaseHotkeyRemote, TBaseRemote)

public:
  using TBaseRemote::TBaseRemote;
  std::shared_ptr<IStrings> GetShortcuts() override;
  void SetShortcuts(const std::shared_ptr<IStrings>& iValue) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

  std::vector<THotkeyBinding> fShortCuts;
};

// The X keysym of a virtual key code, 0 for a key without one.
unsigned long HotkeyKeysym(int iVirtualKey);

class TSystemHotkeyRemote : public TBaseHotkeyRemote {
  SKARVEL_CLASS(TSystemHotkeyRemote, TBaseHotkeyRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SystemHotkeys").Category("Generic").Description("Hotkeys (system-wide)");
  }
  using TBaseHotkeyRemote::TBaseHotkeyRemote;
  ~TSystemHotkeyRemote() override;

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;

private:
  struct TGrabs;
  void EventLoop(std::shared_ptr<TGrabs> iGrabs);

  std::unique_ptr<TSimpleThread> fThread;
  std::shared_ptr<TGrabs> fGrabs;
};

}  // namespace skarvel
