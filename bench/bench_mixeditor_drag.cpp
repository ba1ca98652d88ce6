// The mix editor redrawing a drag: three overlapping five-minute songs (WAV
// files made once with sox, their peaks analysed by the audio engine's
// analyzer before the clock starts), the middle one dragged one pixel per
// frame against the first, each frame the whole editor painted offscreen as
// a paint event does it: the moved rows' peaks read again from the analyzer,
// every visible row drawn with its markers and envelope, titles and ruler.
// Prints the frame-time percentiles at the whole view and at a 60 s zoom;
// a 60 Hz display leaves 16.7 ms per frame.
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/PeakAnalyzer.h"

using namespace skarvel;

namespace {

constexpr double kSongSeconds = 300;
constexpr int kFrames = 600;  // ten seconds of dragging at 60 frames a second

double Percentile(std::vector<double> iValues, double iFraction) {
  std::sort(iValues.begin(), iValues.end());
  const size_t index = std::min(iValues.size() - 1, static_cast<size_t>(iFraction * (iValues.size() - 1) + 0.5));
  return iValues[index];
}

// Drags the middle row's waveform from its middle, one pixel a frame, left
// and back, painting the whole editor after each move.
std::vector<double> DragFrames(TMultiWaveformEditor& iEditor, QImage& ioFrame) {
  const QRect row = iEditor.WaveformRect(1).intersected(QRect(0, 0, iEditor.WaveformAreaWidth(), iEditor.height()));
  const int x0 = row.center().x(), y = row.center().y();
  iEditor.PressAt(x0, y, Qt::NoModifier);
  std::vector<double> frames;
  frames.reserve(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const int step = f < kFrames / 2 ? f : kFrames - f;
    const auto start = std::chrono::steady_clock::now();
    iEditor.DragTo(x0 - step, y, Qt::NoModifier);
    iEditor.render(&ioFrame);
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  iEditor.ReleaseAt(x0, y);
  return frames;
}

void Report(const char* iName, const std::vector<double>& iFrames) {
  const double over = static_cast<double>(std::count_if(iFrames.begin(), iFrames.end(), [](double t) { return t > 1000.0 / 60; }));
  std::printf("%-28s frames %zu  p50 %.2f ms  p90 %.2f ms  p99 %.2f ms  max %.2f ms  over 16.7 ms: %.0f\n", iName,
              iFrames.size(), Percentile(iFrames, 0.5), Percentile(iFrames, 0.9), Percentile(iFrames, 0.99),
              *std::max_element(iFrames.begin(), iFrames.end()), over);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const auto root = std::filesystem::temp_directory_path() / "skarvel-mixeditor-bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  const auto media = std::filesystem::temp_directory_path() / "skarvel-mixeditor-bench-media";
  std::filesystem::create_directories(media);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const auto file = (media / ("song-" + std::to_string(i) + ".wav")).string();
    if (!std::filesystem::exists(file)) {
      // A tone whose pitch and level wander like music, so every column has its own peak.
      const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 300 sine " +
                                  std::to_string(200 + 150 * i) + "-" + std::to_string(2000 + 500 * i) +
                                  " tremolo 0.3 70 vol 0.6 >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "sox could not make the songs\n");
        return 1;
      }
    }
    files.push_back(file);
  }
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  int status = 0;
  {
    TModuleClassListScope modules({MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>()});
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      IPlaylistPtr playlist = instance->GetFactory().CreatePlaylist();
      for (int i = 0; i < 3; ++i) {
        auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
        item->SetFilename(files[static_cast<size_t>(i)]);
        item->SetTitle("Song " + std::to_string(i + 1));
        item->SetDuration(kSongSeconds);
        item->SetCuePosition(ptCueIn, 0.5);
        item->SetCuePosition(ptRamp1, 11.0);
        item->SetCuePosition(ptOutro, 270.0);
        item->SetCuePosition(ptStartNext, 280.0);  // 20 s under the next song
        item->SetCuePosition(ptFadeOut, 290.0);
        item->GetVolumeEnvelope()->AddPoint(0, -6, "");
        item->GetVolumeEnvelope()->AddPoint(10.5, -6, "");
        item->GetVolumeEnvelope()->AddPoint(11.5, 0, "");
        playlist->Add(item);
      }
      TMultiWaveformEditor editor(nullptr, *instance);
      editor.PeakSourceFactory = [&instance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
        auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(*instance);
        analyzer->Initialize(iItem);
        return analyzer;
      };
      editor.resize(1600, 420);
      editor.SetPlaylist(playlist);
      editor.ZoomOutFull();
      QImage frame(editor.size(), QImage::Format_RGB32);
      // The peaks are analysed first, as they are once a song was shown.
      for (int round = 0; round < 200; ++round) {
        editor.Prepare();
        clock->RunUntilIdle();
        QApplication::processEvents();
        editor.Prepare();
        if (!editor.HasIncompleteData()) break;
      }
      if (editor.HasIncompleteData()) {
        std::fprintf(stderr, "the peaks were not analysed\n");
        status = 1;
      } else {
        Report("whole view (15 min)", DragFrames(editor, frame));
        editor.ZoomTo(250, 60);
        editor.Prepare();
        clock->RunUntilIdle();
        QApplication::processEvents();
        Report("zoomed to 60 s", DragFrames(editor, frame));
        std::printf("rows rendered: %d\n", editor.RenderCount());
      }
      editor.SetPlaylist(nullptr);
    }
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
