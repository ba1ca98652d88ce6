// The Stream Deck remote's dialog: the port and access it saves are where
// the restarted remote serves the plug-in; network access needs a password.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include "Classes/core/SkarvelTypes.h"
#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/LogicEngine.h"
#include "Net/Server/HTTPTestSupport.h"
#include "TCPTestPeer.h"
#include "modules/StreamDeck/GUI/StreamDeckRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// The remote runs against a real logic engine holding one parameter with a value, which gives a
// connecting plug-in something to receive. The dialog service scope collects message boxes, so a
// refusal can be read by the test.
class StreamDeckConfigFormTest : public RemoteCommandTestBase {
protected:
  TOwnedObject<TLogicEngine> fEngine = CreateOwnedInstanceObject<TLogicEngine>(fInstance);
  TDialogServiceScope fDialogs;

  void SetUp() override {
    RegisterModuleDialogs<TStreamDeckGUIModule>(fInstance.Factory());
    fInstance.Provide<ILogicEngine>(fEngine->Ref<ILogicEngine>());
    fEngine->DeclareParameterWithValue(
        TParameterInfo::Create("State/On Air", "State/On Air", "", TParameterValueDefinition::NewBoolean(), paReadWrite), true);
    fClock->RunUntilIdle();
  }
  void TearDown() override {
    // The file opener is static and would outlast the test, along with the references to the
    // test's locals that its lambda captured.
    TStreamDeckRemoteConfigForm::SetFileOpener(nullptr);
    DrainEvents();
    RemoteCommandTestBase::TearDown();
    // The service goes after the base's teardown, while the engine, a member of the fixture, still
    // exists.
    fInstance.GetServices().RemoveService(ILogicEngine::IID);
  }
};

}  // namespace

TEST_F(StreamDeckConfigFormTest, TheRestartedRemoteServesThePluginOnTheSavedPort) {
  // Port 0 lets the system pick a free port. The dialog then moves the remote to a definite one.
  auto remote = AddRemote<TStreamDeckRemote>({{"Port", "0"}});
  const int port = FreeTestPort();
  {
    auto form = OpenConfigForm<TStreamDeckRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "0");
    EXPECT_FALSE(form->AllowNetworkBox()->isChecked());
    // The password field follows the network box: disabled while the box is clear, enabled by the
    // click below.
    EXPECT_FALSE(form->PasswordEdit()->isEnabled());
    form->PortEdit()->setText(QString::number(port));
    form->AllowNetworkBox()->click();
    EXPECT_TRUE(form->PasswordEdit()->isEnabled());
    form->PasswordEdit()->setText("deck-7731");
    form->AllowedCommandsEdit()->setText("RUNSCRIPT");
    form->OkClicked();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  // A second remote is filled from the first one's stored settings, which shows that the four
  // values survive being written and read, not just that the running remote holds them.
  auto fresh = CreateInstanceObject<TStreamDeckRemote>(fInstance);
  fresh->SetConfig(remote->GetConfig());
  EXPECT_EQ(fresh->GetField("Port").AsInteger(), port);
  EXPECT_TRUE(fresh->GetField("AllowNetwork").AsBoolean());
  EXPECT_EQ(fresh->GetField("Password").AsString(), "deck-7731");
  EXPECT_EQ(fresh->GetField("AllowedCommands").AsString(), "RUNSCRIPT");
  // OkClicked has already restarted the server, so the running remote listens on the new port
  // without being switched by hand.
  ASSERT_EQ(remote->GetListeningPort(), port);
  // The plug-in connects there and gets the state at once.
  testnet::TTestSocket socket(port);
  socket.Send(testnet::WSHandshakeRequest("/ws", port));
  ASSERT_EQ(socket.ReadResponse().Status, 101);
  // The plug-in has asked for nothing yet; this frame comes from connecting alone.
  EXPECT_EQ(testnet::ReadServerFrame(socket).Payload, R"({"msg":"state","p":"State/On Air","v":true})");
}

// Each case breaks one rule: network access with the password left empty, a port above 65535, and
// a port that is no number. The dialog must stay unaccepted and show exactly one message.
TEST_F(StreamDeckConfigFormTest, SettingsTheServerCannotTakeAreRefusedBeforeAnythingIsSaved) {
  auto remote = AddRemote<TStreamDeckRemote>({{"Port", "0"}});
  const int before = remote->GetListeningPort();
  const struct {
    const char* Port;
    bool AllowNetwork;
    const char* Message;
  } cases[] = {{"10810", true, "Connections from other computers need a password."},
               {"70000", false, "The HTTP port must be a number from 0 to 65535."},
               {"", false, "The HTTP port must be a number from 0 to 65535."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Port);
    // Messages pile up over the cases, so the list is emptied to let each case count its own.
    fDialogs->MessageBoxes.clear();
    auto form = OpenConfigForm<TStreamDeckRemoteConfigForm>(fInstance, remote);
    form->PortEdit()->setText(c.Port);
    form->AllowNetworkBox()->setChecked(c.AllowNetwork);
    form->OkClicked();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, c.Message);
  }
  // The setting is still 0 and the listening port is the one from the start, so no refused attempt
  // reached the remote's record or moved its server.
  EXPECT_FALSE(remote->GetField("AllowNetwork").AsBoolean());
  EXPECT_EQ(remote->GetField("Port").AsInteger(), 0);
  EXPECT_EQ(remote->GetListeningPort(), before);
}

TEST_F(StreamDeckConfigFormTest, TheInstallButtonHandsThePackageBesideTheProgramToTheDesktop) {
  auto remote = CreateInstanceObject<TStreamDeckRemote>(fInstance);
  std::vector<std::string> opened;
  // The replacement opener notes the file name and reports success, so the test hands nothing to
  // the real desktop.
  TStreamDeckRemoteConfigForm::SetFileOpener([&](const std::string& iFileName) {
    opened.push_back(iFileName);
    return true;
  });
  auto form = OpenConfigForm<TStreamDeckRemoteConfigForm>(fInstance, remote);
  form->InstallButton()->click();
  ASSERT_EQ(opened.size(), 1u);
  // The file name is appended directly, so GetProgramFolder has to end with a path separator.
  EXPECT_EQ(opened[0], GetProgramFolder() + "org.skarvel.streamdeck.streamDeckPlugin");
}

}  // namespace skarvel::test
