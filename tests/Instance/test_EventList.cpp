/*
 * Exercises an event list against a virtual clock: which event is next, when it is announced, how
 * its file is read and written, and whether an announced event may run. In the timing tests the
 * list sends MSG_EVENTLIST_EVENT, a TAnnouncements observer records it with the corrected time,
 * and the test compares the records after moving the clock. A newly added event counts at once,
 * but a later change of it reaches the list as a message, so RunUntilIdle must come between change
 * and check. The run tests need no moving clock: they call EventMayRun and RunAnnouncedEvent
 * directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/TestInstance.h"
#include "Instance/services/EventList.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/SystemLog.h"
#include "Playlist/Actions.h"

namespace skarvel::test {
namespace {

constexpr TDateTime NOON = 46368.5;  // 2026-12-12 12:00, where the fixture's clock starts
// TDateTime counts in days, so a second is 1/86400 of one. In the same way minutes appear below as
// n / 1440.0 and hours as n / 24.
constexpr TDateTime SECOND = 1.0 / 86400;

// Turns a moment into text so that a failed comparison shows a readable date. The list returns -1
// when nothing is next, which would otherwise be printed as a date.
std::string Text(TDateTime iValue) { return iValue == -1 ? "never" : DateTimeToISO8601(iValue, false, true); }

// What the list announced, with the corrected clock at the moment it was handled.
class TAnnouncements {
public:
  struct TEntry {
    TObjectID Event;
    bool Forced;
    TDateTime At;
  };
  // The handler is set before BeginObserve, so an announcement cannot arrive while there is
  // nothing to record it. The handler captures this, so the object has to stay in place for as
  // long as the queue exists.
  TAnnouncements(IInstanceData& iInstance, const IObservablePtr& iList)
      : fInstance(iInstance), fList(iList), fQueue(CreateMessageQueue(mqtThread, iInstance, "TAnnouncements", false)) {
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      // Other messages of the list are dropped here, so the size of Entries counts announcements
      // alone.
      if (iMessage.MessageType != MSG_EVENTLIST_EVENT) return;
      std::lock_guard<std::mutex> guard(fMutex);
      // The payload is the event's object ID followed by the forced flag. The time is read while
      // the message is handled, so it includes any delay between the sending and the handling.
      fEntries.push_back({iMessage.DataAt(0).AsInt64(), iMessage.DataAt(1).AsBoolean(), fInstance.FakeNow()});
    });
    fQueue->BeginObserve(iList);
  }
  // The queue must go before the members its handler uses. Left to the implicit order, fEntries
  // and fMutex would be destroyed ahead of fQueue, because members die in reverse order of
  // declaration.
  ~TAnnouncements() {
    fQueue->EndObserve(fList);
    fQueue.reset();
  }
  // Returns a copy made under the lock, so a test can keep examining it while further
  // announcements are being recorded.
  std::vector<TEntry> Entries() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fEntries;
  }

private:
  IInstanceData& fInstance;
  IObservablePtr fList;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::vector<TEntry> fEntries;
};

// Gives each test a new instance and an empty list. The virtual clock fClock and the folder fRoot
// come from InstanceFixture.
class EventListTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  IEventListPtr fList;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fList = CreateEventList(*fInstance);
    // With UTC the hours in the event patterns mean the same as the hours of NOON, so expected
    // moments need no offset.
    fList->SetTimeZone(UTCTimeZone());
  }
  // Releases in reverse order of creation: the list was made with the instance and goes first,
  // then the instance, and the base fixture last.
  void TearDown() override {
    fList.reset();
    fInstance.reset();
    InstanceFixture::TearDown();
  }

  // Fills the event completely before adding it, so the list first meets it with its final
  // pattern. Callers can therefore ask for the next item straight away, without running the clock.
  IEventListItemPtr AddEvent(const std::string& iHour, const std::string& iMinute, const std::string& iSecond,
                             const std::string& iDescription = "") {
    IEventListItemPtr event = CreateEventListItem(*fInstance);
    event->BeginUpdate();
    event->SetHour(iHour);
    event->SetMinute(iMinute);
    event->SetSecond(iSecond);
    event->SetDescription(iDescription);
    event->EndUpdate();
    fList->Add(event);
    return event;
  }

  // The path is relative to fRoot, and a subfolder in it must already exist because ofstream
  // creates none. The temporary stream is closed at the end of its statement, so the file is
  // complete when the path is returned.
  std::string WriteFile(const std::string& iName, const std::string& iText) {
    const std::string path = (fRoot / iName).string();
    std::ofstream(path) << iText;
    return path;
  }
};

// ---------------------------------------------------------------- the execute thread

TEST_F(EventListTest, AnnouncesOnceNeverEarly) {
  auto event = AddEvent("12", "0", "5");
  EXPECT_EQ(fList->GetNextItem(), event);
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON + 5 * SECOND));
  TAnnouncements announced(*fInstance, fList);
  // 4990 ms takes the clock to 12:00:04.990, 10 ms short of the event. The next step of 10 s
  // carries it well past, which would also reveal a second announcement.
  fClock->Advance(4990);
  EXPECT_TRUE(announced.Entries().empty());
  fClock->Advance(10000);
  const auto entries = announced.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Event, event->GetObjectID());
  EXPECT_FALSE(entries[0].Forced);
  // Never early, and within one pass of the thread.
  EXPECT_GE(entries[0].At, NOON + 5 * SECOND - 1e-9);
  // A pass takes 0.1 s, hence the upper bound of 5.1 s. The slack of 1e-9 days is about 0.09 ms
  // and absorbs rounding in the sums of day fractions.
  EXPECT_LE(entries[0].At, NOON + 5.1 * SECOND + 1e-9);
  EXPECT_EQ(Text(event->GetLastExecution()), Text(entries[0].At));
  // The pattern names only a time of day, so once it has been announced the next moment is the
  // same time tomorrow.
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON + 1 + 5 * SECOND));
}

// With nothing next the thread sleeps; whatever gives the list a next
// moment wakes it, and that moment is announced as on a busy list.
TEST_F(EventListTest, AListWithNothingNextAnnouncesWhatALaterChangeSchedules) {
  using TStep = std::function<IEventListItemPtr(const IEventListItemPtr&, const std::string&)>;
  // Before and Change both receive the event and the minute of the case and return the event to go
  // on with. Before may return null when the list is meant to stay empty.
  const struct {
    const char* Name;
    TStep Before;  // what the list holds while nothing is next
    TStep Change;  // what gives it the moment 12:<minute>:40
  } cases[] = {
      {"an event added to the empty list", [](auto&, auto&) { return IEventListItemPtr(); },
       [this](auto&, const std::string& iMinute) { return AddEvent("12", iMinute, "40"); }},
      {"a disabled event enabled",
       [this](auto&, const std::string& iMinute) {
         auto event = AddEvent("12", iMinute, "40");
         // A disabled event stays in the list but is no candidate for the next item.
         event->SetEnabled(false);
         return event;
       },
       [](const IEventListItemPtr& iEvent, auto&) {
         iEvent->SetEnabled(true);
         return iEvent;
       }},
      {"an event of a past year given this year's moment",
       [this](auto&, auto&) {
         auto event = AddEvent("11", "0", "0");
         // The clock stands in 2026, so a pattern bound to 2025 has no moment left.
         event->SetYear(2025);
         return event;
       },
       [](const IEventListItemPtr& iEvent, const std::string& iMinute) {
         iEvent->BeginUpdate();
         // Year 0 lifts the restriction to 2025, so that the new time of day can match today.
         iEvent->SetYear(0);
         iEvent->SetHour("12");
         iEvent->SetMinute(iMinute);
         iEvent->SetSecond("40");
         iEvent->EndUpdate();
         return iEvent;
       }},
  };
  int minute = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case on a fresh list, in a minute of its own.
    fList = CreateEventList(*fInstance);
    fList->SetTimeZone(UTCTimeZone());
    ++minute;
    const TDateTime start = NOON + minute / 1440.0;
    // Converts the distance in days to whole milliseconds, rounded because the difference of two
    // doubles is rarely exact. The first case runs from 12:01:00 to about 12:01:50, so the second
    // then advances some 10 s to 12:02:00.
    fClock->Advance(std::llround((start - fInstance->FakeNow()) * 86400000.0));
    const std::string m = std::to_string(minute);
    IEventListItemPtr event = c.Before(nullptr, m);
    fClock->RunUntilIdle();  // a change of an event reaches the list as a message
    EXPECT_EQ(fList->GetNextItem(), nullptr);
    TAnnouncements announced(*fInstance, fList);
    // Half a minute with nothing next lets the thread settle into its sleep before the change. The
    // event's moment at second 40 is then still 10 s ahead.
    fClock->Advance(30000);
    EXPECT_TRUE(announced.Entries().empty());
    event = c.Change(event, m);
    fClock->RunUntilIdle();
    EXPECT_EQ(fList->GetNextItem(), event);
    // Moves from second 30 to second 50, across the moment at second 40. Without the wake-up by
    // the change no entry would be there.
    fClock->Advance(20000);
    const auto entries = announced.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Event, event->GetObjectID());
    EXPECT_GE(entries[0].At, start + 40 * SECOND - 1e-9);
    EXPECT_LE(entries[0].At, start + 40.1 * SECOND + 1e-9);
  }
}

// Two events share 12:00:02 and a third follows at 12:00:03. The shared second must not swallow
// one of them, and the order of adding decides which comes first.
TEST_F(EventListTest, EventsOfOneSecondComeInListOrderOnePassApart) {
  auto first = AddEvent("12", "0", "2");
  auto second = AddEvent("12", "0", "2");
  auto later = AddEvent("12", "0", "3");
  TAnnouncements announced(*fInstance, fList);
  fClock->Advance(5000);
  const auto entries = announced.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Event, first->GetObjectID());
  EXPECT_EQ(entries[1].Event, second->GetObjectID());
  EXPECT_EQ(entries[2].Event, later->GetObjectID());
  // The difference is in days, so multiplying by 86400 gives seconds. One event is announced per
  // pass, which puts the second one 0.1 s after the first.
  EXPECT_NEAR((entries[1].At - entries[0].At) * 86400, 0.1, 1e-6);
}

// The corrected clock jumps with no word to anyone, as after a sleeping computer.
class TJumpingInstance : public TTestInstance {
public:
  // Adds Jump, in days, to the virtual clock. Unlike SetTimeCorrection it sends no message, so the
  // list can notice the jump only by reading the time.
  TDateTime FakeNow() override { return Clock().Now() + Jump; }
  // Atomic because the test writes it while the list's thread may be reading the time.
  std::atomic<double> Jump{0};
};

// A jump from 12:00 to 12:10:30 skips the minutes 12:01 to 12:10 of one event. They must yield a
// single announcement, not ten.
TEST(EventListClockJump, AMissedStretchFiresOnceThenWaitsForTheNextMoment) {
  auto clock = std::make_shared<TVirtualClock>(NOON);
  TClockScope scope(clock);
  TJumpingInstance instance;
  {
    auto list = CreateEventList(instance);
    list->SetTimeZone(UTCTimeZone());
    auto event = CreateEventListItem(instance);
    event->SetHour("12-13");
    event->SetMinute("0-59");  // every minute
    list->Add(event);
    TAnnouncements announced(instance, list);
    instance.Jump = 10.0 / 1440 + 30 * SECOND;
    // 12:10:30 plus 29 s is 12:10:59, one second before the next regular moment, so the single
    // entry can only stem from the missed stretch.
    clock->Advance(29000);
    const auto entries = announced.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Event, event->GetObjectID());
    EXPECT_EQ(Text(list->GetNextExecution()), Text(NOON + 11.0 / 1440));
    clock->Advance(2000);
    EXPECT_EQ(announced.Entries().size(), 2u);  // 12:11:00
  }
  // The observer, the event and the list are gone when the block ends. What is still pending on
  // the clock then runs while the instance exists.
  clock->RunUntilIdle();
}

TEST(EventListClockJump, TheRepeatedHourDoesNotRepeatAnEvent) {
  // 2026-10-25 02:29:55 in Berlin, inside the hour that the change to standard time repeats.
  const TDateTime start = 46320 + 2.0 / 24 + 29.0 / 1440 + 55 * SECOND;
  auto clock = std::make_shared<TVirtualClock>(start);
  TClockScope scope(clock);
  TJumpingInstance instance;
  {
    auto list = CreateEventList(instance);
    list->SetTimeZone(LocateTimeZone("Europe/Berlin"));
    auto event = CreateEventListItem(instance);
    event->SetHour("2");
    event->SetMinute("30");
    list->Add(event);
    TAnnouncements announced(instance, list);
    // Takes the clock from 02:29:55 to 02:30:05, across the event's moment.
    clock->Advance(10000);
    ASSERT_EQ(announced.Entries().size(), 1u);
    // The wall clock goes back; it reads 02:30:00 once more after a while.
    instance.Jump = -60 * SECOND;
    // After the jump the clock reads 02:29:05, and 80 s later 02:30:25, so it has passed 02:30:00
    // a second time. The event must already be scheduled for the next day.
    clock->Advance(80000);
    EXPECT_EQ(announced.Entries().size(), 1u);
    EXPECT_EQ(Text(list->GetNextExecution()), Text(start + 1 + 5 * SECOND));
  }
  clock->RunUntilIdle();
}

TEST_F(EventListTest, EmptyListAnnouncesNothing) {
  TAnnouncements announced(*fInstance, fList);
  EXPECT_EQ(fList->GetNextItem(), nullptr);
  // -1 is compared as a plain number here, which pins the value that Text shows as never.
  EXPECT_EQ(fList->GetNextExecution(), -1);
  fClock->Advance(2000);
  EXPECT_TRUE(announced.Entries().empty());
}

// An event at 11:30 is due tomorrow when seen from noon, but due today once the clock reads 11:00.
// It has not been announced today, so moving it back to today repeats nothing.
TEST_F(EventListTest, TimeCorrectionRecomputesEveryEvent) {
  auto passed = AddEvent("11", "30", "0");
  auto ahead = AddEvent("14", "0", "0");
  EXPECT_EQ(Text(passed->GetNextExecution()), Text(NOON + 1 - 1.0 / 48));
  TAnnouncements announced(*fInstance, fList);
  fClock->RunUntilIdle();  // the thread's first pass is done and it waits on the clock
  fInstance->SetTimeCorrection(-1.0 / 24);  // the corrected clock reads 11:00
  fClock->RunUntilIdle();
  EXPECT_EQ(Text(passed->GetNextExecution()), Text(NOON - 1.0 / 48));
  EXPECT_EQ(Text(ahead->GetNextExecution()), Text(NOON + 1.0 / 12));
  EXPECT_EQ(fList->GetNextItem(), passed);
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON - 1.0 / 48));
  fClock->Advance(1000);
  EXPECT_TRUE(announced.Entries().empty());
}

// Two different events fall into the skipped hour, and each is owed one announcement. The test
// above with the silent jump covers several missed moments of a single event.
TEST_F(EventListTest, ACorrectionJumpingOverMomentsAnnouncesEachOnce) {
  auto first = AddEvent("12", "30", "0");
  auto second = AddEvent("12", "45", "0");
  auto after = AddEvent("13", "30", "0");
  TAnnouncements announced(*fInstance, fList);
  fClock->RunUntilIdle();
  fInstance->SetTimeCorrection(1.0 / 24);  // the corrected clock reads 13:00
  fClock->RunUntilIdle();  // the change is handled before the thread's next pass
  // One second is room for ten passes of 0.1 s, so both owed events have time to appear and a
  // surplus announcement would show as well.
  fClock->Advance(1000);
  auto entries = announced.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Event, first->GetObjectID());
  EXPECT_EQ(entries[1].Event, second->GetObjectID());
  EXPECT_EQ(Text(first->GetNextExecution()), Text(NOON + 1 + 1.0 / 48));
  EXPECT_EQ(Text(second->GetNextExecution()), Text(NOON + 1 + 1.0 / 32));
  EXPECT_EQ(fList->GetNextItem(), after);
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON + 1.0 / 16));
  // The same correction again owes nothing.
  fInstance->SetTimeCorrection(1.0 / 24);
  fClock->RunUntilIdle();
  // Were the skipped hour counted again, the entries would grow within these 5 s. The next regular
  // moment is 13:30, far out of reach.
  fClock->Advance(5000);
  EXPECT_EQ(announced.Entries().size(), 2u);
}

// The opposite of the event at 11:30 above: here the moment has been announced before the clock
// goes back, so it stays scheduled for tomorrow although 12:00:05 lies ahead again.
TEST_F(EventListTest, ACorrectionJumpingBackDoesNotRepeatAMoment) {
  auto event = AddEvent("12", "0", "5");
  TAnnouncements announced(*fInstance, fList);
  fClock->Advance(10000);
  ASSERT_EQ(announced.Entries().size(), 1u);
  fInstance->SetTimeCorrection(-60 * SECOND);  // the corrected clock reads 11:59:10
  fClock->RunUntilIdle();
  EXPECT_EQ(Text(event->GetNextExecution()), Text(NOON + 1 + 5 * SECOND));
  fClock->Advance(120000);  // past 12:00:05 once more
  EXPECT_EQ(announced.Entries().size(), 1u);
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON + 1 + 5 * SECOND));
}

TEST_F(EventListTest, NextItemFollowsChangesOfItsEvents) {
  auto late = AddEvent("14", "0", "0");
  auto early = AddEvent("13", "0", "0");
  EXPECT_EQ(fList->GetNextItem(), early);
  early->SetEnabled(false);
  fClock->RunUntilIdle();  // the change reaches the list as a message
  EXPECT_EQ(fList->GetNextItem(), late);
  // An expiration of yesterday rules the event out. Its partner is disabled, so nothing is left to
  // be next.
  late->SetExpiration(NOON - 1);
  fClock->RunUntilIdle();
  EXPECT_EQ(fList->GetNextItem(), nullptr);
  EXPECT_EQ(fList->GetNextExecution(), -1);
}

// ---------------------------------------------------------------- the event list file

TEST_F(EventListTest, FileRoundTrip) {
  // The minute pattern holds the invalid element x on purpose, to see that saving does not tidy it
  // away.
  auto first = AddEvent("6-18", "0,x,30", "0", "Top of the hour");
  first->SetEnabled(false);
  first->SetExpiration(NOON + 30);
  auto second = AddEvent("7", "15", "0");
  second->SetRunOffAir(false);
  second->SetPlaylist(1);
  const std::string path = (fRoot / "config" / "events.ske").string();
  fList->SaveToFile(path);
  // No temporary file may remain beside the target after a save.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  auto document = CreateXMLDocFromFile(path);
  auto root = document->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), "EventList");
  std::vector<std::string> names;
  // Node names beginning with # belong to nodes that are not elements, such as the text between
  // them, and do not count as events.
  for (auto child : root->GetChildNodes())
    if (child->GetNodeName()[0] != '#') names.push_back(child->GetNodeName());
  EXPECT_EQ(names, (std::vector<std::string>{"Event", "Event"}));
  const std::string xml = document->GetXML(false);
  // Patterns are stored as typed, faults included.
  EXPECT_NE(xml.find("<Minute>0,x,30</Minute>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Expiration>2027-01-11T12:00:00</Expiration>"), std::string::npos) << xml;

  auto loaded = CreateEventList(*fInstance);
  loaded->SetTimeZone(UTCTimeZone());
  loaded->LoadFromFile(path);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetItem(0)->GetXML(false), first->GetXML(false));
  EXPECT_EQ(loaded->GetItem(1)->GetXML(false), second->GetXML(false));
  EXPECT_FALSE(loaded->GetItem(0)->GetEnabled());
  EXPECT_EQ(loaded->GetItem(1)->GetPlaylist(), 1);
  // The first event was saved as disabled, so the second must be next. This shows that the loaded
  // list computes its schedule without further help.
  EXPECT_EQ(loaded->GetNextItem(), loaded->GetItem(1));
  EXPECT_THROW(loaded->GetItem(2), std::exception);
  loaded.reset();
}

// A fault costs only the part it concerns. The minute pattern keeps 0 and 30 without x, and the
// event with the malformed year is still loaded with the default year.
TEST_F(EventListTest, BadElementsLoadWhatTheyCanAndAreLogged) {
  const std::string path = WriteFile("bad.ske",
                                     "<EventList>"
                                     "<Event><Hour>8</Hour><Minute>0,x,30</Minute><Description>News</Description></Event>"
                                     "<Event><Year>abc</Year><Hour>9</Hour></Event>"
                                     "<Entry><Hour>10</Hour></Entry>"
                                     "</EventList>");
  fList->LoadFromFile(path);
  ASSERT_EQ(fList->GetCount(), 3);  // any element is an event
  EXPECT_EQ(fList->GetItem(2)->GetHour(), "10");
  const auto problems = fList->GetLoadProblems();
  ASSERT_EQ(problems.size(), 2u) << ::testing::PrintToString(problems);
  // Events are numbered from 1 in these texts, and a description is quoted when the event has one.
  EXPECT_EQ(problems[0], "Event 1 (\"News\"): Minute \"0,x,30\": invalid element \"x\" skipped");
  EXPECT_EQ(problems[1], "Event 2: \"Year\": malformed value \"abc\", default used");
  fClock->RunUntilIdle();
  auto log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  ASSERT_TRUE(log);
  bool logged = false;
  // Searches the whole log because other entries may stand in it. A match needs the warning level,
  // the file name directly before the event, and the faulty element in one entry.
  for (const auto& entry : log->GetEntries(0))
    logged = logged || (entry.LogLevel == lcWarning && entry.LogMessage.find("bad.ske\": Event 1") != std::string::npos &&
                        entry.LogMessage.find("invalid element \"x\"") != std::string::npos);
  EXPECT_TRUE(logged);
}

TEST_F(EventListTest, FindsTheEventListInsideAnotherRoot) {
  const std::string nested = WriteFile("nested.ske",
                                       "<Station><EventList><Event><Hour>5</Hour></Event></EventList>"
                                       "<EventList><Event><Hour>6</Hour></Event><Event/></EventList></Station>");
  fList->LoadFromFile(nested);
  // The first EventList holds one event and the second two, so the count alone tells which was
  // taken.
  ASSERT_EQ(fList->GetCount(), 2);  // the last one wins
  EXPECT_EQ(fList->GetItem(0)->GetHour(), "6");

  const std::string none = WriteFile("none.ske", "<Station><Events/></Station>");
  fList->LoadFromFile(none);
  // A file without an EventList leaves the loaded events alone and reports one problem, whereas
  // malformed XML below throws. The list is unchanged in both cases.
  EXPECT_EQ(fList->GetCount(), 2);
  ASSERT_EQ(fList->GetLoadProblems().size(), 1u);

  EXPECT_THROW(fList->LoadFromFile(WriteFile("broken.ske", "<EventList><Event>")), std::exception);
  EXPECT_EQ(fList->GetCount(), 2);
}

TEST_F(EventListTest, LastExecutionDoesNotShiftTheNextOne) {
  const std::string path = WriteFile(
      "last.ske", "<EventList><Event><Hour>13</Hour><LastExecution>2020-01-01T13:00:00</LastExecution></Event></EventList>");
  fList->LoadFromFile(path);
  // The stored execution of 2020 neither makes the event overdue nor moves it: it is due at 13:00
  // today.
  EXPECT_EQ(Text(fList->GetNextExecution()), Text(NOON + 1.0 / 24));
}

// The files are created from the least to the most preferred, so each new one must win over those
// already there. Their hours 3, 2 and 1 show which file was really read.
TEST_F(EventListTest, StationFileCandidatesInOrder) {
  const std::string config = (fRoot / "config").string(), root = fRoot.string();
  EXPECT_EQ(FindEventListFile(config, root), "");
  WriteFile("standard.ske", "<EventList><Event><Hour>3</Hour></Event></EventList>");
  EXPECT_EQ(FindEventListFile(config, root), (fRoot / "standard.ske").string());
  WriteFile("standard0.ske", "<EventList><Event><Hour>2</Hour></Event></EventList>");
  EXPECT_EQ(FindEventListFile(config, root), (fRoot / "standard0.ske").string());
  WriteFile("config/events.ske", "<EventList><Event><Hour>1</Hour></Event></EventList>");
  EXPECT_EQ(LoadStationEventList(*fInstance, *fList, config, root), (fRoot / "config" / "events.ske").string());
  ASSERT_EQ(fList->GetCount(), 1);
  EXPECT_EQ(fList->GetItem(0)->GetHour(), "1");

  fList->GetItem(0)->SetHour("4");
  EXPECT_TRUE(SaveStationEventList(*fInstance, *fList, config));
  auto reloaded = CreateEventList(*fInstance);
  LoadStationEventList(*fInstance, *reloaded, config, root);
  EXPECT_EQ(reloaded->GetItem(0)->GetHour(), "4");
  reloaded.reset();

  // A save into a folder that does not exist is reported by the return value and does not throw.
  EXPECT_FALSE(SaveStationEventList(*fInstance, *fList, (fRoot / "missing" / "folder").string()));
}

TEST_F(EventListTest, UnreadableStationFileIsKeptBeforeASaveReplacesIt) {
  const std::string config = (fRoot / "config").string();
  const std::string broken = "<EventList><Event><Hour>1</Hour></Ev";
  WriteFile("config/events.ske", broken);
  // The path is returned even though nothing could be loaded, so the return value tells which file
  // was chosen and not whether it was readable.
  EXPECT_EQ(LoadStationEventList(*fInstance, *fList, config, fRoot.string()), (fRoot / "config" / "events.ske").string());
  EXPECT_EQ(fList->GetCount(), 0);
  AddEvent("2", "0", "0");
  EXPECT_TRUE(SaveStationEventList(*fInstance, *fList, config));
  // The save has replaced events.ske, so the broken text must be found byte for byte under the
  // added suffix.
  std::ifstream kept(fRoot / "config" / "events.ske.unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), broken);
}

// ---------------------------------------------------------------- run conditions

class TRunState : public IEventRunState {
public:
  int GetPlaylistCount() override { return Count; }
  // Only playlist 0 can be in automation. Any other index answers false, whatever the flag says.
  bool IsInAutomation(int iPlaylist) override { return iPlaylist == 0 && Automation; }
  int Count = 1;
  bool Automation = true;
};

// One row of the table: first the event's own settings, then the state of the playout and the
// forced flag, and last the expected decision.
struct TConditionCase {
  const char* Name;
  bool RunInAutomation, RunInAssist, RunOnAir, RunOffAir;
  int Playlist;
  bool Automation, OnAir, Forced;
  bool Expected;
};

class RunConditions : public ::testing::TestWithParam<TConditionCase> {};

TEST_P(RunConditions, DecideWhetherAnAnnouncedEventRuns) {
  const TConditionCase& c = GetParam();
  TTestInstance instance;
  auto event = CreateInstanceObject<TEventListItem>(instance);
  event->SetRunInAutomation(c.RunInAutomation);
  event->SetRunInAssist(c.RunInAssist);
  event->SetRunOnAir(c.RunOnAir);
  event->SetRunOffAir(c.RunOffAir);
  event->SetPlaylist(c.Playlist);
  TRunState state;
  state.Automation = c.Automation;
  EXPECT_EQ(EventMayRun(*event, state, c.OnAir, c.Forced), c.Expected);
}

// The mode and on-air conditions are independent. Forcing waives the mode but not the on-air
// check: a forced event with RunOffAir false is still refused off air. Playlist 5 lies outside the
// one playlist TRunState reports, so its mode is not checked even though both mode flags are
// false. The names become part of the test names and must stay unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunConditions,
    ::testing::Values(TConditionCase{"DefaultsInAutomationOnAir", true, false, true, true, 0, true, true, false, true},
                      TConditionCase{"DefaultsInAssist", true, false, true, true, 0, false, true, false, false},
                      TConditionCase{"AssistAllowed", false, true, true, true, 0, false, false, false, true},
                      TConditionCase{"AssistOnlyInAutomation", false, true, true, true, 0, true, true, false, false},
                      TConditionCase{"ForcedSkipsTheMode", true, false, true, true, 0, false, true, true, true},
                      TConditionCase{"ForcedKeepsOnAir", true, false, true, false, 0, true, false, true, false},
                      TConditionCase{"UnknownPlaylistSkipsTheMode", false, false, true, true, 5, false, true, false,
                                     true},
                      TConditionCase{"NotOffAir", true, false, true, false, 0, true, false, false, false},
                      TConditionCase{"NotOnAir", true, false, false, true, 0, true, true, false, false}),
    [](const ::testing::TestParamInfo<TConditionCase>& i) { return std::string(i.param.Name); });

// Tells the test which playlist its list ran with.
std::promise<int>* gRunPlaylist = nullptr;

class TPlaylistProbeAction : public TBaseAction {
  SKARVEL_CLASS(TPlaylistProbeAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlaylistProbe"); }
  using TBaseAction::TBaseAction;
  // Reports the playlist it was started with. A promise takes one value only, so a second run with
  // the same promise would throw; without a promise the action does nothing.
  void DoExecute(int iDefaultPlaylist, int) override {
    if (gRunPlaylist) gRunPlaylist->set_value(iDefaultPlaylist);
  }
};

TEST(RunAnnouncedEvent, LogsAndRunsTheActionsWithTheEventsPlaylist) {
  TTestInstance instance;
  auto list = CreateEventList(instance);
  auto event = CreateEventListItem(instance);
  event->SetDescription("Morning news");
  event->SetPlaylist(2);
  event->SetRunOffAir(true);
  event->GetActions()->Add(CreateInstanceObject<TPlaylistProbeAction>(instance));
  list->Add(event);
  TRunState state;
  state.Count = 1;  // playlist 2 is none of the playout's: no mode check

  std::promise<int> ran;
  gRunPlaylist = &ran;
  // Built the way TAnnouncements reads it: the event's ID, then the forced flag.
  auto message = TMessageRec::Create(list->GetObjectID(), MSG_EVENTLIST_EVENT,
                                     MakeVariantArray({TVariant(int64_t(event->GetObjectID())), TVariant(false)}), nullptr);
  EXPECT_TRUE(RunAnnouncedEvent(instance, *list, message, state));
  auto result = ran.get_future();
  // The action may run on another thread, so the test waits for the value with a limit instead of
  // reading it at once.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 2);
  // The promise is a local variable, so the global pointer must not outlast it.
  gRunPlaylist = nullptr;
  const auto entries = instance.Log().Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().Message, "Executing event Morning news");

  event->SetNoLogging(true);
  event->GetActions()->Clear();
  const size_t before = instance.Log().Entries().size();
  // Even with no actions and no log entry the event counts as run, while an ID the list does not
  // know returns false below.
  EXPECT_TRUE(RunAnnouncedEvent(instance, *list, message, state));
  EXPECT_EQ(instance.Log().Entries().size(), before);

  auto unknown = TMessageRec::Create(list->GetObjectID(), MSG_EVENTLIST_EVENT,
                                     MakeVariantArray({TVariant(int64_t(12345)), TVariant(false)}), nullptr);
  EXPECT_FALSE(RunAnnouncedEvent(instance, *list, unknown, state));
  event.reset();
  list.reset();
}

}  // namespace
}  // namespace skarvel::test
