#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"

#include "DB/DBGeneratorTemplates.h"

namespace skarvel {

void TAdvertisingDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Advertising").Description("Advertising").Color("TemplateItemAdvertising");
  TFieldDeclarer<TAdvertisingDBTemplateItem> f(d);
  f.Integer("Block", &TAdvertisingDBTemplateItem::fBlock, 1).XMLAttribute();
}

void TAdvertisingDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  TBaseDBTemplateItem::FillRecord(oRecord);
  oRecord.Block = fBlock;
}

}  // namespace skarvel
