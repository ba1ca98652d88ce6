// The mix editor's preview as heard: the edited playlist plays as one mix on
// the routing node "MixEditor" (here the recorded output TEST:PFL, the
// clock driven by hand). Play, Pause, the jumps to before the mix points, a
// click on the editor's time ruler, a cue-position button and the space key
// each move what is heard; an edit reaches a running preview; hiding the
// window silences it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUI/Player/PFLRouting.h"
#include "GUITestSupport.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/CommandInterfaces.h"
#include "PlayoutTestSupport.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {
namespace {

class MixEditorPreviewTest : public PlayoutFixture {
protected:
  // The preview's source control is the playout's.
  TModuleClassListScope fModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TPlayoutModule>()}};
  std::unique_ptr<TMixEditorForm> fForm;
  std::shared_ptr<TFilePlaylistItem> fA, fB;

  void SetUp() override {
    PlayoutFixture::SetUp();
    auto routing = Instance().GetPlaybackRouting();
    routing->AddNode(MIXEDITOR_ROUTING_NODE, "DefaultPFL", "", "Mix Editor", 0, ncPFL, {});
    routing->SetSingleAssignment(MIXEDITOR_ROUTING_NODE, "TEST:PFL");
    Settle();
    fForm = std::make_unique<TMixEditorForm>(nullptr, Instance());
    fForm->WaveformEditor()->PeakSourceFactory = [](const IPlaylistItemPtr&) -> IPeakAnalyzerPtr {
      return std::make_shared<TDummyPeakAnalyzer>(0.5);
    };
    fForm->resize(1000, 560);
    fForm->show();
    ProcessEventsUntil([] { return false; }, 20);
    // The mix: A (400 Hz) from its Cue In at 1 s for 6 s, then B (600 Hz) for 4 s.
    fA = SineItem(400, 7.0);
    fA->SetDuration(7.0);
    fA->SetCuePosition(ptCueIn, 1.0);
    fB = SineItem(600, 4.0);
    fB->SetDuration(4.0);
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(fA);
    playlist->Add(fB);
    fForm->SetPlaylist(playlist);
  }
  void TearDown() override {
    fForm.reset();
    PlayoutFixture::TearDown();
  }
  // What the preview plays in the next iMilliseconds.
  std::vector<TToneSegment> Hear(int iMilliseconds, const std::vector<int>& iTones = {400, 600}) {
    fPFL->Take();
    Play(iMilliseconds);
    ProcessEventsUntil([] { return false; }, 5);
    return Timeline(fPFL->Take(), iTones);
  }
  // The runs heard, in seconds from the start of the listening, to 10 ms.
  static std::string Runs(const std::vector<TToneSegment>& iHeard) {
    std::string text;
    char run[64];
    for (const auto& s : iHeard) {
      std::snprintf(run, sizeof run, "%s%d Hz %.2f-%.2f", text.empty() ? "" : ", ", s.Frequency,
                    static_cast<double>(s.From) / kPlayoutRate, static_cast<double>(s.To) / kPlayoutRate);
      text += run;
    }
    return text;
  }
  // A run of the tone from iFrom to iTo seconds, within 20 ms at each end.
  static void ExpectRun(const TToneSegment& iRun, int iFrequency, double iFrom, double iTo) {
    EXPECT_EQ(iRun.Frequency, iFrequency);
    EXPECT_NEAR(static_cast<double>(iRun.From) / kPlayoutRate, iFrom, 0.02) << iRun;
    EXPECT_NEAR(static_cast<double>(iRun.To) / kPlayoutRate, iTo, 0.02) << iRun;
  }
  double Position() const { return fForm->PreviewControl() ? fForm->PreviewControl()->GetPosition() : -1; }
  // Runs a command through the router, as every remote sends it, and waits for its handlers.
  void Command(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    const bool handled = ProcessEventsUntil([&] {
      Settle();
      TCommandResult probe;
      probe.Outcome = result.Outcome;
      return !result.Outcome || probe.WaitHandled(0);
    });
    ASSERT_TRUE(handled) << iText;
    result.WaitHandled(0);
    EXPECT_TRUE(result.Succeeded()) << iText;
  }
  void PressSpace() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(fForm.get(), &press);
  }
};

TEST_F(MixEditorPreviewTest, TheToolbarPlaysPausesAndJumpsToBeforeTheMixPoints) {
  EXPECT_FALSE(fForm->PreviewControl()) << "made on the first play";
  EXPECT_EQ(fForm->ElapsedLabel()->text().toStdString(), "00:00:00.000");
  fForm->ToolbarButton(tbPlay)->click();
  auto heard = Hear(1000);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 1.0);

  // Paused: silence, and the time display stays where it stopped.
  fForm->ToolbarButton(tbPause)->click();
  EXPECT_TRUE(Hear(500).empty());
  EXPECT_NEAR(Position(), 1.0, 0.011);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return fForm->ElapsedLabel()->text().toStdString() == FormatTimeValue("hh:nn:ss.zzz", false, Position());
  }));
  EXPECT_NE(fForm->ElapsedLabel()->text().toStdString(), "00:00:00.000");

  // Next: 3 s before B starts (6 s into the mix): A for 3 s, then B.
  Command("MIXEDITOR NEXT");
  heard = Hear(4000);
  ASSERT_EQ(heard.size(), 2u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 3.0);
  ExpectRun(heard[1], 600, 3.0, 4.0);

  // Previous, from inside B: 3 s before B's start again, A only.
  Command("MIXEDITOR PREVIOUS");
  heard = Hear(1000);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 1.0);

  // The words pause and play as the buttons do.
  Command("MIXEDITOR PAUSE");
  EXPECT_TRUE(Hear(300).empty());
  Command("MIXEDITOR PLAY");
  heard = Hear(300);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  EXPECT_EQ(heard[0].Frequency, 400);
}

// The ruler reads 0 at A's Cue In: a click at 6.5 s on it plays the mix
// from 5.5 s, half a second of A before B.
TEST_F(MixEditorPreviewTest, AClickOnTheRulerPlaysFromThere) {
  TMultiWaveformEditor& editor = *fForm->WaveformEditor();
  const QRect ruler = editor.TimelineRect();
  ASSERT_FALSE(ruler.isEmpty());
  const int x = editor.TimeToX(6.5), y = ruler.center().y();
  ASSERT_EQ(editor.HitTest(x, y).Type, mhTimeline);
  editor.PressAt(x, y, Qt::NoModifier);
  editor.ReleaseAt(x, y);
  const auto heard = Hear(1500);
  ASSERT_EQ(heard.size(), 2u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 0.5);
  ExpectRun(heard[1], 600, 0.5, 1.5);
}

// A set position's button plays from that point: B's Ramp 1 at 3 s is 1 s
// before B ends, whatever B's Cue In.
TEST_F(MixEditorPreviewTest, ACueButtonPlaysFromItsPosition) {
  for (double cueIn : {0.0, 1.5}) {
    SCOPED_TRACE(cueIn);
    fForm->PlayFrom(0);
    Hear(100);
    fB->SetCuePosition(ptCueIn, cueIn);
    fB->SetCuePosition(ptRamp1, 3.0);
    ProcessEventsUntil([] { return false; }, 20);
    fForm->WaveformEditor()->SelectRow(1);
    fForm->CueButton(ptRamp1)->click();
    const auto heard = Hear(2000);
    ASSERT_EQ(heard.size(), 1u) << Runs(heard);
    ExpectRun(heard[0], 600, 0, 1.0);
  }
}

// A container of two tracks (500 Hz, then 700 Hz, 1 s each) between A and B
// plays as two parts of the preview. Shown as one row, B's button still
// plays from B's Ramp 1; expanded, the second track's row plays from its own
// Ramp 1 and B follows the container.
TEST_F(MixEditorPreviewTest, ACueButtonAroundAContainerPlaysFromItsPosition) {
  const struct {
    TWaveformEditorMode Mode;
    int Rows, Row;
    double FirstRun;  // seconds of the first tone heard
    std::vector<int> Tones;
  } cases[] = {{wemPlaylist, 3, 2, 1.0, {600}}, {wemPlaylistExpanded, 5, 3, 0.5, {700, 600}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rows);
    fForm->SetPlaylist(nullptr);
    fForm->SetMode(c.Mode);
    auto tracks = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(Instance());
    tracks->SetTitle("Tracks");
    std::shared_ptr<TFilePlaylistItem> second;
    for (int t = 0; t < 2; ++t) {
      auto track = SineItem(t == 0 ? 500 : 700, 1.0);
      track->SetDuration(1.0);
      tracks->GetPlaylist()->AddItem(track, t * 1.0, false, 0, 0, nullptr);
      second = track;
    }
    second->SetCuePosition(ptRamp1, 0.5);
    // The container learns its length from its tracks' messages.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      Settle();
      return std::abs(tracks->GetEffectivePlaybackDuration() - 2.0) < 1e-6;
    })) << tracks->GetEffectivePlaybackDuration();
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(fA);
    playlist->Add(tracks);
    playlist->Add(fB);
    fB->SetCuePosition(ptRamp1, 3.0);
    fForm->SetPlaylist(playlist);
    ASSERT_EQ(fForm->WaveformEditor()->Model().GetCount(), c.Rows);
    fForm->WaveformEditor()->SelectRow(c.Row);
    fForm->CueButton(ptRamp1)->click();
    // The container's tones too: none of them may come before the point.
    auto heard = Hear(1000, {400, 500, 600, 700});
    // A hard cut from one tone to the next spills into the others for a block.
    std::erase_if(heard, [](const TToneSegment& s) { return s.To - s.From <= kToneBlock; });
    ASSERT_EQ(heard.size(), c.Tones.size()) << Runs(heard);
    ExpectRun(heard[0], c.Tones[0], 0, c.FirstRun);
    if (c.Tones.size() > 1) {
      EXPECT_NEAR(static_cast<double>(heard[1].From) / kPlayoutRate, c.FirstRun, 0.02) << heard[1];
    }
  }
}

TEST_F(MixEditorPreviewTest, TheSpaceKeyTogglesPlayAndPause) {
  PressSpace();
  EXPECT_FALSE(Hear(500).empty());
  PressSpace();
  EXPECT_TRUE(Hear(500).empty());
  PressSpace();
  const auto heard = Hear(500);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  EXPECT_NEAR(Position(), 1.0, 0.011);
}

// A edited to end 3 s into the mix while the preview plays at 2 s: B comes
// in at 3 s, not at 6 s as before the edit.
TEST_F(MixEditorPreviewTest, AnEditReachesTheRunningPreview) {
  fForm->PlayFrom(2.0);
  ASSERT_EQ(Hear(500).size(), 1u);
  fForm->WaveformEditor()->Model().DropCuePosition(0, ptCueOut, 4.0);
  EXPECT_EQ(fForm->Session().UndoDepth(), 1u);
  const auto heard = Hear(1500);
  ASSERT_EQ(heard.size(), 2u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 0.5);
  ExpectRun(heard[1], 600, 0.5, 1.5);
}

// The same change made elsewhere (another window sets A's Cue Out): the
// running preview and A's cue-position button follow it; no undo step.
TEST_F(MixEditorPreviewTest, AChangeMadeElsewhereReachesTheRunningPreview) {
  fForm->WaveformEditor()->SelectRow(0);
  EXPECT_EQ(fForm->CueButton(ptCueOut)->text().toStdString(), "Cue Out");
  fForm->PlayFrom(2.0);
  ASSERT_EQ(Hear(500).size(), 1u);
  fA->SetCuePosition(ptCueOut, 4.0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return fForm->CueButton(ptCueOut)->text().toStdString() == "0:04"; }));
  const auto heard = Hear(1500);
  ASSERT_EQ(heard.size(), 2u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 0.5);
  ExpectRun(heard[1], 600, 0.5, 1.5);
  EXPECT_EQ(fForm->Session().UndoDepth(), 0u);
}

// Undo and redo give the items another state: a playing preview is built
// anew and goes on from where it was; a paused one is let go.
TEST_F(MixEditorPreviewTest, UndoAndRedoReachTheRunningPreview) {
  fForm->PlayFrom(2.0);
  ASSERT_EQ(Hear(200).size(), 1u);
  fForm->WaveformEditor()->Model().DropCuePosition(0, ptCueOut, 4.0);  // B from 3 s on
  fForm->ToolbarButtonClick(tbUndo);                                   // B from 6 s on again
  auto heard = Hear(1500);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  ExpectRun(heard[0], 400, 0, 1.5);
  EXPECT_NEAR(Position(), 3.7, 0.02);
  fForm->ToolbarButtonClick(tbRedo);  // at 3.7 s that is B
  heard = Hear(500);
  ASSERT_EQ(heard.size(), 1u) << Runs(heard);
  ExpectRun(heard[0], 600, 0, 0.5);

  fForm->ToolbarButtonClick(tbPause);
  fForm->ToolbarButtonClick(tbUndo);
  EXPECT_FALSE(fForm->PreviewControl());
  EXPECT_TRUE(Hear(300).empty());
}

TEST_F(MixEditorPreviewTest, HidingTheWindowSilencesThePreview) {
  fForm->ToolbarButtonClick(tbPlay);
  ASSERT_FALSE(Hear(300).empty());
  fForm->hide();
  EXPECT_FALSE(fForm->PreviewControl());
  EXPECT_TRUE(Hear(500).empty());
  EXPECT_TRUE(ProcessEventsUntil([&] { return fForm->ElapsedLabel()->text().toStdString() == "00:00:00.000"; }));
}

}  // namespace
}  // namespace skarvel::test
