// The read-only music databases of other systems: an iTunes library file
// (tracks, playlists, hour playlists by name, the browsing tree) and another
// playout system's song table on every SQL engine.
#include <gtest/gtest.h>

#include <fstream>

#include "DBAccessTestSupport.h"
#include "Playlist/PlaylistTextFiles.h"
#include "support/DatabaseTreeDoubles.h"
#include "modules/MiscDatabases/MiscDatabasesModule.h"

namespace skarvel {
namespace {

// A track under the dictionary key iKey (the library keys tracks by their ID; a broken one may not).
std::string PlistTrack(int iID, const std::string& iName, const std::string& iArtist, const std::string& iLocation,
                       const std::string& iExtra = "", int iKey = 0) {
  return "<key>" + std::to_string(iKey ? iKey : iID) + "</key><dict><key>Track ID</key><integer>" + std::to_string(iID) +
         "</integer><key>Name</key><string>" + iName + "</string><key>Artist</key><string>" + iArtist +
         "</string><key>Total Time</key><integer>185500</integer><key>Location</key><string>" + iLocation +
         "</string>" + iExtra + "</dict>";
}

class ITunesLibrary : public ::testing::Test {
 protected:
  ITunesLibrary() { fInstance.UseRecordingLog(); }
  std::shared_ptr<TiTunesDatabase> Open(const std::string& iBody) {
    const std::string file = fInstance.GetRootFolder() + "library.xml";
    std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\"?><plist version=\"1.0\">" << iBody << "</plist>";
    auto database = CreateInstanceObject<TiTunesDatabase>(fInstance);
    database->SetFilename(file);
    return database;
  }
  std::string Library() {
    const std::string album = "<key>Album</key><string>Gold</string><key>Genre</key><string>Pop</string>";
    return "<dict><key>Tracks</key><dict>" +
           PlistTrack(1, "Waterloo", "ABBA", "file://localhost/C:/Music/A%20B.mp3",
                      album + "<key>Disc Number</key><integer>2</integer><key>Track Number</key><integer>1</integer>") +
           PlistTrack(2, "Radio", "Stream", "http://example.invalid/live") +
           PlistTrack(3, "SOS", "Abba", "file:///music/sos.mp3",
                      album + "<key>Disc Number</key><integer>1</integer><key>Track Number</key><integer>12</integer>") +
           PlistTrack(1, "Duplicate", "X", "file:///music/dup.mp3", "", 4) +
           "</dict><key>Playlists</key><array>"
           "<dict><key>Playlist ID</key><integer>7</integer><key>Name</key><string>Skarvel-2024-05-17-08</string>"
           "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>2</integer></dict>"
           "<dict><key>Track ID</key><integer>3</integer></dict><dict><key>Track ID</key><integer>1</integer></dict>"
           "</array></dict>"
           "<dict><key>Playlist ID</key><integer>7</integer><key>Name</key><string>Again</string></dict>"
           "</array></dict>";
  }
  std::vector<std::string> Captions(const std::shared_ptr<TiTunesDatabase>& iDatabase, TDatabaseTreeNodeType iType,
                                    const std::string& iCaption, const std::string& iData) {
    auto tree = std::make_shared<test::TRecordingTree>();
    TDatabaseNodeData parent;
    parent.NodeType = iType;
    parent.Caption = iCaption;
    parent.Data = iData;
    iDatabase->FillDatabaseTree(tree, 0, parent);
    std::vector<std::string> result;
    for (const auto& [handle, node] : tree->Nodes)
      result.push_back(std::to_string(node.NodeType) + ":" + node.Caption + (node.Data.empty() ? "" : "=" + node.Data));
    return result;
  }
  TDBAccessTestInstance fInstance;
};

TEST_F(ITunesLibrary, LocationsBecomeLocalFileNamesWithTheirPrefixReplaced) {
  EXPECT_EQ(iTunesLocationToFilename("file://localhost/C:/Music/A%20B.mp3", "", ""), "C:\\Music\\A B.mp3");
  EXPECT_EQ(iTunesLocationToFilename("file://localhost/C:/Music/A%20B.mp3", "C:/Music", "\\\\server\\music"),
            "\\\\server\\music\\A B.mp3");
  EXPECT_EQ(iTunesLocationToFilename("file:///home/u/Cafe%CC%81.mp3", "", ""), "\\home\\u\\Caf\xC3\xA9.mp3")
      << "decomposed letters are composed";
  EXPECT_EQ(iTunesLocationToFilename("http://example.invalid/live", "", ""), "");
}

TEST_F(ITunesLibrary, TracksPlaylistsAndHourPlaylistsOfTheLibrary) {
  auto database = Open(Library());
  database->SetActiveSync();
  std::vector<std::string> warnings;
  for (const auto& entry : fInstance.Log().Entries())
    if (entry.Category == lcWarning) warnings.push_back(entry.Message);
  EXPECT_EQ(warnings, (std::vector<std::string>{"iTunes: duplicate track ID: 1", "iTunes: duplicate playlist ID: 7"}));

  IPlaylistItemPtr item = database->CreatePlaylistItem("1");
  EXPECT_EQ(item->GetTitle(), "Waterloo") << "the first of two tracks with one ID stays";
  EXPECT_EQ(item->GetArtist(), "ABBA");
  EXPECT_DOUBLE_EQ(item->GetDuration(), 185.5);
  EXPECT_EQ(item->GetDatabase(), database->GetUniqueID());
  EXPECT_EQ(item->GetDatabaseID(), "1");
  ASSERT_TRUE(item->AsFile());
  EXPECT_EQ(item->AsFile()->GetFilename(), "C:\\Music\\A B.mp3");
  EXPECT_ANY_THROW(database->CreatePlaylistItem("2")) << "a stream is no track";
  EXPECT_ANY_THROW(database->CreatePlaylistItem("x"));

  TDateTimeParts parts;
  parts.Year = 2024;
  parts.Month = 5;
  parts.Day = 17;
  parts.Hour = 8;
  parts.Minute = 30;
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(parts, slot));
  std::vector<std::string> titles;
  IPlaylistPtr hour = database->GetPlaylist(slot, 0);
  for (int i = 0; i < hour->GetCount(); ++i) titles.push_back(hour->GetItem(i)->GetTitle());
  EXPECT_EQ(titles, (std::vector<std::string>{"SOS", "Waterloo"})) << "the stream's entry vanished";
  EXPECT_EQ(database->GetPlaylist(slot + 1.0 / 24, 0)->GetCount(), 0);

  IPlaylistPtr found = fInstance.GetFactory().CreatePlaylist();
  // the search is over when it returns: nothing left to wait for
  IDatabaseSearchHandlerPtr search = database->SearchItems({"abba", {}, 0}, found);
  ASSERT_TRUE(search);
  EXPECT_FALSE(search->IsActive());
  EXPECT_EQ(found->GetCount(), 2);
}

TEST_F(ITunesLibrary, TheBrowsingTreeGroupsByArtistAlbumAndGenre) {
  auto database = Open(Library());
  database->SetActiveSync();
  EXPECT_EQ(Captions(database, 0, "", ""),
            (std::vector<std::string>{"2:Playlists", "129:Artists", "131:Albums", "133:Songs", "136:Genres"}));
  EXPECT_EQ(Captions(database, 129, "", ""), (std::vector<std::string>{"133:All", "130:ABBA=ABBA"}))
      << "two spellings of one artist appear once, as met first";
  EXPECT_EQ(Captions(database, 134, "All", "ABBA"), (std::vector<std::string>{"1:Waterloo=1"}))
      << "the artist's tracks are those spelt exactly like it";
  EXPECT_EQ(Captions(database, 132, "Gold", "Gold"), (std::vector<std::string>{"1:12 - SOS=3", "1:1 - Waterloo=1"}))
      << "disc 2 track 1 after disc 1 track 12";
  EXPECT_EQ(Captions(database, 3, "", "7"), (std::vector<std::string>{"1:Abba - SOS=3", "1:ABBA - Waterloo=1"}));
  EXPECT_EQ(Captions(database, 137, "Pop", "Pop"),
            (std::vector<std::string>{"138:All=Pop", "139:ABBA=Pop,ABBA"}));
  EXPECT_EQ(Captions(database, 141, "All", "Pop,Abba"), (std::vector<std::string>{"1:12 - SOS=3"}));
  EXPECT_EQ(Captions(database, 141, "All", "Pop"), std::vector<std::string>{}) << "data of the wrong count";
}

TEST_F(ITunesLibrary, FilesThatAreNoLibraryLeaveTheDatabaseUnconnected) {
  for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
           {"", "Property list is empty"}, {"<dict/>", ""}}) {
    auto database = Open(body);
    if (message.empty()) {
      EXPECT_NO_THROW(database->SetActiveSync()) << "an empty library is a library";
    } else {
      try {
        database->SetActiveSync();
        FAIL() << "connected to " << body;
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), message);
      }
    }
  }
  const std::string file = fInstance.GetRootFolder() + "other.xml";
  std::ofstream(file) << "<playlist/>";
  auto other = CreateInstanceObject<TiTunesDatabase>(fInstance);
  other->SetFilename(file);
  try {
    other->SetActiveSync();
    FAIL() << "connected to a file that is no property list";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Not a property list file");
  }
  EXPECT_THROW(other->CreatePlaylistItem("1"), Exception) << "not connected";
}

// ---------------------------------------------------------------- song table

class SongTableOnEngine : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    ISQLConnectionPtr c = fDatabase->Connect();
    c->PrepareStatement("CREATE TABLE songlist (ID INTEGER PRIMARY KEY, artist VARCHAR(100), title VARCHAR(100), "
                        "filename VARCHAR(255), duration INTEGER, info VARCHAR(100), xfade VARCHAR(100))")
        ->ExecuteUpdatePrepared();
    for (const char* row : {"(1, 'Band', 'Song', '/music/song.mp3', 200000, 'note', 'c=1500 i=12000 f=185000')",
                            "(2, 'Band', 'Another', '/music/another.mp3', 100000, '', '')",
                            "(3, 'Artist', '100% Pure', '/music/pure.mp3', 60000, '', 'f=50000')"})
      c->PrepareStatement(std::string("INSERT INTO songlist VALUES ") + row)->ExecuteUpdatePrepared();
    fSongs = CreateInstanceObject<TSAM4Database>(fInstance);
    // The test database's own login, as a user would type it.
    std::map<std::string, std::string> definition;
    for (const std::string& part : SplitFields(fDatabase->ConnectionString(), ';')) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) definition[part.substr(0, equals)] = part.substr(equals + 1);
    }
    const auto unquoted = [](std::string iText) {
      return iText.size() >= 2 && iText.front() == '"' ? iText.substr(1, iText.size() - 2) : iText;
    };
    fSongs->SetField("Protocol", definition["DriverID"]);
    std::string host = definition["Server"];
    if (!definition["Port"].empty()) host += ":" + definition["Port"];
    fSongs->SetField("Host", host);
    fSongs->SetField("Database", unquoted(definition["Database"]));
    fSongs->SetField("User", definition["User_name"]);
    fSongs->SetField("Password", definition["Password"]);
  }
  TDBAccessTestInstance fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  std::shared_ptr<TSAM4Database> fSongs;
};

INSTANTIATE_TEST_SUITE_P(Engines, SongTableOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(SongTableOnEngine, SongsBecomeItemsWithTheirCuePoints) {
  EXPECT_THROW(fSongs->CreatePlaylistItem("1"), Exception) << "Not connected.";
  EXPECT_THROW(fSongs->SearchItems({"Band", {}, 0}, fInstance.GetFactory().CreatePlaylist()), Exception)
      << "a search of a table not connected fails to its caller";
  EXPECT_EQ(fSongs->ReverseLookup("/music/song.mp3"), nullptr);
  fSongs->SetActiveSync();
  IPlaylistItemPtr song = fSongs->CreatePlaylistItem("1");
  EXPECT_EQ(song->GetArtist(), "Band");
  EXPECT_EQ(song->GetTitle(), "Song");
  EXPECT_EQ(song->GetComment(), "note");
  EXPECT_DOUBLE_EQ(song->GetDuration(), 200);
  EXPECT_DOUBLE_EQ(song->GetCuePosition(ptCueIn), 1.5);
  EXPECT_DOUBLE_EQ(song->GetCuePosition(ptRamp1), 12);
  EXPECT_DOUBLE_EQ(song->GetCuePosition(ptFadeOut), 185);
  IPlaylistItemPtr plain = fSongs->CreatePlaylistItem("2");
  EXPECT_EQ(plain->GetCuePosition(ptCueIn) + plain->GetCuePosition(ptRamp1) + plain->GetCuePosition(ptFadeOut), 0);
  try {
    fSongs->CreatePlaylistItem("99");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid id: 99");
  }
  EXPECT_THROW(fSongs->CreatePlaylistItem("x"), EConvertError);
  IPlaylistItemPtr byFile = fSongs->ReverseLookup("/music/another.mp3");
  ASSERT_TRUE(byFile);
  EXPECT_EQ(byFile->GetTitle(), "Another");
  EXPECT_EQ(fSongs->ReverseLookup("/music/none.mp3"), nullptr);
}

TEST_P(SongTableOnEngine, SearchAndTreeAskTheSongTable) {
  fSongs->SetActiveSync();
  const auto search = [&](const std::string& iTerm) {
    IPlaylistPtr found = fInstance.GetFactory().CreatePlaylist();
    IDatabaseSearchHandlerPtr handler = fSongs->SearchItems({iTerm, {}, 0}, found);
    EXPECT_TRUE(handler && !handler->IsActive());
    std::vector<std::string> titles;
    for (int i = 0; i < found->GetCount(); ++i) titles.push_back(found->GetItem(i)->GetTitle());
    return titles;
  };
  EXPECT_EQ(search("Band"), (std::vector<std::string>{"Another", "Song"}));
  EXPECT_EQ(search("%"), (std::vector<std::string>{"100% Pure", "Another", "Song"})) << "a wildcard, as the table's LIKE takes it";
  EXPECT_EQ(search(""), (std::vector<std::string>{"100% Pure", "Another", "Song"}));

  auto tree = std::make_shared<test::TRecordingTree>();
  TDatabaseNodeData artists;
  artists.NodeType = 129;
  fSongs->FillDatabaseTree(tree, 0, artists);
  ASSERT_EQ(tree->Nodes.size(), 2u);
  EXPECT_EQ(tree->Nodes[1].second.Caption, "Band");
  fSongs->FillDatabaseTree(tree, 2, tree->Nodes[1].second);
  ASSERT_EQ(tree->Nodes.size(), 4u);
  EXPECT_EQ(tree->Nodes[2].second.Caption, "Another");
  EXPECT_EQ(tree->Nodes[2].second.Data, "2");
  EXPECT_DOUBLE_EQ(tree->Nodes[3].second.Duration, 200);
  EXPECT_EQ(tree->Nodes[3].second.NodeType, 1);
}

TEST(OutsideDatabasesModule, RegistersBothDatabases) {
  TModuleDescription d;
  TMiscDatabasesModule::DescribeModule(d);
  std::vector<std::string> ids;
  for (const auto& c : d.Classes) ids.push_back(c.CreateAdapter()->GetClassID());
  EXPECT_EQ(ids, (std::vector<std::string>{"iTunes", "SAM4"}));
}

}  // namespace
}  // namespace skarvel
