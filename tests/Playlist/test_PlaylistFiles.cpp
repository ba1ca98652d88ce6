#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ItemServiceDoubles.h"
#include "PlaylistFixtures.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistLoadResult.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& iPath) {
  std::ifstream in(iPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteText(const std::string& iPath, const std::string& iText) {
  std::ofstream(iPath, std::ios::binary | std::ios::trunc) << iText;
}

// Fails while it is being written, after the items before it.
class TUnsavableItem : public TTimingItem {
  SKARVEL_CLASS(TUnsavableItem, TTimingItem)
 public:
  using TTimingItem::TTimingItem;

 protected:
  void DoSaveXMLData(const ISXMLNodePtr&, uint32_t) override { throw Exception("disk full"); }
};

class PlaylistFiles : public PlaylistTestBase {
 protected:
  PlaylistFiles() {
    fInstance.PlaylistFactory().RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    RegisterOwnPlaylistFormats(fInstance.PlaylistFactory());
    fs::create_directories(fDir);
  }
  ~PlaylistFiles() override { fs::remove_all(fDir); }

  IPlaylistPtr List(const std::vector<std::string>& iTitles, const std::string& iTitle = "") {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    list->SetTitle(iTitle);
    for (const std::string& title : iTitles) {
      auto item = Item(60);
      item->SetTitle(title);
      list->Add(item);
    }
    return list;
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  std::string Path(const std::string& iName) { return (fDir / iName).string(); }
  template <class T>
  std::shared_ptr<T> Importer() {
    return CreateInstanceObject<T>(fInstance);
  }

  fs::path fDir = fs::temp_directory_path() / ("skarvel-playlistfiles-" + std::to_string(::getpid()) + "-" +
                                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(PlaylistFiles, OwnFormatsKeepTitleAndItems) {
  for (const char* name : {"list.skp", "list.skpj", "list.json"}) {
    const std::string path = Path(name);
    List({"a", "b", "c"}, "Morning")->SaveToFile(path);
    IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
    loaded->LoadFromFile(path);
    EXPECT_EQ(loaded->GetTitle(), "Morning") << name;
    EXPECT_EQ(Titles(loaded), (std::vector<std::string>{"a", "b", "c"})) << name;
  }
  const std::string empty = Path("empty.skp");
  List({}, "Only a title")->SaveToFile(empty);
  auto root = CreateXMLDocFromFile(empty)->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), "Playlist");
  EXPECT_EQ(root->GetAttribute("Title"), "Only a title");
  EXPECT_EQ(root->GetAttribute("BaseTime"), "");
}

TEST_F(PlaylistFiles, AFileCutShortAnywhereLoadsTheWholeItemsBeforeTheCutAndOneErrorItem) {
  const std::string full = Path("full.skp");
  const std::vector<std::string> titles{"one", "two", "three", "four"};
  List(titles, "Day")->SaveToFile(full);
  const std::string text = Read(full);
  const std::string cut = Path("cut.skp");
  for (size_t length = 0; length < text.size(); ++length) {
    WriteText(cut, text.substr(0, length));
    auto importer = Importer<TSKPPlaylistImporter>();
    IPlaylistPtr loaded;
    ASSERT_NO_THROW(loaded = importer->LoadPlaylist(cut, nullptr)) << "cut at " << length;
    std::vector<std::string> got = Titles(loaded);
    // A cut between the last item and the end tag loses nothing.
    if (auto damage = std::dynamic_pointer_cast<IDamagedPlaylistFileItem>(loaded->GetItem(loaded->GetCount() - 1))) {
      got.pop_back();
      EXPECT_EQ(importer->GetWarnings()->GetCount(), 1) << "cut at " << length;
      // What code reads of the damage, beside the title users see.
      EXPECT_EQ(damage->GetDamagedFilename(), cut);
      EXPECT_EQ(damage->GetItemsRead(), static_cast<int>(got.size())) << "cut at " << length;
      EXPECT_FALSE(damage->GetDamage().empty());
      EXPECT_EQ(importer->GetWarnings()->GetItem(0), damage->GetTitle());
    } else {
      EXPECT_FALSE(std::dynamic_pointer_cast<IErrorPlaylistItem>(loaded->GetItem(loaded->GetCount() - 1)));
      EXPECT_EQ(got, titles) << "cut at " << length;
    }
    ASSERT_LE(got.size(), titles.size());
    EXPECT_EQ(got, std::vector<std::string>(titles.begin(), titles.begin() + got.size())) << "cut at " << length;
  }
}

TEST_F(PlaylistFiles, DamagedFilesBecomeErrorItemsNotFailures) {
  struct TCase {
    std::string Name, Content;
  } cases[] = {{"garbage.skp", "this is not XML"}, {"garbage.skpj", "{\"Items\": [ {\"Class\""}};
  for (const TCase& c : cases) {
    WriteText(Path(c.Name), c.Content);
    IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
    ASSERT_NO_THROW(loaded->LoadFromFile(Path(c.Name))) << c.Name;
    ASSERT_EQ(loaded->GetCount(), 1) << c.Name;
    auto damage = std::dynamic_pointer_cast<IDamagedPlaylistFileItem>(loaded->GetItem(0));
    ASSERT_TRUE(damage) << c.Name;
    EXPECT_EQ(damage->GetDamagedFilename(), Path(c.Name));
    EXPECT_EQ(damage->GetItemsRead(), 0);
    EXPECT_EQ(loaded->GetItem(0)->GetTitle(),
              "Damaged playlist file " + Path(c.Name) + ", nothing could be read: " + damage->GetDamage());
  }
  IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
  EXPECT_THROW(loaded->LoadFromFile(Path("missing.skp")), std::exception);
}

// What each caller gets of a file that cannot be read whole: the loader's
// result holds the items read and the damage beside them; a list users look
// at shows the damage as an error item at its end; a caller that takes files
// whole raises with the damage. A file that cannot be opened is no damage but
// an error for every caller.
TEST_F(PlaylistFiles, ADamagedFileIsTheLoadsOwnResultForEveryCaller) {
  const std::string whole = Path("whole.skp");
  List({"one", "two", "three"}, "Day")->SaveToFile(whole);
  const std::string text = Read(whole);
  struct TCase {
    std::string Name;
    std::optional<std::string> Content;  // none: no file, a folder of that name
    std::vector<std::string> Items;      // what the load gives
    bool Damaged;
    bool Opens;
  } cases[] = {
      {"whole.skp", text, {"one", "two", "three"}, false, true},
      {"truncated.skp", text.substr(0, text.rfind("</Playlist>") - 3), {"one", "two"}, true, true},
      {"notxml.skp", std::string("this is not XML"), {}, true, true},
      {"wave.skp", std::string("RIFF\x24\x08\0\0WAVEfmt ", 16), {}, true, true},
      {"truncated.skpj", std::string("{\"Items\": [ {\"Class\""), {}, true, true},
      {"missing.skp", std::nullopt, {}, false, false},
      {"folder.skp", std::nullopt, {}, false, false},
  };
  fs::create_directories(Path("folder.skp"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Path(c.Name);
    if (c.Content && c.Name != "whole.skp") WriteText(path, *c.Content);
    if (!c.Opens) {
      EXPECT_THROW(LoadPlaylistFile(fInstance, path), std::exception);
      EXPECT_THROW(fInstance.GetFactory().CreatePlaylist()->LoadFromFile(path), std::exception);
      continue;
    }
    const TPlaylistLoadResult result = LoadPlaylistFile(fInstance, path);
    ASSERT_TRUE(result.Playlist);
    EXPECT_EQ(Titles(result.Playlist), c.Items);
    ASSERT_EQ(result.Damage.has_value(), c.Damaged);

    // the list users look at, from the importer's plain load
    auto importer = CreatePlaylistImporterForFile(fInstance, path);
    IPlaylistPtr shown = importer->LoadPlaylist(path, nullptr);
    std::vector<std::string> shownItems = Titles(shown);
    if (!c.Damaged) {
      EXPECT_EQ(shownItems, c.Items);
      EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
      EXPECT_EQ(Titles(RequireWholePlaylist(result)), c.Items);
      continue;
    }
    const TPlaylistFileDamage& damage = *result.Damage;
    EXPECT_EQ(damage.Filename, path);
    EXPECT_EQ(damage.ItemsRead, static_cast<int>(c.Items.size()));
    EXPECT_FALSE(damage.Damage.empty());
    EXPECT_EQ(damage.Describe(), "Damaged playlist file " + path +
                                     (c.Items.empty() ? ", nothing could be read: "
                                                      : ", items after the first " + std::to_string(c.Items.size()) +
                                                            " are lost: ") +
                                     damage.Damage);
    ASSERT_EQ(shown->GetCount(), static_cast<int>(c.Items.size()) + 1);
    auto marker = std::dynamic_pointer_cast<IDamagedPlaylistFileItem>(shown->GetItem(shown->GetCount() - 1));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->GetTitle(), damage.Describe());
    EXPECT_EQ(marker->GetDamage(), damage.Damage);
    EXPECT_EQ(marker->GetItemsRead(), damage.ItemsRead);
    EXPECT_EQ(marker->GetComment(), path);
    shownItems.pop_back();
    EXPECT_EQ(shownItems, c.Items);
    ASSERT_EQ(importer->GetWarnings()->GetCount(), 1);
    EXPECT_EQ(importer->GetWarnings()->GetItem(0), damage.Describe());

    // a caller that takes files whole
    try {
      RequireWholePlaylist(result);
      ADD_FAILURE() << "a damaged file was taken whole";
    } catch (const EDamagedPlaylistFile& e) {
      EXPECT_EQ(e.Damage, damage);
      EXPECT_EQ(std::string(e.what()), damage.Describe());
    }
  }
}

TEST_F(PlaylistFiles, AFailedSaveKeepsTheOldFileWhole) {
  const std::string path = Path("keep.skp");
  List({"old"})->SaveToFile(path);
  const std::string before = Read(path);
  IPlaylistPtr list = List({"new"});
  list->Add(CreateInstanceObject<TUnsavableItem>(fInstance));
  EXPECT_THROW(list->SaveToFile(path), std::exception);
  EXPECT_EQ(Read(path), before);
  for (const auto& entry : fs::directory_iterator(fDir)) EXPECT_EQ(entry.path().filename(), "keep.skp");
}

TEST_F(PlaylistFiles, DesktopFilesGiveTheFirstPlaybackControlsPlaylist) {
  const std::string desktop = Path("studio.skd");
  const std::string playlist = List({"x", "y"})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false);
  WriteText(desktop, "<Skarvel><Window/><PlaybackControl>" + playlist + "</PlaybackControl><PlaybackControl>" +
                         List({"z"})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false) + "</PlaybackControl></Skarvel>");
  EXPECT_EQ(Titles(Importer<TSKDPlaylistImporter>()->LoadPlaylist(desktop, nullptr)),
            (std::vector<std::string>{"x", "y"}));
  WriteText(desktop, "<Skarvel><PlaybackControl/></Skarvel>");
  try {
    Importer<TSKDPlaylistImporter>()->LoadPlaylist(desktop, nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot find playlist in desktop file.");
  }
}

TEST_F(PlaylistFiles, PackagesGiveTheirPlaylistsByHourAndBlock) {
  auto element = [&](const std::string& iTitle, const std::string& iHour, const std::string& iBlock) {
    std::string xml = List({iTitle})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false);
    return xml.replace(xml.find("<Playlist"), 9, "<Playlist Hour=\"" + iHour + "\"" + iBlock);
  };
  const std::string package = Path("day.skpx");
  WriteText(package, "<Playlists>" + element("a", "5", " Block=\"1\"") + element("b", "6", "") +
                         element("c", "5", " Block=\"2\"") + element("d", "5", "") + "</Playlists>");
  auto importer = Importer<TSKPXPlaylistImporter>();
  EXPECT_EQ(Titles(importer->LoadPlaylistHour(package, 5, nullptr)), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(Titles(importer->LoadPlaylistBlock(package, 5, 2, nullptr)), (std::vector<std::string>{"c"}));
  EXPECT_EQ(Titles(importer->LoadPlaylist(package, nullptr)), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(importer->LoadPlaylistHour(package, 7, nullptr)->GetCount(), 0);
}

// Real file items, which the export package rewrites.
class ExportPackage : public ItemsTestBase {
 protected:
  ExportPackage() {
    fFactory.RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    fs::create_directories(fDir);
  }
  ~ExportPackage() override { fs::remove_all(fDir); }
  std::string Path(const std::string& iName) { return (fDir / iName).string(); }
  fs::path fDir = fs::temp_directory_path() / ("skarvel-exportpackage-" + std::to_string(::getpid()));
};

TEST_F(ExportPackage, CarriesTheAudioFilesAndOnlyBareNames) {
  fs::create_directories(fDir / "music" / "a");
  fs::create_directories(fDir / "music" / "b");
  fs::create_directories(fDir / "out");
  WriteText(Path("music/a/song.mp3"), "A");
  WriteText(Path("music/b/song.mp3"), "B");
  WriteText(Path("out/here.mp3"), "H");
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  for (const std::string& name :
       {Path("music/a/song.mp3"), Path("music/b/song.mp3"), Path("out/here.mp3"), std::string("http://radio/live")}) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetFilename(name);
    item->SetDatabase("music");
    list->Add(item);
  }
  const std::string package = Path("out/show.skpe");
  CreateInstanceObject<TSKPEPlaylistExporter>(fInstance)->SavePlaylist(list, package, nullptr);
  EXPECT_EQ(list->GetItem(0)->AsFile()->GetFilename(), Path("music/a/song.mp3")) << "the given playlist stays";
  EXPECT_EQ(Read(Path("out/song.mp3")), "B") << "the later name in sorted order wins";

  IPlaylistPtr loaded = CreateInstanceObject<TSKPEPlaylistImporter>(fInstance)->LoadPlaylist(package, nullptr);
  ASSERT_EQ(loaded->GetCount(), 4);
  const std::string folder = (fDir / "out").string() + "/";
  EXPECT_EQ(loaded->GetItem(0)->AsFile()->GetFilename(), folder + "song.mp3");
  EXPECT_EQ(loaded->GetItem(1)->AsFile()->GetFilename(), folder + "song.mp3");
  EXPECT_EQ(loaded->GetItem(2)->AsFile()->GetFilename(), folder + "here.mp3");
  EXPECT_EQ(loaded->GetItem(3)->AsFile()->GetFilename(), "http://radio/live");
  EXPECT_EQ(loaded->GetItem(0)->GetDatabase(), "");
}

}  // namespace
}  // namespace skarvel::test
