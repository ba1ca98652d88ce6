#pragma once
// TOrdinaryPlayerControl: a player of a playlist. Its settings come once, at
// creation, from the section "Player<playlist>_<player>" of the main
// configuration; it plays on the routing nodes of that name (and "_PFL"),
// answers the command prefix "PLAYER <playlist>-<player>" (counted from 1),
// and publishes its state, PFL, title and artist as logic parameters under
// "Playlist/Playlist <n>/Players/Player <m>/"; a script or remote that
// writes its "PFL" parameter asks the owner for PFL on or off.
#include "modules/Playout/PlayerControl.h"

namespace skarvel {

// The prefix of a playlist's player's commands ("PLAYER 1-2"), from the indexes counted from 0.
std::string PlayerCommandID(int iPlaybackControlIndex, int iIndex);

class TOrdinaryPlayerControl : public TPlayerControl, public virtual IPlaylistPlayerControl {
  SKARVEL_CLASS(TOrdinaryPlayerControl, TPlayerControl)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("OrdinaryPlayerControl").ObserveLogicEngine(true); }
  // With iMutex (the playback control's) the player shares that lock.
  TOrdinaryPlayerControl(IInstanceData& iInstance, int iPlaybackControlIndex, int iIndex, IMutexPtr iMutex = nullptr);

  int GetPlaybackControlIndex() override { return fPlaybackControlIndex; }
  TPlaylistItemTypes GetAutoLoadItemTypes() override { return ReadField(fAutoLoadItemTypes); }
  void SetAutoLoadItemTypes(TPlaylistItemTypes iValue) override {
    WriteFieldEx(fAutoLoadItemTypes, iValue, PLAYER_CHANGE_SETTINGS);
  }
  std::string GetLogicEnginePrefix() const { return fLogicEnginePrefix; }

 protected:
  void AfterMessageQueueCreated() override;
  void DoUpdate() override;
  void DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) override;
  std::string DeviceConfigID() override;

 private:
  const int fPlaybackControlIndex;
  TPlaylistItemTypes fAutoLoadItemTypes;
  std::string fLogicEnginePrefix;
};

}  // namespace skarvel
