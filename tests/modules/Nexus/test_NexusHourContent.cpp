// What the scheduling server's hour holds beyond plain songs: advertising
// blocks imported through the database's import settings, songs with
// regional variants, versions of songs kept in another database, and the
// settings that carry them (colours, region suffixes, import settings);
// unscheduled positions filled in later from the schedule.
#include <gtest/gtest.h>

#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/core/Factory.h"
#include "NexusTestSupport.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"
#include "support/DatabaseDoubles.h"
#include "support/ExtImporterDoubles.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;
using E = TNexusSimulator::TSimElement;

// An outside scheduler for advertising: block b of an hour holds the spots
// "hh:nn block b spot 1" and "... spot 2"; block 9 cannot be had.
class TNexusAdScheduler : public test::TTitlingExtImporter {
  SKARVEL_CLASS(TNexusAdScheduler, test::TTitlingExtImporter)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NexusTestAdScheduler"); }
  using test::TTitlingExtImporter::TTitlingExtImporter;
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iBlock, int, const IItemLookupPtr&, TFileImportTasks) override {
    if (iBlock == 9) throw Exception("No spots booked for block 9");
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (int spot = 1; spot <= 2; ++spot) {
      auto item = Instance().GetFactory().CreateDummyPlaylistItem();
      item->SetTitle(FormatDateTimeText("hh:nn", iSlot) + " block " + std::to_string(iBlock) + " spot " +
                     std::to_string(spot));
      list->Add(item);
    }
    return list;
  }
};

class NexusHourContent : public test::TNexusTestFixture {
protected:
  NexusHourContent() {
    TFactoryRegistry classes;
    classes.RegisterClass<TNexusAdScheduler>(IExtPlaylistImporter::IID);
    auto& factory = dynamic_cast<TFactory&>(fInstance.GetFactory());
    for (const auto& c : classes.GetClasses(IExtPlaylistImporter::IID)) factory.RegisterClass(IExtPlaylistImporter::IID, c, 0);
  }
  std::shared_ptr<TNexusDatabase> Connect(const std::function<void(TNexusDatabase&)>& iSetup = {}) {
    StoreConnection(0, fSettings);
    LoadNexusModule();
    auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
    database->SetNexusURL(fServer.URL());
    database->SetNexusStation("FM1");
    if (iSetup) iSetup(*database);
    database->SetActiveSync();
    return database;
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  static constexpr const char* kHour = "2026-12-17T08:00:00";
  const TDateTime fSlot = 46373.0 + (8 * 60 + 35) / 1440.0;  // 08:35 on 17 December 2026
};

// Advertising log notes become containers that hold their block as the
// database's import settings deliver it; a block that cannot be imported
// holds an error line that says why, and the rest of the hour still plays.
TEST_F(NexusHourContent, AdvertisingBlocksAreImportedThroughTheImportSettings) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3");
  fServer.Schedule[kHour] = {E{"M", "S1", "1", "", "", {}}, E{"L", "", "2", "", "Traffic 2", {}},
                             E{"L", "", "3", "", "Traffic 9", {}}, E{"L", "", "4", "", "Traffic", {}}};
  auto database = Connect([](TNexusDatabase& d) { d.GetAdImportSettings()->SetExtSource("NexusTestAdScheduler"); });
  IPlaylistPtr hour = database->GetPlaylist(fSlot, 0);
  ASSERT_EQ(Titles(hour), (std::vector<std::string>{"SOS", "Traffic 2", "Traffic 9", "Traffic"}));
  auto block = [&](int iIndex) {
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(hour->GetItem(iIndex));
    EXPECT_TRUE(container) << iIndex;
    return container ? container->GetPlaylist() : fInstance.GetFactory().CreatePlaylist();
  };
  EXPECT_EQ(Titles(block(1)), (std::vector<std::string>{"08:00 block 2 spot 1", "08:00 block 2 spot 2"}));
  EXPECT_EQ(Titles(block(3)), (std::vector<std::string>{"08:00 block 1 spot 1", "08:00 block 1 spot 2"}));
  IPlaylistPtr refused = block(2);
  ASSERT_EQ(refused->GetCount(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(refused->GetItem(0)));
  EXPECT_EQ(refused->GetItem(0)->GetTitle(), "No spots booked for block 9");
  EXPECT_TRUE(LogHas("Error importing advertising block 9 of 2026-12-17 08:00: No spots booked for block 9"));

  // Without import settings the containers stay empty, as before.
  auto plain = Connect();
  IPlaylistPtr unresolved = plain->GetPlaylist(fSlot, 0);
  EXPECT_EQ(std::dynamic_pointer_cast<IAdContainerPlaylistItem>(unresolved->GetItem(1))->GetPlaylist()->GetCount(), 0);
}

// A song marked regionalized plays as a region container: the song's own
// file in the region whose suffix its name ends with, the files of the
// other regions' suffixes beside it. Songs not marked stay plain.
TEST_F(NexusHourContent, RegionalizedSongsBecomeRegionContainers) {
  AddSong("S1", "1", "Band", "North Song", "song_N.mp3");
  AddSong("S2", "1", "Band", "Plain Song", "plain.mp3");
  AddSong("S3", "1", "Band", "Everywhere", "all_N.mp3");
  fServer.Songs[0].Fields[60] = "1";
  fServer.Songs[1].Fields[60] = "1";
  fServer.Songs[2].Fields[60] = "0";
  fServer.Schedule[kHour] = {E{"M", "S1", "1", "", "", {}}, E{"M", "S2", "2", "", "", {}},
                             E{"M", "S3", "3", "", "", {}}};
  auto database = Connect([](TNexusDatabase& d) {
    TNexusRegionSuffixes suffixes;
    suffixes[0] = "_N";
    suffixes[1] = "_S";
    d.SetRegionSuffixes(suffixes);
  });
  IPlaylistPtr hour = database->GetPlaylist(fSlot, 0);
  ASSERT_EQ(hour->GetCount(), 3);
  const std::string audio = fInstance.GetRootFolder() + "audio/";
  struct TCase {
    int Index;
    std::string Region1, Region2;
  };
  for (const TCase& c : {TCase{0, "song_N.mp3", "song_S.mp3"}, TCase{1, "plain_N.mp3", "plain_S.mp3"}}) {
    SCOPED_TRACE(c.Region1);
    auto container = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(hour->GetItem(c.Index));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetTitle(), hour->GetItem(c.Index)->GetTitle());
    EXPECT_EQ(container->GetArtist(), "Band");
    EXPECT_FALSE(container->HasContent(3));
    std::vector<std::string> files;
    for (uint8_t region : {1, 2}) {
      IPlaylistPtr content = container->GetContent(region);
      ASSERT_EQ(content->GetCount(), 1) << int(region);
      ASSERT_TRUE(content->GetItem(0)->IsFile());
      files.push_back(content->GetItem(0)->AsFile()->GetFilename());
    }
    EXPECT_EQ(files, (std::vector<std::string>{audio + c.Region1, audio + c.Region2}));
    EXPECT_EQ(hour->GetItem(c.Index)->GetAttributes()->GetValue(NexusHistoryIDAttribute),
              "FM1/" + std::string(kHour) + "/" + std::to_string(c.Index + 1));
  }
  EXPECT_EQ(std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(hour->GetItem(0))->GetContent(1)->GetItem(0)->GetTitle(),
            "North Song") << "the song's own item keeps its data";
  ASSERT_TRUE(hour->GetItem(2)->IsFile()) << "a song not marked regionalized stays a file";
  EXPECT_EQ(hour->GetItem(2)->AsFile()->GetFilename(), audio + "all_N.mp3");
  EXPECT_TRUE(database->CreatePlaylistItem("S1")->IsFile()) << "a single song is never split into regions";
}

// With song data in another database, the ID asked there is built from the
// pattern: the song ID, the server's ID field (cut by the pattern's first
// group) and the version the schedule element names, else the default.
TEST_F(NexusHourContent, SongsFromAnotherDatabaseAreFoundByPatternAndVersion) {
  AddSong("S1", "1", "A", "One", "", "X100");
  AddSong("S2", "1", "B", "Two", "", "X200");
  AddSong("S$DBID", "1", "C", "Three", "", "X300");
  fServer.Schedule[kHour] = {E{"M", "S1", "1", "", "", {{"transition", "radio"}}}, E{"M", "S2", "2", "", "", {}},
                             E{"M", "S$DBID", "3", "", "", {{"transition", ""}}}};
  auto other = CreateInstanceObject<test::TLookupDatabase>(fInstance);
  other->Answer = [&](const std::string& iKind, const std::string& iID) -> IPlaylistItemPtr {
    auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(iKind + ":" + iID);
    return item;
  };
  fInstance.Databases->Add(other);
  auto database = Connect([](TNexusDatabase& d) {
    d.SetMetadataSource(nmsDatabaseInternalID);
    d.SetMetadataDatabaseID("$SONGID|$DBID|$VERSION");
    d.SetMetadataDatabaseIDRegEx("^X(\\d+)$");
    d.SetDefaultVersion("album");
  });
  EXPECT_EQ(Titles(database->GetPlaylist(fSlot, 0)),
            (std::vector<std::string>{"internal:S1|100|radio", "internal:S2|200|album", "internal:S$DBID|300|album"}));

  // No version attribute configured: versions stay empty.
  database->SetVersionAttribute("");
  EXPECT_EQ(Titles(database->GetPlaylist(fSlot, 0)).front(), "internal:S1|100|");

  // By external ID the other database must be a connection of the system's own database.
  database->SetActive(false);
  database->SetMetadataSource(nmsDatabaseExternalID);
  database->SetActiveSync();
  EXPECT_EQ(Titles(database->GetPlaylist(fSlot, 0)).front(),
            "Cannot retrieve by External ID: Invalid database type");

  // A pattern that does not compile says so on every song, and nothing crashes.
  database->SetActive(false);
  database->SetMetadataSource(nmsDatabaseInternalID);
  database->SetMetadataDatabaseIDRegEx("(");
  database->SetActiveSync();
  EXPECT_NE(Titles(database->GetPlaylist(fSlot, 0)).front().find("Invalid DBID RegEx \"(\""), std::string::npos);

  // The other database named must exist.
  database->SetActive(false);
  database->SetMetadataDatabase("nowhere");
  EXPECT_THROW(database->SetActiveSync(), Exception);
}

// Colours, region suffixes and the advertising import settings are kept
// with the database's settings and survive storing, loading and copying;
// suffixes are stored one key per region that has one.
TEST_F(NexusHourContent, ContentSettingsAreStoredAndCopied) {
  auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
  const std::string empty = database->GetXML(false);
  EXPECT_EQ(empty.find("RegionSuffix"), std::string::npos) << empty;
  database->GetColors()->SetValue("A", "clRed");
  database->GetColors()->SetValue("Gold", "#FFD700");
  TNexusRegionSuffixes suffixes;
  suffixes[0] = "_N";
  suffixes[254] = "_Z";
  database->SetRegionSuffixes(suffixes);
  database->GetAdImportSettings()->SetSourceFolder("/srv/traffic");
  database->GetAdImportSettings()->SetFilenameFormat("%B.txt");
  const std::string xml = database->GetXML(false);
  EXPECT_NE(xml.find("RegionSuffix1>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("RegionSuffix255>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("RegionSuffix2>"), std::string::npos) << "empty suffixes are not stored";

  auto check = [&](const std::shared_ptr<TNexusDatabase>& iCopy, const char* iHow) {
    SCOPED_TRACE(iHow);
    EXPECT_EQ(iCopy->GetColors()->GetValue("Gold"), "#FFD700");
    EXPECT_EQ(iCopy->GetColors()->GetCount(), 2);
    EXPECT_EQ(iCopy->GetRegionSuffixes(), suffixes);
    EXPECT_EQ(iCopy->GetAdImportSettings()->GetSourceFolder(), "/srv/traffic");
    EXPECT_EQ(iCopy->GetAdImportSettings()->GetFilenameFormat(), "%B.txt");
  };
  auto loaded = CreateInstanceObject<TNexusDatabase>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  check(loaded, "loaded");
  auto copy = std::dynamic_pointer_cast<TNexusDatabase>(database->Clone());
  ASSERT_TRUE(copy);
  check(copy, "cloned");
  // Settings stored without suffixes leave none behind.
  copy->SetConfig(CreateInstanceObject<TNexusDatabase>(fInstance)->GetConfig());
  EXPECT_EQ(copy->GetRegionSuffixes(), TNexusRegionSuffixes());
  copy->GetAdImportSettings()->SetSourceFolder("/elsewhere");
  EXPECT_EQ(database->GetAdImportSettings()->GetSourceFolder(), "/srv/traffic") << "a copy has settings of its own";
}

// Unscheduled positions not played yet take the element that now stands at
// their place in the schedule; played ones, positions the schedule still
// leaves open and those of another station stay.
TEST_F(NexusHourContent, UnscheduledPositionsAreFilledFromTheSchedule) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3");
  AddSong("S2", "1", "Queen", "Radio Ga Ga", "gaga.mp3");
  AddSong("S3", "1", "Toto", "Africa", "africa.mp3");
  fServer.Schedule[kHour] = {E{"M", "S1", "1", "", "", {}}, E{"U", "", "2", "", "", {}}, E{"U", "", "3", "", "", {}},
                             E{"U", "", "4", "", "", {}},   E{"U", "", "5", "", "", {}}};
  auto database = Connect();
  IPlaylistPtr list = database->GetPlaylist(fSlot, 0);
  list->GetMetadata(2)->SetState(pisPlayed);
  list->GetItem(4)->GetAttributes()->SetValue(NexusHistoryIDAttribute, "FM2/" + std::string(kHour) + "/5");
  fServer.Schedule[kHour] = {E{"M", "S1", "1", "", "", {}}, E{"M", "S2", "2", "", "", {}}, E{"M", "S3", "3", "", "", {}},
                             E{"U", "", "4", "", "", {}},   E{"M", "S3", "5", "", "", {}}};
  const IPlaylistItemPtr first = list->GetItem(0);
  database->UpdateUnscheduledPositions(list);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"SOS", "Radio Ga Ga", "", "", ""}));
  EXPECT_EQ(list->GetItem(0), first) << "music stays as it was";
  EXPECT_EQ(list->GetItem(1)->GetAttributes()->GetValue(NexusHistoryIDAttribute), "FM1/" + std::string(kHour) + "/2");
  EXPECT_EQ(list->GetMetadata(2)->GetState(), pisPlayed);
}

}  // namespace
}  // namespace skarvel
