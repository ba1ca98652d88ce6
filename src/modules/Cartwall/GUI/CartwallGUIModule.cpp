#include "modules/Cartwall/GUI/CartwallGUIModule.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"

namespace skarvel {

void TCartwallGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseCartwallItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAudioCartwallItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TCartwallTriggerConfigForm>, 0);
}

void TCartwallGUIModule::Initialize() {
  TModule::Initialize();
  int count = 3;
  if (IConfigurationPtr config = Instance().GetConfig())
    count = std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountX", 3), 1, 32) *
            std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountY", 1), 1, 32);
  DeclareCommands(TCartwallForm::CommandSet(count));
}

}  // namespace skarvel
