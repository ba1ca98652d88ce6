#include <gtest/gtest.h>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/remotes/UDPServer.h"
#include "modules/AEQ/AEQVirtualGPIORemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TAEQTexts = std::vector<std::string>;

std::string GPIODatagram(int iGPIO, int iState) {
  return std::string("AEQ_RUN:") + static_cast<char>(iGPIO) + static_cast<char>(iState);
}

class AEQVirtualGPIORemoteTest : public RemoteCommandTestBase {
protected:
  std::shared_ptr<TAEQVirtualGPIORemote> fRemote = AddRemote<TAEQVirtualGPIORemote>({{"Port", "0"},
                                                                                     {"GPI5On", "PLAYER 1-1 START"},
                                                                                     {"GPI5Off", "PLAYER 1-1 STOP"},
                                                                                     {"GPI0On", "GPIO ZERO"},
                                                                                     {"GPI255On", "GPIO LAST ON"},
                                                                                     {"GPI255Off", "GPIO LAST OFF"}});
  void Send(const std::string& iBytes) { SendUDPDatagram("127.0.0.1", fRemote->GetListeningPort(), iBytes); }
};

}  // namespace

TEST_F(AEQVirtualGPIORemoteTest, ANewRemoteListensOnPort2001WithoutCommands) {
  auto fresh = CreateInstanceObject<TAEQVirtualGPIORemote>(fInstance);
  fresh->SetConfig(Settings({}));
  EXPECT_EQ(fresh->GetConfig()->ReadInteger("Port", 0), 2001);
  EXPECT_EQ(fresh->GetConfigData(), TAEQVirtualGPIOConfigData{});
}

TEST_F(AEQVirtualGPIORemoteTest, OnlyChangesOfAGPIORunItsCommand) {
  ASSERT_NE(fRemote->GetListeningPort(), 0);
  const struct {
    const char* Name;
    std::string Datagram;
    TAEQTexts Commands;
  } cases[] = {
      {"the first off of a GPIO never on", GPIODatagram(5, 0), {}},
      {"on", GPIODatagram(5, 1), {"PLAYER 1-1 START"}},
      {"on again", GPIODatagram(5, 1), {}},
      {"a state of 2 is off", GPIODatagram(5, 2), {"PLAYER 1-1 STOP"}},
      {"on once more", GPIODatagram(5, 1), {"PLAYER 1-1 START"}},
      {"0 is off", GPIODatagram(5, 0), {"PLAYER 1-1 STOP"}},
      {"GPIO 0", GPIODatagram(0, 1), {"GPIO ZERO"}},
      {"GPIO 0 off has no command", GPIODatagram(0, 0), {}},
      {"GPIO 255", GPIODatagram(255, 1), {"GPIO LAST ON"}},
      {"GPIO 255 off", GPIODatagram(255, 0), {"GPIO LAST OFF"}},
      {"a GPIO without commands", GPIODatagram(6, 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t before = Commands().size();
    Send(c.Datagram);
    EXPECT_EQ(NewCommands(before, c.Commands.size()), c.Commands);
  }
}

TEST_F(AEQVirtualGPIORemoteTest, DatagramsOfAnotherFormAreIgnored) {
  const std::string on = GPIODatagram(5, 1);
  for (const std::string& datagram : {on.substr(0, 9), on + '\x01', "AEQ_RUX:" + on.substr(8), "aeq_run:" + on.substr(8),
                                      std::string()})
    Send(datagram);
  EXPECT_EQ(CommandsAfterQuiet(), TAEQTexts{});
  // The same GPIO still switches on with the right datagram: nothing above counted.
  Send(on);
  EXPECT_EQ(CommandsAfter(1), TAEQTexts{"PLAYER 1-1 START"});
}

TEST_F(AEQVirtualGPIORemoteTest, StatesOutliveSwitchingOffAndOn) {
  Send(GPIODatagram(5, 1));
  ASSERT_EQ(CommandsAfter(1), TAEQTexts{"PLAYER 1-1 START"});
  fRemote->SetActive(false);
  fRemote->SetActive(true);
  fClock->RunUntilIdle();
  ASSERT_NE(fRemote->GetListeningPort(), 0);
  Send(GPIODatagram(5, 1));
  Send(GPIODatagram(5, 0));
  EXPECT_EQ(CommandsAfter(2), (TAEQTexts{"PLAYER 1-1 START", "PLAYER 1-1 STOP"}));
}

TEST_F(AEQVirtualGPIORemoteTest, CommandsAreStoredOnlyWhenSetAndChangesTakeEffectAtOnce) {
  TAEQVirtualGPIOConfigData data = fRemote->GetConfigData();
  EXPECT_EQ(data.GPICommands[5][true], "PLAYER 1-1 START");
  EXPECT_EQ(data.GPICommands[255][false], "GPIO LAST OFF");
  data.GPICommands[5][true] = "CARTWALL 1 START";
  data.GPICommands[0][true].clear();
  fRemote->SetConfigData(data);
  IConfigValuesPtr stored = fRemote->GetConfig();
  EXPECT_EQ(stored->ReadString("GPI5On", ""), "CARTWALL 1 START");
  EXPECT_EQ(stored->ReadString("GPI0On", "absent"), "absent");
  EXPECT_EQ(stored->ReadString("GPI7On", "absent"), "absent");
  Send(GPIODatagram(5, 1));
  EXPECT_EQ(CommandsAfter(1), TAEQTexts{"CARTWALL 1 START"});
}
