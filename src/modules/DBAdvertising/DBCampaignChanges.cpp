/*
 * Applies one user's campaign edits to the stored lists of spots without overwriting what others
 * have stored since. StoreCampaignChanges picks one of two paths: a single transaction on a direct
 * SQL backend, or request by request with undo. Both read the current list, have
 * ApplyCampaignChange build the changed one and write that; a null result means the loaded
 * campaign is gone and raises ECampaignChangedElsewhere.
 */
#include "modules/DBAdvertising/DBCampaignChanges.h"

#include <algorithm>
#include <memory>

#include "DB/DBAccess.h"
#include "DB/DBPermissions.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBItemCampaigns.h"
#include "DB/SQLDBRoutes.h"

namespace skarvel {

namespace {

// The stored form with the lists in one order, whatever order the database answered them in.
std::string ComparableText(const TDBCampaign& iCampaign) {
  // Works on a copy. Only stations and dated entries need sorting, as regions come from an ordered
  // set and Save walks the weekly grid in fixed order.
  TDBCampaign sorted = iCampaign;
  std::sort(sorted.Stations.begin(), sorted.Stations.end());
  std::vector<TDBCampaignExtEntry> dated = sorted.GetExtEntries();
  std::sort(dated.begin(), dated.end(), [](const TDBCampaignExtEntry& a, const TDBCampaignExtEntry& b) {
    return std::tie(a.Day, a.Hour, a.Block) < std::tie(b.Day, b.Hour, b.Block);
  });
  sorted.SetExtEntries(std::move(dated));
  return sorted.Save(false)->AsJSon(false, false);
}

std::string CampaignsURL(const std::string& iSpot) { return "/items/" + iSpot + "/campaigns"; }

IPersistentArrayPtr AsList(const IPersistentStoragePtr& iAnswer) {
  // Anything but an array counts as an empty list: an addition still works, while a replacement
  // finds no match.
  if (iAnswer && iAnswer->GetType() == ptArray) return iAnswer->AsArray();
  return CreatePersistentArray();
}

// Over the request language, spot by spot.
void StoreOneByOne(TDBAccess& iAccess, const std::string& iStation, const std::vector<TDBCampaignChange>& iChanges) {
  std::vector<TDBCampaignChange> done;
  try {
    for (const TDBCampaignChange& change : iChanges) {
      auto changed = ApplyCampaignChange(
          AsList(iAccess.ProcessRequestForStation("GET", CampaignsURL(change.Spot), iStation)), change);
      if (!changed) throw ECampaignChangedElsewhere();
      iAccess.ProcessRequestForStation("PUT", CampaignsURL(change.Spot), iStation, nullptr, changed);
      done.push_back(change);
    }
  } catch (...) {
    // What was stored for an earlier spot goes back, so that a campaign moved
    // between spots is not kept under both.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        // Swapping Loaded and New reverses the change: an addition becomes a removal, and a
        // removal an addition at the end of the list.
        const TDBCampaignChange back{it->Spot, it->New, it->Loaded};
        if (auto list = ApplyCampaignChange(
                AsList(iAccess.ProcessRequestForStation("GET", CampaignsURL(back.Spot), iStation)), back))
          iAccess.ProcessRequestForStation("PUT", CampaignsURL(back.Spot), iStation, nullptr, list);
      } catch (const std::exception&) {
        // The next reload shows what the database holds.
      }
    }
    // Passes on the failure that started the undo, not one met during it.
    throw;
  }
}

}  // namespace

ECampaignChangedElsewhere::ECampaignChangedElsewhere()
    : std::runtime_error("Another user has changed or deleted this campaign in the meantime.") {}

bool SameStoredCampaign(const TDBCampaign& a, const TDBCampaign& b) { return ComparableText(a) == ComparableText(b); }

IPersistentArrayPtr ApplyCampaignChange(const IPersistentArrayPtr& iStored, const TDBCampaignChange& iChange) {
  auto result = CreatePersistentArray();
  // An addition has nothing to look for. Otherwise the first match ends the search: with A stored
  // twice, changing A to C turns A, A, B into C, A, B.
  bool found = iChange.Loaded == nullptr;
  const std::string loaded = iChange.Loaded ? ComparableText(*iChange.Loaded) : std::string();
  if (iStored)
    for (const auto& element : *iStored) {
      if (!found && element->GetType() == ptObject) {
        // Loading and saving again evens out omitted members: an entry without Enabled equals one
        // that stores true.
        TDBCampaign stored;
        stored.Load(element->AsObject());
        if (ComparableText(stored) == loaded) {
          found = true;
          if (iChange.New) result->Add(iChange.New->Save(false));
          continue;
        }
      }
      result->Add(element);
    }
  if (!found) return nullptr;
  if (!iChange.Loaded && iChange.New) result->Add(iChange.New->Save(false));
  return result;
}

void StoreCampaignChanges(TDBAccess& iAccess, const std::string& iStation,
                          const std::vector<TDBCampaignChange>& iChanges) {
  // Also guards the front() call below.
  if (iChanges.empty()) return;
  auto backend = std::dynamic_pointer_cast<TSQLDBBackend>(iAccess.GetBackend());
  if (!backend) {
    StoreOneByOne(iAccess, iStation, iChanges);
    return;
  }
  // Read, checked and written in one transaction: no other user's change comes in between.
  TDBRequest request;
  request.Method = "PUT";
  request.Document = CampaignsURL(iChanges.front().Spot);
  request.Station = iStation;
  backend->RunInRequest(request, [&](TDBRequestContext& iContext) {
    iContext.Permissions().RequireUserLevel("", dbulManager, "");
    // Every list is worked out before the first is written, so a missing campaign stops the whole
    // set early. Two changes for one spot would both start from the stored list, and the later
    // write would replace the earlier.
    std::vector<std::pair<int, IPersistentArrayPtr>> lists;
    for (const TDBCampaignChange& change : iChanges) {
      const int item = TDBRequestContext::StrictInt(change.Spot);
      auto changed = ApplyCampaignChange(QueryItemCampaigns(iContext, cqOneItem, item, 0, 0), change);
      if (!changed) throw ECampaignChangedElsewhere();
      lists.emplace_back(item, changed);
    }
    for (const auto& [item, list] : lists) WriteItemCampaigns(iContext, item, list);
  });
}

}  // namespace skarvel
