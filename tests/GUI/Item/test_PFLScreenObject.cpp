// The PFL player screen object over the audio engine's no-sound output:
// rows dropped onto it are heard on the output its routing node goes to
// (recorded as PFL), its track bar seeks in whole seconds, its buttons and
// time panel follow the preview, and a drop from outside takes one item only.
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QToolButton>
#include <QtTest/QTest>

#include "GUI/Player/PFLRouting.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"
#include "Instance/services/InstanceRunInfo.h"
#include "ItemDialogTestSupport.h"

namespace skarvel::test {
namespace {

class PFLScreenObjectTest : public ItemDialogFixture {
protected:
  void SetUp() override {
    ItemDialogFixture::SetUp();
    Instance().GetPlaybackRouting()->SetSingleAssignment(PFLSCREENOBJECT_ROUTING_NODE, "TEST:PFL");
    Settle();
  }
  // The rows as a drag of this program's playlist format, or of another program's.
  std::unique_ptr<QMimeData> Drag(const std::vector<int>& iFrequencies, double iSeconds, bool iFromThisProgram) {
    IPlaylistPtr list = Instance().GetFactory().CreateTemporaryPlaylist();
    for (int frequency : iFrequencies) list->Add(SineItem(frequency, iSeconds));
    std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*list));
    data->setUrls({});
    if (iFromThisProgram) TPlaylistDropTarget::MarkSource(*data, &fSourceMark);
    return data;
  }
  // Enters and drops; true when the drop was taken.
  bool DropOn(QWidget& iTarget, QMimeData& iData, Qt::KeyboardModifiers iKeys = Qt::NoModifier) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &iData, Qt::LeftButton, iKeys);
    QCoreApplication::sendEvent(&iTarget, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &iData, Qt::LeftButton, iKeys);
    QCoreApplication::sendEvent(&iTarget, &drop);
    return drop.isAccepted();
  }
  QObject fSourceMark;
};

// Three rows dragged within the program play one after another as a
// container; with Shift they become their hook container; from another
// program only a single item is taken.
TEST_F(PFLScreenObjectTest, DroppedRowsArePreListenedOnTheirRoutingNode) {
  TPFLToolWindowForm pfl(Instance());
  pfl.show();
  EXPECT_EQ(pfl.TimePanel()->text(), "Drag item here");
  EXPECT_FALSE(pfl.StartButton()->isEnabled());
  EXPECT_FALSE(pfl.PositionBar()->isEnabled());

  auto three = Drag({400, 600, 800}, 1.0, true);
  ASSERT_TRUE(DropOn(pfl, *three));
  ASSERT_NE(pfl.SourceControl(), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IContainerPlaylistItem>(pfl.SourceControl()->GetItem()), nullptr);
  fAir->Take();
  fPFL->Take();
  Play(3500);
  const auto heard = Timeline(fPFL->Take(), {400, 600, 800});
  ASSERT_EQ(heard.size(), 3u) << "the three rows one after another";
  EXPECT_EQ((std::vector<int>{heard[0].Frequency, heard[1].Frequency, heard[2].Frequency}),
            (std::vector<int>{400, 600, 800}));
  EXPECT_NEAR(static_cast<double>(heard[1].To - heard[1].From), static_cast<double>(PlayoutFrames(1.0)),
              2.0 * kToneBlock);
  EXPECT_TRUE(Timeline(fAir->Take(), {400, 600, 800}).empty()) << "nothing of it on air";

  auto shifted = Drag({400, 600, 800}, 1.0, true);
  ASSERT_TRUE(DropOn(pfl, *shifted, Qt::ShiftModifier));
  auto hook = std::dynamic_pointer_cast<IHookContainerPlaylistItem>(pfl.SourceControl()->GetItem());
  ASSERT_NE(hook, nullptr) << "Shift makes the hook container";
  EXPECT_EQ(hook->GetPlaylist()->GetCount(), 3);

  struct TCase {
    const char* What;
    std::vector<int> Tones;
    bool Taken;
  };
  const TCase outside[] = {{"three items from another program", {400, 600, 800}, false},
                           {"one item from another program", {700}, true}};
  for (const TCase& c : outside) {
    SCOPED_TRACE(c.What);
    auto data = Drag(c.Tones, 2.0, false);
    EXPECT_EQ(DropOn(pfl, *data), c.Taken);
  }
  EXPECT_EQ(pfl.SourceControl()->GetItem()->GetTitle(), "700 Hz");
  Settle();
  fPFL->Take();
  Play(1000);
  const auto single = Timeline(fPFL->Take(), {700});
  ASSERT_EQ(single.size(), 1u);
}

// The timer shows position and time left; the track bar's last step seeks
// to the end, a step in the middle to a whole second; pause, start, end and
// close do what their hints say.
TEST_F(PFLScreenObjectTest, TheTrackBarSeeksInWholeSecondsAndTheButtonsFollowThePreview) {
  TPFLToolWindowForm pfl(Instance());
  pfl.show();
  pfl.OpenItem(SineItem(500, 240.0));
  ASSERT_NE(pfl.SourceControl(), nullptr);
  Play(75000);
  pfl.UpdatePosition();
  EXPECT_EQ(pfl.TimePanel()->text(), "0:01:15 / 0:02:45");
  EXPECT_EQ(pfl.PositionBar()->value(), 313) << "ceil(75 / 240 * 1000)";
  EXPECT_TRUE(pfl.StartButton()->isChecked());
  EXPECT_FALSE(pfl.PauseButton()->isChecked());

  struct TCase {
    int Track;
    double Seconds;
  };
  for (const TCase& c : {TCase{1001, 240.0}, TCase{500, 120.0}, TCase{333, 79.0}}) {
    SCOPED_TRACE(c.Track);
    pfl.PositionBar()->setValue(c.Track);
    EXPECT_NEAR(pfl.SourceControl()->GetPosition(), c.Seconds, 0.05);
  }

  QTest::mouseClick(pfl.PauseButton(), Qt::LeftButton);
  Settle();
  EXPECT_FALSE(pfl.SourceControl()->IsPlaying());
  EXPECT_TRUE(pfl.PauseButton()->isChecked());
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Timeline(fPFL->Take(), {500}).empty()) << "paused: nothing heard";

  QTest::mouseClick(pfl.EndButton(), Qt::LeftButton);
  Settle();
  EXPECT_NEAR(pfl.SourceControl()->GetPosition(), 240.0 - Instance().RequireService<IInstanceRunInfo>()->GetEndMonDuration(), 0.1);
  EXPECT_TRUE(pfl.SourceControl()->IsPlaying());

  QTest::mouseClick(pfl.CloseButton(), Qt::LeftButton);
  EXPECT_EQ(pfl.SourceControl(), nullptr);
  EXPECT_EQ(pfl.TimePanel()->text(), "Drag item here");
  EXPECT_EQ(pfl.PositionBar()->value(), 0);
  EXPECT_FALSE(pfl.CloseButton()->isEnabled());
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Timeline(fPFL->Take(), {500}).empty()) << "closed: nothing heard";
}

}  // namespace
}  // namespace skarvel::test
