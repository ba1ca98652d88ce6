// File items that the own playlist formats store without a title take what
// their files' tags say, where the stored item holds nothing; what it stores
// wins, and only local files are read.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormatFixtures.h"
#include "Playlist/PlaylistFiles.h"

namespace skarvel::test {
namespace {

// The hook set here stands in for what the files hold, so no real audio files are needed: the
// importer's reads are recorded in FileCalls and answered with the same tag values for each file.
class StoredFileItemTags : public FormatsTestBase {
 protected:
  StoredFileItemTags() {
    // What the files' tags give: the bare name as title (the factory's own),
    // an artist, a duration and an attribute.
    fInstance.Formats().OnFileItem = [](TFilePlaylistItem& ioItem) {
      ioItem.SetArtist("Tag artist");
      ioItem.SetDuration(180);
      ioItem.GetAttributes()->SetValue("Album", "Tag album");
      ioItem.GetAttributes()->SetValue("Year", "1999");
    };
  }
  // Loads through a newly created importer of the given format, so the tests differ only in the
  // importer type and the stored text.
  template <class T>
  IPlaylistPtr Import(const std::string& iPath) {
    return New<T>()->LoadPlaylist(iPath, nullptr);
  }
  // Returns the files read so far in the test, over all its imports. Names are sorted, so the
  // order of reading does not matter, but duplicates are kept, so a file read twice would show. On
  // the way it checks that each call asked for the same set of tasks.
  std::vector<std::string> FilesRead() {
    std::vector<std::string> names;
    for (const auto& call : fInstance.Formats().FileCalls) {
      EXPECT_EQ(call.Tasks, (TFileImportTasks{fitSMD, fitTags, fitNativeTags, fitDuration})) << call.Filename;
      names.push_back(call.Filename);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Item(const std::string& iInner) { return "<PlaylistItem Class=\"File\">" + iInner + "</PlaylistItem>"; }
};

// The rows differ in what is stored: nothing but the name, some fields, a title, a web address, an
// unreadable file, an item inside a container, and the first file again.
TEST_F(StoredFileItemTags, UntitledLocalFileItemsTakeTheirTagsWhereNothingIsStored) {
  fInstance.Formats().FailingFiles = {"/music/gone.mp3"};
  Write(Path("list.skp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Playlist>" +
            Item("<Filename>/music/a.mp3</Filename>") +
            Item("<Filename>/music/b.mp3</Filename><Artist>Stored artist</Artist><Duration>12.000</Duration>"
                 "<Attributes><Item><Name>Year</Name><Value>2024</Value></Item></Attributes>") +
            Item("<Title>Stored title</Title><Filename>/music/c.mp3</Filename>") +
            Item("<Filename>http://example.org/d.mp3</Filename>") + Item("<Filename>/music/gone.mp3</Filename>") +
            "<PlaylistItem Class=\"Container\"><Title>Box</Title><Playlist>" +
            Item("<Filename>/music/e.mp3</Filename>") + "</Playlist></PlaylistItem>" +
            Item("<Filename>/music/a.mp3</Filename>") + "</Playlist>");
  IPlaylistPtr list = Import<TSKPPlaylistImporter>(Path("list.skp"));
  ASSERT_EQ(list->GetCount(), 7);
  // The file a.mp3 is listed twice but read once, and its tags still reach both items, 0 and 6.
  // The unreadable file is tried, which is why it appears here although its item stays bare.
  EXPECT_EQ(FilesRead(), (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3", "/music/e.mp3", "/music/gone.mp3"}))
      << "each untitled local file once; no stored title read again, no address";
  // Index 5 is the container and is checked separately below. Item 1 mixes both origins: title
  // from the tags, artist, duration and year from the stored form. Item 2 has a title, so its file
  // is not read and its other fields stay blank.
  const struct {
    int Index;
    const char* Title;
    const char* Artist;
    double Duration;
    const char* Year;
  } expected[] = {{0, "a.mp3", "Tag artist", 180, "1999"},
                  {1, "b.mp3", "Stored artist", 12, "2024"},
                  {2, "Stored title", "", 0, ""},
                  {3, "", "", 0, ""},
                  {4, "", "", 0, ""},
                  {6, "a.mp3", "Tag artist", 180, "1999"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Index);
    IPlaylistItemPtr item = list->GetItem(e.Index);
    EXPECT_EQ(item->GetTitle(), e.Title);
    EXPECT_EQ(item->GetArtist(), e.Artist);
    EXPECT_DOUBLE_EQ(item->GetDuration(), e.Duration);
    EXPECT_EQ(item->GetAttributes()->GetValue("Year"), e.Year);
  }
  EXPECT_EQ(list->GetItem(1)->GetAttributes()->GetValue("Album"), "Tag album") << "an attribute it lacks";
  auto box = std::dynamic_pointer_cast<IContainerPlaylistItem>(list->GetItem(5));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->GetPlaylist()->GetItem(0)->GetTitle(), "e.mp3") << "inside containers too";
}

// The same in the value-tree form and in packages, whose bare names are read
// beside the package.
TEST_F(StoredFileItemTags, EveryOwnFormatReadsThem) {
  Write(Path("list.skpj"), R"({"Items":[{"Class":"File","Filename":"/music/j.mp3"}]})");
  EXPECT_EQ(Titles(Import<TSKPJPlaylistImporter>(Path("list.skpj"))), (std::vector<std::string>{"j.mp3"}));
  // The item holds a bare name without a folder. It is looked up in the package's own folder, so
  // the recorded read is pack/p.mp3 under the test's directory.
  Write(Path("pack/list.skpe"), "<Playlist>" + Item("<Filename>p.mp3</Filename>") + "</Playlist>");
  EXPECT_EQ(Titles(Import<TSKPEPlaylistImporter>(Path("pack/list.skpe"))), (std::vector<std::string>{"p.mp3"}));
  Write(Path("hours.skpx"), "<Playlists><Playlist Hour=\"5\">" + Item("<Filename>/music/x.mp3</Filename>") +
                                "</Playlist></Playlists>");
  EXPECT_EQ(Titles(Import<TSKPXPlaylistImporter>(Path("hours.skpx"))), (std::vector<std::string>{"x.mp3"}));
  // The list covers the three imports above together, one read for each.
  EXPECT_EQ(FilesRead(), (std::vector<std::string>{"/music/j.mp3", "/music/x.mp3", Path("pack/p.mp3")}));
}

}  // namespace
}  // namespace skarvel::test
