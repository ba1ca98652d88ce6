/*
 * Runs one user script inside an instance and gives it native functions for playlists, time,
 * levels, files and network. A caller sets the source, compiles it, and then executes the main
 * block or calls procedures by name; a later source needs a new compile, but the native functions
 * are not registered again. Execute, Call and CallVar pass through Guarded, which holds the lock
 * and makes the script's brackets and message queues current on the thread. Queued messages take
 * the same way, or go straight to the engine when the script itself is waiting for them.
 */
#include "modules/Scripting/ScriptHost.h"

#include <array>
#include <cmath>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/FileTimes.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Instance/services/InstanceRuntimeState.h"
#include "Instance/services/HttpClient.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/MixdownScript.h"
#include "modules/Scripting/ScriptApi.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptFile.h"

namespace skarvel {

using script::TNativeCall;
using script::Value;

namespace {

// A failed lookup and a null engine both become a script exception, so callers use the result
// without a check of their own.
IPlayoutEnginePtr ScriptHostEngine(IInstanceData& iInstance) {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(iInstance, engine) || !engine) throw script::EScriptException("Exception", "Engine not found");
  return engine;
}

IPlaybackControlPtr ScriptHostPlaybackControl(IInstanceData& iInstance, int64_t iIndex) {
  auto engine = ScriptHostEngine(iInstance);
  // The range is tested on the 64-bit value before the cast: 4294967296 narrowed to int first
  // would become 0 and pick the first playlist.
  if (iIndex < 0 || iIndex >= engine->GetPlaybackControlCount())
    throw script::EScriptException("ERangeError", "Invalid playlist " + std::to_string(iIndex));
  return engine->GetPlaybackControl(static_cast<int>(iIndex));
}

// The instance as a script object: the instance outlives every script, so the reference owns nothing.
IInterfacePtr ScriptHostInstanceRef(IInstanceData& iInstance) {
  // The aliasing constructor with an empty owner gives a non-null pointer that has no reference
  // count, so dropping its last copy destroys nothing.
  return IInterfacePtr(std::shared_ptr<void>(), static_cast<IInterface*>(&iInstance));
}

}  // namespace

double ScriptScaleToDB(double iScale, double iOverhead) {
  // The overhead stretches the scale until position 1 reaches iOverhead dB. With 10 the factor is
  // 30 * 0.5 / 20 + 0.5 = 1.25, so position 1 becomes 1.25 and yields +10 dB, while 0 dB moves
  // down to position 0.8.
  const double s = iOverhead > 0 ? iScale * ((iOverhead + 20) * 0.5 / 20 + 0.5) : iScale;
  // There is no upper limit: values above 1, which the overhead produces, continue on the slope of
  // this segment.
  if (s >= 0.5) return -(1 - (s - 0.5) / 0.5) * 20;
  if (s >= 0.3) return -20 - (1 - (s - 0.3) / 0.2) * 10;
  if (s >= 0.15) return -30 - (1 - (s - 0.15) / 0.15) * 10;
  if (s >= 0.03) return -40 - (1 - (s - 0.03) / 0.12) * 20;
  return -60 - (1 - s / 0.03) * 140;
}

// Inverse of ScriptScaleToDB, tested from the lowest segment up so that each case needs only its
// upper bound. With no overhead, -25 dB gives 5 * 0.2 / 10 + 0.3 = 0.4, which the other function
// turns back into -25.
double ScriptDBToScale(double iDB, double iOverhead) {
  double r;
  // Without this floor the lowest segment would run below zero: -270 dB would give -0.015.
  if (iDB <= -200) r = 0;
  else if (iDB <= -60) r = (iDB + 200) * 0.03 / 140;
  else if (iDB <= -40) r = (iDB + 60) * 0.12 / 20 + 0.03;
  else if (iDB <= -30) r = (iDB + 40) * 0.15 / 10 + 0.15;
  else if (iDB <= -20) r = (iDB + 30) * 0.2 / 10 + 0.3;
  else r = (iDB + 20) * 0.5 / 20 + 0.5;
  // Undoes the stretch with the same factor: at an overhead of 10, +10 dB gives 1.25 / 1.25 = 1.
  if (iOverhead > 0) r /= (iOverhead + 20) * 0.5 / 20 + 0.5;
  return r;
}

// Only the hooks are set here. The native functions wait for Compile, because RegisterFunctions is
// virtual and a call from this constructor would not reach a subclass's version.
TSkarvelScript::TSkarvelScript(IInstanceData& iInstance, IPlaylistPtr iCurrentPlaylist, std::string iParameters)
    : fInstance(iInstance),
      fCurrentPlaylist(std::move(iCurrentPlaylist)),
      fParameters(std::move(iParameters)),
      fScript(ScriptApiImports()) {
  // The root folder and key file are copied into the include handler once, while fFilename is read
  // at each include, so a newly loaded script changes the folder its includes come from.
  const std::string root = iInstance.GetRootFolder();
  const std::string keys = KeyPairFile(iInstance);
  // includes resolve against the main script's folder, never the process's current one
  fScript.SetIncludeHandler([this, root, keys](const std::string& iName, const std::string&, std::string& oFile,
                                               std::string& oText) {
    return script::TScriptFileReader(keys).ResolveInclude(iName, fFilename, root, oFile, oText);
  });
  fScript.SetCompileHook([](script::TScriptCompileContext& iContext) {
    // An interface named IPlaylist, for example, gets the string constant IID_IPlaylist holding
    // its GUID.
    for (const auto& [name, guid] : iContext.Interfaces()) iContext.AddConstant("IID_" + name, "string", Value::Str8(guid));
  });
}

// The plug-ins are finalized in the body, while all members of the host still exist; the script
// engine and the message queues are destroyed only afterwards.
TSkarvelScript::~TSkarvelScript() {
  // each plug-in lets go of the script, in creation order, and goes right after
  for (auto& plugin : fPlugins) {
    // An exception that left the destructor would end the process, and the plug-ins after this one
    // would miss their Finalize.
    try {
      plugin->Finalize();
    } catch (const std::exception& e) {
      if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Script plugin failed to finalize: ") + e.what());
    }
    // The vector promises no order for destroying its elements, so each reference is dropped by
    // hand.
    plugin.reset();
  }
}

Value TSkarvelScript::ObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName) {
  return ScriptObjectValue(iObject, iTypeName);
}

IInterfacePtr TSkarvelScript::ObjectOf(const Value& iValue) { return ScriptObjectOf(iValue); }

// The result is empty when the file is absent or the check itself fails; the error_code form
// reports a failed check as not existing instead of throwing.
std::string TSkarvelScript::KeyPairFile(IInstanceData& iInstance) {
  const std::filesystem::path file = std::filesystem::path(iInstance.GetRootFolder()) / "config" / "ScriptKeys.pem";
  std::error_code error;
  return std::filesystem::exists(file, error) ? file.string() : std::string();
}

// The read comes first, so when it raises, the former source and filename both stay. The name kept
// here is the base for includes and ResolvePath and appears in the log texts.
void TSkarvelScript::LoadFromFile(const std::string& iFilename) {
  fSource = script::TScriptFileReader(KeyPairFile(fInstance)).Read(iFilename);
  fFilename = iFilename;
}

void TSkarvelScript::SetSource(std::string iText, std::string iFilename) {
  fSource = std::move(iText);
  fFilename = std::move(iFilename);
}

// Nothing is put between the two texts, so the caller supplies any line break needed. The addition
// counts from the next Compile.
void TSkarvelScript::AppendSource(const std::string& iText) { fSource += iText; }

void TSkarvelScript::AddFunction(const std::string& iDecl, script::TNativeFunction iFunction) {
  fScript.AddFunction(iDecl, std::move(iFunction));
}

// Runs iRun with the lock held to the end, including any time the script spends in Sleep, so calls
// from other threads wait that long. The two scopes let native functions find this host's brackets
// and queues through the current thread.
template <class F>
auto TSkarvelScript::Guarded(F&& iRun) {
  TMutexLocker lock(fLock);
  TScriptBracketsScope scope(fBrackets);
  TScriptMessageQueuesScope queues(fMessageQueues);
  // Declared last and therefore destroyed first: the brackets are closed while the lock is held
  // and the scopes are still current, both on a normal return and when an exception passes
  // through.
  struct TCloseBrackets {
    TSkarvelScript& Host;
    ~TCloseBrackets() {
      const size_t left = Host.fBrackets.CloseAll();
      if (left == 0) return;
      if (auto log = Host.fInstance.GetSystemLog())
        log->Log(lcWarning, "Script " + Host.fFilename + " left " + std::to_string(left) +
                                " update or read bracket(s) open; they were closed");
    }
  } close{*this};
  return iRun();
}

void TSkarvelScript::Compile() {
  TMutexLocker lock(fLock);
  // Registration is done once per host, since the engine keeps the declared functions for later
  // compiles. Core functions come first, then those of the plug-ins.
  if (!fRegistered) {
    RegisterFunctions();
    // the modules' plug-ins after the core functions, in the factory's order
    for (const auto& type : fInstance.GetFactory().GetClasses(IScriptPlugin::IID))
      if (auto plugin = std::dynamic_pointer_cast<IScriptPlugin>(type->CreateInstance(fInstance))) {
        // Stored before OnCreate, so the destructor finalizes the plug-in even when OnCreate or
        // OnCompile raises.
        fPlugins.push_back(plugin);
        plugin->OnCreate(*this);
        plugin->OnCompile(*this);
      }
    fRegistered = true;
  }
  fScript.SetSource(fSource, fFilename);
  // Procedures found in the previous compile do not belong to the new one, and names noted as
  // missing may exist now.
  fProcs.clear();
  if (!fScript.Compile()) throw Exception(fScript.MessagesText());
}

void TSkarvelScript::Execute() {
  Guarded([&] {
    try {
      fScript.Execute();
    } catch (const script::EScriptError& e) {
      // The engine's error leaves as a plain Exception carrying its run-time text, unlike in Call
      // and CallVar, which let it pass unchanged.
      throw Exception(e.RuntimeErrorText());
    }
    return 0;
  });
}

// A name that is not found is cached as null too, so an event the script does not handle costs one
// search per compile. The caller must hold fLock, as the lookup may insert into fProcs.
script::TScript::TProc TSkarvelScript::Proc(const std::string& iName) {
  auto it = fProcs.find(iName);
  if (it == fProcs.end()) it = fProcs.emplace(iName, fScript.FindProc(iName)).first;
  return it->second;
}

bool TSkarvelScript::HasProc(const std::string& iName) {
  // Even this query needs the lock, because Proc may write to the cache.
  TMutexLocker lock(fLock);
  return Proc(iName) != nullptr;
}

// The arguments are this call's own copy, so what the procedure writes to var parameters is
// dropped; CallVar hands it back.
Value TSkarvelScript::Call(const std::string& iName, std::vector<Value> iArgs) { return CallVar(iName, iArgs); }

Value TSkarvelScript::Call(const std::string& iName, std::initializer_list<Value> iArgs) {
  // the arguments on the stack for the usual few; the procedure converts them where they lie
  constexpr size_t kInPlace = 4;
  // The explicit vector selects the other overload, which takes any number of arguments.
  if (iArgs.size() > kInPlace) return Call(iName, std::vector<Value>(iArgs));
  std::array<Value, kInPlace> args;
  std::copy(iArgs.begin(), iArgs.end(), args.begin());
  // The count passed is that of the given arguments, not of the array: with two arguments the last
  // two slots stay unused. The name is looked up inside Guarded because the cache needs the lock.
  return Guarded([&] { return fScript.CallProc(KnownProc(iName), args.data(), iArgs.size()); });
}

Value TSkarvelScript::CallVar(const std::string& iName, std::vector<Value>& ioArgs) {
  return Guarded([&] { return fScript.CallProc(KnownProc(iName), ioArgs); });
}

// An unknown name is the caller's mistake and raises std::invalid_argument, not a script error;
// HasProc tells beforehand.
script::TScript::TProc TSkarvelScript::KnownProc(const std::string& iName) {
  auto proc = Proc(iName);
  if (!proc) throw std::invalid_argument("Unknown procedure '" + iName + "'");
  return proc;
}

std::string TSkarvelScript::ResolvePath(const std::string& iName) const { return ScriptFilePath(fFilename, iName); }

void TSkarvelScript::DeliverQueueMessages() {
  TMutexLocker lock(fLock);
  // a procedure that waits takes no further message: each comes in its turn
  if (fDelivering) return;
  fDelivering = true;
  // Clears the flag on every way out; if it stayed set, each later delivery would return at once.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fDelivering};
  // inside the script's own call (it waits in Sleep): that call keeps its
  // brackets, and a procedure's error comes in the engine's own form
  const bool inCall = CurrentScriptBrackets() == &fBrackets;
  // Take empties the waiting list in one step, so messages that arrive while these procedures run
  // are left for a later delivery.
  for (const auto& delivery : fMessageQueues.Take()) {
    // The procedure is asked for just before each call, because an earlier one in this batch may
    // have deleted the queue; its remaining messages then come back nil and are skipped.
    const Value proc = fMessageQueues.ProcOf(delivery);
    if (proc.IsNil()) continue;
    try {
      std::vector<Value> args{ScriptMessageValue(delivery.Message)};
      // Guarded ends by closing all of the host's open brackets, which here would include those of
      // the call that is waiting, so the engine is entered directly.
      if (inCall) fScript.Invoke(proc, args);
      else Guarded([&] { return fScript.Invoke(proc, args); });
    } catch (const script::ScriptThrow& e) {
      LogQueueError(delivery.Message, script::Utf16To8(e.exc->message), e.line, e.col, true);
    } catch (const script::EScriptError& e) {
      LogQueueError(delivery.Message, e.Message, e.Row, e.Col, true);
    } catch (const std::exception& e) {
      // An error from outside the engine has no position in the script, so the log entry leaves
      // out line and column.
      LogQueueError(delivery.Message, e.what(), 0, 0, false);
    }
  }
}

void TSkarvelScript::LogQueueError(const TMessageRec& iMessage, const std::string& iText, int iRow, int iCol, bool iEngine) {
  auto log = fInstance.GetSystemLog();
  if (!log) return;
  const std::string message(MessageTypeToString(iMessage.MessageType));
  log->Log(lcError, "Runtime error \"" + iText + "\" in script " + fFilename +
                        (iEngine ? " (line " + std::to_string(iRow) + ", column " + std::to_string(iCol) + ")" : std::string()) +
                        " handling message: " + message);
}

void TSkarvelScript::ScriptLog(const std::string& iText) {
  if (auto log = fInstance.GetSystemLog()) log->Log(lcInfo, iText);
}

// Without a selection the first playlist is looked up at each call and not remembered. This raises
// in the script when there is no engine or no playlist.
std::shared_ptr<IPlaybackControl> TSkarvelScript::SelectedPlaybackControl() {
  if (fSelectedPlaybackControl) return fSelectedPlaybackControl;
  return ScriptHostPlaybackControl(fInstance, 0);
}

void TSkarvelScript::RegisterFunctions() {
  // Lambdas that capture this reference by reference refer to the instance itself, not to the
  // local name, so they remain valid after the method returns.
  IInstanceData& instance = fInstance;
  // Each native below takes its own copy of this lambda, as the local one ends with the method. A
  // missing router raises in the script.
  auto execute = [&instance](const std::string& iCommand) {
    auto router = instance.GetService<ICommandRouter>();
    if (!router) throw script::EScriptException("Exception", "No command router");
    return router->ExecuteCommand(iCommand);
  };
  AddScriptCoreFunctions(*this);
  // system
  AddFunction("procedure SystemLog(iMessage: string);", [this](TNativeCall& c) { ScriptLog(c.Text(0)); });
  // The commands that are served run; one that is not raises in the script after them, naming it.
  AddFunction("procedure ExecuteCommand(iCommand: string);", [execute](TNativeCall& c) {
    const TCommandResult result = execute(c.Text(0));
    if (!result.Succeeded()) throw script::EScriptException("Exception", result.Message());
  });
  // Shown by whichever window serves it; without one the router logs it.
  AddFunction("procedure ShowMessage(const iMessage: string);", [execute](TNativeCall& c) { execute("SHOWMESSAGE " + c.Text(0)); });
  // The name resolves beside the calling script, and the started script receives empty parameters.
  AddFunction("procedure RunScript(iFilename: string);",
              [this](TNativeCall& c) { RunScriptFile(fInstance, ResolvePath(c.Text(0)), ""); });
  // the remote controller's REST remotes, counted alone
  AddFunction("function RESTRemote(iIndex: integer): IRESTRemote;", [&instance](TNativeCall& c) {
    // Errors on the way, the missing controller among them, reach the script as one exception type
    // with the same prefix, so the script can catch them.
    try {
      auto remote = instance.GetService<IRemoteController>();
      if (!remote) throw Exception("No remote controller");
      c.Result = ScriptObjectValue(remote->FindItemByGUID<IRESTRemote>(static_cast<int>(c.Int(0))), "IRESTRemote");
    } catch (const std::exception& e) {
      throw script::EScriptException("Exception", std::string("Unable to locate remote: ") + e.what());
    }
  });
  // what the script's starter passed on ("RUNSCRIPT file parameters", the run-script action)
  AddFunction("function ScriptParameters: string;", [this](TNativeCall& c) { c.Result = Value::Str8(fParameters); });
  // a script without a thread of its own takes its queues' messages while it waits
  AddFunction("procedure Sleep(milliseconds: Cardinal);", [this](TNativeCall& c) {
    skarvel::Sleep(c.Int(0));
    // Delivery follows once the whole time has passed, once per Sleep. When a wake is set, the
    // owner's thread has that task and nothing is delivered here.
    if (!fMessageQueues.HasWake()) DeliverQueueMessages();
  });
  AddFunction("function GetRuntimeData(iKey: string): string;",
              [&instance](TNativeCall& c) { c.Result = Value::Str8(instance.GetRuntimeData(c.Text(0))); });
  AddFunction("procedure SetRuntimeData(iKey: string; iValue: string);", [&instance](TNativeCall& c) {
    auto state = instance.GetService<IInstanceRuntimeState>();
    if (!state) throw script::EScriptException("Exception", "The instance keeps no runtime data");
    state->SetRuntimeData(c.Text(0), c.Text(1));
  });
  AddFunction("function GetTickCount64: int64;", [](TNativeCall& c) { c.Result = Value::Int(TickCount64()); });
  // services
  AddFunction("function Instance: IInstanceData;",
              [&instance](TNativeCall& c) { c.Result = ScriptObjectValue(ScriptHostInstanceRef(instance), "IInstanceData"); });
  // the factory lives as long as the instance: the reference owns nothing
  AddFunction("function Factory: IFactory;", [&instance](TNativeCall& c) {
    c.Result = ScriptObjectValue(IInterfacePtr(std::shared_ptr<void>(), static_cast<IInterface*>(&instance.GetFactory())), "IFactory");
  });
  AddFunction("function PlayoutEngine: IPlayoutEngine;",
              [&instance](TNativeCall& c) { c.Result = ScriptObjectValue(ScriptHostEngine(instance), "IPlayoutEngine"); });
  AddFunction("function PlaylistCount: integer;",
              [&instance](TNativeCall& c) { c.Result = Value::Int(ScriptHostEngine(instance)->GetPlaybackControlCount()); });
  // Two names for one function; an index out of range raises ERangeError.
  for (const char* decl : {"function Playlist(iIndex: integer): IPlaybackControl;",
                           "function PlaybackControl(iIndex: integer): IPlaybackControl;"})
    AddFunction(decl, [&instance](TNativeCall& c) {
      c.Result = ScriptObjectValue(ScriptHostPlaybackControl(instance, c.Int(0)), "IPlaybackControl");
    });
  AddFunction("function SelectPlaylist(iIndex: integer): boolean;", [this](TNativeCall& c) {
    auto engine = ScriptHostEngine(fInstance);
    // Unlike Playlist, a bad index gives false here, and the former selection stays. The test on
    // the full value also protects the cast below.
    const bool ok = c.Int(0) >= 0 && c.Int(0) < engine->GetPlaybackControlCount();
    if (ok) fSelectedPlaybackControl = engine->GetPlaybackControl(static_cast<int>(c.Int(0)));
    c.Result = Value::Bool(ok);
  });
  AddFunction("function CurrentPlaybackControl: IPlaybackControl;",
              [this](TNativeCall& c) { c.Result = ScriptObjectValue(SelectedPlaybackControl(), "IPlaybackControl"); });
  // The declared result type depends on how the host was made: with a playlist the script gets
  // that IPlaylist, otherwise the selected playback control. A script compiled for one case may
  // not compile for the other.
  if (fCurrentPlaylist)
    AddFunction("function CurrentPlaylist: IPlaylist;",
                [this](TNativeCall& c) { c.Result = ScriptObjectValue(fCurrentPlaylist, "IPlaylist"); });
  else
    AddFunction("function CurrentPlaylist: IPlaybackControl;",
                [this](TNativeCall& c) { c.Result = ScriptObjectValue(SelectedPlaybackControl(), "IPlaybackControl"); });
  // time: the instance's corrected clock
  AddFunction("function FakeNow: TDateTime;", [&instance](TNativeCall& c) { c.Result = Value::Float(instance.FakeNow()); });
  // Times are counted in days: 45000.6 * 24 = 1080014.4, cut to 1080014 and divided by 24, is
  // 14:00 of the same day.
  AddFunction("function ThisHour: TDateTime;",
              [&instance](TNativeCall& c) { c.Result = Value::Float(std::trunc(instance.FakeNow() * 24) / 24); });
  // Adding 1 before the cut moves to the following hour, so 14:24 gives 15:00, and exactly 14:00
  // also gives 15:00.
  AddFunction("function NextHour: TDateTime;",
              [&instance](TNativeCall& c) { c.Result = Value::Float(std::trunc(instance.FakeNow() * 24 + 1) / 24); });
  AddFunction("function Today: TDateTime;", [&instance](TNativeCall& c) { c.Result = Value::Float(std::trunc(instance.FakeNow())); });
  AddFunction("function Tomorrow: TDateTime;",
              [&instance](TNativeCall& c) { c.Result = Value::Float(std::trunc(instance.FakeNow()) + 1); });
  // A time value is already a count of seconds, so this conversion and the next one only change
  // the declared type.
  AddFunction("function SecondsToTimeValue(iSeconds: double): TTimeValue;", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0)); });
  AddFunction("function TimeValueToSeconds(iValue: TTimeValue): double;", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0)); });
  // Seconds become days: 43200 / 86400 = 0.5, which is noon.
  AddFunction("function TimeValueToDateTime(iValue: TTimeValue): TDateTime;",
              [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) / 86400); });
  AddFunction("function DateTimeToTimeValue(iDateTime: TDateTime): TTimeValue;",
              [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) * 86400); });
  // levels
  AddFunction("function DBToLinear(iValue: single): single;",
              [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) <= -200 ? 0 : std::pow(10.0, c.Float(0) / 20)); });
  // An exact 0 is caught first because its logarithm is minus infinity; it gives -200, the level
  // at which DBToLinear returns 0. A value of 0.1 gives -20.
  AddFunction("function LinearToDB(iValue: single): single;",
              [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) == 0 ? -200 : 20 * std::log10(c.Float(0))); });
  AddFunction("function ScaleToDB(iScale: single; iOverhead: single): single;",
              [](TNativeCall& c) { c.Result = Value::Float(ScriptScaleToDB(c.Float(0), c.Float(1))); });
  AddFunction("function DBToScale(iDB: single; iOverhead: single): single;",
              [](TNativeCall& c) { c.Result = Value::Float(ScriptDBToScale(c.Float(0), c.Float(1))); });
  // files
  AddFunction("function FileExists(const FileName: string): Boolean;", [this](TNativeCall& c) {
    std::error_code error;
    // A folder gives false, and so does a path that cannot be examined, as the error is not
    // raised.
    c.Result = Value::Bool(std::filesystem::is_regular_file(ResolvePath(c.Text(0)), error));
  });
  AddFunction("function DeleteFile(const FileName: string): Boolean;", [this](TNativeCall& c) {
    std::error_code error;
    // False also covers a file that was not there. An empty folder is removed like a file.
    c.Result = Value::Bool(std::filesystem::remove(ResolvePath(c.Text(0)), error));
  });
  AddFunction("function FileSize(iFilename: string): int64;", [this](TNativeCall& c) {
    std::error_code error;
    const auto size = std::filesystem::file_size(ResolvePath(c.Text(0)), error);
    // The size has no value to spare for failure, so an error raises; the text names the file as
    // the script wrote it, not the resolved path.
    if (error) throw script::EScriptException("EFOpenError", "Cannot open file \"" + c.Text(0) + "\". " + error.message());
    c.Result = Value::Int(static_cast<int64_t>(size));
  });
  AddFunction("function FileAge(const FileName: string; out FileDateTime: TDateTime): Boolean;", [this](TNativeCall& c) {
    TDateTime written = 0;
    if (!TryGetFileModificationTime(ResolvePath(c.Text(0)), written)) {
      c.Result = Value::Bool(false);
      return;
    }
    // The out parameter is written only on success.
    c[1] = Value::Float(written);
    c.Result = Value::Bool(true);
  });
  AddFunction("function MoveFile(const OldName, NewName: string): boolean;", [this](TNativeCall& c) {
    std::error_code error;
    // A rename does not copy, so a move to another file system fails and returns false.
    std::filesystem::rename(ResolvePath(c.Text(0)), ResolvePath(c.Text(1)), error);
    c.Result = Value::Bool(!error);
  });
  // the copy is written beside the target and takes its name once whole
  AddFunction("function CopyFile(const iSource, iDestination: string; iOverwrite: boolean): boolean;", [this](TNativeCall& c) {
    namespace fs = std::filesystem;
    const fs::path target = ResolvePath(c.Text(1));
    std::error_code error;
    // Without iOverwrite an existing target ends the call before anything is written.
    if (!c.Bool(2) && fs::exists(target, error)) {
      c.Result = Value::Bool(false);
      return;
    }
    // Lying in the target's own folder, the part can take the final name by a rename within one
    // file system.
    const fs::path part = target.string() + ".copying";
    // Overwriting applies to the part, so one left by an interrupted copy does not block this one.
    bool ok = fs::copy_file(ResolvePath(c.Text(0)), part, fs::copy_options::overwrite_existing, error);
    if (ok) fs::rename(part, target, error);
    // The removal reuses error and may clear it, so the failure is recorded in ok, which alone
    // decides the result.
    if (!ok || error) fs::remove(part, error), ok = false;
    c.Result = Value::Bool(ok);
  });
  // text and time
  for (const char* decl : {"function URLEncodeAnsi(const iString: string): string;", "function URLEncode(const iString: string): string;"})
    AddFunction(decl, [](TNativeCall& c) { c.Result = Value::Str8(URLEncodeAnsi(c.Text(0))); });
  AddFunction("function URLEncodeUTF8(const iString: string): string;",
              [](TNativeCall& c) { c.Result = Value::Str8(URLEncodeUTF8(c.Text(0))); });
  AddFunction("function FormatTimeValue(const iFormat: string; iTruncate: boolean; iValue: TTimeValue): string;",
              [](TNativeCall& c) { c.Result = Value::Str8(FormatTimeValue(c.Text(0), c.Bool(1), c.Float(2))); });
  AddFunction("function ISOWeek(DateTime: TDateTime): integer;", [](TNativeCall& c) { c.Result = Value::Int(ISOWeek(c.Float(0))); });
  AddFunction("function DateTimeToISO8601(iValue: TDateTime; iEmptyIfZero: boolean; iWithMilliseconds: boolean): string;",
              [](TNativeCall& c) { c.Result = Value::Str8(DateTimeToISO8601(c.Float(0), c.Bool(1), c.Bool(2))); });
  AddFunction("function TryISO8601ToDateTime(const iValue: string; var oValue: TDateTime): boolean;", [](TNativeCall& c) {
    TDateTime value = 0;
    const bool ok = TryISO8601ToDateTime(c.Text(0), value);
    // On failure the script's variable keeps the value it had.
    if (ok) c[1] = Value::Float(value);
    c.Result = Value::Bool(ok);
  });
  AddFunction("function ISO8601ToDateTime(const iValue: string; iDefault: TDateTime): TDateTime;",
              [](TNativeCall& c) { c.Result = Value::Float(ISO8601ToDateTime(c.Text(0), c.Float(1))); });
  // network
  AddFunction("function HTTPGet(iURL: string): string;",
              [&instance](TNativeCall& c) { c.Result = Value::Str8(TIdHTTPEx(&instance, true).Get(c.Text(0))); });
  // the download is saved whole under the target name; the result names the file written
  AddFunction("function HTTPGetFile(iURL, iTargetFilename: string): string;", [this](TNativeCall& c) {
    // downloaded beside the target, which takes the name once the body is whole
    const std::string target = ResolvePath(c.Text(1)), part = target + ".download";
    TIdHTTPEx::GetFileSync(fInstance, c.Text(0), part);
    std::error_code error;
    // An existing target is replaced only at this point, after the download has returned.
    std::filesystem::rename(part, target, error);
    if (error) throw script::EScriptException("EFCreateError", "Cannot create file \"" + target + "\". " + error.message());
    // The script gets the resolved path, which may differ from the name it passed.
    c.Result = Value::Str8(target);
  });
  AddMixdownScriptFunctions(*this);
}

}  // namespace skarvel
