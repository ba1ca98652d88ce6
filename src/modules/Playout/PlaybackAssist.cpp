// The playback control as the owner of its players (their commands and open
// requests), the assist steps of the loop and the messages it handles.
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {
int AssistPlayerIndex(IOwnedPlayerControl& iSender) { return iSender.GetIndex(); }
}  // namespace

// Carries out a player's command under the playlist's update scope. PFL off works at any time, PFL
// on needs an independent PFL or automation off, and the other commands are dropped while
// automation runs.
void TPlaybackControl::PlayerCommand(IOwnedPlayerControl& iSender, TPlayerCommand iCommand) {
  TUpdateScope update(*this);
  const int index = AssistPlayerIndex(iSender);
  if (iCommand == pcPFLOn) {
    if (iSender.GetOptions().Contains(poIndependentPFL) || !fAutomation) {
      // An empty player loads on demand first, so that PFL has an item to play. Under automation
      // this is left out, even with an independent PFL.
      if (!fAutomation && iSender.GetState() == psEmpty && iSender.GetOptions().Contains(poAutoLoadOnDemand))
        PlayerAutoLoad(index, false);
      iSender.DoSetPFL(true);
    }
  } else if (iCommand == pcPFLOff) {
    iSender.DoSetPFL(false);
  } else if (!fAutomation) {
    switch (iCommand) {
      case pcStart:
        if (iSender.GetOptions().Contains(poAutoPFLOff)) iSender.DoSetPFL(false);
        // Loads synchronously, because DoStart follows at once and needs the opened item.
        if (iSender.GetState() == psEmpty && iSender.GetOptions().Contains(poAutoLoadOnDemand))
          PlayerAutoLoad(index, false);
        if (iSender.DoStart()) {
          IPlaylistItemPtr item = iSender.GetItem();
          MarkItemStarted(item);
          // Padded link items above it ride on it, on the same output.
          for (int i = IndexOf(item) - 1; i >= 0; --i) {
            // Walks upwards and stops at the first item without the flag: for a start at 5 with 4
            // and 3 padded and 2 not, items 4 and 3 play along. An item outside the list has index
            // -1, and the walk doesn't begin.
            if (!DoGetPlaylistItemMetadata(i)->GetStatusFlags().Contains(pisfLinkSlavePadded)) break;
            fBackgroundSources.PlayLinked(DoGetPlaylistItem(i), index);
          }
        }
        break;
      case pcPause:
        // A paused item counts as not yet played. The linked background items stop even when
        // DoPause refuses.
        if (iSender.DoPause()) MarkItemState(iSender.GetItem(), pisNormal);
        fBackgroundSources.StopPlayer(index);
        break;
      case pcStop: {
        auto control = iSender.GetOnAirSourceControl();
        IPlaylistItemPtr item = iSender.GetItem();
        // A stop soon after the start takes the start back: with a grace period of 3, a cueable
        // item at 2.5 is paused and reset, at 3 it is stopped or faded out. A period of 0 turns
        // this off.
        if (fGracePeriod > 0 && control && item && item->IsCueable() && control->GetPlaybackDuration() < fGracePeriod) {
          iSender.DoPause();
          iSender.DoReset();
        } else if (item && item->GetOptions().Contains(pioFadeOnStop)) {
          iSender.DoFadeOut();
        } else {
          iSender.DoStop();
        }
        fBackgroundSources.StopPlayer(index);
        break;
      }
      case pcFadeOut:
        iSender.DoFadeOut();
        fBackgroundSources.StopPlayer(index);
        break;
      case pcReset: iSender.DoReset(); break;
      case pcClose: {
        // State, item and options are read before DoClose, because the history mark below depends
        // on how the player stood before it was emptied.
        const TPlayerState state = iSender.GetState();
        if (state == psLoaded || state == psEOF || state == psError || state == psPaused || state == psStopped) {
          IPlaylistItemPtr item = iSender.GetItem();
          const TPlayerControlOptions options = iSender.GetOptions();
          iSender.DoClose();
          // A loaded item that never started can only become skipped. Of the others a stopped one
          // is skipped too, while one closed at its end, in pause or after an error counts as
          // played.
          if (state == psLoaded && options.Contains(poHistoryOnCloseLoaded)) MarkItemState(item, pisSkipped);
          else if (state != psLoaded && options.Contains(poHistoryOnClose))
            MarkItemState(item, state == psStopped ? pisSkipped : pisPlayed);
        }
        fBackgroundSources.StopPlayer(index);
        break;
      }
      default: break;
    }
  }
  update.End();
}

// Decides without changing anything; PlayerOpen asks the same question again before it acts.
// Automation, a playing or fading player, and a null or unplayable item lead to a refusal.
void TPlaybackControl::PlayerCanOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem, bool& ioAccept) {
  TReadScope read(*this);
  ioAccept = false;
  const TPlayerState state = iSender.GetState();
  if (state == psPlaying || state == psFading || fAutomation || !iItem || !iItem->IsPlayable()) return;
  const int index = IndexOf(iItem);
  // An item from outside the list would be inserted, which is allowed only if this player is
  // empty, loaded, paused or in error.
  if (index < 0) {
    ioAccept = state == psEmpty || state == psLoaded || state == psError || state == psPaused;
    return;
  }
  // A link slave plays along with another item, so it can't be opened on its own.
  if (DoGetPlaylistItemMetadata(index)->GetStatusFlags().Contains(pisfLinkSlave)) return;
  const int holder = GetPlayerOfItem(iItem);
  if (holder < 0) {
    ioAccept = true;
  } else if (holder != iSender.GetIndex()) {
    // Another player gives the item up only if it is loaded, paused or in error, because
    // PlayerOpen closes that player. An item this player already holds is refused.
    const TPlayerState other = fPlayer[static_cast<size_t>(holder)]->GetState();
    ioAccept = other == psLoaded || other == psError || other == psPaused;
  }
}

void TPlaybackControl::PlayerOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem,
                                  const IPlaylistItemMetadataPtr& iMetadata, const ISourceControlPtr&, bool iAsync) {
  TUpdateScope update(*this);
  bool accept = false;
  // Checked inside the update scope and before the first change, so a refusal leaves list and
  // players as they were.
  PlayerCanOpen(iSender, iItem, accept);
  if (!accept) throw EMessage("Cannot open item.");
  IPlaylistItemPtr item = iItem;
  if (IndexOf(item) < 0) {
    // The list gets a copy, placed at the next index, or at 0 when there is none. The caller's
    // metadata is used only here; an item already listed keeps its own.
    item = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
    const int at = std::max(GetNextIndex(), 0);
    InsertWithMetadata(at, item, iMetadata);
  } else {
    const int holder = GetPlayerOfItem(item);
    // The former holder must let go first, so that two players never hold one item.
    if (holder >= 0) fPlayer[static_cast<size_t>(holder)]->DoClose();
  }
  auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(item));
  metadata->SetState(pisNormal);
  if (iSender.GetState() != psEmpty) iSender.DoClose();
  FillAutoHookContainers(item);
  iSender.DoOpen(item, metadata, iAsync, metadata->GetSourceControl());
  update.End();
}

// Fills an empty player with the next fitting item and tries further ones after a failure. Returns
// false when no item is found or the player wasn't empty to begin with.
bool TPlaybackControl::PlayerAutoLoad(int iPlayer, bool iAsync) {
  TUpdateScope update(*this);
  auto& player = *GetPlayer(iPlayer);
  bool loaded = false;
  while (player.GetState() == psEmpty && !loaded) {
    TNextItemFilter filter;
    filter.ExcludeStatus = {pisfLinkSlave};
    filter.Capabilities = {picPlayable};
    filter.Types = player.GetAutoLoadItemTypes();
    IPlaylistItemPtr item = FindNextItem(filter);
    if (!item) break;
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(item));
    const auto flagError = [&] {
      auto flags = metadata->GetStatusFlags();
      flags.Include(pisfError);
      metadata->SetStatusFlags(flags);
    };
    try {
      FillAutoHookContainers(item);
      player.DoOpen(item, metadata, iAsync, metadata->GetSourceControl());
      // An asynchronous opening counts as loaded once begun; an error that shows later is left to
      // AssistHandlePlayers. A synchronous one is judged at once, and a failed item is flagged and
      // closed so that the loop can go on.
      if (iAsync || player.GetState() != psError) loaded = true;
      else {
        flagError();
        player.DoClose();
      }
    } catch (const std::exception&) {
      flagError();
    }
  }
  update.End();
  return loaded;
}

// Starts the next loaded player before fading the others, so that the sound overlaps. With no
// player loaded nothing fades and the current item plays on.
void TPlaybackControl::AssistNext() {
  TUpdateScope update(*this);
  if (!fAutomation) {
    const int next = LoadedPlayerOfEarliestItem();
    if (next >= 0) {
      fPlayer[static_cast<size_t>(next)]->Start();
      for (size_t i = 0; i < fPlayer.size(); ++i)
        if (static_cast<int>(i) != next && fPlayer[i]->GetState() == psPlaying) fPlayer[i]->FadeOut();
    }
  }
  update.End();
}

bool TPlaybackControl::AssistHandlePlayers() {
  // Taken once before the loop, so that players closed or reset during this pass don't change the
  // answer for the later ones.
  const bool anyActive = IsPlaying();
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    const auto& player = fPlayer[i];
    const TPlayerControlOptions options = player->GetOptions();
    IPlaylistItemPtr item = player->GetItem();
    switch (player->GetState()) {
      case psPlaying:
      case psFading:
        if (!player->IsActive()) ContinueLinkChain(static_cast<int>(i));
        break;
      case psEOF:
        // A link chain that goes on takes precedence over unloading and resetting. With neither
        // option set the player stays at its end.
        if (ContinueLinkChain(static_cast<int>(i))) break;
        if (options.Contains(poAutoUnloadEOF)) {
          MarkItemState(item, pisPlayed);
          player->DoClose();
        } else if (options.Contains(poAutoStopOnEOF)) {
          player->DoReset();
        }
        break;
      case psError:
        if (options.Contains(poAutoUnloadError)) {
          MarkItemState(item, pisSkipped);
          player->DoClose();
        }
        break;
      case psPaused:
        // A paused player is let go only while something plays; it is then treated like a stopped
        // one.
        if (!anyActive || !options.Contains(poAutoReleasePause)) break;
        [[fallthrough]];
      case psStopped:
        if (options.Contains(poAutoUnloadSTOP)) {
          // The item counts as played here, whereas the close command marks the item of a stopped
          // player as skipped.
          MarkItemState(item, pisPlayed);
          player->DoClose();
        } else {
          player->DoReset();
        }
        break;
      default: break;
    }
  }
  return false;
}

// Begins at most one loading per call and returns true when it did. The loading is asynchronous,
// so the caller doesn't wait for the item to open.
bool TPlaybackControl::AssistAutoLoad() {
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    auto& player = *fPlayer[i];
    if (player.GetState() != psEmpty || !player.GetOptions().Contains(poAutoLoad)) continue;
    // Such a player waits while another auto-loading player is loading or loaded: with player 0
    // loaded, player 1 stays empty until player 0 has left that state.
    if (player.GetOptions().Contains(poAutoLoadSingle)) {
      bool othersBusy = false;
      for (const auto& other : fPlayer)
        if (other->GetOptions().Contains(poAutoLoad) &&
            (other->GetState() == psLoading || other->GetState() == psLoaded))
          othersBusy = true;
      if (othersBusy) continue;
    }
    if (PlayerAutoLoad(static_cast<int>(i), true)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- messages

void TPlaybackControl::DoProcessMessage(const TMessageRec& iMessage) {
  TPlaylist::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    // The corrected clock has jumped, so the loop must look at its times again now.
    case MSG_INSTANCE_TIMECORRECTION_CHANGE: fUpdateThread.Wake(); break;
    case MSG_SOURCECONTROL_EOF:
      fChanged |= CHANGE_ALL;
      fPrebuffer.MarkDirty();
      break;
    case MSG_CONTENTINFO_CHANGE: NotifyObserversData(MSG_PLAYBACKCONTROL_CONTENTINFOCHANGE, nullptr); break;
    case MSG_SOURCECONTROL_CONTENTCHANGE: fPrebuffer.DropSourceControl(iMessage.Sender); break;
    case MSG_PLAYBACKCONTROL_PLAY_DETACHED:
      if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData)) {
        std::string node;
        {
          // The scope covers only the lookup of the node and ends before the sink is created.
          // Without an automation player (-1) the first player's output serves.
          TReadScope read(*this);
          node = fPlayer[static_cast<size_t>(std::max(fAutomationPlayer, 0))]->GetDeviceConfigID();
        }
        PlayItemDetached(item, Instance().RequireService<IAudioCreators>()->CreatePlaybackSink(node));
      }
      break;
    // A player that changed state or passed its start-next point may let
    // automation go on: the closing bracket runs the loop.
    case MSG_PLAYERCONTROL_STATECHANGE:
      fChanged |= CHANGE_NODETAIL;
      fPrebuffer.MarkDirty();  // an item loaded, taken over or let go
      break;
    case MSG_PLAYERCONTROL_CHANGE: fChanged |= CHANGE_NODETAIL; break;
    default: break;
  }
}

// A negative index raises an error, while one beyond the last player, the same player twice or a
// playing player leaves all as it was.
void TPlaybackControl::SwapPlayers(int iPlayer1, int iPlayer2) {
  if (iPlayer1 < 0 || iPlayer2 < 0) throw ERangeError("Player index out of range");
  TUpdateScope update(*this);
  const int count = GetPlayerCount();
  if (iPlayer1 >= count || iPlayer2 >= count || iPlayer1 == iPlayer2) return;
  auto& player1 = *fPlayer[static_cast<size_t>(iPlayer1)];
  auto& player2 = *fPlayer[static_cast<size_t>(iPlayer2)];
  if (player1.GetState() == psPlaying || player2.GetState() == psPlaying) return;
  const IPlaylistItemPtr item1 = player1.GetItem(), item2 = player2.GetItem();
  // Both are closed before either opens, so that no item is in two players at once; the pointers
  // taken above keep the items at hand.
  player1.DoClose();
  player2.DoClose();
  const auto open = [this](IPlaylistPlayerControl& iPlayer, const IPlaylistItemPtr& iItem) {
    // An empty player passes on nothing, so swapping with it simply moves the other's item. An
    // item without playback metadata isn't opened again.
    if (!iItem) return;
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(iItem));
    if (!metadata) return;
    FillAutoHookContainers(iItem);
    iPlayer.DoOpen(iItem, metadata, false, metadata->GetSourceControl());
  };
  open(player1, item2);
  open(player2, item1);
  update.End();
}

}  // namespace skarvel
