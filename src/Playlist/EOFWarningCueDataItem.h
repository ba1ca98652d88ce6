#pragma once
// TEOFWarningCueDataItem: the marker a source control places where its
// end-of-file warning is due; never saved, only its kind matters.
#include "Playlist/CueData.h"

namespace skarvel {

class IEOFWarningCueDataItem : public virtual ICueDataItem {
 public:
  ~IEOFWarningCueDataItem() override;
};

class TEOFWarningCueDataItem : public TBaseCueDataItem, public virtual IEOFWarningCueDataItem {
  SKARVEL_CLASS(TEOFWarningCueDataItem, TBaseCueDataItem)

 public:
  using TBaseCueDataItem::TBaseCueDataItem;
};

}  // namespace skarvel

namespace skarvel {

class IPlaylistItem;

// The cue data a source control hands to the source of a cueable item: the
// item's own markers plus an end-of-file warning marker iEOFWarningTime
// seconds before the end (or before the outro with goOutroEOFWarning) and a
// next-item preroll marker iPrerollTime seconds before the end; a time of 0
// leaves its marker out. The item's own cue data is not changed.
// Where the end-of-file warning of iEOFWarningTime seconds falls in the item:
// before its end, or before its outro with goOutroEOFWarning; not below 0.
TTimeValue SourceEOFWarningPosition(IInstanceData& iInstance, const std::shared_ptr<IPlaylistItem>& iItem,
                                    TTimeValue iEOFWarningTime);

ICueDataPtr CreateSourceCueData(IInstanceData& iInstance, const std::shared_ptr<IPlaylistItem>& iItem,
                                TTimeValue iEOFWarningTime, TTimeValue iPrerollTime);

}  // namespace skarvel
