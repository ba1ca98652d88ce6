/*
 * Runs an Ember+ consumer against a provider in one process and checks the tree, the events and
 * the bytes that pass between them. The fixture's callbacks put outgoing blocks into two queues,
 * and a test calls Pump to carry them across until both are empty. Handlers also turn what arrives
 * into short text lines, so a test can compare the exact events. Some tests skip the provider and
 * hand the consumer messages they build themselves. Time comes from a virtual clock that the test
 * moves, so timeouts need no waiting.
 */
#include <gtest/gtest.h>

#include <deque>

#include "Classes/core/Clock.h"
#include "lib/emberplus/EmberPlusConsumer.h"
#include "lib/emberplus/EmberPlusProvider.h"
#include "lib/emberplus/EmberTestBytes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// A consumer and a provider joined in memory: what one sends is queued and
// handed to the other by Pump, so no call re-enters the sender.
class EmberPeersTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TEmberPlusProvider fProvider;
  TEmberPlusConsumer fConsumer;
  std::deque<std::string> fToProvider;
  std::deque<std::string> fToConsumer;
  // Filled by both sides in the order things happen, so tests clear it before the step they want
  // to look at.
  std::vector<std::string> fEvents;
  std::vector<TGlowTreeValue> fValuesFromClients;
  // Pump empties the queues but leaves this list alone, so tests can count what the consumer has
  // sent so far.
  std::vector<std::string> fSentByConsumer;  // every block, in order
  // The address of this member identifies the client to the provider; its value is not used.
  int fHandle = 1;

  void SetUp() override {
    SetClock(fClock);
    // The handle is ignored because the fixture has one client. A test that adds another must
    // replace this callback, or the consumer would also get the blocks meant for the other client.
    fProvider.fOnClientSendBytes = [this](void*, const std::string& iData) { fToConsumer.push_back(iData); };
    fProvider.fOnParameterValueReceived = [this](TGlowTreeParameter* iParameter, const TGlowTreeValue& iValue) {
      fValuesFromClients.push_back(iValue);
      fEvents.push_back("provider got " + iParameter->fIdentifierPath + "=" + iValue.ToString());
    };
    fConsumer.fOnSendBytes = [this](const std::string& iData) {
      fSentByConsumer.push_back(iData);
      fToProvider.push_back(iData);
    };
    fConsumer.fOnParameterReceived = [this](TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew) {
      // The suffix tells a report that carried the value field from one that changed something
      // else and merely shows the stored value.
      fEvents.push_back(std::string(iIsNew ? "new " : "changed ") + iParameter->fIdentifierPath + "=" +
                        iParameter->fValue.ToString() + ((iFields & GlowFieldFlag_Value) ? " (value)" : ""));
    };
    fConsumer.fOnNodeReceived = [this](TGlowTreeNode* iNode, GlowFieldFlags, bool iIsNew) {
      fEvents.push_back(std::string(iIsNew ? "new node " : "changed node ") + iNode->fIdentifierPath);
    };
    fProvider.AddClient(&fHandle);
  }
  // The clock is set through a free function and not held by the fixture alone, so it is taken
  // back before the next test.
  void TearDown() override { SetClock(nullptr); }

  void Pump() {
    // Each round moves at most one block in each direction. The bound ends an exchange in which
    // the two sides keep answering each other; blocks still queued then stay there.
    for (int guard = 0; guard < 100000 && (!fToProvider.empty() || !fToConsumer.empty()); ++guard) {
      if (!fToProvider.empty()) {
        // Copied and removed before the call, since a reference to the front would not survive
        // pop_front and the receiver may queue new blocks while it runs.
        const std::string bytes = fToProvider.front();
        fToProvider.pop_front();
        fProvider.ClientDataReceived(&fHandle, bytes);
      }
      if (!fToConsumer.empty()) {
        const std::string bytes = fToConsumer.front();
        fToConsumer.pop_front();
        fConsumer.DataReceived(bytes);
      }
    }
  }
  // Builds the tree the tests share. The top-level nodes are numbered in the order they first
  // appear here: State is 0, Mixer 1 and Empty 2, and tests that enumerate by number rely on that.
  // Each parameter is declared before its value is set, because setting an unknown path throws.
  void DeclareStation() {
    fProvider.DeclareParameterWithType("State/On Air", "On air", GlowParameterType_Boolean, GlowAccess_ReadWrite);
    fProvider.SetParameterValue("State/On Air", TGlowTreeValue::NewBoolean(false), false);
    fProvider.DeclareParameterWithType("State/Automation", "", GlowParameterType_Boolean, GlowAccess_Read);
    fProvider.SetParameterValue("State/Automation", TGlowTreeValue::NewBoolean(true), false);
    fProvider.DeclareParameterWithType("Mixer/Gain", "", GlowParameterType_Integer, GlowAccess_ReadWrite);
    fProvider.SetParameterValue("Mixer/Gain", TGlowTreeValue::NewInteger(-10), false);
    fProvider.DeclareParameterWithType("Mixer/Level", "", GlowParameterType_Real, GlowAccess_ReadWrite);
    fProvider.SetParameterValue("Mixer/Level", TGlowTreeValue::NewReal(0.5), false);
    fProvider.DeclareParameterWithType("Mixer/Label", "", GlowParameterType_String, GlowAccess_ReadWrite);
    fProvider.SetParameterValue("Mixer/Label", TGlowTreeValue::NewString("K\xC3\xB6ln"), false);
    fProvider.LockTree().FindOrCreateNode("Empty");
    fProvider.UnlockTree();
  }
};

}  // namespace

TEST_F(EmberPeersTest, TheConsumerReadsTheWholeTreeAndFollowsChanges) {
  DeclareStation();
  // One request is enough for the whole tree: with the default settings the consumer asks for the
  // content of each node it learns of, and Pump runs until no question or answer is left.
  fConsumer.EnumerateRoot();
  Pump();
  {
    TGlowTree& tree = fConsumer.LockTree();
    TGlowTreeElement* element = nullptr;
    ASSERT_TRUE(tree.TryFindElementByIdentifierPath("Mixer/Label", element));
    EXPECT_EQ(dynamic_cast<TGlowTreeParameter*>(element)->fValue.StringValue, "K\xC3\xB6ln");
    ASSERT_TRUE(tree.TryFindElementByIdentifierPath("Mixer/Level", element));
    // 0.5 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ(dynamic_cast<TGlowTreeParameter*>(element)->fValue.RealValue, 0.5);
    ASSERT_TRUE(tree.TryFindElementByIdentifierPath("State/On Air", element));
    auto* onAir = dynamic_cast<TGlowTreeParameter*>(element);
    EXPECT_EQ(onAir->fDescription, "On air");
    EXPECT_EQ(onAir->fAccess, GlowAccess_ReadWrite);
    EXPECT_TRUE(tree.TryFindElementByIdentifierPath("Empty", element));
    fConsumer.UnlockTree();
  }
  // Initial values come as new parameters.
  EXPECT_NE(std::find(fEvents.begin(), fEvents.end(), "new State/On Air=false (value)"), fEvents.end());
  fEvents.clear();
  // The provider pushes later changes to a client that read the node.
  fProvider.SetParameterValue("State/On Air", TGlowTreeValue::NewBoolean(true), false);
  Pump();
  // Comparing the whole list also proves that the change was reported once and that nothing else
  // was.
  EXPECT_EQ(fEvents, std::vector<std::string>{"changed State/On Air=true (value)"});
  // Values sent by the consumer are converted to the parameter's type and reach the provider's owner.
  fEvents.clear();
  const struct {
    const char* Path;
    TGlowTreeValue Value;
    const char* Expected;
  } sends[] = {
      {"Mixer/Gain", TGlowTreeValue("-3"), "provider got Mixer/Gain=-3"},
      {"State/On Air", TGlowTreeValue(1), "provider got State/On Air=true"},
      {"Mixer/Level", TGlowTreeValue("0.25"), "provider got Mixer/Level=0.25"},
      {"Mixer/Label", TGlowTreeValue("Z\xC3\xBCrich"), "provider got Mixer/Label=Z\xC3\xBCrich"},
  };
  for (const auto& s : sends) {
    fConsumer.SendParameterValueByIdentifierPath(s.Path, s.Value);
    Pump();
    ASSERT_FALSE(fEvents.empty()) << s.Path;
    // The expected texts all differ, so an entry left from an earlier round cannot pass. As the
    // last event must be the provider's, it also shows that the consumer reports no change after
    // it.
    EXPECT_EQ(fEvents.back(), s.Expected);
  }
  const struct {
    const char* Path;
    TGlowTreeValue Value;
    const char* Error;
  } refused[] = {
      {"Mixer/Nothing", TGlowTreeValue(1), "Unknown identifier path: Mixer/Nothing"},
      {"Mixer", TGlowTreeValue(1), "Not a parameter: Mixer"},
      {"/Mixer/Gain", TGlowTreeValue(1), "Unknown identifier path: /Mixer/Gain"},
      {"Mixer/Gain", TGlowTreeValue("loud"), "'loud' is not a valid integer value"},
  };
  for (const auto& r : refused) {
    // A refused value must throw in the caller before anything is queued: the count of sent blocks
    // stays the same. The cases cover a missing path, a node in place of a parameter, a leading
    // slash, which is not skipped, and text that does not convert to the parameter's type.
    const size_t before = fSentByConsumer.size();
    try {
      fConsumer.SendParameterValueByIdentifierPath(r.Path, r.Value);
      ADD_FAILURE() << r.Path;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), r.Error);
    }
    EXPECT_EQ(fSentByConsumer.size(), before) << "nothing is sent for " << r.Path;
  }
}

TEST_F(EmberPeersTest, DirectoryAnswersFollowWhatWasAsked) {
  DeclareStation();
  TEmberPlusConsumer other;
  // A second client that never reads State gets no push.
  int otherHandle = 2;
  std::vector<std::string> toOther;
  fProvider.AddClient(&otherHandle);
  // Replaces the fixture's callback to sort the blocks by client; only the first client's blocks
  // go on to the consumer through Pump.
  fProvider.fOnClientSendBytes = [&](void* iHandle, const std::string& iData) {
    if (iHandle == &otherHandle)
      toOther.push_back(iData);
    else
      fToConsumer.push_back(iData);
  };
  // Without automatic enumeration the consumer stops after the root's answer, so each further
  // level has to be asked for by path.
  fConsumer.fDefaultEnumerateNode = false;
  fConsumer.EnumerateRoot();
  Pump();
  {
    TGlowTree& tree = fConsumer.LockTree();
    EXPECT_EQ(tree.Root().ChildCount(), 3u);  // one package per top-level node, nothing below
    TGlowTreeElement* element = nullptr;
    EXPECT_FALSE(tree.TryFindElementByIdentifierPath("State/On Air", element));
    fConsumer.UnlockTree();
  }
  // The empty node answers with itself and no fields: the consumer learns nothing new.
  fEvents.clear();
  fConsumer.EnumeratePath({2});
  Pump();
  EXPECT_EQ(fEvents, std::vector<std::string>{"changed node Empty"});
  // Reads State but not Mixer. Of the two changes below, only the one under State is therefore
  // pushed, and the new gain of 4 produces no event.
  fConsumer.EnumeratePath({0});
  Pump();
  fEvents.clear();
  fProvider.SetParameterValue("State/On Air", TGlowTreeValue::NewBoolean(true), false);
  fProvider.SetParameterValue("Mixer/Gain", TGlowTreeValue::NewInteger(4), false);
  Pump();
  EXPECT_EQ(fEvents, std::vector<std::string>{"changed State/On Air=true (value)"});
  EXPECT_TRUE(toOther.empty());
  EXPECT_EQ(fProvider.ClientCount(), 2u);
  fProvider.RemoveClient(&otherHandle);
  // A removed handle is unknown again, and data for it throws instead of adding the client anew.
  EXPECT_THROW(fProvider.ClientDataReceived(&otherHandle, "x"), Exception);
  EXPECT_THROW(fProvider.SetParameterValue("State/Nothing", TGlowTreeValue(1), false), Exception);
  EXPECT_THROW(fProvider.SetParameterValue("State", TGlowTreeValue(1), false), Exception);
}

TEST_F(EmberPeersTest, KeepAlivesAndTheReadTimeoutRunOnTheClock) {
  int timeouts = 0;
  fConsumer.fKeepaliveInterval = 10;
  fConsumer.fOnReadTimeout = [&] { ++timeouts; };
  const std::string request = S101KeepAliveRequest();
  auto requestsSent = [&] {
    return std::count(fSentByConsumer.begin(), fSentByConsumer.end(), request);
  };
  // Data received now starts the silence that the steps below measure, at a known time on the
  // virtual clock.
  fConsumer.DataReceived(S101KeepAliveResponse());
  const struct {
    int64_t AdvanceTo;  // ms since the last data
    long Requests;
    int Timeouts;
  } steps[] = {
      {9999, 0, 0}, {10000, 1, 0}, {12000, 1, 0}, {15000, 1, 0}, {15001, 1, 1}, {30000, 1, 1},
  };
  int64_t now = 0;
  for (const auto& s : steps) {
    // Steps hold absolute times, so the clock moves by the difference: 9999, then 1, then 2000 and
    // so on.
    fClock->Advance(s.AdvanceTo - now);
    now = s.AdvanceTo;
    fConsumer.NoDataReceived();
    EXPECT_EQ(requestsSent(), s.Requests) << s.AdvanceTo;
    EXPECT_EQ(timeouts, s.Timeouts) << s.AdvanceTo;
  }
  // Data re-arms both; a request from the device is answered at once, even with one of ours pending.
  fConsumer.DataReceived(S101KeepAliveResponse());
  // Ten seconds after the new data a second request is due, which brings the total to 2.
  fClock->Advance(10000);
  fConsumer.NoDataReceived();
  EXPECT_EQ(requestsSent(), 2);
  fConsumer.DataReceived(request);
  EXPECT_EQ(fSentByConsumer.back(), S101KeepAliveResponse());
  // The provider's side: a request after the interval, the timeout after the read timeout.
  std::vector<void*> timedOut;
  fProvider.fOnClientTimeout = [&](void* iHandle) { timedOut.push_back(iHandle); };
  fProvider.fKeepaliveInterval = 10;
  fProvider.fReadTimeout = 20;
  fProvider.ClientDataReceived(&fHandle, S101KeepAliveResponse());
  // Drops whatever was queued earlier, so that the comparison below sees only the keep-alive
  // request.
  fToConsumer.clear();
  fClock->Advance(10000);
  fProvider.ClientNoDataReceived(&fHandle);
  // The second call at the same moment must not send another request.
  fProvider.ClientNoDataReceived(&fHandle);
  EXPECT_EQ(fToConsumer, std::deque<std::string>{request});
  // Now exactly 20 seconds have passed without data, which is not yet a timeout; one millisecond
  // more is, and the repeated call after it does not report the client again.
  fClock->Advance(10000);
  fProvider.ClientNoDataReceived(&fHandle);
  EXPECT_TRUE(timedOut.empty());
  fClock->Advance(1);
  fProvider.ClientNoDataReceived(&fHandle);
  fProvider.ClientNoDataReceived(&fHandle);
  EXPECT_EQ(timedOut, std::vector<void*>{&fHandle});
}

TEST_F(EmberPeersTest, NodesAreEnumeratedOnceAndOnlyWhenWanted) {
  DeclareStation();
  fConsumer.fOnEnumerateNode = [](TGlowTreeNode* iNode, bool& ioEnumerate) {
    // The flag is passed by reference and arrives set, as State is enumerated without being
    // touched here. Clearing it for Mixer leaves the node known but its content unread.
    if (iNode->fIdentifier == "Mixer") ioEnumerate = false;
  };
  fConsumer.EnumerateRoot();
  Pump();
  TGlowTreeElement* element = nullptr;
  {
    TGlowTree& tree = fConsumer.LockTree();
    EXPECT_TRUE(tree.TryFindElementByIdentifierPath("State/On Air", element));
    EXPECT_FALSE(tree.TryFindElementByIdentifierPath("Mixer/Gain", element));
    fConsumer.UnlockTree();
  }
  // The root answered again: nodes come as known, and nothing is asked again.
  const size_t sent = fSentByConsumer.size();
  fEvents.clear();
  fConsumer.EnumerateRoot();
  Pump();
  // The one extra block is the root request itself; State and the other known nodes trigger no
  // request of their own.
  EXPECT_EQ(fSentByConsumer.size(), sent + 1);
  EXPECT_EQ(std::count(fEvents.begin(), fEvents.end(), "changed node State"), 1);
  // A report for a path whose parent is unknown changes nothing.
  fEvents.clear();
  SGlowParameter stray;
  stray.Identifier = "x";
  stray.Value = TGlowTreeValue::NewInteger(1);
  TGlowOutput output;
  // The path {7, 7} needs a node 7, which the consumer has never been told about, so there is no
  // place to attach the parameter.
  output.WriteQualifiedParameter({7, 7}, stray, GlowFieldFlag_Identifier | GlowFieldFlag_Value);
  fConsumer.DataReceived(output.Finish());
  EXPECT_TRUE(fEvents.empty());
  fConsumer.ClearTree();
  EXPECT_EQ(fConsumer.LockTree().Root().ChildCount(), 0u);
  // LockTree was called inside the expectation above, and each lock needs its own unlock.
  fConsumer.UnlockTree();
}

TEST_F(EmberPeersTest, AFailingHandlerIsReportedAndTheOtherElementsAreRead) {
  std::vector<std::string> failures;
  fConsumer.fOnDataReceivedException = [&](const std::string& iHandler, const std::exception& iError) {
    failures.push_back(iHandler + ": " + iError.what());
  };
  std::vector<std::string> seen;
  fConsumer.fOnParameterReceived = [&](TGlowTreeParameter* iParameter, GlowFieldFlags, bool) {
    seen.push_back(iParameter->fIdentifier);
    // Thrown in the middle of a message, so that the test can see whether the element after it is
    // still handled.
    if (iParameter->fIdentifier == "b") throw Exception("handler failed");
  };
  TGlowOutput output;
  for (const char* name : {"a", "b", "c"}) {
    SGlowParameter p;
    p.Identifier = name;
    p.Value = TGlowTreeValue::NewInteger(1);
    // The character code serves as the element's number: a, b and c become 97, 98 and 99, and all
    // three travel in one message.
    output.WriteQualifiedParameter({static_cast<uint32_t>(name[0])}, p, GlowFieldFlag_Identifier | GlowFieldFlag_Value);
  }
  fConsumer.DataReceived(output.Finish());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(failures, std::vector<std::string>{"OnGlowParameter: handler failed"});
  // Without the event, the exception leaves DataReceived.
  fConsumer.fOnDataReceivedException = nullptr;
  TGlowOutput again;
  SGlowParameter b;
  b.Value = TGlowTreeValue::NewInteger(2);
  // Carries no identifier. The handler still throws because the element with number 98 kept the
  // name "b" from the first message, although its handler failed then.
  again.WriteQualifiedParameter({'b'}, b, GlowFieldFlag_Value);
  EXPECT_THROW(fConsumer.DataReceived(again.Finish()), Exception);
  // An empty block is rejected with a range error and not taken as silence; that is what
  // NoDataReceived is for.
  EXPECT_THROW(fConsumer.DataReceived(""), ERangeError);
}

TEST_F(EmberPeersTest, UnreadableMessagesAreReportedAndTheStreamGoesOn) {
  std::vector<std::string> errors;
  fConsumer.fOnProtocolError = [&](const std::string& iText) { errors.push_back(iText); };
  DeclareStation();
  // A message whose length runs past its end, then a good directory answer.
  fConsumer.DataReceived(S101EmberFrames(EmberHex("60 05 6B 09 A0")));
  fConsumer.EnumerateRoot();
  Pump();
  // Must stop the test on a mismatch, since the next line reads the first entry.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unreadable Ember message dropped: BER length 5 runs past the end (3 bytes left)");
  TGlowTreeElement* element = nullptr;
  // The same consumer that met the bad message has read the tree afterwards, so the error did not
  // stop the stream.
  EXPECT_TRUE(fConsumer.LockTree().TryFindElementByIdentifierPath("State/On Air", element));
  fConsumer.UnlockTree();
}

TEST_F(EmberPeersTest, AConnectionReportKeepsTheMatrixSize) {
  std::vector<std::string> reports;
  fConsumer.fOnMatrixConnectionChanged = [&](TGlowTreeMatrix* iMatrix, int32_t iTarget) {
    reports.push_back(iMatrix->fIdentifier + " " + std::to_string(iTarget));
  };
  // Keeps the consumer from asking for the matrix content, which the last check relies on.
  fConsumer.fDefaultEnumerateMatrix = false;
  SGlowMatrix matrix;
  matrix.Identifier = "router";
  matrix.TargetCount = 4;
  matrix.SourceCount = 8;
  SGlowConnection connection;
  connection.Target = 2;
  // Target 2 and source 5 lie within the declared 4 targets and 8 sources.
  connection.Sources = {5};
  const struct {
    GlowFieldFlags Fields;
    std::vector<SGlowConnection> Connections;
  } reportsSent[] = {{GlowFieldFlag_Identifier, {}}, {0, {connection}}, {GlowFieldFlag_Description, {connection}}};
  for (const auto& r : reportsSent) {
    TGlowOutput output;
    // After the first report, the description alone, as an update of one field.
    output.WriteQualifiedMatrix({3}, matrix, r.Fields, r.Connections);
    matrix.Present = 1u << 1;
    fConsumer.DataReceived(output.Finish());
  }
  TGlowTree& tree = fConsumer.LockTree();
  TGlowTreeElement* element = nullptr;
  ASSERT_TRUE(tree.TryFindElementByIdentifierPath("router", element));
  auto* m = dynamic_cast<TGlowTreeMatrix*>(element);
  EXPECT_EQ(m->fTargetCount, 4);
  EXPECT_EQ(m->fSourceCount, 8);
  // The connection arrived twice, yet source 5 is stored once: a report does not add to the
  // sources already held.
  EXPECT_EQ(m->fConnections[2], std::vector<int32_t>{5});
  fConsumer.UnlockTree();
  // Two entries for three reports, since the first had no connection. The name in them comes from
  // the stored matrix, as the later reports do not carry it.
  EXPECT_EQ(reports, (std::vector<std::string>{"router 2", "router 2"}));
  // Nothing was asked of a matrix that is not to be enumerated.
  EXPECT_TRUE(fSentByConsumer.empty());
}
