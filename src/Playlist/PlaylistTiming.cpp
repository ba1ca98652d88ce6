// The time calculation of a playlist: start times, totals, fixed-time blocks
// and the balancing that moves items around them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "Playlist/Playlist.h"
#include "Playlist/PlaylistItem.h"
#include "Classes/interfaces/InstanceServices.h"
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
  // The list entry the casts below belong to; rows are kept between
  // calculations, and an entry still in its place keeps its casts.
  const IInterface* RawItem = nullptr;
  const IInterface* RawMetadata = nullptr;
  IPlaylistItem* Item = nullptr;
  TPlaylistItem* OwnItem = nullptr;  // the item when it is one of ours
  IPlaylistItemMetadata* Metadata = nullptr;
  TPlaylistItemMetadata* OwnMetadata = nullptr;
  bool IsBreak = false;
  bool IsError = false;
  // Inputs, read once per calculation
  TCalculatedTimes Current;  // of our own metadata, as read before the calculation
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

}  // namespace

bool PlaylistTimingRowRemoved(std::vector<TRow>* ioRows, const IInterface* iItem, const IInterface* iMetadata,
                              int iIndex) {
  // The rows stand where the entries stood at the last calculation; an entry
  // found in its row leaves a hole there, anything else lets all rows go.
  if (!ioRows || iIndex < 0 || static_cast<size_t>(iIndex) >= ioRows->size()) return false;
  TRow& row = (*ioRows)[static_cast<size_t>(iIndex)];
  if (row.RawItem != iItem || row.RawMetadata != iMetadata) return false;
  row = TRow();
  return true;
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
  TDateTime clock = 0;
  bool clockKnown = false;
  fRemainingDuration = 0;
  if (iBaseTime > 0) {
    fBacktimingBaseTime = NearestTimeOfDay(now, Frac(iBaseTime));
    clock = fBacktimingBaseTime;
    clockKnown = true;
  } else {
    fBacktimingBaseTime = 0;
  }
  bool timingValid = true;
  TDateTime lastBreak = -1;
  double offsetSum = 0;
  fNextFixedTime = -1;
  fNextFixedTimeItem = nullptr;
  fDuration = fActiveDuration = fEffectiveDuration = 0;
  fRemainingCount = 0;
  const TBacktimingOptions options = GetBacktimingOptions();

  const int count = DoGetCount();
  // Taken for the calculation, so that a calculation inside it (it calls out
  // to items and subclasses) cannot share them.
  std::unique_ptr<std::vector<TRow>, TTimingRowsFree> rowsHolder = std::move(fTimingRows);
  if (!rowsHolder) rowsHolder.reset(new std::vector<TRow>());
  std::vector<TRow>& rows = *rowsHolder;
  if (!fRowCastsValid) {
    rows.clear();
    fRowCastsValid = true;
  }
  AlignTimingRows(rows, static_cast<size_t>(count), [this](const TRow& iRow, size_t iIndex) {
    const int index = static_cast<int>(iIndex);
    return iRow.RawItem == DoGetItem(index).get() && iRow.RawMetadata == DoGetMetadata(index).get();
  });
  rows.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TRow& row = rows[i];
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
    }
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
  }

  for (int i = 0; i < count; ++i) {
    TRow& row = rows[i];
    IPlaylistItem& item = *row.Item;
    const double duration = row.EffectiveDuration;
    const double padding = row.Padding;

    fEffectiveDuration += duration;
    fDuration += i == count - 1 ? item.GetAudibleDuration() : duration;
    if (row.State == pisNormal || row.State == pisPlaying) {
      ++fRemainingCount;
      fActiveDuration += duration;
    }
    row.Offset = padding + offsetSum;
    if (padding == 0) offsetSum += duration;

    TItemPlaybackInfo info;
    DoGetItemPlaybackInfo(i, info);

    row.Underrun = 0;
    row.Remaining = row.Duration;
    row.Flags.Exclude(pisfFixedStart).Exclude(pisfFixedStartWait).Exclude(pisfOverflow);

    row.SinceLastBreak = lastBreak == -1 ? -1 : clock - lastBreak;
    if (row.IsBreak) lastBreak = clock;

    if (row.Timing == timHard || row.Timing == timSoft || (row.State == pisPlaying && row.Cueable)) timingValid = true;

    switch (row.State) {
      case pisPlaying: {
        row.Calculated = row.Started;
        row.Flags.Exclude(pisfFixedStart);
        const double left = item.GetEffectivePlaybackEnd() - info.StartPosition;
        clock = row.Started + Days(left);
        clockKnown = true;
        if (options.Contains(btoLiveRemaining)) row.Remaining = left;
        for (int k = 0; k < i; ++k)
          if (rows[k].State == pisNormal) MarkOverflow(rows[k]);
        break;
      }
      case pisPlayed:
      case pisSkipped:
        row.Calculated = row.Started;
        row.Flags.Exclude(pisfFixedStart);
        break;
      case pisNormal:
        if (!timingValid) {
          row.Calculated = -1;
          row.Flags.Exclude(pisfFixedStart);
          break;
        }
        // The entry's own reference under the cast pointer: no second cast.
        const bool excluded = padding > 0 || IsItemExcluded(IPlaylistItemPtr(DoGetItem(i), row.Item));
        switch (excluded ? timExcluded : row.Timing) {
          case timNormal:
          case timBacktimed:
          case timFixed:
            row.Calculated = clock;
            clock += Days(duration);
            row.Flags.Exclude(pisfFixedStart).Exclude(pisfOverflow);
            break;
          case timExcluded:
            row.Calculated = -1;
            row.Flags.Exclude(pisfFixedStart);
            break;
          case timHard:
          case timSoft: {
            const bool soft = row.Timing == timSoft;
            const TDateTime reference = clockKnown ? clock : now + clock;
            const TDateTime fixTime = row.FixTime;
            const int frame = row.FixTimeFrame;
            TDateTime t = row.HourlyFixTime ? NearestTimeOfHour(reference, fixTime) : NearestTimeOfDay(reference, fixTime);
            // The anchor, not the start, falls on the fixed time.
            if (row.Cueable) t -= Days(row.Anchor);
            const bool wait = (!soft && options.Contains(btoWaitHard)) || (soft && options.Contains(btoWaitSoft));

            // Earlier items fixed to the same time give way to this one.
            int j = i - 1;
            for (; j >= 0; --j) {
              const TRow& earlier = rows[j];
              if (earlier.Timing != row.Timing || earlier.FixTime != fixTime || (soft && earlier.FixTimeFrame != frame))
                break;
              MarkOverflow(rows[j]);
            }

            int first = i;
            bool chainOpen = true;
            for (int k = j; k >= -1; --k) {
              if (k == -1) {
                if (clockKnown) {
                  const double gap = Seconds(t - fBacktimingBaseTime);
                  rows[first].Underrun = gap > SAME_TIME_SECONDS ? gap : 0;
                }
                break;
              }
              TRow& before = rows[k];
              if (before.State == pisPlayed || before.State == pisSkipped) continue;
              if (!before.Flags.Contains(pisfRealtime)) break;
              const bool playing = before.State == pisPlaying;
              if (chainOpen && !playing && before.Timing == timBacktimed && (before.Cueable || !before.Playable)) {
                t -= Days(before.EffectiveDuration);
                first = k;
                continue;
              }
              chainOpen = false;
              if (!playing && (before.Calculated == -1 || Seconds(before.Calculated - t) > SAME_TIME_SECONDS)) {
                MarkOverflow(before);
                continue;
              }
              if (before.Playable && !before.Cueable) {
                rows[first].Underrun = 0;
                break;
              }
              const TDateTime end = before.Calculated + Days(before.EffectiveDuration);
              if (clockKnown && Seconds(t - end) > SAME_TIME_SECONDS) {
                rows[first].Underrun = Seconds(t - end);
                if (!wait) t = end;
              } else if (soft) {
                t = clockKnown && frame > 0 ? std::min(end, t + Days(frame)) : end;
              }
              break;
            }

            for (int m = first; m <= i; ++m) {
              rows[m].Calculated = t;
              t += Days(rows[m].EffectiveDuration);
              if (m == first) {
                rows[m].Flags.Include(pisfFixedStart).Exclude(pisfOverflow);
                if (wait) rows[m].Flags.Include(pisfFixedStartWait);
                else rows[m].Flags.Exclude(pisfFixedStartWait);
              } else {
                rows[m].Flags.Include(pisfFixedStartWait);
              }
            }
            clock = row.Calculated + Days(duration);
            clockKnown = true;
            break;
          }
        }
        break;
    }

    if (clockKnown) row.Flags.Include(pisfRealtime);
    else row.Flags.Exclude(pisfRealtime);
    // What follows an open-ended item has no start until something fixes the clock again.
    if (row.Playable && !row.Cueable && row.State != pisPlayed && row.State != pisSkipped) timingValid = false;
  }

  for (int i = 0; i < count && !fNextFixedTimeItem; ++i)
    if (rows[i].Flags.Contains(pisfFixedStart)) {
      fNextFixedTime = rows[i].Calculated;
      fNextFixedTimeItem = DoGetPlaylistItem(i);
    }

  if (timingValid) {
    fEndTime = clock;
    fRemainingDuration = Seconds(clockKnown ? fEndTime - now : fEndTime - fBacktimingBaseTime);
  } else {
    fEndTime = -1;
    fRemainingDuration = -1;
  }

  // One bracket per metadata: each reports at most one change, and only when
  // its values differ from before.
  for (TRow& row : rows) {
    if (row.OwnMetadata) {
      const TCalculatedTimes times{row.Flags, row.Calculated, row.SinceLastBreak, row.Underrun, row.Remaining, row.Offset};
      // Most come out as they were: those are not touched again. The setter
      // compares once more under the lock, in case one changed meanwhile.
      if (!(times == row.Current)) row.OwnMetadata->SetCalculatedTimes(times);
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
  fCalculatedErrorCount = fCalculatedUnderrunCount = 0;
  for (const TRow& row : rows) {
    if (row.IsError) ++fCalculatedErrorCount;
    // Our own metadata store the value as given; another kind is asked.
    const double underrun = row.OwnMetadata ? row.Underrun : row.Metadata->GetCalculatedDuration(cdtUnderrun);
    if (underrun > 0) ++fCalculatedUnderrunCount;
  }
  fCalculatedCountsFresh = true;
  fChanged |= PLAYLISTCHANGE_TIMES;
  fTimingRows = std::move(rowsHolder);
  fCalculatedUntil = Instance().FakeNow();
}

void TPlaylist::TTimingRowsFree::operator()(std::vector<TTimingRow>* iRows) const { delete iRows; }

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
