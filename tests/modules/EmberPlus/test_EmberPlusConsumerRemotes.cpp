/*
 * Runs the Ember+ consumer remotes against a console inside the test process. The fixture declares
 * the console's parameters, then Connect adds a remote, accepts its connection and waits until the
 * whole tree can be read. After that a test changes values on the console and compares the playout
 * commands that result, or reads and sets parameters through the remote. Connections run over
 * loopback, while keep-alive and timeout periods are counted on the fixture's clock.
 */
#include <gtest/gtest.h>

#include "Instance/RemoteCommandFixture.h"
#include "modules/EmberPlus/EmberConsole.h"
#include "modules/EmberPlus/EmberPlusConsumerRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TEmberTexts = std::vector<std::string>;

// Remotes made for a playout of two playlists of three players each.
template <class T>
class TEmberTestRemote : public T {
public:
  explicit TEmberTestRemote(IInstanceData& iInstance) : T(iInstance) {
    // Player settings count from 0, so with these counts Player_1_2, used below, is the last
    // player there is.
    this->fPlaybackControlCount = 2;
    this->fPlayerCount[0] = this->fPlayerCount[1] = 3;
  }
};

class EmberPlusConsumerRemoteTest : public RemoteCommandTestBase {
protected:
  TEmberConsole fConsole;

  void SetUp() override {
    fInstance.Factory().RegisterClass<TEmberPlusCommand>(IEmberPlusCommand::IID);
    // Each starting value differs from the first value a test sets on that path, so the first Set
    // is a real change: Gain goes from -30 to -5, Channel On from true to false.
    fConsole.Declare("a/b/Gain", TGlowTreeValue::NewInteger(-30));
    fConsole.Declare("a/b/Label", TGlowTreeValue::NewString("0"));
    fConsole.Declare("a/On", TGlowTreeValue::NewBoolean(false));
    fConsole.Declare("Ruby/Sources/MIC1/States/Fader Result Start", TGlowTreeValue::NewBoolean(false));
    fConsole.Declare("Ruby/Sources/MIC1/DSP/Input/Channel On", TGlowTreeValue::NewBoolean(true));
    fConsole.Declare("Ruby/Sources/MIC1/States/PFL1 active", TGlowTreeValue::NewBoolean(false));
    fConsole.Declare("Ruby/Sources/MIC1/Level", TGlowTreeValue::NewInteger(0));
  }
  TSettings Base() { return {{"Host", "127.0.0.1"}, {"Port", std::to_string(fConsole.Listener.Port())}}; }

  template <class T>
  std::shared_ptr<T> Connect(TSettings iSettings) {
    for (const auto& setting : Base()) iSettings.push_back(setting);
    auto remote = AddRemote<T>(iSettings);
    remote->SetRetryDelays(50, 100);
    // ASSERT needs a function returning void, so a failed connection is only recorded here and the
    // remote is still returned.
    EXPECT_TRUE(fConsole.Accept(*fClock));
    EXPECT_TRUE(WaitUntilRead(*remote));
    return remote;
  }
  // The whole tree has arrived once every parameter is there.
  bool WaitUntilRead(IBaseEmberPlusConsumerRemote& iRemote) {
    return WaitForNetwork(
        [&] {
          // GetParameterValue throws without a connection and returns an empty text for a path
          // that has not arrived. Both mean "not yet". This works because no declared starting
          // value is an empty text.
          try {
            for (const char* path : {"a/b/Gain", "a/b/Label", "a/On", "Ruby/Sources/MIC1/States/Fader Result Start",
                                     "Ruby/Sources/MIC1/DSP/Input/Channel On", "Ruby/Sources/MIC1/States/PFL1 active",
                                     "Ruby/Sources/MIC1/Level"})
              if (iRemote.GetParameterValue(path).empty()) return false;
            return true;
          } catch (const std::exception&) {
            return false;
          }
        },
        10, fClock.get());
  }
  TEmberTexts Change(const std::string& iPath, const TGlowTreeValue& iValue, size_t iCommands) {
    // Counted before the change, so commands of earlier cases stay out of the comparison.
    const size_t before = Commands().size();
    fConsole.Set(iPath, iValue);
    return NewCommands(before, iCommands);
  }
};

}  // namespace

TEST_F(EmberPlusConsumerRemoteTest, RulesRunTheirCommandsOnChangesOnly) {
  auto remote = Connect<TEmberTestRemote<TEmberPlusConsumerRemote>>({
      {"Command0_Type", "EmberPlusCommand"},
      {"Command0_Parameter", "a/b/Gain"},
      {"Command0_ValueCondition", "Greater"},
      {"Command0_Value", "-10"},
      {"Command0_Command", "LOG $VALUE"},
      {"Command1_Type", "EmberPlusCommand"},
      {"Command1_Parameter", "a/b/Label"},
      {"Command1_ValueCondition", "Equals"},
      {"Command1_Value", "1"},
      {"Command1_Command", "EQUALS $VALUE"},
      {"Command2_Type", "EmberPlusCommand"},
      {"Command2_Parameter", "a/b/Label"},
      {"Command2_ValueCondition", "GreaterOrEqual"},
      {"Command2_Value", "1"},
      {"Command2_Command", "AT LEAST $VALUE"},
      {"Command3_Type", "EmberPlusCommand"},
      {"Command3_Parameter", "a/On"},
      {"Command3_ValueCondition", "Any"},
      {"Command3_Command", "ANY"},
      {"Command3_Enabled", "False"},
  });
  // The disabled rule must exist too, otherwise the empty result for a/On below would prove
  // nothing.
  ASSERT_EQ(remote->GetCommands()->GetCount(), 4);
  // The values read at the start ran nothing.
  EXPECT_TRUE(Commands().empty());
  // The console keeps each value for the next case, so their order matters. Against the limit -10,
  // a gain of -5 runs the rule, while -20 and -10 itself do not, as Greater is strict. The label
  // 1.0 is at least 1 as a number but is not the text 1, so one rule runs; 1 satisfies both, in
  // rule order; loud is no number and satisfies neither.
  const struct {
    const char* Path;
    TGlowTreeValue Value;
    TEmberTexts Commands;
  } cases[] = {
      {"a/b/Gain", TGlowTreeValue::NewInteger(-5), {"LOG -5"}},
      {"a/b/Gain", TGlowTreeValue::NewInteger(-20), {}},
      {"a/b/Gain", TGlowTreeValue::NewInteger(-10), {}},
      {"a/b/Gain", TGlowTreeValue::NewInteger(0), {"LOG 0"}},
      // Equality compares texts; the other conditions numbers.
      {"a/b/Label", TGlowTreeValue::NewString("1.0"), {"AT LEAST 1.0"}},
      {"a/b/Label", TGlowTreeValue::NewString("1"), {"EQUALS 1", "AT LEAST 1"}},
      {"a/b/Label", TGlowTreeValue::NewString("loud"), {}},
      // A disabled rule runs nothing.
      {"a/On", TGlowTreeValue::NewBoolean(true), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Change(c.Path, c.Value, c.Commands.size()), c.Commands) << c.Value.ToString();
}

TEST_F(EmberPlusConsumerRemoteTest, ChangesAreAnnouncedEvenWithoutARule) {
  auto remote = Connect<TEmberTestRemote<TEmberPlusConsumerRemote>>({});
  // Attached only after Connect has read the tree, so the recorder sees the change below and not
  // the first values.
  TMessageRecorder changes(fInstance, remote);
  fConsole.Set("a/On", TGlowTreeValue::NewBoolean(true));
  ASSERT_TRUE(WaitForNetwork([&] { return !changes.Of(MSG_EMBERPLUS_PARAMETERCHANGED).empty(); }, 10, fClock.get()));
  const auto entry = changes.Of(MSG_EMBERPLUS_PARAMETERCHANGED).at(0);
  EXPECT_EQ(entry.Data.at(0).AsString(), "a/On");
  EXPECT_EQ(entry.Data.at(1).AsString(), "true");
}

TEST_F(EmberPlusConsumerRemoteTest, ScriptsReadAndSetParametersByPath) {
  auto remote = Connect<TEmberTestRemote<TEmberPlusConsumerRemote>>({});
  // A leading slash makes no difference. A node and an unknown path both read as an empty text,
  // while setting either of them throws, as the refused cases show.
  EXPECT_EQ(remote->GetParameterValue("/a/b/Gain"), "-30");
  EXPECT_EQ(remote->GetParameterValue("a/b/Gain"), "-30");
  EXPECT_EQ(remote->GetParameterValue("a/b"), "");
  EXPECT_EQ(remote->GetParameterValue("a/nothing"), "");
  // The text is converted to the type the parameter has in the tree: 12 goes out as an integer,
  // TRUE as the boolean true.
  remote->SetParameterValue("/a/b/Gain", "12");
  remote->SetParameterValue("a/On", "TRUE");
  ASSERT_TRUE(WaitForNetwork([&] { return fConsole.Received().size() >= 2; }, 10, fClock.get()));
  EXPECT_EQ(fConsole.Received(), (TEmberTexts{"a/b/Gain=12", "a/On=true"}));
  const struct {
    const char* Path;
    const char* Value;
    const char* Error;
  } refused[] = {
      {"a/nothing", "1", "Unknown identifier path: a/nothing"},
      {"a/b", "1", "Not a parameter: a/b"},
      {"a/b/Gain", "loud", "'loud' is not a valid integer value"},
  };
  for (const auto& r : refused) {
    try {
      remote->SetParameterValue(r.Path, r.Value);
      ADD_FAILURE() << r.Path;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), r.Error);
    }
  }
  remote->SetActive(false);
  fClock->RunUntilIdle();
  // Reading must throw here and not return an empty text, so that a script can tell a lost
  // connection from an unknown path. An exception of another type is not caught and fails the
  // test.
  for (auto call : {std::function<void()>([&] { remote->GetParameterValue("a/On"); }),
                    std::function<void()>([&] { remote->SetParameterValue("a/On", "1"); })}) {
    try {
      call();
      ADD_FAILURE() << "no error when off";
    } catch (const ENotConnected& e) {
      EXPECT_EQ(std::string(e.what()), "Not connected");
    }
  }
}

TEST_F(EmberPlusConsumerRemoteTest, AReconnectionReadsTheTreeAgainWithoutRunningRules) {
  auto remote = Connect<TEmberTestRemote<TEmberPlusConsumerRemote>>({
      {"Command0_Type", "EmberPlusCommand"},
      {"Command0_Parameter", "a/b/Gain"},
      {"Command0_ValueCondition", "Any"},
      {"Command0_Command", "GAIN $VALUE"},
  });
  EXPECT_EQ(Change("a/b/Gain", TGlowTreeValue::NewInteger(1), 1), TEmberTexts{"GAIN 1"});
  fConsole.Drop();
  // Set while there is no connection, so the remote can learn of the 2 only by reading the tree
  // again.
  fConsole.Set("a/b/Gain", TGlowTreeValue::NewInteger(2));
  ASSERT_TRUE(fConsole.Accept(*fClock));
  ASSERT_TRUE(WaitForNetwork([&] { return remote->GetParameterValue("a/b/Gain") == "2"; }, 10, fClock.get()));
  // GAIN 1 has index 0, so the count starts at 1. Although 2 differs from the last value seen,
  // even an Any rule stays quiet for a first read; the change to 3 then runs it again.
  EXPECT_EQ(NewCommands(1, 0), TEmberTexts{});
  EXPECT_EQ(Change("a/b/Gain", TGlowTreeValue::NewInteger(3), 1), TEmberTexts{"GAIN 3"});
}

TEST_F(EmberPlusConsumerRemoteTest, ASilentConsoleIsDroppedAndReadAgain) {
  auto remote = Connect<TEmberTestRemote<TEmberPlusConsumerRemote>>({{"KeepaliveInterval", "2"}});
  const std::string request = S101KeepAliveRequest();
  // The console stops answering: one keep-alive request after the interval,
  // then the read timeout after the interval and five seconds.
  fConsole.Mute = true;
  const size_t before = fConsole.Bytes().size();
  fClock->Advance(2000);
  ASSERT_TRUE(WaitForNetwork([&] { return fConsole.Bytes().find(request, before) != std::string::npos; }, 10,
                             fClock.get()));
  EXPECT_FALSE(LogHas("Read timeout"));
  // Together with the 2000 ms before, this makes 7001 ms, just past the 2 s interval plus 5 s.
  fClock->Advance(5001);
  ASSERT_TRUE(WaitForNetwork([&] { return LogHas("Ember+ Consumer: Read timeout"); }, 10, fClock.get()));
  // One request only.
  EXPECT_EQ(fConsole.Bytes().find(request, fConsole.Bytes().find(request, before) + 1), std::string::npos);
  // The console has to answer again before the remote's own retry is accepted, or the tree could
  // not be read.
  fConsole.Mute = false;
  ASSERT_TRUE(fConsole.Accept(*fClock));
  EXPECT_TRUE(WaitUntilRead(*remote));
}

TEST_F(EmberPlusConsumerRemoteTest, TheLawoRemoteDrivesPlayersFromTheSourceStates) {
  // Settings count from 0 and commands from 1: Player_0_0 is PLAYER 1-1 and Player_1_2 is PLAYER
  // 2-3. Both follow the same source, so one change can command both.
  auto remote = Connect<TEmberTestRemote<TLawoEmberPlusConsumerRemote>>({
      {"ProductID", "Ruby"},
      {"Player_0_0_SourceName", "MIC1"},
      {"Player_0_0_UsePause", "off"},
      {"Player_1_2_SourceName", "MIC1"},
      {"Player_1_2_PFL", "off"},
  });
  const std::string source = "Ruby/Sources/MIC1/";
  using V = TGlowTreeValue;
  // A player runs while fader start and channel are both on. The channel is on at first, so the
  // fader alone starts both players, and the channel going off stops them. The fader going off and
  // the channel coming back then change nothing, as the two are never on together until the last
  // fader start. UsePause off turns PAUSE/STOP into STOP, and PFL off keeps the second player out
  // of the PFL commands.
  const struct {
    std::string Path;
    TGlowTreeValue Value;
    TEmberTexts Commands;
  } cases[] = {
      {source + "States/Fader Result Start", V::NewBoolean(true), {"PLAYER 1-1 START", "PLAYER 2-3 START"}},
      {source + "DSP/Input/Channel On", V::NewBoolean(false), {"PLAYER 1-1 STOP", "PLAYER 2-3 PAUSE/STOP"}},
      {source + "States/PFL1 active", V::NewBoolean(true), {"PLAYER 1-1 PFL ON"}},
      {source + "States/PFL1 active", V::NewBoolean(false), {"PLAYER 1-1 PFL OFF"}},
      {source + "States/Fader Result Start", V::NewBoolean(false), {}},
      {source + "DSP/Input/Channel On", V::NewBoolean(true), {}},
      {source + "States/Fader Result Start", V::NewBoolean(true), {"PLAYER 1-1 START", "PLAYER 2-3 START"}},
      // The right path with an integer changes nothing.
      {source + "Level", V::NewInteger(1), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Change(c.Path, c.Value, c.Commands.size()), c.Commands) << c.Path;
  const TLawoEmberPlusConsumerRemoteConfigData config = remote->GetConfigData();
  EXPECT_EQ(config.ProductID, "Ruby");
  EXPECT_EQ(config.PlayerConfig[0][0].SourceName, "MIC1");
  EXPECT_FALSE(config.PlayerConfig[0][0].Has(poUsePause));
  // PFL was not configured for this player, so it is on by default.
  EXPECT_TRUE(config.PlayerConfig[0][0].Has(poPFL));
  EXPECT_FALSE(config.PlayerConfig[1][2].Has(poPFL));
}

TEST_F(EmberPlusConsumerRemoteTest, LawoStatesOutliveAReconnection) {
  auto remote = Connect<TEmberTestRemote<TLawoEmberPlusConsumerRemote>>({
      {"ProductID", "Ruby"},
      {"Player_0_0_SourceName", "MIC1"},
  });
  EXPECT_EQ(Change("Ruby/Sources/MIC1/States/Fader Result Start", TGlowTreeValue::NewBoolean(true), 1),
            TEmberTexts{"PLAYER 1-1 START"});
  fConsole.Drop();
  // The remote still remembers the fader as on, so reading false after reconnecting counts as a
  // change and stops the player. Rules, in contrast, ignore first values.
  fConsole.Set("Ruby/Sources/MIC1/States/Fader Result Start", TGlowTreeValue::NewBoolean(false));
  ASSERT_TRUE(fConsole.Accept(*fClock));
  // The first values after the new connection are compared with the states from before.
  EXPECT_EQ(NewCommands(1, 1), TEmberTexts{"PLAYER 1-1 PAUSE/STOP"});
}
