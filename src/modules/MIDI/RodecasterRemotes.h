/*
 * Layers the console remotes: an input base holds one device of the MIDI module and hands its
 * short messages to a virtual method, a console base derives fader states and commands from them,
 * and a small class per model adds only its counts. Settings and fader states are plain value
 * types with member-wise equality, so they are handed out as copies and a new configuration can be
 * compared whole with the old one. The default states live in the configuration and the current
 * ones beside it; turning on copies the first over the second.
 */
#pragma once
// Remotes fed by one MIDI input device, and the podcast consoles that report
// faders, MUTE and PFL keys and pads as control changes. The console only
// says that MUTE or PFL was pressed, so the remote keeps its own picture of
// every fader, which the user can correct and store as the state at start.
#include <array>

#include "Instance/remotes/BaseRemote.h"
#include "modules/MIDI/MidiInterface.h"

namespace skarvel {

// Adds no methods; its IID lets a remote fed by a MIDI input be told from other remotes.
class IMidiInputRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{43402C77-8BF8-46B5-B7FE-3973E4316F37}"_guid;
};

// Looks after acquiring, releasing and filtering, so a derived class need only override
// DoMidiMessage. One that overrides DoTurnOn or DoTurnOff has to call these versions, or the
// device is not acquired or released.
class TBaseMidiInputRemote : public TBaseRemote, public virtual IMidiInputRemote {
  SKARVEL_CLASS(TBaseMidiInputRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseMidiInputRemote> f(d);
    f.Integer("InputDevice", &TBaseMidiInputRemote::fInputDevice, 0).Change(0xFFFFFFFF);
  }
  explicit TBaseMidiInputRemote(IInstanceData& iInstance);

protected:
  // Every short message of the device, on the remote's dispatch thread.
  virtual void DoMidiMessage(uint8_t, uint8_t, uint8_t) {}
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  int fInputDevice = 0;
  // Source of the messages as well as owner of the devices: it is observed if it also implements
  // IObservable.
  IMidiModulePtr fMidiModule;
  // The device taken by the last DoTurnOn, which can differ from fInputDevice once the setting is
  // edited.
  int fCurrentInputDevice = 0;
  // True from a successful acquire to its release, so that each acquire is paired with one
  // release.
  bool fInputAcquired = false;
};

// The initial values describe a closed fader, so nothing counts as open before a level arrives and
// MUTE is off.
struct TRodecasterFaderState {
  uint8_t Level = 0;
  bool Mute = true;
  bool PFL = false;
  // Level 1 without MUTE is open, level 100 with MUTE is closed; PFL plays no part.
  bool IsOpen() const { return Level != 0 && !Mute; }
  bool operator==(const TRodecasterFaderState&) const = default;
};
using TRodecasterFaderStateArray = std::array<TRodecasterFaderState, 9>;  // faders 1..8; 0 unused

// Several players may name the same fader; a change on it then commands each of them.
struct TRodecasterProRemotePlayerConfig {
  int Fader = 0;  // 0: none
  // Decides what closing the fader runs: "PAUSE/STOP" when true, "STOP" when false.
  bool UsePause = true;
  bool operator==(const TRodecasterProRemotePlayerConfig&) const = default;
};

struct TRodecasterProRemoteConfigData {
  // Indexed by playlist, then player, both from 0.
  std::array<std::array<TRodecasterProRemotePlayerConfig, 9>, 33> PlayerConfig{};
  int CartwallFader = 0;  // kept, not used
  TRodecasterFaderStateArray DefaultFaderState{};
  bool operator==(const TRodecasterProRemoteConfigData&) const = default;
};

// Configuration and fader states go out by value, so changing a returned copy has no effect until
// it is passed to a setter.
class IRodecasterRemote : public virtual IMidiInputRemote {
public:
  static constexpr TGUID IID = "{88A1C455-D80A-449F-83D3-5D9F09CB248C}"_guid;
  virtual TRodecasterProRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TRodecasterProRemoteConfigData& iValue) = 0;
  virtual int GetFaderCount() = 0;
  virtual int GetSmartPadCount() = 0;
  virtual int GetSmartPadBankCount() = 0;
  virtual TRodecasterFaderStateArray GetFaderState() = 0;
  virtual void SetFaderStateMute(int iChannel, bool iState) = 0;
  virtual void SetFaderStatePFL(int iChannel, bool iState) = 0;
};
SKARVEL_REGISTER_INTERFACE(IRodecasterRemote);

// Stays abstract, since the three counts are left to the models. The shared code does not consult
// them: it handles eight faders whatever GetFaderCount returns.
class TBaseRodecasterRemote : public TBaseMidiInputRemote, public virtual IRodecasterRemote {
  SKARVEL_CLASS(TBaseRodecasterRemote, TBaseMidiInputRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("RODE"); }
  using TBaseMidiInputRemote::TBaseMidiInputRemote;

  TRodecasterProRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TRodecasterProRemoteConfigData& iValue) override;
  TRodecasterFaderStateArray GetFaderState() override { return ReadField(fFaderState); }
  void SetFaderStateMute(int iChannel, bool iState) override;
  void SetFaderStatePFL(int iChannel, bool iState) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoMidiMessage(uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;
  // The players of a playlist (0-based) that have a row in the table.
  int PlayersOf(int iPlaylist) const;

  TRodecasterProRemoteConfigData fConfigData;
  // The live picture, changed by incoming messages and the two setters; neither writes back to the
  // defaults in fConfigData.
  TRodecasterFaderStateArray fFaderState{};
};

// Generates one complete remote class per model. The models differ in class ID, description and
// the three counts; all behaviour comes from the base.
#define SKARVEL_RODECASTER_MODEL(Class, ID, Text, Faders, Pads, Banks)                         \
  class Class : public TBaseRodecasterRemote {                                                  \
    SKARVEL_CLASS(Class, TBaseRodecasterRemote)                                                 \
                                                                                                \
  public:                                                                                       \
    static void DescribeClass(TClassDescription& d) { d.ClassID(ID).Description(Text); }       \
    using TBaseRodecasterRemote::TBaseRodecasterRemote;                                         \
    int GetFaderCount() override { return Faders; }                                             \
    int GetSmartPadCount() override { return Pads; }                                            \
    int GetSmartPadBankCount() override { return Banks; }                                       \
  };
SKARVEL_RODECASTER_MODEL(TRodecasterProRemote, "RodecasterPro", "RODECaster Pro", 8, 8, 6)
SKARVEL_RODECASTER_MODEL(TRodecasterPro2Remote, "RodecasterPro2", "RODECaster Pro II", 6, 8, 6)
SKARVEL_RODECASTER_MODEL(TRodecasterDuoRemote, "RodecasterDuo", "RODECaster Duo", 4, 6, 8)
#undef SKARVEL_RODECASTER_MODEL

}  // namespace skarvel
