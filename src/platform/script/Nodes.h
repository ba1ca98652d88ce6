#pragma once
// The executable tree: every node is typed at compile time, so the hot paths
// (integer and float arithmetic, local variables, loops) never look at tags.
#include "platform/script/Engine.h"

#include <cmath>

namespace skarvel::script {

struct Node {
  virtual ~Node() = default;
};

struct Expr : Node {
  Type* t = nullptr;
  bool isConst = false;
  int height = 1;  // of the tree below, which evaluation recurses through
  Value cval;
  virtual Value eval(Exec& e) = 0;
  virtual int64_t evalInt(Exec& e) { return eval(e).i; }
  virtual double evalFloat(Exec& e) { return eval(e).d; }
  // Writable location (unshared on the way), or null for non-lvalues.
  virtual Value* ref(Exec&) { return nullptr; }
  // Readable location without unsharing, or null.
  virtual const Value* peek(Exec&) { return nullptr; }
  virtual bool isLValue() const { return false; }
};

struct Stmt : Node {
  int line = 0, col = 0;
  virtual void exec(Exec& e) = 0;
};

struct ProgramNodes {
  std::vector<std::unique_ptr<Node>> all;
  template <class T, class... A>
  T* Make(A&&... a) {
    auto p = std::make_unique<T>(std::forward<A>(a)...);
    T* r = p.get();
    all.push_back(std::move(p));
    return r;
  }
};

[[noreturn]] void Stopped(Exec& e);
// Called at every loop turn and call.
inline void CheckStop(Exec& e) {
  if (--e.steps == 0 || e.stop->load(std::memory_order_relaxed)) Stopped(e);
}

// ---- leaves
struct ConstExpr final : Expr {
  Value eval(Exec&) override { return cval; }
  // read-only: constants are never lvalues, so nothing writes through this
  const Value* peek(Exec&) override { return &cval; }
  int64_t evalInt(Exec&) override { return cval.i; }
  double evalFloat(Exec&) override { return cval.d; }
};

struct LocalVar final : Expr {
  int slot;
  explicit LocalVar(int s) : slot(s) {}
  Value eval(Exec& e) override { return e.fp[slot]; }
  int64_t evalInt(Exec& e) override { return e.fp[slot].i; }
  double evalFloat(Exec& e) override { return e.fp[slot].d; }
  Value* ref(Exec& e) override { return &e.fp[slot]; }
  const Value* peek(Exec& e) override { return &e.fp[slot]; }
  bool isLValue() const override { return true; }
};
struct GlobalVar final : Expr {
  int slot;
  explicit GlobalVar(int s) : slot(s) {}
  Value eval(Exec& e) override { return e.gp[slot]; }
  int64_t evalInt(Exec& e) override { return e.gp[slot].i; }
  double evalFloat(Exec& e) override { return e.gp[slot].d; }
  Value* ref(Exec& e) override { return &e.gp[slot]; }
  const Value* peek(Exec& e) override { return &e.gp[slot]; }
  bool isLValue() const override { return true; }
};
// var/out parameters hold the address of the caller's location
struct RefParam final : Expr {
  int slot;
  explicit RefParam(int s) : slot(s) {}
  Value* target(Exec& e) { return reinterpret_cast<Value*>(e.fp[slot].i); }
  Value eval(Exec& e) override { return *target(e); }
  int64_t evalInt(Exec& e) override { return target(e)->i; }
  double evalFloat(Exec& e) override { return target(e)->d; }
  Value* ref(Exec& e) override { return target(e); }
  const Value* peek(Exec& e) override { return target(e); }
  bool isLValue() const override { return true; }
};

// A variable of an enclosing routine, reached by following the static links.
struct OuterVar final : Expr {
  std::vector<int> path;  // link slots from the current frame outwards
  int slot;
  bool byRef;
  OuterVar(std::vector<int> p, int s, bool r) : path(std::move(p)), slot(s), byRef(r) {}
  Value* Loc(Exec& e) const {
    Value* fp = e.fp;
    for (int l : path) fp = reinterpret_cast<Value*>(fp[l].i);
    return byRef ? reinterpret_cast<Value*>(fp[slot].i) : &fp[slot];
  }
  Value eval(Exec& e) override { return *Loc(e); }
  int64_t evalInt(Exec& e) override { return Loc(e)->i; }
  double evalFloat(Exec& e) override { return Loc(e)->d; }
  Value* ref(Exec& e) override { return Loc(e); }
  const Value* peek(Exec& e) override { return Loc(e); }
  bool isLValue() const override { return true; }
};

struct FieldExpr final : Expr {
  Expr* base;
  int idx;
  FieldExpr(Expr* b, int i) : base(b), idx(i) {}
  Value eval(Exec& e) override {
    if (auto* p = base->peek(e)) return p->Agg().v[idx];
    Value b = base->eval(e);
    return b.Agg().v[idx];
  }
  Value* ref(Exec& e) override {
    Value* b = base->ref(e);
    if (!b) return nullptr;
    MakeUnique(*b);
    return &b->Agg().v[idx];
  }
  const Value* peek(Exec& e) override {
    auto* p = base->peek(e);
    return p ? &p->Agg().v[idx] : nullptr;
  }
  bool isLValue() const override { return base->isLValue(); }
};

[[noreturn]] inline void RangeError(Exec& e) { RaiseError(e, "ERangeError", "Out of range"); }

// Static, dynamic and open arrays
struct IndexExpr final : Expr {
  Expr* base;
  Expr* index;
  int64_t lo;
  bool refSemantics;  // dynamic arrays are shared, not copied, on write
  IndexExpr(Expr* b, Expr* i, int64_t l, bool r) : base(b), index(i), lo(l), refSemantics(r) {}
  static Value* At(Exec& e, const Value* arr, int64_t i) {
    if (!arr->p) RangeError(e);
    auto& v = arr->Agg().v;
    if (i < 0 || static_cast<uint64_t>(i) >= v.size()) RangeError(e);
    return const_cast<Value*>(&v[static_cast<size_t>(i)]);
  }
  Value eval(Exec& e) override {
    int64_t i = index->evalInt(e) - lo;
    if (auto* p = base->peek(e)) return *At(e, p, i);
    Value b = base->eval(e);
    return *At(e, &b, i);
  }
  int64_t evalInt(Exec& e) override {
    int64_t i = index->evalInt(e) - lo;
    if (auto* p = base->peek(e)) return At(e, p, i)->i;
    return eval(e).i;
  }
  double evalFloat(Exec& e) override {
    int64_t i = index->evalInt(e) - lo;
    if (auto* p = base->peek(e)) return At(e, p, i)->d;
    return eval(e).d;
  }
  Value* ref(Exec& e) override {
    int64_t i = index->evalInt(e) - lo;
    if (refSemantics) {
      if (auto* p = base->peek(e)) return At(e, p, i);
      return nullptr;
    }
    Value* b = base->ref(e);
    if (!b) return nullptr;
    MakeUnique(*b);
    return At(e, b, i);
  }
  const Value* peek(Exec& e) override {
    auto* p = base->peek(e);
    if (!p) return nullptr;
    return At(e, p, index->evalInt(e) - lo);
  }
  // Elements of a dynamic array that no variable holds (a function's result) are no location.
  bool isLValue() const override { return base->isLValue(); }
};

// s[i] of a string: read gives the code unit; writes go through StrIndexAssign.
struct StrIndexExpr final : Expr {
  Expr* base;
  Expr* index;
  bool ansi;
  StrIndexExpr(Expr* b, Expr* i, bool a) : base(b), index(i), ansi(a) {}
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
  int64_t evalInt(Exec& e) override {
    int64_t i = index->evalInt(e);
    Value tmp;
    const Value* p = base->peek(e);
    if (!p) {
      tmp = base->eval(e);
      p = &tmp;
    }
    size_t n = ansi ? p->A().size() : p->S().size();
    if (i < 1 || static_cast<uint64_t>(i) > n) RangeError(e);
    return ansi ? static_cast<unsigned char>(p->A()[static_cast<size_t>(i - 1)]) : p->S()[static_cast<size_t>(i - 1)];
  }
};

}  // namespace skarvel::script
