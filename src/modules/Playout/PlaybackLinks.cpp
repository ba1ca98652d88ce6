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

void TPlaybackControl::UpdateLinkFlags() {
  const int count = DoGetCount();
  std::vector<TPlaylistItemStatusFlags> flags(static_cast<size_t>(count));
  std::vector<bool> walked(static_cast<size_t>(count)), linked(static_cast<size_t>(count));
  // Every pass walks the list: the entries' casts are looked up, not made.
  for (int i = 0; i < count; ++i) {
    IPlaylistItemMetadata* metadata = CastMetadata(i).Metadata;
    flags[i] = metadata->GetStatusFlags() -
               TPlaylistItemStatusFlags{pisfInLinkChain, pisfLinkSlave, pisfLinkSlavePadded};
    walked[i] = LinkWalkedState(metadata->GetState());
    linked[i] = CastItem(i).Item->GetOptions().Contains(pioLinked);
  }
  // Items of the history are passed by every walk: they never break a chain.
  bool previousLinked = false;
  for (int i = 0; i < count; ++i) {
    if (!walked[i]) continue;
    if (previousLinked) flags[i].Include(pisfInLinkChain);
    previousLinked = linked[i];
  }
  for (int i = 0; i < count; ++i)
    if (walked[i] && linked[i] && LinkPadded(*CastItem(i).Item)) {
      flags[i].Include(pisfLinkSlave);
      flags[i].Include(pisfLinkSlavePadded);
    }
  // A padded item at the start of a chain rides on the next item, which
  // starts by itself.
  previousLinked = false;
  for (int i = 0; i < count; ++i) {
    if (!walked[i]) continue;
    if (previousLinked) flags[i].Include(pisfLinkSlave);
    previousLinked = linked[i] ? previousLinked || !LinkPadded(*CastItem(i).Item) : false;
  }
  for (int i = 0; i < count; ++i) {
    IPlaylistItemMetadata* metadata = CastMetadata(i).Metadata;
    if (!(metadata->GetStatusFlags() == flags[i])) metadata->SetStatusFlags(flags[i]);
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
  const int count = DoGetCount();
  std::vector<bool> wasSlave(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) wasSlave[i] = CastMetadata(i).Metadata->GetStatusFlags().Contains(pisfLinkSlave);
  UpdateLinkFlags();
  bool changed = false;
  const auto idle = [](IPlaylistPlayerControl& iPlayer) {
    const TPlayerState state = iPlayer.GetState();
    return state == psLoaded || state == psError;
  };
  std::vector<const IPlaylistItem*> playerItems = PlayerItems();
  for (int i = 0; i < count && i < DoGetCount(); ++i) {
    const bool slave = CastMetadata(i).Metadata->GetStatusFlags().Contains(pisfLinkSlave);
    if (wasSlave[i] && !slave) {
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
