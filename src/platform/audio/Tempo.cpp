// Tempo streams: a source channel played faster, slower, higher or lower
// through SoundTouch, on the source's time line.
#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/Channel.h"

namespace skarvel::audio {
namespace detail {

namespace {
// Source frames handed to the stretcher at a time; its buffers are sized for it.
constexpr int64_t kTempoChunk = 1024;
// Chunks of silence run through a new stretcher, so that every buffer grows
// to what rendering needs before it renders.
constexpr int kTempoWarmChunks = 48;
// Chunks of silence that may push the stretcher's last frames out in one block.
constexpr int kTempoFlushChunks = 64;
constexpr float kTempoMin = -90.0f;
constexpr float kTempoMax = 400.0f;
constexpr float kTempoPitchRange = 24.0f;
constexpr double kTempoRateRange = 4.0;
}  // namespace

struct TempoSettings {
  float Tempo = 0;  // percent
  float Pitch = 0;  // semitones
  float Rate = 0;   // Hz the source plays at
};

class TempoStream final : public Channel {
public:
  ChannelPtr Source;
  bool FreeSource = false;

  explicit TempoStream(ChannelPtr iSource) : Source(std::move(iSource)) {
    fShown.Rate = static_cast<float>(Source->Freq);
    fShownTempo.store(0);
    fShownPitch.store(0);
    fShownRate.store(fShown.Rate);
    fChunk.assign(static_cast<size_t>(kTempoChunk * Source->Chans), 0.0f);
  }

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    if (!fTouch) return PullSource(oBuffer, iFrames, oEnd);
    int64_t done = 0;
    int flushes = 0;
    while (done < iFrames) {
      int64_t ready = fTouch->numSamples();
      // What the stretcher gives beyond the source's end is the silence that pushed it out.
      if (fSourceEnded) ready = std::min(ready, fFlushLeft);
      if (ready > 0) {
        const int64_t n = fTouch->receiveSamples(oBuffer + done * Chans, static_cast<unsigned>(std::min(ready, iFrames - done)));
        done += n;
        if (fSourceEnded) fFlushLeft -= n;
        continue;
      }
      if (fSourceEnded) {
        if (fFlushLeft <= 0 || ++flushes > kTempoFlushChunks) {
          oEnd = true;
          break;
        }
        std::fill(fChunk.begin(), fChunk.end(), 0.0f);
        fTouch->putSamples(fChunk.data(), static_cast<unsigned>(kTempoChunk));
        continue;
      }
      bool end = false;
      const int64_t got = PullSource(fChunk.data(), kTempoChunk, end);
      if (got > 0) fTouch->putSamples(fChunk.data(), static_cast<unsigned>(got));
      if (end) {
        fSourceEnded = true;
        // The frames still due: the source's rest of the time line at this speed.
        const double next = static_cast<double>(Pos) + fCarry + static_cast<double>(done) * fSpeed;
        fFlushLeft = std::max<int64_t>(0, std::llround((static_cast<double>(Source->Pos) - next) / fSpeed));
      } else if (got == 0) {
        break;  // nothing for now (a live source, or its claim held elsewhere)
      }
    }
    return done;
  }

  bool Seek(int64_t iFrame) override {
    ClaimScope claim(*Source, !InRender());
    if (!claim) return Fail(Source->Freed.load() ? ERROR_HANDLE : ERROR_BUSY, false);
    if (!Source->SetPositionFrames(iFrame)) return false;
    Restart();
    return true;
  }

  int64_t LengthFrames() override { return Source->LengthFrames(); }
  const std::string* Tags(DWORD iKind) override { return Source->Tags(iKind); }
  bool Stalled() const override { return Source->Stalled(); }

  void OnFree() override {
    if (FreeSource) StreamFree(Source->Handle);
  }

  int64_t FramesForTimeline(int64_t iTimeline) const override {
    if (!fTouch) return iTimeline;
    const double frames = std::ceil((static_cast<double>(iTimeline) - fCarry) / fSpeed - 1e-9);
    if (frames >= 1e15) return INT64_MAX;
    return std::max<int64_t>(1, static_cast<int64_t>(frames));
  }

  int64_t AdvanceTimeline(int64_t iFrames, int64_t iLimit) override {
    if (!fTouch) return iFrames;
    fCarry += static_cast<double>(iFrames) * fSpeed;
    const int64_t whole = std::min(static_cast<int64_t>(std::floor(fCarry + 1e-9)), iLimit);
    fCarry -= static_cast<double>(whole);
    return whole;
  }

  bool SetOwnAttribute(DWORD iAttrib, float iValue) override {
    // One change at a time. A sync of this stream holds its claim, which a
    // change here may be waiting for: it does not wait for the change.
    std::unique_lock lock(fSettingsMutex, std::defer_lock);
    if (RenderingHere()) {
      if (!lock.try_lock()) return Fail(ERROR_BUSY, false);
    } else {
      lock.lock();
    }
    TempoSettings next = fShown;
    switch (iAttrib) {
      case ATTRIB_TEMPO:
        if (iValue < kTempoMin || iValue > kTempoMax) return Fail(ERROR_ILLPARAM, false);
        next.Tempo = iValue;
        break;
      case ATTRIB_TEMPO_PITCH:
        if (std::fabs(iValue) > kTempoPitchRange) return Fail(ERROR_ILLPARAM, false);
        next.Pitch = iValue;
        break;
      case ATTRIB_TEMPO_FREQ: {
        const double own = Source->Freq;
        if (iValue == 0) iValue = static_cast<float>(own);
        if (iValue < own / kTempoRateRange || iValue > own * kTempoRateRange) return Fail(ERROR_ILLPARAM, false);
        next.Rate = iValue;
        break;
      }
      default: return Fail(ERROR_ILLTYPE, false);
    }
    const bool neutral = next.Tempo == 0 && next.Pitch == 0 && next.Rate == static_cast<float>(Source->Freq);
    // Made before the claim is taken: the block being rendered goes on meanwhile.
    std::unique_ptr<soundtouch::SoundTouch> touch = neutral ? nullptr : MakeTouch(next);
    {
      ClaimScope claim(*this, true);
      if (!claim) return Fail(ERROR_HANDLE, false);
      Apply(next, touch);
    }
    // touch now holds the replaced stretcher, freed here, not while rendering.
    return Fail(ERROR_OK, true);
  }

  bool GetOwnAttribute(DWORD iAttrib, float* oValue) const override {
    switch (iAttrib) {
      case ATTRIB_TEMPO: *oValue = fShownTempo.load(); break;
      case ATTRIB_TEMPO_PITCH: *oValue = fShownPitch.load(); break;
      case ATTRIB_TEMPO_FREQ: *oValue = fShownRate.load(); break;
      default: return Fail(ERROR_ILLTYPE, false);
    }
    return Fail(ERROR_OK, true);
  }

private:
  // Renders the source, whose claim nobody else takes while it is ours.
  int64_t PullSource(float* oBuffer, int64_t iFrames, bool& oEnd) {
    ClaimScope claim(*Source, !InRender());
    if (!claim) {
      if (Source->Freed.load()) oEnd = true;
      return 0;
    }
    const int64_t got = Source->Render(oBuffer, iFrames);
    if (got < iFrames && Source->Ended.load()) oEnd = true;
    return got;
  }

  // The stretcher starts again from the source's position (the claim is held).
  void Restart() {
    if (fTouch) fTouch->clear();
    fCarry = 0;
    fSourceEnded = false;
    fFlushLeft = 0;
  }

  // Made and sized on the calling thread.
  std::unique_ptr<soundtouch::SoundTouch> MakeTouch(const TempoSettings& iSettings) const {
    auto touch = std::make_unique<soundtouch::SoundTouch>();
    touch->setSampleRate(Freq);
    touch->setChannels(Chans);
    touch->setTempoChange(iSettings.Tempo);
    touch->setPitchSemiTones(static_cast<double>(iSettings.Pitch));
    touch->setRate(static_cast<double>(iSettings.Rate) / Source->Freq);
    // Rendering puts a chunk only when the output is empty and takes all of
    // it: running silence through the same way grows every buffer to its size.
    std::vector<float> silence(static_cast<size_t>(kTempoChunk * Chans), 0.0f);
    for (int i = 0; i < kTempoWarmChunks; ++i) {
      touch->putSamples(silence.data(), static_cast<unsigned>(kTempoChunk));
      touch->receiveSamples(touch->numSamples());
    }
    touch->clear();
    return touch;
  }

  // Swaps ioTouch in (the claim is held).
  void Apply(const TempoSettings& iNext, std::unique_ptr<soundtouch::SoundTouch>& ioTouch) {
    // The stretcher holds source frames ahead of what is heard: the new one
    // starts where the listener is.
    if (fTouch) {
      ClaimScope claim(*Source, !InRender());
      if (claim && Source->Pos != Pos) Source->SetPositionFrames(Pos);
    }
    std::swap(fTouch, ioTouch);
    fSpeed = (1.0 + iNext.Tempo / 100.0) * (static_cast<double>(iNext.Rate) / Source->Freq);
    Restart();
    fShown = iNext;
    fShownTempo.store(iNext.Tempo);
    fShownPitch.store(iNext.Pitch);
    fShownRate.store(iNext.Rate);
  }

  // The claim holder's.
  std::unique_ptr<soundtouch::SoundTouch> fTouch;  // none: the samples pass unchanged
  double fSpeed = 1.0;       // source frames per rendered frame
  double fCarry = 0;         // time line moved but not yet in Pos
  bool fSourceEnded = false;
  int64_t fFlushLeft = 0;    // frames still due once the source ended
  std::vector<float> fChunk;
  LibraryMutex fSettingsMutex{"tempo settings"};
  TempoSettings fShown;      // under fSettingsMutex and the claim
  std::atomic<float> fShownTempo{0};
  std::atomic<float> fShownPitch{0};
  std::atomic<float> fShownRate{0};
};

}  // namespace detail

using namespace detail;

HSTREAM TempoCreate(DWORD iChannel, DWORD iFlags) {
  auto src = Lookup(iChannel);
  if (!src) return 0;
  if (!(src->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, HSTREAM{0});
  if (src->Chans == 0 || src->Freq == 0) return Fail(ERROR_FORMAT, HSTREAM{0});
  {
    std::lock_guard lock(src->Control);
    if (src->InMixer.lock()) return Fail(ERROR_ALREADY, HSTREAM{0});
  }
  auto tempo = std::make_shared<TempoStream>(src);
  tempo->FreeSource = (iFlags & FX_FREESOURCE) != 0;
  tempo->Freq = src->Freq;
  tempo->Chans = src->Chans;
  tempo->Flags = (iFlags & (STREAM_DECODE | STREAM_AUTOFREE)) | (src->Flags & SAMPLE_FLOAT);
  tempo->CType = CTYPE_STREAM_TEMPO;
  tempo->FileName = src->FileName;
  {
    // It starts where the source is.
    ClaimScope claim(*src, true);
    if (!claim) return Fail(ERROR_HANDLE, HSTREAM{0});
    tempo->Pos = src->Pos;
    tempo->PosShown.store(src->Pos);
    tempo->Ended = src->Ended.load();
  }
  return Fail(ERROR_OK, Register(tempo));
}

DWORD TempoGetSource(HSTREAM iHandle) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0;
  auto* tempo = dynamic_cast<TempoStream*>(ch.get());
  if (!tempo) return Fail(ERROR_HANDLE, DWORD{0});
  return Fail(ERROR_OK, tempo->Source->Handle);
}

}  // namespace skarvel::audio
