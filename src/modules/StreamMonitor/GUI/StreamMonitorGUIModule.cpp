#include "modules/StreamMonitor/GUI/StreamMonitorGUIModule.h"

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseConfigPage.h"
#include "modules/StreamMonitor/GUI/StreamMonitorWindows.h"

namespace skarvel {

void TStreamMonitorGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMonitoredStreamConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TStreamMonitorConfigPageForm>, 78);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TStreamMonitorToolWindowForm>, 0);
}

}  // namespace skarvel
