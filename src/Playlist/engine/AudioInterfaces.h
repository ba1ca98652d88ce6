#pragma once
// What the playlist model asks of the audio engine: audio sources, the
// multi audio source of aggregated items, sidecar metadata, automatic cue
// search and loudness measurement. The engine implements them; the model
// obtains them through the factory and the instance's services.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IFilePlaylistItem;
using IFilePlaylistItemPtr = std::shared_ptr<IFilePlaylistItem>;
class IFileData;
using IFileDataPtr = std::shared_ptr<IFileData>;
class IProgressIndicator;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;

enum TAudioSourceOption { asoLogging, asoWorkActionLists, asoLoop, asoWarning };
SKARVEL_DESCRIBE_ENUM(TAudioSourceOption, "aso", (asoLogging), (asoWorkActionLists), (asoLoop), (asoWarning))
using TAudioSourceOptions = TSet<TAudioSourceOption>;

// The parts of an item's metadata that the metadata readers deliver.
enum TMetadataPart {
  mpGeneral,  // title, artist, external ID, end type, item type
  mpComment,
  mpAttributes,
  mpDuration,
  mpCueData,
  mpLoudness,
  mpNormalization,  // the amplification derived from replay gain
  mpArtwork
};
SKARVEL_DESCRIBE_ENUM(TMetadataPart, "mp", (mpGeneral), (mpComment), (mpAttributes), (mpDuration), (mpCueData),
                      (mpLoudness), (mpNormalization), (mpArtwork))
using TMetadataParts = TSet<TMetadataPart>;

// One loudness measurement. -1000 in Levels: not measured; -1 in the
// positions: no sample reached that level.
struct TLoudnessInfo {
  static constexpr int LEVEL_STEPS = 101;  // whole dB from -100 to 0
  double Duration = 0;                     // seconds
  TLevelsByType Levels{};                  // dBFS, dBTP, LUFS
  std::array<double, LEVEL_STEPS> FirstSampleValuePosition{};
  std::array<double, LEVEL_STEPS> LastSampleValuePosition{};
  double LoudnessRange = -1000;  // LU (EBU Tech 3342); -1000: not measured
};

// What a source does beyond sounding; the plain base can do none of these.
enum TAudioSourceCapability {
  ascCueable,       // duration and position work
  ascDynamicTitle,  // a title that changes while playing
  ascCueMode,
  ascLoop
};
SKARVEL_DESCRIBE_ENUM(TAudioSourceCapability, "asc", (ascCueable), (ascDynamicTitle), (ascCueMode), (ascLoop))
using TAudioSourceCapabilities = TSet<TAudioSourceCapability>;

class IAudioSink;
using IAudioSinkPtr = std::shared_ptr<IAudioSink>;
class IPlaybackDevice;
using IPlaybackDevicePtr = std::shared_ptr<IPlaybackDevice>;
class ICueData;
using ICueDataPtr = std::shared_ptr<ICueData>;
class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;
class ILevelInfo;
using ILevelInfoPtr = std::shared_ptr<ILevelInfo>;

// One playlist item played into a sink. Its owner attaches it, starts,
// pauses, stops and fades it, and hears from it through its observers:
// MSG_AUDIOSOURCE_EOF, _ENDOFFADE, _MARKER (Data[0] the cue position type),
// _CUEDATA_EOFWARNING, _CUEDATA_NEXTITEMPREROLL and _CONTENTCHANGE, each sent
// after the change message of the bracket that produced it. Volume and
// amplification are dB; positions and durations seconds.
class IAudioSource : public virtual IUpdateObject {
public:
  ~IAudioSource() override;
  // nullptr detaches; attaching the attached sink again does nothing.
  virtual void Attach(const IAudioSinkPtr& iSink) = 0;
  virtual void Detach() = 0;
  virtual IPlaylistItemPtr GetItem() = 0;
  // The region handed to the logger.
  virtual uint8_t GetRegion() = 0;
  virtual void SetRegion(uint8_t iValue) = 0;
  virtual TAudioSourceCapabilities GetCapabilities() = 0;
  virtual TAudioSourceOptions GetOptions() = 0;
  // With asoLogging the source logs its item while it plays; with
  // asoWorkActionLists it runs its item's start actions when it starts, its
  // stop actions when it stops, pauses, ends or ends a fade, and the actions
  // of action markers that playback passes.
  virtual void SetOptions(TAudioSourceOptions iValue) = 0;
  virtual float GetAmplification() = 0;
  virtual void SetAmplification(float iValue) = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual TTimeValue GetPreroll() = 0;
  virtual void SetPreroll(TTimeValue iValue) = 0;
  virtual TTimeValue GetNextItemPreroll() = 0;
  virtual void SetNextItemPreroll(TTimeValue iValue) = 0;
  virtual bool GetIsPlaying() = 0;
  // Start while playing, and Pause, Stop or FadeOut while not, do nothing.
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut(TTimeValue iDuration) = 0;
  // To the item's cue-in.
  virtual void Reset() = 0;
  // Attaches a sink that the device opens; a playing source keeps playing.
  virtual void ChangeDevice(const IPlaybackDevicePtr& iDevice) = 0;
  // Copies the markers (with their metadata) into the source's own cue data.
  virtual void SetCueData(const ICueDataPtr& iValue) = 0;
  // Length of the opened audio; sources that are not cueable raise.
  virtual TTimeValue GetDuration() = 0;
  // The playing position; sources that are not cueable raise.
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual float GetPitch() = 0;
  virtual void SetPitch(float iValue) = 0;
  virtual float GetTempo() = 0;
  virtual void SetTempo(float iValue) = 0;
  virtual void SetVolumeEnvelope(const IEnvelopePtr& iValue) = 0;
  // nullptr when the source has no levels to show.
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  // Raises unless the source has ascDynamicTitle.
  virtual std::string GetDynamicTitle() = 0;
  virtual bool IsCueable() = 0;
  // The file behind the source is still being written.
  virtual bool IsGrowing() = 0;
  // Repeats a short snippet at the position, for cueing by ear.
  virtual void CueModeOn(TTimeValue iPosition) = 0;
  virtual void CueModeOff() = 0;
};
using IAudioSourcePtr = std::shared_ptr<IAudioSource>;

// A source that the audio engine starts by itself when another source ends
// or reaches a position: on the rendering side, to the block or the sample,
// not once a control thread has noticed the end. Its owner still starts it
// as usual afterwards, which then changes nothing audible.
class IFollowingAudioSource : public virtual IInterface {
public:
  static constexpr TGUID IID = "{EF7A688A-9642-4BF6-9D8F-DE84EC3DF6DD}"_guid;
  ~IFollowingAudioSource() override = default;
  // Arms the start after iLeader at iPosition seconds of the leader's own
  // time line (below 0: at its end); false when the two cannot be linked
  // (another kind of source, one playing already): the owner starts it then.
  virtual bool StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) = 0;
  // Takes an armed start back; nothing when none is armed.
  virtual void CancelStartAfter() = 0;
  // Whether the armed start took place: it sounds, and whoever takes the
  // source over leaves its place and sink as they are.
  virtual bool HasStartedAfter() = 0;
};
using IFollowingAudioSourcePtr = std::shared_ptr<IFollowingAudioSource>;

// A source that acts on its own fade-out and cue-out markers on the
// rendering side: the fade sets in, and the sound stops, on the marker's
// frame, not once a control thread has heard of the marker. Its owner still
// acts on the marker as usual afterwards; it tells the source which of the
// two it will act on.
class IMarkerActingAudioSource : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5C1E7B0D-3A8F-4C62-9E4B-7D2A61F0C8E3}"_guid;
  ~IMarkerActingAudioSource() override = default;
  // iFadeOut: fade out from the fade-out marker to the item's fade end
  // (never while the source loops); iCueOut: fall silent at the cue-out.
  virtual void SetMarkerActions(bool iFadeOut, bool iCueOut) = 0;
};
using IMarkerActingAudioSourcePtr = std::shared_ptr<IMarkerActingAudioSource>;

// The current output levels of a source, one per channel.
class ILevelInfo : public virtual IInterface {
public:
  ~ILevelInfo() override;
  virtual std::vector<double> GetLevels() = 0;
};

// Items that want to know when a source of theirs starts playing on air.
class INotifyItemStarted : public virtual IInterface {
public:
  static constexpr TGUID IID = "{98DC4C2A-3431-428B-BA0A-AF07C4BCFA59}"_guid;
  ~INotifyItemStarted() override;
  virtual void ItemStarted(const IAudioSourcePtr& iSource) = 0;
};

class IMultiPlaylist;

// Plays the entries of a multi-playlist, each at its offset, mixed by region.
class IMultiAudioSource : public virtual IAudioSource {
public:
  ~IMultiAudioSource() override;
  // The start of the latest part that started before the current position
  // (of the earliest that starts after it), less iBefore, not below 0;
  // iFrom is not used.
  virtual TTimeValue FindPreviousOffset(TTimeValue iFrom, TTimeValue iBefore) = 0;
  virtual TTimeValue FindNextOffset(TTimeValue iFrom, TTimeValue iBefore) = 0;
  // The time line offset of part iIndex.
  virtual TTimeValue GetItemOffset(int iIndex) = 0;
  // Takes the parts' offsets and cue positions again from an edited list
  // and plays on at the same time line position.
  virtual void SyncPlaylist(const std::shared_ptr<IMultiPlaylist>& iPlaylist) = 0;
};
using IMultiAudioSourcePtr = std::shared_ptr<IMultiAudioSource>;

// Sidecar (".smd") and tag metadata of one file item.
class IMetadataHandler : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{D8728C41-BFEE-43C8-A1E1-00777A7D75A7}"_guid;
  ~IMetadataHandler() override;
  // Binds the handler to the one item it serves, before any other call.
  virtual void SetItem(const IFilePlaylistItemPtr& iItem) = 0;
  // Applies what it finds among the wanted parts and markers to the item and
  // removes what it applied from both sets.
  virtual void ReadSMDEx(TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers) = 0;
  // The further readers of the import pipeline, same contract. A handler
  // that cannot read a source delivers nothing from it.
  virtual void ReadDurationEx(TMetadataParts&, TCuePositionTypes&) {}
  virtual void ReadCustomTagEx(TMetadataParts&, TCuePositionTypes&) {}
  virtual void ReadNativeTagsEx(TMetadataParts&, TCuePositionTypes&) {}
  // The album artwork of the file's tags; false when there is none.
  virtual bool ReadAlbumArt(std::string& oMimeType, TBytes& oData) {
    (void)oMimeType;
    (void)oData;
    return false;
  }
  // The short forms: every part and every marker wanted, what is left discarded.
  virtual void ReadSMD() { ReadAllOf(&IMetadataHandler::ReadSMDEx); }
  virtual void ReadDuration() { ReadAllOf(&IMetadataHandler::ReadDurationEx); }
  virtual void ReadCustomTag() { ReadAllOf(&IMetadataHandler::ReadCustomTagEx); }
  virtual void ReadNativeTags() { ReadAllOf(&IMetadataHandler::ReadNativeTagsEx); }
  // Empty when the file or the tag cannot be read.
  virtual std::string GetTagData(const std::string& iTag) = 0;
  virtual void WriteSMD() = 0;
  // The item's metadata inside the file's own tag; EMessage where the file
  // kind or its location cannot take it.
  virtual void WriteCustomTag() = 0;

private:
  void ReadAllOf(void (IMetadataHandler::*iReader)(TMetadataParts&, TCuePositionTypes&)) {
    TMetadataParts parts = TMetadataParts::FromOrdinals(TOrdinalSet::Range(mpArtwork + 1));
    TCuePositionTypes markers = TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT));
    (this->*iReader)(parts, markers);
  }
};
using IMetadataHandlerPtr = std::shared_ptr<IMetadataHandler>;

class IAutoCueEngine : public virtual IInterface {
public:
  static constexpr TGUID IID = "{35BC17F8-6AD8-412C-A55C-6D65ECD67647}"_guid;
  ~IAutoCueEngine() override;
  // Sets those of cue-in, fade-out and cue-out that are in iTypes; iForce
  // overrides the engine's configured per-position switches.
  virtual void PerformAutoCueSelective(const IFilePlaylistItemPtr& iItem, TCuePositionTypes iTypes, bool iForce) = 0;
  // Cue-in, fade-out and cue-out as the engine's switches allow.
  virtual void PerformAutoCue(const IFilePlaylistItemPtr& iItem) {
    PerformAutoCueSelective(iItem, TCuePositionTypes{ptCueIn, ptFadeOut, ptCueOut}, false);
  }
};
using IAutoCueEnginePtr = std::shared_ptr<IAutoCueEngine>;

class ILoudnessAnalyzer : public virtual IInterface {
public:
  static constexpr TGUID IID = "{F6737F9A-B0E5-4968-A6D9-B2061B941729}"_guid;
  ~ILoudnessAnalyzer() override;
  virtual void AnalyzeFile(const IFileDataPtr& iFileData, TLoudnessInfo& oResult,
                           const IProgressIndicatorPtr& iPIndicator) = 0;
  // Reads a decoding float channel of the audio engine to its end.
  virtual void AnalyzeChannel(uint32_t iChannel, TLoudnessInfo& oResult, const IProgressIndicatorPtr& iPIndicator) = 0;
};
using ILoudnessAnalyzerPtr = std::shared_ptr<ILoudnessAnalyzer>;

class IMultiPlaylist;
using IMultiPlaylistPtr = std::shared_ptr<IMultiPlaylist>;

// What items need made of the audio engine: an instance service
// (AudioSourceFactory below).
class IAudioSourceFactory : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{8BE2C4F8-2D0A-4F7A-B71E-3F319B1C67C5}"_guid;
  ~IAudioSourceFactory() override;
  virtual IMetadataHandlerPtr CreateMetadataHandler(const IPlaylistItemPtr& iItem) = 0;
  // A local file opened directly, without the file manager.
  virtual IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iFilename) = 0;
  virtual IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) = 0;
  // Plays the entries of the multi-playlist, each at its offset, by region;
  // in failsafe mode entries that fail are silenced.
  virtual IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iList,
                                                 const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                                 bool iFailsafe) = 0;
  // A network stream: reconnects within iTimeout seconds (0: for ever), fades
  // in and detects silence; raises "Stream not available" when it cannot open.
  virtual IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                         TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                         TTimeValue iSilenceDetection) = 0;
  // Plays iSlave for at most iDuration seconds, passing start, pause, stop
  // and fade-out on; with iDisableLoggingAndActions it neither logs nor runs
  // the item's action lists itself.
  virtual IAudioSourcePtr CreateSlaveAudioSource(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSlave,
                                                 TTimeValue iDuration, bool iDisableLoggingAndActions) = 0;
};

// The instance's audio source factory; EIntfCastError when it has none.
IAudioSourceFactory& AudioSourceFactory(IInstanceData& iInstance);

}  // namespace skarvel
