#pragma once
// Who is signed in to the instance and what they may do: local passwords,
// then the databases' user levels. Windows that need a task's permission ask
// here; without it nobody can sign in, and only tasks open to anyone pass.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"
#include "Classes/interfaces/UserTypes.h"

namespace skarvel {

class IUserSession : public virtual IInterface {
public:
  static constexpr TGUID IID = "{E8A35C71-4B2D-4F96-A1E7-0C5D93B4F62A}"_guid;
  virtual bool UserCanPerformTask(TUserTask iTask) = 0;
  // Raises EAccessDenied ("Access denied."); the previous user stays signed in.
  virtual void UserLogin(const std::string& iUser, const std::string& iPassword) = 0;
  // Signs the current user out: from then on only tasks open to anyone pass
  // until somebody signs in again.
  virtual void UserLogout() = 0;
  // ulNone while nobody is signed in.
  virtual TUserLevel GetUserLevel() = 0;
  // The signed-in user's name (a local sign-in names its level); empty while nobody is.
  virtual std::string GetUserName() = 0;
  // The last sign-in used a database's built-in administrator with the
  // default password, and no new one was set since.
  virtual bool IsDBAdminPasswordChangeRequired() = 0;
  virtual void ChangeDBAdminPassword(const std::string& iNewPassword) = 0;
};
using IUserSessionPtr = std::shared_ptr<IUserSession>;

}  // namespace skarvel
