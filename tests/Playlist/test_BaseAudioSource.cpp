/*
 * Drives TBaseAudioSource through a probe subclass and checks what it calls, logs and reports. The
 * probe's hooks, the action lists, the item and the log tickets write to one shared event log, so
 * a single list of strings shows their order relative to each other. Messages to observers are
 * collected separately, together with the playing state at that moment. Work runs on a virtual
 * clock, so a test settles it before reading results that arrive by message. Reading either record
 * also empties it, which lets each check cover only what happened since the last one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "support/AudioSinkDoubles.h"
#include "ItemFixtures.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueableItem.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/NextItemPrerollCueDataItem.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel::test {
namespace {

// What ran, in order, across the doubles of one test: hooks of the source,
// action lists, item notices, log entries opened and ended.
class TEventLog {
public:
  // The lock lets events be added from whichever thread a double happens to be called on.
  void Add(const std::string& iEvent) {
    std::lock_guard<std::mutex> guard(fMutex);
    fEvents.push_back(iEvent);
  }
  // Hands over the events and leaves the log empty, so a test can drop set-up noise by calling
  // this and ignoring the result.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(fMutex);
    return std::exchange(fEvents, {});
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fEvents;
};
// Not owned: it points to the log of the running fixture, which sets it first and clears it last.
// Being global, it is reachable from doubles that a factory creates without passing them a log.
TEventLog* gBaseSourceLog = nullptr;

void LogEvent(const std::string& iEvent) {
  // With no fixture alive the event is dropped instead of written through a null pointer.
  if (gBaseSourceLog) gBaseSourceLog->Add(iEvent);
}

// Names itself by its title's first action, so that runs tell start from stop lists.
class TLoggingActionList : public TTestActionList {
  SKARVEL_CLASS(TLoggingActionList, TTestActionList)
public:
  using TTestActionList::TTestActionList;
  // Records the call and runs nothing, so the entry stands at the place where the source triggered
  // the list.
  void ExecuteAsync(int, int) override { LogEvent("run " + Name); }
  // Set after creation; the fixture names the item's own two lists "start" and "stop".
  std::string Name;
};

// A cueable item that also asks to be told when a source starts it. The notice goes into the
// shared log, where the tests expect it ahead of DoStart.
class TSourceTestItem : public TCueablePlaylistItem, public virtual INotifyItemStarted {
  SKARVEL_CLASS(TSourceTestItem, TCueablePlaylistItem)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SourceTestItem").Description("Cueable"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
  void ItemStarted(const IAudioSourcePtr&) override { LogEvent("item started"); }
};

// The lifetime of this object stands for the log entry: construction writes "log", destruction
// writes "end". An "end" event therefore marks the moment the last holder let go of the ticket.
class TLogTicket : public ILoggingTicket {
public:
  TLogTicket(IPlaylistItemPtr iItem, std::string iWhat) : fItem(std::move(iItem)), fWhat(std::move(iWhat)) {
    // Has to use the member, since the parameter has already been moved from.
    LogEvent("log " + fWhat);
  }
  ~TLogTicket() override { LogEvent("end " + fWhat); }
  IPlaylistItemPtr GetItem() override { return fItem; }
  std::string GetUniqueID() override { return fWhat; }
  void SetCurrentTitle(const std::string&) override {}

private:
  IPlaylistItemPtr fItem;
  std::string fWhat;
};

// Names an entry by the item's title and type, region and forwarding.
class TTestLogger : public TUpdateObject, public virtual ILogger {
  SKARVEL_CLASS(TTestLogger, TUpdateObject)
public:
  using TUpdateObject::TUpdateObject;
  ILogInterfaceListPtr GetLogInterfaces() override { return nullptr; }
  // Packs the arguments into one string, so that a test can compare them in a single step. Music
  // titled "Song" in region 2 without forwarding becomes "Song Music r2 noforward".
  ILoggingTicketPtr StartLog(const IPlaylistItemPtr& iItem, uint8_t iRegion, bool iForceNoForward) override {
    return std::make_shared<TLogTicket>(
        iItem, iItem->GetTitle() + " " + DescribeEnum(iItem->GetItemType()).Key(iItem->GetItemType()) + " r" +
                   std::to_string(iRegion) + (iForceNoForward ? " noforward" : ""));
  }
  // Delegates without the third argument, so the log text is the same whichever of the two calls
  // the source makes.
  ILoggingTicketPtr StartLogEx(const IPlaylistItemPtr& iItem, uint8_t iRegion, bool, bool iForceNoForward) override {
    return StartLog(iItem, iRegion, iForceNoForward);
  }
  void Inject(const TLoggingEvent&) override {}
  void ForwardEvent(const TLoggingEvent&) override {}
};

// Makes file items that carry only the given filename; the import tasks are ignored. It keeps a
// reference to the instance, which therefore has to outlive it.
class TTestFileItems : public IFilePlaylistItemFactory {
public:
  explicit TTestFileItems(IInstanceData& iInstance) : fInstance(iInstance) {}
  IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks) override {
    auto item = CreateInstanceObject<TTestFileItem>(fInstance);
    item->SetFilename(iFilename);
    return item;
  }

private:
  IInstanceData& fInstance;
};

// A marker whose action list is a public field. It is null until a test assigns one.
class TTestActionMarker : public TBaseCueDataItem, public virtual IActionsCueDataItem {
  SKARVEL_CLASS(TTestActionMarker, TBaseCueDataItem)
public:
  using TBaseCueDataItem::TBaseCueDataItem;
  IActionListPtr GetActions() override { return Actions; }
  IActionListPtr Actions;
};

// Records its hooks; the tests play its render side by hand.
class TProbeSource : public TBaseAudioSource {
  SKARVEL_CLASS(TProbeSource, TBaseAudioSource)
public:
  using TBaseAudioSource::TBaseAudioSource;
  // Stands in for a subclass that cannot support certain options. It replaces the whole set rather
  // than adding to it.
  void DisableOptions(TAudioSourceOptions iOptions) { fDisabledOptions = iOptions; }
  // As a subclass's message handler or clock does, inside a bracket.
  void Reach(const std::function<void(TProbeSource&)>& iEvent) {
    // Messages raised inside the bracket are held until it closes, so a test sees them in the
    // order the source sends them, not in the order of the calls.
    TUpdateScope update(*this);
    iEvent(*this);
    update.End();
  }
  // This and the next two methods open protected events to the tests. They are meant to be called
  // inside Reach(), as a real subclass would do it.
  void End() { DoEOF(); }
  void EndOfFade() { DoEndOfFade(); }
  void Marker(const ICueDataItemPtr& iItem) { CueDataItemReached(iItem); }

protected:
  // Prints the address from the attached-sink field, so the source must have stored the new sink
  // before it calls this hook. Id() formats the address the same way for comparison.
  void DoAttach() override { LogEvent("attach " + std::to_string(reinterpret_cast<uintptr_t>(fAttachedSink.get()))); }
  void DoDetach() override { LogEvent("detach"); }
  void DoStart() override { LogEvent("DoStart"); }
  void DoPause() override { LogEvent("DoPause"); }
  void DoStop() override { LogEvent("DoStop"); }
  // std::to_string prints six decimals, so a fade of 2.5 s is logged as "DoFadeOut 2.500000". The
  // hooks below follow the same pattern.
  void DoFadeOut(TTimeValue iDuration) override { LogEvent("DoFadeOut " + std::to_string(iDuration)); }
  void DoItemChange() override { LogEvent("DoItemChange"); }
  void DoSetVolume(float v) override { LogEvent("volume " + std::to_string(v)); }
  void DoSetAmplification(float v) override { LogEvent("amplification " + std::to_string(v)); }
  void DoSetTempo(float v) override { LogEvent("tempo " + std::to_string(v)); }
  void DoSetPitch(float v) override { LogEvent("pitch " + std::to_string(v)); }
  void DoSetPreroll(TTimeValue v) override { LogEvent("preroll " + std::to_string(v)); }
  void DoSetNextItemPreroll(TTimeValue v) override { LogEvent("next preroll " + std::to_string(v)); }
  void DoSetPosition(TTimeValue v) override { LogEvent("position " + std::to_string(v)); }
};

class TSourceTestInstance : public TTestInstance {
public:
  // The logger is created by its member initialiser before this body runs, so there is already an
  // object to provide.
  TSourceTestInstance() {
    Provide<ILogger>(Logger);
    Provide<IFilePlaylistItemFactory>(std::make_shared<TTestFileItems>(*this));
  }
  std::shared_ptr<TTestLogger> Logger = CreateInstanceObject<TTestLogger>(*this);
};

// Sets up one playable song, one probe source and one observer per test. The aliases further down
// reuse this class unchanged and only give the groups of tests their own suite names.
class BaseAudioSourceTest : public ::testing::Test {
protected:
  // The clock and its scope are declared ahead of the instance, so the virtual clock is in force
  // before the instance is built and until after it is destroyed.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TEventLog fLog;
  TSourceTestInstance fInstance;
  std::shared_ptr<TSourceTestItem> fItem;
  std::shared_ptr<TProbeSource> fSource;
  TMessageHandle fObserver = 0;
  std::mutex fMutex;
  std::vector<std::string> fMessages;  // what the observer received, with the playing state then

  BaseAudioSourceTest() {
    // Comes first, so that events from building the objects below reach this test's log.
    gBaseSourceLog = &fLog;
    // The classes must be registered before the item is created, because its start and stop lists
    // have to come out as TLoggingActionList; Name() fails otherwise.
    fInstance.Factory().RegisterClass<TLoggingActionList>(IActionList::IID);
    fInstance.Factory().RegisterClass<TTestAction>(IAction::IID);
    RegisterCueDataClasses(fInstance.Factory());
    fItem = CreateInstanceObject<TSourceTestItem>(fInstance);
    fItem->SetTitle("Song");
    fItem->SetItemType(pitMusic);
    fItem->SetDuration(180);
    Name(fItem->GetStartActions(), "start");
    Name(fItem->GetStopActions(), "stop");
    fSource = CreateInstanceObject<TProbeSource>(fInstance, fItem);
    fSource->SetOptions({asoLogging, asoWorkActionLists});
    fObserver = fInstance.Dispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::string text = m.MessageType == fSource->GetChangeMessage() ? "change"
                             : m.MessageType == MSG_AUDIOSOURCE_EOF       ? "EOF"
                             : m.MessageType == MSG_AUDIOSOURCE_ENDOFFADE ? "end of fade"
                             : m.MessageType == MSG_AUDIOSOURCE_CUEDATA_EOFWARNING ? "EOF warning"
                             : m.MessageType == MSG_AUDIOSOURCE_CUEDATA_NEXTITEMPREROLL ? "next item preroll"
                                                                                          : "other";
          if (m.Sender != fSource->GetObjectID()) text += " from elsewhere";
          // Read when the callback runs, not when the event was raised. That is how "EOF
          // (stopped)" shows that the source had already stopped by the time observers heard of
          // it.
          text += fSource->GetIsPlaying() ? " (playing)" : " (stopped)";
          std::lock_guard<std::mutex> guard(fMutex);
          fMessages.push_back(text);
        },
        false);
    fSource->AddObserver(fObserver);
    // Runs what the set-up left pending and drops its events, so a test begins with an empty log.
    Settle();
    fLog.Take();
  }
  ~BaseAudioSourceTest() override {
    // The observer goes first because its callback uses fSource, which is released right after.
    // The clock then finishes outstanding work while the log can still take events, and only then
    // is the global pointer cleared.
    fSource->RemoveObserver(fObserver);
    fInstance.Dispatcher().DeleteQueue(fObserver);
    fSource.reset();
    fItem.reset();
    fClock->RunUntilIdle();
    gBaseSourceLog = nullptr;
  }
  static void Name(const IActionListPtr& iList, const std::string& iName) {
    // ASSERT_TRUE needs a function that returns void, which a constructor is not, so the check
    // lives in this helper. On failure it leaves the helper only.
    auto list = std::dynamic_pointer_cast<TLoggingActionList>(iList);
    ASSERT_TRUE(list);
    list->Name = iName;
  }
  void Settle() { fClock->RunUntilIdle(); }
  std::vector<std::string> Messages() {
    // Must happen before the lock is taken: settling runs the observer's callback, which locks the
    // same mutex and would otherwise block.
    Settle();
    std::lock_guard<std::mutex> guard(fMutex);
    return std::exchange(fMessages, {});
  }
  std::shared_ptr<TNullAudioSink> Sink(bool iMuted = false) {
    auto sink = CreateInstanceObject<TNullAudioSink>(fInstance);
    sink->Muted = iMuted;
    return sink;
  }
  static std::string Id(const IAudioSinkPtr& iSink) {
    // The parameter type matters: a sink object and its interface part may have different
    // addresses, and only the interface's address matches what DoAttach() prints.
    return std::to_string(reinterpret_cast<uintptr_t>(iSink.get()));
  }
  // The position of 10 s plays no part, since the tests report the marker as reached by hand. A
  // type of pitUnknown makes the log entry fall back to the playing item's type.
  ICueDataItemPtr TrackMarker(const std::string& iTitle, TPlaylistItemType iType) {
    auto marker = CreateInstanceObject<TTrackCueDataItem>(fInstance, 10.0);
    marker->SetTitle(iTitle);
    marker->SetFilename("/shows/" + iTitle + ".mp3");
    marker->SetItemType(iType);
    return marker;
  }
};

// ---------------------------------------------------------------- playing

using BaseAudioSourcePlayback = BaseAudioSourceTest;

// Each row lists the steps, the events they must cause, the messages observers receive and the
// final state. Calls made by the owner, such as Start or Stop, send no message; an end of file or
// end of fade does, and also goes through DoStop, the end of the ticket and the stop list if the
// source was playing.
TEST_F(BaseAudioSourcePlayback, EachTransitionRunsItsHooksTicketsAndActionsOnce) {
  using TStep = std::function<void(TProbeSource&)>;
  const TStep start = [](TProbeSource& s) { s.Start(); };
  const TStep pause = [](TProbeSource& s) { s.Pause(); };
  const TStep stop = [](TProbeSource& s) { s.Stop(); };
  const TStep fade = [](TProbeSource& s) { s.FadeOut(2.5); };
  const TStep eof = [](TProbeSource& s) { s.Reach([](TProbeSource& p) { p.End(); }); };
  const TStep endOfFade = [](TProbeSource& s) { s.Reach([](TProbeSource& p) { p.EndOfFade(); }); };
  // The order is part of the contract: the item is told first, and the ticket and the start list
  // follow only once the hook has returned.
  const std::vector<std::string> started = {"item started", "DoStart", "log Song Music r0", "run start"};
  // Takes the first list by value, so the shared "started" list stays intact for the other rows.
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<std::string> Events;
    std::vector<std::string> Messages;
    bool Playing;
  } cases[] = {
      {"start", {start}, started, {}, true},
      {"a second start does nothing", {start, start}, started, {}, true},
      {"pause", {start, pause}, plus(started, {"DoPause", "end Song Music r0", "run stop"}), {}, false},
      {"stop", {start, stop}, plus(started, {"DoStop", "end Song Music r0", "run stop"}), {}, false},
      {"nothing while not playing", {pause, stop, fade}, {}, {}, false},
      {"fade-out while playing", {start, fade}, plus(started, {"DoFadeOut 2.500000"}), {}, true},
      {"end of file", {start, eof}, plus(started, {"DoStop", "end Song Music r0", "run stop"}), {"EOF (stopped)"},
       false},
      {"end of file while paused: only the message",
       {start, pause, eof},
       plus(started, {"DoPause", "end Song Music r0", "run stop"}),
       {"EOF (stopped)"},
       false},
      {"end of fade",
       {start, endOfFade},
       plus(started, {"DoStop", "end Song Music r0", "run stop"}),
       {"end of fade (stopped)"},
       false},
      {"restart after a stop",
       {start, stop, start},
       plus(plus(started, {"DoStop", "end Song Music r0", "run stop"}), started),
       {},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& step : c.Steps) step(*fSource);
    Settle();
    EXPECT_EQ(fLog.Take(), c.Events);
    EXPECT_EQ(Messages(), c.Messages);
    EXPECT_EQ(fSource->GetIsPlaying(), c.Playing);
    // All rows share one source, and some leave it playing. Stopping it and emptying both records
    // keeps one row from leaking into the next; on a source already stopped the call has no
    // effect.
    fSource->Stop();
    Settle();
    fLog.Take();
    Messages();
  }
}

// The change message comes first, and it already says "stopped" because delivery waits until the
// bracket has closed. The end of fade finds the source stopped by the end of file, yet its message
// is still sent.
TEST_F(BaseAudioSourcePlayback, EventMessagesFollowTheChangeMessageOfTheirBracket) {
  fSource->Start();
  fSource->Reach([](TProbeSource& s) {
    s.SetRegion(3);
    s.End();
    s.EndOfFade();
  });
  EXPECT_EQ(Messages(), (std::vector<std::string>{"change (stopped)", "EOF (stopped)", "end of fade (stopped)"}));
  // A bracket that changes nothing still sends what it queued.
  fSource->Reach([](TProbeSource& s) { s.End(); });
  EXPECT_EQ(Messages(), std::vector<std::string>{"EOF (stopped)"});
}

// With no options set only the hooks remain; even the notice to the item is missing.
TEST_F(BaseAudioSourcePlayback, WithoutLoggingAndActionsItNeitherLogsNorRuns) {
  fSource->SetOptions({});
  fSource->Start();
  fSource->Stop();
  Settle();
  EXPECT_EQ(fLog.Take(), (std::vector<std::string>{"DoStart", "DoStop"}));
}

TEST_F(BaseAudioSourcePlayback, DisabledOptionsStayOffWhateverTheOwnerSets) {
  fSource->DisableOptions({asoLogging});
  fSource->SetOptions({asoLogging, asoWorkActionLists, asoLoop});
  // The getter returns what the owner asked for, including the disabled option. The restriction
  // shows only in behaviour: no ticket and no item notice, while the start list still runs.
  EXPECT_EQ(fSource->GetOptions(), (TAudioSourceOptions{asoLogging, asoWorkActionLists, asoLoop}));
  fSource->Start();
  Settle();
  EXPECT_EQ(fLog.Take(), (std::vector<std::string>{"DoStart", "run start"}));
}

// Muting does not suppress the entry, it only sets the no-forward flag. The region set before the
// start appears in the entry as r2.
TEST_F(BaseAudioSourcePlayback, AMutedSinkLogsWithoutForwarding) {
  fSource->Attach(Sink(true));
  fSource->SetRegion(2);
  // Drops the attach event, whose text contains an address.
  fLog.Take();
  fSource->Start();
  Settle();
  EXPECT_EQ(fLog.Take(), (std::vector<std::string>{"item started", "DoStart", "log Song Music r2 noforward",
                                                   "run start"}));
}

TEST_F(BaseAudioSourcePlayback, AFailingStartHookLeavesTheSourceStoppedWithoutTicket) {
  // Replaces the logging hook, so "DoStart" cannot appear in the expected events.
  class TFailingSource : public TProbeSource {
  public:
    using TProbeSource::TProbeSource;

  protected:
    void DoStart() override { throw Exception("device gone"); }
  };
  auto source = CreateInstanceObject<TFailingSource>(fInstance, fItem);
  source->SetOptions({asoLogging, asoWorkActionLists});
  EXPECT_THROW(source->Start(), Exception);
  EXPECT_FALSE(source->GetIsPlaying());
  Settle();
  // The item was told before the hook threw. The ticket and the start list come after the hook, so
  // neither is reached.
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"item started"});
}

// ---------------------------------------------------------------- markers

using BaseAudioSourceMarkers = BaseAudioSourceTest;

// Both markers are passed on as messages and leave the source playing. Their positions do not
// matter, because the test reports them as reached itself.
TEST_F(BaseAudioSourceMarkers, WarningsAndPrerollsReachTheObservers) {
  fSource->Start();
  fSource->Reach([this](TProbeSource& s) {
    s.Marker(CreateInstanceObject<TEOFWarningCueDataItem>(fInstance, 170.0));
    s.Marker(CreateInstanceObject<TNextItemPrerollCueDataItem>(fInstance, 175.0));
  });
  EXPECT_EQ(Messages(), (std::vector<std::string>{"EOF warning (playing)", "next item preroll (playing)"}));
}

TEST_F(BaseAudioSourceMarkers, AnActionMarkerRunsItsListWhenActionsAreOn) {
  auto marker = CreateInstanceObject<TTestActionMarker>(fInstance, 5.0);
  auto actions = CreateInstanceObject<TLoggingActionList>(fInstance);
  actions->Name = "marker";
  marker->Actions = actions;
  fSource->Start();
  fLog.Take();
  fSource->Reach([&](TProbeSource& s) { s.Marker(marker); });
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"run marker"});
  // Drops the action option while the source is playing; the next marker must already respect it.
  fSource->SetOptions({asoLogging});
  fSource->Reach([&](TProbeSource& s) { s.Marker(marker); });
  EXPECT_TRUE(fLog.Take().empty());
  EXPECT_TRUE(Messages().empty());
}

// Part1 has no type of its own and is logged as Music, the type of the playing song, while Part2
// keeps Jingle. The first ticket ends before the second opens. On stopping, the track's ticket
// ends before the song's, and the stop list runs last.
TEST_F(BaseAudioSourceMarkers, TrackMarkersAreLoggedOneAfterAnother) {
  fSource->Attach(Sink());
  fSource->Start();
  fLog.Take();
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part1", pitUnknown)); });
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part2", pitJingle)); });
  fSource->Stop();
  Settle();
  EXPECT_EQ(fLog.Take(), (std::vector<std::string>{"log Part1 Music r0", "end Part1 Music r0", "log Part2 Jingle r0",
                                                   "DoStop", "end Part2 Jingle r0", "end Song Music r0",
                                                   "run stop"}));
}

// Covers two separate reasons for silence: first a muted sink, then an audible one with an item
// that is marked as not to be logged.
TEST_F(BaseAudioSourceMarkers, TrackMarkersAreNotLoggedWhenMutedOrWhenTheItemIsNotLogged) {
  fSource->Attach(Sink(true));
  fSource->Start();
  fLog.Take();
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part1", pitMusic)); });
  EXPECT_TRUE(fLog.Take().empty());

  fSource->Attach(Sink(false));
  fItem->SetOptions({pioNoLogging});
  // The new item options trigger an item change; settling and emptying the log keeps that out of
  // the final check.
  Settle();
  fLog.Take();
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part2", pitMusic)); });
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{});
}

TEST_F(BaseAudioSourceMarkers, ATrackMarkerEndsTheTicketOfTheOneBefore) {
  // Even when the new one is not logged: its sink was muted meanwhile.
  auto sink = Sink();
  fSource->Attach(sink);
  fSource->Start();
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part1", pitMusic)); });
  // Muted while playing, without attaching anew, so the source has to ask the sink again at each
  // marker.
  sink->Muted = true;
  fLog.Take();
  fSource->Reach([this](TProbeSource& s) { s.Marker(TrackMarker("Part2", pitMusic)); });
  // The old track is over even though nothing replaces it in the log. The song's own ticket stays
  // open, so no "end Song" appears.
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"end Part1 Music r0"});
}

// ---------------------------------------------------------------- properties and sinks

using BaseAudioSourceProperties = BaseAudioSourceTest;

// The value -6 is exact as a float, so the getters can be compared without tolerance. Setting it
// twice must leave exactly one hook call in the log.
TEST_F(BaseAudioSourceProperties, SettersCallTheirHookOnlyForANewValue) {
  struct TCase {
    const char* Name;
    std::function<void(double)> Set;
    std::function<double()> Get;
    const char* Hook;
  } cases[] = {
      {"volume", [this](double v) { fSource->SetVolume(float(v)); }, [this] { return fSource->GetVolume(); },
       "volume -6.000000"},
      {"amplification", [this](double v) { fSource->SetAmplification(float(v)); },
       [this] { return fSource->GetAmplification(); }, "amplification -6.000000"},
      {"tempo", [this](double v) { fSource->SetTempo(float(v)); }, [this] { return fSource->GetTempo(); },
       "tempo -6.000000"},
      {"pitch", [this](double v) { fSource->SetPitch(float(v)); }, [this] { return fSource->GetPitch(); },
       "pitch -6.000000"},
      {"preroll", [this](double v) { fSource->SetPreroll(v); }, [this] { return fSource->GetPreroll(); },
       "preroll -6.000000"},
      {"next item preroll", [this](double v) { fSource->SetNextItemPreroll(v); },
       [this] { return fSource->GetNextItemPreroll(); }, "next preroll -6.000000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(0);
    EXPECT_TRUE(fLog.Take().empty()) << "0 is the initial value";
    c.Set(-6);
    EXPECT_EQ(c.Get(), -6);
    c.Set(-6);
    EXPECT_EQ(fLog.Take(), std::vector<std::string>{c.Hook});
  }
  EXPECT_TRUE(Messages().empty()) << "no change message for settings the owner made";
}

// Unlike volume or tempo, the region does send a change message, but not when the same value is
// set again.
TEST_F(BaseAudioSourceProperties, ARegionChangeIsReportedOnce) {
  fSource->SetRegion(4);
  fSource->SetRegion(4);
  EXPECT_EQ(fSource->GetRegion(), 4);
  EXPECT_EQ(Messages(), std::vector<std::string>{"change (stopped)"});
}

// Uses the base class directly, since this is about the answers a subclass gets when it overrides
// nothing.
TEST_F(BaseAudioSourceProperties, WithoutPositionOrTitleTheBaseRaises) {
  auto source = CreateInstanceObject<TBaseAudioSource>(fInstance, fItem);
  TBaseAudioSource& base = *source;
  // Turns the outcome into text, so a call that does not throw fails with a readable difference.
  // Only Exception is caught; other types would end the test.
  auto message = [](const std::function<void()>& iCall) {
    try {
      iCall();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { base.GetPosition(); }), "Source is not cueable");
  EXPECT_EQ(message([&] { base.GetDuration(); }), "Source is not cueable");
  EXPECT_EQ(message([&] { base.SetPosition(1); }), "Source is not cueable");
  EXPECT_EQ(message([&] { base.GetDynamicTitle(); }), "Source does not support dynamic titles.");
  EXPECT_FALSE(base.IsCueable());
  EXPECT_EQ(base.GetLevelInfo(), nullptr);
}

TEST_F(BaseAudioSourceProperties, ResetGoesToTheCueInOfACueableItem) {
  fItem->SetCuePosition(ptCueIn, 2.5);
  // Setting the cue-in changes the item, so the resulting hook call is cleared before Reset() is
  // observed.
  Settle();
  fLog.Take();
  fSource->Reset();
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"position 2.500000"});
  // An item that is not cueable has no cue-in to go to, so Reset() must not set a position at all.
  auto plain = CreateInstanceObject<TTestPlayableItem>(fInstance);
  auto source = CreateInstanceObject<TProbeSource>(fInstance, plain);
  source->Reset();
  EXPECT_TRUE(fLog.Take().empty());
}

TEST_F(BaseAudioSourceProperties, AChangeOfTheItemReachesTheHook) {
  fItem->SetTitle("Other");
  // The change reaches the source only when pending work runs, so the log is read after settling.
  Settle();
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"DoItemChange"});
}

// The copy is shallow: the source has its own list, but the entries are the same objects the owner
// passed in.
TEST_F(BaseAudioSourceProperties, CueDataIsCopiedIntoTheSourcesOwnList) {
  auto given = CreateInstanceObject<TCueData>(fInstance);
  auto warning = CreateInstanceObject<TEOFWarningCueDataItem>(fInstance, 170.0);
  given->Add(warning);
  fSource->SetCueData(given);
  ASSERT_EQ(fSource->GetCueData()->GetCount(), 1);
  EXPECT_EQ(fSource->GetCueData()->GetItem(0), warning);
  EXPECT_NE(fSource->GetCueData(), given);
  given->Delete(0);
  EXPECT_EQ(fSource->GetCueData()->GetCount(), 1) << "a copy, not the owner's list";
}

// Attaching the same sink twice and detaching twice each count once. Moving from a to b must
// report the detach before the new attach.
TEST_F(BaseAudioSourceProperties, AttachingDetachesTheOldSinkFirst) {
  auto a = Sink(), b = Sink();
  fSource->Attach(a);
  fSource->Attach(a);
  fSource->Attach(b);
  fSource->Detach();
  fSource->Detach();
  EXPECT_EQ(fLog.Take(), (std::vector<std::string>{"attach " + Id(a), "detach", "attach " + Id(b), "detach"}));
  EXPECT_EQ(fSource->GetAttachedSink(), nullptr);

  auto device = CreateInstanceObject<TSinkDevice>(fInstance);
  device->Sink = b;
  // Takes the sink from the device and attaches it. No detach is logged, because the source had no
  // sink at this point.
  fSource->ChangeDevice(device);
  EXPECT_EQ(fSource->GetAttachedSink(), b);
  EXPECT_EQ(fLog.Take(), std::vector<std::string>{"attach " + Id(b)});
}

}  // namespace
}  // namespace skarvel::test
