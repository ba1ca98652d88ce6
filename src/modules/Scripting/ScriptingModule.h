#pragma once
// The scripting module: runs script files on request (RunScript, the
// "RUNSCRIPT" command on its own thread), owns the background scripts
// configured in the category "scripting" (offered as IBackgroundScripts) and
// switches the enabled ones on when the playout starts and off when it ends.
#include <memory>
#include <vector>

#include "Classes/interfaces/BackgroundScripts.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/core/Modules.h"
#include "modules/Scripting/BackgroundScriptList.h"

namespace skarvel {

class TScriptingModule : public TModule, public virtual IScriptingModule, public IBackgroundScriptStart {
  SKARVEL_CLASS(TScriptingModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Scripting").Description("Scripting").MessageQueue(mqtThread);
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;

  // iParameters reach the script through ScriptParameters.
  void RunScript(const std::string& iFilename, const std::string& iParameters,
                 const IPlaylistPtr& iCurrentPlaylist) override;
  std::vector<TNotificationScriptPtr> GetNotificationScripts();
  // Adds a background script (loaded at once when the playout runs).
  TNotificationScriptPtr AddNotificationScript(const std::string& iFilename);
  // Switches every background script on or off; load errors are logged.
  void SetScriptsActive(bool iActive);
  void StartBackgroundScripts() override { SetScriptsActive(true); }

  // "RUNSCRIPT <file>" or "RUNSCRIPT "<file>" <parameters>": the file and what follows it.
  static bool ParseRunScriptCommand(const std::string& iCommand, std::string& oFile, std::string& oParameters);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  std::shared_ptr<TBackgroundScriptList> fScripts;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
