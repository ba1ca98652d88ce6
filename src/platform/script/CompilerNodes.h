#pragma once
// What the script compiler's sources share beyond the parser's own
// declaration: its limits, the reserved words, and the nodes that more than
// one part of the grammar compiles to (script objects and their members).
#include <set>
#include <string>

#include "platform/script/Compiler.h"

namespace skarvel::script {

// the most errors one compilation reports
inline constexpr size_t kMaxErrors = 20;
// the most elements a static array may hold
inline constexpr int64_t kMaxStaticElements = int64_t(1) << 22;

extern const std::set<std::string> kReserved;
// The "... expected" message for a missing token.
std::string Quoted(const char* s);
// Types of the same shape: assignable to each other, and alike for overloads.
bool SameStructure(const Type* a, const Type* b);

// TObject.Create: a plain object, for scripts that only need an identity or a base class.
struct NewObject final : Expr {
  Value eval(Exec&) override { return Value::Obj(std::make_shared<TScriptObject>()); }
};

inline ScriptObj* ScriptObjOf(Exec& e, const Value& v) {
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

}  // namespace skarvel::script
