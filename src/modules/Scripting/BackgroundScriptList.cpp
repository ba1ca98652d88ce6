#include "modules/Scripting/BackgroundScriptList.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"

namespace skarvel {

namespace {

constexpr const char* kCategory = "scripting";
constexpr const char* kPrefix = "NotificationScript";

TNotificationScriptOptions ScriptOptions(bool iAutoReload) {
  TNotificationScriptOptions options;
  if (iAutoReload) options.Include(nsoAutoReload);
  return options;
}

}  // namespace

void TBackgroundScriptList::ReadConfig() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  auto sections = config->ReadMultiSectionValues(kCategory, kPrefix);
  std::vector<TEntry> entries;
  for (int i = 0; sections && i < sections->GetCount(); ++i) {
    auto values = sections->GetItem(i);
    auto script = Make(values->ReadString("Filename", ""), true);
    script->SetOptions(TNotificationScriptOptions::FromOrdinals(DescribeEnum(TNotificationScriptOption{}).SetFromString(
        values->ReadString("Options", ""), TOrdinalSet{nsoAutoReload})));
    entries.push_back({script, values->ReadOnOff("Enabled", true)});
  }
  std::lock_guard<std::mutex> lock(fMutex);
  fEntries = std::move(entries);
}

void TBackgroundScriptList::SaveScripts() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  auto sections = TConfigStringListList::Create();
  for (const auto& entry : GetScripts()) {
    auto values = TConfigStringList::Create();
    values->WriteString("Filename", entry.Filename);
    values->WriteString("Options",
                        DescribeEnum(TNotificationScriptOption{}).SetToString(ScriptOptions(entry.AutoReload).Ordinals()));
    values->WriteOnOff("Enabled", entry.Enabled);
    sections->Add(values);
  }
  config->WriteMultiSectionValues(kCategory, kPrefix, sections);
}

TNotificationScriptPtr TBackgroundScriptList::Make(const std::string& iFilename, bool iAutoReload) {
  auto script = CreateInstanceObject<TNotificationScript>(fInstance);
  script->SetFilename(iFilename);
  script->SetOptions(ScriptOptions(iAutoReload));
  return script;
}

TBackgroundScriptList::TEntry& TBackgroundScriptList::At(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(fEntries.size()))
    throw EArgumentOutOfRange("Background script index " + std::to_string(iIndex) + " out of range");
  return fEntries[static_cast<size_t>(iIndex)];
}

void TBackgroundScriptList::LogFault(const TNotificationScriptPtr& iScript, const std::exception& iError) {
  if (auto log = fInstance.GetSystemLog())
    log->Log(lcError, "Error (de-)activating object \"" + iScript->GetFilename() + "\": " + iError.what());
}

std::string TBackgroundScriptList::LoadOrDisable(const TNotificationScriptPtr& iScript) {
  try {
    iScript->Load();
    return {};
  } catch (const std::exception& e) {
    iScript->Unload();
    LogFault(iScript, e);
    std::lock_guard<std::mutex> lock(fMutex);
    for (auto& entry : fEntries)
      if (entry.Script == iScript) entry.Enabled = false;
    return e.what();
  }
}

void TBackgroundScriptList::SetActive(bool iActive) {
  std::vector<TNotificationScriptPtr> scripts;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fActive == iActive) return;
    fActive = iActive;
    for (const auto& entry : fEntries)
      if (entry.Enabled || !iActive) scripts.push_back(entry.Script);
  }
  for (auto& script : scripts) {
    if (iActive) {
      if (!LoadOrDisable(script).empty()) continue;
      try {
        script->RaiseStartup();
      } catch (const std::exception& e) {
        LogFault(script, e);
      }
    } else {
      try {
        if (script->IsLoaded()) script->RaiseShutdown();
      } catch (const std::exception& e) {
        LogFault(script, e);
      }
      script->Unload();
    }
  }
}

bool TBackgroundScriptList::IsActive() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fActive;
}

std::vector<TNotificationScriptPtr> TBackgroundScriptList::Scripts() {
  std::lock_guard<std::mutex> lock(fMutex);
  std::vector<TNotificationScriptPtr> result;
  for (const auto& entry : fEntries) result.push_back(entry.Script);
  return result;
}

TNotificationScriptPtr TBackgroundScriptList::Add(const std::string& iFilename) {
  auto script = Make(iFilename, true);
  bool active;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries.push_back({script, true});
    active = fActive;
  }
  if (active) script->Load();
  return script;
}

void TBackgroundScriptList::Clear() {
  std::vector<TEntry> entries;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    entries.swap(fEntries);
  }
  for (auto& entry : entries) entry.Script->Unload();
}

std::vector<TBackgroundScriptEntry> TBackgroundScriptList::GetScripts() {
  std::vector<TEntry> entries;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    entries = fEntries;
  }
  std::vector<TBackgroundScriptEntry> result;
  for (const auto& entry : entries)
    result.push_back({entry.Script->GetFilename(), entry.Script->GetOptions().Contains(nsoAutoReload), entry.Enabled,
                      entry.Script->IsLoaded()});
  return result;
}

int TBackgroundScriptList::AddScript(const TBackgroundScriptEntry& iEntry, std::string* oError) {
  auto script = Make(iEntry.Filename, iEntry.AutoReload);
  int index;
  bool load;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries.push_back({script, iEntry.Enabled});
    index = static_cast<int>(fEntries.size()) - 1;
    load = fActive && iEntry.Enabled;
  }
  const std::string error = load ? LoadOrDisable(script) : std::string();
  if (oError) *oError = error;
  return index;
}

void TBackgroundScriptList::RemoveScript(int iIndex) {
  TNotificationScriptPtr script;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    script = At(iIndex).Script;
    fEntries.erase(fEntries.begin() + iIndex);
  }
  script->Unload();
}

void TBackgroundScriptList::MoveScript(int iFrom, int iTo) {
  std::lock_guard<std::mutex> lock(fMutex);
  TEntry entry = At(iFrom);
  At(iTo);
  fEntries.erase(fEntries.begin() + iFrom);
  fEntries.insert(fEntries.begin() + iTo, std::move(entry));
}

std::string TBackgroundScriptList::SetScriptEnabled(int iIndex, bool iEnabled) {
  TNotificationScriptPtr script;
  bool active;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    TEntry& entry = At(iIndex);
    if (entry.Enabled == iEnabled) return {};
    entry.Enabled = iEnabled;
    script = entry.Script;
    active = fActive;
  }
  if (!active) return {};
  if (!iEnabled) {
    script->Unload();
    return {};
  }
  return LoadOrDisable(script);
}

std::string TBackgroundScriptList::ChangeScript(int iIndex, const std::string& iFilename, bool iAutoReload) {
  TNotificationScriptPtr script;
  bool restart;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    TEntry& entry = At(iIndex);
    script = entry.Script;
    restart = fActive && entry.Enabled && script->GetFilename() != iFilename;
  }
  script->SetOptions(ScriptOptions(iAutoReload));
  if (!restart) {
    script->SetFilename(iFilename);
    return {};
  }
  script->Unload();
  script->SetFilename(iFilename);
  return LoadOrDisable(script);
}

}  // namespace skarvel
