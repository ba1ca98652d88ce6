// The MambaNet remote's dialog: the transport as radio buttons, the peer,
// node and interface settings, the actuators' commands, all saved back; the
// device list holds the machine's interfaces by hardware address.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/MambaNet/GUI/MambaNetRemoteConfigForm.h"

namespace skarvel::test {
namespace {

class MambaNetConfigFormTest : public RemoteCommandTestBase {
 protected:
  // The dialogs must be in the instance's factory before a test opens one.
  void SetUp() override { RegisterModuleDialogs<TMambaNetGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    // Handles the Qt events still queued while the instance they may refer to exists.
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

TEST_F(MambaNetConfigFormTest, ShowsTheSettingsAndCommandsAndSavesThemBack) {
  auto remote = CreateInstanceObject<TMambaNetRemote>(fInstance);
  // Only three settings are given, so the port 34848 and the address 4660 (0x1234) expected below
  // are defaults.
  remote->SetConfig(Settings({{"CommunicationMode", "UDP"}, {"IP", "10.0.0.5"}, {"ActuatorOn5", "PLAYER 1-1 START"}}));
  {
    auto form = OpenConfigForm<TMambaNetRemoteConfigForm>(fInstance, remote);
    EXPECT_FALSE(form->ModeButton(cmTCP)->isChecked());
    EXPECT_TRUE(form->ModeButton(cmUDP)->isChecked());
    EXPECT_EQ(form->IPEdit()->text().toStdString(), "10.0.0.5");
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "34848");
    EXPECT_EQ(form->AddressEdit()->text().toStdString(), "4660");
    // One row for each actuator from 0 to 63. Column 0 shows the number, column 1 holds the On
    // command and column 2 the Off command.
    ASSERT_EQ(form->CommandTable()->rowCount(), 64);
    EXPECT_EQ(form->CommandTable()->item(63, 0)->text().toStdString(), "63");
    EXPECT_EQ(form->CommandTable()->Command(5, 1), "PLAYER 1-1 START");
    for (int i = 0; i < form->DeviceBox()->count(); ++i)
      EXPECT_EQ(form->DeviceBox()->itemText(i).size(), 17) << form->DeviceBox()->itemText(i).toStdString();
    form->ModeButton(cmTCP)->setChecked(true);
    form->PortEdit()->setText("40000");
    form->UniqueIDEdit()->setText("12");
    form->DeviceBox()->setEditText("02:00:00:00:00:01");
    form->CommandTable()->SetCommand(5, 1, "");
    form->CommandTable()->SetCommand(63, 2, "OFF AIR");
    // Takes the edits over into the remote, which is read only after the form is gone.
    form->OkClicked();
  }
  const auto data = remote->GetConfigData();
  // The second index is the state, not the table column: On is 1 and Off is 0, so column 2 of row
  // 63 lands in [63][0].
  EXPECT_EQ(data.ActuatorCommands[5][1], "");
  EXPECT_EQ(data.ActuatorCommands[63][0], "OFF AIR");
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("CommunicationMode", ""), "TCP");
  EXPECT_EQ(stored->ReadInteger("Port", 0), 40000);
  EXPECT_EQ(stored->ReadInteger("UniqueID", 0), 12);
  EXPECT_EQ(stored->ReadString("EthernetDevice", ""), "02:00:00:00:00:01");
  EXPECT_EQ(stored->ReadString("ActuatorOff63", ""), "OFF AIR");
  // A command that was emptied is left out of the stored values, not written as an empty text.
  EXPECT_EQ(stored->IndexOfName("ActuatorOn5"), -1);
}

TEST(MambaNetDevices, AreNamedByTheirHardwareAddress) {
  EXPECT_EQ(MambaNetMACText({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff}), "00:1a:2b:3c:4d:ff");
  // Passes without checking anything on a machine that lists no interfaces.
  for (const auto& device : MambaNetEthernetDevices()) EXPECT_FALSE(device.Name.empty());
}

}  // namespace
}  // namespace skarvel::test
