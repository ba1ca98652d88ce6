#pragma once
// Skarvel's Pascal-script engine: compile a script against a shared table of
// imported declarations, run its main block, call its procedures from C++.
#include "platform/script/ScriptValue.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skarvel::script {

struct ImportTable;
struct ScriptImpl;
class TScript;

struct TScriptMessage {
  std::string File;  // empty for the main source
  int Line = 0;
  int Col = 0;
  std::string Text;
  // "[Error] file(line:col): text"
  std::string Format() const;
};

// A run error or an exception that left the script: its class, message and
// the row and column of the statement that failed.
class EScriptError : public std::runtime_error {
public:
  EScriptError(std::string iClassName, std::string iMessage, int iRow, int iCol);
  // "Runtime error: (row,col) message", the form hosts report.
  std::string RuntimeErrorText() const;
  std::string ClassName;
  std::string Message;
  int Row;
  int Col;
};

// Thrown by native code to raise a script exception of a given class.
class EScriptException : public std::runtime_error {
public:
  EScriptException(std::string iClassName, const std::string& iMessage)
      : std::runtime_error(iMessage), ClassName(std::move(iClassName)) {}
  std::string ClassName;
};

// Names the script class under which a native error of the embedding program
// reaches scripts (null: "Exception"). Set once, before scripts run.
using TNativeErrorNamer = const char* (*)(const std::exception& iError);
void SetNativeErrorNamer(TNativeErrorNamer iNamer);
// The class name for a native error: the namer's answer, else "Exception".
const char* NativeErrorClassName(const std::exception& iError);

// Arguments of one native call; var and out arguments are written through.
class TNativeCall {
public:
  TNativeCall(Value* iArgs, size_t iCount, TScript* iScript) : fArgs(iArgs), fCount(iCount), fScript(iScript) {}
  Value& operator[](size_t i) { return fArgs[i]; }
  size_t Count() const { return fCount; }
  int64_t Int(size_t i) const { return fArgs[i].i; }
  double Float(size_t i) const { return fArgs[i].d; }
  bool Bool(size_t i) const { return fArgs[i].i != 0; }
  std::string Text(size_t i) const { return fArgs[i].ToUtf8(); }
  // The calling script (null when called from outside a script).
  TScript* Script() const { return fScript; }
  Value Result;

private:
  Value* fArgs;
  size_t fCount;
  TScript* fScript;
};

using TNativeFunction = std::function<void(TNativeCall&)>;
// Interface methods and class members: the object first.
using TNativeMethod = std::function<void(TScriptObject& iSelf, TNativeCall&)>;

// Imported declarations, built once per process before the first compile and
// then shared read-only by every script. Declaration texts use the script
// language: "Function GetItem( iIndex : integer) : IConfigValues",
// "record Code : string; Name : string; end", "( psEmpty, psLoading )".
// A declaration that does not compile throws std::invalid_argument, except
// methods naming an unknown type: they keep their slot but no script can call them.
class TScriptImports {
public:
  TScriptImports();
  ~TScriptImports();
  TScriptImports(const TScriptImports&) = delete;
  TScriptImports& operator=(const TScriptImports&) = delete;

  void AddConstant(std::string_view iName, std::string_view iTypeName, Value iValue);
  void AddType(std::string_view iName, std::string_view iDecl);
  void AddFunction(std::string_view iDecl, TNativeFunction iFunction);
  // iMethods empty and the name new: a forward declaration.
  void AddInterface(std::string_view iName, std::string_view iParent, std::string_view iGuid,
                    const std::vector<std::string>& iMethods = {});
  void BindMethod(std::string_view iType, std::string_view iMethod, TNativeMethod iMethodImpl);
  // Getter gets the index (if any) as its argument; setter gets the index and the value.
  void BindProperty(std::string_view iType, std::string_view iProperty, TNativeMethod iGet, TNativeMethod iSet = {});
  // A class with parent (TObject when empty). Exception classes take Exception
  // (or a descendant) as parent, so that handlers for Exception catch them and
  // "EMyError.Create(Msg)" works without a binding.
  void AddClass(std::string_view iName, std::string_view iParent);
  // Declares a member of a class: "constructor Create", "function Get(i: integer): string",
  // "property Strings[Index: integer]: string read write; default".
  void AddClassMember(std::string_view iClass, std::string_view iDecl);

  // Marks a function whose result depends on its arguments alone, so that
  // constant expressions may call it (every overloaded version).
  void MarkPure(std::string_view iName);

  // A value of a declared type with every field and element at its default,
  // for hosts that pass records and arrays to scripts.
  Value DefaultOf(std::string_view iTypeName) const;

  // Methods whose declaration named an unknown type: "IFoo.Bar: unknown type 'X'".
  std::vector<std::string> Problems() const;

  ImportTable& Table() const { return *fTable; }

private:
  std::unique_ptr<ImportTable> fTable;
};

// The process-wide table with the run-time library and the standard classes.
std::shared_ptr<const TScriptImports> StandardImports();
// Adds the standard library to a table being built (for hosts with own units).
void AddStandardLibrary(TScriptImports& iImports);

// What a compile hook can see and add.
class TScriptCompileContext {
public:
  explicit TScriptCompileContext(ScriptImpl& iImpl) : fImpl(iImpl) {}
  void AddConstant(std::string_view iName, std::string_view iTypeName, Value iValue);
  // Every interface type known to the compiler with its GUID, in declaration order.
  std::vector<std::pair<std::string, std::string>> Interfaces() const;

private:
  ScriptImpl& fImpl;
};

// Include resolution: name as written and the including file in; found, with
// the resolved file name and the text, or not found.
using TIncludeHandler =
    std::function<bool(const std::string& iName, const std::string& iFrom, std::string& oFile, std::string& oText)>;

// One script. Used by one thread at a time; scripts run on different threads at once.
class TScript {
public:
  explicit TScript(std::shared_ptr<const TScriptImports> iImports = StandardImports());
  ~TScript();
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  void SetSource(std::string iUtf8, std::string iFileName = {});
  void SetIncludeHandler(TIncludeHandler iHandler);
  void SetCompileHook(std::function<void(TScriptCompileContext&)> iHook);
  void Define(std::string_view iSymbol);
  // Declarations alone make a program too (hosts that only call procedures);
  // a main block, when there is one, still runs.
  void SetMainBlockOptional(bool iValue);
  // The script's own native functions, on top of the shared table.
  void AddFunction(std::string_view iDecl, TNativeFunction iFunction);

  bool Compile();
  const std::vector<TScriptMessage>& Messages() const;
  // Every message in its Format() form, each followed by LF CR.
  std::string MessagesText() const;

  // Runs the main block; run errors and uncaught exceptions throw EScriptError.
  void Execute();
  bool HasProc(std::string_view iName) const;
  // Calls a script procedure by name (any case); var arguments are written back.
  // Arguments convert to the parameter types (integers, floats, booleans, strings, ...).
  Value Call(std::string_view iName, std::vector<Value>& ioArgs);
  Value Call(std::string_view iName, std::vector<Value>&& iArgs) { return Call(iName, iArgs); }
  // A procedure found once for calls over and over (events); null when the
  // script has none. Valid until the next compile.
  using TProc = const void*;
  TProc FindProc(std::string_view iName) const;
  Value CallProc(TProc iProc, std::vector<Value>& ioArgs);
  // The same on arguments the caller holds (no vector to build per call).
  Value CallProc(TProc iProc, Value* ioArgs, size_t iCount);
  // Calls a procedural value that the script handed out.
  Value Invoke(const Value& iProc, std::vector<Value>& ioArgs);

  // Ends the running script at its next loop turn or call with a run error. Any thread.
  void RequestStop();
  // Ends each run (Execute or Call from outside) after this many loop turns and
  // calls with a run error; 0, the default, sets no limit.
  void SetStepLimit(uint64_t iSteps);
  // Value of a global variable, for tests and hosts.
  Value Global(std::string_view iName) const;

  ScriptImpl& Impl() { return *fImpl; }

private:
  std::unique_ptr<ScriptImpl> fImpl;
};

}  // namespace skarvel::script
