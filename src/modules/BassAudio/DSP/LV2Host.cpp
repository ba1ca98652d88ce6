#include "modules/BassAudio/DSP/LV2Host.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace skarvel {

namespace {

// The process's view of the installed LV2 plug-ins, read once. lilv is not
// thread-safe: every use of the world holds its lock (control threads only).
class TLV2World {
public:
  static TLV2World& Get() {
    static TLV2World world;
    return world;
  }
  std::mutex Mutex;
  LilvWorld* World = nullptr;
  LilvNode* AudioPort = nullptr;
  LilvNode* ControlPort = nullptr;
  LilvNode* InputPort = nullptr;
  LilvNode* OutputPort = nullptr;
  LilvNode* ConnectionOptional = nullptr;
  LilvNode* SampleRate = nullptr;
  const LV2_Feature* const* Features() const { return fFeatures; }
  bool Supports(const std::string& iFeature) const {
    return iFeature == LV2_URID__map || iFeature == LV2_URID__unmap;
  }

private:
  TLV2World() {
    World = lilv_world_new();
    lilv_world_load_all(World);
    AudioPort = lilv_new_uri(World, LV2_CORE__AudioPort);
    ControlPort = lilv_new_uri(World, LV2_CORE__ControlPort);
    InputPort = lilv_new_uri(World, LV2_CORE__InputPort);
    OutputPort = lilv_new_uri(World, LV2_CORE__OutputPort);
    ConnectionOptional = lilv_new_uri(World, LV2_CORE__connectionOptional);
    SampleRate = lilv_new_uri(World, LV2_CORE__sampleRate);
    fMap.handle = this;
    fMap.map = &Map;
    fUnmap.handle = this;
    fUnmap.unmap = &Unmap;
    fMapFeature = {LV2_URID__map, &fMap};
    fUnmapFeature = {LV2_URID__unmap, &fUnmap};
    fFeatures[0] = &fMapFeature;
    fFeatures[1] = &fUnmapFeature;
    fFeatures[2] = nullptr;
  }
  // Plug-ins may map from any thread, at any time.
  static LV2_URID Map(LV2_URID_Map_Handle iHandle, const char* iUri) {
    auto& self = *static_cast<TLV2World*>(iHandle);
    std::lock_guard lock(self.fUridMutex);
    auto [it, added] = self.fUrids.emplace(iUri, static_cast<LV2_URID>(self.fUris.size() + 1));
    if (added) self.fUris.push_back(iUri);
    return it->second;
  }
  static const char* Unmap(LV2_URID_Unmap_Handle iHandle, LV2_URID iUrid) {
    auto& self = *static_cast<TLV2World*>(iHandle);
    std::lock_guard lock(self.fUridMutex);
    return iUrid >= 1 && iUrid <= self.fUris.size() ? self.fUris[iUrid - 1].c_str() : nullptr;
  }

  std::mutex fUridMutex;
  std::unordered_map<std::string, LV2_URID> fUrids;
  std::deque<std::string> fUris;  // never moves a text: unmapped pointers stay valid
  LV2_URID_Map fMap{};
  LV2_URID_Unmap fUnmap{};
  LV2_Feature fMapFeature{}, fUnmapFeature{};
  const LV2_Feature* fFeatures[3] = {};
};

class TLV2Instance final : public TPortPluginInstance {
public:
  explicit TLV2Instance(LilvInstance* iInstance) : fInstance(iInstance) {}
  ~TLV2Instance() override {
    if (fActive) lilv_instance_deactivate(fInstance);
    lilv_instance_free(fInstance);
  }
  void ConnectPort(uint32_t iPort, float* iData) override { lilv_instance_connect_port(fInstance, iPort, iData); }
  void Activate() override {
    lilv_instance_activate(fInstance);
    fActive = true;
  }
  void Run(uint32_t iFrames) override { lilv_instance_run(fInstance, iFrames); }

private:
  LilvInstance* fInstance;
  bool fActive = false;
};

std::string LV2NodeText(LilvNode* iNode) {
  std::string text = iNode ? lilv_node_as_string(iNode) : "";
  lilv_node_free(iNode);
  return text;
}

// A URI, or a bundle folder: its first plug-in. Under the world's lock.
const LilvPlugin* FindLV2Plugin(TLV2World& iWorld, const std::string& iName) {
  const LilvPlugins* plugins = lilv_world_get_all_plugins(iWorld.World);
  std::error_code error;
  if (!iName.empty() && std::filesystem::is_directory(iName, error)) {
    std::string path = std::filesystem::absolute(iName, error).string();
    if (path.back() != '/') path += '/';
    LilvNode* bundle = lilv_new_file_uri(iWorld.World, nullptr, path.c_str());
    lilv_world_load_bundle(iWorld.World, bundle);
    const LilvPlugin* found = nullptr;
    LILV_FOREACH(plugins, i, plugins) {
      const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
      if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundle)) {
        found = plugin;
        break;
      }
    }
    lilv_node_free(bundle);
    return found;
  }
  if (iName.empty()) return nullptr;
  LilvNode* uri = lilv_new_uri(iWorld.World, iName.c_str());
  const LilvPlugin* plugin = uri ? lilv_plugins_get_by_uri(plugins, uri) : nullptr;
  lilv_node_free(uri);
  return plugin;
}

TPortPluginLayout LV2Layout(TLV2World& iWorld, const LilvPlugin* iPlugin, float iRate) {
  TPortPluginLayout layout;
  layout.PortCount = lilv_plugin_get_num_ports(iPlugin);
  std::vector<float> mins(layout.PortCount), maxs(layout.PortCount), defaults(layout.PortCount);
  lilv_plugin_get_port_ranges_float(iPlugin, mins.data(), maxs.data(), defaults.data());
  for (uint32_t p = 0; p < layout.PortCount; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(iPlugin, p);
    const bool input = lilv_port_is_a(iPlugin, port, iWorld.InputPort);
    const bool output = lilv_port_is_a(iPlugin, port, iWorld.OutputPort);
    if (lilv_port_is_a(iPlugin, port, iWorld.AudioPort) && (input || output)) {
      (input ? layout.AudioIn : layout.AudioOut).push_back(p);
    } else if (lilv_port_is_a(iPlugin, port, iWorld.ControlPort) && input) {
      TPortPluginControl control;
      control.Port = p;
      control.Name = LV2NodeText(lilv_port_get_name(iPlugin, port));
      // Values in Hz whose bounds are given as shares of the rate.
      const float scale = lilv_port_has_property(iPlugin, port, iWorld.SampleRate) ? iRate : 1.0f;
      control.Min = mins[p] * scale;
      control.Max = maxs[p] * scale;
      // Without a default: the lower bound when there is one, else 0.
      control.Default = !std::isnan(defaults[p]) ? defaults[p] * scale : !std::isnan(mins[p]) ? control.Min : 0.0f;
      layout.ControlIn.push_back(control);
    } else if (lilv_port_is_a(iPlugin, port, iWorld.ControlPort) && output) {
      layout.ControlOut.push_back(p);
    } else if (!lilv_port_has_property(iPlugin, port, iWorld.ConnectionOptional)) {
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(iPlugin, port));
      throw EBassAudio("lilv_port_is_a: port \"" + symbol + "\" is of a kind this host cannot connect");
    }
  }
  return layout;
}

}  // namespace

void TBassVSTPlugin::DescribeClass(TClassDescription& d) {
  d.ClassID("VST").Description("VST Plugin");
  TFieldDeclarer<TBassVSTPlugin> f(d);
  // Kept for the screen object that shows the plug-in's editor.
  f.String("ScreenObjectRemoteID", &TBassVSTPlugin::fScreenObjectRemoteID, "");
}

std::unique_ptr<TPortPluginRun> TBassVSTPlugin::CreateRun() {
  auto& world = TLV2World::Get();
  std::lock_guard lock(world.Mutex);
  const LilvPlugin* plugin = FindLV2Plugin(world, fFilename);
  if (!plugin) throw EBassAudio("lilv_plugins_get_by_uri: no LV2 plugin \"" + fFilename + "\" is installed");
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::string missing;
  LILV_FOREACH(nodes, i, required) {
    const std::string feature = lilv_node_as_string(lilv_nodes_get(required, i));
    if (!world.Supports(feature)) missing += (missing.empty() ? "" : ", ") + feature;
  }
  lilv_nodes_free(required);
  if (!missing.empty()) throw EBassAudio("lilv_plugin_instantiate: the plugin needs " + missing);

  const double rate = fWorkerChannelInfo.freq;
  TPortPluginLayout layout = LV2Layout(world, plugin, static_cast<float>(rate));
  auto run = std::make_unique<TPortPluginRun>(std::move(layout), fWorkerChannelCount,
                                              [&]() -> std::unique_ptr<TPortPluginInstance> {
                                                LilvInstance* instance =
                                                    lilv_plugin_instantiate(plugin, rate, world.Features());
                                                if (!instance) return nullptr;
                                                return std::make_unique<TLV2Instance>(instance);
                                              },
                                              fFault);
  fProductName = LV2NodeText(lilv_plugin_get_name(plugin));
  return run;
}

std::string TBassVSTPlugin::DoGetCaption() { return fRun ? fProductName : fFilename; }

void TBassVSTPlugin::InstallEffect() {
  TPortDSPPlugin::InstallEffect();
  AnnounceLoaded();
}

void TBassVSTPlugin::AfterMessageQueueCreated() {
  TPortDSPPlugin::AfterMessageQueueCreated();
  MessageQueue()->SubscribeToMessage(MSG_VSTPLUGIN_QUERY);
}

void TBassVSTPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TPortDSPPlugin::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_VSTPLUGIN_QUERY) return;
  TReadScope read(*this);
  if (iMessage.DataAt(0).AsString() == fScreenObjectRemoteID) AnnounceLoaded();
}

void TBassVSTPlugin::AnnounceLoaded() {
  if (fScreenObjectRemoteID.empty() || !fDSP) return;
  NotifyObserversData(MSG_VSTPLUGIN_LOADED,
                      MakeVariantArray({TVariant(fScreenObjectRemoteID), TVariant(static_cast<int64_t>(fDSP))}));
}

}  // namespace skarvel
