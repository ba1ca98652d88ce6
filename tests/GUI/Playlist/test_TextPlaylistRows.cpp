// The column list's rows beyond one per item: underrun rows, containers and
// region containers opened into child rows, where drops and pastes land, the
// properties dialog, the column settings the view keeps itself, its
// clipboard and the helpers that hand out the focused item with a neighbour.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QUrl>

#include <fstream>

#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

// Shows playlists built in memory in a TTextPlaylistTreeView and compares the rows with expected
// strings, the cells of a column joined by "|". The fixture supplies the list, its start at 08:00
// and builders for containers and region containers; each test then changes the list or the view's
// options and reads the model, the lists or the clipboard back. Option changes show at once, while
// changes to a list reach the rows later, so those checks go through Settle first. View rows and
// list indexes differ as soon as an underrun row is shown, and the tests address both.
TDateTime TimeOfDay(int iHour, int iMinute, int iSecond = 0) { return (iHour * 3600 + iMinute * 60 + iSecond) / 86400.0; }

// All tests share one list that starts at 08:00 and an instance with three regions, so the
// expected clock times can be worked out from the durations alone.
class TextPlaylistRowsTest : public PlaybackLogicTest {
protected:
  IPlaylistPtr fList;
  TDialogServiceScope fDialogs;
  // The restart comes before the registration and the list, so that both are made with the three
  // regions already configured.
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    // Three named regions for the region containers.
    RestartWithMain("[Regions]\nItem1=North\nItem2=South\nItem3=East\n");
    // Songs copied or dropped come back from their XML.
    Factory().RegisterClass(IPlaylistItem::IID,
                            std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
    fList = Factory().CreatePlaylist();
    // The expected times count from here: a first song of 100 seconds ends at 08:01:40.
    fList->SetBaseTime(TimeOfDay(8, 0));
  }
  // Windows close while the list still exists, and the list goes before the base class takes its
  // own things down.
  void TearDown() override {
    CloseInstanceWindows();
    // The runner is set through a free function and one test gives it a lambda that refers to its
    // local variables, so it must not outlast that test.
    SetModalItemDialogRunner(nullptr);
    // The clipboard belongs to the whole application; what one test copied would otherwise be
    // there for the next one to paste.
    QApplication::clipboard()->clear();
    fList.reset();
    PlaybackLogicTest::TearDown();
  }
  // Each poll runs the clock's waiting work before it asks iDone, because the view's
  // synchronisation is put off rather than done inside the list's call. A failed ASSERT here
  // leaves only this helper, not the calling test, so the checks after it still run.
  void Settle(const std::function<bool()>& iDone) {
    ASSERT_TRUE(ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    }));
  }
  // The cells of one column down the rows below iParent, "|" between rows.
  static std::string Column(const QAbstractItemModel& iModel, int iColumn, const QModelIndex& iParent = {}) {
    // An empty cell leaves two bars side by side or a bar at the end: numbers 1, none, 2, 3 read
    // "1||2|3". Without iParent the top-level rows are read.
    std::string cells;
    for (int r = 0; r < iModel.rowCount(iParent); ++r)
      cells += std::string(r ? "|" : "") + iModel.index(r, iColumn, iParent).data().toString().toStdString();
    return cells;
  }
  // Reads the list itself and not the model, so underrun rows and the rows inside containers don't
  // appear in the result.
  static std::string Titles(const IPlaylistPtr& iList) {
    std::string titles;
    for (int i = 0; i < iList->GetCount(); ++i) titles += std::string(i ? "|" : "") + iList->GetItem(i)->GetTitle();
    return titles;
  }
  // A container holding songs of these titles.
  IPlaylistItemPtr Container(const std::string& iTitle, const std::vector<std::string>& iContent) {
    // Each song lasts 60 seconds, which the expected start times of the child rows build on.
    auto container = Factory().CreateContainerPlaylistItem();
    container->SetTitle(iTitle);
    for (const auto& title : iContent) container->GetPlaylist()->Add(Song(title, 60));
    return container;
  }
  // A region container whose region 2 holds one song of 90 seconds.
  IPlaylistItemPtr Regions(const std::string& iTitle) {
    auto item = Factory().CreateRegionContainerPlaylistItem();
    item->SetTitle(iTitle);
    // Region numbers start at 1 while rows start at 0, so region 2 is South and stands in child
    // row 1.
    std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item)->GetContent(2)->Add(Song("Southern News", 90));
    return item;
  }
  // Walks from the top level down, one row number for each level: {1, 0} is the first child of the
  // second row. An empty path gives the invalid index, which stands for the root.
  static QModelIndex Row(TTextPlaylistTreeView& iView, std::initializer_list<int> iPath) {
    QModelIndex index;
    for (int row : iPath) index = iView.model()->index(row, 0, index);
    return index;
  }
  // The caller owns the returned data: it goes into a unique_ptr for a drop, or is released to the
  // clipboard, which takes it over.
  static QMimeData* PlaylistData(IInstanceData& iInstance, const std::vector<std::string>& iTitles,
                                 const std::function<IPlaylistItemPtr(const std::string&)>& iSong) {
    IPlaylistPtr list = iInstance.GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) list->Add(iSong(title));
    return TPlaylistDropTarget::CreateMimeData(*list);
  }
};

TEST_F(TextPlaylistRowsTest, UnderrunRowsStandBeforeTheirItemsAndFollowTheList) {
  // B waits for its fixed time, 08:03, after A ends at 08:01:40.
  auto hard = Song("B", 60);
  hard->SetTiming(timHard);
  hard->SetFixTime(TimeOfDay(8, 3));
  fList->Add(Song("A", 100));
  fList->Add(hard);
  fList->Add(Song("C", 100));
  // Checks the list's own figure first, 08:03:00 less 08:01:40 being 80 seconds, so that a failure
  // further down points at the view and not at the calculation.
  ASSERT_NEAR(fList->GetMetadata(1)->GetCalculatedDuration(cdtUnderrun), 80, 1e-3);
  TTextPlaylistTreeView view(Instance(), fList);
  EXPECT_EQ(Column(*view.model(), colTitle), "A|B|C") << "not asked for";
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoUnderruns));
  // The gap gets a row of its own in front of B, the item that waits.
  ASSERT_EQ(Column(*view.model(), colTitle), "A|Underrun|B|C");
  EXPECT_EQ(Column(*view.model(), colDuration), "01:40|01:20|01:00|01:40");
  // The underrun row has no number and doesn't use one up, so B stays number 2 although it is the
  // third row.
  EXPECT_EQ(Column(*view.model(), colNumber), "1||2|3");
  EXPECT_EQ(Column(*view.model(), colTime), "08:00:00|08:01:40|08:03:00|08:04:00")
      << "the gap starts where the items before it end";
  EXPECT_EQ(view.model()->index(1, colTitle).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  // ItemAt takes a view row, not a list index: with the gap in row 1, B is found in row 2.
  EXPECT_EQ(view.ItemAt(1), nullptr) << "an underrun row shows no item";
  EXPECT_EQ(view.ItemAt(2), hard);

  // The row stays the same row when the synchronisation runs again.
  const QPersistentModelIndex underrun(view.model()->index(1, 0));
  fList->Insert(0, Song("New", 10));
  // Four items and one underrun make five rows.
  Settle([&] { return view.model()->rowCount() == 5; });
  EXPECT_EQ(Column(*view.model(), colTitle), "New|A|Underrun|B|C");
  // New pushes the end of A from 08:01:40 to 08:01:50, which leaves 70 seconds until B at 08:03.
  EXPECT_EQ(view.model()->index(2, colDuration).data().toString().toStdString(), "01:10");
  ASSERT_TRUE(underrun.isValid());
  // The persistent index moves down by one with the inserted row; had the rows been rebuilt, it
  // would have become invalid.
  EXPECT_EQ(underrun.row(), 2);
  // List index 3 is C, although its view row is 4. B ends at 08:04, so a fixed start at 08:06
  // opens a second gap of two minutes.
  auto last = fList->GetItem(3);
  last->SetTiming(timHard);
  last->SetFixTime(TimeOfDay(8, 6));
  Settle([&] { return view.model()->rowCount() == 6; });
  EXPECT_EQ(Column(*view.model(), colTitle), "New|A|Underrun|B|Underrun|C");
  EXPECT_TRUE(underrun.isValid());
  // Gone with its underrun, and all of them with the option.
  hard->SetTiming(timNormal);
  // B now follows A directly and ends at 08:02:50. C still waits for 08:06, so the second underrun
  // row has to stay while the first goes.
  Settle([&] { return Column(*view.model(), colTitle) == "New|A|B|Underrun|C"; });
  view.SetPlaylistOptions(view.PlaylistOptions() - TTextPlaylistTreeViewOptions{tpoUnderruns});
  // Taking the option away acts at once, so no Settle is needed between the two lines.
  EXPECT_EQ(Column(*view.model(), colTitle), "New|A|B|C");
}

TEST_F(TextPlaylistRowsTest, ContainersAndRegionContainersOpenIntoChildRows) {
  auto container = Container("Block", {"In 1", "In 2"});
  auto regions = Regions("Local News");
  auto empty = Container("Empty", {});
  fList->Add(container);
  fList->Add(regions);
  fList->Add(empty);
  // The container's own list, kept to compare pointers with what the view reports and to change
  // the content behind the view's back.
  auto inner = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(container)->GetPlaylist();
  TTextPlaylistTreeView view(Instance(), fList);
  const QAbstractItemModel& model = *view.model();
  // With the option off, containers are plain rows, and the view leaves out the decoration that
  // would open them.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model.rowCount(model.index(row, 0)), 0) << "not asked for";
  EXPECT_FALSE(view.rootIsDecorated());

  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoExpandContainers));
  EXPECT_TRUE(view.rootIsDecorated());
  EXPECT_EQ(Column(model, colTitle), "Block|Local News|Empty");
  // A plain index holds only while the model stays as it is, so the checks after the change
  // further down look the row up again through Row.
  const QModelIndex block = Row(view, {0});
  EXPECT_EQ(Column(model, colTitle, block), "In 1|In 2");
  EXPECT_EQ(Column(model, colNumber, block), "|") << "child rows have no number";
  // Block starts at 08:00:00, and In 2 starts 60 seconds later, after In 1.
  EXPECT_EQ(Column(model, colTime, block), "08:00:00|08:01:00") << "offsets inside a container add up";
  const QModelIndex news = Row(view, {1});
  EXPECT_EQ(Column(model, colTitle, news), "North|South|East");
  // A region row shows the length of its content: 90 seconds for South and zero for the two empty
  // regions.
  EXPECT_EQ(Column(model, colDuration, news), "00:00|01:30|00:00");
  EXPECT_EQ(model.rowCount(Row(view, {1, 0})), 0) << "a region without content has no children";
  EXPECT_EQ(Column(model, colTitle, Row(view, {1, 1})), "Southern News");
  EXPECT_EQ(model.rowCount(Row(view, {1, 2})), 0);
  EXPECT_EQ(model.rowCount(Row(view, {2})), 0);
  // Child row 1 is region 2. A region row is a node of its own kind and yields no playlist item,
  // so code that works on nodes must expect null there.
  EXPECT_EQ(view.NodeAt(Row(view, {1, 1})).Kind, tnkRegion);
  EXPECT_EQ(view.NodeAt(Row(view, {1, 1})).Region, 2);
  EXPECT_EQ(TTextPlaylistTreeView::PlaylistItemOfNode(view.NodeAt(Row(view, {1, 1}))), nullptr);
  // For a child row the view hands out the very list that holds the item, the container's and not
  // fList.
  EXPECT_EQ(view.GetList(view.NodeAt(Row(view, {0, 1}))), inner);

  // A change of the content reaches the rows through the list's messages.
  const QPersistentModelIndex first(Row(view, {0, 0}));
  inner->Add(Song("In 3", 60));
  // The row is looked up in each poll, since an index taken before the change need not survive it.
  Settle([&] { return model.rowCount(Row(view, {0})) == 3; });
  EXPECT_EQ(Column(model, colTitle, Row(view, {0})), "In 1|In 2|In 3");
  EXPECT_TRUE(first.isValid()) << "the rows that stay are kept";

  view.SetPlaylistOptions(view.PlaylistOptions() - TTextPlaylistTreeViewOptions{tpoExpandContainers});
  // Closing works on the existing view too: the child rows go although the containers still have
  // their content.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model.rowCount(model.index(row, 0)), 0);
  EXPECT_FALSE(view.rootIsDecorated());
}

TEST_F(TextPlaylistRowsTest, DropsAndPastesLandInTheListThatHoldsTheTarget) {
  fList->Add(Song("Top", 60));
  fList->Add(Container("Block", {"In 1", "In 2"}));
  fList->Add(Regions("Local News"));
  auto last = Song("Last", 60);
  // Last waits for 09:00, long after the other items are over, so an underrun row stands at view
  // row 3 and Last moves to row 4 while its list index stays 3.
  last->SetTiming(timHard);
  last->SetFixTime(TimeOfDay(9, 0));
  fList->Add(last);
  TTextPlaylistTreeView view(Instance(), fList);
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoExpandContainers).Include(tpoUnderruns));
  ASSERT_EQ(Column(*view.model(), colTitle), "Top|Block|Local News|Underrun|Last");
  auto inner = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(fList->GetItem(1))->GetPlaylist();
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(fList->GetItem(2));
  // Path and Mode describe where the pointer is; List and Index say where an insertion must go.
  // Index counts items of List and not view rows, so the underrun row 3 leads to index 3, the
  // place of Last.
  const struct {
    const char* Name;
    std::vector<int> Path;  // empty: no row
    TTextPlaylistDropMode Mode;
    IPlaylistPtr List;      // null: nowhere
    int Index;
  } cases[] = {
      {"no row: the end of the list", {}, tdmBelow, fList, 4},
      {"above an item", {0}, tdmAbove, fList, 0},
      {"below an item", {0}, tdmBelow, fList, 1},
      {"on a plain item: before it", {0}, tdmOn, fList, 0},
      {"on a container: the end of its content", {1}, tdmOn, inner, 2},
      {"above a container: before it", {1}, tdmAbove, fList, 1},
      {"below a child row: the container's list", {1, 0}, tdmBelow, inner, 1},
      {"above a region row: nowhere", {2, 1}, tdmAbove, nullptr, -1},
      {"on a region row: the end of its content", {2, 1}, tdmOn, regions->GetContent(2), 1},
      {"below an empty region row: its content", {2, 0}, tdmBelow, regions->GetContent(1), 0},
      {"inside a region's content", {2, 1, 0}, tdmAbove, regions->GetContent(2), 0},
      {"an underrun row: before its item", {3}, tdmBelow, fList, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QModelIndex index;
    for (int row : c.Path) index = view.model()->index(row, 0, index);
    // An empty path passes a null node, the view's way of saying that the pointer is over no row.
    // NodeAt isn't called in that case, as there is no valid index to give it.
    const TTextPlaylistInsertionPoint point = view.GetInsertionPoint(c.Path.empty() ? nullptr : &view.NodeAt(index), c.Mode);
    EXPECT_EQ(point.List, c.List);
    // Where nothing may be inserted the null list is the whole answer, and the index isn't
    // compared.
    if (c.List) { EXPECT_EQ(point.Index, c.Index); }
  }

  // Items of another list dropped onto a region row: above it nothing, on it into that region.
  view.resize(700, 400);
  view.show();
  // The region row lies below Local News, and visualRect gives an empty rectangle for a row whose
  // parent is closed.
  view.expandAll();
  const QModelIndex south = Row(view, {2, 1});
  const QRect rect = view.visualRect(south);
  // Sends the enter event before the drop, the order in which Qt delivers them. The data belongs
  // to the lambda and outlives both events; the result says whether the view accepted the drop.
  auto drop = [&](const QPoint& iAt, const std::vector<std::string>& iTitles) {
    std::unique_ptr<QMimeData> data(PlaylistData(Instance(), iTitles, [this](const std::string& t) { return Song(t, 30); }));
    QDragEnterEvent enter(iAt, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDropEvent event(iAt, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &event);
    return event.isAccepted();
  };
  // One pixel below the top edge counts as above the row, where a region takes nothing; the centre
  // counts as on the row.
  EXPECT_FALSE(drop(QPoint(rect.center().x(), rect.top() + 1), {"Refused"}));
  EXPECT_EQ(Titles(regions->GetContent(2)), "Southern News");
  EXPECT_TRUE(drop(rect.center(), {"Weather South"}));
  EXPECT_EQ(Titles(regions->GetContent(2)), "Southern News|Weather South");
  // The outer list still has its four items, so the song went into the region alone.
  EXPECT_EQ(fList->GetCount(), 4);

  // A paste goes before the focused row, in the list that holds it.
  std::unique_ptr<QMimeData> pasted(PlaylistData(Instance(), {"Pasted"}, [this](const std::string& t) { return Song(t, 30); }));
  // setMimeData takes ownership of the data, hence the release.
  QApplication::clipboard()->setMimeData(pasted.release());
  // The focused row is In 2, the second child of Block, so Pasted lands between the two songs of
  // the container.
  view.setCurrentIndex(Row(view, {1, 1}));
  view.PasteFromClipboard();
  EXPECT_EQ(Titles(inner), "In 1|Pasted|In 2");
  // The clipboard still holds the song, so an unchanged list can only come from the read-only
  // state.
  view.SetReadOnly(true);
  view.PasteFromClipboard();
  EXPECT_EQ(Titles(inner), "In 1|Pasted|In 2") << "a read-only view takes nothing";
}

TEST_F(TextPlaylistRowsTest, CopyCutAndPasteCarryTheSelectedItems) {
  for (const char* title : {"A", "B", "C"}) fList->Add(Song(title, 60));
  // Marks C as played, so that the paste below can show whether the state travels with the copy.
  fList->GetMetadata(2)->SetState(pisPlayed);
  IPlaylistPtr other = Factory().CreatePlaylist();
  other->Add(Song("X", 60));
  other->Add(Song("Y", 60));
  TTextPlaylistTreeView source(Instance(), fList);
  TTextPlaylistTreeView target(Instance(), other);
  // Clears the old selection and then adds whole rows one by one. It leaves the focused row alone,
  // which matters because a paste goes by the focus and not by the selection.
  auto select = [](TTextPlaylistTreeView& iView, std::initializer_list<int> iRows) {
    iView.selectionModel()->clearSelection();
    for (int row : iRows)
      iView.selectionModel()->select(iView.model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  select(source, {0, 2});
  source.CopyToClipboard();
  EXPECT_EQ(fList->GetCount(), 3) << "a copy leaves the list alone";
  // Besides the items the clipboard carries plain text, one title to a line with a line break
  // after the last.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A\nC\n");
  // With Y focused, the two copies go in between X and Y in the order they have in the source.
  target.setCurrentIndex(target.model()->index(1, 0));
  target.PasteFromClipboard();
  ASSERT_EQ(Titles(other), "X|A|C|Y");
  EXPECT_NE(other->GetItem(1), fList->GetItem(0)) << "pasted items are copies";
  // Index 2 is the pasted C, the item whose original was marked as played.
  EXPECT_EQ(other->GetMetadata(2)->GetState(), pisPlayed) << "with their metadata";

  // A drag carries the same, marked as the view's own, which the view leaves alone.
  std::unique_ptr<QMimeData> dragged(source.SelectionMimeData());
  // The selection is still A and C from the copy; the returned data is the caller's to delete.
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(TPlaylistDropTarget::IsFrom(*dragged, &source));
  EXPECT_EQ(Titles(TPlaylistDropTarget::Playlist(Instance(), *dragged)), "A|C");
  source.resize(600, 300);
  QDropEvent own(source.visualRect(source.model()->index(1, 0)).center(), Qt::CopyAction, dragged.get(),
                 Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(source.viewport(), &own);
  EXPECT_EQ(Titles(fList), "A|B|C");

  // Cutting takes B out of the source at once, and the clipboard now holds B instead of A and C.
  select(source, {1});
  source.CutToClipboard();
  EXPECT_EQ(Titles(fList), "A|C");
  // An invalid index takes the focus away, so the paste finds no row to go before and appends.
  target.setCurrentIndex({});
  target.PasteFromClipboard();
  EXPECT_EQ(Titles(other), "X|A|C|Y|B") << "without a focused row at the end";

  // Files on the clipboard become new items, read on a worker.
  const std::string file = (fRoot / "pasted.mp3").string();
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the paste starts to read it.
  std::ofstream(file) << "not really audio";
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QApplication::clipboard()->setMimeData(files);
  target.setCurrentIndex(target.model()->index(0, 0));
  target.PasteFromClipboard();
  // The target held five items, X, A, C, Y and B. The sixth arrives later than the call, so the
  // test waits for it.
  ASSERT_TRUE(WaitForWorkerEvents([&] { return other->GetCount() == 6; }));
  // The first row had the focus, so the new item stands at index 0.
  auto made = std::dynamic_pointer_cast<IFilePlaylistItem>(other->GetItem(0));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetFilename(), file);

  // The menu offers what the view can do now.
  QMenu* menu = source.PopupMenu();
  source.selectionModel()->clearSelection();
  source.SetReadOnly(true);
  // The entries are brought up to date when the menu is about to show. Emitting the signal does
  // that without opening the menu, which would block or need closing.
  emit menu->aboutToShow();
  auto entry = [&](const char* iCaption) {
    for (QAction* action : menu->actions())
      if (action->text().toStdString() == iCaption) return action;
    // The cast gives both return statements the same type, which the lambda's deduced return type
    // requires. A missing caption gives null, which the ASSERT below catches before the entries
    // are used.
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_TRUE(entry("Paste") && entry("Cut") && entry("Properties"));
  EXPECT_FALSE(entry("Paste")->isEnabled());
  EXPECT_FALSE(entry("Cut")->isEnabled());
  // Both conditions are turned round together: the view may be changed again, and a row is
  // selected for Cut to act on.
  source.SetReadOnly(false);
  select(source, {0});
  emit menu->aboutToShow();
  EXPECT_TRUE(entry("Paste")->isEnabled());
  EXPECT_TRUE(entry("Cut")->isEnabled());
}

// Counts the dialogs and what the view reports after each.
class TRecordingTextView : public TTextPlaylistTreeView {
public:
  using TTextPlaylistTreeView::TTextPlaylistTreeView;
  // The hooks' reports in the order they came, such as "before A" followed by "after A cancel
  // same".
  std::vector<std::string> Calls;

protected:
  void BeforeItemProperties(const IPlaylistItemPtr& iItem) override { Calls.push_back("before " + iItem->GetTitle()); }
  // The title is read at the time of the call, so an accepted rename from A to A2 is reported as
  // "after A2 ok changed".
  void AfterItemProperties(const IPlaylistItemPtr& iItem, int iModalResult, bool iChanged) override {
    Calls.push_back("after " + iItem->GetTitle() + (iModalResult == QDialog::Accepted ? " ok" : " cancel") +
                    (iChanged ? " changed" : " same"));
  }
};

TEST_F(TextPlaylistRowsTest, PropertiesOpenOnlyWhereTheViewAllowsThem) {
  fList->Add(Song("A", 60));
  auto hard = Song("B", 60);
  hard->SetTiming(timHard);
  hard->SetFixTime(TimeOfDay(9, 0));
  fList->Add(hard);
  fList->Add(Regions("Local News"));
  std::vector<std::string> opened;
  std::string rename;
  // Stands in for running the dialog. It notes the title and whether the form is read-only, then
  // cancels unless rename is set; with a name it edits the working copy and applies it, as a user
  // pressing OK would.
  SetModalItemDialogRunner([&](TEditPlaylistItemForm& ioDialog) {
    opened.push_back(ioDialog.WorkingCopy()->GetTitle() + (ioDialog.ReadOnly() ? " read-only" : ""));
    if (rename.empty()) return int(QDialog::Rejected);
    ioDialog.WorkingCopy()->SetTitle(rename);
    return ioDialog.ApplyChanges() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  const struct {
    const char* Name;
    TTextPlaylistTreeViewOptions Options;
    bool ReadOnly;
    // The view row to double-click; -1 stands for the first region row below Local News, which is
    // row 2 as that case shows no underruns.
    int Row;
    std::vector<std::string> Opened;
  } cases[] = {
      {"neither option", {}, false, 0, {}},
      {"editing without the double click", {tpoEditItem}, false, 0, {}},
      {"the double click without editing", {tpoEditItemOnDblClick}, false, 0, {}},
      {"both", {tpoEditItem, tpoEditItemOnDblClick}, false, 0, {"A"}},
      {"both on a read-only view", {tpoEditItem, tpoEditItemOnDblClick}, true, 0, {}},
      {"both on an underrun row", {tpoEditItem, tpoEditItemOnDblClick, tpoUnderruns}, false, 1, {}},
      {"both on a region row", {tpoEditItem, tpoEditItemOnDblClick, tpoExpandContainers}, false, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    opened.clear();
    // A new view for each case, so that no option is left over from the case before.
    TTextPlaylistTreeView view(Instance(), fList);
    view.SetPlaylistOptions(c.Options);
    view.SetReadOnly(c.ReadOnly);
    const QModelIndex row = c.Row >= 0 ? view.model()->index(c.Row, colTitle)
                                       : view.model()->index(0, colTitle, view.model()->index(2, 0));
    // An invalid index would open no dialog either, and the cases that expect none would then pass
    // without testing anything.
    ASSERT_TRUE(row.isValid());
    // Emitting the signal directly needs no visible window and no mouse position.
    emit view.doubleClicked(row);
    EXPECT_EQ(opened, c.Opened);
  }

  // "Properties" of the menu: read-only where the view is, the hooks around it.
  TRecordingTextView view(Instance(), fList);
  // The menu entry asks for tpoEditItem alone; the double-click option is left out on purpose
  // here.
  view.SetPlaylistOptions({tpoEditItem});
  view.setCurrentIndex(view.model()->index(0, 0));
  opened.clear();
  view.SetReadOnly(true);
  // The first call runs with an empty rename and so ends in a cancel; the second, after the view
  // may be changed again, renames the item.
  view.PopupPropertiesClick();
  view.SetReadOnly(false);
  rename = "A2";
  view.PopupPropertiesClick();
  // The runner notes the title before it changes it, so the second entry is still "A".
  EXPECT_EQ(opened, (std::vector<std::string>{"A read-only", "A"}));
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"before A", "after A cancel same", "before A", "after A2 ok changed"}));
  EXPECT_EQ(fList->GetItem(0)->GetTitle(), "A2");
  view.SetPlaylistOptions({});
  view.PopupPropertiesClick();
  EXPECT_EQ(opened.size(), 2u) << "without the option the menu entry does nothing";
}

TEST_F(TextPlaylistRowsTest, TheViewKeepsItsOwnColumnSettings) {
  fList->Add(Song("A", 60));
  fList->Add(Song("B", 120));
  auto config = Instance().GetConfig();
  {
    TTextPlaylistTreeView view(Instance(), fList, nullptr, "TextListColumns");
    // Sets three things that differ from a new view: a width, the order of the columns and the
    // sorting.
    view.header()->resizeSection(colTitle, 321);
    view.header()->moveSection(view.header()->visualIndex(colArtist), 0);
    view.sortByColumn(colDuration, Qt::DescendingOrder);
    // The view is still alive here; its settings are written when the enclosing block ends and
    // destroys it.
    EXPECT_EQ(config->ReadString("preferences", "TextListColumns", "ColumnWidths", ""), "") << "written when it goes";
  }
  EXPECT_NE(config->ReadString("preferences", "TextListColumns", "ColumnWidths", ""), "");
  // A second view with the same section name picks up what the first one left.
  TTextPlaylistTreeView again(Instance(), fList, nullptr, "TextListColumns");
  EXPECT_EQ(again.header()->sectionSize(colTitle), 321);
  // logicalIndex(0) is the column shown first, now the artist.
  EXPECT_EQ(again.header()->logicalIndex(0), colArtist);
  EXPECT_EQ(again.header()->sortIndicatorSection(), colDuration);
  EXPECT_EQ(again.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The stored sorting is applied to the rows and not just to the header: B with 120 seconds comes
  // before A with 60.
  EXPECT_EQ(Column(*again.model(), colTitle), "B|A");
  // A view without a section keeps nothing and reads nothing.
  TTextPlaylistTreeView plain(Instance(), fList);
  EXPECT_EQ(plain.header()->sectionSize(colTitle), 200);
  EXPECT_EQ(plain.header()->logicalIndex(0), colNumber);
}

TEST_F(TextPlaylistRowsTest, TheFocusedItemComesWithItsNearestNeighbour) {
  auto hard = Song("B", 60);
  hard->SetTiming(timHard);
  hard->SetFixTime(TimeOfDay(9, 0));
  // The list indexes are A 0, B 1, C 2 and Block 3. The wait for 09:00 puts an underrun row before
  // B, so B, C and Block stand in view rows 2, 3 and 4.
  for (const auto& item : {Song("A", 60), hard, Song("C", 60), Container("Block", {"In 1"})}) fList->Add(item);
  fList->GetMetadata(2)->SetState(pisPlayed);
  TTextPlaylistTreeView view(Instance(), fList);
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoUnderruns).Include(tpoExpandContainers));
  view.expandAll();
  ASSERT_EQ(Column(*view.model(), colTitle), "A|Underrun|B|C|Block");
  // Previous and Next are the titles of the returned pair, empty where there is none. A and B are
  // the two items from GetVTItems, which differs from the pairs: on the underrun row it gives the
  // items on both sides of the gap, and it stays with Block instead of going into its rows.
  const struct {
    const char* Name;
    std::vector<int> Focused;  // empty: no focused row
    std::string Previous, Next, A, B;
  } cases[] = {
      {"no focused row", {}, "", "", "", ""},
      {"the first row", {0}, "", "A|B", "A", "B"},
      {"across an underrun row", {2}, "A|B", "B|C", "B", "C"},
      {"an underrun row is no item", {1}, "", "", "A", "B"},
      {"into a container's rows", {4}, "C|Block", "Block|In 1", "Block", ""},
      {"a child row", {4, 0}, "Block|In 1", "", "Block", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QModelIndex index;
    for (int row : c.Focused) index = view.model()->index(row, 0, index);
    // For the case without a path the index is invalid, which clears the focus left by the case
    // before.
    view.setCurrentIndex(index);
    EXPECT_EQ(Titles(view.GetFocusedAndPrevious()), c.Previous);
    EXPECT_EQ(Titles(view.GetFocusedAndNext()), c.Next);
    IPlaylistItemPtr a, b;
    view.GetVTItems(a, b);
    EXPECT_EQ(a ? a->GetTitle() : "", c.A);
    EXPECT_EQ(b ? b->GetTitle() : "", c.B);
  }
  // View row 3 is C, list index 2. The pair is B and C, so C is its second item.
  view.setCurrentIndex(view.model()->index(3, 0));
  IPlaylistPtr pair = view.GetFocusedAndPrevious();
  ASSERT_EQ(pair->GetCount(), 2);
  EXPECT_EQ(pair->GetItem(1), fList->GetItem(2)) << "the items themselves";
  EXPECT_EQ(pair->GetMetadata(1)->GetState(), pisPlayed) << "with their metadata";
}

}  // namespace
}  // namespace skarvel::test
