/*
 * Copies a control's list into blocks of rows and hands the result to readers through a shared
 * pointer behind its own small mutex. Marks gather in fRows or collapse into fAll; Publish decides
 * whether a build is due, and Build takes the marked rows again together with those the players
 * hold now or held at the last build. A block with such a row is copied before it is written and
 * the others are shared, so a snapshot already handed out keeps its contents. Marking and building
 * rely on the control's lock, while Get needs it just until a first snapshot exists.
 */
#include "modules/Playout/PlaybackSnapshot.h"

#include <algorithm>

#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

// Duplicates count towards the limit and are removed in Build. With 100 rows the limit is 100 / 4
// + 8 = 33, so the 34th mark switches to a full walk, as does a negative row.
void TPlaybackSnapshot::MarkRow(int iRow) {
  if (fAll) return;
  // Beyond a quarter of the list one walk over every row costs less.
  if (iRow < 0 || static_cast<int>(fRows.size()) >= fControl.DoGetCount() / 4 + 8) fAll = true;
  else fRows.push_back(iRow);
}

// The playback state, player index and position keep their defaults here; Build fills them in for
// held rows, so a row that left its player falls back to the defaults.
TPlaybackContentRow TPlaybackSnapshot::Capture(int iRow) {
  TPlaybackContentRow row;
  row.Item = fControl.DoGetPlaylistItem(iRow);
  IPlaylistItemMetadata& metadata = *fControl.CastMetadata(iRow).Metadata;
  row.UniqueID = metadata.GetUniqueID();
  row.State = metadata.GetState();
  row.Flags = metadata.GetFlags();
  row.RealStart = metadata.GetStartTime(sttReal);
  row.Started = metadata.GetStartTime(sttStarted);
  row.CalculatedStart = metadata.GetStartTime(sttCalculated);
  row.Failed = metadata.GetStatusFlags().Contains(pisfError);
  return row;
}

void TPlaybackSnapshot::Build() {
  TPlaybackContentSnapshotPtr last;
  {
    std::lock_guard<std::mutex> guard(fPublishedMutex);
    last = fPublished;
  }
  auto snapshot = std::make_shared<TPlaybackContentSnapshot>();
  const int count = fControl.DoGetCount();
  snapshot->Count = static_cast<size_t>(count);
  snapshot->Version = fControl.GetUpdateState();
  snapshot->Automation = fControl.fAutomation;
  snapshot->SerializeMetadata = fControl.GetSerializeMetadata();
  snapshot->Root = fControl.SaveWithoutItemEntries(0);
  for (const auto& field : fControl.GetClassConfig().Fields)
    if (field->Filter != 0) snapshot->ListFilterFields.emplace_back(field->Key, field->Filter);

  // The rows the players hold now and held before: their state of play moves.
  std::vector<int> playerRows;
  for (const auto& player : fControl.fPlayer)
    if (IPlaylistItemPtr item = player->GetItem())
      if (const int row = fControl.IndexOf(item); row >= 0) playerRows.push_back(row);
  // After a change of the count the marked row numbers and the old block bounds may no longer fit,
  // so nothing is reused.
  const bool all = fAll || !last || last->Count != snapshot->Count;
  if (all) {
    for (size_t start = 0; start < snapshot->Count; start += TPlaybackContentSnapshot::BLOCK) {
      auto block = std::make_shared<TPlaybackContentSnapshot::TBlock>();
      const size_t end = std::min(snapshot->Count, start + TPlaybackContentSnapshot::BLOCK);
      block->reserve(end - start);
      for (size_t i = start; i < end; ++i) block->push_back(Capture(static_cast<int>(i)));
      snapshot->Blocks.push_back(std::move(block));
    }
  } else {
    snapshot->Blocks = last->Blocks;
    std::vector<int> rows = std::move(fRows);
    rows.insert(rows.end(), fPlayerRows.begin(), fPlayerRows.end());
    rows.insert(rows.end(), playerRows.begin(), playerRows.end());
    // Sorted rows bring those of one block together, so comparing with the last copied block is
    // enough to copy it once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    size_t copied = SIZE_MAX;  // the block last copied for this snapshot
    std::shared_ptr<TPlaybackContentSnapshot::TBlock> block;
    for (const int row : rows) {
      if (row < 0 || row >= count) continue;
      const size_t at = static_cast<size_t>(row) / TPlaybackContentSnapshot::BLOCK;
      if (at != copied) {
        block = std::make_shared<TPlaybackContentSnapshot::TBlock>(*snapshot->Blocks[at]);
        snapshot->Blocks[at] = block;
        copied = at;
      }
      (*block)[static_cast<size_t>(row) % TPlaybackContentSnapshot::BLOCK] = Capture(row);
    }
  }
  // The state of play as the control itself tells it.
  for (const int row : playerRows) {
    // Writing through the const pointer is possible because the blocks of playerRows were created
    // in this build, by the full walk or by the copy above.
    auto& block = const_cast<TPlaybackContentSnapshot::TBlock&>(
        *snapshot->Blocks[static_cast<size_t>(row) / TPlaybackContentSnapshot::BLOCK]);
    TPlaybackContentRow& entry = block[static_cast<size_t>(row) % TPlaybackContentSnapshot::BLOCK];
    fControl.GetItemPlaybackState(row, entry.PlaybackState, entry.PlayerIndex, entry.PlaybackPosition);
  }
  fAll = false;
  fRows.clear();
  // Kept so that the next build also takes the rows that a player has let go by then.
  fPlayerRows = std::move(playerRows);
  std::lock_guard<std::mutex> guard(fPublishedMutex);
  fPublished = std::move(snapshot);
}

void TPlaybackSnapshot::Publish(uint32_t iChanged) noexcept {
  try {
    if (!fStarted) return;
    if (!fAll && fRows.empty() && iChanged == 0 && fPlayerRows.empty()) {
      // Nothing changed; a player that took an item since still counts.
      const bool held = std::any_of(fControl.fPlayer.begin(), fControl.fPlayer.end(),
                                    [](const auto& iPlayer) { return iPlayer->GetItem() != nullptr; });
      if (!held) return;
    }
    Build();
  } catch (...) {
    // Build may have moved fRows away before it failed, so the single marks can't be relied on any
    // more.
    fAll = true;
    fRows.clear();
  }
}

TPlaybackContentSnapshotPtr TPlaybackSnapshot::Get() {
  {
    std::lock_guard<std::mutex> guard(fPublishedMutex);
    if (fPublished) return fPublished;
  }
  TReadScope read(fControl);
  std::unique_lock<std::mutex> guard(fPublishedMutex);
  if (!fPublished) {
    // Build locks this mutex itself, and a std::mutex must not be locked twice by one thread.
    guard.unlock();
    fAll = true;
    Build();
    guard.lock();
  }
  return fPublished;
}

}  // namespace skarvel
