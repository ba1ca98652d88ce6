// The user management windows on an SQLite access-control store made here:
// what they write is checked through the store's own sign-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <set>
#include <sstream>

#include "Classes/interfaces/Clipboard.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/Framework/SimpleAuthForms.h"
#include "GUITestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Permissions as a set of names, written as comma-separated text. The set sorts and drops
// duplicates, so "b,a,b" reads back as "a,b" and texts can be compared directly.
class TAuthFormPermissions : public ISimpleAuthPermissions {
public:
  std::set<std::string> Names;
  std::string GetSummary() const override { return "Allowed: " + AsString(); }
  std::string AsString() const override {
    std::string result;
    for (const auto& name : Names) result += (result.empty() ? "" : ",") + name;
    return result;
  }
  // Replaces the old names instead of adding to them. Empty parts are skipped, so an empty text
  // gives an empty set and ",a,," gives just "a".
  void FromString(const std::string& iValue) override {
    Names.clear();
    std::stringstream stream(iValue);
    for (std::string item; std::getline(stream, item, ',');)
      if (!item.empty()) Names.insert(item);
  }
  ISimpleAuthPermissionsPtr Clone() const override { return std::make_shared<TAuthFormPermissions>(*this); }
  // Works on a copy, so neither operand changes. The other side has to be of this class too, since
  // its Names are merged.
  ISimpleAuthPermissionsPtr Union(const ISimpleAuthPermissionsPtr& iOther) const override {
    auto result = std::make_shared<TAuthFormPermissions>(*this);
    auto other = std::dynamic_pointer_cast<TAuthFormPermissions>(iOther);
    result->Names.insert(other->Names.begin(), other->Names.end());
    return result;
  }
  ISimpleAuthPermissionsPtr Intersect(const ISimpleAuthPermissionsPtr&) const override { return Clone(); }
};

// A store whose owner keeps one login name for himself.
class TReservingAuthManager : public TSimpleAuthManager {
public:
  using TSimpleAuthManager::TSimpleAuthManager;
  // Gives the editor a name to refuse that is neither empty nor taken.
  bool ValidateUsername(const std::string& iUser) override { return iUser != "admin"; }
};

// Two managers share one database but stand for different scopes. Users and groups are common to
// both, while grants and tokens belong to a scope, so a test can change one service and check that
// the other is untouched.
class SimpleAuthFormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process ID and test name keep the databases of parallel runs and of different tests apart.
    fFolder = fs::temp_directory_path() / ("skarvel-authforms-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left under the same name.
    fs::remove_all(fFolder);
    fs::create_directories(fFolder);
    fDB = TSimpleAuthManager::CreateLocalAuthDB((fFolder / "auth.db").string());
    fAuth = NewManager("RESTRemote");
    fOther = NewManager("Other");
  }
  void TearDown() override {
    // The managers work on the connection and go first; the connection goes before the folder with
    // its database file is deleted.
    fAuth.reset();
    fOther.reset();
    fDB.reset();
    fs::remove_all(fFolder);
  }
  std::unique_ptr<TSimpleAuthManager> NewManager(const std::string& iScope) {
    auto result = std::make_unique<TReservingAuthManager>(fDB, iScope, std::make_shared<TAuthFormPermissions>());
    // A low count keeps the many password hashes of these tests quick.
    result->SetPasswordIterations(50);
    return result;
  }
  // A user made through the editor; his ID.
  int32_t CreateUser(const std::string& iLogin, const std::string& iPassword) {
    // ID 0 opens the editor for a new user. Access is ticked by default, so the user is granted
    // the scope of fAuth but not that of fOther.
    TSimpleAuthConfigUserForm editor(nullptr, 0, *fAuth);
    editor.LoginEdit()->setText(QString::fromStdString(iLogin));
    editor.PasswordEdit()->setText(QString::fromStdString(iPassword));
    // Both fields must be overwritten, because a new user's editor starts with a generated
    // password in each.
    editor.RepeatEdit()->setText(QString::fromStdString(iPassword));
    EXPECT_TRUE(editor.Submit());
    return editor.UserID();
  }
  // Returns the first column of the first row, so it can also read a single ID. -1 means that no
  // row came back, which differs from a count of 0.
  int64_t Count(const std::string& iSQL) {
    auto rows = fDB->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetInt(1) : -1;
  }
  // Lets a test see whether a password was written again, even if the same one still signs in. An
  // unknown user gives an empty text.
  std::string StoredHash(int32_t iUser) {
    auto query = fDB->PrepareStatement("SELECT pw_hash FROM auth_users WHERE id=:id");
    query->SetIntByName("id", iUser);
    auto rows = query->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetString(1) : std::string();
  }
  bool SignsIn(TSimpleAuthManager& iManager, const std::string& iUser, const std::string& iPassword) {
    TAuthInfo info;
    return iManager.AuthUserEx(iUser, iPassword, info);
  }
  // Asks the RESTRemote manager; a token of the other scope has to be checked through fOther.
  bool TokenSignsIn(const std::string& iToken) {
    TAuthInfo info;
    return fAuth->AuthToken(iToken, info);
  }
  // Written straight into the table, because an editor on fAuth grants the scope of fAuth only.
  void GrantOtherScope(int32_t iUser) {
    auto insert = fDB->PrepareStatement("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, '')");
    insert->SetIntByName("u", iUser);
    insert->SetIntByName("s", fOther->GetScopeID());
    insert->ExecuteUpdatePrepared();
  }

  // Takes the place of real message boxes: MessageBoxes records what was shown and
  // MessageBoxAnswers supplies the reply, so no test waits for a user.
  TDialogServiceScope fDialogs;
  fs::path fFolder;
  ISQLConnectionPtr fDB;
  std::unique_ptr<TSimpleAuthManager> fAuth, fOther;
};

TEST_F(SimpleAuthFormsTest, AUserCreatedInTheWindowSignsInWithThePasswordTyped) {
  TSimpleAuthConfigForm window(nullptr, *fAuth);
  // The window hands its editor to this function instead of showing it. The function plays the
  // user, and its result tells the window whether something was saved.
  window.SetEditorRunner([](QDialog& iEditor) {
    auto& editor = dynamic_cast<TSimpleAuthConfigUserForm&>(iEditor);
    EXPECT_EQ(editor.windowTitle(), "Create User");
    // The token page stays hidden until the user exists, as tokens need a user ID.
    EXPECT_FALSE(editor.Pages()->isTabVisible(1));
    EXPECT_TRUE(editor.AccessBox()->isChecked());
    editor.LoginEdit()->setText("anna");
    editor.DescriptionEdit()->setText("Morning show");
    editor.PasswordEdit()->setText("typed pass");
    editor.RepeatEdit()->setText("typed pass");
    return editor.Submit();
  });
  window.NewUser();

  EXPECT_TRUE(SignsIn(*fAuth, "anna", "typed pass"));
  EXPECT_FALSE(SignsIn(*fAuth, "anna", "typed pas"));
  // Only this service was granted.
  EXPECT_FALSE(SignsIn(*fOther, "anna", "typed pass"));
  // Neither hash nor salt may contain the password as typed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_users WHERE pw_hash LIKE '%typed pass%' OR pw_salt LIKE '%typed%'"), 0);
  ASSERT_EQ(window.UserList()->topLevelItemCount(), 1);
  EXPECT_EQ(window.UserList()->topLevelItem(0)->text(1), "Morning show");
  // The new user gets the focus, so the next edit or delete acts on him. Column 0 carries the ID
  // under Qt::UserRole.
  EXPECT_EQ(window.FocusedUser(), window.UserList()->topLevelItem(0)->data(0, Qt::UserRole).toInt());
}

TEST_F(SimpleAuthFormsTest, AGeneratedPasswordIsMaskedUntilShowIsPressedAndSignsIn) {
  TSimpleAuthConfigUserForm editor(nullptr, 0, *fAuth);
  const std::string generated = editor.PasswordEdit()->text().toStdString();
  EXPECT_EQ(generated.size(), 16u);
  // Both fields are filled alike, so OK works without retyping the generated password.
  EXPECT_EQ(editor.RepeatEdit()->text().toStdString(), generated);
  EXPECT_EQ(editor.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(editor.RepeatEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(UnmaskedSecretFields(editor), std::vector<std::string>{});

  // The user presses "Show" to note it, and again to mask it.
  ASSERT_NE(editor.ShowPasswordButton(), nullptr);
  editor.ShowPasswordButton()->click();
  EXPECT_EQ(editor.PasswordEdit()->echoMode(), QLineEdit::Normal);
  // The button uncovers the first field; the repeated one stays masked throughout.
  EXPECT_EQ(editor.RepeatEdit()->echoMode(), QLineEdit::Password);
  editor.ShowPasswordButton()->click();
  EXPECT_EQ(editor.PasswordEdit()->echoMode(), QLineEdit::Password);

  // A new one is masked again even while the last one was shown.
  editor.ShowPasswordButton()->click();
  editor.GenerateRandom();
  EXPECT_NE(editor.PasswordEdit()->text().toStdString(), generated);
  EXPECT_EQ(editor.PasswordEdit()->echoMode(), QLineEdit::Password);
  // The button has to be released along with the masking. If it stayed pressed, the next click
  // would release it and mask the field instead of showing it.
  EXPECT_FALSE(editor.ShowPasswordButton()->isChecked());

  // Taken from the field before saving, since the store keeps a hash from which it cannot be read
  // back.
  const std::string second = editor.PasswordEdit()->text().toStdString();
  editor.LoginEdit()->setText("ben");
  ASSERT_TRUE(editor.Submit());
  EXPECT_TRUE(SignsIn(*fAuth, "ben", second));
}

TEST_F(SimpleAuthFormsTest, OKRefusesWhatCannotBeSaved) {
  const int32_t existing = CreateUser("carl", "old pass");
  // Existing chooses between editing carl and creating a user. The last case breaks two rules at
  // once, an empty login and "a" against "b", and expects the login message alone, which fixes the
  // order of the checks.
  struct Case {
    const char* Name;
    bool Existing;
    const char* Login;
    const char* Password;
    const char* Repeat;
    const char* Message;
  } cases[] = {
      {"empty login", false, "", "pw", "pw", "Login name must not be empty."},
      {"refused login", false, "admin", "pw", "pw", "The login name is invalid."},
      {"new user without password", false, "dora", "", "", "Password must not be empty."},
      {"passwords differ", false, "dora", "pw1", "pw2", "Passwords do not match."},
      {"second field empty", true, "carl", "new pass", "", "Passwords do not match."},
      {"login checked before password", true, "", "a", "b", "Login name must not be empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptied per case, so that a count of 1 and entry 0 belong to the case at hand.
    fDialogs->MessageBoxes.clear();
    TSimpleAuthConfigUserForm editor(nullptr, c.Existing ? existing : 0, *fAuth);
    editor.LoginEdit()->setText(c.Login);
    editor.PasswordEdit()->setText(c.Password);
    editor.RepeatEdit()->setText(c.Repeat);
    EXPECT_FALSE(editor.Submit());
    EXPECT_NE(editor.result(), QDialog::Accepted);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, c.Message);
  }
  // Carl is still the only user: no refused case left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_users"), 1);
  EXPECT_TRUE(SignsIn(*fAuth, "carl", "old pass"));
}

TEST_F(SimpleAuthFormsTest, EditingKeepsThePasswordUnlessANewOneIsTyped) {
  const int32_t id = CreateUser("eva", "first");
  // Compared after the edit, because signing in alone would not reveal that the same password had
  // been hashed anew.
  const std::string hash = StoredHash(id);
  {
    TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
    EXPECT_EQ(editor.windowTitle(), "Edit User");
    EXPECT_EQ(editor.LoginEdit()->text(), "eva");
    // An existing user's editor starts without a password, and leaving both fields empty means
    // keeping the old one.
    EXPECT_TRUE(editor.PasswordEdit()->text().isEmpty());
    editor.DescriptionEdit()->setText("Evenings");
    ASSERT_TRUE(editor.Submit());
  }
  EXPECT_EQ(StoredHash(id), hash);
  EXPECT_TRUE(SignsIn(*fAuth, "eva", "first"));
  {
    // A fresh editor loads the record as the previous one saved it.
    TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
    editor.PasswordEdit()->setText("second");
    editor.RepeatEdit()->setText("second");
    ASSERT_TRUE(editor.Submit());
  }
  EXPECT_FALSE(SignsIn(*fAuth, "eva", "first"));
  EXPECT_TRUE(SignsIn(*fAuth, "eva", "second"));
}

TEST_F(SimpleAuthFormsTest, DeletingAUserRemovesEverythingOfHisInEveryScope) {
  const int32_t id = CreateUser("finn", "pw");
  const int32_t kept = CreateUser("gina", "pw");
  // Puts rows into the second scope as well, so that a deletion limited to the window's own scope
  // would fail the test.
  GrantOtherScope(id);
  std::string token, refresh, otherToken;
  fAuth->RequestToken("finn", "pw", token, refresh);
  fOther->RequestToken("finn", "pw", otherToken, refresh);
  fAuth->RequestToken("gina", "pw", refresh, refresh);
  fDB->PrepareStatement("INSERT INTO auth_sessions (user_id, scope_id, sid) VALUES (" + std::to_string(id) + ", " +
                        std::to_string(fAuth->GetScopeID()) + ", 'abc')")
      ->ExecuteUpdatePrepared();
  {
    TSimpleAuthConfigGroupForm group(nullptr, 0, *fAuth);
    group.NameEdit()->setText("Presenters");
    // Both users join the group, so gina's membership can show afterwards that only finn's rows
    // were removed.
    for (int i = 0; i < group.MemberList()->count(); ++i) group.MemberList()->item(i)->setCheckState(Qt::Checked);
    ASSERT_TRUE(group.Submit());
  }

  TSimpleAuthConfigForm window(nullptr, *fAuth);
  // DeleteUser acts on the focused user, so the focus has to be set first.
  window.FocusUser(id);
  fDialogs->MessageBoxAnswers = {mrNo};
  window.DeleteUser();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_users"), 2);

  fDialogs->MessageBoxAnswers = {mrYes};
  window.DeleteUser();
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Are you sure that you want to delete this user?");
  const std::string user = std::to_string(id);
  // The query has no scope condition: a row left in either scope makes the count differ from 0.
  for (const char* table : {"auth_tokens", "auth_user_scopes", "auth_sessions", "auth_group_members"})
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id=" + user), 0) << table;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_users WHERE id=" + user), 0);
  EXPECT_FALSE(TokenSignsIn(token));
  EXPECT_TRUE(SignsIn(*fAuth, "gina", "pw"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_members WHERE user_id=" + std::to_string(kept)), 1);
  ASSERT_EQ(window.UserList()->topLevelItemCount(), 1);
  EXPECT_EQ(window.UserList()->topLevelItem(0)->text(0), "gina");
}

TEST_F(SimpleAuthFormsTest, RevokingTheServiceDropsItsTokensOnlyAfterConfirmation) {
  const int32_t id = CreateUser("hugo", "pw");
  GrantOtherScope(id);
  std::string token, refresh, otherToken;
  fAuth->RequestToken("hugo", "pw", token, refresh);
  fOther->RequestToken("hugo", "pw", otherToken, refresh);

  TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
  editor.AccessBox()->setChecked(false);
  fDialogs->MessageBoxAnswers = {mrNo};
  // A declined revocation keeps the editor open and saves nothing. The group editor differs: there
  // the same answer closes the window.
  EXPECT_FALSE(editor.Submit());
  EXPECT_TRUE(TokenSignsIn(token));

  fDialogs->MessageBoxAnswers = {mrYes};
  // The same editor is submitted again with the box still unticked, now with the confirmation.
  EXPECT_TRUE(editor.Submit());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text,
            "Are you sure that you want to revoke the permission to use this service? This will delete all active "
            "tokens and require the user to re-login later.");
  EXPECT_FALSE(TokenSignsIn(token));
  EXPECT_FALSE(SignsIn(*fAuth, "hugo", "pw"));
  TAuthInfo info;
  // Token and grant of the other scope survive, so the revocation reaches no further than one
  // service.
  EXPECT_TRUE(fOther->AuthToken(otherToken, info));
  EXPECT_TRUE(SignsIn(*fOther, "hugo", "pw"));
}

TEST_F(SimpleAuthFormsTest, TokensAddedShowOnceAndDeletedOnesNoLongerSignIn) {
  const int32_t id = CreateUser("ida", "pw");
  std::string signInToken, refresh;
  fAuth->RequestToken("ida", "pw", signInToken, refresh);

  TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
  EXPECT_TRUE(editor.Pages()->isTabVisible(1));
  ASSERT_EQ(editor.TokenList()->topLevelItemCount(), 1);
  // What the store holds is no token, and is not shown as one.
  EXPECT_EQ(editor.TokenList()->topLevelItem(0)->text(0).toStdString().find(signInToken), std::string::npos);
  EXPECT_FALSE(editor.TokenList()->topLevelItem(0)->text(1).isEmpty());

  // Takes effect at once, without Submit. The returned text is the usable token.
  const std::string added = editor.AddToken();
  EXPECT_TRUE(TokenSignsIn(added));
  // The store does not hold the token as handed out, so it cannot be looked up there later.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_tokens WHERE token='" + added + "'"), 0);
  ASSERT_EQ(editor.TokenList()->topLevelItemCount(), 2);
  QTreeWidgetItem* shown = editor.TokenList()->topLevelItem(1);
  // The new token is masked in the list; "Copy" hands it over.
  EXPECT_EQ(shown->text(0).toStdString().find(added), std::string::npos);
  // Not even the first four characters may show in the mask.
  EXPECT_FALSE(shown->text(0).contains(QString::fromStdString(added.substr(0, 4))));

  EXPECT_FALSE(editor.DeleteTokenButton()->isEnabled());
  shown->setSelected(true);
  EXPECT_TRUE(editor.DeleteTokenButton()->isEnabled());
  EXPECT_TRUE(editor.CopyTokenAction()->isEnabled());
  // An in-process clipboard keeps the test away from the desktop's clipboard.
  SetClipboard(std::make_shared<TInProcessClipboard>());
  editor.CopyTokenAction()->trigger();
  std::string copied;
  EXPECT_TRUE(Clipboard().TryGetText("text/plain", copied));
  EXPECT_EQ(copied, added);
  SetClipboard(nullptr);
  // Deletes the selected row only; the token from the sign-in was not selected and goes on
  // working.
  editor.DeleteSelectedTokens();
  EXPECT_FALSE(TokenSignsIn(added));
  EXPECT_TRUE(TokenSignsIn(signInToken));
  EXPECT_EQ(editor.TokenList()->topLevelItemCount(), 1);
  EXPECT_FALSE(editor.DeleteTokenButton()->isEnabled());
}

TEST_F(SimpleAuthFormsTest, TokenDatesAreTheLocalesShortDateAndLongTime) {
  const int32_t id = CreateUser("max", "pw");
  struct TToken {
    const char* Created;
    const char* Expires;  // nullptr: none
  };
  // One token expires and one does not, so both the date and the empty cell are covered.
  const TToken tokens[] = {{"2026-12-18 14:05:09", "2027-01-02 03:04:05"}, {"2026-12-19 08:00:00", nullptr}};
  for (const TToken& token : tokens) {
    auto insert = fDB->PrepareStatement(
        "INSERT INTO auth_tokens (user_id, scope_id, token, created, expires) VALUES (:u, :s, :t, :c, :e)");
    insert->SetIntByName("u", id);
    insert->SetIntByName("s", fAuth->GetScopeID());
    insert->SetStringByName("t", std::string("digest of ") + token.Created);
    insert->SetStringByName("c", token.Created);
    token.Expires ? insert->SetStringByName("e", token.Expires) : insert->SetNullByName("e", ftString);
    insert->ExecuteUpdatePrepared();
  }
  const QLocale before;
  // The default is changed before the editor is built, because the rows are written in its
  // constructor, and put back right after so later tests keep their locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
  QLocale::setDefault(before);
  ASSERT_EQ(editor.TokenList()->topLevelItemCount(), 2);
  const QTreeWidgetItem* first = editor.TokenList()->topLevelItem(0);
  const QTreeWidgetItem* second = editor.TokenList()->topLevelItem(1);
  // 2026-12-18 14:05:09 becomes 18.12.26 14:05:09: the order and the year change, the time of day
  // is not shifted.
  EXPECT_EQ(first->text(1), "18.12.26 14:05:09");
  EXPECT_EQ(first->text(2), "02.01.27 03:04:05");
  EXPECT_EQ(second->text(1), "19.12.26 08:00:00");
  EXPECT_TRUE(second->text(2).isEmpty());
}

TEST_F(SimpleAuthFormsTest, ADeclinedGroupRevocationChangesNothingAndStillCloses) {
  const int32_t anna = CreateUser("anna", "pw");
  CreateUser("bert", "pw");
  int32_t group = 0;
  {
    TSimpleAuthConfigGroupForm editor(nullptr, 0, *fAuth);
    EXPECT_EQ(editor.windowTitle(), "Create Group");
    editor.NameEdit()->setText("News");
    ASSERT_EQ(editor.MemberList()->count(), 2);
    EXPECT_EQ(editor.MemberList()->item(0)->checkState(), Qt::Unchecked);
    editor.MemberList()->item(0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(editor.Submit());
    group = editor.GroupID();
  }
  ASSERT_GT(group, 0);
  // Selects the ID itself instead of a count: the group's member row must be anna's.
  EXPECT_EQ(Count("SELECT user_id FROM auth_group_members WHERE group_id=" + std::to_string(group)), anna);

  TSimpleAuthConfigGroupForm editor(nullptr, group, *fAuth);
  EXPECT_EQ(editor.MemberList()->item(0)->checkState(), Qt::Checked);
  editor.AccessBox()->setChecked(false);
  editor.NameEdit()->setText("Renamed");
  // Three changes are now pending: the revocation, the new name and a second member. The refusal
  // below has to drop all of them.
  editor.MemberList()->item(1)->setCheckState(Qt::Checked);
  fDialogs->MessageBoxAnswers = {mrNo};
  // Submit reports success although nothing was written, so the caller cannot tell from the result
  // that the group changed.
  EXPECT_TRUE(editor.Submit());
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_groups WHERE name='News'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_members WHERE group_id=" + std::to_string(group)), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_scopes WHERE group_id=" + std::to_string(group)), 1);
}

TEST_F(SimpleAuthFormsTest, AGroupsPermissionsReachItsMembersUntilTheyLeaveOrItIsRevoked) {
  CreateUser("anna", "pw");
  CreateUser("bert", "pw");
  // Signs in anew at each call and so sees the current state. "refused" keeps a failed sign-in
  // apart from a user without permissions, who gives an empty text.
  auto permissionsOf = [&](const std::string& iUser) {
    TAuthInfo info;
    return fAuth->AuthUserEx(iUser, "pw", info) ? info.Permissions->AsString() : std::string("refused");
  };
  // Stands for the permission editor: it changes the object in place and returns true to accept.
  auto grantPlayout = [](ISimpleAuthPermissions& ioPermissions) {
    ioPermissions.FromString("Playout");
    return true;
  };
  int32_t group = 0;
  {
    TSimpleAuthConfigGroupForm editor(nullptr, 0, *fAuth, grantPlayout);
    editor.NameEdit()->setText("Studio");
    // Runs grantPlayout on the group's permissions; they reach the store with Submit.
    editor.PermissionsButton()->click();
    ASSERT_EQ(editor.MemberList()->count(), 2);
    // Login name followed by the description in brackets, which is empty for these users.
    EXPECT_EQ(editor.MemberList()->item(0)->text(), "anna ()");
    editor.MemberList()->item(0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(editor.Submit());
    group = editor.GroupID();
  }
  // Anna has no permissions of her own, so "Playout" can only come from the group.
  EXPECT_EQ(permissionsOf("anna"), "Playout");
  EXPECT_EQ(permissionsOf("bert"), "");

  {
    TSimpleAuthConfigGroupForm editor(nullptr, group, *fAuth, grantPlayout);
    EXPECT_EQ(editor.windowTitle(), "Edit Group");
    // Swaps the members in one save, which checks that leaving and joining both take effect.
    editor.MemberList()->item(0)->setCheckState(Qt::Unchecked);
    editor.MemberList()->item(1)->setCheckState(Qt::Checked);
    ASSERT_TRUE(editor.Submit());
  }
  EXPECT_EQ(permissionsOf("anna"), "");
  EXPECT_EQ(permissionsOf("bert"), "Playout");

  {
    TSimpleAuthConfigGroupForm editor(nullptr, group, *fAuth);
    editor.AccessBox()->setChecked(false);
    fDialogs->MessageBoxAnswers = {mrYes};
    ASSERT_TRUE(editor.Submit());
  }
  // Empty and not "refused": bert's own grant is separate from the group's, so he still signs in
  // and merely loses what the group gave him.
  EXPECT_EQ(permissionsOf("bert"), "");
  // The group and its members stay; only the service's row went.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_scopes WHERE group_id=" + std::to_string(group)), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_members WHERE group_id=" + std::to_string(group)), 1);

  // A name the store already has: the error is shown and the editor stays open.
  TSimpleAuthConfigGroupForm twin(nullptr, 0, *fAuth);
  twin.NameEdit()->setText("Studio");
  // A ticked member makes a half-finished save visible: the member count below has to stay at 1.
  twin.MemberList()->item(0)->setCheckState(Qt::Checked);
  // Drops the revocation question recorded earlier, so that the count of 1 is the error alone.
  fDialogs->MessageBoxes.clear();
  EXPECT_FALSE(twin.Submit());
  EXPECT_NE(twin.result(), QDialog::Accepted);
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_groups"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM auth_group_members"), 1);
}

TEST_F(SimpleAuthFormsTest, RowsWithoutTheServiceAreItalicAndVanishedRecordsAreRefused) {
  const int32_t id = CreateUser("jan", "pw");
  // Saved through the other scope's manager, kim exists in the shared store but has no grant for
  // the window's service.
  TSimpleAuthConfigUserForm other(nullptr, 0, *fOther);
  other.LoginEdit()->setText("kim");
  ASSERT_TRUE(other.Submit());

  TSimpleAuthConfigForm window(nullptr, *fAuth);
  ASSERT_EQ(window.UserList()->topLevelItemCount(), 2);
  QTreeWidgetItem* jan = window.UserList()->topLevelItem(0);
  QTreeWidgetItem* kim = window.UserList()->topLevelItem(1);
  EXPECT_FALSE(jan->font(0).italic());
  EXPECT_EQ(jan->text(2), "Allowed: ");
  EXPECT_TRUE(kim->font(0).italic());
  // Without the service his row still tells what the permissions are.
  EXPECT_EQ(kim->text(2), "Allowed: ");
  EXPECT_FALSE(window.EditUserButton()->isEnabled() && window.FocusedUser() == 0);

  window.FocusUser(id);
  EXPECT_TRUE(window.DeleteUserButton()->isEnabled());
  // Removes jan behind the window's back; the grant goes before the user it refers to. The window
  // still lists him until it reloads.
  fDB->PrepareStatement("DELETE FROM auth_user_scopes WHERE user_id=" + std::to_string(id))->ExecuteUpdatePrepared();
  fDB->PrepareStatement("DELETE FROM auth_users WHERE id=" + std::to_string(id))->ExecuteUpdatePrepared();
  // An ID without a record makes the constructor throw, so no editor opens on missing data.
  EXPECT_THROW(TSimpleAuthConfigUserForm(nullptr, id, *fAuth), Exception);
  EXPECT_THROW(TSimpleAuthConfigGroupForm(nullptr, 999, *fAuth), Exception);
  // The window turns that failure into a message and refreshes its list, which leaves kim alone.
  window.EditUser();
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Invalid user");
  EXPECT_EQ(window.UserList()->topLevelItemCount(), 1);
}

TEST_F(SimpleAuthFormsTest, PermissionsAreEditedOnlyWithAnEditorAndWhileAccessIsGranted) {
  const int32_t id = CreateUser("lea", "pw");
  {
    TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth);
    // Access is granted here, yet without an editing function the button has nothing to run.
    EXPECT_FALSE(editor.PermissionsButton()->isEnabled());
  }
  TSimpleAuthConfigUserForm editor(nullptr, id, *fAuth, [](ISimpleAuthPermissions& ioPermissions) {
    ioPermissions.FromString("FileServer");
    return true;
  });
  EXPECT_TRUE(editor.PermissionsButton()->isEnabled());
  // The button follows the box in both directions and at once, before anything is saved.
  editor.AccessBox()->setChecked(false);
  EXPECT_FALSE(editor.PermissionsButton()->isEnabled());
  editor.AccessBox()->setChecked(true);
  editor.PermissionsButton()->click();
  ASSERT_TRUE(editor.Submit());
  TAuthInfo info;
  // Read back through a sign-in, which shows that the edited permissions reached the store and not
  // just the form.
  ASSERT_TRUE(fAuth->AuthUserEx("lea", "pw", info));
  EXPECT_EQ(info.Permissions->AsString(), "FileServer");
}

}  // namespace
}  // namespace skarvel::test
