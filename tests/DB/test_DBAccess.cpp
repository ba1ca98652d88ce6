// The access layer on every engine: users of the database's store against
// the operations of the access object, file names between storage
// references and local paths, and items through the access.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "Classes/lists/StringsAdapter.h"
#include "DBAccessTestSupport.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel {
namespace {

class DBAccessRequests : public DBAccessOnEngine {
 protected:
  // Takes the path as it stands, so a test can pass a local path, a storage reference or a path
  // outside every storage.
  IFilePlaylistItemPtr NewFile(const std::string& iPath, const std::string& iTitle) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(fInstance.GetFactory().CreateObjectByClassID(
        IPlaylistItem::IID, "File"));
    item->SetFilename(iPath);
    item->SetTitle(iTitle);
    return item;
  }
};

// Runs each TEST_P of this fixture once per entry of DBTestEngines, with the engine's name at the
// end of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, DBAccessRequests, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// Turns the end of a call into one word, so that a table can hold the expected results: "ok", a
// backend code such as "403", or "denied". The first matching handler wins, so the general one has
// to stay last; its "error: ..." text matches no expectation and shows the message in the failure.
std::string Outcome(const std::function<void()>& iCall) {
  try {
    iCall();
    return "ok";
  } catch (const EDBBackendException& e) {
    return std::to_string(e.GetCode());
  } catch (const EAccessDenied&) {
    return "denied";
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

TEST_P(DBAccessRequests, UsersRightsAndRequests) {
  auto admin = AdminAccess();
  // The update and the logged play below need an item that exists, so the admin stores one before
  // any user's requests run.
  std::string item = admin->AddPlaylistItem(NewFile(fStorage + "a.mp3", "A"), "unsorted");
  // Rights are given as JSON. "LibraryPermissions":"All" alone does not open library writes:
  // station1admin and dj both have it, and both are expected to get 403 for adding an item.
  AddUser("station1admin", "pw", R"({"UserLevel":"Admin","GeneralPermissions":"All","LibraryPermissions":"All",)"
                                  R"("Stations":"1"})");
  AddUser("dj", "pw", R"({"UserLevel":"DJ","GeneralPermissions":"All","LibraryPermissions":"All"})");
  AddUser("vtdj", "pw", R"({"UserLevel":"VTDJ","LibraryPermissions":["EditItems"]})");
  AddUser("reader", "pw", "");

  // Builds the write of one hour for a station. Several users write the same hour in turn on one
  // database, and the request carries force=true and names no playlist version.
  auto hour = [](const char* iStation) {
    return [=](TDBAccess& a) {
      auto force = TStringsAdapter::Create();
      force->Add("force=true");
      a.ProcessRequestForStation("PUT", "/playlists/2024/01/01/10/0", iStation, force,
                                 JSONToPersistentStorage(R"({"Items":[]})"));
    };
  };
  // The request comes as station 1 while the document names station 2. The station in the document
  // has to count: station1admin, whose rights name station 1, is expected to get 403.
  auto logPlay = [item](TDBAccess& a) {
    a.ProcessRequestForStation("POST", "/playlistlog/start", "1", nullptr,
                               JSONToPersistentStorage(R"({"Time":"2024-03-01T10:00:00","Station":"2","Item":")" +
                                                       item + R"(","PlaybackID":"p1"})"));
  };
  struct TRequest {
    const char* Label;
    std::function<void(TDBAccess&)> Call;
  };
  // The position in this list is the key to the expectations: a request added or moved here needs
  // the same change in each row of users. The calls really run, so what one user writes is there
  // for the next.
  const std::vector<TRequest> requests = {
      {"read items", [](TDBAccess& a) { a.CreatePlaylistItemAll(false); }},
      {"add item", [this](TDBAccess& a) { a.AddPlaylistItem(NewFile(fStorage + "b.mp3", "B"), "unsorted"); }},
      {"update item", [&](TDBAccess& a) { a.UpdatePlaylistItem(a.CreatePlaylistItem(item, false)); }},
      {"create folder", [](TDBAccess& a) { a.CreateFolder("F", ""); }},
      {"write config", [](TDBAccess& a) { a.SetConfigValue("Key", "v"); }},
      {"write station 1 config", [](TDBAccess& a) { a.SetStationConfigValue("1", "Key", "v"); }},
      {"write station 2 config, asking as station 1",
       [](TDBAccess& a) {
         // The path names station 2 although the request comes as station 1. station1admin gets
         // "ok" for station 1's configuration one entry earlier and must get 403 here.
         a.ProcessRequestForStation("PUT", "/stations/2/config/Key", "1", nullptr, CreatePersistentString("v"));
       }},
      {"read station 2 config", [](TDBAccess& a) { a.GetAllStationConfigValues("2"); }},
      {"write station 1 hour", hour("1")},
      {"write station 2 hour", hour("2")},
      {"read station 2 hour",
       [](TDBAccess& a) { a.ProcessRequestForStation("GET", "/playlists/2024/01/01/10/0", "2"); }},
      {"log a play of station 2, asking as station 1", logPlay},
      {"read the admin password", [](TDBAccess& a) { a.GetConfigValue("adminpassword", ""); }},
  };
  struct TUserRow {
    TDBAuthData Auth;
    std::vector<std::string> Expected;  // one per request, in order
  };
  // Read a row by position: for reader, the eighth entry "ok" is reading station 2's configuration
  // and the ninth "403" is writing station 1's hour. The last entry is "denied" even for the
  // admin, so the admin password cannot be read through the access by any of them. A row of empty
  // texts stands for a login that has to fail.
  const std::vector<TUserRow> users = {
      {TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD),
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "denied"}},
      {TDBAuthData::NewCredentials("station1admin", "pw"),
       {"ok", "403", "403", "403", "403", "ok", "403", "403", "ok", "403", "403", "403", "denied"}},
      {TDBAuthData::NewCredentials("dj", "pw"),
       {"ok", "403", "403", "403", "403", "403", "403", "ok", "ok", "ok", "ok", "ok", "denied"}},
      {TDBAuthData::NewCredentials("vtdj", "pw"),
       {"ok", "403", "403", "403", "403", "403", "403", "ok", "ok", "ok", "ok", "ok", "denied"}},
      {TDBAuthData::NewCredentials("reader", "pw"),
       {"ok", "403", "403", "403", "403", "403", "403", "ok", "403", "403", "ok", "403", "denied"}},
      {TDBAuthData::NewCredentials("reader", "wrong"), std::vector<std::string>(requests.size(), "")},
  };
  for (const auto& user : users) {
    SCOPED_TRACE(user.Auth.User + "/" + user.Auth.Password);
    std::shared_ptr<TDBAccess> access;
    std::string login = Outcome([&] { access = Access(user.Auth); });
    // After a refused login there is no access object to send requests with, so the row ends here.
    if (user.Expected.front().empty()) {
      EXPECT_EQ(login, "denied");
      continue;
    }
    // An assertion, because the loop below dereferences the access, which is null if the login
    // failed.
    ASSERT_EQ(login, "ok");
    for (size_t i = 0; i < requests.size(); ++i)
      EXPECT_EQ(Outcome([&] { requests[i].Call(*access); }), user.Expected[i]) << requests[i].Label;
  }
}

TEST_P(DBAccessRequests, FileNamesTranslateBetweenReferencesAndLocalPaths) {
  // The fixture already has storage 1, so these two get the numbers 2 and 3 that the references
  // below use.
  Run("INSERT INTO storages (name, defaultLocation) VALUES ('Jingles', '/srv/jingles')");
  Run("INSERT INTO storages (name, defaultLocation) VALUES ('Empty', '')");
  TDBAccessConfig config;
  // The maps are keyed by storage ID. Locations come with and without a closing slash, and the
  // expected names have exactly one slash between location and path. For storage 2 the override
  // takes the place of the default location from its row.
  config.BackupLocations["1"] = "/backup/music";
  config.CacheLocations["2"] = "http://cache.example/j/";
  config.OverrideLocations["2"] = "/mnt/jingles";
  auto access = Access(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), config);
  struct TCase {
    std::string Stored, Local;
  };
  // A reference that leads to no folder is expected back unchanged, not as an error.
  const TCase cases[] = {
      {"/storages/1/files/Pop/Song.mp3", fStorage + "Pop/Song.mp3"},
      {"/storages/2/files/Id 1.wav", "/mnt/jingles/Id 1.wav"},
      {"/storages/9/files/x.mp3", "/storages/9/files/x.mp3"},       // no such storage
      {"/storages/1/files/a/files/b.mp3", "/storages/1/files/a/files/b.mp3"},  // storage "1/files/a"
      {"/storages/3/files/x.mp3", "/storages/3/files/x.mp3"},       // a storage without folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(access->AdjustSingleFilenameForward(c.Stored), c.Local);
  }
  EXPECT_EQ(access->AdjustSingleFilenameBackward(fStorage + "Pop/Song.mp3"), "/storages/1/files/Pop/Song.mp3");
  // The folder is compared without regard to case, and the part after it keeps its own spelling.
  EXPECT_EQ(access->AdjustSingleFilenameBackward("/mnt/JINGLES/Id 1.wav"), "/storages/2/files/Id 1.wav");
  // A match has to end at a folder boundary: this path begins with the text "/mnt/jingles" but
  // lies in another folder.
  EXPECT_EQ(access->AdjustSingleFilenameBackward("/mnt/jingles2/x.mp3"), "/mnt/jingles2/x.mp3");
  EXPECT_EQ(access->AdjustSingleFilenameBackward("/srv/jingles/x.mp3"), "/srv/jingles/x.mp3");  // overridden
  // The location in use is answered, here the override with a closing slash added; an unknown
  // storage gives an empty text.
  EXPECT_EQ(access->GetStorageLocation("2"), "/mnt/jingles/");
  EXPECT_EQ(access->GetStorageLocation("9"), "");

  auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
      fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
  item->SetFilename("/storages/1/files/Pop/Song.mp3");
  access->TranslateFilenamesForward(item);
  EXPECT_EQ(item->GetFilename(), fStorage + "Pop/Song.mp3");
  EXPECT_EQ(item->GetBackupFilename(), "/backup/music/Pop/Song.mp3");
  // Storage 1 has a backup location but no cache location, so only the backup name is filled.
  EXPECT_EQ(item->GetCacheFilename(), "");
  access->TranslateFilenamesBackwards(item);
  EXPECT_EQ(item->GetFilename(), "/storages/1/files/Pop/Song.mp3");
  // The backup name is derived from the reference, so the way back clears it instead of
  // translating it.
  EXPECT_EQ(item->GetBackupFilename(), "");
  item->SetFilename("/storages/2/files/Id 1.wav");
  access->TranslateFilenamesForward(item);
  EXPECT_EQ(item->GetCacheFilename(), "http://cache.example/j/Id 1.wav");

  // Deleting: only local files inside a registered storage.
  const std::string inside = fStorage + "del.mp3", outside = fInstance.GetRootFolder() + "keep.mp3";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the calls below.
  std::ofstream(inside) << "x";
  std::ofstream(outside) << "x";
  EXPECT_THROW(access->DeleteFile("http://host/a.mp3"), Exception);
  EXPECT_THROW(access->DeleteFile("dbserver:1:1:a.mp3"), Exception);
  EXPECT_THROW(access->DeleteFile(outside), Exception);
  // As text this path starts with the storage folder, but ".." leads out of it, so comparing the
  // beginning alone would not be enough to refuse it.
  EXPECT_THROW(access->DeleteFile(fStorage + "../keep.mp3"), Exception);
  EXPECT_TRUE(std::filesystem::exists(outside));
  access->DeleteFile(inside);
  EXPECT_FALSE(std::filesystem::exists(inside));
  TDateTime date = 0;
  // Reading a date is not bound to the storages: the file outside them has one, while the deleted
  // file answers false.
  EXPECT_TRUE(access->GetFileDate(outside, date));
  EXPECT_GT(date, 0);
  EXPECT_FALSE(access->GetFileDate(inside, date));

  TDBAccessConfig remote;
  // With this setting no local folder is used: the name becomes "dbserver:", the database ID, the
  // storage number and the path, with its slash turned into a backslash.
  remote.UseDBServerURLs = true;
  auto viaServer = Access(TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), remote);
  EXPECT_EQ(viaServer->AdjustSingleFilenameForward("/storages/1/files/Pop/Song.mp3"),
            "dbserver:" + viaServer->GetDatabaseID() + ":1:Pop\\Song.mp3");
}

// The reference's parts, as the pattern "^/storages/(\\S+)/files/(.*)$" gives them.
TEST(DBStorageReferenceText, SplitsAsTheReferencePatternDoes) {
  // The regular expression is the measure for the hand-written split. Its ID part is greedy but
  // stops at blanks: "/storages/1/files/a/files/b.mp3" gives "1/files/a" and "b.mp3", while
  // "/storages/1/files/a b/files/c.mp3" gives "1" and "a b/files/c.mp3". The dot matches no line
  // break, so the names with "\n" and "\r" are no references.
  const std::regex pattern("^/storages/(\\S+)/files/(.*)$");
  const std::string cases[] = {
      "/storages/1/files/Pop/Song.mp3",
      "/storages/12/files/",
      "/storages/1/files/a/files/b.mp3",  // the ID runs to the last "/files/"
      "/storages/1/files/a b/files/c.mp3",  // ... that no blank comes before
      "/storages/x y/files/a.mp3",
      "/storages//files/a.mp3",
      "/storages/files/a.mp3",
      "/storages/1/files",
      "/storages/1/files/line\nbreak.mp3",
      "/storages/1/files/a\r",
      "/storages/1\t/files/a.mp3",
      "/storages/abc/files/Ünï cödé.mp3",
      "/Storages/1/files/a.mp3",
      "storages/1/files/a.mp3",
      "/srv/music/a.mp3",
      "",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::smatch match;
    const bool expected = std::regex_match(c, match, pattern);
    // The marks show whether the split wrote both parts: for "/storages/12/files/" the path must
    // become empty, which an empty start value could not tell from an untouched one.
    std::string storage = "?", path = "?";
    ASSERT_EQ(SplitDBStorageReference(c, storage, path), expected);
    if (!expected) continue;
    EXPECT_EQ(storage, match[1].str());
    EXPECT_EQ(path, match[2].str());
  }
}

TEST_P(DBAccessRequests, ItemsTravelWithStorageReferencesAndComeBackLocal) {
  auto access = AdminAccess();
  auto file = NewFile(fStorage + "Rock/One.mp3", "One");
  file->SetExternalID("EXT-1");
  std::string id = access->AddPlaylistItem(file, "unsorted");
  EXPECT_EQ(file->GetFilename(), fStorage + "Rock/One.mp3");  // the caller's item is untouched
  // Read past the access layer, straight from the table, to see the stored form and not the
  // translated one.
  auto rows = fConnection->PrepareStatement("SELECT filename FROM items")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetString(1), "Rock/One.mp3");  // the storage's own path

  auto back = access->CreatePlaylistItem(id, false);
  EXPECT_EQ(back->AsFile()->GetFilename(), fStorage + "Rock/One.mp3");
  EXPECT_EQ(back->GetDatabase(), access->GetDatabaseUniqueID());
  EXPECT_EQ(access->LookupByExternalID("EXT-1")->GetDatabaseID(), id);
  EXPECT_EQ(access->ReverseLookup(fStorage + "Rock/One.mp3")->GetDatabaseID(), id);
  // A file name that is not found answers null, whereas an unknown external ID throws.
  EXPECT_EQ(access->ReverseLookup(fStorage + "Rock/Two.mp3"), nullptr);
  EXPECT_EQ(access->ReverseLookup("/elsewhere/One.mp3"), nullptr);
  EXPECT_THROW(access->LookupByExternalID("nope"), EDBBackendException);

  std::string second = access->AddPlaylistItem(NewFile(fStorage + "Two.mp3", "Two"), "unsorted");
  // The answer follows the order asked for: the unknown "999" is left out and the ID given twice
  // comes twice, so four IDs give three entries.
  auto data = access->GetPlaylistItemDataMulti({second, "999", id, second}, false);
  ASSERT_EQ(data->GetCount(), 3);
  EXPECT_EQ(data->GetItem(0)->AsObject()->FindString("DatabaseID", ""), second);
  EXPECT_EQ(data->GetItem(1)->AsObject()->FindString("DatabaseID", ""), id);
  EXPECT_EQ(data->GetItem(2)->AsObject()->FindString("DatabaseID", ""), second);
  EXPECT_EQ(access->GetPlaylistItemDataMulti({}, false)->GetCount(), 0);

  // Deleting answers the local name of the item's file, so the caller learns which file belonged
  // to it; the ID is then unknown.
  EXPECT_EQ(access->DeletePlaylistItem(id), fStorage + "Rock/One.mp3");
  EXPECT_THROW(access->CreatePlaylistItem(id, false), EDBBackendException);
}

TEST_P(DBAccessRequests, StoredFileNamesNeedANumberedStorageAndOneLine) {
  auto access = AdminAccess();
  struct TCase {
    std::string Filename;
    bool Stored;
    std::string Path;  // the row's file name
  };
  // Storing takes the number right after "/storages/", so the first row is storage 1 with
  // "a/files/b.mp3", although the forward translation above leaves the same reference as it is.
  const TCase cases[] = {
      {"/storages/1/files/a/files/b.mp3", true, "a/files/b.mp3"},
      {"/storages/1/files/Ünï.mp3", true, "Ünï.mp3"},
      {"/storages/x/files/a.mp3", false, ""},
      {"/storages//files/a.mp3", false, ""},
      {"/storages/1/files/two\nlines.mp3", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filename);
    auto item = NewFile(c.Filename, "T");
    if (!c.Stored) {
      EXPECT_THROW(access->AddPlaylistItem(item, "unsorted"), std::exception);
      continue;
    }
    std::string id = access->AddPlaylistItem(item, "unsorted");
    // The ID is the row's idx as text, so it goes back to a number for the query.
    auto row = fConnection->PrepareStatement("SELECT storage, filename FROM items WHERE idx=:idx");
    row->SetIntByName("idx", std::stoi(id));
    auto rows = row->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->First());
    EXPECT_EQ(rows->GetInt(1), 1);
    EXPECT_EQ(rows->GetString(2), c.Path);
  }
}

TEST_P(DBAccessRequests, HourPlaylistsKeepTheirLibraryItemsAndDetectConcurrentEdits) {
  auto access = AdminAccess();
  std::string id = access->AddPlaylistItem(NewFile(fStorage + "Rock/One.mp3", "One"), "unsorted");
  auto playlist = fInstance.GetFactory().CreatePlaylist();
  playlist->Add(access->CreatePlaylistItem(id, false));
  // An item that claims to belong to another database; its ID 77 means nothing in this one.
  auto foreign = NewFile("/elsewhere/two.mp3", "Two");
  foreign->SetDatabase("SkarvelDB:other");
  foreign->SetDatabaseID("77");
  playlist->Add(foreign);
  TDateTime slot = 0;
  // The slot lies at 10:25 on purpose: the playlist belongs to the whole hour, and its base time
  // is expected at 10:00 below.
  ASSERT_TRUE(TryEncodeDateTime({2024, 5, 6, 10, 25, 0, 0}, slot));

  TDBPlaylistVersionInfo first;
  // The version info goes in and out: it starts empty for a first save and holds the stored
  // version afterwards.
  access->SavePlaylistEx("1", slot, 0, playlist, first, false);
  EXPECT_FALSE(first.Version.empty());
  EXPECT_EQ(foreign->GetDatabaseID(), "77");  // the caller's items keep theirs

  TDBPlaylistVersionInfo read;
  auto loaded = access->GetPlaylist(slot, "1", 0, read);
  EXPECT_EQ(read.Version, first.Version);
  ASSERT_EQ(loaded->GetCount(), 2);
  auto item0 = std::dynamic_pointer_cast<IPlaylistItem>(loaded->GetItem(0));
  auto item1 = std::dynamic_pointer_cast<IPlaylistItem>(loaded->GetItem(1));
  EXPECT_EQ(item0->GetDatabase(), access->GetDatabaseUniqueID());
  EXPECT_EQ(item0->AsFile()->GetFilename(), fStorage + "Rock/One.mp3");
  // The foreign item is kept in the playlist but loses its link, so its ID cannot be taken for one
  // of this database.
  EXPECT_EQ(item1->GetDatabaseID(), "");
  EXPECT_EQ(item1->GetDatabase(), "");
  TDateTime hour = 0;
  ASSERT_TRUE(TryEncodeDateTime({2024, 5, 6, 10, 0, 0, 0}, hour));
  EXPECT_EQ(loaded->GetBaseTime(), hour);

  // Another editor saves meanwhile: the stale version is refused, untouched.
  TDBPlaylistVersionInfo other = read;
  // Saving moves the copy "other" on to the new version, while "read" stays at the one before and
  // gives the stale copy below.
  access->SavePlaylistEx("1", slot, 0, loaded, other, false);
  TDBPlaylistVersionInfo stale = read;
  // Caught by hand, because EXPECT_THROW would check the type but not the code 409.
  try {
    access->SavePlaylistEx("1", slot, 0, loaded, stale, false);
    ADD_FAILURE() << "saved over another version";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.GetCode(), 409);
  }
  EXPECT_EQ(stale.Version, read.Version);
  // This call takes no version, so it replaces the playlist whatever was saved before, and the
  // hour still gets a new version.
  access->SavePlaylist("1", slot, 0, loaded);
  EXPECT_NE(access->GetPlaylistVersionInfo("1", slot, 0).Version, other.Version);

  access->SavePlaylistAttributes("1", slot, {{"Show", "Morning"}});
  EXPECT_EQ(access->GetPlaylistAttributes("1", slot), (std::map<std::string, std::string>{{"Show", "Morning"}}));
  // Attributes belong to one station's hour: the same slot of station 2 has none.
  EXPECT_EQ(access->GetPlaylistAttributes("2", slot).size(), 0u);
}

TEST_P(DBAccessRequests, ConfigurationCacheReadsStationsStoragesAndSettings) {
  // Nine more storages make ten, so that numeric order can be told from text order, which would
  // put "10" right after "1".
  for (int i = 0; i < 9; ++i) Run("INSERT INTO storages (name, defaultLocation) VALUES ('S', '/s')");
  WriteDBConfigValue(fConnection, "FirstDayOfWeek", "9");
  auto access = AdminAccess();
  std::string order;
  for (const auto& s : access->GetStorages()) order += s.ID + " ";
  EXPECT_EQ(order, "1 2 3 4 5 6 7 8 9 10 ");
  ASSERT_EQ(access->GetStations().size(), 2u);
  EXPECT_EQ(access->GetStations()[1].Name, "Second");
  // The stored 9 is beyond the seven days and is cut to 7; counting round the week would give 2.
  EXPECT_EQ(access->GetFirstDayOfWeek(), 7);
  EXPECT_FALSE(access->GetDatabaseID().empty());
  EXPECT_EQ(access->GetDatabaseUniqueID(), "SkarvelDB:" + access->GetDatabaseID());
  EXPECT_EQ(access->GetSubPlaylists().front().TargetDuration, 3600);
  EXPECT_EQ(access->GetDBPermissions()->UserLevel, dbulAdmin);
  EXPECT_TRUE(access->IsAdminPasswordChangeRequired());
  // For a key that was never set the expected answer is the empty text, not the default passed in.
  EXPECT_EQ(access->GetConfigValue("Nothing", "dflt"), "");
  access->SetConfigValue("Nothing", "now");
  // The first read must not stick: a value set through the same access is there at the next read.
  EXPECT_EQ(access->GetConfigValue("Nothing", "dflt"), "now");
}

}  // namespace
}  // namespace skarvel
