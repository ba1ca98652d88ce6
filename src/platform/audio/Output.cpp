// The no-sound output: plays non-decoding channels at real-time pace on the
// injectable clock, for hosts without a sound card and for tests.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "Classes/Clock.h"
#include "Classes/SimpleThread.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio {
namespace detail {
namespace {

struct PlayingChannel {
  ChannelPtr Channel;
  int64_t StartTick;  // clock tick that frame 0 of this run belongs to
  int64_t Rendered;   // frames rendered in this run
};

class Output {
public:
  static Output& Get() {
    static Output output;
    return output;
  }

  bool Play(const ChannelPtr& iChannel, bool iRestart) {
    std::unique_lock lock(fMutex);
    std::lock_guard chLock(iChannel->Mutex);
    if (iRestart && !iChannel->SetPositionFrames(0)) return false;
    if (iChannel->Playing) return true;
    iChannel->Playing = true;
    iChannel->Paused = false;
    // Inside a render (a callback of a playing channel) the list grows after the loop.
    (fInRender ? fStarted : fList).push_back({iChannel, TickCount64(), 0});
    if (!fManual && !fThread) {
      fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, "AudioOutput");
      fThread->SetPriority(tpTimeCritical);
      fThread->Start();
    }
    return true;
  }

  // Stops (or pauses) a channel; the thread ends with the last channel.
  void Halt(const ChannelPtr& iChannel, bool iPause) {
    std::unique_ptr<TSimpleThread> ended;
    {
      std::lock_guard lock(fMutex);
      std::lock_guard chLock(iChannel->Mutex);
      // Inside a render the loop drops it when it sees it stopped.
      if (!fInRender)
        fList.erase(std::remove_if(fList.begin(), fList.end(), [&](const auto& p) { return p.Channel == iChannel; }),
                    fList.end());
      const bool wasPlaying = iChannel->Playing;
      iChannel->Playing = false;
      iChannel->Paused = iPause && wasPlaying;
      if (fList.empty() && fThread && !fThread->IsCurrentThread()) ended = std::move(fThread);
    }
    ended.reset();  // joins outside the lock: the thread may be waiting for it
  }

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
      if (!fList.empty() && !fThread) {
        fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, "AudioOutput");
        fThread->Start();
      }
    }
  }

  // Renders what is due at the clock's present tick.
  void RenderDue() {
    std::vector<DWORD> toFree;
    {
      std::lock_guard lock(fMutex);
      RenderScope rendering;
      fInRender = true;
      const int64_t now = TickCount64();
      for (size_t i = 0; i < fList.size();) {
        auto& p = fList[i];
        Channel& ch = *p.Channel;
        std::lock_guard chLock(ch.Mutex);
        if (!ch.Playing) {  // stopped by a callback of this render
          fList.erase(fList.begin() + static_cast<ptrdiff_t>(i));
          continue;
        }
        int64_t due = (now - p.StartTick) * ch.Freq / 1000 - p.Rendered;
        auto cap = fCaptures.find(ch.Handle);
        while (due > 0) {
          const int64_t n = std::min<int64_t>(due, static_cast<int64_t>(fScratch.size() / ch.Chans));
          const int64_t got = ch.Render(fScratch.data(), n);
          if (cap != fCaptures.end()) cap->second.insert(cap->second.end(), fScratch.begin(), fScratch.begin() + got * ch.Chans);
          p.Rendered += got;
          due -= got;
          if (got < n || !ch.Playing) break;
        }
        if (ch.Ended) {
          // Played out: it stops, and goes when it was made to free itself.
          ch.Playing = false;
          if (ch.Flags & STREAM_AUTOFREE) toFree.push_back(ch.Handle);
          fList.erase(fList.begin() + static_cast<ptrdiff_t>(i));
          continue;
        }
        if (due > 0 && ch.Playing) p.Rendered += due;  // starved: the time passes in silence
        ++i;
      }
      fInRender = false;
      for (auto& started : fStarted) {
        std::erase_if(fList, [&](const auto& p) { return p.Channel == started.Channel; });
        fList.push_back(std::move(started));
      }
      fStarted.clear();
    }
    for (DWORD h : toFree) StreamFree(h);
  }

  void StartCapture(DWORD iHandle) {
    std::lock_guard lock(fMutex);
    fCaptures[iHandle];
  }
  void StopCapture(DWORD iHandle) {
    std::lock_guard lock(fMutex);
    fCaptures.erase(iHandle);
  }
  std::vector<float> TakeCapture(DWORD iHandle) {
    std::lock_guard lock(fMutex);
    std::vector<float> out;
    auto it = fCaptures.find(iHandle);
    if (it != fCaptures.end()) out.swap(it->second);
    return out;
  }

private:
  Output() : fScratch(8192 * 2) {}

  void Run() {
    while (!TSimpleThread::Current()->Terminated()) {
      const DWORD period = std::max<DWORD>(ConfigValue(CONFIG_UPDATEPERIOD), 1);
      TSimpleThread::Current()->WaitForEvent(period);
      RenderDue();
    }
  }

  // Recursive: a sync or DSP of a playing channel may start or stop channels.
  TrackedMutex<std::recursive_mutex> fMutex{"output"};
  bool fInRender = false;
  std::vector<PlayingChannel> fList;
  std::vector<PlayingChannel> fStarted;  // started by callbacks during a render
  std::unique_ptr<TSimpleThread> fThread;
  bool fManual = false;
  std::vector<float> fScratch;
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
  {
    std::lock_guard lock(ch->Mutex);
    if (!ch->Playing) return Fail(ERROR_NOPLAY, false);
  }
  Output::Get().Halt(ch, true);
  return Fail(ERROR_OK, true);
}

void detail::StopPlaying(const ChannelPtr& iChannel) { Output::Get().Halt(iChannel, false); }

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
    Output::Get().RenderDue();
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
