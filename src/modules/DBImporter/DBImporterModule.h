#pragma once
// The folder importer module: the watched-folder class and the run mode
// "dbimporter", which imports into one database without a window until
// SIGTERM or SIGINT.
#include "Instance/core/Modules.h"

namespace skarvel {

// What "--help" says of "dbimporter", with and without windows.
TRunModeHelp DBImporterRunModeHelp();

class TDBImporterMainWindow : public TBaseMainWindow {
public:
  // "-db <ID>" picks the database by its ID; without it the one enabled
  // database is used. None, or several without a choice: a line on standard
  // error and exit status 1.
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

protected:
  // No audio, encoder or remote-control settings; the system log goes to
  // daily "AutoImporter" files and standard error.
  TInstanceConfig ReadInstanceConfig() const override;

private:
  int fExitCode = 0;
};

class TDBImporterModule : public TModule {
  SKARVEL_CLASS(TDBImporterModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBImporter").Description("SkarvelDB Auto Importer"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
