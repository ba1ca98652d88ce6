/*
 * Lists a folder, sorts and cuts the result, and turns the remaining files into a playlist that
 * becomes the single entry of the container's multi-playlist. DoGetPlaylist does this work both
 * for GetPlaylist and for the layout the base class asks for. The file cache outlives a listing:
 * it maps full names to imported items and is trimmed to the files of the latest one. Placeholders
 * are expanded into local copies there, whereas DoExpandVariables overwrites the stored folder and
 * pattern.
 */
#include "Playlist/AutoFileContainerPlaylistItem.h"

#include <algorithm>
#include <set>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/SkarvelTypes.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaceholderTemplates.h"

namespace skarvel {

IAutoFileContainerPlaylistItem::~IAutoFileContainerPlaylistItem() = default;

void TAutoFileContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TAutoFileContainerPlaylistItem;
  d.ClassID("AutoFileContainer").Description("Automatic File Container");
  TFieldDeclarer<T> f(d);
  f.String("Folder", &T::fFolder);
  f.String("Pattern", &T::fPattern);
  f.Integer("ItemCount", &T::fItemCount);
  f.Enum("SortKey", &T::fSortKey, skDate);
  f.Enum("SortOrder", &T::fSortOrder, soDescending);
  f.EnumSetList("ImportTasks", &T::fImportTasks);
}

void TAutoFileContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TAggregatedPlaylistItem::AfterClassConfig(iConfig);
  // Makes the base class put an unset start-next marker at the end of the listed content.
  fAutoStartNext = true;
  fImportTasks = GetFactoryDefaultImportTasks(Instance());
}

IPlaylistPtr TAutoFileContainerPlaylistItem::GetPlaylist() {
  TReadScope read(*this);
  return DoGetPlaylist();
}

std::vector<std::string> TAutoFileContainerPlaylistItem::GetCachedFiles() {
  TReadScope read(*this);
  std::vector<std::string> result;
  // The map is ordered by name, so the result is too, whatever sort key the container uses.
  for (const auto& [name, entry] : fFileCache) result.push_back(name);
  return result;
}

IMultiPlaylistPtr TAutoFileContainerPlaylistItem::DoGetMultiPlaylist(const IPlaylistPtr&, int&) {
  IMultiPlaylistPtr result = Instance().GetFactory().CreateMultiPlaylist();
  result->AddPlaylist(DoGetPlaylist(), 0, false, 0, 0, 0, nullptr);
  return result;
}

void TAutoFileContainerPlaylistItem::DoExpandVariables(bool& oChanged, TDateTime iTime) {
  TAggregatedPlaylistItem::DoExpandVariables(oChanged, iTime);
  TExpandVariablesContext context;
  context.CurrentTime = iTime;
  const IPlaylistItemPtr self = Ref<IPlaylistItem>();
  for (std::string* field : {&fFolder, &fPattern}) {
    std::string expanded = ExpandVariablesEx(Instance(), context, self, *field);
    // Text without a placeholder to replace comes back equal, and then neither the change flag nor
    // oChanged is touched. oChanged is only ever set to true here, so a change reported by the
    // base class survives.
    if (expanded == *field) continue;
    *field = std::move(expanded);
    fChanged |= ITEMCHANGE_GENERAL;
    oChanged = true;
  }
}

std::vector<TFileInfo> TAutoFileContainerPlaylistItem::ListFiles(const std::string& iFolder, const std::string& iMask) {
  IFactory& factory = Instance().GetFactory();
  std::vector<TFileInfo> result;
  for (const std::string& name : FindFiles(iFolder + iMask, false)->ToStringArray()) {
    // The audio check applies only without a pattern; a pattern of one's own decides alone which
    // files are listed.
    if (fPattern.empty() && !factory.IsAudioFile(name)) continue;
    TFileInfo info;
    info.Name = name;
    // A file that went away between listing and looking is not listed.
    if (!TryGetFileSize(name, info.Size) || !TryGetFileModificationTime(name, info.Date)) continue;
    result.push_back(std::move(info));
  }
  return result;
}

IPlaylistPtr TAutoFileContainerPlaylistItem::DoGetPlaylist() {
  IFactory& factory = Instance().GetFactory();
  IPlaylistPtr result = factory.CreatePlaylist();
  TExpandVariablesContext context;
  context.CurrentTime = Instance().FakeNow();
  const IPlaylistItemPtr self = Ref<IPlaylistItem>();
  // Folders stored on Windows use "\"; either separator is read.
  std::string folder = StoredPathToNative(ExpandVariablesEx(Instance(), context, self, fFolder));
  // No folder means no files; a separator added to nothing would list the root of the file system.
  std::vector<TFileInfo> files;
  if (!folder.empty()) {
    folder = IncludeTrailingPathDelimiter(folder);
    const std::string mask = fPattern.empty()
                                 ? std::string("*.*")
                                 : StoredPathToNative(ExpandVariablesEx(Instance(), context, self, fPattern));
    files = ListFiles(folder, mask);
  }
  const bool descending = fSortOrder == soDescending;
  auto compare = [this](const TFileInfo& iLeft, const TFileInfo& iRight) {
    if (fSortKey == skName) return CompareTextNatural(iLeft.Name, iRight.Name);
    return iLeft.Date < iRight.Date ? -1 : (iLeft.Date == iRight.Date ? 0 : 1);
  };
  // Descending order flips the comparison instead of negating the ascending result: equal files
  // must give false both ways, as std::sort requires. Files with the same key may end up in any
  // order among themselves.
  std::sort(files.begin(), files.end(), [&](const TFileInfo& iLeft, const TFileInfo& iRight) {
    const int order = compare(iLeft, iRight);
    return descending ? order > 0 : order < 0;
  });
  // Cutting comes after sorting, so the sort decides which files survive: by date, descending,
  // with a count of 3, the three newest of ten files remain.
  if (fItemCount > 0 && static_cast<int>(files.size()) > fItemCount) files.resize(fItemCount);

  std::set<std::string> kept;
  for (const TFileInfo& file : files) {
    kept.insert(file.Name);
    auto cached = fFileCache.find(file.Name);
    // A cached item is reused only if both size and date still match; a difference in either one
    // imports the file again.
    if (cached == fFileCache.end() || cached->second.FileInfo.Size != file.Size ||
        cached->second.FileInfo.Date != file.Date) {
      // The entry keeps the size and date read during the listing, before the import. A file
      // written to after that differs at the next listing and is imported anew.
      TFileCacheInfo entry{file, CreateImportedFileItem(Instance(), file.Name, fImportTasks)};
      cached = fFileCache.insert_or_assign(file.Name, std::move(entry)).first;
    }
    // The playlist receives a clone, so edits to its items do not reach the cached one.
    result->Add(std::dynamic_pointer_cast<IPlaylistItem>(cached->second.Item->Clone()));
  }
  // Files cut off by the item count are dropped as well as deleted ones; if one moves back into
  // the selection later, it is imported again.
  std::erase_if(fFileCache, [&](const auto& iEntry) { return !kept.count(iEntry.first); });
  return result;
}

}  // namespace skarvel
