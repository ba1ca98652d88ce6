// The playout's main window over a running playout: the windows it makes
// and where the automatic layout puts them, a presenter's steps through it
// heard on air and kept in the play log, its commands and its close question.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include "GUI/Framework/ElidedLabel.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "Classes/TestInstance.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Config/ControlPanel.h"
#include "GUI/Main/MainTools.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/SystemLog.h"
#include "MainFormTestSupport.h"
#include "modules/Cartwall/GUI/CartPlayerForm.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallPageForm.h"

namespace skarvel::test {
namespace {

class MainFormTest : public MainFormFixture {};

TEST_F(MainFormTest, OpensOnePlaylistWithItsPlayersAndTheCartwallInTheAutomaticLayout) {
  ASSERT_EQ(fForm->PlaylistWindowCount(), 1);
  ASSERT_EQ(fForm->PlayerPanelCount(0), 2);
  // Each panel shows its own player of the playlist.
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(fForm->PlayerPanel(0, j)->GetPlayerControl(), Control(0)->GetPlayer(j));
    EXPECT_TRUE(fForm->PlayerPanel(0, j)->isVisible());
    EXPECT_EQ(fForm->PlayerPanel(0, j)->parentWidget(), Auto().PlayerRow());
  }
  // One playlist fills its pane; the cartwall sits below it, the player row at the bottom over the status bar.
  TPlaylistWindow* playlist = fForm->PlaylistWindow(0);
  EXPECT_EQ(playlist->parentWidget(), Auto().PlaylistsPane());
  EXPECT_EQ(Auto().PlaylistTabs(), nullptr);
  QWidget* cartwall = fForm->CartwallWindow();
  ASSERT_NE(cartwall, nullptr);
  EXPECT_TRUE(cartwall->isVisible());
  EXPECT_EQ(dynamic_cast<TCartwallForm&>(*cartwall).Cartwall(), Cartwall());
  auto top = [&](QWidget* w) { return w->mapTo(fForm.get(), QPoint(0, 0)).y(); };
  EXPECT_LT(top(playlist), top(cartwall));
  EXPECT_LT(top(cartwall), top(Auto().PlayerRow()));
  EXPECT_LT(top(Auto().PlayerRow()), top(fForm->StatusBar()));
  // The player row is as high as the tallest panel wants to be.
  int tallest = 0;
  for (auto* panel : fForm->AllPlayerPanels()) tallest = std::max(tallest, panel->GetOptimalHeight());
  EXPECT_GE(Auto().PlayerRow()->height(), tallest);
  // The browser host sits in the right pane, with the recycle bin when no preset says otherwise.
  auto* host = dynamic_cast<TBaseBrowserHostForm*>(fForm->BrowserHost());
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(Auto().RightPane()->isVisible());
  EXPECT_TRUE(Auto().RightPane()->isAncestorOf(host));
  ASSERT_EQ(host->GetCount(), 1);
  EXPECT_NE(dynamic_cast<IRecycleBinBrowser*>(host->GetBrowser(0)), nullptr);
  EXPECT_EQ(fForm->StatusPanel(1)->text(), "OFF AIR");
}

// On small screens the playlist keeps five full rows in sight under the
// toolbar: the cartwall gives way, and it and the player row still show. The
// window grows again and the cartwall takes its height back.
TEST_F(MainFormTest, KeepsFivePlaylistRowsInSightAboveTheCartwallAndThePlayers) {
  auto control = Control(0);
  for (int i = 0; i < 20; ++i) {
    auto item = SineItem(400 + 20 * i, 1.0);
    item->SetTitle("Item " + std::to_string(i + 1));
    control->Add(item);
  }
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  ASSERT_TRUE(StepUntil([&] { return view.model()->rowCount() >= 20; }));
  QWidget* cartwall = fForm->CartwallWindow();
  ASSERT_NE(cartwall, nullptr);
  auto top = [&](QWidget* w) { return w->mapTo(fForm.get(), QPoint(0, 0)).y(); };
  struct TCase {
    const char* Screen;
    int Width, Height;  // the window's inside
  };
  // A 1366 x 768 laptop less a 40-pixel task bar; the tests' own window size.
  const TCase cases[] = {{"1366x768 less a task bar", 1366, 728}, {"1280x720", 1280, 720}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Screen);
    fForm->resize(c.Width, c.Height);
    Step();
    ASSERT_EQ(fForm->height(), c.Height);
    view.scrollToTop();
    Step();
    const QRect viewport = view.viewport()->rect();
    for (int row = 0; row < 5; ++row) {
      const QRect rect = view.visualRect(view.model()->index(row, 0));
      EXPECT_TRUE(!rect.isEmpty() && viewport.contains(rect))
          << "row " << row << " at y " << rect.y() << " height " << rect.height() << " in a viewport of "
          << viewport.height();
    }
    EXPECT_TRUE(cartwall->isVisible());
    EXPECT_GT(cartwall->height(), 60);
    EXPECT_LE(top(cartwall) + cartwall->height(), top(Auto().PlayerRow()));
    EXPECT_TRUE(Auto().PlayerRow()->isVisible());
    int tallest = 0;
    for (auto* panel : fForm->AllPlayerPanels()) tallest = std::max(tallest, panel->GetOptimalHeight());
    EXPECT_GE(Auto().PlayerRow()->height(), tallest);
    EXPECT_LE(top(Auto().PlayerRow()) + Auto().PlayerRow()->height(), top(fForm->StatusBar()));
    EXPECT_LE(top(fForm->StatusBar()) + fForm->StatusBar()->height(), c.Height);
  }
  // With room to spare the cartwall has its full height again.
  fForm->resize(1920, 1080);
  Step();
  Step();
  EXPECT_EQ(cartwall->height(), 300);
}

// A long log line, as the start's hints are, is cut to the status bar: the
// window asks for no more room than before, and the whole line stays in reach.
class MainFormLogLineTest : public MainFormFixture {
protected:
  // The window shows the lines of the station's own log.
  void BeforeWindow() override {
    fSystemLog = CreateInstanceObject<TSystemLog>(Instance(), TSystemLogConfig{});
    Instance().GetServices().RegisterService<ISystemLog>(fSystemLog);
  }
  std::shared_ptr<TSystemLog> fSystemLog;
};

TEST_F(MainFormLogLineTest, ALongLogLineIsCutToTheStatusBarAndNeverWidensTheWindow) {
  fForm->resize(800, 600);
  Step();
  const int minimumWidth = fForm->minimumSizeHint().width();
  const int preferredWidth = fForm->sizeHint().width();
  std::string line = "No playlist loaded: put a playlist file at ";
  while (line.size() < 3000) line += "/a/very/long/folder";
  auto* panel = dynamic_cast<TElidedLabel*>(fForm->StatusPanel(0));
  ASSERT_NE(panel, nullptr);
  fSystemLog->Log(lcWarning, line);
  ASSERT_TRUE(StepUntil([&] { return panel->text().endsWith(QString::fromStdString(line)); }))
      << panel->text().left(200).toStdString();
  EXPECT_EQ(fForm->minimumSizeHint().width(), minimumWidth);
  EXPECT_EQ(fForm->sizeHint().width(), preferredWidth);
  EXPECT_LT(fForm->minimumSizeHint().width(), 1600);
  EXPECT_EQ(fForm->width(), 800);
  const QString shown = panel->ShownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
  EXPECT_TRUE(shown.contains("No playlist loaded"));
}

// What a browser hands out lands in the playlist where its position says.
TEST_F(MainFormTest, ItemsFromTheBrowserHostLandWhereTheirPositionSays) {
  auto control = Control(0);
  for (int frequency : {400, 600}) control->Add(SineItem(frequency, 2.0));
  Settle();
  auto* host = dynamic_cast<TBaseBrowserHostForm*>(fForm->BrowserHost());
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->OnInsert);
  struct TCase {
    TInsertPosition Position;
    int Index;  // where the new item is afterwards
  };
  for (const TCase& c : {TCase{ipTop, 0}, TCase{ipBottom, 2}}) {
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    items->Add(SineItem(800, 2.0));
    host->OnInsert(host, items, c.Position);
    Settle();
    ASSERT_EQ(control->GetCount(), 3);
    EXPECT_EQ(control->GetItem(c.Index)->GetTitle(), "800 Hz") << static_cast<int>(c.Position);
    control->Remove(control->GetItem(c.Index));
    Settle();
  }
}

TEST_F(MainFormTest, APresentersStepsAreHeardOnAirAndKeptInThePlayLog) {
  TMessageRecorder playLog(Instance(), std::dynamic_pointer_cast<IObservable>(Instance().GetLogger()));
  auto control = Control(0);
  for (int frequency : {400, 600, 800}) {
    auto item = SineItem(frequency, 8.0);
    item->SetDuration(8.0);
    control->Add(item);
  }
  IPlaylistPtr carts = Instance().GetFactory().CreatePlaylist();
  auto jingle = SineItem(1000, 2.0);
  jingle->SetDuration(2.0);
  carts->Add(jingle);
  ASSERT_TRUE(Cartwall()->GetActivePage()->AddPlaylistItems(carts, {0, 0}, false));
  Step();
  TPlaylistWindow& window = *fForm->PlaylistWindow(0);
  std::vector<TToneSegment> heard;

  // On air: a double click on the status bar's middle panel.
  QTest::mouseDClick(fForm->StatusPanel(1), Qt::LeftButton);
  Step();
  EXPECT_TRUE(Instance().GetOnAir());
  EXPECT_EQ(fForm->StatusPanel(1)->text(), "ON AIR");

  // Automation on, then play: the first song goes on air.
  QTest::mouseClick(&window.Button(cbbAuto), Qt::LeftButton);
  Step();
  EXPECT_TRUE(control->GetAutomation());
  QTest::mouseClick(&window.Button(cbbPlay), Qt::LeftButton);
  fAir->Take();
  PlayFor(1000);
  heard = Timeline(fAir->Take(), {400, 600, 800});
  ASSERT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].Frequency, 400);
  EXPECT_EQ(control->GetPlayer(0)->GetState(), psPlaying);

  // Skip: NEXT starts the second song and fades the first out.
  QTest::mouseClick(&window.Button(cbbNext), Qt::LeftButton);
  PlayFor(3000);
  fAir->Take();
  PlayFor(1000);
  heard = Timeline(fAir->Take(), {400, 600, 800});
  ASSERT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].Frequency, 600);

  // Assist: the automation goes off, the song plays on.
  QTest::mouseClick(&window.Button(cbbAssist), Qt::LeftButton);
  Step();
  EXPECT_FALSE(control->GetAutomation());

  // A cart from the cartwall sounds beside the song.
  auto& cartwall = dynamic_cast<TCartwallForm&>(*fForm->CartwallWindow());
  auto cart = Cartwall()->GetActivePage()->GetItems()->GetItem(0);
  TCartPlayerForm* face = cartwall.PageForm()->FaceOf(std::dynamic_pointer_cast<ICartwallItem>(cart));
  ASSERT_NE(face, nullptr);
  QTest::mouseClick(face, Qt::LeftButton);
  fAir->Take();
  PlayFor(1000);
  heard = Timeline(fAir->Take(), {600, 1000});
  EXPECT_NE(std::find_if(heard.begin(), heard.end(), [](const auto& s) { return s.Frequency == 1000; }), heard.end());
  EXPECT_NE(std::find_if(heard.begin(), heard.end(), [](const auto& s) { return s.Frequency == 600; }), heard.end());

  // Off air again.
  QTest::mouseDClick(fForm->StatusPanel(1), Qt::LeftButton);
  Step();
  EXPECT_FALSE(Instance().GetOnAir());
  EXPECT_EQ(fForm->StatusPanel(1)->text(), "OFF AIR");

  // The play log holds the songs and the cart, each started on air.
  Settle();
  std::vector<std::string> started;
  for (const auto& entry : playLog.Of(MSG_ITEM_START)) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(entry.ExtData);
    ASSERT_TRUE(item);
    EXPECT_TRUE(entry.Data.at(2).AsBoolean()) << item->GetTitle();
    started.push_back(item->GetTitle());
  }
  EXPECT_EQ(started, (std::vector<std::string>{"400 Hz", "600 Hz", "1000 Hz"}));
}

// The words of the windows inside the playout window are known before and
// after those windows: served while they are there, refused as unserved otherwise.
TEST_F(MainFormTest, TheWordsOfItsWindowsAreKnownWithoutTheWindows) {
  auto router = Instance().RequireService<ICommandRouter>();
  struct TCase {
    const char* Command;
    const char* Set;
  };
  const TCase cases[] = {{"PLAYLIST 1 CURSOR UP", "PLAYLIST 1 VIEW"}, {"BROWSER NEXT", "BROWSER"}};
  for (const TCase& c : cases) {
    const TCommandMatch match = router->Resolve(c.Command);
    EXPECT_EQ(match.Set, c.Set) << c.Command;
    EXPECT_TRUE(match.Served) << c.Command;
  }
  fForm->SetSessionEnding();
  fForm.reset();
  Settle();
  for (const TCase& c : cases) {
    const TCommandMatch match = router->Resolve(c.Command);
    EXPECT_EQ(match.Set, c.Set) << c.Command;
    EXPECT_FALSE(match.Served) << c.Command;
  }
}

TEST_F(MainFormTest, BrowserCommandsShowAndHideItsPaneAndNameTheirLetterCase) {
  QWidget host;
  fForm->SetBrowserHost(&host);
  Step();
  ASSERT_EQ(fForm->BrowserShowHideControl(), Auto().RightPane());
  EXPECT_TRUE(Auto().RightPane()->isVisible());  // "VisibleAtStartup" is on by default
  auto router = Instance().RequireService<ICommandRouter>();
  struct TStep {
    const char* Command;
    bool Served;
    bool Visible;
  };
  for (const TStep& step : {TStep{"BROWSER HIDE", true, false}, TStep{"BROWSER SHOW/HIDE", true, true},
                            TStep{"BROWSER SHOW/HIDE", true, false}, TStep{"browser show", false, false},
                            TStep{"BROWSER SHOW", true, true}}) {
    SCOPED_TRACE(step.Command);
    EXPECT_EQ(router->ExecuteCommand(step.Command).Succeeded(), step.Served);
    Step();
    EXPECT_EQ(Auto().RightPane()->isVisible(), step.Visible);
    EXPECT_EQ(fForm->Action(maBrowser)->isChecked(), step.Visible);
  }
  fForm->SetBrowserHost(nullptr);
  host.setParent(nullptr);
}

TEST_F(MainFormTest, ShowMessageNeedsItsTextAfterABlank) {
  auto router = Instance().RequireService<ICommandRouter>();
  EXPECT_FALSE(router->ExecuteCommand("SHOWMESSAGE").Succeeded());
  Step();
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  EXPECT_TRUE(router->ExecuteCommand("SHOWMESSAGE News at the top of the hour").Succeeded());
  Step();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "News at the top of the hour");
}

TEST_F(MainFormTest, ItemsFromTheBrowserGoWhereTheirModeSays) {
  auto control = PlaylistOfABC();
  auto titles = [&] {
    std::string result;
    for (int i = 0; i < control->GetCount(); ++i) result += control->GetItem(i)->GetTitle();
    return result;
  };
  struct TCase {
    int Mode;
    const char* Expected;
  };
  // The view's insertion point is its current row (none: the end).
  for (const TCase& c : {TCase{bimTop, "XABC"}, TCase{bimEnd, "ABCX"}, TCase{bimInsertionPoint, "ABCX"},
                         TCase{bimBeforeNext, "XABC"}}) {
    SCOPED_TRACE(c.Mode);
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    auto x = SineItem(600, 1.0);
    x->SetTitle("X");
    items->Add(x);
    fForm->InsertItemsFromBrowser(items, c.Mode);
    Step();
    EXPECT_EQ(titles(), c.Expected);
    control->Remove(x);
    Step();
  }
}

class MainFormBrowserTargetTest : public MainFormFixture {
protected:
  std::string GUISettings() override { return "[General]\nBrowserInsertTarget=3\n"; }
};

TEST_F(MainFormBrowserTargetTest, ATargetBeyondThePlaylistsTakesNothing) {
  IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
  items->Add(SineItem(600, 1.0));
  fForm->InsertItemsFromBrowser(items, bimEnd);
  Step();
  EXPECT_EQ(Control(0)->GetCount(), 0);
}

TEST_F(MainFormTest, TheCloseQuestionGuardsPlayingPlayersAndTheShutdownPassword) {
  auto control = Control(0);
  auto item = SineItem(400, 4.0);
  item->SetDuration(4.0);
  control->Add(item);
  control->SetAutomation(true);
  control->AutomationPlay();
  PlayFor(500);
  ASSERT_EQ(control->GetPlayer(0)->GetState(), psPlaying);
  // No: the window stays.
  fDialogs->MessageBoxAnswers = {mrNo};
  EXPECT_FALSE(fForm->CloseQuery());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "At least one player is playing. Exit anyway?");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
  // Yes, No to saving the changed playlist, and no shutdown password: it may close.
  fDialogs->MessageBoxAnswers = {mrYes, mrNo};
  int prompts = 0;
  fForm->CheckPassword = [&](const std::string&) { return ++prompts, false; };
  EXPECT_TRUE(fForm->CloseQuery());
  EXPECT_EQ(prompts, 0);
  // With a shutdown password its prompt decides.
  Instance().GetConfig()->WritePassword("passwords", "Passwords", "Shutdown", "s3cret");
  std::string asked;
  for (bool given : {false, true}) {
    fDialogs->MessageBoxAnswers = {mrYes, mrNo};
    fForm->CheckPassword = [&](const std::string& iPassword) { return asked = iPassword, given; };
    EXPECT_EQ(fForm->CloseQuery(), given);
    EXPECT_EQ(asked, "s3cret");
  }
  // After a session end nothing is asked.
  fDialogs->MessageBoxes.clear();
  fForm->SetSessionEnding();
  EXPECT_TRUE(fForm->CloseQuery());
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

TEST_F(MainFormTest, OnePlaylistGetsMenusWithoutNumbersAndAPlainNewButton) {
  QStringList open, save;
  for (QAction* a : fForm->Menu(mmOpen)->actions())
    if (!a->isSeparator()) open << a->text();
  for (QAction* a : fForm->Menu(mmSave)->actions())
    if (!a->isSeparator()) save << a->text();
  EXPECT_EQ(open, (QStringList{"Open Playlist...", "Open Default Playlist"}));
  EXPECT_EQ(save, (QStringList{"Save Playlist", "Save Playlist as...", "Save Default Playlist"}));
  EXPECT_EQ(fForm->ToolButton("New")->menu(), nullptr);
  EXPECT_TRUE(fForm->Menu(mmNew)->isEmpty());
}

TEST_F(MainFormTest, NewAsksToSaveAChangedPlaylistAndKeepsItUnlessSavedOrRefused) {
  // Save As is cancelled whenever it is asked (the fixture's file dialogs).
  struct TCase {
    TModalResult Answer;
    int Remaining;
    int SaveDialogs;
  };
  // No clears; Cancel keeps; Yes whose Save As is cancelled keeps too (nothing was saved).
  for (const TCase& c : {TCase{mrCancel, 1, 0}, TCase{mrYes, 1, 1}, TCase{mrNo, 0, 0}}) {
    SCOPED_TRACE(c.Answer);
    fFileDialogs = 0;
    if (Control(0)->GetCount() == 0) Control(0)->Add(SineItem(400, 1.0));
    Step();
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {c.Answer};
    QTest::mouseClick(fForm->ToolButton("New"), Qt::LeftButton);
    Step();
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Save changed playlist?");
    EXPECT_EQ(Control(0)->GetCount(), c.Remaining);
    EXPECT_EQ(fFileDialogs, c.SaveDialogs);
  }
}

class MainFormNoSaveQuestionTest : public MainFormFixture {
protected:
  std::string GUISettings() override { return "[Playlist0]\nSaveConfirmation=off\n"; }
};

TEST_F(MainFormNoSaveQuestionTest, NewClearsAtOnceWhenThePlaylistAsksNoQuestion) {
  Control(0)->Add(SineItem(400, 1.0));
  Step();
  QTest::mouseClick(fForm->ToolButton("New"), Qt::LeftButton);
  Step();
  EXPECT_EQ(Control(0)->GetCount(), 0);
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// Without a file a playlist's file words are its window's, which asks for
// one (cancelled here); with a file they are the playlist's own, which reads
// it without a question. Each goes where its shape says, in either order.
TEST_F(MainFormNoSaveQuestionTest, ThePlaylistFileWordsAskForAFileWithoutOneAndReadItWithOne) {
  PlaylistOfABC();
  QTemporaryDir folder;
  const std::string file = folder.path().toStdString() + "/news.skp";
  {
    IPlaylistPtr news = Instance().GetFactory().CreatePlaylist();
    auto item = SineItem(700, 1.0);
    item->SetTitle("News");
    news->Add(item);
    news->SaveToFileWithFilter(file, "");
  }
  auto titles = [&] {
    std::string result;
    for (int i = 0; i < Control(0)->GetCount(); ++i) result += (i ? "," : "") + Control(0)->GetItem(i)->GetTitle();
    return result;
  };
  auto router = Instance().RequireService<ICommandRouter>();
  struct TCase {
    std::string Command;
    const char* Set;
    int FileDialogs;
    const char* Titles;
  };
  const TCase cases[] = {
      {"PLAYLIST 1 LOAD", "PLAYLIST 1 VIEW", 1, "A,B,C"},
      {"PLAYLIST 1 INSERT", "PLAYLIST 1 VIEW", 1, "A,B,C"},
      {"PLAYLIST 1 APPEND", "PLAYLIST 1 VIEW", 1, "A,B,C"},
      {"PLAYLIST 1 APPEND " + file, "PLAYLIST 1", 0, "A,B,C,News"},
      {"PLAYLIST 1 LOAD " + file, "PLAYLIST 1", 0, "News"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    fFileDialogs = 0;
    EXPECT_EQ(router->Resolve(c.Command).Set, c.Set);
    const TCommandResult result = router->ExecuteCommand(c.Command);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    EXPECT_TRUE(StepUntil([&] { return titles() == c.Titles && fFileDialogs == c.FileDialogs; }))
        << titles() << " after " << fFileDialogs << " file dialogs";
  }
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// Several playlists: stacked, side by side or in tabs, and the player row.
struct TLayoutCase {
  const char* Name;
  const char* Main;
  const char* GUI;
  bool Tabs;
  Qt::Orientation Orientation;
  int PlayersInCommonRow;
};

class MainFormLayoutTest : public MainFormFixture, public ::testing::WithParamInterface<TLayoutCase> {
protected:
  std::string MainSettings() override { return GetParam().Main; }
  std::string GUISettings() override { return GetParam().GUI; }
};

TEST_P(MainFormLayoutTest, PlacesThePlaylistsAndPlayersAsTheOptionsSay) {
  const TLayoutCase& c = GetParam();
  const int playlists = fForm->PlaylistWindowCount();
  ASSERT_GE(playlists, 2);
  if (c.Tabs) {
    ASSERT_NE(Auto().PlaylistTabs(), nullptr);
    EXPECT_EQ(Auto().PlaylistTabs()->count(), playlists);
    EXPECT_EQ(Auto().PlaylistTabs()->tabText(1), "Playlist 2");
  } else {
    ASSERT_NE(Auto().PlaylistSplitter(), nullptr);
    EXPECT_EQ(Auto().PlaylistSplitter()->orientation(), c.Orientation);
    // The panes start with equal shares.
    const QList<int> sizes = Auto().PlaylistSplitter()->sizes();
    ASSERT_EQ(sizes.size(), playlists);
    for (int i = 1; i < playlists; ++i) EXPECT_NEAR(sizes[i], sizes[0], 4) << i;
  }
  int inCommonRow = 0;
  for (int i = 0; i < playlists; ++i)
    for (int j = 0; j < fForm->PlayerPanelCount(i); ++j)
      if (Auto().PlayerRow() && fForm->PlayerPanel(i, j)->parentWidget() == Auto().PlayerRow()) ++inCommonRow;
      else EXPECT_EQ(fForm->PlayerPanel(i, j)->parentWidget(), Auto().PlayerRowOf(i));
  EXPECT_EQ(inCommonRow, c.PlayersInCommonRow);
}

// Each pane but the last starts with its share less the splitter after it.
TEST(PlaylistPaneSizes, EveryPaneButTheLastTakesAnEqualShareLessItsSplitter) {
  const struct {
    int Extent, Count;
    std::vector<int> Sizes;
  } cases[] = {{900, 3, {298, 298, 300}}, {1000, 2, {498, 500}}, {601, 1, {601}}, {10, 4, {0, 0, 0, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Extent) + " over " + std::to_string(c.Count));
    EXPECT_EQ(InitialPlaylistPaneSizes(c.Extent, c.Count), c.Sizes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, MainFormLayoutTest,
    ::testing::Values(
        TLayoutCase{"Stacked", "[General]\nPlaylistCount=2\n[Playlist0]\nPlayerCount=3\n", "", false, Qt::Vertical, 5},
        TLayoutCase{"SideBySide", "[General]\nPlaylistCount=3\n",
                    "[MainWindow]\nPlaylistsSideBySide=on\n", false, Qt::Horizontal, 6},
        TLayoutCase{"PlayerTabsAloneChangeNothing", "[General]\nPlaylistCount=2\n", "[MainWindow]\nPlayerTabs=on\n",
                    false, Qt::Vertical, 4},
        TLayoutCase{"PlaylistTabs", "[General]\nPlaylistCount=2\n", "[MainWindow]\nPlaylistTabs=on\n", true,
                    Qt::Vertical, 4},
        TLayoutCase{"PlayersInTheirTabs", "[General]\nPlaylistCount=2\n",
                    "[MainWindow]\nPlaylistTabs=on\nPlayerTabs=on\n", true, Qt::Vertical, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

class MainFormProgressPanelTest : public MainFormFixture {
protected:
  std::string GUISettings() override { return "[ProgressBar]\nEnabled=on\n"; }
};

TEST_F(MainFormProgressPanelTest, TheProgressPanelSitsBelowTheCartwallOnlyWhenEnabled) {
  ASSERT_NE(fForm->ProgressPanel(), nullptr);
  auto top = [&](QWidget* w) { return w->mapTo(fForm.get(), QPoint(0, 0)).y(); };
  EXPECT_LT(top(fForm->CartwallWindow()), top(fForm->ProgressPanel()));
  EXPECT_LT(top(fForm->ProgressPanel()), top(Auto().PlayerRow()));
}

TEST_F(MainFormProgressPanelTest, TheProgressPanelFollowsAChangedSkin) {
  ASSERT_NE(fForm->ProgressPanel(), nullptr);
  const TColorConfig border(RGBToColor(0x12, 0x34, 0x56));
  ASSERT_FALSE(fForm->ProgressPanel()->Skin().Colors[pbcBorder] == border);
  std::ofstream(fRoot / "config" / "skin.ini") << "[ProgressBar]\nBorderColor=" << border.ToString() << "\n";
  GetInstanceSkinManager(Instance())->Reload();
  Step();
  EXPECT_TRUE(fForm->ProgressPanel()->Skin().Colors[pbcBorder] == border)
      << fForm->ProgressPanel()->Skin().Colors[pbcBorder].ToString();
}

TEST_F(MainFormTest, HasNoProgressPanelByDefault) { EXPECT_EQ(fForm->ProgressPanel(), nullptr); }

class MainFormNoPlaylistTest : public MainFormFixture {
protected:
  std::string MainSettings() override { return "[General]\nPlaylistCount=0\n"; }
};

TEST_F(MainFormNoPlaylistTest, TheCartwallFillsTheWindowAndNewIsHidden) {
  EXPECT_EQ(fForm->PlaylistWindowCount(), 0);
  EXPECT_EQ(Auto().PlayerRow(), nullptr);
  EXPECT_FALSE(Auto().PlaylistsPane()->isVisible());
  ASSERT_NE(fForm->CartwallWindow(), nullptr);
  EXPECT_GT(fForm->CartwallWindow()->height(), 300);
  EXPECT_FALSE(fForm->ToolButtonShown("New"));
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// A screen object of a fixed height, as the clocks and texts are.
class TTestScreenObject : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TTestScreenObject, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestClock").Description("Studio Clock"); }
  explicit TTestScreenObject(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {}
  int GetPreferredHeight() override { return 60; }
  // What the main window told of the playlists' selections: the playback control and the titles.
  void PlaylistItemsSelected(const IInterfacePtr& iParent, const IInterfacePtr& iSelection) override {
    std::vector<std::string> titles;
    if (auto list = std::dynamic_pointer_cast<IPlaylist>(iSelection))
      for (int i = 0; i < list->GetCount(); ++i) titles.push_back(list->GetItem(i)->GetTitle());
    Selections.push_back({iParent, titles});
  }
  std::vector<std::pair<IInterfacePtr, std::vector<std::string>>> Selections;
};

// The studio clock's settings: the page its screen object opens the control panel on.
class IStudioClockPage {
public:
  static constexpr TGUID IID = "{D1B74E28-5A93-4C06-B8F2-3E9A61C0D457}"_guid;
  virtual ~IStudioClockPage() = default;
};
SKARVEL_REGISTER_INTERFACE(IStudioClockPage);

class TStudioClockPage : public TBaseConfigPageForm, public IStudioClockPage {
  SKARVEL_GUI_FORM(TStudioClockPage, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Studio Clock").RuntimeConfigPage(); }
  using TBaseConfigPageForm::TBaseConfigPageForm;
};

class MainFormScreenObjectTest : public MainFormFixture {
protected:
  void BeforeWindow() override {
    Instance().GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTestScreenObject>(), 0);
    Instance().GetFactory().RegisterClass(IConfigPageAdapter::IID, ConfigPageAdapter<TStudioClockPage>(), 0);
    std::string sections;
    int n = 0;
    for (auto [placement, enabled, caption] :
         {std::tuple{twcBrowserTop, true, "Top A"}, std::tuple{twcToolsWindowTop, true, "Docked"},
          std::tuple{twcBrowserTop, true, "Top B"}, std::tuple{twcSeparateWindow, true, "Floating"},
          std::tuple{twcBrowserBottom, false, "Disabled"}})
      sections += "[ScreenObject" + std::to_string(n++) + "]\nType=TestClock\nEnabled=" + (enabled ? "on" : "off") +
                  "\nPosition=" + TEnum<TToolWindowPlacement>::ToKey(placement) + "\nCustomCaption=" + caption + "\n";
    WriteConfig("screenobjects", sections);
  }
};

// The browser in its own window leaves the right pane to the screen objects:
// it stays while any is configured, even a disabled one, and goes without.
class MainFormSeparateBrowserTest : public MainFormFixture, public ::testing::WithParamInterface<bool> {
protected:
  std::string GUISettings() override { return "[Browser]\nSeparateWindow=on\n"; }
  void BeforeWindow() override {
    Instance().GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTestScreenObject>(), 0);
    if (GetParam())
      WriteConfig("screenobjects", "[ScreenObject0]\nType=TestClock\nEnabled=off\nPosition=" +
                                       TEnum<TToolWindowPlacement>::ToKey(twcBrowserTop) + "\n");
  }
};

TEST_P(MainFormSeparateBrowserTest, TheRightPaneStaysOnlyForConfiguredScreenObjects) {
  const bool configured = GetParam();
  ASSERT_NE(fForm->BrowserHost(), nullptr);
  EXPECT_EQ(fForm->BrowserShowHideControl(), fForm->BrowserHost());
  EXPECT_TRUE(fForm->BrowserHost()->isWindow());
  EXPECT_TRUE(fForm->ToolWindowForms().empty());
  EXPECT_EQ(Auto().RightPane()->isVisible(), configured);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutADisabledScreenObject, MainFormSeparateBrowserTest, ::testing::Bool());

// The browser's own window comes back where it was left, and goes with the
// main window (its insert event reaches that window).
TEST_P(MainFormSeparateBrowserTest, TheBrowsersWindowKeepsItsPlaceAndGoesWithTheMainWindow) {
  QPointer<QWidget> host = fForm->BrowserHost();
  ASSERT_TRUE(host);
  host->setGeometry(140, 120, 410, 530);
  Step();
  fForm->SetSessionEnding();
  fForm.reset();
  PumpGUI();
  EXPECT_TRUE(host.isNull());
  auto config = Instance().GetConfig();
  EXPECT_EQ(config->ReadInteger("position", "Browser", "Width", 0), 410);
  EXPECT_EQ(config->ReadInteger("position", "Browser", "Height", 0), 530);

  fForm = CreatePlayoutMainForm(Instance());
  fForm->show();
  Step();
  ASSERT_TRUE(fForm->FirstShowDone());
  EXPECT_EQ(fForm->BrowserHost()->size(), QSize(410, 530));
}


// A first start, with no position saved, opens the main window maximised;
// once its place is saved, it opens there.
class MainFormFirstStartTest : public MainFormFixture {
protected:
  std::string PositionSettings() override { return ""; }
};

TEST_F(MainFormFirstStartTest, WithNoSavedPositionTheWindowOpensMaximisedAndLaterWhereItWasLeft) {
  ASSERT_TRUE(fForm->FirstShowDone());
  EXPECT_TRUE(fForm->isMaximized());

  fForm->showNormal();
  fForm->setGeometry(40, 30, 1100, 760);
  Step();
  fForm->SetSessionEnding();
  fForm.reset();
  PumpGUI();
  fForm = CreatePlayoutMainForm(Instance());
  fForm->show();
  Step();
  ASSERT_TRUE(fForm->FirstShowDone());
  EXPECT_FALSE(fForm->isMaximized());
  EXPECT_EQ(fForm->size(), QSize(1100, 760));
}

TEST_F(MainFormScreenObjectTest, PlacesEachEnabledScreenObjectWhereItsPositionSays) {
  const auto& forms = fForm->ToolWindowForms();
  ASSERT_EQ(forms.size(), 4u);  // the disabled one has no form here
  std::vector<std::string> captions, ids;
  for (auto* form : forms) {
    captions.push_back(form->windowTitle().toStdString());
    ids.push_back(form->GetAlternativeID());
    EXPECT_TRUE(form->GetActive());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Top A", "Docked", "Top B", "Floating"}));
  // Numbered per kind over the enabled objects in list order.
  EXPECT_EQ(ids, (std::vector<std::string>{"TestClock0", "TestClock1", "TestClock2", "TestClock3"}));
  // Above the browser, stacked in list order; the right pane shows for them.
  EXPECT_EQ(forms[0]->parentWidget(), Auto().RightPane());
  EXPECT_EQ(forms[2]->parentWidget(), Auto().RightPane());
  EXPECT_TRUE(Auto().RightPane()->isVisible());
  EXPECT_LT(forms[0]->y(), forms[2]->y());
  EXPECT_EQ(forms[0]->height(), 60 + 2 * TOOL_WINDOW_MARGIN);
  // Docked in the tools window, which the Tools button shows.
  EXPECT_EQ(forms[1]->parentWidget(), fForm->ToolsWindow());
  EXPECT_EQ(fForm->ToolsWindow()->DockedCount(), 1);
  EXPECT_TRUE(fForm->ToolButtonShown("Tools"));
  fForm->Action(maTools)->trigger();
  Step();
  EXPECT_TRUE(fForm->ToolsWindow()->isVisible());
  // A window of its own, listed in the Tools menu.
  EXPECT_EQ(forms[3]->parentWidget(), nullptr);
  ASSERT_EQ(fForm->Menu(mmTools)->actions().size(), 1);
  EXPECT_EQ(fForm->Menu(mmTools)->actions()[0]->text(), "Floating");
  // The Tools button drops that menu down beside showing the tools window.
  ASSERT_NE(fForm->ToolButton("Tools"), nullptr);
  EXPECT_EQ(fForm->ToolButton("Tools")->menu(), fForm->Menu(mmTools));
}

TEST_F(MainFormScreenObjectTest, AScreenObjectOpensTheControlPanelOnItsOwnPage) {
  struct TShown {
    int Index;
    bool StudioClock;
  };
  std::vector<TShown> shown;
  fForm->RunDialog = [&](QDialog& iDialog) {
    auto* panel = dynamic_cast<TControlPanelForm*>(&iDialog);
    if (!panel) return static_cast<int>(QDialog::Rejected);
    panel->show();
    const int index = panel->CurrentPage();
    shown.push_back({index, dynamic_cast<TStudioClockPage*>(panel->ConfigPages().at(static_cast<size_t>(index))) != nullptr});
    panel->hide();
    return static_cast<int>(QDialog::Rejected);
  };
  // The first page was shown last; the screen object asks for its own.
  Instance().GetConfig()->WriteInteger("preferences", "ControlPanel", "ActivePage", 0);
  fForm->ToolWindowForms().at(1)->RunControlPanel(IStudioClockPage::IID);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].StudioClock);
  EXPECT_NE(shown[0].Index, 0);
  // The toolbar's Control Panel asks for no page: the one shown last.
  Instance().GetConfig()->WriteInteger("preferences", "ControlPanel", "ActivePage", 0);
  fForm->Action(maControlPanel)->trigger();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Index, 0);
  EXPECT_FALSE(shown[1].StudioClock);
}

TEST_F(MainFormScreenObjectTest, EveryScreenObjectHearsAPlaylistsSelectionWithItsPlaybackControl) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  const QModelIndex b = view.model()->index(view.RowOf(control->GetItem(1)), 0);
  const QModelIndex c = view.model()->index(view.RowOf(control->GetItem(2)), 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(b).center());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, view.visualRect(c).center());
  Step();
  for (TBaseToolWindowForm* form : fForm->ToolWindowForms()) {
    auto& selections = dynamic_cast<TTestScreenObject&>(*form).Selections;
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().first, std::dynamic_pointer_cast<IInterface>(control));
    EXPECT_EQ(selections.back().second, (std::vector<std::string>{"B", "C"}));
  }
  view.clearSelection();
  Step();
  EXPECT_TRUE(dynamic_cast<TTestScreenObject&>(*fForm->ToolWindowForms().at(0)).Selections.back().second.empty());
}

// Screen objects docked beside the browser and in the tools window, each
// placed as its position says, keeping its margins around it.
class MainFormScreenObjectGeometryTest : public MainFormFixture {
protected:
  void BeforeWindow() override {
    Instance().GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTestScreenObject>(), 0);
    std::string sections;
    int n = 0;
    for (auto [placement, caption] :
         {std::pair{twcBrowserBottom, "Bottom 1"}, std::pair{twcBrowserTop, "Top A"},
          std::pair{twcToolsWindowFill, "Tools Fill"}, std::pair{twcToolsWindowBottom, "Tools Bottom"},
          std::pair{twcBrowserBottom, "Bottom 2"}, std::pair{twcToolsWindowLeft, "Tools Left"},
          std::pair{twcBrowserTop, "Top B"}, std::pair{twcToolsWindowTop, "Tools Top"}})
      sections += "[ScreenObject" + std::to_string(n++) + "]\nType=TestClock\nEnabled=on\nPosition=" +
                  TEnum<TToolWindowPlacement>::ToKey(placement) + "\nCustomCaption=" + caption + "\n";
    WriteConfig("screenobjects", sections);
  }
  QRect Geometry(const std::string& iCaption) {
    for (auto* form : fForm->ToolWindowForms())
      if (form->windowTitle().toStdString() == iCaption) return form->geometry();
    ADD_FAILURE() << "no screen object " << iCaption;
    return {};
  }
};

TEST_F(MainFormScreenObjectGeometryTest, ScreenObjectsKeepTheirMarginsWhereverTheyAreDocked) {
  constexpr int m = TOOL_WINDOW_MARGIN;
  constexpr int h = 60 + 2 * m;  // the preferred height and the top and bottom margins
  ASSERT_EQ(m, 3);
  // Beside the browser: the tops from the top down in list order, the
  // bottoms from the bottom up, the browser host between them.
  QWidget& pane = *Auto().RightPane();
  pane.layout()->activate();
  const int w = pane.width(), ph = pane.height();
  ASSERT_GT(ph, 4 * (h + 2 * m) + 50);
  const struct {
    const char* Caption;
    QRect Expected;
  } beside[] = {
      {"Top A", QRect(m, m, w - 2 * m, h)},
      {"Top B", QRect(m, m + h + 2 * m, w - 2 * m, h)},
      {"Bottom 1", QRect(m, ph - m - h, w - 2 * m, h)},
      {"Bottom 2", QRect(m, ph - 3 * m - 2 * h, w - 2 * m, h)},
  };
  for (const auto& c : beside) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(Geometry(c.Caption), c.Expected);
  }
  ASSERT_NE(fForm->BrowserHost(), nullptr);
  EXPECT_EQ(fForm->BrowserHost()->geometry(), QRect(0, 2 * h + 4 * m, w, ph - 4 * h - 8 * m));

  // In the tools window: its height is the docked objects' heights and 4.
  fForm->Action(maTools)->trigger();
  Step();
  TMainToolsForm& tools = *fForm->ToolsWindow();
  ASSERT_EQ(tools.DockedCount(), 4);
  EXPECT_EQ(tools.height(), 4 * h + 4);
  tools.resize(700, tools.height());
  tools.layout()->activate();
  const int th = tools.height();
  const int left = Geometry("Tools Left").width();
  const int middle = h + 2 * m;  // below the top row
  const struct {
    const char* Caption;
    QRect Expected;
  } docked[] = {
      {"Tools Top", QRect(m, m, 700 - 2 * m, h)},
      {"Tools Bottom", QRect(m, th - m - h, 700 - 2 * m, h)},
      {"Tools Left", QRect(m, middle + m, left, th - 2 * (h + 2 * m) - 2 * m)},
      {"Tools Fill", QRect(left + 3 * m, middle + m, 700 - left - 4 * m, th - 2 * (h + 2 * m) - 2 * m)},
  };
  for (const auto& c : docked) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(Geometry(c.Caption), c.Expected);
  }
}

// The automatic layout remembers the browser pane's width and whether the
// cartwall below the playlists shows, and comes back with both.
TEST_F(MainFormTest, TheLayoutRemembersTheBrowserWidthAndTheCartwallsVisibility) {
  ASSERT_NE(fForm->CartwallWindow(), nullptr);
  ASSERT_TRUE(fForm->CartwallWindow()->isVisible());
  auto* splitter = Auto().RightPane()->parentWidget();
  ASSERT_NE(qobject_cast<QSplitter*>(splitter), nullptr);
  const int total = Auto().RightPane()->width() + qobject_cast<QSplitter*>(splitter)->widget(0)->width();
  qobject_cast<QSplitter*>(splitter)->setSizes({total - 333, 333});
  fForm->Action(maCartwall)->trigger();
  Step();
  EXPECT_FALSE(fForm->CartwallWindow()->isVisible());
  fForm->SetSessionEnding();
  fForm.reset();
  PumpGUI();
  auto config = Instance().GetConfig();
  EXPECT_EQ(config->ReadInteger("preferences", "MainForm", "BrowserWidth", 0), 333);
  EXPECT_FALSE(config->ReadOnOff("preferences", "Cartwall", "Visible", true));

  fForm = CreatePlayoutMainForm(Instance());
  fForm->resize(1280, 720);
  fForm->show();
  Step();
  EXPECT_EQ(Auto().RightPane()->width(), 333);
  EXPECT_FALSE(fForm->CartwallWindow()->isVisible());
}

// Closing the window takes the browsers out of the host.
TEST_F(MainFormTest, ClosingTheWindowEmptiesTheBrowserHost) {
  auto* host = dynamic_cast<TBaseBrowserHostForm*>(fForm->BrowserHost());
  ASSERT_NE(host, nullptr);
  ASSERT_GT(host->GetCount(), 0);  // the recycle bin without a default preset
  fForm->SetSessionEnding();
  EXPECT_TRUE(fForm->close());
  Step();
  EXPECT_EQ(host->GetCount(), 0);
}

TEST_F(MainFormTest, WithoutScreenObjectsTheToolsButtonGoes) {
  EXPECT_FALSE(fForm->ToolButtonShown("Tools"));
  EXPECT_FALSE(fForm->ToolButtonShown("Separator3"));
  EXPECT_TRUE(fForm->ToolButtonShown("About"));
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

TEST_F(MainFormTest, EditAndDeleteWorkOnTheFocusedPlaylistViewOnly) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.setCurrentIndex(view.model()->index(view.RowOf(control->GetItem(1)), 0));
  // Without the focus on a playlist view both stay disabled and do nothing.
  fForm->setFocus();
  Step();
  fForm->UpdateActions();
  EXPECT_FALSE(fForm->Action(maDeleteItem)->isEnabled());
  fForm->Action(maDeleteItem)->trigger();
  Step();
  EXPECT_EQ(control->GetCount(), 3);
  // With it, Delete removes the focused item.
  fForm->activateWindow();
  view.setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.hasFocus(); }));
  fForm->UpdateActions();
  EXPECT_TRUE(fForm->Action(maDeleteItem)->isEnabled());
  EXPECT_TRUE(fForm->Action(maProperties)->isEnabled());
  EXPECT_EQ(fForm->LastFocusedTreeView(), &view);
  fForm->Action(maDeleteItem)->trigger();
  Step();
  ASSERT_EQ(control->GetCount(), 2);
  EXPECT_EQ(control->GetItem(0)->GetTitle(), "A");
  EXPECT_EQ(control->GetItem(1)->GetTitle(), "C");
}

// The toolbar's Delete is the view's own: it asks where the view asks, and
// the item on air stays in the playlist.
TEST_F(MainFormTest, TheToolbarsDeleteAsksAsTheViewDoesAndKeepsWhatIsOnAir) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.SetDeleteConfirmationItemTypes(TPlaylistItemTypes{control->GetItem(0)->GetItemType()});
  fForm->activateWindow();
  view.setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.hasFocus(); }));
  auto titles = [&] {
    std::string result;
    for (int i = 0; i < control->GetCount(); ++i) result += (i ? "," : "") + control->GetItem(i)->GetTitle();
    return result;
  };
  auto deleteRowOf = [&](const std::string& iTitle, TModalResult iAnswer) {
    for (int row = 0; row < view.model()->rowCount(); ++row)
      if (view.ItemAt(row) && view.ItemAt(row)->GetTitle() == iTitle) view.FocusRow(row);
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {iAnswer};
    fForm->UpdateActions();
    fForm->Action(maDeleteItem)->trigger();
    Step();
  };
  deleteRowOf("B", mrNo);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Do you really want to delete these items?", 0), 0u);
  EXPECT_EQ(titles(), "A,B,C");
  deleteRowOf("B", mrYes);
  EXPECT_EQ(titles(), "A,C");
  // A on air: asked, answered Yes, and still there, playing.
  auto onAir = [&] {
    for (int p = 0; p < control->GetPlayerCount(); ++p)
      if (auto player = control->GetPlayer(p); player->GetState() == psPlaying && player->GetItem())
        return player->GetItem()->GetTitle();
    return std::string();
  };
  QTest::mouseClick(&fForm->PlaylistWindow(0)->Button(cbbAuto), Qt::LeftButton);
  Step();
  QTest::mouseClick(&fForm->PlaylistWindow(0)->Button(cbbPlay), Qt::LeftButton);
  PlayFor(300);
  ASSERT_EQ(onAir(), "A");
  deleteRowOf("A", mrYes);
  EXPECT_EQ(titles(), "A,C");
  EXPECT_EQ(onAir(), "A");
}

TEST_F(MainFormTest, DarkModeSwitchesTheSkinAndIsRemembered) {
  auto skin = GetInstanceSkinManager(Instance());
  ASSERT_EQ(skin->GetMode(), smLight);
  for (bool dark : {true, false}) {
    fForm->Action(maDarkMode)->trigger();
    Step();
    EXPECT_EQ(skin->GetMode(), dark ? smDark : smLight);
    EXPECT_EQ(fForm->Action(maDarkMode)->isChecked(), dark);
    EXPECT_EQ(Instance().GetConfig()->ReadOnOff("preferences", "General", "DarkMode", !dark), dark);
  }
}

class MainFormCaptionTest : public MainFormFixture {
protected:
  std::string GUISettings() override { return "[MainWindow]\nFullCaption=Studio A - Morning\n"; }
};

TEST_F(MainFormCaptionTest, AFullCaptionStaysWhateverThePlaylistDoes) {
  EXPECT_EQ(fForm->windowTitle(), "Studio A - Morning");
  Control(0)->Add(SineItem(400, 1.0));
  Control(0)->ContentNew();
  Step();
  fForm->UpdateCaption();
  EXPECT_EQ(fForm->windowTitle(), "Studio A - Morning");
}

TEST_F(MainFormTest, TheCaptionNamesTheProgramAndThePlaylistsContent) {
  const std::string caption = fForm->windowTitle().toStdString();
  EXPECT_EQ(caption.rfind("Skarvel ", 0), 0u) << caption;
  auto provider = Control(0)->GetContentInfo()->GetProvider();
  ASSERT_TRUE(provider);
  EXPECT_NE(caption.find(" - " + provider->GetShortCaption()), std::string::npos) << caption;
  // An untitled playlist is never called modified.
  EXPECT_EQ(caption.find("(modified)"), std::string::npos) << caption;
}

TEST_F(MainFormTest, DebugImagesLogsTheCustomImagesLoadedAtStart) {
  QTemporaryDir images;
  const std::string root = images.path().toStdString();
  std::filesystem::create_directories(root + "/skarveltest");
  const char* svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>";
  for (const char* file : {"/skarveltest/marker.svg", "/skarveltest/broken.svg", "/toplevel.svg"}) {
    std::ofstream out(root + file);
    out << (std::string(file).find("broken") != std::string::npos ? "not an image" : svg);
  }
  TSVGCatalogue::Instance().LoadCustomImages(root);
  auto log = std::dynamic_pointer_cast<TRecordingSystemLog>(Instance().GetSystemLog());
  ASSERT_NE(log, nullptr);
  const size_t start = log->Entries().size();
  EXPECT_TRUE(Instance().RequireService<ICommandRouter>()->ExecuteCommand("DEBUG IMAGES").Succeeded());
  Step();
  std::vector<std::string> logged;
  const auto entries = log->Entries();
  for (size_t i = start; i < entries.size(); ++i)
    if (entries[i].Category == lcDebug) logged.push_back(entries[i].Message);
  // Only the valid image one folder deep was taken.
  EXPECT_EQ(logged, std::vector<std::string>{"skarveltest\\marker"});
}

}  // namespace
}  // namespace skarvel::test
