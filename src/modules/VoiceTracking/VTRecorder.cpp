/*
 * Records a voice between two playlist items, A before it and B after it, and turns a recording
 * into a take: copies of A and B with new cues and volume envelopes, plus the voice item. Starting
 * plays A and notes tick times, a timer samples the faders, and stopping hands a snapshot through
 * effects to the list of takes. Save or Cancel then closes the recorder. State changes sit in
 * update scopes, while waiting for the input, effects, encoding and window callbacks run between
 * them. Whatever such a gap can change is therefore checked again afterwards.
 */
#include "modules/VoiceTracking/VTRecorder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DialogTexts.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Instance/files/FileData.h"
#include "Instance/services/CommandOutcome.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/Envelope.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/VirtualWAVFile.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/VoiceTracking/VTMicLevels.h"
#include "modules/VoiceTracking/VTModule.h"

namespace skarvel {

namespace {

// The recording in memory; what arrives also feeds the microphone's level display.
class TVTMicFileData : public TMemoryFileData {
  SKARVEL_CLASS(TVTMicFileData, TMemoryFileData)

public:
  using TMemoryFileData::TMemoryFileData;
  // Set before the recording starts.
  TVTMicLevelsPtr Levels;

  // Stores the block first and passes on just the number of bytes that were really added, so the
  // level display does not run ahead of the recording when an append is cut short. Without Levels
  // the class behaves like its base.
  int Append(const void* iBuffer, int iCount) override {
    const int added = TMemoryFileData::Append(iBuffer, iCount);
    if (Levels) Levels->HandleStreamData(iBuffer, added);
    return added;
  }
};

// Both tables are indexed by TVTSlot, so their order must follow slotA, slotB. The first names the
// audio node a player sounds on, the second the slot in the volume broadcast.
constexpr const char* kSlotNodes[2] = {VT_NODE_PLAYER_A, VT_NODE_PLAYER_B};
constexpr const char* kSlotLetters[2] = {"A", "B"};
constexpr int kEnvelopeIntervalMs = 100;

void LogError(IInstanceData& iInstance, const std::string& iText) {
  if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcError, "VoiceTracking: " + iText);
}

// Points whose value equals both neighbours' (0 before the first and after
// the last) say nothing and go.
void SimplifyEnvelope(const IEnvelopePtr& iEnvelope) {
  // Reduces what the timer sampled to the points that shape the curve. The values 0, -6, -6, -6, 0
  // become 0, -6, -6, 0: only the middle -6 goes, because the outer two mark where the level is
  // reached and left. A curve that is 0 throughout ends up empty.
  TTimeValueArray positions;
  TEnvelopeValueArray values;
  iEnvelope->GetSortedPoints(positions, values);
  std::vector<bool> keep(values.size(), true);
  double previous = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double next = i + 1 < values.size() ? values[i + 1] : 0;
    if (values[i] == previous && values[i] == next) keep[i] = false;
    else previous = values[i];
  }
  // The tag has to be read before Clear removes the point that carries it. One tag serves for all
  // the points, since an envelope passed in here is filled by the recorder for one slot only.
  const std::string tag = iEnvelope->GetCount() > 0 ? iEnvelope->GetItem(0)->GetTag() : std::string();
  iEnvelope->Clear();
  for (size_t i = 0; i < values.size(); ++i)
    if (keep[i]) iEnvelope->AddPoint(positions[i], values[i], tag);
}

}  // namespace

// The tag marks the points voice tracking adds to an item's envelope: at the end of A, at the
// beginning of B. The constructor removes points by the same tag, so a changed text would leave
// the points of earlier sessions in place.
const char* VTEnvelopeTag(TVTSlot iSlot) { return iSlot == slotA ? "VT_END" : "VT_BEGIN"; }

// ---------------------------------------------------------------- opening

TVTRecorderPtr OpenVTRecorder(IInstanceData& iInstance, const IPlaylistItemPtr& iItemA,
                              const IPlaylistItemPtr& iItemB) {
  return CreateInstanceObject<TVTRecorder>(iInstance, iItemA, iItemB);
}

// Claims the module before anything is opened, so a second recorder fails without touching the
// audio devices. Failures of the players or the monitor do not stop the construction; they are
// collected in fOpenErrors and the recorder opens with what works.
TVTRecorder::TVTRecorder(IInstanceData& iInstance, IPlaylistItemPtr iItemA, IPlaylistItemPtr iItemB)
    : TUpdateObject(iInstance), fMicLevels(std::make_shared<TVTMicLevels>()) {
  fModule = GetVTModule(iInstance);
  auto* module = dynamic_cast<TVTModule*>(fModule.get());
  if (!module || !module->TryClaimRecorder(this))
    throw EMessage(DialogText("Voice tracking is already active, please close all dialogs first."));
  // Remembered because BeforeDestruction may release only a claim that this object really holds,
  // not that of the recorder which was there first.
  fClaimed = true;
  const IPlaylistItemPtr items[2] = {std::move(iItemA), std::move(iItemB)};
  for (int s = 0; s < 2; ++s) {
    auto& slot = fSlots[s];
    // Made even for a slot that stays empty, so that recording and take building can clear and
    // fill the envelope without a null check.
    slot.VolumeEnvelope = CreateInstanceObject<TEnvelope>(iInstance);
    // A missing item or one that cannot be cued leaves its slot without clone and player. The rest
    // of the class treats a null ClonedItem or SourceControl as "this side is absent".
    if (!items[s] || !items[s]->IsCueable()) continue;
    slot.OriginalItem = items[s];
    // The recorder works on a clone, so faders, cues and envelopes never reach the caller's item;
    // results leave through the final items instead.
    slot.ClonedItem = std::dynamic_pointer_cast<IPlaylistItem>(items[s]->Clone());
    // A repeated voice tracking starts from the untreated levels.
    if (slot.ClonedItem) slot.ClonedItem->GetVolumeEnvelope()->RemoveByTag(VTEnvelopeTag(static_cast<TVTSlot>(s)));
  }
  fPreroll = fModule->GetPreroll();
  fTitle = "VoiceTrack-" + FormatDateTimeText("yyyymmdd-hhnnss", Clock().Now());
  if (auto routing = iInstance.GetRecordRouting()) fRecordDevice = routing->GetRecordDevice(VT_NODE_MIC);
  OpenPlayer(slotA);
  OpenPlayer(slotB);
  OpenMonitor();
}

TVTRecorder::~TVTRecorder() = default;

// Builds the chain from source to sink for one slot. On failure the clone stays while the player
// is dropped, so a take still contains the item, but without new cues for A.
void TVTRecorder::OpenPlayer(TVTSlot iSlot) {
  auto& slot = fSlots[iSlot];
  if (!slot.ClonedItem) return;
  try {
    auto creators = Instance().RequireService<IAudioCreators>();
    IAudioSinkPtr sink = creators->CreatePlaybackSink(kSlotNodes[iSlot]);
    slot.Source = slot.ClonedItem->BuildSource(apVT);
    slot.SourceControl = CreateSourceControl(Instance(), sckCartwallVT, slot.Source, sink);
    TSourceControlOptions options{scoAutoCueOut};
    if (iSlot == slotA && fModule->GetOptions().Contains(vtoAutoFadeOutPlayerA)) options.Include(scoAutoFadeOut);
    slot.SourceControl->SetOptions(options);
    if (iSlot == slotA) {
      // A is cued so that the preroll is left before its end, but not before its cue-in. With an
      // end at 200 s and a preroll of 10 s it waits at 190 s; an item of 6 s would give -4 s and
      // waits at its cue-in. B keeps the position its new player has.
      const double cueIn = slot.ClonedItem->GetCuePosition(ptCueIn);
      slot.SourceControl->SetPosition(std::max(cueIn, slot.ClonedItem->GetEffectivePlaybackEnd() - fPreroll));
    }
  } catch (const std::exception& e) {
    // Either member may be half set up when the exception comes. Clearing both keeps the rule that
    // a non-null SourceControl is a usable player.
    slot.SourceControl.reset();
    slot.Source.reset();
    const std::string text = DialogTextFmt("Error opening %s: %s", {slot.ClonedItem->GetSummary(), e.what()});
    fOpenErrors.push_back(text);
    LogError(Instance(), text);
  }
}

// Sends the microphone input to the playback sink of its own node for as long as the recorder
// lives, independently of any recording. Without an input the monitor stays closed and the
// recorder opens all the same; StartRecording then refuses with its own message.
void TVTRecorder::OpenMonitor() {
  try {
    if (!fRecordDevice) throw EMessage("No input is assigned to " + std::string(VT_NODE_MIC));
    auto creators = Instance().RequireService<IAudioCreators>();
    fMonitorSink = creators->CreatePlaybackSink(VT_NODE_MIC);
    IPlaylistItemPtr dummy = Instance().GetFactory().CreateDummyPlaylistItem();
    fMonitorSource = creators->CreateRecordDeviceAudioSource(dummy, fRecordDevice, 0, 0, 0, 0);
    fMonitorSource->Attach(fMonitorSink);
    fMonitorSource->Start();
  } catch (const std::exception& e) {
    fMonitorSource.reset();
    fMonitorSink.reset();
    const std::string text = DialogTextFmt("Error setting up recording/monitoring: %s", {e.what()});
    fOpenErrors.push_back(text);
    LogError(Instance(), text);
  }
}

// The second half of the opening, kept out of the constructor because it needs a message handle
// and a reference to the finished object. The module learns of the recorder here, which is what
// makes it reachable for the commands.
void TVTRecorder::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  fModule->VTStarted();
  // Pairs VTStopped with VTStarted: a recorder destroyed before this point does not report a stop.
  fStarted = true;
  if (auto* module = dynamic_cast<TVTModule*>(fModule.get())) module->SetOpenRecorder(Ref<TVTRecorder>());
  // Puts both faders at a known 0 dB and broadcasts it, so that listeners start from the same
  // value as the recorder.
  SetVolume(slotA, "GUI", 0);
  SetVolume(slotB, "GUI", 0);
  try {
    AttachCartwall();
  } catch (const std::exception& e) {
    // The recorder works without the cartwall; carts fired are then not in the take.
    LogError(Instance(), std::string("the cartwall cannot be used: ") + e.what());
    fCartwallControl.reset();
  }
}

// Optional link to the cartwall: without the option, the module, a playout engine or a control it
// returns quietly and fCartwallControl stays null, which the other methods read as "no cartwall".
void TVTRecorder::AttachCartwall() {
  if (!fModule->GetOptions().Contains(vtoCartwall)) return;
  auto modules = Instance().GetModules();
  if (!modules || !modules->Find(IVTCartwallModule::IID, false)) return;
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine) || !engine) return;
  ICartwallControlPtr control = engine->GetCartwallControl();
  if (!control) return;
  {
    // The former on-air mode must be read before the switch to oamVT below, as DetachCartwall puts
    // back exactly this value.
    TUpdateScope update(*this);
    fCartwallControl = control;
    fCartwallLastOnAirMode = control->GetOnAirMode();
    update.End();
  }
  control->SetOnAirMode(oamVT);
  // The subscription brings the start, fade-out and stop of carts into DoProcessMessage, where
  // TrackCart notes them for the take being recorded.
  control->AddObserver(GetMessageHandle());
  for (TMessageType type : {MSG_CARTPLAYERCONTROL_START, MSG_CARTPLAYERCONTROL_FADEOUT, MSG_CARTPLAYERCONTROL_STOP})
    MessageQueue()->SubscribeToMessage(type);
}

void TVTRecorder::DetachCartwall() {
  ICartwallControlPtr control = ReadField(fCartwallControl);
  if (!control) return;
  control->RemoveObserver(GetMessageHandle());
  // Only a forced change leaves voice tracking.
  control->SetOnAirModeEx(static_cast<TCartwallOnAirMode>(ReadField(fCartwallLastOnAirMode)), true);
}

// Takes the recorder apart in reverse: the recording ends first, then players and monitor stop and
// are released, then the cartwall gets its mode back, and the claim goes last. A next recorder can
// therefore not open while this one still holds the devices. Exceptions are reported and dropped,
// so one failing step does not keep the later ones from running.
void TVTRecorder::BeforeDestruction() {
  try {
    fRecorder.reset();
    for (auto& slot : fSlots)
      if (slot.SourceControl) slot.SourceControl->Stop();
    if (fMonitorSource) fMonitorSource->Stop();
  } catch (...) {
    ReportDroppedException(&Instance(), "TVTRecorder.Destroy");
  }
  // Done outside the try block, so the sources and sinks are let go even when a Stop above threw.
  fMonitorSource.reset();
  fMonitorSink.reset();
  for (auto& slot : fSlots) {
    slot.SourceControl.reset();
    slot.Source.reset();
  }
  try {
    DetachCartwall();
  } catch (...) {
    ReportDroppedException(&Instance(), "TVTRecorder.Destroy");
  }
  if (fStarted) fModule->VTStopped();
  if (fClaimed)
    if (auto* module = dynamic_cast<TVTModule*>(fModule.get())) module->ReleaseRecorder(this);
  TUpdateObject::BeforeDestruction();
}

// ---------------------------------------------------------------- state

bool TVTRecorder::Playing(const ISourceControlPtr& iPlayer) { return iPlayer && iPlayer->IsPlaying(); }

// Returns -1 when there is no player, a value that cannot be mistaken for a position at the very
// start.
double TVTRecorder::Position(const ISourceControlPtr& iPlayer) { return iPlayer ? iPlayer->GetPosition() : -1; }

bool TVTRecorder::IsRecording() { return ReadField(fIsRecording); }
double TVTRecorder::GetVolume(TVTSlot iSlot) { return ReadField(fSlots[iSlot].Volume); }
ISourceControlPtr TVTRecorder::GetPlayer(TVTSlot iSlot) { return ReadField(fSlots[iSlot].SourceControl); }
IPlaylistItemPtr TVTRecorder::GetSlotItem(TVTSlot iSlot) { return ReadField(fSlots[iSlot].ClonedItem); }
IPlaylistItemPtr TVTRecorder::GetOriginalItem(TVTSlot iSlot) { return ReadField(fSlots[iSlot].OriginalItem); }
IAudioSourcePtr TVTRecorder::GetSlotSource(TVTSlot iSlot) { return ReadField(fSlots[iSlot].Source); }
std::vector<TVTTake> TVTRecorder::GetTakes() { return ReadField(fTakes); }
// Counts the confirmations answered with no in Save and Cancel. Both also throw in that case, so
// the count tells a refusal from another failure.
int TVTRecorder::GetDeclinedQuestions() { return ReadField(fDeclined); }

int TVTRecorder::GetFocusedTake() { return ReadField(fFocusedTake); }
TVTRecorderResult TVTRecorder::GetResult() { return ReadField(fResult); }
IPlaylistItemPtr TVTRecorder::GetFinalItemA() { return ReadField(fFinalItemA); }
IPlaylistItemPtr TVTRecorder::GetFinalItemB() { return ReadField(fFinalItemB); }
IFilePlaylistItemPtr TVTRecorder::GetFinalItemMic() { return ReadField(fFinalItemMic); }
IPlaylistItemPtr TVTRecorder::GetFinalItemVT() { return ReadField(fFinalItemVT); }
std::string TVTRecorder::GetTitle() { return ReadField(fTitle); }
void TVTRecorder::SetTitle(const std::string& iValue) { WriteField(fTitle, iValue); }
std::vector<std::string> TVTRecorder::GetOpenErrors() { return ReadField(fOpenErrors); }
ICartwallControlPtr TVTRecorder::GetCartwallControl() { return ReadField(fCartwallControl); }
IRecordDevicePtr TVTRecorder::GetRecordDevice() { return ReadField(fRecordDevice); }
std::vector<TVTCartInfo> TVTRecorder::GetCartItems() { return ReadField(fCartItems); }

void TVTRecorder::SetFocusedTake(int iIndex) {
  TUpdateScope update(*this);
  // Any index outside the list becomes -1, the "no take" value that Save and BuildEditRequest test
  // for. With two takes, 0 and 1 are accepted, while 2 and -5 both clear the focus.
  const int focused = iIndex >= 0 && iIndex < static_cast<int>(fTakes.size()) ? iIndex : -1;
  if (focused != fFocusedTake) {
    fFocusedTake = focused;
    fChanged |= CHANGE_ALL;
  }
  update.End();
}

void TVTRecorder::SetFeedback(TVTFeedback iFeedback) {
  TUpdateScope update(*this);
  fFeedback = std::move(iFeedback);
  update.End();
}

void TVTRecorder::SetOnClose(std::function<void(TVTRecorderResult)> iOnClose) {
  TUpdateScope update(*this);
  fOnClose = std::move(iOnClose);
  update.End();
}

// ---------------------------------------------------------------- volume

void TVTRecorder::SetVolume(TVTSlot iSlot, const std::string& iSource, double iDB) {
  if (iDB == 0) iDB = 0;  // a fader at the top is 0 dB, not -0 dB
  TUpdateScope update(*this);
  auto& slot = fSlots[iSlot];
  // The value is kept even when the option below leaves the player's own level alone: the
  // envelopes are drawn from slot.Volume, so the fader shapes the take either way.
  if (slot.Volume != iDB) fChanged |= CHANGE_ALL;
  slot.Volume = iDB;
  if (slot.SourceControl && fModule->GetOptions().Contains(vtoAdjustPlayerVolume))
    slot.SourceControl->SetVolume(static_cast<float>(iDB));
  update.End();
  // Sent after the scope has ended, so that receivers can read the recorder. It goes out for an
  // unchanged value too, and carries the source ("GUI" or "REMOTE") so that a receiver can tell
  // where the change came from.
  TMessageRec message = TMessageRec::Create(GetObjectID(), MSG_VT_VOLUME,
                                            MakeVariantArray({std::string(kSlotLetters[iSlot]), iDB, iSource}),
                                            nullptr);
  Instance().GetMessageDispatcher().BroadcastMessage(message);
}

// ---------------------------------------------------------------- actions

void TVTRecorder::DoAction(TVTAction iAction) {
  // Record start and stop leave here because they bracket their own state changes and do slow work
  // in between; inside the scope below that work would hold the lock.
  if (iAction == vtaRecordStart) {
    StartRecording();
    return;
  }
  if (iAction == vtaRecordStop) {
    StopRecordingAndBuildTake();
    return;
  }
  TUpdateScope update(*this);
  auto& a = fSlots[slotA];
  auto& b = fSlots[slotB];
  const int64_t now = TickCount64();
  switch (iAction) {
    case vtaPlayerAStart:
      if (a.SourceControl) {
        // Remembered for vtaPlayerAStop, which puts A back here. During a recording A is already
        // playing, started by StartRecording, so only the position is noted.
        fItemAStartPos = a.SourceControl->GetPosition();
        if (!fIsRecording) a.SourceControl->Play();
      }
      break;
    case vtaPlayerAFadeOut:
      if (Playing(a.SourceControl)) {
        a.SourceControl->FadeOut();
        // The tick becomes A's fade-out cue in PrepareTake. Outside a recording a fade is only
        // heard and leaves no trace in a take.
        if (fIsRecording) fFadeOutTime = now;
      }
      break;
    case vtaPlayerAStop:
      // A fading player is tested for separately, so that a stop during the fade still ends it and
      // moves A back.
      if (a.SourceControl && (Playing(a.SourceControl) || a.SourceControl->GetState() == scsFading)) {
        a.SourceControl->Stop();
        a.SourceControl->SetPosition(fItemAStartPos);
        if (fIsRecording) fStopTime = now;
      }
      break;
    case vtaPlayerBStart:
      // Only the first start of B within a recording counts, because its tick decides where B
      // begins against the voice. Later starts are ignored until the next recording resets the
      // time to 0.
      if (b.SourceControl && !(fIsRecording && fPlayerBStartTime != 0)) {
        if (fIsRecording) fPlayerBStartTime = now;
        b.SourceControl->Play();
      }
      break;
    case vtaPlayerBFadeOut:
      // B's fade-out and stop work only outside a recording; during one B plays on until the
      // recording ends.
      if (b.SourceControl && !fIsRecording) b.SourceControl->FadeOut();
      break;
    case vtaPlayerBStop:
      if (b.SourceControl && !fIsRecording) b.SourceControl->Stop();
      break;
    case vtaRecordStart:
      // Starts outside this bracket: see StartRecording.
      break;
    case vtaRecordStop:
      // Builds its take outside this bracket: see StopRecordingAndBuildTake.
      break;
    case vtaRecordCancel:
      // Stops without PrepareTake, so the samples never become a take.
      if (fIsRecording) StopRecording();
      break;
  }
  fChanged |= CHANGE_ALL;
  update.End();
}

// The input's start waits for its first audio (a split stream's prebuffer,
// tens of milliseconds, on the program's clock): that wait runs outside the
// recorder's lock, so that the window and the commands read the recorder
// meanwhile. A plays from before the wait, as the presenter hears it; a
// second start during the wait does nothing.
void TVTRecorder::StartRecording() {
  IRecordDevicePtr device;
  double position = 0;
  {
    TUpdateScope update(*this);
    // fStartingRecording covers the time between the two scopes, when fIsRecording is still false;
    // without it a second start would open the input twice.
    if (fIsRecording || fStartingRecording) {
      update.End();
      return;
    }
    if (!fRecordDevice) throw EMessage("No input is assigned to " + std::string(VT_NODE_MIC));
    device = fRecordDevice;
    auto& a = fSlots[slotA];
    auto& b = fSlots[slotB];
    // Carts from before the recording are silenced, so that what sounds during it was also started
    // during it and can be tracked.
    if (fCartwallControl) fCartwallControl->StopAllPlayers();
    fIsRecordingWithPlayback = a.SourceControl != nullptr;
    // Read before Play, so that giveUp can return A to the exact place it waited at.
    position = Position(a.SourceControl);
    if (a.SourceControl) a.SourceControl->Play();
    fCartItems.clear();
    b.VolumeEnvelope->Clear();
    if (b.SourceControl) {
      b.SourceControl->Stop();
      // B enters with the fader level already set, so its curve begins at 0 s with that value. At
      // 0 dB no point is needed, since an empty envelope changes nothing.
      if (b.Volume != 0) b.VolumeEnvelope->AddPoint(0, b.Volume, VTEnvelopeTag(slotB));
    }
    a.VolumeEnvelope->Clear();
    if (a.SourceControl) {
      fRecordStartPos = a.SourceControl->GetPosition();
      if (a.Volume != 0) {
        // Two points 10 ms apart make the level step at the start of the recording instead of
        // sliding there from the item's beginning. With A at 190 s and the fader at -6 dB they are
        // 0 at 190 and -6 at 190.01.
        a.VolumeEnvelope->AddPoint(fRecordStartPos, 0, VTEnvelopeTag(slotA));
        a.VolumeEnvelope->AddPoint(fRecordStartPos + 0.01, a.Volume, VTEnvelopeTag(slotA));
      }
    } else {
      // Tells StopRecording and PrepareTake that A was not playing: no repositioning and no new
      // cues for it.
      fRecordStartPos = -1;
    }
    fStartingRecording = true;
    fChanged |= CHANGE_ALL;
    update.End();
  }
  // No recording, no playback: A waits where it was.
  auto giveUp = [this, position] {
    TUpdateScope update(*this);
    auto& a = fSlots[slotA];
    if (a.SourceControl) {
      a.SourceControl->Stop();
      a.SourceControl->SetPosition(position);
    }
    fIsRecordingWithPlayback = false;
    fStartingRecording = false;
    fChanged |= CHANGE_ALL;
    update.End();
  };
  auto data = CreateInstanceObject<TVTMicFileData>(Instance());
  // Must be set before the device gets the buffer, because audio can arrive from then on and
  // Append reads Levels without a lock.
  data->Levels = fMicLevels;
  IFileDataRecorderPtr recorder;
  try {
    // A lost or unassigned input fails here and leaves the recorder idle.
    recorder = device->RecordToFileData(data);
  } catch (...) {
    giveUp();
    throw;
  }
  TUpdateScope update(*this);
  fStartingRecording = false;
  // Close may have run during the wait, so the result is checked again. The scope ends before the
  // recorder is released and before giveUp opens a scope of its own.
  if (fResult != vrrOpen) {
    // Saved or cancelled while the input started: nothing is recorded.
    update.End();
    recorder.reset();
    giveUp();
    throw EMessage("The voice-track recorder was closed while its input started.");
  }
  fRecorder = std::move(recorder);
  fSampleData = data;
  fRecordSamplerate = fRecorder->GetSamplerate();
  fRecordChannels = fRecorder->GetChannelCount();
  fRecordSampleFormat = fRecorder->GetSampleFormat();
  // The level display starts anew with the recording.
  fMicLevels->SetFormat(fRecordSamplerate, fRecordChannels, static_cast<TSampleFormat>(fRecordSampleFormat));
  // The zero point of the take: cart starts, the start of B and A's fade and stop are all measured
  // against this tick.
  fRecordStartTime = TickCount64();
  // The "did not happen" values differ: 0 for the start of B, -1 for the fade and stop of A.
  // PrepareTake and CompleteTake test for exactly these.
  fPlayerBStartTime = 0;
  fFadeOutTime = -1;
  fStopTime = -1;
  fIsRecording = true;
  fChanged |= CHANGE_ALL;
  // Sends one delayed message only. DoProcessMessage posts the next after each sample, and the
  // chain ends by itself once the recording is over.
  PostMessageDelayedExt(GetMessageHandle(), kEnvelopeIntervalMs, MSG_TIMER, nullptr);
  update.End();
}

bool TVTRecorder::IsStartingRecording() { return ReadField(fStartingRecording); }

// Called every 100 ms, it notes the fader level at the player's position within its own item, so
// the points fit the item wherever it later lies in the mix. Recording is tested again inside the
// scope, since it may have ended after the caller asked. Repeated values are thinned out later by
// SimplifyEnvelope.
void TVTRecorder::SampleEnvelopes() {
  TUpdateScope update(*this);
  if (fIsRecording)
    for (int s = 0; s < 2; ++s) {
      auto& slot = fSlots[s];
      if (Playing(slot.SourceControl))
        slot.VolumeEnvelope->AddPoint(slot.SourceControl->GetPosition(), slot.Volume,
                                      VTEnvelopeTag(static_cast<TVTSlot>(s)));
    }
  update.End();
}

// Ends the recording but builds nothing. Callers hold an update scope and have checked
// fIsRecording. The samples stay in fSampleData, from where PrepareTake fetches them when a take
// is wanted.
void TVTRecorder::StopRecording() {
  auto& a = fSlots[slotA];
  auto& b = fSlots[slotB];
  if (a.SourceControl) {
    a.SourceControl->Stop();
    // Holds the last fader level up to the end of A; without this point the curve would stop at
    // the last sample.
    if (a.Volume != 0) a.VolumeEnvelope->AddPoint(a.ClonedItem->GetDuration(), a.Volume, VTEnvelopeTag(slotA));
    // A returns to where this recording began, so another attempt starts from the same spot.
    if (fRecordStartPos >= 0) a.SourceControl->SetPosition(fRecordStartPos);
  }
  if (b.SourceControl) {
    // B goes back to 0 dB from here on. The position has to be read before Stop, which may move
    // it.
    if (b.Volume != 0) b.VolumeEnvelope->AddPoint(b.SourceControl->GetPosition(), 0, VTEnvelopeTag(slotB));
    b.SourceControl->Stop();
  }
  if (fModule->GetOptions().Contains(vtoAutoStopCartwall)) StopCarts();
  fRecorder.reset();
  fIsRecording = false;
  fIsRecordingWithPlayback = false;
}

// The carts still playing stop with the recording; what kept them from it
// goes to the system log (the recorder does not wait for the cartwall).
void TVTRecorder::StopCarts() {
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) {
    LogError(Instance(), "the carts could not be stopped at the end of the recording: no command router runs");
    return;
  }
  // The answer is taken by a callback and not waited for, because the caller holds the recorder's
  // lock here.
  TCommandResult result = router->ExecuteCommand("CARTWALL STOP ALL");
  // The log itself is kept: the answer may come while the instance goes.
  WhenCommandsHandled(result, [log = Instance().GetSystemLog()](const std::vector<std::string>& iFailures) {
    if (log)
      for (const std::string& failure : iFailures)
        log->Log(lcError, "VoiceTracking: the carts could not be stopped at the end of the recording: " + failure);
  });
}

// Stops the recording and builds its take. The default effects may run for
// a while over a long recording: they run outside the recorder's lock, so
// that the window goes on showing the recorder and its progress meanwhile.
void TVTRecorder::StopRecordingAndBuildTake() {
  TPendingTake pending;
  {
    TUpdateScope update(*this);
    if (!fIsRecording) {
      update.End();
      return;
    }
    StopRecording();
    fChanged |= CHANGE_ALL;
    // PrepareTake throws when no audio came in, which is why fBuildingTake is raised only after
    // it: the catch block that lowers the flag does not cover this scope.
    pending = PrepareTake();
    fBuildingTake = true;
    update.End();
  }
  try {
    const IFileDataPtr voice = ApplyDefaultEffects(pending.Recording);
    CompleteTake(pending, voice);
  } catch (...) {
    TUpdateScope update(*this);
    fBuildingTake = false;
    fChanged |= CHANGE_ALL;
    update.End();
    throw;
  }
}

bool TVTRecorder::IsBuildingTake() { return ReadField(fBuildingTake); }

// Gathers under the lock whatever belongs to the finished recording. Ticks and carts are copied
// because a new recording may start, and reset them, while the effects are still running on this
// one.
TVTRecorder::TPendingTake TVTRecorder::PrepareTake() {
  auto& a = fSlots[slotA];
  auto& b = fSlots[slotB];
  SimplifyEnvelope(a.VolumeEnvelope);
  SimplifyEnvelope(b.VolumeEnvelope);
  // Takes the buffer out of the member, so the take owns its samples and the next recording begins
  // with a buffer of its own.
  IWritableFileDataPtr recorded = std::exchange(fSampleData, nullptr);
  if (!recorded || recorded->GetSize() == 0)
    throw EMessage("Nothing was recorded from the input of " + std::string(VT_NODE_MIC) + "; no take was made.");
  TPendingTake pending;
  pending.Recording = CreateInstanceObject<TVirtualWAVFile>(
      Instance(), recorded, static_cast<TSampleFormat>(fRecordSampleFormat), fRecordChannels, fRecordSamplerate);
  pending.RecordedBytes = recorded->GetSize();
  pending.RecordStartTime = fRecordStartTime;
  pending.PlayerBStartTime = fPlayerBStartTime;
  pending.Carts = fCartItems;
  TVTTake& take = pending.Take;
  const double startSeconds = static_cast<double>(fRecordStartTime) / 1000.0;
  if (a.ClonedItem) {
    // Cloned again for each take, so that the cues and envelope of one take do not show up in
    // another.
    take.ItemA = std::dynamic_pointer_cast<IPlaylistItem>(a.ClonedItem->Clone());
    if (fRecordStartPos >= 0) {
      const double duration = take.ItemA->GetDuration();
      take.ItemA->GetVolumeEnvelope()->Copy(take.ItemA->GetVolumeEnvelope()->Merge(a.VolumeEnvelope, duration));
      // The item after A, here the voice, starts where A stood when recording began. A cue of 0 is
      // used in this code to clear a cue, so a start at the very beginning is stored as 0.001 s.
      take.ItemA->SetCuePosition(ptStartNext, std::max(fRecordStartPos, 0.001));
      // Converts ticks into a position in A. If recording began at tick 50000 with A at 190 s, a
      // fade at tick 54000 gives 54 - 50 + 190 = 194 s. With no fade by hand the item's own cue
      // survives only if the automatic fade-out is on.
      if (fFadeOutTime >= 0)
        take.ItemA->SetCuePosition(ptFadeOut,
                                   static_cast<double>(fFadeOutTime) / 1000.0 - startSeconds + fRecordStartPos);
      else if (!fModule->GetOptions().Contains(vtoAutoFadeOutPlayerA))
        take.ItemA->SetCuePosition(ptFadeOut, 0);
      // The old fade end belonged to the old fade-out point and would not fit the new one.
      take.ItemA->SetCuePosition(ptFadeEnd, 0);
      if (fStopTime >= 0)
        take.ItemA->SetCuePosition(ptCueOut, static_cast<double>(fStopTime) / 1000.0 - startSeconds + fRecordStartPos);
    }
  }
  if (b.ClonedItem) {
    take.ItemB = std::dynamic_pointer_cast<IPlaylistItem>(b.ClonedItem->Clone());
    const double duration = take.ItemB->GetDuration();
    take.ItemB->GetVolumeEnvelope()->Copy(take.ItemB->GetVolumeEnvelope()->Merge(b.VolumeEnvelope, duration));
  }
  return pending;
}

// The module's default effects over the recording, with the "Processing..."
// progress; when they fail, the presenter is told and the take keeps the
// recording as it was spoken.
IFileDataPtr TVTRecorder::ApplyDefaultEffects(IFileDataPtr iRecording) {
  // Returns the very same object when there are no effects, when they return nothing or when they
  // fail. CompleteTake compares the pointers to learn whether the audio is still the raw
  // recording.
  IFileDSPPluginListPtr effects = fModule->GetDefaultEffects();
  if (!effects || effects->GetCount() == 0) return iRecording;
  // A copy, so the window's callbacks run without the recorder's lock.
  const TVTFeedback feedback = ReadField(fFeedback);
  try {
    IProgressIndicatorPtr progress = feedback.CreateProgress ? feedback.CreateProgress("Processing...") : nullptr;
    IFileDataPtr processed = effects->ProcessFile(iRecording, progress);
    return processed ? processed : iRecording;
  } catch (const std::exception& e) {
    const std::string text =
        "The default effects could not be applied to the voice track: " + std::string(e.what()) +
        "\nThe take keeps the unprocessed recording.";
    LogError(Instance(), text);
    if (feedback.Problem) {
      try {
        feedback.Problem(text);
      } catch (const std::exception&) {
        // It is in the system log.
      }
    }
    return iRecording;
  }
}

void TVTRecorder::CompleteTake(TPendingTake& ioPending, const IFileDataPtr& iVoice) {
  TVTTake& take = ioPending.Take;
  auto voice = CreateInstanceObject<TFilePlaylistItem>(Instance());
  {
    TUpdateScope update(*voice);
    voice->SetTitle("Voice Track");
    voice->SetItemType(pitVoice);
    // SaveVoiceTrackRecording relies on the "ram:" prefix and makes the name of the output file
    // from the rest; the GUID keeps the files of different takes apart.
    voice->SetFilename("ram:VoiceTrack-" + TGUID::NewGUID().ToString() + ".wav");
    voice->SetRAMFileData(iVoice);
    update.End();
  }
  // As long as the file the effects made, which need not be as long as the recording.
  try {
    if (IMetadataHandlerPtr handler = AudioSourceFactory(Instance()).CreateMetadataHandler(voice))
      handler->ReadDuration();
  } catch (const std::exception& e) {
    LogError(Instance(), std::string("the length of the voice track cannot be read: ") + e.what());
  }
  if (voice->GetDuration() <= 0 && iVoice == ioPending.Recording) {
    // Unread, the unprocessed recording's length is known from its format.
    const int bytesPerFrame = fRecordChannels * (fRecordSampleFormat == sfFloat ? 4 : 2);
    if (bytesPerFrame > 0 && fRecordSamplerate > 0)
      voice->SetDuration(static_cast<double>(ioPending.RecordedBytes) / bytesPerFrame / fRecordSamplerate);
  }
  take.ItemMic = voice;
  // Without carts ItemVT and ItemMic are the same object; with carts ItemVT is a container that
  // holds the voice.
  take.ItemVT = ioPending.Carts.empty() ? IPlaylistItemPtr(voice)
                                        : BuildCartContainer(voice, ioPending.Carts, ioPending.RecordStartTime);
  // B starts as far into the voice as it was fired during the recording: ticks 58500 and 50000
  // give 8.5 s. If B was not started, no cue is set.
  if (ioPending.PlayerBStartTime != 0)
    take.ItemVT->SetCuePosition(
        ptStartNext, static_cast<double>(ioPending.PlayerBStartTime - ioPending.RecordStartTime) / 1000.0);
  TUpdateScope update(*this);
  // The number comes from a counter and not from the list position, and it is taken in the same
  // scope as the insertion, so numbers follow the order in which takes are completed. The new take
  // gets the focus, ready for Save or Edit.
  take.TakeNo = ++fTakeCounter;
  fBuildingTake = false;
  fTakes.push_back(std::move(take));
  fFocusedTake = static_cast<int>(fTakes.size()) - 1;
  fChanged |= CHANGE_ALL;
  update.End();
}

// The voice at 0 and each cart fired during the recording where it was
// started, cut where it was stopped or faded.
IPlaylistItemPtr TVTRecorder::BuildCartContainer(const IFilePlaylistItemPtr& iVoice,
                                                 const std::vector<TVTCartInfo>& iCarts, int64_t iRecordStartTime) {
  auto container = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(Instance());
  TUpdateScope update(*container);
  container->SetTitle(iVoice->GetTitle());
  IMultiPlaylistPtr tracks = container->GetPlaylist();
  tracks->AddItem(iVoice, 0, false, 0, 0, nullptr);
  for (const auto& cart : iCarts) {
    auto clone = std::dynamic_pointer_cast<IPlaylistItem>(cart.Item->Clone());
    if (!clone) continue;
    // A StopTS of 0 means the cart was still playing when the recording ended; it keeps its own
    // cues.
    if (cart.StopTS != 0) {
      clone->SetCuePosition(ptStartNext, 0);
      const double played = static_cast<double>(cart.StopTS - cart.StartTS) / 1000.0;
      // The margin of 0.1 s tells a cart that ran out from one that was cut. Of 4 s audible, 3.95
      // s played leaves the cues alone, while 2.5 s sets one: the fade-out after a fade, the
      // cue-out after a stop, with the other cleared.
      if (played + 0.1 < clone->GetAudibleDuration()) {
        clone->SetCuePosition(ptFadeOut, cart.FadeOut ? played : 0);
        clone->SetCuePosition(ptCueOut, cart.FadeOut ? 0 : played);
      }
    }
    // The offset places the beginning of the item, while the tick marks when its cue-in was heard.
    // A cart fired 12 s into the recording with its cue-in at 0.5 s is placed at 11.5 s.
    const double offset =
        static_cast<double>(cart.StartTS - iRecordStartTime) / 1000.0 - clone->GetCuePosition(ptCueIn);
    tracks->AddItem(clone, offset, false, 0, 0, nullptr);
  }
  update.End();
  return container;
}

// Keeps fCartItems as a list of cart runs: a start appends an entry, a fade-out or stop closes it.
// A cart fired twice therefore appears twice in the take.
void TVTRecorder::TrackCart(const TMessageRec& iMessage) {
  auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(iMessage.ExtData);
  if (!cart) return;
  // When the cart's player sent it, not when it arrived here.
  const int64_t now = iMessage.Created;
  TUpdateScope update(*this);
  // A cart started before the recording (the start stops it) arrives late, not in it.
  if (fIsRecording && now >= fRecordStartTime) {
    if (iMessage.MessageType == MSG_CARTPLAYERCONTROL_START) {
      IPlaylistItemPtr item = cart->GetPlaylistItem();
      if (item && item->IsCueable()) fCartItems.push_back({cart, item, now, 0, false});
    } else {
      for (auto& info : fCartItems)
        if (info.CartwallItem == cart && info.StopTS == 0) {
          info.StopTS = now;
          info.FadeOut = iMessage.MessageType == MSG_CARTPLAYERCONTROL_FADEOUT;
        }
    }
  }
  update.End();
}

// ---------------------------------------------------------------- save, cancel

void TVTRecorder::Save() {
  TVTTake take;
  bool encode = false;
  {
    TUpdateScope update(*this);
    // A closed recorder or a save already under way makes the call a no-op, so a second request
    // during the encoding does not write the file twice.
    if (fResult != vrrOpen || fSaving) return update.End();
    if (fFocusedTake < 0) throw EMessage("There is no take to save.");
    // A copy, because the list and the focus may change while the audio is written.
    take = fTakes[static_cast<size_t>(fFocusedTake)];
    if (fTakes.size() > 1 && fModule->GetOptions().Contains(vtoSaveConfirmation) &&
        !ConfirmYesNo(DialogTextFmt("Use Take %d and save? This will discard all other takes.",
                                    {std::to_string(take.TakeNo)}),
                      true)) {
      ++fDeclined;
      throw EMessage(DialogTextFmt("Take %d was not saved.", {std::to_string(take.TakeNo)}));
    }
    // An item without RAM data has nothing left to write, which is also the case once
    // SaveVoiceTrackRecording has succeeded for it.
    encode = fEncodeOnSave && take.ItemMic && take.ItemMic->GetRAMFileData();
    fSaving = encode;
    update.End();
  }
  if (encode) {
    // Written to its file while the recorder and its takes are still there:
    // a failure (a full disk, the presenter's cancel) loses nothing.
    const TVTFeedback feedback = ReadField(fFeedback);
    try {
      IProgressIndicatorPtr progress = feedback.CreateProgress ? feedback.CreateProgress("Encode audio") : nullptr;
      SaveVoiceTrackRecording(Instance(), take.ItemMic, progress);
    } catch (const std::exception& e) {
      // Lowered before the error goes out, so that Save can be tried again with the same take.
      WriteField(fSaving, false);
      const std::string text = DialogTextFmt("The voice track could not be saved: %s", {e.what()});
      LogError(Instance(), text);
      throw EMessage(text);
    }
  }
  {
    TUpdateScope update(*this);
    fSaving = false;
    // Checked again because Cancel may have closed the recorder during the encoding; the result it
    // set then stands.
    if (fResult != vrrOpen) return update.End();
    fFinalItemA = take.ItemA;
    fFinalItemB = take.ItemB;
    fFinalItemMic = take.ItemMic;
    fFinalItemVT = take.ItemVT;
    fFinalItemMic->SetTitle(fTitle);
    fFinalItemVT->SetTitle(fTitle);
    update.End();
  }
  Close(vrrSaved);
}

void TVTRecorder::SetEncodeOnSave(bool iValue) { WriteField(fEncodeOnSave, iValue); }

bool TVTRecorder::IsSaving() { return ReadField(fSaving); }

// Collects what an editor needs to show the focused take, under a read lock and without changing
// anything.
TVTRecorder::TEditRequest TVTRecorder::BuildEditRequest() {
  TReadScope read(*this);
  if (fFocusedTake < 0) throw EMessage("There is no take to edit.");
  const TVTTake& take = fTakes[static_cast<size_t>(fFocusedTake)];
  TEditRequest request;
  request.TakeNo = take.TakeNo;
  // The order is that of the broadcast, A, voice, B; absent sides are skipped, so the list may be
  // shorter than three.
  for (const IPlaylistItemPtr& item : {take.ItemA, take.ItemVT, take.ItemB})
    if (item) request.Items.push_back(item);
  const double voice = take.ItemMic ? take.ItemMic->GetDuration() : 0;
  if (take.ItemA) {
    // From a second before A hands over to the voice to a second after it.
    const double handover = take.ItemA->GetEffectivePlaybackEnd();
    if (voice > 0) {
      // With the handover at 190 s and a voice of 8 s the view starts at 189 s and is 10 s wide.
      // An A shorter than a second is clamped to 0.
      request.ZoomStart = std::max(0.0, handover - 1);
      request.ZoomWidth = voice + 2;
    }
    request.PlayFrom = handover;
  } else if (voice > 0 && take.ItemB) {
    request.ZoomWidth = voice + 1;
  }
  return request;
}

void TVTRecorder::Edit() {
  const TEditRequest request = BuildEditRequest();
  // Copied out first, so that the window's handler runs without the recorder's lock.
  std::function<void(const TEditRequest&)> onEdit = ReadField(fOnEdit);
  if (!onEdit) throw EMessage("Takes are edited in the recorder's window; this recorder has none.");
  onEdit(request);
}

void TVTRecorder::SetOnEdit(std::function<void(const TEditRequest&)> iOnEdit) {
  TUpdateScope update(*this);
  fOnEdit = std::move(iOnEdit);
  update.End();
}

// Does nothing once the recorder is closed. The question is asked only if there is something to
// lose, a take or a running recording. A refusal throws before anything is stopped, so the
// recording goes on.
void TVTRecorder::Cancel() {
  TUpdateScope update(*this);
  if (fResult != vrrOpen) return update.End();
  if ((!fTakes.empty() || fIsRecording) && fModule->GetOptions().Contains(vtoCancelConfirmation) &&
      !ConfirmYesNo(DialogText("Cancel Voice Tracking? This will discard all recorded takes."))) {
    ++fDeclined;
    throw EMessage(DialogText("Voice tracking was not cancelled."));
  }
  if (fIsRecording) StopRecording();
  update.End();
  Close(vrrCancelled);
}

// The common end of Save and Cancel. The result is set first, as StartRecording and Save look at
// it after their waits.
void TVTRecorder::Close(TVTRecorderResult iResult) {
  std::function<void(TVTRecorderResult)> onClose;
  {
    TUpdateScope update(*this);
    fResult = iResult;
    for (auto& slot : fSlots)
      if (slot.SourceControl) slot.SourceControl->Stop();
    // Moved out and cleared, so the handler runs at most once, and called after the scope because
    // it may well lead to the recorder's release.
    onClose = std::move(fOnClose);
    fOnClose = nullptr;
    fChanged |= CHANGE_ALL;
    update.End();
  }
  if (onClose) onClose(iResult);
}

// ---------------------------------------------------------------- messages and commands

void TVTRecorder::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_CARTPLAYERCONTROL_START:
    case MSG_CARTPLAYERCONTROL_FADEOUT:
    case MSG_CARTPLAYERCONTROL_STOP:
      TrackCart(iMessage);
      return;
    default:
      break;
  }
  // When the recording is over the message is dropped without posting another, which ends the
  // sampling chain.
  if (iMessage.MessageType != MSG_TIMER || !IsRecording()) return;
  SampleEnvelopes();
  PostMessageDelayedExt(GetMessageHandle(), kEnvelopeIntervalMs, MSG_TIMER, nullptr);
}

void TVTRecorder::CheckOpen() {
  if (GetResult() != vrrOpen) throw EMessage("The voice-track recorder is closed.");
}

// Reads the groups that volumeShape in BuildCommands fills: the kind first, then one or two
// values. The result goes through SetVolume like a move of the fader in the window, but marked
// "REMOTE".
void TVTRecorder::VolumeCommand(TVTSlot iSlot, const TCommandCall& iCall) {
  CheckOpen();
  const std::string& kind = iCall.Group(0);
  double db = 0;
  if (kind == "DB") {
    db = StrToSingleDot(iCall.Group(1));
  } else if (kind == "FRACTION") {
    const double denominator = std::stod(iCall.Group(2));
    // A range of 0 has no position, so the command is ignored and the level stays. Otherwise
    // "50/100" passes 0.5 to the scale conversion.
    if (denominator == 0) return;
    db = ScaleToDB(0, std::stod(iCall.Group(1)) / denominator);
  } else if (!VolumeCurveToDB(iCall.Group(1), iCall.Group(2), db)) {
    throw EMessage("Unknown volume curve or value: " + iCall.Arguments);
  }
  SetVolume(iSlot, "REMOTE", db);
}

// The commands belong to the module, not to one recorder: a handler asks for the open recorder
// when it is called. The shared pointer it gets keeps the recorder alive until the action returns,
// even if that action closes it.
TCommandSet TVTRecorder::BuildCommands() {
  using R = TVTRecorder;
  using M = TVTModule;
  TCommandSetBuilder<M> set("VT");
  const struct {
    const char* Words;
    TVTAction Action;
    const char* Help;
  } actions[] = {
      {"VT PLAYER A START", vtaPlayerAStart, "Starts player A of the voice-track recorder"},
      {"VT PLAYER A FADEOUT", vtaPlayerAFadeOut, "Fades player A out"},
      {"VT PLAYER A STOP", vtaPlayerAStop, "Stops player A and moves it back to where it was started"},
      {"VT PLAYER B START", vtaPlayerBStart, "Starts player B of the voice-track recorder"},
      {"VT PLAYER B FADEOUT", vtaPlayerBFadeOut, "Fades player B out"},
      {"VT PLAYER B STOP", vtaPlayerBStop, "Stops player B"},
      {"VT RECORD START", vtaRecordStart, "Starts recording a voice track, with player A"},
      {"VT RECORD STOP", vtaRecordStop, "Stops recording and keeps the take"},
      {"VT RECORD CANCEL", vtaRecordCancel, "Stops recording without keeping a take"},
  };
  auto volume = [](TVTSlot iSlot) {
    return [iSlot](M& iModule, const TCommandCall& iCall) {
      iModule.RequireOpenRecorder()->VolumeCommand(iSlot, iCall);
    };
  };
  // "<dB>", "<position>/<range>" or "CURVE <curve> <value>".
  const TCommandShape volumeShape = TCommandShape::Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        // The patterns cover the whole argument and are tried in turn: "-6.5" gives DB, "50/100"
        // gives FRACTION with 50 and 100, "CURVE" needs a name and a value. Each match fills three
        // groups, so VolumeCommand can read them by fixed index.
        TRegExValues match;
        if (TryRegExMatch(iArguments, R"(^((\-)?\d+([\.,]\d+)?)$)", match)) {
          oGroups = {"DB", match.GetString(1), ""};
          return true;
        }
        if (TryRegExMatch(iArguments, R"(^(\d+)/(\d+)$)", match)) {
          oGroups = {"FRACTION", match.GetString(1), match.GetString(2)};
          return true;
        }
        if (TryRegExMatch(iArguments, R"(^CURVE\s+(\S+)\s+(.*)$)", match)) {
          oGroups = {"CURVE", match.GetString(1), match.GetString(2)};
          return true;
        }
        return false;
      },
      "<dB> | <position>/<range> | CURVE <curve> <value>");
  // The 9 is the number of rows in the table, and the tests for 2 and 5 put the volume commands
  // behind the last row of player A and of player B. A row added or moved means adjusting these
  // numbers.
  for (int i = 0; i < 9; ++i) {
    const auto& a = actions[i];
    // Copied into the handler, because the table is local and is gone when the command runs.
    const TVTAction action = a.Action;
    set.Verb(a.Words,
             [action](M& iModule, const TCommandCall&) {
               std::shared_ptr<R> recorder = iModule.RequireOpenRecorder();
               recorder->CheckOpen();
               recorder->DoAction(action);
             })
        .WithHelp(a.Help);
    if (i == 2)
      set.Verb("VT PLAYER A VOLUME", volumeShape, volume(slotA))
          .WithHelp("Sets the fader of player A, the level the voice track leaves A at", "-6.5");
    if (i == 5)
      set.Verb("VT PLAYER B VOLUME", volumeShape, volume(slotB))
          .WithHelp("Sets the fader of player B, the level the voice track gives B", "50/100");
  }
  set.Verb("VT SAVE",
           [](M& iModule, const TCommandCall&) {
             std::shared_ptr<R> recorder = iModule.RequireOpenRecorder();
             recorder->CheckOpen();
             recorder->Save();
           })
      .WithHelp("Saves the focused take and closes the voice-track recorder");
  set.Verb("VT CANCEL",
           [](M& iModule, const TCommandCall&) {
             std::shared_ptr<R> recorder = iModule.RequireOpenRecorder();
             recorder->CheckOpen();
             recorder->Cancel();
           })
      .WithHelp("Closes the voice-track recorder without saving");
  set.Verb("VT EDIT",
           [](M& iModule, const TCommandCall&) {
             std::shared_ptr<R> recorder = iModule.RequireOpenRecorder();
             recorder->CheckOpen();
             recorder->Edit();
           })
      .WithHelp("Opens the focused take in the mix editor");
  return set.Build();
}

// ---------------------------------------------------------------- encoding

void SaveVoiceTrackRecording(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem,
                             const IProgressIndicatorPtr& iProgress) {
  namespace fs = std::filesystem;
  // Encodes an item's RAM audio into the module's output folder and then points the item at the
  // file. The item is changed only after the encoder has finished, so any failure leaves it as it
  // was.
  IVTModulePtr module = GetVTModule(iInstance);
  auto encoder = std::dynamic_pointer_cast<IFileEncoder>(iInstance.GetFactory().CreateObject(IFileEncoder::IID, 0));
  if (!encoder) throw EMessage("No file encoder is available.");
  const std::string folder = ReplacePathPrefix("$ROOTFOLDER", iInstance.GetRootFolder(), module->GetOutputFolder());
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw EMessage("Unable to create directory " + folder + ": " + error.message());
  const std::string filename = iItem->GetFilename();
  if (filename.rfind("ram:", 0) != 0) throw Exception("Unexpected filename: " + filename);
  // Cuts the four characters of "ram:" and the extension: "ram:VoiceTrack-X.wav" becomes
  // VoiceTrack-X in the folder. The extension of the written file depends on the encoder settings.
  std::string target = (fs::path(folder) / fs::path(filename.substr(4)).stem()).string();
  IFileDataPtr data = iItem->GetRAMFileData();
  if (!data) throw Exception("Unexpected filename: " + filename);
  const IFileEncoderSettingsPtr settings = module->GetFileEncoderSettings();
  // Worked out before encoding, so the catch block knows which file to delete.
  const std::string expected = target + "." + settings->GetEffectiveExtension();
  try {
    encoder->EncodeFileData(settings, data, target, iProgress);
  } catch (...) {
    // A full disk leaves no half file behind; the item keeps its recording.
    fs::remove(expected, error);
    throw;
  }
  iItem->SetFilename(target);
  // Releases the memory now that the file holds the audio.
  iItem->SetRAMFileData(nullptr);
}

}  // namespace skarvel
