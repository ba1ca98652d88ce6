#pragma once
// The players of the playout: the source controls that play one item on one
// sink, the players of a playlist with the callback through which they hand
// their commands to their owner, and where a playlist's content came from.
// The playback control, the cartwall and the windows all use these, so they
// live below the modules.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- vocabulary

// The state of a player; its key is what a player publishes as its logic
// parameter "State". Values from psPFL on are never taken by a playlist
// player: they serve modules that report or show player status.
enum TPlayerState {
  psEmpty,
  psLoading,
  psLoaded,
  psPlaying,
  psFading,
  psEOF,
  psError,
  psPaused,
  psStopped,
  psPFL,
  psFlashEOF,
  psNext,
  psPlayed,
  psSkipped,
  psOverflow,
  psRegion,
  psOffAir
};
SKARVEL_DESCRIBE_ENUM(TPlayerState, "ps", (psEmpty), (psLoading), (psLoaded), (psPlaying), (psFading), (psEOF),
                      (psError), (psPaused), (psStopped), (psPFL), (psFlashEOF), (psNext), (psPlayed), (psSkipped),
                      (psOverflow), (psRegion), (psOffAir))

// How far one playlist item has come in the player that holds it.
enum TPlaybackState { pbsNone, pbsBuffered, pbsPlaying, pbsPaused, pbsFading, pbsEOF, pbsError };
SKARVEL_DESCRIBE_ENUM(TPlaybackState, "pbs", (pbsNone), (pbsBuffered), (pbsPlaying), (pbsPaused), (pbsFading), (pbsEOF),
                      (pbsError))

// What readers of an on-air playlist (status pages, the REST server) see of
// its play; the playback control offers it beside IPlaybackControl.
class IPlaybackControlView : public virtual IInterface {
public:
  static constexpr TGUID IID = "{2E5B7C91-4A3D-4F8E-B6C2-9D1E0F3A5B77}"_guid;
  // pbsNone, -1 and -1 for an item that no player holds.
  virtual void GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex, TTimeValue& oPosition) = 0;
  virtual bool GetAutomation() = 0;
};
using IPlaybackControlViewPtr = std::shared_ptr<IPlaybackControlView>;

// The playback state of an item held by a player in iState.
constexpr TPlaybackState PlaybackStateOf(TPlayerState iState) {
  switch (iState) {
    case psLoaded:
    case psStopped:
      return pbsBuffered;
    case psPlaying:
      return pbsPlaying;
    case psPaused:
      return pbsPaused;
    case psFading:
      return pbsFading;
    case psEOF:
      return pbsEOF;
    case psError:
      return pbsError;
    default:
      return pbsNone;
  }
}

// The kind of a player; first value of every message a player posts.
enum TPlayerType { ptOrdinaryPlayer, ptPFLPlayer, ptErrorCheck };
SKARVEL_DESCRIBE_ENUM(TPlayerType, "pt", (ptOrdinaryPlayer), (ptPFLPlayer), (ptErrorCheck))

// The default option sets.
constexpr TPlayerControlOptions DEFAULT_PLAYER_CONTROL_OPTIONS{
    poAutoLoad,        poAutoUnloadSTOP, poAutoUnloadEOF, poAutoStopOnEOF,       poAutoReleasePause,
    poUseInAutomation, poHistoryOnClose, poLogging,       poIndependentPFLEndMon};
constexpr TPlaybackControlOptions DEFAULT_PLAYBACK_CONTROL_OPTIONS{
    plcoAllowAutomation, plcoAutomationSinglePlayer, plcoCleanUpHistory,   plcoCleanUpHistoryTop,
    plcoUseRecycleBin,   plcoHandleFixedTime,        plcoFixedTimeWaitHard};

// ---------------------------------------------------------------- source control

// Where a source control's play is; a new control is stopped.
enum TSourceControlState : uint8_t { scsStopped, scsPlaying, scsPaused, scsFading, scsEOF };
SKARVEL_DESCRIBE_ENUM(TSourceControlState, "scs", (scsStopped), (scsPlaying), (scsPaused), (scsFading), (scsEOF))

enum TSourceControlOption : uint8_t {
  scoAutoFadeOut,     // fade at the fade-out cue point (not while looping)
  scoAutoCueOut,      // the cue-out cue point ends the play
  scoAutoRewind,      // at the end stop and rewind instead of resting at EOF
  scoLoop,            // loop from the loop-in point
  scoLogging,         // the source logs its item while it plays
  scoWorkActionLists  // the source runs its item's action lists
};
SKARVEL_DESCRIBE_ENUM(TSourceControlOption, "sco", (scoAutoFadeOut), (scoAutoCueOut), (scoAutoRewind), (scoLoop),
                      (scoLogging), (scoWorkActionLists))
using TSourceControlOptions = TSet<TSourceControlOption>;

// Plays one item through one audio source on one sink and keeps its state of
// play. Its observers hear MSG_SOURCECONTROL_CHANGE, _STARTNEXT, _FADE, _EOF
// (Data[0] the playback duration in seconds), _EOFWARNING and
// _CONTENTCHANGE; the on-air control adds MSG_ONAIRSOURCECONTROL_MARKER
// (Data[0] the cue position type), the PFL controls MSG_PFLSOURCECONTROL_START/_STOP and the external PFL
// MSG_EXTPFLSOURCECONTROL_START/_STOP (Data[0] the count after the change);
// those that concern the item carry it as ExtData. Volumes are dB, times seconds.
class ISourceControl : public virtual IUpdateObject {
 public:
  static constexpr TGUID IID = "{8238D611-D6A6-486D-BB1C-D1CE55B5B027}"_guid;
  ~ISourceControl() override;
  virtual IPlaylistItemPtr GetItem() = 0;
  virtual IAudioSourcePtr GetSource() = 0;
  // The control itself: the source's levels, or none.
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  virtual bool IsCueable() = 0;
  virtual bool IsPlaying() = 0;
  // 0 for an item that is not cueable.
  virtual TTimeValue GetDuration() = 0;
  virtual TTimeValue GetPosition() = 0;
  // Ignored for items that are not cueable; at EOF the control pauses there.
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual TSourceControlState GetState() = 0;
  virtual TSourceControlOptions GetOptions() = 0;
  virtual void SetOptions(TSourceControlOptions iValue) = 0;
  // The instance's corrected clock, the position and the tick count at the last start.
  virtual TDateTime GetStartTime() = 0;
  virtual TTimeValue GetStartPosition() = 0;
  virtual int64_t GetStartTickCount() = 0;
  virtual float GetVolume() = 0;
  // Reaches the source except during a fade.
  virtual void SetVolume(float iValue) = 0;
  // Seconds before the end at which MSG_SOURCECONTROL_EOFWARNING comes; 0: none.
  virtual TTimeValue GetEOFWarning() = 0;
  virtual void SetEOFWarning(TTimeValue iValue) = 0;
  // 0: the instance's default fade length.
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  // Kept for the owner; the control does not use it.
  virtual TTimeValue GetPreroll() = 0;
  virtual void SetPreroll(TTimeValue iValue) = 0;
  // The preroll of the item that follows: MSG_SOURCECONTROL_STARTNEXT comes
  // that long before the end; 0: no such marker.
  virtual TTimeValue GetNextItemPreroll() = 0;
  virtual void SetNextItemPreroll(TTimeValue iValue) = 0;
  // Seconds since the last start.
  virtual TTimeValue GetPlaybackDuration() = 0;
  virtual bool IsAfterStartNext() = 0;
  virtual bool IsAfterEOFWarning() = 0;
  // Play from stopped or paused; pause while playing or fading; stop and
  // rewind from any state; fade out while playing. Others do nothing.
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut() = 0;
  // Plays the last iDuration seconds of the item (negative: the instance's
  // end-monitoring length).
  virtual void EndMon(TTimeValue iDuration) = 0;
};
using ISourceControlPtr = std::shared_ptr<ISourceControl>;

// ---------------------------------------------------------------- players

class IPlayerControl;
class IPlayerControlOwner;

// One player of a playlist (or another owner). Its observers hear
// MSG_PLAYERCONTROL_START, _STOP, _PFLON, _PFLOFF, _STATECHANGE, _CHANGE and
// _EOFWARNING, each with Data beginning with the player type, the owner's
// index and the player's index; MSG_PLAYERCONTROL_STOP adds the playback
// duration in seconds, _STATECHANGE the old state, the new state and whether
// the item is past its end-of-file warning. START, STOP and STATECHANGE carry
// the item as ExtData. _RELOADING, _ITEMCHANGE and MSG_LEVELINFO_CHANGE
// carry nothing; the generic MSG_CHANGE with the change bits comes before
// each MSG_PLAYERCONTROL_CHANGE.
// User commands are resolved by the player's state and handed to the owner
// (IPlayerControlOwner), which decides and calls the guarded operations.
class IPlayerControl : public virtual IUpdateObject {
 public:
  static constexpr TGUID IID = "{1FF32F04-B5BF-4EEF-9652-AF927D9145C2}"_guid;
  ~IPlayerControl() override;
  virtual TPlayerState GetState() = 0;
  virtual IPlaylistItemPtr GetItem() = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& iValue) = 0;
  virtual std::string GetColor() = 0;
  virtual void SetColor(const std::string& iValue) = 0;
  virtual bool GetPFL() = 0;
  // Asks the owner for PFL on or off.
  virtual void SetPFL(bool iValue) = 0;
  virtual TTimeValue GetPosition() = 0;
  virtual bool GetIsNext() = 0;
  virtual void SetIsNext(bool iValue) = 0;
  virtual bool GetAutoFadeOut() = 0;
  virtual void SetAutoFadeOut(bool iValue) = 0;
  virtual bool GetDisableLoop() = 0;
  virtual void SetDisableLoop(bool iValue) = 0;
  virtual int GetIndex() = 0;
  virtual int GetPlaybackControlIndex() = 0;
  virtual TPlayerType GetPlayerType() = 0;
  virtual std::string GetCommandID() = 0;
  // The routing node of the player's outputs ("_PFL" appended for PFL).
  virtual std::string GetDeviceConfigID() = 0;
  virtual IAudioSourcePtr GetSource() = 0;
  virtual ISourceControlPtr GetOnAirSourceControl() = 0;
  // Creates the PFL control on first use; raises "Error opening PFL source: %s".
  virtual ISourceControlPtr GetPFLSourceControl() = 0;
  virtual IAudioSourcePtr GetPFLSource() = 0;
  virtual TTimeValue GetEOFWarning() = 0;
  virtual void SetEOFWarning(TTimeValue iValue) = 0;
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  virtual TTimeValue GetPreroll() = 0;
  virtual void SetPreroll(TTimeValue iValue) = 0;
  virtual TTimeValue GetNextItemPreroll() = 0;
  virtual void SetNextItemPreroll(TTimeValue iValue) = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual TPlayerControlOptions GetOptions() = 0;
  virtual void SetOptions(TPlayerControlOptions iValue) = 0;
  // Playing and not yet past its start-next point (or in an automatic fade
  // before it): the playlist's current player.
  virtual bool IsActive() = 0;
  virtual bool IsAfterStartNext() = 0;
  virtual bool IsAfterEOFWarning() = 0;
  // The player itself: the PFL levels while PFL is on, else the on-air ones.
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  // Ask the owner to open the item (in the background, or at once).
  virtual void Open(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                    const ISourceControlPtr& iSourceControl) = 0;
  virtual void OpenSync(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                        const ISourceControlPtr& iSourceControl) = 0;
  virtual void Close() = 0;
  // Stops observing the item and forgets it; the state stays.
  virtual void ReleaseItem() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Reset() = 0;
  // Fades at once, without asking the owner.
  virtual void FadeOut() = 0;
  // Leaves ioAccept as it is when the player has no owner.
  virtual void CanOpen(const IPlaylistItemPtr& iItem, bool& ioAccept) = 0;
  virtual std::string GetErrorMessage() = 0;
  // Resolves toggles by the state and hands the command to the owner.
  virtual void ExecutePlayerCommand(TPlayerCommand iCommand) = 0;
};
using IPlayerControlPtr = std::shared_ptr<IPlayerControl>;

// What a player's owner calls back once it allowed a command; each acts only
// in the states where it applies.
class IOwnedPlayerControl : public virtual IPlayerControl {
 public:
  ~IOwnedPlayerControl() override;
  virtual bool DoStart() = 0;
  virtual void DoStop() = 0;
  virtual bool DoPause() = 0;
  virtual void DoReset() = 0;
  virtual void DoSetPFL(bool iValue) = 0;
  virtual void DoFadeOut() = 0;
  // Never raises: a failure puts the player in psError with its message.
  // iPrebufferSourceControl, when given, is taken over instead of building.
  virtual void DoOpen(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata, bool iAsync,
                      const ISourceControlPtr& iPrebufferSourceControl) = 0;
  virtual void DoInheritSourceControl(const ISourceControlPtr& iSourceControl) = 0;
  virtual void DoClose() = 0;
  // Who decides on the player's commands; nullptr: the player ignores them.
  // The owner outlives the player.
  virtual void SetPlayerOwner(IPlayerControlOwner* iOwner) = 0;
};

// The owner of players (the playback control): the player hands it every
// plain command (pcStart, pcPause, pcStop, pcFadeOut, pcPFLOn, pcPFLOff,
// pcReset, pcClose) and its open requests, under the player's lock.
class IPlayerControlOwner {
 public:
  virtual ~IPlayerControlOwner();
  virtual void PlayerCommand(IOwnedPlayerControl& iSender, TPlayerCommand iCommand) = 0;
  virtual void PlayerCanOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem, bool& ioAccept) = 0;
  virtual void PlayerOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem,
                          const IPlaylistItemMetadataPtr& iMetadata, const ISourceControlPtr& iSourceControl,
                          bool iAsync) = 0;
};

// A player of a playlist: it also loads items of its types by itself in assist mode.
class IPlaylistPlayerControl : public virtual IOwnedPlayerControl {
 public:
  static constexpr TGUID IID = "{375F8494-F8AB-438B-B1AD-61866BF54DB9}"_guid;
  ~IPlaylistPlayerControl() override;
  virtual TPlaylistItemTypes GetAutoLoadItemTypes() = 0;
  virtual void SetAutoLoadItemTypes(TPlaylistItemTypes iValue) = 0;
};
using IPlaylistPlayerControlPtr = std::shared_ptr<IPlaylistPlayerControl>;

// ---------------------------------------------------------------- content

// The version of a playlist as the database keeps it; saved, copied and
// cleared as any serializable object.
class IPlaylistVersionInfo : public virtual ISerializable {
 public:
  ~IPlaylistVersionInfo() override;
  virtual std::string GetVersion() = 0;
  virtual void SetVersion(const std::string& iValue) = 0;
  virtual std::string GetEditUser() = 0;
  virtual void SetEditUser(const std::string& iValue) = 0;
  virtual std::string GetEditComputer() = 0;
  virtual void SetEditComputer(const std::string& iValue) = 0;
  virtual TDateTime GetEditTime() = 0;
  virtual void SetEditTime(TDateTime iValue) = 0;
};
using IPlaylistVersionInfoPtr = std::shared_ptr<IPlaylistVersionInfo>;

class IPlaylistExporter;
using IPlaylistExporterPtr = std::shared_ptr<IPlaylistExporter>;

// Where a playlist's content came from. Immutable: a new source is a new provider.
class IPlaylistContentProvider : public virtual IUpdateObject {
 public:
  static constexpr TGUID IID = "{52C61A6A-B96D-4819-A02A-5188AD7F42F9}"_guid;
  ~IPlaylistContentProvider() override;
  virtual std::string GetShortCaption() = 0;
  virtual std::string GetLongCaption() = 0;
  virtual bool Equals(const std::shared_ptr<IPlaylistContentProvider>& iOther) = 0;
  virtual bool CanSaveContent() = 0;
  virtual void SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr& iBaseContent,
                           IPlaylistVersionInfoPtr& ioVersionInfo) = 0;
  // The content as the source holds it now.
  virtual void GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) = 0;
};
using IPlaylistContentProviderPtr = std::shared_ptr<IPlaylistContentProvider>;

class IUntitledPlaylistContentProvider : public virtual IPlaylistContentProvider {
 public:
  static constexpr TGUID IID = "{2B50E853-3B16-4EE8-8B40-9D9442E16FDE}"_guid;
  ~IUntitledPlaylistContentProvider() override;
};

class IFilePlaylistContentProvider : public virtual IPlaylistContentProvider {
 public:
  static constexpr TGUID IID = "{AFF1CDD5-12A9-4110-B692-DDDE0AE3D8AF}"_guid;
  ~IFilePlaylistContentProvider() override;
  virtual std::string GetFilename() = 0;
  // nullptr when the file was loaded without one.
  virtual IPlaylistExporterPtr GetExporter() = 0;
};

// An hour playlist of a configured database: the database's unique ID, the
// hour slot and the sub-playlist (0: the hour's main playlist).
class IDatabasePlaylistContentProvider : public virtual IPlaylistContentProvider {
 public:
  static constexpr TGUID IID = "{91C85B0F-4DFE-4B19-BB34-D3A06EFFC23D}"_guid;
  ~IDatabasePlaylistContentProvider() override;
  virtual std::string GetDatabase() = 0;
  virtual TDateTime GetSlot() = 0;
  virtual int GetSubPlaylist() = 0;
};

enum TPlaylistContentStatusFlag { pcsfModifiedLocally };
SKARVEL_DESCRIBE_ENUM(TPlaylistContentStatusFlag, "pcsf", (pcsfModifiedLocally))
using TPlaylistContentStatusFlags = TSet<TPlaylistContentStatusFlag>;

// What a playback control knows of its content's origin: the provider, the
// content as last loaded or saved with its version, and whether the
// playlist changed since. Changes post MSG_CONTENTINFO_CHANGE.
class IPlaylistContentInfo : public virtual IUpdateObject {
 public:
  static constexpr TGUID IID = "{94A00013-C871-449E-9C3A-7314EFFFC50A}"_guid;
  ~IPlaylistContentInfo() override;
  virtual IPlaylistContentProviderPtr GetProvider() = 0;
  // A change is a different object, not a provider that Equals it.
  virtual void SetProvider(const IPlaylistContentProviderPtr& iValue) = 0;
  // Fixed objects: callers change their contents, not the references.
  virtual IPlaylistPtr GetBaseContent() = 0;
  virtual IPlaylistVersionInfoPtr GetBaseVersionInfo() = 0;
  virtual TPlaylistContentStatusFlags GetStatusFlags() = 0;
  virtual void SetStatusFlags(TPlaylistContentStatusFlags iValue) = 0;
};
using IPlaylistContentInfoPtr = std::shared_ptr<IPlaylistContentInfo>;

// The metadata of an item in a playback control: beside the playlist's own,
// the prebuffered on-air source control of a waiting item.
class IPlaybackControlItemMetadata : public virtual IPlaylistItemMetadata {
 public:
  ~IPlaybackControlItemMetadata() override;
  virtual ISourceControlPtr GetSourceControl() = 0;
  virtual void SetSourceControl(const ISourceControlPtr& iValue) = 0;
};
using IPlaybackControlItemMetadataPtr = std::shared_ptr<IPlaybackControlItemMetadata>;

class IPlaylistImporter;
using IPlaylistImporterPtr = std::shared_ptr<IPlaylistImporter>;
class IDatabase;

// What a playback control of the playout offers beyond its playlist: its
// players, automation and assist, item states from outside and its content
// as a whole. Users that only read the on-air list see IPlaybackControl.
class IPlaybackControlOperations : public virtual IPlaybackControl {
 public:
  static constexpr TGUID IID = "{CC49FFF3-241C-4734-B20E-5547C888791E}"_guid;
  ~IPlaybackControlOperations() override;
  virtual int GetIndex() const = 0;
  virtual int GetPlayerCount() = 0;
  virtual IPlaylistPlayerControlPtr GetPlayer(int iIndex) = 0;
  virtual int GetPlayerOfItem(const IPlaylistItemPtr& iItem) = 0;
  virtual bool IsPlaying() = 0;
  virtual bool PlayerAutoLoad(int iPlayer, bool iAsync) = 0;
  virtual void AssistNext() = 0;
  virtual void AutomationJump(const IPlaylistItemPtr& iItem) = 0;
  virtual void AutomationJumpSoft(const IPlaylistItemPtr& iItem) = 0;
  virtual void AutomationBreak() = 0;
  virtual void SwapPlayers(int iPlayer1, int iPlayer2) = 0;
  virtual void PlayItemDetached(const IPlaylistItemPtr& iItem, const IAudioSinkPtr& iSink) = 0;
  virtual void ReleaseBackgroundSources() = 0;
  virtual int GetMaxHistoryCount() = 0;
  virtual void SetMaxHistoryCount(int iValue) = 0;
  virtual TTimeValue GetRemainingDuration() = 0;
  virtual TPlaybackControlOptions GetOptions() = 0;
  virtual void SetOptions(TPlaybackControlOptions iValue) = 0;
  virtual int GetNextIndex() = 0;
  virtual void SetItemState(const IPlaylistItemPtr& iItem, TPlaylistItemState iState) = 0;
  virtual void SkipTo(const IPlaylistItemPtr& iItem) = 0;
  virtual void RecycleFrom(const IPlaylistItemPtr& iItem) = 0;
  virtual void UnpackEmbeddedPlaylist(const IPlaylistItemPtr& iItem) = 0;
  virtual void GetItemPlaybackState(int iIndex, TPlaybackState& oState, int& oPlayerIndex, TTimeValue& oPosition) = 0;
  virtual bool GetAutomation() = 0;
  virtual void SetAutomation(bool iValue) = 0;
  virtual bool GetAutomationPlaying() = 0;
  virtual void AutomationPlay() = 0;
  virtual void AutomationStop() = 0;
  virtual void AutomationNext() = 0;
  virtual void AutomationForceNext() = 0;
  virtual ISourceControlPtr GetSourceControl(int iIndex) = 0;
  virtual IPlaybackControlItemMetadataPtr GetActivePlaylistItemMetadata(int iIndex) = 0;
  virtual IPlaylistContentInfoPtr GetContentInfo() = 0;
  // The file the content came from; empty for content from elsewhere.
  virtual std::string GetCurrentPlaylistFilename() = 0;
  virtual void ContentNew() = 0;
  virtual void ContentLoadDefault() = 0;
  virtual void ContentLoadFile(const std::string& iFilename, const IPlaylistImporterPtr& iImporter) = 0;
  virtual void ContentLoadFileData(const std::string& iFilename, const IPlaylistImporterPtr& iImporter,
                                   const IPlaylistPtr& iData) = 0;
  virtual void ContentSave() = 0;
  virtual void ContentSaveAsFile(const std::string& iFilename, IPlaylistExporterPtr iExporter,
                                 const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual void ContentSaveDefault() = 0;
  virtual void SetLastKnownDatabasePlaylistVersion(TDateTime iSlot, const std::string& iVersion) = 0;
  virtual void SyncDatabasePlaylists(const std::shared_ptr<IDatabase>& iDatabase) = 0;
};
using IPlaybackControlOperationsPtr = std::shared_ptr<IPlaybackControlOperations>;

}  // namespace skarvel
