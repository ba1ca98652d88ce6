#pragma once
// TPlaybackUpdateThread: the thread that keeps a playback control's step
// loop going when nothing else changes ("PlaybackControl UpdateThread n").
// It ticks every 100 ms on the instance's clock, invalidates the control
// once a second while automation or live backtiming runs, jumps to the next
// fixed time when it comes and meets a waiting fixed-time start on the
// millisecond. It plans each wait from the control's duties; whatever moves
// them, or the time correction, wakes it at once. It counts how late its
// timed passes ran. It lives inside its control; each pass runs in one
// update bracket of the control.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

class TPlaybackControl;

// A date-time difference in seconds.
inline double PlaybackSeconds(TDateTime iDays) { return iDays * 86400.0; }
// Date-times carry rounding errors far below a millisecond: a time counts as
// reached within half of one.
inline bool PlaybackTimeReached(TDateTime iNow, TDateTime iTime) { return PlaybackSeconds(iTime - iNow) < 0.0005; }
// A fixed time as the debug log shows it.
std::string PlaybackFixedTimeText(TDateTime iTime);

class TPlaybackUpdateThread {
public:
  explicit TPlaybackUpdateThread(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackUpdateThread(const TPlaybackUpdateThread&) = delete;
  TPlaybackUpdateThread& operator=(const TPlaybackUpdateThread&) = delete;

  // Creates and starts the thread of the control with index iIndex.
  void Start(int iIndex);
  // Stops and joins the thread, then logs how late its timed passes ran.
  void Stop();
  // Wakes the thread to plan its wait again (a break, the time correction).
  // Any thread, any lock.
  void Wake() { fWake.SetEvent(); }
  // At the end of an update pass, under the control's lock: wakes the
  // thread when its duties moved since it last planned its wait.
  void CheckDuties();

  // How late the timed passes ran against their due time (woken passes are
  // not counted), in whole milliseconds.
  struct TLateness {
    int64_t Passes = 0;
    int64_t MedianMs = 0;
    int64_t P99Ms = 0;
    int64_t WorstMs = 0;
  };
  TLateness GetLateness() const;

private:
  // What the thread has to meet besides changes: the once-a-second
  // invalidation, the next fixed time, the start of a waiting fixed-time
  // item and the end of automation's wait for a stream (0: none). Under the
  // control's lock.
  struct TDuties {
    bool Ticking = false;
    TDateTime FixedTime = 0;
    TDateTime WaitingStart = 0;
    TDateTime StreamWaitEnd = 0;
    bool operator==(const TDuties&) const = default;
  };
  TDuties GetDuties();
  void Execute();
  void CountLateness(int64_t iMs);

  TPlaybackControl& fControl;
  int fIndex = 0;
  std::unique_ptr<TSimpleThread> fThread;
  // The thread waits on this: a change of its duties or of the time
  // correction wakes it at once.
  TEvent fWake;
  // The duties the thread last planned its wait for; under the control's lock.
  TDuties fShownDuties;
  // The polls of the thread's wait until its next duty: a virtual clock need
  // not wake it for the ones before.
  std::atomic<int64_t> fPollsLeft{0};
  // Timed passes per millisecond of lateness; the last slot counts a second or more.
  static constexpr size_t cLatenessSlots = 1001;
  std::array<std::atomic<uint32_t>, cLatenessSlots> fLateness{};
  std::atomic<int64_t> fLatenessWorst{0};
};

}  // namespace skarvel
