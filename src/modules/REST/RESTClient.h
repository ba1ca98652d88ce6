#pragma once
// How one instance talks to another's REST server: the generic REST client
// scripts use, one text command sent to "/execute", the settings every REST
// target shares (host, port, TLS, path, login or token) with their base URL,
// and the action that sends a command.
#include <string>

#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/objects/SerializableObject.h"
#include "Playlist/Actions.h"

namespace skarvel {

class TRESTClient : public TInstanceObject, public virtual IRESTClient {
  SKARVEL_CLASS(TRESTClient, TInstanceObject)

public:
  // iUser "___BEARER___" with the token as password sends a bearer token.
  TRESTClient(IInstanceData& iInstance, const std::string& iURL, const std::string& iUser,
              const std::string& iPassword);

  IPersistentStoragePtr Get(const std::string& iDocument, const IStringsPtr& iParameters) override;
  IPersistentStoragePtr Delete(const std::string& iDocument, const IStringsPtr& iParameters) override;
  IPersistentStoragePtr Post(const std::string& iDocument, const IStringsPtr& iParameters) override;
  IPersistentStoragePtr PostJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) override;
  IPersistentStoragePtr Put(const std::string& iDocument, const IStringsPtr& iParameters) override;
  IPersistentStoragePtr PutJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) override;

  IPersistentStoragePtr PerformRequest(const std::string& iMethod, const std::string& iDocument,
                                       const IPersistentStoragePtr& iUpload, const IStringsPtr& iParameters);

private:
  const std::string fURL, fUser, fPassword;
};

// "name=value" entries form-encoded and joined with "&"; entries without "=" as they stand.
std::string EncodeRESTParameters(const IStringsPtr& iParameters);
// The URL with user and password placed (escaped) in its user information.
std::string RESTURLWithCredentials(const std::string& iURL, const std::string& iUser, const std::string& iPassword);
// Posts the command as the form field "command" to iBaseURL + "/execute"; raises on any failure.
void ExecuteRESTCommand(IInstanceData& iInstance, const std::string& iBaseURL, const std::string& iCommand);

// The settings of a REST target, shared by the REST actions and the REST log
// output: declared on the class C that holds the members.
template <class C>
void DeclareRESTTargetFields(TFieldDeclarer<C>& f) {
  f.String("Host", &C::fHost);
  f.Integer("Port", &C::fPort, 9300);
  f.OnOff("UseSSL", &C::fUseSSL, false);
  f.String("Path", &C::fPath);
  f.String("User", &C::fUser);
  f.Password("Password", &C::fPassword);
  // A token is a password too: stored in the same form, never in clear.
  f.Password("Token", &C::fToken);
}

struct TRESTTarget {
  std::string Host;
  int32_t Port = 9300;
  bool UseSSL = false;
  std::string Path, User, Password, Token;
  // "http(s)://host:port" + Path, with the login or the token (as
  // "___BEARER___" and its Base64 form) in the user information.
  std::string GetBaseURL() const;
};

// The settings' members of a class with a REST target; read them inside the
// class's read bracket.
struct TRESTTargetFields {
  std::string fHost;
  int32_t fPort = 9300;
  bool fUseSSL = false;
  std::string fPath, fUser, fPassword, fToken;
  TRESTTarget GetTarget() const { return {fHost, fPort, fUseSSL, fPath, fUser, fPassword, fToken}; }
};

class IRESTAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{5D1E8A6B-3C4F-4E9A-8B7D-1F2A3B4C5D6E}"_guid;
};

class IRESTExecuteCommandAction : public virtual IRESTAction {
public:
  static constexpr TGUID IID = "{8E7F6A5B-4C3D-4B2A-9E1F-0A1B2C3D4E5F}"_guid;
};

class TBaseRESTAction : public TBaseAction, public virtual IRESTAction, public TRESTTargetFields {
  SKARVEL_CLASS(TBaseRESTAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseRESTAction> f(d);
    DeclareRESTTargetFields(f);
  }
  using TBaseAction::TBaseAction;
  std::string GetBaseURL();
};

class TRESTExecuteCommandAction : public TBaseRESTAction, public virtual IRESTExecuteCommandAction {
  SKARVEL_CLASS(TRESTExecuteCommandAction, TBaseRESTAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RESTExecuteCommand").Category("REST").Description("Execute command via REST");
    TFieldDeclarer<TRESTExecuteCommandAction> f(d);
    f.String("Command", &TRESTExecuteCommandAction::fCommand);
  }
  using TBaseRESTAction::TBaseRESTAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

  std::string fCommand;
};

}  // namespace skarvel
