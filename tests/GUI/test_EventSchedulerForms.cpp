// The event scheduler: the editor reads an event's patterns into its date
// and time choices and writes them back; the window adds, edits, switches,
// deletes, runs, imports and exports events of the live list, and an event
// saved from it fires at its time on the virtual clock.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimeEdit>

#include <filesystem>
#include <mutex>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/TimeZoneRules.h"
#include "Playlist/Actions.h"

namespace skarvel::test {
namespace {

// The whole part counts days and the fraction is the time of day, so .5 is noon.
constexpr TDateTime NOON = 46368.5;  // 2026-12-12 12:00, where the fixture's clock starts
// A second as a fraction of a day: five seconds past noon is NOON + 5 * SECOND.
constexpr TDateTime SECOND = 1.0 / 86400;

// Gives each test an instance on the virtual clock, an event list and a dialog service that
// records message boxes and answers them. Editor and file dialogs are replaced through the runners
// that the tests set.
class EventSchedulerTest : public InstanceFixture {
protected:
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;
  IEventListPtr fList;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fList = CreateEventList(*fInstance);
    // UTC keeps the expected times free of the zone and daylight saving of the machine running the
    // tests.
    fList->SetTimeZone(UTCTimeZone());
  }
  // The runners are global and may hold references to a test's local variables, so they are
  // cleared first. Pending events and deferred deletions are then worked off while the list and
  // the instance still exist.
  void TearDown() override {
    SetEventEditorRunner(nullptr);
    SetFileDialogRunner(nullptr);
    // The condition is never true, so this simply processes events until the time limit of 20 is
    // reached.
    ProcessEventsUntil([] { return false; }, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fList.reset();
    fInstance.reset();
    InstanceFixture::TearDown();
  }

  // Builds an event from its patterns without adding it to the list. A year of 0 ties it to no
  // particular year.
  IEventListItemPtr NewEvent(const std::string& iDay, const std::string& iMonth, const std::string& iWeekday,
                             const std::string& iHour, const std::string& iMinute, const std::string& iSecond,
                             int iYear = 0, const std::string& iDescription = "") {
    IEventListItemPtr event = CreateEventListItem(*fInstance);
    event->SetTimeZone(UTCTimeZone());
    // The update bracket turns the eight setters into one change, so no half-filled schedule is
    // seen in between.
    event->BeginUpdate();
    event->SetDay(iDay);
    event->SetMonth(iMonth);
    event->SetWeekday(iWeekday);
    event->SetHour(iHour);
    event->SetMinute(iMinute);
    event->SetSecond(iSecond);
    event->SetYear(iYear);
    event->SetDescription(iDescription);
    event->EndUpdate();
    return event;
  }
  std::shared_ptr<TExecuteCommandAction> Command(const std::string& iText) {
    auto action = CreateInstanceObject<TExecuteCommandAction>(*fInstance);
    action->SetCommand(iText);
    return action;
  }
};

// ---------------------------------------------------------------- patterns

TEST(EventPatterns, ReadAndWrite) {
  // Reading and writing back brings a pattern into its normal form. Runs are joined, even of two
  // numbers, so 3,4,5 becomes "3-5" and "1,,2" becomes "1-2"; the empty part between the commas is
  // skipped and, unlike an unreadable one, clears nothing.
  struct TCase {
    std::string Text;
    int Min, Max;
    std::string Written;
  } cases[] = {
      {"1,3,4,5", 1, 31, "1, 3-5"},
      {"0-23", 0, 23, "0-23"},
      {" 0 , 30 ", 0, 59, "0, 30"},
      {"1, x, 3", 1, 7, "3"},        // the unreadable part empties what came before
      {"5-2, 6", 1, 7, "6"},         // a range must rise
      {"0-10", 1, 7, "1-7"},         // cut to the allowed numbers
      {"1-300", 0, 59, ""},          // beyond 255 is no range
      {"", 0, 59, ""},
      {"1,,2", 1, 7, "1-2"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(WriteEventPattern(ReadEventPattern(c.Text, c.Min, c.Max)), c.Written) << c.Text;
}

// ---------------------------------------------------------------- the editor

TEST_F(EventSchedulerTest, EditorChoosesTheDateAndTimeForms) {
  // The editor picks the simplest choice that can express the patterns. A day and month without a
  // year recur, so they are "user defined" and not "once"; so is 31 February 2027, which is no
  // real date. Hours 6-9 are neither all hours nor a single time.
  struct TCase {
    std::string Day, Month, Weekday, Hour, Minute, Second;
    int Year;
    TEditEventForm::TDateMode Date;
    TEditEventForm::TTimeMode Time;
  } cases[] = {
      {"1-31", "1-12", "1-7", "0-23", "0, 30", "0", 0, TEditEventForm::dmEachDay, TEditEventForm::tmEachHour},
      {"1-31", "1-12", "1-5", "8", "15", "0", 0, TEditEventForm::dmWeekdays, TEditEventForm::tmOnce},
      {"24", "12", "1-7", "6-9", "0", "0", 2025, TEditEventForm::dmOnce, TEditEventForm::tmUserDefined},
      {"24", "12", "1-7", "8", "15", "0", 0, TEditEventForm::dmUserDefined, TEditEventForm::tmOnce},
      {"31", "2", "1-7", "8", "15", "0", 2027, TEditEventForm::dmUserDefined, TEditEventForm::tmOnce},
  };
  for (const TCase& c : cases) {
    // A fresh form for each case keeps the modes of the previous event from showing through.
    TEditEventForm form(nullptr, *fInstance);
    form.LoadEvent(NewEvent(c.Day, c.Month, c.Weekday, c.Hour, c.Minute, c.Second, c.Year));
    EXPECT_EQ(form.DateMode(), c.Date) << c.Day << "/" << c.Month << "/" << c.Weekday << " " << c.Year;
    EXPECT_EQ(form.TimeMode(), c.Time) << c.Hour << ":" << c.Minute << ":" << c.Second;
  }

  TEditEventForm form(nullptr, *fInstance);
  form.LoadEvent(NewEvent("1-31", "1-12", "1-5", "0-23", "0,30", "0"));
  // Weekday 1 is Monday, so the pattern "1-5" ticks the first five boxes and leaves 6 and 7 clear.
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(form.WeekdayBox(d)->isChecked(), d <= 5) << d;
  EXPECT_TRUE(form.WeekdayBox(1)->isEnabled());
  // The raw pattern fields are locked while a simpler date choice is active.
  EXPECT_FALSE(form.DaysEdit()->isEnabled());
  // The event was given "0,30"; the form shows the pattern in its normal form.
  EXPECT_EQ(form.HourMinutesEdit()->text().toStdString(), "0, 30");
  EXPECT_EQ(form.HourSecondsEdit()->text().toStdString(), "0");

  // Loading a second event into the same form must replace the weekday choice of the first.
  form.LoadEvent(NewEvent("24", "12", "1-7", "8", "15", "0", 2025));
  EXPECT_EQ(form.OnceDate()->date(), QDate(2025, 12, 24));
  EXPECT_EQ(form.OnceTime()->time(), QTime(8, 15, 0));
  EXPECT_TRUE(form.OnceDate()->isEnabled());
}

TEST_F(EventSchedulerTest, EditorKeepsThePatternEditsInStepAndSavesThemOnOk) {
  fInstance->GetServices();
  IEventListItemPtr event = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "Hourly");
  event->GetActions()->Add(Command("PLAYLIST 1 NEXT"));
  TEditEventForm form(nullptr, *fInstance);
  form.LoadEvent(event);

  // "each" with Saturday and Sunday ticked.
  form.SetDateMode(TEditEventForm::dmWeekdays);
  // Each tick rewrites the weekday pattern at once; 6 and 7 are joined to "6-7".
  for (int d = 1; d <= 7; ++d) form.WeekdayBox(d)->setChecked(d >= 6);
  EXPECT_EQ(form.WeekdaysEdit()->text().toStdString(), "6-7");
  EXPECT_EQ(form.DaysEdit()->text().toStdString(), "1-31");
  // "only once, at" 17:45:30 writes the patterns and the each-hour edits.
  form.SetTimeMode(TEditEventForm::tmOnce);
  // Setting the time alone has to update the pattern fields, without a save in between.
  form.OnceTime()->setTime(QTime(17, 45, 30));
  EXPECT_EQ(form.HoursEdit()->text().toStdString(), "17");
  EXPECT_EQ(form.MinutesEdit()->text().toStdString(), "45");
  EXPECT_EQ(form.HourMinutesEdit()->text().toStdString(), "45");
  form.DescriptionEdit()->setText("Weekend show");
  form.ExpiresBox()->setChecked(true);
  form.ExpirationDate()->setDate(QDate(2027, 1, 31));
  form.ExpirationTime()->setTime(QTime(23, 0, 0));
  form.OffAirBox()->setChecked(true);
  form.NoLoggingBox()->setChecked(true);
  form.ActionForm()->SetActionTitle(0, "Next");
  // Nothing reaches the event before OK.
  EXPECT_EQ(event->GetDescription(), "Hourly");
  // The title was set on the form's working copy of the actions, so the event's own action is
  // still untitled.
  EXPECT_EQ(event->GetActions()->GetItem(0)->GetTitle(), "");

  form.SaveEvent();
  EXPECT_EQ(event->GetWeekday(), "6-7");
  EXPECT_EQ(event->GetDay(), "1-31");
  EXPECT_EQ(event->GetHour(), "17");
  EXPECT_EQ(event->GetMinute(), "45");
  // The seconds come from the chosen 17:45:30 and replace the event's former "0".
  EXPECT_EQ(event->GetSecond(), "30");
  EXPECT_EQ(event->GetYear(), 0);
  EXPECT_EQ(event->GetDescription(), "Weekend show");
  EXPECT_TRUE(event->GetRunOffAir());
  EXPECT_TRUE(event->GetNoLogging());
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDateTime({2027, 1, 31, 23, 0, 0, 0}, expected));
  // The tolerance is in days: 1e-9 is less than a tenth of a millisecond.
  EXPECT_NEAR(event->GetExpiration(), expected, 1e-9);
  ASSERT_EQ(event->GetActions()->GetCount(), 1);
  EXPECT_EQ(event->GetActions()->GetItem(0)->GetTitle(), "Next");
  EXPECT_EQ(event->GetScheduleProblems(), std::vector<std::string>{});

  // A single date keeps its year; "user defined" keeps what was typed.
  form.SetDateMode(TEditEventForm::dmOnce);
  form.OnceDate()->setDate(QDate(2027, 3, 9));
  form.SetTimeMode(TEditEventForm::tmUserDefined);
  form.HoursEdit()->setText("6, 18");
  form.SaveEvent();
  EXPECT_EQ(event->GetDay(), "9");
  EXPECT_EQ(event->GetMonth(), "3");
  // Choosing a single date opens the weekdays again. 9 March 2027 is a Tuesday, so with the
  // earlier "6-7" left in place the event could never fire.
  EXPECT_EQ(event->GetWeekday(), "1-7");
  EXPECT_EQ(event->GetYear(), 2027);
  EXPECT_EQ(event->GetHour(), "6, 18");
}

// ---------------------------------------------------------------- the window

TEST_F(EventSchedulerTest, WindowAddsEditsSwitchesAndDeletesEventsOfTheLiveList) {
  // Runs at every full hour; with the clock at 12:00, its next time is 13:00.
  IEventListItemPtr news = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "News");
  fList->Add(news);
  TEditEventListForm window(nullptr, *fInstance, fList);
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), "Event Scheduler");
  // Editing needs a selection, and nothing is selected yet.
  EXPECT_FALSE(window.EditAction()->isEnabled());

  // Add, cancelled: nothing is added.
  SetEventEditorRunner([](TEditEventForm&) { return false; });
  window.AddEvent();
  EXPECT_EQ(fList->GetCount(), 1);
  // Add, confirmed: the event the editor filled joins the list.
  SetEventEditorRunner([this](TEditEventForm& ioForm) {
    // The runner takes the place of the modal dialog, so it has to call SaveEvent itself before
    // returning true for OK.
    ioForm.SetDateMode(TEditEventForm::dmEachDay);
    ioForm.SetTimeMode(TEditEventForm::tmOnce);
    ioForm.OnceTime()->setTime(QTime(12, 0, 5));
    ioForm.DescriptionEdit()->setText("Noon jingle");
    ioForm.WorkingActions()->Add(Command("CARTWALL 1 START"));
    ioForm.SaveEvent();
    return true;
  });
  window.AddEvent();
  // Asserted, not just expected, because the next line reads item 1.
  ASSERT_EQ(fList->GetCount(), 2);
  IEventListItemPtr added = fList->GetItem(1);
  EXPECT_EQ(added->GetDescription(), "Noon jingle");
  EXPECT_EQ(added->GetHour(), "12");

  // The view shows the columns, sorted by the next execution.
  TEventListView* view = window.ListView();
  ASSERT_EQ(view->model()->rowCount(), 2);
  EXPECT_EQ(view->model()->headerData(3, Qt::Horizontal).toString().toStdString(), "Actions");
  // The new event is second in the list but first in the view, as it is due before the news. The
  // rows used below follow from this: row 1 is the news event.
  EXPECT_EQ(view->EventOfRow(0), added) << "12:00:05 comes before 13:00";
  EXPECT_EQ(view->model()->index(0, 3).data().toString().toStdString(), "Execute command (CARTWALL 1 START)");

  // Clearing an event's box disables it at once.
  ASSERT_EQ(view->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Writes the check state through the model, as a click on the box would.
  view->model()->setData(view->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(news->GetEnabled());
  news->SetEnabled(true);
  // The change was made on the event and not in the view, so the view catches up only when its
  // events are processed.
  ProcessEventsUntil([&] { return view->model()->index(1, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; });
  EXPECT_EQ(view->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // Edit: the first selected event, changed in place.
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(window.EditAction()->isEnabled());
  SetEventEditorRunner([](TEditEventForm& ioForm) {
    ioForm.DescriptionEdit()->setText("News on the hour");
    ioForm.SaveEvent();
    return true;
  });
  window.EditSelected();
  EXPECT_EQ(news->GetDescription(), "News on the hour");
  // The count is unchanged: editing works on the existing event and adds no copy.
  EXPECT_EQ(fList->GetCount(), 2);

  // Delete asks first; "No" (the default) keeps the event.
  window.DeleteSelected();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Delete selected events?");
  EXPECT_EQ(fList->GetCount(), 2);
  // Queues "Yes" for the next message box; the first question had no queued answer and so got its
  // default.
  fDialogs->MessageBoxAnswers = {mrYes};
  window.DeleteSelected();
  ASSERT_EQ(fList->GetCount(), 1);
  // The selected news event is gone and the other one is untouched.
  EXPECT_EQ(fList->GetItem(0), added);
}

TEST_F(EventSchedulerTest, AnEventSavedFromTheWindowFiresAtItsTime) {
  TEditEventListForm window(nullptr, *fInstance, fList);
  SetEventEditorRunner([](TEditEventForm& ioForm) {
    ioForm.SetDateMode(TEditEventForm::dmEachDay);
    ioForm.SetTimeMode(TEditEventForm::tmOnce);
    ioForm.OnceTime()->setTime(QTime(12, 0, 5));
    ioForm.SaveEvent();
    return true;
  });
  window.AddEvent();
  ASSERT_EQ(fList->GetCount(), 1);
  IEventListItemPtr event = fList->GetItem(0);
  // This event was created by the window and not by NewEvent, so its zone is set here before its
  // time is compared.
  event->SetTimeZone(UTCTimeZone());
  EXPECT_NEAR(fList->GetNextExecution(), NOON + 5 * SECOND, 1e-9);

  // The message handler runs on the queue's own thread, so access to announced is guarded while
  // the queue is alive.
  std::mutex mutex;
  std::vector<TObjectID> announced;
  auto queue = CreateMessageQueue(mqtThread, *fInstance, "TAnnounced", false);
  queue->SetOnMessage([&](const TMessageRec& iMessage) {
    // The list sends other messages too; only those announcing a due event count.
    if (iMessage.MessageType != MSG_EVENTLIST_EVENT) return;
    std::lock_guard<std::mutex> guard(mutex);
    announced.push_back(iMessage.DataAt(0).AsInt64());
  });
  queue->BeginObserve(fList);
  // Four seconds bring the clock to 12:00:04, one short of the event's time.
  fClock->Advance(4000);
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_TRUE(announced.empty()) << "not before its time";
  }
  // Two more seconds pass 12:00:05, and waiting for idle lets the handler finish before the count
  // is checked.
  fClock->Advance(2000);
  fClock->RunUntilIdle();
  // Once the queue is detached and released, announced can be read without the lock.
  queue->EndObserve(fList);
  queue.reset();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], event->GetObjectID());
  EXPECT_GE(event->GetLastExecution(), NOON + 5 * SECOND - 1e-9);

  // The view follows: "Last Execution" now shows a time.
  ProcessEventsUntil([&] { return !window.ListView()->model()->index(0, 1).data().toString().isEmpty(); });
  // The window was never refreshed by hand; the column fills in because the event's change reached
  // the view during event processing.
  EXPECT_FALSE(window.ListView()->model()->index(0, 1).data().toString().isEmpty());
}

TEST_F(EventSchedulerTest, SortingByLastExecutionPutsEventsThatNeverRanFirst) {
  IEventListItemPtr ran = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "Ran");
  ran->SetLastExecution(NOON - 1);
  // Has no last execution and is added between the other two, so neither list order nor chance
  // puts it first.
  IEventListItemPtr never = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "Never");
  IEventListItemPtr earlier = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "Event 10");
  // A day before the other one, so ascending order is never, earlier, ran.
  earlier->SetLastExecution(NOON - 2);
  fList->Add(ran);
  fList->Add(never);
  fList->Add(earlier);
  TEventListView view(*fInstance);
  view.SetEventList(fList);
  view.sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(view.EventOfRow(0), never);
  EXPECT_EQ(view.EventOfRow(1), earlier);
  EXPECT_EQ(view.EventOfRow(2), ran);
  // Descriptions in natural order: "Event 10" after "Event 9".
  never->SetDescription("Event 9");
  // The three are now "Event 9", "Event 10" and "Event 100"; plain text order would put "Event 9"
  // last.
  ran->SetDescription("Event 100");
  // Brings the view in line with the changed descriptions at once, without waiting for events.
  view.Reconcile();
  view.sortByColumn(2, Qt::AscendingOrder);
  EXPECT_EQ(view.EventOfRow(0), never);
  EXPECT_EQ(view.EventOfRow(1), earlier);
  EXPECT_EQ(view.EventOfRow(2), ran);
}

TEST_F(EventSchedulerTest, RunImportAndExport) {
  IEventListItemPtr event = NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "Station ID");
  event->GetActions()->Add(Command("ON AIR"));
  fList->Add(event);
  TEditEventListForm window(nullptr, *fInstance, fList);
  window.show();
  // Run and export are called with the only event selected.
  window.ListView()->selectAll();

  // Run asks with the description; "Yes" is the default and the actions run.
  std::mutex mutex;
  std::vector<std::string> executed;
  auto queue = CreateMessageQueue(mqtThread, *fInstance, "TRun", false);
  queue->SetOnMessage([&](const TMessageRec& iMessage) {
    // An executed command arrives as this message, with its text as the first value.
    if (iMessage.MessageType != MSG_EXECUTE) return;
    std::lock_guard<std::mutex> guard(mutex);
    executed.push_back(iMessage.DataAt(0).AsString());
  });
  auto router = fInstance->RequireService<ICommandRouter>();
  // Observing starts before the run, so the command cannot go by unnoticed.
  queue->BeginObserve(router);
  window.RunSelected();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Run event 'Station ID'?");
  fClock->RunUntilIdle();
  EXPECT_TRUE(ProcessEventsUntil([&] {
    // The actions run on the virtual clock while the window depends on Qt's events, so the wait
    // keeps both moving.
    fClock->RunUntilIdle();
    std::lock_guard<std::mutex> guard(mutex);
    return !executed.empty();
  }));
  queue->EndObserve(router);
  queue.reset();
  EXPECT_EQ(executed, std::vector<std::string>{"ON AIR"});

  // Export, then import into an emptied list.
  const std::string file = (fRoot / "events.ske").string();
  // Collects the requests, so that titles and filters can be checked afterwards; the same accepted
  // answer with the same file serves both saving and loading.
  std::vector<TFileDialogRequest> asked;
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{true, {file}, 1};
  });
  window.ExportEvents();
  ASSERT_TRUE(std::filesystem::exists(file));
  // With the list emptied, the event found after the import can only have come from the file.
  fList->Clear();
  window.ImportEvents();
  ASSERT_EQ(fList->GetCount(), 1);
  EXPECT_EQ(fList->GetItem(0)->GetDescription(), "Station ID");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Save Event List");
  EXPECT_EQ(asked[0].DefaultExtension, "ske");
  EXPECT_EQ(asked[1].Title, "Load Event List");
  EXPECT_EQ(asked[1].Filter, "Event List (*.ske)|*.ske|All files|*.*");
  // A file that cannot be written is reported.
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    // The parent folder does not exist, so the file cannot be created there.
    return TFileDialogAnswer{true, {(fRoot / "no-such-folder" / "x.ske").string()}, 1};
  });
  window.ExportEvents();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  // Searching backwards from position 0 finds the text only at the very start, so this tests the
  // beginning and leaves the rest of the message open.
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text.rfind("Error writing event list: ", 0), 0u) << fDialogs->MessageBoxes[1].Text;
}

TEST_F(EventSchedulerTest, WindowKeepsItsColumnsInThePreferences) {
  fList->Add(NewEvent("1-31", "1-12", "1-7", "0-23", "0", "0", 0, "A"));
  {
    // The inner block destroys the first window, so its column widths must be stored by then for
    // the second window to find them.
    TEditEventListForm window(nullptr, *fInstance, fList);
    window.show();
    window.ListView()->header()->resizeSection(2, 222);
  }
  TEditEventListForm window(nullptr, *fInstance, fList);
  window.show();
  // 222 was set by hand in the first window, so finding it here shows that the width was restored.
  EXPECT_EQ(window.ListView()->header()->sectionSize(2), 222);
}

}  // namespace
}  // namespace skarvel::test
