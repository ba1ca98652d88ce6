/*
 * Registers the classes the module offers, each under the ID of the interface it is provided for:
 * two remotes, two script plug-ins and eight actions.
 */
#include "modules/SAS/SASModule.h"

#include "modules/SAS/SASActions.h"
#include "modules/SAS/SASScriptPlugin.h"
#include "modules/SAS/SASTransports.h"

namespace skarvel {

void TSASModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TSerialSASRemote>(IRemote::IID, 0);
  d.ProvidesClass<TIPSASRemote>(IRemote::IID, 0);
  d.ProvidesClass<TSASScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TSASNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
  // The eight actions share IAction::IID, so that ID alone does not tell them apart; the same
  // holds for the two remotes.
  d.ProvidesClass<TSASSetFaderLevelAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetFaderInputGainAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetPFLOnAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetPFLOffAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetFaderStartOnAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetFaderStartOffAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetGPIOnAction>(IAction::IID, 0);
  d.ProvidesClass<TSASSetGPIOffAction>(IAction::IID, 0);
}

}  // namespace skarvel
