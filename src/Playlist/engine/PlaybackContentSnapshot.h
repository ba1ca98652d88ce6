#pragma once
// What a playback control's list looked like when its last update bracket
// ended, for readers that must never wait for the control's lock (a client
// reading the list while a long list is taken in). Each row keeps the item
// (saved by the reader under the item's own lock) and the values of its
// metadata and its player as the control knew them; rows that did not change
// are shared between one snapshot and the next.
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

struct TPlaybackContentRow {
  IPlaylistItemPtr Item;
  // The metadata's stored values.
  std::string UniqueID;
  TPlaylistItemState State = pisNormal;
  TPlaylistItemFlags Flags;
  // What the item's start time in the content needs of the metadata.
  TDateTime RealStart = -1, Started = -1, CalculatedStart = -1;
  bool Failed = false;  // pisfError
  // The player that holds the item; pbsNone, -1 and -1 for none.
  TPlaybackState PlaybackState = pbsNone;
  int PlayerIndex = -1;
  TTimeValue PlaybackPosition = -1;
};

struct TPlaybackContentSnapshot {
  // Rows come in blocks, so that a change of a few rows copies a few blocks.
  static constexpr size_t BLOCK = 128;
  using TBlock = std::vector<TPlaybackContentRow>;
  std::vector<std::shared_ptr<const TBlock>> Blocks;
  size_t Count = 0;
  // The list's own members saved without its entries ("Items" empty), with
  // the filter 0; a reader asking with another filter drops the members
  // ListFilterFields names for it.
  IPersistentObjectPtr Root;
  std::vector<std::pair<std::string, uint32_t>> ListFilterFields;  // key, filter of each own member
  bool SerializeMetadata = true;
  bool Automation = false;
  int Version = 0;  // the list's update counter

  const TPlaybackContentRow& Row(size_t iIndex) const { return (*Blocks[iIndex / BLOCK])[iIndex % BLOCK]; }
};
using TPlaybackContentSnapshotPtr = std::shared_ptr<const TPlaybackContentSnapshot>;

// A playback control that keeps such a snapshot.
class IPlaybackContentSnapshotSource {
public:
  // The snapshot of the last settled state; made under the lock when none was kept yet.
  virtual TPlaybackContentSnapshotPtr GetContentSnapshot() = 0;

protected:
  ~IPlaybackContentSnapshotSource() = default;
};

}  // namespace skarvel
