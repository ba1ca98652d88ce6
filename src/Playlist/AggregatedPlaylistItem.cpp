#include "Playlist/AggregatedPlaylistItem.h"

#include "Classes/FactoryInterface.h"
#include "Classes/InstanceServices.h"
#include "Playlist/AudioInterfaces.h"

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
  if (fAutoStartNext && positions[ptStartNext] == 0) positions[ptStartNext] = fEffectiveDuration;
  return positions;
}

IAudioSourcePtr TAggregatedPlaylistItem::BuildSource(TAudioPurpose iPurpose) {
  IFactory& factory = Instance().GetFactory();
  IPlaylistPtr playable = factory.CreatePlaylist();
  IPlaylistPtr blacklist = factory.CreatePlaylist();
  const bool failsafe =
      GetOptions().Contains(pioFailsafeContainerPlayback) || Instance().GetOptions().Contains(goFailsafeContainers);
  std::vector<IAudioSourcePtr> keepAlive;
  Traverse(
      [&](const IPlaylistItemPtr& iItem) {
        if (iItem->IsCueable()) playable->Add(iItem);
        else blacklist->Add(iItem);
      },
      false);
  for (int i = 0; i < playable->GetCount(); ++i) {
    IPlaylistItemPtr item = playable->GetItem(i);
    try {
      IAudioSourcePtr source = item->BuildSource(iPurpose);
      item->SetDuration(source->GetDuration());
      keepAlive.push_back(source);
    } catch (const std::exception& e) {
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
    fCachedMultiplaylist = std::dynamic_pointer_cast<IMultiPlaylist>(list->Clone());
    fDuration = list->GetDuration();
    fEffectiveDuration = list->GetEffectiveDuration();
  }
  if (list->GetCount() == 0) throw EContainerIsEmpty("Container is empty.");
  IAudioSourcePtr result =
      AudioSourceFactory(Instance()).CreateMultiAudioSource(Ref<IPlaylistItem>(), list, ALL_REGIONS, iPurpose, failsafe);
  if (errors > 0) {
    TAudioSourceOptions options = result->GetOptions();
    options.Include(asoWarning);
    result->SetOptions(options);
  }
  return result;
}

}  // namespace skarvel
