#pragma once
// The station's scheduled events, the "EventList ExecuteThread" that
// announces each event when its moment has come (MSG_EVENTLIST_EVENT), and
// the event list file (".ske"). The list runs no actions itself: its owner
// (the playout) observes it, checks the event's run conditions and runs them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/SerializableList.h"
#include "Instance/services/ScheduledEvent.h"

namespace skarvel {

class TSimpleThread;
struct TMessageRec;

class IEventList : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{B34BB4C4-FDEB-4EEA-9AFD-ABEE4CEA6FE0}"_guid;
  ~IEventList() override;
  // 0-based; the list's index error outside it.
  virtual IEventListItemPtr GetItem(int iIndex) = 0;
  // The earliest next execution of all events; -1 when none is due.
  virtual TDateTime GetNextExecution() = 0;
  virtual IEventListItemPtr GetNextItem() = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  // What the last load could not take, one line per fault, naming the event.
  virtual std::vector<std::string> GetLoadProblems() = 0;
  // The zone whose clock changes the events respect, for every event now in
  // the list and every one loaded later.
  virtual void SetTimeZone(ITimeZoneRulesPtr iZone) = 0;
};
using IEventListPtr = std::shared_ptr<IEventList>;

class TEventList : public TSerializableList, public virtual IEventList {
  SKARVEL_CLASS(TEventList, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("EventList").ListGUIDs(IEventList::IID, IEventListItem::IID);
  }
  explicit TEventList(IInstanceData& iInstance, bool iOwnsObjects = false);
  ~TEventList() override;

  IEventListItemPtr GetItem(int iIndex) override;
  TDateTime GetNextExecution() override { return ReadField(fNextExecution); }
  IEventListItemPtr GetNextItem() override { return ReadField(fNextItem); }
  bool GetEnabled() override { return ReadField(fEnabled); }
  void SetEnabled(bool iValue) override { WriteField(fEnabled, iValue); }
  std::vector<std::string> GetLoadProblems() override { return ReadField(fLoadProblems); }
  void SetTimeZone(ITimeZoneRulesPtr iZone) override;
  // Takes the "EventList" root, or else every "EventList" child of the root
  // in turn (the last one wins); a file with neither leaves the list as it
  // was. Faults inside the events are logged as one warning.
  void LoadFromFile(const std::string& iFilename) override;

  // One pass of the execute thread: announces the next event when it is due.
  void CheckDueEvent();

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoUpdate() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

private:
  void ExecuteProc();

  bool fEnabled = true;
  TDateTime fNextExecution = -1;
  IEventListItemPtr fNextItem;
  ITimeZoneRulesPtr fTimeZone;
  std::vector<std::string> fLoadProblems;
  std::mutex fThreadMutex;  // guards fExecuteThread against its end while DoUpdate wakes it
  std::unique_ptr<TSimpleThread> fExecuteThread;
};

// A new event list of the instance that does not own its events.
IEventListPtr CreateEventList(IInstanceData& iInstance);
// Registers the event and the event list with a factory.
void RegisterEventListClasses(TFactoryRegistry& iFactory);

// ---------------------------------------------------------------- what the owner does

// The playout state that an event's run conditions test.
class IEventRunState {
public:
  virtual ~IEventRunState() = default;
  virtual int GetPlaylistCount() = 0;
  // 0-based playlist number within the count.
  virtual bool IsInAutomation(int iPlaylist) = 0;
};

// The run conditions: for a playlist the state knows, RunInAutomation with
// the playlist in automation or RunInAssist with it in assist (skipped when
// iForced); then RunOnAir on air or RunOffAir off air.
bool EventMayRun(IEventListItem& iEvent, IEventRunState& iState, bool iOnAir, bool iForced);
// Serves MSG_EVENTLIST_EVENT: finds the event in the list, checks its run
// conditions, logs "Executing event %s" unless the event says NoLogging, and
// runs its actions in the background with the event's playlist. True when
// the actions were started.
bool RunAnnouncedEvent(IInstanceData& iInstance, IEventList& iList, const TMessageRec& iMessage,
                       IEventRunState& iState);

// The file the station's events come from: "events.ske" in the config folder,
// else "standard0.ske", else "standard.ske" in the root folder; empty when
// none exists.
std::string FindEventListFile(const std::string& iConfigFolder, const std::string& iRootFolder);
// Loads the station's events from that file. A file that cannot be read is
// logged as an error and leaves the list as it was. Returns the file read.
std::string LoadStationEventList(IInstanceData& iInstance, IEventList& iList, const std::string& iConfigFolder,
                                 const std::string& iRootFolder);
// Saves to "events.ske" in the config folder (atomically); a failure is
// logged as "Error saving event list: %s". True when saved.
bool SaveStationEventList(IInstanceData& iInstance, IEventList& iList, const std::string& iConfigFolder);

}  // namespace skarvel
