#pragma once
// Internals shared by the compiler, the run time and the library.
#include "platform/script/Script.h"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

namespace skarvel {
struct TFont;
}

namespace skarvel::script {

// The font of a script's TFont object; null for anything else.
TFont* ScriptFontOf(const Value& iValue);

std::string Lower(std::string_view s);
std::string FloatToText(double d);

enum class TK : uint8_t { Void, Int, Bool, Char, Enum, Float, Str, AStr, Rec, SArr, DArr, OpenArr, ConstArr, Set, Intf, Class, Proc, Variant, Nil };
enum class PMode : uint8_t { Value, Const, Var, Out };

struct Type;
struct Func;

struct Param {
  std::string name;
  Type* t = nullptr;
  PMode mode = PMode::Value;
  bool hasDefault = false;
  Value def;
};
struct Sig {
  std::vector<Param> params;
  Type* result = nullptr;
};
struct Field {
  std::string name;  // lower case
  std::string display;
  Type* t;
};
struct Method {
  std::string name;  // lower case, empty when the declaration did not compile
  std::string display;
  Sig sig;
  bool ctor = false;
  TNativeMethod impl;
  Func* func = nullptr;  // a script class's method: its body, Self the first parameter
  bool isVirtual = false;
  bool isAbstract = false;
  int line = 0, col = 0, file = 0;  // where a script class declared it
};
struct Property {
  std::string name;
  Type* t = nullptr;
  Type* index = nullptr;
  bool isDefault = false;
  bool canWrite = false;
  TNativeMethod get, set;
  // script classes: a field or a method for each direction
  int readField = -1, writeField = -1;
  std::string readMethod, writeMethod;
};

struct Type {
  TK k = TK::Void;
  std::string name;
  int bytes = 4;
  bool sign = true;
  int64_t lo = 0, hi = 0;  // ordinal range; static array bounds; the most characters of a string[N]
  Type* ixType = nullptr;  // static arrays indexed by an enumeration, a character or a boolean type
  bool single = false;
  Type* elem = nullptr;    // arrays; set base
  std::vector<Field> fields;
  std::vector<std::string> enumNames;
  Sig sig;                 // procedural types
  Type* parent = nullptr;  // interfaces, classes
  std::string guid;
  std::vector<Method> methods;
  std::vector<Property> props;
  bool isException = false;
  bool isGuid = false;
  bool scriptClass = false;  // declared by the script: its objects are ScriptObj
  bool IsOrdinal() const { return k == TK::Int || k == TK::Bool || k == TK::Char || k == TK::Enum; }
  bool IsString() const { return k == TK::Str || k == TK::AStr || k == TK::Char; }
  int FieldIndex(const std::string& n) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == n) return static_cast<int>(i);
    return -1;
  }
  const Method* FindMethod(const std::string& n) const;
  const Property* FindProp(const std::string& n) const;
  const Property* DefaultProp() const;
  bool DescendsFrom(const Type* o) const {
    for (auto* t = this; t; t = t->parent)
      if (t == o) return true;
    return false;
  }
};

struct Sym {
  enum Kind : uint8_t { Const, TypeS, Var, FuncS, Intrinsic } k = Const;
  Type* t = nullptr;
  Value v;          // constants
  int slot = 0;     // variables
  bool global = false;
  bool byRef = false;
  Func* f = nullptr;
  int intrinsic = 0;
};

struct Stmt;
struct Func {
  std::string name, display;
  Sig sig;
  bool native = false;
  TNativeFunction fn;
  Stmt* body = nullptr;
  bool defined = false;
  int line = 0, col = 0, file = 0;
  int resultSlot = -1;
  std::vector<Value> init;  // initial frame: params, result, locals
  bool pure = false;        // result depends on the arguments alone: folded when they are constant
  bool overload = false;
  Func* next = nullptr;     // the next overloaded version of the same name
  int level = 0;            // 0 for routines of the program, n for routines nested n deep
  int linkSlot = -1;        // nested routines: the slot holding the enclosing routine's frame
};

struct Scope {
  std::unordered_map<std::string, Sym> syms;
  const Sym* Find(const std::string& n) const {
    auto it = syms.find(n);
    return it == syms.end() ? nullptr : &it->second;
  }
};

// Owns types and functions; the import table's arena lives for the process.
struct Arena {
  std::deque<Type> types;
  std::deque<Func> funcs;
  Type* NewType(TK k, std::string name = {}) {
    types.emplace_back();
    types.back().k = k;
    types.back().name = std::move(name);
    return &types.back();
  }
};

struct BuiltinTypes {
  Type *tInteger, *tCardinal, *tInt64, *tByte, *tWord, *tShortInt, *tSmallInt, *tBoolean, *tChar, *tSingle,
      *tDouble, *tString, *tAnsiString, *tVariant, *tNil, *tVoid, *tTObject, *tException, *tIUnknown, *tConstArr,
      *tDateTime, *tGuid, *tSetOfByte, *tQWord, *tShortString;
};

struct ImportTable {
  Arena arena;
  Scope scope;
  BuiltinTypes bt{};
  std::vector<Type*> interfaces;  // in declaration order
  std::vector<std::string> problems;
  ImportTable();
  Type* FindType(const std::string& lowerName) const {
    auto* s = scope.Find(lowerName);
    return s && s->k == Sym::TypeS ? s->t : nullptr;
  }
};

// A script exception object.
class ExcObj final : public TScriptObject {
public:
  Type* cls = nullptr;
  std::string className;
  std::u16string message;
  std::string_view ClassName() const override { return className; }
};

// An object of a class the script declared: its class and its fields (the
// inherited ones first).
class ScriptObj final : public TScriptObject {
public:
  Type* cls = nullptr;
  std::vector<Value> fields;
  std::string_view ClassName() const override { return cls->name; }
};

// Thrown through the run time for a script exception.
struct ScriptThrow {
  std::shared_ptr<ExcObj> exc;
  int line, col;
};
// Errors that no except block may catch: stop requests, stack overflow.
struct FatalThrow {
  std::string message;
  int line, col;
};

struct Exec;
struct ProcObj final : HeapBase {
  Func* f = nullptr;
  ScriptImpl* owner = nullptr;
  uint64_t generation = 0;  // the owner's compile that made f
};

// The stop flag of runs that nothing can stop (constant folding at compile time).
inline const std::atomic<bool> kNeverStopped{false};

struct Exec {
  ScriptImpl* rt = nullptr;
  Value* gp = nullptr;
  Value* fp = nullptr;
  Value* sp = nullptr;  // first free stack slot
  Value* stackEnd = nullptr;
  uint8_t flow = 0;     // 1 break, 2 continue, 3 exit
  int line = 0, col = 0;
  int depth = 0;
  const std::atomic<bool>* stop = &kNeverStopped;
  const char* nativeBase = nullptr;  // the C++ stack where the run began
  uint64_t steps = UINT64_MAX;       // loop turns and calls left before the step limit
  std::vector<std::shared_ptr<ExcObj>> handling;  // exceptions of the except blocks being run
};

enum Flow : uint8_t { fNone = 0, fBreak = 1, fContinue = 2, fExit = 3 };

// Raises a script exception of a class by name (Exception when unknown).
[[noreturn]] void RaiseError(Exec& e, std::string_view cls, const std::string& msg);
Value DefaultValue(const Type* t);
// Value conversions used where the static types differ at run time (variants, natives).
Value ToVariant(const Value& v, const Type* from);
Value FromVariant(Exec* e, const Value& v, const Type* to);
std::u16string VarToStr(const Value& v);
double VarToFloat(Exec* e, const Value& v);
int64_t VarToInt(Exec* e, const Value& v);
int64_t Wrap(const Type* t, int64_t v);

struct ProgramNodes;
struct ScriptImpl {
  std::shared_ptr<const TScriptImports> imports;
  ImportTable& table;
  Arena arena;
  Scope globals;
  std::vector<Value> globalInit;
  std::vector<Value> globals_;
  std::vector<Type*> globalTypes;
  std::string source, fileName;
  std::set<std::string> defines;
  TIncludeHandler include;
  std::function<void(TScriptCompileContext&)> hook;
  std::vector<std::pair<std::string, TNativeFunction>> overlay;
  std::vector<TScriptMessage> messages;
  std::vector<std::string> files;
  std::unique_ptr<ProgramNodes> nodes;
  Func* mainFunc = nullptr;
  bool compiled = false;
  bool initialized = false;
  bool mainBlockOptional = false;
  std::atomic<bool> stopRequested{false};
  uint64_t stepLimit = 0;
  uint64_t generation = 0;  // counts compiles; procedure values of older ones are void
  std::vector<Value> stack;
  TScript* owner = nullptr;
  Exec* active = nullptr;  // the run in progress, for nested calls from natives

  explicit ScriptImpl(std::shared_ptr<const TScriptImports> i);
  ~ScriptImpl();
  Value CallFunc(Func* f, std::vector<Value>& args);
  void EnsureGlobals();
};

// Builds a Type from declaration text against a table (shared with the compiler).
Type* ParseTypeDecl(ImportTable& table, Arena& arena, const std::string& decl, std::string& error);
Func* ParseFuncDecl(ImportTable& table, Arena& arena, const std::string& decl, std::string& error, Method* asMethod);
Value CallScriptFunc(Exec& e, Func* f, Value* args, size_t n);

}  // namespace skarvel::script
