/*
 * Runs script files on request and switches the background scripts on and off with the playout. A
 * RUNSCRIPT command is split into file and parameters by ParseRunScriptCommand and ends in
 * RunScript, which can also be called directly. Initialize builds the background script list,
 * offers it as a service and observes the instance's messages, which DoProcessMessage turns into
 * SetScriptsActive. Finalize takes these steps back before the base class shuts down.
 */
#include "modules/Scripting/ScriptingModule.h"

#include <cstring>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/ObserveAdapter.h"
#include "modules/Scripting/CoreGUIScriptPlugins.h"
#include "modules/Scripting/EncoderScriptPlugins.h"
#include "modules/Scripting/RunScriptAction.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "modules/Scripting/ScriptingRESTPlugin.h"

namespace skarvel {

// Succeeds only when the keyword, in capitals, is followed by white space and a non-empty file
// name. With RUNSCRIPT "a b.sks" 10 the file is a b.sks and the parameters are 10; without the
// quotes the file is a b.sks 10 and the parameters are empty. After false the outputs must not be
// used.
bool TScriptingModule::ParseRunScriptCommand(const std::string& iCommand, std::string& oFile, std::string& oParameters) {
  // "RUNSCRIPT", one white-space character, then the rest
  static const std::string kWord = "RUNSCRIPT";
  if (iCommand.size() <= kWord.size() || iCommand.compare(0, kWord.size(), kWord) != 0) return false;
  const char separator = iCommand[kWord.size()];
  // strchr also finds the zero that ends its list, so a zero byte has to be refused separately.
  if (separator == '\0' || !std::strchr(" \t\n\r\f\v", separator)) return false;
  std::string rest = iCommand.substr(kWord.size() + 1);
  oParameters.clear();
  // a quoted file name may have parameters after it; an unquoted one is the whole rest
  if (rest.size() > 1 && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    // Without a closing quote the text counts as unquoted, and the opening quote stays in the
    // name.
    if (close != std::string::npos) {
      oFile = rest.substr(1, close - 1);
      oParameters = rest.substr(close + 1);
      // Only one separating space is dropped; further ones belong to the parameters.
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
  d.ProvidesClass<TCoreGUINotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
}

void TScriptingModule::Initialize() {
  TModule::Initialize();
  TCommandSetBuilder<TScriptingModule> set("RUNSCRIPT");
  // On the module's own thread, one script after another.
  set.Verb("RUNSCRIPT",
           TCommandShape::Custom(
               [](const std::string& iArguments, std::vector<std::string>& oGroups) {
                 std::string file, parameters;
                 // The arguments arrive without the keyword, so it is put back for the parser. The
                 // handler reads the groups by position: 0 is the file, 1 the parameters.
                 if (!ParseRunScriptCommand("RUNSCRIPT " + iArguments, file, parameters)) return false;
                 oGroups = {file, parameters};
                 return true;
               },
               "<file> | \"<file>\" <parameters>"),
           [](TScriptingModule& iModule, const TCommandCall& iCall) {
             // A std::exception from the script ends here as a log entry instead of leaving the
             // command handler; without a system log it is dropped.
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
  // The configuration is read before the list is registered, so whoever finds the service gets a
  // list that has been through ReadConfig.
  fScripts = std::make_shared<TBackgroundScriptList>(Instance());
  fScripts->ReadConfig();
  Instance().GetServices().RegisterService<IBackgroundScripts>(fScripts);
}

// Scripts are switched off before the list is cleared. The base class comes last, after this
// module's message handle has been used to remove the observer.
void TScriptingModule::Finalize() {
  if (fScripts) {
    fScripts->SetActive(false);
    fScripts->Clear();
    Instance().GetServices().RemoveService(IBackgroundScripts::IID);
  }
  fCommandsServed.reset();
  if (auto adapter = Instance().GetService<IObserveAdapter>()) adapter->RemoveObserver(GetMessageHandle());
  TModule::Finalize();
}

std::vector<TNotificationScriptPtr> TScriptingModule::GetNotificationScripts() {
  return fScripts ? fScripts->Scripts() : std::vector<TNotificationScriptPtr>{};
}

TNotificationScriptPtr TScriptingModule::AddNotificationScript(const std::string& iFilename) {
  return fScripts->Add(iFilename);
}

void TScriptingModule::SetScriptsActive(bool iActive) {
  if (fScripts) fScripts->SetActive(iActive);
}

// Each call has its own script object, which is gone on return. Errors from loading, compiling or
// executing reach the caller.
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
