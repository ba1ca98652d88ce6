/*
 * Works out where a source's end-of-file warning falls and builds the cue list for that source.
 * CreateSourceCueData starts a fresh list, adds the item's own markers, then the warning marker
 * placed by SourceEOFWarningPosition and the preroll marker.
 */
#include "Playlist/EOFWarningCueDataItem.h"

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/NextItemPrerollCueDataItem.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

IEOFWarningCueDataItem::~IEOFWarningCueDataItem() = default;

TTimeValue SourceEOFWarningPosition(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                    TTimeValue iEOFWarningTime) {
  TTimeValue warnAt = iItem->GetEffectivePlaybackEnd();
  if (iInstance.GetOptions().Contains(goOutroEOFWarning)) {
    const TTimeValue outro = iItem->GetEffectiveCuePosition(ptOutro);
    // An outro of 0 or less counts as not set and the playback end stays the reference. With end
    // 200, outro 180 and a warning time of 10 the result is 170.
    if (outro > 0) warnAt = outro;
  }
  return std::max(0.0, warnAt - iEOFWarningTime);
}

ICueDataPtr CreateSourceCueData(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, TTimeValue iEOFWarningTime,
                                TTimeValue iPrerollTime) {
  auto result = CreateInstanceObject<TCueData>(iInstance, false);
  if (ICueDataPtr own = iItem->GetCueData())
    for (const IInterfacePtr& marker : own->ToArray()) result->Add(marker);
  const TTimeValue end = iItem->GetEffectivePlaybackEnd();
  if (iEOFWarningTime > 0)
    result->Add(CreateInstanceObject<TEOFWarningCueDataItem>(
        iInstance, SourceEOFWarningPosition(iInstance, iItem, iEOFWarningTime)));
  // The preroll counts from the playback end even when the warning counts from the outro.
  if (iPrerollTime > 0)
    result->Add(CreateInstanceObject<TNextItemPrerollCueDataItem>(iInstance, std::max(0.0, end - iPrerollTime)));
  return result;
}

}  // namespace skarvel
