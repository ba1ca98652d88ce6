#pragma once
// TPlaybackControl: one playlist on air. It is itself a playlist, owns a row
// of players and moves the items through them: by itself in automation, on
// the presenter's commands in assist mode. Everything it does by itself
// happens in DoUpdate, which the outermost update bracket runs after every
// change; the update thread ticks every 100 ms on the instance's clock to
// keep the loop alive when nothing else changes and to jump to fixed times.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/Playlist.h"
#include "Playlist/engine/PlaybackContentSnapshot.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/Playout/PlaybackBackgroundSources.h"
#include "modules/Playout/PlaybackContent.h"
#include "modules/Playout/PlaybackDatabaseSync.h"
#include "modules/Playout/PlaybackDurations.h"
#include "modules/Playout/PlaybackHistory.h"
#include "modules/Playout/PlaybackPrebuffer.h"
#include "modules/Playout/PlaybackSnapshot.h"
#include "modules/Playout/PlaybackUpdateThread.h"

namespace skarvel {

// Change bits of the playback control besides those of the playlist.
constexpr uint32_t PLAYBACKCHANGE_AUTOMATION = 0x10;
constexpr uint32_t PLAYBACKCHANGE_AUTOMATIONPLAYING = 0x20;
constexpr uint32_t PLAYBACKCHANGE_OPTIONS = 0x200;

class TPlaybackControlItemMetadata : public TPlaylistItemMetadata, public virtual IPlaybackControlItemMetadata {
  SKARVEL_CLASS(TPlaybackControlItemMetadata, TPlaylistItemMetadata)

public:
  using TPlaylistItemMetadata::TPlaylistItemMetadata;
  ISourceControlPtr GetSourceControl() override { return ReadField(fSourceControl); }
  void SetSourceControl(const ISourceControlPtr& iValue) override { WriteFieldEx(fSourceControl, iValue, 1); }

private:
  ISourceControlPtr fSourceControl;
};

// What a playback control builds its players and detached sources with; the
// playout module gives the ordinary players, tests may give their own.
struct TPlaybackControlClasses {
  // The player iPlayer of playlist iPlaylist sharing the playlist's lock.
  std::function<IPlaylistPlayerControlPtr(IInstanceData& iInstance, int iPlaylist, int iPlayer, IMutexPtr iLock)>
      CreatePlayer;
  // An on-air source control of iItem on the routing node iNode, for an item
  // that plays without a player of its own.
  std::function<ISourceControlPtr(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const std::string& iNode)>
      CreateDetachedSourceControl;
};

// What the hour-playlist synchronisation asks of a database.
class IDatabasePlaylistSource {
public:
  virtual ~IDatabasePlaylistSource() = default;
  // The version text of the slot's playlist now in the database.
  virtual std::string GetPlaylistVersion(TDateTime iSlot) = 0;
  // The slot's playlist; oVersion receives the version loaded.
  virtual IPlaylistPtr GetPlaylist(TDateTime iSlot, std::string& oVersion) = 0;
};

class TPlaybackControl : public TPlaylist,
                         public virtual IPlaybackControlOperations,
                         public virtual IPlaybackControlView,
                         public virtual IPlaybackAutomation,
                         public virtual IDatabasePlaylistTarget,
                         public IPlayerControlOwner,
                         public IPlaybackContentSnapshotSource {
  SKARVEL_CLASS(TPlaybackControl, TPlaylist)

public:
  static void DescribeClass(TClassDescription& d);
  TPlaybackControl(IInstanceData& iInstance, int iIndex, TPlaybackControlClasses iClasses);
  ~TPlaybackControl() override;
  void BeforeDestruction() override;

  // IPlaybackControl
  IPlaylistPtr GetNextItems() override;

  // IPlaybackControlOperations
  int GetIndex() const override { return fIndex; }
  int GetPlayerCount() override;
  // ERangeError outside 0..count-1.
  IPlaylistPlayerControlPtr GetPlayer(int iIndex) override;
  // -1 for none or a null item.
  int GetPlayerOfItem(const IPlaylistItemPtr& iItem) override;
  void ReleaseBackgroundSources() override { fBackgroundSources.Release(); }
  int GetBackgroundSourceCount() { return fBackgroundSources.GetCount(); }
  int GetMaxHistoryCount() override { return fHistory.GetMaxCount(); }
  void SetMaxHistoryCount(int iValue) override { fHistory.SetMaxCount(iValue); }
  TTimeValue GetRemainingDuration() override;
  TPlaybackControlOptions GetOptions() override;
  void SetOptions(TPlaybackControlOptions iValue) override;
  void GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex, TTimeValue& oPosition) override;
  ISourceControlPtr GetSourceControl(int iIndex) override;
  // Where the content came from and whether it changed since (shares this control's lock).
  IPlaylistContentInfoPtr GetContentInfo() override { return fContent.GetInfo(); }
  std::string GetCurrentPlaylistFilename() override { return fContent.GetCurrentFilename(); }
  IPlaybackControlItemMetadataPtr GetActivePlaylistItemMetadata(int iIndex) override;
  // The list as the last update bracket left it; never waits for the lock
  // once the first bracket has ended.
  TPlaybackContentSnapshotPtr GetContentSnapshot() override { return fSnapshot.Get(); }

  // IPlaybackAutomation and the rest of the transport
  bool IsPlaying() override;
  int GetNextIndex() override;
  bool GetAutomation() override;
  void SetAutomation(bool iValue) override;
  bool GetAutomationPlaying() override;
  void AutomationPlay() override;
  void AutomationStop() override;
  void AutomationNext() override;
  void AutomationForceNext() override;
  // Automation starts nothing after the item that plays; no lock, no change bit.
  void AutomationBreak() override;
  // "AutomationJump: Invalid item" for an item not in the list.
  void AutomationJump(const IPlaylistItemPtr& iItem) override;
  void AutomationJumpSoft(const IPlaylistItemPtr& iItem) override;

  // IPlayerControlOwner
  void PlayerCommand(IOwnedPlayerControl& iSender, TPlayerCommand iCommand) override;
  void PlayerCanOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem, bool& ioAccept) override;
  void PlayerOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem,
                  const IPlaylistItemMetadataPtr& iMetadata, const ISourceControlPtr& iSourceControl,
                  bool iAsync) override;

  // Loads the next suitable item into an empty player; false when none was loaded.
  bool PlayerAutoLoad(int iPlayer, bool iAsync) override;
  // Assist mode: starts the loaded player with the topmost item and fades the others.
  void AssistNext() override;

  // Plays iItem on iSink without a player, as a background source: it ends
  // by itself and never loops. "Item is not playable." for an item that
  // cannot sound.
  void PlayItemDetached(const IPlaylistItemPtr& iItem, const IAudioSinkPtr& iSink) override {
    fBackgroundSources.PlayDetached(iItem, iSink);
  }

  // Replaces an embedded playlist item by a copy of its playlist's items
  // (after a dummy copy of the item with plcoUnpackEmbeddedPlaylistsDummy).
  // "Invalid item" for another kind of item (Exception) or one not in the
  // list (EListError); nothing changes then.
  void UnpackEmbeddedPlaylist(const IPlaylistItemPtr& iItem) override;

  // Item states set from outside. An item not in the list, or one that a
  // player holding it vetoes (it plays, fades or waits at its end), is left
  // as it is; a loaded, paused or failed player holding it is closed.
  void SetItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState) override {
    fHistory.SetItemState(iItem, iState);
  }
  // Every item above iItem becomes Skipped (played ones too) unless vetoed.
  void SkipTo(const IPlaylistItemPtr& iItem) override { fHistory.SkipTo(iItem); }
  // iItem and every item after it become Normal again.
  void RecycleFrom(const IPlaylistItemPtr& iItem) override { fHistory.RecycleFrom(iItem); }

  // Exchanges the items of two players that are not playing; nothing for
  // equal indices or one at or above the count, ERangeError for a negative one.
  void SwapPlayers(int iPlayer1, int iPlayer2) override;

  // Content operations: each replaces or saves the whole list in one bracket
  // and resets where the content came from. A file that cannot be read
  // raises before anything changes.
  // The config folder's "default%d.skp" with this control's 0-based index.
  std::string GetDefaultFilename() { return fContent.GetDefaultFilename(); }
  void ContentNew() override { fContent.New(); }
  // The default file's items, or an empty list without the file.
  void ContentLoadDefault() override { fContent.LoadDefault(); }
  void ContentLoadFile(const std::string& iFilename) { fContent.LoadFile(iFilename); }
  // With an importer, the file is read by it.
  void ContentLoadFile(const std::string& iFilename, const IPlaylistImporterPtr& iImporter) override {
    fContent.LoadFile(iFilename, iImporter);
  }
  void ContentLoadFileData(const std::string& iFilename, const IPlaylistPtr& iData) {
    fContent.LoadFileData(iFilename, iData);
  }
  // The importer only told how the data was read: the file is saved back in
  // the format its name stands for.
  void ContentLoadFileData(const std::string& iFilename, const IPlaylistImporterPtr&,
                           const IPlaylistPtr& iData) override {
    fContent.LoadFileData(iFilename, iData);
  }
  // The metadata a control gives an item, made from iGiven without any
  // control's lock (PrepareItemMetadata), and for every entry of iLoaded:
  // what AssignPrepared then takes in under the lock.
  static IInterfacePtr PrepareMetadata(IInstanceData& iInstance, const IInterfacePtr& iGiven);
  static TPreparedEntries PrepareLoaded(IInstanceData& iInstance, const IPlaylistPtr& iLoaded);
  // Raises "Cannot save to Untitled" for content that came from nowhere.
  void ContentSave() override { fContent.Save(); }
  // Written atomically; the provider, base and flag stay as they were.
  void ContentSaveDefault() override { fContent.SaveDefault(); }
  // Without an exporter the first one registered for the file's extension;
  // "No exporter found for %s" before anything changes when there is none.
  void ContentSaveAsFile(const std::string& iFilename, IPlaylistExporterPtr iExporter,
                         const IProgressIndicatorPtr& iProgressIndicator = nullptr) override {
    fContent.SaveAsFile(iFilename, std::move(iExporter), iProgressIndicator);
  }

  // The database version of a slot's playlist; an empty one forgets the slot.
  void SetLastKnownDatabasePlaylistVersion(TDateTime iSlot, const std::string& iVersion) override {
    fDatabaseSync.SetLastKnownVersion(iSlot, iVersion);
  }
  std::map<TDateTime, std::string> GetLastKnownDatabasePlaylistVersions() {
    return fDatabaseSync.GetLastKnownVersions();
  }
  // Brings the items of database hour playlists ("$PLAYLISTSLOT") up to the
  // database's newer versions: what played or plays stays, what follows it
  // in the slot's block becomes what follows it in the new version. Talks to
  // the database without holding the list; its errors reach the caller
  // before the list changes.
  void SyncDatabasePlaylists(IDatabasePlaylistSource& iSource) { fDatabaseSync.Sync(iSource); }
  // The same against a configured database: hours of a database that keeps
  // no versions are left as they are.
  void SyncDatabasePlaylists(const IDatabasePtr& iDatabase) override { fDatabaseSync.Sync(iDatabase); }

  // The text commands of the playlist with index iIndex ("AUTOMATION n ...",
  // "PLAYLIST n ..."), served by its control, and those every control serves
  // for its own players ("ALL PLAYERS ..."). The playout module declares them
  // for the configured playlists; a control declares its own when it comes
  // first. Failures of the file and item commands are logged, not raised.
  static TCommandSet CommandSet(int iIndex, int iPlayerCount);
  static TCommandSet AllPlayersCommandSet();

  // Stops and joins the update thread (tests that drive the loop alone),
  // and logs how late its timed passes ran.
  void StopUpdateThread() { fUpdateThread.Stop(); }
  // How late the update thread's timed passes ran against their due time
  // (woken passes are not counted), in whole milliseconds.
  using TUpdateLateness = TPlaybackUpdateThread::TLateness;
  TUpdateLateness GetUpdateLateness() const { return fUpdateThread.GetLateness(); }
  // How many waiting items keep an on-air source control opened ahead ("PrebufferCount").
  int GetPrebufferCount() { return fPrebuffer.GetCount(); }
  void SetPrebufferCount(int iValue) { fPrebuffer.SetCount(iValue); }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void CheckChanged(bool& ioNeedsUpdate) override;
  bool TryBeginProcessMessage() override;
  void EndProcessMessage() override;
  void AfterMessageQueueCreated() override;
  void DoUpdate() override;
  void NotifyChange() override;
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;
  IInterfacePtr PrepareItemMetadata(const IInterfacePtr& iItem, const IInterfacePtr& iGiven) override;
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ItemDeleting(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex, bool& ioAllow) override;
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoClear() override;
  void ItemMoving(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex, int iNewIndex) override;
  void ItemMoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex, int iNewIndex) override;
  void ItemChanged(TObjectID iID, uint32_t iChanges) override;
  void MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast) override;
  void DoGetItemPlaybackInfo(int iIndex, TItemPlaybackInfo& oInfo) override;
  void RecalculateTimes(TDateTime iBaseTime) override;
  TBacktimingOptions GetBacktimingOptions() override;
  TDateTime DoGetBaseTime() override;
  bool IsItemExcluded(const IPlaylistItemPtr& iItem) override;
  int TimingSteering() override;
  void DoAutoMix(IAutoMixRuleListPtr& oRules) override;
  bool IsAutoAutoMixActive() override;

private:
  // The roles that keep state of their own: each is a member below and works
  // on this control under its lock.
  friend class TPlaybackBackgroundSources;
  friend class TPlaybackContent;
  friend class TPlaybackDatabaseSync;
  friend class TPlaybackDurations;
  friend class TPlaybackHistory;
  friend class TPlaybackPrebuffer;
  friend class TPlaybackSnapshot;
  friend class TPlaybackUpdateThread;

  // The criteria of FindNextItem; empty include sets ask for nothing.
  struct TNextItemFilter {
    TPlaylistItemStatusFlags ExcludeStatus, IncludeStatus;
    TPlaylistItemOptions ExcludeOptions, IncludeOptions;
    TPlaylistItemCapabilities Capabilities;
    TPlaylistItemTypes Types = TPlaylistItemTypes::FromOrdinals(DescribeEnum(TPlaylistItemType{}).AllValues());
  };

  // Steps of the loop; each tells whether it changed something.
  bool AutomationRetirePlayers();
  void AutomationLoadPlayers();
  bool AutomationPreparePlayers();
  bool AutomationStartNext();
  // One candidate of AutomationStartNext: true to leave with oResult.
  bool AutomationStartCandidate(bool iAfterStartNext, bool& oResult);
  // Whether only the prebuffer thread opens the item: its open waits for a
  // server, and in the step loop it would hold the list for the server's time.
  bool OpensOnlyAhead(const IPlaylistItemPtr& iItem);
  // Automation starts on iItem, which only the prebuffer thread opens and
  // which is not open yet: whether the time it may take has run out. The
  // first call for an item starts the time.
  bool AwaitedStreamTimedOut(const IPlaylistItemPtr& iItem);
  // The first waiting item in no player or in one that can start it (oPlayer; -1: none).
  IPlaylistItemPtr FindAutomationCandidate(int& oPlayer);
  void ApplyFadeOutAll(const IPlaylistItemPtr& iItem);
  IPlaylistItemPtr FindNextItem(const TNextItemFilter& iFilter);
  int ChooseAutomationPlayer();
  void FillAutoHookContainers(const IPlaylistItemPtr& iOnly);
  void UpdatePrerolls();
  // The loaded player whose item comes first in the list; -1: none.
  int LoadedPlayerOfEarliestItem();
  void UpdateNextPlayer();
  void UpdateNextItems();
  // Automation arms the next item's source to be started by the audio
  // engine when the item on air ends or reaches its start-next point, so
  // that the two join without the gap it takes to notice the end here; the
  // step loop starts it as usual afterwards. Only where the step loop would
  // start exactly that item there; anything else takes the arming back.
  void UpdateFollowingStart();
  // The source on air, the next item's source and where on the first it follows; false: none.
  bool FindFollowingStart(IAudioSourcePtr& oLeader, IFollowingAudioSourcePtr& oFollower, TTimeValue& oAt);
  // Where on the leader's time line the next item starts (oAt) and where
  // the leader falls silent (oSoundEnd), -1 for its end; false when the
  // leader's markers end it where only the control threads can tell.
  static bool FollowingStartPoints(IPlaylistItem& iLeader, TSourceControlOptions iOptions,
                                   TTimeValue iNextItemPreroll, bool iActsOnMarkers, TTimeValue& oAt,
                                   TTimeValue& oSoundEnd);
  void DoAutomationJump(const IPlaylistItemPtr& iItem, bool iSoft);
  void CloseLoadedPlayersFrom(int iIndex);
  bool IsPlayerConsidered(IPlaylistPlayerControl& iPlayer);
  TTimeValue GetPlayerRemainingTime(IPlaylistPlayerControl& iPlayer);
  void MarkItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState);
  void MarkItemStarted(const IPlaylistItemPtr& iItem);
  IPlaylistItemMetadataPtr MetadataOf(const IPlaylistItemPtr& iItem);
  // The players that sound an item, with the item they hold, gathered once
  // for a walk over the whole list instead of asking every player per item.
  struct TSoundingPlayer {
    const IPlaylistItem* Item;
    IPlaylistPlayerControl* Player;
  };
  std::vector<TSoundingPlayer> SoundingPlayers();
  // Every player's item by player index (null for an empty player), asked
  // once for a walk over the list.
  std::vector<const IPlaylistItem*> PlayerItems();
  // A non-playable item's turn begins: it goes to the play log when the
  // options ask for it, then its start and stop actions run.
  void StartNonPlayable(const IPlaylistItemPtr& iItem);
  void RunPlaylistEmptyActions(bool iAsync);
  void Log(TLogCategory iCategory, const std::string& iMessage);
  // The commands' handlers (PlaybackCommands.cpp).
  enum TItemCommand { icLoad, icInsert, icAppend, icAddFile, icInsertFile, icAddID, icInsertID };
  void ServeCommands();
  void AutomationOn();
  void AutomationOff();
  void AutomationToggle();
  void CheckCommand();
  // What an item command reads (a playlist file, an audio file, a database
  // item) before it reaches the playlist: the items, or why there are none.
  struct TItemCommandItems {
    IPlaylistPtr Items;
    std::string Error;
    // A list loaded in place of the control's: its entries made ready.
    TPreparedEntries Prepared;
  };
  // Runs on the router's preparation thread, off the playlist's lock and thread.
  static std::shared_ptr<TItemCommandItems> ReadItemCommandItems(IInstanceData& iInstance, TItemCommand iKind,
                                                                 const std::string& iWhat);
  // iRead: what ReadItemCommandItems gave; read now when null.
  void ItemCommand(TItemCommand iKind, const std::string& iWhat, std::shared_ptr<TItemCommandItems> iRead = nullptr);
  void InsertIDAtCommand(const std::string& iIndex, const std::string& iID);
  // The link flags of every item, from the linked items and paddings.
  // oFreed, when given, receives the rows that stopped being link slaves.
  void UpdateLinkFlags(std::vector<int>* oFreed = nullptr);
  // A linked item in player iPlayer ended or passed its start-next point:
  // its chain's next item starts in the same player. True when it did.
  bool ContinueLinkChain(int iPlayer);
  // Assist mode: players follow the chains as the link flags change.
  bool AssistCheckLinks();
  // Assist mode: non-playable items after the history count as played.
  bool CleanUpNonPlayables();
  // A non-playable item's whole turn: started, then marked played.
  void RunNonPlayable(const IPlaylistItemPtr& iItem);
  // Unpacks every embedded playlist when asked to and the options say so.
  bool CheckEmbeddedPlaylists();
  // Assist mode: the presenter's players.
  bool AssistHandlePlayers();
  bool AssistAutoLoad();

  TPlaybackControlClasses fClasses;
  int fIndex;
  ICommandSetRegistrationPtr fCommandSet, fAllPlayersSet;
  std::vector<TCommandToken> fCommandsServed;
  std::string fLogicEnginePrefix;
  std::vector<IPlaylistPlayerControlPtr> fPlayer;
  IPlaylistPtr fNextItems;
  bool fAutomation = false;
  // Written without the lock by AutomationBreak.
  std::atomic<bool> fAutomationPlaying{false};
  TPlaybackControlOptions fOptions = DEFAULT_PLAYBACK_CONTROL_OPTIONS;
  bool fPlaylistEmptySent = false;
  double fGracePeriod = 0;
  bool fForceNext = false;
  int fAutomationPlayer = -1;
  // Automation started an item since it was switched on: a stream not ready
  // at its turn comes after another item then, and is passed over.
  bool fAutomationStartedItem = false;
  // The item that automation starts on and waits for the prebuffer thread
  // to open (see AwaitedStreamTimedOut), and when the wait ends; the update
  // thread meets that time.
  IPlaylistItemPtr fAwaitedStream;
  TDateTime fAwaitedStreamSince = 0;
  TDateTime fAwaitedStreamEnd = 0;
  int fIgnoreOverflowCount = 0;
  int fNextItemsLimit = 3;
  IPlaylistItemPtr fLastUnderrunActionItem;
  // What UpdateFollowingStart armed; the source goes with its player.
  std::weak_ptr<IFollowingAudioSource> fArmedFollower;
  std::weak_ptr<IAudioSource> fArmedLeader;
  TTimeValue fArmedAt = -1;
  int fDynamicContentInterval = 0;  // seconds; 0: no timer
  std::unique_ptr<TSimpleTimer> fDynamicContentTimer;
  std::string fLastMode;
  // Set while the times are calculated: the players sounding an item.
  std::vector<TSoundingPlayer> fTimingPlayers;
  bool fCalculatingTimes = false;
  // What the link flags and the prerolls must look at again: the rows whose
  // own inputs (state, status flags, options, cue points) changed since the
  // step last ran, or every row once the list's order, the players or the
  // options changed, or a change is still on its way as a message. The steps
  // then recalculate only the stretches those rows can reach.
  struct TPassRows {
    bool All = true;
    std::vector<int> Rows;
    void Mark(int iRow, int iCount) {
      if (All) return;
      // Beyond a quarter of the list a whole pass costs less than the stretches.
      if (static_cast<int>(Rows.size()) >= iCount / 4 + 8) All = true;
      else Rows.push_back(iRow);
    }
    void MarkAll() {
      All = true;
      Rows.clear();
    }
    // The rows, sorted once, for one pass; every row from now on.
    std::vector<int> Take() {
      std::vector<int> result;
      result.swap(Rows);
      std::sort(result.begin(), result.end());
      result.erase(std::unique(result.begin(), result.end()), result.end());
      return result;
    }
  };
  TPassRows fLinkRows, fPrerollRows;
  // The items the players held when the prerolls were last passed on.
  std::vector<const IPlaylistItem*> fPrerollPlayers;
  // Whether the list holds an auto-hook container; unknown after a change of its order.
  bool fHookContainersKnown = false, fHookContainers = false;
  // Inside a bracket this control handles a message of its queue in; left
  // by the bracket's end after the lock is released.
  std::atomic<int> fHandlingMessage{0};
  // How many rows are played or skipped, kept per row between changes of the
  // list's order; -1: count anew.
  std::vector<char> fHistoryRows;
  int fHistoryTotal = -1;
  int TotalHistoryCount();
  // The list's order changed: nothing kept per row holds.
  void ForgetRows();
  void MarkPassRow(int iRow);
  int RowOfObservable(const IObservablePtr& iItem);
  void MarkPassAll();
  // Passes left for a later message of the same run (see DoUpdate).
  static constexpr int MAX_POSTPONED_PASSES = 64;
  int fPostponedPasses = 0;
  // Whether a change may still wait in the queue, naming no row yet.
  bool ChangesStillQueued();
  bool fEmbeddedPlaylistsCheck = false;
  TPlaybackBackgroundSources fBackgroundSources{*this};
  TPlaybackContent fContent{*this};
  TPlaybackHistory fHistory{*this};
  TPlaybackDatabaseSync fDatabaseSync{*this};
  TPlaybackPrebuffer fPrebuffer{*this};
  TPlaybackDurations fDurations{*this};
  TPlaybackUpdateThread fUpdateThread{*this};
  TPlaybackSnapshot fSnapshot{*this};
};
using TPlaybackControlPtr = std::shared_ptr<TPlaybackControl>;

// A playlist file read for the air. A damaged file raises with the damage
// rather than giving what could be salvaged: the list on air stays as it is.
IPlaylistPtr LoadPlayoutPlaylistFile(IInstanceData& iInstance, const std::string& iFilename);

// The ordinary players, and on-air source controls on a player's routing node.
TPlaybackControlClasses OrdinaryPlaybackControlClasses();

}  // namespace skarvel
