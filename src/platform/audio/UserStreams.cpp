// Streams whose samples come from the user: generator procedures, dummy
// streams (DSP workers fed through ChannelGetData) and push streams.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/audio/Channel.h"
#include "platform/audio/SampleQueue.h"

namespace skarvel::audio {
namespace detail {
namespace {

// StreamCreate knows this function and PushTag by their addresses and does not store either as a
// procedure to call. The bodies are alike, so the two must keep distinct addresses.
DWORD DummyTag(HSTREAM, void*, DWORD, void*) { return 0; }
DWORD PushTag(HSTREAM, void*, DWORD, void*) { return 0; }

// Keeps asking the procedure until the block is full, the procedure ends the stream, or it returns
// no whole frame. A short answer is therefore no gap: the next call asks for the remaining frames.
class ProcStream final : public Channel {
public:
  STREAMPROC Proc = nullptr;
  void* User = nullptr;
  // Outlives the call that saw the end flag, so that later blocks report the end without calling
  // the procedure again.
  bool ProcEnded = false;

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    if (ProcEnded) {
      oEnd = true;
      return 0;
    }
    int64_t done = 0;
    const bool isFloat = Flags & SAMPLE_FLOAT;
    while (done < iFrames) {
      DWORD r;
      int64_t n;
      if (isFloat) {
        r = Proc(Handle, oBuffer + done * Chans, static_cast<DWORD>((iFrames - done) * BytesPerFrame()), User);
        n = (r & ~STREAMPROC_END) / BytesPerFrame();
      } else {
        std::array<int16_t, 4096> tmp;
        // The 4096 samples of tmp bound each request to whole frames. In stereo that is 2048
        // frames, so a block of 5000 is asked for as 2048, 2048 and 904.
        const int64_t want = std::min<int64_t>(iFrames - done, static_cast<int64_t>(tmp.size() / Chans));
        r = Proc(Handle, tmp.data(), static_cast<DWORD>(want * BytesPerFrame()), User);
        n = std::min<int64_t>(want, (r & ~STREAMPROC_END) / BytesPerFrame());
        // Scales 16-bit samples to floats from -1 up to just under 1: -32768 becomes -1.0 and
        // 16384 becomes 0.5.
        for (int64_t i = 0; i < n * Chans; ++i) oBuffer[done * Chans + i] = tmp[static_cast<size_t>(i)] * (1.0f / 32768.0f);
      }
      done += n;
      if (r & STREAMPROC_END) {
        ProcEnded = true;
        oEnd = true;
        break;
      }
      if (n == 0) break;  // nothing right now
    }
    return done;
  }
};

// The caller's buffer is the input: rendering leaves it in place for the DSPs.
class DummyStream final : public Channel {
public:
  // Reports the full block whatever its size and does not touch the end flag, so such a stream
  // does not end by itself.
  int64_t Produce(float*, int64_t iFrames, bool&) override { return iFrames; }
  bool UsesCallerData() const override { return true; }
};

class PushStream final : public Channel {
public:
  // Writers queue one at a time; the renderer takes without a lock.
  LibraryMutex WriterMutex{"push writer"};
  SampleQueue Queue;
  std::atomic<bool> InputEnded{false};

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    // Read before the queue: all the data was queued before the end was set.
    const bool ended = InputEnded.load(std::memory_order_acquire);
    // Counts whole frames only: with 5 stereo samples queued, 2 frames are taken and the odd
    // sample waits for its partner.
    const int64_t avail = static_cast<int64_t>(Queue.Size() / Chans);
    const int64_t n = std::min(avail, iFrames);
    Queue.Pop(oBuffer, static_cast<size_t>(n * Chans));
    // The end needs a short block. With 300 frames left and 512 asked for, it comes with those
    // 300; with exactly 512 left, it comes with the next call, which gets 0.
    if (n < iFrames && ended) oEnd = true;
    return n;
  }
  bool Stalled() const override {
    const bool ended = InputEnded.load(std::memory_order_acquire);
    return Queue.Size() == 0 && !ended;
  }
};

}  // namespace

}  // namespace detail

using namespace detail;

STREAMPROC STREAMPROC_DUMMY() { return DummyTag; }
STREAMPROC STREAMPROC_PUSH() { return PushTag; }

HSTREAM StreamCreate(DWORD iFreq, DWORD iChans, DWORD iFlags, STREAMPROC iProc, void* iUser) {
  if (!IsInitialized()) return Fail(ERROR_INIT, HSTREAM{0});
  if (iFreq < 1000 || iFreq > 384000) return Fail(ERROR_FREQ, HSTREAM{0});
  if (iChans == 0 || iChans > 32) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  if (!iProc) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  std::shared_ptr<Channel> ch;
  // The two marker procedures select a stream class of their own; any other procedure is kept and
  // called by ProcStream.
  if (iProc == DummyTag) {
    ch = std::make_shared<DummyStream>();
  } else if (iProc == PushTag) {
    ch = std::make_shared<PushStream>();
  } else {
    auto p = std::make_shared<ProcStream>();
    p->Proc = iProc;
    p->User = iUser;
    ch = p;
  }
  ch->Freq = iFreq;
  ch->Chans = iChans;
  ch->Flags = iFlags;
  ch->CType = CTYPE_STREAM;
  // Registered last, since from here on the handle can be looked up and the stream must be
  // complete.
  HSTREAM h = Register(ch);
  return Fail(ERROR_OK, h);
}

DWORD StreamPutData(HSTREAM iHandle, const void* iBuffer, DWORD iLength) {
  auto ch = Lookup(iHandle);
  if (!ch) return 0xFFFFFFFFu;
  auto* push = dynamic_cast<PushStream*>(ch.get());
  if (!push) return Fail(ERROR_NOTAVAIL, 0xFFFFFFFFu);
  const bool end = iLength & STREAMPROC_END;
  const DWORD bytes = iLength & ~STREAMPROC_END;
  if (bytes && !iBuffer) return Fail(ERROR_ILLPARAM, 0xFFFFFFFFu);
  std::lock_guard lock(push->WriterMutex);
  // Checked under the writer lock, which is also held when the end is set, so a relaxed read is
  // enough here. Nothing can be queued behind the end.
  if (push->InputEnded.load(std::memory_order_relaxed)) return Fail(ERROR_ENDED, 0xFFFFFFFFu);
  const DWORD samples = bytes / ch->BytesPerSample();
  if (ch->Flags & SAMPLE_FLOAT) {
    push->Queue.Push(static_cast<const float*>(iBuffer), samples);
  } else {
    auto* s = static_cast<const int16_t*>(iBuffer);
    push->Queue.PushWith(samples, [s](size_t i) { return s[i] * (1.0f / 32768.0f); });
  }
  // Set after the push, with release order, to pair with the acquire load in Produce: a renderer
  // that sees the end also sees this last data.
  if (end) push->InputEnded.store(true, std::memory_order_release);
  SetError(ERROR_OK);
  // The bytes still queued, in the caller's sample format, not the bytes just accepted; the
  // renderer may already have taken some.
  return static_cast<DWORD>(push->Queue.Size() * ch->BytesPerSample());
}

}  // namespace skarvel::audio
