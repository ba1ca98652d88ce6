#include "Instance/services/AccessControl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Permissions as a set of names, written "a,b,c".
class TNamePermissions : public ISimpleAuthPermissions {
public:
  std::set<std::string> Names;

  std::string GetSummary() const override { return AsString(); }
  std::string AsString() const override {
    std::string result;
    for (const auto& name : Names) result += (result.empty() ? "" : ",") + name;
    return result;
  }
  void FromString(const std::string& iValue) override {
    Names.clear();
    std::stringstream stream(iValue);
    for (std::string item; std::getline(stream, item, ',');)
      if (!item.empty()) Names.insert(item);
  }
  ISimpleAuthPermissionsPtr Clone() const override { return std::make_shared<TNamePermissions>(*this); }
  ISimpleAuthPermissionsPtr Union(const ISimpleAuthPermissionsPtr& iOther) const override {
    auto result = std::make_shared<TNamePermissions>(*this);
    auto other = std::dynamic_pointer_cast<TNamePermissions>(iOther);
    result->Names.insert(other->Names.begin(), other->Names.end());
    return result;
  }
  ISimpleAuthPermissionsPtr Intersect(const ISimpleAuthPermissionsPtr& iOther) const override {
    auto result = std::make_shared<TNamePermissions>();
    auto other = std::dynamic_pointer_cast<TNamePermissions>(iOther);
    for (const auto& name : Names)
      if (other->Names.count(name)) result->Names.insert(name);
    return result;
  }
};

constexpr int TEST_ITERATIONS = 50;
const std::string PBKDF2_PREFIX = "pbkdf2-sha256$";

class AccessControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    fFolder = fs::temp_directory_path() /
              ("skarvel-auth-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(fFolder);
    fs::create_directories(fFolder);
    fFile = (fFolder / "auth.db").string();
    fDB = TSimpleAuthManager::CreateLocalAuthDB(fFile);
    fAuth = NewManager("RESTRemote");
  }
  void TearDown() override {
    fAuth.reset();
    fDB.reset();
    std::error_code ec;
    fs::remove_all(fFolder, ec);
  }

  std::unique_ptr<TSimpleAuthManager> NewManager(const std::string& iScope) {
    auto result = std::make_unique<TSimpleAuthManager>(fDB, iScope, std::make_shared<TNamePermissions>());
    result->SetPasswordIterations(TEST_ITERATIONS);
    return result;
  }

  int64_t Insert(const std::string& iSQL, const std::map<std::string, std::string>& iValues) {
    auto statement = fDB->PrepareInsertStatement("id", iSQL);
    for (const auto& [name, value] : iValues) statement->SetStringByName(name, value);
    return statement->ExecuteInsert();
  }
  void Execute(const std::string& iSQL, const std::map<std::string, int64_t>& iValues) {
    auto statement = fDB->PrepareStatement(iSQL);
    for (const auto& [name, value] : iValues) statement->SetIntByName(name, value);
    statement->ExecuteUpdatePrepared();
  }
  std::string QueryText(const std::string& iSQL, const std::string& iName) {
    auto statement = fDB->PrepareStatement(iSQL);
    statement->SetStringByName("name", iName);
    auto rows = statement->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetString(1) : std::string("<none>");
  }

  // A user in the slow form, with a scope row in the store's scope unless
  // iPermissions is null.
  int64_t AddUser(const std::string& iName, const std::string& iPassword, const char* iPermissions = "") {
    std::string salt, hash;
    TSimpleAuthManager::MakePasswordHash(iPassword, TEST_ITERATIONS, salt, hash);
    return AddUserRow(iName, salt, hash, iPermissions);
  }
  int64_t AddUserRow(const std::string& iName, const std::string& iSalt, const std::string& iHash,
                     const char* iPermissions) {
    int64_t id = Insert("INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES (:name, :salt, :hash)",
                        {{"name", iName}, {"salt", iSalt}, {"hash", iHash}});
    if (iPermissions) GrantScope(id, fAuth->GetScopeID(), iPermissions);
    return id;
  }
  void GrantScope(int64_t iUserID, int64_t iScopeID, const std::string& iPermissions) {
    auto statement = fDB->PrepareStatement(
        "INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, :p)");
    statement->SetIntByName("u", iUserID);
    statement->SetIntByName("s", iScopeID);
    statement->SetStringByName("p", iPermissions);
    statement->ExecuteUpdatePrepared();
  }
  std::string StoredHash(const std::string& iUser) {
    return QueryText("SELECT pw_hash FROM auth_users WHERE name=:name", iUser);
  }
  static std::string PermissionsOf(const TAuthInfo& iInfo) {
    return iInfo.Permissions ? iInfo.Permissions->AsString() : "<null>";
  }

  fs::path fFolder;
  std::string fFile;
  ISQLConnectionPtr fDB;
  std::unique_ptr<TSimpleAuthManager> fAuth;
};

// ---------------------------------------------------------------------------

using AccessControlStoreFile = AccessControlTest;

TEST_F(AccessControlStoreFile, ReopeningAnExistingFileKeepsItsContent) {
  AddUser("anna", "secret", "a");
  int32_t scopeID = fAuth->GetScopeID();
  fAuth.reset();
  fDB.reset();

  fDB = TSimpleAuthManager::CreateLocalAuthDB(fFile);
  fAuth = NewManager("RESTRemote");
  EXPECT_EQ(fAuth->GetScopeID(), scopeID);
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthUserEx("anna", "secret", info));
  auto count = fDB->PrepareStatement("SELECT COUNT(*) FROM auth_scopes")->ExecuteQueryPrepared();
  ASSERT_TRUE(count->Next());
  EXPECT_EQ(count->GetInt(1), 1);
}

TEST_F(AccessControlStoreFile, CommittedWritesSurviveAPowerCut) {
  // Every connection to the file: the one that created it and a later one.
  auto later = TSimpleAuthManager::CreateLocalAuthDB(fFile);
  for (const ISQLConnectionPtr& db : {fDB, later}) {
    auto journal = db->PrepareStatement("PRAGMA journal_mode")->ExecuteQueryPrepared();
    ASSERT_TRUE(journal->Next());
    EXPECT_EQ(LowerCaseASCII(journal->GetString(1)), "wal");
    auto synchronous = db->PrepareStatement("PRAGMA synchronous")->ExecuteQueryPrepared();
    ASSERT_TRUE(synchronous->Next());
    // NORMAL (1) or FULL (2): OFF (0) leaves the last commits to the disk's cache.
    EXPECT_GE(synchronous->GetInt(1), 1);
  }
}

TEST_F(AccessControlStoreFile, OnlyItsOwnerMayReadTheStore) {
  AddUser("anna", "secret", "a");
  auto modeOf = [](const std::string& iFile) {
    struct stat info {};
    return ::stat(iFile.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  };
  // A new store, its write-ahead journal and index included.
  EXPECT_EQ(modeOf(fFile), 0600);
  EXPECT_EQ(modeOf(fFile + "-wal"), 0600);
  // A store an older version left readable to all is closed as it opens.
  fAuth.reset();
  fDB.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((fFile + suffix).c_str(), 0644);
  fDB = TSimpleAuthManager::CreateLocalAuthDB(fFile);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const int mode = modeOf(fFile + suffix);
    if (*suffix && mode < 0) continue;  // removed at the last close and not made again yet
    EXPECT_EQ(mode, 0600);
  }
}

TEST_F(AccessControlStoreFile, NewScopeAddsOneRowAndIsFoundAgain) {
  auto first = NewManager("Other");
  auto second = NewManager("Other");
  EXPECT_NE(first->GetScopeID(), fAuth->GetScopeID());
  EXPECT_EQ(first->GetScopeID(), second->GetScopeID());
  auto count = fDB->PrepareStatement("SELECT COUNT(*) FROM auth_scopes")->ExecuteQueryPrepared();
  ASSERT_TRUE(count->Next());
  EXPECT_EQ(count->GetInt(1), 2);
}

TEST_F(AccessControlStoreFile, DefinitionsHaveOneLineAndTheDialectKey) {
  std::string text = TSimpleAuthManager::GetTableDefinitions();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("$PKEY$"), std::string::npos);
  EXPECT_NE(text.find("CREATE TABLE auth_tokens"), std::string::npos);
  EXPECT_NE(text.find("{iif (SQLITE, INTEGER PRIMARY KEY AUTOINCREMENT,"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(AccessControlRandom, TokensUseTheAlphabetAndDoNotRepeat) {
  const std::string alphabet = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 500; ++i) {
    std::string token = TSimpleAuthManager::GetRandomChars(16);
    ASSERT_EQ(token.size(), 16u);
    for (char c : token) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << token;
      used.insert(c);
    }
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 500u);
  // 8000 draws leave no character of 58 unused unless the draw is skewed.
  EXPECT_EQ(used.size(), alphabet.size());
  EXPECT_EQ(TSimpleAuthManager::GetRandomChars(0), "");
}

// ---------------------------------------------------------------------------

TEST(AccessControlPasswordHash, SlowFormVerifiesOnlyItsPassword) {
  std::string salt, hash;
  TSimpleAuthManager::MakePasswordHash("pässword", 7, salt, hash);
  EXPECT_EQ(salt.size(), 8u);
  EXPECT_EQ(hash.rfind(PBKDF2_PREFIX + "7$" + salt + "$", 0), 0u) << hash;
  EXPECT_EQ(hash.size(), PBKDF2_PREFIX.size() + 2 + salt.size() + 1 + 64);
  bool legacy = true;
  EXPECT_TRUE(TSimpleAuthManager::VerifyPassword("pässword", salt, hash, legacy));
  EXPECT_FALSE(legacy);
  EXPECT_FALSE(TSimpleAuthManager::VerifyPassword("password", salt, hash, legacy));

  std::string salt2, hash2;
  TSimpleAuthManager::MakePasswordHash("pässword", 7, salt2, hash2);
  EXPECT_NE(hash, hash2);  // fresh salt every time
}

TEST(AccessControlPasswordHash, DamagedSlowFormsAreRefused) {
  std::string salt, hash;
  TSimpleAuthManager::MakePasswordHash("pw", 5, salt, hash);
  std::string tail = hash.substr(hash.find('$', PBKDF2_PREFIX.size()));  // "$salt$hex"
  const std::string cases[] = {
      PBKDF2_PREFIX + "6" + tail,               // other iteration count
      PBKDF2_PREFIX + "0" + tail,               // no work at all
      PBKDF2_PREFIX + "999999999999" + tail,    // endless work
      PBKDF2_PREFIX + "5x" + tail,              // no number
      PBKDF2_PREFIX + "5" + tail + "$",         // one field too many
      PBKDF2_PREFIX + "5$" + salt,              // hash missing
      hash.substr(0, hash.size() - 1),          // truncated hash
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged);
    bool legacy = true;
    EXPECT_FALSE(TSimpleAuthManager::VerifyPassword("pw", salt, damaged, legacy));
    EXPECT_FALSE(legacy);
  }
}

TEST(AccessControlPasswordHash, IterationSettingIsBounded) {
  std::string salt, hash;
  EXPECT_THROW(TSimpleAuthManager::MakePasswordHash("pw", 0, salt, hash), EArgumentOutOfRange);
  EXPECT_THROW(TSimpleAuthManager::MakePasswordHash("pw", TSimpleAuthManager::MAX_PASSWORD_ITERATIONS + 1, salt,
                                                    hash),
               EArgumentOutOfRange);
}

// ---------------------------------------------------------------------------

using AccessControlLegacyHash = AccessControlTest;

TEST_F(AccessControlLegacyHash, SignsInOnceAndIsReplacedBySlowForm) {
  // Upper-case hex as some editors wrote it.
  std::string md5 = StringToMD5Hex("Zq8pR2xa" "old-pw");
  std::transform(md5.begin(), md5.end(), md5.begin(), ::toupper);
  AddUserRow("otto", "Zq8pR2xa", md5, "x");

  TAuthInfo info;
  EXPECT_FALSE(fAuth->AuthUserEx("otto", "wrong", info));
  EXPECT_EQ(StoredHash("otto"), md5) << "a refused sign-in must not touch the hash";

  ASSERT_TRUE(fAuth->AuthUserEx("otto", "old-pw", info));
  EXPECT_EQ(info.UserName, "otto");
  EXPECT_EQ(PermissionsOf(info), "x");
  std::string upgraded = StoredHash("otto");
  EXPECT_EQ(upgraded.rfind(PBKDF2_PREFIX + std::to_string(TEST_ITERATIONS) + "$", 0), 0u) << upgraded;
  EXPECT_EQ(upgraded.find(md5), std::string::npos);

  TAuthInfo again;
  EXPECT_TRUE(fAuth->AuthUserEx("otto", "old-pw", again));
  EXPECT_FALSE(fAuth->AuthUserEx("otto", "wrong", again));
  EXPECT_EQ(StoredHash("otto"), upgraded) << "a slow hash is not rewritten";
}

TEST_F(AccessControlLegacyHash, SetPasswordWritesSlowForm) {
  std::string md5 = StringToMD5Hex("saltsalt" "first");
  AddUserRow("eva", "saltsalt", md5, "");
  ASSERT_TRUE(fAuth->SetPassword("eva", "second"));
  EXPECT_FALSE(fAuth->SetPassword("nobody", "second"));

  EXPECT_EQ(StoredHash("eva").rfind(PBKDF2_PREFIX, 0), 0u);
  TAuthInfo info;
  EXPECT_FALSE(fAuth->AuthUserEx("eva", "first", info));
  EXPECT_TRUE(fAuth->AuthUserEx("eva", "second", info));
}

// ---------------------------------------------------------------------------

using AccessControlRefusal = AccessControlTest;

TEST_F(AccessControlRefusal, EveryFailureIsRefusedAlike) {
  AddUser("anna", "secret", "a");
  int64_t bertID = AddUser("bert", "secret", "b");
  AddUser("carl", "secret", nullptr);  // no access to this scope
  auto other = NewManager("Other");
  int64_t dianaID = AddUser("diana", "secret", nullptr);
  GrantScope(dianaID, other->GetScopeID(), "d");  // access to another scope only

  std::string bertToken, refresh, dianaToken;
  fAuth->RequestToken("bert", "secret", bertToken, refresh);
  other->RequestToken("diana", "secret", dianaToken, refresh);
  std::string annaToken;
  fAuth->RequestToken("anna", "secret", annaToken, refresh);
  {
    // The user editor drops bert's scope row; his tokens remain in the table.
    auto editor = CreateSQLConnection("Database=" + fFile + ";ForeignKeys=False;DriverID=SQLite");
    auto statement = editor->PrepareStatement("DELETE FROM auth_user_scopes WHERE user_id=:u");
    statement->SetIntByName("u", bertID);
    ASSERT_EQ(statement->ExecuteUpdatePrepared(), 1);
  }
  std::string swappedCase = annaToken;
  for (char& c : swappedCase) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);

  struct TCase {
    const char* Name;
    bool ByToken;
    std::string User;
    std::string Secret;
  };
  const TCase cases[] = {
      {"wrong password", false, "anna", "Secret"},
      {"empty password", false, "anna", ""},
      {"unknown user", false, "zoe", "secret"},
      {"user without scope row", false, "carl", "secret"},
      {"user of another scope", false, "diana", "secret"},
      {"user whose scope row was deleted", false, "bert", "secret"},
      {"unknown token", true, "", "ABCDEFGHJKLMNPQR"},
      {"empty token", true, "", ""},
      {"token with other letter case", true, "", swappedCase},
      {"token of another scope", true, "", dianaToken},
      {"token of a user whose scope row was deleted", true, "", bertToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAuthInfo info;
    bool direct = c.ByToken ? fAuth->AuthToken(c.Secret, info) : fAuth->AuthUserEx(c.User, c.Secret, info);
    EXPECT_FALSE(direct);
    EXPECT_EQ(info.UserID, 0);

    TAuthHTTPRequest request;
    request.AuthUsername = c.ByToken ? BEARER_USERNAME : c.User;
    request.AuthPassword = c.Secret;
    TAuthHTTPResponse response;
    EXPECT_FALSE(fAuth->HTTPAuth(request, response, {atToken, atBasic}, info));
    EXPECT_EQ(response.ResponseNo, 401);
    EXPECT_EQ(response.AuthRealm, "RESTRemote");

    TAuthHTTPRequest grant;
    grant.Command = "POST";
    grant.Document = "/api/token";
    grant.Params = {{"grant_type", "password"}, {"username", c.User}, {"password", c.Secret}};
    TAuthHTTPResponse grantResponse;
    // A wrong login is answered by the token endpoint itself, as the client's error.
    EXPECT_TRUE(fAuth->HandleOAuth(grant, grantResponse, "/api"));
    EXPECT_EQ(grantResponse.ResponseNo, 400);
    EXPECT_EQ(grantResponse.ContentText, "Access denied");
  }
  // The same store still lets the right ones in.
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthToken(annaToken, info));
  EXPECT_TRUE(other->AuthToken(dianaToken, info));
  EXPECT_EQ(info.UserName, "diana");
}

// ---------------------------------------------------------------------------

using AccessControlTokens = AccessControlTest;

TEST_F(AccessControlTokens, IssuedTokenSignsInWithStoredName) {
  int64_t id = AddUser("Anna", "secret", "a,b");
  std::string token, refresh;
  fAuth->RequestToken("Anna", "secret", token, refresh);
  EXPECT_EQ(token.size(), 16u);
  EXPECT_EQ(refresh.size(), 16u);
  EXPECT_NE(token, refresh);
  // Both tokens are kept only as their digests.
  const std::string storedToken =
      QueryText("SELECT token FROM auth_tokens WHERE token=:name", TSimpleAuthManager::StoredTokenForm(token));
  const std::string stored = QueryText("SELECT refresh_token FROM auth_tokens WHERE token=:name",
                                       TSimpleAuthManager::StoredTokenForm(token));
  for (const auto& [digest, plain] : {std::pair{storedToken, token}, std::pair{stored, refresh}}) {
    EXPECT_EQ(digest.rfind("sha256$", 0), 0u) << digest;
    EXPECT_EQ(digest.size(), 7u + 64u);
    EXPECT_EQ(digest.find(plain), std::string::npos);
  }
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM auth_tokens WHERE token=:name", token), "0");

  TAuthInfo info;
  ASSERT_TRUE(fAuth->AuthToken(token, info));
  EXPECT_EQ(info.UserID, id);
  EXPECT_EQ(info.UserName, "Anna");
  EXPECT_EQ(PermissionsOf(info), "a,b");
  EXPECT_THROW(fAuth->RequestToken("Anna", "wrong", token, refresh), EAccessDenied);
}

TEST_F(AccessControlTokens, OldTokenStillWorksAndIsHashedWhenTheStoreOpens) {
  int64_t id = AddUser("anna", "secret", "a");
  Execute("INSERT INTO auth_tokens (user_id, scope_id, token, created) VALUES (:u, :s, 'OLDt0kenOLDt0ken', "
          "'2001-02-03 04:05:06')",
          {{"u", id}, {"s", fAuth->GetScopeID()}});
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthToken("OLDt0kenOLDt0ken", info));
  EXPECT_EQ(info.UserID, id);
  // Reopening the store keeps only the digest, and the login goes on.
  auto copy = TSimpleAuthManager::CreateLocalAuthDB(fFile);
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM auth_tokens WHERE token=:name", "OLDt0kenOLDt0ken"), "0");
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM auth_tokens WHERE token=:name",
                      TSimpleAuthManager::StoredTokenForm("OLDt0kenOLDt0ken")),
            "1");
  info = {};
  EXPECT_TRUE(fAuth->AuthToken("OLDt0kenOLDt0ken", info));
  EXPECT_EQ(info.UserID, id);
}

TEST_F(AccessControlTokens, WhatTheStoreHoldsIsNoAccessToken) {
  AddUser("anna", "secret", "a");
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);
  TAuthInfo info;
  EXPECT_FALSE(fAuth->AuthToken(TSimpleAuthManager::StoredTokenForm(token), info));
  EXPECT_FALSE(fAuth->AuthToken(TSimpleAuthManager::StoredTokenForm(token).substr(7), info));
  EXPECT_TRUE(fAuth->AuthToken(token, info));
}

TEST_F(AccessControlTokens, WhatTheStoreHoldsIsNoRefreshToken) {
  AddUser("anna", "secret", "a");
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);
  const std::string stored = QueryText("SELECT refresh_token FROM auth_tokens WHERE token=:name",
                                       TSimpleAuthManager::StoredTokenForm(token));
  std::string newToken, newRefresh;
  EXPECT_THROW(fAuth->RefreshToken(stored, newToken, newRefresh), EAccessDenied);
  fAuth->RefreshToken(refresh, newToken, newRefresh);
  EXPECT_EQ(newRefresh.size(), 16u);
}

TEST_F(AccessControlTokens, RefreshTokensOfAnOlderVersionAreHashedAndKeepTheirLogins) {
  int64_t id = AddUser("anna", "secret", "a");
  Execute("INSERT INTO auth_tokens (user_id, scope_id, token, refresh_token) VALUES (:u, :s, 'OLDt0kenOLDt0ken', "
          "'OLDrefreshOLDref')",
          {{"u", id}, {"s", fAuth->GetScopeID()}});
  // Before the store is reopened the row still holds the token as it is, and it still works.
  std::string token, refresh;
  {
    auto copy = TSimpleAuthManager::CreateLocalAuthDB(fFile);
    auto manager = std::make_unique<TSimpleAuthManager>(copy, "RESTRemote", std::make_shared<TNamePermissions>());
    EXPECT_EQ(QueryText("SELECT refresh_token FROM auth_tokens WHERE token=:name",
                        TSimpleAuthManager::StoredTokenForm("OLDt0kenOLDt0ken"))
                  .rfind(
                  "sha256$", 0),
              0u)
        << "reopening the store hashes what an older version wrote";
    manager->RefreshToken("OLDrefreshOLDref", token, refresh);
  }
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthToken(token, info));
  EXPECT_EQ(info.UserID, id);
  EXPECT_EQ(TSimpleAuthManager::HashStoredTokens(fDB), 0);
}

// ---------------------------------------------------------------------------

using AccessControlPermissions = AccessControlTest;

TEST_F(AccessControlPermissions, UserGetsUnionOfOwnAndGroupPermissions) {
  int64_t anna = AddUser("anna", "secret", "own");
  int64_t bert = AddUser("bert", "secret", "solo");
  auto other = NewManager("Other");
  int64_t g1 = Insert("INSERT INTO auth_groups (name) VALUES (:name)", {{"name", "editors"}});
  int64_t g2 = Insert("INSERT INTO auth_groups (name) VALUES (:name)", {{"name", "hosts"}});
  int64_t g3 = Insert("INSERT INTO auth_groups (name) VALUES (:name)", {{"name", "elsewhere"}});
  const std::string addScope = "INSERT INTO auth_group_scopes (group_id, scope_id, permissions) VALUES (:g, :s, ";
  Execute(addScope + "'edit,own')", {{"g", g1}, {"s", fAuth->GetScopeID()}});
  Execute(addScope + "'air')", {{"g", g2}, {"s", fAuth->GetScopeID()}});
  Execute(addScope + "'other')", {{"g", g3}, {"s", other->GetScopeID()}});
  for (int64_t g : {g1, g2, g3})
    Execute("INSERT INTO auth_group_members (group_id, user_id) VALUES (:g, :u)", {{"g", g}, {"u", anna}});

  TAuthInfo info;
  ASSERT_TRUE(fAuth->AuthUserEx("anna", "secret", info));
  EXPECT_EQ(PermissionsOf(info), "air,edit,own");
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);
  TAuthInfo byToken;
  ASSERT_TRUE(fAuth->AuthToken(token, byToken));
  EXPECT_EQ(PermissionsOf(byToken), "air,edit,own");

  TAuthInfo solo;
  ASSERT_TRUE(fAuth->AuthUserEx("bert", "secret", solo));
  EXPECT_EQ(PermissionsOf(solo), "solo");
  (void)bert;
}

// ---------------------------------------------------------------------------

using AccessControlTokenEndpoint = AccessControlTest;

TEST_F(AccessControlTokenEndpoint, PasswordGrantAnswersJSONWithAWorkingToken) {
  AddUser("anna", "secret", "a");
  TAuthHTTPRequest request{"POST", "/rest/token",
                           {{"grant_type", "password"}, {"username", "anna"}, {"password", "secret"}}, "", ""};
  TAuthHTTPResponse response;
  ASSERT_TRUE(fAuth->HandleOAuth(request, response, "/rest"));
  EXPECT_EQ(response.ResponseNo, 200);
  EXPECT_EQ(response.ContentType, "application/json");
  size_t access = response.ContentText.find("\"access_token\"");
  size_t refresh = response.ContentText.find("\"refresh_token\"");
  size_t type = response.ContentText.find("\"token_type\"");
  ASSERT_NE(type, std::string::npos);
  EXPECT_LT(access, refresh);
  EXPECT_LT(refresh, type);

  auto answer = JSONToPersistentStorage(response.ContentText)->AsObject();
  EXPECT_EQ(answer->GetValue("token_type")->AsString()->GetValue(), "bearer");
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthToken(answer->GetValue("access_token")->AsString()->GetValue(), info));
  EXPECT_FALSE(fAuth->AuthToken(answer->GetValue("refresh_token")->AsString()->GetValue(), info));
}

TEST_F(AccessControlTokenEndpoint, OnlyAPostToThePathIsHandled) {
  AddUser("anna", "secret", "a");
  struct TCase {
    const char* Name;
    std::string Command, Document, GrantType;
    bool Handled;
    int Status;
    std::string Content;
  };
  const TCase cases[] = {
      {"GET", "GET", "/rest/token", "password", false, 200, ""},
      {"lower-case post", "post", "/rest/token", "password", false, 200, ""},
      {"other path", "POST", "/rest/token/", "password", false, 200, ""},
      {"no prefix", "POST", "/token", "password", false, 200, ""},
      {"unknown grant", "POST", "/rest/token", "client_credentials", true, 400, "Invalid grant_type"},
      {"refresh grant without refresh token", "POST", "/rest/token", "refresh_token", true, 400, "Access denied"},
      {"no grant", "POST", "/rest/token", "", true, 400, "Invalid grant_type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAuthHTTPRequest request{c.Command, c.Document, {{"username", "anna"}, {"password", "secret"}}, "", ""};
    if (!c.GrantType.empty()) request.Params["grant_type"] = c.GrantType;
    TAuthHTTPResponse response;
    EXPECT_EQ(fAuth->HandleOAuth(request, response, "/rest"), c.Handled);
    EXPECT_EQ(response.ResponseNo, c.Status);
    EXPECT_EQ(response.ContentText, c.Content);
  }
  auto count = fDB->PrepareStatement("SELECT COUNT(*) FROM auth_tokens")->ExecuteQueryPrepared();
  ASSERT_TRUE(count->Next());
  EXPECT_EQ(count->GetInt(1), 0);
}

TEST_F(AccessControlTokenEndpoint, RefreshGrantTradesTheRefreshTokenForANewPairOnce) {
  AddUser("anna", "secret", "a");
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);
  TAuthHTTPRequest request{"POST", "/rest/token", {{"grant_type", "refresh_token"}, {"refresh_token", refresh}}, "", ""};
  TAuthHTTPResponse response;
  ASSERT_TRUE(fAuth->HandleOAuth(request, response, "/rest"));
  ASSERT_EQ(response.ResponseNo, 200) << response.ContentText;
  auto answer = JSONToPersistentStorage(response.ContentText)->AsObject();
  std::string newToken = answer->GetValue("access_token")->AsString()->GetValue();
  std::string newRefresh = answer->GetValue("refresh_token")->AsString()->GetValue();
  EXPECT_EQ(newToken.size(), 16u);
  EXPECT_NE(newRefresh, refresh);
  TAuthInfo info;
  EXPECT_TRUE(fAuth->AuthToken(newToken, info));
  EXPECT_EQ(info.UserName, "anna");
  // The old pair is gone: neither the access token nor the refresh token works again.
  EXPECT_FALSE(fAuth->AuthToken(token, info));
  TAuthHTTPResponse again;
  ASSERT_TRUE(fAuth->HandleOAuth(request, again, "/rest"));
  EXPECT_EQ(again.ResponseNo, 400);
  // An access token is no refresh token.
  TAuthHTTPRequest wrong{"POST", "/rest/token", {{"grant_type", "refresh_token"}, {"refresh_token", newToken}}, "", ""};
  TAuthHTTPResponse wrongResponse;
  ASSERT_TRUE(fAuth->HandleOAuth(wrong, wrongResponse, "/rest"));
  EXPECT_EQ(wrongResponse.ResponseNo, 400);
}

TEST_F(AccessControlTokenEndpoint, TokensExpireAfterTheirLifetime) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  AddUser("anna", "secret", "a");
  fAuth->SetTokenLifetime(3600);
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);
  TAuthInfo info;
  clock->Advance(3599 * 1000);
  EXPECT_TRUE(fAuth->AuthToken(token, info));
  clock->Advance(2 * 1000);
  EXPECT_FALSE(fAuth->AuthToken(token, info));
  TAuthHTTPRequest request;
  request.AuthUsername = BEARER_USERNAME;
  request.AuthPassword = token;
  TAuthHTTPResponse response;
  EXPECT_FALSE(fAuth->HTTPAuth(request, response, {atToken, atBasic}, info));
  EXPECT_EQ(response.ResponseNo, 401);
  // The refresh token still gets a fresh pair.
  std::string newToken, newRefresh;
  fAuth->RefreshToken(refresh, newToken, newRefresh);
  EXPECT_TRUE(fAuth->AuthToken(newToken, info));
}

// ---------------------------------------------------------------------------

using AccessControlHTTPAuth = AccessControlTest;

TEST_F(AccessControlHTTPAuth, AllowedCredentialsSignIn) {
  AddUser("anna", "secret", "a");
  std::string token, refresh;
  fAuth->RequestToken("anna", "secret", token, refresh);

  struct TCase {
    const char* Name;
    std::string User, Password;
    TAuthTypes Allowed;
    bool Expected;
    int Status;
  };
  const TCase cases[] = {
      {"basic", "anna", "secret", {atBasic}, true, 200},
      {"bearer", BEARER_USERNAME, token, {atToken}, true, 200},
      {"bearer with both allowed", BEARER_USERNAME, token, {atToken, atBasic}, true, 200},
      {"basic not allowed", "anna", "secret", {atToken}, false, 403},
      {"bearer not allowed", BEARER_USERNAME, token, {atBasic}, false, 401},
      {"no credentials, token only", "", "", {atToken}, false, 403},
      {"no credentials, basic allowed", "", "", {atBasic}, false, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAuthHTTPRequest request{"GET", "/rest/x", {}, c.User, c.Password};
    TAuthHTTPResponse response;
    TAuthInfo info;
    EXPECT_EQ(fAuth->HTTPAuth(request, response, c.Allowed, info), c.Expected);
    EXPECT_EQ(response.ResponseNo, c.Status);
    EXPECT_EQ(info.UserName, c.Expected ? "anna" : "");
    if (c.Status == 403) {
      EXPECT_EQ(response.ContentText, "Access denied");
    }
    EXPECT_EQ(response.AuthRealm, c.Status == 401 ? "RESTRemote" : "");
  }
}

TEST_F(AccessControlHTTPAuth, DatabaseErrorAnswers500) {
  AddUser("anna", "secret", "a");
  fDB->PrepareStatement("DROP TABLE auth_tokens")->ExecuteUpdatePrepared();
  TAuthHTTPRequest request{"GET", "/rest/x", {}, BEARER_USERNAME, "ABCDEFGHJKLMNPQR"};
  TAuthHTTPResponse response;
  TAuthInfo info;
  EXPECT_FALSE(fAuth->HTTPAuth(request, response, {atToken}, info));
  EXPECT_EQ(response.ResponseNo, 500);
  EXPECT_EQ(response.ResponseText, "Internal server error");
  EXPECT_FALSE(response.ContentText.empty());
}

}  // namespace
}  // namespace skarvel
