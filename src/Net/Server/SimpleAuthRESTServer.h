#pragma once
// TSimpleAuthRESTServer: the REST server with a login step between the
// stages for everyone and those for logged-in users. It serves the token
// endpoint "/auth/token" or checks a bearer token or Basic credentials
// through the authentication manager its owner supplies per request, and
// leaves the login in the connection's context.
#include <functional>
#include <memory>
#include <string>

#include "Net/Server/SimpleRESTServer.h"

namespace skarvel {

// The owner's user and token store as the server sees it; one per request.
class IRESTAuthManager {
public:
  virtual ~IRESTAuthManager() = default;
  // Serves the token endpoint under iPathPrefix; true when it answered.
  virtual bool HandleOAuth(const THTTPRequestInfo& iRequest, const IStringsPtr& iParameters,
                           THTTPResponseInfo& oResponse, const std::string& iPathPrefix) = 0;
  // Checks the request's credentials; on failure the answer is filled.
  virtual bool HTTPAuth(const THTTPRequestInfo& iRequest, THTTPResponseInfo& oResponse, TRESTAuthInfo& oAuthInfo) = 0;
};

class TSimpleAuthRESTServer : public TSimpleRESTServer {
public:
  using TGetAuthManagerEvent = std::function<std::unique_ptr<IRESTAuthManager>()>;

  TGetAuthManagerEvent OnGetAuthManager;
  // Credentials sent in clear from another host are refused unless allowed.
  bool AllowInsecureCredentials = false;
  // Requests from this host without any credentials count as logged in
  // with LoopbackPermissions (user 0, no name).
  bool LoopbackWithoutLogin = false;
  IInterfacePtr LoopbackPermissions;

protected:
  void DoAuthenticate(TRESTRequestState& ioState) override;
  virtual std::unique_ptr<IRESTAuthManager> DoGetAuthManager();
};

}  // namespace skarvel
