#pragma once
// TSimpleRESTServer: the program's HTTP and HTTPS server. Every connection is
// served on a thread of its own; each request runs a fixed pipeline of hooks
// (handlers that need no login, the login step, handlers for logged-in
// users) that answer with JSON value trees, raw texts, files, or a switch to
// WebSocket. Owners: the REST remote (through TSimpleAuthRESTServer), the
// database server, WebSocket remotes. The HTTP library stays in the .cpp.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/core/ConnectionLimits.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

enum TSimpleRESTServerMode { smHTTP, smHTTPS, smBoth };

// The user name an "Authorization: Bearer" header arrives as; the token is the password.
inline constexpr const char* REST_BEARER_USERNAME = "$$$BEARER$$$";

class TSimpleWSServer;
class TSimpleWSConnection;

// A listener that cannot be opened, with the address and port asked for and
// the system's reason, so that its owner can name the setting to change.
class EListenError : public EOSError {
public:
  EListenError(const std::string& iAddress, int iPort, int iError, const std::string& iReason)
      : EOSError("Could not bind socket. Address and port are already in use or not available (" + iAddress + ":" +
                 std::to_string(iPort) + "): " + iReason),
        Address(iAddress),
        Port(iPort),
        Error(iError),
        Reason(iReason) {}
  std::string Address;
  int Port;
  int Error;  // errno of the bind or listen
  std::string Reason;
};
class THTTPConnection;

// A request as the HTTP layer read it.
struct THTTPRequestInfo {
  std::string Method;
  std::string Target;    // as received, with the query
  std::string Document;  // the path, percent escapes decoded
  std::string Query;
  std::string Version;   // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The Authorization header: a "Bearer" scheme gives the user name
  // "$$$BEARER$$$" with the token as password; Basic gives its two parts.
  bool HasAuthorization = false;
  std::string AuthUsername;
  std::string AuthPassword;
  std::string PeerIP;
  int PeerPort = 0;
  int LocalPort = 0;
  bool Secure = false;

  // The first header of that name, letter case ignored; empty when missing.
  std::string GetHeader(const std::string& iName) const;
  std::string GetRequestLine() const { return Method + " " + Target + " " + Version; }
  bool IsLoopbackPeer() const;
};

// The answer under construction. ContentFile, when set, is streamed instead of ContentText.
struct THTTPResponseInfo {
  int ResponseNo = 200;
  std::string ResponseText;  // reason phrase; empty: the standard one
  std::string ContentType;
  std::string CharSet;
  std::string ContentText;
  std::string ContentFile;
  // Only this part of ContentFile is sent: ContentFileLength bytes from
  // ContentFileOffset (-1: to the end). Files are streamed, never read whole.
  uint64_t ContentFileOffset = 0;
  int64_t ContentFileLength = -1;
  // A body made while it is sent, with chunked transfer encoding: each call
  // fills up to iSize bytes and returns how many it wrote; 0 ends the body.
  // Runs on the connection's thread; an exception ends the connection, as
  // the status has gone out already.
  std::function<size_t(char* oBuffer, size_t iSize)> ContentProducer;
  // With a 401: the Basic challenge for this realm.
  std::string AuthRealm;
  std::vector<std::pair<std::string, std::string>> CustomHeaders;
};

// How a request proved who sent it.
enum TRESTAuthKind { rakNone, rakLoopback, rakBasic, rakToken };

// The login of a connection's last authenticated request. Permissions are
// the owner's object (the REST remote's REST permissions).
struct TRESTAuthInfo {
  int32_t UserID = 0;
  std::string UserName;
  IInterfacePtr Permissions;
  TRESTAuthKind Kind = rakNone;
};

// One per accepted connection, living as long as it.
class TBaseRESTContext {
public:
  virtual ~TBaseRESTContext() = default;
  std::string PeerIP;
  int PeerPort = 0;
  // Set by the login step of TSimpleAuthRESTServer; guarded by its own lock
  // since WebSocket events read it from other threads.
  TRESTAuthInfo GetAuthInfo() const;
  void SetAuthInfo(const TRESTAuthInfo& iInfo);

private:
  mutable std::mutex fLock;
  TRESTAuthInfo fAuthInfo;
};
using TBaseRESTContextPtr = std::shared_ptr<TBaseRESTContext>;

// What travels through the pipeline of one request.
struct TRESTRequestState {
  TBaseRESTContextPtr Context;
  const THTTPRequestInfo& Request;
  THTTPResponseInfo& Response;
  IStringsPtr Parameters;
  bool Handled = false;
  THTTPConnection* Connection = nullptr;  // for the switch to WebSocket
};

struct TSimpleRESTJSONRequest {
  TBaseRESTContextPtr Context;
  std::string Method;
  std::string Document;
  IStringsPtr Parameters;
  IPersistentStoragePtr UploadDocument;
};

struct TSimpleRESTRawRequest {
  TBaseRESTContextPtr Context;
  std::string Method;
  std::string Document;
  IStringsPtr Parameters;
};

using TSimpleRESTRawResponse = TRawRESTResponse;

// Splits a query or form text into name=value lines: "+" is a blank, percent
// escapes are decoded (iCharSet "ISO-8859-1" or "windows-1252" is converted
// to UTF-8; anything else is taken as UTF-8). Empty pieces between two "&" stay.
IStringsPtr DecodeRESTParameters(const std::string& iText, const std::string& iCharSet);
// "%s - "-" [dd/Mon/yyyy:hh:nn:ss +hhmm] "request line" status - "-" "agent"".
std::string FormatRESTAccessLogLine(const std::string& iPeerIP, const std::string& iRequestLine, int iStatus,
                                    const std::string& iUserAgent, double iLocalNow, int64_t iZoneOffsetSeconds);

class TSimpleRESTServer {
public:
  using TLogEvent = std::function<void(const std::string& iMessage)>;
  using THandleRequestEvent = std::function<void(TRESTRequestState& ioState, bool& oHandled)>;
  using THandleJSONRequestEvent =
      std::function<void(const TSimpleRESTJSONRequest& iRequest, IPersistentStoragePtr& oResponse)>;
  using THandleRawRequestEvent =
      std::function<void(const TSimpleRESTRawRequest& iRequest, TSimpleRESTRawResponse& oResponse)>;
  using TWSConnectionEvent = std::function<void(const std::string& iDocument, TSimpleWSConnection& iConnection)>;
  using TWSTextDataEvent =
      std::function<void(const std::string& iDocument, TSimpleWSConnection& iConnection, const std::string& iData)>;
  using TWSBinaryDataEvent = std::function<void(const std::string& iDocument, TSimpleWSConnection& iConnection,
                                                const std::vector<uint8_t>& iData)>;

  TSimpleRESTServer();
  virtual ~TSimpleRESTServer();
  TSimpleRESTServer(const TSimpleRESTServer&) = delete;
  TSimpleRESTServer& operator=(const TSimpleRESTServer&) = delete;

  // Settings; changed only while inactive.
  TSimpleRESTServerMode ServerMode = smHTTP;
  int Port = 9300;
  int SSLPort = 9301;
  // The address the listeners bind to: loopback unless the owner opens it up.
  std::string BindAddress = "127.0.0.1";
  std::string SSLCertificateFile;
  std::string SSLKeyFile;
  std::string SSLRootCertificateFile;  // empty: the certificate file
  // Sent as the Server header of every answer.
  std::string ServerIdentification = "Skarvel";
  // Origins besides the server's own that may open WebSockets and send
  // state-changing requests from a browser ("http://host:port").
  std::vector<std::string> AllowedOrigins;
  // Host names besides addresses and "localhost" that requests may name.
  std::vector<std::string> AllowedHosts;
  // Largest request body accepted; larger ones are answered 413.
  uint64_t MaxBodySize = 16 * 1024 * 1024;
  // Bytes a WebSocket connection may have waiting to be written before the
  // peer counts as too slow and is disconnected.
  uint64_t WSMaxWriteQueue = 8 * 1024 * 1024;
  // A WebSocket peer that sends nothing, not even the answer to a ping, for
  // this long is disconnected (TSimpleWSServer::IdleTimeoutMs); on the clock.
  int WSIdleTimeoutMs = 60000;
  // Connection threads run at the lowest priority.
  bool LowPriorityConnections = false;
  // Connections in total and per peer address. At a bound, the connection
  // that has waited longest for its peer (idle between requests, or with a
  // request still arriving) is ended to make room; when none waits, the new
  // one is refused (503 on a plain listener).
  TConnectionLimits Limits;
  // A connection may wait this long for the first byte of a request
  // (keep-alive idle) ...
  int IdleTimeoutMs = 15000;
  // ... and must have sent the whole request head this long after it began
  // to wait (a head that arrives too slowly is answered 408).
  int RequestTimeoutMs = 20000;
  // A request body, an answer and a TLS handshake may stall this long.
  int TransferTimeoutMs = 30000;
  // WebSocket connections live long and never wait: they may take at most
  // these many places, so that requests always find room.
  int MaxWebSockets = 128;
  int MaxWebSocketsPerPeer = 16;

  TLogEvent OnLogRequest;
  TLogEvent OnLogError;
  THandleRequestEvent OnHandleRequestUnauthenticated, OnHandleRequestAuthenticated;
  THandleJSONRequestEvent OnHandleJSONRequestUnauthenticated, OnHandleJSONRequestAuthenticated;
  THandleRawRequestEvent OnHandleRawRequestUnauthenticated, OnHandleRawRequestAuthenticated;
  TWSConnectionEvent OnWSNewConnection, OnWSConnectionClosed;
  TWSTextDataEvent OnWSTextData;
  TWSBinaryDataEvent OnWSBinaryData;

  // Opens the listeners; a listener that cannot open raises and leaves none
  // open. Deactivation closes them, ends every connection and frees the
  // WebSocket endpoints.
  void SetActive(bool iValue);
  bool GetActive() const { return fActive; }
  // The ports really listened on (useful with port 0: the system picks one).
  int GetBoundPort() const { return fBoundPort; }
  int GetBoundSSLPort() const { return fBoundSSLPort; }

  void WSBroadcastText(const std::string& iDocument, const std::string& iData);
  void WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection, const std::string& iData);
  // An unknown endpoint raises "Unknown WebSocket endpoint: " + iDocument.
  void WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData);
  void WSCloseConnection(const std::string& iDocument, uint32_t iConnection);
  // Open connections of an endpoint (0 for an unknown one).
  int WSConnectionCount(const std::string& iDocument);

  // Whether a browser page of iOrigin may talk to this server for iRequest:
  // no Origin at all (not a browser), an origin listed in AllowedOrigins, or
  // the request's own host when that is an address or "localhost" (a name
  // could be rebound to this host by its owner).
  bool IsOriginAllowed(const THTTPRequestInfo& iRequest) const;
  // Whether the request's Host may be trusted against DNS rebinding: none
  // at all (not a browser), an address, "localhost", a name listed in
  // AllowedHosts or the host of an AllowedOrigins entry. A page whose own
  // name was rebound to this host sends its name.
  bool IsHostAllowed(const THTTPRequestInfo& iRequest) const;

  // The whole pipeline for one request; the HTTP layer calls it.
  void CommandAll(const TBaseRESTContextPtr& iContext, const THTTPRequestInfo& iRequest,
                  THTTPResponseInfo& oResponse, THTTPConnection* iConnection);
  virtual TBaseRESTContextPtr CreateContext();

protected:
  virtual void DoHandleRequestUnauthenticated(TRESTRequestState& ioState);
  virtual void DoAuthenticate(TRESTRequestState& ioState);
  virtual void DoHandleRequestAuthenticated(TRESTRequestState& ioState);
  virtual void DoHandleJSONRequest(TRESTRequestState& ioState, const THandleJSONRequestEvent& iCallback);
  virtual void DoHandleRawRequest(TRESTRequestState& ioState, const THandleRawRequestEvent& iCallback);
  void LogError(const std::string& iMessage);

private:
  struct TListeners;
  std::shared_ptr<TSimpleWSServer> FindEndpoint(const std::string& iDocument);
  std::shared_ptr<TSimpleWSServer> FindOrCreateEndpoint(const std::string& iDocument);
  std::string DocumentOf(const TSimpleWSServer* iEndpoint);
  void Deactivate();

  bool fActive = false;
  int fBoundPort = 0;
  int fBoundSSLPort = 0;
  std::unique_ptr<TListeners> fListeners;
  std::mutex fEndpointLock;
  // Open WebSocket connections, in total and per peer; under fEndpointLock.
  int fWebSockets = 0;
  std::map<std::string, int> fWebSocketPeers;
  std::map<std::string, std::shared_ptr<TSimpleWSServer>> fEndpoints;
  std::map<const TSimpleWSServer*, std::string> fEndpointDocuments;
};

}  // namespace skarvel
