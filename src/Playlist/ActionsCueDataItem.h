#pragma once
// TActionsCueDataItem: a marker that carries an action list, run when
// playback passes it. Saved with its item.
#include "Playlist/CueData.h"

namespace skarvel {

class IActionList;
using IActionListPtr = std::shared_ptr<IActionList>;

class IActionsCueDataItem : public virtual ICueDataItem {
 public:
  ~IActionsCueDataItem() override;
  // The list itself, not a copy: editors fill it through it.
  virtual IActionListPtr GetActions() = 0;
};
using IActionsCueDataItemPtr = std::shared_ptr<IActionsCueDataItem>;

class TActionsCueDataItem : public TBaseCueDataItem,
                            public virtual IActionsCueDataItem,
                            public virtual IAddableCueDataItem {
  SKARVEL_CLASS(TActionsCueDataItem, TBaseCueDataItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TActionsCueDataItem(IInstanceData& iInstance, TTimeValue iPosition = 0);

  IActionListPtr GetActions() override { return ReadField(fActions); }

 protected:
  std::string DoGetParameters() override;

  IActionListPtr fActions;
};

// Registers the action marker for ICueDataItem and IAddableCueDataItem.
void RegisterActionsCueDataItem(TFactoryRegistry& iFactory);

}  // namespace skarvel
