// Each exporter writes a fixture play log; the files are compared with
// expected files written from the formats' layouts (tests/data/reports).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DBAccessTestSupport.h"
#include "modules/DBReports/DBReportsModule.h"

namespace skarvel {
namespace {

// Exports a small fixed play log or statistics table through each report format and compares the
// written bytes with expected files or literal text. The fixture holds the playlist that report
// rows refer to by item ID. A test picks an exporter by class ID, takes its default parameters
// with a few replaced, saves to the fixture's one temporary file and reads it back here. A file
// that cannot be opened reads as an empty string, just like an empty file, so a test that expects
// no file has to check for its existence instead.
std::string ReportsRead(const std::string& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportExporters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test programs that run at the same time from writing to the same file.
    fFile = (std::filesystem::temp_directory_path() / ("skarvel_report_" + std::to_string(::getpid()))).string();
    fItems = fInstance.GetFactory().CreatePlaylist();
    // The title is longer than the one in the log row for item 12, so an output shows which of the
    // two it used. The composer stands under a German and an English attribute name with the same
    // value.
    AddItem("12", "Summer Rain - the extended version of the song", "The Blue Notes", pitMusic, 215.4,
            {{"Komponist", "Max Müller"},
             {"Composer", "Max Müller"},
             {"Labelcode", "LC1234"},
             {"Label", "Blue Records"},
             {"ISRC", "DEABC2600001"},
             {"Catalog", "BR-001"},
             {"Country", "DE"},
             {"Year", "2019"}});
    // This item has no attributes, and its title and artist differ from those of its log row.
    AddItem("7", "Station ID", "Radio", pitJingle, 12, {});
  }
  // Removing a file that does not exist is no error, so tests that write nothing can end here too.
  void TearDown() override { std::filesystem::remove(fFile); }

  void AddItem(const std::string& iID, const std::string& iTitle, const std::string& iArtist, TPlaylistItemType iType,
               double iDuration, const std::vector<std::pair<std::string, std::string>>& iAttributes) {
    auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetDatabaseID(iID);
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->SetItemType(iType);
    item->SetDuration(iDuration);
    for (const auto& [name, value] : iAttributes) item->GetAttributes()->SetValue(name, value);
    fItems->Add(item);
  }

  // The second row holds a comma and double quotes to force quoting, an empty studio and no
  // listener numbers.
  static IPersistentArrayPtr Log() {
    return JSONToPersistentStorage(R"([
      {"Time": "2026-03-02T07:05:30", "Item": "12", "Title": "Summer Rain", "Artist": "The Blue Notes",
       "ItemType": "Music", "Duration": 215.4, "ItemDuration": 215.4, "Studio": "Studio A",
       "ListenersStart": 120, "ListenersStop": 131},
      {"Time": "2026-03-02T07:09:10", "Item": "7", "Title": "Morning, Sunshine", "Artist": "Ana \"Q\" Lee",
       "ItemType": "Jingle", "Duration": 12, "ItemDuration": 12, "Studio": ""}])")
        ->AsArray();
  }
  // The duration is the total of 1 h 2 min 5 s, deliberately not 5 times 215.4, so a total
  // calculated from the count would show up as a difference.
  static IPersistentArrayPtr ItemStats() {
    return JSONToPersistentStorage(
               R"([{"Item": "12", "Title": "Summer Rain", "Artist": "The Blue Notes", "ItemType": "Music",
                   "ItemDuration": 215.4, "Count": 5, "Duration": 3725}])")
        ->AsArray();
  }

  // An unknown ID is recorded as a failure but does not stop the test, so a caller that uses the
  // result at once relies on the ID being right.
  TDBReportExporterPtr Exporter(const std::string& iClassID) {
    for (const auto& exporter : CreateDBReportExporters())
      if (exporter->GetClassID() == iClassID) return exporter;
    ADD_FAILURE() << "no exporter " << iClassID;
    return nullptr;
  }
  // The exporter's parameters with some values replaced.
  TDBReportParameters Parameters(const TDBReportExporterPtr& iExporter,
                                 const std::map<std::string, std::string>& iValues) {
    // Only names the exporter already has are replaced; a name in iValues that it does not know is
    // ignored without notice.
    auto parameters = iExporter->GetExportParameters();
    for (auto& [name, value] : parameters)
      if (auto it = iValues.find(name); it != iValues.end()) value = it->second;
    return parameters;
  }

  // Declared first and so destroyed last, after the playlist its factory created.
  TDBAccessTestInstance fInstance;
  IPlaylistPtr fItems;
  std::string fFile;
};

TEST_F(ReportExporters, EachFormatWritesItsLayout) {
  struct {
    const char* Exporter;
    TDBReportType Type;
    std::map<std::string, std::string> Parameters;
    const char* Expected;
  } cases[] = {
      {"CSV", rtLog, {}, "log.csv"},
      {"GEMAGVLv4",
       rtLog,
       {{"Reporter", "radiox1"}, {"Station", "Station"}, {"JingleTypes", "Jingle,Sweeper"}},
       "gemagvlv4.txt"},
      {"SUISA", rtLog, {{"Sender", "Radio X"}, {"Attribute_Genre", ""}}, "suisa.csv"},
      {"Gramo", rtLog, {}, "gramo.txt"},
      {"Gramex", rtLog, {{"StationID", "RX1"}, {"ShowName", "Morning Show"}}, "gramex.txt"},
      {"UPFR", rtLog, {}, "upfr.csv"},
      {"ZAMP", rtItemStats, {}, "zamp.csv"},
      {"ZAiKS", rtItemStats, {}, "zaiks.csv"},
      {"CREDIDAM", rtItemStats, {}, "credidam.csv"},
  };
  for (const auto& c : cases) {
    auto exporter = Exporter(c.Exporter);
    ASSERT_TRUE(exporter);
    // All cases write to the same file, so an exporter has to replace the old content; appending
    // would make the next comparison fail.
    exporter->SaveReport(fFile, c.Type, 1, Parameters(exporter, c.Parameters), c.Type == rtLog ? Log() : ItemStats(),
                         fItems);
    // The comparison is binary, so line ends and encoding count. The folder is joined to the name
    // without a separator and has to end with one.
    EXPECT_EQ(ReportsRead(fFile), ReportsRead(std::string(SKARVEL_REPORT_FILES) + c.Expected)) << c.Exporter;
  }
}

TEST_F(ReportExporters, ArtistStatisticsShowTheirShareOfThePeriod) {
  auto rows = JSONToPersistentStorage(R"([{"Artist": "The Blue Notes", "Count": 5, "ItemCount": 2, "Duration": 3725.5},
                                          {"Artist": "Solo", "Count": 1, "ItemCount": 1, "Duration": 12}])")
                  ->AsArray();
  // Artist rows name no item, so this report has to work without a playlist and with no
  // parameters.
  Exporter("CSV")->SaveReport(fFile, rtArtistStats, 7, {}, rows, nullptr);
  EXPECT_EQ(ReportsRead(fFile), ReportsRead(std::string(SKARVEL_REPORT_FILES) + "artists.csv"));
  EXPECT_EQ(GetDBReportFieldText(rows->GetItem(0)->AsObject(), 9, 0), "");  // open-ended period
  EXPECT_EQ(GetDBReportFieldText(rows->GetItem(0)->AsObject(), 4, 0), "(not set)");
}

TEST_F(ReportExporters, EmptyReportsWriteHeadersOnly) {
  const std::map<std::string, std::string> headers = {
      {"SUISA", "\"Sendedatum\";\"Sendezeitpunkt\";\"Sendedauer\";\"Titel\";\"Interpret\";\"Sender\"\r\n"},
      {"UPFR", "Time; Cart; Cut; Title; Artist; A-Len; N-Len; Host\r\n"},
      {"CREDIDAM",
       "Artist; Title; Composer; NumArtists; Album; Label; Catalog; Publisher; Country; Year; N-LEN; Count; "
       "Total\r\n"}};
  // Walks through every exporter the module creates, so a new one with a header fails here until
  // its header is added to the map.
  for (const auto& exporter : CreateDBReportExporters()) {
    auto parameters = exporter->GetExportParameters();
    for (auto& [name, value] : parameters)
      if (name.starts_with("Attribute_")) value.clear();
    exporter->SaveReport(fFile, exporter->GetReportTypes().front(), 0, parameters, CreatePersistentArray(), fItems);
    auto it = headers.find(exporter->GetClassID());
    EXPECT_EQ(ReportsRead(fFile), it == headers.end() ? "" : it->second) << exporter->GetClassID();
  }
}

TEST_F(ReportExporters, WrongTypeOrMissingItemWritesNothing) {
  // Starts without a file, so that the last check proves neither export created one.
  std::filesystem::remove(fFile);
  EXPECT_THROW(Exporter("ZAMP")->SaveReport(fFile, rtLog, 0, {}, Log(), fItems), EAssertionFailed);
  auto rows = Log();
  // Only the second row loses its item. The first one still resolves, so an exporter that wrote
  // row by row would leave a file behind.
  rows->GetItem(1)->AsObject()->SetString("Item", "404");
  auto gramo = Exporter("Gramo");
  EXPECT_THROW(gramo->SaveReport(fFile, rtLog, 0, gramo->GetExportParameters(), rows, fItems), EAssertionFailed);
  EXPECT_FALSE(std::filesystem::exists(fFile));
}

TEST_F(ReportExporters, GramexDoesNotCutLongValues) {
  fItems->GetItem(0)->SetTitle(std::string(60, 'x'));
  auto gramex = Exporter("Gramex");
  auto rows = Log();
  // One row remains, the jingle's, and it is pointed at the item with the long title.
  rows->Delete(0);
  rows->GetItem(0)->AsObject()->SetString("Item", "12");
  gramex->SaveReport(fFile, rtLog, 0, gramex->GetExportParameters(), rows, fItems);
  std::string line = ReportsRead(fFile);
  // The title starts at 22 and normally ends at 72; with 60 characters it ends at 82, so a record
  // of 460 becomes 470, plus two for the line end. A shorter line has to stop the test, as substr
  // throws when it starts past the end.
  ASSERT_EQ(line.size(), 470u + 2);
  EXPECT_EQ(line.substr(22, 60), std::string(60, 'x'));
  EXPECT_EQ(line.substr(82, 2), "00");  // the fields after the title moved by ten
}

TEST(ReportFields, JoiningQuotesOnlyWhereNeeded) {
  EXPECT_EQ(DBReportJoinWhenNeeded({"plain", "a b", "a,b", "q\"", "", "tab\t"}, ','),
            "plain,\"a b\",\"a,b\",\"q\"\"\",,\"tab\t\"");
  // Which values need quotes depends on the separator: with a semicolon the comma is ordinary
  // text.
  EXPECT_EQ(DBReportJoinWhenNeeded({"a,b", "a;b"}, ';'), "a,b;\"a;b\"");
  EXPECT_EQ(DBReportJoinQuoted({"a", "", "b\"c"}, ';'), "\"a\";\"\";\"b\"\"c\"");
}

}  // namespace
}  // namespace skarvel
