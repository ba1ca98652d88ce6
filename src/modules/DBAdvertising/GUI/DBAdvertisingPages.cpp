#include "modules/DBAdvertising/GUI/DBAdvertisingPages.h"

#include <cmath>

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

// The last day a campaign plays on, for its report: the day of the last
// moment before its end, so that an end at midnight closes the day before
// and an end later in a day keeps that day; none without an end.
TDateTime CampaignReportLastDay(TDateTime iNotAfter) {
  constexpr TDateTime cOneMillisecond = 1.0 / 86400000.0;
  return iNotAfter > 0 ? std::floor(iNotAfter - cOneMillisecond) : 0;
}

}  // namespace

// The page is offered only while the station has a block the internal
// scheduler fills; the form leaves it when it goes while shown.
void UpdateDBAdvertisingPageVisibility(TDBMainForm& ioForm, TDBAdvertisingMainForm& iPage) {
  QTabWidget* pages = ioForm.Pages();
  const int index = pages->indexOf(&iPage);
  if (index < 0) return;
  const bool shown = iPage.AdConfig().GetInternalBlockCount() > 0;
  if (!shown && pages->currentIndex() == index) pages->setCurrentIndex(0);
  pages->setTabVisible(index, shown);
}

void AttachDBAdvertisingPages(TDBMainForm& ioForm) {
  auto* page = new TDBAdvertisingMainForm(ioForm.Pages(), ioForm.Instance(), ioForm.Access(), ioForm.CurrentStation());
  ioForm.AddPage(page, AdText("Advertising"));
  TDBMainForm* form = &ioForm;
  UpdateDBAdvertisingPageVisibility(ioForm, *page);
  ioForm.AddOnStationChanged([form, page](const std::string& iStation) {
    page->SetCurrentStation(iStation);
    UpdateDBAdvertisingPageVisibility(*form, *page);
  });
  ioForm.SetOnCreateCampaign([form, page](const std::string& iItemID) {
    if (form->Pages()->isTabVisible(form->Pages()->indexOf(page))) form->Pages()->setCurrentWidget(page);
    page->CreateCampaignForItem(iItemID);
  });
  ioForm.SetOnAdvertisingSettings([form, page] {
    TDBAdvertisingSettingsForm settings(form, form->Instance(), form->Access(), form->CurrentStation());
    RunDBDialog(settings);
    // Reloaded whatever the answer: "Apply" may have stored before "Cancel".
    // The page shows the blocks as they are now stored.
    page->ReloadAdConfig();
    page->ReloadAll();
    UpdateDBAdvertisingPageVisibility(*form, *page);
  });
  if (ioForm.HasItemReports())
    page->SetOnReport([form](const TDBCampaign& iCampaign) {
      form->ShowItemReport(iCampaign.Item, iCampaign.NotBefore, CampaignReportLastDay(iCampaign.NotAfter));
    });
}

void DescribeDBAdvertisingPages(TModuleDescription& d) {
  d.ProvidesAdapter(IDBMainFormExtension::IID, [] { return std::make_shared<TDBAdvertisingPagesAdapter>(); }, 0);
}

}  // namespace skarvel
