#pragma once
// The playback control's logic without audio: players whose state a test
// moves by hand, songs of a given length, and an instance with the core
// module on the virtual clock.
//
//   class MyTest : public test::PlaybackLogicTest {};
//   TEST_F(MyTest, ...) {
//     auto control = NewControl();          // playlist 0 with two fake players
//     control->Add(Song("A", 180));
//     control->SetAutomation(true);
//     control->AutomationPlay();
//     Player(0).Finish();                    // the player reaches its end
//     Refresh();                             // the control runs its loop
//   }
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

#include "Classes/TestInstance.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Playlist/CueableItem.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {

// A player that only keeps its state: opening loads (or fails for the items
// a test names), starting plays, and the test says when the item ends.
class TFakePlayer : public TUpdateObject, public virtual IPlaylistPlayerControl {
  SKARVEL_CLASS(TFakePlayer, TUpdateObject)

public:
  TFakePlayer(IInstanceData& iInstance, int iIndex, IMutexPtr iLock) : TUpdateObject(iInstance), fIndex(iIndex) {
    SetSharedLock(std::move(iLock));
  }

  // What the test does.
  void Finish() { Set(psEOF); }
  void PassStartNext() {
    TUpdateScope update(*this);
    fAfterStartNext = true;
    update.End();
  }
  std::set<std::string> FailingTitles;  // DoOpen of these ends in psError
  std::set<std::string> UnstartableTitles;  // DoStart of these fails (loaded, but the start does not take)
  int Opens = 0, Starts = 0, Fades = 0;
  TTimeValue Position = 0;  // where the player stands in its item

  // IPlayerControl
  TPlayerState GetState() override { return ReadField(fState); }
  IPlaylistItemPtr GetItem() override { return ReadField(fItem); }
  std::string GetCaption() override { return {}; }
  void SetCaption(const std::string&) override {}
  std::string GetColor() override { return "Red"; }
  void SetColor(const std::string&) override {}
  bool GetPFL() override { return ReadField(fPFL); }
  void SetPFL(bool iValue) override { ExecutePlayerCommand(iValue ? pcPFLOn : pcPFLOff); }
  TTimeValue GetPosition() override { return Position; }
  bool GetIsNext() override { return ReadField(fIsNext); }
  void SetIsNext(bool iValue) override { WriteField(fIsNext, iValue); }
  bool GetAutoFadeOut() override { return ReadField(fAutoFadeOut); }
  void SetAutoFadeOut(bool iValue) override { WriteField(fAutoFadeOut, iValue); }
  bool GetDisableLoop() override { return false; }
  void SetDisableLoop(bool) override {}
  int GetIndex() override { return fIndex; }
  int GetPlaybackControlIndex() override { return 0; }
  TPlayerType GetPlayerType() override { return ptOrdinaryPlayer; }
  std::string GetCommandID() override { return {}; }
  std::string GetDeviceConfigID() override { return "Player0_" + std::to_string(fIndex); }
  IAudioSourcePtr GetSource() override { return nullptr; }
  ISourceControlPtr GetOnAirSourceControl() override { return nullptr; }
  ISourceControlPtr GetPFLSourceControl() override { return nullptr; }
  IAudioSourcePtr GetPFLSource() override { return nullptr; }
  TTimeValue GetEOFWarning() override { return 0; }
  void SetEOFWarning(TTimeValue) override {}
  TTimeValue GetFadeDuration() override { return 0; }
  void SetFadeDuration(TTimeValue) override {}
  TTimeValue GetPreroll() override { return 0; }
  void SetPreroll(TTimeValue) override {}
  TTimeValue GetNextItemPreroll() override { return ReadField(fNextItemPreroll); }
  void SetNextItemPreroll(TTimeValue iValue) override { WriteField(fNextItemPreroll, iValue); }
  float GetVolume() override { return 0; }
  void SetVolume(float) override {}
  TPlayerControlOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TPlayerControlOptions iValue) override { WriteField(fOptions, iValue); }
  bool IsActive() override {
    TReadScope read(*this);
    return fState == psPlaying && !fAfterStartNext;
  }
  bool IsAfterStartNext() override { return ReadField(fAfterStartNext); }
  bool IsAfterEOFWarning() override { return false; }
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  void Open(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
            const ISourceControlPtr& iSourceControl) override {
    if (Owner) Owner->PlayerOpen(*this, iItem, iMetadata, iSourceControl, false);
  }
  void OpenSync(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                const ISourceControlPtr& iSourceControl) override {
    Open(iItem, iMetadata, iSourceControl);
  }
  void Close() override { ExecutePlayerCommand(pcClose); }
  void ReleaseItem() override { WriteField(fItem, IPlaylistItemPtr()); }
  void Start() override { ExecutePlayerCommand(pcStart); }
  void Stop() override { ExecutePlayerCommand(pcStop); }
  void Pause() override { ExecutePlayerCommand(pcPause); }
  void Reset() override { ExecutePlayerCommand(pcReset); }
  void FadeOut() override { DoFadeOut(); }
  void CanOpen(const IPlaylistItemPtr& iItem, bool& ioAccept) override {
    if (Owner) Owner->PlayerCanOpen(*this, iItem, ioAccept);
  }
  std::string GetErrorMessage() override { return ReadField(fError); }
  void ExecutePlayerCommand(TPlayerCommand iCommand) override {
    if (Owner) Owner->PlayerCommand(*this, iCommand);
  }

  // IOwnedPlayerControl
  bool DoStart() override {
    TUpdateScope update(*this);
    const bool started =
        (fState == psLoaded || fState == psPaused) && !(fItem && UnstartableTitles.count(fItem->GetTitle()));
    if (started) {
      ++Starts;
      fAfterStartNext = false;
      SetStateLocked(psPlaying);
    }
    update.End();
    return started;
  }
  void DoStop() override {
    TUpdateScope update(*this);
    if (fState == psPlaying || fState == psFading || fState == psEOF || fState == psPaused) SetStateLocked(psStopped);
    update.End();
  }
  bool DoPause() override {
    TUpdateScope update(*this);
    const bool paused = fState == psPlaying || fState == psFading;
    if (paused) SetStateLocked(psPaused);
    update.End();
    return paused;
  }
  void DoReset() override {
    TUpdateScope update(*this);
    if (fState == psLoaded || fState == psEOF || fState == psPaused || fState == psStopped) SetStateLocked(psLoaded);
    update.End();
  }
  void DoSetPFL(bool iValue) override { WriteField(fPFL, iValue); }
  void DoFadeOut() override {
    TUpdateScope update(*this);
    if (fState == psPlaying) {
      ++Fades;
      SetStateLocked(psFading);
    }
    update.End();
  }
  void DoOpen(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr&, bool,
              const ISourceControlPtr&) override {
    TUpdateScope update(*this);
    if (fState == psEmpty || fState == psError) {
      ++Opens;
      fItem = iItem;
      if (FailingTitles.count(iItem->GetTitle())) {
        fError = "cannot open";
        SetStateLocked(psError);
      } else {
        SetStateLocked(psLoaded);
      }
    }
    update.End();
  }
  void DoInheritSourceControl(const ISourceControlPtr&) override {}
  void DoClose() override {
    TUpdateScope update(*this);
    fItem = nullptr;
    fAfterStartNext = false;
    SetStateLocked(psEmpty);
    update.End();
  }
  TPlaylistItemTypes GetAutoLoadItemTypes() override {
    return TPlaylistItemTypes::FromOrdinals(DescribeEnum(TPlaylistItemType{}).AllValues());
  }
  void SetAutoLoadItemTypes(TPlaylistItemTypes) override {}
  void SetPlayerOwner(IPlayerControlOwner* iOwner) override { Owner = iOwner; }

  IPlayerControlOwner* Owner = nullptr;

private:
  void Set(TPlayerState iState) {
    TUpdateScope update(*this);
    SetStateLocked(iState);
    update.End();
  }
  void SetStateLocked(TPlayerState iState) {
    if (fState == iState) return;
    fState = iState;
    fChanged |= 1;
  }
  int fIndex;
  TPlayerState fState = psEmpty;
  IPlaylistItemPtr fItem;
  std::string fError;
  bool fPFL = false, fIsNext = false, fAutoFadeOut = false, fAfterStartNext = false;
  TTimeValue fNextItemPreroll = 0;
  TPlayerControlOptions fOptions = DEFAULT_PLAYER_CONTROL_OPTIONS;
};

// A song: cueable and playable, without audio behind it.
class TTestSong : public TCueablePlaylistItem {
  SKARVEL_CLASS(TTestSong, TCueablePlaylistItem)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestSong").Description("Song"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
  // Raised from IsEmpty: a fault inside the automation step.
  std::string Failure;
  // Dynamic content: how often it was asked to refresh.
  bool Dynamic = false;
  std::atomic<int> DynamicUpdates{0};
  bool UpdateDynamicContent() override {
    ++DynamicUpdates;
    return false;
  }

protected:
  bool DoIsDynamicContent() override { return Dynamic; }
  bool DoIsEmpty() override {
    if (!Failure.empty()) throw Exception(Failure);
    return false;
  }
};

class PlaybackLogicTest : public InstanceFixture {
public:
  IPlaylistItemPtr SongFor(const std::string& iTitle) { return Song(iTitle); }
  IFactory& Factory() { return fInstance->GetFactory(); }
  IInstanceData& Instance() { return *fInstance; }

protected:
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TRecordingSystemLog> fLog = std::make_shared<TRecordingSystemLog>();
  std::vector<std::shared_ptr<TFakePlayer>> fPlayers;
  TPlaybackControlPtr fControl;

  void SetUp() override {
    InstanceFixture::SetUp();
    Start();
  }
  void TearDown() override {
    Stop();
    InstanceFixture::TearDown();
  }
  void Start() {
    fInstance = NewInstance();
    fInstance->GetServices().RegisterService<ISystemLog>(fLog);
    fInstance->Initialize();
  }
  void Stop() {
    if (!fInstance) return;
    fControl.reset();
    fPlayers.clear();
    fClock->RunUntilIdle();
    fInstance->Finalize();
    fInstance.reset();
  }
  // A new instance with these main settings (the old one writes its own when it ends).
  void RestartWithMain(const std::string& iText) {
    Stop();
    WriteMain(iText);
    Start();
  }

  TPlaybackControlPtr NewControl() {
    TPlaybackControlClasses classes;
    classes.CreatePlayer = [this](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
      auto player = CreateInstanceObject<TFakePlayer>(iInstance, iPlayer, std::move(iLock));
      fPlayers.push_back(player);
      return IPlaylistPlayerControlPtr(player);
    };
    fControl = CreateInstanceObject<TPlaybackControl>(*fInstance, 0, classes);
    // The history stays whole, so that every item's state can be read.
    fControl->SetOptions(fControl->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
    return fControl;
  }
  TFakePlayer& Player(int iIndex) { return *fPlayers.at(static_cast<size_t>(iIndex)); }
  // Players that load nothing by themselves in assist mode.
  void WithoutAutoLoad() {
    for (auto& player : fPlayers) player->SetOptions(DEFAULT_PLAYER_CONTROL_OPTIONS - TPlayerControlOptions{poAutoLoad});
  }
  IPlaylistItemPtr Song(const std::string& iTitle, TTimeValue iDuration = 180) {
    auto song = CreateInstanceObject<TTestSong>(*fInstance);
    song->SetTitle(iTitle);
    song->SetItemType(pitMusic);
    song->SetDuration(iDuration);
    return song;
  }
  // The control runs its loop (as after a player's message) and the threads settle.
  void Refresh() {
    fControl->Invalidate();
    fClock->RunUntilIdle();
  }
  TPlaylistItemState State(int iIndex) { return fControl->GetMetadata(iIndex)->GetState(); }
  std::string States() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i)
      result += std::string(i ? " " : "") + DescribeEnum(TPlaylistItemState{}).Key(State(i));
    return result;
  }
  // The title of the item in each player, "-" for none.
  std::string Loaded() {
    std::string result;
    for (size_t i = 0; i < fPlayers.size(); ++i) {
      auto item = fPlayers[i]->GetItem();
      result += std::string(i ? " " : "") + (item ? item->GetTitle() : "-") + ":" +
                DescribeEnum(TPlayerState{}).Key(fPlayers[i]->GetState());
    }
    return result;
  }
  std::vector<std::string> LogLines(TLogCategory iCategory) {
    std::vector<std::string> lines;
    for (const auto& e : fLog->Entries())
      if (e.Category == iCategory) lines.push_back(e.Message);
    return lines;
  }
};

}  // namespace skarvel::test
