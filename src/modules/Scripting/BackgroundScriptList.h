#pragma once
// The configured background scripts in their order, each with its switch:
// read from the category "scripting" at start, loaded while the playout runs,
// edited through IBackgroundScripts (the configuration page) and written
// back where they were read.
#include <mutex>
#include <vector>

#include "Instance/services/BackgroundScripts.h"
#include "modules/Scripting/NotificationScript.h"

namespace skarvel {

class TBackgroundScriptList : public IBackgroundScripts {
public:
  explicit TBackgroundScriptList(IInstanceData& iInstance) : fInstance(iInstance) {}

  // Reads the sections "NotificationScript<n>" of "scripting".
  void ReadConfig();
  // Loads (OnLoad, then OnStartup) or unloads (OnShutdown, then OnUnload)
  // every enabled script; each load error is logged and leaves that script
  // disabled.
  void SetActive(bool iActive);
  bool IsActive();
  std::vector<TNotificationScriptPtr> Scripts();
  // Appends an enabled script; a load error while the playout runs reaches the caller.
  TNotificationScriptPtr Add(const std::string& iFilename);
  // Unloads and drops every script.
  void Clear();

  std::vector<TBackgroundScriptEntry> GetScripts() override;
  int AddScript(const TBackgroundScriptEntry& iEntry, std::string* oError) override;
  void RemoveScript(int iIndex) override;
  void MoveScript(int iFrom, int iTo) override;
  std::string SetScriptEnabled(int iIndex, bool iEnabled) override;
  std::string ChangeScript(int iIndex, const std::string& iFilename, bool iAutoReload) override;
  void SaveScripts() override;

private:
  struct TEntry {
    TNotificationScriptPtr Script;
    bool Enabled = true;
  };
  TEntry& At(int iIndex);  // under fMutex
  TNotificationScriptPtr Make(const std::string& iFilename, bool iAutoReload);
  // Loads the script; on failure logs the error, unloads it, switches it off
  // and returns the error's text.
  std::string LoadOrDisable(const TNotificationScriptPtr& iScript);
  void LogFault(const TNotificationScriptPtr& iScript, const std::exception& iError);

  IInstanceData& fInstance;
  std::mutex fMutex;
  std::vector<TEntry> fEntries;
  bool fActive = false;
};

}  // namespace skarvel
