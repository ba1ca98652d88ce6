// The file tagger on a whole instance: a folder of real MP3 files with tags,
// a file double-clicked in the folder browser opens in the embedded item
// dialog, its edited title is written into the file's tag (read back here
// with TagLib), and the browsers and the browser width come back at the next
// start; a damaged preset and dropped lists are taken as they should be.
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include "BrowserTestSupport.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Main/TagFiles.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class TagFilesTest : public BrowserFixture {
protected:
  // An MP3 of a tone with the title and artist in its ID3v2 tag.
  bool MakeTaggedMP3(const std::string& iName, const std::string& iTitle, const std::string& iArtist) {
    WriteToneFile(Folder() + "tone.wav", 2);
    const std::string command =
        "cd '" + Folder() + "' && lame --quiet -b 64 tone.wav '" + iName + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    TagLib::MPEG::File file((Folder() + iName).c_str());
    file.ID3v2Tag(true)->setTitle(TagLib::String(iTitle, TagLib::String::UTF8));
    file.ID3v2Tag(true)->setArtist(TagLib::String(iArtist, TagLib::String::UTF8));
    return file.save();
  }
  static std::pair<std::string, std::string> TagOf(const std::string& iFile) {
    TagLib::MPEG::File file(iFile.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag) return {};
    return {tag->title().to8Bit(true), tag->artist().to8Bit(true)};
  }
  static int RowOf(QAbstractItemModel& iModel, const std::string& iName) {
    for (int r = 0; r < iModel.rowCount(); ++r)
      if (iModel.index(r, 0).data().toString().toStdString() == iName) return r;
    return -1;
  }
  std::string PresetFile() { return Instance().GetRootFolder() + TAGGER_PRESET_FILE; }
};

TEST_F(TagFilesTest, AFileChosenInTheBrowserIsTaggedAndWrittenBack) {
  if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is needed to make the MP3 files";
  ASSERT_TRUE(MakeTaggedMP3("first.mp3", "Old Song", "The Testers"));
  ASSERT_TRUE(MakeTaggedMP3("second.mp3", "Other Song", "The Testers"));
  ASSERT_FALSE(fs::exists(PresetFile()));
  int chosenWidth = 0;
  {
    TTagFilesForm form(Instance());
    form.resize(1008, 621);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Skarvel File Tagger");
    EXPECT_EQ(form.Hint()->text(), "Double click an audio file to start tagging.");
    EXPECT_EQ(form.BrowserPanel()->width(), 375) << "the default width";
    // Without a preset the tagger starts on the desktop's folder.
    ASSERT_EQ(form.BrowserHost()->GetCount(), 1);
    EXPECT_NE(dynamic_cast<TDirectoryTreeBrowserForm*>(form.BrowserHost()->GetBrowser(0)), nullptr);

    form.BrowserHost()->OpenHotDirectory(Folder());
    ASSERT_EQ(form.BrowserHost()->GetCount(), 2);
    auto* folder = dynamic_cast<TDirectoryBrowserForm*>(form.BrowserHost()->GetBrowser(1));
    ASSERT_NE(folder, nullptr);
    QTreeView& tree = *folder->Tree();
    ASSERT_TRUE(Settle([&] { return RowOf(*tree.model(), "first.mp3") >= 0; }));
    const QRect cell = tree.visualRect(tree.model()->index(RowOf(*tree.model(), "first.mp3"), 0));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(Settle([&] { return form.ItemDialog() != nullptr; }));
    TEditPlaylistItemForm& dialog = *form.ItemDialog();
    EXPECT_FALSE(form.Hint()->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.parentWidget(), form.RightPanel()) << "embedded on the right";

    auto* general = dynamic_cast<TGeneralEditPlaylistItemPageForm*>(dialog.FindPage("General"));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->TitleEdit()->text(), "Old Song") << "the title read from the file's tag";
    general->TitleEdit()->selectAll();
    QTest::keyClicks(general->TitleEdit(), "Tagged Song");
    dialog.Export(ieFileTag);
    EXPECT_EQ(TagOf(Folder() + "first.mp3"), (std::pair<std::string, std::string>{"Tagged Song", "The Testers"}));
    EXPECT_EQ(TagOf(Folder() + "second.mp3").first, "Other Song") << "only the chosen file changes";

    // Dropped rows of a list: only the first one is edited.
    IPlaylistPtr dropped = Instance().GetFactory().CreatePlaylist();
    for (const char* name : {"second.mp3", "first.mp3"})
      dropped->InsertFile(dropped->GetCount(), Folder() + name, {});
    ASSERT_EQ(dropped->GetCount(), 2);
    std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*dropped));
    ASSERT_TRUE(form.DropHandler()->DragEnter(*data, true));
    ASSERT_TRUE(form.DropHandler()->Drop(*data));
    ASSERT_NE(form.ItemDialog(), nullptr);
    EXPECT_NE(form.ItemDialog(), &dialog) << "the earlier dialog went";
    auto* file = dynamic_cast<IFilePlaylistItem*>(form.ItemDialog()->Item().get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fs::path(file->GetFilename()).filename(), "second.mp3");

    form.findChild<QSplitter*>()->setSizes({300, 700});
    chosenWidth = form.BrowserPanel()->width();  // as the splitter shares the room out
  }
  // Closing saved the browsers and the width; the next start has them back.
  ASSERT_TRUE(fs::exists(PresetFile()));
  EXPECT_EQ(Instance().GetConfig()->ReadInteger("preferences", "TagMain", "BrowserWidth", 0), chosenWidth);
  TTagFilesForm again(Instance());
  again.show();
  ASSERT_EQ(again.BrowserHost()->GetCount(), 2);
  auto* folder = dynamic_cast<TDirectoryBrowserForm*>(again.BrowserHost()->GetBrowser(1));
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(fs::path(folder->Directory()).lexically_normal(), fs::path(Folder()).lexically_normal());
  EXPECT_EQ(again.BrowserPanel()->width(), chosenWidth);
}

TEST_F(TagFilesTest, ADamagedPresetStartsTheTaggerOnTheDesktop) {
  for (const char* text : {"not xml at all", "<Other/>"}) {
    SCOPED_TRACE(text);
    std::ofstream(PresetFile()) << text;
    TTagFilesForm form(Instance());
    ASSERT_EQ(form.BrowserHost()->GetCount(), 1);
    EXPECT_NE(dynamic_cast<TDirectoryTreeBrowserForm*>(form.BrowserHost()->GetBrowser(0)), nullptr);
  }
}

}  // namespace
}  // namespace skarvel::test
