#pragma once
// The run mode "dbimporter" in the program with windows: the database is
// chosen and signed in to as the database manager does it ("-db <ID>",
// "-U" with the password from the environment, the connection's own
// settings, or the login dialog when several databases are enabled or the
// connection demands the importer's login), and the importer runs in its
// window until it is closed. Without a display it runs headless like the
// program without windows.
#include "GUI/DB/DBManagerRunMode.h"
#include "modules/DBImporter/DBImporterModule.h"

namespace skarvel {

// The importer's sign-in (login option dboAutoImporterLogin); an empty
// answer when there is nothing to import into (the user was told why) or
// the login was cancelled.
TDBManagerConnection ConnectDBImporter(IInstanceData& iInstance, const TDBManagerFlags& iFlags);

class TDBImporterWindowMainWindow : public TDBImporterMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fWindowed ? fExitCode : TDBImporterMainWindow::ExitCode(); }

private:
  bool fWindowed = false;
  int fExitCode = 0;
};

}  // namespace skarvel
