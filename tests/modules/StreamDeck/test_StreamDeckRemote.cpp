/*
 * Drives a Stream Deck remote over WebSocket connections to this computer and checks the JSON
 * texts that pass in both directions. A logic engine stands behind the remote: its values go out
 * as state messages, and a set message becomes a request that a recording owner receives. The
 * owner passes just the on-air parameter back to the engine, so that is the one set that comes
 * back to the clients as a change. The engine must be provided before the remote is added, and the
 * remote switched off before the engine is withdrawn. Requests arrive with a delay, so tests wait
 * for them before comparing.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Instance/RemoteCommandFixture.h"
#include "Instance/services/LogicEngine.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/StreamDeck/StreamDeckRemote.h"
#include "support/CommandControlCharacters.h"

using namespace skarvel;
using namespace skarvel::test;
using skarvel::testnet::TTestSocket;

namespace {

using TStreamDeckTexts = std::vector<std::string>;

// Owns "State/On Air" (takes requests) and records every request it gets.
class TStreamDeckParameterOwner : public TUpdateObject {
  SKARVEL_CLASS(TStreamDeckParameterOwner, TUpdateObject)
public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault).ObserveLogicEngine(true); }
  using TUpdateObject::TUpdateObject;
  // Not owned. The fixture sets it before it adds the remote, and declares the engine ahead of the
  // owner so that the engine is destroyed later.
  ILogicEngine* Engine = nullptr;
  // Returns a copy made under the lock, so a test can compare the list while further requests come
  // in.
  TStreamDeckTexts Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }

protected:
  // The request is recorded in a block of its own, so the mutex is free again before the engine is
  // called and whatever the change sets off does not run under it.
  void DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fRequests.push_back(iInfo.ID + "=" + iInfo.Value.ToString());
    }
    // Requests for other parameters are recorded but change nothing, which lets a test tell a
    // request from its effect.
    if (iInfo.ID == "State/On Air") Engine->SetParameterValue(iInfo.ID, iInfo.Value.ToBoolean());
  }

private:
  std::mutex fMutex;
  TStreamDeckTexts fRequests;
};

TParameterInfo StreamDeckParameter(const std::string& iID, TParameterValueDefinition iDefinition) {
  return TParameterInfo::Create(iID, iID, "", iDefinition, paReadWrite);
}

class StreamDeckRemoteTest : public RemoteCommandTestBase {
protected:
  TOwnedObject<TLogicEngine> fEngine = CreateOwnedInstanceObject<TLogicEngine>(fInstance);
  std::shared_ptr<TStreamDeckParameterOwner> fOwner;
  std::shared_ptr<TStreamDeckRemote> fRemote;

  // The order matters: the engine is provided and its values are settled first, then the owner
  // gets its engine, and the remote comes last, when all it serves is in place.
  void SetUp() override {
    fInstance.Provide<ILogicEngine>(fEngine->Ref<ILogicEngine>());
    fEngine->DeclareParameterWithValue(StreamDeckParameter("State/On Air", TParameterValueDefinition::NewBoolean()),
                                       false);
    fEngine->DeclareParameterWithValue(StreamDeckParameter("Count", TParameterValueDefinition::NewInteger()), 42);
    fEngine->DeclareParameterWithValue(
        StreamDeckParameter("Level", TParameterValueDefinition::Create(pvtFloat)), 0.5);
    // This parameter and Execute are declared without a value, so they are missing from what a new
    // connection is sent: four messages for six parameters.
    fEngine->DeclareParameter(StreamDeckParameter("Unset", TParameterValueDefinition::NewInteger()));
    fEngine->DeclareParameterWithValue(StreamDeckParameter("Title", TParameterValueDefinition::NewString()),
                                       "A \"b\" \xc3\xbc");
    fEngine->DeclareParameter(StreamDeckParameter("Execute", TParameterValueDefinition::NewString()));
    fClock->RunUntilIdle();
    fOwner = CreateInstanceObject<TStreamDeckParameterOwner>(fInstance);
    fOwner->Engine = fEngine.get();
    fRemote = AddRemote<TStreamDeckRemote>({{"Port", "0"}});
    // Port 0 asks the system for a free port, so a nonzero result means the server is really
    // listening. Without it no test could connect.
    ASSERT_NE(fRemote->GetListeningPort(), 0);
  }
  void TearDown() override {
    // The remote stops serving before the base takes the fixture down, and the engine's service is
    // removed last.
    fRemote->SetActive(false);
    RemoteCommandTestBase::TearDown();
    fInstance.GetServices().RemoveService(ILogicEngine::IID);
  }

  // The 101 answer means that the upgrade to WebSocket was accepted. The state messages of the new
  // connection are still unread on return, so a test has to take those four before it looks for
  // anything else.
  std::unique_ptr<TTestSocket> Open(const std::string& iPath = "/ws") {
    auto socket = std::make_unique<TTestSocket>(fRemote->GetListeningPort());
    socket->Send(testnet::WSHandshakeRequest(iPath, fRemote->GetListeningPort()));
    EXPECT_EQ(socket->ReadResponse().Status, 101);
    return socket;
  }
  // Opcode 1 marks a text frame, the only kind expected here.
  static std::string Next(TTestSocket& ioSocket) {
    testnet::TServerFrame frame = testnet::ReadServerFrame(ioSocket);
    EXPECT_EQ(frame.Opcode, 1);
    return frame.Payload;
  }
  static TStreamDeckTexts Next(TTestSocket& ioSocket, size_t iCount) {
    TStreamDeckTexts texts;
    for (size_t i = 0; i < iCount; ++i) texts.push_back(Next(ioSocket));
    return texts;
  }
  static void Send(TTestSocket& ioSocket, const std::string& iText) { ioSocket.Send(testnet::ClientFrame(1, iText)); }
  // No frame within a short time.
  static bool Quiet(TTestSocket& ioSocket) {
    // Silence shows as the exception from the read. If a frame does arrive, it is used up, and a
    // later read will not see it.
    try {
      testnet::ReadServerFrame(ioSocket, 300);
      return false;
    } catch (const std::runtime_error&) {
      return true;
    }
  }
};

// The order is that in which the fixture declares the parameters, and it counts, because whole
// lists are compared.
const TStreamDeckTexts kStreamDeckWholeState = {
    R"({"msg":"state","p":"State/On Air","v":false})",
    R"({"msg":"state","p":"Count","v":42})",
    R"({"msg":"state","p":"Level","v":0.5})",
    R"({"msg":"state","p":"Title","v":"A \"b\" \u00FC"})",
};

}  // namespace

// The kind of the value has to survive: 2.0 keeps its decimal point and does not turn into an
// integer, 2 to the power of 40 is 1099511627776 and needs more than 32 bits, and a trigger,
// having no value, becomes null. Control characters are escaped in names as well as in texts.
TEST(StreamDeckMessages, StateMessagesCarryTheValueAsItsJSONKind) {
  EXPECT_EQ(StreamDeckStateMessage("Count", 7), R"({"msg":"state","p":"Count","v":7})");
  EXPECT_EQ(StreamDeckStateMessage("Big", int64_t{1} << 40), R"({"msg":"state","p":"Big","v":1099511627776})");
  EXPECT_EQ(StreamDeckStateMessage("F", 2.0), R"({"msg":"state","p":"F","v":2.0})");
  EXPECT_EQ(StreamDeckStateMessage("B", true), R"({"msg":"state","p":"B","v":true})");
  EXPECT_EQ(StreamDeckStateMessage("T", TParameterValue::Create(pvtTrigger)), R"({"msg":"state","p":"T","v":null})");
  EXPECT_EQ(StreamDeckStateMessage("a\tb", "\n"), R"({"msg":"state","p":"a\tb","v":"\n"})");
}

TEST_F(StreamDeckRemoteTest, ANewConnectionGetsEveryValueAtOnce) {
  auto socket = Open();
  EXPECT_EQ(Next(*socket, 4), kStreamDeckWholeState);
  // Four messages and then silence: the parameters without a value are not announced in any form.
  EXPECT_TRUE(Quiet(*socket));
  EXPECT_TRUE(LogHas("Elgato Stream Deck: Connect from 127.0.0.1"));
}

TEST_F(StreamDeckRemoteTest, ARequestIsAnsweredToTheAskerOnly) {
  auto asker = Open();
  auto other = Open();
  Next(*asker, 4);
  Next(*other, 4);
  Send(*asker, R"({"msg":"req","p":"Count"})");
  EXPECT_EQ(Next(*asker), R"({"msg":"state","p":"Count","v":42})");
  // An unknown name, a parameter without a value and a missing name all go unanswered, with no
  // error message sent back.
  for (const char* unknown : {R"({"msg":"req","p":"Nowhere"})", R"({"msg":"req","p":"Unset"})", R"({"msg":"req"})"})
    Send(*asker, unknown);
  EXPECT_TRUE(Quiet(*asker));
  EXPECT_TRUE(Quiet(*other));
}

TEST_F(StreamDeckRemoteTest, ASetReachesTheOwnerAndItsChangeGoesToEveryone) {
  auto first = Open();
  auto second = Open();
  Next(*first, 4);
  Next(*second, 4);
  Send(*first, R"({"msg":"set","p":"State/On Air","v":true})");
  // The request has to reach the owner first; running the clock then lets the owner's change
  // travel through the engine. The sender learns the new value the same way as the other client,
  // not from a direct reply.
  ASSERT_TRUE(WaitForNetwork([&] { return !fOwner->Requests().empty(); }, 10, fClock.get()));
  fClock->RunUntilIdle();
  EXPECT_EQ(Next(*first), R"({"msg":"state","p":"State/On Air","v":true})");
  EXPECT_EQ(Next(*second), R"({"msg":"state","p":"State/On Air","v":true})");
  // Numbers arrive as floats, texts as texts; the owner ignores what is not its own.
  Send(*first, R"({"msg":"set","p":"Count","v":3})");
  Send(*first, R"({"msg":"set","p":"Title","v":"x"})");
  // The on-air request is still in the list, so the two new ones make three.
  ASSERT_TRUE(WaitForNetwork([&] { return fOwner->Requests().size() >= 3; }, 10, fClock.get()));
  EXPECT_EQ(fOwner->Requests(), (TStreamDeckTexts{"State/On Air=true", "Count=3", "Title=x"}));
  // The owner left Count and Title alone, so nothing changed and nothing may be sent.
  EXPECT_TRUE(Quiet(*first));
}

TEST_F(StreamDeckRemoteTest, WhatIsNoMessageIsIgnoredAndTheConnectionStays) {
  auto socket = Open();
  Next(*socket, 4);
  for (const char* text : {"not json", "[1,2]", R"({"msg":"set","p":"Count","v":[1]})", R"({"msg":"set","v":1})",
                           R"({"msg":"set","p":"Count"})", R"({"msg":"hello","p":"Count"})", R"("req")"})
    Send(*socket, text);
  // This valid request closes the series. Its answer must be the next frame, which shows both that
  // the connection survived and that none of the texts before it drew a reply.
  Send(*socket, R"({"msg":"req","p":"Level"})");
  EXPECT_EQ(Next(*socket), R"({"msg":"state","p":"Level","v":0.5})");
  fClock->RunUntilIdle();
  EXPECT_EQ(fOwner->Requests(), TStreamDeckTexts{});
  EXPECT_TRUE(LogHas("Invalid data type"));
}

// Execute carries command text, so a set on it is filtered before it becomes a request. Only the
// last of the four sets is expected at the owner; the refused ones leave no trace there.
TEST_F(StreamDeckRemoteTest, CommandsThroughExecutePassTheNetworkFilter) {
  auto socket = Open();
  Next(*socket, 4);
  Send(*socket, R"({"msg":"set","p":"Execute","v":"PLAYER 1-1 START;RUNSCRIPT x.sks"})");
  Send(*socket, R"({"msg":"set","p":"Execute","v":"BUGREPORT"})");
  // The matrix mixer's commands read and write files.
  Send(*socket, R"({"msg":"set","p":"Execute","v":"MATRIXMIXER SAVE /tmp/x.txt"})");
  Send(*socket, R"({"msg":"set","p":"Execute","v":"PLAYER 1-2 START"})");
  // The answer to this request shows that the remote has read past the sets sent before it on the
  // same connection.
  Send(*socket, R"({"msg":"req","p":"Count"})");
  Next(*socket);
  ASSERT_TRUE(WaitForNetwork([&] { return !fOwner->Requests().empty(); }, 10, fClock.get()));
  // The condition is never true, so this just lets time pass. A refused command that slipped
  // through late would then be in the list.
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  // A line with a refused command is refused whole, its harmless part too.
  EXPECT_EQ(fOwner->Requests(), TStreamDeckTexts{"Execute=PLAYER 1-2 START"});
}

// The filter reads the text as the router will: a restricted command is
// refused wherever the router would read it, whatever control character
// stands between its verb and argument or before the verb.
TEST_F(StreamDeckRemoteTest, ExecuteRefusesARestrictedCommandWhateverControlCharacterItHolds) {
  // Both verbs are tried with each control character, once in a text of its own and once in a
  // sequence with a harmless command. The second verb is in lower case, so the filter must not
  // depend on capitals.
  auto socket = Open();
  Next(*socket, 4);
  TStreamDeckTexts expected;
  for (const test::TCommandControlCharacter& character : test::CommandControlCharacters())
    for (const auto& [verb, argument] : {std::pair<std::string, std::string>{"RUNSCRIPT", "x.sks"},
                                         std::pair<std::string, std::string>{"runactionlist", "x.ska"}})
      for (const test::TControlledCommand& command :
           test::ControlledCommands(character, verb, argument, "PLAYER 1-1 START"))
        for (const std::string& text : {command.Text, command.Sequence}) {
          // A raw control character is not allowed inside a JSON string, so the text is escaped
          // for sending. The owner must get it back unescaped, which is the form added to the
          // expected list.
          Send(*socket, R"({"msg":"set","p":"Execute","v":")" + test::JSONEscapedCommand(text) + R"("})");
          // Texts not marked as refused must arrive unchanged and in the order sent, so the filter
          // may not simply turn away everything with a control character in it.
          if (!command.Refused) expected.push_back("Execute=" + text);
        }
  Send(*socket, R"({"msg":"set","p":"Execute","v":"PLAYER 1-2 START"})");
  expected.push_back("Execute=PLAYER 1-2 START");
  Send(*socket, R"({"msg":"req","p":"Count"})");
  Next(*socket);
  // Waiting for the full count alone would miss a surplus request, so more time passes before the
  // lists are compared exactly.
  ASSERT_TRUE(WaitForNetwork([&] { return fOwner->Requests().size() >= expected.size(); }, 10, fClock.get()));
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  EXPECT_EQ(fOwner->Requests(), expected);
}

// A correct handshake on another path must not get the 101 that Open relies on.
TEST_F(StreamDeckRemoteTest, OnlyTheEndpointIsUpgraded) {
  TTestSocket socket(fRemote->GetListeningPort());
  socket.Send(testnet::WSHandshakeRequest("/other", fRemote->GetListeningPort()));
  EXPECT_NE(socket.ReadResponse().Status, 101);
}

TEST_F(StreamDeckRemoteTest, OtherComputersNeedAllowNetworkAndAPassword) {
  // Without a password the remote does not open up.
  EXPECT_THROW(fRemote->SetConfig(Settings({{"Port", "0"}, {"AllowNetwork", "on"}})), EMessage);
  // The refused settings also stop the running server: it listened before the call and has no port
  // afterwards.
  fClock->RunUntilIdle();
  EXPECT_EQ(fRemote->GetListeningPort(), 0);
  auto bad = CreateInstanceObject<TStreamDeckRemote>(fInstance);
  // Here SetConfig takes the bad port without complaint, and the failure shows only on switching
  // on, as a remote that stays inactive and a line in the log.
  bad->SetConfig(Settings({{"Port", "70000"}}));
  bad->SetActive(true);
  EXPECT_FALSE(bad->GetActive());
  EXPECT_EQ(bad->GetListeningPort(), 0);
  EXPECT_TRUE(LogHas("Range check error: Port 70000"));
  // With one it listens on every address; this computer needs no password.
  fRemote->SetConfig(Settings({{"Port", "0"}, {"AllowNetwork", "on"}, {"Password", "pw"}}));
  fClock->RunUntilIdle();
  // The remote listens again with the new settings and needs no SetActive, although the earlier
  // attempt had closed its port.
  ASSERT_NE(fRemote->GetListeningPort(), 0);
  // Open sends no password, and a connection from this computer is upgraded all the same.
  auto socket = Open();
  EXPECT_EQ(Next(*socket, 4), kStreamDeckWholeState);
}
