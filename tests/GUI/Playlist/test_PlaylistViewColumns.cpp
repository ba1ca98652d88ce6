// The playlist view's columns, areas, overlay and underrun lines: the skin
// chooses and places the columns, attribute and template columns follow their
// item, the areas lie where the layout rules put them, the overlay sits where
// "OverlayPosition" says, and an underrun line stands in front of a fixed item
// while the playlist runs dry before it, on the virtual clock.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QPixmap>

#include <cmath>
#include <fstream>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistColumns.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUITestSupport.h"
#include "PlaybackTestSupport.h"
#include "Playlist/RegionContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

ISkinColorsPtr BuiltInColors() {
  auto palette = std::make_shared<TSkinPalette>();
  palette->Table = DefaultSkinColorTable();
  return palette;
}

std::string OrderText(const TPlaylistColumnSettings& iSettings) {
  std::string text;
  for (TLayoutColumn column : iSettings.Order) text += (text.empty() ? "" : " ") + TEnum<TLayoutColumn>::ToKey(column);
  return text;
}

// Pixels in iBox of iImage that are not iBackground.
int InkIn(const QImage& iImage, const QRect& iBox, const QColor& iBackground) {
  int ink = 0;
  const QRect box = iBox.intersected(iImage.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (iImage.pixelColor(x, y).rgb() != iBackground.rgb()) ++ink;
  return ink;
}

TEST(PlaylistColumnSettingsTest, TheSkinChoosesOrderWidthsAndAlignmentsAndABadSettingKeepsItsDefault) {
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Skin;  // skin.ini lines over the built-in skin
    bool PlayerState;
    std::string Order;
    TLayoutColumn AutoSize;
    std::vector<std::pair<TLayoutColumn, TLayoutColumnInfo>> Infos;
    size_t Problems;
  } cases[] = {
      {"built-in: every column but the unmapped attribute and template ones",
       {},
       false,
       "Player Peakmeter Timing Time Expand Icon Title Ramp Duration EndType Link",
       lcTitle,
       {{lcPlayer, {48, 4, lcaCenter}}, {lcTime, {80, 4, lcaCenter}}, {lcDuration, {100, 4, lcaRight}},
        {lcTitle, {100, 4, lcaCenter}}},
       0},
      {"player state widens the player column", {}, true, "Player Peakmeter Timing Time Expand Icon Title Ramp Duration EndType Link",
       lcTitle, {{lcPlayer, {120, 4, lcaCenter}}}, 0},
      {"a mapped attribute column is 150 wide and left aligned",
       {{"Attribute2", "Mood"}, {"Dynamic1", "%a"}, {"PeakmeterColumnVisible", "off"}},
       false,
       "Player Timing Time Expand Icon Title Attribute2 Dynamic1 Ramp Duration EndType Link",
       lcTitle,
       {{lcAttribute2, {150, 4, lcaLeft}}, {lcDynamic1, {150, 4, lcaLeft}}},
       0},
      {"an explicit order skips unknown and repeated keys and unmapped columns",
       {{"Columns", " Time, Title ,Nope, Title,Attribute1, Duration"}},
       false,
       "Time Title Duration",
       lcTitle,
       {},
       2},
      {"an order without a single column keeps the default one",
       {{"Columns", "Nope"}},
       false,
       "Player Peakmeter Timing Time Expand Icon Title Ramp Duration EndType Link",
       lcTitle,
       {},
       2},
      {"bad width, padding and alignment keep their defaults",
       {{"TitleColumnWidth", "wide"}, {"TimeColumnPadding", "x"}, {"DurationColumnAlignment", "Middle"},
        {"RampColumnWidth", "70"}, {"RampColumnAlignment", "Left"}},
       false,
       "Player Peakmeter Timing Time Expand Icon Title Ramp Duration EndType Link",
       lcTitle,
       {{lcTitle, {100, 4, lcaCenter}}, {lcTime, {80, 4, lcaCenter}}, {lcDuration, {100, 4, lcaCenter}},
        {lcRamp, {70, 4, lcaLeft}}},
       3},
      {"a hidden auto-size column gives way to the first column",
       {{"Columns", "Time,Title,Duration"}, {"AutoSizeColumn", "Duration"}, {"DurationColumnVisible", "off"}},
       false,
       "Time Title",
       lcTime,
       {},
       0},
      {"an auto-size column of no name is the title", {{"AutoSizeColumn", "Widest"}}, false,
       "Player Peakmeter Timing Time Expand Icon Title Ramp Duration EndType Link", lcTitle, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlaylistNodeSkin skin;
    skin.Load(c.Skin);
    TPlaylistColumnSettings settings;
    const auto problems = settings.Load(skin, c.PlayerState);
    EXPECT_EQ(OrderText(settings), c.Order);
    EXPECT_EQ(settings.AutoSizeColumn, c.AutoSize);
    for (const auto& [column, info] : c.Infos) {
      SCOPED_TRACE(TEnum<TLayoutColumn>::ToKey(column));
      EXPECT_EQ(settings.Columns[column].Width, info.Width);
      EXPECT_EQ(settings.Columns[column].Padding, info.Padding);
      EXPECT_EQ(settings.Columns[column].Alignment, info.Alignment);
    }
    EXPECT_EQ(problems.size(), c.Problems) << (problems.empty() ? "" : problems.front());
  }
}

TEST(PlaylistColumnSettingsTest, AreaMarginsKeepTheirLastValueWhenTheSkinDropsThem) {
  TPlaylistNodeSkin skin;
  TPlaylistColumnSettings settings;
  skin.Load({{"CommentMarginLeft", "12"}, {"CommentMarginRight", "6"}});
  settings.Load(skin, false);
  EXPECT_EQ(settings.Areas[laComment].MarginLeft, 12);
  EXPECT_EQ(settings.Areas[laComment].MarginRight, 6);
  EXPECT_EQ(settings.Areas[laContent].MarginLeft, -1);
  skin.Load({});
  settings.Load(skin, false);
  // The built-in skin names the left margins only.
  EXPECT_EQ(settings.Areas[laComment].MarginLeft, -1);
  EXPECT_EQ(settings.Areas[laComment].MarginRight, 6);
}

TEST(PlaylistLayoutTest, ColumnsAndAreasLieWhereTheLayoutRulesPutThem) {
  // Built-in skin, 800 pixels: margins 2 and 2 leave 796; the fixed columns
  // and ten paddings take 552, so the title gets 244. Line at y 8 (row padding), 32 high.
  TPlaylistNodeSkin skin;
  TPlaylistColumnSettings settings;
  settings.Load(skin, false);
  TNodeSkin row = skin.Resolve(TNodeSkinRow{}, *BuiltInColors());
  const struct {
    TLayoutColumn Column;
    QRect Rect;
  } columns[] = {{lcPlayer, {2, 8, 48, 32}},   {lcPeakmeter, {54, 8, 20, 32}}, {lcTiming, {78, 8, 24, 32}},
                 {lcTime, {106, 8, 80, 32}},   {lcExpand, {190, 8, 32, 32}},   {lcIcon, {226, 8, 48, 32}},
                 {lcTitle, {278, 8, 244, 32}}, {lcRamp, {526, 8, 64, 32}},     {lcDuration, {594, 8, 100, 32}},
                 {lcEndType, {698, 8, 48, 32}}, {lcLink, {750, 8, 48, 32}}};
  TNodeLayoutInput input;
  input.ProgressBar = true;
  input.Expanded = true;
  input.Content = "Jingle (0:05), News (3:00)";
  input.Comment = "Read the traffic after the news";
  const TNodeLayout layout = ComputeNodeLayout(settings, row, 800, input);
  for (const auto& c : columns) {
    SCOPED_TRACE(TEnum<TLayoutColumn>::ToKey(c.Column));
    EXPECT_EQ(layout.ColumnRect[c.Column], c.Rect);
  }
  EXPECT_TRUE(layout.ColumnRect[lcAttribute1].isNull());
  // Progress bar: 4 below the line, 12 high, from the left margin.
  EXPECT_TRUE(layout.VisibleAreas[laProgressBar]);
  EXPECT_EQ(layout.AreaRect[laProgressBar], QRect(2, 44, 794, 12));
  // Content: 2 below the bar, under the title column, to the right margin.
  const QRect content = layout.AreaRect[laContent];
  EXPECT_EQ(content.topLeft(), QPoint(278, 58));
  EXPECT_EQ(content.right(), 797);
  EXPECT_GT(content.height(), 0);
  // Comment: 8 below the content; the row ends 8 below the comment.
  const QRect comment = layout.AreaRect[laComment];
  EXPECT_EQ(comment.top(), content.bottom() + 1 + 8);
  EXPECT_EQ(comment.left(), 278);
  EXPECT_EQ(layout.TotalHeight, comment.bottom() + 1 + 8);

  // A left margin of its own, a collapsed row, and an underrun line.
  skin.Load({{"ContentMarginLeft", "10"}, {"ContentMarginRight", "20"}});
  settings.Load(skin, false);
  TNodeLayout own = ComputeNodeLayout(settings, row, 800, input);
  EXPECT_EQ(own.AreaRect[laContent].left(), 12);
  EXPECT_EQ(own.AreaRect[laContent].right(), 777);
  input.Expanded = false;
  input.ProgressBar = false;
  EXPECT_EQ(ComputeNodeLayout(settings, row, 800, input).TotalHeight, 8 + 32 + 8);
  input.Underrun = true;
  input.Expanded = true;
  const TNodeLayout underrun = ComputeNodeLayout(settings, row, 800, input);
  EXPECT_EQ(underrun.TotalHeight, 48);
  EXPECT_FALSE(underrun.VisibleAreas[laContent] || underrun.VisibleAreas[laComment]);
}

TEST(PlaylistLayoutTest, SplitTitleModesHalveTheTitleColumn) {
  TPlaylistNodeSkin skin;
  TPlaylistColumnSettings settings;
  skin.Load({{"Columns", "Title"}});
  settings.Load(skin, false);
  TNodeSkin row = skin.Resolve(TNodeSkinRow{}, *BuiltInColors());
  const struct {
    TTitleDisplayMode Mode;
    QRect Title, Artist;
  } cases[] = {
      {tdmVSplitTitleArtist, {2, 8, 196, 16}, {2, 24, 196, 16}},
      {tdmVSplitArtistTitle, {2, 24, 196, 16}, {2, 8, 196, 16}},
      {tdmHSplitTitleArtist, {2, 8, 98, 32}, {100, 8, 98, 32}},
      {tdmHSplitArtistTitle, {100, 8, 98, 32}, {2, 8, 98, 32}},
      {tdmJoinTitleArtist, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TEnum<TTitleDisplayMode>::ToKey(c.Mode));
    row.TitleDisplayMode = c.Mode;
    const TNodeLayout layout = ComputeNodeLayout(settings, row, 200, {});
    EXPECT_EQ(layout.SplitTitleRect, c.Title);
    EXPECT_EQ(layout.SplitArtistRect, c.Artist);
  }
}

class PlaylistViewColumnsTest : public PlaybackLogicTest {
protected:
  void TearDown() override {
    CloseInstanceWindows();
    PlaybackLogicTest::TearDown();
  }
  TModuleClassListScope fGUIModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};

  void WithSkin(const std::string& iText) {
    std::ofstream(fRoot / "config" / "skin.ini") << iText;
    RestartWithMain("");
  }
  void Settle(const std::function<bool()>& iDone = [] { return true; }) {
    fClock->RunUntilIdle();
    ASSERT_TRUE(ProcessEventsUntil([&] {
      fClock->RunUntilIdle();
      return iDone();
    }));
  }
  // The view with the focus or without it; false when it would not take it.
  bool GiveFocus(TPlaybackTreeView& iView, bool iFocus) {
    if (!iFocus) {
      iView.clearFocus();
      return !iView.hasFocus();
    }
    iView.activateWindow();
    iView.setFocus();
    return ProcessEventsUntil([&] { return iView.hasFocus(); });
  }
  QImage Shot(TPlaybackTreeView& iView) {
    QApplication::processEvents();
    return iView.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(PlaylistViewColumnsTest, AttributeAndTemplateColumnsShowTheirItemAndFollowAChangeInOneRow) {
  WithSkin("[Playlist]\nAttribute1=Mood\nDynamic1=%a / %I\nColumns=Time,Title,Attribute1,Dynamic1,Duration\n"
           "Attribute1ColumnWidth=120\n");
  auto control = NewControl();
  for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
  control->GetItem(1)->SetArtist("Band");
  control->GetItem(1)->GetAttributes()->SetValue("Mood", "Calm");
  TPlaybackTreeView view(Instance(), control);
  view.resize(900, 400);
  view.show();
  Settle();
  EXPECT_EQ(view.ColumnText(1, lcAttribute1), "Calm");
  EXPECT_EQ(view.ColumnText(0, lcAttribute1), "");
  EXPECT_EQ(view.ColumnText(1, lcDynamic1), "Band / Music");
  EXPECT_EQ(view.ColumnText(1, lcAttribute2), "") << "not mapped, not shown";
  EXPECT_EQ(view.RowLayout(1).ColumnRect[lcAttribute1].width(), 120);
  // What the rows show is drawn: ink in B's attribute column, none in A's.
  const QColor row = ColorToQColor(view.RowState(0).Skin.Colors[ctRow]);
  QImage shot = Shot(view);
  EXPECT_GT(InkIn(shot, view.RowLayout(1).ColumnRect[lcAttribute1], row), 20);
  EXPECT_EQ(InkIn(shot, view.RowLayout(0).ColumnRect[lcAttribute1], row), 0);

  // An attribute set on A reaches its row alone, without a reset.
  int resets = 0;
  QObject context;
  QObject::connect(&view.Model(), &QAbstractItemModel::modelReset, &context, [&] { ++resets; });
  const int repaints = view.RowRepaints();
  control->GetItem(0)->GetAttributes()->SetValue("Mood", "Bright");
  Settle([&] { return view.ColumnText(0, lcAttribute1) == "Bright"; });
  EXPECT_EQ(view.ColumnText(0, lcAttribute1), "Bright");
  EXPECT_EQ(view.ColumnText(1, lcAttribute1), "Calm");
  EXPECT_EQ(resets, 0);
  EXPECT_GE(view.RowRepaints() - repaints, 1);
  EXPECT_LE(view.RowRepaints() - repaints, 2);
  shot = Shot(view);
  EXPECT_GT(InkIn(shot, view.RowLayout(0).ColumnRect[lcAttribute1], row), 20);
}

TEST_F(PlaylistViewColumnsTest, RegionContainersListEachRegionAndTheAutoCommentPrecedesTheComment) {
  WriteConfig("gui", "[Playlist0]\nAutoCommentFormat=Type %I\\nby %a\n");
  std::ofstream(fRoot / "config" / "skin.ini") << "[Playlist]\nContentSectionSeparator=||\n";
  RestartWithMain("[Regions]\nActiveCount=3\nItem1=North\nItem2=South\nItem3=East\n");
  auto control = NewControl();
  auto regional = CreateInstanceObject<TRegionContainerPlaylistItem>(Instance());
  regional->SetTitle("Local news");
  regional->GetContent(1)->Add(Song("North News", 90));
  regional->GetContent(1)->Add(Song("North Weather", 30));
  regional->GetContent(3)->Add(Song("East News", 75));
  control->Add(regional);
  auto song = Song("A");
  song->SetArtist("Band");
  control->Add(song);
  auto commented = Song("B");
  commented->SetComment("Talk over the intro");
  control->Add(commented);
  TPlaybackTreeView view(Instance(), control);
  Settle();
  EXPECT_EQ(view.RowContentText(0), "North: North News (1:30), North Weather (0:30)||South: ||East: East News (1:15)");
  EXPECT_TRUE(view.RowCanExpand(0));
  EXPECT_EQ(view.RowCommentText(1), "Type Music\r\nby Band");
  EXPECT_EQ(view.RowCommentText(2), "Type Music\r\nby \r\nTalk over the intro");
  // Every item has a text to show now: each row can expand.
  EXPECT_TRUE(view.RowCanExpand(1));
}

TEST_F(PlaylistViewColumnsTest, ThePlayerAndTimeColumnsSayWhatThePlayerDoesAndWhenTheItemStarts) {
  auto control = NewControl();
  for (const char* title : {"A", "B", "C", "D", "E"}) control->Add(Song(title));
  control->GetItem(3)->SetTiming(timExcluded);
  control->GetItem(4)->SetPadding(5);
  TPlaybackTreeView view(Instance(), control);
  Settle();
  auto captions = [&] {
    std::string text;
    for (int row = 0; row < 3; ++row) text += "[" + view.ColumnText(row, lcPlayer) + "]";
    return text;
  };
  // Assist mode: A in the next player, B loaded in the other, C in none.
  const std::string first = "P" + std::to_string(view.RowState(0).InPlayer + 1);
  const std::string second = "P" + std::to_string(view.RowState(1).InPlayer + 1);
  EXPECT_EQ(captions(), "[" + first + "][" + second + "][]");
  TPlaylistGUIOptions options = view.Options();
  options.Include(plgoPlayerState);
  view.SetOptions(options);
  // Loaded, neither next nor pre-listened, in assist: the caption alone.
  EXPECT_EQ(captions(), "[NEXT - " + first + "][" + second + "][]");
  EXPECT_EQ(view.ColumnSettings().Columns[lcPlayer].Width, 120) << "the state needs the wider column";
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle([&] { return view.RowState(0).State == psPlaying; });
  EXPECT_EQ(view.ColumnText(0, lcPlayer), "ON AIR - " + first);
  Player(view.RowState(0).InPlayer).Finish();
  Settle([&] { return view.ColumnText(0, lcPlayer).rfind("EOF - ", 0) == 0; });
  EXPECT_EQ(view.ColumnText(0, lcPlayer), "EOF - " + first);

  // Times: reckoned from now in automation, none for an excluded item, a blank for a padded one.
  EXPECT_EQ(view.ColumnText(2, lcTime).size(), 8u) << view.ColumnText(2, lcTime);
  EXPECT_EQ(view.ColumnText(3, lcTime), "");
  EXPECT_EQ(view.ColumnText(4, lcTime), " ");
  control->SetItemState(control->GetItem(2), pisPlayed);
  Settle([&] { return view.ColumnText(2, lcTime) == "?"; });
  EXPECT_EQ(view.ColumnText(2, lcTime), "?") << "a played item has no reckoned start";
}

TEST_F(PlaylistViewColumnsTest, ABadColumnSettingIsLoggedAndKeepsItsDefault) {
  WithSkin("[Playlist]\nTimeColumnWidth=broad\nColumns=Time,Nope,Title\n");
  auto control = NewControl();
  control->Add(Song("A"));
  TPlaybackTreeView view(Instance(), control);
  EXPECT_EQ(view.ColumnSettings().Columns[lcTime].Width, 100);
  EXPECT_EQ(OrderText(view.ColumnSettings()), "Time Title");
  const auto warnings = LogLines(lcWarning);
  auto logged = [&](const std::string& iText) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& iLine) { return iLine.find(iText) != std::string::npos; });
  };
  EXPECT_TRUE(logged("\"TimeColumnWidth=broad\" is not a whole number; kept 100"));
  EXPECT_TRUE(logged("\"Columns\" names no column \"Nope\""));
}

TEST_F(PlaylistViewColumnsTest, APlayingRowShowsItsProgressBarAndAnExpandedRowItsComment) {
  WithSkin("[Playlist]\nElapsedColor=#00FF00\nRemainingColor=#0000FF\nRowColor=#FFFFFF\n");
  auto control = NewControl();
  control->Add(Song("A", 200));
  control->Add(Song("B", 200));
  control->GetItem(1)->SetComment("Read the weather after this one");
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  Settle();
  view.SetRowExpanded(1, true);
  EXPECT_FALSE(view.RowLayout(0).VisibleAreas[laProgressBar]) << "loaded, not playing";
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle([&] { return view.RowState(0).State == psPlaying; });
  Settle([&] { return view.RowLayout(0).VisibleAreas[laProgressBar]; });
  const TNodeLayout playing = view.RowLayout(0);
  ASSERT_TRUE(playing.VisibleAreas[laProgressBar]);
  const QRect line = view.visualRect(view.Model().index(0, 0));
  const int ribbon = 8 + 4;
  EXPECT_EQ(playing.AreaRect[laProgressBar].topLeft(), line.topLeft() + QPoint(ribbon + 2, 8 + 32 + 4));
  EXPECT_EQ(line.height(), 8 + 32 + 4 + 12 + 8);
  // The fake player has no source: the bar is the row's remaining colour at position 0.
  QImage shot = Shot(view);
  EXPECT_EQ(shot.pixelColor(playing.AreaRect[laProgressBar].center()).rgb(), QColor(0, 0, 255).rgb());
  // B's comment is written in its area, under the title column.
  const TNodeLayout expanded = view.RowLayout(1);
  ASSERT_TRUE(expanded.VisibleAreas[laComment]);
  EXPECT_EQ(expanded.AreaRect[laComment].left(), expanded.ColumnRect[lcTitle].left());
  EXPECT_GT(InkIn(shot, expanded.AreaRect[laComment], Qt::white), 50);
  // A narrower view wraps the comment on more lines: the row grows.
  const int wide = view.visualRect(view.Model().index(1, 0)).height();
  view.resize(420, 400);
  Settle([&] { return view.visualRect(view.Model().index(1, 0)).height() > wide; });
  EXPECT_GT(view.visualRect(view.Model().index(1, 0)).height(), wide);
  EXPECT_EQ(view.visualRect(view.Model().index(1, 0)).height(),
            view.RowLayout(1).AreaRect[laComment].bottom() + 1 + 8 - view.visualRect(view.Model().index(1, 0)).top());
}

TEST_F(PlaylistViewColumnsTest, AnUnderrunRowStandsBeforeAFixedItemWhileThePlaylistRunsDryBeforeIt) {
  WithSkin("[Playlist]\nUnderrunRowColor=#FFEE00\n");
  auto control = NewControl();
  WithoutAutoLoad();
  // In automation the times run from now, before anything plays.
  control->SetAutomation(true);
  control->Add(Song("A", 180));
  auto fixed = Song("News", 120);
  fixed->SetTiming(timHard);
  // Ten minutes from now: A leaves seven of them empty.
  const TDateTime now = Instance().FakeNow();
  fixed->SetFixTime(now - std::floor(now) + 600.0 / 86400);
  control->Add(fixed);
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  Settle([&] { return view.UnderrunRowOf(fixed) == 1; });
  // A, the underrun row, the news: the underrun row carries no item of its own.
  ASSERT_EQ(view.Model().rowCount(), 3);
  EXPECT_TRUE(view.IsUnderrunRow(1));
  EXPECT_FALSE(view.IsUnderrunRow(0));
  EXPECT_FALSE(view.IsUnderrunRow(2));
  EXPECT_EQ(view.ItemAt(1), nullptr);
  EXPECT_EQ(view.RowItem(1), fixed);
  EXPECT_EQ(view.RowOf(fixed), 2);
  EXPECT_EQ(view.UnderrunRowOf(control->GetItem(0)), -1);
  EXPECT_TRUE(view.UnderrunRect(0).isEmpty());
  const QRect band = view.visualRect(view.Model().index(1, 0));
  EXPECT_EQ(view.UnderrunRect(2), band);
  EXPECT_NEAR(view.RowState(1).Underrun, 420, 1);
  // The built-in skin makes underrun rows 64 high, with the row padding around.
  EXPECT_EQ(band.height(), 8 + 64 + 8);
  EXPECT_EQ(view.visualRect(view.Model().index(2, 0)).height(), 8 + 32 + 8);
  EXPECT_EQ(view.RowLayout(2).ColumnRect[lcTitle].top(), band.bottom() + 1 + 8);
  EXPECT_FALSE(view.UnderrunLayout(1).ColumnRect[lcTitle].isNull());
  EXPECT_TRUE(view.RowLayout(1).ColumnRect[lcTitle].isNull());
  QImage shot = Shot(view);
  EXPECT_EQ(shot.pixelColor(band.left() + band.width() / 2, band.top() + 3).rgb(), QColor(0xFF, 0xEE, 0x00).rgb());
  EXPECT_GT(InkIn(shot, band, QColor(0xFF, 0xEE, 0x00)), 100) << "the time, the word and the gap are written";
  // A drop anywhere on the underrun row goes before the news; on the news' own lower half, after it.
  EXPECT_EQ(view.InsertionIndexAt(QPoint(100, band.bottom() - 2)), 1);
  EXPECT_EQ(view.InsertionIndexAt(QPoint(100, band.top() + 2)), 1);
  EXPECT_EQ(view.GetInsertionIndex(1, dmBelow), 1);
  EXPECT_EQ(view.InsertionIndexAt(QPoint(100, view.visualRect(view.Model().index(2, 0)).bottom() - 2)), 2);

  // The underrun row is selected like any row, but it is no item: the
  // selection, the focused item and the keys pass it by.
  view.setFocus();
  view.FocusRow(1);
  EXPECT_TRUE(view.selectionModel()->isSelected(view.Model().index(1, 0)));
  EXPECT_EQ(view.GetSelection()->GetCount(), 0);
  EXPECT_EQ(view.FocusedItem(), nullptr);
  EXPECT_EQ(view.CurrentInsertionPoint(), 1);
  QTest::keyClick(&view, Qt::Key_Delete);
  Settle();
  EXPECT_EQ(control->GetCount(), 2);
  view.selectionModel()->select(view.Model().index(0, 0), QItemSelectionModel::Select);
  IPlaylistPtr selection = view.GetSelection();
  ASSERT_EQ(selection->GetCount(), 1);
  EXPECT_EQ(selection->GetItem(0), control->GetItem(0));

  // Another playlist's item dropped on the underrun row lands before the news.
  Instance().GetFactory().RegisterClass(
      IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
  IPlaylistPtr dragged = Instance().GetFactory().CreateTemporaryPlaylist();
  dragged->Add(Song("Jingle", 10));
  std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*dragged));
  const QRect dropBand = view.visualRect(view.Model().index(1, 0));
  ASSERT_TRUE(view.IsUnderrunRow(view.indexAt(dropBand.center()).row()));
  EXPECT_TRUE(view.DropAt(*data, dropBand.center(), Qt::NoModifier));
  ASSERT_EQ(control->GetCount(), 3);
  EXPECT_EQ(control->GetItem(1)->GetTitle(), "Jingle");
  EXPECT_EQ(control->GetItem(2), fixed);
  // Still late: the underrun row follows the news to its new row.
  Settle([&] { return view.Model().Source().rowCount() == 3 && view.UnderrunRowOf(fixed) == 2; });
  EXPECT_EQ(view.RowOf(fixed), 3);
  EXPECT_NEAR(view.RowState(3).Underrun, 410, 1);
  control->Delete(1);
  Settle([&] { return view.Model().Source().rowCount() == 2 && view.UnderrunRowOf(fixed) == 1; });

  // A longer item before the news fills the gap: the row goes.
  control->Insert(1, Song("Long", 500));
  Settle([&] { return view.Model().rowCount() == 3 && view.UnderrunRowOf(fixed) < 0; });
  EXPECT_FALSE(view.IsUnderrunRow(1));
  EXPECT_TRUE(view.UnderrunRect(2).isEmpty());
  EXPECT_EQ(view.visualRect(view.Model().index(2, 0)).height(), 8 + 32 + 8);
  // Gone again: the gap comes back.
  control->Delete(1);
  Settle([&] { return view.UnderrunRowOf(fixed) == 1; });
  EXPECT_FALSE(view.UnderrunRect(2).isEmpty());
  // Time passes with nothing playing: the list starts later and later, until
  // A would end after the news starts.
  for (int minute = 0; minute < 8; ++minute) {
    fClock->Advance(60 * 1000);
    Refresh();
  }
  Settle([&] { return view.UnderrunRowOf(fixed) < 0; });
  EXPECT_EQ(view.Model().rowCount(), 2) << view.RowState(1).Underrun;
}

// The skin's grid and selection keys: the line under each row and after each
// column, the selection's colour with and without the focus, solid or with
// the row showing through, hidden without the focus, and the selected text's colour.
TEST_F(PlaylistViewColumnsTest, TheSkinsGridAndSelectionKeysMarkTheRows) {
  enum TLine { lnNone, lnDotted, lnSolid };
  enum TFill { flNone, flBlended, flSolid };
  const struct {
    const char* Name;
    std::string Skin;  // lines of the [Playlist] section
    bool Focus;
    TLine Line;
    QColor LineColor;
    bool VertLines;
    TFill Fill;
    QColor FillColor;
    QColor TextColor;  // of the selected row's title; invalid: SelectedFontColor is not used
  } cases[] = {
      {"built in: a dotted silver line, the highlight blended while focused", "", true, lnDotted, QColor(192, 192, 192),
       false, flBlended, QColor(0x00, 0x78, 0xD7), QColor(255, 255, 255)},
      {"solid red lines after the columns too, a solid green selection, blue text",
       "GridLineStyle=solid\nGridLineColor=#FF0000\nVertGridLines=on\nUseBlendedSelection=off\n"
       "FocusedSelectionColor=#00FF00\nSelectedFontColor=#0000FF\n",
       true, lnSolid, QColor(255, 0, 0), true, flSolid, QColor(0, 255, 0), QColor(0, 0, 255)},
      {"without the focus: the unfocused colour, the text its own",
       "GridLineStyle=solid\nGridLineColor=#FF0000\nUseBlendedSelection=off\nFocusedSelectionColor=#00FF00\n"
       "UnfocusedSelectionColor=#FFFF00\nSelectedFontColor=#0000FF\n",
       false, lnSolid, QColor(255, 0, 0), false, flSolid, QColor(255, 255, 0), {}},
      {"no lines, and the selection hidden without the focus", "GridLines=off\nHideSelection=on\n", false, lnNone,
       QColor(192, 192, 192), false, flNone, {}, {}},
      {"a hidden selection still shows with the focus",
       "HideSelection=on\nUseBlendedSelection=off\nFocusedSelectionColor=#00FF00\n", true, lnDotted,
       QColor(192, 192, 192), false, flSolid, QColor(0, 255, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WithSkin("[Playlist]\n" + c.Skin);
    auto control = NewControl();
    control->Add(Song("A"));
    control->Add(Song("B"));
    TPlaybackTreeView view(Instance(), control);
    view.resize(700, 300);
    view.show();
    Settle([&] { return view.Model().rowCount() == 2; });
    const QRect row = view.visualRect(view.Model().index(0, 0));
    const QRect title = view.RowLayout(0).ColumnRect[lcTitle];
    const QPoint plain(title.right() - 10, title.center().y());  // no text there
    const QImage before = Shot(view);
    view.FocusRow(0);
    ASSERT_TRUE(GiveFocus(view, c.Focus));
    const QImage shot = Shot(view);

    int line = 0;
    for (int x = row.left() + 20; x < row.left() + 220; ++x) line += shot.pixelColor(x, row.bottom()) == c.LineColor;
    switch (c.Line) {
      case lnSolid: EXPECT_EQ(line, 200); break;
      case lnDotted: EXPECT_TRUE(line > 50 && line < 150) << line; break;
      case lnNone: EXPECT_EQ(line, 0); break;
    }
    const QRect time = view.RowLayout(0).ColumnRect[lcTime];
    EXPECT_EQ(shot.pixelColor(time.right(), row.center().y()) == c.LineColor, c.VertLines);

    const QColor under = before.pixelColor(plain), over = shot.pixelColor(plain);
    if (c.Fill == flNone) {
      EXPECT_EQ(over, under);
    } else if (c.Fill == flSolid) {
      EXPECT_EQ(over, c.FillColor);
    } else {
      EXPECT_NE(over, under);
      EXPECT_NE(over, c.FillColor);
      auto between = [](int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); };
      EXPECT_TRUE(between(over.red(), under.red(), c.FillColor.red()) &&
                  between(over.green(), under.green(), c.FillColor.green()) &&
                  between(over.blue(), under.blue(), c.FillColor.blue()))
          << over.name().toStdString();
    }
    // The title in the selected text's colour, over the selection; else none of the skin's blue.
    const QColor ink = c.TextColor.isValid() ? c.TextColor : QColor(0, 0, 255);
    int inked = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
      for (int x = title.left(); x <= title.right(); ++x) inked += shot.pixelColor(x, y) == ink;
    if (c.TextColor.isValid()) {
      EXPECT_GT(inked, 5) << "the title is written in the selected text's colour";
    } else {
      EXPECT_EQ(inked, 0);
    }
  }
}

// The contrast of two colours as the accessibility guidelines reckon it (1 to 21).
double Contrast(const QColor& iA, const QColor& iB) {
  auto luminance = [](const QColor& iColor) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(iColor.redF()) + 0.7152 * channel(iColor.greenF()) + 0.0722 * channel(iColor.blueF());
  };
  const double a = luminance(iA), b = luminance(iB);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// In the dark mode the rows are dark, and a selected row stays readable with
// and without the focus: its title stands out from the selection behind it.
TEST_F(PlaylistViewColumnsTest, InTheDarkModeASelectedRowStaysReadable) {
  WithSkin("[Playlist]\n");
  ISkinManagerPtr skin = GetInstanceSkinManager(Instance());
  ASSERT_TRUE(skin);
  skin->SetMode(smDark);
  auto control = NewControl();
  control->Add(Song("A Rather Long Title To Read"));
  control->Add(Song("B"));
  TPlaybackTreeView view(Instance(), control);
  view.resize(700, 300);
  view.show();
  Settle([&] { return view.Model().rowCount() == 2; });
  const QRect title = view.RowLayout(1).ColumnRect[lcTitle];
  const QImage plain = Shot(view);
  EXPECT_LT(plain.pixelColor(title.right() - 10, title.center().y()).lightness(), 100) << "a dark row";
  view.FocusRow(0);
  for (bool focus : {true, false}) {
    SCOPED_TRACE(focus ? "with the focus" : "without the focus");
    ASSERT_TRUE(GiveFocus(view, focus));
    const QImage shot = Shot(view);
    const QRect selected = view.RowLayout(0).ColumnRect[lcTitle];
    const QColor behind = shot.pixelColor(selected.right() - 10, selected.center().y());
    double best = 1;
    for (int y = selected.top(); y <= selected.bottom(); ++y)
      for (int x = selected.left(); x < selected.left() + 120 && x <= selected.right(); ++x)
        best = std::max(best, Contrast(shot.pixelColor(x, y), behind));
    EXPECT_GE(best, 4.5) << "the title on " << behind.name().toStdString();
  }
}

// The gap is a difference of day fractions: most whole gaps come out a hair
// short of their second, and the underrun row must still show that second.
TEST_F(PlaylistViewColumnsTest, AnUnderrunRowShowsItsGapToTheSecondWhateverTheDayFractionsMakeOfIt) {
  auto control = NewControl();
  WithoutAutoLoad();
  control->SetAutomation(true);
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  const TDateTime now = Instance().FakeNow();
  const struct {
    double Before;     // seconds of the item before the fixed one
    double FixedAt;    // seconds from now
    const char* Gap;   // the underrun row's Duration text
    const char* From;  // and its Time text: where the item before ends
  } cases[] = {
      {100, 600, "8:20", "12:01:40"},
      {60, 3600, "59:00", "12:01:00"},
      {200, 1200, "16:40", "12:03:20"},
      {240, 300, "1:00", "12:04:00"},
      {180, 600, "7:00", "12:03:00"},  // reckoned exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Gap);
    auto fixed = Song("News", 120);
    fixed->SetTiming(timHard);
    fixed->SetFixTime(now - std::floor(now) + c.FixedAt / 86400);
    {
      TUpdateScope update(*control);
      control->Clear();
      control->Add(Song("A", c.Before));
      control->Add(fixed);
      update.End();
    }
    Settle([&] { return view.UnderrunRowOf(fixed) == 1; });
    EXPECT_EQ(view.ColumnText(1, lcDuration), c.Gap);
    EXPECT_EQ(view.ColumnText(1, lcTime), c.From);
    EXPECT_EQ(view.ColumnText(1, lcTitle), "") << "the word is drawn, no column text";
  }
}

// A long list: a change of one item looks at that item's row for a late
// start, not at the whole list, and a gap that opens or closes through the
// times alone still brings or takes its underrun row.
TEST_F(PlaylistViewColumnsTest, OneItemsChangeLooksAtItsOwnRowsForAnUnderrunNotAtTheWholeList) {
  auto control = NewControl();
  WithoutAutoLoad();
  control->SetAutomation(true);
  const int songs = 1000;
  {
    TUpdateScope update(*control);
    for (int i = 0; i < songs; ++i) control->Add(Song("Song " + std::to_string(i), 3));
    update.End();
  }
  // Behind the list's end: a gap of an hour before it.
  auto fixed = Song("News", 120);
  fixed->SetTiming(timHard);
  const TDateTime now = Instance().FakeNow();
  auto timeOfDay = [&](double iSecondsFromNow) {
    const TDateTime at = now + iSecondsFromNow / 86400;
    return at - std::floor(at);
  };
  fixed->SetFixTime(timeOfDay(songs * 3.0 + 3600));
  control->Add(fixed);
  control->Add(Song("Last", 180));
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  Settle([&] { return view.UnderrunRowOf(fixed) == songs; });
  ASSERT_EQ(view.Model().rowCount(), songs + 3);

  const struct {
    const char* Name;
    std::function<void()> Change;
    bool Late;
  } cases[] = {
      {"the last item skipped", [&] { control->GetMetadata(songs + 1)->SetState(pisSkipped); }, true},
      {"the last item back", [&] { control->GetMetadata(songs + 1)->SetState(pisNormal); }, true},
      {"the news' title", [&] { fixed->SetTitle("Headlines"); }, true},
      // A second before the songs end: no gap, and no song moves.
      {"the news in time: the gap closes", [&] { fixed->SetFixTime(timeOfDay(songs * 3.0 - 1)); }, false},
      {"the news late again: the gap opens", [&] { fixed->SetFixTime(timeOfDay(songs * 3.0 + 3600)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int looksBefore = view.UnderrunLooks(), computationsBefore = view.StateComputations();
    c.Change();
    Refresh();
    Settle([&] { return (view.UnderrunRowOf(fixed) >= 0) == c.Late; });
    Settle();
    view.viewport()->grab();
    EXPECT_LT(view.UnderrunLooks() - looksBefore, 10) << "rows looked at for one item's change";
    // The list as a whole looked at again names no row: the rows in view
    // keep their states, and no other row is laid out anew.
    EXPECT_LT(view.StateComputations() - computationsBefore, 10) << "row states worked out";
    EXPECT_EQ(view.Model().rowCount(), songs + 2 + (c.Late ? 1 : 0));
    EXPECT_EQ(view.RowOf(fixed), songs + (c.Late ? 1 : 0));
  }
  // A change of the sequence looks at every row once more.
  const int looksBefore = view.UnderrunLooks();
  control->Delete(0);
  Settle([&] { return view.Model().Source().rowCount() == songs + 1; });
  Settle();
  EXPECT_GE(view.UnderrunLooks() - looksBefore, songs);
  EXPECT_EQ(view.UnderrunRowOf(fixed), songs - 1);
}

// A long list: one item's change reaches the view as a change of its own row
// only; the rows are not laid out again (a layout measures every row) and the
// row is painted again when in view, unless its height changed: then the
// rows below it move. The changes move no start time of other items.
TEST_F(PlaylistViewColumnsTest, OneItemsChangeSignalsAndPaintsItsOwnRowWithoutALayout) {
  auto control = NewControl();
  WithoutAutoLoad();
  const int songs = 1000, last = songs - 1;
  {
    TUpdateScope update(*control);
    for (int i = 0; i < songs; ++i) control->Add(Song("Song " + std::to_string(i), 180));
    update.End();
  }
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  Settle();
  view.SetRowExpanded(last - 1, true);
  view.scrollToBottom();
  Settle();
  Shot(view);
  struct {
    int Changes = 0, ChangedRows = 0, Structural = 0;
  } seen;
  QObject context;
  QAbstractItemModel& model = view.Model();
  QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                   [&](const QModelIndex& iTopLeft, const QModelIndex& iBottomRight) {
                     ++seen.Changes;
                     seen.ChangedRows += iBottomRight.row() - iTopLeft.row() + 1;
                   });
  for (auto structural : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    QObject::connect(&model, structural, &context, [&] { ++seen.Structural; });
  QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context, [&] { ++seen.Structural; });
  QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [&] { ++seen.Structural; });
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context, [&] { ++seen.Structural; });
  auto rect = [&](int iRow) { return view.visualRect(model.index(iRow, 0)); };

  const struct {
    const char* Name;
    std::function<void()> Change;
    int Row;
    bool Grows;
  } cases[] = {
      {"the last song skipped", [&] { control->GetMetadata(last)->SetState(pisSkipped); }, last, false},
      {"the last song back", [&] { control->GetMetadata(last)->SetState(pisNormal); }, last, false},
      {"the last song skipped again", [&] { control->GetMetadata(last)->SetState(pisSkipped); }, last, false},
      {"a title far above the view", [&] { control->GetItem(2)->SetTitle("Renamed"); }, 2, false},
      {"a title in view", [&] { control->GetItem(last - 2)->SetTitle("Renamed too"); }, last - 2, false},
      {"a comment on an expanded row in view", [&] { control->GetItem(last - 1)->SetComment("Read the weather"); },
       last - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    seen = {};
    const int measuresBefore = view.RowMeasures(), looksBefore = view.RowsInViewLooks();
    const QRect before = rect(c.Row), nextBefore = rect(c.Row + 1);
    const bool inView = before.intersects(view.viewport()->rect());
    c.Change();
    Refresh();
    Settle([&] { return seen.Changes > 0; });
    if (c.Grows) Settle([&] { return rect(c.Row).height() > before.height(); });
    // A row in view is painted again with what it shows now, without a grab.
    auto painted = [&] {
      const TPlaylistRowState& state = view.RowState(c.Row);
      return state.InputsPainted && state.PaintedInputs == view.RowInputs(c.Row);
    };
    if (inView) Settle(painted);
    ProcessEventsUntil([] { return false; }, 20);
    EXPECT_LE(seen.ChangedRows, 2) << "rows the model named changed";
    EXPECT_EQ(seen.Structural, 0);
    // The list's own change names no row: only the rows in view are looked at.
    EXPECT_LT(view.RowsInViewLooks() - looksBefore, songs / 10);
    const QRect after = rect(c.Row);
    if (c.Grows) {
      EXPECT_GT(after.height(), before.height());
      // The row below moved down: nothing overlaps.
      EXPECT_EQ(rect(c.Row + 1).top(), after.bottom() + 1);
      EXPECT_GT(rect(c.Row + 1).top(), nextBefore.top());
    } else {
      EXPECT_EQ(after, before);
      // A paint of the view measures the rows in view; a layout all of them.
      EXPECT_LT(view.RowMeasures() - measuresBefore, songs / 10) << "rows measured for one item's change";
    }
  }
  EXPECT_EQ(view.RowState(last).State, psSkipped);
  EXPECT_EQ(view.RowState(2).State, psEmpty);
}

// One item's change that moves the times of the rows after it: the rows in
// view are painted again with their new start times, and each changed row is
// measured, not the whole list once per row.
TEST_F(PlaylistViewColumnsTest, RowsInViewArePaintedAgainWithTheirNewTimes) {
  auto control = NewControl();
  WithoutAutoLoad();
  for (int i = 0; i < 200; ++i) control->Add(Song("Song " + std::to_string(i), 180));
  TPlaybackTreeView view(Instance(), control);
  view.resize(800, 400);
  view.show();
  Settle();
  Shot(view);
  auto paintedStart = [&](int iRow) {
    const TPlaylistRowState& state = view.RowState(iRow);
    return state.InputsPainted ? state.PaintedInputs.Start : -2.0;
  };
  const struct {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
      {"the first song longer", [&] { control->GetItem(0)->SetDuration(240); }},
      {"the first song shorter", [&] { control->GetItem(0)->SetDuration(60); }},
      {"the second song skipped", [&] { control->GetMetadata(1)->SetState(pisSkipped); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int measuresBefore = view.RowMeasures();
    c.Change();
    Refresh();
    Settle([&] { return paintedStart(4) == view.RowInputs(4).Start; });
    for (int row = 1; row < 6; ++row) EXPECT_EQ(paintedStart(row), view.RowInputs(row).Start) << "row " << row;
    EXPECT_GE(view.RowInputs(4).Start, 0);
    ProcessEventsUntil([] { return false; }, 20);
    // The rows whose times moved are many: each is measured a few times, not
    // the whole list once for every one of them.
    EXPECT_LT(view.RowMeasures() - measuresBefore, 10 * 200);
  }
}

TEST_F(PlaylistViewColumnsTest, TheOverlaySitsWhereItsPositionSaysAndJoinsTheFixedTextAndEOF) {
  const struct {
    const char* Position;
    QPoint TopLeft;  // -1: centred on that axis
  } cases[] = {{"NE", {-2, 7}}, {"SW", {5, -3}}, {"C", {-1, -1}}, {"x", {-1, -1}}, {"NW", {5, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    WithSkin(std::string("[Playlist]\nOverlayFontSize=20\nOverlayPaddingX=5\nOverlayPaddingY=7\nOverlayPosition=") +
             c.Position + "\nOverlayBackgroundColor=#00FF00\n");
    auto control = NewControl();
    control->Add(Song("A"));
    TPlaybackTreeView view(Instance(), control);
    view.resize(600, 400);
    view.show();
    Settle();
    EXPECT_TRUE(view.OverlayRect().isEmpty());
    view.SetFixedOverlay("Break");
    EXPECT_EQ(view.OverlayText(), "Break");
    const QRect box = view.OverlayRect();
    const QSize area = view.viewport()->size();
    const int x = c.TopLeft.x() == -1   ? (area.width() - box.width()) / 2
                  : c.TopLeft.x() == -2 ? area.width() - box.width() - 5
                                        : c.TopLeft.x();
    const int y = c.TopLeft.y() == -1   ? (area.height() - box.height()) / 2
                  : c.TopLeft.y() == -3 ? area.height() - box.height() - 7
                                        : c.TopLeft.y();
    EXPECT_EQ(box.topLeft(), QPoint(x, y));
    EXPECT_EQ(Shot(view).pixelColor(box.left() + 1, box.top() + 1).rgb(), QColor(0, 255, 0).rgb());
  }
  // A player at its end adds "EOF" with the EOF warning overlay on.
  auto control = fControl;
  TPlaybackTreeView view(Instance(), control);
  view.SetFixedOverlay("Break");
  TPlaylistGUIOptions options = view.Options();
  options.Include(plgoEOFWarningOverlay);
  view.SetOptions(options);
  control->SetAutomation(true);
  control->AutomationPlay();
  Refresh();
  Settle([&] { return Player(0).GetState() == psPlaying || Player(1).GetState() == psPlaying; });
  Player(Player(0).GetState() == psPlaying ? 0 : 1).Finish();
  view.UpdateTimerStep();
  EXPECT_EQ(view.OverlayText(), "Break / EOF");
  view.SetFixedOverlay("");
  EXPECT_EQ(view.OverlayText(), "EOF");
}

// A drag over the rows marks where it would land with a line in the skin's
// "DropMarkColor": between the rows the drop chooses, at the end below them,
// and gone when the drag leaves or drops.
TEST_F(PlaylistViewColumnsTest, ADragShowsWhereItWouldLandInTheSkinsDropMarkColour) {
  const struct {
    const char* Name;
    std::string Skin;
    QColor Mark;
  } skins[] = {
      {"built in: the highlight", "", QColor(0x00, 0x78, 0xD7)},
      {"the skin's colour", "DropMarkColor=#FF00FF\n", QColor(255, 0, 255)},
  };
  for (const auto& skin : skins) {
    SCOPED_TRACE(skin.Name);
    WithSkin("[Playlist]\n" + skin.Skin);
    auto control = NewControl();
    for (const char* title : {"A", "B", "C"}) control->Add(Song(title));
    TPlaybackTreeView view(Instance(), control);
    view.resize(700, 400);
    view.show();
    Settle([&] { return view.Model().rowCount() == 3; });
    IPlaylistPtr dragged = Factory().CreateTemporaryPlaylist();
    dragged->Add(Song("X"));
    std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*dragged));
    auto rowRect = [&](int iRow) { return view.visualRect(view.Model().index(iRow, 0)); };
    // Counts the mark's colour along a line of the viewport.
    auto marked = [&](const QImage& iShot, int iY) {
      int count = 0;
      for (int x = 0; x < iShot.width(); ++x) count += iY >= 0 && iY < iShot.height() && iShot.pixelColor(x, iY) == skin.Mark;
      return count;
    };
    const QImage before = Shot(view);
    const struct {
      const char* Name;
      QPoint At;
      int Line;  // the y the drop's line stands on
    } moves[] = {
        {"upper half of B: before B", rowRect(1).center() - QPoint(0, rowRect(1).height() / 4), rowRect(1).top()},
        {"lower half of B: before C", rowRect(1).center() + QPoint(0, rowRect(1).height() / 4), rowRect(2).top()},
        {"below the rows: the end", QPoint(20, rowRect(2).bottom() + 40), rowRect(2).bottom() + 1},
    };
    QDragEnterEvent enter(moves[0].At, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    for (const auto& move : moves) {
      SCOPED_TRACE(move.Name);
      QDragMoveEvent event(move.At, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(view.viewport(), &event);
      ASSERT_TRUE(event.isAccepted());
      EXPECT_EQ(view.DropMark(), move.Line);
      const QImage shot = Shot(view);
      EXPECT_EQ(marked(shot, move.Line), shot.width());
      EXPECT_EQ(marked(shot, move.Line - 1), shot.width());
      EXPECT_EQ(marked(before, move.Line), 0);
      // One line only: the other places show no mark.
      for (const auto& other : moves) {
        if (other.Line != move.Line) {
          EXPECT_EQ(marked(shot, other.Line), 0) << other.Name;
        }
      }
    }
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(view.DropMark(), -1);
    EXPECT_EQ(marked(Shot(view), moves[2].Line), 0);

    // A drop takes the line away with it.
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent again(moves[1].At, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &again);
    EXPECT_EQ(view.DropMark(), moves[1].Line);
    QDropEvent drop(moves[1].At, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.DropMark(), -1);
    EXPECT_EQ(marked(Shot(view), moves[1].Line), 0);
  }
}

}  // namespace
}  // namespace skarvel::test
