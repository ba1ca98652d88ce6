#pragma once
// A bare instance for the benchmarks: a dispatcher and a factory, no log.
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"

namespace skarvel::bench {

class TBenchInstance : public IInstanceData {
public:
  IMessageDispatcher& GetMessageDispatcher() override { return fDispatcher; }
  ISystemLogPtr GetSystemLog() override { return nullptr; }
  TGlobalOptions GetOptions() override { return {}; }
  std::string GetRootFolder() override { return "/tmp/"; }
  IFactory& GetFactory() override { return fFactory; }

private:
  TFactoryRegistry fFactory;
  TMessageDispatcher fDispatcher;
};

}  // namespace skarvel::bench
