// Out-of-line parts of the run time: calls, exceptions, variant arithmetic.
#include "platform/script/Ops.h"

#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace skarvel::script {

// Reports why a run ends: the stop flag is tested first, so a stop request wins over an exhausted
// step budget. TryExcept has no clause for FatalThrow and TryFinally passes it on without running
// its finally part, so script code gets no chance to react.
void Stopped(Exec& e) {
  if (e.stop->load()) throw FatalThrow{"Script was stopped", e.line, e.col};
  throw FatalThrow{"Script exceeded its step limit", e.line, e.col};
}

namespace {
// Undoes a call when CallFrame leaves, by return or by exception. It holds the caller's fp, sp and
// source position, and empties the frame's slots so that the next call at this depth finds them
// cleared.
struct FrameGuard {
  Exec& e;
  Value* fp;
  Value* sp;
  Value* frame;
  size_t n;
  int line, col;
  ~FrameGuard() {
    for (size_t i = 0; i < n; ++i) {
      // Only p and i are cleared. The kind keeps its old value here, and CallFrame writes it anew
      // for the slots past the arguments.
      if (frame[i].p) frame[i].p.reset();
      frame[i].i = 0;
    }
    e.fp = fp;
    e.sp = sp;
    --e.depth;
    e.line = line;
    e.col = col;
  }
};

[[noreturn]] void StackOverflow(Exec& e) { throw FatalThrow{"Stack overflow", e.line, e.col}; }

// A value argument into its slot; scalars skip the Value round trip.
void EvalValueArg(Exec& e, const ArgSpec& a, Value& oSlot) {
  // The scalar paths write the number and the kind but not p, so they rely on the slot arriving
  // with an empty p, which both a cleared frame and a freshly built Value give.
  if (a.t->IsOrdinal()) {
    oSlot.i = a.e->evalInt(e);
    oSlot.k = a.t->k == TK::Bool ? VKind::Bool : VKind::Int;
  } else if (a.t->k == TK::Float) {
    oSlot.d = a.e->evalFloat(e);
    oSlot.k = VKind::Float;
  } else {
    oSlot = a.e->eval(e);
  }
}

Value RunFrame(Exec& e, Func* f, Value* nfp) {
  // The switch to the new frame waits until here because the arguments had to be evaluated against
  // the caller's fp.
  e.fp = nfp;
  if (f->body) f->body->exec(e);
  // An early exit from the body stops at the call boundary; left set, the flow would carry on into
  // the caller's statements.
  e.flow = fNone;
  // The result is moved out before FrameGuard empties the slots. A negative resultSlot means there
  // is no result, and a default Value is returned.
  return f->resultSlot >= 0 ? std::move(nfp[f->resultSlot]) : Value();
}

// The script error for what a native threw (rethrown here, from a handler).
[[noreturn]] void NativeFailed(Exec& e) {
  // The bare throw needs an active exception, so call this only from a catch block. Script and
  // fatal throws pass through unchanged. std::bad_alloc must be tested before std::exception, its
  // base. Something thrown that matches no clause leaves as it came.
  try {
    throw;
  } catch (ScriptThrow&) {
    throw;
  } catch (FatalThrow&) {
    throw;
  } catch (EScriptException& x) {
    RaiseError(e, x.ClassName, x.what());
  } catch (EScriptError& x) {
    RaiseError(e, x.ClassName, x.Message);
  } catch (std::bad_alloc&) {
    RaiseError(e, "EOutOfMemory", "Out of memory");
  } catch (std::exception& x) {
    RaiseError(e, NativeErrorClassName(x), x.what());
  }
}

// Runs one native over the argument block a. When m is given it is called on self, which must then
// not be null; otherwise fn is called. Changes the native makes to its arguments stay in the
// caller's block, from which the callers copy them back.
[[gnu::always_inline]] inline Value NativeCall(Exec& e, const std::function<void(TNativeCall&)>* fn, TScriptObject* self,
                                               const TNativeMethod* m, Value* a, size_t n) {
  TNativeCall c(a, n, e.rt ? e.rt->owner : nullptr);
  try {
    if (m) (*m)(*self, c);
    else (*fn)(c);
  } catch (...) {
    NativeFailed(e);
  }
  return std::move(c.Result);
}
}  // namespace

// Claims a frame above the caller's, lets fill() place the arguments, runs the body.
template <class Fill>
Value CallFrame(Exec& e, Func* f, size_t nArgs, Fill&& fill, Value* link = nullptr) {
  // The order below matters: check the limits, count the call, arm the guard, raise sp, place the
  // arguments, fill the other slots, then run.
  CheckStop(e);
  size_t n = f->init.size();
  Value* nfp = e.sp;
  char probe;
  // Three limits apply: value slots, call depth and native stack use. A frame that ends exactly at
  // stackEnd still fits. The address of probe stands for the current native stack position,
  // measured on a stack that grows downward, and a null nativeBase turns that test off. Failing
  // here needs no undo, as nothing has changed yet.
  if (nfp + n > e.stackEnd || e.depth >= kMaxCallDepth || (e.nativeBase && e.nativeBase - &probe > kMaxNativeStack))
    StackOverflow(e);
  ++e.depth;
  // Built after the depth is raised, because its destructor lowers it, and before sp moves, so
  // that it records the caller's value.
  FrameGuard g{e, e.fp, e.sp, nfp, n, e.line, e.col};
  // sp rises before the arguments are evaluated, so a call inside an argument claims its frame
  // above this one. With sp at slot 10 and n = 4, a nested call starts at slot 14 and cannot
  // overwrite arguments already placed.
  e.sp = nfp + n;
  fill(nfp);
  // slots come cleared from the last frame: only shared parts need a copy
  for (size_t i = nArgs; i < n; ++i) {
    const Value& v = f->init[i];
    nfp[i].i = v.i;
    nfp[i].k = v.k;
    if (v.p) nfp[i].p = v.p;
  }
  // The link travels as an address in the slot's integer part. It is stored after the loop above,
  // which would otherwise overwrite it.
  if (f->linkSlot >= 0) nfp[f->linkSlot].i = reinterpret_cast<int64_t>(link);
  return RunFrame(e, f, nfp);
}

namespace {
// Fills slots from left to right. Var and Out parameters receive the address of the caller's
// location, so that location must stay in place during the call; the others receive a value.
void FillArgs(Exec& e, const std::vector<ArgSpec>& args, Value* oSlots) {
  for (size_t i = 0; i < args.size(); ++i) {
    auto& a = args[i];
    if (a.mode == PMode::Var || a.mode == PMode::Out) {
      Value* r = a.e->ref(e);
      // The location is reset before the remaining arguments are evaluated, so a later argument
      // that reads the same variable already sees the default.
      if (a.mode == PMode::Out) *r = DefaultValue(a.t);
      oSlots[i].i = reinterpret_cast<int64_t>(r);
    } else {
      EvalValueArg(e, a, oSlots[i]);
    }
  }
}
}  // namespace

// A native needs no script frame, so it takes the argument-block path and link goes unused.
Value InvokeFunc(Exec& e, Func* f, const std::vector<ArgSpec>& args, Value* link) {
  if (f->native) return InvokeNative(e, f->fn, nullptr, nullptr, args);
  return CallFrame(e, f, args.size(), [&](Value* nfp) { FillArgs(e, args, nfp); }, link);
}

// The object takes slot 0 and the arguments follow. With two arguments, slots 0 to 2 are filled
// here and CallFrame initialises from slot 3. The copied Value shares ownership of the object
// while the method runs.
Value InvokeMethod(Exec& e, Func* f, const Value& iSelf, const std::vector<ArgSpec>& args) {
  return CallFrame(e, f, args.size() + 1, [&](Value* nfp) {
    nfp[0] = iSelf;
    FillArgs(e, args, nfp + 1);
  });
}

// Calls a function with ready values instead of expressions. For a script function args must have
// an entry for each declared parameter, and Var and Out results appear directly in that array.
Value CallScriptFunc(Exec& e, Func* f, Value* args, size_t count) {
  if (f->native) {
    // The native works on a copy that is written back only after it returns, so a throw leaves the
    // caller's array as it was.
    std::vector<Value> tmp(args, args + count);
    Value r = NativeCall(e, &f->fn, nullptr, nullptr, tmp.data(), tmp.size());
    for (size_t i = 0; i < count; ++i) args[i] = tmp[i];
    return r;
  }
  return CallFrame(e, f, f->sig.params.size(), [&](Value* nfp) {
    for (size_t i = 0; i < f->sig.params.size(); ++i) {
      auto& p = f->sig.params[i];
      if (p.mode == PMode::Var || p.mode == PMode::Out) {
        if (p.mode == PMode::Out) args[i] = DefaultValue(p.t);
        // The slot points into args itself, so the array must not move before the call ends.
        nfp[i].i = reinterpret_cast<int64_t>(&args[i]);
      } else {
        nfp[i] = args[i];
      }
    }
  });
}

// Calls a native by copying in and copying out: arguments are evaluated into a block, the native
// runs on it, and Var and Out entries are then stored in their locations. When extra is given it
// becomes the last argument.
Value InvokeNative(Exec& e, const std::function<void(TNativeCall&)>& fn, TScriptObject* self, const TNativeMethod* m,
                   const std::vector<ArgSpec>& args, const Value* extra) {
  CheckStop(e);
  size_t n = args.size() + (extra ? 1 : 0);
  // arguments live on the C++ stack for the usual small counts
  alignas(Value) unsigned char storage[8 * sizeof(Value)];
  std::vector<Value> big;
  Value* a;
  if (n > 8) {
    big.resize(n);
    a = big.data();
  } else {
    a = reinterpret_cast<Value*>(storage);
    // The storage is raw bytes, so each Value must be constructed before EvalValueArg assigns to
    // it.
    for (size_t i = 0; i < n; ++i) new (&a[i]) Value();
  }
  // Ends the lifetime of the stack-held values on return and on exception. With nine or more
  // arguments the vector owns them and this does nothing.
  struct Destroy {
    Value* a;
    size_t n;
    bool onStack;
    ~Destroy() {
      if (onStack)
        for (size_t i = 0; i < n; ++i) a[i].~Value();
    }
  } destroy{a, n, n <= 8};
  Value* refs[8];
  std::vector<Value*> bigRefs;
  Value** r = refs;
  if (n > 8) {
    bigRefs.resize(n);
    r = bigRefs.data();
  }
  bool anyRef = false;
  for (size_t i = 0; i < args.size(); ++i) {
    auto& s = args[i];
    if (s.mode == PMode::Var || s.mode == PMode::Out) {
      r[i] = s.e->ref(e);
      // Var copies the current value and Out starts from the default. The caller's variable itself
      // is untouched until the native returns, so a native that throws leaves it unchanged.
      a[i] = s.mode == PMode::Out ? DefaultValue(s.t) : *r[i];
      anyRef = true;
    } else {
      // A null entry marks a by-value argument, which the copy-back loop skips.
      r[i] = nullptr;
      EvalValueArg(e, s, a[i]);
    }
  }
  if (extra) a[args.size()] = *extra;
  Value res = NativeCall(e, &fn, self, m, a, n);
  if (anyRef)
    for (size_t i = 0; i < args.size(); ++i)
      if (r[i]) {
        // re-resolve: the native may have moved the location's container
        Value* d = args[i].e->ref(e);
        *d = std::move(a[i]);
        // A native may store any 64-bit number, so an ordinal goes through Wrap with its declared
        // type before the variable keeps it.
        if (args[i].t->IsOrdinal()) d->i = Wrap(args[i].t, d->i);
      }
  return res;
}

// An argument that an expression gives, out of the way of the direct call's own code.
[[gnu::noinline]] void EvaluatedArgInto(Exec& e, const CallNativeFn::DirectArg& d, Value& oSlot) {
  // A whole argument keeps its complete Value, including any shared part. The scalar forms set
  // just the number and take the kind from the descriptor.
  if (d.whole) {
    oSlot = d.x->eval(e);
  } else if (d.kind == VKind::Float) {
    oSlot.d = d.x->evalFloat(e);
    oSlot.k = VKind::Float;
  } else {
    oSlot.i = d.x->evalInt(e);
    oSlot.k = d.kind;
  }
}

// One argument into its slot of a direct call: an ordinal's or a float's
// eight bytes, as a local or a constant holds them, or what the expression gives.
[[gnu::always_inline]] inline void DirectArgInto(Exec& e, const CallNativeFn::DirectArg& d, Value& oSlot) {
  // A native call opens no frame, so e.fp is still the caller's and the slot number refers to the
  // caller's locals.
  if (d.slot >= 0) {
    oSlot.i = e.fp[d.slot].i;
    oSlot.k = d.kind;
  } else if (d.constant) {
    oSlot.i = d.constant->i;
    oSlot.k = d.kind;
  } else {
    EvaluatedArgInto(e, d, oSlot);
  }
}

// The slots of a direct call's arguments on the C++ stack, made and dropped
// one by one in straight code rather than in a loop over an array.
template <size_t N>
struct DirectSlots {
  // The union keeps the compiler from constructing or destroying the array by itself; the
  // constructor and destructor do so for exactly N entries. With N = 0 the array still has one
  // element, as its length may not be zero, but that element is never brought to life.
  union {
    Value v[N > 0 ? N : 1];
  };
  DirectSlots() {
    [&]<size_t... I>(std::index_sequence<I...>) { (new (&v[I]) Value, ...); }(std::make_index_sequence<N>{});
  }
  DirectSlots(const DirectSlots&) = delete;
  DirectSlots& operator=(const DirectSlots&) = delete;
  ~DirectSlots() {
    [&]<size_t... I>(std::index_sequence<I...>) { (v[I].~Value(), ...); }(std::make_index_sequence<N>{});
  }
};

// A direct call of N arguments: the slots on the C++ stack, the result as the caller takes it.
template <class R, size_t N>
[[gnu::always_inline]] inline R DirectNativeCall(Exec& e, const CallNativeFn& iCall) {
  CheckStop(e);
  // All N slots exist before the first argument is evaluated, so if the second argument throws,
  // the destructor still finds every slot valid.
  DirectSlots<N> slots;
  Value* a = slots.v;
  // The comma fold evaluates the arguments strictly from left to right.
  [&]<size_t... I>(std::index_sequence<I...>) { (DirectArgInto(e, iCall.direct_[I], a[I]), ...); }(std::make_index_sequence<N>{});
  TNativeCall c(a, N, e.rt ? e.rt->owner : nullptr);
  try {
    iCall.f->fn(c);
  } catch (...) {
    NativeFailed(e);
  }
  // The int64_t and double forms read one field without checking the result's kind, so R must
  // match what the native returns.
  if constexpr (std::is_same_v<R, int64_t>) return c.Result.i;
  else if constexpr (std::is_same_v<R, double>) return c.Result.d;
  else return std::move(c.Result);
}

template <size_t N>
Value CallNativeDirect<N>::eval(Exec& e) {
  return DirectNativeCall<Value, N>(e, *this);
}
template <size_t N>
int64_t CallNativeDirect<N>::evalInt(Exec& e) {
  return DirectNativeCall<int64_t, N>(e, *this);
}
template <size_t N>
double CallNativeDirect<N>::evalFloat(Exec& e) {
  return DirectNativeCall<double, N>(e, *this);
}

namespace {
// local := native(...): the call made in the statement, its result written to the slot.
template <size_t N, bool IsFloat>
struct AssignLocalNative final : Stmt {
  int slot;
  // A plain pointer to the node that was the right-hand side; this statement does not delete it.
  const CallNativeDirect<N>* call;
  AssignLocalNative(int s, const CallNativeDirect<N>* c) : slot(s), call(c) {}
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    // Only the number is written. The slot's kind and shared part stay as they are, so the local
    // must already be a scalar of the matching kind.
    if constexpr (IsFloat) e.fp[slot].d = DirectNativeCall<double, N>(e, *call);
    else e.fp[slot].i = DirectNativeCall<int64_t, N>(e, *call);
  }
};

template <bool IsFloat, size_t... N>
Stmt* AssignLocalNativeOf(ProgramNodes& nodes, int slot, Expr* rhs, std::index_sequence<N...>) {
  // Tries each arity in turn. At most one cast can succeed, since N is part of the node's type,
  // and null tells MakeAssignLocal that rhs is no direct native call.
  Stmt* made = nullptr;
  auto ofArity = [&]<size_t K>() {
    if (auto* call = dynamic_cast<CallNativeDirect<K>*>(rhs); call && !made)
      made = nodes.Make<AssignLocalNative<K, IsFloat>>(slot, call);
  };
  (ofArity.template operator()<N>(), ...);
  return made;
}
}  // namespace

Stmt* MakeAssignLocal(ProgramNodes& nodes, int slot, Expr* rhs, bool isFloat) {
  // The +1 is there because arity zero counts too.
  constexpr auto arities = std::make_index_sequence<CallNativeFn::kDirectArgs + 1>{};
  if (Stmt* fused = isFloat ? AssignLocalNativeOf<true>(nodes, slot, rhs, arities)
                            : AssignLocalNativeOf<false>(nodes, slot, rhs, arities))
    return fused;
  // Reached when the right-hand side could not be fused with the assignment, so a general node
  // evaluates it.
  if (isFloat) return nodes.Make<AssignLocalFloat>(slot, rhs);
  return nodes.Make<AssignLocalInt>(slot, rhs);
}

// Chooses the node class by argument count. Argument lists outside the listed arities get the
// general node, and a new direct arity needs its own case here.
CallNativeFn* CallNativeFn::Make(ProgramNodes& nodes, Func* f, std::vector<ArgSpec> args) {
  switch (DirectArity(args)) {
    case 0: return nodes.Make<CallNativeDirect<0>>(f, std::move(args));
    case 1: return nodes.Make<CallNativeDirect<1>>(f, std::move(args));
    case 2: return nodes.Make<CallNativeDirect<2>>(f, std::move(args));
    case 3: return nodes.Make<CallNativeDirect<3>>(f, std::move(args));
    case 4: return nodes.Make<CallNativeDirect<4>>(f, std::move(args));
    default: return nodes.Make<CallNativeFn>(f, std::move(args));
  }
}

namespace {
// Raises a script error for nil. The cast itself is unchecked, so v must hold a TScriptObject.
TScriptObject* SelfOf(Exec& e, const Value& v) {
  if (!v.p) RaiseError(e, "EAccessViolation", "Access violation: nil object");
  return static_cast<TScriptObject*>(v.p.get());
}
// Fills the fn parameter when a method is called. It is empty and must not be invoked; NativeCall
// looks at m first.
const std::function<void(TNativeCall&)> kNoFn;
}  // namespace

Value CallMethod::eval(Exec& e) {
  if (m->ctor) {
    // A constructor has no instance yet, but NativeCall dereferences self, so all constructor
    // calls share this one object.
    static TScriptObject classRef;
    if (!m->impl) RaiseError(e, "Exception", "Constructor '" + m->display + "' is not bound");
    return InvokeNative(e, kNoFn, &classRef, &m->impl, args);
  }
  Value held;
  // Borrowing avoids a copy of the shared pointer. If peek gives nothing, the object is evaluated
  // into held, which keeps it alive until the call is over.
  const Value* o = borrowSelf ? obj->peek(e) : nullptr;
  if (!o) {
    held = obj->eval(e);
    o = &held;
  }
  TScriptObject* self = SelfOf(e, *o);
  if (!m->impl) RaiseError(e, "Exception", "Method '" + m->display + "' is not bound");
  if (args.empty()) {
    // getters, the most frequent calls: no argument block to build
    CheckStop(e);
    // This path bypasses InvokeNative and its stop check, which is why the check is made here.
    return NativeCall(e, &kNoFn, self, &m->impl, nullptr, 0);
  }
  return InvokeNative(e, kNoFn, self, &m->impl, args);
}

// A getter is a method call with no argument, or with the index as its only one. The local o holds
// the object while the getter runs.
Value PropGet::eval(Exec& e) {
  Value o = obj->eval(e);
  TScriptObject* self = SelfOf(e, o);
  if (!prop->get) RaiseError(e, "Exception", "Property '" + prop->name + "' cannot be read");
  std::vector<ArgSpec> args;
  if (index) args.push_back({index, PMode::Value, prop->index});
  return InvokeNative(e, kNoFn, self, &prop->get, args);
}

void PropSet::exec(Exec& e) {
  e.line = line, e.col = col;
  Value o = obj->eval(e);
  TScriptObject* self = SelfOf(e, o);
  if (!prop->set) RaiseError(e, "Exception", "Property '" + prop->name + "' is read-only");
  std::vector<ArgSpec> args;
  if (index) args.push_back({index, PMode::Value, prop->index});
  // The new value comes after the index, so Items[2] := 5 calls the setter with (2, 5).
  args.push_back({rhs, PMode::Value, prop->t});
  InvokeNative(e, kNoFn, self, &prop->set, args);
}

void TryFinally::exec(Exec& e) {
  try {
    body->exec(e);
  } catch (FatalThrow&) {
    // a stopped script runs nothing more: a finally part could loop or call natives again
    throw;
  } catch (...) {
    // A pending exception: the finally part runs with a clear flow, then the old flow returns and
    // the exception continues. If the finally part throws, its exception replaces this one.
    uint8_t f = e.flow;
    e.flow = fNone;
    fin->exec(e);
    e.flow = f;
    throw;
  }
  uint8_t f = e.flow;
  e.flow = fNone;
  fin->exec(e);
  // A pending exit or break resumes only if the finally part ended normally; a flow it set itself
  // takes precedence.
  if (!e.flow) e.flow = f;
}

void TryExcept::exec(Exec& e) {
  // Saved so that the handlers run in this statement's frame, wherever below it the exception
  // arose.
  Value* fp = e.fp;
  Value* sp = e.sp;
  int depth = e.depth;
  std::shared_ptr<ExcObj> exc;
  try {
    body->exec(e);
    return;
  } catch (ScriptThrow& x) {
    exc = x.exc;
  } catch (EScriptException& x) {
    // raised by a native outside any call node
    auto o = std::make_shared<ExcObj>();
    o->className = x.ClassName;
    o->message = Utf8To16(x.what());
    exc = o;
  }
  e.fp = fp, e.sp = sp, e.depth = depth;
  // Puts the exception where a bare raise looks for it. Pop removes it however the handler ends,
  // and the stack form lets handlers nest.
  e.handling.push_back(exc);
  struct Pop {
    Exec& e;
    ~Pop() { e.handling.pop_back(); }
  } pop{e};
  for (auto& h : handlers) {
    // The first match wins, so handler order matters. An exception with a script class matches
    // that class and its ancestors; one without a class matches only a handler for tException.
    if (exc->cls ? !exc->cls->DescendsFrom(h.cls) : h.cls != e.rt->table.bt.tException) continue;
    if (h.slot >= 0) e.fp[h.slot] = Value::Obj(exc);
    if (h.body) h.body->exec(e);
    return;
  }
  if (else_) {
    else_->exec(e);
    return;
  }
  if (any) return;
  // Nothing matched, so the same exception object travels on to the next enclosing try.
  throw ScriptThrow{exc, e.line, e.col};
}

void RaiseStmt::exec(Exec& e) {
  e.line = line, e.col = col;
  if (!x) {
    if (e.handling.empty()) RaiseError(e, "Exception", "Re-raise outside an exception handler");
    // The innermost exception being handled is raised again as the same object, with this
    // statement's position.
    throw ScriptThrow{e.handling.back(), line, col};
  }
  Value v = x->eval(e);
  // The cast gives null both for nil and for an object that is no exception, so one test covers
  // both.
  auto exc = std::dynamic_pointer_cast<ExcObj>(v.p);
  if (!exc) RaiseError(e, "EAccessViolation", "Raise of a nil or non-exception object");
  throw ScriptThrow{exc, line, col};
}

void SetLengthStmt::exec(Exec& e) {
  e.line = line, e.col = col;
  int64_t n = len->evalInt(e);
  // A negative length counts as zero. The cap below is 2^28, or 268435456 elements.
  if (n < 0) n = 0;
  if (n > (int64_t(1) << 28)) RaiseError(e, "EOutOfMemory", "Out of memory");
  Value* v = var->ref(e);
  try {
    if (vt->k == TK::Str) {
      std::u16string s = v->S();
      // New characters are spaces: 'abc' set to length 5 becomes 'abc' and two spaces. A shorter
      // length cuts the end.
      s.resize(static_cast<size_t>(n), u' ');
      *v = Value::Str(std::move(s));
    } else if (vt->k == TK::AStr) {
      std::string s = v->A();
      s.resize(static_cast<size_t>(n), ' ');
      *v = Value::AStr(std::move(s));
    } else {
      std::vector<int64_t> dims{n};
      int64_t total = n;
      for (size_t k = 1; k < lens.size(); ++k) {
        int64_t m = std::max<int64_t>(0, lens[k]->evalInt(e));
        // A zero dimension is left out of the product, so later ones are still judged: 1000, 0,
        // 500000 gives 500000000, which is over the cap and raises.
        total = m ? total * m : total;
        if (m > (int64_t(1) << 28) || total > (int64_t(1) << 28)) RaiseError(e, "EOutOfMemory", "Out of memory");
        dims.push_back(m);
      }
      // every dimension after the first applies to each element of the one before
      std::function<void(Value&, const Type*, size_t)> resize = [&](Value& arr, const Type* t, size_t d) {
        // The elements are copied into a new object, so other holders of the old array keep their
        // length and contents.
        auto a = std::make_shared<AggObj>();
        if (arr.p) a->v = arr.Agg().v;
        a->v.resize(static_cast<size_t>(dims[d]), DefaultValue(t->elem));
        if (d + 1 < dims.size())
          for (auto& item : a->v) resize(item, t->elem, d + 1);
        // A dynamic array keeps its identity for other holders only when its length is unchanged.
        arr.k = VKind::Agg;
        // An array of length zero is stored as a null p, not as an empty object.
        arr.p = dims[d] ? std::move(a) : nullptr;
      };
      resize(*v, vt, 0);
    }
  } catch (std::bad_alloc&) {
    RaiseError(e, "EOutOfMemory", "Out of memory");
  } catch (std::length_error&) {
    RaiseError(e, "EOutOfMemory", "Out of memory");
  }
}

// Evaluates by the operands' kinds in a fixed order: Null first, then two strings, then floating
// point, and integers last.
Value VarBinary(Exec& e, Op op, const Value& a, const Value& b) {
  auto isStr = [](const Value& v) { return v.k == VKind::Str || v.k == VKind::AStr; };
  if (a.k == VKind::Null || b.k == VKind::Null) {
    // Null equals only Null. Ordered comparisons with it are false and other operators give Null.
    // The range test below depends on the ordered comparisons standing at or after Lt in Op.
    if (op == Op::Eq) return Value::Bool(a.k == b.k);
    if (op == Op::Ne) return Value::Bool(a.k != b.k);
    if (op >= Op::Lt) return Value::Bool(false);
    return Value::Null();
  }
  if (isStr(a) && isStr(b)) {
    auto x = VarToStr(a), y = VarToStr(b);
    // Two strings compare as text, so '10' is less than '9', and '2' + '3' gives '23'. Operators
    // not listed here go on to the numeric rules.
    int c = x.compare(y);
    switch (op) {
      case Op::Add: return Value::Str(x + y);
      case Op::Eq: return Value::Bool(c == 0);
      case Op::Ne: return Value::Bool(c != 0);
      case Op::Lt: return Value::Bool(c < 0);
      case Op::Gt: return Value::Bool(c > 0);
      case Op::Le: return Value::Bool(c <= 0);
      case Op::Ge: return Value::Bool(c >= 0);
      default: break;
    }
  }
  // A string counts as floating point when it contains a point or an e: '1.5' + 1 is computed as a
  // float, '10' + 1 as an integer. FDiv is floating point for every operand that gets here.
  bool flt = a.k == VKind::Float || b.k == VKind::Float || op == Op::FDiv ||
             (isStr(a) && VarToStr(a).find_first_of(u".eE") != std::u16string::npos) ||
             (isStr(b) && VarToStr(b).find_first_of(u".eE") != std::u16string::npos);
  if (flt) {
    double x = VarToFloat(&e, a), y = VarToFloat(&e, b);
    switch (op) {
      case Op::Add: return Value::Float(x + y);
      case Op::Sub: return Value::Float(x - y);
      case Op::Mul: return Value::Float(x * y);
      case Op::FDiv:
        if (y == 0) RaiseError(e, "EZeroDivide", "Floating point division by zero");
        return Value::Float(x / y);
      case Op::Eq: return Value::Bool(x == y);
      case Op::Ne: return Value::Bool(x != y);
      case Op::Lt: return Value::Bool(x < y);
      case Op::Gt: return Value::Bool(x > y);
      case Op::Le: return Value::Bool(x <= y);
      case Op::Ge: return Value::Bool(x >= y);
      // Div, Mod, the shifts and the bit operators have no floating-point form, so 7.5 div 2 ends
      // here.
      default: RaiseError(e, "EVariantError", "Invalid variant operation");
    }
  }
  int64_t x = VarToInt(&e, a), y = VarToInt(&e, b);
  // Two Booleans give a Boolean from and, or and xor; with one Boolean and one integer the
  // operators work on bits and give an integer.
  bool boolean = a.k == VKind::Bool && b.k == VKind::Bool;
  switch (op) {
    case Op::Add: return Value::Int(x + y);
    case Op::Sub: return Value::Int(x - y);
    case Op::Mul: return Value::Int(x * y);
    case Op::Div: case Op::Mod:
      if (y == 0) RaiseError(e, "EDivByZero", "Division by zero");
      return Value::Int(op == Op::Div ? x / y : x % y);
    case Op::And: return boolean ? Value::Bool(x && y) : Value::Int(x & y);
    case Op::Or: return boolean ? Value::Bool(x || y) : Value::Int(x | y);
    case Op::Xor: return boolean ? Value::Bool((x != 0) != (y != 0)) : Value::Int(x ^ y);
    // The count is reduced to 0 to 63, as a wider shift is undefined in C++: a count of 65 shifts
    // by 1.
    case Op::Shl: return Value::Int(x << (y & 63));
    // The unsigned cast brings in zeros from the left, so -1 shr 60 is 15 and not -1.
    case Op::Shr: return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(x) >> (y & 63)));
    case Op::Eq: return Value::Bool(x == y);
    case Op::Ne: return Value::Bool(x != y);
    case Op::Lt: return Value::Bool(x < y);
    case Op::Gt: return Value::Bool(x > y);
    case Op::Le: return Value::Bool(x <= y);
    case Op::Ge: return Value::Bool(x >= y);
    default: RaiseError(e, "EVariantError", "Invalid variant operation");
  }
}

}  // namespace skarvel::script
