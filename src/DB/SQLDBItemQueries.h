#pragma once
// The item list of the request language ("GET /items").
#include <vector>

#include "DB/SQLDBRoutes.h"

namespace skarvel {

// The answer of "GET /items": the items a filter selects, or one of the lists
// of artists, titles, attribute names and values, or one item by its file.
IPersistentStoragePtr ServeItemsRequest(TDBRequestContext& iContext);
// The answer objects of the items of those numbers that exist, with their
// usage dates, folders and restrictions; by artist and title when sorted.
IPersistentArrayPtr ServeItemList(TDBRequestContext& iContext, const std::vector<int>& iItems, TDateTime iTime,
                                  bool iIcons, bool iSorted);

}  // namespace skarvel
