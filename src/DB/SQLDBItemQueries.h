#pragma once
// The item list of the request language ("GET /items").
#include "DB/SQLDBRoutes.h"

namespace skarvel {

// The answer of "GET /items": the items a filter selects, or one of the lists
// of artists, titles, attribute names and values, or one item by its file.
IPersistentStoragePtr ServeItemsRequest(TDBRequestContext& iContext);
// The answer objects of the items whose numbers the table holds, with their
// usage dates, folders and restrictions; by artist and title when sorted.
IPersistentArrayPtr ServeItemList(TDBRequestContext& iContext, const std::string& iTable, const std::string& iID,
                                  TDateTime iTime, bool iIcons, int iLimit, bool iSorted);

}  // namespace skarvel
