// The mix editor for the screenshot program: a song of the morning
// playlist, the station's identification and the next song, each starting
// under the end of the one before; the first song ducked under the
// identification, which is ramped in under a lowered start, the last song
// with a short fade-in envelope. The view
// holds the three where they overlap, the identification selected so that
// its cue-position buttons show.
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/PeakAnalyzer.h"

namespace skarvel {

void SaveMixEditorScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  TShotsAudioLibrary library;
  const std::filesystem::path folder = std::filesystem::path(iInstance.GetRootFolder()) / "Music";
  std::filesystem::create_directories(folder);
  struct TSong {
    const char* Title;
    const char* Artist;
    double Duration;
    TPlaylistItemType Type;
  };
  const TSong songs[] = {{"Harbour Lights", "The Northern Quay", 214, pitMusic},
                         {"Morning Edition ID", "Radio Nordlys", 21, pitStationID},
                         {"Sunday Drive", "Marla & The Lanterns", 198, pitMusic}};
  IPlaylistPtr playlist = iInstance.GetFactory().CreatePlaylist();
  std::vector<std::shared_ptr<TFilePlaylistItem>> items;
  for (const TSong& song : songs) {
    const std::string file = (folder / (std::string(song.Title) + ".wav")).string();
    if (!std::filesystem::exists(file)) WriteToneFile(file, song.Duration);
    auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
    item->SetFilename(file);
    item->SetTitle(song.Title);
    item->SetArtist(song.Artist);
    item->SetDuration(song.Duration);
    item->SetItemType(song.Type);
    playlist->Add(item);
    items.push_back(item);
  }
  items[0]->SetCuePosition(ptCueIn, 0.4);
  items[0]->SetCuePosition(ptOutro, 196.5);
  items[0]->SetCuePosition(ptStartNext, 205.2);
  items[0]->SetCuePosition(ptFadeOut, 208.0);
  // The song ducked under the identification's start.
  items[0]->GetVolumeEnvelope()->AddPoint(204.6, 0, "");
  items[0]->GetVolumeEnvelope()->AddPoint(206.2, -9, "");
  items[1]->SetCuePosition(ptCueIn, 0.3);
  items[1]->SetCuePosition(ptRamp1, 4.6);
  items[1]->SetCuePosition(ptStartNext, 17.8);
  items[1]->GetVolumeEnvelope()->AddPoint(0, -6, "#ramp_in#");
  items[1]->GetVolumeEnvelope()->AddPoint(4.35, -6, "#ramp_fade#");
  items[1]->GetVolumeEnvelope()->AddPoint(4.85, 0, "#ramp_full#");
  items[2]->SetCuePosition(ptCueIn, 0.2);
  items[2]->SetCuePosition(ptFadeIn, 3.5);
  items[2]->SetCuePosition(ptRamp1, 9.8);
  items[2]->SetCuePosition(ptCueOut, -1.2);
  items[2]->GetVolumeEnvelope()->AddPoint(0, -12, "");
  items[2]->GetVolumeEnvelope()->AddPoint(3.5, 0, "");

  TMixEditorForm form(nullptr, iInstance);
  form.resize(1200, 640);
  TMultiWaveformEditor* editor = form.WaveformEditor();
  // The peaks come from the audio engine's analyzer on its worker.
  editor->PeakSourceFactory = [&iInstance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
    auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(iInstance);
    analyzer->Initialize(iItem);
    return analyzer;
  };
  form.SetPlaylist(playlist);
  form.show();
  // The view over both transitions, where the three play together; the identification selected.
  editor->ZoomTo(194, 50);
  editor->SelectRow(1);
  for (int round = 0; round < 300; ++round) {
    RunShotsEvents(20);
    editor->Prepare();
    if (!editor->HasIncompleteData()) break;
  }
  form.UpdateTimes();
  iSave(form, "mix-editor");
  form.SetPlaylist(nullptr);
}

}  // namespace skarvel
