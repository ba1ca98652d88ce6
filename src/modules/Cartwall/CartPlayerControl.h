#pragma once
// TCartPlayerControl: plays the audio slot of a cartwall page. It builds the
// slot's item three times in the background (on air, PFL, voice tracking),
// plays whichever the cartwall's on-air mode selects, answers clicks, item
// commands and volume commands, and tells the page when the slot starts,
// stops and passes its start-next point so that its triggers run.
#include <array>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

using TSourceControlArray = std::array<ISourceControlPtr, 3>;

class TCartPlayerControl : public TUpdateObject, public virtual ICartPlayerControl, public virtual ILevelInfo {
  SKARVEL_CLASS(TCartPlayerControl, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CartPlayerControl").MessageQueue(mqtAudio).ChangeMessage(MSG_CARTPLAYERCONTROL_CHANGE);
  }
  // iPageControl owns the player; a player that outlives its page (held
  // elsewhere a moment longer) is on no cartwall. iMutex is the page's lock.
  TCartPlayerControl(IInstanceData& iInstance, std::weak_ptr<ICartwallPageControl> iPageControl, IMutexPtr iMutex,
                     IAudioCartwallItemPtr iItem);
  ~TCartPlayerControl() override;

  IAudioCartwallItemPtr GetItem() override { return fItem; }
  TPlayerState GetState() override { return ReadField(fState); }
  ISourceControlPtr GetCurrentSourceControl() override;
  std::string GetErrorMessage() override { return ReadField(fErrorMessage); }
  float GetVolume() override { return ReadField(fVolume); }
  void SetVolume(float iValue) override;
  ILevelInfoPtr GetLevelInfo() override { return Ref<ILevelInfo>(); }
  void Play() override;
  void Pause() override;
  void Stop() override;
  void FadeOut() override;
  void StopOrFadeOut() override;
  void Click() override;
  void ExecuteCommand(const std::string& iCommand) override;
  void ExecuteItemCommand(TCartwallItemCommand iCommand) override;
  void ExecuteItemCommand(TCartwallItemCommand iCommand, TCartCommandDone iDone) override;
  void WhenLoaded(TCartCommandDone iDone) override;

  // ILevelInfo: the levels of the current source control.
  std::vector<double> GetLevels() override;

  ICartwallControlPtr GetCartwallControl();
  // Every control, also those of the outputs not in use; empty before loading.
  TSourceControlArray GetSourceControls() { return ReadField(fSourceControls); }

 protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

 private:
  void SetState(TPlayerState iValue);
  void StartLoad();
  void TakeLoad(const TMessageRec& iMessage);
  void DropSourceControls();
  void ApplyLogging();
  void AttachSinks();
  void PostTriggers(TCartwallTriggerCondition iCondition);
  ISourceControlPtr CurrentSourceControl();
  bool IsFromSourceControl(TObjectID iSender);
  // The new volume a volume command asks for; false for a text that is none.
  bool ParseVolume(const std::string& iCommand, float& oVolume);
  // Tells those waiting for the load what it came to.
  void LoadEnded(const std::string& iFailure);
  std::string CartName();

  const std::weak_ptr<ICartwallPageControl> fPageControl;
  const IAudioCartwallItemPtr fItem;
  IPlaylistItemPtr fObservedPlaylistItem;
  // Weak: the control owns the pages and with them the players.
  std::weak_ptr<ICartwallControl> fObservedControl;
  TObjectID fControlID = 0;
  TPlayerState fState = psEmpty;
  bool fLoading = false;
  uint64_t fLoadSerial = 0;
  // Told when the load in hand ends: what waits for it (a start, a command's caller).
  std::vector<TCartCommandDone> fLoadWaiters;
  float fVolume = 0;
  TSourceControlArray fSourceControls;
  std::string fErrorMessage;
};

// The level in dB of a volume command for a player now at iCurrent dB
// ("VOLUME 50%", "VOLUME -6", "VOLUME 3/4", "VOLUME 1/2/dB/-60/0", ...);
// false when the text asks for no change.
bool CartVolumeCommand(const std::string& iCommand, float iCurrent, float& oVolume);

}  // namespace skarvel
