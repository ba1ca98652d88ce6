/*
 * Gives the tools a complete but hollow environment whose answers come from fields the test fills
 * in. TToolsTestInstance is the entry point: it provides the configuration, the module list and
 * the factory, and answers directly for runtime data, regions and time correction. The factory
 * hands out fake playlists and action lists and remembers the latest playlist, so a test can
 * inspect what a tool built. Fake playlists rely on the real list base class for storage and add
 * metadata that holds start times. Most members outside this narrow path throw, while the encoder
 * returns neutral values instead.
 */
#pragma once
// Test doubles for the placeholder and file-name tools: items, metadata,
// playlists and action lists that hold fixture values, a playback control that
// hands out upcoming items, an encoder module, an in-memory configuration,
// and an instance with a corrected clock, runtime data and regions.
//
// The item classes are built elsewhere; the doubles answer only what the
// tools read and fail loudly on anything else.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/ToolServices.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "support/MemoryConfiguration.h"
#include "support/ModuleDoubles.h"
#include "support/PlayoutEngineDoubles.h"

namespace skarvel::test {

// Expands to a whole function body, so it stands where a definition would. Throwing lets it serve
// every return type without a return statement, and it makes the class concrete although the
// interface is large. If a tool starts to read another member, replace the macro on that member
// with a real answer.
#define SKARVEL_NOT_USED \
  { throw EAssertionFailed("not used in this test"); }

// ---------------------------------------------------------------- items

class TFakeItem : public TSerializableObject, public virtual IPlaylistItem {
  // Getters return the public fields directly, with no locking, change notice or derived values.
  // Tests assign the fields, because the setters throw.
  SKARVEL_CLASS(TFakeItem, TSerializableObject)

public:
  using TSerializableObject::TSerializableObject;

  // Fixture values.
  std::string Title, Artist, Comment, EndType, DatabaseID, ExternalID, IconFilename;
  TBytes IconData;
  // Null until a test assigns a list, and GetAttributes passes that null on.
  IStringsPtr Attributes;
  TPlaylistItemType ItemType = pitMusic;
  // Two independent values: setting Duration does not change EffectivePlaybackDuration, so a test
  // that needs both must set both.
  TTimeValue Duration = 0, EffectivePlaybackDuration = 0;
  // Plain switches that are not derived from capabilities or from the item type. A new item counts
  // as music that is playable and cueable.
  bool Playable = true, Cueable = true;
  // Zero-initialized, so a cue position the test did not set reads as 0.
  TCuePositions CuePositions{};

  std::string GetTitle() override { return Title; }
  std::string GetArtist() override { return Artist; }
  std::string GetComment() override { return Comment; }
  TPlaylistItemType GetItemType() override { return ItemType; }
  TTimeValue GetDuration() override { return Duration; }
  TTimeValue GetEffectivePlaybackDuration() override { return EffectivePlaybackDuration; }
  std::string GetEndType() override { return EndType; }
  std::string GetDatabaseID() override { return DatabaseID; }
  std::string GetExternalID() override { return ExternalID; }
  IStringsPtr GetAttributes() override { return Attributes; }
  std::string GetIconFilename() override { return IconFilename; }
  TBytes GetIconData() override { return IconData; }
  bool IsPlayable() override { return Playable; }
  bool IsCueable() override { return Cueable; }
  TTimeValue GetCuePosition(TCuePositionType iType) override { return CuePositions[iType]; }

  void SetTitle(const std::string&) override SKARVEL_NOT_USED;
  void SetArtist(const std::string&) override SKARVEL_NOT_USED;
  void SetComment(const std::string&) override SKARVEL_NOT_USED;
  void SetItemType(TPlaylistItemType) override SKARVEL_NOT_USED;
  void SetDuration(TTimeValue) override SKARVEL_NOT_USED;
  // Only the variant without cue types answers. Code that moves to this one gets the exception
  // even when EffectivePlaybackDuration is set.
  TTimeValue GetEffectivePlaybackDurationEx(TCuePositionTypes) override SKARVEL_NOT_USED;
  TTimeValue GetEffectivePlaybackEnd() override SKARVEL_NOT_USED;
  TTimeValue GetEffectivePlaybackEndEx(TCuePositionTypes) override SKARVEL_NOT_USED;
  TTimeValue GetEffectiveDisplayDuration() override SKARVEL_NOT_USED;
  TTimeValue GetEffectiveDisplayEnd() override SKARVEL_NOT_USED;
  TTimeValue GetEffectivePreroll() override SKARVEL_NOT_USED;
  TTimeValue GetAudibleDuration() override SKARVEL_NOT_USED;
  void SetEndType(const std::string&) override SKARVEL_NOT_USED;
  TColor GetColor() override SKARVEL_NOT_USED;
  void SetColor(TColor) override SKARVEL_NOT_USED;
  std::string GetDatabase() override SKARVEL_NOT_USED;
  void SetDatabase(const std::string&) override SKARVEL_NOT_USED;
  void SetDatabaseID(const std::string&) override SKARVEL_NOT_USED;
  void SetExternalID(const std::string&) override SKARVEL_NOT_USED;
  // Throws although Playable and Cueable exist: the code under test has to ask IsPlayable and
  // IsCueable rather than read the capability set.
  TPlaylistItemCapabilities GetCapabilities() override SKARVEL_NOT_USED;
  TPlaylistItemOptions GetOptions() override SKARVEL_NOT_USED;
  void SetOptions(TPlaylistItemOptions) override SKARVEL_NOT_USED;
  bool GetCustomized() override SKARVEL_NOT_USED;
  void SetCustomized(bool) override SKARVEL_NOT_USED;
  TTiming GetTiming() override SKARVEL_NOT_USED;
  void SetTiming(TTiming) override SKARVEL_NOT_USED;
  TDateTime GetFixTime() override SKARVEL_NOT_USED;
  void SetFixTime(TDateTime) override SKARVEL_NOT_USED;
  int GetFixTimeFrame() override SKARVEL_NOT_USED;
  void SetFixTimeFrame(int) override SKARVEL_NOT_USED;
  std::string GetFilteredXML(uint32_t) override SKARVEL_NOT_USED;
  std::string ErrorCheck() override SKARVEL_NOT_USED;
  IStringsPtr ConsistencyCheck() override SKARVEL_NOT_USED;
  void SetIconFilename(const std::string&) override SKARVEL_NOT_USED;
  void SetIconData(const TBytes&) override SKARVEL_NOT_USED;
  std::string GetSummary() override SKARVEL_NOT_USED;
  void CheckMaxAge() override SKARVEL_NOT_USED;
  // Walking an item by callback is not supported, so these doubles only suit code that reads an
  // item directly.
  void Traverse(const TItemCallback&, bool) override SKARVEL_NOT_USED;
  void TraverseEx(const TItemCallback&, const TItemCallback&, const TSetOfByte&, bool) override SKARVEL_NOT_USED;
  void ExpandVariables(TDateTime, bool&) override SKARVEL_NOT_USED;
  TPlaylistItemCategory GetItemCategory() override SKARVEL_NOT_USED;
  // TFakeFileItem does not override IsFile or AsFile, so both throw there too. Code under test
  // reaches the file members through the IFilePlaylistItem interface instead.
  bool IsFile() override SKARVEL_NOT_USED;
  IFilePlaylistItemPtr AsFile() override SKARVEL_NOT_USED;
  bool IsDynamicContent() override SKARVEL_NOT_USED;
  bool UpdateDynamicContent() override SKARVEL_NOT_USED;
  TSetOfByte GetRegions(uint8_t) override SKARVEL_NOT_USED;
  IActionListPtr GetStartActions() override SKARVEL_NOT_USED;
  IActionListPtr GetStopActions() override SKARVEL_NOT_USED;
  TTimeValue GetFadeDuration() override SKARVEL_NOT_USED;
  void SetFadeDuration(TTimeValue) override SKARVEL_NOT_USED;
  double GetAmplification() override SKARVEL_NOT_USED;
  void SetAmplification(double) override SKARVEL_NOT_USED;
  TTimeValue GetPadding() override SKARVEL_NOT_USED;
  void SetPadding(TTimeValue) override SKARVEL_NOT_USED;
  IAudioSourcePtr BuildSource(TAudioPurpose) override SKARVEL_NOT_USED;
  void SetCuePosition(TCuePositionType, TTimeValue) override SKARVEL_NOT_USED;
  // Only the plain GetCuePosition is backed by CuePositions; the effective positions are not
  // computed from it.
  TTimeValue GetEffectiveCuePosition(TCuePositionType) override SKARVEL_NOT_USED;
  TCuePositions GetEffectiveCuePositions() override SKARVEL_NOT_USED;
  ICueDataPtr GetCueData() override SKARVEL_NOT_USED;
  double GetPitch() override SKARVEL_NOT_USED;
  void SetPitch(double) override SKARVEL_NOT_USED;
  double GetTempo() override SKARVEL_NOT_USED;
  void SetTempo(double) override SKARVEL_NOT_USED;
  TTimeValue GetFadeEnd() override SKARVEL_NOT_USED;
  IEnvelopePtr GetVolumeEnvelope() override SKARVEL_NOT_USED;
  void AutoSearchPosition(TCuePositionType) override SKARVEL_NOT_USED;
  void AutoSearchPositions(TCuePositionTypes) override SKARVEL_NOT_USED;
  bool HasSnapshot() override SKARVEL_NOT_USED;
  void CreateSnapshot(bool) override SKARVEL_NOT_USED;
  void DeleteSnapshot() override SKARVEL_NOT_USED;
  void RevertSnapshot() override SKARVEL_NOT_USED;
  TTimeValue GetSnapshotCuePosition(TCuePositionType) override SKARVEL_NOT_USED;
  TTimeValue GetSnapshotPadding() override SKARVEL_NOT_USED;
  IEnvelopePtr GetSnapshotVolumeEnvelope() override SKARVEL_NOT_USED;
  bool GetAutoMixLocked() override SKARVEL_NOT_USED;
  void SetAutoMixLocked(bool) override SKARVEL_NOT_USED;
};

// Adds a file name and tags to the fake item and inherits the rest, including the members that
// throw. The file need not exist, since nothing here opens it.
class TFakeFileItem : public TFakeItem, public virtual IFilePlaylistItem {
  SKARVEL_CLASS(TFakeFileItem, TFakeItem)

public:
  using TFakeItem::TFakeItem;

  std::string Filename;
  // Keys are compared exactly, including case, so a test must store a tag under the same spelling
  // the tool asks for.
  std::map<std::string, std::string> Tags;

  std::string GetFilename() override { return Filename; }
  std::string GetFileTagData(const std::string& iTag) override {
    // Uses find rather than the index operator, so asking for an unknown tag does not add an
    // entry. A missing tag and an empty one both return an empty string.
    auto found = Tags.find(iTag);
    return found == Tags.end() ? std::string() : found->second;
  }

  // Tests assign Filename directly; the setter throws, which also exposes a tool that tries to
  // rename the item it is only meant to read.
  void SetFilename(const std::string&) override SKARVEL_NOT_USED;
  std::string GetBackupFilename() override SKARVEL_NOT_USED;
  void SetBackupFilename(const std::string&) override SKARVEL_NOT_USED;
  std::string GetCacheFilename() override SKARVEL_NOT_USED;
  void SetCacheFilename(const std::string&) override SKARVEL_NOT_USED;
  int GetMaxAge() override SKARVEL_NOT_USED;
  void SetMaxAge(int) override SKARVEL_NOT_USED;
  std::string GetMaxAgeFilename() override SKARVEL_NOT_USED;
  void SetMaxAgeFilename(const std::string&) override SKARVEL_NOT_USED;
  IFileDataPtr GetRAMFileData() override SKARVEL_NOT_USED;
  void SetRAMFileData(const IFileDataPtr&) override SKARVEL_NOT_USED;
  double GetLevel(TLevelType) override SKARVEL_NOT_USED;
  void SetLevel(TLevelType, double) override SKARVEL_NOT_USED;
  bool LoadSMD() override SKARVEL_NOT_USED;
  void SaveSMD() override SKARVEL_NOT_USED;
  IFileDataPtr CreateFileData(TAudioPurpose) override SKARVEL_NOT_USED;
  bool GetFileDate(TDateTime&) override SKARVEL_NOT_USED;
  void Normalize(TNormalizationMethod, const IProgressIndicatorPtr&) override SKARVEL_NOT_USED;
};

// ---------------------------------------------------------------- playlists

class TFakeItemMetadata : public TSerializableListMetadata, public virtual IPlaylistItemMetadata {
  // Holds nothing but start times, one for each start time type. State, flags, unique IDs and
  // calculated durations throw.
  SKARVEL_CLASS(TFakeItemMetadata, TSerializableListMetadata)

public:
  using TSerializableListMetadata::TSerializableListMetadata;

  // The type is used directly as the array index, without a range check.
  TDateTime GetStartTime(TStartTimeType iType) override { return fStartTimes[iType]; }
  void SetStartTime(TStartTimeType iType, TDateTime iValue) override { fStartTimes[iType] = iValue; }

  std::string GetUniqueID() override SKARVEL_NOT_USED;
  void SetUniqueID(const std::string&) override SKARVEL_NOT_USED;
  TPlaylistItemState GetState() override SKARVEL_NOT_USED;
  void SetState(TPlaylistItemState) override SKARVEL_NOT_USED;
  TPlaylistItemFlags GetFlags() override SKARVEL_NOT_USED;
  void SetFlags(TPlaylistItemFlags) override SKARVEL_NOT_USED;
  TPlaylistItemStatusFlags GetStatusFlags() override SKARVEL_NOT_USED;
  void SetStatusFlags(TPlaylistItemStatusFlags) override SKARVEL_NOT_USED;
  TTimeValue GetCalculatedDuration(TCalculatedDurationType) override SKARVEL_NOT_USED;
  void SetCalculatedDuration(TCalculatedDurationType, TTimeValue) override SKARVEL_NOT_USED;

private:
  // Indexed by the enum value, with sttExpected as the last slot. The braces zero all slots, so a
  // start time that was not set reads as 0.
  std::array<TDateTime, sttExpected + 1> fStartTimes{};
};

class TFakePlaylist : public TSerializableList, public virtual IPlaylist {
  // Storage, indexes and metadata slots come from TSerializableList; this class only adds typed
  // access. It calculates no times, so the start times are just those written into the metadata.
  SKARVEL_CLASS(TFakePlaylist, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("FakePlaylist").XMLNodeName("Playlist").ListGUIDs(IPlaylist::IID, IPlaylistItem::IID);
  }
  using TSerializableList::TSerializableList;

  // Adds the item with its expected start time.
  void AddWithStart(const IPlaylistItemPtr& iItem, TDateTime iExpected) {
    // Add returns the new index, which then finds the metadata belonging to that row. This works
    // only because CreateItemMetadata supplies an object of the type GetMetadata casts to;
    // otherwise the cast would give null here.
    GetMetadata(Add(iItem))->SetStartTime(sttExpected, iExpected);
  }

  IPlaylistItemPtr GetItem(int iIndex) override {
    // The list stores general interfaces, so the item is cast on the way out. An entry that is not
    // a playlist item comes back as null, not as an exception.
    return std::dynamic_pointer_cast<IPlaylistItem>(GetListItem(iIndex));
  }
  IPlaylistItemMetadataPtr GetMetadata(int iIndex) override {
    // Returns the row's own metadata object, so a value set through the result is seen by later
    // readers of that row.
    return std::dynamic_pointer_cast<IPlaylistItemMetadata>(GetListItemMetadata(iIndex));
  }

  // Metadata can be reached only by index. Looking it up by item throws, even for an item that is
  // in the list.
  IPlaylistItemMetadataPtr GetMetadataOfItem(const IPlaylistItemPtr&) override SKARVEL_NOT_USED;
  TItemPlaybackInfo GetItemPlaybackInfo(int) override SKARVEL_NOT_USED;
  int GetHistoryCount() override SKARVEL_NOT_USED;
  TTimeValue GetDuration() override SKARVEL_NOT_USED;
  TTimeValue GetEffectiveDuration() override SKARVEL_NOT_USED;
  TTimeValue GetActiveDuration() override SKARVEL_NOT_USED;
  int InsertFile(int, const std::string&, TFileImportTasks) override SKARVEL_NOT_USED;
  int InsertDirectory(int, const std::string&, TFileImportTasks) override SKARVEL_NOT_USED;
  int InsertFiles(int, const IStringsPtr&, TFileImportTasks) override SKARVEL_NOT_USED;
  int InsertFilesEx(int, const IStringsPtr&, TFileImportTasks, const IProgressIndicatorPtr&) override SKARVEL_NOT_USED;
  std::string ErrorCheckItem(int) override SKARVEL_NOT_USED;
  int ErrorCheck(const IStringsPtr&, const IProgressIndicatorPtr&) override SKARVEL_NOT_USED;
  void SkipToTime(TDateTime) override SKARVEL_NOT_USED;
  IPlaylistItemPtr GetNext(const IPlaylistItemPtr&) override SKARVEL_NOT_USED;
  // Throws even after AddWithStart. The expected time has to be read with
  // GetMetadata(index)->GetStartTime(sttExpected).
  TDateTime GetStartTime(int, TStartTimeType) override SKARVEL_NOT_USED;
  TDateTime GetBaseTime() override SKARVEL_NOT_USED;
  void SetBaseTime(TDateTime) override SKARVEL_NOT_USED;
  TDateTime GetBacktimingBaseTime() override SKARVEL_NOT_USED;
  TDateTime GetEndTime() override SKARVEL_NOT_USED;
  int GetErrorCount() override SKARVEL_NOT_USED;
  int GetUnderrunCount() override SKARVEL_NOT_USED;
  int IndexOfUniqueID(const std::string&) override SKARVEL_NOT_USED;
  std::string GetTitle() override SKARVEL_NOT_USED;
  void SetTitle(const std::string&) override SKARVEL_NOT_USED;
  bool ContainsSlot(TDateTime) override SKARVEL_NOT_USED;
  bool GetAutoAutoMix() override SKARVEL_NOT_USED;
  void SetAutoAutoMix(bool) override SKARVEL_NOT_USED;
  void AutoMix() override SKARVEL_NOT_USED;
  void AutoMixWithRules(const IAutoMixRuleListPtr&) override SKARVEL_NOT_USED;
  bool HandleDynamicContent(bool) override SKARVEL_NOT_USED;
  int GetRemainingCount() override SKARVEL_NOT_USED;
  TSetOfByte GetRegions(uint8_t) override SKARVEL_NOT_USED;
  void LoadFromFileEx(const std::string&, const IItemLookupPtr&, const IProgressIndicatorPtr&) override SKARVEL_NOT_USED;
  void SaveToFileWithFilter(const std::string&, const std::string&) override SKARVEL_NOT_USED;
  void UpdateBacktiming() override SKARVEL_NOT_USED;
  void BalanceFixTimes() override SKARVEL_NOT_USED;
  TDateTime GetNextFixedTime() override SKARVEL_NOT_USED;
  IPlaylistItemPtr GetNextFixedTimeItem() override SKARVEL_NOT_USED;
  void Traverse(const TItemCallback&) override SKARVEL_NOT_USED;
  void TraverseEx(const TItemCallback&, const TItemCallback&, const TSetOfByte&) override SKARVEL_NOT_USED;
  // Code under test has to loop over indexes, because the enumerator and both Traverse variants
  // throw.
  IPlaylistEnumeratorPtr GetEnumerator() override SKARVEL_NOT_USED;

protected:
  // Overrides the list's hook for per-row metadata. The item argument is ignored, so new metadata
  // is the same for any kind of item and starts with zero times. TFakePlaybackControl inherits
  // this, so its rows carry start times as well.
  IInterfacePtr CreateItemMetadata(const IInterfacePtr&) override {
    return CreateInstanceObject<TFakeItemMetadata>(Instance(), this);
  }
};

// ---------------------------------------------------------------- playout

class TFakePlaybackControl : public TFakePlaylist, public virtual IPlaybackControl {
  // It is a full fake playlist as well as a playback control. Its own rows and NextItems are
  // separate: adding an item to one does not change the other.
  SKARVEL_CLASS(TFakePlaybackControl, TFakePlaylist)

public:
  using TFakePlaylist::TFakePlaylist;
  // Null until set, and GetNextItems then returns null, which lets a test cover the case of no
  // upcoming list.
  IPlaylistPtr NextItems;
  std::string Failure;  // raised by GetNextItems when set
  IPlaylistPtr GetNextItems() override {
    // Checked first, so a failure wins even when NextItems is set. The text becomes the exception
    // message, and each call throws until the test clears the string.
    if (!Failure.empty()) throw Exception(Failure);
    // Hands out the same list object on every call, so changes made by a caller remain visible to
    // the next one.
    return NextItems;
  }
};

// An encoder that only counts listeners; everything else answers nothing.
class TFakeEncoder : public TUpdateObject, public virtual IBassStreamingEncoder {
  // Nothing throws here, unlike in the item and playlist doubles, so code may touch other encoder
  // members without failing the test. A wrong call therefore goes unnoticed.
  SKARVEL_CLASS(TFakeEncoder, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  int Listeners = 0;
  int GetListeners() override { return Listeners; }
  int GetSamplerate() override { return 0; }
  // Setters discard their value: after SetSamplerate(44100), GetSamplerate still returns 0.
  void SetSamplerate(int) override {}
  int GetDuckLevel() override { return 0; }
  void SetDuckLevel(int) override {}
  int GetDuckSpeed() override { return 0; }
  void SetDuckSpeed(int) override {}
  int GetSilenceLevel() override { return 0; }
  void SetSilenceLevel(int) override {}
  int GetHighPriorityFadeDuration() override { return 0; }
  void SetHighPriorityFadeDuration(int) override {}
  bool GetInputEnabled(TEncoderInput) override { return false; }
  void SetInputEnabled(TEncoderInput, bool) override {}
  bool GetLocalOutputEnabled() override { return false; }
  void SetLocalOutputEnabled(bool) override {}
  TEncoderOptions GetOptions() override { return {}; }
  void SetOptions(TEncoderOptions) override {}
  // Fixed, because Connect and Disconnect do nothing. Listeners is reported as set even though the
  // state reads as disconnected.
  TEncoderState GetState() override { return esDisconnected; }
  void Connect(bool) override {}
  void Disconnect() override {}
  IEncoderConnectionListPtr GetConnections() override { return nullptr; }
  // The channel count and the effective region count are not zero, unlike the other numbers here.
  int GetChannelCount() override { return 2; }
  int GetEffectiveRegionCount() override { return 1; }
  int GetRegionCount() override { return 0; }
  // The object getters return null, so code that goes beyond the listener count must check the
  // result before using it.
  IAudioSinkPtr GetMixerAudioSink(TEncoderMixer) override { return nullptr; }
  ILevelInfoPtr GetMixerLevelInfo(TEncoderMixer) override { return nullptr; }
  ILevelInfoPtr GetInputLevelInfo(TEncoderInput) override { return nullptr; }
  IDSPPluginListPtr GetMixerDSPPlugins(TEncoderMixer) override { return nullptr; }
  IDSPPluginListPtr GetBusDSPPlugins(TEncoderBus) override { return nullptr; }
  IDSPPluginListPtr GetInputDSPPlugins(TEncoderInput) override { return nullptr; }
  IAudioSinkProviderPtr GetInputAudioSinkProvider(TEncoderInput) override { return nullptr; }
  IAudioSinkPtr GetInputMixer(TEncoderInput) override { return nullptr; }
  bool IsInputMuted(TEncoderInput) override { return false; }
  IRecordDeviceAccessPtr GetRecordDeviceAccess(TEncoderMixer) override { return nullptr; }
  TTimeValue GetSilenceDuration() override { return 0; }
};

// The streaming module as the tools see it: a listener count.
class TFakeListenerCountModule : public IListenerCountModule {
public:
  // Separate from TFakeEncoder::Listeners; the two counts are not added or kept in step.
  int Listeners = 0;
  int GetCurrentListenerCount() override { return Listeners; }
};

// ---------------------------------------------------------------- actions

class TFakeAction : public TSerializableObject, public virtual IAction {
  // A title is all it holds. Unlike the item doubles, it keeps the value in a declared field and
  // has a working setter.
  SKARVEL_CLASS(TFakeAction, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("FakeAction").XMLNodeName("Action");
    TFieldDeclarer<TFakeAction> f(d);
    // Binds the stored name Title to fTitle. Without this declaration the title would still work
    // in memory, but the class description would not know the field.
    f.String("Title", &TFakeAction::fTitle);
  }
  using TSerializableObject::TSerializableObject;

  std::string GetTitle() override { return ReadField(fTitle); }
  // Goes through WriteField, the counterpart of ReadField in the getter, instead of assigning the
  // string directly.
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }

  // The caption is separate from the title and is not derived from it, so code that reads captions
  // fails here.
  std::string GetCaption() override SKARVEL_NOT_USED;
  void Execute(int, int) override SKARVEL_NOT_USED;
  void ExecuteAsync(int, int) override SKARVEL_NOT_USED;
  int GetTimeOffset() override SKARVEL_NOT_USED;
  void SetTimeOffset(int) override SKARVEL_NOT_USED;
  int GetPlaylist() override SKARVEL_NOT_USED;
  void SetPlaylist(int) override SKARVEL_NOT_USED;
  TActionOptions GetOptions() override SKARVEL_NOT_USED;
  void SetOptions(TActionOptions) override SKARVEL_NOT_USED;
  IActionPtr CloneAsAction() override SKARVEL_NOT_USED;

private:
  std::string fTitle;
};

class TFakeActionList : public TSerializableList, public virtual IActionList {
  SKARVEL_CLASS(TFakeActionList, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    // Names the list's own interface first and the interface of its elements second, as the fake
    // playlist does.
    d.ClassID("FakeActionList").XMLNodeName("Actions").ListGUIDs(IActionList::IID, IAction::IID);
  }
  using TSerializableList::TSerializableList;

  // Returns null for an entry that is not an action.
  IActionPtr GetItem(int iIndex) override { return std::dynamic_pointer_cast<IAction>(GetListItem(iIndex)); }
  // The list offers its entries one by one only; a joined text of captions has to be built by the
  // caller or tested elsewhere.
  std::string GetCaptions() override SKARVEL_NOT_USED;
  void Execute(int, int) override SKARVEL_NOT_USED;
  void ExecuteAsync(int, int) override SKARVEL_NOT_USED;
};

// ---------------------------------------------------------------- configuration

using test::TMemoryConfiguration;

// ---------------------------------------------------------------- factory and instance

// The factory's registry with the playlist-model services of the instance core.
class TToolsTestFactory : public TFactoryRegistry {
public:
  explicit TToolsTestFactory(IInstanceData& iInstance) : fInstance(iInstance) {}
  // Entries must be lower case and without the dot, such as mp3, because IsAudioFile compares them
  // with an extension in that form. While the vector is empty, no file counts as audio.
  std::vector<std::string> AudioExtensions;
  int PlaylistsCreated = 0;
  // Shares ownership, so the playlist can still be inspected after the tool has released it. Only
  // the latest is kept; PlaylistsCreated shows whether there were more.
  std::shared_ptr<TFakePlaylist> LastPlaylist;

  IPlaylistPtr CreatePlaylist() override {
    ++PlaylistsCreated;
    LastPlaylist = CreateInstanceObject<TFakePlaylist>(fInstance);
    return LastPlaylist;
  }
  // Neither counted nor remembered, unlike playlists.
  IActionListPtr CreateActionList() override { return CreateInstanceObject<TFakeActionList>(fInstance); }
  IStringsPtr GetAudioFileExtensions() override {
    // A new list is built on each call, so a later change to AudioExtensions shows in the next
    // result.
    IStringsPtr list = TStringsAdapter::Create();
    list->AddStringArray(AudioExtensions);
    return list;
  }
  bool IsAudioFile(const std::string& iFilename) override {
    // Accepts both slash styles. Without a separator find_last_of returns npos, and adding 1 wraps
    // it to 0, which keeps the whole string. A path ending in a separator gives an empty name.
    const std::string name = iFilename.substr(iFilename.find_last_of("/\\") + 1);
    const size_t dot = name.rfind('.');
    // The empty test must come first, because name[0] is read next. A name such as .mp3 is treated
    // as a hidden file without an extension, and README has no dot, so both return false.
    if (name.empty() || name[0] == '.' || dot == std::string::npos) return false;
    // Only the part after the last dot counts: music/Live.Set.MP3 gives the name Live.Set.MP3 and
    // the extension MP3, which becomes mp3 below.
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, so each char is first made unsigned. This matters
    // for names with bytes above 127.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& known : AudioExtensions)
      if (known == extension) return true;
    return false;
  }

private:
  IInstanceData& fInstance;
};

// A test instance with a corrected clock, runtime data, regions, a
// configuration, modules and the playlist-model factory services.
class TToolsTestInstance : public TTestInstance {
public:
  // Provide registers each service and returns it with its concrete type, so a test can fill
  // Config and Modules directly while the tools see only the interfaces. The factory is registered
  // in the body, after all members, including fFactory, have been constructed.
  TToolsTestInstance()
      : Config(Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>())),
        Modules(Provide<IModuleList>(std::make_shared<TFakeModuleList>())) {
    ProvideUnowned<IFactory>(fFactory);
  }

  TToolsTestFactory& Factory() { return fFactory; }
  TDateTime GetTimeCorrection() override { return TimeCorrection; }
  std::string GetRuntimeData(const std::string& iKey) override {
    // An unknown key gives an empty string and leaves the map unchanged, so a tool cannot tell a
    // missing key from an empty value.
    auto found = RuntimeData.find(iKey);
    return found == RuntimeData.end() ? std::string() : found->second;
  }
  std::string GetInstanceName() override { return InstanceName; }
  TAllRegionConfigArray GetAllRegionConfig() override { return Regions; }

  std::shared_ptr<TMemoryConfiguration> Config;
  std::shared_ptr<TFakeModuleList> Modules;
  // Measured in days, like other date values: one hour is 1.0 / 24. It stays 0 unless a test sets
  // it.
  TDateTime TimeCorrection = 0;
  std::map<std::string, std::string> RuntimeData;
  std::string InstanceName;
  TAllRegionConfigArray Regions;

private:
  // Receives a reference to this instance, which the factory keeps for the objects it creates. The
  // instance must therefore outlive any use of the factory.
  TToolsTestFactory fFactory{*this};
};

// The day number of a local date and time.
inline TDateTime DateTimeOf(int iYear, int iMonth, int iDay, int iHour = 0, int iMinute = 0, int iSecond = 0) {
  TDateTime value = 0;
  // The result is checked so that a mistyped date stops the test with an exception instead of
  // continuing with the initial 0. Omitted time arguments mean midnight: DateTimeOf(2024, 5, 1)
  // encodes 00:00:00 on that day.
  if (!TryEncodeDateTime(TDateTimeParts{iYear, iMonth, iDay, iHour, iMinute, iSecond, 0}, value))
    throw EConvertError("bad test date");
  return value;
}

}  // namespace skarvel::test
