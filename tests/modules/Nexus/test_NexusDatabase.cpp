// The scheduling server as a database: the browsing tree of categories and
// songs, songs as items (with their data written back once), the hour
// playlist from the server's schedule, song lists and categories, and a
// connection that fails with a clear reason.
#include <gtest/gtest.h>

#include "Classes/core/Clock.h"
#include "NexusTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"
#include "support/DatabaseTreeDoubles.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;

class NexusDatabase : public test::TNexusTestFixture {
protected:
  NexusDatabase() {
    fServer.Categories = {{"1", "A", "Current"}, {"2", "B", "Gold"}};
    AddSong("S1", "1", "Zappa", "Peaches", "z.mp3");
    AddSong("S2", "1", "ABBA", "SOS", "pop/sos.mp3");
    AddSong("S3", "2", "Queen", "Bohemian Rhapsody", "q.mp3");
    fServer.SongLists = {{"7:Top 40", {"S3", "S1"}}};
  }
  std::shared_ptr<TNexusDatabase> Connect(const std::string& iStation = "FM1") {
    StoreConnection(0, fSettings);
    LoadNexusModule();
    auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
    database->SetNexusURL(fServer.URL());
    database->SetNexusStation(iStation);
    database->SetActiveSync();
    return database;
  }
  std::vector<std::string> Nodes(const std::shared_ptr<TNexusDatabase>& iDatabase, TDatabaseTreeNodeType iType,
                                 const std::string& iData) {
    auto tree = std::make_shared<test::TRecordingTree>();
    TDatabaseNodeData parent;
    parent.NodeType = iType;
    parent.Data = iData;
    iDatabase->FillDatabaseTree(tree, 0, parent);
    std::vector<std::string> result;
    for (const auto& [handle, node] : tree->Nodes)
      result.push_back(std::to_string(node.NodeType) + ":" + node.Caption + "=" + node.Data + (node.ExpectChildren ? "+" : "") +
                       (node.Duration ? " " + std::to_string(static_cast<int>(node.Duration)) + "s" : ""));
    return result;
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
};

TEST_F(NexusDatabase, TheTreeShowsCategoriesAndTheirSongsSorted) {
  auto database = Connect();
  EXPECT_EQ(database->GetCaption(), "MusicMaster (FM1)");
  EXPECT_EQ(database->GetUniqueID(), "Nexus:" + fServer.URL() + ":FM1");
  EXPECT_EQ(Nodes(database, 0, ""), (std::vector<std::string>{"5:Categories=+"}));
  EXPECT_EQ(Nodes(database, 5, ""), (std::vector<std::string>{"7:A - Current=1+", "7:B - Gold=2+"}));
  EXPECT_EQ(Nodes(database, 7, "1"), (std::vector<std::string>{"1:ABBA - SOS=S2 190s", "1:Zappa - Peaches=S1 190s"}));
  const std::string query = fServer.LastBody("getSongsByQuery");
  EXPECT_NE(query.find("type=\"fieldId\""), std::string::npos) << query;
  ISXMLNodePtr sent = CreateXMLDocFromXML(query)->GetDocumentElement();
  EXPECT_EQ(sent->SelectNode("contents/query/categories/category")->GetAttribute("id"), "1");
  EXPECT_TRUE(sent->SelectNode("contents/query/sortKeys")) << "the database sorts inside the query";
  EXPECT_FALSE(sent->SelectNode("contents/fields/field[@id='50']")) << "no cue positions in the database's fields";
}

TEST_F(NexusDatabase, SongsBecomeItemsOfTheDatabase) {
  auto database = Connect();
  IPlaylistItemPtr item = database->CreatePlaylistItem("S2");
  ASSERT_TRUE(item->IsFile());
  EXPECT_EQ(item->AsFile()->GetFilename(), fInstance.GetRootFolder() + "audio/pop/sos.mp3");
  EXPECT_EQ(item->GetArtist(), "ABBA");
  EXPECT_EQ(item->GetDatabaseID(), "S2");
  EXPECT_EQ(fServer.LastBody("getSongInfo").find("<fields"), std::string::npos) << "the server sends every field";
  try {
    database->CreatePlaylistItem("S404");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid song ID: S404");
  }
}

// A song without stored item data gets it written back once it is read, as
// far as the options allow; with the data on the server nothing is written.
TEST_F(NexusDatabase, ItemDataIsWrittenBackForSongsThatLackIt) {
  struct TCase {
    TNexusOptions Options;
    bool TitleWritten;
  };
  for (const TCase& c : {TCase{{}, true}, TCase{{noDisableFieldUpdate}, false}}) {
    SCOPED_TRACE(c.TitleWritten ? "full update" : "metadata only");
    fServer.Songs[1].Fields.erase(30);
    fServer.Songs[1].Fields[103] = "SOS";
    auto database = Connect();
    database->SetOptions(c.Options);
    EXPECT_TRUE(database->GetCapabilities().Contains(dcUpdateItem));
    IPlaylistItemPtr item = database->CreatePlaylistItem("S2");
    EXPECT_EQ(fServer.Commands().back(), "updateSongs");
    EXPECT_NE(fServer.Songs[1].Fields[30].find("SOS"), std::string::npos) << "the item's XML is stored";
    item->SetTitle("S.O.S.");
    database->SavePlaylistItem(item);
    EXPECT_EQ(fServer.Songs[1].Fields[103], "S.O.S.") << "saving an item always updates every field";
    const size_t before = fServer.Requests().size();
    database->CreatePlaylistItem("S2");
    EXPECT_EQ(fServer.Requests().size(), before + 1) << "a song with item data is only read";
  }
  fSettings->SetStationConfig(nstDefault, [&] {
    TNexusStationConfig config = fSettings->GetStationConfig(nstDefault);
    config.FixedFields[nffMetadata] = 0;
    return config;
  }());
  auto database = Connect();
  EXPECT_FALSE(database->GetCapabilities().Contains(dcUpdateItem));
  EXPECT_THROW(database->SavePlaylistItem(database->CreatePlaylistItem("S1")), EAssertionFailed);
}

TEST_F(NexusDatabase, TheHourPlaylistFollowsTheSchedule) {
  using E = TNexusSimulator::TSimElement;
  fServer.Schedule["2026-12-17T08:00:00"] = {
      E{"M", "S2", "11", "", "", {}},     E{"L", "", "12", "", "Traffic 3", {}}, E{"L", "", "13", "", "Traffic", {}},
      E{"L", "", "14", "", "Traffic x", {}}, E{"L", "", "15", "", "Station ID", {}}, E{"U", "", "16", "", "", {}},
      E{"M", "S404", "17", "", "", {}},   E{"M", "S3", "18", "", "", {}}};
  auto database = Connect();
  // 08:35 on 17 December 2026
  const TDateTime slot = 46373.0 + (8 * 60 + 35) / 1440.0;
  IPlaylistPtr hour = database->GetPlaylist(slot, 0);
  ISXMLNodePtr sent = CreateXMLDocFromXML(fServer.LastBody("getSchedule"))->GetDocumentElement();
  EXPECT_EQ(sent->GetChildNodeText("contents/startTime", ""), "2026-12-17T08:00:00");
  EXPECT_EQ(sent->GetChildNodeText("contents/endTime", ""), "2026-12-17T08:00:00");
  EXPECT_EQ(Titles(hour), (std::vector<std::string>{"SOS", "Traffic 3", "Traffic", "Traffic x", "Station ID", "",
                                                     "Invalid song ID: S404", "Bohemian Rhapsody"}));
  std::vector<int> blocks;
  for (int i = 1; i <= 3; ++i) {
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(hour->GetItem(i));
    ASSERT_TRUE(container) << i;
    blocks.push_back(container->GetAdBlock());
    EXPECT_EQ(container->GetAdDatabase(), database->GetUniqueID());
    EXPECT_NEAR(container->GetAdSlot(), 46373.0 + 8 / 24.0, 1e-6);
  }
  EXPECT_EQ(blocks, (std::vector<int>{3, 1, 1}));
  std::vector<std::string> classes, history;
  for (int i = 0; i < hour->GetCount(); ++i) {
    classes.push_back(hour->GetItem(i)->GetAttributes()->GetValue(NexusClassAttribute));
    history.push_back(hour->GetItem(i)->GetAttributes()->GetValue(NexusHistoryIDAttribute));
  }
  EXPECT_EQ(classes, (std::vector<std::string>{"", "L", "L", "L", "L", "U", "", ""}));
  EXPECT_EQ(history.front(), "FM1/2026-12-17T08:00:00/11");
  EXPECT_EQ(history.back(), "FM1/2026-12-17T08:00:00/18");
  EXPECT_EQ(hour->GetItem(6)->GetArtist(), "Error");
  EXPECT_TRUE(LogHas("Error loading song S404: Invalid song ID: S404"));
  EXPECT_EQ(database->GetPlaylist(slot + 1, 0)->GetCount(), 0) << "a day without schedule";
}

TEST_F(NexusDatabase, SongListsAndCategoriesArePlaylists) {
  auto database = Connect();
  EXPECT_EQ(database->GetIDOfSongList("Top 40"), "7");
  EXPECT_THROW(
      {
        try {
          database->GetIDOfSongList("top 40");
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Unknown song list: top 40");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(Titles(database->GetSongList("7")), (std::vector<std::string>{"Bohemian Rhapsody", "Peaches"}));
  EXPECT_EQ(Titles(database->GetSongsByCategory("A")), (std::vector<std::string>{"SOS", "Peaches"}));
}

TEST_F(NexusDatabase, AConnectionThatCannotBeMadeSaysWhy) {
  EXPECT_THROW(
      {
        try {
          Connect("FM9");
        } catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()), "Unknown Nexus API: " + fServer.URL() + ", FM9");
          throw;
        }
      },
      Exception);
  fServer.SetBehaviour(TNexusSimulator::nbNotAReply);
  auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
  database->SetNexusURL(fServer.URL());
  database->SetNexusStation("FM1");
  try {
    database->SetActiveSync();
    FAIL() << "connected";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Request error: The reply is not a reply of the server (document element \"html\")");
  }
  EXPECT_EQ(database->GetState(), dsDisconnected);
  EXPECT_ANY_THROW(database->CreatePlaylistItem("S1"));
}

}  // namespace
}  // namespace skarvel
