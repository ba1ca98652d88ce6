/*
 * Ties play events to the life of a ticket object: StartLogEx injects the start, SetCurrentTitle a
 * title change, and releasing the last reference to the ticket the stop. Inject runs on the
 * caller's thread, where it writes the system log and notifies the observers before it queues the
 * event. Counting and delivery follow on the worker thread in DeliverEvent. ForwardEvent enters at
 * the queue, so its events skip the system log and the item messages. BeforeDestruction has to end
 * the worker while the logger is still whole, because the queue's handler calls back into it.
 */
#include "Instance/services/Logger.h"

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// One play of an item. The logger is referred to without being kept alive:
// tickets end before the logger does.
class TLoggingTicket final : public virtual ILoggingTicket {
public:
  TLoggingTicket(TLogger& iLogger, IInstanceData& iInstance, TLoggingEvent iEvent)
      : fLogger(iLogger), fInstance(iInstance), fEvent(std::move(iEvent)), fStartTS(Clock().TickCount64()) {}
  // Runs on whichever thread drops the last reference, so that thread also does the logging and
  // notifying inside Inject.
  ~TLoggingTicket() override {
    try {
      // The copy keeps the start's UniqueID, item, region and on-air state. Observers can pair
      // both events by the ID, and the worker lowers the same count that the start raised.
      TLoggingEvent stop = fEvent;
      stop.CurrentTimestamp = fInstance.FakeNow();
      stop.Scope = lsoOnStop;
      // Measured on the tick count and not as the difference of two FakeNow values, so a shift of
      // that time does not alter the duration. 2500 ticks give 2.5 here, which the system log line
      // cuts to "2 seconds".
      stop.ActualDuration = static_cast<double>(Clock().TickCount64() - fStartTS) / 1000.0;
      fLogger.Inject(stop);
    } catch (const std::exception& e) {
      // A destructor reports instead of raising.
      ReportThreadFault(CurrentThreadName(), std::string("Logging ticket: ") + e.what());
    }
  }
  std::shared_ptr<IPlaylistItem> GetItem() override { return fEvent.Item; }
  std::string GetUniqueID() override { return fEvent.UniqueID; }
  void SetCurrentTitle(const std::string& iTitle) override {
    TLoggingEvent title = fEvent;
    title.CurrentTimestamp = fInstance.FakeNow();
    title.Scope = lsoCurrentTitle;
    title.CurrentTitle = iTitle;
    fLogger.Inject(title);
  }

private:
  TLogger& fLogger;
  IInstanceData& fInstance;
  // Stays as it was at the start: title and stop events are changed copies, so a title set earlier
  // does not show up in the stop event.
  const TLoggingEvent fEvent;
  const int64_t fStartTS;
};

}  // namespace

TLogger::TLogger(IInstanceData& iInstance)
    : TUpdateObject(iInstance),
      fLogInterfaces(CreateInstanceObject<TLogInterfaceList>(iInstance, true)),
      fWorkerQueue(std::make_unique<TAsyncQueue<TLoggingEvent>>(true, WorkerThreadName)),
      fCurrentStats(std::make_unique<TLoggingStats>()) {
  // Set up in the constructor's body, when all members exist: the first delivery already needs
  // fCurrentStats, which is initialised after the queue.
  fWorkerQueue->SetOnProcessItem([this](const TLoggingEvent& iEvent, bool&) { DeliverEvent(iEvent); });
  fWorkerQueue->Start();
}

TLogger::~TLogger() = default;

void TLogger::BeforeDestruction() {
  // Set before the queue goes, so that calls to Inject and ForwardEvent from here on return at
  // once.
  fDestroying = true;
  fWorkerQueue.reset();  // an event in delivery finishes; queued ones are dropped
  TUpdateObject::BeforeDestruction();
}

ILoggingTicketPtr TLogger::StartLog(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion,
                                    bool iForceNoForward) {
  return StartLogEx(iItem, iRegion, Instance().GetOnAir(), iForceNoForward);
}

ILoggingTicketPtr TLogger::StartLogEx(const std::shared_ptr<IPlaylistItem>& iItem, uint8_t iRegion, bool iOnAir,
                                      bool iForceNoForward) {
  TLoggingEvent event;
  event.CurrentTimestamp = event.StartTime = Instance().FakeNow();
  event.Scope = lsoOnStart;
  event.Item = iItem;
  event.Region = iRegion;
  event.OnAir = iOnAir;
  event.UniqueID = NewGUIDString();
  // The flag is copied into the ticket along with the event, so a suppressed start also suppresses
  // its title and stop events. The caller still gets a ticket. An item may be missing, hence the
  // null check.
  event.NoForward = iForceNoForward || (iItem && iItem->GetOptions().Contains(pioNoLogging));
  // The ticket exists before the start goes out. Should Inject raise, unwinding releases the
  // ticket, and its destructor still tries to send the stop.
  auto ticket = std::make_shared<TLoggingTicket>(*this, Instance(), event);
  Inject(event);
  return ticket;
}

void TLogger::Inject(const TLoggingEvent& iEvent) {
  if (fDestroying || iEvent.NoForward) return;
  auto log = Instance().GetSystemLog();
  const std::string summary = iEvent.Item ? iEvent.Item->GetSummary() : std::string();
  // The item travels beside the data array, at whose first place it stands.
  switch (iEvent.Scope) {
    case lsoOnStart:
      if (log) log->Log(lcPlaylist, "Start: " + summary);
      NotifyObserversData(MSG_ITEM_START,
                          MakeVariantArray({TVariant(), int32_t(iEvent.Region), iEvent.OnAir, iEvent.UniqueID}),
                          iEvent.Item);
      break;
    case lsoOnStop:
      if (log)
        log->Log(lcPlaylist, "Stop: " + summary + " (" + std::to_string(static_cast<int64_t>(iEvent.ActualDuration)) +
                                 " seconds)");
      NotifyObserversData(MSG_ITEM_STOP,
                          MakeVariantArray({TVariant(), int32_t(iEvent.Region), iEvent.OnAir, iEvent.UniqueID,
                                            iEvent.ActualDuration}),
                          iEvent.Item);
      break;
    case lsoCurrentTitle:
      NotifyObserversData(MSG_ITEM_CURRENTTITLE,
                          MakeVariantArray({TVariant(), int32_t(iEvent.Region), iEvent.CurrentTitle}), iEvent.Item);
      break;
    default:
      break;
  }
  // Queued last, after the observers were notified. Scopes without a case above come here too and
  // reach the outputs without a log line or an item message.
  if (fWorkerQueue) fWorkerQueue->Enqueue(iEvent);
}

void TLogger::ForwardEvent(const TLoggingEvent& iEvent) {
  // NoForward is not looked at here, unlike in Inject.
  if (fDestroying || !fWorkerQueue) return;
  fWorkerQueue->Enqueue(iEvent);
}

TLoggingStats TLogger::GetCurrentStats() {
  // Pairs with the update scope in DeliverEvent, so the copy never shows a half-made change.
  TReadScope read(*this);
  return *fCurrentStats;
}

void TLogger::DeliverEvent(const TLoggingEvent& iEvent) {
  bool failed = false;
  {
    // The logger's lock guards the counts and the read lock on the list keeps its outputs in place
    // during the loop. Code that needs both should take them in this order, or two threads could
    // wait for each other.
    TUpdateScope update(*this);
    TReadScope outputs(*fLogInterfaces);
    failed = DeliverLocked(iEvent);
  }
  // Outside the locks: the report reads the instance's state, whose lock is
  // held while the instance configures the outputs.
  if (failed) SaveDebugBugReport(Instance(), false);
}

bool TLogger::DeliverLocked(const TLoggingEvent& iEvent) {
  bool failed = false;
  // Events without an item (from scripts) reach the outputs but are not counted.
  if (iEvent.Item && (iEvent.Scope == lsoOnStart || iEvent.Scope == lsoOnStop)) {
    const auto type = static_cast<size_t>(iEvent.Item->GetItemType());
    // An item type beyond the table is not counted, but its event is still delivered.
    if (type < fCurrentStats->size()) {
      int32_t& count = (*fCurrentStats)[type][iEvent.Region];
      if (iEvent.Scope == lsoOnStart) ++count;
      else if (count > 0) --count;
    }
  }
  // Holds a copy of the counts taken after the change, so a start event already includes its own
  // item. Later events alter fCurrentStats but not what receivers of this payload read.
  auto payload = std::make_shared<TDataWrapper<TLoggingEventAndStats>>(TLoggingEventAndStats{iEvent, *fCurrentStats});
  NotifyObserversExt(MSG_LOG_EVENT, payload);
  for (int i = 0; i < fLogInterfaces->GetCount(); ++i) {
    auto output = fLogInterfaces->GetItem(i);
    // Caught for each output separately, so one that fails does not keep the event from those
    // after it.
    try {
      output->Log(payload->Data());
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Logging error (" + output->GetCaption() + "): " + e.what(), nullptr, true);
      failed = true;
    }
  }
  return failed;
}

// ---------------------------------------------------------------- ticket list

void TLoggingTicketList::Add(const ILoggingTicketPtr& iTicket) {
  ILoggingTicketPtr replaced;
  {
    TUpdateScope update(*this);
    // Creates an empty slot for a new ID, in which case replaced stays null and nothing is
    // released.
    auto& slot = fTickets[iTicket->GetUniqueID()];
    replaced = std::move(slot);
    slot = iTicket;
    fChanged |= 1;
  }
  // Released outside the lock: its stop event is logged here.
}

void TLoggingTicketList::RemoveByUniqueID(const std::string& iID) {
  // Declared outside the block, as in Add, so the ticket is let go after the lock. The stop event
  // follows only if the list held the last reference.
  ILoggingTicketPtr removed;
  {
    TUpdateScope update(*this);
    auto it = fTickets.find(iID);
    // An unknown ID leaves the list and its change mark untouched.
    if (it == fTickets.end()) return;
    removed = std::move(it->second);
    fTickets.erase(it);
    fChanged |= 1;
  }
}

size_t TLoggingTicketList::Count() {
  TReadScope read(*this);
  return fTickets.size();
}

}  // namespace skarvel
