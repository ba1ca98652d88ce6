#include "modules/REST/RESTModule.h"

#include <memory>
#include <string>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"
#include "Instance/services/LogInterface.h"
#include "modules/REST/CoreRESTPlugins.h"
#include "modules/REST/PlaylistRESTPlugin.h"
#include "modules/REST/RESTClient.h"
#include "modules/REST/RESTLogInterface.h"
#include "modules/REST/RESTRemote.h"
#include "modules/REST/RESTScriptPlugin.h"

namespace skarvel {

void TRESTModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TRESTRemote>(IRemote::IID, 0);
  d.ProvidesClass<TRESTLogInterface>(ILogInterface::IID, 0);
  // The plug-ins in the order the remote asks them.
  d.ProvidesClass<TPlaylistReadRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TItemLoggerRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TExecuteCommandRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TGeneralReadRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TRESTScriptPlugin>(IScriptPlugin::IID, 0);
}

void TRESTActionsModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TRESTExecuteCommandAction>(IAction::IID, 0);
}

void TRESTModule::Initialize() {
  TModule::Initialize();
  TCommandSetBuilder<TRESTModule> set("RPC");
  set.Verb("RPC", TCommandShape::Pattern(R"((\S+)\s+(.*))", "<base URL> <command>", false),
           [](TRESTModule& iModule, const TCommandCall& iCall) {
             // The request went out as the command was prepared; this is what it came to.
             auto failure = std::static_pointer_cast<std::string>(iCall.Prepared);
             if (!failure || failure->empty()) return;
             if (auto log = iModule.Instance().GetSystemLog()) log->Log(lcError, *failure);
             if (iCall.Outcome) iCall.Outcome->Fail(*failure);
           })
      // The other server answers once its commands are done: the wait is the
      // router's preparation's, so that no queue stops meanwhile (least of all
      // the one this instance's own "/execute" waits on).
      .PreparedBy([](IInstanceData& iInstance, const TCommandCall& iCall) -> std::shared_ptr<void> {
        const std::string& url = iCall.Group(0);
        try {
          ExecuteRESTCommand(iInstance, url, iCall.Group(1));
          return std::make_shared<std::string>();
        } catch (const std::exception& e) {
          // The address may carry a login: it never reaches the log in clear.
          return std::make_shared<std::string>("Error executing REST command to " + MaskURLPassword(url) + ": " +
                                               e.what());
        }
      })
      .Unlisted()
      .WithHelp("Runs the command on another instance's REST server", "http://studio2:9300 AUTOMATION 1 ON");
  if (auto commands = DeclareCommands(set.Build()); commands && MessageQueue())
    fCommandsServed = AttachCommandOwner(*commands, *this, GetMessageHandle());
}

void TRESTModule::Finalize() {
  fCommandsServed.reset();
  TModule::Finalize();
}

void TRESTModule::AddDefaultRemotes(IRemoteList& ioList) {
  auto remote = CreateInstanceObject<TRESTRemote>(Instance());
  remote->fBindAddress = "127.0.0.1";
  remote->fPort = DEFAULT_PORT;
  remote->fServerMode = smHTTP;
  remote->fLoopbackWithoutLogin = true;
  remote->fDefaultRemote = true;
  ioList.Add(remote->Ref<IInterface>());
  fDefaultRemote = remote;
  // The remote's own line says where it listens, once it does.
  if (auto log = Instance().GetSystemLog())
    log->Log(lcDebug, "No remote configured: REST remote on http://127.0.0.1:" + std::to_string(DEFAULT_PORT) +
                          " (plain HTTP, requests from this computer need no login)");
}

std::string TRESTModule::DefaultRemoteFailure() {
  auto remote = fDefaultRemote.lock();
  if (!remote || remote->GetActive()) return {};
  const std::string failure = remote->GetStartFailure();
  return failure.empty() ? "the REST remote is not switched on" : failure;
}

}  // namespace skarvel
