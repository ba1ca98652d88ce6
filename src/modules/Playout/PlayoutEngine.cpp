/*
 * Builds the playback controls, the event list and the optional cartwall, listens to their
 * messages and takes them down again. The constructor creates the objects,
 * AfterMessageQueueCreated starts observing them, and BeforeDestruction ends that before it
 * releases them. DoProcessMessage is where the messages arrive: player starts and stops update the
 * on-air list, and announced events go to RunAnnouncedEvent with the engine itself as the run
 * state. The on-air list has its own mutex because GetActivePlayers copies it for callers while
 * messages may change it.
 */
#include "modules/Playout/PlayoutEngine.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {
// Upper end of the clamp in the constructor: a configured 100 gives 32 controls and -5 gives none,
// which the loops below accept.
constexpr int kPlayoutEngineMaxPlaylists = 32;

void PlayoutEngineLog(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iText) {
  if (auto log = iInstance.GetSystemLog()) log->Log(iCategory, iText);
}
}  // namespace

TPlayoutEngine::TPlayoutEngine(IInstanceData& iInstance, TPlaybackControlClasses iClasses) : TUpdateObject(iInstance) {
  fEventList = CreateEventList(iInstance);
  PlayoutEngineLog(iInstance, lcStatus, "Starting Engine...");
  LoadStationEventList(iInstance, *fEventList, GetConfigFolder(iInstance), iInstance.GetRootFolder());
  fEventList->SetEnabled(true);
  PlayoutEngineLog(iInstance, lcStatus, "Initializing Players...");
  int count = 1;
  if (auto config = iInstance.GetConfig()) count = config->ReadInteger("Skarvel", "General", "PlaylistCount", 1);
  count = std::clamp(count, 0, kPlayoutEngineMaxPlaylists);
  for (int i = 0; i < count; ++i)
    fPlaybackControls.push_back(CreateInstanceObject<TPlaybackControl>(iInstance, i, iClasses));
  auto modules = iInstance.GetModules();
  auto config = iInstance.GetConfig();
  // Without a configuration the cartwall counts as enabled, so the module's presence alone
  // decides.
  if (modules && modules->Contains(ICartwallModule::IID) &&
      (!config || config->ReadOnOff("Skarvel", "Cartwall", "Enabled", true))) {
    PlayoutEngineLog(iInstance, lcStatus, "Initializing Cartwall...");
    fCartwallControl = CreateCartwallControl(iInstance);
  }
}

TPlayoutEngine::~TPlayoutEngine() = default;

void TPlayoutEngine::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  if (!MessageQueue()) return;
  // BeforeDestruction walks the same objects; whatever is observed here needs its EndObserve
  // there.
  MessageQueue()->BeginObserve(fEventList);
  if (fCartwallControl) MessageQueue()->BeginObserve(fCartwallControl);
  for (const auto& control : fPlaybackControls) {
    MessageQueue()->BeginObserve(control);
    for (int i = 0; i < control->GetPlayerCount(); ++i) MessageQueue()->BeginObserve(control->GetPlayer(i));
  }
}

void TPlayoutEngine::BeforeDestruction() {
  if (MessageQueue()) {
    MessageQueue()->EndObserve(fEventList);
    if (fCartwallControl) MessageQueue()->EndObserve(fCartwallControl);
    for (const auto& control : fPlaybackControls) {
      MessageQueue()->EndObserve(control);
      for (int i = 0; i < control->GetPlayerCount(); ++i) MessageQueue()->EndObserve(control->GetPlayer(i));
    }
  }
  // No message of this engine runs any more while what it reads goes.
  TUpdateObject::BeforeDestruction();
  {
    // The list points to players of the controls released below, so it is emptied first.
    std::lock_guard<std::mutex> guard(fActivePlayersMutex);
    fActivePlayers.clear();
  }
  fCartwallControl.reset();
  // The schedule stops before the playlists it could still command go.
  fEventList->SetEnabled(false);
  fEventList.reset();
  fPlaybackControls.clear();
}

IPlaybackControlPtr TPlayoutEngine::GetPlaybackControl(int iIndex) { return GetPlaybackControlObject(iIndex); }

TPlaybackControlPtr TPlayoutEngine::GetPlaybackControlObject(int iIndex) {
  if (iIndex < 0 || iIndex >= GetPlaybackControlCount()) throw ERangeError("Playback control index out of range");
  return fPlaybackControls[static_cast<size_t>(iIndex)];
}

bool TPlayoutEngine::SaveEventList() {
  return SaveStationEventList(Instance(), *fEventList, GetConfigFolder(Instance()));
}

std::vector<IPlaylistPlayerControlPtr> TPlayoutEngine::GetActivePlayers() {
  std::lock_guard<std::mutex> guard(fActivePlayersMutex);
  return fActivePlayers;
}

bool TPlayoutEngine::IsInAutomation(int iPlaylist) { return GetPlaybackControlObject(iPlaylist)->GetAutomation(); }

// The message carries the player type, the playlist index and the player index, in that order; a
// playlist index out of range raises ERangeError.
void TPlayoutEngine::PlayerStartedOrStopped(const TMessageRec& iMessage) {
  if (iMessage.DataCount() < 3 || iMessage.DataAt(0).AsInteger() != ptOrdinaryPlayer)
    throw Exception("Invalid sender");
  auto player = GetPlaybackControlObject(iMessage.DataAt(1).AsInteger())->GetPlayer(iMessage.DataAt(2).AsInteger());
  std::lock_guard<std::mutex> guard(fActivePlayersMutex);
  // Erasing first keeps each player in the list at most once: with A, B on air, a new start of B
  // gives B, A, a stop of B leaves A, and a stop of a player not listed changes nothing.
  fActivePlayers.erase(std::remove(fActivePlayers.begin(), fActivePlayers.end(), player), fActivePlayers.end());
  if (iMessage.MessageType == MSG_PLAYERCONTROL_START) fActivePlayers.insert(fActivePlayers.begin(), player);
}

void TPlayoutEngine::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_PLAYERCONTROL_START:
    case MSG_PLAYERCONTROL_STOP: PlayerStartedOrStopped(iMessage); break;
    case MSG_EVENTLIST_EVENT:
      // The pointer is empty once BeforeDestruction has reset it, and RunAnnouncedEvent takes the
      // list by reference.
      if (!fEventList) break;
      try {
        RunAnnouncedEvent(Instance(), *fEventList, iMessage, *this);
      } catch (const std::exception& e) {
        PlayoutEngineLog(Instance(), lcError, e.what());
      }
      break;
    default: break;
  }
}

}  // namespace skarvel
