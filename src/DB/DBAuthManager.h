#pragma once
// Who a backend on an SQL database works for: the users, groups and tokens
// of the database's own user store, and a built-in administrator whose
// password hash lives in the database's configuration table.
//
// The administrator's password is stored salted and slow, in the user
// store's form; an old unsalted digest still signs in once and is replaced
// on that login. While no password is stored, the default password of the
// setting applies: a local login with it works but asks for a new password,
// a login over the network is refused.
#include <string>

#include "Instance/services/AccessControl.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

class IInstanceData;

inline constexpr const char* DB_ADMIN_USER = "admin";
inline constexpr const char* DB_ADMIN_PASSWORD_CONFIGKEY = "adminpassword";
// The setting's default; the setting is "DefaultAdminPassword" in [Database].
inline constexpr const char* DB_ADMIN_PASSWORD = "qovet";
// The user store's scope of a database's own users.
inline constexpr const char* DB_AUTH_SCOPE = "SkarvelDB";

// The run mode that sets the administrator's password without a window.
inline constexpr const char* DB_ADMIN_PASSWORD_RUNMODE = "setadminpassword";
// What the log says once per login with the default password.
inline constexpr const char* DBAdminPasswordChangeNotice =
    "the database administrator still signs in with the default password and must get a new one: "
    "at the next administrator sign-in in the window, or with \"skarvel -mode setadminpassword [-db <database ID>]\", "
    "which reads the new password from standard input.";

// The administrator's password while the database stores none.
std::string DBDefaultAdminPassword(IInstanceData& iInstance);

enum TDBAdminLogin : int {
  alRefused,
  alGranted,
  alMustChangePassword  // right, but it is the default password
};

// The stored form of a new administrator password: salted and slow.
std::string HashDBAdminPassword(const std::string& iPassword,
                                int iIterations = TSimpleAuthManager::DEFAULT_PASSWORD_ITERATIONS);
// Checks the administrator's password on the connection (no user store
// needed, so it also serves schemas without one). A right password in the
// old unsalted form is stored anew in the slow form with iIterations.
TDBAdminLogin CheckDBAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                                   const std::string& iPassword,
                                   int iIterations = TSimpleAuthManager::DEFAULT_PASSWORD_ITERATIONS);

// EMessage when iNewPassword cannot become the administrator's password:
// empty, or the default one.
void CheckNewDBAdminPassword(IInstanceData& iInstance, const std::string& iNewPassword);
// Stores iNewPassword (salted and slow) as the administrator's password on
// the connection, after checking iOldPassword (EAccessDenied when wrong)
// and the new one as CheckNewDBAdminPassword does. The old row stays when
// writing fails. Needs no user store, so it also serves old schemas.
void ChangeDBAdminPassword(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection,
                           const std::string& iOldPassword, const std::string& iNewPassword,
                           int iIterations = TSimpleAuthManager::DEFAULT_PASSWORD_ITERATIONS);

class TDBSimpleAuthManager : public TSimpleAuthManager {
 public:
  TDBSimpleAuthManager(IInstanceData& iInstance, ISQLConnectionPtr iConnection);

  TDBAdminLogin CheckAdminPassword(const std::string& iPassword);
  // As ChangeDBAdminPassword, on the manager's connection.
  void ChangeAdminPassword(const std::string& iOldPassword, const std::string& iNewPassword);

  // The login of a client over the network: the administrator with the
  // default password is refused.
  bool AuthUserEx(const std::string& iUser, const std::string& iPassword, TAuthInfo& oAuthInfo) override;
  // The login of this computer's own program: the default password works,
  // and oMustChangePassword says so.
  bool AuthLocalUser(const std::string& iUser, const std::string& iPassword, TAuthInfo& oAuthInfo,
                     bool& oMustChangePassword);
  // The built-in administrator never gets a token.
  void RequestToken(const std::string& iUser, const std::string& iPassword, std::string& oToken,
                    std::string& oRefreshToken) override;
  // No stored user may take the administrator's name.
  bool ValidateUsername(const std::string& iUser) override;

 private:
  IInstanceData& fInstance;
};

}  // namespace skarvel
