#pragma once
// The configured background scripts as their editors see them: the scripting
// module keeps the list, loads the enabled scripts while the playout runs and
// offers this door in the instance's service registry. Scripts are named by
// their place in the list (0-based); a place outside it raises
// EArgumentOutOfRange.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"

namespace skarvel {

struct TBackgroundScriptEntry {
  std::string Filename;
  // Reload the script when its file changes on disk.
  bool AutoReload = true;
  // Only enabled scripts load when the playout starts.
  bool Enabled = true;
  // Whether the script is loaded and running now (read only).
  bool Loaded = false;

  bool operator==(const TBackgroundScriptEntry&) const = default;
};

class IBackgroundScripts : public virtual IInterface {
public:
  static constexpr TGUID IID = "{36C9C2B5-48B7-4D06-B089-F9632ECF0499}"_guid;
  virtual std::vector<TBackgroundScriptEntry> GetScripts() = 0;
  // Appends the script and returns its place; an enabled script loads at once
  // while the playout runs. The text of a load error, empty when none,
  // comes back in oError (the script then stays in the list, disabled).
  virtual int AddScript(const TBackgroundScriptEntry& iEntry, std::string* oError = nullptr) = 0;
  // Unloads the script when it runs, then drops it.
  virtual void RemoveScript(int iIndex) = 0;
  // Moves the script from one place to another; the others close up.
  virtual void MoveScript(int iFrom, int iTo) = 0;
  // Loads or unloads the script at once while the playout runs. A script that
  // fails to load stays disabled; the error is logged and returned.
  virtual std::string SetScriptEnabled(int iIndex, bool iEnabled) = 0;
  // A new file or options; a running script whose file changes is restarted.
  // Returns the text of a load error, empty when none.
  virtual std::string ChangeScript(int iIndex, const std::string& iFilename, bool iAutoReload) = 0;
  // Writes the list where the module reads it at start (category
  // "scripting", sections "NotificationScript0", "NotificationScript1", ...).
  virtual void SaveScripts() = 0;
};
using IBackgroundScriptsPtr = std::shared_ptr<IBackgroundScripts>;

SKARVEL_REGISTER_INTERFACE(IBackgroundScripts);

}  // namespace skarvel
