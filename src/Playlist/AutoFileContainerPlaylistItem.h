#pragma once
// TAutoFileContainerPlaylistItem: a container whose content is the folder's
// files that match a pattern, listed anew whenever the content is needed,
// sorted by name or date and cut to the first N. Items made for the files
// are kept while the file stays the same, so that a listing imports only
// new and changed files.
#include <map>

#include "Playlist/AggregatedPlaylistItem.h"

namespace skarvel {

enum TFileSortKey { skName, skDate };
SKARVEL_DESCRIBE_ENUM(TFileSortKey, "sk", (skName, "Filename"), (skDate, "Date modified"))
enum TFileSortOrder { soAscending, soDescending };
SKARVEL_DESCRIBE_ENUM(TFileSortOrder, "so", (soAscending, "Ascending"), (soDescending, "Descending"))

// One listed file.
struct TFileInfo {
  std::string Name;  // the folder with its trailing delimiter, then the file's name
  int64_t Size = 0;
  TDateTime Date = 0;  // last write, local time
};

struct TFileCacheInfo {
  TFileInfo FileInfo;  // the file as it was when Item was made
  IPlaylistItemPtr Item;
};

class IAutoFileContainerPlaylistItem : public virtual IPlaylistItem {
 public:
  ~IAutoFileContainerPlaylistItem() override;
  // Folder and pattern may hold placeholders, expanded at each listing; an
  // empty folder (also once expanded) lists no files.
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& iValue) = 0;
  // Wildcards; empty: every audio file.
  virtual std::string GetPattern() = 0;
  virtual void SetPattern(const std::string& iValue) = 0;
  // How many files are kept after sorting; 0 or less keeps all.
  virtual int GetItemCount() = 0;
  virtual void SetItemCount(int iValue) = 0;
  virtual TFileSortKey GetSortKey() = 0;
  virtual void SetSortKey(TFileSortKey iValue) = 0;
  virtual TFileSortOrder GetSortOrder() = 0;
  virtual void SetSortOrder(TFileSortOrder iValue) = 0;
  virtual TFileImportTasks GetImportTasks() = 0;
  virtual void SetImportTasks(TFileImportTasks iValue) = 0;
};
using IAutoFileContainerPlaylistItemPtr = std::shared_ptr<IAutoFileContainerPlaylistItem>;

class TAutoFileContainerPlaylistItem : public TAggregatedPlaylistItem,
                                       public virtual IAutoFileContainerPlaylistItem,
                                       public virtual ISinglePlaylistAggregatedPlaylistItem,
                                       public virtual IAddablePlaylistItem,
                                       public virtual IDBAddablePlaylistItem {
  SKARVEL_CLASS(TAutoFileContainerPlaylistItem, TAggregatedPlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TAggregatedPlaylistItem::TAggregatedPlaylistItem;

  std::string GetFolder() override { return ReadField(fFolder); }
  void SetFolder(const std::string& iValue) override { WriteField(fFolder, iValue); }
  std::string GetPattern() override { return ReadField(fPattern); }
  void SetPattern(const std::string& iValue) override { WriteField(fPattern, iValue); }
  int GetItemCount() override { return ReadField(fItemCount); }
  void SetItemCount(int iValue) override { WriteField(fItemCount, iValue); }
  TFileSortKey GetSortKey() override { return ReadField(fSortKey); }
  void SetSortKey(TFileSortKey iValue) override { WriteField(fSortKey, iValue); }
  TFileSortOrder GetSortOrder() override { return ReadField(fSortOrder); }
  void SetSortOrder(TFileSortOrder iValue) override { WriteField(fSortOrder, iValue); }
  TFileImportTasks GetImportTasks() override { return ReadField(fImportTasks); }
  void SetImportTasks(TFileImportTasks iValue) override { WriteField(fImportTasks, iValue); }

  // A new playlist of the files as they are now; lists the folder on every call.
  IPlaylistPtr GetPlaylist() override;
  // The full names of the files the cache holds items for.
  std::vector<std::string> GetCachedFiles();

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  IMultiPlaylistPtr DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) override;
  void DoExpandVariables(bool& oChanged, TDateTime iTime) override;
  // Called under the lock.
  IPlaylistPtr DoGetPlaylist();

  std::string fFolder;
  std::string fPattern;
  int32_t fItemCount = 0;
  TFileSortKey fSortKey = skDate;
  TFileSortOrder fSortOrder = soDescending;
  TFileImportTasks fImportTasks;

 private:
  std::vector<TFileInfo> ListFiles(const std::string& iFolder, const std::string& iMask);

  std::map<std::string, TFileCacheInfo> fFileCache;  // by full name
};

}  // namespace skarvel
