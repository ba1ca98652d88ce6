// The LV2 plug-in's own X11 window from its settings dialog, on a virtual X
// server: which plug-ins offer one, the real UI library loaded into a native
// child window, the values it writes landing on the plug-in's controls and
// Cancel putting them back; the window sharing the host's world and URI map,
// and calling the UI's idle interface only while it is shown. Gtk 3 and Gtk 2
// UIs of the tests' own shown through the bridge programs: clicked on the X
// server, heard in the effect's output, told the host's values, closed, and
// the bridge killed under the form; a Qt 5 UI likewise, in the Gtk 3 bridge.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "BassAudioFormSupport.h"
#include "DSPTestSupport.h"
#include "lv2bundle/ReportingPlugin.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/LV2BridgedUI.h"
#include "modules/BassAudio/GUI/LV2PluginWindow.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"

// Last: their macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Every reading of the installed plug-ins in this process passes here first:
// the program's own call resolves to this definition, which counts it and
// hands it on to lilv.
namespace {
int gInstalledPluginScans = 0;
}  // namespace

extern "C" void lilv_world_load_all(struct LilvWorldImpl* iWorld) {
  ++gInstalledPluginScans;
  using TLoadAll = void (*)(struct LilvWorldImpl*);
  static const auto next = reinterpret_cast<TLoadAll>(dlsym(RTLD_NEXT, "lilv_world_load_all"));
  if (next) next(iWorld);
}

namespace skarvel::test {
namespace {

// A small reverb whose package ships a plain X11 window, and an amplifier without one.
constexpr const char* kWithWindow = "urn:dragonfly:room";
constexpr const char* kWithWindowBundle = "/usr/lib/lv2/DragonflyRoomReverb.lv2";
constexpr const char* kWithoutWindow = "http://plugin.org.uk/swh-plugins/amp";

void RequirePlugins() {
  ASSERT_TRUE(std::filesystem::exists(kWithWindowBundle))
      << "dragonfly-reverb-lv2 is not installed: scripts/install-deps.sh installs the plug-in these tests open";
  ASSERT_TRUE(std::filesystem::exists("/usr/lib/lv2/amp-swh.lv2"))
      << "swh-lv2 is not installed: scripts/install-deps.sh installs it";
}

// The native windows below iWindow on the X server.
unsigned ChildWindowCount(WId iWindow) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  XSync(display, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, static_cast<Window>(iWindow), &root, &parent, &children, &count)) count = 0;
  if (children) XFree(children);
  XCloseDisplay(display);
  return count;
}

// A left click at iX, iY on the window the UI made inside iWindow, as the X server sends it.
void ClickInUI(WId iWindow, int iX, int iY) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(display, static_cast<Window>(iWindow), &root, &parent, &children, &count);
  const Window target = count ? children[0] : static_cast<Window>(iWindow);
  if (children) XFree(children);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display;
    e.xbutton.window = target;
    e.xbutton.root = root;
    e.xbutton.x = iX;
    e.xbutton.y = iY;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(display);
  XCloseDisplay(display);
}

TEST(LV2X11UITest, FindsTheX11WindowOfInstalledPluginsOnly) {
  RequirePlugins();
  struct TCase {
    std::string Plugin;
    bool HasWindow;
    bool Installed;
  };
  const TCase cases[] = {
      {kWithWindow, true, true},
      {kWithWindowBundle, true, true},  // a bundle folder names its first plug-in
      {kWithoutWindow, false, true},
      {"urn:skarvel:test:not-installed", false, false},
      {"", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Plugin);
    const TLV2PluginUI ui = TLV2World::Get().FindX11UI(c.Plugin);
    EXPECT_EQ(!ui.Binary.empty(), c.HasWindow);
    EXPECT_EQ(!ui.PluginURI.empty(), c.Installed);
    if (c.HasWindow) {
      EXPECT_EQ(ui.PluginURI, kWithWindow);
      EXPECT_TRUE(std::filesystem::exists(ui.Binary)) << ui.Binary;
      EXPECT_EQ(ui.Bundle.back(), '/');
      // Two audio inputs, two outputs and two event ports come before the controls.
      ASSERT_FALSE(ui.ControlPorts.empty());
      EXPECT_EQ(ui.ControlPorts.front(), 6u);
    }
    if (c.Plugin == kWithoutWindow) {
      EXPECT_EQ(ui.ControlPorts, std::vector<uint32_t>{0});
    }
  }
}

// The state of the tests' own reporting plug-in, whose bundle is read into the world.
TReportingPluginState& Reporting() {
  static TReportingPluginState* state = [] {
    EXPECT_FALSE(TLV2World::Get().FindX11UI(SKARVEL_REPORTING_LV2_BUNDLE).PluginURI.empty());
    void* library = dlopen(SKARVEL_REPORTING_LV2, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    using TStateFunction = TReportingPluginState* (*)();
    auto function =
        library ? reinterpret_cast<TStateFunction>(dlsym(library, "skarvel_reporting_plugin_state")) : nullptr;
    static TReportingPluginState none;
    return function ? function() : &none;
  }();
  return *state;
}

class LV2PluginWindowTest : public DSPStreamFixture {
protected:
  void SetUp() override {
    DSPStreamFixture::SetUp();
    TModuleDescription d;
    TBassAudioGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  std::shared_ptr<TBassVSTPlugin> Plugin(const std::string& iFilename, std::vector<float> iStored) {
    auto plugin = CreateInstanceObject<TBassVSTPlugin>(Instance());
    plugin->SetFilename(iFilename);
    for (size_t i = 0; i < iStored.size(); ++i) plugin->SetParam(static_cast<int>(i), iStored[i]);
    return plugin;
  }
  std::unique_ptr<TLV2PluginConfigForm> Dialog(const IInterfacePtr& iObject) {
    return OpenConfigForm<TLV2PluginConfigForm>(Instance(), iObject);
  }
};

TEST_F(LV2PluginWindowTest, TheButtonShowsOnlyForAPluginWithAnX11Window) {
  RequirePlugins();
  for (const auto& [filename, shown] : {std::pair<std::string, bool>{kWithWindow, true}, {kWithoutWindow, false},
                                        {"urn:skarvel:test:not-installed", false}}) {
    SCOPED_TRACE(filename);
    auto form = Dialog(Plugin(filename, {}));
    form->show();
    EXPECT_EQ(form->PluginWindowButton()->isVisible(), shown);
    if (!shown) {
      EXPECT_FALSE(form->ShowPluginWindow());
      EXPECT_EQ(form->PluginWindow(), nullptr);
    }
  }
}

TEST_F(LV2PluginWindowTest, TheUIOpensAndItsWritesReachThePluginUntilCancel) {
  RequirePlugins();
  const TLV2PluginUI ui = TLV2World::Get().FindX11UI(kWithWindow);
  ASSERT_GE(ui.ControlPorts.size(), 3u);
  const std::vector<float> stored(ui.ControlPorts.size(), 10.0f);
  auto plugin = Plugin(kWithWindow, stored);
  auto form = Dialog(plugin);
  form->show();

  QTest::mouseClick(form->PluginWindowButton(), Qt::LeftButton);
  TLV2PluginWindow* window = form->PluginWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->IsOpen()) << window->Error();
  EXPECT_TRUE(window->isVisible());
  // The UI library made its own native window inside the one it was given.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ChildWindowCount(window->Host()->winId()) > 0; }, 30000))
      << "the plug-in's UI made no window";

  // The UI sized its window to its own.
  EXPECT_GT(window->Host()->width(), 400);

  // The room size tab "Large" makes the UI write the preset's values.
  ClickInUI(window->Host()->winId(), 400, 57);
  ASSERT_TRUE(QTest::qWaitFor([&] { return plugin->GetParams() != stored; }, 30000))
      << "no value the UI wrote reached the plug-in";
  const std::vector<float> written = plugin->GetParams();
  EXPECT_EQ(form->Values(), written);
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] != stored[i]) {
      EXPECT_EQ(form->Rows()[i].Edit->text().toFloat(), written[i]) << i;
    }
  }

  // Ports that are no control, and values that are no plain number, change nothing.
  struct TWrite {
    uint32_t Port;
    uint32_t Format;
  };
  const float value = 77.0f;
  for (const TWrite& w : {TWrite{0, 0}, TWrite{5, 0}, TWrite{ui.ControlPorts[0], 17}})
    window->PortWritten(w.Port, sizeof value, w.Format, &value);
  EXPECT_EQ(plugin->GetParams(), written);

  form->CancelClicked();
  EXPECT_EQ(plugin->GetParams(), stored);
}

// The effect and its window share one URI map, and no dialog reads the
// installed plug-ins again: the process read them once, however many
// dialogs and windows open.
TEST_F(LV2PluginWindowTest, TheWindowSharesTheRunningEffectsWorldAndURIMap) {
  RequirePlugins();
  TReportingPluginState& state = Reporting();
  // The effect runs first, as it does on air: it maps its URIs before the UI does.
  auto plugin = Plugin(kReportingIdleURI, {0.5f});
  plugin->SetActive(true);
  const auto stream = Constant({1.0f});
  plugin->Attach(stream, 0);
  ASSERT_NE(plugin->GetHandle(), 0u) << "the reporting effect did not start";
  for (float sample : ReadFrames(stream, 256, 1)) ASSERT_EQ(sample, 0.5f);
  ASSERT_NE(state.EffectShared, 0u);
  ASSERT_NE(state.EffectOnly, state.EffectShared);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    state.UIShared = state.UIOnly = 0;
    auto form = Dialog(plugin);
    form->show();
    ASSERT_TRUE(form->ShowPluginWindow()) << form->PluginWindow()->Error();
    EXPECT_EQ(state.UIShared, state.EffectShared);
    // What the UI mapped first means the same to the host.
    ASSERT_NE(state.UIOnly, 0u);
    EXPECT_STREQ(TLV2World::Get().Unmap(state.UIOnly), kReportingUIOnlyURI);
    EXPECT_EQ(TLV2World::Get().Map(kReportingSharedURI), state.EffectShared);
    EXPECT_EQ(gInstalledPluginScans, 1);
  }
  plugin->Detach();
}

// The idle calls run only while the window is shown and the UI has an idle
// interface; a UI that answers its idle call with "close" is closed and hidden.
TEST_F(LV2PluginWindowTest, TheUIIsIdledOnlyWhileShownAndWhenItCanBe) {
  RequirePlugins();
  TReportingPluginState& state = Reporting();
  for (const auto& [uri, idles] :
       {std::pair<std::string, bool>{kReportingIdleURI, true}, {kReportingStillURI, false}}) {
    SCOPED_TRACE(uri);
    TLV2PluginWindow window(TLV2World::Get().FindX11UI(uri), {});
    ASSERT_TRUE(window.Open()) << window.Error();
    EXPECT_FALSE(window.IsIdling()) << "opened but not shown";
    window.show();
    EXPECT_EQ(window.IsIdling(), idles);
    if (idles) {
      const int before = state.Idles;
      EXPECT_TRUE(QTest::qWaitFor([&] { return state.Idles > before; }, 30000)) << "the UI was never idled";
    }
    window.hide();
    EXPECT_FALSE(window.IsIdling());
    window.show();
    EXPECT_EQ(window.IsIdling(), idles);
    if (idles) {
      state.CloseOnIdle = true;
      EXPECT_TRUE(QTest::qWaitFor([&] { return !window.IsOpen(); }, 30000)) << "the UI's close was not heard";
      state.CloseOnIdle = false;
      EXPECT_FALSE(window.isVisible());
      EXPECT_FALSE(window.IsIdling());
    }
  }
}

// ---------------------------------------------------------------- UIs shown through a bridge

// What the tests' Gtk UIs report, line by line, from the bridge's process.
class TUIReport {
public:
  TUIReport() : fPath(std::filesystem::temp_directory_path() / ("skarvel-lv2ui-" + std::to_string(::getpid()))) {
    std::filesystem::remove(fPath);
    ::setenv("SKARVEL_TEST_LV2UI_REPORT", fPath.c_str(), 1);
  }
  ~TUIReport() {
    ::unsetenv("SKARVEL_TEST_LV2UI_REPORT");
    std::filesystem::remove(fPath);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream file(fPath);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the UI reported iLine at iFrom or later; its position then, else -1.
  int WaitFor(const std::string& iLine, int iFrom = 0) const {
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
          const auto lines = Lines();
          for (size_t i = static_cast<size_t>(iFrom); i < lines.size() && found < 0; ++i)
            if (lines[i] == iLine) found = static_cast<int>(i);
          return found >= 0;
        },
        30000);
    return found;
  }
  // The first line beginning with iPrefix, else empty.
  std::string First(const std::string& iPrefix) const {
    for (const std::string& line : Lines())
      if (line.rfind(iPrefix, 0) == 0) return line;
    return {};
  }

private:
  std::filesystem::path fPath;
};

// The shown top-level window on the X server whose title is iTitle, else 0.
Window ShownWindow(const std::string& iTitle) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(display, children[i], &name) && name && iTitle == name &&
          XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      if (name) XFree(name);
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return found;
}

// A left click in the middle of iWindow through the X server's test extension, as a pointer would.
void ClickMiddle(Window iWindow) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, iWindow, &attributes));
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, iWindow, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                        &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display, Button1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
}

// What a window manager sends when the user closes iWindow.
void CloseAsTheUserDoes(Window iWindow) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = iWindow;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, iWindow, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
}

// The window's picture as the X server shows it; null when there is none.
QImage WindowPicture(Window iWindow) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  XWindowAttributes attributes{};
  QImage picture;
  if (XGetWindowAttributes(display, iWindow, &attributes) && attributes.width > 0 && attributes.height > 0) {
    if (XImage* image = XGetImage(display, iWindow, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      picture = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
      for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)));
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return picture;
}

// Whether the UI drew its button: the window's middle line shows more than a
// background (the button's label). Toolkits paint a while after the window is
// shown, and take input only then.
bool ShowsTheButton(Window iWindow) {
  const QImage picture = WindowPicture(iWindow);
  if (picture.isNull()) return false;
  std::set<QRgb> colours;
  for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, picture.height() / 2));
  return colours.size() > 3;
}

// The window saved as PNG when SKARVEL_LV2UI_SCREENSHOT_DIR names a folder:
// the screenshot program renders offscreen and cannot see another process's window.
void SaveScreenshot(Window iWindow, const std::string& iName) {
  const char* folder = std::getenv("SKARVEL_LV2UI_SCREENSHOT_DIR");
  if (!folder) return;
  EXPECT_TRUE(WindowPicture(iWindow).save(QString::fromStdString(std::string(folder) + "/" + iName + ".png")));
}

class LV2BridgedUITest : public LV2PluginWindowTest {
protected:
  void SetUp() override {
    LV2PluginWindowTest::SetUp();
    TLV2BridgedUI::SetBridgeFolder(SKARVEL_LV2UI_BRIDGE_DIR);
    Reporting();  // reads the tests' bundle into the world
  }
  // The reporting effect running at gain iGain on a constant 1.0.
  std::shared_ptr<TBassVSTPlugin> Running(const std::string& iURI, float iGain) {
    auto plugin = Plugin(iURI, {iGain});
    plugin->SetActive(true);
    fStream = Constant({1.0f});
    plugin->Attach(fStream, 0);
    return plugin;
  }
  // What the effect plays now, as one value (its output read back).
  float Heard() {
    const std::vector<float> frames = ReadFrames(fStream, 256, 1);
    if (frames.empty()) return -1.0f;
    for (float sample : frames)
      if (sample != frames.front()) return -1.0f;
    return frames.front();
  }
  std::string PortLine(float iValue) {
    char text[48];
    std::snprintf(text, sizeof text, "port 2 %.9g", static_cast<double>(iValue));
    return text;
  }
  audio::HSTREAM fStream = 0;
};

TEST_F(LV2BridgedUITest, TheUIsWritesAreHeardTheHostsValuesReachItAndCancelRestoresThem) {
  struct TCase {
    const char* URI;
    const char* Type;
    const char* Title;
  };
  const TCase cases[] = {
      {kReportingGtk3URI, LV2_UI__Gtk3UI, "Reporting effect with a Gtk 3 UI"},
      {kReportingGtk2URI, LV2_UI__GtkUI, "Reporting effect with a Gtk 2 UI"},
      {kReportingQt5URI, LV2_UI__Qt5UI, "Reporting effect with a Qt 5 UI"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.URI);
    TUIReport report;
    auto plugin = Running(c.URI, 0.5f);
    ASSERT_NE(plugin->GetHandle(), 0u) << "the reporting effect did not start";
    EXPECT_EQ(Heard(), 0.5f);
    auto form = Dialog(plugin);
    form->show();
    EXPECT_EQ(form->PluginUI().Type, c.Type);
    ASSERT_TRUE(form->PluginWindowButton()->isVisible());
    QTest::mouseClick(form->PluginWindowButton(), Qt::LeftButton);
    TLV2BridgedUI* bridge = form->BridgedWindow();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(form->PluginWindow(), nullptr) << "a Gtk UI was loaded into this process";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->IsReady(); }, 30000)) << bridge->Error();

    // The UI's URIDs are the host's: one the effect mapped first, one only the UI knows.
    const std::string urids = report.First("urid ");
    unsigned shared = 0, only = 0;
    ASSERT_EQ(std::sscanf(urids.c_str(), "urid %u %u", &shared, &only), 2) << urids;
    EXPECT_EQ(shared, TLV2World::Get().Map(kReportingSharedURI));
    EXPECT_STREQ(TLV2World::Get().Unmap(only), kReportingGtkUIOnlyURI);
    // It was shown the effect's value, is shown with the plug-in's name and is idled.
    EXPECT_GE(report.WaitFor(PortLine(0.5f)), 0);
    Window window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = ShownWindow(c.Title)) != 0; }, 30000))
        << "the bridge's window is not shown";
    EXPECT_GE(report.WaitFor("idle"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsTheButton(window); }, 30000)) << "the UI drew nothing";
    SaveScreenshot(window, "lv2-bridged-ui-" + std::string(c.URI).substr(std::string(c.URI).rfind(':') + 1));

    // A click on the UI's button is heard at once.
    ClickMiddle(window);
    ASSERT_GE(report.WaitFor("clicked"), 0) << "the click did not reach the UI";
    ASSERT_TRUE(QTest::qWaitFor([&] { return plugin->GetParams() == std::vector<float>{kReportingLouderGain}; }, 30000));
    EXPECT_EQ(form->Values(), std::vector<float>{kReportingLouderGain});
    EXPECT_EQ(form->Rows()[0].Edit->text().toFloat(), kReportingLouderGain);
    EXPECT_EQ(Heard(), kReportingLouderGain);

    // A value typed in the form reaches the UI.
    form->Rows()[0].Edit->setText("0,25");
    form->EditDone(0);
    EXPECT_EQ(Heard(), 0.25f);
    const int typed = report.WaitFor(PortLine(0.25f));
    EXPECT_GE(typed, 0);

    // Cancel: the stored value is heard again and shown to the UI.
    form->CancelClicked();
    EXPECT_EQ(plugin->GetParams(), std::vector<float>{0.5f});
    EXPECT_EQ(Heard(), 0.5f);
    EXPECT_GT(report.WaitFor(PortLine(0.5f), typed + 1), typed);

    // Closed by the user: only hidden, and shown again by the button.
    const qint64 pid = bridge->ProcessId();
    CloseAsTheUserDoes(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bridge->IsShown(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindow(c.Title) == 0; }, 30000));
    ASSERT_TRUE(form->ShowPluginWindow());
    EXPECT_EQ(bridge->ProcessId(), pid) << "the UI was made again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownWindow(c.Title) != 0; }, 30000));

    // The dialog's end ends the bridge and the UI with it.
    form.reset();
    EXPECT_GE(report.WaitFor("cleanup"), 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "the bridge outlived its dialog";
    EXPECT_TRUE(LogLines(lcWarning).empty()) << LogLines(lcWarning).front();
    plugin->Detach();
  }
}

TEST_F(LV2BridgedUITest, AKilledBridgeIsLoggedAndTheFormGoesOn) {
  TUIReport report;
  auto plugin = Running(kReportingGtk3URI, 0.5f);
  auto form = Dialog(plugin);
  form->show();
  ASSERT_TRUE(form->ShowPluginWindow());
  TLV2BridgedUI* bridge = form->BridgedWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->IsReady(); }, 30000)) << bridge->Error();

  ASSERT_EQ(::kill(static_cast<pid_t>(bridge->ProcessId()), SIGKILL), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge->IsOpen(); }, 30000));
  EXPECT_FALSE(bridge->IsReady());
  const auto warnings = LogLines(lcWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Reporting effect with a Gtk 3 UI"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("ended unexpectedly"), std::string::npos) << warnings[0];
  EXPECT_NE(form->StateLabel()->text().toStdString().find("ended unexpectedly"), std::string::npos);

  // The form's own controls still act, and a value for the dead bridge goes nowhere.
  form->Rows()[0].Slider->setValue(TPortDSPPluginConfigForm::SLIDER_STEPS);
  EXPECT_EQ(plugin->GetParams(), std::vector<float>{2.0f});
  EXPECT_EQ(Heard(), 2.0f);

  // The button starts a new bridge, shown the form's value.
  ASSERT_TRUE(form->ShowPluginWindow()) << bridge->Error();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->IsReady(); }, 30000)) << bridge->Error();
  EXPECT_GE(report.WaitFor(PortLine(2.0f)), 0);
  form->CancelClicked();
  EXPECT_EQ(Heard(), 0.5f);
  plugin->Detach();
}

// A toolkit UI is offered only where its bridge program is installed.
TEST_F(LV2BridgedUITest, TheButtonShowsForAToolkitUIOnlyWhereItsBridgeIs) {
  for (const auto& [folder, shown] :
       {std::pair<std::string, bool>{SKARVEL_LV2UI_BRIDGE_DIR, true}, {"/nonexistent", false}}) {
    SCOPED_TRACE(folder);
    TLV2BridgedUI::SetBridgeFolder(folder);
    for (const char* uri : {kReportingGtk3URI, kReportingGtk2URI, kReportingQt5URI}) {
      SCOPED_TRACE(uri);
      auto form = Dialog(Plugin(uri, {}));
      form->show();
      EXPECT_EQ(form->PluginWindowButton()->isVisible(), shown);
      EXPECT_EQ(form->ShowPluginWindow(), shown);
      EXPECT_EQ(form->BridgedWindow() != nullptr, shown);
    }
  }
  TLV2BridgedUI::SetBridgeFolder(SKARVEL_LV2UI_BRIDGE_DIR);
}

// UIs no bridge can show: refused before anything starts, or reported by the bridge and logged once.
TEST_F(LV2BridgedUITest, AUIThatCannotBeShownIsReported) {
  TLV2PluginUI gtk = TLV2World::Get().FindUI(kReportingGtk3URI, TLV2BridgedUI::Types());
  ASSERT_EQ(gtk.Type, LV2_UI__Gtk3UI);
  struct TCase {
    std::string Name;
    std::string Type;
    std::string Binary;
    std::string UIURI;
    bool Starts;
  };
  const TCase cases[] = {
      {"no bridge for the kind", "http://lv2plug.in/ns/extensions/ui#Qt4UI", gtk.Binary, gtk.UIURI, false},
      {"no bridge program", LV2_UI__Gtk3UI, gtk.Binary, gtk.UIURI, false},
      {"the library is missing", LV2_UI__Gtk3UI, gtk.Bundle + "missing.so", gtk.UIURI, true},
      {"the library has no such UI", LV2_UI__Gtk3UI, gtk.Binary, "urn:skarvel:test:no-such-ui", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLV2BridgedUI::SetBridgeFolder(c.Name == "no bridge program" ? "/nonexistent" : SKARVEL_LV2UI_BRIDGE_DIR);
    TLV2PluginUI ui = gtk;
    ui.Type = c.Type;
    ui.Binary = c.Binary;
    ui.UIURI = c.UIURI;
    std::vector<std::string> faults;
    std::vector<std::pair<int, float>> writes;
    TLV2BridgedUI bridge(
        ui, [&](int iIndex, float iValue) { writes.emplace_back(iIndex, iValue); },
        [&](const std::string& iText) { faults.push_back(iText); });
    EXPECT_EQ(bridge.Open("title"), c.Starts);
    if (!c.Starts) {
      EXPECT_FALSE(bridge.Error().empty());
      EXPECT_FALSE(bridge.IsOpen());
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge.IsOpen(); }, 30000));
    ASSERT_EQ(faults.size(), 1u) << "reported " << faults.size() << " times";
    EXPECT_NE(faults[0].find("could not be shown"), std::string::npos) << faults[0];
    EXPECT_FALSE(bridge.IsReady());
    EXPECT_TRUE(writes.empty());
  }
  TLV2BridgedUI::SetBridgeFolder(SKARVEL_LV2UI_BRIDGE_DIR);
}

}  // namespace
}  // namespace skarvel::test
