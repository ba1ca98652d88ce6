#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"

#include "modules/Hotkeys/GUI/HotkeyRemoteConfigForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <mutex>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

THotkeyQtKey HotkeyQtKey(int iVirtualKey) {
  const int vk = iVirtualKey & 0xFF;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return {vk, false};  // Qt uses the same codes
  if (vk >= 0x70 && vk <= 0x87) return {Qt::Key_F1 + (vk - 0x70), false};        // F1..F24
  if (vk >= 0x60 && vk <= 0x69) return {Qt::Key_0 + (vk - 0x60), true};
  switch (vk) {
    case 0x08:
      return {Qt::Key_Backspace, false};
    case 0x09:
      return {Qt::Key_Tab, false};
    case 0x0D:
      return {Qt::Key_Return, false};
    case 0x13:
      return {Qt::Key_Pause, false};
    case 0x1B:
      return {Qt::Key_Escape, false};
    case 0x20:
      return {Qt::Key_Space, false};
    case 0x21:
      return {Qt::Key_PageUp, false};
    case 0x22:
      return {Qt::Key_PageDown, false};
    case 0x23:
      return {Qt::Key_End, false};
    case 0x24:
      return {Qt::Key_Home, false};
    case 0x25:
      return {Qt::Key_Left, false};
    case 0x26:
      return {Qt::Key_Up, false};
    case 0x27:
      return {Qt::Key_Right, false};
    case 0x28:
      return {Qt::Key_Down, false};
    case 0x2D:
      return {Qt::Key_Insert, false};
    case 0x2E:
      return {Qt::Key_Delete, false};
    case 0x6A:
      return {Qt::Key_Asterisk, true};
    case 0x6B:
      return {Qt::Key_Plus, true};
    case 0x6D:
      return {Qt::Key_Minus, true};
    case 0x6E:
      return {Qt::Key_Period, true};
    case 0x6F:
      return {Qt::Key_Slash, true};
    default:
      return {};
  }
}

namespace {

// The application's one shortcut handler: the bindings of the local remote
// switched on last, taken when it was switched on (a change of bindings
// restarts a remote that is on).
struct TLocalHotkeyHandler {
  THotkeyRemote* Owner = nullptr;
  std::vector<THotkeyBinding> Bindings;
};

// Held while the handler runs, so that an owner going away waits for it. The
// handler only posts under it (ExecuteCommand takes no object lock), so a
// remote switching off under its own lock cannot deadlock with it.
std::mutex gLocalHotkeyLock;
TLocalHotkeyHandler gLocalHotkeyHandler;

class TLocalHotkeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override {
    const auto type = iEvent->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(iWatched, iEvent);
    // A field that takes a shortcut by its press (the settings dialog's) gets every key.
    if (iWatched->property(kTakesShortcutsProperty).toBool()) return false;
    auto* key = static_cast<QKeyEvent*>(iEvent);
    const auto modifiers = key->modifiers();
    int shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= kShortcutShift;
    if (modifiers & Qt::ControlModifier) shift |= kShortcutCtrl;
    if (modifiers & Qt::AltModifier) shift |= kShortcutAlt;
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    std::lock_guard lock(gLocalHotkeyLock);
    bool handled = false;
    for (const auto& binding : gLocalHotkeyHandler.Bindings) {
      const THotkeyQtKey wanted = HotkeyQtKey(binding.Shortcut);
      if (!wanted.Key || wanted.Key != key->key() || wanted.Keypad != keypad) continue;
      if ((binding.Shortcut & (kShortcutShift | kShortcutCtrl | kShortcutAlt)) != shift) continue;
      handled = true;
      // The override only claims the key from menus and shortcuts; the
      // press that follows it runs the commands.
      if (type == QEvent::KeyPress) gLocalHotkeyHandler.Owner->ExecuteCommand(binding.Command);  // only posts
    }
    if (handled && type == QEvent::ShortcutOverride) key->accept();
    return handled;
  }
};

// Installed once per application object, on its thread; it does nothing
// while there is no handler. The application owns it, so a new application
// (the configuration window runs one per start) gets a new filter. Called
// under gLocalHotkeyLock.
void LocalHotkeyInstallFilter() {
  static QPointer<QCoreApplication> installedOn;
  QApplication* application = qApp;
  if (installedOn == application) return;
  installedOn = application;
  auto* created = new TLocalHotkeyFilter;
  if (QThread::currentThread() == application->thread()) {
    created->setParent(application);
    application->installEventFilter(created);
    return;
  }
  created->moveToThread(application->thread());
  QMetaObject::invokeMethod(
      application,
      [application, created] {
        created->setParent(application);
        application->installEventFilter(created);
      },
      Qt::QueuedConnection);
}

}  // namespace

THotkeyRemote::~THotkeyRemote() {
  std::lock_guard lock(gLocalHotkeyLock);
  gLocalHotkeyHandler = {};
}

void THotkeyRemote::DoTurnOn() {
  TBaseHotkeyRemote::DoTurnOn();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, GetCaption() + ": the program runs without windows: local hotkeys are not available");
    return;
  }
  {
    std::lock_guard lock(gLocalHotkeyLock);
    gLocalHotkeyHandler = {this, fShortCuts};
    LocalHotkeyInstallFilter();
  }
}

void THotkeyRemote::DoTurnOff() {
  {
    std::lock_guard lock(gLocalHotkeyLock);
    gLocalHotkeyHandler = {};
  }
  TBaseHotkeyRemote::DoTurnOff();
}

void THotkeysGUIModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<THotkeyRemote>(IRemote::IID, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseHotkeyRemoteConfigForm>, 0);
}

}  // namespace skarvel
