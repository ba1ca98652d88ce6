// The player windows for the screenshot program: progress bars in several
// states, the waveform display of a real tone file with its ruler and cue
// markers, the progress panel and player panels stopped, playing and in the
// end-of-file warning. The players here are stand-ins that only hold a state
// and a position; the peaks come from the audio engine's analyzer.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

// A mono 44.1 kHz 16-bit file of a 440 Hz tone whose loudness swells and falls like music.
void WriteToneFile(const std::string& iFileName, double iSeconds) {
  // The rate is fixed, so the file size follows from the length alone: 40 seconds give 1,764,000
  // frames and 3,528,000 bytes of samples. The stream closes when the function returns, so the
  // file is complete for a reader that opens it afterwards.
  const int rate = 44100;
  const auto frames = static_cast<uint32_t>(iSeconds * rate);
  std::ofstream out(iFileName, std::ios::binary);
  // These helpers write the number's bytes as they lie in memory. WAV wants the low byte first, so
  // the header and samples come out right on a little-endian machine.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and 8
  // for the data chunk's head make 36, then two bytes per frame. For 40 seconds that is 3,528,036.
  u32(36 + frames * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  // The format fields must agree with each other: PCM, one channel, 44,100 frames a second, 88,200
  // bytes a second, 2 bytes per frame, 16 bits per sample. Going stereo or to another sample width
  // means changing the later fields, both chunk sizes and the loop together.
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(frames * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    // The beat moves between 0.55 and 0.90 and peaks twice a second, because the absolute value
    // folds the negative half of the sine upwards.
    const double beat = 0.55 + 0.35 * std::fabs(std::sin(std::numbers::pi * t * 2));
    // A three-second fade in is multiplied by a six-second fade out. In a 40-second file the swell
    // is 0 at the start, 0.5 at 1.5 s, 1 from 3 s to 34 s and 0.5 again at 37 s. In a file under 9
    // seconds the fades overlap and full level is never reached.
    const double swell = std::min(1.0, t / 3) * std::min(1.0, (iSeconds - t) / 6);
    const double sample = 0.95 * beat * swell * std::sin(2 * std::numbers::pi * 440 * t);
    // The largest value is 0.95 * 0.90 * 32767, about 28,016, so the sample fits 16 bits without
    // clipping. The cast goes through the signed type first, since converting a negative double
    // straight to an unsigned type is undefined; the second cast keeps the bit pattern.
    u16(static_cast<uint16_t>(static_cast<int16_t>(sample * 32767)));
  }
}

namespace {

namespace fs = std::filesystem;

// A source whose position and playing flag are plain fields. No clock moves them: they keep what
// the player or the scene wrote, which makes the picture repeatable. The duration is read from the
// item on each call, so the source needs an item.
class TShotSource : public TBaseAudioSource {
  SKARVEL_CLASS(TShotSource, TBaseAudioSource)
public:
  TShotSource(IInstanceData& iInstance, IPlaylistItemPtr iItem) : TBaseAudioSource(iInstance, std::move(iItem)) {}
  bool IsCueable() override { return true; }
  TTimeValue GetPosition() override { return Position; }
  TTimeValue GetDuration() override { return GetItem()->GetDuration(); }
  bool GetIsPlaying() override { return Playing; }
  TTimeValue Position = 0;
  bool Playing = false;
};

// The control keeps no position of its own but reads and writes the source it shares with the
// player, so both report the same moment. The source must not be null, as the calls go through it
// unchecked.
class TShotSourceControl : public TUpdateObject, public virtual ISourceControl {
  SKARVEL_CLASS(TShotSourceControl, TUpdateObject)
public:
  TShotSourceControl(IInstanceData& iInstance, std::shared_ptr<TShotSource> iSource)
      : TUpdateObject(iInstance), fSource(std::move(iSource)) {}
  IPlaylistItemPtr GetItem() override { return fSource->GetItem(); }
  IAudioSourcePtr GetSource() override { return fSource; }
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  bool IsCueable() override { return true; }
  bool IsPlaying() override { return fSource->Playing; }
  TTimeValue GetDuration() override { return fSource->GetDuration(); }
  TTimeValue GetPosition() override { return fSource->Position; }
  // The one setter here with an effect: the new position lands in the shared source, so the
  // player's GetPosition returns it too.
  void SetPosition(TTimeValue iValue) override { fSource->Position = iValue; }
  TSourceControlState GetState() override { return {}; }
  TSourceControlOptions GetOptions() override { return {}; }
  void SetOptions(TSourceControlOptions) override {}
  TDateTime GetStartTime() override { return 0; }
  TTimeValue GetStartPosition() override { return 0; }
  int64_t GetStartTickCount() override { return 0; }
  float GetVolume() override { return 0; }
  void SetVolume(float) override {}
  // The same ten seconds as TShotPlayer::GetEOFWarning. Change both together, or the player and
  // its on-air control disagree about where the warning begins.
  TTimeValue GetEOFWarning() override { return 10; }
  void SetEOFWarning(TTimeValue) override {}
  TTimeValue GetFadeDuration() override { return 0; }
  void SetFadeDuration(TTimeValue) override {}
  TTimeValue GetPreroll() override { return 0; }
  void SetPreroll(TTimeValue) override {}
  TTimeValue GetNextItemPreroll() override { return 0; }
  void SetNextItemPreroll(TTimeValue) override {}
  // The time played is taken to be the position itself, as if playback had begun at 0, which fits
  // the start position reported above.
  TTimeValue GetPlaybackDuration() override { return fSource->Position; }
  bool IsAfterStartNext() override { return false; }
  bool IsAfterEOFWarning() override { return false; }
  void Play() override {}
  void Pause() override {}
  void Stop() override {}
  void FadeOut() override {}
  void EndMon(TTimeValue) override {}

private:
  std::shared_ptr<TShotSource> fSource;
};

// A player that shows a given state; its commands change nothing.
class TShotPlayer : public TUpdateObject, public virtual IPlaylistPlayerControl {
  SKARVEL_CLASS(TShotPlayer, TUpdateObject)
public:
  TShotPlayer(IInstanceData& iInstance, std::string iCaption, TPlayerState iState, IPlaylistItemPtr iItem,
              double iPosition)
      : TUpdateObject(iInstance), fCaption(std::move(iCaption)), fState(iState), fItem(std::move(iItem)) {
    // The test is on the field because the parameter has already been moved from. Without an item
    // the source and control stay null, and the getters then answer with position 0 and null
    // pointers.
    if (fItem) {
      fSource = CreateInstanceObject<TShotSource>(iInstance, fItem);
      fSource->Position = iPosition;
      // The flag is derived from the state once, here. The state has no setter, so the two cannot
      // drift apart through the player.
      fSource->Playing = iState == psPlaying;
      fControl = CreateInstanceObject<TShotSourceControl>(iInstance, fSource);
    }
  }
  TPlayerState GetState() override { return fState; }
  IPlaylistItemPtr GetItem() override { return fItem; }
  std::string GetCaption() override { return fCaption; }
  void SetCaption(const std::string&) override {}
  std::string GetColor() override { return "LightGreen"; }
  void SetColor(const std::string&) override {}
  bool GetPFL() override { return false; }
  void SetPFL(bool) override {}
  TTimeValue GetPosition() override { return fSource ? fSource->Position : 0; }
  // A loaded player presents itself as the next one to start, so the stopped panel shot also shows
  // a player that is next.
  bool GetIsNext() override { return fState == psLoaded; }
  void SetIsNext(bool) override {}
  bool GetAutoFadeOut() override { return false; }
  void SetAutoFadeOut(bool) override {}
  bool GetDisableLoop() override { return false; }
  void SetDisableLoop(bool) override {}
  int GetIndex() override { return 0; }
  int GetPlaybackControlIndex() override { return 0; }
  TPlayerType GetPlayerType() override { return ptOrdinaryPlayer; }
  std::string GetCommandID() override { return "PLAYER 1-1"; }
  std::string GetDeviceConfigID() override { return "Player0_0"; }
  IAudioSourcePtr GetSource() override { return fSource; }
  // The control exists for a loaded player too, but it is handed out only in the playing state. A
  // stopped player therefore answers null here while GetSource still gives its source.
  ISourceControlPtr GetOnAirSourceControl() override { return fState == psPlaying ? fControl : nullptr; }
  ISourceControlPtr GetPFLSourceControl() override { return nullptr; }
  IAudioSourcePtr GetPFLSource() override { return nullptr; }
  TTimeValue GetEOFWarning() override { return 10; }
  void SetEOFWarning(TTimeValue) override {}
  TTimeValue GetFadeDuration() override { return 0; }
  void SetFadeDuration(TTimeValue) override {}
  TTimeValue GetPreroll() override { return 0; }
  void SetPreroll(TTimeValue) override {}
  TTimeValue GetNextItemPreroll() override { return 0; }
  void SetNextItemPreroll(TTimeValue) override {}
  float GetVolume() override { return -3; }
  void SetVolume(float) override {}
  TPlayerControlOptions GetOptions() override { return {}; }
  void SetOptions(TPlayerControlOptions) override {}
  bool IsActive() override { return fState == psPlaying; }
  bool IsAfterStartNext() override { return false; }
  bool IsAfterEOFWarning() override { return false; }
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  void Open(const IPlaylistItemPtr&, const IPlaylistItemMetadataPtr&, const ISourceControlPtr&) override {}
  void OpenSync(const IPlaylistItemPtr&, const IPlaylistItemMetadataPtr&, const ISourceControlPtr&) override {}
  void Close() override {}
  void ReleaseItem() override {}
  void Start() override {}
  void Stop() override {}
  void Pause() override {}
  void Reset() override {}
  void FadeOut() override {}
  void CanOpen(const IPlaylistItemPtr&, bool&) override {}
  std::string GetErrorMessage() override { return {}; }
  void ExecutePlayerCommand(TPlayerCommand) override {}
  bool DoStart() override { return false; }
  void DoStop() override {}
  bool DoPause() override { return false; }
  void DoReset() override {}
  void DoSetPFL(bool) override {}
  void DoFadeOut() override {}
  void DoOpen(const IPlaylistItemPtr&, const IPlaylistItemMetadataPtr&, bool, const ISourceControlPtr&) override {}
  void DoInheritSourceControl(const ISourceControlPtr&) override {}
  void DoClose() override {}
  void SetPlayerOwner(IPlayerControlOwner*) override {}
  TPlaylistItemTypes GetAutoLoadItemTypes() override { return {}; }
  void SetAutoLoadItemTypes(TPlaylistItemTypes) override {}

private:
  std::string fCaption;
  TPlayerState fState;
  IPlaylistItemPtr fItem;
  std::shared_ptr<TShotSource> fSource;
  std::shared_ptr<TShotSourceControl> fControl;
};

// An engine that offers only a list of active players. It reports no playback controls and answers
// null for every index, so a caller has to find the players through GetActivePlayers.
class TShotEngine : public TUpdateObject, public virtual IPlayoutEngine {
  SKARVEL_CLASS(TShotEngine, TUpdateObject)
public:
  using TUpdateObject::TUpdateObject;
  int GetPlaybackControlCount() override { return 0; }
  IPlaybackControlPtr GetPlaybackControl(int) override { return nullptr; }
  std::vector<IPlaylistPlayerControlPtr> GetActivePlayers() override { return Active; }
  // Filled by the scene. GetActivePlayers returns a copy of the list, so a change here is seen at
  // the next call, not in a list already fetched.
  std::vector<IPlaylistPlayerControlPtr> Active;
};

// The studio's look: the waveform, progress bar and panel colours of a light skin.
std::shared_ptr<TSkinPalette> ShotsPalette() {
  auto palette = std::make_shared<TSkinPalette>();
  // A reference into the palette, so the assignments below fill the palette itself. Entries that
  // are not listed keep what a new TSkinPalette holds.
  auto& c = palette->Table.SkinColors;
  // Both halves of the pair get the same colour, so these entries look alike whichever half is
  // read.
  auto both = [](uint8_t r, uint8_t g, uint8_t b) { return TColorPair{RGBToColor(r, g, b), RGBToColor(r, g, b)}; };
  c[scWaveformInactive] = both(0x2C, 0x3E, 0x50);
  c[scWaveformInactiveBorder] = both(0x34, 0x49, 0x5E);
  c[scWaveformBackground] = both(0x18, 0x23, 0x2E);
  c[scWaveformNormal] = both(0x2E, 0xCC, 0x71);
  c[scWaveformFocused] = both(0xA0, 0xE6, 0xA0);
  c[scWaveformCue] = both(0x7F, 0x8C, 0x8D);
  c[scWaveformPlayed] = both(0x27, 0xAE, 0x60);
  c[scWaveformCueData] = both(0xF1, 0xC4, 0x0F);
  c[scWaveformPosition] = both(0xFF, 0xFF, 0xFF);
  c[scWaveformEnvelope] = both(0x34, 0x49, 0x5E);
  c[scWaveformEnvelopeLine] = both(0xF3, 0x9C, 0x12);
  c[scWaveformEnvelopeBox] = both(0xF3, 0x9C, 0x12);
  c[scWaveformTimeline] = both(0xBD, 0xC3, 0xC7);
  c[scWaveformTimelineBackground] = both(0x2C, 0x3E, 0x50);
  c[scProgressBarIdle] = both(0xBD, 0xC3, 0xC7);
  c[scProgressBarBorder] = both(0x34, 0x49, 0x5E);
  c[scProgressBarIdleBorder] = both(0x95, 0xA5, 0xA6);
  c[scProgressBarElapsed] = both(0x29, 0x80, 0xB9);
  c[scProgressBarRemain] = both(0xEC, 0xF0, 0xF1);
  c[scProgressBarOutro] = both(0xE6, 0x7E, 0x22);
  c[scProgressBarRamp1] = both(0xF1, 0xC4, 0x0F);
  c[scProgressBarRamp2] = both(0xE6, 0x7E, 0x22);
  c[scProgressBarRamp3] = both(0xE7, 0x4C, 0x3C);
  c[scProgressBarElapsedRamp] = both(0x7F, 0x8C, 0x8D);
  return palette;
}

// The duration is the caller's word and is not measured from the file here. It has to match the
// length given to WriteToneFile, or positions and peaks would not line up.
std::shared_ptr<TFilePlaylistItem> ShotItem(IInstanceData& iInstance, const std::string& iFile, double iDuration,
                                            const std::string& iTitle, const std::string& iArtist) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(iFile);
  item->SetDuration(iDuration);
  item->SetTitle(iTitle);
  item->SetArtist(iArtist);
  return item;
}

// A widget that paints progress bars in a column, each with its caption.
class TProgressBarSheet : public QWidget {
public:
  // Item and source may both be null, which is how the row with nothing loaded is described.
  struct TRow {
    QString Caption;
    IPlaylistItemPtr Item;
    IAudioSourcePtr Source;
    TProgressBarOptions Options;
  };
  TProgressBarSheet(IInstanceData& iInstance, std::shared_ptr<ISkinColors> iColors, std::vector<TRow> iRows)
      : fInstance(iInstance), fColors(std::move(iColors)), fRows(std::move(iRows)) {
    // The count comes from the field, as the parameter is empty after the move. Five rows give 5 *
    // 34 + 8 = 178 pixels; the last bar starts at 142 and ends at 168, so it stays inside. The row
    // step of 34 must match the one in paintEvent.
    resize(520, static_cast<int>(fRows.size()) * 34 + 8);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const TProgressBarSkin skin = TProgressBarSkin::CreateDefault();
    int y = 6;
    for (const TRow& row : fRows) {
      painter.setPen(palette().windowText().color());
      painter.drawText(QRect(8, y, 190, 26), Qt::AlignVCenter, row.Caption);
      // The bar takes x from 200 to 510 of the 520-pixel sheet, to the right of the caption that
      // ends at 198. The colours are dereferenced here, so the sheet cannot be painted without
      // them.
      DrawProgressBar(row.Item, fInstance, row.Source, true, row.Options, *fColors, skin, QRect(200, y, 310, 26),
                      painter);
      y += 34;
    }
  }

private:
  IInstanceData& fInstance;
  std::shared_ptr<ISkinColors> fColors;
  std::vector<TRow> fRows;
};

// The audio engine's analyzer of file items, which the engine's module would have registered.
std::function<IPeakAnalyzerPtr(const IPlaylistItemPtr&)> FilePeaks(IInstanceData& iInstance) {
  // The instance is captured by reference and must outlive the display that holds this function.
  // Each call makes a new analyzer and gives it the item before handing it out, so displays do not
  // share one.
  return [&iInstance](const IPlaylistItemPtr& iItem) -> IPeakAnalyzerPtr {
    auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(iInstance);
    analyzer->Initialize(iItem);
    return analyzer;
  };
}

// Lets the peak analyzer's worker decode, for a few seconds at most.
void WaitForPeaks(TWaveformDisplay& iDisplay) {
  // At most 300 rounds with 20 ms of sleep, about six seconds plus the work itself. Each round
  // lets queued events run and prepares the display before asking whether data is missing. When
  // time runs out the function just returns, and the picture is taken with the peaks there are.
  for (int i = 0; i < 300; ++i) {
    QApplication::processEvents();
    iDisplay.Prepare();
    if (!iDisplay.IsDataIncomplete()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// All scenes share one tone file, one palette and one song, and each stands in its own block so
// that its widgets are gone before the next begins. A change to the song therefore carries over
// into later scenes unless it is undone.
void SavePlayerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // The player forms take dropped items into a playlist of the program's own class.
  RegisterShotsLibraryClasses(iInstance);
  // The process id keeps two runs at the same time from writing to, or removing, each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("skarvel-shots-tone-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string tone = (folder / "Morning Show Intro.wav").string();
  // The file has to exist before a display asks an analyzer for its peaks. The 40 seconds are
  // repeated in the song's duration below.
  WriteToneFile(tone, 40);
  auto palette = ShotsPalette();
  // The analyzer decodes through the audio library, as the engine would have started it.
  const bool started = audio::Init(0, 44100, 0);

  auto song = ShotItem(iInstance, tone, 40, "Morning Show Intro", "Studio A Jingles");
  // The scenes rely on these positions: the progress bars are placed between them, the drag
  // presses on the Outro at 30 and the stopped panel stands at the cue-in of 1.5. Move a marker
  // and the matching scene must move with it.
  song->SetCuePosition(ptCueIn, 1.5);
  song->SetCuePosition(ptRamp1, 6);
  song->SetCuePosition(ptRamp2, 12);
  song->SetCuePosition(ptOutro, 30);
  song->SetCuePosition(ptFadeOut, 34);
  song->SetCuePosition(ptCueOut, -2);

  {
    // A fresh source for each row lets the same song stand at several positions in one picture.
    auto at = [&](double iPosition) {
      auto source = CreateInstanceObject<TShotSource>(iInstance, song);
      source->Position = iPosition;
      return source;
    };
    // Each position is chosen against the song's markers: 17 lies between the second ramp at 12
    // and the outro at 30, and 32 is past the outro. At 9 the first ramp at 6 is over and the
    // nearest one is 3 seconds ahead, while at 3 both ramps are still to come.
    TProgressBarSheet sheet(iInstance, palette,
                            {{"Nothing loaded", nullptr, nullptr, {}},
                             {"Playing, 40 %", song, at(17), {}},
                             {"In the outro", song, at(32), {}},
                             {"Ramp ahead (split)", song, at(9), {pboRamp, pboSplit, pboNearestRamp}},
                             {"All ramps ahead", song, at(3), {pboRamp}}});
    iSave(sheet, "progress-bar-states");
  }
  {
    TWaveformDisplay display(nullptr, iInstance);
    display.SetSkinColors(palette);
    // The factory is set before the item, so it is in place when the display first needs peaks for
    // the song.
    display.PeakSourceFactory = FilePeaks(iInstance);
    // A constant instead of a running clock, so the position line falls on the same spot in each
    // run, a little after the second ramp.
    display.OnGetPosition = [] { return 14.2; };
    display.SetOptions(TWaveformDisplay::DefaultOptions().Include(woCurrentPositionColor));
    display.resize(800, 170);
    display.SetItem(song);
    WaitForPeaks(display);
    iSave(display, "waveform-display");
  }
  {
    // The Outro marker grabbed and pulled to the left, not yet let go; the envelope dips under the talk-over.
    auto envelope = song->GetVolumeEnvelope();
    // The level falls from 0 to -8 between 20 and 22 seconds, stays there until 26 and is back at
    // 0 at 28. The points go into the envelope of the shared song, not into a copy for this scene.
    envelope->AddPoint(20, 0, "");
    envelope->AddPoint(22, -8, "");
    envelope->AddPoint(26, -8, "");
    envelope->AddPoint(28, 0, "");
    TWaveformDisplay display(nullptr, iInstance);
    display.SetSkinColors(palette);
    display.PeakSourceFactory = FilePeaks(iInstance);
    display.OnGetPosition = [] { return 14.2; };
    display.SetOptions(TWaveformDisplay::DefaultOptions().Include(woCurrentPositionColor));
    display.resize(800, 170);
    display.SetItem(song);
    WaitForPeaks(display);
    // Press and move use the same height, 20 pixels below the middle of the waveform, so the drag
    // is purely horizontal.
    const int y = display.GetWaveformRect().center().y() + 20;
    // The x values come from the display's own scale, so they are asked for only after its size
    // and item are set. The press hits the Outro exactly at 30, and the move ends three seconds
    // earlier.
    const QPointF from(display.PositionToX(30), y), to(display.PositionToX(27), y);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, from, display.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&display, &press);
    // A move is not caused by a button, hence NoButton, but the left one is listed as held;
    // without that it would look like hovering instead of dragging. No release is sent, so the
    // marker is still in the hand when the picture is saved.
    QMouseEvent move(QEvent::MouseMove, to, display.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &move);
    display.Prepare();
    iSave(display, "waveform-display-marker-drag");
    // Takes the dip out of the shared song again, after the save, so the panels that follow show
    // it without an envelope.
    envelope->Clear();
  }
  {
    auto engine = CreateInstanceObject<TShotEngine>(iInstance);
    auto player = CreateInstanceObject<TShotPlayer>(iInstance, "Player 1", psPlaying, song, 17);
    // The player is listed before the panel is made and ticked, so the tick finds it.
    engine->Active = {player};
    TProgressPanel panel(nullptr, iInstance, engine);
    panel.SetSkinColors(palette);
    panel.resize(600, TProgressPanel::DEFAULT_HEIGHT);
    // One tick by hand does the update that would otherwise wait for a timer.
    panel.UpdateTimerTick();
    iSave(panel, "progress-panel");
  }
  // The studio's player skin: the end-of-file warning blinks red.
  auto skin = std::make_shared<TSkinManager>();
  skin->SetTable(palette->Table);
  auto playerSection = TConfigStringList::Create();
  playerSection->WriteString("FlashEOFColor", "Red");
  playerSection->WriteString("NextColor", "LightYellow");
  skin->SetSection("Player", playerSection);
  // Name is the picture's name; state and position go unchanged into a new TShotPlayer for each
  // shot.
  struct TPanelShot {
    const char* Name;
    TPlayerState State;
    double Position;
  };
  // The stopped player waits at the cue-in. At 17.4 s there are 22.6 s left of the 40, well clear
  // of the ten-second warning; at 30.2 s no more than 9.8 s are left, which is inside it.
  for (const TPanelShot& shot : {TPanelShot{"player-panel-stopped", psLoaded, 1.5},
                                 TPanelShot{"player-panel-playing", psPlaying, 17.4},
                                 TPanelShot{"player-panel-eof-warning", psPlaying, 30.2}}) {
    auto player = CreateInstanceObject<TShotPlayer>(iInstance, "Player 1", shot.State, song, shot.Position);
    TOrdinaryPlayerForm form(nullptr, nullptr, player, iInstance);
    form.SetSkinManager(skin);
    form.SetProgressBarOptions({pboEnabled, pboRamp, pboSplit, pboNearestRamp});
    form.GetWaveformDisplay()->PeakSourceFactory = FilePeaks(iInstance);
    // The height is asked for after the skin and the progress bar options are set, so it is worked
    // out from the form as it will be shown.
    form.resize(640, form.GetOptimalHeight());
    form.show();
    // The form is brought up to date by hand, then the wait gives its waveform time to fill.
    // Saving before the wait could catch a display without all its peaks.
    form.UpdatePlayer();
    form.Tick();
    WaitForPeaks(*form.GetWaveformDisplay());
    iSave(form, shot.Name);
  }
  // The displays and forms have left their scopes by now, so the library is released after the
  // last of them, and the tone file goes last.
  if (started) audio::Free();
  fs::remove_all(folder);
}

}  // namespace skarvel
