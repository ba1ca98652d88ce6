/*
 * Turns each recorder action into a line of text for the instance's command router and gives the
 * recorder inputs their nodes in the record routing. DoExecute holds no link to a recorder: it
 * sends the remote ID and the action's word, so the two sides meet only in the router.
 */
#include "modules/AircheckRecorder/AircheckRecorderModule.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/AircheckRecorder/AircheckRecorder.h"

namespace skarvel {

IAircheckRecorderAction::~IAircheckRecorderAction() = default;

void TBaseAircheckRecorderAction::DescribeClass(TClassDescription& d) {
  d.Category("Aircheck Recorder");
  TFieldDeclarer<TBaseAircheckRecorderAction> f(d);
  f.String("RemoteID", &TBaseAircheckRecorderAction::fRemoteID, "AIRCHECK");
}

void TBaseAircheckRecorderAction::DoExecute(int, int) {
  GetActionCommandRouter(Instance())->ExecuteCommand(GetCommandText());
}

void TAircheckRecorderModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TAircheckRecorderOpenAction>(IAction::IID, 0);
  d.ProvidesClass<TAircheckRecorderResumeAction>(IAction::IID, 0);
  d.ProvidesClass<TAircheckRecorderPauseAction>(IAction::IID, 0);
  d.ProvidesClass<TAircheckRecorderCloseAction>(IAction::IID, 0);
}

void TAircheckRecorderModule::Initialize() {
  TModule::Initialize();
  auto routing = Instance().GetRecordRouting();
  // Without a record routing only the nodes are left out; the actions are described statically and
  // do not depend on it.
  if (!routing) return;
  // Starts at 1 because AircheckInputNodeID takes 1 to 8: n = 3 gives the node shown as "Aircheck
  // Input 3".
  for (int n = 1; n <= 8; ++n)
    routing->AddNode(AircheckInputNodeID(n), "", NOAUDIO_DEVICE_ID, "Aircheck\\Aircheck Input " + std::to_string(n), 6,
                     {});
}

}  // namespace skarvel
