#pragma once
// A now-playing output that forwards item starts and stops to the item
// logger of another instance's REST server ("/log/start", "/log/stop").
#include "Instance/services/LogInterface.h"
#include "modules/REST/RESTClient.h"

namespace skarvel {

class IRESTLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{9A3C1E5F-7B2D-4F6A-8C0E-2D4F6A8B0C1E}"_guid;
};

class TRESTLogInterface : public TBaseLogInterface, public virtual IRESTLogInterface, public TRESTTargetFields {
  SKARVEL_CLASS(TRESTLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("REST").Description("REST");
    TFieldDeclarer<TRESTLogInterface> f(d);
    DeclareRESTTargetFields(f);
  }
  using TBaseLogInterface::TBaseLogInterface;
  std::string GetBaseURL();
  // The request body for an event: item, region, id, and for a stop the duration.
  static IPersistentObjectPtr MakeBody(const TInternalLoggingEvent& iEvent);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
};

}  // namespace skarvel
