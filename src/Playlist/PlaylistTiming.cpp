// The time calculation of a playlist: start times, totals, fixed-time blocks
// and the balancing that moves items around them.
//
// A run calculates only where something changed since the last one. Each row
// keeps the running state the calculation had when it reached the row, how
// far back the row's own step looked (a fixed-time block walks back over the
// rows before it, a playing item marks the waiting items above it), and the
// lowest such reach of all rows from it to the end. A run starts at the first
// changed row, or further up when a later row's step reached above it, with
// the state kept there; once the state after a row equals the kept one and no
// later row looks back past that point, everything down to the next changed
// row would come out as before, so the run goes on from there. Rows whose
// places changed, a new base time, other options or steering calculate from
// the first row concerned to the end. The results are the same as a run over
// every row would give.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_set>

#include <boost/unordered/unordered_flat_map.hpp>

#include "Playlist/Playlist.h"
#include "Playlist/PlaylistItem.h"
#include "Classes/core/InterfaceCast.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

namespace {

constexpr double SECONDS_PER_DAY = 86400.0;
// Day numbers carry about a microsecond of rounding per step; sums over long
// lists more. Times closer than a millisecond are the same time (stored time
// values have millisecond precision), so rounding never shows as an underrun.
constexpr double SAME_TIME_SECONDS = 0.001;

double Frac(double iValue) { return iValue - std::floor(iValue); }
TDateTime Days(double iSeconds) { return iSeconds / SECONDS_PER_DAY; }
double Seconds(TDateTime iDays) { return iDays * SECONDS_PER_DAY; }

}  // namespace

// Everything the calculation reads of one item, read once.
struct TPlaylist::TTimingRow {
  // The calculation's running state between two rows.
  struct TState {
    TDateTime Clock = 0;
    bool ClockKnown = false;
    bool TimingValid = true;
    TDateTime LastBreak = -1;
    double OffsetSum = 0;
    double EffectiveSum = 0;
    double DurationSum = 0;
    double ActiveSum = 0;
    int RemainingCount = 0;
    bool operator==(const TState&) const = default;
  };
  // The list entry the casts below belong to; rows are kept between
  // calculations, and an entry still in its place keeps its casts.
  const IInterface* RawItem = nullptr;
  const IInterface* RawMetadata = nullptr;
  IPlaylistItem* Item = nullptr;
  TPlaylistItem* OwnItem = nullptr;  // the item when it is one of ours
  IPlaylistItemMetadata* Metadata = nullptr;
  TPlaylistItemMetadata* OwnMetadata = nullptr;
  TObjectID ItemID = 0;
  TObjectID MetadataID = 0;
  bool IsBreak = false;
  bool IsError = false;
  // Inputs, read once per calculation
  TCalculatedTimes Current;  // of our own metadata, as stored (read, then kept as written)
  TPlaylistItemState State = pisNormal;
  TTiming Timing = timNormal;
  double EffectiveDuration = 0;  // seconds
  double Duration = 0;
  double Padding = 0;
  bool Playable = false;
  bool Cueable = false;
  // Of items with a fixed time only
  TDateTime FixTime = 0;
  int FixTimeFrame = 0;
  bool HourlyFixTime = false;
  double Anchor = 0;
  // Results
  TPlaylistItemStatusFlags Flags;
  TDateTime Calculated = -1;
  TDateTime Started = -1;
  TDateTime SinceLastBreak = -1;
  double Underrun = 0;
  double Remaining = 0;
  double Offset = 0;
  // Kept for the next run
  TState Entry;             // the state when the last run reached this row
  int Reach = 0;            // the first row this row's step read or changed (itself when none)
  int ReachFromHere = 0;    // the first row read or changed by the step of this row or any after it
  uint32_t ProcessedRun = 0;
  uint32_t TouchedRun = 0;
};

struct TPlaylist::TTimingCache {
  std::vector<TTimingRow> Rows;
  bool Valid = false;    // a run finished on these rows
  bool AllOwn = true;    // every metadata is one of ours
  TBacktimingOptions Options;
  int Steering = 0;
  TDateTime Base = 0;
  TTimingRow::TState Exit;  // after the last row
  // Rows whose results depend on more than the rows: the players (playing
  // rows) and the clock (the fixed-time row the clock is not known at).
  std::vector<int> PlayingRows;
  int NowRow = -1;
  std::set<int> FixedStartRows;
  int ErrorCount = 0;
  int UnderrunCount = 0;
  // The row of an item or metadata ID as last calculated; -1 for an item
  // that stands in the list more than once.
  boost::unordered_flat_map<TObjectID, int> RowOfID;
  uint32_t Run = 0;
  std::vector<int> Touched;
  // Rows whose calculated values were written from outside: the next run
  // writes them anew, but they start no run of their own.
  std::vector<int> Rewrite;
};

namespace {

using TRow = TPlaylist::TTimingRow;

// A single insertion or removal since the last calculation moves the rows
// behind it along, so that they keep their casts.
void AlignTimingRows(std::vector<TRow>& ioRows, size_t iCount, const std::function<bool(const TRow&, size_t)>& iSame) {
  if (ioRows.size() != iCount + 1 && ioRows.size() + 1 != iCount) return;
  const size_t common = std::min(ioRows.size(), iCount);
  size_t k = 0;
  while (k < common && iSame(ioRows[k], k)) ++k;
  if (ioRows.size() < iCount) {
    if (k < ioRows.size() && iSame(ioRows[k], k + 1)) ioRows.insert(ioRows.begin() + static_cast<ptrdiff_t>(k), TRow());
  } else if (k < iCount && iSame(ioRows[k + 1], k)) {
    ioRows.erase(ioRows.begin() + static_cast<ptrdiff_t>(k));
  }
}

void MarkOverflow(TRow& ioRow) {
  ioRow.Flags.Include(pisfOverflow).Exclude(pisfFixedStart);
  ioRow.Underrun = 0;
}

TCalculatedTimes ResultsOf(const TRow& iRow) {
  return TCalculatedTimes{iRow.Flags, iRow.Calculated, iRow.SinceLastBreak, iRow.Underrun, iRow.Remaining, iRow.Offset};
}

TObjectID ObjectIDOf(const IInterface* iObject) {
  const IObservable* observable = InterfaceCast<IObservable>(const_cast<IInterface*>(iObject));
  return observable ? observable->GetObjectID() : 0;
}

}  // namespace

void TPlaylist::TTimingCacheFree::operator()(TTimingCache* iCache) const { delete iCache; }

bool TPlaylist::TimingRowRemoved(const IInterface* iItem, const IInterface* iMetadata, int iIndex) {
  NoteTimingPlaceChanged(iIndex);
  // The rows stand where the entries stood at the last calculation; an entry
  // found in its row leaves a hole there, anything else lets all rows go.
  if (!fTiming || iIndex < 0 || static_cast<size_t>(iIndex) >= fTiming->Rows.size()) return false;
  TRow& row = fTiming->Rows[static_cast<size_t>(iIndex)];
  if (row.RawItem != iItem || row.RawMetadata != iMetadata) return false;
  for (TObjectID id : {row.ItemID, row.MetadataID}) {
    const auto it = fTiming->RowOfID.find(id);
    if (it != fTiming->RowOfID.end() && it->second == iIndex) fTiming->RowOfID.erase(it);
  }
  row = TRow();
  return true;
}

void TPlaylist::NoteTimingPlaceChanged(int iIndex) {
  const int index = std::max(iIndex, 0);
  fTimingMovedFrom = fTimingMovedFrom < 0 ? index : std::min(fTimingMovedFrom, index);
}

bool TPlaylist::NoteTimingRowChanged(TObjectID iID, bool iCalculatedOnly) {
  // A message made before a run over every row began is in the times already.
  if (fTimingAllDirty || (fHandledMessage != 0 && fHandledMessage < fTimingFullFrom)) return true;
  // In the middle of a run (a change the calculation itself caused) the rows
  // are not at hand: the next run calculates everything.
  if (!fTiming || !fTiming->Valid) {
    if (fCalculating) fTimingAllDirty = true;
    return true;
  }
  std::vector<TRow>& rows = fTiming->Rows;
  const auto matches = [&](int iIndex) {
    const TRow& row = rows[static_cast<size_t>(iIndex)];
    return row.ItemID == iID || row.MetadataID == iID;
  };
  std::vector<int> found;
  const auto it = fTiming->RowOfID.find(iID);
  if (it != fTiming->RowOfID.end() && it->second >= 0 && static_cast<size_t>(it->second) < rows.size() &&
      matches(it->second)) {
    found.push_back(it->second);
  } else {
    // Places moved since, or an item in the list more than once: look.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
      if (matches(i)) found.push_back(i);
  }
  bool changed = false;
  for (int index : found) {
    TRow& row = rows[static_cast<size_t>(index)];
    // The calculated values coming back as the calculation wrote them are no
    // change (the start time, among them, is an input).
    if (iCalculatedOnly && row.OwnMetadata && row.MetadataID == iID) {
      const TTimingInputs inputs = row.OwnMetadata->GetTimingInputs();
      if (inputs.Started == row.Started && inputs.State == row.State) {
        if (!(inputs.Current == row.Current)) {
          fTiming->Rewrite.push_back(index);
          changed = true;
        }
        continue;
      }
    }
    fTimingDirtyRows.push_back(index);
    changed = true;
  }
  return changed;
}

bool TPlaylist::TimingPending() const {
  return fTimingAllDirty || fTimingMovedFrom >= 0 || !fTimingDirtyRows.empty();
}

TDateTime NearestTimeOfDay(TDateTime iReference, TDateTime iTimeOfDay) {
  const double ahead = Frac(1 + iTimeOfDay - Frac(iReference));
  return ahead <= 0.5 ? iReference + ahead : iReference + ahead - 1;
}

TDateTime NearestTimeOfHour(TDateTime iReference, TDateTime iTime) {
  const auto inHour = [](TDateTime iValue) { return std::fmod(Frac(iValue) * SECONDS_PER_DAY, 3600.0); };
  double ahead = std::fmod(inHour(iTime) - inHour(iReference) + 3600.0, 3600.0);
  if (ahead > 1800.0) ahead -= 3600.0;
  return iReference + Days(ahead);
}

void TPlaylist::RecalculateTimes(TDateTime iBaseTime) {
  // Taken before any input is read: a change made after this reports itself again.
  fCalculatedFrom = NextMessageSequence();
  fDirectInputChange = false;
  fCalculating = true;
  struct TCalculationEnd {
    bool& Flag;
    ~TCalculationEnd() { Flag = false; }
  } calculationEnd{fCalculating};
  const TDateTime now = Instance().FakeNow();
  TRow::TState start;
  if (iBaseTime > 0) {
    fBacktimingBaseTime = NearestTimeOfDay(now, Frac(iBaseTime));
    start.Clock = fBacktimingBaseTime;
    start.ClockKnown = true;
  } else {
    fBacktimingBaseTime = 0;
  }
  const TBacktimingOptions options = GetBacktimingOptions();
  const int steering = TimingSteering();
  const int count = DoGetCount();

  // Taken for the calculation, so that a calculation inside it (it calls out
  // to items and subclasses) cannot share them.
  std::unique_ptr<TTimingCache, TTimingCacheFree> cacheHolder = std::move(fTiming);
  if (!cacheHolder) cacheHolder.reset(new TTimingCache());
  TTimingCache& cache = *cacheHolder;
  std::vector<TRow>& rows = cache.Rows;
  // What changed, taken as the run begins: what changes from here on counts for the next.
  std::vector<int> dirty;
  dirty.swap(fTimingDirtyRows);
  dirty.insert(dirty.end(), cache.Rewrite.begin(), cache.Rewrite.end());
  cache.Rewrite.clear();
  int movedFrom = std::exchange(fTimingMovedFrom, -1);
  const bool allDirty = std::exchange(fTimingAllDirty, false);
  if (!fRowCastsValid) {
    rows.clear();
    cache.Valid = false;
    fRowCastsValid = true;
  }
  const size_t lastCount = rows.size();
  AlignTimingRows(rows, static_cast<size_t>(count), [this](const TRow& iRow, size_t iIndex) {
    const int index = static_cast<int>(iIndex);
    return iRow.RawItem == DoGetItem(index).get() && iRow.RawMetadata == DoGetMetadata(index).get();
  });
  rows.resize(static_cast<size_t>(count));

  bool full = allDirty || !cache.Valid || !cache.AllOwn || options != cache.Options || steering != cache.Steering;
  // A count that changed unreported: nothing kept can be trusted.
  if (movedFrom < 0 && lastCount != static_cast<size_t>(count)) full = true;
  // A change whose message still waits (or is being handled elsewhere,
  // waiting for our lock) names no row yet: every row is read.
  if (TMessageQueue* queue = MessageQueue())
    if (fProcessingMessage > 0 ? queue->PendingMessages() > 0 : !queue->IsIdle()) full = true;
  if (cache.RowOfID.size() > 4 * static_cast<size_t>(count) + 1024) full = true;  // IDs of entries long gone
  if (full) {
    fTimingFullFrom = fCalculatedFrom;
    movedFrom = 0;
    cache.AllOwn = true;
    cache.PlayingRows.clear();
    cache.NowRow = -1;
    cache.FixedStartRows.clear();
    cache.RowOfID.clear();
  }
  // Rows from here on came, went or moved: each is calculated, none is skipped.
  const int moved = movedFrom < 0 ? count : std::min(movedFrom, count);
  // The row before them ends the part that stayed (and may have been or
  // become the last row, whose total counts differently).
  if (moved < count || movedFrom >= 0) {
    if (moved > 0) dirty.push_back(moved - 1);
  }
  // A new base time (the clock's, in automation) moves the rows up to the
  // first that sets the clock anew (a playing or fixed-time item).
  if (fBacktimingBaseTime != cache.Base) dirty.push_back(0);
  for (int row : cache.PlayingRows) dirty.push_back(row);
  if (cache.NowRow >= moved) cache.NowRow = -1;
  if (cache.NowRow >= 0) dirty.push_back(cache.NowRow);
  std::erase_if(dirty, [&](int iRow) { return iRow < 0 || iRow >= moved; });
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  // Counting anew over every row: when rows came, went or moved.
  const bool recount = moved < count || movedFrom >= 0;

  const uint32_t run = ++cache.Run;
  cache.Touched.clear();
  std::vector<std::pair<int, int>> segments;  // rows calculated, as [first, end)
  std::vector<int> playing;
  for (int row : cache.PlayingRows)
    if (row < moved) playing.push_back(row);

  // A row changed by the step of another: its old contribution leaves the counts.
  const auto touch = [&](int iIndex) {
    TRow& row = rows[static_cast<size_t>(iIndex)];
    if (row.TouchedRun == run) return;
    row.TouchedRun = run;
    cache.Touched.push_back(iIndex);
    if (!recount && row.Underrun > 0) --cache.UnderrunCount;
  };

  // Reads one row's inputs.
  const auto readRow = [&](int i) {
    TRow& row = rows[static_cast<size_t>(i)];
    const IInterfacePtr& rawItem = DoGetItem(i);
    const IInterfacePtr& rawMetadata = DoGetMetadata(i);
    if (row.RawItem != rawItem.get() || row.RawMetadata != rawMetadata.get()) {
      const TCastItem& cast = CastItem(i);
      const TCastMetadata& castMetadata = CastMetadata(i);
      row.RawItem = rawItem.get();
      row.RawMetadata = rawMetadata.get();
      row.Item = cast.Item;
      row.OwnItem = dynamic_cast<TPlaylistItem*>(cast.Item);
      row.IsBreak = cast.IsBreak;
      row.IsError = cast.IsError;
      row.Metadata = castMetadata.Metadata;
      row.OwnMetadata = castMetadata.Own;
      row.ItemID = row.OwnItem ? row.OwnItem->GetObjectID() : ObjectIDOf(rawItem.get());
      row.MetadataID = row.OwnMetadata ? row.OwnMetadata->GetObjectID() : ObjectIDOf(rawMetadata.get());
    }
    if (!row.OwnMetadata) cache.AllOwn = false;
    // Where to look when the item or its metadata report a change.
    auto [at, added] = cache.RowOfID.try_emplace(row.ItemID, i);
    if (!added && at->second != i) {
      // Another row of the same item counts when it is current: calculated
      // in this run, or kept in its place.
      const int other = at->second;
      const bool elsewhere = other >= 0 && static_cast<size_t>(other) < rows.size() &&
                             rows[static_cast<size_t>(other)].RawItem == row.RawItem &&
                             (rows[static_cast<size_t>(other)].ProcessedRun == run || other < moved);
      at->second = elsewhere || other < 0 ? -1 : i;
    }
    cache.RowOfID[row.MetadataID] = i;
    if (row.OwnMetadata) {
      const TTimingInputs inputs = row.OwnMetadata->GetTimingInputs();
      row.State = inputs.State;
      row.Flags = inputs.Current.Flags;
      row.Started = inputs.Started;
      row.Current = inputs.Current;
    } else {
      row.State = row.Metadata->GetState();
      row.Flags = row.Metadata->GetStatusFlags();
      row.Started = row.Metadata->GetStartTime(sttStarted);
      row.Current = TCalculatedTimes();
    }
    row.Calculated = -1;
    row.SinceLastBreak = -1;
    row.Underrun = row.Remaining = row.Offset = 0;
    // Everything of the item under one read bracket. Our own items are read
    // through their field accessors inside it; any other kind through its
    // getters, which then take the lock they already hold.
    IPlaylistItem& item = *row.Item;
    TReadScope read(item);
    TPlaylistItemOptions itemOptions;
    if (row.OwnItem) {
      const TPlaylistItem::TTimingFields fields = row.OwnItem->TimingFieldsLocked();
      row.Timing = fields.Timing;
      row.Duration = fields.Duration;
      row.FixTime = fields.FixTime;
      row.FixTimeFrame = fields.FixTimeFrame;
      itemOptions = fields.Options;
      row.EffectiveDuration = row.OwnItem->EffectivePlaybackDurationLocked({});
    } else {
      row.Timing = item.GetTiming();
      row.Duration = item.GetDuration();
      row.EffectiveDuration = item.GetEffectivePlaybackDuration();
    }
    row.Padding = item.GetPadding();
    const TPlaylistItemCapabilities caps = item.GetCapabilities();
    row.Playable = caps.Contains(picPlayable);
    row.Cueable = caps.Contains(picCueable);
    if (row.Timing == timHard || row.Timing == timSoft) {
      if (!row.OwnItem) {
        row.FixTime = item.GetFixTime();
        row.FixTimeFrame = item.GetFixTimeFrame();
        itemOptions = item.GetOptions();
      }
      row.HourlyFixTime = itemOptions.Contains(pioHourlyFixTime);
      row.Anchor = row.Cueable ? item.GetEffectiveCuePosition(ptAnchor) : 0;
    }
  };

  TRow::TState st;
  // One row's step: its results from the state, and the state after it.
  const auto step = [&](int i) {
    touch(i);
    readRow(i);
    TRow& row = rows[static_cast<size_t>(i)];
    row.Entry = st;
    row.ProcessedRun = run;
    if (cache.NowRow == i) cache.NowRow = -1;
    int reach = i;
    IPlaylistItem& item = *row.Item;
    const double duration = row.EffectiveDuration;
    const double padding = row.Padding;

    st.EffectiveSum += duration;
    st.DurationSum += i == count - 1 ? item.GetAudibleDuration() : duration;
    if (row.State == pisNormal || row.State == pisPlaying) {
      ++st.RemainingCount;
      st.ActiveSum += duration;
    }
    row.Offset = padding + st.OffsetSum;
    if (padding == 0) st.OffsetSum += duration;

    row.Underrun = 0;
    row.Remaining = row.Duration;
    row.Flags.Exclude(pisfFixedStart).Exclude(pisfFixedStartWait).Exclude(pisfOverflow);

    row.SinceLastBreak = st.LastBreak == -1 ? -1 : st.Clock - st.LastBreak;
    if (row.IsBreak) st.LastBreak = st.Clock;

    if (row.Timing == timHard || row.Timing == timSoft || (row.State == pisPlaying && row.Cueable))
      st.TimingValid = true;

    switch (row.State) {
      case pisPlaying: {
        // Only a playing item's step asks for its playback.
        TItemPlaybackInfo info;
        DoGetItemPlaybackInfo(i, info);
        playing.push_back(i);
        row.Calculated = row.Started;
        row.Flags.Exclude(pisfFixedStart);
        const double left = item.GetEffectivePlaybackEnd() - info.StartPosition;
        st.Clock = row.Started + Days(left);
        st.ClockKnown = true;
        if (options.Contains(btoLiveRemaining)) row.Remaining = left;
        if (i > 0) reach = 0;
        for (int k = 0; k < i; ++k)
          if (rows[static_cast<size_t>(k)].State == pisNormal) {
            touch(k);
            MarkOverflow(rows[static_cast<size_t>(k)]);
          }
        break;
      }
      case pisPlayed:
      case pisSkipped:
        row.Calculated = row.Started;
        row.Flags.Exclude(pisfFixedStart);
        break;
      case pisNormal:
        if (!st.TimingValid) {
          row.Calculated = -1;
          row.Flags.Exclude(pisfFixedStart);
          break;
        }
        {
          // The entry's own reference under the cast pointer: no second cast.
          const bool excluded = padding > 0 || IsItemExcluded(IPlaylistItemPtr(DoGetItem(i), row.Item));
          switch (excluded ? timExcluded : row.Timing) {
            case timNormal:
            case timBacktimed:
            case timFixed:
              row.Calculated = st.Clock;
              st.Clock += Days(duration);
              row.Flags.Exclude(pisfFixedStart).Exclude(pisfOverflow);
              break;
            case timExcluded:
              row.Calculated = -1;
              row.Flags.Exclude(pisfFixedStart);
              break;
            case timHard:
            case timSoft: {
              const bool soft = row.Timing == timSoft;
              // Before the clock is known the fixed time is found from now.
              if (!st.ClockKnown) cache.NowRow = i;
              const TDateTime reference = st.ClockKnown ? st.Clock : now + st.Clock;
              const TDateTime fixTime = row.FixTime;
              const int frame = row.FixTimeFrame;
              TDateTime t =
                  row.HourlyFixTime ? NearestTimeOfHour(reference, fixTime) : NearestTimeOfDay(reference, fixTime);
              // The anchor, not the start, falls on the fixed time.
              if (row.Cueable) t -= Days(row.Anchor);
              const bool wait = (!soft && options.Contains(btoWaitHard)) || (soft && options.Contains(btoWaitSoft));

              // Earlier items fixed to the same time give way to this one.
              int j = i - 1;
              for (; j >= 0; --j) {
                reach = std::min(reach, j);
                const TRow& earlier = rows[static_cast<size_t>(j)];
                if (earlier.Timing != row.Timing || earlier.FixTime != fixTime ||
                    (soft && earlier.FixTimeFrame != frame))
                  break;
                touch(j);
                MarkOverflow(rows[static_cast<size_t>(j)]);
              }

              int first = i;
              bool chainOpen = true;
              for (int k = j; k >= -1; --k) {
                if (k == -1) {
                  if (st.ClockKnown) {
                    const double gap = Seconds(t - fBacktimingBaseTime);
                    touch(first);
                    rows[static_cast<size_t>(first)].Underrun = gap > SAME_TIME_SECONDS ? gap : 0;
                  }
                  break;
                }
                reach = std::min(reach, k);
                TRow& before = rows[static_cast<size_t>(k)];
                if (before.State == pisPlayed || before.State == pisSkipped) continue;
                if (!before.Flags.Contains(pisfRealtime)) break;
                const bool isPlaying = before.State == pisPlaying;
                if (chainOpen && !isPlaying && before.Timing == timBacktimed && (before.Cueable || !before.Playable)) {
                  t -= Days(before.EffectiveDuration);
                  first = k;
                  continue;
                }
                chainOpen = false;
                if (!isPlaying && (before.Calculated == -1 || Seconds(before.Calculated - t) > SAME_TIME_SECONDS)) {
                  touch(k);
                  MarkOverflow(before);
                  continue;
                }
                if (before.Playable && !before.Cueable) {
                  touch(first);
                  rows[static_cast<size_t>(first)].Underrun = 0;
                  break;
                }
                const TDateTime end = before.Calculated + Days(before.EffectiveDuration);
                if (st.ClockKnown && Seconds(t - end) > SAME_TIME_SECONDS) {
                  touch(first);
                  rows[static_cast<size_t>(first)].Underrun = Seconds(t - end);
                  if (!wait) t = end;
                } else if (soft) {
                  t = st.ClockKnown && frame > 0 ? std::min(end, t + Days(frame)) : end;
                }
                break;
              }

              for (int m = first; m <= i; ++m) {
                TRow& blockRow = rows[static_cast<size_t>(m)];
                touch(m);
                blockRow.Calculated = t;
                t += Days(blockRow.EffectiveDuration);
                if (m == first) {
                  blockRow.Flags.Include(pisfFixedStart).Exclude(pisfOverflow);
                  if (wait) blockRow.Flags.Include(pisfFixedStartWait);
                  else blockRow.Flags.Exclude(pisfFixedStartWait);
                } else {
                  blockRow.Flags.Include(pisfFixedStartWait);
                }
              }
              st.Clock = row.Calculated + Days(duration);
              st.ClockKnown = true;
              break;
            }
          }
        }
        break;
    }

    if (st.ClockKnown) row.Flags.Include(pisfRealtime);
    else row.Flags.Exclude(pisfRealtime);
    // What follows an open-ended item has no start until something fixes the clock again.
    if (row.Playable && !row.Cueable && row.State != pisPlayed && row.State != pisSkipped) st.TimingValid = false;
    row.Reach = reach;
  };

  // The first row to calculate from for a change at iRow: further up while a
  // later row's step reached above.
  const auto startFor = [&](int iRow) {
    int x = iRow;
    while (x > 0 && rows[static_cast<size_t>(x)].ReachFromHere < x) x = rows[static_cast<size_t>(x)].ReachFromHere;
    return x;
  };
  const auto stateAt = [&](int iRow) { return iRow == 0 ? start : rows[static_cast<size_t>(iRow)].Entry; };

  bool reachedEnd = count == 0;
  size_t next = 0;  // the next changed row in dirty
  int pos = full ? 0 : !dirty.empty() ? startFor(dirty[0]) : moved;
  if (pos < count) st = stateAt(pos);
  while (pos < count) {
    const int first = pos;
    for (;;) {
      step(pos);
      ++pos;
      while (next < dirty.size() && dirty[next] < pos) ++next;
      if (pos >= count) break;
      // Past the rows that moved nothing is as it was; before them, the state
      // and every later step's reach tell whether the rest repeats the last run.
      if (pos < moved && rows[static_cast<size_t>(pos)].ReachFromHere == pos && st == rows[static_cast<size_t>(pos)].Entry)
        break;
    }
    segments.emplace_back(first, pos);
    if (pos >= count) {
      reachedEnd = true;
      break;
    }
    if (next >= dirty.size()) break;
    pos = startFor(dirty[next]);
    st = stateAt(pos);
  }
  const TRow::TState exit = reachedEnd ? (count == 0 ? start : st) : cache.Exit;

  // How far back the steps from each row on reach, where it may have changed.
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    int below = segment->second < count ? rows[static_cast<size_t>(segment->second)].ReachFromHere : INT_MAX;
    for (int k = segment->second - 1; k >= segment->first; --k) {
      TRow& row = rows[static_cast<size_t>(k)];
      below = row.ReachFromHere = std::min(row.Reach, below);
    }
    const int gapEnd = std::next(segment) != segments.rend() ? std::next(segment)->second : 0;
    for (int k = segment->first - 1; k >= gapEnd; --k) {
      TRow& row = rows[static_cast<size_t>(k)];
      const int value = std::min(row.Reach, below);
      if (value == row.ReachFromHere) break;
      below = row.ReachFromHere = value;
    }
  }

  // Rows kept from the last run keep their playing and fixed-start marks.
  std::erase_if(playing, [&](int iRow) {
    const TRow& row = rows[static_cast<size_t>(iRow)];
    return row.ProcessedRun == run && row.State != pisPlaying;
  });
  std::sort(playing.begin(), playing.end());
  playing.erase(std::unique(playing.begin(), playing.end()), playing.end());
  cache.PlayingRows = std::move(playing);
  cache.FixedStartRows.erase(cache.FixedStartRows.lower_bound(moved), cache.FixedStartRows.end());
  for (int index : cache.Touched) {
    if (rows[static_cast<size_t>(index)].Flags.Contains(pisfFixedStart)) cache.FixedStartRows.insert(index);
    else cache.FixedStartRows.erase(index);
  }
  fNextFixedTime = -1;
  fNextFixedTimeItem = nullptr;
  if (!cache.FixedStartRows.empty()) {
    const int index = *cache.FixedStartRows.begin();
    fNextFixedTime = rows[static_cast<size_t>(index)].Calculated;
    fNextFixedTimeItem = DoGetPlaylistItem(index);
  }

  fEffectiveDuration = exit.EffectiveSum;
  fDuration = exit.DurationSum;
  fActiveDuration = exit.ActiveSum;
  fRemainingCount = exit.RemainingCount;
  if (exit.TimingValid) {
    fEndTime = exit.Clock;
    fRemainingDuration = Seconds(exit.ClockKnown ? fEndTime - now : fEndTime - fBacktimingBaseTime);
  } else {
    fEndTime = -1;
    fRemainingDuration = -1;
  }

  // One bracket per metadata: each reports at most one change, and only when
  // its values differ from before.
  for (int index : cache.Touched) {
    TRow& row = rows[static_cast<size_t>(index)];
    const TCalculatedTimes times = ResultsOf(row);
    if (row.OwnMetadata) {
      // Most come out as they were: those are not touched again. The setter
      // compares once more under the lock, in case one changed meanwhile.
      if (!(times == row.Current)) {
        row.OwnMetadata->SetCalculatedTimes(times);
        row.Current = times;
      }
      continue;
    }
    IPlaylistItemMetadata& md = *row.Metadata;
    TUpdateScope update(md);
    md.SetStatusFlags(row.Flags);
    md.SetStartTime(sttCalculated, row.Calculated);
    md.SetStartTime(sttSinceLastBreak, row.SinceLastBreak);
    md.SetCalculatedDuration(cdtUnderrun, row.Underrun);
    md.SetCalculatedDuration(cdtRemaining, row.Remaining);
    md.SetCalculatedDuration(cdtOffset, row.Offset);
  }
  if (recount || full) {
    cache.ErrorCount = cache.UnderrunCount = 0;
    for (const TRow& row : rows) {
      if (row.IsError) ++cache.ErrorCount;
      // Our own metadata store the value as given; another kind is asked.
      const double underrun = row.OwnMetadata ? row.Underrun : row.Metadata->GetCalculatedDuration(cdtUnderrun);
      if (underrun > 0) ++cache.UnderrunCount;
    }
  } else {
    for (int index : cache.Touched)
      if (rows[static_cast<size_t>(index)].Underrun > 0) ++cache.UnderrunCount;
  }
  fCalculatedErrorCount = cache.ErrorCount;
  fCalculatedUnderrunCount = cache.UnderrunCount;
  fCalculatedCountsFresh = true;
  fChanged |= PLAYLISTCHANGE_TIMES;
  cache.Options = options;
  cache.Steering = steering;
  cache.Base = fBacktimingBaseTime;
  cache.Exit = exit;
  cache.Valid = true;
  fTiming = std::move(cacheHolder);
  fCalculatedUntil = Instance().FakeNow();
}

void TPlaylist::BalanceFixTimes() {
  TUpdateScope update(*this);
  // Filling a gap can make the filler overflow, and pushing it out reopens the
  // gap: an order seen before ends the balancing instead of looping forever.
  std::unordered_set<size_t> seenOrders;
  const auto orderHash = [this] {
    size_t hash = 0;
    for (int i = 0; i < DoGetCount(); ++i)
      hash = hash * 1000003u ^ std::hash<const void*>()(DoGetItem(i).get());
    return hash;
  };
  seenOrders.insert(orderHash());
  for (;;) {
    RecalculateTimes(DoGetBaseTime());
    const int count = DoGetCount();
    std::vector<IPlaylistItemPtr> items(static_cast<size_t>(count));
    std::vector<IPlaylistItemMetadataPtr> mds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      items[i] = DoGetPlaylistItem(i);
      mds[i] = DoGetPlaylistItemMetadata(i);
    }
    const auto isFloating = [&](int k) {
      return mds[k]->GetState() == pisNormal && items[k]->GetTiming() == timNormal;
    };
    bool moved = false;
    for (int i = 0; i < count && !moved; ++i) {
      if (mds[i]->GetState() != pisNormal || mds[i]->GetCalculatedDuration(cdtUnderrun) <= 0) continue;
      for (int k = i + 1; k < count; ++k) {
        if (items[k]->GetOptions().Contains(pioPreventFloat)) break;
        if (isFloating(k)) {
          Move(k, i);
          moved = true;
          break;
        }
      }
    }
    for (int i = count - 1; i >= 0 && !moved; --i) {
      if (!isFloating(i) || !mds[i]->GetStatusFlags().Contains(pisfOverflow)) continue;
      for (int k = i + 1; k <= count; ++k) {
        if (k == count) {
          if (i != count - 1) {
            Move(i, count - 1);
            moved = true;
          }
          break;
        }
        if (items[k]->GetOptions().Contains(pioPreventFloat)) break;
        if (!mds[k]->GetStatusFlags().Contains(pisfOverflow) && isFloating(k)) {
          Move(i, k);
          moved = true;
          break;
        }
      }
    }
    if (!moved || !seenOrders.insert(orderHash()).second) break;
  }
}

}  // namespace skarvel
