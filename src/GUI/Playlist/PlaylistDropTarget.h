#pragma once
// What a playlist takes from a drag: local files (a shell file list or URIs).
// Used by the playlist view, and by every window that accepts files dropped
// on it: the file names are checked here, the playlist makes the items.
#include <string>
#include <vector>

#include "Playlist/PlaylistInterfaces.h"

class QMimeData;
class QDropEvent;

namespace skarvel {

class TPlaylistDropTarget {
public:
  // The local files of the drag, in its order; remote URLs and entries that
  // are not existing regular files or folders are left out.
  static std::vector<std::string> FileNames(const QMimeData& iData);
  static bool Accepts(const QMimeData& iData) { return !FileNames(iData).empty(); }
  // Accepts the drag (enter, move or drop) when it carries files and the
  // target takes drops now, else ignores it; whether it was accepted.
  static bool Answer(QDropEvent& iEvent, bool iEnabled = true);
  // Inserts the dropped files at iIndex (clamped to the playlist); the number
  // of items made.
  static int Drop(IPlaylist& iPlaylist, int iIndex, const QMimeData& iData);
};

}  // namespace skarvel
