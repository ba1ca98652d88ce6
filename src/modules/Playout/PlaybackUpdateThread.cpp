#include "modules/Playout/PlaybackUpdateThread.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

std::string PlaybackFixedTimeText(TDateTime iTime) { return FormatDateTimeEx("ddddd hh:nn:ss.zzz", false, iTime); }

void TPlaybackUpdateThread::Start(int iIndex) {
  fIndex = iIndex;
  // Each poll the clock checks is one more wait of the thread's timeout.
  fWake.SetPollCheck([this] { return fPollsLeft.fetch_sub(1, std::memory_order_acq_rel) <= 1; });
  fThread = std::make_unique<TSimpleThread>(true, [this] { Execute(); },
                                            "PlaybackControl UpdateThread " + std::to_string(iIndex));
  fThread->Start();
}

void TPlaybackUpdateThread::Stop() {
  if (!fThread) return;
  fThread->Terminate();
  fWake.SetEvent();
  fThread.reset();
  const TLateness lateness = GetLateness();
  if (lateness.Passes > 0)
    fControl.Log(lcInfo, "Playlist " + std::to_string(fIndex + 1) + ": update loop ran " +
                             std::to_string(lateness.Passes) + " timed passes, lateness median " +
                             std::to_string(lateness.MedianMs) + " ms, 99th percentile " +
                             std::to_string(lateness.P99Ms) + " ms, worst " + std::to_string(lateness.WorstMs) +
                             " ms");
}

void TPlaybackUpdateThread::CheckDuties() {
  if (const TDuties duties = GetDuties(); duties != fShownDuties) {
    fShownDuties = duties;
    fWake.SetEvent();
  }
}

TPlaybackUpdateThread::TDuties TPlaybackUpdateThread::GetDuties() {
  TDuties duties;
  duties.Ticking = fControl.fAutomation || fControl.fOptions.Contains(plcoLiveBacktiming);
  if (!fControl.fAutomation) return duties;
  if (fControl.fNextFixedTimeItem) duties.FixedTime = fControl.fNextFixedTime;
  if (fControl.fAwaitedStream && fControl.fAutomationPlaying) duties.StreamWaitEnd = fControl.fAwaitedStreamEnd;
  for (int i = 0; i < fControl.DoGetCount(); ++i) {
    IPlaylistItemMetadataPtr metadata = fControl.DoGetPlaylistItemMetadata(i);
    if (metadata->GetState() != pisNormal) continue;
    const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
    if (flags.Contains(pisfFixedStart) && flags.Contains(pisfFixedStartWait))
      duties.WaitingStart = metadata->GetStartTime(sttCalculated);
    break;
  }
  return duties;
}

// The thread ticks every 100 ms. A virtual clock skips the ticks before its
// next duty (fPollsLeft), which find nothing to do; whatever changes the
// duties or the time correction wakes it through fWake.
void TPlaybackUpdateThread::Execute() {
  TDateTime correction = fControl.Instance().GetTimeCorrection();
  int64_t nextSecond = -1;  // tick of the next once-a-second invalidation; -1: none due
  TSimpleThread& thread = *TSimpleThread::Current();
  int64_t passDue = -1;  // when this pass was due after a timed wait; -1: woken
  while (!thread.Terminated()) {
    int64_t wait = 100;
    int64_t due = INT64_MAX;
    int64_t tick = 0;
    // No failure ends the thread: it is logged, and the next tick tries again.
    try {
      TUpdateScope update(fControl);
      if (passDue >= 0) CountLateness(TickCount64() - passDue);
      // A break came without the lock: what was armed to follow goes back.
      if (!fControl.fAutomationPlaying && !fControl.fArmedFollower.expired()) fControl.Invalidate();
      const TDateTime currentCorrection = fControl.Instance().GetTimeCorrection();
      if (currentCorrection != correction) {
        fControl.Invalidate();
        correction = currentCorrection;
      } else if (fControl.fAutomation && fControl.fOptions.Contains(plcoHandleFixedTime) &&
                 fControl.fNextFixedTimeItem &&
                 PlaybackTimeReached(fControl.Instance().FakeNow(), fControl.fNextFixedTime)) {
        try {
          fControl.Log(lcDebug, "Fixed time reached, jump to: " + PlaybackFixedTimeText(fControl.fNextFixedTime) +
                                    " - " + fControl.fNextFixedTimeItem->GetTitle());
          fControl.DoAutomationJump(fControl.fNextFixedTimeItem, false);
          fControl.Invalidate();
        } catch (const std::exception&) {
          // Tried again on the next tick.
        }
      }
      tick = TickCount64();
      const TDuties duties = GetDuties();
      fShownDuties = duties;
      if (!duties.Ticking) {
        nextSecond = -1;
      } else if (nextSecond < 0) {
        nextSecond = tick + 1000;
      } else if (tick >= nextSecond) {
        fControl.Invalidate();
        nextSecond = tick + 1000;
      }
      if (nextSecond >= 0) due = nextSecond;
      // A fixed time within the tick, or a waiting fixed-time item, is met on the millisecond.
      const TDateTime now = fControl.Instance().FakeNow();
      const auto wakeAt = [&](TDateTime iTime) {
        const double ms = std::round(PlaybackSeconds(iTime - now) * 1000.0);
        if (ms <= 0) return;
        if (ms < wait) wait = static_cast<int64_t>(ms);
        due = std::min(due, tick + static_cast<int64_t>(ms));
      };
      if (duties.FixedTime != 0) {
        // A jump that failed is tried again on every tick.
        if (fControl.fOptions.Contains(plcoHandleFixedTime) && PlaybackTimeReached(now, duties.FixedTime)) due = 0;
        wakeAt(duties.FixedTime);
      }
      if (duties.WaitingStart != 0) {
        if (PlaybackTimeReached(now, duties.WaitingStart)) {
          fControl.Invalidate();
          due = 0;  // until it starts
        } else {
          wakeAt(duties.WaitingStart);
        }
      }
      if (duties.StreamWaitEnd != 0) {
        // The pass that comes of it passes over the stream, which ends the duty.
        if (PlaybackTimeReached(now, duties.StreamWaitEnd))
          fControl.Invalidate();
        else
          wakeAt(duties.StreamWaitEnd);
      }
      update.End();
    } catch (const std::exception& e) {
      fControl.Log(lcError, "Playlist " + std::to_string(fIndex + 1) + ": update loop: " + e.what());
      due = 0;
    }
    // Woken at the last poll before the duty: the wait then shortens to meet it.
    const int64_t polls = due == INT64_MAX ? INT64_MAX : std::max<int64_t>(1, (due - tick) / wait);
    // The polls before the last one find nothing to do: one wait covers
    // them on the real clock too. Without a duty a wake-up brings the work;
    // the real clock still looks once a second.
    const int64_t span = polls == INT64_MAX ? 1000 : polls * wait;
    fPollsLeft.store(polls == INT64_MAX ? polls : 1, std::memory_order_release);
    passDue = -1;
    if (thread.Terminated()) break;
    const int64_t waitStart = TickCount64();
    if (!fWake.WaitFor(span)) {
      // Without a duty a virtual clock counts down the polls it skipped, and
      // the one that woke the thread; a real clock wakes it for each.
      const int64_t skipped =
          polls == INT64_MAX ? std::max<int64_t>(0, polls - fPollsLeft.load(std::memory_order_acquire) - 1) : 0;
      passDue = waitStart + span * (1 + skipped);
    }
  }
}

void TPlaybackUpdateThread::CountLateness(int64_t iMs) {
  const int64_t ms = std::max<int64_t>(0, iMs);
  fLateness[static_cast<size_t>(std::min<int64_t>(ms, cLatenessSlots - 1))].fetch_add(
      1, std::memory_order_relaxed);
  int64_t worst = fLatenessWorst.load(std::memory_order_relaxed);
  while (ms > worst && !fLatenessWorst.compare_exchange_weak(worst, ms, std::memory_order_relaxed)) {
  }
}

TPlaybackUpdateThread::TLateness TPlaybackUpdateThread::GetLateness() const {
  TLateness result;
  std::array<uint32_t, cLatenessSlots> counts{};
  for (size_t i = 0; i < counts.size(); ++i) {
    counts[i] = fLateness[i].load(std::memory_order_relaxed);
    result.Passes += counts[i];
  }
  result.WorstMs = fLatenessWorst.load(std::memory_order_relaxed);
  // The smallest lateness that this share of the passes did not exceed.
  const auto quantile = [&](int64_t iPerMille) {
    const int64_t rank = (result.Passes * iPerMille + 999) / 1000;
    int64_t seen = 0;
    for (size_t i = 0; i < counts.size(); ++i)
      if ((seen += counts[i]) >= rank) return static_cast<int64_t>(i);
    return result.WorstMs;
  };
  if (result.Passes > 0) {
    result.MedianMs = quantile(500);
    result.P99Ms = quantile(990);
  }
  return result;
}

}  // namespace skarvel
