#pragma once
// TCueablePlaylistItem: the base of every item whose audio has a timeline the
// user can cue (files, silence, streams, aggregated items). It adds the
// seventeen cue positions with their snapshot, the volume envelope with its
// snapshot, tempo and pitch, and turns the stored positions into the
// effective positions, ends and durations that timing and playout use.
#include "Playlist/CueData.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlayableItems.h"

namespace skarvel {

// Change bits of the cueable item's change message.
constexpr uint32_t ITEMCHANGE_CUEPOSITIONS = ITEMCHANGE_PADDING;
constexpr uint32_t ITEMCHANGE_TEMPO = 0x80;
constexpr uint32_t ITEMCHANGE_PITCH = 0x100;
constexpr uint32_t ITEMCHANGE_CUEDATA = 0x4000;
constexpr uint32_t ITEMCHANGE_VOLUMEENVELOPE = 0x20000;

class TCueablePlaylistItem;

// The cue data list of a cueable item: it shares the item's lock and reports
// its changes to the item. Copies of it are plain lists without an owner.
class TEmbeddedCueData : public TCueData {
  SKARVEL_CLASS(TEmbeddedCueData, TCueData)

 public:
  TEmbeddedCueData(IInstanceData& iInstance, TCueablePlaylistItem* iOwner);

  IBaseListPtr CreateEmpty() override;
  // The owner is going away; from now on changes reach nobody.
  void ReleaseOwner();

 protected:
  void NotifyChange() override;
  void ItemChanged(TObjectID iID, uint32_t iChanges) override;

 private:
  TCueablePlaylistItem* fOwner;  // not counted: the owner holds the list
};

class TCueablePlaylistItem : public TPlayablePlaylistItem {
  SKARVEL_CLASS(TCueablePlaylistItem, TPlayablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TCueablePlaylistItem(IInstanceData& iInstance);
  ~TCueablePlaylistItem() override;
  void BeforeDestruction() override;

  TPlaylistItemCapabilities GetCapabilities() override;

  TTimeValue GetCuePosition(TCuePositionType iType) override;
  // Rounded to the millisecond; a value within 1 ms of the stored one
  // changes nothing.
  void SetCuePosition(TCuePositionType iType, TTimeValue iValue) override;
  TTimeValue GetSnapshotCuePosition(TCuePositionType iType) override;
  TTimeValue GetEffectiveCuePosition(TCuePositionType iType) override;
  TCuePositions GetEffectiveCuePositions() override;

  TTimeValue GetEffectivePlaybackEndEx(TCuePositionTypes iIgnoreCuePositions) final;
  TTimeValue EffectivePlaybackDurationLocked(TCuePositionTypes iIgnoreCuePositions) override;
  TTimeValue GetEffectiveDisplayEnd() override;
  TTimeValue GetEffectiveDisplayDuration() override;
  TTimeValue GetEffectivePreroll() override;
  TTimeValue GetAudibleDuration() override;
  TTimeValue GetFadeEnd() override;

  ICueDataPtr GetCueData() override;
  IEnvelopePtr GetVolumeEnvelope() override;
  IEnvelopePtr GetSnapshotVolumeEnvelope() override;
  // A copy of the volume envelope that the caller may change freely.
  IEnvelopePtr GetEffectiveVolumeEnvelope() override;

  double GetPitch() override;
  void SetPitch(double iValue) override;
  double GetTempo() override;
  void SetTempo(double iValue) override;

  // What the item's cue data list calls after it posted changes.
  void CueDataChange();
  // The lists as they are, nullptr while nothing has needed them yet (empty).
  ICueDataPtr CueDataIfMade();
  IEnvelopePtr VolumeEnvelopeIfMade();

 protected:
  // The stored positions as every rule uses them: the ignored types unset
  // and negative entries counted back from the end. Aggregated items add
  // positions of their own here. Called under the item's lock.
  virtual TCuePositions DoGetEffectiveCuePositions(TCuePositionTypes iIgnore);

  void SetMutex(IMutexPtr iMutex) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  void DoCreateSnapshot() override;
  void DoDeleteSnapshot() override;
  void DoRevertSnapshot() override;
  bool IsKnownStoredName(const std::string& iName) override;

  double fTempo = 0;
  double fPitch = 0;
  ICueDataPtr fCueData;
  IEnvelopePtr fVolumeEnvelope;
  IEnvelopePtr fSnapshotVolumeEnvelope;
  TCuePositions fCuePosition{};
  TCuePositions fSnapshotCuePosition{};

 private:
  void VolumeEnvelopeChange();
  // The lists, made on first need.
  ICueDataPtr MadeCueData();
  IEnvelopePtr MadeVolumeEnvelope();
  IEnvelopePtr MadeSnapshotVolumeEnvelope();
  // iReportsChanges: the item's own envelope, whose edits are the item's changes.
  IEnvelopePtr MadeEnvelope(IEnvelopePtr& ioEnvelope, bool iReportsChanges);
  void LoadOlderMarkerForm(const ISXMLNodePtr& iChild, const std::string& iName);
};
using TCueablePlaylistItemPtr = std::shared_ptr<TCueablePlaylistItem>;

// The item's cue data when it has any to read: nullptr for an item that is
// not cueable or whose list was never made (it is empty); reading it so
// makes no list.
ICueDataPtr ItemCueDataIfAny(const IPlaylistItemPtr& iItem);

}  // namespace skarvel
