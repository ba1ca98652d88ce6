// The serial remote's dialog chooses among the serial port manager's ports;
// the remote switched on after saving reads its commands from the chosen one.
#include <gtest/gtest.h>

#include <QComboBox>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "Instance/SocatLine.h"
#include "modules/SerialRemotes/GUI/ComPortRemoteConfigForm.h"
#include "modules/SerialRemotes/SerialRemote.h"

namespace skarvel::test {
namespace {

class ComPortRemoteConfigFormTest : public SerialRemoteTestBase {
protected:
  void SetUp() override {
    SerialRemoteTestBase::SetUp();
    RegisterModuleDialogs<TSerialRemotesGUIModule>(fInstance.Factory());
  }
  void TearDown() override {
    DrainEvents();
    SerialRemoteTestBase::TearDown();
  }
};

}  // namespace

TEST_F(ComPortRemoteConfigFormTest, APortOutsideTheListShowsTheFirstAndTheSavedPortCarriesCommands) {
  auto remote = CreateInstanceObject<TSerialRemote>(fInstance);
  remote->SetPort("COM9");
  fController->Add(remote);
  {
    auto form = OpenConfigForm<TBaseComPortRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->windowTitle().toStdString(), "Serial Port Configuration");
    ASSERT_GT(form->PortBox()->count(), 0);
    EXPECT_EQ(form->PortBox()->currentIndex(), 0);
    const int com3 = form->PortBox()->findData("COM3");
    ASSERT_GE(com3, 0) << "the configured port is offered";
    // shown by the device file it stands for
    EXPECT_EQ(form->PortBox()->itemText(com3).toStdString(), fLine.PortDevice());
    form->PortBox()->setCurrentIndex(com3);
    form->OkClicked();
  }
  EXPECT_EQ(remote->GetPort(), "COM3");
  remote->SetActive(true);
  fClock->RunUntilIdle();
  ASSERT_TRUE(remote->GetActive());
  fLine.Write("PLAYER 1-1 START\r\n");
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});
  // the dialog of the running remote shows its port
  auto form = OpenConfigForm<TBaseComPortRemoteConfigForm>(fInstance, remote);
  EXPECT_EQ(form->PortBox()->currentText().toStdString(), fLine.PortDevice());
}

}  // namespace skarvel::test
