/*
 * Checks the object model: class descriptions, object queues, tickers, lifetime and, above all,
 * the update brackets that gather changes into one message. Small test classes record what their
 * handlers get, and a queue of the fixture records change messages while they are being posted. A
 * change made on the test thread can therefore be checked right after the setter, whereas messages
 * to an object's own queue need RunUntilIdle or Advance first. Each setter passes a bit for its
 * field, and the outermost EndUpdate sends the bits collected so far.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "TestInstance.h"
#include "UpdateTestSupport.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

// Has no description of its own, so its configuration shows the defaults, among them that there is
// no message queue.
class TPlainObject : public TInstanceObject {
  SKARVEL_CLASS(TPlainObject, TInstanceObject)
public:
  using TInstanceObject::TInstanceObject;
};

class TThing : public TUpdateObject {
  SKARVEL_CLASS(TThing, TUpdateObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Thing").OtherClassID("OldThing").Description("A thing").Category("Misc").Priority(5);
    // The queue is served by a shared thread, so a handler that blocks in one TThing holds up the
    // others as well; some tests use this to keep messages waiting.
    d.MessageQueue(mqtDefault).ChangeMessage(MSG_PLAYLISTITEM_CHANGE);
  }
  using TUpdateObject::TUpdateObject;

  std::string GetTitle() { return ReadField(fTitle); }
  // The setters use the separate bits 0x1, 0x2 and 0x4, so the bits of a message tell which fields
  // changed: title and count together give 0x3.
  void SetTitle(const std::string& v) { WriteFieldEx(fTitle, v, 0x1); }
  void SetCount(int v) { WriteFieldEx(fCount, v, 0x2); }
  void SetDuration(double v) { WriteTimeValueEx(fDuration, 0x4, v); }
  double GetDuration() { return ReadField(fDuration); }
  // The current nesting depth of brackets, 0 when none is open.
  int UpdateCount() { return fUpdateCount; }
  void AutoObserveOwner() { fAutoObserveOwner = true; }

  // Recorded by the handlers, read by the tests after RunUntilIdle.
  std::vector<std::string> Timers, Tickers, Parameters;
  std::atomic<int>* Destroyed = nullptr;
  std::function<void(TThing&)> OnTicker, OnTimer;
  std::function<void()> OnDestroyed;
  ~TThing() override {
    // Counts before it signals, so a thread woken by OnDestroyed already finds the new count.
    if (Destroyed) ++*Destroyed;
    if (OnDestroyed) OnDestroyed();
  }

protected:
  void DoTimer(const std::string& n) override {
    Timers.push_back(n);
    // The count grows with each timer, so it is a new value each time and handling a timer makes
    // exactly one real change, with bit 0x2.
    SetCount(static_cast<int>(Timers.size()));
    if (OnTimer) OnTimer(*this);
  }
  void DoTicker(const std::string& n) override {
    // Stored as name@tick, which lets a test compare a whole schedule as a list of strings.
    Tickers.push_back(n + "@" + std::to_string(TickCount64()));
    if (OnTicker) OnTicker(*this);
  }
  void DoSetLogicParameter(const TSetLogicParameterInfo& i) override {
    Parameters.push_back(i.ID + "=" + i.Value.ToString());
  }

private:
  std::string fTitle;
  int fCount = 0;
  double fDuration = 0;
};

// Adds no description, so it shows what a class takes over unchanged from its parent.
class TDerivedThing : public TThing {
  SKARVEL_CLASS(TDerivedThing, TThing)
public:
  using TThing::TThing;
};

class TAliasedThing : public TThing {
  SKARVEL_CLASS(TAliasedThing, TThing)
public:
  // Applied on top of the inherited description: ID and category stay those of TThing, the
  // priority is replaced and the alias is added to the known ones.
  static void DescribeClass(TClassDescription& d) { d.OtherClassID("Alias").Priority(-3).IsRefCounted(false); }
  using TThing::TThing;
};

class TSilentThing : public TThing {
  SKARVEL_CLASS(TSilentThing, TThing)
public:
  // MSG_NONE turns change messages off for the class, and with them the synchronous handler.
  static void DescribeClass(TClassDescription& d) { d.ChangeMessage(MSG_NONE); }
  using TThing::TThing;
};

// Closing its outermost bracket fails where the test says: in the
// synchronous change handler, in DoUpdate or in CheckChanged.
enum class TFailIn { Nowhere, SyncHandler, DoUpdate, CheckChanged };

class TFailingThing : public TThing {
  SKARVEL_CLASS(TFailingThing, TThing)
public:
  explicit TFailingThing(IInstanceData& iInstance) : TThing(iInstance) {
    SetOnSyncChange([this](TUpdateObject*, TObjectID, TMessageType, uint32_t) { FailWhen(TFailIn::SyncHandler); });
  }
  // Atomic because the test thread sets it while the object's handlers may read it on the queue
  // thread.
  std::atomic<TFailIn> FailIn{TFailIn::Nowhere};

protected:
  void DoUpdate() override {
    // The inherited work is done first, so the failure strikes at the end of the step and not in
    // place of it.
    TThing::DoUpdate();
    FailWhen(TFailIn::DoUpdate);
  }
  void CheckChanged(bool& ioNeedsUpdate) override {
    TThing::CheckChanged(ioNeedsUpdate);
    FailWhen(TFailIn::CheckChanged);
  }

private:
  void FailWhen(TFailIn iPlace) {
    if (FailIn == iPlace) throw std::runtime_error("closing failed");
  }
};

struct TRecorded {
  TMessageType Type;
  TObjectID Sender;
  uint32_t Bits;
};

class ObjectModelTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::mutex fMutex;
  std::vector<TRecorded> fRecorded;

  // A queue that records synchronously when a message is handed to it.
  TMessageHandle RecordingQueue() {
    // The callback runs inside the post, on the sender's thread. The lock is needed because
    // changes may also come from an object's queue thread.
    return fInstance.GetMessageDispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard<std::mutex> g(fMutex);
          // A change message carries its change bits as the first data value.
          fRecorded.push_back({m.MessageType, m.Sender, m.DataAt(0).AsCardinal()});
        },
        false);
  }
  std::vector<TRecorded> Recorded() {
    std::lock_guard<std::mutex> g(fMutex);
    return fRecorded;
  }
};

}  // namespace

TEST(ClassConfig, DefaultsComeFromTheClassName) {
  const TClassConfig& c = GetClassConfig(TPlainObject::StaticClassInfo());
  EXPECT_EQ(c.ID, "TPlainObject");
  EXPECT_EQ(c.Description, "TPlainObject");
  EXPECT_EQ(c.Category, "");
  EXPECT_EQ(c.TypeDescription, "");
  EXPECT_EQ(c.Priority, 0);
  EXPECT_EQ(c.MessageQueueType, mqtNone);
  EXPECT_TRUE(c.IsRefCounted);
  // Compares addresses, so callers may keep the reference.
  EXPECT_EQ(&c, &GetClassConfig(TPlainObject::StaticClassInfo()));  // built once
}

TEST(ClassConfig, DerivedClassesInheritAndOverride) {
  const TClassConfig& derived = GetClassConfig(TDerivedThing::StaticClassInfo());
  EXPECT_EQ(derived.ID, "Thing");
  EXPECT_EQ(derived.Description, "A thing");
  EXPECT_EQ(derived.Priority, 5);
  EXPECT_EQ(derived.ChangeMessage, MSG_PLAYLISTITEM_CHANGE);
  const TClassConfig& aliased = GetClassConfig(TAliasedThing::StaticClassInfo());
  EXPECT_EQ(aliased.Priority, -3);
  EXPECT_FALSE(aliased.IsRefCounted);
  // The main ID has to match letter by letter, while the other IDs ignore case: oldthing is
  // accepted for OldThing, but thing is not accepted for Thing. TAliasedThing answers to its own
  // alias and to the inherited one.
  struct Case {
    const TClassConfig* Config;
    const char* ID;
    bool Supported;
  } cases[] = {
      {&derived, "Thing", true},   {&derived, "OldThing", true}, {&derived, "oldthing", true},
      {&derived, "thing", false},  {&derived, "Alias", false},   {&aliased, "Alias", true},
      {&aliased, "OldThing", true}, {&aliased, "Other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(c.Config->SupportsClassID(c.ID), c.Supported);
  }
  EXPECT_EQ(derived.OtherIDs, std::vector<std::string>{"OldThing"});  // an inherited description is not repeated
}

TEST_F(ObjectModelTest, FactoryAdapterCreatesObjectsOfTheClass) {
  TInstanceObjectFactoryClassAdapter adapter(TDerivedThing::StaticClassInfo());
  EXPECT_EQ(adapter.GetClassID(), "Thing");
  EXPECT_EQ(adapter.GetClassPriority(), 5);
  auto object = adapter.CreateInstance(fInstance);
  // The adapter hands out an interface pointer, so only a cast shows that the most derived class
  // was built and not its parent, which has the same ID.
  auto thing = std::dynamic_pointer_cast<TDerivedThing>(object);
  ASSERT_TRUE(thing);
  EXPECT_TRUE(thing->HasMessageQueue());
  EXPECT_TRUE(std::dynamic_pointer_cast<IUpdateObject>(object));
}

TEST_F(ObjectModelTest, IdentityAndQueue) {
  auto plain = CreateInstanceObject<TPlainObject>(fInstance);
  EXPECT_FALSE(plain->HasMessageQueue());
  // Asking for a handle is an error for an object without a queue, so callers check
  // HasMessageQueue first.
  EXPECT_THROW(plain->GetMessageHandle(), EAssertionFailed);
  std::set<TObjectID> ids;
  for (int i = 0; i < 50; ++i) {
    auto o = CreateInstanceObject<TPlainObject>(fInstance);
    EXPECT_GE(o->GetObjectID(), 0);
    // Each object is gone before the next one is made, so 50 different values also show that the
    // ID of a destroyed object is not handed out again right away.
    ids.insert(o->GetObjectID());
  }
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(plain->GetObjectInfo(), "TPlainObject");
}

TEST_F(ObjectModelTest, TimersAndLogicParameterRequestsReachTheirHandlers) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  auto& d = fInstance.GetMessageDispatcher();
  d.PostMessage(thing->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({std::string("Refresh")}));
  TParameterValue value = true;
  d.PostMessage(thing->GetMessageHandle(), 0, MSG_LOGICENGINE_UPDATEPARAMETER,
                WrapData(TSetLogicParameterInfo{"State/On Air", value}));
  fClock->RunUntilIdle();
  EXPECT_EQ(thing->Timers, std::vector<std::string>{"Refresh"});
  // The parameter value is a bool, which ToString renders as true.
  EXPECT_EQ(thing->Parameters, std::vector<std::string>{"State/On Air=true"});
}

TEST_F(ObjectModelTest, TickersKeepOneScheduleAndStop) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  const int64_t start = TickCount64();
  thing->OnTicker = [&](TThing& t) {
    if (t.Tickers.size() == 2) t.StartTicker(250, "T");  // same ticker: only the interval changes
    if (t.Tickers.size() == 4) t.StopTicker("T");
  };
  fInstance.GetMessageDispatcher().PostMessage(thing->GetMessageHandle(), 0, MSG_NONE);  // run on its thread
  thing->StartTicker(100, "T");
  // Starting a running ticker under the same name adds no second schedule; otherwise each tick
  // would be recorded twice.
  thing->StartTicker(100, "T");
  fClock->Advance(2000);
  auto at = [&](int64_t ms) { return "T@" + std::to_string(start + ms); };
  // Ticks come at 100 and 200. The second one sets the interval to 250, which leads to 200 + 250 =
  // 450 and 450 + 250 = 700. The fourth stops the ticker, so the rest of the 2000 ms stays quiet.
  EXPECT_EQ(thing->Tickers, (std::vector<std::string>{at(100), at(200), at(450), at(700)}));
}

TEST_F(ObjectModelTest, MessagesWaitingForADestroyedObjectAreDropped) {
  std::atomic<int> destroyed{0};
  auto blocker = CreateInstanceObject<TThing>(fInstance);
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->Destroyed = &destroyed;
  std::promise<void> gate, entered;
  auto gateFuture = gate.get_future().share();
  blocker->OnTimer = [&, gateFuture](TThing&) {
    entered.set_value();
    gateFuture.wait();
  };
  auto& d = fInstance.GetMessageDispatcher();
  d.PostMessage(blocker->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({"block"}));
  entered.get_future().wait();  // the shared thread is busy with the blocker
  d.PostMessage(thing->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({"x"}));
  thing.reset();
  // The thread is held by the blocker's handler, not by one of this object, so the destructor has
  // run by the time reset returns, and the message still waiting does not keep the object alive.
  EXPECT_EQ(destroyed, 1);
  gate.set_value();
  fClock->RunUntilIdle();
  EXPECT_EQ(blocker->Timers, std::vector<std::string>{"block"});
}

TEST_F(ObjectModelTest, AnObjectReleasedInsideItsOwnHandlerIsDestroyedAfterwards) {
  std::atomic<int> destroyed{0};
  std::promise<void> gone;
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->Destroyed = &destroyed;
  thing->OnDestroyed = [&] { gone.set_value(); };
  // Keeps the object alive once the test gives up its own pointer below, so that the last
  // reference is the one dropped inside the handler.
  std::shared_ptr<TThing> keeper = thing;
  int destroyedInHandler = -1;
  thing->OnTicker = [&](TThing&) {
    keeper.reset();  // the last reference goes here
    // Reads the count while the handler is still on the stack. It must be 0 here, since destroying
    // the object now would pull it away from under its own running code. The start value -1 would
    // show that the handler never ran.
    destroyedInHandler = destroyed.load();
  };
  thing->StartTicker(10, "Once");
  thing.reset();
  fClock->Advance(10);
  EXPECT_EQ(destroyedInHandler, 0) << "destroyed under its own running handler";
  // The destruction finishes on a thread of its own, outside the clock: its
  // signal is awaited, the bound only keeps a broken build from hanging.
  ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << "never destroyed";
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ObjectModelTest, ObjectsThatAreNotRefCountedOutliveTheirReferences) {
  // The class is not reference counted, so this owner alone decides how long the object lives.
  auto owned = CreateOwnedInstanceObject<TAliasedThing>(fInstance);
  std::weak_ptr<TThing> weak;
  {
    auto ref = owned->Ref<TThing>();
    // ref ends with the block, yet the object can still be read through its owner afterwards.
    weak = ref;
    ref->SetTitle("still here");
  }
  EXPECT_EQ(owned->GetTitle(), "still here");
}

TEST_F(ObjectModelTest, OneChangeMessagePerOutermostBracket) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  thing->SetTitle("");  // equal value: nothing
  EXPECT_TRUE(Recorded().empty());
  // Three levels are opened, so the first two EndUpdate calls only count down. The third sends one
  // message with the bits of both setters, 0x1 | 0x2 = 0x3.
  thing->BeginUpdate();
  thing->BeginUpdate();
  thing->BeginUpdate();
  thing->SetTitle("a");
  thing->SetCount(3);
  thing->EndUpdate();
  thing->EndUpdate();
  EXPECT_TRUE(Recorded().empty());
  thing->EndUpdate();
  auto r = Recorded();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Type, MSG_PLAYLISTITEM_CHANGE);
  EXPECT_EQ(r[0].Sender, thing->GetObjectID());
  EXPECT_EQ(r[0].Bits, 0x3u);
  // Outside a bracket this sends a message at once, with a bit of its own and none of the field
  // bits.
  thing->Invalidate();
  ASSERT_EQ(Recorded().size(), 2u);
  EXPECT_EQ(Recorded()[1].Bits, 0x8000000u);
}

TEST_F(ObjectModelTest, SubscribersGetTheChangeTooAndObserversTwiceWhenBoth) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  TMessageHandle q = RecordingQueue();
  thing->AddObserver(q);
  thing->AddObserver(q);
  fInstance.GetMessageDispatcher().SubscribeToMessage(q, MSG_PLAYLISTITEM_CHANGE);
  thing->SetCount(1);
  // Adding the observer twice counts once. The subscription is a second way to the same queue, so
  // a single change arrives two times.
  EXPECT_EQ(Recorded().size(), 2u);
}

TEST_F(ObjectModelTest, SyncHandlerRunsAfterPostingWhileLocked) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  // Starts at a number the list does not reach, so a handler that never ran cannot look like one
  // that saw the right count.
  size_t seenBefore = 99;
  bool lockedForOthers = false;
  int calls = 0;
  thing->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType type, uint32_t bits) {
    ++calls;
    EXPECT_EQ(type, MSG_PLAYLISTITEM_CHANGE);
    EXPECT_EQ(bits, 0x1u);
    seenBefore = Recorded().size();
    // Must be tried on another thread: this one holds the lock and would simply enter another
    // level. A timeout of 0 gives up at once when the lock is taken.
    std::thread other([&] { lockedForOthers = !thing->BeginUpdateWithTimeout(0); });
    other.join();
    // A change made inside the handler starts no new round; otherwise the handler would call
    // itself again through its own change. The counts after SetTitle stay at one call and one
    // message.
    thing->SetCount(42);  // not notified
  });
  EXPECT_TRUE(Recorded().empty());  // setting the handler is no change
  thing->SetTitle("x");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenBefore, 1u);
  EXPECT_TRUE(lockedForOthers);
  EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(ObjectModelTest, ClassWithoutChangeMessageStaysSilentButCountsUpdates) {
  auto silent = CreateInstanceObject<TSilentThing>(fInstance);
  silent->AddObserver(RecordingQueue());
  int calls = 0;
  silent->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++calls; });
  const int before = silent->GetUpdateState();
  silent->Invalidate();
  silent->SetTitle("t");
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(calls, 0);
  // Invalidate and SetTitle each raise the state by one, so code that compares states notices
  // changes of a silent class too.
  EXPECT_EQ(silent->GetUpdateState(), before + 2);
}

TEST_F(ObjectModelTest, DeadObserversAreDroppedAtTheNextNotification) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  TMessageHandle live = RecordingQueue();
  TMessageHandle dead = RecordingQueue();
  thing->AddObserver(dead);
  thing->AddObserver(live);
  fInstance.GetMessageDispatcher().DeleteQueue(dead);
  // Deleting a queue does not tell the objects it observes. The dead handle stays in the list
  // until the next notification finds it, which brings the count from 2 to 1.
  EXPECT_EQ(thing->ObserverCount(), 2u);
  thing->SetCount(1);
  EXPECT_EQ(thing->ObserverCount(), 1u);
  EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(ObjectModelTest, OwnerChangesSetTheOwnerBitAndMoveObservation) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  auto owner1 = CreateInstanceObject<TThing>(fInstance);
  auto owner2 = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  // Set before the first owner is given, so that SetOwner registers the object's queue as an
  // observer of its owner.
  thing->AutoObserveOwner();
  thing->SetOwner(owner1);
  thing->SetOwner(owner1);
  thing->SetOwner(owner2);
  auto r = Recorded();
  // Three calls but two messages: giving the same owner again is no change. The move to owner2
  // also takes the observer away from owner1.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Bits, CHANGE_OWNER);
  EXPECT_EQ(owner1->ObserverCount(), 0u);
  EXPECT_EQ(owner2->ObserverCount(), 1u);
  EXPECT_EQ(thing->GetOwner(), std::static_pointer_cast<IInterface>(std::shared_ptr<IUpdateObject>(owner2)));
}

TEST_F(ObjectModelTest, NothingIsSentOnceDeleting) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  thing->SetDeleting();
  thing->SetTitle("late");
  thing->Invalidate();
  EXPECT_TRUE(Recorded().empty());
  // Deleting silences the object, but its fields can still be written and read.
  EXPECT_EQ(thing->GetTitle(), "late");
}

namespace {

// Whether another thread gets a bracket on the object at once (closed again at once).
bool BracketFromAnotherThread(TThing& iThing) {
  // Runs on a new thread because the caller may hold the lock itself and would get in again. get()
  // waits for the result, so the references stay valid while the thread uses them.
  return std::async(std::launch::async, [&] {
           bool got = iThing.BeginUpdateWithTimeout(0);
           if (got) iThing.EndUpdate();
           return got;
         }).get();
}

}  // namespace

TEST_F(ObjectModelTest, TimedOutBracketChangesNothingAndSharedLocksExcludeEachOther) {
  auto a = CreateInstanceObject<TThing>(fInstance);
  auto b = CreateInstanceObject<TThing>(fInstance);
  auto shared = CreateMutex();
  a->SetSharedLock(shared);
  b->SetSharedLock(shared);
  std::promise<void> held, release;
  auto releaseFuture = release.get_future().share();
  std::thread holder([&, releaseFuture] {
    a->BeginUpdate();
    held.set_value();
    releaseFuture.wait();
    a->EndUpdate();
  });
  // The holder must be inside its bracket before b is tried, or b could win the lock.
  held.get_future().wait();
  EXPECT_FALSE(b->BeginUpdateWithTimeout(20));
  // A bracket that was not granted leaves the depth at 0, so no EndUpdate may follow a false
  // result.
  EXPECT_EQ(b->UpdateCount(), 0);
  release.set_value();
  holder.join();
  EXPECT_TRUE(b->BeginUpdateWithTimeout(20));
  EXPECT_EQ(b->UpdateCount(), 1);
  b->EndUpdate();
  b->SetSharedLock(nullptr);  // a private lock again
  a->BeginUpdate();
  // With a lock of its own again, b is free although a is inside a bracket.
  EXPECT_TRUE(BracketFromAnotherThread(*b));
  a->EndUpdate();
}

// An object's own lock is made when first needed, and a lock given to share
// before then becomes its first: whichever comes first, and from however many
// threads at once, every bracket on the object excludes every other, and the
// lock it ends with is the one it hands out.
TEST_F(ObjectModelTest, ALockMadeOrGivenOnFirstUseIsOneForAllThreads) {
  struct TCase {
    const char* Name;
    bool GiveSharedLock;  // while the threads take their first brackets
  };
  for (const TCase& c : {TCase{"own lock", false}, TCase{"given lock", true}}) {
    SCOPED_TRACE(c.Name);
    // Each object has only one first use, so the race is repeated with new objects to give unlucky
    // timings a chance to show.
    for (int round = 0; round < 20; ++round) {
      auto thing = CreateInstanceObject<TThing>(fInstance);
      auto shared = CreateMutex();
      constexpr int BRACKETS = 200;
      // ready is a starting gate: four threads and the test thread make 5, and nobody goes on
      // before all have arrived, so the first brackets and SetSharedLock fall close together.
      std::atomic<int> inside{0}, overlaps{0}, ready{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
          ++ready;
          while (ready.load() < 5) std::this_thread::yield();
          for (int i = 0; i < BRACKETS; ++i) {
            thing->BeginUpdate();
            // The counter goes above 1 only if two threads are inside their brackets at once, as
            // they would be if they had taken different locks.
            if (++inside != 1) ++overlaps;
            --inside;
            thing->EndUpdate();
          }
        });
      ++ready;
      while (ready.load() < 5) std::this_thread::yield();
      if (c.GiveSharedLock) thing->SetSharedLock(shared);
      for (auto& t : threads) t.join();
      EXPECT_EQ(overlaps.load(), 0);
      IMutexPtr used = thing->MutexPtr();
      ASSERT_TRUE(used);
      if (c.GiveSharedLock) {
        EXPECT_EQ(used, shared);
      }
      // The lock handed out is the one the object's brackets take.
      used->Lock();
      // Holding the lock that was handed out must keep other threads out; a leftover first lock
      // would let this bracket through.
      EXPECT_FALSE(BracketFromAnotherThread(*thing));
      used->Unlock();
    }
  }
}

// A lock handed out before the object was ever locked is its own from then on.
TEST_F(ObjectModelTest, TheLockOfANeverLockedObjectIsTheOneItTakes) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  IMutexPtr lock = thing->MutexPtr();
  ASSERT_TRUE(lock);
  // Asking again gives the same lock, so two callers cannot end up with one each.
  EXPECT_EQ(thing->MutexPtr(), lock);
  lock->Lock();
  EXPECT_FALSE(BracketFromAnotherThread(*thing));
  lock->Unlock();
  auto other = CreateInstanceObject<TThing>(fInstance);
  other->SetSharedLock(lock);
  EXPECT_EQ(other->MutexPtr(), lock);
}

TEST_F(ObjectModelTest, TimeValuesAreStoredToTheMillisecond) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  // Values are rounded to whole milliseconds, with halves going to the even neighbour: 62.5 ms
  // becomes 62 and 187.5 ms becomes 188. A negative value such as -1.0004 becomes -1.0.
  struct Case {
    double In, Stored;
  } cases[] = {{0.0625, 0.062}, {0.1875, 0.188}, {12.3456, 12.346}, {-1.0004, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    thing->SetDuration(c.In);
    EXPECT_DOUBLE_EQ(thing->GetDuration(), c.Stored);
  }
  const size_t messages = Recorded().size();
  // The previous value, -1.0004, was stored as -1.0, so this is equal to the field and sends
  // nothing.
  thing->SetDuration(-1.0);  // same value
  EXPECT_EQ(Recorded().size(), messages);
}

TEST_F(ObjectModelTest, ChangesMadeWhileHandlingAMessageLeaveAsOneNotification) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  for (int i = 0; i < 3; ++i)
    fInstance.GetMessageDispatcher().PostMessage(thing->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({"t"}));
  fClock->RunUntilIdle();
  auto r = Recorded();
  // Each message is handled inside a bracket of its own, so the three changes are not merged into
  // one notification, even though they were posted together.
  ASSERT_EQ(r.size(), 3u);  // one per handled message
  for (auto& m : r) EXPECT_EQ(m.Bits, 0x2u);
}

// ---------------------------------------------------------------- errors while a bracket closes

namespace {

bool LogMentions(TTestInstance& iInstance, const std::string& iText) {
  for (const auto& entry : iInstance.Log().Entries())
    if (entry.Message.find(iText) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(ObjectModelTest, AnErrorWhileABracketClosesReachesTheCallerAndUnlocks) {
  // Each way of making a change meets each place of failure, 4 * 3 = 12 rounds with a new object
  // in each, since every way closes its bracket through different code.
  struct TWay {
    const char* Name;
    std::function<void(TThing&)> Change;
  };
  const TWay ways[] = {
      {"setter", [](TThing& t) { t.SetTitle("changed"); }},
      {"time setter", [](TThing& t) { t.SetDuration(12.5); }},
      {"own bracket",
       [](TThing& t) {
         t.BeginUpdate();
         t.SetCount(7);
         t.EndUpdate();
       }},
      {"scope", [](TThing& t) {
         TUpdateScope update(t);
         t.SetCount(7);
         // Closed by hand so that an error can reach the caller; when the scope's destructor
         // closes the bracket, the error is logged instead, as the next test shows.
         update.End();
       }}};
  const std::pair<TFailIn, const char*> places[] = {
      {TFailIn::SyncHandler, "change handler"}, {TFailIn::DoUpdate, "DoUpdate"}, {TFailIn::CheckChanged, "CheckChanged"}};
  for (const auto& [place, placeName] : places) {
    for (const TWay& way : ways) {
      SCOPED_TRACE(std::string(way.Name) + ", failing in " + placeName);
      auto thing = CreateInstanceObject<TFailingThing>(fInstance);
      thing->AddObserver(RecordingQueue());
      // Set after the observer was added, so that nothing but the change under test can fail.
      thing->FailIn = place;
      EXPECT_THROW(way.Change(*thing), std::runtime_error);
      thing->FailIn = TFailIn::Nowhere;
      // The failed close must still count the level down and free the lock; a level left open
      // would hold back later messages and lock other threads out for good.
      EXPECT_EQ(thing->UpdateCount(), 0);
      EXPECT_TRUE(test::FreeForOtherThreads(*thing));
      // Later changes notify again.
      const size_t before = Recorded().size();
      // Differs from the 7 set above, so that it is a real change and has to send a message.
      thing->SetCount(99);
      EXPECT_EQ(Recorded().size(), before + 1);
    }
  }
}

TEST_F(ObjectModelTest, AScopeLeftByAnErrorKeepsThatErrorAndLogsTheClosingOne) {
  auto thing = CreateInstanceObject<TFailingThing>(fInstance);
  thing->FailIn = TFailIn::DoUpdate;
  // Two errors meet here: the body throws, and closing the bracket during unwinding fails as well.
  // A destructor that let the second one out at this point would end the program, so it goes to
  // the log and the caller gets the first.
  EXPECT_THROW(
      {
        TUpdateScope update(*thing);
        thing->SetCount(5);
        throw EListError("the change failed");
      },
      EListError);
  EXPECT_TRUE(LogMentions(fInstance, "closing failed"));
  EXPECT_EQ(thing->UpdateCount(), 0);
  EXPECT_TRUE(test::FreeForOtherThreads(*thing));
}

TEST_F(ObjectModelTest, AnErrorWhileAMessageBracketClosesGoesToTheQueueAndUnlocks) {
  auto thing = CreateInstanceObject<TFailingThing>(fInstance);
  thing->AddObserver(RecordingQueue());
  thing->FailIn = TFailIn::SyncHandler;
  // The timer's change leaves when the message bracket closes.
  fInstance.GetMessageDispatcher().PostMessage(thing->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({"t"}));
  // The bracket closes on the queue's thread, where no caller waits for the exception; the queue
  // catches it and writes it to the log.
  fClock->RunUntilIdle();
  EXPECT_TRUE(LogMentions(fInstance, "closing failed"));
  EXPECT_TRUE(test::FreeForOtherThreads(*thing));
  thing->FailIn = TFailIn::Nowhere;
  const size_t before = Recorded().size();
  fInstance.GetMessageDispatcher().PostMessage(thing->GetMessageHandle(), 0, MSG_TIMER, MakeVariantArray({"t"}));
  fClock->RunUntilIdle();
  // Both timers were handled: the first failed only after its handler was done, when the bracket
  // closed.
  EXPECT_EQ(thing->Timers.size(), 2u);
  EXPECT_EQ(Recorded().size(), before + 1);
}

// A change nobody can hear makes no message at all (no sequence number is
// taken), yet each kind of listener that is there gets it, and the
// synchronous handler runs either way.
TEST_F(ObjectModelTest, ChangeMessagesAreMadeOnlyForListeners) {
  enum TListener { lsNone, lsObserver, lsSubscriber, lsCatchAll };
  for (TListener listener : {lsNone, lsObserver, lsSubscriber, lsCatchAll}) {
    SCOPED_TRACE(listener);
    {
      std::lock_guard<std::mutex> g(fMutex);
      // All rounds share this list, so messages of the round before must not count for the next.
      fRecorded.clear();
    }
    auto thing = CreateInstanceObject<TThing>(fInstance);
    int syncCalls = 0;
    thing->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++syncCalls; });
    IMessageDispatcher& dispatcher = fInstance.GetMessageDispatcher();
    TMessageHandle queue = 0;
    switch (listener) {
      case lsNone: break;
      case lsObserver: thing->AddObserver(queue = RecordingQueue()); break;
      case lsSubscriber:
        dispatcher.SubscribeToMessage(queue = RecordingQueue(), MSG_PLAYLISTITEM_CHANGE);
        break;
      case lsCatchAll:
        queue = dispatcher.CreateQueue(
            [this](const TMessageRec& m) {
              std::lock_guard<std::mutex> g(fMutex);
              fRecorded.push_back({m.MessageType, m.Sender, m.DataAt(0).AsCardinal()});
            },
            true);
        break;
    }
    if (listener == lsNone) {
      // The sequence is process-wide and other threads may take numbers
      // meanwhile: one change that leaves it unmoved shows ours took none.
      bool unmoved = false;
      for (int attempt = 1; attempt <= 20 && !unmoved; ++attempt) {
        const uint64_t before = CurrentMessageSequence();
        // A new value on each attempt, because an equal one would be no change and would leave the
        // sequence unmoved for the wrong reason.
        thing->SetCount(7 + attempt);
        unmoved = CurrentMessageSequence() == before;
        EXPECT_EQ(syncCalls, attempt);
      }
      EXPECT_TRUE(unmoved);
      EXPECT_TRUE(Recorded().empty());
      continue;
    }
    thing->SetCount(7);
    EXPECT_EQ(syncCalls, 1);
    {
      auto r = Recorded();
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].Sender, thing->GetObjectID());
      EXPECT_EQ(r[0].Bits, 0x2u);
    }
    // A subscribed or catch-all queue would otherwise go on listening and receive the changes of
    // later rounds. A handle of 0 means that this round made none.
    if (queue) dispatcher.DeleteQueue(queue);
  }
}

// The queue of a shared dispatch thread is made when first needed: threads
// asking at once share one, messages posted to it are handled, and once
// destruction began none is made any more.
TEST_F(ObjectModelTest, AQueueMadeOnFirstUseIsOneForAllThreads) {
  auto thing = CreateInstanceObject<TThing>(fInstance);
  EXPECT_TRUE(thing->HasMessageQueue());
  // Sized up front, so each thread writes to an element of its own that does not move.
  std::vector<TMessageHandle> handles(4);
  std::vector<std::thread> threads;
  for (auto& handle : handles) threads.emplace_back([&] { handle = thing->GetMessageHandle(); });
  for (auto& t : threads) t.join();
  // Differing handles would mean that two threads each made a queue, and messages posted to one of
  // them could miss the object.
  for (TMessageHandle handle : handles) EXPECT_EQ(handle, handles[0]);
  EXPECT_TRUE(fInstance.GetMessageDispatcher().PostMessage(handles[0], thing->GetObjectID(), MSG_TIMER,
                                                           MakeVariantArray({std::string("t")})));
  fClock->RunUntilIdle();
  EXPECT_EQ(thing->Timers, std::vector<std::string>{"t"});

  auto late = CreateInstanceObject<TThing>(fInstance);
  // Called before the queue was ever needed, so asking for the handle must fail instead of making
  // a queue for an object on its way out.
  late->BeforeDestruction();
  EXPECT_FALSE(late->HasMessageQueue());
  EXPECT_THROW(late->GetMessageHandle(), EAssertionFailed);
}
