/*
 * Compiles by recursive descent: each method reads tokens at a shared cursor and returns
 * type-checked nodes, so no separate checking pass walks the tree. A whole program goes through
 * its declarations and then its main block, while the import entry points parse single
 * declarations with the same methods. Names are resolved outwards from the routine being compiled.
 * Errors travel as exceptions to a few recovery points, which record them and move the cursor on,
 * so one run can report several.
 */
#pragma once
// Parser and type checker: turns tokens into the executable tree.
#include "platform/script/Lexer.h"
#include "platform/script/Ops.h"

namespace skarvel::script {

// Holds the file as an index into the lexed file list; AddError turns it into a name.
struct CompileError {
  std::string text;
  int file, line, col;
};

// Numbering starts at 1, so an id of zero matches no intrinsic.
enum Intrinsic : int {
  inLength = 1, inSetLength, inHigh, inLow, inInc, inDec, inOrd, inChr, inSucc, inPred, inAssigned, inExit, inBreak,
  inContinue, inCopy, inAbs, inSizeOf, inGetExceptionMessage, inExceptionClassName, inInclude, inExclude, inStr, inVal,
  inMove, inFillChar
};

// Keeps references to everything passed in except impl, which is a pointer, so all of it must
// outlive the parser.
class Parser {
public:
  Parser(ImportTable& table, Arena& arena, ProgramNodes& nodes, Scope& globalScope, const Lexed& lexed,
         std::vector<TScriptMessage>& errors, ScriptImpl* impl);

  // Needs a non-null impl as soon as the text declares a global variable, because globals are
  // stored there.
  void Program();
  // Import-mode entry points (declaration texts)
  Type* TypeDeclText(const std::string& name);
  void FuncHeaderText(Func* f, Method* m);
  void PropertyText(Property& p);
  bool AtEnd() const;

  // An argument as RawArgs returns it, before BindArgs fits it to a signature.
  struct RawArg {
    Expr* e;
    Token at;
  };
  using RawArgView = const Type*;

private:
  friend struct ParserAccess;
  // State of one routine while it is compiled. It lives on the stack of the method compiling it,
  // and outer links it to the enclosing routine.
  struct FuncCtx {
    Func* f = nullptr;
    Scope scope;
    // Indexed by slot number; once the body is compiled, each entry yields one default value in
    // the routine's init list.
    std::vector<Type*> slotTypes;
    // Stays -1 for a routine without a result.
    int resultSlot = -1;
    FuncCtx* outer = nullptr;  // the routine this one is nested in
    // 0 for a routine outside any other, and one more for each step of nesting; LinkPath counts by
    // it.
    int level = 0;
    Type* methodClass = nullptr;  // a method's class; Self is slot 0
    Method* method = nullptr;
  };
  struct WithCtx {
    Expr* base;
    Type* t;
  };

  ImportTable& tab;
  Arena& arena;
  ProgramNodes& nodes;
  // May be the import table's own scope, a case Lookup checks for.
  Scope& global;
  const Lexed& lx;
  std::vector<TScriptMessage>& errors;
  // Null for host declarations, where DeclareSym is more lenient.
  ScriptImpl* impl;
  size_t pos = 0;
  // Null at the top level. It points into a stack frame, so whoever sets it must restore it even
  // when an error is thrown.
  FuncCtx* fctx = nullptr;
  // Objects whose members can be named alone; a method body adds Self here.
  std::vector<WithCtx> withs;
  int depth = 0;
  int loops = 0;
  const BuiltinTypes& bt;

  // tokens
  const Token& Cur() const { return lx.tokens[pos]; }
  // Clamped to the last token, so looking ahead near the end is in bounds: at the last token,
  // Peek() returns that same token.
  const Token& Peek(int n = 1) const { return lx.tokens[std::min(pos + n, lx.tokens.size() - 1)]; }
  bool Is(const char* s) const { return Cur().Is(s); }
  bool Accept(const char* s);
  void Expect(const char* s);
  std::string Ident();
  [[noreturn]] void Fail(const std::string& text) const;
  [[noreturn]] void FailAt(const Token& t, const std::string& text) const;
  void AddError(const CompileError& e);
  void Sync();
  // Must be a named local in a recursive parse method, so that the count drops again on return or
  // error.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& pp);
    ~DepthGuard() { --p.depth; }
  };

  // declarations
  void Declarations(bool topLevel);
  void ConstSection();
  Value TypedConst(Type* t);
  void TypeSection();
  void VarSection(bool topLevel);
  void Routine(bool isFunction);
  Token Header(bool isFunction, Sig& sig);
  void Params(Sig& sig);
  Type* ParseType();
  Type* ParamType();
  int NewLocal(Type* t);
  void DeclareSym(const std::string& name, Sym s, const Token& at);
  const Sym* Lookup(const std::string& name, const FuncCtx** where = nullptr) const;
  std::vector<int> LinkPath(int toLevel) const;
  Expr* ProcValue(Func* f, const Token& at);
  bool AtRoutineName(const Type* expected) const;

  // statements
  Stmt* Statement();
  Block* StatementList(const char* end1, const char* end2 = nullptr);
  Stmt* AssignOrCall();
  Stmt* ForStatement();
  Stmt* CaseStatement();
  Stmt* TryStatement();
  Stmt* WithStatement();
  // Returns the node with its own type, so a node can be stamped with its position as it is
  // created.
  template <class T>
  T* At(T* s, const Token& t) {
    s->line = t.line;
    s->col = t.col;
    return s;
  }

  // expressions
  Expr* Expression();
  Expr* Simple();
  Expr* Term();
  Expr* Factor();
  Expr* Designator();
  Expr* Postfix(Expr* x);
  Expr* IdentExpr(const Token& t);
  Expr* CallExpr(Func* f, const Token& t, bool hasParens);
  std::vector<ArgSpec> Args(const Sig& sig, const std::string& what, bool hasParens);
  std::vector<RawArg> RawArgs(const Sig* sig, bool hasParens);
  std::vector<ArgSpec> BindArgs(const Sig& sig, const std::string& what, const Token& open, std::vector<RawArg>& raw);
  Stmt* StatementIntrinsic(int id, const Token& t);
  void ClassBody(Type* ty);
  // "A, B : T" of a record or class: appends the fields to ty; true when a ";" follows.
  bool Fields(Type* ty);
  Expr* ScriptMember(Expr* obj, Type* ot, const Token& nameTok);
  Stmt* Inherited(const Token& t);
  Expr* IntrinsicCall(int id, const Token& t);
  Expr* Member(Expr* obj, Type* ot, const Token& nameTok);
  Expr* Binary(const std::string& op, Expr* a, Expr* b, const Token& at);
  Expr* Coerce(Expr* x, Type* to, const Token& at);
  Expr* TypeCast(Type* to, Expr* x, const Token& at);
  Expr* Const(Value v, Type* t);
  Expr* SetLiteral();
  Type* NumericResult(Type* a, Type* b, uint8_t& w) const;
  Value ConstValue(Expr* x, const Token& at);
  Type* SetOf(Type* base);
  Expr* Tall(Expr* n, std::initializer_list<const Expr*> kids);
  int ArgsHeight(const std::vector<ArgSpec>& args) const;
};

}  // namespace skarvel::script
