#pragma once
// What the files that bind the script API share: the unit that declares an
// interface with its methods, the casts scripts make, and the access to the
// object a method is called on and to its arguments.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Classes/core/Enums.h"
#include "modules/Scripting/ScriptApi.h"
#include "platform/script/Engine.h"

namespace skarvel {

using script::TNativeCall;
using script::TScriptObject;
using script::Value;

// How a script interface finds its system interface on an object.
struct TScriptApiCast {
  std::string TypeName;
  std::function<IInterfacePtr(const IInterfacePtr&)> Cast;
};

std::map<std::string, TScriptApiCast>& ScriptApiCasts();
std::vector<TScriptApiGap>& MutableGaps();
std::vector<TScriptApiInterface>& MutableInterfaces();

// The object a method is called on; the script's value keeps it alive for the call.
template <class I>
I* Self(TScriptObject& iSelf) {
  // the holder class is final: its type id tells it apart without a cast through the hierarchy
  auto* holder = typeid(iSelf) == typeid(TScriptInterfaceObject) ? static_cast<TScriptInterfaceObject*>(&iSelf) : nullptr;
  I* object = holder ? holder->As<I>() : nullptr;
  if (!object) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return object;
}

// The same as a reference that may outlive the call (brackets the host closes later).
template <class I>
std::shared_ptr<I> SelfShared(TScriptObject& iSelf) {
  auto* holder = dynamic_cast<TScriptInterfaceObject*>(&iSelf);
  auto object = holder ? std::dynamic_pointer_cast<I>(holder->Object()) : nullptr;
  if (!object) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return object;
}

template <class I>
std::shared_ptr<I> Arg(TNativeCall& iCall, size_t iIndex) {
  return std::dynamic_pointer_cast<I>(ScriptObjectOf(iCall[iIndex]));
}

// Declares one interface of a unit: its methods in slot order, each bound, or
// declared and listed as a gap with its reason.
class TScriptApiUnit {
public:
  // iListed: the interfaces join ScriptApiInterfaces(), whose every method the API's own test calls on a live object.
  TScriptApiUnit(script::TScriptImports& iImports, std::string iUnit, bool iListed = true)
      : fImports(iImports), fUnit(std::move(iUnit)), fListed(iListed) {}

  template <class I>
  TScriptApiUnit& Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid) {
    fName = iName;
    fParent = iParent;
    fGuid = iGuid;
    fDecls.clear();
    fBinds.clear();
    fGaps.clear();
    ScriptApiCasts()[iGuid] = {iName, [](const IInterfacePtr& o) -> IInterfacePtr {
                                 return std::dynamic_pointer_cast<I>(o) ? o : nullptr;
                               }};
    return *this;
  }
  TScriptApiUnit& Method(const std::string& iDecl, script::TNativeMethod iImpl) {
    fDecls.push_back(iDecl);
    fBinds.push_back(std::move(iImpl));
    return *this;
  }
  TScriptApiUnit& Gap(const std::string& iDecl, const std::string& iReason) {
    fDecls.push_back(iDecl);
    fBinds.emplace_back();
    fGaps.push_back(iReason);
    return *this;
  }
  // Registers the interface collected since Interface().
  void Done() {
    fImports.AddInterface(fName, fParent, fGuid, fDecls);
    if (fListed) MutableInterfaces().push_back({fUnit, fName});
    size_t gap = 0;
    for (size_t i = 0; i < fDecls.size(); ++i) {
      const std::string name = MethodName(fDecls[i]);
      if (fBinds[i]) fImports.BindMethod(fName, name, std::move(fBinds[i]));
      else MutableGaps().push_back({fName, name, fGaps[gap++]});
    }
  }

private:
  static std::string MethodName(const std::string& iDecl) {
    size_t start = iDecl.find(' ') + 1;
    size_t end = iDecl.find_first_of(" (;:", start);
    return iDecl.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  script::TScriptImports& fImports;
  std::string fUnit, fName, fParent, fGuid;
  bool fListed;
  std::vector<std::string> fDecls;
  std::vector<script::TNativeMethod> fBinds;
  std::vector<std::string> fGaps;
};

// An argument a method cannot do without.
template <class I>
std::shared_ptr<I> RequiredArg(TNativeCall& iCall, size_t iIndex) {
  auto object = Arg<I>(iCall, iIndex);
  if (!object) throw script::EScriptException("EAccessViolation", "No object given");
  return object;
}

// The declaration of an enumeration of the system as scripts see it.
template <class E>
std::string ScriptApiEnumDecl() {
  const TEnumTypeInfo& info = DescribeEnum(E{});
  std::string decl = "(";
  for (int i = 0; i < info.Count(); ++i) decl += std::string(i ? ", " : "") + std::string(info.ValueName(i));
  return decl + ")";
}

// A GUID a script passes as text.
TGUID ScriptApiGuid(const std::string& iText);
// A record value of a declared type with its fields in declaration order.
Value ScriptApiRecord(const char* iType, std::vector<Value> iFields);
// A file name a script passes: a relative one names a file beside the calling script.
std::string ScriptApiPath(TNativeCall& c, size_t i);

inline Value Str(const std::string& iText) { return Value::Str8(iText); }

// An interface that its own unit declares in full, declared ahead so that the declarations that name it compile.
void ScriptApiForward(script::TScriptImports& iImports, const char* iName, const char* iParent = "", const std::string& iGuid = "");
void ScriptApiTypeOnce(script::TScriptImports& iImports, const char* iName, const std::string& iDecl);

// The ID a script casts an item kind by: the program's own where the kind
// declares one, else the script's own. An ID the kind only inherits would make
// the cast succeed for any object of the parent.
template <class T, class TParent>
std::string ScriptApiKindGUID(const char* iScriptGuid) {
  if constexpr (requires { T::IID; }) {
    if constexpr (requires { TParent::IID; }) {
      if (&T::IID != &TParent::IID) return T::IID.ToString();
    } else {
      return T::IID.ToString();
    }
  }
  return iScriptGuid;
}

// An item kind without operations of its own, there for casts.
template <class T, class TParent>
void ScriptApiMarkerKind(TScriptApiUnit& u, const char* iName, const char* iParent, const char* iScriptGuid) {
  u.Interface<T>(iName, iParent, ScriptApiKindGUID<T, TParent>(iScriptGuid)).Done();
}

}  // namespace skarvel
