// The advertising page and the campaign editor offscreen, on a library in
// SQLite: a campaign booked by clicks in the editor is stored and the
// scheduler places its spot exactly where it was booked; a refused store
// keeps the editor open with what was entered; the week preview, the
// filters, editing, moving to another spot and deleting.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "DBGeneratorTestSupport.h"
#include "Classes/lists/DatabaseList.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "modules/DBAdvertising/GUI/AdvertisingDBTemplateItemConfigForm.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingSettingsForm.h"
#include "modules/DBReports/GUI/DBReportsForm.h"
#include "modules/DBReports/GUI/DBReportsGUIModule.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingMainForm.h"
#include "modules/DBAdvertising/GUI/DBEditCampaignForm.h"
#include "Classes/text/Tools.h"
#include "support/DialogDoubles.h"

namespace skarvel {
namespace {

using TCell = std::tuple<int, int, int>;  // weekday, hour, block

// Prepares one library for each test: four spots of 30 seconds, and station 1 with two internal
// blocks. Tests book through the windows or by request, then compare with PlacedByScheduler, which
// takes its answer from the scheduler and not from a window's state.
class AdvertisingWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database's week starts on Sunday: the editor's first column is Sunday.
    fLibrary.SetConfig("FirstDayOfWeek", "7");
    fFolder = fLibrary.AddFolder("Spots");
    std::vector<TGeneratorTestItem> items;
    for (const char* title : {"Bakery Miller", "Car Dealer North", "Garden Centre", "Tag Bakery"})
      items.emplace_back(title, "", pitAdvertising, 30);
    auto ids = fLibrary.AddItems(items, {fFolder});
    // AddItems returns the IDs in the order of the items, so each title can be mapped to its ID.
    for (size_t i = 0; i < ids.size(); ++i) fIDs[items[i].Title] = ids[i];
    // Two internal blocks an hour; the spots stand alone in the block.
    TDBAdvertisingConfig config(fLibrary.fInstance, "");
    // Blocks are numbered from 1, and the vector is indexed by that number.
    config.SetBlockCount(2);
    config.Blocks[1].Name = "Half past";
    // Projected times are fractions of a day counted from the start of the hour: 30 / 1440 is half
    // past, which the preview shows as 12:30 in the row of hour 12.
    config.Blocks[1].ProjectedTime = 30.0 / 1440;
    config.Blocks[2].Name = "Top of the hour";
    config.Blocks[2].ProjectedTime = 57.0 / 1440;
    for (int b = 1; b <= 2; ++b) config.Blocks[static_cast<size_t>(b)].AlwaysContainer = false;
    // The windows take the blocks from the station's settings, so these must be stored before a
    // test creates a window.
    fLibrary.Access()->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  }

  // Every window shows the week of fMonday, the same one PlacedByScheduler asks for, so the two
  // can be compared cell by cell.
  std::unique_ptr<TDBAdvertisingMainForm> Window() {
    auto window = std::make_unique<TDBAdvertisingMainForm>(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
    window->resize(1200, 800);
    window->SetWeek(fMonday);
    return window;
  }

  // A click on a grid cell as the user makes it.
  static void Click(QTableWidget* iGrid, int iRow, int iColumn) {
    // A row outside the visible part has its rectangle outside the viewport, and a click there
    // would miss it. Scrolling comes first, and the rectangle is read afterwards.
    iGrid->scrollToItem(iGrid->item(iRow, iColumn));
    const QRect cell = iGrid->visualItemRect(iGrid->item(iRow, iColumn));
    // Item views take mouse events on their viewport, and the cell's rectangle is in viewport
    // coordinates too.
    QTest::mouseClick(iGrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  }

  // Where the scheduler, through its block source, puts the spot in the week of fMonday.
  std::set<TCell> PlacedByScheduler(const std::string& iSpotID) {
    // A new scheduler for each call starts without anything remembered from an earlier one, so a
    // test may ask before and after a change.
    TDBAdvertisingScheduler scheduler(fLibrary.fInstance, "1", fLibrary.Access());
    std::set<TCell> placed;
    for (int d = 1; d <= 7; ++d)
      for (int h = 0; h < 24; ++h)
        for (int b = 1; b <= 2; ++b) {
          // Weekday 1 is fMonday itself, hence d - 1. Wednesday at 18 gives fMonday + 2 + 0.75;
          // the divisor must be 24.0, as integer division would make every hour midnight.
          IPlaylistPtr block = scheduler.GetAdBlock(b, fMonday + (d - 1) + h / 24.0);
          for (int i = 0; i < block->GetCount(); ++i)
            if (block->GetItem(i)->GetDatabaseID() == iSpotID) placed.insert({d, h, b});
        }
    // A set holds each cell once: it tells where the spot is placed, not how often. Tests that
    // need the number of campaigns count them separately.
    return placed;
  }

  int StoredCampaignCount() {
    // Counts the campaigns of all spots as the database returns them, independent of what a window
    // lists.
    return static_cast<int>(fLibrary.Access()->ProcessRequestForStation("GET", "/campaigns", "1")->AsArray()->GetCount());
  }

  TGeneratorTestLibrary fLibrary;
  std::string fFolder;
  std::map<std::string, std::string> fIDs;
  // 2 March 2026 is a Monday, so adding w - 1 days gives weekday w.
  TDateTime fMonday = GeneratorTestSlot(2026, 3, 2, 0);
  // Stands in for the message boxes: it records their texts and answers them from a queue the test
  // fills.
  test::TDialogServiceScope fDialogs;
};

TEST_F(AdvertisingWindows, BookedInTheEditorIsWhereTheSchedulerPlacesTheSpot) {
  auto window = Window();
  std::set<TCell> booked;
  int answered = 0;
  // The runner takes the place of the modal loop: the function works on the dialog and returns its
  // result. An unexpected dialog is rejected, so it cannot block the test.
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
    if (!editor) return static_cast<int>(QDialog::Rejected);
    // Counted because the checks in this function would pass unnoticed if the editor never opened;
    // the count is asserted after the call.
    ++answered;
    EXPECT_EQ(editor->windowTitle().toStdString(), "New Campaign");
    editor->SetSpot(fIDs["Bakery Miller"]);
    editor->DescriptionEdit()->setText("Spring offer");
    QTableWidget* grid = editor->WeeklyGrid();
    // One row for each block of each hour: 24 x 2 = 48.
    EXPECT_EQ(grid->rowCount(), 48);
    EXPECT_EQ(grid->item(editor->RowOf(7, 2), 0)->text().toStdString(), "07 / 2");
    // Monday 07 / 1 and Wednesday 18 / 2, cell by cell.
    Click(grid, editor->RowOf(7, 1), editor->ColumnOfWeekday(1));
    booked.insert({1, 7, 1});
    Click(grid, editor->RowOf(18, 2), editor->ColumnOfWeekday(3));
    booked.insert({3, 18, 2});
    // The label of 12 / 1 books the whole row; clicking a cell of it again clears that day.
    Click(grid, editor->RowOf(12, 1), 0);
    // The expected set follows the clicks step by step: 2 single cells, 7 for the row, less 1 for
    // Friday, plus 1 for Sunday make 9 blocks.
    for (int d = 1; d <= 7; ++d) booked.insert({d, 12, 1});
    Click(grid, editor->RowOf(12, 1), editor->ColumnOfWeekday(5));
    booked.erase({5, 12, 1});
    // Sunday, the first column: weekday 7.
    Click(grid, editor->RowOf(20, 1), 1);
    booked.insert({7, 20, 1});
    EXPECT_EQ(editor->WeekdayOfColumn(1), 7);
    EXPECT_EQ(editor->WeeklyStatistics()->text().toStdString(), std::to_string(booked.size()) + " blocks selected");
    // Accepting may be refused by the editor, so the result returned is the one the dialog really
    // has.
    ioDialog.accept();
    return ioDialog.result();
  });
  window->NewCampaign();
  ASSERT_EQ(answered, 1);
  ASSERT_EQ(StoredCampaignCount(), 1);
  // The sets must be equal, so a spot placed in a cell nobody booked fails as much as one that is
  // missing.
  EXPECT_EQ(PlacedByScheduler(fIDs["Bakery Miller"]), booked);
  // The window lists it (permanent, so current) and previews the same cells.
  ASSERT_EQ(window->ListedCampaigns().size(), 1u);
  EXPECT_EQ(window->CampaignList()->item(0)->text().toStdString(),
            "Bakery Miller (" + fIDs["Bakery Miller"] + ") - Spring offer\n    permanent");
  // All 7 x 24 x 2 cells are compared: one spot where the set holds the cell, none elsewhere.
  for (int d = 1; d <= 7; ++d)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= 2; ++b)
        EXPECT_EQ(window->PreviewSpots(d, h, b).size(), booked.count({d, h, b})) << d << " " << h << " " << b;
  QTreeWidgetItem* row = window->BlockRow(12, 1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0).toStdString(), "Half past - 12:30");
  // The cell gives the number of spots and their total length, here one of 30 seconds. The
  // preview's column 1 is Monday, although the editor's first column is Sunday in this database.
  EXPECT_EQ(row->text(1).toStdString(), "1 (0:30)");
  EXPECT_EQ(row->text(5).toStdString(), "");  // Friday was cleared
  ASSERT_EQ(row->childCount(), 1);
  // The block's child row stands for a spot, and each day's column names the one playing there.
  EXPECT_EQ(row->child(0)->text(1).toStdString(), "Bakery Miller (" + fIDs["Bakery Miller"] + ")");
  // Selecting the campaign highlights its block and spot cells alone.
  window->SelectCampaign(window->Campaigns().front());
  // Value 1 marks a block cell that holds the selected campaign and 2 its spot cell; 0 is a cell
  // without it, such as Friday or the row of hour 13.
  EXPECT_EQ(window->PreviewHighlight(row, 1), 1);
  EXPECT_EQ(window->PreviewHighlight(row->child(0), 1), 2);
  EXPECT_EQ(window->PreviewHighlight(row, 5), 0);
  EXPECT_EQ(window->PreviewHighlight(window->BlockRow(13, 1), 1), 0);
}

TEST_F(AdvertisingWindows, ARefusedStoreSaysWhyAndKeepsWhatWasEntered) {
  auto window = Window();
  // The database refuses every new campaign until the trigger goes.
  fLibrary.Run("CREATE TRIGGER refuse BEFORE INSERT ON item_campaigns "
               "BEGIN SELECT RAISE(ABORT, 'campaigns are locked for maintenance'); END");
  bool stayedOpen = false;
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
    if (!editor) return static_cast<int>(QDialog::Rejected);
    // Without a spot nothing is stored.
    ioDialog.accept();
    EXPECT_EQ(fDialogs->MessageTexts().back(), "Please select a spot.");
    // A QDialog starts with the result Rejected, and a refused accept leaves it there. That is how
    // these tests see that a dialog stayed open.
    EXPECT_EQ(ioDialog.result(), QDialog::Rejected);
    editor->SetSpot(fIDs["Garden Centre"]);
    editor->DescriptionEdit()->setText("Easter weekend");
    editor->PriorityBox()->setValue(40);
    editor->ClickWeeklyCell(editor->RowOf(9, 1), editor->ColumnOfWeekday(6));
    ioDialog.accept();
    const std::string message = fDialogs->MessageTexts().back();
    EXPECT_NE(message.find("could not be saved"), std::string::npos) << message;
    EXPECT_NE(message.find("campaigns are locked for maintenance"), std::string::npos) << message;
    // The same dialog goes on afterwards, so the outcome of this attempt has to be kept in a
    // variable of its own.
    stayedOpen = ioDialog.result() != QDialog::Accepted;
    EXPECT_EQ(editor->DescriptionEdit()->text().toStdString(), "Easter weekend");
    EXPECT_EQ(editor->PriorityBox()->value(), 40);
    EXPECT_TRUE(editor->Booked(6, 9, 1));
    // The campaign must not show up in the window as long as the database has not taken it.
    EXPECT_TRUE(window->Campaigns().empty());
    // Once the database takes it again, the same entries are stored.
    fLibrary.Run("DROP TRIGGER refuse");
    ioDialog.accept();
    return ioDialog.result();
  });
  window->NewCampaign();
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(window->Campaigns().size(), 1u);
  // The reference points into a campaign the window holds, so nothing may reload the list while it
  // is in use.
  const TDBCampaign& stored = *window->Campaigns().front();
  EXPECT_EQ(stored.Description, "Easter weekend");
  EXPECT_EQ(stored.Priority, 40);
  EXPECT_EQ(PlacedByScheduler(fIDs["Garden Centre"]), (std::set<TCell>{{6, 9, 1}}));
}

TEST_F(AdvertisingWindows, EditingMovesACampaignToAnotherSpotAndWritesBoth) {
  auto window = Window();
  // Books a campaign for Tuesday 08 / 2 through the editor. The runner lives within the call, so
  // each booking has its own and none is left for the edit that follows.
  auto book = [&](const char* iSpot, const char* iDescription) {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
      editor->SetSpot(fIDs[iSpot]);
      editor->DescriptionEdit()->setText(iDescription);
      editor->ClickWeeklyCell(editor->RowOf(8, 2), editor->ColumnOfWeekday(2));
      ioDialog.accept();
      return ioDialog.result();
    });
    window->NewCampaign();
  };
  book("Car Dealer North", "Summer sale");
  book("Car Dealer North", "Service weeks");
  ASSERT_EQ(window->Campaigns().size(), 2u);
  // The campaign is looked up by its description, which keeps the test independent of the order of
  // the list.
  TDBCampaignPtr moved;
  for (const auto& c : window->Campaigns())
    if (c->Description == "Service weeks") moved = c;
  ASSERT_TRUE(moved);
  window->SelectCampaign(moved);
  EXPECT_TRUE(window->EditAction()->isEnabled());
  {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
      EXPECT_EQ(editor->windowTitle().toStdString(), "Edit Campaign");
      EXPECT_EQ(editor->DescriptionEdit()->text().toStdString(), "Service weeks");
      editor->SetSpot(fIDs["Garden Centre"]);
      // The reminder has no campaign of its own: it is placed in the block where the edited
      // campaign plays its spot.
      editor->SetReminder(fIDs["Tag Bakery"]);
      ioDialog.accept();
      return ioDialog.result();
    });
    window->EditCampaign();
  }
  // Both spots' lists are stored: one campaign each.
  EXPECT_EQ(PlacedByScheduler(fIDs["Car Dealer North"]), (std::set<TCell>{{2, 8, 2}}));
  EXPECT_EQ(PlacedByScheduler(fIDs["Garden Centre"]), (std::set<TCell>{{2, 8, 2}}));
  EXPECT_EQ(PlacedByScheduler(fIDs["Tag Bakery"]), (std::set<TCell>{{2, 8, 2}}));
  window->ReloadAll();
  // Reloading takes the lists from the database again, so a campaign left under the old spot as
  // well would make three.
  EXPECT_EQ(window->Campaigns().size(), 2u);
  EXPECT_EQ(window->PreviewSpots(2, 8, 2).size(), 3u);  // two spots and the reminder

  // Cancelling the edit changes nothing; deleting asks, and "No" keeps it.
  window->SelectCampaign(window->Campaigns().front());
  {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      dynamic_cast<TDBEditCampaignForm*>(&ioDialog)->DescriptionEdit()->setText("never stored");
      ioDialog.reject();
      return ioDialog.result();
    });
    window->EditCampaign();
  }
  for (const auto& c : window->Campaigns()) EXPECT_NE(c->Description, "never stored");
  // Answers are taken in order: "No" for the first DeleteCampaign and "Yes" for the second.
  fDialogs->MessageBoxAnswers = {mrNo, mrYes};
  window->DeleteCampaign();
  EXPECT_EQ(StoredCampaignCount(), 2);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Delete selected campaign? This cannot be undone.");
  window->SelectCampaign(window->Campaigns().front());
  // Copied before the delete, since the campaign leaves the window's list with it.
  const std::string gone = window->Campaigns().front()->Description;
  window->DeleteCampaign();
  EXPECT_EQ(StoredCampaignCount(), 1);
  ASSERT_EQ(window->Campaigns().size(), 1u);
  EXPECT_NE(window->Campaigns().front()->Description, gone);
}

TEST_F(AdvertisingWindows, TheFiltersFollowRunEnabledAndStation) {
  // The time is read once, and the limits lie at least two days from it, so the moment at which
  // the windows compare does not matter.
  const TDateTime now = Now();
  struct TCase {
    const char* Description;
    TDateTime NotBefore, NotAfter;
    bool Enabled;
    std::string Station;
    std::set<TCampaignFilter> ListedUnder;
  };
  // A limit of 0 means open on that side. A campaign that is switched off or belongs to another
  // station is in no filter but "all", even though its run would make it current.
  const std::vector<TCase> cases = {
      {"permanent", 0, 0, true, "1", {cfCurrent, cfAll}},
      {"running", now - 2, now + 2, true, "1", {cfCurrent, cfAll}},
      {"later", now + 3, 0, true, "1", {cfFuture, cfAll}},
      {"over", 0, now - 3, true, "1", {cfExpired, cfAll}},
      {"switched off", 0, 0, false, "1", {cfAll}},
      {"elsewhere", 0, 0, true, "2", {cfAll}},
  };
  // The PUT request replaces the spot's whole list, so all cases go into one array.
  auto list = CreatePersistentArray();
  for (const TCase& c : cases) {
    TDBCampaign campaign;
    campaign.Description = c.Description;
    campaign.NotBefore = c.NotBefore;
    campaign.NotAfter = c.NotAfter;
    campaign.Enabled = c.Enabled;
    campaign.Stations = {c.Station};
    list->Add(campaign.Save(false));
  }
  // The new station gets the ID 2, the one the "elsewhere" case names.
  fLibrary.Run("INSERT INTO stations (name) VALUES ('Second')");
  fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + fIDs["Bakery Miller"] + "/campaigns", "1", nullptr,
                                              list);
  auto window = Window();
  for (TCampaignFilter filter : {cfCurrent, cfFuture, cfExpired, cfAll}) {
    window->SetFilter(filter);
    std::set<std::string> listed, expected;
    // Names are gathered in sets, so the comparison covers which campaigns are listed and leaves
    // their order open.
    for (const auto& c : window->ListedCampaigns()) listed.insert(c->Description);
    for (const TCase& c : cases)
      if (c.ListedUnder.count(filter)) expected.insert(c.Description);
    EXPECT_EQ(listed, expected) << filter;
  }
}

TEST_F(AdvertisingWindows, PlaysAreCountedOverTheRunAndAssignmentsTravelBetweenCampaigns) {
  TDBAdvertisingConfig config(fLibrary.fInstance, "");
  config.SetBlockCount(2);
  TDBCampaign campaign;
  campaign.NotBefore = fMonday;
  // The run ends at midnight after Sunday, so it covers the seven days in full: 7 x 24 hours with
  // block 2 in each are 168 plays.
  campaign.NotAfter = fMonday + 7;
  for (int d = 1; d <= 7; ++d)
    for (int h = 0; h < 24; ++h) campaign.SetEntry(d, h, 2, true);
  // The editor is built directly on a campaign, without a window or a modal run. The forms below
  // show that it edits a copy until accepted.
  TDBEditCampaignForm editor(nullptr, fLibrary.fInstance, fLibrary.Access(), config, campaign, false);
  EXPECT_EQ(editor.CountBlocksSelected(), 168);
  EXPECT_EQ(editor.CountPlaysTotal(), 168);
  EXPECT_EQ(editor.WeeklyStatistics()->text().toStdString(), "168 blocks selected, 168 plays total");
  // A shorter run counts the hours it covers.
  editor.EndDate()->setDate(AdDayToQDate(fMonday + 1));
  editor.EndTime()->setTime(QTime(6, 0));
  // Until Tuesday 06:00 the run covers Monday's 24 hours and 6 more, which makes 30 plays. The
  // weekly table itself is unchanged.
  EXPECT_EQ(editor.CountPlaysTotal(), 30);

  const std::string file = (std::filesystem::path(fLibrary.fInstance.GetRootFolder()) / "assignment.xml").string();
  std::string error;
  ASSERT_TRUE(editor.SaveAssignment(file, error)) << error;
  TDBCampaign other;
  // This entry is in block 1, and the loaded file has none there. The loop below therefore proves
  // that loading replaces the table and does not add to it.
  other.SetEntry(3, 3, 1, true);
  TDBEditCampaignForm second(nullptr, fLibrary.fInstance, fLibrary.Access(), config, other, false);
  ASSERT_TRUE(second.LoadAssignment(file, error)) << error;
  for (int d = 1; d <= 7; ++d)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= 2; ++b) EXPECT_EQ(second.Booked(d, h, b), b == 2) << d << " " << h << " " << b;
  // A file that does not load leaves the table as it was.
  SaveBytesToFileAtomic(file, "<Entries><Entry Weekday=");
  // The text breaks off inside an attribute, so it cannot be parsed.
  EXPECT_FALSE(second.LoadAssignment(file, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(second.Booked(1, 0, 2));
  // Without end the box is unchecked at the end of today, and OK keeps the end empty.
  TDBCampaign open;
  // A spot is needed, as accept is refused without one and nothing would be written back.
  open.Item = fIDs["Bakery Miller"];
  TDBEditCampaignForm third(nullptr, fLibrary.fInstance, fLibrary.Access(), config, open, false);
  EXPECT_FALSE(third.EndBox()->isChecked());
  EXPECT_EQ(third.EndTime()->time(), QTime(23, 59, 59));
  third.accept();
  // The editor writes into the campaign it was given once it is accepted. An end of 0 stays 0,
  // although the disabled limit was shown as a real date and time.
  EXPECT_EQ(open.NotAfter, 0);
}

// Both grids are booked by keyboard as by mouse: Space on a cell toggles it,
// on the label the row on every day, Shift+Space there the block at every hour.
TEST_F(AdvertisingWindows, SpaceBooksTheCurrentCellOfEitherGrid) {
  TDBAdvertisingConfig config(fLibrary.fInstance, "");
  config.SetBlockCount(2);
  TDBCampaign campaign;
  TDBEditCampaignForm editor(nullptr, fLibrary.fInstance, fLibrary.Access(), config, campaign, false);
  QTableWidget* grid = editor.WeeklyGrid();
  // The current cell is set without a click, since a click would itself toggle the booking.
  grid->setCurrentCell(editor.RowOf(9, 2), editor.ColumnOfWeekday(3));
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_TRUE(editor.Booked(3, 9, 2));
  EXPECT_EQ(editor.CountBlocksSelected(), 1);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_FALSE(editor.Booked(3, 9, 2));
  grid->setCurrentCell(editor.RowOf(14, 1), 0);
  QTest::keyClick(grid, Qt::Key_Space);
  // Column 0 is the row's label, so the key books the row for all seven days.
  EXPECT_EQ(editor.CountBlocksSelected(), 7);
  for (int w = 1; w <= 7; ++w) EXPECT_TRUE(editor.Booked(w, 14, 1)) << w;
  // The row is booked on every day: Shift clears the block at every hour, and books it again.
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(editor.CountBlocksSelected(), 0);
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
  // Shift on the label reaches all 24 hours of block 1 on 7 days, which makes 168. Block 2 stays
  // free, as the next check shows.
  EXPECT_EQ(editor.CountBlocksSelected(), 168);
  EXPECT_FALSE(editor.Booked(1, 0, 2));
  EXPECT_EQ(editor.WeeklyStatistics()->text().toStdString(), "168 blocks selected");

  editor.ShowMonth(QDateToAdDay(QDate(2026, 3, 1)));
  QTableWidget* dates = editor.DateGrid();
  // In the grid of dates the column is the day of the month, so column 10 is 10 March.
  dates->setCurrentCell(editor.RowOf(6, 1), 10);
  QTest::keyClick(dates, Qt::Key_Space);
  EXPECT_TRUE(editor.DateBooked(QDateToAdDay(QDate(2026, 3, 10)), 6, 1));
  EXPECT_EQ(editor.DateStatistics()->text().toStdString(), "1 plays total");
  editor.accept();  // without a spot it stays open
  // A refused accept leaves the campaign untouched: the booked date exists in the editor alone.
  EXPECT_TRUE(campaign.GetExtEntries().empty());
}

// The station and region lists have the check-list menu. On the stations it
// touches only the group shown, so choices under other groups stay; "Reset
// selection" returns to what the campaign came with.
TEST_F(AdvertisingWindows, CheckListMenusTickTheStationsOfTheShownGroupAndTheRegions) {
  // The doubled backslash is one in the name. The part before it becomes the group, so "Coast"
  // holds the stations East and West with the IDs 2 and 3.
  fLibrary.Run("INSERT INTO stations (name) VALUES ('Coast\\East'), ('Coast\\West')");
  // The access keeps its list of stations, so the new ones appear after the configuration is read
  // again.
  fLibrary.Access()->ReloadConfig();
  TDBAdvertisingConfig config(fLibrary.fInstance, "");
  config.SetBlockCount(2);
  TDBCampaign campaign;
  campaign.Item = fIDs["Bakery Miller"];
  campaign.Stations = {"1", "2"};
  campaign.Regions = {2};
  TDBEditCampaignForm editor(nullptr, fLibrary.fInstance, fLibrary.Access(), config, campaign, false);
  // Reads the editor's choice anew at each call and returns it as a set, because the order of the
  // stations carries no meaning here.
  const auto stations = [&] {
    std::set<std::string> ids(editor.Stations().begin(), editor.Stations().end());
    return ids;
  };
  TCheckListBoxPopupMenu* stationMenu = CheckListBoxPopupMenu(*editor.StationList());
  TCheckListBoxPopupMenu* regionMenu = CheckListBoxPopupMenu(*editor.RegionList());
  ASSERT_TRUE(stationMenu && regionMenu);
  std::vector<std::string> captions;
  for (QAction* action : stationMenu->actions()) captions.push_back(action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Select all", "Select none", "Reset selection"}));
  // Qt emits the request for a custom context menu under this policy alone; otherwise the list
  // would not ask for the menu.
  EXPECT_EQ(editor.StationList()->contextMenuPolicy(), Qt::CustomContextMenu);

  // Tab 0 lists all three stations and tab 1 the two of the group. The row of a station therefore
  // depends on the tab shown.
  ASSERT_EQ(editor.StationGroupTabs()->count(), 2);
  editor.StationGroupTabs()->setCurrentIndex(1);  // "Coast": East and West
  ASSERT_EQ(editor.StationList()->count(), 2);
  EXPECT_EQ(editor.StationList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(editor.StationList()->item(1)->checkState(), Qt::Unchecked);
  stationMenu->SelectAllAction()->trigger();
  // Station 1 is not in the shown group and was chosen from the start; the menu adds station 3 to
  // it.
  EXPECT_EQ(stations(), (std::set<std::string>{"1", "2", "3"}));
  stationMenu->SelectNoneAction()->trigger();
  EXPECT_EQ(stations(), (std::set<std::string>{"1"})) << "the station outside the group stays";
  // A change made under another group is no starting point for the reset.
  editor.StationGroupTabs()->setCurrentIndex(0);
  EXPECT_EQ(editor.StationList()->item(1)->checkState(), Qt::Unchecked);
  stationMenu->ResetSelectionAction()->trigger();
  // The reset goes back to stations 1 and 2 as the campaign had them, not to the state in which
  // this tab was opened.
  EXPECT_EQ(stations(), (std::set<std::string>{"1", "2"}));

  const int regions = editor.RegionList()->count();
  // The rows 0 and 1 are read below, so at least two regions have to exist.
  ASSERT_GE(regions, 2);
  regionMenu->SelectAllAction()->trigger();
  regionMenu->ResetSelectionAction()->trigger();
  // Row r - 1 stands for region r. The campaign came with region 2, so the second row alone is
  // ticked after the reset.
  EXPECT_EQ(editor.RegionList()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(editor.RegionList()->item(1)->checkState(), Qt::Checked);
  regionMenu->SelectAllAction()->trigger();
  stationMenu->SelectNoneAction()->trigger();
  // With tab 0 in front the third row is station 3, the one choice left after "Select none".
  editor.StationList()->item(2)->setCheckState(Qt::Checked);
  editor.accept();
  EXPECT_EQ(std::set<std::string>(campaign.Stations.begin(), campaign.Stations.end()), (std::set<std::string>{"3"}));
  std::set<int> all;
  // The expected regions end at 255, even if the list should be longer.
  for (int r = 1; r <= std::min(regions, 255); ++r) all.insert(r);
  EXPECT_EQ(std::set<int>(campaign.Regions.begin(), campaign.Regions.end()), all);
}

TEST_F(AdvertisingWindows, TheBlockCountIsTakenWhenTypedToItsEndAndKeepsTheBlocks) {
  TDBAdvertisingSettingsForm settings(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
  QSpinBox* count = settings.BlockCountBox();
  ASSERT_EQ(count->value(), 2);
  // Typing 12: nothing is taken on the way (1 would drop the second block).
  count->selectAll();
  QTest::keyClicks(count, "12");
  // The text in the box already reads 12, but the configuration follows on Return.
  EXPECT_EQ(settings.Config().GetBlockCount(), 2);
  QTest::keyClick(count, Qt::Key_Return);
  ASSERT_EQ(settings.Config().GetBlockCount(), 12);
  EXPECT_EQ(settings.BlockList()->count(), 12);
  EXPECT_EQ(settings.Config().Blocks[1].Name, "Half past");
  EXPECT_EQ(settings.Config().Blocks[2].Name, "Top of the hour");
  // A block that is added gets its own number as the import number.
  EXPECT_EQ(settings.Config().Blocks[12].ImportBlockNumber, 12);
  // The arrow steps at once, one block at a time.
  QTest::keyClick(count, Qt::Key_Down);
  // A key step counts as a finished entry, so it takes effect without Return: 12 - 1 = 11.
  EXPECT_EQ(settings.Config().GetBlockCount(), 11);
  // Down to one: the block that stays keeps what it had.
  count->selectAll();
  QTest::keyClicks(count, "1");
  QTest::keyClick(count, Qt::Key_Return);
  ASSERT_EQ(settings.Config().GetBlockCount(), 1);
  // Apply stores the settings and leaves the dialog open. They are read back from the database
  // below, not from the form.
  ASSERT_TRUE(settings.Apply());
  TDBAdvertisingConfig stored(fLibrary.fInstance, fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  ASSERT_EQ(stored.GetBlockCount(), 1);
  EXPECT_EQ(stored.Blocks[1].Name, "Half past");
  // The time went through JSON text, so it is compared with a tolerance.
  EXPECT_NEAR(stored.Blocks[1].ProjectedTime, 30.0 / 1440, 1e-9);
  EXPECT_FALSE(stored.Blocks[1].AlwaysContainer);
}

TEST_F(AdvertisingWindows, ContainerColourAndImagingItemsGoBackToNone) {
  TDBAdvertisingConfig config(fLibrary.fInstance, fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  // The lowest byte is red and the highest is blue, so 0x0000FF is red and the 0x800000 expected
  // below is navy.
  config.Blocks[1].ContainerColor = 0x0000FF;  // red
  config.Blocks[2].ContainerColor = 0x563412;  // no named colour
  config.Blocks[1].Opener = fIDs["Tag Bakery"];
  fLibrary.Access()->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));

  TDBAdvertisingSettingsForm settings(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
  QComboBox* colors = settings.ColorBox();
  EXPECT_EQ(colors->itemText(0).toStdString(), "None");
  settings.FocusBlock(2);
  // A colour that has no name in the list is kept as the last entry, with its value as the entry's
  // data.
  EXPECT_EQ(colors->currentIndex(), colors->count() - 1) << "shown as the custom colour";
  EXPECT_EQ(colors->currentData().toULongLong(), 0x563412u);
  colors->setCurrentIndex(colors->findText("Navy"));
  // Moving to another block loads that block's values into the same controls. Navy must already be
  // kept for block 2 by then, which the stored settings prove.
  settings.FocusBlock(1);
  EXPECT_EQ(colors->currentText().toStdString(), "Red");
  colors->setCurrentIndex(0);

  // The opener offers its clear button; it empties the block's opener.
  QAction* clear = DBItemEditClearAction(*settings.ItemEdit(0));
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->isVisible());
  EXPECT_EQ(settings.ItemEdit(0)->text().toStdString(), fIDs["Tag Bakery"] + ": Tag Bakery");
  clear->trigger();
  EXPECT_EQ(settings.Config().Blocks[1].Opener, "");
  // The button is there as long as the field holds an item, and the placeholder takes the place of
  // the text afterwards.
  EXPECT_FALSE(clear->isVisible());
  EXPECT_EQ(settings.ItemEdit(0)->placeholderText().toStdString(), "Select...");

  ASSERT_TRUE(settings.Apply());
  const std::string json = fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", "");
  TDBAdvertisingConfig stored(fLibrary.fInstance, json);
  EXPECT_EQ(stored.Blocks[1].ContainerColor, clNone);
  EXPECT_EQ(stored.Blocks[2].ContainerColor, 0x800000u);
  EXPECT_EQ(stored.Blocks[1].Opener, "");
  // The JSON array counts from 0, so its first element is block 1. The default "?" tells a missing
  // key from the empty text that is expected.
  auto first = JSONToPersistentStorage(json)->AsObject()->FindArrayOrEmpty("Blocks")->GetItem(0)->AsObject();
  EXPECT_EQ(first->FindString("ContainerColor", "?"), "") << "no colour is stored as empty text";
}

TEST_F(AdvertisingWindows, TheKeysAlongASpotRowSelectTheCampaignOfEachCell) {
  // Monday 07 / 1 plays the bakery, Tuesday 07 / 1 the garden centre.
  for (auto [title, weekday] : {std::pair{"Bakery Miller", 1}, {"Garden Centre", 2}}) {
    // The campaign names no spot itself: the request's path does, and the window later reports
    // that item for it.
    TDBCampaign campaign;
    campaign.Stations = {"1"};
    campaign.SetEntry(weekday, 7, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + fIDs[title] + "/campaigns", "1", nullptr, list);
  }
  auto window = Window();
  window->show();
  ASSERT_FALSE(window->SelectedCampaign());
  QTreeWidgetItem* block = window->BlockRow(7, 1);
  ASSERT_TRUE(block);
  // There are two spots but one child row, because each day fills the block's rows from the top.
  // Neighbouring cells of one row can thus belong to different campaigns.
  ASSERT_EQ(block->childCount(), 1);
  QTreeWidget* preview = window->Preview();
  preview->setCurrentItem(block->child(0), 0);
  EXPECT_FALSE(window->SelectedCampaign()) << "the label column names no campaign";
  // The right arrow moves from the label to Monday's cell. The selection has to follow the current
  // column, since the current row stays the same.
  QTest::keyClick(preview, Qt::Key_Right);
  ASSERT_EQ(preview->currentColumn(), 1);
  ASSERT_TRUE(window->SelectedCampaign());
  EXPECT_EQ(window->SelectedCampaign()->Item, fIDs["Bakery Miller"]);
  QTest::keyClick(preview, Qt::Key_Right);
  ASSERT_EQ(preview->currentColumn(), 2);
  ASSERT_TRUE(window->SelectedCampaign());
  EXPECT_EQ(window->SelectedCampaign()->Item, fIDs["Garden Centre"]);
  // The campaign list follows the preview and gives up the earlier selection, so a single entry is
  // left selected.
  EXPECT_EQ(window->CampaignList()->selectedItems().size(), 1);
}

// A move to another spot writes the new spot's list first. When the old
// spot's list is then refused, the campaign stays under the old spot alone:
// it is neither lost nor stored twice, and the editor says why. A refused
// delete says why and keeps the campaign too.
TEST_F(AdvertisingWindows, ARefusedMoveOrDeleteLeavesTheCampaignUnderItsSpot) {
  auto window = Window();
  TDBCampaign campaign;
  campaign.Stations = {"1"};
  campaign.Description = "Summer sale";
  campaign.SetEntry(2, 8, 2, true);
  auto list = CreatePersistentArray();
  list->Add(campaign.Save(false));
  fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + fIDs["Car Dealer North"] + "/campaigns", "1",
                                              nullptr, list);
  // The window was built before the campaign was stored and does not know it until it reloads.
  window->ReloadAll();
  ASSERT_EQ(window->Campaigns().size(), 1u);
  window->SelectCampaign(window->Campaigns().front());
  // The condition limits the refusal to the dealer's rows, so writing the garden centre's list
  // succeeds and the failure comes in the second step of the move. The doubled apostrophe is SQL's
  // way to write one.
  fLibrary.Run("CREATE TRIGGER keep BEFORE DELETE ON item_campaigns WHEN OLD.item = " + fIDs["Car Dealer North"] +
               " BEGIN SELECT RAISE(ABORT, 'the dealer''s campaigns are locked'); END");
  bool refused = false;
  {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
      if (!editor) return static_cast<int>(QDialog::Rejected);
      editor->SetSpot(fIDs["Garden Centre"]);
      ioDialog.accept();
      const std::string message = fDialogs->MessageTexts().back();
      EXPECT_NE(message.find("could not be saved"), std::string::npos) << message;
      EXPECT_NE(message.find("locked"), std::string::npos) << message;
      // The first half of the move was already written at this point, which makes the result worth
      // keeping for the checks after the dialog.
      refused = ioDialog.result() != QDialog::Accepted;
      ioDialog.reject();
      return ioDialog.result();
    });
    window->EditCampaign();
  }
  EXPECT_TRUE(refused);
  // One campaign in all: the copy written for the garden centre has been taken back.
  EXPECT_EQ(StoredCampaignCount(), 1);
  EXPECT_EQ(PlacedByScheduler(fIDs["Car Dealer North"]), (std::set<TCell>{{2, 8, 2}}));
  EXPECT_TRUE(PlacedByScheduler(fIDs["Garden Centre"]).empty());
  ASSERT_EQ(window->Campaigns().size(), 1u);
  // The window's campaign names the old spot again and not the one chosen in the editor.
  EXPECT_EQ(window->Campaigns().front()->Item, fIDs["Car Dealer North"]);

  window->SelectCampaign(window->Campaigns().front());
  // Earlier messages stay recorded, so new ones are counted from here.
  const size_t shown = fDialogs->MessageTexts().size();
  fDialogs->MessageBoxAnswers = {mrYes};
  window->DeleteCampaign();
  ASSERT_EQ(fDialogs->MessageTexts().size(), shown + 2);  // the question, then why it failed
  EXPECT_NE(fDialogs->MessageTexts().back().find("locked"), std::string::npos) << fDialogs->MessageTexts().back();
  EXPECT_EQ(StoredCampaignCount(), 1);
  ASSERT_EQ(window->Campaigns().size(), 1u);
  EXPECT_EQ(window->ListedCampaigns().size(), 1u);
}

// Another user stores campaigns of the same spot while this window shows them:
// an edit, move or delete of this window takes only its own campaign into the
// spot's list as stored then, and never goes over what the other user changed.
class AdvertisingWithAnotherUser : public AdvertisingWindows {
 protected:
  using TList = std::vector<std::string>;

  // Replaces the spot's list by new campaigns that differ in description alone, each booked on
  // Tuesday 08 / 2. An empty list clears the spot. The request goes through the other user's
  // access, so the window is not told.
  void Put(const std::string& iSpot, const TList& iDescriptions) {
    auto list = CreatePersistentArray();
    for (const std::string& description : iDescriptions) {
      TDBCampaign campaign;
      campaign.Stations = {"1"};
      campaign.Description = description;
      campaign.SetEntry(2, 8, 2, true);
      list->Add(campaign.Save(false));
    }
    fOther->ProcessRequestForStation("PUT", "/items/" + iSpot + "/campaigns", "1", nullptr, list);
  }
  // The other user's change of one campaign of the spot, read as stored.
  void Change(const std::string& iSpot, const std::string& iDescription,
              const std::function<void(TDBCampaign&)>& iChange, bool iDelete = false) {
    // The whole list has to be read and sent back, because PUT replaces it. Elements that do not
    // match are passed on as they were read, so the change touches the named campaign alone.
    auto stored = fOther->ProcessRequestForStation("GET", "/items/" + iSpot + "/campaigns", "1")->AsArray();
    auto list = CreatePersistentArray();
    for (const auto& element : *stored) {
      TDBCampaign campaign;
      campaign.Load(element->AsObject());
      if (campaign.Description == iDescription) {
        // Skipping happens before iChange is called, which is why a delete may pass a null
        // function.
        if (iDelete) continue;
        iChange(campaign);
        list->Add(campaign.Save(false));
      } else {
        list->Add(element);
      }
    }
    fOther->ProcessRequestForStation("PUT", "/items/" + iSpot + "/campaigns", "1", nullptr, list);
  }
  // Returns the descriptions in stored order, so that a test can also see where an edited or added
  // campaign ended up.
  TList Stored(const std::string& iSpot) {
    TList descriptions;
    auto stored = fOther->ProcessRequestForStation("GET", "/items/" + iSpot + "/campaigns", "1")->AsArray();
    for (const auto& element : *stored) descriptions.push_back(element->AsObject()->FindString("Description", ""));
    return descriptions;
  }
  // Sorted, as tests ask here which campaigns the window holds and not in what order.
  static TList Shown(const TDBAdvertisingMainForm& iWindow) {
    TList descriptions;
    for (const auto& campaign : iWindow.Campaigns()) descriptions.push_back(campaign->Description);
    std::sort(descriptions.begin(), descriptions.end());
    return descriptions;
  }
  // Selects by description and asserts that it worked. A failed assertion leaves this helper and
  // marks the test as failed, but does not end the caller.
  static void Select(TDBAdvertisingMainForm& iWindow, const std::string& iDescription) {
    for (const auto& campaign : iWindow.Campaigns())
      if (campaign->Description == iDescription) iWindow.SelectCampaign(campaign);
    ASSERT_TRUE(iWindow.SelectedCampaign());
    ASSERT_EQ(iWindow.SelectedCampaign()->Description, iDescription);
  }

  // A second access to the same library. The base class is constructed first, so fLibrary is ready
  // when this initialiser uses it.
  std::shared_ptr<TBaseSQLDBAccess> fOther = fLibrary.AccessAs(DB_ADMIN_USER, DB_ADMIN_PASSWORD);
};

TEST_F(AdvertisingWithAnotherUser, EditMoveAndDeleteKeepWhatTheOtherUserStored) {
  const std::string dealer = fIDs["Car Dealer North"], garden = fIDs["Garden Centre"];
  enum TAction { Edit, Move, Delete };
  struct TCase {
    const char* Name;
    std::function<void()> ByOther;  // while this user's editor is open, or before the delete
    TAction Action;                 // on "Edited": described "Edited by A", moved to the garden centre, deleted
    // Whether this user must be told of a conflict. It is expected when the other user touched the
    // same campaign, and not when other campaigns of the spot changed.
    bool Told;
    TList Dealer, Garden;
  };
  // Stores "Edited" again with equal content beside the new campaign. Being written anew does not
  // make it a conflict; its content counts.
  const auto adds = [&] { Put(dealer, {"Edited", "Other", "Added by B"}); };
  const auto renames = [&] { Change(dealer, "Edited", [](TDBCampaign& c) { c.Description = "Edited by B"; }); };
  // The description stays the same and a booking is added, so a comparison by description alone
  // would miss this conflict.
  const auto books = [&] { Change(dealer, "Edited", [](TDBCampaign& c) { c.SetEntry(5, 17, 1, true); }); };
  const auto deletes = [&] { Change(dealer, "Edited", nullptr, true); };
  const auto removesOther = [&] { Change(dealer, "Other", nullptr, true); };
  // The expected lists are in stored order: an edited campaign keeps its place, and a moved one
  // leaves the dealer's list for the garden centre's.
  const TCase cases[] = {
      {"edit while B adds", adds, Edit, false, {"Edited by A", "Other", "Added by B"}, {}},
      {"edit while B removes another", removesOther, Edit, false, {"Edited by A"}, {}},
      {"edit of what B renamed", renames, Edit, true, {"Edited by B", "Other"}, {}},
      {"edit of what B booked anew", books, Edit, true, {"Edited", "Other"}, {}},
      {"edit of what B deleted", deletes, Edit, true, {"Other"}, {}},
      {"move while B adds", adds, Move, false, {"Other", "Added by B"}, {"Edited by A"}},
      {"move of what B renamed", renames, Move, true, {"Edited by B", "Other"}, {}},
      {"delete while B adds", adds, Delete, false, {"Other", "Added by B"}, {}},
      {"delete of what B renamed", renames, Delete, true, {"Edited by B", "Other"}, {}},
  };
  auto window = Window();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both lists are put back for each case, and the shared window reloads them, so no case sees
    // the outcome of the one before.
    Put(dealer, {"Edited", "Other"});
    Put(garden, {});
    ASSERT_TRUE(window->ReloadAll());
    Select(*window, "Edited");
    const size_t shown = fDialogs->MessageTexts().size();
    if (c.Action == Delete) {
      // A delete has no editor during which the other user could act, so the change comes after
      // the window has loaded and before the question.
      c.ByOther();
      fDialogs->MessageBoxAnswers = {mrYes};
      window->DeleteCampaign();
    } else {
      bool stayedOpen = false;
      TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
        auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
        if (!editor) return static_cast<int>(QDialog::Rejected);
        editor->DescriptionEdit()->setText("Edited by A");
        if (c.Action == Move) editor->SetSpot(garden);
        // The order matters: the entries are made on the campaign as loaded, then the other user
        // stores, and OK meets a list that has changed since.
        c.ByOther();
        ioDialog.accept();
        stayedOpen = ioDialog.result() != QDialog::Accepted;
        // Nothing typed is lost.
        EXPECT_EQ(editor->DescriptionEdit()->text().toStdString(), "Edited by A");
        // A dialog that refused OK is left by cancelling, which must not store anything either.
        if (stayedOpen) ioDialog.reject();
        return ioDialog.result();
      });
      window->EditCampaign();
      EXPECT_EQ(stayedOpen, c.Told);
    }
    if (c.Told) {
      // A delete shows its question first, so a conflict must bring at least one message more than
      // that.
      ASSERT_GT(fDialogs->MessageTexts().size(), shown + (c.Action == Delete ? 1 : 0));
      const std::string message = fDialogs->MessageTexts().back();
      EXPECT_NE(message.find("Another user has changed or deleted this campaign"), std::string::npos) << message;
      EXPECT_NE(message.find(c.Action == Delete ? "not deleted" : "not stored"), std::string::npos) << message;
    } else {
      EXPECT_EQ(fDialogs->MessageTexts().size(), shown + (c.Action == Delete ? 1 : 0));  // the question alone
    }
    // Compared after refused actions too, where the other user's change has to be all that
    // happened.
    EXPECT_EQ(Stored(dealer), c.Dealer);
    EXPECT_EQ(Stored(garden), c.Garden);
    // The window shows what is stored, the other user's change included.
    TList all = c.Dealer;
    all.insert(all.end(), c.Garden.begin(), c.Garden.end());
    std::sort(all.begin(), all.end());
    // Holds for the refused cases as well: the window must have read the lists again by itself, as
    // the test does not reload it.
    EXPECT_EQ(Shown(*window), all);
  }
}

// Told that the other user changed the campaign, the user may still keep the
// entries: a second OK stores them as a campaign of their own beside the other's.
TEST_F(AdvertisingWithAnotherUser, AfterBeingToldASecondOKStoresTheEntriesAsANewCampaign) {
  const std::string dealer = fIDs["Car Dealer North"];
  Put(dealer, {"Edited", "Other"});
  auto window = Window();
  Select(*window, "Edited");
  // -1 is no result of the dialog, so it would show that the runner never reached the second OK.
  int accepted = -1;
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
    if (!editor) return static_cast<int>(QDialog::Rejected);
    editor->DescriptionEdit()->setText("Edited by A");
    editor->ClickWeeklyCell(editor->RowOf(9, 1), editor->ColumnOfWeekday(4));
    Change(dealer, "Edited", [](TDBCampaign& c) { c.Description = "Edited by B"; });
    ioDialog.accept();
    // The first OK meets the renamed campaign and is refused, which is when the user is told.
    EXPECT_NE(ioDialog.result(), QDialog::Accepted);
    ioDialog.accept();
    accepted = ioDialog.result();
    return ioDialog.result();
  });
  window->EditCampaign();
  EXPECT_EQ(accepted, QDialog::Accepted);
  // The entries are appended as a third campaign; the renamed one keeps its place and its new
  // name.
  EXPECT_EQ(Stored(dealer), (TList{"Edited by B", "Other", "Edited by A"}));
  // The cell booked in the editor is placed, so the second OK stored the bookings along with the
  // description.
  EXPECT_EQ(PlacedByScheduler(dealer).count({4, 9, 1}), 1u);
  ASSERT_TRUE(window->SelectedCampaign());
  EXPECT_EQ(window->SelectedCampaign()->Description, "Edited by A");
}

// Settings that could not be read are shown as defaults and never stored over
// the station's own; an import that fails half way keeps the edited blocks.
TEST_F(AdvertisingWindows, UnreadOrHalfImportedSettingsAreNotStoredOverTheStationsOwn) {
  // The text is kept as stored, so the comparison afterwards notices even a rewrite with other
  // defaults.
  const std::string before = fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", "");
  {
    // With the table renamed, the read in the constructor fails. The name is restored directly
    // afterwards, so storing would be possible again and a refusal below comes from the form.
    fLibrary.Run("ALTER TABLE station_config RENAME TO station_config_away");
    TDBAdvertisingSettingsForm unread(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
    fLibrary.Run("ALTER TABLE station_config_away RENAME TO station_config");
    ASSERT_FALSE(fDialogs->MessageTexts().empty());
    EXPECT_NE(fDialogs->MessageTexts().back().find("could not be read"), std::string::npos)
        << fDialogs->MessageTexts().back();
    EXPECT_FALSE(unread.MayStore());
    EXPECT_FALSE(unread.OkButton()->isEnabled());
    EXPECT_FALSE(unread.ApplyButton()->isEnabled());
    EXPECT_FALSE(unread.Apply());
    // OK by way of accept is refused as well, not just through the disabled button.
    unread.accept();
    EXPECT_NE(unread.result(), QDialog::Accepted);
  }
  EXPECT_EQ(fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""), before);

  TDBAdvertisingSettingsForm settings(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
  ASSERT_TRUE(settings.MayStore());
  const std::string file = (std::filesystem::path(fLibrary.fInstance.GetRootFolder()) / "half.json").string();
  // Two blocks are good and the third entry is a number where an object belongs. The import fails
  // after it has read some blocks, and none of them may reach the edited settings.
  SaveBytesToFileAtomic(file, R"({"Blocks":[{"Name":"Imported"},{"Name":"Also"},7]})");
  std::string error;
  EXPECT_FALSE(settings.ImportFrom(file, error));
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(settings.Config().GetBlockCount(), 2);
  EXPECT_EQ(settings.Config().Blocks[1].Name, "Half past");
  EXPECT_EQ(settings.Config().Blocks[2].Name, "Top of the hour");
  EXPECT_EQ(settings.BlockList()->count(), 2);
  // Applying after the failed import stores the station's two blocks as they were, which shows
  // that no imported name was left behind.
  ASSERT_TRUE(settings.Apply());
  TDBAdvertisingConfig stored(fLibrary.fInstance, fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  ASSERT_EQ(stored.GetBlockCount(), 2);
  EXPECT_EQ(stored.Blocks[1].Name, "Half past");
  EXPECT_NEAR(stored.Blocks[2].ProjectedTime, 57.0 / 1440, 1e-9);
}

// "OK" on settings the database refuses says why and keeps the dialog open
// with the edits; once the database takes them again they are stored.
TEST_F(AdvertisingWindows, RefusedSettingsSayWhyAndStayInTheDialog) {
  TDBAdvertisingSettingsForm settings(nullptr, fLibrary.fInstance, fLibrary.Access(), "1");
  settings.FocusBlock(2);
  settings.NameEdit()->selectAll();
  QTest::keyClicks(settings.NameEdit(), "Before the news");
  // Typing changes the edited configuration at once, so the new name exists before anything is
  // stored.
  ASSERT_EQ(settings.Config().Blocks[2].Name, "Before the news");
  // The row of the settings already exists, yet the trigger fires: storing them goes through an
  // INSERT.
  fLibrary.Run("CREATE TRIGGER refuse BEFORE INSERT ON station_config "
               "BEGIN SELECT RAISE(ABORT, 'settings are locked for maintenance'); END");
  QTest::mouseClick(settings.OkButton(), Qt::LeftButton);
  ASSERT_FALSE(fDialogs->MessageTexts().empty());
  const std::string message = fDialogs->MessageTexts().back();
  EXPECT_NE(message.find("could not be stored"), std::string::npos) << message;
  EXPECT_NE(message.find("settings are locked for maintenance"), std::string::npos) << message;
  EXPECT_NE(settings.result(), QDialog::Accepted);
  EXPECT_EQ(settings.NameEdit()->text().toStdString(), "Before the news");
  EXPECT_EQ(settings.Config().Blocks[2].Name, "Before the news");
  // Read from the database again to show that the refused store left the old name there, while the
  // form keeps the new one.
  TDBAdvertisingConfig unchanged(fLibrary.fInstance,
                                 fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  ASSERT_EQ(unchanged.GetBlockCount(), 2);
  EXPECT_EQ(unchanged.Blocks[2].Name, "Top of the hour");
  fLibrary.Run("DROP TRIGGER refuse");
  QTest::mouseClick(settings.OkButton(), Qt::LeftButton);
  EXPECT_EQ(settings.result(), QDialog::Accepted);
  TDBAdvertisingConfig stored(fLibrary.fInstance, fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  ASSERT_EQ(stored.GetBlockCount(), 2);
  EXPECT_EQ(stored.Blocks[2].Name, "Before the news");
}

// ------------------------------------------------------------ the database manager

class AdvertisingInTheDatabaseManager : public AdvertisingWindows {
 protected:
  // The base prepares the library first. The module's classes must be registered before a test
  // builds the main form, which takes its additional pages from them.
  void SetUp() override {
    AdvertisingWindows::SetUp();
    TModuleDescription d;
    TDBAdvertisingGUIModule::DescribeModule(d);
    fLibrary.RegisterModuleClasses(d);
  }
  // Runs the queued events until iDone holds (the item list reads on a worker), a minute at most.
  static bool WaitFor(const std::function<bool()>& iDone) {
    // The steady clock is not moved by changes of the system time. The condition is tested before
    // each round of events, so a result that is already there returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!iDone()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // A round of events takes 20 ms at most before the condition is looked at again.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  // The database list is provided to the instance before any main form exists and is held for the
  // length of the test.
  std::shared_ptr<TDatabaseList> fDatabases =
      fLibrary.fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fLibrary.fInstance, true));
};

TEST_F(AdvertisingInTheDatabaseManager, ThePageTheSettingsAndTheCampaignOfALibraryItem) {
  TDBMainForm form(fLibrary.fInstance, fLibrary.Access());
  form.show();
  // The manager's own pages first, then the modules' in the order they come.
  ASSERT_EQ(form.Pages()->count(), 3);
  EXPECT_EQ(form.Pages()->tabText(0).toStdString(), "Library");
  EXPECT_EQ(form.Pages()->tabText(1).toStdString(), "Playlist");
  EXPECT_EQ(form.Pages()->tabText(2).toStdString(), "Advertising");
  // The cast gives null for a page of another class, and the assertion below stops the test before
  // it is used.
  auto* page = qobject_cast<TDBAdvertisingMainForm*>(form.Pages()->widget(2));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->AdConfig().GetBlockCount(), 2);
  EXPECT_FALSE(page->ReportAction()->isVisible()) << "no reports page to show the plays";

  // "Advertising Settings...": a third block, the first renamed; OK stores them and the page follows.
  ASSERT_TRUE(form.AdvertisingSettingsAction()->isVisible());
  ASSERT_TRUE(form.AdvertisingSettingsAction()->isEnabled());
  int settingsShown = 0;
  {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* settings = dynamic_cast<TDBAdvertisingSettingsForm*>(&ioDialog);
      if (!settings) return static_cast<int>(QDialog::Rejected);
      ++settingsShown;
      EXPECT_EQ(settings->BlockList()->count(), 2);
      EXPECT_EQ(settings->BlockList()->item(0)->text().toStdString(), "Block 1: Half past\nInternal");
      // Setting the value in code takes effect at once, so block 3 exists when it is focused
      // below.
      settings->BlockCountBox()->setValue(3);
      settings->FocusBlock(1);
      settings->NameEdit()->selectAll();
      QTest::keyClicks(settings->NameEdit(), "Breakfast");
      settings->FocusBlock(3);
      // A source other than 0 makes the block an imported one, which is what enables its
      // configuration button.
      settings->SourceBox()->setCurrentIndex(2);
      EXPECT_TRUE(settings->ConfigureButton()->isEnabled());
      QTest::keyClicks(settings->AliasEdit(), "x");  // not a number: the block's own
      QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
      return ioDialog.result();
    });
    form.AdvertisingSettingsAction()->trigger();
  }
  ASSERT_EQ(settingsShown, 1);
  TDBAdvertisingConfig stored(fLibrary.fInstance,
                              fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""));
  ASSERT_EQ(stored.GetBlockCount(), 3);
  EXPECT_EQ(stored.Blocks[1].Name, "Breakfast");
  EXPECT_EQ(stored.Blocks[3].Source, 2);
  EXPECT_EQ(stored.Blocks[3].ImportBlockNumber, 3);
  // Three blocks less the imported third leave two internal ones.
  EXPECT_EQ(stored.GetInternalBlockCount(), 2);
  EXPECT_EQ(page->AdConfig().GetBlockCount(), 3);
  ASSERT_TRUE(page->BlockRow(6, 1));
  // The renamed block keeps its projected time of 30 minutes, so in the row of hour 6 it reads
  // 06:30.
  EXPECT_EQ(page->BlockRow(6, 1)->text(0).toStdString(), "Breakfast - 06:30");
  EXPECT_FALSE(page->BlockRow(6, 3)) << "an imported block is not previewed";

  // "Create Advertising Campaign..." on a spot of the library: the editor opens with it, OK books it.
  ASSERT_TRUE(WaitFor([&] { return form.Model().Ready() && form.Model().rowCount() == 4; }));
  const std::string spot = fIDs["Car Dealer North"];
  // The item's ID is the model's key. The row is looked up by it, since the order of the list is
  // not known here.
  form.ItemList()->selectionModel()->select(form.Model().index(form.Model().RowOfKey(std::stoi(spot)), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The menu is not opened in the test. Sending its signal lets the form decide which actions fit
  // the selected item, as it does before a real menu appears.
  emit form.ItemMenu()->aboutToShow();
  ASSERT_TRUE(form.CreateCampaignAction()->isVisible());
  {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* editor = dynamic_cast<TDBEditCampaignForm*>(&ioDialog);
      if (!editor) return static_cast<int>(QDialog::Rejected);
      // The editor has to open with the selected spot and the current station filled in, so that
      // one booked cell is enough to store it.
      EXPECT_EQ(editor->SpotEdit()->text().toStdString(), spot + ": Car Dealer North");
      EXPECT_EQ(editor->Stations(), (std::vector<std::string>{"1"}));
      editor->ClickWeeklyCell(editor->RowOf(6, 1), editor->ColumnOfWeekday(4));
      ioDialog.accept();
      return ioDialog.result();
    });
    form.CreateCampaignAction()->trigger();
  }
  // The form comes to the advertising page afterwards, so the user sees where the campaign went.
  EXPECT_EQ(form.Pages()->currentWidget(), page);
  EXPECT_EQ(PlacedByScheduler(spot), (std::set<TCell>{{4, 6, 1}}));
  ASSERT_EQ(page->Campaigns().size(), 1u);
}

TEST_F(AdvertisingInTheDatabaseManager, ThePageIsOfferedOnlyWhileTheStationHasAnInternalBlock) {
  // The first station has two internal blocks; "Second" only imported ones.
  fLibrary.Run("INSERT INTO stations (name) VALUES ('Second')");
  TDBAdvertisingConfig imported(fLibrary.fInstance, "");
  imported.SetBlockCount(2);
  // Both sources differ from 0, so station 2 is left without an internal block.
  imported.Blocks[1].Source = 1;
  imported.Blocks[2].Source = 2;
  fLibrary.Access()->SetStationConfigValue("2", "AdvertisingConfig", imported.Save()->AsJSon(false, false));
  fLibrary.Access()->ReloadConfig();  // the access lists the new station
  TDBMainForm form(fLibrary.fInstance, fLibrary.Access());
  form.show();
  ASSERT_EQ(form.CurrentStation(), "1");
  QTabWidget* pages = form.Pages();
  ASSERT_EQ(pages->count(), 3);
  auto* page = qobject_cast<TDBAdvertisingMainForm*>(pages->widget(2));
  ASSERT_TRUE(page);
  EXPECT_TRUE(pages->isTabVisible(2));
  // The page has to be in front for the switch below to show that the form leaves it and does not
  // keep a hidden page current.
  pages->setCurrentIndex(2);

  // The station without an internal block: the page goes and the form leaves it.
  form.SwitchStation("2");
  ASSERT_EQ(form.CurrentStation(), "2");
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_EQ(pages->currentIndex(), 0);

  // Its settings: block 1 made internal and applied, then the dialog cancelled: the page comes.
  auto settingsRun = [&](int iSource, bool iApplyThenCancel) {
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      auto* settings = dynamic_cast<TDBAdvertisingSettingsForm*>(&ioDialog);
      if (!settings) return static_cast<int>(QDialog::Rejected);
      settings->FocusBlock(1);
      settings->SourceBox()->setCurrentIndex(iSource);
      if (iApplyThenCancel) {
        QTest::mouseClick(settings->ApplyButton(), Qt::LeftButton);
        // Cancelling does not take back what Apply has stored, so the page has to be updated
        // although the dialog was rejected.
        ioDialog.reject();
      } else {
        QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
      }
      return ioDialog.result();
    });
    form.AdvertisingSettingsAction()->trigger();
  };
  settingsRun(0, true);
  // Block 1 is internal now and block 2 is still imported, which gives one.
  EXPECT_EQ(page->AdConfig().GetInternalBlockCount(), 1);
  EXPECT_TRUE(pages->isTabVisible(2));

  // Shown while OK makes every block imported again: the form is back on its first page.
  pages->setCurrentIndex(2);
  settingsRun(3, false);
  EXPECT_EQ(page->AdConfig().GetInternalBlockCount(), 0);
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_EQ(pages->currentIndex(), 0);

  // Back on the first station the page is offered again.
  form.SwitchStation("1");
  EXPECT_TRUE(pages->isTabVisible(2));
}

TEST_F(AdvertisingInTheDatabaseManager, ReportShowsThePlaysOfTheCampaignsSpotOverItsRun) {
  TModuleDescription reports;
  TDBReportsGUIModule::DescribeModule(reports);
  // Registered before the main form is built, since the form collects its pages at that time. The
  // reports page then comes before the advertising page, at index 2.
  fLibrary.RegisterModuleClasses(reports);
  TDBCampaign campaign;
  campaign.Stations = {"1"};
  campaign.NotBefore = fMonday;
  // The run goes from Monday 00:00 to Sunday 00:00.
  campaign.NotAfter = fMonday + 6;
  campaign.SetEntry(1, 7, 1, true);
  auto list = CreatePersistentArray();
  list->Add(campaign.Save(false));
  const std::string spot = fIDs["Bakery Miller"];
  fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + spot + "/campaigns", "1", nullptr, list);
  int plays = 0;
  // Records a play through the log's request, as a player would. The counter gives each play a
  // PlaybackID of its own: p1, p2 and so on.
  auto play = [&](const std::string& iItem, TDateTime iTime) {
    auto start = CreatePersistentObject();
    start->SetString("Station", "1")
        ->SetString("Time", DateTimeToISO8601(iTime, false, false))
        ->SetString("Item", iItem)
        ->SetString("PlaybackID", "p" + std::to_string(++plays));
    fLibrary.Access()->ProcessRequestForStation("POST", "/playlistlog/start", "1", nullptr, start);
  };
  // 7.5 / 24 of a day is 07:30. The second play is on Wednesday, where nothing is booked, and is
  // still expected: the report goes by spot and run, not by the booked cells.
  play(spot, fMonday + 7.5 / 24);
  play(spot, fMonday + 2 + 7.5 / 24);
  play(spot, fMonday + 10 + 7.5 / 24);  // after the run
  play(fIDs["Garden Centre"], fMonday + 7.6 / 24);

  TDBMainForm form(fLibrary.fInstance, fLibrary.Access());
  ASSERT_EQ(form.Pages()->count(), 4);
  EXPECT_EQ(form.Pages()->tabText(2).toStdString(), "Reports");
  auto* page = qobject_cast<TDBAdvertisingMainForm*>(form.Pages()->widget(3));
  auto* reportsPage = qobject_cast<TDBReportsForm*>(form.Pages()->widget(2));
  ASSERT_TRUE(page && reportsPage);
  ASSERT_EQ(page->Campaigns().size(), 1u);
  page->SelectCampaign(page->Campaigns().front());
  ASSERT_TRUE(page->ReportAction()->isVisible());
  ASSERT_TRUE(page->ReportAction()->isEnabled());
  page->ReportAction()->trigger();
  EXPECT_EQ(form.Pages()->currentWidget(), reportsPage);
  EXPECT_EQ(reportsPage->FilterItem(), spot);
  const auto rows = reportsPage->ShownRows();
  // Of the four plays, one lies after the run and one is of another spot, so two remain.
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row->FindString("Item", ""), spot);
}

// The report of a campaign ends on the last day it plays on: an end at
// midnight closes the day before, an end in the evening keeps its day, and
// without an end the report has no last day.
TEST_F(AdvertisingInTheDatabaseManager, ReportEndsOnTheLastDayTheCampaignPlays) {
  TModuleDescription reports;
  TDBReportsGUIModule::DescribeModule(reports);
  fLibrary.RegisterModuleClasses(reports);
  const std::string spot = fIDs["Bakery Miller"];
  int plays = 0;
  // One play on each side of the midnight that matters, so the number of rows shows whether Sunday
  // belongs to the report.
  for (TDateTime time : {fMonday + 5 + 7.5 / 24, fMonday + 6 + 7.5 / 24}) {  // Saturday, Sunday
    auto start = CreatePersistentObject();
    start->SetString("Station", "1")
        ->SetString("Time", DateTimeToISO8601(time, false, false))
        ->SetString("Item", spot)
        ->SetString("PlaybackID", "p" + std::to_string(++plays));
    fLibrary.Access()->ProcessRequestForStation("POST", "/playlistlog/start", "1", nullptr, start);
  }
  TDBMainForm form(fLibrary.fInstance, fLibrary.Access());
  auto* page = qobject_cast<TDBAdvertisingMainForm*>(form.Pages()->widget(3));
  auto* reportsPage = qobject_cast<TDBReportsForm*>(form.Pages()->widget(2));
  ASSERT_TRUE(page && reportsPage);

  struct TCase {
    const char* Name;
    TDateTime NotAfter;
    QDate LastDay;  // null: no last day
    size_t Rows;
  };
  // The first end is Sunday 00:00, at which Sunday has not begun, so 7 March is the last day and
  // one play is left. The second is Sunday 23:59:59, which includes 8 March and both plays. An end
  // of 0 sets no limit.
  const TCase cases[] = {
      {"ends at midnight after Saturday", fMonday + 6, QDate(2026, 3, 7), 1},
      {"ends on Sunday evening", fMonday + 6 + 86399.0 / 86400, QDate(2026, 3, 8), 2},
      {"has no end", 0, QDate(), 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDBCampaign campaign;
    campaign.Stations = {"1"};
    campaign.NotBefore = fMonday;
    campaign.NotAfter = c.NotAfter;
    campaign.SetEntry(1, 7, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    // Replaces the campaign of the case before, so exactly one is there to select.
    fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + spot + "/campaigns", "1", nullptr, list);
    page->ReloadAll();
    ASSERT_EQ(page->Campaigns().size(), 1u);
    page->SelectCampaign(page->Campaigns().front());
    ASSERT_TRUE(page->ReportAction()->isEnabled());
    page->ReportAction()->trigger();
    // A default QDate is invalid and stands for "no last day": the box has to be unchecked then,
    // and its date is not looked at.
    EXPECT_EQ(reportsPage->LastDayBox()->isChecked(), c.LastDay.isValid());
    if (c.LastDay.isValid()) {
      EXPECT_EQ(reportsPage->LastDayEdit()->date(), c.LastDay);
    }
    EXPECT_EQ(reportsPage->ShownRows().size(), c.Rows);
  }
}

TEST_F(AdvertisingWindows, BlockLayoutsRegionsAndStationsShapeTheGridsAndThePreview) {
  // Row labels carry as many block digits as the count needs.
  for (auto [count, hour, block, label] : {std::tuple{4, 7, 3, "07 / 3"}, {12, 0, 1, "00 / 01"}, {12, 23, 12, "23 / 12"}}) {
    TDBAdvertisingConfig config(fLibrary.fInstance, "");
    config.SetBlockCount(count);
    TDBCampaign campaign;
    TDBEditCampaignForm editor(nullptr, fLibrary.fInstance, fLibrary.Access(), config, campaign, true);
    // Each hour has a row for every block: 4 blocks give 96 rows and 12 give 288.
    EXPECT_EQ(editor.WeeklyGrid()->rowCount(), 24 * count);
    // Twelve blocks need two digits, so block 1 reads "01"; with four blocks a single digit is
    // enough.
    EXPECT_EQ(editor.RowLabel(editor.RowOf(hour, block)).toStdString(), label);
  }

  // Block 2 regional with two variants, block 1 imported; a campaign for region 2 alone.
  TDBAdvertisingConfig config(fLibrary.fInstance, "");
  config.SetBlockCount(2);
  config.Blocks[1].Source = 3;
  // A region count above 1 makes the block regional, and the window then offers a tab for each
  // region.
  config.Blocks[2].RegionCount = 2;
  fLibrary.Access()->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  TDBCampaign south;
  south.Stations = {"1"};
  south.Regions = {2};
  south.SetEntry(1, 9, 2, true);
  south.SetEntry(1, 9, 1, true);  // booked into the imported block: never placed
  auto list = CreatePersistentArray();
  list->Add(south.Save(false));
  fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + fIDs["Garden Centre"] + "/campaigns", "1", nullptr,
                                              list);
  auto window = Window();
  // The window is not shown in this test, so isVisible would be false in any case. isHidden tells
  // whether the tabs themselves were hidden.
  ASSERT_FALSE(window->RegionTabs()->isHidden());
  EXPECT_EQ(window->RegionTabs()->count(), 2);
  // Each of the 24 hours has a separator and one internal block: 24 x 2 = 48 rows.
  EXPECT_EQ(window->Preview()->topLevelItemCount(), 48) << "a separator and the internal block per hour";
  EXPECT_FALSE(window->BlockRow(9, 1));
  EXPECT_EQ(window->CurrentRegion(), 1);
  // The first tab is region 1, where a campaign for region 2 must not appear although the cell is
  // booked.
  EXPECT_TRUE(window->PreviewSpots(1, 9, 2).empty());
  window->RegionTabs()->setCurrentIndex(1);
  EXPECT_EQ(window->PreviewSpots(1, 9, 2), (std::vector<std::string>{fIDs["Garden Centre"]}));
  // The editor lists the stations and regions the campaign holds, and hides the imported block's rows.
  TDBEditCampaignForm editor(nullptr, fLibrary.fInstance, fLibrary.Access(), window->AdConfig(), south, false);
  // The imported block's rows are hidden, not left out, so RowOf gives the same rows whatever the
  // sources of the blocks are.
  EXPECT_TRUE(editor.WeeklyGrid()->isRowHidden(editor.RowOf(9, 1)));
  EXPECT_FALSE(editor.WeeklyGrid()->isRowHidden(editor.RowOf(9, 2)));
  EXPECT_EQ(editor.RegionList()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(editor.RegionList()->item(0)->checkState(), Qt::Unchecked);
  ASSERT_EQ(editor.StationList()->count(), 1);
  EXPECT_EQ(editor.StationList()->item(0)->checkState(), Qt::Checked);
  editor.StationList()->item(0)->setCheckState(Qt::Unchecked);
  // Without any ticked station the list is empty; the editor does not put the current station back
  // by itself.
  EXPECT_TRUE(editor.Stations().empty());

  // Without any internal block: only the hours' separators, no region tabs.
  config.Blocks[2].Source = 1;
  fLibrary.Access()->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  ASSERT_TRUE(window->ReloadAdConfig());
  // The preview is rebuilt from the reloaded blocks: both are imported now, so the 24 separators
  // are all that is left.
  EXPECT_EQ(window->Preview()->topLevelItemCount(), 24);
  EXPECT_TRUE(window->RegionTabs()->isHidden());
}

TEST_F(AdvertisingWindows, BelowTheAdministratorTheSettingsAreOnlyShownAndExported) {
  // The new user may use the whole library but ranks below the administrator, so the level alone
  // is what keeps the settings locked.
  AddDBTestUser(fLibrary.fInstance, fLibrary.Connection(), "boss", "pw",
                R"({"UserLevel":"Manager","LibraryPermissions":"All"})");
  const std::string before = fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", "");
  const std::string file = (std::filesystem::path(fLibrary.fInstance.GetRootFolder()) / "blocks.json").string();
  {
    TDBAdvertisingSettingsForm manager(nullptr, fLibrary.fInstance, fLibrary.AccessAs("boss", "pw"), "1");
    EXPECT_FALSE(manager.MayStore());
    manager.FocusBlock(1);
    EXPECT_EQ(manager.NameEdit()->text().toStdString(), "Half past");
    // The controls are of different classes, so the list names QWidget* to bring them to one type.
    for (QWidget* control : std::initializer_list<QWidget*>{manager.OkButton(), manager.ApplyButton(),
                                                            manager.ImportButton(), manager.NameEdit(),
                                                            manager.BlockCountBox(), manager.SourceBox()})
      EXPECT_FALSE(control->isEnabled());
    // The refusal is also tested in the method itself, as a disabled button does not prevent the
    // call.
    EXPECT_FALSE(manager.Apply());
    std::string error;
    // Exporting reads the settings without storing them, so it remains open to this user.
    ASSERT_TRUE(manager.ExportTo(file, error)) << error;
  }
  EXPECT_EQ(fLibrary.Access()->GetStationConfigValue("1", "AdvertisingConfig", ""), before);
  // The exported file holds the blocks; an administrator imports it into another station.
  TDBAdvertisingConfig exported(fLibrary.fInstance, JSONFileToPersistentStorage(file)->AsJSon(false, false));
  ASSERT_EQ(exported.GetBlockCount(), 2);
  EXPECT_EQ(exported.Blocks[2].Name, "Top of the hour");
  fLibrary.Run("INSERT INTO stations (name) VALUES ('Second')");
  TDBAdvertisingSettingsForm admin(nullptr, fLibrary.fInstance, fLibrary.Access(), "2");
  EXPECT_EQ(admin.BlockList()->count(), 4);  // the defaults of a station without settings
  std::string error;
  ASSERT_TRUE(admin.ImportFrom(file, error)) << error;
  EXPECT_EQ(admin.BlockList()->count(), 2);
  // The import changes the form alone. Reading with an empty default shows that station 2 still
  // has nothing stored.
  EXPECT_EQ(fLibrary.Access()->GetStationConfigValue("2", "AdvertisingConfig", ""), "") << "stored only on Apply";
  ASSERT_TRUE(admin.Apply());
  TDBAdvertisingConfig second(fLibrary.fInstance, fLibrary.Access()->GetStationConfigValue("2", "AdvertisingConfig", ""));
  EXPECT_EQ(second.Blocks[1].Name, "Half past");
  // A file that is not JSON says why and changes nothing.
  SaveBytesToFileAtomic(file, "{ not json");
  EXPECT_FALSE(admin.ImportFrom(file, error));
  EXPECT_FALSE(error.empty());
  // The two blocks from the good import are still in the form after the failed one.
  EXPECT_EQ(admin.BlockList()->count(), 2);
}

}  // namespace
}  // namespace skarvel
