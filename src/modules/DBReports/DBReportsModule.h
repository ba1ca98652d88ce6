#pragma once
// The reports module: the report exporters the play-log reports window offers.
#include <vector>

#include "Instance/core/Modules.h"
#include "modules/DBReports/BaseDBReportExporter.h"

namespace skarvel {

class TDBReportsModule : public TModule {
  SKARVEL_CLASS(TDBReportsModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBReports").Description("SkarvelDB Reports"); }
  // The exporter classes (IDBReportExporterClass), in the order they are offered.
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  // A new exporter of each format, in the order they are offered.
  std::vector<TDBReportExporterPtr> CreateExporters() const { return CreateDBReportExporters(); }
};

}  // namespace skarvel
