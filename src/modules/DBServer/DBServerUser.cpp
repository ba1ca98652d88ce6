/*
 * Checks sign-ins against a stored password hash, saves and restores an account's settings, and
 * draws random passwords. Authenticate copies login and hash under one read scope, verifies after
 * leaving it, and hands the password of a matching old digest to SetPassword to be hashed anew.
 * The permissions are not among the declared fields, so DoGetConfig and DoSetConfig carry them as
 * one text value.
 */
#include "modules/DBServer/DBServerUser.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "Classes/core/Exceptions.h"
#include "Instance/services/AccessControl.h"

namespace skarvel {

void TDBServerUser::DescribeClass(TClassDescription& d) {
  d.ClassID("DBServerUser").Description("DBServer user");
  TFieldDeclarer<TDBServerUser> f(d);
  f.String("Login", &TDBServerUser::fLogin);
  f.Password("Password", &TDBServerUser::fPassword);
  f.String("Description", &TDBServerUser::fDescription);
}

TDBServerUser::TDBServerUser(IInstanceData& iInstance)
    : TConfigObject(iInstance), fPasswordIterations(TSimpleAuthManager::DEFAULT_PASSWORD_ITERATIONS) {}

void TDBServerUser::SetPassword(const std::string& iPassword) {
  std::string salt, hash;
  TSimpleAuthManager::MakePasswordHash(iPassword, fPasswordIterations, salt, hash);
  // The separate salt is dropped and Authenticate verifies with an empty one, so the hash text
  // alone has to be enough.
  WriteField(fPassword, hash);
}

bool TDBServerUser::Authenticate(const std::string& iUser, const std::string& iPassword) {
  std::string login, stored;
  {
    TReadScope read(*this);
    login = fLogin;
    stored = fPassword;
  }
  // Without a stored hash no password signs in, the empty one included.
  if (iUser != login || stored.empty()) return false;
  bool legacy = false;
  // An empty salt makes the old form the plain MD5 digest of the password.
  if (!TSimpleAuthManager::VerifyPassword(iPassword, "", stored, legacy)) return false;
  if (legacy) SetPassword(iPassword);
  return true;
}

std::string TDBServerUser::DoGetCaption() {
  std::string login = ReadField(fLogin), description = ReadField(fDescription);
  return description.empty() ? login : login + " (" + description + ")";
}

IConfigValuesPtr TDBServerUser::DoGetConfig() {
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  std::string permissions = fPermissions->AsString();
  // Default permissions are left out; DoSetConfig reads the missing entry as an empty text.
  if (permissions != std::make_shared<TDBPermissions>()->AsString()) values->WriteString("Permissions", permissions);
  return values;
}

void TDBServerUser::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  // Parsing into a separate object keeps the current permissions if FromString raises. The
  // assignment then fills the existing object, so pointers from GetPermissions stay valid.
  TDBPermissions read;
  read.FromString(iValues->ReadString("Permissions", ""));
  *fPermissions = read;
}

std::string GenerateDBServerUserPassword() {
  constexpr uint32_t range = 90000000;
  // Rejection keeps every number equally likely.
  constexpr uint32_t limit = UINT32_MAX - UINT32_MAX % range;
  for (;;) {
    uint32_t value = 0;
    ssize_t n = getrandom(&value, sizeof value, 0);
    if (n != static_cast<ssize_t>(sizeof value)) {
      if (n < 0 && errno == EINTR) continue;
      throw EOSError("The system's random source failed");
    }
    // The limit is 4230000000, 47 full ranges: a draw of 90000005 gives 10000005, while 4230000000
    // and above are drawn again.
    if (value < limit) return std::to_string(10000000 + value % range);
  }
}

}  // namespace skarvel
