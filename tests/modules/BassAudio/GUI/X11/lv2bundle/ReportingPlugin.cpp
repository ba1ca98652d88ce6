/*
 * Multiplies audio by a gain and, on the side, records what the host hands to the effect and its
 * UI. Instantiating either one looks up the host's URID map, refuses to start without it, and
 * stores the mapped numbers in one state shared by the whole library. A host walks the two
 * descriptor functions by index, while a test reads the same state through the exported accessor.
 */
#include "ReportingPlugin.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <iterator>

using skarvel::test::TReportingPluginState;

namespace {

// Each new effect or UI overwrites the URIDs here, and Idles is not reset in this library, so
// compare it with an earlier reading.
TReportingPluginState gState;

const LV2_URID_Map* FindMap(const LV2_Feature* const* iFeatures) {
  // The feature array ends with a null pointer; a null array counts as empty.
  for (; iFeatures && *iFeatures; ++iFeatures)
    if (std::strcmp((*iFeatures)->URI, LV2_URID__map) == 0) return static_cast<const LV2_URID_Map*>((*iFeatures)->data);
  return nullptr;
}

// ---------------------------------------------------------------- effect: out = in * gain

struct TEffect {
  const float* In = nullptr;
  float* Out = nullptr;
  const float* Gain = nullptr;
};

LV2_Handle InstantiateEffect(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* iFeatures) {
  const LV2_URID_Map* map = FindMap(iFeatures);
  if (!map) return nullptr;
  gState.EffectOnly = map->map(map->handle, skarvel::test::kReportingEffectOnlyURI);
  gState.EffectShared = map->map(map->handle, skarvel::test::kReportingSharedURI);
  return new TEffect;
}

void ConnectEffect(LV2_Handle iHandle, uint32_t iPort, void* iData) {
  auto* effect = static_cast<TEffect*>(iHandle);
  if (iPort == 0) effect->In = static_cast<const float*>(iData);
  if (iPort == 1) effect->Out = static_cast<float*>(iData);
  if (iPort == 2) effect->Gain = static_cast<const float*>(iData);
}

void RunEffect(LV2_Handle iHandle, uint32_t iFrames) {
  auto* effect = static_cast<TEffect*>(iHandle);
  // The gain is read once per block, and an unconnected gain port means 1.0. With gain 0.5, an
  // input sample of 1.0 comes out as 0.5.
  const float gain = effect->Gain ? *effect->Gain : 1.0f;
  for (uint32_t i = 0; i < iFrames; ++i) effect->Out[i] = effect->In[i] * gain;
}

void CleanupEffect(LV2_Handle iHandle) { delete static_cast<TEffect*>(iHandle); }

const LV2_Descriptor kEffects[] = {
    {skarvel::test::kReportingIdleURI, InstantiateEffect, ConnectEffect, nullptr, RunEffect, nullptr, CleanupEffect,
     nullptr},
    {skarvel::test::kReportingStillURI, InstantiateEffect, ConnectEffect, nullptr, RunEffect, nullptr, CleanupEffect,
     nullptr},
    {skarvel::test::kReportingGtk3URI, InstantiateEffect, ConnectEffect, nullptr, RunEffect, nullptr, CleanupEffect,
     nullptr},
    {skarvel::test::kReportingGtk2URI, InstantiateEffect, ConnectEffect, nullptr, RunEffect, nullptr, CleanupEffect,
     nullptr},
    {skarvel::test::kReportingQt5URI, InstantiateEffect, ConnectEffect, nullptr, RunEffect, nullptr, CleanupEffect,
     nullptr},
};

// ---------------------------------------------------------------- UI: no window of its own

LV2UI_Handle InstantiateUI(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function, LV2UI_Controller,
                           LV2UI_Widget* iWidget, const LV2_Feature* const* iFeatures) {
  const LV2_URID_Map* map = FindMap(iFeatures);
  if (!map) return nullptr;
  gState.UIShared = map->map(map->handle, skarvel::test::kReportingSharedURI);
  gState.UIOnly = map->map(map->handle, skarvel::test::kReportingUIOnlyURI);
  *iWidget = nullptr;
  // A null handle would mean failure, so the static state serves as the handle; CleanupUI
  // therefore has nothing to free.
  return &gState;
}

void CleanupUI(LV2UI_Handle) {}

int IdleUI(LV2UI_Handle) {
  ++gState.Idles;
  // Nonzero asks the host to close the UI. The flag is not cleared here, so each idle call repeats
  // the request until the test resets it.
  return gState.CloseOnIdle ? 1 : 0;
}

const LV2UI_Idle_Interface kIdleInterface = {IdleUI};

const void* UIExtensionData(const char* iUri) {
  return std::strcmp(iUri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kUIs[] = {
    {"urn:skarvel:test:reporting:idle#ui", InstantiateUI, CleanupUI, nullptr, UIExtensionData},
    {"urn:skarvel:test:reporting:still#ui", InstantiateUI, CleanupUI, nullptr, nullptr},
};

}  // namespace

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t iIndex) {
  // Null past the last entry, here from index 5, ends the host's enumeration.
  return iIndex < std::size(kEffects) ? &kEffects[iIndex] : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t iIndex) {
  // The bound is written out and must grow with kUIs, or added entries stay invisible to hosts.
  return iIndex < 2 ? &kUIs[iIndex] : nullptr;
}

LV2_SYMBOL_EXPORT TReportingPluginState* skarvel_reporting_plugin_state() { return &gState; }

}  // extern "C"
