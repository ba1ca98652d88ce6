#pragma once
// TMetaCueDataItem: a marker that stands for another marker at a place of
// its own, as the marker of one part shows on the time line of the whole the
// part belongs to. It reads as the marker it stands for; moving it leaves
// that marker where it is.
#include "Playlist/CueData.h"

namespace skarvel {

class IMetaCueDataItem : public virtual ICueDataItem {
 public:
  ~IMetaCueDataItem() override;
  // The marker this one stands for.
  virtual ICueDataItemPtr GetItem() = 0;
};
using IMetaCueDataItemPtr = std::shared_ptr<IMetaCueDataItem>;

class TMetaCueDataItem : public TBaseCueDataItem, public virtual IMetaCueDataItem {
  SKARVEL_CLASS(TMetaCueDataItem, TBaseCueDataItem)

 public:
  // Raises without a marker to stand for.
  TMetaCueDataItem(IInstanceData& iInstance, ICueDataItemPtr iItem, TTimeValue iPosition);

  ICueDataItemPtr GetItem() override { return fItem; }
  std::string GetDescription() override { return fItem->GetDescription(); }

 protected:
  std::string DoGetParameters() override { return fItem->GetParameters(); }

 private:
  const ICueDataItemPtr fItem;
};

}  // namespace skarvel
