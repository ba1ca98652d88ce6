#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Playlist/FileItemCreation.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"
#include "Playlist/ItemServiceDoubles.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"
#include "support/DatabaseDoubles.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Reads what a test gives it into the item the pipeline is building.
class TImportHandler : public TRecordingMetadataHandler {
  SKARVEL_CLASS(TImportHandler, TRecordingMetadataHandler)
 public:
  using TRecordingMetadataHandler::TRecordingMetadataHandler;
  void ReadDurationEx(TMetadataParts& ioParts, TCuePositionTypes&) override {
    ++DurationReads;
    if (Duration <= 0) return;
    Item->SetDuration(Duration);
    ioParts.Exclude(mpDuration);
  }
  void ReadNativeTagsEx(TMetadataParts&, TCuePositionTypes&) override { ++NativeTagReads; }
  bool ReadAlbumArt(std::string& oMimeType, TBytes& oData) override {
    oMimeType = ArtMimeType;
    oData = ArtData;
    return !ArtData.empty();
  }
  IPlaylistItemPtr Item;
  TTimeValue Duration = 0;
  int DurationReads = 0;
  int NativeTagReads = 0;
  std::string ArtMimeType;
  TBytes ArtData;
};

class TImportFactory : public TItemsTestFactory {
 public:
  using TItemsTestFactory::TItemsTestFactory;
  IMetadataHandlerPtr CreateMetadataHandler(const IPlaylistItemPtr& iItem) override {
    if (!Import) throw Exception("no metadata handler");
    Import->Item = iItem;
    return Import;
  }
  bool IsPlaylistFile(const std::string& iFilename) override {
    return iFilename.size() > 4 && iFilename.substr(iFilename.size() - 4) == ".skp";
  }
  std::shared_ptr<TImportHandler> Import;
};

class TImportInstance : public TItemsTestInstance {
 public:
  TImportInstance() { ProvideUnowned<IFactory, IAudioSourceFactory>(Factory); }
  TImportFactory Factory{*this};
};

// A database that knows one file by its name.
class TReverseLookupDatabase : public TDatabaseDouble, public virtual IReverseLookupDatabase {
  SKARVEL_CLASS(TReverseLookupDatabase, TDatabaseDouble)
 public:
  using TDatabaseDouble::TDatabaseDouble;
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override {
    Asked.push_back(iFilename);
    if (Fails) throw Exception("database down");
    return iFilename == Known ? Answer : nullptr;
  }
  std::string Known;
  IPlaylistItemPtr Answer;
  bool Fails = false;
  std::vector<std::string> Asked;
};

class FileItemCreation : public ::testing::Test {
 protected:
  FileItemCreation() {
    RegisterPlaylistClasses(fFactory);
    fFactory.RegisterClass<TFilePlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TEmbeddedPlaylistPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TCartwallPagePlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<THookContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.Import = CreateInstanceObject<TImportHandler>(fInstance);
    std::filesystem::create_directories(fDir);
  }
  ~FileItemCreation() override { std::filesystem::remove_all(fDir); }

  IFilePlaylistItemPtr Create(const std::string& iName, TFileImportTasks iTasks = {}) {
    return CreateFilePlaylistItemWithDefaultType(fInstance, fSettings, iName, iTasks, pitMusic);
  }
  std::string Write(const std::string& iName, const std::string& iText) {
    const std::string path = (fDir / iName).string();
    std::ofstream(path, std::ios::binary) << iText;
    return path;
  }

  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  TClockScope fScope{fClock};
  TImportInstance fInstance;
  TImportFactory& fFactory = fInstance.Factory;
  TFileItemCreationSettings fSettings{{fioArtistTitleFromFilename}, {}};
  std::filesystem::path fDir = std::filesystem::temp_directory_path() /
                               ("skarvel-itemfiles-" + std::to_string(::getpid()) +
                                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(FileItemCreation, ArtistAndTitleComeFromTheNameByTheFirstPatternThatMatches) {
  struct TCase {
    std::string Name, Artist, Title, Year;
  } cases[] = {
      {"/music/Artist - Title.mp3", "Artist", "Title", ""},
      {"/music/Artist -- Title~12.5.mp3", "Artist", "Title", ""},
      {"/music/Artist -- Title - Part.mp3", "Artist", "Title - Part", ""},
      {"/music/Fleetwood Mac - Dreams - 1977.mp3", "Fleetwood Mac", "Dreams", "1977"},
      {"/music/The Band - Song - Radio Edit.mp3", "The Band", "Song - Radio Edit", ""},
      {"/music/01 (The Band) Song.mp3", "The Band", "Song", ""},
      {"/music/JustATitle.mp3", "", "JustATitle", ""},
  };
  for (const TCase& c : cases) {
    auto item = Create(c.Name);
    EXPECT_EQ(item->GetArtist(), c.Artist) << c.Name;
    EXPECT_EQ(item->GetTitle(), c.Title) << c.Name;
    EXPECT_EQ(item->GetAttributes()->GetValue("Year"), c.Year) << c.Name;
    EXPECT_EQ(item->GetFilename(), c.Name);
    EXPECT_EQ(item->GetItemType(), pitMusic);
  }
  fSettings.Options = {};
  EXPECT_EQ(Create("/music/Artist - Title.mp3")->GetTitle(), "Artist - Title");
}

TEST_F(FileItemCreation, BracketMarkersInTheNameSetCuePointsFromTheEnd) {
  fFactory.Import->Duration = 200;
  struct TCase {
    std::string Brackets;
    TCuePositionType EndMarker;
  } cases[] = {{"[15-30-55-3]", ptFadeOut}, {"[15-30-55-0]", ptStartNext}, {"[15-30-55-10]", ptCueOut}};
  for (const TCase& c : cases) {
    auto item = Create("/music/Song " + c.Brackets + ".mp3", {fitDuration});
    EXPECT_EQ(item->GetTitle(), "Song");
    EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1.5) << c.Brackets;
    EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp1), 3.0) << c.Brackets;
    EXPECT_DOUBLE_EQ(item->GetCuePosition(c.EndMarker), 194.5) << c.Brackets;
  }
  // D outside the known choices sets no end marker.
  auto item = Create("/music/Song [15-30-55-11].mp3", {fitDuration});
  for (TCuePositionType type : {ptFadeOut, ptStartNext, ptCueOut}) EXPECT_LE(item->GetCuePosition(type), 0);
}

TEST_F(FileItemCreation, TildeValueIsMeasuredFromTheEndAndNeverBelowZero) {
  fSettings.Options = {fioTildeAsStartNext};
  fFactory.Import->Duration = 180;
  EXPECT_DOUBLE_EQ(Create("/music/Song~8.mp3", {fitDuration, fitTilde})->GetCuePosition(ptStartNext), 172);
  EXPECT_DOUBLE_EQ(Create("/music/Song~8,5.mp3", {fitDuration, fitTilde})->GetCuePosition(ptStartNext), 0)
      << "only a dot separates the fraction in a name";
  EXPECT_DOUBLE_EQ(Create("/music/Song~300.mp3", {fitDuration, fitTilde})->GetCuePosition(ptStartNext), 0);
  EXPECT_LE(Create("/music/Song~8.mp3", {fitDuration})->GetCuePosition(ptStartNext), 0) << "without the task";
}

TEST_F(FileItemCreation, ExternalIDFromTheName) {
  fSettings.Options = {fioExtractExternalID};
  auto item = Create("/music/ABC123##My Song.mp3");
  EXPECT_EQ(item->GetTitle(), "ABC123");
  EXPECT_EQ(item->GetExternalID(), "My Song");
  fSettings.Options = {fioFilenameAsExternalID, fioExtractExternalID};
  item = Create("/music/ABC123##My Song.mp3");
  EXPECT_EQ(item->GetExternalID(), "ABC123##My Song");
  EXPECT_EQ(item->GetTitle(), "ABC123##My Song");
}

TEST_F(FileItemCreation, ADatabaseThatKnowsTheFileAnswersAndNoTagIsRead) {
  auto failing = CreateInstanceObject<TReverseLookupDatabase>(fInstance);
  failing->Fails = true;
  auto knowing = CreateInstanceObject<TReverseLookupDatabase>(fInstance);
  knowing->Known = "/music/song.mp3";
  knowing->Answer = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  knowing->Answer->SetTitle("from the library");
  fInstance.Databases->Add(failing);
  fInstance.Databases->Add(knowing);

  auto item = Create("/music/song.mp3", {fitDatabaseLookup, fitNativeTags});
  EXPECT_EQ(item, knowing->Answer);
  EXPECT_EQ(failing->Asked.size(), 1u) << "a failing database is passed over";
  EXPECT_EQ(fFactory.Import->NativeTagReads, 0);

  item = Create("/music/other.mp3", {fitDatabaseLookup, fitNativeTags});
  EXPECT_NE(item, knowing->Answer);
  EXPECT_EQ(fFactory.Import->NativeTagReads, 1);
}

TEST_F(FileItemCreation, AnEarlierSourceThatDeliveredEverythingSkipsTheLaterOnesAndTheSidecarWrite) {
  fFactory.Import->Found = TMetadataParts::FromOrdinals(TOrdinalSet::Range(mpArtwork + 1));
  fFactory.Import->FoundMarkers = TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT));
  Create("/music/song.mp3", {fitSMD, fitDuration, fitNativeTags, fitAutoSaveSMD});
  EXPECT_EQ(fFactory.Import->DurationReads, 0);
  EXPECT_EQ(fFactory.Import->NativeTagReads, 0);
  EXPECT_EQ(fFactory.Import->Writes, 0);

  fFactory.Import->Found = {};
  fFactory.Import->FoundMarkers = {};
  Create("/music/song.mp3", {fitSMD, fitDuration, fitNativeTags, fitAutoSaveSMD});
  EXPECT_EQ(fFactory.Import->DurationReads, 1);
  EXPECT_EQ(fFactory.Import->NativeTagReads, 1);
  EXPECT_EQ(fFactory.Import->Writes, 1);
}

TEST_F(FileItemCreation, ArtworkBecomesTheIconWithANameByItsType) {
  fSettings.Options = {fioImportArtwork};
  struct TCase {
    std::string MimeType, Icon;
  } cases[] = {{"image/JPEG", "cover.jpg"}, {"image/png", "cover.png"}, {"image/gif", "cover.dat"}};
  for (const TCase& c : cases) {
    fFactory.Import->ArtMimeType = c.MimeType;
    fFactory.Import->ArtData = {1, 2, 3};
    auto item = Create("/music/song.mp3", {fitTags});
    EXPECT_EQ(item->GetIconFilename(), c.Icon);
    EXPECT_EQ(item->GetIconData(), (TBytes{1, 2, 3}));
  }
  EXPECT_TRUE(Create("/music/song.mp3", {fitNativeTags})->GetIconData().empty()) << "artwork needs the tag task";
}

TEST_F(FileItemCreation, MetadataErrorsAreSwallowedAndNamesStay) {
  fFactory.Import = nullptr;
  auto item = Create("/music/Artist - Title.mp3", {fitSMD, fitTags, fitDuration});
  EXPECT_EQ(item->GetArtist(), "Artist");
  EXPECT_EQ(item->GetTitle(), "Title");
}

TEST_F(FileItemCreation, LoudnessWithoutAnAnalyzerEndsTheBlockBeforeTheSidecars) {
  const std::string song = Write("song.mp3", "");
  Write("song.mp3.cue", "TITLE \"x\"\nFILE \"song.mp3\" MP3\n  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:10:00\n");
  fSettings.AutoBackupCache = {{"/", "/backup", ""}};
  auto item = Create(song, {fitLoudness});
  EXPECT_EQ(item->GetCueData()->GetCount(), 0);
  item = Create(song, {});
  EXPECT_EQ(item->GetCueData()->GetCount(), 1) << "the sidecar is read while cue data are wanted";
}

TEST_F(FileItemCreation, BackupAndCacheNamesFollowTheLastMatchingFolder) {
  fSettings.AutoBackupCache = {{"/music/", "/backup/", ""}, {"/music/rock/", "", "/cache/"}, {"/other/", "/x/", "/y/"}};
  auto item = Create("/Music/rock/Song.mp3");
  EXPECT_EQ(item->GetBackupFilename(), "/backup/rock/Song.mp3");
  EXPECT_EQ(item->GetCacheFilename(), "/cache/Song.mp3");
}

TEST_F(FileItemCreation, TextNoteBecomesADummyItem) {
  const std::string note = Write("note.txt", "\xEF\xBB\xBF#TITLE News\nread slowly\n#DURATION 1:30\n");
  auto item = CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, note, {}, pitMusic, nullptr);
  ASSERT_TRUE(std::dynamic_pointer_cast<IDummyPlaylistItem>(item));
  EXPECT_EQ(item->GetTitle(), "News");
  EXPECT_DOUBLE_EQ(item->GetDuration(), 90);
  EXPECT_EQ(item->GetComment(), "read slowly\n");

  const std::string plain = Write("plain.TXT", "#ARTIST Someone\n#DURATION soon\n");
  item = CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, plain, {}, pitMusic, nullptr);
  EXPECT_EQ(item->GetTitle(), "plain");
  EXPECT_EQ(item->GetArtist(), "Someone");
  EXPECT_DOUBLE_EQ(item->GetDuration(), 0);
  EXPECT_THROW(CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, (fDir / "missing.txt").string(), {},
                                                         pitMusic, nullptr),
               std::exception);
}

TEST_F(FileItemCreation, PlaylistFilesAreLoadedAsEmbeddedPlaylistsAndOtherFilesBecomeFileItems) {
  // No importer reads ".skp" here: the load error reaches the caller instead of a file item.
  EXPECT_THROW(CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, "/lists/hour.skp", {}, pitMusic, nullptr),
               std::exception);
  auto item = CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, "/music/a.mp3", {}, pitJingle, nullptr);
  ASSERT_TRUE(item->AsFile());
  EXPECT_EQ(item->GetItemType(), pitJingle);
  EXPECT_EQ(item->AsFile()->GetFilename(), "/music/a.mp3");
}

TEST_F(FileItemCreation, ACartwallPageFileBecomesAPageItemTitledByItsCaption) {
  struct TCase {
    std::string File, Content, Title;
  } cases[] = {
      {"Morning.scp", "<Caption>Morning Show</Caption>", "Morning Show"},
      {"Evening.SCP", "<Page><Caption>x</Caption></Page>", "Evening"},
      {"Broken.scp", "<Caption>cut sho", "Broken"},
  };
  for (const TCase& c : cases) {
    const std::string path = Write(c.File, c.Content);
    auto page = std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(
        CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, path, {}, pitMusic, nullptr));
    ASSERT_TRUE(page) << c.File;
    EXPECT_EQ(page->GetFilename(), path);
    EXPECT_EQ(page->GetTitle(), c.Title) << c.File;
  }
  auto missing = CreatePlaylistItemFromFileWithDefaultType(fInstance, fSettings, "/pages/none.scp", {}, pitMusic, nullptr);
  EXPECT_EQ(missing->GetTitle(), "none");
}

TEST_F(FileItemCreation, StoredItemsAreMadeByTheirClassWithLegacyNamesTranslated) {
  auto item = CreatePlaylistItemFromXMLString(fInstance, "<MP3File><Title>Old</Title><Filename>/a.mp3</Filename></MP3File>");
  ASSERT_TRUE(item->AsFile());
  EXPECT_EQ(item->GetTitle(), "Old");
  EXPECT_EQ(item->AsFile()->GetFilename(), "/a.mp3");
  item = CreatePlaylistItemFromXMLString(fInstance, R"(<PlaylistItem Class="Dummy"><Title>D</Title></PlaylistItem>)");
  EXPECT_TRUE(std::dynamic_pointer_cast<IDummyPlaylistItem>(item));

  auto stored = item->Save(0);
  stored->SetString("Class", "OggFile");
  EXPECT_TRUE(CreatePlaylistItemFromStoredObject(fInstance, stored)->AsFile());

  struct TCase {
    std::function<void()> Create;
    std::string Message;
  } cases[] = {
      {[&] { CreatePlaylistItemFromXMLString(fInstance, "<Gadget/>"); }, "Unknown class: Gadget"},
      {[&] {
         stored->SetString("Class", "Gadget");
         CreatePlaylistItemFromStoredObject(fInstance, stored);
       },
       "Invalid playlist item class: Gadget"},
  };
  for (const TCase& c : cases) {
    try {
      c.Create();
      ADD_FAILURE() << c.Message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST_F(FileItemCreation, HookContainersHoldCopiesOfTheGivenItems) {
  IPlaylistPtr items = fFactory.CreatePlaylist();
  items->Add(Create("/music/a.mp3"));
  auto container = CreateHookContainer(fInstance, items);
  ASSERT_EQ(container->GetPlaylist()->GetCount(), 1);
  EXPECT_NE(container->GetPlaylist()->GetItem(0), items->GetItem(0));
  EXPECT_EQ(container->GetPlaylist()->GetItem(0)->AsFile()->GetFilename(), "/music/a.mp3");
  EXPECT_EQ(CreateHookContainer(fInstance, nullptr)->GetPlaylist()->GetCount(), 0);
}

}  // namespace
