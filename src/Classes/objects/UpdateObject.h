#pragma once
// TUpdateObject: the base of every observable, lockable domain object.
// Setters run inside update brackets and OR change bits into a pending set;
// the outermost EndUpdate turns the set into one change message, posted to
// every observer and broadcast to every subscriber, and then calls the
// synchronous change handler while the object is still locked.
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Classes/objects/InstanceObject.h"
#include "Classes/objects/ObservableInterface.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

class TUpdateObject;

constexpr uint32_t CHANGE_OWNER = 0x4000000;     // bit 26
constexpr uint32_t CHANGE_NODETAIL = 0x8000000;  // bit 27
constexpr uint32_t CHANGE_ALL = 0xFFFFFFFF;

using TSyncChangeEvent =
    std::function<void(TUpdateObject* iSender, TObjectID iObjectID, TMessageType iChangeMessage, uint32_t iChanges)>;

class IUpdateObject : public virtual IObservable {
public:
  static constexpr TGUID IID = "{4C481E54-568A-46B4-BAAA-C0071932FDCF}"_guid;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginUpdate() = 0;
  virtual bool BeginUpdateWithTimeout(uint32_t iTimeout) = 0;
  virtual void EndUpdate() = 0;
  virtual void Invalidate() = 0;
  virtual void SetSharedLock(IMutexPtr iMutex) = 0;
  virtual int GetUpdateState() = 0;
  virtual TMessageHandle GetMessageHandle() const = 0;
  // A scratch name/value list, made on first request.
  virtual IStringsPtr GetTempData() = 0;
  virtual IInterfacePtr GetOwner() = 0;
  virtual void SetOwner(const IInterfacePtr& iOwner) = 0;
  virtual std::string GetObjectClassID() const = 0;
  virtual std::string GetObjectClassDescription() const = 0;
  virtual std::string GetObjectClassColor() const = 0;
  virtual TMessageType GetChangeMessage() const = 0;
  virtual TSyncChangeEvent GetOnSyncChange() = 0;
  virtual void SetOnSyncChange(TSyncChangeEvent iHandler) = 0;
};
using IUpdateObjectPtr = std::shared_ptr<IUpdateObject>;

// A receiver told that a run of its messages is under way: the changes its
// messages cause until the run ends are collected and announced once, when
// the last EndProcessMessages closes the run. Runs nest.
class INotifiedMessageReceiver : public virtual IInterface {
public:
  static constexpr TGUID IID = "{B695DA4F-59BD-4568-ADDB-41607299EF73}"_guid;
  virtual void BeginProcessMessages() = 0;
  // ELockError without a matching BeginProcessMessages.
  virtual void EndProcessMessages() = 0;
};

// Closes an update bracket where nothing may be thrown (a scope that an
// exception is leaving): an error of the closing is logged and dropped, so
// that the first error reaches the caller.
void EndUpdateNoThrow(IUpdateObject& iObject) noexcept;

// Scope guard for the update bracket of any update object. The closing runs
// the change notification, which may throw (a change handler, DoUpdate), and
// a destructor must not: the normal way out therefore closes the bracket with
// End(), so that such an error reaches the caller. A scope left by an
// exception closes it in the destructor through EndUpdateNoThrow.
class TUpdateScope {
public:
  explicit TUpdateScope(IUpdateObject& iObject) : fObject(&iObject) { iObject.BeginUpdate(); }
  ~TUpdateScope() {
    if (fObject) EndUpdateNoThrow(*fObject);
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

  void End() { std::exchange(fObject, nullptr)->EndUpdate(); }

private:
  IUpdateObject* fObject;
};

class TUpdateObject : public TInstanceObject, public virtual IUpdateObject, public virtual INotifiedMessageReceiver {
  SKARVEL_CLASS(TUpdateObject, TInstanceObject)

public:
  explicit TUpdateObject(IInstanceData& iInstance);
  ~TUpdateObject() override;

  // IObservable
  void AddObserver(TMessageHandle iHandle) override;
  void RemoveObserver(TMessageHandle iHandle) override;
  TObjectID GetObjectID() const override { return TInstanceObject::GetObjectID(); }

  // IUpdateObject
  void BeginRead() override { LockCurrentMutex(0xFFFFFFFF); }
  void EndRead() override { Mutex().Unlock(); }
  void BeginUpdate() override { BeginUpdateWithTimeout(0xFFFFFFFF); }
  bool BeginUpdateWithTimeout(uint32_t iTimeout) override;
  void EndUpdate() override;
  void Invalidate() override;
  void SetSharedLock(IMutexPtr iMutex) override;
  int GetUpdateState() override { return ReadField(fUpdateState); }
  TMessageHandle GetMessageHandle() const override { return TInstanceObject::GetMessageHandle(); }
  IStringsPtr GetTempData() override;
  IInterfacePtr GetOwner() override;
  void SetOwner(const IInterfacePtr& iOwner) override;
  std::string GetObjectClassID() const override { return TInstanceObject::GetObjectClassID(); }
  std::string GetObjectClassDescription() const override { return TInstanceObject::GetObjectClassDescription(); }
  std::string GetObjectClassColor() const override { return TInstanceObject::GetObjectClassColor(); }
  TMessageType GetChangeMessage() const override { return fChangeMessage; }
  TSyncChangeEvent GetOnSyncChange() override { return ReadField(fOnSyncChange); }
  void SetOnSyncChange(TSyncChangeEvent iHandler) override;

  // INotifiedMessageReceiver
  void BeginProcessMessages() override;
  void EndProcessMessages() override;

  // From now on EndUpdate sends nothing and queued messages are dropped.
  void SetDeleting();
  size_t ObserverCount();

  // Generic field accessors: every property goes through these.
  template <class T>
  T ReadField(const T& iField) {
    BeginRead();
    struct TEnd {
      TUpdateObject* Self;
      ~TEnd() { Self->EndRead(); }
    } end{this};
    return iField;
  }
  template <class T, class V>
  void WriteFieldEx(T& iField, const V& iValue, uint32_t iChangedDetails) {
    TUpdateScope update(*this);
    if (!(iField == iValue)) {
      iField = iValue;
      fChanged |= iChangedDetails;
    }
    update.End();
  }
  template <class T, class V>
  void WriteField(T& iField, const V& iValue) {
    WriteFieldEx(iField, iValue, fDefaultChangedDetails);
  }
  // Stores the value rounded to the millisecond when it differs beyond the tolerance.
  void WriteTimeValueEx(double& iField, uint32_t iChangedDetails, double iValue, double iTolerance = 0);
  void WriteTimeValue(double& iField, double iValue, double iTolerance = 0) {
    WriteTimeValueEx(iField, fDefaultChangedDetails, iValue, iTolerance);
  }

protected:
  bool TryBeginProcessMessage() override { return BeginUpdateWithTimeout(100); }
  void EndProcessMessage() override { EndUpdate(); }
  void MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) override;
  void AfterClassConfig(const TClassConfig& iConfig) override;

  virtual void CheckChanged(bool& ioNeedsUpdate) {
    if (fChanged != 0) ioNeedsUpdate = true;
  }
  virtual void NotifyChange();
  virtual void DoUpdate();
  virtual void AfterBeginUpdate() {}
  virtual void BeforeEndUpdate() {}
  // Whether a run of messages announced by BeginProcessMessages is open.
  bool InMessageRun() const { return fMessageRuns > 0; }
  // The last EndProcessMessages: what the run's messages changed is announced
  // when the bracket it runs in closes. Overrides add what they collected.
  virtual void MessageRunEnded() { fLastMessageReceived = true; }

  bool PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage);
  bool PostMessageData(TMessageHandle iHandle, TMessageType iType, TVariantArray iData, IInterfacePtr iExtData = nullptr);
  void PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage);
  void PostMessageDelayedData(TMessageHandle iHandle, uint32_t iDelay, TMessageType iType, TVariantArray iData,
                              IInterfacePtr iExtData = nullptr);
  void PostMessageDelayedExt(TMessageHandle iHandle, uint32_t iDelay, TMessageType iType, IInterfacePtr iExtData);
  void NotifyObservers(const TMessageRec& iMessage);
  // Whether a notification of the type reaches anyone: an observer, a
  // subscriber or a catch-all queue. Nobody listening, no message is made.
  bool HasListeners(TMessageType iType);
  void NotifyObserversExt(TMessageType iType, IInterfacePtr iExtData);
  void NotifyObserversData(TMessageType iType, TVariantArray iData, IInterfacePtr iExtData = nullptr);

  // Owned by the thread holding the lock.
  int fUpdateCount = 0;
  bool fInUpdateLoop = false;
  uint32_t fChanged = 0;
  uint32_t fDeferChanged = 0;
  bool fLastMessageReceived = false;
  int fMessageRuns = 0;
  int fUpdateState = 0;
  TMessageType fChangeMessage;
  std::weak_ptr<IInterface> fOwner;
  IInterface* fOwnerRaw = nullptr;  // identity of the owner, for comparison only
  bool fAutoObserveOwner = false;
  uint32_t fDefaultChangedDetails = CHANGE_ALL;
  TSyncChangeEvent fOnSyncChange;
  IStringsPtr fTempData;

private:
  // Locks the object's lock of the moment. SetSharedLock may replace it while
  // a thread waits for the old one; that thread then lets the old one go and
  // takes the new one, so that its bracket neither runs under a lock nobody
  // else takes any more nor ends on one it does not own.
  bool LockCurrentMutex(uint32_t iTimeout);

  std::mutex fObserversMutex;
  std::vector<TMessageHandle> fObservers;
};

// Scope guard for the read bracket of any update object.
class TReadScope {
public:
  explicit TReadScope(IUpdateObject& iObject) : fObject(iObject) { fObject.BeginRead(); }
  ~TReadScope() { fObject.EndRead(); }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

private:
  IUpdateObject& fObject;
};

// True when two doubles are the same within the tolerance; 0 picks a
// tolerance relative to their size.
bool SameValue(double iA, double iB, double iTolerance = 0);

}  // namespace skarvel
