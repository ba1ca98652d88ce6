#pragma once
// The run mode "dbimporter" in the program with windows: the database is
// chosen (by "-db <ID>", the only candidate, or in "Select Database"),
// opened, and the importer runs in its window until it is closed. Without a
// display it runs headless like the program without windows.
#include "modules/DBImporter/DBImporterModule.h"

namespace skarvel {

class TDBImporterWindowMainWindow : public TDBImporterMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fWindowed ? fExitCode : TDBImporterMainWindow::ExitCode(); }

private:
  bool fWindowed = false;
  int fExitCode = 0;
};

}  // namespace skarvel
