/*
 * Declares abstract classes only, which callers hold through shared pointers. An item carries its
 * own content, such as titles and cue positions, while what belongs to its place in a list, such
 * as state, flags and start times, sits in a metadata object that the list hands out for the same
 * index. Aggregated items turn their nested content into a multi-playlist, whose metadata adds
 * level, region and offset to each entry. Narrower item kinds derive virtually from IPlaylistItem,
 * so a class that implements several of them still contains one item and converts to it without
 * ambiguity. The destructors are declared here and defined out of line, so a new interface needs a
 * definition there too.
 */
#pragma once
// The interfaces of the playlist model: items, their metadata in a list,
// playlists, multi-playlists, actions, file items and aggregated items.
// Everything that plays, edits, stores or schedules playlists works on these;
// the classes behind them live beside this header. Operations are declared
// in slot order: the script engine publishes them in that order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/ListMetadata.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

// Declared by their own subsystems; used here only as references.
class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;
// A shared pointer to an incomplete type can be declared, passed and returned, so these
// declarations are enough for the signatures below. Code that calls a method on one of these
// objects must include the header that defines its class.
class IProgressIndicator;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;
class IAudioSource;
using IAudioSourcePtr = std::shared_ptr<IAudioSource>;
class IAutoMixRuleList;
using IAutoMixRuleListPtr = std::shared_ptr<IAutoMixRuleList>;
class ICueData;
using ICueDataPtr = std::shared_ptr<ICueData>;
class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;
class IFileData;
using IFileDataPtr = std::shared_ptr<IFileData>;
class IItemLookup;
using IItemLookupPtr = std::shared_ptr<IItemLookup>;

// The types of the model refer to each other in a circle: an item returns action lists and file
// items, a playlist returns items, and an aggregated item returns multi-playlists. Naming them all
// first lets the classes below stand in any order that puts bases before derived classes.
class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IFilePlaylistItem;
using IFilePlaylistItemPtr = std::shared_ptr<IFilePlaylistItem>;
class IPlaylistItemMetadata;
using IPlaylistItemMetadataPtr = std::shared_ptr<IPlaylistItemMetadata>;
class IPlaylist;
using IPlaylistPtr = std::shared_ptr<IPlaylist>;
class IMultiPlaylist;
using IMultiPlaylistPtr = std::shared_ptr<IMultiPlaylist>;
class IAction;
using IActionPtr = std::shared_ptr<IAction>;
class IActionList;
using IActionListPtr = std::shared_ptr<IActionList>;

// Called with one item of a walk; an empty callback is "none".
using TItemCallback = std::function<void(const IPlaylistItemPtr&)>;

// ---------------------------------------------------------------- item

class IPlaylistItem : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}"_guid;
  ~IPlaylistItem() override;

  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual std::string GetArtist() = 0;
  virtual void SetArtist(const std::string& iValue) = 0;
  virtual std::string GetComment() = 0;
  virtual void SetComment(const std::string& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual void SetDuration(TTimeValue iValue) = 0;
  // The plain form takes no arguments, while the Ex form receives a set of cue position types to
  // leave out of account. The same pair exists for the playback end. These values have no setter:
  // they change through what they are derived from, such as the cue positions.
  virtual TTimeValue GetEffectivePlaybackDuration() = 0;
  virtual TTimeValue GetEffectivePlaybackDurationEx(TCuePositionTypes iIgnoreCuePositions) = 0;
  virtual TTimeValue GetEffectivePlaybackEnd() = 0;
  virtual TTimeValue GetEffectivePlaybackEndEx(TCuePositionTypes iIgnoreCuePositions) = 0;
  virtual TTimeValue GetEffectiveDisplayDuration() = 0;
  virtual TTimeValue GetEffectiveDisplayEnd() = 0;
  virtual TTimeValue GetEffectivePreroll() = 0;
  virtual TTimeValue GetAudibleDuration() = 0;
  virtual std::string GetEndType() = 0;
  virtual void SetEndType(const std::string& iValue) = 0;
  virtual TColor GetColor() = 0;
  virtual void SetColor(TColor iValue) = 0;
  virtual std::string GetDatabase() = 0;
  virtual void SetDatabase(const std::string& iValue) = 0;
  virtual std::string GetDatabaseID() = 0;
  virtual void SetDatabaseID(const std::string& iValue) = 0;
  virtual std::string GetExternalID() = 0;
  virtual void SetExternalID(const std::string& iValue) = 0;
  virtual IStringsPtr GetAttributes() = 0;
  virtual TPlaylistItemCapabilities GetCapabilities() = 0;
  virtual TPlaylistItemOptions GetOptions() = 0;
  // The parameter is a whole set of options, not a single one to switch on. To change one option,
  // read the set with GetOptions, alter it and pass it back, or the other options are lost.
  virtual void SetOptions(TPlaylistItemOptions iValue) = 0;
  virtual bool GetCustomized() = 0;
  virtual void SetCustomized(bool iValue) = 0;
  virtual TTiming GetTiming() = 0;
  virtual void SetTiming(TTiming iValue) = 0;
  virtual TDateTime GetFixTime() = 0;
  virtual void SetFixTime(TDateTime iValue) = 0;
  virtual int GetFixTimeFrame() = 0;
  virtual void SetFixTimeFrame(int iValue) = 0;
  virtual std::string GetFilteredXML(uint32_t iFilter) = 0;
  virtual std::string ErrorCheck() = 0;
  virtual IStringsPtr ConsistencyCheck() = 0;
  virtual std::string GetIconFilename() = 0;
  virtual void SetIconFilename(const std::string& iValue) = 0;
  virtual TBytes GetIconData() = 0;
  virtual void SetIconData(const TBytes& iValue) = 0;
  virtual std::string GetSummary() = 0;
  virtual void CheckMaxAge() = 0;
  // Not offered to scripts.
  virtual void Traverse(const TItemCallback& iCallback, bool iIncludeCurrent) = 0;
  // Either callback may be empty, which stands for "none". Calling an empty std::function throws
  // std::bad_function_call, so an implementation has to test each one before using it. A caller
  // interested in only one side of the walk passes an empty callback for the other.
  virtual void TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                          const TSetOfByte& iRegions, bool iIncludeCurrent) = 0;
  // oChanged is only ever set to true, never reset.
  virtual void ExpandVariables(TDateTime iTime, bool& oChanged) = 0;
  virtual TPlaylistItemCategory GetItemCategory() = 0;
  virtual bool IsPlayable() = 0;
  virtual bool IsCueable() = 0;
  virtual bool IsFile() = 0;
  // Gives access to the file operations without a cast at the call site. Ask IsFile first when the
  // kind of the item is not known.
  virtual IFilePlaylistItemPtr AsFile() = 0;
  // IsEmpty has its slot here; it is the one of ISerializable, which the
  // item class overrides (redeclaring it would leave two final overriders).
  virtual bool IsDynamicContent() = 0;
  virtual bool UpdateDynamicContent() = 0;
  virtual TSetOfByte GetRegions(uint8_t iDefault) = 0;
  virtual IActionListPtr GetStartActions() = 0;
  virtual IActionListPtr GetStopActions() = 0;
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  virtual double GetAmplification() = 0;
  virtual void SetAmplification(double iValue) = 0;
  virtual TTimeValue GetPadding() = 0;
  virtual void SetPadding(TTimeValue iValue) = 0;
  virtual IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) = 0;
  // This is the item's own value for one cue position and is paired with a setter. The effective
  // forms below have none, so a value read from them is changed by setting the position here and
  // asking again.
  virtual TTimeValue GetCuePosition(TCuePositionType iType) = 0;
  virtual void SetCuePosition(TCuePositionType iType, TTimeValue iValue) = 0;
  virtual TTimeValue GetEffectiveCuePosition(TCuePositionType iType) = 0;
  virtual TCuePositions GetEffectiveCuePositions() = 0;
  virtual ICueDataPtr GetCueData() = 0;
  virtual double GetPitch() = 0;
  virtual void SetPitch(double iValue) = 0;
  virtual double GetTempo() = 0;
  virtual void SetTempo(double iValue) = 0;
  virtual TTimeValue GetFadeEnd() = 0;
  virtual IEnvelopePtr GetVolumeEnvelope() = 0;
  // Neither search method returns what it found. A caller that needs the position reads it from
  // the item afterwards. The second form takes a set of types, so several positions can be
  // requested in one call.
  virtual void AutoSearchPosition(TCuePositionType iType) = 0;
  virtual void AutoSearchPositions(TCuePositionTypes iTypes) = 0;
  // A snapshot is created, reverted to and deleted on the item itself. Through this interface only
  // its cue positions, padding and volume envelope can be read, so an editor can compare those
  // with the current values without reverting first.
  virtual bool HasSnapshot() = 0;
  virtual void CreateSnapshot(bool iForce) = 0;
  virtual void DeleteSnapshot() = 0;
  virtual void RevertSnapshot() = 0;
  virtual TTimeValue GetSnapshotCuePosition(TCuePositionType iType) = 0;
  virtual TTimeValue GetSnapshotPadding() = 0;
  virtual IEnvelopePtr GetSnapshotVolumeEnvelope() = 0;
  virtual bool GetAutoMixLocked() = 0;
  virtual void SetAutoMixLocked(bool iValue) = 0;
};

// ---------------------------------------------------------------- item metadata in a list

class IPersistentPlaylistItemMetadata : public virtual ISerializableListMetadata {
public:
  ~IPersistentPlaylistItemMetadata() override;
  // The unique ID belongs to the entry in a list, not to the item. One item object can stand in
  // two lists, as it does after a playlist is split into parts, and each list then has its own
  // metadata for it. IPlaylist::IndexOfUniqueID leads from the ID back to the index.
  virtual std::string GetUniqueID() = 0;
  virtual void SetUniqueID(const std::string& iValue) = 0;
  virtual TPlaylistItemState GetState() = 0;
  virtual void SetState(TPlaylistItemState iValue) = 0;
  virtual TPlaylistItemFlags GetFlags() = 0;
  // Takes the whole set of flags, so read the current ones first when only one is to change.
  virtual void SetFlags(TPlaylistItemFlags iValue) = 0;
};
using IPersistentPlaylistItemMetadataPtr = std::shared_ptr<IPersistentPlaylistItemMetadata>;

// Adds the times of an entry to the ID, state and flags of the base. Start times and calculated
// durations are kept by type, so one entry can hold several of each, and reading one back requires
// the same type it was written with. They depend on the neighbouring entries as well as on the
// item, which is why they are not part of IPlaylistItem.
class IPlaylistItemMetadata : public virtual IPersistentPlaylistItemMetadata {
public:
  ~IPlaylistItemMetadata() override;
  virtual TPlaylistItemStatusFlags GetStatusFlags() = 0;
  virtual void SetStatusFlags(TPlaylistItemStatusFlags iValue) = 0;
  virtual TDateTime GetStartTime(TStartTimeType iType) = 0;
  virtual void SetStartTime(TStartTimeType iType, TDateTime iValue) = 0;
  virtual TTimeValue GetCalculatedDuration(TCalculatedDurationType iType) = 0;
  virtual void SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) = 0;
};

// ---------------------------------------------------------------- actions

class IAction : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{9B7C20A6-80BC-43AB-8508-B1F6ED98E38B}"_guid;
  ~IAction() override;
  virtual std::string GetCaption() = 0;
  // An action has a playlist and a time offset of its own, and the call brings another pair. The
  // offsets are plain int values here, not the TTimeValue that items use for durations and cue
  // positions, so do not pass one for the other without checking the unit.
  virtual void Execute(int iPlaylist, int iTimeOffset) = 0;
  virtual void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual int GetTimeOffset() = 0;
  virtual void SetTimeOffset(int iValue) = 0;
  virtual int GetPlaylist() = 0;
  virtual void SetPlaylist(int iValue) = 0;
  virtual TActionOptions GetOptions() = 0;
  virtual void SetOptions(TActionOptions iValue) = 0;
  // Returns the copy already typed as an action, so the caller needs no cast to go on working with
  // it.
  virtual IActionPtr CloneAsAction() = 0;
};

// The general list operations come from ISerializableList. This interface adds typed access to the
// entries and calls that run the list with one playlist number and one time offset.
// GetLoadProblems is the one operation with a body: a list class that does not override it reports
// no problems, whatever its load skipped.
class IActionList : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{FAD87D2D-108D-4C0F-87EA-B949DB7DB0A6}"_guid;
  ~IActionList() override;
  virtual IActionPtr GetItem(int iIndex) = 0;
  virtual std::string GetCaptions() = 0;
  virtual void Execute(int iPlaylist, int iTimeOffset) = 0;
  virtual void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) = 0;
  // What the last load skipped (actions of unknown classes, also inside
  // nested lists), one line per action. Empty after a clean load.
  virtual std::vector<std::string> GetLoadProblems() { return {}; }
};

// ---------------------------------------------------------------- playlist

class IPlaylistEnumerator : public virtual IInterface {
public:
  ~IPlaylistEnumerator() override;
  virtual IPlaylistItemPtr GetCurrent() = 0;
  // Advance first, then read GetCurrent while the result is true. Once it is false, there is no
  // current item to read.
  virtual bool MoveNext() = 0;
};
using IPlaylistEnumeratorPtr = std::shared_ptr<IPlaylistEnumerator>;

// Items and their metadata are two parallel views of one list: the same index given to GetItem and
// GetMetadata refers to the same entry. An index holds only until the list changes. After an
// insertion at 0, for example, the entry that was at 3 is at 4. Code that must find an entry again
// later should keep its unique ID and ask IndexOfUniqueID.
class IPlaylist : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{080ABDEE-191D-4702-9A5E-C4BFE8EA815F}"_guid;
  ~IPlaylist() override;

  virtual IPlaylistItemPtr GetItem(int iIndex) = 0;
  virtual IPlaylistItemMetadataPtr GetMetadata(int iIndex) = 0;
  // Finds the entry by its item object. If the same object stands in the list twice, the item
  // alone cannot say which entry is meant, so use GetMetadata with the index in that case.
  virtual IPlaylistItemMetadataPtr GetMetadataOfItem(const IPlaylistItemPtr& iItem) = 0;
  virtual TItemPlaybackInfo GetItemPlaybackInfo(int iIndex) = 0;
  virtual int GetHistoryCount() = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetEffectiveDuration() = 0;
  virtual TTimeValue GetActiveDuration() = 0;
  virtual int InsertFile(int iIndex, const std::string& iFilename, TFileImportTasks iTasks) = 0;
  virtual int InsertDirectory(int iIndex, const std::string& iDirectory, TFileImportTasks iTasks) = 0;
  virtual int InsertFiles(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks) = 0;
  // Does the work of InsertFiles with a progress indicator, for long lists of files.
  virtual int InsertFilesEx(int iIndex, const IStringsPtr& iFiles, TFileImportTasks iTasks,
                            const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual std::string ErrorCheckItem(int iIndex) = 0;
  // The caller supplies the string list that receives the messages, as the return value is only a
  // number. ErrorCheckItem covers a single entry and returns its text directly.
  virtual int ErrorCheck(const IStringsPtr& iMessages, const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual void SkipToTime(TDateTime iTime) = 0;
  virtual IPlaylistItemPtr GetNext(const IPlaylistItemPtr& iItem) = 0;
  virtual TDateTime GetStartTime(int iIndex, TStartTimeType iType) = 0;
  virtual TDateTime GetBaseTime() = 0;
  // Of the times that frame the list, the base time is the one that can be set. The backtiming
  // base time and the end time have getters only.
  virtual void SetBaseTime(TDateTime iValue) = 0;
  virtual TDateTime GetBacktimingBaseTime() = 0;
  virtual TDateTime GetEndTime() = 0;
  virtual int GetErrorCount() = 0;
  virtual int GetUnderrunCount() = 0;
  virtual int IndexOfUniqueID(const std::string& iID) = 0;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual bool ContainsSlot(TDateTime iSlot) = 0;
  virtual bool GetAutoAutoMix() = 0;
  virtual void SetAutoAutoMix(bool iValue) = 0;
  virtual void AutoMix() = 0;
  // Takes the rules from the caller for this one run, while AutoMix has no parameter for them.
  virtual void AutoMixWithRules(const IAutoMixRuleListPtr& iRules) = 0;
  virtual bool HandleDynamicContent(bool iAllItems) = 0;
  virtual int GetRemainingCount() = 0;
  virtual TSetOfByte GetRegions(uint8_t iDefault) = 0;
  // The lookup is the same interface the importers use to find an item by its ID. Passing it here
  // lets a load resolve such items through a source the caller chooses.
  virtual void LoadFromFileEx(const std::string& iFilename, const IItemLookupPtr& iLookup,
                              const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual void SaveToFileWithFilter(const std::string& iFilename, const std::string& iFilter) = 0;
  virtual void UpdateBacktiming() = 0;
  virtual void BalanceFixTimes() = 0;
  virtual TDateTime GetNextFixedTime() = 0;
  // The item and its time come from two separate calls. If the list changes between them, the time
  // may belong to a different item, so keep the list unchanged while reading both.
  virtual IPlaylistItemPtr GetNextFixedTimeItem() = 0;
  // Not offered to scripts.
  virtual void Traverse(const TItemCallback& iCallback) = 0;
  // Unlike the version on an item, this has no iIncludeCurrent, because the playlist is not itself
  // an item that could be handed to the callbacks. Empty callbacks are allowed here too.
  virtual void TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                          const TSetOfByte& iRegions) = 0;
  virtual IPlaylistEnumeratorPtr GetEnumerator() = 0;
};

// ---------------------------------------------------------------- multi-playlist

class IMultiPlaylistItemMetadata : public virtual IPlaylistItemMetadata {
public:
  static constexpr TGUID IID = "{18882988-23EC-4D69-8B56-1D5B4BC484EF}"_guid;
  ~IMultiPlaylistItemMetadata() override;
  // Level, region, offset and the expanded state describe where an entry sits in the nested
  // content. They correspond to the parameters of the Add methods of IMultiPlaylist.
  virtual int GetLevel() = 0;
  virtual void SetLevel(int iValue) = 0;
  virtual int GetRegion() = 0;
  // The parameter is an int, but the Add methods take a region as uint8_t and GetRegions returns a
  // set of bytes. Keep the value within 0 to 255: a region of 300 has no place in that set.
  virtual void SetRegion(int iValue) = 0;
  virtual bool GetExpanded() = 0;
  virtual void SetExpanded(bool iValue) = 0;
  virtual TTimeValue GetOffset() = 0;
  virtual void SetOffset(TTimeValue iValue) = 0;
};
using IMultiPlaylistItemMetadataPtr = std::shared_ptr<IMultiPlaylistItemMetadata>;

// A playlist that can hold nested content in one flat list, with the position of each entry in its
// metadata. The using declaration is needed because the GetRegions declared here, without
// parameters, would otherwise hide the inherited one, and a call such as GetRegions(1) on a
// multi-playlist would not compile.
class IMultiPlaylist : public virtual IPlaylist {
public:
  static constexpr TGUID IID = "{9549AE1E-DEE2-4AB8-AAED-73025EE462D6}"_guid;
  ~IMultiPlaylist() override;
  using IPlaylist::GetRegions;

  // The multi-playlist's GetMetadata: C++ cannot give IPlaylist::GetMetadata
  // a second result type, so it has a name of its own.
  virtual IMultiPlaylistItemMetadataPtr GetMultiMetadata(int iIndex) = 0;
  // The regions of the items' metadata (the inherited GetRegions asks the items).
  virtual TSetOfByte GetRegions() = 0;
  // The blacklist is a parameter of all three Add methods and of
  // IAggregatedPlaylistItem::GetMultiPlaylist. An implementation that expands nested items can
  // therefore pass the same list down from level to level.
  virtual void AddItem(const IPlaylistItemPtr& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                       const IPlaylistPtr& iBlacklist) = 0;
  virtual void AddPlaylist(const IPlaylistPtr& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                           TTimeValue iExtraOffset, const IPlaylistPtr& iBlacklist) = 0;
  // The entries of the source already have a level, region and offset of their own. A
  // multi-playlist pointer also converts to IPlaylistPtr, so AddPlaylist accepts one as well, but
  // sees it there only as a plain playlist. Choose this method when the source's own placement
  // matters.
  virtual void AddMultiPlaylist(const IMultiPlaylistPtr& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                                int iLevel, const IPlaylistPtr& iBlacklist) = 0;
  virtual IStringsPtr CreateCueSheet(const std::string& iFilename, TTimeValue iMinCueIn, const TSetOfByte& iRegions,
                                     TPlaylistItemTypes iItemTypes) = 0;
};

// ---------------------------------------------------------------- file item

class IFilePlaylistItem : public virtual IPlaylistItem {
public:
  // No IID is declared here, so IFilePlaylistItem::IID compiles but names the one inherited from
  // IPlaylistItem. To tell a file item from others, use IsFile, AsFile or a pointer cast, not that
  // constant.
  ~IFilePlaylistItem() override;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  virtual std::string GetBackupFilename() = 0;
  virtual void SetBackupFilename(const std::string& iValue) = 0;
  virtual std::string GetCacheFilename() = 0;
  virtual void SetCacheFilename(const std::string& iValue) = 0;
  // Minutes.
  virtual int GetMaxAge() = 0;
  // In minutes, like the getter, and not in the TTimeValue of the durations: 90 means an hour and
  // a half. CheckMaxAge is declared on IPlaylistItem, so it can be called on an item without
  // knowing whether it is a file.
  virtual void SetMaxAge(int iValue) = 0;
  virtual std::string GetMaxAgeFilename() = 0;
  virtual void SetMaxAgeFilename(const std::string& iValue) = 0;
  virtual IFileDataPtr GetRAMFileData() = 0;
  virtual void SetRAMFileData(const IFileDataPtr& iValue) = 0;
  virtual double GetLevel(TLevelType iType) = 0;
  virtual void SetLevel(TLevelType iType, double iValue) = 0;
  virtual std::string GetFileTagData(const std::string& iTag) = 0;
  virtual bool LoadSMD() = 0;
  virtual void SaveSMD() = 0;
  virtual IFileDataPtr CreateFileData(TAudioPurpose iPurpose) = 0;
  // The result says whether there is a date. Use oDate only after true.
  virtual bool GetFileDate(TDateTime& oDate) = 0;
  virtual void Normalize(TNormalizationMethod iMethod, const IProgressIndicatorPtr& iProgressIndicator) = 0;
};

// ---------------------------------------------------------------- aggregated items and containers

class IAggregatedPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr TGUID IID = "{FED53BCD-3854-4801-B016-1E73DB978371}"_guid;
  ~IAggregatedPlaylistItem() override;
  // Delivers the nested content as a multi-playlist and reports through oErrorCount how many
  // errors occurred, so a returned list alone does not prove that all of the content is in it. The
  // cached form below has neither parameter: it cannot apply a blacklist or report errors.
  virtual IMultiPlaylistPtr GetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) = 0;
  virtual IMultiPlaylistPtr GetCachedMultiPlaylist() = 0;
  // Asks about the nested content. It has its own name because IsEmpty, inherited from
  // ISerializable, already answers for the item itself.
  virtual bool IsContentEmpty() = 0;
};
using IAggregatedPlaylistItemPtr = std::shared_ptr<IAggregatedPlaylistItem>;

class IContainerPlaylistItem : public virtual IAggregatedPlaylistItem {
public:
  static constexpr TGUID IID = "{BC717A27-DBCF-4C14-A876-E477EBF0C807}"_guid;
  ~IContainerPlaylistItem() override;
  // The container's direct content, one level deep. GetMultiPlaylist from the base gives the same
  // container as a multi-playlist with levels and offsets.
  virtual IPlaylistPtr GetPlaylist() = 0;
  virtual TTimeValue GetInnerFadeDuration() = 0;
  virtual void SetInnerFadeDuration(TTimeValue iValue) = 0;
};
using IContainerPlaylistItemPtr = std::shared_ptr<IContainerPlaylistItem>;

// For aggregated items with one playlist that are not necessarily containers: the inner fade
// duration is missing here. Its GetPlaylist is unrelated to the one in IContainerPlaylistItem,
// although the signature is the same. A class that implements both interfaces satisfies them with
// a single override.
class ISinglePlaylistAggregatedPlaylistItem : public virtual IAggregatedPlaylistItem {
public:
  static constexpr TGUID IID = "{FDF807B9-FA81-44CF-A208-E6E4A91194A4}"_guid;
  ~ISinglePlaylistAggregatedPlaylistItem() override;
  virtual IPlaylistPtr GetPlaylist() = 0;
};
using ISinglePlaylistAggregatedPlaylistItemPtr = std::shared_ptr<ISinglePlaylistAggregatedPlaylistItem>;

// Derives directly from IPlaylistItem, so such an item has a playlist but offers no
// multi-playlist. A cast to IAggregatedPlaylistItem does not find it unless its class implements
// that interface as well.
class IContainerLikePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr TGUID IID = "{43F77EE4-D9D7-4F6B-9383-AC52CD5835D8}"_guid;
  ~IContainerLikePlaylistItem() override;
  virtual IPlaylistPtr GetPlaylist() = 0;
};
using IContainerLikePlaylistItemPtr = std::shared_ptr<IContainerLikePlaylistItem>;

// Adds no operations to the container. The type itself is the information, and callers recognise
// it by a cast or by its IID.
class IHookContainerPlaylistItem : public virtual IContainerPlaylistItem {
public:
  static constexpr TGUID IID = "{E4229C05-096E-4515-A032-4215FC6D4494}"_guid;
  ~IHookContainerPlaylistItem() override;
};

// A sibling of IHookContainerPlaylistItem, not a special case of it. Code that should treat both
// kinds alike has to test for both interfaces, or for their common base IContainerPlaylistItem.
class IAutoHookContainerPlaylistItem : public virtual IContainerPlaylistItem {
public:
  static constexpr TGUID IID = "{4EF3829C-4433-45B9-97FD-44637A43A890}"_guid;
  ~IAutoHookContainerPlaylistItem() override;
  // How many of the following songs the container takes.
  virtual int GetCount() = 0;
  virtual void SetCount(int iValue) = 0;
  // The songs that will play after the container, as the playout finds them.
  virtual void SetCurrentItems(const IPlaylistPtr& iItems) = 0;
};
using IAutoHookContainerPlaylistItemPtr = std::shared_ptr<IAutoHookContainerPlaylistItem>;

// Where the songs of the automatic hook container before it begin.
class IAutoHookContainerMarkerPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr TGUID IID = "{633E3984-3C71-471B-B492-7C86557DB09A}"_guid;
  ~IAutoHookContainerMarkerPlaylistItem() override;
};

// Which advertising block a container holds, so that the advertising side
// can find and refresh it.
class IAdContainer : public virtual IInterface {
public:
  static constexpr TGUID IID = "{380CED6B-F568-4AEA-8C12-E3EE75F66F76}"_guid;
  ~IAdContainer() override;
  // The unique ID of the database that scheduled the block.
  virtual std::string GetAdDatabase() = 0;
  virtual void SetAdDatabase(const std::string& iValue) = 0;
  // Empty: the database's default station.
  virtual std::string GetAdStation() = 0;
  virtual void SetAdStation(const std::string& iValue) = 0;
  // Database, station, slot and block identify an advertising block together. When a container is
  // moved to another block, set all the values that differ before anything looks it up, since a
  // half-updated set names a different block.
  virtual TDateTime GetAdSlot() = 0;
  virtual void SetAdSlot(TDateTime iValue) = 0;
  // From 1, within the slot's advertising configuration.
  virtual int GetAdBlock() = 0;
  virtual void SetAdBlock(int iValue) = 0;
};

// Joins the container item with the advertising data. IAdContainer on its own is not an item, so
// code that only needs to find the block can work with that interface alone.
class IAdContainerPlaylistItem : public virtual IContainerPlaylistItem, public virtual IAdContainer {
public:
  static constexpr TGUID IID = "{9E5CEA25-4AA5-4CAD-9DC9-CC5D4CC5C2A2}"_guid;
  ~IAdContainerPlaylistItem() override;
  virtual std::string GetRegionMapping() = 0;
  virtual void SetRegionMapping(const std::string& iValue) = 0;
};
using IAdContainerPlaylistItemPtr = std::shared_ptr<IAdContainerPlaylistItem>;

// One content playlist per region (1..255), played by the instance's region
// mapping; shorter regions are filled by the auto-fill method.
class IRegionContainerPlaylistItem : public virtual IAggregatedPlaylistItem {
public:
  static constexpr TGUID IID = "{C1FB0CE2-DC04-4010-B633-123FBC30CAFB}"_guid;
  ~IRegionContainerPlaylistItem() override;
  // Region 0 is no content region: ERangeError.
  virtual bool HasContent(uint8_t iRegion) = 0;
  // Created empty on first use; never none.
  virtual IPlaylistPtr GetContent(uint8_t iRegion) = 0;
  // Decides what happens when the regions differ in length. With 30 seconds of content in one
  // region and 20 in another, the second is 10 seconds short, and this method determines how that
  // gap is filled.
  virtual TAutoFillMethod GetAutoFillMethod() = 0;
  virtual void SetAutoFillMethod(TAutoFillMethod iValue) = 0;
  // The filler object itself.
  virtual IPlaylistItemPtr GetFiller() = 0;
  // Replaces the filler. As GetFiller hands out the object itself, a change made to that object
  // already affects this container without a call to SetFiller.
  virtual void SetFiller(const IPlaylistItemPtr& iValue) = 0;
};
using IRegionContainerPlaylistItemPtr = std::shared_ptr<IRegionContainerPlaylistItem>;

// Factory keys without operations: the item kinds offered for insertion into
// playlists and for new library items.
class IAddablePlaylistItem : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A4B9908A-1ADC-4BEA-B2DC-8810FF0A70AA}"_guid;
  ~IAddablePlaylistItem() override;
};
// Independent of IAddablePlaylistItem, not derived from it. An item kind registered under one key
// is not offered under the other, so a kind meant for both places needs both keys.
class IDBAddablePlaylistItem : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A65C285C-9328-43E7-9060-21FEF6E32EB1}"_guid;
  ~IDBAddablePlaylistItem() override;
};

// ---------------------------------------------------------------- special items

class ICommandPlaylistItem : public virtual IPlaylistItem {
public:
  // Like the file item, this interface has no IID of its own, so the name resolves to the one of
  // IPlaylistItem.
  ~ICommandPlaylistItem() override;
  // A text in the command language, run when the automation reaches the item.
  virtual std::string GetCommand() = 0;
  virtual void SetCommand(const std::string& iValue) = 0;
};
using ICommandPlaylistItemPtr = std::shared_ptr<ICommandPlaylistItem>;

// A whole playlist inside one item, until the playout unpacks it.
class IEmbeddedPlaylistPlaylistItem : public virtual IContainerLikePlaylistItem {
public:
  // Adds nothing to GetPlaylist from the base, and the type alone marks the item as a wrapped
  // playlist. The IID found through this name is that of IContainerLikePlaylistItem, so it does
  // not distinguish the two.
  ~IEmbeddedPlaylistPlaylistItem() override;
};
using IEmbeddedPlaylistPlaylistItemPtr = std::shared_ptr<IEmbeddedPlaylistPlaylistItem>;

}  // namespace skarvel
