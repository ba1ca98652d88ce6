#pragma once
// The LV2 plug-in's own window where it ships a plain X11 one: the UI library
// is loaded into a native child window, the values it writes go to the
// plug-in form's controls and the form's values are shown back to it. UIs of
// other toolkits cannot live in this process: they are shown through a bridge
// program (LV2BridgedUI.h). The UI maps its URIs in the host's map
// (TLV2World), as the running effect does.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "modules/BassAudio/DSP/LV2World.h"

class QTimer;

namespace skarvel {

class TLV2PluginWindow : public QWidget {
  Q_OBJECT

public:
  // Receives (control index, value) for each control the UI sets.
  using TControlWrite = std::function<void(int, float)>;
  TLV2PluginWindow(TLV2PluginUI iUI, TControlWrite iWrite, QWidget* iParent = nullptr);
  ~TLV2PluginWindow() override;

  // Whether the windows run on an X server: elsewhere (Wayland, offscreen)
  // an X11 UI has no window to live in.
  static bool CanHostX11UI();
  // Loads the UI into the window; false with Error() when it cannot.
  bool Open();
  bool IsOpen() const;
  const std::string& Error() const { return fError; }
  // Shows a control's value in the UI.
  void ShowControl(int iControl, float iValue);
  // The native window the UI is embedded in.
  QWidget* Host() const { return fHost; }

  // What the UI calls when it writes a port (float control values only).
  void PortWritten(uint32_t iPort, uint32_t iSize, uint32_t iFormat, const void* iBuffer);
  // What the UI calls to ask for another size.
  void UIResized(int iWidth, int iHeight);
  // Whether the UI's idle interface is being called: only while the window
  // is shown and the UI has one.
  bool IsIdling() const;

protected:
  void showEvent(QShowEvent* iEvent) override;
  void hideEvent(QHideEvent* iEvent) override;

private:
  void Idle();
  // Starts or stops the idle calls as the window and the UI stand.
  void UpdateIdle();
  void CloseUI();

  struct TState;
  TLV2PluginUI fUI;
  TControlWrite fWrite;
  std::unique_ptr<TState> fState;
  QWidget* fHost;
  QTimer* fIdle;
  std::string fError;
};

}  // namespace skarvel
