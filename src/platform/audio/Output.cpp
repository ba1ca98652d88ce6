// The no-sound output: plays non-decoding channels at real-time pace on the
// injectable clock, for hosts without a sound card and for tests.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio {
namespace detail {
namespace {

struct PlayingChannel {
  PlayingChannel(ChannelPtr iChannel, uint64_t iRun, int64_t iStartTick)
      : Channel(std::move(iChannel)), Run(iRun), StartTick(iStartTick) {}
  const ChannelPtr Channel;
  const uint64_t Run;        // the channel's PlayRun this entry plays
  const int64_t StartTick;   // clock tick that frame 0 of this run belongs to
  int64_t Rendered = 0;      // frames rendered in this run (renderer's)
  std::atomic<bool> Done{false};      // ended or stopped: for the control side to drop
  std::atomic<bool> AutoFree{false};  // ended with STREAM_AUTOFREE
};

// What the renderer plays: a list that never changes once published.
using PlayingList = std::vector<std::shared_ptr<PlayingChannel>>;

class Output {
public:
  static Output& Get() {
    static Output output;
    return output;
  }

  bool Play(const ChannelPtr& iChannel, bool iRestart) {
    if (iRestart) {
      ClaimScope claim(*iChannel, true);
      if (!claim) return Fail(ERROR_HANDLE, false);
      if (!iChannel->SetPositionFrames(0)) return false;
    }
    std::lock_guard lock(fMutex);
    if (!iChannel->Playing) Start(iChannel);
    return true;
  }

  // Stops (or pauses) a channel; the thread ends with the last channel.
  void Halt(const ChannelPtr& iChannel, bool iPause) {
    std::unique_ptr<TSimpleThread> ended;
    {
      std::lock_guard lock(fMutex);
      const bool wasPlaying = iChannel->Playing;
      iChannel->Playing = false;
      iChannel->Paused = iPause && wasPlaying;
      const auto& now = fList.Read();
      if (std::any_of(now.begin(), now.end(), [&](const auto& p) { return p->Channel == iChannel; }))
        Publish(Without(iChannel));
      if (fList.Read().empty() && fThread && !fThread->IsCurrentThread())
        ended = std::move(fThread);
    }
    ended.reset();  // joins outside the locks: the thread may be waiting for one
  }

private:
  // Under fMutex.
  void Start(const ChannelPtr& iChannel) {
    iChannel->Playing = true;
    iChannel->Paused = false;
    const uint64_t run = ++iChannel->PlayRun;
    auto next = Without(iChannel);
    next.push_back(std::make_shared<PlayingChannel>(iChannel, run, TickCount64()));
    Publish(std::move(next));
    if (!fManual && !fThread) {
      fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, "AudioOutput");
      fThread->SetPriority(tpTimeCritical);
      fThread->Start();
    }
  }

public:
  void SetManual(bool iManual) {
    std::unique_ptr<TSimpleThread> ended;
    {
      std::lock_guard lock(fMutex);
      fManual = iManual;
      if (iManual) ended = std::move(fThread);
    }
    ended.reset();
    if (!iManual) {
      std::lock_guard lock(fMutex);
      if (!fList.Read().empty() && !fThread) {
        fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, "AudioOutput");
        fThread->Start();
      }
    }
  }

  // Renders what is due at the clock's present tick. The render reads the
  // published list under its epoch and takes no lock; true when channels
  // ended, for DropEnded (which another thread runs).
  bool RenderDue() {
    bool ended = false;
    {
      RenderScope rendering;
      fEpoch.fetch_add(1, std::memory_order_seq_cst);  // odd: a render holds a list
      const PlayingList& list = fList.Read();
      const int64_t now = TickCount64();
      const bool capturing = fCaptureCount.load(std::memory_order_acquire) > 0;
      for (const auto& entry : list) {
        PlayingChannel& p = *entry;
        if (p.Done.load(std::memory_order_relaxed)) continue;
        Channel& ch = *p.Channel;
        if (!ch.Playing || ch.PlayRun != p.Run) {  // stopped (maybe started again) since the list was published
          p.Done.store(true, std::memory_order_relaxed);
          continue;
        }
        int64_t due = (now - p.StartTick) * ch.Freq / 1000 - p.Rendered;
        ClaimScope claim(ch, false);
        if (!claim) {
          // Held by a control thread (a seek): this block passes in silence.
          if (due > 0) p.Rendered += due;
          continue;
        }
        while (due > 0) {
          const int64_t n = std::min<int64_t>(due, static_cast<int64_t>(fScratch.size() / ch.Chans));
          const int64_t got = ch.Render(fScratch.data(), n);
          if (capturing) Capture(ch.Handle, got * ch.Chans);
          p.Rendered += got;
          due -= got;
          if (got < n || !ch.Playing) break;
        }
        if (ch.Ended) {
          // Played out: it stops, and goes when it was made to free itself.
          ch.Playing = false;
          p.AutoFree.store((ch.Flags & STREAM_AUTOFREE) != 0, std::memory_order_relaxed);
          p.Done.store(true, std::memory_order_release);
          ended = true;
          continue;
        }
        if (due > 0 && ch.Playing) p.Rendered += due;  // starved: the time passes in silence
      }
      fEpoch.fetch_add(1, std::memory_order_release);
    }
    return ended;
  }

  void StartCapture(DWORD iHandle) {
    std::lock_guard lock(fCaptureMutex);
    if (fCaptures.emplace(iHandle, std::vector<float>{}).second) fCaptureCount.fetch_add(1);
  }
  void StopCapture(DWORD iHandle) {
    std::lock_guard lock(fCaptureMutex);
    if (fCaptures.erase(iHandle)) fCaptureCount.fetch_sub(1);
  }
  std::vector<float> TakeCapture(DWORD iHandle) {
    std::lock_guard lock(fCaptureMutex);
    std::vector<float> out;
    auto it = fCaptures.find(iHandle);
    if (it != fCaptures.end()) out.swap(it->second);
    return out;
  }

private:
  Output() : fScratch(8192 * 2) {}

  void Run() {
    while (!TSimpleThread::Current()->Terminated()) {
      const DWORD period = std::max<DWORD>(UpdatePeriodMs(), 1);
      TSimpleThread::Current()->WaitForEvent(period);
      // Dropping and freeing what ended locks and frees: not on this thread.
      if (RenderDue()) RequestHousekeeping();
    }
  }

  // Tests only (AudioCapture): keeps what a channel played.
  void Capture(DWORD iHandle, int64_t iSamples) {
    std::lock_guard lock(fCaptureMutex);
    auto cap = fCaptures.find(iHandle);
    if (cap != fCaptures.end()) cap->second.insert(cap->second.end(), fScratch.begin(), fScratch.begin() + iSamples);
  }

  // The published entries but those of iChannel (under fMutex).
  PlayingList Without(const ChannelPtr& iChannel) const {
    const auto& now = fList.Read();
    PlayingList next;
    next.reserve(now.size() + 1);
    for (const auto& p : now)
      if (p->Channel != iChannel) next.push_back(p);
    return next;
  }

  // Publishes a new list (under fMutex). The lists it replaced go once no
  // render may hold them; a control thread never waits for the render (it
  // may hold a lock the render needs), so what a render still holds goes
  // with a later publish.
  void Publish(PlayingList iEntries) { fList.Publish(std::make_unique<PlayingList>(std::move(iEntries)), fEpoch); }

public:
  // After a render in which channels ended: drops them, frees the auto-free ones.
  void DropEnded() {
    std::vector<DWORD> toFree;
    {
      std::lock_guard lock(fMutex);
      const auto& now = fList.Read();
      PlayingList next;
      for (const auto& p : now) {
        if (!p->Done.load(std::memory_order_acquire)) {
          next.push_back(p);
        } else if (p->AutoFree.load(std::memory_order_relaxed)) {
          toFree.push_back(p->Channel->Handle);
        }
      }
      Publish(std::move(next));
    }
    for (DWORD h : toFree) StreamFree(h);
  }

private:
  // The control side's: publishing, the thread. Recursive: a sync or DSP of a
  // playing channel may start or stop channels.
  TrackedMutex<std::recursive_mutex> fMutex{"output"};
  Published<PlayingList> fList;
  std::atomic<uint32_t> fEpoch{0};  // odd while a render runs
  std::unique_ptr<TSimpleThread> fThread;
  bool fManual = false;
  std::vector<float> fScratch;  // the renderer's
  LibraryMutex fCaptureMutex{"output capture"};
  std::atomic<int> fCaptureCount{0};
  std::map<DWORD, std::vector<float>> fCaptures;
};

}  // namespace
}  // namespace detail

using namespace detail;

bool ChannelPlay(DWORD iHandle, bool iRestart) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (ch->Flags & STREAM_DECODE) return Fail(ERROR_DECODE, false);
  if (!IsInitialized()) return Fail(ERROR_INIT, false);
  if (!Output::Get().Play(ch, iRestart)) return false;
  return Fail(ERROR_OK, true);
}

bool ChannelStop(DWORD iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (!(ch->Flags & STREAM_DECODE)) Output::Get().Halt(ch, false);
  return Fail(ERROR_OK, true);
}

bool ChannelPause(DWORD iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (ch->Flags & STREAM_DECODE) return Fail(ERROR_DECODE, false);
  if (!ch->Playing) return Fail(ERROR_NOPLAY, false);
  Output::Get().Halt(ch, true);
  return Fail(ERROR_OK, true);
}

void detail::StopPlaying(const ChannelPtr& iChannel) { Output::Get().Halt(iChannel, false); }

void detail::DropEndedChannels() { Output::Get().DropEnded(); }

SimDriver::SimDriver(TVirtualClock& iClock) : fClock(iClock) {
  Output::Get().SetManual(true);
  SetSimulation(true);
}

SimDriver::~SimDriver() {
  SetSimulation(false);
  Output::Get().SetManual(false);
}

static void WaitForReaders() {
  if (!WaitFileReadersIdle()) throw std::runtime_error("SimDriver: audio file readers stayed busy");
}

void SimDriver::Advance(int64_t iMilliseconds) {
  while (iMilliseconds > 0) {
    const int64_t step = std::min(iMilliseconds, kStepMs);
    fClock.Advance(step);
    if (Output::Get().RenderDue()) Output::Get().DropEnded();
    // What the syncs and DSPs posted is handled before the next step, and
    // every file reader has filled its ring again.
    WaitForReaders();
    fClock.RunUntilIdle();
    WaitForReaders();
    iMilliseconds -= step;
  }
}

AudioCapture::AudioCapture(HCHANNEL iChannel) : fChannel(iChannel) { Output::Get().StartCapture(iChannel); }

AudioCapture::~AudioCapture() { Output::Get().StopCapture(fChannel); }

std::vector<float> AudioCapture::Take() { return Output::Get().TakeCapture(fChannel); }

}  // namespace skarvel::audio
