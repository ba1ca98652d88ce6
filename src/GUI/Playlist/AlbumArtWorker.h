#pragma once
// The playlist view's album-art worker: the view asks for the pictures of
// its rows' files on the GUI thread; the thread "AlbumArt Work Thread" asks
// the album-art service for one file at a time, outside any lock, and tells
// the view through its message queue; the view takes the results in its next
// pass. One extraction per file name however many rows show that file; the
// GUI thread never waits for an extraction.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

struct TAlbumArtInfo {
  bool WorkDone = false;
  std::string Filename;
  bool HasAlbumArt = false;
  std::string MimeType;
  std::vector<uint8_t> Data;
};

class TAlbumArtWorker {
public:
  // iWorkDone runs on the worker thread after each finished file (it posts to
  // the view's queue); a fault of the service is written to iLog (may be none).
  TAlbumArtWorker(IAlbumArtServicePtr iService, std::function<void()> iWorkDone, ISystemLogPtr iLog = nullptr);
  ~TAlbumArtWorker();

  // One pass of the GUI thread over its rows: Ask for each row's file, then
  // EndPass. Ask answers true with the result once the worker has it (every
  // row that asks in the same pass gets it); false while it is queued or
  // being worked on.
  bool Ask(const std::string& iFilename, TAlbumArtInfo& oResult);
  void EndPass();
  // Extractions done so far.
  int Extractions() const { return fExtractions.load(); }
  // File names waiting or done but not yet taken.
  size_t Pending();

private:
  void Execute();

  IAlbumArtServicePtr fService;
  std::function<void()> fWorkDone;
  ISystemLogPtr fLog;
  std::mutex fMutex;
  std::map<std::string, TAlbumArtInfo> fWork;
  std::set<std::string> fConsumed;
  bool fWorkAdded = false;
  std::atomic<int> fExtractions{0};
  std::unique_ptr<TSimpleThread> fThread;
  TSimpleThread* fSelf = nullptr;
};

}  // namespace skarvel
