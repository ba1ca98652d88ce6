// The playlist view's rows over a real playout: a playback control with its
// ordinary players playing sine files through the audio engine on the
// no-sound output, the clock driven by hand. What a row paints beyond its
// texts follows the on-air source: the progress as the row's background,
// the level meter, the icon's badges, the start times in the station's clock
// format and texts in right-to-left scripts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <regex>

#include "Classes/interfaces/GlobalOptions.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUITestSupport.h"
#include "Instance/services/InstanceOptions.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

class PlaylistViewPaintingTest : public PlayoutFixture {
protected:
  TPlaybackControlPtr fControl;

  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 2);
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    fControl->SetOptions(fControl->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
  }
  void TearDown() override {
    CloseInstanceWindows();
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
  // The instance's threads, then the GUI thread, until iDone.
  bool Pump(const std::function<bool()>& iDone = [] { return true; }) {
    return ProcessEventsUntil([&] {
      Settle();
      return iDone();
    });
  }
  std::shared_ptr<TFilePlaylistItem> Add(int iFrequency, double iSeconds, const std::string& iTitle) {
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    item->SetTitle(iTitle);
    fControl->Add(item);
    return item;
  }
  // On air in automation, iMilliseconds in.
  void PlayFor(int64_t iMilliseconds) {
    fControl->SetAutomation(true);
    fControl->AutomationPlay();
    Settle();
    Play(iMilliseconds);
  }
  static QImage Shot(TPlaybackTreeView& iView) {
    QApplication::processEvents();
    return iView.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(PlaylistViewPaintingTest, ThePlayingRowShowsItsProgressAsBackgroundAndItsLevelMeter) {
  Add(400, 10.0, "Ten seconds");
  Add(600, 10.0, "Next");
  PlayFor(2000);
  TPlaybackTreeView view(Instance(), fControl);
  view.SetOptions(view.Options() | TPlaylistGUIOptions{plgoPlayerProgress});
  view.resize(900, 300);
  view.show();
  ASSERT_TRUE(Pump([&] { return view.RowState(0).State == psPlaying; }));
  EXPECT_NEAR(view.RowProgressFraction(0), 0.2, 0.03);
  // The next item waits: no progress, no meter.
  EXPECT_EQ(view.RowProgressFraction(1), -1);
  EXPECT_EQ(view.RowPeakmeter(1), nullptr);

  Play(3000);
  ASSERT_TRUE(Pump([&] { return view.RowProgressFraction(0) > 0.45; }));
  EXPECT_NEAR(view.RowProgressFraction(0), 0.5, 0.03);
  // Half the row in the elapsed colour, the other half in the remaining one
  // (read in the row's top padding, where no column draws).
  const QRect row = view.visualRect(view.Model().index(0, 0));
  const TNodeSkin& skin = view.RowState(0).Skin;
  ASSERT_NE(skin.Colors[ctElapsed], skin.Colors[ctRemaining]);
  QImage shot = Shot(view);
  EXPECT_EQ(shot.pixelColor(row.left() + row.width() * 3 / 10, row.top() + 2).rgb(),
            ColorToQColor(skin.Colors[ctElapsed]).rgb());
  EXPECT_EQ(shot.pixelColor(row.left() + row.width() * 8 / 10, row.top() + 2).rgb(),
            ColorToQColor(skin.Colors[ctRemaining]).rgb());
  // The next row keeps the plain row colour.
  const QRect next = view.visualRect(view.Model().index(1, 0));
  EXPECT_EQ(shot.pixelColor(next.left() + next.width() * 3 / 10, next.top() + 2).rgb(),
            ColorToQColor(view.RowState(1).Skin.Colors[ctRow]).rgb());

  // The meter reads the on-air source: the tone lifts it well above the floor.
  ASSERT_NE(view.RowPeakmeter(0), nullptr);
  Play(100);
  const TPeakmeterState* meter = view.RowPeakmeter(0);
  ASSERT_NE(meter, nullptr);
  ASSERT_FALSE(meter->ChannelInfo.empty());
  EXPECT_GT(meter->ChannelInfo[0].DrawLevel, -30.0f);
  // Without the option the row is painted in its own colour again.
  view.SetOptions(view.Options() - TPlaylistGUIOptions{plgoPlayerProgress});
  EXPECT_EQ(view.RowProgressFraction(0), -1);
  shot = Shot(view);
  const QRect again = view.visualRect(view.Model().index(0, 0));
  EXPECT_EQ(shot.pixelColor(again.left() + again.width() * 8 / 10, again.top() + 2).rgb(),
            ColorToQColor(view.RowState(0).Skin.Colors[ctRow]).rgb());
}

TEST_F(PlaylistViewPaintingTest, TheItemIconCarriesThePrebufferAndAutoMixBadges) {
  auto onAir = Add(400, 10.0, "On air");
  auto next = Add(600, 10.0, "Next");
  auto later = Add(800, 10.0, "Later");
  PlayFor(1000);
  TPlaybackTreeView view(Instance(), fControl);
  view.resize(900, 300);
  view.show();
  ASSERT_TRUE(Pump([&] { return view.RowState(0).State == psPlaying; }));
  // The playout prebuffered the items to come: their sources opened without a warning.
  ASSERT_TRUE(Pump([&] { return view.IconBadge(view.RowOf(later)) == "prebuffer_ok"; }));
  // The row was painted again with its source opened, without a grab.
  EXPECT_TRUE(Pump([&] {
    const TPlaylistRowState& state = view.RowState(view.RowOf(later));
    return state.InputsPainted && state.PaintedInputs.Source == 1;
  }));
  // A prebuffer that failed or runs is marked, whatever else holds.
  auto flagged = [&](TPlaylistItemStatusFlag iFlag) {
    IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(later);
    metadata->SetStatusFlags(metadata->GetStatusFlags() | TPlaylistItemStatusFlags{iFlag});
    Pump();
    const std::string badge = view.IconBadge(view.RowOf(later));
    metadata->SetStatusFlags(metadata->GetStatusFlags() - TPlaylistItemStatusFlags{iFlag});
    return badge;
  };
  EXPECT_EQ(flagged(pisfPrebufferError), "prebuffer_error");
  EXPECT_EQ(flagged(pisfPrebuffering), "prebuffer_running");
  // An error shows on the icon only once the item was played: before, the prebuffer mark stays.
  EXPECT_EQ(flagged(pisfError), "prebuffer_ok");

  // Auto mix: a snapshot marks the icon, a lock wins over it.
  EXPECT_EQ(view.AutoMixBadge(view.RowOf(next)), "");
  next->CreateSnapshot(true);
  EXPECT_EQ(view.AutoMixBadge(view.RowOf(next)), "automix");
  next->SetAutoMixLocked(true);
  EXPECT_EQ(view.AutoMixBadge(view.RowOf(next)), "automixlocked");
  // The badge is drawn in the lower left corner of the icon.
  const QRect icon = view.ItemIconRect(view.RowOf(next));
  ASSERT_FALSE(icon.isEmpty());
  view.SetOptions(view.Options() - TPlaylistGUIOptions{plgoAutoRecycle});  // repaint
  const QImage with = Shot(view);
  next->SetAutoMixLocked(false);
  next->DeleteSnapshot();
  Pump();
  view.viewport()->update();
  const QImage without = Shot(view);
  const int size = std::min(icon.width(), icon.height()) * view.RowState(view.RowOf(next)).Skin.Dimensions[dtAutoMixIconSize] / 100;
  int changed = 0;
  for (int y = icon.bottom() + 1 - size; y <= icon.bottom(); ++y)
    for (int x = icon.left(); x < icon.left() + size; ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) ++changed;
  EXPECT_GT(changed, size * size / 10) << "size " << size;
}

TEST_F(PlaylistViewPaintingTest, StartTimesThatFollowTheClockUseTheStationsClockFormat) {
  Add(400, 60.0, "First");
  Add(600, 60.0, "Second");
  PlayFor(1000);
  const struct {
    const char* Format;
    const char* Pattern;
  } cases[] = {
      {"tt", "^\\d\\d:\\d\\d:\\d\\d$"},
      {"hh:nn", "^\\d\\d:\\d\\d$"},
      {"hh.nn.ss", "^\\d\\d\\.\\d\\d\\.\\d\\d$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    Instance().GetConfig()->WriteString("gui", "General", "ClockFormat", c.Format);
    TPlaybackTreeView view(Instance(), fControl);
    ASSERT_TRUE(Pump([&] { return view.RowState(0).State == psPlaying; }));
    EXPECT_EQ(view.ClockFormat(), c.Format);
    for (int row = 0; row < 2; ++row)
      EXPECT_TRUE(std::regex_match(view.ColumnText(row, lcTime), std::regex(c.Pattern))) << view.ColumnText(row, lcTime);
  }
}

TEST_F(PlaylistViewPaintingTest, HebrewAndArabicTextsReadRightToLeftWhenTheStationAsksForIt) {
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // U+05E9 U+05DC U+05D5 U+05DD
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  const struct {
    const char* Name;
    bool Option;
    std::string Text;
    bool RightAlign;
    bool RightToLeft, RightAligned;
  } cases[] = {
      {"Hebrew, option on, place allows right", true, hebrew, true, true, true},
      {"Arabic, option on, title stays left", true, arabic, false, true, false},
      {"Latin, option on", true, "Morning show", true, false, false},
      {"Hebrew, option off", false, hebrew, true, false, false},
  };
  auto options = Instance().GetService<IInstanceOptions>();
  ASSERT_TRUE(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGlobalOptions global = Instance().GetOptions();
    if (c.Option) global.Include(goRTLText); else global.Exclude(goRTLText);
    options->SetGlobalOptions(global);
    TPlaybackTreeView view(Instance(), fControl);
    const TPlaybackTreeView::TRowTextFlags flags = view.GetTextDrawFlags(c.Text, c.RightAlign);
    EXPECT_EQ(flags.RightToLeft, c.RightToLeft);
    EXPECT_EQ(flags.RightAligned, c.RightAligned);
  }

  // A Hebrew comment is drawn against the right edge of its area.
  auto item = Add(400, 30.0, "Song");
  item->SetComment(hebrew + " " + hebrew);
  TGlobalOptions global = Instance().GetOptions();
  global.Include(goRTLText);
  options->SetGlobalOptions(global);
  TPlaybackTreeView view(Instance(), fControl);
  view.resize(900, 300);
  view.show();
  ASSERT_TRUE(Pump([&] { return view.Model().rowCount() == 1; }));
  view.SetRowExpanded(0, true);
  ASSERT_TRUE(Pump([&] { return view.RowLayout(0).VisibleAreas[laComment]; }));
  const QRect area = view.RowLayout(0).AreaRect[laComment];
  const QImage shot = Shot(view);
  const QColor background = shot.pixelColor(area.left() + 1, area.top());
  auto ink = [&](int iFrom, int iTo) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = iFrom; x < iTo; ++x)
        if (shot.pixelColor(x, y).rgb() != background.rgb()) ++count;
    return count;
  };
  EXPECT_GT(ink(area.right() - area.width() / 4, area.right()), 20);
  EXPECT_EQ(ink(area.left(), area.left() + area.width() / 2), 0);
}

TEST_F(PlaylistViewPaintingTest, TheWaveformStripDrawsTheSelectedItemOnceItsPeaksAreComputed) {
  Add(400, 20.0, "Tone");
  auto quiet = Add(600, 20.0, "Other");
  TPlaylistWindow window(Instance(), fControl);
  window.resize(1000, 500);
  window.show();
  ASSERT_TRUE(Pump([&] { return window.View().Model().rowCount() == 2; }));
  window.Click(cbbEditBar);
  window.View().FocusRow(1);
  ASSERT_EQ(window.EditItem(), quiet);
  TWaveformDisplay& waveform = window.Waveform();
  ASSERT_EQ(waveform.GetItem(), quiet);
  // The engine's analysis computes the peaks on its worker; the strip draws them when they are ready.
  ASSERT_TRUE(Pump([&] {
    waveform.Prepare();
    return !waveform.IsDataIncomplete();
  }));
  const QImage image = waveform.GetImage();
  const QRect rect = waveform.GetWaveformRect();
  if (const char* dump = std::getenv("SKARVEL_DUMP_WAVEFORM")) image.save(QString::fromUtf8(dump));
  ASSERT_FALSE(rect.isEmpty());
  // A steady tone: the same column of peaks from start to end, above and below the middle line.
  const QColor background = image.pixelColor(rect.left() + rect.width() / 2, rect.top());
  auto inkInColumn = [&](int x) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      if (image.pixelColor(x, y) != background) ++count;
    return count;
  };
  const int early = inkInColumn(rect.left() + rect.width() / 10);
  const int late = inkInColumn(rect.left() + rect.width() * 9 / 10);
  EXPECT_GT(early, rect.height() / 4);
  EXPECT_NEAR(early, late, 2);
  // Another selection shows the other item.
  window.View().FocusRow(0);
  EXPECT_EQ(waveform.GetItem(), fControl->GetItem(0));
}

}  // namespace
}  // namespace skarvel::test
