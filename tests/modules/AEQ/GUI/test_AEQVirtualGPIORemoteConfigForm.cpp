// The AEQ remote's dialog: the GPIO commands and the port it saves are what
// the remote, restarted, runs on the console's datagrams.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/remotes/UDPServer.h"
#include "TCPTestPeer.h"
#include "modules/AEQ/GUI/AEQVirtualGPIORemoteConfigForm.h"

namespace skarvel::test {
namespace {

class AEQConfigFormTest : public RemoteCommandTestBase {
protected:
  void SetUp() override { RegisterModuleDialogs<TAEQGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

std::string AEQDatagram(int iGPIO, int iState) {
  return std::string("AEQ_RUN:") + static_cast<char>(iGPIO) + static_cast<char>(iState);
}

}  // namespace

TEST_F(AEQConfigFormTest, SavedCommandsAndPortRunOnTheConsolesDatagrams) {
  auto remote = AddRemote<TAEQVirtualGPIORemote>({{"Port", "0"}, {"GPI5On", "PLAYER 1-1 START"}});
  const int port = FreeTestPort();
  {
    auto form = OpenConfigForm<TAEQVirtualGPIORemoteConfigForm>(fInstance, remote);
    ASSERT_EQ(form->GPITable()->rowCount(), 256);
    form->PortEdit()->setText(QString::number(port));
    form->GPITable()->setItem(200, 1, new QTableWidgetItem("PLAYER 1-2 START"));
    form->GPITable()->setItem(200, 2, new QTableWidgetItem("PLAYER 1-2 STOP"));
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetConfigData().GPICommands[200][1], "PLAYER 1-2 START");
  ASSERT_TRUE(WaitForNetwork([&] { return remote->GetListeningPort() == port; }, 10, fClock.get()));
  SendUDPDatagram("127.0.0.1", port, AEQDatagram(200, 1));
  SendUDPDatagram("127.0.0.1", port, AEQDatagram(200, 0));
  EXPECT_EQ(CommandsAfter(2), (std::vector<std::string>{"PLAYER 1-2 START", "PLAYER 1-2 STOP"}));
}

}  // namespace skarvel::test
