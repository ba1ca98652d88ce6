// Hour playlists bound to a database.
#include "DB/DBPlaylists.h"

#include <atomic>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "DB/DBAccess.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/AutoMix/AutoMixRules.h"

namespace skarvel {

// ---------------------------------------------------------------- TDatabasePlaylist

TDatabasePlaylist::TDatabasePlaylist(IInstanceData& iInstance, std::string iDatabase)
    : TPlaylist(iInstance), fDatabase(std::move(iDatabase)) {}

TBacktimingOptions TDatabasePlaylist::GetBacktimingOptions() {
  TReadScope read(*this);
  return fBacktimingOptions;
}

void TDatabasePlaylist::SetBacktimingOptions(TBacktimingOptions iValue) {
  TUpdateScope update(*this);
  if (fBacktimingOptions != iValue) {
    fBacktimingOptions = iValue;
    // Beyond the times' own bit, so that the bracket's end calculates them.
    fChanged |= PLAYLISTCHANGE_TIMES | CHANGE_NODETAIL;
  }
  update.End();
}

int TDatabasePlaylist::TimingSteering() {
  int steering = 0;
  for (TBacktimingOption option : {btoWaitHard, btoWaitSoft, btoLiveRemaining})
    if (fBacktimingOptions.Contains(option)) steering |= 1 << static_cast<int>(option);
  return steering;
}

IBaseListPtr TDatabasePlaylist::CreateEmpty() { return CreateInstanceObject<TDatabasePlaylist>(Instance(), fDatabase); }

// ---------------------------------------------------------------- TDBPlaylist

namespace {
std::string DBPlaylistDatabaseOf(const std::shared_ptr<TDBAccess>& iAccess) {
  if (!iAccess) throw Exception("No database access");
  return iAccess->GetDatabaseUniqueID();
}
}  // namespace

TDBPlaylist::TDBPlaylist(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess)
    : TDatabasePlaylist(iInstance, DBPlaylistDatabaseOf(iAccess)), fAccess(std::move(iAccess)) {}

std::string TDBPlaylist::GetCurrentStation() { return ReadField(fCurrentStation); }

void TDBPlaylist::SetCurrentStation(const std::string& iStation) {
  TUpdateScope update(*this);
  fCurrentStation = iStation;
  update.End();
}

IBaseListPtr TDBPlaylist::CreateEmpty() {
  // This list's lock is let go before the copy's is taken: a clone then locks
  // the copy before it reads this list, and the two orders must not meet.
  const std::string station = GetCurrentStation();
  auto result = CreateInstanceObject<TDBPlaylist>(Instance(), fAccess);
  result->SetCurrentStation(station);
  return result;
}

void TDBPlaylist::DoAutoMix(IAutoMixRuleListPtr& oRules) {
  oRules = fAccess->GetAutoMixRules(GetCurrentStation());
  if (auto own = Instance().GetAutoMixRules()) oRules->Append(own->CloneList(), true);
}

// ---------------------------------------------------------------- TDBMainPlaylist

TDBMainPlaylist::TDBMainPlaylist(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess)
    : TDBPlaylist(iInstance, std::move(iAccess)) {
  StartDynamicContentTimer();
}

void TDBMainPlaylist::StartDynamicContentTimer() {
  int seconds = 0;
  if (auto config = Instance().GetConfig()) seconds = config->ReadInteger("Skarvel", "DynamicContent", "UpdateInterval", 0);
  if (seconds <= 0) return;
  // The timer's first call comes at once, while the playlist is still being
  // made: the refresh starts one interval later.
  auto started = std::make_shared<std::atomic<bool>>(false);
  fDynamicContentTimer = std::make_unique<TSimpleTimer>(
      seconds * 1000,
      [this, started] {
        if (!started->exchange(true)) return;
        HandleDynamicContent(false);
      },
      "DynamicContentTimer DBMain");
}

void TDBMainPlaylist::BeforeDestruction() {
  fDynamicContentTimer.reset();
  TDBPlaylist::BeforeDestruction();
}

void TDBMainPlaylist::DoDynamicContentUpdated(int iIndex) {
  TDBPlaylist::DoDynamicContentUpdated(iIndex);
  DoGetPlaylistItem(iIndex)->SetCustomized(true);
}

}  // namespace skarvel
