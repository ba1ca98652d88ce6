#pragma once
// TPlaylistItem: the base of every playlist item. It holds what every item
// has and answers the whole IPlaylistItem interface with the answers of an
// item that neither plays nor cues; the derived classes replace the answers
// that concern them through the virtual operations below. An item holds no
// play state, start time or place in a list: that is its metadata in a list.
//
// Stored as the element "PlaylistItem" (XML) or an object with the same keys
// (value tree); the storage code lives in PlaylistItemStorage.cpp.
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/ListMetadata.h"
#include "Classes/objects/SerializableObject.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistItemLoadReport.h"

namespace skarvel {

// The class configuration of an item class: the common one plus the broad
// category that the class declares (picOther unless it says otherwise).
struct TPlaylistItemClassConfig {
  const TClassConfig& Config;
  TPlaylistItemCategory ItemCategory;
};

// Declares the category of an item class in its description; derived classes
// inherit it unless they declare their own.
void ItemCategoryAttribute(TClassDescription& iDescription, TPlaylistItemCategory iCategory);
TPlaylistItemClassConfig GetPlaylistItemClassConfig(const TClassConfig& iConfig);

// Change bits of the item's change message (MSG_PLAYLISTITEM_CHANGE).
constexpr uint32_t ITEMCHANGE_DURATION = 0x1;
constexpr uint32_t ITEMCHANGE_PADDING = 0x2;  // also cue positions
constexpr uint32_t ITEMCHANGE_GENERAL = 0x8;
constexpr uint32_t ITEMCHANGE_COMMENT = 0x400;
constexpr uint32_t ITEMCHANGE_COLOR = 0x1000;
constexpr uint32_t ITEMCHANGE_CONTENT = 0x2000;  // items that hold playlists: the content changed
constexpr uint32_t ITEMCHANGE_PICTURE = 0x10000;
constexpr uint32_t ITEMCHANGE_ITEMTYPE = 0x40000;
constexpr uint32_t ITEMCHANGE_CUSTOMIZED = 0x80000;
constexpr uint32_t ITEMCHANGE_SNAPSHOTREVERTED = 0x4000000;

// Filter bits of a filtered save: a field whose bit is in the mask is left out.
constexpr uint32_t ITEMFILTER_ARTIST = 0x1;
constexpr uint32_t ITEMFILTER_TITLE = 0x2;
constexpr uint32_t ITEMFILTER_DURATION = 0x4;
constexpr uint32_t ITEMFILTER_TYPE = 0x8;
constexpr uint32_t ITEMFILTER_FILENAMES = 0x10;
constexpr uint32_t ITEMFILTER_ATTRIBUTES = 0x20;
constexpr uint32_t ITEMFILTER_DATABASE = 0x80;
constexpr uint32_t ITEMFILTER_COMMENT = 0x100;
constexpr uint32_t ITEMFILTER_CUEDATA = 0x200;
constexpr uint32_t ITEMFILTER_MARKERS = 0x400;
constexpr uint32_t ITEMFILTER_FADEDURATION = 0x800;
constexpr uint32_t ITEMFILTER_AMPLIFICATION = 0x1000;
constexpr uint32_t ITEMFILTER_ENDTYPE = 0x2000;
constexpr uint32_t ITEMFILTER_COLOR = 0x4000;
constexpr uint32_t ITEMFILTER_PICTURE = 0x8000;
constexpr uint32_t ITEMFILTER_EXTERNALID = 0x40000;
constexpr uint32_t ITEMFILTER_TIMING = 0x80000;
constexpr uint32_t ITEMFILTER_CUSTOMIZED = 0x100000;
constexpr uint32_t ITEMFILTER_PLAYLIST = 0x200000;
constexpr uint32_t ITEMFILTER_METADATA = 0x400000;
constexpr uint32_t ITEMFILTER_LEVELS = 0x800000;
constexpr uint32_t ITEMFILTER_URL = 0x1000000;
constexpr uint32_t ITEMFILTER_OPTIONS = 0x2000000;
constexpr uint32_t ITEMFILTER_SNAPSHOT = 0x4000000;
constexpr uint32_t ITEMFILTER_PADDING = 0x80000000;
// Item sidecars and the custom audio tag: no database link, no file names.
constexpr uint32_t ITEMFILTER_SIDECAR = ITEMFILTER_DATABASE | ITEMFILTER_FILENAMES;

class TPlaylistItem : public TSerializableObject, public virtual IPlaylistItem, public virtual IPlaylistItemLoadReport {
  SKARVEL_CLASS(TPlaylistItem, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);

  explicit TPlaylistItem(IInstanceData& iInstance);
  ~TPlaylistItem() override;

  TPlaylistItemClassConfig GetItemClassConfig() const { return GetPlaylistItemClassConfig(GetClassConfig()); }

  // IPlaylistItem
  std::string GetTitle() override;
  void SetTitle(const std::string& iValue) override;
  std::string GetArtist() override;
  void SetArtist(const std::string& iValue) override;
  std::string GetComment() override;
  void SetComment(const std::string& iValue) override;
  TPlaylistItemType GetItemType() override;
  void SetItemType(TPlaylistItemType iValue) override;
  TTimeValue GetDuration() final;
  void SetDuration(TTimeValue iValue) override;
  TTimeValue GetEffectivePlaybackDuration() override;
  TTimeValue GetEffectivePlaybackDurationEx(TCuePositionTypes iIgnoreCuePositions) final;
  TTimeValue GetEffectivePlaybackEnd() override;
  TTimeValue GetEffectivePlaybackEndEx(TCuePositionTypes iIgnoreCuePositions) override;
  TTimeValue GetEffectiveDisplayDuration() override;
  TTimeValue GetEffectiveDisplayEnd() override;
  TTimeValue GetEffectivePreroll() override;
  TTimeValue GetAudibleDuration() override;
  std::string GetEndType() override;
  void SetEndType(const std::string& iValue) override;
  TColor GetColor() override;
  void SetColor(TColor iValue) override;
  std::string GetDatabase() override;
  void SetDatabase(const std::string& iValue) override;
  std::string GetDatabaseID() override;
  void SetDatabaseID(const std::string& iValue) override;
  std::string GetExternalID() override;
  void SetExternalID(const std::string& iValue) override;
  IStringsPtr GetAttributes() override;
  TPlaylistItemCapabilities GetCapabilities() override;
  TPlaylistItemOptions GetOptions() final;
  void SetOptions(TPlaylistItemOptions iValue) override;
  bool GetCustomized() override;
  void SetCustomized(bool iValue) override;
  TTiming GetTiming() final;
  void SetTiming(TTiming iValue) override;
  TDateTime GetFixTime() final;
  void SetFixTime(TDateTime iValue) override;
  int GetFixTimeFrame() final;
  void SetFixTimeFrame(int iValue) override;
  std::string GetFilteredXML(uint32_t iFilter) override;
  std::string ErrorCheck() override;
  IStringsPtr ConsistencyCheck() override;
  std::string GetIconFilename() override;
  void SetIconFilename(const std::string& iValue) override;
  TBytes GetIconData() override;
  void SetIconData(const TBytes& iValue) override;
  std::string GetSummary() override;
  void CheckMaxAge() override {}
  void Traverse(const TItemCallback& iCallback, bool iIncludeCurrent) override;
  void TraverseEx(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback, const TSetOfByte& iRegions,
                  bool iIncludeCurrent) override;
  void ExpandVariables(TDateTime iTime, bool& oChanged) override;
  TPlaylistItemCategory GetItemCategory() override;
  bool IsPlayable() override;
  bool IsCueable() override;
  bool IsFile() override;
  IFilePlaylistItemPtr AsFile() override;
  bool IsEmpty() override;
  bool IsDynamicContent() override;
  bool UpdateDynamicContent() override;
  TSetOfByte GetRegions(uint8_t iDefault) override;
  IActionListPtr GetStartActions() override;
  IActionListPtr GetStopActions() override;
  TTimeValue GetFadeDuration() override;
  void SetFadeDuration(TTimeValue iValue) override;
  double GetAmplification() override;
  void SetAmplification(double iValue) override;
  TTimeValue GetPadding() override;
  void SetPadding(TTimeValue iValue) override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;
  TTimeValue GetCuePosition(TCuePositionType iType) override;
  void SetCuePosition(TCuePositionType iType, TTimeValue iValue) override;
  TTimeValue GetEffectiveCuePosition(TCuePositionType iType) override;
  TCuePositions GetEffectiveCuePositions() override;
  ICueDataPtr GetCueData() override;
  double GetPitch() override;
  void SetPitch(double iValue) override;
  double GetTempo() override;
  void SetTempo(double iValue) override;
  TTimeValue GetFadeEnd() override;
  IEnvelopePtr GetVolumeEnvelope() override;
  void AutoSearchPosition(TCuePositionType iType) override;
  void AutoSearchPositions(TCuePositionTypes iTypes) override;
  bool HasSnapshot() override;
  void CreateSnapshot(bool iForce) override;
  void DeleteSnapshot() override;
  void RevertSnapshot() override;
  TTimeValue GetSnapshotCuePosition(TCuePositionType iType) override;
  TTimeValue GetSnapshotPadding() override;
  IEnvelopePtr GetSnapshotVolumeEnvelope() override;
  bool GetAutoMixLocked() override;
  void SetAutoMixLocked(bool iValue) override;

  virtual IEnvelopePtr GetEffectiveVolumeEnvelope();

  // For a caller that holds the item's read bracket (the playlist's time
  // calculation): the values of the getters above without taking the lock
  // again for each.
  struct TTimingFields {
    TTiming Timing;
    TTimeValue Duration;
    TDateTime FixTime;
    int FixTimeFrame;
    TPlaylistItemOptions Options;
  };
  TTimingFields TimingFieldsLocked() const { return {fTiming, fDuration, fFixTime, fFixTimeFrame, fOptions}; }
  virtual TTimeValue EffectivePlaybackDurationLocked(TCuePositionTypes) { return fDuration; }

  // Storage (PlaylistItemStorage.cpp)
  ISXMLNodePtr SaveAsXMLRenamed(const ISXMLDocumentPtr& iDocument, const std::string& iTagName,
                                uint32_t iFilter = 0) override;
  void LoadFromXML(const ISXMLNodePtr& iXML) override;
  void Load(const IPersistentStoragePtr& iSource) override;

  // IPlaylistItemLoadReport
  std::vector<std::string> GetLoadProblems() override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

  // The hooks of the derived classes.
  virtual IStringsPtr DoConsistencyCheck();
  virtual std::string DoErrorCheck();
  virtual void DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                          const TSetOfByte& iRegions);
  virtual void DoExpandVariables(bool& oChanged, TDateTime iTime);
  virtual void DoCreateSnapshot() {}
  virtual void DoDeleteSnapshot() {}
  virtual void DoRevertSnapshot() {}
  virtual bool DoIsEmpty() { return false; }
  virtual bool DoIsDynamicContent() { return false; }

  // Names in a stored item that the item reads by its own code or that
  // belong to its metadata in a list; derived classes that read further
  // names of their own add them here. Field keys are always known.
  virtual bool IsKnownStoredName(const std::string& iName);
  // Notes a bad part of the stored form being loaded.
  void ReportLoadProblem(const std::string& iProblem);

  [[noreturn]] static void RaiseNotPlayable();
  [[noreturn]] static void RaiseNotCueable();
  // A new action list from the class registered for IActionList, or none
  // while no such class is registered.
  static IActionListPtr NewActionList(IInstanceData& iInstance, const IFactoryClassPtr& iClass);

  std::string fTitle;
  std::string fArtist;
  TPlaylistItemType fItemType = pitUnknown;
  TTimeValue fDuration = 0;
  std::string fEndType;
  std::string fComment;
  std::string fDatabase;
  std::string fDatabaseID;
  std::string fExternalID;
  TTiming fTiming = timNormal;
  std::string fIconFilename;
  TBytes fIconData;
  // Declared before its views: they must go first.
  TUserDataStringList fAttributes;
  IStringsPtr fAttributesAdapter;
  IActionListPtr fStartActions;
  IActionListPtr fStopActions;
  TPlaylistItemOptions fOptions;
  bool fCustomized = false;
  TColor fColor = clNone;
  TDateTime fFixTime = 0;
  int32_t fFixTimeFrame = 0;
  bool fHasSnapshot = false;
  bool fAutoMixLocked = false;

 private:
  class TItemLock;
  class TAttributesView;
  // Storage parts (PlaylistItemStorage.cpp)
  void LoadFieldsFromXML(const ISXMLNodePtr& iXML, const TSXMLChildIndex& iChildren);
  void LoadOlderXMLForms(const TSXMLChildIndex& iChildren);
  void LoadOlderXMLForm(const ISXMLNodePtr& iChild, const std::string& iName, bool& ioFirstArtist);
  void LoadFieldsFromStorage(const IPersistentObjectPtr& iSource);
  void FinishLoad(const std::vector<std::string>& iProblems);

  IMutexPtr fItemLock;  // forwards to the item's current lock
  std::vector<std::string> fLoadProblems;
};
using TPlaylistItemPtr = std::shared_ptr<TPlaylistItem>;

// The fixed time's time of day as stored: "hh:nn:ss".
std::string FixTimeToStr(TDateTime iValue);
// Reads "h:n[:s]" as a time of day; false when the text is no time of day.
bool TryStrToFixTime(const std::string& iText, TDateTime& oValue);

}  // namespace skarvel
