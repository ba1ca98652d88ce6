#pragma once
// Operator, call and statement nodes.
#include "platform/script/Nodes.h"

#include <algorithm>

namespace skarvel::script {

enum class Op : uint8_t { Add, Sub, Mul, FDiv, Div, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Gt, Le, Ge };

inline int64_t Narrow(int64_t r, uint8_t w) {
  // 0 none, 1 int32, 2 uint32, 3 uint64 (no narrowing, unsigned division)
  if (w == 1) return static_cast<int32_t>(r);
  if (w == 2) return static_cast<uint32_t>(r);
  return r;
}

// Where an integer operand comes from. Local variables and constants are read
// in place: most operands of loop arithmetic and conditions are one or the
// other, and a call through the node's table for each costs more than the
// operation itself.
enum class Src : uint8_t { Any, Local, Const };
struct IntOperand {
  Expr* x;
  int64_t c = 0;  // Src::Const
  int slot = 0;   // Src::Local
};
template <Src S>
inline int64_t Fetch(Exec& e, const IntOperand& o) {
  if constexpr (S == Src::Local) return e.fp[o.slot].i;
  else if constexpr (S == Src::Const) return o.c;
  else return o.x->evalInt(e);
}

template <Op O, Src SA = Src::Any, Src SB = Src::Any>
struct IntBin final : Expr {
  IntOperand a, b;
  uint8_t w;
  IntBin(Expr* x, Expr* y, uint8_t wr) : a{x}, b{y}, w(wr) {}
  IntBin(IntOperand x, IntOperand y, uint8_t wr) : a(x), b(y), w(wr) {}
  int64_t evalInt(Exec& e) override {
    int64_t x = Fetch<SA>(e, a), y = Fetch<SB>(e, b);
    uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
    int64_t r;
    if constexpr (O == Op::Add) r = static_cast<int64_t>(ux + uy);
    else if constexpr (O == Op::Sub) r = static_cast<int64_t>(ux - uy);
    else if constexpr (O == Op::Mul) r = static_cast<int64_t>(ux * uy);
    else if constexpr (O == Op::Div || O == Op::Mod) {
      if (y == 0) RaiseError(e, "EDivByZero", "Division by zero");
      if (w == 3) r = static_cast<int64_t>(O == Op::Div ? ux / uy : ux % uy);
      else if (y == -1) r = O == Op::Div ? static_cast<int64_t>(0 - ux) : 0;
      else r = O == Op::Div ? x / y : x % y;
    } else if constexpr (O == Op::And) r = x & y;
    else if constexpr (O == Op::Or) r = x | y;
    else if constexpr (O == Op::Xor) r = x ^ y;
    else if constexpr (O == Op::Shl) r = (y >= 64 || y < 0) ? 0 : static_cast<int64_t>(ux << y);
    else r = (y >= 64 || y < 0) ? 0 : static_cast<int64_t>((w == 1 ? static_cast<uint32_t>(x) : ux) >> y);
    return Narrow(r, w);
  }
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
};

template <Op O, class A, class B>
inline bool Compare(const A& x, const B& y) {
  if constexpr (O == Op::Eq) return x == y;
  else if constexpr (O == Op::Ne) return x != y;
  else if constexpr (O == Op::Lt) return x < y;
  else if constexpr (O == Op::Gt) return x > y;
  else if constexpr (O == Op::Le) return x <= y;
  else return x >= y;
}

template <Op O, Src SA = Src::Any, Src SB = Src::Any>
struct IntCmp final : Expr {
  IntOperand a, b;
  bool uns;
  IntCmp(Expr* x, Expr* y, bool u) : a{x}, b{y}, uns(u) {}
  IntCmp(IntOperand x, IntOperand y, bool u) : a(x), b(y), uns(u) {}
  int64_t evalInt(Exec& e) override {
    int64_t x = Fetch<SA>(e, a), y = Fetch<SB>(e, b);
    if (uns) return Compare<O>(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    return Compare<O>(x, y);
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

// An integer operation or comparison with each operand read where it lies.
template <template <Op, Src, Src> class N, Op O, class Arg>
Expr* MakeIntNode(ProgramNodes& nodes, Expr* a, Expr* b, Arg arg) {
  auto operand = [](Expr* x, Src& oSrc) {
    IntOperand o{x};
    oSrc = Src::Any;
    if (x->isConst) {
      oSrc = Src::Const;
      o.c = x->cval.i;
    } else if (auto* local = dynamic_cast<LocalVar*>(x)) {
      oSrc = Src::Local;
      o.slot = local->slot;
    }
    return o;
  };
  Src sa, sb;
  IntOperand x = operand(a, sa), y = operand(b, sb);
  auto make = [&]<Src A>() -> Expr* {
    switch (sb) {
      case Src::Local: return nodes.Make<N<O, A, Src::Local>>(x, y, arg);
      case Src::Const: return nodes.Make<N<O, A, Src::Const>>(x, y, arg);
      default: return nodes.Make<N<O, A, Src::Any>>(x, y, arg);
    }
  };
  switch (sa) {
    case Src::Local: return make.template operator()<Src::Local>();
    case Src::Const: return make.template operator()<Src::Const>();
    default: return make.template operator()<Src::Any>();
  }
}

template <Op O>
struct FloatBin final : Expr {
  Expr *a, *b;
  FloatBin(Expr* x, Expr* y) : a(x), b(y) {}
  double evalFloat(Exec& e) override {
    double x = a->evalFloat(e), y = b->evalFloat(e);
    if constexpr (O == Op::Add) return x + y;
    else if constexpr (O == Op::Sub) return x - y;
    else if constexpr (O == Op::Mul) return x * y;
    else {
      if (y == 0) {
        if (x == 0 || std::isnan(x)) RaiseError(e, "EInvalidOp", "Invalid floating point operation");
        RaiseError(e, "EZeroDivide", "Floating point division by zero");
      }
      return x / y;
    }
  }
  Value eval(Exec& e) override { return Value::Float(evalFloat(e)); }
};

template <Op O>
struct FloatCmp final : Expr {
  Expr *a, *b;
  FloatCmp(Expr* x, Expr* y) : a(x), b(y) {}
  int64_t evalInt(Exec& e) override { return Compare<O>(a->evalFloat(e), b->evalFloat(e)); }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

struct StrCmp final : Expr {
  Expr *a, *b;
  Op op;
  StrCmp(Expr* x, Expr* y, Op o) : a(x), b(y), op(o) {}
  int64_t evalInt(Exec& e) override {
    // variables are compared in place, without taking a reference
    Value xv, yv;
    const Value* x = a->peek(e);
    if (!x) x = &(xv = a->eval(e));
    const Value* y = b->peek(e);
    if (!y) y = &(yv = b->eval(e));
    int c;
    if (x->k == VKind::AStr) c = x->A().compare(y->A());
    else c = x->S().compare(y->S());
    switch (op) {
      case Op::Eq: return c == 0;
      case Op::Ne: return c != 0;
      case Op::Lt: return c < 0;
      case Op::Gt: return c > 0;
      case Op::Le: return c <= 0;
      default: return c >= 0;
    }
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

struct PtrCmp final : Expr {
  Expr *a, *b;
  bool eq;
  PtrCmp(Expr* x, Expr* y, bool q) : a(x), b(y), eq(q) {}
  int64_t evalInt(Exec& e) override {
    Value x = a->eval(e), y = b->eval(e);
    bool same = x.p.get() == y.p.get();
    if (!same && x.k == VKind::Proc && y.k == VKind::Proc && x.p && y.p)
      same = static_cast<ProcObj*>(x.p.get())->f == static_cast<ProcObj*>(y.p.get())->f;
    else if (!same && x.k == VKind::Obj && y.k == VKind::Obj && x.p && y.p)
      same = static_cast<TScriptObject*>(x.p.get())->Identity() == static_cast<TScriptObject*>(y.p.get())->Identity();
    return same == eq;
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

// s1 + s2 + ... in one allocation
// Strings beyond this many characters are refused before memory runs out.
constexpr size_t kMaxStringLength = size_t(1) << 26;
inline void CheckLength(Exec& e, size_t n) {
  if (n > kMaxStringLength) RaiseError(e, "EOutOfMemory", "Out of memory");
}

struct Concat final : Expr {
  std::vector<Expr*> parts;
  bool ansi;
  Concat(std::vector<Expr*> p, bool a) : parts(std::move(p)), ansi(a) {}
  Value eval(Exec& e) override {
    if (ansi) {
      std::string r;
      for (auto* x : parts) {
        Value v = x->eval(e);
        CheckLength(e, r.size() + v.A().size());
        r += v.A();
      }
      return Value::AStr(std::move(r));
    }
    std::u16string r;
    for (auto* x : parts) {
      Value v;
      const Value* p = x->peek(e);
      if (!p) {
        v = x->eval(e);
        p = &v;
      }
      CheckLength(e, r.size() + p->S().size());
      r += p->S();
    }
    return Value::Str(std::move(r));
  }
};

struct BoolAndOr final : Expr {
  Expr *a, *b;
  bool isAnd;
  BoolAndOr(Expr* x, Expr* y, bool n) : a(x), b(y), isAnd(n) {}
  int64_t evalInt(Exec& e) override {
    if (isAnd) return a->evalInt(e) && b->evalInt(e);
    return a->evalInt(e) || b->evalInt(e);
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct BoolXor final : Expr {
  Expr *a, *b;
  BoolXor(Expr* x, Expr* y) : a(x), b(y) {}
  int64_t evalInt(Exec& e) override { return (a->evalInt(e) != 0) != (b->evalInt(e) != 0); }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct BoolNot final : Expr {
  Expr* a;
  explicit BoolNot(Expr* x) : a(x) {}
  int64_t evalInt(Exec& e) override { return !a->evalInt(e); }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct IntNot final : Expr {
  Expr* a;
  IntNot(Expr* x) : a(x) {}
  int64_t evalInt(Exec& e) override { return Wrap(t, ~a->evalInt(e)); }
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
};
struct IntNeg final : Expr {
  Expr* a;
  uint8_t w;
  IntNeg(Expr* x, uint8_t wr) : a(x), w(wr) {}
  int64_t evalInt(Exec& e) override { return Narrow(static_cast<int64_t>(0 - static_cast<uint64_t>(a->evalInt(e))), w); }
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
};
struct FloatNeg final : Expr {
  Expr* a;
  explicit FloatNeg(Expr* x) : a(x) {}
  double evalFloat(Exec& e) override { return -a->evalFloat(e); }
  Value eval(Exec& e) override { return Value::Float(evalFloat(e)); }
};

// ---- sets
inline const std::bitset<256>& Bits(const Value& v) {
  static const std::bitset<256> none;
  return v.p ? static_cast<SetObj*>(v.p.get())->bits : none;
}
inline Value MakeSet(const std::bitset<256>& b) {
  Value r;
  r.k = VKind::Set;
  if (b.any()) {
    auto s = std::make_shared<SetObj>();
    s->bits = b;
    r.p = std::move(s);
  }
  return r;
}
struct SetCtor final : Expr {
  std::vector<std::pair<Expr*, Expr*>> items;  // value or range
  Value eval(Exec& e) override {
    std::bitset<256> b;
    for (auto& [lo, hi] : items) {
      int64_t a = lo->evalInt(e), z = hi ? hi->evalInt(e) : a;
      if (a > z) continue;
      if (a < 0 || z > 255) RaiseError(e, "ERangeError", "Set element out of range");
      for (int64_t x = a; x <= z; ++x) b.set(static_cast<size_t>(x));
    }
    return MakeSet(b);
  }
};
struct SetBin final : Expr {
  Expr *a, *b;
  Op op;
  SetBin(Expr* x, Expr* y, Op o) : a(x), b(y), op(o) {}
  Value eval(Exec& e) override {
    auto x = Bits(a->eval(e)), y = Bits(b->eval(e));
    if (op == Op::Add) return MakeSet(x | y);
    if (op == Op::Sub) return MakeSet(x & ~y);
    return MakeSet(x & y);
  }
};
struct SetCmp final : Expr {
  Expr *a, *b;
  Op op;
  SetCmp(Expr* x, Expr* y, Op o) : a(x), b(y), op(o) {}
  int64_t evalInt(Exec& e) override {
    auto x = Bits(a->eval(e)), y = Bits(b->eval(e));
    switch (op) {
      case Op::Eq: return x == y;
      case Op::Ne: return x != y;
      case Op::Le: return (x & ~y).none();
      default: return (y & ~x).none();
    }
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct InSet final : Expr {
  Expr *a, *b;
  InSet(Expr* x, Expr* y) : a(x), b(y) {}
  int64_t evalInt(Exec& e) override {
    int64_t x = a->evalInt(e);
    if (x < 0 || x > 255) return 0;
    if (auto* p = b->peek(e)) return Bits(*p).test(static_cast<size_t>(x));
    return Bits(b->eval(e)).test(static_cast<size_t>(x));
  }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};

// ---- variants
Value VarBinary(Exec& e, Op op, const Value& a, const Value& b);
struct VarBin final : Expr {
  Expr *a, *b;
  Op op;
  VarBin(Expr* x, Expr* y, Op o) : a(x), b(y), op(o) {}
  Value eval(Exec& e) override { return VarBinary(e, op, a->eval(e), b->eval(e)); }
  int64_t evalInt(Exec& e) override { return eval(e).i; }
};

// ---- conversions
struct IntToFloat final : Expr {
  Expr* a;
  bool uns;
  IntToFloat(Expr* x, bool u) : a(x), uns(u) {}
  double evalFloat(Exec& e) override {
    int64_t v = a->evalInt(e);
    return uns ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
  }
  Value eval(Exec& e) override { return Value::Float(evalFloat(e)); }
};
struct ToSingle final : Expr {
  Expr* a;
  explicit ToSingle(Expr* x) : a(x) {}
  double evalFloat(Exec& e) override { return static_cast<float>(a->evalFloat(e)); }
  Value eval(Exec& e) override { return Value::Float(evalFloat(e)); }
};
struct WrapInt final : Expr {
  Expr* a;
  explicit WrapInt(Expr* x) : a(x) {}
  int64_t evalInt(Exec& e) override { return Wrap(t, a->evalInt(e)); }
  Value eval(Exec& e) override {
    Value r;
    r.k = t->k == TK::Bool ? VKind::Bool : VKind::Int;
    r.i = evalInt(e);
    return r;
  }
};
struct CharToStr final : Expr {
  Expr* a;
  bool ansi;
  CharToStr(Expr* x, bool an) : a(x), ansi(an) {}
  Value eval(Exec& e) override {
    int64_t c = a->evalInt(e);
    if (ansi) return Value::AStr(Utf16To8(std::u16string(1, static_cast<char16_t>(c))));
    return Value::Str(std::u16string(1, static_cast<char16_t>(c)));
  }
};
struct StrToAnsi final : Expr {
  Expr* a;
  explicit StrToAnsi(Expr* x) : a(x) {}
  Value eval(Exec& e) override { return Value::AStr(Utf16To8(a->eval(e).S())); }
};
struct AnsiToStr final : Expr {
  Expr* a;
  explicit AnsiToStr(Expr* x) : a(x) {}
  Value eval(Exec& e) override { return Value::Str(Utf8To16(a->eval(e).A())); }
};
struct ToVariantConv final : Expr {
  Expr* a;
  Type* from;
  ToVariantConv(Expr* x, Type* f) : a(x), from(f) {}
  Value eval(Exec& e) override { return ToVariant(a->eval(e), from); }
};
struct FromVariantConv final : Expr {
  Expr* a;
  explicit FromVariantConv(Expr* x) : a(x) {}
  Value eval(Exec& e) override { return FromVariant(&e, a->eval(e), t); }
  int64_t evalInt(Exec& e) override { return eval(e).i; }
  double evalFloat(Exec& e) override { return eval(e).d; }
};
// Reinterprets an ordinal as another ordinal type (Ord, Chr, enum casts).
struct Retype final : Expr {
  Expr* a;
  explicit Retype(Expr* x) : a(x) {}
  int64_t evalInt(Exec& e) override { return a->evalInt(e); }
  Value eval(Exec& e) override {
    Value r;
    r.k = t->k == TK::Bool ? VKind::Bool : VKind::Int;
    r.i = a->evalInt(e);
    return r;
  }
};
// Interface casts by GUID (as: raise when not supported; a type cast gives nil).
struct IntfCast final : Expr {
  Expr* a;
  std::string guid;
  bool raise;
  IntfCast(Expr* x, std::string g, bool r) : a(x), guid(std::move(g)), raise(r) {}
  Value eval(Exec& e) override {
    Value v = a->eval(e);
    if (!v.p) return Value::Obj(nullptr);
    auto o = static_cast<TScriptObject*>(v.p.get())->QueryInterface(guid);
    if (!o && raise) RaiseError(e, "EIntfCastError", "Interface not supported");
    return Value::Obj(std::move(o));
  }
};

// ---- calls
struct ArgSpec {
  Expr* e;
  PMode mode;
  Type* t;
};
constexpr int kMaxCallDepth = 2000;
// Recursion in scripts ends with a run error long before the thread's stack does.
constexpr ptrdiff_t kMaxNativeStack = 1 << 20;

// link: the enclosing routine's frame, for nested routines
Value InvokeFunc(Exec& e, Func* f, const std::vector<ArgSpec>& args, Value* link = nullptr);
// A script class's method: Self first, then the arguments.
Value InvokeMethod(Exec& e, Func* f, const Value& iSelf, const std::vector<ArgSpec>& args);
Value InvokeNative(Exec& e, const std::function<void(TNativeCall&)>& fn, TScriptObject* self, const TNativeMethod* m,
                   const std::vector<ArgSpec>& args, const Value* extra = nullptr);

struct CallFunc final : Expr {
  Func* f;
  std::vector<ArgSpec> args;
  CallFunc(Func* fn, std::vector<ArgSpec> a) : f(fn), args(std::move(a)) {}
  Value eval(Exec& e) override { return InvokeFunc(e, f, args); }
  int64_t evalInt(Exec& e) override { return InvokeFunc(e, f, args).i; }
  double evalFloat(Exec& e) override { return InvokeFunc(e, f, args).d; }
};
struct CallNested final : Expr {
  Func* f;
  std::vector<ArgSpec> args;
  std::vector<int> path;  // static links to the frame of f's enclosing routine
  CallNested(Func* fn, std::vector<ArgSpec> a, std::vector<int> p) : f(fn), args(std::move(a)), path(std::move(p)) {}
  Value eval(Exec& e) override {
    Value* fp = e.fp;
    for (int l : path) fp = reinterpret_cast<Value*>(fp[l].i);
    return InvokeFunc(e, f, args, fp);
  }
};
// How an argument reaches a native: an ordinal, a boolean or a float without
// the value's round trip (read in place where a local or a constant holds
// it), or any other value whole.
// A call of a native function. Calls of up to kDirectArgs value arguments are
// CallNativeDirect nodes of their argument count (see Make).
struct CallNativeFn : Expr {
  // the most arguments a call places straight into slots of its own
  static constexpr size_t kDirectArgs = 4;
  Func* f;
  std::vector<ArgSpec> args;
  // How a direct call reads each argument.
  struct DirectArg {
    Expr* x;
    const Value* constant;  // the argument's value when it is a constant, read in place
    int slot = -1;          // the local that holds it, read in place
    VKind kind;             // of an ordinal, a boolean or a float
    bool whole;             // any other value, taken whole
  } direct_[kDirectArgs] = {};
  // The count of arguments of a direct call, or -1: a direct call has value arguments only, at most
  // kDirectArgs, so it has no var parameters to write back and no argument block to build.
  static int DirectArity(const std::vector<ArgSpec>& iArgs) {
    if (iArgs.size() > kDirectArgs) return -1;
    for (auto& a : iArgs)
      if (a.mode != PMode::Value && a.mode != PMode::Const) return -1;
    return static_cast<int>(iArgs.size());
  }
  CallNativeFn(Func* fn, std::vector<ArgSpec> a) : f(fn), args(std::move(a)) {
    if (DirectArity(args) < 0) return;
    for (size_t i = 0; i < args.size(); ++i) {
      DirectArg& d = direct_[i];
      d.x = args[i].e;
      const Type* t = args[i].t;
      d.whole = !t->IsOrdinal() && t->k != TK::Float;
      d.kind = t->k == TK::Bool ? VKind::Bool : t->k == TK::Float ? VKind::Float : VKind::Int;
      d.constant = !d.whole && d.x->isConst ? &d.x->cval : nullptr;
      if (auto* local = dynamic_cast<LocalVar*>(d.x); local && !d.whole) d.slot = local->slot;
    }
  }
  // The node for a call of f with these arguments.
  static CallNativeFn* Make(ProgramNodes& nodes, Func* f, std::vector<ArgSpec> args);
  Value eval(Exec& e) override { return InvokeNative(e, f->fn, nullptr, nullptr, args); }
};
template <size_t N>
struct CallNativeDirect final : CallNativeFn {
  using CallNativeFn::CallNativeFn;
  Value eval(Exec& e) override;
  int64_t evalInt(Exec& e) override;
  double evalFloat(Exec& e) override;
};
struct CallProcVar final : Expr {
  Expr* pv;
  std::vector<ArgSpec> args;
  CallProcVar(Expr* p, std::vector<ArgSpec> a) : pv(p), args(std::move(a)) {}
  Value eval(Exec& e) override {
    Value v = pv->eval(e);
    if (!v.p) RaiseError(e, "EAccessViolation", "Access violation: nil procedure");
    return InvokeFunc(e, static_cast<ProcObj*>(v.p.get())->f, args);
  }
};
struct CallMethod final : Expr {
  Expr* obj;
  const Method* m;
  std::vector<ArgSpec> args;
  // A local of the running routine keeps its object for the whole call: no
  // code a native calls back can reach that slot (nested routines are never
  // procedural values, and var arguments are written back after the call), so
  // the call borrows the object instead of counting one more reference.
  bool borrowSelf;
  CallMethod(Expr* o, const Method* me, std::vector<ArgSpec> a)
      : obj(o), m(me), args(std::move(a)), borrowSelf(dynamic_cast<LocalVar*>(o) != nullptr) {}
  Value eval(Exec& e) override;
};
struct PropGet final : Expr {
  Expr* obj;
  const Property* prop;
  Expr* index;
  PropGet(Expr* o, const Property* p, Expr* i) : obj(o), prop(p), index(i) {}
  Value eval(Exec& e) override;
};
struct AddrOf final : Expr {
  Func* f;
  explicit AddrOf(Func* fn) : f(fn) {}
  Value eval(Exec& e) override {
    Value r;
    r.k = VKind::Proc;
    auto p = std::make_shared<ProcObj>();
    p->f = f;
    p->owner = e.rt;
    if (e.rt) p->generation = e.rt->generation;
    r.p = std::move(p);
    return r;
  }
};
struct ArrayCtor final : Expr {
  std::vector<Expr*> items;
  Value eval(Exec& e) override {
    Value r;
    r.k = VKind::Agg;
    auto a = std::make_shared<AggObj>();
    a->v.reserve(items.size());
    for (auto* x : items) a->v.push_back(x->eval(e));
    r.p = std::move(a);
    return r;
  }
};

// ---- statements
struct Block final : Stmt {
  std::vector<Stmt*> body;
  void exec(Exec& e) override {
    for (auto* s : body) {
      s->exec(e);
      if (e.flow) return;
    }
  }
};
struct ExprStmt final : Stmt {
  Expr* x;
  explicit ExprStmt(Expr* v) : x(v) {}
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    x->eval(e);
  }
};
struct Assign final : Stmt {
  Expr *lhs, *rhs;
  Assign(Expr* l, Expr* r) : lhs(l), rhs(r) {}
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    Value v = rhs->eval(e);
    *lhs->ref(e) = std::move(v);
  }
};
// Ordinal and float variables of the routine's frame (locals) or of the
// script (globals: counters and last values of event scripts): their typed
// slots take the value without looking at tags.
template <Value* Exec::*Base, bool IsFloat>
struct AssignSlot final : Stmt {
  int slot;
  Expr* rhs;
  AssignSlot(int s, Expr* r) : slot(s), rhs(r) {}
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    if constexpr (IsFloat) (e.*Base)[slot].d = rhs->evalFloat(e);
    else (e.*Base)[slot].i = rhs->evalInt(e);
  }
};
using AssignLocalInt = AssignSlot<&Exec::fp, false>;
using AssignLocalFloat = AssignSlot<&Exec::fp, true>;
// The statement that assigns rhs to an ordinal (or, isFloat, a float) local:
// a direct native call's result goes into the slot without a node between.
Stmt* MakeAssignLocal(ProgramNodes& nodes, int slot, Expr* rhs, bool isFloat);
using AssignGlobalInt = AssignSlot<&Exec::gp, false>;
using AssignGlobalFloat = AssignSlot<&Exec::gp, true>;
// s := s + a + b appends in place when s is not shared; a single character
// (the CharToStr parts) goes in without a string of its own.
struct AppendStr final : Stmt {
  Expr* lhs;
  std::vector<Expr*> parts;
  bool ansi;
  Expr* oneChar = nullptr;  // set when the only part is a character
  int localSlot = -1;       // lhs is a local of the routine
  Value* Target(Exec& e) { return localSlot >= 0 ? &e.fp[localSlot] : lhs->ref(e); }
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    if (parts.size() == 1 && !ansi) {
      if (oneChar) {
        char16_t ch = static_cast<char16_t>(oneChar->evalInt(e));
        Unshared(e, *Target(e), 1).push_back(ch);
        return;
      }
      Value v = parts[0]->eval(e);
      Value* d = Target(e);
      if (!v.S().empty()) Unshared(e, *d, v.S().size()) += v.S();
      return;
    }
    std::vector<Value> vals;
    vals.reserve(parts.size());
    for (auto* p : parts) vals.push_back(p->eval(e));
    Value* d = Target(e);
    for (auto& v : vals) {
      if (ansi) {
        if (v.A().empty()) continue;
        if (!d->p) d->p = NewAStrObj(std::string());
        MakeUnique(*d);
        CheckLength(e, d->A().size() + v.A().size());
        static_cast<AStrObj*>(d->p.get())->s += v.A();
      } else if (!v.S().empty()) {
        Unshared(e, *d, v.S().size()) += v.S();
      }
    }
  }
  static std::u16string& Unshared(Exec& e, Value& d, size_t adding) {
    if (!d.p) d.p = NewStrObj(std::u16string());
    else if (d.p.use_count() != 1) MakeUnique(d);
    auto& s = static_cast<StrObj*>(d.p.get())->s;
    CheckLength(e, s.size() + adding);
    if (s.size() + adding > s.capacity()) GrowStrBuffer(s, s.size() + adding);
    return s;
  }
};
struct StrIndexAssign final : Stmt {
  Expr *str, *index, *rhs;
  bool ansi;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t c = rhs->evalInt(e);
    int64_t i = index->evalInt(e);
    Value* d = str->ref(e);
    size_t n = ansi ? d->A().size() : d->S().size();
    if (i < 1 || static_cast<uint64_t>(i) > n) RangeError(e);
    MakeUnique(*d);
    if (ansi) static_cast<AStrObj*>(d->p.get())->s[static_cast<size_t>(i - 1)] = static_cast<char>(c);
    else static_cast<StrObj*>(d->p.get())->s[static_cast<size_t>(i - 1)] = static_cast<char16_t>(c);
  }
};
struct PropSet final : Stmt {
  Expr* obj;
  const Property* prop;
  Expr* index;
  Expr* rhs;
  void exec(Exec& e) override;
};
struct IfStmt final : Stmt {
  Expr* cond;
  Stmt *then_ = nullptr, *else_ = nullptr;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    if (cond->evalInt(e)) {
      if (then_) then_->exec(e);
    } else if (else_) {
      else_->exec(e);
    }
  }
};
// Loop bodies: returns true when the loop must end.
inline bool AfterBody(Exec& e) {
  if (e.flow) {
    if (e.flow == fBreak) { e.flow = fNone; return true; }
    if (e.flow == fContinue) e.flow = fNone;
    else return true;  // exit
  }
  CheckStop(e);
  return false;
}
struct WhileStmt final : Stmt {
  Expr* cond;
  Stmt* body = nullptr;
  void exec(Exec& e) override {
    for (;;) {
      e.line = line, e.col = col;
      CheckStop(e);
      if (!cond->evalInt(e)) break;
      if (body) body->exec(e);
      if (AfterBody(e)) break;
    }
  }
};
struct RepeatStmt final : Stmt {
  Expr* cond;
  Block* body;
  void exec(Exec& e) override {
    for (;;) {
      body->exec(e);
      if (AfterBody(e)) break;
      e.line = line, e.col = col;
      if (cond->evalInt(e)) break;
    }
  }
};
struct ForStmt final : Stmt {
  Expr* var;
  Expr *from, *to;
  bool down;
  Stmt* body = nullptr;
  VKind kind;
  int localSlot = -1;  // the control variable is a local of the routine: its slot is written in place
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t a = from->evalInt(e), z = to->evalInt(e);
    if (down ? a < z : a > z) return;
    if (localSlot >= 0) {
      // the routine's frame stays where it is for the whole loop
      Value& v = e.fp[localSlot];
      for (int64_t x = a;; down ? --x : ++x) {
        v.i = x;
        v.k = kind;
        if (body) body->exec(e);
        if (AfterBody(e) || x == z) break;
      }
      return;
    }
    for (int64_t x = a;; down ? --x : ++x) {
      Value* v = var->ref(e);
      v->i = x;
      v->k = kind;
      if (body) body->exec(e);
      if (AfterBody(e) || x == z) break;
    }
  }
};
struct CaseStmt final : Stmt {
  Expr* sel;
  bool str;
  struct Branch {
    std::vector<std::pair<Value, Value>> labels;
    Stmt* body;
  };
  std::vector<Branch> branches;
  Stmt* else_ = nullptr;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    if (str) {
      Value v = sel->eval(e);
      for (auto& b : branches)
        for (auto& [lo, hi] : b.labels) {
          bool hit = v.k == VKind::AStr ? lo.A() <= v.A() && v.A() <= hi.A() : lo.S() <= v.S() && v.S() <= hi.S();
          if (hit) {
            if (b.body) b.body->exec(e);
            return;
          }
        }
    } else {
      int64_t v = sel->evalInt(e);
      for (auto& b : branches)
        for (auto& [lo, hi] : b.labels)
          if (v >= lo.i && v <= hi.i) {
            if (b.body) b.body->exec(e);
            return;
          }
    }
    if (else_) else_->exec(e);
  }
};
struct FlowStmt final : Stmt {
  uint8_t flow;
  explicit FlowStmt(uint8_t f) : flow(f) {}
  void exec(Exec& e) override { e.flow = flow; }
};
struct ExitValue final : Stmt {
  Expr* result;  // assigns Result first
  int slot;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    e.fp[slot] = result->eval(e);
    e.flow = fExit;
  }
};
struct TryFinally final : Stmt {
  Stmt *body, *fin;
  void exec(Exec& e) override;
};
struct TryExcept final : Stmt {
  Stmt* body;
  struct Handler {
    Type* cls;
    int slot;  // -1 without a variable
    Stmt* body;
  };
  std::vector<Handler> handlers;
  Stmt* else_ = nullptr;  // "except stmts end" or the else part
  bool any = false;
  void exec(Exec& e) override;
};
struct RaiseStmt final : Stmt {
  Expr* x = nullptr;  // null: re-raise
  void exec(Exec& e) override;
};
struct IncDec final : Stmt {
  Expr* var;
  Expr* by;
  Type* vt;
  bool dec;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t d = by ? by->evalInt(e) : 1;
    Value* v = var->ref(e);
    v->i = Wrap(vt, static_cast<int64_t>(static_cast<uint64_t>(v->i) + (dec ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d))));
  }
};
struct SetLengthStmt final : Stmt {
  Expr* var;
  Expr* len;
  std::vector<Expr*> lens;  // one per dimension, len the first
  Type* vt;
  void exec(Exec& e) override;
};
struct WithTemp final : Stmt {
  int slot;
  Expr* x;
  Stmt* body = nullptr;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    e.fp[slot] = x->eval(e);
    if (body) body->exec(e);
  }
};

}  // namespace skarvel::script
