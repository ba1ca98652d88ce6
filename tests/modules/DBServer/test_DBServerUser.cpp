// Server users: salted slow hashes, old unsalted digests replaced on their
// first login, captions, settings and generated passwords.
#include <gtest/gtest.h>

#include <set>

#include "Classes/TestInstance.h"
#include "Classes/text/Tools.h"
#include "modules/DBServer/DBServerUser.h"

namespace skarvel {
namespace {

// Tests work through three routes: SetPassword makes a new hash, SetConfig loads a stored one as
// it stands, and Authenticate checks against whichever is held. gtest builds the fixture anew for
// each test, so users and fInstance are not shared between tests.
class DBServerUserTest : public ::testing::Test {
protected:
  // The iteration count is set before any password, because SetPassword writes the count into the
  // hash: the first test expects it as the 1000 in "pbkdf2-sha256$1000$".
  std::shared_ptr<TDBServerUser> NewUser(const std::string& iLogin, const std::string& iDescription = {}) {
    auto user = CreateInstanceObject<TDBServerUser>(fInstance);
    user->SetPasswordIterations(1000);
    user->SetLogin(iLogin);
    user->SetDescription(iDescription);
    return user;
  }
  // A user as an old settings file describes it: the password as plain MD5.
  std::shared_ptr<TDBServerUser> OldUser(const std::string& iLogin, const std::string& iPassword) {
    // The settings of an empty user serve as the container, and the two entries that matter are
    // then overwritten.
    auto values = NewUser("")->GetConfig();
    values->WriteString("Login", iLogin);
    values->WritePassword("Password", StringToMD5Hex(iPassword));
    auto user = NewUser("");
    // Loading through SetConfig keeps the digest as it is. SetPassword would hash it, and the user
    // would no longer hold an old password.
    user->SetConfig(values);
    return user;
  }
  test::TTestInstance fInstance;
};

TEST_F(DBServerUserTest, PasswordsAreStoredSaltedAndSlow) {
  auto first = NewUser("dj1"), second = NewUser("dj2");
  first->SetPassword("secret");
  second->SetPassword("secret");
  // rfind with position 0 can match at the very start only, so this is a "starts with" check.
  EXPECT_EQ(first->GetPassword().rfind("pbkdf2-sha256$1000$", 0), 0u) << first->GetPassword();
  EXPECT_NE(first->GetPassword(), second->GetPassword()) << "the same password hashes differently per user";
  EXPECT_EQ(first->GetPassword().find(StringToMD5Hex("secret")), std::string::npos);
  // The settings hold the hash only.
  auto values = first->GetConfig();
  EXPECT_EQ(values->ReadPassword("Password", ""), first->GetPassword());
}

TEST_F(DBServerUserTest, AuthenticateComparesLoginExactlyAndThePassword) {
  auto user = NewUser("dj1");
  user->SetPassword("secret");
  // Each refused case differs from the accepted pair in one part, so a failure tells which
  // comparison went wrong.
  const struct {
    const char* Login;
    const char* Password;
    bool Expected;
  } cases[] = {{"dj1", "secret", true}, {"DJ1", "secret", false}, {"dj1", "Secret", false},
               {"dj1", "", false},      {"", "secret", false}};
  for (const auto& c : cases) EXPECT_EQ(user->Authenticate(c.Login, c.Password), c.Expected) << c.Login << "/" << c.Password;
}

TEST_F(DBServerUserTest, WithoutAPasswordNothingSignsIn) {
  auto user = NewUser("dj1");
  EXPECT_EQ(user->GetPassword(), "");
  for (const char* password : {"", "x", "d47674ac2c7e54972b55dccb0338e717"})
    EXPECT_FALSE(user->Authenticate("dj1", password)) << password;
}

TEST_F(DBServerUserTest, AnOldDigestSignsInOnceAndIsReplaced) {
  auto user = OldUser("dj1", "secret");
  // The wrong password has to be tried first, while the digest is still stored: the successful
  // login below replaces it.
  EXPECT_FALSE(user->Authenticate("dj1", "wrong"));
  EXPECT_EQ(user->GetPassword(), StringToMD5Hex("secret")) << "a failed login changes nothing";
  EXPECT_TRUE(user->Authenticate("dj1", "secret"));
  // The prefix stops before the iteration count, so the check holds for whatever count the
  // replacement used.
  EXPECT_EQ(user->GetPassword().rfind("pbkdf2-sha256$", 0), 0u) << user->GetPassword();
  // This second login is checked against the new hash, which shows that the replacement was made
  // from the same password.
  EXPECT_TRUE(user->Authenticate("dj1", "secret"));
  EXPECT_FALSE(user->Authenticate("dj1", "wrong"));
}

TEST_F(DBServerUserTest, CaptionNamesTheDescriptionWhenThereIsOne) {
  EXPECT_EQ(NewUser("dj1", "Studio B")->GetCaption(), "dj1 (Studio B)");
  EXPECT_EQ(NewUser("dj1")->GetCaption(), "dj1");
}

TEST_F(DBServerUserTest, PermissionsTravelWithTheSettings) {
  auto user = NewUser("dj1");
  // IndexOfName gives a negative index for a name that is not there.
  EXPECT_FALSE((user->GetConfig()->IndexOfName("Permissions") >= 0)) << "default permissions are left out";
  user->GetPermissions()->UserLevel = dbulManager;
  user->GetPermissions()->Stations = {"2"};
  auto copy = NewUser("");
  copy->SetConfig(user->GetConfig());
  EXPECT_EQ(copy->GetPermissions()->UserLevel, dbulManager);
  EXPECT_EQ(copy->GetPermissions()->Stations, std::vector<std::string>{"2"});
}

TEST(DBServerUserPassword, GeneratedPasswordsAreEightRandomDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string password = GenerateDBServerUserPassword();
    // The assertion ends the test at the first wrong length, before the checks on single
    // characters.
    ASSERT_EQ(password.size(), 8u) << password;
    // Without a leading zero there are 90,000,000 possible passwords.
    EXPECT_NE(password[0], '0');
    EXPECT_EQ(password.find_first_not_of("0123456789"), std::string::npos) << password;
    seen.insert(password);
  }
  // 200 draws make 19,900 pairs, so even one repeat among 90,000,000 values is unlikely. The limit
  // still lets up to nine draws be repeats.
  EXPECT_GT(seen.size(), 190u) << "draws repeat far more than chance allows";
}

}  // namespace
}  // namespace skarvel
