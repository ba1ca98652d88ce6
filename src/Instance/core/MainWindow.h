#pragma once
// Run modes: each is a main window object (not a form) that creates and owns
// the instance of the run mode and runs the run mode's user interface.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/SystemLog.h"

namespace skarvel {

class IInstanceData;

enum TInstanceRunMode { rmPlayout, rmOther };
SKARVEL_DESCRIBE_ENUM(TInstanceRunMode, "rm", (rmPlayout), (rmOther));

enum TInstanceConfigPart { icpAudio, icpEncoder, icpRemotes };
SKARVEL_DESCRIBE_ENUM(TInstanceConfigPart, "icp", (icpAudio), (icpEncoder), (icpRemotes));
using TInstanceConfigParts = TSet<TInstanceConfigPart>;

struct TInstanceConfig {
  TInstanceRunMode RunMode = rmOther;
  TInstanceConfigParts ConfigParts{icpAudio, icpEncoder, icpRemotes};
  TSystemLogConfig SystemLogConfig;
};

struct TInstanceSettings {
  std::string RootFolder;
  TInstanceConfig Config;
  std::string InstanceName;
  std::string IconText;
};

class TInstanceData;

class TBaseMainWindow {
public:
  virtual ~TBaseMainWindow();
  TBaseMainWindow(const TBaseMainWindow&) = delete;
  TBaseMainWindow& operator=(const TBaseMainWindow&) = delete;

  // Runs the run mode; the parameters are the command-line arguments that
  // were no options. Returns when the run mode ends.
  virtual void Run(const IStringsPtr& iParameters) = 0;
  // The process's exit status once Run has returned.
  virtual int ExitCode() const { return 0; }
  IInstanceData& Instance() const;

  // Makes the main window of class W: creates the instance with the
  // settings its class declares and initializes it.
  template <class W>
  static std::unique_ptr<TBaseMainWindow> Create(const std::string& iRootFolder, const std::string& iMode,
                                                 const std::string& iIconText, const std::string& iInstanceName) {
    std::unique_ptr<TBaseMainWindow> window(new W());
    window->Start(iRootFolder, iMode, iIconText, iInstanceName);
    return window;
  }

protected:
  TBaseMainWindow() = default;
  // What the run mode's class declares; derived classes inherit what they do not change.
  virtual TInstanceConfig ReadInstanceConfig() const { return {}; }

private:
  void Start(const std::string& iRootFolder, const std::string& iMode, const std::string& iIconText,
             const std::string& iInstanceName);
  std::shared_ptr<TInstanceData> fInstance;
};

using TMainWindowCreator = std::unique_ptr<TBaseMainWindow> (*)(const std::string& iRootFolder,
                                                                 const std::string& iMode,
                                                                 const std::string& iIconText,
                                                                 const std::string& iInstanceName);

}  // namespace skarvel
