#pragma once
// The REST plug-in contract: the records a request and its answer travel in,
// the WebSocket event records, the error that carries an HTTP status, the
// plug-in interface modules implement, and what the REST remote offers them
// for WebSocket sending. The server itself lives in Net/Server, the remote in
// modules/REST; plug-ins see only this header (and BaseRESTPlugin.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

// Raised by a plug-in to answer with a status of its choice: Code is the
// status, the message the reason phrase, Content the body (the message when
// none is given).
class ERESTException : public Exception {
public:
  ERESTException(int iCode, const std::string& iMessage, const std::string& iContent = std::string())
      : Exception(iMessage), fCode(iCode), fContent(iContent.empty() ? iMessage : iContent) {}
  int Code() const { return fCode; }
  const std::string& Content() const { return fContent; }

private:
  int fCode;
  std::string fContent;
};

// A request as the JSON operations see it. Parameters holds one name=value
// line per decoded query or form parameter, in request order.
struct TRESTRequest {
  std::string Method;
  std::string Document;
  IStringsPtr Parameters;
  // The parsed JSON body when the request sent one as application/json, else null.
  IPersistentStoragePtr UploadDocument;
  // The request itself carried a valid bearer token, the one credential a
  // browser never sends on its own (no cookie, no remembered Basic login).
  bool TokenAuthenticated = false;
  // The serving remote's "AllowedCommands": which of the commands that run
  // scripts or programs, pause or write files a request may give (none when empty).
  std::string AllowedCommands = std::string();
};

struct TRawRESTRequest {
  std::string Method;
  std::string Document;
  IStringsPtr Parameters;
};

// A plug-in answers a raw request by setting Handled (status, type, charset
// and body from the record), SendFile (the file Filename is streamed) or
// Upgrade (the connection becomes a WebSocket of the request's path).
// With Handled, a Producer in place of Data makes the body as it is sent:
// each call fills at most iSize bytes of oBuffer and returns how many (0 at
// the end); the body goes out in chunks, and an exception ends the connection.
struct TRawRESTResponse {
  int ResponseNo = 0;
  std::string ContentType;
  std::string CharSet;
  std::string Data;
  std::function<size_t(char* oBuffer, size_t iSize)> Producer;
  bool Handled = false;
  bool Upgrade = false;
  bool SendFile = false;
  std::string Filename;
};

// One WebSocket connection as plug-ins and scripts see it. IDs are never
// reused within a run of the program.
struct TRESTWSConnectionInfo {
  uint32_t ID = 0;
  std::string IP;
  int Port = 0;
  // The login of the HTTP connection that was upgraded; 0 and empty without one.
  int UserID = 0;
  std::string UserName;
};

class IRESTRemote;
using IRESTRemotePtr = std::shared_ptr<IRESTRemote>;

struct TRESTWSNewConnectionEvent {
  IRESTRemotePtr Remote;
  std::string Document;
  TRESTWSConnectionInfo ConnectionInfo;
};

struct TRESTWSConnectionClosedEvent {
  IRESTRemotePtr Remote;
  std::string Document;
  TRESTWSConnectionInfo ConnectionInfo;
};

struct TRESTWSTextDataEvent {
  IRESTRemotePtr Remote;
  std::string Document;
  TRESTWSConnectionInfo ConnectionInfo;
  std::string Data;
};

// A client of another REST server (scripts make them through the REST module).
class IRESTClient : public virtual IInterface {
public:
  static constexpr TGUID IID = "{0B4B5C9E-7F3A-4C86-9B9E-2D5F3E0A6C11}"_guid;
  // Each answers the JSON answer as a value tree, or a null value for any other type.
  virtual IPersistentStoragePtr Get(const std::string& iDocument, const IStringsPtr& iParameters) = 0;
  virtual IPersistentStoragePtr Delete(const std::string& iDocument, const IStringsPtr& iParameters) = 0;
  virtual IPersistentStoragePtr Post(const std::string& iDocument, const IStringsPtr& iParameters) = 0;
  virtual IPersistentStoragePtr PostJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) = 0;
  virtual IPersistentStoragePtr Put(const std::string& iDocument, const IStringsPtr& iParameters) = 0;
  virtual IPersistentStoragePtr PutJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) = 0;
};
using IRESTClientPtr = std::shared_ptr<IRESTClient>;

// What the REST remote offers for WebSocket sending. The object that
// implements it is also the remote (IRemote) the remote list holds; that
// interface lives above this layer, so it is not a parent here. iDocument
// names the endpoint by its request path, iConnection is a connection ID.
class IRESTRemote : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4FDB1643-ABB6-40DA-A46B-C57EC801FB43}"_guid;
  virtual std::string GetAuthDatabase() = 0;
  virtual void SetAuthDatabase(const std::string& iValue) = 0;
  virtual void WSBroadcastText(const std::string& iDocument, const std::string& iData) = 0;
  virtual void WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) = 0;
  // An unknown endpoint raises "Unknown WebSocket endpoint: " + iDocument.
  virtual void WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) = 0;
  virtual void WSBroadcastJSON(const std::string& iDocument, const IPersistentStoragePtr& iData) = 0;
  virtual void WSBroadcastExceptJSON(const std::string& iDocument, uint32_t iConnection,
                                     const IPersistentStoragePtr& iData) = 0;
  virtual void WSSendJSON(const std::string& iDocument, uint32_t iConnection, const IPersistentStoragePtr& iData) = 0;
  virtual void WSCloseConnection(const std::string& iDocument, uint32_t iConnection) = 0;
};

// A plug-in of the REST remote. JSON operations answer by setting oResponse;
// raw operations by setting Handled, Upgrade or SendFile; leaving both alone
// passes the request on. Raising ERESTException answers with its status; any
// other exception answers 500 with its message. The unauthenticated
// operations run before any login; the others only for users whose REST
// permissions list the plug-in's class ID. Calls arrive on the server's
// connection threads, several at once.
class IRESTPlugin : public virtual IInterface {
public:
  static constexpr TGUID IID = "{2A51B6E0-6FBB-44C4-B749-B1F4A7A0059A}"_guid;
  virtual std::string GetObjectClassID() const = 0;
  virtual void HandleRequestUnauthenticated(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) = 0;
  virtual void HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) = 0;
  virtual void HandleRequest(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) = 0;
  virtual void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) = 0;
  virtual void WSNewConnection(const TRESTWSNewConnectionEvent& iEvent) = 0;
  virtual void WSConnectionClosed(const TRESTWSConnectionClosedEvent& iEvent) = 0;
  virtual void WSTextData(const TRESTWSTextDataEvent& iEvent) = 0;
  // The server is about to stop: a request the plug-in holds open (waiting
  // for what its commands do) is answered now.
  virtual void ServerStopping() {}
};
using IRESTPluginPtr = std::shared_ptr<IRESTPlugin>;

// Which plug-ins a user may use: the class IDs of the REST permissions.
class IRESTPermissions : public virtual IInterface {
public:
  static constexpr TGUID IID = "{CED32D2C-DF18-41F1-9E76-A14B0F04299C}"_guid;
  // A copy of the list.
  virtual IStringsPtr GetPlugins() = 0;
  virtual void SetPlugins(const IStringsPtr& iValue) = 0;
};
using IRESTPermissionsPtr = std::shared_ptr<IRESTPermissions>;

}  // namespace skarvel
