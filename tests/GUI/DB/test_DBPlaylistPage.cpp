// The database manager's "Playlist" page and its hour list on an SQLite
// database with library items and stored hours: choosing hours (rounding,
// day change, the save question), saving over someone else's save, the
// list's menu and its commands read back from the database, playlist files
// written and read, and the calendar's choice opening in the page.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>
#include <QHeaderView>

#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "DB/DBPlaylistEditCycle.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Templates/DBSelectTemplatesForm.h"
#include "GUI/Item/AttributeEditor.h"
#include "DB/DBTemplateItems.h"
#include "Instance/core/Modules.h"
#include "Instance/services/NetworkMessages.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "support/ModuleDoubles.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Item/SmallDialogs.h"
#include "Playlist/ItemTools.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/ToolServices.h"
#include "support/DialogDoubles.h"
#include "modules/BassAudio/TranscoderTestSupport.h"

namespace skarvel::test {
namespace {

// Seconds and the part after them are fixed at zero, so the result falls on a whole minute.
// Callers must pass a real calendar date, since the success of TryEncodeDateTime is not handed on.
TDateTime PageSlot(int iYear, int iMonth, int iDay, int iHour, int iMinute = 0) {
  TDateTime value = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, iHour, iMinute, 0, 0}, value);
  return value;
}

// Midnight at the start of Monday, 2 March 2026. A TDateTime counts in days, so cDay + 10 * cHour
// is 10:00 of that day and cDay + 1 is the next midnight. The calendar test relies on the weekday:
// it picks the Monday column.
const TDateTime cDay = PageSlot(2026, 3, 2, 0);
// One twenty-fourth has no exact binary form, so a slot reached by adding hours can differ in its
// last bits from one that was decoded or rounded. Compare slots with SameSlot, not with ==.
constexpr double cHour = 1.0 / 24;

// Two times are the same slot when they lie less than a second apart, a second being 1/86400 of a
// day. That absorbs rounding in sums such as cDay + 23 * cHour, yet still tells neighbouring
// minutes apart.
bool SameSlot(TDateTime iA, TDateTime iB) { return std::abs(iA - iB) < 1.0 / 86400; }

// Each test starts with a fresh library, three stored hours and a clock standing at 10:30. A test
// either opens a bare page with Open, which fPage owns, or builds a TDBMainForm and works on the
// page inside it. Select and the page's methods make the changes, StoredTitles reads the outcome
// back from the database, and the dialog doubles answer and record the questions asked on the way.
class PlaylistPage : public DBAccessOnEngine, protected TDBDialogAnswers {
 protected:
  // The order counts: the base class sets up the engine, fAccess is opened on it, the items are
  // inserted, and only then are hours stored, because StoreHour creates its playlist items from
  // the library rows.
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip inside the base SetUp returns from that function only. Without this check the inserts
    // below would run although the test has been skipped.
    if (IsSkipped()) return;
    fAccess = AdminAccess();
    // Every item lasts 180 seconds, which the expected totals build on: four songs make 00:12:00,
    // two make 00:06:00. Item 12 is the only jingle and is in none of the three hours, so tests
    // about item types store an hour of their own with it.
    for (int i = 1; i <= 12; ++i)
      Run("INSERT INTO items (idx, title, artist, type, duration, totalduration, xmltype) VALUES (" +
          std::to_string(i) + ", 'Song " + std::to_string(i) + "', 'Artist " + std::to_string(i) + "', '" +
          (i == 12 ? "Jingle" : "Music") + "', 180, 180, 'Dummy')");
    // Three hours of the day: 10:00 with songs 1-4, 11:00 with 5-8, 23:00 with 9-11.
    StoreHour(cDay + 10 * cHour, {1, 2, 3, 4});
    StoreHour(cDay + 11 * cHour, {5, 6, 7, 8});
    StoreHour(cDay + 23 * cHour, {9, 10, 11});
    // Stands in for the file dialog. Each request is kept in fFileRequests for the test to look
    // at, and the answer is the single name in fFileAnswer. The runner captures this fixture, so
    // TearDown has to take it out again.
    SetFileDialogRunner([this](const TFileDialogRequest& iRequest) {
      fFileRequests.push_back(iRequest);
      TFileDialogAnswer answer;
      // An empty fFileAnswer, which is also its starting value, plays the user cancelling the
      // dialog.
      answer.Accepted = !fFileAnswer.empty();
      if (!answer.Accepted) return answer;
      answer.Files = {fFileAnswer};
      // Names the filter row of the playlist format, as if the user had chosen it. For requests
      // whose filter has no *.skp row, such as the one for scripts, this is whatever FilterRowOf
      // gives when nothing matches, namely 0.
      answer.FilterIndex = FilterRowOf(iRequest.Filter, "*.skp");
      return answer;
    });
  }
  void TearDown() override {
    // Both runners are set from outside the fixture's members and would outlive it. The file
    // dialog runner holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    SetFileDialogRunner(nullptr);
    SetMassEditRunner(nullptr);
    // The page is built on fInstance and fAccess, so it goes first, before the instance's windows
    // are closed. In tests that only use a TDBMainForm the pointer is empty and this does nothing.
    fPage.reset();
    // Progress windows of the runs end with deleteLater: they go while the instance lives.
    CloseInstanceWindows();
  }
  // The 1-based row of the filter whose mask holds iMask.
  static int FilterRowOf(const std::string& iFilter, const std::string& iMask) {
    int row = 0;
    size_t start = 0;
    // The filter is a list of caption and mask pairs divided by bars. For "Playlists|*.skp|All
    // files|*.*" the parts are numbered 0 to 3, the masks are parts 1 and 3, and looking for
    // "*.skp" gives row 1. The test with <= lets an empty part after a last bar be looked at too,
    // and the loop still ends, as no further bar is found.
    for (int part = 0; start <= iFilter.size(); ++part) {
      const size_t bar = iFilter.find('|', start);
      const std::string text = iFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      // Only the odd parts are masks. Captions often repeat the mask in brackets, so searching
      // them as well could match at the wrong place.
      if (part % 2 == 1) {
        ++row;
        if (text.find(iMask) != std::string::npos) return row;
      }
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // No mask holds the text. Rows count from 1, so 0 cannot be mistaken for a row.
    return 0;
  }
  // The formats are registered in a registry of their own first, then the exporter and importer
  // classes are handed to the instance's factory. Tests that export or import must call this
  // before they do so.
  void RegisterPlaylistFiles() {
    TFactoryRegistry formats;
    RegisterOwnPlaylistFormats(formats);
    for (const TGUID& guid : {IPlaylistExporter::IID, PLAYLIST_IMPORTER_GUID})
      for (const auto& c : formats.GetClasses(guid)) fInstance.GetFactory().RegisterClass(guid, c, 0);
  }
  void StoreHour(TDateTime iSlot, const std::vector<int>& iItems, const std::string& iStation = "1",
                 int iSubPlaylist = 0) {
    // Saves straight through fAccess, without a page or an edit cycle. Storing a slot that already
    // has an hour replaces its content, which tests use to put a jingle into 10:00 before they
    // open the page.
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    for (int id : iItems) list->Add(fAccess->CreatePlaylistItem(std::to_string(id), false));
    fAccess->SavePlaylist(iStation, iSlot, iSubPlaylist, list);
  }
  // Reads the hour anew from the database, so it shows what was really saved and not what a page
  // holds. It looks only at station 1 and sub-playlist 0. If no playlist comes back, the result is
  // an empty list.
  std::vector<std::string> StoredTitles(TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    IPlaylistPtr list = fAccess->GetPlaylist(iSlot, "1", 0, version);
    std::vector<std::string> titles;
    for (int i = 0; list && i < list->GetCount(); ++i) titles.push_back(list->GetItem(i)->GetTitle());
    return titles;
  }
  std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }
  // Opens a page for station 1 on the hour the clock gives. The new page is built before the
  // assignment destroys the old one, so a test that opens a second page resets fPage first if the
  // two must not exist together. References to the earlier page are then no longer valid.
  TDBPlaylistPage& Open(bool iMayEdit = true) {
    fPage = std::make_unique<TDBPlaylistPage>(fInstance, fAccess, "1", iMayEdit);
    fPage->show();
    return *fPage;
  }
  // Selects the view's top-level rows of these item indexes (and focuses the first).
  void Select(const std::vector<int>& iRows, TDBPlaylistPage* iPage = nullptr) {
    // Pages inside a TDBMainForm are not held by fPage, which is empty in those tests, so they
    // have to be passed in.
    TDBPlaylistPage& page = iPage ? *iPage : *fPage;
    TDBMainTextPlaylistTreeView& view = *page.View();
    // The rows follow the list's messages.
    ASSERT_TRUE(WaitForGUI([&] {
      // Sync is called on every round of the wait, until the top-level rows match the playlist's
      // item count. Indexes taken earlier could be invalid or name another item. A failed
      // assertion here leaves only this helper, and the test itself goes on.
      view.Rows().Sync();
      return view.model()->rowCount() == page.Content()->GetCount();
    }));
    // The rows are then added one by one with Select, which keeps those already chosen. Rows
    // extends each to all columns, so the view sees whole rows and not single cells.
    view.selectionModel()->clearSelection();
    for (int row : iRows) {
      const QModelIndex index = view.model()->index(row, 0);
      view.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the focus without touching the selection just made. With an empty iRows the
    // focus stays where it was, so Select({}) means nothing selected, not nothing focused.
    if (!iRows.empty()) view.selectionModel()->setCurrentIndex(view.model()->index(iRows.front(), 0), QItemSelectionModel::NoUpdate);
  }

  // Members are destroyed from the last to the first, so fPage goes before the clock, the access
  // and these dialog doubles that it may still use. Keep new members in an order that holds to
  // this.
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TDatabaseList> fDatabases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  // The clock stands at 10:30 and moves only when a test calls Advance. The hour begun is
  // therefore 10:00, a save is stamped 10:30:00, and nothing that waits on this clock happens by
  // itself. It is declared before fClock, which is built from it.
  std::shared_ptr<TVirtualClock> fVirtualClock = std::make_shared<TVirtualClock>(cDay + 10.5 * cHour);
  TClockScope fClock{fVirtualClock};
  std::unique_ptr<TDBPlaylistPage> fPage;
  std::vector<TFileDialogRequest> fFileRequests;
  std::string fFileAnswer;
};

TEST_P(PlaylistPage, OpensOnTheCurrentHourAndRoundsTheChosenTimeToTheNearestHour) {
  // Opening takes the hour already begun, so 10:30 gives 10:00. LoadSlot with a given time goes to
  // the nearest hour instead: 10:40 lands on 11:00 and 10:20 on 10:00.
  TDBPlaylistPage& page = Open();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 10 * cHour));
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4"}));
  EXPECT_EQ(page.HourList()->currentIndex(), 10);
  EXPECT_TRUE(page.HourButton(10)->isChecked());
  EXPECT_EQ(page.StatusText(), "4 items, total 00:12:00");

  struct TCase {
    TDateTime Asked;
    TDateTime Loaded;
  } cases[] = {{cDay + 10 * cHour + 40.0 / 1440, cDay + 11 * cHour}, {cDay + 10 * cHour + 20.0 / 1440, cDay + 10 * cHour}};
  // The order gives each case a real change of hour: the first goes from 10:00 to 11:00 and the
  // second back to 10:00. That also leaves 10:00 shown for the check below, where asking for it
  // again returns false.
  for (const TCase& c : cases) {
    page.LoadSlot(0, false, c.Asked);
    EXPECT_TRUE(SameSlot(page.Slot(), c.Loaded));
  }
  // The hour shown again is not loaded again.
  EXPECT_FALSE(page.LoadSlot(0, false, cDay + 10 * cHour));
  // The hour was changed several times here, but its content never was, so the save question had
  // no reason to come up.
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

TEST_P(PlaylistPage, AMarkerColumnShownShowsItsCaptionAndAPositionWhole) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView* view = page.View();
  QHeaderView* header = view->header();
  // A negative position in minutes and seconds serves as the sample of a wide value. The column
  // must be wider than this text, not just equal to it.
  const int position = view->fontMetrics().horizontalAdvance(QStringLiteral("-03:27"));
  // Makes sure there is at least one marker column. Without it the loop could run zero times and
  // the test would pass having checked nothing.
  ASSERT_LT(view->FirstMarkerColumn(), view->FirstAttributeColumn());
  for (int column = view->FirstMarkerColumn(); column < view->FirstAttributeColumn(); ++column) {
    // A hidden section has a width and a size hint of 0 in Qt, so the column must be shown before
    // either is measured.
    view->setColumnHidden(column, false);
    const std::string caption = view->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    EXPECT_FALSE(caption.empty()) << column;
    EXPECT_GE(view->columnWidth(column), header->sectionSizeHint(column)) << caption;
    EXPECT_GT(view->columnWidth(column), position) << caption;
  }
}

TEST_P(PlaylistPage, NextAfterElevenAtNightLoadsMidnightOfTheNextDay) {
  TDBPlaylistPage& page = Open();
  // 23:00 plus one hour is cDay + 1, which is 00:00 on 3 March. The slot, the date picker and the
  // hour list each have to cross the day together, and Previous has to bring them back the same
  // way.
  page.LoadSlot(0, false, cDay + 23 * cHour);
  EXPECT_EQ(Titles(page.Content()).size(), 3u);
  page.Next();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 1));
  EXPECT_EQ(page.DatePicker()->date(), QDate(2026, 3, 3));
  EXPECT_EQ(page.HourList()->currentIndex(), 0);
  // Nothing is stored at midnight. The page then holds an empty playlist, not a null one, so
  // Content() can be used straight away.
  EXPECT_EQ(page.Content()->GetCount(), 0);
  page.Previous();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 23 * cHour));
  EXPECT_EQ(page.DatePicker()->date(), QDate(2026, 3, 2));
}

TEST_P(PlaylistPage, TheSaveQuestionGuardsEveryChangeOfHour) {
  TDBPlaylistPage& page = Open();
  // One song goes from 10:00, which leaves three and makes the hour changed. Each of the three
  // moves below then meets a changed hour and a different answer: Cancel, No and Yes.
  Select({0});
  page.View()->DeleteSelection();
  ASSERT_TRUE(page.Changed());
  // The button follows the change by way of the event loop, so its state is waited for and not
  // read at once.
  EXPECT_TRUE(WaitForGUI([&] { return page.SaveAction()->isEnabled(); }));

  // Cancel keeps the changed hour, and the refused hour button jumps back.
  fDialogs->MessageBoxAnswers = {mrCancel};
  page.HourButton(11)->click();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 10 * cHour));
  // The click had already checked button 11. After Cancel the buttons must again show the hour
  // that is really loaded.
  EXPECT_TRUE(page.HourButton(10)->isChecked());
  EXPECT_EQ(page.Content()->GetCount(), 3);
  ASSERT_EQ(fDialogs->MessageTexts().size(), 1u);
  EXPECT_EQ(fDialogs->MessageTexts()[0], "Playlist has been modified. Save it?");

  // No drops the change; Yes saves it first.
  fDialogs->MessageBoxAnswers = {mrNo};
  page.Next();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 11 * cHour));
  // After No the database still holds all four songs, though the page had shown three.
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour).size(), 4u);
  // Row 1 of the 11:00 hour is "Song 6". The deletion makes this hour changed too, so that going
  // back has something to save.
  Select({1});
  page.View()->DeleteSelection();
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 5", "Song 7", "Song 8"}));
  fDialogs->MessageBoxAnswers = {mrYes};
  page.Previous();
  EXPECT_TRUE(SameSlot(page.Slot(), cDay + 10 * cHour));
  EXPECT_EQ(StoredTitles(cDay + 11 * cHour), (std::vector<std::string>{"Song 5", "Song 7", "Song 8"}));
  // One question for each of the three moves, Cancel, No and Yes. None was asked twice and none
  // was left out.
  EXPECT_EQ(fDialogs->MessageTexts().size(), 3u);
  EXPECT_FALSE(page.Changed());
  EXPECT_FALSE(page.SaveAction()->isEnabled());
}

TEST_P(PlaylistPage, SavingMergesAnotherUsersChangeOfOtherItemsWithoutAsking) {
  TDBPlaylistPage& page = Open();
  // Someone else drops song 4 of the hour and saves.
  TDBPlaylistEditCycle other(fInstance, fAccess, "1");
  // This cycle loads its own copy of the hour from the same stored version as the page. What it
  // changes and saves reaches the database but not the page's content.
  other.Load(cDay + 10 * cHour, 0);
  {
    IPlaylistPtr content = other.GetContent();
    // The update scope brackets the edit and is ended before the hour is saved.
    TUpdateScope update(*content);
    content->Delete(3);
    update.End();
  }
  other.Save();
  // Here song 1 goes.
  Select({0});
  page.View()->DeleteSelection();
  // Both sides started from songs 1 to 4. The other user stored 1, 2, 3 and the page holds 2, 3,
  // 4. Neither touched what the other removed, so both deletions are kept and songs 2 and 3 are
  // left.
  ASSERT_TRUE(page.SavePlaylist());
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour), (std::vector<std::string>{"Song 2", "Song 3"}));
  EXPECT_TRUE(fDialogs->CommandLinks.empty());
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// Someone else's save of the shown hour, told over the network, comes into
// the page at once beside the user's unsaved change; a notice of the version
// loaded, or of another hour, changes nothing.
TEST_P(PlaylistPage, AnotherUsersSaveOfTheShownHourIsMergedAsItIsAnnounced) {
  TDBPlaylistPage& page = Open();
  Select({0});
  page.View()->DeleteSelection();
  // Builds the message as another program would announce its save: the database, the hour in ISO
  // form, the sub-playlist and the version now stored. Passing the slot and the version separately
  // lets the test pair them as it likes.
  auto notice = [&](TDateTime iSlot, const TDBPlaylistVersionInfo& iVersion) {
    auto data = CreatePersistentObject();
    data->SetString("Database", fAccess->GetDatabaseID());
    data->SetString("Slot", DateTimeToISO8601(iSlot, false, false));
    data->SetNumber("SubPlaylist", 0);
    data->SetValue("VersionInfo", iVersion.Save());
    return TMessageRec::Create(1, MSG_NETWORKMSG, MakeVariantArray({std::string("DB_PLAYLIST_CHANGE"), std::string()}),
                               data);
  };
  // The page already has this very version, so there is nothing to fetch and the notice is turned
  // down with false.
  EXPECT_FALSE(page.PlaylistChangedElsewhere(notice(cDay + 10 * cHour, page.Cycle().GetVersionInfo())));
  TDBPlaylistEditCycle other(fInstance, fAccess, "1");
  other.Load(cDay + 10 * cHour, 0);
  {
    IPlaylistPtr content = other.GetContent();
    TUpdateScope update(*content);
    content->Delete(3);
    update.End();
  }
  other.Save();
  // The new version is already stored for 10:00, but this notice speaks of 11:00. The page must go
  // by the slot, so its three songs stay, "Song 4" among them.
  EXPECT_FALSE(page.PlaylistChangedElsewhere(notice(cDay + 11 * cHour, other.GetVersionInfo())));
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 2", "Song 3", "Song 4"}));
  // Now slot and version both concern the page. Its unsaved deletion of "Song 1" and the stored
  // deletion of "Song 4" are put together, which leaves songs 2 and 3.
  ASSERT_TRUE(page.PlaylistChangedElsewhere(notice(cDay + 10 * cHour, other.GetVersionInfo())));
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 2", "Song 3"}));
  EXPECT_EQ(page.Cycle().GetVersionInfo().Version, other.GetVersionInfo().Version);
  EXPECT_TRUE(page.Changed()) << "the merge is the user's to save";
  // The merge happens in the page only. The database still has what the other user saved, with
  // "Song 1" in it, until SavePlaylist is called here.
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour), (std::vector<std::string>{"Song 1", "Song 2", "Song 3"}));
  EXPECT_TRUE(fDialogs->CommandLinks.empty());
}

TEST_P(PlaylistPage, BelowTheDJTheHourIsShownButNotChanged) {
  TDBPlaylistPage& page = Open(false);
  EXPECT_TRUE(page.View()->ReadOnly());
  Select({0});
  // These commands are called directly, past any menu or button. The view itself has to refuse
  // them, and the page refuses the save, so greyed-out controls are not the only guard.
  page.View()->DeleteSelection();
  page.View()->SetSelectionState(pisSkipped);
  EXPECT_EQ(page.Content()->GetCount(), 4);
  EXPECT_FALSE(page.Changed());
  EXPECT_FALSE(page.SaveAction()->isEnabled());
  EXPECT_FALSE(page.SavePlaylist());
}

// Which entries the list's menu shows for a selection.
TEST_P(PlaylistPage, TheMenuShowsWhatTheSelectionAllows) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView& view = *page.View();
  // Prepares the two marks the cases depend on: row 1 counts as played and row 2 as customized.
  // Rows 0 and 3 stay plain.
  page.Content()->GetMetadata(1)->SetState(pisPlayed);
  page.Content()->GetItem(2)->SetCustomized(true);
  // In these cases Skip needs a selected row not yet played, Recycle a played one and Reset a
  // customized one. Properties appears for exactly one row, Mass Edit and Mix Selection for two.
  // Rows 2 and 3 together therefore show Reset because of row 2, and hide Properties.
  struct TCase {
    std::vector<int> Rows;
    bool Skip, Recycle, Reset, Properties, MassEdit, MixSelection;
  } cases[] = {
      {{0}, true, false, false, true, false, false},
      {{1}, false, true, false, true, false, false},
      // Played and unplayed together: both.
      {{0, 1}, true, true, false, false, true, true},
      {{2, 3}, true, false, true, false, true, true},
      {{}, false, false, false, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.Rows.size() << (c.Rows.empty() ? -1 : c.Rows.front()));
    Select(c.Rows);
    view.UpdatePopupMenu();
    EXPECT_EQ(view.MenuAction("Skip")->isVisible(), c.Skip);
    EXPECT_EQ(view.MenuAction("Recycle")->isVisible(), c.Recycle);
    EXPECT_EQ(view.MenuAction("Reset")->isVisible(), c.Reset);
    EXPECT_EQ(view.MenuAction("Customize Properties...")->isVisible(), c.Properties);
    EXPECT_EQ(view.MenuAction("Mass Edit")->isVisible(), c.MassEdit);
    // This entry is not in the top-level list checked below, and its enabled state is tested, not
    // its visibility.
    EXPECT_EQ(view.MenuAction("Mix Selection")->isEnabled(), c.MixSelection);
    EXPECT_EQ(view.MenuAction("Create Container")->isVisible(), !c.Rows.empty());
  }
  // The entries in the menu's order.
  std::vector<std::string> captions;
  // actions() returns hidden entries as well. The last case selected nothing and hid several of
  // them, yet the whole menu is compared here.
  for (QAction* action : view.MainPopupMenu()->actions())
    if (!action->isSeparator()) captions.push_back(action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Mix Editor (this and previous)", "Mix Editor (selection)",
                                                "Mix Editor (this and next)", "Auto Mix", "Create Hook Container",
                                                "Mixdown selection", "Create Container", "Skip", "Skip to here",
                                                "Recycle", "Delete", "Auto Float", "Reset",
                                                "Check playlist for errors", "Customize Properties...", "Mass Edit"}));
}

TEST_P(PlaylistPage, SkipRecycleAndSkipToHereAreStoredWithTheHour) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView& view = *page.View();
  // Songs 1 and 2 are skipped, then song 2 is set back to normal. With the focus on song 4,
  // SkipToHere skips songs 2 and 3 and leaves the focused one alone, which gives skipped, skipped,
  // skipped, normal.
  Select({0, 1});
  view.SetSelectionState(pisSkipped);
  Select({1});
  view.SetSelectionState(pisNormal);
  Select({3});
  view.SkipToHere();  // skips what is still to play above: song 2 and 3 (song 1 is skipped already)
  ASSERT_TRUE(page.SavePlaylist());
  TDBPlaylistVersionInfo version;
  // The states are read from a newly loaded playlist, so they must have gone through the database
  // and are not just what the view remembers.
  IPlaylistPtr stored = fAccess->GetPlaylist(cDay + 10 * cHour, "1", 0, version);
  ASSERT_EQ(stored->GetCount(), 4);
  const TPlaylistItemState expected[] = {pisSkipped, pisSkipped, pisSkipped, pisNormal};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stored->GetMetadata(i)->GetState(), expected[i]) << i;
}

TEST_P(PlaylistPage, ResetBringsBackTheLibraryVersionOfCustomizedItemsOnly) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView& view = *page.View();
  IPlaylistPtr content = page.Content();
  // A changed item of this library, a changed foreign one and an unchanged one.
  content->GetItem(0)->SetTitle("Edited here");
  content->GetItem(0)->SetCustomized(true);
  content->GetItem(1)->SetTitle("Foreign");
  content->GetItem(1)->SetDatabase("another-database");
  content->GetItem(1)->SetCustomized(true);
  content->GetItem(2)->SetTitle("Not marked");
  // Only song 1 meets both conditions, being marked customized and coming from this database. The
  // second item belongs to another database and the third is not marked, so both keep their
  // changed titles.
  Select({0, 1, 2});
  view.ResetSelection();
  EXPECT_EQ(Titles(content), (std::vector<std::string>{"Song 1", "Foreign", "Not marked", "Song 4"}));
  EXPECT_FALSE(content->GetItem(0)->GetCustomized());
  EXPECT_TRUE(content->GetItem(1)->GetCustomized());
  // Without customized items in the selection nothing changes.
  const std::string hash = content->GetHash(0);
  Select({3});
  view.ResetSelection();
  EXPECT_EQ(content->GetHash(0), hash);
}

TEST_P(PlaylistPage, ContainersOfTheSelectionAndItemsDroppedIntoThemAreCustomized) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView& view = *page.View();
  IPlaylistPtr content = page.Content();
  Select({1, 2});
  view.CreateContainer(false);
  // The container is put before the first selected song and the songs themselves stay: "Song 1",
  // the container, "Song 2", "Song 3", "Song 4". That makes five and not three. The container
  // starts out unmarked, so a later mark can only come from the insertion.
  ASSERT_EQ(content->GetCount(), 5);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(content->GetItem(1));
  ASSERT_TRUE(container);
  EXPECT_EQ(Titles(container->GetPlaylist()), (std::vector<std::string>{"Song 2", "Song 3"}));
  EXPECT_FALSE(container->GetCustomized());
  // Items put into the container mark it; items at the top mark nothing.
  IPlaylistPtr more = fInstance.GetFactory().CreatePlaylist();
  more->Add(fAccess->CreatePlaylistItem("7", false));
  view.InsertItems(container->GetPlaylist(), 0, Qt::NoModifier, more);
  EXPECT_TRUE(container->GetCustomized());
  IPlaylistPtr top = fInstance.GetFactory().CreatePlaylist();
  top->Add(fAccess->CreatePlaylistItem("8", false));
  view.InsertItems(content, 0, Qt::NoModifier, top);
  EXPECT_FALSE(content->GetItem(0)->GetCustomized());
  // The five entries from before plus the one inserted at the top. The item that went into the
  // container does not count here.
  EXPECT_EQ(content->GetCount(), 6);
}

TEST_P(PlaylistPage, DeletingAListedItemTypeAsksFirst) {
  // Written before the page is opened, so that the view finds the list of types when it needs it.
  // The blank after the comma must not keep the types from being recognised.
  fInstance.GetConfig()->WriteString("gui", "DBMainPlaylist", "DeleteConfirmationItemTypes", "Jingle, News");
  StoreHour(cDay + 10 * cHour, {1, 12, 2});
  TDBPlaylistPage& page = Open();
  EXPECT_TRUE(page.View()->DeleteConfirmationItemTypes().Contains(pitJingle));
  // A song goes without a question; the jingle asks, and No keeps it.
  Select({0});
  page.View()->DeleteSelection();
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  // Two answers are laid ready, one for each attempt to delete the jingle. The first leaves it in
  // row 0, so the same row is selected again for the second.
  fDialogs->MessageBoxAnswers = {mrNo, mrYes};
  Select({0});
  page.View()->DeleteSelection();
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 12", "Song 2"}));
  Select({0});
  page.View()->DeleteSelection();
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 2"}));
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 2u);
}

// The toolbar's "Insert" offers the item classes playlists take; a new item
// opens in the item dialog on its first page and goes where the view
// inserts (before the focused row) on OK only. "Delete" takes the selection.
TEST_P(PlaylistPage, TheToolbarInsertsNewItemsWhereTheViewInsertsAndDeletesTheSelection) {
  {
    // Two interfaces are copied to the factory, since playlists take items registered under
    // either. The "Insert" menu is compared below with the classes registered for
    // IAddablePlaylistItem.
    TFactoryRegistry items;
    RegisterPlaylistItemClasses(items);
    for (const TGUID& kind : {IAddablePlaylistItem::IID, IMultiPlaylist::IID})
      for (const auto& c : items.GetClasses(kind)) fInstance.GetFactory().RegisterClass(kind, c, 0);
    // The item dialog's pages, as the program's GUI module gives them.
    TModuleDescription pages;
    DescribeItemPages(pages);
    DescribeItemKindPages(pages);
    for (const auto& c : pages.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  std::vector<std::pair<std::string, std::string>> classes;  // ID, caption
  for (const auto& c : fInstance.GetFactory().GetClasses(IAddablePlaylistItem::IID))
    classes.emplace_back(c->GetClassID(), c->GetClassDescription());
  ASSERT_GE(classes.size(), 2u);
  // The IDs are found by creating one object of each class and looking at its type, so the test
  // does not depend on how the classes are named or ordered. The first stream class is taken.
  std::string silence, stream;
  for (const auto& [id, caption] : classes) {
    auto item = fInstance.GetFactory().CreateObjectByClassID(IAddablePlaylistItem::IID, id);
    if (std::dynamic_pointer_cast<IStreamPlaylistItem>(item) && stream.empty()) stream = id;
    if (std::dynamic_pointer_cast<TSilencePlaylistItem>(item)) silence = id;
  }
  ASSERT_FALSE(silence.empty());
  ASSERT_FALSE(stream.empty());

  TDBPlaylistPage& page = Open();
  std::vector<std::pair<std::string, std::string>> offered;
  // Each menu entry carries the class ID as its data and the description as its text. Comparing
  // the pairs also checks that the menu keeps the factory's order.
  for (QAction* entry : page.InsertButton()->menu()->actions())
    offered.emplace_back(entry->data().toString().toStdString(), entry->text().toStdString());
  EXPECT_EQ(offered, classes);
  EXPECT_TRUE(page.InsertButton()->isEnabled());
  EXPECT_TRUE(page.DeleteAction()->isEnabled());

  Select({2});  // "Song 3"
  int shown = 0;
  bool answerOK = false;
  // Answers every dialog this scope catches and counts the item dialogs. While answerOK is false
  // they are rejected. Once it is true the real OK button is clicked, so the dialog's own handling
  // of OK runs and its own result is returned.
  TDBDialogRunnerScope runner([&](QDialog& iDialog) {
    auto* dialog = dynamic_cast<TEditPlaylistItemForm*>(&iDialog);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return static_cast<int>(QDialog::Rejected);
    ++shown;
    EXPECT_TRUE(dialog->IsNew());
    const auto pages = dialog->VisiblePages();
    EXPECT_TRUE(!pages.empty() && dialog->ActivePage() == pages.front()) << "a new item opens on the first page";
    if (!answerOK) return static_cast<int>(QDialog::Rejected);
    dialog->OKButton()->click();
    return dialog->result();
  });
  EXPECT_FALSE(page.InsertNewItem(silence)) << "cancelled in its dialog";
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(page.Content()->GetCount(), 4);
  EXPECT_FALSE(page.Changed());

  // A stream asks for its address first; cancelled there, no dialog opens.
  SetInputQueryHistoryRunner([](TInputQueryHistoryForm&) { return static_cast<int>(QDialog::Rejected); });
  EXPECT_FALSE(page.InsertNewItem(stream));
  SetInputQueryHistoryRunner(nullptr);
  EXPECT_EQ(shown, 1);

  answerOK = true;
  ASSERT_TRUE(page.InsertNewItem(silence));
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(page.Content()->GetCount(), 5);
  // The focus is on "Song 3" in row 2, so the silence takes index 2 and pushes the song to index
  // 3.
  const IPlaylistItemPtr added = page.Content()->GetItem(2);
  EXPECT_NE(std::dynamic_pointer_cast<TSilencePlaylistItem>(added), nullptr) << "before the focused song";
  EXPECT_EQ(page.Content()->GetItem(3)->GetTitle(), "Song 3");
  // The item is looked up through the view's current row, which shows that the focus moved to the
  // new item and not merely stayed on the same row number by chance.
  EXPECT_EQ(page.View()->ItemAt(page.View()->currentIndex().row()), added)
      << "the new row is focused: " << page.View()->currentIndex().row();
  EXPECT_TRUE(page.Changed());
  EXPECT_TRUE(page.SaveAction()->isEnabled());

  // The hour is now songs 1 and 2, the silence, songs 3 and 4. Without the first it has four
  // entries, and the silence is stored at index 1, between "Song 2" and "Song 3".
  Select({0});
  page.DeleteAction()->trigger();
  EXPECT_EQ(page.Content()->GetCount(), 4);
  EXPECT_EQ(page.Content()->GetItem(0)->GetTitle(), "Song 2");
  ASSERT_TRUE(page.SavePlaylist());
  const std::vector<std::string> stored = StoredTitles(cDay + 10 * cHour);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0], "Song 2");
  EXPECT_EQ(stored[1], added->GetTitle());
  EXPECT_EQ(stored[2], "Song 3");

  // Below the DJ neither is offered, and nothing is inserted.
  fPage.reset();
  TDBPlaylistPage& readOnly = Open(false);
  EXPECT_FALSE(readOnly.InsertButton()->isEnabled());
  EXPECT_FALSE(readOnly.DeleteAction()->isEnabled());
  // The refusal comes before any dialog, which is why the count stays at 2.
  EXPECT_FALSE(readOnly.InsertNewItem(silence));
  EXPECT_EQ(shown, 2);
}

TEST_P(PlaylistPage, MassEditWritesTheSelectionBackAndMarksItCustomized) {
  TDBPlaylistPage& page = Open();
  // Typing the artist alone is not enough: the field's own apply button has to be pressed before
  // the form is accepted. TearDown removes this runner.
  SetMassEditRunner([](TMassEditItemForm& ioForm) {
    ioForm.ArtistEdit()->setText("Everyone");
    QTest::mouseClick(ioForm.Button("ApplyArtist"), Qt::LeftButton);
    return static_cast<int>(QDialog::Accepted);
  });
  Select({1, 2});
  page.View()->MassEdit();
  IPlaylistPtr content = page.Content();
  EXPECT_EQ(content->GetItem(1)->GetArtist(), "Everyone");
  EXPECT_EQ(content->GetItem(2)->GetArtist(), "Everyone");
  EXPECT_TRUE(content->GetItem(1)->GetCustomized());
  // The row above the selection shows that the edit stayed within the selected rows, in its value
  // as well as in its mark.
  EXPECT_EQ(content->GetItem(0)->GetArtist(), "Artist 1");
  EXPECT_FALSE(content->GetItem(0)->GetCustomized());
}

TEST_P(PlaylistPage, ExportsTheHourToAFileAndImportsAFileIntoAnotherHour) {
  RegisterPlaylistFiles();
  TDBPlaylistPage& page = Open();
  const std::string file = (std::filesystem::path(fInstance.GetRootFolder()) / "hour.skp").string();
  // The same name serves both dialogs, so the file written by the export is the one the import
  // reads.
  fFileAnswer = file;
  ASSERT_TRUE(page.ExportThisPlaylist());
  ASSERT_EQ(fFileRequests.size(), 1u);
  EXPECT_EQ(fFileRequests[0].Title, "Save playlist");
  // The proposed name is made from the hour shown: the date, then the hour, so 10:00 on 2 March
  // 2026 gives 2026-03-02-10.
  EXPECT_EQ(fFileRequests[0].DefaultName, "2026-03-02-10");
  ASSERT_TRUE(std::filesystem::exists(file));

  // The file goes into 11:00 in place of what it held, for the user to save.
  page.LoadSlot(0, false, cDay + 11 * cHour);
  ASSERT_TRUE(page.ImportSinglePlaylist());
  EXPECT_EQ(fFileRequests.back().Title, "Import Playlist");
  EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4"}));
  // The file was written from 10:00, but the imported content must take the time of the hour it
  // was put into. Keeping the base time of its source would place it an hour too early.
  EXPECT_TRUE(SameSlot(page.Content()->GetBaseTime(), cDay + 11 * cHour));
  EXPECT_TRUE(page.Changed());
  ASSERT_TRUE(page.SavePlaylist());
  EXPECT_EQ(StoredTitles(cDay + 11 * cHour), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4"}));
  // Cancelled dialogs change nothing.
  fFileAnswer.clear();
  EXPECT_FALSE(page.ImportSinglePlaylist());
  EXPECT_FALSE(page.ExportThisPlaylist());
  EXPECT_FALSE(page.Changed());
}

// The main form: the calendar's OK opens the chosen hour in the playlist
// page, and the library panel moves with the page shown.
TEST_P(PlaylistPage, TheCalendarsChoiceOpensInThePlaylistPage) {
  TDBMainForm form(fInstance, fAccess);
  // The form starts on the library tab, number 0. The choice in the calendar therefore also has to
  // bring the playlist tab, number 1, to the front.
  EXPECT_EQ(TDBMainFormPages::Of(form)->Tabs()->currentIndex(), 0);
  Answer({[&](QDialog& ioDialog) {
    auto& calendar = dynamic_cast<TDBSelectPlaylistForm&>(ioDialog);
    // Rows are the hours from 0 to 23 and column 1 is Monday, the weekday of cDay. The clock
    // stands in that week, so the cell means 23:00 on 2 March.
    calendar.Grid()->setCurrentCell(23, 1);  // Monday 23:00
    return static_cast<int>(QDialog::Accepted);
  }});
  form.OpenPlaylistCalendar();
  ASSERT_EQ(TDBMainFormPages::Of(form)->Tabs()->currentIndex(), 1);
  TDBPlaylistPage* page = TDBMainFormPages::Of(form)->PlaylistPage();
  EXPECT_TRUE(SameSlot(page->Slot(), cDay + 23 * cHour));
  EXPECT_EQ(Titles(page->Content()), (std::vector<std::string>{"Song 9", "Song 10", "Song 11"}));
  EXPECT_TRUE(page->isAncestorOf(page->View()));
  // There is a single item list, and it is moved into whichever tab is shown. Its ancestor is
  // checked on both tabs, since code that keeps a pointer to its former parent would be wrong
  // after a switch.
  EXPECT_TRUE(TDBMainFormPages::Of(form)->Tabs()->widget(1)->isAncestorOf(form.ItemList()));
  TDBMainFormPages::Of(form)->ShowLibraryPage();
  EXPECT_TRUE(TDBMainFormPages::Of(form)->Tabs()->widget(0)->isAncestorOf(form.ItemList()));
  EXPECT_TRUE(fUnexpected.empty());
}

// "Mix Editor" and the view's mix-editor entries open the form's one mix
// editor, which marks what it changes as customized: on the selection, or
// on the focused item with the one before or after it; it goes with the form.
TEST_P(PlaylistPage, TheMixEditorOpensOnceForTheFormOnTheSelectionOrTheFocusedPair) {
  // Held by a pointer so that the test can destroy the form itself at the end and see the editor
  // go with it.
  auto form = std::make_unique<TDBMainForm>(fInstance, fAccess);
  TDBMainFormPages::Of(*form)->ShowPlaylistPage();
  TDBPlaylistPage* page = TDBMainFormPages::Of(*form)->PlaylistPage();
  // The editor takes the items it can cue: the hour of four audio files.
  {
    IPlaylistPtr content = page->Content();
    TUpdateScope update(*content);
    content->Clear();
    for (int i = 1; i <= 4; ++i) {
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      // Real one-second tone files are made, because the library items of type Dummy would give
      // the editor no audio to work on.
      item->SetFilename(test::MakeToneFile(fInstance.GetRootFolder() + "tones/" + std::to_string(i) + ".wav", 1.0));
      item->SetTitle("Song " + std::to_string(i));
      item->SetDuration(1.0);
      content->Add(item);
    }
    update.End();
  }
  EXPECT_TRUE(page->MixEditorAction()->isVisible());
  // The editor is created when it is first asked for, so there is none yet.
  EXPECT_EQ(form->MixEditor(), nullptr);
  // Each case gives the selected rows, the way the editor is opened and the titles it should then
  // hold. MixEditor(1) takes the focused item and the next, so row 2 gives songs 3 and 4.
  // MixEditor(-1) takes the one before as well, so row 1 gives songs 1 and 2.
  struct TCase {
    const char* Name;
    std::vector<int> Rows;
    std::function<void()> Open;
    std::vector<std::string> Titles;
  } cases[] = {
      {"button on the selection", {1, 2}, [&] { page->MixEditorAction()->trigger(); }, {"Song 2", "Song 3"}},
      {"this and next", {2}, [&] { page->View()->MixEditor(1); }, {"Song 3", "Song 4"}},
      {"this and previous", {1}, [&] { page->View()->MixEditor(-1); }, {"Song 1", "Song 2"}},
  };
  // A QPointer becomes null when its object is destroyed. It serves twice: to see that later cases
  // reuse the first editor, and to see at the end that the editor did not outlive the form.
  QPointer<TMixEditorForm> first;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(c.Rows, page);
    c.Open();
    TMixEditorForm* editor = form->MixEditor();
    ASSERT_NE(editor, nullptr);
    if (!first) first = editor;
    EXPECT_EQ(editor, first.data()) << "one editor for the form";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->SetCustomizedFlag);
    EXPECT_EQ(Titles(editor->GetPlaylist()), c.Titles);
  }
  // Nothing selected: the editor comes up with what it had.
  Select({}, page);
  // Row 1 still has the focus but nothing is selected, and the button goes by the selection. The
  // editor keeps the pair of the last case, songs 1 and 2.
  page->MixEditorAction()->trigger();
  EXPECT_EQ(Titles(first->GetPlaylist()), (std::vector<std::string>{"Song 1", "Song 2"}));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  form.reset();
  EXPECT_TRUE(first.isNull());
}

// Generating the shown hour from templates: the "Generate" menu's template
// entries (the assigned ones in bold) and "This Playlist..." with "Select
// Templates"; the hour changes in the page only, until it is saved.
TEST_P(PlaylistPage, GeneratesTheShownHourFromTemplatesOfTheMenuOrTheDialog) {
  TModuleDescription d;
  DescribeDBTemplateItemClasses(d);
  for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  // The folder holds the eleven songs and not the jingle, so whatever a template draws from it is
  // music of 180 seconds.
  Run("INSERT INTO folders (idx, name) VALUES (1, 'Music')");
  for (int i = 1; i <= 11; ++i) Run("INSERT INTO item_folders (item, folder) VALUES (" + std::to_string(i) + ", 1)");
  // Posts a template for station 1 as a client would and returns the ID the database gave it. The
  // assignment below needs that ID.
  auto store = [&](const std::string& iKind, const std::string& iJSON) {
    return fAccess
        ->ProcessRequestForStation("POST", "/templates/" + iKind + "/items", "1", nullptr, JSONToPersistentStorage(iJSON))
        ->AsObject()
        ->FindString("ID", "");
  };
  const std::string full = store("hour", R"({"Name":"Full Hour","Items":[{"Class":"RandomFill","Folder":"1","Infinite":true}]})");
  const std::string two = store("hour", R"({"Name":"Two Songs","Items":[{"Class":"Random","Folder":"1"},{"Class":"Random","Folder":"1"}]})");
  auto rows = CreatePersistentArray();
  // Fills the whole week, 7 days of 24 hours, with "Full Hour". Whatever hour is shown, this is
  // its assigned template and must be the bold one, while "Two Songs" is assigned nowhere.
  for (int day = 1; day <= 7; ++day)
    for (int hour = 0; hour < 24; ++hour)
      rows->AddObject()->SetString("Condition", "Default")->SetNumber("Day", day)->SetNumber("Hour", hour)->SetString("Template", full);
  fAccess->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", "1", nullptr, rows);

  // The templates menu is the database's choice.
  TDBAccessConfig config;
  config.Options.Include(dboTemplatesMenu);
  // The option belongs to the access object, so a new one replaces fAccess. This has to happen
  // before Open, which hands fAccess to the page.
  fAccess = Access(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), config);
  TDBPlaylistPage& page = Open();
  TDBGeneratorOptions options;
  // A fixed seed makes the random choice of songs repeatable from run to run.
  options.Seed = 11;
  page.SetGeneratorOptions(options);
  page.FillTemplateMenu();
  std::vector<std::pair<std::string, bool>> entries;
  for (QAction* action : page.GenerateMenu()->actions())
    if (!action->isSeparator()) entries.emplace_back(action->text().toStdString(), action->font().bold());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{
                         {"Scheduler", false}, {"This Playlist...", false}, {"Insert Advertising", false},
                         {"Update Advertising", false}, {"Full Hour", true}, {"Two Songs", false}}));
  // "Two Songs" - "No music" - "No transitions".
  QMenu* hour = nullptr;
  for (QAction* action : page.GenerateMenu()->actions())
    if (action->text() == "Two Songs") hour = action->menu();
  ASSERT_TRUE(hour);
  QMenu* noMusic = hour->actions().value(0)->menu();
  ASSERT_TRUE(noMusic);
  EXPECT_EQ(hour->actions().value(0)->text().toStdString(), "No music");
  EXPECT_TRUE(hour->actions().value(0)->font().bold());
  QAction* noTransitions = noMusic->actions().value(0);
  ASSERT_TRUE(noTransitions);
  EXPECT_EQ(noTransitions->text().toStdString(), "No transitions");
  noTransitions->trigger();
  // Two Random lines in the template give two items, which replace the four songs in the page.
  EXPECT_EQ(page.Content()->GetCount(), 2);
  EXPECT_TRUE(SameSlot(page.Content()->GetBaseTime(), cDay + 10 * cHour));
  EXPECT_TRUE(page.Changed());
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour).size(), 4u) << "nothing is stored before Save";

  // "This Playlist...": the assigned template comes first; OK generates a full hour.
  fDialogs->MessageBoxAnswers = {mrNo};  // the two songs are dropped
  std::string offered;
  Answer({[&](QDialog& ioDialog) {
    auto& dialog = dynamic_cast<TDBSelectTemplatesForm&>(ioDialog);
    // Notes which template the dialog proposes by itself, then accepts it without choosing
    // another.
    if (QListWidgetItem* chosen = dialog.List(tkHour)->currentItem()) offered = chosen->text().toStdString();
    return static_cast<int>(QDialog::Accepted);
  }});
  ASSERT_TRUE(page.GenerateThisPlaylist());
  EXPECT_EQ(offered, "Full Hour");
  // Twenty songs of 180 seconds make exactly 3600. The tolerance of 200 leaves room for one song
  // more or less at the end of the hour.
  EXPECT_NEAR(page.Content()->GetDuration(), 3600, 200);
  ASSERT_TRUE(page.SavePlaylist());
  EXPECT_EQ(static_cast<int>(StoredTitles(cDay + 10 * cHour).size()), page.Content()->GetCount());
  EXPECT_TRUE(fUnexpected.empty());
}

// "Run Script..." runs the chosen script with the page's hour; its failure
// is shown, and without the scripting module the entry is hidden.
TEST_P(PlaylistPage, RunScriptHandsTheShownHourToTheScriptingModule) {
  auto modules = fInstance.Provide<IModuleList>(std::make_shared<test::TFakeModuleList>());
  {
    // The first form is built while the module list is still empty, and it is destroyed before the
    // module is added. The second form is built afterwards, so each sees a settled list.
    TDBMainForm form(fInstance, fAccess);
    EXPECT_FALSE(TDBMainFormPages::Of(form)->RunScriptAction()->isVisible());
  }
  auto scripting = std::make_shared<test::TFakeScriptingModule>();
  // The value -1 means that the script was not run or was given no playlist, which keeps both
  // apart from an empty hour with 0 items.
  int count = -1;
  scripting->OnRun = [&](const IPlaylistPtr& iPlaylist) { count = iPlaylist ? iPlaylist->GetCount() : -1; };
  modules->Add(IScriptingModule::IID, scripting);
  TDBMainForm form(fInstance, fAccess);
  TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
  ASSERT_TRUE(pages.RunScriptAction()->isVisible());
  // Only the name is passed on. The scripting double records it, so no such file has to exist.
  fFileAnswer = "/scripts/tidy.pas";
  pages.RunScriptAction()->trigger();
  ASSERT_EQ(scripting->Filenames(), (std::vector<std::string>{"/scripts/tidy.pas"}));
  EXPECT_EQ(fFileRequests.back().Title, "Run Script");
  // The script received the four songs of 10:00, although the test never switched to the playlist
  // page.
  EXPECT_EQ(count, 4);
  // With this text set, the double reports a failure on the next run. The message shown is a fixed
  // beginning followed by the module's own words.
  scripting->Failure = "line 3: unknown word";
  pages.RunScriptAction()->trigger();
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{"Error running script: line 3: unknown word"}));
}

// Closing the window with a changed hour asks first; Cancel keeps it open.
TEST_P(PlaylistPage, ClosingTheManagerAsksForAChangedHour) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  TDBMainFormPages::Of(form)->ShowPlaylistPage();
  TDBPlaylistPage* page = TDBMainFormPages::Of(form)->PlaylistPage();
  {
    TUpdateScope update(*page->Content());
    page->Content()->Delete(0);
    update.End();
  }
  ASSERT_TRUE(page->Changed());
  // One answer for each attempt to close. After Cancel the hour is still changed, so the second
  // attempt asks again, and Yes saves before the window goes.
  fDialogs->MessageBoxAnswers = {mrCancel, mrYes};
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.close());
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour), (std::vector<std::string>{"Song 2", "Song 3", "Song 4"}));
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 2u);
}

// An edit of the attributes alone enables "Save", which stores them and
// leaves the hour's items as they were.
TEST_P(PlaylistPage, EditedAttributesAloneAreSavedWithTheHour) {
  // A playlist standard attribute of its own kind is shown after it; others as stored.
  {
    // Defines "First aired" as a date and time in the database's configuration, and ReloadConfig
    // makes the open access object take it up. "Show" is left undefined on purpose, to see an
    // attribute without a kind.
    auto known = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    auto aired = CreateInstanceObject<TStandardAttribute>(fInstance);
    aired->SetName("First aired");
    aired->SetKind(akDateTime);
    known->Add(aired);
    fAccess->SetConfigValue("PlaylistAttributes", known->GetXML(false));
    fAccess->ReloadConfig();
  }
  fAccess->SavePlaylistAttributes("1", cDay + 10 * cHour,
                                  {{"Show", "Morning Drive"}, {"First aired", "2026-03-02T08:30:00"}});
  TDBPlaylistPage& page = Open();
  // The stored 2026-03-02T08:30:00 is shown with a blank in place of the T because its kind is
  // known. "Show" appears just as stored. The names come in alphabetical order, not in the order
  // they were given.
  EXPECT_EQ(page.AttributesText(), "First aired: 2026-03-02 08:30:00, Show: Morning Drive");
  EXPECT_FALSE(page.SaveAction()->isEnabled());
  // Changes the values in both directions, adding "Host" and removing "First aired", so the save
  // has to delete attributes as well as write them.
  Answer({[&](QDialog& ioDialog) {
    auto& editor = dynamic_cast<TEditAttributesForm&>(ioDialog);
    IStringsPtr values = editor.GetValues();
    EXPECT_EQ(values->GetValue("Show"), "Morning Drive");
    values->SetValue("Host", "Ada");
    values->Delete(values->IndexOfName("First aired"));
    editor.SetValues(values);
    return static_cast<int>(QDialog::Accepted);
  }});
  // A double click on the text opens the editor, as "Edit Attributes..." does.
  QTest::mouseDClick(page.AttributesLabel(), Qt::LeftButton);
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_EQ(page.AttributesText(), "Host: Ada, Show: Morning Drive");
  EXPECT_TRUE(page.Changed());
  EXPECT_TRUE(page.SaveAction()->isEnabled());
  // Taken before the save to compare with afterwards. Saving the attributes alone must give the
  // hour a new version, even though its items are the same.
  const std::string version = page.Cycle().GetVersionInfo().Version;
  ASSERT_TRUE(page.SavePlaylist());
  EXPECT_EQ(fAccess->GetPlaylistAttributes("1", cDay + 10 * cHour),
            (std::map<std::string, std::string>{{"Host", "Ada"}, {"Show", "Morning Drive"}}));
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour).size(), 4u);
  EXPECT_FALSE(page.Changed());
  EXPECT_NE(page.Cycle().GetVersionInfo().Version, version);
  EXPECT_TRUE(fUnexpected.empty());
}

// "Auto Save Playlist" saves a changed hour every two seconds of the
// program's clock; the fixed-time waits reach the hour; the View menu's
// choices are kept for the next window.
TEST_P(PlaylistPage, AutoSaveAndTheFixedTimeWaitsFollowTheViewMenu) {
  {
    // The block ends the first form's life before another is built, so the second can know the
    // choices only from where they were kept.
    TDBMainForm form(fInstance, fAccess);
    TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
    pages.AutoSaveAction()->setChecked(true);
    pages.WaitHardAction()->setChecked(true);
    TDBPlaylistPage* page = pages.PlaylistPage();
    EXPECT_TRUE(page->AutoSave());
    EXPECT_TRUE(page->WaitsForHard());
    EXPECT_FALSE(page->WaitsForSoft());
    {
      TUpdateScope update(*page->Content());
      page->Content()->Delete(0);
      update.End();
    }
    ASSERT_TRUE(page->Changed());
    // Not before its time.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(StoredTitles(cDay + 10 * cHour).size(), 4u);
    // 2000 milliseconds is exactly one period. The save itself runs from the event loop, so the
    // test waits until the page counts as unchanged.
    fVirtualClock->Advance(2000);
    EXPECT_TRUE(WaitForGUI([&] { return !page->Changed(); }));
    EXPECT_EQ(StoredTitles(cDay + 10 * cHour), (std::vector<std::string>{"Song 2", "Song 3", "Song 4"}));
    // Off: a change stays unsaved.
    pages.AutoSaveAction()->setChecked(false);
    {
      TUpdateScope update(*page->Content());
      page->Content()->Delete(0);
      update.End();
    }
    // Twice the period passes with auto save off. The database must still hold the three songs of
    // the automatic save, though the page is down to two.
    fVirtualClock->Advance(4000);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(StoredTitles(cDay + 10 * cHour).size(), 3u);
  }
  TDBMainForm again(fInstance, fAccess);
  TDBMainFormPages& pages = *TDBMainFormPages::Of(again);
  // Each choice comes back as it was last set: waiting for hard times on, and auto save off,
  // because it was switched off again before the form went.
  EXPECT_TRUE(pages.WaitHardAction()->isChecked());
  EXPECT_FALSE(pages.AutoSaveAction()->isChecked());
  EXPECT_TRUE(pages.PlaylistPage()->WaitsForHard());
}

// "Playlist Attributes" and "Hour Navigation Buttons" of the View menu show
// or hide the page's panels; the menu shows their state when it opens.
TEST_P(PlaylistPage, TheViewMenuShowsAndHidesThePagesPanels) {
  TDBMainForm form(fInstance, fAccess);
  // A widget counts as visible only if its window and every parent are shown. Without showing the
  // form and its playlist page, the panel checks below would fail.
  form.show();
  TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
  pages.ShowPlaylistPage();
  TDBPlaylistPage* page = pages.PlaylistPage();
  const std::pair<QAction*, QWidget*> entries[] = {{pages.AttributesPanelAction(), page->AttributesPanel()},
                                                   {pages.HourButtonsPanelAction(), page->HourButtonsPanel()}};
  for (const auto& [action, panel] : entries) {
    SCOPED_TRACE(action->text().toStdString());
    ASSERT_TRUE(action->isCheckable());
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(panel->isVisible());
    action->setChecked(false);
    EXPECT_FALSE(panel->isVisible());
    // Shown again by other means, the menu follows when it opens.
    panel->show();
    QMenu* menu = nullptr;
    // The action knows the widgets and menus it was added to, and the first menu among them is the
    // one to test.
    for (QObject* object : action->associatedObjects())
      if ((menu = qobject_cast<QMenu*>(object))) break;
    ASSERT_NE(menu, nullptr);
    // Sends the signal by hand, so whatever refreshes the check mark runs without a real popup on
    // the screen.
    emit menu->aboutToShow();
    EXPECT_TRUE(action->isChecked());
  }
  EXPECT_EQ(pages.AttributesPanelAction()->text().toStdString(), "Playlist Attributes");
  EXPECT_EQ(pages.HourButtonsPanelAction()->text().toStdString(), "Hour Navigation Buttons");
}

// The status line tells of the library (its count and selection) or, on the
// playlist page, of the hour, unless the library below it has the focus.
TEST_P(PlaylistPage, TheStatusTellsOfTheLibraryOrTheHourWhereTheFocusIs) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // Keyboard focus is only given within an active window, and the status line depends on the
  // focus, so the test waits for activation before going on.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Navigate(TDBMainForm::bkEverything);
  // The library is loaded in the background. The twelve rows must be there before the count is
  // read or rows are selected.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 12; }));
  const auto status = [&] { return form.StatusLabel()->text().toStdString(); };
  EXPECT_EQ(status(), "12 items");
  form.ItemList()->selectRow(0);
  // Adds the second row to the first. Two items of 180 seconds each give the 00:06:00 expected
  // below.
  form.ItemList()->selectionModel()->select(form.Model().index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The selected rows' data may arrive after the selection.
  EXPECT_TRUE(WaitForGUI([&] { return status() == "12 items, 2 items selected, 00:06:00"; })) << status();

  TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
  pages.ShowPlaylistPage();
  TDBPlaylistPage* page = pages.PlaylistPage();
  page->View()->setFocus();
  ASSERT_TRUE(WaitForGUI([&] { return status() == page->StatusText(); })) << status();
  EXPECT_EQ(status(), "4 items, total 00:12:00");
  // The playlist page is still shown, but the focus is now in the library list below it, and the
  // earlier selection of two items must still be counted.
  form.ItemList()->setFocus();
  EXPECT_TRUE(WaitForGUI([&] { return status() == "12 items, 2 items selected, 00:06:00"; })) << status();
  page->View()->setFocus();
  EXPECT_TRUE(WaitForGUI([&] { return status() == "4 items, total 00:12:00"; })) << status();
}

// Every way of choosing the hour besides the buttons tested above: where it
// lands (slot, sub-playlist, station), that the date picker, the hour list,
// the hour buttons and the tabs follow, and that a changed hour is put to
// the save question first (Cancel stays where it was, No goes on).
TEST_P(PlaylistPage, EveryWayOfChoosingTheHourAsksForAChangedHourAndShowsWhereItLanded) {
  // Stored before the form is built, so the page starts with two sub-playlist tabs. The hours
  // stored next hold different songs, so the titles alone tell which day, sub-playlist or station
  // was loaded.
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional')");
  StoreHour(cDay + 1 + 10 * cHour, {7});        // the next day
  StoreHour(cDay + 10 * cHour, {12}, "1", 1);    // the second sub-playlist
  StoreHour(cDay + 10 * cHour, {9, 10}, "2");    // the second station
  TDBMainForm form(fInstance, fAccess);
  form.show();
  TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
  pages.ShowPlaylistPage();
  TDBPlaylistPage& page = *pages.PlaylistPage();
  ASSERT_EQ(page.SubPlaylistTabs()->count(), 2);
  // The button is searched for by its caption among the page's tool buttons.
  QToolButton* now = nullptr;
  for (QToolButton* button : page.findChildren<QToolButton*>())
    if (button->text() == "Now") now = button;
  ASSERT_NE(now, nullptr);

  // Choose is called twice in each case, first answered with Cancel and then with No, so it must
  // be repeatable. The hour list case sends activated itself, because Qt gives that signal only
  // for a user's choice and not when the index is set by code.
  struct TCase {
    const char* Name;
    TDateTime From;  // shown first, sub-playlist 0 of station 1
    std::function<void()> Choose;
    TDateTime Slot;
    int SubPlaylist;
    std::string Station;
    std::vector<std::string> Titles;
  } cases[] = {
      // The clock says 10:30: the hour begun, not the nearest one.
      {"Now", cDay + 23 * cHour, [&] { now->click(); }, cDay + 10 * cHour, 0, "1",
       {"Song 1", "Song 2", "Song 3", "Song 4"}},
      {"date picker", cDay + 10 * cHour, [&] { page.DatePicker()->setDate(QDate(2026, 3, 3)); },
       cDay + 1 + 10 * cHour, 0, "1", {"Song 7"}},
      {"hour list", cDay + 10 * cHour, [&] { emit page.HourList()->activated(11); }, cDay + 11 * cHour, 0, "1",
       {"Song 5", "Song 6", "Song 7", "Song 8"}},
      {"sub-playlist tab", cDay + 10 * cHour, [&] { page.SubPlaylistTabs()->setCurrentIndex(1); }, cDay + 10 * cHour,
       1, "1", {"Song 12"}},
      {"station switch", cDay + 10 * cHour, [&] { form.SwitchStation("2"); }, cDay + 10 * cHour, 0, "2",
       {"Song 9", "Song 10"}},
  };
  // The page's controls show this hour of this sub-playlist.
  auto expectShown = [&](TDateTime iSlot, int iSubPlaylist) {
    const TDateTimeParts parts = DecodeDateTime(iSlot);
    EXPECT_EQ(page.DatePicker()->date(), QDate(parts.Year, parts.Month, parts.Day));
    EXPECT_EQ(page.HourList()->currentIndex(), parts.Hour);
    EXPECT_TRUE(page.HourButton(parts.Hour)->isChecked());
    EXPECT_EQ(page.SubPlaylistTabs()->currentIndex(), iSubPlaylist);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Lets a case that changes the station stand anywhere in the list without upsetting the ones
    // after it.
    if (form.CurrentStation() != "1") form.SwitchStation("1");
    // The second argument makes the page load the hour even if it is the one already shown. With
    // false that call returns false, and several cases start from the hour where the previous one
    // ended.
    ASSERT_TRUE(page.LoadSlot(0, true, c.From));
    const int count = page.Content()->GetCount();
    {
      IPlaylistPtr content = page.Content();
      TUpdateScope update(*content);
      content->Delete(0);
      update.End();
    }
    ASSERT_TRUE(page.Changed());
    const size_t asked = fDialogs->MessageTexts().size();

    fDialogs->MessageBoxAnswers = {mrCancel};
    c.Choose();
    ASSERT_EQ(fDialogs->MessageTexts().size(), asked + 1);
    EXPECT_EQ(fDialogs->MessageTexts().back(), "Playlist has been modified. Save it?");
    EXPECT_TRUE(SameSlot(page.Slot(), c.From));
    EXPECT_EQ(page.SubPlaylist(), 0);
    EXPECT_EQ(form.CurrentStation(), "1");
    EXPECT_EQ(page.Content()->GetCount(), count - 1) << "the change stays";
    // The controls must have gone back by now, not only the content. Otherwise the second Choose
    // would set the date picker or the tab to the value it already has, no change would be
    // signalled, and nothing would load.
    expectShown(c.From, 0);

    fDialogs->MessageBoxAnswers = {mrNo};
    c.Choose();
    // Two questions in all for the case, so the refused attempt left no second one behind and the
    // accepted one asked only once.
    EXPECT_EQ(fDialogs->MessageTexts().size(), asked + 2);
    EXPECT_TRUE(SameSlot(page.Slot(), c.Slot));
    EXPECT_EQ(page.SubPlaylist(), c.SubPlaylist);
    EXPECT_EQ(form.CurrentStation(), c.Station);
    EXPECT_EQ(page.View()->CurrentStation(), c.Station);
    EXPECT_EQ(Titles(page.Content()), c.Titles);
    EXPECT_FALSE(page.Changed());
    expectShown(c.Slot, c.SubPlaylist);
  }
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4"}))
      << "the dropped changes were not stored";
  EXPECT_TRUE(fUnexpected.empty());
}

// The conflict question tells when the other user saved as the user's
// locale writes a date and a time.
TEST_P(PlaylistPage, TheConflictQuestionGivesTheOtherUsersTimeInTheLocalesForm) {
  // Puts the program's default locale back when the test ends, also when an assertion leaves it
  // early. Later tests would otherwise run with German formats.
  struct TLocaleScope {
    QLocale Before;
    ~TLocaleScope() { QLocale::setDefault(Before); }
  } restore;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TDBPlaylistPage& page = Open();
  // Someone else retitles the first song at 10:30 and saves; so does the user here.
  TDBPlaylistEditCycle other(fInstance, fAccess, "1");
  // The page and this cycle have loaded the same version, and both then retitle the same item.
  // Unlike deletions of different items, these changes cannot be joined, so the user has to be
  // asked.
  other.Load(cDay + 10 * cHour, 0);
  // A library item keeps its own title only when customized.
  other.GetContent()->GetItem(0)->SetTitle("Theirs");
  other.GetContent()->GetItem(0)->SetCustomized(true);
  other.Save();
  page.Content()->GetItem(0)->SetTitle("Mine");
  page.Content()->GetItem(0)->SetCustomized(true);
  std::string question;
  Answer({[&](QDialog& ioDialog) {
    auto* box = dynamic_cast<QMessageBox*>(&ioDialog);
    EXPECT_NE(box, nullptr);
    if (box) question = box->informativeText().toStdString();
    // Turning the question down gives up the save: SavePlaylist returns false and the database
    // keeps "Theirs".
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(page.SavePlaylist());
  // The time is that of the fixture's clock, 10:30, when the other cycle saved. The date is the
  // German long form, with the weekday and month written out.
  EXPECT_NE(question.find("\nDate/time: Montag, 2. März 2026 10:30:00\n"), std::string::npos) << question;
  EXPECT_NE(question.find("\nUser: " + other.GetVersionInfo().EditUser + "\n"), std::string::npos) << question;
  EXPECT_EQ(StoredTitles(cDay + 10 * cHour).front(), "Theirs");
}

// What a save tells the network names its station: another station's save
// of the same hour leaves the page alone, this station's is merged.
TEST_P(PlaylistPage, AnotherStationsSaveOfTheShownHourIsLeftAlone) {
  struct TSentMessages : INetworkMessageSender {
    void SendNetworkMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) override {
      Sent.emplace_back(iType, iData);
    }
    std::vector<std::pair<std::string, std::shared_ptr<IPersistentStorage>>> Sent;
  };
  // Provided before the page and the other editors exist, so the saves below are recorded here
  // instead of going out. A recorded message can then be handed to the page as if it had arrived.
  auto network = fInstance.Provide<INetworkMessageSender>(std::make_shared<TSentMessages>());
  TDBPlaylistPage& page = Open();
  Select({0});
  page.View()->DeleteSelection();  // unsaved here: song 1 goes
  auto notice = [&](size_t iIndex) {
    return TMessageRec::Create(1, MSG_NETWORKMSG, MakeVariantArray({network->Sent.at(iIndex).first, std::string()}),
                               network->Sent.at(iIndex).second);
  };
  // The version the page opened with. It must remain through the first case and be replaced in the
  // second.
  const std::string loaded = page.Cycle().GetVersionInfo().Version;

  // Station 2 has to come first, while the page still has the version it loaded. Once the case of
  // station 1 has been merged, that version is gone and the comparison for station 2 could no
  // longer hold.
  struct TCase {
    const char* Station;
    std::function<void(IPlaylist&)> Edit;
    bool Merged;
    std::vector<std::string> Titles;
  } cases[] = {
      {"2", [&](IPlaylist& ioHour) { ioHour.Add(fAccess->CreatePlaylistItem("12", false)); }, false,
       {"Song 2", "Song 3", "Song 4"}},
      {"1", [](IPlaylist& ioHour) { ioHour.Delete(3); }, true, {"Song 2", "Song 3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Station);
    // The station's editor changes its 10:00 and saves.
    TDBPlaylistEditCycle other(fInstance, fAccess, c.Station);
    other.Load(cDay + 10 * cHour, 0);
    {
      IPlaylistPtr content = other.GetContent();
      TUpdateScope update(*content);
      c.Edit(*content);
      update.End();
    }
    // The count before the save is also the index of the message the save is about to add, which
    // notice then picks out.
    const size_t sent = network->Sent.size();
    other.Save();
    ASSERT_EQ(network->Sent.size(), sent + 1);
    EXPECT_EQ(network->Sent.back().first, "DB_PLAYLIST_CHANGE");
    EXPECT_EQ(network->Sent.back().second->AsObject()->FindString("Station", ""), c.Station);
    EXPECT_EQ(page.PlaylistChangedElsewhere(notice(sent)), c.Merged);
    // The version stays equal to the loaded one exactly when nothing was merged. The page then
    // takes no part of the other station's save, neither its content nor its version.
    EXPECT_EQ(page.Cycle().GetVersionInfo().Version == loaded, !c.Merged);
    EXPECT_EQ(Titles(page.Content()), c.Titles);
  }
  EXPECT_TRUE(page.Changed());
}

// "Mix Selection" and "Mix Entire Playlist" mix by the station's rules (the
// program has none here): the jingle is laid over the song's eight-second intro.
TEST_P(PlaylistPage, AutoMixOfTheSelectionAndTheHourUsesTheStationsRules) {
  {
    TFactoryRegistry classes;
    classes.RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
    for (const auto& c : classes.GetClasses(IAutoMixRule::IID))
      fInstance.GetFactory().RegisterClass(IAutoMixRule::IID, c, 0);
    auto rules = CreateInstanceObject<TAutoMixRuleList>(fInstance);
    // The rule applies where a jingle is followed by music, which is the order of the two items
    // below. It is stored in the configuration of station 1, and ReloadConfig lets the open access
    // object see it.
    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(fInstance);
    rule->SetItem1Types({pitJingle});
    rule->SetItem2Types({pitMusic});
    rules->Add(rule);
    fAccess->SetStationConfigValue("1", "AutoMixRules", rules->Save()->AsJSon(false, false));
    fAccess->ReloadConfig();
  }
  const char* entries[] = {"Mix Selection", "Mix Entire Playlist"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    // Each entry starts with a new page on the stored hour, so the result of the first mix cannot
    // make the second look right.
    fPage.reset();
    TDBPlaylistPage& page = Open();
    IPlaylistPtr content = page.Content();
    {
      TUpdateScope update(*content);
      content->Clear();
      for (TPlaylistItemType type : {pitJingle, pitMusic}) {
        auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
            fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
        item->SetFilename(fInstance.GetRootFolder() + (type == pitJingle ? "jingle.mp3" : "song.mp3"));
        item->SetTitle(type == pitJingle ? "Jingle" : "Song");
        item->SetItemType(type);
        item->SetDuration(type == pitJingle ? 3 : 180);
        // Sets the end of the song's intro at 8 seconds. The jingle lasts 3, so the expected
        // padding is 8 - 3 = 5.
        if (type == pitMusic) item->SetCuePosition(ptRamp2, 8);
        content->Add(item);
      }
      update.End();
    }
    Select({0, 1});
    page.View()->UpdatePopupMenu();
    QAction* action = page.View()->MenuAction(entry);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_TRUE(content->GetItem(0)->HasSnapshot());
    EXPECT_NEAR(content->GetItem(0)->GetPadding(), 5, 1e-6);
  }
}

// Items pasted into a container mark it customized, as dropped ones do;
// pasted at the top of the hour they mark nothing.
TEST_P(PlaylistPage, ItemsPastedIntoAContainerMarkItCustomized) {
  TDBPlaylistPage& page = Open();
  TDBMainTextPlaylistTreeView& view = *page.View();
  IPlaylistPtr content = page.Content();
  Select({1, 2});
  // Gives five entries: "Song 1", the container with songs 2 and 3, then songs 2, 3 and 4, which
  // stay beside it.
  view.CreateContainer(false);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(content->GetItem(1));
  ASSERT_TRUE(container);
  Select({0});
  view.CopyToClipboard();

  // Before the first song: the top of the hour.
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(Titles(content).front(), "Song 1");
  ASSERT_EQ(content->GetCount(), 6);
  for (int i = 0; i < content->GetCount(); ++i) EXPECT_FALSE(content->GetItem(i)->GetCustomized()) << i;

  // Before the container's second item.
  ASSERT_TRUE(WaitForGUI([&] {
    view.Rows().Sync();
    return view.model()->rowCount() == content->GetCount();
  }));
  // The inner index finds the container at row 2, where the paste has pushed it, and the outer one
  // takes its second child, "Song 3". The check below makes sure that the rows and the playlist
  // agree on this before anything is pasted there.
  const QModelIndex inside = view.model()->index(1, 0, view.model()->index(2, 0));
  ASSERT_TRUE(inside.isValid());
  ASSERT_EQ(view.NodeAt(inside).Item, container->GetPlaylist()->GetItem(1));
  view.setCurrentIndex(inside);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Titles(container->GetPlaylist()), (std::vector<std::string>{"Song 2", "Song 1", "Song 3"}));
  EXPECT_TRUE(container->GetCustomized());
  // The second paste went into the container only, so the top of the hour still has its six
  // entries.
  EXPECT_EQ(content->GetCount(), 6);
}

// Ctrl+X takes items out of the hour as the Delete key does, and asks the
// same question for a listed item type; No keeps the item (and the clipboard).
TEST_P(PlaylistPage, CuttingAListedItemTypeAsksAsDeletingDoes) {
  fInstance.GetConfig()->WriteString("gui", "DBMainPlaylist", "DeleteConfirmationItemTypes", "Jingle");
  StoreHour(cDay + 10 * cHour, {1, 12, 2});
  TDBPlaylistPage& page = Open();
  // Both keys go through the same steps. Copies says whether the clipboard should have changed
  // once the jingle is gone, which is where cutting and deleting differ.
  struct TCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool Copies;
  } cases[] = {
      {"Delete", Qt::Key_Delete, Qt::NoModifier, false},
      {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Loads the stored three items again, though the hour is already shown. The second case needs
    // this, because the first left the page with "Song 2" alone and saved nothing.
    ASSERT_TRUE(page.LoadSlot(0, true, cDay + 10 * cHour));
    QApplication::clipboard()->setText("before");
    const size_t asked = fDialogs->MessageTexts().size();
    // A song goes without a question.
    Select({0});
    QTest::keyClick(page.View(), c.Key, c.Modifiers);
    EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 12", "Song 2"}));
    EXPECT_EQ(fDialogs->MessageTexts().size(), asked);
    // The jingle asks: No keeps it, Yes lets it go.
    QApplication::clipboard()->setText("before");
    fDialogs->MessageBoxAnswers = {mrNo};
    Select({0});
    QTest::keyClick(page.View(), c.Key, c.Modifiers);
    EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 12", "Song 2"}));
    ASSERT_EQ(fDialogs->MessageTexts().size(), asked + 1);
    EXPECT_EQ(fDialogs->MessageTexts().back(), "Do you really want to delete the selected items?");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    fDialogs->MessageBoxAnswers = {mrYes};
    Select({0});
    QTest::keyClick(page.View(), c.Key, c.Modifiers);
    EXPECT_EQ(Titles(page.Content()), (std::vector<std::string>{"Song 2"}));
    EXPECT_EQ(fDialogs->MessageTexts().size(), asked + 2);
    // Deleting leaves the text "before" in place, while cutting replaces it, and only after Yes.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString() != "before", c.Copies);
  }
}

// Runs each test of the fixture once for every engine in DBTestEngines, with the engine's name in
// the test's name. A new test only has to be written with TEST_P on PlaylistPage to be included.
INSTANTIATE_TEST_SUITE_P(Engines, PlaylistPage, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel::test
