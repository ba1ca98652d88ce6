// What a cart face and the page view work out from state alone: the time
// strip, the colour category, the placement of slots on the panel, the cell
// a moved face lands on, the numbers of free cells, the tab captions and the
// matching that lets unchanged carts keep their faces.
#include <gtest/gtest.h>

#include "GUI/CountdownCases.h"
#include "modules/Cartwall/GUI/CartwallForm.h"

namespace skarvel {

TEST(CartFaceText, TheTimeStripNamesTheStateOrCountsDown) {
  struct TCase {
    const char* Name;
    TCartFaceState State;
    std::string Expected;
  };
  // Cueable is set here because a face that is not cueable gets an empty strip, which would hide
  // the text each case is after.
  auto state = [](TPlayerState iState, TTimeValue iPosition, TTimeValue iEnd) {
    TCartFaceState s;
    s.State = iState;
    s.Cueable = true;
    s.Position = iPosition;
    s.DisplayEnd = iEnd;
    return s;
  };
  // The copies are taken before any flag is set, so next and all start without Looping, and
  // rampLoop starts equal to ramp. Setting loop.Looping ahead of these copies would put LOOP into
  // the "next" case as well.
  TCartFaceState loop = state(psPlaying, 10, 75), next = loop, all = loop, uncued = state(psLoaded, 0, 20),
                 past = state(psPlaying, 21, 20), ramp = state(psPlaying, 10, 75), rampLoop = ramp;
  // A ramp text takes the place of the countdown: with 75 - 10 = 65 seconds left the strip reads
  // "R 12", not "1:05". The LOOP word still goes in front of it.
  ramp.Ramp = rampLoop.Ramp = "12";
  ramp.RampPrefix = rampLoop.RampPrefix = "R ";
  rampLoop.Looping = true;
  loop.Looping = true;
  next.Next = true;
  // With all three flags set, the words must come in the fixed order TRIGGER, NEXT, LOOP, whatever
  // order the flags were set in.
  all.Looping = all.Next = all.Triggers = true;
  uncued.Cueable = false;
  // The time shown is DisplayEnd - Position, held at zero: 21 of 20 gives 0:00. 83.4 seconds
  // become 1:23. 3725 = 3600 + 2 * 60 + 5 becomes 1:02:05, so hours appear only when there are
  // some, and the minutes are padded to two digits only behind them.
  const TCase cases[] = {
      {"loading", state(psLoading, 0, 20), "LOADING"},
      {"error", state(psError, 0, 20), "ERROR"},
      {"fading", state(psFading, 3, 20), "FADE"},
      {"loaded shows the whole", state(psLoaded, 0, 83.4), "1:23"},
      {"playing counts down", state(psPlaying, 10, 75), "1:05"},
      {"an hour and more", state(psPlaying, 0, 3725), "1:02:05"},
      {"past the end stays at zero", past, "0:00"},
      {"loop", loop, "LOOP 1:05"},
      {"next", next, "NEXT 1:05"},
      {"trigger next loop", all, "TRIGGER NEXT LOOP 1:05"},
      {"not cueable", uncued, ""},
      {"ramp in place of the time", ramp, "R 12"},
      {"looping ramp", rampLoop, "LOOP R 12"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, CartFaceTimeText(c.State, "hh:n!n:ss")) << c.Name;
}

// The face counts down as the player panel and the playlist row do: whole
// seconds to the nearest one; a format with tenths shows them.
TEST(CartFaceText, TheTimeLeftIsRoundedAsEveryCountdown) {
  TCartFaceState state;
  state.State = psPlaying;
  state.Cueable = true;
  state.DisplayEnd = 100;
  for (const test::TCountdownCase& c : test::kCountdownCases) {
    // The position is worked back from the wanted remainder, so the face's own subtraction from
    // 100 yields c.Left again.
    state.Position = state.DisplayEnd - c.Left;
    EXPECT_EQ(CartFaceTimeText(state, "hh:n!n:ss"), c.Short) << c.Left << " s left";
  }
  state.Position = 100 - 67.43;
  EXPECT_EQ(CartFaceTimeText(state, "hh:n!n:ss.u"), "1:07.4");
}

TEST(CartFaceColour, TheCategoryFollowsModeStateSelectionAndTheWarningPhase) {
  struct TCase {
    const char* Name;
    TPlayerState State;
    bool Selected;
    bool AfterWarning;
    TTimeValue Position;
    TCartwallOnAirMode Mode;
    bool AutoOnAir;
    bool Flash;
    TCartwallPlayerStateCategory Expected;
  };
  // In the warning phase the colour alternates by half seconds of the position: 8.2 lies in half
  // second 16, even, and flashes; 8.7 lies in half second 17, odd, and shows the plain active
  // colour. Playing wins over selected, and off air disables even a playing cart unless auto on
  // air is set.
  const TCase cases[] = {
      {"idle", psLoaded, false, false, 0, oamOnAir, false, true, cpscInactivePlayer},
      {"selected idle", psStopped, true, false, 0, oamOnAir, false, true, cpscSelectedPlayer},
      {"playing", psPlaying, true, false, 1, oamOnAir, false, true, cpscActivePlayer},
      {"fading", psFading, false, false, 1, oamPFL, false, true, cpscActivePlayer},
      {"warning, even half second", psPlaying, false, true, 8.2, oamOnAir, false, true, cpscFlashEOF},
      {"warning, odd half second", psPlaying, false, true, 8.7, oamOnAir, false, true, cpscActivePlayer},
      {"warning without flashing", psPlaying, false, true, 8.2, oamOnAir, false, false, cpscActivePlayer},
      {"off air", psPlaying, false, false, 1, oamOffAir, false, true, cpscDisabledPlayer},
      {"off air with auto on air", psLoaded, false, false, 0, oamOffAir, true, true, cpscInactivePlayer},
  };
  for (const TCase& c : cases) {
    TCartFaceState state;
    state.State = c.State;
    state.Selected = c.Selected;
    state.AfterEOFWarning = c.AfterWarning;
    state.Position = c.Position;
    TCartwallOptions options;
    if (c.AutoOnAir) options.Include(coAutoOnAir);
    if (c.Flash) options.Include(coFlashEOFWarning);
    EXPECT_EQ(c.Expected, CartFaceCategory(state, c.Mode, options)) << c.Name;
  }
  // Auto on air turns only the off-air mode into on air for the colours; PFL keeps its own.
  TCartwallOptions autoOn;
  autoOn.Include(coAutoOnAir);
  EXPECT_EQ(oamOnAir, CartFaceColorMode(oamOffAir, autoOn));
  EXPECT_EQ(oamOffAir, CartFaceColorMode(oamOffAir, {}));
  EXPECT_EQ(oamPFL, CartFaceColorMode(oamPFL, autoOn));
}

TEST(CartwallPageGeometry, SlotsArePlacedOnTheirCellsWithThePadding) {
  struct TCase {
    // The slot's right and bottom are the last cells it covers, so {1, 0, 1, 0} is a single cell,
    // while the expected pixel rectangle holds a width and a height.
    TGridRect Slot;
    int GridWidth, GridHeight, PanelWidth, PanelHeight, Padding;
    TPixelRect Expected;
  };
  // The padding comes off every side: column 1 of 100 pixels starts at 100 + 4 and is 100 - 2 * 4
  // = 92 wide. In the 301 pixel panel column 2 starts at 2 * 301 / 3 = 200.67, expected as 201;
  // cutting off the fraction would give 200.
  const TCase cases[] = {
      {{1, 0, 1, 0}, 4, 2, 400, 200, 4, {104, 4, 92, 92}},
      {{0, 0, 1, 1}, 4, 2, 400, 200, 4, {4, 4, 192, 192}},
      {{2, 1, 2, 1}, 3, 2, 301, 101, 0, {201, 50, 100, 50}},
      {{0, 0, 0, 0}, 6, 6, 600, 300, 2, {2, 2, 96, 46}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, CartSlotPlacement(c.Slot, c.GridWidth, c.GridHeight, c.PanelWidth, c.PanelHeight, c.Padding))
        << c.Slot.Left << "," << c.Slot.Top;
}

TEST(CartwallPageGeometry, AMovedFaceLandsOnTheNearestCellInsideTheGrid) {
  struct TCase {
    int Left, Top, SlotWidth, SlotHeight;
    TGridPoint Expected;
  };
  // 4 x 2 grid on 400 x 200 with padding 4.
  const TCase cases[] = {
      {104, 4, 1, 1, {1, 0}}, {150, 60, 1, 1, {1, 1}},  {5000, 0, 1, 1, {3, 0}},
      {5000, 0, 2, 1, {2, 0}}, {-300, -300, 1, 1, {0, 0}}, {0, 5000, 1, 2, {0, 0}},
  };
  // The padding is taken off before rounding: (150 - 4) / 100 = 1.46 gives column 1 and (60 - 4) /
  // 100 = 0.56 gives row 1. The limit depends on the slot's size: at 5000 a slot one cell wide
  // stops at column 3, one two cells wide at 4 - 2 = 2, so that it stays whole.
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, CartSlotCellAt(c.Left, c.Top, c.SlotWidth, c.SlotHeight, 4, 2, 400, 200, 4))
        << c.Left << "," << c.Top;
}

TEST(CartwallPageGeometry, DraggedHandlesGiveTheSlotsNewCells) {
  struct TCase {
    const char* Name;
    int Handle;
    TPixelRect Face;
    int SlotWidth, SlotHeight;
    TGridRect Expected;
  };
  // 4 x 2 grid on 400 x 200 with padding 4: a cell is 100 x 100.
  const TCase cases[] = {
      {"move beyond the right edge", 8, {5000, 0, 92, 92}, 1, 1, {3, 0, 3, 0}},
      {"move a wide slot right", 8, {5000, 104, 192, 92}, 2, 1, {2, 1, 3, 1}},
      {"right edge left of the left edge", 3, {104, 4, -54, 92}, 1, 1, {1, 0, 1, 0}},
      {"bottom right corner out", 4, {4, 4, 292, 192}, 1, 1, {0, 0, 2, 1}},
      {"bottom right corner past the grid", 4, {204, 104, 900, 900}, 1, 1, {2, 1, 3, 1}},
      {"top left corner beyond the grid", 0, {-300, -300, 492, 492}, 1, 1, {0, 0, 3, 1}},
      {"left edge to the next cell", 7, {154, 4, 42, 92}, 1, 1, {2, 0, 2, 0}},
  };
  // A move (handle 8) keeps the slot's size, while the other handles take the new size from the
  // face. Dragged out to a width of 292, the slot spans (292 + 2 * 4) / 100 = 3 columns, 0 to 2. A
  // face turned inside out, width -54, still leaves one cell.
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, CartSlotCellsAfterDrag(c.Handle, c.Face, c.SlotWidth, c.SlotHeight, 4, 2, 400, 200, 4))
        << c.Name;
}

TEST(CartwallPageGeometry, ThePressedHandleFollowsTheFacesCornersAndEdges) {
  struct TCase {
    int X, Y, Expected;
  };
  // Handles run clockwise from the top left corner, 0 to 7, with even numbers on corners and odd
  // ones on edges; 8 is the inside, which moves the face. Three pixels from the edge still grips
  // it, six no longer does.
  const TCase cases[] = {{1, 1, 0},   {50, 2, 1},   {98, 0, 2},   {97, 40, 3}, {99, 79, 4},
                         {50, 78, 5}, {0, 79, 6},   {3, 40, 7},   {50, 40, 8}, {6, 6, 8}};
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, CartFaceHandleAt(c.X, c.Y, 100, 80)) << c.X << "," << c.Y;
}

TEST(CartwallPageGeometry, FreeCellsAreNumberedOnlyUnderCellNumberings) {
  // 4 x 2: left to right numbers rows, top to bottom numbers columns.
  EXPECT_EQ(2, CartCellNumber(cnLeftToRight, 1, 0, 4, 2));
  // Numbers start at 1: one full row of 4 lies before this cell, so 1 * 4 + 0 + 1 = 5.
  EXPECT_EQ(5, CartCellNumber(cnLeftToRight, 0, 1, 4, 2));
  EXPECT_EQ(1, CartCellNumber(cnTopToBottom, 0, 0, 4, 2));
  EXPECT_EQ(2, CartCellNumber(cnTopToBottom, 0, 1, 4, 2));
  // One full column of 2 lies before this cell, so 1 * 2 + 0 + 1 = 3.
  EXPECT_EQ(3, CartCellNumber(cnTopToBottom, 1, 0, 4, 2));
  // Zero stands for no number; the occupied numberings give a free cell none.
  for (TCartwallNumbering none : {cnNone, cnLeftToRightOccupied, cnTopToBottomOccupied})
    EXPECT_EQ(0, CartCellNumber(none, 1, 1, 4, 2));
}

TEST(CartwallPageGeometry, TheCommonSubsequenceKeepsTheOrderOfWhatStayed) {
  // Only the addresses serve as identities; the values are never read, so they need no
  // initialising.
  int a, b, c, d, e;
  using TList = std::vector<const void*>;
  using TPairs = std::vector<std::pair<size_t, size_t>>;
  // Each pair holds an index into the first list and one into the second. The extra parentheses
  // keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ((TPairs{{0, 0}, {1, 1}, {3, 2}}), CommonSubsequence(TList{&a, &b, &c, &d}, TList{&a, &b, &d}));
  EXPECT_EQ((TPairs{{0, 1}, {1, 2}}), CommonSubsequence(TList{&a, &b}, TList{&e, &a, &b}));
  // Keeping c as well would cross the pairs of a and b, so the longest match in order is a and b.
  EXPECT_EQ(2u, CommonSubsequence(TList{&a, &b, &c}, TList{&c, &a, &b}).size());
  EXPECT_TRUE(CommonSubsequence(TList{}, TList{&a}).empty());
}

TEST(CartwallTabs, CaptionsNameThePageAndMarkChanges) {
  struct TCase {
    const char* Caption;
    const char* Filename;
    bool Modified;
    const char* Expected;
  };
  // A caption wins over the file name, which is otherwise shown without folder and extension. The
  // star marks a changed page only when it has one of the two; an untitled page never gets it.
  const TCase cases[] = {
      {"", "", false, "(Untitled)"},         {"", "", true, "(Untitled)"},
      {"", "/srv/carts/jingles.scp", true, "*jingles"}, {"", "/srv/carts/jingles.scp", false, "jingles"},
      {"Morning", "/srv/carts/jingles.scp", true, "*Morning"}, {"Morning", "", false, "Morning"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, CartwallTabCaption(c.Caption, c.Filename, c.Modified));
}

}  // namespace skarvel
