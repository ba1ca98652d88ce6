// The playlist view follows the playout it shows: items added, moved, removed
// and their states reach the rows without a model reset; files dropped on the
// view become items of the playlist.
#include <QAbstractItemModel>
#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QDropEvent>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>

#include <fstream>

#include "GUI/Config/ConfigRunMode.h"
#include "Instance/core/BaseInstanceForm.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "CountdownCases.h"
#include "GUITestSupport.h"
#include "Classes/lists/StringsAdapter.h"
#include "Instance/services/CommandInterfaces.h"
#include "PlaybackTestSupport.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/engine/PlaybackContentSnapshot.h"
#include "support/AlbumArtDoubles.h"

namespace skarvel::test {
namespace {

// Counts what the model tells its views while it lives.
struct TRowSignals {
  // Each counter counts signals, not rows: three rows inserted as one range raise Inserted by one.
  // The expected numbers in the tests are to be read that way.
  int Inserted = 0, Removed = 0, Moved = 0, Resets = 0;
  // The lambdas capture this, so the connections hang on Context: when the struct goes, its
  // destruction cuts them, while the model may live on. Without it a later change of the model
  // would write into a dead counter. A QObject member also makes the struct uncopyable, which
  // keeps the captured address valid.
  QObject Context;
  explicit TRowSignals(QAbstractItemModel& iModel) {
    QObject::connect(&iModel, &QAbstractItemModel::rowsInserted, &Context, [this] { ++Inserted; });
    QObject::connect(&iModel, &QAbstractItemModel::rowsRemoved, &Context, [this] { ++Removed; });
    QObject::connect(&iModel, &QAbstractItemModel::rowsMoved, &Context, [this] { ++Moved; });
    QObject::connect(&iModel, &QAbstractItemModel::modelReset, &Context, [this] { ++Resets; });
  }
};

// Base of the view and window tests. A test changes the playback control, lets Settle carry the
// messages through to the GUI, and then compares the rows of the view with the playlist itself.
// RowTitles and PlaylistTitles give both sides in the same form, so equal strings mean that the
// view has caught up.
class PlaylistViewTest : public PlaybackLogicTest {
protected:
  // A member rather than a call in SetUp: members are constructed before SetUp runs and destroyed
  // after TearDown, so the two module classes are listed for the whole life of the test's
  // instance. The colour test finds its ICoreGUIModule through them.
  TModuleClassListScope fGUIModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};

  // The windows go first and the base class after them, the reverse of how they came up, so that
  // no window is left standing on what the base tears down.
  void TearDown() override {
    CloseInstanceWindows();
    PlaybackLogicTest::TearDown();
  }

  // The playout's messages leave their threads, then the GUI queues run.
  void Settle(const std::function<bool()>& iDone = [] { return true; }) {
    // The clock's work runs once before the wait and again with every round of it, because
    // handling a GUI event can queue new work there, whose messages then need another round of
    // events.
    fClock->RunUntilIdle();
    // A failed ASSERT returns from Settle only; the calling test goes on. That is why the tests
    // often repeat the awaited condition as an EXPECT right after the call: it reports the values
    // that were wrong.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    }));
  }
  // Reads the rows through the view's model and ItemAt, so it shows what the view believes, which
  // lags behind the playlist until the messages have been handled.
  std::string RowTitles(TPlaybackTreeView& iView) {
    std::string titles;
    for (int i = 0; i < iView.Model().rowCount(); ++i)
      titles += std::string(i ? " " : "") + iView.ItemAt(i)->GetTitle();
    return titles;
  }
  // Reads the fixture's fControl directly, with no view in between. It can be checked at once
  // after a change, while RowTitles needs a Settle first.
  std::string PlaylistTitles() {
    std::string titles;
    for (int i = 0; i < fControl->GetCount(); ++i) titles += std::string(i ? " " : "") + fControl->GetItem(i)->GetTitle();
    return titles;
  }
};

// The titles alone could not tell a row-wise update from a reset, since both end in the same rows.
// So the model's signals are counted for each change, and one change has to give exactly one
// signal of its kind.
TEST_F(PlaylistViewTest, EveryChangeOfThePlaylistReachesTheRowsWithoutAReset) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C", "D", "E"}) control->Add(Song(title));
  fClock->RunUntilIdle();
  TPlaybackTreeView view(Instance(), control);
  EXPECT_EQ(RowTitles(view), "A B C D E");
  // The cases build on each other and cannot be reordered: each starts from the rows the one
  // before left. Move(0, 3) gives the index after the item was taken out: "A B X C D E F" without
  // A is "B X C D E F", and A put at 3 gives "B X C A D E F". Delete(1) then takes the X.
  const struct {
    const char* Name;
    std::function<void()> Change;
    std::string Rows;
    int Inserted, Removed, Moved;
  } cases[] = {
      {"append", [&] { control->Add(Song("F")); }, "A B C D E F", 1, 0, 0},
      {"insert in the middle", [&] { control->Insert(2, Song("X")); }, "A B X C D E F", 1, 0, 0},
      {"move one item down", [&] { control->Move(0, 3); }, "B X C A D E F", 0, 0, 1},
      {"remove one", [&] { control->Delete(1); }, "B C A D E F", 0, 1, 0},
      {"remove the last", [&] { control->Delete(control->GetCount() - 1); }, "B C A D E", 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Made anew for each case, so the counts start at zero, and made before the change, so that no
    // signal is lost.
    TRowSignals rowSignals(view.Model());
    c.Change();
    Settle([&] { return RowTitles(view) == PlaylistTitles(); });
    EXPECT_EQ(RowTitles(view), c.Rows);
    EXPECT_EQ(rowSignals.Resets, 0);
    EXPECT_EQ(rowSignals.Inserted, c.Inserted);
    EXPECT_EQ(rowSignals.Removed, c.Removed);
    EXPECT_EQ(rowSignals.Moved, c.Moved);
  }
}

// One colour setting has to reach two kinds of view: the playback tree keeps it in the skin of its
// row state, the text list answers it through the model's background role. Both are read, so a
// message that reaches just one of them fails the test.
TEST_F(PlaylistViewTest, NewItemTypeColoursOfTheConfigurationReachTheRowsOfBothViews) {
  auto control = NewControl();
  control->Add(Song("A"));
  fClock->RunUntilIdle();
  TPlaybackTreeView view(Instance(), control);
  view.SetOptions(view.Options().Include(plgoItemColorsRow).Include(plgoFixedItemColors));
  TTextPlaylistTreeView list(Instance(), control);
  auto module = std::dynamic_pointer_cast<ICoreGUIModule>(Instance().GetModules()->Find(ICoreGUIModule::IID, true));
  ASSERT_TRUE(module);
  auto listBackground = [&] { return list.model()->index(0, colTitle).data(Qt::BackgroundRole).value<QColor>(); };
  Settle();
  // The old colour is kept so that the wait below can see the change happen and does not end on
  // the state before it.
  const TColor before = view.RowState(0).Skin.Colors[ctRow];
  // The colours are read and set as a whole table. The copy is changed in one entry and used again
  // for the news colour further down, so it still carries the music colour then.
  TItemTypeColors colors = module->GetItemTypeColors();
  colors[pitMusic] = RGBToColor(0x11, 0x88, 0x44);
  module->SetItemTypeColors(colors);
  Settle([&] { return view.RowState(0).Skin.Colors[ctRow] != before && listBackground() == QColor(0x11, 0x88, 0x44); });
  EXPECT_EQ(view.RowState(0).Skin.Colors[ctRow], RGBToColor(0x11, 0x88, 0x44));
  EXPECT_EQ(listBackground(), QColor(0x11, 0x88, 0x44));
  // Another type's colour leaves the music row as it is.
  colors[pitNews] = RGBToColor(0x99, 0x00, 0x00);
  module->SetItemTypeColors(colors);
  // There is no condition to wait for, as nothing should change in this row; the queues are just
  // run empty before the look at it.
  Settle();
  EXPECT_EQ(view.RowState(0).Skin.Colors[ctRow], RGBToColor(0x11, 0x88, 0x44));
}

TEST_F(PlaylistViewTest, TheRowsShowWhatThePlayersDoWithTheItems) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaybackTreeView view(Instance(), control);
  Settle();
  // Writes the rows as one line for failure messages and for the prefix check: state, then "@" and
  // the player's number if a player holds the item. A first row waiting in player 0 reads
  // "Next@0", and a row in no player shows its state alone.
  auto states = [&] {
    std::string text;
    for (int i = 0; i < view.Model().rowCount(); ++i) {
      const auto& row = view.RowState(i);
      text += std::string(i ? " " : "") + TEnum<TPlayerState>::ToKey(row.State) +
              (row.InPlayer >= 0 ? "@" + std::to_string(row.InPlayer) : "");
    }
    return text;
  };
  // Goes from the row to the player it names and back to that player's item. Comparing this with
  // the playlist's item proves that the number in the row is the right one, without fixing in the
  // test which player gets which item.
  auto holder = [&](int iRow) -> IPlaylistItemPtr {
    const int player = view.RowState(iRow).InPlayer;
    return player >= 0 ? Player(player).GetItem() : nullptr;
  };
  // Assist mode loads the first two items into the two players, A as the next.
  EXPECT_EQ(states().substr(0, 7), "Next@" + std::to_string(view.RowState(0).InPlayer) + " ") << states();
  EXPECT_EQ(holder(0), control->GetItem(0));
  EXPECT_EQ(holder(1), control->GetItem(1));
  EXPECT_EQ(view.RowState(1).State, psLoaded);
  EXPECT_EQ(view.RowState(2).State, psEmpty);
  // A negative number means that no player holds the item; holder and states both rely on this.
  EXPECT_EQ(view.RowState(2).InPlayer, -1);
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle([&] { return view.RowState(0).State == psPlaying; });
  EXPECT_EQ(view.RowState(0).State, psPlaying) << states();
  EXPECT_EQ(holder(0), control->GetItem(0));
  // Taken after the first row is seen playing, so that the repaints of loading and starting are
  // not charged to the change from A to B.
  const int repaintsBefore = view.RowRepaints();
  // The player is looked up through the row, as the test does not presume which of the players A
  // was loaded into.
  Player(view.RowState(0).InPlayer).Finish();
  Refresh();
  Settle([&] { return view.RowState(0).State == psPlayed && view.RowState(1).State == psPlaying; });
  EXPECT_EQ(view.RowState(0).State, psPlayed) << states();
  // A played item has left its player, so the row has to drop the number together with the change
  // of state.
  EXPECT_EQ(view.RowState(0).InPlayer, -1) << states();
  EXPECT_EQ(view.RowState(1).State, psPlaying) << states();
  EXPECT_EQ(holder(1), control->GetItem(1));
  // Only the rows concerned were repainted, a few times each, not the whole list.
  EXPECT_GT(view.RowRepaints(), repaintsBefore);
  EXPECT_LE(view.RowRepaints() - repaintsBefore, 12);
}

TEST_F(PlaylistViewTest, AnItemSkippedByHandIsShownSkipped) {
  auto control = NewControl();
  // Two players load A and B; C waits in no player.
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaybackTreeView view(Instance(), control);
  Settle();
  EXPECT_EQ(view.RowState(2).State, psEmpty);
  // C is chosen because it sits in no player: its row has only the state set on the item to show,
  // and no player's state can cover it.
  control->SetItemState(control->GetItem(2), pisSkipped);
  Settle([&] { return view.RowState(2).State == psSkipped; });
  EXPECT_EQ(view.RowState(2).State, psSkipped);
  // The skin draws skipped rows grey.
  EXPECT_EQ(view.RowState(2).Skin.Fonts[plfcTitle].Color, RGBToColor(0x80, 0x80, 0x80));
  // The counterpart to the check above it: a skin that drew all rows grey would pass the first and
  // fail here.
  EXPECT_NE(view.RowState(0).Skin.Fonts[plfcTitle].Color, RGBToColor(0x80, 0x80, 0x80));
}

// Adds real files on disk and a simulated drag. The import runs on a worker, so a test that drops
// or pastes has to wait for the playlist's count and for the dialog to close before it looks at
// the result.
class PlaylistDropTest : public PlaylistViewTest {
protected:
  // The file exists but holds no audio, so what becomes of it depends on its path alone. The
  // temporary stream is closed at the end of its statement, so the file is complete on return.
  std::string MakeFile(const std::string& iName) {
    const auto path = fRoot / iName;
    std::ofstream(path) << "not really audio";
    return path.string();
  }
  // Finds the dialog by its visible window title. The waits below take its absence as the end of
  // an import, so a changed title would make them stop too early.
  static bool InsertFilesDialogOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->windowTitle() == "Insert Files") return true;
    return false;
  }
  // The mime data lives on this function's stack. sendEvent handles both events before it returns,
  // so the view has to take what it needs from the data during the drop; the worker that reads the
  // files later cannot come back to it.
  void DropAt(TPlaybackTreeView& iView, const QPoint& iPos, const QList<QUrl>& iUrls) {
    QMimeData data;
    data.setUrls(iUrls);
    // As a drag does it: the target is the widget that took the enter.
    QDragEnterEvent enter(iPos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The viewport gets the events, not the view itself: Qt delivers an item view's drags there,
    // and visualRect, from which the tests take their positions, counts in viewport coordinates
    // too.
    QCoreApplication::sendEvent(iView.viewport(), &enter);
    QDropEvent drop(iPos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(iView.viewport(), &drop);
  }
};

// Each case drops at a point and names the index at which the first file has to be found. The
// point decides between before and after the row: with a row 20 pixels high, the cases aim 5
// pixels above or below its middle, well inside one half.
TEST_F(PlaylistDropTest, FilesDroppedOnARowGoIntoThePlaylistThere) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaybackTreeView view(Instance(), control);
  view.resize(600, 400);
  view.show();
  Settle();
  const std::string first = MakeFile("first.mp3"), second = MakeFile("second.mp3");
  // Valid only once the view has a size, is shown and has its rows, hence the order of the lines
  // above.
  const QRect rowB = view.visualRect(view.Model().index(1, 0));
  const struct {
    const char* Name;
    QPoint Pos;
    QList<QUrl> Urls;
    int Index;  // where the first dropped item lands
    int Added;
  } cases[] = {
      {"upper half of B: before B", rowB.center() - QPoint(0, rowB.height() / 4),
       {QUrl::fromLocalFile(QString::fromStdString(first))}, 1, 1},
      {"lower half of B: after B", rowB.center() + QPoint(0, rowB.height() / 4),
       {QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))}, 2, 2},
      {"below the last row: appended", QPoint(10, 390), {QUrl::fromLocalFile(QString::fromStdString(second))}, -1, 1},
      {"remote and missing files are refused",
       rowB.center(),
       {QUrl("http://example.org/a.mp3"), QUrl::fromLocalFile(QString::fromStdString((fRoot / "gone.mp3").string()))},
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Back to A B C before each drop.
    while (control->GetCount() > 3) control->Delete(control->GetCount() - 1);
    // Runs from the end to the front, so that a deletion does not shift the rows still to be
    // looked at.
    for (int i = control->GetCount() - 1; i >= 0; --i)
      if (control->GetItem(i)->GetTitle() != "A" && control->GetItem(i)->GetTitle() != "B" &&
          control->GetItem(i)->GetTitle() != "C")
        control->Delete(i);
    Settle([&] { return view.Model().rowCount() == control->GetCount(); });
    // Read just before the drop, as the expected count and the index of an appended file are both
    // reckoned from it.
    const int before = control->GetCount();
    DropAt(view, c.Pos, c.Urls);
    // The files are read on a worker under "Insert Files".
    EXPECT_TRUE(WaitForWorkerEvents([&] {
      // The clock has to be driven inside the wait, since the worker's result can need it to reach
      // the playlist. Count and dialog are both asked: for the refused files the count is right
      // from the start and says nothing by itself.
      fClock->RunUntilIdle();
      return control->GetCount() == before + c.Added && !InsertFilesDialogOpen();
    }));
    EXPECT_EQ(control->GetCount(), before + c.Added);
    if (c.Added == 0) continue;
    // A case index of -1 stands for appending: the first new item then has the index that was the
    // count before the drop.
    const int index = c.Index < 0 ? before : c.Index;
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(index));
    ASSERT_TRUE(file) << PlaylistTitles();
    EXPECT_EQ(file->GetFilename(), c.Urls.front().toLocalFile().toStdString());
    Settle([&] { return view.Model().rowCount() == control->GetCount(); });
    // Compares the item objects, not titles, so the row has to show the very item the playlist
    // holds.
    EXPECT_EQ(view.ItemAt(index), control->GetItem(index));
  }
}

// A file list pasted is read under "Insert Files" while the presenter works
// on; the files go before the focused row's item, wherever it went meanwhile.
TEST_F(PlaylistDropTest, PastedFilesAreReadUnderInsertFilesAndGoBeforeTheFocusedItem) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaybackTreeView view(Instance(), control);
  view.resize(600, 400);
  view.show();
  Settle();
  const std::string first = MakeFile("first.mp3"), second = MakeFile("second.mp3");
  // Not deleted here: the clipboard takes ownership of the data with setMimeData.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
  QApplication::clipboard()->setMimeData(data);
  view.FocusRow(1);
  view.Paste();
  // The dialog is up until the items come back to the window.
  EXPECT_TRUE(InsertFilesDialogOpen());
  // Meanwhile A goes: B is first now.
  control->Delete(0);
  // Three items less A and plus two files make four. The dialog has to be closed as well, so that
  // no import is still under way when the order is read.
  ASSERT_TRUE(WaitForWorkerEvents([&] {
    fClock->RunUntilIdle();
    return control->GetCount() == 4 && !InsertFilesDialogOpen();
  })) << PlaylistTitles();
  // Files are listed by their path and songs by their title, so that one list can hold both kinds
  // and be compared in one go.
  std::vector<std::string> order;
  for (int i = 0; i < control->GetCount(); ++i) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(i));
    order.push_back(file ? file->GetFilename() : control->GetItem(i)->GetTitle());
  }
  // This order tells an anchor on the item from one on the row number: B was row 1 at the time of
  // the paste but is row 0 now, and files put at index 1 would give B, first, second, C.
  EXPECT_EQ(order, (std::vector<std::string>{first, second, "B", "C"}));
}

// Tests of the whole window: control bar, edit bar, time boxes and the view inside it. They press
// buttons through Click and read captions and states back, and set options through gui.ini where a
// test needs other than the defaults.
class PlaylistWindowTest : public PlaylistViewTest {
protected:
  // Lists the visible buttons in bar order. The index serves both as the button's enum value and
  // as the place in names, so the names have to keep the order of TControlBarButton, and a new
  // button needs its name at the same place.
  std::string Shown(TPlaylistWindow& iWindow) {
    std::string shown;
    const char* names[] = {"AssistAuto", "Assist", "Auto", "Stop", "Play", "Next",
                           "Event", "EndTime", "AutoFloat", "EditBar", "MoveUp", "MoveDown"};
    for (int i = 0; i < CONTROL_BAR_BUTTON_COUNT; ++i)
      if (iWindow.ButtonShown(static_cast<TControlBarButton>(i))) shown += std::string(shown.empty() ? "" : " ") + names[i];
    return shown;
  }
};

TEST_F(PlaylistWindowTest, TheControlBarShowsTheButtonsOfTheModeAndOptions) {
  // An empty Config leaves the defaults. Stop and Play belong to automation, so the first two
  // cases differ in just these; without permission for automation the two mode buttons go too. The
  // last case turns the switches of the section the other way, which swaps Assist and Auto for the
  // one toggle.
  const struct {
    const char* Name;
    std::string Config;  // gui.ini
    bool AllowAutomation;
    bool Automation;
    std::string Shown;
  } cases[] = {
      {"assist", "", true, false, "Assist Auto Next Event EndTime AutoFloat EditBar"},
      {"automation", "", true, true, "Assist Auto Stop Play Next Event EndTime AutoFloat EditBar"},
      {"automation not allowed", "", false, false, "Next Event EndTime AutoFloat EditBar"},
      {"one toggle, no NEXT in assist, no boxes, move buttons, no edit button",
       "[ControlBar0]\nSeparateAutomationButtons=off\nAssistNextButton=off\nShowEvents=off\nShowDuration=off\n"
       "UpDownButtons=on\nShowEditButton=off\n",
       true, false, "AssistAuto AutoFloat MoveUp MoveDown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The order matters: the settings are written, then the instance restarts with them, and only
    // then are control and window made, so they belong to the restarted instance.
    WriteConfig("gui", c.Config);
    RestartWithMain("");
    auto control = NewControl();
    // The options are fetched, changed in one flag and set back as a whole, so the others keep
    // their defaults.
    TPlaybackControlOptions options = control->GetOptions();
    if (c.AllowAutomation) options.Include(plcoAllowAutomation); else options.Exclude(plcoAllowAutomation);
    control->SetOptions(options);
    control->SetAutomation(c.Automation);
    TPlaylistWindow window(Instance(), control);
    EXPECT_EQ(Shown(window), c.Shown);
  }
}

// Walks once through assist, automation, play, stop and back. The mode is checked right after its
// click, while starting and stopping get a Refresh first. Both the control and the look of the
// buttons are checked, since a button could light up without having done anything.
TEST_F(PlaylistWindowTest, TheButtonsDriveThePlaybackControl) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaylistWindow window(Instance(), control);
  Settle();
  window.Click(cbbAuto);
  EXPECT_TRUE(control->GetAutomation());
  EXPECT_TRUE(window.ButtonShown(cbbPlay));
  window.Click(cbbPlay);
  Refresh();
  EXPECT_TRUE(control->GetAutomationPlaying());
  EXPECT_TRUE(window.ButtonActive(cbbPlay));
  EXPECT_FALSE(window.ButtonActive(cbbStop));
  window.Click(cbbStop);
  Refresh();
  EXPECT_FALSE(control->GetAutomationPlaying());
  window.Click(cbbAssist);
  EXPECT_FALSE(control->GetAutomation());
  EXPECT_FALSE(window.ButtonShown(cbbPlay));
  window.Click(cbbAutoFloat);
  EXPECT_TRUE(control->GetOptions().Contains(plcoAutoFloat));
  EXPECT_TRUE(window.ButtonActive(cbbAutoFloat));
}

// The AUTO button is lit for the automation state that the playlist's
// readers are given (the state its content answers report): off in assist,
// on in automation, stopped or playing. Only while automation plays, and
// only with "AutomationFlash", does it go dark: for every other half-second
// of the clock, so that it blinks once a second.
TEST_F(PlaylistWindowTest, TheAutoButtonShowsTheAutomationStateReadersAreGiven) {
  for (const bool flash : {true, false}) {
    SCOPED_TRACE(flash ? "flashing" : "steady");
    WriteConfig("gui", flash ? "" : "[ControlBar0]\nAutomationFlash=off\n");
    RestartWithMain("");
    auto control = NewControl();
    for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
    TPlaylistWindow window(Instance(), control);
    Settle();
    // A cast to a reference: should the control not offer this interface, it throws and the test
    // fails here instead of going on with a null pointer.
    auto& readers = dynamic_cast<IPlaybackContentSnapshotSource&>(*control);
    // Four half-seconds of the button, each checked against what readers are given.
    auto lit = [&](const char* iWhen) {
      // Collects one digit per half-second, so a steady lamp gives "1111" or "0000" and a blinking
      // one alternates. The bar is updated by hand after each step of the clock, so the digits
      // depend on the test clock alone.
      std::string seen;
      for (int i = 0; i < 4; ++i) {
        fClock->Advance(500);
        window.UpdateControlBar();
        const bool automation = readers.GetContentSnapshot()->Automation;
        EXPECT_EQ(automation, control->GetAutomation()) << iWhen;
        if (window.ButtonActive(cbbAuto)) {
          EXPECT_TRUE(automation) << iWhen << ": lit for assist";
        }
        seen += window.ButtonActive(cbbAuto) ? "1" : "0";
      }
      return seen;
    };
    EXPECT_EQ(lit("assist"), "0000");
    control->SetAutomation(true);
    Refresh();
    EXPECT_EQ(lit("automation stopped"), "1111");
    control->AutomationPlay();
    Refresh();
    // Makes sure that something is on air; otherwise the pattern read next would be that of
    // stopped automation.
    ASSERT_EQ(Player(0).GetState(), psPlaying);
    const std::string playing = lit("automation playing");
    // Both phases are right, because where in the second the four readings begin depends on the
    // time the clock has reached by then. Steady light or darkness fails.
    if (flash) EXPECT_TRUE(playing == "1010" || playing == "0101") << playing;
    else EXPECT_EQ(playing, "1111");
    control->AutomationStop();
    Refresh();
    EXPECT_EQ(lit("automation stopped again"), "1111");
  }
}

// The option lets NEXT in assist do an automation step. The test holds apart the step, which has
// to start exactly one item, and the mode, which has to be assist still. The starts of both
// players are added, so it does not matter which one ran.
TEST_F(PlaylistWindowTest, NextInAssistWithTheAutomationOptionStaysInAssist) {
  WriteConfig("gui", "[ControlBar0]\nAssistNextButtonAutomation=on\n");
  RestartWithMain("");
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaylistWindow window(Instance(), control);
  Settle();
  window.Click(cbbNext);
  Refresh();
  EXPECT_FALSE(control->GetAutomation());
  // The step ran: the first item was started.
  EXPECT_EQ(Player(0).Starts + Player(1).Starts, 1) << Loaded();
}

// Follows one item, B, through the bar: bound by selection, edited in every field, changed from
// outside, moved, and let go. The steps share their state, so the later ones rely on B's comment
// and on the order B A C left by the earlier ones.
TEST_F(PlaylistWindowTest, TheEditBarEditsTheOneSelectedItemAndFollowsItsChanges) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaylistWindow window(Instance(), control);
  window.resize(1000, 500);
  window.show();
  Settle();
  TPlaybackTreeView& view = window.View();
  // The selection is cleared first and then built row by row, so the bar also sees the states in
  // between: on the way to two rows it is empty, then one item, then two.
  auto select = [&](std::vector<int> iRows) {
    view.clearSelection();
    for (int row : iRows) view.selectionModel()->select(view.Model().index(row, 0), QItemSelectionModel::Select);
  };
  // Closed, the bar binds nothing, whatever is selected.
  select({1});
  EXPECT_FALSE(window.EditBarVisible());
  EXPECT_EQ(window.EditItem(), nullptr);
  EXPECT_FALSE(window.CommentEdit().isVisible());
  window.Click(cbbEditBar);
  ASSERT_TRUE(window.EditBarVisible());
  EXPECT_TRUE(window.ButtonActive(cbbEditBar));
  EXPECT_TRUE(window.CommentEdit().isVisible());
  EXPECT_TRUE(window.Waveform().isVisible());
  // The waveform strip stands directly under the edit bar.
  EXPECT_EQ(window.Waveform().parentWidget()->geometry().top(), window.CommentEdit().parentWidget()->geometry().bottom() + 1);
  IPlaylistItemPtr b = control->GetItem(1);
  // An ASSERT, since the fields edited below are compared with b and would tell nothing if another
  // item were bound.
  ASSERT_EQ(window.EditItem(), b);
  EXPECT_EQ(window.Waveform().GetItem(), b);
  EXPECT_TRUE(window.CommentEdit().isEnabled());
  EXPECT_TRUE(window.TimingButton().isEnabled());
  // A normal item has no fixed time to edit.
  EXPECT_FALSE(window.FixTimeEdit().isEnabled());
  EXPECT_FALSE(window.HourlyFixTimeButton().isEnabled());
  EXPECT_TRUE(window.EditBarControl(TPlaylistWindow::ebMoveUp)->isEnabled());
  EXPECT_TRUE(window.EditBarControl(TPlaylistWindow::ebMoveDown)->isEnabled());

  // Typed texts go into the item at once.
  window.CommentEdit().setFocus();
  // Keys are sent one by one, and the item is read with no Enter and no change of focus in
  // between.
  QTest::keyClicks(&window.CommentEdit(), "Talk over intro");
  EXPECT_EQ(b->GetComment(), "Talk over intro");
  QTest::keyClicks(&window.EndTypeEdit(), "F");
  EXPECT_EQ(b->GetEndType(), "F");
  // The timing menu: its entries carry the timings, the item's is checked on opening.
  QMenu& menu = window.TimingMenu();
  // The entries are addressed by position from here on, so their number is made sure of first.
  ASSERT_EQ(menu.actions().size(), 6);
  EXPECT_EQ(menu.actions()[1]->text().toStdString(), "Hard fixed time");
  menu.actions()[1]->trigger();
  EXPECT_EQ(b->GetTiming(), timHard);
  EXPECT_TRUE(window.FixTimeEdit().isEnabled());
  EXPECT_TRUE(window.HourlyFixTimeButton().isEnabled());
  // The menu is never opened in the test, so the signal is sent by hand; the check marks are set
  // in answer to it.
  emit menu.aboutToShow();
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  EXPECT_FALSE(menu.actions()[0]->isChecked());
  window.FixTimeEdit().setTime(QTime(14, 30, 0));
  // The fixed time is a date-time in days, so the whole days are cut off and the rest is turned
  // into seconds: 14:30 is 52200 s, or about 0.6042 of a day. Half a second of tolerance covers
  // the rounding of the fraction.
  EXPECT_NEAR((b->GetFixTime() - std::floor(b->GetFixTime())) * 86400.0, 14 * 3600 + 30 * 60, 0.5);
  window.HourlyFixTimeButton().click();
  EXPECT_TRUE(b->GetOptions().Contains(pioHourlyFixTime));
  EXPECT_TRUE(window.HourlyFixTimeButton().isChecked());
  window.HourlyFixTimeButton().click();
  EXPECT_FALSE(b->GetOptions().Contains(pioHourlyFixTime));
  window.DurationEdit().setTime(QTime(0, 3, 25));
  // The time field is read as a length here: 0:03:25 is 3 * 60 + 25 = 205 seconds.
  EXPECT_NEAR(b->GetDuration(), 205, 0.001);

  // A change made elsewhere reaches the bar through the playlist's messages.
  b->SetComment("Changed by a remote");
  Settle([&] { return window.CommentEdit().text() == "Changed by a remote"; });
  b->SetTiming(timNormal);
  Settle([&] { return !window.FixTimeEdit().isEnabled(); });
  EXPECT_FALSE(window.FixTimeEdit().isEnabled());

  // The edit bar's own move buttons move the item.
  static_cast<QToolButton*>(window.EditBarControl(TPlaylistWindow::ebMoveUp))->click();
  Settle([&] { return PlaylistTitles() == "B A C"; });
  EXPECT_EQ(PlaylistTitles(), "B A C");
  // The bar stays with the item, not with row 1, where A is now.
  EXPECT_EQ(window.EditItem(), b);
  // B stands first, so there is nowhere further up to go; this state has to follow the move
  // without a new selection.
  EXPECT_FALSE(window.EditBarControl(TPlaylistWindow::ebMoveUp)->isEnabled());

  // Two selected: nothing is bound, every control is disabled and cleared.
  select({0, 1});
  EXPECT_EQ(window.EditItem(), nullptr);
  EXPECT_EQ(window.Waveform().GetItem(), nullptr);
  EXPECT_FALSE(window.CommentEdit().isEnabled());
  EXPECT_TRUE(window.CommentEdit().text().isEmpty());
  // Cleared fields matter as much as disabled ones: a time left standing would look like that of
  // the selected rows.
  EXPECT_EQ(window.FixTimeEdit().time(), QTime(0, 0));
  // Typing into a disabled bar changes no item.
  window.CommentEdit().setText("nobody");
  EXPECT_EQ(b->GetComment(), "Changed by a remote");
  // Closed again: the strip goes with the bar and nothing stays bound.
  select({2});
  EXPECT_EQ(window.EditItem(), control->GetItem(2));
  window.Click(cbbEditBar);
  EXPECT_FALSE(window.EditBarVisible());
  EXPECT_FALSE(window.ButtonActive(cbbEditBar));
  EXPECT_FALSE(window.Waveform().isVisible());
  // Row 2 is still selected, so it is the closed bar alone that lets the item go.
  EXPECT_EQ(window.EditItem(), nullptr);
}

TEST_F(PlaylistWindowTest, TheMoveButtonsMoveTheOneSelectedItem) {
  // Switched on in the configuration, as the bar does not show the two move buttons by default.
  WriteConfig("gui", "[ControlBar0]\nUpDownButtons=on\n");
  RestartWithMain("");
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  TPlaylistWindow window(Instance(), control);
  Settle();
  TPlaybackTreeView& view = window.View();
  auto select = [&](std::vector<int> iRows) {
    view.clearSelection();
    for (int row : iRows) view.selectionModel()->select(view.Model().index(row, 0), QItemSelectionModel::Select);
  };
  select({0});
  EXPECT_FALSE(window.Button(cbbMoveUp).isEnabled());
  // A click on the disabled button has to change nothing, which the unchanged titles prove. The
  // same is tried at the other end once A has come last.
  window.Click(cbbMoveUp);
  EXPECT_EQ(PlaylistTitles(), "A B C");
  // A goes down one place per click: "A B C", "B A C", "B C A". The second click works with no new
  // selection in between, so the selection has to move along with the item.
  window.Click(cbbMoveDown);
  EXPECT_EQ(PlaylistTitles(), "B A C");
  window.Click(cbbMoveDown);
  EXPECT_EQ(PlaylistTitles(), "B C A");
  EXPECT_FALSE(window.Button(cbbMoveDown).isEnabled());
  window.Click(cbbMoveDown);
  EXPECT_EQ(PlaylistTitles(), "B C A");
  // The row followed its item.
  EXPECT_EQ(view.ItemAt(view.selectionModel()->selectedRows().front().row())->GetTitle(), "A");
  select({0, 1});
  EXPECT_FALSE(window.Button(cbbMoveUp).isEnabled());
  EXPECT_FALSE(window.Button(cbbMoveDown).isEnabled());
}

TEST_F(PlaylistWindowTest, WhileNothingPlaysStartsAndTheEndAreTimesOfDayFromNow) {
  // The instance's clock stands at 12:00:00; the playlist, in assist, is reckoned from 0.
  auto control = NewControl();
  // The lengths add up to 4000.4 s, shown as 01:06:40. From 12:00:00 on, B starts after 200 s at
  // 12:03:20, C after 300.4 s at 12:05:00, and the end is at 13:06:40; the fraction does not show.
  control->Add(Song("A", 200));
  control->Add(Song("B", 100.4));
  control->Add(Song("C", 3700));
  TPlaylistWindow window(Instance(), control);
  TPlaybackTreeView& view = window.View();
  Settle();
  ASSERT_FALSE(control->GetAutomation());
  auto starts = [&] {
    std::string text;
    for (int row = 0; row < 3; ++row) text += (row ? " " : "") + view.ColumnText(row, lcTime);
    return text;
  };
  // The advances add up: 65 s and then a further hour make 13:01:05 for the first start. Starts
  // and end move with the clock, whereas the remaining duration stays at 01:06:40 because nothing
  // is played off.
  const struct {
    int64_t AdvanceMs;
    const char* Starts;
    const char* End;
    const char* Remaining;
  } steps[] = {
      {0, "12:00:00 12:03:20 12:05:00", "3 / 13:06:40", "3 / 01:06:40"},
      {65000, "12:01:05 12:04:25 12:06:05", "3 / 13:07:45", "3 / 01:06:40"},  // an idle list moves on with the clock
      {3600000, "13:01:05 13:04:25 13:06:05", "3 / 14:07:45", "3 / 01:06:40"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Starts);
    fClock->Advance(step.AdvanceMs);
    Settle();
    EXPECT_EQ(starts(), step.Starts);
    ASSERT_EQ(window.DurationButtonType(), dbtEndTime);
    EXPECT_EQ(window.DurationCaption().toStdString(), step.End);
    // The hint has to name the same time as the caption: End + 4 skips the four characters "3 / ".
    EXPECT_EQ(window.DurationHint().toStdString(),
              std::string("3 items remaining, playing until ") + (step.End + 4));
    window.Click(cbbEndTime);
    EXPECT_EQ(window.DurationCaption().toStdString(), step.Remaining) << "a duration, not a time of day";
    // Three clicks go once round the modes, from end time over remaining and total time back to
    // end time, so the next step finds the box as this one did.
    window.Click(cbbEndTime);
    window.Click(cbbEndTime);
  }
  // The view draws its times again when the second turns, not before.
  view.UpdateTimerStep();
  view.ColumnText(0, lcTime);
  fClock->Advance(1000);
  EXPECT_TRUE(ProcessEventsUntil([&] { return view.ColumnText(0, lcTime) == "13:01:06"; }));

  // An item without an end of its own: nothing after it has a start, and the end is unknown.
  auto silence = CreateInstanceObject<TInfiniteSilencePlaylistItem>(Instance());
  silence->SetTitle("Silence");
  // Makes sure of what the case rests on: the item can be played, yet has no point at which the
  // next one would begin.
  ASSERT_TRUE(silence->IsPlayable() && !silence->IsCueable());
  // Placed between A and B, so row 2 is now B, the first item whose start cannot be known. The
  // count in the caption goes up to 4 while the time turns into dashes.
  control->Insert(1, silence);
  Settle([&] { return view.ColumnText(2, lcTime) == "?"; });
  EXPECT_EQ(view.ColumnText(2, lcTime), "?");
  EXPECT_EQ(window.DurationCaption().toStdString(), "4 / --:--:--");
  control->Delete(1);
  Settle();

  // Once the list plays, its own times of day stand: nothing is added to them.
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle();
  const TDateTime end = control->GetEndTime();
  // A playing list gives its end as a time of day. Were it still reckoned from 0, it would lie
  // before now and the comparison below would mean nothing.
  ASSERT_GT(end, Instance().FakeNow());
  EXPECT_EQ(window.DurationCaption().toStdString(), "3 / " + FormatPlaylistClock(end));
  // Worked out backwards: B starts its own 100.4 s and C's 3700 s before the end. The division by
  // 86400 turns seconds into days.
  EXPECT_EQ(view.ColumnText(1, lcTime), FormatPlaylistClock(end - (100.4 + 3700) / 86400.0));
}

// The row of the item on air counts down what is left of it in whole seconds
// to the nearest one, as the player panel does: at the turn of a second the
// two never stand one apart.
TEST_F(PlaylistWindowTest, TheOnAirRowCountsDownToTheNearestSecond) {
  auto control = NewControl();
  control->Add(Song("A", 10));
  control->Add(Song("B", 20));
  TPlaylistWindow window(Instance(), control);
  TPlaybackTreeView& view = window.View();
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle();
  // Searched by title, as either player can have got A; -1 stays if neither did, and the ASSERT
  // stops the test before it is used as an index.
  int onAir = -1;
  for (int p = 0; p < 2; ++p)
    if (Player(p).GetItem() && Player(p).GetItem()->GetTitle() == "A") onAir = p;
  ASSERT_GE(onAir, 0);
  ASSERT_EQ(Player(onAir).GetState(), psPlaying);
  EXPECT_EQ(view.ColumnText(1, lcDuration), "0:20") << "the next item shows its duration";
  // A lasts 10 s, and what is left is rounded to the nearest second, halves upwards: at 4.4 there
  // are 5.6 s left and at 4.5 there are 5.5 s, both shown as 6, while at 4.6 the 5.4 s show as 5.
  // Past the end, at 12, the -2 s are held at zero.
  const struct {
    TTimeValue Position;
    const char* Shown;
  } cases[] = {
      {0.0, "-0:10"}, {4.4, "-0:06"}, {4.5, "-0:06"}, {4.6, "-0:05"},
      {9.4, "-0:01"}, {9.6, "-0:00"}, {12.0, "-0:00"},  // past its end it stays at zero
  };
  for (const auto& c : cases) {
    // The position is set straight on the test player and the column read at once, with no Settle:
    // the countdown is worked out at the time of reading.
    Player(onAir).Position = c.Position;
    EXPECT_EQ(view.ColumnText(0, lcDuration), c.Shown) << "at " << c.Position << " s";
  }
  // The turns of the seconds every countdown of the program shares.
  for (const test::TCountdownCase& c : test::kCountdownCases) {
    // The shared cases give the time left, and A's length of 10 s turns it into a position: 3 s
    // left is position 7.
    Player(onAir).Position = 10 - c.Left;
    EXPECT_EQ(view.ColumnText(0, lcDuration), std::string("-") + c.Short) << c.Left << " s left";
  }
}

TEST_F(PlaylistWindowTest, TheEndTimeBoxCyclesItsModesAndShowsASelection) {
  auto control = NewControl();
  control->Add(Song("A", 200));
  control->Add(Song("B", 100));
  control->Add(Song("C", 3700));
  TPlaylistWindow window(Instance(), control);
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle();
  const TDateTime end = control->GetEndTime();
  ASSERT_GT(end, Instance().FakeNow());
  const std::string endText = FormatPlaylistClock(end);
  // The difference of two date-times is a fraction of a day, so the clock format writes it as a
  // duration.
  const std::string remaining = FormatPlaylistClock(end - Instance().FakeNow());
  // The fourth entry repeats the first to prove that the cycle closes. The loop clicks after each
  // entry, so the box is in the remaining-time mode when the selection is tested afterwards.
  const struct {
    TDurationButtonType Mode;
    std::string Caption;
    std::string Hint;
  } modes[] = {
      {dbtEndTime, "3 / " + endText, "3 items remaining, playing until " + endText},
      {dbtRemainingTime, "3 / " + remaining, "3 items remaining, remaining duration " + remaining},
      {dbtTotalTime, "3 / 01:06:40", "3 items, total duration 01:06:40"},
      {dbtEndTime, "3 / " + endText, "3 items remaining, playing until " + endText},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Caption);
    EXPECT_EQ(window.DurationButtonType(), m.Mode);
    EXPECT_EQ(window.DurationCaption().toStdString(), m.Caption);
    EXPECT_EQ(window.DurationHint().toStdString(), m.Hint);
    window.Click(cbbEndTime);
  }
  // A selection takes precedence over the mode: the box shows the number and the summed length of
  // the selected items in brackets, here 200 + 100 + 3700 = 4000 s.
  window.View().selectAll();
  EXPECT_EQ(window.DurationCaption().toStdString(), "( 3 / 01:06:40 )");
  EXPECT_EQ(window.DurationHint().toStdString(), "3 items selected, 01:06:40");
  EXPECT_EQ(window.EventCaption().toStdString(), "E  --:--:--");
  // The timer touches a box only when its text changed.
  window.UpdateTimes();
  // Counted after one update that brings the boxes up to date. The clock does not move before the
  // next one, so that must not write to any label.
  const int updates = window.LabelUpdates();
  window.UpdateTimes();
  EXPECT_EQ(window.LabelUpdates(), updates);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// Pictures (4x4 red PNGs) for the files whose name says "cover".
std::shared_ptr<TFakeAlbumArt> CoverAlbumArt() {
  // Stands in for the reading of pictures out of audio files. The file's content is not looked at;
  // the name alone decides, and false means that the file has no picture.
  return std::make_shared<TFakeAlbumArt>(
      [](const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) {
        // Searches the whole path, so a folder with "cover" in its name would give a picture to
        // every file in it.
        if (iFilename.find("cover") == std::string::npos) return false;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        oMimeType = "image/png";
        // Copied out, because the byte array and the buffer writing into it end with this call.
        oData.assign(bytes.begin(), bytes.end());
        return true;
      });
}

// Adds nothing of its own; it takes MakeFile from the drop tests and gives the picture tests their
// own suite name.
class PlaylistAlbumArtTest : public PlaylistDropTest {};

// The rows are: 0 and 2 the same file with a picture, 1 a file without one, 3 a song that is no
// file. Two requests for four rows prove that equal files share one extraction.
TEST_F(PlaylistAlbumArtTest, RowsOfOneFileShareOneExtractionAndItsPicture) {
  auto control = NewControl();
  const std::string cover = MakeFile("with-cover.mp3"), plain = MakeFile("plain.mp3");
  auto files = TStringsAdapter::Create();
  for (const auto& name : {cover, plain, cover}) files->Add(name);
  control->InsertFiles(0, files, TFileImportTasks{});
  control->Add(Song("not a file"));
  TPlaybackTreeView view(Instance(), control);
  auto service = CoverAlbumArt();
  view.SetAlbumArtService(service);
  Settle();
  // Off: nothing asked, no worker.
  EXPECT_EQ(view.AlbumArtWorker(), nullptr);
  view.SetShowAlbumArt(true);
  // The number of requests belongs to the condition: the plain file never gets a picture, so only
  // the service can tell that it was dealt with.
  Settle([&] { return !view.RowAlbumArt(0).isNull() && !view.RowAlbumArt(2).isNull() && service->AskedFor().size() == 2; });
  EXPECT_FALSE(view.RowAlbumArt(0).isNull());
  EXPECT_FALSE(view.RowAlbumArt(2).isNull());
  EXPECT_TRUE(view.RowAlbumArt(1).isNull());
  EXPECT_TRUE(view.RowAlbumArt(3).isNull());
  // Each file once, whatever the rows; the song without a file asks for nothing.
  auto asked = service->AskedFor();
  // Sorted, since the order in which the worker takes the files is not what is tested.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{plain, cover}));
  EXPECT_EQ(view.AlbumArtWorker()->Extractions(), 2);
  Settle([&] { return view.AlbumArtWorker()->Pending() == 0; });
  EXPECT_EQ(view.AlbumArtWorker()->Pending(), 0u);
  // A row that arrives later asks again for its file.
  files->Clear();
  files->Add(cover);
  control->InsertFiles(control->GetCount(), files, TFileImportTasks{});
  Settle([&] { return view.Model().rowCount() == 5 && !view.RowAlbumArt(4).isNull(); });
  EXPECT_FALSE(view.RowAlbumArt(4).isNull());
  // The third request is for a file whose picture rows 0 and 2 already show, so an extraction is
  // shared among rows waiting together but not kept for later ones.
  EXPECT_EQ(service->AskedFor().size(), 3u);
}

// The file names make the source visible. "original" has no "cover" in its name, so a picture in
// row 0 can only come from the copy; "iconed-cover" would give one if asked, so its empty row
// shows that it was not.
TEST_F(PlaylistAlbumArtTest, AnItemsOwnIconAsksForNothingAndAnExistingLocalCopyIsReadInsteadOfTheFile) {
  auto control = NewControl();
  const std::string original = MakeFile("original.mp3"), copy = MakeFile("cover-copy.mp3");
  const std::string iconed = MakeFile("iconed-cover.mp3"), uncopied = MakeFile("uncopied-cover.mp3");
  auto files = TStringsAdapter::Create();
  for (const auto& name : {original, iconed, uncopied}) files->Add(name);
  control->InsertFiles(0, files, TFileImportTasks{});
  auto file = [&](int i) { return std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(i)); };
  file(0)->SetCacheFilename(copy);
  // The three bytes are no picture. It is enough that the item has icon data of its own for the
  // file to be left alone.
  control->GetItem(1)->SetIconData(TBytes{1, 2, 3});
  // The name is set but no such file exists, so the row has to go back to the item's own file.
  file(2)->SetCacheFilename((fRoot / "no-such-copy.mp3").string());
  TPlaybackTreeView view(Instance(), control);
  auto service = CoverAlbumArt();
  view.SetAlbumArtService(service);
  view.SetShowAlbumArt(true);
  Settle([&] { return service->AskedFor().size() == 2 && !view.RowAlbumArt(0).isNull() && !view.RowAlbumArt(2).isNull(); });
  auto asked = service->AskedFor();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{copy, uncopied}));
  EXPECT_FALSE(view.RowAlbumArt(0).isNull()) << "the copy's picture";
  EXPECT_TRUE(view.RowAlbumArt(1).isNull());
  EXPECT_FALSE(view.RowAlbumArt(2).isNull()) << "a missing copy falls back to the file";
}

}  // namespace
}  // namespace skarvel::test
