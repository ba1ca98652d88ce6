#pragma once
// Modules: every feature area is a module that declares which classes it
// enters into the factory and which run modes it offers. The program's entry
// registers the module classes once, in a fixed order; the instance creates
// one object of each, lets them register their classes, initializes them and
// finalizes them in reverse order.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/core/MainWindow.h"
#include "Instance/core/RunModeHelp.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

struct TProvidedClass {
  TGUID GUID;
  std::function<IFactoryClassPtr()> CreateAdapter;
  int Priority = 0;
};

struct TProvidedMainWindow {
  std::string ID;
  TMainWindowCreator Create = nullptr;
  int Priority = 0;
  TRunModeHelp Help{};
};

// What one module class declares of itself (its ancestors' declarations do not count).
class TModuleDescription {
public:
  template <class T>
  TModuleDescription& ProvidesClass(const TGUID& iGUID, int iPriority = 0) {
    Classes.push_back({iGUID, [] { return IFactoryClassPtr(std::make_shared<TInstanceObjectFactoryClassAdapter>(
                                       T::StaticClassInfo())); },
                       iPriority});
    return *this;
  }
  TModuleDescription& ProvidesAdapter(const TGUID& iGUID, std::function<IFactoryClassPtr()> iCreate, int iPriority) {
    Classes.push_back({iGUID, std::move(iCreate), iPriority});
    return *this;
  }
  template <class W>
  TModuleDescription& ProvidesMainWindow(const std::string& iID, int iPriority, TRunModeHelp iHelp = {}) {
    MainWindows.push_back({iID, &TBaseMainWindow::Create<W>, iPriority, std::move(iHelp)});
    return *this;
  }
  TModuleDescription& HiddenModule() {
    Hidden = true;
    return *this;
  }

  std::vector<TProvidedClass> Classes;
  std::vector<TProvidedMainWindow> MainWindows;
  bool Hidden = false;
};

class TModule;

// One entry of the process-wide module class list.
struct TModuleClass {
  const TClassInfo* Class = nullptr;
  std::shared_ptr<TModuleDescription> Description;
  std::function<std::shared_ptr<TModule>(IInstanceData&)> Create;
};

// The module class list; only RegisterModule adds to it.
const std::vector<TModuleClass>& ModuleClasses();
void RegisterModuleClass(TModuleClass iModule);

template <class M>
TModuleClass MakeModuleClass() {
  TModuleClass entry;
  entry.Class = &M::StaticClassInfo();
  entry.Description = std::make_shared<TModuleDescription>();
  // Only what the class itself declares.
  if (&M::DescribeModule != &M::inherited::DescribeModule) M::DescribeModule(*entry.Description);
  entry.Create = [description = entry.Description](IInstanceData& iInstance) -> std::shared_ptr<TModule> {
    auto module = CreateInstanceObject<M>(iInstance);
    module->SetDescription(description);
    return module;
  };
  return entry;
}

// Registers a module class and, when given, its companion directly after it.
template <class M, class Companion = void>
void RegisterModule() {
  RegisterModuleClass(MakeModuleClass<M>());
  if constexpr (!std::is_void_v<Companion>) RegisterModuleClass(MakeModuleClass<Companion>());
}

// Replaces the module class list for a scope (tests) and restores it after.
class TModuleClassListScope {
public:
  explicit TModuleClassListScope(std::vector<TModuleClass> iClasses);
  ~TModuleClassListScope();

private:
  std::vector<TModuleClass> fSaved;
};

class TModule : public TUpdateObject, public virtual IModule {
  SKARVEL_CLASS(TModule, TUpdateObject)

public:
  static void DescribeModule(TModuleDescription&) {}
  using TUpdateObject::TUpdateObject;

  // The texts the module's declared command sets offer to command pickers.
  IStringsPtr GetCommandList() override;
  // Enters the module's classes into the instance's factory.
  void InitializeClasses() override;
  void Initialize() override {}
  void Finalize() override {}
  bool IsHidden() override;
  const TModuleDescription& Description() const;
  void SetDescription(std::shared_ptr<const TModuleDescription> iDescription) { fDescription = std::move(iDescription); }

protected:
  // Declares with the instance's command router a set of verbs that the
  // module's objects serve, for as long as the module lives (nullptr without
  // a router). GetCommandList lists them.
  ICommandSetRegistrationPtr DeclareCommands(TCommandSet iSet);
  void BeforeDestruction() override;

private:
  std::shared_ptr<const TModuleDescription> fDescription;
  std::mutex fCommandSetsMutex;
  std::vector<ICommandSetRegistrationPtr> fCommandSets;
};
using TModulePtr = std::shared_ptr<TModule>;

class TModuleList final : public IModuleList {
public:
  void Add(const IModulePtr& iModule);
  int GetCount();
  IModulePtr GetItem(int iIndex);
  IModulePtr Find(const TGUID& iGUID, bool iForce) override;
  // A snapshot in list order.
  std::vector<IModulePtr> ToArray();
  void Clear();

private:
  std::mutex fMutex;
  std::vector<IModulePtr> fModules;
};

}  // namespace skarvel
