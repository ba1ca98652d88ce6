#pragma once
// Inside of the audio library: the channel base that every stream kind
// derives from, the handle table and the per-thread error.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio::detail {

void SetError(int iCode);
// Sets the error with what it means for the file at hand (ErrorGetDetail).
void SetErrorDetail(int iCode, const std::string& iDetail);
// Reports the exception being handled, from a callback or source on a library
// thread. On a rendering thread the fault only goes into a preallocated slot;
// the "AudioFaultLog" thread reports it.
void ReportFault(const char* iWhere, DWORD iChannel) noexcept;
// Returns when every fault recorded so far has been reported and what the
// output asked of the thread (DropEndedChannels) is done, or after 10 s of
// real time.
void FlushFaults();
// Starts and ends the thread that reports faults (with the library).
void StartFaultLog();
void StopFaultLog();
// Sets the calling thread's last error; returns iResult for one-line failures.
template <typename T>
T Fail(int iCode, T iResult) {
  SetError(iCode);
  return iResult;
}

// Marks the calling thread as rendering for the output, a mixer or a split:
// nothing below may wait then (file streams render what their reader has).
class RenderScope {
public:
  RenderScope() noexcept;
  ~RenderScope();
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
};
bool InRender() noexcept;
// Numbers the blocks of the calling thread's renders (a new number with
// each outermost render scope, and with each step of the outermost mixer),
// so that what one renderer notes in a block another can tell apart from
// what an earlier block noted. 0 outside a render.
uint64_t RenderCycle() noexcept;
// The outermost mixer of a render begins a step: a new number.
void NextRenderCycle() noexcept;

// For tests that keep the rendering path free of locks: the hook hears of
// every lock a rendering thread takes that another thread may hold (taking
// again a lock the thread holds already cannot block and does not count).
using RealtimeHook = void (*)(const char* iWhat);
void SetRealtimeHook(RealtimeHook iHook);
void NoteRenderLock(const char* iWhat) noexcept;

// For tests that must know a thread waits for a channel's claim (a seek
// behind a block under way): the hook hears of it just before the wait.
using ClaimWaitHook = void (*)(DWORD iChannel);
void SetClaimWaitHook(ClaimWaitHook iHook);

// The library's locks, named for the hook.
template <typename M>
class TrackedMutex {
public:
  explicit TrackedMutex(const char* iName) : fName(iName) {}
  TrackedMutex(const TrackedMutex&) = delete;
  TrackedMutex& operator=(const TrackedMutex&) = delete;
  void lock() {
    if (InRender() && fOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) NoteRenderLock(fName);
    fMutex.lock();
    Owned();
  }
  bool try_lock() {
    if (!fMutex.try_lock()) return false;
    Owned();
    return true;
  }
  void unlock() {
    if (--fDepth == 0) fOwner.store(std::thread::id(), std::memory_order_relaxed);
    fMutex.unlock();
  }
  void lock_shared() {
    if (InRender()) NoteRenderLock(fName);
    fMutex.lock_shared();
  }
  void unlock_shared() { fMutex.unlock_shared(); }

private:
  void Owned() {
    if (fDepth++ == 0) fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  M fMutex;
  const char* fName;
  std::atomic<std::thread::id> fOwner{};
  int fDepth = 0;  // under fMutex
};
using ChannelMutex = TrackedMutex<std::recursive_mutex>;
using LibraryMutex = TrackedMutex<std::mutex>;

class Effect;
class Mixer;
struct SplitHub;
struct MixerSource;

// One attribute with its slide.
struct Attribute {
  float Value = 1.0f;
  float Target = 1.0f;
  int64_t SlideLeft = 0;  // frames still to slide; 0 = not sliding
  bool Sliding() const { return SlideLeft > 0; }
};

// A change of an attribute made by a control thread, applied by the renderer.
struct AttributeCommand {
  float Value = 0;
  DWORD TimeMs = 0;
  bool Slide = false;
};

// Bounded queue from any number of control threads to the channel's
// renderer; neither side locks or allocates. Pop runs under the channel's
// claim (one consumer at a time).
class AttributeQueue {
public:
  static constexpr size_t kSize = 32;
  AttributeQueue() {
    for (size_t i = 0; i < kSize; ++i) fCells[i].Seq.store(i, std::memory_order_relaxed);
  }
  // False when full.
  bool Push(const AttributeCommand& iCommand) {
    size_t pos = fEnqueue.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = fCells[pos % kSize];
      const size_t seq = cell.Seq.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (fEnqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.Data = iCommand;
          cell.Seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = fEnqueue.load(std::memory_order_relaxed);
      }
    }
  }
  bool Pop(AttributeCommand& oCommand) {
    Cell& cell = fCells[fDequeue % kSize];
    if (cell.Seq.load(std::memory_order_acquire) != fDequeue + 1) return false;
    oCommand = cell.Data;
    cell.Seq.store(fDequeue + kSize, std::memory_order_release);
    ++fDequeue;
    return true;
  }
  // After what was popped is applied and published.
  void Applied() { fApplied.store(fDequeue, std::memory_order_release); }
  // Whether commands wait that the renderer has not applied yet.
  bool Pending() const {
    return fApplied.load(std::memory_order_acquire) != fEnqueue.load(std::memory_order_acquire);
  }

private:
  struct Cell {
    std::atomic<size_t> Seq;
    AttributeCommand Data;
  };
  std::array<Cell, kSize> fCells;
  std::atomic<size_t> fEnqueue{0};
  size_t fDequeue = 0;
  std::atomic<size_t> fApplied{0};
};

// A value that a renderer reads while control threads replace it. The
// renderer reads it only while its epoch counter is odd (a channel's claim,
// the output's render) and never frees; control threads (one at a time,
// under the owner's lock) publish a new value and free a replaced one once no
// render that may still hold it remains.
template <typename T>
class Published {
public:
  Published() : fCurrent(new T) {}
  ~Published() {
    delete fCurrent.load(std::memory_order_relaxed);
    for (auto& r : fRetired) delete r.Value;
  }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // The renderer's (inside its claim) and the control side's view.
  const T& Read() const { return *fCurrent.load(std::memory_order_seq_cst); }
  // iEpoch: odd while a renderer may hold the value (a channel's claim counter).
  void Publish(std::unique_ptr<T> iNext, const std::atomic<uint32_t>& iEpoch) {
    T* old = fCurrent.exchange(iNext.release(), std::memory_order_seq_cst);
    fRetired.push_back({old, iEpoch.load(std::memory_order_seq_cst)});
    Collect(iEpoch);
  }
  // Publishes a copy of the current value as iChange changed it.
  template <typename Change>
  void Edit(const std::atomic<uint32_t>& iEpoch, Change&& iChange) {
    auto next = std::make_unique<T>(Read());
    iChange(*next);
    Publish(std::move(next), iEpoch);
  }
  void Collect(const std::atomic<uint32_t>& iEpoch) {
    const uint32_t now = iEpoch.load(std::memory_order_seq_cst);
    std::erase_if(fRetired, [now](const Retired& r) {
      // Even: no claim held it then; odd: the claim then held has ended.
      if ((r.Epoch & 1u) != 0 && now == r.Epoch) return false;
      delete r.Value;
      return true;
    });
  }

private:
  struct Retired {
    T* Value;
    uint32_t Epoch;
  };
  std::atomic<T*> fCurrent;
  std::vector<Retired> fRetired;
};

struct SyncEntry {
  HSYNC Handle = 0;
  DWORD Type = 0;       // without the ONETIME/MIXTIME bits
  bool OneTime = false;
  int64_t Frame = 0;    // SYNC_POS: the frame it fires at
  DWORD Param = 0;
  SYNCPROC Proc = nullptr;
  void* User = nullptr;
  // Removed, or fired once (one-time): never called again.
  std::atomic<bool> Gone{false};
  // SYNC_POS: the visit of its frame it fired at (the renderer's).
  std::atomic<uint64_t> FiredVisit{0};
};

struct DspEntry {
  DWORD Handle = 0;
  int Priority = 0;
  uint64_t Order = 0;  // ties keep the order they were set in (control side)
  DSPPROC Proc = nullptr;
  void* User = nullptr;
  std::shared_ptr<Effect> FX;  // set for effects
  std::atomic<bool> Gone{false};
  std::atomic<bool> Failed{false};  // threw once: skipped until removed
};

using SyncList = std::vector<std::shared_ptr<SyncEntry>>;
using DspList = std::vector<std::shared_ptr<DspEntry>>;  // highest priority first

// A channel renders float frames on demand. Its render state (position,
// source, volume) belongs to whichever thread holds its claim: a renderer
// (the output, a mixer, a split, ChannelGetData) or a control thread that
// needs the source itself (a seek). A renderer never waits for a claim: a
// channel claimed elsewhere gives nothing for that block. Control threads
// wait. Syncs and DSPs are published lists; a remove or free returns only
// once the claim under way has ended, so no callback of what it removed
// runs after it.
class Channel : public std::enable_shared_from_this<Channel> {
public:
  virtual ~Channel();

  DWORD Handle = 0;
  DWORD Freq = 0;
  DWORD Chans = 0;
  std::atomic<DWORD> Flags{0};  // only the auto-free bit changes after creation
  DWORD CType = CTYPE_STREAM;
  std::string FileName;

  // Serialises control threads (lists, mixer membership, hub); a renderer
  // never takes it.
  ChannelMutex Control{"channel control"};
  std::atomic<uint32_t> ClaimSeq{0};  // odd while a thread holds the claim
  std::atomic<bool> Freed{false};

  // Takes the claim; false when another thread holds it (then, unless
  // iMayWait, at once) or the channel is freed. A thread that holds it
  // already gets true and must not release.
  bool Claim(bool iMayWait);
  void Release();
  // Returns once a claim that another thread holds now has ended.
  void WaitForClaim() const;

  // Render state (the claim holder's).
  int64_t Pos = 0;          // frames rendered since the start or the last seek
  uint64_t Visit = 1;       // grows whenever Pos changes
  bool WasStalled = false;
  std::atomic<bool> Ended{false};
  std::atomic<uint64_t> SeekCount{0};  // grows with every seek, so that buffers ahead of the channel can drop

  // The output's (under its lock; the renderer reads them).
  std::atomic<bool> Playing{false};
  std::atomic<bool> Paused{false};
  std::atomic<uint64_t> PlayRun{0};  // grows with every start on the output

  // Under Control.
  std::weak_ptr<MixerSource> InMixer;
  std::shared_ptr<SplitHub> Hub;  // the ring of its split streams, once it has any

  DWORD BytesPerSample() const { return (Flags.load(std::memory_order_relaxed) & SAMPLE_FLOAT) ? 4 : 2; }
  DWORD BytesPerFrame() const { return BytesPerSample() * Chans; }

  // Renders up to iFrames frames (syncs, DSPs, volume); the claim is held.
  // Returns the frames written; fewer than asked only at the end (then Ended
  // is set) or when a live source has nothing yet (then Stalled() is true).
  // Afterwards RenderedSilence tells whether they are silence: a channel
  // muted by its volume, or whose source gave silence. iMayLeaveSilence: the
  // caller reads RenderedSilence and skips the samples when it is set, so
  // silence may stay unwritten (a mixer skips idle and muted sources so).
  int64_t Render(float* oBuffer, int64_t iFrames, bool iMayLeaveSilence = false);
  bool RenderedSilence = false;  // the claim holder's, after Render
  // Seeks to a frame (the claim is held); fails with the error code set.
  bool SetPositionFrames(int64_t iFrame);
  // May be asked from any thread.
  virtual bool Stalled() const { return false; }
  // The buffer handed to ChannelGetData is the input (dummy streams).
  virtual bool UsesCallerData() const { return false; }
  // Decodes on the thread that reads it, through procedures that may block:
  // never rendered (STREAMFILE_ONCALLER).
  virtual bool ReadsOnCaller() const { return false; }

  // Source side of the channel, the claim holder's.
  // Writes up to iFrames frames; sets oEnd when no more will come.
  virtual int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) = 0;
  // Whether what the last Produce gave is silence; when SilenceMayStayUnwritten()
  // held during it, its frames may then hold anything.
  virtual bool ProducedSilence() const { return false; }
  virtual bool Seek(int64_t iFrame);
  // Length in frames, or -1 with the error set. From any thread.
  virtual int64_t LengthFrames();
  // From any thread.
  virtual const std::string* Tags(DWORD iKind);
  // Once, with the claim held, when the channel is freed.
  virtual void OnFree() {}
  // A channel that plays its source at another speed (tempo) counts Pos on
  // the source's time line. FramesForTimeline: the rendered frames that move
  // it at least iTimeline frames on. AdvanceTimeline: how far iFrames rendered
  // frames moved it, never past iLimit (the next position sync, which thus
  // fires on its own frame). The claim is held.
  virtual int64_t FramesForTimeline(int64_t iTimeline) const { return iTimeline; }
  virtual int64_t AdvanceTimeline(int64_t iFrames, int64_t /*iLimit*/) { return iFrames; }
  // Attributes of a kind of channel (tempo), beside the volume, set and read
  // from any thread (the channel claims itself what it needs). Both fail with
  // ERROR_ILLTYPE here.
  virtual bool SetOwnAttribute(DWORD iAttrib, float iValue);
  virtual bool GetOwnAttribute(DWORD iAttrib, float* oValue) const;

  Published<SyncList> Syncs;
  Published<DspList> Dsps;
  Attribute Vol;
  // Control threads change the volume without the claim: the renderer
  // applies their commands and publishes what it has.
  AttributeQueue VolCommands;
  std::atomic<float> VolShown{1.0f};      // the renderer's value, after its last block
  std::atomic<float> VolExpected{1.0f};   // the value once the waiting commands are applied
  std::atomic<bool> SlidingShown{false};
  std::atomic<int> SlidesQueued{0};
  std::atomic<int64_t> PosShown{0};       // Pos, for readers on other threads
  // Applies the waiting attribute commands (the claim is held).
  void ApplyCommands();
  void ApplyAttribute(const AttributeCommand& iCommand);
  void PublishState();
  // Whether the calling thread holds this channel's claim.
  bool RenderingHere() const noexcept;
  void FireSyncs(DWORD iType, DWORD iData);
  // Meta tags changed: fires the META syncs.
  void MetaChanged() { FireSyncs(SYNC_META, 0); }

protected:
  // For Produce: a silent block need not be written (see Render).
  bool SilenceMayStayUnwritten() const { return fMayLeaveSilence; }

private:
  bool fMayLeaveSilence = false;
  void WaitWhile(uint32_t iSeq) const;
  void EndClaim();
  mutable std::atomic<uint32_t> fClaimWaiters{0};
  void RunDsps(float* ioBuffer, int64_t iFrames);
  void ApplyVolume(float* ioBuffer, int64_t iFrames);
  // Moves a volume slide on over iFrames frames of silence, as ApplyVolume would.
  void AdvanceVolume(int64_t iFrames);
  void FirePosSyncs();
  int64_t NextSyncFrame() const;
};

// Holds a channel's claim for a scope.
class ClaimScope {
public:
  ClaimScope(Channel& iChannel, bool iMayWait) : fChannel(iChannel) {
    if (iChannel.RenderingHere())
      fOwned = !iChannel.Freed.load();
    else
      fOwned = fHeld = iChannel.Claim(iMayWait);
  }
  ~ClaimScope() {
    if (fHeld) fChannel.Release();
  }
  ClaimScope(const ClaimScope&) = delete;
  ClaimScope& operator=(const ClaimScope&) = delete;
  explicit operator bool() const { return fOwned; }

private:
  Channel& fChannel;
  bool fHeld = false;
  bool fOwned = false;
};

using ChannelPtr = std::shared_ptr<Channel>;

// Handle table. Handles are never reused within a process run.
DWORD NewHandle();
DWORD Register(ChannelPtr iChannel);
ChannelPtr Lookup(DWORD iHandle);  // sets ERROR_HANDLE when unknown
void Unregister(DWORD iHandle);
// The channel that owns a sync, DSP or effect handle.
void RegisterChild(DWORD iChild, DWORD iChannel);
void UnregisterChild(DWORD iChild);
ChannelPtr LookupChild(DWORD iChild);
// The effect behind an effect handle (nullptr when unknown).
std::shared_ptr<Effect> LookupFX(HFX iHandle, ChannelPtr* oChannel);

bool IsInitialized();
DWORD ConfigValue(DWORD iOption);
// CONFIG_UPDATEPERIOD, without a lock.
DWORD UpdatePeriodMs() noexcept;

// Takes a channel off the output.
void StopPlaying(const ChannelPtr& iChannel);
// Drops from the output what played out, and frees what was made to free
// itself; the fault log's thread runs it when the output asks.
void DropEndedChannels();
// Asks the fault log's thread for DropEndedChannels and
// FreeEndedMixerSources; lock-free.
void RequestHousekeeping() noexcept;
// Frees the mixer sources added with STREAM_AUTOFREE that ended; the fault
// log's thread runs it when a mixer asks.
void FreeEndedMixerSources();

// Under a SimDriver no time passes while a file reader works: renders wait
// for their readers, as on a disk of infinite speed.
void SetSimulation(bool iOn);
bool Simulation() noexcept;

// File readers (ASYNCFILE) report here when they have nothing left to do.
class FileReaderState {
public:
  virtual bool ReaderIdle() const = 0;

protected:
  ~FileReaderState() = default;
};
void AddFileReader(FileReaderState* iReader);
void RemoveFileReader(FileReaderState* iReader);
void FileReaderWentIdle();
// Waits until every file reader has filled its ring or reached its end;
// false after iSeconds of real time.
bool WaitFileReadersIdle(int iSeconds = 30);

// Splits of a freed source end when they have read what their ring holds.
void SourceFreed(SplitHub& iHub);

// Converts float samples into a channel's byte format.
void ConvertOut(const float* iSrc, void* oDst, int64_t iSamples, bool iFloat);

}  // namespace skarvel::audio::detail
