// Who a backend works for: the built-in administrator with his salted, slow
// password hash in the configuration table and the default password of the
// setting, the users of the database's own store, and old schemas without it.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "DB/SQLDBBackend.h"
#include "DB/SQLDBConnections.h"
#include "DBAccessTestSupport.h"

namespace skarvel {
namespace {

// Signs users in on each engine of DBTestEngines and checks what they are given. Login builds a
// backend on a connection of its own and turns the outcome into text, so that success, a demanded
// password change and a refusal compare alike. Stored reads the configuration table through the
// fixture's connection and shows what a login or a Manager left there. The steps within a test
// build on each other: a changed password or an added user holds for all lines after it.
class DBAuthOnEngine : public DBAccessOnEngine {
 protected:
  std::string Stored() {
    // "(none)" stands for a missing row, which keeps it apart from a row with an empty value.
    auto query = fConnection->PrepareStatement("SELECT value FROM config WHERE name='adminpassword'");
    auto rows = query->ExecuteQueryPrepared();
    return rows->First() ? rows->GetMemo(1) : std::string("(none)");
  }
  // "ok", "ok, change" or the error of the login.
  std::string Login(const std::string& iUser, const std::string& iPassword, bool iRemote = false) {
    auto auth = TDBAuthData::NewCredentials(iUser, iPassword);
    auth.Remote = iRemote;
    // A refused login arrives as an exception, and its message becomes the result. The schema
    // version is read anew for each login, so a test can change it in the table beforehand.
    try {
      auto backend = TSQLDBBackend::CreateAuthenticated(fInstance, GetParam().ServerType, fDatabase->Connect(), auth,
                                                        GetDBSchemaVersion(fConnection));
      return backend->IsAdminPasswordChangeRequired() ? "ok, change" : "ok";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::unique_ptr<TDBSimpleAuthManager> Manager() {
    // A new manager for each call keeps no state from the one before; what carries over between
    // calls is in the database.
    auto manager = std::make_unique<TDBSimpleAuthManager>(fInstance, fConnection);
    manager->SetPasswordIterations(DBTestHashIterations);
    return manager;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DBAuthOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// The database's own SQL (the SQL console, the clone, the user management)
// goes to the administrator of the login alone, whatever else the user may do.
TEST_P(DBAuthOnEngine, OnlyAnAdministratorGetsTheDatabasesOwnSQL) {
  // All three users have full general and library permissions, so only UserLevel can make the
  // difference.
  const struct {
    const char* User;
    const char* Permissions;
    bool Granted;
  } cases[] = {
      {"reader", R"({"UserLevel":"ReadOnly","GeneralPermissions":"All","LibraryPermissions":"All"})", false},
      {"manager", R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})", false},
      {"chief", R"({"UserLevel":"Admin","GeneralPermissions":"All","LibraryPermissions":"All"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    AddUser(c.User, "pw", c.Permissions);
    auto access = Access(TDBAuthData::NewCredentials(c.User, "pw"));
    if (!c.Granted) {
      try {
        access->CreateAdminSQLConnection();
        // Reached only if no exception came; without it a connection wrongly handed out would pass
        // unnoticed.
        ADD_FAILURE() << "a connection was handed out";
      } catch (const EDBBackendException& e) {
        EXPECT_EQ(e.GetCode(), 403);
      }
      continue;
    }
    auto rows = access->CreateAdminSQLConnection()
                    ->PrepareStatement("SELECT COUNT(*) FROM auth_users")
                    ->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->Next());
    // The users of the earlier passes are still there: reader, manager and chief make 3.
    EXPECT_EQ(rows->GetInt(1), 3);
  }
  EXPECT_NE(AdminAccess()->CreateAdminSQLConnection(), nullptr);
}

TEST_P(DBAuthOnEngine, DefaultPasswordWorksHereAsksForANewOneAndIsRefusedOverTheNetwork) {
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet"), "ok, change");
  // The right default password gets the same answer over the network as a wrong one gets here, so
  // the text does not tell them apart.
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet", true), "Access denied");
  EXPECT_EQ(Login(DB_ADMIN_USER, "wrong"), "Access denied");
  TAuthInfo info;
  EXPECT_FALSE(Manager()->AuthUserEx(DB_ADMIN_USER, "qovet", info));  // the store's network login

  // With nothing stored yet, the default password counts as the old one.
  Manager()->ChangeAdminPassword("qovet", "n3w secret");
  EXPECT_EQ(Login(DB_ADMIN_USER, "n3w secret"), "ok");
  EXPECT_EQ(Login(DB_ADMIN_USER, "n3w secret", true), "ok");
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet"), "Access denied");
  EXPECT_TRUE(Manager()->AuthUserEx(DB_ADMIN_USER, "n3w secret", info));
  EXPECT_EQ(info.UserName, DB_ADMIN_USER);

  // Salted: the same password stored twice reads differently, and never in clear.
  std::string first = Stored();
  // Keeping the same password is allowed; only the stored text has to change, through its new
  // salt.
  Manager()->ChangeAdminPassword("n3w secret", "n3w secret");
  EXPECT_NE(Stored(), first);
  // The text names the method, then the number of iterations, which Manager() sets for the tests.
  EXPECT_TRUE(first.starts_with("pbkdf2-sha256$1000$")) << first;
  EXPECT_EQ(first.find("n3w"), std::string::npos);

  // Two kinds of refusal: a wrong old password is a denied access, while the default as the new
  // password is an input turned down with a message. Neither may touch the stored password, which
  // the last login checks.
  EXPECT_THROW(Manager()->ChangeAdminPassword("wrong", "x"), EAccessDenied);
  EXPECT_THROW(Manager()->ChangeAdminPassword("n3w secret", "qovet"), EMessage);
  EXPECT_EQ(Login(DB_ADMIN_USER, "n3w secret"), "ok");
}

TEST_P(DBAuthOnEngine, DefaultPasswordIsASetting) {
  // The setting takes the place of the built-in default instead of adding a second one, and the
  // same rules then hold for it: a change is asked for, and the network is refused.
  fInstance.Config->WriteString("Skarvel", "Database", "DefaultAdminPassword", "site default");
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet"), "Access denied");
  EXPECT_EQ(Login(DB_ADMIN_USER, "site default"), "ok, change");
  EXPECT_EQ(Login(DB_ADMIN_USER, "site default", true), "Access denied");
}

// Builds the old stored form: SHA-1 without salt, as 40 upper-case hex digits. Without salt the
// same password always gives the same text, so the test can compare it with the stored value
// directly.
std::string OldDigest(const std::string& iPassword) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(iPassword.data(), iPassword.size(), digest, &size, EVP_sha1(), nullptr);
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte gives two digits, the high half first: 0x3F becomes "3" and "F".
  for (unsigned int i = 0; i < size; ++i) text += {digits[digest[i] >> 4], digits[digest[i] & 15]};
  return text;
}

TEST_P(DBAuthOnEngine, OldUnsaltedDigestSignsInOnceAndIsReplaced) {
  WriteDBConfigValue(fConnection, DB_ADMIN_PASSWORD_CONFIGKEY, OldDigest("legacy pw"));
  EXPECT_EQ(Login(DB_ADMIN_USER, "wrong"), "Access denied");
  EXPECT_EQ(Stored(), OldDigest("legacy pw"));  // a wrong password replaces nothing
  // The old form holds no password to convert, so the new hash can only be made at a login that
  // supplies the right one. The second login below is then checked against the new form.
  EXPECT_EQ(Login(DB_ADMIN_USER, "legacy pw"), "ok");
  EXPECT_TRUE(Stored().starts_with("pbkdf2-sha256$")) << Stored();
  EXPECT_EQ(Login(DB_ADMIN_USER, "legacy pw"), "ok");
  // The digest in lower case was never a stored form.
  std::string lower = OldDigest("legacy pw");
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteDBConfigValue(fConnection, DB_ADMIN_PASSWORD_CONFIGKEY, lower);
  EXPECT_EQ(Login(DB_ADMIN_USER, "legacy pw"), "Access denied");
}

TEST_P(DBAuthOnEngine, StoredUsersGetTheirStoredPermissionsAndNothingWithout) {
  AddUser("dj", "pw1", R"({"UserLevel":"DJ","Stations":"1"})");
  AddUser("nobody", "pw2", "");
  AddUser("broken", "pw3", "{not json");
  struct TCase {
    const char* User;
    const char* Password;
    const char* Expected;
  };
  // Expected is the level, a blank and each station in brackets. Empty permissions give ReadOnly
  // with no station entry, unreadable ones ReadOnly with the single entry "-". "Admin" is not the
  // built-in administrator's name, so the default password does not help it.
  const TCase cases[] = {
      {"dj", "pw1", "DJ [1]"},       {"nobody", "pw2", "ReadOnly "},  {"broken", "pw3", "ReadOnly [-]"},
      {"dj", "pw2", "Access denied"}, {"Admin", "qovet", "Access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    std::string result;
    try {
      auto backend = TSQLDBBackend::CreateAuthenticated(fInstance, GetParam().ServerType, fDatabase->Connect(),
                                                        TDBAuthData::NewCredentials(c.User, c.Password), DBSchemaVersion);
      auto p = backend->GetPermissions();
      result = DBEnumKey(p->UserLevel) + " ";
      for (const auto& s : p->Stations) result += "[" + s + "]";
    } catch (const std::exception& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.Expected);
  }
  // Tokens: never for the built-in administrator, and a token logs its user in.
  std::string token, refresh;
  // The password is the right one here; it is the user that is refused.
  EXPECT_THROW(Manager()->RequestToken(DB_ADMIN_USER, "qovet", token, refresh), EAccessDenied);
  Manager()->RequestToken("dj", "pw1", token, refresh);
  // The token alone stands for the login: neither name nor password is passed again.
  auto backend = TSQLDBBackend::CreateAuthenticated(fInstance, GetParam().ServerType, fDatabase->Connect(),
                                                    TDBAuthData::NewToken(token), DBSchemaVersion);
  EXPECT_EQ(backend->GetPermissions()->UserLevel, dbulDJ);
  // The built-in administrator's name is not valid for the store, whereas "Admin" is an ordinary
  // name.
  EXPECT_FALSE(Manager()->ValidateUsername(DB_ADMIN_USER));
  EXPECT_TRUE(Manager()->ValidateUsername("Admin"));
}

TEST_P(DBAuthOnEngine, OldSchemaWithoutUsersLetsOnlyTheAdministratorIn) {
  AddUser("dj", "pw1", R"({"UserLevel":"DJ"})");
  // Only the version number is lowered; the row of "dj" stays in the table. His login must fail
  // all the same, so the version decides and not whether users can be found.
  Run("UPDATE config SET value='24' WHERE name='schemaversion'");
  EXPECT_EQ(Login("dj", "pw1"), "Access denied");
  EXPECT_EQ(Login(DB_ADMIN_USER, "wrong"), "Access denied");
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet"), "ok, change");
}

// The warnings of the system log that ask for a new administrator password.
size_t PasswordNotices(test::TRecordingSystemLog& iLog) {
  size_t count = 0;
  // Counts an entry only if it is a warning and names the command line mode, so other warnings of
  // the log do not disturb the number.
  for (const auto& entry : iLog.Entries())
    if (entry.Category == lcWarning && entry.Message.find("-mode setadminpassword") != std::string::npos) ++count;
  return count;
}

TEST_P(DBAuthOnEngine, AnAccessWithTheDefaultPasswordSaysHowOnceAndTakesANewOne) {
  auto access = AdminAccess();
  EXPECT_TRUE(access->IsAdminPasswordChangeRequired());
  access->CreateBackend();  // a second backend of the same login
  // Two backends have signed in with the default password by now, but the notice belongs to the
  // access and comes once.
  EXPECT_EQ(PasswordNotices(fInstance.Log()), 1u);

  struct TCase {
    const char* Password;
    const char* Error;
  };
  const TCase refused[] = {
      {"", "The administrator's password cannot be empty."},
      {"qovet", "The default password cannot be the administrator's password. Please choose another one."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Password);
    try {
      access->ChangeAdminPassword(c.Password);
      ADD_FAILURE() << "accepted";
    } catch (const EMessage& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
    // A refused password leaves everything as it was: the change is still asked for and no row has
    // been written.
    EXPECT_TRUE(access->IsAdminPasswordChangeRequired());
    EXPECT_EQ(Stored(), "(none)");
  }

  // Only the new password is passed; the access already holds the login it was opened with.
  access->ChangeAdminPassword("n3w secret");
  EXPECT_FALSE(access->IsAdminPasswordChangeRequired());
  EXPECT_TRUE(Stored().starts_with("pbkdf2-sha256$")) << Stored();
  EXPECT_NO_THROW(access->CreateBackend());  // the access signs in with the new password now
  EXPECT_EQ(Login(DB_ADMIN_USER, "qovet"), "Access denied");
  EXPECT_EQ(Login(DB_ADMIN_USER, "n3w secret", true), "ok");
  // AdminAccess() signs in with the default password, which has just stopped working. The refused
  // attempt adds no notice either, so the count below is still 1.
  EXPECT_THROW(AdminAccess(), EAccessDenied);
  EXPECT_EQ(PasswordNotices(fInstance.Log()), 1u);
}

TEST_P(DBAuthOnEngine, OnlyTheAdministratorsOwnLoginChangesHisPassword) {
  // This user has the level Admin but comes from the store, so the level alone must not be enough
  // to change the built-in administrator's password.
  AddUser("dj", "pw1", R"({"UserLevel":"Admin"})");
  auto access = Access(TDBAuthData::NewCredentials("dj", "pw1"));
  EXPECT_FALSE(access->IsAdminPasswordChangeRequired());
  EXPECT_THROW(access->ChangeAdminPassword("n3w secret"), EAccessDenied);
  EXPECT_EQ(Stored(), "(none)");
  // The default password is still in force, yet a stored user's login gives no notice about it.
  EXPECT_EQ(PasswordNotices(fInstance.Log()), 0u);
}

}  // namespace
}  // namespace skarvel
