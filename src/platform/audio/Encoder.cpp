// Encoders on channels: the channel's DSP chain hands each rendered block to
// the encoder's ring; the encoder's thread moves it on to the program or the
// WAV writer and takes the program's output.
#include "platform/audio/Encoder.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Classes/core/Clock.h"
#include "platform/audio/Channel.h"
#include "platform/audio/EncoderProcess.h"
#include "platform/audio/WavWriter.h"

namespace skarvel::audio {
namespace detail {
namespace {

constexpr size_t kEncoderRingBytes = 1 << 20;
// A renderer wakes the encoder's thread once the ring holds this much audio,
// not for every block: the thread then takes several blocks per wake. Each
// wake costs a thread switch, and for a stream a send to the server, whose
// cost hardly depends on its size: a streaming encoder spent a tenth of its
// time on them at 75 ms. An output that renders 100 ms a step wakes it
// every fourth step.
constexpr size_t kEncoderBatchMs = 400;
constexpr size_t kEncoderStderrKeep = 1500;

// One producer (whoever renders the channel, one at a time under its claim)
// and one consumer (the encoder's thread); neither locks.
class EncoderRing {
public:
  EncoderRing() : fData(kEncoderRingBytes) {}
  size_t Push(const uint8_t* iData, size_t iLength) {
    const size_t head = fHead.load(std::memory_order_relaxed);
    const size_t tail = fTail.load(std::memory_order_acquire);
    const size_t n = std::min(iLength, fData.size() - (head - tail));
    const size_t pos = head % fData.size();
    const size_t first = std::min(n, fData.size() - pos);
    std::memcpy(fData.data() + pos, iData, first);
    std::memcpy(fData.data(), iData + first, n - first);
    fHead.store(head + n, std::memory_order_release);
    return n;
  }
  // The readable bytes that lie in one piece.
  size_t Peek(const uint8_t*& oData) const {
    const size_t head = fHead.load(std::memory_order_acquire);
    const size_t tail = fTail.load(std::memory_order_relaxed);
    const size_t pos = tail % fData.size();
    oData = fData.data() + pos;
    return std::min(head - tail, fData.size() - pos);
  }
  void Consume(size_t iLength) { fTail.store(fTail.load(std::memory_order_relaxed) + iLength, std::memory_order_release); }
  void Clear() { fTail.store(fHead.load(std::memory_order_acquire), std::memory_order_release); }
  size_t Used() const { return fHead.load(std::memory_order_acquire) - fTail.load(std::memory_order_acquire); }

private:
  std::vector<uint8_t> fData;
  std::atomic<size_t> fHead{0};
  std::atomic<size_t> fTail{0};
};

thread_local std::string gEncoderLastFailure;
thread_local bool gEncoderInFreeSync = false;

class Encoder {
public:
  HENCODE Handle = 0;
  DWORD Channel = 0;
  DWORD Freq = 0;
  DWORD Chans = 0;
  bool Int16 = true;
  ENCODEPROC Proc = nullptr;
  void* User = nullptr;
  QWORD Limit = 0;
  std::string Program;  // for messages
  HDSP Dsp = 0;
  HSYNC FreeSync = 0;

  EncoderRing Ring;
  std::atomic<bool> Paused{false};
  std::atomic<bool> InputEnded{false};
  std::atomic<bool> Failed{false};
  std::atomic<bool> KillRequested{false};
  std::atomic<bool> Stopping{false};
  std::atomic<QWORD> Fed{0};  // written by the producer only
  size_t BatchBytes = 1;      // see kEncoderBatchMs
  std::atomic<bool> WakeSent{false};  // a renderer woke the thread since it last looked
  bool KeepPartial = false;
  std::mutex NotifyMutex;  // the notification's procedure and whether it was told
  ENCODENOTIFYPROC NotifyProc = nullptr;
  void* NotifyUser = nullptr;
  bool Ended = false;      // the thread ran out; under NotifyMutex
  std::atomic<uint64_t> Dropped{0};

  bool HasChild = false;
  ChildProcess Child;
  std::unique_ptr<WavWriter> Wav;
  TempBeside OutputTemp;
  bool HasOutputTemp = false;

  int WakeFd = -1;
  TEvent Space;                // the thread took data, or the encoder failed
  TEvent Done{true, false};    // the thread has ended
  std::thread Thread;

  ~Encoder() {
    if (Thread.joinable()) {
      InputEnded = true;
      KillRequested = true;
      Wake();
      Thread.join();
    }
    if (WakeFd >= 0) close(WakeFd);
  }

  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const auto r = write(WakeFd, &one, sizeof one);
  }

  // The first reason counts, except that how the program ended says more
  // than what we saw of it (iReplace).
  void SetFailure(const std::string& iText, bool iReplace = false) {
    {
      std::lock_guard lock(fFailureMutex);
      if (fFailure.empty() || iReplace) fFailure = iText;
    }
    Failed = true;
    Space.SetEvent();
    Wake();
  }
  std::string Failure() {
    std::lock_guard lock(fFailureMutex);
    return fFailure;
  }

  // The producer: a block of float samples as the channel rendered it (or
  // as EncodeWrite hands it, iEvenPaused, with the channel's claim held).
  void Feed(const float* iSamples, DWORD iBytes, bool iEvenPaused = false) {
    if (Failed.load(std::memory_order_relaxed) || InputEnded.load(std::memory_order_relaxed) ||
        (!iEvenPaused && Paused.load(std::memory_order_relaxed)))
      return;
    std::array<uint8_t, 16384> converted;
    const size_t sampleBytes = Int16 ? 2 : 4;
    const size_t chunkSamples = converted.size() / sampleBytes;
    size_t samples = iBytes / 4;
    while (samples > 0) {
      const size_t n = std::min(samples, chunkSamples);
      ConvertOut(iSamples, converted.data(), static_cast<int64_t>(n), !Int16);
      iSamples += n;
      samples -= n;
      size_t length = n * sampleBytes;
      bool reachedLimit = false;
      const QWORD fed = Fed.load(std::memory_order_relaxed);
      if (Limit > 0 && fed + length >= Limit) {
        length = static_cast<size_t>(Limit - fed);
        reachedLimit = true;
      }
      if (!Put(converted.data(), length)) return;
      Fed.store(fed + length, std::memory_order_relaxed);
      if (reachedLimit) {
        InputEnded = true;
        Wake();
        return;
      }
    }
  }

  void Run() noexcept {
    try {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      // A program that goes away shows as EPIPE on this thread, never as a signal.
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      pthread_setname_np(pthread_self(), "AudioEncoder");
      Loop();
    } catch (const std::exception& e) {
      SetFailure(std::string("encoder thread failed: ") + e.what());
    } catch (...) {
      SetFailure("encoder thread failed");
    }
    try {
      Finish();
    } catch (...) {
      SetFailure("encoder could not finish its output");
    }
    Space.SetEvent();
    Done.SetEvent();
    ENCODENOTIFYPROC proc = nullptr;
    void* user = nullptr;
    {
      std::lock_guard lock(NotifyMutex);
      Ended = true;
      if (!Stopping) {
        proc = NotifyProc;
        user = NotifyUser;
      }
    }
    if (proc) proc(Handle, user);
  }

private:
  // False when the rest of the block is to be dropped.
  bool Put(const uint8_t* iData, size_t iLength) {
    size_t done = 0;
    const bool rendering = InRender();
    while (done < iLength) {
      const size_t n = Ring.Push(iData + done, iLength - done);
      done += n;
      // The thread takes all there is on each wake: a renderer need only
      // wake it once the ring holds a batch, and once until the thread looks
      // again (each wake is a system call), anyone else at once.
      // Sequentially consistent on both sides: the thread clears the flag and
      // then reads the ring, a renderer fills the ring and then reads the
      // flag, and at least one of them must see the other's write.
      bool wake = n > 0 && !rendering;
      if (n > 0 && rendering && Ring.Used() >= BatchBytes) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        wake = !WakeSent.exchange(true, std::memory_order_seq_cst);
      }
      if (wake) Wake();
      if (done == iLength) break;
      if (rendering) {
        Dropped += iLength - done;
        return true;
      }
      if (Failed) return false;
      if (!Space.WaitFor(ENCODE_STALL_MS) && Ring.Used() == kEncoderRingBytes) {
        SetFailure(Program + ": took no data for " + std::to_string(ENCODE_STALL_MS / 1000) + " s");
        KillRequested = true;
        Wake();
        return false;
      }
    }
    return true;
  }

  void Loop() {
    bool stdinOpen = HasChild;
    std::array<uint8_t, 65536> buffer;
    std::string err;
    for (;;) {
      // What a renderer pushes from here on needs a wake of its own.
      WakeSent.store(false, std::memory_order_seq_cst);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      if (Wav) {
        const uint8_t* data;
        size_t n;
        while (!Failed && (n = Ring.Peek(data)) > 0) {
          if (!Wav->Write(data, n, err)) SetFailure(err);
          Ring.Consume(n);
          Space.SetEvent();
        }
        if (Failed || (InputEnded && Ring.Used() == 0)) return;
      }
      if (stdinOpen && Ring.Used() == 0 && (InputEnded || Failed)) {
        Child.CloseStdin();
        stdinOpen = false;
      }
      if (HasChild && !stdinOpen && Child.Stdout() < 0 && Child.Stderr() < 0) return;

      std::array<pollfd, 4> fds{};
      nfds_t count = 0;
      fds[count++] = {WakeFd, POLLIN, 0};
      const nfds_t inAt = stdinOpen ? count : 99;
      if (stdinOpen) fds[count++] = {Child.Stdin(), static_cast<short>(Ring.Used() > 0 ? POLLOUT : 0), 0};
      const nfds_t outAt = Child.Stdout() >= 0 ? count : 99;
      if (Child.Stdout() >= 0) fds[count++] = {Child.Stdout(), POLLIN, 0};
      const nfds_t errAt = Child.Stderr() >= 0 ? count : 99;
      if (Child.Stderr() >= 0) fds[count++] = {Child.Stderr(), POLLIN, 0};
      if (poll(fds.data(), count, -1) < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      }
      if (fds[0].revents & POLLIN) {
        uint64_t value;
        [[maybe_unused]] const auto r = read(WakeFd, &value, sizeof value);
      }
      if (KillRequested) Child.Kill();
      if (inAt != 99 && fds[inAt].revents) {
        const uint8_t* data;
        const size_t n = Ring.Peek(data);
        ssize_t written = 0;
        if ((fds[inAt].revents & (POLLERR | POLLHUP)) == 0 && n > 0) written = write(Child.Stdin(), data, n);
        if (written > 0) {
          Ring.Consume(static_cast<size_t>(written));
          Space.SetEvent();
        } else if ((fds[inAt].revents & (POLLERR | POLLHUP)) || (written < 0 && errno != EAGAIN && errno != EINTR)) {
          // The program closed its input: whatever it says when it ends tells why.
          if (!(InputEnded && Ring.Used() == 0)) SetFailure(Program + ": stopped taking data");
          Ring.Clear();
          Child.CloseStdin();
          stdinOpen = false;
          Space.SetEvent();
        }
      }
      if (outAt != 99 && fds[outAt].revents) {
        const ssize_t r = read(Child.Stdout(), buffer.data(), buffer.size());
        if (r > 0) {
          try {
            Proc(Handle, Channel, buffer.data(), static_cast<DWORD>(r), User);
          } catch (const std::exception& e) {
            SetFailure(std::string("encoder output procedure failed: ") + e.what());
          } catch (...) {
            SetFailure("encoder output procedure failed");
          }
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          Child.CloseStdout();
        }
      }
      if (errAt != 99 && fds[errAt].revents) {
        const ssize_t r = read(Child.Stderr(), buffer.data(), buffer.size());
        if (r > 0) {
          fStderr.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(r));
          if (fStderr.size() > 4 * kEncoderStderrKeep) fStderr.erase(0, fStderr.size() - kEncoderStderrKeep);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          Child.CloseStderr();
        }
      }
    }
  }

  std::string StderrTail() const {
    std::string tail = fStderr.size() > kEncoderStderrKeep ? fStderr.substr(fStderr.size() - kEncoderStderrKeep) : fStderr;
    // Progress lines end in CR; keep what a person would read.
    std::replace(tail.begin(), tail.end(), '\r', '\n');
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
    const size_t lastLines = tail.find_last_of('\n', tail.size() > 300 ? tail.size() - 300 : 0);
    if (tail.size() > 300 && lastLines != std::string::npos) tail.erase(0, lastLines + 1);
    return tail;
  }

  void Finish() {
    std::string err;
    if (HasChild) {
      const std::string how = Child.Wait();
      if (!how.empty()) {
        const std::string tail = StderrTail();
        SetFailure(Program + ": " + how + (tail.empty() ? std::string() : ": " + tail), !KillRequested);
      }
    }
    // A failed recording keeps what it has when asked to: the header is
    // finished over the data written so far, the program's output kept.
    if (Wav) {
      if (!Failed) {
        if (!Wav->Finish(err)) SetFailure(err);
      } else if (KeepPartial) {
        Wav->FinishPartial(err);
      }
      Wav->Abandon();
    }
    if (HasOutputTemp) {
      if (!Failed || KeepPartial) {
        const bool failed = Failed;
        if (!OutputTemp.Commit(err) && !failed) SetFailure(err);
      }
      OutputTemp.Discard();
    }
  }

  std::mutex fFailureMutex;
  std::string fFailure;
  std::string fStderr;  // the thread's
};

std::mutex gEncodersMutex;
std::map<HENCODE, std::shared_ptr<Encoder>> gEncoders;

std::shared_ptr<Encoder> FindEncoder(HENCODE iHandle) {
  std::lock_guard lock(gEncodersMutex);
  auto it = gEncoders.find(iHandle);
  if (it == gEncoders.end()) return Fail(ERROR_HANDLE, std::shared_ptr<Encoder>());
  return it->second;
}

void EncoderDsp(HDSP, DWORD, void* iBuffer, DWORD iLength, void* iUser) {
  static_cast<Encoder*>(iUser)->Feed(static_cast<const float*>(iBuffer), iLength);
}

void EncoderFreeSync(HSYNC, DWORD, DWORD, void* iUser) {
  gEncoderInFreeSync = true;
  EncodeStop(static_cast<HENCODE>(reinterpret_cast<uintptr_t>(iUser)));
  gEncoderInFreeSync = false;
}

}  // namespace
}  // namespace detail

using namespace detail;

HENCODE EncodeStart(DWORD iChannel, const EncodeCommand& iCommand, DWORD iFlags, ENCODEPROC iProc, void* iUser,
                    QWORD iLimit) {
  gEncoderLastFailure.clear();
  auto ch = Lookup(iChannel);
  if (!ch) return 0;
  const bool pcm = (iFlags & ENCODE_PCM) != 0;
  if (!pcm && iCommand.Args.empty()) return Fail(ERROR_ILLPARAM, HENCODE{0});
  if (pcm && iCommand.Args.empty() && !iProc) return Fail(ERROR_ILLPARAM, HENCODE{0});
  auto e = std::make_shared<Encoder>();
  e->Channel = iChannel;
  e->Freq = ch->Freq;
  e->Chans = ch->Chans;
  e->Int16 = (iFlags & ENCODE_FP_16BIT) != 0;
  const size_t bytesPerSecond = static_cast<size_t>(ch->Freq) * ch->Chans * (e->Int16 ? 2 : 4);
  e->BatchBytes = std::clamp<size_t>(bytesPerSecond * kEncoderBatchMs / 1000, 1, kEncoderRingBytes / 4);
  e->Proc = iProc;
  e->User = iUser;
  e->Limit = iLimit;
  e->Paused = (iFlags & ENCODE_PAUSE) != 0;
  e->KeepPartial = (iFlags & ENCODE_KEEP_PARTIAL) != 0;
  e->Handle = NewHandle();
  e->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (e->WakeFd < 0) {
    gEncoderLastFailure = std::string("eventfd: ") + std::strerror(errno);
    return Fail(ERROR_MEM, HENCODE{0});
  }
  std::string err;
  if (pcm) {
    const std::string file = iCommand.Args.empty() ? std::string() : iCommand.Args[0];
    e->Program = file.empty() ? "WAV writer" : file;
    WavWriter::Output output;
    if (iProc) {
      Encoder* raw = e.get();
      output = [raw](const void* iData, size_t iLength) {
        raw->Proc(raw->Handle, raw->Channel, iData, static_cast<DWORD>(iLength), raw->User);
      };
    }
    e->Wav = std::make_unique<WavWriter>(file, ch->Freq, ch->Chans, !e->Int16, (iFlags & ENCODE_RF64) != 0, output);
    if (!e->Wav->Open(err)) {
      gEncoderLastFailure = err;
      return Fail(ERROR_FILEOPEN, HENCODE{0});
    }
  } else {
    std::vector<std::string> args = iCommand.Args;
    e->Program = args[0];
    if (iCommand.OutputArg >= 0 && static_cast<size_t>(iCommand.OutputArg) < args.size()) {
      if (!e->OutputTemp.Make(args[static_cast<size_t>(iCommand.OutputArg)], err)) {
        gEncoderLastFailure = err;
        return Fail(ERROR_FILEOPEN, HENCODE{0});
      }
      e->HasOutputTemp = true;
      args[static_cast<size_t>(iCommand.OutputArg)] = e->OutputTemp.Path();
    }
    int code = 0;
    if (!e->Child.Start(args, iProc != nullptr, err, code)) {
      gEncoderLastFailure = err;
      return Fail(ERROR_FILEOPEN, HENCODE{0});
    }
    e->HasChild = true;
  }
  {
    std::lock_guard lock(gEncodersMutex);
    gEncoders[e->Handle] = e;
  }
  Encoder* raw = e.get();
  e->Thread = std::thread([raw] { raw->Run(); });
  e->Dsp = ChannelSetDSP(iChannel, EncoderDsp, raw, std::numeric_limits<int>::min());
  if (e->Dsp && (iFlags & ENCODE_AUTOFREE))
    e->FreeSync = ChannelSetSync(iChannel, SYNC_FREE, 0, EncoderFreeSync,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(e->Handle)));
  if (!e->Dsp || ((iFlags & ENCODE_AUTOFREE) && !e->FreeSync)) {
    const int code = ErrorGetCode();
    {
      std::lock_guard lock(gEncodersMutex);
      gEncoders.erase(e->Handle);
    }
    if (e->Dsp) ChannelRemoveDSP(iChannel, e->Dsp);
    e->SetFailure("cannot attach the encoder to its channel");
    e->KillRequested = true;
    e.reset();  // joins the thread; the program is killed and the output dropped
    return Fail(code, HENCODE{0});
  }
  return Fail(ERROR_OK, e->Handle);
}

bool EncodeStop(HENCODE iHandle) {
  gEncoderLastFailure.clear();
  auto e = FindEncoder(iHandle);
  if (!e) return false;
  if (e->Stopping.exchange(true)) return Fail(ERROR_ALREADY, false);
  // After this no block reaches the encoder any more.
  ChannelRemoveDSP(e->Channel, e->Dsp);
  if (e->FreeSync && !gEncoderInFreeSync) ChannelRemoveSync(e->Channel, e->FreeSync);
  e->InputEnded = true;
  e->Wake();
  if (!e->Done.WaitFor(ENCODE_STALL_MS)) {
    e->SetFailure(e->Program + ": did not finish within " + std::to_string(ENCODE_STALL_MS / 1000) + " s");
    e->KillRequested = true;
    e->Wake();
    e->Done.WaitFor(INFINITE_WAIT);
  }
  e->Thread.join();
  {
    std::lock_guard lock(gEncodersMutex);
    gEncoders.erase(iHandle);
  }
  if (e->Failed) {
    gEncoderLastFailure = e->Failure();
    return Fail(ERROR_CREATE, false);
  }
  return Fail(ERROR_OK, true);
}

DWORD EncodeIsActive(HENCODE iHandle) {
  auto e = FindEncoder(iHandle);
  if (!e) return static_cast<DWORD>(-1);
  SetError(ERROR_OK);
  if (e->Failed || e->InputEnded) return ACTIVE_STOPPED;
  return e->Paused ? ACTIVE_PAUSED : ACTIVE_PLAYING;
}

bool EncodeSetPaused(HENCODE iHandle, bool iPaused) {
  auto e = FindEncoder(iHandle);
  if (!e) return false;
  e->Paused = iPaused;
  return Fail(ERROR_OK, true);
}

std::string EncodeGetFailure(HENCODE iHandle) {
  auto e = FindEncoder(iHandle);
  return e ? e->Failure() : std::string();
}

std::string EncodeLastFailure() { return gEncoderLastFailure; }

QWORD EncodeGetCount(HENCODE iHandle) {
  auto e = FindEncoder(iHandle);
  if (!e) return static_cast<QWORD>(-1);
  SetError(ERROR_OK);
  return e->Fed.load();
}

bool EncodeWrite(HENCODE iHandle, const void* iBuffer, DWORD iLength) {
  auto e = FindEncoder(iHandle);
  if (!e) return false;
  auto ch = Lookup(e->Channel);
  if (!ch) return false;
  // The renderer feeds under the channel's claim; holding it keeps the
  // encoder's ring to one producer.
  ClaimScope claim(*ch, true);
  if (!claim) return Fail(ERROR_HANDLE, false);
  if (e->Failed || e->InputEnded) return Fail(ERROR_ENDED, false);
  e->Feed(static_cast<const float*>(iBuffer), iLength, true);
  return Fail(ERROR_OK, true);
}

bool EncodeSetNotify(HENCODE iHandle, ENCODENOTIFYPROC iProc, void* iUser) {
  auto e = FindEncoder(iHandle);
  if (!e) return false;
  bool ended;
  {
    std::lock_guard lock(e->NotifyMutex);
    e->NotifyProc = iProc;
    e->NotifyUser = iUser;
    ended = e->Ended && !e->Stopping;
  }
  if (ended && iProc) iProc(iHandle, iUser);
  return Fail(ERROR_OK, true);
}

}  // namespace skarvel::audio
