#pragma once
// Script plug-ins: how a module adds functions to every user script and
// events to background scripts without seeing the script host. The host
// creates one plug-in of each class registered under IScriptPlugin per
// script, and one of each class under INotificationScriptPlugin per
// background script, and drops them with the script.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"

namespace skarvel {

namespace script {
class TNativeCall;
class TScriptImports;
struct Value;
}  // namespace script

class IInstanceData;
class IPlaylist;
class IStrings;

// The script a plug-in serves, as the host lets plug-ins see it. Every call of
// the script runs under the host's lock, one thread at a time.
class IScript {
public:
  virtual ~IScript() = default;
  // A native function of this script ("function Name(iArg: string): integer;").
  virtual void AddFunction(const std::string& iDecl, std::function<void(script::TNativeCall&)> iFunction) = 0;
  virtual IInstanceData& GetInstance() = 0;
  // The playlist the script runs for; null when it has none.
  virtual std::shared_ptr<IPlaylist> GetCurrentPlaylist() = 0;
  // A file name as the script gave it: relative names name files beside the script.
  virtual std::string ResolvePath(const std::string& iName) const = 0;
  // A system object as a value of the named script interface, and back (null for nil or a foreign object).
  virtual script::Value ObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName) = 0;
  virtual IInterfacePtr ObjectOf(const script::Value& iValue) = 0;
  // A procedure the compiled script declares (any case).
  virtual bool HasProc(const std::string& iName) = 0;
  // Calls it; what it wrote to var parameters comes back in ioArgs. Script
  // errors reach the caller as script::EScriptError.
  virtual void CallProc(const std::string& iName, std::vector<script::Value>& ioArgs) = 0;
};

class IScriptPlugin : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5C7E0B2A-3D41-4F8E-9A16-2B8C4D7E1F03}"_guid;
  // Right after construction, once per script.
  virtual void OnCreate(IScript& iScript) = 0;
  // Before the script compiles: the plug-in adds its functions.
  virtual void OnCompile(IScript& iScript) = 0;
  // The script goes: the plug-in lets go of what it took from it.
  virtual void Finalize() = 0;
};
using IScriptPluginPtr = std::shared_ptr<IScriptPlugin>;

class INotificationScriptPlugin : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A3E85D14-6B2F-4C70-8E9D-0F1A7C3B5E26}"_guid;
  virtual void OnCompile(IScript& iScript) = 0;
  // After a successful compile: the plug-in looks up the event procedures it calls.
  virtual void AfterCompile(IScript& iScript) = 0;
  // Each message the background script receives; runs on the script's own thread.
  virtual void ProcessScriptMessage(const TMessageRec& iMessage) = 0;
  // The messages the background script must subscribe to for this plug-in.
  virtual std::vector<TMessageType> GetSubscribedMessages() = 0;
  // Adds the names of the event procedures the plug-in may call.
  virtual void GetCachedMethodNames(IStrings& iMethods) = 0;
};
using INotificationScriptPluginPtr = std::shared_ptr<INotificationScriptPlugin>;

// The base of script plug-ins: the playlist the script runs for is kept from OnCreate on.
class TBaseScriptPlugin : public TUpdateObject, public virtual IScriptPlugin {
  SKARVEL_CLASS(TBaseScriptPlugin, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Script plugin"); }
  using TUpdateObject::TUpdateObject;
  void OnCreate(IScript& iScript) override { fCurrentPlaylist = iScript.GetCurrentPlaylist(); }

protected:
  std::shared_ptr<IPlaylist> fCurrentPlaylist;
};

// The base of notification script plug-ins: subscribes to nothing, calls nothing.
class TBaseNotificationScriptPlugin : public TUpdateObject, public virtual INotificationScriptPlugin {
  SKARVEL_CLASS(TBaseNotificationScriptPlugin, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Background script plugin"); }
  using TUpdateObject::TUpdateObject;
  void OnCompile(IScript&) override {}
  void AfterCompile(IScript&) override {}
  // Hands the message to DoProcessMessage on the calling thread.
  void ProcessScriptMessage(const TMessageRec& iMessage) override { DoProcessMessage(iMessage); }
  std::vector<TMessageType> GetSubscribedMessages() override { return {}; }
  void GetCachedMethodNames(IStrings&) override {}
};

// An import unit that a module declares on the table every script compiles
// against: its interfaces, each method bound to the live object or declared
// and listed as not callable with the reason, and its types and constants.
class IScriptImportUnit {
public:
  // The system object the method is called on, and the call.
  using TMethod = std::function<void(const IInterfacePtr& iSelf, script::TNativeCall& iCall)>;
  virtual ~IScriptImportUnit() = default;
  virtual script::TScriptImports& Imports() = 0;
  // A type or interface of that name is declared already (ahead or in full).
  virtual bool Knows(const std::string& iName) const = 0;
  // Declares an interface ahead of its own unit; nothing when the name is known.
  virtual void Forward(const std::string& iName, const std::string& iGuid) = 0;
  // Declares a type unless the name is known (types other units may declare first).
  virtual void TypeOnce(const std::string& iName, const std::string& iDecl) = 0;
  // Starts an interface; iHas tells whether a system object has it.
  virtual void Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid,
                         std::function<bool(const IInterfacePtr&)> iHas) = 0;
  virtual void Method(const std::string& iDecl, TMethod iImpl) = 0;
  virtual void Gap(const std::string& iDecl, const std::string& iReason) = 0;
  // Registers the interface collected since Interface().
  virtual void Done() = 0;
  // A system object as a value of the named script interface (nil for none), and back;
  // the functions outlive the unit, for the methods to call.
  using TObjectValue = script::Value (*)(const IInterfacePtr& iObject, const std::string& iTypeName);
  using TObjectOf = IInterfacePtr (*)(const script::Value& iValue);
  virtual TObjectValue ObjectValue() = 0;
  virtual TObjectOf ObjectOf() = 0;
};

struct TClassInfo;

struct TScriptImportUnitRegistration {
  std::string Unit;
  std::function<void(IScriptImportUnit&)> Declare;
  // The module the unit belongs to: the table declares the units in the module order.
  const TClassInfo* Module = nullptr;
};
// The units modules registered, in registration order.
inline std::vector<TScriptImportUnitRegistration>& ScriptImportUnits() {
  static std::vector<TScriptImportUnitRegistration> units;
  return units;
}
// At static initialisation: the table is built when the first script compiles.
inline bool RegisterScriptImportUnit(std::string iUnit, std::function<void(IScriptImportUnit&)> iDeclare,
                                     const TClassInfo* iModule = nullptr) {
  ScriptImportUnits().push_back({std::move(iUnit), std::move(iDeclare), iModule});
  return true;
}

}  // namespace skarvel
