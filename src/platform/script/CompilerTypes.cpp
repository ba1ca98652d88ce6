// The script compiler's types: type expressions (enumerations, records,
// arrays, sets, procedural types, strings, subranges), script classes with
// their fields, methods and properties, and the conversions between types.
#include "platform/script/CompilerNodes.h"

namespace skarvel::script {

namespace {

// Turns type declarations into Type objects and builds the expression nodes that reach class
// members or convert values. ParseType recurses for element, base and result types; record and
// class bodies both add their fields through Fields, and ClassBody also fills the method and
// property lists that ScriptMember and Inherited search later. Coerce makes implicit conversions:
// it hands back the operand where its stored form already fits, otherwise puts a conversion node
// around it, and folds constants at once. TypeCast adds the explicit casts and leaves the rest to
// Coerce. The node here cuts a text to a string[N] limit and is inserted by Coerce.
struct CutStr final : Expr {
  Expr* x;
  size_t max;
  CutStr(Expr* v, size_t m) : x(v), max(m) {}
  Value eval(Exec& e) override {
    Value v = x->eval(e);
    if (v.S().size() <= max) return v;
    return Value::Str(v.S().substr(0, max));
  }
};

}  // namespace

// Named types, plain string and array of const come back as the existing shared Type, so a caller
// must not alter the result in place. Enumerations, records, arrays and subranges get a new arena
// object, so two declarations with the same text are still different pointers.
Type* Parser::ParseType() {
  DepthGuard g(*this);
  Token t = Cur();
  if (Accept("(")) {
    auto* ty = arena.NewType(TK::Enum);
    ty->bytes = 1;
    ty->sign = false;
    std::string display = "(";
    int64_t n = 0;
    do {
      Token nt = Cur();
      std::string name = Ident();
      Sym s;
      s.k = Sym::Const;
      s.t = ty;
      // Ordinals count from 0, so (Red, Green, Blue) declares the constants 0, 1 and 2 and ends
      // with hi = 2. The names go into the current scope as ordinary constants, not into the type
      // alone.
      s.v = Value::Int(n++);
      DeclareSym(name, std::move(s), nt);
      ty->enumNames.push_back(nt.orig);
      // n has already been advanced for this name, so the separator is first added before the
      // second one.
      if (n > 1) display += ", ";
      display += nt.orig;
    } while (Accept(","));
    Expect(")");
    ty->name = display + ")";
    ty->lo = 0;
    ty->hi = n - 1;
    return ty;
  }
  if (Accept("record")) {
    auto* ty = arena.NewType(TK::Rec);
    // Fields returns false when no semicolon follows a group, which is how the last group before
    // "end" may leave it out.
    while (!Is("end"))
      if (!Fields(ty)) break;
    Expect("end");
    return ty;
  }
  if (Accept("array")) {
    if (Accept("[")) {
      struct Dim {
        int64_t lo, hi;
        Type* ix;  // enumeration, character or boolean index type
      };
      std::vector<Dim> dims;
      do {
        Token bt0 = Cur();
        int64_t lo, hi;
        Type* ix = nullptr;
        const Sym* s = Cur().kind == Tok::Ident ? Lookup(Cur().text) : nullptr;
        // The look at the next token separates a whole type used as an index, as in array
        // [Boolean], from an expression that merely begins with a type name, such as a cast in a
        // low bound.
        if (s && s->k == Sym::TypeS && (Peek().Is("]") || Peek().Is(","))) {
          ++pos;
          if (!s->t->IsOrdinal()) FailAt(bt0, "Ordinal type required");
          lo = s->t->lo;
          hi = s->t->hi;
          if (s->t->k == TK::Int && lo == 0 && hi == 0 && s->t->bytes <= 2) {
            // The range follows from the width: a signed type of 1 byte gives -(1 << 7) = -128 to
            // 127, an unsigned one of 2 bytes gives 0 to (1 << 16) - 1 = 65535.
            lo = s->t->sign ? -(int64_t(1) << (8 * s->t->bytes - 1)) : 0;
            hi = s->t->sign ? (int64_t(1) << (8 * s->t->bytes - 1)) - 1 : (int64_t(1) << (8 * s->t->bytes)) - 1;
          }
          ix = s->t->k == TK::Int ? nullptr : s->t;
        } else {
          Expr* a = Expression();
          Expect("..");
          Token ht = Cur();
          Expr* b = Expression();
          if (!a->t->IsOrdinal() || !b->t->IsOrdinal()) FailAt(bt0, "Ordinal type required");
          // Both bounds must be of the same kind, so 'a'..5 is refused although both sides are
          // ordinal.
          if (a->t->k != b->t->k) FailAt(ht, "Type mismatch");
          lo = ConstValue(a, bt0).i;
          hi = ConstValue(b, ht).i;
          // A null index type stands for integer indexes; other kinds are kept so that the array
          // remembers what it is indexed by.
          ix = a->t->k == TK::Int ? nullptr : a->t;
        }
        if (hi < lo) FailAt(bt0, "Low bound exceeds high bound");
        if (hi - lo >= kMaxStaticElements || hi - lo < 0) FailAt(bt0, "Array too large");
        dims.push_back({lo, hi, ix});
      } while (Accept(","));
      Expect("]");
      Expect("of");
      Type* el = ParseType();
      int64_t total = 1;
      // Dimensions are wrapped from the last to the first, so the first becomes the outermost
      // type. For array [1..2, 0..4] of T the loop builds 0..4 of T (total 5), then 1..2 of that
      // (total 10). Both factors are at most kMaxStaticElements before each multiplication,
      // because the dimension was checked above and the running total in the previous turn.
      for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        total *= it->hi - it->lo + 1;
        if (total > kMaxStaticElements) FailAt(t, "Array too large");
        auto* a = arena.NewType(TK::SArr);
        a->lo = it->lo;
        a->hi = it->hi;
        a->ixType = it->ix;
        a->elem = el;
        a->name = "array [" + std::to_string(a->lo) + ".." + std::to_string(a->hi) + "] of " + el->name;
        el = a;
      }
      // The total above counts just the dimensions written here. If the element type is itself a
      // static array, its elements multiply in too: array [1..10] of a named 1..100 array has
      // 1000. The walk ends at the first element type that is not a static array.
      if (el->elem->k == TK::SArr || el->elem->k == TK::Rec) {
        int64_t n = 1;
        for (Type* x = el; x; x = x->elem) {
          if (x->k == TK::SArr) n *= (x->hi - x->lo + 1);
          if (n > kMaxStaticElements) FailAt(t, "Array too large");
          if (x->k != TK::SArr) break;
        }
      }
      return el;
    }
    Expect("of");
    if (Accept("const")) return bt.tConstArr;
    auto* a = arena.NewType(TK::DArr);
    a->elem = ParseType();
    a->name = "array of " + a->elem->name;
    return a;
  }
  if (Accept("set")) {
    Expect("of");
    Token et = Cur();
    Type* base = ParseType();
    if (!base->IsOrdinal()) FailAt(et, "Ordinal type required");
    if (base->k == TK::Int && (base->lo < 0 || base->hi > 255) && base->bytes != 1) FailAt(et, "Sets may have at most 256 elements");
    return SetOf(base);
  }
  if (Is("procedure") || Is("function")) {
    bool fn = Is("function");
    ++pos;
    auto* ty = arena.NewType(TK::Proc, fn ? "function" : "procedure");
    // The parameter list is optional; without it the signature keeps an empty list.
    if (Is("(")) Params(ty->sig);
    if (fn) {
      Expect(":");
      ty->sig.result = ParseType();
    }
    // "of object" is accepted but not recorded, so a method type and a plain procedural type with
    // the same signature look alike to Coerce.
    if (Accept("of")) Expect("object");
    return ty;
  }
  if (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
    if (Cur().text == "string") {
      ++pos;
      if (Accept("[")) {
        // string[N]: a string of at most N characters, longer texts cut on assignment
        Token nt = Cur();
        Expr* n = Expression();
        Expect("]");
        int64_t len = ConstValue(n, nt).i;
        if (n->t->k != TK::Int || len < 1 || len > 255) FailAt(nt, "String length must be 1 to 255");
        auto* ty = arena.NewType(TK::Str, "string[" + std::to_string(len) + "]");
        // For strings hi is the length limit, and 0 means no limit. Coerce relies on this to
        // decide whether a value must be cut.
        ty->hi = len;
        return ty;
      }
      return bt.tString;
    }
    const Sym* s = Lookup(Cur().text);
    if (s && s->k == Sym::TypeS) {
      ++pos;
      return s->t;
    }
    // A constant's name is let through here, because it can be the low bound of a subrange such as
    // First..Last.
    if (!s || s->k != Sym::Const) Fail("Unknown type '" + Cur().orig + "'");
  }
  if (Cur().kind == Tok::Ident || Cur().kind == Tok::Int || Cur().kind == Tok::Str || Is("-")) {
    // subrange
    Expr* a = Simple();
    Expect("..");
    Token ht = Cur();
    Expr* b = Simple();
    int64_t lo = ConstValue(a, t).i, hi = ConstValue(b, ht).i;
    if (!a->t->IsOrdinal() || hi < lo) FailAt(t, "Invalid subrange");
    auto* ty = arena.NewType(a->t->k == TK::Int ? TK::Int : a->t->k, std::to_string(lo) + ".." + std::to_string(hi));
    // The copy also brings the enumeration's name and its enumNames, replacing the name set above.
    // Coerce compares enumNames, which keeps the subrange compatible with its base type. The
    // bounds must be set after the copy or they would be overwritten.
    if (a->t->k == TK::Enum) *ty = *a->t;
    ty->lo = lo;
    ty->hi = hi;
    // An integer subrange takes the narrowest storage that holds both bounds: 0..200 fits 1
    // unsigned byte, while -1..200 fits neither 1-byte form and becomes 2 signed bytes.
    if (ty->k == TK::Int) {
      ty->sign = lo < 0;
      ty->bytes = (lo >= 0 && hi <= 255) ? 1 : (lo >= -128 && hi <= 127) ? 1 : (lo >= 0 && hi <= 65535) ? 2 : (lo >= -32768 && hi <= 32767) ? 2 : (lo >= INT32_MIN && hi <= UINT32_MAX) ? 4 : 8;
      if (ty->bytes == 4 && hi > INT32_MAX) ty->sign = false;
    }
    return ty;
  }
  Fail(AtEnd() ? "Unexpected end of file" : "Type expected");
}

// The caller must have set ty->parent already: a heading without parentheses keeps that value, and
// it is dereferenced right after the heading.
void Parser::ClassBody(Type* ty) {
  if (Accept("(")) {
    Token pt = Cur();
    const Sym* ps = Lookup(Ident());
    if (!ps || ps->k != Sym::TypeS || ps->t->k != TK::Class) FailAt(pt, "Class type expected");
    ty->parent = ps->t;
    Expect(")");
  }
  // Equal positions let a field index compiled into a parent's method work on objects of the
  // descendant too. A parent that the script did not declare contributes no fields.
  if (ty->parent->scriptClass) ty->fields = ty->parent->fields;  // inherited fields first, at the same places
  ty->isException = ty->parent->isException;
  while (!Is("end")) {
    if (AtEnd()) Fail("Unexpected end of file");
    // Visibility words are read and dropped; members are not marked with them.
    if (Accept("private") || Accept("protected") || Accept("public") || Accept("published") || Accept("strict")) continue;
    if (Is("procedure") || Is("function") || Is("constructor") || Is("destructor")) {
      const bool fn = Is("function"), ctor = Is("constructor");
      ++pos;
      Method m;
      Token nt = Header(fn, m.sig);
      m.name = nt.text;
      m.display = nt.orig;
      m.ctor = ctor;
      m.line = nt.line;
      m.col = nt.col;
      m.file = nt.file;
      Expect(";");
      // Directives may come in any number and order, each closed by its own semicolon. "overload"
      // and "reintroduce" are accepted without effect.
      for (;;) {
        if (Accept("virtual") || Accept("override") || Accept("dynamic")) m.isVirtual = true;
        else if (Accept("abstract")) m.isAbstract = true;
        else if (Accept("overload") || Accept("reintroduce")) {
        } else break;
        Expect(";");
      }
      // Only the class's own methods are compared, so a method may carry the name of an inherited
      // one, as overriding requires.
      for (auto& other : ty->methods)
        if (other.name == m.name) FailAt(nt, "Duplicate identifier '" + nt.orig + "'");
      // Call nodes keep the Method pointer that FindMethod returned. Growing this vector can move
      // its elements, so the method list must be complete before code that calls these methods is
      // parsed.
      ty->methods.push_back(std::move(m));
      continue;
    }
    if (Accept("property")) {
      Token nt = Cur();
      Property p;
      p.name = Ident();
      Expect(":");
      p.t = ParseType();
      // A field wins over a method of the same name. Own members must be declared above the
      // property, since the lookup sees just what has been added so far; inherited script fields
      // are found because they were copied in first.
      auto accessor = [&](int& oField, std::string& oMethod) {
        Token at = Cur();
        std::string n = Ident();
        int idx = ty->FieldIndex(n);
        if (idx >= 0) oField = idx;
        else if (ty->FindMethod(n)) oMethod = n;
        else FailAt(at, "Unknown identifier '" + at.orig + "'");
      };
      if (Accept("read")) accessor(p.readField, p.readMethod);
      if (Accept("write")) {
        accessor(p.writeField, p.writeMethod);
        p.canWrite = true;
      }
      Expect(";");
      (void)nt;
      ty->props.push_back(std::move(p));
      continue;
    }
    if (!Fields(ty)) break;
  }
  Expect("end");
}

// Reads one group such as "a, b: Integer". The names are collected first because their type comes
// last. The result tells whether a semicolon followed, and both callers stop reading members when
// it did not.
bool Parser::Fields(Type* ty) {
  std::vector<Token> names{Cur()};
  Ident();
  while (Accept(",")) {
    names.push_back(Cur());
    Ident();
  }
  Expect(":");
  Type* ft = ParseType();
  for (auto& n : names) {
    // Each field is added before the next name is checked, so "a, a: Integer" fails on the second
    // a. In a script class the check also covers the inherited fields already copied in.
    if (ty->FieldIndex(n.text) >= 0) FailAt(n, "Duplicate identifier '" + n.orig + "'");
    ty->fields.push_back({n.text, n.orig, ft});
  }
  return Accept(";");
}

// Searches fields, then the special case of Free, then properties, then methods. The result is
// null when the name belongs to no script member, and the caller then has to resolve it otherwise.
Expr* Parser::ScriptMember(Expr* obj, Type* ot, const Token& nt) {
  int idx = ot->FieldIndex(nt.text);
  if (idx >= 0) {
    auto* f = nodes.Make<ObjField>(obj, idx);
    f->t = ot->fields[static_cast<size_t>(idx)].t;
    Tall(f, {obj});
    return f;
  }
  auto call = [&](const Method* m, std::vector<ArgSpec> args) {
    auto* c = nodes.Make<CallScriptMethod>();
    c->obj = obj;
    c->m = m;
    c->args = std::move(args);
    c->dispatch = m->isVirtual;
    c->t = m->sig.result ? m->sig.result : bt.tVoid;
    // The height is one more than the taller of the object expression and the arguments, so that
    // both subtrees count.
    c->height = std::max(ArgsHeight(c->args), obj->height) + 1;
    Tall(c, {});
    return c;
  };
  if (nt.text == "free") {
    // Free runs the destructor a script class declares
    if (const Method* d = ot->FindMethod("destroy"); d && !d->impl) {
      if (Accept("(")) Expect(")");
      auto* c = call(d, {});
      c->nilOk = true;
      // Set even if the destructor was not declared virtual, unlike other calls, which follow
      // isVirtual.
      c->dispatch = true;
      return c;
    }
  }
  // A property that names no accessor at all is passed over. One that can only be written still
  // gets a node, whose read part stays unset.
  if (const Property* p = ot->FindProp(nt.text); p && (p->readField >= 0 || !p->readMethod.empty() || p->canWrite)) {
    auto* x = nodes.Make<ScriptPropExpr>();
    x->obj = obj;
    x->prop = p;
    x->t = p->t;
    if (p->readField >= 0) {
      auto* f = nodes.Make<ObjField>(obj, p->readField);
      f->t = p->t;
      x->read = f;
    } else if (!p->readMethod.empty()) {
      x->read = call(ot->FindMethod(p->readMethod), {});
    }
    return x;
  }
  // Methods with a native implementation are left to the caller, since the node built here is for
  // methods with a script body.
  if (const Method* m = ot->FindMethod(nt.text); m && !m->impl) {
    auto args = Args(m->sig, m->display, Is("("));
    return call(m, std::move(args));
  }
  return nullptr;  // inherited from a native class: the native way
}

// A null result means there is nothing to execute: no ancestor has the method, or it is a native
// constructor or destructor.
Stmt* Parser::Inherited(const Token& t) {
  const FuncCtx* c = fctx;
  while (c && !c->methodClass) c = c->outer;
  if (!c) FailAt(t, "'INHERITED' outside a method");
  Type* parent = c->methodClass->parent;
  // Self is the first parameter of a script method, hence slot 0.
  auto* self = nodes.Make<LocalVar>(0);
  self->t = c->methodClass;
  std::string name = c->method->name;
  bool explicitName = Cur().kind == Tok::Ident && !kReserved.count(Cur().text);
  Token nt = Cur();
  if (explicitName) name = Ident();
  const Method* m = parent ? parent->FindMethod(name) : nullptr;
  std::vector<ArgSpec> args;
  if (!m || m->impl) {
    // TObject's constructor and destructor do nothing; a native ancestor's method is called the native way
    if (explicitName && Is("(")) Args(m ? m->sig : Sig{}, name, true);
    if (!m || m->ctor || name == "destroy") return nullptr;
    auto* cm = nodes.Make<CallMethod>(self, m, std::vector<ArgSpec>{});
    cm->t = bt.tVoid;
    return At(nodes.Make<ExprStmt>(cm), t);
  }
  if (explicitName) {
    args = Args(m->sig, m->display, Is("("));
  } else {
    // the same arguments the current method got
    for (size_t i = 0; i < c->method->sig.params.size() && i < m->sig.params.size(); ++i) {
      auto& p = c->method->sig.params[i];
      const Sym* ps = Lookup(p.name);
      Expr* x;
      // A by-reference parameter's slot does not hold the value itself, so it is read through
      // RefParam instead of LocalVar.
      if (ps->byRef) x = nodes.Make<RefParam>(ps->slot);
      else x = nodes.Make<LocalVar>(ps->slot);
      x->t = p.t;
      args.push_back({x, m->sig.params[i].mode, m->sig.params[i].t});
    }
  }
  auto* call = nodes.Make<CallScriptMethod>();
  call->obj = self;
  call->m = m;
  call->args = std::move(args);
  // The call must go straight to the ancestor's method. Choosing by the object's class would find
  // the overriding method again and recurse without end.
  call->dispatch = false;
  call->t = m->sig.result ? m->sig.result : bt.tVoid;
  (void)nt;
  return At(nodes.Make<ExprStmt>(call), t);
}

// The result may be x itself with its own type still in t, for example when a Byte variable goes
// to an Integer, so callers must not expect t to equal the target. Failures are reported at the
// given token.
Expr* Parser::Coerce(Expr* x, Type* to, const Token& at) {
  Type* from = x->t;
  if (from == to) return x;
  auto wrap = [&](Expr* n) -> Expr* {
    n->t = to;
    Tall(n, {x});
    // A constant operand is converted now by running the new node in an empty Exec. A script
    // exception raised there becomes a compile error at the operand instead of one at run time.
    if (x->isConst) {
      Exec ex;
      try {
        return Const(n->eval(ex), to);
      } catch (ScriptThrow& s) {
        FailAt(at, Utf16To8(s.exc->message));
      }
    }
    return n;
  };
  auto mismatch = [&]() -> Expr* {
    FailAt(at, "Type mismatch");
  };
  if (from->k == TK::Void) FailAt(at, "Procedure has no result");
  // No cut is needed when the source limit is no larger than the target's: string[10] goes into
  // string[20] unchanged, the reverse is cut. Other sources are first converted to plain string,
  // and that inner call does not come back here because plain string has no limit.
  if (to->k == TK::Str && to->hi > 0 && !(from->k == TK::Str && from->hi > 0 && from->hi <= to->hi)) {
    Expr* whole = Coerce(x, bt.tString, at);
    auto* n = nodes.Make<CutStr>(whole, static_cast<size_t>(to->hi));
    n->t = to;
    Tall(n, {whole});
    if (whole->isConst) {
      Exec ex;
      return Const(n->eval(ex), to);
    }
    return n;
  }
  // What a variant holds is known only at run time, so any of these target kinds is accepted here
  // and the check is left to the conversion node.
  if (from->k == TK::Variant && to->k != TK::Variant) {
    switch (to->k) {
      case TK::Int: case TK::Enum: case TK::Char: case TK::Bool: case TK::Float: case TK::Str: case TK::AStr:
      case TK::Intf:
        return wrap(nodes.Make<FromVariantConv>(x));
      default: return mismatch();
    }
  }
  switch (to->k) {
    case TK::Int:
      if (from->k != TK::Int) return mismatch();
      // No wrapping is needed for an 8-byte target, an identical format, or a wider target that
      // can hold the source's sign. Word to Integer passes; ShortInt to Word does not, because a
      // negative value has no place in an unsigned type.
      if (to->bytes == 8 || (to->bytes == from->bytes && to->sign == from->sign) || (to->bytes > from->bytes && (to->sign || !from->sign))) {
        if (x->isConst) return Const(x->cval, to);
        return x;
      }
      return wrap(nodes.Make<WrapInt>(x));
    case TK::Float:
      if (from->k == TK::Int) {
        if (x->isConst) {
          // Unsigned 64-bit values sit in a signed field. The highest one is stored as -1 and
          // would become -1.0 without the cast to uint64_t.
          double d = !from->sign && from->bytes == 8 ? static_cast<double>(static_cast<uint64_t>(x->cval.i)) : static_cast<double>(x->cval.i);
          return Const(Value::Float(to->single ? static_cast<float>(d) : d), to);
        }
        // The integer becomes a double first and is narrowed in a second node, so the inner node
        // must carry the double type rather than the target.
        Expr* n = nodes.Make<IntToFloat>(x, !from->sign && from->bytes == 8);
        n->t = bt.tDouble;
        Tall(n, {x});
        if (to->single) {
          n = nodes.Make<ToSingle>(n);
          n->t = to;
        }
        return n;
      }
      if (from->k != TK::Float) return mismatch();
      if (to->single && !from->single) return wrap(nodes.Make<ToSingle>(x));
      return x;
    case TK::Bool:
      if (from->k != TK::Bool) return mismatch();
      return x;
    case TK::Char:
      if (from->k == TK::Char) return x;
      // Only a constant string of exactly one character can serve as a character: 'A' becomes 65.
      // A string variable is refused whatever its length.
      if (from->k == TK::Str && x->isConst && x->cval.S().size() == 1) return Const(Value::Int(x->cval.S()[0]), to);
      return mismatch();
    case TK::Enum:
      // Equal name lists make an enumeration and its subranges interchangeable, since ParseType
      // copies the list into each subrange.
      if (from->k == TK::Enum && (from == to || from->enumNames == to->enumNames)) return x;
      return mismatch();
    case TK::Str:
      if (from->k == TK::Str) return x;
      if (from->k == TK::Char) return wrap(nodes.Make<CharToStr>(x, false));
      if (from->k == TK::AStr) return wrap(nodes.Make<AnsiToStr>(x));
      return mismatch();
    case TK::AStr:
      if (from->k == TK::AStr) return x;
      if (from->k == TK::Char) return wrap(nodes.Make<CharToStr>(x, true));
      if (from->k == TK::Str) return wrap(nodes.Make<StrToAnsi>(x));
      return mismatch();
    case TK::Variant:
      switch (from->k) {
        case TK::Int: case TK::Enum: case TK::Char: case TK::Bool: case TK::Float: case TK::Str: case TK::AStr:
        case TK::Intf: case TK::Class:
          return wrap(nodes.Make<ToVariantConv>(x, from));
        case TK::Nil: return Const(Value(), to);
        default: return mismatch();
      }
    case TK::Rec:
      if (from == to || (from->k == TK::Rec && from->name == to->name && from->fields.size() == to->fields.size())) return x;
      return mismatch();
    case TK::SArr:
      if (SameStructure(from, to)) return x;
      return mismatch();
    case TK::DArr: case TK::OpenArr: case TK::ConstArr: {
      if (from->k == TK::Nil && to->k == TK::DArr) return Const(DefaultValue(to), to);
      if ((from->k == TK::DArr || from->k == TK::OpenArr || (from->k == TK::SArr && to->k == TK::OpenArr)) &&
          (to->k == TK::ConstArr ? from->elem->k == TK::Variant : SameStructure(from->elem, to->elem))) {
        // open-array parameters index from zero over the same elements
        return x;
      }
      // A bracketed list is parsed as a set literal, with isGuid marking a type not yet settled.
      // When an array is wanted, its items are moved to an array constructor and each is converted
      // to the element type.
      if (auto* s = dynamic_cast<SetCtor*>(x); s && from->isGuid) {
        auto* a = nodes.Make<ArrayCtor>();
        for (auto& [lo, hi] : s->items) {
          // A second bound means a range such as 1..3, which has no meaning as an array item.
          if (hi) FailAt(at, "Type mismatch");
          Expr* item = lo;
          if (to->k == TK::ConstArr) {
            if (item->t->k == TK::Set || item->t->k == TK::Rec || item->t->k == TK::SArr || item->t->k == TK::DArr)
              FailAt(at, "Type mismatch");
            item = Coerce(item, bt.tVariant, at);
          } else {
            item = Coerce(item, to->elem, at);
          }
          a->items.push_back(item);
        }
        a->t = to;
        return a;
      }
      return mismatch();
    }
    case TK::Set:
      if (from->k != TK::Set) return mismatch();
      if (from->isGuid) {
        // untyped literal: check its elements against the base type
        if (from->elem && to->elem && from->elem->k != to->elem->k && !(from->elem->k == TK::Int && to->elem->k == TK::Int))
          return mismatch();
        // A literal without an element type is acceptable only when it is empty.
        if (!from->elem && !static_cast<SetCtor*>(x)->items.empty()) return mismatch();
        Expr* n = x;
        if (x->isConst) return Const(x->cval, to);
        auto* s = dynamic_cast<SetCtor*>(x);
        bool allConst = s != nullptr;
        // hi is null for a single element, so only real ranges have a second bound to test. If all
        // bounds are constant the set is evaluated below, and an exception from it becomes a
        // compile error.
        if (s)
          for (auto& [lo, hi] : s->items) allConst = allConst && lo->isConst && (!hi || hi->isConst);
        if (allConst) {
          Exec ex;
          try {
            return Const(s->eval(ex), to);
          } catch (ScriptThrow& e) {
            FailAt(at, Utf16To8(e.exc->message));
          }
        }
        return n;
      }
      if (SameStructure(from, to) || (from->elem == to->elem)) return x;
      return mismatch();
    case TK::Intf:
      if (from->k == TK::Nil) return Const(DefaultValue(to), to);
      // Any interface may be passed where IUnknown or IInterface is expected, even if its parent
      // chain does not include that type.
      if (from->k == TK::Intf && (from->DescendsFrom(to) || to == bt.tIUnknown || to->name == "IInterface")) return x;
      return mismatch();
    case TK::Class:
      if (from->k == TK::Nil) return Const(DefaultValue(to), to);
      if (from->k == TK::Class && from->DescendsFrom(to)) return x;
      return mismatch();
    case TK::Proc:
      if (from->k == TK::Nil) return Const(DefaultValue(to), to);
      if (from->k == TK::Proc) {
        // Signatures match on parameter count, parameter types, the presence and type of a result,
        // and whether each parameter is passed by reference. Value and const parameters count as
        // equal, and so do var and out; names and defaults are ignored.
        auto& a = from->sig;
        auto& b = to->sig;
        bool ok = a.params.size() == b.params.size() && (a.result == nullptr) == (b.result == nullptr) &&
                  (!a.result || SameStructure(a.result, b.result));
        for (size_t i = 0; ok && i < a.params.size(); ++i)
          ok = SameStructure(a.params[i].t, b.params[i].t) && ((a.params[i].mode == PMode::Var || a.params[i].mode == PMode::Out) == (b.params[i].mode == PMode::Var || b.params[i].mode == PMode::Out));
        if (ok) return x;
      }
      return mismatch();
    default: return mismatch();
  }
}

Expr* Parser::TypeCast(Type* to, Expr* x, const Token& at) {
  Type* from = x->t;
  auto retype = [&]() -> Expr* {
    auto* r = nodes.Make<Retype>(x);
    r->t = to;
    if (x->isConst) {
      Value v = x->cval;
      v.i = Wrap(to, v.i);
      // The value kind has to follow the new type: Boolean has its own kind, while the other
      // ordinal types are all stored as integers.
      v.k = to->k == TK::Bool ? VKind::Bool : VKind::Int;
      return Const(v, to);
    }
    if (to->k == TK::Int && to->bytes < 8) {
      auto* w = nodes.Make<WrapInt>(x);
      w->t = to;
      return w;
    }
    return r;
  };
  // Explicit casts work between any two ordinal kinds, such as Integer(Red) or Char(65), where
  // Coerce would report a mismatch.
  if (to->IsOrdinal() && from->IsOrdinal()) return retype();
  if (to->k == TK::Intf && from->k == TK::Intf) {
    // A cast to an ancestor is settled at compile time. Any other interface cast needs the
    // target's GUID, so a type without one is refused.
    if (from->DescendsFrom(to)) return x;
    if (to->guid.empty()) FailAt(at, "Interface '" + to->name + "' has no GUID");
    auto* c = nodes.Make<IntfCast>(x, to->guid, false);
    c->t = to;
    return c;
  }
  if (to->k == TK::Float && from->k == TK::Float) return Coerce(x, to, at);
  // Whatever is left follows the rules of implicit conversion, so a cast that Coerce does not
  // allow ends in its error.
  return Coerce(x, to, at);
}

}  // namespace skarvel::script
