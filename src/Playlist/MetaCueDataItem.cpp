/*
 * Builds a marker that stands for another one; RequireMarker refuses a null marker during
 * construction, because GetDescription and DoGetParameters use fItem without testing it.
 */
#include "Playlist/MetaCueDataItem.h"

#include "Classes/core/Exceptions.h"

namespace skarvel {

IMetaCueDataItem::~IMetaCueDataItem() = default;

namespace {
ICueDataItemPtr RequireMarker(ICueDataItemPtr iItem) {
  if (!iItem) throw Exception("A meta marker needs the marker it stands for");
  return iItem;
}
}  // namespace

TMetaCueDataItem::TMetaCueDataItem(IInstanceData& iInstance, ICueDataItemPtr iItem, TTimeValue iPosition)
    : TBaseCueDataItem(iInstance, iPosition), fItem(RequireMarker(std::move(iItem))) {}

}  // namespace skarvel
