// The reporting effect's toolkit UIs, built for Gtk 3, Gtk 2 and Qt 5 (with
// SKARVEL_TEST_UI_QT5): one button that fills the window and sets the gain
// to kReportingLouderGain when clicked. What the UI is given it writes as
// lines to the file named by SKARVEL_TEST_LV2UI_REPORT (the bridge runs it in
// a process of its own):
//   urid <shared URI's URID> <UI-only URI's URID>   at instantiation
//   port <index> <value>                             each value shown to it
//   idle                                             its first idle call
//   clicked, cleanup
#ifdef SKARVEL_TEST_UI_QT5
#include <QPushButton>
#else
#include <gtk/gtk.h>
#endif
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ReportingPlugin.h"

namespace {

void Report(const std::string& iLine) {
  const char* path = std::getenv("SKARVEL_TEST_LV2UI_REPORT");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", iLine.c_str());
    std::fclose(file);
  }
}

struct TUI {
  LV2UI_Write_Function Write = nullptr;
  LV2UI_Controller Controller = nullptr;
  bool Idled = false;
};

void Clicked(TUI* iUI) {
  Report("clicked");
  const float gain = skarvel::test::kReportingLouderGain;
  iUI->Write(iUI->Controller, 2, sizeof gain, 0, &gain);
}

#ifdef SKARVEL_TEST_UI_QT5
constexpr const char* kUIURI = "urn:skarvel:test:reporting:qt5#ui";

// The widget belongs to the window suil puts it in.
LV2UI_Widget MakeButton(TUI* iUI) {
  auto* button = new QPushButton("Louder");
  button->setMinimumSize(240, 120);
  QObject::connect(button, &QPushButton::clicked, [iUI] { Clicked(iUI); });
  return button;
}
#else
#if GTK_MAJOR_VERSION >= 3
constexpr const char* kUIURI = "urn:skarvel:test:reporting:gtk3#ui";
#else
constexpr const char* kUIURI = "urn:skarvel:test:reporting:gtk2#ui";
#endif

void ButtonClicked(GtkButton*, gpointer iUI) { Clicked(static_cast<TUI*>(iUI)); }

LV2UI_Widget MakeButton(TUI* iUI) {
  GtkWidget* button = gtk_button_new_with_label("Louder");
  gtk_widget_set_size_request(button, 240, 120);
  g_signal_connect(button, "clicked", G_CALLBACK(ButtonClicked), iUI);
  return button;
}
#endif

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function iWrite,
                         LV2UI_Controller iController, LV2UI_Widget* iWidget, const LV2_Feature* const* iFeatures) {
  const LV2_URID_Map* map = nullptr;
  for (; iFeatures && *iFeatures; ++iFeatures)
    if (std::strcmp((*iFeatures)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*iFeatures)->data);
  if (!map) return nullptr;
  const LV2_URID shared = map->map(map->handle, skarvel::test::kReportingSharedURI);
  const LV2_URID only = map->map(map->handle, skarvel::test::kReportingGtkUIOnlyURI);
  Report("urid " + std::to_string(shared) + " " + std::to_string(only));
  auto* ui = new TUI;
  ui->Write = iWrite;
  ui->Controller = iController;
  *iWidget = MakeButton(ui);
  return ui;
}

void Cleanup(LV2UI_Handle iUI) {
  Report("cleanup");
  delete static_cast<TUI*>(iUI);
}

void PortEvent(LV2UI_Handle, uint32_t iPort, uint32_t iSize, uint32_t iFormat, const void* iBuffer) {
  if (iFormat != 0 || iSize != sizeof(float)) return;
  float value;
  std::memcpy(&value, iBuffer, sizeof value);
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  Report("port " + std::to_string(iPort) + " " + text);
}

int Idle(LV2UI_Handle iUI) {
  auto* ui = static_cast<TUI*>(iUI);
  if (!ui->Idled) Report("idle");
  ui->Idled = true;
  return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {Idle};

const void* ExtensionData(const char* iUri) {
  return std::strcmp(iUri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kUI = {kUIURI, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t iIndex) {
  return iIndex == 0 ? &kUI : nullptr;
}
