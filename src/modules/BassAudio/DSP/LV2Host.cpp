/*
 * Hosts LV2 effects by finding a plug-in through lilv, sorting its ports into a layout and handing
 * TPortPluginRun a way to make instances. CreateRun does this under the lilv lock, while
 * TLV2Instance later passes the run's calls straight to the plug-in. One TLV2World serves the
 * whole process: it holds the lilv data and the URI map, each behind its own mutex. FindUI
 * searches the same world for a plug-in's window library. The effect also tells a screen object
 * its handle, at the start and when asked.
 */
#include "modules/BassAudio/DSP/LV2Host.h"

#include "modules/BassAudio/DSP/LV2World.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace skarvel {

// ---------------------------------------------------------------- the world

struct TLV2World::TLilv {
  // lilv is not thread-safe: control threads and the windows take turns.
  std::mutex Mutex;
  // The constructor fills the world and the nodes below once. The nodes serve as keys for the port
  // tests, so those tests need not build a URI node for each port.
  LilvWorld* World = nullptr;
  LilvNode* AudioPort = nullptr;
  LilvNode* ControlPort = nullptr;
  LilvNode* InputPort = nullptr;
  LilvNode* OutputPort = nullptr;
  LilvNode* ConnectionOptional = nullptr;
  LilvNode* SampleRate = nullptr;
  // The map and unmap features, for instantiate.
  const LV2_Feature* Features[3] = {};
  static bool Supports(const std::string& iFeature) { return iFeature == LV2_URID__map || iFeature == LV2_URID__unmap; }
};

// The URI map has a mutex apart from lilv's because a plug-in may call Map while it is being
// instantiated, when CreateRun holds the lilv mutex. With one shared mutex that call would block
// forever.
struct TLV2World::TURIDs {
  std::mutex Mutex;
  std::unordered_map<std::string, LV2_URID> Ids;
  std::deque<std::string> Uris;  // never moves a text: unmapped pointers stay valid
};

TLV2World& TLV2World::Get() {
  // Never freed: plug-ins and windows may still hold the map while the process ends.
  static TLV2World* world = new TLV2World();
  // The language runs the initialiser of a local static once, so threads that arrive together at
  // the first call wait for the same finished world.
  return *world;
}

TLV2World::TLV2World() : fLilv(std::make_unique<TLilv>()), fURIDs(std::make_unique<TURIDs>()) {
  TLilv& l = *fLilv;
  l.World = lilv_world_new();
  // Reads the data of the installed plug-ins, which takes time, and must come before a lookup can
  // find them.
  lilv_world_load_all(l.World);
  l.AudioPort = lilv_new_uri(l.World, LV2_CORE__AudioPort);
  l.ControlPort = lilv_new_uri(l.World, LV2_CORE__ControlPort);
  l.InputPort = lilv_new_uri(l.World, LV2_CORE__InputPort);
  l.OutputPort = lilv_new_uri(l.World, LV2_CORE__OutputPort);
  l.ConnectionOptional = lilv_new_uri(l.World, LV2_CORE__connectionOptional);
  l.SampleRate = lilv_new_uri(l.World, LV2_CORE__sampleRate);
  // C callbacks carry no object, so the handle is this world and the lambda casts it back. The
  // features below point at members of this object, which is why it must stay at one address.
  fMap = {this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<TLV2World*>(h)->Map(uri); }};
  fUnmap = {this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<TLV2World*>(h)->Unmap(id); }};
  fMapFeature = {LV2_URID__map, &fMap};
  fUnmapFeature = {LV2_URID__unmap, &fUnmap};
  l.Features[0] = &fMapFeature;
  // Features[2] stays null: LV2 reads the array up to a null entry.
  l.Features[1] = &fUnmapFeature;
}

// Defined here, not in the header, because unique_ptr needs the complete TLilv and TURIDs to
// destroy them.
TLV2World::~TLV2World() = default;

LV2_URID TLV2World::Map(const char* iUri) {
  // 0 is never a valid URID in LV2, so it can mean "no mapping".
  if (!iUri) return 0;
  std::lock_guard lock(fURIDs->Mutex);
  // IDs count from 1 in order of arrival: the first URI gets 1, the second 2. A known URI keeps
  // its entry and the number proposed here is dropped. Ids and Uris must grow together under the
  // lock, or Unmap would return the wrong text.
  auto [it, added] = fURIDs->Ids.emplace(iUri, static_cast<LV2_URID>(fURIDs->Uris.size() + 1));
  if (added) fURIDs->Uris.push_back(iUri);
  return it->second;
}

const char* TLV2World::Unmap(LV2_URID iUrid) {
  std::lock_guard lock(fURIDs->Mutex);
  // ID n is kept at index n - 1. With two URIs stored, 1 and 2 give their texts, while 0 and 3
  // give nullptr.
  return iUrid >= 1 && iUrid <= fURIDs->Uris.size() ? fURIDs->Uris[iUrid - 1].c_str() : nullptr;
}

namespace {

// Owns one lilv instance from construction on and frees it in the destructor.
class TLV2Instance final : public TPortPluginInstance {
public:
  explicit TLV2Instance(LilvInstance* iInstance) : fInstance(iInstance) {}
  ~TLV2Instance() override {
    // LV2 allows deactivate only after activate, so an instance that was connected but never
    // activated is just freed.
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

// Copies a node's text and frees the node, so pass only nodes the caller owns, such as the result
// of lilv_port_get_name. Nodes borrowed from lilv, such as a plug-in's URI or a port's symbol,
// must not come here. Null gives an empty text.
std::string LV2NodeText(LilvNode* iNode) {
  std::string text = iNode ? lilv_node_as_string(iNode) : "";
  lilv_node_free(iNode);
  return text;
}

// The first plug-in of a bundle the world knows.
const LilvPlugin* FirstPluginOfBundle(const LilvPlugins* iPlugins, const LilvNode* iBundle) {
  LILV_FOREACH(plugins, i, iPlugins) {
    const LilvPlugin* plugin = lilv_plugins_get(iPlugins, i);
    // The bundle URIs must match in full, including the final slash.
    if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), iBundle)) return plugin;
  }
  return nullptr;
}

// A URI, or a bundle folder: its first plug-in. A bundle is read only when
// the world does not know it yet. Under the world's lock.
const LilvPlugin* FindLV2Plugin(TLV2World::TLilv& iWorld, const std::string& iName) {
  const LilvPlugins* plugins = lilv_world_get_all_plugins(iWorld.World);
  std::error_code error;
  if (!iName.empty() && std::filesystem::is_directory(iName, error)) {
    std::string path = std::filesystem::absolute(iName, error).string();
    // A bundle URI ends in a slash. Without it neither the comparison nor the loading would take
    // the folder for the bundle: "/x/amp.lv2" has to become "/x/amp.lv2/".
    if (path.back() != '/') path += '/';
    LilvNode* bundle = lilv_new_file_uri(iWorld.World, nullptr, path.c_str());
    const LilvPlugin* found = FirstPluginOfBundle(plugins, bundle);
    if (!found) {
      lilv_world_load_bundle(iWorld.World, bundle);
      // The collection belongs to the world and gains the newly loaded bundle's plug-ins, so the
      // same pointer can be searched again.
      found = FirstPluginOfBundle(plugins, bundle);
    }
    lilv_node_free(bundle);
    return found;
  }
  if (iName.empty()) return nullptr;
  LilvNode* uri = lilv_new_uri(iWorld.World, iName.c_str());
  // lilv_new_uri gives null for a text that is no URI, such as a plain word without a colon; that
  // counts as not found.
  const LilvPlugin* plugin = uri ? lilv_plugins_get_by_uri(plugins, uri) : nullptr;
  lilv_node_free(uri);
  return plugin;
}

// A file URI's path; empty for none.
std::string LV2FilePath(const LilvNode* iUri) {
  if (!iUri) return {};
  // lilv allocates the path, so it is copied and then released with lilv_free. A URI that is not a
  // file URI gives null.
  char* path = lilv_file_uri_parse(lilv_node_as_uri(iUri), nullptr);
  if (!path) return {};
  std::string result = path;
  lilv_free(path);
  return result;
}

// Sorts the ports into audio and control lists by port index, keeping port order. The order of
// ControlIn matches ControlPorts in FindUI, since both take the control inputs from port 0
// upwards. Call it under the world's lock.
TPortPluginLayout LV2Layout(TLV2World::TLilv& iWorld, const LilvPlugin* iPlugin, float iRate) {
  TPortPluginLayout layout;
  layout.PortCount = lilv_plugin_get_num_ports(iPlugin);
  std::vector<float> mins(layout.PortCount), maxs(layout.PortCount), defaults(layout.PortCount);
  // lilv writes NaN where a port states no bound or default, which the choice of the default below
  // relies on.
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
      // At 48000 Hz a port with the sample rate property and bounds 0 and 0.5 gets 0 and 24000. A
      // missing bound stays NaN through the multiplication.
      control.Min = mins[p] * scale;
      control.Max = maxs[p] * scale;
      // Without a default: the lower bound when there is one, else 0.
      control.Default = !std::isnan(defaults[p]) ? defaults[p] * scale : !std::isnan(mins[p]) ? control.Min : 0.0f;
      layout.ControlIn.push_back(control);
    } else if (lilv_port_is_a(iPlugin, port, iWorld.ControlPort) && output) {
      layout.ControlOut.push_back(p);
    } else if (!lilv_port_has_property(iPlugin, port, iWorld.ConnectionOptional)) {
      // A port of another kind may stay unconnected only if the plug-in marks it optional.
      // Otherwise running it would use a port without a buffer, so the layout is refused.
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(iPlugin, port));
      throw EBassAudio("lilv_port_is_a: port \"" + symbol + "\" is of a kind this host cannot connect");
    }
  }
  return layout;
}

}  // namespace

// Fills in the plug-in's data even when no fitting UI exists, so callers tell the two cases apart
// by PluginURI and Binary. The strings are copies and stay valid after the lock is released.
TLV2PluginUI TLV2World::FindUI(const std::string& iPlugin, const std::vector<std::string>& iTypes) {
  TLV2PluginUI result;
  TLilv& l = *fLilv;
  std::lock_guard lock(l.Mutex);
  const LilvPlugin* plugin = FindLV2Plugin(l, iPlugin);
  if (!plugin) return result;
  result.PluginURI = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
  result.PluginName = LV2NodeText(lilv_plugin_get_name(plugin));
  for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    if (lilv_port_is_a(plugin, port, l.ControlPort) && lilv_port_is_a(plugin, port, l.InputPort))
      result.ControlPorts.push_back(p);
  }
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  // The class order outranks the plug-in's own UI order: for {A, B}, a UI of class A is taken even
  // if one of class B is listed before it.
  for (const std::string& type : iTypes) {
    LilvNode* typeNode = lilv_new_uri(l.World, type.c_str());
    LILV_FOREACH(uis, i, uis) {
      const LilvUI* ui = lilv_uis_get(uis, i);
      if (!typeNode || !lilv_ui_is_a(ui, typeNode)) continue;
      const std::string binary = LV2FilePath(lilv_ui_get_binary_uri(ui));
      std::string bundle = LV2FilePath(lilv_ui_get_bundle_uri(ui));
      // A UI without local paths for both library and folder cannot be loaded from disk, so the
      // search goes on.
      if (binary.empty() || bundle.empty()) continue;
      if (bundle.back() != '/') bundle += '/';
      result.UIURI = lilv_node_as_uri(lilv_ui_get_uri(ui));
      result.Type = type;
      result.Binary = binary;
      result.Bundle = bundle;
      break;
    }
    lilv_node_free(typeNode);
    if (!result.Binary.empty()) break;
  }
  // The caller owns the collection. It can go now because the result holds copies only.
  lilv_uis_free(uis);
  return result;
}

TLV2PluginUI TLV2World::FindX11UI(const std::string& iPlugin) { return FindUI(iPlugin, {LV2_UI__X11UI}); }

void TBassVSTPlugin::DescribeClass(TClassDescription& d) {
  d.ClassID("VST").Description("VST Plugin");
  TFieldDeclarer<TBassVSTPlugin> f(d);
  // Kept for the screen object that shows the plug-in's editor.
  f.String("ScreenObjectRemoteID", &TBassVSTPlugin::fScreenObjectRemoteID, "");
}

// Builds the run for the current "Filename". The lock covers lookup, layout, instantiation and
// name, since all of them use lilv, and it is released when an error is thrown too.
std::unique_ptr<TPortPluginRun> TBassVSTPlugin::CreateRun() {
  TLV2World::TLilv& world = TLV2World::Get().Lilv();
  std::lock_guard lock(world.Mutex);
  const LilvPlugin* plugin = FindLV2Plugin(world, fFilename);
  if (!plugin) throw EBassAudio("lilv_plugins_get_by_uri: no LV2 plugin \"" + fFilename + "\" is installed");
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::string missing;
  // Collects each unsupported feature before failing, so that one message names them all. The
  // nodes are freed before the throw.
  LILV_FOREACH(nodes, i, required) {
    const std::string feature = lilv_node_as_string(lilv_nodes_get(required, i));
    if (!world.Supports(feature)) missing += (missing.empty() ? "" : ", ") + feature;
  }
  lilv_nodes_free(required);
  if (!missing.empty()) throw EBassAudio("lilv_plugin_instantiate: the plugin needs " + missing);

  const double rate = fWorkerChannelInfo.freq;
  TPortPluginLayout layout = LV2Layout(world, plugin, static_cast<float>(rate));
  // The callback makes one new instance per call and returns null when the plug-in refuses. It
  // captures locals by reference, so it must not be kept beyond this function.
  auto run = std::make_unique<TPortPluginRun>(std::move(layout), fWorkerChannelCount,
                                              [&]() -> std::unique_ptr<TPortPluginInstance> {
                                                LilvInstance* instance =
                                                    lilv_plugin_instantiate(plugin, rate, world.Features);
                                                if (!instance) return nullptr;
                                                return std::make_unique<TLV2Instance>(instance);
                                              },
                                              fFault);
  // Set only once the run exists, so a failed start leaves the name as it was.
  fProductName = LV2NodeText(lilv_plugin_get_name(plugin));
  return run;
}

std::string TBassVSTPlugin::DoGetCaption() { return fRun ? fProductName : fFilename; }

void TBassVSTPlugin::InstallEffect() {
  // The base class goes first because AnnounceLoaded says nothing while fDSP is 0.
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
  // Guards the reading of both the remote ID and the handle that goes into the answer.
  TReadScope read(*this);
  if (iMessage.DataAt(0).AsString() == fScreenObjectRemoteID) AnnounceLoaded();
}

void TBassVSTPlugin::AnnounceLoaded() {
  // Without an ID there is nobody to tell. This also ends a query with an empty ID, which would
  // equal an empty fScreenObjectRemoteID above.
  if (fScreenObjectRemoteID.empty() || !fDSP) return;
  NotifyObserversData(MSG_VSTPLUGIN_LOADED,
                      MakeVariantArray({TVariant(fScreenObjectRemoteID), TVariant(static_cast<int64_t>(fDSP))}));
}

}  // namespace skarvel
