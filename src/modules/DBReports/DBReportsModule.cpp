#include "modules/DBReports/DBReportsModule.h"

namespace skarvel {

void TDBReportsModule::DescribeModule(TModuleDescription& d) {
  // Equal priorities: the factory keeps the order, and the reports window offers the formats in it.
  for (const TDBReportExporterMaker& make : DBReportExporterMakers())
    d.ProvidesAdapter(IDBReportExporterClass::IID, [make] { return CreateDBReportExporterClass(make); }, 0);
}

}  // namespace skarvel
