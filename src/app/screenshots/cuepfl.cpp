// The cue editor that PFL opens from a player panel, for the screenshot
// program: a song loaded in the first player, the presenter pre-listening it
// with the save buttons shown, the hook found on the waveform.
#include <filesystem>

#include "Classes/objects/GeneralTools.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/Playout/PlaybackTestSupport.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

// A player of state only that goes into PFL and says so, as the playout's do.
class TShotsPFLPlayer : public test::TFakePlayer {
  SKARVEL_CLASS(TShotsPFLPlayer, test::TFakePlayer)
public:
  using test::TFakePlayer::TFakePlayer;
  // Reacts to the three PFL commands and ignores all others. The state is set before the observers
  // are told, so one that calls GetPFL in its handler already sees the new value.
  void ExecutePlayerCommand(TPlayerCommand iCommand) override {
    if (iCommand != pcPFLOn && iCommand != pcPFLOff && iCommand != pcPFLOnOff) return;
    // The toggle command turns PFL on only if it is off now; pcPFLOn gives true whatever the state
    // was.
    const bool on = iCommand == pcPFLOn || (iCommand == pcPFLOnOff && !GetPFL());
    DoSetPFL(on);
    NotifyObserversData(on ? MSG_PLAYERCONTROL_PFLON : MSG_PLAYERCONTROL_PFLOFF, MakeVariantArray({0, 0, 0}));
  }
};

}  // namespace

// Keeps whether the start succeeded, so that the destructor frees the library only if this object
// started it.
TShotsAudioLibrary::TShotsAudioLibrary() : fStarted(audio::Init(0, 44100, 0)) {}

TShotsAudioLibrary::~TShotsAudioLibrary() {
  if (fStarted) audio::Free();
}

// The factory captures the instance by reference, so the instance must outlive the waveform. The
// reload at the end makes an item that is already loaded go through the new analyzer.
void UseShotsPeakAnalyzer(IInstanceData& iInstance, TWaveformDisplay& ioWaveform) {
  ioWaveform.PeakSourceFactory = [&iInstance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
    auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(iInstance);
    analyzer->Initialize(iItem);
    return analyzer;
  };
  ioWaveform.ReloadWaveform();
}

void SaveCuePFLScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // Registers the cue editor only if the factory has none yet, and takes just that one class from
  // the page's module.
  if (!FindHighestPriorityClass(iInstance, ICueEditor::IID)) {
    TModuleDescription editors;
    DescribeCueEditorPage(editors);
    for (const auto& c : editors.Classes)
      if (c.GUID == ICueEditor::IID) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  const std::filesystem::path folder = std::filesystem::path(iInstance.GetRootFolder()) / "Music";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Harbour Lights.wav").string();
  // The tone lasts as long as the duration set on the item, 214 seconds, so the cue positions
  // below lie within real audio.
  WriteToneFile(file, 214.0);
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(file);
  item->SetTitle("Harbour Lights");
  item->SetArtist("The Northern Quay");
  item->SetDuration(214.0);
  item->SetItemType(pitMusic);
  item->SetCuePosition(ptCueIn, 0.31);
  item->SetCuePosition(ptRamp1, 15.2);
  item->SetCuePosition(ptHookIn, 48.2);
  item->SetCuePosition(ptHookOut, 63.9);
  item->SetCuePosition(ptOutro, 186.0);
  item->SetCuePosition(ptCueOut, -1.6);

  // Written before the panel is created, so that the panel and its editor find the settings when
  // they are built.
  if (auto config = iInstance.GetConfig()) {
    config->WriteOnOff("gui", "Player0_0", "PFLSaveButtons", true);
    config->WriteInteger("preferences", "CueEditor", "Height", 600);
  }
  const bool started = audio::Init(0, 44100, 0);
  auto player = CreateInstanceObject<TShotsPFLPlayer>(iInstance, 0, nullptr);
  player->DoOpen(item, nullptr, false, nullptr);
  {
    TOrdinaryPlayerForm panel(nullptr, nullptr, player, iInstance);
    panel.resize(640, panel.GetOptimalHeight());
    panel.show();
    panel.ExecuteButton(btnPFL);
    // The editor is awaited by running events, for at most 100 rounds. If it does not appear, the
    // picture is skipped but PFL is still switched off below.
    for (int round = 0; round < 100 && !panel.GetCueEditor(); ++round) RunShotsEvents(20);
    if (TBaseCueEditorForm* editor = panel.GetCueEditor()) {
      editor->resize(1000, editor->height());
      // Lies just after the hook start at 48.2 and before its end at 63.9.
      editor->SetPosition(49.05);
      editor->AllMarkers()->SelectPositionType(ptHookIn);
      // The waveform's peaks come from the audio engine's analyzer on a worker.
      if (auto* graphical = dynamic_cast<TGraphicalCueEditorForm*>(editor)) {
        UseShotsPeakAnalyzer(iInstance, *graphical->Waveform());
        // Clearing the item first makes the next call a real change, even though it is the same
        // item as before.
        graphical->Waveform()->SetItem(nullptr);
        graphical->Waveform()->SetItem(item);
        // Stops as soon as the peaks are complete. After 200 rounds the picture is taken with what
        // is there.
        for (int round = 0; round < 200; ++round) {
          RunShotsEvents(20);
          graphical->Waveform()->Prepare();
          if (!graphical->Waveform()->IsDataIncomplete()) break;
        }
      }
      editor->UpdateDisplays();
      iSave(*editor, "cue-editor-pfl-window");
    }
    // A second press toggles PFL off again while panel and player still exist.
    panel.ExecuteButton(btnPFL);
    RunShotsEvents(20);
  }
  // Comes after the panel's block, so the panel and what it owns are gone before the audio library
  // is freed.
  if (started) audio::Free();
}

}  // namespace skarvel
