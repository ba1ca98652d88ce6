/*
 * Tests the message dialog functions and TAsyncThread. The dialog calls go through a service held
 * in global state: the headless tests install one that logs and answers by itself, while the
 * MessageDialogTest cases install a recording double and inspect the requests it stored or feed it
 * answers. The translation and the application title are global too, so what a test installs has
 * to be taken out again. The asynchronous tests hand results from worker threads back through
 * promises in shared state and wait on them with a bound, and the last one replaces the real clock
 * with a virtual one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/core/SimpleThread.h"
#include "support/DialogDoubles.h"
#include "support/RecordingLog.h"

using namespace skarvel;

namespace {

using test::TLogEntry;
using test::TRecordingDialogService;
using test::TRecordingSystemLog;

constexpr auto kBound = std::chrono::seconds(10);  // an upper bound for a hang, never a pause

class MessageDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // An empty optional makes the double answer with the default link;
    // CommandLinkIdentifiersBecomeIndexes sets explicit identifiers instead.
    fService->CommandLinkAnswer.reset();  // the dialog's default link
    SetMessageDialogService(fService);
  }
  void TearDown() override {
    SetMessageDialogService(nullptr);
    SetMessageDialogTranslation(nullptr);
    // The headless table expects a log line starting with "Skarvel:", so a title left behind by a
    // test such as the "Studio A" one would make it depend on test order.
    SetApplicationTitle("Skarvel");
  }
  std::shared_ptr<TRecordingDialogService> fService = std::make_shared<TRecordingDialogService>();
};

}  // namespace

// ---------------------------------------------------------------- headless answers

TEST(HeadlessMessageDialogs, LogTheTextAndTakeTheDefaultAnswer) {
  std::vector<TLogEntry> log;
  SetMessageDialogService(std::make_shared<THeadlessMessageDialogService>(
      [&](TLogCategory iCategory, const std::string& iMessage) { log.push_back({iCategory, iMessage}); }));
  // Show turns each answer into text so that booleans, modal results and link indexes fit one
  // table. A bool passes through std::to_string, hence "1" for yes or OK and "0" for no or cancel.
  struct TCase {
    const char* Name;
    std::function<std::string()> Show;
    std::string Expected;
    TLogCategory Category;
    std::string Logged;  // part of the log line
  };
  // The expected fragments stop before the closing words of the log line, which
  // WriteToTheSystemLog checks in full. For command links the icon picks the category: tiError
  // logs as lcWarning, tiQuestion and tiBlank as lcInfo. A default of 5 with two links falls back
  // to index 0, "a", and an empty list of links gives -98, the same result as a dismissed dialog.
  const TCase cases[] = {
      {"yes/no, No default", [] { return std::to_string(ConfirmYesNo("Delete it?")); }, "0", lcInfo,
       "Confirmation: Delete it? [answered No"},
      {"yes/no, Yes default", [] { return std::to_string(ConfirmYesNo("Delete it?", true)); }, "1", lcInfo,
       "[answered Yes"},
      {"OK/cancel, Cancel default", [] { return std::to_string(ConfirmOKCancel("Go on?")); }, "0", lcInfo,
       "Go on? [answered Cancel"},
      {"OK/cancel, OK default", [] { return std::to_string(ConfirmOKCancel("Go on?", true)); }, "1", lcInfo,
       "[answered OK"},
      {"yes/no/cancel", [] { return ModalResultName(ConfirmYesNoCancel("Save changes?")); }, "Yes", lcInfo,
       "Save changes? [answered Yes"},
      {"abort/retry/ignore", [] { return ModalResultName(WarnAbortRetryIgnore("Disk full", "")); }, "Abort",
       lcWarning, "Warning: Disk full [answered Abort"},
      {"command links, default 2",
       [] { return std::to_string(ShowCommandLinkDialog("Which?", "Pick one", {"a", "b", "c"}, 2, tiQuestion)); },
       "2", lcInfo, "Skarvel: Which? - Pick one [answered \"c\""},
      {"command links, default outside", [] { return std::to_string(ShowCommandLinkDialog("Which?", "", {"a", "b"}, 5, tiError)); },
       "0", lcWarning, "[answered \"a\""},
      {"command links, none", [] { return std::to_string(ShowCommandLinkDialog("Nothing", "", {}, 0, tiBlank)); },
       "-98", lcInfo, "[closed without a dialog]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case must add exactly one entry, so entries of the previous case have to go first.
    log.clear();
    EXPECT_EQ(c.Show(), c.Expected);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Category, c.Category);
    EXPECT_NE(log[0].Message.find(c.Logged), std::string::npos) << log[0].Message;
  }
  SetMessageDialogService(nullptr);
}

TEST(HeadlessMessageDialogs, WriteToTheSystemLog) {
  auto systemLog = std::make_shared<TRecordingSystemLog>();
  SetMessageDialogService(THeadlessMessageDialogService::Create(systemLog));
  EXPECT_EQ(WarnAbortRetryIgnore("Encoder lost", "Streaming"), mrAbort);
  SetMessageDialogService(nullptr);
  ASSERT_EQ(systemLog->Entries().size(), 1u);
  EXPECT_EQ(systemLog->Entries()[0].Category, lcWarning);
  // A caption given by the caller takes the place of the word "Warning" in front of the text.
  EXPECT_EQ(systemLog->Entries()[0].Message, "Streaming: Encoder lost [answered Abort without a dialog]");
}

// ---------------------------------------------------------------- what the dialogs ask for

TEST_F(MessageDialogTest, MessageBoxesAskWithTranslatedCaptions) {
  // Any text other than the two known captions comes back with a "?" in front. A message text or a
  // caller's own caption that was translated by mistake would therefore fail the comparison, for
  // example as "?Own caption".
  SetMessageDialogTranslation([](const std::string& iText) {
    return iText == "Confirmation" ? "Bestätigung" : iText == "Warning" ? "Warnung" : "?" + iText;
  });
  ConfirmYesNo("q1");
  ConfirmYesNo("q2", true);
  ConfirmOKCancel("q3");
  ConfirmYesNoCancel("q4");
  WarnAbortRetryIgnore("w1", "");
  WarnAbortRetryIgnore("w2", "Own caption");
  struct TExpected {
    std::string Caption, Text;
    TMessageBoxIcon Icon;
    std::vector<TModalResult> Buttons;
    TModalResult Default;
  };
  // One row per call above, in the same order. Without a second argument the yes/no and OK/cancel
  // questions default to the declining button, while yes/no/cancel defaults to Yes.
  const TExpected expected[] = {
      {"Bestätigung", "q1", mbiQuestion, {mrYes, mrNo}, mrNo},
      {"Bestätigung", "q2", mbiQuestion, {mrYes, mrNo}, mrYes},
      {"Bestätigung", "q3", mbiQuestion, {mrOK, mrCancel}, mrCancel},
      {"Bestätigung", "q4", mbiQuestion, {mrYes, mrNo, mrCancel}, mrYes},
      {"Warnung", "w1", mbiWarning, {mrAbort, mrRetry, mrIgnore}, mrAbort},
      {"Own caption", "w2", mbiWarning, {mrAbort, mrRetry, mrIgnore}, mrAbort},
  };
  // An assertion rather than an expectation, because the loop below indexes MessageBoxes by the
  // size of the expected table.
  ASSERT_EQ(fService->MessageBoxes.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Text);
    const auto& box = fService->MessageBoxes[i];
    EXPECT_EQ(box.Caption, expected[i].Caption);
    EXPECT_EQ(box.Text, expected[i].Text);
    EXPECT_EQ(box.Icon, expected[i].Icon);
    EXPECT_EQ(box.Buttons, expected[i].Buttons);
    EXPECT_EQ(box.DefaultButton, expected[i].Default);
    EXPECT_TRUE(box.TopMost);
  }
}

TEST_F(MessageDialogTest, CommandLinkDialogCarriesTitleButtonsAndDefault) {
  SetApplicationTitle("Studio A");
  ShowCommandLinkDialog("Instruction", "Content", {"One", "Two", "Three"}, 2, tiShield);
  ShowCommandLinkDialog("Again", "", {"One"}, -1, tiBlank);
  ASSERT_EQ(fService->CommandLinks.size(), 2u);
  const auto& first = fService->CommandLinks[0];
  EXPECT_EQ(first.Title, "Studio A");
  EXPECT_EQ(first.Instruction, "Instruction");
  EXPECT_EQ(first.Content, "Content");
  EXPECT_EQ(first.Buttons, (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(first.DefaultIndex, 2);
  EXPECT_EQ(first.Icon, tiShield);
  EXPECT_TRUE(first.AllowCancel);
  // The default of -1 lies outside the single link and is replaced by 0 before the service sees
  // it.
  EXPECT_EQ(fService->CommandLinks[1].DefaultIndex, 0);
}

// ---------------------------------------------------------------- answers

TEST_F(MessageDialogTest, CommandLinkIdentifiersBecomeIndexes) {
  // Link identifiers start at 100, so 102 becomes index 2. With three links 103 is one past the
  // end and 99 one before the start; both count as dismissed, like the cancel identifier, and give
  // -98.
  const struct {
    int Identifier, Expected;
  } cases[] = {{100, 0}, {101, 1}, {102, 2}, {DIALOG_CANCEL_ID, -98}, {103, -98}, {99, -98}, {-1, -98}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Identifier);
    fService->CommandLinkAnswer = c.Identifier;
    EXPECT_EQ(ShowCommandLinkDialog("Which?", "", {"a", "b", "c"}, 2, tiQuestion), c.Expected);
  }
}

// An answer that matches none of the box's buttons declines instead of choosing the default. The
// first two questions are asked with a default of true to show this: mrOK to a yes/no question
// still gives false. Stray answers become mrCancel for yes/no/cancel and mrAbort for
// abort/retry/ignore.
TEST_F(MessageDialogTest, ButtonsGiveTheirAnswersAndStrayAnswersDismiss) {
  const struct {
    TModalResult Answer;
    bool YesNo, OKCancel;
    TModalResult YesNoCancel, AbortRetryIgnore;
  } cases[] = {
      {mrYes, true, false, mrYes, mrAbort},       {mrNo, false, false, mrNo, mrAbort},
      {mrOK, false, true, mrCancel, mrAbort},     {mrCancel, false, false, mrCancel, mrAbort},
      {mrRetry, false, false, mrCancel, mrRetry}, {mrIgnore, false, false, mrCancel, mrIgnore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ModalResultName(c.Answer));
    fService->MessageBoxAnswer = c.Answer;
    EXPECT_EQ(ConfirmYesNo("?", true), c.YesNo);
    EXPECT_EQ(ConfirmOKCancel("?", true), c.OKCancel);
    EXPECT_EQ(ConfirmYesNoCancel("?"), c.YesNoCancel);
    EXPECT_EQ(WarnAbortRetryIgnore("!"), c.AbortRetryIgnore);
  }
}

// ---------------------------------------------------------------- asynchronous execution

namespace {

// Collects the faults that threads let escape, for one test.
class AsyncExecutionTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetThreadFaultHandler([this](const std::string& iThread, const std::string& iMessage) {
      std::lock_guard<std::mutex> guard(fMutex);
      fFaults.push_back(iThread + ": " + iMessage);
    });
  }
  // The handler captures this, so it is removed before the fixture's members are destroyed.
  void TearDown() override { SetThreadFaultHandler(nullptr); }
  // Returns a copy made under the lock, so the caller can compare it while a worker may still be
  // reporting.
  std::vector<std::string> Faults() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fFaults;
  }

  std::mutex fMutex;
  std::vector<std::string> fFaults;  // written before the faulty thread frees itself
};

// Fulfils a promise when the last copy of a procedure's captures is released:
// the thread object has then been freed. Promises live in shared state so
// that a worker still finishing set_value never touches a finished test's stack.
std::shared_ptr<int> FreedToken(std::future<void>& oFreed) {
  auto freed = std::make_shared<std::promise<void>>();
  oFreed = freed->get_future();
  // The deleter does the signalling: it runs when the last copy of the pointer goes, on whichever
  // thread drops it.
  return std::shared_ptr<int>(new int(0), [freed](int* p) {
    delete p;
    freed->set_value();
  });
}

}  // namespace

TEST_F(AsyncExecutionTest, RunsOnceOnItsOwnNamedThreadWithoutBlockingTheCaller) {
  struct TShared {
    std::promise<void> Release;
    std::promise<std::pair<std::string, std::thread::id>> Seen;
    std::atomic<int> Calls{0};
  };
  auto shared = std::make_shared<TShared>();
  // A shared_future can be copied into the procedure; capturing a plain future would make the
  // lambda move-only.
  std::shared_future<void> released = shared->Release.get_future().share();
  auto seen = shared->Seen.get_future();
  std::future<void> freed;
  {
    // The token lives in its own block so that the test's copy is gone before the wait on freed. A
    // copy still held here would keep that future from becoming ready.
    auto token = FreedToken(freed);
    TAsyncThread::Run(
        [shared, token, released] {
          ++shared->Calls;
          // Waits for the caller, which can only release it once Run has returned.
          const bool wasReleased = released.wait_for(kBound) == std::future_status::ready;
          shared->Seen.set_value({wasReleased ? CurrentThreadName() : "never released", std::this_thread::get_id()});
        },
        "Async Playlist Export");
  }
  // Reached only after Run has returned. If Run executed the procedure on the calling thread, the
  // wait inside would run into its bound and the name would arrive as "never released".
  shared->Release.set_value();
  ASSERT_EQ(seen.wait_for(kBound), std::future_status::ready);
  const auto [name, id] = seen.get();
  EXPECT_EQ(name, "Async Playlist Export");
  EXPECT_NE(id, std::this_thread::get_id());
  // Once the captures are released the procedure has finished, so a second call or a fault would
  // already show in the checks below.
  ASSERT_EQ(freed.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(shared->Calls, 1);
  EXPECT_TRUE(Faults().empty());
}

TEST_F(AsyncExecutionTest, EscapingExceptionIsReportedAndTheThreadStillFreesItself) {
  std::future<void> freed;
  {
    auto token = FreedToken(freed);
    TAsyncThread::Run([token] { throw EMessage("cart not found"); }, "Async Cart");
  }
  ASSERT_EQ(freed.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(Faults(), (std::vector<std::string>{"Async Cart: cart not found"}));

  // The program goes on: the next run works as before.
  auto next = std::make_shared<std::promise<std::string>>();
  auto name = next->get_future();
  TAsyncThread::Run([next] { next->set_value(CurrentThreadName()); }, "Async After");
  ASSERT_EQ(name.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(name.get(), "Async After");
}

TEST_F(AsyncExecutionTest, ManyRunsEachKeepTheirName) {
  constexpr size_t kRuns = 16;
  struct TShared {
    std::mutex Mutex;
    std::set<std::string> Names;
    std::promise<std::set<std::string>> All;
  };
  auto shared = std::make_shared<TShared>();
  auto all = shared->All.get_future();
  for (size_t i = 0; i < kRuns; ++i) {
    TAsyncThread::Run(
        [shared] {
          std::lock_guard<std::mutex> guard(shared->Mutex);
          shared->Names.insert(CurrentThreadName());
          // A set ignores duplicates, so it reaches 16 only if every run sees a different name;
          // otherwise the promise stays unset and the wait below fails. Insertion and size check
          // share one lock, so just one run finds the set complete and set_value is not called
          // twice.
          if (shared->Names.size() == kRuns) shared->All.set_value(shared->Names);
        },
        "Async " + std::to_string(i));
  }
  ASSERT_EQ(all.wait_for(kBound), std::future_status::ready);
  const auto names = all.get();
  for (size_t i = 0; i < kRuns; ++i) EXPECT_EQ(names.count("Async " + std::to_string(i)), 1u);
}

// A run's captures may hold the last references to objects of an instance
// that its owner frees once the clock's threads are idle: they must be gone
// by then, released on the run's own thread and not later by the reaper.
TEST_F(AsyncExecutionTest, ARunsCapturesAreReleasedOnItsOwnThread) {
  struct TCapture {
    std::shared_ptr<std::promise<std::string>> ReleasedOn;
    ~TCapture() { ReleasedOn->set_value(CurrentThreadName()); }
  };
  // Which thread drops the last reference can depend on timing, so a single pass would prove
  // little.
  for (int i = 0; i < 20; ++i) {
    auto releasedOn = std::make_shared<std::promise<std::string>>();
    auto name = releasedOn->get_future();
    auto capture = std::make_shared<TCapture>();
    capture->ReleasedOn = releasedOn;
    // The pointer is moved into the procedure. A copy left in the test could be the last one, and
    // the destructor would then report the test's thread.
    TAsyncThread::Run([capture = std::move(capture)] { (void)capture; }, "Async Holder");
    ASSERT_EQ(name.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(name.get(), "Async Holder");
  }
}

TEST_F(AsyncExecutionTest, WaitingForTheRunsToEndIsBoundedOnTheClock) {
  // Runs left over from other tests would also be waited for, so they must end before the virtual
  // clock takes over.
  ASSERT_TRUE(TAsyncThread::WaitForAll(10000));  // earlier tests' runs, on the real clock
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  TAsyncThread::Run([] { Sleep(20000); }, "Async Sleeper");
  // Holds -1 while WaitForAll has not returned, then its result: 0 if the bound ran out, 1 if all
  // runs ended.
  std::atomic<int> waited{-1};
  {
    TSimpleThread waiter(true, [&] { waited = TAsyncThread::WaitForAll(10000); }, "Waiter");
    waiter.Start();
    // Both threads must be waiting before time moves, or their periods would start late and the
    // exact steps of 9999 and 1 would miss the bound.
    clock->RunUntilIdle();  // the run and the waiter both wait on the clock
    EXPECT_EQ(waited, -1);
    clock->Advance(9999);
    EXPECT_EQ(waited, -1);
    clock->Advance(1);
    EXPECT_EQ(waited, 0);  // the bound ran out with the run still asleep
  }
  waited = -1;
  {
    TSimpleThread waiter(true, [&] { waited = TAsyncThread::WaitForAll(INFINITE_WAIT); }, "Waiter");
    waiter.Start();
    clock->RunUntilIdle();
    EXPECT_EQ(waited, -1);
    // Together with the earlier 9999 and 1 this makes 20000, the full length of the run's sleep.
    clock->Advance(10000);  // the run wakes and ends; its thread is then freed off the clock
  }  // freeing the waiter waits for its wait to end
  // Checked after the block because the clock's advance alone does not guarantee that the waiter
  // has stored its result.
  EXPECT_EQ(waited, 1);
}
