#pragma once
// The LV2 plug-in's own window where it ships a plain X11 one: the UI library
// is loaded into a native child window, the values it writes go to the
// plug-in form's controls and the form's values are shown back to it. UIs of
// other toolkits cannot live in this process and are not offered.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace skarvel {

// The X11 UI of an installed plug-in, found through lilv.
struct TLV2X11UI {
  std::string PluginURI;
  std::string PluginName;
  std::string UIURI;
  std::string Binary;  // the UI library's path; empty without an X11 UI
  std::string Bundle;  // the UI bundle's folder, ending in '/'
  // The plug-in's control input ports in port order: the position is the
  // control's index in the plug-in form.
  std::vector<uint32_t> ControlPorts;
};

// iPlugin names the plug-in by URI or bundle folder (its first plug-in).
// Binary stays empty when it is not installed or has no X11 UI.
TLV2X11UI FindLV2X11UI(const std::string& iPlugin);

class TLV2PluginWindow : public QWidget {
  Q_OBJECT

public:
  // Receives (control index, value) for each control the UI sets.
  using TControlWrite = std::function<void(int, float)>;
  TLV2PluginWindow(TLV2X11UI iUI, TControlWrite iWrite, QWidget* iParent = nullptr);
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

private:
  void Idle();
  void CloseUI();

  struct TState;
  TLV2X11UI fUI;
  TControlWrite fWrite;
  std::unique_ptr<TState> fState;
  QWidget* fHost;
  QTimer* fIdle;
  std::string fError;
};

}  // namespace skarvel
