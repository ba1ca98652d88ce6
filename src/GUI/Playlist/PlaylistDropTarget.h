#pragma once
// What a playlist takes from a drag: local files (a shell file list or URIs)
// and the items of another playlist ("Skarvel Playlist", as the clipboard
// carries them). Used by the playlist view, and by every window that accepts
// files dropped on it: the file names are checked here, the playlist makes
// the items.
#include <string>
#include <vector>

#include "Playlist/PlaylistInterfaces.h"

class QMimeData;
class QDropEvent;
class QObject;

namespace skarvel {

class IInstanceData;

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

  // The items of a list as a drag or the clipboard carries them: the list's
  // XML under its format, a line of text per item and the items' files.
  static QMimeData* CreateMimeData(IPlaylist& iList);
  static bool HasPlaylist(const QMimeData& iData);
  // The items the data carries as a new list; null when it holds none that load.
  static IPlaylistPtr Playlist(IInstanceData& iInstance, const QMimeData& iData);
  // Marks the data as dragged from iSource, so that the source knows its own drag again.
  static void MarkSource(QMimeData& iData, const QObject* iSource);
  static bool IsFrom(const QMimeData& iData, const QObject* iSource);
};

}  // namespace skarvel
