#pragma once
// TInstanceObject: the root of Skarvel's own classes. It binds an object to
// its instance, gives it a random identity, a re-entrant lock, a message
// queue of the kind its class declares, and the basic message handling
// (logic-parameter requests, named timers and tickers).
//
// Objects are created with CreateInstanceObject<T>(instance, ...): the queue
// is made after construction is complete and torn down before destruction
// starts, so no handler ever runs on a half-built or half-destroyed object.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/Mutex.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/objects/ParameterInfo.h"

namespace skarvel {

class IInstanceData;

// Payload of MSG_LOGICENGINE_UPDATEPARAMETER: the requested new value.
struct TSetLogicParameterInfo {
  std::string ID;
  TParameterValue Value;
};

// Reports the exception being handled (call it inside a catch block) as one
// that cannot be passed on, such as an error of closing a bracket while
// another error is leaving the scope: to the instance's system log, else to
// the debug trace. Never throws.
void ReportDroppedException(IInstanceData* iInstance, const std::string& iWhere) noexcept;

class IDebugObject : public virtual IInterface {
public:
  static constexpr TGUID IID = "{3E66E147-6DE4-4D16-A786-1519A88ED38A}"_guid;
  virtual std::string GetObjectInfo() const = 0;
};

class TInstanceObject : public virtual IDebugObject, public std::enable_shared_from_this<TInstanceObject> {
public:
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  static void DescribeClass(TClassDescription&) {}
  static void InitializeClass(IInstanceData&) {}

  explicit TInstanceObject(IInstanceData& iInstance);
  ~TInstanceObject() override;
  TInstanceObject(const TInstanceObject&) = delete;
  TInstanceObject& operator=(const TInstanceObject&) = delete;

  const TClassConfig& GetClassConfig() const { return GetClassConfigOf(ClassInfo()); }
  static const TClassConfig& GetClassConfigOf(const TClassInfo& iClass) { return skarvel::GetClassConfig(iClass); }
  IFactoryClassPtr CreateAdapter() const;

  TObjectID GetObjectID() const { return fObjectID; }
  // A new random ID; windows, which are no instance objects, draw theirs here too.
  static TObjectID NewObjectID();
  // Whether the object has a queue or makes one on first use.
  bool HasMessageQueue() const { return fQueueType != mqtNone && ExistingOrMakeable(); }
  // Raises an assertion when the object has no queue.
  TMessageHandle GetMessageHandle() const;
  std::string GetObjectClassID() const { return GetClassConfig().ID; }
  std::string GetObjectClassDescription() const { return GetClassConfig().Description; }
  std::string GetObjectClassColor() const { return GetClassConfig().Color; }
  std::string GetObjectInfo() const override { return ClassInfo().ClassName; }
  const char* ClassName() const { return ClassInfo().ClassName; }
  IInstanceData& Instance() const { return fInstance; }
  bool IsDeleting() const { return fDeleting.load(std::memory_order_acquire); }
  bool IsRefCounted() const { return fIsRefCounted; }
  // The object's current lock, for objects that are to share it.
  IMutexPtr MutexPtr() const;

  // A reference for interface users. Reference-counted objects hand out
  // shared ownership; others (freed by their creator) a reference that does
  // not keep them alive.
  template <class I = TInstanceObject>
  std::shared_ptr<I> Ref() {
    if (fIsRefCounted) return std::dynamic_pointer_cast<I>(shared_from_this());
    return std::shared_ptr<I>(std::shared_ptr<void>(), dynamic_cast<I*>(this));
  }

  // The two handlers given to the object's queue.
  void ProcessMessage(const TMessageRec& iMessage);
  void ProcessMessageEx(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd);

  // Named tickers: MSG_TICKER to the object's own queue every interval.
  void StartTicker(uint32_t iInterval, const std::string& iName);
  void StopTicker(const std::string& iName);

  // Creation and destruction brackets; use CreateInstanceObject. The object
  // is still whole in BeforeDestruction: overrides end its work there.
  void AfterConstruction();
  virtual void BeforeDestruction();

protected:
  virtual TMessageQueueType GetMessageQueueType() const { return GetClassConfig().MessageQueueType; }
  virtual bool TryBeginProcessMessage() { return true; }
  virtual void EndProcessMessage() {}
  virtual void DoProcessMessage(const TMessageRec& iMessage);
  virtual void MessageReceived(const TMessageRec&, int, bool) {}
  virtual void EndOfMessageBatch() {}
  virtual void DoSetLogicParameter(const TSetLogicParameterInfo&) {}
  virtual void DoTimer(const std::string&) {}
  virtual void DoTicker(const std::string&) {}

  // Called once construction is complete, with the most derived class's configuration.
  virtual void AfterClassConfig(const TClassConfig&) {}
  // Called once the object's message queue exists (also when it has none),
  // so that the object can start observing the objects it owns.
  virtual void AfterMessageQueueCreated() {}
  // Queues served by a shared dispatch thread are made on first use: most
  // objects (a long playlist's items) never receive a message of their own.
  TMessageQueue* MessageQueue() const {
    TMessageQueue* queue = fMessageQueueRaw.load(std::memory_order_acquire);
    return queue || fQueueType == mqtNone ? queue : MakeMessageQueue();
  }
  // The object's own lock is made on first use: most objects (a long
  // playlist's items) are given a lock to share before they are ever locked.
  IMutex& Mutex() const {
    IMutex* mutex = fMutexRaw.load(std::memory_order_acquire);
    return mutex ? *mutex : OwnMutex();
  }
  // Replaces the lock (no bracket may be open); earlier locks stay alive with
  // the object. Giving the current lock again changes nothing.
  virtual void SetMutex(IMutexPtr iMutex);
  // Makes the lock the object's first one when it has none yet, so that no
  // lock of its own is ever made: false when it has one (or another thread
  // is just giving it one). Nobody can hold or wait for a lock the object
  // did not have.
  bool ClaimFirstMutex(const IMutexPtr& iMutex) const;
  void MarkDeleting() { fDeleting.store(true, std::memory_order_release); }

private:
  friend struct TInstanceObjectDeleter;
  template <class F>
  void InMessageBracket(F&& iBody);
  TMessageQueue* MakeMessageQueue() const;
  // The queue as far as it exists, without making it.
  TMessageQueue* ExistingMessageQueue() const { return fMessageQueueRaw.load(std::memory_order_acquire); }
  bool ExistingOrMakeable() const;
  IMutex& OwnMutex() const;

  IInstanceData& fInstance;
  bool fIsRefCounted;
  TObjectID fObjectID;
  // Made at most once, under a process-wide lock; cleared when the object goes.
  mutable std::unique_ptr<TMessageQueue> fMessageQueue;
  mutable std::atomic<TMessageQueue*> fMessageQueueRaw{nullptr};
  TMessageQueueType fQueueType = mqtNone;  // set once construction is complete
  bool fQueueClosed = false;               // destruction began; under the creation lock
  std::atomic<bool> fDeleting{false};
  mutable std::atomic<IMutex*> fMutexRaw{nullptr};
  // Every lock the object used, newest last. The first (its own, or the
  // first one given to share) is claimed once by one thread: state 0 none,
  // 1 being stored, 2 stored; it is published in fMutexRaw only once stored.
  // Mostly one later lock stays inside the object, further ones go to the list.
  mutable IMutexPtr fFirstMutex;
  mutable std::atomic<int> fFirstMutexState{0};
  IMutexPtr fSecondMutex;
  std::vector<IMutexPtr> fLaterMutexes;
  size_t fMutexCount = 0;  // locks given after the first
  std::map<std::string, uint32_t> fTickers;  // touched only on the queue's thread
  bool fConstructed = false;
};

// Destroys an instance object: stops its message handling first. When the
// last reference goes inside the object's own handler, the destruction is
// handed to a reaper thread, since a queue cannot wait for itself.
struct TInstanceObjectDeleter {
  void operator()(TInstanceObject* iObject) const;
};

template <class T>
using TOwnedObject = std::unique_ptr<T, TInstanceObjectDeleter>;

template <class T, class... A>
std::shared_ptr<T> CreateInstanceObject(IInstanceData& iInstance, A&&... iArgs) {
  std::shared_ptr<T> object(new T(iInstance, std::forward<A>(iArgs)...), TInstanceObjectDeleter());
  object->AfterConstruction();
  return object;
}

// For classes that are not reference-counted: the creator owns the object.
template <class T, class... A>
TOwnedObject<T> CreateOwnedInstanceObject(IInstanceData& iInstance, A&&... iArgs) {
  TOwnedObject<T> object(new T(iInstance, std::forward<A>(iArgs)...));
  object->AfterConstruction();
  return object;
}

namespace detail {
template <class C>
std::shared_ptr<IInterface> (*CreatorOf())(IInstanceData&) {
  if constexpr (!std::is_abstract_v<C> && std::is_constructible_v<C, IInstanceData&>) {
    return [](IInstanceData& iInstance) -> std::shared_ptr<IInterface> {
      return CreateInstanceObject<C>(iInstance);
    };
  } else {
    return nullptr;
  }
}
}  // namespace detail

}  // namespace skarvel
