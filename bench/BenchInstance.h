#pragma once
// A bare instance for the benchmarks: a dispatcher and a factory, no log.
#include "Classes/FactoryInterface.h"
#include "Classes/InstanceServices.h"
#include "Classes/MessageDispatcher.h"

namespace skarvel::bench {

class TBenchInstance : public IInstanceData {
public:
  TBenchInstance() { fServices.RegisterService<IFactory>(Unowned<IFactory>(fFactory)); }
  ~TBenchInstance() override { fServices.Clear(); }
  IMessageDispatcher& GetMessageDispatcher() override { return fDispatcher; }
  TServiceRegistry& GetServices() override { return fServices; }
  TGlobalOptions GetOptions() override { return {}; }
  std::string GetRootFolder() override { return "/tmp/"; }

protected:
  TFactoryRegistry fFactory;

private:
  TServiceRegistry fServices;
  TMessageDispatcher fDispatcher;
};

}  // namespace skarvel::bench
