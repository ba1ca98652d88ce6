#pragma once
// TBaseRESTPlugin: the shared base of REST plug-ins. It keeps a small router
// of endpoints (method, anchored path pattern, handler) that its
// authenticated JSON operation serves, and fills raw and XML answers. Every
// other operation does nothing; a plug-in overrides those it needs.
#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {

class TBaseRESTPlugin : public TInstanceObject, public virtual IRESTPlugin {
  SKARVEL_CLASS(TBaseRESTPlugin, TInstanceObject)
public:
  // iParameters: the whole match first, then the pattern's groups.
  using TEndpointHandler = std::function<IPersistentStoragePtr(const TRESTRequest& iRequest, const IStringsPtr& iParameters)>;

  struct TEndpointInfo {
    std::string Method;
    std::string DocumentPattern;
    std::string Description;
    TEndpointHandler Handler;
  };

  static void DescribeClass(TClassDescription& d);

  explicit TBaseRESTPlugin(IInstanceData& iInstance);

  std::string GetObjectClassID() const override { return TInstanceObject::GetObjectClassID(); }
  void HandleRequestUnauthenticated(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) override;
  void HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
  // The first endpoint whose method equals the request's and whose pattern
  // matches the whole document answers; once one matched no later one is
  // tried, even when its handler gave no answer.
  void HandleRequest(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) override;
  void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
  void WSNewConnection(const TRESTWSNewConnectionEvent& iEvent) override;
  void WSConnectionClosed(const TRESTWSConnectionClosedEvent& iEvent) override;
  void WSTextData(const TRESTWSTextDataEvent& iEvent) override;

  // Fixed after construction, so request threads read them without a lock.
  const std::vector<TEndpointInfo>& GetEndpoints() const { return fEndpoints; }

  static void SetRawResponse(TRawRESTResponse& oResponse, const std::string& iData, const std::string& iContentType);
  // Indented UTF-8 XML, type "application/xml".
  static void SetXMLResponse(TRawRESTResponse& oResponse, const ISXMLDocumentPtr& iDocument);

protected:
  void AddEndpoint(const std::string& iMethod, const std::string& iDocumentPattern, const std::string& iDescription,
                   TEndpointHandler iHandler);
  // The groups of the endpoint pattern that matches, or null.
  static IStringsPtr MatchEndpointPattern(const std::string& iPattern, const std::string& iDocument);

private:
  std::vector<TEndpointInfo> fEndpoints;
};

}  // namespace skarvel
