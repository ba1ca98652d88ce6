/*
 * Tests the Ember+ code against a public implementation that runs as a separate process, in both
 * directions. The consumer first works directly on the public provider, then a configured remote
 * turns one of that provider's changes into a playout command, and last the public consumer reads
 * and writes the tree built from the logic engine. Both ends are compared: the state held here and
 * the lines the process prints. Without the peer the tests are skipped.
 */
#include <gtest/gtest.h>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/LogicEngine.h"
#include "modules/EmberPlus/EmberClient.h"
#include "modules/EmberPlus/EmberNodePeer.h"
#include "modules/EmberPlus/EmberParameterOwner.h"
#include "modules/EmberPlus/EmberPlusConsumerRemote.h"
#include "modules/EmberPlus/EmberPlusProviderRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// The public package's provider on a port the system picked, ready.
struct TNodeProvider {
  TEmberNodePeer Peer{"provider.js", {"0"}};
  int Port = 0;
  // Call this before using Port, which is 0 until the process has reported its port. READY 9000
  // gives 9000, as the number follows the six characters of the prefix. For a text that is no
  // number atoi returns 0, which counts as not ready.
  bool Ready() {
    if (!Peer.WaitFor("READY ")) return false;
    for (const auto& line : Peer.Lines())
      if (line.rfind("READY ", 0) == 0) Port = std::atoi(line.c_str() + 6);
    return Port > 0;
  }
};

bool EmberEventually(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 15); }

}  // namespace

TEST(EmberPlusPeer, OurConsumerReadsWritesFollowsConnectsAndInvokesOnThePublicProvider) {
  if (const std::string missing = EmberPeerMissing(); !missing.empty()) GTEST_SKIP() << missing;
  TNodeProvider provider;
  ASSERT_TRUE(provider.Ready()) << provider.Peer.Output();
  TEmberClient client(provider.Port);
  std::mutex resultsMutex;
  std::vector<std::string> results;
  client.Consumer.fOnInvocationResult = [&](const SGlowInvocationResult& iResult) {
    std::lock_guard<std::mutex> guard(resultsMutex);
    // An entry reads like 1 ok 7: the invocation id, the outcome and the first returned value, or
    // a dash when there is none.
    results.push_back(std::to_string(iResult.InvocationId) + (iResult.Success ? " ok" : " failed") + " " +
                      (iResult.Result.empty() ? "-" : iResult.Result[0].ToString()));
  };
  std::atomic<int> connectionReports{0};
  client.Consumer.fOnMatrixConnectionChanged = [&](TGlowTreeMatrix*, int32_t) { ++connectionReports; };
  // Asked for only after the callbacks are set, so no report is missed.
  client.Consumer.EnumerateRoot();
  // Every kind of element and value, as the public provider writes them.
  ASSERT_TRUE(EmberEventually([&] { return client.Value("console/level") != "?"; })) << provider.Peer.Output();
  const struct {
    const char* Path;
    const char* Value;
  } values[] = {{"console/gain", "-20"}, {"console/label", "Mic"}, {"console/on", "false"}, {"console/level", "0.25"}};
  for (const auto& v : values) EXPECT_EQ(client.Value(v.Path), v.Value) << v.Path;
  // Builds the text inside the WithTree call, so no pointer into the tree is used after it ends.
  const auto describe = [&](const char* iPath) {
    return client.WithTree([&](TGlowTree& t) -> std::string {
      TGlowTreeElement* e = nullptr;
      if (!t.TryFindElementByIdentifierPath(iPath, e)) return "missing";
      if (auto* m = dynamic_cast<TGlowTreeMatrix*>(e)) {
        std::string text = "matrix " + std::to_string(m->fTargetCount) + "x" + std::to_string(m->fSourceCount);
        // Target 2 fed by source 3 adds 2:3. Sources are joined without a separator, which is
        // clear only for one-digit numbers, as in this 4x4 matrix.
        for (const auto& [target, sources] : m->fConnections) {
          text += " " + std::to_string(target) + ":";
          for (int32_t s : sources) text += std::to_string(s);
        }
        return text;
      }
      if (auto* f = dynamic_cast<TGlowTreeFunction*>(e))
        return "function " + std::to_string(f->fArguments.size()) + "->" + std::to_string(f->fResult.size());
      return "node " + e->fDescription;
    });
  };
  EXPECT_EQ(describe("console"), "node The desk");
  ASSERT_TRUE(EmberEventually([&] { return describe("router") == "matrix 4x4 0:1"; })) << describe("router");
  EXPECT_EQ(describe("add"), "function 2->1");

  // A value sent is converted to the parameter's type; the provider's answer updates the tree.
  client.Consumer.SendParameterValueByIdentifierPath("console/gain", TGlowTreeValue("7"));
  client.Consumer.SendParameterValueByIdentifierPath("console/label", TGlowTreeValue("K\xC3\xB6ln"));
  client.Consumer.SendParameterValueByIdentifierPath("console/level", TGlowTreeValue("-1.5"));
  // The level was sent last, so once its answer is here the gain and label are expected too and
  // are checked without waiting.
  ASSERT_TRUE(EmberEventually([&] { return client.Value("console/level") == "-1.5"; })) << provider.Peer.Output();
  EXPECT_EQ(client.Value("console/gain"), "7");
  EXPECT_EQ(client.Value("console/label"), "K\xC3\xB6ln");
  // The provider prints the 7 without quotes and the label with them, which shows that the text
  // "7" arrived as a number.
  EXPECT_TRUE(provider.Peer.WaitFor("SET gain 7"));
  EXPECT_TRUE(provider.Peer.WaitFor("SET label \"K\xC3\xB6ln\""));

  // A change the provider makes on its own reaches us as a change.
  const size_t changes = client.Changes;
  // The provider takes the numeric path; 1.3 is the parameter read as console/on.
  provider.Peer.Send("UPDATE 1.3 true");
  ASSERT_TRUE(EmberEventually([&] { return client.Value("console/on") == "true"; })) << provider.Peer.Output();
  EXPECT_GT(client.Changes.load(), changes);

  // A crosspoint.
  client.Consumer.SendMatrixConnection("router", 2, {3}, GlowConnectionOperation_Connect);
  ASSERT_TRUE(provider.Peer.WaitFor("CONNECT router 2 3")) << provider.Peer.Output();
  ASSERT_TRUE(EmberEventually([&] { return describe("router") == "matrix 4x4 0:1 2:3"; })) << describe("router");
  EXPECT_GT(connectionReports.load(), 0);

  // A function call and its result.
  const int32_t id = client.Consumer.InvokeFunction("add", {TGlowTreeValue::NewInteger(3), TGlowTreeValue::NewInteger(4)});
  ASSERT_TRUE(provider.Peer.WaitFor("INVOKE add 3,4")) << provider.Peer.Output();
  ASSERT_TRUE(EmberEventually([&] {
    std::lock_guard<std::mutex> guard(resultsMutex);
    return !results.empty();
  })) << provider.Peer.Output();
  // The id InvokeFunction returned must come back with the result, which ties the answer to this
  // call; 3 and 4 give 7.
  EXPECT_EQ(results.at(0), std::to_string(id) + " ok 7");
}

namespace {

class EmberPlusPeerRemoteTest : public RemoteCommandTestBase {
protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body too, so the tests of this class need no check of
    // their own.
    if (const std::string missing = EmberPeerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    fInstance.Factory().RegisterClass<TEmberPlusCommand>(IEmberPlusCommand::IID);
  }
};

}  // namespace

TEST_F(EmberPlusPeerRemoteTest, ARuleFiresAPlayoutCommandWhenThePublicProviderChangesAParameter) {
  TNodeProvider provider;
  ASSERT_TRUE(provider.Ready()) << provider.Peer.Output();
  auto remote = AddRemote<TEmberPlusConsumerRemote>({{"Host", "127.0.0.1"},
                                                     {"Port", std::to_string(provider.Port)},
                                                     {"Command0_Type", "EmberPlusCommand"},
                                                     {"Command0_Parameter", "console/on"},
                                                     {"Command0_ValueCondition", "Equals"},
                                                     {"Command0_Value", "true"},
                                                     {"Command0_Command", "PLAYER 1-1 START"}});
  remote->SetRetryDelays(50, 100);
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        // The remote throws while it is not connected, which only means "not yet" here.
        try {
          return remote->GetParameterValue("console/level") == "0.25";
        } catch (const std::exception&) {
          return false;
        }
      },
      15, fClock.get()))
      << provider.Peer.Output();
  EXPECT_TRUE(Commands().empty());
  provider.Peer.Send("UPDATE 1.3 true");
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});
  remote->SetActive(false);
}

TEST_F(EmberPlusPeerRemoteTest, ThePublicConsumerReadsAndWritesOurProviderTree) {
  TOwnedObject<TLogicEngine> engine = CreateOwnedInstanceObject<TLogicEngine>(fInstance);
  fInstance.Provide<ILogicEngine>(engine->Ref<ILogicEngine>());
  const auto declare = [&](const std::string& iID, TParameterValueType iType, const TParameterValue& iValue) {
    engine->DeclareParameterWithValue(
        TParameterInfo::Create(iID, iID, "", TParameterValueDefinition::Create(iType), paReadWrite), iValue);
  };
  declare("State/On Air", pvtBoolean, false);
  declare("Mixer/Gain", pvtInteger, -3);
  declare("Mixer/Title", pvtString, "Morning show");
  fClock->RunUntilIdle();
  auto owner = CreateInstanceObject<TEmberParameterOwner>(fInstance);
  // Port 0 lets the system choose, so the real port is asked from the remote and passed to the
  // consumer process.
  auto remote = AddRemote<TEmberPlusProviderRemote>({{"Port", "0"}});
  const std::string port = std::to_string(remote->GetListeningPort());
  // The consumer takes dots where the logic engine's ids have slashes. Read is the starting value
  // even when a value is sent: with 12 for Mixer.Gain the output still has VALUE -3, and the 12 is
  // looked for in the owner's request.
  const struct {
    const char* Path;
    const char* Value;  // sent when not empty
    const char* Read;
    const char* Request;
  } cases[] = {
      {"State.On Air", "", "VALUE false", ""},
      {"Mixer.Title", "", "VALUE \"Morning show\"", ""},
      {"State.On Air", "true", "VALUE false", "State/On Air=true"},
      {"Mixer.Gain", "12", "VALUE -3", "Mixer/Gain=12"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{port, c.Path};
    // An empty Value starts with the terminating zero, so the argument is left out and the
    // consumer only reads.
    if (*c.Value) arguments.push_back(c.Value);
    TEmberNodePeer consumer("consumer.js", arguments);
    EXPECT_EQ(consumer.Wait(), 0) << consumer.Output();
    EXPECT_TRUE(consumer.WaitFor(c.Read, 1)) << consumer.Output();
    if (*c.Request) {
      ASSERT_TRUE(WaitForNetwork([&] { return !owner->Requests().empty(); }, 10, fClock.get())) << consumer.Output();
      EXPECT_EQ(owner->Requests().back(), c.Request);
    }
  }
  remote->SetActive(false);
  fClock->RunUntilIdle();
  // The engine is local to this test while fInstance belongs to the fixture, so the service must
  // go before the engine does. The remote that publishes the engine's parameters is switched off
  // first.
  fInstance.GetServices().RemoveService(ILogicEngine::IID);
}
