#include "GUI/Playlist/AlbumArtWorker.h"

namespace skarvel {

namespace {
// Asleep at most this long when there is nothing to do.
constexpr int64_t ALBUM_ART_IDLE_WAIT_MS = 10000;
}  // namespace

TAlbumArtWorker::TAlbumArtWorker(IAlbumArtServicePtr iService, std::function<void()> iWorkDone, ISystemLogPtr iLog)
    : fService(std::move(iService)), fWorkDone(std::move(iWorkDone)), fLog(std::move(iLog)) {
  fThread = std::make_unique<TSimpleThread>(true, [this] { Execute(); }, "AlbumArt Work Thread");
  fSelf = fThread.get();
  fThread->Start();
}

// The thread reads its object through fSelf, which stays valid while the
// thread object's destructor ends and joins it (the owning pointer is empty by then).
TAlbumArtWorker::~TAlbumArtWorker() { fThread.reset(); }

bool TAlbumArtWorker::Ask(const std::string& iFilename, TAlbumArtInfo& oResult) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto found = fWork.find(iFilename);
  if (found == fWork.end()) {
    TAlbumArtInfo info;
    info.Filename = iFilename;
    fWork.emplace(iFilename, std::move(info));
    fWorkAdded = true;
    return false;
  }
  if (!found->second.WorkDone) return false;
  oResult = found->second;
  fConsumed.insert(iFilename);
  return true;
}

void TAlbumArtWorker::EndPass() {
  bool signal = false;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    for (const auto& name : fConsumed) fWork.erase(name);
    fConsumed.clear();
    signal = fWorkAdded;
    fWorkAdded = false;
  }
  if (signal) fThread->SignalEvent();
}

size_t TAlbumArtWorker::Pending() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fWork.size();
}

void TAlbumArtWorker::Execute() {
  while (!fSelf->Terminated()) {
    std::string name;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      for (const auto& [file, info] : fWork)
        if (!info.WorkDone) {
          name = file;
          break;
        }
    }
    if (name.empty()) {
      fSelf->WaitForEvent(ALBUM_ART_IDLE_WAIT_MS);
      continue;
    }
    std::string mime;
    std::vector<uint8_t> data;
    bool found = false;
    // A fault of one file leaves it without a picture; the worker goes on.
    try {
      found = fService && fService->ExtractArtwork(name, mime, data);
    } catch (const std::exception& e) {
      found = false;
      if (fLog) fLog->Log(lcWarning, "Error loading album art for " + name + ": " + e.what());
    }
    ++fExtractions;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      auto entry = fWork.find(name);
      if (entry == fWork.end()) continue;
      entry->second.WorkDone = true;
      entry->second.HasAlbumArt = found;
      entry->second.MimeType = std::move(mime);
      entry->second.Data = std::move(data);
    }
    if (fWorkDone) fWorkDone();
  }
}

}  // namespace skarvel
