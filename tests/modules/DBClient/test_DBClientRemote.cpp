// Instance B with the network client against instance A's database server
// running as a program of its own ("-mode dbserver") on a database of each
// engine with folders and items: browsing, searching (the same answers as A's own
// database gives), an item imported into a playlist whose "dbserver:"
// reference downloads, and an upload that lands in A's storage and database.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>

#include "DB/SQLDBAccess.h"
#include "DB/SQLDBConnection.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/DBClient/DBClient.h"
#include "modules/DBClient/DBClientDatabase.h"
#include "modules/DBServer/DBServerTestSupport.h"
#include "modules/TCPRemote/RemoteProgram.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// The fields are plain pointers to string literals, which lets the table below be constexpr.
struct TDBClientRemoteSong {
  const char* Path;  // in storage 1
  const char* Folder;
  const char* Title;
  const char* Artist;
  const char* Comment;
};

// Titles must be unique, because the fixture files each item ID under its title. The words are
// spread over the fields on purpose: "blue" finds "Red Rain" only through its comment, and "red"
// finds "Quiet" in the same way.
constexpr TDBClientRemoteSong kDBClientRemoteSongs[] = {
    {"Pop/Anna - Blue Sky.mp3", "Pop", "Blue Sky", "Anna Blue", "summer"},
    {"Pop/Bert - Red Rain.mp3", "Pop", "Red Rain", "Bert", "a blue mood"},
    {"Rock/Loud.mp3", "Rock", "Loud", "Blue Band", ""},
    {"Rock/Quiet.mp3", "Rock", "Quiet", "Carla", "red"},
};

class DBClientRemoteServer : public ::testing::TestWithParam<TDBTestEngine> {
protected:
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    // The skip leaves SetUp at once, so the pointers set further down stay null. TearDown checks
    // for that.
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fBase = fs::path(fInstance.GetRootFolder());
    fStorage = fBase / "storage";
    // The port is chosen here because it has to be in the server's settings before that program
    // starts, and the client needs the same number.
    fPort = test::FreeLoopbackPort();
    // Prepares the "server" folder from which the program is started further down.
    WriteServedTestDatabase(fBase / "server", *fDatabase, fStorage, fPort);
    AddDBTestUser(fInstance, fDatabase->Connect(), "manager", "pw",
                  R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})");

    // Instance A's library, written before its server starts.
    auto admin = TBaseSQLDBAccess::Create(fInstance, {}, GetParam().ServerType, fDatabase->ConnectionString(),
                                          TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
    // An empty parent ID makes a top folder. It has to be created first, since its ID is the
    // parent of "Pop" and "Rock".
    fFolders["Library"] = admin->CreateFolder("Library", "");
    for (const char* name : {"Pop", "Rock"}) fFolders[name] = admin->CreateFolder(name, fFolders["Library"]);
    for (const auto& song : kDBClientRemoteSongs) {
      const fs::path path = fStorage / song.Path;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << "audio of " << song.Title;
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      // The item is stored with its full local path in the storage folder. Clients later see the
      // same file as a "dbserver:" reference.
      item->SetFilename(path.string());
      item->SetTitle(song.Title);
      item->SetArtist(song.Artist);
      item->SetComment(song.Comment);
      fIDs[song.Title] = admin->AddPlaylistItem(item, fFolders[song.Folder]);
    }
    fDatabaseID = admin->GetDatabaseID();
    // Lets go of the setup's access before the server program opens the same database.
    admin.reset();

    fServer = std::make_unique<test::TRemoteProgram>(fBase / "server");
    fServer->Start("dbserver");
    // Starting the program does not mean that it listens yet. Without this wait the client could
    // try to connect too early.
    ASSERT_TRUE(fServer->WaitFor("HTTP Server started", 60)) << fServer->Log();

    // What instance A's database answers itself, read beside its server.
    fOwn = CreateInstanceObject<TDBServerTestConnection>(fInstance);
    fOwn->ServerType = GetParam().ServerType;
    fOwn->ConnectionString = fDatabase->ConnectionString();
    fOwn->SetDatabaseID(fDatabaseID);
    fOwn->SetDefaultStation("1");
    fOwn->SetActiveSync();

    fClient = CreateInstanceObject<TDBClientDatabase>(fInstance);
    fClient->SetHost("127.0.0.1");
    fClient->SetPort(fPort);
    fClient->SetDatabaseID(fDatabaseID);
    fClient->SetDefaultStation("1");
    fClient->SetAuthData(TDBAuthData::NewCredentials("manager", "pw"));
    fClient->SetActiveSync();
    // The state is checked straight after activation, so SetActiveSync has to finish connecting
    // before it returns. A failure ends the setup here and shows the server's log.
    ASSERT_EQ(fClient->GetState(), dsConnected) << fServer->Log();
  }
  void TearDown() override {
    // Both connections are closed while the server still runs, and only then is it stopped. Each
    // pointer is tested because a skipped or failed SetUp may not have reached it.
    if (fClient) fClient->SetActive(false);
    if (fOwn) fOwn->SetActive(false);
    if (fServer) {
      EXPECT_TRUE(fServer->Stop()) << fServer->Log();
    }
  }

  // Gives null when there is no current access or it has another type, so tests assert the result
  // before using it.
  std::shared_ptr<TDBAccess> ClientAccess() { return std::dynamic_pointer_cast<TDBAccess>(fClient->GetCurrentAccess()); }
  std::shared_ptr<TDBAccess> OwnAccess() { return std::dynamic_pointer_cast<TDBAccess>(fOwn->GetCurrentAccess()); }

  // Title and ID of each item, in the list's order.
  static std::vector<std::pair<std::string, std::string>> Items(const IPlaylistPtr& iList) {
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < iList->GetCount(); ++i)
      items.emplace_back(iList->GetItem(i)->GetTitle(), iList->GetItem(i)->GetDatabaseID());
    return items;
  }
  std::vector<std::pair<std::string, std::string>> Search(TBaseDBConnection& iConnection, const std::string& iTerm,
                                                          TDatabaseSearchFields iFields) {
    IPlaylistPtr result = fInstance.GetFactory().CreatePlaylist();
    // The limit of 100 is far above the four songs, so it cannot cut a result short and hide a
    // difference between the two connections.
    iConnection.SearchItems(result, iTerm, iFields, 100);
    return Items(result);
  }

  // Members are destroyed in reverse order. The instance stands first so that it outlives the
  // connections created with it.
  TDBAccessTestInstance fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  fs::path fBase, fStorage;
  int fPort = 0;
  std::string fDatabaseID;  // the one the database holds
  std::map<std::string, std::string> fFolders;  // name -> folder ID
  std::map<std::string, std::string> fIDs;      // title -> item ID
  std::unique_ptr<test::TRemoteProgram> fServer;
  std::shared_ptr<TDBServerTestConnection> fOwn;
  std::shared_ptr<TDBClientDatabase> fClient;
};

TEST_P(DBClientRemoteServer, BrowsesTheFolderTreeAndItsItems) {
  auto access = ClientAccess();
  ASSERT_TRUE(access);
  std::map<std::string, std::pair<std::string, std::string>> byID;  // ID -> (parent, name)
  // An empty ID asks for the whole tree, not just the top level: "Pop" and "Rock" below "Library"
  // are expected in the same list.
  const IPersistentArrayPtr tree = access->GetFolders("");
  for (const auto& folder : *tree) {
    auto object = folder->AsObject();
    byID[object->FindString("ID", "")] = {object->FindString("Parent", ""), object->FindString("Name", "")};
  }
  // The tree as instance A's database gives it, with the folders made.
  EXPECT_EQ(tree->AsJSon(false, false), OwnAccess()->GetFolders("")->AsJSon(false, false));
  EXPECT_EQ(byID[fFolders["Library"]].second, "Library");
  EXPECT_EQ(byID[fFolders["Pop"]], (std::pair<std::string, std::string>{fFolders["Library"], "Pop"}));
  EXPECT_EQ(byID[fFolders["Rock"]], (std::pair<std::string, std::string>{fFolders["Library"], "Rock"}));

  const auto pop = Items(access->GetFolderContent(fFolders["Pop"]));
  // The lists are compared as vectors, so the server must also keep the order in which its
  // database returns the items.
  EXPECT_EQ(pop, Items(OwnAccess()->GetFolderContent(fFolders["Pop"])));
  EXPECT_EQ(pop, (std::vector<std::pair<std::string, std::string>>{{"Blue Sky", fIDs["Blue Sky"]},
                                                                    {"Red Rain", fIDs["Red Rain"]}}));
  // Folder content does not include subfolders: "Library" holds four songs through "Pop" and
  // "Rock", but none directly.
  EXPECT_EQ(access->GetFolderContent(fFolders["Library"])->GetCount(), 0);
}

TEST_P(DBClientRemoteServer, SearchesAnswerAsTheServersOwnDatabase) {
  const TDatabaseSearchFields all = TEnumSet<TDatabaseSearchFields>::AllValues() - TDatabaseSearchFields{dbsfEndType};
  // Each case gives the titles as a set, because it states which songs match and not their order.
  // The order is checked against the server's own database.
  struct TCase {
    const char* Term;
    TDatabaseSearchFields Fields;
    std::set<std::string> Titles;
  } cases[] = {
      {"Blue", {dbsfTitle}, {"Blue Sky"}},
      {"Blue", {dbsfArtist}, {"Loud"}},
      {"Blue", {dbsfArtist, dbsfTitle}, {"Blue Sky", "Loud"}},
      {"blue", all, {"Blue Sky", "Red Rain", "Loud"}},
      {"red", all, {"Red Rain", "Quiet"}},
      {"Nowhere", all, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Term + std::string(" in ") + TEnumSet<TDatabaseSearchFields>::ToString(c.Fields));
    const auto remote = Search(*fClient, c.Term, c.Fields);
    // Title, ID and order all have to agree, as both searches return vectors of pairs.
    EXPECT_EQ(remote, Search(*fOwn, c.Term, c.Fields));
    std::set<std::string> titles;
    for (const auto& [title, id] : remote) {
      titles.insert(title);
      // For a title that is not in the table the lookup yields an empty ID, so an unexpected item
      // fails here as well.
      EXPECT_EQ(id, fIDs[title]);
    }
    EXPECT_EQ(titles, c.Titles);
  }
}

TEST_P(DBClientRemoteServer, AnImportedItemsReferenceDownloads) {
  IPlaylistPtr playlist = fInstance.GetFactory().CreatePlaylist();
  // Only the ID is passed, so the title, artist and file reference all have to come from the
  // server.
  IPlaylistItemPtr item = fClient->CreatePlaylistItem(fIDs["Red Rain"]);
  ASSERT_TRUE(item && item->AsFile());
  playlist->Add(item);
  ASSERT_EQ(playlist->GetCount(), 1);
  const std::string reference = playlist->GetItem(0)->AsFile()->GetFilename();
  // The stored local path, storage folder included, has become storage 1 plus the path below it,
  // with a backslash as separator.
  EXPECT_EQ(reference, "dbserver:" + fDatabaseID + ":1:Pop\\Bert - Red Rain.mp3");
  EXPECT_EQ(playlist->GetItem(0)->GetArtist(), "Bert");
  std::string url;
  ASSERT_TRUE(fClient->ResolveDBUrl(reference, apOnAir, true, url));
  // Only the middle of the address is compared, since a login can stand before the host and a
  // quality parameter after the file name.
  EXPECT_NE(url.find("127.0.0.1:" + std::to_string(fPort) + "/api/v1/storages/1/files/Pop/Bert%20-%20Red%20Rain.mp3"),
            std::string::npos)
      << MaskURLPassword(url);
  TIdHTTPEx http(&fInstance, true);
  // The body is the text that SetUp wrote for this song, which proves that the address leads to
  // this file and not just to some file.
  EXPECT_EQ(http.Get(url), "audio of Red Rain");
  TDateTime date = 0;
  EXPECT_TRUE(fClient->GetFileDate(reference, date));
  EXPECT_GT(date, 40000.0);
}

TEST_P(DBClientRemoteServer, UploadsLandInTheServersStorageAndDatabase) {
  auto access = std::dynamic_pointer_cast<TDBClientAccess>(ClientAccess());
  ASSERT_TRUE(access);
  const std::string source = (fBase / "Fresh Song.mp3").string();
  std::ofstream(source, std::ios::binary) << std::string("ID3\0fresh", 9);
  // Two different places are named here: "New/" is a directory in the storage that SetUp did not
  // create, and the "Rock" ID is the database folder that receives the item.
  IFilePlaylistItemPtr uploaded = access->UploadFile(source, nullptr, "1", "New/Fresh Song.mp3", fFolders["Rock"], "",
                                                     opRename);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->GetFilename(), "dbserver:" + fDatabaseID + ":1:New\\Fresh Song.mp3");
  std::ifstream stored(fStorage / "New" / "Fresh Song.mp3", std::ios::binary);
  // Reading with stream iterators to the end keeps the zero byte, so all 9 bytes are compared.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), std::string("ID3\0fresh", 9));
  // Instance A's own database holds the item in the folder, with its local file.
  IPlaylistItemPtr own = fOwn->CreatePlaylistItem(uploaded->GetDatabaseID());
  ASSERT_TRUE(own && own->AsFile());
  // The same item has two names: a "dbserver:" reference for the client and the full local path
  // here.
  EXPECT_EQ(own->AsFile()->GetFilename(), (fStorage / "New" / "Fresh Song.mp3").string());
  auto rock = Items(OwnAccess()->GetFolderContent(fFolders["Rock"]));
  // The new item is searched for instead of comparing the whole list, because "Rock" already holds
  // "Loud" and "Quiet" from SetUp.
  EXPECT_NE(std::find(rock.begin(), rock.end(), std::make_pair(own->GetTitle(), uploaded->GetDatabaseID())),
            rock.end());
}

// SetUp runs for each test and each engine, so every run has its own server program and freshly
// written library, and an upload cannot disturb another test.
INSTANTIATE_TEST_SUITE_P(Engines, DBClientRemoteServer, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel
