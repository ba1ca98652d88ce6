// What a player view costs at its 10 Hz refresh: one progress bar drawn
// double-buffered, the waveform display's position check when the position
// stays within a pixel and when it moves one (a render of the whole image),
// and a render of a 60 s item's waveform with markers and envelope.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "BenchInstance.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUI/Waveform/WaveformDrawing.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel::bench {
namespace {

class TBenchSource : public TBaseAudioSource {
  SKARVEL_CLASS(TBenchSource, TBaseAudioSource)
public:
  TBenchSource(IInstanceData& iInstance, IPlaylistItemPtr iItem) : TBaseAudioSource(iInstance, std::move(iItem)) {}
  bool IsCueable() override { return true; }
  TTimeValue GetPosition() override { return Position; }
  TTimeValue Position = 0;
};

// Peaks of a flat half-scale level, always complete.
class TBenchPeaks : public IPeakAnalyzer {
public:
  void Initialize(const IPlaylistItemPtr&) override {}
  double GetLevel(TTimeValue) override { return 0.5; }
  bool GetData(TTimeValue, double, std::vector<float>& oData) override {
    for (size_t i = 0; i < oData.size(); ++i) oData[i] = 0.3f + 0.4f * static_cast<float>(i % 17) / 17;
    return true;
  }
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override {}
};

struct TPaintingSetup {
  TBenchInstance Instance;
  std::shared_ptr<TFilePlaylistItem> Item = CreateInstanceObject<TFilePlaylistItem>(Instance);
  std::shared_ptr<TBenchSource> Source;
  TSkinPalette Palette;
  TPaintingSetup() {
    Item->SetDuration(60);
    Item->SetCuePosition(ptCueIn, 1.5);
    Item->SetCuePosition(ptRamp1, 8);
    Item->SetCuePosition(ptRamp2, 15);
    Item->SetCuePosition(ptOutro, 50);
    Item->SetCuePosition(ptFadeOut, 55);
    Item->GetVolumeEnvelope()->AddPoint(20, -3, "");
    Item->GetVolumeEnvelope()->AddPoint(40, -6, "");
    Source = CreateInstanceObject<TBenchSource>(Instance, Item);
    Source->Position = 12;
  }
};

void BM_ProgressBarDoubleBuffered(benchmark::State& state) {
  TPaintingSetup setup;
  const TProgressBarSkin skin = TProgressBarSkin::CreateDefault();
  QImage canvas(600, 26, QImage::Format_RGB32);
  QPainter painter(&canvas);
  const TProgressBarOptions options{pboEnabled, pboRamp, pboSplit, pboNearestRamp};
  for (auto _ : state) {
    DrawProgressBar(setup.Item, setup.Instance, setup.Source, true, options, setup.Palette, skin, canvas.rect(),
                    painter);
    setup.Source->Position += 0.1;
    if (setup.Source->Position > 58) setup.Source->Position = 2;
  }
}
BENCHMARK(BM_ProgressBarDoubleBuffered)->Unit(benchmark::kMicrosecond);

void BM_DrawWaveform(benchmark::State& state) {
  TPaintingSetup setup;
  TWaveformSkin skin;
  const int width = static_cast<int>(state.range(0));
  QImage canvas(width, 120, QImage::Format_RGB32);
  QPainter painter(&canvas);
  std::vector<float> peaks(static_cast<size_t>(width), 0.5f);
  TWaveformView view;
  view.Item = setup.Item;
  view.Resolution = width / 60.0;
  view.Position = 12;
  const TWaveformOptions options = TWaveformDisplay::DefaultOptions().Include(woCurrentPositionColor);
  for (auto _ : state) DrawWaveform(setup.Instance, painter, canvas.rect(), options, skin, setup.Palette, view, peaks);
}
BENCHMARK(BM_DrawWaveform)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);

// The display's 10 Hz work while an item plays at 400 columns for 60 s: a
// column is 0.15 s, so most ticks move the position by less than a pixel.
void BM_WaveformDisplayTick(benchmark::State& state) {
  TPaintingSetup setup;
  TWaveformDisplay display(nullptr, setup.Instance);
  display.PeakSourceFactory = [](const IPlaylistItemPtr&) { return std::make_shared<TBenchPeaks>(); };
  display.resize(400, 120);
  double position = 2;
  display.OnGetPosition = [&position] { return position; };
  display.SetItem(setup.Item);
  display.Prepare();
  const int before = display.GetRenderCount();
  int64_t ticks = 0;
  for (auto _ : state) {
    position += 0.1;
    if (position > 58) position = 2;
    display.PositionTick();
    display.Prepare();
    ++ticks;
  }
  state.counters["renders_per_tick"] = static_cast<double>(display.GetRenderCount() - before) / std::max<int64_t>(1, ticks);
}
BENCHMARK(BM_WaveformDisplayTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skarvel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
