#pragma once
// What the instance was started as: its run mode, the parts of the
// configuration it plays with, and the settings read once at its start that
// modules and windows ask for. Registered by the instance; an instance
// without it counts as one that runs no playout.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/core/MainWindow.h"

namespace skarvel {

class IInstanceRunInfo : public virtual IInterface {
public:
  static constexpr TGUID IID = "{0E9C6F3A-5B27-4D81-A6C4-93E1D27B58F0}"_guid;
  virtual TInstanceRunMode GetRunMode() const = 0;
  virtual TInstanceConfigParts GetConfigParts() const = 0;
  // The folder item icons given by a relative name lie in; empty when unset.
  virtual std::string GetIconFolder() const = 0;
  // Seconds before an item's end from which the players show its end.
  virtual double GetEndMonDuration() = 0;
  // The text the start gave the program's icon ("-icontext", else the settings'); empty when none.
  virtual std::string GetIconText() const = 0;
  // The root's "config" folder, without a trailing delimiter.
  virtual std::string GetConfigFolder() const = 0;
  // The folder temporary files go to ("TempDir" of the options, else the system's).
  virtual std::string GetTempDir() const = 0;
  // The modules left out of this run, by name; a copy.
  virtual IStringsPtr GetDisabledModules() = 0;
};
using IInstanceRunInfoPtr = std::shared_ptr<IInstanceRunInfo>;

}  // namespace skarvel
