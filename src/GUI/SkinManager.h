#pragma once
// The skin manager of a running instance: turns colour settings into screen
// colours for the current mode and hands out a skin's sections. It belongs
// to the GUI's core module, so only programs with windows have one.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/ColorConfig.h"

namespace skarvel {

class IInstanceData;
class TBaseInstanceForm;

class ISkinManager : public ISkinColors {
public:
  // A new list with the values of the skin's section (empty when it has none).
  virtual IConfigValuesPtr GetSectionValues(const std::string& iSection) = 0;
};
using ISkinManagerPtr = std::shared_ptr<ISkinManager>;

class ICoreGUIModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{7F4C2B19-D3A6-4E58-91B0-6A2E8C5D1F37}"_guid;
  // None in a module that manages no skin.
  virtual ISkinManagerPtr GetSkinManager() = 0;
};
SKARVEL_REGISTER_INTERFACE(ICoreGUIModule);

// A skin held in memory: a colour table, the mode and named sections. A
// change of mode or colours is told to the instance's windows.
class TSkinManager final : public ISkinManager {
public:
  explicit TSkinManager(IInstanceData* iInstance = nullptr) : fInstance(iInstance) {}
  TColor GetEffectiveColor(const TColorConfig& iConfig) override;
  TColorPair GetEffectiveColors(const TColorConfig& iConfig) override;
  std::vector<std::string> GetCustomColors() override;
  IConfigValuesPtr GetSectionValues(const std::string& iSection) override;
  void SetMode(TSkinMode iMode);
  void SetTable(const TSkinColorTable& iTable);
  void SetSection(const std::string& iSection, const IConfigValuesPtr& iValues);

private:
  IInstanceData* fInstance;
  std::mutex fMutex;
  TSkinPalette fPalette;
  std::map<std::string, IConfigValuesPtr> fSections;
};

// Tells every window that follows the skin that it changed (MSG_SKIN_CHANGE).
void BroadcastSkinChange(IInstanceData& iInstance);
// From now on the window loads its skin again, on the GUI thread, whenever it changes.
void FollowSkinChanges(TBaseInstanceForm& iForm);

// The skin manager of the instance's core GUI module; "Module not found"
// when the instance runs without it.
ISkinManagerPtr GetInstanceSkinManager(IInstanceData& iInstance);
// The section's values, or an empty list when the module has no skin manager.
IConfigValuesPtr GetSkinSectionValues(IInstanceData& iInstance, const std::string& iSection);

}  // namespace skarvel
