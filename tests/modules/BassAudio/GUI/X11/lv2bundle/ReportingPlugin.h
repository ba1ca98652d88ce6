#pragma once
// A tiny LV2 effect with a plain X11 UI that tells the test what it was given:
// the URIDs the effect and its UI got from the host's map, and how often the
// host called the UI's idle interface. Two plug-ins share the library; only
// the first one's UI has an idle interface. Three more have a Gtk 3, a Gtk 2
// and a Qt 5 UI (ToolkitReportingUI.cpp), shown through the bridges.
#include <cstdint>

namespace skarvel::test {

inline constexpr const char* kReportingIdleURI = "urn:skarvel:test:reporting:idle";
inline constexpr const char* kReportingStillURI = "urn:skarvel:test:reporting:still";
inline constexpr const char* kReportingGtk3URI = "urn:skarvel:test:reporting:gtk3";
inline constexpr const char* kReportingGtk2URI = "urn:skarvel:test:reporting:gtk2";
inline constexpr const char* kReportingQt5URI = "urn:skarvel:test:reporting:qt5";
// Mapped by the effect before anything else, so that separate maps would number differently.
inline constexpr const char* kReportingEffectOnlyURI = "urn:skarvel:test:reporting:effect-only";
// Mapped by the effect and by the UI.
inline constexpr const char* kReportingSharedURI = "urn:skarvel:test:reporting:shared";
// Mapped by the UI alone.
inline constexpr const char* kReportingUIOnlyURI = "urn:skarvel:test:reporting:ui-only";
// Mapped by the toolkit UIs alone.
inline constexpr const char* kReportingGtkUIOnlyURI = "urn:skarvel:test:reporting:gtk-ui-only";
// What the Gtk UIs' button sets the gain to.
inline constexpr float kReportingLouderGain = 1.5f;

struct TReportingPluginState {
  uint32_t EffectOnly = 0;
  uint32_t EffectShared = 0;
  uint32_t UIShared = 0;
  uint32_t UIOnly = 0;
  int Idles = 0;
  // The UI asks to be closed at its next idle call.
  bool CloseOnIdle = false;
};

}  // namespace skarvel::test

// The library's one state, found by the test with dlsym.
extern "C" skarvel::test::TReportingPluginState* skarvel_reporting_plugin_state();
