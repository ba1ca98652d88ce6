/*
 * Tells the module system which classes the two DHD modules offer and under which interface each
 * is listed. Remotes, log output, script plug-ins and actions are listed under general interfaces,
 * not DHD ones, so code that looks for any remote or any action can find them.
 */
#include "modules/DHD/DHDModule.h"

#include "modules/DHD/DHDActions.h"
#include "modules/DHD/DHDControlAPIRemote.h"
#include "modules/DHD/DHDRESTLogInterface.h"
#include "modules/DHD/DHDRemote.h"
#include "modules/DHD/DHDScriptPlugin.h"
#include "modules/DHD/RM2200DRemote.h"

namespace skarvel {

void TDHDModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TDHDRemote>(IRemote::IID, 0);
  d.ProvidesClass<TRM2200DRemote>(IRemote::IID, 0);
  d.ProvidesClass<TDHDControlAPIRemote>(IRemote::IID, 0);
  d.ProvidesClass<TDHDRESTLogInterface>(ILogInterface::IID, 0);
  d.ProvidesClass<TDHDScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TDHDNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

void TDHDActionsModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TDHDSetPFLAction>(IAction::IID, 0);
  d.ProvidesClass<TDHDSetAllPFLOffAction>(IAction::IID, 0);
  d.ProvidesClass<TDHDSetFaderOnAction>(IAction::IID, 0);
  d.ProvidesClass<TDHDSetLogicAction>(IAction::IID, 0);
}

}  // namespace skarvel
