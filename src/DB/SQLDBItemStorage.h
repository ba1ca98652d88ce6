#pragma once
// Library items in SQL: one row of "items" with the properties that have
// columns, the rest as filtered XML, and rows of the detail tables for
// attributes, cue markers, cue data, icons and container content. Files are
// kept as storage references, "/storages/<n>/files/<path>".
#include <map>
#include <string>
#include <vector>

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

// Binds :storage and :filename from the item's file name or URL. A local
// name that is no storage reference raises "Invalid filename: %s"; a file
// item without a name, or with a memory or server name, "Invalid location type".
void BindItemFileReference(const ISQLPreparedStatementPtr& iStatement, const IPlaylistItemPtr& iItem);
// Binds every column parameter of the items statements but :created and :updated.
void BindItemColumns(const ISQLPreparedStatementPtr& iStatement, const IPlaylistItemPtr& iItem);

// A new item from its object: the row and its details; the new number.
int InsertItem(TDBRequestContext& iContext, const IPlaylistItemPtr& iItem);
// Rewrites an item completely; folders, restrictions, campaigns and the
// creation time stay.
void UpdateItem(TDBRequestContext& iContext, int iItem, const IPersistentObjectPtr& iObject);
// The detail rows of an item whose row exists and whose old details are gone.
void SaveItemData(TDBRequestContext& iContext, int iItem, const IPlaylistItemPtr& iItemObject);

// The items of those numbers that exist (duplicates allowed), with the
// library items their containers hold by number.
TDBItemDict LoadItemDict(TDBRequestContext& iContext, const std::vector<int>& iItems, bool iWithIcons);
// One item by its number as text; EDBBackendException404 when there is none.
IPlaylistItemPtr LoadItem(TDBRequestContext& iContext, const std::string& iID);

}  // namespace skarvel
