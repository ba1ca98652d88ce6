#pragma once
// TPlayerControl: one player, the slot that holds one item, opens it into
// an on-air source control, starts, pauses, stops, fades and rewinds it and
// lets the presenter pre-listen to it on a PFL output. It never decides on
// its own whether a user command is allowed: toggles are resolved by its
// state and the plain command goes to its owner (IPlayerControlOwner), which
// calls back the guarded Do... operations. An asynchronous open builds the
// source control on a thread of its own and hands it back by message; a
// failure puts the player in psError with its message. Subclasses give the
// routing node of the outputs and the owner's index (OrdinaryPlayerControl.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

// Change bits of a player.
constexpr uint32_t PLAYER_CHANGE_STATE = 1;  // state, caption, colour, next mark, PFL
constexpr uint32_t PLAYER_CHANGE_VOLUME = 2;
constexpr uint32_t PLAYER_CHANGE_SETTINGS = 8;    // options, EOF warning, fade, prerolls, auto fade, loop
constexpr uint32_t PLAYER_CHANGE_SOURCES = 0x10;  // the source controls changed: level meters re-attach

// The command a player hands its owner for iCommand in iState with PFL
// iPFL: the toggles resolve by the state; pcNone when nothing is to be sent.
TPlayerCommand ResolvePlayerCommand(TPlayerCommand iCommand, TPlayerState iState, bool iPFL);

class TPlayerControl : public TUpdateObject, public virtual IOwnedPlayerControl, public virtual ILevelInfo {
  SKARVEL_CLASS(TPlayerControl, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlayerControl").MessageQueue(mqtAudio).IsRefCounted(false).ChangeMessage(MSG_CHANGE);
  }
  TPlayerControl(IInstanceData& iInstance, int iIndex);
  ~TPlayerControl() override;

  // IPlayerControl
  TPlayerState GetState() override { return ReadField(fState); }
  IPlaylistItemPtr GetItem() override { return ReadField(fItem); }
  std::string GetCaption() override { return ReadField(fCaption); }
  void SetCaption(const std::string& iValue) override { WriteFieldEx(fCaption, iValue, PLAYER_CHANGE_STATE); }
  std::string GetColor() override { return ReadField(fColor); }
  void SetColor(const std::string& iValue) override { WriteFieldEx(fColor, iValue, PLAYER_CHANGE_STATE); }
  bool GetPFL() override { return ReadField(fPFL); }
  void SetPFL(bool iValue) override;
  TTimeValue GetPosition() override;
  bool GetIsNext() override { return ReadField(fIsNext); }
  void SetIsNext(bool iValue) override { WriteFieldEx(fIsNext, iValue, PLAYER_CHANGE_STATE); }
  bool GetAutoFadeOut() override { return ReadField(fAutoFadeOut); }
  void SetAutoFadeOut(bool iValue) override { WriteFieldEx(fAutoFadeOut, iValue, PLAYER_CHANGE_SETTINGS); }
  bool GetDisableLoop() override { return ReadField(fDisableLoop); }
  void SetDisableLoop(bool iValue) override { WriteFieldEx(fDisableLoop, iValue, PLAYER_CHANGE_SETTINGS); }
  int GetIndex() override { return fIndex; }
  TPlayerType GetPlayerType() override { return fPlayerType; }
  std::string GetCommandID() override { return ReadField(fCommandID); }
  std::string GetDeviceConfigID() override;
  IAudioSourcePtr GetSource() override;
  ISourceControlPtr GetOnAirSourceControl() override { return ReadField(fOnAirSourceControl); }
  ISourceControlPtr GetPFLSourceControl() override;
  IAudioSourcePtr GetPFLSource() override { return GetPFLSourceControl()->GetSource(); }
  TTimeValue GetEOFWarning() override { return ReadField(fEOFWarning); }
  void SetEOFWarning(TTimeValue iValue) override { WriteFieldEx(fEOFWarning, iValue, PLAYER_CHANGE_SETTINGS); }
  TTimeValue GetFadeDuration() override { return ReadField(fFadeDuration); }
  void SetFadeDuration(TTimeValue iValue) override { WriteFieldEx(fFadeDuration, iValue, PLAYER_CHANGE_SETTINGS); }
  TTimeValue GetPreroll() override { return ReadField(fPreroll); }
  void SetPreroll(TTimeValue iValue) override { WriteFieldEx(fPreroll, iValue, PLAYER_CHANGE_SETTINGS); }
  TTimeValue GetNextItemPreroll() override { return ReadField(fNextItemPreroll); }
  void SetNextItemPreroll(TTimeValue iValue) override {
    WriteFieldEx(fNextItemPreroll, iValue, PLAYER_CHANGE_SETTINGS);
  }
  float GetVolume() override { return ReadField(fVolume); }
  void SetVolume(float iValue) override { WriteFieldEx(fVolume, iValue, PLAYER_CHANGE_VOLUME); }
  TPlayerControlOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TPlayerControlOptions iValue) override { WriteFieldEx(fOptions, iValue, PLAYER_CHANGE_SETTINGS); }
  bool IsActive() override;
  bool IsAfterStartNext() override;
  bool IsAfterEOFWarning() override;
  ILevelInfoPtr GetLevelInfo() override { return Ref<ILevelInfo>(); }
  void Open(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
            const ISourceControlPtr& iSourceControl) override;
  void OpenSync(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                const ISourceControlPtr& iSourceControl) override;
  void Close() override { ExecutePlayerCommand(pcClose); }
  void ReleaseItem() override;
  void Start() override { ExecutePlayerCommand(pcStart); }
  void Stop() override { ExecutePlayerCommand(pcStop); }
  void Pause() override { ExecutePlayerCommand(pcPause); }
  void Reset() override { ExecutePlayerCommand(pcReset); }
  void FadeOut() override { DoFadeOut(); }
  void CanOpen(const IPlaylistItemPtr& iItem, bool& ioAccept) override;
  std::string GetErrorMessage() override { return ReadField(fErrorMessage); }
  void ExecutePlayerCommand(TPlayerCommand iCommand) override;

  // IOwnedPlayerControl
  bool DoStart() override;
  void DoStop() override;
  bool DoPause() override;
  void DoReset() override;
  void DoSetPFL(bool iValue) override;
  void DoFadeOut() override;
  void DoOpen(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata, bool iAsync,
              const ISourceControlPtr& iPrebufferSourceControl) override;
  void DoInheritSourceControl(const ISourceControlPtr& iSourceControl) override;
  void DoClose() override;
  void SetPlayerOwner(IPlayerControlOwner* iOwner) override;

  // ILevelInfo: the PFL levels while PFL is on, else the on-air ones.
  std::vector<double> GetLevels() override;

  // The player's share of the text commands, served by the player whose
  // command prefix iCommandID is ("PLAYER 1-2"): the prefix, a blank, then a
  // command word, "VOLUME ..." or "OPTION <key> ON|OFF|ON/OFF".
  static TCommandSet CommandSet(const std::string& iCommandID);
  TPlayerControlOptions GetRuntimeOptions() { return ReadField(fRuntimeOptions); }

 protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void NotifyChange() override;
  void DoUpdate() override;

  // The routing node of the on-air output; "_PFL" appended for the PFL output.
  virtual std::string DeviceConfigID() = 0;
  void SetState(TPlayerState iValue);

  // Set by the subclass before the outputs are made.
  TPlayerType fPlayerType = ptOrdinaryPlayer;
  int fParentIndex = 0;
  const int fIndex;
  std::string fCommandID;
  std::string fCaption;
  std::string fColor = "Red";
  TTimeValue fFadeDuration = 0;
  TTimeValue fEOFWarning = 10.0;
  TPlayerControlOptions fOptions = DEFAULT_PLAYER_CONTROL_OPTIONS;
  TPlayerControlOptions fRuntimeOptions;

 private:
  void PostPlayer(TMessageType iType, std::vector<TVariant> iExtra = {}, IInterfacePtr iItem = nullptr);
  void ApplySourceControlSettings();
  void DoOpenAsync();
  void TakeBuild(const TMessageRec& iMessage);
  void ObserveItem(const IPlaylistItemPtr& iItem);
  void DropSourceControl(ISourceControlPtr& ioControl);
  void OpenFailed(const std::string& iMessage);
  bool IsOnAir(TObjectID iSender) const;
  // Groups of the volume shape: the form, then its parts.
  void VolumeCommand(const std::vector<std::string>& iGroups);
  void OptionCommand(TPlayerControlOption iOption, const std::string& iHow);

  TPlayerState fState = psEmpty;
  TTimeValue fPreroll = 0;
  TTimeValue fNextItemPreroll = 0;
  IAudioSinkPtr fOnAirSink;
  IAudioSinkPtr fPFLSink;
  ISourceControlPtr fOnAirSourceControl;
  ISourceControlPtr fPFLSourceControl;
  IPlaylistItemPtr fItem;
  IPlaylistItemPtr fObservedItem;
  IPlaylistItemMetadataPtr fMetadata;
  bool fIsNext = false;
  float fVolume = 0;
  bool fPFL = false;
  std::string fErrorMessage;
  IPlayerControlOwner* fOwner = nullptr;
  bool fAutoFadeOut = false;
  bool fWasManualFade = false;
  bool fDisableLoop = false;
  // Each asynchronous open has its number; a reply of an earlier one is stale.
  uint64_t fBuildSerial = 0;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
