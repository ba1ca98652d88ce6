// The LV2 plug-in's own X11 window from its settings dialog, on a virtual X
// server: which plug-ins offer one, the real UI library loaded into a native
// child window, the values it writes landing on the plug-in's controls and
// Cancel putting them back; the window sharing the host's world and URI map,
// and calling the UI's idle interface only while it is shown.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <dlfcn.h>

#include <filesystem>

#include "BassAudioFormSupport.h"
#include "DSPTestSupport.h"
#include "lv2bundle/ReportingPlugin.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/LV2PluginWindow.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"

// Last: its macros clash with names above.
#include <X11/Xlib.h>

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
    const TLV2X11UI ui = TLV2World::Get().FindX11UI(c.Plugin);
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
  const TLV2X11UI ui = TLV2World::Get().FindX11UI(kWithWindow);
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

}  // namespace
}  // namespace skarvel::test
