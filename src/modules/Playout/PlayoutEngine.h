#pragma once
// TPlayoutEngine: the root of a running playout. It owns one playback control
// per configured playlist, the cartwall and the station's scheduled events, keeps the
// ordinary players that are on air (latest start first) and runs an event's
// actions when the event list announces it and its run conditions hold.
#include <mutex>
#include <vector>

#include "Instance/services/EventList.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

class TPlayoutEngine : public TUpdateObject, public virtual IPlayoutEngine, private IEventRunState {
  SKARVEL_CLASS(TPlayoutEngine, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TPlayoutEngine").MessageQueue(mqtDefault); }
  // "PlaylistCount" in "General" of "Skarvel" (default 1, taken into 0..32)
  // playback controls built with iClasses.
  TPlayoutEngine(IInstanceData& iInstance, TPlaybackControlClasses iClasses);
  explicit TPlayoutEngine(IInstanceData& iInstance) : TPlayoutEngine(iInstance, OrdinaryPlaybackControlClasses()) {}
  ~TPlayoutEngine() override;
  void BeforeDestruction() override;

  int GetPlaybackControlCount() override { return static_cast<int>(fPlaybackControls.size()); }
  IPlaybackControlPtr GetPlaybackControl(int iIndex) override;
  TPlaybackControlPtr GetPlaybackControlObject(int iIndex);
  IEventListPtr GetEventList() override { return fEventList; }
  // nullptr without a cartwall module or with "Enabled" off in "Cartwall".
  ICartwallControlPtr GetCartwallControl() override { return fCartwallControl; }
  // Always to "events.ske" in the config folder; false (logged) on failure.
  bool SaveEventList() override;
  // A copy of the players now on air, the latest started first.
  std::vector<IPlaylistPlayerControlPtr> GetActivePlayers() override;

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  int GetPlaylistCount() override { return GetPlaybackControlCount(); }
  bool IsInAutomation(int iPlaylist) override;
  void PlayerStartedOrStopped(const TMessageRec& iMessage);

  std::vector<TPlaybackControlPtr> fPlaybackControls;
  IEventListPtr fEventList;
  ICartwallControlPtr fCartwallControl;
  std::mutex fActivePlayersMutex;
  std::vector<IPlaylistPlayerControlPtr> fActivePlayers;
};

}  // namespace skarvel
