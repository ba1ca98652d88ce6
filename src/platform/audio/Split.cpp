// Split streams: several readers of one source, each with its own read
// pointer into a ring of the source's latest frames.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audio/Channel.h"

namespace skarvel::audio {
namespace detail {

class SplitStream;

// The ring is copied with relaxed atomic accesses: a filler may overwrite
// what a split copies at the same time, and the split drops that afterwards.
static void SplitStoreRelaxed(float* oTo, const float* iFrom, size_t iCount) {
  size_t i = 0;
  // Unrolled: eight independent accesses at a time keep the pipeline full.
  for (; i + 8 <= iCount; i += 8)
    for (size_t k = 0; k < 8; ++k) std::atomic_ref<float>(oTo[i + k]).store(iFrom[i + k], std::memory_order_relaxed);
  for (; i < iCount; ++i) std::atomic_ref<float>(oTo[i]).store(iFrom[i], std::memory_order_relaxed);
}
static void SplitLoadRelaxed(float* oTo, float* iFrom, size_t iCount) {
  size_t i = 0;
  for (; i + 8 <= iCount; i += 8)
    for (size_t k = 0; k < 8; ++k) oTo[i + k] = std::atomic_ref<float>(iFrom[i + k]).load(std::memory_order_relaxed);
  for (; i < iCount; ++i) oTo[i] = std::atomic_ref<float>(iFrom[i]).load(std::memory_order_relaxed);
}

// The ring of one source, shared by its splits. Whoever holds the source's
// claim fills it (a split that needs more); every split reads it without a
// lock. A slow split loses what the ring overwrote: a reader checks after its
// copy what a filler may have overwritten meanwhile and drops that.
struct SplitHub {
  static constexpr int64_t kScratchFrames = 1024;
  ChannelPtr Source;
  std::vector<float> Ring;
  std::vector<float> Scratch;  // the filler's
  int64_t Capacity = 0;                // frames
  std::atomic<int64_t> Written{0};     // frames the source has given since the first split
  std::atomic<int64_t> Filling{0};     // up to where a filler may be writing now
  std::atomic<bool> SourceEnded{false};
  // Frames before this went past the ring (SPLIT_DIRECT): no split reads them from it.
  std::atomic<int64_t> RingFrom{0};
  // The splits' count, changed with the source's claim held.
  std::atomic<int> Readers{0};
  LibraryMutex ListMutex{"split list"};  // control threads only
  std::vector<SplitStream*> Splits;

  // The oldest frame the ring still holds for a split.
  int64_t OldestKept(int64_t iWritten) const {
    return std::max(iWritten - Capacity, RingFrom.load(std::memory_order_acquire));
  }

  // Renders up to iFrames frames of the source straight into oBuffer for the
  // only split, which has read everything before; the source's claim is held.
  // ioSilent: on the way in, whether silence may stay unwritten; on the way
  // out, whether it was silence.
  int64_t FillPast(float* oBuffer, int64_t iFrames, bool& ioSilent) {
    const DWORD ch = Source->Chans;
    int64_t total = 0;
    bool mayLeave = ioSilent;
    ioSilent = true;
    RenderScope rendering;
    while (total < iFrames && !SourceEnded.load(std::memory_order_relaxed)) {
      const int64_t n = iFrames - total;
      const int64_t got = Source->Render(oBuffer + total * ch, n, mayLeave);
      if (got > 0 && !Source->RenderedSilence) {
        // Silence left unwritten before is cleared now.
        if (ioSilent && mayLeave) std::fill_n(oBuffer, total * ch, 0.0f);
        ioSilent = false;
        mayLeave = false;
      }
      total += got;
      if (got < n) {
        if (Source->Ended.load()) SourceEnded.store(true);
        break;
      }
    }
    if (total > 0) {
      const int64_t w = Written.load(std::memory_order_relaxed) + total;
      RingFrom.store(w, std::memory_order_release);
      Filling.store(w, std::memory_order_relaxed);
      Written.store(w, std::memory_order_release);
    }
    return total;
  }

  // Renders up to iFrames more frames of the source into the ring; the
  // source's claim is held.
  int64_t Fill(int64_t iFrames) {
    const DWORD ch = Source->Chans;
    int64_t total = 0;
    RenderScope rendering;
    while (total < iFrames && !SourceEnded.load(std::memory_order_relaxed)) {
      const int64_t n = std::min(iFrames - total, kScratchFrames);
      const int64_t got = Source->Render(Scratch.data(), n);
      if (got > 0) {
        const int64_t w = Written.load(std::memory_order_relaxed);
        Filling.store(w + got, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        // In at most two runs: up to the ring's end, then from its start.
        const int64_t at = w % Capacity;
        const int64_t first = std::min(got, Capacity - at);
        SplitStoreRelaxed(Ring.data() + at * ch, Scratch.data(), static_cast<size_t>(first * ch));
        SplitStoreRelaxed(Ring.data(), Scratch.data() + first * ch, static_cast<size_t>((got - first) * ch));
        Written.store(w + got, std::memory_order_release);
      }
      total += got;
      if (got < n) {
        if (Source->Ended.load()) SourceEnded.store(true);
        break;
      }
    }
    return total;
  }
};

class SplitStream final : public Channel {
public:
  std::shared_ptr<SplitHub> Hub;
  std::vector<int> Map;  // source channel of each split channel
  bool Direct = false;   // Map takes every source channel in order
  bool Slave = false;
  bool PastRing = false;  // SPLIT_DIRECT
  // A reset asked for by a control thread: the frame to read next, or -1.
  std::atomic<int64_t> ResetTo{-1};
  std::atomic<int64_t> ReadShown{0};

  ~SplitStream() override { Detach(); }

  void Detach() {
    if (!Hub) return;
    std::lock_guard lock(Hub->ListMutex);
    if (std::erase(Hub->Splits, this)) Hub->Readers.fetch_sub(1);
  }

  // Frames of the ring this split has not read yet, seen from any thread.
  int64_t Available() const {
    const int64_t written = Hub->Written.load(std::memory_order_acquire);
    const int64_t reset = ResetTo.load();
    const int64_t read = reset >= 0 ? reset : ReadShown.load();
    return written - std::max(read, Hub->OldestKept(written));
  }

  bool ProducedSilence() const override { return fSilent; }

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    SplitHub& hub = *Hub;
    fSilent = false;
    if (const int64_t reset = ResetTo.exchange(-1); reset >= 0) fReadPos = reset;
    int64_t written = hub.Written.load(std::memory_order_acquire);
    // Fell out of the ring: what was lost is lost, carry on from the oldest kept.
    fReadPos = std::max(fReadPos, hub.OldestKept(written));
    if (written - fReadPos < iFrames && !Slave) {
      // A render never waits for a source that another split's thread fills now.
      ClaimScope claim(*hub.Source, !InRender());
      if (claim && PastRing && hub.Readers.load(std::memory_order_acquire) == 1 &&
          hub.Written.load(std::memory_order_acquire) == fReadPos) {
        // Alone and caught up: no other split needs the ring (a new one waits for the claim).
        fSilent = SilenceMayStayUnwritten();
        const int64_t n = hub.FillPast(oBuffer, iFrames, fSilent);
        fReadPos += n;
        ReadShown.store(fReadPos);
        if (n < iFrames && hub.SourceEnded.load()) oEnd = true;
        return n;
      }
      if (claim) {
        const int64_t room = hub.Capacity - (written - fReadPos);  // never overwrite what this split has not read
        hub.Fill(std::min(iFrames - (written - fReadPos), room));
        written = hub.Written.load(std::memory_order_acquire);
      }
    }
    int64_t n = std::min(written - fReadPos, iFrames);
    const DWORD sc = hub.Source->Chans;
    for (int64_t f = 0, at = fReadPos % hub.Capacity; f < n; at = 0) {
      const int64_t run = std::min(n - f, hub.Capacity - at);
      float* in = hub.Ring.data() + at * sc;
      float* out = oBuffer + f * Chans;
      if (Direct) {
        SplitLoadRelaxed(out, in, static_cast<size_t>(run * sc));
      } else {
        for (int64_t k = 0; k < run; ++k, in += sc, out += Chans)
          for (DWORD c = 0; c < Chans; ++c) out[c] = std::atomic_ref<float>(in[Map[c]]).load(std::memory_order_relaxed);
      }
      f += run;
    }
    // What a filler may have overwritten during the copy is not this split's any more.
    std::atomic_thread_fence(std::memory_order_acquire);
    const int64_t lost = hub.Filling.load(std::memory_order_relaxed) - hub.Capacity - fReadPos;
    if (lost > 0) {
      const int64_t drop = std::min(lost, n);
      std::memmove(oBuffer, oBuffer + drop * Chans, static_cast<size_t>((n - drop) * Chans) * sizeof(float));
      fReadPos += drop;
      n -= drop;
    }
    fReadPos += n;
    ReadShown.store(fReadPos);
    if (n < iFrames && hub.SourceEnded.load() && fReadPos >= hub.Written.load(std::memory_order_acquire)) oEnd = true;
    return n;
  }
  bool Stalled() const override { return false; }

  void Start(int64_t iFrom) {
    fReadPos = iFrom;
    ReadShown.store(iFrom);
  }

private:
  int64_t fReadPos = 0;  // frames of the source stream, as counted by the hub (the renderer's)
  bool fSilent = false;  // the last Produce passed on its source's silence
};

void SourceFreed(SplitHub& iHub) { iHub.SourceEnded.store(true); }

namespace {
std::shared_ptr<SplitHub> HubOf(const ChannelPtr& iSource) {
  std::lock_guard sourceLock(iSource->Control);
  if (!iSource->Hub) {
    auto hub = std::make_shared<SplitHub>();
    hub->Source = iSource;
    const DWORD ms = std::max<DWORD>(ConfigValue(CONFIG_SPLIT_BUFFER), 10);
    hub->Capacity = static_cast<int64_t>(iSource->Freq) * ms / 1000;
    hub->Ring.assign(static_cast<size_t>(hub->Capacity) * iSource->Chans, 0.0f);
    hub->Scratch.assign(static_cast<size_t>(SplitHub::kScratchFrames) * iSource->Chans, 0.0f);
    iSource->Hub = hub;
  }
  return iSource->Hub;
}

std::shared_ptr<SplitHub> HubOfSource(Channel& iSource) {
  std::lock_guard lock(iSource.Control);
  return iSource.Hub;
}
}  // namespace

}  // namespace detail

using namespace detail;

HSTREAM SplitStreamCreate(DWORD iChannel, DWORD iFlags, const int* iChanMap) {
  auto src = Lookup(iChannel);
  if (!src) return 0;
  if (!(src->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, HSTREAM{0});
  if (src->ReadsOnCaller()) return Fail(ERROR_NOTAVAIL, HSTREAM{0});
  std::vector<int> map;
  if (iChanMap) {
    for (const int* p = iChanMap; *p != -1; ++p) {
      if (*p < 0 || static_cast<DWORD>(*p) >= src->Chans || map.size() >= 32) return Fail(ERROR_ILLPARAM, HSTREAM{0});
      map.push_back(*p);
    }
    if (map.empty()) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  } else {
    for (DWORD c = 0; c < src->Chans; ++c) map.push_back(static_cast<int>(c));
  }
  auto hub = HubOf(src);
  auto split = std::make_shared<SplitStream>();
  split->Hub = hub;
  split->Direct = map.size() == src->Chans;
  for (size_t c = 0; c < map.size() && split->Direct; ++c) split->Direct = map[c] == static_cast<int>(c);
  split->Map = std::move(map);
  split->Slave = iFlags & SPLIT_SLAVE;
  split->PastRing = (iFlags & SPLIT_DIRECT) && split->Direct && !split->Slave;
  split->Freq = src->Freq;
  split->Chans = static_cast<DWORD>(split->Map.size());
  split->Flags = (iFlags & ~(SPLIT_SLAVE | SPLIT_DIRECT)) | (src->Flags & SAMPLE_FLOAT);
  split->CType = CTYPE_STREAM_SPLIT;
  {
    // A split reading past the ring does so under the source's claim: with
    // the claim, it cannot be in the middle of that while this one joins.
    ClaimScope claim(*src, true);
    std::lock_guard lock(hub->ListMutex);
    split->Start(hub->Written.load());  // a new split starts with what comes next
    hub->Splits.push_back(split.get());
    hub->Readers.fetch_add(1);
  }
  return Fail(ERROR_OK, Register(split));
}

DWORD SplitStreamGetSource(HSTREAM iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0;
  auto* split = dynamic_cast<SplitStream*>(ch.get());
  if (!split) return Fail(ERROR_HANDLE, DWORD{0});
  return Fail(ERROR_OK, split->Hub->Source->Handle);
}

DWORD SplitStreamGetAvailable(DWORD iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0xFFFFFFFFu;
  if (auto* split = dynamic_cast<SplitStream*>(ch.get()))
    return Fail(ERROR_OK, static_cast<DWORD>(split->Available() * split->Hub->Source->BytesPerFrame()));
  auto hub = HubOfSource(*ch);
  if (!hub) return Fail(ERROR_NOTAVAIL, 0xFFFFFFFFu);
  // What the ring holds: how far back a split can start.
  const int64_t written = hub->Written.load();
  return Fail(ERROR_OK, static_cast<DWORD>((written - std::max<int64_t>(hub->OldestKept(written), 0)) * ch->BytesPerFrame()));
}

static bool ResetSplits(DWORD iHandle, int64_t iBehindBytes) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  // The split takes it at its next read.
  auto apply = [&](SplitStream& s) {
    const auto& hub = *s.Hub;
    const int64_t written = hub.Written.load();
    const int64_t behind = std::min(iBehindBytes / static_cast<int64_t>(hub.Source->BytesPerFrame()),
                                    written - std::max<int64_t>(hub.OldestKept(written), 0));
    s.ResetTo.store(written - behind);
  };
  if (auto* split = dynamic_cast<SplitStream*>(ch.get())) {
    apply(*split);
    return Fail(ERROR_OK, true);
  }
  auto hub = HubOfSource(*ch);
  if (!hub) return Fail(ERROR_NOTAVAIL, false);
  std::lock_guard lock(hub->ListMutex);
  for (auto* s : hub->Splits) apply(*s);
  return Fail(ERROR_OK, true);
}

bool SplitStreamReset(DWORD iHandle) { return ResetSplits(iHandle, 0); }

bool SplitStreamResetEx(DWORD iHandle, DWORD iOffset) { return ResetSplits(iHandle, iOffset); }

}  // namespace skarvel::audio
