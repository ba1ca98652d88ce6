// The schedule importer for blocks, through the playlist import manager as
// the playout asks it: an hour cut into blocks at log notes, music found in
// the system's database by the ID the server keeps, notes kept or filtered,
// blocks with unscheduled positions refused, and an hour read once whole.
#include <gtest/gtest.h>

#include "NexusTestSupport.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"
#include "support/DatabaseDoubles.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;

// Serves a fixed hour from a simulated scheduling server and checks what the import manager makes
// of it. The constructor fills the server, the lookup database and the stored connection. Manager
// then turns a configured importer into import settings, and GetPlaylist is asked for blocks by
// number, starting at 1. The tests share fServer and fLookup, so changing either between two calls
// shows whether an answer came from a new read or from one already kept.
class NexusBlockImporter : public test::TNexusTestFixture {
protected:
  NexusBlockImporter() {
    // The last argument is the ID kept in the server's field 101. The importer looks the song up
    // as "internal:" plus that ID, so S1 becomes "internal:11".
    AddSong("S1", "1", "ABBA", "SOS", "", "11");
    AddSong("S2", "1", "Queen", "Radio Ga Ga", "", "12");
    AddSong("S3", "1", "Toto", "Africa", "", "13");
    using E = TNexusSimulator::TSimElement;
    // In order: element type (M music, L log note, U unscheduled), song, element ID, flag and note
    // text. The E on element 7 marks it as not for export. BREAK 2 and BREAK 3 are adjacent so
    // that an empty block lies between them.
    fServer.Schedule[kHour] = {E{"L", "", "1", "", "Opening", {}},           E{"M", "S1", "2", "", "", {}},
                               E{"L", "", "3", "", "Commercial BREAK 1", {}}, E{"M", "S2", "4", "", "", {}},
                               E{"U", "", "5", "", "", {}},                  E{"L", "", "6", "", "Station ID", {}},
                               E{"M", "S3", "7", "E", "", {}},               E{"L", "", "8", "", "BREAK 2", {}},
                               E{"L", "", "9", "", "BREAK 3", {}},           E{"M", "S1", "10", "", "", {}}};
    fLookup->Known = {"internal:11", "internal:12", "internal:13"};
    // An importer with a URL and a station is matched against this stored connection. Without a
    // match, GetPlaylist fails with "Unknown Nexus API".
    StoreConnection(0, fSettings);
    LoadNexusModule();
    auto module = MakeModuleClass<TNexusSyncModule>().Create(fInstance);
    module->InitializeClasses();
  }
  // A manager whose import settings name the importer configured by iSetup.
  std::unique_ptr<TPlaylistImportManager> Manager(const std::function<void(TNexusExtPlaylistImporter&)>& iSetup) {
    auto importer = CreateInstanceObject<TNexusExtPlaylistImporter>(fInstance);
    importer->SetBackendURL(fServer.URL());
    importer->SetBackendStation("FM1");
    // Runs after the defaults so that a test can override the URL and station, and before
    // GetConfig, because the manager receives only that configuration and not this importer
    // object.
    if (iSetup) iSetup(*importer);
    auto settings = CreateInstanceObject<TPlaylistImportSettings>(fInstance);
    settings->SetExtSource("Nexus");
    settings->SetExtConfig(importer->GetConfig());
    return std::make_unique<TPlaylistImportManager>(fInstance, settings, fLookup);
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  static constexpr const char* kHour = "2026-12-17T08:00:00";
  // Day 46373 is 17 December 2026. The extra 0.001 day puts the slot about 86 seconds past 08:00,
  // so the importer has to go back to the start of the hour.
  const TDateTime fSlot = 46373.0 + 8 / 24.0 + 0.001;
  // Member initializers run before the constructor's body, which already fills Known.
  std::shared_ptr<test::TLookupDatabase> fLookup = CreateInstanceObject<test::TLookupDatabase>(fInstance);
};

// A note that splits belongs to neither block. With the keyword BREAK, "Opening" and "Station ID"
// stay as ordinary items. Without a keyword each note splits, but the leading "Opening" opens no
// empty block before the first song. Block 3 of the last case is empty because its one song, S3,
// is filtered as no-export.
TEST_F(NexusBlockImporter, TheHourIsCutIntoBlocksAsConfigured) {
  using V = std::vector<std::string>;
  struct TCase {
    const char* Name;
    std::function<void(TNexusExtPlaylistImporter&)> Setup;
    std::vector<V> Blocks;  // blocks 1, 2, ...; one more is asked for and must be empty
  };
  const std::vector<TCase> cases = {
      {"no split: one block",
       nullptr,
       {{"Opening", "internal:11", "Commercial BREAK 1", "internal:12", "", "Station ID", "internal:13", "BREAK 2",
         "BREAK 3", "internal:11"}}},
      {"split at BREAK",
       [](TNexusExtPlaylistImporter& i) {
         i.SetSplitBlocks(true);
         i.SetSplitBlocksKeyword("BREAK");
       },
       {{"Opening", "internal:11"}, {"internal:12", "", "Station ID", "internal:13"}, {}, {"internal:11"}}},
      {"split at every note, notes and no-export items filtered",
       [](TNexusExtPlaylistImporter& i) {
         i.SetSplitBlocks(true);
         i.SetFilterLognotes(true);
         i.SetFilterNoExport(true);
       },
       {{"internal:11"}, {"internal:12"}, {}, {}, {"internal:11"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto manager = Manager(c.Setup);
    // Runs one step past the listed blocks: a block number beyond the end of the hour gives an
    // empty playlist, not an error.
    for (size_t block = 0; block <= c.Blocks.size(); ++block)
      EXPECT_EQ(Titles(manager->GetPlaylist(fSlot, static_cast<int>(block + 1), 0)),
                block < c.Blocks.size() ? c.Blocks[block] : V())
          << "block " << block + 1;
  }
  EXPECT_EQ(fLookup->Asked.front(), "internal:11") << "songs are found by their internal ID";
  ISXMLNodePtr sent = CreateXMLDocFromXML(fServer.LastBody("getSchedule"))->GetDocumentElement();
  EXPECT_EQ(sent->GetChildNodeText("contents/startTime", ""), kHour);
  std::vector<std::string> fields;
  for (const ISXMLNodePtr& field : sent->SelectNodes("contents/fields/field")) fields.push_back(field->GetAttribute("id"));
  EXPECT_EQ(fields, (std::vector<std::string>{"101", "50"})) << "the ID and the cue positions only";
}

// The refusal concerns a single block: the unscheduled element 5 lies in block 2, while blocks 1
// and 4 of the same hour are still delivered by the same manager.
TEST_F(NexusBlockImporter, ABlockWithAnUnscheduledPositionIsRefused) {
  auto manager = Manager([](TNexusExtPlaylistImporter& i) {
    i.SetSplitBlocks(true);
    i.SetSplitBlocksKeyword("BREAK");
    i.SetErrorOnUnscheduled(true);
  });
  EXPECT_EQ(Titles(manager->GetPlaylist(fSlot, 1, 0)), (std::vector<std::string>{"Opening", "internal:11"}));
  try {
    manager->GetPlaylist(fSlot, 2, 0);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "There are unscheduled items in this block");
  }
  EXPECT_EQ(Titles(manager->GetPlaylist(fSlot, 4, 0)), (std::vector<std::string>{"internal:11"}));
}

// An hour is asked for once; a failed read keeps nothing, so that the next
// request asks again instead of answering with a part.
TEST_F(NexusBlockImporter, AnHourIsReadOnceAndOnlyWhole) {
  auto manager = Manager([](TNexusExtPlaylistImporter& i) { i.SetSplitBlocks(true); });
  fServer.SetBehaviour(TNexusSimulator::nbNotXML);
  EXPECT_THROW(manager->GetPlaylist(fSlot, 1, 0), Exception);
  fServer.SetBehaviour(TNexusSimulator::nbNormal);
  // Block 1 needs only S1, yet asking for it fails, because the whole hour is built before any
  // block is answered.
  fLookup->Known.erase("internal:12");  // fails after block 1 was built
  EXPECT_THROW(manager->GetPlaylist(fSlot, 1, 0), Exception);
  fLookup->Known.insert("internal:12");
  // Songs[0] is S1, so block 1 now has to read "internal:12". A block kept from the failed read
  // would still say "internal:11".
  fServer.Songs[0].Fields[101] = "12";  // the server changed in between
  EXPECT_EQ(Titles(manager->GetPlaylist(fSlot, 1, 0)), (std::vector<std::string>{"internal:12"}))
      << "the server's present state, not a part kept from the failed read";
  EXPECT_EQ(Titles(manager->GetPlaylist(fSlot, 2, 0)), (std::vector<std::string>{"internal:12", ""}));
  // A quarter of an hour later, about 08:16, is still the same hour and must not cause another
  // request.
  manager->GetPlaylist(fSlot + 1 / 96.0, 5, 0);
  int schedules = 0;
  for (const std::string& command : fServer.Commands()) schedules += command == "getSchedule";
  EXPECT_EQ(schedules, 3) << "two failed reads and one whole read for every block of the hour";
}

TEST_F(NexusBlockImporter, TheConnectionIsTheListedOneOrTheImportersOwn) {
  // Creating the manager succeeds even with an unknown station; the error comes with the first
  // GetPlaylist.
  auto unknown = Manager([](TNexusExtPlaylistImporter& i) { i.SetBackendStation("FM9"); });
  try {
    unknown->GetPlaylist(fSlot, 1, 0);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown Nexus API: " + fServer.URL() + ", FM9");
  }
  auto own = Manager([this](TNexusExtPlaylistImporter& i) {
    // With URL and station both empty, the importer uses the settings it carries itself. The
    // station FM1 seen by the server then comes from fSettings.
    i.SetBackendURL("");
    i.SetBackendStation("");
    i.GetBackendSettings()->Assign(fSettings);
  });
  EXPECT_EQ(Titles(own->GetPlaylist(fSlot, 1, 0)).size(), 10u);
  EXPECT_EQ(fServer.Requests().back().Station, "FM1");
}

}  // namespace
}  // namespace skarvel
