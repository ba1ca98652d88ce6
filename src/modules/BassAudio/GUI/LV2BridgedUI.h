#pragma once
// The LV2 plug-in's own window where it is made with Gtk 2, Gtk 3 or Qt 5:
// such a UI cannot be loaded into this Qt 6 process, so a bridge program
// (skarvel-lv2ui-gtk3 for Gtk 3 and Qt 5 UIs, skarvel-lv2ui-gtk2 for Gtk 2
// ones) shows it in a top-level window of its own and talks with this object
// over its standard input and output: the values the UI writes go to the
// plug-in form's controls, the form's values are shown back to it, and the
// bridge's URIs are mapped in the host's map (TLV2World). A bridge that dies
// is reported through the fault callback; the form goes on without it.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "modules/BassAudio/DSP/LV2World.h"

class QProcess;

namespace skarvel {

class TLV2BridgedUI : public QObject {
  Q_OBJECT

public:
  // Receives (control index, value) for each control the UI sets.
  using TControlWrite = std::function<void(int, float)>;
  // Receives the text of a fault to log.
  using TFault = std::function<void(const std::string&)>;
  TLV2BridgedUI(TLV2PluginUI iUI, TControlWrite iWrite, TFault iFault, QObject* iParent = nullptr);
  ~TLV2BridgedUI() override;

  // The UI classes a bridge shows, in the order they are preferred.
  static const std::vector<std::string>& Types();
  // The bridge program's path for a UI class; empty when no bridge shows it
  // or the program is missing.
  static std::string BridgeFor(const std::string& iType);
  // Where the bridge programs are looked for; by default the program's own folder.
  static void SetBridgeFolder(const std::string& iFolder);
  // Whether the windows run on a display a bridge can show its window on.
  static bool HasDisplay();

  // Starts the bridge (when it does not run) and shows the window with the
  // title; false with Error() when the bridge cannot start. The UI is made
  // in the bridge afterwards: IsReady() tells when it stands.
  bool Open(const std::string& iTitle);
  // Whether the bridge runs.
  bool IsOpen() const;
  bool IsReady() const { return fReady; }
  // Whether the bridge's window is shown (as far as this side knows).
  bool IsShown() const { return fShown; }
  void Hide();
  // Ends the bridge; nothing is reported.
  void Close();
  const std::string& Error() const { return fError; }
  // The bridge's process ID, 0 when it does not run.
  qint64 ProcessId() const;
  // Shows a control's value in the UI.
  void ShowControl(int iControl, float iValue);

private:
  void Send(const std::string& iLine);
  void ReadLines();
  void Handle(const std::string& iLine);
  void Ended();
  void Fault(const std::string& iText);

  TLV2PluginUI fUI;
  TControlWrite fWrite;
  TFault fFault;
  QProcess* fProcess = nullptr;
  bool fReady = false;
  bool fShown = false;
  bool fClosing = false;
  std::string fError;
};

}  // namespace skarvel
