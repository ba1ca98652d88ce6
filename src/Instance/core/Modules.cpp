/*
 * Keeps the process-wide list of module classes and implements the modules made from it. A module
 * enters its described classes into the instance's factory and declares command sets with the
 * router, keeping their registrations until BeforeDestruction. TModuleList holds module objects in
 * the order they were added, under a mutex of its own.
 */
#include "Instance/core/Modules.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

namespace {
std::vector<TModuleClass>& ModuleClassList() {
  // A function-local static is built on first use, so registration works even from another unit's
  // static initialization.
  static std::vector<TModuleClass> list;
  return list;
}
}  // namespace

const std::vector<TModuleClass>& ModuleClasses() { return ModuleClassList(); }

void RegisterModuleClass(TModuleClass iModule) { ModuleClassList().push_back(std::move(iModule)); }

TModuleClassListScope::TModuleClassListScope(std::vector<TModuleClass> iClasses) : fSaved(ModuleClassList()) {
  ModuleClassList() = std::move(iClasses);
}

TModuleClassListScope::~TModuleClassListScope() { ModuleClassList() = std::move(fSaved); }

// ---------------------------------------------------------------- TModule

IStringsPtr TModule::GetCommandList() {
  IStringsPtr result = TStringsAdapter::Create();
  std::vector<ICommandSetRegistrationPtr> sets;
  {
    // The pointers are copied under the lock and asked for their templates outside it, so a slow
    // set does not hold up DeclareCommands.
    std::lock_guard<std::mutex> guard(fCommandSetsMutex);
    sets = fCommandSets;
  }
  for (const auto& set : sets)
    for (const std::string& text : set->GetTemplates()) result->Add(text);
  return result;
}

ICommandSetRegistrationPtr TModule::DeclareCommands(TCommandSet iSet) {
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) return nullptr;
  ICommandSetRegistrationPtr set = router->RegisterCommands(std::move(iSet));
  std::lock_guard<std::mutex> guard(fCommandSetsMutex);
  fCommandSets.push_back(set);
  return set;
}

// Drops the module's own references to its registrations; a caller that kept the pointer from
// DeclareCommands still holds that set.
void TModule::BeforeDestruction() {
  {
    std::lock_guard<std::mutex> guard(fCommandSetsMutex);
    fCommandSets.clear();
  }
  TUpdateObject::BeforeDestruction();
}

const TModuleDescription& TModule::Description() const {
  // A module without a description counts as visible and provides no classes.
  static const TModuleDescription none;
  return fDescription ? *fDescription : none;
}

bool TModule::IsHidden() { return Description().Hidden; }

void TModule::InitializeClasses() {
  IFactory& factory = Instance().GetFactory();
  for (const auto& provided : Description().Classes)
    factory.RegisterClass(provided.GUID, provided.CreateAdapter(), provided.Priority);
}

// ---------------------------------------------------------------- TModuleList

void TModuleList::Add(const IModulePtr& iModule) {
  std::lock_guard<std::mutex> guard(fMutex);
  fModules.push_back(iModule);
}

int TModuleList::GetCount() {
  std::lock_guard<std::mutex> guard(fMutex);
  return static_cast<int>(fModules.size());
}

IModulePtr TModuleList::GetItem(int iIndex) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (iIndex < 0 || iIndex >= static_cast<int>(fModules.size()))
    throw EListError("List index out of bounds (" + std::to_string(iIndex) + ")");
  return fModules[static_cast<size_t>(iIndex)];
}

// The first module in list order that supports the GUID wins; without one, iForce decides between
// an exception and nullptr.
IModulePtr TModuleList::Find(const TGUID& iGUID, bool iForce) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    for (const auto& module : fModules)
      if (Supports(module, iGUID)) return module;
  }
  if (iForce) throw Exception("Module not found");
  return nullptr;
}

std::vector<IModulePtr> TModuleList::ToArray() {
  std::lock_guard<std::mutex> guard(fMutex);
  // Returned by value, so callers can iterate while Add or Clear changes the list; the copied
  // pointers keep the modules alive.
  return fModules;
}

void TModuleList::Clear() {
  std::lock_guard<std::mutex> guard(fMutex);
  fModules.clear();
}

}  // namespace skarvel
