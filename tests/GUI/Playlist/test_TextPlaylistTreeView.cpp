// The column list of a playlist: what its cells say of each item, how it
// sorts, and that it follows the playlist and takes dropped files.
#include <QAbstractItemModel>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QUrl>

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUIFixtures.h"
#include "support/DialogDoubles.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistServices.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

// Checks the column list at two levels: the free functions that turn a start time into cell text,
// and a TTextPlaylistTreeView over a real playlist. The tests fill fList, build a view on it and
// read the cells back as strings joined by "|", or send drag and drop events to the viewport.
// Imported files are read on a worker, so their checks wait for its events before they look at the
// list. The last test runs the whole import with a file factory that can fail and a dialog service
// that records what the user is told.
class TextPlaylistTreeViewTest : public PlaybackLogicTest {
protected:
  IPlaylistPtr fList;
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    fList = Factory().CreatePlaylist();
  }
  // Windows close while the list still exists, and the list is released before the base class
  // takes its own things down.
  void TearDown() override {
    CloseInstanceWindows();
    fList.reset();
    PlaybackLogicTest::TearDown();
  }
  // The rows follow a change of the list with a delay, so each poll runs the clock's waiting work
  // and then asks iDone.
  void Settle(const std::function<bool()>& iDone) {
    ASSERT_TRUE(ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    }));
  }
  // The import window is found by its title among the visible top-level widgets, because the view
  // hands out no pointer to it.
  static bool InsertFilesWindowOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->windowTitle() == "Insert Files") return true;
    return false;
  }
  // Reads the top-level rows in the order shown, so the result also tells how the view is sorted.
  std::string Column(TTextPlaylistTreeView& iView, int iColumn) {
    std::string cells;
    for (int r = 0; r < iView.model()->rowCount(); ++r)
      cells += std::string(r ? "|" : "") + iView.model()->index(r, iColumn).data().toString().toStdString();
    return cells;
  }
};

TEST(TextPlaylistTimeTest, TheTimeCellSaysWhyAnItemHasNoStart) {
  // The whole part is the day and the fraction the time of day: 8/24 is 08:00. The cell shows only
  // the time.
  const TDateTime eight = 46371.0 + 8.0 / 24;
  const struct {
    const char* Name;
    TTiming Timing;
    TPlaylistItemStatusFlags Flags;
    TTimeValue Padding;
    TDateTime Calculated;
    std::string Cell;
  } cases[] = {
      {"a calculated start", timNormal, {}, 0, eight, "08:00:00"},
      {"no calculated start", timNormal, {}, 0, -1, "?"},
      {"excluded from backtiming, even overflowing", timExcluded, {pisfOverflow}, 0, eight, ""},
      {"overflowing, even padded", timNormal, {pisfOverflow}, 2, eight, "-"},
      {"padded", timHard, {}, 2, eight, ""},
      {"a fixed start without padding", timHard, {}, 0, eight, "08:00:00"},
  };
  // The cases fix which rule wins: an excluded item stays blank even if it overflows, overflow
  // shows "-" even with padding, and padding blanks a start that would otherwise be shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two steps: the first picks the start time or a marker value for the reason there is none,
    // the second turns that into text.
    EXPECT_EQ(TextPlaylistTimeCell(TextPlaylistStartTime(c.Timing, c.Flags, c.Padding, c.Calculated)), c.Cell);
  }
}

TEST_F(TextPlaylistTreeViewTest, TheTimeCellReadsTheItemsOwnStart) {
  auto item = Song("A", 100);
  fList->Add(item);
  // Work left over from Add is done before a start time is set by hand, so that it can't come
  // later and replace it.
  fClock->RunUntilIdle();
  TTextPlaylistTreeView view(Instance(), fList);
  // 8.5/24 of a day is 08:30.
  fList->GetMetadata(0)->SetStartTime(sttCalculated, 46371.0 + 8.5 / 24);
  EXPECT_EQ(Column(view, colTime), "08:30:00");
  // The same view shows the change at once, without Settle, because the cell is worked out when it
  // is read.
  item->SetTiming(timExcluded);
  EXPECT_EQ(Column(view, colTime), "");
  // Another view may give its own times.
  view.Model().OnGetTimeValue = [](const IPlaylistItemPtr&) { return -2.0; };
  EXPECT_EQ(Column(view, colTime), "-");
}

TEST_F(TextPlaylistTreeViewTest, EmptyContainersAreStruckOutOnlyWhenAsked) {
  auto empty = Factory().CreateContainerPlaylistItem();
  empty->SetTitle("Empty");
  auto full = Factory().CreateContainerPlaylistItem();
  full->SetTitle("Full");
  full->GetPlaylist()->Add(Song("Inside", 60));
  fList->Add(empty);
  fList->Add(full);
  fList->Add(Song("Plain", 60));
  TTextPlaylistTreeView view(Instance(), fList);
  // A cell without a font of its own returns an invalid value, which counts as not struck out.
  auto struck = [&](int iRow) {
    const QVariant font = view.model()->index(iRow, colTitle).data(Qt::FontRole);
    return font.isValid() && font.value<QFont>().strikeOut();
  };
  EXPECT_FALSE(struck(0)) << "not asked for";
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoMarkEmptyContainers));
  EXPECT_TRUE(struck(0));
  EXPECT_FALSE(struck(1));
  // A song has no content either, but it is no container and so isn't marked.
  EXPECT_FALSE(struck(2));
}

TEST_F(TextPlaylistTreeViewTest, TitleCarriesTheArtistOnlyWhenItsColumnIsHidden) {
  auto item = Song("Harbour Lights", 214);
  item->SetArtist("The Northern Quay");
  fList->Add(item);
  fList->Add(Song("Station ID", 6));
  TTextPlaylistTreeView view(Instance(), fList);
  // The artist has a visible column here, so the title stands alone. 214 seconds are 3 minutes 34.
  EXPECT_EQ(Column(view, colTitle), "Harbour Lights|Station ID");
  EXPECT_EQ(Column(view, colDuration), "03:34|00:06");
  EXPECT_EQ(Column(view, colNumber), "1|2");
  // Leaving colArtist out of the set hides it, and the title takes the artist over. Station ID has
  // no artist and gets no trailing dash.
  view.UseColumns({colNumber, colTitle, colDuration});
  EXPECT_EQ(Column(view, colTitle), "Harbour Lights - The Northern Quay|Station ID");
  EXPECT_TRUE(view.isColumnHidden(colArtist));
  EXPECT_FALSE(view.isColumnHidden(colTitle));
}

TEST_F(TextPlaylistTreeViewTest, ColumnsSortByTheirValues) {
  // The titles mix upper and lower case with numbers of one and two digits: compared letter by
  // letter, Item10 would come before item2, and item2 after both others.
  for (auto [title, seconds] : std::vector<std::pair<const char*, TTimeValue>>{
           {"Item10", 60}, {"item2", 3700}, {"Item1", 600}}) {
    fList->Add(Song(title, seconds));
  }
  TTextPlaylistTreeView view(Instance(), fList);
  // Titles sort by the number in them, 1, 2, 10, without regard to case. Durations sort by
  // seconds, 60, 600, 3700, and the number column gives the order of the playlist.
  const struct {
    TTextPlaylistTreeViewColumn Column;
    Qt::SortOrder Order;
    std::string Titles;
  } cases[] = {
      {colTitle, Qt::AscendingOrder, "Item1|item2|Item10"},
      {colTitle, Qt::DescendingOrder, "Item10|item2|Item1"},
      {colDuration, Qt::AscendingOrder, "Item10|Item1|item2"},
      {colNumber, Qt::AscendingOrder, "Item10|item2|Item1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Titles);
    view.sortByColumn(c.Column, c.Order);
    EXPECT_EQ(Column(view, colTitle), c.Titles);
  }
  // Sorting switched off shows the playlist's order again.
  view.SetPlaylistOptions(view.PlaylistOptions() - TTextPlaylistTreeViewOptions{tpoSorting});
  EXPECT_EQ(Column(view, colTitle), "Item10|item2|Item1");
}

TEST_F(TextPlaylistTreeViewTest, RowsFollowThePlaylistAndTakeDroppedFiles) {
  fList->Add(Song("A"));
  fList->Add(Song("B"));
  TTextPlaylistTreeView view(Instance(), fList);
  view.resize(700, 300);
  view.show();
  // Counts full resets of the model. An insert must arrive as an inserted row, since a reset would
  // drop the selection, the open rows and the persistent indexes.
  int resets = 0;
  // The connection ends with this object. It is declared after resets and so destroyed before it,
  // which keeps the lambda from touching a counter that is gone.
  QObject context;
  QObject::connect(&view.Model(), &QAbstractItemModel::modelReset, &context, [&] { ++resets; });
  fList->Insert(1, Song("X"));
  Settle([&] { return view.model()->rowCount() == 3; });
  EXPECT_EQ(Column(view, colTitle), "A|X|B");
  EXPECT_EQ(resets, 0);
  const std::string file = (fRoot / "dropped.mp3").string();
  std::ofstream(file) << "not really audio";
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  const QRect rowX = view.visualRect(view.model()->index(1, 0));
  // A quarter of the height under the centre lies in the lower part of X, which counts as below
  // it. The file therefore belongs at index 2, between X and B.
  const QPoint below = rowX.center() + QPoint(0, rowX.height() / 4);
  QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &enter);
  QDropEvent drop(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &drop);
  // Accepting comes at once, the item later: the file is read on a worker, so the next line waits
  // for the fourth item.
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(WaitForWorkerEvents([&] { return fList->GetCount() == 4; }));
  auto dropped = std::dynamic_pointer_cast<IFilePlaylistItem>(fList->GetItem(2));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->GetFilename(), file);
  // A view that takes no drops leaves the playlist alone.
  view.SetPlaylistOptions(view.PlaylistOptions() - TTextPlaylistTreeViewOptions{tpoDragDestination});
  QDragEnterEvent refused(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &refused);
  // The refusal comes with the enter event, before any drop could follow.
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(fList->GetCount(), 4);
}

// The program's own file factory, except that a file named "unreadable..." cannot be read.
class TFailingFileFactory : public IPlaylistItemFileFactory {
public:
  // Shares ownership of the wrapped factory, which thus stays alive after this one has taken its
  // place as the service.
  explicit TFailingFileFactory(std::shared_ptr<IPlaylistItemFileFactory> iFiles) : fFiles(std::move(iFiles)) {}
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override {
    // Goes through the other method with no default type and no lookup, so that both ways in meet
    // the same check of the name.
    return CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, pitUnknown, nullptr);
  }
  IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename, TFileImportTasks iTasks,
                                                             TPlaylistItemType iDefaultItemType,
                                                             const IItemLookupPtr& iLookup) override {
    // rfind with position 0 tests for a prefix. Only the file name is looked at, so a folder of
    // that name makes no difference.
    if (std::filesystem::path(iFilename).filename().string().rfind("unreadable", 0) == 0)
      throw Exception("Cannot read " + iFilename);
    return fFiles->CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, iDefaultItemType, iLookup);
  }

private:
  std::shared_ptr<IPlaylistItemFileFactory> fFiles;
};

// Files dropped from outside, or pasted, take the playlist view's road: read
// on a worker under "Insert Files" with the default import tasks, the held
// keys applied as they go in where the drop aimed; what goes wrong is told
// the user and never leaves the drop as an exception.
TEST_F(TextPlaylistTreeViewTest, DroppedFilesAreImportedWithTheHeldKeysAndTheirTroubleIsTold) {
  auto dialogs = std::make_shared<TRecordingDialogService>();
  SetMessageDialogService(dialogs);
  // Puts the message service back when the test ends, even if an ASSERT returns early; otherwise
  // later tests would report to this test's recorder.
  struct TRestoreDialogs {
    ~TRestoreDialogs() { SetMessageDialogService(nullptr); }
  } restore;
  auto& services = Instance().GetServices();
  // The argument is evaluated before the registration, so RequireService still finds the earlier
  // factory and the new one wraps it instead of itself.
  services.RegisterService<IPlaylistItemFileFactory>(
      std::make_shared<TFailingFileFactory>(services.RequireService<IPlaylistItemFileFactory>()));
  // With this task a playlist file brings in its items, which the damaged playlist below depends
  // on.
  Instance().RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  // Only Ctrl gets an item type. Shift stays without a setting, and its case shows what happens
  // then: the files go into one container.
  Instance().GetConfig()->WriteString("gui", "ShiftStateItemTypes", "Ctrl", "Jingle");
  // Writes a file below the test's folder and returns its full path. The stream is a temporary and
  // closes at once, so the text is on disk before anything reads it.
  auto file = [&](const std::string& iName, const std::string& iText = "not really audio") {
    const std::string path = (fRoot / iName).string();
    std::ofstream(path) << iText;
    return path;
  };
  const std::string one = file("one.mp3"), two = file("two.mp3"), unreadable = file("unreadable.mp3");
  // A playlist file whose text breaks off in its second item.
  IPlaylistPtr saved = Factory().CreatePlaylist();
  for (const char* title : {"Kept", "Lost"}) {
    auto item = Factory().CreateBreakPlaylistItem();
    item->SetTitle(title);
    saved->Add(item);
  }
  const std::string xml = saved->GetXML(false);
  // Without this check a missing "Lost" would make substr return the whole text, and the file
  // meant to be damaged would be complete.
  ASSERT_NE(xml.find("Lost"), std::string::npos);
  // The text ends just before the second title: the item Kept is whole and the next one is broken
  // off.
  const std::string cut = file("cut.skp", xml.substr(0, xml.find("Lost")));

  // Block is one object used in all cases; its content is emptied and refilled each time.
  auto block = Factory().CreateContainerPlaylistItem();
  block->SetTitle("Block");
  IPlaylistPtr inBlock = block->GetPlaylist();
  TTextPlaylistTreeView view(Instance(), fList);
  // Block must be open to child rows, so that a drop on it goes into its content.
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoExpandContainers));
  view.resize(700, 300);
  view.show();
  // The list's titles, a container's content in brackets, the dropped item type where it is Jingle.
  std::function<std::string(const IPlaylistPtr&)> outline = [&](const IPlaylistPtr& iList) {
    std::string text;
    for (int i = 0; i < iList->GetCount(); ++i) {
      IPlaylistItemPtr item = iList->GetItem(i);
      text += (i ? "|" : "") + item->GetTitle() + (item->GetItemType() == pitJingle ? ":Jingle" : "");
      if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item))
        text += "[" + outline(container->GetPlaylist()) + "]";
    }
    return text;
  };
  // Where the files go: the top edge of A, the middle of Block, the empty space under the rows, or
  // a paste with A focused.
  enum TTarget { tgTopOfA, tgOnBlock, tgBelowAll, tgPaste };
  // Outline is what the list must read once the import is over. An empty Message means that the
  // user must have been told nothing at all.
  const struct {
    const char* Name;
    std::vector<std::string> Files;
    Qt::KeyboardModifiers Keys;
    TTarget Target;
    std::string Outline;  // of the view's list afterwards
    std::string Message;  // the start of what the user was told
  } cases[] = {
      {"no key: the files before A", {one, two}, Qt::NoModifier, tgTopOfA, "one|two|A|Block[Inner]", ""},
      {"Ctrl: the item type the settings give it", {one}, Qt::ControlModifier, tgTopOfA, "one:Jingle|A|Block[Inner]", ""},
      {"Shift, not set: the files in one container", {one, two}, Qt::ShiftModifier, tgBelowAll,
       "A|Block[Inner]|Container[one|two]", ""},
      {"on an opened container: the end of its content", {two}, Qt::ControlModifier, tgOnBlock,
       "A|Block[Inner|two:Jingle]", ""},
      {"pasted: at the focused row, no keys", {one}, Qt::NoModifier, tgPaste, "one|A|Block[Inner]", ""},
      {"a damaged playlist: what was read goes in, the damage is told", {cut}, Qt::NoModifier, tgTopOfA,
       "Kept|A|Block[Inner]", "Damaged playlist file " + cut},
      {"a file that cannot be read: nothing goes in, the user hears why", {one, unreadable}, Qt::NoModifier,
       tgTopOfA, "A|Block[Inner]", "Cannot read " + unreadable},
      {"the same, pasted", {unreadable}, Qt::NoModifier, tgPaste, "A|Block[Inner]", "Cannot read " + unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new song for each case, so that the wait below can tell this A from the last one by its
    // pointer; the titles are the same.
    auto a = Song("A");
    {
      // The refill is bundled into one update, and the scope is ended before the wait for the
      // rows.
      TUpdateScope update(*fList);
      fList->Clear();
      inBlock->Clear();
      inBlock->Add(Song("Inner"));
      fList->Add(a);
      fList->Add(block);
      update.End();
    }
    // The rows show this A (a drop on the last case's A would find it gone and append).
    Settle([&] {
      return view.model()->rowCount() == 2 && view.ItemAt(0) == a &&
             view.model()->rowCount(view.model()->index(1, 0)) == 1;
    });
    // Messages of earlier cases go, so that the count at the end belongs to this case alone.
    dialogs->MessageBoxes.clear();
    QList<QUrl> urls;
    for (const auto& name : c.Files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(name)));
    if (c.Target == tgPaste) {
      auto* data = new QMimeData;
      data->setUrls(urls);
      // The clipboard takes ownership of the data, which is why it is allocated here and not on
      // the stack as for a drop.
      QApplication::clipboard()->setMimeData(data);
      view.setCurrentIndex(view.model()->index(0, 0));
      view.PasteFromClipboard();
    } else {
      const QRect rowA = view.visualRect(view.model()->index(0, 0));
      // The top edge of A counts as above it and the centre of Block as on it. Two pixels above
      // the bottom of the viewport is below the last row, so that drop goes to the end of the
      // list.
      const QPoint at = c.Target == tgTopOfA    ? QPoint(rowA.center().x(), rowA.top() + 1)
                        : c.Target == tgOnBlock ? view.visualRect(view.model()->index(1, 0)).center()
                                                : QPoint(rowA.center().x(), view.viewport()->height() - 2);
      // This data is gone at the end of the block, before the worker has finished, so the view has
      // to take the file names out of it while it handles the drop.
      QMimeData data;
      data.setUrls(urls);
      // The held keys travel in the events themselves; no real key state is involved.
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, c.Keys);
      QCoreApplication::sendEvent(view.viewport(), &enter);
      ASSERT_TRUE(enter.isAccepted());
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, c.Keys);
      QCoreApplication::sendEvent(view.viewport(), &drop);
      EXPECT_TRUE(drop.isAccepted());
    }
    // Read on a worker: nothing is in while its window is up.
    ASSERT_TRUE(InsertFilesWindowOpen());
    EXPECT_EQ(outline(fList), "A|Block[Inner]");
    // Waits for the window to close and not for a number of items, since the cases with an
    // unreadable file add none.
    ASSERT_TRUE(WaitForWorkerEvents([&] { return !InsertFilesWindowOpen(); }));
    DrainEvents();
    // For one.mp3 together with the unreadable file the list stays as it was: the file that could
    // be read is held back too.
    EXPECT_EQ(outline(fList), c.Outline);
    const std::vector<std::string> told = dialogs->MessageTexts();
    if (c.Message.empty()) {
      // The text after << is evaluated only when the check fails, so front() isn't called on an
      // empty list.
      EXPECT_TRUE(told.empty()) << told.front();
    } else {
      ASSERT_EQ(told.size(), 1u);
      // Only the start is compared, the kind of trouble and the file's path; a message may go on
      // with details.
      EXPECT_EQ(told[0].rfind(c.Message, 0), 0u) << told[0];
    }
  }
}

}  // namespace
}  // namespace skarvel::test
