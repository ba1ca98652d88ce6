#pragma once
// The advertising item of an hour template: one numbered advertising block,
// which the generator asks the advertising scheduler for at the hour it makes.
#include "DB/DBAdvertisingService.h"

namespace skarvel {

class TAdvertisingDBTemplateItem : public TBaseDBTemplateItem, public virtual IAdvertisingDBTemplateItem {
  SKARVEL_CLASS(TAdvertisingDBTemplateItem, TBaseDBTemplateItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  int GetBlock() override { return ReadField(fBlock); }
  void SetBlock(int iValue) override { WriteField(fBlock, iValue); }
  void FillRecord(TDBGeneratorTemplateItem& oRecord) override;

 private:
  int32_t fBlock = 1;
};

}  // namespace skarvel
