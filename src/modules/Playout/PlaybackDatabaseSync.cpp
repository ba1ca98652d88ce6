// Hour playlists loaded from the database, brought up to the database's
// newer versions while they play.
#include <algorithm>
#include <map>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsInterface.h"
#include "modules/Playout/PlaybackDatabaseSync.h"

#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {
// False when the item has no slot attribute or its text is not a valid ISO 8601 time; callers
// treat such an item as belonging to no hour.
bool PlaybackSyncSlotOf(IPlaylistItem& iItem, TDateTime& oSlot) {
  const std::string text = iItem.GetAttributes()->GetValue("$PLAYLISTSLOT");
  return !text.empty() && TryISO8601ToDateTime(text, oSlot);
}
// The hours of a database reached through a connection; one fetch serves
// both the version check and the load that follows it.
class TConnectionPlaylistSource final : public IDatabasePlaylistSource {
public:
  explicit TConnectionPlaylistSource(IDBConnectionPtr iConnection) : fConnection(std::move(iConnection)) {}
  std::string GetPlaylistVersion(TDateTime iSlot) override {
    // Without a connection each slot reports "1", which Sync never takes as a reason to load, so
    // GetPlaylist is not reached from there.
    if (!fConnection) return "1";
    TFetched& fetched = fFetched[iSlot];
    // The playlist arrives together with its version and is kept, so the GetPlaylist that follows
    // hands out exactly the content this version describes.
    fetched.Playlist = fConnection->GetPlaylistWithVersion(iSlot, 0, fetched.Version);
    return fetched.Version;
  }
  IPlaylistPtr GetPlaylist(TDateTime iSlot, std::string& oVersion) override {
    auto it = fFetched.find(iSlot);
    // A slot not asked for before, or one whose fetch gave no playlist, is fetched afresh here;
    // that result is not kept.
    if (it == fFetched.end() || !it->second.Playlist) {
      std::string version;
      IPlaylistPtr playlist = fConnection->GetPlaylistWithVersion(iSlot, 0, version);
      oVersion = version;
      return playlist;
    }
    oVersion = it->second.Version;
    return it->second.Playlist;
  }

private:
  struct TFetched {
    std::string Version;
    IPlaylistPtr Playlist;
  };
  IDBConnectionPtr fConnection;
  std::map<TDateTime, TFetched> fFetched;
};

}  // namespace

void TPlaybackDatabaseSync::Sync(const IDatabasePtr& iDatabase) {
  if (!iDatabase) throw Exception("No database");
  // A database that is not an IDBConnection casts to null, and the source then answers "1" for
  // each slot. The source lives only for this call, so its fetched playlists never serve a later
  // Sync.
  TConnectionPlaylistSource source(std::dynamic_pointer_cast<IDBConnection>(iDatabase));
  Sync(source);
}

void TPlaybackDatabaseSync::SetLastKnownVersion(TDateTime iSlot, const std::string& iVersion) {
  TUpdateScope update(fControl);
  if (iVersion.empty()) fLastKnownVersion.erase(iSlot);
  else fLastKnownVersion[iSlot] = iVersion;
  update.End();
}

std::map<TDateTime, std::string> TPlaybackDatabaseSync::GetLastKnownVersions() {
  TReadScope read(fControl);
  return fLastKnownVersion;
}

void TPlaybackDatabaseSync::Sync(IDatabasePlaylistSource& iSource) {
  // A snapshot of the distinct slots in list order, each with its known version, so that the slow
  // queries below need no lock.
  std::vector<std::pair<TDateTime, std::string>> slots;
  {
    TReadScope read(fControl);
    for (int i = 0; i < fControl.DoGetCount(); ++i) {
      TDateTime slot = 0;
      if (!PlaybackSyncSlotOf(*fControl.DoGetPlaylistItem(i), slot)) continue;
      if (std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s.first == slot; })) continue;
      auto known = fLastKnownVersion.find(slot);
      // An unknown slot gets an empty version, which differs from any real one and so leads to a
      // load.
      slots.emplace_back(slot, known == fLastKnownVersion.end() ? std::string() : known->second);
    }
  }
  struct TWorkSlot {
    TDateTime Slot;
    IPlaylistPtr Playlist;
  };
  std::vector<TWorkSlot> work;
  // The database is asked without the list's lock: the players play on meanwhile.
  for (const auto& [slot, known] : slots) {
    std::string version = iSource.GetPlaylistVersion(slot);
    if (version != "1" && version != known) {
      fControl.Log(lcInfo, "Updating playlist for " + FormatDateTimeText("hh:nn:ss", slot) + " from version " + known +
                      " to version " + version);
      // The source overwrites version with that of the playlist it returns, so the version
      // recorded below belongs to the loaded content.
      IPlaylistPtr playlist = iSource.GetPlaylist(slot, version);
      work.push_back({slot, playlist});
    }
    SetLastKnownVersion(slot, version);
  }
  TUpdateScope update(fControl);
  // Versions of slots the snapshot did not find in the list are forgotten.
  for (auto it = fLastKnownVersion.begin(); it != fLastKnownVersion.end();) {
    const TDateTime slot = it->first;
    if (std::none_of(slots.begin(), slots.end(), [&](const auto& s) { return s.first == slot; }))
      it = fLastKnownVersion.erase(it);
    else
      ++it;
  }
  std::stable_sort(work.begin(), work.end(), [](const TWorkSlot& a, const TWorkSlot& b) { return a.Slot < b.Slot; });
  // What a new version replaces is not a removed item: it stays out of the recycle bin.
  {
    TPlaybackHistory::TKeepOutOfRecycleBin keepOut(fControl.fHistory);
    for (const auto& slot : work) SyncSlot(slot.Slot, slot.Playlist);
  }
  update.End();
}

void TPlaybackDatabaseSync::SyncSlot(TDateTime iSlot, const IPlaylistPtr& iNewVersion) {
  const std::string slotText = FormatDateTimeText("hh:nn:ss", iSlot);
  int first = -1, last = -1, previousOther = -1, nextOther = -1;
  // Positions are searched anew for each slot, because the list may have changed since the
  // snapshot and earlier slots may have shifted the items.
  for (int i = 0; i < fControl.DoGetCount(); ++i) {
    TDateTime slot = 0;
    const bool hasSlot = PlaybackSyncSlotOf(*fControl.DoGetPlaylistItem(i), slot);
    if (hasSlot && slot == iSlot) {
      if (first < 0) first = i;
      last = i;
    } else if (hasSlot) {
      if (first < 0) previousOther = i;
      else if (nextOther < 0) nextOther = i;
    }
  }
  fControl.Log(lcDebug, slotText + ": firstWithThisSlot: " + std::to_string(first) + ", lastWithThisSlot: " +
                   std::to_string(last) + ", lastPreviousWithOtherSlot: " + std::to_string(previousOther) +
                   ", firstNextWithOtherSlot: " + std::to_string(nextOther));
  // The slot's items can have left the list while the database was being asked.
  if (last < 0) return;
  const int firstIdx = first;
  // The block runs up to the next item of another slot, so items without a slot in between belong
  // to it. With this slot at 2 to 4, no slot at 5 and another slot at 6, lastIdx is 5.
  const int lastIdx = nextOther >= 0 ? nextOther - 1 : fControl.DoGetCount() - 1;
  // The anchor: the playing item, or the one after the last played or
  // skipped one, or the block's first.
  int r = lastIdx + 1;
  for (;;) {
    const TPlaylistItemState before = fControl.CastMetadata(r - 1).Metadata->GetState();
    if (before == pisPlayed || before == pisSkipped) break;
    --r;
    if (r <= firstIdx) break;
    const int player = fControl.GetPlayerOfItem(fControl.DoGetPlaylistItem(r));
    if (player >= 0 && fControl.fPlayer[static_cast<size_t>(player)]->GetState() == psPlaying) break;
  }
  fControl.Log(lcDebug, slotText + ": firstIdx: " + std::to_string(firstIdx) + ", lastIdx: " + std::to_string(lastIdx) +
                   ", commonIdx: " + std::to_string(r));
  // The block's last item is already played or skipped, so no item is left to anchor on.
  if (r > lastIdx) return;
  const std::string anchorID = fControl.CastMetadata(r).Metadata->GetUniqueID();
  int k = -1;
  {
    TReadScope read(*iNewVersion);
    for (int j = 0; j < iNewVersion->GetCount() && k < 0; ++j)
      if (iNewVersion->GetMetadata(j)->GetUniqueID() == anchorID) k = j;
  }
  // Without the anchor in the new version there is no common point to continue from, so the block
  // stays as it is.
  if (k < 0) {
    fControl.Log(lcDebug, "Common item not found in new version: " + fControl.DoGetPlaylistItem(r)->GetTitle());
    return;
  }
  // The anchor itself is left out, so a playing item is not replaced. With five new items and the
  // anchor at k = 2, items 3 and 4 follow.
  auto following = std::dynamic_pointer_cast<ISerializableList>(iNewVersion->Slice(k + 1, iNewVersion->GetCount() - 1));
  if (r + 1 > lastIdx) {
    // The anchor ends its block: nothing to bring in line, the new version's
    // items after it follow it.
    for (int j = 0; j < following->GetCount(); ++j) {
      auto list = std::dynamic_pointer_cast<IPlaylist>(following);
      // Adding j keeps the new order: with r = 5 the items go to 6, 7 and so on, ahead of the next
      // slot's block.
      fControl.InsertWithMetadata(r + 1 + j, list->GetItem(j), list->GetMetadata(j));
    }
    return;
  }
  // Only the positions behind the anchor up to the block's end are handed over; the anchor, the
  // items before it and the other slots lie outside that range.
  fControl.SyncPart(r + 1, lastIdx, following);
}

}  // namespace skarvel
