// The playlist-wide checks of the view's "This Playlist..." menu while the
// playlist plays on air: the error check marks the items it finds at fault
// under a dialog that runs to its end, and the advertising update tells what
// it inspected and changed. The item on air keeps playing through both.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <mutex>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

// The progress dialogs open at this moment: title, and whether Cancel is offered.
std::vector<std::pair<std::string, bool>> OpenProgressDialogs() {
  std::vector<std::pair<std::string, bool>> open;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TProgressForm*>(widget); form && form->isVisible())
      open.emplace_back(form->windowTitle().toStdString(), form->CancelButton()->isVisible());
  return open;
}

// A song whose check finds the fault it is given, and notes the dialogs open meanwhile.
class TCheckedSong : public TTestSong {
  SKARVEL_CLASS(TCheckedSong, TTestSong)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CheckedSong").Description("Song"); }
  using TTestSong::TTestSong;
  std::string Fault;
  std::vector<std::pair<std::string, bool>> DialogsDuringCheck;

protected:
  std::string DoErrorCheck() override {
    DialogsDuringCheck = OpenProgressDialogs();
    return Fault;
  }
};

// Stands in for the advertising module: replaces the title of every item
// named "Ad..." as a new block would (one whose title has more keeps it), or
// fails as a lost database does. Gated, each container waits for the test
// before it is scheduled.
class TViewAdvertising : public IDBAdvertisingUpdate {
public:
  std::string Failure;
  std::vector<std::string> Messages;
  IPlaylistPtr Given;
  std::string Thread;
  bool Gated = false;

  TDBAdvertisingUpdateResult UpdateAdvertising(const IPlaylistPtr& iPlaylist) override {
    return UpdateAdvertisingWithProgress(iPlaylist, nullptr);
  }
  TDBAdvertisingUpdateResult UpdateAdvertisingWithProgress(const IPlaylistPtr& iPlaylist,
                                                           const IProgressIndicatorPtr& iProgress) override {
    Given = iPlaylist;
    Thread = CurrentThreadName();
    if (!Failure.empty()) throw Exception(Failure);
    TDBAdvertisingUpdateResult result;
    result.Messages = Messages;
    std::vector<IPlaylistItemPtr> ads;
    for (int i = 0; i < iPlaylist->GetCount(); ++i)
      if (iPlaylist->GetItem(i)->GetTitle().rfind("Ad", 0) == 0) ads.push_back(iPlaylist->GetItem(i));
    IProgressIndicatorPtr indicator = iProgress;
    EnsureProgressIndicator(indicator);
    auto progress = indicator->StartSimpleProgress(static_cast<int64_t>(ads.size()), rmNumber);
    for (const auto& item : ads) {
      progress->SetCurrentItem(item->GetTitle());
      if (Gated) WaitForPass();
      ++result.Inspected;
      if (item->GetTitle() == "Ad" || item->GetTitle() == "Ad 2") {
        item->SetTitle(item->GetTitle() + " (new block)");
        ++result.Changed;
      }
      progress->StepIt();
    }
    return result;
  }
  // How many containers came to the gate so far (each waits there for one pass).
  int Arrived() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fArrived;
  }
  void Pass() { fPass.SetEvent(); }

private:
  // On the clock's event, so that the virtual clock sees the worker waiting, not stalled.
  void WaitForPass() {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      ++fArrived;
    }
    fPass.WaitFor(INFINITE_WAIT);
  }
  std::mutex fMutex;
  TEvent fPass;  // lets one container through
  int fArrived = 0;
};

class PlaylistChecksTest : public PlaybackLogicTest {
protected:
  void TearDown() override {
    CloseInstanceWindows();
    PlaybackLogicTest::TearDown();
  }
  TModuleClassListScope fGUIModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
  TDialogServiceScope fDialogs;

  bool Settle(const std::function<bool()>& iDone = [] { return true; }) {
    fClock->RunUntilIdle();
    return ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    });
  }
  // Until iDone, with the GUI thread's events run; the worker's end comes as one.
  bool WaitFor(const std::function<bool()>& iDone) {
    return WaitForWorkerEvents([&] {
      fClock->RunUntilIdle();
      return iDone();
    });
  }
  std::shared_ptr<TCheckedSong> CheckedSong(const std::string& iTitle, const std::string& iFault = "") {
    auto song = CreateInstanceObject<TCheckedSong>(*fInstance);
    song->SetTitle(iTitle);
    song->SetItemType(pitMusic);
    song->SetDuration(180);
    song->Fault = iFault;
    return song;
  }
  // The first item plays on air in automation.
  void PlayFirst(const TPlaybackControlPtr& iControl) {
    iControl->SetAutomation(true);
    iControl->AutomationPlay();
    Refresh();
  }
  // Exactly one player holds the item, and plays it.
  void ExpectOnAir(const std::string& iTitle) {
    std::vector<TPlayerState> holding;
    for (const auto& player : fPlayers)
      if (auto item = player->GetItem(); item && item->GetTitle() == iTitle) holding.push_back(player->GetState());
    EXPECT_EQ(holding, std::vector<TPlayerState>{psPlaying}) << iTitle;
  }
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
  static bool Marked(IPlaylist& iList, int iIndex) {
    return iList.GetMetadata(iIndex)->GetStatusFlags().Contains(pisfError);
  }
};

// ---------------------------------------------------------------- error check

TEST_F(PlaylistChecksTest, TheErrorCheckMarksTheFaultyItemsUnderADialogWithoutCancel) {
  auto control = NewControl();
  auto onAir = CheckedSong("On Air");
  auto missing = CheckedSong("Missing", "File not found: /srv/music/missing.mp3");
  auto ignored = CheckedSong("Ignored", "File not found: /srv/music/ignored.mp3");
  ignored->SetOptions(TPlaylistItemOptions{pioErrorCheckIgnore});
  auto forced = CheckedSong("Forced");
  forced->SetOptions(TPlaylistItemOptions{pioErrorCheckError});
  for (const auto& song : {onAir, missing, ignored, forced}) control->Add(song);
  PlayFirst(control);
  TPlaybackTreeView view(Instance(), control);
  Settle();
  ExpectOnAir("On Air");

  const struct {
    const char* Name;
    std::function<void()> Before;
    std::string Message;
    std::vector<bool> Marks;
    bool StaysToBeRead;
  } cases[] = {
      {"a missing file and an item marked erroneous", [] {}, "Error check completed, 2 errors found",
       {false, true, false, true}, true},
      {"both mended: the marks go", [&] {
         missing->Fault.clear();
         forced->SetOptions({});
       },
       "Error check completed, no errors found", {false, false, false, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    fDialogs->MessageBoxes.clear();
    view.MenuEntry("Check for errors")->trigger();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.Message});
    for (int i = 0; i < control->GetCount(); ++i) EXPECT_EQ(Marked(*control, i), c.Marks[i]) << i;
    // The dialog was up while the items were checked, and offered no Cancel.
    EXPECT_EQ(onAir->DialogsDuringCheck, (std::vector<std::pair<std::string, bool>>{{"Error Check", false}}));
    // With faults it stays, with "Close", for the presenter to read which; else it goes.
    if (c.StaysToBeRead) {
      ASSERT_EQ(OpenProgressDialogs(), (std::vector<std::pair<std::string, bool>>{{"Error Check", true}}));
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TProgressForm*>(widget); form && form->isVisible()) {
          EXPECT_EQ(form->CancelButton()->text().toStdString(), "Close");
          QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
        }
    }
    EXPECT_TRUE(OpenProgressDialogs().empty());
    EXPECT_TRUE(view.window()->isEnabled());
    ExpectOnAir("On Air");
  }
}

TEST_F(PlaylistChecksTest, TheColumnListChecksItsListForErrorsFromItsMenu) {
  IPlaylistPtr list = Factory().CreatePlaylist();
  TTextPlaylistTreeView view(Instance(), list);
  QMenu* menu = view.PopupMenu();
  QAction* check = nullptr;
  for (QAction* entry : menu->actions())
    if (entry->text() == "Check playlist for errors") check = entry;
  ASSERT_NE(check, nullptr);
  emit menu->aboutToShow();
  EXPECT_FALSE(check->isEnabled()) << "nothing to check";
  auto fine = CheckedSong("Fine");
  auto missing = CheckedSong("Missing", "File not found: /srv/music/missing.mp3");
  list->Add(fine);
  list->Add(missing);
  emit menu->aboutToShow();
  ASSERT_TRUE(check->isEnabled());
  check->trigger();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error check completed, 1 errors found"});
  EXPECT_FALSE(Marked(*list, 0));
  EXPECT_TRUE(Marked(*list, 1));
  EXPECT_EQ(fine->DialogsDuringCheck, (std::vector<std::pair<std::string, bool>>{{"Error Check", false}}));
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TProgressForm*>(widget); form && form->isVisible())
      QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
}

TEST_F(PlaylistChecksTest, AProgressDialogWithoutCancelRunsToItsEndAndThenOffersClose) {
  TProgressTaskConfig config = TProgressTaskConfig::Create("Error Check", rmNumber, 2, nullptr);
  auto* form = new TProgressForm(nullptr, config, Instance());
  form->SetCancelable(false);
  form->show();
  EXPECT_FALSE(form->CancelButton()->isVisible());
  // Escape or the window's close button ask the same as Cancel: refused.
  QTest::keyClick(form, Qt::Key_Escape);
  fClock->Advance(1000);
  EXPECT_NO_THROW(form->StepIt());
  fClock->Advance(1000);
  EXPECT_NO_THROW(form->StepIt());
  EXPECT_FALSE(form->Canceled());
  // Ended with an error to read: "Close" comes, and closes.
  form->SetError("File not found");
  form->TaskFinished(acNoErrors);
  ASSERT_TRUE(form->CancelButton()->isVisible());
  EXPECT_EQ(form->CancelButton()->text().toStdString(), "Close");
  QPointer<TProgressForm> watched(form);
  QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(Settle([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return watched.isNull();
  }));

  // The same dialog with Cancel stops the task at its next step.
  auto* cancelable = new TProgressForm(nullptr, config, Instance());
  cancelable->show();
  QTest::mouseClick(cancelable->CancelButton(), Qt::LeftButton);
  fClock->Advance(1000);
  EXPECT_THROW(cancelable->StepIt(), EAbort);
  delete cancelable;
}

// ---------------------------------------------------------------- advertising

TEST_F(PlaylistChecksTest, UpdateAdvertisingIsOfferedOnlyWhenTheModuleServesIt) {
  auto control = NewControl();
  control->Add(CheckedSong("A"));
  {
    TPlaybackTreeView without(Instance(), control);
    without.PopupMenuPopup();
    EXPECT_FALSE(without.MenuEntry("Update advertising")->isVisible());
  }
  fInstance->GetServices().RegisterService<IDBAdvertisingUpdate>(std::make_shared<TViewAdvertising>());
  TPlaybackTreeView with(Instance(), control);
  with.PopupMenuPopup();
  EXPECT_TRUE(with.MenuEntry("Update advertising")->isVisible());
  EXPECT_TRUE(with.MenuEntry("Check for errors")->isVisible());
}

TEST_F(PlaylistChecksTest, UpdateAdvertisingTellsWhatItInspectedAndChanged) {
  auto advertising = std::make_shared<TViewAdvertising>();
  fInstance->GetServices().RegisterService<IDBAdvertisingUpdate>(advertising);
  auto control = NewControl();
  for (const char* title : {"On Air", "Ad", "Song", "Ad kept"}) control->Add(CheckedSong(title));
  PlayFirst(control);
  TPlaybackTreeView view(Instance(), control);
  Settle();

  const struct {
    const char* Name;
    std::string Failure;
    std::vector<std::string> Messages;
    std::vector<std::string> Shown;
    std::string SecondTitle;
  } cases[] = {
      {"one of two blocks changed", "", {}, {"Advertising containers inspected: 2, changed: 1"}, "Ad (new block)"},
      {"the scheduler's messages come first", "", {"08:00:00, block 2 has errors, refusing to update"},
       {"08:00:00, block 2 has errors, refusing to update", "Advertising containers inspected: 2, changed: 0"},
       "Ad (new block)"},
      {"a failure is shown, not the counts", "Unknown database: Music", {},
       {"Error updating advertising: Unknown database: Music"}, "Ad (new block)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    advertising->Failure = c.Failure;
    advertising->Messages = c.Messages;
    advertising->Given.reset();
    fDialogs->MessageBoxes.clear();
    view.MenuEntry("Update advertising")->trigger();
    // The dialog is up, with Cancel, while the worker schedules.
    EXPECT_EQ(OpenProgressDialogs(), (std::vector<std::pair<std::string, bool>>{{"Update Advertising", true}}));
    ASSERT_TRUE(WaitFor([&] { return !fDialogs->MessageBoxes.empty(); }));
    EXPECT_EQ(advertising->Given, IPlaylistPtr(control));
    EXPECT_EQ(advertising->Thread, "Advertising Update");
    EXPECT_EQ(MessageTexts(), c.Shown);
    EXPECT_EQ(control->GetItem(1)->GetTitle(), c.SecondTitle);
    // No dialog is left over, and the window takes input.
    EXPECT_TRUE(WaitFor([] { return OpenProgressDialogs().empty(); }));
    EXPECT_TRUE(view.window()->isEnabled());
    ExpectOnAir("On Air");
  }
  // The view shows the new block's title.
  EXPECT_TRUE(Settle([&] { return view.ItemAt(1)->GetTitle() == "Ad (new block)"; }));
}

// The presenter works on while the scheduler asks the database; Cancel stops
// it between two containers, the one under way replaced whole, the rest kept.
TEST_F(PlaylistChecksTest, UpdateAdvertisingRunsBesideTheWindowAndCancelStopsBetweenContainers) {
  auto advertising = std::make_shared<TViewAdvertising>();
  advertising->Gated = true;
  fInstance->GetServices().RegisterService<IDBAdvertisingUpdate>(advertising);
  auto control = NewControl();
  for (const char* title : {"On Air", "Ad", "Song", "Ad 2"}) control->Add(CheckedSong(title));
  PlayFirst(control);
  TPlaybackTreeView view(Instance(), control);
  view.resize(600, 400);
  view.show();
  Settle();

  view.MenuEntry("Update advertising")->trigger();
  ASSERT_TRUE(WaitFor([&] { return advertising->Arrived() == 1; }));
  // The first container waits on the worker; the window answers meanwhile.
  EXPECT_TRUE(view.window()->isEnabled());
  view.FocusRow(-1);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_TRUE(view.currentIndex().isValid());
  TProgressForm* dialog = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TProgressForm*>(widget); form && form->isVisible()) dialog = form;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Update Advertising");
  // The dialog follows the worker, looking at it every 100 ms of the clock: the container it is at.
  fClock->Advance(100);
  EXPECT_TRUE(WaitFor([&] { return dialog->MainTask().CurrentItem == "Ad" && dialog->MainTask().Config.MaxValue == 2; }));

  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  advertising->Pass();
  EXPECT_TRUE(WaitFor([] { return OpenProgressDialogs().empty(); }));
  // The container under way was replaced; the next one was not begun; nothing is told.
  EXPECT_EQ(control->GetItem(1)->GetTitle(), "Ad (new block)");
  EXPECT_EQ(control->GetItem(3)->GetTitle(), "Ad 2");
  EXPECT_TRUE(MessageTexts().empty());
  ExpectOnAir("On Air");

  // Once more without Cancel: both go through, and the counts are told.
  view.MenuEntry("Update advertising")->trigger();
  for (int container = 0; container < 2; ++container) {
    ASSERT_TRUE(WaitFor([&] { return advertising->Arrived() == 2 + container; })) << container;
    advertising->Pass();
  }
  ASSERT_TRUE(WaitFor([&] { return !fDialogs->MessageBoxes.empty(); }));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Advertising containers inspected: 2, changed: 1"});
  EXPECT_EQ(control->GetItem(3)->GetTitle(), "Ad 2 (new block)");
}

}  // namespace
}  // namespace skarvel::test
