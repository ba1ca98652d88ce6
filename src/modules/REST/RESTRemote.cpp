#include "modules/REST/RESTRemote.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/SQLDBConnection.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/AuthDatabase.h"
#include "Instance/remotes/NetworkSafety.h"
#include "Instance/services/Configuration.h"
#include "Net/Server/SimpleAuthRESTServer.h"
#include "Net/Server/SimpleWSServer.h"
#include "modules/REST/CoreRESTPlugins.h"

namespace skarvel {

// --- permissions -------------------------------------------------------------

TRESTPermissions::TRESTPermissions(IInstanceData& iInstance)
    : TInstanceObject(iInstance), fPlugins(TStringsAdapter::Create()) {}

IStringsPtr TRESTPermissions::GetPlugins() { return fPlugins->Clone(); }

void TRESTPermissions::SetPlugins(const IStringsPtr& iValue) {
  if (iValue) fPlugins->Assign(iValue);
  else fPlugins->Clear();
}

bool TRESTPermissions::Allows(const std::string& iClassID) { return fPlugins->IndexOf(iClassID) >= 0; }

// Users read the plug-ins' captions; the stored text keeps their keys. A key
// no plug-in answers to any more (a module removed) is shown as it is.
std::string TRESTPermissions::GetSummary() const {
  std::map<std::string, std::string> captions{{TFileServerRESTPlugin::CLASS_ID, "File Server"}};
  for (const IFactoryClassPtr& plugin : Instance().GetFactory().GetClasses(IRESTPlugin::IID))
    if (!plugin->GetClassDescription().empty()) captions.emplace(plugin->GetClassID(), plugin->GetClassDescription());
  std::string result;
  for (int i = 0; i < fPlugins->GetCount(); ++i) {
    const std::string key = fPlugins->GetItem(i);
    auto caption = captions.find(key);
    if (!result.empty()) result += ", ";
    result += caption != captions.end() ? caption->second : key;
  }
  return result;
}
std::string TRESTPermissions::AsString() const { return fPlugins->GetCommaText(); }
void TRESTPermissions::FromString(const std::string& iValue) { fPlugins->SetCommaText(iValue); }

std::shared_ptr<TRESTPermissions> TRESTPermissions::NewWith(const IStringsPtr& iPlugins) const {
  auto result = CreateInstanceObject<TRESTPermissions>(Instance());
  result->SetPlugins(iPlugins);
  return result;
}

ISimpleAuthPermissionsPtr TRESTPermissions::Clone() const { return NewWith(fPlugins); }

ISimpleAuthPermissionsPtr TRESTPermissions::Union(const ISimpleAuthPermissionsPtr& iOther) const {
  auto other = std::dynamic_pointer_cast<TRESTPermissions>(iOther);
  if (!other) AssertionFailure(__FILE__, __LINE__);
  return NewWith(fPlugins->Union(other->fPlugins));
}

ISimpleAuthPermissionsPtr TRESTPermissions::Intersect(const ISimpleAuthPermissionsPtr& iOther) const {
  auto other = std::dynamic_pointer_cast<TRESTPermissions>(iOther);
  if (!other) AssertionFailure(__FILE__, __LINE__);
  return NewWith(fPlugins->Intersect(other->fPlugins));
}

IStringsPtr AllRESTPluginIDs(IInstanceData& iInstance) {
  IStringsPtr result = TStringsAdapter::Create();
  result->Add(TFileServerRESTPlugin::CLASS_ID);
  for (const IFactoryClassPtr& plugin : iInstance.GetFactory().GetClasses(IRESTPlugin::IID))
    if (result->IndexOf(plugin->GetClassID()) < 0) result->Add(plugin->GetClassID());
  return result;
}

// --- the store as the server sees it ----------------------------------------

namespace {

// Password guesses of one address are limited as over TCP: a few are free,
// then each failure doubles the wait (up to a minute) before the next one is
// even checked; a locked-out address hears 429 with Retry-After. Tokens are
// no guesses: a client with a valid one is never held up.
class TRESTRemoteAuthManager final : public IRESTAuthManager {
public:
  TRESTRemoteAuthManager(std::unique_ptr<TSimpleAuthManager> iManager, TLoginRateLimiter& iLimiter)
      : fManager(std::move(iManager)), fLimiter(iLimiter) {}

  bool HandleOAuth(const THTTPRequestInfo& iRequest, const IStringsPtr& iParameters, THTTPResponseInfo& oResponse,
                   const std::string& iPathPrefix) override {
    if (iRequest.Method == "POST" && iRequest.Document == iPathPrefix + "/token" && Locked(iRequest, oResponse))
      return true;
    TAuthHTTPRequest request = Convert(iRequest, iParameters);
    TAuthHTTPResponse response;
    bool served = fManager->HandleOAuth(request, response, iPathPrefix);
    if (served) {
      Count(iRequest, response.ResponseNo == 200, response.ResponseNo == 400 && response.ContentText == "Access denied");
      Apply(response, oResponse);
    }
    return served;
  }

  bool HTTPAuth(const THTTPRequestInfo& iRequest, THTTPResponseInfo& oResponse, TRESTAuthInfo& oAuthInfo) override {
    const bool password = !iRequest.AuthUsername.empty() && iRequest.AuthUsername != REST_BEARER_USERNAME;
    if (password && Locked(iRequest, oResponse)) return false;
    TAuthHTTPRequest request = Convert(iRequest, nullptr);
    TAuthHTTPResponse response;
    TAuthInfo info;
    if (fManager->HTTPAuth(request, response, {atToken, atBasic}, info)) {
      if (password) fLimiter.Succeeded(iRequest.PeerIP);
      oAuthInfo.UserID = info.UserID;
      oAuthInfo.UserName = info.UserName;
      oAuthInfo.Permissions = info.Permissions;
      return true;
    }
    if (password) Count(iRequest, false, response.ResponseNo == 401);
    Apply(response, oResponse);
    return false;
  }

private:
  // True, with the answer filled, while the address must wait.
  bool Locked(const THTTPRequestInfo& iRequest, THTTPResponseInfo& oResponse) {
    const int64_t wait = fLimiter.LockedFor(iRequest.PeerIP);
    if (wait <= 0) return false;
    const int64_t seconds = (wait + 999) / 1000;
    oResponse.ResponseNo = 429;
    oResponse.ResponseText = "Too Many Requests";
    oResponse.ContentType = "text/plain";
    oResponse.ContentText = "Too many failed logins; the next one is checked in " + std::to_string(seconds) + " s";
    oResponse.CustomHeaders.emplace_back("Retry-After", std::to_string(seconds));
    return true;
  }
  void Count(const THTTPRequestInfo& iRequest, bool iSucceeded, bool iFailed) {
    if (iSucceeded) fLimiter.Succeeded(iRequest.PeerIP);
    if (iFailed) fLimiter.Failed(iRequest.PeerIP);
  }

  static TAuthHTTPRequest Convert(const THTTPRequestInfo& iRequest, const IStringsPtr& iParameters) {
    TAuthHTTPRequest request;
    request.Command = iRequest.Method;
    request.Document = iRequest.Document;
    if (iParameters)
      for (int i = 0; i < iParameters->GetCount(); ++i) {
        std::string line = iParameters->GetItem(i);
        size_t equals = line.find('=');
        request.Params.emplace(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
      }
    // Only a bearer header is a token; a Basic user who calls himself so is not.
    if (iRequest.AuthUsername == REST_BEARER_USERNAME) {
      request.AuthUsername = BEARER_USERNAME;
    } else if (iRequest.AuthUsername != BEARER_USERNAME) {
      request.AuthUsername = iRequest.AuthUsername;
    }
    request.AuthPassword = iRequest.AuthPassword;
    return request;
  }
  static void Apply(const TAuthHTTPResponse& iFrom, THTTPResponseInfo& oTo) {
    oTo.ResponseNo = iFrom.ResponseNo;
    if (!iFrom.ResponseText.empty()) oTo.ResponseText = iFrom.ResponseText;
    if (!iFrom.ContentType.empty()) oTo.ContentType = iFrom.ContentType;
    oTo.ContentText = iFrom.ContentText;
    oTo.AuthRealm = iFrom.AuthRealm;
  }

  std::unique_ptr<TSimpleAuthManager> fManager;
  TLoginRateLimiter& fLimiter;
};

std::vector<std::string> RESTRemoteSplitList(const std::string& iCommaText) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start <= iCommaText.size()) {
    size_t comma = iCommaText.find(',', start);
    std::string item = Trim(iCommaText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) result.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

void RESTRemoteLog(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iText) {
  if (auto log = iInstance.GetSystemLog()) log->Log(iCategory, iText);
}

}  // namespace

// --- the remote ----------------------------------------------------------------

void TRESTRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("REST").Category("Network").Description("REST Remote Access");
  TFieldDeclarer<TRESTRemote> f(d);
  const uint32_t all = 0xFFFFFFFF;
  f.Enum("ServerMode", &TRESTRemote::fServerMode, smHTTP).Filter(0).Change(all);
  f.Integer("Port", &TRESTRemote::fPort, 9300).Filter(0).Change(all);
  f.Integer("SSLPort", &TRESTRemote::fSSLPort, 9301).Filter(0).Change(all);
  f.String("SSLCertificateFile", &TRESTRemote::fSSLCertificateFile).Filter(0).Change(all);
  f.String("SSLKeyFile", &TRESTRemote::fSSLKeyFile).Filter(0).Change(all);
  f.String("SSLRootCertificateFile", &TRESTRemote::fSSLRootCertificateFile).Filter(0).Change(all);
  f.String("AuthDatabase", &TRESTRemote::fAuthDatabase).Filter(0).Change(all);
  f.OnOff("FileServerEnabled", &TRESTRemote::fFileServerEnabled, false).Filter(0).Change(all);
  f.OnOff("FileServerUnauthenticated", &TRESTRemote::fFileServerUnauthenticated, false).Filter(0).Change(all);
  f.String("FileServerPrefix", &TRESTRemote::fFileServerPrefix).Filter(0).Change(all);
  f.String("FileServerDocumentRoot", &TRESTRemote::fFileServerDocumentRoot).Filter(0).Change(all);
  // Where the listeners bind: this host only unless opened up on purpose.
  f.String("BindAddress", &TRESTRemote::fBindAddress, "127.0.0.1").Filter(0).Change(all);
  f.OnOff("AllowInsecureCredentials", &TRESTRemote::fAllowInsecureCredentials, false).Filter(0).Change(all);
  f.OnOff("LoopbackWithoutLogin", &TRESTRemote::fLoopbackWithoutLogin, false).Filter(0).Change(all);
  f.String("AllowedOrigins", &TRESTRemote::fAllowedOrigins).Filter(0).Change(all);
  // Host names (besides addresses and "localhost") under which this computer's
  // browser may use the server without a login.
  f.String("AllowedHosts", &TRESTRemote::fAllowedHosts).Filter(0).Change(all);
  // As for the TCP and UDP remotes: the commands that run scripts or programs,
  // pause or write files that "/execute" may run.
  f.String("AllowedCommands", &TRESTRemote::fAllowedCommands).Filter(0).Change(all);
  f.Integer("TokenLifetime", &TRESTRemote::fTokenLifetime, 30 * 24 * 3600).Filter(0).Change(all);
  // Bounds on the open connections, in total and per client address (0: none).
  f.Integer("MaxConnections", &TRESTRemote::fMaxConnections, 256).Filter(0).Change(all);
  f.Integer("MaxConnectionsPerPeer", &TRESTRemote::fMaxConnectionsPerPeer, 64).Filter(0).Change(all);
}

TRESTRemote::TRESTRemote(IInstanceData& iInstance)
    : TBaseRemote(iInstance), fServer(std::make_unique<TSimpleAuthRESTServer>()) {
  TSimpleAuthRESTServer& server = *fServer;
  server.ServerIdentification = std::string(PRODUCT_NAME) + "/" + GetProgramVersionString(true, false);
  server.LowPriorityConnections = true;
  server.OnGetAuthManager = [this]() -> std::unique_ptr<IRESTAuthManager> {
    std::string database;
    int64_t lifetime;
    {
      TReadScope read(*this);
      database = fAuthDatabase;
      lifetime = fTokenLifetime;
    }
    ISQLConnectionPtr connection = GetAuthSQLConnection(Instance(), database);
    auto manager = std::make_unique<TSimpleAuthManager>(connection, AUTH_SCOPE,
                                                        CreateInstanceObject<TRESTPermissions>(Instance()));
    manager->SetTokenLifetime(lifetime);
    return std::make_unique<TRESTRemoteAuthManager>(std::move(manager), fLoginLimiter);
  };
  server.OnHandleJSONRequestUnauthenticated = [this](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
    TRESTRequest request{r.Method, r.Document, r.Parameters, r.UploadDocument};
    request.AllowedCommands = ActiveAllowedCommands();
    for (const IRESTPluginPtr& plugin : PluginsSnapshot()) {
      plugin->HandleRequestUnauthenticated(request, o);
      if (o) return;
    }
  };
  server.OnHandleRawRequestUnauthenticated = [this](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
    TRawRESTRequest request{r.Method, r.Document, r.Parameters};
    for (const IRESTPluginPtr& plugin : PluginsSnapshot()) {
      TRawRESTResponse response;
      plugin->HandleRequestRawUnauthenticated(request, response);
      if (response.Handled || response.Upgrade || response.SendFile) {
        o = std::move(response);
        return;
      }
    }
  };
  server.OnHandleJSONRequestAuthenticated = [this](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
    TRESTRequest request{r.Method, r.Document, r.Parameters, r.UploadDocument};
    request.TokenAuthenticated = r.Context->GetAuthInfo().Kind == rakToken;
    request.AllowedCommands = ActiveAllowedCommands();
    for (const IRESTPluginPtr& plugin : AllowedPlugins(r.Context)) {
      plugin->HandleRequest(request, o);
      if (o) return;
    }
  };
  server.OnHandleRawRequestAuthenticated = [this](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
    TRawRESTRequest request{r.Method, r.Document, r.Parameters};
    for (const IRESTPluginPtr& plugin : AllowedPlugins(r.Context)) {
      TRawRESTResponse response;
      plugin->HandleRequestRaw(request, response);
      if (response.Handled || response.Upgrade || response.SendFile) {
        o = std::move(response);
        return;
      }
    }
  };
  server.OnWSNewConnection = [this](const std::string& iDocument, TSimpleWSConnection& iConnection) {
    WSEvent(MSG_WEBSOCKETSERVER_NEWCONNECTION, iDocument, iConnection, nullptr);
  };
  server.OnWSConnectionClosed = [this](const std::string& iDocument, TSimpleWSConnection& iConnection) {
    WSEvent(MSG_WEBSOCKETSERVER_CONNECTIONCLOSED, iDocument, iConnection, nullptr);
  };
  server.OnWSTextData = [this](const std::string& iDocument, TSimpleWSConnection& iConnection,
                               const std::string& iData) {
    WSEvent(MSG_WEBSOCKETSERVER_TEXTDATA, iDocument, iConnection, &iData);
  };
  server.OnLogError = [this](const std::string& iMessage) {
    RESTRemoteLog(Instance(), lcError, "REST server: " + iMessage);
  };
}

TRESTRemote::~TRESTRemote() {
  // The server's threads call into this object: they end before it does.
  fServer.reset();
}

std::string TRESTRemote::DoGetCaption() {
  TReadScope read(*this);
  return GetObjectClassDescription() + " (port " + std::to_string(fPort) + ")";
}

ISQLConnectionPtr TRESTRemote::GetAuthSQLConnection(IInstanceData& iInstance, const std::string& iDatabaseID) {
  if (iDatabaseID.empty()) {
    if (auto store = iInstance.GetService<IAuthDatabase>()) return store->GetAuthDatabaseConnection();
    return TSimpleAuthManager::CreateLocalAuthDB(iInstance.GetRootFolder() + "/auth.db");
  }
  IDatabaseListPtr databases = iInstance.GetDatabases();
  IDatabasePtr database = databases ? databases->FindByUniqueID(iDatabaseID) : nullptr;
  if (!database) throw Exception("Unknown database: " + iDatabaseID);
  auto* sql = dynamic_cast<TBaseSQLDBConnection*>(database.get());
  if (!sql) {
    auto object = std::dynamic_pointer_cast<TInstanceObject>(database);
    throw Exception("Invalid database type: " + (object ? object->GetObjectClassID() : std::string("?")));
  }
  return sql->CreateSQLConnection();
}

std::vector<IRESTPluginPtr> TRESTRemote::PluginsSnapshot() {
  std::lock_guard<std::mutex> lock(fPluginsLock);
  return fPlugins;
}

std::vector<IRESTPluginPtr> TRESTRemote::GetPlugins() { return PluginsSnapshot(); }

std::string TRESTRemote::ActiveAllowedCommands() {
  std::lock_guard<std::mutex> lock(fPluginsLock);
  return fActiveAllowedCommands;
}

std::vector<IRESTPluginPtr> TRESTRemote::AllowedPlugins(const TBaseRESTContextPtr& iContext) {
  std::vector<IRESTPluginPtr> result;
  auto permissions = std::dynamic_pointer_cast<TRESTPermissions>(iContext->GetAuthInfo().Permissions);
  if (!permissions) return result;
  for (const IRESTPluginPtr& plugin : PluginsSnapshot())
    if (permissions->Allows(plugin->GetObjectClassID())) result.push_back(plugin);
  return result;
}

void TRESTRemote::DoTurnOn() {
  std::vector<IRESTPluginPtr> plugins;
  for (const IFactoryClassPtr& pluginClass : Instance().GetFactory().GetClasses(IRESTPlugin::IID))
    if (auto plugin = std::dynamic_pointer_cast<IRESTPlugin>(pluginClass->CreateInstance(Instance())))
      plugins.push_back(plugin);
  if (fFileServerEnabled && !fFileServerDocumentRoot.empty())
    plugins.push_back(CreateInstanceObject<TFileServerRESTPlugin>(Instance(), fFileServerUnauthenticated,
                                                                  fFileServerDocumentRoot, fFileServerPrefix));
  {
    std::lock_guard<std::mutex> lock(fPluginsLock);
    fPlugins = std::move(plugins);
    fActiveAllowedCommands = fAllowedCommands;
  }
  TSimpleAuthRESTServer& server = *fServer;
  server.ServerMode = fServerMode;
  server.Port = fPort;
  server.SSLPort = fSSLPort;
  server.SSLCertificateFile = fSSLCertificateFile;
  server.SSLKeyFile = fSSLKeyFile;
  server.SSLRootCertificateFile = fSSLRootCertificateFile;
  server.BindAddress = fBindAddress;
  server.AllowInsecureCredentials = fAllowInsecureCredentials;
  server.LoopbackWithoutLogin = fLoopbackWithoutLogin;
  server.AllowedOrigins = RESTRemoteSplitList(fAllowedOrigins);
  server.AllowedHosts = RESTRemoteSplitList(fAllowedHosts);
  server.Limits = {std::max(0, fMaxConnections), std::max(0, fMaxConnectionsPerPeer)};
  auto everything = CreateInstanceObject<TRESTPermissions>(Instance());
  everything->SetPlugins(AllRESTPluginIDs(Instance()));
  server.LoopbackPermissions = everything;
  std::string failure;
  try {
    server.SetActive(true);
  } catch (const EListenError& e) {
    failure = ListenFailureText(e);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  {
    std::lock_guard<std::mutex> lock(fStartFailureLock);
    fStartFailure = failure;
  }
  if (!failure.empty()) throw Exception(failure);
  std::string where;
  if (fServerMode != smHTTPS) where += "HTTP on " + fBindAddress + ":" + std::to_string(server.GetBoundPort());
  if (fServerMode != smHTTP)
    where += (where.empty() ? "" : ", ") + std::string("HTTPS on ") + fBindAddress + ":" +
             std::to_string(server.GetBoundSSLPort());
  RESTRemoteLog(Instance(), lcInfo,
                "REST server listening: " + where +
                    (fLoopbackWithoutLogin ? "; requests from this computer need no login" : "") +
                    (fDefaultRemote ? " (no remote is configured: this is the default one)" : ""));
}

std::string TRESTRemote::ListenFailureText(const EListenError& iError) {
  const std::string port = std::to_string(iError.Port);
  std::string file = "remote.ini in the configuration folder";
  if (auto* config = dynamic_cast<TIniFileConfiguration*>(Instance().GetConfig().get()))
    file = config->GetCategoryFileName("remote");
  const bool secure = fServerMode == smHTTPS || (fServerMode == smBoth && iError.Port == fSSLPort);
  std::string text = "REST: cannot listen on " + iError.Address + ":" + port + " (" + iError.Reason + ")";
  if (iError.Error == EADDRINUSE) text += ": another program uses port " + port;
  if (fDefaultRemote)
    return text + ". No remote is configured; to serve REST on another port, put a REST remote into " + file +
           ": a section [Remote0] with Type=REST, Port=<a free port> and LoopbackWithoutLogin=on";
  const std::string key = iError.Error == EADDRINUSE ? (secure ? "SSLPort" : "Port") : "BindAddress";
  return text + "; change \"" + key + "\" of the REST remote in " + file;
}

void TRESTRemote::DoTurnOff() {
  // Requests held open end first: the server waits for its connections.
  for (const IRESTPluginPtr& plugin : PluginsSnapshot()) plugin->ServerStopping();
  fServer->SetActive(false);
}

std::string TRESTRemote::GetStartFailure() {
  std::lock_guard<std::mutex> lock(fStartFailureLock);
  return fStartFailure;
}

int TRESTRemote::GetBoundPort() const { return fServer->GetBoundPort(); }
int TRESTRemote::GetBoundSSLPort() const { return fServer->GetBoundSSLPort(); }

void TRESTRemote::WSEvent(TMessageType iType, const std::string& iDocument, TSimpleWSConnection& iConnection,
                          const std::string* iData) {
  TRESTWSConnectionInfo info;
  info.ID = iConnection.GetID();
  info.IP = iConnection.GetIP();
  info.Port = iConnection.GetPort();
  if (iConnection.GetData()) {
    TRESTAuthInfo auth = iConnection.GetData()->GetAuthInfo();
    info.UserID = auth.UserID;
    info.UserName = auth.UserName;
  }
  IRESTRemotePtr self = Ref<IRESTRemote>();
  std::vector<IRESTPluginPtr> plugins = PluginsSnapshot();
  if (iType == MSG_WEBSOCKETSERVER_NEWCONNECTION) {
    TRESTWSNewConnectionEvent event{self, iDocument, info};
    for (const auto& plugin : plugins) plugin->WSNewConnection(event);
    NotifyObserversExt(iType, WrapData(event));
  } else if (iType == MSG_WEBSOCKETSERVER_CONNECTIONCLOSED) {
    TRESTWSConnectionClosedEvent event{self, iDocument, info};
    for (const auto& plugin : plugins) plugin->WSConnectionClosed(event);
    NotifyObserversExt(iType, WrapData(event));
  } else {
    TRESTWSTextDataEvent event{self, iDocument, info, iData ? *iData : std::string()};
    for (const auto& plugin : plugins) plugin->WSTextData(event);
    NotifyObserversExt(iType, WrapData(event));
  }
}

std::string TRESTRemote::GetAuthDatabase() {
  TReadScope read(*this);
  return fAuthDatabase;
}

void TRESTRemote::SetAuthDatabase(const std::string& iValue) { WriteField(fAuthDatabase, iValue); }

void TRESTRemote::WSBroadcastText(const std::string& iDocument, const std::string& iData) {
  fServer->WSBroadcastText(iDocument, iData);
}

void TRESTRemote::WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) {
  fServer->WSBroadcastExceptText(iDocument, iConnection, iData);
}

void TRESTRemote::WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) {
  fServer->WSSendText(iDocument, iConnection, iData);
}

void TRESTRemote::WSBroadcastJSON(const std::string& iDocument, const IPersistentStoragePtr& iData) {
  WSBroadcastText(iDocument, iData->AsJSon(false, true));
}

void TRESTRemote::WSBroadcastExceptJSON(const std::string& iDocument, uint32_t iConnection,
                                        const IPersistentStoragePtr& iData) {
  WSBroadcastExceptText(iDocument, iConnection, iData->AsJSon(false, true));
}

void TRESTRemote::WSSendJSON(const std::string& iDocument, uint32_t iConnection, const IPersistentStoragePtr& iData) {
  WSSendText(iDocument, iConnection, iData->AsJSon(false, true));
}

void TRESTRemote::WSCloseConnection(const std::string& iDocument, uint32_t iConnection) {
  fServer->WSCloseConnection(iDocument, iConnection);
}

}  // namespace skarvel
