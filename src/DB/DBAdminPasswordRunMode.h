#pragma once
// Setting the administrator's password of a database without a window: the
// run mode "setadminpassword" reads the new password from standard input,
// never from the command line, where other users of the computer see it.
#include <istream>

#include "Instance/core/MainWindow.h"

namespace skarvel {

class TBaseDBConnection;

// Sets the administrator's password of iDatabase to the first line of
// iInput; a second line, when there is one, must repeat it. Signs in as the
// administrator with the connection's stored credentials when they are his,
// else with the default password; stored credentials of the administrator
// follow the change. Raises what fails (EMessage for an empty, the default
// or an unrepeated password, EAccessDenied when the sign-in fails).
void SetDBAdminPasswordFromInput(TBaseDBConnection& iDatabase, std::istream& iInput);

class TDBAdminPasswordMainWindow : public TBaseMainWindow {
public:
  // "-db <ID>" picks the database as the other headless run modes do; exit
  // status 0 once the password and the database settings are stored, else a
  // line on standard error and 1.
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  TInstanceConfig ReadInstanceConfig() const override;

private:
  int fExitCode = 1;
};

}  // namespace skarvel
