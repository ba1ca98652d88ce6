#pragma once
// The base of every remote control, and of actions that address one remote.
// A remote turns its device's input into command texts, which it hands to
// the remote controller as MSG_REMOTE_COMMAND; it follows the instance's
// global states and, when its class asks for it, the playout's players and
// cartwall, and tells subclasses through six hooks.
#include <array>
#include <cstdint>
#include <string>

#include "Classes/core/Exceptions.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/Actions.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

struct TPlayoutConfig;

enum TRemoteGlobalState { gsOnAir, gsPFL, gsExtPFL, gsAutomation1, gsVTActive };
SKARVEL_DESCRIBE_ENUM(TRemoteGlobalState, "gs", (gsOnAir, "On Air"), (gsPFL, "PFL"), (gsExtPFL, "External PFL"),
                      (gsAutomation1, "Automation 1"), (gsVTActive, "VT Active"))
using TRemoteGlobalStates = uint32_t;  // bit (1 << state) per state

// What a remote reads of the running playout. The playout engine offers it
// (a remote asks the engine whether it supports it); without it a remote
// shows the states the messages carry.
class IRemotePlayoutView : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5C0B7E54-2D0F-4F0B-9E0A-6B8A3B1C1E21}"_guid;
  // False when the playlist or the player does not exist.
  virtual bool TryGetPlayerState(int iPlaybackControl, int iPlayer, TPlayerState& oState) = 0;
  virtual bool GetAutomation(int iPlaybackControl) = 0;
  // False when there is no cartwall.
  virtual bool TryGetCartwallOnAirMode(TCartwallOnAirMode& oMode) = 0;
};
using IRemotePlayoutViewPtr = std::shared_ptr<IRemotePlayoutView>;

class TBaseRemote : public TConfigObject, public virtual IRemote {
  SKARVEL_CLASS(TBaseRemote, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.TypeDescription("Remote control").XMLNodeName("Remote").MessageQueue(mqtDefault);
  }
  explicit TBaseRemote(IInstanceData& iInstance);

  // Posts MSG_REMOTE_COMMAND with the text to the observers (the remote
  // controller); an empty text posts nothing. Any thread; returns at once.
  void ExecuteCommand(const std::string& iCommand);
  // The same for a text from outside: the controller's router lets iGate
  // judge every part of it as it reads it, and runs none when one is refused.
  void ExecuteCommand(const std::string& iCommand, TCommandGate iGate);
  // gsOnAir: "ON AIR"/"OFF AIR"; gsAutomation1: "AUTOMATION 1 ON"/"AUTOMATION 1 OFF"; others nothing.
  void ExecuteGlobalStateCommand(TRemoteGlobalState iState, bool iValue);

  bool GetGlobalState(TRemoteGlobalState iState);
  TCartwallOnAirMode GetLastCartwallOnAirMode();
  // The playlists, players and cart players the remote was made for.
  TPlayoutConfig GetPlayoutConfig() const;

protected:
  // Classes that mirror the playout on their device answer true: they get the
  // player, PFL, end-of-file warning, automation, cartwall and voice-track events.
  virtual bool ObservesPlayout() const { return false; }

  // The hooks run on the remote's dispatch thread inside its update bracket,
  // only while the remote is enabled and active. Overrides of
  // GlobalStateChanged and CartwallOnAirModeChanged call the base first.
  virtual void GlobalStateChanged(TRemoteGlobalState iState, bool iValue);
  virtual void PlayerStateChanged(int iPlaybackControl, int iPlayer, TPlayerState iOldState, TPlayerState iNewState,
                                  TPlayerState iCurrentState, const IPlaylistItemPtr& iItem, bool iAfterEOFWarning);
  virtual void PlayerPFLChanged(int iPlaybackControl, int iPlayer, bool iPFL);
  virtual void PlayerEOFWarning(int iPlaybackControl, int iPlayer);
  virtual void CartwallOnAirModeChanged(TCartwallOnAirMode iOldMode, TCartwallOnAirMode iNewMode);
  virtual void CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState);

  void DoProcessMessage(const TMessageRec& iMessage) override;
  void AfterMessageQueueCreated() override;

  // The running playout's view, when the engine offers one; nullptr otherwise.
  IRemotePlayoutViewPtr PlayoutView();

  // A remote's settings record replaced only when it differs, as one change;
  // iChanged runs inside the same update bracket after the replacement.
  template <class T, class F>
  void ReplaceSettingsRecord(T& ioRecord, const T& iValue, F iChanged) {
    TUpdateScope update(*this);
    if (!(ioRecord == iValue)) {
      ioRecord = iValue;
      fChanged |= fDefaultChangedDetails;
      iChanged();
    }
    update.End();
  }

  int fPlaybackControlCount = 1;
  std::array<int, 32> fPlayerCount{};
  int fCartPlayerCount = 0;
  std::array<bool, gsVTActive + 1> fGlobalStates{};
  TCartwallOnAirMode fLastCartwallOnAirMode = oamOffAir;
};

// ---------------------------------------------------------------- actions

class IRemoteAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{3697FF73-14C8-459F-9F98-755B91828E84}"_guid;
  virtual int GetRemoteID() = 0;
  virtual void SetRemoteID(int iValue) = 0;
};
using IRemoteActionPtr = std::shared_ptr<IRemoteAction>;

// An action that addresses one remote: the RemoteID-th (from 0) of the
// configured remotes that support the action's remote interface.
class TBaseRemoteAction : public TBaseAction, public virtual IRemoteAction {
  SKARVEL_CLASS(TBaseRemoteAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseRemoteAction> f(d);
    f.Integer("RemoteID", &TBaseRemoteAction::fRemoteID, 0);
  }
  using TBaseAction::TBaseAction;

  int GetRemoteID() override { return ReadField(fRemoteID); }
  void SetRemoteID(int iValue) override { WriteField(fRemoteID, iValue); }

protected:
  // The addressed remote; raises "No such item" when there is none.
  template <class I>
  std::shared_ptr<I> FindRemote() {
    return FindRemoteOf<I>(Instance(), GetRemoteID());
  }

  int fRemoteID = 0;

public:
  // The iIndex-th remote (from 0) among the controller's remotes that
  // support I; raises "No such item" when there is none.
  template <class I>
  static std::shared_ptr<I> FindRemoteOf(IInstanceData& iInstance, int iIndex) {
    return RequireRemoteController(iInstance)->template FindItemByGUID<I>(iIndex);
  }
  // Raises "No such item" while the instance has none.
  static IRemoteControllerPtr RequireRemoteController(IInstanceData& iInstance);
};

}  // namespace skarvel
