// Files and playlist items dropped on the cartwall become carts that play
// what was dropped (heard on the recorded output), page files open as pages,
// a cart that plays keeps its place, and a cart dragged to another cell is
// copied there.
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include "CartwallWindowTestSupport.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/ProgressWindowWatch.h"

namespace skarvel::test {

namespace {

std::unique_ptr<QMimeData> CartwallFileDrag(const std::vector<std::string>& iFiles) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& file : iFiles) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
  data->setUrls(urls);
  return data;
}

// Sends a drag over iTarget at iPoint and, when it was accepted, the drop; whether the drop was taken.
bool CartwallDrop(QWidget* iTarget, const QPoint& iPoint, const QMimeData& iData) {
  QDragEnterEvent enter(iPoint, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(iTarget, &enter);
  QDragMoveEvent move(iPoint, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(iTarget, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(iPoint), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(iTarget, &drop);
  return drop.isAccepted();
}

}  // namespace

class CartwallDropTest : public CartwallWindowFixture {
 protected:
  // The middle of cell (x, y) of the page view.
  QPoint CellCentre(int iX, int iY) {
    TCartwallPageForm* view = fWindow->PageForm();
    return {view->width() * (2 * iX + 1) / (2 * fCartwall->GetGridWidth()),
            view->height() * (2 * iY + 1) / (2 * fCartwall->GetGridHeight())};
  }
  ICartwallItemPtr CartAt(int iX, int iY) {
    TCartwallItemInfo* info = fWindow->PageForm()->GetItemInfoAtGridPoint({iX, iY});
    return info ? info->Item() : nullptr;
  }
  // Clicks the cart's face and gives back the tones heard for a while.
  std::vector<TToneSegment> ClickAndListen(const ICartwallItemPtr& iCart, const std::vector<int>& iFrequencies) {
    fAir->Take();
    QTest::mouseClick(Face(iCart), Qt::LeftButton);
    PlayFor(800);
    return Timeline(fAir->Take(), iFrequencies);
  }
};

TEST_F(CartwallDropTest, DroppedFilesAndPlaylistItemsBecomeCartsThatPlayThem) {
  const struct {
    const char* What;
    bool Playlist;
    int Frequency;
    TGridPoint Cell;
  } cases[] = {{"a file", false, 700, {2, 1}}, {"a playlist item", true, 900, {1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<QMimeData> data;
    if (c.Playlist) {
      IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
      items->Add(SineItem(c.Frequency, 3.0));
      data.reset(TPlaylistDropTarget::CreateMimeData(*items));
      data->setUrls({});  // the playlist alone, as another window's list may offer it
    } else {
      data = CartwallFileDrag({SineFile(c.Frequency, 3.0)});
    }
    TProgressWindowWatch progress;
    ASSERT_TRUE(CartwallDrop(fWindow->PageForm(), CellCentre(c.Cell.X, c.Cell.Y), *data));
    // Files are imported under a progress window; a playlist's items come as they are.
    EXPECT_EQ(progress.Shown, c.Playlist ? std::vector<std::string>{} : std::vector<std::string>{"Importing..."});
    Step();
    ICartwallItemPtr cart = CartAt(c.Cell.X, c.Cell.Y);
    ASSERT_NE(nullptr, cart);
    ASSERT_NE(nullptr, Face(cart));
    const auto heard = ClickAndListen(cart, {400, 700, 900});
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ(c.Frequency, heard[0].Frequency);
    Player(cart)->Stop();
    Step();
  }
}

TEST_F(CartwallDropTest, ADropOnACartReplacesItUnlessItPlays) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  auto data = CartwallFileDrag({SineFile(700, 3.0)});
  // Playing: the drop is refused and the cart stays.
  Player(cart)->Play();
  Step();
  EXPECT_FALSE(CartwallDrop(fWindow->PageForm(), CellCentre(0, 0), *data));
  Step();
  EXPECT_EQ(cart, CartAt(0, 0));
  EXPECT_EQ(1, fCartwall->GetPages()->GetCount()) << "the window does not take what the page refused";
  Player(cart)->Stop();
  Step();
  // Stopped: the dropped file takes its place, and that is what plays.
  ASSERT_TRUE(CartwallDrop(Face(cart), QPoint(5, 5), *data)) << "a drop on a face reaches the page";
  Step();
  ICartwallItemPtr now = CartAt(0, 0);
  ASSERT_NE(nullptr, now);
  EXPECT_EQ(1, Page()->GetItems()->GetCount());
  const auto heard = ClickAndListen(now, {400, 700});
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(700, heard[0].Frequency);
}

// A point belongs to the cell it lies in up to that cell's last pixel: a
// cart two cells wide is hit from its first pixel to the last pixel of its
// right cell, and the pixel after that is the next cell, free, where a drop
// is taken while the cart plays.
TEST_F(CartwallDropTest, ACartIsHitUpToItsRightEdgeAndNotOnePixelBeyond) {
  auto cart = AddCart(400, 5.0, {0, 0});
  ASSERT_TRUE(Page()->PositionItem(cart, {0, 0, 1, 0}));
  Player(cart)->Play();
  Step();
  TCartwallPageForm* view = fWindow->PageForm();
  const int width = view->width(), grid = fCartwall->GetGridWidth();
  ASSERT_GE(grid, 3);
  // The last pixel of column iColumn: the columns share the width, each from
  // the first pixel whose share reaches its number.
  auto lastOf = [&](int iColumn) { return ((iColumn + 1) * width + grid - 1) / grid - 1; };
  const int y = view->height() / (2 * fCartwall->GetGridHeight());
  const struct {
    const char* Where;
    int X;
    bool Hit;
  } cases[] = {
      {"its first pixel", 0, true},
      {"the right edge of its left cell", lastOf(0), true},
      {"its right edge", lastOf(1), true},
      {"one pixel beyond", lastOf(1) + 1, false},
      {"the right edge of the free cell after it", lastOf(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Where) + ", x = " + std::to_string(c.X));
    TCartwallItemInfo* hit = view->GetItemInfoAtGridPoint(view->ClientToGrid(QPoint(c.X, y)));
    EXPECT_EQ(hit ? hit->Item() : nullptr, c.Hit ? ICartwallItemPtr(cart) : nullptr);
    EXPECT_EQ(view->CanDropAt(QPoint(c.X, y)), !c.Hit) << "a playing cart refuses drops";
  }
  Player(cart)->Stop();
  Step();
}

TEST_F(CartwallDropTest, PageFilesDroppedOpenAsPagesAndAudioOnTheTabsMakesANewPage) {
  // A page file of its own with a cart of 500 Hz.
  auto cart = AddCart(500, 3.0, {0, 0});
  const std::string pageFile = (fRoot / "jingles.scp").string();
  Page()->SaveToFile(pageFile);
  // The page that was saved goes; an empty one stays.
  fCartwall->AddPage(true);
  fCartwall->DeletePage(0);
  Step();
  ASSERT_EQ(1, fCartwall->GetPages()->GetCount());

  // Only a page: it opens, and no empty page is made beside it.
  ASSERT_TRUE(CartwallDrop(fWindow->PageForm(), CellCentre(1, 1), *CartwallFileDrag({pageFile})));
  Step();
  ASSERT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(pageFile, fCartwall->GetActivePage()->GetFilename());
  ASSERT_EQ(1u, fWindow->PageForm()->Items().size());
  auto heard = ClickAndListen(fWindow->PageForm()->Items()[0]->Item(), {500});
  ASSERT_EQ(1u, heard.size());
  fCartwall->StopAllPlayers();
  Step();

  // Audio dropped on the tabs: a new page with the cart.
  QTabBar* tabs = fWindow->Tabs();
  ASSERT_TRUE(CartwallDrop(fWindow.get(), tabs->mapTo(fWindow.get(), QPoint(2, 2)),
                           *CartwallFileDrag({SineFile(800, 3.0)})));
  Step();
  ASSERT_EQ(3, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(2, fCartwall->GetActivePageIndex());
  ASSERT_EQ(1u, fWindow->PageForm()->Items().size());
  heard = ClickAndListen(fWindow->PageForm()->Items()[0]->Item(), {500, 800});
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(800, heard[0].Frequency);
}

TEST_F(CartwallDropTest, DragsWithoutFilesOrPlaylistsAreRefused) {
  QMimeData text;
  text.setText("just words");
  EXPECT_FALSE(CartwallDrop(fWindow->PageForm(), CellCentre(0, 0), text));
  EXPECT_FALSE(CartwallDrop(fWindow.get(), QPoint(2, 2), text));
  auto missing = CartwallFileDrag({(fRoot / "gone.wav").string()});
  EXPECT_FALSE(CartwallDrop(fWindow->PageForm(), CellCentre(0, 0), *missing));
  Step();
  EXPECT_EQ(0, Page()->GetItems()->GetCount());
  EXPECT_EQ(1, fCartwall->GetPages()->GetCount());
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallDropTest, ACartDraggedToAnotherCellIsCopiedThereButNotOntoItself) {
  auto cart = AddCart(600, 3.0, {0, 0});
  Step();
  std::unique_ptr<QMimeData> data(Face(cart)->DragData());
  ASSERT_NE(nullptr, data);
  EXPECT_FALSE(CartwallDrop(fWindow->PageForm(), CellCentre(0, 0), *data)) << "its own cell";
  Step();
  EXPECT_EQ(1, Page()->GetItems()->GetCount());
  ASSERT_TRUE(CartwallDrop(fWindow->PageForm(), CellCentre(2, 0), *data));
  Step();
  ICartwallItemPtr copy = CartAt(2, 0);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(cart, copy);
  const auto heard = ClickAndListen(copy, {600});
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(psPlaying, Player(copy)->GetState());
  EXPECT_NE(psPlaying, Player(cart)->GetState());
}

}  // namespace skarvel::test
