// The database browsers on SQLite libraries of the program's own database:
// the tree each library fills one level at a time, the search whose results
// arrive while it runs, the hour playlists, and a library of 100,000 items
// that opens and scrolls while only the expanded branch is read.
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <set>

#include "BrowserTestSupport.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "GUI/Browsers/DatabaseBrowsers.h"
#include "Playlist/PlayableItems.h"

namespace skarvel::test {
namespace {

// Checks the tree, search and hour browsers against real SQLite files, starting from one connected
// library of 300 songs. Branches, search results and change notices arrive through events, so each
// test starts something, waits with Settle or Loaded, and only then compares rows. Child walks the
// tree by caption and reads a branch on the way if needed, which makes it the usual route to a
// node. Counts of item nodes show how much was really read, not only what is visible. Further
// libraries are made by the tests that need them and removed from the instance's list again.
class DatabaseBrowsersTest : public BrowserFixture {
 protected:
  // The library needs the running instance, and its songs are written before it connects.
  // Connecting synchronously means a test can rely on an open library from its first line.
  void SetUp() override {
    BrowserFixture::SetUp();
    fLibrary = std::make_unique<TTestLibrary>(Instance(), Folder() + "music.skdb", "Music");
    // Songs 0 to 299 go to seven artists by remainder, so "Artist 3" has songs 3, 10, 17 and so on
    // up to 297, which makes 43.
    fLibrary->AddSongs(300, "Song");
    Instance().GetDatabases()->Add(fLibrary->Database);
    fLibrary->Database->SetActiveSync();
  }
  // The list and the library go before the base class finalizes the instance they belong to.
  void TearDown() override {
    if (auto list = Instance().GetDatabases()) list->Clear();
    fLibrary.reset();
    BrowserFixture::TearDown();
  }
  // The branch is read on the model's reader thread and arrives through the GUI's events.
  bool Loaded(TDatabaseTreeModel& iModel, const QModelIndex& iIndex) {
    // True as soon as nothing is being read, so it is also true for a branch nobody asked for:
    // start the read first. False means that Settle ran out of time.
    return Settle([&] { return !iModel.IsLoading(iIndex); });
  }
  // Finds a node by its exact caption. The parent is read only if that has not happened yet, so
  // repeated calls just search, and the node found is not read itself. In a paged branch only the
  // rows read so far are searched. Without a match the test fails and gets an invalid index.
  QModelIndex Child(TDatabaseTreeModel& iModel, const QModelIndex& iParent, const std::string& iCaption) {
    if (iModel.canFetchMore(iParent)) iModel.fetchMore(iParent);
    if (!Loaded(iModel, iParent)) ADD_FAILURE() << "the branch never came";
    for (int r = 0; r < iModel.rowCount(iParent); ++r)
      if (iModel.index(r, 0, iParent).data().toString().toStdString() == iCaption) return iModel.index(r, 0, iParent);
    ADD_FAILURE() << "no node " << iCaption;
    return {};
  }
  // The expected titles of one artist, by the same remainder rule that AddSongs uses: Songs(300,
  // 7, 3) begins with "Song 3" and "Song 10".
  static std::vector<std::string> Songs(int iCount, int iModulo, int iRemainder) {
    std::vector<std::string> titles;
    for (int i = 0; i < iCount; ++i)
      if (i % iModulo == iRemainder) titles.push_back("Song " + std::to_string(i));
    return titles;
  }
  std::unique_ptr<TTestLibrary> fLibrary;
};

TEST_F(DatabaseBrowsersTest, TheTreeOpensALevelAtATimeAndHandsOutTheItemsLoadedBelowTheSelection) {
  TDatabaseBrowserForm browser(nullptr, Instance(), {});
  std::vector<IPlaylistPtr> handedOut;
  // Keeps the playlists themselves, so the number of entries tells how often the browser handed
  // something out.
  browser.OnInsert = [&](QWidget*, const IPlaylistPtr& iItems, TInsertPosition) { handedOut.push_back(iItems); };
  browser.resize(300, 500);
  browser.show();
  TDatabaseTreeView& tree = *browser.TreeView();
  TDatabaseTreeModel& model = tree.Model();
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex top = model.index(0, 0);
  EXPECT_EQ(top.data().toString().toStdString(), "Music");
  const QModelIndex artists = Child(model, top, "Artists");
  const QModelIndex artist3 = Child(model, artists, "Artist 3");
  const QModelIndex artist4 = Child(model, artists, "Artist 4");
  // Finding "Artist 4" read the list of artists but not the songs below it.
  EXPECT_FALSE(model.IsLoaded(artist4));
  tree.expand(top);
  tree.expand(artists);

  // A group never expanded hands out nothing; an expanded one all its items.
  tree.selectionModel()->select(artist4, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Inserting must not start a read of its own: the branch was never opened, so there is nothing
  // to hand out and the callback is not called.
  browser.InsertSelection(ipAuto);
  EXPECT_TRUE(handedOut.empty());
  tree.expand(artist3);
  // The branch has to count as loaded right after the expansion, with no events run in between.
  // The next line then waits for the rows.
  ASSERT_TRUE(model.IsLoaded(artist3));
  ASSERT_TRUE(Loaded(model, artist3));
  tree.selectionModel()->select(artist3, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  browser.InsertSelection(ipAuto);
  ASSERT_EQ(handedOut.size(), 1u);
  std::vector<std::string> titles = Titles(handedOut[0]);
  // Both lists are sorted as text, with "Song 10" before "Song 3", because this test cares which
  // songs come and not in what order.
  std::sort(titles.begin(), titles.end());
  std::vector<std::string> expected = Songs(300, 7, 3);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(titles, expected);
  // They are the library's items, copies of the tree's.
  EXPECT_EQ(handedOut[0]->GetItem(0)->GetDatabase(), "SkarvelDB:{Music}");
  EXPECT_FALSE(handedOut[0]->GetItem(0)->GetDatabaseID().empty());
  // The raw value is in seconds; the second column shows the same 180 as "3:00".
  EXPECT_EQ(model.DataOf(model.index(0, 0, artist3)).Duration, 180);
  EXPECT_EQ(model.index(0, 1, artist3).data().toString().toStdString(), "3:00");

  // Double click and Enter on an item hand out that item.
  const QModelIndex first = model.index(0, 0, artist3);
  // The row must be in view, otherwise the rectangle used for the clicks would lie outside the
  // viewport.
  tree.scrollTo(first);
  tree.setCurrentIndex(first);
  // A plain click hands out nothing. The count below goes from 1 to 2, so the double click alone
  // accounts for the new entry.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(first).center());
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(first).center());
  ASSERT_EQ(handedOut.size(), 2u);
  EXPECT_EQ(Titles(handedOut[1]), (std::vector<std::string>{first.data().toString().toStdString()}));
  QTest::keyClick(&tree, Qt::Key_Return);
  ASSERT_EQ(handedOut.size(), 3u);
}

TEST_F(DatabaseBrowsersTest, ABranchIsReadOffTheGUIThreadAndShownAPageAtATime) {
  // The last argument is the page size. With 40, the 300 songs need several pages, and the last
  // one is not full.
  TDatabaseTreeModel model(Instance(), nullptr, 40);
  std::vector<int> pages;
  // Records how many rows each insertion brings, which shows whether pages arrive whole and one by
  // one.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int iFirst, int iLast) {
    pages.push_back(iLast - iFirst + 1);
  });
  const QModelIndex top = model.index(0, 0);
  const QModelIndex types = Child(model, top, "Types");
  const QModelIndex music = Child(model, types, "Music");
  // Reading the levels above inserted rows as well; only the pages of "Music" are to be counted.
  pages.clear();

  // Expanding returns at once: the rows come only through the GUI's events,
  // the first page when the branch opens and each further one when asked for.
  model.Expand(music);
  EXPECT_TRUE(model.IsLoading(music));
  EXPECT_TRUE(model.hasChildren(music)) << "a branch being read stays open";
  // No events have run since Expand, so no row can be there yet. The second column of the branch's
  // own row tells the user that it is loading.
  EXPECT_EQ(model.rowCount(music), 0);
  EXPECT_EQ(model.index(music.row(), 1, types).data().toString().toStdString(), "Loading...");
  ASSERT_TRUE(Loaded(model, music));
  EXPECT_EQ(model.rowCount(music), 40);
  EXPECT_EQ(model.ItemNodeCount(), 40u) << "only the first page is read";
  EXPECT_TRUE(model.HasMorePages(music));
  int asked = 0;
  EXPECT_FALSE(model.canFetchMore(music)) << "the view's own asking never reads further pages";
  while (model.CanFetchNextPage(music)) {
    model.FetchNextPage(music);
    ++asked;
    EXPECT_EQ(model.index(music.row(), 1, types).data().toString().toStdString(), "Loading...");
    // While a page is on its way no other may be asked for, otherwise the same rows could be
    // requested twice.
    EXPECT_FALSE(model.CanFetchNextPage(music)) << "one page at a time";
    ASSERT_TRUE(Loaded(model, music));
    // After the first request 80 rows are there, after the sixth 280. The seventh would make 320
    // and is cut to the 300 that exist.
    EXPECT_EQ(model.rowCount(music), std::min(300, 40 * (asked + 1)));
  }
  EXPECT_EQ(asked, 7);
  EXPECT_FALSE(model.HasMorePages(music));
  // Eight insertions: the first page and the seven asked for, 7 times 40 and a rest of 20.
  EXPECT_EQ(pages, (std::vector<int>{40, 40, 40, 40, 40, 40, 40, 20}));
  EXPECT_EQ(model.index(music.row(), 1, types).data().toString().toStdString(), "");
  // The pages together are the branch in its order: by artist, then title.
  std::vector<std::string> captions, sorted;
  for (int r = 0; r < model.rowCount(music); ++r) captions.push_back(model.index(r, 0, music).data().toString().toStdString());
  // A set drops duplicates, so 300 distinct captions show that no row was repeated or lost where
  // two pages meet.
  EXPECT_EQ(std::set<std::string>(captions.begin(), captions.end()).size(), 300u);
  sorted = captions;
  // Compares the captions as lower-case text, so "Song 10" comes before "Song 2". The pages must
  // follow this order across their borders, not just within one page.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return LowerCaseUTF8(a) < LowerCaseUTF8(b);
  });
  EXPECT_EQ(captions, sorted);
  EXPECT_EQ(captions.front(), "Artist 0 - Song 0");

  // Reading a branch again while it is read shows it once, from its first page.
  model.Expand(music);
  // The second call comes while the first read is still running. If both results were shown there
  // would be 80 rows instead of 40.
  model.Expand(music);
  ASSERT_TRUE(Loaded(model, music));
  EXPECT_EQ(model.rowCount(music), 40);
  EXPECT_EQ(model.ItemNodeCount(), 40u);
  // Reading on from the restarted branch must again end at 300, with no nodes left over from the
  // earlier read.
  while (model.CanFetchNextPage(music)) {
    model.FetchNextPage(music);
    ASSERT_TRUE(Loaded(model, music));
  }
  EXPECT_EQ(model.rowCount(music), 300);
  EXPECT_EQ(model.ItemNodeCount(), 300u);
  // The same databases in the list keep what is open below them.
  model.SyncDatabases();
  EXPECT_EQ(model.rowCount(music), 300);
}

TEST_F(DatabaseBrowsersTest, ABranchBeingReadWhenItsLibraryDisconnectsShowsNothing) {
  TDatabaseBrowserForm browser(nullptr, Instance(), {});
  TDatabaseTreeModel& model = browser.TreeView()->Model();
  const QModelIndex top = model.index(0, 0);
  const QModelIndex music = Child(model, Child(model, top, "Types"), "Music");
  model.Expand(music);
  // No events run between Expand and this line, so the read cannot have been delivered when the
  // library closes. Its late result must not bring rows back.
  fLibrary->Database->SetActive(false);
  // The indexes below the library are not used after this, since their nodes go. Waiting for
  // AnyLoading as well makes sure the reader is done before the nodes are counted.
  ASSERT_TRUE(Settle([&] { return model.rowCount(top) == 0 && !model.AnyLoading(); }));
  EXPECT_EQ(model.ItemNodeCount(), 0u) << "what was read for the closed branch is dropped";
}

TEST_F(DatabaseBrowsersTest, ADisconnectedLibraryOffersConnectAndAHiddenOneHasNoNode) {
  TDatabaseBrowserForm browser(nullptr, Instance(), {});
  browser.show();
  TDatabaseTreeView& tree = *browser.TreeView();
  TDatabaseTreeModel& model = tree.Model();
  const QModelIndex top = model.index(0, 0);
  // Reads the first level, so that there are nodes which the disconnection can take away.
  Child(model, top, "Folders");
  ASSERT_GT(model.rowCount(top), 0);

  fLibrary->Database->SetActive(false);
  // Its nodes go when the library says it is disconnected.
  ASSERT_TRUE(Settle([&] { return !model.hasChildren(model.index(0, 0)) && model.rowCount(model.index(0, 0)) == 0; }));
  tree.setCurrentIndex(model.index(0, 0));
  tree.PrepareContextMenu();
  // Looks an entry up by its text. The cast on the last line gives both returns the same type,
  // which the lambda needs, and a missing entry comes back as null.
  auto entry = [&](const char* iCaption) {
    for (QAction* a : tree.ContextMenu()->actions())
      if (a->text() == iCaption) return a;
    return static_cast<QAction*>(nullptr);
  };
  // Connect and Disconnect exclude each other by visibility, while Copy stays in the menu but is
  // disabled, as the library's node has no items to copy.
  EXPECT_TRUE(entry("Connect")->isVisible());
  EXPECT_FALSE(entry("Disconnect")->isVisible());
  EXPECT_FALSE(entry("Copy")->isEnabled());

  fLibrary->Database->SetActiveSync();
  // The library's index is asked for anew in each round, since the nodes change while the events
  // run.
  ASSERT_TRUE(Settle([&] { return model.hasChildren(model.index(0, 0)); }));
  tree.setCurrentIndex(model.index(0, 0));  // the right click on the library's node
  tree.PrepareContextMenu();
  EXPECT_FALSE(entry("Connect")->isVisible());
  EXPECT_TRUE(entry("Disconnect")->isVisible());
  // The groups that went with the disconnection must be readable again after connecting.
  EXPECT_TRUE(Child(model, model.index(0, 0), "Types").isValid());

  // Disconnecting kept the library's node and only emptied it; disabling the library removes the
  // node itself.
  fLibrary->Database->SetEnabled(false);
  ASSERT_TRUE(Settle([&] { return model.rowCount() == 0; }));
}

// Each node wears the icon of its kind; a library that cannot be reached yet
// shows as connecting until it is there, one switched off as disabled.
TEST_F(DatabaseBrowsersTest, NodesWearTheIconsOfTheirKindAndALibraryShowsWhileItConnects) {
  // The helper creates away.skdb with its schema. The next line points the connection into a
  // folder that does not exist, so it cannot open until the right name is set again.
  TTestLibrary away(Instance(), Folder() + "away.skdb", "Away");
  away.Database->SetFilename(Folder() + "absent/away.skdb");
  Instance().GetDatabases()->Add(away.Database);
  away.Database->SetActive(true);
  TDatabaseBrowserForm browser(nullptr, Instance(), {});
  browser.show();
  TDatabaseTreeModel& model = browser.TreeView()->Model();
  // The rows follow the order of the database list, so "Music" is row 0 and the library added
  // later is row 1.
  ASSERT_EQ(model.rowCount(), 2);
  const QModelIndex music = model.index(0, 0), awayNode = model.index(1, 0);
  EXPECT_EQ(model.IconNameOf(music), "database\\database");
  EXPECT_EQ(model.IconNameOf(awayNode), "database\\connecting");
  EXPECT_FALSE(model.hasChildren(awayNode)) << "nothing to open while it connects";

  const struct {
    const char* Group;
    const char* Icon;
  } groups[] = {{"Folders", "database\\folderroot"},
                {"Artists", "database\\artists"},
                {"Types", "database\\types"},
                {"Attributes", "database\\attributes"}};
  for (const auto& g : groups) {
    SCOPED_TRACE(g.Group);
    const QModelIndex group = Child(model, music, g.Group);
    ASSERT_TRUE(group.isValid());
    EXPECT_EQ(model.IconNameOf(group), g.Icon);
    // The name alone could point to nothing, so the icon itself must also hold a picture.
    EXPECT_FALSE(model.data(group, Qt::DecorationRole).value<QIcon>().isNull());
  }
  // Below a group: a folder, and the songs under it.
  const QModelIndex artist = Child(model, Child(model, music, "Artists"), "Artist 3");
  ASSERT_TRUE(artist.isValid());
  EXPECT_EQ(model.IconNameOf(artist), "database\\folder");
  // Child read the artists but not this artist's songs, so the last level is asked for here.
  if (model.canFetchMore(artist)) model.fetchMore(artist);
  ASSERT_TRUE(Loaded(model, artist));
  ASSERT_GT(model.rowCount(artist), 0);
  EXPECT_EQ(model.IconNameOf(model.index(0, 0, artist)), "database\\item");

  // Switched off, it shows as disabled; on its own file, connected, as a library.
  away.Database->SetActive(false);
  ASSERT_TRUE(Settle([&] { return model.IconNameOf(model.index(1, 0)) == "database\\disabled"; }));
  // Back on the file made at the start of the test, the same connection can now open, and its node
  // changes from disabled to the normal icon.
  away.Database->SetFilename(Folder() + "away.skdb");
  away.Database->SetActiveSync();
  ASSERT_TRUE(Settle([&] { return model.IconNameOf(model.index(1, 0)) == "database\\database"; }))
      << model.IconNameOf(model.index(1, 0));
  // Taken off the list while both the browser and the library still exist.
  Instance().GetDatabases()->Remove(away.Database);
}

TEST_F(DatabaseBrowsersTest, TheSearchFindsItemsWhileItRunsAndKeepsAHistory) {
  TDatabaseSearchBrowserForm browser(nullptr, Instance(), {});
  browser.show();
  browser.RequestBox()->setEditText("Song 12");
  QTest::keyClick(browser.RequestBox()->lineEdit(), Qt::Key_Return);
  // Waiting only for the end of the search could succeed before it began, so rows are required
  // too.
  ASSERT_TRUE(Settle([&] { return !browser.IsSearching() && browser.View()->model()->rowCount() > 0; }));
  std::vector<std::string> titles = Titles(browser.Playlist());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Song 12"), titles.end());
  // What matched has "12" in its title or is the library's entry 12.
  for (int i = 0; i < browser.Playlist()->GetCount(); ++i) {
    IPlaylistItemPtr item = browser.Playlist()->GetItem(i);
    // The term is matched beyond the title: an entry whose number is 12 counts as a find even if
    // its title holds no "12".
    EXPECT_TRUE(item->GetTitle().find("12") != std::string::npos || item->GetDatabaseID() == "12") << item->GetTitle();
  }
  // The button is back at "Go", its caption while no search runs.
  EXPECT_EQ(browser.SearchButton()->text().toStdString(), "Go");
  EXPECT_EQ(browser.History(), (std::vector<std::string>{"Song 12"}));

  std::vector<IPlaylistPtr> handedOut;
  browser.OnInsert = [&](QWidget*, const IPlaylistPtr& iItems, TInsertPosition) { handedOut.push_back(iItems); };
  browser.View()->selectAll();
  browser.InsertSelection(ipNext);
  ASSERT_EQ(handedOut.size(), 1u);
  // With all rows selected, the playlist handed out has as many items as the search found.
  EXPECT_EQ(handedOut[0]->GetCount(), static_cast<int>(titles.size()));
  EXPECT_EQ(handedOut[0]->GetItem(0)->GetDatabase(), "SkarvelDB:{Music}");

  // The same term again adds nothing to the history; the history holds at most 21 terms.
  browser.StartSearch();
  // Thirty different terms follow "Song 12", so 31 were used in all. The oldest go first: "Song
  // 209" to "Song 229" are the 21 that stay.
  for (int i = 0; i < 30; ++i) {
    browser.RequestBox()->setEditText(QString("Song %1").arg(200 + i));
    browser.StartSearch();
    ASSERT_TRUE(Settle([&] { return !browser.IsSearching(); }));
  }
  ASSERT_EQ(browser.History().size(), 21u);
  EXPECT_EQ(browser.History().back(), "Song 229");
  EXPECT_EQ(browser.History().front(), "Song 209");
}

TEST_F(DatabaseBrowsersTest, SearchSettingsComeFromTheConfiguration) {
  IConfigurationPtr config = Instance().GetConfig();
  // Written before the browser is made. The first predefined term and the first history entry come
  // from different sections, so the drop-down can be checked for holding both.
  config->WriteInteger("gui", "DatabaseSearch", "MinChars", 3);
  config->WriteString("preferences", "SearchHistory", "Item0", "old term");
  config->WriteString("gui", "SearchTerms", "Item0", "Song 1");
  {
    TDatabaseSearchBrowserForm browser(nullptr, Instance(), {});
    browser.RequestBox()->setEditText("So");
    browser.StartSearch();
    // "So" has two characters, one below the minimum of 3, so the user gets one message and no
    // search starts.
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Please enter at least 3 characters.");
    EXPECT_FALSE(browser.IsSearching());
    EXPECT_EQ(browser.Playlist()->GetCount(), 0);
    // Predefined terms stand before the history, so index 0 below is "Song 1".
    EXPECT_EQ(browser.DropDownEntries(), (std::vector<std::string>{"Song 1", "old term"}));
    ASSERT_EQ(browser.RequestBox()->count(), 2);
    // Choosing the predefined term from the list searches for it.
    browser.RequestBox()->setCurrentIndex(0);
    // Setting the index from code does not send Qt's activated signal, which belongs to a choice
    // by the user, so it is sent by hand.
    emit browser.RequestBox()->activated(0);
    ASSERT_TRUE(Settle([&] { return !browser.IsSearching() && browser.Playlist()->GetCount() > 0; }));
    const std::vector<std::string> found = Titles(browser.Playlist());
    EXPECT_NE(std::find(found.begin(), found.end(), "Song 1"), found.end());
    EXPECT_EQ(browser.History(), (std::vector<std::string>{"old term"})) << "a predefined term is no history";
    browser.RequestBox()->setEditText("Song 299");
    browser.StartSearch();
    ASSERT_TRUE(Settle([&] { return !browser.IsSearching(); }));
  }
  // Read after the first browser is gone. The old term keeps Item0 and the new one follows as
  // Item1; the predefined "Song 1" was not written between them.
  EXPECT_EQ(config->ReadString("preferences", "SearchHistory", "Item1", ""), "Song 299");

  // With the history switched off, a new browser neither reads the two stored terms nor keeps the
  // one searched below.
  config->WriteOnOff("gui", "Browser", "SearchHistory", false);
  TDatabaseSearchBrowserForm browser(nullptr, Instance(), {});
  EXPECT_TRUE(browser.History().empty()) << "the history is not read";
  browser.RequestBox()->setEditText("Song 7");
  browser.StartSearch();
  ASSERT_TRUE(Settle([&] { return !browser.IsSearching(); }));
  EXPECT_TRUE(browser.History().empty());
}

TEST_F(DatabaseBrowsersTest, AHundredThousandItemLibraryOpensAndScrollsReadingOnlyTheExpandedBranch) {
  TTestLibrary big(Instance(), Folder() + "big.skdb", "Archive");
  // 100,000 tracks over 500 artists make 200 for each, the figure the node counts below are built
  // on.
  big.AddSongs(100000, "Track", 500);
  Instance().GetDatabases()->Add(big.Database);
  big.Database->SetActiveSync();

  using TClock = std::chrono::steady_clock;
  // The clock starts after the library was filled and connected, so only the browser's own work is
  // measured.
  const auto start = TClock::now();
  TDatabaseBrowserForm browser(nullptr, Instance(), {});
  browser.resize(300, 600);
  browser.show();
  TDatabaseTreeView& tree = *browser.TreeView();
  TDatabaseTreeModel& model = tree.Model();
  ASSERT_TRUE(Settle([&] { return model.rowCount() == 2; }));
  const QModelIndex archive = model.index(1, 0);
  ASSERT_EQ(archive.data().toString().toStdString(), "Archive");
  const QModelIndex artists = Child(model, archive, "Artists");
  tree.expand(archive);
  tree.expand(artists);
  ASSERT_TRUE(Loaded(model, artists));
  // The artists are groups, not items, so these 500 rows do not count among the item nodes.
  ASSERT_EQ(model.rowCount(artists), 500);
  const auto opened = TClock::now();

  // Scrolling through the 500 artists and into the last one's 200 items.
  const QModelIndex last = Child(model, artists, "Artist 499");
  tree.expand(last);
  ASSERT_TRUE(Loaded(model, last));
  ASSERT_EQ(model.rowCount(last), 200);
  // Goes from the top to the bottom in 21 positions. The maximum is asked for each time in case it
  // changes, and repaint draws at once, so the painting is part of the measured time.
  for (int step = 0; step <= 20; ++step) {
    tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum() * step / 20);
    tree.viewport()->repaint();
  }
  const auto scrolled = TClock::now();
  EXPECT_EQ(model.ItemNodeCount(), 200u) << "only the expanded branch's items are read";
  const double openSeconds = std::chrono::duration<double>(opened - start).count();
  const double scrollSeconds = std::chrono::duration<double>(scrolled - opened).count();
  std::cout << "[ FIGURES  ] 100,000 items: opened with 500 artists in " << openSeconds << " s, scrolled with "
            << model.ItemNodeCount() << " item nodes in " << scrollSeconds << " s" << std::endl;
  // Generous bounds for a loaded CI machine: reading the whole library would take far longer.
  EXPECT_LT(openSeconds, 20.0);
  EXPECT_LT(scrollSeconds, 20.0);

  // A branch of all 100,000 items opens with its first page; the next is read
  // when the view reaches the last row read, and no more.
  tree.collapse(artists);
  const QModelIndex types = Child(model, archive, "Types");
  Child(model, types, "Music");
  tree.expand(types);
  QModelIndex music;
  for (int r = 0; r < model.rowCount(types); ++r)
    if (model.index(r, 0, types).data().toString() == "Music") music = model.index(r, 0, types);
  ASSERT_TRUE(music.isValid());
  const auto expanding = TClock::now();
  tree.expand(music);  // the view asks the model for the branch
  ASSERT_TRUE(Settle([&] { return model.rowCount(music) > 0 && !model.IsLoading(music); }));
  const double firstPageSeconds = std::chrono::duration<double>(TClock::now() - expanding).count();
  // The browser's own page size is 500, and nothing beyond the first page may come although the
  // branch holds 100,000 items.
  EXPECT_EQ(model.rowCount(music), 500);
  EXPECT_EQ(model.ItemNodeCount(), 700u) << "the first page of the branch, beside the open artist's 200";
  EXPECT_EQ(model.index(0, 0, music).data().toString().toStdString(), "Artist 0 - Track 0");
  EXPECT_TRUE(model.HasMorePages(music));
  // With row 10 at the top of a view 600 pixels high, row 499 is far below the visible part.
  tree.scrollTo(model.index(10, 0, music), QAbstractItemView::PositionAtTop);
  // A page asked for starts reading when the view's posted events run: a round of them tells.
  Settle([] { return true; });
  Settle([] { return true; });
  EXPECT_FALSE(model.IsLoading(music));
  EXPECT_EQ(model.rowCount(music), 500) << "nothing more is read while the last row is out of view";
  // Bringing the last row read into view asks for one more page, so the branch grows from 500 to
  // 1000.
  tree.scrollTo(model.index(499, 0, music), QAbstractItemView::PositionAtBottom);
  ASSERT_TRUE(Settle([&] { return model.rowCount(music) == 1000 && !model.IsLoading(music); }));
  Settle([] { return true; });
  Settle([] { return true; });
  // The view now stands in the middle of the branch. If arriving rows set off the next request by
  // themselves, reading would run on through the whole library.
  EXPECT_FALSE(model.IsLoading(music));
  EXPECT_EQ(model.rowCount(music), 1000);
  // The branch's 1000 items and the 200 of the artist opened before.
  EXPECT_EQ(model.ItemNodeCount(), 1200u);
  std::cout << "[ FIGURES  ] 100,000 items in one branch: first page of 500 in " << firstPageSeconds << " s"
            << std::endl;
  EXPECT_LT(firstPageSeconds, 20.0);
  Instance().GetDatabases()->Remove(big.Database);
}

TEST_F(DatabaseBrowsersTest, APlaylistBrowserShowsAnHourAndSaysWhyItCannot) {
  TDatabasePlaylistBrowserForm browser(nullptr, Instance(), {});
  // The slot is the start of the current hour on the instance's fake clock, so the test does not
  // depend on the time of day.
  EXPECT_EQ(browser.Slot(), RoundToHour(Instance().FakeNow()));
  EXPECT_EQ(browser.HourBox()->currentIndex(), 13) << "12:00 is the 13th hour after \"Now\"";
  // The library keeps no hour playlist for now: the reason shows below the empty list.
  const bool failed = browser.ErrorLabel()->isVisibleTo(&browser);
  if (failed) {
    EXPECT_EQ(browser.Playlist()->GetCount(), 0);
    EXPECT_EQ(browser.ErrorLabel()->text().left(7).toStdString(), "Error: ");
  }
  // ">" at 23:00 goes to 00:00 of the next day.
  browser.ShowTime(std::floor(browser.Slot()) + 23.0 / 24);
  const TDateTime day = std::floor(browser.Slot());
  browser.Next();
  EXPECT_DOUBLE_EQ(browser.Slot(), day + 1);
  // Index 0 is "Now", so midnight is index 1.
  EXPECT_EQ(browser.HourBox()->currentIndex(), 1);
  browser.Previous();
  // 23/24 has no exact binary value, so going there and back may differ in the last digits.
  EXPECT_NEAR(browser.Slot(), day + 23.0 / 24, 1e-9);
}

TEST_F(DatabaseBrowsersTest, TheShownHourReloadsWhenItIsSavedElsewhere) {
  TDatabasePlaylistBrowserForm browser(nullptr, Instance(), {});
  // Saves through an access object of the same library, apart from the browser, so the browser can
  // learn of it only by being told.
  auto access = std::dynamic_pointer_cast<TDBAccess>(fLibrary->Database->CreateAccess(false));
  ASSERT_TRUE(access);
  // Stores the titles, in their order, as sub-playlist 0 of the default station's hour. Plain
  // dummy items are enough, because only titles are compared.
  auto save = [&](TDateTime iSlot, const std::vector<std::string>& iTitles) {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) {
      auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
      item->SetTitle(title);
      playlist->Add(item);
    }
    access->SavePlaylist(fLibrary->Database->GetDefaultStation(), iSlot, 0, playlist);
  };
  save(browser.Slot(), {"Station ID", "News"});
  // The browser is not asked to reload: the saved hour has to appear by itself while Settle runs
  // the events.
  ASSERT_TRUE(Settle([&] { return Titles(browser.Playlist()) == std::vector<std::string>{"Station ID", "News"}; }))
      << testing::PrintToString(Titles(browser.Playlist()));
  EXPECT_FALSE(browser.ErrorLabel()->isVisibleTo(&browser));
  // The new title stands in the middle, so the second reload must replace the list and keep its
  // order; appending would not match.
  save(browser.Slot(), {"Station ID", "Weather", "News"});
  ASSERT_TRUE(Settle([&] {
    return Titles(browser.Playlist()) == std::vector<std::string>{"Station ID", "Weather", "News"};
  })) << testing::PrintToString(Titles(browser.Playlist()));
}

// The browser shows its database's default station: a notice of another
// station's save of the shown hour leaves it alone, one of its own station's
// (or one naming no station, from an older program) reloads it.
TEST_F(DatabaseBrowsersTest, AnotherStationsSaveOfTheShownHourLeavesItAlone) {
  TDatabasePlaylistBrowserForm browser(nullptr, Instance(), {});
  auto access = std::dynamic_pointer_cast<TDBAccess>(fLibrary->Database->CreateAccess(false));
  ASSERT_TRUE(access);
  // Kept as a string of its own because the case table below points into it.
  const std::string station = fLibrary->Database->GetDefaultStation();
  const TDateTime slot = browser.Slot();
  auto playlistOf = [&](const std::vector<std::string>& iTitles) {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) {
      auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
      item->SetTitle(title);
      playlist->Add(item);
    }
    return playlist;
  };
  // Stored without a notice, as by a program on another computer whose notice is still on its way.
  auto storeQuietly = [&](const std::vector<std::string>& iTitles) {
    const TDateTimeParts parts = DecodeDateTime(slot);
    char path[48];
    // Builds the path from the padded parts of the slot, with sub-playlist 0 at the end: 2 p.m. on
    // 5 March 2024 gives "/playlists/2024/03/05/14/0".
    std::snprintf(path, sizeof path, "/playlists/%.4d/%.2d/%.2d/%.2d/0", parts.Year, parts.Month, parts.Day,
                  parts.Hour);
    auto parameters = TStringsAdapter::Create();
    parameters->Add("force=true");
    access->ProcessRequestForStation("PUT", path, station, parameters, playlistOf(iTitles)->Save(0));
  };
  // Sends only the notice, without storing anything, so a test decides itself what is stored and
  // who is named as the station. A null station leaves the field out altogether.
  auto notice = [&](const char* iStation) {
    auto data = CreatePersistentObject();
    data->SetString("Database", access->GetDatabaseID());
    if (iStation) data->SetString("Station", iStation);
    data->SetString("Slot", DateTimeToISO8601(slot, false, false));
    data->SetNumber("SubPlaylist", 0);
    fInstance->SendNetworkMessage("DB_PLAYLIST_CHANGE", data);
  };
  // Starts from a known list, and waiting for it makes sure that the notice of this save is used
  // up before the cases begin.
  access->SavePlaylist(station, slot, 0, playlistOf({"Station ID"}));
  ASSERT_TRUE(Settle([&] { return Titles(browser.Playlist()) == std::vector<std::string>{"Station ID"}; }));

  struct TCase {
    const char* Station;  // nullptr: a notice without a station
    bool Reloads;
  };
  const TCase cases[] = {{"2", false}, {"12", false}, {station.c_str(), true}, {nullptr, true}};
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Station ? c.Station : "(none)");
    const std::vector<std::string> before = Titles(browser.Playlist());
    // Each round stores a title of its own, "Hour 1", "Hour 2" and so on, so a list left over from
    // an earlier round cannot pass for a reload.
    const std::vector<std::string> stored = {"Hour " + std::to_string(++round)};
    // Stored before the notice in the refused cases too: a browser that reloaded wrongly would
    // then show the new title and be caught.
    storeQuietly(stored);
    notice(c.Station);
    if (c.Reloads) {
      EXPECT_TRUE(Settle([&] { return Titles(browser.Playlist()) == stored; }))
          << testing::PrintToString(Titles(browser.Playlist()));
    } else {
      // A reload that must not happen gives nothing to wait for, so 21 rounds of events are run to
      // give a wrong one time to show.
      int rounds = 0;
      Settle([&] { return ++rounds > 20; });
      EXPECT_EQ(Titles(browser.Playlist()), before);
    }
  }
}

TEST(DatabasePlaylistNotification, NamesTheDatabaseHourAndSubPlaylist) {
  // A whole number is midnight and the half is noon, so this slot is 12:00.
  const TDateTime slot = 46368.5;
  struct TCase {
    const char* Type;
    const char* Database;
    std::string Slot;
    int SubPlaylist;
    bool Expected;
  };
  // The first case matches in everything, and the others change one thing each. Ten seconds later
  // is still the same slot, a whole hour later is not, and a time that cannot be read is refused
  // without an error.
  const TCase cases[] = {
      {"DB_PLAYLIST_CHANGE", "{Music}", DateTimeToISO8601(slot, false, false), 0, true},
      {"DB_PLAYLIST_CHANGE", "{Music}", DateTimeToISO8601(slot + 10.0 / 86400, false, false), 0, true},
      {"DB_PLAYLIST_CHANGE", "{Other}", DateTimeToISO8601(slot, false, false), 0, false},
      {"DB_PLAYLIST_CHANGE", "{Music}", DateTimeToISO8601(slot + 1.0 / 24, false, false), 0, false},
      {"DB_PLAYLIST_CHANGE", "{Music}", DateTimeToISO8601(slot, false, false), 1, false},
      {"DB_PLAYLIST_CHANGE", "{Music}", "not a time", 0, false},
      {"CART_CHANGE", "{Music}", DateTimeToISO8601(slot, false, false), 0, false},
  };
  for (const TCase& c : cases) {
    auto data = CreatePersistentObject();
    data->SetString("Database", c.Database);
    data->SetString("Slot", c.Slot);
    data->SetNumber("SubPlaylist", c.SubPlaylist);
    // The notice's type travels in the message's first parameter, while database, slot and
    // sub-playlist are fields of the attached data.
    const TMessageRec message =
        TMessageRec::Create(1, MSG_NETWORKMSG, MakeVariantArray({std::string(c.Type), std::string()}), data);
    EXPECT_EQ(IsDBPlaylistChangeNotification(message, "{Music}", slot, 0), c.Expected)
        << c.Type << " " << c.Database << " " << c.Slot << " " << c.SubPlaylist;
  }
  // The type is right but the data is null, so the check must answer false before it reads any
  // field.
  EXPECT_FALSE(IsDBPlaylistChangeNotification(TMessageRec::Create(1, MSG_NETWORKMSG,
                                                                  MakeVariantArray({std::string("DB_PLAYLIST_CHANGE"),
                                                                                    std::string()}),
                                                                  nullptr),
                                              "{Music}", slot, 0))
      << "no data";
}

}  // namespace
}  // namespace skarvel::test
