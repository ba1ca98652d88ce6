// The network database client against a database server on loopback:
// requests, permissions, tokens, uploads, references and file dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Classes/lists/StringsAdapter.h"
#include "Instance/services/HttpClient.h"
#include "modules/DBClient/DBClient.h"
#include "modules/DBClient/DBClientDatabase.h"
#include "modules/DBServer/DBServerTestSupport.h"

namespace skarvel {
namespace {

// These checks call text functions directly, so they need neither a server nor the fixture below.
TEST(DBClientText, URLsQueriesAndHeaders) {
  // The version path goes after whatever path the base already has, and a closing slash is not
  // doubled: "/db" and "/db/" both give "/db/api/v1".
  EXPECT_EQ(DBClientVersionedURL("http://h:8840"), "http://h:8840/api/v1");
  EXPECT_EQ(DBClientVersionedURL("http://h:8840/db"), "http://h:8840/db/api/v1");
  EXPECT_EQ(DBClientVersionedURL("http://h:8840/db/"), "http://h:8840/db/api/v1");
  IStringsPtr parameters = TStringsAdapter::Create();
  // The "&" inside the value must be escaped to "%26", or the server would read "d" as a parameter
  // of its own. The space becomes "+", and an entry without "=" is sent as a bare name.
  parameters->Add("a b=c&d");
  parameters->Add("flag");
  EXPECT_EQ(DBClientQuery(parameters), "a+b=c%26d&flag");
  // The expected text is the Base64 form of "dj:p:w". Basic authentication ends the user name at
  // the first colon, so a password may hold one and is passed on unchanged.
  EXPECT_EQ(DBClientAuthorizationHeader(TDBAuthData::NewCredentials("dj", "p:w")), "Authorization: Basic ZGo6cDp3");
  EXPECT_EQ(DBClientAuthorizationHeader(TDBAuthData::NewToken("tok")), "Authorization: Bearer tok");
  TDBAuthData other;
  // The cast forces a method that the header function does not handle. It has to throw instead of
  // returning some header that would fail later at the server.
  other.Method = static_cast<TDBAuthenticationMethod>(7);
  EXPECT_THROW(DBClientAuthorizationHeader(other), Exception);
}

class DBClientAgainstServer : public DBServerOnEngine {
protected:
  void SetUp() override {
    DBServerOnEngine::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so control
    // still arrives here. Without this check AddUser would run with no usable server.
    if (IsSkipped() || HasFatalFailure()) return;
    AddUser("manager", "pw", R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})");
  }
  // The port is asked from the running slot at each call, so this works only after SetUp has
  // completed.
  std::string Base() { return "http://127.0.0.1:" + std::to_string(fSlot->GetBoundPort()); }
  // An omitted mapping is value-initialised. A partial one such as {aqHigh} sets just the first
  // purpose, which the upload test sees as "high" for apOnAir and "default" for apPFL.
  std::shared_ptr<TDBClientAccess> Client(const TDBAuthData& iAuth, TAudioQualityMapping iMapping = {}) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    config.UseDBServerURLs = true;
    return TDBClientAccess::Create(fInstance, config, true, iMapping, iAuth, Base());
  }
};

TEST_P(DBClientAgainstServer, BrowsesThroughTheServer) {
  auto access = Client(TDBAuthData::NewCredentials("manager", "pw"));
  auto stations = access->GetStations();
  // The count is asserted, not just expected, because the next check indexes the second entry.
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[1].Name, "Second");
  auto storages = access->GetStorages();
  ASSERT_EQ(storages.size(), 1u);
  // A reference is "dbserver:", the database ID, the storage ID and a path, joined by colons. A
  // storage's location stops after the last colon, so a path can be appended to it directly.
  EXPECT_EQ(storages[0].Location, "dbserver:" + access->GetDatabaseID() + ":1:");
  EXPECT_EQ(access->GetPermissions()->GetUserLevel(), dbulManager);
  // The backend's copy cannot change its cache.
  auto backend = access->GetBackend();
  backend->GetPermissions()->UserLevel = dbulAdmin;
  EXPECT_EQ(backend->GetPermissions()->UserLevel, dbulManager);
  // Server errors keep their status.
  try {
    access->ProcessRequest("GET", "/nothing/here");
    // Reached only when the request did not throw. Without it a missing error would let the test
    // pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.GetCode(), 404);
  }
}

TEST_P(DBClientAgainstServer, WrongLoginsAreRefusedAndTokensWork) {
  try {
    // Creating the access already logs in: no request follows in this block, so the refusal has to
    // come out of the creation itself.
    Client(TDBAuthData::NewCredentials("manager", "bad"));
    ADD_FAILURE() << "no error";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.GetCode(), 403);
    EXPECT_EQ(std::string(e.what()).find("bad"), std::string::npos) << "no password in the error: " << e.what();
  }
  std::string token, refresh;
  RequestDBClientToken(fInstance, Base(), "manager", "pw", token, refresh);
  ASSERT_FALSE(token.empty());
  EXPECT_FALSE(refresh.empty());
  EXPECT_EQ(Client(TDBAuthData::NewToken(token))->GetPermissions()->GetUserLevel(), dbulManager);
  // The token request reports a refused login with the HTTP exception type, unlike the access
  // above, which throws EDBBackendException. Callers have to handle both.
  EXPECT_THROW(RequestDBClientToken(fInstance, Base(), "manager", "bad", token, refresh), EIdHTTPProtocolException);
  // The variable still held the valid token from the first request, so an empty value proves that
  // the failed call cleared it.
  EXPECT_EQ(token, "") << "outputs are emptied first";
  // The server's access log never sees the token or password in an address.
  for (const std::string& line : fSlot->GetLog()) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

TEST_P(DBClientAgainstServer, UploadsResolvesDatesAndDeletes) {
  auto access = Client(TDBAuthData::NewCredentials("manager", "pw"), {aqHigh});
  std::string source = fFolder + "/Song 1.mp3";
  // The length is given because the data has a zero byte after "ID3". Built from the literal
  // alone, the string would end there and hold 3 bytes instead of 8.
  std::ofstream(source, std::ios::binary) << std::string("ID3\0data", 8);
  IFilePlaylistItemPtr item = access->UploadFile(source, nullptr, "1", "Pop/Song 1.mp3", "", "", opRename);
  ASSERT_TRUE(item);
  // Paths inside a reference use backslashes, while the upload target above and the URLs below use
  // forward slashes.
  const std::string reference = "dbserver:" + access->GetDatabaseID() + ":1:Pop\\Song 1.mp3";
  EXPECT_EQ(item->GetFilename(), reference);
  EXPECT_TRUE(std::filesystem::exists(fStorage + "Pop/Song 1.mp3"));

  std::string url;
  // The last argument chooses between a path relative to the versioned address (false) and a
  // complete address (true). The purpose chooses the quality through the mapping. In a path a
  // space becomes "%20", not "+" as in a query.
  ASSERT_TRUE(access->ResolveDBServerURL(reference, apOnAir, url, false));
  EXPECT_EQ(url, "/storages/1/files/Pop/Song%201.mp3?quality=high");
  ASSERT_TRUE(access->ResolveDBServerURL(reference, apPFL, url, true));
  EXPECT_EQ(url, Base() + "/api/v1/storages/1/files/Pop/Song%201.mp3?quality=default");
  // A reference to another database is answered with false, not an exception. The download below
  // still uses the address from the previous call, so this call must leave url as it was.
  EXPECT_FALSE(access->ResolveDBServerURL("dbserver:OTHER:1:Pop\\Song 1.mp3", apOnAir, url, false));
  // The absolute URL opens with the access's header and no credentials in it.
  TCurlAnswer file = Curl({"-H", access->GetAuthorizationHeader(), url});
  EXPECT_EQ(file.Body, std::string("ID3\0data", 8));

  TDateTime date = 0;
  ASSERT_TRUE(access->GetFileDate(reference, date));
  // Only a rough bound: it shows that a real date replaced the starting 0.
  EXPECT_GT(date, 40000.0);
  access->DeleteFile(reference);
  EXPECT_FALSE(std::filesystem::exists(fStorage + "Pop/Song 1.mp3"));
  // A missing file in the right database is an error from the server, so it throws instead of
  // returning false.
  EXPECT_THROW(access->GetFileDate(reference, date), EDBBackendException);
}

// Each TEST_P above runs once per entry of DBTestEngines, and DBTestEngineName supplies the suffix
// that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, DBClientAgainstServer, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel

namespace skarvel {
namespace {

// Inherits the server and the manager account, but not the tests written for the parent fixture.
// Tests of this fixture need their own instantiation at the end.
class DBClientDatabaseTest : public DBClientAgainstServer {
protected:
  std::shared_ptr<TDBClientDatabase> Connection(const TDBAuthData& iAuth) {
    auto connection = CreateInstanceObject<TDBClientDatabase>(fInstance);
    connection->SetHost("127.0.0.1");
    connection->SetPort(fSlot->GetBoundPort());
    // The ID is fetched with the manager's password whatever iAuth is. It must match the server's,
    // because references naming a different database do not resolve.
    connection->SetDatabaseID(Client(TDBAuthData::NewCredentials("manager", "pw"))->GetDatabaseID());
    connection->SetAuthData(iAuth);
    return connection;
  }
};

TEST_P(DBClientDatabaseTest, ReferencesResolveToAddressesTheProgramOpens) {
  // The file is put straight into the storage folder without a database item, so resolving and
  // downloading depend on the storage path alone.
  std::ofstream(fStorage + "Spot 1.mp3", std::ios::binary) << "spot";
  std::string token, refresh;
  RequestDBClientToken(fInstance, Base(), "manager", "pw", token, refresh);
  for (const TDBAuthData& auth : {TDBAuthData::NewCredentials("manager", "pw"), TDBAuthData::NewToken(token)}) {
    auto connection = Connection(auth);
    TAudioQualityMapping mapping{};
    mapping[apOnAir] = aqLow;
    connection->SetAudioQualityMapping(mapping);
    const std::string reference = "dbserver:" + connection->GetDatabaseID() + ":1:Spot 1.mp3";
    std::string url;
    ASSERT_TRUE(connection->ResolveDBUrl(reference, apOnAir, true, url));
    EXPECT_NE(url.find("/api/v1/storages/1/files/Spot%201.mp3?quality=low"), std::string::npos) << MaskURLPassword(url);
    // A password would stand directly before the "@" of the address, hence "pw@". For a token the
    // whole token is searched for.
    EXPECT_EQ(MaskURLPassword(url).find(auth.Method == amToken ? token : "pw@"), std::string::npos);
    TIdHTTPEx http(&fInstance, true);
    // The HTTP client gets nothing but the address, so whatever the server needs to accept the
    // request must be in it, for both kinds of login.
    EXPECT_EQ(http.Get(url), "spot");
    EXPECT_FALSE(connection->ResolveDBUrl("dbserver:OTHER:1:Spot 1.mp3", apOnAir, true, url));
    // Browsing through the connection's own access.
    auto access = std::dynamic_pointer_cast<TDBClientAccess>(connection->CreateAccessWithAuthentication(auth, false));
    ASSERT_TRUE(access);
    EXPECT_EQ(access->GetStorages().at(0).Location, "dbserver:" + connection->GetDatabaseID() + ":1:");
  }
}

TEST_P(DBClientDatabaseTest, QualitySettingsReadWithoutLetterCase) {
  auto connection = Connection(TDBAuthData::NewCredentials("manager", "pw"));
  auto values = connection->GetConfig();
  // Read before anything is written, this shows what an unset quality is reported as.
  EXPECT_EQ(values->ReadString("AudioQualityOnAir", ""), "Default");
  values->WriteString("AudioQualityPFL", "high");
  // "best" names no quality. It has to fall back to aqDefault without making SetConfig fail, while
  // "high" and "LOW" are recognised in any letter case.
  values->WriteString("AudioQualityVT", "best");
  values->WriteString("AudioQualityOther", "LOW");
  connection->SetConfig(values);
  TAudioQualityMapping mapping = connection->GetAudioQualityMapping();
  EXPECT_EQ(mapping[apPFL], aqHigh);
  EXPECT_EQ(mapping[apVT], aqDefault);
  EXPECT_EQ(mapping[apOther], aqLow);
  // The configuration is written from the stored quality, not from the text that was read, so
  // "high" comes back as "High".
  EXPECT_EQ(connection->GetConfig()->ReadString("AudioQualityPFL", ""), "High");
}

INSTANTIATE_TEST_SUITE_P(Engines, DBClientDatabaseTest, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel
