/*
 * Connects the host program with the script engine, from declaring natives to running compiled
 * code. A TScriptImports collects types, constants, functions, interfaces and classes from
 * declaration texts, which go through the same lexer and parser as scripts; scripts then share
 * that table read-only. A TScript adds its own functions and constants, and Compile rebuilds its
 * scope, arena and messages from scratch. Calls then look up or receive a Func, convert the
 * arguments to the parameter types and go through Run, which sets up the run state and turns
 * errors into EScriptError. Types and functions are referred to by raw pointers into the arenas,
 * so these must outlive their users.
 */
#include "platform/script/Compiler.h"

#include <atomic>

namespace skarvel::script {

namespace {
// 32768 value slots per script, allocated by the first run and reused by later ones.
constexpr size_t kStackSlots = size_t(1) << 15;

Type* Int(ImportTable& t, const char* name, int bytes, bool sign) {
  auto* ty = t.arena.NewType(TK::Int, name);
  ty->bytes = bytes;
  ty->sign = sign;
  return ty;
}
// Several names may point to one Type. LongInt and Integer are therefore the same type by pointer,
// not merely compatible.
void Alias(ImportTable& t, const char* name, Type* ty) {
  Sym s;
  s.k = Sym::TypeS;
  s.t = ty;
  t.scope.syms[name] = s;
}
}  // namespace

std::string TScriptMessage::Format() const {
  return "[Error] " + File + "(" + std::to_string(Line) + ":" + std::to_string(Col) + "): " + Text;
}

// The base class is initialized before the members, so it copies iMessage before the member
// initializer moves it away.
EScriptError::EScriptError(std::string iClassName, std::string iMessage, int iRow, int iCol)
    : std::runtime_error(iMessage), ClassName(std::move(iClassName)), Message(std::move(iMessage)), Row(iRow), Col(iCol) {}

std::string EScriptError::RuntimeErrorText() const {
  return "Runtime error: (" + std::to_string(Row) + "," + std::to_string(Col) + ") " + Message;
}

// Fills the table before the host adds anything. The arena owns the types, while bt and the scope
// merely point to them.
ImportTable::ImportTable() {
  auto& a = arena;
  bt.tInteger = Int(*this, "Integer", 4, true);
  bt.tCardinal = Int(*this, "Cardinal", 4, false);
  bt.tInt64 = Int(*this, "Int64", 8, true);
  bt.tByte = Int(*this, "Byte", 1, false);
  bt.tByte->hi = 255;
  bt.tWord = Int(*this, "Word", 2, false);
  bt.tShortInt = Int(*this, "ShortInt", 1, true);
  bt.tSmallInt = Int(*this, "SmallInt", 2, true);
  bt.tBoolean = a.NewType(TK::Bool, "Boolean");
  bt.tBoolean->hi = 1;
  bt.tChar = a.NewType(TK::Char, "Char");
  bt.tChar->hi = 0xFFFF;
  bt.tSingle = a.NewType(TK::Float, "Single");
  bt.tSingle->single = true;
  bt.tDouble = a.NewType(TK::Float, "Double");
  bt.tString = a.NewType(TK::Str, "string");
  bt.tAnsiString = a.NewType(TK::AStr, "AnsiString");
  bt.tVariant = a.NewType(TK::Variant, "Variant");
  bt.tNil = a.NewType(TK::Nil, "nil");
  bt.tVoid = a.NewType(TK::Void, "");
  bt.tConstArr = a.NewType(TK::ConstArr, "array of const");
  bt.tDateTime = a.NewType(TK::Float, "TDateTime");
  bt.tGuid = a.NewType(TK::Str, "TGUID");
  bt.tGuid->isGuid = true;
  bt.tTObject = a.NewType(TK::Class, "TObject");
  bt.tException = a.NewType(TK::Class, "Exception");
  bt.tException->parent = bt.tTObject;
  bt.tException->isException = true;
  bt.tIUnknown = a.NewType(TK::Intf, "IUnknown");
  bt.tIUnknown->guid = "{00000000-0000-0000-C000-000000000046}";
  bt.tQWord = Int(*this, "QWord", 8, false);
  bt.tShortString = a.NewType(TK::Str, "ShortString");
  bt.tShortString->hi = 255;
  bt.tSetOfByte = a.NewType(TK::Set, "set of Byte");
  bt.tSetOfByte->elem = bt.tByte;
  interfaces.push_back(bt.tIUnknown);
  // Keys are lower-case because lookups lower the name first. NativeInt is the 4-byte Integer on
  // every platform, and Extended, Real and Currency are all plain Double. The types for nil, no
  // result, array of const and set of Byte have no entry here and are reached through bt.
  const std::pair<const char*, Type*> names[] = {
      {"integer", bt.tInteger}, {"longint", bt.tInteger}, {"nativeint", bt.tInteger}, {"cardinal", bt.tCardinal},
      {"longword", bt.tCardinal}, {"dword", bt.tCardinal}, {"nativeuint", bt.tCardinal}, {"int64", bt.tInt64},
      {"byte", bt.tByte}, {"word", bt.tWord}, {"shortint", bt.tShortInt}, {"smallint", bt.tSmallInt},
      {"boolean", bt.tBoolean}, {"char", bt.tChar}, {"widechar", bt.tChar}, {"ansichar", bt.tChar},
      {"single", bt.tSingle}, {"double", bt.tDouble}, {"extended", bt.tDouble}, {"real", bt.tDouble},
      {"currency", bt.tDouble}, {"string", bt.tString}, {"unicodestring", bt.tString}, {"widestring", bt.tString},
      {"ansistring", bt.tAnsiString}, {"rawbytestring", bt.tAnsiString}, {"utf8string", bt.tAnsiString},
      {"variant", bt.tVariant}, {"olevariant", bt.tVariant}, {"tdatetime", bt.tDateTime}, {"tdate", bt.tDateTime},
      {"ttime", bt.tDateTime}, {"tguid", bt.tGuid}, {"tobject", bt.tTObject}, {"exception", bt.tException},
      {"iunknown", bt.tIUnknown}, {"iinterface", bt.tIUnknown}, {"qword", bt.tQWord}, {"uint64", bt.tQWord},
      {"shortstring", bt.tShortString}};
  for (auto& [n, t] : names) Alias(*this, n, t);
  // Old and new spellings share an id, so GetArrayLength compiles to the same intrinsic as Length.
  const std::pair<const char*, int> intrinsics[] = {
      {"length", inLength}, {"getarraylength", inLength}, {"setlength", inSetLength}, {"setarraylength", inSetLength},
      {"high", inHigh}, {"low", inLow}, {"inc", inInc}, {"dec", inDec}, {"ord", inOrd}, {"chr", inChr},
      {"succ", inSucc}, {"pred", inPred}, {"assigned", inAssigned}, {"exit", inExit}, {"break", inBreak},
      {"continue", inContinue}, {"copy", inCopy}, {"abs", inAbs}, {"sizeof", inSizeOf},
      {"getexceptionmessage", inGetExceptionMessage}, {"exceptionclassname", inExceptionClassName},
      {"include", inInclude}, {"exclude", inExclude}, {"str", inStr}, {"val", inVal}, {"move", inMove},
      {"fillchar", inFillChar}};
  for (auto& [n, id] : intrinsics) {
    Sym s;
    s.k = Sym::Intrinsic;
    s.intrinsic = id;
    scope.syms[n] = s;
  }
  auto constant = [&](const char* n, Type* t, Value v) {
    Sym s;
    s.k = Sym::Const;
    s.t = t;
    s.v = std::move(v);
    scope.syms[n] = s;
  };
  constant("true", bt.tBoolean, Value::Bool(true));
  constant("false", bt.tBoolean, Value::Bool(false));
  constant("maxint", bt.tInteger, Value::Int(INT32_MAX));
  // Exception: Create(Msg) and Message; every object: ClassName.
  Method create;
  // name is the lower-case key for lookups; display keeps the spelling for messages.
  create.name = "create";
  create.display = "Create";
  create.ctor = true;
  create.sig.params.push_back({"msg", bt.tString, PMode::Const, false, {}});
  bt.tException->methods.push_back(create);
  Property msg;
  msg.name = "message";
  msg.t = bt.tString;
  msg.canWrite = true;
  // The accessor gets a plain TScriptObject, so the cast may fail; Message then reads as '' and,
  // in the setter below, a write does nothing.
  msg.get = [](TScriptObject& self, TNativeCall& c) {
    auto* x = dynamic_cast<ExcObj*>(&self);
    c.Result = Value::Str(x ? x->message : std::u16string());
  };
  msg.set = [](TScriptObject& self, TNativeCall& c) {
    if (auto* x = dynamic_cast<ExcObj*>(&self)) x->message = c[0].S();
  };
  bt.tException->props.push_back(msg);
  Property cn;
  cn.name = "classname";
  cn.t = bt.tString;
  cn.get = [](TScriptObject& self, TNativeCall& c) { c.Result = Value::Str8(self.ClassName()); };
  // FindProp walks up the parents, so placing ClassName on TObject gives it to every class. It has
  // no setter and canWrite is left alone.
  bt.tTObject->props.push_back(cn);
  // objects are reference counted: Destroy only ends the script's use of one (Free is a standard class member)
  Method destroy;
  destroy.name = "destroy";
  destroy.display = "Destroy";
  destroy.impl = [](TScriptObject&, TNativeCall&) {};
  bt.tTObject->methods.push_back(destroy);
}

// ---------------------------------------------------------------- declaration texts
namespace {
// Keeps tokens, errors and nodes together on the heap while a parser works on them; the three have
// to live as long as that parser.
struct DeclParse {
  Lexed lx;
  std::vector<TScriptMessage> errors;
  ProgramNodes nodes;
};

// Declaration texts are read without includes or defines, and the first lexer error is thrown with
// the offending text.
std::unique_ptr<DeclParse> LexDecl(const std::string& text) {
  auto d = std::make_unique<DeclParse>();
  d->lx = Lex(text, "", nullptr, {});
  if (!d->lx.errors.empty()) throw std::invalid_argument(d->lx.errors[0].Text + " in '" + text + "'");
  return d;
}
}  // namespace

// The whole text must be one type. A type that came out with a made-up name, such as one with a
// space or a leading '(', takes the declared name. A plain type name is an alias and keeps its
// own, since renaming it would rename the shared type for everybody.
Type* Parser::TypeDeclText(const std::string& name) {
  Type* t = ParseType();
  if (!AtEnd()) Fail("Unexpected text after declaration");
  if (t->name.empty() || t->name.find(' ') != std::string::npos || t->name[0] == '(' || t->name == "procedure" ||
      t->name == "function")
    t->name = name;
  return t;
}

// Reads a header with an optional "overload" after it. Pass either f or m and null for the other:
// the signature is moved into f first, so m would receive an empty one.
void Parser::FuncHeaderText(Func* f, Method* m) {
  bool ctor = Accept("constructor");
  bool fn = false;
  if (!ctor) {
    if (Accept("function")) fn = true;
    else Expect("procedure");
  }
  Sig sig;
  Token nt = Header(fn, sig);
  std::string name = nt.text;
  Accept(";");
  bool overload = Accept("overload");
  Accept(";");
  if (!AtEnd()) Fail("Unexpected text after declaration");
  if (f) {
    f->overload = overload;
    f->name = name;
    f->display = nt.orig;
    f->sig = std::move(sig);
  }
  if (m) {
    m->name = name;
    m->display = nt.orig;
    m->sig = std::move(sig);
    m->ctor = ctor;
  }
}

// The words read and write stand alone, without accessor names. "property Items[Index: Integer]:
// string read write; default;" sets index to Integer, t to string, and both canWrite and
// isDefault. The index name is parsed and dropped.
void Parser::PropertyText(Property& p) {
  Expect("property");
  p.name = Ident();
  if (Accept("[")) {
    Ident();
    Expect(":");
    p.index = ParseType();
    Expect("]");
  }
  Expect(":");
  p.t = ParseType();
  Accept("read");
  if (Accept("write")) p.canWrite = true;
  // "default" counts only after a semicolon; directly behind "write" it is left over and fails the
  // end test below.
  if (Accept(";") && Accept("default")) p.isDefault = true;
  Accept(";");
  if (!AtEnd()) Fail("Unexpected text after declaration");
}

// The type is created in the caller's arena and gets no entry in the scope. A parse error returns
// null and puts its text into error.
Type* ParseTypeDecl(ImportTable& table, Arena& arena, const std::string& decl, std::string& error) {
  auto d = LexDecl(decl);
  Parser p(table, arena, d->nodes, table.scope, d->lx, d->errors, nullptr);
  try {
    return p.TypeDeclText("");
  } catch (CompileError& e) {
    error = e.text;
    return nullptr;
  }
}

TScriptImports::TScriptImports() : fTable(std::make_unique<ImportTable>()) {}
TScriptImports::~TScriptImports() = default;

namespace {
Type* NeedType(ImportTable& t, std::string_view name) {
  Type* ty = t.FindType(Lower(name));
  if (!ty) throw std::invalid_argument("Unknown type '" + std::string(name) + "'");
  return ty;
}

template <class F>
void WithParser(ImportTable& t, const std::string& text, F&& f) {
  // Tokens and nodes die when this function returns, so f may keep only what the parser placed in
  // the table's arena or what it copied out.
  auto d = LexDecl(text);
  Parser p(t, t.arena, d->nodes, t.scope, d->lx, d->errors, nullptr);
  try {
    f(p);
  } catch (CompileError& e) {
    throw std::invalid_argument(e.text + " in '" + text + "'");
  }
}

// Brings a host value into the form its type stores: 300 for a Byte becomes 44, an integer for a
// Double becomes a float. Unlike ConvertArg it reports no mismatch, so the caller must supply a
// fitting kind.
Value ConvertConst(Value v, const Type* t) {
  switch (t->k) {
    case TK::Int: case TK::Enum: case TK::Char: return Value::Int(Wrap(t, v.i));
    case TK::Bool: return Value::Bool(v.i != 0);
    case TK::Float: return v.k == VKind::Int ? Value::Float(static_cast<double>(v.i)) : v;
    case TK::Str: return v.k == VKind::AStr ? Value::Str(Utf8To16(v.A())) : v;
    case TK::AStr: return v.k == VKind::Str ? Value::AStr(Utf16To8(v.S())) : v;
    default: return v;
  }
}
}  // namespace

namespace {
std::atomic<TNativeErrorNamer> gNativeErrorNamer{nullptr};
}

// The release store pairs with the acquire load below, so the namer can be set while other threads
// are running scripts.
void SetNativeErrorNamer(TNativeErrorNamer iNamer) { gNativeErrorNamer.store(iNamer, std::memory_order_release); }

// Gives a native exception its script class name. A missing namer, or one that returns null, falls
// back to "Exception".
const char* NativeErrorClassName(const std::exception& iError) {
  const TNativeErrorNamer namer = gNativeErrorNamer.load(std::memory_order_acquire);
  const char* name = namer ? namer(iError) : nullptr;
  return name ? name : "Exception";
}

// All checks come before the insertion, so a throw leaves the scope unchanged. Constants, types
// and functions share one scope, and a name taken by any of them is refused.
void TScriptImports::AddConstant(std::string_view iName, std::string_view iTypeName, Value iValue) {
  auto& t = *fTable;
  Type* ty = NeedType(t, iTypeName);
  std::string n = Lower(iName);
  if (t.scope.syms.count(n)) throw std::invalid_argument("Duplicate identifier '" + std::string(iName) + "'");
  Sym s;
  s.k = Sym::Const;
  s.t = ty;
  s.v = ConvertConst(std::move(iValue), ty);
  t.scope.syms.emplace(n, std::move(s));
}

void TScriptImports::AddType(std::string_view iName, std::string_view iDecl) {
  auto& t = *fTable;
  std::string n = Lower(iName);
  Type* ty = nullptr;
  auto existing = t.scope.syms.find(n);
  if (existing != t.scope.syms.end()) {
    // an alias the engine already knows ("RawByteString" = "AnsiString") may be declared again
    Type* same = existing->second.k == Sym::TypeS ? t.FindType(Lower(iDecl)) : nullptr;
    if (same && same == existing->second.t) return;
    throw std::invalid_argument("Duplicate identifier '" + std::string(iName) + "'");
  }
  // The name enters the scope after its text has been parsed, so a declaration cannot refer to
  // itself.
  WithParser(t, std::string(iDecl), [&](Parser& p) { ty = p.TypeDeclText(std::string(iName)); });
  Sym s;
  s.k = Sym::TypeS;
  s.t = ty;
  t.scope.syms.emplace(n, s);
}

// Parses the header into a new Func and enters it under its name. Functions of one name form a
// chain through next, with the first one in the scope.
void TScriptImports::AddFunction(std::string_view iDecl, TNativeFunction iFunction) {
  auto& t = *fTable;
  Func* f = &t.arena.funcs.emplace_back();
  WithParser(t, std::string(iDecl), [&](Parser& p) { p.FuncHeaderText(f, nullptr); });
  f->native = true;
  f->defined = true;
  f->fn = std::move(iFunction);
  if (auto it = t.scope.syms.find(f->name); it != t.scope.syms.end()) {
    Func* head = it->second.k == Sym::FuncS ? it->second.f : nullptr;
    // Both the first declaration and the new one must say "overload"; otherwise the second counts
    // as a duplicate.
    if (!head || !head->overload || !f->overload) throw std::invalid_argument("Duplicate identifier '" + f->display + "'");
    while (head->next) head = head->next;
    head->next = f;
    return;
  }
  Sym s;
  s.k = Sym::FuncS;
  s.f = f;
  t.scope.syms.emplace(f->name, s);
}

// An interface that exists but has no methods yet is completed in place, so pointers to it stay
// good. This lets the host fill in IUnknown, or declare an interface empty first so that another
// can mention it.
void TScriptImports::AddInterface(std::string_view iName, std::string_view iParent, std::string_view iGuid,
                                  const std::vector<std::string>& iMethods) {
  auto& t = *fTable;
  std::string n = Lower(iName);
  Type* ty = t.FindType(n);
  if (ty && ty->k != TK::Intf) throw std::invalid_argument("Duplicate identifier '" + std::string(iName) + "'");
  if (!ty) {
    ty = t.arena.NewType(TK::Intf, std::string(iName));
    Sym s;
    s.k = Sym::TypeS;
    s.t = ty;
    // Registered before the methods are parsed, so that a method can take or return its own
    // interface.
    t.scope.syms.emplace(n, s);
    t.interfaces.push_back(ty);
  } else if (!ty->methods.empty()) {
    throw std::invalid_argument("Interface '" + std::string(iName) + "' is already declared");
  }
  // No parent means IUnknown, except for IUnknown itself: as its own parent it would make the
  // parent walk in FindMethod endless.
  ty->parent = iParent.empty() ? (ty == t.bt.tIUnknown ? nullptr : t.bt.tIUnknown) : NeedType(t, iParent);
  if (ty->parent && ty->parent->k != TK::Intf) throw std::invalid_argument("Parent of '" + std::string(iName) + "' is no interface");
  ty->guid = std::string(iGuid);
  for (auto& decl : iMethods) {
    Method m;
    try {
      WithParser(t, decl, [&](Parser& p) { p.FuncHeaderText(nullptr, &m); });
    } catch (std::invalid_argument& e) {
      // keeps its slot, but no script can call it
      m = Method();
      // Reported through Problems() instead of thrown, so one unreadable method does not cost the
      // host the whole interface.
      t.problems.push_back(std::string(iName) + ": " + e.what());
    }
    ty->methods.push_back(std::move(m));
  }
}

namespace {
Type* NeedStructured(ImportTable& t, std::string_view iType) {
  Type* ty = NeedType(t, iType);
  if (ty->k != TK::Intf && ty->k != TK::Class) throw std::invalid_argument("'" + std::string(iType) + "' is no interface or class");
  return ty;
}
}  // namespace

// Searches the type's own methods and not its parents', so the method must have been declared on
// this very type beforehand. Binding again replaces the earlier implementation.
void TScriptImports::BindMethod(std::string_view iType, std::string_view iMethod, TNativeMethod iMethodImpl) {
  Type* ty = NeedStructured(*fTable, iType);
  std::string n = Lower(iMethod);
  for (auto& m : ty->methods)
    if (m.name == n) {
      m.impl = std::move(iMethodImpl);
      return;
    }
  throw std::invalid_argument("Unknown method '" + std::string(iType) + "." + std::string(iMethod) + "'");
}

// Both accessors are replaced together, so an empty iSet also removes a setter bound earlier.
// Whether scripts may write is settled by the declaration's canWrite, which stays as it is.
void TScriptImports::BindProperty(std::string_view iType, std::string_view iProperty, TNativeMethod iGet, TNativeMethod iSet) {
  Type* ty = NeedStructured(*fTable, iType);
  std::string n = Lower(iProperty);
  for (auto& p : ty->props)
    if (p.name == n) {
      p.get = std::move(iGet);
      p.set = std::move(iSet);
      return;
    }
  throw std::invalid_argument("Unknown property '" + std::string(iType) + "." + std::string(iProperty) + "'");
}

// The parent has to be declared first, because its exception flag is copied now; a descendant of
// Exception thereby counts as an exception class too.
void TScriptImports::AddClass(std::string_view iName, std::string_view iParent) {
  auto& t = *fTable;
  std::string n = Lower(iName);
  if (t.scope.syms.count(n)) throw std::invalid_argument("Duplicate identifier '" + std::string(iName) + "'");
  Type* parent = iParent.empty() ? t.bt.tTObject : NeedType(t, iParent);
  if (parent->k != TK::Class) throw std::invalid_argument("Parent of '" + std::string(iName) + "' is no class");
  Type* ty = t.arena.NewType(TK::Class, std::string(iName));
  ty->parent = parent;
  ty->isException = parent->isException;
  Sym s;
  s.k = Sym::TypeS;
  s.t = ty;
  t.scope.syms.emplace(n, s);
}

void TScriptImports::AddClassMember(std::string_view iClass, std::string_view iDecl) {
  auto& t = *fTable;
  Type* ty = NeedStructured(t, iClass);
  std::string decl(iDecl);
  // "property" has eight letters, and substr simply returns less for a shorter text. Anything else
  // is parsed as a method header.
  if (Lower(decl.substr(0, 8)) == "property") {
    Property p;
    WithParser(t, decl, [&](Parser& pr) { pr.PropertyText(p); });
    ty->props.push_back(std::move(p));
    return;
  }
  Method m;
  WithParser(t, decl, [&](Parser& p) { p.FuncHeaderText(nullptr, &m); });
  ty->methods.push_back(std::move(m));
}

// Marks the whole overload chain as it stands. An overload added later is not marked, so call this
// after the last AddFunction of the name.
void TScriptImports::MarkPure(std::string_view iName) {
  auto* s = fTable->scope.Find(Lower(iName));
  if (!s || s->k != Sym::FuncS) throw std::invalid_argument("Unknown function '" + std::string(iName) + "'");
  for (Func* f = s->f; f; f = f->next) f->pure = true;
}

Value TScriptImports::DefaultOf(std::string_view iTypeName) const { return DefaultValue(NeedType(*fTable, iTypeName)); }

std::vector<std::string> TScriptImports::Problems() const { return fTable->problems; }

// ---------------------------------------------------------------- scripts
ScriptImpl::ScriptImpl(std::shared_ptr<const TScriptImports> i) : imports(std::move(i)), table(imports->Table()) {}
ScriptImpl::~ScriptImpl() = default;

// Globals take their initial values on the first use after a compile and then keep their contents
// from one call to the next.
void ScriptImpl::EnsureGlobals() {
  if (!initialized) {
    globals_ = globalInit;
    initialized = true;
  }
}

// Goes into this script's own scope, not the shared imports, and replaces an entry of the same
// name instead of refusing it.
void TScriptCompileContext::AddConstant(std::string_view iName, std::string_view iTypeName, Value iValue) {
  Type* ty = fImpl.table.FindType(Lower(iTypeName));
  if (!ty) throw std::invalid_argument("Unknown type '" + std::string(iTypeName) + "'");
  Sym s;
  s.k = Sym::Const;
  s.t = ty;
  s.v = ConvertConst(std::move(iValue), ty);
  fImpl.globals.syms[Lower(iName)] = std::move(s);
}

std::vector<std::pair<std::string, std::string>> TScriptCompileContext::Interfaces() const {
  std::vector<std::pair<std::string, std::string>> r;
  for (auto* t : fImpl.table.interfaces) r.push_back({t->name, t->guid});
  return r;
}

TScript::TScript(std::shared_ptr<const TScriptImports> iImports) : fImpl(std::make_unique<ScriptImpl>(std::move(iImports))) {
  fImpl->owner = this;
}
TScript::~TScript() = default;

// Takes effect at the next Compile; what is already compiled keeps running until then.
void TScript::SetSource(std::string iUtf8, std::string iFileName) {
  fImpl->source = std::move(iUtf8);
  fImpl->fileName = std::move(iFileName);
}
void TScript::SetIncludeHandler(TIncludeHandler iHandler) { fImpl->include = std::move(iHandler); }
void TScript::SetCompileHook(std::function<void(TScriptCompileContext&)> iHook) { fImpl->hook = std::move(iHook); }
void TScript::Define(std::string_view iSymbol) { fImpl->defines.insert(Lower(iSymbol)); }
void TScript::SetMainBlockOptional(bool iValue) { fImpl->mainBlockOptional = iValue; }
// Merely stores the declaration. It is parsed anew by each Compile, which is where a parse error
// in it shows up.
void TScript::AddFunction(std::string_view iDecl, TNativeFunction iFunction) {
  fImpl->overlay.push_back({std::string(iDecl), std::move(iFunction)});
}
const std::vector<TScriptMessage>& TScript::Messages() const { return fImpl->messages; }
std::string TScript::MessagesText() const {
  std::string r;
  for (auto& m : fImpl->messages) r += m.Format() + "\n\r";
  return r;
}

// Throws away the previous result and builds the script's scope in a fixed order: own natives,
// compile hook, then the source, which can thus use both. Pointers from an earlier FindProc become
// invalid as the arena's functions are cleared, so they must be fetched again.
bool TScript::Compile() {
  auto& s = *fImpl;
  s.messages.clear();
  s.compiled = false;
  // Lets Invoke recognise procedure values that stem from an earlier compile.
  ++s.generation;
  s.initialized = false;
  s.nodes = std::make_unique<ProgramNodes>();
  s.globals.syms.clear();
  s.globalInit.clear();
  s.globalTypes.clear();
  s.arena.types.clear();
  s.arena.funcs.clear();
  s.mainFunc = nullptr;
  for (auto& [decl, fn] : s.overlay) {
    Func* f = &s.arena.funcs.emplace_back();
    auto d = LexDecl(decl);
    Parser p(s.table, s.arena, *s.nodes, s.globals, d->lx, d->errors, &s);
    try {
      p.FuncHeaderText(f, nullptr);
    } catch (CompileError& e) {
      s.messages.push_back({"", 0, 0, e.text + " in '" + decl + "'"});
      return false;
    }
    f->native = true;
    f->defined = true;
    // Copied, not moved, because the next Compile needs the overlay entry again.
    f->fn = fn;
    Sym sym;
    sym.k = Sym::FuncS;
    sym.f = f;
    // Assignment replaces an entry, so of two own functions with one name the later wins; they
    // form no overload chain.
    s.globals.syms[f->name] = sym;
  }
  if (s.hook) {
    TScriptCompileContext ctx(s);
    s.hook(ctx);
  }
  Lexed lx = Lex(s.source, s.fileName, s.include, s.defines);
  s.files = lx.files;
  // Lexer errors end the compile here, before the parser sees the tokens.
  if (!lx.errors.empty()) {
    s.messages = lx.errors;
    return false;
  }
  Parser p(s.table, s.arena, *s.nodes, s.globals, lx, s.messages, &s);
  try {
    p.Program();
  } catch (CompileError& e) {
    // The error carries a file index, which is turned into a name because the text may come from
    // an include.
    s.messages.push_back({lx.files[static_cast<size_t>(e.file)], e.line, e.col, e.text});
  }
  // A single message is enough to fail, including one the parser recorded without throwing.
  s.compiled = s.messages.empty();
  return s.compiled;
}

namespace {
// Runs f on the script's run state; a call from a native of this script nests.
template <class F>
Value Run(ScriptImpl& s, F&& f) {
  if (!s.compiled) throw EScriptError("Exception", "Script is not compiled", 0, 0);
  s.EnsureGlobals();
  // A native called by the script may call back into it. Such a call uses the running Exec,
  // sharing its stack and steps, and its errors travel unconverted to the outermost Run.
  if (s.active) return f(*s.active);
  if (s.stack.empty()) s.stack.resize(kStackSlots);
  Exec e;
  e.rt = &s;
  e.gp = s.globals_.data();
  e.sp = s.stack.data();
  e.fp = e.sp;
  e.stackEnd = s.stack.data() + s.stack.size();
  e.stop = &s.stopRequested;
  // The address of a local marks where the native stack stood when this run began.
  char base;
  e.nativeBase = &base;
  // Zero means no limit was set and leaves the Exec's own starting value in place.
  if (s.stepLimit) e.steps = s.stepLimit;
  s.active = &e;
  // Clears active on return and on a throw alike. Otherwise the next Run would take itself for a
  // nested call and use an Exec that no longer exists.
  struct Done {
    ScriptImpl& s;
    ~Done() { s.active = nullptr; }
  } done{s};
  try {
    return f(e);
  } catch (ScriptThrow& x) {
    throw EScriptError(x.exc->className, Utf16To8(x.exc->message), x.line, x.col);
  } catch (FatalThrow& x) {
    throw EScriptError("EScriptStopped", x.message, x.line, x.col);
  } catch (EScriptError&) {
    // Needs its own handler: EScriptError is a std::runtime_error, and the last handler would
    // replace its class name and position.
    throw;
  } catch (std::bad_alloc&) {
    throw EScriptError("EOutOfMemory", "Out of memory", e.line, e.col);
  } catch (std::length_error&) {
    // Strings and vectors throw length_error for an impossible size, which scripts see as lack of
    // memory too.
    throw EScriptError("EOutOfMemory", "Out of memory", e.line, e.col);
  } catch (std::exception& x) {
    // An exception from a native function has no script position, so the Exec's current one is
    // used.
    throw EScriptError(NativeErrorClassName(x), x.what(), e.line, e.col);
  }
}

// Strict conversion of host arguments: integers wrap to the parameter's width and the two string
// kinds convert into each other, but text for an Integer is refused. index counts from 0, the
// message from 1.
Value ConvertArg(const Value& v, const Type* t, size_t index) {
  auto bad = [&]() -> Value {
    throw std::invalid_argument("Type mismatch for parameter " + std::to_string(index + 1));
  };
  switch (t->k) {
    case TK::Int: case TK::Enum: case TK::Char:
      if (v.k == VKind::Int || v.k == VKind::Bool) return Value::Int(Wrap(t, v.i));
      if (t->k == TK::Char && v.k == VKind::Str && v.S().size() == 1) return Value::Int(v.S()[0]);
      return bad();
    case TK::Bool:
      if (v.k == VKind::Int || v.k == VKind::Bool) return Value::Bool(v.i != 0);
      return bad();
    case TK::Float:
      // Rounded to single precision, so that 0.1 arrives as the nearest Single and not as the
      // Double.
      if (v.k == VKind::Float) return t->single ? Value::Float(static_cast<float>(v.d)) : v;
      if (v.k == VKind::Int) return Value::Float(static_cast<double>(v.i));
      return bad();
    case TK::Str:
      if (v.k == VKind::Str) return v;
      if (v.k == VKind::AStr) return Value::Str(Utf8To16(v.A()));
      if (v.k == VKind::Empty) return Value::Str({});
      return bad();
    case TK::AStr:
      if (v.k == VKind::AStr) return v;
      if (v.k == VKind::Str) return Value::AStr(Utf16To8(v.S()));
      if (v.k == VKind::Empty) return Value::AStr({});
      return bad();
    case TK::Variant: return v;
    case TK::Set:
      if (v.k == VKind::Set || v.k == VKind::Empty) { Value r = v; r.k = VKind::Set; return r; }
      // An integer is read as a bit mask, so 5 gives the set [0, 2]. Only members 0 to 63 can be
      // passed this way.
      if (v.k == VKind::Int) {
        std::bitset<256> b;
        for (int i = 0; i < 64; ++i)
          if (static_cast<uint64_t>(v.i) >> i & 1) b.set(static_cast<size_t>(i));
        return MakeSet(b);
      }
      return bad();
    case TK::Rec:
      // A record must bring as many values as the type has fields; Empty stands for a record of
      // defaults.
      if (v.k == VKind::Agg && v.p && v.Agg().v.size() == t->fields.size()) return v;
      if (v.k == VKind::Empty) return DefaultValue(t);
      return bad();
    case TK::SArr:
      if (v.k == VKind::Agg && v.p && static_cast<int64_t>(v.Agg().v.size()) == t->hi - t->lo + 1) return v;
      return bad();
    case TK::DArr: case TK::OpenArr: case TK::ConstArr:
      // Empty counts as an array of length zero.
      if (v.k == VKind::Agg || v.k == VKind::Empty) { Value r = v; r.k = VKind::Agg; return r; }
      return bad();
    case TK::Intf: case TK::Class:
      if (v.k == VKind::Obj || v.k == VKind::Empty) { Value r = v; r.k = VKind::Obj; return r; }
      return bad();
    case TK::Proc:
      if (v.k == VKind::Proc || v.k == VKind::Empty) { Value r = v; r.k = VKind::Proc; return r; }
      return bad();
    default: return bad();
  }
}

// Arguments in place, as many as the procedure takes: converted where they lie.
Value CallWithExactArgs(ScriptImpl& s, Func* f, Value* args, size_t n) {
  // n must equal the parameter count, since params[i] is read without a check. If a later argument
  // does not fit, the earlier ones have already been converted in the caller's storage.
  for (size_t i = 0; i < n; ++i) {
    const Type* t = f->sig.params[i].t;
    // the usual event arguments already have their parameter's kind
    if (!(args[i].k == VKind::Int && (t->k == TK::Int || t->k == TK::Enum) && Wrap(t, args[i].i) == args[i].i))
      args[i] = ConvertArg(args[i], t, i);
  }
  return Run(s, [&](Exec& e) { return CallScriptFunc(e, f, args, n); });
}

// Missing trailing arguments are filled from the defaults. With three parameters of which the last
// has a default, two arguments get the third appended, while one argument throws. The caller's
// vector itself grows.
Value CallWithArgs(ScriptImpl& s, Func* f, std::vector<Value>& args) {
  if (args.size() != f->sig.params.size()) {
    size_t required = 0;
    for (auto& p : f->sig.params) if (!p.hasDefault) ++required;
    if (args.size() < required || args.size() > f->sig.params.size())
      throw std::invalid_argument("Invalid number of parameters for '" + f->display + "'");
    for (size_t i = args.size(); i < f->sig.params.size(); ++i) args.push_back(f->sig.params[i].def);
  }
  return CallWithExactArgs(s, f, args.data(), args.size());
}
}  // namespace

// A second Execute starts from the globals the first one left, as they are set up once per
// compile.
void TScript::Execute() {
  auto& s = *fImpl;
  Run(s, [&](Exec& e) { return CallScriptFunc(e, s.mainFunc, nullptr, 0); });
}

// The script's own natives live in the same scope, hence the test for native: only procedures
// written in the source count.
bool TScript::HasProc(std::string_view iName) const {
  auto* sym = fImpl->globals.Find(Lower(iName));
  return fImpl->compiled && sym && sym->k == Sym::FuncS && !sym->f->native;
}

Value TScript::Call(std::string_view iName, std::vector<Value>& ioArgs) {
  auto& s = *fImpl;
  auto* sym = s.globals.Find(Lower(iName));
  if (!s.compiled || !sym || sym->k != Sym::FuncS || sym->f->native)
    throw std::invalid_argument("Unknown procedure '" + std::string(iName) + "'");
  return CallWithArgs(s, sym->f, ioArgs);
}

// Saves the name lookup for repeated calls. The handle is a Func in the script's arena and holds
// until the next Compile; CallProc cannot tell an outdated one.
TScript::TProc TScript::FindProc(std::string_view iName) const {
  auto* sym = fImpl->globals.Find(Lower(iName));
  return fImpl->compiled && sym && sym->k == Sym::FuncS && !sym->f->native ? sym->f : nullptr;
}

Value TScript::CallProc(TProc iProc, std::vector<Value>& ioArgs) {
  if (!iProc || !fImpl->compiled) throw std::invalid_argument("Unknown procedure");
  return CallWithArgs(*fImpl, static_cast<Func*>(const_cast<void*>(iProc)), ioArgs);
}

Value TScript::CallProc(TProc iProc, Value* ioArgs, size_t iCount) {
  if (!iProc || !fImpl->compiled) throw std::invalid_argument("Unknown procedure");
  auto* f = static_cast<Func*>(const_cast<void*>(iProc));
  // With a full argument list the caller's array is used directly and no vector is allocated.
  if (iCount == f->sig.params.size()) return CallWithExactArgs(*fImpl, f, ioArgs, iCount);
  // defaults to add: through a vector that can take them
  std::vector<Value> args(std::make_move_iterator(ioArgs), std::make_move_iterator(ioArgs + iCount));
  // The caller's values were moved into the vector, so they must go back even if the call throws.
  // The first iCount are returned and added defaults are dropped. Being declared after args, this
  // object is destroyed before it.
  struct TWriteBack {
    std::vector<Value>& Args;
    Value* Out;
    size_t Count;
    ~TWriteBack() {
      for (size_t i = 0; i < Count; ++i) Out[i] = std::move(Args[i]);
    }
  } writeBack{args, ioArgs, iCount};
  return CallWithArgs(*fImpl, f, args);
}

Value TScript::Invoke(const Value& iProc, std::vector<Value>& ioArgs) {
  if (iProc.k != VKind::Proc || !iProc.p) throw std::invalid_argument("Not a procedure value");
  auto* po = static_cast<ProcObj*>(iProc.p.get());
  // Tested before po->f is used, because a recompile destroys the functions that older procedure
  // values point to.
  if (po->owner != fImpl.get() || po->generation != fImpl->generation)
    throw std::invalid_argument("Procedure value of another script or an earlier compile");
  return CallWithArgs(*fImpl, po->f, ioArgs);
}

// The flag is atomic, so another thread can set it while the script runs; Run hands its address to
// the Exec.
void TScript::RequestStop() { fImpl->stopRequested.store(true); }
// Read when an outermost run starts, so a run in progress keeps the limit it began with.
void TScript::SetStepLimit(uint64_t iSteps) { fImpl->stepLimit = iSteps; }

Value TScript::Global(std::string_view iName) const {
  auto& s = *fImpl;
  auto* sym = s.globals.Find(Lower(iName));
  if (!sym || sym->k != Sym::Var) throw std::invalid_argument("Unknown variable '" + std::string(iName) + "'");
  // Reading a global before the first run has to show its initial value, so the lazy set-up
  // happens here too; the cast is needed because this method is const.
  const_cast<ScriptImpl&>(s).EnsureGlobals();
  return s.globals_[static_cast<size_t>(sym->slot)];
}

}  // namespace skarvel::script
