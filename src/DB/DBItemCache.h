#pragma once
// Library items by database ID for the generator and the advertising
// scheduler, which place the same items many times: each ID is asked of the
// database once, and every caller gets a copy of its own.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;

class TDBItemCache {
 public:
  // Stands in for an ID the database cannot deliver (ID, the failure's message).
  using TInvalidItemEvent = std::function<IPlaylistItemPtr(const std::string&, const std::string&)>;

  TDBItemCache(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iDatabase);

  // True when the item came from the database (now or earlier); false when
  // the invalid-item handler supplied it. Without a handler a failure raises;
  // so does a handler that supplies nothing.
  bool CreatePlaylistItemEx(const std::string& iID, IPlaylistItemPtr& oItem);
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID);

  void SetOnInvalidItem(TInvalidItemEvent iHandler) { fOnInvalidItem = std::move(iHandler); }
  // Database requests sent so far.
  int GetRequestCount() const { return fRequestCount; }

 private:
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fDatabase;
  std::map<std::string, IPlaylistItemPtr> fCache;  // the master copies, never handed out
  TInvalidItemEvent fOnInvalidItem;
  int fRequestCount = 0;
};

}  // namespace skarvel
