// Automatic file containers on a real folder that each test fills: which
// files a listing takes and in which order, the cache of imported items, and
// the stored settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ItemKindDoubles.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a container set to a folder under the instance's root, with helpers that write
// files of a chosen size and age. Tests then compare three views by bare file name: what a listing
// returns, what the factory was asked to import, and what the cache holds.
class AutoFileTest : public KindsTestBase {
 protected:
  AutoFileTest() {
    fFactory.RegisterClass<TAutoFileContainerPlaylistItem>(IPlaylistItem::IID);
    // Each file counts as 30 seconds long, which the offsets and durations checked in the playing
    // test rest on.
    fFactory.DurationOf = [](const IPlaylistItemPtr&) { return 30.0; };
    fs::create_directories(fFolder);
    fContainer->SetFolder(fFolder.string());
  }
  // A file of iSize bytes, written iHoursAgo hours before now.
  void Write(const std::string& iName, int iHoursAgo, size_t iSize = 10) {
    const fs::path path = fFolder / iName;
    // Lets a name carry a subfolder, as in "news-09/top.mp3".
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement. The date must be set
    // after that, because writing out the contents would change it again.
    std::ofstream(path, std::ios::binary) << std::string(iSize, 'x');
    SetAge(iName, iHoursAgo);
  }
  void SetAge(const std::string& iName, int iHoursAgo) {
    // Ages count back from one fixed moment, so writing a file again with the same age gives it
    // exactly the same date. With the current time instead, a change of size alone could not be
    // tested.
    fs::last_write_time(fFolder / iName, fBase - std::chrono::hours(iHoursAgo));
  }
  static std::vector<std::string> Names(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iList->GetItem(i));
      // An item that is not a file item shows up as "?" and makes the comparison fail instead of
      // crashing on a null pointer.
      result.push_back(file ? ExtractFileNameAnySeparator(file->GetFilename()) : "?");
    }
    return result;
  }
  // Each call makes the container list its folder again, which also updates the cache. Some tests
  // call it for that effect alone and ignore the result.
  std::vector<std::string> Listed() { return Names(fContainer->GetPlaylist()); }
  // Names in the order of import, collected since the test began or last cleared fFactory.Imports.
  std::vector<std::string> Imported() {
    std::vector<std::string> result;
    for (const auto& name : fFactory.Imports) result.push_back(ExtractFileNameAnySeparator(name));
    return result;
  }
  std::vector<std::string> Cached() {
    std::vector<std::string> result;
    for (const auto& name : fContainer->GetCachedFiles()) result.push_back(ExtractFileNameAnySeparator(name));
    return result;
  }

  fs::path fFolder = fs::path(fInstance.GetRootFolder()) / "auto";
  fs::file_time_type fBase = fs::file_time_type::clock::now();
  std::shared_ptr<TAutoFileContainerPlaylistItem> fContainer =
      CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
};

TEST_F(AutoFileTest, NewContainerListsTheNewestAudioFilesWithTheFactorysTasks) {
  // A second container is needed here because the fixture has already set the folder of
  // fContainer.
  auto fresh = CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
  EXPECT_EQ(fresh->GetTitle(), "Automatic File Container");
  EXPECT_EQ(fresh->GetItemType(), pitUnknown);
  EXPECT_EQ(fresh->GetFolder(), "");
  EXPECT_EQ(fresh->GetPattern(), "");
  EXPECT_EQ(fresh->GetItemCount(), 0);
  EXPECT_EQ(fresh->GetSortKey(), skDate);
  EXPECT_EQ(fresh->GetSortOrder(), soDescending);
  EXPECT_EQ(fresh->GetImportTasks(), TFileImportTasks{fitSMD});
  EXPECT_FALSE(fresh->IsContentEmpty()) << "not empty before it is listed";
  EXPECT_FALSE(fresh->IsDynamicContent());
  EXPECT_TRUE(std::dynamic_pointer_cast<ISinglePlaylistAggregatedPlaylistItem>(fresh));

  fContainer->SetImportTasks({fitDuration, fitTags});
  Write("a.mp3", 1);
  // Listing is what triggers the import; the tasks set above must reach the factory in place of
  // the default.
  Listed();
  ASSERT_EQ(fFactory.ImportTasks.size(), 1u);
  EXPECT_EQ(fFactory.ImportTasks[0], (TFileImportTasks{fitDuration, fitTags}));
}

// One set of listing settings and the file names expected, in order. An ItemCount of 0 or less
// keeps all files.
struct TListCase {
  const char* Name;
  const char* Pattern;
  int ItemCount;
  TFileSortKey SortKey;
  TFileSortOrder SortOrder;
  std::vector<std::string> Expected;
};

class AutoFileListTest : public AutoFileTest, public ::testing::WithParamInterface<TListCase> {};

TEST_P(AutoFileListTest, ListsSortsAndTrimsTheFolder) {
  const TListCase& c = GetParam();
  // By age the newest first are deep, .meta, notes, track10, intro and Track9. The default pattern
  // drops notes.txt as not audio and .meta.mp3 for its leading dot, which leaves track10.mp3,
  // intro.wav, Track9.mp3.
  Write("Track9.mp3", 5);
  Write("track10.mp3", 3);
  Write("intro.wav", 4);
  Write("notes.txt", 2);
  Write(".meta.mp3", 1);
  // The newest file of all, so it would lead the lists sorted by descending date if subfolders
  // were read.
  Write("sub/deep.mp3", 0);
  fContainer->SetPattern(c.Pattern);
  fContainer->SetItemCount(c.ItemCount);
  fContainer->SetSortKey(c.SortKey);
  fContainer->SetSortOrder(c.SortOrder);
  EXPECT_EQ(Listed(), c.Expected);
  EXPECT_EQ(Cached().size(), c.Expected.size()) << "the cache holds exactly the kept files";
}

// Sorting comes before trimming: "NamesDescending" orders track10, Track9, intro and then cuts to
// 2, which loses intro.wav. Names compare by the value of their digits and without regard to case,
// so 9 comes before 10, where a plain comparison of characters would put "10" first. "*.*" also
// takes the dot file and the text file that the empty pattern leaves out.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFileListTest,
    ::testing::Values(
        TListCase{"DefaultNewestAudioFirst", "", 0, skDate, soDescending, {"track10.mp3", "intro.wav", "Track9.mp3"}},
        TListCase{"OnlyTheNewest", "", 1, skDate, soDescending, {"track10.mp3"}},
        TListCase{"NegativeCountKeepsAll", "", -1, skDate, soAscending, {"Track9.mp3", "intro.wav", "track10.mp3"}},
        TListCase{"NamesNaturalOrder", "", 0, skName, soAscending, {"intro.wav", "Track9.mp3", "track10.mp3"}},
        TListCase{"NamesDescending", "", 2, skName, soDescending, {"track10.mp3", "Track9.mp3"}},
        TListCase{"StarDotStarTakesEveryFile",
                  "*.*",
                  0,
                  skDate,
                  soDescending,
                  {".meta.mp3", "notes.txt", "track10.mp3", "intro.wav", "Track9.mp3"}},
        TListCase{"PatternIgnoresCase", "TRACK*.MP3", 0, skDate, soDescending, {"track10.mp3", "Track9.mp3"}},
        TListCase{"PatternMatchingNothing", "*.ogg", 0, skDate, soDescending, {}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(AutoFileTest, UnchangedFilesAreImportedOnceAndHandedOutAsClones) {
  Write("a.mp3", 2);
  Write("b.mp3", 1);
  IPlaylistPtr first = fContainer->GetPlaylist();
  IPlaylistPtr second = fContainer->GetPlaylist();
  // Two listings but one import per file, made in listing order with the newest first.
  EXPECT_EQ(Imported(), (std::vector<std::string>{"b.mp3", "a.mp3"}));
  ASSERT_EQ(second->GetCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_NE(first->GetItem(i), second->GetItem(i)) << "every listing hands out copies";
  // Changes only the copy handed out by the first listing; a new listing must still show the title
  // of the cached item.
  first->GetItem(0)->SetTitle("changed by a caller");
  EXPECT_EQ(fContainer->GetPlaylist()->GetItem(0)->GetTitle(), "b.mp3") << "the cached item is never handed out";
}

TEST_F(AutoFileTest, ChangedNewAndVanishedFilesAreNoticedAtTheNextListing) {
  Write("a.mp3", 3);
  Write("b.mp3", 2);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b.mp3", "a.mp3"}));
  // Forgets the first imports, so the next check sees only what the changes below cause.
  fFactory.Imports.clear();

  Write("a.mp3", 3, 20);  // same date, new size
  SetAge("b.mp3", 4);     // same size, new date
  Write("c.mp3", 1);      // new
  // The ages are now 1 for c, 3 for a and 4 for b, which gives this order. All three are imported:
  // c is new, a has another size and b another date.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"c.mp3", "a.mp3", "b.mp3"}));
  EXPECT_EQ(Imported(), (std::vector<std::string>{"c.mp3", "a.mp3", "b.mp3"}));
  fFactory.Imports.clear();

  fs::remove(fFolder / "a.mp3");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"c.mp3", "b.mp3"}));
  // The two remaining files are unchanged and come from the cache.
  EXPECT_TRUE(Imported().empty());
  // Here b comes before c while the listing has c first, so the cache does not keep the order of
  // the listing.
  EXPECT_EQ(Cached(), (std::vector<std::string>{"b.mp3", "c.mp3"}));

  fContainer->SetItemCount(1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"c.mp3"}));
  EXPECT_EQ(Cached(), (std::vector<std::string>{"c.mp3"})) << "a file cut off is dropped from the cache";
  fContainer->SetItemCount(0);
  // With the limit lifted b.mp3 is listed again. It has to be imported anew, while c.mp3 stayed in
  // the cache.
  Listed();
  EXPECT_EQ(Imported(), (std::vector<std::string>{"b.mp3"})) << "and imported again when it comes back";
}

TEST_F(AutoFileTest, PlayingLaysTheNewestFilesOneAfterTheOther) {
  Write("a.mp3", 3);
  Write("b.mp3", 2);
  Write("c.mp3", 1);
  fContainer->SetItemCount(2);
  auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(fContainer->BuildSource(apOnAir));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->List->GetCount(), 2);
  EXPECT_EQ(Names(source->List), (std::vector<std::string>{"c.mp3", "b.mp3"}));
  // The second file starts where the first ends, at 30 seconds, and two files of 30 make the 60
  // checked below. a.mp3 is the oldest and falls to the limit of 2.
  EXPECT_DOUBLE_EQ(source->List->GetMultiMetadata(1)->GetOffset(), 30);
  EXPECT_DOUBLE_EQ(fContainer->GetDuration(), 60);
  EXPECT_DOUBLE_EQ(fContainer->GetEffectiveCuePosition(ptStartNext), 60) << "starts the next item where it ends";

  Write("d.mp3", 0);
  // Building a source lists the folder again: d.mp3 takes the first place and b.mp3 is pushed out
  // by the limit.
  source = std::dynamic_pointer_cast<TRecordingAudioSource>(fContainer->BuildSource(apOnAir));
  EXPECT_EQ(Names(source->List), (std::vector<std::string>{"d.mp3", "c.mp3"})) << "a new file plays next time";
}

TEST_F(AutoFileTest, AMissingFolderGivesNothingToPlay) {
  fContainer->SetFolder((fFolder / "absent").string());
  EXPECT_TRUE(Listed().empty());
  // Written out instead of using EXPECT_THROW because the message is checked as well. An exception
  // of another type is not caught here and fails the test.
  try {
    fContainer->BuildSource(apOnAir);
    FAIL() << "played an empty folder";
  } catch (const EContainerIsEmpty& e) {
    EXPECT_STREQ(e.what(), "Container is empty.");
  }
}

// No folder (set so, or expanded to nothing) means no files, never the root
// of the file system: a pattern that leads from the root into the test's
// folder would find its file there.
TEST_F(AutoFileTest, AnEmptyFolderListsNoFiles) {
  Write("a.mp3", 1);
  // The folder's path without its leading root, so that joining it to "/" would lead back to the
  // files of this test.
  const std::string fromRoot = fFolder.relative_path().string();
  for (const std::string& folder : {std::string(), std::string("%a")}) {
    SCOPED_TRACE("folder \"" + folder + "\"");
    fContainer->SetFolder(folder);
    // The empty pattern alone would prove little, as the root may hold no audio files; the second
    // pattern would find a.mp3 there.
    for (const std::string& pattern : {std::string(), fromRoot + "/*.mp3"}) {
      fContainer->SetPattern(pattern);
      EXPECT_TRUE(Listed().empty()) << "pattern " << pattern;
    }
    EXPECT_THROW(fContainer->BuildSource(apOnAir), EContainerIsEmpty);
  }
  // Checked after all four combinations, so none of them may have imported or cached a file.
  EXPECT_TRUE(Imported().empty());
  EXPECT_TRUE(Cached().empty());
}

TEST_F(AutoFileTest, FolderIsReadWithEitherSeparatorAndWithOrWithoutTheTrailingOne) {
  Write("a.mp3", 1);
  std::string windowsStyle = fFolder.string();
  std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
  // Four spellings of one folder: forward slashes or backslashes, each with and without a
  // separator at the end.
  for (const std::string& folder : {fFolder.string(), fFolder.string() + "/", windowsStyle, windowsStyle + "\\"}) {
    fContainer->SetFolder(folder);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.mp3"})) << folder;
  }
  // The cache must recognise the file under all four, otherwise changing the folder text would
  // import it again.
  EXPECT_EQ(Imported().size(), 1u) << "the same file under every spelling";
}

TEST_F(AutoFileTest, PlaceholdersAreExpandedAtListingTimeWithoutChangingTheSettings) {
  Write("news-09/top.mp3", 1);
  // Has the same file name as in news-09, so only the full path checked further down tells which
  // folder was read.
  Write("news-10/top.mp3", 1);
  Write("news-09/09-weather.mp3", 2);
  fContainer->SetFolder(fFolder.string() + "/news-%h");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"top.mp3", "09-weather.mp3"}));
  // At this hour the pattern becomes "09-*", which matches 09-weather.mp3 but not top.mp3.
  fContainer->SetPattern("%h-*");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"09-weather.mp3"}));
  EXPECT_EQ(fContainer->GetPattern(), "%h-*");
  // 3,600,000 milliseconds are one hour, which moves %h from 09 to 10 and the listing from news-09
  // to news-10.
  fClock->Advance(3600 * 1000);
  // Without this the pattern would now be "10-*" and would hide top.mp3.
  fContainer->SetPattern("");
  EXPECT_EQ(Names(fContainer->GetPlaylist()), (std::vector<std::string>{"top.mp3"}));
  EXPECT_EQ(fFactory.Imports.back(), fFolder.string() + "/news-10/top.mp3");

  bool changed = false;
  // Unlike a listing, this call replaces the stored text itself, and does so only when the item
  // has pioExpandVariables. With the option set, hour 14 turns "news-%h" into "news-14" for good
  // and sets the flag.
  fContainer->ExpandVariables(At(14, 0), changed);
  EXPECT_FALSE(changed) << "only with the item's option";
  EXPECT_EQ(fContainer->GetFolder(), fFolder.string() + "/news-%h");
  fContainer->SetOptions({pioExpandVariables});
  fContainer->ExpandVariables(At(14, 0), changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(fContainer->GetFolder(), fFolder.string() + "/news-14");
}

TEST_F(AutoFileTest, AFailingImportEndsTheListingAndKeepsWhatWasMade) {
  Write("a.mp3", 3);
  Write("b.mp3", 2);
  Write("c.mp3", 1);
  // Files are imported newest first, so c.mp3 succeeds, b.mp3 throws and a.mp3 is not reached. The
  // cache must keep c.mp3 even though the listing as a whole failed.
  fFactory.FailingImports.insert(fFolder.string() + "/b.mp3");
  EXPECT_THROW(fContainer->GetPlaylist(), Exception);
  EXPECT_EQ(Cached(), (std::vector<std::string>{"c.mp3"}));
  fFactory.FailingImports.clear();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
  // Imports was not cleared, so this covers both listings. The failed attempt at b.mp3 is not in
  // it, or b.mp3 would appear twice.
  EXPECT_EQ(Imported(), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"})) << "c.mp3 was not imported twice";
}

// ---------------------------------------------------------------- stored forms

struct TAutoFileStoredCase {
  const char* Name;
  const char* Fields;
  std::string Folder;
  std::string Pattern;
  int ItemCount;
  TFileSortKey SortKey;
  TFileSortOrder SortOrder;
  TFileImportTasks Tasks;
  std::vector<std::string> Problems;
};

class AutoFileStoredTest : public AutoFileTest, public ::testing::WithParamInterface<TAutoFileStoredCase> {};

TEST_P(AutoFileStoredTest, XMLFormLoadsWhatItCanAndNamesTheRest) {
  const TAutoFileStoredCase& c = GetParam();
  // Uses a new item because fContainer already has a folder, which would hide what a missing
  // Folder element gives.
  auto item = CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
  item->LoadFromXML(Element(std::string("<PlaylistItem Class=\"AutoFileContainer\">") + c.Fields + "</PlaylistItem>"));
  EXPECT_EQ(item->GetFolder(), c.Folder);
  EXPECT_EQ(item->GetPattern(), c.Pattern);
  EXPECT_EQ(item->GetItemCount(), c.ItemCount);
  EXPECT_EQ(item->GetSortKey(), c.SortKey);
  EXPECT_EQ(item->GetSortOrder(), c.SortOrder);
  EXPECT_EQ(item->GetImportTasks(), c.Tasks);
  EXPECT_EQ(LoadProblems(item), c.Problems);
}

// A setting that cannot be read keeps its default and is named, and the ones after it still load:
// "UnknownSortKey" stays at skDate but takes the count of 2. In "Empty" the tasks end up as an
// empty set, not the fitSMD of a new container, so loading does not fall back on the factory's
// tasks.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFileStoredTest,
    ::testing::Values(
        TAutoFileStoredCase{"Empty", "", "", "", 0, skDate, soDescending, {}, {}},
        TAutoFileStoredCase{"All",
                    "<Folder>D:\\News\\%Y</Folder><Pattern>*.mp3</Pattern><ItemCount>3</ItemCount>"
                    "<SortKey>Name</SortKey><SortOrder>Ascending</SortOrder><ImportTasks>SMD,Duration</ImportTasks>",
                    "D:\\News\\%Y",
                    "*.mp3",
                    3,
                    skName,
                    soAscending,
                    {fitSMD, fitDuration},
                    {}},
        TAutoFileStoredCase{"UnknownSortKey",
                    "<SortKey>Size</SortKey><ItemCount>2</ItemCount>",
                    "",
                    "",
                    2,
                    skDate,
                    soDescending,
                    {},
                    {"\"SortKey\": malformed value \"Size\""}},
        TAutoFileStoredCase{"MalformedCount",
                    "<ItemCount>many</ItemCount><SortOrder>Ascending</SortOrder>",
                    "",
                    "",
                    0,
                    skDate,
                    soAscending,
                    {},
                    {"\"ItemCount\": malformed value \"many\""}},
        TAutoFileStoredCase{"UnknownElement",
                    "<Recursive>true</Recursive><Folder>/srv/news</Folder>",
                    "/srv/news",
                    "",
                    0,
                    skDate,
                    soDescending,
                    {},
                    {"\"Recursive\": unknown element"}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(AutoFileTest, BothFormsRoundTripTheSettingsButNotTheCache) {
  Write("a.mp3", 1);
  fContainer->SetPattern("*.mp3");
  fContainer->SetItemCount(4);
  fContainer->SetSortKey(skName);
  fContainer->SetSortOrder(soAscending);
  fContainer->SetImportTasks({fitTags, fitLoudness});
  // Fills the cache before saving; otherwise the check that a.mp3 is not in the XML would prove
  // nothing.
  Listed();
  const std::string xml = fContainer->GetXML(false);
  EXPECT_NE(xml.find("<ImportTasks>Tags,Loudness</ImportTasks>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<SortKey>Name</SortKey>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("a.mp3"), std::string::npos) << "the content is not stored";
  auto fromXML = CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
  fromXML->LoadFromXML(Element(xml));
  auto fromTree = CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
  fromTree->Load(fContainer->Save(0));
  // Taken after both loads and right before Clone, so the difference checked at the end belongs to
  // the clone alone.
  const size_t importsBefore = fFactory.Imports.size();
  auto clone = std::dynamic_pointer_cast<TAutoFileContainerPlaylistItem>(fContainer->Clone());
  ASSERT_TRUE(clone);
  for (const auto& copy : {fromXML, fromTree, clone}) {
    EXPECT_EQ(copy->GetFolder(), fFolder.string());
    EXPECT_EQ(copy->GetPattern(), "*.mp3");
    EXPECT_EQ(copy->GetItemCount(), 4);
    EXPECT_EQ(copy->GetSortKey(), skName);
    EXPECT_EQ(copy->GetSortOrder(), soAscending);
    EXPECT_EQ(copy->GetImportTasks(), (TFileImportTasks{fitTags, fitLoudness}));
  }
  // A clone lists its folder with a cache of its own: the file is imported for it again.
  EXPECT_EQ(fFactory.Imports.size(), importsBefore + 1);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// Like the XML cases, but with the settings given as JSON members of a value tree.
struct TTreeCase {
  const char* Name;
  const char* JSON;
  int ItemCount;
  TFileSortKey SortKey;
  TFileImportTasks Tasks;
  std::vector<std::string> Problems;
};

class AutoFileTreeTest : public AutoFileTest, public ::testing::WithParamInterface<TTreeCase> {};

// Runs the loader for value trees, where a member must have the right type as well as a readable
// value.
TEST_P(AutoFileTreeTest, ValueTreeLoadsWhatItCanAndNamesTheRest) {
  const TTreeCase& c = GetParam();
  auto item = CreateInstanceObject<TAutoFileContainerPlaylistItem>(fInstance);
  item->Load(JSONToPersistentStorage(c.JSON));
  EXPECT_EQ(item->GetItemCount(), c.ItemCount);
  EXPECT_EQ(item->GetSortKey(), c.SortKey);
  EXPECT_EQ(item->GetImportTasks(), c.Tasks);
  EXPECT_EQ(LoadProblems(item), c.Problems);
}

// "CountAsText" gives the count as "2" in quotes, which is refused and leaves 0, although the XML
// form reads its count from text. "TasksAsArray" shows that tasks must be one string, as in
// "Tags"; the array is reported in its JSON form and the set stays empty, while the ItemCount
// after it still loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFileTreeTest,
    ::testing::Values(TTreeCase{"Good",
                                R"({"Class":"AutoFileContainer","ItemCount":2,"SortKey":"Name","ImportTasks":"Tags"})",
                                2,
                                skName,
                                {fitTags},
                                {}},
                      TTreeCase{"CountAsText",
                                R"({"ItemCount":"2","SortKey":"Name"})",
                                0,
                                skName,
                                {},
                                {"\"ItemCount\": malformed value \"2\""}},
                      TTreeCase{"UnknownSortKey",
                                R"({"ItemCount":5,"SortKey":"Size"})",
                                5,
                                skDate,
                                {},
                                {"\"SortKey\": malformed value \"Size\""}},
                      TTreeCase{"TasksAsArray",
                                R"({"ImportTasks":["SMD"],"ItemCount":1})",
                                1,
                                skDate,
                                {},
                                {"\"ImportTasks\": malformed value [\"SMD\"]"}}),
    [](const auto& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
