#pragma once
// Actions that keep the first playlist in line with the scheduling server's
// schedule, through the first scheduling server among the databases.
#include "Playlist/Actions.h"

namespace skarvel {

class INexusDatabase;

class TBaseNexusPlaylistAction : public TBaseAction {
  SKARVEL_CLASS(TBaseNexusPlaylistAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("MusicMaster"); }
  using TBaseAction::TBaseAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

protected:
  virtual void Perform(INexusDatabase& iDatabase, const IPlaybackControlPtr& iControl) = 0;
};

// Unscheduled positions of the first playlist take what the schedule now holds in their place.
class TNexusUpdateUnscheduledPositionsAction : public TBaseNexusPlaylistAction {
  SKARVEL_CLASS(TNexusUpdateUnscheduledPositionsAction, TBaseNexusPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusUpdateUnscheduledPositions").Description("Update unscheduled positions");
  }
  using TBaseNexusPlaylistAction::TBaseNexusPlaylistAction;

protected:
  void Perform(INexusDatabase& iDatabase, const IPlaybackControlPtr& iControl) override;
};

// The part of the first playlist not played yet follows the current schedule.
class TNexusSyncAction : public TBaseNexusPlaylistAction {
  SKARVEL_CLASS(TNexusSyncAction, TBaseNexusPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NexusSync").Description("Synchronize Playlist"); }
  using TBaseNexusPlaylistAction::TBaseNexusPlaylistAction;

protected:
  void Perform(INexusDatabase& iDatabase, const IPlaybackControlPtr& iControl) override;
};

}  // namespace skarvel
