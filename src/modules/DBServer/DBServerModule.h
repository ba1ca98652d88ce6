#pragma once
// The database server module: the run mode "dbserver", which serves one SQL
// database of the instance through a database server slot. It runs without
// a window: the slot's log goes to the system log, SIGTERM or SIGINT end it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBServerMainWindow : public TBaseMainWindow {
public:
  // "-db <ID>" picks the database by its ID (letter case counts); without it
  // the one enabled SQL database is served. None, several without a choice,
  // or a server already running for this root folder and database: a line
  // on standard error and exit status 1.
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  // No audio, encoder or remote-control settings; the system log is kept in
  // files and echoed to standard error, as there is no window to show it.
  TInstanceConfig ReadInstanceConfig() const override;

private:
  int fExitCode = 0;
};

// What "--help" says of "dbserver", with and without windows.
TRunModeHelp DBServerRunModeHelp();

class TDBServerModule : public TModule {
  SKARVEL_CLASS(TDBServerModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBServer").Description("SkarvelDB Server"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
