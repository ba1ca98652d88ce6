// The cartwall control: settings, modes, pages, the "CARTWALL" commands,
// numbering, the play sequence, triggers and the published player states.
#include <gtest/gtest.h>

#include <fstream>

#include "CartwallTestSupport.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/RemoteController.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "modules/Cartwall/CartwallControl.h"
#include "modules/Cartwall/CartwallItems.h"

namespace skarvel::test {
namespace {

// Drives a cartwall through text commands and its own methods and checks the results: mode, active
// page, cart numbers, play sequence, triggers, published states and page list files. Commands go
// in through Command or through the command router, whose result also carries the outcome back to
// the sender. Effects are then read from the cartwall, from the carts' players or from the
// recorded output. Table-driven fixtures sit beside this one, some with their own grid settings.
// Cart numbers count from 1 and page indices from 0, and the grid decides which number a cell
// gets.
class CartwallControlTest : public CartwallFixture {
 protected:
  // Adds pages until iCount is reached and never removes one, so it relies on the fixture starting
  // with no more than iCount pages. AddPage(false) leaves the active page alone; the activation
  // comes last, when the index exists.
  void SetPages(int iCount, int iActive) {
    while (fCartwall->GetPages()->GetCount() < iCount) fCartwall->AddPage(false);
    fCartwall->SetActivePageIndex(iActive);
  }
  // Builds a trigger and hangs it on iCart, fully set before it joins the cart's list. iOther is
  // the ID of the cart to act on, empty for an action without a target, such as
  // taStopAllOnThisPage.
  ICartwallTriggerPtr AddTrigger(const ICartwallItemPtr& iCart, TCartwallTriggerCondition iCondition,
                                 TCartwallTriggerAction iAction, const std::string& iOther) {
    auto trigger =
        std::dynamic_pointer_cast<ICartwallTrigger>(Instance().GetFactory().CreateObject(ICartwallTrigger::IID, 0));
    trigger->SetCondition(iCondition);
    trigger->SetAction(iAction);
    trigger->SetOtherItem(iOther);
    iCart->GetTriggers()->Add(trigger);
    return trigger;
  }
};

// ---------------------------------------------------------------- settings

struct TCartwallSettingsCase {
  const char* Settings;
  int Width, Height;
  TCartwallNumbering Numbering;
  TCartwallOnAirMode Mode;
  TTimeValue EOFWarning;
};

class CartwallSettingsTest : public CartwallFixture, public ::testing::WithParamInterface<TCartwallSettingsCase> {
 protected:
  // Feeds the case's settings text to the fixture, which needs it when it creates the cartwall;
  // changing it in the test body would be too late.
  std::string CartwallSettings() override { return GetParam().Settings; }
};

TEST_P(CartwallSettingsTest, AreReadOnceAtCreation) {
  const auto& c = GetParam();
  EXPECT_EQ(c.Width, fCartwall->GetGridWidth());
  EXPECT_EQ(c.Height, fCartwall->GetGridHeight());
  EXPECT_EQ(c.Numbering, fCartwall->GetNumbering());
  EXPECT_EQ(c.Mode, fCartwall->GetOnAirMode());
  EXPECT_EQ(c.EOFWarning, fCartwall->GetEOFWarning());
  TCartwallPlayerStateInfoArray states;
  fCartwall->GetActivePagePlayerStates(states);
  // The state array is indexed by cart number, with entry 0 extra: a 3 x 1 grid gives 4 entries.
  EXPECT_EQ(static_cast<size_t>(c.Width * c.Height + 1), states.size());
  EXPECT_EQ(0, fCartwall->GetActivePageIndex());
}

// Values outside the range are clamped: 0 columns become 1 and 50 rows become 32. Unknown names
// for numbering or mode fall back to what empty settings give, left to right and on air.
INSTANTIATE_TEST_SUITE_P(
    Cartwall, CartwallSettingsTest,
    ::testing::Values(TCartwallSettingsCase{"", 3, 1, cnLeftToRight, oamOnAir, 10},
                      TCartwallSettingsCase{"PlayerCountX=0\nPlayerCountY=50\n", 1, 32, cnLeftToRight, oamOnAir, 10},
                      TCartwallSettingsCase{"PlayerCountX=4\nNumbering=TopToBottom\nDefaultOnAirMode=PFL\n"
                                            "EOFWarning=5\n",
                                            4, 1, cnTopToBottom, oamPFL, 5},
                      TCartwallSettingsCase{"Numbering=Diagonal\nDefaultOnAirMode=Loud\n", 3, 1, cnLeftToRight,
                                            oamOnAir, 10}));

TEST_F(CartwallControlTest, DefaultOptionsAreTheDefaultSet) {
  EXPECT_EQ(DEFAULT_CARTWALL_OPTIONS, fCartwall->GetOptions());
  uint32_t bits = 0;
  // Rebuilds the set as a bit mask by option number. 0x1A1F has bits 0 to 4, 9, 11 and 12 set, so
  // the test also fails if the enum is renumbered while the default set keeps its names.
  for (int o = 0; o < 32; ++o)
    if (fCartwall->GetOptions().Contains(static_cast<TCartwallOption>(o))) bits |= 1u << o;
  EXPECT_EQ(0x1A1Fu, bits);
}

// ---------------------------------------------------------------- commands

struct TCartwallModeCase {
  const char* Command;
  TCartwallOnAirMode From;
  TCartwallOnAirMode To;
};

class CartwallModeCommandTest : public CartwallFixture, public ::testing::WithParamInterface<TCartwallModeCase> {};

TEST_P(CartwallModeCommandTest, SetsTheModeItNames) {
  const auto& c = GetParam();
  fCartwall->SetOnAirModeEx(c.From, true);
  Command(c.Command);
  EXPECT_EQ(c.To, fCartwall->GetOnAirMode()) << c.Command;
}

// An IF clause makes the change depend on the current mode: ON AIR IF OFF AIR works from off air
// and leaves PFL as it is. TOGGLE swaps the two modes it names and does nothing from a third, as
// with TOGGLE OFF AIR/PFL while on air.
INSTANTIATE_TEST_SUITE_P(
    Cartwall, CartwallModeCommandTest,
    ::testing::Values(
        TCartwallModeCase{"CARTWALL MODE OFF AIR", oamOnAir, oamOffAir},
        TCartwallModeCase{"CARTWALL MODE PFL", oamOnAir, oamPFL},
        TCartwallModeCase{"CARTWALL MODE ON AIR", oamPFL, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE ON AIR IF OFF AIR", oamOffAir, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE ON AIR IF OFF AIR", oamPFL, oamPFL},
        TCartwallModeCase{"CARTWALL MODE ON AIR IF PFL", oamPFL, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE PFL IF OFF AIR", oamOnAir, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE PFL IF ON AIR", oamOnAir, oamPFL},
        TCartwallModeCase{"CARTWALL MODE OFF AIR IF PFL", oamPFL, oamOffAir},
        TCartwallModeCase{"CARTWALL MODE OFF AIR IF ON AIR", oamOnAir, oamOffAir},
        TCartwallModeCase{"CARTWALL MODE TOGGLE ON AIR/OFF AIR", oamOnAir, oamOffAir},
        TCartwallModeCase{"CARTWALL MODE TOGGLE ON AIR/OFF AIR", oamOffAir, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE TOGGLE ON AIR/OFF AIR", oamPFL, oamPFL},
        TCartwallModeCase{"CARTWALL MODE TOGGLE ON AIR/PFL", oamPFL, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE TOGGLE OFF AIR/PFL", oamOffAir, oamPFL},
        TCartwallModeCase{"CARTWALL MODE TOGGLE OFF AIR/PFL", oamOnAir, oamOnAir},
        // Voice tracking is left only by force.
        TCartwallModeCase{"CARTWALL MODE ON AIR", oamVT, oamVT},
        // Not commands: another case, a doubled blank, a mode it does not know.
        TCartwallModeCase{"cartwall mode pfl", oamOnAir, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE  PFL", oamOnAir, oamOnAir},
        TCartwallModeCase{"CARTWALL MODE VT", oamOnAir, oamOnAir}));

struct TCartwallPageCase {
  const char* Command;
  // Number of pages before the command. From and To are indices counting from 0, while the command
  // counts pages from 1.
  int Pages;
  int From;
  int To;
};

class CartwallPageCommandTest : public CartwallControlTest, public ::testing::WithParamInterface<TCartwallPageCase> {};

TEST_P(CartwallPageCommandTest, ActivatesThePageItNames) {
  const auto& c = GetParam();
  SetPages(c.Pages, c.From);
  Command(c.Command);
  EXPECT_EQ(c.To, fCartwall->GetActivePageIndex()) << c.Command;
}

// NEXT and PREVIOUS wrap around: with 3 pages, index 2 goes on to 0 and 0 goes back to 2. PAGE 3
// activates index 2. Numbers outside 1 to the page count, trailing characters, a missing number
// and one too large for 64 bits leave the active page alone.
INSTANTIATE_TEST_SUITE_P(Cartwall, CartwallPageCommandTest,
                         ::testing::Values(TCartwallPageCase{"CARTWALL NEXT PAGE", 3, 2, 0},
                                           TCartwallPageCase{"CARTWALL NEXT PAGE", 3, 0, 1},
                                           TCartwallPageCase{"CARTWALL NEXT PAGE", 1, 0, 0},
                                           TCartwallPageCase{"CARTWALL PREVIOUS PAGE", 3, 0, 2},
                                           TCartwallPageCase{"CARTWALL PAGE 3", 3, 0, 2},
                                           TCartwallPageCase{"CARTWALL PAGE 0", 3, 1, 1},
                                           TCartwallPageCase{"CARTWALL PAGE 4", 3, 1, 1},
                                           TCartwallPageCase{"CARTWALL PAGE 2x", 3, 0, 0},
                                           TCartwallPageCase{"CARTWALL PAGE 99999999999999999999", 3, 0, 0},
                                           TCartwallPageCase{"CARTWALL PAGE", 3, 0, 0}));

TEST_F(CartwallControlTest, CommandsArriveThroughTheRemoteController) {
  auto cart = AddCart(400, 5.0, {0, 0});
  auto controller = Instance().RequireService<ICommandRouter>();
  controller->ExecuteCommand("CARTWALL 1 VOLUME 50%");
  controller->ExecuteCommand("CARTWALL MODE PFL");
  controller->ExecuteCommand("CARTWALL PAGE 1");
  Settle();
  EXPECT_EQ(oamPFL, fCartwall->GetOnAirMode());
  EXPECT_NEAR(-6.02, Player(cart)->GetVolume(), 0.01);
  // Every one of them is a command the vocabulary knows.
  EXPECT_TRUE(LogLines(lcWarning).empty()) << LogLines(lcWarning).front();
}

TEST_F(CartwallControlTest, LockOnAirKeepsOnAirWhileAnyPagePlays) {
  fCartwall->SetOptions(fCartwall->GetOptions() | TCartwallOptions{coLockOnAir});
  auto cart = AddCart(400, 5.0, {0, 0});
  Player(cart)->Play();
  fCartwall->AddPage(true);  // the playing cart is on a page that is not active
  Settle();
  Command("CARTWALL MODE OFF AIR");
  EXPECT_EQ(oamOnAir, fCartwall->GetOnAirMode());
  Command("CARTWALL STOP ALL");
  Command("CARTWALL MODE OFF AIR");
  EXPECT_EQ(oamOffAir, fCartwall->GetOnAirMode());
}

TEST_F(CartwallControlTest, SlotCommandsReachTheirSlots) {
  auto a = AddCart(400, 5.0, {0, 0});
  auto b = AddCart(500, 5.0, {1, 0});
  auto c = AddCart(600, 5.0, {2, 0});
  ASSERT_EQ(3, c->GetIndex());
  Command("CARTWALL 2 START");
  EXPECT_EQ(psPlaying, Player(b)->GetState());
  EXPECT_EQ(psStopped, Player(a)->GetState());
  Command("CARTWALL 2 VOLUME 50%");
  EXPECT_NEAR(-6.02, Player(b)->GetVolume(), 0.01);
  Command("CARTWALL ALL STOP");
  EXPECT_EQ(psStopped, Player(b)->GetState());
  Command("CARTWALL 1 SELECT");
  Command("CARTWALL 3 SELECT/DESELECT");
  EXPECT_TRUE(a->GetSelected());
  EXPECT_TRUE(c->GetSelected());
  Command("CARTWALL SELECTED START");
  EXPECT_EQ(psPlaying, Player(a)->GetState());
  EXPECT_EQ(psStopped, Player(b)->GetState());
  Command("CARTWALL ALL STOP");
  // Closing removes the carts from the page, which leaves b at list position 0 although its cart
  // number was 2.
  Command("CARTWALL SELECTED CLOSE");
  ASSERT_EQ(1, Page()->GetItems()->GetCount());
  EXPECT_EQ(b, Page()->GetItems()->GetItem(0));
  Command("CARTWALL 7 START");  // no such slot
  Command("CARTWALL ALL CLOSE");
  EXPECT_EQ(0, Page()->GetItems()->GetCount());
}

TEST_F(CartwallControlTest, ColumnCommandsStartSelectedCartsButStopAll) {
  // 3 x 2, left to right: column 2 holds numbers 2 and 5.
  auto top = AddCart(400, 5.0, {1, 0});
  // Row 1, column 1 counted from 0: 1 * 3 + 1 + 1 = number 5, the cart selected below.
  auto bottom = AddCart(500, 5.0, {1, 1});
  auto other = AddCart(600, 5.0, {0, 0});
  Command("CARTWALL 5 SELECT");
  Command("CARTWALL COLUMN 2 START");
  EXPECT_EQ(psStopped, Player(top)->GetState());
  EXPECT_EQ(psPlaying, Player(bottom)->GetState());
  // The column start passed over the unselected top cart, so it is started directly; the column
  // stop then has two carts to stop and one to spare.
  Player(top)->Play();
  Player(other)->Play();
  Command("CARTWALL COLUMN 2 STOP");
  EXPECT_EQ(psStopped, Player(top)->GetState());
  EXPECT_EQ(psStopped, Player(bottom)->GetState());
  EXPECT_EQ(psPlaying, Player(other)->GetState());
}

TEST_F(CartwallControlTest, LoadReplacesTheNumberedSlotOnlyUnderPositionalNumbering) {
  auto old = AddCart(400, 1.0, {0, 1});
  ASSERT_EQ(4, old->GetIndex());
  const std::string file = SineFile(700, 1.0);
  Command("CARTWALL 4 LOAD " + file);
  ASSERT_EQ(1, Page()->GetItems()->GetCount());
  auto loaded = std::dynamic_pointer_cast<IAudioCartwallItem>(Page()->GetItems()->GetItem(0));
  EXPECT_NE(old, loaded);
  // The rectangle is left, top, right, bottom with the last two exclusive, so the new cart takes
  // the one cell the old one had.
  EXPECT_EQ((TGridRect{0, 1, 1, 2}), loaded->GetRect());
  EXPECT_EQ(4, loaded->GetIndex());

  // Under occupied numbering a number counts carts instead of cells, so it no longer names a fixed
  // place to load into. LOAD then adds nothing, neither for the existing number 1 nor for 9.
  fCartwall->SetNumbering(cnTopToBottomOccupied);
  Settle();
  Command("CARTWALL 1 LOAD " + file);
  Command("CARTWALL 9 LOAD " + file);
  EXPECT_EQ(1, Page()->GetItems()->GetCount());
}

// "ok" means it will play: a start given while its cart still loads waits
// for the load and plays the file, and a start that finds nothing to play
// tells the caller why, as the router's outcome.
TEST_F(CartwallControlTest, AStartPlaysWhatTheLoadInHandBringsOrSaysWhyNot) {
  auto router = Instance().RequireService<ICommandRouter>();
  const std::string file = SineFile(700, 1.0);
  Settle();
  fAir->Take();
  // Given at once, one after the other, as a remote sends them.
  TCommandResult load = router->ExecuteCommand("CARTWALL 1 LOAD " + file);
  // Sent without a Settle in between, so the load is still under way and the start has to wait for
  // it.
  TCommandResult start = router->ExecuteCommand("CARTWALL 1 START");
  Settle();
  // A wait of 0 does not wait: after Settle both outcomes have to be there. An empty message means
  // success.
  ASSERT_TRUE(load.WaitHandled(0));
  ASSERT_TRUE(start.WaitHandled(0));
  EXPECT_EQ(load.Message(), "");
  EXPECT_EQ(start.Message(), "");
  Play(500);
  const auto heard = Timeline(fAir->Take(), {700});
  ASSERT_EQ(1u, heard.size());
  EXPECT_LE(heard[0].From, PlayoutFrames(0.05)) << heard[0];
  Command("CARTWALL ALL STOP");

  // Commands that must fail, with the exact text the sender gets. An empty cart, an unknown
  // number, a page that does not exist and a bad argument have different wordings, so a changed
  // message has to be changed here too.
  const struct {
    const char* Text;
    const char* Failure;
  } refused[] = {
      {"CARTWALL 2 START", "Command \"CARTWALL 2 START\" failed: cart 2 is empty"},
      {"CARTWALL 5 START/STOP", "Command \"CARTWALL 5 START/STOP\" failed: cart 5 is empty"},
      // A number beyond the wall names no verb; the nearest served does.
      {"CARTWALL 9 LOAD /x.wav", "Unknown command \"CARTWALL 9 LOAD /x.wav\" (did you mean CARTWALL 1 LOAD /x.wav?)"},
      {"CARTWALL PAGE 4", "Command \"CARTWALL PAGE 4\" failed: There is no cartwall page 4: the cartwall has 1 page"},
      {"CARTWALL 1 VOLUME loud", "Command \"CARTWALL 1 VOLUME loud\" does not fit CARTWALL 1 VOLUME "
                                 "<n>% | +<n>% | -<n>% | <dB> | <a>/<b>[/%|dB[/<low>/<high>]] | CURVE <curve> <value>"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Text);
    TCommandResult result = router->ExecuteCommand(c.Text);
    Settle();
    ASSERT_TRUE(result.WaitHandled(0));
    EXPECT_EQ(result.Message(), c.Failure);
  }
  // A file the cart cannot play: its load fails, and the start after it with it.
  const std::string missing = (fRoot / "missing.wav").string();
  // Two commands in one line, split at the semicolon, share one result; Failures lists them in
  // order. The start fails for the reason its load failed, not because the cart is empty.
  TCommandResult broken = router->ExecuteCommand("CARTWALL 3 LOAD " + missing + ";CARTWALL 3 START");
  Settle();
  ASSERT_TRUE(broken.WaitHandled(0));
  ASSERT_EQ(broken.Failures.size(), 2u) << broken.Message();
  EXPECT_TRUE(broken.Failures[0].starts_with("Command \"CARTWALL 3 LOAD " + missing + "\" failed: cart 3 could not be loaded: "))
      << broken.Failures[0];
  EXPECT_TRUE(broken.Failures[1].starts_with("Command \"CARTWALL 3 START\" failed: cart 3 could not be loaded: "))
      << broken.Failures[1];
  // Nothing at 700 Hz since the last Take: the refused commands and the failed load started no
  // sound.
  Play(300);
  EXPECT_TRUE(Timeline(fAir->Take(), {700}).empty());
}

// ---------------------------------------------------------------- numbering

struct TCartwallNumberingCase {
  TCartwallNumbering Numbering;
  // Cells and Numbers run in parallel: the cart added for a cell must get the number at the same
  // place.
  std::vector<TGridPoint> Cells;
  std::vector<int> Numbers;
};

class CartwallNumberingTest : public CartwallFixture, public ::testing::WithParamInterface<TCartwallNumberingCase> {
 protected:
  // Replaces the fixture's 3 x 2 grid with one 4 wide and 3 high; the expected numbers below
  // depend on it.
  std::string CartwallSettings() override { return "PlayerCountX=4\nPlayerCountY=3\n"; }
};

TEST_P(CartwallNumberingTest, NumbersTheCartsOfThePage) {
  const auto& c = GetParam();
  fCartwall->SetNumbering(c.Numbering);
  for (const TGridPoint& cell : c.Cells) {
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    items->Add(SineItem(400, 1.0));
    // The cart is built by hand and put straight into the page's item list with its rectangle set
    // first, which lets two carts claim the same cell.
    auto cart = CreateInstanceObject<TAudioCartwallItem>(Instance(), items->GetItem(0));
    cart->SetRect({cell.X, cell.Y, cell.X + 1, cell.Y + 1});
    Page()->GetItems()->Add(cart);
  }
  Settle();
  std::vector<int> numbers;
  for (int i = 0; i < Page()->GetItems()->GetCount(); ++i) numbers.push_back(Page()->GetItems()->GetItem(i)->GetIndex());
  EXPECT_EQ(c.Numbers, numbers);
}

// By rows a cell is Y * 4 + X + 1, so {0, 1} is 5; by columns it is X * 3 + Y + 1, so the same
// cell is 2. The occupied kinds take the carts in that same order but skip empty cells: by rows
// {3, 0} comes before {0, 1}, which gives them 1 and 2. cnNone leaves the carts at 0.
INSTANTIATE_TEST_SUITE_P(
    Cartwall, CartwallNumberingTest,
    ::testing::Values(TCartwallNumberingCase{cnNone, {{1, 0}, {0, 1}}, {0, 0}},
                      TCartwallNumberingCase{cnLeftToRight, {{1, 0}, {0, 1}, {3, 2}}, {2, 5, 12}},
                      TCartwallNumberingCase{cnTopToBottom, {{1, 0}, {0, 1}, {3, 2}}, {4, 2, 12}},
                      // Two carts on one cell: the later one has no number.
                      TCartwallNumberingCase{cnLeftToRight, {{2, 1}, {2, 1}}, {7, 0}},
                      TCartwallNumberingCase{cnLeftToRightOccupied, {{0, 1}, {3, 0}}, {2, 1}},
                      TCartwallNumberingCase{cnTopToBottomOccupied, {{0, 1}, {3, 0}, {0, 0}}, {2, 3, 1}}));

struct TCartwallPositionCase {
  TCartwallNumbering Numbering;
  int Index;
  TGridPoint Position;
};

class CartwallPositionTest : public CartwallFixture, public ::testing::WithParamInterface<TCartwallPositionCase> {};

TEST_P(CartwallPositionTest, FollowsTheNumbering) {
  // The fixture's grid is 3 x 2.
  fCartwall->SetNumbering(GetParam().Numbering);
  EXPECT_EQ(GetParam().Position, fCartwall->IndexToPosition(GetParam().Index));
}

// The way back from number to cell on 3 x 2. By rows 5 gives X = (5 - 1) % 3 = 1 and Y = (5 - 1) /
// 3 = 1; by columns X = 4 / 2 = 2 and Y = 4 % 2 = 0. Where a number has no fixed cell, as with
// cnNone, the result is {-1, -1}.
INSTANTIATE_TEST_SUITE_P(Cartwall, CartwallPositionTest,
                         ::testing::Values(TCartwallPositionCase{cnLeftToRight, 5, {1, 1}},
                                           TCartwallPositionCase{cnTopToBottom, 5, {2, 0}},
                                           TCartwallPositionCase{cnLeftToRight, 1, {0, 0}},
                                           TCartwallPositionCase{cnLeftToRightOccupied, 5, {-1, -1}},
                                           TCartwallPositionCase{cnNone, 1, {-1, -1}}));

// ---------------------------------------------------------------- play sequence and triggers

TEST_F(CartwallControlTest, NextStepsThroughTheSequence) {
  auto a = AddCart(400, 5.0, {0, 0});
  auto b = AddCart(500, 5.0, {1, 0});
  auto c = AddCart(600, 5.0, {2, 0});
  IStringsPtr sequence = Instance().GetFactory().CreateStrings();
  for (const auto& cart : {a, b, c}) sequence->Add(cart->GetID());
  sequence->Add("{not on this page}");
  Page()->SetSequence(sequence);
  Settle();
  EXPECT_EQ(a, Page()->GetNextInSequence());
  Command("CARTWALL NEXT");
  EXPECT_EQ(psPlaying, Player(a)->GetState());
  EXPECT_EQ(a, Page()->GetCurrentInSequence());
  EXPECT_EQ(b, Page()->GetNextInSequence());
  Play(100);
  // NEXT starts the following cart and stops the current one in the same step, without a fade.
  Command("CARTWALL NEXT");
  EXPECT_EQ(psStopped, Player(a)->GetState());
  EXPECT_EQ(psPlaying, Player(b)->GetState());
  EXPECT_EQ(c, Page()->GetNextInSequence());
  EXPECT_EQ(b, Page()->GetCurrentItem());
  // A fading cart is no longer current: NEXT starts from the top again.
  Player(b)->FadeOut();
  Settle();
  EXPECT_EQ(nullptr, Page()->GetCurrentInSequence());
  EXPECT_EQ(a, Page()->GetNextInSequence());
}

TEST_F(CartwallControlTest, TriggersFireOnTheirEvent) {
  // The short cart drives the others: b and c last 5.0 s and can stop this early only through its
  // stop trigger.
  auto a = AddCart(400, 0.5, {0, 0});
  auto b = AddCart(500, 5.0, {1, 0});
  auto c = AddCart(600, 5.0, {2, 0});
  AddTrigger(a, tcOnStart, taStartItem, b->GetID());
  AddTrigger(a, tcOnStop, taStopAllOnThisPage, "");
  AddTrigger(b, tcOnStart, taStartItem, c->GetID());  // chains
  // A target ID that no cart has is passed over, and the other start trigger of the same cart
  // still fires.
  AddTrigger(a, tcOnStart, taStopItem, "{nowhere}");
  Settle();
  fAir->Take();
  Player(a)->Play();
  Play(100);
  EXPECT_EQ(psPlaying, Player(b)->GetState());
  EXPECT_EQ(psPlaying, Player(c)->GetState());
  // At its end the cart stops itself, and its stop trigger stops the others.
  Play(700);
  EXPECT_EQ(psStopped, Player(a)->GetState());
  EXPECT_EQ(psStopped, Player(b)->GetState());
  EXPECT_EQ(psStopped, Player(c)->GetState());
  const auto heard = Timeline(fAir->Take(), {400, 500, 600});
  ASSERT_EQ(3u, heard.size());
  for (const auto& segment : heard) EXPECT_LE(segment.To, PlayoutFrames(0.6)) << segment;
}

TEST_F(CartwallControlTest, StartNextTriggerFiresAtTheMarker) {
  auto a = AddCart(400, 1.0, {0, 0});
  auto b = AddCart(500, 1.0, {1, 0});
  a->GetPlaylistItem()->SetCuePosition(ptStartNext, 0.4);
  AddTrigger(a, tcOnStartNext, taStartItem, b->GetID());
  Settle();
  fAir->Take();
  Player(a)->Play();
  Play(300);
  EXPECT_EQ(psStopped, Player(b)->GetState());
  Play(400);
  EXPECT_EQ(psPlaying, Player(b)->GetState());
  const auto heard = Timeline(fAir->Take(), {500});
  ASSERT_EQ(1u, heard.size());
  // Checks where the second tone begins in the recording, which is stricter than the player states
  // above: within two tone blocks of the marker.
  EXPECT_NEAR(PlayoutFrames(0.4), heard[0].From, kToneBlock * 2);
}

// A cart whose end starts the next plays edge to edge with it: the two are
// never heard at once (together two -6 dB tones would pass -6 dB).
TEST_F(CartwallControlTest, ACartStartedByAnothersEndFollowsItWithoutOverlap) {
  auto a = AddCart(400, 0.5, {0, 0});
  auto b = AddCart(500, 0.5, {1, 0});
  AddTrigger(a, tcOnStop, taStartItem, b->GetID());
  Settle();
  fAir->Take();
  Player(a)->Play();
  Play(1300);
  EXPECT_EQ(psStopped, Player(b)->GetState());
  // Kept in a variable because Take empties the recording and both the timeline and the peak need
  // it.
  const auto recording = fAir->Take();
  const auto heard = Timeline(recording, {400, 500});
  ASSERT_EQ(2u, heard.size());
  EXPECT_EQ(400, heard[0].Frequency);
  EXPECT_EQ(500, heard[1].Frequency);
  EXPECT_LE(heard[0].To, heard[1].From) << heard[0] << " overlaps " << heard[1];
  // The peak covers the whole recording; its size is halved because it counts two samples per
  // frame. One tone at -6 dB peaks near 0.5, and an overlap would go above that.
  EXPECT_LE(PeakOf(recording, 0, static_cast<int64_t>(recording.size() / 2)), 0.5f + 1e-3f);
  // Edge to edge: the second starts within one block of the first's end.
  EXPECT_LE(heard[1].From - heard[0].To, kToneBlock) << heard[0] << " then " << heard[1];
}

// ---------------------------------------------------------------- published states

TEST_F(CartwallControlTest, PublishesTheStateOfEveryPositionOfTheActivePage) {
  TMessageRecorder recorder(Instance(), fCartwall);
  auto cart = AddCart(400, 5.0, {1, 1});  // number 5
  cart->SetSelected(true);
  Player(cart)->Play();
  Settle();
  TCartwallPlayerStateInfoArray states;
  fCartwall->GetActivePagePlayerStates(states);
  ASSERT_EQ(7u, states.size());
  EXPECT_EQ(psEmpty, states[0].State);
  EXPECT_EQ(psEmpty, states[1].State);
  EXPECT_EQ(psPlaying, states[5].State);
  EXPECT_EQ("400 Hz", states[5].Title);
  EXPECT_TRUE(states[5].Selected);
  bool sawPlaying = false;
  for (const auto& entry : recorder.Of(MSG_CARTWALLCONTROL_PLAYERSTATECHANGE)) {
    // Data[0] is the cart number and Data[2] the state. Messages for other numbers would mean that
    // unaffected cells are reported too.
    EXPECT_EQ(5, entry.Data[0].AsInteger());
    if (entry.Data[2].AsInteger() == psPlaying) sawPlaying = true;
  }
  EXPECT_TRUE(sawPlaying);
  TParameterValue state;
  ASSERT_TRUE(Instance().GetService<ILogicEngine>()->TryGetParameterValue("Cartwall/Players/Player 5/State", state));
  EXPECT_EQ("Playing", state.StringValue);

  // Another page: every position reports that page's state.
  fCartwall->AddPage(true);
  Settle();
  // The cart plays on, but on a page that is no longer active, so number 5 now reads as empty.
  fCartwall->GetActivePagePlayerStates(states);
  EXPECT_EQ(psEmpty, states[5].State);
  EXPECT_FALSE(recorder.Of(MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE).empty());
  fCartwall->StopAllPlayers();
  Settle();
}

// ---------------------------------------------------------------- page list files

TEST_F(CartwallControlTest, PageListKeepsSavedPagesAndSurvivesAMissingOne) {
  AddCart(400, 1.0, {0, 0});
  Page()->SaveToFile((fRoot / "one.scp").string());
  fCartwall->AddPage(true);  // never saved
  fCartwall->AddPage(true)->SaveToFile((fRoot / "three.scp").string());
  const auto list = fRoot / "default.scpx";
  fCartwall->SavePageListToFile(list.string());
  auto pages = CreateXMLDocFromFile(list.string())->GetDocumentElement()->SelectNodes("CartwallPage");
  // Three pages exist, but the one never saved has no file to point to and is left out of the
  // list.
  ASSERT_EQ(2, pages->GetCount());

  std::filesystem::remove(fRoot / "one.scp");
  fCartwall->LoadPageListFromFile(list.string());
  Settle();
  ASSERT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(0, fCartwall->GetActivePageIndex());
  // The missing file still gets its page, an empty one, so the page after it keeps its index.
  EXPECT_EQ(0, fCartwall->GetPages()->GetItem(0)->GetItems()->GetCount());
  EXPECT_EQ((fRoot / "three.scp").string(), fCartwall->GetPages()->GetItem(1)->GetFilename());
}

TEST_F(CartwallControlTest, APageWithAPlayingCartCannotBeDeleted) {
  auto cart = AddCart(400, 5.0, {0, 0});
  Player(cart)->Play();
  fCartwall->AddPage(false);
  // Refused without an exception while a cart on page 0 plays; an invalid index below throws
  // instead.
  fCartwall->DeletePage(0);
  EXPECT_EQ(2, fCartwall->GetPages()->GetCount());
  EXPECT_THROW(fCartwall->SetActivePageIndex(2), EListError);
  EXPECT_THROW(fCartwall->MovePage(0, 5), EListError);
  fCartwall->MovePage(0, 1);
  // The active index follows the page that moved, from 0 to 1.
  EXPECT_EQ(1, fCartwall->GetActivePageIndex());
  fCartwall->StopAllPlayers();
  // With its cart stopped the page can go; it was the active one, so the remaining page becomes
  // active at index 0.
  fCartwall->DeletePage(1);
  EXPECT_EQ(1, fCartwall->GetPages()->GetCount());
  EXPECT_EQ(0, fCartwall->GetActivePageIndex());
}

}  // namespace
}  // namespace skarvel::test
