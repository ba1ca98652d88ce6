#include "platform/script/Compiler.h"

#include "Classes/text/Tools.h"

#include <cstring>

namespace skarvel::script {

namespace {
constexpr int kMaxDepth = 200;
constexpr int kMaxHeight = 1000;
constexpr size_t kMaxErrors = 20;
constexpr int64_t kMaxStaticElements = int64_t(1) << 22;

// ---- intrinsic nodes
struct LengthExpr final : Expr {
  Expr* x;
  TK k;
  LengthExpr(Expr* v, TK kk) : x(v), k(kk) {}
  int64_t evalInt(Exec& e) override {
    Value tmp;
    const Value* p = x->peek(e);
    if (!p) {
      tmp = x->eval(e);
      p = &tmp;
    }
    if (!p->p) return 0;  // nil: the empty string or array
    if (k == TK::Str) return static_cast<int64_t>(static_cast<const StrObj*>(p->p.get())->s.size());
    if (k == TK::AStr) return static_cast<int64_t>(static_cast<const AStrObj*>(p->p.get())->s.size());
    return p->p ? static_cast<int64_t>(p->Agg().v.size()) : 0;
  }
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
};
struct AssignedExpr final : Expr {
  Expr* x;
  explicit AssignedExpr(Expr* v) : x(v) {}
  int64_t evalInt(Exec& e) override { return x->eval(e).p != nullptr; }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct AbsExpr final : Expr {
  Expr* x;
  explicit AbsExpr(Expr* v) : x(v) {}
  int64_t evalInt(Exec& e) override {
    int64_t v = x->evalInt(e);
    return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
  }
  double evalFloat(Exec& e) override { return std::fabs(x->evalFloat(e)); }
  Value eval(Exec& e) override { return t->k == TK::Float ? Value::Float(evalFloat(e)) : Value::Int(evalInt(e)); }
};
struct CopyExpr final : Expr {
  Expr *x, *from, *count;
  TK k;
  Value eval(Exec& e) override {
    Value v = x->eval(e);
    int64_t i = from->evalInt(e), n = count ? count->evalInt(e) : INT64_MAX;
    auto slice = [&](size_t len, size_t& a, size_t& c) {
      int64_t start = k == TK::Str || k == TK::AStr ? i - 1 : i;
      if (start < 0) start = 0;
      if (static_cast<uint64_t>(start) > len) start = static_cast<int64_t>(len);
      int64_t cnt = n < 0 ? 0 : std::min<int64_t>(n, static_cast<int64_t>(len) - start);
      a = static_cast<size_t>(start);
      c = static_cast<size_t>(cnt);
    };
    size_t a, c;
    if (k == TK::Str) {
      slice(v.S().size(), a, c);
      return Value::Str(v.S().substr(a, c));
    }
    if (k == TK::AStr) {
      slice(v.A().size(), a, c);
      return Value::AStr(v.A().substr(a, c));
    }
    Value r;
    r.k = VKind::Agg;
    if (!v.p) return r;
    slice(v.Agg().v.size(), a, c);
    if (!c) return r;
    auto o = std::make_shared<AggObj>();
    o->v.assign(v.Agg().v.begin() + static_cast<ptrdiff_t>(a), v.Agg().v.begin() + static_cast<ptrdiff_t>(a + c));
    r.p = std::move(o);
    return r;
  }
};
struct ExcInfo final : Expr {
  bool cls;
  explicit ExcInfo(bool c) : cls(c) {}
  Value eval(Exec& e) override {
    if (e.handling.empty()) return Value::Str({});
    auto& x = e.handling.back();
    return cls ? Value::Str8(x->className) : Value::Str(x->message);
  }
};
// obj is TClass: the object's class or one of its ancestors.
struct IsClass final : Expr {
  Expr* x;
  Type* cls;
  IsClass(Expr* v, Type* c) : x(v), cls(c) {}
  int64_t evalInt(Exec& e) override {
    Value v = x->eval(e);
    if (!v.p) return 0;
    auto* o = static_cast<TScriptObject*>(v.p.get());
    const Type* t = nullptr;
    if (auto* exc = dynamic_cast<ExcObj*>(o)) t = exc->cls;
    else if (auto* so = dynamic_cast<ScriptObj*>(o)) t = so->cls;
    if (!t && e.rt) t = e.rt->table.FindType(Lower(o->ClassName()));
    return t && t->DescendsFrom(cls);
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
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
// TObject.Create: a plain object, for scripts that only need an identity or a base class.
struct NewObject final : Expr {
  Value eval(Exec&) override { return Value::Obj(std::make_shared<TScriptObject>()); }
};
struct SetInclude final : Stmt {
  Expr *var, *elem;
  bool add;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t x = elem->evalInt(e);
    if (x < 0 || x > 255) RaiseError(e, "ERangeError", "Set element out of range");
    Value* v = var->ref(e);
    auto bits = Bits(*v);
    bits.set(static_cast<size_t>(x), add);
    *v = MakeSet(bits);
  }
};
// Str(X[:Width[:Decimals]], S)
struct StrStmt final : Stmt {
  Expr *x, *width = nullptr, *decimals = nullptr, *dest;
  bool isFloat, ansi;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int w = width ? static_cast<int>(std::clamp<int64_t>(width->evalInt(e), -255, 255)) : 0;
    std::string text;
    if (isFloat) {
      double d = x->evalFloat(e);
      char buf[400];
      if (decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::clamp<int64_t>(decimals->evalInt(e), 0, 60)), d);
      } else {
        // the dialect's scientific form: sign place, one digit, 14 decimals, four exponent digits
        std::snprintf(buf, sizeof buf, "% .14E", d);
        std::string t = buf;
        auto ep = t.find('E');
        if (ep != std::string::npos && std::isdigit(static_cast<unsigned char>(t.back()))) {
          std::string digits = t.substr(ep + 2);
          while (digits.size() < 4) digits.insert(0, "0");
          t = t.substr(0, ep + 2) + digits;
        }
        std::snprintf(buf, sizeof buf, "%s", t.c_str());
      }
      text = buf;
    } else {
      text = std::to_string(x->evalInt(e));
    }
    if (static_cast<int>(text.size()) < w) text.insert(0, static_cast<size_t>(w) - text.size(), ' ');
    *dest->ref(e) = ansi ? Value::AStr(text) : Value::Str8(text);
  }
};
// Val(S, V, Code): Code is 0, or the position of the first character that does not fit.
struct ValStmt final : Stmt {
  Expr *src, *dest, *code;
  Type* vt;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    std::string text = src->eval(e).ToUtf8();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    int64_t bad = 0;
    if (vt->k == TK::Float) {
      const char* begin = text.c_str() + i;
      char* end = nullptr;
      double d = std::strtod(begin, &end);
      if (end == begin || *end) bad = static_cast<int64_t>(end - text.c_str()) + 1;
      else *dest->ref(e) = Value::Float(vt->single ? static_cast<float>(d) : d);
    } else {
      bool neg = false;
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
      int base = 10;
      if (i < text.size() && text[i] == '$') base = 16, ++i;
      unsigned __int128 v = 0;
      size_t digits = 0;
      for (; i < text.size(); ++i, ++digits) {
        int d = HexDigitValue(text[i]);
        if (d < 0 || d >= base) break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > static_cast<unsigned __int128>(UINT64_MAX)) break;
      }
      int64_t r = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(static_cast<uint64_t>(v));
      bool fits = vt->bytes == 8 || Wrap(vt, r) == r;
      if (i < text.size() || digits == 0 || !fits) bad = static_cast<int64_t>(i) + 1;
      else *dest->ref(e) = Value::Int(r);
    }
    Value* c = code->ref(e);
    c->i = Wrap(code->t, bad);
  }
};
// A set keeps one bit for each value of its base type, in the bytes from the
// one that holds the lowest value to the one that holds the highest (a set of
// characters takes the byte characters only).
int64_t SetByteSize(const Type* base) {
  if (!base) return 32;
  int64_t lo = base->lo, hi = base->hi;
  if (base->k == TK::Char && hi > 255) lo = 0, hi = 255;
  if (lo < 0 || hi > 255 || hi < lo || (base->k == TK::Int && base->sign)) return 32;
  return hi / 8 - lo / 8 + 1;
}
int64_t ByteSize(const Type* t) {
  switch (t->k) {
    case TK::Int: return t->bytes;
    case TK::Float: return t->single ? 4 : 8;
    case TK::Char: return 2;
    case TK::Bool: case TK::Enum: return 1;
    case TK::SArr: return (t->hi - t->lo + 1) * ByteSize(t->elem);
    case TK::Rec: {
      int64_t n = 0;
      for (auto& f : t->fields) n += ByteSize(f.t);
      return n;
    }
    case TK::Set: return SetByteSize(t->elem);
    case TK::Variant: return 24;
    case TK::Str: return t->hi > 0 ? t->hi + 1 : 8;
    default: return 8;
  }
}
// An element location of Move and FillChar: a whole array, or an element and the ones after it.
struct ArraySpan {
  Expr* whole = nullptr;  // the array itself
  Expr* index = nullptr;  // first element, null for the whole array
  int64_t lo = 0;
  Type* elem = nullptr;
  Value* Array(Exec& e) const {
    Value* a = whole->ref(e);
    if (!a) RaiseError(e, "EAccessViolation", "Access violation");
    MakeUnique(*a);
    return a;
  }
  size_t First(Exec& e) const { return index ? static_cast<size_t>(std::max<int64_t>(0, index->evalInt(e) - lo)) : 0; }
};
void CheckSpan(Exec& e, const Value& a, size_t first, size_t n) {
  size_t len = a.p ? a.Agg().v.size() : 0;
  if (first > len || n > len - first) RaiseError(e, "ERangeError", "Out of range");
}
struct MoveStmt final : Stmt {
  ArraySpan src, dst;
  Expr* count;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t bytes = count->evalInt(e);
    if (bytes <= 0) return;
    int64_t size = ByteSize(src.elem);
    if (bytes % size) RaiseError(e, "ERangeError", "Move of part of an element");
    size_t n = static_cast<size_t>(bytes / size);
    size_t sf = src.First(e), df = dst.First(e);
    Value* s = src.Array(e);
    CheckSpan(e, *s, sf, n);
    std::vector<Value> tmp(s->Agg().v.begin() + static_cast<ptrdiff_t>(sf), s->Agg().v.begin() + static_cast<ptrdiff_t>(sf + n));
    Value* d = dst.Array(e);
    CheckSpan(e, *d, df, n);
    std::move(tmp.begin(), tmp.end(), d->Agg().v.begin() + static_cast<ptrdiff_t>(df));
  }
};
struct FillCharStmt final : Stmt {
  ArraySpan dst;
  Expr* var;  // for a variable that is no array: only zero-filling it whole
  Expr *count, *fill;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t bytes = count->evalInt(e);
    uint8_t b = static_cast<uint8_t>(fill->evalInt(e));
    if (bytes <= 0) return;
    if (!dst.whole) {
      if (b != 0 || bytes != ByteSize(var->t)) RaiseError(e, "ERangeError", "FillChar of a variable that is no array must clear all of it");
      *var->ref(e) = DefaultValue(var->t);
      return;
    }
    int64_t size = ByteSize(dst.elem);
    if (bytes % size) RaiseError(e, "ERangeError", "FillChar of part of an element");
    size_t n = static_cast<size_t>(bytes / size), first = dst.First(e);
    Value* a = dst.Array(e);
    CheckSpan(e, *a, first, n);
    Value v;
    const Type* t = dst.elem;
    uint64_t pattern = 0;
    for (int64_t k = 0; k < std::min<int64_t>(size, 8); ++k) pattern |= uint64_t(b) << (8 * k);
    switch (t->k) {
      case TK::Int: case TK::Char: case TK::Enum: v = Value::Int(Wrap(t, static_cast<int64_t>(pattern))); break;
      case TK::Bool: v = Value::Bool(b != 0); break;
      case TK::Float: {
        if (t->single) {
          float f;
          uint32_t p32 = static_cast<uint32_t>(pattern);
          std::memcpy(&f, &p32, 4);
          v = Value::Float(f);
        } else {
          double d;
          std::memcpy(&d, &pattern, 8);
          v = Value::Float(d);
        }
        break;
      }
      default:
        if (b != 0) RaiseError(e, "ERangeError", "FillChar of these elements can only clear them");
        v = DefaultValue(t);
    }
    std::fill(a->Agg().v.begin() + static_cast<ptrdiff_t>(first), a->Agg().v.begin() + static_cast<ptrdiff_t>(first + n), v);
  }
};

// ---- script-declared classes
ScriptObj* ScriptObjOf(Exec& e, const Value& v) {
  if (!v.p) RaiseError(e, "EAccessViolation", "Access violation: nil object");
  return static_cast<ScriptObj*>(static_cast<TScriptObject*>(v.p.get()));
}
// obj.Field: objects are shared, so a write changes the object every holder sees
struct ObjField final : Expr {
  Expr* obj;
  int idx;
  ObjField(Expr* o, int i) : obj(o), idx(i) {}
  Value eval(Exec& e) override {
    if (auto* p = obj->peek(e)) return ScriptObjOf(e, *p)->fields[static_cast<size_t>(idx)];
    Value v = obj->eval(e);
    return ScriptObjOf(e, v)->fields[static_cast<size_t>(idx)];
  }
  // only through a variable that holds the object for as long as the location is used
  Value* ref(Exec& e) override {
    auto* p = obj->peek(e);
    return p ? &ScriptObjOf(e, *p)->fields[static_cast<size_t>(idx)] : nullptr;
  }
  const Value* peek(Exec& e) override { return ref(e); }
  bool isLValue() const override { return obj->isLValue(); }
};
struct CallScriptMethod final : Expr {
  Expr* obj;
  const Method* m;
  std::vector<ArgSpec> args;
  bool dispatch;   // virtual: the object's own class decides
  bool nilOk = false;  // Free on nil does nothing
  Value eval(Exec& e) override {
    Value self = obj->eval(e);
    if (!self.p && nilOk) return Value();
    auto* o = ScriptObjOf(e, self);
    Func* f = m->func;
    if (dispatch)
      if (const Method* vm = o->cls->FindMethod(m->name); vm && vm->func) f = vm->func;
    if (!f) RaiseError(e, "EAbstractError", "Abstract method '" + m->display + "' called");
    return InvokeMethod(e, f, self, args);
  }
};
struct NewScriptObj final : Expr {
  Type* cls;
  const Method* ctor = nullptr;
  std::vector<ArgSpec> args;
  Value eval(Exec& e) override {
    auto o = std::make_shared<ScriptObj>();
    o->cls = cls;
    o->fields.reserve(cls->fields.size());
    for (auto& f : cls->fields) o->fields.push_back(DefaultValue(f.t));
    Value v = Value::Obj(std::move(o));
    if (ctor) {
      Func* f = ctor->func;
      if (const Method* vm = cls->FindMethod(ctor->name); vm && vm->func) f = vm->func;
      if (f) InvokeMethod(e, f, v, args);
    }
    return v;
  }
};
// A property of a script class: reads as its field or getter, writes through AssignOrCall.
struct ScriptPropExpr final : Expr {
  Expr* obj;
  Expr* read = nullptr;
  const Property* prop;
  Value eval(Exec& e) override {
    if (!read) RaiseError(e, "Exception", "Property '" + prop->name + "' cannot be read");
    return read->eval(e);
  }
};
struct ClassCast final : Expr {
  Expr* x;
  Type* cls;
  Value eval(Exec& e) override {
    Value v = x->eval(e);
    if (!v.p) return v;
    auto* o = static_cast<TScriptObject*>(v.p.get());
    const Type* t = nullptr;
    if (auto* so = dynamic_cast<ScriptObj*>(o)) t = so->cls;
    else if (auto* exc = dynamic_cast<ExcObj*>(o)) t = exc->cls;
    else if (e.rt) t = e.rt->table.FindType(Lower(o->ClassName()));
    if (!t || !t->DescendsFrom(cls)) RaiseError(e, "EInvalidCast", "Invalid class typecast");
    return v;
  }
};

struct ExcCreate final : Expr {
  std::vector<ArgSpec> args;
  Type* cls;
  Value eval(Exec& e) override {
    auto x = std::make_shared<ExcObj>();
    x->cls = cls;
    x->className = cls->name;
    if (!args.empty()) x->message = args[0].e->eval(e).S();
    return Value::Obj(std::move(x));
  }
};

bool SameStructure(const Type* a, const Type* b) {
  if (a == b) return true;
  if (a->k != b->k) return false;
  switch (a->k) {
    case TK::Int: return a->bytes == b->bytes && a->sign == b->sign;
    case TK::Float: return a->single == b->single;
    case TK::Bool: case TK::Char: case TK::Str: case TK::AStr: case TK::Variant: return true;
    case TK::DArr: case TK::OpenArr: return SameStructure(a->elem, b->elem);
    case TK::SArr: return a->lo == b->lo && a->hi == b->hi && SameStructure(a->elem, b->elem);
    case TK::Set: return SameStructure(a->elem, b->elem) || (a->elem && b->elem && a->elem->k == b->elem->k);
    default: return false;
  }
}
}  // namespace

Parser::Parser(ImportTable& table, Arena& ar, ProgramNodes& n, Scope& g, const Lexed& l,
               std::vector<TScriptMessage>& errs, ScriptImpl* im)
    : tab(table), arena(ar), nodes(n), global(g), lx(l), errors(errs), impl(im), bt(table.bt) {}

Parser::DepthGuard::DepthGuard(Parser& pp) : p(pp) {
  if (++p.depth > kMaxDepth) {
    p.depth = 0;  // let the error unwind without tripping again
    p.Fail("Nesting too deep");
  }
}

bool Parser::AtEnd() const { return Cur().kind == Tok::End; }

void Parser::Fail(const std::string& text) const { FailAt(Cur(), text); }
void Parser::FailAt(const Token& t, const std::string& text) const { throw CompileError{text, t.file, t.line, t.col}; }

void Parser::AddError(const CompileError& e) {
  const std::string& file = lx.files[static_cast<size_t>(e.file)];
  if (!errors.empty() && errors.back().Line == e.line && errors.back().Col == e.col && errors.back().Text == e.text &&
      errors.back().File == file)
    return;
  if (errors.size() < kMaxErrors) errors.push_back({lx.files[static_cast<size_t>(e.file)], e.line, e.col, e.text});
}

bool Parser::Accept(const char* s) {
  if (Is(s)) {
    ++pos;
    return true;
  }
  return false;
}

namespace {
std::string Quoted(const char* s) {
  std::string u;
  for (const char* c = s; *c; ++c) u += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  if (std::isalpha(static_cast<unsigned char>(s[0]))) return "'" + u + "' expected";
  static const std::map<std::string, std::string> names = {
      {";", "Semicolon (';') expected"}, {")", "Closing parenthesis (')') expected"}, {"(", "Opening parenthesis ('(') expected"},
      {":", "Colon (':') expected"}, {"=", "Equal sign ('=') expected"}, {":=", "Assignment (':=') expected"},
      {".", "Period ('.') expected"}, {"]", "Closing bracket (']') expected"}, {",", "Comma (',') expected"}};
  auto it = names.find(s);
  return it != names.end() ? it->second : "'" + u + "' expected";
}
}  // namespace

void Parser::Expect(const char* s) {
  if (!Accept(s)) {
    if (AtEnd()) Fail("Unexpected end of file");
    Fail(Quoted(s));
  }
}

namespace {
const std::set<std::string> kReserved = {
    "and", "array", "as", "begin", "case", "const", "div", "do", "downto", "else", "end", "except", "finally", "for",
    "function", "if", "in", "is", "mod", "nil", "not", "of", "or", "procedure", "program", "raise", "record", "repeat",
    "set", "shl", "shr", "then", "to", "try", "type", "until", "uses", "var", "while", "with", "xor", "out", "forward",
    "constructor", "destructor", "inherited"};
}

std::string Parser::Ident() {
  if (Cur().kind != Tok::Ident || (kReserved.count(Cur().text) && Cur().text != "out" && Cur().text != "forward"))
    Fail(AtEnd() ? "Unexpected end of file" : "Identifier expected");
  return lx.tokens[pos++].text;
}

void Parser::Sync() {
  int guard = 0;
  while (!AtEnd() && !Is(";") && !Is("end") && ++guard < 1000000) ++pos;
  Accept(";");
}

const Sym* Parser::Lookup(const std::string& name, const FuncCtx** where) const {
  for (const FuncCtx* c = fctx; c; c = c->outer)
    if (auto* s = c->scope.Find(name)) {
      if (where) *where = c;
      return s;
    }
  if (where) *where = nullptr;
  if (auto* s = global.Find(name)) return s;
  if (&global != &tab.scope)
    if (auto* s = tab.scope.Find(name)) return s;
  return nullptr;
}

void Parser::DeclareSym(const std::string& name, Sym s, const Token& at) {
  Scope& sc = fctx ? fctx->scope : global;
  if (sc.syms.count(name)) FailAt(at, "Duplicate identifier '" + at.orig + "'");
  sc.syms.emplace(name, std::move(s));
}

int Parser::NewLocal(Type* t) {
  fctx->slotTypes.push_back(t);
  return static_cast<int>(fctx->slotTypes.size()) - 1;
}

Expr* Parser::Const(Value v, Type* t) {
  auto* c = nodes.Make<ConstExpr>();
  c->t = t;
  c->isConst = true;
  c->cval = std::move(v);
  return c;
}

Expr* Parser::Tall(Expr* n, std::initializer_list<const Expr*> kids) {
  int h = 0;
  for (auto* k : kids)
    if (k) h = std::max(h, k->height);
  n->height = std::max(n->height, h + 1);
  if (n->height > kMaxHeight) Fail("Expression too complex");
  return n;
}

int Parser::ArgsHeight(const std::vector<ArgSpec>& args) const {
  int h = 0;
  for (auto& a : args) h = std::max(h, a.e->height);
  return h;
}

Value Parser::ConstValue(Expr* x, const Token& at) {
  if (!x->isConst) FailAt(at, "Constant expression expected");
  return x->cval;
}

Type* Parser::SetOf(Type* base) {
  auto* t = arena.NewType(TK::Set, "set of " + (base ? base->name : std::string("?")));
  t->elem = base;
  return t;
}

// ------------------------------------------------------------ program
void Parser::Program() {
  if (Accept("program")) {
    Ident();
    // "program X(input, output);": the file parameters of the header mean nothing here
    if (Accept("(")) {
      do Ident();
      while (Accept(","));
      Expect(")");
    }
    Expect(";");
  }
  Declarations(true);
  auto* mainF = &arena.funcs.emplace_back();
  mainF->name = "(main)";
  FuncCtx ctx;
  ctx.f = mainF;
  fctx = &ctx;
  Block* body = nullptr;
  if (Accept("begin")) {
    body = StatementList("end");
    try {
      Expect("end");
      Expect(".");
      if (!AtEnd()) Fail("Unexpected text after the end of the program");
    } catch (CompileError& e) {
      AddError(e);
    }
  } else if (!(impl && impl->mainBlockOptional && AtEnd())) {
    try {
      Fail("'BEGIN' expected");
    } catch (CompileError& e) {
      AddError(e);
    }
  }
  mainF->body = body;
  for (auto* t : ctx.slotTypes) mainF->init.push_back(DefaultValue(t));
  mainF->defined = true;
  fctx = nullptr;
  if (impl) impl->mainFunc = mainF;
  for (auto& [name, s] : global.syms)
    if (s.k == Sym::TypeS && s.t->scriptClass)
      for (auto& m : s.t->methods)
        if (!m.func && !m.impl && !m.isAbstract)
          errors.push_back({lx.files[static_cast<size_t>(m.file)], m.line, m.col,
                            "Unsatisfied forward declaration of '" + s.t->name + "." + m.display + "'"});
  for (auto& [name, s] : global.syms)
    if (s.k == Sym::FuncS)
      for (Func* f = s.f; f; f = f->next)
        if (!f->native && !f->defined)
          errors.push_back({lx.files[static_cast<size_t>(f->file)], f->line, f->col,
                            "Unsatisfied forward declaration of '" + f->display + "'"});
}

void Parser::Declarations(bool topLevel) {
  for (;;) {
    size_t start = pos;
    try {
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
        Routine(Is("function"));
      } else {
        return;
      }
    } catch (CompileError& e) {
      AddError(e);
      if (errors.size() >= kMaxErrors) {
        pos = lx.tokens.size() - 1;
        return;
      }
      Sync();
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
      Token vt = Cur();
      Expr* x = Expression();
      s.t = x->t;
      s.v = ConstValue(x, vt);
    }
    DeclareSym(name, std::move(s), t);
    Expect(";");
  }
}

// "(1, 2, 3)" for static arrays, "(X: 1; Y: 2)" for records, else a constant expression.
Value Parser::TypedConst(Type* t) {
  DepthGuard g(*this);
  Token at = Cur();
  if (t->k == TK::SArr && Accept("(")) {
    Value v = DefaultValue(t);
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
  return ConstValue(Coerce(Expression(), t, at), at);
}

void Parser::TypeSection() {
  while (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
    Token t = Cur();
    std::string name = Ident();
    Expect("=");
    if (Is("class") && !Peek().Is("of")) {
      // declared before its body, so that its methods may name it
      ++pos;
      if (Is(";")) Fail("Forward class declarations are not supported");
      auto* cls = arena.NewType(TK::Class, t.orig);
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
    Type* ty = ParseType();
    // a named structured type takes the name; plain aliases keep the original
    if (ty->name.empty() || ty->k == TK::Enum || ty->k == TK::Rec || ty->k == TK::Set || ty->k == TK::Proc ||
        ty->k == TK::SArr || ty->k == TK::DArr)
      if (ty->name.empty() || ty->name.find(' ') != std::string::npos || ty->name[0] == '(') ty->name = t.orig;
    Sym s;
    s.k = Sym::TypeS;
    s.t = ty;
    DeclareSym(name, std::move(s), t);
    Expect(";");
  }
}

void Parser::VarSection(bool topLevel) {
  while (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) {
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
    if (Accept("=")) init = TypedConst(ty);
    for (auto& n : names) {
      Sym s;
      s.k = Sym::Var;
      s.t = ty;
      if (topLevel && !fctx) {
        s.global = true;
        s.slot = static_cast<int>(impl->globalInit.size());
        impl->globalInit.push_back(init);
        impl->globalTypes.push_back(ty);
      } else {
        s.slot = NewLocal(ty);
        if (initialized) FailAt(initTok, "Local variables cannot be initialized");
      }
      DeclareSym(n.text, std::move(s), n);
    }
    Expect(";");
  }
}

void Parser::Params(Sig& sig) {
  Expect("(");
  if (Accept(")")) return;
  for (;;) {
    PMode mode = PMode::Value;
    if (Accept("const")) mode = PMode::Const;
    else if (Accept("var")) mode = PMode::Var;
    else if (Is("out") && Peek().kind == Tok::Ident) {
      ++pos;
      mode = PMode::Out;
    }
    std::vector<std::string> names{Ident()};
    while (Accept(",")) names.push_back(Ident());
    if (!Is(":")) Fail("Untyped parameters are not supported");
    Expect(":");
    Type* t = ParamType();
    bool hasDef = false;
    Value def;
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

Type* Parser::ParamType() {
  if (Is("array") && Peek().Is("of")) {
    pos += 2;
    if (Accept("const")) return bt.tConstArr;
    auto* t = arena.NewType(TK::OpenArr, "array of ?");
    t->elem = ParseType();
    t->name = "array of " + t->elem->name;
    return t;
  }
  return ParseType();
}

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
      s.v = Value::Int(n++);
      DeclareSym(name, std::move(s), nt);
      ty->enumNames.push_back(nt.orig);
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
    while (!Is("end")) {
      std::vector<Token> names{Cur()};
      Ident();
      while (Accept(",")) {
        names.push_back(Cur());
        Ident();
      }
      Expect(":");
      Type* ft = ParseType();
      for (auto& n : names) {
        if (ty->FieldIndex(n.text) >= 0) FailAt(n, "Duplicate identifier '" + n.orig + "'");
        ty->fields.push_back({n.text, n.orig, ft});
      }
      if (!Accept(";")) break;
    }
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
        if (s && s->k == Sym::TypeS && (Peek().Is("]") || Peek().Is(","))) {
          ++pos;
          if (!s->t->IsOrdinal()) FailAt(bt0, "Ordinal type required");
          lo = s->t->lo;
          hi = s->t->hi;
          if (s->t->k == TK::Int && lo == 0 && hi == 0 && s->t->bytes <= 2) {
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
          if (a->t->k != b->t->k) FailAt(ht, "Type mismatch");
          lo = ConstValue(a, bt0).i;
          hi = ConstValue(b, ht).i;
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
    if (Is("(")) Params(ty->sig);
    if (fn) {
      Expect(":");
      ty->sig.result = ParseType();
    }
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
    if (a->t->k == TK::Enum) *ty = *a->t;
    ty->lo = lo;
    ty->hi = hi;
    if (ty->k == TK::Int) {
      ty->sign = lo < 0;
      ty->bytes = (lo >= 0 && hi <= 255) ? 1 : (lo >= -128 && hi <= 127) ? 1 : (lo >= 0 && hi <= 65535) ? 2 : (lo >= -32768 && hi <= 32767) ? 2 : (lo >= INT32_MIN && hi <= UINT32_MAX) ? 4 : 8;
      if (ty->bytes == 4 && hi > INT32_MAX) ty->sign = false;
    }
    return ty;
  }
  Fail(AtEnd() ? "Unexpected end of file" : "Type expected");
}

void Parser::ClassBody(Type* ty) {
  if (Accept("(")) {
    Token pt = Cur();
    const Sym* ps = Lookup(Ident());
    if (!ps || ps->k != Sym::TypeS || ps->t->k != TK::Class) FailAt(pt, "Class type expected");
    ty->parent = ps->t;
    Expect(")");
  }
  if (ty->parent->scriptClass) ty->fields = ty->parent->fields;  // inherited fields first, at the same places
  ty->isException = ty->parent->isException;
  while (!Is("end")) {
    if (AtEnd()) Fail("Unexpected end of file");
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
      for (;;) {
        if (Accept("virtual") || Accept("override") || Accept("dynamic")) m.isVirtual = true;
        else if (Accept("abstract")) m.isAbstract = true;
        else if (Accept("overload") || Accept("reintroduce")) {
        } else break;
        Expect(";");
      }
      for (auto& other : ty->methods)
        if (other.name == m.name) FailAt(nt, "Duplicate identifier '" + nt.orig + "'");
      ty->methods.push_back(std::move(m));
      continue;
    }
    if (Accept("property")) {
      Token nt = Cur();
      Property p;
      p.name = Ident();
      Expect(":");
      p.t = ParseType();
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
    std::vector<Token> names{Cur()};
    Ident();
    while (Accept(",")) {
      names.push_back(Cur());
      Ident();
    }
    Expect(":");
    Type* ft = ParseType();
    for (auto& n : names) {
      if (ty->FieldIndex(n.text) >= 0) FailAt(n, "Duplicate identifier '" + n.orig + "'");
      ty->fields.push_back({n.text, n.orig, ft});
    }
    if (!Accept(";")) break;
  }
  Expect("end");
}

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
      c->dispatch = true;
      return c;
    }
  }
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
  if (const Method* m = ot->FindMethod(nt.text); m && !m->impl) {
    auto args = Args(m->sig, m->display, Is("("));
    return call(m, std::move(args));
  }
  return nullptr;  // inherited from a native class: the native way
}

Stmt* Parser::Inherited(const Token& t) {
  const FuncCtx* c = fctx;
  while (c && !c->methodClass) c = c->outer;
  if (!c) FailAt(t, "'INHERITED' outside a method");
  Type* parent = c->methodClass->parent;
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
  call->dispatch = false;
  call->t = m->sig.result ? m->sig.result : bt.tVoid;
  (void)nt;
  return At(nodes.Make<ExprStmt>(call), t);
}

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
bool SameParams(const Sig& a, const Sig& b) {
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i)
    if (!SameStructure(a.params[i].t, b.params[i].t) || a.params[i].mode != b.params[i].mode) return false;
  return true;
}
}  // namespace

void Parser::Routine(bool isFunction) {
  ++pos;
  // "TClass.Method": the body of a method a script class declared
  Type* methodClass = nullptr;
  if (Cur().kind == Tok::Ident && Peek().Is(".")) {
    const Sym* cs = Lookup(Cur().text);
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
    if (!sig.params.empty() && sig.params.size() != m->sig.params.size())
      FailAt(nt, "Declaration of '" + nt.orig + "' differs from previous declaration");
    if (m->func) FailAt(nt, "Duplicate identifier '" + nt.orig + "'");
    Func* f = &arena.funcs.emplace_back();
    f->name = methodClass->name + "." + nt.text;
    f->display = methodClass->name + "." + nt.orig;
    f->line = nt.line;
    f->col = nt.col;
    f->file = nt.file;
    f->sig.params.push_back({"self", methodClass, PMode::Value, false, {}});
    for (auto& p : m->sig.params) f->sig.params.push_back(p);
    f->sig.result = m->sig.result;
    m->func = f;
    FuncCtx ctx;
    ctx.f = f;
    ctx.outer = fctx;
    ctx.level = fctx ? fctx->level + 1 : 0;
    ctx.methodClass = methodClass;
    ctx.method = m;
    f->level = ctx.level;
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
    selfSym.slot = NewLocal(methodClass);
    ctx.scope.syms.emplace("self", selfSym);
    for (auto& p : m->sig.params) {
      Sym ps;
      ps.k = Sym::Var;
      ps.t = p.t;
      ps.byRef = p.mode == PMode::Var || p.mode == PMode::Out;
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
    Declarations(false);
    // the object's fields, methods and properties by their names alone
    auto* self = nodes.Make<LocalVar>(selfSym.slot);
    self->t = methodClass;
    withs.push_back({self, methodClass});
    Expect("begin");
    f->body = StatementList("end");
    Expect("end");
    Expect(";");
    for (auto* t : ctx.slotTypes) f->init.push_back(DefaultValue(t));
    f->defined = true;
    return;
  }
  std::string name = nt.text;
  Expect(";");
  bool overload = false, forward = false;
  for (;;) {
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
    Func* head = it->second.k == Sym::FuncS && !it->second.f->native ? it->second.f : nullptr;
    if (head && !head->next && !head->defined && !head->overload) {
      // the body of a forward declaration
      f = head;
      if (f->sig.params.size() != sig.params.size() && !sig.params.empty())
        FailAt(nt, "Declaration of '" + nt.orig + "' differs from previous declaration");
      if (sig.params.empty()) sig = f->sig;
    } else if (head) {
      for (Func* c = head; c && !f; c = c->next)
        if (!c->defined && SameParams(c->sig, sig)) f = c;
      if (!f && overload && head->overload) {
        newFunc();
        Func* last = head;
        while (last->next) last = last->next;
        last->next = f;
      }
    }
    if (!f) {
      // reported, and the body still parsed so that one mistake gives one message
      AddError({"Duplicate identifier '" + nt.orig + "'", nt.file, nt.line, nt.col});
      newFunc();
    }
  } else {
    newFunc();
    Sym s;
    s.k = Sym::FuncS;
    s.f = f;
    sc.syms.emplace(name, s);
  }
  f->sig = sig;
  f->level = fctx ? fctx->level + 1 : 0;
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
  for (const FuncCtx* c = fctx; c && c->level > toLevel; c = c->outer) path.push_back(c->f->linkSlot);
  return path;
}

Expr* Parser::ProcValue(Func* f, const Token& at) {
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
  const Token& n = Peek();
  return n.Is(",") || n.Is(")") || n.Is(";") || n.Is("end") || n.Is("else") || n.kind == Tok::End;
}

// ------------------------------------------------------------ statements
Block* Parser::StatementList(const char* end1, const char* end2) {
  auto* b = nodes.Make<Block>();
  for (;;) {
    if (Is(end1) || (end2 && Is(end2))) return b;
    if (AtEnd()) {
      AddError({"Unexpected end of file", Cur().file, Cur().line, Cur().col});
      return b;
    }
    size_t start = pos;
    try {
      if (auto* s = Statement()) b->body.push_back(s);
      if (Accept(";")) continue;
      if (Is(end1) || (end2 && Is(end2))) return b;
      Fail(AtEnd() ? "Unexpected end of file" : Quoted(";"));
    } catch (CompileError& e) {
      AddError(e);
      if (errors.size() >= kMaxErrors) {
        pos = lx.tokens.size() - 1;
        return b;
      }
      Sync();
      if (pos == start) {
        // stuck on another construct's terminator: leave it to that construct
        if (Is("end") || Is("until") || Is("except") || Is("finally")) return b;
        ++pos;
      }
    }
  }
}

Stmt* Parser::Statement() {
  DepthGuard g(*this);
  Token t = Cur();
  if (Accept("begin")) {
    auto* b = StatementList("end");
    Expect("end");
    return b;
  }
  if (Accept("if")) {
    auto* s = At(nodes.Make<IfStmt>(), t);
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    Expect("then");
    if (!Is("else")) s->then_ = Statement();
    if (Accept("else")) s->else_ = Statement();
    return s;
  }
  if (Accept("while")) {
    auto* s = At(nodes.Make<WhileStmt>(), t);
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    Expect("do");
    ++loops;
    s->body = Statement();
    --loops;
    return s;
  }
  if (Accept("repeat")) {
    auto* s = At(nodes.Make<RepeatStmt>(), t);
    ++loops;
    s->body = StatementList("until");
    --loops;
    Expect("until");
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    return s;
  }
  if (Accept("inherited")) return Inherited(t);
  if (Is("for")) return ForStatement();
  if (Is("case")) return CaseStatement();
  if (Is("try")) return TryStatement();
  if (Is("with")) return WithStatement();
  if (Accept("raise")) {
    auto* s = At(nodes.Make<RaiseStmt>(), t);
    if (!Is(";") && !Is("end") && !Is("else") && !Is("except") && !Is("finally") && !Is("until")) {
      Token xt = Cur();
      s->x = Expression();
      if (s->x->t->k != TK::Class) FailAt(xt, "Exception object expected");
    }
    return s;
  }
  if (Is(";") || Is("end") || Is("else") || Is("until") || Is("except") || Is("finally")) return nullptr;
  if (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) return AssignOrCall();
  Fail(AtEnd() ? "Unexpected end of file" : "Statement expected");
}

Stmt* Parser::ForStatement() {
  Token t = Cur();
  ++pos;
  auto* s = At(nodes.Make<ForStmt>(), t);
  Token vt = Cur();
  s->var = Designator();
  if (!s->var->isLValue() || !s->var->t->IsOrdinal()) FailAt(vt, "Ordinal variable expected");
  Expect(":=");
  Token at = Cur();
  s->from = Coerce(Expression(), s->var->t, at);
  if (Accept("downto")) s->down = true;
  else {
    Expect("to");
    s->down = false;
  }
  at = Cur();
  s->to = Coerce(Expression(), s->var->t, at);
  s->kind = s->var->t->k == TK::Bool ? VKind::Bool : VKind::Int;
  Expect("do");
  ++loops;
  s->body = Statement();
  --loops;
  return s;
}

Stmt* Parser::CaseStatement() {
  Token t = Cur();
  ++pos;
  auto* s = At(nodes.Make<CaseStmt>(), t);
  Token st = Cur();
  s->sel = Expression();
  Type* selT = s->sel->t;
  s->str = selT->k == TK::Str || selT->k == TK::AStr;
  if (!s->str && !selT->IsOrdinal()) FailAt(st, "Ordinal or string expression expected");
  Expect("of");
  while (!Is("end") && !Is("else")) {
    CaseStmt::Branch b;
    do {
      Token lt = Cur();
      Expr* lo = Coerce(Expression(), selT, lt);
      Value lv = ConstValue(lo, lt), hv = lv;
      if (Accept("..")) {
        Token ht = Cur();
        hv = ConstValue(Coerce(Expression(), selT, ht), ht);
      }
      b.labels.push_back({lv, hv});
    } while (Accept(","));
    Expect(":");
    b.body = Statement();
    s->branches.push_back(std::move(b));
    if (!Accept(";")) break;
  }
  if (Accept("else") || Accept("otherwise")) s->else_ = StatementList("end");
  Expect("end");
  return s;
}

Stmt* Parser::TryStatement() {
  Token t = Cur();
  ++pos;
  Block* body = StatementList("except", "finally");
  if (Accept("finally")) {
    auto* s = At(nodes.Make<TryFinally>(), t);
    s->body = body;
    s->fin = StatementList("end");
    Expect("end");
    return s;
  }
  Expect("except");
  auto* s = At(nodes.Make<TryExcept>(), t);
  s->body = body;
  if (Is("on")) {
    while (Accept("on")) {
      TryExcept::Handler h{nullptr, -1, nullptr};
      Token nt = Cur();
      std::string first = Ident();
      std::string clsName = first;
      bool named = false;
      if (Accept(":")) {
        named = true;
        clsName = Ident();
      }
      const Sym* cs = Lookup(clsName);
      if (!cs || cs->k != Sym::TypeS || cs->t->k != TK::Class) FailAt(nt, "Unknown exception class '" + clsName + "'");
      h.cls = cs->t;
      Expect("do");
      if (named) {
        h.slot = NewLocal(cs->t);
        // the handler variable is visible in its handler only
        Sym v;
        v.k = Sym::Var;
        v.t = cs->t;
        v.slot = h.slot;
        auto found = fctx->scope.syms.find(first);
        bool had = found != fctx->scope.syms.end();
        Sym saved = had ? found->second : Sym();
        fctx->scope.syms[first] = v;
        auto restore = [&]() {
          if (had) fctx->scope.syms[first] = saved;
          else fctx->scope.syms.erase(first);
        };
        try {
          h.body = Statement();
        } catch (...) {
          restore();
          throw;
        }
        restore();
      } else {
        h.body = Statement();
      }
      s->handlers.push_back(h);
      Accept(";");
    }
    if (Accept("else")) s->else_ = StatementList("end");
  } else {
    s->else_ = StatementList("end");
    s->any = true;
  }
  Expect("end");
  return s;
}

Stmt* Parser::WithStatement() {
  Token t = Cur();
  ++pos;
  size_t pushed = 0;
  std::vector<WithTemp*> temps;
  do {
    Token xt = Cur();
    Expr* x = Expression();
    if (x->t->k != TK::Rec && x->t->k != TK::Intf && x->t->k != TK::Class) FailAt(xt, "Record or object expected");
    if (!x->isLValue()) {
      auto* w = At(nodes.Make<WithTemp>(), xt);
      w->slot = NewLocal(x->t);
      w->x = x;
      temps.push_back(w);
      auto* lv = nodes.Make<LocalVar>(w->slot);
      lv->t = x->t;
      x = lv;
    }
    withs.push_back({x, x->t});
    ++pushed;
  } while (Accept(","));
  Expect("do");
  Stmt* body = nullptr;
  try {
    body = Statement();
  } catch (...) {
    withs.resize(withs.size() - pushed);
    throw;
  }
  withs.resize(withs.size() - pushed);
  for (auto it = temps.rbegin(); it != temps.rend(); ++it) {
    (*it)->body = body;
    body = *it;
  }
  (void)t;
  return body;
}

Stmt* Parser::AssignOrCall() {
  Token t = Cur();
  // statement intrinsics
  bool shadowed = false;
  for (auto& w : withs)
    if ((w.t->k == TK::Rec && w.t->FieldIndex(t.text) >= 0) ||
        (w.t->k != TK::Rec && ((w.t->scriptClass && w.t->FieldIndex(t.text) >= 0) || w.t->FindMethod(t.text) || w.t->FindProp(t.text))))
      shadowed = true;
  const Sym* s = shadowed ? nullptr : Lookup(t.text);
  if (s && s->k == Sym::Intrinsic) {
    int id = s->intrinsic;
    if (id == inBreak || id == inContinue) {
      ++pos;
      if (!loops) FailAt(t, std::string(id == inBreak ? "BREAK" : "CONTINUE") + " outside a loop");
      return At(nodes.Make<FlowStmt>(id == inBreak ? fBreak : fContinue), t);
    }
    if (id == inExit) {
      ++pos;
      if (Accept("(")) {
        if (Accept(")")) return At(nodes.Make<FlowStmt>(fExit), t);
        if (!fctx || fctx->resultSlot < 0) FailAt(t, "Exit with a value outside a function");
        auto* x = At(nodes.Make<ExitValue>(), t);
        Token vt = Cur();
        x->result = Coerce(Expression(), fctx->f->sig.result, vt);
        x->slot = fctx->resultSlot;
        Expect(")");
        return x;
      }
      return At(nodes.Make<FlowStmt>(fExit), t);
    }
    if (id == inInc || id == inDec) {
      ++pos;
      Expect("(");
      auto* st = At(nodes.Make<IncDec>(), t);
      Token vt = Cur();
      st->var = Designator();
      if (!st->var->isLValue() || !st->var->t->IsOrdinal()) FailAt(vt, "Ordinal variable expected");
      st->vt = st->var->t;
      st->by = nullptr;
      if (Accept(",")) {
        Token bt0 = Cur();
        st->by = Coerce(Expression(), bt.tInt64, bt0);
      }
      Expect(")");
      st->dec = id == inDec;
      return st;
    }
    if (id == inSetLength) {
      ++pos;
      Expect("(");
      auto* st = At(nodes.Make<SetLengthStmt>(), t);
      Token vt = Cur();
      st->var = Designator();
      if (!st->var->isLValue() || (st->var->t->k != TK::Str && st->var->t->k != TK::AStr && st->var->t->k != TK::DArr))
        FailAt(vt, "String or dynamic array variable expected");
      st->vt = st->var->t;
      Type* level = st->vt;
      do {
        Expect(",");
        Token lt = Cur();
        if (!level || (st->lens.size() > 0 && level->k != TK::DArr)) FailAt(lt, "Invalid number of parameters for 'SetLength'");
        st->lens.push_back(Coerce(Expression(), bt.tInt64, lt));
        level = level->k == TK::DArr ? level->elem : nullptr;
      } while (Is(","));
      st->len = st->lens[0];
      Expect(")");
      return st;
    }
    if (id == inInclude || id == inExclude || id == inStr || id == inVal || id == inMove || id == inFillChar) {
      ++pos;
      return StatementIntrinsic(id, t);
    }
  }
  // assignment to the function's own name sets its result
  Expr* lhs;
  if (fctx && fctx->resultSlot >= 0 && t.text == fctx->f->name && Peek().Is(":=") && !shadowed) {
    ++pos;
    lhs = nodes.Make<LocalVar>(fctx->resultSlot);
    lhs->t = fctx->f->sig.result;
  } else {
    lhs = Designator();
  }
  if (Accept(":=")) {
    Token rt = Cur();
    Expr* raw;
    if (AtRoutineName(lhs->t)) {
      ++pos;
      raw = ProcValue(Lookup(rt.text)->f, rt);
    } else {
      raw = Expression();
    }
    if (auto* sp = dynamic_cast<ScriptPropExpr*>(lhs)) {
      const Property* p = sp->prop;
      if (!p->canWrite) FailAt(t, "Property '" + p->name + "' is read-only");
      if (p->writeField >= 0) {
        auto* f = nodes.Make<ObjField>(sp->obj, p->writeField);
        f->t = p->t;
        if (!f->isLValue()) FailAt(t, "Variable expected");
        return At(nodes.Make<Assign>(f, Coerce(raw, p->t, rt)), t);
      }
      const Method* setter = sp->obj->t->FindMethod(p->writeMethod);
      if (!setter || setter->sig.params.size() != 1) FailAt(t, "Invalid property setter '" + p->writeMethod + "'");
      auto* c = nodes.Make<CallScriptMethod>();
      c->obj = sp->obj;
      c->m = setter;
      c->args = {{Coerce(raw, setter->sig.params[0].t, rt), PMode::Value, setter->sig.params[0].t}};
      c->dispatch = setter->isVirtual;
      c->t = bt.tVoid;
      return At(nodes.Make<ExprStmt>(c), t);
    }
    if (auto* pg = dynamic_cast<PropGet*>(lhs)) {
      if (!pg->prop->canWrite) FailAt(t, "Property '" + pg->prop->name + "' is read-only");
      auto* st = At(nodes.Make<PropSet>(), t);
      st->obj = pg->obj;
      st->prop = pg->prop;
      st->index = pg->index;
      st->rhs = Coerce(raw, pg->prop->t, rt);
      return st;
    }
    if (auto* si = dynamic_cast<StrIndexExpr*>(lhs)) {
      if (!si->base->isLValue()) FailAt(t, "Variable expected");
      auto* st = At(nodes.Make<StrIndexAssign>(), t);
      st->str = si->base;
      st->index = si->index;
      st->ansi = si->ansi;
      st->rhs = Coerce(raw, bt.tChar, rt);
      return st;
    }
    if (!lhs->isLValue()) FailAt(t, "Variable expected");
    // s := s + ...: append in place
    if (auto* c = dynamic_cast<Concat*>(raw); c && (lhs->t->k == TK::Str || lhs->t->k == TK::AStr) &&
                                              c->ansi == (lhs->t->k == TK::AStr) && !c->parts.empty()) {
      auto same = [&](Expr* a, Expr* b) {
        if (auto* x = dynamic_cast<LocalVar*>(a)) if (auto* y = dynamic_cast<LocalVar*>(b)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<GlobalVar*>(a)) if (auto* y = dynamic_cast<GlobalVar*>(b)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<RefParam*>(a)) if (auto* y = dynamic_cast<RefParam*>(b)) return x->slot == y->slot;
        return false;
      };
      if (same(lhs, c->parts[0])) {
        auto* st = At(nodes.Make<AppendStr>(), t);
        st->lhs = lhs;
        st->parts.assign(c->parts.begin() + 1, c->parts.end());
        st->ansi = c->ansi;
        if (st->parts.size() == 1 && !st->ansi)
          if (auto* ch = dynamic_cast<CharToStr*>(st->parts[0])) st->oneChar = ch->a;
        return st;
      }
    }
    Expr* rhs = Coerce(raw, lhs->t, rt);
    if (auto* lv = dynamic_cast<LocalVar*>(lhs)) {
      if (lhs->t->IsOrdinal()) return At(nodes.Make<AssignLocalInt>(lv->slot, rhs), t);
      if (lhs->t->k == TK::Float) return At(nodes.Make<AssignLocalFloat>(lv->slot, rhs), t);
    }
    if (auto* gv = dynamic_cast<GlobalVar*>(lhs)) {
      if (lhs->t->IsOrdinal()) return At(nodes.Make<AssignGlobalInt>(gv->slot, rhs), t);
      if (lhs->t->k == TK::Float) return At(nodes.Make<AssignGlobalFloat>(gv->slot, rhs), t);
    }
    return At(nodes.Make<Assign>(lhs, rhs), t);
  }
  if (lhs->t->k == TK::Proc && lhs->isLValue()) {
    if (!lhs->t->sig.params.empty()) FailAt(t, "Invalid number of parameters");
    return At(nodes.Make<ExprStmt>(nodes.Make<CallProcVar>(lhs, std::vector<ArgSpec>{})), t);
  }
  if (!dynamic_cast<CallFunc*>(lhs) && !dynamic_cast<CallNested*>(lhs) && !dynamic_cast<CallNativeFn*>(lhs) && !dynamic_cast<CallMethod*>(lhs) &&
      !dynamic_cast<NewObject*>(lhs) && !dynamic_cast<CallScriptMethod*>(lhs) && !dynamic_cast<NewScriptObj*>(lhs) &&
      !dynamic_cast<CallProcVar*>(lhs) && !dynamic_cast<ExcCreate*>(lhs))
    FailAt(t, Is("=") ? "Assignment (':=') expected" : "Statement expected");
  return At(nodes.Make<ExprStmt>(lhs), t);
}

Stmt* Parser::StatementIntrinsic(int id, const Token& t) {
  Expect("(");
  auto variable = [&](const char* what) {
    Token vt = Cur();
    Expr* v = Designator();
    if (!v->isLValue() || dynamic_cast<StrIndexExpr*>(v)) FailAt(vt, std::string(what) + " variable expected");
    return v;
  };
  auto span = [&](ArraySpan& sp, Expr* x, const Token& at, bool required) {
    if (auto* ix = dynamic_cast<IndexExpr*>(x); ix && ix->base->isLValue()) {
      sp.whole = ix->base;
      sp.index = ix->index;
      sp.lo = ix->lo;
      sp.elem = ix->base->t->elem;
    } else if (x->t->k == TK::SArr || x->t->k == TK::DArr) {
      sp.whole = x;
      sp.elem = x->t->elem;
    } else if (required) {
      FailAt(at, "Array or array element expected");
    }
  };
  Stmt* result = nullptr;
  switch (id) {
    case inInclude: case inExclude: {
      Token vt = Cur();
      auto* st = At(nodes.Make<SetInclude>(), t);
      st->var = variable("Set");
      if (st->var->t->k != TK::Set) FailAt(vt, "Set variable expected");
      Expect(",");
      Token et = Cur();
      Type* base = st->var->t->elem;
      st->elem = Coerce(Expression(), base && base->k != TK::Int ? base : bt.tInt64, et);
      st->add = id == inInclude;
      result = st;
      break;
    }
    case inStr: {
      auto* st = At(nodes.Make<StrStmt>(), t);
      Token xt = Cur();
      st->x = Expression();
      if (st->x->t->k != TK::Int && st->x->t->k != TK::Float) FailAt(xt, "Type mismatch");
      st->isFloat = st->x->t->k == TK::Float;
      if (Accept(":")) {
        Token wt = Cur();
        st->width = Coerce(Expression(), bt.tInt64, wt);
        if (Accept(":")) {
          Token dt = Cur();
          st->decimals = Coerce(Expression(), bt.tInt64, dt);
        }
      }
      Expect(",");
      Token dt = Cur();
      st->dest = variable("String");
      if (st->dest->t->k != TK::Str && st->dest->t->k != TK::AStr) FailAt(dt, "String variable expected");
      st->ansi = st->dest->t->k == TK::AStr;
      result = st;
      break;
    }
    case inVal: {
      auto* st = At(nodes.Make<ValStmt>(), t);
      Token st0 = Cur();
      st->src = Coerce(Expression(), bt.tString, st0);
      Expect(",");
      Token vt = Cur();
      st->dest = variable("Number");
      st->vt = st->dest->t;
      if (st->vt->k != TK::Int && st->vt->k != TK::Float) FailAt(vt, "Type mismatch");
      Expect(",");
      Token ct = Cur();
      st->code = variable("Integer");
      if (st->code->t->k != TK::Int) FailAt(ct, "Type mismatch");
      result = st;
      break;
    }
    case inMove: {
      auto* st = At(nodes.Make<MoveStmt>(), t);
      Token at = Cur();
      span(st->src, Expression(), at, true);
      Expect(",");
      Token dt = Cur();
      Expr* d = Expression();
      span(st->dst, d, dt, true);
      if (!SameStructure(st->src.elem, st->dst.elem)) FailAt(dt, "Type mismatch");
      Expect(",");
      Token ct = Cur();
      st->count = Coerce(Expression(), bt.tInt64, ct);
      result = st;
      break;
    }
    default: {  // FillChar
      auto* st = At(nodes.Make<FillCharStmt>(), t);
      st->var = variable("A");
      span(st->dst, st->var, t, false);
      Expect(",");
      Token ct = Cur();
      st->count = Coerce(Expression(), bt.tInt64, ct);
      Expect(",");
      Token ft = Cur();
      Expr* f = Expression();
      if (!f->t->IsOrdinal()) FailAt(ft, "Ordinal type required");
      st->fill = f;
      result = st;
      break;
    }
  }
  Expect(")");
  return result;
}

// ------------------------------------------------------------ expressions
Expr* Parser::Expression() {
  DepthGuard g(*this);
  Expr* a = Simple();
  for (;;) {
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

Expr* Parser::Term() {
  DepthGuard g(*this);
  Expr* a = Factor();
  for (;;) {
    Token t = Cur();
    if (Accept("as")) {
      Token tt = Cur();
      std::string n = Ident();
      const Sym* s = Lookup(n);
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

Expr* Parser::Factor() {
  DepthGuard g(*this);
  Token t = Cur();
  switch (t.kind) {
    case Tok::Int: {
      ++pos;
      if (t.bigInt) return Const(Value::Int(t.ival), bt.tInt64);  // wraps like the unsigned literal's bit pattern
      Type* ty = (t.ival >= INT32_MIN && t.ival <= INT32_MAX) ? bt.tInteger : (t.ival <= UINT32_MAX && t.ival > 0) ? bt.tCardinal : bt.tInt64;
      if (ty == bt.tCardinal && t.ival > INT32_MAX) ty = bt.tInt64;
      return Postfix(Const(Value::Int(t.ival), ty));
    }
    case Tok::Float: ++pos; return Const(Value::Float(t.fval), bt.tDouble);
    case Tok::Str:
      ++pos;
      if (t.sval.size() == 1) return Postfix(Const(Value::Int(t.sval[0]), bt.tChar));
      return Postfix(Const(Value::Str(t.sval), bt.tString));
    default: break;
  }
  if (Accept("(")) {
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
        Exec ex;
        return Const(Value::Int(n->evalInt(ex)), x->t);
      }
      return n;
    }
    if (x->t->k == TK::Variant) {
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
      uint8_t w = x->t->bytes == 8 ? 0 : 1;
      Type* rt = w ? bt.tInteger : bt.tInt64;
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
    if (!s || s->k != Sym::FuncS) FailAt(nt, "Procedure expected");
    return ProcValue(s->f, nt);
  }
  if (Is("[")) return SetLiteral();
  if (Accept("nil")) return Const(Value(), bt.tNil);
  if (t.kind == Tok::Ident && !kReserved.count(t.text)) return Designator();
  Fail(AtEnd() ? "Unexpected end of file" : t.kind == Tok::End ? "Unexpected end of file" : "Expression expected");
}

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

Expr* Parser::Designator() {
  Token t = Cur();
  ++pos;
  return Postfix(IdentExpr(t));
}

Expr* Parser::IdentExpr(const Token& t) {
  for (auto it = withs.rbegin(); it != withs.rend(); ++it) {
    if (it->t->k == TK::Rec) {
      int idx = it->t->FieldIndex(t.text);
      if (idx >= 0) {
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
      if (s->global) x = nodes.Make<GlobalVar>(s->slot);
      else if (where && where != fctx) x = nodes.Make<OuterVar>(LinkPath(where->level), s->slot, s->byRef);
      else if (s->byRef) x = nodes.Make<RefParam>(s->slot);
      else x = nodes.Make<LocalVar>(s->slot);
      x->t = s->t;
      return x;
    }
    case Sym::Const: return Const(s->v, s->t);
    case Sym::TypeS: {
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
          if (ctor && !ctor->ctor) ctor = nullptr;
          if (!ctor && mn != "create") FailAt(mt, "Unknown identifier '" + mt.orig + "'");
          auto* n = nodes.Make<NewScriptObj>();
          n->cls = s->t;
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
        if (s->t->isException && !m->impl) {
          auto* c = nodes.Make<ExcCreate>();
          c->args = std::move(args);
          c->cls = s->t;
          c->t = s->t;
          return c;
        }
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

Expr* Parser::CallExpr(Func* f, const Token& t, bool hasParens) {
  std::vector<ArgSpec> args;
  if (f->next) {
    Token open = Cur();
    auto raw = RawArgs(nullptr, hasParens);
    std::vector<RawArgView> kinds;
    for (auto& r : raw) kinds.push_back(r.e->t);
    Func* best = nullptr;
    int bestScore = -1;
    for (Func* c = f; c; c = c->next) {
      try {
        auto bound = BindArgs(c->sig, c->display, open, raw);
        int sc = OverloadScore(c->sig, kinds);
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
  auto& cargs = f->native ? static_cast<CallNativeFn*>(c)->args : f->level > 0 ? static_cast<CallNested*>(c)->args : static_cast<CallFunc*>(c)->args;
  c->height = std::max(c->height, ArgsHeight(cargs) + 1);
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

std::vector<Parser::RawArg> Parser::RawArgs(const Sig* sig, bool hasParens) {
  std::vector<RawArg> raw;
  if (!hasParens) return raw;
  Expect("(");
  if (!Accept(")")) {
    do {
      Token at = Cur();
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
  Token open = Cur();
  auto raw = RawArgs(&sig, hasParens);
  return BindArgs(sig, what, open, raw);
}

std::vector<ArgSpec> Parser::BindArgs(const Sig& sig, const std::string& what, const Token& open, std::vector<RawArg>& raw) {
  size_t required = 0;
  for (auto& p : sig.params)
    if (!p.hasDefault) ++required;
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
      if (!x->isLValue() || dynamic_cast<StrIndexExpr*>(x)) FailAt(raw[i].at, "Variable expected");
      if (!SameStructure(p.t, x->t) && !(p.t->k == TK::OpenArr && (x->t->k == TK::DArr || x->t->k == TK::SArr) && SameStructure(p.t->elem, x->t->elem)))
        FailAt(raw[i].at, "Type mismatch");
      out.push_back({x, p.mode, p.t});
    } else {
      out.push_back({Coerce(x, p.t, raw[i].at), p.mode, p.t});
    }
  }
  return out;
}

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
          k = x->t->k;
          if (k != TK::SArr && k != TK::DArr && k != TK::OpenArr && k != TK::ConstArr) FailAt(t, "Array expected");
          Token it = Cur();
          Type* ix = k == TK::SArr && x->t->ixType ? x->t->ixType : bt.tInt64;
          Expr* i = Coerce(Expression(), ix, it);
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
      return x;
    }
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

Expr* Parser::IntrinsicCall(int id, const Token& t) {
  auto one = [&]() {
    Expect("(");
    Expr* x = Expression();
    Expect(")");
    return x;
  };
  switch (id) {
    case inLength: {
      Token at = Peek();
      Expr* x = one();
      TK k = x->t->k;
      if (k == TK::Char) return Const(Value::Int(1), bt.tInteger);
      if (k == TK::SArr) return Const(Value::Int(x->t->hi - x->t->lo + 1), bt.tInteger);
      if (k != TK::Str && k != TK::AStr && k != TK::DArr && k != TK::OpenArr && k != TK::ConstArr) FailAt(at, "Type mismatch");
      if (x->isConst && k == TK::Str) return Const(Value::Int(static_cast<int64_t>(x->cval.S().size())), bt.tInteger);
      auto* n = nodes.Make<LengthExpr>(x, k);
      n->t = bt.tInteger;
      return n;
    }
    case inHigh: case inLow: {
      Expect("(");
      Token at = Cur();
      Type* ty = nullptr;
      Expr* x = nullptr;
      const Sym* s = at.kind == Tok::Ident ? Lookup(at.text) : nullptr;
      if (s && s->k == Sym::TypeS && Peek().Is(")")) {
        ++pos;
        ty = s->t;
      } else {
        x = Expression();
        ty = x->t;
      }
      Expect(")");
      bool high = id == inHigh;
      if (ty->IsOrdinal()) {
        int64_t lo = ty->lo, hi = ty->hi;
        if (ty->k == TK::Int && lo == 0 && hi == 0) {
          switch (ty->bytes) {
            case 1: lo = ty->sign ? -128 : 0; hi = ty->sign ? 127 : 255; break;
            case 2: lo = ty->sign ? -32768 : 0; hi = ty->sign ? 32767 : 65535; break;
            case 4: lo = ty->sign ? INT32_MIN : 0; hi = ty->sign ? INT32_MAX : UINT32_MAX; break;
            default: lo = ty->sign ? INT64_MIN : 0; hi = ty->sign ? INT64_MAX : -1;
          }
        }
        if (ty->k == TK::Char && hi == 0) hi = 0xFFFF;
        if (ty->k == TK::Bool) lo = 0, hi = 1;
        return Const(high ? (ty->k == TK::Bool ? Value::Bool(true) : Value::Int(hi)) : (ty->k == TK::Bool ? Value::Bool(false) : Value::Int(lo)), ty->k == TK::Int && (hi > INT32_MAX || lo < INT32_MIN) ? bt.tInt64 : ty);
      }
      if (ty->k == TK::SArr) {
        Type* ix = ty->ixType ? ty->ixType : bt.tInteger;
        Value v = Value::Int(high ? ty->hi : ty->lo);
        if (ix->k == TK::Bool) v.k = VKind::Bool;
        return Const(v, ix);
      }
      if (ty->k == TK::Str || ty->k == TK::AStr || ty->k == TK::DArr || ty->k == TK::OpenArr || ty->k == TK::ConstArr) {
        if (!x) FailAt(at, "Type mismatch");
        if (!high) return Const(Value::Int(ty->k == TK::Str || ty->k == TK::AStr ? 1 : 0), bt.tInteger);
        auto* n = nodes.Make<LengthExpr>(x, ty->k);
        n->t = bt.tInteger;
        if (ty->k == TK::Str || ty->k == TK::AStr) return n;
        auto* m = nodes.Make<IntBin<Op::Sub>>(n, Const(Value::Int(1), bt.tInteger), 1);
        m->t = bt.tInteger;
        return m;
      }
      FailAt(at, "Type mismatch");
    }
    case inOrd: case inChr: case inSucc: case inPred: {
      Token at = Peek();
      Expr* x = one();
      if (id == inChr) x = Coerce(x, bt.tInteger, at);
      if (!x->t->IsOrdinal()) FailAt(at, "Ordinal type required");
      Type* rt = id == inOrd ? (x->t->bytes == 8 ? bt.tInt64 : bt.tInteger) : id == inChr ? bt.tChar : x->t;
      if (id == inSucc || id == inPred) {
        auto* n = nodes.Make<IntBin<Op::Add>>(x, Const(Value::Int(id == inSucc ? 1 : -1), bt.tInt64), 0);
        n->t = bt.tInt64;
        auto* r = nodes.Make<WrapInt>(n);
        r->t = rt;
        if (x->isConst) {
          Exec ex;
          return Const(r->eval(ex), rt);
        }
        return r;
      }
      if (x->isConst) {
        Value v = Value::Int(id == inChr ? static_cast<uint16_t>(x->cval.i) : x->cval.i);
        return Const(v, rt);
      }
      auto* r = nodes.Make<Retype>(x);
      r->t = rt;
      return r;
    }
    case inAssigned: {
      Token at = Peek();
      Expr* x = one();
      TK k = x->t->k;
      if (k != TK::Intf && k != TK::Class && k != TK::Proc && k != TK::DArr && k != TK::Nil) FailAt(at, "Type mismatch");
      auto* n = nodes.Make<AssignedExpr>(x);
      n->t = bt.tBoolean;
      return n;
    }
    case inAbs: {
      Token at = Peek();
      Expr* x = one();
      if (x->t->k == TK::Variant) x = Coerce(x, bt.tDouble, at);
      if (x->t->k != TK::Int && x->t->k != TK::Float) FailAt(at, "Type mismatch");
      auto* n = nodes.Make<AbsExpr>(x);
      n->t = x->t;
      if (x->isConst) {
        Exec ex;
        return Const(n->eval(ex), n->t);
      }
      return n;
    }
    case inCopy: {
      Expect("(");
      auto* n = nodes.Make<CopyExpr>();
      Token at = Cur();
      n->x = Expression();
      if (n->x->t->k == TK::Char || n->x->t->k == TK::Variant) n->x = Coerce(n->x, bt.tString, at);
      n->k = n->x->t->k;
      if (n->k != TK::Str && n->k != TK::AStr && n->k != TK::DArr && n->k != TK::OpenArr) FailAt(at, "Type mismatch");
      Expect(",");
      Token ft = Cur();
      n->from = Coerce(Expression(), bt.tInt64, ft);
      n->count = nullptr;
      if (Accept(",")) {
        Token ct = Cur();
        n->count = Coerce(Expression(), bt.tInt64, ct);
      }
      Expect(")");
      n->t = n->k == TK::OpenArr ? arena.NewType(TK::DArr, "array of " + n->x->t->elem->name) : n->x->t;
      if (n->k == TK::OpenArr) n->t->elem = n->x->t->elem;
      return n;
    }
    case inGetExceptionMessage: case inExceptionClassName: {
      if (Accept("(")) Expect(")");
      auto* n = nodes.Make<ExcInfo>(id == inExceptionClassName);
      n->t = bt.tString;
      return n;
    }
    case inSizeOf: {
      Token at = Peek();
      Expect("(");
      Token it = Cur();
      const Sym* s = it.kind == Tok::Ident ? Lookup(it.text) : nullptr;
      Type* ty;
      if (s && s->k == Sym::TypeS) {
        ++pos;
        ty = s->t;
      } else {
        ty = Expression()->t;
      }
      Expect(")");
      (void)at;
      return Const(Value::Int(ByteSize(ty)), bt.tInteger);
    }
    default: FailAt(t, "'" + t.orig + "' cannot be used here");
  }
}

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

Expr* Parser::Binary(const std::string& op, Expr* a, Expr* b, const Token& at) {
  auto fold = [&](Expr* x) -> Expr* {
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
    x->t = t;
    Tall(x, {a, b});
    return fold(x);
  };
  TK ka = a->t->k, kb = b->t->k;
  static const std::map<std::string, Op> opmap = {{"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::FDiv},
      {"div", Op::Div}, {"mod", Op::Mod}, {"and", Op::And}, {"or", Op::Or}, {"xor", Op::Xor}, {"shl", Op::Shl},
      {"shr", Op::Shr}, {"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
  if (op == "in") {
    if (!a->t->IsOrdinal() || kb != TK::Set) FailAt(at, "Type mismatch");
    if (b->t->elem && b->t->elem->k != ka && !(b->t->elem->k == TK::Int && ka == TK::Int)) FailAt(at, "Type mismatch");
    return mk(nodes.Make<InSet>(a, b), bt.tBoolean);
  }
  Op o = opmap.at(op);
  bool cmp = o >= Op::Eq;
  if (ka == TK::Variant || kb == TK::Variant) {
    if (ka == TK::Void || kb == TK::Void) FailAt(at, "Type mismatch");
    a = Coerce(a, bt.tVariant, at);
    b = Coerce(b, bt.tVariant, at);
    return mk(nodes.Make<VarBin>(a, b, o), cmp ? bt.tBoolean : bt.tVariant);
  }
  bool sa = a->t->IsString(), sb = b->t->IsString();
  if (sa && sb && (o == Op::Add || (cmp && !(ka == TK::Char && kb == TK::Char)))) {
    bool ansi = (ka == TK::AStr || ka == TK::Char) && (kb == TK::AStr || kb == TK::Char) && (ka == TK::AStr || kb == TK::AStr);
    Type* st = ansi ? bt.tAnsiString : bt.tString;
    if (cmp) {
      return mk(nodes.Make<StrCmp>(Coerce(a, st, at), Coerce(b, st, at), o), bt.tBoolean);
    }
    std::vector<Expr*> parts;
    auto add = [&](Expr* x) {
      if (auto* c = dynamic_cast<Concat*>(x); c && c->ansi == ansi && !x->isConst) parts.insert(parts.end(), c->parts.begin(), c->parts.end());
      else parts.push_back(Coerce(x, st, at));
    };
    add(a);
    add(b);
    return mk(nodes.Make<Concat>(std::move(parts), ansi), st);
  }
  if (ka == TK::Set && kb == TK::Set) {
    Type* st = a->t->isGuid ? b->t : a->t;
    if (o == Op::Add || o == Op::Sub || o == Op::Mul) return mk(nodes.Make<SetBin>(Coerce(a, st, at), Coerce(b, st, at), o), st);
    if (o == Op::Eq || o == Op::Ne || o == Op::Le || o == Op::Ge) return mk(nodes.Make<SetCmp>(Coerce(a, st, at), Coerce(b, st, at), o), bt.tBoolean);
    FailAt(at, "Type mismatch");
  }
  if (cmp && (ka == TK::Intf || ka == TK::Class || ka == TK::Nil || ka == TK::Proc) &&
      (kb == TK::Intf || kb == TK::Class || kb == TK::Nil || kb == TK::Proc) && (o == Op::Eq || o == Op::Ne))
    return mk(nodes.Make<PtrCmp>(a, b, o == Op::Eq), bt.tBoolean);
  if (cmp && ka == kb && (ka == TK::Bool || ka == TK::Char || ka == TK::Enum)) {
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
  if (ka == TK::Int && kb == TK::Int && o != Op::FDiv) {
    uint8_t w;
    Type* rt = NumericResult(a->t, b->t, w);
    if (cmp) {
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
      default: return mk(nodes.Make<IntBin<Op::Shr>>(a, b, w), rt);
    }
  }
  if ((ka == TK::Int || ka == TK::Float) && (kb == TK::Int || kb == TK::Float) &&
      (o == Op::Add || o == Op::Sub || o == Op::Mul || o == Op::FDiv || cmp)) {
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

Expr* Parser::Coerce(Expr* x, Type* to, const Token& at) {
  Type* from = x->t;
  if (from == to) return x;
  auto wrap = [&](Expr* n) -> Expr* {
    n->t = to;
    Tall(n, {x});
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
      if (to->bytes == 8 || (to->bytes == from->bytes && to->sign == from->sign) || (to->bytes > from->bytes && (to->sign || !from->sign))) {
        if (x->isConst) return Const(x->cval, to);
        return x;
      }
      return wrap(nodes.Make<WrapInt>(x));
    case TK::Float:
      if (from->k == TK::Int) {
        if (x->isConst) {
          double d = !from->sign && from->bytes == 8 ? static_cast<double>(static_cast<uint64_t>(x->cval.i)) : static_cast<double>(x->cval.i);
          return Const(Value::Float(to->single ? static_cast<float>(d) : d), to);
        }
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
      if (from->k == TK::Str && x->isConst && x->cval.S().size() == 1) return Const(Value::Int(x->cval.S()[0]), to);
      return mismatch();
    case TK::Enum:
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
      if (auto* s = dynamic_cast<SetCtor*>(x); s && from->isGuid) {
        auto* a = nodes.Make<ArrayCtor>();
        for (auto& [lo, hi] : s->items) {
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
        if (!from->elem && !static_cast<SetCtor*>(x)->items.empty()) return mismatch();
        Expr* n = x;
        if (x->isConst) return Const(x->cval, to);
        auto* s = dynamic_cast<SetCtor*>(x);
        bool allConst = s != nullptr;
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
      if (from->k == TK::Intf && (from->DescendsFrom(to) || to == bt.tIUnknown || to->name == "IInterface")) return x;
      return mismatch();
    case TK::Class:
      if (from->k == TK::Nil) return Const(DefaultValue(to), to);
      if (from->k == TK::Class && from->DescendsFrom(to)) return x;
      return mismatch();
    case TK::Proc:
      if (from->k == TK::Nil) return Const(DefaultValue(to), to);
      if (from->k == TK::Proc) {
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
  if (to->IsOrdinal() && from->IsOrdinal()) return retype();
  if (to->k == TK::Intf && from->k == TK::Intf) {
    if (from->DescendsFrom(to)) return x;
    if (to->guid.empty()) FailAt(at, "Interface '" + to->name + "' has no GUID");
    auto* c = nodes.Make<IntfCast>(x, to->guid, false);
    c->t = to;
    return c;
  }
  if (to->k == TK::Float && from->k == TK::Float) return Coerce(x, to, at);
  return Coerce(x, to, at);
}

}  // namespace skarvel::script
