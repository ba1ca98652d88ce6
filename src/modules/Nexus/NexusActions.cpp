/*
 * Finds a scheduling database and hands it, with a playback control, to the step that the concrete
 * action supplies. DoExecute does the search and the error handling once, and each Perform only
 * forwards to one database method.
 */
#include "modules/Nexus/NexusActions.h"

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Nexus/NexusDatabase.h"

namespace skarvel {

// Both arguments are ignored: the playback control is always number 0.
void TBaseNexusPlaylistAction::DoExecute(int, int) {
  INexusDatabasePtr database;
  if (IDatabaseListPtr databases = Instance().GetDatabases()) {
    // The list is locked only for the search. The shared pointer keeps the database alive for
    // Perform, which runs after the lock is released.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount() && !database; ++i)
      database = std::dynamic_pointer_cast<INexusDatabase>(databases->GetItem(i));
  }
  if (!database) throw Exception("Nexus database not found");
  Perform(*database, GetPlayoutEngine(Instance())->GetPlaybackControl(0));
}

void TNexusUpdateUnscheduledPositionsAction::Perform(INexusDatabase& iDatabase, const IPlaybackControlPtr& iControl) {
  iDatabase.UpdateUnscheduledPositions(iControl);
}

void TNexusSyncAction::Perform(INexusDatabase& iDatabase, const IPlaybackControlPtr& iControl) {
  iDatabase.SyncPlaybackControl(iControl);
}

}  // namespace skarvel
