// The three-way merge of an hour playlist.
#include "DB/PlaylistMerger.h"

#include <stdexcept>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

std::string ConflictResolutionCaption(TConflictResolution iValue) {
  switch (iValue) {
    case crOurs: return "Keep local change";
    case crTheirs: return "Keep remote change";
    case crBoth: return "Keep both items";
    // Leaves the switch for the prompt below, which a value outside the enum gets too.
    case crUnknown: break;
  }
  return "Select...";
}

// Either test is enough, so equality does not carry over: with entries (ID 1, "X"), (ID 1, "Y")
// and (ID 2, "Y"), the first equals the second and the second the third, but the first does not
// equal the third.
bool TItemID::operator==(const TItemID& iOther) const {
  if (Metadata && iOther.Metadata && Metadata->GetUniqueID() == iOther.Metadata->GetUniqueID()) return true;
  return Item && iOther.Item && Item->GetSummary() == iOther.Item->GetSummary();
}

size_t TItemID::HashCode() const { return Item ? Item->GetSummary().size() : 0; }

TPlaylistMerger::TPlaylistMerger(IInstanceData& iInstance, int iSides) : fInstance(iInstance), fSides(iSides) {
  if (iSides < 2 || iSides > 3) throw std::logic_error("a playlist merge has two or three sides");
}

void TPlaylistMerger::SetPlaylist(TMergeSide iSide, const IPlaylistPtr& iValue) {
  TSideData& side = fSideData[iSide];
  side.OrigPlaylist = iValue;
  {
    // Held while cloning, so the copy is taken under the list's read scope.
    TReadScope read(*iValue);
    side.Playlist = std::dynamic_pointer_cast<IPlaylist>(iValue->Clone());
  }
  if (!side.Playlist) throw Exception("The playlist cannot be copied for the merge.");
  side.StartIndex = 0;
  // Inclusive, so an empty playlist gives the range 0 to -1 and the loops over it do not run.
  side.EndIndex = side.Playlist->GetCount() - 1;
}

// Starts from one row per base item, then lets ours and theirs fill or insert rows. Theirs is
// aligned against rows that already include our additions, so an item added on both sides can
// share a row. Classification waits until both are aligned because it compares all three sides.
// Rebuilding the rows also discards resolutions chosen earlier.
void TPlaylistMerger::Diff() {
  for (const TSideData& side : fSideData)
    if (!side.Playlist) throw std::logic_error("the merge needs all three playlists");
  fItems.clear();
  const TSideData& base = fSideData[msBase];
  for (int i = base.StartIndex; i <= base.EndIndex; ++i) {
    auto row = std::make_unique<TDiffItem>();
    row->ID = {base.Playlist->GetItem(i), base.Playlist->GetMetadata(i)};
    row->SideInfo[msBase].Item = row->ID.Item;
    row->SideInfo[msBase].Metadata = row->ID.Metadata;
    fItems.push_back(std::move(row));
  }
  AlignSide(msOurs);
  AlignSide(msTheirs);
  for (auto& row : fItems) {
    Classify(*row);
    Decide(*row);
  }
}

// Walks the side's items and the rows together, with j as the row position and k as the next
// common item. For rows A B C and a side A X C, the common list is A C: A fills row 0, X moves j
// past B and is inserted before C, and C fills its own row. The result is A B X C, where B has no
// item for this side and so counts as removed.
void TPlaylistMerger::AlignSide(TMergeSide iSide) {
  const TSideData& side = fSideData[iSide];
  std::vector<TItemID> sideIDs, rowIDs;
  for (int i = side.StartIndex; i <= side.EndIndex; ++i)
    sideIDs.push_back({side.Playlist->GetItem(i), side.Playlist->GetMetadata(i)});
  for (const auto& row : fItems) rowIDs.push_back(row->ID);
  // The side's list goes first because the result takes its elements from there, which lets the
  // loop below recognise them as it meets them.
  const std::vector<TItemID> common = TLCS<TItemID>::LongestCommonSubsequenceArray(sideIDs, rowIDs);
  // Moves j onto the row of common[k]; rows side s lacks there are passed.
  const auto seek = [&](size_t& j, size_t k) {
    while (j < fItems.size() && !(fItems[j]->ID == common[k])) ++j;
  };
  size_t j = 0, k = 0;
  for (size_t i = 0; i < sideIDs.size(); ++i) {
    const TItemID& id = sideIDs[i];
    if (k < common.size() && id == common[k]) {
      seek(j, k);
      if (j < fItems.size()) {
        fItems[j]->SideInfo[iSide].Item = id.Item;
        fItems[j]->SideInfo[iSide].Metadata = id.Metadata;
      }
      ++k;
      ++j;
      continue;
    }
    // An item only this side has here: directly before the row of the next
    // common item, or after the last common row when none follows.
    if (k < common.size()) seek(j, k);
    // A seek that finds nothing stops at the end, and the increment after a common item can then
    // go one beyond it; insertion needs a valid position.
    j = std::min(j, fItems.size());
    auto row = std::make_unique<TDiffItem>();
    row->ID = id;
    row->SideInfo[iSide].Item = id.Item;
    row->SideInfo[iSide].Metadata = id.Metadata;
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(j), std::move(row));
    // Steps past the new row, so several items inserted in a run keep the side's order.
    ++j;
  }
}

// States are seen from the side that holds them: an item in ours but not in base is dsAdded in
// ours against base and dsRemoved in base against ours. Where both lack it, they are equal.
void TPlaylistMerger::Classify(TDiffItem& ioRow) {
  for (int p = msBase; p <= msTheirs; ++p) {
    TDiffSideInfo& mine = ioRow.SideInfo[static_cast<size_t>(p)];
    for (int o = msBase; o <= msTheirs; ++o) {
      if (o == p) continue;
      const TDiffSideInfo& other = ioRow.SideInfo[static_cast<size_t>(o)];
      TDiffState state = dsEqual;
      if (mine.Item && !other.Item) state = dsAdded;
      else if (!mine.Item && other.Item) state = dsRemoved;
      else if (mine.Item && other.Item && mine.Item->GetHash(0) != other.Item->GetHash(0)) state = dsModified;
      mine.DiffState[static_cast<size_t>(o)] = state;
      mine.Changed[static_cast<size_t>(o)][icItem] = state != dsEqual;
      // Needs the item and metadata on both sides, so adding or removing an item never counts as a
      // change of play state.
      mine.Changed[static_cast<size_t>(o)][icState] =
          mine.Item && other.Item && mine.Metadata && other.Metadata &&
          mine.Metadata->GetState() != other.Metadata->GetState();
    }
  }
}

// A side that changed alone wins. If only ours deleted the item, ours is preferred although its
// item is empty, and TryMerge then leaves the row out. If ours deleted it and theirs modified it,
// the row becomes a conflict.
void TPlaylistMerger::Decide(TDiffItem& ioRow) {
  for (int c = icItem; c <= icState; ++c) {
    const bool localChanged = ioRow.SideInfo[msOurs].Changed[msBase][static_cast<size_t>(c)];
    const bool remoteChanged = ioRow.SideInfo[msTheirs].Changed[msBase][static_cast<size_t>(c)];
    const bool differ = ioRow.SideInfo[msOurs].Changed[msTheirs][static_cast<size_t>(c)];
    TMergeSide& prefer = ioRow.PreferSide[static_cast<size_t>(c)];
    if (!localChanged && !remoteChanged) prefer = msBase;
    else if (!localChanged) prefer = msTheirs;
    else if (!remoteChanged || !differ) prefer = msOurs;  // the latter: both made the same change
    else ioRow.Conflict[static_cast<size_t>(c)] = true;
  }
}

void TPlaylistMerger::AutoResolve(TItemComponent iComponent, TConflictResolution iResolution) {
  for (auto& row : fItems)
    if (row->Conflict[iComponent]) row->Resolution[iComponent] = iResolution;
}

// Counts resolved conflicts as well, so the number does not fall as choices are made.
int TPlaylistMerger::ConflictCount(TItemComponent iComponent) const {
  int count = 0;
  for (const auto& row : fItems) count += row->Conflict[iComponent] ? 1 : 0;
  return count;
}

// Builds into a local playlist and assigns oResult only at the end, so a half-merged list is never
// handed out.
bool TPlaylistMerger::TryMerge(IPlaylistPtr& oResult) const {
  oResult = nullptr;
  IPlaylistPtr merged = fInstance.GetFactory().CreatePlaylist();
  for (const auto& row : fItems) {
    std::array<bool, 3> take{false, false, false};
    if (!row->Conflict[icItem]) {
      take[row->PreferSide[icItem]] = true;
    } else {
      switch (row->Resolution[icItem]) {
        case crUnknown: return false;
        case crOurs: take[msOurs] = true; break;
        case crTheirs: take[msTheirs] = true; break;
        // Ours is added before theirs, following the side order of the loop below.
        case crBoth: take[msOurs] = take[msTheirs] = true; break;
      }
    }
    TMergeSide stateSide = row->PreferSide[icState];
    if (row->Conflict[icState]) {
      switch (row->Resolution[icState]) {
        case crOurs: stateSide = msOurs; break;
        case crTheirs: stateSide = msTheirs; break;
        case crUnknown:
        // An entry has a single play state, so keeping both cannot settle a state conflict and
        // counts as unresolved.
        case crBoth: return false;
      }
    }
    const TDiffSideInfo& remote = row->SideInfo[msTheirs];
    const IPlaylistItemMetadataPtr& stateMetadata = row->SideInfo[stateSide].Metadata;
    for (int s = msBase; s <= msTheirs; ++s) {
      const TDiffSideInfo& side = row->SideInfo[static_cast<size_t>(s)];
      // A chosen side without the item means a deletion, so nothing is added for it.
      if (!take[static_cast<size_t>(s)] || !side.Item) continue;
      // Entry data follows the stored version wherever it has the row; the
      // play state follows the state rule.
      const IPlaylistItemMetadataPtr& source = remote.Item && remote.Metadata ? remote.Metadata : side.Metadata;
      // Cloned because the state is set on it next, and the side's own metadata must stay
      // unchanged.
      IPlaylistItemMetadataPtr metadata =
          source ? std::dynamic_pointer_cast<IPlaylistItemMetadata>(source->Clone()) : nullptr;
      // If only ours changed the state, the stored version's entry data gets our state. For an
      // item added by theirs alone, the state side stays base, which has no metadata, so the state
      // that came with the item is kept.
      if (metadata && stateMetadata) metadata->SetState(stateMetadata->GetState());
      merged->AddWithMetadata(side.Item, metadata);
    }
  }
  oResult = merged;
  return true;
}

}  // namespace skarvel
