#pragma once
// What the playlist model asks of the playout engine: its playback controls
// (one on-air playlist each) and the automix rules.
#include <memory>
#include <vector>

#include "Classes/lists/ConfigObjectList.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class ICartwallControl;
class IEventList;
class IPlaylistPlayerControl;

// The on-air playlist of one playlist number.
class IPlaybackControl : public virtual IPlaylist {
public:
  static constexpr TGUID IID = "{9D3F8B6A-1C2E-4F5A-8B7D-3E6C0A9F2B14}"_guid;
  ~IPlaybackControl() override;
  // A new playlist holding a copy of the upcoming items with their expected
  // start times.
  virtual IPlaylistPtr GetNextItems() = 0;
};
using IPlaybackControlPtr = std::shared_ptr<IPlaybackControl>;

class IPlayoutEngine : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{2B9E4C71-6D0A-4E8F-9A3B-5C1D7E2F8A60}"_guid;
  ~IPlayoutEngine() override;
  // The station's scheduled events; null for engines without a schedule.
  virtual std::shared_ptr<IEventList> GetEventList() { return nullptr; }
  // Writes the scheduled events to the configuration; false (logged) when
  // they cannot be written.
  virtual bool SaveEventList() { return false; }
  virtual int GetPlaybackControlCount() = 0;
  // 0-based playlist number; a range error outside the count.
  virtual IPlaybackControlPtr GetPlaybackControl(int iIndex) = 0;
  // The cartwall the engine plays; null for engines without one.
  virtual std::shared_ptr<ICartwallControl> GetCartwallControl() { return nullptr; }
  // The players now on air, the latest started first.
  virtual std::vector<std::shared_ptr<IPlaylistPlayerControl>> GetActivePlayers() { return {}; }
};
using IPlayoutEnginePtr = std::shared_ptr<IPlayoutEngine>;

// One rule that shapes the transition of two neighbouring items by editing
// them (markers, padding, the second item's volume envelope).
class IAutoMixRule : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{B8C1E0F0-AA1B-49E5-8309-B0A8BA82BEE7}"_guid;
  ~IAutoMixRule() override;
  virtual TPlaylistItemTypes GetItem1Types() = 0;
  virtual void SetItem1Types(TPlaylistItemTypes iValue) = 0;
  virtual TPlaylistItemTypes GetItem2Types() = 0;
  virtual void SetItem2Types(TPlaylistItemTypes iValue) = 0;
  // True when the rule applied and changed the items.
  virtual bool Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) = 0;
};
using IAutoMixRulePtr = std::shared_ptr<IAutoMixRule>;

class IAutoMixRuleList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{6DFBFF75-6EDA-4732-A7AC-F2F5AEA0601D}"_guid;
  ~IAutoMixRuleList() override;
  // ERangeError outside 0..Count-1.
  virtual IAutoMixRulePtr GetItem(int iIndex) = 0;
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

// The options of one player; stored as one on/off key per option without "po".
enum TPlayerControlOption {
  poAutoLoad,
  poAutoLoadOnDemand,
  poAutoLoadSingle,
  poAutoUnloadSTOP,
  poAutoUnloadError,
  poAutoUnloadEOF,
  poAutoStopOnEOF,
  poAutoReleasePause,
  poAutoPFLOff,
  poAutoStopPFL,
  poAutoFadeOut,
  poUseInAutomation,
  poHistoryOnClose,
  poHistoryOnCloseLoaded,
  poLogging,
  poIndependentPFL,
  poPFLOutputPlayback,
  poIndependentPFLEndMon,
  poLoopAudio,
  poResetLoop
};
SKARVEL_DESCRIBE_ENUM(TPlayerControlOption, "po", (poAutoLoad, "Auto load in assist mode"),
                      (poAutoLoadOnDemand, "Auto load on demand"),
                      (poAutoLoadSingle, "Only auto-load if all other players are empty"),
                      (poAutoUnloadSTOP, "Auto close on STOP in assist mode"),
                      (poAutoUnloadError, "Auto close on ERROR in assist mode"),
                      (poAutoUnloadEOF, "Auto close at EOF in assist mode"),
                      (poAutoStopOnEOF, "Auto rewind at EOF in assist mode"),
                      (poAutoReleasePause, "Auto release PAUSE when other player is playing or started"),
                      (poAutoPFLOff, "Auto PFL OFF on START"), (poAutoStopPFL, "Auto close PFL at EOF"),
                      (poAutoFadeOut, "Auto fadeout at Fade Out marker in assist mode"),
                      (poUseInAutomation, "Use in automation mode"),
                      (poHistoryOnClose, "Move item to history when closing paused/EOF player"),
                      (poHistoryOnCloseLoaded, "Move item to history when closing loaded player"),
                      (poLogging, "Include in logging"), (poIndependentPFL, "Allow simultaneous playback and PFL"),
                      (poPFLOutputPlayback, "Only use PFL audio device while player is playing"),
                      (poIndependentPFLEndMon, "PFL during playback starts End Mon"), (poLoopAudio, "Loop audio"),
                      (poResetLoop, "Switch off loop mode when player is closed"))
using TPlayerControlOptions = TSet<TPlayerControlOption>;

// The options of one playlist; stored as one on/off key per option without "plco".
enum TPlaybackControlOption {
  plcoAllowAutomation,
  plcoAutomationSinglePlayer,
  plcoCleanUpHistory,
  plcoCleanUpHistoryTop,
  plcoCleanUpHistoryEndOfHour,
  plcoCleanUpNonPlayables,
  plcoAutomationKeepNonPlayables,
  plcoLogNonPlayables,
  plcoUseRecycleBin,
  plcoAutoUnpackEmbeddedPlaylists,
  plcoUnpackEmbeddedPlaylistsDummy,
  plcoHandleFixedTime,
  plcoFixedTimeWaitHard,
  plcoFixedTimeWaitSoft,
  plcoLiveBacktiming,
  plcoAutoFloat,
  plcoAutoMix,
  plcoRepeatMode
};
SKARVEL_DESCRIBE_ENUM(
    TPlaybackControlOption, "plco", (plcoAllowAutomation, "Allow automation mode"),
    (plcoAutomationSinglePlayer, "Use only a single player in automation mode"),
    (plcoCleanUpHistory, "Move played/skipped items to Recycle Bin"),
    (plcoCleanUpHistoryTop, "Only move items at the top of the playlist to Recycle Bin"),
    (plcoCleanUpHistoryEndOfHour, "Only move items to Recycle Bin after End Of Hour is reached"),
    (plcoCleanUpNonPlayables, "Automatically mark non-playable items as played in assist mode"),
    (plcoAutomationKeepNonPlayables, "Keep non-playable items in automation mode if playlist would run empty otherwise"),
    (plcoLogNonPlayables, "Include non-playable items in logging"),
    (plcoUseRecycleBin, "Move deleted items into Recycle Bin"),
    (plcoAutoUnpackEmbeddedPlaylists, "Automatically unpack embedded playlists"),
    (plcoUnpackEmbeddedPlaylistsDummy, "Keep Embedded Playlist as Dummy after unpacking"),
    (plcoHandleFixedTime, "Automatically jump to fixed time items in automation mode"),
    (plcoFixedTimeWaitHard, "Wait for hard fixed time items"), (plcoFixedTimeWaitSoft, "Wait for soft fixed time items"),
    (plcoLiveBacktiming, "Update backtiming with current time when idle"), (plcoAutoFloat, "Auto Float"),
    (plcoAutoMix, "Auto Mix"), (plcoRepeatMode, "Repeat mode"))
using TPlaybackControlOptions = TSet<TPlaybackControlOption>;

}  // namespace skarvel
