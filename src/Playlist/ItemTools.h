#pragma once
// Making and changing items for several subsystems: hook items that play
// only a song's hook, containers made from playlists, and normalization with
// the configured method.
#include <string>
#include <vector>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class TFactoryRegistry;

// A new container holding the playlist's items: copies with iCopy, else the
// same item objects.
IContainerPlaylistItemPtr CreateContainerFromPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                                                      bool iCopy);
// A clone of the item cued to its hook markers, or to the configured hook
// defaults where they are missing. EMessage when the item is not cueable.
IPlaylistItemPtr CreateHookItem(IInstanceData& iInstance, const IPlaylistItemPtr& iItem);
// The one way to tell that an item's properties were edited and saved (by
// the item properties dialog, or any editor acting for the user): every queue
// that subscribed to MSG_AFTEREDITPLAYLISTITEM hears it, sent by no object
// (0), the item as ExtData.
void AnnounceItemEdited(IInstanceData& iInstance, const IPlaylistItemPtr& iItem);
// What MSG_EDIT_PLAYLISTITEM carries as its ExtData: the item whose
// properties the playout's window should open, and the on-air playlist whose
// view shows it (none: the view the presenter used last). Objects, not
// windows, so that any thread may ask.
struct TEditPlaylistItemRequest : public virtual IInterface {
  IPlaylistItemPtr Item;
  IPlaylistPtr Playlist;
};
// Asks the windows to open the item's properties dialog: every queue that
// subscribed to MSG_EDIT_PLAYLISTITEM hears it, sent by no object (0).
void RequestItemProperties(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const IPlaylistPtr& iPlaylist);
// The configured normalization method ("Skarvel", "Normalization", "Method").
TNormalizationMethod GetConfiguredNormalizationMethod(IInstanceData& iInstance);
// Normalizes a file item with the configured method; raises for other items.
void NormalizeFileItem(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                       const IProgressIndicatorPtr& iProgressIndicator);

}  // namespace skarvel

namespace skarvel {
// "summary: error" for each item of the list whose error check fails, in order.
std::vector<std::string> CollectItemErrors(const IPlaylistPtr& iPlaylist);
// A new item of the class its stored "Class" names, loaded from it; none
// when no item class has that ID.
IPlaylistItemPtr CreatePlaylistItemFromPersistentObject(IInstanceData& iInstance, const IPersistentObjectPtr& iSource);
// The same for an item element of a playlist (legacy class names translated).
IPlaylistItemPtr CreatePlaylistItemFromXMLElement(IInstanceData& iInstance, const ISXMLNodePtr& iElement);
// Registers the item classes of the playlist model (file, break, command,
// error, embedded playlist, containers, silence, streams, live feeds, automatic file,
// multi-track and news containers) under IPlaylistItem, the multi-playlist
// under IPlaylist and the track marker; the file item with its own adapter.
void RegisterPlaylistItemClasses(TFactoryRegistry& iFactory);
// The texts joined with iSeparator.
std::string JoinTexts(const std::vector<std::string>& iTexts, const std::string& iSeparator);
}  // namespace skarvel
