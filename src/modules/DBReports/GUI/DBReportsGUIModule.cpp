/*
 * Adds the reports page to a database manager and connects the two. The module registers an
 * adapter whose AttachTo passes the form to AttachDBReportsPage, which builds the page, then
 * follows the form's station changes and its requests for one item's plays.
 */
#include "modules/DBReports/GUI/DBReportsGUIModule.h"

#include <QTabWidget>

#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormExtension.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBReports/GUI/DBReportsForm.h"

namespace skarvel {

namespace {

TClassConfig PageClassConfig() {
  TClassConfig config;
  config.ID = "DBReportsPage";
  config.Description = "Reports page of the database manager";
  return config;
}

class TDBReportsPageAdapter final : public TBaseFactoryClassAdapter, public IDBMainFormExtension {
 public:
  TDBReportsPageAdapter() : TBaseFactoryClassAdapter(PageClassConfig()) {}
  void InitializeClass(IInstanceData&) override {}
  // Throws because a page needs the form it belongs to; AttachTo is the way in.
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override {
    throw Exception("The reports page is attached to a database manager.");
  }
  void AttachTo(TDBMainForm& ioForm) override { AttachDBReportsPage(ioForm); }
  // Before the pages that link to it.
  int AttachOrder() const override { return 0; }
};

}  // namespace

void AttachDBReportsPage(TDBMainForm& ioForm) {
  auto* page = new TDBReportsForm(ioForm.Pages(), ioForm.Instance(), ioForm.Access(), ioForm.CurrentStation());
  ioForm.AddPage(page, QString::fromStdString(Translate("Reports")));
  TDBMainForm* form = &ioForm;
  ioForm.AddOnStationChanged([page](const std::string& iStation) { page->SetCurrentStation(iStation); });
  // An item's plays are shown as a log with no artist or type filter. SetParameters only fills in
  // the controls, so GenerateReport has to follow it.
  ioForm.SetOnItemReport([form, page](const std::string& iItemID, TDateTime iFirstDay, TDateTime iLastDay) {
    form->Pages()->setCurrentWidget(page);
    page->SetParameters(rtLog, iFirstDay, iLastDay, iItemID, "", 0);
    page->GenerateReport();
  });
}

void TDBReportsGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IDBMainFormExtension::IID, [] { return std::make_shared<TDBReportsPageAdapter>(); }, 0);
}

}  // namespace skarvel
