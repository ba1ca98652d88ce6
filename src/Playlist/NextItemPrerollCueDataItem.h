#pragma once
// TNextItemPrerollCueDataItem: the marker a source control places where the
// next item is to start; never saved, only its kind matters.
#include "Playlist/CueData.h"

namespace skarvel {

class INextItemPrerollCueDataItem : public virtual ICueDataItem {
 public:
  ~INextItemPrerollCueDataItem() override;
};

class TNextItemPrerollCueDataItem : public TBaseCueDataItem, public virtual INextItemPrerollCueDataItem {
  SKARVEL_CLASS(TNextItemPrerollCueDataItem, TBaseCueDataItem)

 public:
  using TBaseCueDataItem::TBaseCueDataItem;
};

}  // namespace skarvel
