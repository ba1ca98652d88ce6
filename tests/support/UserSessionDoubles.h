#pragma once
// A signed-in user as the tests stand one in: allowed everything but one task.
#include <string>

#include "Instance/services/UserSession.h"

namespace skarvel::test {

class TDenyingUserSession : public IUserSession {
public:
  explicit TDenyingUserSession(TUserTask iDenied) : fDenied(iDenied) {}
  bool UserCanPerformTask(TUserTask iTask) override { return iTask != fDenied; }
  void UserLogin(const std::string&, const std::string&) override {}
  void UserLogout() override {}
  TUserLevel GetUserLevel() override { return ulNone; }
  std::string GetUserName() override { return {}; }
  bool IsDBAdminPasswordChangeRequired() override { return false; }
  void ChangeDBAdminPassword(const std::string&) override {}

private:
  TUserTask fDenied;
};

}  // namespace skarvel::test
