// The database server slot over real HTTP with curl: login and token, the
// version gate, forwarding to the database, and the storage files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "DBServerTestSupport.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/DBServer/DBServerModule.h"
#include "modules/DBServer/DBServerUser.h"

namespace skarvel {
namespace {

// Sends real HTTP requests to a database server slot and checks status, reason, headers, body and
// the files left on disk. The base fixture brings up the slot for one database engine, and SetUp
// adds users that differ in level and permissions, so a refusal can be traced to what a user
// lacks. Requests go out through Curl with explicit credentials, or through As for a named user.
// Some tests stop the slot or change its limits, and have to read the bound port again after a
// restart. A separate factory test at the end covers how the slot and user classes are registered
// and created.
class DBServerRequests : public DBServerOnEngine {
protected:
  void SetUp() override {
    DBServerOnEngine::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function. Without this
    // check the users would be added to a server that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    AddUser("manager", "pw",
            R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})");
    // Same level as manager but without GeneralPermissions, so a refusal that hits only this one
    // of the two comes from the permission, not the level.
    AddUser("nodelete", "pw", R"({"UserLevel":"Manager","LibraryPermissions":"All"})");
    AddUser("vtdj", "pw", R"({"UserLevel":"VTDJ","LibraryPermissions":"All"})");
    AddUser("reader", "pw", "");
  }

  // Logs in through the password grant and returns the access token. It relies on every user of
  // the fixture having the password "pw"; a failed login is reported here, at its cause.
  std::string Token(const std::string& iUser) {
    TCurlAnswer answer = Curl({"-X", "POST", "-d", "grant_type=password&username=" + iUser + "&password=pw",
                               URL("/auth/token")});
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    auto json = JSONToPersistentStorage(answer.Body)->AsObject();
    EXPECT_EQ(json->FindString("token_type", ""), "bearer");
    EXPECT_FALSE(json->FindString("refresh_token", "").empty());
    return json->FindString("access_token", "");
  }
};

struct TDBServerCase {
  const char* Name;
  std::vector<std::string> Arguments;  // before the URL
  const char* Path;
  int Status;
  // Compared with the whole reason phrase of the status line; nullptr leaves it unchecked.
  const char* Reason;
  const char* Body;  // expected inside the body; nullptr: not checked
};

TEST_P(DBServerRequests, AnswersTheTableOfRequests) {
  // Missing credentials and the admin login get 401, while a wrong password and an unknown user
  // get the same 403, so the answer does not tell which of the two was wrong. The version gate
  // needs a version followed by a slash: "/api/v2/items" is a 400 for its version, but "/api/v1"
  // alone is a plain 404.
  const TDBServerCase cases[] = {
      {"no credentials", {}, "/api/v1/capabilities", 401, nullptr, nullptr},
      {"admin even with its password", {"-u", "admin:qovet"}, "/api/v1/capabilities", 401, nullptr, nullptr},
      {"wrong password", {"-u", "reader:bad"}, "/api/v1/capabilities", 403, "Access denied", nullptr},
      {"unknown user", {"-u", "nobody:pw"}, "/api/v1/capabilities", 403, "Access denied", nullptr},
      {"capabilities", {"-u", "reader:pw"}, "/api/v1/capabilities", 200, nullptr, "\"PlaylistAttributes\""},
      {"permissions", {"-u", "vtdj:pw"}, "/api/v1/permissions", 200, nullptr, "\"VTDJ\""},
      {"post on capabilities", {"-u", "reader:pw", "-X", "POST"}, "/api/v1/capabilities", 400, "Invalid method",
       nullptr},
      {"no slash after the version", {"-u", "reader:pw"}, "/api/v1", 404, "Not found", nullptr},
      {"outside the API", {"-u", "reader:pw"}, "/items", 404, "Not found", nullptr},
      {"other version", {"-u", "reader:pw"}, "/api/v2/items", 400, "Invalid API Version",
       "Invalid API Version 2, supported by this server: 1 to 1"},
      {"token route by GET", {"-u", "reader:pw"}, "/auth/token", 404, "Not found", nullptr},
      {"old client", {"-u", "reader:pw", "-A", "Skarvel/0.92 (Linux)"}, "/api/v1/capabilities", 400,
       "Incompatible API", nullptr},
      {"current client", {"-u", "reader:pw", "-A", "Skarvel/1.0"}, "/api/v1/capabilities", 200, nullptr, nullptr},
      {"forwarded", {"-u", "reader:pw"}, "/api/v1/stations", 200, nullptr, "\"Second\""},
      {"forwarded unknown route", {"-u", "reader:pw"}, "/api/v1/nothing/here", 404, nullptr, nullptr},
      {"admin password by other case", {"-u", "manager:pw"}, "/api/v1/config/ADMINPASSWORD", 403, "Access denied",
       nullptr},
  };
  for (const TDBServerCase& c : cases) {
    // The table is const, so each request works on a copy, with the URL added as the last
    // argument.
    std::vector<std::string> arguments = c.Arguments;
    arguments.push_back(URL(c.Path));
    TCurlAnswer answer = Curl(arguments);
    EXPECT_EQ(answer.Status, c.Status) << c.Name << ": " << answer.Body;
    if (c.Reason) {
      EXPECT_EQ(answer.Reason, c.Reason) << c.Name;
    }
    if (c.Body) {
      EXPECT_NE(answer.Body.find(c.Body), std::string::npos) << c.Name << ": " << answer.Body;
    }
    // Each 401 must carry the challenge that tells a client to ask for a login; the realm ends in
    // the database's ID.
    if (c.Status == 401) {
      EXPECT_EQ(answer.Header("www-authenticate"), "Basic realm=\"SkarvelDB TESTDB\"") << c.Name;
    }
    EXPECT_EQ(answer.Header("content-encoding"), "") << c.Name;
  }
}

TEST_P(DBServerRequests, AnswersCarryTheirCharacterSetInTheContentType) {
  TCurlAnswer answer = As("reader", {URL("/api/v1/stations")});
  ASSERT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  EXPECT_EQ(answer.Header("content-encoding"), "");
}

TEST_P(DBServerRequests, TokenLoginAndItsRefusals) {
  std::string token = Token("vtdj");
  ASSERT_FALSE(token.empty());
  TCurlAnswer answer = Curl({"-H", "Authorization: Bearer " + token, URL("/api/v1/permissions")});
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find("\"VTDJ\""), std::string::npos) << answer.Body;

  // A token the server does not know is refused like a wrong password, with 403, and not like
  // missing credentials, with 401.
  EXPECT_EQ(Curl({"-H", "Authorization: Bearer not-a-token", URL("/api/v1/permissions")}).Status, 403);
  TCurlAnswer grant = Curl({"-X", "POST", "-d", "grant_type=refresh_token&refresh_token=x", URL("/auth/token")});
  EXPECT_EQ(grant.Status, 400);
  EXPECT_EQ(grant.Reason, "Invalid grant_type");
  // The second login is admin with its own password. The token route refuses it too, but with 403
  // where Basic login answers 401.
  for (const char* login : {"username=vtdj&password=bad", "username=admin&password=qovet"}) {
    TCurlAnswer refused = Curl({"-X", "POST", "-d", std::string("grant_type=password&") + login, URL("/auth/token")});
    EXPECT_EQ(refused.Status, 403) << login;
    EXPECT_EQ(refused.Reason, "Access denied") << login;
  }
}

TEST_P(DBServerRequests, ForwardingTakesTheStationAndTheUploadDocument) {
  // The station parameter picks the station and is not passed on; a JSON body is the upload document.
  TCurlAnswer created = As("manager", {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                       R"({"MasterPlaylistTargetDuration":"1800"})", URL("/api/v1/config")});
  // The manager user holds all general and library permissions, and still the level is not enough
  // to write here.
  EXPECT_EQ(created.Status, 403) << "only administrators write the configuration: " << created.Body;
  // The second way to send the upload document: a form field named $doc. Curl encodes only what
  // follows the first equals sign, so the field name arrives unchanged.
  TCurlAnswer folders = As("manager", {"-X", "POST", "--data-urlencode", R"($doc={"Name":"Jingles"})",
                                       URL("/api/v1/folders?station=2")});
  EXPECT_EQ(folders.Status, 200) << folders.Body;
  TCurlAnswer list = As("manager", {URL("/api/v1/folders?station=2")});
  EXPECT_EQ(list.Status, 200);
  EXPECT_NE(list.Body.find("Jingles"), std::string::npos) << list.Body;
}

TEST_P(DBServerRequests, DownloadsWholeFilesRangesAndTimeStamps) {
  // Each byte's digit is its own offset, so the expected range bodies can be read off directly.
  // The space and the subfolder test URL decoding and, further down, that only the last path
  // element is offered as the file name.
  WriteFile("a/b c.mp3", "0123456789");
  const std::string file = URL("/api/v1/storages/1/files/a/b%20c.mp3");
  TCurlAnswer whole = As("reader", {file});
  EXPECT_EQ(whole.Status, 200);
  EXPECT_EQ(whole.Body, "0123456789");
  EXPECT_EQ(whole.Header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.Header("content-disposition"), "attachment; filename=\"b c.mp3\"");

  TCurlAnswer range = As("reader", {"-H", "Range: bytes=2-5", file});
  // Both ends are inclusive: 2-5 gives four bytes, and the part after the slash is the size of the
  // whole file.
  EXPECT_EQ(range.Status, 206);
  EXPECT_EQ(range.Body, "2345");
  EXPECT_EQ(range.Header("content-range"), "bytes 2-5/10");
  // A suffix range counts from the end: the last 3 of 10 bytes are offsets 7 to 9.
  TCurlAnswer tail = As("reader", {"-H", "Range: bytes=-3", file});
  EXPECT_EQ(tail.Status, 206);
  EXPECT_EQ(tail.Body, "789");
  // Several ranges in one request are refused as a whole; the server does not fall back to the
  // first range or the full file.
  EXPECT_EQ(As("reader", {"-H", "Range: bytes=0-1,4-5", file}).Status, 416);
  // Offset 10 is one past the last byte, 9, so nothing can be sent. The star stands in for the
  // range, and the 10 still tells the client the real size.
  TCurlAnswer beyond = As("reader", {"-H", "Range: bytes=10-", file});
  EXPECT_EQ(beyond.Status, 416);
  EXPECT_EQ(beyond.Header("content-range"), "bytes */10");

  TCurlAnswer date = As("reader", {file + "?date"});
  EXPECT_EQ(date.Status, 200);
  EXPECT_EQ(date.Header("content-type"), "application/json; charset=UTF-8");
  // The body is a JSON string, so its quotes are part of the match. The time has whole seconds and
  // no zone suffix.
  EXPECT_TRUE(std::regex_match(date.Body, std::regex(R"re("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")re"))) << date.Body;
  // Only the bare parameter asks for the time stamp; given a value, it is ignored and the file
  // itself is sent.
  EXPECT_EQ(As("reader", {file + "?date=1"}).Body, "0123456789");
  // Without transcoding every quality is the file itself.
  EXPECT_EQ(As("reader", {file + "?quality=HIGH"}).Body, "0123456789");
}

TEST_P(DBServerRequests, StoragePathsStayInsideTheirStorage) {
  WriteFile("a/c.mp3", "inside");
  // A sibling folder needs its own case: a check that compares path prefixes without the closing
  // slash would take /r/storage2 for a part of /r/storage.
  std::filesystem::create_directories(fInstance.GetRootFolder() + "storage2");
  std::ofstream(fInstance.GetRootFolder() + "storage2/secret.mp3") << "outside";
  std::ofstream(fInstance.GetRootFolder() + "secret.mp3") << "outside";
  // The server's reason phrase quotes the path after normalisation, so the expected text has to be
  // normalised as well.
  const std::string outside = std::filesystem::path(fInstance.GetRootFolder() + "secret.mp3").lexically_normal();
  const std::string sibling = std::filesystem::path(fInstance.GetRootFolder() + "storage2/secret.mp3").lexically_normal();
  // The first row shows that dot segments are allowed as long as the result stays inside:
  // a/./x/../c.mp3 becomes a/c.mp3, although no folder x exists. The escaped dots in %2E%2E must
  // give the same refusal as plain ones.
  struct TPathCase {
    const char* Path;
    int Status;
    std::string Reason;
    const char* Body;
  } cases[] = {
      {"/api/v1/storages/1/files/a/./x/../c.mp3", 200, "", "inside"},
      {"/api/v1/storages/1/files/../secret.mp3", 400, "Invalid filename: " + outside, nullptr},
      {"/api/v1/storages/1/files/%2E%2E/secret.mp3", 400, "Invalid filename: " + outside, nullptr},
      {"/api/v1/storages/1/files/../storage2/secret.mp3", 400, "Invalid filename: " + sibling, nullptr},
      {"/api/v1/storages/1/files/", 400, "Invalid filename: " + std::string(std::filesystem::path(fStorage).lexically_normal().parent_path()), nullptr},
      {"/api/v1/storages/9/files/a/c.mp3", 400, "Invalid storage", nullptr},
      {"/api/v1/storages/1/files/a/missing.mp3", 404, "File not found", nullptr},
  };
  for (const TPathCase& c : cases) {
    // Without --path-as-is curl would resolve the dot segments itself, and the server would never
    // see these paths.
    TCurlAnswer answer = As("manager", {"--path-as-is", URL(c.Path)});
    EXPECT_EQ(answer.Status, c.Status) << c.Path << ": " << answer.Body;
    if (!c.Reason.empty()) {
      EXPECT_EQ(answer.Reason, c.Reason) << c.Path;
    }
    if (c.Body) {
      EXPECT_EQ(answer.Body, c.Body) << c.Path;
    }
    // Both files beyond the storage contain this word, so finding it would mean that one of them
    // had been sent.
    EXPECT_EQ(answer.Body.find("outside"), std::string::npos) << c.Path;
    // The manager may delete files, so a refusal here comes from the path and not from missing
    // rights.
    answer = As("manager", {"--path-as-is", "-X", "DELETE", URL(c.Path)});
    // The first row's DELETE names a valid file; its status is not compared here, as deletion has
    // its own test.
    if (c.Status != 200) {
      EXPECT_EQ(answer.Status, c.Status) << "DELETE " << c.Path;
    }
  }
  // The status codes alone do not prove that nothing was removed, so the disk is checked after all
  // the DELETE requests.
  EXPECT_TRUE(std::filesystem::exists(fInstance.GetRootFolder() + "secret.mp3"));
  EXPECT_TRUE(std::filesystem::exists(fInstance.GetRootFolder() + "storage2/secret.mp3"));
}

TEST_P(DBServerRequests, DeletionNeedsManagerAndTheDeletePermission) {
  WriteFile("gone.mp3", "x");
  const std::string file = URL("/api/v1/storages/1/files/gone.mp3");
  // The vtdj user has too low a level; nodelete has the level but not the permission. Both
  // conditions have to hold.
  for (const char* user : {"vtdj", "nodelete"}) {
    TCurlAnswer refused = As(user, {"-X", "DELETE", file});
    EXPECT_EQ(refused.Status, 403) << user << ": " << refused.Body;
  }
  EXPECT_TRUE(std::filesystem::exists(fStorage + "gone.mp3"));
  TCurlAnswer deleted = As("manager", {"-X", "DELETE", file});
  EXPECT_EQ(deleted.Status, 200);
  EXPECT_EQ(deleted.Body, "\"OK\"");
  EXPECT_FALSE(std::filesystem::exists(fStorage + "gone.mp3"));
  // Deleting is not silently repeatable: once the file is gone, the same request gives 404.
  EXPECT_EQ(As("manager", {"-X", "DELETE", file}).Status, 404);
}

TEST_P(DBServerRequests, UploadsStoreTheFileAndItsItem) {
  std::string source = fFolder + "/take one.mp3";
  // The length is given because the data holds null bytes: 3 for ID3, 2 nulls and 6 for the word
  // make 11. Without it the string would end after ID3.
  std::ofstream(source, std::ios::binary) << std::string("ID3\0\0upload", 11);
  const std::string upload = URL("/api/v1/storages/1/files");
  // No "filename" part is sent, so the stored name comes from the file part itself, where curl
  // puts the source's name without its folder.
  TCurlAnswer stored = As("vtdj", {"-F", "file=@" + source, "-F", R"(item={"Title":"Take One"})", upload});
  ASSERT_EQ(stored.Status, 200) << stored.Body;
  auto item = JSONToPersistentStorage(stored.Body)->AsObject();
  // The item refers to the file by its path in the API, not by its place on disk, and the space is
  // not escaped.
  EXPECT_EQ(item->FindString("Filename", ""), "/storages/1/files/take one.mp3") << stored.Body;
  EXPECT_NE(stored.Body.find("Take One"), std::string::npos) << stored.Body;
  std::ifstream in(fStorage + "take one.mp3", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("ID3\0\0upload", 11));

  // The "filename" part names the stored file; an unknown policy renames.
  TCurlAnswer renamed = As("vtdj", {"-F", "file=@" + source, "-F", "filename=sub/new.mp3", "-F",
                                    "overwritePolicy=whatever", upload});
  EXPECT_EQ(renamed.Status, 200) << renamed.Body;
  // Nothing in the test creates the folder "sub", so the upload has to do it.
  EXPECT_TRUE(std::filesystem::exists(fStorage + "sub/new.mp3"));
  TCurlAnswer again = As("vtdj", {"-F", "file=@" + source, "-F", "filename=sub/new.mp3", upload});
  EXPECT_EQ(again.Status, 200) << again.Body;
  // The name is taken by the upload before, so a number goes in front of the extension and the
  // first file stays. No policy at all behaves like the unknown one above.
  EXPECT_TRUE(std::filesystem::exists(fStorage + "sub/new (1).mp3"));

  struct TRefusal {
    const char* User;
    std::vector<std::string> Arguments;
    int Status;
    const char* Reason;
  } refusals[] = {
      {"reader", {"-F", "file=@" + source}, 403, nullptr},
      {"vtdj", {"-X", "POST"}, 400, "Form data missing"},
      {"vtdj", {"-F", "folder=x"}, 400, "No file data found"},
      {"vtdj", {"-F", "file=@" + source, "-F", "filename=../../escape.mp3"}, 500, nullptr},
  };
  for (const TRefusal& r : refusals) {
    std::vector<std::string> arguments = r.Arguments;
    arguments.push_back(upload);
    TCurlAnswer answer = As(r.User, arguments);
    EXPECT_EQ(answer.Status, r.Status) << r.User << ": " << answer.Body;
    if (r.Reason) {
      EXPECT_EQ(answer.Reason, r.Reason);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(fInstance.GetRootFolder() + "escape.mp3"));
}

TEST_P(DBServerRequests, LogHoldsStartAccessLinesAndErrors) {
  As("reader", {URL("/api/v1/capabilities")});
  // Stopping first puts the closing line into the log before it is copied.
  fSlot->SetActive(false);
  std::vector<std::string> log = fSlot->GetLog();
  // Start, request and stop give at least three lines; a shorter log must end the test here,
  // before log[1] is read.
  ASSERT_GE(log.size(), 3u);
  // The log names the configured port. Here that is 0, which lets the system choose, so it differs
  // from the port the requests used.
  EXPECT_EQ(log.front(), "HTTP Server started on port 0");
  EXPECT_NE(log[1].find("\"GET /api/v1/capabilities HTTP/1.1\" 200"), std::string::npos) << log[1];
  EXPECT_EQ(log.back(), "Server on port 0 stopped");
}

// Strangers who open connections and send nothing do not fill the server: at
// its bound, in total or from one address, the connection that waited longest
// (from that address) gives way to a new one, whose request is answered.
TEST_P(DBServerRequests, AtItsConnectionBoundsTheLongestIdleConnectionGivesWay) {
  struct TIdle {
    std::string Source;  // the address it comes from
    bool Ended;          // to make room for the request (which comes from 127.0.0.1)
  };
  struct TCase {
    const char* Name;
    int Total, PerPeer;
    std::vector<TIdle> Idle;  // opened in this order
  };
  const TCase cases[] = {
      {"in total", 2, 64, {{"127.0.0.2", true}, {"127.0.0.3", false}}},
      {"per peer", 256, 2, {{"127.0.0.2", false}, {"127.0.0.1", true}, {"127.0.0.1", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The bounds are set while the server is stopped, and the restart gives each case a server
    // without connections from the case before. The port may change, so it is read again
    // afterwards.
    fSlot->SetActive(false);
    fSlot->SetMaxConnections(c.Total);
    fSlot->SetMaxConnectionsPerPeer(c.PerPeer);
    fSlot->SetActive(true);
    const int port = fSlot->GetBoundPort();
    ASSERT_GT(port, 0);
    // The sockets have to stay open until the checks below; one closed on the client's side would
    // free its place and nothing would need to give way.
    std::vector<std::unique_ptr<testnet::TTestSocket>> idle;
    for (const auto& i : c.Idle) idle.push_back(std::make_unique<testnet::TTestSocket>(port, "127.0.0.1", i.Source));
    // The source address is fixed because it decides which peer's count the request adds to.
    EXPECT_EQ(As("reader", {"--interface", "127.0.0.1", URL("/api/v1/capabilities")}).Status, 200);
    for (size_t i = 0; i < idle.size(); ++i) {
      SCOPED_TRACE("idle connection " + std::to_string(i + 1) + " from " + c.Idle[i].Source);
      // A connection that must end gets up to 3 seconds to show it. The others are only looked at
      // once, which is enough because the request has already been answered.
      EXPECT_EQ(idle[i]->WaitForEnd(c.Idle[i].Ended ? 3000 : 0), c.Idle[i].Ended);
    }
  }
}

// Runs each of these tests once per database engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, DBServerRequests, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// The module enters the user and slot classes into the factory; the run
// mode and windows get their slot from it.
TEST(DBServerFactory, TheModuleRegistersTheUserAndSlotClasses) {
  TDBAccessTestInstance instance;
  auto database = CreateInstanceObject<TDBServerTestConnection>(instance);
  database->SetDatabaseID("FACTORY");
  IFactory& factory = instance.GetFactory();
  // Checked before the module's InitializeClasses, as the error can only be seen while the factory
  // holds no slot class.
  EXPECT_THROW(CreateDBServerSlot(instance, database), EAssertionFailed) << "nothing registered yet";
  auto module = MakeModuleClass<TDBServerModule>().Create(instance);
  module->InitializeClasses();

  auto user = std::dynamic_pointer_cast<IDBServerUser>(factory.CreateObject(IDBServerUser::IID, 0));
  ASSERT_TRUE(user);
  EXPECT_TRUE(std::dynamic_pointer_cast<TDBServerUser>(user));
  EXPECT_EQ(factory.GetClasses(IDBServerUser::IID).at(0)->GetClassID(), "DBServerUser");
  user->SetLogin("dj");
  // The iteration count is set through the concrete class, and before the password, so that it is
  // in place when SetPassword runs.
  std::dynamic_pointer_cast<TDBServerUser>(user)->SetPasswordIterations(1000);
  user->SetPassword("pw");
  EXPECT_TRUE(user->Authenticate("dj", "pw"));
  EXPECT_FALSE(user->Authenticate("dj", "other"));

  ASSERT_EQ(factory.GetClasses(IDBServerSlot::IID).size(), 1u);
  EXPECT_EQ(factory.GetClasses(IDBServerSlot::IID)[0]->GetClassID(), "DBServerSlot");
  // A slot serves a database: the plain creation has none to give it.
  EXPECT_THROW(factory.CreateObject(IDBServerSlot::IID, 0), EAssertionFailed);
  std::shared_ptr<IDBServerSlot> slot = CreateDBServerSlot(instance, database);
  ASSERT_TRUE(std::dynamic_pointer_cast<TDBServerSlot>(slot));
  // Compares pointers: the slot serves the very object it was given, not a copy.
  EXPECT_EQ(slot->GetDatabase(), database);
  EXPECT_EQ(slot->GetPort(), DBSERVER_DEFAULT_PORT);
  EXPECT_EQ(slot->GetCaption(), "DBServer FACTORY");
  // The slot class is registered by now, so this refusal is due to the null database alone.
  EXPECT_THROW(CreateDBServerSlot(instance, nullptr), EAssertionFailed);
}

}  // namespace
}  // namespace skarvel
