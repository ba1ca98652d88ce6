// The cartwall window driving a real cartwall: carts fired by click, key and
// routed command reach the same cart player (its state read back from the
// cartwall control) and the face shows it; pages change through the tabs and
// the toolbar; pages and presets load through commands; the EOF warning
// colour appears at its time on the virtual clock; the window's own commands.
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <filesystem>

#include "GUI/Player/PFLRouting.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "CartwallWindowTestSupport.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Framework/SKButton.h"
#include "Instance/services/UserSession.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"
#include "support/UserSessionDoubles.h"

namespace skarvel::test {

namespace fs = std::filesystem;

// Works a real window from both sides: tests act by mouse, key, toolbar, menu or command and
// compare what the window shows with the state of the cartwall and its players. A Step normally
// stands between an action and its check, so that the change can reach the widgets, and PlayFor
// moves the virtual clock on. The recorders fAir and fPFL hand over their sound with Take, so a
// Take whose result is dropped clears away what was heard before. Where a service or setting has
// to be picked up anew, the window is destroyed and built again on the same cartwall.
class CartwallWindowTest : public CartwallWindowFixture {};

enum class TFire { Click, Key, Command };

// Three rounds on one window, one for each way to fire. Every round adds its own cart and clears
// the page at the end, so the same cell and number serve again.
TEST_F(CartwallWindowTest, ACartFiredByClickKeyOrCommandPlaysAndItsFaceShowsIt) {
  for (TFire fire : {TFire::Click, TFire::Key, TFire::Command}) {
    SCOPED_TRACE(static_cast<int>(fire));
    // The grid is three cells wide and numbered row by row, so column 1 of row 0 is 0 * 3 + 1 + 1
    // = 2.
    auto cart = AddCart(400, 5.0, {1, 0});  // number 2
    Step();
    TCartPlayerForm* face = Face(cart);
    ASSERT_NE(nullptr, face);
    EXPECT_EQ("2", face->Captions()[0]);
    EXPECT_EQ("400 Hz", face->Captions()[1]);
    EXPECT_EQ(cpscInactivePlayer, face->Category());
    const std::string idleTime = face->Captions()[2];
    EXPECT_EQ("0:05", idleTime);
    switch (fire) {
      case TFire::Click:
        QTest::mouseClick(face, Qt::LeftButton);
        break;
      case TFire::Key:
        face->setFocus();
        QTest::keyClick(face, Qt::Key_Space);
        break;
      case TFire::Command:
        Command("CARTWALL 2 START");
        break;
    }
    Step();
    EXPECT_EQ(psPlaying, Player(cart)->GetState());
    EXPECT_EQ(psPlaying, CoreState(2));
    // Cell 1 has no cart and reports psEmpty, not psStopped. This would catch a start that went to
    // the wrong number.
    EXPECT_EQ(psEmpty, CoreState(1));
    // Drops what was recorded up to now, so the tone found below comes from the 1500 ms that
    // follow.
    fAir->Take();
    PlayFor(1500);
    // Heard on air, and the face counts down and wears the playing colour.
    EXPECT_FALSE(Timeline(fAir->Take(), {400}).empty());
    // Refreshes the face by a direct call, so the caption and category checked next belong to this
    // moment of the virtual clock and not to the last tick of a timer.
    face->UpdateControls();
    EXPECT_EQ(cpscActivePlayer, face->Category());
    EXPECT_TRUE(face->Refreshing());
    EXPECT_EQ("0:04", face->Captions()[2]);  // 3.5 s left, to the nearest second as every countdown
    // The skin's colours are looked up by on-air mode first and by the state of the player second.
    EXPECT_EQ(fWindow->Skin().PlayerColors[oamOnAir][cpscActivePlayer],
              TColorConfig(scCartwallPlayerActive));
    Player(cart)->Stop();
    Step();
    EXPECT_FALSE(face->Refreshing());
    EXPECT_EQ(cpscInactivePlayer, face->Category());
    // Frees the cell; the next round places its cart on the same column and row.
    Page()->GetItems()->Clear();
    Step();
  }
}

TEST_F(CartwallWindowTest, IgnoredClicksDoNothingButKeysStillFire) {
  auto cart = AddCart(400, 5.0, {0, 0});
  // The options are a set held by value: read a copy, change it, set it back. Changing the copy
  // alone has no effect on the cartwall.
  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coIgnoreMouseClicks);
  fCartwall->SetOptions(options);
  Step();
  QTest::mouseClick(Face(cart), Qt::LeftButton);
  Step();
  // psStopped also tells that the cart is loaded and ready, so the click was ignored and not
  // merely lost on an empty cell.
  EXPECT_EQ(psStopped, CoreState(1));
  Face(cart)->setFocus();
  // Return is tried here and the space bar in the test above, so both keys are covered as ways to
  // start a cart.
  QTest::keyClick(Face(cart), Qt::Key_Return);
  Step();
  EXPECT_EQ(psPlaying, CoreState(1));
}

TEST_F(CartwallWindowTest, TheEOFWarningColourBlinksFromItsTimeOnTheVirtualClock) {
  // 12 s with the warning 10 s before the end: from 2 s on, in half-second phases.
  auto cart = AddCart(400, 12.0, {0, 0});
  Step();
  TCartPlayerForm* face = Face(cart);
  ASSERT_NE(nullptr, face);
  QTest::mouseClick(face, Qt::LeftButton);
  Step();
  const TColorConfig flash = fWindow->Skin().PlayerColors[oamOnAir][cpscFlashEOF];
  const TColorConfig active = fWindow->Skin().PlayerColors[oamOnAir][cpscActivePlayer];
  struct TPhase {
    int64_t At;  // ms of play
    TCartwallPlayerStateCategory Category;
  };
  // The warning begins at 12 - 10 = 2 s and changes every 500 ms, starting with the flash. 2100
  // lies in the first phase (flash), 2600 in the second (playing colour), 3100 in the third
  // (flash) and 3700 in the fourth.
  const TPhase phases[] = {{1000, cpscActivePlayer}, {1900, cpscActivePlayer}, {2100, cpscFlashEOF},
                           {2600, cpscActivePlayer}, {3100, cpscFlashEOF},     {3700, cpscActivePlayer}};
  int64_t played = 0;
  TColor flashColor = clNone, activeColor = clNone;
  for (const TPhase& phase : phases) {
    // The table holds absolute play times while PlayFor takes a duration, so the time already
    // played is subtracted: from 2100 to 2600 it plays another 500 ms.
    PlayFor(phase.At - played);
    played = phase.At;
    SCOPED_TRACE(phase.At);
    ASSERT_TRUE(face->Refreshing());
    face->UpdateControls();  // what the face's 50 ms timer runs
    EXPECT_EQ(phase.Category, face->Category());
    (phase.Category == cpscFlashEOF ? flashColor : activeColor) = face->CurrentColor();
  }
  // Compares the colours the face really took on, while the next line compares the skin's
  // settings; two different settings alone would not prove that the face changes.
  EXPECT_NE(flashColor, activeColor);
  EXPECT_NE(flash, active);
  // Without the option the face stays in the playing colour.
  TCartwallOptions options = fCartwall->GetOptions();
  options.Exclude(coFlashEOFWarning);
  fCartwall->SetOptions(options);
  // At 4100 ms the fifth phase is running, 2.1 s after the warning began, and with the option on
  // it would flash. The playing colour therefore shows that the option is off and not just that a
  // pause was hit.
  PlayFor(4100 - played);
  face->UpdateControls();
  EXPECT_EQ(cpscActivePlayer, face->Category());
}

TEST_F(CartwallWindowTest, TabsAndTheNewPageButtonChangeTheActivePage) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  ASSERT_EQ(1, fWindow->Tabs()->count());
  // The new page becomes the active one at once, so the tab, the page form and the cartwall must
  // all agree on index 1 afterwards.
  QTest::mouseClick(fWindow->Button(ctbNewPage), Qt::LeftButton);
  Step();
  ASSERT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(1, fCartwall->GetActivePageIndex());
  EXPECT_EQ(2, fWindow->Tabs()->count());
  EXPECT_EQ(1, fWindow->Tabs()->currentIndex());
  EXPECT_EQ(fCartwall->GetActivePage(), fWindow->PageForm()->Page());
  EXPECT_TRUE(fWindow->PageForm()->Items().empty());
  fWindow->Tabs()->setCurrentIndex(0);
  Step();
  EXPECT_EQ(0, fCartwall->GetActivePageIndex());
  // The face can be found again because the page form shows the first page, where the cart lives.
  EXPECT_NE(nullptr, Face(cart));
  // A page with a playing cart refuses to close; the tab stays.
  Player(cart)->Play();
  Step();
  EXPECT_FALSE(fWindow->Button(ctbClosePage)->isEnabled());
  // Calls the method directly as well, because a disabled button does not stop other callers; the
  // refusal has to be in ClosePage itself.
  EXPECT_FALSE(fWindow->ClosePage(0));
  Step();
  EXPECT_EQ(2, fWindow->Tabs()->count());
  Player(cart)->Stop();
  Step();
  // "CARTWALL NEXT PAGE" from the router moves the tabs too.
  Command("CARTWALL NEXT PAGE");
  Step();
  // The first page was active before the command, so the next one is index 1, the empty page made
  // by the button.
  EXPECT_EQ(1, fWindow->Tabs()->currentIndex());
  EXPECT_TRUE(fWindow->PageForm()->Items().empty());
}

TEST_F(CartwallWindowTest, PagesAndPresetsLoadThroughCommandsOnce) {
  const fs::path folder = fRoot / "carts";
  fs::create_directories(folder);
  AddCart(400, 5.0, {0, 0});
  AddCart(600, 3.0, {2, 1});
  const std::string jingles = (folder / "jingles.scp").string();
  // Saving gives the page a file. The page itself is deleted below, so the carts seen after the
  // load command can come from that file alone.
  Page()->SaveToFile(jingles);
  fCartwall->AddPage(true);
  // The page added just before keeps the cartwall from running empty, and after the deletion it
  // moves to index 0. It has no file, hence the tab text "(Untitled)".
  fCartwall->DeletePage(0);
  Step();
  ASSERT_EQ(1, fWindow->Tabs()->count());
  EXPECT_EQ("(Untitled)", fWindow->Tabs()->tabText(0).toStdString());
  Command("CARTWALL LOAD PAGE " + jingles);
  Step();
  ASSERT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(1, fCartwall->GetActivePageIndex());
  // The tab shows the file's name without folder and extension.
  EXPECT_EQ("jingles", fWindow->Tabs()->tabText(1).toStdString());
  ASSERT_EQ(2u, fWindow->PageForm()->Items().size());
  EXPECT_EQ("600 Hz", fWindow->PageForm()->Items()[1]->Face()->Captions()[1]);
  // The second cart was saved at column 2, row 1, so its number is 1 * 3 + 2 + 1 = 6. Cell and
  // tone both survive the way through the file.
  EXPECT_EQ("6", fWindow->PageForm()->Items()[1]->Face()->Captions()[0]);
  // Opening the same file again shows the page it is on.
  fCartwall->SetActivePageIndex(0);
  Step();
  // The cartwall was put back on page 0 first, so the active index can reach 1 again through this
  // command alone, while the page count must stay at 2.
  Command("CARTWALL LOAD PAGE " + jingles);
  Step();
  EXPECT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(1, fCartwall->GetActivePageIndex());
  // A preset replaces the pages; a fired cart of the loaded page plays.
  const std::string preset = (folder / "morning.scpx").string();
  // Two pages exist now, but only "jingles" has a file. The untitled page does not come back,
  // which is why a single page is expected after the preset loads.
  fCartwall->SavePageListToFile(preset);
  // An extra page gives the preset something to replace; if loading added to the pages, the count
  // below would not be 1.
  fCartwall->AddPage(true);
  Step();
  Command("CARTWALL LOAD PRESET " + preset);
  Step();
  ASSERT_EQ(1, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(1, fWindow->Tabs()->count());
  ASSERT_EQ(2u, fWindow->PageForm()->Items().size());
  Command("CARTWALL 6 START");
  Step();
  EXPECT_EQ(psPlaying, CoreState(6));
  EXPECT_EQ(cpscActivePlayer, fWindow->PageForm()->Items()[1]->Face()->Category());
}

TEST_F(CartwallWindowTest, TheDefaultPresetLoadsFromTheConfigurationFolder) {
  AddCart(400, 5.0, {0, 0});
  const std::string page = (fRoot / "news.scp").string();
  Page()->SaveToFile(page);
  // The page list is saved where the window looks for its default preset, while the cartwall holds
  // just the "news" page. The two pages added next must disappear again on loading.
  fCartwall->SavePageListToFile(fWindow->DefaultPresetFile());
  fCartwall->AddPage(true);
  fCartwall->AddPage(true);
  Step();
  ASSERT_EQ(3, fWindow->Tabs()->count());
  fWindow->LoadDefaultPreset();
  Step();
  ASSERT_EQ(1, fWindow->Tabs()->count());
  EXPECT_EQ("news", fWindow->Tabs()->tabText(0).toStdString());
  EXPECT_EQ(1u, fWindow->PageForm()->Items().size());
  // A window of its own loads it when first shown, one inside another window does not.
  fCartwall->AddPage(true);
  Step();
  // The order matters. The embedded window goes first and must leave both pages alone; the
  // standalone one then loads the preset and brings them down to one. The other way round, both
  // would show one page.
  for (bool standalone : {false, true}) {
    // The old window is destroyed before its successor is built, so no two windows serve the same
    // cartwall at once.
    fWindow.reset();
    fWindow = std::make_unique<TCartwallForm>(nullptr, standalone, fCartwall, Instance());
    fWindow->show();
    Step();
    EXPECT_EQ(standalone ? 1 : 2, fWindow->Tabs()->count()) << standalone;
  }
  // Without the file nothing changes.
  fs::remove(fWindow->DefaultPresetFile());
  fWindow->LoadDefaultPreset();
  Step();
  EXPECT_EQ(1, fCartwall->GetPages()->GetCount());
}

TEST_F(CartwallWindowTest, ShowAndHideCommandsReachTheWindow) {
  struct TCase {
    const char* Command;
    bool VisibleBefore;
    bool VisibleAfter;
  };
  // The toggle is tried from both states, and SHOW also on a window that is already visible, where
  // it must not act as a toggle.
  const TCase cases[] = {{"CARTWALL HIDE", true, false},      {"CARTWALL SHOW", false, true},
                         {"CARTWALL SHOW/HIDE", true, false}, {"CARTWALL SHOW/HIDE", false, true},
                         {"CARTWALL SHOW", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    // Sets the starting state directly, so a case does not depend on the result of the one before.
    fWindow->setVisible(c.VisibleBefore);
    Step();
    // Goes to the router itself, because the result is needed: a command that no one handled could
    // leave the window in the expected state by chance.
    const TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(c.Command);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    Step();
    EXPECT_EQ(c.VisibleAfter, fWindow->isVisible());
  }
}

// Item properties windows that only remember what is open.
class TRecordingPropertiesWindows : public ICartItemPropertiesWindows {
 public:
  // The raw pointer serves as an identity and keeps nothing alive, so the carts have to hold their
  // items for as long as the map is compared with them.
  std::map<IPlaylistItem*, bool> fOpen;  // item: opened following its end
  std::vector<IPlaylistItem*> fEdited;
  bool IsOpen(const IPlaylistItemPtr& iItem) override { return fOpen.count(iItem.get()) > 0; }
  // Opening an item a second time keeps one entry and overwrites its flag, so the map shows the
  // latest request and not a count of calls.
  void Open(const IPlaylistItemPtr& iItem, bool iMonitorEnd) override { fOpen[iItem.get()] = iMonitorEnd; }
  void Close(const IPlaylistItemPtr& iItem) override { fOpen.erase(iItem.get()); }
  void Edit(const IPlaylistItemPtr& iItem) override { fEdited.push_back(iItem.get()); }
};

// "Item Properties..." of a cart opens the program's dialog modally
// for editing: nothing of the cart reaches the pre-listen output while it is
// open, where "PFL" is heard there at once.
TEST_F(CartwallWindowTest, ItemPropertiesEditsTheCartWithoutPreListeningIt) {
  // Registered before the window is rebuilt, so that the new window finds the service and opens
  // the program's real dialogs.
  Instance().GetServices().RegisterService<IItemPropertiesWindows>(CreateItemPropertiesWindows(Instance()));
  // The dialog's preview node, as the GUI's core module declares it, heard on the PFL output.
  DeclarePFLRoutingNodes(*Instance().GetPlaybackRouting());
  Instance().GetPlaybackRouting()->SetSingleAssignment("DefaultPFL", "TEST:PFL");
  fWindow.reset();
  fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
  auto cart = AddCart(400, 30.0, {0, 0});
  Step();
  // Mode starts as omPlayback, the value the test does not want, so the later check for omDefault
  // passes only if the runner has really stored what it saw.
  struct TSeen {
    int Runs = 0;
    TEditPlaylistItemOpenMode Mode = omPlayback;
    IPlaylistItemPtr Item;
    std::vector<TToneSegment> PFL;
  } seen;
  // Runs in place of the modal loop, while the dialog is open. That makes it possible to play a
  // second of virtual time inside the dialog and record the PFL output, and returning Rejected
  // then ends the dialog without saving.
  SetModalItemDialogRunner([&](TEditPlaylistItemForm& ioDialog) {
    ++seen.Runs;
    seen.Mode = ioDialog.OpenMode();
    seen.Item = ioDialog.Item();
    fPFL->Take();
    PlayFor(1000);
    seen.PFL = Timeline(fPFL->Take(), {400});
    return int(QDialog::Rejected);
  });
  QMenu* menu = Face(cart)->PopupMenu();
  // Finds a menu entry by its text and returns null if there is none. The entry used first is
  // asserted before it is triggered.
  auto action = [&](const char* iText) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == iText) return a;
    return nullptr;
  };
  ASSERT_NE(nullptr, action("Item Properties..."));
  action("Item Properties...")->trigger();
  // The runner refers to locals of this test, so it is removed as soon as the modal dialog has
  // returned.
  SetModalItemDialogRunner(nullptr);
  EXPECT_EQ(1, seen.Runs);
  EXPECT_EQ(omDefault, seen.Mode);
  EXPECT_EQ(cart->GetPlaylistItem(), seen.Item);
  EXPECT_TRUE(seen.PFL.empty()) << "the cart was pre-listened while its properties were edited";
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
  // The same output hears the cart through "PFL".
  fPFL->Take();
  action("PFL")->trigger();
  PlayFor(1000);
  // In contrast to the modal dialog, this one is still listed after the call. It plays at once, so
  // the second of sound on the PFL output is the counterpart to the silence checked above.
  ASSERT_EQ(1u, TEditPlaylistItemForm::Dialogs().size());
  EXPECT_EQ(omPlayback, TEditPlaylistItemForm::Dialogs().front()->OpenMode());
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty());
  // Closes the dialog before the test ends, so that it does not outlive the cart and the window it
  // was opened for.
  TEditPlaylistItemForm::Dialogs().front()->reject();
  Step();
}

// The program's item properties windows, offered as an instance service,
// are the ones a new cartwall window opens.
TEST_F(CartwallWindowTest, ExtraPFLOpensTheItemPropertiesDialogOfTheService) {
  Instance().GetServices().RegisterService<IItemPropertiesWindows>(CreateItemPropertiesWindows(Instance()));
  fWindow.reset();
  fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  const IPlaylistItemPtr item = cart->GetPlaylistItem();
  Command("CARTWALL 1 EXTRAPFL ON");
  Step();
  ASSERT_EQ(1u, TEditPlaylistItemForm::Dialogs().size());
  EXPECT_EQ(item, TEditPlaylistItemForm::Dialogs().front()->Item());
  Command("CARTWALL 1 EXTRAPFL OFF");
  Step();
  // Qt holds back deletions asked for with deleteLater until control returns to an event loop, and
  // there is none here. Delivering them by hand lets the closed dialog leave the list before it is
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
}

TEST_F(CartwallWindowTest, ExtraPFLOpensAndClosesTheCartsItemProperties) {
  auto windows = std::make_shared<TRecordingPropertiesWindows>();
  // Puts the recorder in place of the real dialogs, so the test sees the requests of the window
  // and no form is built.
  fWindow->SetItemPropertiesWindows(windows);
  auto first = AddCart(400, 5.0, {0, 0});
  auto second = AddCart(600, 5.0, {1, 0});
  Player(second)->Play();
  Step();
  const IPlaylistItem* one = first->GetPlaylistItem().get();
  const IPlaylistItem* two = second->GetPlaylistItem().get();
  // Turns the recorded map into a sorted vector. Which of the two items has the lower address is
  // not known, so the expected values go through the same sort before they are compared.
  auto open = [&] {
    std::vector<std::pair<const IPlaylistItem*, bool>> result(windows->fOpen.begin(), windows->fOpen.end());
    std::sort(result.begin(), result.end());
    return result;
  };
  using TOpen = std::vector<std::pair<const IPlaylistItem*, bool>>;
  auto sorted = [](TOpen iValue) {
    std::sort(iValue.begin(), iValue.end());
    return iValue;
  };
  Command("CARTWALL 1 EXTRAPFL ON");
  Step();
  // The first cart is stopped, so its window is opened without following the end; the flag is true
  // just for the cart that plays.
  EXPECT_EQ(sorted({{one, false}}), open());
  Command("CARTWALL 2 EXTRAPFL ON/OFF");  // playing: follows its end
  Step();
  EXPECT_EQ(sorted({{one, false}, {two, true}}), open());
  Command("CARTWALL 1 EXTRAPFL ON/OFF");
  Step();
  EXPECT_EQ(sorted({{two, true}}), open());
  Command("CARTWALL 2 EXTRAPFL OFF");
  Step();
  EXPECT_TRUE(open().empty());
  // The SELECTED form of the command acts on the page's selected slot, so the selection has to be
  // in place before the command is sent.
  Page()->SelectItem(first);
  Step();
  Command("CARTWALL SELECTED EXTRAPFL ON");
  Step();
  EXPECT_EQ(sorted({{one, false}}), open());
  // A user without the right to item properties opens nothing, but may close.
  Instance().GetServices().RegisterService<IUserSession>(std::make_shared<TDenyingUserSession>(utItemProperties));
  // The window of the first cart is still open from the step above. An empty map at the end thus
  // proves two things: the second cart was not opened, and the selected first one was closed.
  Command("CARTWALL 2 EXTRAPFL ON");
  Command("CARTWALL SELECTED EXTRAPFL OFF");
  Step();
  EXPECT_TRUE(open().empty());
}

TEST_F(CartwallWindowTest, ModeButtonsFollowAndSwitchTheOnAirMode) {
  struct TCase {
    TCartwallOnAirMode Start;
    TCartwallToolbarButton Button;
    TCartwallOnAirMode After;
  };
  // Clicking the button of the current mode switches to off air, and clicking the other button
  // goes straight to its mode. So oamPFL with the ON button gives oamOnAir, without a stop at
  // oamOffAir.
  const TCase cases[] = {{oamOnAir, ctbOnAir, oamOffAir}, {oamOffAir, ctbOnAir, oamOnAir}, {oamPFL, ctbOnAir, oamOnAir},
                         {oamPFL, ctbPFL, oamOffAir},     {oamOnAir, ctbPFL, oamPFL},     {oamOffAir, ctbPFL, oamPFL}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + " " + std::to_string(c.Button));
    fCartwall->SetOnAirModeEx(c.Start, true);
    Step();
    // Both buttons are compared before the click, so a mode set on the cartwall from outside must
    // show in the toolbar too, and in oamOffAir neither may be checked.
    EXPECT_EQ(c.Start == oamOnAir, fWindow->Button(ctbOnAir)->Checked());
    EXPECT_EQ(c.Start == oamPFL, fWindow->Button(ctbPFL)->Checked());
    QTest::mouseClick(fWindow->Button(c.Button), Qt::LeftButton);
    Step();
    EXPECT_EQ(c.After, fCartwall->GetOnAirMode());
  }
  // VT: both disabled, the ON button reads "VT".
  fCartwall->SetOnAirModeEx(oamVT, true);
  Step();
  EXPECT_FALSE(fWindow->Button(ctbOnAir)->isEnabled());
  EXPECT_FALSE(fWindow->Button(ctbPFL)->isEnabled());
  EXPECT_EQ("VT", fWindow->Button(ctbOnAir)->Caption().toStdString());
  // Calls the handler directly, since Qt gives a disabled button no mouse clicks. The mode has to
  // hold even when the click arrives some other way.
  fWindow->ButtonClick(ctbOnAir);
  Step();
  EXPECT_EQ(oamVT, fCartwall->GetOnAirMode());
}

TEST_F(CartwallWindowTest, BesidePFLTheMarkShowsWhileACartsPreListenIsOnTheOnAirDevice) {
  TPreListenOnAirMark* mark = fWindow->PreListenOnAirMark();
  ASSERT_NE(mark, nullptr);
  auto routing = Instance().GetPlaybackRouting();
  // The steps build on one another, because an assignment stays until it is changed. An empty
  // device removes one: the single cart then goes back to the node shared by the carts, and that
  // node in turn to their on-air device.
  const struct {
    const char* Name;
    const char* Node;
    const char* Device;
    bool OnAir;
  } steps[] = {
      {"every cart on the PFL device", "Cartwall_PFL", "TEST:PFL", false},
      {"one cart routed to the air", "Cartwall_2_PFL", "TEST:AIR", true},
      {"that cart back", "Cartwall_2_PFL", "", false},
      {"the carts' PFL falling back to their on-air device", "Cartwall_PFL", "", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    routing->SetSingleAssignment(step.Node, step.Device);
    Step();
    EXPECT_EQ(mark->GoesOnAir(), step.OnAir);
    // isVisibleTo asks whether the mark would show if the window did, so the check does not depend
    // on the window itself being on screen.
    EXPECT_EQ(mark->isVisibleTo(fWindow.get()), step.OnAir);
  }
}

TEST_F(CartwallWindowTest, OffAirFacesWearTheDisabledColourUnlessAutoOnAir) {
  auto cart = AddCart(400, 5.0, {0, 0});
  fCartwall->SetOnAirMode(oamOffAir);
  Step();
  // The cart is loaded and could be played, yet the face takes the disabled colour because of the
  // mode of the whole cartwall.
  EXPECT_EQ(cpscDisabledPlayer, Face(cart)->Category());
  // The mode stays off air from here on. The face changes back because of the option alone.
  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coAutoOnAir);
  fCartwall->SetOptions(options);
  Step();
  EXPECT_EQ(cpscInactivePlayer, Face(cart)->Category());
}

TEST_F(CartwallWindowTest, RemovingOneSlotKeepsTheFacesOfTheOthers) {
  std::vector<IAudioCartwallItemPtr> carts;
  // Fills the cells row by row: carts 0 to 2 take the first row, and carts 3 and 4 columns 0 and 1
  // of the second.
  for (int i = 0; i < 5; ++i) carts.push_back(AddCart(400 + 100 * i, 2.0, {i % 3, i / 3}));
  Step();
  // Kept to compare addresses. Equal pointers after the removal mean that the faces were not
  // rebuilt, so the other carts lose neither focus nor a running display.
  std::vector<TCartPlayerForm*> before;
  for (const auto& cart : carts) before.push_back(Face(cart));
  Page()->GetItems()->Remove(carts[2]);
  Step();
  ASSERT_EQ(4u, fWindow->PageForm()->Items().size());
  for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(before[i], Face(carts[i])) << i;
  EXPECT_EQ(nullptr, Face(carts[2]));
}

TEST_F(CartwallWindowTest, InDesignModeAnEdgeResizesAndTheCloseButtonClosesAStoppedCart) {
  auto cart = AddCart(400, 5.0, {0, 0});
  // Placed in the second row, so that the first cart has free cells to its right when it is
  // widened.
  auto playing = AddCart(500, 5.0, {0, 1});
  Player(playing)->Play();
  Step();
  fWindow->SetDesignMode(true);
  TCartPlayerForm* face = Face(cart);
  // The right edge dragged two cells on: three cells wide.
  const QPoint edge(face->width() - 2, face->height() / 2);
  // Three columns share the width of the page form, so this is the width of one cell and a drag of
  // twice that much covers two more columns.
  const int cell = fWindow->PageForm()->width() / 3;
  QTest::mousePress(face, Qt::LeftButton, {}, edge);
  const QPoint to = edge + QPoint(2 * cell, 0);
  // The event is made by hand so that it carries the pressed left button along with the position;
  // the face needs that to take the move for a drag. sendEvent delivers it before the release
  // follows.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(face->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(face, &move);
  QTest::mouseRelease(face, Qt::LeftButton, {}, to);
  Step();
  EXPECT_EQ(0, cart->GetLeft());
  EXPECT_EQ(3, cart->GetWidth());
  EXPECT_EQ(1, cart->GetHeight());
  // The playing cart's close button does nothing; the stopped one's closes it.
  const QPoint closeButton = Face(playing)->CloseButtonRect().center();
  QTest::mouseClick(Face(playing), Qt::LeftButton, {}, closeButton);
  Step();
  // The count is still 2, so the click on the close button of the playing cart was refused.
  EXPECT_EQ(2, Page()->GetItems()->GetCount());
  QTest::mouseClick(Face(cart), Qt::LeftButton, {}, Face(cart)->CloseButtonRect().center());
  Step();
  ASSERT_EQ(1, Page()->GetItems()->GetCount());
  // The cast brings both sides to the same interface pointer. The slot left over must be the
  // playing one, and closing its neighbour must not have stopped it.
  EXPECT_EQ(Page()->GetItems()->GetItem(0), std::static_pointer_cast<ICartwallItem>(playing));
  EXPECT_EQ(psPlaying, Player(playing)->GetState());
}

TEST_F(CartwallWindowTest, DragInDesignModeMovesTheSlotWithinTheGrid) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  fWindow->SetDesignMode(true);
  TCartPlayerForm* face = Face(cart);
  // The press is in the middle of the face, away from its edges, which would start a resize as in
  // the test above.
  const QPoint start = face->rect().center();
  QTest::mousePress(face, Qt::LeftButton, {}, start);
  // Far beyond the right edge: the slot stays inside the grid, last column.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(5000, 0)), QPointF(face->mapToGlobal(start + QPoint(5000, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(face, &move);
  QTest::mouseRelease(face, Qt::LeftButton, {}, start);
  Step();
  // The slot is one cell wide in a grid of three, so the last column it can take is 2, however far
  // the mouse went.
  EXPECT_EQ(2, cart->GetLeft());
  EXPECT_EQ(0, cart->GetTop());
  // The number follows the cell: in column 2 of the first row the cart is now number 3.
  EXPECT_EQ(psStopped, CoreState(3));  // a press in design mode starts nothing
  EXPECT_EQ(fWindow->PageForm()->SelectedItemInfo()->Item(), std::static_pointer_cast<ICartwallItem>(cart));
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, AClickIsHeardWithinOnePeriodAndFiveMilliseconds) {
  // Clicks at every millisecond of the output's 10 ms period, on the virtual clock.
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  TCartPlayerForm* face = Face(cart);
  ASSERT_NE(nullptr, face);
  const int64_t period = audio::SimDriver::kStepMs;
  std::vector<double> latencies;
  for (int64_t phase = 0; phase < period; ++phase) {
    SCOPED_TRACE(phase);
    if (phase > 0) PlayFor(phase);
    // Emptied right before the click, so frame 0 of the next recording is the moment of the click
    // and the frame index measures the delay.
    fAir->Take();
    QTest::mouseClick(face, Qt::LeftButton);
    Step();
    // Two periods are recorded, more than the permitted delay, so a start that is just too late
    // still shows up with its real value and not as silence.
    PlayFor(period);
    PlayFor(period);
    const int64_t first = FirstSoundingFrame(fAir->Take());
    ASSERT_GE(first, 0);
    // Turns frames into milliseconds by dividing by the frames per millisecond; at a rate of
    // 48000, frame 480 would be 10 ms.
    latencies.push_back(static_cast<double>(first) / (kPlayoutRate / 1000.0));
    EXPECT_LE(latencies.back(), static_cast<double>(period) + 5);
    Player(cart)->Stop();
    // One more period lets the stop take effect, so no rest of this tone is left when the next
    // round starts to measure.
    PlayFor(period);
  }
  // Sorting puts the slowest start last and the median in the middle. RecordProperty writes both
  // figures to the test report, so a slow drift can be seen while the limit above still holds.
  std::sort(latencies.begin(), latencies.end());
  RecordProperty("median_ms", std::to_string(latencies[latencies.size() / 2]));
  RecordProperty("worst_ms", std::to_string(latencies.back()));
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, FacesAndPublishedStatesNumberCartsByTheNumbering) {
  // 3 x 2; the cart on column 1, row 0 and the one on column 0, row 1.
  auto upper = AddCart(400, 5.0, {1, 0});
  auto lower = AddCart(600, 5.0, {0, 1});
  struct TCase {
    TCartwallNumbering Numbering;
    int Upper, Lower;
  };
  // By rows, upper is 0 * 3 + 1 + 1 = 2 and lower 1 * 3 + 0 + 1 = 4. By columns of two cells,
  // upper is 1 * 2 + 0 + 1 = 3 and lower 0 * 2 + 1 + 1 = 2. The occupied variants skip empty
  // cells, so the two carts share the numbers 1 and 2 in the order they are met.
  const TCase cases[] = {{cnLeftToRight, 2, 4}, {cnTopToBottom, 3, 2}, {cnLeftToRightOccupied, 1, 2},
                         {cnTopToBottomOccupied, 2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Numbering);
    fCartwall->SetNumbering(c.Numbering);
    Step();
    EXPECT_EQ(std::to_string(c.Upper), Face(upper)->Captions()[0]);
    EXPECT_EQ(std::to_string(c.Lower), Face(lower)->Captions()[0]);
    // Fires by the number just shown on the face. The display, the command and the published state
    // must use the same numbering, or the wrong cart would start.
    Command("CARTWALL " + std::to_string(c.Lower) + " START");
    Step();
    EXPECT_EQ(psPlaying, Player(lower)->GetState());
    EXPECT_EQ(psPlaying, CoreState(c.Lower));
    EXPECT_NE(psPlaying, CoreState(c.Upper));
    // Stopped before the numbering changes, because the next round checks that the other number is
    // not playing.
    Player(lower)->Stop();
    Step();
  }
  // Without a numbering the caption is empty, not 0.
  fCartwall->SetNumbering(cnNone);
  Step();
  EXPECT_EQ("", Face(upper)->Captions()[0]);
}

}  // namespace skarvel::test

#include "GUI/Waveform/WaveformDisplay.h"

namespace skarvel::test {

TEST_F(CartwallWindowTest, TheWaveformShowsTheCartStartedLastOnAnyPage) {
  auto first = AddCart(400, 5.0, {0, 0});
  // Page() goes with the active page, so the first page is kept here for the check at the end,
  // when another one is active.
  ICartwallPageControlPtr firstPage = Page();
  EXPECT_EQ(nullptr, fWindow->Waveform()->GetItem());
  Player(first)->Play();
  PlayFor(500);
  EXPECT_EQ(std::static_pointer_cast<ICartwallItem>(first), fWindow->CurrentItem());
  EXPECT_EQ(first->GetPlaylistItem(), fWindow->Waveform()->GetItem());
  // The position is fetched through a callback that the window has set. Asserted first, because
  // calling an empty one would throw.
  ASSERT_TRUE(fWindow->Waveform()->OnGetPosition);
  EXPECT_NEAR(0.5, fWindow->Waveform()->OnGetPosition(), 0.05);
  // A cart started later on another page takes over; the first plays on.
  fCartwall->AddPage(true);
  Step();
  // The same cell as the first cart but on the new page, so the window has to tell the two apart
  // by slot and not by position.
  auto second = AddCart(600, 5.0, {0, 0});
  Player(second)->Play();
  PlayFor(200);
  EXPECT_EQ(std::static_pointer_cast<ICartwallItem>(second), fWindow->CurrentItem());
  EXPECT_EQ(second->GetPlaylistItem(), fWindow->Waveform()->GetItem());
  // A click in the waveform moves the current cart.
  fWindow->Waveform()->OnSetPosition(3.0);
  Step();
  // The position is in seconds and is read from the player itself, which shows that the click went
  // through to playback.
  EXPECT_NEAR(3.0, Player(second)->GetCurrentSourceControl()->GetPosition(), 0.05);
  // Looked up through the saved page. Neither changing pages nor the seek may have touched the
  // first cart.
  EXPECT_EQ(psPlaying, firstPage->GetPlayerControlOfItem(first)->GetState());
}

}  // namespace skarvel::test

#include <QMenu>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {

TEST_F(CartwallWindowTest, FavouritesOpenFromTheMenuOrFromTheListAboveTheLimit) {
  const fs::path folder = fRoot / "favourites";
  fs::create_directories(folder / "nested");
  AddCart(400, 2.0, {0, 0});
  // 20 pages and 2 cart sets; the nested folder is not searched.
  for (int i = 19; i >= 0; --i) Page()->SaveToFile((folder / ("page" + std::to_string(10 + i) + ".scp")).string());
  // Written in the order b, a, like the pages above from 29 down to 10, so the ascending order
  // expected below cannot come from the order of creation.
  std::ofstream(folder / "b.skc") << "";
  std::ofstream(folder / "a.skc") << "";
  std::ofstream(folder / "nested" / "deep.scp") << "";
  const std::string single = (fRoot / "single.scp").string();
  Page()->SaveToFile(single);
  // A folder line is replaced by its files and a file line stays as it is: 20 pages + 2 cart sets
  // + 1 single page = 23. Pages come before cart sets, and the single file keeps its place after
  // the folder.
  const std::vector<std::string> expanded = ExpandCartwallFavorites({folder.string(), single});
  ASSERT_EQ(23u, expanded.size());
  EXPECT_EQ((folder / "page10.scp").string(), expanded[0]);
  EXPECT_EQ((folder / "page29.scp").string(), expanded[19]);
  EXPECT_EQ((folder / "a.skc").string(), expanded[20]);
  EXPECT_EQ((folder / "b.skc").string(), expanded[21]);
  EXPECT_EQ(single, expanded[22]);

  struct TCase {
    std::vector<std::string> Lines;
    bool List;  // above "FavoritesMaxDropdown" (15)
  };
  const TCase cases[] = {{{single, (folder / "page12.scp").string()}, false}, {{folder.string()}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List);
    IConfigurationPtr config = Instance().GetConfig();
    // Erased first because the cases write different numbers of lines. Without this, Item1 of the
    // first case would remain and add a 23rd entry to the second.
    config->EraseSection("gui", "Cartwall Favorites");
    for (size_t i = 0; i < c.Lines.size(); ++i)
      config->WriteString("gui", "Cartwall Favorites", "Item" + std::to_string(i), c.Lines[i]);
    // The window is built anew after the favourites are written, so that its button and menu are
    // made from them.
    fWindow.reset();
    fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
    fWindow->show();
    Step();
    EXPECT_TRUE(fWindow->Button(ctbFavorites)->isVisible());
    std::vector<std::string> offered;
    // Stands in for the selection list: it notes the names offered and picks index 1. In the list
    // case that is "page11", the second name in order.
    fWindow->ChooseFromList = [&](const std::vector<std::string>& iNames) {
      offered = iNames;
      return 1;
    };
    const int pages = fCartwall->GetPages()->GetCount();
    if (c.List) {
      fWindow->ButtonClick(ctbFavorites);
      Step();
      ASSERT_EQ(22u, offered.size());
      EXPECT_EQ("page11", offered[1]);
      EXPECT_EQ((folder / "page11.scp").string(), fCartwall->GetActivePage()->GetFilename());
      // The favourites are offered in one way or the other; above the limit the menu stays empty,
      // and in the other case the list must not have been asked.
      EXPECT_TRUE(fWindow->FavoritesMenu()->actions().isEmpty());
    } else {
      ASSERT_EQ(2, fWindow->FavoritesMenu()->actions().size());
      EXPECT_EQ("page12", fWindow->FavoritesMenu()->actions()[1]->text().toStdString());
      fWindow->FavoritesMenu()->actions()[1]->trigger();
      Step();
      EXPECT_TRUE(offered.empty());
      EXPECT_EQ((folder / "page12.scp").string(), fCartwall->GetActivePage()->GetFilename());
    }
    // One page is added in either case. The two cases open different files, because a file that is
    // already open would just be shown and the count would stay.
    EXPECT_EQ(pages + 1, fCartwall->GetPages()->GetCount());
  }
}

// Answers every message box with iAnswer and closes every command-link dialog.
static std::shared_ptr<TRecordingDialogService> CartwallAnsweringDialogs(TModalResult iAnswer) {
  auto dialogs = std::make_shared<TRecordingDialogService>();
  dialogs->MessageBoxAnswer = iAnswer;
  dialogs->CommandLinkAnswer = DIALOG_CANCEL_ID;
  return dialogs;
}

TEST_F(CartwallWindowTest, LeavingPagesAsksOnceForTheModifiedPage) {
  // Three pages; only the second one changed since it was saved.
  const std::string second = (fRoot / "second.scp").string();
  fCartwall->AddPage(true);
  AddCart(400, 2.0, {0, 0});
  Page()->SaveToFile(second);
  fCartwall->AddPage(true);
  // Adding the third page made it active. The cart added below is meant for the second page, so
  // that page is brought back first.
  fCartwall->SetActivePageIndex(1);
  Step();
  AddCart(500, 2.0, {1, 0});
  // Clears the flag on the two other pages, so a question can concern the second page alone.
  fCartwall->GetPages()->GetItem(0)->SetModified(false);
  fCartwall->GetPages()->GetItem(2)->SetModified(false);
  Step();
  ASSERT_TRUE(fCartwall->GetPages()->GetItem(1)->GetModified());
  struct TCase {
    TModalResult Answer;
    bool MayLeave;
  };
  // Cancel comes first. It saves nothing and leaves the page modified, so the same question must
  // appear again in the round with No.
  for (const TCase& c : {TCase{mrCancel, false}, TCase{mrNo, true}}) {
    auto dialogs = CartwallAnsweringDialogs(c.Answer);
    SetMessageDialogService(dialogs);
    EXPECT_EQ(c.MayLeave, fWindow->SaveConfirmation());
    SetMessageDialogService(nullptr);
    // Comparing the whole list also proves that there was just one question, and that it names the
    // changed page's file.
    EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::string>{"Save changes to " + second + "?"});
    EXPECT_TRUE(dialogs->CommandLinks.empty());
  }
  // Without the option nothing is asked.
  TCartwallOptions options = fCartwall->GetOptions();
  options.Exclude(coSaveConfirmation);
  fCartwall->SetOptions(options);
  // The answer prepared here is Cancel, which would give false if it were asked for. A true result
  // can therefore only mean that there was no question.
  auto dialogs = CartwallAnsweringDialogs(mrCancel);
  SetMessageDialogService(dialogs);
  EXPECT_TRUE(fWindow->SaveConfirmation());
  SetMessageDialogService(nullptr);
  EXPECT_TRUE(dialogs->MessageBoxes.empty());
  EXPECT_TRUE(dialogs->CommandLinks.empty());
}

}  // namespace skarvel::test

#include <QSlider>

#include "Playlist/CueHelpers.h"

namespace skarvel::test {

TEST_F(CartwallWindowTest, TheVolumeSliderSetsAndFollowsTheCartsLevel) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  TCartPlayerForm* face = Face(cart);
  EXPECT_FALSE(face->VolumeSlider()->isVisible());
  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coVolumeSlider);
  fCartwall->SetOptions(options);
  Step();
  ASSERT_TRUE(face->VolumeSlider()->isVisible());
  EXPECT_EQ(0, face->VolumeSlider()->value());  // full level at the top
  // The slider counts down from the top: position 25 is a scale of 1 - 25 / 100 = 0.75, which
  // ScaleToDB turns into decibels. The last value, 0, brings the cart back to full level for the
  // command below.
  for (int position : {50, 25, 100, 0}) {
    SCOPED_TRACE(position);
    face->VolumeSlider()->setValue(position);
    Step();
    EXPECT_NEAR(ScaleToDB(0, 1.0 - position / 100.0), Player(cart)->GetVolume(), 0.01);
    EXPECT_EQ(QString::number(Player(cart)->GetVolume(), 'f', 1) + " dB", face->VolumeSlider()->toolTip());
  }
  // A volume command moves the slider.
  Command("CARTWALL 1 VOLUME -6");
  Step();
  EXPECT_NEAR(-6.0, Player(cart)->GetVolume(), 0.01);
  // The way back from decibels: the scale is rounded to whole percent and taken from 100, since
  // the slider's zero is at the top.
  EXPECT_EQ(100 - static_cast<int>(std::nearbyint(DBToScale(0, -6.0) * 100)), face->VolumeSlider()->value());
  // The loop left the slider at 0, so any other value shows that the command moved it.
  EXPECT_NE(0, face->VolumeSlider()->value());
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, TheMenuSetsNumberingAndOptionsButNotTheToolbarButtons) {
  QMenu* popup = fWindow->PopupMenu();
  // The signal a menu sends before it opens is sent by hand, because the menu is not shown here
  // and its content is prepared on that signal.
  Q_EMIT popup->aboutToShow();
  QMenu* numbering = nullptr;
  QMenu* options = nullptr;
  for (QAction* action : popup->actions()) {
    if (action->text() == "Numbering") numbering = action->menu();
    if (action->text() == "Options") options = action->menu();
  }
  ASSERT_NE(nullptr, numbering);
  ASSERT_NE(nullptr, options);
  // The four numberings and "none". The entries stand in the order of the enum, so the enum values
  // serve as indices below.
  ASSERT_EQ(5, numbering->actions().size());
  EXPECT_TRUE(numbering->actions()[cnLeftToRight]->isChecked());
  numbering->actions()[cnTopToBottom]->trigger();
  Step();
  EXPECT_EQ(cnTopToBottom, fCartwall->GetNumbering());
  std::vector<std::string> captions;
  for (QAction* action : options->actions()) captions.push_back(action->text().toStdString());
  // Two options are left out, coOnAirButton and coPFLButton. They still belong to the set, which
  // is why ticking another entry could lose them.
  EXPECT_EQ(static_cast<size_t>(TEnum<TCartwallOption>::Count() - 2), captions.size());
  for (TCartwallOption hidden : {coOnAirButton, coPFLButton})
    EXPECT_EQ(captions.end(), std::find(captions.begin(), captions.end(), TEnum<TCartwallOption>::ToCaption(hidden)));
  // Ticking an option keeps the toolbar buttons as they were.
  TCartwallOptions before = fCartwall->GetOptions();
  before.Exclude(coPFLButton);
  fCartwall->SetOptions(before);
  Step();
  EXPECT_FALSE(fWindow->Button(ctbPFL)->isVisible());
  // Sent again because the options have changed since the menu was last prepared, and the ticks
  // must show the new state before one is switched.
  Q_EMIT popup->aboutToShow();
  for (QAction* action : options->actions())
    if (action->text().toStdString() == TEnum<TCartwallOption>::ToCaption(coShowArtist)) action->trigger();
  Step();
  // Compares the whole set: coShowArtist is added, and coPFLButton stays out although the menu has
  // no entry for it.
  TCartwallOptions expected = before;
  expected.Include(coShowArtist);
  EXPECT_EQ(expected, fCartwall->GetOptions());
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, ACartSetLoadsAsANewPageWhoseCartsFire) {
  auto document = Instance().GetFactory().CreateXMLDocument();
  auto root = document->CreateElement("Settings");
  document->SetDocumentElement(root);
  auto set = document->CreateElement("CartWall");
  root->AppendChild(set);
  // The slots are written without a position, each with a playlist of one item as its content. The
  // cells are chosen on loading, so the test later reads the third cart's number from its face.
  for (int frequency : {400, 500, 600}) {
    auto node = document->CreateElement("CartSlot");
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(SineItem(frequency, 2.0));
    node->AppendChild(playlist->SaveAsXMLRenamed(document, "Content"));
    set->AppendChild(node);
  }
  const auto file = fRoot / "Morning Set.skc";
  document->SaveToFile(file.string(), true);
  // The file name contains a space, so the command must take the rest of the line as one path.
  Command("CARTWALL LOAD PAGE " + file.string());
  PlayFor(100);
  ASSERT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(1, fCartwall->GetActivePageIndex());
  EXPECT_EQ("Morning Set", fWindow->Tabs()->tabText(1).toStdString());
  ASSERT_EQ(3u, fWindow->PageForm()->Items().size());
  TCartPlayerForm* third = fWindow->PageForm()->Items()[2]->Face();
  EXPECT_EQ("600 Hz", third->Captions()[1]);
  const int number = std::stoi(third->Captions()[0]);
  fAir->Take();
  QTest::mouseClick(third, Qt::LeftButton);
  PlayFor(500);
  EXPECT_EQ(psPlaying, CoreState(number));
  // Asks for all three tones, so a second cart started by mistake would appear as a further
  // segment and break the count of one.
  const auto heard = Timeline(fAir->Take(), {400, 500, 600});
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(600, heard[0].Frequency);
}

}  // namespace skarvel::test

#include <QBuffer>
#include <QImage>

namespace skarvel::test {

TEST_F(CartwallWindowTest, AnItemsIconStandsInPlaceOfItsTitleUnlessTheCartSaysNo) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  TCartPlayerForm* face = Face(cart);
  // grab paints the face into a picture. Whether an icon is shown is settled while painting, so a
  // grab comes before each check of ShowsIcon.
  face->grab();
  EXPECT_FALSE(face->ShowsIcon());  // no picture yet
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // The item takes the encoded bytes of an image file, not pixels, so the picture was first
  // written as PNG into memory.
  cart->GetPlaylistItem()->SetIconData(TBytes(png.begin(), png.end()));
  Step();
  face->grab();
  EXPECT_TRUE(face->ShowsIcon());
  TCartwallItemOptions options;
  options.Include(cioNoIcon);
  cart->SetOptions(options);
  Step();
  face->grab();
  EXPECT_FALSE(face->ShowsIcon());
  // The cart's own option is taken back first; otherwise the icon would stay hidden because of it,
  // and the option of the whole cartwall would prove nothing.
  cart->SetOptions({});
  TCartwallOptions wall = fCartwall->GetOptions();
  wall.Exclude(coShowIcons);
  fCartwall->SetOptions(wall);
  Step();
  face->grab();
  EXPECT_FALSE(face->ShowsIcon());
}

}  // namespace skarvel::test

#include "Classes/interfaces/Clipboard.h"

namespace skarvel::test {

TEST_F(CartwallWindowTest, TheFacesMenuCopiesTheItemAndOpensItsProperties) {
  auto windows = std::make_shared<TRecordingPropertiesWindows>();
  fWindow->SetItemPropertiesWindows(windows);
  auto cart = AddCart(400, 5.0, {0, 0});
  Step();
  QMenu* menu = Face(cart)->PopupMenu();
  auto action = [&](const char* iText) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text() == iText) return a;
    return nullptr;
  };
  ASSERT_NE(nullptr, action("Copy"));
  action("Copy")->trigger();
  // Reading the clipboard into a new playlist shows that the copy is usable by others. The pasted
  // item must have the same title and yet be another object than the cart's own.
  IPlaylistPtr pasted = Instance().GetFactory().CreatePlaylist();
  ASSERT_TRUE(PasteListFromClipboard(*pasted, Clipboard()));
  ASSERT_EQ(1, pasted->GetCount());
  EXPECT_EQ("400 Hz", pasted->GetItem(0)->GetTitle());
  EXPECT_NE(cart->GetPlaylistItem(), pasted->GetItem(0));
  // PFL follows the end of a playing cart; Item Properties edits the item, playing or not.
  Player(cart)->Play();
  Step();
  action("PFL")->trigger();
  ASSERT_EQ(1u, windows->fOpen.size());
  EXPECT_TRUE(windows->fOpen.begin()->second);
  EXPECT_TRUE(windows->fEdited.empty());
  // Emptied so that a window opened by the next action would be noticed.
  windows->fOpen.clear();
  action("Item Properties...")->trigger();
  EXPECT_TRUE(windows->fOpen.empty()) << "editing opens no pre-listen window";
  EXPECT_EQ(std::vector<IPlaylistItem*>{cart->GetPlaylistItem().get()}, windows->fEdited);
  // "Close" is refused while the cart plays.
  Player(cart)->Play();
  Step();
  // The enabled state is brought up to date when the menu is about to open, so the signal is sent
  // after the cart has started and before the entry is checked.
  Q_EMIT menu->aboutToShow();
  EXPECT_FALSE(action("Close")->isEnabled());
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, AWindowOfItsOwnKeepsItsSize) {
  fWindow->resize(1111, 411);
  Step();
  fWindow.reset();
  fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
  // The new window gets no resize here, so the size checked below must come from what the first
  // window stored.
  fWindow->show();
  Step();
  EXPECT_EQ(QSize(1111, 411), fWindow->size());
}

}  // namespace skarvel::test

namespace skarvel::test {

TEST_F(CartwallWindowTest, APageThatFailsToLoadByCommandIsLoggedAndTheWindowGoesOn) {
  const std::string missing = (fRoot / "missing.scp").string();
  const std::string broken = (fRoot / "broken.scp").string();
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before it is loaded. Its elements are not closed, which makes it invalid XML.
  std::ofstream(broken) << "<CartwallPage><Items>";
  for (const std::string& file : {missing, broken}) {
    SCOPED_TRACE(file);
    const int pages = fCartwall->GetPages()->GetCount();
    Command("CARTWALL LOAD PAGE " + file);
    Step();
    bool logged = false;
    // Looks for the file name within the error lines, since the wording around it may differ
    // between a missing file and a broken one.
    for (const std::string& line : LogLines(lcError)) logged = logged || line.find(file) != std::string::npos;
    EXPECT_TRUE(logged);
    // No page is left behind for a file that could not be read.
    EXPECT_EQ(pages, fCartwall->GetPages()->GetCount());
    EXPECT_EQ(pages, fWindow->Tabs()->count());
  }
  Command("CARTWALL LOAD PRESET " + missing);
  Step();
  bool logged = false;
  for (const std::string& line : LogLines(lcError)) logged = logged || line.find(missing) != std::string::npos;
  EXPECT_TRUE(logged);
  // A preset that cannot be read must not clear the pages first: the one open page is still there.
  EXPECT_EQ(1, fWindow->Tabs()->count());
}

}  // namespace skarvel::test
