/*
 * Loads LADSPA libraries and runs the first effect of each as a port plug-in. A start loads the
 * library into a registry shared by all plug-in objects, then CreateRun looks the descriptor up by
 * handle, sorts its ports by role and gives TPortPluginRun a maker for instances. The instances
 * call straight into the library, so a stop frees them before the library is released. After a
 * crash the library leaves the registry but stays mapped.
 */
#include "modules/BassAudio/DSP/LADSPAHost.h"

#include <dlfcn.h>
#include <ladspa.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

struct TLADSPALibrary {
  std::string Key;  // the path in lower case
  void* Module = nullptr;
  const LADSPA_Descriptor* Descriptor = nullptr;
};

// Loaded libraries by handle; guarded by its lock.
struct TLADSPARegistry {
  std::mutex Mutex;
  std::map<uint32_t, TLADSPALibrary> Libraries;
  uint32_t LastHandle = 0;
};

TLADSPARegistry& LADSPARegistry() {
  static TLADSPARegistry registry;
  return registry;
}

// The lock covers just the lookup. The descriptor lies in the library's own memory, so the pointer
// holds until the handle is released with unloading.
const LADSPA_Descriptor* LADSPADescriptorOf(uint32_t iHandle) {
  auto& registry = LADSPARegistry();
  std::lock_guard lock(registry.Mutex);
  auto it = registry.Libraries.find(iHandle);
  return it == registry.Libraries.end() ? nullptr : it->second.Descriptor;
}

// The default a port's hints give, as the LADSPA header describes it.
float LADSPADefault(const LADSPA_PortRangeHint& iHint, float iRate) {
  const auto hints = iHint.HintDescriptor;
  const float scale = LADSPA_IS_HINT_SAMPLE_RATE(hints) ? iRate : 1.0f;
  const float lower = iHint.LowerBound * scale, upper = iHint.UpperBound * scale;
  // A logarithm needs both bounds above zero; otherwise the linear mix is used. For 100 to 10000
  // the middle is 1000 on the logarithmic scale and 5050 on the linear one.
  const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(hints) && lower > 0 && upper > 0;
  const auto between = [&](float iUpperShare) {
    return logarithmic ? std::exp(std::log(lower) * (1 - iUpperShare) + std::log(upper) * iUpperShare)
                       : lower * (1 - iUpperShare) + upper * iUpperShare;
  };
  switch (hints & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: return lower;
    case LADSPA_HINT_DEFAULT_LOW: return between(0.25f);
    case LADSPA_HINT_DEFAULT_MIDDLE: return between(0.5f);
    case LADSPA_HINT_DEFAULT_HIGH: return between(0.75f);
    case LADSPA_HINT_DEFAULT_MAXIMUM: return upper;
    case LADSPA_HINT_DEFAULT_0: return 0;
    case LADSPA_HINT_DEFAULT_1: return 1;
    case LADSPA_HINT_DEFAULT_100: return 100;
    case LADSPA_HINT_DEFAULT_440: return 440;
    // No default hint: the lower bound serves if the port declares one, else 0.
    default: return LADSPA_IS_HINT_BOUNDED_BELOW(hints) ? lower : 0;
  }
}

class TLADSPAInstance final : public TPortPluginInstance {
public:
  TLADSPAInstance(const LADSPA_Descriptor* iDescriptor, LADSPA_Handle iHandle)
      : fDescriptor(iDescriptor), fHandle(iHandle) {}
  ~TLADSPAInstance() override {
    // The activate, deactivate and cleanup entries are optional in LADSPA, hence the null tests.
    // An instance that was never activated is cleaned up without being deactivated.
    if (fActive && fDescriptor->deactivate) fDescriptor->deactivate(fHandle);
    if (fDescriptor->cleanup) fDescriptor->cleanup(fHandle);
  }
  void ConnectPort(uint32_t iPort, float* iData) override { fDescriptor->connect_port(fHandle, iPort, iData); }
  void Activate() override {
    if (fDescriptor->activate) fDescriptor->activate(fHandle);
    fActive = true;
  }
  void Run(uint32_t iFrames) override { fDescriptor->run(fHandle, iFrames); }

private:
  const LADSPA_Descriptor* fDescriptor;
  LADSPA_Handle fHandle;
  bool fActive = false;
};

}  // namespace

uint32_t LoadWADSPPlugin(const std::string& iPath) {
  auto& registry = LADSPARegistry();
  std::lock_guard lock(registry.Mutex);
  const std::string key = LowerCaseASCII(iPath);
  // One library serves one running object at a time. The lock is held until the entry is in the
  // map, so two starts with the same path cannot both pass this test.
  for (const auto& [handle, library] : registry.Libraries)
    if (library.Key == key) throw Exception("Plugin is already in use.");
  // A bare name would be looked for along the library path: only files count.
  if (iPath.find('/') == std::string::npos) throw EBassAudio("dlopen: \"" + iPath + "\" is no plugin file path");
  // RTLD_NOW resolves every function at load time, so a missing one fails the start here and not
  // in the middle of rendering.
  void* module = dlopen(iPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = dlerror();
    throw EBassAudio(std::string("dlopen: ") + (error ? error : "cannot load " + iPath));
  }
  auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(module, "ladspa_descriptor"));
  const LADSPA_Descriptor* descriptor = entry ? entry(0) : nullptr;
  // These three entries are called later without a null test, so a descriptor lacking one is
  // refused here.
  if (!descriptor || !descriptor->instantiate || !descriptor->connect_port || !descriptor->run) {
    dlclose(module);
    throw EBassAudio("ladspa_descriptor: " + iPath + " holds no LADSPA plugin");
  }
  // Counting starts at 1, which leaves 0 free to mean that no library is held.
  const uint32_t handle = ++registry.LastHandle;
  registry.Libraries[handle] = {key, module, descriptor};
  return handle;
}

namespace {

// iUnload false keeps the code mapped: instances of a plug-in that crashed
// are never freed and may still point into it.
void LADSPARelease(uint32_t iHandle, bool iUnload) {
  auto& registry = LADSPARegistry();
  std::lock_guard lock(registry.Mutex);
  auto it = registry.Libraries.find(iHandle);
  if (it == registry.Libraries.end()) throw Exception("ReleaseWADSPPlugin: Invalid handle");
  if (iUnload) dlclose(it->second.Module);
  registry.Libraries.erase(it);
}

}  // namespace

void ReleaseWADSPPlugin(uint32_t iHandle) { LADSPARelease(iHandle, true); }

void TBassWADSPPlugin::InstallEffect() {
  // The base method checks this too, but a plug-in that crashed must be refused before its library
  // is loaded again.
  PrepareStart();
  fHandle = LoadWADSPPlugin(fFilename);
  try {
    TPortDSPPlugin::InstallEffect();
  } catch (...) {
    // A start that fails keeps no library: another object may use it.
    LADSPARelease(fHandle, !HasCrashed());
    fHandle = 0;
    throw;
  }
}

void TBassWADSPPlugin::RemoveEffect() {
  // Freeing the instances runs library code, so it has to come before the release that may unmap
  // it.
  TPortDSPPlugin::RemoveEffect();
  if (fHandle) {
    const uint32_t handle = fHandle;
    // Cleared before the release, which throws on an unknown handle, so that the handle is never
    // released twice.
    fHandle = 0;
    LADSPARelease(handle, !HasCrashed());
  }
}

std::unique_ptr<TPortPluginRun> TBassWADSPPlugin::CreateRun() {
  const LADSPA_Descriptor* descriptor = LADSPADescriptorOf(fHandle);
  if (!descriptor) throw Exception("ReleaseWADSPPlugin: Invalid handle");
  const auto rate = static_cast<float>(fWorkerChannelInfo.freq);
  TPortPluginLayout layout;
  layout.PortCount = static_cast<uint32_t>(descriptor->PortCount);
  // The order of the ports fixes the parameter numbers: with audio on ports 0 and 2 and input
  // controls on 1 and 3, Param0 drives port 1 and Param1 port 3.
  for (uint32_t p = 0; p < layout.PortCount; ++p) {
    const LADSPA_PortDescriptor kind = descriptor->PortDescriptors[p];
    const bool input = LADSPA_IS_PORT_INPUT(kind);
    if (LADSPA_IS_PORT_AUDIO(kind)) {
      (input ? layout.AudioIn : layout.AudioOut).push_back(p);
    } else if (input) {
      const LADSPA_PortRangeHint& hint = descriptor->PortRangeHints[p];
      const float scale = LADSPA_IS_HINT_SAMPLE_RATE(hint.HintDescriptor) ? rate : 1.0f;
      TPortPluginControl control;
      control.Port = p;
      control.Name = descriptor->PortNames[p] ? descriptor->PortNames[p] : "";
      // NAN marks a side without a bound. Bounds hinted as relative to the sample rate are scaled:
      // 0.5 at 48000 Hz becomes 24000.
      control.Min = LADSPA_IS_HINT_BOUNDED_BELOW(hint.HintDescriptor) ? hint.LowerBound * scale : NAN;
      control.Max = LADSPA_IS_HINT_BOUNDED_ABOVE(hint.HintDescriptor) ? hint.UpperBound * scale : NAN;
      control.Default = LADSPADefault(hint, rate);
      layout.ControlIn.push_back(control);
    } else {
      layout.ControlOut.push_back(p);
    }
  }
  // The maker captures locals by reference, which holds because the constructor calls it before
  // returning and does not keep it. A null result makes the constructor throw.
  return std::make_unique<TPortPluginRun>(
      std::move(layout), fWorkerChannelCount,
      [&]() -> std::unique_ptr<TPortPluginInstance> {
        LADSPA_Handle instance = descriptor->instantiate(descriptor, fWorkerChannelInfo.freq);
        if (!instance) return nullptr;
        return std::make_unique<TLADSPAInstance>(descriptor, instance);
      },
      fFault);
}

std::string TBassWADSPPlugin::DoGetCaption() {
  // The folder is dropped: /opt/fx/amp.so shows as amp.so.
  return "Winamp DSP Plugin (" + std::filesystem::path(fFilename).filename().string() + ")";
}

}  // namespace skarvel
