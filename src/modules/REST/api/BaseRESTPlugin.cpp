#include "modules/REST/api/BaseRESTPlugin.h"

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"

namespace skarvel {

void TBaseRESTPlugin::DescribeClass(TClassDescription& d) { d.TypeDescription("REST plugin"); }

TBaseRESTPlugin::TBaseRESTPlugin(IInstanceData& iInstance) : TInstanceObject(iInstance) {}

void TBaseRESTPlugin::AddEndpoint(const std::string& iMethod, const std::string& iDocumentPattern,
                                  const std::string& iDescription, TEndpointHandler iHandler) {
  fEndpoints.push_back({iMethod, iDocumentPattern, iDescription, std::move(iHandler)});
}

IStringsPtr TBaseRESTPlugin::MatchEndpointPattern(const std::string& iPattern, const std::string& iDocument) {
  TRegExValues values;
  if (!TryRegExMatch(iDocument, "^" + iPattern + "$", values, roNotEmpty)) return nullptr;
  IStringsPtr groups = TStringsAdapter::Create();
  groups->AddStringArray(values.Strings);
  return groups;
}

void TBaseRESTPlugin::HandleRequest(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) {
  for (const TEndpointInfo& endpoint : fEndpoints) {
    if (endpoint.Method != iRequest.Method) continue;
    IStringsPtr groups = MatchEndpointPattern(endpoint.DocumentPattern, iRequest.Document);
    if (!groups) continue;
    oResponse = endpoint.Handler(iRequest, groups);
    return;
  }
}

void TBaseRESTPlugin::HandleRequestUnauthenticated(const TRESTRequest&, IPersistentStoragePtr&) {}
void TBaseRESTPlugin::HandleRequestRawUnauthenticated(const TRawRESTRequest&, TRawRESTResponse&) {}
void TBaseRESTPlugin::HandleRequestRaw(const TRawRESTRequest&, TRawRESTResponse&) {}
void TBaseRESTPlugin::WSNewConnection(const TRESTWSNewConnectionEvent&) {}
void TBaseRESTPlugin::WSConnectionClosed(const TRESTWSConnectionClosedEvent&) {}
void TBaseRESTPlugin::WSTextData(const TRESTWSTextDataEvent&) {}

void TBaseRESTPlugin::SetRawResponse(TRawRESTResponse& oResponse, const std::string& iData,
                                     const std::string& iContentType) {
  oResponse.ContentType = iContentType;
  oResponse.Data = iData;
  oResponse.Handled = true;
}

void TBaseRESTPlugin::SetXMLResponse(TRawRESTResponse& oResponse, const ISXMLDocumentPtr& iDocument) {
  oResponse.ContentType = "application/xml";
  oResponse.CharSet = "UTF-8";
  oResponse.Data = iDocument->GetXML(true);
  oResponse.Handled = true;
}

}  // namespace skarvel
