#pragma once
// What the library list's readers share: the rows of items read by their
// numbers, and the bookkeeping of the pages they hold and are asked for.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

// Sends "GET /items" with the parameter lines.
using TDBItemRowsRequest = std::function<IPersistentStoragePtr(const std::vector<std::string>& iParameters)>;

// The rows of these items ("ids", unsorted), in the order of iKeys; an item
// gone since the numbers were read gives an empty object. A failed request raises.
std::vector<IPersistentObjectPtr> ReadDBItemRows(const TDBItemRowsRequest& iRequest, const std::vector<int>& iKeys);

// Notes iPage as the most recently wanted of ioWanted (the most recent
// last, at most iMaxPages: pages asked for long ago and not read yet are no
// longer in sight). True when the reader should wake.
bool WantDBItemPage(std::vector<int>& ioWanted, int iPage, int iMaxPages);

// Drops the least recently used pages (their LastUse) until at most iMaxPages stay.
template <class TPage>
void DropOldestDBItemPages(std::map<int, TPage>& ioPages, int iMaxPages) {
  while (ioPages.size() > static_cast<size_t>(iMaxPages)) {
    auto oldest = ioPages.begin();
    for (auto it = ioPages.begin(); it != ioPages.end(); ++it)
      if (it->second.LastUse < oldest->second.LastUse) oldest = it;
    ioPages.erase(oldest);
  }
}

}  // namespace skarvel
