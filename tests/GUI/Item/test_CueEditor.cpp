// The cue editor: the marker buttons' arithmetic, its tabs by the favourite
// markers, and the "PFL ..." words on the item dialog's preview. A cue-out set
// by ear on the preview and saved reaches the item that plays on air, which
// then ends there: the recording of the air output shows it.
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QPainter>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QtTest/QTest>

#include <cmath>
#include <fstream>
#include <map>

#include "Classes/objects/GeneralTools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUI/Waveform/WaveformDrawing.h"
#include "GUI/Waveform/WaveformSkin.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUITestSupport.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueData.h"
#include "ItemDialogTestSupport.h"

namespace skarvel::test {
namespace {

// Tests the cue editor from its parts up to the air output. Marker lists and editors built alone
// show the arithmetic, the callbacks, the tabs and the drawing, the last by counting coloured
// pixels in a grabbed picture. Tests with a whole item dialog send command words, clicks and
// drops, which change the dialog's working copy until OK writes it to the item. Sound is checked
// by taking the recorder's content and splitting it into stretches by tone frequency, so a
// recorder is emptied first where earlier sound must not count.
class CueEditorTest : public ItemDialogFixture {
protected:
  bool WithCueEditorPage() const override { return true; }
  static TCueEditorEditPlaylistItemPageForm& CuePage(TEditPlaylistItemForm& iDialog) {
    auto* page = dynamic_cast<TCueEditorEditPlaylistItemPageForm*>(iDialog.FindPage("CueEditor"));
    EXPECT_NE(page, nullptr);
    return *page;
  }
};

TEST_F(CueEditorTest, MarkerButtonsStepReverseAndClearWithinTheItem) {
  // One button press on a stored value. A plain step is 0.01 s, with Shift 0.1 s and with Ctrl 1
  // s. Negative values count back from the end of the item, and 0.0 means the marker is unset.
  struct Case {
    TCuePositionType Type;
    double Stored;
    TCueButtonType Button;
    Qt::KeyboardModifiers Shift;
    double Expected;
  };
  // Steps stop at the item's bounds: -0.5 plus 1 would be 0.5 and is held at 0.0, and 179.995 plus
  // 0.01 is held at 180.0. Reverse changes between the two ways of counting, 170 - 180 = -10 and
  // back again, while an unset marker stays 0.0. The second row is also read by its index after
  // the loop, so the first two rows must keep their places.
  const std::vector<Case> cases = {
      {ptCueOut, -3.0, btPlus, Qt::ControlModifier, -2.0},
      {ptCueOut, -0.5, btPlus, Qt::ControlModifier, 0.0},
      {ptCueIn, 0.0, btMinus, Qt::NoModifier, 0.0},
      {ptCueIn, 1.0, btPlus, Qt::ShiftModifier, 1.1},
      {ptCueIn, 1.0, btMinus, Qt::NoModifier, 0.99},
      {ptCueIn, 179.995, btPlus, Qt::NoModifier, 180.0},
      {ptFadeOut, 170.0, btReverse, Qt::NoModifier, -10.0},
      {ptFadeOut, -10.0, btReverse, Qt::NoModifier, 170.0},
      {ptOutro, 0.0, btReverse, Qt::NoModifier, 0.0},
      {ptRamp1, 12.5, btClear, Qt::NoModifier, 0.0},
  };
  auto item = SineItem(400, 2.0);
  // The reverse and limit rows of the table are worked out for exactly this duration.
  item->SetDuration(180.0);
  TCueMarkerTreeView list(nullptr, TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT)),
                          Instance());
  std::vector<double> stutter;
  list.OnCueModeOn = [&](double p) { stutter.push_back(p); };
  // This press must not reach the callback either, or the index used after the loop would point at
  // another row's value.
  list.ExecuteButton(btPlus, Qt::NoModifier);  // no item: nothing
  EXPECT_FALSE(list.Button(ptCueIn, btSet)->isEnabled());
  list.SetItem(item);
  EXPECT_TRUE(list.Button(ptCueIn, btSet)->isEnabled());
  for (const auto& c : cases) {
    // The value is written straight to the item, so a row does not depend on what the row before
    // it left behind.
    item->SetCuePosition(c.Type, c.Stored);
    list.SelectPositionType(c.Type);
    list.ExecuteButton(c.Button, c.Shift);
    EXPECT_NEAR(item->GetCuePosition(c.Type), c.Expected, 1e-9)
        << TEnum<TCuePositionType>::ToKey(c.Type) << " " << c.Stored << " button " << c.Button;
  }
  // The preview hears the step unlimited: plus on -0.5 with Ctrl asks for 0.5.
  EXPECT_NEAR(stutter.at(1), 0.5, 1e-9);

  // A typed value that is no duration clears the marker.
  list.SelectPositionType(ptHookIn);
  // Minutes and seconds are read together: 1:02.5 is 60 + 2.5 = 62.5 s. The valid entry comes
  // first so that the clearing below has something to clear.
  list.EnterValue("1:02.5");
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptHookIn), 62.5);
  list.EnterValue("soon");
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptHookIn), 0.0);
}

TEST_F(CueEditorTest, TestPlaysAheadOfTheMarkerAndLoopsTheLoop) {
  auto item = SineItem(400, 2.0);
  item->SetDuration(60.0);
  TCueMarkerTreeView list(nullptr, TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT)),
                          Instance());
  std::vector<double> played, zoomed;
  int loops = 0;
  // The list only reports what it wants through these callbacks, so the test needs no player and
  // no waveform.
  list.OnPlayFromPosition = [&](double p) { played.push_back(p); };
  list.OnSetLoopMode = [&] { ++loops; };
  list.OnZoomToPosition = [&](double p) { zoomed.push_back(p); };
  list.SetItem(item);
  item->SetCuePosition(ptCueOut, 1.5);
  item->SetCuePosition(ptLoopIn, 10.0);
  item->SetCuePosition(ptLoopOut, 10.5);
  item->SetCuePosition(ptHookIn, 20.0);
  // The cue-out at 1.5 is heard from 0.0, ahead of the marker. Both loop markers start at the
  // loop-in, 10.0, so testing the loop-out at 10.5 also plays the loop from its beginning. The
  // hook-in plays from its own position.
  for (TCuePositionType type : {ptCueOut, ptLoopIn, ptLoopOut, ptHookIn}) {
    list.SelectPositionType(type);
    list.ExecuteButton(btTest, Qt::NoModifier);
  }
  EXPECT_EQ(played, (std::vector<double>{0.0, 10.0, 10.0, 20.0}));
  EXPECT_EQ(loops, 2) << "the loop markers switch loop mode on";
  // The outro was not set above and is still 0.0, which counts as unset and not as a wish to see
  // the start of the item.
  list.SelectPositionType(ptOutro);
  list.ExecuteButton(btZoom, Qt::NoModifier);
  EXPECT_TRUE(zoomed.empty()) << "an unset marker has nothing to zoom to";
  list.SelectPositionType(ptHookIn);
  list.ExecuteButton(btZoom, Qt::NoModifier);
  EXPECT_EQ(zoomed, (std::vector<double>{20.0}));
}

TEST_F(CueEditorTest, FavouriteMarkersChooseTheTabs) {
  auto config = Instance().GetConfig();
  struct Case {
    std::string Favorites;
    bool FavoritesTab;
    std::string MarkerTab;
    int FavoriteRows;
  };
  // Without favourites the first tab is hidden and the second is called "Markers". With favourites
  // the first tab shows and the second is called "All". Three names in the list give three rows.
  const std::vector<Case> cases = {
      {"", false, "Markers", 0},
      {"All", true, "All", CUE_POSITION_TYPE_COUNT},
      {"CueIn,FadeOut,CueOut", true, "All", 3},
  };
  for (const auto& c : cases) {
    // The setting is written before the editor is built, and each case builds a new editor, so
    // none has to react to a later change.
    config->WriteString("gui", "CueEditor", "FavoriteMarkers", c.Favorites);
    TGraphicalCueEditorForm editor(nullptr, Instance());
    // The favourites tab is hidden and not removed, so the full marker list stays at index 1 in
    // each case.
    EXPECT_EQ(editor.Tabs()->isTabVisible(0), c.FavoritesTab) << c.Favorites;
    EXPECT_EQ(editor.Tabs()->tabText(1).toStdString(), c.MarkerTab) << c.Favorites;
    int rows = 0;
    // The flag of each row is added up as 0 or 1, which gives the number of rows shown.
    for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) rows += editor.Favorites()->RowShown(static_cast<TCuePositionType>(t));
    EXPECT_EQ(rows, c.FavoriteRows) << c.Favorites;
  }
}

TEST_F(CueEditorTest, TheWaveformZoomsToAMarkerAndOnTheZoomWords) {
  // The tone is as long as the item, so the zoomed view around 30 s lies well inside real audio.
  auto item = SineItem(400, 60.0);
  item->SetDuration(60.0);
  item->SetCuePosition(ptHookIn, 30.0);
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.resize(900, 600);
  editor.show();
  editor.SetItem(item);
  DrainEvents();
  TWaveformDisplay& waveform = *editor.Waveform();
  // The level after loading is the reference for the full view; higher levels are closer views.
  const int full = waveform.GetZoomLevel();
  editor.AllMarkers()->SelectPositionType(ptHookIn);
  editor.AllMarkers()->ExecuteButton(btZoom, Qt::NoModifier);
  // The marker at 30 s less the 2 s before it gives 28. The right edge then has to lie about 4 s
  // after the left one, which the next check measures.
  EXPECT_NEAR(waveform.GetOffsetTime(), 28.0, 0.5) << "a 4 s view from 2 s before the marker";
  EXPECT_NEAR(waveform.XToPosition(waveform.GetWaveformRect().right()) - waveform.GetOffsetTime(), 4.0, 0.5);
  Command("CUEEDITOR ZOOM OUT FULL");
  EXPECT_EQ(waveform.GetZoomLevel(), full);
  Command("CUEEDITOR ZOOM IN");
  EXPECT_GT(waveform.GetZoomLevel(), full);
  const int in = waveform.GetZoomLevel();
  Command("CUEEDITOR ZOOM OUT");
  EXPECT_LT(waveform.GetZoomLevel(), in);
}

// At the editor's default size every marker name is written whole, in the
// space its row gives it, and no row needs scrolling sideways.
TEST_F(CueEditorTest, AtItsDefaultSizeEveryMarkerNameIsWhole) {
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.SetItem(SineItem(400, 5.0));
  editor.show();
  DrainEvents();
  {
    TCueMarkerTreeView* list = editor.AllMarkers();
    // A scroll area puts its content inside a viewport widget, so the list's grandparent is the
    // scroll area itself.
    auto* scroll = qobject_cast<QScrollArea*>(list->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // The list's tab is brought to the front and the events are run so that the rows have their
    // final layout before they are measured.
    editor.findChild<QTabWidget*>()->setCurrentWidget(scroll);
    DrainEvents();
    const QFontMetrics metrics(list->NameFont());
    EXPECT_LE(list->width(), scroll->viewport()->width()) << "the rows scroll sideways";
    for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
      const auto type = static_cast<TCuePositionType>(t);
      // Only rows that are shown are measured; the others need no room for a name.
      if (!list->RowShown(type)) continue;
      const QString name = QString::fromStdString(TEnum<TCuePositionType>::ToCaption(type));
      const QRect rect = list->NameRect(type);
      EXPECT_GE(rect.width(), metrics.horizontalAdvance(name)) << name.toStdString() << " is cut";
      // A button's geometry is relative to its parent widget, so the parent's own x is added
      // before comparing it with the name's rectangle in the list.
      EXPECT_LE(rect.right(), list->Button(type, btMinus)->geometry().left() + list->Button(type, btMinus)->parentWidget()->x())
          << name.toStdString() << " runs under the buttons";
    }
  }
}

// The waveform of a tone is drawn: once the peaks are read, the wave's
// colour fills the columns between the markers, not the background alone.
TEST_F(CueEditorTest, TheWaveformIsDrawnOnceThePeaksAreRead) {
  auto item = SineItem(400, 20.0);
  item->SetDuration(20.0);
  // The two markers stand outside the columns sampled below, 2 to 14 s, so their lines do not
  // cover the wave that is counted.
  item->SetCuePosition(ptCueIn, 1.0);
  item->SetCuePosition(ptOutro, 15.0);
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.SetItem(item);
  editor.show();
  TWaveformDisplay& waveform = *editor.Waveform();
  // Prepare is called again on each check until the waveform says its data is complete; grabbing
  // it earlier could catch a picture without the wave.
  ASSERT_TRUE(WaitForWorkerEvents([&] {
    waveform.Prepare();
    return !waveform.IsDataIncomplete();
  }));
  // A format without alpha lets pixels be compared exactly with the expected colours.
  const QImage shown = waveform.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The skin's colours, or the skin's defaults without the windows' core module.
  auto palette = std::make_shared<TSkinPalette>();
  // The default table is in place first, so a missing skin manager, whether the lookup throws or
  // returns null, still leaves colours to compare with.
  palette->Table = DefaultSkinColorTable();
  std::shared_ptr<ISkinColors> colors = palette;
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(Instance())) colors = skin;
  } catch (const std::exception&) {
  }
  const QColor wave = ColorToQColor(colors->GetEffectiveColor(waveform.Skin().Colors[wcNormal]));
  const QRect rect = waveform.GetWaveformRect();
  int waveColumns = 0;
  // One row of pixels is sampled, an eighth of the height above the middle, where this tone's wave
  // must still be filled in.
  for (int x = waveform.PositionToX(2.0); x < waveform.PositionToX(14.0); ++x)
    if (shown.pixelColor(x, rect.top() + rect.height() / 2 - rect.height() / 8) == wave) ++waveColumns;
  // A tenth of the columns may differ. The multiplication comes before the division because 9 / 10
  // alone is 0 in whole numbers: 400 columns give a bound of 360.
  EXPECT_GT(waveColumns, (waveform.PositionToX(14.0) - waveform.PositionToX(2.0)) * 9 / 10)
      << "a tone at half of full scale reaches an eighth of the height above the middle";
}

// The editor as the screenshot program and a program without the windows'
// core module show it: no skin manager in the instance. The wave still
// stands in the skin's default wave colour on its background, and the ruler
// under it shows its time labels, one cluster of label pixels per label.
TEST_F(CueEditorTest, WithoutASkinManagerTheWaveformAndTheRulerShowTheDefaultColours) {
  bool hasSkin = false;
  try {
    hasSkin = GetInstanceSkinManager(Instance()) != nullptr;
  } catch (const std::exception&) {
  }
  // The premise is checked first, because with a skin manager the colours below could come from
  // somewhere other than the defaults.
  ASSERT_FALSE(hasSkin) << "this case is about an instance without a skin manager";
  auto item = SineItem(400, 20.0);
  item->SetDuration(20.0);
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.resize(1000, 720);
  editor.SetItem(item);
  editor.show();
  TWaveformDisplay& waveform = *editor.Waveform();
  ASSERT_TRUE(WaitForWorkerEvents([&] {
    waveform.Prepare();
    return !waveform.IsDataIncomplete();
  }));
  const QImage shown = waveform.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Resolves a colour of the waveform's skin in light mode against the default table, without
  // asking the instance for a skin.
  auto expected = [&](TWaveformColor iColor) {
    return ColorToQColor(GetEffectiveColorForMode(waveform.Skin().Colors[iColor], smLight, DefaultSkinColorTable()));
  };
  const QColor wave = expected(wcNormal);
  const QColor background = expected(wcBackground);
  // The checks below tell wave and background apart by colour alone, so they would prove nothing
  // if the two were equal.
  ASSERT_NE(wave, background);
  ASSERT_NE(wave, QColor(Qt::black));
  const QRect rect = waveform.GetWaveformRect();
  const int y = rect.top() + rect.height() / 2 - rect.height() / 8;
  int waveColumns = 0;
  for (int x = waveform.PositionToX(2.0); x < waveform.PositionToX(18.0); ++x)
    if (shown.pixelColor(x, y) == wave) ++waveColumns;
  EXPECT_GT(waveColumns, (waveform.PositionToX(18.0) - waveform.PositionToX(2.0)) * 9 / 10) << "the wave's colour";
  // Two pixels under the top edge the tone must not reach, so a rectangle filled entirely with the
  // wave's colour fails here.
  EXPECT_EQ(shown.pixelColor(rect.center().x(), rect.top() + 2), background) << "above the wave";

  const QRect ruler = waveform.GetTimelineRect();
  ASSERT_GT(ruler.height(), 6) << "no ruler under the waveform";
  const QColor rulerBackground = expected(wcTimelineBackground);
  const QColor label = expected(wcTimeline);
  ASSERT_NE(label, rulerBackground);
  // The lower right corner of the ruler has to be free of label pixels and show the plain ruler
  // background.
  EXPECT_EQ(shown.pixelColor(ruler.right() - 1, ruler.bottom()), rulerBackground);
  // Columns holding the label colour, in runs: a label every few seconds of the 20 s.
  int runs = 0;
  // A run is an unbroken stretch of columns that hold at least one pixel of the label colour.
  // Columns yes, yes, no, yes make two runs, since a run is counted only where a labelled column
  // follows an unlabelled one.
  bool inRun = false;
  for (int x = ruler.left(); x <= ruler.right(); ++x) {
    bool labelled = false;
    // The search down a column stops at the first label pixel, as one is enough to mark the
    // column.
    for (int row = ruler.top(); row <= ruler.bottom() && !labelled; ++row) labelled = shown.pixelColor(x, row) == label;
    if (labelled && !inRun) ++runs;
    inRun = labelled;
  }
  EXPECT_GE(runs, 4) << "the ruler's labels";
}

// The markers' names along the top and their times along the bottom never
// overlap, however close the markers stand, and each is written whole
// inside the waveform.
TEST(WaveformLabels, NamesAndTimesStandApartAndWhole) {
  // Each case is checked against two rules only, staying between 0 and 800 and not overlapping
  // within a row, so the exact places may change without breaking the test.
  struct TCase {
    const char* Name;
    std::vector<TMarkerLabelSpot> Spots;
  } cases[] = {
      {"apart", {{10, true, 60}, {200, true, 60}, {400, false, 60}}},
      {"close at the end", {{700, false, 40}, {712, false, 70}, {716, false, 60}, {780, false, 90}}},
      {"stacked at the start", {{0, true, 50}, {2, true, 50}, {3, false, 50}}},
      {"wider than the rows allow", {{100, true, 300}, {110, true, 300}, {120, true, 300}}},
  };
  for (const TCase& c : cases) {
    // Places come back in the order of the spots, one for each, which is what lets the checks pair
    // them by index. A label 90 wide, like the one at 780, must start at 710 or further left to
    // end by 800. Three labels of 300 need 900, more than one row holds.
    const std::vector<TMarkerLabelPlace> places = PlaceMarkerLabels(c.Spots, 0, 800, 3);
    ASSERT_EQ(places.size(), c.Spots.size()) << c.Name;
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_GE(places[i].Left, 0) << c.Name << " #" << i;
      EXPECT_LE(places[i].Left + c.Spots[i].Width, 800) << c.Name << " #" << i;
      for (size_t k = 0; k < i; ++k) {
        // Labels in different rows may share columns. Within a row they may touch: one at 100 with
        // a width of 60 allows the next to start at 160.
        if (places[k].Row == places[i].Row) {
          EXPECT_TRUE(places[i].Left >= places[k].Left + c.Spots[k].Width ||
                      places[k].Left >= places[i].Left + c.Spots[i].Width)
              << c.Name << ": #" << i << " overlaps #" << k;
        }
      }
    }
  }
}

// The markers of a song drawn at the cue editor's width: the end markers
// close together keep their names and times whole and apart.
TEST_F(CueEditorTest, TheWaveformsLabelsOfCloseMarkersStandApart) {
  auto item = SineItem(400, 5.0);
  item->SetDuration(247.0);
  item->SetCuePosition(ptCueIn, 0.42);
  item->SetCuePosition(ptRamp1, 14.8);
  item->SetCuePosition(ptHookIn, 61.25);
  item->SetCuePosition(ptHookOut, 76.5);
  item->SetCuePosition(ptOutro, 228.0);
  // Counted from the end of 247 s this is 240.5, and the cue-out at -2.2 is 244.8. With the
  // fade-out at 239.0, three end markers stand within 6 s.
  item->SetCuePosition(ptStartNext, -6.5);
  item->SetCuePosition(ptFadeOut, 239.0);
  item->SetCuePosition(ptCueOut, -2.2);
  TWaveformSkin skin;
  TSkinPalette palette;
  const QRect rect(0, 0, 760, 160);
  QImage image(rect.size(), QImage::Format_RGB32);
  QPainter painter(&image);
  TWaveformView view;
  view.Item = item;
  // Pixels per second, chosen so that the whole item fills the width: 760 / 247 is about 3.08. The
  // three end markers then fall near x = 735, 740 and 753, far closer than their texts are wide.
  view.Resolution = rect.width() / 247.0;
  std::vector<TWaveformLabel> labels;
  // The peaks are handed in as a constant 0.5 for each column, so no file is read and no worker is
  // waited for. The labels' texts and rectangles come back through the last argument.
  DrawWaveform(Instance(), painter, rect, {woCueData, woCueDataLabel, woCueDataPosition}, skin, palette, view,
               std::vector<float>(static_cast<size_t>(rect.width()), 0.5f), &labels);
  painter.end();
  std::vector<std::string> texts;
  for (const TWaveformLabel& label : labels) texts.push_back(label.Text);
  // A marker stored from the end is written with its minus sign, so -2.2 reads -0:02.200, while
  // 239.0 reads 3:59.000. Finding the names shows that crowding did not drop them.
  for (const char* name : {"Cue In", "Outro", "Start Next", "Fade Out", "Cue Out", "-0:02.200", "3:59.000"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << name;
  const QFontMetrics metrics(skin.GetQFont(wfCuePosition));
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_TRUE(rect.contains(labels[i].Rect)) << labels[i].Text;
    EXPECT_GE(labels[i].Rect.width(), metrics.horizontalAdvance(QString::fromStdString(labels[i].Text))) << labels[i].Text;
    for (size_t k = 0; k < i; ++k)
      EXPECT_FALSE(labels[i].Rect.intersects(labels[k].Rect)) << labels[i].Text << " and " << labels[k].Text;
  }
}

TEST_F(CueEditorTest, TheTextEditorsSliderSeeksToWholeSeconds) {
  TTextCueEditorForm editor(nullptr, Instance());
  EXPECT_FALSE(editor.PositionSlider()->isEnabled()) << "no item, no slider";
  EXPECT_EQ(editor.PositionSlider()->value(), 0);
  auto item = SineItem(400, 8.0);
  item->SetDuration(61.0);
  editor.SetItem(item);
  ASSERT_TRUE(editor.PositionSlider()->isEnabled());
  // The slider runs in thousandths of the duration and the result is cut to whole seconds: 550
  // gives 61 * 0.55 = 33.55 and so 33, and 7 gives 0.427 and so 0. 1000 is the end, and 1001 gets
  // no further.
  const std::vector<std::pair<int, double>> cases = {{550, 33.0}, {1000, 61.0}, {1001, 61.0}, {7, 0.0}};
  for (const auto& [slider, position] : cases) {
    editor.PositionSlider()->setValue(slider);
    EXPECT_DOUBLE_EQ(editor.GetPosition(), position) << slider;
  }
  // Taking the item away must put the slider back to 0, and the position becomes -1, which tells
  // "no item" from the start of one.
  editor.SetItem(nullptr);
  EXPECT_EQ(editor.PositionSlider()->value(), 0);
  EXPECT_DOUBLE_EQ(editor.GetPosition(), -1.0);
}

TEST_F(CueEditorTest, WithoutAPreviewTheEditorSaysSo) {
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.SetItem(SineItem(400, 2.0));
  // Play has to throw here. The line after it is reached only if it returned, and it then records
  // a failure.
  try {
    editor.Play();
    ADD_FAILURE() << "no preview to play";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unable to get PFL source control");
  }
  // Inside a page the editor asks the page for its preview, and the page needs a dialog to provide
  // one. The message therefore differs from that of the editor standing alone.
  TCueEditorEditPlaylistItemPageForm page(nullptr, Instance());
  page.LoadItem({SineItem(400, 2.0), nullptr});
  try {
    page.Editor()->Play();
    ADD_FAILURE() << "no dialog to ask";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "WantSourceControl not set");
  }
}

TEST_F(CueEditorTest, PFLWordsWorkThePreviewAndTheMarkers) {
  auto item = SineItem(400, 8.0);
  auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), item, omDefault, false, false, false);
  dialog->show();
  DrainEvents();
  auto& page = CuePage(*dialog);
  TBaseCueEditorForm& editor = *page.Editor();
  EXPECT_EQ(editor.Item(), dialog->WorkingCopy()) << "the editor works on the dialog's copy";

  // Empties the preview's recorder so that the total further down counts only what is played from
  // here on.
  fPFL->Take();
  Command("PFL PLAY");
  ASSERT_NE(dialog->PreviewPlayer(), nullptr) << "the first word makes the dialog's preview";
  EXPECT_EQ(editor.SourceControl(), dialog->PreviewPlayer());
  Play(3000);
  EXPECT_NEAR(editor.GetPosition(), 3.0, 0.05);
  // The jump is relative and in milliseconds: from 3 s back by 2000 ms to 1 s. One more second of
  // play then puts the cue-in at 2 s.
  Command("PFL JUMP -2000");
  EXPECT_NEAR(editor.GetPosition(), 1.0, 0.05);
  Play(1000);
  Command("PFL CUEIN SET");
  EXPECT_NEAR(dialog->WorkingCopy()->GetCuePosition(ptCueIn), 2.0, 0.05);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0.0) << "the item waits for OK";
  // The preview played 3 s, jumped back 2 s and played 1 s more: 4 s of tone.
  auto heard = Timeline(fPFL->Take(), {400});
  int64_t total = 0;
  // The jump may split the tone into several stretches, so their lengths are added up and not read
  // from a single one.
  for (const auto& segment : heard) total += segment.To - segment.From;
  EXPECT_NEAR(total, PlayoutFrames(4.0), 3 * kToneBlock);

  // Starts from a type other than the expected one, so the comparison cannot pass on its initial
  // value.
  TCuePositionType selected = ptAnchor;
  Command("PFL FADEOUT FOO");
  ASSERT_TRUE(editor.AllMarkers()->GetSelectedPositionType(selected));
  EXPECT_EQ(selected, ptFadeOut) << "an unknown action only selects";
  EXPECT_DOUBLE_EQ(dialog->WorkingCopy()->GetCuePosition(ptFadeOut), 0.0);

  Command("PFL PAUSE");
  EXPECT_EQ(dialog->PreviewPlayer()->GetState(), scsPaused);
  // Drops what was heard up to the pause, so that the second played next has to be silent from its
  // start.
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Timeline(fPFL->Take(), {400}).empty());
  Command("PFL PLAY/PAUSE");
  EXPECT_EQ(dialog->PreviewPlayer()->GetState(), scsPlaying);
  // Space is sent to the dialog, not to the editor, and what it does is checked for this page, so
  // the page has to be the active one.
  dialog->SetActivePage("CueEditor");
  QTest::keyClick(dialog.get(), Qt::Key_Space);
  EXPECT_EQ(dialog->PreviewPlayer()->GetState(), scsPaused) << "Space on the cue editor's page pauses";
}

// "Loop" chosen before the first "Play", when the editor has no preview yet,
// reaches the preview it plays on: the item goes round instead of ending.
TEST_F(CueEditorTest, LoopChosenBeforeTheFirstPlayLoopsThePreview) {
  auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), SineItem(400, 1.0), omDefault, false,
                                                        false, false);
  dialog->show();
  DrainEvents();
  TBaseCueEditorForm& editor = *CuePage(*dialog).Editor();
  // The case only holds while there is no preview. With one already there, the loop click could
  // act on it directly and the handover at the first Play would go untested.
  ASSERT_EQ(editor.SourceControl(), nullptr);
  QTest::mouseClick(editor.LoopButton(), Qt::LeftButton);
  EXPECT_TRUE(editor.LoopMode());
  EXPECT_TRUE(editor.LoopButton()->isChecked());
  fPFL->Take();
  QTest::mouseClick(editor.PlayButton(), Qt::LeftButton);
  ASSERT_NE(dialog->PreviewPlayer(), nullptr);
  // The mode chosen earlier has to arrive as an option of the player that this Play has just
  // created.
  EXPECT_TRUE(dialog->PreviewPlayer()->GetOptions().Contains(scoLoop));
  Play(2500);
  EXPECT_EQ(dialog->PreviewPlayer()->GetState(), scsPlaying) << "a 1 s item still plays after 2.5 s";
  int64_t heard = 0;
  // A 1 s item played for 2.5 s goes round more than twice, and the joins may split the tone, so
  // the stretches are summed.
  for (const auto& segment : Timeline(fPFL->Take(), {400})) heard += segment.To - segment.From;
  EXPECT_NEAR(heard, PlayoutFrames(2.5), 3 * kToneBlock);
  // Loop off again stops the going round on the same preview.
  QTest::mouseClick(editor.LoopButton(), Qt::LeftButton);
  // Read from the preview and not from the button, to show that switching off reaches the player
  // in use.
  EXPECT_FALSE(dialog->PreviewPlayer()->GetOptions().Contains(scoLoop));
}

TEST_F(CueEditorTest, ACueOutSetOnThePreviewEndsTheItemOnAir) {
  // A 4 s tone plays on air in automation, a 600 Hz tone after it.
  auto item = PlayingItem();

  // The presenter finds the end by ear on the preview: play, jump on, SET.
  auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), item, omDefault, false, false, false);
  dialog->show();
  DrainEvents();
  Command("PFL PLAY");
  Play(500);
  // Half a second played plus a jump of 2000 ms puts the position at 2.5 s.
  Command("PFL JUMP 2000");
  Command("PFL CUEOUT SET");
  // The position actually reached is kept, and later checks compare with it and not with the ideal
  // 2.5. It is read before OK, while the working copy is still open.
  const double cueOut = dialog->WorkingCopy()->GetCuePosition(ptCueOut);
  EXPECT_NEAR(cueOut, 2.5, 0.05);
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  DrainEvents();
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), cueOut, 1e-9);

  // On air the tone had played 1 s; it ends at the new cue-out, not at 4 s.
  Play(4000);
  const auto heard = Timeline(fAir->Take(), {400, 600});
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].Frequency, 400);
  // The recording is taken here for the first time and still holds the second played before the
  // dialog, so the first stretch is the whole item from its start to the cue-out.
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(cueOut), 3 * kToneBlock);
  EXPECT_EQ(heard[1].Frequency, 600) << "automation goes on with the next item";
}

// Cue-in, start-next and fade-out dropped on the waveform of a waiting item
// and saved: automation plays the item from its cue-in, starts the next one at
// its start-next and fades it at its fade-out, as the air recording shows.
TEST_F(CueEditorTest, MarkersSetOnTheWaveformRuleTheAutomation) {
  fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  auto song = SineItem(600, 4.0);
  // A short fade keeps the tail after the fade-out small, which makes the upper bound on the
  // audible length at the end a tight one.
  song->SetFadeDuration(0.1);
  // The three items have different frequencies, so the recording shows which one is sounding even
  // while two overlap.
  fControl->Add(SineItem(400, 1.0));
  fControl->Add(song);
  fControl->Add(SineItem(800, 1.0));
  Settle();

  auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), song, omDefault, false, false, false);
  // A wide dialog gives the waveform more pixels per second, which keeps a dropped marker within
  // 0.05 s of the time aimed at.
  dialog->resize(1000, 640);
  dialog->show();
  DrainEvents();
  dialog->SetActivePage("CueEditor");
  DrainEvents();
  auto* editor = dynamic_cast<TGraphicalCueEditorForm*>(CuePage(*dialog).Editor());
  ASSERT_NE(editor, nullptr);
  TWaveformDisplay* waveform = editor->Waveform();
  ASSERT_GT(waveform->width(), 100);
  // Each marker's row dropped where the waveform shows the time.
  const std::vector<std::pair<TCuePositionType, double>> markers = {{ptCueIn, 1.0}, {ptStartNext, 3.0}, {ptFadeOut, 3.3}};
  // Keeps the times the drops really produced. They are rounded to a pixel, so the checks after OK
  // and on the recording use them and not the round numbers above.
  std::map<TCuePositionType, double> set;
  for (const auto& [type, seconds] : markers) {
    editor->AllMarkers()->SelectPositionType(type);
    std::unique_ptr<QMimeData> data(editor->AllMarkers()->CreateDragData());
    ASSERT_NE(data, nullptr);
    const QPoint at(waveform->PositionToX(seconds), waveform->height() / 2);
    // The waveform gets the enter event and then the drop, as in a real drag, both sent directly
    // to the widget at the same point.
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(waveform, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(waveform, &drop);
    set[type] = dialog->WorkingCopy()->GetCuePosition(type);
    EXPECT_NEAR(set[type], seconds, 0.05) << type;
  }
  EXPECT_DOUBLE_EQ(song->GetCuePosition(ptCueIn), 0.0) << "the item waits for OK";
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  DrainEvents();
  // OK has to carry the working copy's values over unchanged, so they are compared without the
  // pixel tolerance.
  for (const auto& [type, seconds] : set) EXPECT_DOUBLE_EQ(song->GetCuePosition(type), seconds) << type;

  fAir->Take();
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  // About 1 s of the first tone, 2 s until start-next and 1 s of the last tone make 4 s, so 6 s
  // cover the whole sequence.
  Play(6000);
  const auto heard = Timeline(fAir->Take(), {400, 600, 800});
  ASSERT_EQ(heard.size(), 3u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].Frequency, 400);
  EXPECT_EQ(heard[1].Frequency, 600);
  EXPECT_EQ(heard[2].Frequency, 800);
  const auto& played = heard[1];
  // From cue-in 1.0 to start-next 3.0 is 2.0 s, measured between the beginnings of the second and
  // third tones. The second may still sound beyond that point.
  EXPECT_NEAR(heard[2].From - played.From, PlayoutFrames(set[ptStartNext] - set[ptCueIn]), 3 * kToneBlock)
      << "the next item starts at start-next, counted from the cue-in";
  // The fade-out at 3.3 lies 2.3 s after the cue-in, and the fade adds 0.1 s. How much of the
  // fading tone is still recognised is left open, so its length may lie between 2.3 and 2.4 s,
  // give or take the block tolerance.
  EXPECT_GE(played.To - played.From, PlayoutFrames(set[ptFadeOut] - set[ptCueIn]) - 3 * kToneBlock);
  EXPECT_LE(played.To - played.From, PlayoutFrames(set[ptFadeOut] - set[ptCueIn] + 0.1) + 3 * kToneBlock)
      << "faded out at the fade-out over its fade";
}

// Which editor the page embeds: the one of the highest class priority among
// those registered so far, the graphical one when none is.
class CueEditorChoiceTest : public ItemDialogFixture {};

TEST_F(CueEditorChoiceTest, ThePageEmbedsTheEditorOfTheHighestPriority) {
  struct Case {
    const char* Registering;
    std::function<void()> Register;
    bool Graphical;
  };
  auto& factory = Instance().GetFactory();
  // The cases build on one another, because a registration stays in the factory for the following
  // ones. Nothing registered gives the graphical editor as fallback, the text editor at priority 0
  // then replaces it, and the graphical one at priority 1 wins over 0. Reordering them would
  // change what is expected.
  const std::vector<Case> cases = {
      {"nothing", [] {}, true},
      {"the text editor", [&] { factory.RegisterClass(ICueEditor::IID, CueEditorAdapter<TTextCueEditorForm>(), 0); },
       false},
      {"the graphical editor after it",
       [&] { factory.RegisterClass(ICueEditor::IID, CueEditorAdapter<TGraphicalCueEditorForm>(), 1); }, true},
  };
  for (const auto& c : cases) {
    c.Register();
    // The page is built after the registration and chooses its editor then, so each case needs a
    // new one.
    TCueEditorEditPlaylistItemPageForm page(nullptr, Instance());
    ASSERT_NE(page.Editor(), nullptr) << c.Registering;
    EXPECT_EQ(dynamic_cast<TGraphicalCueEditorForm*>(page.Editor()) != nullptr, c.Graphical) << c.Registering;
    EXPECT_EQ(dynamic_cast<TTextCueEditorForm*>(page.Editor()) != nullptr, !c.Graphical) << c.Registering;
    EXPECT_FALSE(page.Editor()->isWindow()) << "embedded in the page";
    page.LoadItem({SineItem(400, 2.0), nullptr});
    // Loading the page must hand the embedded editor the page's own item, whichever editor was
    // chosen.
    EXPECT_EQ(page.Editor()->Item(), page.Item());
  }
}

TEST_F(CueEditorTest, TheCoreModulesRegistrationPrefersTheGraphicalEditor) {
  const IFactoryClassPtr preferred = FindHighestPriorityClass(Instance(), ICueEditor::IID);
  ASSERT_NE(preferred, nullptr);
  EXPECT_EQ(preferred->GetClassID(), "GraphicalCueEditor");
  std::vector<std::string> registered;
  for (const auto& c : Instance().GetFactory().GetClasses(ICueEditor::IID)) registered.push_back(c->GetClassID());
  // The order in which the factory lists its classes does not matter here, so the names are sorted
  // before comparing.
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(registered, (std::vector<std::string>{"GraphicalCueEditor", "TextCueEditor"}));
  auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), SineItem(400, 2.0), omDefault, false,
                                                        false, false);
  // The preference also has to hold where it is used, in the page of a real item dialog.
  EXPECT_NE(dynamic_cast<TGraphicalCueEditorForm*>(CuePage(*dialog).Editor()), nullptr);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// "Import..." on the "Other" tab: a cue sheet's or a marker list's markers
// join the item's cue data; the item's track markers go only when the user
// says so, and a cancel anywhere or a file that fails leaves them as they were.
class CueSheetImportTest : public CueEditorTest {
protected:
  // The runner set by a test refers to that test's local variables, so it is removed before the
  // rest of the fixture is taken down.
  void TearDown() override {
    SetFileDialogRunner(nullptr);
    CueEditorTest::TearDown();
  }
  std::string Write(const std::string& iName, const std::string& iText) {
    const std::string path = Instance().GetRootFolder() + iName;
    // Binary mode writes line ends and tabs exactly as given. The temporary stream is closed at
    // the end of the statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary) << iText;
    return path;
  }
  // The markers as "kind@seconds" in list order.
  static std::vector<std::string> Markers(const IPlaylistItemPtr& iItem) {
    std::vector<std::string> out;
    ICueDataPtr data = iItem->GetCueData();
    for (int i = 0; i < data->GetCount(); ++i) {
      ICueDataItemPtr marker = data->GetItem(i);
      const bool track = std::dynamic_pointer_cast<ITrackCueDataItem>(marker) != nullptr;
      // Positions are rounded to whole seconds, and the list is left unsorted so that the place
      // where imported markers are added shows.
      out.push_back(std::string(track ? "track" : "action") + "@" + std::to_string(std::lround(marker->GetPosition())));
    }
    return out;
  }
};

TEST_F(CueSheetImportTest, MarkersJoinTheItemAsTheUserAnswers) {
  // An index in a cue sheet is minutes, seconds and frames, so 00:10:00 is 10 s and 01:00:00 is a
  // full minute, 60 s.
  const std::string sheet = Write("show.cue", "FILE \"show.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                                              "    INDEX 01 00:10:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                                              "    INDEX 01 01:00:00\n");
  const std::string csv = Write("markers.CSV", "Name\tStart\nCsv\t0:05.000\n");
  // The seconds field of 61 is out of range, which makes this a sheet that cannot be imported.
  const std::string bad = Write("bad.cue", "  TRACK 01 AUDIO\n    INDEX 01 00:61:00\n");
  struct Case {
    const char* Name;
    std::string File;  // empty: the file dialog is cancelled
    std::vector<TModalResult> Answers;
    std::vector<std::string> Expected;
    bool Asked, Error;
  };
  // The item starts with track@20 and action@30. Yes removes the track but keeps the action list,
  // No keeps both, and the imported markers follow at the end in either case. The sheet that fails
  // is reported before the question comes up, so its single box is the error and the markers stay.
  const std::vector<Case> cases = {
      {"replace the track markers", sheet, {mrYes}, {"action@30", "track@10", "track@60"}, true, false},
      {"keep them", sheet, {mrNo}, {"track@20", "action@30", "track@10", "track@60"}, true, false},
      {"cancel the question", sheet, {mrCancel}, {"track@20", "action@30"}, true, false},
      {"cancel the file dialog", "", {}, {"track@20", "action@30"}, false, false},
      {"a marker list, by its extension in any case", csv, {mrYes}, {"action@30", "track@5"}, true, false},
      {"a sheet that fails", bad, {mrYes}, {"track@20", "action@30"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = SineItem(400, 2.0);
    item->SetDuration(180.0);
    ICueDataPtr data = item->GetCueData();
    data->Add(CreateInstanceObject<TTrackCueDataItem>(Instance(), 20.0));
    data->Add(CreateInstanceObject<TActionsCueDataItem>(Instance(), 30.0));
    TGraphicalCueEditorForm editor(nullptr, Instance());
    editor.SetItem(item);
    std::vector<TFileDialogRequest> requests;
    // Stands in for the file dialog: it records what was asked for and answers with the case's
    // file, or as cancelled when the case names none.
    SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
      requests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !c.File.empty();
      if (answer.Accepted) answer.Files = {c.File};
      return answer;
    });
    TDialogServiceScope dialogs;
    dialogs->MessageBoxAnswers = c.Answers;
    editor.CueDataImportButton()->menu()->actions().front()->trigger();

    EXPECT_EQ(Markers(item), c.Expected);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].DefaultExtension, "cue");
    EXPECT_EQ(requests[0].Filter,
              "All supported files|*.cue;*.csv|Cue Sheet (*.cue)|*.cue|Adobe Audition (*.csv)|*.csv|All Files|*.*");
    // The question is recognised by its text, since an error message is recorded in the same list
    // of boxes.
    const bool asked = std::any_of(dialogs->MessageBoxes.begin(), dialogs->MessageBoxes.end(),
                                   [](const auto& m) { return m.Text == "Replace existing track markers?"; });
    EXPECT_EQ(asked, c.Asked);
    // Counting the boxes as well rules out an extra message: one for the question, one for an
    // error, and none when the file dialog is cancelled.
    EXPECT_EQ(dialogs->MessageBoxes.size(), (c.Asked ? 1u : 0u) + (c.Error ? 1u : 0u));
    // The list on the tab follows the item.
    Settle();
    EXPECT_EQ(editor.CueDataList()->topLevelItemCount(), static_cast<int>(c.Expected.size()));
  }
}

TEST_F(CueSheetImportTest, AnItemWithoutTrackMarkersIsNotAsked) {
  const std::string sheet = Write("one.cue", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n");
  auto item = SineItem(400, 2.0);
  item->SetDuration(180.0);
  // An action list is the only marker, so there is no track marker that the import could replace
  // and nothing to ask about.
  item->GetCueData()->Add(CreateInstanceObject<TActionsCueDataItem>(Instance(), 30.0));
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.SetItem(item);
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {sheet};
    return answer;
  });
  TDialogServiceScope dialogs;
  // The click goes near the button's upper left corner, so the import starts from the button
  // itself and not from an entry of its menu.
  QTest::mouseClick(editor.CueDataImportButton(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(dialogs->MessageBoxes.empty());
  // The action list stays first, and the imported track follows at 00:02:00, which is 2 s.
  EXPECT_EQ(Markers(item), (std::vector<std::string>{"action@30", "track@2"}));
}

}  // namespace
}  // namespace skarvel::test
