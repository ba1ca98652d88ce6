// A window's drop handler: what a drag carries becomes items once, the owner
// decides with every move, the drop hands over items and empties the list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

class PlaylistDropHandlerTest : public PlaybackLogicTest {
protected:
  std::filesystem::path fFolder;

  void SetUp() override {
    PlaybackLogicTest::SetUp();
    fInstance->GetFactory().RegisterClass(
        IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
    fFolder = std::filesystem::temp_directory_path() / ("skarvel-drophandler-" + std::to_string(::getpid()));
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override {
    CloseInstanceWindows();
    std::error_code ignored;
    std::filesystem::remove_all(fFolder, ignored);
    PlaybackLogicTest::TearDown();
  }
  QUrl File(const std::string& iName) {
    const auto path = fFolder / iName;
    std::ofstream(path) << "not really audio";
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
  }
  // Another playlist's items as the clipboard and a drag carry them.
  QMimeData* PlaylistData(std::initializer_list<const char*> iTitles) {
    IPlaylistPtr list = Factory().CreateTemporaryPlaylist();
    for (const char* title : iTitles) list->Add(Song(title));
    return TPlaylistDropTarget::CreateMimeData(*list);
  }
};

TEST_F(PlaylistDropHandlerTest, TheOwnerDecidesOnTheItemsOfTheDragAndGetsThemOnTheDrop) {
  TPlaylistDropHandler handler(Instance(), nullptr);
  int asked = 0;
  std::string seen, dropped;
  bool accept = true;
  handler.OnCanDrop = [&](const IPlaylistPtr& iItems, bool& ioAccept) {
    ++asked;
    seen.clear();
    for (int i = 0; i < iItems->GetCount(); ++i) seen += iItems->GetItem(i)->GetTitle() + ";";
    ioAccept = accept;
  };
  handler.OnDrop = [&](const IPlaylistPtr& iItems) {
    for (int i = 0; i < iItems->GetCount(); ++i) dropped += iItems->GetItem(i)->GetTitle() + ";";
  };
  // A playlist of the program: its items, in order.
  std::unique_ptr<QMimeData> data(PlaylistData({"A", "B"}));
  EXPECT_TRUE(handler.DragEnter(*data));
  EXPECT_EQ(handler.SourceType(), stPlaylist);
  EXPECT_EQ(seen, "A;B;");
  EXPECT_TRUE(handler.DragOver());
  EXPECT_EQ(asked, 2) << "asked with every move";
  // The owner says no: nothing is dropped, and the list is empty after.
  accept = false;
  EXPECT_FALSE(handler.DragOver());
  EXPECT_FALSE(handler.Drop(*data));
  EXPECT_EQ(dropped, "");
  EXPECT_EQ(handler.DragItems()->GetCount(), 0);
  accept = true;
  EXPECT_TRUE(handler.DragEnter(*data));
  EXPECT_TRUE(handler.Drop(*data));
  EXPECT_EQ(dropped, "A;B;");
  EXPECT_EQ(handler.DragItems()->GetCount(), 0);
  // A leave empties the list too.
  EXPECT_TRUE(handler.DragEnter(*data));
  handler.DragLeave();
  EXPECT_EQ(handler.DragItems()->GetCount(), 0);
  EXPECT_EQ(handler.SourceType(), stNone);

  // Both the playlist format and files: taken as the playlist.
  data->setUrls({File("one.mp3")});
  EXPECT_TRUE(handler.DragEnter(*data));
  EXPECT_EQ(handler.SourceType(), stPlaylist);
  EXPECT_EQ(seen, "A;B;");
  handler.DragLeave();

  // Neither: never accepted, and the owner is not even asked.
  QMimeData text;
  text.setText("just words");
  asked = 0;
  EXPECT_FALSE(handler.DragEnter(text));
  EXPECT_EQ(handler.SourceType(), stNone);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(handler.Drop(text));
  // A playlist text that is no XML is refused, whatever the owner would say.
  QMimeData broken;
  broken.setData(data->formats().front(), "<<< not xml");
  EXPECT_FALSE(handler.DragEnter(broken));
  EXPECT_EQ(asked, 0);
  // Without an owner's decision nothing is accepted.
  handler.OnCanDrop = nullptr;
  EXPECT_FALSE(handler.DragEnter(*data));
}

TEST_F(PlaylistDropHandlerTest, DroppedFilesAreJudgedQuicklyAndHandedOverImported) {
  TPlaylistDropHandler handler(Instance(), nullptr);
  std::vector<std::string> judged, dropped;
  handler.OnCanDrop = [&](const IPlaylistPtr& iItems, bool& ioAccept) {
    judged.clear();
    for (int i = 0; i < iItems->GetCount(); ++i)
      if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItems->GetItem(i))) judged.push_back(file->GetFilename());
    ioAccept = true;
  };
  handler.OnDrop = [&](const IPlaylistPtr& iItems) {
    for (int i = 0; i < iItems->GetCount(); ++i)
      if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItems->GetItem(i))) dropped.push_back(file->GetFilename());
  };
  QMimeData data;
  data.setUrls({File("first.mp3"), File("second.mp3")});
  ASSERT_TRUE(handler.DragEnter(data));
  EXPECT_EQ(handler.SourceType(), stFiles);
  ASSERT_EQ(judged.size(), 2u);
  EXPECT_EQ(std::filesystem::path(judged[0]).filename(), "first.mp3");
  EXPECT_EQ(std::filesystem::path(judged[1]).filename(), "second.mp3");
  EXPECT_TRUE(handler.Drop(data));
  // The owner got items made anew for the drop, in the drag's order.
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(std::filesystem::path(dropped[0]).filename(), "first.mp3");
  EXPECT_EQ(std::filesystem::path(dropped[1]).filename(), "second.mp3");
  EXPECT_EQ(handler.DragItems()->GetCount(), 0);
  // An owner that fails on the drop: the error reaches the caller, the list is emptied anyway.
  handler.OnDrop = [](const IPlaylistPtr&) { throw Exception("player busy"); };
  ASSERT_TRUE(handler.DragEnter(data));
  EXPECT_THROW(handler.Drop(data), std::exception);
  EXPECT_EQ(handler.DragItems()->GetCount(), 0);
}

TEST_F(PlaylistDropHandlerTest, AWidgetsDropCopiesWhateverKeysAreHeld) {
  QWidget target;
  target.resize(200, 100);
  TPlaylistDropHandler handler(Instance(), &target);
  EXPECT_TRUE(target.acceptDrops());
  int drops = 0;
  handler.OnCanDrop = [](const IPlaylistPtr&, bool& ioAccept) { ioAccept = true; };
  handler.OnDrop = [&](const IPlaylistPtr& iItems) { drops += iItems->GetCount(); };
  std::unique_ptr<QMimeData> data(PlaylistData({"A"}));
  for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                     Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
    QApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  }
  EXPECT_EQ(drops, 3);
}

}  // namespace
}  // namespace skarvel::test
