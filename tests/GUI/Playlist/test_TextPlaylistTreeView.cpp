// The column list of a playlist: what its cells say of each item, how it
// sorts, and that it follows the playlist and takes dropped files.
#include <QAbstractItemModel>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QUrl>

#include <fstream>

#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

class TextPlaylistTreeViewTest : public PlaybackLogicTest {
protected:
  IPlaylistPtr fList;
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    fList = Factory().CreatePlaylist();
  }
  void TearDown() override {
    CloseInstanceWindows();
    fList.reset();
    PlaybackLogicTest::TearDown();
  }
  void Settle(const std::function<bool()>& iDone) {
    ASSERT_TRUE(ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    }));
  }
  std::string Column(TTextPlaylistTreeView& iView, int iColumn) {
    std::string cells;
    for (int r = 0; r < iView.model()->rowCount(); ++r)
      cells += std::string(r ? "|" : "") + iView.model()->index(r, iColumn).data().toString().toStdString();
    return cells;
  }
};

TEST(TextPlaylistTimeTest, TheTimeCellSaysWhyAnItemHasNoStart) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TextPlaylistTimeCell(TextPlaylistStartTime(c.Timing, c.Flags, c.Padding, c.Calculated)), c.Cell);
  }
}

TEST_F(TextPlaylistTreeViewTest, TheTimeCellReadsTheItemsOwnStart) {
  auto item = Song("A", 100);
  fList->Add(item);
  fClock->RunUntilIdle();
  TTextPlaylistTreeView view(Instance(), fList);
  fList->GetMetadata(0)->SetStartTime(sttCalculated, 46371.0 + 8.5 / 24);
  EXPECT_EQ(Column(view, colTime), "08:30:00");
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
  auto struck = [&](int iRow) {
    const QVariant font = view.model()->index(iRow, colTitle).data(Qt::FontRole);
    return font.isValid() && font.value<QFont>().strikeOut();
  };
  EXPECT_FALSE(struck(0)) << "not asked for";
  view.SetPlaylistOptions(view.PlaylistOptions().Include(tpoMarkEmptyContainers));
  EXPECT_TRUE(struck(0));
  EXPECT_FALSE(struck(1));
  EXPECT_FALSE(struck(2));
}

TEST_F(TextPlaylistTreeViewTest, TitleCarriesTheArtistOnlyWhenItsColumnIsHidden) {
  auto item = Song("Harbour Lights", 214);
  item->SetArtist("The Northern Quay");
  fList->Add(item);
  fList->Add(Song("Station ID", 6));
  TTextPlaylistTreeView view(Instance(), fList);
  EXPECT_EQ(Column(view, colTitle), "Harbour Lights|Station ID");
  EXPECT_EQ(Column(view, colDuration), "03:34|00:06");
  EXPECT_EQ(Column(view, colNumber), "1|2");
  view.UseColumns({colNumber, colTitle, colDuration});
  EXPECT_EQ(Column(view, colTitle), "Harbour Lights - The Northern Quay|Station ID");
  EXPECT_TRUE(view.isColumnHidden(colArtist));
  EXPECT_FALSE(view.isColumnHidden(colTitle));
}

TEST_F(TextPlaylistTreeViewTest, ColumnsSortByTheirValues) {
  for (auto [title, seconds] : std::vector<std::pair<const char*, TTimeValue>>{
           {"Item10", 60}, {"item2", 3700}, {"Item1", 600}}) {
    fList->Add(Song(title, seconds));
  }
  TTextPlaylistTreeView view(Instance(), fList);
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
  int resets = 0;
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
  const QPoint below = rowX.center() + QPoint(0, rowX.height() / 4);
  QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &enter);
  QDropEvent drop(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &drop);
  ASSERT_EQ(fList->GetCount(), 4);
  auto dropped = std::dynamic_pointer_cast<IFilePlaylistItem>(fList->GetItem(2));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->GetFilename(), file);
  // A view that takes no drops leaves the playlist alone.
  view.SetPlaylistOptions(view.PlaylistOptions() - TTextPlaylistTreeViewOptions{tpoDragDestination});
  QDragEnterEvent refused(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(fList->GetCount(), 4);
}

}  // namespace
}  // namespace skarvel::test
