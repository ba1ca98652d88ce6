#pragma once
// What the playlist model asks of the playout engine: its playback controls
// (one on-air playlist each) and the automix rules.
#include <memory>

#include "Classes/ConfigObjectList.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// The on-air playlist of one playlist number.
class IPlaybackControl : public virtual IPlaylist {
public:
  ~IPlaybackControl() override;
  // A new playlist holding a copy of the upcoming items with their expected
  // start times.
  virtual IPlaylistPtr GetNextItems() = 0;
};
using IPlaybackControlPtr = std::shared_ptr<IPlaybackControl>;

class IPlayoutEngine : public virtual IUpdateObject {
public:
  ~IPlayoutEngine() override;
  virtual int GetPlaybackControlCount() = 0;
  // 0-based playlist number; a range error outside the count.
  virtual IPlaybackControlPtr GetPlaybackControl(int iIndex) = 0;
};
using IPlayoutEnginePtr = std::shared_ptr<IPlayoutEngine>;

class IAutoMixRuleList : public virtual IConfigObjectList {
public:
  ~IAutoMixRuleList() override;
  // Runs the enabled rules in order until one applies; true when one did.
  virtual bool Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) = 0;
};
using IAutoMixRuleListPtr = std::shared_ptr<IAutoMixRuleList>;

// What a remote, a hotkey or a script asks of a player. The command words are
// part of stored configurations: append new values, never reorder.
enum TPlayerCommand {
  pcNone,
  pcStart,
  pcPause,
  pcStop,
  pcFadeOut,
  pcStartPause,
  pcPauseStop,
  pcPausePauseStop,
  pcStartPauseStop,
  pcStartStop,
  pcStartFadeOut,
  pcPFLOn,
  pcPFLOff,
  pcPFLOnOff,
  pcReset,
  pcClose
};

// The same for one slot of a cartwall.
enum TCartwallItemCommand {
  cicClick,
  cicStart,
  cicPause,
  cicStop,
  cicFadeOut,
  cicStartPause,
  cicPauseStop,
  cicStartPauseStop,
  cicStartStop,
  cicStartFadeOut,
  cicReset,
  cicClose,
  cicSelect,
  cicDeselect,
  cicSelectDeselect
};

}  // namespace skarvel
