// The voice tracking configuration page: a station that keeps its voice
// tracks as MP3 on the studio server, with the cartwall switched off for
// recording and the cart players stopped at the end of each take.
#include <QTabWidget>

#include <filesystem>
#include <fstream>

#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/VoiceTracking/GUI/VTConfigPage.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"
#include "modules/VoiceTracking/VTModule.h"

namespace skarvel {

void SaveVoiceTrackingScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(iRootFolder) / "voicetracking";
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  std::ofstream(root / "config" / "VoiceTracking.ini")
      << "[Output]\nFolder=/srv/studio/voicetracks\nAudioFormat=MP3\nBitrate=192\n"
         "[Options]\nCartwall=off\nAutoStopCartwall=on\n[ProgressBar]\nNearestRamp=on\n";
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TBassAudioGUIModule>(), MakeModuleClass<TVTModule>(),
                                 MakeModuleClass<TVTGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  settings.Config.RunMode = rmPlayout;
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  {
    TVTConfigPageForm page(nullptr, *instance, true);
    page.resize(640, 380);
    iSave(page, "voice-tracking-config-page-general");
    page.Pages()->setCurrentIndex(1);
    iSave(page, "voice-tracking-config-page-options");
    page.Pages()->setCurrentIndex(2);
    iSave(page, "voice-tracking-config-page-progress-bar");
  }
  instance->Finalize();
}

}  // namespace skarvel
