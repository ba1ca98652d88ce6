#pragma once
// The REST remote: the configured remote that runs the program's REST and
// WebSocket server. It builds its plug-ins from the factory when it turns on,
// hands each request to them (those that need no login first, then those the
// user's REST permissions name), logs in through the access-control store,
// and passes WebSocket events to the plug-ins and to its observers.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/objects/InstanceObject.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/remotes/NetworkSafety.h"
#include "Instance/services/AccessControl.h"
#include "Net/Server/SimpleRESTServer.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

class TSimpleAuthRESTServer;

SKARVEL_DESCRIBE_ENUM(TSimpleRESTServerMode, "sm", (smHTTP, "HTTP only"), (smHTTPS, "HTTPS only"),
                      (smBoth, "HTTP and HTTPS"))

// Which plug-ins a user may use, by class ID.
class TRESTPermissions : public TInstanceObject,
                         public virtual IRESTPermissions,
                         public virtual ISimpleAuthPermissions {
  SKARVEL_CLASS(TRESTPermissions, TInstanceObject)

public:
  explicit TRESTPermissions(IInstanceData& iInstance);

  IStringsPtr GetPlugins() override;
  void SetPlugins(const IStringsPtr& iValue) override;
  bool Allows(const std::string& iClassID);

  std::string GetSummary() const override;
  std::string AsString() const override;
  void FromString(const std::string& iValue) override;
  ISimpleAuthPermissionsPtr Clone() const override;
  ISimpleAuthPermissionsPtr Union(const ISimpleAuthPermissionsPtr& iOther) const override;
  ISimpleAuthPermissionsPtr Intersect(const ISimpleAuthPermissionsPtr& iOther) const override;

private:
  std::shared_ptr<TRESTPermissions> NewWith(const IStringsPtr& iPlugins) const;
  IStringsPtr fPlugins;
};

// The class IDs of every plug-in known to the instance's factory and the file server.
IStringsPtr AllRESTPluginIDs(IInstanceData& iInstance);

class TRESTRemote : public TBaseRemote, public virtual IRESTRemote {
  SKARVEL_CLASS(TRESTRemote, TBaseRemote)

public:
  static constexpr const char* AUTH_SCOPE = "RESTRemote";

  static void DescribeClass(TClassDescription& d);
  explicit TRESTRemote(IInstanceData& iInstance);
  ~TRESTRemote() override;

  // Empty: the instance's own "auth.db"; otherwise the SQL database with that unique ID.
  static ISQLConnectionPtr GetAuthSQLConnection(IInstanceData& iInstance, const std::string& iDatabaseID);

  std::string GetAuthDatabase() override;
  void SetAuthDatabase(const std::string& iValue) override;
  void WSBroadcastText(const std::string& iDocument, const std::string& iData) override;
  void WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) override;
  void WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) override;
  void WSBroadcastJSON(const std::string& iDocument, const IPersistentStoragePtr& iData) override;
  void WSBroadcastExceptJSON(const std::string& iDocument, uint32_t iConnection,
                             const IPersistentStoragePtr& iData) override;
  void WSSendJSON(const std::string& iDocument, uint32_t iConnection, const IPersistentStoragePtr& iData) override;
  void WSCloseConnection(const std::string& iDocument, uint32_t iConnection) override;

  // The ports listened on while on (tests use port 0).
  int GetBoundPort() const;
  int GetBoundSSLPort() const;
  // The plug-ins built by the last turn-on, in dispatch order.
  std::vector<IRESTPluginPtr> GetPlugins();
  // Why the last turn-on failed; empty after one that worked.
  std::string GetStartFailure();

  // Settings.
  TSimpleRESTServerMode fServerMode = smHTTP;
  int32_t fPort = 9300;
  int32_t fSSLPort = 9301;
  std::string fSSLCertificateFile, fSSLKeyFile, fSSLRootCertificateFile;
  std::string fAuthDatabase;
  bool fFileServerEnabled = false;
  bool fFileServerUnauthenticated = false;
  std::string fFileServerPrefix, fFileServerDocumentRoot;
  std::string fBindAddress = "127.0.0.1";
  bool fAllowInsecureCredentials = false;
  bool fLoopbackWithoutLogin = false;
  std::string fAllowedOrigins;  // comma text
  std::string fAllowedHosts;    // comma text
  std::string fAllowedCommands;
  int32_t fTokenLifetime = 30 * 24 * 3600;
  int32_t fMaxConnections = 256;
  int32_t fMaxConnectionsPerPeer = 64;
  // Not a setting: the remote the module runs when none is configured.
  bool fDefaultRemote = false;

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;
  std::string DoGetCaption() override;

private:
  void WSEvent(TMessageType iType, const std::string& iDocument, TSimpleWSConnection& iConnection,
               const std::string* iData);
  std::vector<IRESTPluginPtr> PluginsSnapshot();
  // "AllowedCommands" as the last turn-on took it.
  std::string ActiveAllowedCommands();
  // The plug-ins the login of the request's connection may use, in order.
  std::vector<IRESTPluginPtr> AllowedPlugins(const TBaseRESTContextPtr& iContext);

  TLoginRateLimiter fLoginLimiter;
  // What a user reads when a port cannot be listened on: which, and the setting that moves it.
  std::string ListenFailureText(const EListenError& iError);

  std::unique_ptr<TSimpleAuthRESTServer> fServer;
  std::mutex fStartFailureLock;
  std::string fStartFailure;
  std::mutex fPluginsLock;
  std::vector<IRESTPluginPtr> fPlugins;
  std::string fActiveAllowedCommands;  // under fPluginsLock
};

}  // namespace skarvel
