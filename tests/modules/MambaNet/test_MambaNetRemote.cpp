// The MambaNet remote as a node against a console simulator on loopback TCP
// and UDP: it announces itself with its settings, the console's actuator
// writes run the commands stored for them (every write, not only changes)
// and are answered, writes the node does not offer are refused, sensors set
// by scripts reach the console, the TCP line comes back after the console
// restarts; the stored form of the settings; and end to end, the console's
// buttons play the player on air.
#include <gtest/gtest.h>

#include "ConsolePlayoutSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "MambaNetConsole.h"
#include "modules/MambaNet/MambaNetModule.h"
#include "modules/MambaNet/MambaNetRemote.h"

namespace skarvel::test {
namespace {

using TMNModel = TMambaNetConsoleModel;
// Runs a real node against fModel, which collects the announcements, answers and sensor values the
// console receives, while TMNConsole sends it messages built by TMNModel. A remote test waits for
// the first announcement, sends its writes, then polls until commands or answers turn up, because
// the network runs in real time while the fixture's clock moves only when a test advances it. The
// settings and turn-on fixtures need no console, and the playout fixture lets the commands act on
// a real player. kMNNode is the node's default address, to which the tests send their writes.
constexpr uint32_t kMNNode = 4660;

// Serves as the test parameter, so the suites instantiated with both values run every test once
// over each transport.
enum TMNTransport { mntTCP, mntUDP };

// A console of either transport, restartable on the same port.
class TMNConsole {
 public:
  // Creates just one of the two consoles. The other pointer stays null, and the methods below
  // choose the transport by testing fTCP.
  TMNConsole(TMNModel& iModel, TMNTransport iTransport) : fTransport(iTransport) {
    if (iTransport == mntTCP)
      fTCP = std::make_unique<TMambaNetTCPConsole>(iModel);
    else
      fUDP = std::make_unique<TMambaNetUDPConsole>(iModel);
  }
  int Port() const { return fTCP ? fTCP->Port() : fUDP->Port(); }
  bool Send(const std::string& iBytes) { return fTCP ? fTCP->Send(iBytes) : fUDP->Send(iBytes); }
  std::string Mode() const { return fTransport == mntTCP ? "TCP" : "UDP"; }
  void Stop() { fTCP ? fTCP->Stop() : fUDP->Stop(); }
  void Listen(int iPort) { fTCP ? fTCP->Listen(iPort) : fUDP->Listen(iPort); }
  // UDP has no connections to count, so it reports 0 and only the TCP run may check this number.
  int Connections() const { return fTCP ? fTCP->Connections() : 0; }

 private:
  TMNTransport fTransport;
  std::unique_ptr<TMambaNetTCPConsole> fTCP;
  std::unique_ptr<TMambaNetUDPConsole> fUDP;
};

// Each test gets its own model, console and instance. fModel is declared before fConsole, so it is
// constructed first and still exists while the console is being destroyed.
class MambaNetRemoteTest : public RemoteCommandTestBase, public ::testing::WithParamInterface<TMNTransport> {
 protected:
  TMNModel fModel;
  // GetParam() can be used in a member initializer because gtest sets the parameter before it
  // constructs the fixture.
  std::unique_ptr<TMNConsole> fConsole = std::make_unique<TMNConsole>(fModel, GetParam());
  // Null until Start() has added the remote, which is why TearDown() tests it.
  std::shared_ptr<TMambaNetRemote> fRemote;

  // The order matters: the remote goes off while the instance and the console still exist, then
  // the instance is torn down, and the console goes last so that the node has its peer until the
  // end.
  void TearDown() override {
    if (fRemote) fRemote->SetActive(false);
    RemoteCommandTestBase::TearDown();
    fConsole.reset();
  }
  // Leaves out Address and UniqueID, so the node runs with its defaults and answers to kMNNode.
  // The port is asked of the running console instead of being fixed.
  TSettings Base() {
    return {{"CommunicationMode", fConsole->Mode()}, {"IP", "127.0.0.1"}, {"Port", std::to_string(fConsole->Port())}};
  }
  // Waiting for the announcement proves that the link works before a test sends its first write.
  // The function returns void because the ASSERT macros leave it with a plain return.
  void Start(TSettings iSettings) {
    fRemote = AddRemote<TMambaNetRemote>(iSettings);
    ASSERT_TRUE(Until([&] { return !fModel.Announcements().empty(); })) << "the node never announced itself";
  }
  // Waits on real time for the network while the clock stands still.
  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
  size_t AnswerCount() { return fModel.Answers().size(); }
};

TEST_P(MambaNetRemoteTest, TheNodeAnnouncesItselfAndTheConsolesWritesRunTheirCommands) {
  TSettings settings = Base();
  // Command n is object 1024 + n. A write of 1 runs ActuatorOn<n> and a write of 0 runs
  // ActuatorOff<n>, so writing 0 to object 1087 (1024 + 63) runs OFF AIR. The indexes 0 and 63 are
  // the two ends of the range.
  settings.insert(settings.end(), {{"ActuatorOn5", "PLAYER 1-1 START"},
                                   {"ActuatorOff5", "PLAYER 1-1 STOP"},
                                   {"ActuatorOn0", "ON AIR"},
                                   {"ActuatorOff63", "OFF AIR"}});
  Start(settings);
  const auto hello = fModel.Announcements().front();
  EXPECT_EQ(hello.Address, kMNNode);  // 0x1234 by default
  EXPECT_EQ(hello.Manufacturer, 8);
  EXPECT_EQ(hello.Product, 1);
  EXPECT_EQ(hello.UniqueID, 1);
  EXPECT_TRUE(LogHas("MambaNet connected"));

  // Commands() keeps growing, so the count taken here separates the commands of the writes below
  // from earlier ones.
  const size_t before = Commands().size();
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 5, 1)));
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 5, 1)));  // the same again runs again
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 5, 0)));
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 0, 1)));
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 63, 0)));
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1024 + 7, 1)));  // no command: nothing runs
  // Six writes give five commands, compared in the order sent; the write to command 7 adds none.
  EXPECT_EQ(NewCommands(before, 5),
            (std::vector<std::string>{"PLAYER 1-1 START", "PLAYER 1-1 START", "PLAYER 1-1 STOP", "ON AIR", "OFF AIR"}));
  // every write was answered with the value taken
  ASSERT_TRUE(Until([&] { return AnswerCount() >= 6; }));
  for (const auto& answer : fModel.Answers()) {
    EXPECT_EQ(answer.Action, mnaActuatorDataResponse);
    EXPECT_EQ(answer.DataType, mndState);
  }
  // Answers stand in the order of the writes: index 2 belongs to the third write, which set object
  // 1029 to 0, and index 3 to the fourth, which went to object 1024.
  EXPECT_EQ(fModel.Answers()[2].Value, 0);
  EXPECT_EQ(fModel.Answers()[3].Object, 1024);
}

TEST_P(MambaNetRemoteTest, WritesTheNodeDoesNotOfferAreRefusedAndRunNothing) {
  TSettings settings = Base();
  // Gives object 1024 a command, so that the value 2 or the neighbour's write would show up as ON
  // AIR if the node took it.
  settings.push_back({"ActuatorOn0", "ON AIR"});
  Start(settings);
  const size_t before = Commands().size();
  // The objects run from 1024 to 1151: 1023 is one too low, 1088 is the first sensor and 1152 is
  // one past the end. Object 1024 does take writes, but its state is only 0 or 1, so 2 is refused.
  for (const auto& [object, value] : std::vector<std::pair<int, uint32_t>>{
           {1023, 1}, {1024 + 64, 1}, {1024 + 64 + 64, 1}, {1024, 2}})  // below, a sensor, past the table, out of range
    ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, object, value)));
  // another node's write is not this node's business
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode + 1, 1024, 1)));
  ASSERT_TRUE(Until([&] { return AnswerCount() >= 4; }));
  for (const auto& answer : fModel.Answers()) EXPECT_EQ(answer.DataType, mndError) << "object " << answer.Object;
  EXPECT_EQ(NewCommands(before, 0), std::vector<std::string>{});
  // Five messages went out, but the one for address 4661 must not be answered, so the count is
  // exactly four and not just at least four.
  EXPECT_EQ(AnswerCount(), 4u);
}

TEST_P(MambaNetRemoteTest, SensorsSetByScriptsReachTheConsoleAndAreReadBack) {
  Start(Base());
  // Sensor n is object 1024 + 64 + n, so sensor 0 arrives as 1088 and sensor 63 as 1151.
  fRemote->SetSensor(0, true);
  fRemote->SetSensor(63, false);
  ASSERT_TRUE(Until([&] { return fModel.Sensor(1088) == 1 && fModel.Sensor(1151) == 0; }));
  fRemote->SetSensor(63, true);
  ASSERT_TRUE(Until([&] { return fModel.Sensor(1151) == 1; }));
  // Valid sensors are 0 to 63; the first number outside either end throws.
  EXPECT_THROW(fRemote->SetSensor(64, true), ERangeError);
  EXPECT_THROW(fRemote->SetSensor(-1, true), ERangeError);
  // a console asking the node hears the value it holds
  const size_t answers = AnswerCount();
  // The model keeps earlier answers, so the reply to this question is recognised by the count
  // growing, and is then the last one in the list.
  ASSERT_TRUE(fConsole->Send(TMNModel::GetSensor(kMNNode, 1088)));
  ASSERT_TRUE(Until([&] { return AnswerCount() > answers; }));
  EXPECT_EQ(fModel.Answers().back().Action, mnaSensorDataResponse);
  EXPECT_EQ(fModel.Answers().back().Value, 1);
  // a console asking who is there is told
  const size_t hellos = fModel.Announcements().size();
  // The node has already announced itself once, so only a further announcement shows that it
  // replied.
  ASSERT_TRUE(fConsole->Send(TMNModel::Discover()));
  ASSERT_TRUE(Until([&] { return fModel.Announcements().size() > hellos; }));
}

TEST_P(MambaNetRemoteTest, TheNodeComesBackAfterTheConsoleRestarts) {
  TSettings settings = Base();
  settings.push_back({"ActuatorOn1", "PLAYER 1-2 START"});
  Start(settings);
  // Read before Stop(), because the node's settings still name this port and the console must
  // listen there again to be found.
  const int port = fConsole->Port();
  fConsole->Stop();
  fConsole->Listen(port);
  const size_t hellos = fModel.Announcements().size();
  // TCP connects again after its pause, UDP's next announcement goes out: both on the clock
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        // The clock has to move with each poll; if it stood still, neither the reconnect pause nor
        // the next announcement would fall due.
        fClock->Advance(500);
        return fModel.Announcements().size() > hellos;
      },
      10))
      << "the node did not come back";
  const size_t before = Commands().size();
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1025, 1)));
  EXPECT_EQ(NewCommands(before, 1), std::vector<std::string>{"PLAYER 1-2 START"});
  if (GetParam() == mntTCP) {
    // One connection from Start() and one after the restart: the count carries on across Stop()
    // and Listen().
    EXPECT_EQ(fConsole->Connections(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, MambaNetRemoteTest, ::testing::Values(mntTCP, mntUDP),
                         [](const auto& info) { return std::string(info.param == mntTCP ? "TCP" : "UDP"); });

class MambaNetSettingsTest : public RemoteCommandTestBase {};

TEST_F(MambaNetSettingsTest, SettingsAreStoredOnlyWhereACommandIsSetAndHaveTheirDefaults) {
  // The remote is created but not added to the instance's remotes, so its settings can be tried
  // without any network.
  auto remote = CreateInstanceObject<TMambaNetRemote>(fInstance);
  IConfigValuesPtr fresh = remote->GetConfig();
  // The fallbacks passed here, an empty string and 0, differ from the expected values, so the
  // checks pass only if a fresh remote really writes its defaults.
  EXPECT_EQ(fresh->ReadString("CommunicationMode", ""), "TCP");
  EXPECT_EQ(fresh->ReadInteger("Port", 0), 34848);
  EXPECT_EQ(fresh->ReadInteger("Address", 0), 4660);
  EXPECT_EQ(fresh->ReadInteger("UniqueID", 0), 1);
  remote->SetConfig(Settings({{"CommunicationMode", "UDP"}, {"ActuatorOn5", "A"}, {"ActuatorOff63", "B"}}));
  auto data = remote->GetConfigData();
  // The first index is the command's number and the second the value written: [5][1] is
  // ActuatorOn5 and [63][0] is ActuatorOff63.
  EXPECT_EQ(data.ActuatorCommands[5][1], "A");
  EXPECT_EQ(data.ActuatorCommands[63][0], "B");
  data.ActuatorCommands[5][1].clear();
  data.ActuatorCommands[0][0] = "C";
  remote->SetConfigData(data);
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("CommunicationMode", ""), "UDP");
  EXPECT_EQ(stored->ReadString("ActuatorOff0", ""), "C");
  EXPECT_EQ(stored->ReadString("ActuatorOff63", ""), "B");
  // ActuatorOn5 had a command that was cleared, so its entry must disappear; the other two are the
  // unset halves of commands whose Off side is set.
  for (const char* unset : {"ActuatorOn5", "ActuatorOn0", "ActuatorOn63"})
    EXPECT_EQ(stored->IndexOfName(unset), -1) << unset << " was stored without a command";
  auto copy = CreateInstanceObject<TMambaNetRemote>(fInstance);
  // Loading the stored form into a second remote must give equal data, so the entries left out
  // have to read back as empty commands.
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetConfigData(), data);
}

TEST_F(MambaNetSettingsTest, TheObjectTableAndTheNodesIdentity) {
  const auto objects = TMambaNetRemote::ObjectTable();
  // 64 commands followed by 64 sensors; the entry at index i describes object 1024 + i.
  ASSERT_EQ(objects.size(), 128u);
  EXPECT_EQ(objects[0].Description, "Command0");
  EXPECT_EQ(objects[63].Description, "Command63");
  EXPECT_EQ(objects[64].Description, "Sensor0");
  EXPECT_EQ(objects[127].Description, "Sensor63");
  EXPECT_EQ(objects[5].ActuatorType, mndState);
  // Each object works in one direction only, and the type of the unused direction is 0.
  EXPECT_EQ(objects[5].SensorType, 0);
  EXPECT_EQ(objects[100].SensorType, mndState);
  EXPECT_EQ(objects[100].ActuatorType, 0);
  EXPECT_EQ(objects[100].UpdateFrequency, 1);
  // 65535 is the highest unique ID taken; 65536 and -1 throw below.
  const auto info = TMambaNetRemote::NodeInfo(4660, 65535);
  EXPECT_EQ(info.MambaNetAddr, 0x1234u);
  EXPECT_EQ(info.NumberOfObjects, 128);
  EXPECT_EQ(info.Name, "Skarvel");
  EXPECT_THROW(TMambaNetRemote::NodeInfo(4660, 65536), ERangeError);
  EXPECT_THROW(TMambaNetRemote::NodeInfo(4660, -1), ERangeError);
}

// Name becomes the test's name, and Log is a piece of text that must appear in the log when
// turning on with Settings fails.
struct TMNTurnOnCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Settings;
  const char* Log;
};

class MambaNetTurnOn : public RemoteCommandTestBase, public ::testing::WithParamInterface<TMNTurnOnCase> {};

TEST_P(MambaNetTurnOn, FailsWithTheReasonAndLeavesTheRemoteOff) {
  // The failure does not come out of AddRemote as an exception; it shows in the inactive remote
  // and in the log.
  auto remote = AddRemote<TMambaNetRemote>(GetParam().Settings);
  EXPECT_FALSE(remote->GetActive());
  EXPECT_TRUE(LogHas(GetParam().Log)) << GetParam().Log;
  EXPECT_NO_THROW(remote->SetSensor(3, true));  // off: nothing to tell
}

// Each case breaks one thing. The first supplies an IP so that the unique ID is what fails, and
// 70000 lies above 65535, the limit for unique IDs and ports alike.
INSTANTIATE_TEST_SUITE_P(
    Table, MambaNetTurnOn,
    ::testing::Values(
        TMNTurnOnCase{"UniqueIDOutOfRange", {{"IP", "127.0.0.1"}, {"UniqueID", "70000"}}, "unique ID 70000 is outside"},
        TMNTurnOnCase{"NoHost", {{"CommunicationMode", "TCP"}}, "mbnTCPOpen: no host given"},
        TMNTurnOnCase{"UDPPortOutOfRange",
                      {{"CommunicationMode", "UDP"}, {"IP", "127.0.0.1"}, {"Port", "70000"}},
                      "mbnUDPOpen: port 70000 is out of range"},
        // with Ethernet the IP and port play no part
        TMNTurnOnCase{"EthernetWithoutDevice",
                      {{"CommunicationMode", "Ethernet"}, {"IP", "127.0.0.1"}, {"Port", "1"}},
                      "mbnEthernetOpen: no network interface given"}),
    [](const auto& info) { return std::string(info.param.Name); });

// End to end over both transports: the console's buttons drive the headless playout.
class MambaNetPlayoutTest : public ConsolePlayoutFixture<TMambaNetModule>,
                            public ::testing::WithParamInterface<TMNTransport> {
 protected:
  TMNModel fModel;
  std::unique_ptr<TMNConsole> fConsole;

  // The console is created last but before the test body, which needs its port for the remote's
  // settings.
  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
    fConsole = std::make_unique<TMNConsole>(fModel, GetParam());
  }
  // The base goes first, so the console is still there while the remote and the playout shut down.
  void TearDown() override {
    ConsolePlayoutFixture::TearDown();
    fConsole.reset();
  }
};

TEST_P(MambaNetPlayoutTest, TheConsolesButtonPlaysThePlayerOnAirAndPausesIt) {
  AddConsoleRemote<TMambaNetRemote>({{"CommunicationMode", fConsole->Mode()},
                                     {"IP", "127.0.0.1"},
                                     {"Port", std::to_string(fConsole->Port())},
                                     {"ActuatorOn2", "PLAYER 1-1 START"},
                                     {"ActuatorOff2", "PLAYER 1-1 PAUSE"}});
  ASSERT_TRUE(PumpUntil([&] { return !fModel.Announcements().empty(); }, 100)) << "the node never announced itself";
  // 400 is the tone's frequency, which Timeline() looks for later in what went on air.
  LoadTone(400, 30.0);
  // Commands count from one and Player() from zero, so PLAYER 1-1 is Player(0, 0).
  ASSERT_EQ(Player(0, 0)->GetState(), psLoaded);

  // Object 1026 is command 2, so this runs PLAYER 1-1 START.
  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1026, 1)));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  // Throws away what was captured so far, so that the next Take() holds only sound from after the
  // start.
  fAir->Take();
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty()) << "the button put nothing on air";

  ASSERT_TRUE(fConsole->Send(TMNModel::SetActuator(kMNNode, 1026, 0)));
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPaused; }));
  // Drops the sound from before the pause took hold, which would otherwise still contain the tone.
  fAir->Take();
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "the button switched off left the tone on air";
}

INSTANTIATE_TEST_SUITE_P(Transports, MambaNetPlayoutTest, ::testing::Values(mntTCP, mntUDP),
                         [](const auto& info) { return std::string(info.param == mntTCP ? "TCP" : "UDP"); });

}  // namespace
}  // namespace skarvel::test
