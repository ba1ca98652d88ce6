#pragma once
// The access-control store of one service (its scope): users with password
// hashes, groups, per-scope permissions and bearer tokens, kept in SQL tables
// that any of the SQL layer's servers can hold. The servers hand their
// requests over as small records, so this unit needs no HTTP library.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

// Permissions are opaque to the store: their owner gives them a text form.
class ISimpleAuthPermissions;
using ISimpleAuthPermissionsPtr = std::shared_ptr<ISimpleAuthPermissions>;

class ISimpleAuthPermissions : public virtual IInterface {
public:
  static constexpr TGUID IID = "{63FCDD7A-8D0B-4654-978D-951707BBBEAC}"_guid;

  virtual std::string GetSummary() const = 0;
  virtual std::string AsString() const = 0;
  virtual void FromString(const std::string& iValue) = 0;
  virtual ISimpleAuthPermissionsPtr Clone() const = 0;
  // Both return a new object and leave the operands unchanged.
  virtual ISimpleAuthPermissionsPtr Union(const ISimpleAuthPermissionsPtr& iOther) const = 0;
  virtual ISimpleAuthPermissionsPtr Intersect(const ISimpleAuthPermissionsPtr& iOther) const = 0;
};

enum TAuthType : int { atToken, atBasic };
using TAuthTypes = TSet<TAuthType>;

struct TAuthInfo {
  int32_t UserID = 0;
  std::string UserName;
  ISimpleAuthPermissionsPtr Permissions;
};

// What the HTTP server passes in. A "Authorization: Bearer" header arrives
// as the user name "$$$BEARER$$$" with the token as the password.
struct TAuthHTTPRequest {
  std::string Command;   // "GET", "POST", ...
  std::string Document;  // the path
  std::map<std::string, std::string> Params;
  std::string AuthUsername;
  std::string AuthPassword;
};

// What the store answers; untouched fields keep the server's defaults.
struct TAuthHTTPResponse {
  int ResponseNo = 200;
  std::string ResponseText;
  std::string ContentType;
  std::string ContentText;
  // Set with a 401: the server adds the Basic challenge for this realm.
  std::string AuthRealm;
};

inline constexpr const char* BEARER_USERNAME = "$$$BEARER$$$";

class TSimpleAuthManager {
public:
  // Iterations of newly written password hashes. Stored hashes carry their
  // own count, so changing this never invalidates them.
  static constexpr int DEFAULT_PASSWORD_ITERATIONS = 210000;
  // A stored count above this is treated as damage, not worked through.
  static constexpr int MAX_PASSWORD_ITERATIONS = 10000000;

  TSimpleAuthManager(ISQLConnectionPtr iConnection, const std::string& iScope,
                     ISimpleAuthPermissionsPtr iDefaultPermissions);
  virtual ~TSimpleAuthManager() = default;
  TSimpleAuthManager(const TSimpleAuthManager&) = delete;
  TSimpleAuthManager& operator=(const TSimpleAuthManager&) = delete;

  // iSize characters of the token alphabet, from the system's CSPRNG.
  static std::string GetRandomChars(int iSize);
  static std::string GetTableDefinitions();
  // Opens (creating when missing) an SQLite store file with all its tables,
  // readable by its owner alone; tokens an older version stored as they are
  // get hashed.
  static ISQLConnectionPtr CreateLocalAuthDB(const std::string& iFilename);
  // Replaces every access and refresh token stored as it is by its digest;
  // the number of values changed. Their owners keep their logins: a token is
  // looked up by its digest.
  static int HashStoredTokens(const ISQLConnectionPtr& iConnection);
  // What the store holds for a token.
  static std::string StoredTokenForm(const std::string& iToken);

  // The pw_salt and pw_hash values for a password: a fresh salt and the
  // "pbkdf2-sha256$<iterations>$<salt>$<hex>" form.
  static void MakePasswordHash(const std::string& iPassword, int iIterations, std::string& oSalt,
                               std::string& oHash);
  // Checks a password against stored pw_salt and pw_hash, in the slow form or
  // the older salted MD5 form; oLegacy tells the latter.
  static bool VerifyPassword(const std::string& iPassword, const std::string& iSalt, const std::string& iHash,
                             bool& oLegacy);

  virtual bool AuthUserEx(const std::string& iUser, const std::string& iPassword, TAuthInfo& oAuthInfo);
  // Expired tokens are refused.
  bool AuthToken(const std::string& iToken, TAuthInfo& oAuthInfo);
  virtual void RequestToken(const std::string& iUser, const std::string& iPassword, std::string& oToken,
                            std::string& oRefreshToken);
  // Trades a refresh token for a new pair; the old pair is gone afterwards.
  // An unknown refresh token, or one whose user lost the scope, raises EAccessDenied.
  void RefreshToken(const std::string& iRefreshToken, std::string& oToken, std::string& oRefreshToken);
  // Seconds a new access token stays valid; 0: until deleted. Refresh
  // tokens stay valid until used.
  void SetTokenLifetime(int64_t iSeconds) { fTokenLifetime = iSeconds; }
  int64_t GetTokenLifetime() const { return fTokenLifetime; }
  // Serves POST <prefix>/token: the grant types "password" and
  // "refresh_token". Wrong credentials and unknown grants answer 400; only a
  // failing store answers 500.
  bool HandleOAuth(const TAuthHTTPRequest& iRequest, TAuthHTTPResponse& oResponse,
                   const std::string& iAuthPathPrefix);
  bool HTTPAuth(const TAuthHTTPRequest& iRequest, TAuthHTTPResponse& oResponse, TAuthTypes iAllowedAuthTypes,
                TAuthInfo& oAuthInfo);
  virtual bool ValidateUsername(const std::string& iUser);
  ISQLConnectionPtr CreateDBConnection();

  // Writes a new password of an existing user in the slow form; false when
  // there is no such user.
  bool SetPassword(const std::string& iUser, const std::string& iPassword);

  int GetPasswordIterations() const { return fPasswordIterations; }
  void SetPasswordIterations(int iValue);
  int32_t GetScopeID() const { return fScopeID; }
  const std::string& GetScope() const { return fScope; }
  const ISimpleAuthPermissionsPtr& GetDefaultPermissions() const { return fDefaultPermissions; }

protected:
  ISimpleAuthPermissionsPtr GetGroupPermissions(int32_t iUserID);
  ISimpleAuthPermissionsPtr EffectivePermissions(int32_t iUserID, const std::string& iUserPermissions);

  ISQLConnectionPtr fConnection;
  std::string fScope;
  ISimpleAuthPermissionsPtr fDefaultPermissions;
  int32_t fScopeID = 0;
  std::recursive_mutex fDBLock;
  int fPasswordIterations = DEFAULT_PASSWORD_ITERATIONS;
  int64_t fTokenLifetime = 0;

private:
  void StoreTokens(int32_t iUserID, std::string& oToken, std::string& oRefreshToken);
};

// The local passwords of the user levels ("passwords", "LocalPasswords"):
// stored as the slow salted hash, never in clear.
std::string HashLocalPassword(const std::string& iPassword);
// Whether the password matches a stored hash; a value kept by older versions
// (the password itself) is compared as it stands. An empty stored value never matches.
bool LocalPasswordMatches(const std::string& iPassword, const std::string& iStored);

}  // namespace skarvel
