#pragma once
// One user's change to the stored campaigns of spots. The campaigns of a spot
// are stored as one list without IDs; several users edit them at once. So a
// change never writes the list as this user once read it: the list is read
// again, only this user's campaign is added, replaced or removed in it
// (matched by its value as this user loaded it), and the rest stays as stored.
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/DBAdvertising/DBAdvertisingTools.h"

namespace skarvel {

class TDBAccess;

struct TDBCampaignChange {
  std::string Spot;
  // The campaign as this user loaded it; null adds iNew.
  const TDBCampaign* Loaded = nullptr;
  // What takes its place in the spot's list; null removes it.
  const TDBCampaign* New = nullptr;
};

// A campaign as loaded is no longer stored: another user changed or removed it.
class ECampaignChangedElsewhere : public std::runtime_error {
 public:
  ECampaignChangedElsewhere();
};

// Two campaigns stand for the same stored value (lists compared regardless of order).
bool SameStoredCampaign(const TDBCampaign& a, const TDBCampaign& b);

// The stored list of a spot (as its campaigns route answers) with iChange
// applied: a replaced campaign keeps its place, a new one comes last; the
// other entries are taken over untouched. Null when the campaign as loaded
// is not in the list.
IPersistentArrayPtr ApplyCampaignChange(const IPersistentArrayPtr& iStored, const TDBCampaignChange& iChange);

// Applies the changes (of different spots) to the lists as stored now, in one
// transaction where the database is reached directly; otherwise spot by spot,
// an earlier spot's change undone when a later one fails. Throws
// ECampaignChangedElsewhere, with nothing changed, when a campaign as loaded
// is no longer stored; other failures as the database reports them.
void StoreCampaignChanges(TDBAccess& iAccess, const std::string& iStation,
                          const std::vector<TDBCampaignChange>& iChanges);

}  // namespace skarvel
