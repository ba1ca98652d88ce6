#pragma once
// The metadata a playlist keeps beside each of its items: what belongs to the
// item's place in that list rather than to the item. The persistent part
// (unique ID, play state, flags) is stored in the item's own element; the
// calculated part (status flags, start times, calculated durations) is not
// stored, and a bracket that leaves it unchanged sends nothing.
#include <array>

#include "Classes/lists/ListMetadata.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// Change bits of the metadata's change message.
constexpr uint32_t METADATACHANGE_UNIQUEID = 0x1;
constexpr uint32_t METADATACHANGE_STATE = 0x4;
constexpr uint32_t METADATACHANGE_FLAGS = 0x10;
constexpr uint32_t METADATACHANGE_CALCULATED = 0x40;  // status flags, start times, calculated durations

class TPersistentPlaylistItemMetadata : public TSerializableListMetadata,
                                        public virtual IPersistentPlaylistItemMetadata {
  SKARVEL_CLASS(TPersistentPlaylistItemMetadata, TSerializableListMetadata)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TPersistentPlaylistItemMetadata(IInstanceData& iInstance, TSerializableList* iOwner = nullptr);

  std::string GetUniqueID() override;
  void SetUniqueID(const std::string& iValue) override;
  TPlaylistItemState GetState() override;
  void SetState(TPlaylistItemState iValue) override;
  TPlaylistItemFlags GetFlags() override;
  void SetFlags(TPlaylistItemFlags iValue) override;

 protected:
  std::string fUniqueID;
  TPlaylistItemState fState = pisNormal;
  TPlaylistItemFlags fFlags;
};

constexpr int START_TIME_TYPE_COUNT = sttExpected + 1;
constexpr int CALCULATED_DURATION_TYPE_COUNT = cdtOffset + 1;
using TStartTimeArray = std::array<TDateTime, START_TIME_TYPE_COUNT>;
using TCalculatedDurationsArray = std::array<TTimeValue, CALCULATED_DURATION_TYPE_COUNT>;

// What the time calculation reads of a metadata and what it writes back.
struct TCalculatedTimes {
  TPlaylistItemStatusFlags Flags;
  TDateTime Calculated = -1;
  TDateTime SinceLastBreak = -1;
  TTimeValue Underrun = 0;
  TTimeValue Remaining = 0;
  TTimeValue Offset = 0;
  bool operator==(const TCalculatedTimes&) const = default;
};
struct TTimingInputs {
  TPlaylistItemState State = pisNormal;
  TDateTime Started = -1;
  TCalculatedTimes Current;  // the flags are input as well
};

class TPlaylistItemMetadata : public TPersistentPlaylistItemMetadata, public virtual IPlaylistItemMetadata {
  SKARVEL_CLASS(TPlaylistItemMetadata, TPersistentPlaylistItemMetadata)

 public:
  explicit TPlaylistItemMetadata(IInstanceData& iInstance, TSerializableList* iOwner = nullptr);

  TPlaylistItemStatusFlags GetStatusFlags() override;
  void SetStatusFlags(TPlaylistItemStatusFlags iValue) override;
  // -1: unknown. A type outside the enumeration is a range error.
  TDateTime GetStartTime(TStartTimeType iType) override;
  void SetStartTime(TStartTimeType iType, TDateTime iValue) override;
  TTimeValue GetCalculatedDuration(TCalculatedDurationType iType) override;
  void SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) override;

  // The time calculation's reads and writes under one lock each: a long list
  // calculates with every metadata, and most come out unchanged.
  TTimingInputs GetTimingInputs();
  // The same as the six setters in one bracket; values equal to the present
  // ones open no bracket at all.
  void SetCalculatedTimes(const TCalculatedTimes& iTimes);

 protected:
  void AfterBeginUpdate() override;
  void BeforeEndUpdate() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  TCalculatedTimes CurrentCalculatedTimes() const;  // under the lock

  TPlaylistItemStatusFlags fStatusFlags;
  TStartTimeArray fStartTimes;
  TCalculatedDurationsArray fCalculatedDurations{};
  // As they were when the outermost update bracket opened.
  TPlaylistItemStatusFlags fLastStatusFlags;
  TStartTimeArray fLastStartTimes;
  TCalculatedDurationsArray fLastCalculatedDurations{};
};
using TPlaylistItemMetadataPtr = std::shared_ptr<TPlaylistItemMetadata>;

}  // namespace skarvel
