/*
 * Registers the recorder's windows as adapters: one helper window and three configuration dialogs,
 * listed under the two adapter interfaces they serve. The module is marked hidden and adds no
 * state or recording logic of its own.
 */
#include "modules/FileRecorder/GUI/FileRecorderGUIModule.h"

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/HelperWindow.h"
#include "modules/FileRecorder/GUI/FileRecorderWindows.h"

namespace skarvel {

void TFileRecorderGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TFileRecorderHelperWindowForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TFileRecorderStartActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TFileRecorderStopActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TFileRecorderTaskConfigConfigForm>, 0);
}

}  // namespace skarvel
