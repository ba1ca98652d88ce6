// The Art-Net output's dialog: what it saves is where the output, switched
// on again, sends its packets and which commands it takes.
#include <gtest/gtest.h>

#include <mutex>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "Instance/remotes/UDPServer.h"
#include "modules/ArtNet/GUI/ArtNetDMXRemoteConfigForm.h"

namespace skarvel::test {
namespace {

// A lighting desk on loopback: every datagram to its port.
class TArtNetDesk {
public:
  TUDPServer Server;
  TArtNetDesk() {
    Server.ThreadName = "ArtNetDesk";
    Server.OnDatagram = [this](const TUDPDatagram& iDatagram) {
      std::lock_guard<std::mutex> guard(fMutex);
      fPackets.push_back(iDatagram.Bytes);
    };
    Server.Start({"127.0.0.1"}, 0);
  }
  ~TArtNetDesk() { Server.Stop(); }
  std::vector<std::string> Packets() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPackets;
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fPackets;
};

class ArtNetConfigFormTest : public RemoteCommandTestBase {
protected:
  void SetUp() override { RegisterModuleDialogs<TArtNetGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

int ChannelOf(const std::string& iPacket, int iChannel) {
  return static_cast<uint8_t>(iPacket.at(17 + static_cast<size_t>(iChannel)));
}

}  // namespace

TEST_F(ArtNetConfigFormTest, ShowsTheOutputsSettings) {
  auto remote = AddRemote<TArtNetDMXRemote>({{"Port", "6454"}, {"BindIP", "10.0.0.5"}, {"RemoteID", "LIGHTS"}});
  auto form = OpenConfigForm<TArtNetDMXRemoteConfigForm>(fInstance, remote);
  EXPECT_EQ(form->HostEdit()->text().toStdString(), "2.255.255.255");
  EXPECT_EQ(form->PortEdit()->text().toStdString(), "6454");
  EXPECT_EQ(form->BindIPEdit()->text().toStdString(), "10.0.0.5");
  EXPECT_EQ(form->RemoteIDEdit()->text().toStdString(), "LIGHTS");
  remote->SetActive(false);
}

TEST_F(ArtNetConfigFormTest, SavedAddressAndRemoteIDAreWhereTheRestartedOutputSendsAndWhatItObeys) {
  TArtNetDesk desk;
  auto remote = AddRemote<TArtNetDMXRemote>({{"Host", "127.0.0.1"}, {"Port", "9"}});
  {
    auto form = OpenConfigForm<TArtNetDMXRemoteConfigForm>(fInstance, remote);
    form->PortEdit()->setText(QString::number(desk.Server.Port()));
    form->BindIPEdit()->setText("127.0.0.1");
    form->RemoteIDEdit()->setText("LIGHTS");
    form->OkClicked();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadInteger("Port", 0), desk.Server.Port());
  EXPECT_EQ(saved->ReadString("BindIP", ""), "127.0.0.1");
  EXPECT_EQ(saved->ReadString("RemoteID", ""), "LIGHTS");

  // The old word no longer reaches the output; the new one does, from the new address to the new port.
  fController->ExecuteCommand("ARTNET SET 3 7 99");
  fController->ExecuteCommand("LIGHTS SET 3 7 200");
  fClock->RunUntilIdle();
  ASSERT_TRUE(WaitForNetwork([&] { return !desk.Packets().empty(); }, 10, fClock.get()));
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  const auto packets = desk.Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].size(), 530u);
  EXPECT_EQ(packets[0][14], 3);  // universe
  EXPECT_EQ(ChannelOf(packets[0], 7), 200);
  remote->SetActive(false);
}

TEST_F(ArtNetConfigFormTest, RefusesAnEmptyAddressOrAPortOutOfRangeBeforeAnythingIsWritten) {
  struct TCase {
    std::string Host, Port, Message;
  };
  const TCase cases[] = {
      {"", "6454", "Please enter the broadcast address of the Art-Net network."},
      {"2.255.255.255", "", "Port: please enter a number from 1 to 65535."},
      {"2.255.255.255", "0", "Port: please enter a number from 1 to 65535."},
      {"2.255.255.255", "70000", "Port: please enter a number from 1 to 65535."},
  };
  auto remote = AddRemote<TArtNetDMXRemote>({{"Port", "6454"}});
  const std::string before = remote->GetConfig()->GetText();
  for (const TCase& c : cases) {
    auto form = OpenConfigForm<TArtNetDMXRemoteConfigForm>(fInstance, remote);
    form->HostEdit()->setText(QString::fromStdString(c.Host));
    form->PortEdit()->setText(QString::fromStdString(c.Port));
    form->RemoteIDEdit()->setText("CHANGED");
    TDialogServiceScope dialogs;
    form->OkClicked();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << c.Message;
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, c.Message);
    EXPECT_EQ(remote->GetConfig()->GetText(), before) << c.Message;
  }
  remote->SetActive(false);
}

}  // namespace skarvel::test
