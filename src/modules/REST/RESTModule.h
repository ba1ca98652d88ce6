#pragma once
// The REST module: brings the REST remote, its core plug-ins, the REST log
// output and the REST client into the program, and forwards the text command
// "RPC <base URL> <command>" to another instance's REST server. Its hidden
// companion registers the REST action. With no remote configured it offers
// one REST remote for this computer only.
#include "Instance/core/Modules.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel {

class TRESTRemote;

class TRESTModule : public TModule, public virtual IDefaultRemoteProvider {
  SKARVEL_CLASS(TRESTModule, TModule)

public:
  static constexpr int DEFAULT_PORT = 9300;
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("REST").Description("REST remote control").MessageQueue(mqtDefault);
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;
  // One REST remote on 127.0.0.1:9300, plain HTTP, for this computer without a login.
  void AddDefaultRemotes(IRemoteList& ioList) override;
  std::string DefaultRemoteFailure() override;

private:
  std::shared_ptr<IObservable> fObserved;
  std::weak_ptr<TRESTRemote> fDefaultRemote;
  TCommandToken fCommandsServed;
};

class TRESTActionsModule : public TModule {
  SKARVEL_CLASS(TRESTActionsModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RESTActions").Description("REST actions"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
