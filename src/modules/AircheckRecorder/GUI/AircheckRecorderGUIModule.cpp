/*
 * Registers the adapters by which the tool window, its settings dialog and the actions' dialog are
 * found through their interfaces; no window is created here.
 */
#include "modules/AircheckRecorder/GUI/AircheckRecorderGUIModule.h"

#include "GUI/Config/BaseConfigForm.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderWindow.h"

namespace skarvel {

void TAircheckRecorderGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TAircheckRecorderToolWindowForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAircheckRecorderToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseAircheckRecorderActionConfigForm>, 0);
}

}  // namespace skarvel
