// Embedded playlists: an item that carries a whole playlist is replaced by
// its items, by itself when the options say so or on request.
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

void TPlaybackControl::UnpackEmbeddedPlaylist(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  auto embedded = std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(iItem);
  if (!embedded) throw Exception("Invalid item");
  const int index = IndexOf(iItem);
  if (index < 0) throw EListError("Invalid item");
  IPlaylistPtr content;
  if (IPlaylistPtr own = embedded->GetPlaylist()) content = std::dynamic_pointer_cast<IPlaylist>(own->Clone());
  // Built before the list changes: a failure leaves the item where it is.
  IPlaylistItemPtr dummy;
  if (fOptions.Contains(plcoUnpackEmbeddedPlaylistsDummy)) {
    dummy = Instance().GetFactory().CreateDummyPlaylistItem();
    dummy->Assign(iItem);
  }
  IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(index);
  if (!Delete(index)) throw Exception("Invalid item");
  if (content) InsertList(index, content, true);
  if (dummy) InsertWithMetadata(index, dummy, metadata);
  update.End();
}

bool TPlaybackControl::CheckEmbeddedPlaylists() {
  if (!fEmbeddedPlaylistsCheck) return false;
  fEmbeddedPlaylistsCheck = false;
  if (!fOptions.Contains(plcoAutoUnpackEmbeddedPlaylists)) return false;
  bool changed = false;
  for (int i = 0; i < DoGetCount();) {
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    if (!std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(item)) {
      ++i;
      continue;
    }
    // The same index again: playlists inside the unpacked ones are unpacked
    // too, and a dummy left in the item's place is passed over next time.
    UnpackEmbeddedPlaylist(item);
    changed = true;
  }
  return changed;
}

}  // namespace skarvel
