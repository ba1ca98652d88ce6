/*
 * Builds a configuration for a class record on first request and keeps it for later callers.
 * GetClassConfig tries the pointer published in the class record first and takes the registry lock
 * only when there is none. BuildClassConfig then walks the Parent chain and lets each Describe
 * hook work on the same config before the fields are gathered. The factory adapter at the end
 * forwards to the class's own hooks.
 */
#include "Classes/objects/ClassConfig.h"

#include <map>
#include <mutex>
#include <strings.h>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentField.h"

namespace skarvel {

bool TClassConfig::SupportsClassID(const std::string& iID) const {
  if (iID == ID) return true;
  for (const auto& other : OtherIDs)
    if (strcasecmp(other.c_str(), iID.c_str()) == 0) return true;
  return false;
}

// The result still belongs to this config; null means that no field has the key.
const TPersistentFieldInfo* TClassConfig::FindField(std::string_view iKey) const {
  for (const auto& f : Fields)
    if (f->Key == iKey) return f.get();
  return nullptr;
}

namespace {

std::mutex gRegistryMutex;
std::map<const TClassInfo*, std::unique_ptr<TClassConfig>>& Registry() {
  static std::map<const TClassInfo*, std::unique_ptr<TClassConfig>> registry;
  return registry;
}

std::unique_ptr<TClassConfig> BuildClassConfig(const TClassInfo& iClass) {
  auto config = std::make_unique<TClassConfig>();
  config->Class = &iClass;
  config->ID = iClass.ClassName;
  config->Description = iClass.ClassName;
  config->XMLNodeName = iClass.ClassName;
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = &iClass; c; c = c->Parent) chain.push_back(c);
  // Root first, so that derived descriptions override.
  std::vector<std::vector<std::shared_ptr<TPersistentFieldInfo>>> ownFields(chain.size());
  // For C derived from B derived from A, chain is {C, B, A}: i runs 2, 1, 0, so A describes first
  // and C last, while ownFields[0] still holds C's fields.
  for (size_t i = chain.size(); i-- > 0;) {
    const TClassInfo* c = chain[i];
    // The name defaults follow the class; descriptions may override them.
    if (c->Describe) {
      TClassDescription description(*config);
      c->Describe(description);
      ownFields[i] = std::move(description.OwnFields());
    }
  }
  // The class's own fields first, then each ancestor's.
  for (auto& fields : ownFields)
    for (auto& f : fields) {
      // Keys identify fields across the whole ancestry.
      if (config->FindField(f->Key))
        throw EListError(std::string("Duplicates not allowed: field \"") + f->Key + "\" of " + iClass.ClassName);
      config->Fields.push_back(std::move(f));
    }
  return config;
}

}  // namespace

// Describe hooks run with gRegistryMutex held, and it is not recursive: a hook must not ask here
// for a class whose config is not yet published.
const TClassConfig& GetClassConfig(const TClassInfo& iClass) {
  if (const TClassConfig* built = iClass.Config.load(std::memory_order_acquire)) return *built;
  std::lock_guard<std::mutex> guard(gRegistryMutex);
  auto& slot = Registry()[&iClass];
  // If the build throws, the slot stays null and nothing is published, so the next call builds
  // again.
  if (!slot) slot = BuildClassConfig(iClass);
  // Registry entries are never replaced nor removed: the pointer stays good.
  iClass.Config.store(slot.get(), std::memory_order_release);
  return *slot;
}

void TInstanceObjectFactoryClassAdapter::InitializeClass(IInstanceData& iInstance) {
  if (fClass.InitializeClass) fClass.InitializeClass(iInstance);
}

std::shared_ptr<IInterface> TInstanceObjectFactoryClassAdapter::CreateInstance(IInstanceData& iInstance) {
  // Unlike InitializeClass, which may be absent, a missing Create hook is an error.
  if (!fClass.Create) throw EAssertionFailed(std::string("Class ") + fClass.ClassName + " cannot be created");
  return fClass.Create(iInstance);
}

}  // namespace skarvel
