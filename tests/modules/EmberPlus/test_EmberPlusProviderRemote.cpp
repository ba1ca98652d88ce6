#include <gtest/gtest.h>

#include <chrono>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/LogicEngine.h"
#include "modules/EmberPlus/EmberClient.h"
#include "modules/EmberPlus/EmberParameterOwner.h"
#include "modules/EmberPlus/EmberPlusProviderRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TEmberProviderTexts = std::vector<std::string>;

TParameterInfo EmberLogicParameter(const std::string& iID, TParameterValueType iType, TParameterAccess iAccess) {
  return TParameterInfo::Create(iID, "Caption of " + iID, "", TParameterValueDefinition::Create(iType), iAccess);
}

class EmberPlusProviderRemoteTest : public RemoteCommandTestBase {
protected:
  TOwnedObject<TLogicEngine> fEngine = CreateOwnedInstanceObject<TLogicEngine>(fInstance);
  std::shared_ptr<TEmberParameterOwner> fOwner;
  std::shared_ptr<TEmberPlusProviderRemote> fRemote;

  void SetUp() override {
    fInstance.Provide<ILogicEngine>(fEngine->Ref<ILogicEngine>());
    fEngine->DeclareParameterWithValue(EmberLogicParameter("State/On Air", pvtBoolean, paReadWrite), false);
    fEngine->DeclareParameterWithValue(EmberLogicParameter("State/Automation", pvtBoolean, paRead), true);
    fEngine->DeclareParameterWithValue(EmberLogicParameter("State/Secret", pvtInteger, paWrite), 7);
    fEngine->DeclareParameterWithValue(EmberLogicParameter("1st/Level", pvtFloat, paReadWrite), 0.5);
    fEngine->DeclareParameterWithValue(EmberLogicParameter("Mixer/Gain", pvtInteger, paReadWrite), -3);
    fEngine->DeclareParameter(EmberLogicParameter("Mixer/Title", pvtString, paReadWrite));
    fClock->RunUntilIdle();
    fOwner = CreateInstanceObject<TEmberParameterOwner>(fInstance);
    fOwner->Engine = fEngine.get();
  }
  void Start(TSettings iSettings = {}) {
    iSettings.push_back({"Port", "0"});
    fRemote = AddRemote<TEmberPlusProviderRemote>(iSettings);
    ASSERT_NE(fRemote->GetListeningPort(), 0);
  }
  void TearDown() override {
    if (fRemote) fRemote->SetActive(false);
    RemoteCommandTestBase::TearDown();
    fInstance.GetServices().RemoveService(ILogicEngine::IID);
  }
  bool Wait(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
};

}  // namespace

TEST_F(EmberPlusProviderRemoteTest, ClientsBrowseTheLogicParametersAndFollowWhatTheyRead) {
  Start();
  TEmberClient reader(fRemote->GetListeningPort(), false);
  TEmberClient bystander(fRemote->GetListeningPort(), false);
  reader.Consumer.EnumerateRoot();
  bystander.Consumer.EnumerateRoot();
  // One answer per top-level node; a node starting with a digit goes out with an underscore.
  ASSERT_TRUE(Wait([&] { return reader.WithTree([](TGlowTree& t) { return t.Root().ChildCount(); }) == 3; }));
  EXPECT_TRUE(reader.WithTree([](TGlowTree& t) {
    TGlowTreeElement* e = nullptr;
    return t.TryFindElementByIdentifierPath("_1st", e);
  }));
  reader.Consumer.EnumeratePath({0});
  // The node's parameters may arrive in more than one answer.
  ASSERT_TRUE(Wait([&] {
    return reader.Value("State/On Air") == "false" && reader.Value("State/Automation") != "?" &&
           reader.Value("State/Secret") != "?";
  }));
  EXPECT_EQ(reader.Value("State/Automation"), "true");
  EXPECT_EQ(reader.Value("State/Secret"), "7");
  const auto access = [&](const char* iPath) {
    return reader.WithTree([&](TGlowTree& t) {
      TGlowTreeElement* e = nullptr;
      t.TryFindElementByIdentifierPath(iPath, e);
      auto* p = dynamic_cast<TGlowTreeParameter*>(e);
      return p ? std::to_string(p->fAccess) + " " + p->fDescription : std::string("none");
    });
  };
  EXPECT_EQ(access("State/On Air"), "3 Caption of State/On Air");
  EXPECT_EQ(access("State/Automation"), "1 Caption of State/Automation");
  EXPECT_EQ(access("State/Secret"), "2 Caption of State/Secret");
  // A change in the logic engine reaches the client that read State, not the other.
  fEngine->SetParameterValue("State/On Air", true);
  ASSERT_TRUE(Wait([&] { return reader.Value("State/On Air") == "true"; }));
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  EXPECT_EQ(bystander.Changes.load(), 0u);
  // Values from the client go to the parameter's owner as requests.
  reader.Consumer.SendParameterValueByIdentifierPath("State/On Air", TGlowTreeValue::NewBoolean(false));
  ASSERT_TRUE(Wait([&] { return reader.Value("State/On Air") == "false"; }));
  EXPECT_EQ(fOwner->Requests(), TEmberProviderTexts{"State/On Air=false"});
  EXPECT_TRUE(LogHas("Ember+ Provider: Connect from 127.0.0.1"));
}

TEST_F(EmberPlusProviderRemoteTest, ValuesOfEveryTypeCrossBothWays) {
  Start();
  TEmberClient client(fRemote->GetListeningPort());
  client.Consumer.EnumerateRoot();
  ASSERT_TRUE(Wait([&] { return client.Value("Mixer/Gain") == "-3" && client.Value("_1st/Level") == "0.5"; }));
  // A parameter without a value is published with its type (it may come in
  // a later packet than the values).
  EXPECT_TRUE(Wait([&] {
    return client.WithTree([](TGlowTree& t) {
      TGlowTreeElement* e = nullptr;
      t.TryFindElementByIdentifierPath("Mixer/Title", e);
      auto* p = dynamic_cast<TGlowTreeParameter*>(e);
      return p ? p->GetEffectiveParameterType() : GlowParameterType_None;
    }) == GlowParameterType_String;
  }));
  const struct {
    const char* Path;
    TGlowTreeValue Value;
    const char* Request;
  } sends[] = {
      {"Mixer/Gain", TGlowTreeValue::NewInteger(5), "Mixer/Gain=5"},
      {"_1st/Level", TGlowTreeValue::NewReal(0.25), "1st/Level=0.25"},
      {"Mixer/Title", TGlowTreeValue::NewString("K\xC3\xB6ln"), "Mixer/Title=K\xC3\xB6ln"},
  };
  for (const auto& s : sends) {
    const size_t before = fOwner->Requests().size();
    client.Consumer.SendParameterValueByIdentifierPath(s.Path, s.Value);
    ASSERT_TRUE(Wait([&] { return fOwner->Requests().size() > before; })) << s.Path;
    EXPECT_EQ(fOwner->Requests().back(), s.Request);
  }
}

TEST_F(EmberPlusProviderRemoteTest, AReadOnlyProviderHidesWriteOnlyParametersAndIgnoresValues) {
  Start({{"ReadOnly", "on"}});
  TEmberClient client(fRemote->GetListeningPort());
  client.Consumer.EnumerateRoot();
  ASSERT_TRUE(Wait([&] { return client.Value("State/Automation") == "true" && client.Value("Mixer/Gain") == "-3"; }));
  EXPECT_EQ(client.Value("State/Secret"), "?");
  EXPECT_EQ(client.WithTree([](TGlowTree& t) {
    TGlowTreeElement* e = nullptr;
    t.TryFindElementByIdentifierPath("State/On Air", e);
    return dynamic_cast<TGlowTreeParameter*>(e)->fAccess;
  }), GlowAccess_Read);
  client.Consumer.SendParameterValueByIdentifierPath("State/On Air", TGlowTreeValue::NewBoolean(true));
  WaitForNetwork([] { return false; }, 0.3, fClock.get());
  EXPECT_TRUE(fOwner->Requests().empty());
}

TEST_F(EmberPlusProviderRemoteTest, ASilentClientGetsOneKeepAliveAndIsDroppedAfterTheReadTimeout) {
  Start();
  TTCPConnection raw;
  raw.Connect("127.0.0.1", fRemote->GetListeningPort(), 5000);
  // The client's silence counts from its welcome, which the log line follows.
  ASSERT_TRUE(Wait([&] { return LogHas("Ember+ Provider: Connect from 127.0.0.1"); }));
  const std::string request = S101KeepAliveRequest();
  std::string received;
  // Reads what arrives until iDone holds or iSeconds went by (the
  // connection's thread waits on the socket, not on the clock).
  const auto pull = [&](double iSeconds, const std::function<bool()>& iDone) {
    return WaitForNetwork(
        [&] {
          if (raw.WaitForData(0)) received += raw.ReadAvailable();
          return iDone();
        },
        iSeconds);
  };
  // The timings themselves are proven on the provider alone; here the
  // remote's wiring: one request after the interval, the drop after the
  // read timeout, both logged and counted on the clock.
  fClock->Advance(10000);
  ASSERT_TRUE(pull(10, [&] { return received.size() >= request.size(); }));
  EXPECT_EQ(received, request);
  fClock->Advance(10001);
  ASSERT_TRUE(Wait([&] { return LogHas("Ember+ Provider: Read timeout from 127.0.0.1"); }));
  ASSERT_TRUE(Wait([&] { return fRemote->GetClientCount() == 0; }));
  EXPECT_EQ(received, request);
}

TEST_F(EmberPlusProviderRemoteTest, ATenThousandNodeTreeIsReadInUnderASecond) {
  // 100 nodes of 100 nodes, each holding one parameter: 10,100 nodes and 10,000 parameters.
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j)
      fEngine->DeclareParameterWithValue(
          EmberLogicParameter("Bank" + std::to_string(i) + "/Fader" + std::to_string(j) + "/Level", pvtInteger,
                              paReadWrite),
          i * 100 + j);
  fClock->RunUntilIdle();
  Start();
  // The best of up to three reads, each by a new client: a loaded machine
  // may hold one up.
  double best = 1e9;
  for (int round = 0; round < 3 && best >= 1.0; ++round) {
    TEmberClient client(fRemote->GetListeningPort());
    std::atomic<size_t> parameters{0};
    client.Consumer.fOnParameterReceived = [&](TGlowTreeParameter*, GlowFieldFlags, bool iIsNew) {
      if (iIsNew) ++parameters;
    };
    const auto start = std::chrono::steady_clock::now();
    client.Consumer.EnumerateRoot();
    // The whole tree, the six parameters of the fixture included.
    ASSERT_TRUE(WaitForNetwork([&] { return parameters.load() == 10006; }, 30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ figure ] 10,100 nodes and 10,006 parameters read over loopback in " << seconds << " s\n";
    EXPECT_EQ(client.Value("Bank99/Fader99/Level"), "9999");
    best = std::min(best, seconds);
  }
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  std::cout << "[ figure ] not held to the limit under a sanitizer\n";
#else
  EXPECT_LT(best, 1.0);
#endif
}
