/*
 * Checks the progress dialog and the indicators that drive it, against a clock the tests move by
 * hand. Starting an indicator, or setting an error on it, brings up its form; the access object it
 * hands out reports positions and creates sub indicators, and the end of a sub indicator moves the
 * parent on. What becomes of the form once the indicator is gone depends on the auto-close mode,
 * on errors and on a cancel. QPointer variables tell whether the form still exists, and
 * DrainEvents lets pending deletions happen before that is asked.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "Classes/lists/StringsAdapter.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class ProgressFormTest : public GUITestBase {
protected:
  // Tests put replies in MessageBoxAnswers and read the questions asked from MessageBoxes, so no
  // real box waits for a user.
  TDialogServiceScope fDialogs;
  // Each progress call may let the GUI run only when 100 ms passed.
  void Tick() { fClock->Advance(100); }
};

// The remaining time is the elapsed time times the work left, divided by the work done. With 10
// seconds passed, 25 of 100 gives 10 * 75 / 25 = 30 seconds, and 10 of 1000 gives 10 * 990 / 10 =
// 990 seconds, written as 00:16:30. The unit of a byte count follows its size: a maximum of 4096
// is told in kB, one of 2 * 1048576 in MB.
TEST_F(ProgressFormTest, RateCaptionsByMode) {
  struct Case {
    TProgressRateMode Mode;
    int64_t Max;
    int64_t Position;
    const char* Caption;
  };
  const Case cases[] = {
      {rmNone, 100, 25, ""},
      {rmNormal, 100, 0, "wait"},
      {rmPercent, 100, 25, "25.0% done, 30 seconds remaining"},
      {rmNumber, 4, 4, "4 of 4, finished"},
      {rmBytes, 2 * 1048576, 1048576, "1.0 of 2.0 MB, 10 seconds remaining"},
      {rmBytes, 4096, 1024, "1 of 4 kB, 30 seconds remaining"},
      {rmNormal, 1000, 10, "00:16:30 remaining"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    TProgressTaskInfo info = TProgressTaskInfo::Create(TProgressTaskConfig::Create("t", c.Mode, c.Max, nullptr));
    // The elapsed time counts from Create, so the clock has to move between Create and
    // SetPosition.
    fClock->Advance(10000);
    info.SetPosition(c.Position);
    EXPECT_EQ(info.RateCaption, c.Caption);
  }
}

// A remaining time is told only once enough time passed and enough work was
// done to draw one, and never "0 seconds" while work remains.
TEST_F(ProgressFormTest, TheRemainingTimeIsEstimatedOnlyWhenThereIsEnoughToGoOn) {
  struct Case {
    TProgressRateMode Mode;
    int64_t Max;
    int64_t ElapsedMs;
    int64_t Position;
    const char* Caption;
  };
  // The cases close in on both limits: 2.9 seconds are too short and 3 are enough, 5 of 1000 is
  // too little and 10 is enough. 400 of 1000 in 3 seconds leaves 3 * 600 / 400 = 4.5 seconds, told
  // as 5; 10 of 1000 in 60 seconds leaves 5940 seconds, or 01:39:00. A finished task is told as
  // such even with no time passed.
  const Case cases[] = {
      {rmPercent, 1000, 0, 400, "40.0% done"},             // at once: nothing to go on
      {rmPercent, 1000, 2900, 400, "40.0% done"},          // too soon
      {rmNumber, 1000, 60000, 5, "5 of 1000"},             // too little done
      {rmNormal, 1000, 60000, 5, "wait"},                  //
      {rmPercent, 1000, 3000, 400, "40.0% done, 5 seconds remaining"},
      {rmNumber, 1000, 10000, 999, "999 of 1000, 1 second remaining"},  // 0.01 s left is not "0 seconds"
      {rmNumber, 1000, 60000, 10, "10 of 1000, 01:39:00 remaining"},
      {rmNumber, 1000, 0, 1000, "1000 of 1000, finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    TProgressTaskInfo info = TProgressTaskInfo::Create(TProgressTaskConfig::Create("t", c.Mode, c.Max, nullptr));
    fClock->Advance(c.ElapsedMs);
    info.SetPosition(c.Position);
    EXPECT_EQ(info.RateCaption, c.Caption);
  }
}

// The position is set once, so the second UpdateDisplay must work the caption out anew from the
// clock. 80 of 200 in 4 seconds leaves 4 * 120 / 80 = 6 seconds.
TEST_F(ProgressFormTest, TheDialogAddsTheEstimateOnceEnoughTimePassedWithoutAnotherStep) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Importing files", acAlways);
  auto access = indicator->StartSimpleProgress(200, rmNumber);
  access->SetPosition(80);
  TProgressForm* form = indicator->Form();
  ASSERT_NE(form, nullptr);
  form->UpdateDisplay();
  EXPECT_EQ(form->RateLabel()->text().toStdString(), "80 of 200");
  fClock->Advance(4000);
  form->UpdateDisplay();
  EXPECT_EQ(form->RateLabel()->text().toStdString(), "80 of 200, 6 seconds remaining");
}

// Each pass of the loop destroys subAccess and then sub, and the end of sub moves the main task on
// by one, so three passes give 3 of 3. Under acNoErrors a sub indicator that ends without an error
// takes its line with it.
TEST_F(ProgressFormTest, CountedProgressAdvancesOncePerReleasedSubIndicator) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Import", acNever);
  {
    auto access = indicator->StartProgressWithCount(3, rmNumber);
    for (int i = 0; i < 3; ++i) {
      auto sub = access->CreateProgressIndicator("Part " + std::to_string(i), true, acNoErrors);
      auto subAccess = sub->StartProgress();
      subAccess->SetCurrentItem("file " + std::to_string(i));
      Tick();
    }
  }
  TProgressForm* form = indicator->Form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->MainTask().Position, 3);
  EXPECT_EQ(form->MainTask().RateCaption, "3 of 3, finished");
  auto* items = qobject_cast<TProgressWithItemsForm*>(form);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Tasks()->topLevelItemCount(), 0);  // no errors: the lines went
  QPointer<TProgressForm> watched(form);
  // Without its indicator the form is abandoned: nothing is left to cancel, so the button reads
  // Close, and a click on it deletes the form once events have run.
  indicator.reset();
  ASSERT_TRUE(watched);  // acNever: stays for the user to read
  EXPECT_TRUE(watched->Abandoned());
  EXPECT_EQ(watched->CancelButton()->text(), "Close");
  QTest::mouseClick(watched->CancelButton(), Qt::LeftButton);
  DrainEvents();
  EXPECT_FALSE(watched);
}

// The sub indicator asks for acNever and still leaves no line, since it was never started. The
// parent counts it all the same, otherwise a skipped part would keep the main task from reaching
// its maximum.
TEST_F(ProgressFormTest, ASubIndicatorThatNeverStartedStillAdvancesItsParentWithoutALine) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Copy", acAlways);
  auto access = indicator->StartProgressWithCount(2, rmNumber);
  { auto sub = access->CreateProgressIndicator("idle", true, acNever); }
  auto* items = qobject_cast<TProgressWithItemsForm*>(indicator->Form());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Tasks()->topLevelItemCount(), 0);
  EXPECT_EQ(items->MainTask().Position, 1);
}

// Two parts end under the same mode, one well and one with an error. The first line goes, the
// second stays, and the error is also counted in the main task, which is what holds the form open
// under acNoErrors.
TEST_F(ProgressFormTest, ErrorsKeepTheirLinesAndTheDialogOpen) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Upload", acNoErrors);
  auto access = indicator->StartProgressWithCount(2, rmNumber);
  auto* items = qobject_cast<TProgressWithItemsForm*>(indicator->Form());
  ASSERT_NE(items, nullptr);
  {
    auto good = access->CreateProgressIndicator("good", true, acNoErrors);
    good->StartProgress();
  }
  QTreeWidgetItem* badNode = nullptr;
  {
    auto bad = access->CreateProgressIndicator("bad", true, acNoErrors);
    bad->SetError("disk full");  // starts it first
    // The node is fetched while the sub indicator lives. The line outlasts it because of the
    // error, so the pointer can still be compared and passed to TaskOf below.
    badNode = std::dynamic_pointer_cast<TSubProgressFormIndicator>(bad)->Node();
  }
  ASSERT_EQ(items->Tasks()->topLevelItemCount(), 1);
  ASSERT_EQ(items->Tasks()->topLevelItem(0), badNode);
  const TProgressTaskInfo* info = items->TaskOf(badNode);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->State, tsError);
  EXPECT_EQ(info->ResultMessage, "disk full");
  EXPECT_EQ(items->MainTask().ErrorCount, 1);
  QPointer<TProgressForm> watched(items);
  access.reset();
  indicator.reset();
  ASSERT_TRUE(watched);  // an error below keeps the whole dialog
  EXPECT_TRUE(watched->Abandoned());
  // Nobody clicks Close here and the form has no owner widget, so the test deletes it itself.
  delete watched.data();
}

// An error set before any start has to bring up the form by itself, or the message would have no
// place to appear. Under acNoErrors the form then outlives its indicator.
TEST_F(ProgressFormTest, ErrorBeforeStartOpensTheDialogWithTheError) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Check", acNoErrors);
  indicator->SetError("no connection");
  ASSERT_NE(indicator->Form(), nullptr);
  EXPECT_TRUE(indicator->Form()->isVisible());
  EXPECT_EQ(indicator->Form()->MainTask().State, tsError);
  EXPECT_EQ(indicator->Form()->MainTask().ResultMessage, "no connection");
  QPointer<TProgressForm> watched(indicator->Form());
  indicator.reset();
  ASSERT_TRUE(watched);
  delete watched.data();
}

TEST_F(ProgressFormTest, StartingTwiceIsRefused) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Twice", acAlways);
  // The returned access is dropped at once, which does not make the indicator ready for another
  // start.
  indicator->StartSimpleProgress(10, rmPercent);
  try {
    indicator->StartProgress();
    FAIL() << "a second start must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Progress already started");
  }
}

TEST_F(ProgressFormTest, IndicatorWithoutSubIndicatorsHandsOutSilentOnes) {
  // The last argument turns sub indicators off. Callers still get objects they can use without a
  // null check, but these add no line, count no error in the main task and answer a question with
  // ariIgnore without opening a box.
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Flat", acAlways, false);
  auto access = indicator->StartProgressWithCount(1, rmNumber);
  auto sub = access->CreateProgressIndicator("hidden", true, acNever);
  auto subAccess = sub->StartSimpleProgress(5, rmNumber);
  subAccess->SetError("nobody sees this");
  EXPECT_EQ(subAccess->QueryAbortRetryIgnore("ask?"), ariIgnore);
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  auto* items = qobject_cast<TProgressWithItemsForm*>(indicator->Form());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->Tasks()->topLevelItemCount(), 0);
  EXPECT_EQ(items->MainTask().ErrorCount, 0);
}

TEST_F(ProgressFormTest, AbortRetryIgnoreFollowsTheAnswer) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Ask", acAlways);
  auto access = indicator->StartSimpleProgress(1, rmNone);
  // One answer is used up per question, in this order.
  fDialogs->MessageBoxAnswers = {mrRetry, mrIgnore, mrAbort};
  EXPECT_EQ(access->QueryAbortRetryIgnore("failed"), ariRetry);
  EXPECT_EQ(access->QueryAbortRetryIgnore("failed"), ariIgnore);
  EXPECT_EQ(access->QueryAbortRetryIgnore("failed"), ariAbort);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Caption, "Warning");
}

// The owner is disabled from the creation of the indicator until its release, not just while a
// progress runs. The EAbort unwinds the access object, but the form stays until the indicator is
// reset and events have run.
TEST_F(ProgressFormTest, CancelAbortsTheLongTaskAtItsNextCallAndClosesTheDialog) {
  QWidget owner;
  owner.show();
  auto indicator = CreateProgressFormIndicator(fInstance, &owner, "Long task", acNever);
  EXPECT_FALSE(owner.isEnabled());
  QPointer<TProgressForm> form;
  int steps = 0;
  bool aborted = false;
  try {
    auto access = indicator->StartSimpleProgress(1000, rmPercent);
    form = indicator->Form();
    for (; steps < 1000; ++steps) {
      Tick();
      access->StepIt();
      // At this point the tenth StepIt is done. The click itself throws nothing; the eleventh
      // StepIt counts its step and raises EAbort, so steps stays at 10 while the bar shows 11.
      if (steps == 9) QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    }
  } catch (const EAbort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
  EXPECT_EQ(steps, 10);  // the call after the click
  ASSERT_TRUE(form);
  form->UpdateDisplay();
  EXPECT_EQ(form->Bar()->value(), 11);  // 11 of 1000 steps on a bar of 1000
  indicator.reset();
  EXPECT_TRUE(owner.isEnabled());
  DrainEvents();
  EXPECT_FALSE(form);  // cancelled: closed whatever the auto-close mode
}

// With no items there is no share of work to draw or to estimate from, so the bar is hidden and
// the caption empty instead of showing a division by zero.
TEST_F(ProgressFormTest, ItemProgressOfAnEmptyListShowsNoBarAndNoRate) {
  auto indicator = CreateProgressFormIndicator(fInstance, nullptr, "Nothing", acAlways);
  indicator->StartProgressWithItems(TStringsAdapter::Create());
  TProgressForm* form = indicator->Form();
  form->UpdateDisplay();
  EXPECT_FALSE(form->Bar()->isVisible());
  EXPECT_EQ(form->RateLabel()->text(), "");
}

}  // namespace
}  // namespace skarvel::test
