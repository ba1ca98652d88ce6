#pragma once
// Library items in SQL: one row of "items" with the properties that have
// columns, the rest as filtered XML, and rows of the detail tables for
// attributes, cue markers, cue data, icons and container content. Files are
// kept as storage references, "/storages/<n>/files/<path>".
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "DB/SQLDBRoutes.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// The fields of an item that have no column of their own stay in "xmldata".
inline constexpr uint32_t DBItemStorageFilter = 0x07A7FFBF;

struct TDBItemEntry {
  IPlaylistItemPtr Item;
  IPersistentObjectPtr Obj;  // the item's object with "EffectiveDuration", "Created", "Updated"
};
// By item number.
using TDBItemDict = std::map<int, TDBItemEntry>;

// An item to store. A file item's file is stored as the storage reference
// FileReference when it is given, as the item's file name otherwise: an item
// whose file has a local name need not be copied only to name it otherwise.
struct TDBStoreItem {
  IPlaylistItemPtr Item;
  std::optional<std::string> FileReference;
};

// Binds :storage and :filename from the item's file name (or iFileReference)
// or URL. A local name that is no storage reference raises "Invalid filename:
// %s"; a file item without a name, or with a memory or server name, "Invalid
// location type".
void BindItemFileReference(const ISQLPreparedStatementPtr& iStatement, const IPlaylistItemPtr& iItem,
                           const std::optional<std::string>& iFileReference = std::nullopt);
// Binds every column parameter of the items statements but :created and :updated.
void BindItemColumns(const ISQLPreparedStatementPtr& iStatement, const TDBStoreItem& iItem);

// A new item: the row and its details; the new number.
int InsertItem(TDBRequestContext& iContext, const TDBStoreItem& iItem);
// Rewrites an item completely; folders, restrictions, campaigns and the
// creation time stay.
void UpdateItem(TDBRequestContext& iContext, int iItem, const IPersistentObjectPtr& iObject);
void UpdateItem(TDBRequestContext& iContext, int iItem, const TDBStoreItem& iItemObject);
// A library import as one whole: iNewCount new items, filed into iFolder
// unless it is "" or "unsorted", and iChangedCount changed ones rewritten in
// place; the numbers of the new items in their order. iNew makes the i-th
// new item, on a few threads at once for a batch of them at a time, so that
// a large import is not in memory twice; iChanged the i-th changed item with
// its database ID as text. Both are asked only once the user may store them.
// ioProgress, when given and started for the sum of both counts, steps once
// per item written with the item's title; its position starts at 0 here, so
// a request that is run again counts from the beginning.
using TDBChangedItem = std::pair<std::string, TDBStoreItem>;
std::vector<int> StoreLibraryImportItems(TDBRequestContext& iContext, const std::string& iFolder, size_t iNewCount,
                                         const std::function<TDBStoreItem(size_t)>& iNew, size_t iChangedCount,
                                         const std::function<TDBChangedItem(size_t)>& iChanged,
                                         ISimpleProgressIndicatorAccess* ioProgress = nullptr);
// The detail rows of an item whose row exists and whose old details are gone.
void SaveItemData(TDBRequestContext& iContext, int iItem, const IPlaylistItemPtr& iItemObject);

// The items of those numbers that exist (duplicates allowed), with the
// library items their containers hold by number.
TDBItemDict LoadItemDict(TDBRequestContext& iContext, const std::vector<int>& iItems, bool iWithIcons);
// One item by its number as text; EDBBackendException404 when there is none.
IPlaylistItemPtr LoadItem(TDBRequestContext& iContext, const std::string& iID);

}  // namespace skarvel
