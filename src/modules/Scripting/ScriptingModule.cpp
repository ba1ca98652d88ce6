#include "modules/Scripting/ScriptingModule.h"

#include <cstring>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/ObserveAdapter.h"
#include "Instance/services/ObserveAdapter.h"
#include "modules/Scripting/EncoderScriptPlugins.h"
#include "modules/Scripting/RunScriptAction.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "modules/Scripting/ScriptingRESTPlugin.h"

namespace skarvel {

bool TScriptingModule::ParseRunScriptCommand(const std::string& iCommand, std::string& oFile, std::string& oParameters) {
  // "RUNSCRIPT", one white-space character, then the rest
  static const std::string kWord = "RUNSCRIPT";
  if (iCommand.size() <= kWord.size() || iCommand.compare(0, kWord.size(), kWord) != 0) return false;
  const char separator = iCommand[kWord.size()];
  if (separator == '\0' || !std::strchr(" \t\n\r\f\v", separator)) return false;
  std::string rest = iCommand.substr(kWord.size() + 1);
  oParameters.clear();
  // a quoted file name may have parameters after it; an unquoted one is the whole rest
  if (rest.size() > 1 && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close != std::string::npos) {
      oFile = rest.substr(1, close - 1);
      oParameters = rest.substr(close + 1);
      if (!oParameters.empty() && oParameters[0] == ' ') oParameters.erase(0, 1);
      return !oFile.empty();
    }
  }
  oFile = rest;
  return !oFile.empty();
}

void TScriptingModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TScriptDatabase>(IDatabase::IID, 0);
  d.ProvidesClass<TRunScriptAction>(IAction::IID, 0);
  d.ProvidesClass<TScriptingRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TEncoderScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TEncoderNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

void TScriptingModule::Initialize() {
  TModule::Initialize();
  TCommandSetBuilder<TScriptingModule> set("RUNSCRIPT");
  // On the module's own thread, one script after another.
  set.Verb("RUNSCRIPT",
           TCommandShape::Custom(
               [](const std::string& iArguments, std::vector<std::string>& oGroups) {
                 std::string file, parameters;
                 if (!ParseRunScriptCommand("RUNSCRIPT " + iArguments, file, parameters)) return false;
                 oGroups = {file, parameters};
                 return true;
               },
               "<file> | \"<file>\" <parameters>"),
           [](TScriptingModule& iModule, const TCommandCall& iCall) {
             try {
               iModule.RunScript(iCall.Group(0), iCall.Group(1), nullptr);
             } catch (const std::exception& e) {
               if (auto log = iModule.Instance().GetSystemLog())
                 log->Log(lcError, "Error running script " + iCall.Group(0) + ": " + e.what());
             }
           })
      .Unlisted()
      .WithHelp("Runs the script file, with the parameters after a quoted name", "\"/srv/scripts/news.sks\" 10");
  if (auto commands = DeclareCommands(set.Build()); commands && MessageQueue())
    fCommandsServed = AttachCommandOwner(*commands, *this, GetMessageHandle());
  if (auto adapter = Instance().GetService<IObserveAdapter>()) adapter->AddObserver(GetMessageHandle());
  if (auto config = Instance().GetConfig()) {
    auto sections = config->ReadMultiSectionValues("scripting", "NotificationScript");
    for (int i = 0; sections && i < sections->GetCount(); ++i) {
      auto values = sections->GetItem(i);
      auto script = CreateInstanceObject<TNotificationScript>(Instance());
      script->SetFilename(values->ReadString("Filename", ""));
      const std::string options = values->ReadString("Options", "AutoReload");
      script->SetOptions(TNotificationScriptOptions::FromOrdinals(
          DescribeEnum(TNotificationScriptOption{}).SetFromString(options, TOrdinalSet{nsoAutoReload})));
      std::lock_guard<std::mutex> lock(fScriptsMutex);
      fScripts.push_back(script);
    }
  }
}

void TScriptingModule::Finalize() {
  SetScriptsActive(false);
  {
    std::lock_guard<std::mutex> lock(fScriptsMutex);
    fScripts.clear();
  }
  fCommandsServed.reset();
  if (auto adapter = Instance().GetService<IObserveAdapter>()) adapter->RemoveObserver(GetMessageHandle());
  TModule::Finalize();
}

std::vector<TNotificationScriptPtr> TScriptingModule::GetNotificationScripts() {
  std::lock_guard<std::mutex> lock(fScriptsMutex);
  return fScripts;
}

TNotificationScriptPtr TScriptingModule::AddNotificationScript(const std::string& iFilename) {
  auto script = CreateInstanceObject<TNotificationScript>(Instance());
  script->SetFilename(iFilename);
  bool active;
  {
    std::lock_guard<std::mutex> lock(fScriptsMutex);
    fScripts.push_back(script);
    active = fActive;
  }
  if (active) script->Load();
  return script;
}

void TScriptingModule::SetScriptsActive(bool iActive) {
  std::vector<TNotificationScriptPtr> scripts;
  {
    std::lock_guard<std::mutex> lock(fScriptsMutex);
    if (fActive == iActive) return;
    fActive = iActive;
    scripts = fScripts;
  }
  for (auto& script : scripts) {
    try {
      if (iActive) {
        script->Load();
        script->RaiseStartup();
      } else {
        if (script->IsLoaded()) script->RaiseShutdown();
        script->Unload();
      }
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error (de-)activating object \"" + script->GetFilename() + "\": " + e.what());
    }
  }
}

void TScriptingModule::RunScript(const std::string& iFilename, const std::string& iParameters,
                                 const IPlaylistPtr& iCurrentPlaylist) {
  // no change of the process's current folder: relative names inside the script resolve against its own folder
  TSkarvelScript script(Instance(), iCurrentPlaylist, iParameters);
  script.LoadFromFile(iFilename);
  script.Compile();
  script.Execute();
}

void TScriptingModule::DoProcessMessage(const TMessageRec& iMessage) {
  switch (iMessage.MessageType) {
    // background scripts belong to the playout, whose start alone announces itself so
    case MSG_INSTANCE_STARTUP: SetScriptsActive(true); return;
    case MSG_INSTANCE_SHUTDOWN: SetScriptsActive(false); return;
    default: TModule::DoProcessMessage(iMessage);
  }
}

}  // namespace skarvel
