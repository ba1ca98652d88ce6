/*
 * Sets up a playback control, takes it down again and keeps what it remembers about its list and
 * players in step with every change. Construction builds the players and starts the helpers, the
 * queue step connects the observers and commands, and BeforeDestruction undoes this in a fixed
 * order. The list hooks close loaded players whose turn may have changed and drop all state kept
 * by row number, while the change handlers mark just the touched row, so a later pass has less to
 * recalculate. The timing overrides at the end tell the playlist's time calculation what sounds
 * now. The players work on the control's lock, the items keep their own.
 */
#include "modules/Playout/PlaybackControl.h"

#include <algorithm>
#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/core/InterfaceCast.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/PlaylistUniqueIDs.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/Playout/OnAirSourceControl.h"
#include "modules/Playout/OrdinaryPlayerControl.h"
#include "modules/Playout/PlaylistContent.h"
#include "Classes/messages/MessageQueue.h"

namespace skarvel {


namespace {
constexpr const char* kPlaybackMainCategory = "Skarvel";

// Both states count as history. TotalHistoryCount and MarkPassRow have to use the same test, or
// the running total would drift away from the marks kept per row.
bool PlayedOrSkipped(TPlaylistItemState iState) { return iState == pisPlayed || iState == pisSkipped; }

}  // namespace

// The two functions capture nothing and get the instance with each call, so the returned set can
// be copied and kept independently of any instance.
TPlaybackControlClasses OrdinaryPlaybackControlClasses() {
  TPlaybackControlClasses classes;
  classes.CreatePlayer = [](IInstanceData& iInstance, int iPlaylist, int iPlayer, IMutexPtr iLock) {
    return IPlaylistPlayerControlPtr(
        CreateOwnedInstanceObject<TOrdinaryPlayerControl>(iInstance, iPlaylist, iPlayer, std::move(iLock)));
  };
  classes.CreateDetachedSourceControl = [](IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                           const std::string& iNode) -> ISourceControlPtr {
    IAudioSinkPtr sink = iInstance.RequireService<IAudioCreators>()->CreatePlaybackSink(iNode);
    return CreateInstanceObject<TOnAirSourceControl>(iInstance, iItem->BuildSource(apOnAir), sink);
  };
  return classes;
}

void TPlaybackControl::DescribeClass(TClassDescription& d) {
  d.ClassID("TPlaybackControl").MessageQueue(mqtThread).ObserveLogicEngine(true);
}

// The items keep their own locks: their audio sources and source controls
// read them while holding their own, and this control reads those under its
// lock, so sharing it with the items would close a cycle.
TPlaybackControl::TPlaybackControl(IInstanceData& iInstance, int iIndex, TPlaybackControlClasses iClasses)
    : TPlaylist(iInstance, false), fClasses(std::move(iClasses)), fIndex(iIndex) {
  // The name shown outside counts from 1, while fIndex and the config section count from 0: index
  // 0 gives "Playlist/Playlist 1/" here but reads its settings from "Playlist0".
  fLogicEnginePrefix = "Playlist/Playlist " + std::to_string(iIndex + 1) + "/";
  IFactory& factory = iInstance.GetFactory();
  // A scratch list: it neither observes nor times the items, which share this
  // control's lock; a list that did would lock them from its own thread.
  fNextItems = factory.CreateTemporaryPlaylist();
  fContent.Init();
  fUnique = true;
  fUseItemsIndex = true;
  // Settings of this playlist, read once.
  if (auto config = iInstance.GetConfig()) {
    const std::string section = "Playlist" + std::to_string(iIndex);
    fOptions = TEnumSet<TPlaybackControlOptions>::FromConfig(config, kPlaybackMainCategory, section,
                                                             DEFAULT_PLAYBACK_CONTROL_OPTIONS);
    fHistory.InitMaxCount(config->ReadInteger(kPlaybackMainCategory, section, "MaxHistoryCount", 3));
    fGracePeriod = config->ReadInteger(kPlaybackMainCategory, section, "GracePeriod", 0);
    fPrebuffer.InitCount(config->ReadInteger(kPlaybackMainCategory, section, "PrebufferCount", 5));
    // This and the next setting come from sections without the playlist's index, so all playlists
    // on the same configuration read the same values.
    fNextItemsLimit = config->ReadInteger(kPlaybackMainCategory, "Options", "NextLoggingLimit", 3);
    // Read in seconds; the timer is later given a thousand times the value, so 30 becomes 30000.
    fDynamicContentInterval = config->ReadInteger(kPlaybackMainCategory, "DynamicContent", "UpdateInterval", 0);
  }
  int playerCount = 2;
  if (auto config = iInstance.GetConfig())
    playerCount = config->ReadInteger(kPlaybackMainCategory, "Playlist" + std::to_string(iIndex), "PlayerCount", 2);
  // Keeps at least one player and at most eight: a configured 0 or -3 gives 1, and 20 gives 8.
  playerCount = std::clamp(playerCount, 1, 8);
  // Checked before the loop, because calling an empty std::function would raise
  // std::bad_function_call instead of this message. None of the helpers started at the end of the
  // constructor is running yet, so raising here leaves none of them to stop.
  if (!fClasses.CreatePlayer) throw Exception("No player class for the playback control");
  for (int i = 0; i < playerCount; ++i) {
    // Each player gets the control's own mutex, so a scope held on the control also covers what
    // its players hold. The owner is a plain pointer back to this control, which BeforeDestruction
    // has to clear.
    fPlayer.push_back(fClasses.CreatePlayer(iInstance, iIndex, i, MutexPtr()));
    fPlayer.back()->SetPlayerOwner(this);
  }
  if (auto engine = iInstance.GetService<ILogicEngine>()) {
    try {
      engine->DeclareParameterWithValue(
          TParameterInfo::Create(fLogicEnginePrefix + "Mode", "Playlist " + std::to_string(iIndex + 1) + " Mode", "",
                                 TParameterValueDefinition::NewString(), paRead),
          TParameterValue("ASSIST"));
    } catch (const std::exception&) {
      // A second control of the same number (tests, a restarted engine) keeps the declaration.
    }
  }
  // Matches both the value declared to the logic engine above and fAutomation, which starts as
  // false.
  fLastMode = "ASSIST";
  // Started after the settings and players are in place, because from here on another thread may
  // work on this control.
  fUpdateThread.Start(iIndex);
  fPrebuffer.Start();
  fDurations.Start();
}

// Nothing is left to do here: the orderly shutdown runs in BeforeDestruction, while the object is
// still whole.
TPlaybackControl::~TPlaybackControl() = default;

// Second half of the setup, for what needs the finished object or its message queue: the snapshot
// first, then the timer, the observers and finally the commands.
void TPlaybackControl::AfterMessageQueueCreated() {
  TPlaylist::AfterMessageQueueCreated();
  {
    // The fields have their defaults now; the lock hands them to the thread that publishes.
    TReadScope read(*this);
    fSnapshot.Start();
  }
  // Started once the control is whole: the timer calls at once.
  if (fDynamicContentInterval > 0)
    fDynamicContentTimer = std::make_unique<TSimpleTimer>(
        fDynamicContentInterval * 1000,
        [this] {
          // A failed update is logged and goes no further, so the error does not travel into the
          // timer and a later tick can try again.
          try {
            HandleDynamicContent(false);
          } catch (const std::exception& e) {
            Log(lcError, std::string("Updating dynamic content failed: ") + e.what());
          }
        },
        "DynamicContentTimer PlaybackControl");
  // Without a queue there is nothing to observe with, and the control serves no commands either;
  // the snapshot and the timer above run all the same.
  if (!MessageQueue()) return;
  // The update thread follows the instance's time correction.
  MessageQueue()->SubscribeToMessage(MSG_INSTANCE_TIMECORRECTION_CHANGE);
  for (const auto& player : fPlayer) MessageQueue()->BeginObserve(player);
  MessageQueue()->BeginObserve(fContent.GetInfo());
  // Comes last, so that a command arriving at once meets a control that already observes its
  // players and its content info.
  ServeCommands();
}

// The order matters. The deletion mark comes first: from then on ItemDeleting vetoes nothing and
// NotifyChange publishes no snapshot. Next go the sources of new work, which are commands, timer
// and helpers, then the observers, and only then are the players closed. The base class follows
// last, since the steps before it still use the list, its lock and its queue.
void TPlaybackControl::BeforeDestruction() {
  MarkDeleting();
  fCommandsServed.clear();
  fDynamicContentTimer.reset();
  // Joined before the update scope below is opened. The thread's passes need the control's lock,
  // so waiting for it while holding that lock could last forever.
  StopUpdateThread();
  fPrebuffer.Stop();
  fDurations.Stop();
  if (MessageQueue()) {
    for (const auto& player : fPlayer) MessageQueue()->EndObserve(player);
    MessageQueue()->EndObserve(fContent.GetInfo());
  }
  {
    TUpdateScope update(*this);
    fBackgroundSources.Clear();
    for (const auto& player : fPlayer) {
      // The owner is cleared before the close, so that closing cannot call back into a control
      // that is being taken down.
      player->SetPlayerOwner(nullptr);
      player->DoClose();
    }
    update.End();
  }
  TPlaylist::BeforeDestruction();
}

// Without a system log the message is dropped, so callers need no check of their own.
void TPlaybackControl::Log(TLogCategory iCategory, const std::string& iMessage) {
  if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iMessage);
}

// ---------------------------------------------------------------- simple operations

int TPlaybackControl::GetPlayerCount() { return static_cast<int>(fPlayer.size()); }

IPlaylistPlayerControlPtr TPlaybackControl::GetPlayer(int iIndex) {
  if (iIndex < 0 || iIndex >= GetPlayerCount()) throw ERangeError("Player index out of range");
  return fPlayer[static_cast<size_t>(iIndex)];
}

// Compares by identity and returns the first match. The null test has to come first: an empty
// player holds a null item, so a null iItem would otherwise be found in it.
int TPlaybackControl::GetPlayerOfItem(const IPlaylistItemPtr& iItem) {
  if (!iItem) return -1;
  TReadScope read(*this);
  for (size_t i = 0; i < fPlayer.size(); ++i)
    if (fPlayer[i]->GetItem() == iItem) return static_cast<int>(i);
  return -1;
}

bool TPlaybackControl::IsPlaying() {
  TReadScope read(*this);
  return std::any_of(fPlayer.begin(), fPlayer.end(), [](const auto& p) { return p->IsActive(); });
}

TTimeValue TPlaybackControl::GetRemainingDuration() { return ReadField(fRemainingDuration); }

TPlaybackControlOptions TPlaybackControl::GetOptions() { return ReadField(fOptions); }

void TPlaybackControl::SetOptions(TPlaybackControlOptions iValue) {
  TUpdateScope update(*this);
  // Setting the value it already has leaves no change bit and asks for no new look at the embedded
  // playlists.
  if (!(fOptions == iValue)) {
    fOptions = iValue;
    fChanged |= PLAYBACKCHANGE_OPTIONS;
    // The new options may ask for embedded playlists to be unpacked, so items already in the list
    // have to be checked again, not just those added later.
    fEmbeddedPlaylistsCheck = true;
  }
  update.End();
}

// The row of the first player flagged as next, or else the row after the furthest item held by a
// player, and never less than the history count. With a history of 3 and players holding rows 3
// and 4, the result is 4 if the second player is next, and 5 if neither is. A next player whose
// item is not in the list gives the value reached so far.
int TPlaybackControl::GetNextIndex() {
  TReadScope read(*this);
  int result = GetHistoryCount();
  for (const auto& player : fPlayer) {
    const int index = IndexOf(player->GetItem());
    if (player->GetIsNext()) return index >= 0 ? index : result;
    if (index >= 0) result = std::max(result, index + 1);
  }
  return result;
}

void TPlaybackControl::GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex,
                                            TTimeValue& oPosition) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  oPlayerIndex = GetPlayerOfItem(DoGetPlaylistItem(iIndex));
  oState = pbsNone;
  // Stands for "no position" and remains when no player holds the item, or when the player has no
  // source or one that cannot be cued.
  oPosition = -1.0;
  if (oPlayerIndex < 0) return;
  auto& player = *fPlayer[static_cast<size_t>(oPlayerIndex)];
  oState = PlaybackStateOf(player.GetState());
  auto source = player.GetOnAirSourceControl();
  if (source && source->IsCueable()) oPosition = source->GetPosition();
}

// Gives the control kept in the item's metadata, not the one its player reports. The shared
// pointer keeps the metadata alive after the list's lock is released, and the field is then read
// through the metadata's own accessor.
ISourceControlPtr TPlaybackControl::GetSourceControl(int iIndex) {
  auto metadata = GetActivePlaylistItemMetadata(iIndex);
  return metadata ? metadata->GetSourceControl() : nullptr;
}

IPlaybackControlItemMetadataPtr TPlaybackControl::GetActivePlaylistItemMetadata(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(DoGetPlaylistItemMetadata(iIndex));
}

// Hands out a new list, so a caller can reorder or clear it without touching fNextItems; the items
// in it are the same objects. Rows and expected start times are first collected under the scratch
// list's lock and then put together after its release.
IPlaylistPtr TPlaybackControl::GetNextItems() {
  std::vector<IPlaylistItemPtr> items;
  std::vector<TDateTime> times;
  {
    TReadScope read(*fNextItems);
    for (int i = 0; i < fNextItems->GetCount(); ++i) {
      items.push_back(fNextItems->GetItem(i));
      times.push_back(fNextItems->GetMetadata(i)->GetStartTime(sttExpected));
    }
  }
  // Built without holding the list: adding locks the items, which share this control's lock.
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*result);
  for (size_t i = 0; i < items.size(); ++i) {
    result->Add(items[i]);
    result->GetMetadata(static_cast<int>(i))->SetStartTime(sttExpected, times[i]);
  }
  update.End();
  return result;
}

// Null for an item that is not in the list, which turns MarkItemState and MarkItemStarted into
// quiet no-ops for it.
IPlaylistItemMetadataPtr TPlaybackControl::MetadataOf(const IPlaylistItemPtr& iItem) {
  const int index = IndexOf(iItem);
  return index >= 0 ? DoGetPlaylistItemMetadata(index) : nullptr;
}

void TPlaybackControl::MarkItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState) {
  if (auto metadata = MetadataOf(iItem)) metadata->SetState(iState);
}

void TPlaybackControl::MarkItemStarted(const IPlaylistItemPtr& iItem) {
  auto metadata = MetadataOf(iItem);
  if (!metadata) return;
  // One bracket around state, start times and flag makes them a single change. The clock is read
  // once, so the started and real times are equal, and the flags are read before being written so
  // that those already set survive.
  TUpdateScope update(*metadata);
  metadata->SetState(pisPlaying);
  // When it went on air: the start the times count from, and the real one
  // the playlist content reports for it once it has played.
  const TDateTime now = Instance().FakeNow();
  metadata->SetStartTime(sttStarted, now);
  metadata->SetStartTime(sttReal, now);
  auto flags = metadata->GetStatusFlags();
  flags.Include(pisfWasStarted);
  metadata->SetStatusFlags(flags);
  update.End();
  // The daily log tells what went on air, also without a window.
  Log(lcInfo, "Playlist " + std::to_string(fIndex + 1) + ": playing \"" + iItem->GetTitle() + "\"");
}

// ---------------------------------------------------------------- list hooks

IInterfacePtr TPlaybackControl::CreateItemMetadata(const IInterfacePtr&) {
  return CreateInstanceObject<TPlaybackControlItemMetadata>(Instance(), this);
}

IInterfacePtr TPlaybackControl::PrepareItemMetadata(const IInterfacePtr&, const IInterfacePtr& iGiven) {
  return PrepareMetadata(Instance(), iGiven);
}

IInterfacePtr TPlaybackControl::PrepareMetadata(IInstanceData& iInstance, const IInterfacePtr& iGiven) {
  // Made on a lock of its own and bound to the control only when taken in:
  // filling it takes nothing of the control's.
  auto metadata = CreateInstanceObject<TPlaybackControlItemMetadata>(iInstance, nullptr);
  // Has to come before the two resets below; the other way round, the start times of the given
  // metadata would come back. Without a given one, or with one of another kind, the defaults stay.
  if (auto given = InterfaceCast<ISerializableListMetadata>(iGiven)) metadata->Assign(given);
  // What taking it in sets (DoItemAdded, the unique ID), set beforehand: it
  // then changes nothing there.
  metadata->SetStartTime(sttStarted, -1.0);
  metadata->SetStartTime(sttReal, -1.0);
  // Only an empty ID is filled, so an entry that brings its own ID keeps it.
  if (metadata->GetUniqueID().empty()) metadata->SetUniqueID(NewPlaylistItemUniqueID());
  return metadata;
}

TBaseList::TPreparedEntries TPlaybackControl::PrepareLoaded(IInstanceData& iInstance, const IPlaylistPtr& iLoaded) {
  return PrepareEntries(iLoaded, [&iInstance](const IInterfacePtr&, const IInterfacePtr& iGiven) {
    return PrepareMetadata(iInstance, iGiven);
  });
}

// The new item may have to play before those already loaded, so players waiting with an item at or
// after its row are closed first. Inserting at row 4 closes a loaded player holding row 5 and
// leaves one holding row 3.
void TPlaybackControl::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  CloseLoadedPlayersFrom(iIndex);
  TPlaylist::ValidateItem(iItem, iMetadata, iIndex);
}

void TPlaybackControl::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TPlaylist::DoItemAdded(iItem, iMetadata, iIndex);
  ForgetRows();
  if (auto metadata = std::dynamic_pointer_cast<IPlaylistItemMetadata>(iMetadata)) {
    metadata->SetStartTime(sttStarted, -1.0);
    metadata->SetStartTime(sttReal, -1.0);
  }
  // The list has something to play again, so its running empty may be reported anew.
  fPlaylistEmptySent = false;
  if (std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(iItem)) fEmbeddedPlaylistsCheck = true;
  // Removed and inserted again within one pass: it never left.
  fHistory.ItemAdded(iItem);
}

// A player that is empty, loaded, paused or failed lets its item go and is closed. Any other state
// vetoes the removal, so an item cannot vanish while it sounds. During the control's own
// destruction nothing is vetoed, because the list has to empty itself.
void TPlaybackControl::ItemDeleting(const IInterfacePtr& iItem, const IInterfacePtr&, int, bool& ioAllow) {
  if (IsDeleting()) return;
  for (const auto& player : fPlayer) {
    if (player->GetItem() != iItem) continue;
    switch (player->GetState()) {
      case psEmpty:
      case psLoaded:
      case psError:
      case psPaused: player->DoClose(); break;
      default: ioAllow = false; return;
    }
  }
}

void TPlaybackControl::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TPlaylist::ItemRemoved(iItem, iMetadata, iIndex);
  ForgetRows();
  fHistory.ItemRemoved(iItem, iMetadata);
}

void TPlaybackControl::DoClear() {
  // The guard has to exist before the base class starts clearing and lasts until the end of the
  // method.
  TPlaybackHistory::TKeepOutOfRecycleBin keepOut(fHistory);
  TPlaylist::DoClear();
  ForgetRows();
}

// Closes waiting players whose item lies anywhere between the two rows, because the order there
// changes. Moving row 2 to row 5, or 5 to 2, affects rows 2 to 5, and a player holding row 6 stays
// loaded. This needs the rows as they are before the move; an item not in the list has index -1
// and falls outside the range.
void TPlaybackControl::ItemMoving(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex,
                                  int iNewIndex) {
  const int low = std::min(iOldIndex, iNewIndex), high = std::max(iOldIndex, iNewIndex);
  for (const auto& player : fPlayer) {
    if (!IsPlayerConsidered(*player)) continue;
    const int index = IndexOf(player->GetItem());
    if (index >= low && index <= high) player->DoClose();
  }
  TPlaylist::ItemMoving(iItem, iMetadata, iOldIndex, iNewIndex);
}

void TPlaybackControl::ItemMoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex,
                                 int iNewIndex) {
  TPlaylist::ItemMoved(iItem, iMetadata, iOldIndex, iNewIndex);
  ForgetRows();
}

// ---------------------------------------------------------------- what the next pass looks at

void TPlaybackControl::MarkPassAll() {
  fLinkRows.MarkAll();
  fPrerollRows.MarkAll();
  fHookContainersKnown = false;
}

// Everything kept by row number would name other items after an insertion, removal or move, so it
// is all dropped together. Each hook that changes the order has to call this.
void TPlaybackControl::ForgetRows() {
  MarkPassAll();
  fSnapshot.MarkAll();
  fHistoryTotal = -1;
}

// Walks the list only when the total is unknown. Afterwards MarkPassRow keeps total and marks up
// to date, and both have to change together.
int TPlaybackControl::TotalHistoryCount() {
  if (fHistoryTotal < 0) {
    const int count = DoGetCount();
    fHistoryRows.assign(static_cast<size_t>(count), 0);
    fHistoryTotal = 0;
    for (int i = 0; i < count; ++i)
      if (PlayedOrSkipped(CastMetadata(i).Metadata->GetState())) {
        fHistoryRows[static_cast<size_t>(i)] = 1;
        ++fHistoryTotal;
      }
  }
  return fHistoryTotal;
}

void TPlaybackControl::MarkPassRow(int iRow) {
  if (fHistoryTotal >= 0) {
    // A row outside the list, or beyond what was counted, cannot be corrected singly, so the total
    // is given up and counted again when next asked for.
    if (iRow < 0 || static_cast<size_t>(iRow) >= fHistoryRows.size() || iRow >= DoGetCount()) {
      fHistoryTotal = -1;
    } else {
      const char history = PlayedOrSkipped(CastMetadata(iRow).Metadata->GetState()) ? 1 : 0;
      // Adds the difference between the new and the old mark: Normal to Played gives +1, Played to
      // Skipped 0, and Played back to Normal -1.
      fHistoryTotal += history - fHistoryRows[static_cast<size_t>(iRow)];
      fHistoryRows[static_cast<size_t>(iRow)] = history;
    }
  }
  if (iRow < 0) {
    // An entry not (or no longer) in the list: nothing tells where it reaches.
    fLinkRows.MarkAll();
    fPrerollRows.MarkAll();
    return;
  }
  const int count = DoGetCount();
  // For a list of 100 rows, 33 marks are kept (100 / 4 + 8) and the next one turns the pass into a
  // whole one. A row marked twice counts twice here, since duplicates are removed only when the
  // rows are taken.
  fLinkRows.Mark(iRow, count);
  fPrerollRows.Mark(iRow, count);
}

int TPlaybackControl::RowOfObservable(const IObservablePtr& iItem) {
  // The list's index finds the entry; a search by ID would walk the list.
  return iItem ? IndexOf(std::dynamic_pointer_cast<IInterface>(iItem)) : -1;
}

// While this control handles a message, the queue is busy with that very message, so only those
// waiting behind it count. At other times a queue that is not idle is enough.
bool TPlaybackControl::ChangesStillQueued() {
  TMessageQueue* queue = MessageQueue();
  if (!queue) return false;
  return fHandlingMessage > 0 ? queue->PendingMessages() > 0 : !queue->IsIdle();
}

void TPlaybackControl::NotifyChange() {
  TPlaylist::NotifyChange();
  // Readers that must not wait for the lock see the list as it stands now.
  if (!IsDeleting()) fSnapshot.Publish(fChanged);
}

// Counts only when the base class has let the message begin; each success is matched by the
// decrement in EndProcessMessage.
bool TPlaybackControl::TryBeginProcessMessage() {
  if (!TPlaylist::TryBeginProcessMessage()) return false;
  ++fHandlingMessage;
  return true;
}

void TPlaybackControl::EndProcessMessage() {
  // The destructor lowers the count after the base class has finished, even if that raises. A pass
  // run from within the base call therefore still sees that a message is being handled.
  struct TEnd {
    std::atomic<int>& Count;
    ~TEnd() { --Count; }
  } end{fHandlingMessage};
  TPlaylist::EndProcessMessage();
}

// Finds the row once and uses it for all that follows. An item that has left the list gives -1,
// which makes MarkPassRow mark every row; there is then no metadata whose source could be
// released.
void TPlaybackControl::ItemChanged(TObjectID iID, uint32_t iChanges) {
  TPlaylist::ItemChanged(iID, iChanges);
  const IObservablePtr item = FindByID(iID);
  const int row = RowOfObservable(item);
  MarkPassRow(row);
  fPrebuffer.MarkDirty();
  // A file item with another file, or one whose duration was cleared.
  if (iChanges & (ITEMCHANGE_GENERAL | ITEMCHANGE_DURATION))
    fDurations.ItemChanged(std::dynamic_pointer_cast<IInterface>(item));
  // New content (a container's list, or a file item's file and the like): a
  // source opened ahead for the old one would play the old audio.
  if (iChanges & (ITEMCHANGE_CONTENT | ITEMCHANGE_GENERAL)) {
    if (row >= 0)
      if (auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(DoGetPlaylistItemMetadata(row)))
        fPrebuffer.Release(*metadata);
  }
}

void TPlaybackControl::MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast) {
  TPlaylist::MetadataChanged(iMetadataID, iChanges, iBroadcast);
  const int row = RowOfObservable(FindByMetadataID(iMetadataID));
  // A metadata no longer in the list went with a change of its order.
  if (row >= 0) fSnapshot.MarkRow(row);
  // Called for -1 as well, unlike the snapshot above: the link and preroll steps then look at
  // every row, and the history is counted anew.
  MarkPassRow(row);
  // Played, skipped, overflowing or failed items are not opened ahead.
  if (iChanges & (METADATACHANGE_STATE | METADATACHANGE_CALCULATED)) fPrebuffer.MarkDirty();
}

// Whether the control may empty this player by itself. Never one in PFL, playing or fading;
// otherwise any player in automation, but in assist mode only one with auto-load, so that what the
// presenter loaded by hand stays. A paused player can qualify too.
bool TPlaybackControl::IsPlayerConsidered(IPlaylistPlayerControl& iPlayer) {
  if (iPlayer.GetPFL()) return false;
  const TPlayerState state = iPlayer.GetState();
  if (state == psPlaying || state == psFading) return false;
  return fAutomation || iPlayer.GetOptions().Contains(poAutoLoad);
}

void TPlaybackControl::CloseLoadedPlayersFrom(int iIndex) {
  for (const auto& player : fPlayer) {
    if (!IsPlayerConsidered(*player) || !player->GetItem()) continue;
    if (IndexOf(player->GetItem()) >= iIndex) player->DoClose();
  }
}

// ---------------------------------------------------------------- timing steering

std::vector<TPlaybackControl::TSoundingPlayer> TPlaybackControl::SoundingPlayers() {
  // The entries are plain pointers that keep nothing alive, so the result is good only as long as
  // the players cannot change their items.
  std::vector<TSoundingPlayer> result;
  for (const auto& player : fPlayer) {
    const TPlayerState state = player->GetState();
    if (state != psPlaying && state != psFading) continue;
    if (IPlaylistItemPtr item = player->GetItem()) result.push_back({item.get(), player.get()});
  }
  return result;
}

std::vector<const IPlaylistItem*> TPlaybackControl::PlayerItems() {
  std::vector<const IPlaylistItem*> result;
  result.reserve(fPlayer.size());
  for (const auto& player : fPlayer) result.push_back(player->GetItem().get());
  return result;
}

void TPlaybackControl::RecalculateTimes(TDateTime iBaseTime) {
  // The calculation asks for every item whether it sounds: the players are
  // asked once. Nothing the calculation does changes what they hold.
  fTimingPlayers = SoundingPlayers();
  fCalculatingTimes = true;
  // Resets the flag and the list even if the calculation raises. Otherwise DoGetItemPlaybackInfo
  // would go on using players gathered for an earlier moment.
  struct TEnd {
    TPlaybackControl& Self;
    ~TEnd() {
      Self.fCalculatingTimes = false;
      Self.fTimingPlayers.clear();
    }
  } end{*this};
  TPlaylist::RecalculateTimes(iBaseTime);
}

void TPlaybackControl::DoGetItemPlaybackInfo(int iIndex, TItemPlaybackInfo& oInfo) {
  oInfo = TItemPlaybackInfo{};
  IPlaylistItemMetadata* metadata = CastMetadata(iIndex).Metadata;
  const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
  // A waiting realtime item that does not overflow reports its calculated start. If a player
  // sounds the item, the source's own start time replaces this below.
  if (metadata->GetState() == pisNormal && flags.Contains(pisfRealtime) && !flags.Contains(pisfOverflow))
    oInfo.StartTime = metadata->GetStartTime(sttCalculated);
  const IPlaylistItem* item = CastItem(iIndex).Item;
  // Outside a calculation the players are asked afresh; within one this stays empty and the list
  // gathered by RecalculateTimes is used.
  const std::vector<TSoundingPlayer> asked = fCalculatingTimes ? std::vector<TSoundingPlayer>{} : SoundingPlayers();
  for (const TSoundingPlayer& sounding : fCalculatingTimes ? fTimingPlayers : asked) {
    if (sounding.Item != item) continue;
    auto source = sounding.Player->GetOnAirSourceControl();
    // A player without an on-air source is passed over, and the first one that has a source
    // decides. A source that cannot be cued reports position 0.
    if (!source) continue;
    oInfo.IsPlaying = true;
    oInfo.Position = source->IsCueable() ? source->GetPosition() : 0;
    oInfo.StartPosition = source->GetStartPosition();
    oInfo.StartTime = source->GetStartTime();
    return;
  }
}

TBacktimingOptions TPlaybackControl::GetBacktimingOptions() {
  TBacktimingOptions result;
  if (fOptions.Contains(plcoFixedTimeWaitHard)) result.Include(btoWaitHard);
  if (fOptions.Contains(plcoFixedTimeWaitSoft)) result.Include(btoWaitSoft);
  // Automation counts with the live remaining time whatever the options say. DoGetBaseTime uses
  // the same condition, and the two have to stay in agreement.
  if (fAutomation || fOptions.Contains(plcoLiveBacktiming)) result.Include(btoLiveRemaining);
  return result;
}

TDateTime TPlaybackControl::DoGetBaseTime() {
  return fAutomation || fOptions.Contains(plcoLiveBacktiming) ? Instance().FakeNow() : 0;
}

// The option has an effect only in automation; in assist mode the item keeps its place in the
// times.
bool TPlaybackControl::IsItemExcluded(const IPlaylistItemPtr& iItem) {
  return fAutomation && iItem->GetOptions().Contains(pioSkipInAutomation);
}

// Which items are left out of the times depends on the automation.
int TPlaybackControl::TimingSteering() { return fAutomation ? 1 : 0; }

void TPlaybackControl::DoAutoMix(IAutoMixRuleListPtr& oRules) { oRules = GetCombinedAutoMixRules(Instance()); }

bool TPlaybackControl::IsAutoAutoMixActive() {
  // Either one is enough: the playlist's own answer or this control's option.
  return TPlaylist::IsAutoAutoMixActive() || fOptions.Contains(plcoAutoMix);
}

}  // namespace skarvel
