// The script compiler's declarations: constant, type and variable sections,
// typed constants, parameter lists, and routines with their headers, nested
// routines, forward declarations and the bodies of script classes' methods.
#include "platform/script/CompilerNodes.h"

namespace skarvel::script {

// Takes sections in any order and number until a token starts none of them; the caller then checks
// what follows. Errors are caught per section, so later ones are still parsed.
void Parser::Declarations(bool topLevel) {
  for (;;) {
    size_t start = pos;
    try {
      // The unit names are read for their syntax and not looked up. Inside a routine "uses" starts
      // no section and ends the loop.
      if (topLevel && Accept("uses")) {
        do Ident();
        while (Accept(","));
        Expect(";");
      } else if (Accept("const")) {
        ConstSection();
      } else if (Accept("type")) {
        TypeSection();
      } else if (Accept("var")) {
        VarSection(topLevel);
      } else if (Is("procedure") || Is("function") || Is("constructor") || Is("destructor")) {
        // The keyword is still current here, so it can tell whether a result is expected; Routine
        // then steps over it. Constructors and destructors are parsed without one.
        Routine(Is("function"));
      } else {
        return;
      }
    } catch (CompileError& e) {
      AddError(e);
      if (errors.size() >= kMaxErrors) {
        // Jumps to the last token, so the callers find the end of the text and stop as well.
        pos = lx.tokens.size() - 1;
        return;
      }
      Sync();
      // Sync may stop without moving, for example in front of "end"; the extra step keeps the loop
      // from repeating at one token forever.
      if (pos == start && !AtEnd()) ++pos;
    }
  }
}

void Parser::ConstSection() {
  while (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
    Token t = Cur();
    std::string name = Ident();
    Type* declared = nullptr;
    if (Accept(":")) declared = ParseType();
    Expect("=");
    Sym s;
    s.k = Sym::Const;
    if (declared) {
      s.t = declared;
      s.v = TypedConst(declared);
    } else {
      // Taken before the expression is parsed, so a non-constant value is reported at its start.
      Token vt = Cur();
      Expr* x = Expression();
      s.t = x->t;
      s.v = ConstValue(x, vt);
    }
    // Declared after its value, so in "A = A + 1" the right-hand A can be an outer symbol but
    // never the new one.
    DeclareSym(name, std::move(s), t);
    Expect(";");
  }
}

// "(1, 2, 3)" for static arrays, "(X: 1; Y: 2)" for records, else a constant expression.
Value Parser::TypedConst(Type* t) {
  // Nested arrays and records recurse through here, so their depth is bounded too.
  DepthGuard g(*this);
  Token at = Cur();
  if (t->k == TK::SArr && Accept("(")) {
    Value v = DefaultValue(t);
    // The default value fixes how many items must be written. With three, "(1, 2)" fails for want
    // of a comma and "(1, 2, 3, 4)" for want of the closing parenthesis.
    auto& items = v.Agg().v;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) Expect(",");
      items[i] = TypedConst(t->elem);
    }
    Expect(")");
    return v;
  }
  if (t->k == TK::Rec && Accept("(")) {
    Value v = DefaultValue(t);
    // Fields may come in any order; those left out keep their default, and a repeated one takes
    // its last value. A ";" before the closing parenthesis is accepted, because the loop tests for
    // ")" again.
    while (!Is(")")) {
      Token ft = Cur();
      int idx = t->FieldIndex(Ident());
      if (idx < 0) FailAt(ft, "Unknown identifier '" + ft.orig + "'");
      Expect(":");
      v.Agg().v[static_cast<size_t>(idx)] = TypedConst(t->fields[static_cast<size_t>(idx)].t);
      if (!Accept(";")) break;
    }
    Expect(")");
    return v;
  }
  // Converted before the constant check, so the stored value has the declared type and the
  // conversion itself must leave a constant.
  return ConstValue(Coerce(Expression(), t, at), at);
}

void Parser::TypeSection() {
  while (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
    Token t = Cur();
    std::string name = Ident();
    Expect("=");
    // "class of" is left to ParseType, as it has no body to compile.
    if (Is("class") && !Peek().Is("of")) {
      // declared before its body, so that its methods may name it
      ++pos;
      if (Is(";")) Fail("Forward class declarations are not supported");
      auto* cls = arena.NewType(TK::Class, t.orig);
      // The flag lets Routine accept "TClass.Method" bodies for this type and makes Program look
      // for missing ones.
      cls->scriptClass = true;
      cls->parent = bt.tTObject;
      Sym cs;
      cs.k = Sym::TypeS;
      cs.t = cls;
      DeclareSym(name, cs, t);
      ClassBody(cls);
      Expect(";");
      continue;
    }
    // A generated name is empty, contains a space or starts with "(", and gives way to the
    // declared one: "TSet = set of TColor" becomes "TSet". In "TMine = TColor" the type already
    // has a proper name and keeps it.
    Type* ty = ParseType();
    // a named structured type takes the name; plain aliases keep the original
    if (ty->name.empty() || ty->k == TK::Enum || ty->k == TK::Rec || ty->k == TK::Set || ty->k == TK::Proc ||
        ty->k == TK::SArr || ty->k == TK::DArr)
      if (ty->name.empty() || ty->name.find(' ') != std::string::npos || ty->name[0] == '(') ty->name = t.orig;
    Sym s;
    s.k = Sym::TypeS;
    s.t = ty;
    // Unlike a class, the type is entered after its definition is parsed, so the definition cannot
    // refer to the new name.
    DeclareSym(name, std::move(s), t);
    Expect(";");
  }
}

void Parser::VarSection(bool topLevel) {
  while (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
    // The type follows the names, so their tokens are kept until it is known and then serve as
    // error positions.
    std::vector<Token> names;
    names.push_back(Cur());
    Ident();
    while (Accept(",")) {
      names.push_back(Cur());
      Ident();
    }
    Expect(":");
    Type* ty = ParseType();
    Value init = DefaultValue(ty);
    Token initTok = Cur();
    bool initialized = Is("=");
    // Parsed once for the whole list: "A, B: Integer = 5" starts both at 5.
    if (Accept("=")) init = TypedConst(ty);
    for (auto& n : names) {
      Sym s;
      s.k = Sym::Var;
      s.t = ty;
      // Both conditions are needed for a global; anything declared inside a routine gets a slot in
      // its frame.
      if (topLevel && !fctx) {
        s.global = true;
        // The slot is the size before the push, so the first global is 0. globalInit and
        // globalTypes must grow together, since one slot number indexes both.
        s.slot = static_cast<int>(impl->globalInit.size());
        impl->globalInit.push_back(init);
        impl->globalTypes.push_back(ty);
      } else {
        s.slot = NewLocal(ty);
        // A local starts from its type's default in the routine's init list, which has no place
        // for a written value. The error points at the "=".
        if (initialized) FailAt(initTok, "Local variables cannot be initialized");
      }
      DeclareSym(n.text, std::move(s), n);
    }
    Expect(";");
  }
}

// Appends to sig in source order. An empty "()" is accepted and adds nothing.
void Parser::Params(Sig& sig) {
  Expect("(");
  if (Accept(")")) return;
  for (;;) {
    PMode mode = PMode::Value;
    if (Accept("const")) mode = PMode::Const;
    else if (Accept("var")) mode = PMode::Var;
    else if (Is("out") && Peek().kind == Tok::Ident) {
      // "out" can also be a name: in "(out X: Integer)" it is the mode, while "(out: Integer)"
      // declares a parameter called out.
      ++pos;
      mode = PMode::Out;
    }
    std::vector<std::string> names{Ident()};
    while (Accept(",")) names.push_back(Ident());
    // Tested ahead of Expect to give a clearer message than a missing colon.
    if (!Is(":")) Fail("Untyped parameters are not supported");
    Expect(":");
    Type* t = ParamType();
    bool hasDef = false;
    Value def;
    // The default must be constant and is converted to the parameter's type; all names of the
    // group share it.
    if (Accept("=")) {
      Token vt = Cur();
      def = ConstValue(Coerce(Expression(), t, vt), vt);
      hasDef = true;
    }
    for (auto& n : names) sig.params.push_back({n, t, mode, hasDef, def});
    if (Accept(";")) continue;
    Expect(")");
    return;
  }
}

// In a parameter list "array of T" means an open array, which accounts for the separate path
// before ParseType.
Type* Parser::ParamType() {
  if (Is("array") && Peek().Is("of")) {
    pos += 2;
    if (Accept("const")) return bt.tConstArr;
    auto* t = arena.NewType(TK::OpenArr, "array of ?");
    // The element goes through ParseType, so in "array of array of T" just the outer array is
    // open.
    t->elem = ParseType();
    t->name = "array of " + t->elem->name;
    return t;
  }
  return ParseType();
}

// Returns the name's token, which callers use for the name, its spelling and error positions. The
// parameter list may be missing, as in a body that follows an earlier declaration.
Token Parser::Header(bool isFunction, Sig& sig) {
  Token nt = Cur();
  Ident();
  if (Is("(")) Params(sig);
  if (isFunction) {
    Expect(":");
    sig.result = ParseType();
  }
  return nt;
}

namespace {
// Compares number, modes and type structure in order. Parameter names, defaults and the result
// play no part, so overloads cannot differ by result alone.
bool SameParams(const Sig& a, const Sig& b) {
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i)
    if (!SameStructure(a.params[i].t, b.params[i].t) || a.params[i].mode != b.params[i].mode) return false;
  return true;
}
}  // namespace

// Called with the keyword still current. A method body takes its signature from the class and
// returns early; other routines are matched against earlier declarations further down.
void Parser::Routine(bool isFunction) {
  ++pos;
  // "TClass.Method": the body of a method a script class declared
  Type* methodClass = nullptr;
  if (Cur().kind == Tok::Ident && Peek().Is(".")) {
    const Sym* cs = Lookup(Cur().text);
    // For any other name before a dot the cursor stays put, and the parse then fails at the dot.
    if (cs && cs->k == Sym::TypeS && cs->t->scriptClass) {
      methodClass = cs->t;
      pos += 2;
    }
  }
  Sig sig;
  Token nt = Header(isFunction, sig);
  if (methodClass) {
    Method* m = nullptr;
    for (auto& own : methodClass->methods)
      if (own.name == nt.text) m = &own;
    if (!m) FailAt(nt, "Method '" + nt.orig + "' is not declared in class '" + methodClass->name + "'");
    Expect(";");
    while (Accept("overload") || Accept("override") || Accept("virtual")) Expect(";");
    // The heading of the body may leave out its parameters. If they are given, their number is
    // compared here, and names, types and modes still come from the class.
    if (!sig.params.empty() && sig.params.size() != m->sig.params.size())
      FailAt(nt, "Declaration of '" + nt.orig + "' differs from previous declaration");
    if (m->func) FailAt(nt, "Duplicate identifier '" + nt.orig + "'");
    Func* f = &arena.funcs.emplace_back();
    f->name = methodClass->name + "." + nt.text;
    f->display = methodClass->name + "." + nt.orig;
    f->line = nt.line;
    f->col = nt.col;
    f->file = nt.file;
    // Self goes in front, so this signature has one parameter more than the method's own, and the
    // first declared parameter is number 1.
    f->sig.params.push_back({"self", methodClass, PMode::Value, false, {}});
    for (auto& p : m->sig.params) f->sig.params.push_back(p);
    f->sig.result = m->sig.result;
    // Set before the body is compiled, so a second body is refused and Program does not report the
    // method as missing even if this body fails.
    m->func = f;
    FuncCtx ctx;
    ctx.f = f;
    ctx.outer = fctx;
    ctx.level = fctx ? fctx->level + 1 : 0;
    ctx.methodClass = methodClass;
    ctx.method = m;
    f->level = ctx.level;
    // Runs on return and on error alike. Being declared after ctx, it is destroyed first, so fctx
    // never points at a dead context.
    struct Reset {
      Parser& p;
      FuncCtx* saved;
      size_t withs;
      ~Reset() {
        p.fctx = saved;
        p.withs.resize(withs);
      }
    } reset{*this, fctx, withs.size()};
    fctx = &ctx;
    Sym selfSym;
    selfSym.k = Sym::Var;
    selfSym.t = methodClass;
    // The first NewLocal call, which gives Self slot 0. Parameters, result, link and locals
    // follow, and this order has to match f->sig.
    selfSym.slot = NewLocal(methodClass);
    ctx.scope.syms.emplace("self", selfSym);
    for (auto& p : m->sig.params) {
      Sym ps;
      ps.k = Sym::Var;
      ps.t = p.t;
      ps.byRef = p.mode == PMode::Var || p.mode == PMode::Out;
      // A by-reference slot is typed as void, because it holds a reference rather than a value of
      // the parameter's type.
      ps.slot = NewLocal(ps.byRef ? bt.tVoid : p.t);
      DeclareSym(p.name, ps, nt);
    }
    if (m->sig.result) {
      Sym rs;
      rs.k = Sym::Var;
      rs.t = m->sig.result;
      rs.slot = NewLocal(m->sig.result);
      ctx.resultSlot = rs.slot;
      f->resultSlot = rs.slot;
      ctx.scope.syms.emplace("result", rs);
    }
    if (f->level > 0) f->linkSlot = NewLocal(bt.tVoid);
    // Nested routines are compiled here, before Self is added to withs, because the node made
    // below names a slot in this method's own frame.
    Declarations(false);
    // the object's fields, methods and properties by their names alone
    auto* self = nodes.Make<LocalVar>(selfSym.slot);
    self->t = methodClass;
    withs.push_back({self, methodClass});
    Expect("begin");
    f->body = StatementList("end");
    Expect("end");
    Expect(";");
    // Built after the body, so slots added while compiling it get a default too.
    for (auto* t : ctx.slotTypes) f->init.push_back(DefaultValue(t));
    f->defined = true;
    return;
  }
  std::string name = nt.text;
  Expect(";");
  bool overload = false, forward = false;
  for (;;) {
    // Directives may follow in any order, each with its own ";". Calling conventions and "inline"
    // are accepted and have no effect.
    if (Accept("overload")) overload = true;
    else if (Accept("forward")) forward = true;
    else if (Is("stdcall") || Is("register") || Is("cdecl") || Is("pascal") || Is("safecall") || Is("inline")) ++pos;
    else if (Is("external")) Fail("External routines are not supported");
    else break;
    Expect(";");
  }
  // routines nested in a routine belong to its scope
  Scope& sc = fctx ? fctx->scope : global;
  Func* f = nullptr;
  // Leaves signature and level unset; they are filled in below for new and forward-declared
  // routines alike.
  auto newFunc = [&]() {
    f = &arena.funcs.emplace_back();
    f->name = name;
    f->display = nt.orig;
    f->line = nt.line;
    f->col = nt.col;
    f->file = nt.file;
    f->overload = overload;
  };
  if (auto it = sc.syms.find(name); it != sc.syms.end()) {
    // Null when the name belongs to something other than a script routine, which leads to the
    // duplicate error below.
    Func* head = it->second.k == Sym::FuncS && !it->second.f->native ? it->second.f : nullptr;
    if (head && !head->next && !head->defined && !head->overload) {
      // the body of a forward declaration
      f = head;
      if (f->sig.params.size() != sig.params.size() && !sig.params.empty())
        FailAt(nt, "Declaration of '" + nt.orig + "' differs from previous declaration");
      // A body without a parameter list takes over the forward declaration's whole signature.
      if (sig.params.empty()) sig = f->sig;
    } else if (head) {
      // Among overloads, a declaration still without a body and with the same parameters is the
      // one this heading completes.
      for (Func* c = head; c && !f; c = c->next)
        if (!c->defined && SameParams(c->sig, sig)) f = c;
      // Both the first declaration and this one must be marked "overload" to share the name.
      if (!f && overload && head->overload) {
        newFunc();
        Func* last = head;
        while (last->next) last = last->next;
        // Added at the tail, so the scope's symbol keeps pointing at the head of the chain.
        last->next = f;
      }
    }
    if (!f) {
      // reported, and the body still parsed so that one mistake gives one message
      AddError({"Duplicate identifier '" + nt.orig + "'", nt.file, nt.line, nt.col});
      // This routine is not entered in the scope, so the name keeps meaning the first declaration.
      newFunc();
    }
  } else {
    newFunc();
    Sym s;
    s.k = Sym::FuncS;
    s.f = f;
    // Entered before the body is compiled, so the routine can call itself.
    sc.syms.emplace(name, s);
  }
  f->sig = sig;
  f->level = fctx ? fctx->level + 1 : 0;
  // Leaves defined false, by which a later heading recognises the routine it completes.
  if (forward) return;
  FuncCtx ctx;
  ctx.f = f;
  ctx.outer = fctx;
  ctx.level = f->level;
  struct Reset {
    Parser& p;
    FuncCtx* saved;
    ~Reset() { p.fctx = saved; }
  } reset{*this, fctx};
  fctx = &ctx;
  // Parameters take the first slots in order: for "F(A: Integer; var B: Integer): Integer" A is 0,
  // B is 1 and the result is 2.
  for (auto& p : sig.params) {
    Sym s;
    s.k = Sym::Var;
    s.t = p.t;
    s.byRef = p.mode == PMode::Var || p.mode == PMode::Out;
    s.slot = NewLocal(s.byRef ? bt.tVoid : p.t);
    DeclareSym(p.name, s, nt);
  }
  if (sig.result) {
    Sym s;
    s.k = Sym::Var;
    s.t = sig.result;
    s.slot = NewLocal(sig.result);
    ctx.resultSlot = s.slot;
    f->resultSlot = s.slot;
    ctx.scope.syms.emplace("result", s);
  }
  // Nested routines alone have a link to the enclosing frame; its slot comes after the parameters
  // and result, so their numbers do not depend on nesting.
  if (f->level > 0) f->linkSlot = NewLocal(bt.tVoid);
  Declarations(false);
  Expect("begin");
  f->body = StatementList("end");
  Expect("end");
  Expect(";");
  f->init.clear();
  for (auto* t : ctx.slotTypes) f->init.push_back(DefaultValue(t));
  f->defined = true;
}

// The static links to follow from the current routine to the frame of the routine at toLevel.
std::vector<int> Parser::LinkPath(int toLevel) const {
  std::vector<int> path;
  // From level 2 to level 0 the path is the link slot of the level 2 routine, then that of its
  // level 1 parent. It is empty when the current routine is already at toLevel.
  for (const FuncCtx* c = fctx; c && c->level > toLevel; c = c->outer) path.push_back(c->f->linkSlot);
  return path;
}

Expr* Parser::ProcValue(Func* f, const Token& at) {
  // A nested routine needs the link to its enclosing frame, and the node made here carries nothing
  // but the routine.
  if (f->level > 0) FailAt(at, "Nested routine '" + f->display + "' cannot be used as a procedural value");
  auto* a = nodes.Make<AddrOf>(f);
  auto* pt = arena.NewType(TK::Proc, "@" + f->display);
  pt->sig = f->sig;
  a->t = pt;
  return a;
}

// A routine's name alone where a procedural value is expected stands for the routine, as with '@'.
bool Parser::AtRoutineName(const Type* expected) const {
  if (!expected || expected->k != TK::Proc || Cur().kind != Tok::Ident) return false;
  const Sym* s = Lookup(Cur().text);
  if (!s || s->k != Sym::FuncS) return false;
  // The name must be the whole operand: in "F(1)" or "F + 1" the next token shows that the routine
  // is being called or used in an expression.
  const Token& n = Peek();
  return n.Is(",") || n.Is(")") || n.Is(";") || n.Is("end") || n.Is("else") || n.kind == Tok::End;
}

}  // namespace skarvel::script
