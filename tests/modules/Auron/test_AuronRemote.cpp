#include <gtest/gtest.h>

#include "Instance/RemoteCommandFixture.h"
#include "modules/Auron/AuronRemote.h"
#include "modules/EmberPlus/EmberConsole.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TAuronTexts = std::vector<std::string>;

class TAuronTestRemote : public TAuronRemote {
public:
  explicit TAuronTestRemote(IInstanceData& iInstance) : TAuronRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
  void CartState(int iCart, TPlayerState iState) { CartPlayerStateChanged(iCart, psEmpty, iState); }
};

class AuronRemoteTest : public RemoteCommandTestBase {
protected:
  TEmberConsole fConsole;

  void SetUp() override {
    using V = TGlowTreeValue;
    for (const char* path : {"auron/modules/module_3/active", "auron/modules/module_3/routing/pfl",
                             "auron/modules/module_7/active", "auron/modules/module_7/routing/pfl",
                             "auron/modules/module_3/control/sw_2/state", "auron/modules/module_41/control/sw_1/state",
                             "auron/amu/control/b_3/state", "auron/amu/control/a_1/state",
                             "auron/amu/crm/control/a_2/state", "auron/amu/crm/control/a_5/state",
                             "auron/amu/studio/control/b_4/state", "auron/other/state"})
      fConsole.Declare(path, V::NewBoolean(false));
    for (const char* key : {"a_3", "b_3"})
      for (const char* name : {"mode", "color_on", "color_off"})
        fConsole.Declare(std::string("auron/amu/control/") + key + "/" + name, V::NewInteger(9));
    fConsole.Declare("auron/modules/module_3/level", V::NewInteger(0));
  }
  std::shared_ptr<TAuronTestRemote> Connect(TSettings iSettings) {
    iSettings.push_back({"Host", "127.0.0.1"});
    iSettings.push_back({"Port", std::to_string(fConsole.Listener.Port())});
    auto remote = AddRemote<TAuronTestRemote>(iSettings);
    remote->SetRetryDelays(50, 100);
    EXPECT_TRUE(fConsole.Accept(*fClock));
    // The tree is read once the remote has stopped asking.
    EXPECT_TRUE(WaitForNetwork([&] { return Quiet(); }, 10, fClock.get()));
    return remote;
  }
  // No more requests for a while: the enumeration is over.
  bool Quiet() {
    const size_t before = fConsole.Bytes().size();
    WaitForNetwork([] { return false; }, 0.2, fClock.get());
    return before > 0 && fConsole.Bytes().size() == before;
  }
  TAuronTexts Change(const std::string& iPath, bool iValue, size_t iCommands) {
    const size_t before = Commands().size();
    fConsole.Set(iPath, TGlowTreeValue::NewBoolean(iValue));
    return NewCommands(before, iCommands);
  }
};

}  // namespace

TEST(AuronKeys, CartNumbersFollowTheButtonLayout) {
  const struct {
    TAuronCartwallButtons Buttons;
    std::vector<int> Carts;  // of a_1 .. a_8, b_1 .. b_8
  } cases[] = {
      {acbNone, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {acbAButtons, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      {acbBButtons, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {acbAandBButtonsVertical, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {acbAandBButtonsHorizontal, {1, 3, 5, 7, 9, 11, 13, 15, 2, 4, 6, 8, 10, 12, 14, 16}},
  };
  for (const auto& c : cases) {
    std::vector<int> carts;
    for (int key = 0; key < 16; ++key) carts.push_back(TAuronRemote::CartOfKey(c.Buttons, key));
    EXPECT_EQ(carts, c.Carts) << c.Buttons;
    for (int key = 0; key < 16; ++key)
      if (c.Carts[static_cast<size_t>(key)] > 0) {
        EXPECT_EQ(TAuronRemote::KeyOfCart(c.Buttons, c.Carts[static_cast<size_t>(key)]), key);
      }
    EXPECT_EQ(TAuronRemote::KeyOfCart(c.Buttons, 17), -1);
  }
  EXPECT_EQ(TAuronRemote::KeyName(2), "a_3");
  EXPECT_EQ(TAuronRemote::KeyName(10), "b_3");
  for (const auto& [path, read] : std::vector<std::pair<std::string, bool>>{
           {"auron", true}, {"auron/modules", true}, {"auron/modules/module_1/control", true},
           {"auron/amu", true}, {"auron/amu/crm", true}, {"auron/amu/crm/control/a_1", true},
           {"auron/other", false}, {"auron/amu/meter", false}, {"other", false}})
    EXPECT_EQ(TAuronRemote::EnumeratesNode(path), read) << path;
}

TEST_F(AuronRemoteTest, ModulesStartAndStopTheirPlayersAndTheCartwall) {
  auto remote = Connect({{"Player_0_0_Channel", "3"},
                         {"Player_0_0_UsePause", "off"},
                         {"Player_1_2_Channel", "3"},
                         {"Player_1_2_PFL", "off"},
                         {"CartwallChannel", "7"}});
  // Nothing ran for the values read at the start.
  EXPECT_TRUE(Commands().empty());
  const struct {
    const char* Path;
    bool Value;
    TAuronTexts Commands;
  } cases[] = {
      {"auron/modules/module_3/active", true, {"PLAYER 1-1 START", "PLAYER 2-3 START"}},
      {"auron/modules/module_3/active", false, {"PLAYER 1-1 STOP", "PLAYER 2-3 PAUSE/STOP"}},
      {"auron/modules/module_3/routing/pfl", true, {"PLAYER 1-1 PFL ON"}},
      {"auron/modules/module_3/routing/pfl", false, {"PLAYER 1-1 PFL OFF"}},
      {"auron/modules/module_7/active", true, {"CARTWALL MODE ON AIR"}},
      {"auron/modules/module_7/active", false, {"CARTWALL MODE OFF AIR IF ON AIR"}},
      {"auron/modules/module_7/routing/pfl", true, {"CARTWALL MODE PFL IF OFF AIR"}},
      {"auron/modules/module_7/routing/pfl", false, {"CARTWALL MODE OFF AIR IF PFL"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Change(c.Path, c.Value, c.Commands.size()), c.Commands) << c.Path;
}

TEST_F(AuronRemoteTest, KeysFireCartsAndTheirCommands) {
  auto remote = Connect({{"CartwallButtons", "AandBButtonsHorizontal"},
                         {"ControlButton_B3_on", "PRESS B3"},
                         {"ControlButton_B3_off", "RELEASE B3"},
                         {"Channel_3_Button_2_on", "TB ON"},
                         {"Channel_3_Button_2_off", "TB OFF"},
                         {"CRMButton_A2_on", "CRM AUX"},
                         {"CRMButton_A5_on", "NEVER"},
                         {"StudioButton_B4_off", "TB MON OFF"}});
  const struct {
    const char* Path;
    bool Value;
    TAuronTexts Commands;
  } cases[] = {
      {"auron/amu/control/b_3/state", true, {"CARTWALL 6 CLICK", "PRESS B3"}},
      {"auron/amu/control/b_3/state", false, {"RELEASE B3"}},
      {"auron/amu/control/a_1/state", true, {"CARTWALL 1 CLICK"}},
      {"auron/modules/module_3/control/sw_2/state", true, {"TB ON"}},
      {"auron/modules/module_3/control/sw_2/state", false, {"TB OFF"}},
      {"auron/amu/crm/control/a_2/state", true, {"CRM AUX"}},
      {"auron/amu/crm/control/a_5/state", true, {}},
      {"auron/amu/studio/control/b_4/state", true, {}},
      {"auron/amu/studio/control/b_4/state", false, {"TB MON OFF"}},
      {"auron/modules/module_41/control/sw_1/state", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Change(c.Path, c.Value, c.Commands.size()), c.Commands) << c.Path;
  // The settings read back as written, and missing keys keep their defaults.
  const TAuronRemoteConfigData config = remote->GetConfigData();
  EXPECT_EQ(config.CartwallButtons, acbAandBButtonsHorizontal);
  EXPECT_EQ(config.CRMButtonCommands[0][2][1], "CRM AUX");
  EXPECT_EQ(config.CartwallLEDConfig[psPlaying].Color, aucRed);
  EXPECT_TRUE(config.CartwallLEDConfig[psError].Blink);
}

TEST_F(AuronRemoteTest, CartStatesColourTheirKeys) {
  auto remote = Connect({{"CartwallButtons", "AandBButtonsHorizontal"}, {"CartwallErrorBlinkColor", "Yellow"}});
  const struct {
    int Cart;
    TPlayerState State;
    const char* Key;
    std::vector<std::string> Values;  // mode, color_on, color_off
  } cases[] = {
      {5, psPlaying, "a_3", {"0", "1", "0"}},
      {6, psError, "b_3", {"4", "1", "3"}},
      {6, psEmpty, "b_3", {"0", "0", "0"}},
  };
  for (const auto& c : cases) {
    const size_t before = fConsole.Received().size();
    remote->CartState(c.Cart, c.State);
    ASSERT_TRUE(WaitForNetwork([&] { return fConsole.Received().size() >= before + 3; }, 10, fClock.get()));
    const auto received = fConsole.Received();
    const std::string prefix = std::string("auron/amu/control/") + c.Key + "/";
    EXPECT_EQ(std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
              (std::vector<std::string>{prefix + "mode=" + c.Values[0], prefix + "color_on=" + c.Values[1],
                                        prefix + "color_off=" + c.Values[2]}))
        << c.Cart;
  }
  // A cart without a key sends nothing.
  const size_t before = fConsole.Received().size();
  remote->CartState(17, psPlaying);
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  EXPECT_EQ(fConsole.Received().size(), before);
}
