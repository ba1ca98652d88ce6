/*
 * Runs one player: it turns a playlist item into an on-air source control on the player's sink,
 * plays, pauses, stops and fades it, and keeps a second control for PFL. Requests such as
 * ExecutePlayerCommand and Open go to the owner, while the Do methods carry out a change if the
 * current state allows it. Messages from the source controls come back through DoProcessMessage
 * and move the state on. An asynchronous open builds on another thread and returns its result as a
 * message, matched by a serial number. Text commands are parsed into groups at the end of the code
 * and lead to the same commands and setters.
 */
#include "modules/Playout/PlayerControl.h"

#include <algorithm>
#include <regex>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/DebugTools.h"
#include "Classes/core/TimeValues.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"
#include "modules/Playout/OnAirSourceControl.h"

namespace skarvel {

namespace {

// What the build thread hands back: the source control, or why there is none.
struct TPlayerControlBuild {
  // The value of fBuildSerial when the build began; TakeBuild compares the two to recognise an
  // outdated reply.
  uint64_t Serial = 0;
  ISourceControlPtr SourceControl;
  // Read when SourceControl is null, and then shown as the player's error message.
  std::string Error;
};

bool PlayerControlIn(TPlayerState iState, std::initializer_list<TPlayerState> iStates) {
  return std::find(iStates.begin(), iStates.end(), iState) != iStates.end();
}

IAudioCreators& PlayerControlCreators(IInstanceData& iInstance) { return *iInstance.RequireService<IAudioCreators>(); }

}  // namespace

// Turns a toggle into a plain command for the given state and returns other commands unchanged.
// For example pcPausePauseStop gives pcPause while playing, pcNone when already paused, so that
// repeating it does not stop the player, and pcStop in the remaining states.
TPlayerCommand ResolvePlayerCommand(TPlayerCommand iCommand, TPlayerState iState, bool iPFL) {
  const bool playing = iState == psPlaying;
  switch (iCommand) {
    case pcStartPause:
      // At the end of an item this gives a pause as well, not a new start.
      return playing || iState == psEOF ? pcPause : pcStart;
    case pcPauseStop:
      return playing ? pcPause : pcStop;
    case pcPausePauseStop:
      return playing ? pcPause : iState == psPaused ? pcNone : pcStop;
    case pcStartPauseStop:
      // States outside both tests, such as psFading, psEOF or psStopped, end in a stop.
      return PlayerControlIn(iState, {psEmpty, psLoaded, psPaused}) ? pcStart : playing ? pcPause : pcStop;
    case pcStartStop:
      return PlayerControlIn(iState, {psPlaying, psEOF, psError, psPaused}) ? pcStop : pcStart;
    case pcStartFadeOut:
      return PlayerControlIn(iState, {psPlaying, psEOF, psError, psPaused}) ? pcFadeOut : pcStart;
    case pcPFLOnOff:
      return iPFL ? pcPFLOff : pcPFLOn;
    default:
      return iCommand;
  }
}

TPlayerControl::TPlayerControl(IInstanceData& iInstance, int iIndex) : TUpdateObject(iInstance), fIndex(iIndex) {}

TPlayerControl::~TPlayerControl() = default;

void TPlayerControl::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  // The subclass is whole now, so its node name is known.
  const std::string node = DeviceConfigID();
  fOnAirSink = PlayerControlCreators(Instance()).CreatePlaybackSink(node);
  fPFLSink = PlayerControlCreators(Instance()).CreatePlaybackSink(node + "_PFL");
  // A player with a command prefix serves its commands; the playout module
  // declared them for the configured players, else the player declares them.
  const std::string commandID = ReadField(fCommandID);
  auto router = Instance().GetService<ICommandRouter>();
  // Without a command prefix, a router or a message queue the player works but serves no text
  // commands.
  if (commandID.empty() || !router || !MessageQueue()) return;
  fCommandSet = router->RegisterCommands(CommandSet(commandID));
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

// The deleting mark comes first so that DoProcessMessage ignores messages from here on, and the
// commands are detached before the player closes. A failure while closing is reported and
// swallowed, because the base class must still do its own part.
void TPlayerControl::BeforeDestruction() {
  SetDeleting();
  fCommandsServed.reset();
  try {
    DoClose();
  } catch (...) {
    ReportDroppedException(&Instance(), "TPlayerControl.Destroy");
  }
  TUpdateObject::BeforeDestruction();
}

void TPlayerControl::SetPlayerOwner(IPlayerControlOwner* iOwner) {
  TUpdateScope update(*this);
  fOwner = iOwner;
  update.End();
}

// ---------------------------------------------------------------- state and messages

void TPlayerControl::PostPlayer(TMessageType iType, std::vector<TVariant> iExtra, IInterfacePtr iItem) {
  // Messages posted here begin with the player type, the parent index and the player's index, so
  // the extra values start at position 3; the play duration of a stop message is found there.
  std::vector<TVariant> data{static_cast<int32_t>(fPlayerType), fParentIndex, fIndex};
  data.insert(data.end(), iExtra.begin(), iExtra.end());
  NotifyObserversData(iType, MakeVariantArray(std::move(data)), std::move(iItem));
}

// Posts the transition with the old state, the new state and whether the end warning had passed.
// The change bit additionally leads to the general change message in NotifyChange. Setting the
// same state again does nothing, so a repeated call posts no second transition.
void TPlayerControl::SetState(TPlayerState iValue) {
  if (iValue == fState) return;
  const TPlayerState old = fState;
  fState = iValue;
  fChanged |= PLAYER_CHANGE_STATE;
  const bool afterWarning = fOnAirSourceControl && fOnAirSourceControl->IsAfterEOFWarning();
  PostPlayer(MSG_PLAYERCONTROL_STATECHANGE, {static_cast<int32_t>(old), static_cast<int32_t>(iValue), afterWarning},
             fItem);
}

void TPlayerControl::NotifyChange() {
  if (fChanged == 0) return;
  TUpdateObject::NotifyChange();
  PostPlayer(MSG_PLAYERCONTROL_CHANGE);
  // A source control that came or went also changes what GetLevels reads, so level displays are
  // told separately.
  if (fChanged & PLAYER_CHANGE_SOURCES) NotifyObserversData(MSG_LEVELINFO_CHANGE, nullptr);
}

void TPlayerControl::DoUpdate() {
  TUpdateObject::DoUpdate();
  // Volume and settings changes are passed on here, once for the whole update, rather than one by
  // one.
  if (fChanged & (PLAYER_CHANGE_VOLUME | PLAYER_CHANGE_SETTINGS)) ApplySourceControlSettings();
}

// Passes the player's settings to whichever source controls exist. It also runs right after a
// control is built or taken over, since such a control does not know this player's settings yet.
void TPlayerControl::ApplySourceControlSettings() {
  if (fOnAirSourceControl) {
    ISourceControl& c = *fOnAirSourceControl;
    TUpdateScope update(c);
    c.SetVolume(fVolume);
    c.SetEOFWarning(fEOFWarning);
    c.SetFadeDuration(fFadeDuration);
    c.SetPreroll(fPreroll);
    c.SetNextItemPreroll(fNextItemPreroll);
    TSourceControlOptions options = c.GetOptions();
    // Starting from the control's present options and switching single ones leaves those that the
    // player does not manage as they are.
    auto pass = [&](TSourceControlOption iOption, bool iOn) {
      if (iOn)
        options.Include(iOption);
      else
        options.Exclude(iOption);
    };
    pass(scoLogging, fOptions.Contains(poLogging));
    pass(scoAutoFadeOut, fAutoFadeOut || fOptions.Contains(poAutoFadeOut));
    // fDisableLoop suppresses looping on air without touching the option itself; the PFL control
    // below loops by the option alone.
    pass(scoLoop, fOptions.Contains(poLoopAudio) && !fDisableLoop);
    c.SetOptions(options);
    update.End();
  }
  if (fPFLSourceControl) {
    ISourceControl& c = *fPFLSourceControl;
    TUpdateScope update(c);
    c.SetVolume(fVolume);
    c.SetFadeDuration(fFadeDuration);
    TSourceControlOptions options = c.GetOptions();
    if (fOptions.Contains(poLoopAudio))
      options.Include(scoLoop);
    else
      options.Exclude(scoLoop);
    c.SetOptions(options);
    update.End();
  }
}

// ---------------------------------------------------------------- properties

void TPlayerControl::SetPFL(bool iValue) {
  // The wish goes to the owner as a command, so fPFL is not changed here and stays as it is
  // without an owner.
  if (ReadField(fPFL) == iValue) return;
  ExecutePlayerCommand(iValue ? pcPFLOn : pcPFLOff);
}

TTimeValue TPlayerControl::GetPosition() {
  // The local pointer keeps the control alive after the lock is released, even if the player
  // closes meanwhile. Without a control the position is 0.
  ISourceControlPtr control = ReadField(fOnAirSourceControl);
  return control ? control->GetPosition() : 0;
}

std::string TPlayerControl::GetDeviceConfigID() {
  TReadScope read(*this);
  return DeviceConfigID();
}

IAudioSourcePtr TPlayerControl::GetSource() {
  ISourceControlPtr control = ReadField(fOnAirSourceControl);
  return control ? control->GetSource() : nullptr;
}

// Tells whether the item still holds back the next one: while playing until the start-next point,
// and during an automatic fade up to the same point. A manual fade ends it at once.
bool TPlayerControl::IsActive() {
  TReadScope read(*this);
  if (!fOnAirSourceControl) return false;
  if (fState == psPlaying) return !fOnAirSourceControl->IsAfterStartNext();
  if (fState != psFading || fWasManualFade || !fItem || !fItem->IsCueable()) return false;
  // An automatic fade before the start-next point: the next item is not due yet.
  const TTimeValue startNext = fItem->GetEffectiveCuePosition(ptStartNext);
  // A start-next position of 0 or less counts as none. With start-next at 170 the player is active
  // at position 165 and no longer at 170.
  return startNext > 0 && fOnAirSourceControl->GetPosition() < startNext;
}

bool TPlayerControl::IsAfterStartNext() {
  ISourceControlPtr control = ReadField(fOnAirSourceControl);
  return control && control->IsAfterStartNext();
}

bool TPlayerControl::IsAfterEOFWarning() {
  TReadScope read(*this);
  if (!fItem || !fItem->IsCueable()) return false;
  ISourceControlPtr control;
  // The on-air control goes first; PFL is considered when the player is neither playing nor fading
  // on air.
  if ((fState == psPlaying || fState == psFading) && fOnAirSourceControl)
    control = fOnAirSourceControl;
  else if (fPFL && fPFLSourceControl)
    control = fPFLSourceControl;
  if (!control) return false;
  // With the display end at 200 and a warning of 10 this becomes true beyond 190, not at 190
  // itself.
  return control->GetPosition() > fItem->GetEffectiveDisplayEnd() - fEOFWarning;
}

std::vector<double> TPlayerControl::GetLevels() {
  TReadScope read(*this);
  // While PFL is on its levels replace the on-air ones, even if the player is also on air.
  const ISourceControlPtr& control = fPFL ? fPFLSourceControl : fOnAirSourceControl;
  if (!control) return {};
  ILevelInfoPtr levels = control->GetLevelInfo();
  return levels ? levels->GetLevels() : std::vector<double>{};
}

// Builds the PFL control on first use and returns the same one until it is dropped. A failure is
// thrown to the caller, with a prefix that tells it from an on-air error.
ISourceControlPtr TPlayerControl::GetPFLSourceControl() {
  TUpdateScope update(*this);
  if (!fPFLSourceControl) {
    try {
      // Caught below, so the caller sees it with the same prefix as a failed build.
      if (!fItem) throw Exception("No item");
      IAudioSourcePtr source = fItem->BuildSource(apPFL);
      // With the playback output free, PFL may sound there.
      const bool onAirFree =
          fOptions.Contains(poPFLOutputPlayback) && PlayerControlIn(fState, {psLoaded, psEOF, psPaused, psStopped});
      fPFLSourceControl =
          CreateInstanceObject<TPFLSourceControl>(Instance(), source, onAirFree ? fOnAirSink : fPFLSink);
      if (MessageQueue()) MessageQueue()->BeginObserve(fPFLSourceControl);
      ApplySourceControlSettings();
      fChanged |= PLAYER_CHANGE_SOURCES;
    } catch (const std::exception& e) {
      // The control may already be stored and observed when a later step fails; dropping it makes
      // the next call build afresh.
      DropSourceControl(fPFLSourceControl);
      throw Exception(std::string("Error opening PFL source: ") + e.what());
    }
  }
  ISourceControlPtr result = fPFLSourceControl;
  update.End();
  return result;
}

// ---------------------------------------------------------------- owner

void TPlayerControl::ExecutePlayerCommand(TPlayerCommand iCommand) {
  TUpdateScope update(*this);
  if (fOwner) {
    // Resolved inside the update bracket, so the owner receives a command that fits the state the
    // toggle was judged by.
    const TPlayerCommand command = ResolvePlayerCommand(iCommand, fState, fPFL);
    if (command != pcNone) fOwner->PlayerCommand(*this, command);
  }
  update.End();
}

void TPlayerControl::Open(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                          const ISourceControlPtr& iSourceControl) {
  TUpdateScope update(*this);
  // The last argument is the one difference from OpenSync, which passes false.
  if (fOwner) fOwner->PlayerOpen(*this, iItem, iMetadata, iSourceControl, true);
  update.End();
}

void TPlayerControl::OpenSync(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                              const ISourceControlPtr& iSourceControl) {
  TUpdateScope update(*this);
  if (fOwner) fOwner->PlayerOpen(*this, iItem, iMetadata, iSourceControl, false);
  update.End();
}

void TPlayerControl::CanOpen(const IPlaylistItemPtr& iItem, bool& ioAccept) {
  TUpdateScope update(*this);
  // Without an owner ioAccept keeps the value that the caller gave it.
  if (fOwner) fOwner->PlayerCanOpen(*this, iItem, ioAccept);
  update.End();
}

// ---------------------------------------------------------------- guarded operations

bool TPlayerControl::DoStart() {
  // Starts from psLoaded or psPaused; a stopped player or one at the end must first go through
  // DoReset. PFL blocks the start unless poIndependentPFL is set. The result tells the caller
  // whether playback was started, as a refusal raises no error.
  TUpdateScope update(*this);
  bool started = false;
  if ((!fPFL || fOptions.Contains(poIndependentPFL)) && PlayerControlIn(fState, {psLoaded, psPaused}) &&
      fOnAirSourceControl) {
    fOnAirSourceControl->Play();
    SetState(psPlaying);
    PostPlayer(MSG_PLAYERCONTROL_START, {}, fItem);
    started = true;
  }
  update.End();
  return started;
}

bool TPlayerControl::DoPause() {
  TUpdateScope update(*this);
  bool paused = false;
  if (PlayerControlIn(fState, {psPlaying, psFading}) && fOnAirSourceControl) {
    // Read before the control is paused, so that the message reports the play up to this point.
    const TTimeValue duration = fOnAirSourceControl->GetPlaybackDuration();
    fOnAirSourceControl->Pause();
    // A pause is reported as the end of a play, which is why DoStop posts no second stop message
    // from psPaused.
    PostPlayer(MSG_PLAYERCONTROL_STOP, {duration}, fItem);
    SetState(psPaused);
    paused = true;
  }
  update.End();
  return paused;
}

void TPlayerControl::DoStop() {
  TUpdateScope update(*this);
  if (PlayerControlIn(fState, {psPlaying, psFading, psEOF, psPaused}) && fOnAirSourceControl) {
    const TTimeValue duration = fOnAirSourceControl->GetPlaybackDuration();
    fOnAirSourceControl->Stop();
    // From EOF or Paused the end of the play was reported already.
    if (fState == psPlaying || fState == psFading) PostPlayer(MSG_PLAYERCONTROL_STOP, {duration}, fItem);
    SetState(psStopped);
  }
  update.End();
}

// Stops the source control and makes the item ready to start again without building it anew. While
// playing or fading it does nothing, so a reset can't cut off what is on air.
void TPlayerControl::DoReset() {
  TUpdateScope update(*this);
  if (PlayerControlIn(fState, {psLoaded, psEOF, psPaused, psStopped}) && fOnAirSourceControl) {
    fOnAirSourceControl->Stop();
    SetState(psLoaded);
  }
  update.End();
}

void TPlayerControl::DoFadeOut() {
  TUpdateScope update(*this);
  if (fState == psPlaying && fOnAirSourceControl) {
    fOnAirSourceControl->FadeOut();
    // Makes IsActive false during this fade, so the item no longer holds back the next one.
    fWasManualFade = true;
    SetState(psFading);
  }
  update.End();
}

// Without an item or after an error there is nothing to listen to, so the call is ignored in
// psEmpty and psError, as it is when the value does not change.
void TPlayerControl::DoSetPFL(bool iValue) {
  TUpdateScope update(*this);
  if (iValue != fPFL && fState != psEmpty && fState != psError) {
    if (iValue) {
      // May throw when the source can't be built; that happens before fPFL or the playback state
      // is touched.
      ISourceControlPtr pfl = GetPFLSourceControl();
      const bool free = PlayerControlIn(fState, {psLoaded, psPaused, psStopped});
      // Without poIndependentPFL a player that is playing, fading or at its end refuses PFL, and
      // fPFL stays false.
      if (fOptions.Contains(poIndependentPFL) || free) {
        // The reset goes through the owner and may change fState, so the choice below reads the
        // state again instead of using free.
        ExecutePlayerCommand(pcReset);
        // On air: hear the end of the item; else from its start.
        if (fOptions.Contains(poIndependentPFLEndMon) && !PlayerControlIn(fState, {psLoaded, psPaused, psStopped}))
          pfl->EndMon(-1);
        else
          pfl->Play();
        fPFL = true;
        PostPlayer(MSG_PLAYERCONTROL_PFLON);
      }
    } else {
      if (fPFLSourceControl) {
        fPFLSourceControl->Stop();
        // The source is needed for leaving cue mode, so the control must not be dropped before
        // this.
        IAudioSourcePtr source = fPFLSourceControl->GetSource();
        if (source->GetCapabilities().Contains(ascCueMode)) source->CueModeOff();
        // The next PFL chooses its output again.
        if (fOptions.Contains(poPFLOutputPlayback)) DropSourceControl(fPFLSourceControl);
      }
      fPFL = false;
      PostPlayer(MSG_PLAYERCONTROL_PFLOFF);
    }
    fChanged |= PLAYER_CHANGE_STATE | PLAYER_CHANGE_SOURCES;
  }
  update.End();
}

// Records the reason before the state changes, so it is in place when the transition is posted.
// The item stays set, and DoOpen accepts another item from psError without a close in between.
void TPlayerControl::OpenFailed(const std::string& iMessage) {
  fErrorMessage = iMessage;
  SetState(psError);
  SaveDebugBugReport(Instance(), false);
}

void TPlayerControl::DoOpen(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata, bool iAsync,
                            const ISourceControlPtr& iPrebufferSourceControl) {
  TUpdateScope update(*this);
  // In other states, or with PFL on, the call does nothing and reports no error; a loaded player
  // must be closed first.
  if (!fPFL && (fState == psEmpty || fState == psError)) {
    try {
      // Set before the checks, so an open that fails still shows which item it was for until the
      // player is closed.
      fItem = iItem;
      fMetadata = iMetadata;
      if (!iItem) throw Exception("No item");
      // A single part that is too old fails the whole open, and its summary in the message tells
      // which one it was.
      iItem->Traverse(
          [](const IPlaylistItemPtr& iPart) {
            try {
              iPart->CheckMaxAge();
            } catch (const EMaxAge& e) {
              throw Exception(iPart->GetSummary() + ": " + e.what());
            }
          },
          true);
      bool done = false;
      if (iPrebufferSourceControl) {
        // A prebuffered control that cannot be taken over is built again.
        try {
          IAudioSourcePtr source = iPrebufferSourceControl->GetSource();
          // One that the engine started after the item before it sounds on
          // this player's node already: moved or rewound it would break off.
          auto following = std::dynamic_pointer_cast<IFollowingAudioSource>(source);
          if (!following || !following->HasStartedAfter()) {
            source->Attach(fOnAirSink);
            iPrebufferSourceControl->Stop();
          }
          DoInheritSourceControl(iPrebufferSourceControl);
          done = true;
        } catch (const std::exception&) {
        }
      }
      if (!done) {
        // An asynchronous open returns in psLoading and its outcome arrives by message; the other
        // way ends in psLoaded or psError before the call returns.
        if (iAsync)
          DoOpenAsync();
        else
          DoInheritSourceControl(
              CreateInstanceObject<TOnAirSourceControl>(Instance(), iItem->BuildSource(apOnAir), fOnAirSink));
      }
    } catch (const std::exception& e) {
      OpenFailed(e.what());
    }
  }
  update.End();
}

// The common end of the open paths: a prebuffered control, one built on the spot and one from the
// build thread are all taken over here.
void TPlayerControl::DoInheritSourceControl(const ISourceControlPtr& iSourceControl) {
  TUpdateScope update(*this);
  // The control's own item replaces the one handed to DoOpen, so the player and its source agree
  // on what is loaded.
  fItem = iSourceControl->GetItem();
  fOnAirSourceControl = iSourceControl;
  // Done before psLoaded is set, so that volume, fades and options are in place once the player
  // counts as ready.
  ApplySourceControlSettings();
  if (MessageQueue()) MessageQueue()->BeginObserve(fOnAirSourceControl);
  ObserveItem(fItem);
  SetState(psLoaded);
  fChanged |= PLAYER_CHANGE_SOURCES;
  update.End();
}

void TPlayerControl::DoOpenAsync() {
  SetState(psLoading);
  // A new number makes replies to earlier builds outdated, which also covers a reload while the
  // player stays open.
  const uint64_t serial = ++fBuildSerial;
  IInstanceData& instance = Instance();
  const TMessageHandle reply = GetMessageHandle();
  // The thread gets its own references to item and sink, so a close during the build does not take
  // them away. The instance is captured by reference and must outlive the thread.
  IPlaylistItemPtr item = fItem;
  IAudioSinkPtr sink = fOnAirSink;
  // The thread touches nothing of the player: it may be gone by the time
  // the build is done, and the dispatcher then drops the reply.
  TAsyncThread::Run(
      [&instance, reply, item, sink, serial] {
        TPlayerControlBuild build;
        build.Serial = serial;
        try {
          build.SourceControl = CreateInstanceObject<TOnAirSourceControl>(instance, item->BuildSource(apOnAir), sink);
        } catch (const std::exception& e) {
          build.Error = e.what();
        } catch (...) {
          // A reply is wanted for other kinds of exception too, because it is what moves the
          // player out of psLoading.
          build.Error = "Unknown error";
        }
        try {
          instance.GetMessageDispatcher().PostMessage(
              reply, TMessageRec::Create(0, MSG_PLAYERCONTROL_BUILDREADY, WrapData(std::move(build))));
        } catch (...) {
          ReportDroppedException(&instance, "PlayerControl BuildThread");
        }
      },
      "PlayerControl BuildThread " + item->GetSummary());
}

// The serial sorts out overlapping opens: if an open gets 1, the close raises it to 2 and the next
// open to 3, then the late reply with 1 is dropped although the player is loading again, and the
// one with 3 is taken.
void TPlayerControl::TakeBuild(const TMessageRec& iMessage) {
  auto build = std::dynamic_pointer_cast<TDataWrapper<TPlayerControlBuild>>(iMessage.ExtData);
  // Only the reply to the open in progress counts; a player closed or opened
  // again meanwhile ignores it.
  if (!build || fState != psLoading || build->Data().Serial != fBuildSerial) return;
  if (!build->Data().SourceControl) {
    OpenFailed(build->Data().Error);
    return;
  }
  try {
    DoInheritSourceControl(build->Data().SourceControl);
  } catch (const std::exception& e) {
    OpenFailed(e.what());
  }
}

// Keeps the observed item apart from fItem, because DoOpen replaces fItem before observation moves
// on. The end of an observation thus goes to the item it was begun for, and repeating the same
// item does not observe it twice.
void TPlayerControl::ObserveItem(const IPlaylistItemPtr& iItem) {
  if (fObservedItem == iItem) return;
  if (MessageQueue()) {
    if (fObservedItem) MessageQueue()->EndObserve(fObservedItem);
    if (iItem) MessageQueue()->BeginObserve(iItem);
  }
  fObservedItem = iItem;
}

void TPlayerControl::ReleaseItem() {
  TUpdateScope update(*this);
  ObserveItem(nullptr);
  fItem.reset();
  fMetadata.reset();
  update.End();
}

// Takes the member by reference and leaves it null after ending the observation, so another call
// for the same member does nothing.
void TPlayerControl::DropSourceControl(ISourceControlPtr& ioControl) {
  if (!ioControl) return;
  if (MessageQueue()) MessageQueue()->EndObserve(ioControl);
  ioControl.reset();
}

void TPlayerControl::DoClose() {
  TUpdateScope update(*this);
  ++fBuildSerial;  // a build under way is not wanted any more
  // Must come before the PFL control is dropped, which it stops, and before psEmpty is set, in
  // which it would do nothing.
  DoSetPFL(false);
  DropSourceControl(fOnAirSourceControl);
  DropSourceControl(fPFLSourceControl);
  ReleaseItem();
  SetState(psEmpty);
  // With poResetLoop looping lasts for one item: closing turns it off, and the next item starts
  // without it.
  if (fOptions.Contains(poResetLoop) && fOptions.Contains(poLoopAudio)) {
    fOptions.Exclude(poLoopAudio);
    fChanged |= PLAYER_CHANGE_SETTINGS;
  }
  fChanged |= PLAYER_CHANGE_SOURCES;
  update.End();
}

// ---------------------------------------------------------------- messages

bool TPlayerControl::IsOnAir(TObjectID iSender) const {
  return fOnAirSourceControl && iSender == fOnAirSourceControl->GetObjectID();
}

// Source control messages are matched by sender, so a late one from a control already replaced
// does not move the state of the present one.
void TPlayerControl::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  if (IsDeleting()) return;
  const bool onAir = IsOnAir(iMessage.Sender);
  const bool fromPFL = fPFLSourceControl && iMessage.Sender == fPFLSourceControl->GetObjectID();
  const bool playing = fState == psPlaying || fState == psFading;
  switch (iMessage.MessageType) {
    case MSG_PLAYERCONTROL_BUILDREADY:
      TakeBuild(iMessage);
      break;
    case MSG_SOURCECONTROL_EOF:
      if (onAir && playing) {
        // The source control's own value is passed on as the duration, in the place where DoPause
        // and DoStop put theirs. Reported here, the end of the play is not reported again by a
        // stop from psEOF.
        PostPlayer(MSG_PLAYERCONTROL_STOP, {iMessage.DataAt(0).AsDouble()}, fItem);
        SetState(psEOF);
      } else if (fromPFL && fOptions.Contains(poAutoStopPFL)) {
        DoSetPFL(false);
      }
      break;
    case MSG_SOURCECONTROL_STARTNEXT:
      // The state stays the same but the result of IsActive changes, so the change bits have to
      // tell the observers.
      if (onAir && playing) fChanged |= CHANGE_ALL;
      break;
    case MSG_SOURCECONTROL_FADE:
      // A manual fade has already set psFading, so a fade message that follows it fails this test
      // and fWasManualFade stays true.
      if (onAir && fState == psPlaying) {
        fWasManualFade = false;
        SetState(psFading);
      }
      break;
    case MSG_SOURCECONTROL_EOFWARNING:
      if (onAir) PostPlayer(MSG_PLAYERCONTROL_EOFWARNING);
      break;
    case MSG_SOURCECONTROL_CONTENTCHANGE:
      // An item that is playing or paused keeps its present source; just a loaded one is built
      // again.
      if (fState == psLoaded) {
        SetPFL(false);
        DropSourceControl(fOnAirSourceControl);
        DropSourceControl(fPFLSourceControl);
        fChanged |= PLAYER_CHANGE_SOURCES;
        // Called directly, because DoOpen would refuse a player in psLoaded. It builds from fItem,
        // which was kept when the controls were dropped.
        DoOpenAsync();
        NotifyObserversData(MSG_PLAYERCONTROL_RELOADING, nullptr);
      }
      break;
    case MSG_PLAYLISTITEM_CHANGE:
      if (fItem && iMessage.Sender == fItem->GetObjectID()) NotifyObserversData(MSG_PLAYERCONTROL_ITEMCHANGE, nullptr);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- text commands

namespace {

// The forms of "VOLUME ..." in the order they are tried: the first group
// says which matched, the rest are its numbers.
enum TPlayerVolumeForm { pvPercent, pvPlus, pvMinus, pvDecibel, pvFader, pvRange, pvCurve };

TCommandShape PlayerVolumeShape() {
  return TCommandShape::Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        // Being static, the patterns are compiled once and not for each command.
        static const std::regex percent(R"(^(\d+)%$)"), plus(R"(^\+(\d+)%$)"), minus(R"(^\-(\d+)%$)"),
            decibel(R"(^((\-)?\d+(\.\d+)?)$)"), fader(R"(^(\d+)/(\d+)$)"),
            range(R"(^(\d+)/(\d+)(/(%|dB)(/(\-?\d+)/(\-?\d+))?)?)"), curve(R"(^CURVE\s+(\S+)\s+(.*)$)");
        const std::pair<const std::regex*, TPlayerVolumeForm> forms[] = {
            {&percent, pvPercent}, {&plus, pvPlus},   {&minus, pvMinus}, {&decibel, pvDecibel},
            {&fader, pvFader},     {&range, pvRange}, {&curve, pvCurve},
        };
        // The order matters where forms overlap: "3/4" would also fit the range form but is taken
        // as a fader position, while "3/4/dB" fails the fader form and goes on to the range.
        for (const auto& [pattern, form] : forms) {
          std::smatch match;
          // The range form takes any text after its numbers.
          const bool matched = form == pvRange ? std::regex_search(iArguments, match, *pattern)
                                               : std::regex_match(iArguments, match, *pattern);
          if (!matched) continue;
          oGroups = {std::to_string(form)};
          // Groups that took no part are stored as empty text, so the positions stay fixed.
          // "3/4/dB/-40/0" gives the form number 5, then 3, 4, /dB/-40/0, dB, /-40/0, -40 and 0.
          for (size_t i = 1; i < match.size(); ++i) oGroups.push_back(match[i].matched ? match[i].str() : "");
          return true;
        }
        return false;
      },
      "<n>% | +<n>% | -<n>% | <dB> | <a>/<b>[/%|dB[/<low>/<high>]] | CURVE <curve> <value>");
}

// "OPTION <key> ON|OFF|ON/OFF": a player option's key, without regard to letter case.
TCommandShape PlayerOptionShape() {
  return TCommandShape::Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        static const std::regex pattern(R"(^(.*)\s+(ON|OFF|ON/OFF)$)");
        std::smatch match;
        if (!std::regex_match(iArguments, match, pattern)) return false;
        // A key that fits no option makes the whole text a mismatch, so OptionCommand receives
        // valid option numbers.
        for (int o = 0; o < TEnum<TPlayerControlOption>::Count(); ++o)
          if (SameTextASCII(TEnum<TPlayerControlOption>::ToKey(static_cast<TPlayerControlOption>(o)), match[1].str())) {
            oGroups = {std::to_string(o), match[2].str()};
            return true;
          }
        return false;
      },
      "<option> ON|OFF|ON/OFF");
}

}  // namespace

TCommandSet TPlayerControl::CommandSet(const std::string& iCommandID) {
  TCommandSetBuilder<TPlayerControl> set(iCommandID);
  const std::string prefix = iCommandID + " ";
  // Relies on the commands from pcStart to pcClose being numbered without gaps; a command added
  // between them gets a text verb as well.
  for (int c = pcStart; c <= pcClose; ++c) {
    const auto command = static_cast<TPlayerCommand>(c);
    auto& verb = set.Verb(prefix + PlayerCommandToString(command),
                          [command](TPlayerControl& iPlayer, const TCommandCall&) {
                            // The command is passed on unresolved, so a toggle is judged by the
                            // state at the time it runs, not when the set is built.
                            iPlayer.ExecutePlayerCommand(command);
                          });
    verb.WithHelp("The player command, a toggle resolved by the player's state");
    if (command == pcPausePauseStop) verb.Unlisted();
  }
  set.Verb(prefix + "VOLUME", PlayerVolumeShape(),
           [](TPlayerControl& iPlayer, const TCommandCall& iCall) { iPlayer.VolumeCommand(iCall.Groups); })
      .WithHelp("Sets the player's volume", "50%");
  std::vector<std::string> forms;
  // Lists three forms for each option, made from the same keys that PlayerOptionShape compares
  // with.
  for (int o = 0; o < TEnum<TPlayerControlOption>::Count(); ++o)
    for (const char* state : {" ON", " OFF", " ON/OFF"})
      forms.push_back(prefix + "OPTION " + TEnum<TPlayerControlOption>::ToKey(static_cast<TPlayerControlOption>(o)) +
                      state);
  set.Verb(prefix + "OPTION", PlayerOptionShape(),
           [](TPlayerControl& iPlayer, const TCommandCall& iCall) {
             iPlayer.OptionCommand(static_cast<TPlayerControlOption>(std::stoi(iCall.Group(0))), iCall.Group(1));
           })
      .Unlisted()
      .WithForms(std::move(forms))
      .WithHelp("Switches a player option that may change while playing on, off, or over", "LoopAudio ON");
  return set.Build();
}

// Group 0 holds the form number that PlayerVolumeShape wrote, and the following groups its
// numbers. Percentages are linear factors and are converted to decibels, since fVolume is kept in
// decibels.
void TPlayerControl::VolumeCommand(const std::vector<std::string>& iGroups) {
  auto number = [&](size_t i) { return std::stod(iGroups.at(i)); };
  TUpdateScope update(*this);
  try {
    switch (static_cast<TPlayerVolumeForm>(std::stoi(iGroups.at(0)))) {
      case pvPercent: SetVolume(static_cast<float>(LinearToDB(number(1) / 100))); break;
      // The step is added to the linear factor and not to the decibels: a factor of 0.5 and +10%
      // give 0.6.
      case pvPlus: SetVolume(static_cast<float>(LinearToDB(DBToLinear(fVolume) + number(1) / 100))); break;
      case pvMinus:
        // Held at 0, because a factor of 0.05 less 10% would be negative and has no level in
        // decibels.
        SetVolume(static_cast<float>(LinearToDB(std::max(DBToLinear(fVolume) - number(1) / 100, 0.0))));
        break;
      case pvDecibel: SetVolume(StrToSingleDot(iGroups.at(1))); break;
      case pvFader:
        // A zero divisor leaves the volume as it was; otherwise "3/4" hands the position 0.75 to
        // ScaleToDB.
        if (number(2) != 0) SetVolume(static_cast<float>(ScaleToDB(0, number(1) / number(2))));
        break;
      case pvRange:
        if (number(2) != 0) {
          // Groups: 1 and 2 the fraction, 4 the unit, 6 and 7 the bounds.
          const double position = number(1) / number(2);
          // The pattern takes both bounds or neither, so testing the first one is enough.
          const bool bounds = !iGroups.at(6).empty();
          if (iGroups.at(4) == "dB") {
            // Without bounds "3/4/dB" gives 0.75 * 60 - 60 = -15 dB.
            const double low = bounds ? number(6) : -60, high = bounds ? number(7) : 0;
            SetVolume(static_cast<float>(position * (high - low) + low));
          } else {
            // Also used when no unit was matched. "3/4/%/50/100" gives 0.75 * 50 + 50 = 87.5, thus
            // the factor 0.875.
            const double low = bounds ? number(6) : 0, high = bounds ? number(7) : 100;
            SetVolume(static_cast<float>(LinearToDB((position * (high - low) + low) / 100)));
          }
        }
        break;
      case pvCurve: {
        double level = 0;
        // When the curve or its value gives no level, the volume stays unchanged.
        if (VolumeCurveToDB(iGroups.at(1), iGroups.at(2), level)) SetVolume(static_cast<float>(level));
        break;
      }
    }
  } catch (const std::out_of_range&) {
    // A number beyond any volume: the command means nothing.
  }
  update.End();
}

// Options outside fRuntimeOptions are ignored without an error, although their text is accepted as
// a command.
void TPlayerControl::OptionCommand(TPlayerControlOption iOption, const std::string& iHow) {
  TUpdateScope update(*this);
  // Only the options that may change while the player runs.
  if (fRuntimeOptions.Contains(iOption)) {
    TPlayerControlOptions options = fOptions;
    // ON/OFF switches over: an option that is off is included here, and one that is on falls to
    // the other branch, as OFF does.
    if (iHow == "ON" || (iHow == "ON/OFF" && !options.Contains(iOption)))
      options.Include(iOption);
    else
      options.Exclude(iOption);
    // The changed copy goes through the setter as a whole instead of being written to fOptions
    // directly.
    SetOptions(options);
  }
  update.End();
}

}  // namespace skarvel
