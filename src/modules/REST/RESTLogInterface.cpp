#include "modules/REST/RESTLogInterface.h"

#include "Instance/services/HttpClient.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

std::string TRESTLogInterface::GetBaseURL() {
  TReadScope read(*this);
  return GetTarget().GetBaseURL();
}

IPersistentObjectPtr TRESTLogInterface::MakeBody(const TInternalLoggingEvent& iEvent) {
  IPersistentObjectPtr body = CreatePersistentObject();
  IPlaylistItemPtr item = iEvent.Items && iEvent.Items->GetCount() > 0 ? iEvent.Items->GetItem(0) : iEvent.Event.Item;
  body->SetObject("item", item ? item->Save(0) : CreatePersistentObject());
  body->SetNumber("region", iEvent.Event.Region);
  body->SetString("id", iEvent.Event.UniqueID);
  if (iEvent.Event.Scope == lsoOnStop) body->SetNumber("duration", iEvent.Event.ActualDuration);
  return body;
}

void TRESTLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  // The receiving side has endpoints for starts and stops only.
  const char* document = iEvent.Event.Scope == lsoOnStart  ? "/log/start"
                         : iEvent.Event.Scope == lsoOnStop ? "/log/stop"
                                                           : nullptr;
  if (!document) return;
  std::string body = MakeBody(iEvent)->AsJSon(false, true);
  TIdHTTPEx client(&Instance(), true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  client.Request.ContentType = "application/json";
  client.Post(GetBaseURL() + document, body);
}

}  // namespace skarvel
