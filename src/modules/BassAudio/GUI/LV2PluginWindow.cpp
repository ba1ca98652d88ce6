/*
 * Loads a plug-in's UI library into this process and embeds its X11 window in a native child
 * widget. Open finds the descriptor, hands the UI its features and instantiates it; failures after
 * loading and the normal end both go through CloseUI. Values pass both ways through
 * fUI.ControlPorts, which translates between port numbers and control indexes. A timer drives the
 * UI's idle function while the UI is open and visible. The UI holds raw pointers to this object
 * and to fState, so it must be cleaned up before either goes.
 */
#include "modules/BassAudio/GUI/LV2PluginWindow.h"

#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace skarvel {

namespace {

// The size of a window another library made on the X server.
QSize NativeWindowSize(WId iWindow) {
  // Without an X11 connection or a geometry reply the size stays invalid (-1 by -1), which the
  // caller's comparison with the minimum size rejects.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return {};
  const auto window = static_cast<xcb_window_t>(iWindow);
  xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (!reply) return {};
  const QSize size(reply->width, reply->height);
  // The reply is allocated by xcb and belongs to the caller.
  std::free(reply);
  return size;
}

}  // namespace

// What the UI is given pointers to lives here rather than on the stack of Open, because the UI may
// keep these pointers after instantiate. The single zeroed option is the terminator of an empty
// option list, and Features has room for six entries and the closing null. Descriptor and Handle
// are usable only while Library is loaded.
struct TLV2PluginWindow::TState {
  void* Library = nullptr;
  const LV2UI_Descriptor* Descriptor = nullptr;
  LV2UI_Handle Handle = nullptr;
  LV2UI_Widget Widget = nullptr;
  const LV2UI_Idle_Interface* IdleInterface = nullptr;
  LV2UI_Resize Resize{};
  LV2_Options_Option Options[1]{};
  LV2_Feature ParentFeature{}, ResizeFeature{}, OptionsFeature{}, IdleFeature{};
  const LV2_Feature* Features[7]{};
};

TLV2PluginWindow::TLV2PluginWindow(TLV2PluginUI iUI, TControlWrite iWrite, QWidget* iParent)
    : QWidget(iParent, Qt::Window), fUI(std::move(iUI)), fWrite(std::move(iWrite)), fState(std::make_unique<TState>()) {
  setWindowTitle(QString::fromStdString(fUI.PluginName.empty() ? fUI.PluginURI : fUI.PluginName));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fHost = new QWidget(this);
  // The UI needs a real X11 window as its parent, and a plain child widget need not have one.
  fHost->setAttribute(Qt::WA_NativeWindow);
  fHost->setMinimumSize(200, 100);
  layout->addWidget(fHost);
  fIdle = new QTimer(this);
  fIdle->setInterval(30);
  connect(fIdle, &QTimer::timeout, this, [this] { Idle(); });
}

// The UI is ended here, while fHost still exists; the base class deletes the child widgets later.
TLV2PluginWindow::~TLV2PluginWindow() { CloseUI(); }

bool TLV2PluginWindow::IsOpen() const { return fState->Handle != nullptr; }

bool TLV2PluginWindow::CanHostX11UI() {
  // The X11 interface is null when Qt runs on another platform, such as Wayland.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 && x11->connection();
}

bool TLV2PluginWindow::Open() {
  if (IsOpen()) return true;
  fError.clear();
  if (fUI.Binary.empty()) {
    fError = "The plug-in has no X11 window.";
    return false;
  }
  if (!CanHostX11UI()) {
    fError = "The plug-in's window needs an X11 display.";
    return false;
  }
  TState& s = *fState;
  s.Library = dlopen(fUI.Binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s.Library) {
    fError = std::string("dlopen: ") + dlerror();
    return false;
  }
  using TDescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
  auto descriptors = reinterpret_cast<TDescriptorFunction>(dlsym(s.Library, "lv2ui_descriptor"));
  // The library is asked for index 0, 1, 2 and so on until the URI matches or it returns null. If
  // the entry function is missing, the loop is skipped and the same error follows.
  for (uint32_t i = 0; descriptors && !s.Descriptor; ++i) {
    const LV2UI_Descriptor* d = descriptors(i);
    if (!d) break;
    if (d->URI && fUI.UIURI == d->URI) s.Descriptor = d;
  }
  if (!s.Descriptor) {
    fError = "lv2ui_descriptor: the library has no UI \"" + fUI.UIURI + "\"";
    CloseUI();
    return false;
  }
  // The callback is a plain C function, so the lambda captures nothing and this object travels as
  // the handle.
  s.Resize = {this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                static_cast<TLV2PluginWindow*>(h)->UIResized(w, hgt);
                return 0;
              }};
  s.ParentFeature = {LV2_UI__parent, reinterpret_cast<void*>(fHost->winId())};
  s.ResizeFeature = {LV2_UI__resize, &s.Resize};
  s.OptionsFeature = {LV2_OPTIONS__options, s.Options};
  s.IdleFeature = {LV2_UI__idleInterface, nullptr};
  // The host's own map: a URID means to the UI what it means to the running effect.
  TLV2World& world = TLV2World::Get();
  const LV2_Feature* features[] = {&s.ParentFeature, world.MapFeature(), world.UnmapFeature(),
                                   &s.ResizeFeature, &s.OptionsFeature,  &s.IdleFeature,
                                   nullptr};
  // Copied into fState because the local array ends with this call.
  std::memcpy(s.Features, features, sizeof features);
  auto write = [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<TLV2PluginWindow*>(c)->PortWritten(port, size, format, buffer);
  };
  // The UI may already write values or ask for a size in here, so both callbacks are prepared
  // beforehand.
  s.Handle = s.Descriptor->instantiate(s.Descriptor, fUI.PluginURI.c_str(), fUI.Bundle.c_str(), write, this, &s.Widget,
                                       s.Features);
  if (!s.Handle) {
    fError = "instantiate: the plug-in's window could not be made";
    CloseUI();
    return false;
  }
  // A UI that did not ask for a size keeps the one its own window was made with.
  if (s.Widget) {
    const QSize size = NativeWindowSize(reinterpret_cast<WId>(s.Widget));
    // The host's minimum starts at 200 by 100 and is replaced when the UI asks for a size. A
    // window of 640 by 400 therefore enlarges an untouched host, while one of 150 by 80 changes
    // nothing.
    if (size.width() > fHost->minimumWidth() || size.height() > fHost->minimumHeight())
      UIResized(size.width(), size.height());
  }
  if (s.Descriptor->extension_data)
    s.IdleInterface = static_cast<const LV2UI_Idle_Interface*>(s.Descriptor->extension_data(LV2_UI__idleInterface));
  UpdateIdle();
  return true;
}

// Works from any stage of a failed Open and can be repeated, as each step checks what exists. The
// order matters: the timer stops first, then cleanup runs, and the library is unloaded last
// because the descriptor and its functions lie in it.
void TLV2PluginWindow::CloseUI() {
  TState& s = *fState;
  fIdle->stop();
  if (s.Handle && s.Descriptor->cleanup) s.Descriptor->cleanup(s.Handle);
  s.Handle = nullptr;
  s.Widget = nullptr;
  s.IdleInterface = nullptr;
  s.Descriptor = nullptr;
  if (s.Library) dlclose(s.Library);
  s.Library = nullptr;
}

bool TLV2PluginWindow::IsIdling() const { return fIdle->isActive(); }

// Brings the timer in line with the current state, so it is called after opening, showing and
// hiding. A running timer is left alone, since starting it again would restart its interval.
void TLV2PluginWindow::UpdateIdle() {
  const TState& s = *fState;
  if (s.Handle && s.IdleInterface && isVisible()) {
    if (!fIdle->isActive()) fIdle->start();
  } else {
    fIdle->stop();
  }
}

void TLV2PluginWindow::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  UpdateIdle();
}

void TLV2PluginWindow::hideEvent(QHideEvent* iEvent) {
  QWidget::hideEvent(iEvent);
  UpdateIdle();
}

void TLV2PluginWindow::Idle() {
  TState& s = *fState;
  // A non-zero answer is the UI closing itself.
  if (s.Handle && s.IdleInterface && s.IdleInterface->idle(s.Handle) != 0) {
    // The UI is closed before hiding, so the hide event finds no handle and leaves the timer
    // stopped.
    CloseUI();
    hide();
  }
}

void TLV2PluginWindow::ShowControl(int iControl, float iValue) {
  TState& s = *fState;
  if (!s.Handle || !s.Descriptor->port_event || iControl < 0 || static_cast<size_t>(iControl) >= fUI.ControlPorts.size())
    return;
  // Format 0 means a single plain float, the same form PortWritten accepts from the UI.
  s.Descriptor->port_event(s.Handle, fUI.ControlPorts[static_cast<size_t>(iControl)], sizeof(float), 0, &iValue);
}

void TLV2PluginWindow::PortWritten(uint32_t iPort, uint32_t iSize, uint32_t iFormat, const void* iBuffer) {
  // Only plain control values: events and atoms have no control to land on.
  if (iFormat != 0 || iSize != sizeof(float) || !iBuffer || !fWrite) return;
  for (size_t i = 0; i < fUI.ControlPorts.size(); ++i) {
    if (fUI.ControlPorts[i] != iPort) continue;
    float value;
    // Copied bytewise because the buffer is untyped and its alignment is not known.
    std::memcpy(&value, iBuffer, sizeof value);
    fWrite(static_cast<int>(i), value);
    return;
  }
}

void TLV2PluginWindow::UIResized(int iWidth, int iHeight) {
  if (iWidth <= 0 || iHeight <= 0) return;
  // The minimum keeps the layout from shrinking the host below the UI's size. It is replaced each
  // time, so the UI can also ask for a smaller window later.
  fHost->setMinimumSize(iWidth, iHeight);
  resize(iWidth, iHeight);
}

}  // namespace skarvel
