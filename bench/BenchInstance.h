/*
 * Serves code that needs an IInstanceData without starting any modules: a lookup of IFactory leads
 * to fFactory, which a derived class can reach to fill.
 */
#pragma once
// A bare instance for the benchmarks: a dispatcher and a factory, no log.
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"

namespace skarvel::bench {

class TBenchInstance : public IInstanceData {
public:
  TBenchInstance() { fServices.RegisterService<IFactory>(Unowned<IFactory>(fFactory)); }
  // Members die in reverse order, fDispatcher first, so the services go here while it still
  // exists.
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
