// The mix editor's "Effects" entry: offered on a recording held in memory,
// the chosen effect set up by the user runs over the recording, which plays
// on air at the level the effect gives it; the settings are kept for the
// next time; a cancelled set-up or an item on disk changes nothing.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>

#include <cmath>
#include <fstream>
#include <iterator>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUITestSupport.h"
#include "support/DialogDoubles.h"
#include "Instance/core/CoreModule.h"
#include "Instance/files/FileData.h"
#include "PlayoutTestSupport.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {
namespace {

constexpr double kToneAmplitude = 0.5;  // the sine files' level

class MixEditorEffectsTest : public PlayoutFixture {
protected:
  // The playout's source controls play the recording on air.
  TModuleClassListScope fModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TPlayoutModule>()}};
  TDialogServiceScope fDialogs;
  std::unique_ptr<TMultiWaveformEditor> fEditor;
  std::vector<double> fOffered;  // the effect's volume when its set-up was asked

  void SetUp() override {
    PlayoutFixture::SetUp();
    auto routing = Instance().GetPlaybackRouting();
    routing->AddNode("EffectsTest", "Default", "", "EffectsTest", 0, ncPlayback, {});
    routing->SetSingleAssignment("EffectsTest", "TEST:AIR");
    Settle();
    fEditor = std::make_unique<TMultiWaveformEditor>(nullptr, Instance());
    fEditor->PeakSourceFactory = [](const IPlaylistItemPtr&) -> IPeakAnalyzerPtr {
      return std::make_shared<TDummyPeakAnalyzer>(0.5);
    };
    fEditor->resize(900, 400);
    fEditor->show();
  }
  void TearDown() override {
    fEditor.reset();
    PlayoutFixture::TearDown();
  }
  // 3 s of 400 Hz held in memory, as a voice track is before it is saved.
  std::shared_ptr<TFilePlaylistItem> RecordingInMemory() {
    std::ifstream in(SineFile(400, 3.0), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto data = CreateInstanceObject<TMemoryFileData>(Instance());
    data->Append(bytes.data(), static_cast<int>(bytes.size()));
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetFilename("ram:VoiceTrack-test.wav");
    item->SetRAMFileData(data);
    item->SetDuration(3.0);
    return item;
  }
  void Show(const std::vector<IPlaylistItemPtr>& iItems) {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : iItems) playlist->Add(item);
    fEditor->SetPlaylist(playlist);
    ProcessEventsUntil([] { return false; }, 20);
  }
  // The user sets the effect's first parameter (the volume) and confirms, or cancels.
  void SetUpEffectAs(double iDB, bool iConfirm = true) {
    fEditor->ConfigureEffect = [this, iDB, iConfirm](const IInterfacePtr& iEffect) {
      auto effect = std::dynamic_pointer_cast<IParameterizedDSPPlugin>(iEffect);
      if (!effect) return false;
      fOffered.push_back(effect->GetParameter(0).AsDouble());
      effect->SetParameter(0, iDB);
      return iConfirm;
    };
  }
  // Whether the context menu offers "Effects" on the row's waveform.
  bool EffectsOffered(int iRow) {
    const QPoint at = fEditor->WaveformRect(iRow).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, fEditor->mapToGlobal(at));
    QCoreApplication::sendEvent(fEditor.get(), &event);
    const bool offered = fEditor->EffectsMenu()->menuAction()->isVisible();
    fEditor->ContextMenu()->close();
    return offered;
  }
  // The item played on air; the mean level of its 400 Hz tone.
  double HeardLevel(const IPlaylistItemPtr& iItem) {
    fAir->Take();
    auto air = Instance().RequireService<IAudioCreators>();
    ISourceControlPtr player =
        CreateSourceControl(Instance(), sckOnAir, iItem->BuildSource(apOnAir), air->CreatePlaybackSink("EffectsTest"));
    player->Play();
    Play(1500);
    const std::vector<float> heard = fAir->Take();
    player->Stop();
    Settle();
    double sum = 0;
    int blocks = 0;
    for (int64_t f = PlayoutFrames(0.3); f + kToneBlock <= PlayoutFrames(1.3); f += kToneBlock, ++blocks)
      sum += ToneAmplitude(heard, 2, f, kToneBlock, 400);
    return blocks ? sum / blocks : 0;
  }
};

TEST_F(MixEditorEffectsTest, AnEffectRunsOverTheRecordingInMemoryAndIsHeardOnAir) {
  auto onDisk = SineItem(600, 3.0);
  auto recording = RecordingInMemory();
  Show({onDisk, recording});
  EXPECT_FALSE(EffectsOffered(0));
  ASSERT_TRUE(EffectsOffered(1));
  QStringList entries;
  for (QAction* a : fEditor->EffectsMenu()->actions()) entries << a->text();
  EXPECT_TRUE(entries.contains("Amplification")) << entries.join(",").toStdString();

  int operations = 0, reloads = 0;
  fEditor->Model().OnAfterOperation = [&] { ++operations; };
  fEditor->OnReloadSource = [&] { ++reloads; };
  EXPECT_NEAR(HeardLevel(recording), kToneAmplitude, 0.02);

  // Cancelled: the recording stays as it was.
  const IFileDataPtr before = recording->GetRAMFileData();
  SetUpEffectAs(-6, false);
  fEditor->ApplyEffect(1, "Amplification");
  EXPECT_EQ(recording->GetRAMFileData(), before);
  EXPECT_EQ(operations, 0);

  SetUpEffectAs(-6);
  fEditor->ApplyEffect(1, "Amplification");
  EXPECT_NE(recording->GetRAMFileData(), before);
  EXPECT_EQ(operations, 1);
  EXPECT_EQ(reloads, 1);
  EXPECT_NEAR(HeardLevel(recording), kToneAmplitude * std::pow(10.0, -6.0 / 20), 0.02);

  // The next set-up starts from the settings of the last; a second pass adds up.
  SetUpEffectAs(-4);
  fEditor->ApplyEffect(1, "Amplification");
  ASSERT_EQ(fOffered.size(), 3u);
  EXPECT_DOUBLE_EQ(fOffered[2], -6);
  EXPECT_NEAR(HeardLevel(recording), kToneAmplitude * std::pow(10.0, -10.0 / 20), 0.02);
  EXPECT_TRUE((*fDialogs).MessageTexts().empty());

  // An item on disk is not changed, and the user is told why.
  fEditor->ApplyEffect(0, "Amplification");
  EXPECT_EQ((*fDialogs).MessageTexts(), std::vector<std::string>{"Effects apply only to a recording held in memory."});
  EXPECT_EQ(operations, 2);
}

}  // namespace
}  // namespace skarvel::test
