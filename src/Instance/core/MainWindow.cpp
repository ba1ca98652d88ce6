/*
 * Ties an instance's life to its window: Start builds and initializes it, the destructor finalizes
 * and drops it.
 */
#include "Instance/core/MainWindow.h"

#include "Instance/core/InstanceData.h"

namespace skarvel {

void TBaseMainWindow::Start(const std::string& iRootFolder, const std::string&, const std::string& iIconText,
                            const std::string& iInstanceName) {
  TInstanceSettings settings;
  settings.RootFolder = iRootFolder;
  settings.IconText = iIconText;
  settings.InstanceName = iInstanceName;
  // A virtual call, so Start has to run after construction; from the base constructor a derived
  // run mode's override would not be reached.
  settings.Config = ReadInstanceConfig();
  fInstance = std::make_shared<TInstanceData>(settings);
  fInstance->Initialize();
}

TBaseMainWindow::~TBaseMainWindow() {
  if (fInstance) fInstance->Finalize();
  fInstance.reset();
}

IInstanceData& TBaseMainWindow::Instance() const { return *fInstance; }

}  // namespace skarvel
