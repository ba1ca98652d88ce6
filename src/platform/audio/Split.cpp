// Split streams: several readers of one source, each with its own read
// pointer into a ring of the source's latest frames.
#include <algorithm>
#include <cstring>

#include "platform/audio/Channel.h"

namespace skarvel::audio {
namespace detail {

class SplitStream;

// The ring of one source, shared by its splits.
struct SplitHub {
  LibraryMutex Mutex{"split ring"};
  ChannelPtr Source;
  std::vector<float> Ring;
  int64_t Capacity = 0;  // frames
  int64_t Written = 0;   // frames the source has given since the first split
  bool SourceEnded = false;
  std::vector<SplitStream*> Splits;

  // Renders up to iFrames more frames of the source into the ring.
  int64_t Fill(int64_t iFrames) {
    const DWORD ch = Source->Chans;
    int64_t total = 0;
    RenderScope rendering;
    std::lock_guard lock(Source->Mutex);
    while (total < iFrames && !SourceEnded) {
      const int64_t at = Written % Capacity;
      const int64_t n = std::min(iFrames - total, Capacity - at);
      const int64_t got = Source->Render(Ring.data() + at * ch, n);
      Written += got;
      total += got;
      if (got < n) {
        SourceEnded = Source->Ended;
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
  int64_t ReadPos = 0;   // frames of the source stream, as counted by the hub
  bool Slave = false;

  ~SplitStream() override { Detach(); }

  void Detach() {
    if (!Hub) return;
    std::lock_guard lock(Hub->Mutex);
    Hub->Splits.erase(std::remove(Hub->Splits.begin(), Hub->Splits.end(), this), Hub->Splits.end());
  }

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    std::lock_guard lock(Hub->Mutex);
    // Fell out of the ring: what was lost is lost, carry on from the oldest kept.
    ReadPos = std::max(ReadPos, Hub->Written - Hub->Capacity);
    int64_t avail = Hub->Written - ReadPos;
    if (avail < iFrames && !Slave) {
      const int64_t room = Hub->Capacity - avail;  // never overwrite what this split has not read
      Hub->Fill(std::min(iFrames - avail, room));
      avail = Hub->Written - ReadPos;
    }
    const int64_t n = std::min(avail, iFrames);
    const DWORD sc = Hub->Source->Chans;
    for (int64_t f = 0; f < n; ++f) {
      const float* in = Hub->Ring.data() + ((ReadPos + f) % Hub->Capacity) * sc;
      float* out = oBuffer + f * Chans;
      for (DWORD c = 0; c < Chans; ++c) out[c] = in[Map[c]];
    }
    ReadPos += n;
    if (n < iFrames && Hub->SourceEnded && ReadPos >= Hub->Written) oEnd = true;
    return n;
  }
  bool Stalled() const override { return false; }
};

void SourceFreed(SplitHub& iHub) {
  std::lock_guard lock(iHub.Mutex);
  iHub.SourceEnded = true;
}

namespace {
LibraryMutex gHubsMutex{"split hubs"};

std::shared_ptr<SplitHub> HubOf(const ChannelPtr& iSource) {
  std::lock_guard lock(gHubsMutex);
  std::lock_guard sourceLock(iSource->Mutex);
  if (!iSource->Hub) {
    auto hub = std::make_shared<SplitHub>();
    hub->Source = iSource;
    const DWORD ms = std::max<DWORD>(ConfigValue(CONFIG_SPLIT_BUFFER), 10);
    hub->Capacity = static_cast<int64_t>(iSource->Freq) * ms / 1000;
    hub->Ring.assign(static_cast<size_t>(hub->Capacity) * iSource->Chans, 0.0f);
    iSource->Hub = hub;
  }
  return iSource->Hub;
}
}  // namespace

}  // namespace detail

using namespace detail;

HSTREAM SplitStreamCreate(DWORD iChannel, DWORD iFlags, const int* iChanMap) {
  auto src = Lookup(iChannel);
  if (!src) return 0;
  if (!(src->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, HSTREAM{0});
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
  split->Map = std::move(map);
  split->Slave = iFlags & SPLIT_SLAVE;
  split->Freq = src->Freq;
  split->Chans = static_cast<DWORD>(split->Map.size());
  split->Flags = (iFlags & ~SPLIT_SLAVE) | (src->Flags & SAMPLE_FLOAT);
  split->CType = CTYPE_STREAM_SPLIT;
  {
    std::lock_guard lock(hub->Mutex);
    split->ReadPos = hub->Written;  // a new split starts with what comes next
    hub->Splits.push_back(split.get());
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
  if (auto* split = dynamic_cast<SplitStream*>(ch.get())) {
    std::lock_guard lock(split->Hub->Mutex);
    const auto& hub = *split->Hub;
    const int64_t avail = hub.Written - std::max(split->ReadPos, hub.Written - hub.Capacity);
    return Fail(ERROR_OK, static_cast<DWORD>(avail * hub.Source->BytesPerFrame()));
  }
  std::shared_ptr<SplitHub> hub;
  {
    std::lock_guard lock(ch->Mutex);
    hub = ch->Hub;
  }
  if (!hub) return Fail(ERROR_NOTAVAIL, 0xFFFFFFFFu);
  std::lock_guard lock(hub->Mutex);
  // What the ring holds: how far back a split can start.
  return Fail(ERROR_OK, static_cast<DWORD>(std::min(hub->Written, hub->Capacity) * ch->BytesPerFrame()));
}

static bool ResetSplits(DWORD iHandle, int64_t iBehindBytes) {
  auto ch = Lookup(iHandle);
  if (!ch) return false;
  auto apply = [&](SplitStream& s) {
    const auto& hub = *s.Hub;
    const int64_t behind = std::min({iBehindBytes / static_cast<int64_t>(hub.Source->BytesPerFrame()), hub.Written,
                                     hub.Capacity});
    s.ReadPos = hub.Written - behind;
  };
  if (auto* split = dynamic_cast<SplitStream*>(ch.get())) {
    std::lock_guard lock(split->Hub->Mutex);
    apply(*split);
    return Fail(ERROR_OK, true);
  }
  std::shared_ptr<SplitHub> hub;
  {
    std::lock_guard lock(ch->Mutex);
    hub = ch->Hub;
  }
  if (!hub) return Fail(ERROR_NOTAVAIL, false);
  std::lock_guard lock(hub->Mutex);
  for (auto* s : hub->Splits) apply(*s);
  return Fail(ERROR_OK, true);
}

bool SplitStreamReset(DWORD iHandle) { return ResetSplits(iHandle, 0); }

bool SplitStreamResetEx(DWORD iHandle, DWORD iOffset) { return ResetSplits(iHandle, iOffset); }

}  // namespace skarvel::audio
