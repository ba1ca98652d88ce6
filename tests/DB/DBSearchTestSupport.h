#pragma once
// Takes the item search's full-text tables out of an SQLite library, as a
// library made before them (or an SQLite without FTS5) has none.
#include <string>

#include "DB/DBSchema.h"

namespace skarvel {

inline void DropDBSearchIndices(const ISQLConnectionPtr& iConnection) {
  iConnection->PrepareStatement("DROP INDEX IF EXISTS items_duration")->ExecuteUpdatePrepared();
  for (const char* table : {DBItemSearchTable, DBAttributeSearchTable}) {
    for (const char* trigger : {"_insert", "_delete", "_update"})
      iConnection->PrepareStatement(std::string("DROP TRIGGER IF EXISTS ") + table + trigger)->ExecuteUpdatePrepared();
    iConnection->PrepareStatement(std::string("DROP TABLE IF EXISTS ") + table)->ExecuteUpdatePrepared();
  }
  iConnection->PrepareStatement(std::string("DROP TABLE IF EXISTS ") + DBSearchPendingTable)
      ->ExecuteUpdatePrepared();
}

}  // namespace skarvel
