// What the presenter does to a playlist through its view: keys and the
// context menu move and delete items, the clipboard carries items between two
// playlists, dragging rows reorders them, and every text command of the view
// reaches it through the command router. The players are moved by hand on
// the virtual clock; what plays on air keeps playing.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUITestSupport.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/PlaylistLoadResult.h"
#include "support/CutPlaylistFile.h"
#include "PlaybackTestSupport.h"
#include "ProgressWindowWatch.h"

namespace skarvel::test {
namespace {

// Rows selected (the first focused), what is done to them, the playlist after it.
struct TActCase {
  // Shown through SCOPED_TRACE, so a failure says which row of the table it belongs to.
  const char* Name;
  // Row numbers as they stand when the case starts, so they refer to the playlist the case before
  // it left.
  std::vector<int> Rows;
  // Runs once the rows are selected. The lambdas capture the test's locals by reference, so a
  // table must not outlive its test.
  std::function<void()> Act;
  // The titles in order, joined by single spaces, in the form Titles() and RowTitles() give. A
  // case that must change nothing repeats the playlist of the case before it.
  std::string Playlist;
};

// Fixture for tests that drive a playlist through a TPlaybackTreeView. A test builds a control
// with titled songs, puts a view on it, selects rows, acts by key, menu, command or drop, and
// waits with Settle() until playlist and view show the result. Titles() reads the playlist and
// RowTitles() the view, so comparing the two tells whether the view has caught up.
class PlaylistOperationsTest : public PlaybackLogicTest {
protected:
  // A member, not a local of SetUp, so the module list is in place before SetUp runs and stays
  // until after TearDown.
  TModuleClassListScope fGUIModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
  // Filled by the factory in SecondControl() and shared with the control that asked for the
  // players. TearDown lets go of them before the base class takes its own part down.
  std::vector<std::shared_ptr<TFakePlayer>> fSecondPlayers;

  // The base class goes first, because the registration below is made on the factory of fInstance.
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    // Songs copied or dragged come back from their XML.
    fInstance->GetFactory().RegisterClass(
        IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
  }
  // The base class goes last, the reverse of SetUp. The clipboard belongs to the whole
  // application, so items left on it would still be there for the next test:
  // TheItemOnAirCannotBeDeletedOrCutButMovesAndKeepsPlaying, for one, expects to find no playlist
  // on it.
  void TearDown() override {
    CloseInstanceWindows();
    QApplication::clipboard()->clear();
    fSecondPlayers.clear();
    PlaybackLogicTest::TearDown();
  }
  // The playout's messages leave their threads, then the GUI queues run.
  bool Settle(const std::function<bool()>& iDone = [] { return true; }) {
    // The clock is run here and again before iDone is asked, since handling GUI events can give it
    // new work. Without an argument there is no condition to wait for, so a test that depends on a
    // particular outcome passes one and checks the result.
    fClock->RunUntilIdle();
    return ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    });
  }
  // Playlist 2 with two players of its own.
  TPlaybackControlPtr SecondControl() {
    // Only the creation of players is replaced; the other entries of the classes keep their
    // defaults. The index 1 is counted from zero, which makes this the playlist that text commands
    // address as PLAYLIST 2.
    TPlaybackControlClasses classes;
    // The lambda captures the fixture, so the control must not ask for players after the fixture
    // is gone. A player is kept in fSecondPlayers as its own type and handed to the control as the
    // interface; both share one object.
    classes.CreatePlayer = [this](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
      auto player = CreateInstanceObject<TFakePlayer>(iInstance, iPlayer, std::move(iLock));
      fSecondPlayers.push_back(player);
      return IPlaylistPlayerControlPtr(player);
    };
    return CreateInstanceObject<TPlaybackControl>(*fInstance, 1, classes);
  }
  // An empty list gives an empty string. Titles are joined by one space with no quoting, so the
  // tests that compare whole lists use titles short enough to stay unambiguous.
  static std::string Titles(IPlaylist& iList) {
    std::string titles;
    for (int i = 0; i < iList.GetCount(); ++i) titles += std::string(i ? " " : "") + iList.GetItem(i)->GetTitle();
    return titles;
  }
  // Goes through the view's model and ItemAt(), not through the playlist. It can differ from
  // Titles() for a while after a change, which is why tests wait for the two to agree before they
  // use row numbers.
  static std::string RowTitles(TPlaybackTreeView& iView) {
    std::string titles;
    for (int i = 0; i < iView.Model().rowCount(); ++i)
      titles += std::string(i ? " " : "") + iView.ItemAt(i)->GetTitle();
    return titles;
  }
  // The states of the playlist's items, "N" normal, "P" played, "S" skipped.
  static std::string StateLetters(IPlaylist& iList) {
    // The state's numeric value is the index into the letters, so their order has to follow the
    // enum. A fifth state would need a letter of its own here. Three items, the first played and
    // the others skipped, read "PSS".
    std::string letters;
    for (int i = 0; i < iList.GetCount(); ++i) letters += "NPSX"[iList.GetMetadata(i)->GetState()];
    return letters;
  }
  TPlaybackControlPtr ControlWith(const std::vector<std::string>& iTitles) {
    // The songs are added in the order given, so at the start row i of a view shows iTitles[i].
    auto control = NewControl();
    for (const auto& title : iTitles) control->Add(Song(title));
    return control;
  }
  // Selects exactly these rows and focuses the first of them.
  static void Select(TPlaybackTreeView& iView, std::vector<int> iRows) {
    // Clearing the selection leaves Qt's current index where it was. Select(view, {}) therefore
    // selects nothing but does not take the focus away; tests that need no focused row call
    // CursorClear() instead.
    iView.clearSelection();
    if (iRows.empty()) return;
    // setCurrentIndex moves the focus, while the select() calls below only add rows to the
    // selection. The order of iRows matters for that reason: {3, 0} selects rows 0 and 3 with the
    // focus on row 3.
    iView.selectionModel()->setCurrentIndex(iView.Model().index(iRows.front(), 0), QItemSelectionModel::ClearAndSelect);
    for (int row : iRows) iView.selectionModel()->select(iView.Model().index(row, 0), QItemSelectionModel::Select);
  }
  // Each case on the view in turn; iAfter checks what must hold after every one.
  void RunActs(TPlaybackTreeView& iView, IPlaylist& iPlaylist, const std::vector<TActCase>& iCases,
               const std::function<void()>& iAfter = [] {}) {
    // The cases build on each other: none resets the playlist, so moving or removing one changes
    // what the later ones start from.
    for (const auto& c : iCases) {
      SCOPED_TRACE(c.Name);
      // Rows are selected by number, so the view must have caught up with the previous case first;
      // otherwise the number could point at another item.
      Settle([&] { return RowTitles(iView) == Titles(iPlaylist); });
      Select(iView, c.Rows);
      c.Act();
      // The playlist is checked before the view, so a failure tells whether the operation itself
      // went wrong or only its display.
      EXPECT_TRUE(Settle([&] { return Titles(iPlaylist) == c.Playlist; })) << Titles(iPlaylist);
      EXPECT_TRUE(Settle([&] { return RowTitles(iView) == c.Playlist; })) << RowTitles(iView);
      iAfter();
    }
  }
  // Runs a command through the router, as every remote sends it.
  TCommandResult Command(const std::string& iText) {
    // Returns the router's answer. Tests wait for the effect with Settle() where the command's
    // work may still be on its way when this returns.
    return Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
  }
  // Starts automation and lets the first item play on air.
  void PlayFirst(const TPlaybackControlPtr& iControl) {
    // Automation has to be switched on before it is told to play. Refresh() then lets the players
    // follow, so that callers can look up the first item with PlayerOf().
    iControl->SetAutomation(true);
    iControl->AutomationPlay();
    Refresh();
  }
  int PlayerOf(const TPlaybackControlPtr& iControl, const std::string& iTitle) {
    // Finds the player that holds the item, whether or not it is playing, so tests check the state
    // as well. Empty players are passed over, and -1 means no player has it; check for that before
    // using the result as a player number.
    for (int p = 0; p < iControl->GetPlayerCount(); ++p)
      if (auto item = iControl->GetPlayer(p)->GetItem(); item && item->GetTitle() == iTitle) return p;
    return -1;
  }
};

// ---------------------------------------------------------------- keys and the menu

TEST_F(PlaylistOperationsTest, KeysAndTheMenuMoveAndDeleteTheSelectedItems) {
  // The rows below follow from the case before: deleting rows 1 and 3 of "A B C D E" takes B and
  // D, row 0 of "A C E" is A, and in "E C" row 1 is C, the last item, which cannot go further
  // down.
  auto control = ControlWith({"A", "B", "C", "D", "E"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  const std::vector<TActCase> cases = {
      {"Del removes the selection", {1, 3}, [&] { QTest::keyClick(&view, Qt::Key_Delete); }, "A C E"},
      {"the menu's Delete", {0}, [&] {
         // The menu is popped up first because the entry's visibility is what the popup sets for
         // the current selection.
         view.PopupMenuPopup();
         ASSERT_TRUE(view.MenuEntry("Delete")->isVisible());
         view.MenuEntry("Delete")->trigger();
       },
       "C E"},
      {"MOVE DOWN moves the focused item", {0}, [&] { Command("PLAYLIST 1 MOVE DOWN"); }, "E C"},
      {"MOVE DOWN on the last item does nothing", {1}, [&] { Command("PLAYLIST 1 MOVE DOWN"); }, "E C"},
      {"MOVE UP", {1}, [&] { Command("PLAYLIST 1 MOVE UP"); }, "C E"},
  };
  // The last case moved C up from row 1 to row 0, which is what the focus check below relies on.
  RunActs(view, *control, cases);
  // The moved item keeps the focus.
  EXPECT_EQ(view.FocusedItem()->GetTitle(), "C");
  // With nothing focused, Del and the menu's Delete are not there.
  view.CursorClear();
  // The key must have no effect here; the playlist is compared at the end, after the menu has been
  // tried too.
  QTest::keyClick(&view, Qt::Key_Delete);
  view.PopupMenuPopup();
  EXPECT_FALSE(view.MenuEntry("Delete")->isVisible());
  // Copy is tested for being enabled and Delete for being visible: the two entries answer a
  // missing focus in different ways.
  EXPECT_FALSE(view.MenuEntry("Copy")->isEnabled());
  EXPECT_EQ(Titles(*control), "C E");
}

TEST_F(PlaylistOperationsTest, DeletingAsksOnlyForTheConfiguredItemTypes) {
  // Records the message boxes in place of a user, so the test can count them and read their text.
  // With no answers queued, a box gets its default answer.
  TDialogServiceScope dialogs;
  auto control = NewControl();
  control->Add(Song("Song"));
  auto jingle = Song("Jingle");
  // The type is what the confirmation goes by. The object is still a song like its neighbours, so
  // the type alone makes the difference.
  jingle->SetItemType(pitJingle);
  control->Add(jingle);
  control->Add(Song("Other"));
  TPlaybackTreeView view(Instance(), control);
  Settle();
  // Without types it never asks.
  Select(view, {0});
  // DeleteSelectedItems returns the removed items as a playlist, so its count tells what really
  // went. The argument says whether the removal is part of a move.
  EXPECT_EQ(view.DeleteSelectedItems(false)->GetCount(), 1);
  EXPECT_TRUE(dialogs->MessageBoxes.empty());
  view.SetDeleteConfirmationItemTypes(TPlaylistItemTypes{pitJingle});
  // Row numbers are used again next, so the view must first have dropped the deleted row. After
  // that the jingle is row 0 and "Other" row 1.
  Settle([&] { return view.Model().rowCount() == 2; });
  // A song alone: no question.
  Select(view, {1});
  EXPECT_EQ(Titles(*view.DeleteSelectedItems(false)), "Other");
  EXPECT_TRUE(dialogs->MessageBoxes.empty());
  Settle([&] { return view.Model().rowCount() == 1; });
  // The jingle: asked with its title, No (the default) keeps it.
  Select(view, {0});
  // An empty result, not a null one, stands for a refused deletion.
  EXPECT_EQ(view.DeleteSelectedItems(false)->GetCount(), 0);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  // Searched for, not compared as a whole, so the test holds the question and the list of titles
  // but leaves open what else the box says. Titles are separated by carriage returns.
  EXPECT_NE(dialogs->MessageBoxes[0].Text.find("Do you really want to delete these items?\r\rJingle\r"),
            std::string::npos)
      << dialogs->MessageBoxes[0].Text;
  EXPECT_EQ(Titles(*control), "Jingle");
  // A move never asks.
  EXPECT_EQ(view.DeleteSelectedItems(true)->GetCount(), 1);
  // Still the one box from the refused deletion, though the same jingle has now been removed.
  EXPECT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(control->GetCount(), 0);
}

TEST_F(PlaylistOperationsTest, TheMenuShowsTheEntriesTheSelectionAllows) {
  auto control = ControlWith({"A", "B", "C"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  // A becomes the one played item, so the rows below can be picked to hold an unplayed item, a
  // played one, or both.
  control->SetItemState(control->GetItem(0), pisPlayed);
  Settle();
  auto visible = [&](const char* iEntry) { return view.MenuEntry(iEntry)->isVisible(); };
  const struct {
    const char* Name;
    std::vector<int> Rows;
    // Skip is expected when the selection holds an unplayed item, Recycle when it holds a played
    // one, and both for a mix. One marks the entries meant for a single item, and PFLSelection the
    // changed caption for several.
    bool Skip, Recycle, One, PFLSelection;
  } cases[] = {
      {"an unplayed item", {1}, true, false, true, false},
      {"a played item", {0}, false, true, true, false},
      {"played and unplayed", {0, 1}, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(view, c.Rows);
    view.PopupMenuPopup();
    EXPECT_EQ(visible("Skip"), c.Skip);
    EXPECT_EQ(visible("Recycle"), c.Recycle);
    for (const char* entry : {"Timing", "Skip to here", "Recycle from here", "Properties"}) EXPECT_EQ(visible(entry), c.One) << entry;
    // The options need both conditions, a single item that is still unplayed. The played A
    // therefore does not get them even when selected alone.
    EXPECT_EQ(visible("Item Options"), c.One && c.Skip);
    EXPECT_EQ(view.MenuEntry("PFL")->text().toStdString(), c.PFLSelection ? "Selection PFL" : "PFL");
  }
  // The single item's timing and options are checked.
  control->GetItem(1)->SetTiming(timHard);
  // Set on the item behind the view's back, so the check marks below can only come from the menu
  // reading the item when it pops up.
  control->GetItem(1)->SetOptions(TPlaylistItemOptions{pioNoLogging});
  Select(view, {1});
  view.PopupMenuPopup();
  EXPECT_TRUE(view.MenuEntry("Hard fixed time")->isChecked());
  EXPECT_FALSE(view.MenuEntry("Normal")->isChecked());
  EXPECT_TRUE(view.MenuEntry("Exclude from logging")->isChecked());
  // Entries act on the item: timing, an option, Skip (skipped, not played), Recycle.
  view.MenuEntry("Soft fixed time")->trigger();
  // The item had timHard, so this shows the menu replacing one timing with another.
  EXPECT_EQ(control->GetItem(1)->GetTiming(), timSoft);
  view.MenuEntry("Linked to next item")->trigger();
  EXPECT_TRUE(control->GetItem(1)->GetOptions().Contains(pioLinked));
  Select(view, {1, 2});
  view.MenuEntry("Skip")->trigger();
  // Only rows 1 and 2 were selected, so A keeps its played state in front of the two skipped ones.
  EXPECT_EQ(StateLetters(*control), "PSS");
  Select(view, {0, 2});
  view.MenuEntry("Recycle")->trigger();
  // Recycle brings back a played item (row 0) as well as a skipped one (row 2). B was not selected
  // and stays skipped.
  EXPECT_EQ(StateLetters(*control), "NSN");
  // Automation: shown as the playlist allows it, checked as it runs.
  control->SetAutomation(true);
  // The menu is popped up again after each change of the control, since its entries show the state
  // at the time of the popup.
  view.PopupMenuPopup();
  EXPECT_TRUE(visible("Automation"));
  EXPECT_TRUE(view.MenuEntry("Automation")->isChecked());
  view.MenuEntry("Automation")->trigger();
  EXPECT_FALSE(control->GetAutomation());
  // Takes one option out of the set and leaves the others as they were. Automation is already off
  // at this point, so the entry disappears because it is not allowed, not because it is not
  // running.
  control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoAllowAutomation});
  view.PopupMenuPopup();
  EXPECT_FALSE(visible("Automation"));
}

// "PFL" is offered for a focused item that can play, whatever type the user gave it.
TEST_F(PlaylistOperationsTest, TheMenuOffersPFLForAnItemThatCanPlay) {
  auto control = NewControl();
  // Built like the plain song, with just the type changed. The menu must go by whether the item
  // can play and not by this label.
  auto breakSong = Song("typed as a break");
  breakSong->SetItemType(pitBreak);
  const struct {
    const char* Name;
    IPlaylistItemPtr Item;
    bool PFL;
  } cases[] = {
      {"a song", Song("song"), true},
      {"a song whose type is Break", breakSong, true},
      {"a command", Instance().GetFactory().CreateCommandPlaylistItem(), false},
      {"an error item", TErrorPlaylistItem::CreateWithMessage(Instance(), "missing file"), false},
  };
  // The table is also the playlist: case i is added as item i, so the loop can use the case number
  // as the row.
  for (const auto& c : cases) control->Add(c.Item);
  TPlaybackTreeView view(Instance(), control);
  Settle();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    Select(view, {static_cast<int>(i)});
    view.PopupMenuPopup();
    EXPECT_EQ(view.MenuEntry("PFL")->isVisible(), cases[i].PFL);
  }
}

TEST_F(PlaylistOperationsTest, AContainerOfScatteredItemsGoesBeforeTheFirstOfThem) {
  TDialogServiceScope dialogs;
  // The rows to gather are apart on purpose, with C between B and D, so the place of the container
  // is a real choice.
  auto control = ControlWith({"A", "B", "C", "D"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  // No keeps the items; Yes (the default) removes them.
  dialogs->MessageBoxAnswers = {mrNo};
  Select(view, {1, 3});
  view.MenuEntry("Create Container")->trigger();
  // With the originals kept, the playlist is A, the container, B, C, D: the container took the
  // index of B, the first selected item.
  ASSERT_EQ(control->GetCount(), 5);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(control->GetItem(1));
  ASSERT_TRUE(container) << Titles(*control);
  EXPECT_EQ(Titles(*container->GetPlaylist()), "B D");
  EXPECT_EQ(control->GetItem(2)->GetTitle(), "B");
  Settle([&] { return view.Model().rowCount() == 5; });
  // The new container pushed B and D down by one, from rows 1 and 3 to 2 and 4.
  Select(view, {2, 4});
  view.MenuEntry("Create Container")->trigger();
  // No answer is queued any more, so the default applies and the originals go: five items plus a
  // container less B and D leaves four, A, two containers and C.
  EXPECT_EQ(control->GetCount(), 4);
  EXPECT_TRUE(std::dynamic_pointer_cast<IContainerPlaylistItem>(control->GetItem(2)));
  EXPECT_EQ(control->GetItem(3)->GetTitle(), "C");
  // One question for each container made so far.
  EXPECT_EQ(dialogs->MessageBoxes.size(), 2u);
  // A multi-track container lays the items out in its own multi-playlist, in order.
  Settle([&] { return view.Model().rowCount() == 4; });
  // The focus is on C, yet the contents come out as "A C": the order follows the playlist, not the
  // order of selecting. The container goes to row 0, where A was, and A and C themselves are
  // removed, which leaves three items.
  Select(view, {3, 0});
  view.MenuEntry("Create Multi-Track Container")->trigger();
  ASSERT_EQ(control->GetCount(), 3) << Titles(*control);
  auto multiTrack = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(control->GetItem(0));
  ASSERT_TRUE(multiTrack) << Titles(*control);
  EXPECT_EQ(Titles(*multiTrack->GetPlaylist()), "A C");
}

// ---------------------------------------------------------------- the clipboard

TEST_F(PlaylistOperationsTest, CutCopyAndPasteCarryItemsBetweenTwoPlaylists) {
  // The two controls belong to one instance and share the application's clipboard, but have their
  // own players and views.
  auto first = ControlWith({"A", "B", "C"});
  auto second = SecondControl();
  for (const char* title : {"X", "Y"}) second->Add(Song(title));
  TPlaybackTreeView one(Instance(), first), two(Instance(), second);
  Settle();
  // Ctrl+C of B and C; Ctrl+V in the other playlist before its focused Y.
  Select(one, {1, 2});
  QTest::keySequence(&one, QKeySequence::Copy);
  // Checked before the paste, so a copy that removed its items would show up here and not later.
  EXPECT_EQ(Titles(*first), "A B C");
  Select(two, {1});
  QTest::keySequence(&two, QKeySequence::Paste);
  // Two items inserted at row 1 push the focused Y to row 3, and they keep the order they had in
  // the first playlist.
  EXPECT_EQ(Titles(*second), "X B C Y");
  // Copies, not the same objects: the first playlist is untouched by edits of the second.
  EXPECT_NE(second->GetItem(1), first->GetItem(1));
  // Cut through the menu removes; Paste with nothing focused appends.
  Settle([&] { return two.Model().rowCount() == 4; });
  // The first playlist was not changed by the copy, so row 0 is still A and no wait for its view
  // is needed.
  Select(one, {0});
  one.PopupMenuPopup();
  one.MenuEntry("Cut")->trigger();
  EXPECT_EQ(Titles(*first), "B C");
  // Without this the focus from the earlier paste would decide the place, and A would go in front
  // of an item and not to the end.
  two.CursorClear();
  two.PopupMenuPopup();
  EXPECT_TRUE(two.MenuEntry("Paste")->isEnabled());
  two.MenuEntry("Paste")->trigger();
  EXPECT_EQ(Titles(*second), "X B C Y A");
  // The commands do the same.
  Settle([&] { return two.Model().rowCount() == 5 && one.Model().rowCount() == 2; });
  Select(two, {4});
  Command("PLAYLIST 2 CUT");
  // The cut must be finished before the next command, because PASTE takes whatever the clipboard
  // holds at that moment.
  ASSERT_TRUE(Settle([&] { return Titles(*second) == "X B C Y"; })) << Titles(*second);
  Select(one, {0});
  Command("PLAYLIST 1 PASTE");
  // A returns to the playlist it was first cut from, above the focused B, which closes the circle
  // through both clipboard directions.
  ASSERT_TRUE(Settle([&] { return Titles(*first) == "A B C"; })) << Titles(*first);
  // The clipboard holds text and the items' form, which other programs see as text.
  EXPECT_EQ(QApplication::clipboard()->mimeData()->text().toStdString(), "A\n");
  // Something that is not a playlist is not pasted.
  QApplication::clipboard()->setText("just text");
  one.PopupMenuPopup();
  EXPECT_FALSE(one.MenuEntry("Paste")->isEnabled());
  // Called directly, past the disabled menu entry: the view has to turn the text down by itself.
  one.Paste();
  EXPECT_EQ(Titles(*first), "A B C");
}

// Files pasted into a view are read on a worker: a playlist file that can be
// read only in part gives what it holds, and the view tells the user once, as
// a warning, what was lost.
TEST_F(PlaylistOperationsTest, PastedFilesKeepWhatADamagedPlaylistFileHoldsAndTheUserIsTold) {
  TDialogServiceScope dialogs;
  // The pasted file is expected to arrive as the songs inside it, not as one item for the file, so
  // unpacking is made the default import task.
  Instance().RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  IPlaylistPtr whole = Factory().CreatePlaylist();
  for (const char* title : {"D", "E", "F"}) whole->Add(Song(title));
  const std::string wholeFile = (fRoot / "whole.skp").string(), cut = (fRoot / "cut.skp").string();
  WriteCutPlaylistFile(whole, wholeFile, cut);
  // The same cut file is read directly first. This settles what can be recovered, "D E" out of "D
  // E F", and supplies the damage text the message box is compared with, so the wording is not
  // repeated in the test.
  const TPlaylistLoadResult read = LoadPlaylistFile(Instance(), cut);
  ASSERT_TRUE(read.Damage);
  ASSERT_EQ(Titles(*read.Playlist), "D E");

  auto control = ControlWith({"A", "B"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  Select(view, {1});
  // Made with a plain new because setMimeData below takes ownership; deleting it here would free
  // it twice.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(cut))});
  QApplication::clipboard()->setMimeData(data);
  view.Paste();
  // B is focused at row 1, so the two recovered songs go in between A and B. The reading runs on a
  // worker, hence the wait before the message box is looked at.
  EXPECT_TRUE(Settle([&] { return Titles(*control) == "A D E B"; })) << Titles(*control);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, read.Damage->Describe());
  EXPECT_EQ(dialogs->MessageBoxes[0].Icon, mbiWarning);
}

// A long list pasted into a view is read on a worker behind "Pasting...":
// the window goes on meanwhile, and the items go in above the focused row.
TEST_F(PlaylistOperationsTest, ALongPasteIsReadBehindPastingAndGoesInAboveTheFocusedRow) {
  IPlaylistPtr many = Factory().CreatePlaylist();
  // The number has no meaning of its own; it only has to be large enough for the list's XML to
  // reach kLongPasteBytes, which the assertion below makes sure of.
  const int count = 3000;
  for (int i = 0; i < count; ++i) many->Add(Song("Long " + std::to_string(i)));
  // Used for measuring only and freed by the unique_ptr. The clipboard gets a second object
  // further down, since it takes ownership of what it is given.
  std::unique_ptr<QMimeData> probe(TPlaylistDropTarget::CreateMimeData(*many));
  ASSERT_GE(TPlaylistDropTarget::PlaylistXML(*probe).size(), TPlaybackTreeView::kLongPasteBytes);
  auto control = ControlWith({"A", "B"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  Select(view, {1});
  QApplication::clipboard()->setMimeData(TPlaylistDropTarget::CreateMimeData(*many));
  // Must exist before Paste() is called, so that it sees the progress window come up.
  TProgressWindowWatch watch;
  view.Paste();
  EXPECT_EQ(watch.Shown, std::vector<std::string>{"Pasting..."});
  // Read right after Paste() returns and before any Settle(): the two old items alone show that
  // the insertion comes later.
  EXPECT_EQ(control->GetCount(), 2) << "the window did not wait for the reading";
  ASSERT_TRUE(Settle([&] { return control->GetCount() == 2 + count; })) << control->GetCount();
  EXPECT_EQ(control->GetItem(0)->GetTitle(), "A");
  EXPECT_EQ(control->GetItem(1)->GetTitle(), "Long 0");
  // With A at index 0, "Long 0" is at 1, so "Long 2999" is at 3000, which is count, and B follows
  // at 3001.
  EXPECT_EQ(control->GetItem(count)->GetTitle(), "Long " + std::to_string(count - 1));
  EXPECT_EQ(control->GetItem(count + 1)->GetTitle(), "B");
}

// ---------------------------------------------------------------- dragging rows

class PlaylistDragTest : public PlaylistOperationsTest {
protected:
  // A point in the upper or lower half of a row; below the rows for -1.
  static QPoint At(TPlaybackTreeView& iView, int iRow, bool iLower) {
    // Five pixels above the bottom edge lies below the rows only if the view is taller than its
    // contents. Tests that use this give the view a generous size first.
    if (iRow < 0) return QPoint(10, iView.viewport()->height() - 5);
    const QRect rect = iView.visualRect(iView.Model().index(iRow, 0));
    // A quarter of the height from the centre keeps the point well inside its half: in a row 20
    // pixels high it is 5 pixels above or below the middle. The half decides whether a drop goes
    // before or after the row.
    return rect.center() + QPoint(0, iLower ? rect.height() / 4 : -rect.height() / 4);
  }
  // Drags the selection of iView onto iPos, as Qt hands a drag to the rows.
  static bool DragTo(TPlaybackTreeView& iView, QMimeData& iData, const QPoint& iPos) {
    // Events go to the viewport, which is where Qt delivers drags for an item view. The events
    // only point at iData, so the caller keeps it alive until this returns.
    QDragEnterEvent enter(iPos, Qt::MoveAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(iView.viewport(), &enter);
    QDragMoveEvent move(iPos, Qt::MoveAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(iView.viewport(), &move);
    // A refused move ends the drag with no drop sent, as Qt would do it. The result is true only
    // if the view accepted both the move and the drop.
    if (!move.isAccepted()) return false;
    QDropEvent drop(iPos, Qt::MoveAction, &iData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(iView.viewport(), &drop);
    return drop.isAccepted();
  }
};

TEST_F(PlaylistDragTest, DraggingRowsWithinTheViewReordersThePlaylist) {
  auto control = ControlWith({"A", "B", "C", "D", "E"});
  TPlaybackTreeView view(Instance(), control);
  // Drop points come from the rows' rectangles, so the view needs a real size and layout before
  // At() is used.
  view.resize(600, 500);
  view.show();
  Settle();
  const struct {
    const char* Name;
    std::vector<int> Rows;
    // The row the drop is aimed at, counted before the move; -1 aims below the rows.
    int Target;
    bool Lower;
    // Whether the view takes the drop at all. A refused one must leave the playlist as it was.
    bool Taken;
    std::string Playlist;
  } cases[] = {
      {"A onto the lower half of C", {0}, 2, true, true, "B C A D E"},
      {"B and D above B's neighbour A", {0, 3}, 2, false, true, "C B D A E"},
      {"onto a selected row: refused", {1, 2}, 2, true, false, "C B D A E"},
      {"below the last row: to the end", {0}, -1, false, true, "B D A E C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The table runs on one playlist. After the first case it is "B C A D E", so rows 0 and 3 of
    // the second are B and D, and row 2, the target, is A.
    Settle([&] { return RowTitles(view) == Titles(*control); });
    Select(view, c.Rows);
    // The data is made after the selection, since it describes the selected rows. The test owns it
    // and lends it to DragTo().
    std::unique_ptr<QMimeData> data(view.SelectionMimeData());
    EXPECT_EQ(DragTo(view, *data, At(view, c.Target, c.Lower)), c.Taken);
    EXPECT_EQ(Titles(*control), c.Playlist);
  }
  // Another view's drag of the same items is no move: it inserts copies.
  auto second = SecondControl();
  second->Add(Song("X"));
  TPlaybackTreeView other(Instance(), second);
  Settle([&] { return RowTitles(view) == Titles(*control); });
  Select(view, {0});
  std::unique_ptr<QMimeData> data(view.SelectionMimeData());
  // Calls the drop directly on the other view, which holds a single row, so the point 400 pixels
  // down lies below it and the item is appended.
  EXPECT_TRUE(other.DropAt(*data, QPoint(5, 400), Qt::NoModifier));
  EXPECT_EQ(Titles(*second), "X B");
  // The source keeps B although it was dropped elsewhere: only a drag that comes back to its own
  // view takes items from their old place.
  EXPECT_EQ(Titles(*control), "B D A E C");
  // With Shift the dropped items come wrapped in one container.
  Select(view, {1, 2});
  // The selection has changed, so new data is needed; reset() frees the first one. Rows 1 and 2 of
  // "B D A E C" are D and A.
  data.reset(view.SelectionMimeData());
  EXPECT_TRUE(other.DropAt(*data, QPoint(5, 400), Qt::ShiftModifier));
  // X, the copied B and one container: the two dragged items count as one here.
  ASSERT_EQ(second->GetCount(), 3);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(second->GetItem(2));
  ASSERT_TRUE(container);
  EXPECT_EQ(Titles(*container->GetPlaylist()), "D A");
}

TEST_F(PlaylistOperationsTest, ADoubleClickOnARowOpensItsProperties) {
  auto control = ControlWith({"A", "B"});
  TPlaybackTreeView view(Instance(), control);
  view.resize(600, 300);
  view.show();
  Settle();
  // Collects the title of the focused item for each call, so it shows both how often the host was
  // called and for which row.
  std::vector<std::string> edited;
  // Without a receiver nothing happens; then the host hears of the focused item.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.Model().index(0, 0)).center());
  // Set only after the first double click, which ran with no receiver. That click must therefore
  // leave no trace in the list.
  view.OnEditItem = [&](TPlaybackTreeView& iView) { edited.push_back(iView.FocusedItem()->GetTitle()); };
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.Model().index(1, 0)).center());
  EXPECT_EQ(edited, std::vector<std::string>{"B"});
  // Below the rows there is no item to edit.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 290));
  EXPECT_EQ(edited, std::vector<std::string>{"B"});
  // Without a cartwall in the playout there is no hook for it.
  view.PopupMenuPopup();
  EXPECT_FALSE(view.MenuEntry("Add Hook to Cartwall")->isVisible());
  EXPECT_TRUE(view.MenuEntry("Create Individual Hooks")->isVisible());
}

TEST_F(PlaylistDragTest, WithAutoRecycleAPlayedItemDraggedBelowTheNextPlaysAgain) {
  const struct {
    const char* Name;
    // Written to the configuration before the instance is restarted, so each case begins with its
    // own setting.
    bool AutoRecycle;
    // A negative value means the upper half of row 1, the playing B, which leaves A in front of
    // it.
    int Target;  // the played A goes below this row
    // States gives a letter for the whole playlist, but only the one at A's new position is
    // compared, since the others may change as B plays on.
    std::string Playlist, States;
  } cases[] = {
      {"below the next item", true, 2, "B C A D", "NNNN"},
      {"above the next item", true, -2, "A B C D", "PNNN"},
      {"without auto recycle", false, 2, "B C A D", "NNPN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig("gui", std::string("[Playlist0]\nAutoRecycle=") + (c.AutoRecycle ? "on" : "off") + "\n");
    // Restarted after the configuration is written, and the control and view are created only
    // afterwards, so they belong to the new instance.
    RestartWithMain("");
    auto control = ControlWith({"A", "B", "C", "D"});
    TPlaybackTreeView view(Instance(), control);
    view.resize(600, 500);
    view.show();
    PlayFirst(control);
    // Ending A's playback makes automation go on to B. That leaves A played, B on air and C at
    // index 2 as the next item, which the two assertions below confirm before anything is dragged.
    Player(PlayerOf(control, "A")).Finish();
    Refresh();
    ASSERT_TRUE(Settle([&] { return StateLetters(*control).substr(0, 1) == "P"; })) << StateLetters(*control);
    ASSERT_EQ(control->GetNextIndex(), 2) << StateLetters(*control);
    Select(view, {0});
    std::unique_ptr<QMimeData> data(view.SelectionMimeData());
    // Dropping A on the lower half of row 2 puts it after C, the next item, giving "B C A D". The
    // upper half of row 1 is directly below A itself, so the order stays the same.
    EXPECT_TRUE(DragTo(view, *data, c.Target < 0 ? At(view, 1, false) : At(view, c.Target, true)));
    EXPECT_EQ(Titles(*control), c.Playlist);
    // The played A is playable again only where the case says; B plays on.
    const int a = [&] {
      // Looks A up again because the drop may have moved it: it is at index 2 after the long drag
      // and at 0 after the short one.
      for (int i = 0; i < control->GetCount(); ++i)
        if (control->GetItem(i)->GetTitle() == "A") return i;
      return -1;
    }();
    EXPECT_EQ(StateLetters(*control)[static_cast<size_t>(a)], c.States[static_cast<size_t>(a)]) << StateLetters(*control);
    // Moving a played item around the one on air must not disturb it.
    EXPECT_EQ(Player(PlayerOf(control, "B")).GetState(), psPlaying);
  }
}

// ---------------------------------------------------------------- what plays on air

TEST_F(PlaylistOperationsTest, TheItemOnAirCannotBeDeletedOrCutButMovesAndKeepsPlaying) {
  auto control = ControlWith({"A", "B", "C", "D"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  PlayFirst(control);
  // The player's number is kept so that the later checks look at this same player. Asking for it
  // anew each time would not notice if A had been handed to another one.
  const int onAir = PlayerOf(control, "A");
  ASSERT_GE(onAir, 0);
  ASSERT_EQ(Player(onAir).GetState(), psPlaying);
  // Taken once A is on air. Later checks compare with this number, so fades from before do not
  // count.
  const int fades = Player(onAir).Fades;
  // The numbers follow A as it moves: it is at row 0 until MOVE DOWN puts it behind B, and the
  // last case therefore selects row 1.
  const std::vector<TActCase> cases = {
      {"Del on the playing item alone: refused", {0}, [&] { QTest::keyClick(&view, Qt::Key_Delete); }, "A B C D"},
      {"Del with another item: only the other goes", {0, 3}, [&] { QTest::keyClick(&view, Qt::Key_Delete); }, "A B C"},
      {"Cut of the playing item: nothing cut", {0}, [&] { view.CutSelection(); }, "A B C"},
      {"MOVE DOWN: the playing item moves", {0}, [&] { Command("PLAYLIST 1 MOVE DOWN"); }, "B A C"},
      {"the menu's Delete on it: refused", {1}, [&] { view.MenuEntry("Delete")->trigger(); }, "B A C"},
  };
  RunActs(view, *control, cases, [&] {
    // The audio never stopped nor faded.
    EXPECT_EQ(Player(onAir).GetState(), psPlaying);
    // Goes with the state check: the player must be playing, and what it plays must still be A.
    EXPECT_EQ(Player(onAir).GetItem()->GetTitle(), "A");
    EXPECT_EQ(Player(onAir).Fades, fades);
  });
  // The refused cut must not have put a playlist on the clipboard either. The null check comes
  // first because there may be no data at all.
  EXPECT_FALSE(QApplication::clipboard()->mimeData() &&
               TPlaylistDropTarget::HasPlaylist(*QApplication::clipboard()->mimeData()));
}

// ---------------------------------------------------------------- text commands

TEST_F(PlaylistOperationsTest, EveryVerbOfTheViewHasAHandlerAndReachesTheView) {
  // The set is asked for without a view, so the test can compare what is declared with what is
  // served. The playlist index 0 shows up as 1 in the name.
  const TCommandSet set = TPlaybackTreeView::CommandSet(0, 2);
  EXPECT_EQ(set.Name, "PLAYLIST 1 VIEW");
  // A verb without a handler would be recognised but lead nowhere; its words are printed to show
  // which one it is.
  for (const auto& verb : set.Verbs) EXPECT_TRUE(verb.Handler) << verb.Words;
  auto router = Instance().RequireService<ICommandRouter>();
  // Declared but nobody serves them before a view is there.
  EXPECT_FALSE(router->Resolve("PLAYLIST 1 CURSOR UP").Served);
  auto control = ControlWith({"A"});
  {
    // The block sets the lifetime of the view: the commands are served from its construction on
    // and must be free again once it closes.
    TPlaybackTreeView view(Instance(), control);
    for (const auto& verb : set.Verbs) {
      // A verb that takes arguments does not resolve by its words alone, so its own example is
      // added. A new verb with arguments needs an example that fits its shape to pass here.
      const std::string command = verb.Words + (verb.Shape.TakesArguments() ? " " + verb.Example : "");
      const TCommandMatch match = router->Resolve(command);
      EXPECT_TRUE(match.Served) << command << ": " << match.Failure;
      // The match must come from the view's set, not from another set that happens to accept the
      // same words.
      EXPECT_EQ(match.Set, "PLAYLIST 1 VIEW") << command;
    }
    for (const auto& text : router->GetTemplates()) {
      // A match at position 0 means the template begins with these words; other templates are
      // passed over.
      if (text.rfind("PLAYLIST 1 CURSOR", 0) == 0) {
        EXPECT_TRUE(router->Resolve(text).Served) << text;
      }
    }
  }
  // Once the view is gone, again nobody.
  EXPECT_FALSE(router->Resolve("PLAYLIST 1 CURSOR UP").Served);
}

TEST_F(PlaylistOperationsTest, TheViewsTextCommandsActOnTheViewAndThePlaylist) {
  auto control = NewControl();
  WithoutAutoLoad();
  for (const char* title : {"A", "B", "C", "D"}) control->Add(Song(title));
  TPlaybackTreeView view(Instance(), control);
  int edits = 0;
  // The three callbacks only record what the host would have been asked for, so the cases can
  // check both the calls and their number.
  std::vector<TPlaylistContentCommand> contentCommands;
  std::vector<std::pair<std::string, bool>> mixes;
  view.OnEditItem = [&](TPlaybackTreeView&) { ++edits; };
  view.OnPlaylistContentCommand = [&](TPlaybackTreeView&, TPlaylistContentCommand iCommand) {
    contentCommands.push_back(iCommand);
  };
  view.OnMixEditor = [&](TPlaybackTreeView&, const IPlaylistPtr& iItems, bool iZoom) {
    // Keeps the titles and the zoom flag, not the list itself, so later changes to the playlist do
    // not alter what was recorded.
    mixes.emplace_back(Titles(*iItems), iZoom);
  };
  Settle();
  // Holds on to the four items, because the DELETE case takes two of them out of the playlist and
  // the clean-up at the end still has to reach them.
  const std::vector<IPlaylistItemPtr> all = {control->GetItem(0), control->GetItem(1), control->GetItem(2),
                                             control->GetItem(3)};
  const std::string saved = (fRoot / "saved.skp").string();
  // The dash stands for no focus, which keeps it apart from an item with an empty title.
  auto focused = [&] { return view.FocusedItem() ? view.FocusedItem()->GetTitle() : std::string("-"); };
  auto selected = [&] { return Titles(*view.GetSelection()); };
  auto item = [&](int i) { return control->GetItem(i); };
  // The cases run on one playlist and inherit its state. CURSOR UP without a focus goes to the
  // last row, and CURSOR DOWN from the last goes round to the first. MOVE NEXT brings C from row 2
  // to the front, so from then on the order is "C A B D", and the mix editor cases name items by
  // it. A second MOVE NEXT on C changes nothing, as it already is the next.
  const struct {
    // Written as a remote would send it. The words are in capitals, while names of options and
    // timings are taken in either case, as in "TIMING hard" and "albumart".
    std::string Command;
    std::vector<int> Rows;  // selected before, the first focused; none: nothing focused
    // Asked repeatedly until it holds, so it must not change anything. The counts are totals since
    // the start of the test, which is why the second EDIT, with nothing focused, still expects 1.
    std::function<bool()> Done;
  } cases[] = {
      {"PLAYLIST 1 CURSOR UP", {}, [&] { return focused() == "D" && selected() == "D"; }},
      {"PLAYLIST 1 CURSOR DOWN", {3}, [&] { return focused() == "A" && selected() == "A"; }},
      {"PLAYLIST 1 CURSOR DOWN", {0, 2}, [&] { return focused() == "B" && selected() == "B"; }},
      {"PLAYLIST 1 CURSOR CLEAR", {1}, [&] { return focused() == "-" && selected().empty(); }},
      {"PLAYLIST 1 MOVE NEXT", {2}, [&] { return Titles(*control) == "C A B D"; }},
      {"PLAYLIST 1 MOVE NEXT", {0}, [&] { return Titles(*control) == "C A B D"; }},
      {"PLAYLIST 1 MARKASPLAYED", {0, 1}, [&] { return StateLetters(*control) == "SSNN"; }},
      {"PLAYLIST 1 RECYCLE", {1}, [&] { return StateLetters(*control) == "SNNN"; }},
      {"PLAYLIST 1 SKIPTOHERE", {3}, [&] { return StateLetters(*control) == "SSSN"; }},
      {"PLAYLIST 1 RECYCLEFROMHERE", {1}, [&] { return StateLetters(*control) == "SNNN"; }},
      {"PLAYLIST 1 RECYCLE ALL", {}, [&] { return StateLetters(*control) == "NNNN"; }},
      {"PLAYLIST 1 LINK", {0, 2}, [&] {
         // LINK sets the option on both selected items. Row 1 lies between them and is left out,
         // which the next case builds on.
         return item(0)->GetOptions().Contains(pioLinked) && item(2)->GetOptions().Contains(pioLinked);
       }},
      {"PLAYLIST 1 LINK/UNLINK", {0, 1}, [&] {
         // The combined form turns each item over by itself: row 0 was linked by the case before
         // and loses it, row 1 was not and gains it. Row 2 stays linked.
         return !item(0)->GetOptions().Contains(pioLinked) && item(1)->GetOptions().Contains(pioLinked);
       }},
      {"PLAYLIST 1 UNLINK", {1, 2}, [&] {
         // Row 1 is linked by the toggle and row 2 by the first LINK, so both really have
         // something to lose here.
         return !item(1)->GetOptions().Contains(pioLinked) && !item(2)->GetOptions().Contains(pioLinked);
       }},
      {"PLAYLIST 1 TIMING hard", {1, 3}, [&] { return item(1)->GetTiming() == timHard && item(3)->GetTiming() == timHard; }},
      {"PLAYLIST 1 TIMING Nonsense", {1}, [&] { return item(1)->GetTiming() == timHard; }},
      {"PLAYLIST 1 EDIT", {2}, [&] { return edits == 1; }},
      {"PLAYLIST 1 EDIT", {}, [&] { return edits == 1; }},
      {"PLAYLIST 1 SAVE", {}, [&] { return contentCommands == std::vector<TPlaylistContentCommand>{pccSave}; }},
      {"PLAYLIST 1 SAVEAS " + saved, {}, [&] { return std::filesystem::exists(saved); }},
      {"PLAYLIST 1 MIXEDITOR SELECTION", {0, 3}, [&] { return mixes.size() == 1 && mixes[0] == std::make_pair(std::string("C D"), false); }},
      {"PLAYLIST 1 MIXEDITOR PREVIOUS", {1}, [&] { return mixes.size() == 2 && mixes[1] == std::make_pair(std::string("C A"), true); }},
      {"PLAYLIST 1 MIXEDITOR NEXT", {1}, [&] { return mixes.size() == 3 && mixes[2] == std::make_pair(std::string("A B"), true); }},
      {"PLAYLIST 1 GUIOPTION albumart ON", {}, [&] { return view.Options().Contains(plgoAlbumArt) && view.ShowAlbumArt(); }},
      {"PLAYLIST 1 GUIOPTION AlbumArt ON/OFF", {}, [&] { return !view.Options().Contains(plgoAlbumArt); }},
      {"PLAYLIST 1 PROGRESSBAR Ramp OFF", {}, [&] { return !view.ProgressBarOptions().Contains(pboRamp); }},
      {"PLAYLIST 1 SETOVERLAY News at noon", {}, [&] { return view.FixedOverlay() == "News at noon"; }},
      {"PLAYLIST 1 CLEAROVERLAY", {}, [&] { return view.FixedOverlay().empty(); }},
      {"PLAYER 1-2 LOAD", {3}, [&] { return Player(1).GetItem() == item(3); }},
      {"PLAYLIST 1 EXTRAPFL ON", {2}, [&] { return ItemPropertiesOpen(item(2)); }},
      {"PLAYLIST 1 EXTRAPFL OFF", {2}, [&] { return !ItemPropertiesOpen(item(2)); }},
      {"PLAYLIST 1 EXTRAPFL ON/OFF", {2}, [&] { return ItemPropertiesOpen(item(2)); }},
      {"PLAYLIST 1 DELETE", {0, 2}, [&] { return Titles(*control) == "A D"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    // An assertion, since with a view that lags behind, the row numbers of this and the following
    // cases would select the wrong items.
    ASSERT_TRUE(Settle([&] { return RowTitles(view) == Titles(*control); }));
    if (c.Rows.empty())
      view.CursorClear();
    else
      Select(view, c.Rows);
    // Success means that the command was accepted. It is expected even where nothing changes, as
    // for a timing name that does not exist or an EDIT without a focused item.
    const TCommandResult result = Command(c.Command);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    EXPECT_TRUE(Settle(c.Done)) << Titles(*control) << " " << StateLetters(*control) << " focused " << focused();
  }
  // The last EXTRAPFL case leaves a window open, so all four items are closed here, including the
  // two no longer in the playlist.
  for (const auto& each : all) CloseItemProperties(each);
}

TEST_F(PlaylistOperationsTest, CommandsOfOtherPlaylistsOrInOtherLetterCaseAreNotTheViews) {
  auto control = ControlWith({"A", "B"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  auto router = Instance().RequireService<ICommandRouter>();
  // The first is for another playlist, the next two differ in the case of the command words, and
  // the last has a small "on". The option's name may be written in any case, but the words around
  // it may not.
  for (const char* command : {"PLAYLIST 2 CURSOR UP", "playlist 1 cursor up", "PLAYLIST 1 cursor up",
                              "PLAYLIST 1 GUIOPTION AlbumArt on"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(router->Resolve(command).Served);
    // Sent as well as resolved, to show that an unserved command also has no effect on the view.
    Command(command);
    Settle();
    EXPECT_FALSE(view.FocusedItem());
    EXPECT_FALSE(view.Options().Contains(plgoAlbumArt));
  }
  // A name that is no option does nothing.
  const auto before = view.Options();
  Command("PLAYLIST 1 GUIOPTION NoSuchOption ON");
  Settle();
  // The whole set is compared, so a wrong name may not switch some other option either.
  EXPECT_EQ(view.Options(), before);
}

TEST_F(PlaylistOperationsTest, AnOverlayWithATimeoutGoesAfterItsSecondsOnTheClock) {
  auto control = ControlWith({"A"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  // The first word after the verb is the number of seconds; the rest, spaces included, is the
  // text.
  Command("PLAYLIST 1 SETOVERLAYTIMEOUT 5 Back in five");
  ASSERT_TRUE(Settle([&] { return view.FixedOverlay() == "Back in five"; }));
  // The clock counts milliseconds: at 4999 the five seconds are not yet over, and one more makes
  // 5000 and takes the text away.
  fClock->Advance(4999);
  EXPECT_EQ(view.FixedOverlay(), "Back in five");
  fClock->Advance(1);
  EXPECT_EQ(view.FixedOverlay(), "");
  // A later overlay without a timeout replaces one with it and stays.
  Command("PLAYLIST 1 SETOVERLAYTIMEOUT 5 Soon gone");
  ASSERT_TRUE(Settle([&] { return view.FixedOverlay() == "Soon gone"; }));
  Command("PLAYLIST 1 SETOVERLAY Stays");
  ASSERT_TRUE(Settle([&] { return view.FixedOverlay() == "Stays"; }));
  // Far beyond the five seconds of the replaced overlay, so its timeout would have struck by now
  // if it were still running.
  fClock->Advance(60000);
  EXPECT_EQ(view.FixedOverlay(), "Stays");
  // Timeouts too long for the clock's count keep the text up, without overflowing the count.
  for (const char* seconds : {"9300000000000000", "99999999999999999999999"}) {
    // The first number still fits a signed 64-bit integer as seconds, but times 1000 it is 9.3e18
    // milliseconds, above the limit of about 9.22e18. The second does not fit even as seconds, so
    // it tests the reading of the number itself.
    SCOPED_TRACE(seconds);
    Command(std::string("PLAYLIST 1 SETOVERLAYTIMEOUT ") + seconds + " Long");
    ASSERT_TRUE(Settle([&] { return view.FixedOverlay() == "Long"; }));
    fClock->Advance(60000);
    EXPECT_EQ(view.FixedOverlay(), "Long");
    // Clears the text before the next round, which uses the same words; otherwise its first wait
    // would be met by the old overlay.
    Command("PLAYLIST 1 CLEAROVERLAY");
    ASSERT_TRUE(Settle([&] { return view.FixedOverlay().empty(); }));
  }
}

TEST_F(PlaylistOperationsTest, CursorCurrentFindsThePlayingItem) {
  auto control = ControlWith({"A", "B", "C"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  PlayFirst(control);
  // Ending A by hand makes automation go on to B, so the playing item is neither the first row nor
  // the one selected below.
  Player(PlayerOf(control, "A")).Finish();
  Refresh();
  // The player is looked up before it is used, as B has none until automation has moved on and
  // PlayerOf() gives -1 until then.
  ASSERT_TRUE(Settle([&] { return PlayerOf(control, "B") >= 0 && Player(PlayerOf(control, "B")).GetState() == psPlaying; }));
  // Puts the focus on C, away from the playing item, so the command has to move it.
  Select(view, {2});
  Command("PLAYLIST 1 CURSOR CURRENT");
  ASSERT_TRUE(Settle([&] { return view.FocusedItem() && view.FocusedItem()->GetTitle() == "B"; }));
  EXPECT_EQ(Titles(*view.GetSelection()), "B");
}

TEST_F(PlaylistOperationsTest, KeysDriveAutomationWhenTheOptionsSaySo) {
  auto control = ControlWith({"A", "B", "C"});
  TPlaybackTreeView view(Instance(), control);
  Settle();
  PlayFirst(control);
  // Remembered while A is on air, for the check that neither key has touched this player.
  const int first = PlayerOf(control, "A");
  // Without the options Space and Escape are the list's own.
  auto options = view.Options();
  for (auto option : {plgoSpacebarAutomationNext, plgoEscapeAutomationStop, plgoEscapeAutomationBreak})
    options.Exclude(option);
  // options is a local copy, so a change to it reaches the view only through SetOptions(). The
  // same call follows each change further down.
  view.SetOptions(options);
  QTest::keyClick(&view, Qt::Key_Space);
  QTest::keyClick(&view, Qt::Key_Escape);
  Refresh();
  EXPECT_EQ(Player(first).GetState(), psPlaying);
  // Both are checked because the keys aim at different things: Space would move on from A, Escape
  // would end automation's playing.
  EXPECT_TRUE(control->GetAutomationPlaying());
  // Space goes on to the next item.
  options.Include(plgoSpacebarAutomationNext);
  view.SetOptions(options);
  QTest::keyClick(&view, Qt::Key_Space);
  Refresh();
  // B must really be on air before Escape is tried, so that there is something to stop.
  ASSERT_TRUE(Settle([&] { return PlayerOf(control, "B") >= 0 && Player(PlayerOf(control, "B")).GetState() == psPlaying; }));
  // Escape stops automation's playing.
  options.Include(plgoEscapeAutomationStop);
  view.SetOptions(options);
  QTest::keyClick(&view, Qt::Key_Escape);
  Refresh();
  // Only automation's playing is looked at, not the state of a player.
  EXPECT_TRUE(Settle([&] { return !control->GetAutomationPlaying(); }));
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// ---------------------------------------------------------------- expanded rows

TEST_F(PlaylistOperationsTest, ContainerAndCommentRowsExpandByCommandAndByTheirIcon) {
  // Needed because creating a container asks whether to remove the originals.
  TDialogServiceScope dialogs;
  auto control = ControlWith({"A", "B", "C"});
  control->GetItem(0)->SetComment("Talk over the intro");
  TPlaybackTreeView view(Instance(), control);
  int edits = 0;
  view.OnEditItem = [&](TPlaybackTreeView&) { ++edits; };
  view.resize(700, 500);
  view.show();
  ASSERT_TRUE(Settle([&] { return view.Model().rowCount() == 3; }));
  // Answering No keeps B and C as rows of their own, which the test uses as rows that have nothing
  // to expand.
  dialogs->MessageBoxAnswers = {mrNo};
  Select(view, {1, 2});
  view.MenuEntry("Create Container")->trigger();
  ASSERT_TRUE(Settle([&] { return view.Model().rowCount() == 4; }));
  // A, the container of B and C, B, C.
  EXPECT_EQ(view.RowContentText(1), "B (3:00), C (3:00)");
  EXPECT_EQ(view.RowCommentText(0), "Talk over the intro");
  EXPECT_TRUE(view.RowCanExpand(0));
  EXPECT_TRUE(view.RowCanExpand(1));
  EXPECT_FALSE(view.RowCanExpand(2));
  EXPECT_TRUE(view.RowExpanded(2)) << "a row with nothing to show counts as expanded";
  EXPECT_TRUE(view.ExpandIconRect(2).isEmpty()) << "and shows no expand icon";
  EXPECT_FALSE(view.ExpandIconRect(1).isEmpty());

  // Measured from the rectangle the view lays out, so it reflects what is drawn and not just the
  // expanded flag.
  auto height = [&](int iRow) { return view.visualRect(view.Model().index(iRow, 0)).height(); };
  ASSERT_TRUE(Settle([&] { return height(0) > 0; }));
  // Row 2 is the plain song B, which cannot expand. Its height therefore serves as the measure of
  // one collapsed row throughout the test.
  const int line = height(2);
  EXPECT_EQ(height(0), line) << "rows start collapsed";
  EXPECT_EQ(height(1), line);
  // Covers the two rows that can expand, the commented A and the container: E for expanded and a
  // small c for collapsed, so "Ec" means that only A is open.
  auto expanded = [&] {
    std::string letters;
    for (int row = 0; row < 2; ++row) letters += view.RowExpanded(row) ? "E" : "c";
    return letters;
  };
  // Each case starts from the state the one before it left. The toggle turns "cc" into "EE" for
  // both rows and then, on row 1 alone, into "Ec". The ALL forms need no focus and set the two
  // rows alike whatever they were.
  const struct {
    const char* Command;
    std::vector<int> Rows;
    std::string Expanded;
  } cases[] = {
      {"PLAYLIST 1 EXPAND", {1}, "cE"},        {"PLAYLIST 1 COLLAPSE", {1}, "cc"},
      {"PLAYLIST 1 EXPAND/COLLAPSE", {0, 1}, "EE"}, {"PLAYLIST 1 EXPAND/COLLAPSE", {1}, "Ec"},
      {"PLAYLIST 1 COLLAPSE ALL", {}, "cc"},   {"PLAYLIST 1 EXPAND ALL", {}, "EE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    if (c.Rows.empty())
      view.CursorClear();
    else
      Select(view, c.Rows);
    const TCommandResult result = Command(c.Command);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    EXPECT_TRUE(Settle([&] { return expanded() == c.Expanded; })) << expanded();
  }
  // Expanded, the rows grow by their content and comment.
  EXPECT_TRUE(Settle([&] { return height(0) > line && height(1) > line; })) << height(0) << " " << height(1);
  // EXPAND ALL went over this row too, but with neither content nor comment it has nothing to grow
  // by.
  EXPECT_EQ(height(2), line);

  // A click on the expand icon folds the row; one on the link icon links the item.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.ExpandIconRect(1).center());
  // Waits for the height as well as the flag, because the icon positions used next depend on the
  // finished layout.
  EXPECT_TRUE(Settle([&] { return expanded() == "Ec" && height(1) == line; }));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.LinkIconRect(2).center());
  EXPECT_TRUE(control->GetItem(2)->GetOptions().Contains(pioLinked));
  // The same click again takes the link off, which also gives the drags below an unlinked item to
  // start from.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.LinkIconRect(2).center());
  EXPECT_FALSE(control->GetItem(2)->GetOptions().Contains(pioLinked));
  // The icons act on the click, not the press: a press on an icon that is let
  // go over another row (a drag) changes nothing.
  const struct {
    const char* Icon;
    // Both points are worked out once before the loop. They stay valid because neither drag may
    // fold a row or change the layout.
    QPoint At;
  } drags[] = {{"link", view.LinkIconRect(2).center()}, {"expand", view.ExpandIconRect(1).center()}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.Icon);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, d.At);
    EXPECT_FALSE(control->GetItem(2)->GetOptions().Contains(pioLinked)) << "the press alone acted";
    EXPECT_EQ(expanded(), "Ec") << "the press alone acted";
    // Released over row 3, away from both icons. Press and release thus fall on different rows,
    // and neither of them may count as a click.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.Model().index(3, 0)).center());
    EXPECT_FALSE(control->GetItem(2)->GetOptions().Contains(pioLinked));
    EXPECT_EQ(expanded(), "Ec");
  }
  // A click beside the icons only selects.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.Model().index(3, 0)).center());
  EXPECT_FALSE(control->GetItem(3)->GetOptions().Contains(pioLinked));
  EXPECT_EQ(expanded(), "Ec");
  // A double click on an icon opens nothing.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.ExpandIconRect(0).center());
  // The counter has been in place since the start, so it also covers the single clicks made
  // before.
  EXPECT_EQ(edits, 0);

  // A click on the item's icon opens its window only with "Click on playlist icon toggles Extra PFL".
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.ItemIconRect(3).center());
  // The negative check comes first, as the option is still off; the same click at the same place
  // opens the window once it is on.
  EXPECT_FALSE(ItemPropertiesOpen(control->GetItem(3)));
  TPlaylistGUIOptions clickable = view.Options();
  view.SetOptions(clickable.Include(plgoIconClickPFL));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.ItemIconRect(3).center());
  EXPECT_TRUE(ItemPropertiesOpen(control->GetItem(3)));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.ItemIconRect(3).center());
  // The second click closes what the first one opened, so no window is left for the rest of the
  // test.
  EXPECT_FALSE(ItemPropertiesOpen(control->GetItem(3)));

  // With "Expand new items" new rows come expanded.
  TPlaylistGUIOptions options = view.Options();
  // Set before the song is added, since it concerns rows that come in from then on.
  view.SetOptions(options.Include(plgoExpandNewItems));
  auto item = Song("D");
  // The comment gives the new row something to expand. A row without content counts as expanded
  // anyway, as row 2 showed above, and the check at the end would then prove nothing.
  item->SetComment("Back-announce");
  control->Add(item);
  ASSERT_TRUE(Settle([&] { return view.Model().rowCount() == 5; }));
  EXPECT_TRUE(view.RowExpanded(4));
}

}  // namespace
}  // namespace skarvel::test
