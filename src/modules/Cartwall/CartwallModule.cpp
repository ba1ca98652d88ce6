#include "modules/Cartwall/CartwallModule.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/Cartwall/CartwallControl.h"
#include "modules/Cartwall/CartwallItems.h"

namespace skarvel {

namespace {

// The voice-tracking cartwall's module interface; no such module is built
// yet, so the voice-tracking nodes appear once one registers under it.
constexpr TGUID kCartwallVTModuleIID = "{6F3B2C1D-9E4A-4B57-8C21-0D5E7A9B3F64}"_guid;

}  // namespace

void TCartwallModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TCartwallTrigger>(ICartwallTrigger::IID, 0);
  d.ProvidesClass<TAudioCartwallItem>(ICartwallItem::IID, 0);
  d.ProvidesClass<TCartwallControl>(ICartwallControl::IID, 0);
}

void TCartwallModule::Initialize() {
  TModule::Initialize();
  // The forms with arguments that the template list does not offer, so that
  // the controller knows them too.
  if (auto* instance = dynamic_cast<TInstanceData*>(&Instance()))
    if (auto controller = instance->RemoteController())
      controller->GetVocabulary().AddServer("CartwallArguments", [](TCommandVerbs& oVerbs) {
        for (const char* verb : {"CARTWALL PAGE", "CARTWALL COLUMN"}) oVerbs.push_back({verb, true, false});
        for (int n = 1; n <= 32 * 32; ++n) {
          oVerbs.push_back({"CARTWALL " + std::to_string(n) + " VOLUME", true, false});
          oVerbs.push_back({"CARTWALL " + std::to_string(n) + " LOAD", true, false});
        }
      });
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

IStringsPtr TCartwallModule::GetCommandList() {
  IStringsPtr result = TModule::GetCommandList();
  for (const char* command :
       {"CARTWALL MODE ON AIR", "CARTWALL MODE OFF AIR", "CARTWALL MODE PFL", "CARTWALL MODE ON AIR IF OFF AIR",
        "CARTWALL MODE ON AIR IF PFL", "CARTWALL MODE OFF AIR IF ON AIR", "CARTWALL MODE OFF AIR IF PFL",
        "CARTWALL MODE PFL IF ON AIR", "CARTWALL MODE PFL IF OFF AIR", "CARTWALL MODE TOGGLE ON AIR/OFF AIR",
        "CARTWALL MODE TOGGLE ON AIR/PFL", "CARTWALL MODE TOGGLE OFF AIR/PFL", "CARTWALL NEXT", "CARTWALL STOP ALL",
        "CARTWALL FADEOUT ALL", "CARTWALL NEXT PAGE", "CARTWALL PREVIOUS PAGE", "CARTWALL SHOW", "CARTWALL HIDE",
        "CARTWALL SHOW/HIDE"})
    result->Add(command);
  for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS) {
    result->Add("CARTWALL ALL " + CartwallItemCommandToString(command));
    result->Add("CARTWALL SELECTED " + CartwallItemCommandToString(command));
  }
  for (const char* command :
       {"CARTWALL SELECTED EXTRAPFL ON", "CARTWALL SELECTED EXTRAPFL OFF", "CARTWALL SELECTED EXTRAPFL ON/OFF"})
    result->Add(command);
  int players = 0;
  if (auto* instance = dynamic_cast<TInstanceData*>(&Instance())) players = instance->GetPlayoutConfig().CartPlayerCount;
  for (int n = 1; n <= players; ++n) {
    const std::string prefix = "CARTWALL " + std::to_string(n) + " ";
    for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS)
      result->Add(prefix + CartwallItemCommandToString(command));
    for (const char* tail : {"VOLUME", "EXTRAPFL ON", "EXTRAPFL OFF", "EXTRAPFL ON/OFF"}) result->Add(prefix + tail);
  }
  return result;
}

}  // namespace skarvel
