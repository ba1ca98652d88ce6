// The end time of a list counts every item's duration. A list can come with
// file items that have none (their lines named titles but no lengths, or the
// list was read without measuring its files); the player or the prebuffer
// would give each its duration only when it opens it. This thread reads
// them soon after the list loads instead: the files of all such items, each
// once, a few at a time, outside every lock.
#include "modules/Playout/PlaybackDurations.h"

#include <exception>
#include <vector>

#include "Classes/core/ParallelWork.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {

// A file item that waits for its duration: a local file, not told to keep its duration as it is.
bool WantsDuration(const IFilePlaylistItemPtr& iFile) {
  if (!iFile || iFile->GetDuration() > 0) return false;
  const TPlaylistItemOptions options = iFile->GetOptions();
  if (options.Contains(pioDontUpdateDuration) || options.Contains(pioExpandVariables)) return false;
  const std::string name = iFile->GetFilename();
  return !name.empty() && GetFileLocationKind(name) == flkFile;
}

}  // namespace

void TPlaybackDurations::ItemChanged(const std::shared_ptr<IInterface>& iItem) {
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(iItem);
  bool wanted = !item;  // not found: looked at as a whole
  if (item)
    item->Traverse([&](const IPlaylistItemPtr& iInner) { wanted = wanted || WantsDuration(iInner->AsFile()); }, true);
  if (wanted) MarkDirty();
}

void TPlaybackDurations::ReadMissing(TSimpleThread& iThread) {
  std::vector<IFilePlaylistItemPtr> waiting;
  std::vector<std::string> names;  // not read before, each once
  fControl.Traverse([&](const IPlaylistItemPtr& iItem) {
    IFilePlaylistItemPtr file = iItem->AsFile();
    if (!WantsDuration(file)) return;
    waiting.push_back(file);
    const std::string name = file->GetFilename();
    if (fRead.emplace(name, 0.0).second) names.push_back(name);
  });
  if (waiting.empty()) return;
  if (!names.empty()) {
    auto files = fControl.Instance().GetService<IPlaylistItemFileFactory>();
    if (!files) return;
    std::vector<TTimeValue> durations(names.size(), 0.0);
    // A few files at a time: opening one waits mostly for the disk.
    RunInParallel(
        names.size(),
        [&](size_t i) {
          if (iThread.Terminated() || fControl.IsDeleting()) return;
          try {
            // Whoever made the item from its file told what is wrong with it.
            TQuietFileProblemsScope quiet;
            IPlaylistItemPtr read = files->CreatePlaylistItemFromFile(names[i], {fitDuration});
            if (read) durations[i] = read->GetDuration();
          } catch (const std::exception&) {
            // Playing the item tells what is wrong with its file.
          }
        },
        2, 1);
    if (iThread.Terminated() || fControl.IsDeleting()) return;
    for (size_t i = 0; i < names.size(); ++i) fRead[names[i]] = durations[i];
  }
  for (const IFilePlaylistItemPtr& file : waiting) {
    const auto read = fRead.find(file->GetFilename());
    if (read == fRead.end() || read->second <= 0) continue;
    TUpdateScope update(*file);
    // Measured meanwhile (opened by a player) or told to keep it: left as it is.
    if (WantsDuration(file)) file->SetDuration(read->second);
    update.End();
  }
}

void TPlaybackDurations::ThreadExecute() {
  TSimpleThread& thread = *TSimpleThread::Current();
  while (!thread.Terminated() && !fControl.IsDeleting()) {
    try {
      if (!fThread.TakeDirty()) {
        thread.WaitForEvent(INFINITE_WAIT);
        continue;
      }
      ReadMissing(thread);
    } catch (const std::exception& e) {
      fControl.Log(lcError, std::string("Error reading the durations of the playlist's files: ") + e.what());
      thread.WaitForEvent(1000);
    } catch (...) {
      fControl.Log(lcError, "Error reading the durations of the playlist's files");
      thread.WaitForEvent(1000);
    }
  }
}

}  // namespace skarvel
