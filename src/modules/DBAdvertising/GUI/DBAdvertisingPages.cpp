#include "modules/DBAdvertising/GUI/DBAdvertisingPages.h"

#include <QTabWidget>

#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormExtension.h"
#include "GUI/DB/DBModalRunner.h"
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingMainForm.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingSettingsForm.h"

namespace skarvel {

namespace {

TClassConfig PagesClassConfig() {
  TClassConfig config;
  config.ID = "DBAdvertisingPages";
  config.Description = "Advertising pages of the database manager";
  return config;
}

class TDBAdvertisingPagesAdapter final : public TBaseFactoryClassAdapter, public IDBMainFormExtension {
 public:
  TDBAdvertisingPagesAdapter()
      : TBaseFactoryClassAdapter(PagesClassConfig()) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override {
    throw Exception("The advertising pages are attached to a database manager.");
  }
  void AttachTo(TDBMainForm& ioForm) override { AttachDBAdvertisingPages(ioForm); }
  int AttachOrder() const override { return 10; }
};

}  // namespace

void AttachDBAdvertisingPages(TDBMainForm& ioForm) {
  auto* page = new TDBAdvertisingMainForm(ioForm.Pages(), ioForm.Instance(), ioForm.Access(), ioForm.CurrentStation());
  ioForm.AddPage(page, AdText("Advertising"));
  TDBMainForm* form = &ioForm;
  ioForm.AddOnStationChanged([page](const std::string& iStation) { page->SetCurrentStation(iStation); });
  ioForm.SetOnCreateCampaign([form, page](const std::string& iItemID) {
    form->Pages()->setCurrentWidget(page);
    page->CreateCampaignForItem(iItemID);
  });
  ioForm.SetOnAdvertisingSettings([form] {
    TDBAdvertisingSettingsForm settings(form, form->Instance(), form->Access(), form->CurrentStation());
    RunDBDialog(settings);
    // The page shows the blocks as they are now stored.
    for (int i = 0; i < form->Pages()->count(); ++i)
      if (auto* advertising = qobject_cast<TDBAdvertisingMainForm*>(form->Pages()->widget(i))) {
        advertising->ReloadAdConfig();
        advertising->ReloadAll();
      }
  });
  if (ioForm.HasItemReports())
    page->SetOnReport([form](const TDBCampaign& iCampaign) {
      form->ShowItemReport(iCampaign.Item, iCampaign.NotBefore, iCampaign.NotAfter);
    });
}

void DescribeDBAdvertisingPages(TModuleDescription& d) {
  d.ProvidesAdapter(IDBMainFormExtension::IID, [] { return std::make_shared<TDBAdvertisingPagesAdapter>(); }, 0);
}

}  // namespace skarvel
