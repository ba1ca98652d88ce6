#pragma once
// TPlaybackDatabaseSync: the hour playlists of the database in a playback
// control. It knows which version of each hour's playlist the list holds and
// brings the list up to the database's newer versions while it plays. It
// lives inside its control and works under the control's lock.
#include <map>
#include <string>

#include "Classes/core/SkarvelTypes.h"
#include "Instance/actions/DatabaseActions.h"
#include "Playlist/Playlist.h"

namespace skarvel {

class TPlaybackControl;
class IDatabasePlaylistSource;

class TPlaybackDatabaseSync {
public:
  explicit TPlaybackDatabaseSync(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackDatabaseSync(const TPlaybackDatabaseSync&) = delete;
  TPlaybackDatabaseSync& operator=(const TPlaybackDatabaseSync&) = delete;

  // In an update bracket of the control; an empty version forgets the slot.
  void SetLastKnownVersion(TDateTime iSlot, const std::string& iVersion);
  // In a read bracket of the control.
  std::map<TDateTime, std::string> GetLastKnownVersions();
  // Reads the list under the control's read lock, asks iSource without any
  // lock, then changes the list in one update bracket.
  void Sync(IDatabasePlaylistSource& iSource);
  // The same against a configured database.
  void Sync(const IDatabasePtr& iDatabase);

private:
  // Under the control's update bracket.
  void SyncSlot(TDateTime iSlot, const IPlaylistPtr& iNewVersion);

  TPlaybackControl& fControl;
  // The database version of each hour slot whose playlist is in the list;
  // guarded by the control's lock.
  std::map<TDateTime, std::string> fLastKnownVersion;
};

}  // namespace skarvel
