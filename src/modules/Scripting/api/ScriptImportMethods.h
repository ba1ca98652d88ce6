#pragma once
// Building blocks of the modules' script import units: whether a system
// object has an interface, and a method body run on the object as that
// interface (a script's value of another kind raises EIntfCastError).
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "platform/script/Script.h"

namespace skarvel::script {

template <class I>
std::function<bool(const IInterfacePtr&)> ImportHas() {
  return [](const IInterfacePtr& o) { return std::dynamic_pointer_cast<I>(o) != nullptr; };
}

// iBody(I& self, TNativeCall& call).
template <class I, class F>
IScriptImportUnit::TMethod ImportMethod(F iBody) {
  return [body = std::move(iBody)](const IInterfacePtr& iSelf, TNativeCall& c) {
    auto self = std::dynamic_pointer_cast<I>(iSelf);
    if (!self) throw EScriptException("EIntfCastError", "Interface not supported");
    body(*self, c);
  };
}

// The bytes of a script's AnsiString as they are; other strings as UTF-8.
inline std::string ImportBytes(const Value& iValue) {
  if (iValue.k == VKind::AStr) return iValue.p ? static_cast<AStrObj*>(iValue.p.get())->s : std::string();
  return iValue.ToUtf8();
}

// The declaration of a described enumeration: "(a, b, c)".
template <class E>
std::string ImportEnumDecl() {
  const TEnumTypeInfo& info = DescribeEnum(E{});
  std::string decl = "(";
  for (int i = 0; i < info.Count(); ++i) decl += std::string(i ? ", " : "") + std::string(info.ValueName(i));
  return decl + ")";
}

// An interface without operations of its own (a common parent of several
// modules' interfaces), unless a unit declared it first; without its parent
// known, its parent is IUnknown.
inline void ImportBareInterfaceOnce(IScriptImportUnit& u, const std::string& iName, const std::string& iParent,
                                    const std::string& iGuid, std::function<bool(const IInterfacePtr&)> iHas) {
  if (u.Knows(iName)) return;
  u.Interface(iName, u.Knows(iParent) ? iParent : "", iGuid, std::move(iHas));
  u.Done();
}

}  // namespace skarvel::script
