#pragma once
// The script host: one user script, loaded from its file (plain or
// encrypted, with includes resolved against the script's own folder),
// compiled against the script API and the core functions, and run. Every
// call into the script goes through the host, which serialises them, so a
// script is never entered by two threads at once, and closes the update and
// read brackets that a call left open. The modules' script plug-ins add
// their functions at the first compile and go with the host.
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/core/Mutex.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptMessageQueues.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "platform/script/Script.h"

namespace skarvel {

class IInstanceData;
class IPlaybackControl;

class TSkarvelScript : public IScript {
public:
  // iCurrentPlaylist may be null; iParameters are what the script's starter passed on.
  TSkarvelScript(IInstanceData& iInstance, IPlaylistPtr iCurrentPlaylist, std::string iParameters = {});
  virtual ~TSkarvelScript();
  TSkarvelScript(const TSkarvelScript&) = delete;
  TSkarvelScript& operator=(const TSkarvelScript&) = delete;

  // Reads the file (errors of the reader reach the caller) and takes it as the source.
  void LoadFromFile(const std::string& iFilename);
  void SetSource(std::string iText, std::string iFilename = {});
  void AppendSource(const std::string& iText);
  const std::string& GetFilename() const { return fFilename; }

  // Raises Exception with every compiler message, each followed by LF CR.
  void Compile();
  // Runs the main block; raises "Runtime error: (row,col) text".
  void Execute();

  bool HasProc(const std::string& iName) override;
  // Calls a procedure of the script under the host's lock; script errors
  // reach the caller as script::EScriptError.
  script::Value Call(const std::string& iName, std::vector<script::Value> iArgs = {});
  // The same for arguments written in place ("Call(\"OnEvent\", {Value::Int(i)})"):
  // no vector is built for the call.
  script::Value Call(const std::string& iName, std::initializer_list<script::Value> iArgs);
  // The same; what the procedure wrote to its var parameters comes back in ioArgs.
  script::Value CallVar(const std::string& iName, std::vector<script::Value>& ioArgs);

  // The message queues the script made. Their messages wait until the
  // script's own thread delivers them: a host whose owner has a thread of its
  // own sets the queues' wake to hand the delivery to it; the others deliver
  // when the script waits (Sleep).
  TScriptMessageQueues& MessageQueues() { return fMessageQueues; }
  // Calls each waiting message's queue procedure, in arrival order, on the
  // calling thread, which must be the script's own. A procedure that raises
  // is logged and the next message still comes.
  void DeliverQueueMessages();
  // The script stops: its queues go, and no message reaches it any more.
  void DeleteMessageQueues() { fMessageQueues.DeleteAll(); }

  // Ends the running call at its next loop turn or call (any thread).
  void RequestStop() { fScript.RequestStop(); }
  // Each call from outside ends with a run error after this many loop turns and calls; 0 for no limit.
  void SetStepLimit(uint64_t iSteps) { fScript.SetStepLimit(iSteps); }

  // A native function of this script; declared at every compile.
  void AddFunction(const std::string& iDecl, script::TNativeFunction iFunction) override;

  IInstanceData& Instance() { return fInstance; }
  IInstanceData& GetInstance() override { return fInstance; }
  IPlaylistPtr GetCurrentPlaylist() override { return fCurrentPlaylist; }
  // A file name as the script gave it: a relative one names a file beside the
  // script (the process's current folder is nobody's to rely on).
  std::string ResolvePath(const std::string& iName) const override;
  script::Value ObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName) override;
  IInterfacePtr ObjectOf(const script::Value& iValue) override;
  void CallProc(const std::string& iName, std::vector<script::Value>& ioArgs) override { CallVar(iName, ioArgs); }
  const std::string& GetParameters() const { return fParameters; }
  script::TScript& Engine() { return fScript; }

  // The key pair file of encrypted scripts: "ScriptKeys.pem" in the root folder's config folder.
  static std::string KeyPairFile(IInstanceData& iInstance);

protected:
  // The core functions; subclasses add their own after calling this.
  virtual void RegisterFunctions();
  // What the script's SystemLog writes.
  virtual void ScriptLog(const std::string& iText);
  // A message procedure raised (iEngine: a run error of the script, with its position).
  virtual void LogQueueError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol, bool iEngine);

private:
  template <class F>
  auto Guarded(F&& iRun);
  script::TScript::TProc Proc(const std::string& iName);
  // The same; raises std::invalid_argument for a name the script does not declare.
  script::TScript::TProc KnownProc(const std::string& iName);
  std::shared_ptr<IPlaybackControl> SelectedPlaybackControl();

  IInstanceData& fInstance;
  IPlaylistPtr fCurrentPlaylist;
  std::string fParameters;
  std::string fFilename;
  std::string fSource;
  script::TScript fScript;
  TScriptBrackets fBrackets;
  // One caller at a time: events, timers, other threads' calls; a native the
  // script calls may call into it again on the same thread.
  TMutex fLock;
  std::shared_ptr<IPlaybackControl> fSelectedPlaybackControl;
  bool fRegistered = false;
  std::vector<IScriptPluginPtr> fPlugins;  // in creation order
  // procedures by the name callers ask for, found once per compile (events come by name, often)
  std::unordered_map<std::string, script::TScript::TProc> fProcs;
  // after the script: the queues go first, and with them every message for it
  TScriptMessageQueues fMessageQueues;
  bool fDelivering = false;  // under fLock
};

// The core functions that reach outside the script (programs, mail, FTP, file
// search, regular expressions, HTTP variants), added by the host at its first compile.
void AddScriptCoreFunctions(TSkarvelScript& iHost);
// The argument vector that starts a program with its parameters split as a
// command line, or opens a document or address with the desktop's handler.
std::vector<std::string> ScriptShellArguments(const std::string& iProgram, const std::string& iParameters);
// Files that match the mask of iPattern in its folder (breadth first through
// the subfolders with iRecursive); iKeep, when given, chooses among them.
IStringsPtr ScriptFindFiles(const std::string& iPattern, bool iRecursive, const std::function<bool(const std::string&)>& iKeep);

// The word wrap of the scripts' run-time library: lines break after a blank,
// a hyphen or a tab once they grow beyond iMaxCol, with CR LF.
std::string ScriptWrapText(const std::string& iLine, int iMaxCol);

// Fader scale (0..1) and decibels, as the scripts' level functions map them.
double ScriptScaleToDB(double iScale, double iOverhead);
double ScriptDBToScale(double iDB, double iOverhead);

}  // namespace skarvel
