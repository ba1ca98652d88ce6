#pragma once
// A signed-in user as the tests stand one in: allowed everything but one task.
// With LoginError set, a sign-in fails with that error (no refused password:
// the check itself failed, as when the user list cannot be read).
#include <string>

#include "Classes/core/Exceptions.h"
#include "Instance/services/UserSession.h"

namespace skarvel::test {

class TDenyingUserSession : public IUserSession {
public:
  explicit TDenyingUserSession(TUserTask iDenied) : fDenied(iDenied) {}
  bool UserCanPerformTask(TUserTask iTask) override { return iTask != fDenied; }
  void UserLogin(const std::string&, const std::string&) override {
    ++Logins;
    if (!LoginError.empty()) throw EMessage(LoginError);
  }
  void UserLogout() override {}
  TUserLevel GetUserLevel() override { return ulNone; }
  std::string GetUserName() override { return {}; }
  bool IsDBAdminPasswordChangeRequired() override { return false; }
  void ChangeDBAdminPassword(const std::string&) override {}

  std::string LoginError;
  int Logins = 0;

private:
  TUserTask fDenied;
};

}  // namespace skarvel::test
