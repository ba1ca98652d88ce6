#pragma once
// TPlaylist: the ordered list of playlist items that everything edits, saves,
// times and plays. Beside each item it keeps a TPlaylistItemMetadata with the
// item's state and calculated times; every update bracket with pending
// changes ends with a new time calculation (PlaylistTiming.cpp).
// TTemporaryPlaylist: a scratch playlist without a queue and without times.
#include <atomic>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistItemMetadata.h"

namespace skarvel {

// Change bits of the playlist's own change message (1 = items, from the list).
constexpr uint32_t PLAYLISTCHANGE_TIMES = 0x8;
constexpr uint32_t PLAYLISTCHANGE_AUTOAUTOMIX = 0x400;

// The nearest occurrence of a time of day around a reference: up to 12 hours
// ahead (exactly 12 goes forward), otherwise the previous one.
TDateTime NearestTimeOfDay(TDateTime iReference, TDateTime iTimeOfDay);
// The same within the hour: only minutes, seconds and fraction of iTime count.
TDateTime NearestTimeOfHour(TDateTime iReference, TDateTime iTime);

class TPlaylist : public TSerializableList, public virtual IPlaylist {
  SKARVEL_CLASS(TPlaylist, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TPlaylist(IInstanceData& iInstance, bool iOwnsObjects = false);

  // IPlaylist
  IPlaylistItemPtr GetItem(int iIndex) override;
  IPlaylistItemMetadataPtr GetMetadata(int iIndex) override;
  IPlaylistItemMetadataPtr GetMetadataOfItem(const IPlaylistItemPtr& iItem) override;
  TItemPlaybackInfo GetItemPlaybackInfo(int iIndex) override;
  int GetHistoryCount() override;
  TTimeValue GetDuration() override;
  TTimeValue GetEffectiveDuration() override;
  TTimeValue GetActiveDuration() override;
  int InsertFile(int iIndex, const std::string& iFilename, TFileImportTasks iTasks) override;
  int InsertDirectory(int iIndex, const std::string& iDirectory, TFileImportTasks iTasks) override;
  int InsertFiles(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks) override;
  int InsertFilesEx(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
  std::string ErrorCheckItem(int iIndex) override;
  int ErrorCheck(const IStringsPtr& iMessages, const IProgressIndicatorPtr& iProgressIndicator) override;
  void SkipToTime(TDateTime iTime) override;
  IPlaylistItemPtr GetNext(const IPlaylistItemPtr& iItem) override;
  TDateTime GetStartTime(int iIndex, TStartTimeType iType) override;
  TDateTime GetBaseTime() override;
  void SetBaseTime(TDateTime iValue) override;
  TDateTime GetBacktimingBaseTime() override;
  TDateTime GetEndTime() override;
  int GetErrorCount() override;
  int GetUnderrunCount() override;
  int IndexOfUniqueID(const std::string& iID) override;
  std::string GetTitle() override;
  void SetTitle(const std::string& iValue) override;
  bool ContainsSlot(TDateTime iSlot) override;
  bool GetAutoAutoMix() override;
  void SetAutoAutoMix(bool iValue) override;
  void AutoMix() override;
  void AutoMixWithRules(const IAutoMixRuleListPtr& iRules) override;
  bool HandleDynamicContent(bool iAllItems) override;
  int GetRemainingCount() override;
  TSetOfByte GetRegions(uint8_t iDefault) override;
  void LoadFromFileEx(const std::string& iFilename, const IItemLookupPtr& iLookup,
                      const IProgressIndicatorPtr& iProgressIndicator) override;
  void SaveToFileWithFilter(const std::string& iFilename, const std::string& iFilter) override;
  void UpdateBacktiming() override;
  void BalanceFixTimes() override;
  TDateTime GetNextFixedTime() override;
  IPlaylistItemPtr GetNextFixedTimeItem() override;
  void Traverse(const TItemCallback& iCallback) override;
  void TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                  const TSetOfByte& iRegions) override;
  IPlaylistEnumeratorPtr GetEnumerator() override;

  // Lists
  IBaseListPtr CreateEmpty() override;
  void LoadFromFile(const std::string& iFilename) override;
  void SaveToFile(const std::string& iFilename) override;

  // Without the lock, for code that holds it.
  IPlaylistItemPtr DoGetPlaylistItem(int iIndex) const;
  IPlaylistItemMetadataPtr DoGetPlaylistItemMetadata(int iIndex) const;
  IPlaylistItemMetadataPtr GetPlaylistItemMetadata(int iIndex);
  // Played or skipped items anywhere in the list.
  int GetTotalHistoryCount();
  // One row of the time calculation (PlaylistTiming.cpp).
  struct TTimingRow;

protected:
  // The steering of subclasses (playback control, database playlists, ...).
  virtual void DoGetItemPlaybackInfo(int iIndex, TItemPlaybackInfo& oInfo);
  virtual void RecalculateTimes(TDateTime iBaseTime);
  virtual TBacktimingOptions GetBacktimingOptions();
  virtual TDateTime DoGetBaseTime();
  virtual bool IsItemExcluded(const IPlaylistItemPtr& iItem);
  virtual void DoAutoMix(IAutoMixRuleListPtr& oRules);
  virtual bool IsAutoAutoMixActive();
  virtual void DoDynamicContentUpdated(int iIndex);
  // Whatever else of the subclass's steering the calculation depends on
  // (beyond the base time, the options and the items): a new value
  // calculates every row again.
  virtual int TimingSteering() { return 0; }

  void DoUpdate() override;
  void CheckChanged(bool& ioNeedsUpdate) override;
  bool TryBeginProcessMessage() override;
  void EndProcessMessage() override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReserveItems(size_t iCount) override;
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;
  void MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast) override;
  void MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) override;
  void ItemChanged(TObjectID iID, uint32_t iChanges) override;
  void ItemLoaded(const ISerializablePtr& iItem, const ISerializableListMetadataPtr& iMetadata) override;
  std::string GetClassNameFromXML(const ISXMLNodePtr& iNode) override;
  void TranslateClassName(std::string& ioClassName) override;

  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ItemMoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex, int iNewIndex) override;
  void DoClear() override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;

  void EnsureUniqueID(const IPlaylistItemMetadataPtr& iMetadata);
  void ClearUniqueIDs();
  void CountUniqueID(const std::string& iID);

  std::string fTitle;
  TDateTime fBaseTime = 0;
  TTimeValue fDuration = 0;
  TTimeValue fActiveDuration = 0;
  TTimeValue fEffectiveDuration = 0;
  TDateTime fBacktimingBaseTime = 0;
  TDateTime fEndTime = 0;
  int fRemainingCount = 0;
  TTimeValue fRemainingDuration = 0;
  TDateTime fNextFixedTime = -1;
  IPlaylistItemPtr fNextFixedTimeItem;
  int fErrorCount = 0;
  int fUnderrunCount = 0;
  bool fAutoAutoMix = false;

  // The item and metadata interfaces behind a list entry, cast once: casts
  // across the interface hierarchy cost more than the whole time calculation.
  struct TCastItem {
    IPlaylistItem* Item = nullptr;
    bool IsBreak = false;
    bool IsError = false;
  };
  const TCastItem& CastItem(int iIndex);
  struct TCastMetadata {
    IPlaylistItemMetadata* Metadata = nullptr;
    TPlaylistItemMetadata* Own = nullptr;  // our own kind, with the calculation's bulk access
  };
  const TCastMetadata& CastMetadata(int iIndex);

private:
  // The calculation's rows and what it keeps between runs to calculate only
  // where something changed (PlaylistTiming.cpp).
  struct TTimingCache;
  struct TTimingCacheFree {
    void operator()(TTimingCache* iCache) const;
  };
  std::unique_ptr<TTimingCache, TTimingCacheFree> fTiming;
  // Cleared when an entry leaves the list: its address may come back as another object.
  bool fRowCastsValid = false;
  // What changed since the last run: rows whose inputs changed, the first
  // place from which entries came, went or moved (every row from there on is
  // calculated), or everything.
  std::vector<int> fTimingDirtyRows;
  int fTimingMovedFrom = -1;  // -1: none
  uint64_t fTimingFullFrom = 0;  // message sequence when the last run over every row began
  bool fTimingAllDirty = true;
  void NoteTimingPlaceChanged(int iIndex);
  // The row of an item or metadata ID changed; false when the change only
  // repeats the calculation's own results.
  bool NoteTimingRowChanged(TObjectID iID, bool iCalculatedOnly);
  bool TimingRowRemoved(const IInterface* iItem, const IInterface* iMetadata, int iIndex);
  bool TimingPending() const;
  // Counted by the calculation for DoUpdate, which takes them once.
  int fCalculatedErrorCount = 0;
  int fCalculatedUnderrunCount = 0;
  bool fCalculatedCountsFresh = false;

  // By the entry's address, in open-addressing tables: a long list loaded at
  // once would otherwise allocate a node per entry.
  struct TCasts;
  struct TCastsFree {
    void operator()(TCasts* iCasts) const;
  };
  static TCasts* NewCasts();
  std::unique_ptr<TCasts, TCastsFree> fCasts{NewCasts()};
  // Unique IDs of the items' metadata with their counts, so that adding an
  // item does not compare with every other; rebuilt after outside changes.
  // Entries come from a monotonic pool: a long list makes and frees thousands
  // at once, and the pool gives them all back in one go. Erased entries stay
  // in the pool until the index is rebuilt, which happens once they
  // outnumber the live ones.
  struct TUniqueIDHash {
    using is_transparent = void;
    size_t operator()(std::string_view iID) const { return std::hash<std::string_view>()(iID); }
  };
  struct TUniqueIDEqual {
    using is_transparent = void;
    bool operator()(std::string_view iA, std::string_view iB) const { return iA == iB; }
  };
  std::pmr::monotonic_buffer_resource fUniqueIDPool;
  std::pmr::unordered_map<std::pmr::string, int, TUniqueIDHash, TUniqueIDEqual> fUniqueIDs{&fUniqueIDPool};
  size_t fUniqueIDsErased = 0;
  bool fUniqueIDsValid = false;
  bool fLoading = false;
  bool fSettingUniqueID = false;

  // Whether the times need calculating again. Change messages of items and
  // metadata often arrive after a calculation that already saw the change
  // (the one a direct edit ends with); calculating again for them only
  // competes for the items' locks. A calculation covers every message made
  // before it began (message sequence numbers tell); changes reported
  // directly, other than the calculation's own results, are never covered.
  void NoteInputChange();
  bool TimesNeedCalculating() const;
  bool TimesCoverChangesBefore(uint64_t iSequence);
  uint64_t fCalculatedFrom = 0;      // message sequence when the last calculation began
  uint64_t fNewestInputMessage = 0;  // newest change message that may alter the times
  uint64_t fHandledMessage = 0;      // the message being handled, 0 outside a handler
  TDateTime fCalculatedUntil = 0;    // the clock when the last calculation ended
  bool fDirectInputChange = true;
  bool fCalculating = false;
  // Inside the bracket this list handles a message of its queue in; read by
  // other threads under the list's lock, left by the bracket's end after it.
  std::atomic<int> fProcessingMessage{0};
};
using TPlaylistPtr = std::shared_ptr<TPlaylist>;

// A scratch playlist: no message queue, so it does not observe its items, and
// no time calculation.
class TTemporaryPlaylist : public TPlaylist {
  SKARVEL_CLASS(TTemporaryPlaylist, TPlaylist)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TTemporaryPlaylist").MessageQueue(mqtNone); }
  using TPlaylist::TPlaylist;

protected:
  void RecalculateTimes(TDateTime) override {}
};

// Walks a snapshot of the playlist's items.
class TPlaylistEnumerator : public IPlaylistEnumerator {
public:
  explicit TPlaylistEnumerator(std::vector<IInterfacePtr> iItems) : fItems(std::move(iItems)) {}
  IPlaylistItemPtr GetCurrent() override;
  bool MoveNext() override { return ++fIndex < static_cast<int>(fItems.size()); }

private:
  std::vector<IInterfacePtr> fItems;
  int fIndex = -1;
};

// Registers TPlaylist ("TPlaylist") and TTemporaryPlaylist ("TTemporaryPlaylist")
// under IPlaylist, where the factory's CreatePlaylist and CreateTemporaryPlaylist look.
void RegisterPlaylistClasses(TFactoryRegistry& iFactory);
// The item class an element of a playlist names, and the current name of a legacy class.
std::string PlaylistItemClassNameFromXML(const ISXMLNodePtr& iNode);
void TranslatePlaylistItemClassName(std::string& ioClassName);

}  // namespace skarvel
