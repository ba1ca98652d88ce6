// A sign-in of a database's built-in administrator with the default password
// asks for a new one, on a real SQLite database behind the instance.
#include <filesystem>
#include <fstream>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "GUI/DB/DBAdminPasswordForm.h"
#include "GUI/Framework/SignIn.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"

namespace skarvel::test {
namespace {

// Makes the real SQLite connection class available under IDatabase::IID. Together with the core
// module in fModules, it lets the instance open the Type=DBLocalSQL entry that SetUp writes.
class TAdminPasswordTestModule : public TModule {
  SKARVEL_CLASS(TAdminPasswordTestModule, TModule)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AdminPasswordTest"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TLocalSQLDBConnection>(IDatabase::IID, 0); }
  using TModule::TModule;
};

// Each test starts from a fresh database file and an instance configured to use it. fModules is
// declared before fInstance, so the module classes are registered before the instance is built and
// outlive it.
class DBAdminPasswordTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TAdminPasswordTestModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::string fFile;

  // The order matters: the schema and both configuration files have to exist before the instance
  // is created and initialized on them.
  void SetUp() override {
    InstanceFixture::SetUp();
    fFile = (fRoot / "music.skdb").string();
    auto sql = Database();
    CreateDatabaseSchema(sql, stSQLite);
    // Gives the file the same id as the DatabaseID={A} entry below, so the configuration and the
    // database agree on which database this is.
    sql->PrepareStatement("UPDATE config SET value='{A}' WHERE name='dbid'")->ExecuteUpdatePrepared();
    // With authentication on and the skin editor reserved for Admin, utSkinEditor cannot be
    // performed without signing in, which is what SignIn relies on.
    WriteConfig("passwords", "[General]\nDatabaseAuth=on\n[UserTaskLevels]\nSkinEditor=Admin\n");
    // Never given credentials: the connection signs in as the administrator with the default password.
    WriteConfig("database", "[Database0]\nType=DBLocalSQL\nFilename=" + fFile + "\nDatabaseID={A}\n");
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  // SetUp can stop before the instance exists, hence the check.
  void TearDown() override {
    if (fInstance) fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Opens a separate connection to the same file, so StoredHash reads what was really written and
  // not what the instance holds in memory.
  ISQLConnectionPtr Database() { return TLocalSQLDBConnection::CreateConnection(fFile, "OFF", ""); }
  // A missing row gives "(none)", which keeps "never stored" apart from a stored empty value.
  std::string StoredHash() {
    auto rows = Database()->PrepareStatement("SELECT value FROM config WHERE name='adminpassword'")->ExecuteQueryPrepared();
    return rows->First() ? rows->GetMemo(1) : std::string("(none)");
  }
  // Signs in as the database's administrator with iPassword.
  void SignIn(const std::string& iPassword, const TDBAdminPasswordRunner& iAsk) {
    // The first callback fills in and confirms the sign-in form; iAsk is passed on for the
    // question about a new password.
    EnsureUserCanPerformTask(
        *fInstance, utSkinEditor,
        [&](TSignInForm& iForm) {
          iForm.SetUser("admin");
          iForm.SetPassword(iPassword);
          return true;
        },
        iAsk);
  }
  // Only EAccessDenied counts as a refusal; another exception escapes and fails the test. After a
  // success the user stays signed in.
  bool Accepted(const std::string& iPassword) {
    try {
      fInstance->UserLogin("admin", iPassword);
      return true;
    } catch (const EAccessDenied&) {
      return false;
    }
  }
};

TEST_F(DBAdminPasswordTest, TheDefaultPasswordAsksForANewOneUntilAGoodOneIsStored) {
  TDialogServiceScope dialogs;
  struct TAttempt {
    const char* New;
    const char* Repeated;
  };
  // In order: a repetition that differs only in the case of its last letter, the default password
  // itself, an empty one, and a good one.
  const TAttempt attempts[] = {{"n3w secret", "n3w secreT"}, {"qovet", "qovet"}, {"", ""}, {"n3w secret", "n3w secret"}};
  int asked = 0;
  std::vector<bool> closed;
  SignIn("qovet", [&](TDBAdminPasswordForm& iForm) {
    ++asked;
    for (const auto& attempt : attempts) {
      iForm.SetNewPassword(attempt.New);
      iForm.SetRepeatedPassword(attempt.Repeated);
      // A refused Submit leaves the form usable, so the next attempt goes into the same form and
      // asked stays at 1.
      iForm.Submit();
      closed.push_back(iForm.result() == QDialog::Accepted);
    }
    return iForm.result() == QDialog::Accepted;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(closed, (std::vector<bool>{false, false, false, true}));
  ASSERT_EQ(dialogs->MessageBoxes.size(), 3u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, "The two passwords differ.");
  EXPECT_EQ(dialogs->MessageBoxes[1].Text,
            "The default password cannot be the administrator's password. Please choose another one.");
  EXPECT_EQ(dialogs->MessageBoxes[2].Text, "The administrator's password cannot be empty.");
  EXPECT_FALSE(fInstance->IsDBAdminPasswordChangeRequired());

  // Stored salted and slow, never in clear.
  const std::string stored = StoredHash();
  EXPECT_TRUE(stored.starts_with("pbkdf2-sha256$")) << stored;
  EXPECT_EQ(stored.find("n3w"), std::string::npos);
  // Ends the session opened by SignIn, so both logins below start signed out and are checked
  // against the new password.
  fInstance->UserLogout();
  EXPECT_FALSE(Accepted("qovet"));
  EXPECT_TRUE(Accepted("n3w secret"));
  EXPECT_FALSE(fInstance->IsDBAdminPasswordChangeRequired());

  // The connection signed in with the default password too: it follows, and connects.
  auto database = fInstance->GetDatabases()->GetItem(0);
  EXPECT_NO_THROW(database->SetActiveSync());
  // Closes the connection and drops the reference before the old instance is finalized.
  database->SetActive(false);
  database.reset();
  // Saved, and not in clear: a new instance still connects.
  fInstance->Finalize();
  fInstance = NewInstance();
  fInstance->Initialize();
  std::ifstream saved(fRoot / "config" / "database.ini");
  const std::string text((std::istreambuf_iterator<char>(saved)), {});
  // The entry must be present: without this check, the next one would also pass if nothing had
  // been saved.
  EXPECT_NE(text.find("AuthPassword="), std::string::npos) << text;
  EXPECT_EQ(text.find("n3w secret"), std::string::npos) << text;
  EXPECT_NO_THROW(fInstance->GetDatabases()->GetItem(0)->SetActiveSync());
  fInstance->GetDatabases()->GetItem(0)->SetActive(false);
}

TEST_F(DBAdminPasswordTest, CancelKeepsTheDefaultPasswordAndTheNextSignInAsksAgain) {
  TDialogServiceScope dialogs;
  int asked = 0;
  // The comma operator counts the call and then returns false, the answer of a cancelled dialog.
  auto cancel = [&](TDBAdminPasswordForm&) { return ++asked, false; };
  SignIn("qovet", cancel);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fInstance->UserCanPerformTask(utSkinEditor));  // signed in all the same
  EXPECT_TRUE(fInstance->IsDBAdminPasswordChangeRequired());
  EXPECT_EQ(StoredHash(), "(none)");

  SignIn("qovet", cancel);  // signed in: nothing asked
  EXPECT_EQ(asked, 1);
  fInstance->UserLogout();
  // Signing out clears the flag, but the default password is still in force, so the next sign-in
  // raises the question again.
  EXPECT_FALSE(fInstance->IsDBAdminPasswordChangeRequired());
  SignIn("qovet", cancel);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(dialogs->MessageBoxes.empty());
}

}  // namespace
}  // namespace skarvel::test
