#pragma once
// The playlist-wide checks of the playlist view's "This Playlist..." menu:
// the error check and the advertising update, each behind its progress dialog.
#include <string>
#include <vector>

#include "Playlist/PlaylistInterfaces.h"

class QWidget;

namespace skarvel {

class IInstanceData;
class TProgressForm;

// Checks every item of the playlist under a dialog "Error Check" that runs to
// its end, marks the erroneous items and tells how many there were.
void ErrorCheckPlaylistWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IPlaylistPtr& iPlaylist);

// Whether the instance can update advertising (the advertising module serves it).
bool CanUpdateAdvertising(IInstanceData& iInstance);

// Schedules every advertising container of the playlist again on a worker,
// under a dialog "Update Advertising" whose Cancel stops between two
// containers; then shows the scheduler's messages when there are any, and how
// many containers were inspected and changed. A failure is shown, not raised.
// Returns at once with the dialog (none when no module updates advertising);
// the messages come once the work ended, while iOwner lives.
TProgressForm* UpdateAdvertisingWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IPlaylistPtr& iPlaylist);

}  // namespace skarvel
