/*
 * Writes playlist files into a temporary folder named for the test run, then cuts, corrupts, nests
 * or packages them and checks what comes back from loading. Most tests follow one path: a fixture
 * builds a list from titles, SaveToFile puts it on disk, Read and WriteText turn the text into a
 * damaged copy, and a load of that copy is compared by title. Damage reaches a caller in two ways,
 * as a value beside the playlist or as an EDamagedPlaylistFile, and the tests hold both to the
 * same content. A second fixture with its own file factory covers the insert calls, and a third
 * covers export packages with audio files. Fixture destructors remove the folders, so nothing may
 * be kept there between tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "ItemServiceDoubles.h"
#include "PlaylistFixtures.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistLoadResult.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, so an offset found in the returned text is the same
// offset in the file. A file that cannot be opened gives empty text rather than an error.
std::string Read(const std::string& iPath) {
  std::ifstream in(iPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The stream is a temporary that dies at the end of the statement, which flushes and closes the
// file. A load on the next line therefore sees the complete text.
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
  // fDir is already set here, because member initializers run before the constructor body. The
  // formats have to be registered before a test saves or loads by file name.
  PlaylistFiles() {
    fInstance.PlaylistFactory().RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    RegisterOwnPlaylistFormats(fInstance.PlaylistFactory());
    fs::create_directories(fDir);
  }
  // Removal is recursive because tests also put folders in here, such as the one named folder.skp.
  ~PlaylistFiles() override { fs::remove_all(fDir); }

  // Each title becomes a new item, added in the order given. No titles give an empty playlist that
  // still carries its own title.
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
  // Comparing this vector with the expected one checks number, order and titles of the items in a
  // single step.
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  std::string Path(const std::string& iName) { return (fDir / iName).string(); }
  // Makes a new importer for each call, so the warnings counted afterwards come from the loads of
  // that one test step.
  template <class T>
  std::shared_ptr<T> Importer() {
    return CreateInstanceObject<T>(fInstance);
  }

  // The process id keeps test programs that run side by side apart, and the test name does so for
  // the tests within one. The name can be asked for here because the fixture is built while its
  // test is already the current one.
  fs::path fDir = fs::temp_directory_path() / ("skarvel-playlistfiles-" + std::to_string(::getpid()) + "-" +
                                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(PlaylistFiles, OwnFormatsKeepTitleAndItems) {
  // The calls are the same for the three names, so the extension alone decides which format is
  // written and read.
  for (const char* name : {"list.skp", "list.skpj", "list.json"}) {
    const std::string path = Path(name);
    List({"a", "b", "c"}, "Morning")->SaveToFile(path);
    IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
    loaded->LoadFromFile(path);
    EXPECT_EQ(loaded->GetTitle(), "Morning") << name;
    EXPECT_EQ(Titles(loaded), (std::vector<std::string>{"a", "b", "c"})) << name;
  }
  // An empty list is checked in the stored XML itself, where the title has to sit on the root
  // element although there is no item to load.
  const std::string empty = Path("empty.skp");
  List({}, "Only a title")->SaveToFile(empty);
  auto root = CreateXMLDocFromFile(empty)->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), "Playlist");
  EXPECT_EQ(root->GetAttribute("Title"), "Only a title");
  EXPECT_EQ(root->GetAttribute("BaseTime"), "");
}

TEST_F(PlaylistFiles, AFileCutShortAnywhereGivesTheWholeItemsBeforeTheCutAndSaysWhatIsLost) {
  const std::string full = Path("full.skp");
  const std::vector<std::string> titles{"one", "two", "three", "four"};
  List(titles, "Day")->SaveToFile(full);
  const std::string text = Read(full);
  const std::string cut = Path("cut.skp");
  // Tries each length from an empty file up to one byte short of the whole, so cuts also land
  // inside tags and titles. Length 0 gives no item and so must report damage, because a result
  // without damage has to hold all four titles.
  for (size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    WriteText(cut, text.substr(0, length));
    auto importer = Importer<TSKPPlaylistImporter>();
    // Declared outside the macro below, since the assignment happens inside the macro's own block
    // and the result is needed after it.
    TPlaylistLoadResult loaded;
    // This load returns damage as part of its result, so even an empty or unreadable text must not
    // raise here.
    ASSERT_NO_THROW(loaded = importer->LoadPlaylistFile(cut, nullptr));
    const std::vector<std::string> got = Titles(loaded.Playlist);
    // Must stop the test when it fails: the next line adds got.size() to titles.begin(), which
    // would run past the end if more than four items came back.
    ASSERT_LE(got.size(), titles.size());
    EXPECT_EQ(got, std::vector<std::string>(titles.begin(), titles.begin() + got.size()));
    // A cut between the last item and the end tag loses nothing.
    if (!loaded.Damage) {
      EXPECT_EQ(got, titles);
      EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
      continue;
    }
    EXPECT_EQ(loaded.Damage->Filename, cut);
    EXPECT_EQ(loaded.Damage->ItemsRead, static_cast<int>(got.size()));
    EXPECT_FALSE(loaded.Damage->Damage.empty());
    // Checked with ASSERT because the next line reads warning 0, which exists only when the count
    // is right.
    ASSERT_EQ(importer->GetWarnings()->GetCount(), 1);
    EXPECT_EQ(importer->GetWarnings()->GetItem(0), loaded.Damage->Describe());
    // The plain load of the same importer raises that damage.
    try {
      importer->LoadPlaylist(cut, nullptr);
      ADD_FAILURE() << "a damaged file loaded as a whole one";
    } catch (const EDamagedPlaylistFile& e) {
      // The second read of the same file has to report a damage equal to the first, and exactly
      // one of it.
      EXPECT_EQ(e.Damages, std::vector<TPlaylistFileDamage>{*loaded.Damage});
    }
  }
}

// A playlist loaded from a damaged file holds what could be read, in place of
// what it held, and the load raises what is lost; no item stands for it.
TEST_F(PlaylistFiles, ADamagedFileLoadsWhatCouldBeReadAndRaisesItsDamage) {
  const std::string whole = Path("whole.skp");
  List({"one", "two", "three"}, "Day")->SaveToFile(whole);
  const std::string text = Read(whole);
  // For short.skp the text ends three characters before the closing Playlist tag. That breaks the
  // end of the third item, so "three" is lost and ItemsRead is 2. The search text includes the
  // closing bracket, so it cannot match the end tag of a PlaylistItem.
  struct TCase {
    std::string Name, Content;
    std::vector<std::string> Items;
  } cases[] = {
      {"garbage.skp", "this is not XML", {}},
      {"garbage.skpj", "{\"Items\": [ {\"Class\"", {}},
      {"short.skp", text.substr(0, text.rfind("</Playlist>") - 3), {"one", "two"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteText(Path(c.Name), c.Content);
    // The list starts with "old" so that a load which left the former content in place, or added
    // to it, would show in the titles.
    IPlaylistPtr loaded = List({"old"});
    try {
      loaded->LoadFromFile(Path(c.Name));
      ADD_FAILURE() << "no damage raised";
    } catch (const EDamagedPlaylistFile& e) {
      // The count must be right before element 0 is read. With a single damage the exception text
      // is just that damage's description.
      ASSERT_EQ(e.Damages.size(), 1u);
      EXPECT_EQ(e.Damages[0].Filename, Path(c.Name));
      EXPECT_EQ(e.Damages[0].ItemsRead, static_cast<int>(c.Items.size()));
      EXPECT_EQ(std::string(e.what()), e.Damages[0].Describe());
    }
    // Looked at after the exception was caught: the list must already hold the items that were
    // read, and for the two garbage files it must be empty.
    EXPECT_EQ(Titles(loaded), c.Items);
  }
  // A file that does not exist is treated differently from a damaged one: the load raises before
  // the old content is given up, so "old" is still there.
  IPlaylistPtr loaded = List({"old"});
  EXPECT_THROW(loaded->LoadFromFile(Path("missing.skp")), std::exception);
  EXPECT_EQ(Titles(loaded), std::vector<std::string>{"old"});
}

// What each caller gets of a file that cannot be read whole: the loader's
// result holds the items read and the damage beside them; the importer's
// plain load and a caller that takes files whole raise with the damage. A
// file that cannot be opened is no damage but an error for every caller.
TEST_F(PlaylistFiles, ADamagedFileIsTheLoadsOwnResultForEveryCaller) {
  const std::string whole = Path("whole.skp");
  List({"one", "two", "three"}, "Day")->SaveToFile(whole);
  const std::string text = Read(whole);
  // The wave.skp row passes the length 16 because its bytes include zeros. Without the length the
  // text would end at the first zero, after 6 bytes.
  struct TCase {
    std::string Name;
    std::optional<std::string> Content;  // none: no file, a folder of that name
    std::vector<std::string> Items;      // what the load gives
    bool Damaged;
    // False means that both loads raise before there is a result, so Items and Damaged are not
    // looked at for such a row.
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
  // Gives the folder.skp row a path that exists but is not a file, next to missing.skp, for which
  // nothing is created.
  fs::create_directories(Path("folder.skp"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Path(c.Name);
    // whole.skp stays as SaveToFile wrote it, and rows without content write nothing.
    if (c.Content && c.Name != "whole.skp") WriteText(path, *c.Content);
    if (!c.Opens) {
      EXPECT_THROW(LoadPlaylistFile(fInstance, path), std::exception);
      EXPECT_THROW(fInstance.GetFactory().CreatePlaylist()->LoadFromFile(path), std::exception);
      continue;
    }
    const TPlaylistLoadResult result = LoadPlaylistFile(fInstance, path);
    // Even when nothing could be read the result holds a playlist. It is empty, not null.
    ASSERT_TRUE(result.Playlist);
    EXPECT_EQ(Titles(result.Playlist), c.Items);
    // Has to stop the test on a mismatch, because the damage is dereferenced further down for the
    // damaged rows.
    ASSERT_EQ(result.Damage.has_value(), c.Damaged);

    // the importer's plain load
    auto importer = CreatePlaylistImporterForFile(fInstance, path);
    if (!c.Damaged) {
      EXPECT_EQ(Titles(importer->LoadPlaylist(path, nullptr)), c.Items);
      EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
      // Without damage this call hands back the playlist of the result. With damage the same call
      // raises, as checked at the end of the loop.
      EXPECT_EQ(Titles(RequireWholePlaylist(result)), c.Items);
      continue;
    }
    const TPlaylistFileDamage& damage = *result.Damage;
    EXPECT_EQ(damage.Filename, path);
    EXPECT_EQ(damage.ItemsRead, static_cast<int>(c.Items.size()));
    EXPECT_FALSE(damage.Damage.empty());
    // For truncated.skp the text reads "Damaged playlist file", the path, ", items after the first
    // 2 are lost: " and then the reason. For notxml.skp, with no items, the middle part is ",
    // nothing could be read: ". The reason is taken from the damage itself, so its wording is not
    // fixed here.
    EXPECT_EQ(damage.Describe(), "Damaged playlist file " + path +
                                     (c.Items.empty() ? ", nothing could be read: "
                                                      : ", items after the first " + std::to_string(c.Items.size()) +
                                                            " are lost: ") +
                                     damage.Damage);
    try {
      importer->LoadPlaylist(path, nullptr);
      ADD_FAILURE() << "the plain load took a damaged file";
    } catch (const EDamagedPlaylistFile& e) {
      EXPECT_EQ(e.Damages, std::vector<TPlaylistFileDamage>{damage});
    }
    // This importer has done one load, the plain one that raised. The warning must be recorded
    // although the load ended in an exception.
    ASSERT_EQ(importer->GetWarnings()->GetCount(), 1);
    EXPECT_EQ(importer->GetWarnings()->GetItem(0), damage.Describe());

    // a caller that takes files whole
    try {
      RequireWholePlaylist(result);
      ADD_FAILURE() << "a damaged file was taken whole";
    } catch (const EDamagedPlaylistFile& e) {
      EXPECT_EQ(e.Damages, std::vector<TPlaylistFileDamage>{damage});
      EXPECT_EQ(std::string(e.what()), damage.Describe());
    }
  }
}

TEST_F(PlaylistFiles, AFailedSaveKeepsTheOldFileWhole) {
  const std::string path = Path("keep.skp");
  List({"old"})->SaveToFile(path);
  const std::string before = Read(path);
  IPlaylistPtr list = List({"new"});
  // The failing item comes after "new", so the save breaks off when part of the list has already
  // been handled. Writing straight into keep.skp would then have cost the old text.
  list->Add(CreateInstanceObject<TUnsavableItem>(fInstance));
  EXPECT_THROW(list->SaveToFile(path), std::exception);
  EXPECT_EQ(Read(path), before);
  // The folder may hold nothing but the old file, so a partly written file under another name
  // would fail the test too.
  for (const auto& entry : fs::directory_iterator(fDir)) EXPECT_EQ(entry.path().filename(), "keep.skp");
}

TEST_F(PlaylistFiles, DesktopFilesGiveTheFirstPlaybackControlsPlaylist) {
  const std::string desktop = Path("studio.skd");
  const std::string playlist = List({"x", "y"})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false);
  // The second control holds "z", so the result x, y shows that the lists are neither merged nor
  // taken from the last control.
  WriteText(desktop, "<Skarvel><Window/><PlaybackControl>" + playlist + "</PlaybackControl><PlaybackControl>" +
                         List({"z"})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false) + "</PlaybackControl></Skarvel>");
  EXPECT_EQ(Titles(Importer<TSKDPlaylistImporter>()->LoadPlaylist(desktop, nullptr)),
            (std::vector<std::string>{"x", "y"}));
  // A control without a playlist inside is an error with a fixed text, not an empty list.
  WriteText(desktop, "<Skarvel><PlaybackControl/></Skarvel>");
  try {
    Importer<TSKDPlaylistImporter>()->LoadPlaylist(desktop, nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot find playlist in desktop file.");
  }
}

TEST_F(PlaylistFiles, PackagesGiveTheirPlaylistsByHourAndBlock) {
  // Puts attributes into the start tag by replacing the 9 characters of "<Playlist" with the same
  // text plus the attributes. iBlock is inserted as it is, so it brings its own leading space or
  // is empty: hour 5 and block 1 give <Playlist Hour="5" Block="1". The first match is the root
  // tag, which comes before its items.
  auto element = [&](const std::string& iTitle, const std::string& iHour, const std::string& iBlock) {
    std::string xml = List({iTitle})->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false);
    return xml.replace(xml.find("<Playlist"), 9, "<Playlist Hour=\"" + iHour + "\"" + iBlock);
  };
  const std::string package = Path("day.skpx");
  // Hour 5 occurs three times, around hour 6 and once without a block. Asking for the hour must
  // give a, c, d in file order whatever their block, while hour 5 with block 2 gives just c.
  WriteText(package, "<Playlists>" + element("a", "5", " Block=\"1\"") + element("b", "6", "") +
                         element("c", "5", " Block=\"2\"") + element("d", "5", "") + "</Playlists>");
  auto importer = Importer<TSKPXPlaylistImporter>();
  EXPECT_EQ(Titles(importer->LoadPlaylistHour(package, 5, nullptr)), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(Titles(importer->LoadPlaylistBlock(package, 5, 2, nullptr)), (std::vector<std::string>{"c"}));
  EXPECT_EQ(Titles(importer->LoadPlaylist(package, nullptr)), (std::vector<std::string>{"a", "b", "c", "d"}));
  // An hour that the package does not have gives an empty playlist, not null and not an exception.
  EXPECT_EQ(importer->LoadPlaylistHour(package, 7, nullptr)->GetCount(), 0);
}

// Files as the program turns them into items: a playlist file an embedded
// playlist of its items, any other a timing item named after the file.
class TListFilesFactory : public TPlaylistTestFactory, public virtual IPlaylistItemFileFactory {
 public:
  using TPlaylistTestFactory::TPlaylistTestFactory;
  // Decides by extension alone, without opening the file, so garbage.skpj counts as a playlist and
  // its damage shows up later, when it is loaded. The comparison is case-sensitive.
  bool IsPlaylistFile(const std::string& iFilename) override {
    const std::string extension = fs::path(iFilename).extension().string();
    return extension == ".skp" || extension == ".skpj";
  }
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override {
    if (IsPlaylistFile(iFilename))
      return skarvel::CreatePlaylistItemFromFileWithDefaultType(fInstance, {}, iFilename, iTasks, pitUnknown, nullptr);
    // The file is not opened, so song.mp3 need not exist in the test folder. Its item is titled
    // "song".
    auto item = CreateInstanceObject<TTimingItem>(fInstance);
    item->SetTitle(fs::path(iFilename).stem().string());
    return item;
  }
};

class TListFilesInstance : public TTestInstance {
 public:
  // Factory is a member and thus fully built before this body runs. It is offered under both
  // interfaces without ownership, since the instance itself holds it.
  TListFilesInstance() { ProvideUnowned<IFactory, IPlaylistItemFileFactory>(Factory); }
  TListFilesFactory Factory{*this};
};

class DamagedPlaylistFileCallers : public ::testing::Test {
 protected:
  // Besides the plain items, the embedded playlist class has to be known, because inserting a
  // playlist file without unpacking creates such an item.
  DamagedPlaylistFileCallers() {
    RegisterPlaylistClasses(fInstance.Factory);
    fInstance.Factory.RegisterClass<TTimingItem>(IPlaylistItem::IID);
    fInstance.Factory.RegisterClass<TEmbeddedPlaylistPlaylistItem>(IPlaylistItem::IID);
    RegisterOwnPlaylistFormats(fInstance.Factory);
    fs::create_directories(fDir);
  }
  ~DamagedPlaylistFileCallers() override { fs::remove_all(fDir); }
  std::string Path(const std::string& iName) { return (fDir / iName).string(); }
  IPlaylistPtr List(const std::vector<std::string>& iTitles) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    for (const std::string& title : iTitles) {
      auto item = CreateInstanceObject<TTimingItem>(fInstance);
      item->SetTitle(title);
      list->Add(item);
    }
    return list;
  }
  // The titles, an embedded playlist's items in brackets after its own.
  static std::string Outline(const IPlaylistPtr& iList) {
    // Calls itself for an embedded playlist. An item "cut" holding one and two, placed between a
    // and b, gives "a cut [one two] b", and an embedded playlist without items gives "garbage []".
    std::string result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      IPlaylistItemPtr item = iList->GetItem(i);
      result += (result.empty() ? "" : " ") + item->GetTitle();
      if (auto embedded = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item))
        result += " [" + Outline(embedded->GetPlaylist()) + "]";
    }
    return result;
  }

  // The order of these members matters: the scope takes the clock, and the instance is created
  // after both, so it is built under the virtual clock and destroyed before the scope ends.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  TClockScope fScope{fClock};
  TListFilesInstance fInstance;
  fs::path fDir = fs::temp_directory_path() / ("skarvel-damagedcallers-" + std::to_string(::getpid()) + "-" +
                                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

// Every plain way into a playlist keeps what a damaged file still holds and
// raises its damage after it; whole files among them go in whole, and the
// damage of several files comes in the order they were read.
TEST_F(DamagedPlaylistFileCallers, EachCallerKeepsWhatCouldBeReadAndRaisesTheDamage) {
  const std::string whole = Path("whole.skp");
  List({"one", "two", "three"})->SaveToFile(whole);
  const std::string text = Read(whole);
  const std::string cut = Path("cut.skp"), garbage = Path("garbage.skpj");
  // Loses "three" by breaking the end of the last item, so two of three items remain readable.
  WriteText(cut, text.substr(0, text.rfind("</Playlist>") - 3));
  WriteText(garbage, "{\"Items\": [ {\"Class\"");
  auto files = [](std::vector<std::string> iNames) {
    IStringsPtr names = TStringsAdapter::Create();
    names->AddStringArray(iNames);
    return names;
  };
  // In "InsertFiles unpacked" the files go in at position 1: song, then one and two from the cut
  // file, nothing from the garbage, then the three whole items, with b still last. The whole file
  // comes after two damaged ones, which shows that damage does not end the run and is raised once
  // the work is done.
  struct TCase {
    std::string Name;
    std::function<void(IPlaylist&)> Load;  // into a list of "a b"
    std::string Outline;                   // what the list holds afterwards
    std::vector<std::string> Damaged;      // the files in the damage raised; none: nothing raised
  } cases[] = {
      {"LoadFromFile", [&](IPlaylist& l) { l.LoadFromFile(cut); }, "one two", {cut}},
      {"LoadFromFileEx", [&](IPlaylist& l) { l.LoadFromFileEx(garbage, nullptr, nullptr); }, "", {garbage}},
      {"LoadFromFile whole", [&](IPlaylist& l) { l.LoadFromFile(whole); }, "one two three", {}},
      {"InsertFile unpacked", [&](IPlaylist& l) { l.InsertFile(1, cut, {fitUnpackPlaylists}); }, "a one two b", {cut}},
      {"InsertFile embedded", [&](IPlaylist& l) { l.InsertFile(1, cut, {}); }, "a cut [one two] b", {cut}},
      {"InsertFile embedded, nothing read", [&](IPlaylist& l) { l.InsertFile(2, garbage, {}); }, "a b garbage []",
       {garbage}},
      {"InsertFiles unpacked",
       [&](IPlaylist& l) { l.InsertFiles(1, files({Path("song.mp3"), cut, garbage, whole}), {fitUnpackPlaylists}); },
       "a song one two one two three b",
       {cut, garbage}},
      {"InsertFilesEx embedded",
       [&](IPlaylist& l) { l.InsertFilesEx(0, files({garbage, Path("song.mp3"), cut}), {}, nullptr); },
       "garbage [] song cut [one two] a b",
       {garbage, cut}},
      {"InsertFiles whole", [&](IPlaylist& l) { l.InsertFiles(2, files({whole}), {fitUnpackPlaylists}); },
       "a b one two three", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPlaylistPtr list = List({"a", "b"});
    // Stays empty when nothing is raised, which is what the rows without damaged files expect. No
    // separate check for a missing exception is needed.
    std::vector<std::string> damaged;
    try {
      c.Load(*list);
    } catch (const EDamagedPlaylistFile& e) {
      for (const TPlaylistFileDamage& damage : e.Damages) damaged.push_back(damage.Filename);
      EXPECT_EQ(std::string(e.what()), DescribePlaylistFileDamages(e.Damages));
    }
    EXPECT_EQ(damaged, c.Damaged);
    EXPECT_EQ(Outline(list), c.Outline);
  }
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
  // Named by process id alone, so a second test in this fixture would use the same path. That
  // works as long as tests of one process run in turn, since the destructor clears the folder.
  fs::path fDir = fs::temp_directory_path() / ("skarvel-exportpackage-" + std::to_string(::getpid()));
};

TEST_F(ExportPackage, CarriesTheAudioFilesAndOnlyBareNames) {
  fs::create_directories(fDir / "music" / "a");
  fs::create_directories(fDir / "music" / "b");
  fs::create_directories(fDir / "out");
  // Two files share one name but differ in content, so the text found in the package folder tells
  // which of them was kept. here.mp3 already lies in that folder, and the fourth name below is a
  // web address that has no file.
  WriteText(Path("music/a/song.mp3"), "A");
  WriteText(Path("music/b/song.mp3"), "B");
  WriteText(Path("out/here.mp3"), "H");
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  for (const std::string& name :
       {Path("music/a/song.mp3"), Path("music/b/song.mp3"), Path("out/here.mp3"), std::string("http://radio/live")}) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetFilename(name);
    // Set so that its absence after the round trip can be seen: the loaded item has an empty
    // database.
    item->SetDatabase("music");
    list->Add(item);
  }
  const std::string package = Path("out/show.skpe");
  CreateInstanceObject<TSKPEPlaylistExporter>(fInstance)->SavePlaylist(list, package, nullptr);
  EXPECT_EQ(list->GetItem(0)->AsFile()->GetFilename(), Path("music/a/song.mp3")) << "the given playlist stays";
  EXPECT_EQ(Read(Path("out/song.mp3")), "B") << "the later name in sorted order wins";

  IPlaylistPtr loaded = CreateInstanceObject<TSKPEPlaylistImporter>(fInstance)->LoadPlaylist(package, nullptr);
  ASSERT_EQ(loaded->GetCount(), 4);
  // The importer puts the package's folder in front of bare names. Both songs therefore end up at
  // the same path, while the web address comes back unchanged.
  const std::string folder = (fDir / "out").string() + "/";
  EXPECT_EQ(loaded->GetItem(0)->AsFile()->GetFilename(), folder + "song.mp3");
  EXPECT_EQ(loaded->GetItem(1)->AsFile()->GetFilename(), folder + "song.mp3");
  EXPECT_EQ(loaded->GetItem(2)->AsFile()->GetFilename(), folder + "here.mp3");
  EXPECT_EQ(loaded->GetItem(3)->AsFile()->GetFilename(), "http://radio/live");
  EXPECT_EQ(loaded->GetItem(0)->GetDatabase(), "");
}

}  // namespace
}  // namespace skarvel::test
