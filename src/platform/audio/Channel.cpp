#include "platform/audio/Channel.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <unordered_map>

#include <pthread.h>

#include "Classes/core/SimpleThread.h"
#include "platform/audio/Effects.h"

namespace skarvel::audio {
namespace detail {

namespace {
thread_local int tLastError = ERROR_OK;
// What the last error means for the file at hand, when a call could tell;
// valid only for the error it came with.
thread_local std::string tLastErrorDetail;
thread_local bool tLastErrorDetailValid = false;

struct HandleTable {
  TrackedMutex<std::shared_mutex> Mutex{"handle table"};
  std::unordered_map<DWORD, ChannelPtr> Channels;
  std::unordered_map<DWORD, DWORD> Children;  // sync/DSP/FX handle -> channel
  std::unordered_map<DWORD, std::shared_ptr<Effect>> Effects;
};
HandleTable& Table() {
  static HandleTable table;
  return table;
}
std::atomic<DWORD> gNextHandle{0x10000};
std::atomic<uint64_t> gDspOrder{0};
}  // namespace

void SetError(int iCode) {
  tLastError = iCode;
  tLastErrorDetailValid = false;
}

void SetErrorDetail(int iCode, const std::string& iDetail) {
  tLastError = iCode;
  tLastErrorDetail = iDetail;
  tLastErrorDetailValid = !iDetail.empty();
}

namespace {
void ReportNow(const std::string& iThread, const char* iWhere, DWORD iChannel, const std::string& iWhat) {
  ReportThreadFault(iThread, std::string(iWhere) + " of channel " + std::to_string(iChannel) + ": " + iWhat);
}

// Faults of rendering threads wait here for the log thread; more than fit
// at once are counted and reported as lost.
struct FaultSlot {
  std::atomic<int> State{0};  // 0 free, 1 being written, 2 ready
  const char* Where = nullptr;
  DWORD Channel = 0;
  char What[192] = {};
  char Thread[16] = {};
};
struct FaultLog {
  std::array<FaultSlot, 32> Slots;
  std::atomic<uint32_t> Signal{0};
  std::atomic<int> Lost{0};
  std::atomic<bool> Stop{false};
  std::atomic<bool> Housekeeping{false};  // the output asks for DropEndedChannels
  std::atomic<bool> HousekeepingBusy{false};
  std::mutex Mutex;  // the log thread's and FlushFaults' only
  std::condition_variable Drained;
  std::unique_ptr<TSimpleThread> Thread;
  // At exit of a program that never freed the library: end the thread first.
  ~FaultLog() {
    Stop = true;
    Signal.fetch_add(1);
    Signal.notify_all();
    Thread.reset();
  }
};
FaultLog& Faults() {
  static FaultLog log;
  return log;
}

void CopyText(char* oDst, size_t iSize, const char* iSrc) {
  size_t i = 0;
  for (; i + 1 < iSize && iSrc[i]; ++i) oDst[i] = iSrc[i];
  oDst[i] = 0;
}

void RecordFault(const char* iWhere, DWORD iChannel, const char* iWhat) noexcept {
  auto& log = Faults();
  for (auto& slot : log.Slots) {
    int expected = 0;
    if (!slot.State.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    slot.Where = iWhere;
    slot.Channel = iChannel;
    CopyText(slot.What, sizeof slot.What, iWhat);
    if (pthread_getname_np(pthread_self(), slot.Thread, sizeof slot.Thread) != 0) slot.Thread[0] = 0;
    slot.State.store(2, std::memory_order_release);
    log.Signal.fetch_add(1, std::memory_order_release);
    log.Signal.notify_one();
    return;
  }
  log.Lost.fetch_add(1, std::memory_order_relaxed);
  log.Signal.fetch_add(1, std::memory_order_release);
  log.Signal.notify_one();
}

// Reports what the slots hold; true when there was anything.
bool DrainFaults() {
  auto& log = Faults();
  bool any = false;
  for (auto& slot : log.Slots) {
    if (slot.State.load(std::memory_order_acquire) != 2) continue;
    ReportNow(slot.Thread[0] ? slot.Thread : "audio render", slot.Where, slot.Channel, slot.What);
    slot.State.store(0, std::memory_order_release);
    any = true;
  }
  if (int lost = log.Lost.exchange(0)) {
    ReportThreadFault("audio render", std::to_string(lost) + " more faults while rendering, not recorded");
    any = true;
  }
  return any;
}

void FaultLogLoop() {
  auto& log = Faults();
  while (!log.Stop.load()) {
    const uint32_t seen = log.Signal.load(std::memory_order_acquire);
    if (log.Housekeeping.load()) {
      log.HousekeepingBusy = true;
      log.Housekeeping = false;
      try {
        DropEndedChannels();
      } catch (...) {
        ReportFault("dropping ended channels", 0);
      }
      try {
        FreeEndedMixerSources();
      } catch (...) {
        ReportFault("freeing ended mixer sources", 0);
      }
      log.HousekeepingBusy = false;
    }
    {
      std::lock_guard lock(log.Mutex);
      DrainFaults();
    }
    log.Drained.notify_all();
    log.Signal.wait(seen, std::memory_order_acquire);
  }
}
}  // namespace

void ReportFault(const char* iWhere, DWORD iChannel) noexcept {
  // The exception's text is read without copying it anywhere but a slot.
  const char* what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (InRender()) return RecordFault(iWhere, iChannel, what);
  try {
    ReportNow(CurrentThreadName(), iWhere, iChannel, what);
  } catch (...) {
  }
}

void RequestHousekeeping() noexcept {
  auto& log = Faults();
  log.Housekeeping.store(true, std::memory_order_release);
  log.Signal.fetch_add(1, std::memory_order_release);
  log.Signal.notify_one();
}

void StartFaultLog() {
  auto& log = Faults();
  std::lock_guard lock(log.Mutex);
  if (log.Thread) return;
  log.Stop = false;
  log.Thread = std::make_unique<TSimpleThread>(true, FaultLogLoop, "AudioFaultLog");
  log.Thread->SetWaitsOutsideClock();  // waits for faults, not on the clock
  log.Thread->Start();
}

void StopFaultLog() {
  auto& log = Faults();
  std::unique_ptr<TSimpleThread> thread;
  {
    std::lock_guard lock(log.Mutex);
    thread = std::move(log.Thread);
  }
  if (!thread) return;
  log.Stop = true;
  log.Signal.fetch_add(1);
  log.Signal.notify_one();
  thread.reset();
  std::lock_guard lock(log.Mutex);
  DrainFaults();
}

void FlushFaults() {
  auto& log = Faults();
  std::unique_lock lock(log.Mutex);
  if (!log.Thread) {
    DrainFaults();
    return;
  }
  // Real time, not the clock: the log thread works outside the clock, which
  // moves on without waiting for it. A bound on a virtual clock could run out
  // while the thread still works, or never, when the caller is the one that
  // drives the clock. It only guards against a stuck thread, as the virtual
  // clock's own limit on busy workers does.
  log.Drained.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::none_of(log.Slots.begin(), log.Slots.end(), [](const FaultSlot& s) { return s.State.load() != 0; }) &&
           log.Lost.load() == 0 && !log.Housekeeping.load() && !log.HousekeepingBusy.load();
  });
}

DWORD NewHandle() {
  DWORD h;
  do h = gNextHandle.fetch_add(1); while (h == 0 || h == 0xFFFFFFFFu);
  return h;
}

DWORD Register(ChannelPtr iChannel) {
  DWORD h = NewHandle();
  iChannel->Handle = h;
  std::unique_lock lock(Table().Mutex);
  Table().Channels.emplace(h, std::move(iChannel));
  return h;
}

namespace {
// The channels whose claim the calling thread holds, innermost last:
// callbacks ask for them by handle, and they are alive and registered while
// they are claimed.
constexpr int kRenderDepth = 16;
thread_local std::array<Channel*, kRenderDepth> tRendering;
thread_local int tRenderingCount = 0;
}  // namespace

bool Channel::Claim(bool iMayWait) {
  for (;;) {
    uint32_t seq = ClaimSeq.load(std::memory_order_seq_cst);
    if ((seq & 1u) == 0) {
      if (!ClaimSeq.compare_exchange_weak(seq, seq + 1, std::memory_order_seq_cst)) continue;
      if (Freed.load(std::memory_order_seq_cst)) {
        EndClaim();
        return false;
      }
      if (tRenderingCount < kRenderDepth) tRendering[static_cast<size_t>(tRenderingCount)] = this;
      ++tRenderingCount;
      return true;
    }
    if (!iMayWait) return false;
    if (InRender()) NoteRenderLock("channel claim");
    WaitWhile(seq);
  }
}

namespace {
std::atomic<ClaimWaitHook> gClaimWaitHook{nullptr};
}

void Channel::WaitWhile(uint32_t iSeq) const {
  // Counted, so that a release looks for waiters without a system call.
  fClaimWaiters.fetch_add(1, std::memory_order_seq_cst);
  if (auto hook = gClaimWaitHook.load(std::memory_order_relaxed)) hook(Handle);
  while (ClaimSeq.load(std::memory_order_seq_cst) == iSeq) ClaimSeq.wait(iSeq, std::memory_order_seq_cst);
  fClaimWaiters.fetch_sub(1, std::memory_order_seq_cst);
}

void Channel::Release() {
  --tRenderingCount;
  EndClaim();
}

void Channel::EndClaim() {
  ClaimSeq.fetch_add(1, std::memory_order_seq_cst);
  if (fClaimWaiters.load(std::memory_order_seq_cst) > 0) ClaimSeq.notify_all();
}

void Channel::WaitForClaim() const {
  const uint32_t seq = ClaimSeq.load(std::memory_order_seq_cst);
  if ((seq & 1u) == 0 || RenderingHere()) return;
  if (InRender()) NoteRenderLock("channel claim");
  WaitWhile(seq);
}

bool Channel::RenderingHere() const noexcept {
  for (int i = std::min(tRenderingCount, kRenderDepth) - 1; i >= 0; --i)
    if (tRendering[static_cast<size_t>(i)] == this) return true;
  return false;
}

ChannelPtr Lookup(DWORD iHandle) {
  for (int i = std::min(tRenderingCount, kRenderDepth) - 1; i >= 0; --i) {
    Channel* ch = tRendering[static_cast<size_t>(i)];
    if (ch->Handle == iHandle && !ch->Freed.load()) return ch->shared_from_this();
  }
  std::shared_lock lock(Table().Mutex);
  auto it = Table().Channels.find(iHandle);
  if (it == Table().Channels.end()) {
    SetError(ERROR_HANDLE);
    return nullptr;
  }
  return it->second;
}

void Unregister(DWORD iHandle) {
  std::unique_lock lock(Table().Mutex);
  Table().Channels.erase(iHandle);
  for (auto it = Table().Children.begin(); it != Table().Children.end();) {
    if (it->second == iHandle) {
      Table().Effects.erase(it->first);
      it = Table().Children.erase(it);
    } else {
      ++it;
    }
  }
}

void RegisterChild(DWORD iChild, DWORD iChannel) {
  std::unique_lock lock(Table().Mutex);
  Table().Children[iChild] = iChannel;
}

void UnregisterChild(DWORD iChild) {
  std::unique_lock lock(Table().Mutex);
  Table().Children.erase(iChild);
  Table().Effects.erase(iChild);
}

ChannelPtr LookupChild(DWORD iChild) {
  std::shared_lock lock(Table().Mutex);
  auto it = Table().Children.find(iChild);
  if (it == Table().Children.end()) return nullptr;
  auto ch = Table().Channels.find(it->second);
  return ch == Table().Channels.end() ? nullptr : ch->second;
}

std::shared_ptr<Effect> LookupFX(HFX iHandle, ChannelPtr* oChannel) {
  {
    std::shared_lock lock(Table().Mutex);
    auto it = Table().Effects.find(iHandle);
    if (it == Table().Effects.end()) return nullptr;
    auto fx = it->second;
    lock.unlock();
    *oChannel = LookupChild(iHandle);
    return *oChannel ? fx : nullptr;
  }
}

static void RegisterEffect(DWORD iHandle, std::shared_ptr<Effect> iFX) {
  std::unique_lock lock(Table().Mutex);
  Table().Effects[iHandle] = std::move(iFX);
}

void ConvertOut(const float* iSrc, void* oDst, int64_t iSamples, bool iFloat) {
  if (iFloat) {
    if (oDst != iSrc) std::memmove(oDst, iSrc, static_cast<size_t>(iSamples) * 4);
    return;
  }
  auto* d = static_cast<int16_t*>(oDst);
  for (int64_t i = 0; i < iSamples; ++i) {
    float v = iSrc[i] * 32768.0f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    d[i] = static_cast<int16_t>(std::lrint(v));
  }
}

// ---- Channel ----

Channel::~Channel() = default;

namespace {
// A control thread's change of a channel's sync or DSP list: a copy without
// what is gone, changed by iEdit, published (under the channel's Control).
template <typename List, typename Edit>
void EditList(Published<List>& ioList, const Channel& iChannel, Edit&& iEdit) {
  ioList.Edit(iChannel.ClaimSeq, [&](List& ioNext) {
    std::erase_if(ioNext, [](const auto& e) { return e->Gone.load(); });
    iEdit(ioNext);
  });
}
}  // namespace

bool Channel::Seek(int64_t) { return Fail(ERROR_NOTAVAIL, false); }
int64_t Channel::LengthFrames() { return Fail(ERROR_NOTAVAIL, int64_t{-1}); }
const std::string* Channel::Tags(DWORD) { return nullptr; }
bool Channel::SetOwnAttribute(DWORD, float) { return Fail(ERROR_ILLTYPE, false); }
bool Channel::GetOwnAttribute(DWORD, float*) const { return Fail(ERROR_ILLTYPE, false); }

void Channel::FireSyncs(DWORD iType, DWORD iData) {
  // The list stays alive while the claim is held, even when a callback replaces it.
  const SyncList& list = Syncs.Read();
  for (const auto& s : list) {
    if (s->Type != iType) continue;
    if (s->OneTime ? s->Gone.exchange(true) : s->Gone.load()) continue;
    try {
      s->Proc(s->Handle, Handle, iData, s->User);
    } catch (...) {
      ReportFault("sync procedure", Handle);
    }
  }
}

void Channel::FirePosSyncs() {
  const int64_t at = Pos;
  const uint64_t visit = Visit;
  // A callback may set syncs at this very frame: they are due too, once.
  for (int round = 0; round < 4; ++round) {
    const SyncList& list = Syncs.Read();
    for (const auto& s : list) {
      if (Pos != at || Visit != visit) return;  // a callback moved the channel: the rest are not due any more
      if (s->Type != SYNC_POS || s->Frame != at || s->FiredVisit.load(std::memory_order_relaxed) == visit) continue;
      s->FiredVisit.store(visit, std::memory_order_relaxed);
      if (s->OneTime ? s->Gone.exchange(true) : s->Gone.load()) continue;
      try {
        s->Proc(s->Handle, Handle, 0, s->User);
      } catch (...) {
        ReportFault("sync procedure", Handle);
      }
    }
    if (&Syncs.Read() == &list || Pos != at || Visit != visit) return;
  }
}

int64_t Channel::NextSyncFrame() const {
  int64_t next = INT64_MAX;
  for (const auto& s : Syncs.Read())
    if (s->Type == SYNC_POS && s->Frame > Pos && s->Frame < next && !s->Gone.load(std::memory_order_relaxed))
      next = s->Frame;
  return next;
}

void Channel::RunDsps(float* ioBuffer, int64_t iFrames) {
  const DspList& list = Dsps.Read();
  for (const auto& d : list) {
    if (d->Gone.load() || d->Failed.load(std::memory_order_relaxed)) continue;
    try {
      if (d->FX)
        d->FX->Process(ioBuffer, iFrames, Chans, Freq, Pos);
      else
        d->Proc(d->Handle, Handle, ioBuffer, static_cast<DWORD>(iFrames * Chans * 4), d->User);
    } catch (...) {
      // Once is enough: a failing DSP would fail on every block.
      ReportFault("DSP procedure (left out from now on)", Handle);
      d->Failed.store(true, std::memory_order_relaxed);
    }
  }
}

void Channel::ApplyVolume(float* ioBuffer, int64_t iFrames) {
  if (!Vol.Sliding() && Vol.Value == 1.0f) return;
  bool slideEnded = false;
  for (int64_t f = 0; f < iFrames; ++f) {
    if (Vol.SlideLeft > 0) {
      Vol.Value += (Vol.Target - Vol.Value) / static_cast<float>(Vol.SlideLeft);
      if (--Vol.SlideLeft == 0) {
        Vol.Value = Vol.Target;
        slideEnded = true;
      }
    }
    float* frame = ioBuffer + f * Chans;
    for (DWORD c = 0; c < Chans; ++c) frame[c] *= Vol.Value;
  }
  if (slideEnded) FireSyncs(SYNC_SLIDE, ATTRIB_VOL);
}

void Channel::AdvanceVolume(int64_t iFrames) {
  if (!Vol.Sliding()) return;
  bool slideEnded = false;
  for (int64_t f = 0; f < iFrames && Vol.SlideLeft > 0; ++f) {
    Vol.Value += (Vol.Target - Vol.Value) / static_cast<float>(Vol.SlideLeft);
    if (--Vol.SlideLeft == 0) {
      Vol.Value = Vol.Target;
      slideEnded = true;
    }
  }
  if (slideEnded) FireSyncs(SYNC_SLIDE, ATTRIB_VOL);
}

void Channel::ApplyAttribute(const AttributeCommand& iCommand) {
  Vol.Target = iCommand.Value;
  Vol.SlideLeft = iCommand.Slide ? static_cast<int64_t>(iCommand.TimeMs) * Freq / 1000 : 0;
  if (Vol.SlideLeft == 0) {
    Vol.Value = iCommand.Value;
    if (iCommand.Slide) FireSyncs(SYNC_SLIDE, ATTRIB_VOL);
  }
}

void Channel::ApplyCommands() {
  AttributeCommand command;
  bool any = false;
  while (VolCommands.Pop(command)) {
    // Sliding once the slide runs, before it leaves the queue's count.
    if (command.Slide) SlidingShown.store(true);
    ApplyAttribute(command);
    if (command.Slide) SlidesQueued.fetch_sub(1);
    any = true;
  }
  if (!any) return;
  PublishState();
  VolCommands.Applied();
}

void Channel::PublishState() {
  VolShown.store(Vol.Value, std::memory_order_relaxed);
  SlidingShown.store(Vol.Sliding(), std::memory_order_relaxed);
  PosShown.store(Pos, std::memory_order_release);
}

int64_t Channel::Render(float* oBuffer, int64_t iFrames, bool iMayLeaveSilence) {
  ApplyCommands();
  int64_t done = 0;
  int guard = 0;  // a callback that keeps jumping without rendering ends the step
  const bool playing = Playing;
  // DSPs read the samples and may make sound of silence: they get them written.
  const bool dsps = !Dsps.Read().empty();
  // Until a block with sound comes: then what was left unwritten before is cleared.
  bool mayLeave = iMayLeaveSilence;
  bool silent = true;
  fMayLeaveSilence = mayLeave && !dsps;
  while (done < iFrames) {
    if (Ended) break;
    FirePosSyncs();
    if (Ended || (playing && !Playing) || Freed.load(std::memory_order_relaxed)) break;  // a callback stopped it right here
    const int64_t toSync = NextSyncFrame() - Pos;
    int64_t want = std::min(iFrames - done, FramesForTimeline(toSync));
    bool end = false;
    float* out = oBuffer + done * Chans;
    int64_t got = 0;
    try {
      got = want > 0 ? Produce(out, want, end) : 0;
    } catch (...) {
      // A source that fails ends here; whatever renders it goes on.
      ReportFault("source", Handle);
      end = true;
      got = 0;
    }
    if (got > 0) {
      guard = 0;
      bool blockSilent = ProducedSilence();
      if (dsps) {
        RunDsps(out, got);
        blockSilent = false;
      }
      const bool muted = !Vol.Sliding() && Vol.Value == 0.0f;
      if (blockSilent || (muted && mayLeave)) {
        AdvanceVolume(got);
        blockSilent = true;
      } else {
        ApplyVolume(out, got);
        blockSilent = muted;
      }
      if (!blockSilent) {
        if (silent && mayLeave) std::fill_n(oBuffer, done * Chans, 0.0f);
        silent = false;
        mayLeave = false;
        fMayLeaveSilence = false;
      }
      Pos += AdvanceTimeline(got, toSync);
      ++Visit;
      done += got;
    }
    if (end && got < want) {
      Ended = true;
      const int64_t at = Pos;
      FireSyncs(SYNC_END, 0);
      if (Freed.load(std::memory_order_relaxed)) break;
      // A callback that repositioned the channel carries on from there (loops).
      if (!Ended || Pos != at) {
        if (++guard > 4) break;
        continue;
      }
      break;
    }
    if (got < want) break;  // nothing more for now (a live source)
  }
  const bool stalled = done < iFrames && !Ended && Stalled();
  if (stalled != WasStalled) {
    WasStalled = stalled;
    FireSyncs(SYNC_STALL, stalled ? 0 : 1);
  }
  fMayLeaveSilence = false;
  RenderedSilence = silent;
  PublishState();
  return done;
}

bool Channel::SetPositionFrames(int64_t iFrame) {
  if (iFrame < 0) return Fail(ERROR_POSITION, false);
  if (!Seek(iFrame)) return false;
  Pos = iFrame;
  ++Visit;
  Ended = false;
  ++SeekCount;
  PosShown.store(Pos, std::memory_order_release);
  return true;
}

namespace {
thread_local int tRenderDepth = 0;
std::atomic<bool> gSimulation{false};

struct FileReaders {
  std::mutex Mutex;
  std::condition_variable Idle;
  std::vector<FileReaderState*> List;
};
// Never destroyed: a reader thread of a stream nobody freed may still be
// running while the process exits.
FileReaders& Readers() {
  static auto* readers = new FileReaders;
  return *readers;
}
}  // namespace

namespace {
// Process-wide, so that the cycles of different rendering threads never match.
std::atomic<uint64_t> gRenderCycles{0};
thread_local uint64_t tRenderCycle = 0;
}  // namespace
RenderScope::RenderScope() noexcept {
  if (tRenderDepth++ == 0) tRenderCycle = gRenderCycles.fetch_add(1, std::memory_order_relaxed) + 1;
}
uint64_t RenderCycle() noexcept { return tRenderDepth > 0 ? tRenderCycle : 0; }
void NextRenderCycle() noexcept {
  if (tRenderDepth > 0) tRenderCycle = gRenderCycles.fetch_add(1, std::memory_order_relaxed) + 1;
}
RenderScope::~RenderScope() { --tRenderDepth; }
bool InRender() noexcept { return tRenderDepth > 0; }

namespace {
std::atomic<RealtimeHook> gRealtimeHook{nullptr};
}
void SetRealtimeHook(RealtimeHook iHook) { gRealtimeHook.store(iHook); }
void SetClaimWaitHook(ClaimWaitHook iHook) { gClaimWaitHook.store(iHook); }
void NoteRenderLock(const char* iWhat) noexcept {
  if (auto hook = gRealtimeHook.load(std::memory_order_relaxed)) hook(iWhat);
}
void SetSimulation(bool iOn) { gSimulation.store(iOn); }
bool Simulation() noexcept { return gSimulation.load(std::memory_order_relaxed); }

void AddFileReader(FileReaderState* iReader) {
  std::lock_guard lock(Readers().Mutex);
  Readers().List.push_back(iReader);
}

void RemoveFileReader(FileReaderState* iReader) {
  {
    std::lock_guard lock(Readers().Mutex);
    std::erase(Readers().List, iReader);
  }
  Readers().Idle.notify_all();
}

void FileReaderWentIdle() {
  { std::lock_guard lock(Readers().Mutex); }  // a waiter between its check and its wait sees this
  Readers().Idle.notify_all();
}

bool WaitFileReadersIdle(int iSeconds) {
  std::unique_lock lock(Readers().Mutex);
  // Real time, for the reason FlushFaults gives: the readers work outside the
  // clock (to a simulation, a disk of infinite speed).
  return Readers().Idle.wait_for(lock, std::chrono::seconds(iSeconds), [] {
    return std::all_of(Readers().List.begin(), Readers().List.end(), [](auto* r) { return r->ReaderIdle(); });
  });
}

bool IsInitializedImpl();

}  // namespace detail

using namespace detail;

// ---- library ----

namespace {
// Bytes of float frames a file reader decodes ahead: about 0.7 s of 48 kHz
// stereo, so that the reader wakes for a third of a second of work at a
// time rather than for every few output periods.
constexpr DWORD kAsyncFileBufferDefault = 256 * 1024;
struct LibraryState {
  LibraryMutex Mutex{"library"};
  bool Initialized = false;
  DWORD Freq = 48000;
  std::map<DWORD, DWORD> Config{
      {CONFIG_BUFFER, 500},       {CONFIG_UPDATEPERIOD, 10},  {CONFIG_FLOATDSP, 1},
      {CONFIG_NET_TIMEOUT, 5000}, {CONFIG_NET_BUFFER, 5000},  {CONFIG_NET_PREBUF, 75},
      {CONFIG_NET_PLAYLIST, 0},   {CONFIG_UPDATETHREADS, 1},  {CONFIG_DEV_BUFFER, 60},
      {CONFIG_NET_READTIMEOUT, 0}, {CONFIG_ASYNCFILE_BUFFER, kAsyncFileBufferDefault}, {CONFIG_DEV_PERIOD, 10},
      {CONFIG_MIXER_BUFFER, 2},   {CONFIG_SPLIT_BUFFER, 2000}};
  std::string Agent = "Skarvel";
};
LibraryState& Library() {
  static LibraryState state;
  return state;
}
// Read by the output's thread between renders, without the library's lock.
std::atomic<DWORD> gUpdatePeriod{10};
}  // namespace

DWORD detail::UpdatePeriodMs() noexcept { return gUpdatePeriod.load(std::memory_order_relaxed); }

bool detail::IsInitialized() {
  std::lock_guard lock(Library().Mutex);
  return Library().Initialized;
}

DWORD detail::ConfigValue(DWORD iOption) {
  std::lock_guard lock(Library().Mutex);
  auto it = Library().Config.find(iOption);
  return it == Library().Config.end() ? 0 : it->second;
}

// The interface version the engine checks for (upper 16 bits 2.4).
DWORD GetVersion() { return 0x02040000; }

int ErrorGetCode() { return tLastError; }
std::string ErrorGetDetail() { return tLastErrorDetailValid ? tLastErrorDetail : std::string(); }

bool Init(int iDevice, DWORD iFreq, DWORD) {
  if (iDevice != 0 && iDevice != -1) return Fail(ERROR_DEVICE, false);
  if (iFreq < 1000 || iFreq > 384000) return Fail(ERROR_FREQ, false);
  std::lock_guard lock(Library().Mutex);
  if (Library().Initialized) return Fail(ERROR_ALREADY, false);
  Library().Initialized = true;
  Library().Freq = iFreq;
  StartFaultLog();
  return Fail(ERROR_OK, true);
}

bool Free() {
  {
    std::lock_guard lock(Library().Mutex);
    if (!Library().Initialized) return Fail(ERROR_INIT, false);
    Library().Initialized = false;
  }
  StopFaultLog();
  // Everything made goes with the library; mixers first, so their sources are loose.
  std::vector<std::pair<bool, DWORD>> all;
  {
    std::shared_lock lock(Table().Mutex);
    for (const auto& [h, ch] : Table().Channels) all.emplace_back(ch->CType != CTYPE_STREAM_MIXER, h);
  }
  std::sort(all.begin(), all.end());
  for (const auto& entry : all) StreamFree(entry.second);
  return Fail(ERROR_OK, true);
}

bool SetDevice(DWORD iDevice) {
  if (iDevice != 0) return Fail(ERROR_DEVICE, false);
  if (!IsInitialized()) return Fail(ERROR_INIT, false);
  return Fail(ERROR_OK, true);
}

bool Start() {
  if (!IsInitialized()) return Fail(ERROR_INIT, false);
  return Fail(ERROR_OK, true);
}

bool SetConfig(DWORD iOption, DWORD iValue) {
  std::lock_guard lock(Library().Mutex);
  auto it = Library().Config.find(iOption);
  if (it == Library().Config.end()) return Fail(ERROR_ILLTYPE, false);
  if (iOption == CONFIG_FLOATDSP) iValue = 1;  // DSPs always get float here
  if (iOption == CONFIG_UPDATEPERIOD && (iValue < 5 || iValue > 100) && iValue != 0) return Fail(ERROR_ILLPARAM, false);
  it->second = iValue;
  if (iOption == CONFIG_UPDATEPERIOD) gUpdatePeriod.store(iValue);
  return Fail(ERROR_OK, true);
}

DWORD GetConfig(DWORD iOption) {
  std::lock_guard lock(Library().Mutex);
  auto it = Library().Config.find(iOption);
  if (it == Library().Config.end()) return Fail(ERROR_ILLTYPE, 0xFFFFFFFFu);
  SetError(ERROR_OK);
  return it->second;
}

bool SetConfigString(DWORD iOption, const std::string& iValue) {
  if (iOption != CONFIG_NET_AGENT) return Fail(ERROR_ILLTYPE, false);
  std::lock_guard lock(Library().Mutex);
  Library().Agent = iValue;
  return Fail(ERROR_OK, true);
}

std::string GetConfigString(DWORD iOption) {
  if (iOption != CONFIG_NET_AGENT) return Fail(ERROR_ILLTYPE, std::string());
  std::lock_guard lock(Library().Mutex);
  SetError(ERROR_OK);
  return Library().Agent;
}

// ---- channels ----

bool StreamFree(HSTREAM iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  MixerChannelRemove(iHandle);  // fails harmlessly when it is in no mixer
  if (!(ch->Flags & STREAM_DECODE)) StopPlaying(ch);
  // From here on no claim is granted: what renders it now is the last.
  if (ch->Freed.exchange(true)) return Fail(ERROR_HANDLE, false);
  std::shared_ptr<SplitHub> hub;
  {
    std::lock_guard lock(ch->Control);
    hub = std::move(ch->Hub);
  }
  if (hub) SourceFreed(*hub);
  ch->WaitForClaim();
  // Nobody else claims it any more; a callback freeing its own channel has it already.
  ch->FireSyncs(SYNC_FREE, 0);
  ch->OnFree();
  {
    std::lock_guard lock(ch->Control);
    for (const auto& s : ch->Syncs.Read()) s->Gone = true;
    for (const auto& d : ch->Dsps.Read()) d->Gone = true;
    ch->Syncs.Publish(std::make_unique<SyncList>(), ch->ClaimSeq);
    ch->Dsps.Publish(std::make_unique<DspList>(), ch->ClaimSeq);
  }
  Unregister(iHandle);
  return Fail(ERROR_OK, true);
}

bool ChannelGetInfo(DWORD iHandle, ChannelInfo* oInfo) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (!oInfo) return Fail(ERROR_ILLPARAM, false);
  oInfo->freq = ch->Freq;
  oInfo->chans = ch->Chans;
  oInfo->flags = ch->Flags;
  oInfo->ctype = ch->CType;
  oInfo->filename = ch->FileName;
  return Fail(ERROR_OK, true);
}

QWORD ChannelGetLength(DWORD iHandle, DWORD iMode) {
  auto ch = Lookup(iHandle);
  if (!ch) return ~QWORD{0};
  if (iMode != POS_BYTE) return Fail(ERROR_NOTAVAIL, ~QWORD{0});
  const int64_t frames = ch->LengthFrames();
  if (frames < 0) return ~QWORD{0};
  SetError(ERROR_OK);
  return static_cast<QWORD>(frames) * ch->BytesPerFrame();
}

QWORD ChannelGetPosition(DWORD iHandle, DWORD iMode) {
  auto ch = Lookup(iHandle);
  if (!ch) return ~QWORD{0};
  if (iMode != POS_BYTE) return Fail(ERROR_NOTAVAIL, ~QWORD{0});
  SetError(ERROR_OK);
  // Without the channel's lock: what its last block (or seek) left.
  const int64_t pos = ch->RenderingHere() ? ch->Pos : ch->PosShown.load(std::memory_order_acquire);
  return static_cast<QWORD>(pos) * ch->BytesPerFrame();
}

bool ChannelSetPosition(DWORD iHandle, QWORD iPos, DWORD iMode) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (iMode != POS_BYTE) return Fail(ERROR_NOTAVAIL, false);
  if (iPos > static_cast<QWORD>(INT64_MAX)) return Fail(ERROR_POSITION, false);
  // The source is the claim holder's: wait for the block under way (a
  // renderer that comes meanwhile gives nothing of it for one block).
  ClaimScope claim(*ch, true);
  if (!claim) return Fail(ERROR_HANDLE, false);
  if (!ch->SetPositionFrames(static_cast<int64_t>(iPos / ch->BytesPerFrame()))) return false;
  return Fail(ERROR_OK, true);
}

QWORD ChannelSeconds2Bytes(DWORD iHandle, double iSeconds) {
  auto ch = Lookup(iHandle);
  if (!ch) return ~QWORD{0};
  if (!(iSeconds >= 0) || !std::isfinite(iSeconds)) return Fail(ERROR_ILLPARAM, ~QWORD{0});
  SetError(ERROR_OK);
  // Whole frames, rounded down as the position of the frame playing then.
  auto frames = static_cast<QWORD>(std::floor(iSeconds * ch->Freq + 1e-7));
  return frames * ch->BytesPerFrame();
}

double ChannelBytes2Seconds(DWORD iHandle, QWORD iBytes) {
  auto ch = Lookup(iHandle);
  if (!ch) return -1;
  SetError(ERROR_OK);
  return static_cast<double>(iBytes / ch->BytesPerFrame()) / ch->Freq;
}

namespace {
// The channels a thread last read with ChannelGetData: a thread that renders
// the same channels block after block finds them without the handle table's
// lock. Weak, so that a freed channel still goes; a miss (a new handle, or
// one whose channel is gone) takes the table as before. Letting go of the
// last reference to a gone channel frees its block: a rendering thread moves
// it aside, and the thread's next call outside a render lets go of it.
struct CachedChannel {
  DWORD Handle = 0;
  bool Holds = false;
  std::weak_ptr<Channel> Weak;
};
constexpr size_t kCachedChannels = 8;
thread_local std::array<CachedChannel, kCachedChannels> tDataChannels;
thread_local size_t tDataChannelNext = 0;
thread_local std::array<std::weak_ptr<Channel>, kCachedChannels> tDataGone;
thread_local size_t tDataGoneCount = 0;

ChannelPtr LookupForData(DWORD iHandle) {
  const bool rendering = InRender();
  if (!rendering && tDataGoneCount > 0) {
    for (size_t i = 0; i < tDataGoneCount; ++i) tDataGone[i].reset();
    tDataGoneCount = 0;
  }
  for (auto& cached : tDataChannels) {
    if (cached.Handle != iHandle) continue;
    if (auto ch = cached.Weak.lock()) return ch;  // the caller checks Freed under its lock
    cached.Handle = 0;
    break;
  }
  auto ch = Lookup(iHandle);
  if (!ch) return ch;
  for (size_t tries = 0; tries < kCachedChannels; ++tries) {
    auto& slot = tDataChannels[tDataChannelNext++ % kCachedChannels];
    if (rendering && slot.Holds && slot.Weak.expired()) {
      if (tDataGoneCount == kCachedChannels) continue;
      tDataGone[tDataGoneCount++] = std::move(slot.Weak);
    }
    slot.Handle = iHandle;
    slot.Holds = true;
    slot.Weak = ch;
    break;
  }
  return ch;
}
}  // namespace

namespace {
DWORD ChannelGetDataAs(DWORD iHandle, void* iBuffer, DWORD iLength, bool* oSilent) {
  if (oSilent) *oSilent = false;
  auto ch = LookupForData(iHandle);
  if (!ch) return 0xFFFFFFFFu;
  if (!(ch->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, 0xFFFFFFFFu);
  if (!iBuffer) return Fail(ERROR_ILLPARAM, 0xFFFFFFFFu);
  // A render never waits: a channel another thread holds gives nothing now.
  ClaimScope claim(*ch, !InRender());
  if (!claim) {
    if (ch->Freed.load()) return Fail(ERROR_HANDLE, 0xFFFFFFFFu);
    return Fail(ERROR_OK, DWORD{0});
  }
  const int64_t frames = iLength / ch->BytesPerFrame();
  int64_t got;
  if (ch->Flags & SAMPLE_FLOAT) {
    got = ch->Render(static_cast<float*>(iBuffer), frames, oSilent != nullptr);
    if (oSilent) *oSilent = got > 0 && ch->RenderedSilence;
  } else {
    // 16-bit output: render in float pieces on the stack, convert.
    std::array<float, 4096> tmp;
    const int64_t per = static_cast<int64_t>(tmp.size() / ch->Chans);
    got = 0;
    while (got < frames) {
      const int64_t want = std::min(per, frames - got);
      auto* io = static_cast<int16_t*>(iBuffer) + got * ch->Chans;
      if (ch->UsesCallerData())
        for (int64_t i = 0; i < want * ch->Chans; ++i) tmp[static_cast<size_t>(i)] = io[i] * (1.0f / 32768.0f);
      int64_t n = ch->Render(tmp.data(), want);
      ConvertOut(tmp.data(), io, n * ch->Chans, false);
      got += n;
      if (n == 0) break;
    }
  }
  if (got == 0 && ch->Ended) return Fail(ERROR_ENDED, 0xFFFFFFFFu);
  SetError(ERROR_OK);
  return static_cast<DWORD>(got * ch->BytesPerFrame());
}
}  // namespace

DWORD ChannelGetData(DWORD iHandle, void* iBuffer, DWORD iLength) {
  return ChannelGetDataAs(iHandle, iBuffer, iLength, nullptr);
}

DWORD ChannelGetDataOrSilence(DWORD iHandle, void* iBuffer, DWORD iLength, bool* oSilent) {
  return ChannelGetDataAs(iHandle, iBuffer, iLength, oSilent);
}

DWORD ChannelIsActive(DWORD iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return ACTIVE_STOPPED;
  SetError(ERROR_OK);
  if (ch->Ended) return ACTIVE_STOPPED;
  if (ch->Flags & STREAM_DECODE) return ch->Stalled() ? ACTIVE_STALLED : ACTIVE_PLAYING;
  if (!ch->Playing) return ch->Paused ? ACTIVE_PAUSED : ACTIVE_STOPPED;
  return ch->Stalled() ? ACTIVE_STALLED : ACTIVE_PLAYING;
}

DWORD ChannelFlags(DWORD iHandle, DWORD iFlags, DWORD iMask) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0xFFFFFFFFu;
  std::lock_guard lock(ch->Control);
  // Only the auto-free bit may change after creation.
  const DWORD changeable = STREAM_AUTOFREE & iMask;
  ch->Flags = (ch->Flags.load() & ~changeable) | (iFlags & changeable);
  SetError(ERROR_OK);
  return ch->Flags;
}

// Sets an attribute at once (iSlide false) or starts a slide to it. The
// channel's own renderer (a callback) applies it right there; other threads
// queue it for the next block and never wait for a render.
static bool MoveAttribute(DWORD iHandle, DWORD iAttrib, float iValue, DWORD iTimeMs, bool iSlide) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (!std::isfinite(iValue)) return Fail(ERROR_ILLPARAM, false);
  if (iAttrib != ATTRIB_VOL) {
    if (iSlide) return Fail(ERROR_ILLTYPE, false);
    return ch->SetOwnAttribute(iAttrib, iValue);
  }
  const AttributeCommand command{std::max(iValue, 0.0f), iTimeMs, iSlide};
  if (ch->RenderingHere()) {
    ch->ApplyAttribute(command);
    ch->PublishState();
    ch->VolExpected.store(ch->Vol.Value);
    return Fail(ERROR_OK, true);
  }
  // The value readers see until the renderer has it: a set is there at once, a slide starts from where it is.
  const float before = ch->VolCommands.Pending() ? ch->VolExpected.load() : ch->VolShown.load();
  ch->VolExpected.store(iSlide && iTimeMs > 0 ? before : command.Value);
  if (iSlide) ch->SlidesQueued.fetch_add(1);
  if (!ch->VolCommands.Push(command)) {
    if (iSlide) ch->SlidesQueued.fetch_sub(1);
    // A full queue: nobody renders the channel now; apply what waits here.
    ClaimScope claim(*ch, true);
    if (!claim) return Fail(ERROR_HANDLE, false);
    ch->ApplyCommands();
    ch->ApplyAttribute(command);
    ch->PublishState();
  }
  return Fail(ERROR_OK, true);
}

bool ChannelSetAttribute(DWORD iHandle, DWORD iAttrib, float iValue) {
  return MoveAttribute(iHandle, iAttrib, iValue, 0, false);
}

bool ChannelSlideAttribute(DWORD iHandle, DWORD iAttrib, float iValue, DWORD iTimeMs) {
  return MoveAttribute(iHandle, iAttrib, iValue, iTimeMs, true);
}

bool ChannelGetAttribute(DWORD iHandle, DWORD iAttrib, float* oValue) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  if (!oValue) return Fail(ERROR_ILLPARAM, false);
  if (iAttrib == ATTRIB_FREQ) {
    *oValue = static_cast<float>(ch->Freq);
    return Fail(ERROR_OK, true);
  }
  if (iAttrib != ATTRIB_VOL) return ch->GetOwnAttribute(iAttrib, oValue);
  if (ch->RenderingHere())
    *oValue = ch->Vol.Value;
  else
    *oValue = ch->VolCommands.Pending() ? ch->VolExpected.load() : ch->VolShown.load();
  return Fail(ERROR_OK, true);
}

bool ChannelIsSliding(DWORD iHandle, DWORD iAttrib) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  SetError(ERROR_OK);
  if (iAttrib != ATTRIB_VOL) return false;
  if (ch->RenderingHere()) return ch->Vol.Sliding();
  // A slide still queued counts: it starts with the next block.
  return ch->SlidesQueued.load() > 0 || ch->SlidingShown.load();
}

const char* ChannelGetTags(DWORD iHandle, DWORD iTags, DWORD* oLength) {
  auto ch = Lookup(iHandle);
  if (!ch) return nullptr;
  const std::string* block = ch->Tags(iTags);
  if (!block) return Fail(ERROR_NOTAVAIL, static_cast<const char*>(nullptr));
  if (oLength) *oLength = static_cast<DWORD>(block->size());
  SetError(ERROR_OK);
  return block->data();
}

HSYNC ChannelSetSync(DWORD iHandle, DWORD iType, QWORD iParam, SYNCPROC iProc, void* iUser) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0;
  if (!iProc) return Fail(ERROR_ILLPARAM, HSYNC{0});
  const DWORD type = iType & ~(SYNC_ONETIME | SYNC_MIXTIME);
  switch (type) {
    case SYNC_POS: case SYNC_END: case SYNC_META: case SYNC_SLIDE: case SYNC_STALL: case SYNC_FREE: break;
    default: return Fail(ERROR_ILLTYPE, HSYNC{0});
  }
  auto s = std::make_shared<SyncEntry>();
  s->Handle = NewHandle();
  s->Type = type;
  s->OneTime = (iType & SYNC_ONETIME) != 0;
  s->Frame = type == SYNC_POS ? static_cast<int64_t>(iParam / ch->BytesPerFrame()) : 0;
  s->Param = static_cast<DWORD>(iParam);
  s->Proc = iProc;
  s->User = iUser;
  // A sync set at the current position has not fired yet: its visit is none.
  std::lock_guard lock(ch->Control);
  EditList(ch->Syncs, *ch, [&](SyncList& ioList) { ioList.push_back(s); });
  return Fail(ERROR_OK, s->Handle);
}

// Marks an entry of a list gone and publishes the list without it; then,
// outside the control lock, waits for the claim under way, so that no
// callback of it runs after the caller returns.
template <typename List>
static bool RemoveEntry(Channel& ioChannel, Published<List>& ioList, DWORD iEntry,
                        bool (*iMatches)(const typename List::value_type&)) {
  {
    std::lock_guard lock(ioChannel.Control);
    const auto& now = ioList.Read();
    auto it = std::find_if(now.begin(), now.end(), [&](const auto& e) { return e->Handle == iEntry && !e->Gone.load(); });
    if (it == now.end() || !iMatches(*it)) return Fail(ERROR_HANDLE, false);
    (*it)->Gone = true;
    EditList(ioList, ioChannel, [](List&) {});
  }
  ioChannel.WaitForClaim();
  return Fail(ERROR_OK, true);
}

bool ChannelRemoveSync(DWORD iHandle, HSYNC iSync) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  return RemoveEntry<SyncList>(*ch, ch->Syncs, iSync, [](const std::shared_ptr<SyncEntry>&) { return true; });
}

static void SortDsps(DspList& ioList) {
  std::stable_sort(ioList.begin(), ioList.end(), [](const auto& a, const auto& b) {
    if (a->Priority != b->Priority) return a->Priority > b->Priority;
    return a->Order < b->Order;
  });
}

static DWORD AddDspEntry(Channel& ioChannel, int iPriority, DSPPROC iProc, void* iUser, std::shared_ptr<Effect> iFX) {
  auto d = std::make_shared<DspEntry>();
  d->Handle = NewHandle();
  d->Priority = iPriority;
  d->Order = gDspOrder.fetch_add(1);
  d->Proc = iProc;
  d->User = iUser;
  d->FX = std::move(iFX);
  RegisterChild(d->Handle, ioChannel.Handle);
  if (d->FX) RegisterEffect(d->Handle, d->FX);
  std::lock_guard lock(ioChannel.Control);
  EditList(ioChannel.Dsps, ioChannel, [&](DspList& ioList) {
    ioList.push_back(d);
    SortDsps(ioList);
  });
  return d->Handle;
}

HDSP ChannelSetDSP(DWORD iHandle, DSPPROC iProc, void* iUser, int iPriority) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0;
  if (!iProc) return Fail(ERROR_ILLPARAM, HDSP{0});
  return Fail(ERROR_OK, AddDspEntry(*ch, iPriority, iProc, iUser, nullptr));
}

static bool RemoveDspEntry(DWORD iHandle, DWORD iDsp, bool iWantFX) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  const bool removed = iWantFX ? RemoveEntry<DspList>(*ch, ch->Dsps, iDsp, [](const auto& d) { return d->FX != nullptr; })
                               : RemoveEntry<DspList>(*ch, ch->Dsps, iDsp, [](const auto& d) { return d->FX == nullptr; });
  if (removed) UnregisterChild(iDsp);
  return removed;
}

bool ChannelRemoveDSP(DWORD iHandle, HDSP iDSP) { return RemoveDspEntry(iHandle, iDSP, false); }

static bool SetEntryPriority(DWORD iHandle, DWORD iEntry, int iPriority) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  std::lock_guard lock(ch->Control);
  const auto& now = ch->Dsps.Read();
  auto it = std::find_if(now.begin(), now.end(), [&](const auto& d) { return d->Handle == iEntry && !d->Gone.load(); });
  if (it == now.end()) return Fail(ERROR_HANDLE, false);
  // Priority and order are the control side's; the renderer only follows the list.
  (*it)->Priority = iPriority;
  (*it)->Order = gDspOrder.fetch_add(1);
  EditList(ch->Dsps, *ch, SortDsps);
  return Fail(ERROR_OK, true);
}

bool ChannelSetDSPPriority(DWORD iHandle, HDSP iDSP, int iPriority) { return SetEntryPriority(iHandle, iDSP, iPriority); }

HFX ChannelSetFX(DWORD iHandle, DWORD iType, int iPriority) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0;
  auto fx = CreateEffect(iType, ch->Freq, ch->Chans);
  if (!fx) return Fail(ERROR_ILLTYPE, HFX{0});
  return Fail(ERROR_OK, AddDspEntry(*ch, iPriority, nullptr, nullptr, std::move(fx)));
}

bool ChannelRemoveFX(DWORD iHandle, HFX iFX) { return RemoveDspEntry(iHandle, iFX, true); }

bool FXSetParameters(HFX iHandle, const void* iParams) {
  ChannelPtr ch;
  auto fx = LookupFX(iHandle, &ch);
  if (!fx) return Fail(ERROR_HANDLE, false);
  if (!iParams) return Fail(ERROR_ILLPARAM, false);
  std::lock_guard lock(ch->Control);
  if (!fx->SetParameters(iParams, ch->ClaimSeq)) return Fail(ERROR_ILLPARAM, false);
  return Fail(ERROR_OK, true);
}

bool FXGetParameters(HFX iHandle, void* oParams) {
  ChannelPtr ch;
  auto fx = LookupFX(iHandle, &ch);
  if (!fx) return Fail(ERROR_HANDLE, false);
  if (!oParams) return Fail(ERROR_ILLPARAM, false);
  std::lock_guard lock(ch->Control);
  fx->GetParameters(oParams);
  return Fail(ERROR_OK, true);
}

bool FXSetPriority(HFX iHandle, int iPriority) {
  ChannelPtr ch;
  auto fx = LookupFX(iHandle, &ch);
  if (!fx) return Fail(ERROR_HANDLE, false);
  return SetEntryPriority(ch->Handle, iHandle, iPriority);
}

}  // namespace skarvel::audio
