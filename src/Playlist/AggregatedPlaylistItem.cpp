/*
 * Turns the content laid out by a derived class into durations, cue positions and one playable
 * source. Two paths renew the cached layout: a content change does so through DoUpdate, and
 * BuildSource stores the layout of what could really be opened. Both also take over the total and
 * the effective duration, and the effective one supplies the automatic start-next position.
 */
#include "Playlist/AggregatedPlaylistItem.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

IMultiPlaylistPtr TAggregatedPlaylistItem::GetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) {
  TReadScope read(*this);
  return DoGetMultiPlaylist(iBlacklist, oErrorCount);
}

IMultiPlaylistPtr TAggregatedPlaylistItem::GetCachedMultiPlaylist() {
  TReadScope read(*this);
  if (!fCachedMultiplaylist) {
    int errors = 0;
    fCachedMultiplaylist = DoGetMultiPlaylist(nullptr, errors);
  }
  return fCachedMultiplaylist;
}

bool TAggregatedPlaylistItem::IsContentEmpty() {
  TReadScope read(*this);
  return DoIsContentEmpty(false);
}

void TAggregatedPlaylistItem::RefreshFromContent() {
  // Dropping the cache first forces GetCachedMultiPlaylist to lay the content out again instead of
  // returning the old list.
  fCachedMultiplaylist.reset();
  try {
    IMultiPlaylistPtr list = GetCachedMultiPlaylist();
    SetDuration(list->GetDuration());
    fEffectiveDuration = list->GetEffectiveDuration();
  } catch (const std::exception& e) {
    // This runs while an update bracket closes: nothing may escape it.
    fCachedMultiplaylist.reset();
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, GetSummary() + ": " + e.what());
  }
}

void TAggregatedPlaylistItem::DoUpdate() {
  TCueablePlaylistItem::DoUpdate();
  if (fChanged & ITEMCHANGE_CONTENT) RefreshFromContent();
}

TCuePositions TAggregatedPlaylistItem::DoGetEffectiveCuePositions(TCuePositionTypes iIgnore) {
  TCuePositions positions = TCueablePlaylistItem::DoGetEffectiveCuePositions(iIgnore);
  // Position 0 counts as unset: with an effective duration of 180 a marker at 0 becomes 180, while
  // one at 170 stays.
  if (fAutoStartNext && positions[ptStartNext] == 0) positions[ptStartNext] = fEffectiveDuration;
  return positions;
}

IAudioSourcePtr TAggregatedPlaylistItem::BuildSource(TAudioPurpose iPurpose) {
  // The walk holds each visited item's lock: only collect here, so that no
  // list lock is ever taken inside an item's.
  std::vector<IPlaylistItemPtr> playable, unplayable;
  Traverse([&](const IPlaylistItemPtr& iItem) { (iItem->IsCueable() ? playable : unplayable).push_back(iItem); },
           false);
  // A scratch list: it neither observes its items nor times them.
  IPlaylistPtr blacklist = Instance().GetFactory().CreateTemporaryPlaylist();
  for (const auto& item : unplayable) blacklist->Add(item);
  const bool failsafe =
      GetOptions().Contains(pioFailsafeContainerPlayback) || Instance().GetOptions().Contains(goFailsafeContainers);
  // Holds every opened source until the method returns, so they still exist while the multi source
  // is created.
  std::vector<IAudioSourcePtr> keepAlive;
  for (const IPlaylistItemPtr& item : playable) {
    try {
      IAudioSourcePtr source = item->BuildSource(iPurpose);
      item->SetDuration(source->GetDuration());
      keepAlive.push_back(source);
    } catch (const std::exception& e) {
      // Without failsafe the first item that fails ends the build. With it the item joins the
      // uncueable ones on the blacklist, so one bad item out of three leaves two to lay out.
      if (!failsafe) throw;
      if (auto log = Instance().GetSystemLog())
        log->Log(lcWarning, "Error opening " + item->GetSummary() + ": " + e.what());
      blacklist->Add(item);
    }
  }
  IMultiPlaylistPtr list;
  int errors = 0;
  {
    TUpdateScope update(*this);
    list = DoGetMultiPlaylist(blacklist, errors);
    // The cache gets a clone, so it shares no list object with the audio source created below.
    fCachedMultiplaylist = std::dynamic_pointer_cast<IMultiPlaylist>(list->Clone());
    fDuration = list->GetDuration();
    fEffectiveDuration = list->GetEffectiveDuration();
  }
  // Checked after the update bracket has closed, so the cache and the durations already describe
  // the empty layout when this throws.
  if (list->GetCount() == 0) throw EContainerIsEmpty("Container is empty.");
  IAudioSourcePtr result =
      AudioSourceFactory(Instance()).CreateMultiAudioSource(Ref<IPlaylistItem>(), list, ALL_REGIONS, iPurpose, failsafe);
  // Layout errors do not stop playback; they only mark the finished source with a warning.
  if (errors > 0) {
    TAudioSourceOptions options = result->GetOptions();
    options.Include(asoWarning);
    result->SetOptions(options);
  }
  return result;
}

}  // namespace skarvel
