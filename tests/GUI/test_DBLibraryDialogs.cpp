// The library exporters' questions as windows: the save dialog's filter made
// of an exporter's file types, and the history a typed line format keeps.
#include <gtest/gtest.h>

#include "support/MemoryConfiguration.h"
#include "Classes/TestInstance.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/DB/DBLibraryDialogs.h"

namespace skarvel {
namespace {

TEST(DBLibraryDialogs, TheFilterListsEachFileTypeOfTheExporter) {
  auto filter = TStringsAdapter::Create();
  filter->Add("DRS2006 v3 HRDat (*.txt)=*.txt");
  filter->Add("DRS2006 v3 HRDat (*.csv)=*.csv");
  EXPECT_EQ(DBLibraryDialogFilter(filter), "DRS2006 v3 HRDat (*.txt);;DRS2006 v3 HRDat (*.csv)");
  EXPECT_EQ(DBLibraryDialogFilter(TStringsAdapter::Create()), "");
}

TEST(DBLibraryDialogs, TheHistoryKeepsTheNewestEntryFirstAndEachOnce) {
  test::TTestInstance instance;
  instance.Provide<IConfiguration>(std::make_shared<test::TMemoryConfiguration>());
  EXPECT_TRUE(ReadInputHistory(instance, "CustomDBTextExport").empty());
  for (const char* format : {"%a - %b", "%b", "%a - %b"}) AddInputHistory(instance, "CustomDBTextExport", format);
  EXPECT_EQ(ReadInputHistory(instance, "CustomDBTextExport"), (std::vector<std::string>{"%a - %b", "%b"}));
  for (int i = 0; i < 30; ++i) AddInputHistory(instance, "CustomDBTextExport", "format " + std::to_string(i));
  const auto history = ReadInputHistory(instance, "CustomDBTextExport");
  EXPECT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), "format 29");
}

}  // namespace
}  // namespace skarvel
