/*
 * Tests the logic engine and the observe adapter on a virtual clock. Each test declares,
 * publishes, requests or broadcasts something, lets the clock run until idle, and then reads what
 * a recording message queue received, often with the values the engine holds. Reading before the
 * clock has run idle could miss messages still on their way. In the engine tests a published value
 * changes the stored one, while a request is only passed on and takes effect when an owning object
 * publishes it in turn.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/TestInstance.h"
#include "Instance/services/LogicEngine.h"
#include "Instance/services/ObserveAdapter.h"

using namespace skarvel;

namespace {

// A copy of what the tests check in a message. Text stays empty when neither extractor accepts the
// message.
struct TReceived {
  TMessageType Type;
  TObjectID Sender;
  std::string Text;    // "ID=value" or the declared ID
  std::string Thread;  // the thread that posted the message
};

// Records what reaches a queue, on the thread that posts it.
class TRecorder {
public:
  explicit TRecorder(IInstanceData& iInstance) : fDispatcher(iInstance.GetMessageDispatcher()) {
    // The callback captures this and writes to fMutex and fReceived. It is registered in the
    // constructor body, when both members already exist, and must be gone before they are
    // destroyed.
    fHandle = fDispatcher.CreateQueue(
        [this](const TMessageRec& iMessage) {
          TReceived r{iMessage.MessageType, iMessage.Sender, "", CurrentThreadName()};
          TSetLogicParameterInfo info;
          TParameterInfo declared;
          // The value extractor is tried first, so a published or requested value gives "State/On
          // Air=true", while a declaration falls through to the second one and gives just
          // "State/On Air".
          if (ExtractSetLogicParameterInfo(iMessage, info)) r.Text = info.ID + "=" + info.Value.ToString();
          else if (ExtractParameterInfo(iMessage, declared)) r.Text = declared.ID;
          // Taken only for the append: messages can be posted on another thread than the one that
          // reads the list.
          std::lock_guard<std::mutex> guard(fMutex);
          fReceived.push_back(r);
        },
        false);
  }
  // Ends the callback while the members it writes to still exist, since members are destroyed only
  // after this body.
  ~TRecorder() { fDispatcher.DeleteQueue(fHandle); }
  TMessageHandle Handle() const { return fHandle; }
  // Returns a copy in order of arrival, so the caller can go through it without holding the lock.
  std::vector<TReceived> Received(TMessageType iType) {
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<TReceived> result;
    for (const auto& r : fReceived)
      if (r.Type == iType) result.push_back(r);
    return result;
  }
  // Takes no lock itself, because Received does: fMutex is not recursive, and locking it here as
  // well would deadlock.
  std::vector<std::string> Texts(TMessageType iType) {
    std::vector<std::string> result;
    for (const auto& r : Received(iType)) result.push_back(r.Text);
    return result;
  }

private:
  IMessageDispatcher& fDispatcher;
  TMessageHandle fHandle = 0;
  std::mutex fMutex;
  std::vector<TReceived> fReceived;
};

// Owns "State/On Air" (acts on requests) and "State/PFL" (read-only: ignores them).
class TParameterOwner : public TUpdateObject {
  SKARVEL_CLASS(TParameterOwner, TUpdateObject)
public:
  // This configuration is what makes the object an observer of the engine; no test calls
  // AddObserver for it. The instance must therefore be able to hand out the engine before such an
  // object is created.
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault).ObserveLogicEngine(true); }
  using TUpdateObject::TUpdateObject;

  // Not owned, and used without a null check when a request for "State/On Air" arrives, so a test
  // must set it before the first request is delivered.
  ILogicEngine* Engine = nullptr;
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }

protected:
  // Notes every request before deciding on it, so ignored ones can be checked too. The inner block
  // releases the lock before the engine is called, which keeps fMutex from being held across a
  // call into other code.
  void DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fRequests.push_back(iInfo.ID + "=" + iInfo.Value.ToString());
    }
    // ToBoolean turns a request that came as the text "true" into a Boolean, so the published
    // value has the declared type. Requests for other IDs end here without effect.
    if (iInfo.ID == "State/On Air") Engine->SetParameterValue(iInfo.ID, iInfo.Value.ToBoolean());
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fRequests;
};

// The ID serves as the caption as well, which lets a test see whether a refused second declaration
// with another caption has replaced the first.
TParameterInfo BooleanParameter(const std::string& iID, TParameterAccess iAccess = paReadWrite) {
  return TParameterInfo::Create(iID, iID, "", TParameterValueDefinition::NewBoolean(), iAccess);
}

class LogicEngineTest : public ::testing::Test {
protected:
  // The order of these members matters. The clock scope is in place before the instance and the
  // engine are built, and destruction runs backwards: the recorder deletes its queue while the
  // instance's dispatcher still exists, and the engine goes before the instance.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  // Hands out the engine, so objects can observe it by class configuration.
  test::TTestInstance fInstance;
  TOwnedObject<TLogicEngine> fEngine = CreateOwnedInstanceObject<TLogicEngine>(fInstance);
  TRecorder fRecorder{fInstance};

  void SetUp() override {
    // The instance gets a reference that owns nothing; fEngine stays the owner.
    fInstance.Provide<ILogicEngine>(fEngine->Ref<ILogicEngine>());
    // Done before any test declares a parameter, so the recorder sees the first announcement too.
    fEngine->AddObserver(fRecorder.Handle());
  }
  // Runs before the members are destroyed. The engine dies before the instance, which would
  // otherwise be left with a reference to a dead object.
  void TearDown() override { fInstance.GetServices().RemoveService(ILogicEngine::IID); }

  bool ValueOf(const std::string& iID, TParameterValue& oValue) { return fEngine->TryGetParameterValue(iID, oValue); }
};

}  // namespace

TEST_F(LogicEngineTest, InterfaceUsersDoNotKeepItAlive) {
  // The instance frees the engine; references handed out own nothing.
  EXPECT_FALSE(fEngine->IsRefCounted());
  // A shared_ptr can point to an object and still count 0 owners, as when it is made by aliasing
  // an empty one. An owning pointer would count at least 1 here, so the two checks below together
  // prove that the reference is usable but keeps nothing alive.
  ILogicEnginePtr engine = std::dynamic_pointer_cast<ILogicEngine>(fInstance.GetLogicEngine());
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine.use_count(), 0);
}

TEST_F(LogicEngineTest, DeclarationsAreListedInOrderAndAnnounced) {
  const TParameterInfo execute = TParameterInfo::Create("Execute", "Execute command", "Runs a command",
                                                        TParameterValueDefinition::NewBoolean(), paWrite);
  const TParameterInfo onAir = BooleanParameter("State/On Air");
  const TParameterInfo listeners = TParameterInfo::Create("Encoder/Listeners", "Total Listeners", "",
                                                          TParameterValueDefinition::NewInteger(), paRead);
  // The declarations run State, Execute, Encoder, which is neither the order in which the infos
  // were built nor alphabetical order. A list sorted by ID would fail the checks below.
  fEngine->DeclareParameterWithValue(onAir, false);
  fEngine->DeclareParameter(execute);
  fEngine->DeclareParameterWithValue(listeners, 0);
  fClock->RunUntilIdle();

  const auto parameters = fEngine->GetParameters();
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].ID, "State/On Air");
  EXPECT_EQ(parameters[1].ID, "Execute");
  EXPECT_EQ(parameters[1].Caption, "Execute command");
  EXPECT_EQ(parameters[1].Description, "Runs a command");
  EXPECT_EQ(parameters[1].Access, paWrite);
  EXPECT_EQ(parameters[1].ValueDefinition.ValueType, pvtBoolean);
  EXPECT_EQ(parameters[2].ID, "Encoder/Listeners");
  EXPECT_EQ(parameters[2].ValueDefinition.IntegerDefaultHigh, 1);

  const auto declared = fRecorder.Received(MSG_LOGICENGINE_DECLAREPARAMETER);
  // Stops the test on a wrong count, since the next line reads element 1.
  ASSERT_EQ(declared.size(), 3u);
  EXPECT_EQ(declared[1].Text, "Execute");
  for (const auto& d : declared) EXPECT_EQ(d.Sender, fEngine->GetObjectID());
  // A first value given with the declaration is no change.
  EXPECT_TRUE(fRecorder.Received(MSG_LOGICENGINE_SETPARAMETER).empty());

  struct TCase {
    const char* ID;
    bool Known;
    std::string Value;
  };
  const TCase cases[] = {
      {"State/On Air", true, "false"},
      {"Encoder/Listeners", true, "0"},
      {"Execute", false, ""},       // declared without a value
      {"State/PFL", false, ""},     // never declared
      {"state/on air", false, ""},  // letter case counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    TParameterValue value;
    // A mismatch ends the test, because the value may only be read when the lookup succeeded.
    ASSERT_EQ(ValueOf(c.ID, value), c.Known);
    if (c.Known) {
      EXPECT_EQ(value.ToString(), c.Value);
    }
  }
}

TEST_F(LogicEngineTest, DeclaringAnIDTwiceIsRefusedAndChangesNothing) {
  fEngine->DeclareParameterWithValue(BooleanParameter("State/On Air"), true);
  // Differs from the first declaration in access, caption and value, so whichever of them leaked
  // through a refused call would show up below.
  TParameterInfo again = BooleanParameter("State/On Air", paRead);
  again.Caption = "Second";
  EXPECT_THROW(fEngine->DeclareParameterWithValue(again, false), EAssertionFailed);
  EXPECT_THROW(fEngine->DeclareParameter(again), EAssertionFailed);
  // A different letter case is a different parameter.
  EXPECT_NO_THROW(fEngine->DeclareParameter(BooleanParameter("State/ON AIR")));
  fClock->RunUntilIdle();

  const auto parameters = fEngine->GetParameters();
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters[0].Caption, "State/On Air");
  EXPECT_EQ(parameters[0].Access, paReadWrite);
  TParameterValue value;
  ASSERT_TRUE(ValueOf("State/On Air", value));
  EXPECT_TRUE(value.AsBoolean());
  // Two announcements for four declarations: the refused ones are not announced either.
  EXPECT_EQ(fRecorder.Texts(MSG_LOGICENGINE_DECLAREPARAMETER), (std::vector<std::string>{"State/On Air", "State/ON AIR"}));
  // The lock is free again after the refused declarations.
  EXPECT_TRUE(fEngine->BeginUpdateWithTimeout(0));
  // Gives back what the successful attempt above has just taken.
  fEngine->EndUpdate();
}

TEST_F(LogicEngineTest, PublishedValuesAreAnnouncedOnlyWhenTheyChange) {
  fEngine->DeclareParameterWithValue(BooleanParameter("State/On Air"), false);
  fEngine->DeclareParameter(BooleanParameter("State/PFL", paRead));
  fEngine->DeclareParameterWithValue(
      TParameterInfo::Create("Playlist/Playlist 1/Mode", "Playlist 1 Mode", "", TParameterValueDefinition::NewString(),
                             paRead),
      "ASSIST");
  // Without a value, each holds its type's zero until the first one comes: that first value is news all the same.
  fEngine->DeclareParameter(
      TParameterInfo::Create("Encoder/Listeners", "", "", TParameterValueDefinition::NewInteger(), paRead));
  fEngine->DeclareParameter(
      TParameterInfo::Create("Encoder/Title", "", "", TParameterValueDefinition::NewString(), paRead));
  fClock->RunUntilIdle();

  struct TPublish {
    const char* ID;
    TParameterValue Value;
  };
  // The order counts, because each entry is compared with the value left by the one before.
  // "State/On Air" starts as false and is given false, true, true, false, true, which makes three
  // changes: true, false, true. Of the 16 entries, 8 are announced.
  const std::vector<TPublish> published = {
      {"State/On Air", false},                    // as declared: no change
      {"State/On Air", true},
      {"State/On Air", true},                     // the same again
      {"State/On Air", false},
      {"State/On Air", true},
      {"state/on air", false},                    // not declared: dropped
      {"Nowhere", 1},                             // not declared: dropped
      {"State/PFL", false},                       // first value of a parameter without one
      {"State/PFL", false},
      {"Playlist/Playlist 1/Mode", "ASSIST"},
      {"Playlist/Playlist 1/Mode", "AUTO"},
      {"Encoder/Listeners", 0},                   // first value, equal to the type's zero
      {"Encoder/Listeners", 0},
      {"Encoder/Listeners", 3},
      {"Encoder/Title", ""},                      // first value, the empty text
      {"Encoder/Title", ""},
  };
  // Everything is published before the clock is run, yet the intermediate values are expected as
  // well: announcements are not merged into the last value of a parameter.
  for (const auto& p : published) fEngine->SetParameterValue(p.ID, p.Value);
  fClock->RunUntilIdle();

  const auto announced = fRecorder.Received(MSG_LOGICENGINE_SETPARAMETER);
  // "Encoder/Title=" ends at the equals sign because the announced text is empty. The comparison
  // covers the order across parameters, not just within one.
  const std::vector<std::string> expected = {"State/On Air=true", "State/On Air=false", "State/On Air=true",
                                             "State/PFL=false", "Playlist/Playlist 1/Mode=AUTO",
                                             "Encoder/Listeners=0", "Encoder/Listeners=3", "Encoder/Title="};
  EXPECT_EQ(fRecorder.Texts(MSG_LOGICENGINE_SETPARAMETER), expected);
  for (const auto& a : announced) {
    EXPECT_EQ(a.Sender, fEngine->GetObjectID());
    // Owners never run the listeners' side: values are applied on the engine's own thread.
    EXPECT_EQ(a.Thread, TLogicEngine::SetParameterThreadName);
  }

  struct TCase {
    const char* ID;
    std::string Value;
  };
  const TCase cases[] = {{"State/On Air", "true"},
                         {"State/PFL", "false"},
                         {"Playlist/Playlist 1/Mode", "AUTO"},
                         {"Encoder/Listeners", "3"},
                         {"Encoder/Title", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    TParameterValue value;
    ASSERT_TRUE(ValueOf(c.ID, value));
    EXPECT_EQ(value.ToString(), c.Value);
  }
  TParameterValue value;
  // Publishing to an undeclared ID must not create the parameter as a side effect.
  EXPECT_FALSE(ValueOf("state/on air", value));
  EXPECT_FALSE(ValueOf("Nowhere", value));
}

TEST_F(LogicEngineTest, ValuesFromManyThreadsKeepEachPublishersOrder) {
  constexpr int kThreads = 4;
  constexpr int kValues = 50;
  for (int t = 0; t < kThreads; ++t)
    fEngine->DeclareParameter(TParameterInfo::Create("Counter/" + std::to_string(t), "", "",
                                                     TParameterValueDefinition::NewInteger(), paRead));
  std::vector<std::unique_ptr<TSimpleThread>> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.push_back(std::make_unique<TSimpleThread>(
        false,
        [this, t] {
          // t is captured by value, so each thread keeps its own number while the loop variable
          // moves on. Counting from 1 to 50 makes each value differ from the one before, so none
          // is dropped as unchanged.
          for (int i = 1; i <= kValues; ++i) fEngine->SetParameterValue("Counter/" + std::to_string(t), i);
        },
        "Publisher " + std::to_string(t)));
  fClock->RunUntilIdle();
  threads.clear();
  // Delivers whatever was still pending when the publishing threads were destroyed, before the
  // recorder is read.
  fClock->RunUntilIdle();

  std::vector<std::vector<std::string>> perParameter(kThreads);
  // "Counter/" has eight characters, so index 8 is the digit of the thread: "Counter/2=17" goes to
  // list 2. This works for single digits only, so kThreads must not exceed 10.
  for (const auto& text : fRecorder.Texts(MSG_LOGICENGINE_SETPARAMETER))
    perParameter[static_cast<size_t>(text[8] - '0')].push_back(text);
  // Values of different counters may mix in any way; within one counter they must arrive complete
  // and in order, and the last one must be the value kept.
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    std::vector<std::string> expected;
    for (int i = 1; i <= kValues; ++i) expected.push_back("Counter/" + std::to_string(t) + "=" + std::to_string(i));
    EXPECT_EQ(perParameter[static_cast<size_t>(t)], expected);
    TParameterValue value;
    ASSERT_TRUE(ValueOf("Counter/" + std::to_string(t), value));
    EXPECT_EQ(value.IntegerValue, kValues);
  }
}

TEST_F(LogicEngineTest, RequestsReachTheOwnerWhichDecides) {
  fEngine->DeclareParameterWithValue(BooleanParameter("State/On Air"), false);
  fEngine->DeclareParameterWithValue(BooleanParameter("State/PFL", paRead), false);
  auto owner = CreateInstanceObject<TParameterOwner>(fInstance);
  // Must come before the clock runs, as the owner uses this pointer when the first request reaches
  // it.
  owner->Engine = fEngine.get();

  fEngine->UpdateParameterValue("State/On Air", "true");  // read as a Boolean by the owner
  fEngine->UpdateParameterValue("State/PFL", true);        // read-only: the owner does not act
  fEngine->UpdateParameterValue("Nowhere", 5);             // posted all the same
  fClock->RunUntilIdle();

  // The owner sees all three requests in the order they were made, including those it does not act
  // on.
  EXPECT_EQ(owner->Requests(), (std::vector<std::string>{"State/On Air=true", "State/PFL=true", "Nowhere=5"}));
  const auto requests = fRecorder.Received(MSG_LOGICENGINE_UPDATEPARAMETER);
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.Sender, fEngine->GetObjectID());

  // Three requests lead to one announcement. A request alone changes no value; this one comes from
  // the owner's own call to SetParameterValue.
  EXPECT_EQ(fRecorder.Texts(MSG_LOGICENGINE_SETPARAMETER), std::vector<std::string>{"State/On Air=true"});
  TParameterValue value;
  ASSERT_TRUE(ValueOf("State/On Air", value));
  EXPECT_EQ(value.ValueType, pvtBoolean);
  EXPECT_TRUE(value.AsBoolean());
  ASSERT_TRUE(ValueOf("State/PFL", value));
  EXPECT_FALSE(value.AsBoolean());
  // Asking for an undeclared parameter does not declare it.
  EXPECT_FALSE(ValueOf("Nowhere", value));
}

TEST_F(LogicEngineTest, SubscribersReceiveAnnouncementsWithoutObserving) {
  TRecorder subscriber(fInstance);
  // Subscribes to one message type at the dispatcher instead of being added to the engine as an
  // observer. The declaration below is announced as well, but with another type, so it must not
  // arrive here.
  fInstance.GetMessageDispatcher().SubscribeToMessage(subscriber.Handle(), MSG_LOGICENGINE_SETPARAMETER);
  fEngine->DeclareParameter(BooleanParameter("State/ExtPFL", paRead));
  fEngine->SetParameterValue("State/ExtPFL", true);
  fClock->RunUntilIdle();
  EXPECT_EQ(subscriber.Texts(MSG_LOGICENGINE_SETPARAMETER), std::vector<std::string>{"State/ExtPFL=true"});
  EXPECT_TRUE(subscriber.Received(MSG_LOGICENGINE_DECLAREPARAMETER).empty());
}

// ---- observe adapter

class ObserveAdapterTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;
  // Declared last and so destroyed first, while the instance it was created in still exists.
  std::shared_ptr<TObserveAdapter> fAdapter = CreateInstanceObject<TObserveAdapter>(fInstance);

  void Broadcast(TMessageType iType, TObjectID iSender) {
    fAdapter->BroadcastMessage(TMessageRec::Create(iSender, iType));
  }
};

TEST_F(ObserveAdapterTest, ObserversReceiveUntilTheyStop) {
  IObservablePtr observable = fAdapter;  // what the instance hands out as its own
  auto observer = std::make_unique<TThreadMessageQueue>(fInstance, "Observer", false);
  std::mutex mutex;
  std::vector<std::pair<TMessageType, TObjectID>> received;
  // The callback holds references to the local mutex and list, which must stay alive for as long
  // as the queue can call it.
  observer->SetOnMessage([&](const TMessageRec& iMessage) {
    std::lock_guard<std::mutex> guard(mutex);
    received.emplace_back(iMessage.MessageType, iMessage.Sender);
  });
  observer->BeginObserve(observable);
  Broadcast(MSG_INSTANCE_ONAIRCHANGE, 4711);  // the sender is the caller's, not the adapter's
  Broadcast(MSG_INSTANCE_PFLON, 4711);
  fClock->RunUntilIdle();
  // Comes after the clock has run idle, so the first two messages are already delivered. The third
  // carries sender 4712, which would make it recognisable if it still got through.
  observer->EndObserve(observable);
  Broadcast(MSG_INSTANCE_ONAIRCHANGE, 4712);
  fClock->RunUntilIdle();
  // The queue is gone before the list is read below without the mutex.
  observer.reset();

  using TReceivedPair = std::pair<TMessageType, TObjectID>;
  EXPECT_EQ(received, (std::vector<TReceivedPair>{{MSG_INSTANCE_ONAIRCHANGE, 4711}, {MSG_INSTANCE_PFLON, 4711}}));
  EXPECT_EQ(fAdapter->ObserverCount(), 0u);
}

TEST_F(ObserveAdapterTest, SubscribersReceiveTheirTypesOnly) {
  TRecorder subscriber(fInstance);
  fInstance.GetMessageDispatcher().SubscribeToMessage(subscriber.Handle(), MSG_INSTANCE_STARTUP);
  Broadcast(MSG_INSTANCE_STARTUP, 1);
  // Same sender and same path as the startup message, so only the type can keep it from the
  // subscriber.
  Broadcast(MSG_INSTANCE_SHUTDOWN, 1);
  fClock->RunUntilIdle();
  const auto startups = subscriber.Received(MSG_INSTANCE_STARTUP);
  ASSERT_EQ(startups.size(), 1u);
  EXPECT_EQ(startups[0].Sender, 1);
  EXPECT_TRUE(subscriber.Received(MSG_INSTANCE_SHUTDOWN).empty());
  // Goes to the plain observable first and casts from there, as a caller would who was only given
  // an IObservable.
  EXPECT_TRUE(std::dynamic_pointer_cast<IObserveAdapter>(std::static_pointer_cast<IObservable>(fAdapter)));
}
