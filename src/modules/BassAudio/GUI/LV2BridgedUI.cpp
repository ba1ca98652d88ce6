/*
 * Runs a helper process that shows the plug-in's UI and exchanges single text lines with it. Open
 * starts the process if needed and sends the title and the show command; ReadLines cuts the output
 * into lines and Handle acts on each, answering URI requests and passing written values to the
 * owner. Ports travel on the pipe while the owner deals in control indexes, with fUI.ControlPorts
 * translating both ways. fClosing separates an expected end from a failure: it must be set before
 * the process ends, or Ended reports a fault.
 */
#include "modules/BassAudio/GUI/LV2BridgedUI.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <lv2/ui/ui.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

namespace skarvel {

namespace {

// A local static is made on first use, so the folder can be set during the start of the program,
// whatever the order of other static objects.
std::string& BridgeFolder() {
  static std::string folder;
  return folder;
}

// A text on the pipe ends at the end of its line.
std::string OneLine(std::string iText) {
  for (char& c : iText)
    if (c == '\n' || c == '\r') c = ' ';
  return iText;
}

// Nine significant digits bring any finite float back unchanged: 0.1f is written as 0.100000001.
std::string FloatText(float iValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(iValue));
  return text;
}

// Succeeds only if the whole text is a number: "12" passes, while "", " 12" and "12x" fail.
template <typename T>
bool ParseNumber(const std::string& iText, T& oValue) {
  const char* end = iText.data() + iText.size();
  const auto [rest, error] = std::from_chars(iText.data(), end, oValue);
  return error == std::errc() && rest == end;
}

}  // namespace

TLV2BridgedUI::TLV2BridgedUI(TLV2PluginUI iUI, TControlWrite iWrite, TFault iFault, QObject* iParent)
    : QObject(iParent), fUI(std::move(iUI)), fWrite(std::move(iWrite)), fFault(std::move(iFault)) {}

TLV2BridgedUI::~TLV2BridgedUI() {
  // Nothing of the bridge's end reaches the owner while it is being destroyed.
  fFault = nullptr;
  fWrite = nullptr;
  Close();
}

const std::vector<std::string>& TLV2BridgedUI::Types() {
  static const std::vector<std::string> types = {LV2_UI__Gtk3UI, LV2_UI__GtkUI, LV2_UI__Qt5UI};
  return types;
}

std::string TLV2BridgedUI::BridgeFor(const std::string& iType) {
  std::string program;
  // The Gtk 3 bridge shows Qt 5 UIs too, through suil's wrapper.
  if (iType == LV2_UI__Gtk3UI || iType == LV2_UI__Qt5UI) program = "skarvel-lv2ui-gtk3";
  else if (iType == LV2_UI__GtkUI) program = "skarvel-lv2ui-gtk2";
  if (program.empty()) return {};
  // A folder that was set wins over the application's own folder, which Qt can tell only once the
  // application object exists.
  std::string folder = BridgeFolder();
  if (folder.empty() && QCoreApplication::instance()) folder = QCoreApplication::applicationDirPath().toStdString();
  if (folder.empty()) return {};
  const std::string path = folder + "/" + program;
  const QFileInfo info(QString::fromStdString(path));
  return info.isFile() && info.isExecutable() ? path : std::string();
}

void TLV2BridgedUI::SetBridgeFolder(const std::string& iFolder) { BridgeFolder() = iFolder; }

bool TLV2BridgedUI::HasDisplay() {
  // Without a GUI application there is no platform to ask. Platforms such as "offscreen" give
  // false as well.
  if (!qGuiApp) return false;
  const QString platform = QGuiApplication::platformName();
  return platform == "xcb" || platform == "wayland";
}

bool TLV2BridgedUI::IsOpen() const { return fProcess && fProcess->state() != QProcess::NotRunning; }

qint64 TLV2BridgedUI::ProcessId() const { return IsOpen() ? fProcess->processId() : 0; }

bool TLV2BridgedUI::Open(const std::string& iTitle) {
  fError.clear();
  // A running bridge is reused: it just gets the new title and is shown again.
  if (!IsOpen()) {
    const std::string program = BridgeFor(fUI.Type);
    if (program.empty() || fUI.Binary.empty()) {
      fError = "No bridge program shows the plug-in's window (" + fUI.Type + ").";
      return false;
    }
    if (fProcess) fProcess->deleteLater();
    fProcess = new QProcess(this);
    fProcess->setProgram(QString::fromStdString(program));
    fProcess->setArguments({QString::fromStdString(fUI.Type), QString::fromStdString(fUI.PluginURI),
                            QString::fromStdString(fUI.UIURI), QString::fromStdString(fUI.Bundle),
                            QString::fromStdString(fUI.Binary)});
    // The UI's own messages go where this program's go.
    fProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The slots compare the process they were made for with fProcess, so a late signal from a
    // replaced or closed process is ignored.
    QProcess* process = fProcess;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
      if (process == fProcess) ReadLines();
    });
    connect(process, &QProcess::finished, this, [this, process] {
      // A slot: nothing thrown may leave it.
      try {
        if (process == fProcess) Ended();
      } catch (const std::exception& e) {
        Fault(std::string("The plug-in window's bridge's end could not be handled: ") + e.what());
      } catch (...) {
        Fault("The plug-in window's bridge's end could not be handled.");
      }
    });
    // The flags may still hold the state of the previous run; a leftover fClosing would silence
    // the report of a crash in this one.
    fReady = false;
    fShown = false;
    fClosing = false;
    process->start();
    // This blocks until the start succeeds or fails. A process that failed to start emits no
    // finished signal, so Ended does not run and the object is dropped here.
    if (!process->waitForStarted()) {
      fError = "The bridge program " + program + " did not start: " + process->errorString().toStdString();
      fProcess = nullptr;
      process->deleteLater();
      return false;
    }
  }
  Send("title " + OneLine(iTitle));
  Send("show");
  fShown = true;
  return true;
}

void TLV2BridgedUI::Hide() {
  Send("hide");
  fShown = false;
}

void TLV2BridgedUI::Close() {
  if (!fProcess) return;
  // Waiting can emit finished and run Ended inside this call, which clears fProcess and schedules
  // the deletion. The local pointer stays valid until control returns to the event loop, and the
  // comparison further down avoids doing that work twice.
  QProcess* process = fProcess;
  fClosing = true;
  if (process->state() != QProcess::NotRunning) {
    Send("quit");
    // The channel closes once the pending "quit" is written, so the bridge also sees the end of
    // its input. The two waits can block for up to six seconds together.
    process->closeWriteChannel();
    // A UI that does not let its bridge end is ended.
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(3000);
    }
  }
  if (fProcess == process) {
    fProcess = nullptr;
    process->deleteLater();
  }
  fReady = false;
  fShown = false;
}

// Turns a control index into a port number: with ports {4, 7}, control 1 and value 0.5 are sent as
// "port 7 0.5". Infinite and NaN values are dropped.
void TLV2BridgedUI::ShowControl(int iControl, float iValue) {
  if (iControl < 0 || static_cast<size_t>(iControl) >= fUI.ControlPorts.size() || !std::isfinite(iValue)) return;
  Send("port " + std::to_string(fUI.ControlPorts[static_cast<size_t>(iControl)]) + " " + FloatText(iValue));
}

// Lines for a bridge that does not run are dropped without an error, so callers need not check
// first.
void TLV2BridgedUI::Send(const std::string& iLine) {
  if (!IsOpen()) return;
  const std::string line = iLine + '\n';
  fProcess->write(line.data(), static_cast<qint64>(line.size()));
}

void TLV2BridgedUI::ReadLines() {
  // A slot: nothing thrown may leave it.
  try {
    // Only complete lines are taken; a partial one waits in the buffer for the next signal.
    // fProcess is tested again each time because a line can reach the owner's callback, which may
    // call Close.
    while (fProcess && fProcess->canReadLine()) {
      std::string line = fProcess->readLine().toStdString();
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      Handle(line);
    }
  } catch (const std::exception& e) {
    Fault(std::string("The plug-in window's message could not be handled: ") + e.what());
  } catch (...) {
    Fault("The plug-in window's message could not be handled.");
  }
}

void TLV2BridgedUI::Handle(const std::string& iLine) {
  // The verb ends at the first space and the rest stays whole: "write 7 0.5" gives "write" and "7
  // 0.5". Unknown verbs are ignored.
  const size_t space = iLine.find(' ');
  const std::string verb = iLine.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : iLine.substr(space + 1);
  if (verb == "map") {
    const LV2_URID id = TLV2World::Get().Map(rest.c_str());
    // The reply repeats the URI, which lets the bridge match it to its request.
    Send("urid " + std::to_string(id) + " " + rest);
  } else if (verb == "unmap") {
    LV2_URID id = 0;
    if (!ParseNumber(rest, id)) return;
    const char* uri = TLV2World::Get().Unmap(id);
    // An ID without a URI is still answered, with the number alone.
    Send("urid " + std::to_string(id) + (uri ? std::string(" ") + uri : std::string()));
  } else if (verb == "write") {
    const size_t split = rest.find(' ');
    uint32_t port = 0;
    float value = 0;
    if (split == std::string::npos || !ParseNumber(rest.substr(0, split), port) ||
        !ParseNumber(rest.substr(split + 1), value) || !std::isfinite(value))
      return;
    // The reverse of ShowControl: with ports {4, 7}, port 7 becomes control 1. A port that is not
    // in the list is dropped.
    for (size_t i = 0; i < fUI.ControlPorts.size(); ++i) {
      if (fUI.ControlPorts[i] != port) continue;
      if (fWrite) fWrite(static_cast<int>(i), value);
      return;
    }
  } else if (verb == "ready") {
    fReady = true;
  } else if (verb == "hidden") {
    fShown = false;
  } else if (verb == "closed") {
    // The UI asked to end: the bridge ends with it, as it should.
    fClosing = true;
    fShown = false;
  } else if (verb == "error") {
    // Set first, so that the bridge's exit after this message is not reported as a second fault.
    fClosing = true;
    Fault("The plug-in window could not be shown: " + rest);
  }
}

void TLV2BridgedUI::Ended() {
  // Lines left in the pipe are handled before fClosing is tested, since a last "closed" or "error"
  // among them sets it.
  ReadLines();
  QProcess* process = fProcess;
  // Cleared before the fault is reported, so an owner that asks IsOpen() in its callback gets
  // false.
  fProcess = nullptr;
  fReady = false;
  fShown = false;
  if (!fClosing) {
    const std::string how = process->exitStatus() == QProcess::CrashExit
                                ? "it crashed or was killed"
                                : "exit code " + std::to_string(process->exitCode());
    Fault("The plug-in window's bridge ended unexpectedly (" + how + "); the form's controls still work.");
  }
  process->deleteLater();
}

void TLV2BridgedUI::Fault(const std::string& iText) {
  fError = iText;
  // Called from slots and their handlers: a log that fails is told on standard error.
  try {
    if (fFault) fFault(iText);
  } catch (...) {
    std::fprintf(stderr, "LV2 plug-in window: %s\n", iText.c_str());
  }
}

}  // namespace skarvel
