// The script compiler's expressions: operators by precedence, factors,
// identifiers, calls with their overloads and arguments, members, and the
// binary operators' result types.
#include "platform/script/CompilerNodes.h"

namespace skarvel::script {

namespace {

// obj is TClass: the object's class or one of its ancestors.
struct IsClass final : Expr {
  // x is evaluated once per test; cls is the class named on the right of "is", which
  // Parser::Expression has already checked to be a class type.
  Expr* x;
  Type* cls;
  IsClass(Expr* v, Type* c) : x(v), cls(c) {}
  // Finds the object's class at run time, then asks whether it is cls or descends from it. The
  // answer is 0 or 1, and eval wraps that same number as a Boolean.
  int64_t evalInt(Exec& e) override {
    Value v = x->eval(e);
    // nil belongs to no class, so the test is false rather than an error.
    if (!v.p) return 0;
    auto* o = static_cast<TScriptObject*>(v.p.get());
    const Type* t = nullptr;
    // Exceptions and script objects carry their own class. Other objects are looked up by
    // lower-cased class name in the runtime's table, which needs e.rt; with no runtime or no
    // entry, t stays null and the test is false.
    if (auto* exc = dynamic_cast<ExcObj*>(o)) t = exc->cls;
    else if (auto* so = dynamic_cast<ScriptObj*>(o)) t = so->cls;
    if (!t && e.rt) t = e.rt->table.FindType(Lower(o->ClassName()));
    return t && t->DescendsFrom(cls);
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

// A checked cast: it returns the operand's value unchanged and raises a script exception when the
// class does not fit. The static type changes in Parser::Term, which sets the node's t to cls.
struct ClassCast final : Expr {
  Expr* x;
  Type* cls;
  Value eval(Exec& e) override {
    Value v = x->eval(e);
    // nil passes any class cast, unlike "is", where nil gives False.
    if (!v.p) return v;
    auto* o = static_cast<TScriptObject*>(v.p.get());
    const Type* t = nullptr;
    if (auto* so = dynamic_cast<ScriptObj*>(o)) t = so->cls;
    else if (auto* exc = dynamic_cast<ExcObj*>(o)) t = exc->cls;
    else if (e.rt) t = e.rt->table.FindType(Lower(o->ClassName()));
    // An object whose class cannot be found fails the cast too, since nothing shows that it
    // descends from cls.
    if (!t || !t->DescendsFrom(cls)) RaiseError(e, "EInvalidCast", "Invalid class typecast");
    return v;
  }
};

}  // namespace

// The loosest level: comparisons, "in" and "is". Each operand comes from Simple, and the loop
// makes operators group to the left, so a = b = c is read as (a = b) = c and its second comparison
// gets a Boolean on the left.
Expr* Parser::Expression() {
  DepthGuard g(*this);
  Expr* a = Simple();
  for (;;) {
    // Kept from before the operator is consumed, so that a type error points at the operator and
    // not at what follows it.
    Token t = Cur();
    if (Accept("is")) {
      if (a->t->k != TK::Class) FailAt(t, "Object expected");
      Token ct = Cur();
      const Sym* cs = Lookup(Ident());
      if (!cs || cs->k != Sym::TypeS || cs->t->k != TK::Class) FailAt(ct, "Class type expected");
      auto* n = nodes.Make<IsClass>(a, cs->t);
      n->t = bt.tBoolean;
      a = Tall(n, {a});
      continue;
    }
    const char* ops[] = {"=", "<>", "<", ">", "<=", ">=", "in"};
    const char* found = nullptr;
    for (auto* o : ops)
      if (Is(o)) found = o;
    if (!found) return a;
    ++pos;
    Expr* b = Simple();
    a = Binary(found, a, b, t);
  }
}

// The middle level. For 1 - 2 - 3 the first round builds 1 - 2 and the second subtracts 3 from
// that, giving -4; recursing on the right instead would give 2.
Expr* Parser::Simple() {
  DepthGuard g(*this);
  Expr* a = Term();
  for (;;) {
    Token t = Cur();
    const char* found = nullptr;
    for (auto* o : {"+", "-", "or", "xor"})
      if (Is(o)) found = o;
    if (!found) return a;
    ++pos;
    Expr* b = Term();
    a = Binary(found, a, b, t);
  }
}

// The tightest binary level, which also holds "as". Its operands come from Factor, so a + b * c
// reaches Simple as a and the finished product b * c.
Expr* Parser::Term() {
  DepthGuard g(*this);
  Expr* a = Factor();
  for (;;) {
    Token t = Cur();
    if (Accept("as")) {
      Token tt = Cur();
      std::string n = Ident();
      const Sym* s = Lookup(n);
      // Class to class becomes a ClassCast. Other combinations must name an interface type, and
      // then the operand has to be an interface or a Variant.
      if (s && s->k == Sym::TypeS && s->t->k == TK::Class && a->t->k == TK::Class) {
        auto* c = nodes.Make<ClassCast>();
        c->x = a;
        c->cls = s->t;
        c->t = s->t;
        Tall(c, {a});
        a = c;
        continue;
      }
      if (!s || s->k != Sym::TypeS || s->t->k != TK::Intf) FailAt(tt, "Interface type expected");
      if (a->t->k != TK::Intf && a->t->k != TK::Variant) FailAt(t, "Interface expected");
      // The cast node is built from the GUID alone, so an interface without one has to be refused
      // here.
      if (s->t->guid.empty()) FailAt(tt, "Interface '" + s->t->name + "' has no GUID");
      auto* c = nodes.Make<IntfCast>(a, s->t->guid, true);
      c->t = s->t;
      Tall(c, {a});
      a = c;
      continue;
    }
    const char* found = nullptr;
    for (auto* o : {"*", "/", "div", "mod", "and", "shl", "shr"})
      if (Is(o)) found = o;
    if (!found) return a;
    ++pos;
    Expr* b = Factor();
    a = Binary(found, a, b, t);
  }
}

// Parses one operand with its prefix operators. Prefixes call Factor again and not Expression, so
// they bind tighter than any binary operator: -a * b is (-a) * b, and not a = b is (not a) = b.
Expr* Parser::Factor() {
  DepthGuard g(*this);
  Token t = Cur();
  switch (t.kind) {
    case Tok::Int: {
      ++pos;
      if (t.bigInt) return Const(Value::Int(t.ival), bt.tInt64);  // wraps like the unsigned literal's bit pattern
      // Literals take a type by size: 2147483647 is an Integer, while 2147483648 passes through
      // Cardinal and becomes Int64 on the next line.
      Type* ty = (t.ival >= INT32_MIN && t.ival <= INT32_MAX) ? bt.tInteger : (t.ival <= UINT32_MAX && t.ival > 0) ? bt.tCardinal : bt.tInt64;
      if (ty == bt.tCardinal && t.ival > INT32_MAX) ty = bt.tInt64;
      return Postfix(Const(Value::Int(t.ival), ty));
    }
    case Tok::Float: ++pos; return Const(Value::Float(t.fval), bt.tDouble);
    case Tok::Str:
      ++pos;
      // A literal of one character is a Char, held as its code number. The empty literal and
      // longer ones are Strings.
      if (t.sval.size() == 1) return Postfix(Const(Value::Int(t.sval[0]), bt.tChar));
      return Postfix(Const(Value::Str(t.sval), bt.tString));
    default: break;
  }
  if (Accept("(")) {
    // Parentheses start again at the loosest level, and Postfix then allows a member, index or
    // call on the bracketed result.
    Expr* x = Expression();
    Expect(")");
    return Postfix(x);
  }
  if (Accept("not")) {
    Expr* x = Factor();
    if (x->t->k == TK::Bool) {
      auto* n = nodes.Make<BoolNot>(x);
      n->t = bt.tBoolean;
      Tall(n, {x});
      if (x->isConst) return Const(Value::Bool(!x->cval.i), bt.tBoolean);
      return n;
    }
    if (x->t->k == TK::Int) {
      auto* n = nodes.Make<IntNot>(x);
      n->t = x->t;
      Tall(n, {x});
      if (x->isConst) {
        // The constant is folded by running the node itself in a fresh Exec, so the compiled value
        // follows the same rule as the node would at run time.
        Exec ex;
        return Const(Value::Int(n->evalInt(ex)), x->t);
      }
      return n;
    }
    if (x->t->k == TK::Variant) {
      // For a Variant, "not x" is built as x xor True, which leaves the choice of meaning to
      // VarBin when the value is known.
      auto* n = nodes.Make<VarBin>(x, Const(Value::Bool(true), bt.tVariant), Op::Xor);
      n->t = bt.tVariant;
      Tall(n, {x});
      return n;
    }
    FailAt(t, "Type mismatch");
  }
  if (Accept("-")) {
    Expr* x = Factor();
    if (x->t->k == TK::Int) {
      // w is the width code also used by NumericResult: 1 for an Integer result, 0 for Int64. A
      // Cardinal operand is treated as 0 below, because the negative of 4000000000 does not fit in
      // 32 bits.
      uint8_t w = x->t->bytes == 8 ? 0 : 1;
      Type* rt = w ? bt.tInteger : bt.tInt64;
      // The subtraction is done unsigned because negating the lowest int64_t directly is undefined
      // in C++. The literal 2147483648 is already Int64, so -2147483648 is an Int64 constant as
      // well.
      if (x->isConst) return Const(Value::Int(Narrow(static_cast<int64_t>(0 - static_cast<uint64_t>(x->cval.i)), x->t == bt.tCardinal ? 0 : w)), x->t == bt.tCardinal ? bt.tInt64 : rt);
      auto* n = nodes.Make<IntNeg>(x, x->t == bt.tCardinal ? 0 : w);
      n->t = x->t == bt.tCardinal ? bt.tInt64 : rt;
      Tall(n, {x});
      return n;
    }
    if (x->t->k == TK::Float) {
      if (x->isConst) return Const(Value::Float(-x->cval.d), x->t);
      auto* n = nodes.Make<FloatNeg>(x);
      n->t = x->t;
      Tall(n, {x});
      return n;
    }
    if (x->t->k == TK::Variant) {
      // Negating a Variant is built as 0 - x, so it follows VarBin's subtraction rules.
      auto* n = nodes.Make<VarBin>(Const(Value::Int(0), bt.tVariant), x, Op::Sub);
      n->t = bt.tVariant;
      Tall(n, {x});
      return n;
    }
    FailAt(t, "Type mismatch");
  }
  if (Accept("+")) return Factor();
  if (Accept("@")) {
    Token nt = Cur();
    std::string n = Ident();
    const Sym* s = Lookup(n);
    // "@" takes the name of a routine only; variables and types are refused.
    if (!s || s->k != Sym::FuncS) FailAt(nt, "Procedure expected");
    return ProcValue(s->f, nt);
  }
  if (Is("[")) return SetLiteral();
  if (Accept("nil")) return Const(Value(), bt.tNil);
  // Reserved words are kept out here, so a stray keyword is reported as a missing expression and
  // not as an unknown identifier.
  if (t.kind == Tok::Ident && !kReserved.count(t.text)) return Designator();
  Fail(AtEnd() ? "Unexpected end of file" : t.kind == Tok::End ? "Unexpected end of file" : "Expression expected");
}

// Parses a bracket list without knowing yet whether it is a set or an array. An item is a pair,
// with a null second part when it is not a range: [1, 5..9] stores {1, null} and {5, 9}.
Expr* Parser::SetLiteral() {
  Token t = Cur();
  Expect("[");
  auto* s = nodes.Make<SetCtor>();
  Type* base = nullptr;
  bool ordinal = true;
  if (!Is("]")) {
    do {
      Expr* a = Expression();
      Expr* b = nullptr;
      if (Accept("..")) b = Expression();
      if (!base) base = a->t;
      if (!a->t->IsOrdinal()) ordinal = false;
      s->items.push_back({a, b});
    } while (Accept(","));
  }
  Expect("]");
  // When the items are ordinal they are brought to the first item's type, with integers widened to
  // Int64. Otherwise they keep their own types and elem becomes null. For [] base is null, but the
  // loop has no items and never reads it.
  if (ordinal) {
    for (auto& it : s->items) {
      it.first = Coerce(it.first, base->k == TK::Int ? bt.tInt64 : base, t);
      if (it.second) it.second = Coerce(it.second, base->k == TK::Int ? bt.tInt64 : base, t);
    }
  }
  // the element type is settled when the literal meets a set or array type
  auto* ty = arena.NewType(TK::Set, "[]");
  ty->elem = ordinal ? base : nullptr;
  ty->isGuid = true;  // marks an untyped bracket literal
  s->t = ty;
  return s;
}

// The current token must be an identifier, which Factor has checked; it is consumed here before
// IdentExpr resolves it.
Expr* Parser::Designator() {
  Token t = Cur();
  ++pos;
  return Postfix(IdentExpr(t));
}

// Resolves a name. The with scopes are searched from the last entry back, before Lookup, so a
// field or member of an open with hides a variable of the same name.
Expr* Parser::IdentExpr(const Token& t) {
  for (auto it = withs.rbegin(); it != withs.rend(); ++it) {
    if (it->t->k == TK::Rec) {
      int idx = it->t->FieldIndex(t.text);
      if (idx >= 0) {
        // The node for the with object is reused by each access that resolves through it, rather
        // than being parsed again.
        auto* f = nodes.Make<FieldExpr>(it->base, idx);
        f->t = it->t->fields[static_cast<size_t>(idx)].t;
        return f;
      }
    } else if ((it->t->scriptClass && it->t->FieldIndex(t.text) >= 0) || it->t->FindMethod(t.text) || it->t->FindProp(t.text)) {
      return Member(it->base, it->t, t);
    }
  }
  const FuncCtx* where = nullptr;
  const Sym* s = Lookup(t.text, &where);
  if (!s) FailAt(t, "Unknown identifier '" + t.orig + "'");
  switch (s->k) {
    case Sym::Var: {
      Expr* x;
      // The kind of storage picks the node. A variable of an enclosing routine is tested before
      // byRef because OuterVar takes that flag itself; a plain RefParam or LocalVar uses only a
      // slot and so fits the current routine alone.
      if (s->global) x = nodes.Make<GlobalVar>(s->slot);
      else if (where && where != fctx) x = nodes.Make<OuterVar>(LinkPath(where->level), s->slot, s->byRef);
      else if (s->byRef) x = nodes.Make<RefParam>(s->slot);
      else x = nodes.Make<LocalVar>(s->slot);
      x->t = s->t;
      return x;
    }
    case Sym::Const: return Const(s->v, s->t);
    case Sym::TypeS: {
      // A type name followed by "(" is a cast; followed by "." it must be a class with a
      // constructor call. A type name on its own is no value.
      if (Accept("(")) {
        Token xt = Cur();
        Expr* x = Expression();
        Expect(")");
        return TypeCast(s->t, x, xt);
      }
      if (Is(".") && s->t->k == TK::Class) {
        ++pos;
        Token mt = Cur();
        std::string mn = Ident();
        if (s->t == bt.tTObject && mn == "create") {
          if (Accept("(")) Expect(")");
          auto* c = nodes.Make<NewObject>();
          c->t = s->t;
          return c;
        }
        if (s->t->scriptClass && !s->t->isException) {
          // a new object; the constructor the class or an ancestor declares runs on it
          const Method* ctor = s->t->FindMethod(mn);
          // A method of that name that is not a constructor counts as none. The name must then be
          // "create", which makes the object without running any script constructor.
          if (ctor && !ctor->ctor) ctor = nullptr;
          if (!ctor && mn != "create") FailAt(mt, "Unknown identifier '" + mt.orig + "'");
          auto* n = nodes.Make<NewScriptObj>();
          n->cls = s->t;
          // A constructor without impl is attached to the node and gets its arguments. In the
          // other cases nothing but an optional empty pair of parentheses is accepted.
          if (ctor && !ctor->impl) {
            n->ctor = ctor;
            n->args = Args(ctor->sig, ctor->display, Is("("));
          } else if (Accept("(")) {
            Expect(")");
          }
          n->t = s->t;
          return n;
        }
        const Method* m = s->t->FindMethod(mn);
        if (!m || !m->ctor) FailAt(mt, "Unknown identifier '" + mt.orig + "'");
        bool parens = Is("(");
        auto args = Args(m->sig, m->display, parens);
        // An exception constructor without impl becomes an ExcCreate that remembers the class
        // named in the script, so a descendant keeps its own class even when it inherits the
        // constructor.
        if (s->t->isException && !m->impl) {
          auto* c = nodes.Make<ExcCreate>();
          c->args = std::move(args);
          c->cls = s->t;
          c->t = s->t;
          return c;
        }
        // The object is null because a constructor is called on the type, before there is an
        // instance.
        auto* c = nodes.Make<CallMethod>(nullptr, m, std::move(args));
        c->t = s->t;
        c->height = ArgsHeight(c->args) + 1;
        return c;
      }
      FailAt(t, "Type '" + t.orig + "' used as a value");
    }
    case Sym::FuncS: return CallExpr(s->f, t, Is("("));
    case Sym::Intrinsic: return IntrinsicCall(s->intrinsic, t);
  }
  FailAt(t, "Unknown identifier '" + t.orig + "'");
}

namespace {
// How closely arguments fit a signature: exact types count most, then kinds.
int OverloadScore(const Sig& sig, const std::vector<Parser::RawArgView>& raw) {
  // Example: Integer and String arguments score 6 against (Integer, String), 5 against (Int64,
  // String) and 3 against (Double, String). Parameters left to their defaults add nothing.
  int score = 0;
  for (size_t i = 0; i < raw.size() && i < sig.params.size(); ++i) {
    const Type* p = sig.params[i].t;
    const Type* a = raw[i];
    if (p == a || SameStructure(p, a)) score += 3;
    else if (p->k == a->k || (p->IsString() && a->IsString())) score += 2;
  }
  return score;
}
}  // namespace

// Builds a call to a named routine. A routine with overloads has its arguments parsed first and
// matched afterwards; a single one lets Args use its signature while parsing.
Expr* Parser::CallExpr(Func* f, const Token& t, bool hasParens) {
  std::vector<ArgSpec> args;
  if (f->next) {
    Token open = Cur();
    // Parsing moves pos, so the arguments are read once, without a signature, and the same raw
    // list is then bound to each candidate.
    auto raw = RawArgs(nullptr, hasParens);
    std::vector<RawArgView> kinds;
    for (auto& r : raw) kinds.push_back(r.e->t);
    Func* best = nullptr;
    int bestScore = -1;
    for (Func* c = f; c; c = c->next) {
      try {
        auto bound = BindArgs(c->sig, c->display, open, raw);
        int sc = OverloadScore(c->sig, kinds);
        // The comparison is strict, so on a tie the version earlier in the chain wins. Starting
        // from -1 lets a score of 0 win, as in a call without arguments.
        if (sc > bestScore) best = c, bestScore = sc, args = std::move(bound);
      } catch (CompileError&) {
        // not this version
      }
    }
    if (!best) FailAt(t, "There is no overloaded version of '" + f->display + "' that can be called with these arguments");
    f = best;
  } else {
    args = Args(f->sig, f->display, hasParens);
  }
  Expr* c;
  if (f->native) c = nodes.Make<CallNativeFn>(f, std::move(args));
  else if (f->level > 0) c = nodes.Make<CallNested>(f, std::move(args), LinkPath(f->level - 1));
  else c = nodes.Make<CallFunc>(f, std::move(args));
  c->t = f->sig.result ? f->sig.result : bt.tVoid;
  Tall(c, {});
  // The three casts repeat the tests that chose the node above. A new kind of call node has to be
  // added in both places.
  auto& cargs = f->native ? static_cast<CallNativeFn*>(c)->args : f->level > 0 ? static_cast<CallNested*>(c)->args : static_cast<CallFunc*>(c)->args;
  c->height = std::max(c->height, ArgsHeight(cargs) + 1);
  // A pure function with constant arguments is run now and replaced by its result; with no
  // arguments it qualifies too. A script exception during that run becomes a compile error at the
  // call.
  if (f->pure && f->sig.result) {
    bool allConst = true;
    for (auto& a : cargs) allConst = allConst && a.e->isConst;
    if (allConst) {
      Exec ex;
      try {
        return Const(c->eval(ex), c->t);
      } catch (ScriptThrow& x) {
        FailAt(t, Utf16To8(x.exc->message));
      }
    }
  }
  return c;
}

// Reads the arguments without checking their number or converting them. Each keeps its first
// token, so BindArgs can report an error at the argument concerned.
std::vector<Parser::RawArg> Parser::RawArgs(const Sig* sig, bool hasParens) {
  std::vector<RawArg> raw;
  if (!hasParens) return raw;
  Expect("(");
  if (!Accept(")")) {
    do {
      Token at = Cur();
      // The parameter's type is known only when a signature was given. It lets a bare routine name
      // be passed as a value where it would otherwise be parsed as a call.
      const Type* want = sig && raw.size() < sig->params.size() ? sig->params[raw.size()].t : nullptr;
      if (AtRoutineName(want)) {
        ++pos;
        raw.push_back({ProcValue(Lookup(at.text)->f, at), at});
      } else {
        raw.push_back({Expression(), at});
      }
    } while (Accept(","));
    Expect(")");
  }
  return raw;
}

std::vector<ArgSpec> Parser::Args(const Sig& sig, const std::string& what, bool hasParens) {
  // Taken before parsing, so that a wrong number of arguments is reported where the list starts.
  Token open = Cur();
  auto raw = RawArgs(&sig, hasParens);
  return BindArgs(sig, what, open, raw);
}

// Matches raw arguments to parameters by position and returns one ArgSpec per parameter. Failure
// is thrown as a compile error, which CallExpr catches to rule out an overload.
std::vector<ArgSpec> Parser::BindArgs(const Sig& sig, const std::string& what, const Token& open, std::vector<RawArg>& raw) {
  size_t required = 0;
  for (auto& p : sig.params)
    if (!p.hasDefault) ++required;
  // With parameters (a, b, c = 0), two or three arguments are accepted; given two, the loop below
  // supplies c as a constant.
  if (raw.size() < required || raw.size() > sig.params.size())
    FailAt(open, "Invalid number of parameters" + (what.empty() ? std::string() : " for '" + what + "'"));
  std::vector<ArgSpec> out;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    auto& p = sig.params[i];
    if (i >= raw.size()) {
      out.push_back({Const(p.def, p.t), PMode::Value, p.t});
      continue;
    }
    Expr* x = raw[i].e;
    if (p.mode == PMode::Var || p.mode == PMode::Out) {
      // The callee writes through a var or out argument, so it must be something assignable. A
      // single character of a string is refused even though it can be indexed.
      if (!x->isLValue() || dynamic_cast<StrIndexExpr*>(x)) FailAt(raw[i].at, "Variable expected");
      // No conversion is possible here, because a converted temporary would not carry the change
      // back. The one exception is an open array parameter, which takes a dynamic or static array
      // with the same element type.
      if (!SameStructure(p.t, x->t) && !(p.t->k == TK::OpenArr && (x->t->k == TK::DArr || x->t->k == TK::SArr) && SameStructure(p.t->elem, x->t->elem)))
        FailAt(raw[i].at, "Type mismatch");
      out.push_back({x, p.mode, p.t});
    } else {
      out.push_back({Coerce(x, p.t, raw[i].at), p.mode, p.t});
    }
  }
  return out;
}

// Looks for a script member first, then a method, then a property, so a method hides a property of
// the same name. ot is passed separately from obj, and obj may be null.
Expr* Parser::Member(Expr* obj, Type* ot, const Token& nt) {
  if (ot->scriptClass)
    if (Expr* x = ScriptMember(obj, ot, nt)) return x;
  if (const Method* m = ot->FindMethod(nt.text)) {
    auto args = Args(m->sig, m->display, Is("("));
    auto* c = nodes.Make<CallMethod>(obj, m, std::move(args));
    c->t = m->sig.result ? m->sig.result : bt.tVoid;
    c->height = std::max(ArgsHeight(c->args), obj ? obj->height : 0) + 1;
    Tall(c, {});
    return c;
  }
  if (const Property* p = ot->FindProp(nt.text)) {
    Expr* idx = nullptr;
    // An indexed property must be followed by its index in brackets, converted to the declared
    // index type; a plain one is read with a null index.
    if (p->index) {
      Expect("[");
      Token it = Cur();
      idx = Coerce(Expression(), p->index, it);
      Expect("]");
    }
    auto* g = nodes.Make<PropGet>(obj, p, idx);
    g->t = p->t;
    Tall(g, {obj, idx});
    return g;
  }
  FailAt(nt, "Unknown identifier '" + nt.orig + "'");
}

// Wraps x once per suffix, from left to right: a.b[1].c becomes a field of an element of a field.
// The type of the newest node decides which suffixes may follow.
Expr* Parser::Postfix(Expr* x) {
  for (;;) {
    Token t = Cur();
    if (Accept(".")) {
      Token nt = Cur();
      std::string n = Ident();
      if (x->t->k == TK::Rec) {
        int idx = x->t->FieldIndex(n);
        if (idx < 0) FailAt(nt, "Unknown identifier '" + nt.orig + "'");
        auto* f = nodes.Make<FieldExpr>(x, idx);
        f->t = x->t->fields[static_cast<size_t>(idx)].t;
        Tall(f, {x});
        x = f;
      } else if (x->t->k == TK::Intf || x->t->k == TK::Class) {
        x = Member(x, x->t, nt);
      } else {
        FailAt(nt, "Record, interface or object expected");
      }
      continue;
    }
    if (Is("[")) {
      TK k = x->t->k;
      if (k == TK::SArr || k == TK::DArr || k == TK::OpenArr || k == TK::ConstArr) {
        ++pos;
        do {
          // Read again for each index because x has become an element by then: a[1, 2] is the same
          // as a[1][2], and a second index on a flat array fails here.
          k = x->t->k;
          if (k != TK::SArr && k != TK::DArr && k != TK::OpenArr && k != TK::ConstArr) FailAt(t, "Array expected");
          Token it = Cur();
          Type* ix = k == TK::SArr && x->t->ixType ? x->t->ixType : bt.tInt64;
          Expr* i = Coerce(Expression(), ix, it);
          // Only static arrays have a declared lower bound, so for array[1..10] the node gets 1;
          // other arrays start at 0.
          auto* n = nodes.Make<IndexExpr>(x, i, k == TK::SArr ? x->t->lo : 0, k != TK::SArr);
          n->t = k == TK::ConstArr ? bt.tVariant : x->t->elem;
          Tall(n, {x, i});
          x = n;
        } while (Accept(","));
        Expect("]");
        continue;
      }
      if (k == TK::Str || k == TK::AStr) {
        ++pos;
        Token it = Cur();
        Expr* i = Coerce(Expression(), bt.tInt64, it);
        Expect("]");
        auto* n = nodes.Make<StrIndexExpr>(x, i, k == TK::AStr);
        n->t = bt.tChar;
        Tall(n, {x, i});
        x = n;
        continue;
      }
      if (k == TK::Intf || k == TK::Class) {
        // Brackets on an object or interface read its default property, with a single index.
        const Property* p = x->t->DefaultProp();
        if (!p) FailAt(t, "Object has no default property");
        ++pos;
        Token it = Cur();
        Expr* i = Coerce(Expression(), p->index, it);
        Expect("]");
        auto* g = nodes.Make<PropGet>(x, p, i);
        g->t = p->t;
        Tall(g, {x, i});
        x = g;
        continue;
      }
      // Brackets after another type are not part of this operand, so they are left for the caller
      // to deal with.
      return x;
    }
    // A procedural value is called only when "(" follows; without it the expression stays the
    // value itself, which can then be compared or passed on.
    if (Is("(") && x->t->k == TK::Proc) {
      auto args = Args(x->t->sig, "", true);
      auto* c = nodes.Make<CallProcVar>(x, std::move(args));
      c->t = x->t->sig.result ? x->t->sig.result : bt.tVoid;
      c->height = std::max(ArgsHeight(c->args), x->height) + 1;
      Tall(c, {});
      x = c;
      continue;
    }
    return x;
  }
}

// Chooses the result type of two integers and its width code w: 0 Int64, 1 Integer, 2 Cardinal, 3
// QWord. The tests run from widest to narrowest, so their order matters.
Type* Parser::NumericResult(Type* a, Type* b, uint8_t& w) const {
  bool ua = !a->sign && a->k == TK::Int, ub = !b->sign && b->k == TK::Int;
  if ((ua && a->bytes == 8) || (ub && b->bytes == 8)) {
    w = 3;
    return bt.tQWord;
  }
  if (a->bytes == 8 || b->bytes == 8) {
    w = 0;
    return bt.tInt64;
  }
  // Two unsigned operands stay Cardinal if either has four bytes. A Cardinal with a signed operand
  // goes to Int64 below, as neither 32-bit type holds both ranges. Smaller types give Integer, so
  // two bytes 200 + 100 make 300.
  if (ua && ub && (a->bytes == 4 || b->bytes == 4)) {
    w = 2;
    return bt.tCardinal;
  }
  if ((ua && a->bytes == 4) || (ub && b->bytes == 4)) {
    w = 0;
    return bt.tInt64;
  }
  w = 1;
  return bt.tInteger;
}

// Picks the node and result type from the kinds of both operands. The cases are ordered: Variant
// comes first because it takes over the other side, and the Double case comes last so that
// integers keep integer arithmetic.
Expr* Parser::Binary(const std::string& op, Expr* a, Expr* b, const Token& at) {
  auto fold = [&](Expr* x) -> Expr* {
    // Two constant operands make a constant result: 2 * 3 is stored as 6. a and b are captured by
    // reference, so after a conversion below this looks at the converted operands.
    if (a->isConst && b->isConst) {
      Exec ex;
      try {
        return Const(x->eval(ex), x->t);
      } catch (ScriptThrow& s) {
        FailAt(at, Utf16To8(s.exc->message));
      }
    }
    return x;
  };
  auto mk = [&](Expr* x, Type* t) {
    // The type must be set before fold, which copies it into the constant.
    x->t = t;
    Tall(x, {a, b});
    return fold(x);
  };
  TK ka = a->t->k, kb = b->t->k;
  static const std::map<std::string, Op> opmap = {{"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::FDiv},
      {"div", Op::Div}, {"mod", Op::Mod}, {"and", Op::And}, {"or", Op::Or}, {"xor", Op::Xor}, {"shl", Op::Shl},
      {"shr", Op::Shr}, {"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
  // "in" has no entry in opmap, where at() would throw, so it is finished before the lookup. A set
  // literal without an element type, such as [], accepts any ordinal on the left.
  if (op == "in") {
    if (!a->t->IsOrdinal() || kb != TK::Set) FailAt(at, "Type mismatch");
    if (b->t->elem && b->t->elem->k != ka && !(b->t->elem->k == TK::Int && ka == TK::Int)) FailAt(at, "Type mismatch");
    return mk(nodes.Make<InSet>(a, b), bt.tBoolean);
  }
  Op o = opmap.at(op);
  // Relies on Op declaring the comparisons after the other operators, starting with Eq.
  bool cmp = o >= Op::Eq;
  if (ka == TK::Variant || kb == TK::Variant) {
    if (ka == TK::Void || kb == TK::Void) FailAt(at, "Type mismatch");
    a = Coerce(a, bt.tVariant, at);
    b = Coerce(b, bt.tVariant, at);
    return mk(nodes.Make<VarBin>(a, b, o), cmp ? bt.tBoolean : bt.tVariant);
  }
  bool sa = a->t->IsString(), sb = b->t->IsString();
  // Two Chars are compared further down by their codes, but adding them makes a string.
  if (sa && sb && (o == Op::Add || (cmp && !(ka == TK::Char && kb == TK::Char)))) {
    // The result is AnsiString only if one side is AnsiString and the other is AnsiString or Char.
    // Char + Char and any mix with String give String.
    bool ansi = (ka == TK::AStr || ka == TK::Char) && (kb == TK::AStr || kb == TK::Char) && (ka == TK::AStr || kb == TK::AStr);
    Type* st = ansi ? bt.tAnsiString : bt.tString;
    if (cmp) {
      return mk(nodes.Make<StrCmp>(Coerce(a, st, at), Coerce(b, st, at), o), bt.tBoolean);
    }
    std::vector<Expr*> parts;
    auto add = [&](Expr* x) {
      // Flattens chains: a + b + c becomes one Concat of three parts instead of two nested ones.
      // The ansi flags must agree, since the inner parts were already converted to the inner
      // string type.
      if (auto* c = dynamic_cast<Concat*>(x); c && c->ansi == ansi && !x->isConst) parts.insert(parts.end(), c->parts.begin(), c->parts.end());
      else parts.push_back(Coerce(x, st, at));
    };
    add(a);
    add(b);
    return mk(nodes.Make<Concat>(std::move(parts), ansi), st);
  }
  if (ka == TK::Set && kb == TK::Set) {
    // An untyped bracket literal takes the type of the other operand, so in s + [1] the literal is
    // converted to the type of s.
    Type* st = a->t->isGuid ? b->t : a->t;
    if (o == Op::Add || o == Op::Sub || o == Op::Mul) return mk(nodes.Make<SetBin>(Coerce(a, st, at), Coerce(b, st, at), o), st);
    if (o == Op::Eq || o == Op::Ne || o == Op::Le || o == Op::Ge) return mk(nodes.Make<SetCmp>(Coerce(a, st, at), Coerce(b, st, at), o), bt.tBoolean);
    FailAt(at, "Type mismatch");
  }
  // References and procedural values can be tested for equality only; an ordering such as <
  // matches no later case and ends as a type mismatch.
  if (cmp && (ka == TK::Intf || ka == TK::Class || ka == TK::Nil || ka == TK::Proc) &&
      (kb == TK::Intf || kb == TK::Class || kb == TK::Nil || kb == TK::Proc) && (o == Op::Eq || o == Op::Ne))
    return mk(nodes.Make<PtrCmp>(a, b, o == Op::Eq), bt.tBoolean);
  if (cmp && ka == kb && (ka == TK::Bool || ka == TK::Char || ka == TK::Enum)) {
    // Two distinct enum types still compare if their lists of names are equal.
    if (ka == TK::Enum && a->t != b->t && !(a->t->enumNames == b->t->enumNames)) FailAt(at, "Type mismatch");
    switch (o) {
      case Op::Eq: return mk(nodes.Make<IntCmp<Op::Eq>>(a, b, false), bt.tBoolean);
      case Op::Ne: return mk(nodes.Make<IntCmp<Op::Ne>>(a, b, false), bt.tBoolean);
      case Op::Lt: return mk(nodes.Make<IntCmp<Op::Lt>>(a, b, false), bt.tBoolean);
      case Op::Gt: return mk(nodes.Make<IntCmp<Op::Gt>>(a, b, false), bt.tBoolean);
      case Op::Le: return mk(nodes.Make<IntCmp<Op::Le>>(a, b, false), bt.tBoolean);
      default: return mk(nodes.Make<IntCmp<Op::Ge>>(a, b, false), bt.tBoolean);
    }
  }
  if (ka == TK::Bool && kb == TK::Bool) {
    if (o == Op::And || o == Op::Or) return mk(nodes.Make<BoolAndOr>(a, b, o == Op::And), bt.tBoolean);
    if (o == Op::Xor) return mk(nodes.Make<BoolXor>(a, b), bt.tBoolean);
    FailAt(at, "Type mismatch");
  }
  // "/" is left out so that it reaches the Double case: 7 / 2 gives 3.5, while 7 div 2 stays here
  // and gives 3.
  if (ka == TK::Int && kb == TK::Int && o != Op::FDiv) {
    uint8_t w;
    Type* rt = NumericResult(a->t, b->t, w);
    if (cmp) {
      // Only QWord needs an unsigned comparison. Smaller unsigned values fit in the signed 64 bits
      // that evalInt returns, so they already order correctly.
      bool uns = w == 3;
      switch (o) {
        case Op::Eq: return mk(nodes.Make<IntCmp<Op::Eq>>(a, b, uns), bt.tBoolean);
        case Op::Ne: return mk(nodes.Make<IntCmp<Op::Ne>>(a, b, uns), bt.tBoolean);
        case Op::Lt: return mk(nodes.Make<IntCmp<Op::Lt>>(a, b, uns), bt.tBoolean);
        case Op::Gt: return mk(nodes.Make<IntCmp<Op::Gt>>(a, b, uns), bt.tBoolean);
        case Op::Le: return mk(nodes.Make<IntCmp<Op::Le>>(a, b, uns), bt.tBoolean);
        default: return mk(nodes.Make<IntCmp<Op::Ge>>(a, b, uns), bt.tBoolean);
      }
    }
    switch (o) {
      case Op::Add: return mk(nodes.Make<IntBin<Op::Add>>(a, b, w), rt);
      case Op::Sub: return mk(nodes.Make<IntBin<Op::Sub>>(a, b, w), rt);
      case Op::Mul: return mk(nodes.Make<IntBin<Op::Mul>>(a, b, w), rt);
      case Op::Div: return mk(nodes.Make<IntBin<Op::Div>>(a, b, w), rt);
      case Op::Mod: return mk(nodes.Make<IntBin<Op::Mod>>(a, b, w), rt);
      case Op::And: return mk(nodes.Make<IntBin<Op::And>>(a, b, w), rt);
      case Op::Or: return mk(nodes.Make<IntBin<Op::Or>>(a, b, w), rt);
      case Op::Xor: return mk(nodes.Make<IntBin<Op::Xor>>(a, b, w), rt);
      case Op::Shl: return mk(nodes.Make<IntBin<Op::Shl>>(a, b, w), rt);
      // Comparisons have returned above and "/" was excluded, so shr is what remains for the
      // default.
      default: return mk(nodes.Make<IntBin<Op::Shr>>(a, b, w), rt);
    }
  }
  if ((ka == TK::Int || ka == TK::Float) && (kb == TK::Int || kb == TK::Float) &&
      (o == Op::Add || o == Op::Sub || o == Op::Mul || o == Op::FDiv || cmp)) {
    // Mixed or floating operands are both converted to Double first. div, mod, shifts and the
    // logical operators are not in the condition, so on a float they fail as a type mismatch.
    a = Coerce(a, bt.tDouble, at);
    b = Coerce(b, bt.tDouble, at);
    switch (o) {
      case Op::Add: return mk(nodes.Make<FloatBin<Op::Add>>(a, b), bt.tDouble);
      case Op::Sub: return mk(nodes.Make<FloatBin<Op::Sub>>(a, b), bt.tDouble);
      case Op::Mul: return mk(nodes.Make<FloatBin<Op::Mul>>(a, b), bt.tDouble);
      case Op::FDiv: return mk(nodes.Make<FloatBin<Op::FDiv>>(a, b), bt.tDouble);
      case Op::Eq: return mk(nodes.Make<FloatCmp<Op::Eq>>(a, b), bt.tBoolean);
      case Op::Ne: return mk(nodes.Make<FloatCmp<Op::Ne>>(a, b), bt.tBoolean);
      case Op::Lt: return mk(nodes.Make<FloatCmp<Op::Lt>>(a, b), bt.tBoolean);
      case Op::Gt: return mk(nodes.Make<FloatCmp<Op::Gt>>(a, b), bt.tBoolean);
      case Op::Le: return mk(nodes.Make<FloatCmp<Op::Le>>(a, b), bt.tBoolean);
      default: return mk(nodes.Make<FloatCmp<Op::Ge>>(a, b), bt.tBoolean);
    }
  }
  FailAt(at, "Type mismatch");
}

}  // namespace skarvel::script
