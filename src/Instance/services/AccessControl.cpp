#include "Instance/services/AccessControl.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// No 0, l, I or O: tokens get read aloud and typed in.
constexpr std::string_view TOKEN_ALPHABET = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr int TOKEN_LENGTH = 16;
constexpr int SALT_LENGTH = 8;
constexpr std::string_view PBKDF2_SCHEME = "pbkdf2-sha256";
constexpr int PBKDF2_KEY_LENGTH = 32;

const char* const AUTH_TABLES = R"SQL(CREATE TABLE auth_scopes (
  id $PKEY$,
  name VARCHAR(255) NOT NULL UNIQUE,
  description VARCHAR(255)
);
CREATE TABLE auth_clients (
  id $PKEY$,
  name VARCHAR(255) NOT NULL UNIQUE,
  identifier VARCHAR(255) NOT NULL UNIQUE,
  secret VARCHAR(255),
  redirect_url VARCHAR(255)
);
CREATE TABLE auth_users (
  id $PKEY$,
  name VARCHAR(255) NOT NULL UNIQUE,
  description VARCHAR(255),
  pw_salt VARCHAR(255) NOT NULL,
  pw_hash VARCHAR(255) NOT NULL
);
CREATE TABLE auth_user_scopes (
  user_id INT NOT NULL REFERENCES auth_users(id),
  scope_id INT NOT NULL REFERENCES auth_scopes(id),
  permissions VARCHAR(4000),
  PRIMARY KEY (user_id, scope_id)
);
CREATE TABLE auth_groups (
  id $PKEY$,
  name VARCHAR(255) NOT NULL UNIQUE,
  description VARCHAR(255)
);
CREATE TABLE auth_group_scopes (
  group_id INT NOT NULL REFERENCES auth_groups(id),
  scope_id INT NOT NULL REFERENCES auth_scopes(id),
  permissions VARCHAR(4000),
  PRIMARY KEY (group_id, scope_id)
);
CREATE TABLE auth_group_members (
  group_id INT NOT NULL REFERENCES auth_groups(id),
  user_id INT NOT NULL REFERENCES auth_users(id),
  PRIMARY KEY (group_id, user_id)
);
CREATE TABLE auth_tokens (
  id $PKEY$,
  user_id INT NOT NULL REFERENCES auth_users(id),
  scope_id INT NOT NULL REFERENCES auth_scopes(id),
  token VARCHAR(255) NOT NULL,
  refresh_token VARCHAR(255),
  auth_code VARCHAR(255),
  permissions VARCHAR(4000),
  created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  expires TIMESTAMP,
  FOREIGN KEY (user_id, scope_id) REFERENCES auth_user_scopes(user_id, scope_id)
);
CREATE TABLE auth_sessions (
  id $PKEY$,
  user_id INT NOT NULL REFERENCES auth_users(id),
  scope_id INT NOT NULL REFERENCES auth_scopes(id),
  sid VARCHAR(255) NOT NULL,
  expires TIMESTAMP,
  data VARCHAR(4000),
  FOREIGN KEY (user_id, scope_id) REFERENCES auth_user_scopes(user_id, scope_id)
);
CREATE INDEX auth_users_name_idx ON auth_users(name);
CREATE INDEX auth_user_scopes_userid_idx ON auth_user_scopes(user_id);
CREATE INDEX auth_group_members_userid_idx ON auth_group_members(user_id);
CREATE INDEX auth_tokens_scopeid_token_idx ON auth_tokens(scope_id, token);
CREATE INDEX auth_tokens_userid_scopeid_idx ON auth_tokens(user_id, scope_id);
CREATE INDEX auth_tokens_scope_refreshtoken_idx ON auth_tokens(scope_id, refresh_token);
CREATE INDEX auth_sessions_userid_scopeid_idx ON auth_sessions(user_id, scope_id);
CREATE INDEX auth_sessions_sid_idx ON auth_sessions(sid);
)SQL";


std::string HexLower(const unsigned char* iData, size_t iSize) {
  static const char digits[] = "0123456789abcdef";
  std::string result;
  result.reserve(iSize * 2);
  for (size_t i = 0; i < iSize; ++i) {
    result += digits[iData[i] >> 4];
    result += digits[iData[i] & 15];
  }
  return result;
}

std::string PBKDF2Hex(const std::string& iPassword, const std::string& iSalt, int iIterations) {
  unsigned char key[PBKDF2_KEY_LENGTH];
  if (PKCS5_PBKDF2_HMAC(iPassword.data(), static_cast<int>(iPassword.size()),
                        reinterpret_cast<const unsigned char*>(iSalt.data()), static_cast<int>(iSalt.size()),
                        iIterations, EVP_sha256(), sizeof(key), key) != 1)
    throw Exception("PBKDF2 is not available");
  std::string result = HexLower(key, sizeof(key));
  OPENSSL_cleanse(key, sizeof(key));
  return result;
}

// Tokens are kept only as this form: whoever reads the store cannot use what
// he reads. A token has 93 bits of chance, so a plain digest does.
constexpr std::string_view TOKEN_HASH_SCHEME = "sha256$";

std::string HashToken(const std::string& iToken) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(iToken.data(), iToken.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw Exception("SHA-256 is not available");
  return std::string(TOKEN_HASH_SCHEME) + HexLower(digest, size);
}

std::string FormatPBKDF2(int iIterations, const std::string& iSalt, const std::string& iHex) {
  return std::string(PBKDF2_SCHEME) + '$' + std::to_string(iIterations) + '$' + iSalt + '$' + iHex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Class operations

std::string TSimpleAuthManager::GetRandomChars(int iSize) {
  std::string result;
  if (iSize <= 0) return result;
  result.reserve(iSize);
  // Bytes from 232 on are dropped so that every character is equally likely.
  constexpr unsigned LIMIT = 256 - 256 % TOKEN_ALPHABET.size();
  unsigned char buffer[64];
  while (static_cast<int>(result.size()) < iSize) {
    if (RAND_bytes(buffer, sizeof(buffer)) != 1) throw Exception("The random number generator failed");
    for (unsigned char b : buffer) {
      if (b >= LIMIT) continue;
      result += TOKEN_ALPHABET[b % TOKEN_ALPHABET.size()];
      if (static_cast<int>(result.size()) == iSize) break;
    }
  }
  OPENSSL_cleanse(buffer, sizeof(buffer));
  return result;
}

std::string TSimpleAuthManager::GetTableDefinitions() {
  std::string text = ReplaceAll(AUTH_TABLES, "\r", "");
  std::replace(text.begin(), text.end(), '\n', ' ');
  return ReplaceAll(text, "$PKEY$",
                    "{iif (SQLITE, INTEGER PRIMARY KEY AUTOINCREMENT, PG, SERIAL PRIMARY KEY, MSSQL, INT PRIMARY "
                    "KEY IDENTITY, MYSQL, INT PRIMARY KEY AUTO_INCREMENT)}");
}

ISQLConnectionPtr TSimpleAuthManager::CreateLocalAuthDB(const std::string& iFilename) {
  // Password hashes and live tokens: for the owner's eyes only. A new file is
  // made so before SQLite opens it (its journals take the file's rights); one
  // an older version left readable to all is closed now.
  const int created = ::open(iFilename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (created >= 0) ::close(created);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) RestrictToOwner(iFilename + suffix);
  // Quoted, so that a folder name with ";" in it cannot cut the definition.
  // A write-ahead journal synced at each checkpoint: a power cut may lose no
  // issued token and no upgraded password hash, and readers never wait for
  // the writer.
  std::string connection = "Database=\"" + ReplaceAll(iFilename, "\"", "\"\"") + "\";" + "JournalMode=WAL;" +
                           "Synchronous=Normal;" + "SharedCache=False;" + "LockingMode=Normal;" +
                           "DateTimeFormat=String;" + "StringFormat=Unicode;" + "DriverID=SQLite";
  ISQLConnectionPtr result = CreateSQLConnection(connection);
  std::string definitions = GetTableDefinitions();
  definitions = ReplaceAll(definitions, "CREATE TABLE", "CREATE TABLE IF NOT EXISTS");
  definitions = ReplaceAll(definitions, "CREATE INDEX", "CREATE INDEX IF NOT EXISTS");
  size_t start = 0;
  while (start < definitions.size()) {
    size_t end = definitions.find(';', start);
    std::string statement = definitions.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (statement.find_first_not_of(' ') != std::string::npos) result->PrepareStatement(statement)->ExecuteUpdatePrepared();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  HashStoredTokens(result);
  return result;
}

void TSimpleAuthManager::MakePasswordHash(const std::string& iPassword, int iIterations, std::string& oSalt,
                                          std::string& oHash) {
  if (iIterations < 1 || iIterations > MAX_PASSWORD_ITERATIONS) throw EArgumentOutOfRange("Argument out of range");
  oSalt = GetRandomChars(SALT_LENGTH);
  oHash = FormatPBKDF2(iIterations, oSalt, PBKDF2Hex(iPassword, oSalt, iIterations));
}

bool TSimpleAuthManager::VerifyPassword(const std::string& iPassword, const std::string& iSalt,
                                        const std::string& iHash, bool& oLegacy) {
  oLegacy = false;
  std::string prefix = std::string(PBKDF2_SCHEME) + '$';
  if (iHash.compare(0, prefix.size(), prefix) == 0) {
    // scheme $ iterations $ salt $ hex; the salt never holds "$".
    size_t p1 = prefix.size() - 1;
    size_t p2 = iHash.find('$', p1 + 1);
    if (p2 == std::string::npos) return false;
    size_t p3 = iHash.find('$', p2 + 1);
    if (p3 == std::string::npos || iHash.find('$', p3 + 1) != std::string::npos) return false;
    int iterations = 0;
    auto [ptr, ec] = std::from_chars(iHash.data() + p1 + 1, iHash.data() + p2, iterations);
    if (ec != std::errc() || ptr != iHash.data() + p2 || iterations < 1 || iterations > MAX_PASSWORD_ITERATIONS)
      return false;
    std::string salt = iHash.substr(p2 + 1, p3 - p2 - 1);
    std::string stored = LowerCaseASCII(iHash.substr(p3 + 1));
    return ConstantTimeEquals(PBKDF2Hex(iPassword, salt, iterations), stored);
  }
  oLegacy = true;
  return ConstantTimeEquals(StringToMD5Hex(iSalt + iPassword), LowerCaseASCII(iHash));
}

// ---------------------------------------------------------------------------
// Instance operations

TSimpleAuthManager::TSimpleAuthManager(ISQLConnectionPtr iConnection, const std::string& iScope,
                                       ISimpleAuthPermissionsPtr iDefaultPermissions)
    : fConnection(std::move(iConnection)), fScope(iScope), fDefaultPermissions(std::move(iDefaultPermissions)) {
  if (!fConnection || !fDefaultPermissions) throw EArgumentOutOfRange("Argument out of range");
  ExecuteInTransaction(fConnection, [this] {
    auto query = fConnection->PrepareStatement("SELECT id FROM auth_scopes WHERE name=:name");
    query->SetStringByName("name", fScope);
    auto rows = query->ExecuteQueryPrepared();
    if (rows->Next()) {
      fScopeID = static_cast<int32_t>(rows->GetInt(1));
    } else {
      auto insert = fConnection->PrepareInsertStatement("id", "INSERT INTO auth_scopes (name) VALUES (:name)");
      insert->SetStringByName("name", fScope);
      fScopeID = static_cast<int32_t>(insert->ExecuteInsert());
    }
  });
}

std::string TSimpleAuthManager::StoredTokenForm(const std::string& iToken) { return HashToken(iToken); }

int TSimpleAuthManager::HashStoredTokens(const ISQLConnectionPtr& iConnection) {
  int hashed = 0;
  ExecuteInTransaction(iConnection, [&] {
    for (const std::string column : {"token", "refresh_token"}) {
      auto query = iConnection->PrepareStatement("SELECT id, " + column + " FROM auth_tokens WHERE " + column +
                                                 " IS NOT NULL AND " + column + " NOT LIKE 'sha256$%'");
      auto rows = query->ExecuteQueryPrepared();
      std::vector<std::pair<int64_t, std::string>> plain;
      while (rows->Next())
        if (!rows->IsNull(2) && !rows->GetString(2).empty()) plain.emplace_back(rows->GetInt(1), rows->GetString(2));
      for (const auto& [id, token] : plain) {
        // Only while the row still holds what was read: it may have been used meanwhile.
        auto update = iConnection->PrepareStatement("UPDATE auth_tokens SET " + column + "=:hashed WHERE id=:id AND " +
                                                    column + "=:plain");
        update->SetStringByName("hashed", HashToken(token));
        update->SetIntByName("id", id);
        update->SetStringByName("plain", token);
        hashed += update->ExecuteUpdatePrepared() > 0 ? 1 : 0;
      }
    }
  });
  return hashed;
}

void TSimpleAuthManager::SetPasswordIterations(int iValue) {
  if (iValue < 1 || iValue > MAX_PASSWORD_ITERATIONS) throw EArgumentOutOfRange("Argument out of range");
  fPasswordIterations = iValue;
}

ISimpleAuthPermissionsPtr TSimpleAuthManager::GetGroupPermissions(int32_t iUserID) {
  auto query = fConnection->PrepareStatement(
      "SELECT gs.permissions FROM auth_groups g JOIN auth_group_scopes gs ON gs.group_id=g.id "
      "JOIN auth_group_members gm ON gm.group_id=g.id WHERE gs.scope_id=:scope_id AND gm.user_id=:user_id");
  query->SetIntByName("scope_id", fScopeID);
  query->SetIntByName("user_id", iUserID);
  auto rows = query->ExecuteQueryPrepared();
  ISimpleAuthPermissionsPtr result;
  while (rows->Next()) {
    auto permissions = fDefaultPermissions->Clone();
    permissions->FromString(rows->GetString(1));
    result = result ? result->Union(permissions) : permissions;
  }
  return result;
}

ISimpleAuthPermissionsPtr TSimpleAuthManager::EffectivePermissions(int32_t iUserID,
                                                                   const std::string& iUserPermissions) {
  auto own = fDefaultPermissions->Clone();
  own->FromString(iUserPermissions);
  auto groups = GetGroupPermissions(iUserID);
  return groups ? own->Union(groups) : own;
}

bool TSimpleAuthManager::AuthUserEx(const std::string& iUser, const std::string& iPassword,
                                    TAuthInfo& oAuthInfo) {
  bool found = false;
  int32_t userID = 0;
  std::string salt, hash, userPermissions;
  {
    std::lock_guard<std::recursive_mutex> lock(fDBLock);
    auto query = fConnection->PrepareStatement(
        "SELECT au.id, au.pw_salt, au.pw_hash, us.permissions FROM auth_users au "
        "JOIN auth_user_scopes us ON us.user_id=au.id AND us.scope_id=:scope_id WHERE au.name=:name");
    query->SetIntByName("scope_id", fScopeID);
    query->SetStringByName("name", iUser);
    auto rows = query->ExecuteQueryPrepared();
    if (rows->Next()) {
      found = true;
      userID = static_cast<int32_t>(rows->GetInt(1));
      salt = rows->GetString(2);
      hash = rows->GetString(3);
      userPermissions = rows->GetString(4);
    }
  }
  // The hash is worked out outside the lock, so one slow sign-in does not
  // hold up the others; an unknown user costs the same work as a known one.
  if (!found) {
    std::string dummySalt, dummyHash;
    MakePasswordHash(iPassword, fPasswordIterations, dummySalt, dummyHash);
    return false;
  }
  bool legacy = false;
  if (!VerifyPassword(iPassword, salt, hash, legacy)) {
    // A quick refusal would tell that the user exists with an old hash.
    if (legacy) {
      std::string dummySalt, dummyHash;
      MakePasswordHash(iPassword, fPasswordIterations, dummySalt, dummyHash);
    }
    return false;
  }

  std::string newSalt, newHash;
  if (legacy) MakePasswordHash(iPassword, fPasswordIterations, newSalt, newHash);

  std::lock_guard<std::recursive_mutex> lock(fDBLock);
  if (legacy) {
    // Only while the row still holds the hash just checked: an editor may
    // have set another password meanwhile. When the store cannot be written
    // the old hash stays and the next sign-in tries again.
    try {
      auto update = fConnection->PrepareStatement(
          "UPDATE auth_users SET pw_salt=:new_salt, pw_hash=:new_hash WHERE id=:id AND pw_hash=:old_hash");
      update->SetStringByName("new_salt", newSalt);
      update->SetStringByName("new_hash", newHash);
      update->SetIntByName("id", userID);
      update->SetStringByName("old_hash", hash);
      update->ExecuteUpdatePrepared();
    } catch (const ESQLError&) {
    }
  }
  oAuthInfo.UserID = userID;
  oAuthInfo.UserName = iUser;
  oAuthInfo.Permissions = EffectivePermissions(userID, userPermissions);
  return true;
}

bool TSimpleAuthManager::AuthToken(const std::string& iToken, TAuthInfo& oAuthInfo) {
  // A token never holds "$": what does is a stored digest someone read.
  if (iToken.empty() || iToken.find('$') != std::string::npos) return false;
  const std::string hashed = HashToken(iToken);
  std::lock_guard<std::recursive_mutex> lock(fDBLock);
  // A row an older version wrote holds the token itself, until the store's
  // rows are hashed (a shared database another version still writes to).
  auto query = fConnection->PrepareStatement(
      "SELECT at.token, us.permissions, au.id, au.name, at.expires FROM auth_tokens at "
      "JOIN auth_user_scopes us ON us.user_id=at.user_id AND us.scope_id=at.scope_id "
      "JOIN auth_users au ON au.id=at.user_id WHERE (at.token=:hashed OR at.token=:plain) "
      "AND at.scope_id=:scope_id");
  query->SetStringByName("hashed", hashed);
  query->SetStringByName("plain", iToken);
  query->SetIntByName("scope_id", fScopeID);
  auto rows = query->ExecuteQueryPrepared();
  // Servers with case-insensitive collations match more than the exact
  // token; only an exact match counts.
  while (rows->Next()) {
    const std::string stored = rows->GetString(1);
    if (!ConstantTimeEquals(stored, hashed) && !ConstantTimeEquals(stored, iToken)) continue;
    if (!rows->IsNull(5) && rows->GetTimestamp(5) <= Now()) return false;
    int32_t userID = static_cast<int32_t>(rows->GetInt(3));
    oAuthInfo.UserID = userID;
    oAuthInfo.UserName = rows->GetString(4);
    oAuthInfo.Permissions = EffectivePermissions(userID, rows->GetString(2));
    return true;
  }
  return false;
}

void TSimpleAuthManager::StoreTokens(int32_t iUserID, std::string& oToken, std::string& oRefreshToken) {
  std::string token = GetRandomChars(TOKEN_LENGTH);
  std::string refreshToken = GetRandomChars(TOKEN_LENGTH);
  {
    std::lock_guard<std::recursive_mutex> lock(fDBLock);
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO auth_tokens (user_id, scope_id, token, refresh_token, expires) "
        "VALUES (:user_id, :scope_id, :token, :refresh_token, :expires)");
    insert->SetIntByName("user_id", iUserID);
    insert->SetIntByName("scope_id", fScopeID);
    insert->SetStringByName("token", HashToken(token));
    insert->SetStringByName("refresh_token", HashToken(refreshToken));
    if (fTokenLifetime > 0)
      insert->SetTimestampByName("expires", Now() + static_cast<double>(fTokenLifetime) / 86400.0);
    else
      insert->SetNullByName("expires", ftTimeStamp);
    insert->ExecuteUpdatePrepared();
  }
  oToken = token;
  oRefreshToken = refreshToken;
}

void TSimpleAuthManager::RequestToken(const std::string& iUser, const std::string& iPassword, std::string& oToken,
                                      std::string& oRefreshToken) {
  TAuthInfo info;
  if (!AuthUserEx(iUser, iPassword, info)) throw EAccessDenied("Access denied");
  StoreTokens(info.UserID, oToken, oRefreshToken);
}

void TSimpleAuthManager::RefreshToken(const std::string& iRefreshToken, std::string& oToken,
                                      std::string& oRefreshToken) {
  // A token never holds "$": what does is a stored digest someone read.
  if (iRefreshToken.empty() || iRefreshToken.find('$') != std::string::npos) throw EAccessDenied("Access denied");
  const std::string hashed = HashToken(iRefreshToken);
  int64_t rowID = 0;
  int32_t userID = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(fDBLock);
    // A row an older version wrote holds the token itself, until the store's
    // rows are hashed (a shared database another version still writes to).
    auto query = fConnection->PrepareStatement(
        "SELECT at.id, at.refresh_token, at.user_id FROM auth_tokens at "
        "JOIN auth_user_scopes us ON us.user_id=at.user_id AND us.scope_id=at.scope_id "
        "WHERE (at.refresh_token=:hashed OR at.refresh_token=:plain) AND at.scope_id=:scope_id");
    query->SetStringByName("hashed", hashed);
    query->SetStringByName("plain", iRefreshToken);
    query->SetIntByName("scope_id", fScopeID);
    auto rows = query->ExecuteQueryPrepared();
    while (rows->Next()) {
      const std::string stored = rows->GetString(2);
      if (!ConstantTimeEquals(stored, hashed) && !ConstantTimeEquals(stored, iRefreshToken)) continue;
      rowID = rows->GetInt(1);
      userID = static_cast<int32_t>(rows->GetInt(3));
      break;
    }
    if (rowID == 0) throw EAccessDenied("Access denied");
    // Used once: whoever races with the same refresh token loses.
    auto remove = fConnection->PrepareStatement("DELETE FROM auth_tokens WHERE id=:id");
    remove->SetIntByName("id", rowID);
    if (remove->ExecuteUpdatePrepared() == 0) throw EAccessDenied("Access denied");
  }
  StoreTokens(userID, oToken, oRefreshToken);
}

bool TSimpleAuthManager::HandleOAuth(const TAuthHTTPRequest& iRequest, TAuthHTTPResponse& oResponse,
                                     const std::string& iAuthPathPrefix) {
  if (iRequest.Command != "POST" || iRequest.Document != iAuthPathPrefix + "/token") return false;
  auto param = [&iRequest](const std::string& iName) {
    auto it = iRequest.Params.find(iName);
    return it == iRequest.Params.end() ? std::string() : it->second;
  };
  try {
    std::string grantType = param("grant_type");
    std::string token, refreshToken;
    try {
      if (grantType == "password")
        RequestToken(param("username"), param("password"), token, refreshToken);
      else if (grantType == "refresh_token")
        RefreshToken(param("refresh_token"), token, refreshToken);
      else {
        oResponse.ResponseNo = 400;
        oResponse.ResponseText = "Bad request";
        oResponse.ContentText = "Invalid grant_type";
        return true;
      }
    } catch (const EAccessDenied&) {
      // A wrong login is the client's error, not the server's.
      oResponse.ResponseNo = 400;
      oResponse.ResponseText = "Bad request";
      oResponse.ContentText = "Access denied";
      return true;
    }
    auto answer = CreatePersistentObject();
    answer->SetString("access_token", token);
    answer->SetString("refresh_token", refreshToken);
    answer->SetString("token_type", "bearer");
    if (fTokenLifetime > 0) answer->SetNumber("expires_in", static_cast<double>(fTokenLifetime));
    oResponse.ResponseNo = 200;
    oResponse.ContentType = "application/json";
    oResponse.ContentText = answer->AsJSon(true, true);
    return true;
  } catch (const std::exception& e) {
    oResponse.ResponseNo = 500;
    oResponse.ResponseText = "Internal server error";
    oResponse.ContentText = e.what();
    return true;
  }
}

bool TSimpleAuthManager::HTTPAuth(const TAuthHTTPRequest& iRequest, TAuthHTTPResponse& oResponse,
                                  TAuthTypes iAllowedAuthTypes, TAuthInfo& oAuthInfo) {
  try {
    bool signedIn = false;
    bool bearer = iRequest.AuthUsername == BEARER_USERNAME;
    if (bearer && iAllowedAuthTypes.Contains(atToken)) signedIn = AuthToken(iRequest.AuthPassword, oAuthInfo);
    // A bearer header is never a user name: "$$$BEARER$$$" cannot sign in by password.
    if (!signedIn && !bearer && !iRequest.AuthUsername.empty() && iAllowedAuthTypes.Contains(atBasic))
      signedIn = AuthUserEx(iRequest.AuthUsername, iRequest.AuthPassword, oAuthInfo);
    if (signedIn) return true;
    if (iAllowedAuthTypes.Contains(atBasic)) {
      oResponse.ResponseNo = 401;
      oResponse.AuthRealm = fScope;
    } else {
      oResponse.ResponseNo = 403;
      oResponse.ContentText = "Access denied";
    }
    return false;
  } catch (const std::exception& e) {
    oResponse.ResponseNo = 500;
    oResponse.ResponseText = "Internal server error";
    oResponse.ContentText = e.what();
    return false;
  }
}

bool TSimpleAuthManager::ValidateUsername(const std::string&) { return true; }

ISQLConnectionPtr TSimpleAuthManager::CreateDBConnection() {
  std::lock_guard<std::recursive_mutex> lock(fDBLock);
  return fConnection->Clone();
}

bool TSimpleAuthManager::SetPassword(const std::string& iUser, const std::string& iPassword) {
  std::string salt, hash;
  MakePasswordHash(iPassword, fPasswordIterations, salt, hash);
  std::lock_guard<std::recursive_mutex> lock(fDBLock);
  auto update = fConnection->PrepareStatement("UPDATE auth_users SET pw_salt=:salt, pw_hash=:hash WHERE name=:name");
  update->SetStringByName("salt", salt);
  update->SetStringByName("hash", hash);
  update->SetStringByName("name", iUser);
  return update->ExecuteUpdatePrepared() > 0;
}

std::string HashLocalPassword(const std::string& iPassword) {
  std::string salt, hash;
  TSimpleAuthManager::MakePasswordHash(iPassword, TSimpleAuthManager::DEFAULT_PASSWORD_ITERATIONS, salt, hash);
  return hash;
}

bool LocalPasswordMatches(const std::string& iPassword, const std::string& iStored) {
  if (iStored.empty()) return false;
  if (iStored.rfind(std::string(PBKDF2_SCHEME) + '$', 0) == 0) {
    bool legacy = false;
    return TSimpleAuthManager::VerifyPassword(iPassword, "", iStored, legacy) && !legacy;
  }
  return ConstantTimeEquals(iStored, iPassword);
}

}  // namespace skarvel
