/*
 * Looks an ID up in the map of masters first and turns to the database, then to the invalid-item
 * handler, only when it is not there. Both ways end in a clone, so a caller's changes do not reach
 * the master.
 */
#include "DB/DBItemCache.h"

#include "Classes/core/Exceptions.h"
#include "DB/DBAccess.h"

namespace skarvel {

TDBItemCache::TDBItemCache(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iDatabase)
    : fInstance(iInstance), fDatabase(std::move(iDatabase)) {}

bool TDBItemCache::CreatePlaylistItemEx(const std::string& iID, IPlaylistItemPtr& oItem) {
  oItem = nullptr;
  IPlaylistItemPtr master;
  if (auto it = fCache.find(iID); it != fCache.end()) {
    master = it->second;
  } else {
    try {
      // Counted before the call, so a request that fails counts too.
      ++fRequestCount;
      master = fDatabase->CreatePlaylistItem(iID, false);
      if (!master) throw Exception("Item " + iID + " not found");
      // Reached only with an item in hand, so a failed ID leaves no entry.
      fCache.emplace(iID, master);
    } catch (const std::exception& e) {
      if (!fOnInvalidItem) throw;
      // The replacement is not kept: the next request asks the database again.
      oItem = fOnInvalidItem(iID, e.what());
      if (!oItem) throw;
      oItem = std::dynamic_pointer_cast<IPlaylistItem>(oItem->Clone());
      return false;
    }
  }
  oItem = std::dynamic_pointer_cast<IPlaylistItem>(master->Clone());
  return true;
}

IPlaylistItemPtr TDBItemCache::CreatePlaylistItem(const std::string& iID) {
  IPlaylistItemPtr item;
  CreatePlaylistItemEx(iID, item);
  return item;
}

}  // namespace skarvel
