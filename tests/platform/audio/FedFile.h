#pragma once
// A source for StreamCreateFileUser that the test feeds, as a file still being
// written: a read past what is there blocks until more arrives, the file is
// complete, or the source is closed. It notes who calls its procedures, so
// that tests can tell that none runs while rendering or after the stream was
// freed.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "AudioTestSupport.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {

class FedFile {
public:
  FedFile() = default;
  // A whole file, there from the start.
  explicit FedFile(std::string iData) : fData(std::move(iData)), fComplete(true) {}
  FedFile(const FedFile&) = delete;
  FedFile& operator=(const FedFile&) = delete;

  FileProcs Procs() const { return {Close, Length, Read, Seek}; }
  HSTREAM Open(DWORD iFlags = STREAM_DECODE | SAMPLE_FLOAT, DWORD iSystem = STREAMFILE_NOBUFFER) {
    const HSTREAM h = StreamCreateFileUser(iSystem, iFlags, Procs(), this);
    std::lock_guard lock(fMutex);
    fOpened = true;  // from here on, calling threads are noted
    return h;
  }

  void Append(const std::string& iMore, bool iLast) {
    std::lock_guard lock(fMutex);
    fData += iMore;
    fComplete = iLast;
    fWaiting = false;  // the next piece waits for the next blocked read
    fCond.notify_all();
  }
  // The length procedure states the whole size from now on, as a download
  // that knows it does, instead of what is there so far.
  void StateSize(size_t iSize) {
    std::lock_guard lock(fMutex);
    fStatedSize = iSize;
  }
  // Reads return iResult at once from now on (0: closed, (DWORD)-1: broken).
  void Cut(DWORD iResult = 0) {
    std::lock_guard lock(fMutex);
    fCut = true;
    fCutResult = iResult;
    fCond.notify_all();
  }
  // While held, reads wait as on a disk that does not answer, even for data
  // that is there.
  void Hold(bool iHeld) {
    std::lock_guard lock(fMutex);
    fHeld = iHeld;
    fCond.notify_all();
  }
  // Waits until a read waits for data (true), or the source is cut or complete.
  bool WaitForBlockedRead() {
    std::unique_lock lock(fMutex);
    fCond.wait(lock, [&] { return fWaiting || fCut || fComplete; });
    return fWaiting;
  }
  size_t Size() {
    std::lock_guard lock(fMutex);
    return fData.size();
  }
  // The test says when StreamFree has returned: calls after it are faults.
  void Freed() { fFreed.store(true); }

  int BlockedReads() {
    std::lock_guard lock(fMutex);
    return fBlockedReads;
  }
  // Threads that called read, seek or length after the stream was created.
  std::set<std::thread::id> Threads() {
    std::lock_guard lock(fMutex);
    return fThreads;
  }
  // Bytes handed out by read, all reads together.
  size_t BytesRead() {
    std::lock_guard lock(fMutex);
    return fBytesRead;
  }
  int CallsWhileRendering() const { return fCallsWhileRendering.load(); }
  int CallsAfterFree() const { return fCallsAfterFree.load(); }
  int Closes() const { return fCloses.load(); }

private:
  // Under fMutex.
  void Note() {
    if (detail::InRender()) ++fCallsWhileRendering;
    if (fFreed.load()) ++fCallsAfterFree;
    if (fOpened) fThreads.insert(std::this_thread::get_id());
  }

  static void Close(void* iUser) {
    auto* f = static_cast<FedFile*>(iUser);
    if (detail::InRender()) ++f->fCallsWhileRendering;
    if (f->fFreed.load()) ++f->fCallsAfterFree;
    ++f->fCloses;
  }
  static QWORD Length(void* iUser) {
    auto* f = static_cast<FedFile*>(iUser);
    std::lock_guard lock(f->fMutex);
    f->Note();
    return f->fStatedSize ? f->fStatedSize : f->fData.size();
  }
  static DWORD Read(void* iBuffer, DWORD iLength, void* iUser) {
    auto* f = static_cast<FedFile*>(iUser);
    std::unique_lock lock(f->fMutex);
    f->Note();
    if (f->fPos >= f->fData.size() && !f->fComplete && !f->fCut) {
      ++f->fBlockedReads;
      // Asks piece after piece until one reaches where it reads (a read past
      // the end of what is there, as a download's tags at its end).
      while (f->fPos >= f->fData.size() && !f->fComplete && !f->fCut) {
        f->fWaiting = true;
        f->fCond.notify_all();
        f->fCond.wait(lock, [&] { return !f->fWaiting || f->fCut; });
      }
      f->fWaiting = false;
    }
    f->fCond.wait(lock, [&] { return !f->fHeld || f->fCut; });
    if (f->fCut) return f->fCutResult;
    const size_t n = std::min<size_t>(iLength, f->fData.size() - std::min(f->fPos, f->fData.size()));
    std::memcpy(iBuffer, f->fData.data() + f->fPos, n);
    f->fPos += n;
    f->fBytesRead += n;
    return static_cast<DWORD>(n);
  }
  static bool Seek(QWORD iOffset, void* iUser) {
    auto* f = static_cast<FedFile*>(iUser);
    std::lock_guard lock(f->fMutex);
    f->Note();
    if (f->fCut) return false;
    f->fPos = iOffset;
    return true;
  }

  std::mutex fMutex;
  std::condition_variable fCond;
  std::string fData;
  bool fComplete = false;
  bool fCut = false;
  bool fHeld = false;
  DWORD fCutResult = 0;
  size_t fPos = 0;
  size_t fStatedSize = 0;
  bool fWaiting = false;
  int fBlockedReads = 0;
  size_t fBytesRead = 0;
  bool fOpened = false;
  std::set<std::thread::id> fThreads;
  std::atomic<bool> fFreed{false};
  std::atomic<int> fCallsWhileRendering{0};
  std::atomic<int> fCallsAfterFree{0};
  std::atomic<int> fCloses{0};
};

// Feeds a FedFile piece by piece from a thread of its own, each piece when a
// read waits for it, until the file is complete or the feeder is destroyed.
class Feeder {
public:
  Feeder(FedFile& iFile, std::string iRest, size_t iPiece) : fFile(iFile) {
    fThread = std::thread([this, rest = std::move(iRest), iPiece] {
      for (size_t pos = 0; pos < rest.size(); pos += iPiece) {
        if (!fFile.WaitForBlockedRead()) return;  // cut
        fFile.Append(rest.substr(pos, iPiece), pos + iPiece >= rest.size());
      }
    });
  }
  ~Feeder() {
    fFile.Cut();
    fThread.join();
  }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

private:
  FedFile& fFile;
  std::thread fThread;
};

}  // namespace skarvel::audio::test
