#pragma once
// What scripts see of the system: one import table for the process (the
// engine's standard library, the system's enumerations and interfaces bound
// to the live objects), shared read-only by every script the host compiles.
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Classes/core/Interface.h"
#include "platform/script/Script.h"

namespace skarvel {

// A system object held by a script; casts ask the object itself.
class TScriptInterfaceObject final : public script::TScriptObject {
public:
  TScriptInterfaceObject(IInterfacePtr iObject, std::string iTypeName)
      : fObject(std::move(iObject)), fTypeName(std::move(iTypeName)) {}
  const IInterfacePtr& Object() const { return fObject; }
  // The object as interface I, or null; the last cast is kept, as scripts call
  // one interface's methods on an object many times over.
  template <class I>
  I* As() {
    if (fCastType != &typeid(I)) {
      fCast = dynamic_cast<I*>(fObject.get());
      fCastType = &typeid(I);
    }
    return static_cast<I*>(fCast);
  }
  std::shared_ptr<script::TScriptObject> QueryInterface(std::string_view iGuid) override;
  std::string_view ClassName() const override { return fTypeName; }
  // the object itself, whichever of its interfaces this holder shows
  const void* Identity() const override { return dynamic_cast<const void*>(fObject.get()); }

private:
  IInterfacePtr fObject;
  std::string fTypeName;
  // a script object is used by the one script that holds it, under its host's lock
  const std::type_info* fCastType = nullptr;
  void* fCast = nullptr;
};

// A script value for a system object (nil for none), typed by its script interface name.
script::Value ScriptObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName);
// The system object behind a script value; nullptr for nil or a foreign object.
IInterfacePtr ScriptObjectOf(const script::Value& iValue);

// A file name as a script gives it: a relative one names a file beside the
// script's file (the process's current folder is nobody's to rely on).
std::string ScriptFilePath(const std::string& iScriptFile, const std::string& iName);

// A declared method that scripts cannot call, and why.
struct TScriptApiGap {
  std::string Interface;
  std::string Method;
  std::string Reason;
};
const std::vector<TScriptApiGap>& ScriptApiGaps();

// The interfaces of the API in declaration order, each with its import unit.
struct TScriptApiInterface {
  std::string Unit;
  std::string Name;
};
const std::vector<TScriptApiInterface>& ScriptApiInterfaces();

// Update and read brackets that script code opened on system objects, closed
// by the host when the script's call ends, however it ends, so that no lock
// outlives the call that took it.
class TScriptBrackets {
public:
  // bkMessages: a run of messages announced to a notified receiver
  enum TKind { bkUpdate, bkRead, bkMessages };
  void Opened(const IInterfacePtr& iObject, TKind iKind);
  // A close the script made itself; false when it closes what it never opened.
  bool Closed(const IInterfacePtr& iObject, TKind iKind);
  // Closes what is still open, newest first; returns how many.
  size_t CloseAll();

private:
  struct TBracket {
    IInterfacePtr Object;
    TKind Kind;
  };
  std::vector<TBracket> fOpen;
};

// The brackets of the script call running on this thread (null outside one).
TScriptBrackets* CurrentScriptBrackets();
// Sets the brackets of the calls on this thread for a scope.
class TScriptBracketsScope {
public:
  explicit TScriptBracketsScope(TScriptBrackets& iBrackets);
  ~TScriptBracketsScope();
  TScriptBracketsScope(const TScriptBracketsScope&) = delete;
  TScriptBracketsScope& operator=(const TScriptBracketsScope&) = delete;

private:
  TScriptBrackets* fSaved;
};

std::shared_ptr<const script::TScriptImports> ScriptApiImports();

struct TScriptImportUnitRegistration;
// The modules' import units in the order of the module list, those of modules not in it last, each
// module's units in the order it registered them.
std::vector<TScriptImportUnitRegistration> ScriptImportUnitsInModuleOrder();

// The HTTP error a script raised with _RESTError on this thread, for the
// caller of the script to answer with once the script's call unwound.
struct TScriptRESTError {
  int Code = 0;
  std::string Message;
  std::string Content;
};
void ClearScriptRESTError();
std::optional<TScriptRESTError> TakeScriptRESTError();

}  // namespace skarvel
