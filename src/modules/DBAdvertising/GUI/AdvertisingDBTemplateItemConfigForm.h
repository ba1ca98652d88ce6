#pragma once
// The settings page of an advertising template item: the block it stands
// for, chosen by the names the station's advertising configuration gives.
#include <memory>

#include "DB/DBAdvertisingService.h"
#include "GUI/DB/DBTemplateItemConfigForm.h"
#include "Instance/core/Modules.h"

class QComboBox;

namespace skarvel {

class TDBAdvertisingConfig;

class TAdvertisingDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAdvertisingDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm)

public:
  static constexpr int BLOCK_CHOICES = 128;
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAdvertisingDBTemplateItem>(); }
  TAdvertisingDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TAdvertisingDBTemplateItemConfigForm() override;

  QComboBox* BlockBox() const { return fBlock; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::unique_ptr<TDBAdvertisingConfig> fAdConfig;
  QComboBox* fBlock;
};

// The advertising module's windows; only the program with windows registers it.
class TDBAdvertisingGUIModule : public TModule {
  SKARVEL_CLASS(TDBAdvertisingGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DBAdvertisingGUI").Description("Advertising Scheduler windows");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
