/*
 * Checks that tree header layouts and window positions survive a trip through the configuration,
 * and what happens when stored values are missing or unusable. The header tests share a
 * three-column view and keys that begin with "Cols": widths, order and sort are stored as text,
 * loaded, and read back from the header. The last test does the same for a window's bounds and its
 * maximized state.
 */
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include "support/MemoryConfiguration.h"
#include "GUI/Framework/WindowPlacement.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class WindowPlacementTest : public ::testing::Test {
protected:
  TMemoryConfiguration fConfig;
  // Declared before the view that uses it, so it is destroyed after the view.
  QStandardItemModel fModel{0, 3};
  QTreeView fView;

  WindowPlacementTest() {
    // The header has no sections until the model supplies its columns, so this comes before the
    // resizing.
    fView.setModel(&fModel);
    for (int i = 0; i < 3; ++i) fView.header()->resizeSection(i, 50);
  }
  QHeaderView& Header() { return *fView.header(); }
  void Store(const std::string& iKey, const std::string& iValue) { fConfig.WriteString("preferences", "List", iKey, iValue); }
  bool Load() { return LoadTreeHeaderSettings(fConfig, "preferences", "List", Header(), "Cols"); }
};

TEST_F(WindowPlacementTest, WidthsShowAndHideColumns) {
  // Zero stands for a hidden column. A later non-zero width shows it again, as 60 does for column
  // 1 below.
  Store("ColsColumnWidths", "120,0,80");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Header().sectionSize(0), 120);
  EXPECT_TRUE(Header().isSectionHidden(1));
  EXPECT_EQ(Header().sectionSize(2), 80);
  Store("ColsColumnWidths", "90,60");
  ASSERT_TRUE(Load());
  EXPECT_FALSE(Header().isSectionHidden(1));
  EXPECT_EQ(Header().sectionSize(2), 80);  // no part for it: unchanged
  Store("ColsColumnWidths", "x,0,70");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Header().sectionSize(0), 90);  // no number: kept
}

TEST_F(WindowPlacementTest, OrderSkipsPartsThatNameNoColumn) {
  // Widths are needed for the order to be read at all: without them Load returns false.
  Store("ColsColumnWidths", "50,50,50");
  Store("ColsColumnOrder", "2,0,1");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Header().logicalIndex(0), 2);
  EXPECT_EQ(Header().logicalIndex(1), 0);
  EXPECT_EQ(Header().logicalIndex(2), 1);
  // Each part belongs to its own place, even after skipped ones. From the order 2,0,1, the third
  // part moves column 0 to the last place and gives 2,1,0.
  Store("ColsColumnOrder", "7,x,0");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Header().logicalIndex(2), 0);
  EXPECT_EQ(Header().logicalIndex(0), 2);  // untouched by the skipped parts
}

TEST_F(WindowPlacementTest, SortKeysOnlyForHeadersWithSortIndicators) {
  Header().setSortIndicatorShown(false);
  SaveTreeHeaderSettings(fConfig, "preferences", "List", Header(), "Cols");
  // Getting the fallback "none" back proves that the key was not written.
  EXPECT_EQ(fConfig.ReadString("preferences", "List", "ColsSortColumn", "none"), "none");
  EXPECT_EQ(fConfig.ReadString("preferences", "List", "ColsColumnWidths", ""), "50,50,50");
  EXPECT_EQ(fConfig.ReadString("preferences", "List", "ColsColumnOrder", ""), "0,1,2");

  Header().setSortIndicatorShown(true);
  Header().setSortIndicator(2, Qt::AscendingOrder);
  Header().setSectionHidden(1, true);
  SaveTreeHeaderSettings(fConfig, "preferences", "List", Header(), "Cols");
  EXPECT_EQ(fConfig.ReadString("preferences", "List", "ColsColumnWidths", ""), "50,0,50");
  EXPECT_EQ(fConfig.ReadInteger("preferences", "List", "ColsSortColumn", -1), 2);
  EXPECT_EQ(fConfig.ReadString("preferences", "List", "ColsSortDirection", ""), "Ascending");

  // Changes the sort first, so that finding column 2 ascending again can only come from the load.
  Header().setSortIndicator(0, Qt::DescendingOrder);
  ASSERT_TRUE(Load());
  EXPECT_EQ(Header().sortIndicatorSection(), 2);
  EXPECT_EQ(Header().sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(WindowPlacementTest, NoStoredWidthsChangesNothing) {
  Store("ColsColumnOrder", "2,1,0");
  EXPECT_FALSE(Load());
  EXPECT_EQ(Header().logicalIndex(0), 0);
}

TEST_F(WindowPlacementTest, PositionAppliesOnlyOnAMonitorButMaximizesAnyway) {
  QWidget window;
  window.setGeometry(10, 10, 300, 200);
  TQtFormPlacement placement(window);
  ASSERT_FALSE(placement.MonitorBounds().empty());
  const TFormBounds screen = placement.MonitorBounds()[0];
  // Left + Width is the first column past the monitor, so the stored bounds are dropped as a whole
  // and the window keeps its own. The maximized state is applied all the same.
  fConfig.WriteInteger("position", "Main", "Left", screen.Left + screen.Width);  // just off the right edge
  fConfig.WriteInteger("position", "Main", "Top", 20);
  fConfig.WriteInteger("position", "Main", "Width", 400);
  fConfig.WriteInteger("position", "Main", "Height", 300);
  fConfig.WriteOnOff("position", "Main", "Maximized", true);
  RestoreFormPosition(fConfig, "Main", placement);
  EXPECT_EQ(window.geometry(), QRect(10, 10, 300, 200));
  EXPECT_TRUE(placement.IsMaximized());

  QWidget other;
  TQtFormPlacement otherPlacement(other);
  // Only the left edge and the maximized state are rewritten; top, width and height still hold 20,
  // 400 and 300 from above.
  fConfig.WriteInteger("position", "Main", "Left", screen.Left + 5);
  fConfig.WriteOnOff("position", "Main", "Maximized", false);
  RestoreFormPosition(fConfig, "Main", otherPlacement);
  EXPECT_EQ(other.geometry(), QRect(screen.Left + 5, 20, 400, 300));
  EXPECT_FALSE(otherPlacement.IsMaximized());
  SaveFormPosition(fConfig, "Other", otherPlacement);
  EXPECT_EQ(fConfig.ReadInteger("position", "Other", "Width", 0), 400);
}

}  // namespace
}  // namespace skarvel::test
