// The voice tracking configuration page: a station that keeps its voice
// tracks as MP3 on the studio server, with the cartwall switched off for
// recording and the cart players stopped at the end of each take. The
// voice-track recorder between two songs of the morning: two takes made, a
// third being recorded over the end of the first song, its fader pulled down.
#include <QTabWidget>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/BassAudio/RecordInputSupport.h"
#include "modules/Playout/PlayoutModule.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "modules/VoiceTracking/GUI/VTConfigPage.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"
#include "modules/VoiceTracking/VTModule.h"

namespace skarvel {

namespace {

// Starts an instance on a prepared configuration, pictures the three pages of the voice tracking
// settings, and then operates the recorder between two songs. SaveVoiceTrackingScreenshots writes
// the configuration, runs the instance and calls SaveRecorderShots, which makes the song files,
// adds a generated microphone and a playback device, and connects the recorder's nodes to them.
// Files, devices and routing must be ready before the recorder form is created. From then on the
// form is driven by actions, with RunShotsEvents in between to let recording, drawing and the
// opening of the mix editor proceed. The recorder's state carries over from shot to shot, so the
// order of the actions matters.
void SaveRecorderShots(IInstanceData& iInstance, const std::filesystem::path& iRoot, const TSaveScreenshot& iSave) {
  namespace fs = std::filesystem;
  fs::create_directories(iRoot / "Music");
  struct TSong {
    const char* Title;
    const char* Artist;
    double Duration;
  };
  const TSong songs[] = {{"Harbour Lights", "The Northern Quay", 214}, {"Paper Kites Over Fjord Road", "Liv Amundsen", 247}};
  std::vector<IPlaylistItemPtr> items;
  for (const TSong& song : songs) {
    const std::string file = (iRoot / "Music" / (std::string(song.Title) + ".wav")).string();
    // A file from an earlier run is used again. The file name comes from the title alone, so
    // delete the old file after changing a duration.
    if (!fs::exists(file)) WriteToneFile(file, song.Duration);
    auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
    item->SetFilename(file);
    item->SetTitle(song.Title);
    item->SetArtist(song.Artist);
    item->SetDuration(song.Duration);
    item->SetItemType(pitMusic);
    items.push_back(item);
  }
  // The first song lasts 214 seconds and hands over at 205.2, which leaves 8.8 seconds of it to
  // overlap what follows.
  items[0]->SetCuePosition(ptStartNext, 205.2);
  items[1]->SetCuePosition(ptRamp1, 12.6);
  // The studio microphone, a tone standing in for the voice.
  if (!iInstance.GetRecordDevices()->FindByID("TEST:mic1")) {
    auto tone = CreateInstanceObject<test::TToneInput>(iInstance);
    // Speech rather than a steady tone: syllables of noise, three a second,
    // with a breath after every sixth.
    tone->Fill = [frame = int64_t{0}, noise = uint32_t{12345}](float* oSamples, size_t iFrames, int) mutable {
      // frame and noise belong to the mutable lambda and keep their values between calls, so the
      // signal runs on without a jump at the buffer borders.
      for (size_t i = 0; i < iFrames; ++i, ++frame) {
        const double t = static_cast<double>(frame) / 48000.0;
        // The absolute sine falls to zero every third of a second, which gives the three
        // syllables.
        const double syllable = std::fabs(std::sin(t * 3.0 * M_PI));
        // True for the last 0.3 seconds of every two, the time of six syllables.
        const bool breath = std::fmod(t, 2.0) > 1.7;
        // Unsigned arithmetic wraps around by definition, and the fixed start value yields the
        // same noise in every run.
        noise = noise * 1664525u + 1013904223u;
        // The shift leaves 24 bits. Dividing by 2 to the power of 23 and subtracting 1 maps them
        // to the range from -1 to just below 1.
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        // At the top of a syllable the value lies between 0.14 and 0.7, as the noise scales it by
        // 0.2 to 1; in a breath it stays within 0.02 of zero.
        const auto v = static_cast<float>(breath ? 0.02 * white : 0.7 * syllable * (0.6 + 0.4 * white));
        // The samples are interleaved, and left and right get the same value.
        oSamples[2 * i] = oSamples[2 * i + 1] = v;
      }
      return iFrames;
    };
    iInstance.GetRecordDevices()->Add(
        CreateInstanceObject<TBassRecordDevice>(iInstance, tone, 0, 2, 1, false, "TEST", "TEST:mic1", "Studio Mic", "", 0));
  }
  // Assigns by device ID, so the device has to be in the list under exactly this one.
  iInstance.GetRecordRouting()->SetSingleAssignment(VT_NODE_MIC, "TEST:mic1");
  // The studio's monitors: both players and the microphone's monitor play there.
  if (!iInstance.GetPlaybackDevices()->FindByID("SHOTS:monitors"))
    iInstance.GetPlaybackDevices()->Add(CreateInstanceObject<TBassPlaybackDevice>(
        iInstance, GetBassAudioModule(iInstance)->GetNoAudioSinkProvider(), 0, 2, 1, "SHOTS", "SHOTS:monitors",
        "Studio Monitors", "", 1000));
  for (const char* node : {VT_NODE_PLAYER_A, VT_NODE_PLAYER_B, VT_NODE_MIC})
    iInstance.GetPlaybackRouting()->SetSingleAssignment(node, "SHOTS:monitors");

  TVTRecorderForm form(nullptr, iInstance, items[0], items[1]);
  form.resize(900, 640);
  // Set before the form is shown, for both players' waveforms. The lambda holds the instance by
  // reference, which outlives this local form.
  for (TVTSlot slot : {slotA, slotB})
    form.Waveform(slot)->PeakSourceFactory = [&iInstance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
      auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(iInstance);
      analyzer->Initialize(iItem);
      return analyzer;
    };
  form.show();
  TVTRecorderPtr recorder = form.Recorder();
  recorder->SetVolume(slotA, "GUI", -8);
  // Each take records for a while as events run, then stops both the recording and player A, so
  // the next take starts from rest.
  for (int take = 0; take < 2; ++take) {
    recorder->DoAction(vtaRecordStart);
    RunShotsEvents(take == 0 ? 1600 : 1100);
    recorder->DoAction(vtaRecordStop);
    recorder->DoAction(vtaPlayerAStop);
  }
  // The third recording starts with the first take focused. It is cancelled after its picture, so
  // two takes remain for the next shot, with the second one focused.
  recorder->SetFocusedTake(0);
  recorder->DoAction(vtaRecordStart);
  RunShotsEvents(1300);
  form.UpdateControls();
  iSave(form, "voice-track-recorder-recording");
  recorder->DoAction(vtaRecordCancel);
  recorder->SetFocusedTake(1);
  RunShotsEvents(300);
  form.UpdateControls();
  iSave(form, "voice-track-recorder");
  // EDIT: the take between the two songs in the mix editor, selected.
  recorder->Edit();
  // The editor need not exist when Edit returns. Events run for up to 300 rounds of 20 until it
  // appears; if it does not, the block below is skipped.
  for (int round = 0; round < 300 && !form.MixEditor(); ++round) RunShotsEvents(20);
  if (TMixEditorForm* editor = form.MixEditor()) {
    editor->resize(1200, 640);
    TMultiWaveformEditor* waveform = editor->WaveformEditor();
    waveform->PeakSourceFactory = [&iInstance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
      auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(iInstance);
      analyzer->Initialize(iItem);
      return analyzer;
    };
    // The editor existed before its peak source was set, so the data of every row is dropped and
    // gets built again with the new source.
    for (int row = 0; row < waveform->Model().GetCount(); ++row) waveform->InvalidateItemData(row);
    waveform->SelectRow(1);  // the take, its cue-position buttons shown
    // Stops as soon as no waveform data is incomplete. After 300 rounds the picture is taken as it
    // stands.
    for (int round = 0; round < 300; ++round) {
      RunShotsEvents(20);
      waveform->Prepare();
      if (!waveform->HasIncompleteData()) break;
    }
    editor->UpdateTimes();
    iSave(*editor, "voice-track-recorder-mix-editor");
    // Closes the editor and lets the events of closing run while the recorder form still exists.
    editor->close();
    RunShotsEvents(100);
  }
}

}  // namespace

// Both configuration files are written before the instance is created, so they are on disk when it
// initializes.
void SaveVoiceTrackingScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(iRootFolder) / "voicetracking";
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // Each section holds values for the configuration page. The output folder is only a setting
  // here; this function does not create it.
  std::ofstream(root / "config" / "VoiceTracking.ini")
      << "[Output]\nFolder=/srv/studio/voicetracks\nAudioFormat=MP3\nBitrate=192\n"
         "[Options]\nCartwall=off\nAutoStopCartwall=on\n[ProgressBar]\nNearestRamp=on\n";
  // Declared ahead of the instance and so destroyed after this function's pointer to it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TBassAudioGUIModule>(), MakeModuleClass<TPlayoutModule>(),
                                 MakeModuleClass<TVTModule>(),
                                 MakeModuleClass<TVTGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  settings.Config.RunMode = rmPlayout;
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  {
    // The braces close the configuration page before the recorder scene begins.
    TVTConfigPageForm page(nullptr, *instance, true);
    page.resize(640, 380);
    iSave(page, "voice-tracking-config-page-general");
    page.Pages()->setCurrentIndex(1);
    iSave(page, "voice-tracking-config-page-options");
    page.Pages()->setCurrentIndex(2);
    iSave(page, "voice-tracking-config-page-progress-bar");
  }
  SaveRecorderShots(*instance, root, iSave);
  // Comes last, when the page and the recorder scene's form have been destroyed with their scopes.
  instance->Finalize();
}

}  // namespace skarvel
