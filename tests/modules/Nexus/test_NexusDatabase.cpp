// The scheduling server as a database: the browsing tree of categories and
// songs, songs as items (with their data written back once), the hour
// playlist from the server's schedule, song lists and categories, and a
// connection that fails with a clear reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Classes/core/Clock.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/messages/Messages.h"
#include "NexusTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"
#include "support/DatabaseTreeDoubles.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;

// Runs the database against a simulated scheduling server and compares both what it returns and
// what it sends. Connect stores the settings, loads the module and opens the connection, after
// which a test browses the tree, reads songs and playlists, or passes play messages in. The
// server's songs, schedule and behaviour can be changed at any time, and its recorded requests
// show which calls were made. Changes to fSettings have to come before Connect, which is what
// stores them.
class NexusDatabase : public test::TNexusTestFixture {
protected:
  NexusDatabase() {
    // A category has an ID, a code and a name. The tree passes the ID on, while GetSongsByCategory
    // takes the code.
    fServer.Categories = {{"1", "A", "Current"}, {"2", "B", "Gold"}};
    AddSong("S1", "1", "Zappa", "Peaches", "z.mp3");
    AddSong("S2", "1", "ABBA", "SOS", "pop/sos.mp3");
    AddSong("S3", "2", "Queen", "Bohemian Rhapsody", "q.mp3");
    // The server names a list as ID and name in one string, "7:Top 40". Its songs are deliberately
    // not in alphabetical order, so that a sorted result would be noticed.
    fServer.SongLists = {{"7:Top 40", {"S3", "S1"}}};
  }
  std::shared_ptr<TNexusDatabase> Connect(const std::string& iStation = "FM1") {
    StoreConnection(0, fSettings);
    LoadNexusModule();
    auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
    database->SetNexusURL(fServer.URL());
    database->SetNexusStation(iStation);
    // Connects before returning and throws if that fails, so a caller of Connect either has a
    // working database or gets the exception.
    database->SetActiveSync();
    return database;
  }
  // Writes each node as type:caption=data, then "+" if it expects children and the duration in
  // whole seconds if it has one. A song reads "1:ABBA - SOS=S2 190s", a category "7:A -
  // Current=1+".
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

// Walks the tree one level at a time: the root (type 0) gives the node "Categories" (5), that
// gives the categories (7), and a category's data, its ID, selects the songs (1). Zappa was added
// before ABBA, so the order of the songs shows the sorting.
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
  // The server keeps the file name relative to the audio folder, subfolder included; the database
  // puts the folder in front.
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
    // Field 30 holds the item's XML. The first round leaves it filled on the server, so without
    // this the second round would find nothing to write back.
    fServer.Songs[1].Fields.erase(30);
    // Field 103 is the title. It is reset because the first round ends with "S.O.S." on the
    // server, which would let the check after saving pass without a save.
    fServer.Songs[1].Fields[103] = "SOS";
    auto database = Connect();
    database->SetOptions(c.Options);
    EXPECT_TRUE(database->GetCapabilities().Contains(dcUpdateItem));
    IPlaylistItemPtr item = database->CreatePlaylistItem("S2");
    // Reading the song is enough to cause the update; nothing has been saved explicitly yet.
    EXPECT_EQ(fServer.Commands().back(), "updateSongs");
    EXPECT_NE(fServer.Songs[1].Fields[30].find("SOS"), std::string::npos) << "the item's XML is stored";
    item->SetTitle("S.O.S.");
    database->SavePlaylistItem(item);
    // Holds in the second round too: noDisableFieldUpdate does not keep an explicit save from
    // writing the title.
    EXPECT_EQ(fServer.Songs[1].Fields[103], "S.O.S.") << "saving an item always updates every field";
    const size_t before = fServer.Requests().size();
    database->CreatePlaylistItem("S2");
    // The one additional request is the read itself. A second one would mean that the data was
    // written back again.
    EXPECT_EQ(fServer.Requests().size(), before + 1) << "a song with item data is only read";
  }
  // Copies the default station configuration, clears the field for item data and stores the
  // result. The Connect that follows passes it on; the databases created above are not used again.
  fSettings->SetStationConfig(nstDefault, [&] {
    TNexusStationConfig config = fSettings->GetStationConfig(nstDefault);
    config.FixedFields[nffMetadata] = 0;
    return config;
  }());
  auto database = Connect();
  // Without a field for item data the database does not offer updating, and saving regardless is
  // an assertion failure, not a silent no-op.
  EXPECT_FALSE(database->GetCapabilities().Contains(dcUpdateItem));
  EXPECT_THROW(database->SavePlaylistItem(database->CreatePlaylistItem("S1")), EAssertionFailed);
}

// Item data the server refuses to store is logged and the song still used;
// song data from another database needs that database to be linked.
TEST_F(NexusDatabase, SongDataThatCannotBeStoredOrFoundSaysWhy) {
  // Only this command is refused, so the song can still be read while its write-back fails.
  fServer.Refused = {"updateSongs"};
  auto database = Connect();
  IPlaylistItemPtr item = database->CreatePlaylistItem("S2");
  EXPECT_EQ(item->GetTitle(), "SOS") << "the song is used all the same";
  std::vector<std::string> warnings;
  for (const auto& entry : fInstance.Log().Entries())
    if (entry.Category == lcWarning) warnings.push_back(entry.Message);
  // Comparing the whole list also proves that there was a single warning. Its text goes from the
  // song to the failed request to the server's own words.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Error storing metadata for song S2: Request error: Server replied: Refused updateSongs"}));

  // The source switched to another database while connected with none.
  database->SetMetadataSource(nmsDatabaseInternalID);
  try {
    database->CreatePlaylistItem("S1");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to identify metadata database");
  }
}

TEST_F(NexusDatabase, TheHourPlaylistFollowsTheSchedule) {
  using E = TNexusSimulator::TSimElement;
  // Holds one example of each case: a known song, three traffic notes, a plain note, an
  // unscheduled position, a song the server does not know, and another known song that proves
  // reading goes on after the error.
  fServer.Schedule["2026-12-17T08:00:00"] = {
      E{"M", "S2", "11", "", "", {}},     E{"L", "", "12", "", "Traffic 3", {}}, E{"L", "", "13", "", "Traffic", {}},
      E{"L", "", "14", "", "Traffic x", {}}, E{"L", "", "15", "", "Station ID", {}}, E{"U", "", "16", "", "", {}},
      E{"M", "S404", "17", "", "", {}},   E{"M", "S3", "18", "", "", {}}};
  auto database = Connect();
  // 08:35 on 17 December 2026
  const TDateTime slot = 46373.0 + (8 * 60 + 35) / 1440.0;
  IPlaylistPtr hour = database->GetPlaylist(slot, 0);
  ISXMLNodePtr sent = CreateXMLDocFromXML(fServer.LastBody("getSchedule"))->GetDocumentElement();
  // The slot is 08:35, but the request names the full hour, and start and end are the same value:
  // the end is the last hour wanted, not the moment it is over.
  EXPECT_EQ(sent->GetChildNodeText("contents/startTime", ""), "2026-12-17T08:00:00");
  EXPECT_EQ(sent->GetChildNodeText("contents/endTime", ""), "2026-12-17T08:00:00");
  // Each element keeps its place, so positions in the playlist match the schedule. The unscheduled
  // one becomes an item with an empty title, the unknown song an item whose title is the error.
  EXPECT_EQ(Titles(hour), (std::vector<std::string>{"SOS", "Traffic 3", "Traffic", "Traffic x", "Station ID", "",
                                                     "Invalid song ID: S404", "Bohemian Rhapsody"}));
  std::vector<int> blocks;
  // Items 1 to 3 are the traffic notes, which become ad containers. The number after the word is
  // the ad block: "Traffic 3" gives 3, while "Traffic" and "Traffic x" have no number and give 1.
  for (int i = 1; i <= 3; ++i) {
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(hour->GetItem(i));
    ASSERT_TRUE(container) << i;
    blocks.push_back(container->GetAdBlock());
    EXPECT_EQ(container->GetAdDatabase(), database->GetUniqueID());
    // The ad slot is the start of the hour, 08:00, not the 08:35 that was asked for. The tolerance
    // of 1e-6 day is just under a tenth of a second.
    EXPECT_NEAR(container->GetAdSlot(), 46373.0 + 8 / 24.0, 1e-6);
  }
  EXPECT_EQ(blocks, (std::vector<int>{3, 1, 1}));
  std::vector<std::string> classes, history;
  for (int i = 0; i < hour->GetCount(); ++i) {
    classes.push_back(hour->GetItem(i)->GetAttributes()->GetValue(NexusClassAttribute));
    history.push_back(hour->GetItem(i)->GetAttributes()->GetValue(NexusHistoryIDAttribute));
  }
  // Songs carry no class, not even the one that failed to load; notes carry L, including those
  // turned into ad containers, and unscheduled positions U.
  EXPECT_EQ(classes, (std::vector<std::string>{"", "L", "L", "L", "L", "U", "", ""}));
  // The key is station, hour and element ID, joined by slashes. Reporting a play later depends on
  // this form to find the element again.
  EXPECT_EQ(history.front(), "FM1/2026-12-17T08:00:00/11");
  EXPECT_EQ(history.back(), "FM1/2026-12-17T08:00:00/18");
  EXPECT_EQ(hour->GetItem(6)->GetArtist(), "Error");
  EXPECT_TRUE(LogHas("Error loading song S404: Invalid song ID: S404"));
  // One day later the server has nothing scheduled, which gives an empty playlist and no
  // exception.
  EXPECT_EQ(database->GetPlaylist(slot + 1, 0)->GetCount(), 0) << "a day without schedule";
}

TEST_F(NexusDatabase, SongListsAndCategoriesArePlaylists) {
  auto database = Connect();
  // The name must match exactly, including case: "Top 40" gives the ID 7, "top 40" is unknown.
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
  // A song list keeps the server's order, S3 before S1. A category is sorted by artist instead, so
  // ABBA's "SOS" comes before Zappa's "Peaches".
  EXPECT_EQ(Titles(database->GetSongList("7")), (std::vector<std::string>{"Bohemian Rhapsody", "Peaches"}));
  EXPECT_EQ(Titles(database->GetSongsByCategory("A")), (std::vector<std::string>{"SOS", "Peaches"}));
}

TEST_F(NexusDatabase, AConnectionThatCannotBeMadeSaysWhy) {
  EXPECT_THROW(
      {
        try {
          Connect("FM9");
        } catch (const std::exception& e) {
          // The inner handler checks the text and throws again, so that EXPECT_THROW can check the
          // type as well.
          EXPECT_EQ(std::string(e.what()), "Unknown Nexus API: " + fServer.URL() + ", FM9");
          throw;
        }
      },
      Exception);
  fServer.SetBehaviour(TNexusSimulator::nbNotAReply);
  // Created by hand because Connect would throw before returning the database, and its state is
  // examined below. The stored connection and the loaded module are left from the failed Connect
  // above, so this part has to come second.
  auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
  database->SetNexusURL(fServer.URL());
  database->SetNexusStation("FM1");
  try {
    database->SetActiveSync();
    FAIL() << "connected";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Request error: The reply is not a reply of the server (document element \"html\")");
  }
  // A failed attempt ends in the disconnected state, not halfway, and reading a song then throws.
  EXPECT_EQ(database->GetState(), dsDisconnected);
  EXPECT_ANY_THROW(database->CreatePlaylistItem("S1"));
}

// With reconciliation on, the start and the end of every element of this
// station's schedule that plays on air are reported to the server, with the
// time it aired and how long it ran. Off air, with the option off, for an
// element of another station or an item from elsewhere nothing is sent; a
// server that refuses is logged and never stops the play.
TEST_F(NexusDatabase, PlaysOnAirAreReportedToTheServer) {
  auto database = Connect();
  // The history attribute alone ties an item to a schedule element, so a dummy item with a key is
  // enough. An empty key stands for an item from elsewhere.
  auto item = [&](const std::string& iKey) {
    IPlaylistItemPtr result = fInstance.GetFactory().CreateDummyPlaylistItem();
    if (!iKey.empty()) result->GetAttributes()->SetValue(NexusHistoryIDAttribute, iKey);
    return result;
  };
  // Sends the start and stop messages as a player would. They carry the same leading values; the
  // stop adds the seconds played as a fifth one.
  auto play = [&](const IPlaylistItemPtr& iItem, double iSeconds) {
    database->ProcessMessage(
        TMessageRec::Create(0, MSG_ITEM_START, MakeVariantArray({TVariant(), int32_t(0), true, std::string("p1")}), iItem));
    database->ProcessMessage(TMessageRec::Create(
        0, MSG_ITEM_STOP, MakeVariantArray({TVariant(), int32_t(0), true, std::string("p1"), iSeconds}), iItem));
  };
  // Goes through every request since the test began, so the result is cumulative and a later check
  // would also see earlier reports. The air time has to lie within a minute of the instance's fake
  // clock.
  auto reported = [&] {
    std::vector<std::string> result;
    for (const auto& request : fServer.Requests()) {
      if (request.Command != "reconcileElements") continue;
      ISXMLNodePtr element = CreateXMLDocFromXML(request.Body)->GetDocumentElement()->SelectNode("contents/elements/element");
      if (!element) {
        result.push_back("no element");
        continue;
      }
      result.push_back(request.Station + " " + element->GetAttribute("mode") + " " + element->GetAttribute("historyId") +
                       (element->HasAttribute("runtime") ? " " + element->GetAttribute("runtime") : ""));
      TDateTime aired = 0;
      EXPECT_TRUE(TryISO8601ToDateTime(element->GetAttribute("airTime"), aired)) << element->GetAttribute("airTime");
      EXPECT_NEAR(aired, fInstance.FakeNow(), 60 / 86400.0);
    }
    return result;
  };
  const std::string key = "FM1/2026-12-17T08:00:00/18";

  play(item(key), 185.2);
  EXPECT_TRUE(reported().empty()) << "the option is off";

  // Takes effect on the open connection; no reconnection is needed.
  database->SetOptions({noReconciliation});
  play(item(key), 185.2);
  play(item("FM2/2026-12-17T08:00:00/19"), 10);
  // This key has a date without a time, so it does not have the form the database writes, and it
  // is ignored without an error.
  play(item("FM1/2026-12-17/20"), 10);
  play(item(""), 10);
  fInstance.OnAir = false;
  play(item(key), 30);
  // Of the five plays since the option was set, only the first is reported. The start has no
  // runtime; the end gives 185.2 seconds as minutes and seconds, 03:05, without the fraction.
  EXPECT_EQ(reported(), (std::vector<std::string>{"FM1 playStart 18", "FM1 playEnd 18 03:05"}));

  // On air again, since otherwise nothing would be sent and the failing server would never be
  // reached.
  fInstance.OnAir = true;
  fServer.SetBehaviour(TNexusSimulator::nbHTTPError);
  EXPECT_NO_THROW(play(item(key), 5));
  EXPECT_TRUE(LogHas("Error writing log entry into database MusicMaster (FM1): Request error:"));
}

// A log note with the external content prefix names a file in the folder of
// external content (backslashes as folder separators too): it plays as that
// file, loaded once per connection, each place its own copy. A missing file,
// or a name that would lead out of the folder, plays as an error item that
// says why, with the name as its comment.
TEST_F(NexusDatabase, ExternalContentLogNotesPlayTheirFile) {
  using E = TNexusSimulator::TSimElement;
  const std::string folder = fInstance.GetRootFolder() + "external/";
  std::filesystem::create_directories(folder + "news");
  std::ofstream(folder + "news/top.mp3") << "x";
  // This file really exists one level above the folder, so "../secret.mp3" is turned down for its
  // name and not because nothing is there.
  std::ofstream(fInstance.GetRootFolder() + "secret.mp3") << "x";
  fServer.Schedule["2026-12-17T08:00:00"] = {
      E{"L", "", "21", "", "EXTERNAL news\\top.mp3", {}}, E{"L", "", "22", "", "EXTERNAL news/top.mp3", {}},
      E{"L", "", "23", "", "EXTERNAL gone.mp3", {}},       E{"L", "", "24", "", "EXTERNAL ../secret.mp3", {}},
      E{"L", "", "25", "", "EXTERNAL /etc/passwd", {}}};
  auto database = Connect();
  // Set after connecting but before the first playlist is read, which is when the notes are
  // resolved to files.
  database->SetExternalContentDirectory(folder);
  const TDateTime slot = 46373.0 + (8 * 60 + 35) / 1440.0;
  IPlaylistPtr hour = database->GetPlaylist(slot, 0);
  ASSERT_EQ(hour->GetCount(), 5);
  for (int i = 0; i < 2; ++i) {
    IPlaylistItemPtr item = hour->GetItem(i);
    ASSERT_TRUE(item->IsFile()) << i << " " << item->GetTitle();
    // Both spellings, with backslash and with slash, lead to the same path.
    EXPECT_EQ(item->AsFile()->GetFilename(), folder + "news/top.mp3");
    // Unlike a plain note, which carries L, a note that became a file has no class. It keeps its
    // history key, 21 or 22, so its play can still be traced to the schedule.
    EXPECT_EQ(item->GetAttributes()->GetValue(NexusClassAttribute), "");
    EXPECT_EQ(item->GetAttributes()->GetValue(NexusHistoryIDAttribute), "FM1/2026-12-17T08:00:00/2" + std::to_string(i + 1));
  }
  // The file is the same but the items are not: the two places have different keys, which a shared
  // item could not hold.
  EXPECT_NE(hour->GetItem(0), hour->GetItem(1));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"gone.mp3", "File not found: " + folder + "gone.mp3"},
      {"../secret.mp3", "Invalid external content name: \"../secret.mp3\""},
      {"/etc/passwd", "Invalid external content name: \"/etc/passwd\""}};
  for (size_t i = 0; i < refused.size(); ++i) {
    // The first two elements are the playable ones, so refused entry 0 belongs to item 2.
    IPlaylistItemPtr item = hour->GetItem(static_cast<int>(i) + 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(item)) << refused[i].first;
    EXPECT_EQ(item->GetTitle(), refused[i].second);
    EXPECT_EQ(item->GetComment(), refused[i].first);
  }

  // Loaded once per connection: the file's disappearance shows after a reconnection.
  std::filesystem::remove(folder + "news/top.mp3");
  // The playlist is read anew, yet the deleted file still gives a file item, because what was
  // loaded earlier on this connection is used again.
  EXPECT_TRUE(database->GetPlaylist(slot, 0)->GetItem(1)->IsFile());
  // Disconnecting drops the loaded files. After the reconnection the same note is looked up on
  // disk again and becomes an error item.
  database->SetActive(false);
  database->SetActiveSync();
  EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(database->GetPlaylist(slot, 0)->GetItem(1)));
}

}  // namespace
}  // namespace skarvel
