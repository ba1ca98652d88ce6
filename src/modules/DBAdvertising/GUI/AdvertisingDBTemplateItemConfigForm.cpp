/*
 * Lets the user pick the block of an advertising template item from a combo box and registers that
 * page with the window module. The constructor reads the station's configuration for the block
 * names; DoLoad and DoSave then translate between the list index, from 0, and the block number,
 * from 1.
 */
#include "modules/DBAdvertising/GUI/AdvertisingDBTemplateItemConfigForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "DB/DBAccess.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingPages.h"

namespace skarvel {

TAdvertisingDBTemplateItemConfigForm::TAdvertisingDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  std::string json;
  // Without a context or database the text stays empty and the configuration takes its default
  // blocks.
  if (TEditDBTemplateData* context = Context(); context && context->Database)
    json = context->Database->GetStationConfigValue(context->Station, "AdvertisingConfig", "");
  fAdConfig = std::make_unique<TDBAdvertisingConfig>(iInstance, json);
  auto* group = new QGroupBox(QString::fromStdString(Translate("Block")));
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(new QLabel(QString::fromStdString(Translate("Block:")), group));
  fBlock = new QComboBox(group);
  fBlock->setMaxVisibleItems(32);
  // Lists all 128 numbers, configured or not, so that index n - 1 is block n.
  for (int block = 1; block <= BLOCK_CHOICES; ++block)
    fBlock->addItem(QString::fromStdString(fAdConfig->GetBlockName(block, true)));
  layout->addWidget(fBlock, 1);
  GeneralLayout()->insertWidget(0, group);
}

// Defined here because the header only forward-declares TDBAdvertisingConfig, and the unique_ptr
// needs the full type to delete it.
TAdvertisingDBTemplateItemConfigForm::~TAdvertisingDBTemplateItemConfigForm() = default;

void TAdvertisingDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  // The clamp keeps the index within the list: block 0 gives index 0, block 200 index 127.
  if (auto item = std::dynamic_pointer_cast<IAdvertisingDBTemplateItem>(Object()))
    fBlock->setCurrentIndex(std::clamp(item->GetBlock() - 1, 0, BLOCK_CHOICES - 1));
}

void TAdvertisingDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<IAdvertisingDBTemplateItem>(Object()))
    item->SetBlock(fBlock->currentIndex() + 1);
}

void TDBAdvertisingGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAdvertisingDBTemplateItemConfigForm>, 0);
  DescribeDBAdvertisingPages(d);
}

}  // namespace skarvel
