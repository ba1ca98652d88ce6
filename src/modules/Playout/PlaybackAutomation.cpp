// The playback control's automation: the mode switch and transport, the
// step loop of DoUpdate, the automation steps and the update thread.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Classes/core/Exceptions.h"
#include "Classes/core/InterfaceCast.h"
#include "Classes/core/TimeValues.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/MaskSecrets.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/FileNames.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/engine/NetworkStreamInterfaces.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {
std::string AutomationTitle(const IPlaylistItemPtr& iItem) { return iItem ? iItem->GetTitle() : std::string(); }

// The address an item that opens over the network opens.
std::string NetworkAddress(const IPlaylistItemPtr& iItem) {
  if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(iItem)) return stream->GetURL();
  if (IFilePlaylistItemPtr file = iItem->AsFile()) return file->GetFilename();
  return std::string();
}

bool AutomationSkipsFade(const IPlaylistItemPtr& iItem, bool iAfterStartNext) {
  if (!iItem) return false;
  const TPlaylistItemOptions options = iItem->GetOptions();
  return options.Contains(pioNoFadeOut) || (iAfterStartNext && options.Contains(pioNoFadeOutAfterStartNext));
}
}  // namespace

// ---------------------------------------------------------------- mode and transport

bool TPlaybackControl::GetAutomation() { return ReadField(fAutomation); }

bool TPlaybackControl::GetAutomationPlaying() {
  TReadScope read(*this);
  return fAutomationPlaying;
}

TTimeValue TPlaybackControl::GetPlayerRemainingTime(IPlaylistPlayerControl& iPlayer) {
  IPlaylistItemPtr item = iPlayer.GetItem();
  IAudioSourcePtr source = iPlayer.GetSource();
  if (!item || !source || !item->IsCueable()) return 0;
  return item->GetEffectivePlaybackEnd() - iPlayer.GetPosition();
}

void TPlaybackControl::SetAutomation(bool iValue) {
  TUpdateScope update(*this);
  if (!fOptions.Contains(plcoAllowAutomation) || iValue == fAutomation) {
    update.End();
    return;
  }
  Log(lcDebug, "Playlist " + std::to_string(fIndex + 1) + " automation " + (iValue ? "ON" : "OFF"));
  fAutomation = iValue;
  fAutomationPlaying = false;
  fAutomationPlayer = -1;
  fAutomationStartedItem = false;
  fAwaitedStream = nullptr;
  const bool single = fOptions.Contains(plcoAutomationSinglePlayer);
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    auto& player = *fPlayer[i];
    if (player.GetPFL() && !player.GetOptions().Contains(poIndependentPFL)) player.DoSetPFL(false);
    player.SetAutoFadeOut(iValue);
    player.SetDisableLoop(iValue);
    const TPlayerState state = player.GetState();
    IPlaylistItemPtr item = player.GetItem();
    if (item && (state == psEOF || state == psError)) {
      if (state == psError)
        Log(lcWarning, "Skipping erroneous item \"" + item->GetSummary() + "\": " + player.GetErrorMessage());
      MarkItemState(item, pisSkipped);
      player.DoClose();
    } else if (state == psLoaded || state == psLoading) {
      // What the old mode loaded, or is still opening, is not the new
      // mode's choice: an open still under way (perhaps waiting for a
      // server) would otherwise hold automation back, or end in a player
      // that one-player automation never uses, and play there.
      player.DoClose();
    }
    if (iValue && player.GetState() == psPlaying) {
      fAutomationPlaying = true;
      if (single && (fAutomationPlayer < 0 ||
                     GetPlayerRemainingTime(player) > GetPlayerRemainingTime(*fPlayer[static_cast<size_t>(fAutomationPlayer)])))
        fAutomationPlayer = static_cast<int>(i);
    }
  }
  if (single && fAutomationPlayer < 0)
    for (size_t i = 0; i < fPlayer.size() && fAutomationPlayer < 0; ++i)
      if (fPlayer[i]->GetOptions().Contains(poUseInAutomation)) fAutomationPlayer = static_cast<int>(i);
  fChanged |= PLAYBACKCHANGE_AUTOMATION;
  NotifyObserversData(iValue ? MSG_PLAYBACKCONTROL_AUTOMATIONON : MSG_PLAYBACKCONTROL_AUTOMATIONOFF,
                      MakeVariantArray({fIndex}));
  update.End();
}

void TPlaybackControl::AutomationPlay() {
  TUpdateScope update(*this);
  if (fAutomation) {
    // Automation that starts again on a stream it waited for waits anew.
    if (!fAutomationPlaying) fAwaitedStream = nullptr;
    fAutomationPlaying = true;
    fChanged |= PLAYBACKCHANGE_AUTOMATIONPLAYING;
  }
  update.End();
}

void TPlaybackControl::AutomationStop() {
  TUpdateScope update(*this);
  if (fAutomation) {
    fAutomationPlaying = false;
    for (const auto& player : fPlayer)
      if (player->GetState() == psPlaying) player->FadeOut();
    fBackgroundSources.FadeOutAll();
    fChanged |= PLAYBACKCHANGE_AUTOMATIONPLAYING;
  }
  update.End();
}

void TPlaybackControl::AutomationNext() {
  TUpdateScope update(*this);
  if (fAutomation) {
    fAutomationPlaying = true;
    const auto players = fPlayer;
    for (const auto& player : players)
      if (player->GetState() == psPlaying && !AutomationSkipsFade(player->GetItem(), player->IsAfterStartNext()))
        player->FadeOut();
    fBackgroundSources.FadeOutPlaying(
        [](ISourceControl& iControl) { return AutomationSkipsFade(iControl.GetItem(), iControl.IsAfterStartNext()); });
    fChanged |= PLAYBACKCHANGE_AUTOMATIONPLAYING;
    // NEXT plays what automation would pass over as overflow.
    ++fIgnoreOverflowCount;
    struct TOverflowEnd {
      int& Count;
      ~TOverflowEnd() { --Count; }
    } overflowEnd{fIgnoreOverflowCount};
    DoUpdate();
  }
  update.End();
}

void TPlaybackControl::AutomationForceNext() {
  TUpdateScope update(*this);
  fForceNext = true;
  AutomationNext();
  update.End();
}

void TPlaybackControl::AutomationBreak() {
  fAutomationPlaying = false;
  // The update thread takes back a start armed for the next item.
  fUpdateThread.Wake();
}

void TPlaybackControl::AutomationJump(const IPlaylistItemPtr& iItem) { DoAutomationJump(iItem, false); }
void TPlaybackControl::AutomationJumpSoft(const IPlaylistItemPtr& iItem) { DoAutomationJump(iItem, true); }

void TPlaybackControl::DoAutomationJump(const IPlaylistItemPtr& iItem, bool iSoft) {
  TUpdateScope update(*this);
  if (fAutomation) {
    const int target = IndexOf(iItem);
    if (target < 0) throw Exception("AutomationJump: Invalid item");
    {
      TUpdateScope inner(*this);
      for (int i = 0; i < target; ++i) {
        IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(i);
        if (metadata->GetState() != pisNormal) continue;
        bool allow = true;
        ItemDeleting(DoGetItem(i), metadata, i, allow);
        if (allow) metadata->SetState(pisSkipped);
      }
      inner.End();
    }
    if (!iSoft) AutomationNext();
  }
  update.End();
}

// ---------------------------------------------------------------- the step loop

void TPlaybackControl::DoUpdate() {
  // The order of the items, the automation and the options decide what is opened ahead.
  const bool prebufferInput = (fChanged & (CHANGE_LIST_ITEMS | PLAYBACKCHANGE_AUTOMATION | PLAYBACKCHANGE_OPTIONS)) != 0;
  // Changes of rows that reported themselves are looked at row by row;
  // anything else (or a change whose message still waits) makes the steps
  // walk every row.
  constexpr uint32_t rowChanges =
      CHANGE_LIST_ITEMCHANGED | CHANGE_LIST_METADATACHANGED | CHANGE_NODETAIL | PLAYLISTCHANGE_TIMES;
  // A message that only changed rows, with more messages waiting behind it:
  // the pass waits for the last of them (the rows stay marked, the bracket
  // that handles the next message runs it), instead of one pass per message.
  // A long run of them is broken now and then.
  if ((fChanged & ~rowChanges) == 0 && fHandlingMessage > 0 && fPostponedPasses < MAX_POSTPONED_PASSES)
    if (TMessageQueue* queue = MessageQueue(); queue && queue->PendingMessages() > 0) {
      ++fPostponedPasses;
      return;
    }
  fPostponedPasses = 0;
  if ((fChanged & ~rowChanges) != 0 || ChangesStillQueued()) MarkPassAll();
  TPlaylist::DoUpdate();
  if (IsDeleting()) return;
  const TDateTime baseTime = DoGetBaseTime();
  // A step that fails is logged and counts as no change, so the loop and the
  // thread that runs it go on; the automation step itself leaves the item.
  const auto step = [this](const char* iName, auto&& iStep) {
    try {
      return iStep();
    } catch (const std::exception& e) {
      Log(lcError, std::string("Playlist ") + std::to_string(fIndex + 1) + ": " + iName + " failed: " + e.what());
      return false;
    }
  };
  bool stepped = false;  // a step changed players or items
  for (;;) {
    bool changed = false;
    if (fAutomation) {
      RecalculateTimes(baseTime);
      changed = step("unpacking embedded playlists", [this] { return CheckEmbeddedPlaylists(); }) ||
                step("retiring players", [this] { return AutomationRetirePlayers(); }) ||
                step("starting the next item", [this] { return AutomationStartNext(); }) ||
                step("preparing players", [this] { return AutomationPreparePlayers(); });
      step("updating the link flags", [this] {
        UpdateLinkFlags();
        return false;
      });
      if (!changed) changed = step("repeating played items", [this] { return fHistory.RepeatPlayedItems(); });
    } else {
      changed = step("unpacking embedded playlists", [this] { return CheckEmbeddedPlaylists(); }) ||
                step("handling players", [this] { return AssistHandlePlayers(); }) ||
                step("following the links", [this] { return AssistCheckLinks(); }) ||
                step("loading players", [this] { return AssistAutoLoad(); }) ||
                step("repeating played items", [this] { return fHistory.RepeatPlayedItems(); });
      if (!changed) changed = step("passing non-playable items", [this] { return CleanUpNonPlayables(); });
    }
    if (!changed) changed = step("cleaning up the history", [this] { return fHistory.CleanUpHistory(); });
    if (!changed) break;
    stepped = true;
    // Players or items moved: what a row's steps give may have changed anywhere.
    MarkPassAll();
  }
  FillAutoHookContainers(nullptr);
  RecalculateTimes(baseTime);
  UpdatePrerolls();
  UpdateNextPlayer();
  step("arming the next start", [this] {
    UpdateFollowingStart();
    return false;
  });
  UpdateNextItems();
  if (fOptions.Contains(plcoAutoFloat)) BalanceFixTimes();
  step("filling the recycle bin", [this] {
    fHistory.FlushRecycleBin();
    return false;
  });
  fBackgroundSources.Prune();
  fContent.CheckModified(fChanged);
  const std::string mode = fAutomation ? "AUTO" : "ASSIST";
  if (mode != fLastMode) {
    fLastMode = mode;
    if (auto engine = Instance().GetService<ILogicEngine>()) engine->SetParameterValue(fLogicEnginePrefix + "Mode", mode);
  }
  fForceNext = false;
  if (prebufferInput || stepped) fPrebuffer.MarkDirty();
  // Items came in: those without a duration get theirs read.
  if (fChanged & CHANGE_LIST_ITEMS) fDurations.MarkDirty();
  // The update thread plans its next wake from these: it looks again when they moved.
  fUpdateThread.CheckDuties();
}

void TPlaybackControl::CheckChanged(bool& ioNeedsUpdate) {
  TPlaylist::CheckChanged(ioNeedsUpdate);
  if (fPostponedPasses > 0) ioNeedsUpdate = true;
}

// ---------------------------------------------------------------- automation steps

bool TPlaybackControl::AutomationRetirePlayers() {
  bool changed = false;
  for (const auto& player : fPlayer) {
    const TPlayerState state = player->GetState();
    IPlaylistItemPtr item = player->GetItem();
    if (state == psEOF || state == psError || state == psStopped) {
      MarkItemState(item, pisPlayed);
      player->DoStop();
      player->DoClose();
      changed = true;
    } else if (state == psLoaded && item) {
      auto metadata = MetadataOf(item);
      if (metadata && metadata->GetStatusFlags().Contains(pisfOverflow)) {
        player->DoClose();
        changed = true;
      }
    }
  }
  return changed;
}

IPlaylistItemPtr TPlaybackControl::FindNextItem(const TNextItemFilter& iFilter) {
  TUpdateScope update(*this);
  IPlaylistItemPtr result;
  for (int i = 0; i < DoGetCount() && !result; ++i) {
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(i);
    const TPlaylistItemState state = metadata->GetState();
    if (state != pisNormal && state != pisPlaying) continue;
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    if (status.Contains(pisfError) || (status & iFilter.ExcludeStatus) != TPlaylistItemStatusFlags{} ||
        !status.ContainsAll(iFilter.IncludeStatus))
      continue;
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    const TPlaylistItemOptions options = item->GetOptions();
    if ((options & iFilter.ExcludeOptions) != TPlaylistItemOptions{} || !options.ContainsAll(iFilter.IncludeOptions))
      continue;
    if (!iFilter.Capabilities.Empty() && (item->GetCapabilities() & iFilter.Capabilities).Empty()) continue;
    if (!iFilter.Types.Contains(item->GetItemType())) continue;
    if (GetPlayerOfItem(item) >= 0) continue;
    result = item;
  }
  update.End();
  return result;
}

void TPlaybackControl::AutomationLoadPlayers() {
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    auto& player = *fPlayer[i];
    if (!player.GetOptions().Contains(poUseInAutomation)) continue;
    if (fAutomationPlayer >= 0 && fAutomationPlayer != static_cast<int>(i)) continue;
    while (player.GetState() == psEmpty) {
      TNextItemFilter filter;
      filter.ExcludeStatus = {pisfOverflow};
      filter.ExcludeOptions = {pioSkipInAutomation};
      filter.Capabilities = {picPlayable};
      IPlaylistItemPtr item = FindNextItem(filter);
      if (!item) break;
      FillAutoHookContainers(item);
      auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(item));
      ISourceControlPtr ahead = metadata ? metadata->GetSourceControl() : nullptr;
      // The player takes it once it is open; until then it waits empty.
      if (!ahead && OpensOnlyAhead(item)) break;
      player.DoOpen(item, metadata, false, ahead);
      if (player.GetState() != psError) break;
      Log(lcWarning, "Skipping erroneous item \"" + item->GetTitle() + "\": " + player.GetErrorMessage());
      player.DoClose();
      MarkItemState(item, pisSkipped);
    }
  }
}

bool TPlaybackControl::AutomationPreparePlayers() {
  do AutomationLoadPlayers();
  while (AutomationRetirePlayers());
  return false;
}

void TPlaybackControl::ApplyFadeOutAll(const IPlaylistItemPtr& iItem) {
  if (!iItem || !iItem->GetOptions().Contains(pioFadeOutAll)) return;
  for (const auto& player : fPlayer)
    if (player->GetState() == psPlaying && player->GetItem() != iItem) player->FadeOut();
  fBackgroundSources.FadeOutAll();
}

void TPlaybackControl::StartNonPlayable(const IPlaylistItemPtr& iItem) {
  if (fOptions.Contains(plcoLogNonPlayables))
    if (auto logger = Instance().GetLogger()) logger->StartLog(iItem, 0, false);
  if (auto actions = iItem->GetStartActions()) actions->ExecuteAsync(fIndex, 0);
  if (auto actions = iItem->GetStopActions()) actions->ExecuteAsync(fIndex, 0);
}

void TPlaybackControl::RunPlaylistEmptyActions(bool iAsync) {
  IActionListPtr actions = LoadStandardActionList(Instance(), salPlaylistEmpty);
  if (!actions) return;
  if (iAsync) actions->ExecuteAsync(fIndex, 0);
  else actions->Execute(fIndex, 0);
}

bool TPlaybackControl::AutomationStartNext() {
  bool hasAutomationPlayer = false, beforeStartNext = false, afterStartNext = false;
  for (const auto& player : fPlayer) {
    if (player->GetOptions().Contains(poUseInAutomation)) hasAutomationPlayer = true;
    const TPlayerState state = player->GetState();
    if (state == psPlaying) {
      if (player->IsAfterStartNext()) afterStartNext = true;
      else beforeStartNext = true;
    } else if (state == psFading) {
      afterStartNext = true;
      if (player->IsActive()) beforeStartNext = true;
    }
  }
  bool result = false;
  while (hasAutomationPlayer && fAutomationPlaying && !beforeStartNext && DoGetCount() > 0)
    if (AutomationStartCandidate(afterStartNext, result)) break;
  return result;
}

int TPlaybackControl::ChooseAutomationPlayer() {
  if (fAutomationPlayer >= 0) return fAutomationPlayer;
  for (size_t i = 0; i < fPlayer.size(); ++i)
    if (fPlayer[i]->GetOptions().Contains(poUseInAutomation) && fPlayer[i]->GetState() == psEmpty)
      return static_cast<int>(i);
  for (int i = 0; i < DoGetCount(); ++i) {
    const int player = GetPlayerOfItem(DoGetPlaylistItem(i));
    if (player >= 0 && !fPlayer[static_cast<size_t>(player)]->IsActive()) return player;
  }
  int last = -1;
  for (int i = 0; i < DoGetCount(); ++i) {
    const int player = GetPlayerOfItem(DoGetPlaylistItem(i));
    if (player < 0) continue;
    const TPlayerState state = fPlayer[static_cast<size_t>(player)]->GetState();
    if (state == psLoaded || state == psPaused) last = player;
  }
  if (last >= 0) return last;
  throw Exception("Fatal error: Did not find a player!");
}

IPlaylistItemPtr TPlaybackControl::FindAutomationCandidate(int& oPlayer) {
  oPlayer = -1;
  for (int i = 0; i < DoGetCount(); ++i) {
    if (DoGetPlaylistItemMetadata(i)->GetState() != pisNormal) continue;
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    const int player = GetPlayerOfItem(item);
    if (player < 0) return item;
    const TPlayerState state = fPlayer[static_cast<size_t>(player)]->GetState();
    if (state == psLoaded || state == psPaused) {
      oPlayer = player;
      return item;
    }
  }
  return nullptr;
}

bool TPlaybackControl::AutomationStartCandidate(bool iAfterStartNext, bool& oResult) {
  oResult = true;
  for (const auto& player : fPlayer)
    if (player->GetState() == psLoading) {
      oResult = false;
      return true;
    }

  // The candidate: the first waiting item that is in no player or in one that can start it.
  IPlaylistItemPtr candidate;
  bool keepOnlyNonPlayables = false;
  if (fOptions.Contains(plcoAutomationKeepNonPlayables)) {
    keepOnlyNonPlayables = true;
    for (int i = 0; i < DoGetCount() && keepOnlyNonPlayables; ++i) {
      IPlaylistItemPtr item = DoGetPlaylistItem(i);
      if (item->IsPlayable() && DoGetPlaylistItemMetadata(i)->GetState() == pisNormal &&
          !item->GetOptions().Contains(pioSkipInAutomation))
        keepOnlyNonPlayables = false;
    }
  }
  if (!keepOnlyNonPlayables) {
    int player = -1;
    candidate = FindAutomationCandidate(player);
  }

  if (!candidate) {
    if (!fPlaylistEmptySent) {
      Log(lcError, "Playlist " + std::to_string(fIndex + 1) + " ran empty.");
      fPlaylistEmptySent = true;
      NotifyObserversData(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY, MakeVariantArray({fIndex}));
      RunPlaylistEmptyActions(true);
    }
    oResult = false;
    return true;
  }

  // Whatever goes wrong with this item stays with it: it is passed over and
  // automation goes on with the next one, so the programme keeps playing.
  try {
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(candidate));
    const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
    const TPlaylistItemOptions options = candidate->GetOptions();
    if ((status.Contains(pisfOverflow) && fIgnoreOverflowCount == 0) || options.Contains(pioSkipInAutomation)) {
      Log(lcDebug, "Skipping: " + candidate->GetTitle());
      const int player = GetPlayerOfItem(candidate);
      if (player >= 0) fPlayer[static_cast<size_t>(player)]->DoClose();
      metadata->SetState(pisSkipped);
      return false;
    }
    if (options.Contains(pioNoOverlap) && iAfterStartNext) {
      oResult = false;
      return true;
    }
    if (!fForceNext && status.Contains(pisfFixedStart) && status.Contains(pisfFixedStartWait)) {
      const TDateTime target = metadata->GetStartTime(sttCalculated);
      const double diff = PlaybackSeconds(target - Instance().FakeNow());
      if (diff >= 0.0005) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", diff);
        Log(lcDebug, "Fixed time reached too early: target: " + PlaybackFixedTimeText(target) + ", diff: " + text +
                         ", item: " + candidate->GetTitle());
      }
      if (diff >= 0.0005 && diff < 0.5) {
        // The update thread wakes at the target and starts the item then; the
        // lock is not held for the wait.
        oResult = false;
        return true;
      }
      if (diff >= 0.5) {
        if (fLastUnderrunActionItem != candidate) {
          fLastUnderrunActionItem = candidate;
          RunPlaylistEmptyActions(false);
        } else {
          Log(lcDebug, "Infinite wait");
          Insert(IndexOf(candidate), CreateInstanceObject<TInfiniteSilencePlaylistItem>(Instance()));
        }
        return true;
      }
    }
    if (!candidate->IsPlayable()) {
      fLastUnderrunActionItem = nullptr;
      StartNonPlayable(candidate);
      if (std::dynamic_pointer_cast<IBreakPlaylistItem>(candidate)) {
        fAutomationPlaying = false;
        ApplyFadeOutAll(candidate);
        metadata->SetState(pisPlayed);
        return true;
      }
      if (auto command = std::dynamic_pointer_cast<ICommandPlaylistItem>(candidate)) {
        if (auto router = Instance().GetService<ICommandRouter>()) router->ExecuteCommand(command->GetCommand());
        ApplyFadeOutAll(candidate);
      }
      metadata->SetState(pisPlayed);
      return false;
    }
    if (candidate->IsEmpty()) {
      fLastUnderrunActionItem = nullptr;
      metadata->SetState(pisSkipped);
      Log(lcWarning, "Skipping empty item \"" + candidate->GetTitle() + "\"");
      return false;
    }
    if (candidate->GetPadding() > 0) {
      fLastUnderrunActionItem = nullptr;
      fBackgroundSources.PlayLinked(candidate, std::max(fAutomationPlayer, 0));
      return false;
    }
    int playerIndex = GetPlayerOfItem(candidate);
    if (playerIndex < 0 && !metadata->GetSourceControl() && OpensOnlyAhead(candidate)) {
      // Not open at its turn: it has no more time than a missing file. When
      // automation starts on it, it has the time a stream gathers before it
      // plays, and no more: a server that takes the connection and says
      // nothing would hold the open for its whole connection time-out.
      const bool failed = status.Contains(pisfPrebufferError);
      if (!failed && !fAutomationStartedItem && !AwaitedStreamTimedOut(candidate)) {
        oResult = false;
        return true;
      }
      std::string why = "its server has not delivered by its turn";
      if (failed) {
        why = "it could not be opened";
      } else if (!fAutomationStartedItem) {
        char waited[64];
        std::snprintf(waited, sizeof waited, "its server delivered nothing in %.1f s",
                      PlaybackSeconds(Instance().FakeNow() - fAwaitedStreamSince));
        why = waited;
      }
      fAwaitedStream = nullptr;
      const std::string address = MaskURLPassword(NetworkAddress(candidate));
      Log(lcWarning, "Skipping stream \"" + candidate->GetTitle() + "\" (" + address + "): " + why);
      metadata->SetState(pisSkipped);
      return false;
    }
    if (playerIndex < 0) {
      playerIndex = ChooseAutomationPlayer();
      auto& player = *fPlayer[static_cast<size_t>(playerIndex)];
      if (IPlaylistItemPtr previous = player.GetItem()) MarkItemState(previous, pisPlayed);
      const TPlayerState state = player.GetState();
      if (state == psPlaying || state == psFading)
        fBackgroundSources.Add(playerIndex, player.GetOnAirSourceControl());
      player.DoClose();
      FillAutoHookContainers(candidate);
      player.DoOpen(candidate, metadata, false, metadata->GetSourceControl());
    }
    auto& player = *fPlayer[static_cast<size_t>(playerIndex)];
    const TPlayerState state = player.GetState();
    if (state == psLoaded || state == psPaused) {
      fLastUnderrunActionItem = nullptr;
      if (!player.DoStart()) {
        // A player whose PFL holds the item starts it once the PFL ends.
        if (player.GetPFL() && !player.GetOptions().Contains(poIndependentPFL)) {
          oResult = false;
          return true;
        }
        // Left waiting it would be the candidate of every pass again.
        const std::string why = player.GetErrorMessage();
        Log(lcError, "Skipping erroneous item \"" + candidate->GetTitle() + "\": " +
                         (why.empty() ? std::string("the start failed") : why));
        metadata->SetState(pisSkipped);
        player.DoClose();
        return false;
      }
      MarkItemStarted(candidate);
      fAutomationStartedItem = true;
      fAwaitedStream = nullptr;
      ApplyFadeOutAll(candidate);
      return true;
    }
    if (state == psError) {
      Log(lcError, "Skipping erroneous item \"" + candidate->GetTitle() + "\": " + player.GetErrorMessage());
      metadata->SetState(pisSkipped);
      player.DoClose();
    }
    return false;
  } catch (const std::exception& e) {
    Log(lcError, "Skipping item \"" + AutomationTitle(candidate) + "\" after an error: " + e.what());
    try {
      const int player = GetPlayerOfItem(candidate);
      if (player >= 0) fPlayer[static_cast<size_t>(player)]->DoClose();
      MarkItemState(candidate, pisSkipped);
    } catch (const std::exception& inner) {
      // The item cannot even be passed over: leave the step, the next pass tries again.
      Log(lcError, std::string("Cannot pass over the item: ") + inner.what());
      oResult = false;
      return true;
    }
    return false;
  }
}

bool TPlaybackControl::OpensOnlyAhead(const IPlaylistItemPtr& iItem) {
  return fPrebuffer.GetCount() > 0 && !iItem->GetOptions().Contains(pioNoPrebuffering) && OpensOverNetwork(iItem);
}

bool TPlaybackControl::AwaitedStreamTimedOut(const IPlaylistItemPtr& iItem) {
  const TDateTime now = Instance().FakeNow();
  if (fAwaitedStream != iItem) {
    // Without the engine's word the open's own time-out ends the wait.
    auto timing = Instance().GetService<INetworkStreamTiming>();
    if (!timing) return false;
    // A connection takes its round trips (name, TCP, TLS, HTTP) before any
    // audio comes: a stream set to play at once still gets a second.
    const int64_t ms = std::max<int64_t>(timing->GetPrebufferMilliseconds(), 1000);
    fAwaitedStream = iItem;
    fAwaitedStreamSince = now;
    fAwaitedStreamEnd = now + static_cast<double>(ms) / 86400000.0;
  }
  return PlaybackTimeReached(now, fAwaitedStreamEnd);
}

// ---------------------------------------------------------------- the next start, armed

bool TPlaybackControl::FindFollowingStart(IAudioSourcePtr& oLeader, IFollowingAudioSourcePtr& oFollower,
                                          TTimeValue& oAt) {
  if (!fAutomation || !fAutomationPlaying || fForceNext) return false;
  // The leader: the one player whose item automation waits for, on air
  // before its start-next point; nothing else may play past its own.
  int leader = -1;
  bool tails = false;  // items past their start-next point, still sounding
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    IPlaylistPlayerControl& player = *fPlayer[i];
    const TPlayerState state = player.GetState();
    if (state == psLoading) return false;
    if (state == psFading && !player.IsActive()) {
      tails = true;
      continue;
    }
    if (state != psPlaying && state != psFading) continue;
    // A fade at the fade-out marker leads on to its start-next point.
    if (state == psPlaying && player.IsAfterStartNext()) {
      tails = true;
      continue;
    }
    if (leader >= 0) return false;
    leader = static_cast<int>(i);
  }
  if (leader < 0) return false;
  IPlaylistPlayerControl& onAir = *fPlayer[static_cast<size_t>(leader)];
  IPlaylistItemPtr leaderItem = onAir.GetItem();
  ISourceControlPtr leaderControl = onAir.GetOnAirSourceControl();
  if (!leaderItem || !leaderItem->IsCueable() || !leaderControl) return false;
  if (auto metadata = MetadataOf(leaderItem); !metadata || metadata->GetStatusFlags().Contains(pisfInLinkChain))
    return false;
  const TSourceControlOptions leaderOptions = leaderControl->GetOptions();
  // A loop ends the item elsewhere than its audio: left to the step loop.
  if (leaderOptions.Contains(scoLoop)) return false;
  TTimeValue at = -1, soundEnd = -1;
  if (!FollowingStartPoints(*leaderItem, leaderOptions, onAir.GetNextItemPreroll(),
                            std::dynamic_pointer_cast<IMarkerActingAudioSource>(onAir.GetSource()) != nullptr, at,
                            soundEnd))
    return false;

  // The candidate, as the automation step picks it: it waits loaded in
  // another player, or (one player for automation, the one on air) opened
  // ahead on that player's output.
  int follower = -1;
  IPlaylistItemPtr candidate = FindAutomationCandidate(follower);
  if (!candidate || follower == leader) return false;
  if (follower >= 0 && fPlayer[static_cast<size_t>(follower)]->GetState() != psLoaded) return false;
  auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(candidate));
  if (!metadata) return false;
  ISourceControlPtr ahead;
  if (follower < 0) {
    ahead = metadata->GetSourceControl();
      if (!ahead || fAutomationPlayer != leader) return false;
  }
  const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
  const TPlaylistItemOptions options = candidate->GetOptions();
  if ((status.Contains(pisfOverflow) && fIgnoreOverflowCount == 0) || options.Contains(pioSkipInAutomation) ||
      (status.Contains(pisfFixedStart) && status.Contains(pisfFixedStartWait)) || !candidate->IsPlayable() ||
      candidate->GetPadding() > 0 || (options.Contains(pioNoOverlap) && tails))
    return false;
  if (ahead) {
    oFollower = std::dynamic_pointer_cast<IFollowingAudioSource>(ahead->GetSource());
  } else {
    IPlaylistPlayerControl& next = *fPlayer[static_cast<size_t>(follower)];
    if (next.GetPFL() && !next.GetOptions().Contains(poIndependentPFL)) return false;
    oFollower = std::dynamic_pointer_cast<IFollowingAudioSource>(next.GetSource());
  }
  oLeader = onAir.GetSource();
  // An item that must not overlap waits for the end of the sound.
  oAt = options.Contains(pioNoOverlap) ? soundEnd : at;
  return oFollower && oLeader;
}

bool TPlaybackControl::FollowingStartPoints(IPlaylistItem& iLeader, TSourceControlOptions iOptions,
                                            TTimeValue iNextItemPreroll, bool iActsOnMarkers, TTimeValue& oAt,
                                            TTimeValue& oSoundEnd) {
  const TTimeValue fadeOut = iLeader.GetEffectiveCuePosition(ptFadeOut);
  const TTimeValue cueOut = iLeader.GetEffectiveCuePosition(ptCueOut);
  const TTimeValue startNext = iLeader.GetEffectiveCuePosition(ptStartNext);
  const bool fades = fadeOut > 0 && iOptions.Contains(scoAutoFadeOut);
  const bool cuts = cueOut > 0 && cueOut < iLeader.GetDuration() - 0.001 && iOptions.Contains(scoAutoCueOut);
  // Fades and cuts on the frame need a source that starts them itself.
  if ((fades || cuts) && !iActsOnMarkers) return false;
  // Where the sound ends: the channel's end (-1), the cue-out, the fade's end.
  oSoundEnd = cuts ? cueOut : -1;
  if (fades) {
    const TTimeValue fadeEnd = iLeader.GetFadeEnd();
    if (oSoundEnd < 0 || fadeEnd < oSoundEnd) oSoundEnd = fadeEnd;
  }
  // Where the next item may start under it: the start-next point, the
  // next item's preroll before the end, the fade when no start-next point
  // holds the next back.
  oAt = oSoundEnd;
  auto earlier = [&oAt](TTimeValue iPosition) {
    if (iPosition > 0 && (oAt < 0 || iPosition < oAt)) oAt = iPosition;
  };
  earlier(startNext);
  if (iNextItemPreroll > 0) earlier(std::max(iLeader.GetEffectivePlaybackEnd() - iNextItemPreroll, 0.001));
  if (fades && startNext <= 0) earlier(fadeOut);
  return true;
}

void TPlaybackControl::UpdateFollowingStart() {
  IAudioSourcePtr leader;
  IFollowingAudioSourcePtr follower;
  TTimeValue at = -1;
  if (!FindFollowingStart(leader, follower, at)) {
    leader.reset();
    follower.reset();
  }
  IFollowingAudioSourcePtr armed = fArmedFollower.lock();
  if (armed == follower && fArmedLeader.lock() == leader && fArmedAt == at) return;
  if (armed && armed != follower) armed->CancelStartAfter();
  fArmedFollower.reset();
  fArmedLeader.reset();
  fArmedAt = -1;
  if (follower && follower->StartAfter(leader, at)) {
      fArmedFollower = follower;
    fArmedLeader = leader;
    fArmedAt = at;
  }
}

// ---------------------------------------------------------------- final steps

void TPlaybackControl::FillAutoHookContainers(const IPlaylistItemPtr& iOnly) {
  // Whether an item is such a container depends on its kind alone: a list
  // known to hold none is not walked again until its order changes.
  if (fHookContainersKnown && !fHookContainers) return;
  const int count = DoGetCount();
  if (!iOnly) {
    fHookContainersKnown = true;
    fHookContainers = false;
  }
  // Every pass walks the whole list: the casts of a run of like items are
  // made once (InterfaceCast), not once per item.
  for (int i = 0; i < count; ++i) {
    auto container = InterfaceCast<IAutoHookContainerPlaylistItem>(DoGetItem(i));
    if (container && !iOnly) fHookContainers = true;
    if (!container || (iOnly && container != iOnly)) continue;
    if (DoGetPlaylistItemMetadata(i)->GetState() != pisNormal) continue;
    int start = i + 1;
    for (int j = i + 1; j < count; ++j) {
      if (InterfaceCast<IAutoHookContainerMarkerPlaylistItem>(DoGetItem(j).get())) {
        start = j + 1;
        break;
      }
      if (InterfaceCast<IAutoHookContainerPlaylistItem>(DoGetItem(j).get())) break;
    }
    IPlaylistPtr songs = Instance().GetFactory().CreateTemporaryPlaylist();
    const int wanted = container->GetCount();
    for (int j = start; j < count && songs->GetCount() < wanted; ++j)
      if (DoGetPlaylistItem(j)->GetItemType() == pitMusic && DoGetPlaylistItemMetadata(j)->GetState() == pisNormal)
        songs->Add(DoGetItem(j));
    container->SetCurrentItems(songs);
  }
}

void TPlaybackControl::UpdatePrerolls() {
  const int count = DoGetCount();
  const std::vector<const IPlaylistItem*> playerItems = PlayerItems();
  // Each waiting cueable item is told the preroll of the one after it. Items
  // of the history never wait: the walk may start anywhere before them.
  const auto waiting = [this](int iRow) {
    IPlaylistItemMetadata* metadata = CastMetadata(iRow).Metadata;
    return metadata->GetState() == pisNormal && !metadata->GetStatusFlags().Contains(pisfOverflow);
  };
  const auto waitingCueable = [&](int iRow) { return waiting(iRow) && CastItem(iRow).Item->IsCueable(); };
  // Stretches (previous, last): the walk from the waiting cueable row
  // "previous" (-1: none before) through "last". A changed row reaches back
  // to the waiting cueable row before it and on to the next one after it.
  std::vector<std::pair<int, int>> stretches;
  const bool all = fPrerollRows.All || playerItems != fPrerollPlayers;
  std::vector<int> changedRows = fPrerollRows.Take();
  fPrerollRows.All = false;
  fPrerollPlayers = playerItems;
  if (all) {
    if (count > 0) stretches.emplace_back(-1, count - 1);
  } else {
    for (int row : changedRows) {
      if (row >= count) continue;
      const int covered = stretches.empty() ? -2 : stretches.back().second;
      int previous = row - 1;
      while (previous > covered && previous >= 0 && !waitingCueable(previous)) --previous;
      int last = row + 1;
      while (last < count - 1 && !waitingCueable(last)) ++last;
      last = std::min(last, count - 1);
      if (!stretches.empty() && previous <= covered) stretches.back().second = std::max(covered, last);
      else stretches.emplace_back(previous, last);
    }
  }
  for (const auto& [first, last] : stretches) {
    int previous = first;
    const auto pass = [&](TTimeValue iValue) {
      if (previous < 0) return;
      auto* metadata = InterfaceCast<IPlaybackControlItemMetadata>(CastMetadata(previous).Metadata);
      if (metadata)
        if (auto control = metadata->GetSourceControl()) control->SetNextItemPreroll(iValue);
      const auto player = std::find(playerItems.begin(), playerItems.end(), CastItem(previous).Item);
      if (player != playerItems.end())
        fPlayer[static_cast<size_t>(player - playerItems.begin())]->SetNextItemPreroll(iValue);
    };
    for (int i = first + 1; i <= last; ++i) {
      if (!waiting(i)) continue;
      IPlaylistItem* item = CastItem(i).Item;
      if (item->IsCueable()) {
        pass(item->GetEffectivePreroll());
        previous = i;
      } else {
        pass(0);
      }
    }
  }
}

int TPlaybackControl::LoadedPlayerOfEarliestItem() {
  int next = -1, nextIndex = -1;
  for (size_t i = 0; i < fPlayer.size(); ++i) {
    if (fPlayer[i]->GetState() != psLoaded) continue;
    const int index = IndexOf(fPlayer[i]->GetItem());
    if (index >= 0 && (nextIndex < 0 || index < nextIndex)) {
      next = static_cast<int>(i);
      nextIndex = index;
    }
  }
  return next;
}

void TPlaybackControl::UpdateNextPlayer() {
  const int next = LoadedPlayerOfEarliestItem();
  for (size_t i = 0; i < fPlayer.size(); ++i) fPlayer[i]->SetIsNext(static_cast<int>(i) == next);
}

// Runs at every update, once a second at least: the entries are gathered
// into plain vectors, and fNextItems is only rebuilt when its items changed
// (the times alone are set in place, and only those that moved).
void TPlaybackControl::UpdateNextItems() {
  if (fNextItemsLimit <= 0) return;
  std::vector<IPlaylistItemPtr> items;
  std::vector<TDateTime> times;
  const auto take = [&](IPlaylistItemPtr iItem, TDateTime iTime) {
    items.push_back(std::move(iItem));
    times.push_back(iTime);
  };
  const auto full = [&] { return static_cast<int>(items.size()) >= fNextItemsLimit; };
  for (int i = 0; i < DoGetCount() && !full(); ++i) {
    IPlaylistItemMetadataPtr metadata = DoGetPlaylistItemMetadata(i);
    const TPlaylistItemState state = metadata->GetState();
    if (metadata->GetStatusFlags().Contains(pisfOverflow) || state == pisPlayed || state == pisSkipped) continue;
    IPlaylistItemPtr item = DoGetPlaylistItem(i);
    const TDateTime start = metadata->GetStartTime(sttCalculated);
    take(item, start);
    if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item)) {
      IPlaylistPtr inner = container->GetPlaylist();
      if (!inner) continue;
      TReadScope read(*inner);
      for (int j = 0; j < inner->GetCount() && !full(); ++j)
        take(inner->GetItem(j), start + inner->GetMetadata(j)->GetStartTime(sttCalculated));
    }
  }
  TUpdateScope update(*fNextItems);
  bool same = fNextItems->GetCount() == static_cast<int>(items.size());
  for (size_t i = 0; same && i < items.size(); ++i) same = fNextItems->GetItem(static_cast<int>(i)) == items[i];
  if (!same) {
    fNextItems->Clear();
    for (const IPlaylistItemPtr& item : items) fNextItems->Add(item);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    IPlaylistItemMetadataPtr metadata = fNextItems->GetMetadata(static_cast<int>(i));
    if (!same || metadata->GetStartTime(sttExpected) != times[i]) metadata->SetStartTime(sttExpected, times[i]);
  }
  update.End();
}

}  // namespace skarvel
