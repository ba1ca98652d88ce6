/*
 * Keeps shortcut bindings, passes them on as a string list or as numbered settings, and makes them
 * work system-wide through X key grabs. Turning the remote on opens a display connection of its
 * own, grabs the keys of the bindings held at that moment and starts a thread. That thread waits
 * for key events, matches them against the grabbed shortcuts and runs the commands. Turning it off
 * wakes the thread through a pipe, ends it and then releases the connection.
 */
#include "modules/Hotkeys/HotkeyRemotes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- bindings

IStringsPtr TBaseHotkeyRemote::GetShortcuts() {
  TReadScope read(*this);
  // The caller gets a separate list; changing it does not change the bindings until it is passed
  // to SetShortcuts.
  auto result = TStringsAdapter::Create();
  for (const auto& binding : fShortCuts) result->AddObject(binding.Command, static_cast<uint32_t>(binding.Shortcut));
  return result;
}

void TBaseHotkeyRemote::SetShortcuts(const IStringsPtr& iValue) {
  std::vector<THotkeyBinding> bindings;
  // A null list counts as an empty one and removes the bindings.
  for (int i = 0; iValue && i < iValue->GetCount(); ++i)
    bindings.push_back({static_cast<int>(iValue->GetData(i)), iValue->GetItem(i)});
  WriteFieldEx(fShortCuts, bindings, 0x1004);
}

IConfigValuesPtr TBaseHotkeyRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  // The numbers run from 0 without gaps, because DoSetConfig stops at the first one missing.
  for (size_t n = 0; n < fShortCuts.size(); ++n) {
    values->WriteInteger("Key" + std::to_string(n), fShortCuts[n].Shortcut);
    values->WriteString("Action" + std::to_string(n), fShortCuts[n].Command);
  }
  return values;
}

void TBaseHotkeyRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  fShortCuts.clear();
  for (int n = 0;; ++n) {
    // Reading the key as a string tells a missing entry from the number 0. With Key0, Key1 and
    // Key3 stored, two bindings are loaded. A key that is present but not a number throws instead
    // of ending the list.
    const std::string key = iValues->ReadString("Key" + std::to_string(n), "");
    if (key.empty()) break;
    int shortcut = 0;
    if (!TryStrToInt32(key, shortcut)) throw EConvertError("'" + key + "' is not a valid integer value");
    fShortCuts.push_back({shortcut, iValues->ReadString("Action" + std::to_string(n), "")});
  }
}

unsigned long HotkeyKeysym(int iVirtualKey) {
  // The modifier bits are dropped, the caller turns them into an X mask. 0x4041 thus gives XK_a,
  // and 0x74 gives XK_F1 + 4, which is XK_F5.
  const int vk = iVirtualKey & 0xFF;
  if (vk >= 'A' && vk <= 'Z') return XK_a + static_cast<unsigned long>(vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + static_cast<unsigned long>(vk - '0');
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + static_cast<unsigned long>(vk - 0x70);  // F1..F24
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + static_cast<unsigned long>(vk - 0x60);
  switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x13: return XK_Pause;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    default: return 0;
  }
}

// ---------------------------------------------------------------- system-wide

struct TSystemHotkeyRemote::TGrabs {
  Display* Connection = nullptr;
  int WakeRead = -1, WakeWrite = -1;
  struct TGrab {
    unsigned Keycode;
    unsigned Modifiers;
    std::string Command;
  };
  std::vector<TGrab> Grabs;  // in registration order: the first of equal shortcuts wins
  // Null and -1 mark what was not opened, so a set-up that stopped halfway is released correctly
  // too.
  ~TGrabs() {
    if (Connection) XCloseDisplay(Connection);
    if (WakeRead >= 0) ::close(WakeRead);
    if (WakeWrite >= 0) ::close(WakeWrite);
  }
};

namespace {
// Caps Lock and Num Lock must not stop a shortcut: each grab is made with
// every combination of them.
constexpr unsigned kHotkeyIgnoredModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
}  // namespace

TSystemHotkeyRemote::~TSystemHotkeyRemote() {
  fThread.reset();
  fGrabs.reset();
}

void TSystemHotkeyRemote::DoTurnOn() {
  TBaseHotkeyRemote::DoTurnOn();
  const char* name = std::getenv("DISPLAY");
  auto grabs = std::make_shared<TGrabs>();
  grabs->Connection = name && *name ? XOpenDisplay(name) : nullptr;
  // Without a display the remote is still on, but has no thread and no grabs; DoTurnOff copes with
  // both being empty.
  if (!grabs->Connection) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, GetCaption() + ": no X display (DISPLAY \"" + std::string(name ? name : "") +
                              "\"): system-wide hotkeys are not available");
    return;
  }
  Display* display = grabs->Connection;
  const Window root = DefaultRootWindow(display);
  for (const auto& binding : fShortCuts) {
    const unsigned long keysym = HotkeyKeysym(binding.Shortcut);
    const unsigned keycode = keysym ? XKeysymToKeycode(display, keysym) : 0;
    if (!keycode) continue;  // a key this display does not have: not registered, as a taken one
    // Shift+Ctrl+A, 0x6041, becomes ShiftMask | ControlMask, which is 5. It is then grabbed as 5,
    // 7, 21 and 23, to cover Caps Lock and Num Lock.
    unsigned modifiers = 0;
    if (binding.Shortcut & kShortcutShift) modifiers |= ShiftMask;
    if (binding.Shortcut & kShortcutCtrl) modifiers |= ControlMask;
    if (binding.Shortcut & kShortcutAlt) modifiers |= Mod1Mask;
    // A repeated shortcut is grabbed once. Its entry is still stored, but EventLoop stops at the
    // earlier one.
    bool known = false;
    for (const auto& grab : grabs->Grabs) known |= grab.Keycode == keycode && grab.Modifiers == modifiers;
    if (!known)
      for (unsigned extra : kHotkeyIgnoredModifiers)
        XGrabKey(display, static_cast<int>(keycode), modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
    grabs->Grabs.push_back({keycode, modifiers, binding.Command});
  }
  // XGrabKey only queues a request. The sync sends them and waits until the server has processed
  // them, before another thread uses the connection.
  XSync(display, False);
  int pipe[2];
  // Non-blocking, so the wake-up write cannot stall DoTurnOff; close-on-exec keeps the pipe out of
  // programs started later.
  if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw Exception("pipe2 failed");
  grabs->WakeRead = pipe[0];
  grabs->WakeWrite = pipe[1];
  fGrabs = grabs;
  // The thread holds its own reference to the grabs, so the connection and pipe outlast a loop
  // that is still running.
  fThread = std::make_unique<TSimpleThread>(true, [this, grabs] { EventLoop(grabs); }, "SystemHotkeys X11");
  fThread->SetWaitsOutsideClock();
  fThread->Start();
}

void TSystemHotkeyRemote::DoTurnOff() {
  if (fThread) {
    // The flag is set before the byte is written, so the woken loop finds it. Without the byte,
    // the loop would sleep in poll, which has no timeout, until the next X event.
    fThread->Terminate();
    const char wake = 1;
    [[maybe_unused]] auto written = ::write(fGrabs->WakeWrite, &wake, 1);
    fThread.reset();
  }
  fGrabs.reset();  // closing the connection lets the grabs go
  TBaseHotkeyRemote::DoTurnOff();
}

void TSystemHotkeyRemote::EventLoop(std::shared_ptr<TGrabs> iGrabs) {
  TSimpleThread* self = TSimpleThread::Current();
  Display* display = iGrabs->Connection;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {iGrabs->WakeRead, POLLIN, 0}};
  while (!self->Terminated()) {
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is emptied before each wait.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress) continue;
      // Lock and mouse button bits are removed to match the stored masks: Ctrl with Num Lock on
      // arrives as 20 and is compared as 4.
      const unsigned state = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask);
      for (const auto& grab : iGrabs->Grabs)
        if (grab.Keycode == event.xkey.keycode && grab.Modifiers == state) {
          ExecuteCommand(grab.Command);  // only posts
          break;
        }
    }
    // An interrupted wait is repeated, other errors end the loop. The wake byte is never read, as
    // Terminated decides when to leave.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
  }
}

}  // namespace skarvel
