/*
 * Plays one cart of a cartwall page through up to three source controls, of which the cartwall's
 * on-air mode picks the one in use. StartLoad collects the sinks and has a thread build the
 * controls; the reply comes back as a message, and TakeLoad puts them in place or records the
 * error. Play, Pause and FadeOut act on the picked control, set the state and tell observers,
 * while messages from the controls can change the state as well. Start commands that arrive during
 * a load wait in fLoadWaiters until LoadEnded runs them.
 */
#include "modules/Cartwall/CartPlayerControl.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"

namespace skarvel {

namespace {

constexpr uint32_t kCartPlayerChangeState = 1;
constexpr uint32_t kCartPlayerChangeItem = 2;

// What the load thread hands back: the three controls, or why there are none.
struct TCartPlayerLoad {
  // Copy of fLoadSerial from the start of this load; TakeLoad drops a result whose number is no
  // longer the current one.
  uint64_t Serial = 0;
  TSourceControlArray SourceControls;
  std::string Error;
};

// Whether the command starts a cart it finds in the state (a loading cart
// counts as stopped: the command waits for the load).
bool CartCommandStarts(TCartwallItemCommand iCommand, TPlayerState iState) {
  // A failed cart is neither playing nor fading, so a start command counts as a start there too,
  // and ExecuteItemCommand can report that it did not happen.
  const bool playing = iState == psPlaying, fading = iState == psFading, paused = iState == psPaused;
  switch (iCommand) {
    case cicStart:
      return true;
    case cicClick:
    case cicStartPause:
    case cicStartStop:
    case cicStartFadeOut:
      return !playing && !fading;
    case cicStartPauseStop:
      return !playing && !fading && !paused;
    default:
      return false;
  }
}

double CartPlayerNumber(const std::string& iText) {
  std::string text = iText;
  std::replace(text.begin(), text.end(), ',', '.');
  return std::stod(text);
}

}  // namespace

// ---------------------------------------------------------------- volume grammar

bool CartVolumeCommand(const std::string& iCommand, float iCurrent, float& oVolume) {
  // The branches below try the patterns in a fixed order, and it matters for "VOLUME 3/4":
  // fraction and scaled both match it, but fraction goes through ScaleToDB while scaled would take
  // it as 75 percent of linear level.
  static const std::regex percent(R"(^VOLUME\s+(\d+)%$)");
  static const std::regex plusPercent(R"(^VOLUME\s+\+(\d+)%$)");
  static const std::regex minusPercent(R"(^VOLUME\s+\-(\d+)%$)");
  static const std::regex level(R"(^VOLUME\s+((\-)?\d+([.,]\d+)?)$)");
  static const std::regex fraction(R"(^VOLUME\s+(\d+)/(\d+)$)");
  static const std::regex curve(R"(^VOLUME CURVE\s+(\S+)\s+(.*)$)");
  static const std::regex scaled(R"(^VOLUME\s+(\d+)/(\d+)(/(%|[dD][bB])(/(\-?\d+)/(\-?\d+))?)?)");
  std::smatch m;
  try {
    if (std::regex_match(iCommand, m, percent)) {
      oVolume = static_cast<float>(LinearToDB(std::stod(m[1].str()) / 100));
    } else if (std::regex_match(iCommand, m, plusPercent)) {
      // Percentages add to the linear level, not to the dB value and not in proportion: a linear
      // 0.5 with "+10%" becomes 0.6, not 0.55.
      oVolume = static_cast<float>(LinearToDB(DBToLinear(iCurrent) + std::stod(m[1].str()) / 100));
    } else if (std::regex_match(iCommand, m, minusPercent)) {
      // The floor of 0 matters when more is taken off than there is: a linear 0.5 less 80% would
      // be -0.3, which has no level in dB.
      oVolume = static_cast<float>(LinearToDB(std::max(0.0, DBToLinear(iCurrent) - std::stod(m[1].str()) / 100)));
    } else if (std::regex_match(iCommand, m, level)) {
      oVolume = static_cast<float>(CartPlayerNumber(m[1].str()));
    } else if (std::regex_match(iCommand, m, fraction)) {
      const double b = std::stod(m[2].str());
      if (b == 0) return false;
      oVolume = static_cast<float>(ScaleToDB(0, std::stod(m[1].str()) / b));
    } else if (std::regex_match(iCommand, m, curve)) {
      double value = 0;
      if (!VolumeCurveToDB(m[1].str(), m[2].str(), value)) return false;
      oVolume = static_cast<float>(value);
    } else if (std::regex_search(iCommand, m, scaled)) {
      const double b = std::stod(m[2].str());
      if (b == 0) return false;
      const double s = std::stod(m[1].str()) / b;
      const bool dB = m[4].matched && m[4].str() != "%";
      // The fraction is spread over a range, by default -60 to 0 dB or 0 to 100 percent. "VOLUME
      // 1/2/dB" gives 0.5 * 60 - 60 = -30 dB; "VOLUME 1/4/%/20/60" gives 0.25 * 40 + 20 = 30
      // percent, which is then converted to dB.
      double min = dB ? -60 : 0, max = dB ? 0 : 100;
      if (m[5].matched) {
        min = std::stod(m[6].str());
        max = std::stod(m[7].str());
      }
      const double value = s * (max - min) + min;
      oVolume = static_cast<float>(dB ? value : LinearToDB(value / 100));
    } else {
      return false;
    }
  } catch (const std::exception&) {
    return false;  // a number too large to read
  }
  return true;
}

// ---------------------------------------------------------------- creation

TCartPlayerControl::TCartPlayerControl(IInstanceData& iInstance, std::weak_ptr<ICartwallPageControl> iPageControl,
                                       IMutexPtr iMutex, IAudioCartwallItemPtr iItem)
    : TUpdateObject(iInstance), fPageControl(std::move(iPageControl)), fItem(std::move(iItem)) {
  if (iMutex) SetSharedLock(std::move(iMutex));
}

TCartPlayerControl::~TCartPlayerControl() = default;

// Null once the page is gone, since the player holds it weakly. StartLoad makes that a load error,
// and CurrentSourceControl falls back to the on-air control.
ICartwallControlPtr TCartPlayerControl::GetCartwallControl() {
  ICartwallPageControlPtr page = fPageControl.lock();
  return page ? page->GetCartwallControl() : nullptr;
}

// Keeps what it observes in members, so that BeforeDestruction ends observation of the same
// objects even if the cart's item has been replaced by then.
void TCartPlayerControl::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  fObservedPlaylistItem = fItem->GetPlaylistItem();
  ICartwallControlPtr control = GetCartwallControl();
  fObservedControl = control;
  fControlID = control ? control->GetObjectID() : 0;
  if (MessageQueue()) {
    MessageQueue()->BeginObserve(fItem);
    if (fObservedPlaylistItem) MessageQueue()->BeginObserve(fObservedPlaylistItem);
    if (control) MessageQueue()->BeginObserve(control);
  }
  TUpdateScope update(*this);
  StartLoad();
  update.End();
}

// The waiters hear of a failure first, so that no caller waits for a load whose reply will not be
// taken. Each step that may throw has a try of its own: one failure must not keep the rest of the
// teardown from running.
void TCartPlayerControl::BeforeDestruction() {
  SetDeleting();
  try {
    LoadEnded(CartName() + " was closed before it was loaded");
  } catch (...) {
    ReportDroppedException(&Instance(), "TCartPlayerControl.Destroy");
  }
  if (MessageQueue()) {
    MessageQueue()->EndObserve(fItem);
    if (fObservedPlaylistItem) MessageQueue()->EndObserve(fObservedPlaylistItem);
    if (ICartwallControlPtr control = fObservedControl.lock()) MessageQueue()->EndObserve(control);
  }
  try {
    DropSourceControls();
  } catch (...) {
    ReportDroppedException(&Instance(), "TCartPlayerControl.Destroy");
  }
  TUpdateObject::BeforeDestruction();
}

// ---------------------------------------------------------------- loading

void TCartPlayerControl::StartLoad() {
  // Runs for the first load and again when a source's content changes. The controls of an earlier
  // load stay in place until TakeLoad replaces them.
  SetState(psLoading);
  fLoading = true;
  const uint64_t serial = ++fLoadSerial;
  IInstanceData& instance = Instance();
  const TMessageHandle reply = GetMessageHandle();
  IPlaylistItemPtr item = fItem->GetPlaylistItem();
  ICartwallControlPtr control = GetCartwallControl();
  std::array<IAudioSinkPtr, 3> sinks;
  std::string error;
  // A failure here is not thrown but carried in the string: the thread then builds nothing and
  // posts the error, so that TakeLoad handles it like a failed build and tells the waiters.
  try {
    if (!item) throw Exception("The cart has no item");
    if (!control) throw Exception("The cart is on no cartwall");
    const int index = fItem->GetIndex();
    sinks[cstOnAir] = control->GetAudioSink(index, cstOnAir);
    sinks[cstPFL] = control->GetAudioSink(index, cstPFL);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The voice-tracking output exists only with a voice-tracking cartwall;
  // without it the cart still plays on air and in PFL.
  try {
    if (error.empty()) sinks[cstVT] = control->GetAudioSink(fItem->GetIndex(), cstVT);
  } catch (const std::exception&) {
  }
  // The thread touches nothing of the player: the player may be gone when
  // the build is done, and the dispatcher then drops the reply.
  TAsyncThread::Run(
      [&instance, reply, item, sinks, serial, error] {
        TCartPlayerLoad load;
        load.Serial = serial;
        load.Error = error;
        if (load.Error.empty()) {
          try {
            // Both tables are indexed by the source type, as are sinks and SourceControls, so
            // their order must follow cstOnAir, cstPFL, cstVT.
            static constexpr TAudioPurpose kPurpose[] = {apOnAir, apPFL, apVT};
            static constexpr TSourceControlKind kKind[] = {sckOnAir, sckPFL, sckCartwallVT};
            for (int type = cstOnAir; type <= cstVT; ++type) {
              if (!sinks[type]) continue;
              ISourceControlPtr control =
                  CreateSourceControl(instance, kKind[type], item->BuildSource(kPurpose[type]), sinks[type]);
              if (type != cstVT) {
                TSourceControlOptions options = control->GetOptions();
                options.Include(scoAutoFadeOut);
                options.Include(scoAutoCueOut);
                options.Include(scoAutoRewind);
                control->SetOptions(options);
              }
              load.SourceControls[type] = control;
            }
          } catch (const std::exception& e) {
            // All or nothing: if the third build fails, the two finished ones are thrown away too,
            // so a load holds either its controls or an error.
            load.SourceControls = {};
            load.Error = e.what();
          }
        }
        try {
          instance.GetMessageDispatcher().PostMessage(
              reply, TMessageRec::Create(0, MSG_PLAYERCONTROL_BUILDREADY, WrapData(std::move(load))));
        } catch (...) {
          ReportDroppedException(&instance, "CartPlayerControl LoadThread");
        }
      },
      "CartPlayerControl LoadThread " + (item ? item->GetSummary() : std::string()));
}

// Takes the result of a load into the player. Flag, controls and state are settled first and
// LoadEnded comes last, because a waiter may start the cart straight away.
void TCartPlayerControl::TakeLoad(const TMessageRec& iMessage) {
  auto load = std::dynamic_pointer_cast<TDataWrapper<TCartPlayerLoad>>(iMessage.ExtData);
  // Only the load in progress counts.
  if (!load || !fLoading || load->Data().Serial != fLoadSerial) return;
  // Cleared before the waiters run: a waiting command calls ExecuteItemCommand again, and with the
  // flag still set it would go back into the queue instead of being carried out.
  fLoading = false;
  if (!load->Data().Error.empty()) {
    DropSourceControls();
    fErrorMessage = load->Data().Error;
    if (auto log = Instance().GetSystemLog())
      log->Log(lcError, "Error loading cart player " + std::to_string(fItem->GetIndex()) + ": " + fErrorMessage);
    SetState(psError);
    SaveDebugBugReport(Instance(), false);
    LoadEnded(CartName() + " could not be loaded: " + fErrorMessage);
    return;
  }
  DropSourceControls();
  fSourceControls = load->Data().SourceControls;
  ICartwallControlPtr control = GetCartwallControl();
  const TTimeValue warning = control ? control->GetEOFWarning() : 0;
  for (const auto& sourceControl : fSourceControls) {
    if (!sourceControl) continue;
    sourceControl->SetEOFWarning(warning);
    // A volume set during the load, or before a reload, is kept in fVolume and reaches the new
    // controls here.
    sourceControl->SetVolume(fVolume);
    if (MessageQueue()) MessageQueue()->BeginObserve(sourceControl);
  }
  fErrorMessage.clear();
  SetState(psStopped);
  ApplyLogging();
  NotifyObserversData(MSG_LEVELINFO_CHANGE, nullptr);
  // The sinks given to the thread belonged to the index the cart had when the load began;
  // attaching again uses the index it has now.
  AttachSinks();
  LoadEnded(std::string());
}

// Swaps the list out first, so each waiter is called once and one that queues something new lands
// in the fresh list, not in the one being walked. An empty string means success.
void TCartPlayerControl::LoadEnded(const std::string& iFailure) {
  std::vector<TCartCommandDone> waiters;
  waiters.swap(fLoadWaiters);
  for (const TCartCommandDone& waiter : waiters) waiter(iFailure);
}

std::string TCartPlayerControl::CartName() { return "cart " + std::to_string(fItem->GetIndex()); }

void TCartPlayerControl::WhenLoaded(TCartCommandDone iDone) {
  if (!iDone) return;
  TUpdateScope update(*this);
  if (fLoading)
    fLoadWaiters.push_back(std::move(iDone));
  else
    iDone(fState == psError ? CartName() + " could not be loaded: " + fErrorMessage : std::string());
  update.End();
}

// Observation ends before Stop, so that what the stop sends is no longer this player's to handle.
// Entries become null in place, which is why code that walks the array tests each one.
void TCartPlayerControl::DropSourceControls() {
  for (auto& sourceControl : fSourceControls) {
    if (!sourceControl) continue;
    if (MessageQueue()) MessageQueue()->EndObserve(sourceControl);
    sourceControl->Stop();
    sourceControl = nullptr;
  }
}

// Brings the on-air control in line with the cartwall's coLogging option; PFL and voice tracking
// are left alone. Without a cartwall, logging is switched off.
void TCartPlayerControl::ApplyLogging() {
  if (!fSourceControls[cstOnAir]) return;
  ICartwallControlPtr control = GetCartwallControl();
  TSourceControlOptions options = fSourceControls[cstOnAir]->GetOptions();
  if (control && control->GetOptions().Contains(coLogging))
    options.Include(scoLogging);
  else
    options.Exclude(scoLogging);
  fSourceControls[cstOnAir]->SetOptions(options);
}

void TCartPlayerControl::AttachSinks() {
  ICartwallControlPtr control = GetCartwallControl();
  if (!control || !fSourceControls[cstOnAir]) return;
  const int index = fItem->GetIndex();
  for (TCartwallSourceType type : {cstOnAir, cstPFL, cstVT})
    if (fSourceControls[type]) fSourceControls[type]->GetSource()->Attach(control->GetAudioSink(index, type));
}

// ---------------------------------------------------------------- state

void TCartPlayerControl::SetState(TPlayerState iValue) {
  if (iValue == fState) return;
  fState = iValue;
  fChanged |= kCartPlayerChangeState;
}

// Takes no lock itself; GetCurrentSourceControl adds the read scope. Off air yields the on-air
// control, so it is Play that refuses an off-air start. The result may be null, before a load or
// for voice tracking without a sink.
ISourceControlPtr TCartPlayerControl::CurrentSourceControl() {
  ICartwallControlPtr control = GetCartwallControl();
  switch (control ? control->GetOnAirMode() : oamOnAir) {
    case oamPFL:
      return fSourceControls[cstPFL];
    case oamVT:
      return fSourceControls[cstVT];
    default:
      return fSourceControls[cstOnAir];
  }
}

ISourceControlPtr TCartPlayerControl::GetCurrentSourceControl() {
  TReadScope read(*this);
  return CurrentSourceControl();
}

// Goes to all the controls, not just the current one, so the volume stays the same when the on-air
// mode moves to another of them.
void TCartPlayerControl::SetVolume(float iValue) {
  TUpdateScope update(*this);
  if (iValue != fVolume) {
    fVolume = iValue;
    for (const auto& sourceControl : fSourceControls)
      if (sourceControl) sourceControl->SetVolume(iValue);
    fChanged |= kCartPlayerChangeState;
  }
  update.End();
}

std::vector<double> TCartPlayerControl::GetLevels() {
  ISourceControlPtr sourceControl = GetCurrentSourceControl();
  if (!sourceControl) return {};
  ILevelInfoPtr levels = sourceControl->GetLevelInfo();
  return levels ? levels->GetLevels() : std::vector<double>();
}

void TCartPlayerControl::PostTriggers(TCartwallTriggerCondition iCondition) {
  NotifyObserversData(MSG_CARTPLAYERCONTROL_TRIGGERS, MakeVariantArray({static_cast<int32_t>(iCondition)}), fItem);
}

// ---------------------------------------------------------------- operations

void TCartPlayerControl::Play() {
  TUpdateScope update(*this);
  ICartwallControlPtr control = GetCartwallControl();
  bool allowed = true;
  // In off-air mode a cart starts only if coAutoOnAir is set, and then the whole cartwall is
  // switched on air first. Otherwise current stays null and nothing changes.
  if (control && control->GetOnAirMode() == oamOffAir) {
    allowed = control->GetOptions().Contains(coAutoOnAir);
    if (allowed) control->SetOnAirMode(oamOnAir);
  }
  ISourceControlPtr current = allowed ? CurrentSourceControl() : nullptr;
  // A control already playing or fading is left alone, so a second Play posts no second start.
  // Resuming from pause does count as a start and posts tcOnStart.
  if (current && (current->GetState() == scsStopped || current->GetState() == scsPaused)) {
    TSourceControlOptions options = current->GetOptions();
    // Set afresh at each start, because Click may have taken scoLoop off to let the cart run out.
    if (fItem->GetOptions().Contains(cioLoop))
      options.Include(scoLoop);
    else
      options.Exclude(scoLoop);
    current->SetOptions(options);
    current->Play();
    SetState(psPlaying);
    PostTriggers(tcOnStart);
    NotifyObserversExt(MSG_CARTPLAYERCONTROL_START, fItem);
  }
  update.End();
}

void TCartPlayerControl::Pause() {
  TUpdateScope update(*this);
  ISourceControlPtr current = CurrentSourceControl();
  if (current && (current->GetState() == scsPlaying || current->GetState() == scsFading)) {
    const TTimeValue duration = current->GetPlaybackDuration();
    current->Pause();
    SetState(psPaused);
    PostTriggers(tcOnStop);
    NotifyObserversData(MSG_CARTPLAYERCONTROL_STOP, MakeVariantArray({duration}), fItem);
  }
  update.End();
}

void TCartPlayerControl::Stop() {
  TUpdateScope update(*this);
  if (fState == psPlaying || fState == psFading || fState == psPaused) {
    // Pause has already sent the stop message with its duration, so stopping a paused cart posts
    // the tcOnStop triggers but not that message again.
    const bool wasPlaying = fState != psPaused;
    ISourceControlPtr current = CurrentSourceControl();
    const TTimeValue duration = current ? current->GetPlaybackDuration() : 0;
    // All of them, not just the current one: the on-air mode may have changed since the start, and
    // CurrentSourceControl would then return a different control from the one that was started.
    for (const auto& sourceControl : fSourceControls)
      if (sourceControl) sourceControl->Stop();
    SetState(psStopped);
    PostTriggers(tcOnStop);
    if (wasPlaying) NotifyObserversData(MSG_CARTPLAYERCONTROL_STOP, MakeVariantArray({duration}), fItem);
  }
  update.End();
}

void TCartPlayerControl::FadeOut() {
  TUpdateScope update(*this);
  ISourceControlPtr current = CurrentSourceControl();
  if (current && current->GetState() == scsPlaying) {
    current->FadeOut();
    SetState(psFading);
    NotifyObserversExt(MSG_CARTPLAYERCONTROL_FADEOUT, fItem);
  }
  update.End();
}

void TCartPlayerControl::StopOrFadeOut() {
  if (fItem->GetOptions().Contains(cioFadeOnStopCommand))
    FadeOut();
  else
    Stop();
}

void TCartPlayerControl::Click() {
  TUpdateScope update(*this);
  switch (fState) {
    case psPlaying: {
      ISourceControlPtr current = CurrentSourceControl();
      // With cioExitLoop the first click takes the loop off and the cart plays on. The next click
      // finds no scoLoop and stops or fades it.
      if (fItem->GetOptions().Contains(cioExitLoop) && current && current->GetOptions().Contains(scoLoop)) {
        TSourceControlOptions options = current->GetOptions();
        options.Exclude(scoLoop);
        current->SetOptions(options);
      } else {
        StopOrFadeOut();
      }
      break;
    }
    case psFading:
      Stop();
      break;
    case psPaused:
    case psStopped:
      Play();
      break;
    default:
      break;
  }
  update.End();
}

void TCartPlayerControl::ExecuteItemCommand(TCartwallItemCommand iCommand) { ExecuteItemCommand(iCommand, nullptr); }

// Carries out one command and tells iDone how it went, with an empty string for success. A command
// that would start the cart waits for a load in progress and then passes through here again; other
// commands act at once.
void TCartPlayerControl::ExecuteItemCommand(TCartwallItemCommand iCommand, TCartCommandDone iDone) {
  TUpdateScope update(*this);
  if (fLoading && CartCommandStarts(iCommand, psStopped)) {
    // The load in hand first; then the command, as it finds the cart.
    fLoadWaiters.push_back([this, iCommand, done = std::move(iDone)](const std::string& iFailure) {
      // Capturing this works because the list belongs to the player, and BeforeDestruction empties
      // it with a failure, which leads to done and not back into ExecuteItemCommand.
      if (iFailure.empty())
        ExecuteItemCommand(iCommand, done);
      else if (done)
        done(iFailure);
    });
    update.End();
    return;
  }
  // Worked out before the switch changes fState: cicStartPause on a playing cart is no start, so
  // the pause is not reported as a start that failed.
  const bool starts = CartCommandStarts(iCommand, fState);
  const bool playing = fState == psPlaying, fading = fState == psFading, paused = fState == psPaused;
  switch (iCommand) {
    case cicClick:
      Click();
      break;
    case cicStart:
      Play();
      break;
    case cicPause:
      Pause();
      break;
    case cicStop:
      StopOrFadeOut();
      break;
    case cicFadeOut:
      FadeOut();
      break;
    case cicStartPause:
      playing || fading ? Pause() : Play();
      break;
    case cicPauseStop:
      paused ? Stop() : Pause();
      break;
    case cicStartPauseStop:
      playing || fading ? Pause() : paused ? Stop() : Play();
      break;
    case cicStartStop:
      playing ? StopOrFadeOut() : fading ? Stop() : Play();
      break;
    case cicStartFadeOut:
      playing ? FadeOut() : Play();
      break;
    case cicReset:
      if (paused) Stop();
      break;
    case cicClose:
    case cicSelect:
    case cicDeselect:
    case cicSelectDeselect:
      break;  // the cartwall control's and the page's business
  }
  if (iDone) {
    std::string failure;
    // Play gives no result, so success is read from the state afterwards. Off air without
    // coAutoOnAir, a stopped cart stays psStopped and the caller gets the off-air text.
    if (starts && fState != psPlaying) {
      ICartwallControlPtr control = GetCartwallControl();
      if (fState == psError)
        failure = CartName() + " could not be loaded: " + fErrorMessage;
      else if (control && control->GetOnAirMode() == oamOffAir)
        failure = CartName() + " did not start: the cartwall is off air";
      else
        failure = CartName() + " did not start";
    }
    iDone(failure);
  }
  update.End();
}

// Item command names are compared first, as exact text; the rest goes to the volume grammar, with
// the present volume as the base for "+10%". Text that is neither is ignored.
void TCartPlayerControl::ExecuteCommand(const std::string& iCommand) {
  for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS)
    if (CartwallItemCommandToString(command) == iCommand) {
      ExecuteItemCommand(command);
      return;
    }
  float volume = 0;
  if (CartVolumeCommand(iCommand, GetVolume(), volume)) SetVolume(volume);
}

// ---------------------------------------------------------------- messages

bool TCartPlayerControl::IsFromSourceControl(TObjectID iSender) {
  for (const auto& sourceControl : fSourceControls)
    if (sourceControl && sourceControl->GetObjectID() == iSender) return true;
  return false;
}

void TCartPlayerControl::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  // Together with the sender test this keeps a late message, from a control already stopped or
  // replaced, from stopping an idle cart or posting its triggers.
  const bool active = fState == psPlaying || fState == psFading;
  switch (iMessage.MessageType) {
    case MSG_PLAYERCONTROL_BUILDREADY:
      TakeLoad(iMessage);
      break;
    case MSG_CARTWALLCONTROL_ONAIRMODECHANGE:
      if (fControlID != 0 && iMessage.Sender == fControlID &&
          iMessage.DataAt(0).AsInteger() != oamOffAir)
        Stop();
      break;
    case MSG_SOURCECONTROL_EOF:
      if (active && IsFromSourceControl(iMessage.Sender)) Stop();
      break;
    case MSG_SOURCECONTROL_CHANGE:
      if (active && IsFromSourceControl(iMessage.Sender)) fChanged |= CHANGE_ALL;
      break;
    case MSG_SOURCECONTROL_STARTNEXT:
      if (active && IsFromSourceControl(iMessage.Sender)) PostTriggers(tcOnStartNext);
      break;
    case MSG_SOURCECONTROL_FADE:
      if (fState == psPlaying && IsFromSourceControl(iMessage.Sender)) SetState(psFading);
      break;
    case MSG_SOURCECONTROL_EOFWARNING:
      if (IsFromSourceControl(iMessage.Sender)) NotifyObserversExt(MSG_CARTPLAYERCONTROL_EOFWARNING, fItem);
      break;
    case MSG_SOURCECONTROL_CONTENTCHANGE:
      // New content needs new sources, but they are rebuilt just while the cart is stopped, so
      // that a playing cart is not cut off.
      if (fState == psStopped && IsFromSourceControl(iMessage.Sender)) StartLoad();
      break;
    case MSG_PLAYLISTITEM_CHANGE:
      fChanged |= kCartPlayerChangeItem;
      break;
    case MSG_CARTWALLITEM_CHANGE:
      if (iMessage.Sender != fItem->GetObjectID()) break;
      // Loading and failed carts are passed over: TakeLoad applies both settings itself when a
      // load succeeds. A message without data counts as a change of everything.
      if (fState == psLoaded || fState == psPlaying || fState == psFading || fState == psPaused ||
          fState == psStopped) {
        const uint32_t changes = iMessage.Data ? static_cast<uint32_t>(iMessage.DataAt(0).AsInt64()) : CHANGE_ALL;
        if (changes & 8) AttachSinks();
        if (changes & 16) ApplyLogging();
      }
      break;
    default:
      break;
  }
}

}  // namespace skarvel
