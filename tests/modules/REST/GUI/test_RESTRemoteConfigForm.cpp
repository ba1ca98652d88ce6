// The REST remote's settings dialog on a real instance: what it saves, the
// server restarts with (proven by curl), the user store it chooses and signs
// in to, the certificate and folder pickers and the permissions editor.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/Framework/SelectionLists.h"
#include "RESTTestSupport.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/REST/GUI/RESTRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// This fixture swaps the base set-up for an instance that also has the LocalDB module, the REST
// dialogs and one listed SQL database, while the base TearDown still stops the remote and removes
// the folder. The tests open dialogs on fRemote, drive them in code and look at the settings,
// message boxes and calls that result.
class RESTRemoteConfigFormTest : public RESTInstanceFixture {
protected:
  TModuleClassListScope fWithDatabases{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TLocalDBModule>(),
                                        MakeModuleClass<TRESTModule>(), MakeModuleClass<TRESTActionsModule>()}};
  TDialogServiceScope fDialogs;
  std::vector<std::string> fUserManagementScopes;

  // The base SetUp is not called: it would create the instance before database.ini is there to be
  // read.
  void SetUp() override {
    std::filesystem::remove_all(fRoot);
    std::filesystem::create_directories(fRoot / "config");
    // a music database of our own, in the instance's database list
    auto music = TLocalSQLDBConnection::CreateConnection((fRoot / "music.skdb").string(), "OFF", "");
    CreateDatabaseSchema(music, stSQLite);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the instance starts. The DatabaseID given here comes back in the tests as the stored
    // name "SkarvelDB:MUSIC".
    std::ofstream(fRoot / "config" / "database.ini")
        << "[Database0]\nType=DBLocalSQL\nCustomCaption=Music Library\nFilename=" << (fRoot / "music.skdb").string()
        << "\nDatabaseID=MUSIC\n";
    fInstance = NewRESTInstance(fRoot);
    RegisterDialogs();
    // Instead of opening the user editor this notes the scope it was asked to manage. The lambda
    // holds this, so TearDown has to take it out again.
    SetRESTUserManagement([this](QWidget*, TSimpleAuthManager& iManager, const std::function<bool(ISimpleAuthPermissions&)>&) {
      fUserManagementScopes.push_back(iManager.GetScope());
    });
  }
  void TearDown() override {
    // Both hooks outlive a test and may hold references to its fixture or locals, so they go
    // first. Waiting Qt events are then handled while the instance still exists, since the base
    // TearDown finalizes it.
    SetRESTUserManagement(nullptr);
    SetRESTFilePicker(nullptr);
    DrainEvents();
    RESTInstanceFixture::TearDown();
  }
  // Takes the dialog classes from the GUI module's own description and registers them in this
  // instance's factory, so the module itself need not be among the loaded ones.
  void RegisterDialogs() {
    TModuleDescription d;
    TRESTGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance->GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), 0);
  }
  // Opens on whatever remote fRemote holds at the time of the call; a test that wants another
  // remote shown swaps it in first.
  std::unique_ptr<TRESTRemoteConfigForm> Dialog() { return OpenConfigForm<TRESTRemoteConfigForm>(*fInstance, fRemote); }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
};

}  // namespace

TEST_F(RESTRemoteConfigFormTest, SavedSettingsRestartTheServerWithThem) {
  // The reader is needed after the restart, to show that logins still work on the new port.
  AddUser("reader", "pw", "GeneralRead");
  fRemote = StartRemote();
  // A port known beforehand, unlike the system-picked one StartRemote uses, so the move of the
  // server can be checked.
  const int port = FreeTestPort();
  {
    auto form = Dialog();
    EXPECT_EQ(form->windowTitle().toStdString(), "Configure REST Remote");
    EXPECT_EQ(form->ModeBox()->currentText().toStdString(), "HTTP only");
    EXPECT_EQ(form->BindAddressEdit()->text().toStdString(), "127.0.0.1");
    // Thirty days in seconds: 30 * 24 * 3600 = 2592000.
    EXPECT_EQ(form->TokenLifetimeEdit()->text().toStdString(), std::to_string(30 * 24 * 3600));
    form->PortEdit()->setText(QString::number(port));
    // The mode box stays at "HTTP only", so the SSL port and the certificate path are checked as
    // stored values only; the test creates no such certificate file.
    form->SSLPortEdit()->setText("9443");
    form->CertificateEdit()->setText("/etc/skarvel/server.pem");
    form->FileServerBox()->setChecked(true);
    form->UnauthenticatedBox()->setChecked(true);
    form->PrefixEdit()->setText("/files/");
    form->DocumentRootEdit()->setText(QString::fromStdString(fRoot.string()));
    form->AllowedCommandsEdit()->setText("RUNSCRIPT");
    form->TokenLifetimeEdit()->setText("3600");
    form->MaxConnectionsPerPeerEdit()->setText("8");
    form->OkClicked();
  }
  EXPECT_EQ(fRemote->GetField("Port").AsInteger(), port);
  EXPECT_EQ(fRemote->GetField("SSLPort").AsInteger(), 9443);
  EXPECT_EQ(fRemote->GetField("SSLCertificateFile").AsString(), "/etc/skarvel/server.pem");
  EXPECT_TRUE(fRemote->GetField("FileServerEnabled").AsBoolean());
  EXPECT_TRUE(fRemote->GetField("FileServerUnauthenticated").AsBoolean());
  EXPECT_EQ(fRemote->GetField("FileServerPrefix").AsString(), "/files/");
  EXPECT_EQ(fRemote->GetField("AllowedCommands").AsString(), "RUNSCRIPT");
  EXPECT_EQ(fRemote->GetField("TokenLifetime").AsInteger(), 3600);
  EXPECT_EQ(fRemote->GetField("MaxConnectionsPerPeer").AsInteger(), 8);
  EXPECT_EQ(fRemote->GetField("BindAddress").AsString(), "127.0.0.1") << "untouched settings stay";

  // the running server moved to the new port and serves the files without login
  ASSERT_TRUE(fRemote->GetActive()) << fRemote->GetStartFailure();
  // StartRemote had set the port to 0, so a match here means the server was bound anew with the
  // saved setting.
  EXPECT_EQ(fRemote->GetBoundPort(), port);
  // The document root is fRoot and the prefix "/files/", so "/files/hello.txt" leads to this file.
  std::ofstream(fRoot / "hello.txt") << "hello";
  const auto file = Curl(URL("/files/hello.txt", port));
  EXPECT_EQ(file.Status, 200);
  EXPECT_EQ(file.Body, "hello");
  // The same document with and without a login gives 200 and 401: letting files out without a
  // login does not open the rest of the server.
  EXPECT_EQ(Curl("-u reader:pw " + URL("/status/onair", port)).Status, 200);
  EXPECT_EQ(Curl(URL("/status/onair", port)).Status, 401);

  // the stored section reads back into the dialog
  auto copy = CreateInstanceObject<TRESTRemote>(*fInstance);
  copy->SetConfig(fRemote->GetConfig());
  // Dialog() reads fRemote, so the copy takes its place for a while. The copy is never switched on
  // and does not compete for the port.
  std::swap(copy, fRemote);
  auto form = Dialog();
  EXPECT_EQ(form->PortEdit()->text().toInt(), port);
  EXPECT_EQ(form->PrefixEdit()->text().toStdString(), "/files/");
  EXPECT_TRUE(form->FileServerBox()->isChecked());
  // The dialog was opened on the copy and goes before the remotes change places again. The running
  // remote must be back in fRemote at the end, because TearDown switches off only that one.
  form.reset();
  std::swap(copy, fRemote);
}

TEST_F(RESTRemoteConfigFormTest, TheUserStoreIsTheInstancesOwnOrAnSQLDatabase) {
  fRemote = CreateInstanceObject<TRESTRemote>(*fInstance);
  // Each row stores a value, expects an index to be shown, picks an index and expects a value to
  // be saved. Row one stores nothing, shows entry 0, picks entry 1 and saves "SkarvelDB:MUSIC". In
  // the "GONE" row, pressing OK on the entry shown replaces the stale name with an empty one.
  const struct {
    const char* Stored;
    int Shown;
    int Chosen;
    const char* Saved;
  } cases[] = {
      {"", 0, 1, "SkarvelDB:MUSIC"},
      {"SkarvelDB:MUSIC", 1, 0, ""},
      {"GONE", 0, 0, ""},  // a database that no longer exists shows the instance's store
  };
  for (const auto& c : cases) {
    fRemote->SetAuthDatabase(c.Stored);
    auto form = Dialog();
    // One entry for the instance's own store and one for the database from database.ini. A wrong
    // count ends the test here, before an item that may not exist is read.
    ASSERT_EQ(form->DatabaseBox()->count(), 2);
    EXPECT_EQ(form->DatabaseBox()->itemText(0).toStdString(), "Local configuration (auth.db file)");
    EXPECT_EQ(form->DatabaseBox()->itemText(1).toStdString(), "Music Library");
    EXPECT_EQ(form->DatabaseBox()->currentIndex(), c.Shown) << c.Stored;
    form->DatabaseBox()->setCurrentIndex(c.Chosen);
    form->OkClicked();
    EXPECT_EQ(fRemote->GetAuthDatabase(), c.Saved) << c.Stored;
  }
}

TEST_F(RESTRemoteConfigFormTest, ManagingADatabasesUsersNeedsItsAdministratorsSignIn) {
  fRemote = CreateInstanceObject<TRESTRemote>(*fInstance);
  auto form = Dialog();
  // the instance's own store needs no sign-in
  form->DatabaseBox()->setCurrentIndex(0);
  // The throw turns any sign-in attempt into a test failure; the written return type is needed
  // because the body returns nothing.
  form->ManageUsers([](TSignInForm&) -> bool { throw std::logic_error("no sign-in expected"); });
  EXPECT_EQ(fUserManagementScopes, std::vector<std::string>{"RESTRemote"});

  auto music = TLocalSQLDBConnection::CreateConnection((fRoot / "music.skdb").string(), "OFF", "");
  form->DatabaseBox()->setCurrentIndex(1);
  std::vector<std::string> offered;
  auto signIn = [&](const std::string& iUser, const std::string& iPassword, bool iOK) {
    return [&offered, iUser, iPassword, iOK](TSignInForm& iForm) {
      offered.push_back(iForm.User() + "/" + iForm.Password());
      iForm.SetUser(iUser);
      iForm.SetPassword(iPassword);
      return iOK;
    };
  };
  // the default password opens nothing until a new one is set
  form->ManageUsers(signIn("admin", DBDefaultAdminPassword(*fInstance), true));
  ChangeDBAdminPassword(*fInstance, music, DBDefaultAdminPassword(*fInstance), "s3cret", 10);
  form->ManageUsers(signIn("admin", "wrong", true));
  form->ManageUsers(signIn("admin", "s3cret", false));  // cancelled
  form->ManageUsers(signIn("admin", "s3cret", true));
  // Four sign-ins leave two messages: the default password and the wrong one are refused aloud,
  // while the cancelled and the successful one say nothing.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[0].find("default password"), std::string::npos);
  EXPECT_EQ(Messages()[1], "Access denied");
  // The first entry is from the instance's own store, the second from the last sign-in; the three
  // before it never reached the user management.
  EXPECT_EQ(fUserManagementScopes, (std::vector<std::string>{"RESTRemote", "RESTRemote"}));
  // each sign-in offers the entries of the last one, while the dialog is open
  EXPECT_EQ(offered, (std::vector<std::string>{"/", "admin/" + DBDefaultAdminPassword(*fInstance), "admin/wrong",
                                               "admin/wrong"}));
  // nothing of it was stored
  form->OkClicked();
  EXPECT_EQ(fRemote->GetConfig()->GetText().find("s3cret"), std::string::npos);
}

TEST_F(RESTRemoteConfigFormTest, PickersWriteTheChosenFileOrFolderBack) {
  fRemote = CreateInstanceObject<TRESTRemote>(*fInstance);
  std::vector<std::string> asked;
  SetRESTFilePicker([&](const std::string& iTitle, const std::string& iFilter, const std::string& iCurrent, bool iFolder) {
    asked.push_back(iTitle + "|" + iCurrent + "|" + (iFolder ? "folder" : iFilter));
    // An empty answer means the picker was cancelled, and the field must then keep its text.
    if (iCurrent == "keep") return std::string();  // cancelled
    return iFolder ? std::string("/srv/www") : std::string("/etc/ssl/chosen.pem");
  });
  auto form = Dialog();
  form->KeyEdit()->setText("/etc/ssl/old.key");
  form->RootCertificateEdit()->setText("keep");
  // Reaches the button through the edit's parent widget, so it relies on each edit sharing a
  // parent with its own pick button.
  auto clickPick = [](QLineEdit* iEdit) { iEdit->parentWidget()->findChild<QPushButton*>()->click(); };
  clickPick(form->KeyEdit());
  clickPick(form->RootCertificateEdit());
  clickPick(form->DocumentRootEdit());
  EXPECT_EQ(form->KeyEdit()->text().toStdString(), "/etc/ssl/chosen.pem");
  EXPECT_EQ(form->RootCertificateEdit()->text().toStdString(), "keep");
  EXPECT_EQ(form->DocumentRootEdit()->text().toStdString(), "/srv/www");
  ASSERT_EQ(asked.size(), 3u);
  // The inner find gives the first bar and the outer one the second, so the title and current path
  // are compared without the filter, which the next check looks into.
  EXPECT_EQ(asked[0].substr(0, asked[0].find('|', asked[0].find('|') + 1)), "Select Certificate/Key File|/etc/ssl/old.key");
  EXPECT_NE(asked[0].find("*.pem"), std::string::npos);
  // The document root was empty, so nothing stands between the two bars.
  EXPECT_EQ(asked[2], "Document Root||folder");
}

TEST_F(RESTRemoteConfigFormTest, ThePermissionsEditorListsTheFileServerAndEveryPlugin) {
  auto permissions = CreateInstanceObject<TRESTPermissions>(*fInstance);
  IStringsPtr start = TStringsAdapter::Create();
  start->Add("GeneralRead");
  permissions->SetPlugins(start);
  std::vector<std::string> entries;
  std::vector<std::string> ticked;
  // The callback plays the user: it sees the filled list, changes the ticks, and its result stands
  // for OK or Cancel.
  const bool ok = EditRESTPermissions(nullptr, *fInstance, *permissions, [&](TSelectItemsForm& iForm) {
    for (int i = 0; i < iForm.Items()->count(); ++i) {
      entries.push_back(iForm.Items()->item(i)->text().toStdString());
      // The ticks are read in a first pass, before the second loop overwrites them, so they show
      // what the editor took from the stored plugins.
      if (iForm.GetSelected(i)) ticked.push_back(entries.back());
    }
    EXPECT_EQ(iForm.windowTitle().toStdString(), "Edit Permissions");
    // untick the reader, tick the file server and command execution
    for (int i = 0; i < iForm.Items()->count(); ++i) {
      const std::string text = iForm.Items()->item(i)->text().toStdString();
      // rfind with position 0 matches only at the start, so it finds the entry by its plugin name
      // whatever caption follows. Setting each item outright also clears GeneralRead.
      iForm.Items()->item(i)->setCheckState(text == "File Server" || text.rfind("ExecuteCommand ", 0) == 0 ? Qt::Checked
                                                                                                           : Qt::Unchecked);
    }
    return true;
  });
  ASSERT_TRUE(ok);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], "File Server");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ExecuteCommand (Command execution)"), entries.end());
  EXPECT_EQ(ticked, std::vector<std::string>{"GeneralRead (General status (read-only))"});
  // What is stored are the plugin names and not the captions shown, "FileServer" for the entry
  // "File Server".
  EXPECT_EQ(permissions->GetPlugins()->GetCommaText(), "FileServer,ExecuteCommand");
  // a cancelled editor changes nothing
  EXPECT_FALSE(EditRESTPermissions(nullptr, *fInstance, *permissions, [](TSelectItemsForm&) { return false; }));
  EXPECT_EQ(permissions->GetPlugins()->GetCommaText(), "FileServer,ExecuteCommand");
}

}  // namespace skarvel::test
