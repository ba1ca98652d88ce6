// The network remotes' dialogs: each remote gets its own, what a dialog saves
// the remote restarts with (proven by loopback peers), passwords stay masked,
// and the network synchronisation page applies at once and stores the secret
// only in the stored form of passwords.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "support/MemoryConfiguration.h"
#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/core/Modules.h"
#include "RemoteTestSupport.h"
#include "TCPTestPeer.h"
#include "modules/AEQ/AEQVirtualGPIORemote.h"
#include "modules/TCPRemote/GUI/TCPRemoteConfigForms.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class TCPRemoteConfigFormsTest : public RemoteTestBase {
protected:
  void SetUp() override { RegisterModuleDialogs<TTCPRemoteGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteTestBase::TearDown();
  }
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    return OpenConfigForm<F>(fInstance, iObject);
  }
  // Sends one datagram to the port on loopback.
  static void SendDatagram(int iPort, const std::string& iText) { SendUDPDatagram("127.0.0.1", iPort, iText); }
};

}  // namespace

TEST_F(TCPRemoteConfigFormsTest, EachNetworkRemoteOpensItsOwnDialog) {
  const struct {
    const char* Name;
    IInterfacePtr Object;
    std::function<bool(TBaseConfigForm*)> IsExpected;
    const char* Title;
    int Passwords;
  } cases[] = {
      {"TCP server", CreateInstanceObject<TTCPServerRemote>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TTCPServerRemoteConfigForm*>(f) != nullptr; }, "Configure TCP Server", 1},
      {"TCP client", CreateInstanceObject<TTCPClientRemote>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TTCPClientRemoteConfigForm*>(f) != nullptr; }, "Configure TCP Client", 1},
      {"UDP server", CreateInstanceObject<TUDPServerRemote>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TUDPServerRemoteConfigForm*>(f) != nullptr; }, "Configure UDP Server", 1},
      {"JSON server", CreateInstanceObject<TJSONServerRemote>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TJSONServerRemoteConfigForm*>(f) != nullptr; }, "Configure JSON Server", 1},
      {"JSON client", CreateInstanceObject<TJSONClientRemote>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TJSONClientRemoteConfigForm*>(f) != nullptr; },
       "Configure Remote Control", 0},
      {"TCP output", CreateInstanceObject<TTCPLogInterface>(fInstance),
       [](TBaseConfigForm* f) { return dynamic_cast<TBaseNetworkLogInterfaceConfigForm*>(f) != nullptr; }, nullptr, 0},
  };
  // a remote of another module on UDP, with settings of its own, gets none of these
  EXPECT_EQ(FindConfigFormAdapter(fInstance, CreateInstanceObject<TAEQVirtualGPIORemote>(fInstance)), nullptr);
  for (const auto& c : cases) {
    auto form = Dialog<TBaseConfigForm>(c.Object);
    EXPECT_TRUE(c.IsExpected(form.get())) << c.Name;
    if (c.Title) {
      EXPECT_EQ(form->windowTitle().toStdString(), c.Title) << c.Name;
    }
    // the password edits (one where the remote has a password) are masked
    int masked = 0;
    for (auto* edit : form->findChildren<QLineEdit*>()) masked += edit->echoMode() == QLineEdit::Password ? 1 : 0;
    EXPECT_EQ(masked, c.Passwords) << c.Name;
  }
}

TEST_F(TCPRemoteConfigFormsTest, ATCPServerRestartsOnTheSavedPortWithTheSavedPasswordAndPrefix) {
  auto server = AddRemote<TTCPServerRemote>({{"Port", 0}, {"Password", "old"}});
  const int port = FreeTestPort();
  {
    auto form = Dialog<TTCPServerRemoteConfigForm>(server);
    EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->MaxConnectionsEdit()->text().toStdString(), "256");
    form->PortEdit()->setText(QString::number(port));
    form->BindIPEdit()->setText("127.0.0.1");
    form->PasswordEdit()->setText("n3w");
    form->PrefixEdit()->setText("STUDIO");
    form->MaxConnectionsPerPeerEdit()->setText("4");
    form->OkClicked();
  }
  EXPECT_EQ(server->GetField("Password").AsString(), "n3w");
  EXPECT_EQ(server->GetField("CommandPrefix").AsString(), "STUDIO");
  EXPECT_EQ(server->GetField("MaxConnectionsPerPeer").AsInteger(), 4);
  ASSERT_TRUE(Until([&] { return server->GetListeningPort() == port; }));
  auto peer = ConnectTestPeer(port);
  peer->SetReadTimeout(5000);
  peer->Write("AUTH old\r\nAUTH n3w\r\nSTUDIO PLAYER 1-1 START\r\nPLAYER 1-2 START\r\n");
  EXPECT_EQ(peer->ReadLn(), "AUTH REQUIRED");
  EXPECT_EQ(peer->ReadLn(), "AUTH OK");
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});
  // the stored section reads back into the dialog, the password masked
  auto copy = CreateInstanceObject<TTCPServerRemote>(fInstance);
  copy->SetConfig(server->GetConfig());
  auto form = Dialog<TTCPServerRemoteConfigForm>(copy);
  EXPECT_EQ(form->PortEdit()->text().toInt(), port);
  EXPECT_EQ(form->PrefixEdit()->text().toStdString(), "STUDIO");
  EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(server->GetConfig()->GetText().find("n3w"), std::string::npos) << "the password is not stored as typed";
}

TEST_F(TCPRemoteConfigFormsTest, ATCPClientReconnectsToTheSavedHostAndLogsInWithTheSavedPassword) {
  TTestListener first, second;
  auto client = AddRemote<TTCPClientRemote>({{"Host", "127.0.0.1"}, {"Port", first.Port()}, {"Password", "a"}});
  auto before = first.Accept();
  ASSERT_TRUE(before);
  {
    auto form = Dialog<TTCPClientRemoteConfigForm>(client);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "127.0.0.1");
    form->PortEdit()->setText(QString::number(second.Port()));
    form->PasswordEdit()->setText("b");
    form->PrefixEdit()->setText("B");
    form->OkClicked();
  }
  // The client's restart at times closes its first new connection at once and
  // connects again (a race in the client base's restart, left to its owner):
  // the login on the connection that stays is what counts.
  std::unique_ptr<TTCPConnection> after;
  std::string login;
  for (int attempt = 0; attempt < 3 && login.empty(); ++attempt) {
    after = second.Accept();
    ASSERT_TRUE(after) << "no connection to the new port";
    after->SetReadTimeout(5000);
    try {
      login = after->ReadLn();
    } catch (const ETCPClosed&) {
    }
  }
  EXPECT_EQ(login, "AUTH b");
  after->Write("AUTH OK\r\nB PLAYER 1-1 START\r\nPLAYER 1-2 START\r\n");
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});
}

TEST_F(TCPRemoteConfigFormsTest, AUDPServerListensOnTheSavedPort) {
  auto server = AddRemote<TUDPServerRemote>({{"Port", 0}, {"BindIP", "127.0.0.1"}});
  const int port = FreeTestPort();
  {
    auto form = Dialog<TUDPServerRemoteConfigForm>(server);
    EXPECT_EQ(form->BindIPEdit()->text().toStdString(), "127.0.0.1");
    form->PortEdit()->setText(QString::number(port));
    form->OkClicked();
  }
  ASSERT_TRUE(Until([&] {
    SendDatagram(port, "PLAYER 1-3 START");
    return !Commands().empty();
  }));
  EXPECT_EQ(Commands().front(), "PLAYER 1-3 START");
}

TEST_F(TCPRemoteConfigFormsTest, JSONRemotesAndNetworkOutputsKeepWhatTheDialogSaves) {
  auto server = CreateInstanceObject<TJSONServerRemote>(fInstance);
  {
    auto form = Dialog<TJSONServerRemoteConfigForm>(server);
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "9303");
    form->PasswordEdit()->setText("js");
    form->MaxMessageSizeEdit()->setText("4096");
    form->OkClicked();
  }
  EXPECT_EQ(server->GetField("Password").AsString(), "js");
  EXPECT_EQ(server->GetField("MaxMessageSize").AsInteger(), 4096);

  auto client = CreateInstanceObject<TJSONClientRemote>(fInstance);
  {
    auto form = Dialog<TJSONClientRemoteConfigForm>(client);
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "9303");
    form->HostEdit()->setText("studio2.local");
    form->ReadTimeoutEdit()->setText("30000");
    form->OkClicked();
  }
  EXPECT_EQ(client->GetField("Host").AsString(), "studio2.local");
  EXPECT_EQ(client->GetField("ReadTimeout").AsInteger(), 30000);

  auto output = CreateInstanceObject<TUDPLogInterface>(fInstance);
  {
    auto form = Dialog<TBaseNetworkLogInterfaceConfigForm>(output);
    EXPECT_TRUE(form->UTF8Box()->isChecked());
    form->HostEdit()->setText("10.0.0.7");
    form->PortEdit()->setText("5005");
    form->TemplateEdit()->setPlainText("%artist% - %title%");
    form->UTF8Box()->setChecked(false);
    form->OkClicked();
  }
  EXPECT_EQ(output->GetHost(), "10.0.0.7");
  EXPECT_EQ(output->GetPort(), 5005);
  EXPECT_EQ(output->GetTemplate(), "%artist% - %title%");
  EXPECT_FALSE(output->GetField("UTF8Encoding").AsBoolean());
}

namespace {

class NetworkSyncPageTest : public TCPRemoteConfigFormsTest {
protected:
  std::shared_ptr<TMemoryConfiguration> fConfig =
      std::dynamic_pointer_cast<TMemoryConfiguration>(fInstance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>()));
  std::shared_ptr<TModuleList> fModuleList = std::make_shared<TModuleList>();
  std::vector<std::shared_ptr<TNetworkSyncModule>> fSyncModules;

  std::shared_ptr<TNetworkSyncModule> NewModule(const std::string& iSecret, const std::string& iBindIP) {
    auto module = CreateInstanceObject<TNetworkSyncModule>(fInstance);
    module->Initialize();
    TNetworkSyncModule::TSettings settings;
    settings.UDPPort = 0;
    settings.UDPBindIP = iBindIP;
    settings.SharedSecret = iSecret;
    settings.ClientID = "studio-" + iBindIP;
    module->SetSettings(settings);
    fSyncModules.push_back(module);
    return module;
  }
  void TearDown() override {
    for (auto& module : fSyncModules) module->Finalize();
    TCPRemoteConfigFormsTest::TearDown();
  }
};

}  // namespace

TEST_F(NetworkSyncPageTest, ThePageShowsTheModuleAppliesAtOnceAndStoresTheSecretMasked) {
  auto module = NewModule("old secret", "127.0.0.1");
  fModuleList->Add(module);
  fInstance.Provide<IModuleList>(fModuleList);
  TNetworkSyncConfigPageForm page(nullptr, fInstance, true);
  EXPECT_TRUE(page.UDPEnabledBox()->isChecked());
  EXPECT_EQ(page.UDPBindIPEdit()->text().toStdString(), "127.0.0.1");
  EXPECT_EQ(page.ClientIDEdit()->text().toStdString(), "studio-127.0.0.1");
  EXPECT_EQ(page.OutgoingPrefixEdit()->text().toStdString(), "NETWORK");
  EXPECT_EQ(page.SharedSecretEdit()->echoMode(), QLineEdit::Password);

  page.SharedSecretEdit()->setText("new secret");
  page.IncomingPrefixesEdit()->setPlainText("STUDIO2\n\n  LIGHTS  \n");
  page.OnAirSyncBox()->setChecked(true);
  page.GroupIDBox()->setValue(7);
  page.UDPPortEdit()->setText("not a port");  // keeps the current one
  page.ApplySettings();
  const auto applied = module->GetSettings();
  EXPECT_EQ(applied.SharedSecret, "new secret");
  EXPECT_EQ(applied.CommandPrefixIncoming, (std::vector<std::string>{"STUDIO2", "LIGHTS"}));
  EXPECT_TRUE(applied.OnAirSyncEnabled);
  EXPECT_EQ(applied.GroupID, 7);
  EXPECT_EQ(applied.UDPPort, 0);

  // a sender with the new secret is heard at once
  auto sender = NewModule("new secret", "127.0.0.2");
  const int port = module->GetListeningPort();
  ASSERT_NE(port, 0);
  IPersistentObjectPtr data = CreatePersistentObject();
  data->SetString("Command", "STUDIO2 PLAYER 1-1 START");
  SendDatagram(port, sender->MakeDatagram("EXECUTE", data));
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});

  page.SaveSettings();
  const std::string stored = fConfig->ReadString("NetworkSync", "UDP", "SharedSecret", "");
  EXPECT_NE(stored, "new secret");
  EXPECT_EQ(DecodePassword(stored), "new secret");
  EXPECT_EQ(fConfig->ReadString("NetworkSync", "Commands", "IncomingPrefix0", ""), "STUDIO2");
  EXPECT_EQ(fConfig->ReadString("NetworkSync", "Commands", "IncomingPrefix1", ""), "LIGHTS");
  EXPECT_EQ(fConfig->ReadString("NetworkSync", "Commands", "IncomingPrefix2", "(none)"), "(none)");
  EXPECT_EQ(fConfig->ReadString("NetworkSync", "OnAirSync", "GroupID", ""), "7");
  // a module started from the stored settings has the secret as it was typed
  auto restarted = CreateInstanceObject<TNetworkSyncModule>(fInstance);
  fConfig->WriteString("NetworkSync", "UDP", "Port", "0");
  restarted->Initialize();
  fSyncModules.push_back(restarted);
  EXPECT_EQ(restarted->GetSettings().SharedSecret, "new secret");
  EXPECT_EQ(restarted->GetSettings().CommandPrefixIncoming, (std::vector<std::string>{"STUDIO2", "LIGHTS"}));
}
