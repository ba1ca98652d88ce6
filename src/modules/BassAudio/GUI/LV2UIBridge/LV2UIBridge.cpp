// The plug-in window's bridge: a program of its own that shows an LV2 UI made
// with a toolkit the Qt 6 program cannot load (Gtk 2, Gtk 3, or Qt 5 through
// suil's wrapper) in its own top-level window. The same source builds a
// Gtk 3 and a Gtk 2 bridge: a process holds one Gtk only. The Gtk 3 bridge
// shows Qt 5 UIs too when it is built with Qt 5 (SKARVEL_BRIDGE_QT5).
//
// It talks to the plug-in window over its standard input and output, one line
// per message (numbers in the C locale, texts to the end of the line):
//   to the bridge:   port <index> <value>, show, hide, title <text>, quit,
//                    urid <id> <uri> (the answer to map or unmap; no uri: unknown)
//   from the bridge: ready, error <text>, write <index> <value>, map <uri>,
//                    unmap <id>, hidden (the window was closed), closed (the UI
//                    asked to end)
// The URID map is the host's: the bridge asks for each URI it has not seen
// and waits for the answer, so a URID means the same to the UI and to the
// running effect.
//
// Arguments: <ui type uri> <plugin uri> <ui uri> <ui bundle folder> <ui binary>
#include <gtk/gtk.h>
#include <lv2/core/lv2.h>
#ifdef SKARVEL_BRIDGE_QT5
#include <QApplication>
#endif
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

#if GTK_MAJOR_VERSION >= 3
constexpr const char* kContainerType = LV2_UI__Gtk3UI;
#else
constexpr const char* kContainerType = LV2_UI__GtkUI;
#endif

struct TBridge {
  int In = -1;   // the host's messages
  int Out = -1;  // to the host; the UI's own prints go to standard error
  std::string Partial;
  std::deque<std::string> Pending;
  bool InputEnded = false;
  guint DrainSource = 0;
  std::unordered_map<std::string, LV2_URID> Ids;
  std::unordered_map<LV2_URID, std::string> Uris;
  LV2_URID_Map Map{};
  LV2_URID_Unmap Unmap{};
  SuilHost* Host = nullptr;
  SuilInstance* Instance = nullptr;
  const LV2UI_Idle_Interface* Idle = nullptr;
  GtkWidget* Window = nullptr;
  bool Running = false;
};

TBridge gBridge;

void Quit() {
  if (gBridge.Running) gtk_main_quit();
  gBridge.Running = false;
}

void Send(const std::string& iLine) {
  const std::string line = iLine + '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(gBridge.Out, p, left);
    if (n < 0 && errno == EINTR) continue;
    // The host is gone: nobody is left to show the UI to.
    if (n <= 0) ::_exit(0);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string FloatText(float iValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(iValue));
  return text;
}

// Takes one answer to map or unmap into the caches; other lines wait their turn.
void TakeLine(std::string iLine) {
  if (iLine.compare(0, 5, "urid ") == 0) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(iLine.c_str() + 5, &end, 10);
    if (!end || (*end != ' ' && *end != '\0')) return;
    const std::string uri = *end == ' ' ? std::string(end + 1) : std::string();
    gBridge.Uris[static_cast<LV2_URID>(id)] = uri;
    if (!uri.empty() && id != 0) gBridge.Ids[uri] = static_cast<LV2_URID>(id);
    return;
  }
  gBridge.Pending.push_back(std::move(iLine));
}

// Reads what the host sent (waiting for it); false at the end of the input.
bool ReadMore() {
  if (gBridge.InputEnded) return false;
  char buffer[4096];
  ssize_t n;
  do {
    n = ::read(gBridge.In, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    gBridge.InputEnded = true;
    return false;
  }
  gBridge.Partial.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t end; (end = gBridge.Partial.find('\n', start)) != std::string::npos; start = end + 1)
    TakeLine(gBridge.Partial.substr(start, end - start));
  gBridge.Partial.erase(0, start);
  return true;
}

gboolean DrainLater(gpointer);

// After a wait for a URID, lines that came meanwhile are handled from the loop.
void DrainSoon() {
  if (!gBridge.Pending.empty() && !gBridge.DrainSource && gBridge.Running)
    gBridge.DrainSource = g_idle_add(DrainLater, nullptr);
}

LV2_URID MapURI(LV2_URID_Map_Handle, const char* iUri) {
  if (!iUri) return 0;
  const std::string uri(iUri);
  if (uri.find('\n') != std::string::npos) return 0;
  auto found = gBridge.Ids.find(uri);
  if (found != gBridge.Ids.end()) return found->second;
  Send("map " + uri);
  while ((found = gBridge.Ids.find(uri)) == gBridge.Ids.end()) {
    if (!ReadMore()) return 0;
  }
  DrainSoon();
  return found->second;
}

const char* UnmapURID(LV2_URID_Unmap_Handle, LV2_URID iUrid) {
  auto found = gBridge.Uris.find(iUrid);
  if (found == gBridge.Uris.end()) {
    Send("unmap " + std::to_string(iUrid));
    while ((found = gBridge.Uris.find(iUrid)) == gBridge.Uris.end()) {
      if (!ReadMore()) return nullptr;
    }
    DrainSoon();
  }
  return found->second.empty() ? nullptr : found->second.c_str();
}

void ShowWindow() {
  gtk_widget_show_all(gBridge.Window);
  gtk_window_present(GTK_WINDOW(gBridge.Window));
}

void Handle(const std::string& iLine) {
  const size_t space = iLine.find(' ');
  const std::string verb = iLine.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : iLine.substr(space + 1);
  if (verb == "port") {
    char* end = nullptr;
    const unsigned long port = std::strtoul(rest.c_str(), &end, 10);
    if (!end || *end != ' ') return;
    char* valueEnd = nullptr;
    const float value = std::strtof(end + 1, &valueEnd);
    if (valueEnd == end + 1) return;
    if (gBridge.Instance) suil_instance_port_event(gBridge.Instance, static_cast<uint32_t>(port), sizeof value, 0, &value);
  } else if (verb == "show") {
    ShowWindow();
  } else if (verb == "hide") {
    gtk_widget_hide(gBridge.Window);
  } else if (verb == "title") {
    gtk_window_set_title(GTK_WINDOW(gBridge.Window), rest.c_str());
  } else if (verb == "quit") {
    Quit();
  }
}

void Drain() {
  while (!gBridge.Pending.empty() && gBridge.Running) {
    const std::string line = std::move(gBridge.Pending.front());
    gBridge.Pending.pop_front();
    Handle(line);
  }
}

gboolean DrainLater(gpointer) {
  gBridge.DrainSource = 0;
  Drain();
  return G_SOURCE_REMOVE;
}

gboolean InputReady(GIOChannel*, GIOCondition, gpointer) {
  const bool more = ReadMore();
  Drain();
  if (!more) {
    // The host closed the pipe: it is done with the window.
    Quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean IdleUI(gpointer) {
  if (!gBridge.Idle || !gBridge.Instance || !gtk_widget_get_visible(gBridge.Window)) return G_SOURCE_CONTINUE;
  // A non-zero answer is the UI closing itself.
  if (gBridge.Idle->idle(suil_instance_get_handle(gBridge.Instance)) != 0) {
    Send("closed");
    Quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean WindowClosed(GtkWidget* iWindow, GdkEvent*, gpointer) {
  gtk_widget_hide(iWindow);
  Send("hidden");
  return TRUE;
}

void PortWritten(SuilController, uint32_t iPort, uint32_t iSize, uint32_t iFormat, const void* iBuffer) {
  // Plain control values only: events and atoms have no control to land on.
  if (iFormat != 0 || iSize != sizeof(float) || !iBuffer) return;
  float value;
  std::memcpy(&value, iBuffer, sizeof value);
  Send("write " + std::to_string(iPort) + " " + FloatText(value));
}

uint32_t PortIndex(SuilController, const char*) { return LV2UI_INVALID_PORT_INDEX; }

void Fail(const std::string& iText) {
  Send("error " + iText);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // The protocol gets the pipes to itself: whatever the UI prints goes to standard error.
  gBridge.In = ::dup(0);
  gBridge.Out = ::dup(1);
  const int nothing = ::open("/dev/null", O_RDONLY);
  if (gBridge.In < 0 || gBridge.Out < 0 || nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(2, 1) < 0) return 1;
  ::close(nothing);
  ::fcntl(gBridge.In, F_SETFD, FD_CLOEXEC);
  ::fcntl(gBridge.Out, F_SETFD, FD_CLOEXEC);
  if (argc != 6) Fail("usage: <ui type uri> <plugin uri> <ui uri> <ui bundle folder> <ui binary>");
  const char* uiType = argv[1];
  const char* pluginURI = argv[2];
  const char* uiURI = argv[3];
  const char* bundle = argv[4];
  const char* binary = argv[5];

  suil_init(&argc, &argv, SUIL_ARG_NONE);
  if (!gtk_init_check(&argc, &argv)) Fail("gtk_init: no display");
  if (suil_ui_supported(kContainerType, uiType) == 0)
    Fail(std::string("suil_ui_supported: a ") + uiType + " cannot be shown in a " + kContainerType);
  const bool qt5 = std::strcmp(uiType, LV2_UI__Qt5UI) == 0;
#ifdef SKARVEL_BRIDGE_QT5
  // suil's wrapper puts a Qt 5 UI into the Gtk window but leaves the
  // application object to the host; Qt's events run in the GLib loop.
  static int qtArgc = 1;
  std::unique_ptr<QApplication> qtApplication;
  if (qt5) qtApplication = std::make_unique<QApplication>(qtArgc, argv);
#else
  if (qt5) Fail("this bridge was built without Qt 5 and cannot show a Qt 5 UI");
#endif
  // Numbers on the pipe are read and written in the C locale, whatever the UI's texts use.
  std::setlocale(LC_NUMERIC, "C");

  gBridge.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(gBridge.Window), pluginURI);
  g_signal_connect(gBridge.Window, "delete-event", G_CALLBACK(WindowClosed), nullptr);

  gBridge.Map = {nullptr, MapURI};
  gBridge.Unmap = {nullptr, UnmapURID};
  const LV2_Feature mapFeature = {LV2_URID__map, &gBridge.Map};
  const LV2_Feature unmapFeature = {LV2_URID__unmap, &gBridge.Unmap};
  const LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
  const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &idleFeature, nullptr};

  gBridge.Host = suil_host_new(PortWritten, PortIndex, nullptr, nullptr);
  gBridge.Instance =
      suil_instance_new(gBridge.Host, nullptr, kContainerType, pluginURI, uiURI, uiType, bundle, binary, features);
  if (!gBridge.Instance) Fail(std::string("suil_instance_new: the UI \"") + uiURI + "\" could not be made");
  if (gBridge.InputEnded) return 0;
  auto* widget = static_cast<GtkWidget*>(suil_instance_get_widget(gBridge.Instance));
  if (widget) gtk_container_add(GTK_CONTAINER(gBridge.Window), widget);
  gBridge.Idle =
      static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(gBridge.Instance, LV2_UI__idleInterface));

  gBridge.Running = true;
  GIOChannel* input = g_io_channel_unix_new(gBridge.In);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), InputReady, nullptr);
  g_timeout_add(30, IdleUI, nullptr);
  Send("ready");
  // Lines that came while the UI was made: the first values, the title, show.
  DrainSoon();
  gtk_main();

  gtk_widget_hide(gBridge.Window);
  suil_instance_free(gBridge.Instance);
  suil_host_free(gBridge.Host);
  g_io_channel_unref(input);
  return 0;
}
