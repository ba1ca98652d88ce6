#pragma once
// The process's one view of the installed LV2 plug-ins (through lilv), read
// from disk once, and the one URI map that every plug-in instance and every
// plug-in window is given: a URID means the same URI to an effect and to its
// UI. The plug-in host and the plug-in windows both stand on it.
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skarvel {

// A UI of an installed plug-in.
struct TLV2PluginUI {
  std::string PluginURI;
  std::string PluginName;
  std::string UIURI;
  std::string Type;    // the UI's class, e.g. LV2_UI__X11UI
  std::string Binary;  // the UI library's path; empty without a UI of the kinds asked for
  std::string Bundle;  // the UI bundle's folder, ending in '/'
  // The plug-in's control input ports in port order: the position is the
  // control's index in the plug-in form.
  std::vector<uint32_t> ControlPorts;
};

class TLV2World {
public:
  // Made, and the installed plug-ins read, at the first call.
  static TLV2World& Get();
  ~TLV2World();
  TLV2World(const TLV2World&) = delete;
  TLV2World& operator=(const TLV2World&) = delete;

  // iPlugin names the plug-in by URI or bundle folder (its first plug-in; a
  // bundle the world does not know yet is read then). The UI is the plug-in's
  // first of the earliest class in iTypes (UI class URIs); Binary stays empty
  // when the plug-in is not installed or has none of them.
  TLV2PluginUI FindUI(const std::string& iPlugin, const std::vector<std::string>& iTypes);
  TLV2PluginUI FindX11UI(const std::string& iPlugin);

  // The URI map, from any thread at any time.
  LV2_URID Map(const char* iUri);
  // nullptr for an ID never given out.
  const char* Unmap(LV2_URID iUrid);
  // The features that hand this map to a plug-in or a UI; they live as long
  // as the process.
  const LV2_Feature* MapFeature() const { return &fMapFeature; }
  const LV2_Feature* UnmapFeature() const { return &fUnmapFeature; }

  // The lilv side, for the host: every use of it holds Lilv().Mutex.
  struct TLilv;
  TLilv& Lilv() { return *fLilv; }

private:
  TLV2World();
  struct TURIDs;
  std::unique_ptr<TLilv> fLilv;
  std::unique_ptr<TURIDs> fURIDs;
  LV2_URID_Map fMap{};
  LV2_URID_Unmap fUnmap{};
  LV2_Feature fMapFeature{};
  LV2_Feature fUnmapFeature{};
};

}  // namespace skarvel
