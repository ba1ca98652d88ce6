/*
 * Keeps the factory classes registered for an interface GUID in a list sorted by descending
 * priority. One mutex guards registration and lookup, and a lookup returns a copy of the list, so
 * callers walk it without holding the lock.
 */
#include "Classes/interfaces/FactoryInterface.h"

#include <algorithm>

#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

void TFactoryRegistry::RegisterClass(const TGUID& iGUID, IFactoryClassPtr iClass) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto& list = fClasses[iGUID];
  const int priority = iClass->GetClassPriority();
  // Stops at the first strictly lower priority, so equal ones keep registration order: 5 added to
  // 9, 5, 1 lands before the 1.
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const IFactoryClassPtr& c) { return c->GetClassPriority() < priority; });
  list.insert(at, std::move(iClass));
}

std::vector<IFactoryClassPtr> TFactoryRegistry::GetClasses(const TGUID& iGUID) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto it = fClasses.find(iGUID);
  return it == fClasses.end() ? std::vector<IFactoryClassPtr>() : it->second;
}

std::shared_ptr<ISXMLDocument> TFactoryRegistry::CreateXMLDocument() { return CreateXMLDoc(); }

std::shared_ptr<IStrings> TFactoryRegistry::CreateStrings() { return TStringsAdapter::Create(); }

}  // namespace skarvel
