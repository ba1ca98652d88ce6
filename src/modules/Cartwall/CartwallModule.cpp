#include "modules/Cartwall/CartwallModule.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/Cartwall/CartwallControl.h"
#include "modules/Cartwall/CartwallItems.h"

namespace skarvel {

namespace {

// IVTCartwallModule (modules/VoiceTracking/api): with that module loaded, the
// carts have the outputs they play on while the voice-track recorder holds
// the cartwall. The cartwall does not link voice tracking, so the identifier
// is repeated here; the voice tracking tests play carts through these outputs.
constexpr TGUID kCartwallVTModuleIID = "{A7C2E915-5D3B-4B8F-9E04-6F81C3D2B7A0}"_guid;

}  // namespace

void TCartwallModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TCartwallTrigger>(ICartwallTrigger::IID, 0);
  d.ProvidesClass<TAudioCartwallItem>(ICartwallItem::IID, 0);
  d.ProvidesClass<TCartwallControl>(ICartwallControl::IID, 0);
}

void TCartwallModule::Initialize() {
  TModule::Initialize();
  // The commands of the configured grid, which the module's command list
  // offers; the cartwall control serves them while the playout runs.
  int players = 0;
  if (auto layout = Instance().GetService<IPlayoutLayout>()) players = layout->GetPlayoutConfig().CartPlayerCount;
  DeclareCommands(TCartwallControl::CommandSet(players));
  int count = 3;
  if (IConfigurationPtr config = Instance().GetConfig())
    count = std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountX", 3), 1, 32) *
            std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountY", 1), 1, 32);
  RecreateDeviceConfig(count);
}

void TCartwallModule::RecreateDeviceConfig(int iPlayerCount) {
  IPlaybackAudioRoutingPtr routing = Instance().GetPlaybackRouting();
  if (!routing) return;
  routing->DeleteNodesByPrefix("Cartwall");
  auto add = [&](const std::string& iID, const std::string& iDefault, const std::string& iPath, int iPriority,
                 TPlaybackRoutingNodeClass iClass) { routing->AddNode(iID, iDefault, "", iPath, iPriority, iClass, {}); };
  add("Cartwall_OnAir", "Default", "Cartwall\\ON AIR device", 2, ncPlayback);
  add("Cartwall_PFL", "Cartwall_OnAir", "Cartwall\\PFL device", 2, ncPFL);
  for (int n = 1; n <= iPlayerCount; ++n) {
    const std::string id = "Cartwall_" + std::to_string(n), path = "Cartwall\\Player " + std::to_string(n);
    add(id + "_OnAir", "Cartwall_OnAir", path + "\\ON AIR device", 2, ncPlayback);
    add(id + "_PFL", "Cartwall_PFL", path + "\\PFL device", 2, ncPFL);
  }
  add("Cartwall_0_OnAir", "Cartwall_OnAir", "Cartwall\\Player without number\\ON AIR device", 2, ncPlayback);
  add("Cartwall_0_PFL", "Cartwall_PFL", "Cartwall\\Player without number\\PFL device", 2, ncPFL);
  IModuleListPtr modules = Instance().GetModules();
  if (!modules || !modules->Find(kCartwallVTModuleIID, false)) return;
  add("Cartwall_VT", "Default", "Voice Tracking\\Cartwall", 8, ncPlayback);
  for (int n = 1; n <= iPlayerCount; ++n)
    add("Cartwall_" + std::to_string(n) + "_VT", "Cartwall_VT", "Voice Tracking\\Cartwall\\Player " + std::to_string(n),
        8, ncPlayback);
  add("Cartwall_0_VT", "Cartwall_VT", "Voice Tracking\\Cartwall\\Player without number", 8, ncPlayback);
}

}  // namespace skarvel
