/*
 * Gives database items whose files went missing the new files that replaced them. RepairStorage
 * looks up the storage's folder, has the database scan it into a list of new files and a list of
 * missing items, and lets MatchSyncItems pair the two by name. JoinStorageItem then writes the
 * pairs to the database one at a time, and whatever found no partner is returned for the caller to
 * deal with.
 */
#include "DB/StorageSync.h"

#include "Classes/core/Exceptions.h"
#include "DB/DBAccess.h"
#include "DB/FuzzyFilenames.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

void JoinStorageItem(TDBAccess& ioAccess, const std::string& iStorageDir, const TDBSyncItem& iNewFile,
                     const TDBSyncItem& iMissingItem) {
  IPlaylistItemPtr item = ioAccess.CreatePlaylistItem(iMissingItem.ID, false);
  IFilePlaylistItemPtr file = item ? item->AsFile() : nullptr;
  if (!file) throw EMessage("The item " + iMissingItem.ID + " (" + iMissingItem.Filename + ") is no file item.");
  // The scanned name is simply appended to the folder, so iStorageDir needs its closing delimiter:
  // "Music/" and "a.mp3" give "Music/a.mp3", while "Music" would give "Musica.mp3".
  file->SetFilename(iStorageDir + iNewFile.Filename);
  ioAccess.UpdatePlaylistItem(item);
}

std::vector<std::pair<size_t, size_t>> MatchSyncItems(const TDBSyncItemArray& iNewFiles,
                                                      const TDBSyncItemArray& iMissingItems, size_t iMaxDistance,
                                                      const IProgressIndicatorPtr& iPI) {
  std::vector<std::string> left, right;
  left.reserve(iNewFiles.size());
  right.reserve(iMissingItems.size());
  // Names are copied in list order, so the Left and Right positions in the matcher's answer are
  // valid indexes into iNewFiles and iMissingItems.
  for (const TDBSyncItem& item : iNewFiles) left.push_back(item.Filename);
  for (const TDBSyncItem& item : iMissingItems) right.push_back(item.Filename);
  const TFilenameMatching matching = TFuzzyFilenameMatcher(left, right).Match(iMaxDistance, iPI);
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(matching.Pairs.size());
  for (const TFilenameMatch& pair : matching.Pairs) pairs.emplace_back(pair.Left, pair.Right);
  return pairs;
}

TStorageRepair RepairStorage(TDBAccess& ioAccess, const std::string& iStorage, size_t iMaxDistance,
                             const IProgressIndicatorPtr& iPI) {
  const std::string dir = ioAccess.GetStorageLocation(iStorage);
  if (dir.empty()) throw EMessage("The storage " + iStorage + " has no location.");
  TDBSyncItemArray newFiles, missing;
  ioAccess.ScanStorage(iStorage, newFiles, missing);
  const auto pairs = MatchSyncItems(newFiles, missing, iMaxDistance);
  TStorageRepair repair;
  // Marks, by index, what a join has used up; after the loop the entries still 0 are the
  // leftovers, returned in scan order.
  std::vector<char> newTaken(newFiles.size(), 0), missingTaken(missing.size(), 0);
  ISimpleProgressIndicatorAccessPtr progress;
  if (iPI) progress = iPI->StartSimpleProgress(static_cast<int64_t>(pairs.size()), rmNumber);
  for (const auto& [n, m] : pairs) {
    if (progress) progress->SetCurrentItem(newFiles[n].Filename);
    JoinStorageItem(ioAccess, dir, newFiles[n], missing[m]);
    repair.Joined.emplace_back(newFiles[n], missing[m]);
    newTaken[n] = missingTaken[m] = 1;
    if (progress) progress->StepIt();
  }
  for (size_t i = 0; i < newFiles.size(); ++i)
    if (!newTaken[i]) repair.UnmatchedNew.push_back(newFiles[i]);
  for (size_t i = 0; i < missing.size(); ++i)
    if (!missingTaken[i]) repair.UnmatchedMissing.push_back(missing[i]);
  return repair;
}

}  // namespace skarvel
