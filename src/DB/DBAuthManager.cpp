/*
 * Signs in the built-in administrator, whose password sits in one row of the config table, and
 * passes other names on to the user store of the base class. The free functions work on a bare
 * connection: CheckDBAdminPassword reads the row, compares it and rewrites an old digest, and
 * ChangeDBAdminPassword calls it before replacing the row. The manager's methods run these under
 * fDBLock on its own connection. AuthLocalUser turns the three-way result into yes or no plus a
 * flag, and AuthUserEx builds on it, taking back a login that was right but used the default
 * password.
 */
#include "DB/DBAuthManager.h"

#include <openssl/evp.h>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "DB/DBPermissions.h"

namespace skarvel {
namespace {

// The old stored form: SHA-1 of the UTF-8 bytes, 40 upper-case hex digits, no salt.
std::string LegacyAdminPasswordHash(const std::string& iPassword) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(iPassword.data(), iPassword.size(), digest, &size, EVP_sha1(), nullptr) != 1)
    throw Exception("SHA-1 is not available");
  // Blanks go and letters are raised so that the 20 digest bytes give exactly the 40 characters
  // that IsLegacyAdminPasswordHash accepts.
  return UpperCaseASCII(ReplaceAll(AnsiStrToHex(std::string(reinterpret_cast<const char*>(digest), size)), " ", ""));
}

bool IsLegacyAdminPasswordHash(const std::string& iStored) {
  // The shape alone tells the forms apart: a slow hash starts with "pbkdf2-sha256$", whose
  // lower-case letters and dollar sign fail this test.
  if (iStored.size() != 40) return false;
  for (char c : iStored)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// False means that there is no row. A row with an empty value still returns true; it then matches
// neither stored form, so it refuses each password instead of bringing the default one back.
bool ReadStoredAdminPassword(const ISQLConnectionPtr& iConnection, std::string& oStored) {
  auto query = iConnection->PrepareStatement("SELECT value FROM config WHERE name=:name");
  query->SetStringByName("name", DB_ADMIN_PASSWORD_CONFIGKEY);
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) return false;
  oStored = rows->GetMemo(1);
  return true;
}

bool AdminPasswordMatches(const std::string& iPassword, const std::string& iStored, bool& oLegacy) {
  oLegacy = IsLegacyAdminPasswordHash(iStored);
  if (oLegacy) return ConstantTimeEquals(LegacyAdminPasswordHash(iPassword), iStored);
  // Only the slow form: the user store's older salted MD5 never held this password.
  if (!iStored.starts_with("pbkdf2-sha256$")) return false;
  bool md5 = false;
  // A match that sets md5 counts as no match.
  return TSimpleAuthManager::VerifyPassword(iPassword, "", iStored, md5) && !md5;
}

TAuthInfo AdminAuthInfo() {
  TAuthInfo info;
  info.UserID = 0;
  info.UserName = DB_ADMIN_USER;
  info.Permissions = TDBPermissions::All();
  return info;
}

}  // namespace

std::string DBDefaultAdminPassword(IInstanceData& iInstance) {
  auto config = iInstance.GetService<IConfiguration>();
  if (!config) return DB_ADMIN_PASSWORD;
  return config->ReadString("Skarvel", "Database", "DefaultAdminPassword", DB_ADMIN_PASSWORD);
}

std::string HashDBAdminPassword(const std::string& iPassword, int iIterations) {
  std::string salt, hash;
  // The separate salt is dropped. AdminPasswordMatches verifies with an empty one, so the hash
  // string itself has to carry what the check needs.
  TSimpleAuthManager::MakePasswordHash(iPassword, iIterations, salt, hash);
  return hash;
}

TDBAdminLogin CheckDBAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                                   const std::string& iPassword, int iIterations) {
  const std::string defaultPassword = DBDefaultAdminPassword(iInstance);
  // Compared with the setting, not with the row, so a stored password that equals the default also
  // ends in alMustChangePassword, for example after the setting was changed to it.
  const bool isDefault = ConstantTimeEquals(iPassword, defaultPassword);
  std::string stored;
  // Without a row the default password is the one way in, and it never gives alGranted.
  if (!ReadStoredAdminPassword(iConnection, stored)) return isDefault ? alMustChangePassword : alRefused;
  bool legacy = false;
  if (!AdminPasswordMatches(iPassword, stored, legacy)) return alRefused;
  if (legacy) {
    // Only while the row still holds the digest just checked. When the
    // database cannot be written now, the next login tries again.
    try {
      auto update = iConnection->PrepareStatement("UPDATE config SET value=:value WHERE name=:name AND value=:old");
      update->SetMemoByName("value", HashDBAdminPassword(iPassword, iIterations));
      update->SetStringByName("name", DB_ADMIN_PASSWORD_CONFIGKEY);
      update->SetMemoByName("old", stored);
      update->ExecuteUpdatePrepared();
    } catch (const ESQLError&) {
    }
  }
  return isDefault ? alMustChangePassword : alGranted;
}

void CheckNewDBAdminPassword(IInstanceData& iInstance, const std::string& iNewPassword) {
  if (iNewPassword.empty()) throw EMessage("The administrator's password cannot be empty.");
  // Once stored, such a password would make CheckDBAdminPassword ask for a change at each login.
  if (ConstantTimeEquals(iNewPassword, DBDefaultAdminPassword(iInstance)))
    throw EMessage("The default password cannot be the administrator's password. Please choose another one.");
}

void ChangeDBAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                           const std::string& iOldPassword, const std::string& iNewPassword, int iIterations) {
  // alMustChangePassword passes too, which is how the default password gets replaced the first
  // time. A right old password in the legacy form is already rewritten by this call, even when the
  // new password is rejected afterwards.
  if (CheckDBAdminPassword(iInstance, iConnection, iOldPassword, iIterations) == alRefused)
    throw EAccessDenied("Access denied");
  CheckNewDBAdminPassword(iInstance, iNewPassword);
  // Hashed before the transaction starts, so the slow work does not hold it open.
  const std::string hash = HashDBAdminPassword(iNewPassword, iIterations);
  ExecuteInTransaction(iConnection, [&] {
    // Delete and insert serve both cases, a row to replace and no row yet; an UPDATE alone would
    // change nothing in the second.
    auto del = iConnection->PrepareStatement("DELETE FROM config WHERE name=:name");
    del->SetStringByName("name", DB_ADMIN_PASSWORD_CONFIGKEY);
    del->ExecuteUpdatePrepared();
    auto insert = iConnection->PrepareStatement("INSERT INTO config (name, value) VALUES (:name, :value)");
    insert->SetStringByName("name", DB_ADMIN_PASSWORD_CONFIGKEY);
    insert->SetMemoByName("value", hash);
    insert->ExecuteUpdatePrepared();
  });
}

TDBSimpleAuthManager::TDBSimpleAuthManager(IInstanceData& iInstance, ISQLConnectionPtr iConnection)
    : TSimpleAuthManager(std::move(iConnection), DB_AUTH_SCOPE, std::make_shared<TDBPermissions>()),
      fInstance(iInstance) {}

TDBAdminLogin TDBSimpleAuthManager::CheckAdminPassword(const std::string& iPassword) {
  // Held for the whole check, slow hash included, because reading and rewriting the row share the
  // manager's connection.
  std::lock_guard lock(fDBLock);
  return CheckDBAdminPassword(fInstance, fConnection, iPassword, fPasswordIterations);
}

void TDBSimpleAuthManager::ChangeAdminPassword(const std::string& iOldPassword, const std::string& iNewPassword) {
  std::lock_guard lock(fDBLock);
  ChangeDBAdminPassword(fInstance, fConnection, iOldPassword, iNewPassword, fPasswordIterations);
}

bool TDBSimpleAuthManager::AuthLocalUser(const std::string& iUser, const std::string& iPassword,
                                         TAuthInfo& oAuthInfo, bool& oMustChangePassword) {
  oAuthInfo = {};
  oMustChangePassword = false;
  // Letter case counts: "Admin" goes to the user store.
  if (iUser != DB_ADMIN_USER) return TSimpleAuthManager::AuthUserEx(iUser, iPassword, oAuthInfo);
  TDBAdminLogin login = CheckAdminPassword(iPassword);
  if (login == alRefused) return false;
  oMustChangePassword = login == alMustChangePassword;
  oAuthInfo = AdminAuthInfo();
  return true;
}

bool TDBSimpleAuthManager::AuthUserEx(const std::string& iUser, const std::string& iPassword, TAuthInfo& oAuthInfo) {
  bool mustChange = false;
  if (!AuthLocalUser(iUser, iPassword, oAuthInfo, mustChange)) return false;
  if (!mustChange) return true;
  // AuthLocalUser has already filled in the administrator's full permissions, so they are wiped
  // before the login is refused.
  oAuthInfo = {};
  return false;
}

void TDBSimpleAuthManager::RequestToken(const std::string& iUser, const std::string& iPassword, std::string& oToken,
                                        std::string& oRefreshToken) {
  // Cleared first, so a caller that catches the exception holds no earlier tokens.
  oToken.clear();
  oRefreshToken.clear();
  if (iUser == DB_ADMIN_USER) throw EAccessDenied("Access denied");
  TSimpleAuthManager::RequestToken(iUser, iPassword, oToken, oRefreshToken);
}

bool TDBSimpleAuthManager::ValidateUsername(const std::string& iUser) { return iUser != DB_ADMIN_USER; }

}  // namespace skarvel
