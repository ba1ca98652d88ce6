/*
 * Brackets changes to an object under its lock and turns them into notifications.
 * BeginUpdateWithTimeout locks and counts, setters OR bits into fChanged, and the EndUpdate that
 * finds the count at 1 runs the hooks, DoUpdate and NotifyChange before it unlocks. NotifyChange
 * posts through NotifyObservers and then calls the synchronous handler. Every successful begin
 * needs an end on the same thread, because the count and the pending bits belong to the lock's
 * holder; the observer list has its own mutex.
 */
#include "Classes/objects/UpdateObject.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/MessageRun.h"

namespace skarvel {

void EndUpdateNoThrow(IUpdateObject& iObject) noexcept {
  try {
    iObject.EndUpdate();
  } catch (...) {
    // Making the report can throw as well, and an exception leaving a noexcept function would end
    // the program.
    try {
      auto* object = dynamic_cast<TInstanceObject*>(&iObject);
      ReportDroppedException(object ? &object->Instance() : nullptr,
                             "closing an update bracket of " + iObject.GetObjectClassID());
    } catch (...) {
    }
  }
}

bool SameValue(double iA, double iB, double iTolerance) {
  // Without a tolerance, the smaller magnitude times 1e-12 is taken, but at least 1e-12: 1000
  // against 1001 gives 1e-9, while a comparison with 0 falls back to 1e-12.
  if (iTolerance == 0) iTolerance = std::max(std::min(std::fabs(iA), std::fabs(iB)) * 1e-12, 1e-12);
  return iA > iB ? (iA - iB) <= iTolerance : (iB - iA) <= iTolerance;
}

TUpdateObject::TUpdateObject(IInstanceData& iInstance)
    : TInstanceObject(iInstance), fChangeMessage(MSG_CHANGE) {}

void TUpdateObject::AfterClassConfig(const TClassConfig& iConfig) {
  TInstanceObject::AfterClassConfig(iConfig);
  fChangeMessage = iConfig.ChangeMessage;
}

TUpdateObject::~TUpdateObject() = default;

void TUpdateObject::AddObserver(TMessageHandle iHandle) {
  std::lock_guard<std::mutex> guard(fObserversMutex);
  // A handle is kept once, so a repeated call brings no second copy of a message and one
  // RemoveObserver undoes them all.
  if (std::find(fObservers.begin(), fObservers.end(), iHandle) == fObservers.end()) fObservers.push_back(iHandle);
}

void TUpdateObject::RemoveObserver(TMessageHandle iHandle) {
  std::lock_guard<std::mutex> guard(fObserversMutex);
  fObservers.erase(std::remove(fObservers.begin(), fObservers.end(), iHandle), fObservers.end());
}

size_t TUpdateObject::ObserverCount() {
  std::lock_guard<std::mutex> guard(fObserversMutex);
  return fObservers.size();
}

bool TUpdateObject::LockCurrentMutex(uint32_t iTimeout) {
  for (;;) {
    IMutex& mutex = Mutex();
    if (iTimeout == 0xFFFFFFFF) mutex.Lock();
    else if (!mutex.LockWithTimeout(iTimeout)) return false;
    // The lock is replaced only by a holder of the current one, so it stays put from here on.
    if (&mutex == &Mutex()) return true;
    mutex.Unlock();
  }
}

// On false nothing was locked or counted, so the caller must not call EndUpdate. Nested brackets
// only raise the count: AfterBeginUpdate runs on the step from 0 to 1.
bool TUpdateObject::BeginUpdateWithTimeout(uint32_t iTimeout) {
  if (!LockCurrentMutex(iTimeout)) return false;
  if (fUpdateCount++ == 0) AfterBeginUpdate();
  return true;
}

void TUpdateObject::EndUpdate() {
  try {
    // The count is still 1 while the hooks run, so a bracket opened inside one of them goes to 2
    // and back without starting a second notification.
    if (!fInUpdateLoop && !IsDeleting() && fUpdateCount == 1) {
      fInUpdateLoop = true;
      // The reset sits in a destructor so that it also happens when a hook or handler throws; it
      // runs before the catch block, thus still under the lock.
      struct TLoopEnd {
        TUpdateObject* Self;
        ~TLoopEnd() {
          Self->fChanged = 0;
          Self->fInUpdateLoop = false;
        }
      } loopEnd{this};
      BeforeEndUpdate();
      // Deferred bits join only at the end of a batch or run. With fChanged 0x1 and fDeferChanged
      // 0x4, that closing announces 0x5; an earlier one announces just 0x1 and keeps 0x4.
      if (fLastMessageReceived) {
        fChanged |= fDeferChanged;
        fDeferChanged = 0;
        fLastMessageReceived = false;
      }
      bool needsUpdate = (fChanged & CHANGE_NODETAIL) != 0;
      CheckChanged(needsUpdate);
      if (needsUpdate) DoUpdate();
      NotifyChange();
    }
  } catch (...) {
    // The bracket is closed all the same: a failed notification must leave
    // the object unlocked, and counting from zero so that it notifies again.
    --fUpdateCount;
    Mutex().Unlock();
    throw;
  }
  --fUpdateCount;
  Mutex().Unlock();
}

void TUpdateObject::NotifyChange() {
  if (fChanged == 0 || fChangeMessage == MSG_NONE) return;
  // The message is built only for listeners, but the handler below is called either way.
  if (HasListeners(fChangeMessage)) NotifyObserversData(fChangeMessage, MakeVariantArray({fChanged}));
  if (fOnSyncChange) fOnSyncChange(this, GetObjectID(), fChangeMessage, fChanged);
}

// Wraps from 2147483647 to 0, because one more increment would overflow the int.
void TUpdateObject::DoUpdate() { fUpdateState = fUpdateState == 2147483647 ? 0 : fUpdateState + 1; }

void TUpdateObject::Invalidate() {
  BeginUpdate();
  fChanged |= CHANGE_NODETAIL;
  EndUpdate();
}

void TUpdateObject::MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) {
  TInstanceObject::MessageReceived(iMessage, iRemaining, iBatchEnd);
  // inside an announced run the batch ends with the run
  fLastMessageReceived = iBatchEnd && !InMessageRun();
  // The end of a run queued behind the messages it waited for.
  if (iMessage.MessageType == MSG_NONE && iMessage.Sender == GetObjectID() &&
      dynamic_cast<const TMessageRunEnd*>(iMessage.ExtData.get())) {
    if (fMessageRuns == 0) throw ELockError("A queued run of messages ended that was not begun");
    // With two runs open, the first end leaves 1 and releases nothing; the second reaches 0, and
    // MessageRunEnded sets fLastMessageReceived for the enclosing bracket's EndUpdate to read.
    if (--fMessageRuns == 0) MessageRunEnded();
  }
}

void TUpdateObject::BeginProcessMessages() {
  TUpdateScope update(*this);
  ++fMessageRuns;
  update.End();
}

void TUpdateObject::EndProcessMessages() {
  TUpdateScope update(*this);
  if (fMessageRuns == 0) throw ELockError("EndProcessMessages without BeginProcessMessages");
  if (--fMessageRuns == 0) MessageRunEnded();
  update.End();
}

void TUpdateObject::SetSharedLock(IMutexPtr iMutex) {
  if (!iMutex) iMutex = CreateMutex();
  if (ClaimFirstMutex(iMutex)) {
    // Never locked before: the object has it already, what goes with the object follows.
    SetMutex(std::move(iMutex));
    return;
  }
  LockCurrentMutex(0xFFFFFFFF);
  IMutex& current = Mutex();
  // The new lock is in place before the old one is let go, so a thread waiting on the old one
  // finds Mutex() changed in LockCurrentMutex and retries.
  SetMutex(std::move(iMutex));
  current.Unlock();
}

IStringsPtr TUpdateObject::GetTempData() {
  TUpdateScope update(*this);
  if (!fTempData) fTempData = TStringsAdapter::Create();
  IStringsPtr result = fTempData;
  update.End();
  return result;
}

IInterfacePtr TUpdateObject::GetOwner() {
  BeginRead();
  auto owner = fOwner.lock();
  EndRead();
  return owner;
}

void TUpdateObject::SetOwner(const IInterfacePtr& iOwner) {
  TUpdateScope update(*this);
  if (iOwner.get() != fOwnerRaw) {
    // Null when the former owner is already gone; the cast below then yields null too and
    // EndObserve is skipped.
    IInterfacePtr old = fOwner.lock();
    fOwner = iOwner;
    fOwnerRaw = iOwner.get();
    if (fAutoObserveOwner && MessageQueue()) {
      if (auto o = std::dynamic_pointer_cast<IObservable>(old)) MessageQueue()->EndObserve(o);
      if (auto o = std::dynamic_pointer_cast<IObservable>(iOwner)) MessageQueue()->BeginObserve(o);
    }
    fChanged |= CHANGE_OWNER;
  }
  update.End();
}

void TUpdateObject::SetOnSyncChange(TSyncChangeEvent iHandler) {
  BeginUpdate();
  fOnSyncChange = std::move(iHandler);  // never a change message
  EndUpdate();
}

void TUpdateObject::SetDeleting() {
  // A read bracket locks without counting, so this runs no hooks and sends no change message.
  BeginRead();
  MarkDeleting();
  EndRead();
}

void TUpdateObject::WriteTimeValueEx(double& iField, uint32_t iChangedDetails, double iValue, double iTolerance) {
  TUpdateScope update(*this);
  // The unrounded value is compared and the rounded one stored: 0.0625 written over 0 becomes
  // 62.5, then 62, and is kept as 0.062.
  if (!SameValue(iField, iValue, iTolerance)) {
    // Nearest millisecond, an exact half to the even neighbour.
    iField = std::nearbyint(iValue * 1000.0) / 1000.0;
    fChanged |= iChangedDetails;
  }
  update.End();
}

bool TUpdateObject::PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) {
  return Instance().GetMessageDispatcher().PostMessage(iHandle, iMessage);
}

bool TUpdateObject::PostMessageData(TMessageHandle iHandle, TMessageType iType, TVariantArray iData,
                                   IInterfacePtr iExtData) {
  return PostMessage(iHandle, TMessageRec::Create(GetObjectID(), iType, std::move(iData), std::move(iExtData)));
}

void TUpdateObject::PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) {
  Instance().GetMessageDispatcher().PostMessageDelayed(iHandle, iDelay, iMessage);
}

void TUpdateObject::PostMessageDelayedData(TMessageHandle iHandle, uint32_t iDelay, TMessageType iType,
                                          TVariantArray iData, IInterfacePtr iExtData) {
  PostMessageDelayed(iHandle, iDelay, TMessageRec::Create(GetObjectID(), iType, std::move(iData), std::move(iExtData)));
}

void TUpdateObject::PostMessageDelayedExt(TMessageHandle iHandle, uint32_t iDelay, TMessageType iType,
                                         IInterfacePtr iExtData) {
  PostMessageDelayed(iHandle, iDelay, TMessageRec::Create(GetObjectID(), iType, std::move(iExtData)));
}

void TUpdateObject::NotifyObservers(const TMessageRec& iMessage) {
  IMessageDispatcher& dispatcher = Instance().GetMessageDispatcher();
  {
    std::lock_guard<std::mutex> guard(fObserversMutex);
    // Erasing moves the next handle to the same index, so i advances only after a success: with
    // three handles and the second refused, the third is posted at index 1.
    for (size_t i = 0; i < fObservers.size();) {
      if (dispatcher.PostMessage(fObservers[i], iMessage)) ++i;
      else fObservers.erase(fObservers.begin() + static_cast<std::ptrdiff_t>(i));  // its queue is gone
    }
  }
  dispatcher.BroadcastMessage(iMessage);
}

bool TUpdateObject::HasListeners(TMessageType iType) {
  {
    std::lock_guard<std::mutex> guard(fObserversMutex);
    if (!fObservers.empty()) return true;
  }
  return Instance().GetMessageDispatcher().HasBroadcastReceivers(iType);
}

void TUpdateObject::NotifyObserversExt(TMessageType iType, IInterfacePtr iExtData) {
  if (!HasListeners(iType)) return;
  NotifyObservers(TMessageRec::Create(GetObjectID(), iType, std::move(iExtData)));
}

void TUpdateObject::NotifyObserversData(TMessageType iType, TVariantArray iData, IInterfacePtr iExtData) {
  if (!HasListeners(iType)) return;
  NotifyObservers(TMessageRec::Create(GetObjectID(), iType, std::move(iData), std::move(iExtData)));
}

}  // namespace skarvel
