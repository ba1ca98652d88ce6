#pragma once
// Owns the logic parameters of a test: records every request it gets and
// applies those to "State/On Air" when it has the engine.
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel::test {

class TEmberParameterOwner : public TUpdateObject {
  SKARVEL_CLASS(TEmberParameterOwner, TUpdateObject)
public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault).ObserveLogicEngine(true); }
  using TUpdateObject::TUpdateObject;
  ILogicEngine* Engine = nullptr;
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }

protected:
  void DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fRequests.push_back(iInfo.ID + "=" + iInfo.Value.ToString());
    }
    if (Engine && iInfo.ID == "State/On Air") Engine->SetParameterValue(iInfo.ID, iInfo.Value.ToBoolean());
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fRequests;
};

}  // namespace skarvel::test
