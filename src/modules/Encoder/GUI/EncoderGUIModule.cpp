/*
 * Registers the encoder's settings dialogs, configuration page and status windows with the module
 * system. The code only pairs interface IDs with adapters in the module description and opens no
 * window itself.
 */
#include "modules/Encoder/GUI/EncoderGUIModule.h"

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseConfigPage.h"
#include "modules/Encoder/GUI/EncoderConfigPage.h"
#include "GUI/Framework/HelperWindow.h"
#include "modules/Encoder/GUI/EncoderConnectionConfigForms.h"
#include "modules/Encoder/GUI/EncoderStatusWindow.h"

namespace skarvel {

void TEncoderGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // The dialogs up to the status window's settings share one interface ID, so that ID alone does
  // not tell them apart; the object type is declared in each connection form's DescribeForm. The
  // intermediate base forms are left out, as they serve only as parents of the registered ones.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TShoutcastEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TIcecastEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TInternalServerEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAircheckEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLocalAudioEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TARAICYPEncoderConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEncoderStatusToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TEncoderConfigPageForm>, 131);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TEncoderStatusToolWindowForm>, 0);
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TEncoderStatusHelperWindowForm>, 0);
}

}  // namespace skarvel
