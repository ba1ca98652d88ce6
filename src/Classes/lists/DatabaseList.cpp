/*
 * Keeps the configured databases, connects them and finds them by ID. DoUpdate copies the
 * databases into fCache, which FindByUniqueIDCached searches under fCacheMutex alone, while
 * FindByUniqueID walks the list itself under its read lock. The cached search therefore sees the
 * list as of the last DoUpdate.
 */
#include "Classes/lists/DatabaseList.h"

#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

IDatabasePtr TDatabaseList::GetItem(int iIndex) {
  return GetTypedItem<IDatabase>(iIndex);
}

void TDatabaseList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IDatabase>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

void TDatabaseList::ConnectAllSync() {
  {
    TReadScope read(*this);
    for (int i = 0; i < DoGetCount(); ++i) {
      auto database = std::dynamic_pointer_cast<IDatabase>(DoGetItem(i));
      if (!database || !database->GetEnabled()) continue;
      try {
        database->SetActiveSync();
      } catch (const std::exception& e) {
        if (auto log = Instance().GetSystemLog())
          log->Log(lcError, "Error connecting to database " + database->GetCaption() + ": " + e.what());
        // It keeps trying in the background.
        database->SetActive(true);
      }
    }
  }
  // Runs after the read scope above has closed. It also sets fActive, so that databases added
  // later are activated; if the list was active already, it returns at once.
  SetActive(true);
}

IDatabasePtr TDatabaseList::FindByUniqueID(const std::string& iUniqueID) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto database = std::dynamic_pointer_cast<IDatabase>(DoGetItem(i)); database && database->GetUniqueID() == iUniqueID)
      return database;
  return nullptr;
}

IDatabasePtr TDatabaseList::FindByUniqueIDCached(const std::string& iUniqueID, bool, const IDatabasePtr& iExcept) {
  // iUseDefault is not applied: an ID that names no database finds none, so a
  // reference never silently plays from another station's database.
  std::lock_guard<std::mutex> guard(fCacheMutex);
  // An empty ID matches the first database that is not iExcept; any other ID must match exactly,
  // including case.
  for (const auto& database : fCache)
    if (database != iExcept && (iUniqueID.empty() || database->GetUniqueID() == iUniqueID)) return database;
  return nullptr;
}

void TDatabaseList::DoUpdate() {
  TConfigObjectList::DoUpdate();
  std::vector<IDatabasePtr> items;
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto database = std::dynamic_pointer_cast<IDatabase>(DoGetItem(i))) items.push_back(database);
  std::set<std::string, TTextLessIgnoreCase> seen;
  // Duplicates are only reported: both databases stay in the cache, and a lookup returns the one
  // that comes first in the list.
  for (const auto& database : items) {
    const std::string id = database->GetUniqueID();
    if (!seen.insert(id).second)
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "There are two or more databases with the same database ID (" + id +
                              ") registered in the configuration. This will lead to unexpected behaviour.");
  }
  // The copy is built before this lock is taken, so a lookup waits only for the move.
  std::lock_guard<std::mutex> guard(fCacheMutex);
  fCache = std::move(items);
}

}  // namespace skarvel
