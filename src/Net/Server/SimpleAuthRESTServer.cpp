#include "Net/Server/SimpleAuthRESTServer.h"

namespace skarvel {

std::unique_ptr<IRESTAuthManager> TSimpleAuthRESTServer::DoGetAuthManager() {
  return OnGetAuthManager ? OnGetAuthManager() : nullptr;
}

void TSimpleAuthRESTServer::DoAuthenticate(TRESTRequestState& ioState) {
  const THTTPRequestInfo& request = ioState.Request;
  bool tokenEndpoint = request.Method == "POST" && request.Document == "/auth/token";
  // A password or token that crossed the network in clear is as good as
  // published: refuse it before it is checked, so it cannot even be probed.
  if (!request.Secure && !request.IsLoopbackPeer() && !AllowInsecureCredentials &&
      (request.HasAuthorization || tokenEndpoint))
    throw ERESTException(403, "Forbidden", "Credentials are accepted over HTTPS only");
  if (LoopbackWithoutLogin && !request.HasAuthorization && !tokenEndpoint && request.IsLoopbackPeer()) {
    // Any web page can make this computer's browser ask; one whose name was
    // rebound to this host still names itself in Host, and reads nothing.
    if (!IsHostAllowed(request))
      throw ERESTException(403, "Forbidden",
                           "Host not allowed: " + request.GetHeader("Host") + " (see \"AllowedHosts\")");
    ioState.Context->SetAuthInfo({0, std::string(), LoopbackPermissions, rakLoopback});
    return;
  }
  std::unique_ptr<IRESTAuthManager> manager;
  try {
    manager = DoGetAuthManager();
  } catch (const std::exception& e) {
    throw ERESTException(500, "Error creating authentication manager: " + std::string(e.what()));
  }
  if (!manager) throw ERESTException(500, "No authentication manager supplied");
  if (manager->HandleOAuth(request, ioState.Parameters, ioState.Response, "/auth")) {
    ioState.Handled = true;
    return;
  }
  TRESTAuthInfo info;
  if (manager->HTTPAuth(request, ioState.Response, info)) {
    info.Kind = request.AuthUsername == REST_BEARER_USERNAME ? rakToken : rakBasic;
    ioState.Context->SetAuthInfo(info);
    return;
  }
  ioState.Handled = true;
}

}  // namespace skarvel
