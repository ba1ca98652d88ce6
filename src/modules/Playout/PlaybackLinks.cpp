// Linked items: a linked item is followed by the next waiting item in the
// same player the moment it ends; a linked item with a padding rides on top
// of the item after it as a detached source. Also the non-playable items
// that assist mode passes over.
#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "modules/Playout/OnAirSourceControl.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {

bool LinkWalkedState(TPlaylistItemState iState) { return iState == pisNormal || iState == pisPlaying; }

bool LinkPadded(IPlaylistItem& iItem) { return iItem.IsCueable() && iItem.GetPadding() > 0; }

}  // namespace

void TPlaybackControl::UpdateLinkFlags(std::vector<int>* oFreed) {
  const int count = DoGetCount();
  constexpr TPlaylistItemStatusFlags linkFlags{pisfInLinkChain, pisfLinkSlave, pisfLinkSlavePadded};
  const auto walkedAt = [this](int iRow) { return LinkWalkedState(CastMetadata(iRow).Metadata->GetState()); };
  const auto linkedAt = [this](int iRow) { return CastItem(iRow).Item->GetOptions().Contains(pioLinked); };
  // The stretches to calculate. A chain's state starts afresh after a walked
  // row that is not linked: a changed row reaches back to the row after the
  // last such row before it, and on to the next such row after it.
  std::vector<std::pair<int, int>> stretches;
  const bool all = fLinkRows.All;
  std::vector<int> changedRows = fLinkRows.Take();
  fLinkRows.All = false;
  if (all) {
    if (count > 0) stretches.emplace_back(0, count - 1);
  } else {
    for (int row : changedRows) {
      if (row >= count) continue;
      const int covered = stretches.empty() ? -1 : stretches.back().second;
      int from = row;
      while (from > covered + 1 && from > 0 && !(walkedAt(from - 1) && !linkedAt(from - 1))) --from;
      int to = row;
      while (to < count - 1 && !(to > row && walkedAt(to) && !linkedAt(to))) ++to;
      if (!stretches.empty() && from <= covered + 1) stretches.back().second = std::max(covered, to);
      else stretches.emplace_back(from, to);
    }
  }
  for (const auto& [from, to] : stretches) {
    const size_t size = static_cast<size_t>(to - from + 1);
    std::vector<TPlaylistItemStatusFlags> flags(size);
    std::vector<bool> walked(size), linked(size);
    for (int i = from; i <= to; ++i) {
      const size_t at = static_cast<size_t>(i - from);
      flags[at] = CastMetadata(i).Metadata->GetStatusFlags() - linkFlags;
      walked[at] = walkedAt(i);
      linked[at] = linkedAt(i);
    }
    const auto padded = [&](size_t iAt) { return LinkPadded(*CastItem(from + static_cast<int>(iAt)).Item); };
    // Items of the history are passed by every walk: they never break a chain.
    bool previousLinked = false;
    for (size_t at = 0; at < size; ++at) {
      if (!walked[at]) continue;
      if (previousLinked) flags[at].Include(pisfInLinkChain);
      previousLinked = linked[at];
    }
    for (size_t at = 0; at < size; ++at)
      if (walked[at] && linked[at] && padded(at)) {
        flags[at].Include(pisfLinkSlave);
        flags[at].Include(pisfLinkSlavePadded);
      }
    // A padded item at the start of a chain rides on the next item, which
    // starts by itself.
    previousLinked = false;
    for (size_t at = 0; at < size; ++at) {
      if (!walked[at]) continue;
      if (previousLinked) flags[at].Include(pisfLinkSlave);
      previousLinked = linked[at] ? previousLinked || !padded(at) : false;
    }
    for (int i = from; i <= to; ++i) {
      IPlaylistItemMetadata* metadata = CastMetadata(i).Metadata;
      const TPlaylistItemStatusFlags old = metadata->GetStatusFlags(), now = flags[static_cast<size_t>(i - from)];
      if (old == now) continue;
      if (oFreed && old.Contains(pisfLinkSlave) && !now.Contains(pisfLinkSlave)) oFreed->push_back(i);
      metadata->SetStatusFlags(now);
    }
  }
}

bool TPlaybackControl::ContinueLinkChain(int iPlayer) {
  auto& player = *fPlayer[static_cast<size_t>(iPlayer)];
  IPlaylistItemPtr item = player.GetItem();
  const int index = IndexOf(item);
  if (index < 0 || !item->GetOptions().Contains(pioLinked)) return false;
  IPlaylistItemPtr next;
  for (int i = index + 1; i < DoGetCount() && !next; ++i) {
    const TPlaylistItemStatusFlags flags = DoGetPlaylistItemMetadata(i)->GetStatusFlags();
    if (flags.Contains(pisfLinkSlavePadded)) {
      fBackgroundSources.PlayLinked(DoGetPlaylistItem(i), iPlayer);
    } else if (flags.Contains(pisfLinkSlave)) {
      next = DoGetPlaylistItem(i);
    }
  }
  if (!next) return false;
  if (!next->IsPlayable()) {
    RunNonPlayable(next);
    return false;
  }
  const int holder = GetPlayerOfItem(next);
  if (holder >= 0 && holder != iPlayer) {
    // The chain never takes an item that sounds elsewhere.
    auto& other = *fPlayer[static_cast<size_t>(holder)];
    const TPlayerState state = other.GetState();
    if (state != psLoaded && state != psEOF && state != psError) return false;
    other.DoClose();
  }
  MarkItemState(item, pisPlayed);
  const TPlayerState state = player.GetState();
  // The end of the old item keeps sounding while the next one starts.
  if (state == psPlaying || state == psFading) fBackgroundSources.Add(iPlayer, player.GetOnAirSourceControl());
  player.DoClose();
  auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(next));
  FillAutoHookContainers(next);
  player.DoOpen(next, metadata, false, metadata ? metadata->GetSourceControl() : nullptr);
  if (player.DoStart()) MarkItemStarted(next);
  return true;
}

bool TPlaybackControl::AssistCheckLinks() {
  // Only rows that stopped being slaves and rows in players can act; they
  // are taken in the list's order, the rest of the list is not walked.
  std::vector<int> freed, rows;
  UpdateLinkFlags(&freed);
  rows = freed;
  for (const auto& player : fPlayer)
    if (IPlaylistItemPtr item = player->GetItem()) rows.push_back(IndexOf(item));
  std::erase_if(rows, [](int iRow) { return iRow < 0; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  bool changed = false;
  const auto idle = [](IPlaylistPlayerControl& iPlayer) {
    const TPlayerState state = iPlayer.GetState();
    return state == psLoaded || state == psError;
  };
  std::vector<const IPlaylistItem*> playerItems = PlayerItems();
  for (int i : rows) {
    if (i >= DoGetCount()) break;
    const bool slave = CastMetadata(i).Metadata->GetStatusFlags().Contains(pisfLinkSlave);
    if (!slave && std::find(freed.begin(), freed.end(), i) != freed.end()) {
      // A freed item may start by itself: what was pre-loaded below it goes.
      for (const auto& player : fPlayer)
        if (idle(*player) && player->GetOptions().Contains(poAutoLoad) && IndexOf(player->GetItem()) > i) {
          player->DoClose();
          playerItems = PlayerItems();
          changed = true;
        }
    } else if (slave) {
      const auto found = std::find(playerItems.begin(), playerItems.end(), CastItem(i).Item);
      const int holder = found == playerItems.end() ? -1 : static_cast<int>(found - playerItems.begin());
      if (holder >= 0 && idle(*fPlayer[static_cast<size_t>(holder)])) {
        fPlayer[static_cast<size_t>(holder)]->DoClose();
        playerItems = PlayerItems();
        changed = true;
      }
    }
  }
  for (const auto& player : fPlayer) {
    IPlaylistItemPtr item = player->GetItem();
    if (item && IndexOf(item) >= 0) player->SetAutoFadeOut(item->GetOptions().Contains(pioLinked));
  }
  return changed;
}

void TPlaybackControl::RunNonPlayable(const IPlaylistItemPtr& iItem) {
  StartNonPlayable(iItem);
  MarkItemState(iItem, pisPlayed);
}

bool TPlaybackControl::CleanUpNonPlayables() {
  if (!fOptions.Contains(plcoCleanUpNonPlayables)) return false;
  bool changed = false;
  for (int i = GetHistoryCount(); i < DoGetCount(); ++i) {
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    if (item->IsPlayable()) break;
    if (item->GetOptions().Contains(pioDontMoveToHistory)) continue;
    if (DoGetPlaylistItemMetadata(i)->GetState() != pisNormal) continue;
    RunNonPlayable(item);
    changed = true;
  }
  return changed;
}

}  // namespace skarvel
