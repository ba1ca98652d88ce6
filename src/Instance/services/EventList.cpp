/*
 * Works out which scheduled event runs next, announces it from a background thread when its moment
 * comes, and loads and saves the station's event file. DoUpdate caches the earliest next execution
 * and its event; the thread polls that cache through CheckDueEvent, which notifies the observers
 * and then moves the event on. The announcement carries the event's object ID, not the event, so
 * RunAnnouncedEvent looks it up again before it tests the run conditions and starts the actions.
 * The thread starts after the message queue is created and ends before the base class tears down
 * the list.
 */
#include "Instance/services/EventList.h"

#include <cmath>
#include <filesystem>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

IEventList::~IEventList() = default;

namespace {

// The wait between two passes while some event is next, so an announcement can trail its moment by
// about a tenth of a second.
constexpr int64_t CHECK_INTERVAL_MS = 100;

// Milliseconds of a day-number time, so that equal moments compare equal.
int64_t ToMilliseconds(TDateTime iValue) { return std::llround(iValue * 86400000.0); }

// Gives the label in front of a load problem, such as Event 3 ("News"). A null event or an empty
// description leaves just Event 3.
std::string EventName(int iIndex, const IEventListItemPtr& iEvent) {
  std::string name = "Event " + std::to_string(iIndex);
  const std::string description = iEvent ? iEvent->GetDescription() : std::string();
  if (!description.empty()) name += " (\"" + description + "\")";
  return name;
}

std::string JoinProblems(const std::vector<std::string>& iProblems) {
  std::string text;
  for (const auto& problem : iProblems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace

TEventList::TEventList(IInstanceData& iInstance, bool iOwnsObjects) : TSerializableList(iInstance, iOwnsObjects) {}

TEventList::~TEventList() = default;

void TEventList::AfterMessageQueueCreated() {
  TSerializableList::AfterMessageQueueCreated();
  // The instance broadcasts a change of its time correction.
  if (MessageQueue()) MessageQueue()->SubscribeToMessage(MSG_INSTANCE_TIMECORRECTION_CHANGE);
  auto thread = std::make_unique<TSimpleThread>(true, [this] { ExecuteProc(); }, "EventList ExecuteThread");
  {
    // The pointer is stored and the thread started under one lock, so DoUpdate finds either no
    // thread or a started one.
    std::lock_guard lock(fThreadMutex);
    fExecuteThread = std::move(thread);
    fExecuteThread->Start();
  }
}

void TEventList::BeforeDestruction() {
  // The thread works on the whole list: it ends first.
  std::unique_ptr<TSimpleThread> thread;
  {
    // Only the hand-over is locked. Ending the thread while holding the mutex could block for
    // good, because DoUpdate takes the same mutex to signal the thread.
    std::lock_guard lock(fThreadMutex);
    thread = std::move(fExecuteThread);
  }
  thread.reset();
  TSerializableList::BeforeDestruction();
}

IEventListItemPtr TEventList::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  // An item that is no IEventListItem comes back as null, not as an error.
  return std::dynamic_pointer_cast<IEventListItem>(DoGetItem(iIndex));
}

void TEventList::SetTimeZone(ITimeZoneRulesPtr iZone) {
  TUpdateScope update(*this);
  // Kept for events that come later: DoItemAdded and the loader pass it on. A null zone reaches
  // the events now in the list, but is not applied to later ones.
  fTimeZone = iZone;
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto event = std::dynamic_pointer_cast<IEventListItem>(DoGetItem(i))) event->SetTimeZone(iZone);
  fChanged |= CHANGE_NODETAIL;
}

void TEventList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::DoItemAdded(iItem, iMetadata, iIndex);
  if (fTimeZone)
    if (auto event = std::dynamic_pointer_cast<IEventListItem>(iItem)) event->SetTimeZone(fTimeZone);
}

ISerializablePtr TEventList::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  // Stored events carry no class: every element is an event.
  return CreateEventListItem(Instance());
}

void TEventList::DoUpdate() {
  TSerializableList::DoUpdate();
  // The thread is signalled only when the moment differs. Another event taking over at the same
  // moment needs no signal, since the thread keeps polling while anything is next.
  const TDateTime before = fNextExecution;
  fNextExecution = -1;
  fNextItem = nullptr;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto event = std::dynamic_pointer_cast<IEventListItem>(DoGetItem(i));
    if (!event) continue;
    const TDateTime next = event->GetNextExecution();
    // A value of -1 means the event has no next execution. With next values of -1, 45000.5 and
    // 45000.25 the third event wins; of two equal moments the event earlier in the list stays.
    if (next > -1 && (fNextExecution == -1 || next < fNextExecution)) {
      fNextExecution = next;
      fNextItem = event;
    }
  }
  // The execute thread sleeps while nothing is next: a new moment wakes it.
  if (fNextExecution != before) {
    std::lock_guard lock(fThreadMutex);
    if (fExecuteThread) fExecuteThread->SignalEvent();
  }
}

void TEventList::DoProcessMessage(const TMessageRec& iMessage) {
  TSerializableList::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_INSTANCE_TIMECORRECTION_CHANGE) return;
  // A new time correction can shift when events fall due, so each one is told and the list is
  // marked as changed.
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto event = std::dynamic_pointer_cast<IEventListItem>(DoGetItem(i))) event->TimeCorrectionChanged();
  fChanged |= CHANGE_NODETAIL;
}

void TEventList::ExecuteProc() {
  // Not through fExecuteThread: that is cleared while the thread is being ended.
  TSimpleThread* thread = TSimpleThread::Current();
  while (!thread->Terminated()) {
    // A fault in one pass is logged; the next pass tries again.
    bool anyNext = true;
    RunGuarded("EventList ExecuteThread", [this, &anyNext] {
      CheckDueEvent();
      anyNext = GetNextItem() != nullptr;
    });
    // With no event next, a pass would find nothing until the list changes,
    // and a change that gives it a next moment wakes the thread.
    thread->WaitForEvent(anyNext ? CHECK_INTERVAL_MS : INFINITE_WAIT);
  }
}

void TEventList::CheckDueEvent() {
  TUpdateScope update(*this);
  if (!fNextItem) return;
  const TDateTime now = Instance().FakeNow();
  // Both sides are rounded to whole milliseconds, so noise in the day fraction cannot hold back a
  // due event: 0.25 day is 21600000. A moment that passed long ago counts as due too.
  if (ToMilliseconds(now) < ToMilliseconds(fNextExecution)) return;
  // Holds the event for the rest of the pass, whatever happens to fNextItem meanwhile.
  IEventListItemPtr event = fNextItem;
  // The data are the object ID and the forced flag, in the order in which RunAnnouncedEvent reads
  // them. A scheduled run is not forced.
  NotifyObserversData(MSG_EVENTLIST_EVENT, MakeVariantArray({TVariant(int64_t(event->GetObjectID())), TVariant(false)}));
  event->SetLastExecution(now);
  // An unchanged last execution computes nothing; the moment must not come back.
  if (const TDateTime next = event->GetNextExecution(); next > -1 && ToMilliseconds(next) <= ToMilliseconds(now))
    event->Invalidate();
  fChanged |= CHANGE_NODETAIL;
}

void TEventList::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // Goes past the loader of the direct base TSerializableList, because the loop below reads the
  // items itself and collects the faults of each event.
  TObservableList::DoLoadFromXML(iXML);
  DoClear();
  fLoadProblems.clear();
  int index = 0;
  for (auto node : iXML->GetChildNodes()) {
    const std::string nodeName = node->GetNodeName();
    // Text and comment nodes have names such as #text. They are passed over and do not count in
    // the event number.
    if (nodeName.empty() || nodeName[0] == '#') continue;
    // Counted before the event is read, so numbers start at 1 and match the position in the file
    // even after a skipped event.
    ++index;
    IEventListItemPtr event;
    try {
      event = CreateEventListItem(Instance());
      // Set before the event is read, so that it knows its zone while it takes in its schedule.
      if (fTimeZone) event->SetTimeZone(fTimeZone);
      event->LoadFromXML(node);
      Add(event);
    } catch (const std::exception& e) {
      // Named by number alone, since the event may have failed before its description was read.
      fLoadProblems.push_back(EventName(index, nullptr) + ": " + e.what() + "; event skipped");
      continue;
    }
    // These faults do not remove the event: it is already in the list, and they are only reported.
    for (const auto& problem : event->GetLoadProblems()) fLoadProblems.push_back(EventName(index, event) + ": " + problem);
    for (const auto& problem : event->GetScheduleProblems())
      fLoadProblems.push_back(EventName(index, event) + ": " + problem);
  }
}

void TEventList::LoadFromFile(const std::string& iFilename) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  ISXMLNodePtr root = document->GetDocumentElement();
  bool loaded = false;
  if (root && root->GetNodeName() == "EventList") {
    LoadFromXML(root);
    loaded = true;
  } else if (root) {
    for (auto child : root->GetChildNodes())
      if (child->GetNodeName() == "EventList") {
        LoadFromXML(child);
        loaded = true;
      }
  }
  std::vector<std::string> problems;
  if (loaded) {
    // Each DoLoadFromXML clears the problems, so after several "EventList" children these are the
    // problems of the last one.
    problems = GetLoadProblems();
  } else {
    problems.push_back("no \"EventList\" element, nothing loaded");
    // Stored as well, so that GetLoadProblems reports this load and not the one before it.
    WriteField(fLoadProblems, problems);
  }
  if (problems.empty()) return;
  if (ISystemLogPtr log = Instance().GetSystemLog())
    log->Log(lcWarning, "Event list \"" + iFilename + "\": " + JoinProblems(problems));
}

IEventListPtr CreateEventList(IInstanceData& iInstance) { return CreateInstanceObject<TEventList>(iInstance, false); }

void RegisterEventListClasses(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TEventListItem>(IEventListItem::IID);
  iFactory.RegisterClass<TEventList>(IEventList::IID);
}

// ---------------------------------------------------------------- what the owner does

bool EventMayRun(IEventListItem& iEvent, IEventRunState& iState, bool iOnAir, bool iForced) {
  const int playlist = iEvent.GetPlaylist();
  // A playlist number outside the count skips the mode test: with 3 playlists only 0 to 2 are
  // tested. A forced run skips it too, but not the on-air test below.
  if (!iForced && playlist >= 0 && playlist < iState.GetPlaylistCount()) {
    const bool automation = iState.IsInAutomation(playlist);
    if (!((iEvent.GetRunInAutomation() && automation) || (iEvent.GetRunInAssist() && !automation))) return false;
  }
  return (iEvent.GetRunOnAir() && iOnAir) || (iEvent.GetRunOffAir() && !iOnAir);
}

bool RunAnnouncedEvent(IInstanceData& iInstance, IEventList& iList, const TMessageRec& iMessage,
                       IEventRunState& iState) {
  if (iMessage.MessageType != MSG_EVENTLIST_EVENT || iMessage.DataCount() < 1) return false;
  // The event may have left the list since it was announced; then nothing runs.
  auto event = std::dynamic_pointer_cast<IEventListItem>(iList.FindByID(iMessage.DataAt(0).AsInt64()));
  if (!event) return false;
  // The flag is optional in the message; without it the run is not forced.
  const bool forced = iMessage.DataCount() > 1 && iMessage.DataAt(1).AsBoolean();
  if (!EventMayRun(*event, iState, iInstance.GetOnAir(), forced)) return false;
  if (!event->GetNoLogging())
    if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcInfo, "Executing event " + event->GetDescription());
  if (auto actions = event->GetActions()) actions->ExecuteAsync(event->GetPlaylist(), 0);
  return true;
}

std::string FindEventListFile(const std::string& iConfigFolder, const std::string& iRootFolder) {
  namespace fs = std::filesystem;
  for (const fs::path& candidate : {fs::path(iConfigFolder) / "events.ske", fs::path(iRootFolder) / "standard0.ske",
                                    fs::path(iRootFolder) / "standard.ske"}) {
    std::error_code error;
    // The error_code form does not throw, so a path that cannot be examined counts as no file and
    // the next candidate is tried.
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

std::string LoadStationEventList(IInstanceData& iInstance, IEventList& iList, const std::string& iConfigFolder,
                                 const std::string& iRootFolder) {
  const std::string filename = FindEventListFile(iConfigFolder, iRootFolder);
  // Having no file is no error: nothing is logged and the list stays as it is.
  if (filename.empty()) return {};
  try {
    iList.LoadFromFile(filename);
  } catch (const std::exception& e) {
    // The next save writes events.ske; keep the unreadable file so the
    // station's schedule can still be recovered by hand.
    std::string kept;
    std::error_code error;
    // The name is fixed, so each failed load overwrites the copy kept by the one before.
    const std::string copy = filename + ".unreadable";
    if (std::filesystem::copy_file(filename, copy, std::filesystem::copy_options::overwrite_existing, error))
      kept = "; kept as " + copy;
    if (ISystemLogPtr log = iInstance.GetSystemLog())
      log->Log(lcError, "Error loading event list " + filename + ": " + e.what() + kept);
  }
  // Also returned after a failed load, so a non-empty result does not mean that the events were
  // loaded.
  return filename;
}

bool SaveStationEventList(IInstanceData& iInstance, IEventList& iList, const std::string& iConfigFolder) {
  try {
    // Written here even when the events came from a standard file; FindEventListFile looks here
    // first, so the saved list wins at the next load.
    iList.SaveToFile((std::filesystem::path(iConfigFolder) / "events.ske").string());
    return true;
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcError, std::string("Error saving event list: ") + e.what());
    return false;
  }
}

}  // namespace skarvel
