#pragma once
// Samples from one producer thread (a network reader, a recording) to one
// consumer (the renderer) without a lock. The queue is a chain of chunks:
// the producer allocates and recycles them, the consumer only reads and
// moves on, so the rendering side neither allocates nor frees.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace skarvel::audio::detail {

class SampleQueue {
public:
  explicit SampleQueue(size_t iChunkSamples = 16384) : fChunkSamples(std::max<size_t>(iChunkSamples, 64)) {
    fTail = fOldest = NewChunk();
    fHead.store(fTail, std::memory_order_relaxed);
  }
  ~SampleQueue() {
    for (Chunk* c = fOldest; c;) delete std::exchange(c, c->Next.load(std::memory_order_relaxed));
    for (Chunk* c = fSpare; c;) delete std::exchange(c, c->Next.load(std::memory_order_relaxed));
  }
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // Producer: appends iSamples samples, each made by iMake(index).
  template <typename F>
  void PushWith(size_t iSamples, F&& iMake) {
    size_t done = 0;
    while (done < iSamples) {
      if (fTailUsed == fChunkSamples) {
        Chunk* next = TakeChunk();
        fTail->Next.store(next, std::memory_order_release);
        fTail = next;
        fTailUsed = 0;
      }
      const size_t n = std::min(iSamples - done, fChunkSamples - fTailUsed);
      float* out = fTail->Data.get() + fTailUsed;
      for (size_t i = 0; i < n; ++i) out[i] = iMake(done + i);
      fTailUsed += n;
      done += n;
      fPushed.fetch_add(n, std::memory_order_release);
    }
  }
  void Push(const float* iData, size_t iSamples) {
    PushWith(iSamples, [iData](size_t i) { return iData[i]; });
  }

  // Consumer: takes up to iSamples samples; returns how many.
  size_t Pop(float* oData, size_t iSamples) {
    const uint64_t popped = fPopped.load(std::memory_order_relaxed);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(iSamples, fPushed.load(std::memory_order_acquire) - popped));
    Chunk* head = fHead.load(std::memory_order_relaxed);
    for (size_t done = 0; done < n;) {
      if (fHeadUsed == fChunkSamples) {
        // Linked before any of its samples was counted as pushed.
        head = head->Next.load(std::memory_order_acquire);
        fHead.store(head, std::memory_order_release);  // the one before may be recycled now
        fHeadUsed = 0;
      }
      const size_t k = std::min(n - done, fChunkSamples - fHeadUsed);
      std::copy_n(head->Data.get() + fHeadUsed, k, oData + done);
      fHeadUsed += k;
      done += k;
    }
    fPopped.store(popped + n, std::memory_order_seq_cst);
    return n;
  }

  // Samples queued (any thread).
  uint64_t Size() const {
    const uint64_t popped = fPopped.load(std::memory_order_seq_cst);
    return fPushed.load(std::memory_order_acquire) - popped;
  }
  uint64_t Popped() const { return fPopped.load(std::memory_order_acquire); }

  // Drops what is queued; neither side may run meanwhile.
  void Clear() {
    fHead.store(fTail, std::memory_order_relaxed);
    fHeadUsed = fTailUsed;
    fPopped.store(fPushed.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  // Both counts start again from 0 (after Clear).
  void Restart() {
    Clear();
    fPushed.store(0, std::memory_order_relaxed);
    fPopped.store(0, std::memory_order_relaxed);
  }

private:
  struct Chunk {
    explicit Chunk(size_t iSamples) : Data(new float[iSamples]) {}
    std::atomic<Chunk*> Next{nullptr};
    std::unique_ptr<float[]> Data;
  };

  Chunk* NewChunk() const { return new Chunk(fChunkSamples); }

  // A chunk the consumer has left behind, or a new one.
  Chunk* TakeChunk() {
    Chunk* head = fHead.load(std::memory_order_acquire);
    while (fOldest != head) {
      Chunk* done = fOldest;
      fOldest = done->Next.load(std::memory_order_relaxed);
      done->Next.store(fSpare, std::memory_order_relaxed);
      fSpare = done;
    }
    if (!fSpare) return NewChunk();
    Chunk* c = std::exchange(fSpare, fSpare->Next.load(std::memory_order_relaxed));
    c->Next.store(nullptr, std::memory_order_relaxed);
    return c;
  }

  const size_t fChunkSamples;
  // Producer's.
  Chunk* fTail = nullptr;
  size_t fTailUsed = 0;
  Chunk* fOldest = nullptr;  // the first chunk not yet recycled
  Chunk* fSpare = nullptr;
  // Consumer's.
  std::atomic<Chunk*> fHead{nullptr};
  size_t fHeadUsed = 0;
  std::atomic<uint64_t> fPushed{0};
  std::atomic<uint64_t> fPopped{0};
};

}  // namespace skarvel::audio::detail
