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
