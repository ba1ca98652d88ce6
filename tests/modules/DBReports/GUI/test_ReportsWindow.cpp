// The reports page offscreen on a day of play log that the database's own
// logging requests wrote: the log and the statistics generated with their
// filters and periods, the file saved through the format dialog and read
// back, the exporter's parameters kept per station, and a refused query.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DBGeneratorTestSupport.h"
#include "Classes/text/Tools.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "modules/DBReports/DBReportsModule.h"
#include "modules/DBReports/GUI/DBReportsForm.h"
#include "support/DialogDoubles.h"

namespace skarvel {
namespace {

// The file is opened as binary and one trailing carriage return is dropped from a line, so files
// with either line ending compare equal. A file that cannot be opened gives an empty list, and a
// final newline adds no empty last entry.
std::vector<std::string> FileLines(const std::string& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The titles of the progress dialogs shown while it watches.
class TShownProgressDialogs : public QObject {
 public:
  // Installed on the application object, the filter sees events on their way to other objects, so
  // the test needs no pointer to a dialog that the export creates and destroys itself. The
  // destructor takes the filter out again, which is why the tests keep the watcher in a block
  // around SaveAs.
  TShownProgressDialogs() { qApp->installEventFilter(this); }
  ~TShownProgressDialogs() override { qApp->removeEventFilter(this); }
  std::vector<std::string> Titles;

 protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override {
    // The title is read at the moment of showing, and a dialog shown twice would be listed twice.
    if (iEvent->type() == QEvent::Show)
      if (auto* form = qobject_cast<TProgressForm*>(iWatched)) Titles.push_back(form->windowTitle().toStdString());
    // False passes the event on; true would swallow it and change the dialogs under observation.
    return false;
  }
};

// A format another module adds: one title per row, from the items the window loaded.
class TTitlesDBReportExporter final : public TBaseDBReportExporter {
 public:
  // The type list decides where the format is offered: for a log and item statistics, but not for
  // artist statistics, where the last part of the progress test expects CSV alone.
  TTitlesDBReportExporter() : TBaseDBReportExporter({"Titles", "Title list", "txt", {rtLog, rtItemStats}, {}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& iContext, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    for (const IPersistentObjectPtr& row : iRows) lines.push_back(iContext.ItemOf(row)->GetTitle());
    return lines;
  }
};

// SetUp logs seven plays, of which five belong to station 1 on Monday; that five is the row count
// most tests rest on. A test sets fSaveAs and fFilterIndex, drives the form, then looks at the
// list, the saved file, fRequests for what the file dialog was asked, and fDialogs for messages.
class ReportsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The exporters come from the factory, as the reports module enters them.
    TModuleDescription reports;
    TDBReportsModule::DescribeModule(reports);
    fLibrary.RegisterModuleClasses(reports);
    const std::string folder = fLibrary.AddFolder("Library");
    // The ids are taken in the order the items are listed here, so a new item belongs at the end
    // or the four assignments below must follow.
    auto ids = fLibrary.AddItems({{"Summer Rain", "The Blue Notes", pitMusic, 215.5},
                                  {"Night Drive", "The Blue Notes", pitMusic, 180},
                                  {"Station ID", "Radio North", pitJingle, 12},
                                  {"Bakery Miller", "Advertising", pitAdvertising, 30}},
                                 {folder});
    fRain = ids[0], fDrive = ids[1], fJingle = ids[2], fSpot = ids[3];
    fLibrary.Run("INSERT INTO stations (name) VALUES ('Second')");
    // Monday 2 March 2026 as the playout logs it, start and stop of each play.
    Play("1", "2026-03-02T07:00:05", fJingle, 12, 410, 412);
    Play("1", "2026-03-02T07:00:17", fRain, 215.5, 412, 430);
    Play("1", "2026-03-02T07:30:00", fSpot, 30, 430, 431);
    Play("1", "2026-03-02T08:03:00", fDrive, 180, 450, 447);
    // This second play on Monday gives "Summer Rain" a count of 2, which puts it on top of the
    // item statistics, and makes its artist's total the longest.
    Play("1", "2026-03-02T09:12:40", fRain, 215.5, 460, 466);
    // Sunday before, and the other station the same Monday: outside the day's report.
    Play("1", "2026-03-01T23:58:00", fRain, 215.5, 100, 99);
    // Item and day match a play of station 1, so nothing but the station can keep this one out of
    // the report.
    Play("2", "2026-03-02T07:10:00", fRain, 215.5, 80, 81);
    // The tests append file names directly to this folder, so they rely on it ending with a
    // separator.
    fFolder = fLibrary.fInstance.GetRootFolder();
    // The runner reads the members when the dialog is asked for, not now, so a test can change
    // fSaveAs and fFilterIndex between two saves. An empty fSaveAs answers as a cancelled dialog.
    // FilterIndex counts from 1.
    SetFileDialogRunner([this](const TFileDialogRequest& iRequest) {
      fRequests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !fSaveAs.empty();
      answer.Files = {fSaveAs};
      answer.FilterIndex = fFilterIndex;
      return answer;
    });
  }
  // The runner holds a pointer to this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { SetFileDialogRunner(nullptr); }

  // Logs one play as two requests: the start carries the time, item and studio, the stop carries
  // the duration. The stop names no item, so the shared PlaybackID is what ties it to its start,
  // and the start has to go first.
  void Play(const std::string& iStation, const std::string& iTime, const std::string& iItem, double iSeconds,
            int iListenersStart, int iListenersStop) {
    // The counter makes the id unique within a test: "play-1", "play-2" and so on. A repeated id
    // would leave it open which start a stop belongs to.
    const std::string playback = "play-" + std::to_string(++fPlays);
    auto start = CreatePersistentObject();
    start->SetString("Station", iStation)
        ->SetString("Time", iTime)
        ->SetString("Studio", "Studio A")
        ->SetString("Item", iItem)
        ->SetString("PlaybackID", playback)
        ->SetNumber("Listeners", iListenersStart);
    fLibrary.Access()->ProcessRequestForStation("POST", "/playlistlog/start", iStation, nullptr, start);
    auto stop = CreatePersistentObject();
    stop->SetString("PlaybackID", playback)->SetNumber("Duration", iSeconds)->SetNumber("Listeners", iListenersStop);
    fLibrary.Access()->ProcessRequestForStation("POST", "/playlistlog/stop", iStation, nullptr, stop);
  }

  // The form reports on station "1". The caller owns it, and as a local of the test it is
  // destroyed before TearDown and before the library it works on.
  std::unique_ptr<TDBReportsForm> Form() {
    auto form = std::make_unique<TDBReportsForm>(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
    form->resize(1400, 700);
    return form;
  }
  // Reads the top-level rows from top to bottom, so the result reflects the current sorting as
  // well as the content. Hidden columns can be read too.
  static std::vector<std::string> Column(const TDBReportsForm& iForm, int iColumn) {
    std::vector<std::string> texts;
    for (int i = 0; i < iForm.Results()->topLevelItemCount(); ++i)
      texts.push_back(iForm.Results()->topLevelItem(i)->text(iColumn).toStdString());
    return texts;
  }

  TGeneratorTestLibrary fLibrary;
  std::string fRain, fDrive, fJingle, fSpot;
  std::string fFolder;
  int fPlays = 0;
  // Midnight at the start of the Monday. A TDateTime counts in days, so fMonday - 1 is the Sunday
  // and fMonday + 1 the Tuesday.
  TDateTime fMonday = GeneratorTestSlot(2026, 3, 2, 0);
  std::vector<TFileDialogRequest> fRequests;
  std::string fSaveAs;
  int fFilterIndex = 1;
  test::TDialogServiceScope fDialogs;
};

TEST_F(ReportsWindow, ADayOfPlayLogIsListedAndSavedAsCSVInTheListsOrder) {
  auto form = Form();
  // The same first and last day select that one whole day, since both ends are included. Empty
  // texts and an item type of 0 mean no filter.
  form->SetParameters(rtLog, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  // Five of the seven logged plays, in order of time: the Sunday and the second station are left
  // out.
  EXPECT_EQ(Column(*form, 2), (std::vector<std::string>{"Station ID", "Summer Rain", "Bakery Miller", "Night Drive",
                                                        "Summer Rain"}));
  EXPECT_TRUE(form->Results()->isColumnHidden(6)) << "a log has no count";
  EXPECT_FALSE(form->Results()->isColumnHidden(11));
  EXPECT_EQ(form->Period(), 1);

  fSaveAs = fFolder + "monday.csv";
  ASSERT_TRUE(form->SaveAs());
  ASSERT_EQ(fRequests.size(), 1u);
  // Every format that writes a log is offered, CSV first.
  EXPECT_EQ(fRequests[0].Filter.substr(0, 20), "CSV file (*.csv)|*.c");
  // The rows have no caption line above them. Values with a space are quoted, single words such as
  // Jingle are not, and durations are written with milliseconds: 215.5 seconds are 3 minutes and
  // 35.5 seconds, so 0:03:35.500.
  EXPECT_EQ(FileLines(fSaveAs),
            (std::vector<std::string>{
                "\"2026-03-02 07:00:05\"," + fJingle + ",\"Station ID\",\"Radio North\",Jingle,0:00:12.000,\"Studio A\",410,412",
                "\"2026-03-02 07:00:17\"," + fRain + ",\"Summer Rain\",\"The Blue Notes\",Music,0:03:35.500,\"Studio A\",412,430",
                "\"2026-03-02 07:30:00\"," + fSpot + ",\"Bakery Miller\",Advertising,Advertising,0:00:30.000,\"Studio A\",430,431",
                "\"2026-03-02 08:03:00\"," + fDrive + ",\"Night Drive\",\"The Blue Notes\",Music,0:03:00.000,\"Studio A\",450,447",
                "\"2026-03-02 09:12:40\"," + fRain + ",\"Summer Rain\",\"The Blue Notes\",Music,0:03:35.500,\"Studio A\",460,466"}));

  // Sorted by title the file follows the list.
  form->Results()->sortByColumn(2, Qt::AscendingOrder);
  ASSERT_TRUE(form->SaveAs());
  const auto sorted = FileLines(fSaveAs);
  // Five lines and not ten: the second save to the same path replaces the file instead of adding
  // to it.
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_NE(sorted[0].find("Bakery Miller"), std::string::npos);
  EXPECT_NE(sorted[1].find("Night Drive"), std::string::npos);
  EXPECT_NE(sorted[4].find("Summer Rain"), std::string::npos);
}

TEST_F(ReportsWindow, StatisticsFiltersAndPeriods) {
  auto form = Form();
  struct TCase {
    const char* Name;
    TDBReportType Type;
    TDateTime First, Last;
    std::string Item, Artist;
    int ItemType;
    std::vector<std::string> Shown;  // column 2 (title) or 3 (artist) or 4 (type), in the list's order
    int Column;
  };
  const TDateTime sunday = fMonday - 1;
  // A first and last day of 0 leave the period open, so the first case finds the Sunday play and
  // both Monday plays, but not the one of station 2. In the last case the order comes from the
  // summed seconds: 215.5 + 180 + 215.5 = 611 for The Blue Notes, then 30 and 12.
  const std::vector<TCase> cases = {
      {"overall includes Sunday", rtLog, 0, 0, fRain, "", 0, {"Summer Rain", "Summer Rain", "Summer Rain"}, 2},
      {"Sunday alone", rtLog, sunday, sunday, "", "", 0, {"Summer Rain"}, 2},
      {"one artist", rtLog, fMonday, fMonday, "", "The Blue Notes", 0, {"Summer Rain", "Night Drive", "Summer Rain"}, 2},
      {"jingles", rtLog, fMonday, fMonday, "", "", static_cast<int>(pitJingle), {"Station ID"}, 2},
      {"artists by duration", rtArtistStats, fMonday, fMonday, "", "", 0, {"The Blue Notes", "Advertising", "Radio North"}, 3},
  };
  // One form serves all cases, so a filter that SetParameters failed to reset would show up in the
  // next case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    form->SetParameters(c.Type, c.First, c.Last, c.Item, c.Artist, c.ItemType);
    ASSERT_TRUE(form->GenerateReport());
    EXPECT_EQ(Column(*form, c.Column), c.Shown);
  }
  // The item statistics count the plays of the day, the most played first.
  form->SetParameters(rtItemStats, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  EXPECT_EQ(Column(*form, 6), (std::vector<std::string>{"2", "1", "1", "1"}));
  EXPECT_EQ(Column(*form, 2).front(), "Summer Rain");
  // Overall: no days are sent and the share of the period stays empty.
  form->SetPeriod(ppOverall);
  EXPECT_FALSE(form->FirstDayBox()->isChecked());
  EXPECT_FALSE(form->LastDayBox()->isChecked());
  // The enum value is used as the index in the box, so the entries must stay in the order of
  // TDBReportType.
  form->ReportTypeBox()->setCurrentIndex(rtArtistStats);
  ASSERT_TRUE(form->GenerateReport());
  EXPECT_EQ(form->Period(), 0);
  EXPECT_EQ(Column(*form, 9), (std::vector<std::string>{"", "", ""}));
  // Changing the type without generating again keeps the formats of the report shown: only CSV for artists.
  form->ReportTypeBox()->setCurrentIndex(rtLog);
  ASSERT_EQ(form->OfferedExporters().size(), 1u);
  EXPECT_EQ(form->OfferedExporters()[0]->GetClassID(), "CSV");
}

TEST_F(ReportsWindow, ParametersAreKeptPerStationAndCancellingWritesNothing) {
  auto form = Form();
  form->SetParameters(rtLog, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  const auto offered = form->OfferedExporters();
  int suisa = 0;
  // The dialog counts its filters from 1, so position i becomes i + 1. That leaves 0 to mean that
  // the format was not offered, which the assertion after the loop catches.
  for (size_t i = 0; i < offered.size(); ++i)
    if (offered[i]->GetClassID() == "SUISA") suisa = static_cast<int>(i) + 1;
  ASSERT_GT(suisa, 0);
  fSaveAs = fFolder + "suisa.csv";
  fFilterIndex = suisa;
  {
    // The editor is cancelled: no file, nothing stored.
    TDBDialogRunnerScope runner([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    EXPECT_FALSE(form->SaveAs());
  }
  EXPECT_FALSE(std::filesystem::exists(fSaveAs));
  // The empty default comes back when nothing is stored under the key, so this shows that
  // cancelling left no entry behind.
  EXPECT_EQ(fLibrary.Access()->GetStationConfigValue("1", "ReportExportParameters_SUISA", ""), "");
  {
    // Stands in for the user: column 0 of the grid holds the fixed parameter names, column 1 the
    // values. accept() has to come before result(), which would otherwise not yet say that the
    // dialog was accepted.
    TDBDialogRunnerScope runner([](QDialog& ioDialog) {
      auto* grid = ioDialog.findChild<QTableWidget*>();
      EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "Sender");
      EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
      grid->item(0, 1)->setText("Radio North");
      ioDialog.accept();
      return ioDialog.result();
    });
    ASSERT_TRUE(form->SaveAs());
  }
  auto stored = JSONToPersistentStorage(fLibrary.Access()->GetStationConfigValue("1", "ReportExportParameters_SUISA", ""))
                    ->AsObject();
  EXPECT_EQ(stored->FindString("Sender", ""), "Radio North");
  EXPECT_EQ(stored->FindString("Attribute_ISRC", ""), "ISRC") << "the other values are kept as shown";
  const auto lines = FileLines(fSaveAs);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[1].find("Radio North"), std::string::npos) << lines[1];
  // The next save offers SUISA first and edits the stored values; another report type remembers its own.
  fRequests.clear();
  {
    // Rejecting keeps the stored values as they are; what counts is the value the editor opens
    // with and the filter index the form asked for.
    TDBDialogRunnerScope runner([](QDialog& ioDialog) {
      EXPECT_EQ(ioDialog.findChild<QTableWidget*>()->item(0, 1)->text().toStdString(), "Radio North");
      return static_cast<int>(QDialog::Rejected);
    });
    form->SaveAs();
  }
  ASSERT_EQ(fRequests.size(), 1u);
  EXPECT_EQ(fRequests[0].FilterIndex, suisa);
  form->ReportTypeBox()->setCurrentIndex(rtItemStats);
  ASSERT_TRUE(form->GenerateReport());
  fFilterIndex = 1;
  fSaveAs = fFolder + "items.csv";
  ASSERT_TRUE(form->SaveAs());
  // fRequests holds the index the form proposed, while fFilterIndex is the answer given to it. A
  // proposal of 1 here shows that the choice of SUISA for the log was not carried over to the item
  // statistics.
  EXPECT_EQ(fRequests.back().FilterIndex, 1);
  // A stored value that is not JSON leaves the defaults.
  fLibrary.Access()->SetStationConfigValue("1", "ReportExportParameters_SUISA", "{broken");
  // The list from the first log report is used, because the form now shows item statistics and
  // would offer the formats for those.
  for (const TDBReportExporterPtr& exporter : offered) {
    if (exporter->GetClassID() == "SUISA") {
      EXPECT_EQ(form->StoredParameters(*exporter), exporter->GetExportParameters());
    }
  }
}

TEST_F(ReportsWindow, ARefusedQueryIsShownAndLeavesTheListEmpty) {
  auto form = Form();
  form->SetParameters(rtLog, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  // The list has to be filled first; otherwise the zero rows after the refused query would not
  // show that it was cleared.
  ASSERT_EQ(form->Results()->topLevelItemCount(), 5);
  fLibrary.Run("DROP TABLE playlistlog");
  EXPECT_FALSE(form->GenerateReport());
  EXPECT_EQ(form->Results()->topLevelItemCount(), 0);
  ASSERT_FALSE(fDialogs->MessageTexts().empty());
  EXPECT_NE(fDialogs->MessageTexts().back().find("playlistlog"), std::string::npos) << fDialogs->MessageTexts().back();
}

TEST_F(ReportsWindow, FormatsOfEveryRegisteredClassAreOfferedAndWrittenUnderProgressDialogs) {
  TModuleDescription extra;
  extra.ProvidesAdapter(
      IDBReportExporterClass::IID,
      [] { return CreateDBReportExporterClass([] { return std::make_shared<TTitlesDBReportExporter>(); }); }, 0);
  fLibrary.RegisterModuleClasses(extra);
  auto form = Form();
  form->SetParameters(rtLog, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  const auto offered = form->OfferedExporters();
  // With a single format, front and back would be the same object and the two order checks below
  // could not both mean something.
  ASSERT_GE(offered.size(), 2u);
  EXPECT_EQ(offered.front()->GetClassID(), "CSV") << "the reports module's formats first, in its order";
  EXPECT_EQ(offered.back()->GetClassID(), "Titles") << "a format registered later comes after them";

  fSaveAs = fFolder + "titles.txt";
  fFilterIndex = static_cast<int>(offered.size());
  std::vector<std::string> shown;
  {
    // The titles are copied out inside the block, because the watcher and its list end with it.
    TShownProgressDialogs watch;
    ASSERT_TRUE(form->SaveAs());
    shown = watch.Titles;
  }
  EXPECT_EQ(fRequests.back().Filter.substr(fRequests.back().Filter.rfind("Title list")), "Title list (*.txt)|*.txt");
  // The items of the rows are loaded, then the file is written, each under its own progress dialog.
  EXPECT_EQ(shown, (std::vector<std::string>{"Loading...", "Exporting..."}));
  EXPECT_EQ(FileLines(fSaveAs),
            (std::vector<std::string>{"Station ID", "Summer Rain", "Bakery Miller", "Night Drive", "Summer Rain"}));
  EXPECT_TRUE(form->isEnabled()) << "the window is usable again after the export";

  // Artist statistics load no items: only the export is shown, and only CSV writes them.
  form->SetParameters(rtArtistStats, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  ASSERT_EQ(form->OfferedExporters().size(), 1u);
  fSaveAs = fFolder + "artists.csv";
  fFilterIndex = 1;
  {
    TShownProgressDialogs watch;
    ASSERT_TRUE(form->SaveAs());
    shown = watch.Titles;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Exporting..."}));
  EXPECT_TRUE(std::filesystem::exists(fSaveAs));
}

// A file that cannot be written says why and is not reported as saved; the
// list stays for another try.
TEST_F(ReportsWindow, AnExportThatCannotBeWrittenSaysWhyAndTheListStays) {
  auto form = Form();
  form->SetParameters(rtLog, fMonday, fMonday, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  // A regular file stands where the path needs a folder, so writing fails whatever rights the test
  // runs with, which a read-only folder would not ensure for a privileged user.
  const std::filesystem::path plain = std::filesystem::path(fFolder) / "plain.txt";
  SaveBytesToFileAtomic(plain.string(), "a file, not a folder");
  fSaveAs = (plain / "monday.csv").string();
  // Counting before the save lets the test demand exactly one new message.
  const size_t shown = fDialogs->MessageTexts().size();
  EXPECT_FALSE(form->SaveAs());
  ASSERT_EQ(fDialogs->MessageTexts().size(), shown + 1);
  EXPECT_FALSE(fDialogs->MessageTexts().back().empty());
  EXPECT_EQ(form->Results()->topLevelItemCount(), 5);
  fSaveAs = (std::filesystem::path(fFolder) / "monday.csv").string();
  ASSERT_TRUE(form->SaveAs());
  EXPECT_EQ(FileLines(fSaveAs).size(), 5u);
}

TEST_F(ReportsWindow, TheItemFilterIsClearedByItsButton) {
  auto form = Form();
  form->SetParameters(rtLog, fMonday, fMonday, fRain, "", 0);
  QAction* clear = DBItemEditClearAction(*form->ItemEdit());
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->isVisible()) << "a chosen item offers its clear button";
  EXPECT_EQ(form->ItemEdit()->text().toStdString(), fRain + ": Summer Rain");
  ASSERT_TRUE(form->GenerateReport());
  // Both Monday plays of "Summer Rain"; the Sunday play and the one of station 2 stay out although
  // the item matches.
  EXPECT_EQ(form->Results()->topLevelItemCount(), 2);
  clear->trigger();
  EXPECT_EQ(form->FilterItem(), "");
  EXPECT_EQ(form->ItemEdit()->text().toStdString(), "");
  EXPECT_FALSE(clear->isVisible());
  EXPECT_EQ(form->ItemEdit()->placeholderText().toStdString(), "Select...");
  ASSERT_TRUE(form->GenerateReport());
  EXPECT_EQ(form->Results()->topLevelItemCount(), 5) << "without the filter every play of the day";
}

TEST_F(ReportsWindow, TextColumnsSortNaturally) {
  // Titles that differ in a number: "Take 9" before "Take 10", whatever the case.
  const std::string folder = fLibrary.AddFolder("Takes");
  // Neither the logged order 10, 9, 100 nor a plain text comparison, which puts "Take 10" and
  // "Take 100" before "take 9", gives the expected result by chance.
  auto ids = fLibrary.AddItems({{"Take 10", "Studio", pitMusic, 60},
                                {"take 9", "Studio", pitMusic, 60},
                                {"Take 100", "Studio", pitMusic, 60}},
                               {folder});
  Play("1", "2026-03-03T10:00:00", ids[0], 60, 1, 1);
  Play("1", "2026-03-03T10:01:00", ids[1], 60, 1, 1);
  Play("1", "2026-03-03T10:02:00", ids[2], 60, 1, 1);
  auto form = Form();
  form->SetParameters(rtLog, fMonday + 1, fMonday + 1, "", "", 0);
  ASSERT_TRUE(form->GenerateReport());
  form->Results()->sortByColumn(2, Qt::AscendingOrder);
  EXPECT_EQ(Column(*form, 2), (std::vector<std::string>{"take 9", "Take 10", "Take 100"}));
  form->Results()->sortByColumn(2, Qt::DescendingOrder);
  EXPECT_EQ(Column(*form, 2), (std::vector<std::string>{"Take 100", "Take 10", "take 9"}));
}

TEST_F(ReportsWindow, ColumnsShowTheirCaptionsAndTextsAndAnOverlongTitleLeavesTheOthersInSight) {
  const std::string folder = fLibrary.AddFolder("Spots");
  const std::string longTitle = "Car Dealer North - Service Weeks";
  const std::string overlong(300, 'x');
  auto ids = fLibrary.AddItems({{longTitle, "Car Dealer North", pitAdvertising, 25},
                                {overlong, "Car Dealer North", pitAdvertising, 25}},
                               {folder});
  Play("1", "2026-03-04T07:15:00", ids[0], 25, 1491, 1493);
  Play("1", "2026-03-04T08:15:00", ids[1], 25, 1502, 1500);
  auto form = Form();
  form->show();
  QHeaderView* header = form->Results()->header();
  const QFontMetrics metrics = form->Results()->fontMetrics();
  // Every report, in a window of 1,400 pixels beside the settings: no caption
  // is cut and every column is in sight.
  for (TDBReportType type : {rtLog, rtItemStats, rtArtistStats, rtItemTypeStats}) {
    SCOPED_TRACE(static_cast<int>(type));
    // Without days the report covers the whole log, including the 300-character title, so the
    // widths are checked against the hardest content.
    form->SetParameters(type, 0, 0, "", "", 0);
    ASSERT_TRUE(form->GenerateReport());
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
      // A hidden section has a size of 0 but may still have a size hint, so it would fail the
      // caption check without being seen.
      if (form->Results()->isColumnHidden(c)) continue;
      EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c))
          << "caption cut: " << form->Results()->headerItem()->text(c).toStdString();
      total += header->sectionSize(c);
    }
    EXPECT_LE(total, form->Results()->viewport()->width());
  }
  // A report generated before the window is shown fits once it is shown, and
  // in a wider window an ordinary title is shown whole while an overlong one is cut.
  auto early = Form();
  early->SetParameters(rtLog, fMonday + 2, fMonday + 2, "", "", 0);
  ASSERT_TRUE(early->GenerateReport());
  early->show();
  // Showing and resizing leave layout work in the event queue; the widths are meaningful once it
  // has been processed.
  QApplication::processEvents();
  int total = 0;
  for (int c = 0; c < header->count(); ++c)
    if (!early->Results()->isColumnHidden(c)) total += early->Results()->header()->sectionSize(c);
  EXPECT_LE(total, early->Results()->viewport()->width());
  early->resize(1800, 700);
  QApplication::processEvents();
  EXPECT_GE(early->Results()->columnWidth(2), metrics.horizontalAdvance(QString::fromStdString(longTitle)));
  EXPECT_GE(early->Results()->columnWidth(3), metrics.horizontalAdvance("Car Dealer North"));
  // Less than half of the full text width proves that the overlong title was cut rather than given
  // all the room.
  EXPECT_LT(early->Results()->columnWidth(2), metrics.horizontalAdvance(QString::fromStdString(overlong)) / 2);
}

// Needs no library or window, since the current time and the first day of the week are passed in
// as arguments.
TEST(ReportPeriods, WeeksStartOnTheDatabasesFirstDay) {
  TDateTime wednesday = GeneratorTestSlot(2026, 3, 4, 15);
  struct TCase {
    TPredefinedPeriod Period;
    int FirstDayOfWeek;
    TDateTime First, Last;
  };
  // Drops the time of day, 15:00, because the periods are expected as whole days.
  const TDateTime d = std::floor(wednesday);
  // Here d is Wednesday 4 March 2026. With 1 the week starts on Monday, d - 2, and ends on Sunday,
  // d + 4; with 7 it starts on Sunday, d - 3, and ends on Saturday, d + 3. Last week is the same
  // span 7 days earlier.
  const std::vector<TCase> cases = {
      {ppToday, 1, d, d},
      {ppYesterday, 1, d - 1, d - 1},
      {ppThisWeek, 1, d - 2, d + 4},
      {ppLastWeek, 1, d - 9, d - 3},
      {ppThisWeek, 7, d - 3, d + 3},
      {ppLastWeek, 7, d - 10, d - 4},
      {ppThisMonth, 1, GeneratorTestSlot(2026, 3, 1, 0), GeneratorTestSlot(2026, 3, 31, 0)},
      {ppLastMonth, 1, GeneratorTestSlot(2026, 2, 1, 0), GeneratorTestSlot(2026, 2, 28, 0)},
      {ppThisYear, 1, GeneratorTestSlot(2026, 1, 1, 0), GeneratorTestSlot(2026, 12, 31, 0)},
      {ppLastYear, 1, GeneratorTestSlot(2025, 1, 1, 0), GeneratorTestSlot(2025, 12, 31, 0)},
  };
  for (const TCase& c : cases) {
    // No case expects -1, so a period that leaves its outputs unset fails instead of passing with
    // values from the previous round.
    TDateTime first = -1, last = -1;
    DBReportPeriodDays(c.Period, wednesday, c.FirstDayOfWeek, first, last);
    EXPECT_EQ(first, c.First) << c.Period << " " << c.FirstDayOfWeek;
    EXPECT_EQ(last, c.Last) << c.Period << " " << c.FirstDayOfWeek;
  }
}

}  // namespace
}  // namespace skarvel
