#pragma once
// The remote of a DHD console's Control API: JSON messages over a WebSocket.
// It mirrors the playout on the console (channel on/off, motor faders, PFL,
// labels, state logics, a list of cartwall buttons on the console's external
// button list) and turns what happens there (fader starts, PFL keys, levels,
// logics, presses on the button list) into command texts. A connect thread
// ("DHDControlAPIConnectThread") connects, reads the console's messages and
// reconnects; the console's messages are handled on it, never under the
// remote's lock (switching off holds that lock while it waits for the thread).
#include <atomic>
#include <memory>
#include <mutex>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/SettingsSnapshot.h"
#include "modules/DHD/DHDInterfaces.h"

namespace skarvel {

class TWebSocketClient;

class TDHDControlAPIRemote : public TBaseRemote, public virtual IDHDControlAPIRemote {
  SKARVEL_CLASS(TDHDControlAPIRemote, TBaseRemote)

public:
  static constexpr int ConnectTimeoutMs = 10000;
  static constexpr int64_t RetryMs = 5000;

  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDControlAPI").Category("DHD").Description("DHD Control API").MessageQueue(mqtDefault);
  }
  explicit TDHDControlAPIRemote(IInstanceData& iInstance);
  ~TDHDControlAPIRemote() override;
  void BeforeDestruction() override;

  TDHDControlAPIRemoteConfigData GetConfigData() override;
  void SetConfigData(const TDHDControlAPIRemoteConfigData& iValue) override;
  void SetNodeValue(const std::string& iPath, const IPersistentStoragePtr& iValue) override;
  void SetNodeValueString(const std::string& iPath, const std::string& iValue) override;
  void SetNodeValueNumber(const std::string& iPath, float iValue) override;
  void SetNodeValueBoolean(const std::string& iPath, bool iValue) override;

  // The WebSocket address of a console URL: "http" becomes "ws", "https"
  // "wss", none "ws"; "api/ws" is appended to the path.
  static std::string ControlAPIURL(const std::string& iConsoleURL);
  std::string GetURL();
  bool IsConnected() const;

  // One complete message of the console, as the connect thread hands it on.
  void JSONReceived(const IPersistentStoragePtr& iValue);

protected:
  bool ObservesPlayout() const override { return true; }
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void GlobalStateChanged(TRemoteGlobalState iState, bool iValue) override;
  void PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState iNewState,
                          TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool iAfterEOFWarning) override;
  void PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL) override;
  void CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode) override;
  void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) override;

private:
  struct TPlayerInfo {
    bool FaderStartState = false;
    bool PFLState = false;
    TDHDPlayerState LastDHDState = psIdle;
  };
  struct TCartwallInfo {
    bool FaderStartState = false;
    bool PFLState = false;
  };
  struct TMixerInfo {
    std::array<int32_t, MAX_DHD_FADER + 1> SourceOfFader{};
    std::array<int32_t, MAX_DHD_CHANNEL + 1> FaderOfSource{};
  };
  using TSettings = std::shared_ptr<const TDHDControlAPIRemoteConfigData>;

  void ConnectLoop(const std::string& iURL, const std::string& iCaption);
  void DoConnected();
  void SendJSON(const IPersistentStoragePtr& iValue);
  void SendSet(const std::string& iPath, const IPersistentStoragePtr& iValue);
  void SetLogic(int iLogic, bool iValue);
  void SendRPC(const IPersistentObjectPtr& iCall);
  void SubscribeAll();
  void UpdateCartwall();
  void ProcessValue(const std::string& iPath, const IPersistentStoragePtr& iValue);
  void ProcessNodeUpdate(const std::string& iPath, const IPersistentStoragePtr& iValue);
  std::string GetNoVTPrefix(const TDHDControlAPIRemoteConfigData& iSettings, int32_t iMixer, int32_t iFader);
  // The node path prefix of a configured fader; false when it gives none.
  bool GetFaderPath(int32_t iMixer, int32_t iFader, int32_t iChannel, std::string& oPath);

  TDHDControlAPIRemoteConfigData fConfigData;
  TSettingsSnapshot<TDHDControlAPIRemoteConfigData> fSettings;
  // What the console reported; the connect thread writes it, the hooks read it.
  std::mutex fStateMutex;
  TPlayerConfigArray<TPlayerInfo> fPlayerInfo{};
  TCartwallInfo fCartwallInfo;
  TCartPlayerConfigArray<TDHDPlayerState> fCartPlayerInfo{};
  std::array<TMixerInfo, MAX_DHD_MIXER + 1> fMixerInfo{};
  std::string fPreviousCartwallJSON;

  std::atomic<bool> fRunning{false};
  std::shared_ptr<TWebSocketClient> fClient;
  std::unique_ptr<TSimpleThread> fConnectThread;
};

}  // namespace skarvel
