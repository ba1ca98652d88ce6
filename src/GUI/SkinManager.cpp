#include "GUI/SkinManager.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Instance/core/BaseInstanceForm.h"

namespace skarvel {

TColor TSkinManager::GetEffectiveColor(const TColorConfig& iConfig) {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetEffectiveColor(iConfig);
}

TColorPair TSkinManager::GetEffectiveColors(const TColorConfig& iConfig) {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetEffectiveColors(iConfig);
}

std::vector<std::string> TSkinManager::GetCustomColors() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetCustomColors();
}

IConfigValuesPtr TSkinManager::GetSectionValues(const std::string& iSection) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto found = fSections.find(iSection);
  // A copy: callers may change what they get.
  return found == fSections.end() ? TConfigStringList::Create() : TConfigStringList::Create(found->second);
}

void TSkinManager::SetMode(TSkinMode iMode) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fPalette.Mode = iMode;
  }
  if (fInstance) BroadcastSkinChange(*fInstance);
}

void TSkinManager::SetTable(const TSkinColorTable& iTable) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fPalette.Table = iTable;
  }
  if (fInstance) BroadcastSkinChange(*fInstance);
}

void TSkinManager::SetSection(const std::string& iSection, const IConfigValuesPtr& iValues) {
  std::lock_guard<std::mutex> guard(fMutex);
  fSections[iSection] = TConfigStringList::Create(iValues);
}

void BroadcastSkinChange(IInstanceData& iInstance) {
  iInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_SKIN_CHANGE));
}

void FollowSkinChanges(TBaseInstanceForm& iForm) {
  if (TMessageQueue* queue = iForm.MessageQueue()) queue->SubscribeToMessage(MSG_SKIN_CHANGE);
}

ISkinManagerPtr GetInstanceSkinManager(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, true));
  if (!module) throw Exception("Module not found");
  return module->GetSkinManager();
}

IConfigValuesPtr GetSkinSectionValues(IInstanceData& iInstance, const std::string& iSection) {
  ISkinManagerPtr skin = GetInstanceSkinManager(iInstance);
  return skin ? skin->GetSectionValues(iSection) : TConfigStringList::Create();
}

}  // namespace skarvel
