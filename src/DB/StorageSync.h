#pragma once
// Repairs a storage whose files were moved or renamed: the item of a file
// that went missing is given the new file that replaced it, so the item
// keeps its ID, history and settings instead of being deleted and imported
// anew.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"

namespace skarvel {

class TDBAccess;

// The item of iMissingItem (by its ID) refers to iNewFile from now on;
// iStorageDir is the storage's location, ending in a delimiter.
void JoinStorageItem(TDBAccess& ioAccess, const std::string& iStorageDir, const TDBSyncItem& iNewFile,
                     const TDBSyncItem& iMissingItem);

// The pairs of new files and missing items whose file names are at most
// iMaxDistance apart (see FuzzyFilenames.h), as indexes into the lists.
std::vector<std::pair<size_t, size_t>> MatchSyncItems(const TDBSyncItemArray& iNewFiles,
                                                      const TDBSyncItemArray& iMissingItems, size_t iMaxDistance,
                                                      const IProgressIndicatorPtr& iPI = nullptr);

struct TStorageRepair {
  // (new file, missing item) of every join made, in the order made.
  std::vector<std::pair<TDBSyncItem, TDBSyncItem>> Joined;
  // What had no partner: files still new, items still missing.
  TDBSyncItemArray UnmatchedNew;
  TDBSyncItemArray UnmatchedMissing;
};

// Scans the storage, pairs its new files with its missing items by name and
// joins each pair. A join that fails raises; the ones before it are made.
TStorageRepair RepairStorage(TDBAccess& ioAccess, const std::string& iStorage, size_t iMaxDistance,
                             const IProgressIndicatorPtr& iPI = nullptr);

}  // namespace skarvel
