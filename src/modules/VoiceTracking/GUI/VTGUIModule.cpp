#include "modules/VoiceTracking/GUI/VTGUIModule.h"

#include "GUI/Config/BaseConfigPage.h"
#include "modules/VoiceTracking/GUI/VTConfigPage.h"

namespace skarvel {

void TVTGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TVTConfigPageForm>, 80);
}

}  // namespace skarvel
